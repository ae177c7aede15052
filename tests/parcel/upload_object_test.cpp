// "NORVA.Upload" end to end in this process: registered in a private
// registry, created by ProgID, started with a stand-in page host and driven
// through IDispatch by name as a page script drives it.
#include "multipart_body.h"
#include "parcel_module.h"
#include "request_double.h"
#include "scratch_folder.h"

#include <norva/codepage.h>
#include <norva/error_info.h>
#include <norva/files.h>
#include <norva/parcel/parcel.h>
#include <norva/registry.h>
#include <norva/safearray.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using namespace norva::parcel;
using namespace parceltest;
using norva::ComPtr;
using norva::Variant;

// The object's descriptions for its own failure codes; tests compare TakeDescription with them
// character for character.
const std::u16string kNotStarted = u"OnStartPage was not called. Please check the way how you construct this object.";
const std::u16string kNotParsed = u"Uploaded stream was not parsed. You need to call \"Upload\" first.";
const std::u16string kTooLarge =
    u"The size of an uploaded file exceeded the maximum defined by the property MaxFileSize.";
const std::u16string kQuotaReached =
    u"The uploaded file(s) cannot be saved due to the diskquota specified was reached.";
const std::u16string kExtensionRefused = u"The file extension is not allowed.";

HRESULT StartPage(IDispatch* upload, const PostedRequest& request, std::shared_ptr<HostLog> log = nullptr) {
  ComPtr<IUnknown> context = MakeScriptingContext(request, std::move(log));
  return Call(upload, u"OnStartPage", {Variant::FromUnknown(context.Get())});
}

// EXPECT rather than ASSERT, since this helper returns a value; a failed start shows up, but the
// test goes on with the object.
ComPtr<IDispatch> StartedUpload(const std::string& body) {
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  EXPECT_EQ(StartPage(upload.Get(), {body}), S_OK);
  return upload;
}

// Upload's HRESULT, the count it wrote and the description it left.
struct UploadResult {
  HRESULT hr;
  LONG count;
  std::u16string description;
};

// Upload through the vtable, where the count comes back with a failure too
// (a script sees only the failure).
UploadResult RunUpload(IDispatch* upload) {
  // Clears any description left by earlier calls, so the one read afterwards belongs to this
  // Upload.
  norva::TakeThreadError(nullptr);
  ComPtr<IUpload> typed;
  EXPECT_EQ(upload->QueryInterface(IUpload::iid, typed.OutVoid()), S_OK);
  // Starts at -1 so a test can tell that Upload wrote the count; the not-started tests see 0.
  LONG count = -1;
  const HRESULT hr = typed->Upload(&count);
  return {hr, count, TakeDescription()};
}

// VariantChangeType to VT_BSTR reads a dispatch object's default value, which is how an item
// object becomes its text.
std::u16string TextOf(const Variant& value) {
  Variant text;
  EXPECT_EQ(VariantChangeType(&text, &value, 0, VT_BSTR), S_OK);
  return std::u16string(norva::BstrView(text.bstrVal));
}

// form("name") as a script reads it: the item's default member.
std::u16string FormValue(IDispatch* upload, std::u16string_view name) {
  Variant item;
  EXPECT_EQ(Call(upload, u"Form", {Text(name)}, &item), S_OK);
  return TextOf(item);
}

LONG CountOf(IDispatch* upload, std::u16string_view collection) {
  Variant object;
  EXPECT_EQ(Get(upload, collection, &object), S_OK);
  Variant count;
  EXPECT_EQ(Get(object.pdispVal, u"Count", &count), S_OK);
  return count.lVal;
}

// One UploadedFileInfo item's FileName, FormName, CliPath and FileLen; the defaulted == lets whole
// lists be compared at once.
struct Record {
  std::u16string fileName;
  std::u16string formName;
  std::u16string clientPath;
  LONG length;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << norva::Utf16ToUtf8(r.fileName) << ", " << norva::Utf16ToUtf8(r.formName) << ", "
             << norva::Utf16ToUtf8(r.clientPath) << ", " << r.length << "}";
}

// Items are read by 1-based index, from 1 up to Count.
std::vector<Record> Records(IDispatch* upload) {
  Variant files;
  EXPECT_EQ(Get(upload, u"UploadedFileInfo", &files), S_OK);
  std::vector<Record> records;
  const LONG count = CountOf(upload, u"UploadedFileInfo");
  for (LONG i = 1; i <= count; ++i) {
    Variant item;
    EXPECT_EQ(Call(files.pdispVal, u"Item", {Number(i)}, &item), S_OK);
    Variant fileName, formName, clientPath, length;
    Get(item.pdispVal, u"FileName", &fileName);
    Get(item.pdispVal, u"FormName", &formName);
    Get(item.pdispVal, u"CliPath", &clientPath);
    Get(item.pdispVal, u"FileLen", &length);
    records.push_back({std::u16string(norva::BstrView(fileName.bstrVal)),
                       std::u16string(norva::BstrView(formName.bstrVal)),
                       std::u16string(norva::BstrView(clientPath.bstrVal)), length.lVal});
  }
  return records;
}

// Folder paths are UTF-8 here and go to the object as UTF-16.
std::u16string Wide(const std::string& text) { return norva::Utf8ToUtf16(text); }

