// Node members that change the tree: insertBefore, appendChild,
// replaceChild, removeChild, and cloneNode. Insertions keep the document
// well-formed: one top-level element, no text at the top level, the XML
// declaration first and the document type before the element.
#include "xml_node_ops.h"

namespace norva::xml {
namespace {

// The reference behind a node argument, which must belong to self's document.
HRESULT NodeArgument(const NodeRef& self, IUnknown* argument, NodeRef* ref) {
  // A null argument is refused with E_INVALIDARG before any other check, so the lookups below
  // never see a null pointer.
  if (!argument) return Fail(E_INVALIDARG, u"A node is required.");
  if (!ReferenceOf(argument, ref)) return Fail(E_INVALIDARG, u"The object is not a node of an XML document.");
  // Nodes are compared by their document state, so a node from another document is refused here.
  // Because of this, MoveNode is only ever asked to move a node within the state that owns it.
  if (ref->state != self.state)
    return Fail(
        E_INVALIDARG,
        u"The node belongs to another document; a node can only be inserted into the document that created it.");
  return S_OK;
}

// The node insertBefore inserts before: none for null, empty or missing.
HRESULT ReferenceArgument(const NodeRef& self, const VARIANT& argument, NodeRef* ref, bool* given) {
  *given = false;
  Variant plain;
  // VariantCopyInd follows a VT_BYREF argument to the value it points at, so a variable passed by
  // reference is checked by its plain type below.
  HRESULT hr = VariantCopyInd(&plain, &argument);
  if (FAILED(hr)) return hr;
  // An omitted optional argument arrives as VT_ERROR. That case, VT_EMPTY and VT_NULL all leave
  // given false, which means insert at the end.
  if (plain.vt == VT_EMPTY || plain.vt == VT_NULL || plain.vt == VT_ERROR) return S_OK;
  if (plain.vt != VT_DISPATCH && plain.vt != VT_UNKNOWN)
    return Fail(E_INVALIDARG, u"The reference child must be a node or null.");
  // A null object pointer inside a VT_DISPATCH or VT_UNKNOWN also counts as no reference, the same
  // as VT_NULL.
  if (!plain.punkVal) return S_OK;
  *given = true;
  return NodeArgument(self, plain.punkVal, ref);
}

// Call with the document locked.
bool IsChildOf(const NodeRef& child, pugi::xml_node parent) {
  // The document and attributes are never anyone's child. Any other node counts only when its
  // pugixml parent is exactly parent.
  return !child.IsDocument() && !child.Attribute() && child.Node().parent() == parent;
}

// True when a child of parent other than node and replacing has the type.
bool HasOther(pugi::xml_node parent, pugi::xml_node_type type, pugi::xml_node node, pugi::xml_node replacing) {
  for (pugi::xml_node c : parent.children())
    if (c.type() == type && c != node && c != replacing) return true;
  return false;
}

// The same among the children before `before` (all when it is null).
bool HasOtherBefore(pugi::xml_node parent, pugi::xml_node before, pugi::xml_node_type type, pugi::xml_node node,
                    pugi::xml_node replacing) {
  for (pugi::xml_node c = parent.first_child(); c && c != before; c = c.next_sibling())
    if (c.type() == type && c != node && c != replacing) return true;
  return false;
}

// The rules of a document's top level for node inserted before `before`.
HRESULT CheckTopLevel(pugi::xml_node document, pugi::xml_node node, pugi::xml_node before, pugi::xml_node replacing) {
  // firstOther is the first top-level child that is not node itself. Moving an existing
  // declaration is then judged as if it had already left its place. For example, in [decl, root],
  // inserting decl before root gives firstOther = root, so the check passes.
  pugi::xml_node firstOther = document.first_child();
  if (firstOther == node) firstOther = firstOther.next_sibling();
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata: return Fail(E_FAIL, u"Text cannot be inserted at the top level of a document.");
    case pugi::node_declaration:
      // The declaration must land before firstOther. Appending it (before is null) passes only
      // when the document has no other children. Any second declaration other than the one being
      // replaced is refused.
      if (before != firstOther || HasOther(document, pugi::node_declaration, node, replacing))
        return Fail(E_FAIL, u"The XML declaration can only be the first node of a document, and there is only one.");
      return S_OK;
    case pugi::node_doctype:
      // A document type is refused when another one exists or when an element sits anywhere before
      // the insertion point.
      if (HasOther(document, pugi::node_doctype, node, replacing) ||
          HasOtherBefore(document, before, pugi::node_element, node, replacing))
        return Fail(E_FAIL, u"A document has one document type declaration, before its top level element.");
      break;
    case pugi::node_element:
      if (HasOther(document, pugi::node_element, node, replacing))
        return Fail(E_FAIL, u"Only one top level element is allowed in an XML document.");
      // When the document has a document type, the element must be inserted after it. For example,
      // in [doctype, comment], appending an element finds the doctype before the end and passes,
      // while inserting it before the doctype fails.
      if (HasOther(document, pugi::node_doctype, node, replacing) &&
          !HasOtherBefore(document, before, pugi::node_doctype, node, replacing))
        return Fail(E_FAIL, u"The top level element must come after the document type declaration.");
      break;
    default: break;
  }
  // before equals replacing only in ReplaceChild. There, the declaration about to be removed does
  // not stop another node from taking its place.
  if (before && before.type() == pugi::node_declaration && before != replacing)
    return Fail(E_FAIL, u"Nothing can come before the XML declaration.");
  return S_OK;
}

// Whether child may go under parent, before `before`, in place of
// `replacing` (a child about to be removed, or null).
HRESULT CheckInsertion(const NodeRef& parentRef, const NodeRef& child, pugi::xml_node before,
                       pugi::xml_node replacing) {
  const pugi::xml_node parent = parentRef.Node();
  // An attribute reference is refused even though its node is an element. Only elements and the
  // document accept children.
  if (parentRef.Attribute() || (parent.type() != pugi::node_element && parent.type() != pugi::node_document))
    return Fail(E_FAIL, u"This node cannot have children.");
  if (child.IsDocument()) return Fail(E_INVALIDARG, u"A document cannot be inserted into another node.");
  if (child.Attribute())
    return Fail(E_INVALIDARG, u"An attribute cannot be inserted as a child node; use setAttribute.");
  const pugi::xml_node node = child.Node();
  // The walk starts at parent itself, so inserting a node under itself fails, as does inserting it
  // under any of its descendants. Either would make the tree a cycle.
  for (pugi::xml_node p = parent; p; p = p.parent())
    if (p == node) return Fail(E_FAIL, u"A node cannot be inserted under itself or one of its descendants.");
  // The top-level rules apply only when inserting into the document. Below it, the declaration and
  // the document type are refused outright.
  if (parent.type() == pugi::node_document) return CheckTopLevel(parent, node, before, replacing);
  if (node.type() == pugi::node_declaration || node.type() == pugi::node_doctype)
    return Fail(E_FAIL, u"The XML declaration and the document type can only be at the top level of a document.");
  return S_OK;
}

HRESULT HandBack(IXMLDOMNode* node, IXMLDOMNode** out) {
  // The out pointer is optional. The extra AddRef is taken only when a pointer is handed back, and
  // the caller then owns that reference.
  if (!out) return S_OK;
  node->AddRef();
  *out = node;
  return S_OK;
}

}  // namespace

