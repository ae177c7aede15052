// Text, CDATA section and comment nodes: IXMLDOMCharacterData, and
// IXMLDOMText for all but comments.
#include "xml_node_object.h"

namespace norva::xml {
namespace {

constexpr DispatchMember kCharacterDataOwnMembers[] = {
    PropGet<&IXMLDOMCharacterData::get_data>(u"data", 101),
    PropPut<&IXMLDOMCharacterData::put_data>(u"data", 101),
    PropGet<&IXMLDOMCharacterData::get_length>(u"length", 102),
};
constexpr auto kCharacterDataMembers = WithNodeMembers(kCharacterDataOwnMembers);
constexpr DispatchTable kTextTable{IXMLDOMText::iid, u"IXMLDOMText", kCharacterDataMembers};

class XmlCharacterData : public NodeObject<IXMLDOMText, kTextTable> {
 public:
  // comment_ is fixed at creation from the node type and decides whether IXMLDOMText is answered.
  XmlCharacterData(NodeRef ref, bool comment) : NodeObject(std::move(ref)), comment_(comment) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    // Comments share this class and its text dispatch table but must not be reachable as
    // IXMLDOMText, so that request fails with out cleared; they still answer IXMLDOMCharacterData
    // and IXMLDOMNode.
    if (comment_ && riid == IXMLDOMText::iid) {
      if (out) *out = nullptr;
      return E_NOINTERFACE;
    }
    return QueryInterfaceMap<IXMLDOMText, IXMLDOMCharacterData, IXMLDOMNode, INodeAccess>(this, riid, out);
  }

  HRESULT get_data(BSTR* data) override { return get_text(data); }
  HRESULT put_data(BSTR data) override { return put_text(data); }
  HRESULT get_length(LONG* length) override {
    return Guard([&] {
      if (!length) return E_POINTER;
      auto lock = ref_.state->Lock();
      *length = static_cast<LONG>(Utf8ToUtf16(ref_.Node().value()).size());
      return S_OK;
    });
  }

 private:
  const bool comment_;
};

}  // namespace

// Call with the document locked.
HRESULT MakeCharacterDataObject(const NodeRef& ref, IXMLDOMNode** out) {
  // Reading the node type is why the document must be locked; only pugi::node_comment sets the
  // comment flag, and text and CDATA leave it false.
  return MakeNodeObject<XmlCharacterData>(out, ref, ref.Node().type() == pugi::node_comment);
}

}  // namespace norva::xml
