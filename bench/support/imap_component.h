// NORVA.IMAP the way a page script gets it: the module registered into a
// registry file of this process's own (NORVA_REGISTRY points at it), the
// object created by its ProgID and used through IIMAP.
#pragma once

#include <norva/com_ptr.h>
#include <norva/imap/imap.h>

#include <string>

namespace norva::bench {

class ImapComponent {
 public:
  ImapComponent() = default;
  ImapComponent(const ImapComponent&) = delete;
  ImapComponent& operator=(const ImapComponent&) = delete;
  // Releases the object and removes the registry file.
  ~ImapComponent();

  // Registers the module (its DllRegisterServer) and creates the object.
  HRESULT Create(const std::string& modulePath);
  IIMAP* operator->() const { return object_.Get(); }

 private:
  std::string registryDirectory_;
  ComPtr<IIMAP> object_;
};

// "0x80004005: description" for a failed call, with the calling thread's
// error info when the call left one.
std::string DescribeFailure(HRESULT hr);

}  // namespace norva::bench
