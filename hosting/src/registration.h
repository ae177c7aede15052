// Writing and removing a module's registry entries.
#pragma once

#include <norva/hosting/module.h>

#include <string>

namespace norva::hosting {

HRESULT RegisterModule(const ModuleDefinition& module, const std::string& modulePath);
HRESULT UnregisterModule(const ModuleDefinition& module);
HRESULT GetModuleClassObject(REFCLSID clsid, REFIID riid, void** object);

}  // namespace norva::hosting
