// The Session object.
#include "session_object.h"

#include <norva/codepage.h>

#include "intrinsic_support.h"

namespace norva::serve {
namespace {

// The source name given with every failure this object reports.
constexpr std::u16string_view kSource = u"Session object";

}  // namespace

SessionObject::SessionObject(SessionStore& store, std::string token, std::shared_ptr<SessionState> existing,
                             norva::ObjectPtr<ResponseObject> response, bool pageCodePageFixed)
    : store_(store),
      token_(std::move(token)),
      state_(std::move(existing)),
      response_(std::move(response)),
      pageCodePageFixed_(pageCodePageFixed) {}

// The first member that needs the session creates it through the store, replacing token_ with the
// new token, and sets created_ so that EndPage emits the cookie; later calls reuse state_.
HRESULT SessionObject::Ensure(SessionState** state) {
  return Guard([&] {
    if (!state_) {
      HRESULT hr = store_.Create(&state_, &token_);
      if (FAILED(hr)) return ReportFailure(kSource, u"A new session could not be made.", hr);
      created_ = true;
    }
    *state = state_.get();
    return S_OK;
  });
}

HRESULT SessionObject::get_Value(BSTR name, VARIANT* value) {
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  return state->GetValue(norva::BstrView(name), value);
}

HRESULT SessionObject::put_Value(BSTR name, VARIANT value) {
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  return state->PutValue(norva::BstrView(name), value);
}

// Behaves the same as put_Value.
HRESULT SessionObject::putref_Value(BSTR name, VARIANT value) { return put_Value(name, value); }

HRESULT SessionObject::get_SessionID(BSTR* id) {
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  return Guard([&] { return ReturnText(state->Id(), id); });
}

HRESULT SessionObject::get_Timeout(LONG* minutes) {
  if (!minutes) return E_POINTER;
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  *minutes = state->TimeoutMinutes();
  return S_OK;
}

HRESULT SessionObject::put_Timeout(LONG minutes) {
  // The value is checked before Ensure, so a rejected timeout never creates a session.
  if (minutes < 1) return ReportFailure(kSource, u"Timeout is a number of minutes above zero.", E_INVALIDARG);
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  state->SetTimeoutMinutes(minutes);
  return S_OK;
}

// Only sets a flag; the session stays usable until EndPage removes it.
HRESULT SessionObject::Abandon() {
  abandoned_ = true;
  return S_OK;
}

HRESULT SessionObject::get_CodePage(LONG* codePage) {
  if (!codePage) return E_POINTER;
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  *codePage = static_cast<LONG>(state->CodePage());
  return S_OK;
}

// The session's later pages run in the code page; so does the rest of this
// page, unless its directive named one.
HRESULT SessionObject::put_CodePage(LONG codePage) {
  const auto page = static_cast<UINT>(codePage);
  // Values below 2 and CP_THREAD_ACP itself are rejected, as is any code page the library does not
  // support.
  if (codePage < 2 || page == CP_THREAD_ACP || !norva::IsSupportedCodePage(page)) {
    return ReportFailure(kSource, u"That code page is not supported.", E_INVALIDARG);
  }
  SessionState* state = nullptr;
  HRESULT hr = Ensure(&state);
  if (FAILED(hr)) return hr;
  state->SetCodePage(page);
  // response_ is null after EndPage, and a directive's code page keeps the thread and Response
  // unchanged for the rest of the page.
  if (response_ && !pageCodePageFixed_) {
    norva::SetThreadAnsiCodePage(page);
    response_->FollowCodePage(page);
  }
  return S_OK;
}

std::string SessionObject::EndPage() {
  // Dropping Response here means a later put_CodePage only updates the session's state.
  response_ = nullptr;
  if (abandoned_) {
    // A session that the page both created and abandoned is removed, and no cookie is sent for it.
    if (state_) store_.Remove(token_);
    return {};
  }
  if (!created_) return {};
  // Example: "NORVASESSIONID=<32 hex digits>; path=/; HttpOnly; SameSite=Lax". A session found
  // through an existing cookie sends no new one.
  return std::string(kSessionCookieName) + "=" + token_ + "; path=/; HttpOnly; SameSite=Lax";
}

}  // namespace norva::serve
