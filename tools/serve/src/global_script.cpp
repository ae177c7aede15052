// The application script.
#include "global_script.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "code_page_scope.h"

namespace norva::serve {
namespace {

// The fixed virtual path of the application script; it names the file and labels every error it
// raises.
constexpr std::string_view kGlobalScript = "/global.js";

PageError ErrorOf(const norva::script::ScriptError& error) {
  return PageError{std::string(kGlobalScript), error.line, error.number, error.source, error.description, error.stack};
}

PageError HostError(HRESULT hr, std::string description) {
  return PageError{std::string(kGlobalScript), 0, hr, "Page host", std::move(description), {}};
}

}  // namespace

// The engine's Application and Server globals are cleared first; the members are destroyed
// afterwards in reverse order, with engine_ last.
GlobalScript::~GlobalScript() {
  if (engine_) {
    engine_->SetGlobalObject("Application", nullptr);
    engine_->SetGlobalObject("Server", nullptr);
  }
}

bool GlobalScript::Start(PageError* error) {
  const std::string path = site_.paths.PhysicalPath(kGlobalScript);
  struct stat info {};
  // A failed lstat counts as no global.js, so Start succeeds with engine_ left null and End does
  // nothing. lstat does not follow links, so a symbolic link fails the S_ISREG test below even
  // when its target lies inside the folder.
  if (::lstat(path.c_str(), &info) != 0) return true;
  std::string resolved;
  if (!site_.paths.ResolveExisting(kGlobalScript, &resolved) || !S_ISREG(info.st_mode)) {
    *error = HostError(E_ACCESSDENIED, "global.js is not a file inside the site folder");
    return false;
  }
  std::ifstream in(resolved, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // Checked after reading: a file that could not be opened or read leaves the stream failed.
  if (!in) {
    *error = HostError(E_FAIL, "global.js cannot be read");
    return false;
  }

  // The site's code page is set for compiling and running the script, and the previous one is
  // restored on every return from Start.
  CodePageScope codePage(site_.options.codePage);
  std::shared_ptr<const norva::script::Program> program;
  norva::script::ScriptError scriptError;
  // The script is compiled before any engine exists, so a syntax error fails Start without
  // creating objects.
  if (FAILED(norva::script::Compile(text.str(), kGlobalScript, &program, &scriptError))) {
    *error = ErrorOf(scriptError);
    return false;
  }
  HRESULT hr = norva::script::Context::Create(&engine_);
  if (SUCCEEDED(hr)) hr = norva::MakeObject<ApplicationObject>(&application_, site_.application);
  // The Server object is rooted at "/", the folder of global.js.
  if (SUCCEEDED(hr)) {
    hr = norva::MakeObject<ServerObject>(&server_, site_.paths, "/", site_.options.scriptTimeoutSeconds);
  }
  if (SUCCEEDED(hr)) hr = engine_->SetGlobalObject("Application", application_.Get());
  if (SUCCEEDED(hr)) hr = engine_->SetGlobalObject("Server", server_.Get());
  if (FAILED(hr)) {
    *error = HostError(hr, "the script engine for global.js could not be started");
    return false;
  }
  hr = engine_->Run(*program, &scriptError);
  if (SUCCEEDED(hr)) hr = engine_->CallFunctionIfDefined("Application_OnStart", &scriptError);
  // Runs whether or not the script failed, releasing any Application.Lock the script left held so
  // that pages can write values.
  application_->EndPage();
  if (FAILED(hr)) {
    *error = ErrorOf(scriptError);
    return false;
  }
  return true;
}

void GlobalScript::End() {
  if (!engine_) return;
  // Application_OnEnd runs under the same code page as Start, and any leftover Application.Lock is
  // released after it.
  CodePageScope codePage(site_.options.codePage);
  norva::script::ScriptError scriptError;
  const HRESULT hr = engine_->CallFunctionIfDefined("Application_OnEnd", &scriptError);
  application_->EndPage();
  if (FAILED(hr)) LogPageError(ErrorOf(scriptError));
}

}  // namespace norva::serve
