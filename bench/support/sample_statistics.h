// Order statistics of timing samples (in whatever unit they were taken).
#pragma once

#include <vector>

namespace norva::bench {

// The middle sample; the mean of the two middle ones for an even count.
// 0 for no samples.
double Median(std::vector<double> samples);

// The nearest-rank percentile: the smallest sample with at least `percent`
// per cent of the samples at or below it (0 < percent <= 100). 0 for no
// samples.
double Percentile(std::vector<double> samples, double percent);

}  // namespace norva::bench
