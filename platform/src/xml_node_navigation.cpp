// Node members that read what a node is and where it stands: name, type,
// value, parent, children, siblings, attributes, owner document.
#include "xml_characters.h"
#include "xml_declaration.h"
#include "xml_node_ops.h"

namespace norva::xml {
namespace {

// A reference to an attribute never has children, even though its node is an element.
bool CanHaveChildren(pugi::xml_node node, pugi::xml_attribute attribute) {
  return !attribute && (node.type() == pugi::node_element || node.type() == pugi::node_document);
}

// A document type's name: the first word of its declaration.
std::string_view DoctypeName(pugi::xml_node doctype) {
  const std::string_view text = doctype.value();
  std::size_t end = 0;
  while (end < text.size() && !IsXmlSpace(text[end]) && text[end] != '[') ++end;
  return text.substr(0, end);
}

// The kinds of node without a value of their own.
const char16_t* ValuelessKind(pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_element: return u"an element";
    case pugi::node_document: return u"a document";
    default: return u"a document type";
  }
}

}  // namespace

LONG DomNodeType(pugi::xml_node node, pugi::xml_attribute attribute) {
  if (attribute) return NODE_ATTRIBUTE;
  switch (node.type()) {
    case pugi::node_element: return NODE_ELEMENT;
    case pugi::node_pcdata: return NODE_TEXT;
    case pugi::node_cdata: return NODE_CDATA_SECTION;
    case pugi::node_pi:
    // The XML declaration is reported as a processing instruction.
    case pugi::node_declaration: return NODE_PROCESSING_INSTRUCTION;
    case pugi::node_comment: return NODE_COMMENT;
    case pugi::node_document: return NODE_DOCUMENT;
    case pugi::node_doctype: return NODE_DOCUMENT_TYPE;
    // A pugixml type outside this mapping gives 0.
    default: return 0;
  }
}

std::string NodeValueText(pugi::xml_node node, pugi::xml_attribute attribute) {
  if (attribute) return attribute.value();
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return node.value();
    // The declaration's value is produced by DeclarationData, with the encoding passed as kAsIs.
    case pugi::node_declaration: return DeclarationData(node, DeclaredEncoding::kAsIs);
    default: return {};
  }
}

HRESULT SetNodeValueText(pugi::xml_node node, pugi::xml_attribute attribute, const std::string& value) {
  // set_value returning false is reported as E_OUTOFMEMORY.
  if (attribute) return attribute.set_value(value.c_str(), value.size()) ? S_OK : E_OUTOFMEMORY;
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi: return node.set_value(value.c_str(), value.size()) ? S_OK : E_OUTOFMEMORY;
    case pugi::node_declaration:
      // The text is parsed by SetDeclarationData. Text it rejects gives E_FAIL with a description.
      if (SetDeclarationData(node, value)) return S_OK;
      return Fail(E_FAIL, u"The text is not a valid XML declaration.");
    default: return Fail(E_FAIL, std::u16string(u"The value of ") + ValuelessKind(node) + u" cannot be set.");
  }
}

HRESULT CheckName(std::string_view name, std::u16string_view what) {
  if (IsXmlName(name)) return S_OK;
  // The message quotes the name and the kind of name, for example "'1a' is not a valid element
  // name."
  return Fail(E_INVALIDARG,
              std::u16string(u"'") + Utf8ToUtf16(name) + u"' is not a valid " + std::u16string(what) + u" name.");
}

