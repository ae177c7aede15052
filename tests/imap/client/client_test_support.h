// What the connection and client tests share: the process's started engine
// and the error description a failing call left.
#pragma once

#include "completion_port_engine.h"
#include "imap_connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norva::imap::testing {

// The process's engine, started on first use.
CompletionPortEngine& StartedEngine();

// A session connection to 127.0.0.1:port, made by the engine; null (and a
// test failure) when it cannot be made.
std::unique_ptr<CPop3ConnectionObject> ConnectTo(std::uint16_t port);

// The error description the calling thread's last report left (taking it),
// as UTF-8; nothing when none was left.
std::optional<std::string> TakeErrorDescription();

}  // namespace norva::imap::testing
