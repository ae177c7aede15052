// The registry entries of a module's classes, type library and interfaces.
#include "registration.h"

#include <norva/registry.h>

namespace norva::hosting {
namespace {

// The proxy/stub class of automation-compatible interfaces.
constexpr GUID kAutomationMarshaler{0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Registry key paths built from the formatted GUID of a class, a type library or an interface.
std::u16string ClassKey(const ClassEntry& c) { return u"CLSID\\" + FormatGuid(c.clsid); }
std::u16string TypeLibKey(const TypeLibraryEntry& t) { return u"TypeLib\\" + FormatGuid(t.libid); }
std::u16string InterfaceKey(const InterfaceEntry& i) { return u"Interface\\" + FormatGuid(i.iid); }

void WriteClass(RegistryTree& tree, const ClassEntry& c, const TypeLibraryEntry& typeLibrary,
                const std::u16string& modulePath) {
  const std::u16string clsid = FormatGuid(c.clsid);
  // Both ProgIDs map to the CLSID, and the CLSID key below points back to both of them.
  tree.SetValue(c.progId, {}, c.description);
  tree.SetValue(std::u16string(c.progId) + u"\\CLSID", {}, clsid);
  tree.SetValue(c.versionIndependentProgId, {}, c.description);
  tree.SetValue(std::u16string(c.versionIndependentProgId) + u"\\CLSID", {}, clsid);
  // Only the main class writes CurVer, so the version-independent ProgID resolves to the main
  // class's ProgID.
  if (c.mainClass) tree.SetValue(std::u16string(c.versionIndependentProgId) + u"\\CurVer", {}, c.progId);

  const std::u16string key = ClassKey(c);
  tree.SetValue(key, {}, c.description);
  tree.SetValue(key + u"\\ProgID", {}, c.progId);
  tree.SetValue(key + u"\\VersionIndependentProgID", {}, c.versionIndependentProgId);
  // The in-process server entry is the module path, with the class's threading model as a named
  // value.
  tree.SetValue(key + u"\\InprocServer32", {}, modulePath);
  tree.SetValue(key + u"\\InprocServer32", u"ThreadingModel", c.threadingModel);
  // Only the main class is marked Programmable and linked to the type library.
  if (c.mainClass) {
    tree.CreateKey(key + u"\\Programmable");
    tree.SetValue(key + u"\\TypeLib", {}, FormatGuid(typeLibrary.libid));
  }
}

void WriteTypeLibrary(RegistryTree& tree, const ModuleDefinition& module, const std::u16string& modulePath) {
  const TypeLibraryEntry& t = module.typeLibrary;
  const std::u16string versionKey = TypeLibKey(t) + u"\\" + t.version;
  // The path up to and including its last slash: "/usr/lib/x.so" gives "/usr/lib/". A path with no
  // slash gives npos + 1 = 0, so the directory is empty.
  const std::u16string directory = modulePath.substr(0, modulePath.rfind(u'/') + 1);
  tree.SetValue(versionKey, {}, t.helpString);
  // The module file itself is registered as the type library, under the version and locale.
  tree.SetValue(versionKey + u"\\" + t.locale + u"\\linux64", {}, modulePath);
  tree.SetValue(versionKey + u"\\FLAGS", {}, u"0");
  tree.SetValue(versionKey + u"\\HELPDIR", {}, directory);
  for (const InterfaceEntry& i : module.interfaces) {
    const std::u16string key = InterfaceKey(i);
    tree.SetValue(key, {}, i.name);
    // Every interface is given the automation marshaler as its proxy/stub class and is tied to the
    // type library and its version.
    tree.SetValue(key + u"\\ProxyStubClsid32", {}, FormatGuid(kAutomationMarshaler));
    tree.SetValue(key + u"\\TypeLib", {}, FormatGuid(t.libid));
    tree.SetValue(key + u"\\TypeLib", u"Version", t.version);
  }
}

}  // namespace

HRESULT RegisterModule(const ModuleDefinition& module, const std::string& modulePath) {
  // An empty path, which ModulePath returns when the module cannot be found, stops registration
  // before the registry is touched.
  if (modulePath.empty()) return E_UNEXPECTED;
  const std::u16string path = Utf8ToUtf16(modulePath);
  return EditRegistry([&](RegistryTree& tree) {
    // Class entries are written first, then the type library and the interfaces, all within one
    // EditRegistry callback.
    for (const ClassEntry& c : module.classes) WriteClass(tree, c, module.typeLibrary, path);
    WriteTypeLibrary(tree, module, path);
    return S_OK;
  });
}

HRESULT UnregisterModule(const ModuleDefinition& module) {
  return EditRegistry([&](RegistryTree& tree) {
    for (const ClassEntry& c : module.classes) {
      // Removes the same roots that RegisterModule writes: both ProgID trees and the CLSID key of
      // each class.
      tree.DeleteTree(c.progId);
      tree.DeleteTree(c.versionIndependentProgId);
      tree.DeleteTree(ClassKey(c));
    }
    // The whole TypeLib key is removed, with every version under it, not only the version this
    // module wrote.
    tree.DeleteTree(TypeLibKey(module.typeLibrary));
    for (const InterfaceEntry& i : module.interfaces) tree.DeleteTree(InterfaceKey(i));
    return S_OK;
  });
}

}  // namespace norva::hosting
