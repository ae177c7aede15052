// The mailbox component's automation interface and identities.
#pragma once

#include <norva/xml.h>

namespace norva::imap {

inline constexpr CLSID CLSID_IMAP{0x214A7F4B, 0xFAC0, 0x44CB, {0xB8, 0x37, 0x81, 0x9C, 0x26, 0x02, 0xF8, 0xB1}};
inline constexpr GUID LIBID_IMAPLib{0x72A7E094, 0xCD22, 0x4B69, {0x85, 0x59, 0xA5, 0x61, 0x74, 0x22, 0x28, 0x1C}};

}  // namespace norva::imap

// An automation interface. LogOn returns a BSTR through pbstrTicket, and every method after
// RefreshTicket takes a BSTR ticket as its first parameter.
struct IIMAP : IDispatch {
  // The IID sits on the type, so helpers can take it as IIMAP::iid, as IClassFactory::iid is taken
  // elsewhere.
  static constexpr IID iid{0xBE6045F9, 0x2E6D, 0x4ED6, {0xB5, 0x60, 0x52, 0x37, 0xAF, 0x53, 0x85, 0xFC}};
  // A get_/put_ pair forms the SessionTimeout property for automation clients.
  virtual HRESULT get_SessionTimeout(LONG* pVal) = 0;
  virtual HRESULT put_SessionTimeout(LONG newVal) = 0;
  virtual HRESULT LogOn(BSTR bstrServer, BSTR bstrPort, BSTR bstrUser, BSTR bstrPasswd, BSTR* pbstrTicket) = 0;
  virtual HRESULT RefreshTicket(BSTR bstrOldTicket, BSTR* pbstrNewTicket) = 0;
  // Results that come back as XML documents are returned through out-pointers to IXMLDOMDocument.
  virtual HRESULT ListFolders(BSTR bstrTicket, IXMLDOMDocument** ppFolderListDOM) = 0;
  virtual HRESULT GetMailList(BSTR bstrTicket, LONG uSegmentSize, LONG uSegmentNum,
                              IXMLDOMDocument** ppMailListDOM) = 0;
  virtual HRESULT GetMail(BSTR bstrTicket, LONG uId, BSTR bstrPath, IXMLDOMDocument** ppMailDOM) = 0;
  // Returns the raw data as a BSTR, where the methods above return XML documents.
  virtual HRESULT GetRawMailData(BSTR bstrTicket, LONG uId, BSTR* pbstrRawData) = 0;
  virtual HRESULT GetSessionID(BSTR bstrTicket, BSTR* pbstrSessionID) = 0;
  virtual HRESULT SelectFolder(BSTR bstrTicket, BSTR bstrFolder) = 0;
  virtual HRESULT DeleteMail(BSTR bstrTicket, LONG uId) = 0;
  virtual HRESULT CommitDelete(BSTR bstrTicket) = 0;
  virtual HRESULT LogOut(BSTR bstrTicket) = 0;
  virtual HRESULT DeleteFolder(BSTR bstrTicket, BSTR bstrFolder) = 0;
  virtual HRESULT RenameFolder(BSTR bstrTicket, BSTR bstrOldFolder, BSTR bstrNewFolder) = 0;
  virtual HRESULT CreateFolder(BSTR bstrTicket, BSTR bstrParentFolder, BSTR bstrNewFolder) = 0;
  virtual HRESULT CopyMail(BSTR bstrTicket, LONG uId, BSTR bstrFolder) = 0;
  virtual HRESULT SaveMail(BSTR bstrTicket, BSTR bstrFolder, BSTR bstrRawMailData) = 0;

 protected:
  // The destructor is protected and non-virtual, so an object cannot be deleted through an IIMAP
  // pointer; its lifetime goes through Release.
  ~IIMAP() = default;
};