namespace node_ops {

HRESULT InsertBefore(const NodeRef& self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out) {
  // out is cleared first, so every failure below leaves it null.
  if (out) *out = nullptr;
  NodeRef child;
  HRESULT hr = NodeArgument(self, newChild, &child);
  if (FAILED(hr)) return hr;
  NodeRef reference;
  bool hasReference = false;
  hr = ReferenceArgument(self, refChild, &reference, &hasReference);
  if (FAILED(hr)) return hr;
  // The arguments are resolved before the lock is taken. Every read of the tree from here on
  // happens under the lock.
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  const pugi::xml_node parent = self.Node();
  pugi::xml_node before;
  if (hasReference) {
    // The reference node must be a direct child of this node. A deeper descendant or a node
    // elsewhere is refused with E_INVALIDARG.
    if (!IsChildOf(reference, parent)) return Fail(E_INVALIDARG, u"The reference node is not a child of this node.");
    before = reference.Node();
  }
  hr = CheckInsertion(self, child, before, pugi::xml_node());
  if (FAILED(hr)) return hr;
  // Inserting a node before itself leaves the tree as it is, so MoveNode is skipped.
  if (before != child.Node()) self.state->MoveNode(*child.slot, home, parent, before);
  return HandBack(newChild, out);
}

HRESULT AppendChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode** out) {
  Variant none;
  // A default Variant carries no node, so ReferenceArgument reports no reference and InsertBefore
  // appends at the end.
  return InsertBefore(self, newChild, none, out);
}

