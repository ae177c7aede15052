// norva call: create an object by ProgID and call one member through
// IDispatch, the way a script would.
#include "commands.h"

#include <norva/activation.h>
#include <norva/dispatch.h>
#include <norva/safearray.h>

#include <cstdio>

namespace norva::cli {
namespace {

// The parsed command line: properties to set in the given order, then the ProgID, the member and
// its arguments, all still as text.
struct CallRequest {
  std::vector<std::pair<std::string, std::string>> properties;
  std::string progId;
  std::string member;
  std::vector<std::string> arguments;
};

bool ParseCall(const Arguments& args, CallRequest* request) {
  std::size_t i = 0;
  // Only leading --set pairs are options; a --set after the ProgID is passed on as a member
  // argument.
  while (i + 1 < args.size() && args[i] == "--set") {
    const std::string& assignment = args[i + 1];
    const std::size_t equals = assignment.find('=');
    // A name is required: "=x" and "x" fail, while "x=" sets an empty string.
    if (equals == std::string::npos || equals == 0) return false;
    request->properties.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    i += 2;
  }
  // At least a ProgID and a member must follow the options.
  if (args.size() < i + 2) return false;
  request->progId = args[i];
  request->member = args[i + 1];
  request->arguments.assign(args.begin() + static_cast<long>(i) + 2, args.end());
  return true;
}

// A document prints as its XML; any other object as its default value.
HRESULT PrintResult(VARIANT* result) {
  // A member that returns nothing prints nothing.
  if (result->vt == VT_EMPTY) return S_OK;
  // Byte arrays are written raw with no newline, so binary results such as Reverse's come out
  // unchanged.
  if (result->vt == (VT_ARRAY | VT_UI1) && result->parray) {
    std::fwrite(result->parray->pvData, 1, result->parray->rgsabound[0].cElements, stdout);
    return S_OK;
  }
  if (result->vt == VT_DISPATCH && result->pdispVal) {
    Variant xml;
    // An object is asked for an xml property first; one without it falls through to the text
    // conversion below, which uses its default value.
    if (SUCCEEDED(InvokeByName(result->pdispVal, u"xml", DISPATCH_PROPERTYGET, {}, &xml))) {
      std::printf("%s\n", Utf16ToUtf8(BstrView(xml.bstrVal)).c_str());
      return S_OK;
    }
  }
  if (result->vt == VT_NULL) {
    std::printf("null\n");
    return S_OK;
  }
  Variant text;
  // VARIANT_ALPHABOOL makes booleans print as True or False rather than -1 or 0.
  HRESULT hr = VariantChangeType(&text, result, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) return hr;
  std::printf("%s\n", Utf16ToUtf8(BstrView(text.bstrVal)).c_str());
  return S_OK;
}

}  // namespace

int Call(const Arguments& args) {
  CallRequest request;
  if (!ParseCall(args, &request)) {
    std::fprintf(stderr, "usage: norva call [--set NAME=VALUE]... PROGID MEMBER [ARGS...]\n");
    return 2;
  }
  const std::u16string progId = Utf8ToUtf16(request.progId);
  CLSID clsid{};
  // The ProgID is looked up before anything is created, so an unknown name fails with its own
  // message.
  HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
  if (FAILED(hr)) return ReportFailure("looking up " + request.progId, hr);
  ComPtr<IDispatch> object;
  // Only in-process servers are asked for.
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, object.OutVoid());
  if (FAILED(hr)) return ReportFailure("creating " + request.progId, hr);

  for (const auto& [name, value] : request.properties) {
    // Property values are passed as strings, and the object converts them just as it does member
    // arguments.
    Variant argument(std::u16string_view(Utf8ToUtf16(value)));
    hr = InvokeByName(object.Get(), Utf8ToUtf16(name), DISPATCH_PROPERTYPUT, {static_cast<VARIANT*>(&argument), 1},
                      nullptr);
    if (FAILED(hr)) return ReportFailure("setting " + name, hr);
  }

  std::vector<Variant> arguments;
  arguments.reserve(request.arguments.size());
  // Arguments also go as strings: "norva call NorvaTest.Calculator Add 2 3" passes "2" and "3",
  // which become LONGs 2 and 3 for Add, and 5 is printed.
  for (const std::string& a : request.arguments) arguments.emplace_back(std::u16string_view(Utf8ToUtf16(a)));
  // Shallow views of the arguments, which `arguments` keeps owning.
  const std::vector<VARIANT> views(arguments.begin(), arguments.end());
  Variant result;
  // Passing both flags lets MEMBER name either a method or a readable property such as Name.
  hr = InvokeByName(object.Get(), Utf8ToUtf16(request.member), DISPATCH_METHOD | DISPATCH_PROPERTYGET, views,
                    &result);
  if (FAILED(hr)) return ReportFailure(request.progId + "." + request.member, hr);
  hr = PrintResult(&result);
  if (FAILED(hr)) return ReportFailure("printing the result", hr);
  return 0;
}

}  // namespace norva::cli
