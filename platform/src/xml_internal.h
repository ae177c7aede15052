// The shared state behind one XML document and the handles its node objects
// keep on it.
//
// A document's nodes live in pugixml trees. Node objects do not point at
// pugixml nodes directly: each holds a NodeSlot, registered with the document
// state, that says where its node currently is. Nodes created by the document
// and nodes removed from it live in the state's "orphanage" tree; moving a
// node between trees copies it and re-points the slots of everything moved,
// and a subtree that some slot refers to is never destroyed, only moved to the
// orphanage. A loaded document replaces the current tree; slots keep the tree
// they point into alive. One recursive mutex guards all of a document's trees
// and its slot registry.
#pragma once

#include <norva/com_ptr.h>
#include <norva/xml.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml_parser.h"

namespace norva::xml {

using Tree = std::shared_ptr<pugi::xml_document>;

struct DocumentSettings {
  bool async = true;
  bool validateOnParse = false;
  bool resolveExternals = false;
  bool preserveWhiteSpace = false;
};

class DocumentState;

// Where one node object's node is: a tree, a node in it and, for an attribute
// node, the attribute (node is then the element holding it).
class NodeSlot : public std::enable_shared_from_this<NodeSlot> {
 public:
  NodeSlot(std::shared_ptr<DocumentState> state, Tree home, pugi::xml_node node, pugi::xml_attribute attribute)
      : state(std::move(state)), home(std::move(home)), node(node), attribute(attribute) {}
  NodeSlot(const NodeSlot&) = delete;
  NodeSlot& operator=(const NodeSlot&) = delete;
  ~NodeSlot();

  // The registry key: the attribute's or the node's pugixml object.
  const void* Key() const;

  const std::shared_ptr<DocumentState> state;
  Tree home;
  pugi::xml_node node;
  pugi::xml_attribute attribute;
};

class DocumentState : public std::enable_shared_from_this<DocumentState> {
 public:
  DocumentState();

  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }

  // The slot for a node of one of this document's trees; the registered one
  // when a node object already refers to it.
  std::shared_ptr<NodeSlot> SlotFor(const Tree& home, pugi::xml_node node, pugi::xml_attribute attribute);

  // True when a slot refers to node, one of its attributes or descendants.
  bool IsReferenced(pugi::xml_node node) const;

  // Puts child (a node of any tree of this document) under parent, before
  // `before` (null: last); the caller has checked that it may go there.
  void MoveNode(NodeSlot& child, const Tree& parentHome, pugi::xml_node parent, pugi::xml_node before);
  // Takes node (of the tree home) out of its parent: into the orphanage when
  // a slot refers into it, else it is destroyed.
  void DetachNode(const Tree& home, pugi::xml_node node);
  // Removes an attribute of element, keeping it in the orphanage when a slot
  // refers to it. The caller holds the element's tree.
  void DetachAttribute(pugi::xml_node element, pugi::xml_attribute attribute);
  // Copies node (and its subtree when deep) into the orphanage.
  pugi::xml_node CopyToOrphanage(pugi::xml_node node, bool deep);
  // A new attribute holder in the orphanage, for an attribute of no element.
  pugi::xml_node NewAttributeHolder();

  // Replaces the current tree; node objects of the old one keep it alive.
  void ReplaceTree(Tree tree) {
    tree_ = std::move(tree);
    Touch();
  }
  // Counts changes to the trees' structure, so that readers may keep
  // positions between calls while it stays the same.
  std::uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }
  const Tree& CurrentTree() const { return tree_; }
  const Tree& Orphanage() const { return orphanage_; }
  bool IsDocumentNode(pugi::xml_node node) const { return node && node == tree_->root(); }
  // True for a node whose parent is the top of a tree other than the current
  // one: it has no parent and no siblings as far as the DOM is concerned.
  bool IsDetachedTop(pugi::xml_node node) const;

  ParseFailure parseFailure;
  DocumentSettings settings;

 private:
  friend class NodeSlot;
  void Unregister(NodeSlot& slot);
  void ReclaimOrphan(pugi::xml_node node);
  // Re-points the slots of from's subtree to the identical subtree at to.
  void Remap(pugi::xml_node from, pugi::xml_node to, const Tree& home);
  void RemapKey(const void* key, const Tree& home, pugi::xml_node node, pugi::xml_attribute attribute);
  // Moves node from the tree source to parent in the tree destination. source
  // is held by value: re-pointing the slots may drop their hold on it.
  void Relocate(pugi::xml_node node, Tree source, const Tree& destination, pugi::xml_node parent,
                pugi::xml_node before);

  std::recursive_mutex mutex_;
  Tree tree_;
  Tree orphanage_;
  std::unordered_map<const void*, NodeSlot*> slots_;
  std::uint64_t generation_ = 0;
};

