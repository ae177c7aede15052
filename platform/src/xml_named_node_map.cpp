// IXMLDOMNamedNodeMap: the live map of an element's attributes.
#include <norva/dispatch.h>
#include <norva/object.h>

#include "xml_internal.h"

namespace norva::xml {
namespace {

// Giving item the DISPID_VALUE id makes it the default member for late-bound callers.
constexpr DispatchMember kAttributeMapMembers[] = {
    Method<&IXMLDOMNamedNodeMap::getNamedItem>(u"getNamedItem", 1, kRetval, nullptr, u"name"),
    PropGet<&IXMLDOMNamedNodeMap::get_item>(u"item", DISPID_VALUE, 0, nullptr, u"index"),
    PropGet<&IXMLDOMNamedNodeMap::get_length>(u"length", 2),
};
constexpr DispatchTable kAttributeMapTable{IXMLDOMNamedNodeMap::iid, u"IXMLDOMNamedNodeMap", kAttributeMapMembers};

// Holds only a NodeRef and reads the element under the lock on every call, so the map reflects
// later attribute changes.
class XmlAttributeMap : public DispatchImpl<IXMLDOMNamedNodeMap, kAttributeMapTable>, public ObjectRoot {
 public:
  explicit XmlAttributeMap(NodeRef element) : element_(std::move(element)) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMNamedNodeMap>(this, riid, out);
  }

  // pugixml matches attribute names exactly. A missing name leaves *item null and returns S_FALSE.
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override {
    return Guard([&] {
      if (!item) return E_POINTER;
      *item = nullptr;
      const std::string wanted = Utf8Of(name);
      auto lock = element_.state->Lock();
      const pugi::xml_node element = element_.Node();
      const pugi::xml_attribute attribute = element.attribute(wanted.c_str());
      if (!attribute) return S_FALSE;
      return WrapNode(element_.state, element_.Home(), element, attribute, item);
    });
  }
  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    return Guard([&] {
      if (!item) return E_POINTER;
      *item = nullptr;
      auto lock = element_.state->Lock();
      const pugi::xml_node element = element_.Node();
      // A negative index starts from a null attribute and so gives S_FALSE. For example, index 2
      // on an element with two attributes walks past the end and also gives S_FALSE.
      pugi::xml_attribute attribute = index >= 0 ? element.first_attribute() : pugi::xml_attribute();
      for (; attribute && index > 0; --index) attribute = attribute.next_attribute();
      if (!attribute) return S_FALSE;
      return WrapNode(element_.state, element_.Home(), element, attribute, item);
    });
  }
  HRESULT get_length(LONG* length) override {
    return Guard([&] {
      if (!length) return E_POINTER;
      auto lock = element_.state->Lock();
      LONG count = 0;
      // The count is taken on every call by walking the attributes, so it costs time linear in
      // their number.
      for (pugi::xml_attribute a = element_.Node().first_attribute(); a; a = a.next_attribute()) ++count;
      *length = count;
      return S_OK;
    });
  }

 private:
  const NodeRef element_;
};

}  // namespace

// Detach passes the single reference created by MakeObject to the caller.
HRESULT MakeAttributeMap(const NodeRef& element, IXMLDOMNamedNodeMap** out) {
  ObjectPtr<XmlAttributeMap> map;
  HRESULT hr = MakeObject<XmlAttributeMap>(&map, element);
  if (FAILED(hr)) return hr;
  *out = map.Detach();
  return S_OK;
}

}  // namespace norva::xml
