// The XML document object: loading, serialising, building, XPath, node
// lifetime, access by name through IDispatch, and use from two threads.
#include <gtest/gtest.h>
#include <norva/activation.h>
#include <norva/dispatch.h>
#include <norva/enum_variant.h>
#include <norva/error_info.h>
#include <norva/marshal.h>
#include <norva/xml.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using norva::Bstr;
using norva::ComPtr;
using norva::Variant;

ComPtr<IXMLDOMDocument> NewDocument() {
  ComPtr<IXMLDOMDocument> document;
  // A null outer unknown creates a plain document that is not aggregated.
  EXPECT_EQ(norva::CreateXmlDocument(nullptr, IXMLDOMDocument::iid, document.OutVoid()), S_OK);
  return document;
}

bool LoadXml(IXMLDOMDocument* document, std::u16string_view text) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  const Bstr source(text);
  const HRESULT hr = document->loadXML(source.Get(), &ok);
  // loadXML reports failure twice, through S_FALSE and through the VARIANT_BOOL, and the two must
  // agree.
  EXPECT_EQ(hr, ok == VARIANT_TRUE ? S_OK : S_FALSE);
  return ok == VARIANT_TRUE;
}

bool LoadXml(IXMLDOMDocument* document, std::string_view utf8) { return LoadXml(document, norva::Utf8ToUtf16(utf8)); }

// The input is printed when it fails to load, which names the case inside table-driven loops.
ComPtr<IXMLDOMDocument> Parsed(std::string_view utf8) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  EXPECT_TRUE(LoadXml(document.Get(), utf8)) << utf8;
  return document;
}

std::string XmlOf(IXMLDOMNode* node) {
  Bstr xml;
  EXPECT_EQ(node->get_xml(xml.Out()), S_OK);
  return xml.Utf8();
}

std::string TextOf(IXMLDOMNode* node) {
  Bstr text;
  EXPECT_EQ(node->get_text(text.Out()), S_OK);
  return text.Utf8();
}

ComPtr<IXMLDOMElement> RootOf(IXMLDOMDocument* document) {
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(document->get_documentElement(root.Out()), S_OK);
  return root;
}

// The query is expected to match. Queries with no match are checked against S_FALSE directly
// instead of through this helper.
ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* node, std::u16string_view path) {
  ComPtr<IXMLDOMNode> found;
  const Bstr query(path);
  EXPECT_EQ(node->selectSingleNode(query.Get(), found.Out()), S_OK) << norva::Utf16ToUtf8(path);
  return found;
}

// The result is -1 when selectNodes produced no list, which separates a failed query from one with
// no matches.
LONG CountOf(IXMLDOMNode* node, std::u16string_view path) {
  ComPtr<IXMLDOMNodeList> list;
  const Bstr query(path);
  EXPECT_EQ(node->selectNodes(query.Get(), list.Out()), S_OK);
  LONG length = -1;
  if (list) list->get_length(&length);
  return length;
}

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  EXPECT_EQ(object->QueryInterface(I::iid, result.OutVoid()), S_OK);
  return result;
}

ComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument* document, std::u16string_view name) {
  ComPtr<IXMLDOMElement> element;
  const Bstr tag(name);
  EXPECT_EQ(document->createElement(tag.Get(), element.Out()), S_OK);
  return element;
}

ComPtr<IXMLDOMText> NewText(IXMLDOMDocument* document, std::u16string_view data) {
  ComPtr<IXMLDOMText> text;
  const Bstr content(data);
  EXPECT_EQ(document->createTextNode(content.Get(), text.Out()), S_OK);
  return text;
}

// The child is first queried for IXMLDOMNode so that elements, text and other node types can be
// passed alike. The returned appended node is discarded.
HRESULT Append(IXMLDOMNode* parent, IUnknown* child) {
  ComPtr<IXMLDOMNode> node = As<IXMLDOMNode>(child);
  ComPtr<IXMLDOMNode> appended;
  return parent->appendChild(node.Get(), appended.Out());
}

HRESULT SetAttribute(IXMLDOMElement* element, std::u16string_view name, std::u16string_view value) {
  const Bstr attributeName(name);
  return element->setAttribute(attributeName.Get(), Variant(value));
}

// A missing attribute comes back as VT_NULL. That fails the expectation here and yields an empty
// string.
std::string AttributeOf(IXMLDOMElement* element, std::u16string_view name) {
  Variant value;
  const Bstr attributeName(name);
  element->getAttribute(attributeName.Get(), value.Out());
  EXPECT_EQ(value.vt, VT_BSTR);
  return value.vt == VT_BSTR ? norva::Utf16ToUtf8(norva::BstrView(value.bstrVal)) : std::string();
}

ComPtr<IXMLDOMParseError> ParseErrorOf(IXMLDOMDocument* document) {
  ComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(document->get_parseError(error.Out()), S_OK);
  return error;
}

// Taking the error clears it from the thread, so each failing call must be followed by at most one
// read.
std::u16string ThreadErrorDescription() {
  norva::ErrorTexts texts;
  if (!norva::TakeThreadError(&texts)) return u"(no error info)";
  return texts.description;
}

