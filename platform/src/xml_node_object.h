// The frame of every node object: IXMLDOMNode's members forwarded to the
// shared node operations, the dispatch members they have by name, and the
// INodeAccess that lets this library find the node behind an object.
#pragma once

#include <norva/dispatch.h>
#include <norva/object.h>

#include <array>

#include "xml_internal.h"
#include "xml_node_ops.h"

namespace norva::xml {

// The DISPIDs run from 1 to 21 in the order of IXMLDOMNode. The second argument of insertBefore is
// marked optional, and an omitted one is read as no reference. Derived interfaces append their own
// members after these with WithNodeMembers.
inline constexpr DispatchMember kNodeMembers[] = {
    PropGet<&IXMLDOMNode::get_nodeName>(u"nodeName", 1),
    PropGet<&IXMLDOMNode::get_nodeValue>(u"nodeValue", 2),
    PropPut<&IXMLDOMNode::put_nodeValue>(u"nodeValue", 2),
    PropGet<&IXMLDOMNode::get_nodeType>(u"nodeType", 3),
    PropGet<&IXMLDOMNode::get_parentNode>(u"parentNode", 4),
    PropGet<&IXMLDOMNode::get_childNodes>(u"childNodes", 5),
    PropGet<&IXMLDOMNode::get_firstChild>(u"firstChild", 6),
    PropGet<&IXMLDOMNode::get_lastChild>(u"lastChild", 7),
    PropGet<&IXMLDOMNode::get_previousSibling>(u"previousSibling", 8),
    PropGet<&IXMLDOMNode::get_nextSibling>(u"nextSibling", 9),
    PropGet<&IXMLDOMNode::get_attributes>(u"attributes", 10),
    Method<&IXMLDOMNode::insertBefore>(u"insertBefore", 11, kRetval | Optional(1), nullptr, u"newChild,refChild"),
    Method<&IXMLDOMNode::replaceChild>(u"replaceChild", 12, kRetval, nullptr, u"newChild,oldChild"),
    Method<&IXMLDOMNode::removeChild>(u"removeChild", 13, kRetval, nullptr, u"childNode"),
    Method<&IXMLDOMNode::appendChild>(u"appendChild", 14, kRetval, nullptr, u"newChild"),
    Method<&IXMLDOMNode::hasChildNodes>(u"hasChildNodes", 15, kRetval),
    PropGet<&IXMLDOMNode::get_ownerDocument>(u"ownerDocument", 16),
    Method<&IXMLDOMNode::cloneNode>(u"cloneNode", 17, kRetval, nullptr, u"deep"),
    PropGet<&IXMLDOMNode::get_text>(u"text", 18),
    PropPut<&IXMLDOMNode::put_text>(u"text", 18),
    PropGet<&IXMLDOMNode::get_xml>(u"xml", 19),
    Method<&IXMLDOMNode::selectNodes>(u"selectNodes", 20, kRetval, nullptr, u"queryString"),
    Method<&IXMLDOMNode::selectSingleNode>(u"selectSingleNode", 21, kRetval, nullptr, u"queryString"),
};

// The node members followed by those of a derived interface.
template <std::size_t N>
constexpr std::array<DispatchMember, std::size(kNodeMembers) + N> WithNodeMembers(const DispatchMember (&own)[N]) {
  // The node members go first, so they keep the same positions in every derived table.
  std::array<DispatchMember, std::size(kNodeMembers) + N> all{};
  std::size_t i = 0;
  for (const DispatchMember& m : kNodeMembers) all[i++] = m;
  for (const DispatchMember& m : own) all[i++] = m;
  return all;
}

// Each node class instantiates this frame with its interface and dispatch table. Every IXMLDOMNode
// member then forwards to the same node_ops function with ref_.
template <class I, const DispatchTable& Table>
class NodeObject : public DispatchImpl<I, Table>, public INodeAccess, public ObjectRoot {
 public:
  explicit NodeObject(NodeRef ref) : ref_(std::move(ref)) {}

  // Hands out a copy of the reference, which this object holds unchanged for its whole life.
  NodeRef Reference() override { return ref_; }

