// The page host's intrinsic objects as components see them: the scripting
// context handed to OnStartPage and the Request, Response, Server, Session
// and Application objects it leads to. Components compile against these
// declarations only; the page host implements them.
#pragma once

#include <norva/interfaces.h>

// A read-only collection of named values (QueryString, Form, Cookies,
// ServerVariables). Item by name gives an IStringList of that name's values
// (empty when absent); by number (from 1), the values of that position.
struct IRequestDictionary : IDispatch {
  static constexpr IID iid{0xB649E819, 0x3C56, 0x41FC, {0xB2, 0x75, 0x4C, 0xDA, 0x69, 0xFE, 0xD9, 0x74}};
  virtual HRESULT get_Item(VARIANT key, VARIANT* values) = 0;
  virtual HRESULT get__NewEnum(IUnknown** keys) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;

 protected:
  ~IRequestDictionary() = default;
};

// The values one name had. Item without an index gives them all joined by
// ", " (empty when there are none); with an index (from 1), that one value.
struct IStringList : IDispatch {
  static constexpr IID iid{0x4264003B, 0x9126, 0x45AD, {0xA7, 0xEB, 0xB4, 0x9D, 0x8C, 0xAA, 0xA2, 0x8B}};
  virtual HRESULT get_Item(VARIANT index, VARIANT* value) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT get__NewEnum(IUnknown** values) = 0;

 protected:
  ~IStringList() = default;
};

struct IRequest : IDispatch {
  static constexpr IID iid{0x2A870578, 0x7F21, 0x458E, {0x83, 0xD6, 0xA4, 0x22, 0x3B, 0xD1, 0xD2, 0x78}};
  // Looks the name up in QueryString, Form, Cookies and ServerVariables, in
  // that order.
  virtual HRESULT get_Item(BSTR name, VARIANT* values) = 0;
  virtual HRESULT get_QueryString(IRequestDictionary** values) = 0;
  virtual HRESULT get_Form(IRequestDictionary** values) = 0;
  virtual HRESULT get_Cookies(IRequestDictionary** values) = 0;
  virtual HRESULT get_ServerVariables(IRequestDictionary** values) = 0;
  // The length of the posted body in bytes.
  virtual HRESULT get_TotalBytes(LONG* total) = 0;
  // Reads up to *count bytes of the posted body (a VT_ARRAY | VT_UI1 result)
  // and sets *count to the number read.
  virtual HRESULT BinaryRead(VARIANT* count, VARIANT* data) = 0;

 protected:
  ~IRequest() = default;
};

// One cookie a page sets.
struct IWriteCookie : IDispatch {
  static constexpr IID iid{0x58E785A3, 0xC910, 0x44B5, {0xAE, 0xF2, 0x67, 0xA7, 0x18, 0xDA, 0x98, 0xB3}};
  virtual HRESULT get_Value(BSTR* value) = 0;
  virtual HRESULT put_Value(BSTR value) = 0;
  virtual HRESULT put_Expires(DATE expires) = 0;
  virtual HRESULT put_Domain(BSTR domain) = 0;
  virtual HRESULT put_Path(BSTR path) = 0;
  virtual HRESULT put_Secure(VARIANT_BOOL secure) = 0;
  virtual HRESULT put_HttpOnly(VARIANT_BOOL httpOnly) = 0;

 protected:
  ~IWriteCookie() = default;
};

// The cookies a page sets; Item makes the cookie on first use.
struct IResponseCookies : IDispatch {
  static constexpr IID iid{0x74060778, 0xED05, 0x42B1, {0xAB, 0xC2, 0xE3, 0x64, 0x94, 0xDB, 0xF4, 0xCB}};
  virtual HRESULT get_Item(BSTR name, IWriteCookie** cookie) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;

 protected:
  ~IResponseCookies() = default;
};

