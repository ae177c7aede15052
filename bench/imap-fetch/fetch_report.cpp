// Printing the imap-fetch table.
#include "fetch_report.h"

#include "sample_statistics.h"

#include <cstdio>

namespace norva::bench {
namespace {

// Takes the median of the timed seconds, turns it into milliseconds and divides by the size; a
// median of 0.5 s at 10 MiB gives 500 / 10 = 50 ms/MiB.
double MillisecondsPerMebibyte(const std::vector<double>& seconds, long mebibytes) {
  return Median(seconds) * 1000 / static_cast<double>(mebibytes);
}

// The time per MiB at each size and how the largest size's compares with
// the smallest and with the one before it: 1.00 for time growing exactly
// in proportion to the size.
void PrintGrowth(const char* side, const std::vector<FetchTimes>& sizes,
                 const std::vector<double> FetchTimes::*times) {
  std::printf("  %-8s ms/MiB", side);
  for (const FetchTimes& size : sizes)
    std::printf(" %.2f (%ld MiB)", MillisecondsPerMebibyte(size.*times, size.mebibytes), size.mebibytes);
  // The caller prints growth only with at least two sizes, so sizes.size() - 2 below names the
  // size just before the largest.
  const FetchTimes& largest = sizes.back();
  const double last = MillisecondsPerMebibyte(largest.*times, largest.mebibytes);
  const double first = MillisecondsPerMebibyte(sizes.front().*times, sizes.front().mebibytes);
  const double previous = MillisecondsPerMebibyte(sizes[sizes.size() - 2].*times, sizes[sizes.size() - 2].mebibytes);
  // With 20, 22 and 30 ms/MiB at 1, 10 and 50 MiB, this prints largest/smallest 1.50 and
  // largest/previous 1.36; values above 1 mean each MiB costs more as messages grow.
  std::printf("; largest/smallest %.2f, largest/previous %.2f\n", last / first, last / previous);
}

}  // namespace

void PrintFetchReport(const std::string& peerName, const std::vector<FetchTimes>& sizes) {
  // With no sizes, nothing at all is printed, not even the heading.
  if (sizes.empty()) return;
  std::printf("\nimap-fetch: NORVA.IMAP GetRawMailData (IIMAP) vs %s FETCH n (BODY[])\n", peerName.c_str());
  // The count shown is the first size's number of timed Norva fetches.
  std::printf("median of %zu timed fetches per size and side, after one untimed fetch each\n\n",
              sizes.front().norva.size());
  std::printf("%8s %9s %11s %14s %13s %15s  %-8s %8s %16s\n", "size", "norva ms", "imaplib ms", "norva/imaplib",
              "norva ms/MiB", "imaplib ms/MiB", "target", "conv ms", "conv share");
  for (const FetchTimes& size : sizes) {
    const double norva = Median(size.norva) * 1000;
    const double peer = Median(size.peer) * 1000;
    const double conversion = Median(size.conversion) * 1000;
    // The target column reads "met" only when Norva's median is at most the peer's.
    const double ratio = norva / peer;
    // The conversion share is the median conversion over Norva's median fetch time; 3 ms of
    // conversion against 12 ms of fetch prints 25%.
    std::printf("%4ld MiB %9.2f %11.2f %14.2f %13.2f %15.2f  %-8s %8.2f %15.0f%%\n", size.mebibytes, norva, peer,
                ratio, MillisecondsPerMebibyte(size.norva, size.mebibytes),
                MillisecondsPerMebibyte(size.peer, size.mebibytes), ratio <= 1 ? "met" : "MISSED", conversion,
                conversion / norva * 100);
  }
  std::printf("\ntarget: norva/imaplib <= 1 at every size (reported, not enforced)\n"
              "conv ms: the fetched bytes converted to a BSTR alone (hosting::AnsiToBstr, the last step of\n"
              "GetRawMailData, timed right after each fetch); conv share: conv ms / norva ms\n");
  // PrintGrowth reads the size before the largest, so a single size stops after the notes.
  if (sizes.size() < 2) return;
  std::printf("\ngrowth (a ms/MiB ratio of 1.00 means time linear in size):\n");
  // The member pointer chooses which vector of seconds PrintGrowth reads for each size.
  PrintGrowth("norva", sizes, &FetchTimes::norva);
  PrintGrowth("imaplib", sizes, &FetchTimes::peer);
}

}  // namespace norva::bench
