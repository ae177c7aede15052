// Median and nearest-rank percentiles.
#include "sample_statistics.h"

#include <algorithm>
#include <cmath>

namespace norva::bench {

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  // An odd count such as 5 takes index 2; an even count such as 4 averages indices 1 and 2.
  if (samples.size() % 2 == 1) return samples[middle];
  return (samples[middle - 1] + samples[middle]) / 2;
}

double Percentile(std::vector<double> samples, double percent) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // For 10 samples, p90 gives rank 9 and so index 8. A very small percent gives a rank below 1 and
  // clamps to the first sample, and the min clamps ranks past the end to the last sample.
  const double rank = std::ceil(percent / 100 * static_cast<double>(samples.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return samples[std::min(index, samples.size() - 1)];
}

}  // namespace norva::bench
