// The scripting context of a page: how a component reaches the page's
// intrinsic objects from OnStartPage.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

namespace norva::serve {

// Every entry is a getter with dispatch ids 1 to 5 and there is no put entry, so a component can
// read the five intrinsic objects but cannot assign them through this interface.
inline constexpr norva::DispatchMember kScriptingContextMembers[] = {
    norva::PropGet<&IScriptingContext::get_Request>(u"Request", 1, 0, u"property Request"),
    norva::PropGet<&IScriptingContext::get_Response>(u"Response", 2, 0, u"property Response"),
    norva::PropGet<&IScriptingContext::get_Server>(u"Server", 3, 0, u"property Server"),
    norva::PropGet<&IScriptingContext::get_Session>(u"Session", 4, 0, u"property Session"),
    norva::PropGet<&IScriptingContext::get_Application>(u"Application", 5, 0, u"property Application"),
};
// Binds the member table to the IScriptingContext interface id; the DispatchImpl base below takes
// this table as its template argument.
inline constexpr norva::DispatchTable kScriptingContextTable{IScriptingContext::iid, u"IScriptingContext",
                                                             kScriptingContextMembers};

class ScriptingContext : public norva::DispatchImpl<IScriptingContext, kScriptingContextTable>,
                         public norva::ObjectRoot {
 public:
  // Each intrinsic pointer is taken by value and moved into its field, so the context holds its
  // own reference to every object for as long as it lives.
  ScriptingContext(norva::ComPtr<IRequest> request, norva::ComPtr<IResponse> response, norva::ComPtr<IServer> server,
                   norva::ComPtr<ISessionObject> session, norva::ComPtr<IApplicationObject> application)
      : request_(std::move(request)),
        response_(std::move(response)),
        server_(std::move(server)),
        session_(std::move(session)),
        application_(std::move(application)) {}

  // The map names only IScriptingContext, while the Server and Session objects also list
  // ISupportErrorInfo.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IScriptingContext>(this, riid, out);
  }

  // Each getter returns the result of CopyTo on its stored pointer and keeps no other state, so
  // repeated calls hand out the same object.
  HRESULT get_Request(IRequest** request) override { return request_.CopyTo(request); }
  HRESULT get_Response(IResponse** response) override { return response_.CopyTo(response); }
  HRESULT get_Server(IServer** server) override { return server_.CopyTo(server); }
  HRESULT get_Session(ISessionObject** session) override { return session_.CopyTo(session); }
  HRESULT get_Application(IApplicationObject** application) override { return application_.CopyTo(application); }

 private:
  // The five fields are set once in the constructor and never changed afterwards.
  norva::ComPtr<IRequest> request_;
  norva::ComPtr<IResponse> response_;
  norva::ComPtr<IServer> server_;
  norva::ComPtr<ISessionObject> session_;
  norva::ComPtr<IApplicationObject> application_;
};

}  // namespace norva::serve