  HRESULT get_nodeName(BSTR* name) override {
    return Guard([&] { return node_ops::NodeName(ref_, name); });
  }
  HRESULT get_nodeValue(VARIANT* value) override {
    return Guard([&] { return node_ops::GetNodeValue(ref_, value); });
  }
  HRESULT put_nodeValue(VARIANT value) override {
    return Guard([&] { return node_ops::PutNodeValue(ref_, value); });
  }
  HRESULT get_nodeType(LONG* type) override {
    return Guard([&] { return node_ops::NodeType(ref_, type); });
  }
  HRESULT get_parentNode(IXMLDOMNode** parent) override { return Related(node_ops::Relative::kParent, parent); }
  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    return Guard([&] { return node_ops::ChildNodes(ref_, children); });
  }
  HRESULT get_firstChild(IXMLDOMNode** child) override { return Related(node_ops::Relative::kFirstChild, child); }
  HRESULT get_lastChild(IXMLDOMNode** child) override { return Related(node_ops::Relative::kLastChild, child); }
  HRESULT get_previousSibling(IXMLDOMNode** sibling) override {
    return Related(node_ops::Relative::kPreviousSibling, sibling);
  }
  HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return Related(node_ops::Relative::kNextSibling, sibling); }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    return Guard([&] { return node_ops::Attributes(ref_, attributes); });
  }
  HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override {
    return Guard([&] { return node_ops::InsertBefore(ref_, newChild, refChild, outNewChild); });
  }
  HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) override {
    return Guard([&] { return node_ops::ReplaceChild(ref_, newChild, oldChild, outOldChild); });
  }
  HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) override {
    return Guard([&] { return node_ops::RemoveChild(ref_, child, outOldChild); });
  }
  HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override {
    return Guard([&] { return node_ops::AppendChild(ref_, newChild, outNewChild); });
  }
  HRESULT hasChildNodes(VARIANT_BOOL* has) override {
    return Guard([&] { return node_ops::HasChildNodes(ref_, has); });
  }
  HRESULT get_ownerDocument(IXMLDOMDocument** document) override {
    return Guard([&] { return node_ops::OwnerDocument(ref_, document); });
  }
  HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override {
    // Any nonzero VARIANT_BOOL counts as deep, not only VARIANT_TRUE.
    return Guard([&] { return node_ops::CloneNode(ref_, deep != VARIANT_FALSE, clone); });
  }
  HRESULT get_text(BSTR* text) override {
    return Guard([&] { return node_ops::GetText(ref_, text); });
  }
  HRESULT put_text(BSTR text) override {
    return Guard([&] { return node_ops::PutText(ref_, text); });
  }
  HRESULT get_xml(BSTR* xml) override {
    return Guard([&] { return node_ops::GetXml(ref_, xml); });
  }
  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** nodes) override {
    return Guard([&] { return node_ops::SelectNodes(ref_, query, nodes); });
  }
  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    return Guard([&] { return node_ops::SelectSingleNode(ref_, query, node); });
  }

 protected:
  // The protected destructor keeps a NodeObject from being deleted through this base class.
  ~NodeObject() = default;

  // The reference is const, so an object stays bound to the same node until it is released.
  const NodeRef ref_;

 private:
  // The five navigation getters share this one path, and differ only in the Relative they pass.
  HRESULT Related(node_ops::Relative relative, IXMLDOMNode** out) {
    return Guard([&] { return node_ops::RelatedNode(ref_, relative, out); });
  }
};

// Creates a node object of class T and hands over its IXMLDOMNode.
template <class T, class... Args>
HRESULT MakeNodeObject(IXMLDOMNode** out, Args&&... args) {
  // out is cleared before creation, so a failed MakeObject leaves it null.
  if (!out) return E_POINTER;
  *out = nullptr;
  ObjectPtr<T> object;
  HRESULT hr = MakeObject<T>(&object, std::forward<Args>(args)...);
  if (FAILED(hr)) return hr;
  *out = object.Detach();
  return S_OK;
}

}  // namespace norva::xml
