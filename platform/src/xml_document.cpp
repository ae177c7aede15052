// The document object: IXMLDOMDocument over a document state, creatable as
// Msxml2.DOMDocument.3.0.
#include <norva/marshal.h>

#include "xml_declaration.h"
#include "xml_document_io.h"
#include "xml_file_encoding.h"
#include "xml_node_object.h"
#include "xml_writer.h"

namespace norva::xml {
namespace {

// The document's own dispatch ids run from 101 to 116; get, put and putref of a property share its
// id. save is the only method here without kRetval and also the only one with no output parameter.
constexpr DispatchMember kDocumentOwnMembers[] = {
    PropGet<&IXMLDOMDocument::get_documentElement>(u"documentElement", 101),
    PropPutRef<&IXMLDOMDocument::putref_documentElement>(u"documentElement", 101),
    Method<&IXMLDOMDocument::createElement>(u"createElement", 102, kRetval, nullptr, u"tagName"),
    Method<&IXMLDOMDocument::createTextNode>(u"createTextNode", 103, kRetval, nullptr, u"data"),
    Method<&IXMLDOMDocument::createCDATASection>(u"createCDATASection", 104, kRetval, nullptr, u"data"),
    Method<&IXMLDOMDocument::createComment>(u"createComment", 105, kRetval, nullptr, u"data"),
    Method<&IXMLDOMDocument::createAttribute>(u"createAttribute", 106, kRetval, nullptr, u"name"),
    Method<&IXMLDOMDocument::createProcessingInstruction>(u"createProcessingInstruction", 107, kRetval, nullptr,
                                                          u"target,data"),
    Method<&IXMLDOMDocument::getElementsByTagName>(u"getElementsByTagName", 108, kRetval, nullptr, u"tagName"),
    Method<&IXMLDOMDocument::load>(u"load", 109, kRetval, nullptr, u"xmlSource"),
    Method<&IXMLDOMDocument::loadXML>(u"loadXML", 110, kRetval, nullptr, u"bstrXML"),
    Method<&IXMLDOMDocument::save>(u"save", 111, 0, nullptr, u"destination"),
    PropGet<&IXMLDOMDocument::get_parseError>(u"parseError", 112),
    PropGet<&IXMLDOMDocument::get_async>(u"async", 113),
    PropPut<&IXMLDOMDocument::put_async>(u"async", 113),
    PropGet<&IXMLDOMDocument::get_validateOnParse>(u"validateOnParse", 114),
    PropPut<&IXMLDOMDocument::put_validateOnParse>(u"validateOnParse", 114),
    PropGet<&IXMLDOMDocument::get_resolveExternals>(u"resolveExternals", 115),
    PropPut<&IXMLDOMDocument::put_resolveExternals>(u"resolveExternals", 115),
    PropGet<&IXMLDOMDocument::get_preserveWhiteSpace>(u"preserveWhiteSpace", 116),
    PropPut<&IXMLDOMDocument::put_preserveWhiteSpace>(u"preserveWhiteSpace", 116),
};
constexpr auto kDocumentMembers = WithNodeMembers(kDocumentOwnMembers);
constexpr DispatchTable kDocumentTable{IXMLDOMDocument::iid, u"IXMLDOMDocument", kDocumentMembers};

// Setting the 0x20 bit lowercases ASCII letters, so "XmL" and "XML" are reserved while "xmlx" is
// not.
bool IsReservedTarget(std::string_view target) {
  return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
}

// Documents may be used from any thread, and say so by aggregating the
// free-threaded marshaler (which hosts look for before sharing an object
// between requests).
class XmlDocument : public NodeObject<IXMLDOMDocument, kDocumentTable> {
 public:
  using NodeObject::NodeObject;

  // The marshaler is aggregated with this object's controlling unknown as its outer, so interfaces
  // reached through it still lead back to this object.
  HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(ControllingUnknown(), marshaler_.Out()); }

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    // IMarshal is answered only through the marshaler; when marshaler_ is null the request falls
    // through to the interface map.
    if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
    return QueryInterfaceMap<IXMLDOMDocument, IXMLDOMNode, INodeAccess>(this, riid, out);
  }

