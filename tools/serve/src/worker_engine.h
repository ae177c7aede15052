// The script engine of the calling worker thread: one context per thread,
// made on its first page and kept until the thread ends.
#pragma once

#include <norva/script/engine.h>

namespace norva::serve {

HRESULT WorkerEngine(norva::script::Context** engine);

}  // namespace norva::serve
