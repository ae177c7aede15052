// The slot registry of a document and the tree edits that keep every node a
// node object refers to alive.
#include <new>

#include "xml_internal.h"
#include "xml_tree_walk.h"

namespace norva::xml {

// Takes the document lock because the slot registry is shared. Unregister may also remove an
// orphaned subtree.
NodeSlot::~NodeSlot() {
  auto lock = state->Lock();
  state->Unregister(*this);
}

// An attribute slot is keyed by the attribute rather than its holding element, so the element's
// own slot and its attributes' slots never collide.
const void* NodeSlot::Key() const {
  if (attribute) return attribute.internal_object();
  return node.internal_object();
}

// The orphanage is a separate pugixml document, so its top is a document node that is not
// tree_->root(). IsDetachedTop relies on this.
DocumentState::DocumentState()
    : tree_(std::make_shared<pugi::xml_document>()), orphanage_(std::make_shared<pugi::xml_document>()) {}

// The registry holds raw pointers, and ownership stays with node objects. Returning the live slot
// means every object over the same node sees the same position after a move.
std::shared_ptr<NodeSlot> DocumentState::SlotFor(const Tree& home, pugi::xml_node node, pugi::xml_attribute attribute) {
  const void* key = attribute ? static_cast<const void*>(attribute.internal_object()) : node.internal_object();
  auto found = slots_.find(key);
  if (found != slots_.end()) {
    // A slot whose last reference is going away is replaced; its destructor
    // then finds itself unregistered and leaves the node alone.
    if (auto live = found->second->weak_from_this().lock()) return live;
  }
  auto slot = std::make_shared<NodeSlot>(shared_from_this(), home, node, attribute);
  // This overwrites the entry of a slot that is being destroyed. Unregister's pointer comparison
  // then makes that destructor skip both the erase and any reclaim.
  slots_[key] = slot.get();
  return slot;
}

bool DocumentState::IsReferenced(pugi::xml_node node) const {
  // The lambda returns false at the first node or attribute that has a slot, which stops the walk.
  // The negated walk result is therefore true when any slot was found.
  if (slots_.empty()) return false;
  return !ForEachNode(node, [this](pugi::xml_node n) {
    if (slots_.count(n.internal_object())) return false;
    for (pugi::xml_attribute a : n.attributes())
      if (slots_.count(a.internal_object())) return false;
    return true;
  });
}

bool DocumentState::IsDetachedTop(pugi::xml_node node) const {
  const pugi::xml_node parent = node.parent();
  return parent && parent.type() == pugi::node_document && parent != tree_->root();
}

void DocumentState::MoveNode(NodeSlot& child, const Tree& parentHome, pugi::xml_node parent, pugi::xml_node before) {
  Relocate(child.node, child.home, parentHome, parent, before);
}

// The generation is bumped in both branches. An unreferenced subtree is simply destroyed, since no
// slot needs re-pointing.
void DocumentState::DetachNode(const Tree& home, pugi::xml_node node) {
  Touch();
  if (!IsReferenced(node)) {
    node.parent().remove_child(node);
    return;
  }
  Relocate(node, home, orphanage_, orphanage_->root(), pugi::xml_node());
}

void DocumentState::DetachAttribute(pugi::xml_node element, pugi::xml_attribute attribute) {
  Touch();
  if (!slots_.count(attribute.internal_object())) {
    element.remove_attribute(attribute);
    return;
  }
  // The attribute is copied into a holder element in the orphanage and its slot re-pointed before
  // the original is removed. Removing it first would free the data the copy is made from.
  pugi::xml_node holder = NewAttributeHolder();
  pugi::xml_attribute copy = holder.append_copy(attribute);
  if (!copy) throw std::bad_alloc();
  RemapKey(attribute.internal_object(), orphanage_, holder, copy);
  element.remove_attribute(attribute);
}

pugi::xml_node DocumentState::CopyToOrphanage(pugi::xml_node node, bool deep) {
  pugi::xml_node copy;
  // Non-element nodes are copied whole with append_copy whatever deep says. A shallow element copy
  // gets its name and attributes but no children.
  if (deep || node.type() != pugi::node_element) {
    copy = orphanage_->append_copy(node);
  } else {
    copy = orphanage_->append_child(node.name());
    for (pugi::xml_attribute a : node.attributes())
      if (copy && !copy.append_copy(a)) copy = pugi::xml_node();
  }
  if (!copy) throw std::bad_alloc();
  return copy;
}

pugi::xml_node DocumentState::NewAttributeHolder() {
  pugi::xml_node holder = orphanage_->append_child("attributes");
  if (!holder) throw std::bad_alloc();
  return holder;
}

void DocumentState::Unregister(NodeSlot& slot) {
  auto found = slots_.find(slot.Key());
  // The slot is only erased when the registry still points at this very slot; SlotFor may already
  // have replaced it.
  if (found == slots_.end() || found->second != &slot) return;
  slots_.erase(found);
  if (slot.home == orphanage_) ReclaimOrphan(slot.node);
}

void DocumentState::ReclaimOrphan(pugi::xml_node node) {
  const pugi::xml_node top = orphanage_->root();
  while (node.parent() != top) node = node.parent();
  if (IsReferenced(node)) return;
  Touch();
  orphanage_->remove_child(node);
}

void DocumentState::Relocate(pugi::xml_node node, Tree source, const Tree& destination, pugi::xml_node parent,
                             pugi::xml_node before) {
  Touch();
  // Within one tree, pugixml's move keeps the same node objects, so the slots stay valid and need
  // no remap.
  if (source == destination) {
    if (before)
      parent.insert_move_before(node, before);
    else
      parent.append_move(node);
    return;
  }
  pugi::xml_node copy = before ? parent.insert_copy_before(node, before) : parent.append_copy(node);
  if (!copy) throw std::bad_alloc();
  Remap(node, copy, destination);
  // The old subtree is removed only after Remap, because removal destroys the objects whose
  // addresses are the registry keys.
  node.parent().remove_child(node);
}

void DocumentState::Remap(pugi::xml_node from, pugi::xml_node to, const Tree& home) {
  if (slots_.empty()) return;
  // The two subtrees have the same shape: walk them in step.
  pugi::xml_node a = from;
  pugi::xml_node b = to;
  while (a) {
    RemapKey(a.internal_object(), home, b, pugi::xml_attribute());
    for (pugi::xml_attribute x = a.first_attribute(), y = b.first_attribute(); x;
         x = x.next_attribute(), y = y.next_attribute())
      RemapKey(x.internal_object(), home, b, y);
    if (a.first_child()) {
      a = a.first_child();
      b = b.first_child();
      continue;
    }
    // This climbs until a node with a next sibling is found, or until from is reached, which ends
    // the preorder walk without leaving from's subtree.
    while (a != from && !a.next_sibling()) {
      a = a.parent();
      b = b.parent();
    }
    if (a == from) break;
    a = a.next_sibling();
    b = b.next_sibling();
  }
}

void DocumentState::RemapKey(const void* key, const Tree& home, pugi::xml_node node, pugi::xml_attribute attribute) {
  auto found = slots_.find(key);
  if (found == slots_.end()) return;
  NodeSlot* slot = found->second;
  // The key is the pugixml object's address, which differs in the copy, so the entry is erased and
  // then reinserted under the new key.
  slots_.erase(found);
  slot->home = home;
  slot->node = node;
  slot->attribute = attribute;
  slots_[slot->Key()] = slot;
}

}  // namespace norva::xml
