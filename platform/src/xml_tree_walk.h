// Walks over pugixml subtrees without recursion, so that deeply nested
// documents cannot exhaust the stack.
#pragma once

#include <pugixml.hpp>

namespace norva::xml {

// Calls visit(node) for root and each of its descendants in document order;
// stops early when visit returns false. Returns false when stopped.
template <class Visit>
bool ForEachNode(pugi::xml_node root, Visit&& visit) {
  pugi::xml_node node = root;
  while (node) {
    if (!visit(node)) return false;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    if (node == root) break;
    node = node.next_sibling();
  }
  return true;
}

// Calls enter(node) on the way down and leave(node) on the way back up, for
// root and each of its descendants; a node without children gets both in turn.
template <class Enter, class Leave>
void WalkNodes(pugi::xml_node root, Enter&& enter, Leave&& leave) {
  pugi::xml_node node = root;
  while (node) {
    enter(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    leave(node);
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      leave(node);
    }
    if (node == root) break;
    node = node.next_sibling();
  }
}

}  // namespace norva::xml
