// What the imap module registers.
#include "imap_object.h"

#include <norva/hosting/module.h>

namespace norva::hosting {

// Registers one free-threaded class under a versioned and a version-independent ProgID, plus the
// IIMAP interface and a version 1.0 type library. The definition is built once, on the first call.
const ModuleDefinition& ThisModule() {
  static constexpr ClassEntry kClasses[] = {
      {imap::CLSID_IMAP, u"NORVA.IMAP.1", u"NORVA.IMAP", u"IMAP Class", u"Free", true, &imap::CreateIMAP},
  };
  static constexpr InterfaceEntry kInterfaces[] = {{IIMAP::iid, u"IIMAP"}};
  static const ModuleDefinition module{
      kClasses, kInterfaces, {imap::LIBID_IMAPLib, u"IMAPLib", u"IMAP 1.0 Type Library", u"1.0", u"409"}};
  return module;
}

}  // namespace norva::hosting
