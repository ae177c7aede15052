// UploadedFileInfo ("Parcel.UploadedFileInfo"): the records of the files an
// upload listed, in upload order. A look-up by name gives the first record
// of that field name. Item and enumeration hand out fresh FileItem objects
// carrying copies.
#pragma once

#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/parcel/parcel.h>

#include <string>
#include <vector>

namespace norva::parcel {

struct FileRecord {
  std::u16string fileName;    // the stored name, without folder
  std::u16string formName;    // the file part's field name
  std::u16string clientPath;  // the file name as the client sent it
  LONG length = 0;            // content bytes
};

inline constexpr DispatchMember kUploadedFileInfoMembers[] = {
    PropGet<&IUploadedFileInfo::get__NewEnum>(u"_NewEnum", collection_dispid::kNewEnum, kRestricted,
                                              u"property _NewEnum"),
    PropGet<&IUploadedFileInfo::get_Item>(u"Item", collection_dispid::kItem, 0, u"property Item", u"vIndex"),
    PropGet<&IUploadedFileInfo::get_Count>(u"Count", collection_dispid::kCount, 0, u"property Count"),
    Method<&IUploadedFileInfo::AddItem>(u"AddItem", collection_dispid::kAddItem, kHidden, u"method AddItem",
                                        u"bstrFileName,bstrFormName,bstrCliPath,lFileLen"),
    Method<&IUploadedFileInfo::Clear>(u"Clear", collection_dispid::kClear, kHidden, u"method Clear"),
};
inline constexpr DispatchTable kUploadedFileInfoTable{IUploadedFileInfo::iid, u"IUploadedFileInfo",
                                                      kUploadedFileInfoMembers};

class UploadedFileInfo : public DispatchImpl<IUploadedFileInfo, kUploadedFileInfoTable>,
                         public ISupportErrorInfo,
                         public ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IUploadedFileInfo, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IUploadedFileInfo::iid ? S_OK : S_FALSE; }

  HRESULT get__NewEnum(IUnknown** ppVal) override;
  HRESULT get_Item(VARIANT vIndex, IDispatch** pVal) override;
  HRESULT get_Count(LONG* pVal) override;
  HRESULT AddItem(BSTR bstrFileName, BSTR bstrFormName, BSTR bstrCliPath, LONG lFileLen) override;
  HRESULT Clear() override;

  // Appends a record as the upload object does, empty texts included.
  HRESULT AddRecord(const FileRecord& record);
  LONG Size() const { return static_cast<LONG>(records_.size()); }

  // The object behind an IUploadedFileInfo this module created.
  static UploadedFileInfo& Of(IUploadedFileInfo* files) { return *static_cast<UploadedFileInfo*>(files); }

 private:
  std::vector<FileRecord> records_;
};

HRESULT CreateUploadedFileInfo(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::parcel
