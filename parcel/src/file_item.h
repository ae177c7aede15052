// FileItem ("Parcel.FileItem"): one uploaded-file record (stored file name,
// field name, client path, length), handed out by the file collection as a
// copy of its record.
#pragma once

#include <norva/bstr.h>
#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/parcel/parcel.h>

namespace norva::parcel {

// Each property has a get and a put entry under one name and one dispatch identifier; FileName
// uses DISPID_VALUE, so it is the default property. The last text of each entry is its help
// string.
inline constexpr DispatchMember kFileItemMembers[] = {
    PropGet<&IFileItem::get_FileName>(u"FileName", collection_dispid::kFileName, 0, u"property FileValue"),
    PropPut<&IFileItem::put_FileName>(u"FileName", collection_dispid::kFileName, 0, u"property FileValue"),
    PropGet<&IFileItem::get_FormName>(u"FormName", collection_dispid::kFormName, 0, u"property FormName"),
    PropPut<&IFileItem::put_FormName>(u"FormName", collection_dispid::kFormName, 0, u"property FormName"),
    PropGet<&IFileItem::get_CliPath>(u"CliPath", collection_dispid::kCliPath, 0, u"property Clipath"),
    PropPut<&IFileItem::put_CliPath>(u"CliPath", collection_dispid::kCliPath, 0, u"property Clipath"),
    PropGet<&IFileItem::get_FileLen>(u"FileLen", collection_dispid::kFileLen, 0, u"property FileLen"),
    PropPut<&IFileItem::put_FileLen>(u"FileLen", collection_dispid::kFileLen, 0, u"property FileLen"),
};
// Ties the member list to IFileItem's identity for the IDispatch that DispatchImpl supplies.
inline constexpr DispatchTable kFileItemTable{IFileItem::iid, u"IFileItem", kFileItemMembers};

class FileItem : public DispatchImpl<IFileItem, kFileItemTable>, public ISupportErrorInfo, public ObjectRoot {
 public:
  // IFileItem and ISupportErrorInfo are the two interfaces listed here.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IFileItem, ISupportErrorInfo>(this, riid, out);
  }
  // Only IFileItem reports that its failures leave error info; any other interface gets S_FALSE.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IFileItem::iid ? S_OK : S_FALSE; }

  HRESULT get_FileName(BSTR* name) override;
  HRESULT put_FileName(BSTR name) override;
  HRESULT get_FormName(BSTR* name) override;
  HRESULT put_FormName(BSTR name) override;
  HRESULT get_CliPath(BSTR* path) override;
  HRESULT put_CliPath(BSTR path) override;
  HRESULT get_FileLen(LONG* length) override;
  HRESULT put_FileLen(LONG length) override;

 private:
  Bstr fileName_;
  Bstr formName_;
  Bstr clientPath_;
  // Starts at 0 and put_FileLen keeps it from going negative.
  LONG length_ = 0;
};

HRESULT CreateFileItem(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::parcel
