// The IXMLDOMNode members, shared by every kind of node object. Each locks
// the node's document for its duration.
#pragma once

#include "xml_internal.h"

namespace norva::xml {

// The DOM node type of a pugixml node (NODE_ATTRIBUTE for an attribute).
LONG DomNodeType(pugi::xml_node node, pugi::xml_attribute attribute);

// The node's own text value: an attribute's value, the content of text,
// comments and processing instructions; empty for others.
std::string NodeValueText(pugi::xml_node node, pugi::xml_attribute attribute);
// Sets that value; E_FAIL (with a description) for elements, documents and
// document types. Call with the document locked.
HRESULT SetNodeValueText(pugi::xml_node node, pugi::xml_attribute attribute, const std::string& value);

// Element and processing instruction names must be XML names; E_INVALIDARG
// with a description when not.
HRESULT CheckName(std::string_view name, std::u16string_view what);

namespace node_ops {

HRESULT NodeName(const NodeRef& self, BSTR* name);
HRESULT GetNodeValue(const NodeRef& self, VARIANT* value);
HRESULT PutNodeValue(const NodeRef& self, const VARIANT& value);
HRESULT NodeType(const NodeRef& self, LONG* type);

enum class Relative { kParent, kFirstChild, kLastChild, kPreviousSibling, kNextSibling };
HRESULT RelatedNode(const NodeRef& self, Relative relative, IXMLDOMNode** out);
HRESULT ChildNodes(const NodeRef& self, IXMLDOMNodeList** children);
HRESULT Attributes(const NodeRef& self, IXMLDOMNamedNodeMap** attributes);
HRESULT HasChildNodes(const NodeRef& self, VARIANT_BOOL* has);
HRESULT OwnerDocument(const NodeRef& self, IXMLDOMDocument** document);

HRESULT InsertBefore(const NodeRef& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out);
HRESULT ReplaceChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out);
HRESULT RemoveChild(const NodeRef& self, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT AppendChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode** out);
HRESULT CloneNode(const NodeRef& self, bool deep, IXMLDOMNode** clone);

HRESULT GetText(const NodeRef& self, BSTR* text);
HRESULT PutText(const NodeRef& self, BSTR text);
HRESULT GetXml(const NodeRef& self, BSTR* xml);

// XPath 1.0 queries; E_FAIL with a description for a query that does not
// compile or does not select nodes.
HRESULT SelectNodes(const NodeRef& self, BSTR query, IXMLDOMNodeList** nodes);
HRESULT SelectSingleNode(const NodeRef& self, BSTR query, IXMLDOMNode** node);
// The descendant elements named name ("*": all), in document order.
HRESULT ElementsByTagName(const NodeRef& self, BSTR name, IXMLDOMNodeList** elements);

}  // namespace node_ops
}  // namespace norva::xml
