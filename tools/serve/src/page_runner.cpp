// Running a page.
#include "page_runner.h"

#include <array>
#include <chrono>
#include <string_view>

#include "application_object.h"
#include "code_page_scope.h"
#include "intrinsic_support.h"
#include "request_object.h"
#include "scripting_context.h"
#include "server_object.h"
#include "session_object.h"
#include "worker_engine.h"

namespace norva::serve {
namespace {

// The order matches Globals(), so GlobalsScope pairs each name with the object at the same index.
constexpr std::array<std::string_view, 5> kGlobalNames{"Request", "Response", "Server", "Session", "Application"};

// The page's intrinsic objects.
struct Intrinsics {
  // Owned here until RunPage returns, so every object outlives the engine globals that point at
  // it; GlobalsScope clears those globals first.
  norva::ObjectPtr<ResponseObject> response;
  norva::ObjectPtr<RequestObject> request;
  norva::ObjectPtr<ServerObject> server;
  norva::ObjectPtr<SessionObject> session;
  norva::ObjectPtr<ApplicationObject> application;
  norva::ObjectPtr<ScriptingContext> context;

  // Each step runs only if all earlier ones succeeded, and the first failing HRESULT is returned.
  // The response is made before the session because the session object is given it, and the
  // scripting context comes last because it takes the other five.
  HRESULT Make(Site& site, const CompiledPage& page, std::shared_ptr<RequestData> data, const std::string& token,
               std::shared_ptr<SessionState> existing, UINT codePage) {
    HRESULT hr = norva::MakeObject<ResponseObject>(&response, codePage);
    if (SUCCEEDED(hr))
      hr = norva::MakeObject<RequestObject>(&request, std::move(data), std::string(kSessionCookieName));
    if (SUCCEEDED(hr)) {
      // The Server object's base folder is the folder of the first of the page's source files.
      hr = norva::MakeObject<ServerObject>(&server, site.paths,
                                           SitePaths::FolderOf(page.source.files.front().virtualPath),
                                           site.options.scriptTimeoutSeconds);
    }
    if (SUCCEEDED(hr)) {
      hr = norva::MakeObject<SessionObject>(&session, site.sessions, token, std::move(existing), response,
                                            page.source.codePage != 0);
    }
    if (SUCCEEDED(hr)) hr = norva::MakeObject<ApplicationObject>(&application, site.application);
    if (SUCCEEDED(hr)) {
      hr = norva::MakeObject<ScriptingContext>(
          &context, norva::ComPtr<IRequest>(request.Get()), norva::ComPtr<IResponse>(response.Get()),
          norva::ComPtr<IServer>(server.Get()), norva::ComPtr<ISessionObject>(session.Get()),
          norva::ComPtr<IApplicationObject>(application.Get()));
    }
    return hr;
  }

  std::array<IDispatch*, 5> Globals() const {
    return {request.Get(), response.Get(), server.Get(), session.Get(), application.Get()};
  }
};

// Makes the objects globals of the engine for as long as the page runs.
class GlobalsScope {
 public:
  // Global i is named kGlobalNames[i]; with the order of Globals(), "Request" gets the request
  // object, and so on.
  GlobalsScope(norva::script::Context* engine, const Intrinsics& objects) : engine_(engine) {
    const auto globals = objects.Globals();
    for (std::size_t i = 0; i < kGlobalNames.size(); ++i) engine_->SetGlobalObject(kGlobalNames[i], globals[i]);
  }
  // Sets every name back to null so that the thread's engine keeps no reference to this page's
  // objects once the page has run.
  ~GlobalsScope() {
    for (std::string_view name : kGlobalNames) engine_->SetGlobalObject(name, nullptr);
  }
  GlobalsScope(const GlobalsScope&) = delete;
  GlobalsScope& operator=(const GlobalsScope&) = delete;

 private:
  norva::script::Context* engine_;
};

PageError EngineFailure(const CompiledPage& page, HRESULT hr) {
  return PageError{page.source.files.front().virtualPath,     0, hr, "Page host",
                   "The script engine could not be started.", {}};
}

}  // namespace

PageResponse ErrorResponse(const PageError& error) {
  LogPageError(error);
  PageResponse response;
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  response.body = ErrorPageHtml(error);
  return response;
}

PageResponse RunPage(Site& site, const CompiledPage& page, std::shared_ptr<RequestData> request,
                     const std::string& sessionToken) {
  // With no cookie there is no lookup, and existing stays null.
  std::shared_ptr<SessionState> existing = sessionToken.empty() ? nullptr : site.sessions.Find(sessionToken);
  // The page's directive wins, then the session's code page, then the site default. Example:
  // directive 0 and a session reporting 65001 give 65001; directive 0 and no session give
  // site.options.codePage.
  const UINT codePage = page.source.codePage ? page.source.codePage
                        : existing           ? existing->CodePage()
                                             : site.options.codePage;
  // Kept for the whole call, so work done under it while the script runs, such as the Request
  // collections built on first use, sees this code page.
  CodePageScope codePageScope(codePage);

  norva::script::Context* engine = nullptr;
  HRESULT hr = WorkerEngine(&engine);
  if (FAILED(hr)) return ErrorResponse(EngineFailure(page, hr));
  Intrinsics objects;
  hr = objects.Make(site, page, std::move(request), sessionToken, std::move(existing), codePage);
  if (FAILED(hr)) return ErrorResponse(EngineFailure(page, hr));

  norva::script::ScriptError scriptError;
  {
    GlobalsScope globals(engine, objects);
    // The page's start time is taken here, just before the script runs.
    objects.server->BeginPage(objects.context.Get(), engine, std::chrono::steady_clock::now());
    hr = engine->Run(*page.program, &scriptError);
    objects.server->EndPage();
    objects.application->EndPage();
    // These end steps run whatever Run returned, and before GlobalsScope leaves at the closing
    // brace.
    engine->ReleaseEnvironment();
  }
  // A run that returns E_PAGE_ENDED, or fails after the Response has been ended, is not an error:
  // the output produced so far is answered.
  const bool failed = FAILED(hr) && hr != E_PAGE_ENDED && !objects.response->Ended();
  PageResponse response = objects.response->Finish();
  // The session is ended whether or not the page failed, so its cookie is added to a 500 answer
  // too.
  const std::string sessionCookie = objects.session->EndPage();
  // The 500 page replaces the response entirely, buffered body and headers included.
  if (failed) response = ErrorResponse(page.ErrorOf(scriptError));
  if (!sessionCookie.empty()) response.headers.emplace_back("Set-Cookie", sessionCookie);
  return response;
}

}  // namespace norva::serve
