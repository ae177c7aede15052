// Reading /proc for the imap children of a Dovecot master.
#include "imap_process_memory.h"

#include "stopwatch.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace norva::bench {
namespace {

// How often WaitForImapProcesses counts the children again while waiting.
constexpr auto kDrainPoll = std::chrono::milliseconds(50);

// A file that cannot be opened, such as one of a process that has just exited, yields an empty
// string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The parent in /proc/PID/stat: the fourth field, after the name in
// parentheses (which may itself hold spaces and parentheses).
pid_t ParentOf(const std::filesystem::path& process) {
  const std::string stat = ReadFile(process / "stat");
  // The last ')' is used because the name may contain ')'; for "12 (a) b) S 1", the text after it
  // is " S 1", giving state S and parent 1.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

bool IsImapChild(const std::filesystem::path& process, pid_t master) {
  // The parent is compared first, so comm is read only for the master's children; comm ends in a
  // newline, so the match is exact.
  return ParentOf(process) == master && ReadFile(process / "comm") == "imap\n";
}

// The value in kB of a "Name:   123 kB" line, in bytes; 0 when absent.
std::uint64_t KilobyteField(const std::string& text, std::string_view name) {
  // The first "Name:" in the text is used; "VmRSS:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
  const std::size_t at = text.find(std::string(name) + ":");
  if (at == std::string::npos) return 0;
  std::size_t start = at + name.size() + 1;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  std::uint64_t kilobytes = 0;
  // from_chars stops at the first non-digit, such as the space before "kB"; with no digits,
  // kilobytes stays 0.
  std::from_chars(text.data() + start, text.data() + text.size(), kilobytes);
  return kilobytes * 1024;
}

template <class Visit>
void ForEachImapChild(pid_t master, Visit visit) {
  std::error_code error;
  // With the error_code overload, a /proc that cannot be listed gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only entries whose names are all digits are processes; this skips entries like "self" or
    // "sys".
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (IsImapChild(entry.path(), master)) visit(entry.path());
  }
}

}  // namespace

// Sums over the imap children found in one scan; a child that exits mid-scan adds 0 bytes for each
// file it no longer has.
ImapProcessMemory MeasureImapProcesses(pid_t master) {
  ImapProcessMemory memory;
  ForEachImapChild(master, [&](const std::filesystem::path& process) {
    ++memory.processes;
    memory.rssBytes += KilobyteField(ReadFile(process / "status"), "VmRSS");
    memory.pssBytes += KilobyteField(ReadFile(process / "smaps_rollup"), "Pss");
  });
  return memory;
}

// Counts once before checking the clock, so a zero timeout still gives one count; it then sleeps
// kDrainPoll between counts.
bool WaitForImapProcesses(pid_t master, std::size_t processes, double timeoutSeconds) {
  const Stopwatch watch;
  while (true) {
    std::size_t count = 0;
    ForEachImapChild(master, [&](const std::filesystem::path&) { ++count; });
    if (count <= processes) return true;
    if (watch.Seconds() > timeoutSeconds) return false;
    std::this_thread::sleep_for(kDrainPoll);
  }
}

}  // namespace norva::bench
