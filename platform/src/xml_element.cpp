// Element nodes: IXMLDOMElement, with attribute access by name.
#include "xml_node_object.h"

namespace norva::xml {
namespace {

// The element's own dispatch members, ids 101 to 105. They are merged with the node members on the
// next line.
constexpr DispatchMember kElementOwnMembers[] = {
    PropGet<&IXMLDOMElement::get_tagName>(u"tagName", 101),
    Method<&IXMLDOMElement::getAttribute>(u"getAttribute", 102, kRetval, nullptr, u"name"),
    Method<&IXMLDOMElement::setAttribute>(u"setAttribute", 103, 0, nullptr, u"name,value"),
    Method<&IXMLDOMElement::removeAttribute>(u"removeAttribute", 104, 0, nullptr, u"name"),
    Method<&IXMLDOMElement::getElementsByTagName>(u"getElementsByTagName", 105, kRetval, nullptr, u"tagName"),
};
constexpr auto kElementMembers = WithNodeMembers(kElementOwnMembers);
constexpr DispatchTable kElementTable{IXMLDOMElement::iid, u"IXMLDOMElement", kElementMembers};

class XmlElement : public NodeObject<IXMLDOMElement, kElementTable> {
 public:
  using NodeObject::NodeObject;

  // Exposing INodeAccess lets ReferenceOf recognise this object when it is passed back into the
  // library.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMElement, IXMLDOMNode, INodeAccess>(this, riid, out);
  }

  HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }

  HRESULT getAttribute(BSTR name, VARIANT* value) override {
    return Guard([&] {
      if (!value) return E_POINTER;
      // The VARIANT is initialised before any other step, so every return path leaves it defined.
      // A missing attribute yields VT_NULL and S_FALSE.
      VariantInit(value);
      const std::string wanted = Utf8Of(name);
      auto lock = ref_.state->Lock();
      const pugi::xml_attribute attribute = ref_.Node().attribute(wanted.c_str());
      if (!attribute) {
        value->vt = VT_NULL;
        return S_FALSE;
      }
      HRESULT hr = ToBstr(attribute.value(), &value->bstrVal);
      if (SUCCEEDED(hr)) value->vt = VT_BSTR;
      return hr;
    });
  }

  // The name is checked and the value converted before the lock is taken. An existing attribute is
  // overwritten in place, keeping its position, and otherwise a new one is appended. A failed
  // append or set gives E_OUTOFMEMORY.
  HRESULT setAttribute(BSTR name, VARIANT value) override {
    return Guard([&] {
      const std::string attributeName = Utf8Of(name);
      HRESULT hr = CheckName(attributeName, u"attribute");
      if (FAILED(hr)) return hr;
      std::string text;
      hr = VariantToUtf8(value, &text);
      if (FAILED(hr)) return hr;
      auto lock = ref_.state->Lock();
      pugi::xml_node element = ref_.Node();
      pugi::xml_attribute attribute = element.attribute(attributeName.c_str());
      if (!attribute) attribute = element.append_attribute(attributeName.c_str());
      return attribute && attribute.set_value(text.c_str(), text.size()) ? S_OK : E_OUTOFMEMORY;
    });
  }

  // A missing attribute gives S_FALSE. DetachAttribute keeps a referenced attribute alive in the
  // orphanage so its node objects stay valid.
  HRESULT removeAttribute(BSTR name) override {
    return Guard([&] {
      const std::string wanted = Utf8Of(name);
      auto lock = ref_.state->Lock();
      const Tree home = ref_.Home();  // keeps the element's tree while the attribute moves out of it
      const pugi::xml_node element = ref_.Node();
      const pugi::xml_attribute attribute = element.attribute(wanted.c_str());
      if (!attribute) return S_FALSE;
      ref_.state->DetachAttribute(element, attribute);
      return S_OK;
    });
  }

  HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    return Guard([&] { return node_ops::ElementsByTagName(ref_, name, elements); });
  }
};

}  // namespace

// The new element object takes the given reference, whose slot records where the element lives.
HRESULT MakeElementObject(const NodeRef& ref, IXMLDOMNode** out) { return MakeNodeObject<XmlElement>(out, ref); }

}  // namespace norva::xml
