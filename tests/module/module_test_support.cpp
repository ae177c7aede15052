/*
 * Gives the module tests one private registry file per process and registers the test module in it
 * before any test runs. The global gtest environment first calls RegistryFile, which makes a fresh
 * temporary directory and points NORVA_REGISTRY at a file inside it, then runs DllRegisterServer.
 * RunModuleEntry and RegistryText then work on that same file.
 */
#include "module_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace moduletest {
namespace {

std::string MakeRegistryFile() {
  char directory[] = "/tmp/norva-module-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; without a directory the tests have no registry of their
  // own, so the process stops.
  if (!::mkdtemp(directory)) std::abort();
  std::string file = std::string(directory) + "/registry";
  ::setenv("NORVA_REGISTRY", file.c_str(), 1);
  return file;
}

// Registers the test module once for the whole test program.
class RegisteredModule : public ::testing::Environment {
 public:
  void SetUp() override {
    // RegistryFile must run first so that NORVA_REGISTRY is already set when the module writes its
    // keys.
    RegistryFile();
    ASSERT_EQ(RunModuleEntry("DllRegisterServer"), S_OK);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(std::make_unique<RegisteredModule>().release());

}  // namespace

const std::string& RegistryFile() {
  static const std::string file = MakeRegistryFile();
  return file;
}

HRESULT RunModuleEntry(const char* entry) {
  char resolved[PATH_MAX];
  if (!::realpath(NORVA_TESTMODULE_PATH, resolved)) return E_FAIL;
  void* address = nullptr;
  HRESULT hr = norva::LoadModuleEntry(resolved, entry, &address);
  if (FAILED(hr)) return hr;
  return reinterpret_cast<DllRegisterServerFn>(address)();
}

std::string RegistryText() {
  std::ifstream in(RegistryFile(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace moduletest
