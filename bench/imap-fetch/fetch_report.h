// The report of imap-fetch: per message size the median time of each side,
// their ratio, the time per MiB and how much of Norva's time is the
// conversion of the message to UTF-16.
#pragma once

#include <string>
#include <vector>

namespace norva::bench {

struct FetchTimes {
  long mebibytes = 0;
  std::vector<double> norva;       // seconds per GetRawMailData
  std::vector<double> conversion;  // seconds per conversion of the fetched bytes to a BSTR alone
  std::vector<double> peer;   // seconds per imaplib fetch
};

void PrintFetchReport(const std::string& peerName, const std::vector<FetchTimes>& sizes);

}  // namespace norva::bench