// ReadRegistry reads the private registry the module was registered into. The upload class has a
// version-independent ProgID with CurVer, a Programmable key and ThreadingModel Both. Each item
// class is checked for its .1 ProgID's CLSID, a lowercase both, no CurVer and no Programmable key,
// and must still be creatable by its ProgID without version.
TEST(UploadRegistration, WritesTheClassesOfTheModule) {
  norva::RegistryTree tree;
  ASSERT_EQ(norva::ReadRegistry(&tree), S_OK);
  const std::u16string upload = u"CLSID\\{664C9E97-E58C-4BD1-A283-46BB68DB37EC}";
  EXPECT_EQ(tree.GetValue(u"NORVA.Upload"), u"Upload Class");
  EXPECT_EQ(tree.GetValue(u"NORVA.Upload\\CurVer"), u"NORVA.Upload.1");
  EXPECT_EQ(tree.GetValue(u"NORVA.Upload.1\\CLSID"), u"{664C9E97-E58C-4BD1-A283-46BB68DB37EC}");
  EXPECT_EQ(tree.GetValue(upload + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_EQ(tree.GetValue(upload + u"\\TypeLib"), u"{986D8673-A3AB-47AA-B7BE-EE3B5CB53151}");
  EXPECT_TRUE(tree.KeyExists(upload + u"\\Programmable"));
  EXPECT_EQ(tree.GetValue(u"TypeLib\\{986D8673-A3AB-47AA-B7BE-EE3B5CB53151}\\1.0"), u"Parcel 1.0 Type Library");

  struct ItemClass {
    const char16_t* progId;
    const char16_t* clsid;
    const char16_t* description;
  };
  for (const ItemClass& c :
       {ItemClass{u"Parcel.FormItems", u"{BE07D1B1-94E4-4B53-A933-A91E6C39CA7A}", u"FormItems Class"},
        ItemClass{u"Parcel.FormItem", u"{4A7CADFF-C18A-42B9-B8FD-10C47A6B0D34}", u"FormItem Class"},
        ItemClass{u"Parcel.UploadedFileInfo", u"{3042BD5B-B236-45DA-945A-26D1619EE047}", u"UploadedFileInfo Class"},
        ItemClass{u"Parcel.FileItem", u"{5645508B-31A4-4CFF-96F4-6CA914ADFB85}", u"FileItem Class"}}) {
    const std::u16string progId = c.progId;
    const std::u16string key = u"CLSID\\" + std::u16string(c.clsid);
    EXPECT_EQ(tree.GetValue(progId + u".1\\CLSID"), c.clsid);
    EXPECT_EQ(tree.GetValue(progId), c.description);
    EXPECT_FALSE(tree.KeyExists(progId + u"\\CurVer"));
    EXPECT_EQ(tree.GetValue(key + u"\\InprocServer32", u"ThreadingModel"), u"both");
    EXPECT_FALSE(tree.KeyExists(key + u"\\Programmable"));
    EXPECT_TRUE(CreateByProgId(progId));
  }
}

TEST(UploadObject, SavesFilesAndListsFieldsOfAPost) {
  ScratchFolder folder;
  // i * 31 % 256 passes through all 256 byte values in every run of 256 bytes, since 31 and 256
  // share no factor, so NULs, CRs and LFs appear throughout the 70000 bytes.
  std::string photo(70000, '\0');
  for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 31 % 256);
  // Tags and tags differ only in case, and the last file is empty.
  const std::string body = MultipartBody(kFirefoxBoundary)
                               .Field("title", "Holiday")
                               .File("photo", "C:\\pics\\Photo.JPG", photo, "image/jpeg")
                               .Field("Tags", "sea")
                               .File("notes", "notes.txt", "line one\r\nline two")
                               .Field("tags", "sun")
                               .File("nothing", "empty.txt", "")
                               .Build();
  auto log = std::make_shared<HostLog>();
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  ASSERT_EQ(StartPage(upload.Get(), {body}, log), S_OK);
  // All host calls happen during OnStartPage: the whole body is read at once by one BinaryRead
  // whose VT_I4 count is the body size.
  EXPECT_EQ(log->calls, (std::vector<std::string>{"Request", "Response", "Server", "TotalBytes", "BinaryRead"}));
  EXPECT_EQ(log->countType, VT_I4);
  EXPECT_EQ(log->countAsked, static_cast<LONG>(body.size()));

  ASSERT_EQ(Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path()))), S_OK);
  ASSERT_EQ(Put(upload.Get(), u"SaveFileWithPrefix", Text(u"u7_")), S_OK);
  ASSERT_EQ(Put(upload.Get(), u"SaveFileWithSuffix", Text(u"_a")), S_OK);
  Variant uploaded;
  // Two files are saved; the empty one is neither saved nor counted.
  ASSERT_EQ(Call(upload.Get(), u"Upload", {}, &uploaded), S_OK);
  EXPECT_EQ(uploaded.vt, VT_I4);
  EXPECT_EQ(uploaded.lVal, 2);

  // The stored name is the prefix, the base name without extension, the suffix, then the
  // extension; the notes length 18 is 8 + 2 + 8 for the two lines and their CRLF.
  EXPECT_EQ(folder.Listing(), "u7_Photo_a.JPG u7_notes_a.txt");
  EXPECT_EQ(folder.Read("u7_Photo_a.JPG"), photo);
  EXPECT_EQ(folder.Read("u7_notes_a.txt"), "line one\r\nline two");
  EXPECT_EQ(Records(upload.Get()), (std::vector<Record>{{u"u7_Photo_a.JPG", u"photo", u"C:\\pics\\Photo.JPG", 70000},
                                                        {u"u7_notes_a.txt", u"notes", u"notes.txt", 18}}));

  // Form lookups ignore case, and the values of fields whose names differ only in case are joined
  // with a comma in posting order.
  EXPECT_EQ(FormValue(upload.Get(), u"TITLE"), u"Holiday");
  EXPECT_EQ(FormValue(upload.Get(), u"tags"), u"sea,sun");
  EXPECT_EQ(CountOf(upload.Get(), u"Form"), 3);
  Variant value;
  ASSERT_EQ(Get(upload.Get(), u"NumOfUploadedFiles", &value), S_OK);
  EXPECT_EQ(value.lVal, 2);
  // UploadedFileName and UploadedFileLen report the first saved file.
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileName", &value), S_OK);
  EXPECT_EQ(norva::BstrView(value.bstrVal), u"u7_Photo_a.JPG");
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileLen", &value), S_OK);
  EXPECT_EQ(value.lVal, 70000);
  ASSERT_EQ(Get(upload.Get(), u"UpLoadPath", &value), S_OK);
  EXPECT_EQ(norva::BstrView(value.bstrVal), Wide(folder.Path()));

  // A second Upload on the same page parses nothing and adds nothing.
  const UploadResult again = RunUpload(upload.Get());
  EXPECT_EQ(again.hr, S_OK);
  EXPECT_EQ(again.count, 2);
  EXPECT_EQ(CountOf(upload.Get(), u"Form"), 3);
}

