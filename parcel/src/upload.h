// CUpload ("NORVA.Upload"): receives one multipart/form-data POST inside a
// page. OnStartPage reads the whole body from the page's request object;
// Upload parses it, lists the plain fields in the form collection, saves
// the files into the upload folder under the configured rules and lists them
// in the file collection, and deletes what it wrote when it fails.
#pragma once

#include "multipart_parser.h"
#include "page_request.h"
#include "save_file_part.h"

#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/parcel/parcel.h>

namespace norva::parcel {

// UpLoadPath is listed twice under one dispid, as a getter and a setter; every other setting is
// write-only and every result read-only. The last text of an entry names its arguments,
// comma-separated.
inline constexpr DispatchMember kUploadMembers[] = {
    Method<&IUpload::OnStartPage>(u"OnStartPage", upload_dispid::kOnStartPage, 0, nullptr, u"piUnk"),
    Method<&IUpload::OnEndPage>(u"OnEndPage", upload_dispid::kOnEndPage),
    Method<&IUpload::Upload>(u"Upload", upload_dispid::kUpload, kRetval, u"method Upload: parse the POSTed data"),
    PropGet<&IUpload::get_NumOfUploadedFiles>(u"NumOfUploadedFiles", upload_dispid::kNumOfUploadedFiles, 0,
                                              u"property NumOfUploadedFiles"),
    PropGet<&IUpload::get_Form>(u"Form", upload_dispid::kForm, 0, u"property FORM"),
    PropGet<&IUpload::get_UpLoadPath>(u"UpLoadPath", upload_dispid::kUpLoadPath, 0, u"property UpLoadPath"),
    PropPut<&IUpload::put_UpLoadPath>(u"UpLoadPath", upload_dispid::kUpLoadPath, 0, u"property UpLoadPath"),
    Method<&IUpload::DeleteFile>(u"DeleteFile", upload_dispid::kDeleteFile, 0, u"method DelFile", u"bstrFile"),
    Method<&IUpload::DeleteDir>(u"DeleteDir", upload_dispid::kDeleteDir, 0, u"method DeleteDir", u"bstrDir"),
    PropPut<&IUpload::put_SaveFileWithPrefix>(u"SaveFileWithPrefix", upload_dispid::kSaveFileWithPrefix, 0,
                                              u"property SaveFileWithPrefix"),
    PropPut<&IUpload::put_SaveFileWithSuffix>(u"SaveFileWithSuffix", upload_dispid::kSaveFileWithSuffix, 0,
                                              u"property SaveFileWithSuffix"),
    PropPut<&IUpload::put_FileExtensionList>(u"FileExtensionList", upload_dispid::kFileExtensionList, 0,
                                             u"property FileExtensionList"),
    PropPut<&IUpload::put_UserDiskQuota>(u"UserDiskQuota", upload_dispid::kUserDiskQuota, 0, u"property UserDiskQuota"),
    PropGet<&IUpload::get_UserDiskSpaceLeft>(u"UserDiskSpaceLeft", upload_dispid::kUserDiskSpaceLeft, 0,
                                             u"method UserDiskSpaceLeft"),
    PropGet<&IUpload::get_UploadedFileInfo>(u"UploadedFileInfo", upload_dispid::kUploadedFileInfo, 0,
                                            u"property UploadedFileInfo"),
    PropPut<&IUpload::put_RejectEmptyExtension>(u"RejectEmptyExtension", upload_dispid::kRejectEmptyExtension, 0,
                                                u"property RejectEmptyExtension"),
    PropPut<&IUpload::put_RemoveUploadedFilesOnError>(u"RemoveUploadedFilesOnError",
                                                      upload_dispid::kRemoveUploadedFilesOnError, 0,
                                                      u"property RemoveUploadedFilesOnError"),
    PropGet<&IUpload::get_UploadedFileName>(u"UploadedFileName", upload_dispid::kUploadedFileName, 0,
                                            u"property UploadedFileName"),
    PropGet<&IUpload::get_UploadedFileLen>(u"UploadedFileLen", upload_dispid::kUploadedFileLen, 0,
                                           u"property UploadedFileLen"),
    Method<&IUpload::GetUploadedFileBlob>(u"GetUploadedFileBlob", upload_dispid::kGetUploadedFileBlob, kRetval,
                                          u"method GetUploadedFileBlob", u"bstrFormName,vFileName,vFileLen"),
    PropPut<&IUpload::put_MaxFileSize>(u"MaxFileSize", upload_dispid::kMaxFileSize, 0, u"property MaxFileSize"),
};
inline constexpr DispatchTable kUploadTable{IUpload::iid, u"IUpload", kUploadMembers};

// The expected call order is OnStartPage, then the settings, then Upload, then the results, then
// OnEndPage. Form, UploadedFileInfo, NumOfUploadedFiles and GetUploadedFileBlob need both started_
// and parsed_.
class CUpload : public DispatchImpl<IUpload, kUploadTable>, public ISupportErrorInfo, public ObjectRoot {
 public:
  // Aggregates the free-threaded marshaler, so that any thread of the host
  // may call the object directly.
  HRESULT FinalConstruct();
  // IMarshal is answered by the aggregated marshaler when FinalConstruct created one; every other
  // request goes to the IUpload and ISupportErrorInfo map.
  HRESULT InternalQueryInterface(REFIID riid, void** out);
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IUpload::iid ? S_OK : S_FALSE; }

