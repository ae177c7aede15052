// CIMAP: argument checks, then the session manager, the ticket codec or the
// session's own operation.
#include "imap_object.h"

#include "completion_port_engine.h"
#include "fetched_message.h"
#include "session_manager.h"
#include "ticket_codec.h"

#include <norva/hosting/module.h>
#include <norva/hosting/report_error.h>
#include <norva/hosting/text.h>
#include <norva/marshal.h>

#include <mutex>

namespace norva::imap {
namespace {

// Upper bounds in UTF-16 code units as SysStringLen counts them. A ticket must stay strictly below
// kMaxTicket, so 511 characters pass and 512 fail. Server, user and password may reach their limit
// exactly.
constexpr UINT kMaxTicket = 512;
constexpr UINT kMaxServer = 255;
constexpr UINT kMaxUser = 96;
constexpr UINT kMaxPassword = 127;

// A ticket must be given, non-empty and shorter than 512 characters.
HRESULT CheckTicket(BSTR ticket) {
  // A null ticket is E_POINTER, while an empty or overlong one is E_INVALIDARG.
  if (!ticket) return E_POINTER;
  const UINT length = SysStringLen(ticket);
  return length == 0 || length >= kMaxTicket ? E_INVALIDARG : S_OK;
}

// SysStringLen gives 0 for a null text, so a null text fails here just as an empty one does.
// Callers therefore answer E_INVALIDARG, not E_POINTER, for a missing server, user or password.
bool HasLengthWithin(BSTR text, UINT maximum) {
  const UINT length = SysStringLen(text);
  return text && length > 0 && length <= maximum;
}

// An out parameter must be non-null and must point at a null BSTR. A non-null one is refused
// rather than freed or overwritten.
HRESULT CheckOut(BSTR* out) {
  if (!out) return E_POINTER;
  return *out ? E_INVALIDARG : S_OK;
}

// The three documents are built by later work; until then the members
// answer after their argument checks.
HRESULT DocumentNotAvailable(const char16_t* member) {
  // For example "GetMail is not available in this version." is reported with CLSID_IMAP as the
  // source, and E_NOTIMPL is the code the member returns.
  std::u16string text = std::u16string(member) + u" is not available in this version.";
  return hosting::ReportError(CLSID_IMAP, text.c_str(), E_NOTIMPL);
}

// Finds the ticket's session and runs one operation on it.
template <class Operation>
HRESULT WithSession(BSTR ticket, Operation operation) {
  SessionPtr session;
  // Any result other than S_OK is returned without running the operation. That includes the
  // codec's ticket errors and E_SESSION_NOT_FOUND.
  HRESULT hr = SessionManager::Instance().FindSession(ticket, &session);
  if (hr != S_OK) return hr;
  return operation(*session);
}

// Engine start happens once per process; the lock keeps two first
// constructions from both trying.
std::mutex constructionLock;

}  // namespace

HRESULT CIMAP::FinalConstruct() {
  // The free-threaded marshaler is aggregated under this object's controlling unknown before
  // anything else. InternalQueryInterface hands it the IMarshal requests.
  HRESULT hr = CoCreateFreeThreadedMarshaler(ControllingUnknown(), marshaler_.Out());
  if (FAILED(hr)) return hr;
  std::lock_guard lock(constructionLock);
  CompletionPortEngine& engine = CompletionPortEngine::Instance();
  // Once an engine start has been attempted, by this object or an earlier one, every later
  // construction fails with E_FAIL. With the lock, only the first object in the process gets past
  // this point.
  if (CompletionPortEngine::StartAttempted()) return E_FAIL;
  SessionManager& manager = SessionManager::Instance();
  // The session manager is started only if nobody started it yet. startedSessionManager_ records
  // that this object did, and that flag decides whether put_SessionTimeout reaches the manager.
  if (!manager.Started()) {
    hr = manager.Start(sessionTimeout_.load());
    if (FAILED(hr)) return hr;
    startedSessionManager_ = true;
  }
  return engine.Start();
}

HRESULT CIMAP::InternalQueryInterface(REFIID riid, void** out) {
  // IMarshal goes to the aggregated marshaler, but only once it exists. Every other interface
  // comes from the object's own map of IIMAP and ISupportErrorInfo.
  if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
  return QueryInterfaceMap<IIMAP, ISupportErrorInfo>(this, riid, out);
}

HRESULT CIMAP::get_SessionTimeout(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = sessionTimeout_.load();
  return S_OK;
}

HRESULT CIMAP::put_SessionTimeout(LONG newVal) {
  // The timeout is in seconds, and anything below 30 is refused with the stored value left as it
  // was. Tickets checked later by RefreshTicket and GetSessionID use a new value at once.
  if (newVal < kMinimumSessionTimeout) return E_INVALIDARG;
  sessionTimeout_.exchange(newVal);
  // The manager's idle limit follows only when this object started the manager. The manager's own
  // ticket codec keeps the timeout it was started with.
  if (startedSessionManager_) SessionManager::Instance().SetIdleLimit(newVal);
  return S_OK;
}

HRESULT CIMAP::LogOn(BSTR bstrServer, BSTR bstrPort, BSTR bstrUser, BSTR bstrPasswd, BSTR* pbstrTicket) {
  // The port is not checked here; the session manager reads it with PortFromText.
  if (!HasLengthWithin(bstrServer, kMaxServer)) return E_INVALIDARG;
  if (!HasLengthWithin(bstrUser, kMaxUser)) return E_INVALIDARG;
  if (!HasLengthWithin(bstrPasswd, kMaxPassword)) return E_INVALIDARG;
  HRESULT hr = CheckOut(pbstrTicket);
  if (FAILED(hr)) return hr;
  return SessionManager::Instance().LogOn(bstrServer, bstrPort, bstrUser, bstrPasswd, pbstrTicket);
}

HRESULT CIMAP::RefreshTicket(BSTR bstrOldTicket, BSTR* pbstrNewTicket) {
  HRESULT hr = CheckTicket(bstrOldTicket);
  if (SUCCEEDED(hr)) hr = CheckOut(pbstrNewTicket);
  if (FAILED(hr)) return hr;
  // A codec is built for each call from the current timeout. The check therefore uses the timeout
  // of that moment, not the one the session manager was started with.
  return TicketCodec(static_cast<DWORD>(sessionTimeout_.load())).Refresh(BstrView(bstrOldTicket), pbstrNewTicket);
}

HRESULT CIMAP::ListFolders(BSTR bstrTicket, IXMLDOMDocument**) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  return DocumentNotAvailable(u"ListFolders");
}

