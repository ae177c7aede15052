// The Server object: object creation with the page events (OnStartPage and
// OnEndPage), path mapping, HTML and URL encoding and the script time-out.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/script/engine.h>
#include <norva/serve/site_paths.h>

#include <chrono>
#include <string>
#include <vector>

namespace norva::serve {

inline constexpr norva::DispatchMember kServerMembers[] = {
    norva::Method<&IServer::CreateObject>(u"CreateObject", 1, norva::kRetval, u"method CreateObject", u"bstrProgID"),
    norva::Method<&IServer::MapPath>(u"MapPath", 2, norva::kRetval, u"method MapPath", u"bstrLogicalPath"),
    norva::Method<&IServer::HTMLEncode>(u"HTMLEncode", 3, norva::kRetval, u"method HTMLEncode", u"bstrIn"),
    norva::Method<&IServer::URLEncode>(u"URLEncode", 4, norva::kRetval, u"method URLEncode", u"bstrIn"),
    norva::PropGet<&IServer::get_ScriptTimeout>(u"ScriptTimeout", 5, 0, u"property ScriptTimeout"),
    norva::PropPut<&IServer::put_ScriptTimeout>(u"ScriptTimeout", 5, 0, u"property ScriptTimeout"),
};
inline constexpr norva::DispatchTable kServerTable{IServer::iid, u"IServer", kServerMembers};

class ServerObject : public norva::DispatchImpl<IServer, kServerTable>,
                     public ISupportErrorInfo,
                     public norva::ObjectRoot {
 public:
  // pageFolder is the virtual folder relative paths of MapPath start from.
  ServerObject(SitePaths site, std::string pageFolder, LONG scriptTimeoutSeconds);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IServer, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IServer::iid ? S_OK : S_FALSE; }

  HRESULT CreateObject(BSTR progId, IDispatch** object) override;
  HRESULT MapPath(BSTR path, BSTR* physicalPath) override;
  HRESULT HTMLEncode(BSTR text, BSTR* encoded) override;
  HRESULT URLEncode(BSTR text, BSTR* encoded) override;
  HRESULT get_ScriptTimeout(LONG* seconds) override;
  HRESULT put_ScriptTimeout(LONG seconds) override;

  // From now on objects get OnStartPage with context, and ScriptTimeout
  // moves the engine's deadline (counted from start). Sets that deadline.
  void BeginPage(IScriptingContext* context, norva::script::Context* engine,
                 std::chrono::steady_clock::time_point start);
  // Calls OnEndPage on every object that had OnStartPage, newest first
  // (failures go to stderr), and lets go of the page.
  void EndPage();

 private:
  struct PageObject {
    norva::ComPtr<IDispatch> object;
    std::u16string progId;
  };

  SitePaths site_;
  std::string pageFolder_;
  LONG timeoutSeconds_;
  IScriptingContext* context_ = nullptr;  // the page's; it owns this object
  norva::script::Context* engine_ = nullptr;
  std::chrono::steady_clock::time_point start_{};
  std::vector<PageObject> pageObjects_;
};

}  // namespace norva::serve
