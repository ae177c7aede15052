// Picks the object class for a node: element, text, attribute, other node,
// or the document.
#include "xml_node_ops.h"

namespace norva::xml {

HRESULT WrapNode(const std::shared_ptr<DocumentState>& state, const Tree& home, pugi::xml_node node,
                 pugi::xml_attribute attribute, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!node) return S_FALSE;
  // The top of a tree other than the document's is no node of the DOM.
  if (!attribute && node.type() == pugi::node_document) {
    if (!state->IsDocumentNode(node)) return S_FALSE;
    return MakeDocumentObject(state, IXMLDOMNode::iid, reinterpret_cast<void**>(out));
  }
  return WrapRef(NodeRef{state, state->SlotFor(home, node, attribute)}, out);
}

HRESULT WrapRef(const NodeRef& ref, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (ref.IsDocument()) return MakeDocumentObject(ref.state, IXMLDOMNode::iid, reinterpret_cast<void**>(out));
  switch (DomNodeType(ref.Node(), ref.Attribute())) {
    case NODE_ELEMENT: return MakeElementObject(ref, out);
    case NODE_ATTRIBUTE: return MakeAttributeObject(ref, out);
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT: return MakeCharacterDataObject(ref, out);
    default: return MakePlainNodeObject(ref, out);
  }
}

}  // namespace norva::xml
