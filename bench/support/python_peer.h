// The Python the peer scripts run with.
#pragma once

#include <string>

namespace norva::bench {

// The given path, else the system's /usr/bin/python3, else python3 on PATH.
std::string PeerPython(const std::string& given);

}  // namespace norva::bench
