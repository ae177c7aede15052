// The error-report convention: source from the registry, description, and
// the HRESULT handed back.
#include <norva/hosting/report_error.h>

#include <norva/codepage.h>
#include <norva/error_info.h>
#include <norva/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace norva::hosting;

// These two class ids differ only in their last byte. Only kRegistered gets a ProgID in the
// registry.
constexpr CLSID kRegistered{0x2C09336C, 0x43D1, 0x4093, {0xB2, 0x84, 0x5D, 0x0A, 0x3A, 0xF6, 0x5C, 0x21}};
constexpr CLSID kUnknown{0x2C09336C, 0x43D1, 0x4093, {0xB2, 0x84, 0x5D, 0x0A, 0x3A, 0xF6, 0x5C, 0x22}};

class ReportErrorTest : public ::testing::Test {
 protected:
  // NORVA_REGISTRY is pointed at a new directory before any edit, so the ProgID written under
  // CLSID\{...}\ProgID goes into a private registry shared by the whole suite.
  static void SetUpTestSuite() {
    char directory[] = "/tmp/norva-report-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    ::setenv("NORVA_REGISTRY", (std::string(directory) + "/registry").c_str(), 1);
    ASSERT_EQ(norva::EditRegistry([](norva::RegistryTree& t) {
                t.SetValue(u"CLSID\\" + norva::FormatGuid(kRegistered) + u"\\ProgID", {}, u"Test.Reporter.1");
                return S_OK;
              }),
              S_OK);
  }

  // Takes the error the thread's last report left; the check fails when no error was left.
  static norva::ErrorTexts Taken() {
    norva::ErrorTexts texts;
    EXPECT_TRUE(norva::TakeThreadError(&texts));
    return texts;
  }
};

// Knows one failure code only and returns null for every other. With null, ReportErrorFor uses the
// system message (for ERROR_ACCESS_DENIED) or otherwise the empty text.
const char16_t* OwnTable(HRESULT failure) {
  return failure == MakeHr(0x80400031) ? u"The file is too large." : nullptr;
}

TEST_F(ReportErrorTest, SourceIsTheRegisteredProgId) {
  EXPECT_EQ(ReportError(kRegistered, u"It failed.", MakeHr(0x80400046)), MakeHr(0x80400046));
  norva::ErrorTexts texts = Taken();
  EXPECT_EQ(texts.source, u"Test.Reporter.1");
  EXPECT_EQ(texts.description, u"It failed.");
  EXPECT_EQ(texts.iid, GUID_NULL);

  // A zero failure comes back as DISP_E_EXCEPTION, an unregistered class gives an empty source,
  // and a null description becomes "Unknown Error".
  EXPECT_EQ(ReportError(kUnknown, nullptr, 0), DISP_E_EXCEPTION) << "0 becomes DISP_E_EXCEPTION";
  texts = Taken();
  EXPECT_EQ(texts.source, u"") << "no source when the class is not registered";
  EXPECT_EQ(texts.description, u"Unknown Error");
}

TEST_F(ReportErrorTest, NarrowTextsUseTheThreadCodePage) {
  norva::SetThreadAnsiCodePage(1252);
  ReportErrorAnsi(kRegistered, "caf\xE9", E_FAIL);
  EXPECT_EQ(Taken().description, u"caf\u00E9");
  // Putting the thread code page back to 0 keeps it from carrying over into later tests on this
  // thread.
  norva::SetThreadAnsiCodePage(0);
}

TEST_F(ReportErrorTest, DescriptionLookedUpFromTheFailure) {
  // ReportErrorFor returns DISP_E_EXCEPTION rather than the failure it is given. The system text
  // keeps its trailing CR LF, and the suffix is added after the table's text.
  EXPECT_EQ(ReportErrorFor(kRegistered, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), OwnTable, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(Taken().description, u"Access is denied.\r\n");
  ReportErrorFor(kRegistered, MakeHr(0x80400031), OwnTable, u" (photo.jpg)");
  EXPECT_EQ(Taken().description, u"The file is too large. (photo.jpg)");
  ReportErrorFor(kRegistered, MakeHr(0x80400039), OwnTable, nullptr);
  EXPECT_EQ(Taken().description, u"") << "nothing found gives the empty text";
}

}  // namespace
