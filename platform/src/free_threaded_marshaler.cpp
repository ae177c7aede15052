// The free-threaded marshaler. An object that aggregates it tells the host
// that its interface pointers may be used on any thread of the process: the
// marshalled form of a pointer is the pointer itself, and it is refused for
// any context outside this process.
#include <norva/marshal.h>
#include <norva/object.h>

#include <cstring>

namespace norva {
namespace {

// Only MSHCTX_INPROC and MSHCTX_LOCAL pass. The three methods that take a destination context
// answer E_FAIL for any other.
bool InProcess(DWORD destContext) { return destContext == MSHCTX_INPROC || destContext == MSHCTX_LOCAL; }

// The whole marshalled form is this fixed-size record. GetMarshalSizeMax, MarshalInterface and
// ReadRecord all use its sizeof.
struct MarshalledPointer {
  std::uint64_t magic;
  IUnknown* object;
};
constexpr std::uint64_t kMagic = 0x4E4F5256414654ull;  // "NORVAFT"

class FreeThreadedMarshaler : public IMarshal, public ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) { return QueryInterfaceMap<IMarshal>(this, riid, out); }

  HRESULT GetUnmarshalClass(REFIID, void*, DWORD destContext, void*, DWORD, CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    if (!InProcess(destContext)) return E_FAIL;
    *clsid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }

  HRESULT GetMarshalSizeMax(REFIID, void*, DWORD destContext, void*, DWORD, DWORD* size) override {
    if (!size) return E_POINTER;
    if (!InProcess(destContext)) return E_FAIL;
    *size = sizeof(MarshalledPointer);
    return S_OK;
  }

  HRESULT MarshalInterface(IStream* stream, REFIID riid, void* object, DWORD destContext, void*, DWORD) override {
    if (!stream || !object) return E_POINTER;
    if (!InProcess(destContext)) return E_FAIL;
    IUnknown* marshalled = nullptr;
    // This QueryInterface gives the record its own reference. The reference stays held until
    // UnmarshalInterface or ReleaseMarshalData reads the record back.
    HRESULT hr = static_cast<IUnknown*>(object)->QueryInterface(riid, reinterpret_cast<void**>(&marshalled));
    if (FAILED(hr)) return hr;
    MarshalledPointer record{kMagic, marshalled};
    ULONG written = 0;
    hr = stream->Write(&record, sizeof record, &written);
    // After a failed or short write, no readable record exists, so the reference taken above is
    // dropped. A short write that reported success becomes STG_E_MEDIUMFULL.
    if (FAILED(hr) || written != sizeof record) {
      marshalled->Release();
      return FAILED(hr) ? hr : STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT UnmarshalInterface(IStream* stream, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    MarshalledPointer record{};
    // ReadRecord advances the stream past the record, so each written record is consumed by one
    // read.
    HRESULT hr = ReadRecord(stream, &record);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Attach(record.object);
    return held->QueryInterface(riid, object);
  }

  HRESULT ReleaseMarshalData(IStream* stream) override {
    MarshalledPointer record{};
    HRESULT hr = ReadRecord(stream, &record);
    if (FAILED(hr)) return hr;
    // Drops the reference MarshalInterface took, for marshalled data that will never be
    // unmarshalled.
    record.object->Release();
    return S_OK;
  }

  // The record holds a direct pointer, so there is no connection to tear down.
  HRESULT DisconnectObject(DWORD) override { return S_OK; }

 private:
  static HRESULT ReadRecord(IStream* stream, MarshalledPointer* record) {
    if (!stream) return E_POINTER;
    ULONG read = 0;
    HRESULT hr = stream->Read(record, sizeof *record, &read);
    if (FAILED(hr)) return hr;
    // A short read, a foreign magic value or a null pointer all give E_UNEXPECTED. By then the
    // stream has already advanced past whatever bytes were read.
    if (read != sizeof *record || record->magic != kMagic || !record->object) return E_UNEXPECTED;
    return S_OK;
  }
};

}  // namespace
}  // namespace norva

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** inner) {
  if (!inner) return E_INVALIDARG;
  *inner = nullptr;
  return norva::CreateObject<norva::FreeThreadedMarshaler>(outer, IID_IUnknown, reinterpret_cast<void**>(inner));
}
