// norva progids: the classes the registry and the runtime know.
#include "commands.h"

#include <norva/activation.h>
#include <norva/registry.h>

#include <cstdio>

namespace norva::cli {

// Takes no arguments; any argument is a usage error with code 2.
int ListProgIds(const Arguments& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: norva progids\n");
    return 2;
  }
  RegistryTree registry;
  HRESULT hr = ReadRegistry(&registry);
  if (FAILED(hr)) return ReportFailure("reading the registry", hr);
  // Top-level keys with a CLSID value are listed as ProgIDs, skipping the CLSID key itself; each
  // line shows the module from that class's InprocServer32 entry, or "(no module)".
  for (const std::u16string& name : registry.SubkeyNames(u"")) {
    auto clsid = registry.GetValue(name + u"\\CLSID");
    if (!clsid || name == u"CLSID") continue;
    auto module = registry.GetValue(u"CLSID\\" + *clsid + u"\\InprocServer32");
    std::printf("%-32s %s %s\n", Utf16ToUtf8(name).c_str(), Utf16ToUtf8(*clsid).c_str(),
                module ? Utf16ToUtf8(*module).c_str() : "(no module)");
  }
  // Built-in classes follow, one line for each of their ProgIDs.
  for (const BuiltinClass& c : BuiltinClasses()) {
    for (const std::u16string& progId : c.progIds) {
      std::printf("%-32s %s (built in)\n", Utf16ToUtf8(progId).c_str(), FormatGuidUtf8(c.clsid).c_str());
    }
  }
  return 0;
}

}  // namespace norva::cli