HRESULT CIMAP::GetMailList(BSTR bstrTicket, LONG, LONG uSegmentNum, IXMLDOMDocument**) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  // Segment numbers start at 0, so a negative one is E_INVALIDARG.
  if (uSegmentNum < 0) return E_INVALIDARG;
  return DocumentNotAvailable(u"GetMailList");
}

HRESULT CIMAP::GetMail(BSTR bstrTicket, LONG uId, BSTR, IXMLDOMDocument** ppMailDOM) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  // Message numbers start at 1, so zero or a negative number is E_INVALIDARG.
  if (uId < 1) return E_INVALIDARG;
  if (!ppMailDOM) return E_POINTER;
  // The document out parameter must point at a null pointer, as CheckOut requires of string
  // outputs.
  if (*ppMailDOM) return E_INVALIDARG;
  return DocumentNotAvailable(u"GetMail");
}

HRESULT CIMAP::GetRawMailData(BSTR bstrTicket, LONG uId, BSTR* pbstrRawData) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  if (uId < 1) return E_INVALIDARG;
  hr = CheckOut(pbstrRawData);
  if (FAILED(hr)) return hr;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& session) {
    // The fetched message owns its answer, so converting it after the
    // command lock is released reads nothing another command could change.
    FetchedMessage message;
    HRESULT fetched = session.FetchMessage(uId, &message, nullptr);
    if (FAILED(fetched)) return fetched;
    // A message without text leaves *pbstrRawData null and still answers S_OK. Otherwise its ANSI
    // bytes become a new BSTR.
    if (!message.Text()) return S_OK;
    return hosting::AnsiToBstr(message.Text(), pbstrRawData);
  });
}

HRESULT CIMAP::GetSessionID(BSTR bstrTicket, BSTR* pbstrSessionID) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (SUCCEEDED(hr)) hr = CheckOut(pbstrSessionID);
  if (FAILED(hr)) return hr;
  // Validate checks the ticket against the current timeout and yields the session id the ticket
  // carries. The session table is not consulted, so an id comes back even for a session that has
  // been logged out.
  return TicketCodec(static_cast<DWORD>(sessionTimeout_.load())).Validate(BstrView(bstrTicket), pbstrSessionID);
}

