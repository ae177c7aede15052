// The registered module as a page application meets it: the object is
// created by ProgID, once per process. A second creation fails while the
// first object's sessions keep working, and keeps failing after the first
// object is gone.
#include "dovecot_server.h"
#include "registered_module.h"

#include <norva/activation.h>
#include <norva/bstr.h>
#include <norva/com_ptr.h>
#include <norva/imap/imap.h>

#include <gtest/gtest.h>

#include <string>

namespace norva::imap {
namespace {

Bstr Text(const std::string& utf8) { return Bstr::FromUtf8(utf8); }

// Creates the object through the ProgID, as a page does. A failed ProgID lookup comes back
// unchanged; otherwise the result is CoCreateInstance's.
HRESULT Create(ComPtr<IIMAP>* object) {
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(u"NORVA.IMAP", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IIMAP::iid, object->OutVoid());
}

TEST(OneObjectPerProcess, ASecondObjectFailsWhileTheFirstKeepsWorking) {
  ASSERT_TRUE(testing::ModuleRegistered());
  const std::uint16_t port = testing::DovecotPort();
  ASSERT_NE(port, 0);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"NORVA.IMAP.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_IMAP);

  ComPtr<IIMAP> first;
  ASSERT_EQ(Create(&first), S_OK);
  Bstr ticket;
  ASSERT_EQ(first->LogOn(Text("127.0.0.1").Get(), Text(std::to_string(port)).Get(), Text(testing::kDovecotUser).Get(),
                         Text(testing::kDovecotPassword).Get(), ticket.Out()),
            S_OK);

  ComPtr<IIMAP> second;
  EXPECT_EQ(Create(&second), E_FAIL);
  EXPECT_FALSE(second);
  ComPtr<IDispatch> secondByDispatch;
  EXPECT_EQ(CoCreateInstance(CLSID_IMAP, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, secondByDispatch.OutVoid()),
            E_FAIL);

  EXPECT_EQ(first->SelectFolder(ticket.Get(), Text("INBOX").Get()), S_OK);
  const std::string message = "Subject: still working\r\n\r\nafter a second object was refused\r\n";
  // The port in the name keeps the folder apart from any left by a run against another server.
  const std::string folder = "Single object " + std::to_string(port);
  ASSERT_EQ(first->CreateFolder(ticket.Get(), nullptr, Text(folder).Get()), S_OK);
  ASSERT_EQ(first->SaveMail(ticket.Get(), Text(folder).Get(), Text(message).Get()), S_OK);
  ASSERT_EQ(first->SelectFolder(ticket.Get(), Text(folder).Get()), S_OK);
  Bstr raw;
  ASSERT_EQ(first->GetRawMailData(ticket.Get(), 1, raw.Out()), S_OK);
  // The fetched text comes back without the message's final line break, so the test adds it back
  // before comparing.
  EXPECT_EQ(raw.Utf8() + "\r\n", message);
  // The selection is moved off the folder before that folder is deleted.
  EXPECT_EQ(first->SelectFolder(ticket.Get(), Text("INBOX").Get()), S_OK);
  EXPECT_EQ(first->DeleteFolder(ticket.Get(), Text(folder).Get()), S_OK);
  EXPECT_EQ(first->LogOut(ticket.Get()), S_OK);

  // Releasing the only object does not let a new one be created: the third attempt is still
  // refused.
  first.Reset();
  ComPtr<IIMAP> third;
  EXPECT_EQ(Create(&third), E_FAIL) << "the first object is gone, but the engine start was attempted";
}

}  // namespace
}  // namespace norva::imap
