// Node members that search the tree: selectNodes and selectSingleNode with
// XPath 1.0, and getElementsByTagName.
#include "xml_node_ops.h"
#include "xml_tree_walk.h"

namespace norva::xml {
namespace {

// The ancestor-or-self of node whose parent is a tree's document node.
pugi::xml_node TopOf(pugi::xml_node node) {
  while (node.parent() && node.parent().type() != pugi::node_document) node = node.parent();
  return node;
}

// What a query may return. A node outside the document (created, removed,
// or of an earlier load) shares its tree with other such nodes; its queries
// see only its own subtree, and no tree's document node but the document's.
class Visibility {
 public:
  explicit Visibility(const NodeRef& context)
      : state_(*context.state),
        inDocument_(context.Node().root() == state_.CurrentTree()->root()),
        top_(TopOf(context.Node())) {}

  bool Allows(const pugi::xpath_node& found) const {
    const pugi::xml_node node = found.attribute() ? found.parent() : found.node();
    if (node.type() == pugi::node_document) return state_.IsDocumentNode(node);
    return inDocument_ || TopOf(node) == top_;
  }

 private:
  const DocumentState& state_;
  const bool inDocument_;
  const pugi::xml_node top_;
};

// Runs query from self (call with the document locked); results in
// document order.
HRESULT Evaluate(const NodeRef& self, BSTR query, pugi::xpath_node_set* found) {
  const std::string text = Utf8Of(query);
  const pugi::xpath_node context =
      self.Attribute() ? pugi::xpath_node(self.Attribute(), self.Node()) : pugi::xpath_node(self.Node());
  try {
    const pugi::xpath_query compiled(text.c_str());
    *found = compiled.evaluate_node_set(context);
  } catch (const pugi::xpath_exception& e) {
    return Fail(E_FAIL, u"The XPath expression '" + std::u16string(BstrView(query)) + u"' cannot be used: " +
                            Utf8ToUtf16(e.what()) + u".");
  }
  found->sort();
  return S_OK;
}

NodeRef RefOf(const NodeRef& self, const Tree& home, const pugi::xpath_node& found) {
  if (self.state->IsDocumentNode(found.node())) return NodeRef{self.state, nullptr};
  if (found.attribute()) return NodeRef{self.state, self.state->SlotFor(home, found.parent(), found.attribute())};
  return NodeRef{self.state, self.state->SlotFor(home, found.node(), pugi::xml_attribute())};
}

}  // namespace

namespace node_ops {

HRESULT SelectNodes(const NodeRef& self, BSTR query, IXMLDOMNodeList** nodes) {
  if (!nodes) return E_POINTER;
  *nodes = nullptr;
  auto lock = self.state->Lock();
  pugi::xpath_node_set found;
  HRESULT hr = Evaluate(self, query, &found);
  if (FAILED(hr)) return hr;
  const Tree home = self.Home();
  const Visibility visibility(self);
  std::vector<NodeRef> selected;
  selected.reserve(found.size());
  for (const pugi::xpath_node& n : found)
    if (visibility.Allows(n)) selected.push_back(RefOf(self, home, n));
  return MakeSnapshotNodeList(std::move(selected), nodes);
}

HRESULT SelectSingleNode(const NodeRef& self, BSTR query, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  auto lock = self.state->Lock();
  pugi::xpath_node_set found;
  HRESULT hr = Evaluate(self, query, &found);
  if (FAILED(hr)) return hr;
  const Visibility visibility(self);
  for (const pugi::xpath_node& n : found) {
    if (!visibility.Allows(n)) continue;
    return n.attribute() ? WrapNode(self.state, self.Home(), n.parent(), n.attribute(), node)
                         : WrapNode(self.state, self.Home(), n.node(), pugi::xml_attribute(), node);
  }
  return S_FALSE;
}

HRESULT ElementsByTagName(const NodeRef& self, BSTR name, IXMLDOMNodeList** elements) {
  if (!elements) return E_POINTER;
  *elements = nullptr;
  const std::string wanted = Utf8Of(name);
  const bool any = wanted == "*";
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  const pugi::xml_node root = self.Node();
  std::vector<NodeRef> matches;
  if (!self.Attribute()) {
    ForEachNode(root, [&](pugi::xml_node n) {
      if (n != root && n.type() == pugi::node_element && (any || wanted == n.name()))
        matches.push_back(NodeRef{self.state, self.state->SlotFor(home, n, pugi::xml_attribute())});
      return true;
    });
  }
  return MakeSnapshotNodeList(std::move(matches), elements);
}

}  // namespace node_ops
}  // namespace norva::xml
