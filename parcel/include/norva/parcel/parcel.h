// The upload component's automation interfaces ("NORVA.Upload" and its
// form and file collections), their identities, dispatch identifiers and
// failure codes, for the module itself and for hosts and tests that call it
// through its vtables.
#pragma once

#include <norva/interfaces.h>

namespace norva::parcel {

inline constexpr GUID LIBID_PARCELLib{0x986D8673, 0xA3AB, 0x47AA, {0xB7, 0xBE, 0xEE, 0x3B, 0x5C, 0xB5, 0x31, 0x51}};

inline constexpr CLSID CLSID_Upload{0x664C9E97, 0xE58C, 0x4BD1, {0xA2, 0x83, 0x46, 0xBB, 0x68, 0xDB, 0x37, 0xEC}};
inline constexpr CLSID CLSID_FormItems{0xBE07D1B1, 0x94E4, 0x4B53, {0xA9, 0x33, 0xA9, 0x1E, 0x6C, 0x39, 0xCA, 0x7A}};
inline constexpr CLSID CLSID_FormItem{0x4A7CADFF, 0xC18A, 0x42B9, {0xB8, 0xFD, 0x10, 0xC4, 0x7A, 0x6B, 0x0D, 0x34}};
inline constexpr CLSID CLSID_UploadedFileInfo{
    0x3042BD5B, 0xB236, 0x45DA, {0x94, 0x5A, 0x26, 0xD1, 0x61, 0x9E, 0xE0, 0x47}};
inline constexpr CLSID CLSID_FileItem{0x5645508B, 0x31A4, 0x4CFF, {0x96, 0xF4, 0x6C, 0xA9, 0x14, 0xAD, 0xFB, 0x85}};

// Failure codes of the upload object (interface facility).
inline constexpr HRESULT E_UPLOAD_DATA_TOO_LONG = MakeHr(0x80400000);
inline constexpr HRESULT E_UPLOAD_NOT_STARTED = MakeHr(0x80400030);
inline constexpr HRESULT E_UPLOAD_FILE_TOO_LARGE = MakeHr(0x80400031);
inline constexpr HRESULT E_UPLOAD_QUOTA_REACHED = MakeHr(0x80400032);
inline constexpr HRESULT E_UPLOAD_NOT_PARSED = MakeHr(0x80400033);
inline constexpr HRESULT E_UPLOAD_EXTENSION_REFUSED = MakeHr(0x80400034);
// The parser's answer for a body without a usable first line; never leaves the object.
inline constexpr HRESULT E_UPLOAD_MALFORMED_BODY = MakeHr(0x80400035);

// Dispatch identifiers of IUpload.
namespace upload_dispid {
inline constexpr DISPID kOnStartPage = 0x60020000;
inline constexpr DISPID kOnEndPage = 0x60020001;
inline constexpr DISPID kUpload = 1;
inline constexpr DISPID kNumOfUploadedFiles = 2;
inline constexpr DISPID kForm = 3;
inline constexpr DISPID kUpLoadPath = 4;
inline constexpr DISPID kDeleteFile = 5;
inline constexpr DISPID kDeleteDir = 6;
inline constexpr DISPID kSaveFileWithPrefix = 7;
inline constexpr DISPID kSaveFileWithSuffix = 8;
inline constexpr DISPID kFileExtensionList = 9;
inline constexpr DISPID kUserDiskQuota = 10;
inline constexpr DISPID kUserDiskSpaceLeft = 11;
inline constexpr DISPID kUploadedFileInfo = 12;
inline constexpr DISPID kRejectEmptyExtension = 13;
inline constexpr DISPID kRemoveUploadedFilesOnError = 14;
inline constexpr DISPID kUploadedFileName = 15;
inline constexpr DISPID kUploadedFileLen = 16;
inline constexpr DISPID kGetUploadedFileBlob = 18;
inline constexpr DISPID kMaxFileSize = 19;
}  // namespace upload_dispid

// Dispatch identifiers shared by the two collections and their items.
namespace collection_dispid {
inline constexpr DISPID kNewEnum = DISPID_NEWENUM;
inline constexpr DISPID kItem = DISPID_VALUE;
inline constexpr DISPID kCount = 1;
inline constexpr DISPID kAddItem = 2;
inline constexpr DISPID kClear = 3;                // file collection only
inline constexpr DISPID kValue = DISPID_VALUE;     // form item
inline constexpr DISPID kName = 1;                 // form item
inline constexpr DISPID kFileName = DISPID_VALUE;  // file item
inline constexpr DISPID kFormName = 1;             // file item
inline constexpr DISPID kCliPath = 2;              // file item
inline constexpr DISPID kFileLen = 3;              // file item
}  // namespace collection_dispid

// The upload object: reads the posted multipart/form-data body when its page
// starts, saves the uploaded files under rules and lists fields and files.
struct IUpload : IDispatch {
  static constexpr IID iid{0x985A2660, 0xD964, 0x4DA1, {0x89, 0xAB, 0x20, 0xA3, 0xE7, 0xE3, 0x73, 0x2D}};
  virtual HRESULT OnStartPage(IUnknown* piUnk) = 0;
  virtual HRESULT OnEndPage() = 0;
  virtual HRESULT Upload(LONG* piRetVal) = 0;
  virtual HRESULT get_NumOfUploadedFiles(LONG* count) = 0;
  virtual HRESULT get_Form(IDispatch** form) = 0;
  virtual HRESULT get_UpLoadPath(BSTR* path) = 0;
  virtual HRESULT put_UpLoadPath(BSTR path) = 0;
  virtual HRESULT DeleteFile(BSTR bstrFile) = 0;
  virtual HRESULT DeleteDir(BSTR bstrDir) = 0;
  virtual HRESULT put_SaveFileWithPrefix(BSTR prefix) = 0;
  virtual HRESULT put_SaveFileWithSuffix(BSTR suffix) = 0;
  virtual HRESULT put_FileExtensionList(BSTR list) = 0;
  virtual HRESULT put_UserDiskQuota(CY quota) = 0;
  virtual HRESULT get_UserDiskSpaceLeft(CY* left) = 0;
  virtual HRESULT get_UploadedFileInfo(IDispatch** files) = 0;
  virtual HRESULT put_RejectEmptyExtension(VARIANT_BOOL reject) = 0;
  virtual HRESULT put_RemoveUploadedFilesOnError(VARIANT_BOOL remove) = 0;
  virtual HRESULT get_UploadedFileName(BSTR* name) = 0;
  virtual HRESULT get_UploadedFileLen(LONG* length) = 0;
  virtual HRESULT GetUploadedFileBlob(BSTR bstrFormName, VARIANT* vFileName, VARIANT* vFileLen,
                                      VARIANT* pvFileByteArray) = 0;
  virtual HRESULT put_MaxFileSize(LONG size) = 0;

