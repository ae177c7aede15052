// Identities and interfaces of the test module, shared by the module and the
// tests that call it through its vtables.
#pragma once

#include <norva/interfaces.h>

namespace testmodule {

inline constexpr CLSID CLSID_Calculator{0xD0116984, 0xAEB2, 0x44AA, {0xB1, 0x84, 0xF5, 0xEB, 0xF2, 0x89, 0xAE, 0x77}};
inline constexpr CLSID CLSID_WordList{0x12E91838, 0x8C78, 0x4DE2, {0xB0, 0x51, 0xD8, 0x6B, 0x9D, 0x56, 0x0C, 0x51}};
inline constexpr GUID LIBID_TestModule{0xAEA43350, 0x77A9, 0x4A9D, {0x82, 0x9A, 0xFB, 0xAF, 0xC6, 0x8E, 0xDB, 0x61}};

// The failure code Fail returns, in the interface facility.
inline constexpr HRESULT E_TEST_REFUSED = MakeHr(0x80400046);

struct ICalculator : IDispatch {
  static constexpr IID iid{0xFE4189A0, 0x1D90, 0x4DEE, {0x98, 0xD3, 0x8D, 0x08, 0x31, 0x3D, 0x7D, 0x90}};
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Concat(BSTR a, BSTR b, BSTR* joined) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT Fail(BSTR description) = 0;
  virtual HRESULT get_Words(IDispatch** words) = 0;
  virtual HRESULT MakeDocument(BSTR rootName, IDispatch** document) = 0;
  virtual HRESULT Half(double value, double* half) = 0;
  virtual HRESULT IsPositive(LONG value, VARIANT_BOOL* positive) = 0;
  virtual HRESULT Describe(VARIANT value, VARIANT optional, BSTR* description) = 0;

 protected:
  ~ICalculator() = default;
};

struct IWordList : IDispatch {
  static constexpr IID iid{0x075DBD1F, 0x4AF3, 0x499F, {0xB1, 0x5D, 0xD2, 0x71, 0x9D, 0xC3, 0x23, 0xF6}};
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_Item(VARIANT key, VARIANT* item) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT AddWord(BSTR word) = 0;

 protected:
  ~IWordList() = default;
};

}  // namespace testmodule
