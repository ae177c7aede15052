// Registration entries of a module, written by its own DllRegisterServer.
#include "module_test_support.h"
#include "test_interfaces.h"

#include <norva/registry.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

using norva::RegistryTree;

// Full key paths of the two classes under CLSID, built from FormatGuid the same way the
// expectations below build theirs.
const std::u16string kCalculatorKey = u"CLSID\\" + norva::FormatGuid(testmodule::CLSID_Calculator);
const std::u16string kWordListKey = u"CLSID\\" + norva::FormatGuid(testmodule::CLSID_WordList);

// Reads the whole registry file into a tree; a failed read is recorded and the tree is returned as
// it stands.
RegistryTree Read() {
  RegistryTree tree;
  EXPECT_EQ(norva::ReadRegistry(&tree), S_OK);
  return tree;
}

// InprocServer32 holds the module's resolved path as UTF-16, so the expectation resolves the build
// path the same way RunModuleEntry does.
std::u16string ModulePath() {
  char resolved[PATH_MAX];
  EXPECT_NE(::realpath(NORVA_TESTMODULE_PATH, resolved), nullptr);
  return norva::Utf8ToUtf16(resolved);
}

TEST(Registration, WritesProgIdsClassKeyAndTypeLibrary) {
  // Registering again on top of the global set-up must still succeed.
  ASSERT_EQ(moduletest::RunModuleEntry("DllRegisterServer"), S_OK);
  RegistryTree tree = Read();
  const std::u16string clsid = norva::FormatGuid(testmodule::CLSID_Calculator);
  const std::u16string libid = norva::FormatGuid(testmodule::LIBID_TestModule);

  EXPECT_EQ(tree.GetValue(u"NorvaTest.Calculator.1"), u"Calculator Class");
  EXPECT_EQ(tree.GetValue(u"NorvaTest.Calculator.1\\CLSID"), clsid);
  EXPECT_EQ(tree.GetValue(u"NorvaTest.Calculator"), u"Calculator Class");
  EXPECT_EQ(tree.GetValue(u"NorvaTest.Calculator\\CLSID"), clsid);
  EXPECT_EQ(tree.GetValue(u"NorvaTest.Calculator\\CurVer"), u"NorvaTest.Calculator.1");

  EXPECT_EQ(tree.GetValue(kCalculatorKey), u"Calculator Class");
  EXPECT_EQ(tree.GetValue(kCalculatorKey + u"\\ProgID"), u"NorvaTest.Calculator.1");
  EXPECT_EQ(tree.GetValue(kCalculatorKey + u"\\VersionIndependentProgID"), u"NorvaTest.Calculator");
  EXPECT_EQ(tree.GetValue(kCalculatorKey + u"\\InprocServer32"), ModulePath());
  // ThreadingModel is a named value of the InprocServer32 key, not its default value.
  EXPECT_EQ(tree.GetValue(kCalculatorKey + u"\\InprocServer32", u"ThreadingModel"), u"Free");
  EXPECT_TRUE(tree.KeyExists(kCalculatorKey + u"\\Programmable"));
  EXPECT_EQ(tree.GetValue(kCalculatorKey + u"\\TypeLib"), libid);

  // A class that is not a main class has no CurVer, Programmable or TypeLib.
  EXPECT_EQ(tree.GetValue(kWordListKey + u"\\InprocServer32", u"ThreadingModel"), u"both");
  EXPECT_FALSE(tree.KeyExists(u"NorvaTest.WordList\\CurVer"));
  EXPECT_FALSE(tree.KeyExists(kWordListKey + u"\\Programmable"));
  EXPECT_FALSE(tree.KeyExists(kWordListKey + u"\\TypeLib"));

  // The type library is keyed by LIBID and version, and the interface key points back to that
  // LIBID.
  EXPECT_EQ(tree.GetValue(u"TypeLib\\" + libid + u"\\1.0"), u"Test 1.0 Type Library");
  EXPECT_EQ(tree.GetValue(u"Interface\\" + norva::FormatGuid(testmodule::ICalculator::iid) + u"\\TypeLib"), libid);
}

TEST(Registration, TwiceLeavesOneSetAndUnregisterKeepsClsidKey) {
  ASSERT_EQ(moduletest::RunModuleEntry("DllRegisterServer"), S_OK);
  // Comparing the whole file text shows that a second registration adds nothing and repeats
  // nothing.
  const std::string once = moduletest::RegistryText();
  ASSERT_EQ(moduletest::RunModuleEntry("DllRegisterServer"), S_OK);
  EXPECT_EQ(moduletest::RegistryText(), once);

  // Something else registered under CLSID must survive.
  ASSERT_EQ(norva::EditRegistry([](RegistryTree& t) {
              // Writes an unrelated class key straight into the registry, so the test can show
              // that unregistration leaves it alone.
              t.SetValue(u"CLSID\\{00000000-0000-0000-0000-00000000ABCD}", {}, u"Other");
              return S_OK;
            }),
            S_OK);
  ASSERT_EQ(moduletest::RunModuleEntry("DllUnregisterServer"), S_OK);
  RegistryTree tree = Read();
  EXPECT_FALSE(tree.KeyExists(u"NorvaTest.Calculator.1"));
  EXPECT_FALSE(tree.KeyExists(u"NorvaTest.Calculator"));
  EXPECT_FALSE(tree.KeyExists(kCalculatorKey));
  EXPECT_FALSE(tree.KeyExists(kWordListKey));
  EXPECT_FALSE(tree.KeyExists(u"TypeLib\\" + norva::FormatGuid(testmodule::LIBID_TestModule)));
  // The shared CLSID key stays after the module's classes are removed from it.
  EXPECT_TRUE(tree.KeyExists(u"CLSID"));
  EXPECT_EQ(tree.GetValue(u"CLSID\\{00000000-0000-0000-0000-00000000ABCD}"), u"Other");

  // Creation by ProgID now fails; registering again brings it back.
  CLSID clsid{};
  // With the ProgID keys gone, the look-up fails with CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID(u"NorvaTest.Calculator", &clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(moduletest::RunModuleEntry("DllRegisterServer"), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"NorvaTest.Calculator", &clsid), S_OK);
  EXPECT_EQ(clsid, testmodule::CLSID_Calculator);
}

}  // namespace