// A file in the test's temporary directory, removed afterwards.
class TempFile {
 public:
  // The process id in the name keeps concurrent test processes from sharing a file.
  explicit TempFile(const std::string& name)
      : path_(::testing::TempDir() + "norva_xml_" + std::to_string(getpid()) + "_" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  Variant PathVariant() const { return Variant(norva::Utf8ToUtf16(path_)); }
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before any load reads it.
  void Write(std::string_view bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ostringstream out;
    out << std::ifstream(path_, std::ios::binary).rdbuf();
    return out.str();
  }

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------
// Loading and serialising

struct RoundTrip {
  const char* input;
  const char* xml;  // the document's xml afterwards
};

TEST(XmlLoad, WellFormedTextLoadsAndSerialisesTheWayMsxmlDoes) {
  const RoundTrip cases[] = {
      {"<a/>", "<a/>\r\n"},
      {"<a></a>", "<a/>\r\n"},
      // The encoding is left out: the xml property is Unicode text.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x='1 &amp; 2'>t&lt;&#x41;&#66;&gt;</a>",
       "<?xml version=\"1.0\"?>\r\n<a x=\"1 &amp; 2\">t&lt;AB&gt;</a>\r\n"},
      {"\n<a>\n  <b/>\n  <c> x </c>\n</a>\n", "<a><b/><c> x </c></a>\r\n"},
      {"<!--c--><a><![CDATA[x<y]]><?p d?></a><!--after-->",
       "<!--c-->\r\n<a><![CDATA[x<y]]><?p d?></a>\r\n<!--after-->\r\n"},
      {"<a b=\"&quot;'&apos;\" c='\"'/>", "<a b=\"&quot;''\" c=\"&quot;\"/>\r\n"},
      {"<a x='1\n2' y='1&#10;2'>l1\r\nl2</a>", "<a x=\"1 2\" y=\"1&#10;2\">l1\nl2</a>\r\n"},
      {"\xEF\xBB\xBF<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>", "<r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</r>\r\n"},
  };
  // Each case loads, serialises and expects error code 0. The cases show that empty elements
  // collapse to <a/>, each top-level node is followed by CRLF, and whitespace-only text is
  // dropped. They also show that single-quoted attributes become double-quoted, character
  // references are resolved, a raw newline in an attribute becomes a space while &#10; survives,
  // CRLF in text becomes LF, and a byte order mark is dropped.
  for (const RoundTrip& c : cases) {
    ComPtr<IXMLDOMDocument> document = Parsed(c.input);
    EXPECT_EQ(XmlOf(document.Get()), c.xml) << c.input;
    LONG code = -1;
    ParseErrorOf(document.Get())->get_errorCode(&code);
    EXPECT_EQ(code, 0) << c.input;
  }
}

TEST(XmlLoad, PreserveWhiteSpaceKeepsWhitespaceOnlyText) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  // With whitespace preserved, the newline-and-indent text nodes are kept and serialised exactly.
  ASSERT_EQ(document->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
  ASSERT_TRUE(LoadXml(document.Get(), "<a>\n  <b/>\n</a>"));
  EXPECT_EQ(XmlOf(document.Get()), "<a>\n  <b/>\n</a>\r\n");
}

struct BadInput {
  const char* input;
  LONG line;
  LONG linepos;  // 0: not checked
};

TEST(XmlLoad, TextThatIsNotWellFormedFailsAndFillsParseError) {
  const BadInput cases[] = {
      {"", 1, 0},
      {"   ", 1, 0},
      {"<a>", 1, 0},
      {"<a></b>", 1, 0},
      {"<a/><b/>", 1, 0},
      {"<a/>text", 1, 0},
      {"text<a/>", 1, 0},
      {"<a x='1' x='2'/>", 1, 0},
      {"<a x='<'/>", 1, 0},
      {"<a>a & b</a>", 1, 0},
      {"<a>&#1;</a>", 1, 0},
      {"<a>&#xD800;</a>", 1, 0},
      {"<a>\x01</a>", 1, 4},
      {"<a>]]></a>", 1, 0},
      {"<!-- a -- b --><a/>", 1, 0},
      {" <?xml version='1.0'?><a/>", 1, 0},
      {"<a/><?xml version='1.0'?>", 1, 0},
      {"<?xml encoding='UTF-8'?><a/>", 1, 0},
      {"<?XML x?><a/>", 1, 0},
      {"<root>\n<child>&nope;</child>\n</root>", 2, 8},
  };
  for (const BadInput& c : cases) {
    // Each case starts from a document that already holds <old/>, so the test also shows that a
    // failed load discards the previous tree.
    ComPtr<IXMLDOMDocument> document = Parsed("<old/>");
    EXPECT_FALSE(LoadXml(document.Get(), c.input)) << c.input;
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(document->get_documentElement(root.Out()), S_FALSE) << c.input;
    EXPECT_FALSE(root) << "a failed load leaves the document empty: " << c.input;
    ComPtr<IXMLDOMParseError> error = ParseErrorOf(document.Get());
    LONG code = 0, line = 0, linepos = 0;
    Bstr reason;
    error->get_errorCode(&code);
    error->get_line(&line);
    error->get_linepos(&linepos);
    error->get_reason(reason.Out());
    // Every malformed input gets the same not-well-formed code. Only the reason text and position
    // vary.
    EXPECT_EQ(code, norva::kXmlNotWellFormed) << c.input;
    EXPECT_FALSE(reason.Empty()) << c.input;
    EXPECT_EQ(line, c.line) << c.input;
    if (c.linepos) {
      EXPECT_EQ(linepos, c.linepos) << c.input;
    }
  }
}

TEST(XmlLoad, ParseErrorNamesTheEntityAndShowsTheLine) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  ASSERT_FALSE(LoadXml(document.Get(), "<root>\n<child>&nope;</child>\n</root>"));
  ComPtr<IXMLDOMParseError> error = ParseErrorOf(document.Get());
  Bstr reason, source;
  error->get_reason(reason.Out());
  error->get_srcText(source.Out());
  // The reason quotes the unknown entity name, and srcText holds the whole line containing the
  // error.
  EXPECT_NE(reason.Utf8().find("'nope'"), std::string::npos) << reason.Utf8();
  EXPECT_EQ(source.Utf8(), "<child>&nope;</child>");

  // A good load clears the error.
  ASSERT_TRUE(LoadXml(document.Get(), "<ok/>"));
  LONG code = -1;
  ParseErrorOf(document.Get())->get_errorCode(&code);
  EXPECT_EQ(code, 0);
}

TEST(XmlLoad, DocumentTypeIsKeptButNothingItDeclaresIsExpanded) {
  // A reference to an entity of the internal subset is refused, not expanded.
  ComPtr<IXMLDOMDocument> document = NewDocument();
  // Each of these documents refers to an entity declared in the document type, either directly,
  // inside an attribute, through a nested entity that repeats another eight times, or through an
  // external system entity. Each reference makes the load fail rather than being replaced with
  // text.
  EXPECT_FALSE(LoadXml(document.Get(), "<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>"));
  EXPECT_FALSE(LoadXml(document.Get(), "<!DOCTYPE r [<!ENTITY e \"boom\">]><r a='&e;'/>"));
  EXPECT_FALSE(
      LoadXml(document.Get(), "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>"));
  EXPECT_FALSE(LoadXml(document.Get(), "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"));

  // Without references the document loads; the declaration stays as it was.
  const std::string internal = "<!DOCTYPE r [<!ENTITY e \"boom\">]>";
  ASSERT_TRUE(LoadXml(document.Get(), internal + "<r>x</r>"));
  // The document type is written back exactly as it was read, followed by CRLF like any other
  // top-level node.
  EXPECT_EQ(XmlOf(document.Get()), internal + "\r\n<r>x</r>\r\n");
  EXPECT_EQ(TextOf(document.Get()), "x");
  ComPtr<IXMLDOMNode> doctype;
  // The document type is the first child of the document, and its node name is the declared root
  // name.
  ASSERT_EQ(document->get_firstChild(doctype.Out()), S_OK);
  LONG type = 0;
  doctype->get_nodeType(&type);
  EXPECT_EQ(type, NODE_DOCUMENT_TYPE);
  Bstr name;
  doctype->get_nodeName(name.Out());
  EXPECT_EQ(name.Utf8(), "r");

  // External identifiers are never fetched.
  ASSERT_TRUE(LoadXml(document.Get(), "<!DOCTYPE r SYSTEM \"/etc/passwd\"><r/>"));
  // The empty text shows that nothing from the external identifier was inserted into the document.
  EXPECT_EQ(TextOf(document.Get()), "");
}

