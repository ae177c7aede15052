// What the IMAP object is to its callers: which interfaces it answers for,
// which of them report errors, and the names and dispatch identifiers
// scripts reach its members by.
#include "automation_test_support.h"
#include "scripted_imap_server.h"

#include <norva/guid.h>
#include <norva/variant.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace norva::imap {
namespace {

using testing::Text;
using testing::TheObject;

// ISupportErrorInfo answers S_OK only for IIMAP. Both IDispatch and GUID_NULL get S_FALSE, so
// callers using plain IDispatch are told not to look for error info.
TEST(ObjectIdentity, SupportsErrorInfoForIIMAPAloneAndIsFreeThreaded) {
  IIMAP& imap = TheObject();
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(imap.QueryInterface(ISupportErrorInfo::iid, errors.OutVoid()), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IIMAP::iid), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(GUID_NULL), S_FALSE);
  ComPtr<IMarshal> marshal;
  EXPECT_EQ(imap.QueryInterface(IMarshal::iid, marshal.OutVoid()), S_OK) << "aggregates the free-threaded marshaler";
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(imap.QueryInterface(IUnknown::iid, unknown.OutVoid()), S_OK);
  ComPtr<IUnknown> unknownAgain;
  // COM identity requires that asking any interface for IUnknown gives the same pointer. That
  // includes the IMarshal one the aggregated marshaler hands out.
  ASSERT_EQ(marshal->QueryInterface(IUnknown::iid, unknownAgain.OutVoid()), S_OK);
  EXPECT_EQ(unknown.Get(), unknownAgain.Get()) << "the marshaler answers for the object's identity";
}

TEST(ObjectIdentity, MembersCarryTheirDispatchIdentifiers) {
  IIMAP& imap = TheObject();
  // The identifiers start at 1 and skip 2. Each name is looked up on its own, with a count of 1
  // and locale 0.
  const std::vector<std::pair<const char16_t*, DISPID>> members = {
      {u"SessionTimeout", 1}, {u"LogOn", 3},         {u"RefreshTicket", 4}, {u"ListFolders", 5},
      {u"GetMailList", 6},    {u"GetMail", 7},       {u"GetRawMailData", 8}, {u"GetSessionID", 9},
      {u"SelectFolder", 10},  {u"DeleteMail", 11},   {u"CommitDelete", 12}, {u"LogOut", 13},
      {u"DeleteFolder", 14},  {u"RenameFolder", 15}, {u"CreateFolder", 16}, {u"CopyMail", 17},
      {u"SaveMail", 18},
  };
  for (const auto& [name, expected] : members) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    // GetIDsOfNames takes a reserved interface argument that must be the null GUID.
    EXPECT_EQ(imap.GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << Utf16ToUtf8(name);
    EXPECT_EQ(id, expected) << Utf16ToUtf8(name);
  }
}

// Converts the arguments into the VARIANT list InvokeByName takes, keeping their order. result may
// be null when the return value is not wanted, as with LogOut.
HRESULT Call(IIMAP& imap, const char16_t* name, WORD flags, const std::vector<Variant>& args, Variant* result) {
  const std::vector<VARIANT> views(args.begin(), args.end());
  return InvokeByName(&imap, name, flags, views, result);
}

Variant Word(const char16_t* text) { return Variant(std::u16string_view(text)); }

TEST(ObjectIdentity, ScriptsReachTheMembersByName) {
  IIMAP& imap = TheObject();
  testing::ScriptedImapServer server;
  server.SetResponder(testing::AgreeingAnswer, 0);
  Variant timeout;
  // With no earlier change, the property reads as a 4-byte integer holding 900.
  ASSERT_EQ(Call(imap, u"SessionTimeout", DISPATCH_PROPERTYGET, {}, &timeout), S_OK);
  EXPECT_EQ(timeout.vt, VT_I4);
  EXPECT_EQ(timeout.lVal, 900);

  // A script passes numbers where the object takes strings and the reverse.
  Variant ticket;
  ASSERT_EQ(Call(imap, u"LogOn", DISPATCH_METHOD,
                 {Word(u"127.0.0.1"), Variant(LONG{server.Port()}), Word(u"alice"), Word(u"secret")}, &ticket),
            S_OK);
  ASSERT_EQ(ticket.vt, VT_BSTR);
  Variant raw;
  ASSERT_EQ(Call(imap, u"GetRawMailData", DISPATCH_METHOD, {ticket, Word(u"1")}, &raw), S_OK);
  EXPECT_EQ(BstrView(raw.bstrVal), u"hello");
  EXPECT_EQ(Call(imap, u"LogOut", DISPATCH_METHOD, {ticket}, nullptr), S_OK);
  // Logging out the same ticket a second time is not an error; it returns S_FALSE.
  EXPECT_EQ(Call(imap, u"LogOut", DISPATCH_METHOD, {ticket}, nullptr), S_FALSE);
  EXPECT_THAT(server.Finish(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace norva::imap
