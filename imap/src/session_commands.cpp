// The commands that keep a session and end it: NOOP and LOGOUT.
#include "imap_connection.h"

namespace norva::imap {

HRESULT CPop3ConnectionObject::Noop() {
  MarkKeepAlive();
  SpinLockGuard lock(commandLock_);
  HRESULT hr = ReconnectIfBroken();
  if (FAILED(hr)) return hr;
  // Any complete answer in time keeps the session; it is not read.
  Response response;
  return Exchange("SGG NOOP\r\n", ResponseKind::Tagged, kNoopTimeoutMs, &response);
}

HRESULT CPop3ConnectionObject::Logout() {
  MarkUse();
  SpinLockGuard lock(commandLock_);
  if (IsBroken()) return S_OK;
  Response response;
  return Exchange("SGG LOGOUT\r\n", ResponseKind::Tagged, kLogoutTimeoutMs, &response);
}

}  // namespace norva::imap
