// IXMLDOMNodeList: the live list of a node's children, or a fixed list of
// nodes (the result of a query).
#include <norva/dispatch.h>
#include <norva/enum_variant.h>
#include <norva/object.h>

#include <memory>

#include "xml_internal.h"

namespace norva::xml {
namespace {

// item is the default member (DISPID_VALUE), so a script can write list(i). The hidden _newEnum
// (DISPID_NEWENUM) is what a for-each loop asks for.
constexpr DispatchMember kNodeListMembers[] = {
    PropGet<&IXMLDOMNodeList::get_item>(u"item", DISPID_VALUE, 0, nullptr, u"index"),
    PropGet<&IXMLDOMNodeList::get_length>(u"length", 1),
    Method<&IXMLDOMNodeList::nextNode>(u"nextNode", 2, kRetval),
    Method<&IXMLDOMNodeList::reset>(u"reset", 3),
    PropGet<&IXMLDOMNodeList::get__newEnum>(u"_newEnum", DISPID_NEWENUM, kRestricted | kHidden),
};
constexpr DispatchTable kNodeListTable{IXMLDOMNodeList::iid, u"IXMLDOMNodeList", kNodeListMembers};

// The nodes a list shows; the document is locked around each call.
class NodeSequence {
 public:
  virtual ~NodeSequence() = default;
  virtual DocumentState& State() const = 0;
  virtual LONG Count() const = 0;
  // index is within [0, Count()).
  virtual HRESULT Item(LONG index, IXMLDOMNode** out) const = 0;
};

// Walking siblings from the first child would make reading a list item by
// item quadratic; the sequence remembers where it was and how many children
// there are for as long as the document's structure does not change.
class ChildSequence final : public NodeSequence {
 public:
  explicit ChildSequence(NodeRef parent) : parent_(std::move(parent)) {}
  DocumentState& State() const override { return *parent_.state; }
  LONG Count() const override {
    // Refresh runs first, so a count from an older generation of the document is never returned.
    Refresh();
    // A count_ of -1 means unknown. The siblings are counted at most once per generation.
    if (count_ < 0) {
      count_ = 0;
      for (pugi::xml_node child = First(); child; child = child.next_sibling()) ++count_;
    }
    return count_;
  }
  HRESULT Item(LONG index, IXMLDOMNode** out) const override {
    Refresh();
    pugi::xml_node child = First();
    LONG position = 0;
    // When the requested index is at or after the cached position, the walk resumes from there;
    // otherwise it restarts at the first child. Reading items 0, 1, 2 in order therefore takes one
    // step each.
    if (cached_ && index >= cachedIndex_) {
      child = cached_;
      position = cachedIndex_;
    }
    // Past the last child, child becomes null and WrapNode returns S_FALSE with no node.
    for (; child && position < index; ++position) child = child.next_sibling();
    cached_ = child;
    cachedIndex_ = position;
    return WrapNode(parent_.state, parent_.Home(), child, pugi::xml_attribute(), out);
  }

 private:
  // Only elements and documents have children; an attribute's element does
  // not count as its children.
  pugi::xml_node First() const {
    if (parent_.Attribute()) return pugi::xml_node();
    const pugi::xml_node node = parent_.Node();
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) return pugi::xml_node();
    return node.first_child();
  }

  void Refresh() const {
    // A change of the document's generation drops the count and the cached position, because the
    // cached node may have moved or been removed.
    const std::uint64_t generation = parent_.state->Generation();
    if (generation == generation_) return;
    generation_ = generation;
    count_ = -1;
    cached_ = pugi::xml_node();
    cachedIndex_ = 0;
  }

  const NodeRef parent_;
  // What the sequence knew at generation_; used under the document's lock.
  mutable std::uint64_t generation_ = 0;
  mutable LONG count_ = -1;
  mutable pugi::xml_node cached_;
  mutable LONG cachedIndex_ = 0;
};

class FixedSequence final : public NodeSequence {
 public:
  explicit FixedSequence(std::vector<NodeRef> nodes) : nodes_(std::move(nodes)) {}
  // front() needs a node. MakeSnapshotNodeList never builds a FixedSequence from an empty vector.
  DocumentState& State() const override { return *nodes_.front().state; }
  LONG Count() const override { return static_cast<LONG>(nodes_.size()); }
  HRESULT Item(LONG index, IXMLDOMNode** out) const override {
    // The index is not checked here. Every caller in this file checks it against Count() first.
    return WrapRef(nodes_[static_cast<std::size_t>(index)], out);
  }