HRESULT ReplaceChild(const NodeRef& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeRef child;
  HRESULT hr = NodeArgument(self, newChild, &child);
  if (FAILED(hr)) return hr;
  NodeRef old;
  hr = NodeArgument(self, oldChild, &old);
  if (FAILED(hr)) return hr;
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  const pugi::xml_node parent = self.Node();
  if (!IsChildOf(old, parent)) return Fail(E_INVALIDARG, u"The node to replace is not a child of this node.");
  const pugi::xml_node replaced = old.Node();
  // Replacing a child with itself changes nothing and hands back oldChild.
  if (child.Node() == replaced && !child.Attribute()) return HandBack(oldChild, out);
  // The replaced child is passed both as the insertion point and as the node to ignore. The rules
  // then treat it as already gone.
  hr = CheckInsertion(self, child, replaced, replaced);
  if (FAILED(hr)) return hr;
  // The new child is moved in just before the old one, and then the old one is detached. For
  // example, [a, old, b] becomes [a, child, old, b] and then [a, child, b]. The order keeps the
  // position without needing the old node's neighbour.
  self.state->MoveNode(*child.slot, home, parent, replaced);
  self.state->DetachNode(home, replaced);
  return HandBack(oldChild, out);
}

HRESULT RemoveChild(const NodeRef& self, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeRef removed;
  HRESULT hr = NodeArgument(self, child, &removed);
  if (FAILED(hr)) return hr;
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  if (!IsChildOf(removed, self.Node())) return Fail(E_INVALIDARG, u"The node is not a child of this node.");
  self.state->DetachNode(home, removed.Node());
  return HandBack(child, out);
}

HRESULT CloneNode(const NodeRef& self, bool deep, IXMLDOMNode** clone) {
  // Unlike the editing members, cloneNode requires its out pointer and returns E_POINTER without
  // one.
  if (!clone) return E_POINTER;
  *clone = nullptr;
  auto lock = self.state->Lock();
  DocumentState& state = *self.state;
  if (self.IsDocument()) {
    // A document clone gets its own new state with the same settings. Only a deep clone copies the
    // current tree; a shallow one starts empty.
    auto copy = std::make_shared<DocumentState>();
    copy->settings = state.settings;
    if (deep) copy->CurrentTree()->reset(*state.CurrentTree());
    return MakeDocumentObject(copy, IXMLDOMNode::iid, reinterpret_cast<void**>(clone));
  }
  if (const pugi::xml_attribute attribute = self.Attribute()) {
    // A pugixml attribute can only live on a node, so the copy gets a new holder node to sit on.
    pugi::xml_node holder = state.NewAttributeHolder();
    const pugi::xml_attribute copy = holder.append_copy(attribute);
    // append_copy returns an empty attribute when it fails, and that is reported as E_OUTOFMEMORY.
    if (!copy) return E_OUTOFMEMORY;
    return WrapNode(self.state, state.Orphanage(), holder, copy, clone);
  }
  // Other nodes are copied into the orphanage tree, with their descendants only when deep is set.
  return WrapNode(self.state, state.Orphanage(), state.CopyToOrphanage(self.Node(), deep), pugi::xml_attribute(),
                  clone);
}

}  // namespace node_ops
}  // namespace norva::xml