namespace node_ops {

HRESULT NodeName(const NodeRef& self, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  auto lock = self.state->Lock();
  const pugi::xml_node node = self.Node();
  // For an attribute reference, the node is the attribute's holder, so the attribute's own name is
  // checked before the node's type.
  if (const pugi::xml_attribute attribute = self.Attribute()) return ToBstr(attribute.name(), name);
  switch (node.type()) {
    case pugi::node_pcdata: return ToBstr("#text", name);
    case pugi::node_cdata: return ToBstr("#cdata-section", name);
    case pugi::node_comment: return ToBstr("#comment", name);
    case pugi::node_document: return ToBstr("#document", name);
    // A document type is named by the first word of its text rather than by pugixml's name.
    case pugi::node_doctype: return ToBstr(DoctypeName(node), name);
    // Elements, processing instructions and the declaration use pugixml's own name.
    default: return ToBstr(node.name(), name);
  }
}

HRESULT GetNodeValue(const NodeRef& self, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  auto lock = self.state->Lock();
  const pugi::xml_node node = self.Node();
  const pugi::xml_attribute attribute = self.Attribute();
  const LONG type = DomNodeType(node, attribute);
  // Elements, documents and document types have no value, and they report VT_NULL rather than an
  // empty string.
  if (type == NODE_ELEMENT || type == NODE_DOCUMENT || type == NODE_DOCUMENT_TYPE) {
    value->vt = VT_NULL;
    return S_OK;
  }
  HRESULT hr = ToBstr(NodeValueText(node, attribute), &value->bstrVal);
  // vt is set only after ToBstr succeeds, so a failure leaves the VT_EMPTY from VariantInit.
  if (SUCCEEDED(hr)) value->vt = VT_BSTR;
  return hr;
}

HRESULT PutNodeValue(const NodeRef& self, const VARIANT& value) {
  std::string text;
  // The VARIANT is converted to UTF-8 before the lock is taken. A conversion failure therefore
  // returns without touching the document.
  HRESULT hr = VariantToUtf8(value, &text);
  if (FAILED(hr)) return hr;
  auto lock = self.state->Lock();
  return SetNodeValueText(self.Node(), self.Attribute(), text);
}

HRESULT NodeType(const NodeRef& self, LONG* type) {
  if (!type) return E_POINTER;
  auto lock = self.state->Lock();
  *type = DomNodeType(self.Node(), self.Attribute());
  return S_OK;
}

HRESULT RelatedNode(const NodeRef& self, Relative relative, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  const pugi::xml_node node = self.Node();
  const pugi::xml_attribute attribute = self.Attribute();
  // An attribute stands outside the tree; the top of a tree other than the
  // document's has no parent and no siblings.
  if (attribute) return S_FALSE;
  // A document, or the top of a detached tree, has no parent and no siblings.
  const bool detached = self.IsDocument() || self.state->IsDetachedTop(node);
  pugi::xml_node related;
  switch (relative) {
    case Relative::kParent: related = detached ? pugi::xml_node() : node.parent(); break;
    case Relative::kFirstChild:
      // The first and last child are looked up only for elements and documents.
      related = CanHaveChildren(node, attribute) ? node.first_child() : pugi::xml_node();
      break;
    case Relative::kLastChild: related = CanHaveChildren(node, attribute) ? node.last_child() : pugi::xml_node(); break;
    case Relative::kPreviousSibling: related = detached ? pugi::xml_node() : node.previous_sibling(); break;
    case Relative::kNextSibling: related = detached ? pugi::xml_node() : node.next_sibling(); break;
  }
  // When there is no related node, WrapNode returns S_FALSE with a null pointer.
  return WrapNode(self.state, home, related, pugi::xml_attribute(), out);
}

HRESULT ChildNodes(const NodeRef& self, IXMLDOMNodeList** children) {
  if (!children) return E_POINTER;
  *children = nullptr;
  // No lock is taken here. The list locks the document on each access and follows the children as
  // they change.
  return MakeChildNodeList(self, children);
}

HRESULT Attributes(const NodeRef& self, IXMLDOMNamedNodeMap** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  auto lock = self.state->Lock();
  // Only elements have an attribute map. Other nodes get S_FALSE and a null map.
  if (DomNodeType(self.Node(), self.Attribute()) != NODE_ELEMENT) return S_FALSE;
  return MakeAttributeMap(self, attributes);
}

HRESULT HasChildNodes(const NodeRef& self, VARIANT_BOOL* has) {
  auto lock = self.state->Lock();
  const pugi::xml_node node = self.Node();
  return ToVariantBool(CanHaveChildren(node, self.Attribute()) && node.first_child(), has);
}

HRESULT OwnerDocument(const NodeRef& self, IXMLDOMDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  // The document has no owner document, so it returns S_FALSE with null.
  if (self.IsDocument()) return S_FALSE;
  return MakeDocumentObject(self.state, IXMLDOMDocument::iid, reinterpret_cast<void**>(document));
}

}  // namespace node_ops
}  // namespace norva::xml
