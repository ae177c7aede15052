// The free-threaded marshaler: aggregated by objects that any thread of the
// process may call directly; it hands the raw interface pointer across
// threads of one process and refuses other contexts.
#pragma once

#include <norva/interfaces.h>

inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
inline constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
inline constexpr DWORD MSHCTX_INPROC = 3;
inline constexpr DWORD MSHLFLAGS_NORMAL = 0;

inline constexpr CLSID CLSID_InProcFreeMarshaler{
    0x0000033A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Creates the marshaler aggregated by outer; *inner is its non-delegating unknown.
NORVA_API HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** inner);