HRESULT CIMAP::SelectFolder(BSTR bstrTicket, BSTR bstrFolder) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  // A null folder is E_POINTER; an empty folder name is passed on unchanged.
  if (!bstrFolder) return E_POINTER;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) { return s.SelectFolder(BstrView(bstrFolder)); });
}

HRESULT CIMAP::DeleteMail(BSTR bstrTicket, LONG uId) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  if (uId < 1) return E_INVALIDARG;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) { return s.MarkDeleted(uId); });
}

HRESULT CIMAP::CommitDelete(BSTR bstrTicket) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  return WithSession(bstrTicket, [](CPop3ConnectionObject& s) { return s.Expunge(); });
}

HRESULT CIMAP::LogOut(BSTR bstrTicket) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  // The session manager answers S_FALSE when the ticket's session is no longer in the table.
  return SessionManager::Instance().LogOut(bstrTicket);
}

HRESULT CIMAP::DeleteFolder(BSTR bstrTicket, BSTR bstrFolder) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  if (!bstrFolder) return E_POINTER;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) { return s.DeleteFolder(BstrView(bstrFolder)); });
}

HRESULT CIMAP::RenameFolder(BSTR bstrTicket, BSTR bstrOldFolder, BSTR bstrNewFolder) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  if (!bstrOldFolder || !bstrNewFolder) return E_POINTER;
  // Both names must be non-null and non-empty. SelectFolder and DeleteFolder, by contrast, pass an
  // empty name on.
  if (SysStringLen(bstrOldFolder) == 0 || SysStringLen(bstrNewFolder) == 0) return E_INVALIDARG;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) {
    return s.RenameFolder(BstrView(bstrOldFolder), BstrView(bstrNewFolder));
  });
}

HRESULT CIMAP::CreateFolder(BSTR bstrTicket, BSTR bstrParentFolder, BSTR bstrNewFolder) {
  HRESULT hr = CheckTicket(bstrTicket);
  if (FAILED(hr)) return hr;
  // Only the new name is checked; the parent folder is passed on as given, null included.
  if (!bstrNewFolder) return E_POINTER;
  if (SysStringLen(bstrNewFolder) == 0) return E_INVALIDARG;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) {
    return s.CreateFolder(BstrView(bstrParentFolder), BstrView(bstrNewFolder));
  });
}

HRESULT CIMAP::CopyMail(BSTR bstrTicket, LONG uId, BSTR bstrFolder) {
  // These are the same limits CheckTicket applies, written inline. A null folder is reported as
  // E_POINTER before the ticket length is looked at.
  if (!bstrTicket || !bstrFolder) return E_POINTER;
  const UINT ticketLength = SysStringLen(bstrTicket);
  if (ticketLength == 0 || ticketLength >= kMaxTicket) return E_INVALIDARG;
  if (SysStringLen(bstrFolder) == 0 || uId < 1) return E_INVALIDARG;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) { return s.CopyMail(uId, BstrView(bstrFolder)); });
}

HRESULT CIMAP::SaveMail(BSTR bstrTicket, BSTR bstrFolder, BSTR bstrRawMailData) {
  if (!bstrTicket || !bstrFolder) return E_POINTER;
  const UINT ticketLength = SysStringLen(bstrTicket);
  if (ticketLength == 0 || ticketLength >= kMaxTicket || SysStringLen(bstrFolder) == 0) return E_INVALIDARG;
  // An empty or null message answers S_OK at once, before the ticket is validated or the session
  // is looked up.
  if (SysStringLen(bstrRawMailData) == 0) return S_OK;
  return WithSession(bstrTicket, [&](CPop3ConnectionObject& s) {
    return s.AppendMail(BstrView(bstrFolder), BstrView(bstrRawMailData));
  });
}

HRESULT CreateIMAP(IUnknown* outer, REFIID riid, void** object) {
  // This is the factory entered in the module's class table; outer is passed through for
  // aggregation.
  return hosting::CreateInstance<CIMAP>(outer, riid, object);
}

}  // namespace norva::imap
