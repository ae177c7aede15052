// The growable memory stream.
#pragma once

#include <norva/interfaces.h>

// Creates a stream on a new growable memory block, positioned at its start.
// Only a new block is supported: global must be null; deleteOnRelease is
// accepted for form's sake (the block always goes with the last stream).
NORVA_API HRESULT CreateStreamOnHGlobal(void* global, BOOL deleteOnRelease, IStream** stream);

namespace norva {

// Reads the whole stream from its start into bytes; leaves it at its end.
NORVA_API HRESULT ReadWholeStream(IStream* stream, std::string* bytes);

}  // namespace norva
