// The Parcel module in a private registry.
#include "parcel_module.h"

#include <norva/dispatch.h>
#include <norva/error_info.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace parceltest {
namespace {

// A private registry file in a folder of its own, removed when the program ends.
class RegisteredModule : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces XXXXXX in place, so each run of the program gets a new folder.
    char directory[] = "/tmp/parcel-module-test-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    directory_ = directory;
    ::setenv("NORVA_REGISTRY", (directory_ + "/registry").c_str(), 1);
    // NORVA_REGISTRY is set first, so the registration runs against the private registry file.
    ASSERT_EQ(RunParcelEntry("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing at program end.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};

// Registered during static initialization, so SetUp runs before any test; gtest takes ownership of
// the released pointer.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(std::make_unique<RegisteredModule>().release());

}  // namespace

HRESULT RunParcelEntry(const char* entry) {
  char resolved[PATH_MAX];
  // An unresolvable NORVA_PARCEL_PATH gives E_FAIL before anything is loaded.
  if (!::realpath(NORVA_PARCEL_PATH, resolved)) return E_FAIL;
  void* address = nullptr;
  HRESULT hr = norva::LoadModuleEntry(resolved, entry, &address);
  if (FAILED(hr)) return hr;
  // The entry is called as a function that takes no arguments and returns an HRESULT.
  return reinterpret_cast<HRESULT (*)()>(address)();
}

norva::ComPtr<IDispatch> CreateByProgId(std::u16string_view progId) {
  const std::u16string name(progId);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(name.c_str(), &clsid), S_OK);
  norva::ComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, object.OutVoid()), S_OK);
  return object;
}

HRESULT Call(IDispatch* object, std::u16string_view name, std::vector<norva::Variant> args, norva::Variant* result,
             WORD flags) {
  const std::vector<VARIANT> views(args.begin(), args.end());
  norva::Variant ignored;
  // A null result is replaced by a local, so the call always has a place for its return value.
  return norva::InvokeByName(object, name, flags, views, result ? result : &ignored);
}

HRESULT Get(IDispatch* object, std::u16string_view name, norva::Variant* result) {
  return Call(object, name, {}, result, DISPATCH_PROPERTYGET);
}

HRESULT Put(IDispatch* object, std::u16string_view name, norva::Variant value) {
  std::vector<norva::Variant> args;
  args.push_back(std::move(value));
  return Call(object, name, std::move(args), nullptr, DISPATCH_PROPERTYPUT);
}

norva::Variant Text(std::u16string_view text) { return norva::Variant(text); }
norva::Variant Number(LONG value) { return norva::Variant(value); }

// VT_BYREF | VT_VARIANT pointing at target; target must outlive the call that writes through it.
norva::Variant Ref(norva::Variant* target) {
  norva::Variant ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = target;
  return ref;
}

std::u16string TakeDescription() {
  norva::ErrorTexts texts;
  // Both texts empty counts as no error info; otherwise the source must be the ProgID and the iid
  // GUID_NULL.
  if (!norva::TakeThreadError(&texts) || (texts.source.empty() && texts.description.empty())) return u"<none>";
  EXPECT_EQ(texts.source, u"NORVA.Upload.1");
  EXPECT_EQ(texts.iid, GUID_NULL);
  return texts.description;
}

}  // namespace parceltest
