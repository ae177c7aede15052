// Loading an XML document from text.
#include <norva/hosting/load_document.h>

#include <norva/com_ptr.h>

#include <gtest/gtest.h>

namespace {

using norva::hosting::LoadDocument;

TEST(LoadDocument, LoadsWellFormedTextAndRefusesTheRest) {
  norva::Bstr text{std::u16string_view(u"<Mail><Subject>Hi</Subject></Mail>")};
  norva::ComPtr<IXMLDOMDocument> document;
  ASSERT_EQ(LoadDocument(text.Get(), document.Out()), S_OK);
  norva::ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(document->get_documentElement(root.Out()), S_OK);
  norva::Bstr name;
  ASSERT_EQ(root->get_nodeName(name.Out()), S_OK);
  EXPECT_EQ(name.View(), u"Mail");

  // Each text is refused with E_FAIL and the out pointer stays null: an element that is never
  // closed, the empty string, text with no element, and mismatched tags.
  for (const char16_t* bad : {u"<Mail>", u"", u"plain text", u"<a></b>"}) {
    norva::Bstr badText{std::u16string_view(bad)};
    norva::ComPtr<IXMLDOMDocument> none;
    EXPECT_EQ(LoadDocument(badText.Get(), none.Out()), E_FAIL) << norva::Utf16ToUtf8(bad);
    EXPECT_FALSE(none);
  }
  norva::ComPtr<IXMLDOMDocument> fromNull;
  EXPECT_EQ(LoadDocument(nullptr, fromNull.Out()), E_FAIL);
  // A null out pointer gives E_POINTER. An out pointer that already holds an interface is refused
  // with E_INVALIDARG rather than written over.
  EXPECT_EQ(LoadDocument(text.Get(), nullptr), E_POINTER);
  IXMLDOMDocument* occupied = document.Get();
  EXPECT_EQ(LoadDocument(text.Get(), &occupied), E_INVALIDARG);
}

}  // namespace