 protected:
  ~IUpload() = default;
};

// The plain form fields: name and value pairs in posting order.
struct IFormItems : IDispatch {
  static constexpr IID iid{0x6A231B89, 0x9A57, 0x481A, {0x9C, 0x72, 0x23, 0x07, 0x9D, 0xAF, 0xE1, 0xB8}};
  virtual HRESULT get__NewEnum(IUnknown** ppVal) = 0;
  virtual HRESULT get_Item(VARIANT vKey, IDispatch** pVal) = 0;
  virtual HRESULT get_Count(LONG* pVal) = 0;
  virtual HRESULT AddItem(BSTR bstrName, BSTR bstrValue) = 0;

 protected:
  ~IFormItems() = default;
};

// One form field, a copy detached from its collection.
struct IFormItem : IDispatch {
  static constexpr IID iid{0x4390CCB2, 0x09EA, 0x4149, {0x86, 0x37, 0x4B, 0x8F, 0xC9, 0x36, 0xCA, 0x61}};
  virtual HRESULT get_Value(BSTR* value) = 0;
  virtual HRESULT put_Value(BSTR value) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;

 protected:
  ~IFormItem() = default;
};

// The records of the uploaded files.
struct IUploadedFileInfo : IDispatch {
  static constexpr IID iid{0x8D992ECD, 0xC258, 0x4397, {0x90, 0xEC, 0x16, 0xBA, 0x2E, 0x35, 0xD4, 0xFE}};
  virtual HRESULT get__NewEnum(IUnknown** ppVal) = 0;
  virtual HRESULT get_Item(VARIANT vIndex, IDispatch** pVal) = 0;
  virtual HRESULT get_Count(LONG* pVal) = 0;
  virtual HRESULT AddItem(BSTR bstrFileName, BSTR bstrFormName, BSTR bstrCliPath, LONG lFileLen) = 0;
  virtual HRESULT Clear() = 0;

 protected:
  ~IUploadedFileInfo() = default;
};

// One uploaded-file record, a copy detached from its collection.
struct IFileItem : IDispatch {
  static constexpr IID iid{0x3E0D6260, 0x1AEB, 0x42C2, {0xB9, 0x8C, 0x14, 0xC4, 0x91, 0xBF, 0xF0, 0x84}};
  virtual HRESULT get_FileName(BSTR* name) = 0;
  virtual HRESULT put_FileName(BSTR name) = 0;
  virtual HRESULT get_FormName(BSTR* name) = 0;
  virtual HRESULT put_FormName(BSTR name) = 0;
  virtual HRESULT get_CliPath(BSTR* path) = 0;
  virtual HRESULT put_CliPath(BSTR path) = 0;
  virtual HRESULT get_FileLen(LONG* length) = 0;
  virtual HRESULT put_FileLen(LONG length) = 0;

 protected:
  ~IFileItem() = default;
};

}  // namespace norva::parcel