  // The page's lifetime and the upload itself.
  HRESULT OnStartPage(IUnknown* piUnk) override;
  // Only drops the page objects and the two flags; the collections, the parser and saved_ stay
  // until the next OnStartPage.
  HRESULT OnEndPage() override;
  // Returns the file collection's count even when it fails. On failure it deletes every written
  // file, and also empties the collection when removeOnError_ is set. A refused extension turns an
  // otherwise successful upload into a failure only after all parts are handled.
  HRESULT Upload(LONG* piRetVal) override;

  // Settings and results.
  HRESULT get_NumOfUploadedFiles(LONG* count) override;
  HRESULT get_Form(IDispatch** form) override;
  HRESULT get_UpLoadPath(BSTR* path) override;
  // A null or empty path leaves the folder as it was.
  HRESULT put_UpLoadPath(BSTR path) override;
  HRESULT put_SaveFileWithPrefix(BSTR prefix) override;
  HRESULT put_SaveFileWithSuffix(BSTR suffix) override;
  HRESULT get_UploadedFileInfo(IDispatch** files) override;
  HRESULT put_RejectEmptyExtension(VARIANT_BOOL reject) override;
  HRESULT put_RemoveUploadedFilesOnError(VARIANT_BOOL remove) override;
  HRESULT get_UploadedFileName(BSTR* name) override;
  HRESULT get_UploadedFileLen(LONG* length) override;
  // Zero or negative sizes are refused; each page starts again from kDefaultMaxFileSize.
  HRESULT put_MaxFileSize(LONG size) override;

  // Files and folders.
  HRESULT DeleteFile(BSTR bstrFile) override;
  HRESULT DeleteDir(BSTR bstrDir) override;
  HRESULT put_FileExtensionList(BSTR list) override;
  // The currency value counts whole bytes: 1.5 arrives as 15000 and becomes a quota of 1 byte.
  HRESULT put_UserDiskQuota(CY quota) override;
  HRESULT get_UserDiskSpaceLeft(CY* left) override;
  HRESULT GetUploadedFileBlob(BSTR bstrFormName, VARIANT* vFileName, VARIANT* vFileLen,
                              VARIANT* pvFileByteArray) override;

 private:
  // Called before the page objects are taken, so a start that fails still leaves no old body or
  // saved list behind.
  void ResetForPage();
  // Measures the folder before parsing, so the space left already counts the files lying there.
  HRESULT ParseAndSave(SavePass* pass);
  HRESULT LoadParser();
  // Stops at the first part that fails; the parts before it stay listed and written.
  HRESULT SaveParts(SavePass* pass);
  HRESULT CheckResultsReadable() const;
  // Sets *delivered only after all three out variants are filled.
  HRESULT DeliverFileBlob(BSTR formName, VARIANT* fileName, VARIANT* fileLength, VARIANT* bytes, bool* delivered);

  ComPtr<IUnknown> marshaler_;
  PageObjects page_;
  // Set only at the end of a fully successful OnStartPage.
  bool started_ = false;
  // Set once Upload has parsed a body; OnEndPage and each new page clear it.
  bool parsed_ = false;
  // The body as BinaryRead gave it, until Upload copies it into the parser.
  // It only holds a byte array while both collections exist.
  Variant postedData_;
  LONG totalBytes_ = 0;
  // Keeps its parts after the page ends, but with parsed_ cleared they can no longer be read.
  MultipartParser parser_;
  ComPtr<IFormItems> form_;
  ComPtr<IUploadedFileInfo> files_;
  // The file collection's count taken at the end of the last Upload.
  LONG fileCount_ = 0;
  // The folder, prefix and suffix carry over between pages; ResetForPage restores the other rules.
  SaveRules rules_;
  bool removeOnError_ = true;
  SavedFiles saved_;
};

HRESULT CreateUpload(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::parcel
