// CIMAP: the automation object page scripts use. It checks every argument
// and hands the call to the session manager, the ticket codec or the
// session a ticket names. One object is made per process and shared.
#pragma once

#include <norva/dispatch.h>
#include <norva/imap/imap.h>
#include <norva/object.h>

#include <atomic>

namespace norva::imap {

// Each entry binds a member to its script name and dispatch id, and the property get and put share
// id 1. kRetval marks the members whose last out parameter becomes the call's result, which is why
// their parameter-name lists leave that parameter out.
inline constexpr DispatchMember kIMAPMembers[] = {
    PropGet<&IIMAP::get_SessionTimeout>(u"SessionTimeout", 1, 0, u"property SessionTimeout"),
    PropPut<&IIMAP::put_SessionTimeout>(u"SessionTimeout", 1, 0, u"property SessionTimeout"),
    Method<&IIMAP::LogOn>(u"LogOn", 3, kRetval, u"method LogOn", u"bstrServer,bstrPort,bstrUser,bstrPasswd"),
    Method<&IIMAP::RefreshTicket>(u"RefreshTicket", 4, kRetval, u"method RefreshTicket", u"bstrOldTicket"),
    Method<&IIMAP::ListFolders>(u"ListFolders", 5, kRetval, u"method ListFolders", u"bstrTicket"),
    Method<&IIMAP::GetMailList>(u"GetMailList", 6, kRetval, u"method GetMailList",
                                u"bstrTicket,uSegmentSize,uSegmentNum"),
    Method<&IIMAP::GetMail>(u"GetMail", 7, kRetval, u"method GetMail", u"bstrTicket,uId,bstrPath"),
    Method<&IIMAP::GetRawMailData>(u"GetRawMailData", 8, kRetval, u"method GetRawMailData", u"bstrTicket,uId"),
    Method<&IIMAP::GetSessionID>(u"GetSessionID", 9, kRetval, u"method GetSessionID", u"bstrTicket"),
    Method<&IIMAP::SelectFolder>(u"SelectFolder", 10, 0, u"method SelectFolder", u"bstrTicket,bstrFolder"),
    Method<&IIMAP::DeleteMail>(u"DeleteMail", 11, 0, u"method DeleteMail", u"bstrTicket,uId"),
    Method<&IIMAP::CommitDelete>(u"CommitDelete", 12, 0, u"method CommitDelete", u"bstrTicket"),
    Method<&IIMAP::LogOut>(u"LogOut", 13, 0, u"method LogOut", u"bstrTicket"),
    Method<&IIMAP::DeleteFolder>(u"DeleteFolder", 14, 0, u"method DeleteFolder", u"bstrTicket,bstrFolder"),
    Method<&IIMAP::RenameFolder>(u"RenameFolder", 15, 0, u"method RenameFolder",
                                 u"bstrTicket,bstrOldFolder,bstrNewFolder"),
    Method<&IIMAP::CreateFolder>(u"CreateFolder", 16, 0, u"method CreateFolder",
                                 u"bstrTicket,bstrParentFolder,bstrNewFolder"),
    Method<&IIMAP::CopyMail>(u"CopyMail", 17, 0, u"method CopyMail", u"bstrTicket,uId,bstrFolder"),
    Method<&IIMAP::SaveMail>(u"SaveMail", 18, 0, u"method SaveMail", u"bstrTicket,bstrFolder,bstrRawMailData"),
};
// Ties the member list to the interface id and the name "IIMAP" for DispatchImpl.
inline constexpr DispatchTable kIMAPTable{IIMAP::iid, u"IIMAP", kIMAPMembers};

// DispatchImpl answers the IDispatch side from kIMAPTable. ISupportErrorInfo tells callers that
// IIMAP calls may carry error information.
class CIMAP : public DispatchImpl<IIMAP, kIMAPTable>, public ISupportErrorInfo, public ObjectRoot {
 public:
  // Session timeouts are in seconds: 900 by default, and put_SessionTimeout refuses anything under
  // 30.
  static constexpr LONG kDefaultSessionTimeout = 900;
  static constexpr LONG kMinimumSessionTimeout = 30;

  HRESULT FinalConstruct();
  HRESULT InternalQueryInterface(REFIID riid, void** out);
  // Answers S_OK only for IIMAP, so error information set by ReportError is offered for IIMAP
  // calls alone.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IIMAP::iid ? S_OK : S_FALSE; }

  HRESULT get_SessionTimeout(LONG* pVal) override;
  HRESULT put_SessionTimeout(LONG newVal) override;
  HRESULT LogOn(BSTR bstrServer, BSTR bstrPort, BSTR bstrUser, BSTR bstrPasswd, BSTR* pbstrTicket) override;
  HRESULT RefreshTicket(BSTR bstrOldTicket, BSTR* pbstrNewTicket) override;
  HRESULT ListFolders(BSTR bstrTicket, IXMLDOMDocument** ppFolderListDOM) override;
  HRESULT GetMailList(BSTR bstrTicket, LONG uSegmentSize, LONG uSegmentNum, IXMLDOMDocument** ppMailListDOM) override;
  HRESULT GetMail(BSTR bstrTicket, LONG uId, BSTR bstrPath, IXMLDOMDocument** ppMailDOM) override;
  HRESULT GetRawMailData(BSTR bstrTicket, LONG uId, BSTR* pbstrRawData) override;
  HRESULT GetSessionID(BSTR bstrTicket, BSTR* pbstrSessionID) override;
  HRESULT SelectFolder(BSTR bstrTicket, BSTR bstrFolder) override;
  HRESULT DeleteMail(BSTR bstrTicket, LONG uId) override;
  HRESULT CommitDelete(BSTR bstrTicket) override;
  HRESULT LogOut(BSTR bstrTicket) override;
  HRESULT DeleteFolder(BSTR bstrTicket, BSTR bstrFolder) override;
  HRESULT RenameFolder(BSTR bstrTicket, BSTR bstrOldFolder, BSTR bstrNewFolder) override;
  HRESULT CreateFolder(BSTR bstrTicket, BSTR bstrParentFolder, BSTR bstrNewFolder) override;
  HRESULT CopyMail(BSTR bstrTicket, LONG uId, BSTR bstrFolder) override;
  HRESULT SaveMail(BSTR bstrTicket, BSTR bstrFolder, BSTR bstrRawMailData) override;

 private:
  // Atomic because the one shared object is read and written from several threads. It is read
  // whenever a ticket codec is built and when the session manager starts.
  std::atomic<LONG> sessionTimeout_{kDefaultSessionTimeout};
  // Set only in FinalConstruct, and only when this object started the session manager.
  // put_SessionTimeout forwards new timeouts only then.
  bool startedSessionManager_ = false;
  // Holds the aggregated free-threaded marshaler. It stays null if creating it failed, and
  // IMarshal is then not offered.
  ComPtr<IUnknown> marshaler_;
};

// Class factory function entered in the module's class table.
HRESULT CreateIMAP(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::imap
