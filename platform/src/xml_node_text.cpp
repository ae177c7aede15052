// Node members over text: text (all descendant text, or the node's own
// value) and xml (the node's markup).
#include "xml_node_ops.h"
#include "xml_tree_walk.h"
#include "xml_writer.h"

namespace norva::xml {
namespace {

// Concatenates the values of every text and CDATA node at or below node, in document order and
// with no separator. Comments and processing instructions add nothing, so
// <a>x<!--c--><b>y</b><![CDATA[z]]></a> gives "xyz".
std::string DescendantText(pugi::xml_node node) {
  std::string text;
  ForEachNode(node, [&text](pugi::xml_node n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    return true;
  });
  return text;
}

}  // namespace

namespace node_ops {

HRESULT GetText(const NodeRef& self, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  auto lock = self.state->Lock();
  const pugi::xml_node node = self.Node();
  const pugi::xml_attribute attribute = self.Attribute();
  const LONG type = DomNodeType(node, attribute);
  // Elements and the document report all their descendant text. Every other node type, attributes
  // included, reports its own value.
  if (type == NODE_ELEMENT || type == NODE_DOCUMENT) return ToBstr(DescendantText(node), text);
  return ToBstr(NodeValueText(node, attribute), text);
}

HRESULT PutText(const NodeRef& self, BSTR text) {
  const std::string value = Utf8Of(text);
  auto lock = self.state->Lock();
  const Tree home = self.Home();
  pugi::xml_node node = self.Node();
  const pugi::xml_attribute attribute = self.Attribute();
  const LONG type = DomNodeType(node, attribute);
  if (type == NODE_DOCUMENT) return Fail(E_FAIL, u"The text of a document cannot be set; set its element's.");
  // Non-element nodes take the value directly. For an element, the loop below detaches the current
  // first child until none is left, so whatever the element held is replaced by at most one text
  // node.
  if (type != NODE_ELEMENT) return SetNodeValueText(node, attribute, value);
  while (const pugi::xml_node child = node.first_child()) self.state->DetachNode(home, child);
  // An empty value leaves the element with no children at all, rather than with an empty text
  // node.
  if (value.empty()) return S_OK;
  self.state->Touch();
  pugi::xml_node content = node.append_child(pugi::node_pcdata);
  // A failed append or set_value is reported as out of memory.
  return content && content.set_value(value.c_str(), value.size()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetXml(const NodeRef& self, BSTR* xml) {
  if (!xml) return E_POINTER;
  *xml = nullptr;
  auto lock = self.state->Lock();
  return ToBstr(WriteMarkup(self.Node(), self.Attribute(), DeclaredEncoding::kOmit), xml);
}

}  // namespace node_ops
}  // namespace norva::xml