TEST(UploadObject, ReportsWhatItNeedsBeforeAndAfterThePage) {
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  Variant value;
  struct Before {
    const char16_t* member;
    std::u16string description;
  };
  for (const Before& b : {Before{u"Form", kNotStarted}, Before{u"UploadedFileInfo", kNotStarted},
                          Before{u"NumOfUploadedFiles", kNotStarted}, Before{u"UploadedFileLen", u"<none>"},
                          Before{u"UploadedFileName", u"<none>"}}) {
    SCOPED_TRACE(norva::Utf16ToUtf8(b.member));
    EXPECT_EQ(Get(upload.Get(), b.member, &value), E_UPLOAD_NOT_STARTED);
    EXPECT_EQ(TakeDescription(), b.description);
  }
  const UploadResult notStarted = RunUpload(upload.Get());
  EXPECT_EQ(notStarted.hr, E_UPLOAD_NOT_STARTED);
  // Upload writes a count of 0 even as it fails.
  EXPECT_EQ(notStarted.count, 0);
  EXPECT_EQ(notStarted.description, kNotStarted);

  ASSERT_EQ(StartPage(upload.Get(), {MultipartBody().Field("a", "1").Build()}), S_OK);
  // Started but not yet parsed: the collections report E_UPLOAD_NOT_PARSED, while UploadedFileName
  // succeeds with a null string.
  for (const char16_t* member : {u"Form", u"UploadedFileInfo", u"NumOfUploadedFiles"}) {
    EXPECT_EQ(Get(upload.Get(), member, &value), E_UPLOAD_NOT_PARSED);
    EXPECT_EQ(TakeDescription(), kNotParsed);
  }
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileName", &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(value.bstrVal, nullptr);
  ASSERT_EQ(RunUpload(upload.Get()).hr, S_OK);
  EXPECT_EQ(FormValue(upload.Get(), u"a"), u"1");

  // OnEndPage returns the object to the not-started state.
  ASSERT_EQ(Call(upload.Get(), u"OnEndPage", {}), S_OK);
  EXPECT_EQ(Get(upload.Get(), u"Form", &value), E_UPLOAD_NOT_STARTED);
  EXPECT_EQ(TakeDescription(), kNotStarted);
}

