// Shared set-up of the module tests: a private registry file for the test
// process with the test module registered in it.
#pragma once

#include <norva/activation.h>
#include <norva/com_ptr.h>

#include <string>

namespace moduletest {

// The registry file of this test process (NORVA_REGISTRY points at it).
const std::string& RegistryFile();

// Runs an entry point of the test module (DllRegisterServer, ...).
HRESULT RunModuleEntry(const char* entry);

// Reads the whole registry file.
std::string RegistryText();

}  // namespace moduletest
