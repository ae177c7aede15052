// The Application object and its shared state.
#include "application_object.h"

namespace norva::serve {

HRESULT ApplicationState::GetValue(std::u16string_view name, VARIANT* value) const {
  std::lock_guard lock(mutex_);
  return values_.Get(name, value);
}

HRESULT ApplicationState::PutValue(std::u16string_view name, const VARIANT& value) {
  // pageLock_ is taken before mutex_, so a writer waits while another page holds Application.Lock.
  // Because the mutex is recursive, the page that holds the lock can still write. GetValue takes
  // only mutex_, so reads never wait on a page lock.
  std::lock_guard pageLock(pageLock_);
  std::lock_guard lock(mutex_);
  return values_.Put(name, value);
}

void ApplicationState::Release() {
  std::unique_lock lock(mutex_);
  // The values are moved out under the mutex and released when `values` leaves scope after the
  // unlock, so their release runs without mutex_ held.
  auto values = values_.TakeAll();
  lock.unlock();
}

ApplicationObject::ApplicationObject(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {}

HRESULT ApplicationObject::get_Value(BSTR name, VARIANT* value) {
  return state_->GetValue(norva::BstrView(name), value);
}

HRESULT ApplicationObject::put_Value(BSTR name, VARIANT value) {
  return state_->PutValue(norva::BstrView(name), value);
}

HRESULT ApplicationObject::putref_Value(BSTR name, VARIANT value) {
  return state_->PutValue(norva::BstrView(name), value);
}

HRESULT ApplicationObject::Lock() {
  state_->Lock();
  // locks_ counts how many times this page holds the recursive pageLock_.
  ++locks_;
  return S_OK;
}

HRESULT ApplicationObject::Unlock() {
  // An Unlock without a matching Lock by this page is ignored and never touches the shared mutex.
  if (locks_ == 0) return S_OK;
  --locks_;
  state_->Unlock();
  return S_OK;
}

void ApplicationObject::EndPage() {
  // Unlocks once per outstanding Lock, so the recursive mutex is fully released.
  for (; locks_ > 0; --locks_) state_->Unlock();
}

}  // namespace norva::serve
