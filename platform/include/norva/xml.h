// The XML document object: an MSXML 3.0 DOMDocument look-alike with its node,
// node list, attribute map and parse error interfaces. All are dual
// interfaces, callable directly or by name through IDispatch.
//
// Loading never processes document type declarations: a DOCTYPE is kept as a
// node, nothing it declares is expanded, and no external resource is ever
// fetched. A reference to any entity other than the five predefined ones
// makes the load fail. XPath 1.0 is the query language of selectNodes and
// selectSingleNode.
//
// Every node object keeps its document's content alive, so a node stays
// usable after the document object is released, after it is removed from the
// tree and after another load; two objects may stand for the same node. A
// node can be inserted only into the document that created it (E_INVALIDARG
// for a node of another document), and insertions that would make the
// document ill-formed (a second top-level element, text at the top level, a
// misplaced XML declaration) fail with E_FAIL. Markup written by xml and save
// always parses back: characters XML 1.0 forbids are dropped, and "--" in
// comments, "]]>" in CDATA sections and "?>" in processing instructions are
// broken up. Documents and their nodes may be used from any thread; each
// document serialises the calls on it.
#pragma once

#include <norva/interfaces.h>

// Values of IXMLDOMNode::nodeType.
inline constexpr LONG NODE_ELEMENT = 1;
inline constexpr LONG NODE_ATTRIBUTE = 2;
inline constexpr LONG NODE_TEXT = 3;
inline constexpr LONG NODE_CDATA_SECTION = 4;
inline constexpr LONG NODE_PROCESSING_INSTRUCTION = 7;
inline constexpr LONG NODE_COMMENT = 8;
inline constexpr LONG NODE_DOCUMENT = 9;
inline constexpr LONG NODE_DOCUMENT_TYPE = 10;

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;

struct IXMLDOMNode : IDispatch {
  static constexpr IID iid{0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // VT_NULL for elements, documents and document types.
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(LONG* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  // Null (S_FALSE) for nodes other than elements.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // refChild is a node, or null/empty/missing to append.
  virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
  virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  // All descendant text, concatenated; putting it replaces the children of an
  // element with one text node and sets the value of other nodes.
  virtual HRESULT get_text(BSTR* text) = 0;
  virtual HRESULT put_text(BSTR text) = 0;
  // The node's markup (a document's with "\r\n" after each top-level node).
  virtual HRESULT get_xml(BSTR* xml) = 0;
  virtual HRESULT selectNodes(BSTR query, IXMLDOMNodeList** nodes) = 0;
  // Null and S_FALSE when nothing matches.
  virtual HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IDispatch {
  static constexpr IID iid{0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  // Null and S_FALSE when index is out of range.
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  // The node after the one nextNode returned last; null and S_FALSE at the end.
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
  virtual HRESULT reset() = 0;
  virtual HRESULT get__newEnum(IUnknown** enumerator) = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IDispatch {
  static constexpr IID iid{0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  // Null and S_FALSE when there is no such attribute.
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

// Text, CDATA sections and comments.
struct IXMLDOMCharacterData : IXMLDOMNode {
  static constexpr IID iid{0x2933BF84, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  virtual HRESULT get_data(BSTR* data) = 0;
  virtual HRESULT put_data(BSTR data) = 0;
  // In UTF-16 units.
  virtual HRESULT get_length(LONG* length) = 0;

 protected:
  ~IXMLDOMCharacterData() = default;
};

// Text and CDATA sections.
struct IXMLDOMText : IXMLDOMCharacterData {
  static constexpr IID iid{0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

 protected:
  ~IXMLDOMText() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  static constexpr IID iid{0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT get_value(VARIANT* value) = 0;
  // The value is converted to a string.
  virtual HRESULT put_value(VARIANT value) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  static constexpr IID iid{0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // VT_BSTR, or VT_NULL (and S_FALSE) when the attribute is absent.
  virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
  // The value is converted to a string.
  virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT removeAttribute(BSTR name) = 0;
  // The descendant elements of that name ("*": all), in document order.
  virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMParseError : IDispatch {
  static constexpr IID iid{0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
  // 0 after a successful load.
  virtual HRESULT get_errorCode(LONG* code) = 0;
  virtual HRESULT get_reason(BSTR* reason) = 0;
  // Where the error was found: 1-based line and column (in UTF-16 units),
  // and the text of that line.
  virtual HRESULT get_line(LONG* line) = 0;
  virtual HRESULT get_linepos(LONG* position) = 0;
  virtual HRESULT get_srcText(BSTR* text) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
  static constexpr IID iid{0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
  // Null and S_FALSE when the document is empty.
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  // Replaces the root element (or adds one to an empty document).
  virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
  // The create methods make nodes that belong to this document and have no
  // parent until inserted.
  virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT createCDATASection(BSTR data, IXMLDOMText** cdata) = 0;
  virtual HRESULT createComment(BSTR data, IXMLDOMCharacterData** comment) = 0;
  virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // The target "xml" makes the XML declaration; data then holds its
  // pseudo-attributes (version="1.0" encoding="UTF-8").
  virtual HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** instruction) = 0;
  virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;
  // A file path, or an object with IStream. Loads are synchronous. A failed
  // load gives S_FALSE, leaves the document empty and fills parseError.
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
  // The text is Unicode already: an encoding in its XML declaration is ignored.
  virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) = 0;
  // A file path, or an object with IStream; written as UTF-8. The XML
  // declaration is written only when the document has one.
  virtual HRESULT save(VARIANT destination) = 0;
  virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
  // Accepted and remembered; loads are always synchronous.
  virtual HRESULT get_async(VARIANT_BOOL* isAsync) = 0;
  virtual HRESULT put_async(VARIANT_BOOL isAsync) = 0;
  // Accepted and remembered; documents are never validated against a DTD.
  virtual HRESULT get_validateOnParse(VARIANT_BOOL* validate) = 0;
  virtual HRESULT put_validateOnParse(VARIANT_BOOL validate) = 0;
  // Accepted and remembered; external resources are never fetched.
  virtual HRESULT get_resolveExternals(VARIANT_BOOL* resolve) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL resolve) = 0;
  // False (the default): whitespace-only text between tags is dropped at load.
  virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

inline constexpr CLSID CLSID_DOMDocument30{
    0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
inline constexpr CLSID CLSID_DOMDocument = CLSID_DOMDocument30;

namespace norva {

// The errorCode of a document that is not well-formed.
inline constexpr HRESULT kXmlNotWellFormed = MakeHr(0xC00CE558);

// Creates an empty document (aggregated when outer is given) and answers riid.
NORVA_API HRESULT CreateXmlDocument(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva
