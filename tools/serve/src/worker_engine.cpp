// One script context per worker thread.
#include "worker_engine.h"

#include <memory>

namespace norva::serve {

HRESULT WorkerEngine(norva::script::Context** engine) {
  thread_local std::unique_ptr<norva::script::Context> context;
  if (!context) {
    HRESULT hr = norva::script::Context::Create(&context);
    if (FAILED(hr)) return hr;
  }
  *engine = context.get();
  return S_OK;
}

}  // namespace norva::serve
