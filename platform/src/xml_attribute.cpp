// Attribute nodes: IXMLDOMAttribute.
#include "xml_node_object.h"

namespace norva::xml {
namespace {

// The getter and setter of value share dispatch id 102, so script reads and assigns one property;
// name at 101 is read-only because it has no put entry.
constexpr DispatchMember kAttributeOwnMembers[] = {
    PropGet<&IXMLDOMAttribute::get_name>(u"name", 101),
    PropGet<&IXMLDOMAttribute::get_value>(u"value", 102),
    PropPut<&IXMLDOMAttribute::put_value>(u"value", 102),
};
// The common node members are appended to these, so one dispatch table serves both the node
// properties and name and value.
constexpr auto kAttributeMembers = WithNodeMembers(kAttributeOwnMembers);
constexpr DispatchTable kAttributeTable{IXMLDOMAttribute::iid, u"IXMLDOMAttribute", kAttributeMembers};

class XmlAttribute : public NodeObject<IXMLDOMAttribute, kAttributeTable> {
 public:
  using NodeObject::NodeObject;

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMAttribute, IXMLDOMNode, INodeAccess>(this, riid, out);
  }

  // name and value are aliases: they return or set exactly what nodeName and nodeValue do for this
  // node.
  HRESULT get_name(BSTR* name) override { return get_nodeName(name); }
  HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }
  HRESULT put_value(VARIANT value) override { return put_nodeValue(value); }
};

}  // namespace

HRESULT MakeAttributeObject(const NodeRef& ref, IXMLDOMNode** out) { return MakeNodeObject<XmlAttribute>(out, ref); }

}  // namespace norva::xml
