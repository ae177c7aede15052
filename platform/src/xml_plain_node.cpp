// Nodes with no interface beyond IXMLDOMNode: processing instructions, the
// XML declaration and the document type.
#include "xml_node_object.h"

namespace norva::xml {
namespace {

constexpr DispatchTable kPlainNodeTable{IXMLDOMNode::iid, u"IXMLDOMNode", kNodeMembers};

class XmlPlainNode : public NodeObject<IXMLDOMNode, kPlainNodeTable> {
 public:
  using NodeObject::NodeObject;

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMNode, INodeAccess>(this, riid, out);
  }
};

}  // namespace

HRESULT MakePlainNodeObject(const NodeRef& ref, IXMLDOMNode** out) { return MakeNodeObject<XmlPlainNode>(out, ref); }

}  // namespace norva::xml