TEST(XmlLoad, LoadAndSaveFiles) {
  TempFile latin("latin1.xml");
  // The file is in the encoding its declaration names, and the text reads back as UTF-8 through
  // TextOf. The document therefore honoured the declaration.
  latin.Write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"\xE9\">caf\xE9</r>");
  ComPtr<IXMLDOMDocument> document = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(document->load(latin.PathVariant(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(TextOf(document.Get()), "caf\xC3\xA9");

  // Saved as UTF-8, saying so.
  TempFile saved("saved.xml");
  // Saving always writes a UTF-8 declaration, replacing the declared encoding it was loaded with.
  ASSERT_EQ(document->save(saved.PathVariant()), S_OK);
  EXPECT_EQ(saved.Read(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"\xC3\xA9\">caf\xC3\xA9</r>\r\n");
  ComPtr<IXMLDOMDocument> reloaded = NewDocument();
  ASSERT_EQ(reloaded->load(saved.PathVariant(), &ok), S_OK);
  EXPECT_EQ(XmlOf(reloaded.Get()), XmlOf(document.Get()));

  // UTF-16 with a byte order mark.
  TempFile wide("utf16.xml");
  // The explicit length of 18 is needed because UTF-16 bytes contain NULs, where a C-string
  // constructor would stop at the first one. The leading two bytes are the byte order mark that
  // selects UTF-16.
  wide.Write(std::string("\xFF\xFE<\0r\0>\0\xAC\x20<\0/\0r\0>\0", 18));
  ASSERT_EQ(document->load(wide.PathVariant(), &ok), S_OK);
  EXPECT_EQ(TextOf(document.Get()), "\xE2\x82\xAC");

  // A document without a declaration is saved without one.
  ASSERT_TRUE(LoadXml(document.Get(), "<plain/>"));
  ASSERT_EQ(document->save(saved.PathVariant()), S_OK);
  EXPECT_EQ(saved.Read(), "<plain/>\r\n");

  // Bytes that are not UTF-8 where UTF-8 is expected.
  TempFile broken("broken.xml");
  broken.Write("<a>\n\xFF</a>");
  EXPECT_EQ(document->load(broken.PathVariant(), &ok), S_FALSE);
  LONG line = 0, linepos = 0;
  ParseErrorOf(document.Get())->get_line(&line);
  ParseErrorOf(document.Get())->get_linepos(&linepos);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(linepos, 1);

  TempFile missing("missing.xml");
  // A missing file is a failed load, with S_FALSE and VARIANT_FALSE, not an error HRESULT. The
  // Win32 file-not-found code lands in the parse error.
  EXPECT_EQ(document->load(missing.PathVariant(), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  LONG code = 0;
  ParseErrorOf(document.Get())->get_errorCode(&code);
  EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // The source must be a string variant. A LONG is rejected as an invalid argument.
  EXPECT_EQ(document->load(Variant(LONG{3}), &ok), E_INVALIDARG);
  EXPECT_TRUE(FAILED(document->save(Variant(std::u16string_view(u"/nonexistent-dir/x.xml")))));
}

// ---------------------------------------------------------------------------
// Building documents and what the output guarantees

TEST(XmlBuild, CreateAppendAndSetAttributes) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  ComPtr<IXMLDOMNode> declaration;
  const Bstr xmlTarget(u"xml"), declarationData(u"version=\"1.0\" encoding=\"UTF-8\"");
  ASSERT_EQ(document->createProcessingInstruction(xmlTarget.Get(), declarationData.Get(), declaration.Out()), S_OK);
  ASSERT_EQ(Append(document.Get(), declaration.Get()), S_OK);

  ComPtr<IXMLDOMElement> root = NewElement(document.Get(), u"Mail");
  ASSERT_EQ(Append(document.Get(), root.Get()), S_OK);
  // Nodes appended after their parent went into the document still arrive.
  ComPtr<IXMLDOMElement> to = NewElement(document.Get(), u"To");
  ASSERT_EQ(Append(root.Get(), to.Get()), S_OK);
  ASSERT_EQ(SetAttribute(to.Get(), u"name", u"Ann"), S_OK);
  ASSERT_EQ(Append(to.Get(), NewText(document.Get(), u"ann@example.com").Get()), S_OK);
  // A subtree built apart is appended whole.
  ComPtr<IXMLDOMElement> subject = NewElement(document.Get(), u"Subject");
  ASSERT_EQ(Append(subject.Get(), NewText(document.Get(), u"Hi").Get()), S_OK);
  ASSERT_EQ(Append(root.Get(), subject.Get()), S_OK);
  const Bstr count(u"count");
  // A LONG attribute value is stored as its decimal text.
  ASSERT_EQ(root->setAttribute(count.Get(), Variant(LONG{2})), S_OK);

  EXPECT_EQ(XmlOf(document.Get()),
            "<?xml version=\"1.0\"?>\r\n<Mail count=\"2\"><To name=\"Ann\">ann@example.com</To>"
            "<Subject>Hi</Subject></Mail>\r\n");
  // A node's own xml has no trailing CRLF. Only top-level nodes in the document's output get one.
  EXPECT_EQ(XmlOf(root.Get()), "<Mail count=\"2\"><To name=\"Ann\">ann@example.com</To><Subject>Hi</Subject></Mail>");

  ComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(to->get_parentNode(parent.Out()), S_OK);
  EXPECT_EQ(XmlOf(parent.Get()).substr(0, 6), "<Mail ");
  ComPtr<IXMLDOMNode> sibling;
  ASSERT_EQ(to->get_nextSibling(sibling.Out()), S_OK);
  EXPECT_EQ(XmlOf(sibling.Get()), "<Subject>Hi</Subject>");

  // insertBefore and replaceChild.
  ComPtr<IXMLDOMElement> from = NewElement(document.Get(), u"From");
  ComPtr<IXMLDOMNode> inserted;
  // The reference child is passed as a VARIANT holding the node's IDispatch, and From lands before
  // To.
  ASSERT_EQ(root->insertBefore(As<IXMLDOMNode>(from.Get()).Get(), Variant::FromDispatch(to.Get()), inserted.Out()),
            S_OK);
  ComPtr<IXMLDOMElement> cc = NewElement(document.Get(), u"Cc");
  ComPtr<IXMLDOMNode> replaced;
  // replaceChild returns the node it took out, which is checked below as detached but still
  // serialisable.
  ASSERT_EQ(root->replaceChild(As<IXMLDOMNode>(cc.Get()).Get(), As<IXMLDOMNode>(subject.Get()).Get(), replaced.Out()),
            S_OK);
  EXPECT_EQ(XmlOf(root.Get()), "<Mail count=\"2\"><From/><To name=\"Ann\">ann@example.com</To><Cc/></Mail>");
  ComPtr<IXMLDOMNode> gone;
  EXPECT_EQ(replaced->get_parentNode(gone.Out()), S_FALSE);
  EXPECT_EQ(XmlOf(replaced.Get()), "<Subject>Hi</Subject>") << "a replaced node stays usable";
}

TEST(XmlBuild, InsertionsThatWouldBreakTheDocumentAreRefused) {
  ComPtr<IXMLDOMDocument> document = Parsed("<?xml version=\"1.0\"?><root><child/></root>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  ComPtr<IXMLDOMNode> child = SelectOne(root.Get(), u"child");

  // The document already has a root element, so a second top-level element is refused. A document
  // may not hold text either.
  EXPECT_EQ(Append(document.Get(), NewElement(document.Get(), u"second").Get()), E_FAIL) << "one top-level element";
  EXPECT_EQ(Append(document.Get(), NewText(document.Get(), u"loose").Get()), E_FAIL) << "no top-level text";
  // Appending an ancestor under its descendant, or a node under itself, would make a cycle.
  EXPECT_EQ(Append(child.Get(), root.Get()), E_FAIL) << "no cycles";
  EXPECT_EQ(Append(root.Get(), root.Get()), E_FAIL);
  ComPtr<IXMLDOMNode> declaration;
  const Bstr xmlTarget(u"xml"), data(u"version=\"1.0\"");
  ASSERT_EQ(document->createProcessingInstruction(xmlTarget.Get(), data.Get(), declaration.Out()), S_OK);
  EXPECT_EQ(Append(root.Get(), declaration.Get()), E_FAIL) << "the declaration belongs at the top";
  EXPECT_EQ(Append(document.Get(), declaration.Get()), E_FAIL) << "and first, once";
  const Bstr bad(u"versio=1");
  // A declaration whose data cannot be parsed as a declaration is refused when it is created,
  // before any insertion.
  EXPECT_EQ(document->createProcessingInstruction(xmlTarget.Get(), bad.Get(), declaration.Out()), E_FAIL);

  ComPtr<IXMLDOMDocument> other = NewDocument();
  // A node created by a different document cannot be inserted. The failure also leaves an error
  // description on the thread.
  EXPECT_EQ(Append(root.Get(), NewElement(other.Get(), u"foreign").Get()), E_INVALIDARG);
  EXPECT_NE(ThreadErrorDescription().find(u"another document"), std::u16string::npos);

  ComPtr<IXMLDOMText> text = NewText(document.Get(), u"t");
  EXPECT_EQ(Append(text.Get(), NewElement(document.Get(), u"x").Get()), E_FAIL) << "text has no children";

  // Each of these names is refused as both an element name and an attribute name: empty, starting
  // with a digit, containing a space, or containing markup.
  for (std::u16string_view name : {u"", u"1abc", u"a b", u"a<b"}) {
    ComPtr<IXMLDOMElement> element;
    const Bstr tag(name);
    EXPECT_EQ(document->createElement(tag.Get(), element.Out()), E_INVALIDARG);
    EXPECT_EQ(SetAttribute(root.Get(), name, u"v"), E_INVALIDARG);
  }
  EXPECT_EQ(XmlOf(document.Get()), "<?xml version=\"1.0\"?>\r\n<root><child/></root>\r\n") << "nothing changed";
}

TEST(XmlBuild, EscapingRoundTripsThroughTheXmlProperty) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  ComPtr<IXMLDOMElement> root = NewElement(document.Get(), u"r");
  ASSERT_EQ(Append(document.Get(), root.Get()), S_OK);
  const std::u16string attributeValue = u"<tag> & \"quoted\" 'single'\ttab\nline\r\nend";
  const std::u16string textValue = u"1 < 2 && 3 > 2 ]]> \"q\" 'a'\r\nnext\rlast";
  ASSERT_EQ(SetAttribute(root.Get(), u"a", attributeValue), S_OK);
  ASSERT_EQ(Append(root.Get(), NewText(document.Get(), textValue).Get()), S_OK);

  // In attributes, <, >, & and " are escaped, and tab, LF and CR become character references,
  // because a parser would otherwise normalise raw whitespace there. In text, <, & and > are
  // escaped, so "]]>" cannot appear literally. CR becomes &#13; while LF stays literal. The reload
  // below checks that both values come back unchanged.
  EXPECT_EQ(XmlOf(root.Get()),
            "<r a=\"&lt;tag&gt; &amp; &quot;quoted&quot; 'single'&#9;tab&#10;line&#13;&#10;end\">"
            "1 &lt; 2 &amp;&amp; 3 &gt; 2 ]]&gt; \"q\" 'a'&#13;\nnext&#13;last</r>");

  ComPtr<IXMLDOMDocument> reloaded = Parsed(XmlOf(document.Get()));
  ComPtr<IXMLDOMElement> again = RootOf(reloaded.Get());
  EXPECT_EQ(AttributeOf(again.Get(), u"a"), norva::Utf16ToUtf8(attributeValue));
  EXPECT_EQ(TextOf(again.Get()), norva::Utf16ToUtf8(textValue));
}

TEST(XmlBuild, ForbiddenCharactersNeverReachTheOutput) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  ComPtr<IXMLDOMElement> root = NewElement(document.Get(), u"r");
  ASSERT_EQ(Append(document.Get(), root.Get()), S_OK);
  // The NUL is appended separately because a u16string built from a literal stops at the first
  // NUL.
  const std::u16string dirty = std::u16string(u"a\u0001b\u0008c\u000Bd\u000Ce\u001Ff\uFFFEg\uFFFFh") + u'\0' + u"i";
  ASSERT_EQ(SetAttribute(root.Get(), u"v", dirty), S_OK);
  ASSERT_EQ(Append(root.Get(), NewText(document.Get(), dirty).Get()), S_OK);

  // Markup that would end a comment, section or instruction early.
  ComPtr<IXMLDOMCharacterData> comment;
  const Bstr commentText(u"x--y-\u0002");
  ASSERT_EQ(document->createComment(commentText.Get(), comment.Out()), S_OK);
  ASSERT_EQ(Append(root.Get(), comment.Get()), S_OK);
  ComPtr<IXMLDOMText> cdata;
  const Bstr cdataText(u"a]]>b\u0003");
  ASSERT_EQ(document->createCDATASection(cdataText.Get(), cdata.Out()), S_OK);
  ASSERT_EQ(Append(root.Get(), cdata.Get()), S_OK);
  ComPtr<IXMLDOMNode> instruction;
  const Bstr target(u"pi"), data(u"a?>b");
  ASSERT_EQ(document->createProcessingInstruction(target.Get(), data.Get(), instruction.Out()), S_OK);
  ASSERT_EQ(Append(root.Get(), instruction.Get()), S_OK);

  const std::string xml = XmlOf(document.Get());
  // Each byte of the output is printable or one of tab, LF and CR. The next two checks find no
  // encoding of the two noncharacters.
  for (unsigned char c : xml) EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n' || c == '\r') << int{c};
  EXPECT_EQ(xml.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_EQ(xml.find("\xEF\xBF\xBF"), std::string::npos);

  ComPtr<IXMLDOMDocument> reloaded = Parsed(xml);
  ComPtr<IXMLDOMElement> again = RootOf(reloaded.Get());
  // Every forbidden character was dropped, leaving only the letters around them.
  EXPECT_EQ(AttributeOf(again.Get(), u"v"), "abcdefghi");
  // The CDATA content comes back with its "]]>" intact after the reload, and only the control
  // character is dropped. The comment's "--" did not split it into more than one comment. The
  // instruction data gains a space between ? and >, so the instruction cannot end early.
  EXPECT_EQ(TextOf(again.Get()), "abcdefghia]]>b") << "the text node and the CDATA section";
  EXPECT_EQ(CountOf(again.Get(), u"comment()"), 1);
  EXPECT_EQ(TextOf(SelectOne(again.Get(), u"processing-instruction('pi')").Get()), "a? >b");
}

TEST(XmlBuild, CloneNodeCopiesShallowOrDeep) {
  ComPtr<IXMLDOMDocument> document = Parsed("<r><a x='1'><b>t</b></a></r>");
  ComPtr<IXMLDOMNode> a = SelectOne(document.Get(), u"/r/a");
  ComPtr<IXMLDOMNode> deep, shallow;
  ASSERT_EQ(a->cloneNode(VARIANT_TRUE, deep.Out()), S_OK);
  ASSERT_EQ(a->cloneNode(VARIANT_FALSE, shallow.Out()), S_OK);
  // A deep clone copies attributes and descendants, while a shallow clone copies only the element
  // and its attributes.
  EXPECT_EQ(XmlOf(deep.Get()), "<a x=\"1\"><b>t</b></a>");
  EXPECT_EQ(XmlOf(shallow.Get()), "<a x=\"1\"/>");
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(deep->get_parentNode(parent.Out()), S_FALSE);
  ASSERT_EQ(Append(RootOf(document.Get()).Get(), deep.Get()), S_OK);
  // The appended deep clone adds a second b, so the document now has 2.
  EXPECT_EQ(CountOf(document.Get(), u"//b"), 2);

  ComPtr<IXMLDOMNode> copy;
  ASSERT_EQ(document->cloneNode(VARIANT_TRUE, copy.Out()), S_OK);
  ComPtr<IXMLDOMDocument> copied = As<IXMLDOMDocument>(copy.Get());
  // Loading into the original afterwards leaves the cloned document unchanged, so cloneNode copied
  // the whole tree.
  ASSERT_TRUE(LoadXml(document.Get(), "<other/>"));
  EXPECT_EQ(XmlOf(copied.Get()), "<r><a x=\"1\"><b>t</b></a><a x=\"1\"><b>t</b></a></r>\r\n");
}

// ---------------------------------------------------------------------------
// Text and values

TEST(XmlText, GetConcatenatesDescendantTextAndPutReplacesChildren) {
  // Text concatenates text and CDATA content in document order and skips comments and processing
  // instructions, which gives "abcd".
  ComPtr<IXMLDOMDocument> document = Parsed("<r>a<b>b<![CDATA[c]]></b><!--no--><?p no?>d</r>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  EXPECT_EQ(TextOf(root.Get()), "abcd");
  EXPECT_EQ(TextOf(document.Get()), "abcd");

  ComPtr<IXMLDOMNode> b = SelectOne(root.Get(), u"b");
  const Bstr replacement(u"x < y");
  // put_text replaces every child with one text node, which is escaped on output.
  ASSERT_EQ(root->put_text(replacement.Get()), S_OK);
  EXPECT_EQ(XmlOf(root.Get()), "<r>x &lt; y</r>");
  EXPECT_EQ(XmlOf(b.Get()), "<b>b<![CDATA[c]]></b>") << "a removed child a script holds stays usable";
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(b->get_parentNode(parent.Out()), S_FALSE);

  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(root->get_firstChild(text.Out()), S_OK);
  const Bstr changed(u"changed");
  ASSERT_EQ(text->put_text(changed.Get()), S_OK);
  EXPECT_EQ(XmlOf(root.Get()), "<r>changed</r>");
  LONG length = 0;
  ASSERT_EQ(As<IXMLDOMCharacterData>(text.Get())->get_length(&length), S_OK);
  // The length is counted in characters, and "changed" has 7.
  EXPECT_EQ(length, 7);

  Variant value;
  ASSERT_EQ(root->get_nodeValue(value.Out()), S_OK);
  // An element has no node value, which reads as VT_NULL and cannot be set. A text node accepts
  // any value convertible to text, so 42 becomes "42".
  EXPECT_EQ(value.vt, VT_NULL);
  EXPECT_EQ(root->put_nodeValue(Variant(std::u16string_view(u"v"))), E_FAIL);
  ASSERT_EQ(text->put_nodeValue(Variant(LONG{42})), S_OK);
  EXPECT_EQ(TextOf(root.Get()), "42");

  const Bstr empty(u"");
  // An empty string leaves the element with no children at all, not an empty text node.
  ASSERT_EQ(root->put_text(empty.Get()), S_OK);
  VARIANT_BOOL has = VARIANT_TRUE;
  ASSERT_EQ(root->hasChildNodes(&has), S_OK);
  EXPECT_EQ(has, VARIANT_FALSE);
}

TEST(XmlText, AttributesByNameAndThroughTheMap) {
  ComPtr<IXMLDOMDocument> document = Parsed("<r a='1' b='2'/>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  Variant missing;
  const Bstr absent(u"absent");
  // A missing attribute returns S_FALSE with a VT_NULL value, not an error.
  EXPECT_EQ(root->getAttribute(absent.Get(), missing.Out()), S_FALSE);
  EXPECT_EQ(missing.vt, VT_NULL);
  EXPECT_EQ(AttributeOf(root.Get(), u"b"), "2");

  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(root->get_attributes(attributes.Out()), S_OK);
  LONG length = 0;
  attributes->get_length(&length);
  EXPECT_EQ(length, 2);
  ComPtr<IXMLDOMNode> a;
  const Bstr aName(u"a");
  ASSERT_EQ(attributes->getNamedItem(aName.Get(), a.Out()), S_OK);
  ComPtr<IXMLDOMAttribute> attribute = As<IXMLDOMAttribute>(a.Get());
  ASSERT_EQ(attribute->put_value(Variant(std::u16string_view(u"one"))), S_OK);
  EXPECT_EQ(XmlOf(root.Get()), "<r a=\"one\" b=\"2\"/>");
  // An attribute's own xml is its name="value" pair.
  EXPECT_EQ(XmlOf(a.Get()), "a=\"one\"");
  ComPtr<IXMLDOMNode> none;
  EXPECT_EQ(attributes->getNamedItem(absent.Get(), none.Out()), S_FALSE);
  // Index 2 is past the two attributes, so nothing is returned.
  EXPECT_EQ(attributes->get_item(2, none.Out()), S_FALSE);

  // A removed attribute a script holds keeps its value.
  ASSERT_EQ(root->removeAttribute(aName.Get()), S_OK);
  EXPECT_EQ(XmlOf(root.Get()), "<r b=\"2\"/>");
  Variant kept;
  ASSERT_EQ(attribute->get_value(kept.Out()), S_OK);
  EXPECT_EQ(norva::BstrView(kept.bstrVal), u"one");
  attributes->get_length(&length);
  EXPECT_EQ(length, 1) << "the map is live";

  ComPtr<IXMLDOMAttribute> created;
  const Bstr newName(u"fresh");
  // A created attribute belongs to no element yet, but it still takes a value and serialises.
  ASSERT_EQ(document->createAttribute(newName.Get(), created.Out()), S_OK);
  ASSERT_EQ(created->put_value(Variant(std::u16string_view(u"v"))), S_OK);
  EXPECT_EQ(XmlOf(created.Get()), "fresh=\"v\"");
}

// ---------------------------------------------------------------------------
// XPath

TEST(XmlXPath, SelectsWithTheQueriesComponentsUse) {
  ComPtr<IXMLDOMDocument> document = Parsed(
      "<Config><Connection><Server>mail.example.com</Server><Port>25</Port></Connection>"
      "<Mail name='first'><To>a@x</To><To>b@x</To></Mail><Mail name='second'><To>c@x</To></Mail></Config>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  EXPECT_EQ(CountOf(document.Get(), u"//Mail"), 2);
  EXPECT_EQ(TextOf(SelectOne(root.Get(), u"Connection/Server").Get()), "mail.example.com");
  ComPtr<IXMLDOMNode> mail = SelectOne(document.Get(), u"//Mail");
  EXPECT_EQ(CountOf(mail.Get(), u"To/*"), 0);
  EXPECT_EQ(CountOf(mail.Get(), u"*"), 2);
  EXPECT_EQ(CountOf(root.Get(), u"Mail/To"), 3);
  ComPtr<IXMLDOMNode> name = SelectOne(mail.Get(), u"@name");
  LONG type = 0;
  name->get_nodeType(&type);
  EXPECT_EQ(type, NODE_ATTRIBUTE);
  EXPECT_EQ(TextOf(name.Get()), "first");
  EXPECT_EQ(TextOf(SelectOne(document.Get(), u"//Mail[@name='second']/To").Get()), "c@x");
  // "/" from any node in the tree selects the document node.
  ComPtr<IXMLDOMNode> top = SelectOne(mail.Get(), u"/");
  top->get_nodeType(&type);
  EXPECT_EQ(type, NODE_DOCUMENT);

  ComPtr<IXMLDOMNode> nothing;
  const Bstr absent(u"//Nothing");
  // No match is S_FALSE with a null result for selectSingleNode. selectNodes still succeeds with
  // an empty list, which CountOf reports as 0.
  EXPECT_EQ(document->selectSingleNode(absent.Get(), nothing.Out()), S_FALSE);
  EXPECT_FALSE(nothing);
  EXPECT_EQ(CountOf(document.Get(), u"//Nothing"), 0);
}

TEST(XmlXPath, QueriesThatCannotRunFailWithADescription) {
  ComPtr<IXMLDOMDocument> document = Parsed("<r><a/></r>");
  // The five queries are an unbalanced quote, a quote ending a literal early, an unclosed
  // predicate, a function whose result is not a node set, and an empty query. Each one fails with
  // E_FAIL and an error mentioning XPath. selectNodes then returns no list.
  for (std::u16string_view query : {u"O'Brien", u"//Mail[@name='O'Brien']", u"a[", u"count(//a)", u""}) {
    ComPtr<IXMLDOMNode> node;
    const Bstr text(query);
    EXPECT_EQ(document->selectSingleNode(text.Get(), node.Out()), E_FAIL) << norva::Utf16ToUtf8(query);
    EXPECT_NE(ThreadErrorDescription().find(u"XPath"), std::u16string::npos);
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(document->selectNodes(text.Get(), list.Out()), E_FAIL);
    EXPECT_FALSE(list);
  }
}

TEST(XmlXPath, NodesOutsideTheDocumentOnlySeeTheirOwnSubtree) {
  ComPtr<IXMLDOMDocument> document = Parsed("<r><item/></r>");
  ComPtr<IXMLDOMElement> first = NewElement(document.Get(), u"item");
  ComPtr<IXMLDOMElement> second = NewElement(document.Get(), u"item");
  ASSERT_EQ(Append(first.Get(), NewElement(document.Get(), u"inner").Get()), S_OK);
  // Created nodes are not in the document until they are appended.
  EXPECT_EQ(CountOf(document.Get(), u"//item"), 1) << "created nodes are not in the document";
  // For a node outside the document, "//" searches only from the top of its own detached subtree.
  EXPECT_EQ(CountOf(first.Get(), u"//*"), 2) << "the orphan and its child, not the other orphan";
  ComPtr<IXMLDOMNode> top;
  const Bstr root(u"/");
  // A detached node has no document node above it, so "/" selects nothing.
  EXPECT_EQ(second->selectSingleNode(root.Get(), top.Out()), S_FALSE);
}

TEST(XmlNodeList, ChildListIsLiveAndQueryListsAreFixed) {
  ComPtr<IXMLDOMDocument> document = Parsed("<r><a/><b/><c/></r>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.Out()), S_OK);
  ComPtr<IXMLDOMNodeList> elements;
  const Bstr all(u"*");
  // The getElementsByTagName list is a snapshot. It keeps 3 elements after d is added, while the
  // child list grows to 4.
  ASSERT_EQ(root->getElementsByTagName(all.Get(), elements.Out()), S_OK);

  ComPtr<IXMLDOMNode> node;
  ASSERT_EQ(children->get_item(1, node.Out()), S_OK);
  EXPECT_EQ(XmlOf(node.Get()), "<b/>");
  EXPECT_EQ(children->get_item(3, node.Out()), S_FALSE);
  EXPECT_FALSE(node);
  // A negative index is treated like any out-of-range index and returns S_FALSE.
  EXPECT_EQ(children->get_item(-1, node.Out()), S_FALSE);

  ASSERT_EQ(Append(root.Get(), NewElement(document.Get(), u"d").Get()), S_OK);
  LONG length = 0;
  children->get_length(&length);
  EXPECT_EQ(length, 4);
  elements->get_length(&length);
  EXPECT_EQ(length, 3);

  // Positions are not kept across changes to the tree.
  ASSERT_EQ(children->get_item(3, node.Out()), S_OK);
  EXPECT_EQ(XmlOf(node.Get()), "<d/>");
  ComPtr<IXMLDOMNode> first, removed;
  ASSERT_EQ(children->get_item(0, first.Out()), S_OK);
  ASSERT_EQ(root->removeChild(first.Get(), removed.Out()), S_OK);
  // With a removed, every later child moves down one position, so d is now at index 2 and index 3
  // is empty.
  EXPECT_EQ(children->get_item(3, node.Out()), S_FALSE);
  ASSERT_EQ(children->get_item(2, node.Out()), S_OK);
  EXPECT_EQ(XmlOf(node.Get()), "<d/>");
  // An empty VARIANT as the reference appends a at the end. The next call moves it, while already
  // attached, to before b.
  ASSERT_EQ(root->insertBefore(first.Get(), Variant(), removed.Out()), S_OK);
  ASSERT_EQ(root->insertBefore(first.Get(), Variant::FromDispatch(SelectOne(root.Get(), u"b").Get()), removed.Out()),
            S_OK);
  ASSERT_EQ(children->get_item(0, node.Out()), S_OK);
  EXPECT_EQ(XmlOf(node.Get()), "<a/>") << "moved back in front";

  std::string walked;
  while (children->nextNode(node.Out()) == S_OK) walked += XmlOf(node.Get());
  EXPECT_EQ(walked, "<a/><b/><c/><d/>");
  EXPECT_FALSE(node);
  ASSERT_EQ(children->reset(), S_OK);
  ASSERT_EQ(children->nextNode(node.Out()), S_OK);
  EXPECT_EQ(XmlOf(node.Get()), "<a/>");

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(elements->get__newEnum(unknown.Out()), S_OK);
  ComPtr<IEnumVARIANT> items = As<IEnumVARIANT>(unknown.Get());
  VARIANT item[4];
  ULONG fetched = 0;
  // Asking for 4 from a 3-element list fetches 3 and returns S_FALSE. Each item is an IDispatch
  // reference that must be cleared.
  EXPECT_EQ(items->Next(4, item, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(item[i].vt, VT_DISPATCH);
    VariantClear(&item[i]);
  }
}

// ---------------------------------------------------------------------------
// Lifetime

TEST(XmlLifetime, NodesOutliveTheDocumentObjectAndLaterLoads) {
  ComPtr<IXMLDOMNode> kept;
  ComPtr<IXMLDOMElement> created;
  {
    ComPtr<IXMLDOMDocument> document = Parsed("<r><a>text</a></r>");
    kept = SelectOne(document.Get(), u"//a");
    created = NewElement(document.Get(), u"made");
  }
  EXPECT_EQ(XmlOf(kept.Get()), "<a>text</a>");
  EXPECT_EQ(TextOf(SelectOne(kept.Get(), u"text()").Get()), "text");
  ComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(kept->get_ownerDocument(owner.Out()), S_OK);
  EXPECT_EQ(XmlOf(owner.Get()), "<r><a>text</a></r>\r\n");
  // A node created by the document before its pointer was released can still be appended to that
  // tree.
  ASSERT_EQ(Append(kept.Get(), created.Get()), S_OK);
  EXPECT_EQ(XmlOf(owner.Get()), "<r><a>text<made/></a></r>\r\n");

  // A new load replaces the tree; nodes of the old one stay readable.
  ComPtr<IXMLDOMElement> oldRoot = RootOf(owner.Get());
  // A new load detaches the old root but leaves it readable and intact.
  ASSERT_TRUE(LoadXml(owner.Get(), "<new/>"));
  EXPECT_EQ(XmlOf(oldRoot.Get()), "<r><a>text<made/></a></r>");
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(oldRoot->get_parentNode(parent.Out()), S_FALSE);
  // And can be moved into the new one.
  ASSERT_EQ(Append(RootOf(owner.Get()).Get(), kept.Get()), S_OK);
  EXPECT_EQ(XmlOf(owner.Get()), "<new><a>text<made/></a></new>\r\n");
  EXPECT_EQ(XmlOf(oldRoot.Get()), "<r/>");
  ASSERT_EQ(kept->get_parentNode(parent.Out()), S_OK);
  EXPECT_EQ(XmlOf(parent.Get()), "<new><a>text<made/></a></new>");
}

TEST(XmlLifetime, RemovedAndReplacedRootsStayUsable) {
  ComPtr<IXMLDOMDocument> document = Parsed("<old><child/></old>");
  ComPtr<IXMLDOMElement> oldRoot = RootOf(document.Get());
  ComPtr<IXMLDOMElement> newRoot = NewElement(document.Get(), u"new");
  // Replacing the document element detaches the old root, which keeps its children.
  ASSERT_EQ(document->putref_documentElement(newRoot.Get()), S_OK);
  EXPECT_EQ(XmlOf(document.Get()), "<new/>\r\n");
  EXPECT_EQ(XmlOf(oldRoot.Get()), "<old><child/></old>");

  ComPtr<IXMLDOMNode> removed;
  // Removing the root leaves a document with no element, and the old root can then be appended
  // again.
  ASSERT_EQ(document->removeChild(As<IXMLDOMNode>(newRoot.Get()).Get(), removed.Out()), S_OK);
  ComPtr<IXMLDOMElement> none;
  EXPECT_EQ(document->get_documentElement(none.Out()), S_FALSE);
  ASSERT_EQ(Append(document.Get(), oldRoot.Get()), S_OK);
  EXPECT_EQ(XmlOf(document.Get()), "<old><child/></old>\r\n");
}

// ---------------------------------------------------------------------------
// Access by name

Variant CallByName(IDispatch* object, std::u16string_view name, WORD flags, std::vector<Variant> args = {}) {
  Variant result;
  std::vector<VARIANT> raw(args.begin(), args.end());
  EXPECT_TRUE(SUCCEEDED(norva::InvokeByName(object, name, flags, raw, result.Out()))) << norva::Utf16ToUtf8(name);
  return result;
}

TEST(XmlDispatch, MembersAreReachableByName) {
  ComPtr<IXMLDOMDocument> document = NewDocument();
  IDispatch* doc = document.Get();
  // Member names are matched without regard to case, as the uppercase method name shows.
  Variant loaded =
      CallByName(doc, u"LOADXML", DISPATCH_METHOD, {Variant(std::u16string_view(u"<r><b k='v'>x</b><b>y</b></r>"))});
  ASSERT_EQ(loaded.vt, VT_BOOL);
  EXPECT_EQ(loaded.boolVal, VARIANT_TRUE);

  Variant root = CallByName(doc, u"documentElement", DISPATCH_PROPERTYGET);
  ASSERT_EQ(root.vt, VT_DISPATCH);
  // Method and property-get flags are combined, which selectSingleNode accepts.
  Variant b = CallByName(root.pdispVal, u"selectSingleNode", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         {Variant(std::u16string_view(u"b"))});
  ASSERT_EQ(b.vt, VT_DISPATCH);
  Variant text = CallByName(b.pdispVal, u"text", DISPATCH_PROPERTYGET);
  EXPECT_EQ(norva::BstrView(text.bstrVal), u"x");
  CallByName(b.pdispVal, u"text", DISPATCH_PROPERTYPUT, {Variant(std::u16string_view(u"changed"))});
  Variant attribute = CallByName(b.pdispVal, u"getAttribute", DISPATCH_METHOD, {Variant(std::u16string_view(u"k"))});
  EXPECT_EQ(norva::BstrView(attribute.bstrVal), u"v");
  Variant missing = CallByName(b.pdispVal, u"getAttribute", DISPATCH_METHOD, {Variant(std::u16string_view(u"nope"))});
  // A missing attribute reached by name also returns VT_NULL.
  EXPECT_EQ(missing.vt, VT_NULL);

  // A list's item is its default member; parseError's is errorCode.
  Variant list = CallByName(doc, u"selectNodes", DISPATCH_METHOD, {Variant(std::u16string_view(u"//b"))});
  Variant length = CallByName(list.pdispVal, u"length", DISPATCH_PROPERTYGET);
  EXPECT_EQ(length.lVal, 2);
  DISPPARAMS params{};
  Variant index(LONG{1});
  params.rgvarg = &index;
  params.cArgs = 1;
  Variant second;
  // Invoking DISPID_VALUE with one argument calls the list's item member, so index 1 is the second
  // b.
  ASSERT_EQ(list.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                  second.Out(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(norva::BstrView(CallByName(second.pdispVal, u"xml", DISPATCH_PROPERTYGET).bstrVal), u"<b>y</b>");

  Variant xml = CallByName(doc, u"xml", DISPATCH_PROPERTYGET);
  // The text put through dispatch earlier is reflected in the document.
  EXPECT_EQ(norva::BstrView(xml.bstrVal), u"<r><b k=\"v\">changed</b><b>y</b></r>\r\n");

  // Building by name, and assigning the root with a put.
  Variant element = CallByName(doc, u"createElement", DISPATCH_METHOD, {Variant(std::u16string_view(u"n"))});
  CallByName(element.pdispVal, u"setAttribute", DISPATCH_METHOD,
             {Variant(std::u16string_view(u"id")), Variant(LONG{7})});
  // A property put of documentElement makes the new element the root and replaces the old tree.
  CallByName(doc, u"documentElement", DISPATCH_PROPERTYPUT, {element});
  EXPECT_EQ(norva::BstrView(CallByName(doc, u"xml", DISPATCH_PROPERTYGET).bstrVal), u"<n id=\"7\"/>\r\n");

  // Failures carry their description to the caller.
  Variant result;
  const Variant badQuery(std::u16string_view(u"a["));
  // A failed call by name returns the HRESULT and leaves error texts on the thread, with the
  // component's source name and an XPath description.
  EXPECT_EQ(norva::InvokeByName(doc, u"selectSingleNode", DISPATCH_METHOD,
                                std::span<const VARIANT>(static_cast<const VARIANT*>(&badQuery), 1), result.Out()),
            E_FAIL);
  norva::ErrorTexts texts;
  ASSERT_TRUE(norva::TakeThreadError(&texts));
  EXPECT_EQ(texts.source, u"Norva.XML");
  EXPECT_NE(texts.description.find(u"XPath"), std::u16string::npos);

  CallByName(doc, u"loadXML", DISPATCH_METHOD, {Variant(std::u16string_view(u"<broken"))});
  Variant error = CallByName(doc, u"parseError", DISPATCH_PROPERTYGET);
  Variant code;
  DISPPARAMS noArguments{};
  // The parseError object's default member is its error code, which reports the failed load of
  // "<broken".
  ASSERT_EQ(error.pdispVal->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &noArguments, code.Out(), nullptr,
                                   nullptr),
            S_OK);
  EXPECT_EQ(code.lVal, norva::kXmlNotWellFormed);
}

TEST(XmlDispatch, CreatableByProgIdAggregatableAndFreeThreaded) {
  CLSID clsid{};
  // The ProgID resolves to CLSID_DOMDocument30, and creating that class yields an object that is
  // also an IXMLDOMDocument.
  ASSERT_EQ(CLSIDFromProgID(u"Msxml2.DOMDocument.3.0", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_DOMDocument30);
  ComPtr<IDispatch> created;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, created.OutVoid()), S_OK);
  EXPECT_TRUE(As<IXMLDOMDocument>(created.Get()));
  ComPtr<IMarshal> marshal = As<IMarshal>(created.Get());
  CLSID unmarshaler{};
  ASSERT_EQ(
      marshal->GetUnmarshalClass(IDispatch::iid, created.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &unmarshaler),
      S_OK);
  // The unmarshal class is the in-process free-threaded marshaler, so the object can be used from
  // other apartments without a proxy.
  EXPECT_EQ(unmarshaler, CLSID_InProcFreeMarshaler);

  // An aggregated document hands out its inner unknown only.
  ComPtr<IXMLDOMDocument> outer = NewDocument();
  ComPtr<IUnknown> inner;
  // An aggregated object may only be asked for IUnknown. Any other interface gives
  // CLASS_E_NOAGGREGATION.
  EXPECT_EQ(norva::CreateXmlDocument(outer.Get(), IXMLDOMDocument::iid, inner.OutVoid()), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(norva::CreateXmlDocument(outer.Get(), IUnknown::iid, inner.OutVoid()), S_OK);
  ComPtr<IXMLDOMDocument> innerDocument;
  ASSERT_EQ(inner->QueryInterface(IXMLDOMDocument::iid, innerDocument.OutVoid()), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(innerDocument->QueryInterface(IUnknown::iid, identity.OutVoid()), S_OK);
  ComPtr<IUnknown> outerIdentity;
  ASSERT_EQ(outer->QueryInterface(IUnknown::iid, outerIdentity.OutVoid()), S_OK);
  // QueryInterface for IUnknown on the inner document returns the outer object, because
  // aggregation delegates identity to it.
  EXPECT_EQ(identity.Get(), outerIdentity.Get()) << "the outer object is the identity";
}

// ---------------------------------------------------------------------------
// Threads

TEST(XmlThreads, TwoThreadsBuildAndReadOneDocument) {
  ComPtr<IXMLDOMDocument> document = Parsed("<list/>");
  ComPtr<IXMLDOMElement> root = RootOf(document.Get());
  constexpr int kItems = 300;
  std::atomic<bool> done{false};

  // The writer appends 300 items. On every tenth iteration (i = 0, 10, ..., 290), 30 in all, it
  // removes the root's first child, which always exists right after an append.
  std::thread writer([&] {
    for (int i = 0; i < kItems; ++i) {
      ComPtr<IXMLDOMElement> item = NewElement(document.Get(), u"item");
      SetAttribute(item.Get(), u"n", norva::Utf8ToUtf16(std::to_string(i)));
      Append(item.Get(), NewText(document.Get(), u"text").Get());
      Append(root.Get(), item.Get());
      if (i % 10 == 0) {
        ComPtr<IXMLDOMNode> first;
        if (root->get_firstChild(first.Out()) == S_OK) {
          ComPtr<IXMLDOMNode> removed;
          root->removeChild(first.Get(), removed.Out());
        }
      }
    }
    done = true;
  });
  // The reader queries, walks and serialises while the writer is changing the tree. A query that
  // fails is retried on the next loop.
  std::thread reader([&] {
    while (!done) {
      ComPtr<IXMLDOMNodeList> items;
      const Bstr query(u"//item[@n]");
      if (root->selectNodes(query.Get(), items.Out()) != S_OK) continue;
      ComPtr<IXMLDOMNode> item;
      while (items->nextNode(item.Out()) == S_OK) {
        Bstr text;
        item->get_text(text.Out());
        ComPtr<IXMLDOMNode> parent;
        item->get_parentNode(parent.Out());
      }
      Bstr xml;
      document->get_xml(xml.Out());
    }
  });
  writer.join();
  reader.join();
  // 300 appended minus 30 removed leaves 270 items, both in the live tree and after reparsing its
  // xml.
  EXPECT_EQ(CountOf(root.Get(), u"item"), kItems - kItems / 10);
  ComPtr<IXMLDOMDocument> reloaded = Parsed(XmlOf(document.Get()));
  EXPECT_EQ(CountOf(reloaded.Get(), u"/list/item"), kItems - kItems / 10);
}

}  // namespace
