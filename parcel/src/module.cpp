// What the Parcel module registers: its five classes, their interfaces and
// the PARCELLib type library.
#include "file_item.h"
#include "form_item.h"
#include "form_items.h"
#include "upload.h"
#include "uploaded_file_info.h"

#include <norva/hosting/module.h>

namespace norva::hosting {

const ModuleDefinition& ThisModule() {
  using namespace norva::parcel;
  // One entry per creatable class: its CLSID, versioned and plain ProgIDs, description, a text
  // given as Both or both, a flag set only for Upload, and its factory.
  static constexpr ClassEntry kClasses[] = {
      {CLSID_Upload, u"NORVA.Upload.1", u"NORVA.Upload", u"Upload Class", u"Both", true, &CreateUpload},
      {CLSID_FormItems, u"Parcel.FormItems.1", u"Parcel.FormItems", u"FormItems Class", u"both", false,
       &CreateFormItems},
      {CLSID_FormItem, u"Parcel.FormItem.1", u"Parcel.FormItem", u"FormItem Class", u"both", false, &CreateFormItem},
      {CLSID_UploadedFileInfo, u"Parcel.UploadedFileInfo.1", u"Parcel.UploadedFileInfo", u"UploadedFileInfo Class",
       u"both", false, &CreateUploadedFileInfo},
      {CLSID_FileItem, u"Parcel.FileItem.1", u"Parcel.FileItem", u"FileItem Class", u"both", false, &CreateFileItem},
  };
  // One entry per interface, each paired with its IID and the name it is registered under.
  static constexpr InterfaceEntry kInterfaces[] = {
      {IUpload::iid, u"IUpload"},     {IFormItems::iid, u"IFormItems"},
      {IFormItem::iid, u"IFormItem"}, {IUploadedFileInfo::iid, u"IUploadedFileInfo"},
      {IFileItem::iid, u"IFileItem"},
  };
  // A function-local static, built on the first call, so every call returns the same definition;
  // the type library entry adds its LIBID, name, description and the remaining fields as written.
  static const ModuleDefinition module{
      kClasses, kInterfaces, {LIBID_PARCELLib, u"PARCELLib", u"Parcel 1.0 Type Library", u"1.0", u"409"}};
  return module;
}

}  // namespace norva::hosting