struct IResponse : IDispatch {
  static constexpr IID iid{0xF8CA3C35, 0xA494, 0x4315, {0x9B, 0xB4, 0x01, 0xAD, 0x4D, 0xAC, 0xCC, 0xA1}};
  // Writes the value as text (in the response's character set).
  virtual HRESULT Write(VARIANT text) = 0;
  // Writes a byte array (or a string's bytes) unchanged.
  virtual HRESULT BinaryWrite(VARIANT data) = 0;
  virtual HRESULT get_ContentType(BSTR* type) = 0;
  virtual HRESULT put_ContentType(BSTR type) = 0;
  virtual HRESULT get_Charset(BSTR* charset) = 0;
  virtual HRESULT put_Charset(BSTR charset) = 0;
  // "200 OK", "404 Not Found", ...
  virtual HRESULT get_Status(BSTR* status) = 0;
  virtual HRESULT put_Status(BSTR status) = 0;
  virtual HRESULT AddHeader(BSTR name, BSTR value) = 0;
  virtual HRESULT Redirect(BSTR url) = 0;
  virtual HRESULT get_Cookies(IResponseCookies** cookies) = 0;
  // Ends the page: what was written is sent and the script stops.
  virtual HRESULT End() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT get_Buffer(VARIANT_BOOL* buffer) = 0;
  virtual HRESULT put_Buffer(VARIANT_BOOL buffer) = 0;

 protected:
  ~IResponse() = default;
};

struct IServer : IDispatch {
  static constexpr IID iid{0x6BAF77B0, 0x14AD, 0x4695, {0xBC, 0x86, 0x95, 0x20, 0x4F, 0x7B, 0x99, 0x21}};
  // Creates the object by ProgID and, when it has OnStartPage, hands it the
  // page's scripting context; OnEndPage follows when the page ends.
  virtual HRESULT CreateObject(BSTR progId, IDispatch** object) = 0;
  virtual HRESULT MapPath(BSTR path, BSTR* physicalPath) = 0;
  virtual HRESULT HTMLEncode(BSTR text, BSTR* encoded) = 0;
  virtual HRESULT URLEncode(BSTR text, BSTR* encoded) = 0;
  virtual HRESULT get_ScriptTimeout(LONG* seconds) = 0;
  virtual HRESULT put_ScriptTimeout(LONG seconds) = 0;

 protected:
  ~IServer() = default;
};

struct ISessionObject : IDispatch {
  static constexpr IID iid{0x46F4CFEE, 0xFDF1, 0x4C88, {0xAC, 0xCF, 0x5A, 0x05, 0x50, 0xCE, 0x58, 0x3D}};
  virtual HRESULT get_Value(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_Value(BSTR name, VARIANT value) = 0;
  virtual HRESULT putref_Value(BSTR name, VARIANT value) = 0;
  virtual HRESULT get_SessionID(BSTR* id) = 0;
  // Minutes of inactivity after which the session ends.
  virtual HRESULT get_Timeout(LONG* minutes) = 0;
  virtual HRESULT put_Timeout(LONG minutes) = 0;
  virtual HRESULT Abandon() = 0;
  // The code page that page texts are converted with (the thread's ANSI
  // code page while the session's pages run).
  virtual HRESULT get_CodePage(LONG* codePage) = 0;
  virtual HRESULT put_CodePage(LONG codePage) = 0;

 protected:
  ~ISessionObject() = default;
};

struct IApplicationObject : IDispatch {
  static constexpr IID iid{0xF80D52EC, 0xBAA5, 0x4463, {0x88, 0x50, 0xFD, 0x0D, 0xBD, 0xF3, 0xC0, 0x80}};
  virtual HRESULT get_Value(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_Value(BSTR name, VARIANT value) = 0;
  virtual HRESULT putref_Value(BSTR name, VARIANT value) = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IApplicationObject() = default;
};

struct IScriptingContext : IDispatch {
  static constexpr IID iid{0xD97A6DA0, 0xA868, 0x11CF, {0x83, 0xAE, 0x00, 0xB0, 0xC9, 0x0C, 0x2B, 0xD8}};
  virtual HRESULT get_Request(IRequest** request) = 0;
  virtual HRESULT get_Response(IResponse** response) = 0;
  virtual HRESULT get_Server(IServer** server) = 0;
  virtual HRESULT get_Session(ISessionObject** session) = 0;
  virtual HRESULT get_Application(IApplicationObject** application) = 0;

 protected:
  ~IScriptingContext() = default;
};
