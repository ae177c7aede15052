// Compiling a script once into bytecode that any context can load.
#include "heap.h"
#include "script_error.h"

#include <norva/script/engine.h>
#include <norva/script/values.h>

namespace norva::script {

Program::Program(std::string fileName, std::string bytecode)
    : fileName_(std::move(fileName)), bytecode_(std::move(bytecode)) {}

// Compiles in a heap of its own that is destroyed on return; only the dumped bytecode outlives it.
// A syntax error gives E_FAIL with *error filled.
HRESULT Compile(std::string_view source, std::string_view fileName, std::shared_ptr<const Program>* program,
                ScriptError* error) {
  if (!program) return E_POINTER;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (source.starts_with(kByteOrderMark)) source.remove_prefix(kByteOrderMark.size());
  detail::HeapPtr heap = detail::CreateHeap();
  if (!heap) return E_OUTOFMEMORY;
  duk_context* ctx = heap.get();
  // The file name goes on the stack first; compiling consumes it and leaves the function or the
  // error in its place.
  PushUtf8(ctx, fileName);
  if (duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) != DUK_EXEC_SUCCESS) {
    detail::TakeCompileError(ctx, fileName, error);
    return E_FAIL;
  }
  // Replaces the function with a buffer of its bytecode, which is copied into the Program while
  // the heap still lives.
  duk_dump_function(ctx);
  duk_size_t size = 0;
  const void* bytecode = duk_get_buffer_data(ctx, -1, &size);
  *program =
      std::make_shared<const Program>(std::string(fileName), std::string(static_cast<const char*>(bytecode), size));
  return S_OK;
}

}  // namespace norva::script