TEST(UploadObject, BodiesWithoutPartsGiveNoFieldsAndNoFiles) {
  struct BodyCase {
    const char* what;
    PostedRequest request;
    bool parsed;
  };
  // Of these bodies only the missing one leaves the object unparsed. An empty body, one without
  // CRLF, one with a single delimiter and one whose first line is over 255 bytes all parse to no
  // parts, and Upload succeeds with 0 in each case.
  const BodyCase cases[] = {
      {"no body at all", {.body = "", .withoutBody = true}, false},
      {"an empty body", {.body = ""}, true},
      {"no line break", {.body = "just some text"}, true},
      {"a single delimiter", {.body = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"}, true},
      {"a first line too long for a delimiter", {.body = std::string(300, '-') + "\r\n"}, true},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
    ASSERT_EQ(StartPage(upload.Get(), c.request), S_OK);
    const UploadResult result = RunUpload(upload.Get());
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(result.description, u"<none>");
    Variant form;
    if (c.parsed) {
      EXPECT_EQ(CountOf(upload.Get(), u"Form"), 0);
    } else {
      EXPECT_EQ(Get(upload.Get(), u"Form", &form), E_UPLOAD_NOT_PARSED);
    }
  }
}

TEST(UploadObject, StartFailuresComeFromTheHost) {
  const std::string body = MultipartBody().Field("a", "1").Build();
  // A host failure code passed through unchanged; the tests only compare it.
  const HRESULT refused = MakeHr(0x80004021);
  struct StartCase {
    const char* what;
    PostedRequest request;
    std::vector<std::string> calls;
  };
  // Each case fails one host call; the log shows that the calls stop right at the failing one,
  // which is itself logged.
  const StartCase cases[] = {
      {"request", {.body = body, .requestFailure = refused}, {"Request"}},
      {"response", {.body = body, .responseFailure = refused}, {"Request", "Response"}},
      {"server", {.body = body, .serverFailure = refused}, {"Request", "Response", "Server"}},
      {"total bytes", {.body = body, .totalBytesFailure = refused}, {"Request", "Response", "Server", "TotalBytes"}},
      {"binary read",
       {.body = body, .binaryReadFailure = refused},
       {"Request", "Response", "Server", "TotalBytes", "BinaryRead"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
    auto log = std::make_shared<HostLog>();
    // OnStartPage returns the host's failure as it is, and the object stays unstarted.
    EXPECT_EQ(StartPage(upload.Get(), c.request, log), refused);
    EXPECT_EQ(log->calls, c.calls);
    EXPECT_EQ(RunUpload(upload.Get()).hr, E_UPLOAD_NOT_STARTED);
  }

  ComPtr<IUpload> upload;
  ASSERT_EQ(CreateByProgId(u"NORVA.Upload").As(&upload), S_OK);
  // A null context gives E_POINTER, and an object without a scripting context gives E_NOINTERFACE.
  EXPECT_EQ(upload->OnStartPage(nullptr), E_POINTER);
  EXPECT_EQ(upload->OnStartPage(MakeUnrelatedObject().Get()), E_NOINTERFACE);

  // A started page whose next start fails keeps nothing of its old body.
  ComPtr<IDispatch> started = StartedUpload(body);
  // Unlike a failed first start, a failed restart leaves the object started: Upload succeeds with
  // 0 files rather than reporting E_UPLOAD_NOT_STARTED.
  EXPECT_EQ(StartPage(started.Get(), {.body = body, .binaryReadFailure = refused}), refused);
  const UploadResult after = RunUpload(started.Get());
  EXPECT_EQ(after.hr, S_OK);
  EXPECT_EQ(after.count, 0);
}

TEST(UploadObject, SettingsKeepTheirRules) {
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  ComPtr<IUpload> typed;
  ASSERT_EQ(upload.As(&typed), S_OK);
  Variant value;
  ASSERT_EQ(Get(upload.Get(), u"UpLoadPath", &value), S_OK);
  EXPECT_EQ(value.bstrVal, nullptr) << "no folder: a null string";
  ASSERT_EQ(Put(upload.Get(), u"UpLoadPath", Text(u"/srv/up")), S_OK);
  ASSERT_EQ(Put(upload.Get(), u"UpLoadPath", Text(u"")), S_OK);
  ASSERT_EQ(Get(upload.Get(), u"UpLoadPath", &value), S_OK);
  EXPECT_EQ(norva::BstrView(value.bstrVal), u"/srv/up") << "an empty value is ignored";
  // Out pointers must point to null: passing the old string back in is refused with E_INVALIDARG,
  // and a null pointer gives E_POINTER.
  BSTR occupied = value.bstrVal;
  EXPECT_EQ(typed->get_UpLoadPath(&occupied), E_INVALIDARG);
  EXPECT_EQ(typed->get_UpLoadPath(nullptr), E_POINTER);

  // MaxFileSize must be above 0.
  EXPECT_EQ(Put(upload.Get(), u"MaxFileSize", Number(0)), E_INVALIDARG);
  EXPECT_EQ(Put(upload.Get(), u"MaxFileSize", Number(-5)), E_INVALIDARG);
  // CY counts ten-thousandths, so an int64 of -1 is -0.0001, still refused as negative.
  CY negative{};
  negative.int64 = -1;
  EXPECT_EQ(typed->put_UserDiskQuota(negative), E_INVALIDARG);
  // A count that already holds 3 on entry is refused as well.
  LONG occupiedCount = 3;
  EXPECT_EQ(typed->get_NumOfUploadedFiles(&occupiedCount), E_INVALIDARG);

  // Only VARIANT_TRUE itself sets a flag: 1 clears RejectEmptyExtension, so
  // the extensionless file x is accepted.
  ComPtr<IDispatch> listing = StartedUpload(MultipartBody().File("f", "x", "data").Build());
  ComPtr<IUpload> listingTyped;
  ASSERT_EQ(listing.As(&listingTyped), S_OK);
  ASSERT_EQ(listingTyped->put_RejectEmptyExtension(static_cast<VARIANT_BOOL>(1)), S_OK);
  EXPECT_EQ(RunUpload(listing.Get()).count, 1);

  // Error info is supported for IUpload alone; IDispatch gets S_FALSE.
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(upload.As(&support), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IUpload::iid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
  ComPtr<IUnknown> marshaler;
  EXPECT_EQ(upload->QueryInterface(IMarshal::iid, marshaler.OutVoid()), S_OK) << "the free-threaded marshaler";
}

TEST(UploadObject, MaximumFileSizeAcceptsExactlyTheMaximum) {
  struct SizeCase {
    LONG size;
    HRESULT hr;
    std::u16string description;
  };
  // 100 bytes under a maximum of 100 are saved; 101 bytes fail with a description and leave no
  // file.
  for (const SizeCase& c : {SizeCase{100, S_OK, u"<none>"}, SizeCase{101, E_UPLOAD_FILE_TOO_LARGE, kTooLarge}}) {
    SCOPED_TRACE(c.size);
    ScratchFolder folder;
    ComPtr<IDispatch> upload = StartedUpload(MultipartBody().File("f", "a.bin", std::string(c.size, 'x')).Build());
    Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
    Put(upload.Get(), u"MaxFileSize", Number(100));
    const UploadResult result = RunUpload(upload.Get());
    EXPECT_EQ(result.hr, c.hr);
    EXPECT_EQ(result.description, c.description);
    // The file exists exactly when the upload succeeded.
    EXPECT_EQ(folder.Has("a.bin"), c.hr == S_OK);
  }
}

// Quota 1000 with 400 bytes used: 599 more bytes fit, 600 do not.
TEST(UploadObject, QuotaRefusesAFileThatUsesUpTheSpaceLeft) {
  struct QuotaCase {
    std::size_t size;
    HRESULT hr;
    std::u16string description;
  };
  for (const QuotaCase& c : {QuotaCase{599, S_OK, u"<none>"}, QuotaCase{600, E_UPLOAD_QUOTA_REACHED, kQuotaReached}}) {
    SCOPED_TRACE(c.size);
    ScratchFolder folder;
    folder.Put("old.bin", std::string(400, 'o'));
    ComPtr<IDispatch> upload = StartedUpload(MultipartBody().File("f", "a.bin", std::string(c.size, 'x')).Build());
    Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
    Put(upload.Get(), u"UserDiskQuota", Number(1000));
    const UploadResult result = RunUpload(upload.Get());
    EXPECT_EQ(result.hr, c.hr);
    EXPECT_EQ(result.description, c.description);
    EXPECT_EQ(folder.Has("a.bin"), c.hr == S_OK);
  }

  // The space left shrinks with every file written in the same upload.
  ScratchFolder folder;
  folder.Put("old.bin", std::string(400, 'o'));
  // Two 300-byte files on top of 400 used bytes: the first brings the total to 700, the second
  // would reach 1000, so the call fails and the first file is removed as well.
  ComPtr<IDispatch> upload = StartedUpload(
      MultipartBody().File("f", "a.bin", std::string(300, 'a')).File("g", "b.bin", std::string(300, 'b')).Build());
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  Put(upload.Get(), u"UserDiskQuota", Number(1000));
  const UploadResult result = RunUpload(upload.Get());
  EXPECT_EQ(result.hr, E_UPLOAD_QUOTA_REACHED);
  EXPECT_EQ(folder.Listing(), "old.bin") << "the first file was undone";
}

TEST(UploadObject, UserDiskSpaceLeftIsTheQuotaLessTheUsedBytes) {
  ScratchFolder folder;
  folder.Put("big.bin", std::string(1500, 'b'));
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  Variant left;
  ASSERT_EQ(Get(upload.Get(), u"UserDiskSpaceLeft", &left), S_OK);
  EXPECT_EQ(left.vt, VT_CY);
  EXPECT_EQ(left.cyVal.int64, 0) << "no folder, no quota";
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  // A quota given as the text 1000.75 counts as 1000: 1000 - 1500 gives -500, held as -500 * 10000
  // in CY's ten-thousandths, so the space left can go below zero.
  Put(upload.Get(), u"UserDiskQuota", Text(u"1000.75"));
  ASSERT_EQ(Get(upload.Get(), u"UserDiskSpaceLeft", &left), S_OK);
  EXPECT_EQ(left.cyVal.int64, -500 * 10000);
  // A missing folder fails the measurement with ERROR_FILE_NOT_FOUND.
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder / "missing")));
  EXPECT_EQ(Get(upload.Get(), u"UserDiskSpaceLeft", &left), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(folder.Has("missing")) << "measuring creates nothing";
}

// A quota makes Upload create a missing folder one level deep. Without a quota, a missing folder
// fails file creation with no description. Two missing levels fail even under a quota, and that
// failure carries the system's message.
TEST(UploadObject, AMissingFolderIsCreatedOnlyUnderAQuota) {
  const std::string body = MultipartBody().File("f", "a.bin", "abc").Build();
  {
    ScratchFolder folder;
    ComPtr<IDispatch> upload = StartedUpload(body);
    Put(upload.Get(), u"UpLoadPath", Text(Wide(folder / "new")));
    Put(upload.Get(), u"UserDiskQuota", Number(1000));
    EXPECT_EQ(RunUpload(upload.Get()).hr, S_OK);
    EXPECT_EQ(folder.Read("new/a.bin"), "abc");
  }
  {
    ScratchFolder folder;
    ComPtr<IDispatch> upload = StartedUpload(body);
    Put(upload.Get(), u"UpLoadPath", Text(Wide(folder / "new")));
    const UploadResult result = RunUpload(upload.Get());
    EXPECT_EQ(result.hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(result.description, u"<none>") << "a file that cannot be created is not described";
    EXPECT_EQ(result.count, 0);
  }
  {
    ScratchFolder folder;
    ComPtr<IDispatch> upload = StartedUpload(body);
    Put(upload.Get(), u"UpLoadPath", Text(Wide(folder / "no/such")));
    Put(upload.Get(), u"UserDiskQuota", Number(1000));
    const UploadResult result = RunUpload(upload.Get());
    EXPECT_EQ(result.hr, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(result.description, u"The system cannot find the path specified.\r\n")
        << "a folder that cannot be created is";
  }
}

// A refused extension does not stop the walk, but the call fails in the
// end and the undo deletes what it wrote; the fields stay.
TEST(UploadObject, FailedUploadsDeleteWhatTheyWrote) {
  ScratchFolder folder;
  folder.Put("earlier.txt", "not ours");
  const std::string body = MultipartBody()
                               .File("a", "C:\\pics\\Photo.JPG", "jpeg bytes")
                               .File("b", "C:\\pics\\tool.exe", "exe bytes")
                               .Field("note", "kept")
                               .File("c", "C:\\pics\\more.gif", "gif bytes")
                               .Build();
  ComPtr<IDispatch> upload = StartedUpload(body);
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  Put(upload.Get(), u"FileExtensionList", Text(u"jpg, gif"));
  const UploadResult result = RunUpload(upload.Get());
  EXPECT_EQ(result.hr, E_UPLOAD_EXTENSION_REFUSED);
  EXPECT_EQ(result.description, kExtensionRefused);
  EXPECT_EQ(result.count, 0);
  // earlier.txt, which this upload did not write, survives the undo.
  EXPECT_EQ(folder.Listing(), "earlier.txt");
  EXPECT_EQ(FormValue(upload.Get(), u"note"), u"kept");

  // Without RemoveUploadedFilesOnError the records stay, the files still go.
  ComPtr<IDispatch> keeping =
      StartedUpload(MultipartBody().File("a", "a.txt", "small").File("b", "b.txt", std::string(50, 'b')).Build());
  Put(keeping.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  // a.txt at 5 bytes fits under 10 and b.txt at 50 does not; the count and the record of a.txt
  // stay, but its file goes.
  Put(keeping.Get(), u"MaxFileSize", Number(10));
  Put(keeping.Get(), u"RemoveUploadedFilesOnError", Variant(false));
  const UploadResult tooLarge = RunUpload(keeping.Get());
  EXPECT_EQ(tooLarge.hr, E_UPLOAD_FILE_TOO_LARGE);
  EXPECT_EQ(tooLarge.count, 1);
  EXPECT_EQ(folder.Listing(), "earlier.txt");
  EXPECT_EQ(Records(keeping.Get()), (std::vector<Record>{{u"a.txt", u"a", u"a.txt", 5}}));
}

TEST(UploadObject, AWriteThatFailsLeavesNoPartialFile) {
  ScratchFolder folder;
  ComPtr<IDispatch> upload =
      StartedUpload(MultipartBody().File("a", "a.txt", "fits").File("b", "b.bin", std::string(4096, 'b')).Build());
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  // The process may write files of at most 1 KiB while the upload runs.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored just above, a write past the limit fails with an error instead of ending
  // the process.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The 4-byte a.txt fits and the 4096-byte b.bin cannot; the limit and the handler are restored
  // before any check, so later tests run without them.
  const UploadResult result = RunUpload(upload.Get());
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result.hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(folder.Listing(), "") << "both the partial file and the one before it are gone";
}

// An Upload after OnEndPage fails as not started, yet still deletes the files of the earlier
// Upload and empties the UploadedFileInfo collection the page kept.
TEST(UploadObject, UploadAfterThePageEndedUndoesTheEarlierUpload) {
  ScratchFolder folder;
  ComPtr<IDispatch> upload = StartedUpload(MultipartBody().File("a", "a.txt", "content").Build());
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  ASSERT_EQ(RunUpload(upload.Get()).count, 1);
  Variant files;
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileInfo", &files), S_OK);
  ASSERT_EQ(Call(upload.Get(), u"OnEndPage", {}), S_OK);
  const UploadResult result = RunUpload(upload.Get());
  EXPECT_EQ(result.hr, E_UPLOAD_NOT_STARTED);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(folder.Listing(), "");
  Variant count;
  ASSERT_EQ(Get(files.pdispVal, u"Count", &count), S_OK);
  EXPECT_EQ(count.lVal, 0) << "the collection the page kept was emptied";
  Variant name;
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileName", &name), S_OK) << "the first file's name outlives the page";
  EXPECT_EQ(norva::BstrView(name.bstrVal), u"a.txt");
}

TEST(UploadObject, NamingAndListingRules) {
  ScratchFolder folder;
  // Two files share the base name same.txt, one client path climbs out with ../../, one has no
  // extension and one is empty.
  const std::string body = MultipartBody()
                               .File("a", "C:\\one\\same.txt", "first")
                               .File("b", "C:\\two\\same.txt", "second")
                               .File("c", "C:\\x\\../../evil.asp", "evil")
                               .File("d", "C:\\x\\README", "readme")
                               .File("e", "C:\\x\\empty.txt", "")
                               .Build();
  ComPtr<IDispatch> upload = StartedUpload(body);
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path() + "/")));
  Put(upload.Get(), u"RejectEmptyExtension", Variant(false));
  const UploadResult result = RunUpload(upload.Get());
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_EQ(result.count, 4) << "an empty file is neither saved nor listed";
  // evil.asp lands inside the folder because only the base name is kept, the later same.txt
  // overwrites the first, and README sorts first in byte order.
  EXPECT_EQ(folder.Listing(), "README evil.asp same.txt");
  EXPECT_EQ(folder.Read("same.txt"), "second");
  // The second record belongs to form name b, whose file won.
  EXPECT_EQ(Records(upload.Get())[1], (Record{u"same.txt", u"b", u"C:\\two\\same.txt", 6}));

  // RejectEmptyExtension (the default) refuses README.
  ScratchFolder other;
  ComPtr<IDispatch> strict = StartedUpload(MultipartBody().File("d", "C:\\x\\README", "readme").Build());
  Put(strict.Get(), u"UpLoadPath", Text(Wide(other.Path())));
  EXPECT_EQ(RunUpload(strict.Get()).hr, E_UPLOAD_EXTENSION_REFUSED);
}

TEST(UploadObject, WithoutAFolderFilesAreOnlyListed) {
  // Without UpLoadPath, a MaxFileSize of 10 does not stop a 500-byte file, yet the prefix still
  // shapes the reported name.
  ComPtr<IDispatch> upload = StartedUpload(MultipartBody().File("f", "big.bin", std::string(500, 'x')).Build());
  Put(upload.Get(), u"MaxFileSize", Number(10));
  Put(upload.Get(), u"SaveFileWithPrefix", Text(u"p_"));
  const UploadResult result = RunUpload(upload.Get());
  EXPECT_EQ(result.hr, S_OK) << "no folder: neither the size limit nor the quota applies";
  EXPECT_EQ(result.count, 1);
  Variant name;
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileName", &name), S_OK);
  EXPECT_EQ(norva::BstrView(name.bstrVal), u"p_big.bin");
}

// Sets the calling thread's code page for one test.
class ThreadCodePage {
 public:
  // The destructor puts CP_ACP back, also when an ASSERT leaves the test early.
  explicit ThreadCodePage(UINT codePage) { norva::SetThreadAnsiCodePage(codePage); }
  ~ThreadCodePage() { norva::SetThreadAnsiCodePage(CP_ACP); }
};

// The posted bytes and the page's settings are read in the thread's code
// page; names handed back from the file system's side in the system's
// (here UTF-8, which the Windows-1252 bytes are not).
TEST(UploadObject, TextsFollowTheirCodePages) {
  const ThreadCodePage westernEuropean(1252);
  ScratchFolder folder;
  // In the body, \xE9 and \xE8 are Windows-1252 bytes, which read as é and è only under code page
  // 1252.
  ComPtr<IDispatch> upload =
      StartedUpload(MultipartBody().Field("caf\xE9", "cr\xE8me").File("f", "C:\\caf\xE9.txt", "x").Build());
  Put(upload.Get(), u"UpLoadPath", Text(Wide(folder.Path())));
  // The prefix é is also written into the file name as the single byte \xE9, as the listing shows.
  Put(upload.Get(), u"SaveFileWithPrefix", Text(u"\u00E9_"));
  ASSERT_EQ(RunUpload(upload.Get()).hr, S_OK);
  // The case-insensitive lookup also matches CAFé with the posted café.
  EXPECT_EQ(FormValue(upload.Get(), u"CAF\u00E9"), u"cr\u00E8me");
  EXPECT_EQ(folder.Listing(), "\xE9_caf\xE9.txt");
  EXPECT_EQ(Records(upload.Get()), (std::vector<Record>{{u"\u00E9_caf\u00E9.txt", u"f", u"C:\\caf\u00E9.txt", 1}}));
  Variant name;
  ASSERT_EQ(Get(upload.Get(), u"UploadedFileName", &name), S_OK);
  EXPECT_EQ(norva::BstrView(name.bstrVal), u"\uFFFD_caf\uFFFD.txt");
}

TEST(UploadObject, DeleteFileAndDeleteDir) {
  ScratchFolder folder;
  ComPtr<IDispatch> upload = CreateByProgId(u"NORVA.Upload");
  folder.Put("a.txt", "a");
  // DeleteFile succeeds for a missing file and for an empty path, but a folder gives
  // ERROR_ACCESS_DENIED with no description.
  EXPECT_EQ(Call(upload.Get(), u"DeleteFile", {Text(Wide(folder / "a.txt"))}), S_OK);
  EXPECT_FALSE(folder.Has("a.txt"));
  EXPECT_EQ(Call(upload.Get(), u"DeleteFile", {Text(Wide(folder / "a.txt"))}), S_OK) << "missing is deleted";
  EXPECT_EQ(Call(upload.Get(), u"DeleteFile", {Text(u"")}), S_OK);
  std::filesystem::create_directory(folder / "dir");
  EXPECT_EQ(Call(upload.Get(), u"DeleteFile", {Text(Wide(folder / "dir"))}), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(TakeDescription(), u"<none>");

  // DeleteDir removes the whole tree, even a read-only file three levels down; an empty path
  // succeeds too.
  std::filesystem::create_directories(folder / "dir/nested/deeper");
  folder.Put("dir/nested/deeper/locked.txt", "x");
  std::filesystem::permissions(folder / "dir/nested/deeper/locked.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(Call(upload.Get(), u"DeleteDir", {Text(Wide(folder / "dir"))}), S_OK);
  EXPECT_FALSE(folder.Has("dir"));
  EXPECT_EQ(Call(upload.Get(), u"DeleteDir", {Text(u"")}), S_OK);
}

// The return value and the two out arguments of GetUploadedFileBlob.
struct Blob {
  HRESULT hr;
  Variant bytes;
  Variant name;
  Variant length;
};

Blob GetBlob(IDispatch* upload, std::u16string_view formName) {
  Blob blob;
  // Name and length go by reference, as a script passes them, so the call can set both even when
  // it fails.
  blob.hr = Call(upload, u"GetUploadedFileBlob", {Text(formName), Ref(&blob.name), Ref(&blob.length)}, &blob.bytes);
  return blob;
}

TEST(UploadObject, GetUploadedFileBlobHandsOutAFilePartsBytes) {
  ComPtr<IDispatch> notStarted = CreateByProgId(u"NORVA.Upload");
  Blob blob = GetBlob(notStarted.Get(), u"f");
  EXPECT_EQ(blob.hr, E_UPLOAD_NOT_STARTED);
  EXPECT_EQ(TakeDescription(), u"<none>");
  // The length is set to -1 even when the object is not started.
  EXPECT_EQ(blob.length.lVal, -1);

  const std::string photo(3000, 'p');
  const std::string body = MultipartBody()
                               .Field("plain", "not a file")
                               .File("Photo", "C:\\pics\\Photo.jpg", photo)
                               .File("tool", "C:\\x\\tool.exe", "exe")
                               .File("big", "C:\\x\\big.jpg", std::string(200, 'b'))
                               .File("bare", "C:\\x\\", "no name")
                               .Build();
  ComPtr<IDispatch> upload = StartedUpload(body);
  blob = GetBlob(upload.Get(), u"Photo");
  // Before Upload the parts are not parsed, and again there is no description.
  EXPECT_EQ(blob.hr, E_UPLOAD_NOT_PARSED);
  EXPECT_EQ(TakeDescription(), u"<none>");

  // These settings decide which blobs are handed out; with no UpLoadPath, Upload only lists the
  // files, and its result is not checked here.
  Put(upload.Get(), u"SaveFileWithPrefix", Text(u"ignored_"));
  Put(upload.Get(), u"FileExtensionList", Text(u"jpg"));
  Put(upload.Get(), u"MaxFileSize", Number(3000));
  Put(upload.Get(), u"RejectEmptyExtension", Variant(false));
  RunUpload(upload.Get());

  // The form name matches regardless of case, MaxFileSize 3000 lets the 3000-byte photo through,
  // and the prefix does not reach the blob's name.
  blob = GetBlob(upload.Get(), u"PHOTO");
  ASSERT_EQ(blob.hr, S_OK);
  ASSERT_EQ(blob.bytes.vt, VT_ARRAY | VT_UI1);
  // The SAFEARRAY holds exactly the 3000 photo bytes, counted by its single bound.
  EXPECT_EQ(std::string(static_cast<const char*>(blob.bytes.parray->pvData), blob.bytes.parray->rgsabound[0].cElements),
            photo);
  EXPECT_EQ(norva::BstrView(blob.name.bstrVal), u"Photo.jpg") << "the base name, without prefix";
  EXPECT_EQ(blob.length.vt, VT_I4);
  EXPECT_EQ(blob.length.lVal, 3000);

  struct BlobCase {
    const char16_t* formName;
    HRESULT hr;
    std::u16string description;
  };
  // A missing name and a plain field give success with empty results; every case here leaves bytes
  // VT_EMPTY, length -1 and an empty name string.
  const BlobCase cases[] = {
      {u"missing", S_OK, u"<none>"},
      {u"plain", S_OK, u"<none>"},  // no file part of that name
      {u"tool", E_UPLOAD_EXTENSION_REFUSED, kExtensionRefused},
      {u"", E_INVALIDARG, u"<none>"},
  };
  for (const BlobCase& c : cases) {
    SCOPED_TRACE(norva::Utf16ToUtf8(c.formName));
    blob = GetBlob(upload.Get(), c.formName);
    EXPECT_EQ(blob.hr, c.hr);
    EXPECT_EQ(TakeDescription(), c.description);
    EXPECT_EQ(blob.bytes.vt, VT_EMPTY);
    EXPECT_EQ(blob.length.lVal, -1);
    EXPECT_EQ(blob.name.vt, VT_BSTR);
    EXPECT_EQ(norva::BstrView(blob.name.bstrVal), u"");
  }
  // Now every extension is allowed, and 199 is one byte below the 200-byte big.jpg.
  Put(upload.Get(), u"FileExtensionList", Text(u"*"));
  Put(upload.Get(), u"MaxFileSize", Number(199));
  EXPECT_EQ(GetBlob(upload.Get(), u"big").hr, E_UPLOAD_FILE_TOO_LARGE);
  EXPECT_EQ(TakeDescription(), kTooLarge);
  // A client path that ends with a backslash has an empty base name.
  blob = GetBlob(upload.Get(), u"bare");
  // An empty base name is refused with E_INVALIDARG, and the bytes and length are left as in the
  // failure cases above.
  EXPECT_EQ(blob.hr, E_INVALIDARG);
  EXPECT_EQ(blob.bytes.vt, VT_EMPTY);
  EXPECT_EQ(blob.length.lVal, -1);
}

// DllCanUnloadNow answers S_FALSE while the upload object and its Form collection live, and S_OK
// once both are released at the end of the block.
TEST(UploadObject, ModuleStaysLoadedWhileObjectsLive) {
  {
    ComPtr<IDispatch> upload = StartedUpload(MultipartBody().Field("a", "1").Build());
    RunUpload(upload.Get());
    Variant form;
    ASSERT_EQ(Get(upload.Get(), u"Form", &form), S_OK);
    EXPECT_EQ(RunParcelEntry("DllCanUnloadNow"), S_FALSE);
  }
  EXPECT_EQ(RunParcelEntry("DllCanUnloadNow"), S_OK);
}

}  // namespace