// A node as a node object holds it: the document itself (no slot) or a slot.
struct NodeRef {
  std::shared_ptr<DocumentState> state;
  std::shared_ptr<NodeSlot> slot;

  bool IsDocument() const { return !slot; }
  // Where the node is now; call with the document locked.
  Tree Home() const { return slot ? slot->home : state->CurrentTree(); }
  pugi::xml_node Node() const { return slot ? slot->node : state->CurrentTree()->root(); }
  pugi::xml_attribute Attribute() const { return slot ? slot->attribute : pugi::xml_attribute(); }
};

// Lets this library recognise its own node objects among the IXMLDOMNode
// pointers callers pass in.
struct INodeAccess : IUnknown {
  static constexpr IID iid{0x5B7C2E41, 0x0D3A, 0x4C6F, {0x9A, 0x15, 0x7E, 0x21, 0xB8, 0x43, 0xC6, 0x0D}};
  virtual NodeRef Reference() = 0;

 protected:
  ~INodeAccess() = default;
};

// The reference behind a node object of this library; false for null or
// foreign objects.
bool ReferenceOf(IUnknown* object, NodeRef* ref);

// The node object for a node (the document object for the document node).
// A null node gives null and S_FALSE. Call with the document locked.
HRESULT WrapNode(const std::shared_ptr<DocumentState>& state, const Tree& home, pugi::xml_node node,
                 pugi::xml_attribute attribute, IXMLDOMNode** out);
HRESULT WrapRef(const NodeRef& ref, IXMLDOMNode** out);

template <class I>
HRESULT WrapNodeAs(const std::shared_ptr<DocumentState>& state, const Tree& home, pugi::xml_node node,
                   pugi::xml_attribute attribute, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IXMLDOMNode> wrapped;
  HRESULT hr = WrapNode(state, home, node, attribute, wrapped.Out());
  if (hr != S_OK) return hr;
  return wrapped->QueryInterface(I::iid, reinterpret_cast<void**>(out));
}

// The objects over nodes, one class per kind of node, and the other objects
// of the document's object model.
HRESULT MakeDocumentObject(const std::shared_ptr<DocumentState>& state, REFIID riid, void** out,
                           IUnknown* outer = nullptr);
HRESULT MakeElementObject(const NodeRef& ref, IXMLDOMNode** out);
HRESULT MakeCharacterDataObject(const NodeRef& ref, IXMLDOMNode** out);
HRESULT MakeAttributeObject(const NodeRef& ref, IXMLDOMNode** out);
// Processing instructions, the XML declaration and document types.
HRESULT MakePlainNodeObject(const NodeRef& ref, IXMLDOMNode** out);
// The live list of parent's children.
HRESULT MakeChildNodeList(const NodeRef& parent, IXMLDOMNodeList** out);
// A fixed list of nodes.
HRESULT MakeSnapshotNodeList(std::vector<NodeRef> nodes, IXMLDOMNodeList** out);
// The live map of an element's attributes.
HRESULT MakeAttributeMap(const NodeRef& element, IXMLDOMNamedNodeMap** out);
HRESULT MakeParseErrorObject(const ParseFailure& failure, IXMLDOMParseError** out);

// Sets the thread's error description (source "Norva.XML") and returns hr.
HRESULT Fail(HRESULT hr, std::u16string_view description);

// Runs the body of an interface method: no exception leaves it.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

// Text as the tree holds it: UTF-8 without NUL characters, which pugixml
// strings cannot carry.
std::string Utf8Of(BSTR text);
HRESULT ToBstr(std::string_view utf8, BSTR* out);
// A value given as a VARIANT, as text: null and empty give "".
HRESULT VariantToUtf8(const VARIANT& value, std::string* text);

// Answers a boolean out-parameter.
HRESULT ToVariantBool(bool value, VARIANT_BOOL* out);

}  // namespace norva::xml