  HRESULT get_documentElement(IXMLDOMElement** element) override {
    return Guard([&] {
      auto lock = ref_.state->Lock();
      // The tree is fetched under the lock on each call because Finish swaps it on every load.
      const Tree& tree = ref_.state->CurrentTree();
      return WrapNodeAs(ref_.state, tree, tree->document_element(), pugi::xml_attribute(), element);
    });
  }

  HRESULT putref_documentElement(IXMLDOMElement* element) override {
    return Guard([&] {
      auto lock = ref_.state->Lock();
      ComPtr<IXMLDOMElement> current;
      // get_documentElement is called while this lock is held, which relies on Lock being
      // re-entrant on one thread.
      HRESULT hr = get_documentElement(current.Out());
      if (FAILED(hr)) return hr;
      // An existing element is replaced in its place; without one, the new element is appended as
      // a child of the document.
      if (current) return node_ops::ReplaceChild(ref_, element, current.Get(), nullptr);
      return node_ops::AppendChild(ref_, element, nullptr);
    });
  }

  HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override {
    return Guard([&] {
      // The converted name is captured by the make callback, which Create runs only after
      // CheckName accepts the name.
      const std::string name = Utf8Of(tagName);
      return Create(element, u"element", name,
                    [&](pugi::xml_node orphans) { return orphans.append_child(name.c_str()); });
    });
  }

  HRESULT createTextNode(BSTR data, IXMLDOMText** text) override {
    // Text, CDATA and comment creation differ only in the pugixml node type; their data is not
    // checked against name rules.
    return Guard([&] { return CreateWithValue(text, pugi::node_pcdata, data); });
  }

  HRESULT createCDATASection(BSTR data, IXMLDOMText** cdata) override {
    return Guard([&] { return CreateWithValue(cdata, pugi::node_cdata, data); });
  }

  HRESULT createComment(BSTR data, IXMLDOMCharacterData** comment) override {
    return Guard([&] { return CreateWithValue(comment, pugi::node_comment, data); });
  }

  HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
    return Guard([&] {
      if (!attribute) return E_POINTER;
      *attribute = nullptr;
      const std::string attributeName = Utf8Of(name);
      // The name is checked before the lock is taken, so a rejected name changes nothing in the
      // state.
      HRESULT hr = CheckName(attributeName, u"attribute");
      if (FAILED(hr)) return hr;
      auto lock = ref_.state->Lock();
      // Each new attribute is appended to a fresh holder node from the state, and the holder is
      // wrapped together with the attribute against the orphanage tree.
      pugi::xml_node holder = ref_.state->NewAttributeHolder();
      const pugi::xml_attribute created = holder.append_attribute(attributeName.c_str());
      if (!created) return E_OUTOFMEMORY;
      return WrapNodeAs(ref_.state, ref_.state->Orphanage(), holder, created, attribute);
    });
  }

  HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** instruction) override {
    return Guard([&] {
      const std::string name = Utf8Of(target);
      const std::string value = Utf8Of(data);
      // Only the exact lowercase target "xml" makes a declaration; any other case, such as "XML",
      // is refused below as reserved.
      if (name == "xml") return CreateDeclaration(instruction, value);
      if (IsReservedTarget(name))
        return Fail(E_INVALIDARG, u"The processing instruction target 'xml' is reserved, in any case.");
      return Create(instruction, u"processing instruction target", name, [&](pugi::xml_node orphans) {
        pugi::xml_node created = orphans.append_child(pugi::node_pi);
        // Any failed step yields a null node, which Create turns into bad_alloc.
        if (created && created.set_name(name.c_str()) && created.set_value(value.c_str(), value.size())) return created;
        return pugi::xml_node();
      });
    });
  }

  HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override {
    return Guard([&] { return node_ops::ElementsByTagName(ref_, name, elements); });
  }

  HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) override {
    return Guard([&] {
      // isSuccessful is set false first, so every early return, including an error HRESULT, leaves
      // it false.
      if (isSuccessful) *isSuccessful = VARIANT_FALSE;
      std::string bytes;
      ParseFailure failure;
      HRESULT hr = ReadLoadSource(source, &bytes, &failure);
      // A failing HRESULT from reading the source is returned as is, with the tree and parse
      // failure untouched.
      if (FAILED(hr)) return hr;
      std::string text;
      // S_FALSE from reading, or bytes that cannot be decoded, end like a parse error: the
      // document is emptied, the failure is stored, and load answers S_FALSE.
      if (hr == S_FALSE || !DecodeXmlBytes(bytes, &text, &failure))
        return Finish(ParsedDocument{nullptr, failure}, isSuccessful);
      return LoadText(text, isSuccessful);
    });
  }

  HRESULT loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override {
    return Guard([&] {
      if (isSuccessful) *isSuccessful = VARIANT_FALSE;
      // loadXML receives Unicode text, so no byte decoding takes place; the string is converted
      // straight to UTF-8 for parsing.
      return LoadText(Utf16ToUtf8(BstrView(xml)), isSuccessful);
    });
  }

  HRESULT save(VARIANT destination) override {
    return Guard([&] {
      std::string markup;
      {
        auto lock = ref_.state->Lock();
        // Markup is built under the lock, and the destination is written after it is released.
        // kUtf8 makes any declared encoding read UTF-8.
        markup = WriteMarkup(ref_.state->CurrentTree()->root(), pugi::xml_attribute(), DeclaredEncoding::kUtf8);
      }
      return WriteSaveDestination(destination, markup);
    });
  }

  HRESULT get_parseError(IXMLDOMParseError** error) override {
    return Guard([&] {
      if (!error) return E_POINTER;
      *error = nullptr;
      auto lock = ref_.state->Lock();
      // Reports the failure stored by the most recent load, which Finish replaces on every load.
      return MakeParseErrorObject(ref_.state->parseFailure, error);
    });
  }

  HRESULT get_async(VARIANT_BOOL* isAsync) override { return GetSetting(&DocumentSettings::async, isAsync); }
  HRESULT put_async(VARIANT_BOOL isAsync) override { return PutSetting(&DocumentSettings::async, isAsync); }
  HRESULT get_validateOnParse(VARIANT_BOOL* validate) override {
    return GetSetting(&DocumentSettings::validateOnParse, validate);
  }
  HRESULT put_validateOnParse(VARIANT_BOOL validate) override {
    return PutSetting(&DocumentSettings::validateOnParse, validate);
  }
  HRESULT get_resolveExternals(VARIANT_BOOL* resolve) override {
    return GetSetting(&DocumentSettings::resolveExternals, resolve);
  }
  HRESULT put_resolveExternals(VARIANT_BOOL resolve) override {
    return PutSetting(&DocumentSettings::resolveExternals, resolve);
  }
  HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) override {
    return GetSetting(&DocumentSettings::preserveWhiteSpace, preserve);
  }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) override {
    return PutSetting(&DocumentSettings::preserveWhiteSpace, preserve);
  }

 private:
  // Creates a parentless node with make (given the orphanage) after checking
  // its name, and answers it as I.
  template <class I, class Make>
  HRESULT Create(I** out, std::u16string_view what, std::string_view name, Make&& make) {
    // out is cleared before the name check, so a rejected name leaves *out null.
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = CheckName(name, what);
    if (FAILED(hr)) return hr;
    auto lock = ref_.state->Lock();
    const Tree& orphanage = ref_.state->Orphanage();
    // make receives the orphanage root and must append the new node there; a null result is
    // treated as out of memory.
    const pugi::xml_node created = make(orphanage->root());
    if (!created) throw std::bad_alloc();
    return WrapNodeAs(ref_.state, orphanage, created, pugi::xml_attribute(), out);
  }

  template <class I>
  HRESULT CreateWithValue(I** out, pugi::xml_node_type type, BSTR data) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const std::string value = Utf8Of(data);
    auto lock = ref_.state->Lock();
    const Tree& orphanage = ref_.state->Orphanage();
    pugi::xml_node created = orphanage->append_child(type);
    // The value is set with its byte length, so the whole converted string is stored.
    if (!created || !created.set_value(value.c_str(), value.size())) throw std::bad_alloc();
    return WrapNodeAs(ref_.state, orphanage, created, pugi::xml_attribute(), out);
  }

  // Declarations skip CheckName and IsReservedTarget; their data must instead pass
  // SetDeclarationData.
  HRESULT CreateDeclaration(IXMLDOMNode** out, const std::string& data) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto lock = ref_.state->Lock();
    const Tree& orphanage = ref_.state->Orphanage();
    pugi::xml_node created = orphanage->append_child(pugi::node_declaration);
    if (!created) throw std::bad_alloc();
    if (!SetDeclarationData(created, data)) {
      // The rejected node is removed again, so a failed call leaves nothing in the orphanage.
      orphanage->remove_child(created);
      return Fail(E_FAIL, u"The text is not a valid XML declaration.");
    }
    return WrapNode(ref_.state, orphanage, created, pugi::xml_attribute(), out);
  }

  HRESULT LoadText(std::string_view text, VARIANT_BOOL* isSuccessful) {
    bool preserveWhiteSpace = false;
    {
      auto lock = ref_.state->Lock();
      // Only the setting is read under the lock; parsing then runs unlocked, so a change to
      // preserveWhiteSpace made during parsing does not affect this load.
      preserveWhiteSpace = ref_.state->settings.preserveWhiteSpace;
    }
    return Finish(ParseDocument(text, preserveWhiteSpace), isSuccessful);
  }

  // Makes the parsed tree the document's, or an empty one after a failure.
  HRESULT Finish(ParsedDocument parsed, VARIANT_BOOL* isSuccessful) {
    auto lock = ref_.state->Lock();
    const bool loaded = parsed.tree != nullptr;
    // A failed load discards the previous tree too, leaving an empty document rather than the old
    // content.
    ref_.state->ReplaceTree(loaded ? std::move(parsed.tree) : std::make_shared<pugi::xml_document>());
    // Tree and failure change under one lock, so no reader sees a new tree paired with an older
    // parse failure.
    ref_.state->parseFailure = std::move(parsed.failure);
    if (isSuccessful) *isSuccessful = loaded ? VARIANT_TRUE : VARIANT_FALSE;
    // S_FALSE is a success code, so a failed parse is not an error HRESULT; the outcome shows in
    // isSuccessful and parseError.
    return loaded ? S_OK : S_FALSE;
  }

  HRESULT GetSetting(bool DocumentSettings::*setting, VARIANT_BOOL* value) {
    return Guard([&] {
      auto lock = ref_.state->Lock();
      return ToVariantBool(ref_.state->settings.*setting, value);
    });
  }

  HRESULT PutSetting(bool DocumentSettings::*setting, VARIANT_BOOL value) {
    return Guard([&] {
      auto lock = ref_.state->Lock();
      // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
      ref_.state->settings.*setting = value != VARIANT_FALSE;
      return S_OK;
    });
  }

  // marshaler_ is null if FinalConstruct failed to create it, which InternalQueryInterface checks
  // before use.
  ComPtr<IUnknown> marshaler_;
};

}  // namespace

HRESULT MakeDocumentObject(const std::shared_ptr<DocumentState>& state, REFIID riid, void** out, IUnknown* outer) {
  // The document object is built on the shared state with a null second member in its NodeRef;
  // outer is passed on so the object can be aggregated.
  return CreateObject<XmlDocument>(outer, riid, out, NodeRef{state, nullptr});
}

}  // namespace norva::xml

namespace norva {

HRESULT CreateXmlDocument(IUnknown* outer, REFIID riid, void** object) {
  // Each call gets a fresh DocumentState, so separate documents share no tree, orphanage or
  // settings.
  return xml::Guard(
      [&] { return xml::MakeDocumentObject(std::make_shared<xml::DocumentState>(), riid, object, outer); });
}

}  // namespace norva