 private:
  const std::vector<NodeRef> nodes_;
};

class XmlNodeList : public DispatchImpl<IXMLDOMNodeList, kNodeListTable>, public ObjectRoot {
 public:
  explicit XmlNodeList(std::unique_ptr<NodeSequence> nodes) : nodes_(std::move(nodes)) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMNodeList>(this, riid, out);
  }

  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    return Guard([&] {
      if (!item) return E_POINTER;
      *item = nullptr;
      if (!nodes_) return S_FALSE;
      auto lock = nodes_->State().Lock();
      // An index out of range gives S_FALSE with a null item rather than an error.
      if (index < 0 || index >= nodes_->Count()) return S_FALSE;
      return nodes_->Item(index, item);
    });
  }
  HRESULT get_length(LONG* length) override {
    return Guard([&] {
      if (!length) return E_POINTER;
      *length = 0;
      if (!nodes_) return S_OK;
      auto lock = nodes_->State().Lock();
      *length = nodes_->Count();
      return S_OK;
    });
  }
  HRESULT nextNode(IXMLDOMNode** node) override {
    return Guard([&] {
      if (!node) return E_POINTER;
      *node = nullptr;
      if (!nodes_) return S_FALSE;
      auto lock = nodes_->State().Lock();
      // next_ is compared with the current count, so a live list that has shrunk below the cursor
      // simply ends.
      if (next_ >= nodes_->Count()) return S_FALSE;
      // The cursor advances only when an item is returned. At the end it stays put until reset.
      return nodes_->Item(next_++, node);
    });
  }
  HRESULT reset() override {
    return Guard([&] {
      if (!nodes_) return S_OK;
      auto lock = nodes_->State().Lock();
      next_ = 0;
      return S_OK;
    });
  }
  HRESULT get__newEnum(IUnknown** enumerator) override {
    return Guard([&] {
      if (!enumerator) return E_POINTER;
      *enumerator = nullptr;
      std::vector<Variant> items;
      if (nodes_) {
        auto lock = nodes_->State().Lock();
        // The items are gathered under one lock, so the enumerator shows the list as it stood at
        // this call.
        const LONG count = nodes_->Count();
        items.resize(static_cast<std::size_t>(count));
        for (LONG i = 0; i < count; ++i) {
          ComPtr<IXMLDOMNode> node;
          HRESULT hr = nodes_->Item(i, node.Out());
          // If any item fails, no enumerator is made and the error is returned as it is.
          if (FAILED(hr)) return hr;
          items[static_cast<std::size_t>(i)] = Variant::FromDispatch(node.Get());
        }
      }
      static_assert(sizeof(Variant) == sizeof(VARIANT), "the items are passed as an array of VARIANT");
      ComPtr<IEnumVARIANT> created;
      HRESULT hr = CreateVariantEnumerator(items.data(), items.size(), created.Out());
      if (FAILED(hr)) return hr;
      *enumerator = created.Detach();
      return S_OK;
    });
  }

 private:
  // Null for an empty fixed list, which belongs to no document.
  const std::unique_ptr<NodeSequence> nodes_;
  // Cursor shared by nextNode and reset; each list object has its own.
  LONG next_ = 0;
};

HRESULT MakeList(std::unique_ptr<NodeSequence> nodes, IXMLDOMNodeList** out) {
  ObjectPtr<XmlNodeList> list;
  HRESULT hr = MakeObject<XmlNodeList>(&list, std::move(nodes));
  if (FAILED(hr)) return hr;
  *out = list.Detach();
  return S_OK;
}

}  // namespace

HRESULT MakeChildNodeList(const NodeRef& parent, IXMLDOMNodeList** out) {
  return MakeList(std::make_unique<ChildSequence>(parent), out);
}

HRESULT MakeSnapshotNodeList(std::vector<NodeRef> nodes, IXMLDOMNodeList** out) {
  // An empty snapshot gets no sequence at all, because a FixedSequence finds its document through
  // its first node.
  if (nodes.empty()) return MakeList(nullptr, out);
  return MakeList(std::make_unique<FixedSequence>(std::move(nodes)), out);
}

}  // namespace norva::xml
