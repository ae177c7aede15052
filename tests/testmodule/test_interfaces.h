// Identities and interfaces of the test module, shared by the module and the
// tests that call it through its vtables.
#pragma once

#include <norva/interfaces.h>

namespace testmodule {

inline constexpr CLSID CLSID_Calculator{0xD0116984, 0xAEB2, 0x44AA, {0xB1, 0x84, 0xF5, 0xEB, 0xF2, 0x89, 0xAE, 0x77}};
inline constexpr CLSID CLSID_WordList{0x12E91838, 0x8C78, 0x4DE2, {0xB0, 0x51, 0xD8, 0x6B, 0x9D, 0x56, 0x0C, 0x51}};
inline constexpr CLSID CLSID_PageObserver{0x5DB901E9, 0xCDB6, 0x4D10, {0xA5, 0xB9, 0xB9, 0x8E, 0x11, 0x50, 0x91, 0x10}};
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
  // The bytes of a byte array in reverse order, as a byte array.
  virtual HRESULT Reverse(VARIANT bytes, VARIANT* reversed) = 0;
  // An automation date (VT_DATE) for the day.
  virtual HRESULT MakeDate(LONG year, LONG month, LONG day, VARIANT* date) = 0;
  virtual HRESULT get_Price(CY* price) = 0;
  virtual HRESULT put_Price(CY price) = 0;
  // An array of VARIANT holding 1 .. count.
  virtual HRESULT Numbers(LONG count, VARIANT* numbers) = 0;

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

// Observes what a page host does with it: OnStartPage with the scripting
// context (it reads the posted body there, as an upload component does) and
// OnEndPage when the page ends.
struct IPageObserver : IDispatch {
  static constexpr IID iid{0x379AEA0F, 0x9096, 0x4F1D, {0xAA, 0xD5, 0x7A, 0x4E, 0x15, 0x3A, 0x4E, 0x46}};
  virtual HRESULT OnStartPage(IUnknown* context) = 0;
  virtual HRESULT OnEndPage() = 0;
  virtual HRESULT get_Started(VARIANT_BOOL* started) = 0;
  virtual HRESULT get_TotalBytes(LONG* total) = 0;
  virtual HRESULT get_Body(VARIANT* body) = 0;
  // OnEndPage calls in this process so far, on any object.
  virtual HRESULT get_EndPageCalls(LONG* calls) = 0;

 protected:
  ~IPageObserver() = default;
};

}  // namespace testmodule
