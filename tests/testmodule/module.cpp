// What the test module registers.
#include "calculator.h"
#include "page_observer.h"
#include "word_list.h"

#include <norva/hosting/module.h>

namespace norva::hosting {

// Builds the registration data once, on first call, and returns the same object every time after.
const ModuleDefinition& ThisModule() {
  // Each entry gives CLSID, versioned and version-independent ProgIDs, description, threading
  // model, a flag set only for Calculator, and the factory.
  static constexpr ClassEntry kClasses[] = {
      {testmodule::CLSID_Calculator, u"NorvaTest.Calculator.1", u"NorvaTest.Calculator", u"Calculator Class", u"Free",
       true, &testmodule::CreateCalculator},
      {testmodule::CLSID_WordList, u"NorvaTest.WordList.1", u"NorvaTest.WordList", u"WordList Class", u"both", false,
       &testmodule::CreateWordList},
      {testmodule::CLSID_PageObserver, u"NorvaTest.PageObserver.1", u"NorvaTest.PageObserver", u"PageObserver Class",
       u"Both", false, &testmodule::CreatePageObserver},
  };
  // The interfaces registered by IID and name, one per class.
  static constexpr InterfaceEntry kInterfaces[] = {
      {testmodule::ICalculator::iid, u"ICalculator"},
      {testmodule::IWordList::iid, u"IWordList"},
      {testmodule::IPageObserver::iid, u"IPageObserver"},
  };
  // The type library entry: LIBID, name, description, version 1.0 and locale 409.
  static const ModuleDefinition module{
      kClasses, kInterfaces, {testmodule::LIBID_TestModule, u"TESTLib", u"Test 1.0 Type Library", u"1.0", u"409"}};
  return module;
}

}  // namespace norva::hosting
