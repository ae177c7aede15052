// The Server object.
#include "server_object.h"

#include <norva/activation.h>
#include <norva/codepage.h>
#include <norva/error_info.h>

#include <cstdio>

#include "intrinsic_support.h"
#include "web_encoding.h"

namespace norva::serve {
namespace {

// The source name given with every failure this object reports.
constexpr std::u16string_view kSource = u"Server object";

// Asks the object for the DISPID of name, and success means the member exists; the name is copied
// because the names array holds non-const pointers.
bool HasMember(IDispatch* object, const char16_t* name) {
  std::u16string text(name);
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  return SUCCEEDED(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
}

// The failure of a creation, with what the runtime said about it.
HRESULT CreationFailure(std::u16string_view progId, HRESULT hr) {
  // Example: "Server.CreateObject failed for 'A.B': the class is not registered." The runtime's
  // thread error text comes first, and the fixed reasons are used only when that text is empty.
  std::u16string description = u"Server.CreateObject failed for '" + std::u16string(progId) + u"'";
  norva::ErrorTexts texts;
  if (norva::TakeThreadError(&texts) && !texts.description.empty()) {
    description.append(u": ").append(texts.description);
  } else if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
    description.append(u": the class is not registered.");
  } else {
    description.append(u".");
  }
  return ReportFailure(kSource, description, hr);
}

}  // namespace

ServerObject::ServerObject(SitePaths site, std::string pageFolder, LONG scriptTimeoutSeconds)
    : site_(std::move(site)), pageFolder_(std::move(pageFolder)), timeoutSeconds_(scriptTimeoutSeconds) {}

HRESULT ServerObject::CreateObject(BSTR progId, IDispatch** object) {
  if (!object) return E_POINTER;
  return Guard([&] {
    const std::u16string_view name = norva::BstrView(progId);
    // Clears the thread's error info so that CreationFailure cannot pick up a stale description
    // from an earlier call.
    SetErrorInfo(0, nullptr);
    CLSID clsid{};
    // A null progId is looked up as an empty name.
    HRESULT hr = CLSIDFromProgID(progId ? progId : u"", &clsid);
    if (FAILED(hr)) return CreationFailure(name, hr);
    norva::ComPtr<IDispatch> created;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IDispatch::iid, created.OutVoid());
    if (FAILED(hr)) return CreationFailure(name, hr);
    // The object gets OnStartPage only while a page is running and only when it has that member;
    // if the call fails, hr is returned and created releases the new object.
    if (context_ && HasMember(created.Get(), u"OnStartPage")) {
      norva::Variant argument = norva::Variant::FromUnknown(context_);
      norva::Variant ignored;
      hr = norva::InvokeByName(created.Get(), u"OnStartPage", DISPATCH_METHOD,
                               std::span<const VARIANT>(static_cast<const VARIANT*>(&argument), 1), &ignored);
      if (FAILED(hr)) return hr;
      // Recorded so that EndPage can call OnEndPage on it.
      pageObjects_.push_back(PageObject{created, std::u16string(name)});
    }
    *object = created.Detach();
    return S_OK;
  });
}

HRESULT ServerObject::MapPath(BSTR path, BSTR* physicalPath) {
  if (!physicalPath) return E_POINTER;
  return Guard([&] {
    std::string normalized;
    // Normalize resolves the path against pageFolder_ and fails for any path that leaves the site;
    // the root "/" becomes an empty path for PhysicalPath.
    if (!SitePaths::Normalize(norva::Utf16ToUtf8(norva::BstrView(path)), pageFolder_, &normalized)) {
      return ReportFailure(kSource, u"MapPath cannot map a path outside the site folder.", E_INVALIDARG);
    }
    return ReturnText(norva::Utf8ToUtf16(site_.PhysicalPath(normalized == "/" ? "" : normalized)), physicalPath);
  });
}

HRESULT ServerObject::HTMLEncode(BSTR text, BSTR* encoded) {
  return Guard([&] { return ReturnText(HtmlEncode(norva::BstrView(text)), encoded); });
}

// Encodes the text's bytes in the page's code page.
HRESULT ServerObject::URLEncode(BSTR text, BSTR* encoded) {
  return Guard([&] {
    std::string bytes;
    // CP_THREAD_ACP follows the code page that Session.CodePage may set for the thread, so the
    // same text can produce different bytes on different pages.
    norva::EncodeCodePage(CP_THREAD_ACP, norva::BstrView(text), &bytes);
    return ReturnText(norva::Utf8ToUtf16(UrlEncode(bytes)), encoded);
  });
}

HRESULT ServerObject::get_ScriptTimeout(LONG* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = timeoutSeconds_;
  return S_OK;
}

HRESULT ServerObject::put_ScriptTimeout(LONG seconds) {
  // Zero and negative values are rejected, and the timeout stays as it was.
  if (seconds <= 0) return ReportFailure(kSource, u"ScriptTimeout is a number of seconds above zero.", E_INVALIDARG);
  timeoutSeconds_ = seconds;
  // The deadline counts from the page's start, not from this call: ScriptTimeout = 30 set 10 s
  // into the page leaves 20 s.
  if (engine_) engine_->SetDeadline(start_ + std::chrono::seconds(seconds));
  return S_OK;
}

void ServerObject::BeginPage(IScriptingContext* context, norva::script::Context* engine,
                             std::chrono::steady_clock::time_point start) {
  context_ = context;
  engine_ = engine;
  start_ = start;
  // With no engine, the timeout is only stored and no deadline is set.
  if (engine_) engine_->SetDeadline(start_ + std::chrono::seconds(timeoutSeconds_));
}

void ServerObject::EndPage() {
  context_ = nullptr;
  engine_ = nullptr;
  // The list is moved out and emptied before any call, so the loop walks a vector that no callback
  // can change, and a second EndPage finds nothing to do.
  std::vector<PageObject> objects = std::move(pageObjects_);
  pageObjects_.clear();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    norva::Variant ignored;
    const HRESULT hr = norva::InvokeByName(it->object.Get(), u"OnEndPage", DISPATCH_METHOD, {}, &ignored);
    // An object without OnEndPage (DISP_E_UNKNOWNNAME) is skipped silently; any other failure is
    // logged and the loop continues.
    if (SUCCEEDED(hr) || hr == DISP_E_UNKNOWNNAME) continue;
    norva::ErrorTexts texts;
    norva::TakeThreadError(&texts);
    std::fprintf(stderr, "norva serve: OnEndPage of %s failed: HRESULT 0x%08X %s\n",
                 norva::Utf16ToUtf8(it->progId).c_str(), static_cast<unsigned>(hr),
                 norva::Utf16ToUtf8(texts.description).c_str());
  }
}

}  // namespace norva::serve
