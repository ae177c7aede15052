// The form and file collections and their item objects, in process: look-up
// by name and by position, the keys they refuse, enumeration, and items that
// are copies.
#include <norva/hosting/module.h>
#include <norva/parcel/parcel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace norva::parcel;
using norva::Bstr;
using norva::ComPtr;
using norva::Variant;

// Creates the class through the hosting module's own entry rather than CoCreateInstance and asks
// for interface I; on failure the pointer stays empty.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(norva::hosting::CreateModuleInstance(clsid, nullptr, I::iid, object.OutVoid()), S_OK);
  return object;
}

Bstr B(std::u16string_view text) { return Bstr(text); }

// Keys are passed either as a name string or as a LONG position.
Variant Key(std::u16string_view name) { return Variant(name); }
Variant Key(LONG position) { return Variant(position); }

struct FormItemTexts {
  std::u16string name;
  std::u16string value;
  bool operator==(const FormItemTexts&) const = default;
};

FormItemTexts Texts(IDispatch* item) {
  ComPtr<IFormItem> typed;
  EXPECT_EQ(item->QueryInterface(IFormItem::iid, typed.OutVoid()), S_OK);
  Bstr name, value;
  EXPECT_EQ(typed->get_Name(name.Out()), S_OK);
  EXPECT_EQ(typed->get_Value(value.Out()), S_OK);
  return {std::u16string(name.View()), std::u16string(value.View())};
}

FormItemTexts FormLookup(IFormItems* form, const VARIANT& key) {
  ComPtr<IDispatch> item;
  EXPECT_EQ(form->get_Item(key, item.Out()), S_OK);
  return item ? Texts(item.Get()) : FormItemTexts{u"<none>", u"<none>"};
}

// Adds the fields in order, and that order gives the 1-based positions used below.
ComPtr<IFormItems> FormWith(std::vector<std::pair<std::u16string, std::u16string>> fields) {
  auto form = Create<IFormItems>(CLSID_FormItems);
  for (auto& [name, value] : fields) EXPECT_EQ(form->AddItem(B(name).Get(), B(value).Get()), S_OK);
  return form;
}

TEST(FormItems, LooksUpByNameJoiningEveryMatch) {
  auto form = FormWith({{u"Photo", u"x"}, {u"PHOTO", u"y"}, {u"other", u"z"}});
  // Name look-up ignores case, keeps the name as asked and joins the values of every match with
  // commas, so Photo=x and PHOTO=y give photo with x,y. A position, counted from 1, returns a
  // single entry with its stored name.
  EXPECT_EQ(FormLookup(form.Get(), Key(u"photo")), (FormItemTexts{u"photo", u"x,y"}));
  EXPECT_EQ(FormLookup(form.Get(), Key(1)), (FormItemTexts{u"Photo", u"x"}));
  EXPECT_EQ(FormLookup(form.Get(), Key(2)), (FormItemTexts{u"PHOTO", u"y"}));
  // A name with no match still returns an item, with that name and an empty value.
  EXPECT_EQ(FormLookup(form.Get(), Key(u"missing")), (FormItemTexts{u"missing", u""}));

  struct JoinCase {
    std::u16string first, second, joined;
  };
  // An empty first value adds no comma but an empty second one does, so the joined values are a,b
  // then b then a,.
  for (const JoinCase& c : {JoinCase{u"a", u"b", u"a,b"}, JoinCase{u"", u"b", u"b"}, JoinCase{u"a", u"", u"a,"}}) {
    auto twice = FormWith({{u"f", c.first}, {u"F", c.second}});
    EXPECT_EQ(FormLookup(twice.Get(), Key(u"f")).value, c.joined);
  }
}

// Keys both collections refuse, and the position forms they accept.
TEST(Collections, ReadKeysOfTheTypesTheyKnow) {
  // Each collection gets two entries, which makes 1 and 2 the only valid positions.
  auto form = FormWith({{u"a", u"1"}, {u"b", u"2"}});
  auto files = Create<IUploadedFileInfo>(CLSID_UploadedFileInfo);
  ASSERT_EQ(files->AddItem(B(u"a.txt").Get(), B(u"a").Get(), B(u"C:\\a.txt").Get(), 1), S_OK);
  ASSERT_EQ(files->AddItem(B(u"b.txt").Get(), B(u"b").Get(), B(u"C:\\b.txt").Get(), 2), S_OK);

  // A VT_BSTR whose string pointer is null.
  Variant nullName;
  nullName.vt = VT_BSTR;
  nullName.bstrVal = nullptr;
  Variant text = Key(u"a");
  Variant refToText;
  // A reference to a variant that holds text is refused, while the reference to a variant that
  // holds a position further down is accepted.
  refToText.vt = VT_BYREF | VT_VARIANT;
  refToText.pvarVal = &text;
  Variant real(2.0);
  Variant small;
  small.vt = VT_I2;
  small.iVal = 2;
  Variant two = Key(2);
  Variant refToTwo;
  refToTwo.vt = VT_BYREF | VT_VARIANT;
  refToTwo.pvarVal = &two;

  struct KeyCase {
    const char* what;
    const VARIANT* key;
    HRESULT result;
  };
  const Variant zero = Key(0), three = Key(3), empty;
  // Positions must lie in 1..Count and be integers; a VT_I2 position works, as does a VT_I4 behind
  // a reference. A double 2.0, VT_EMPTY, a null string and a referenced string all get
  // E_INVALIDARG.
  const KeyCase cases[] = {
      {"position 0", &zero, E_INVALIDARG},        {"position Count + 1", &three, E_INVALIDARG},
      {"a double", &real, E_INVALIDARG},          {"nothing", &empty, E_INVALIDARG},
      {"a null string", &nullName, E_INVALIDARG}, {"a reference to a string", &refToText, E_INVALIDARG},
      {"a 2-byte position", &small, S_OK},        {"a reference to a 4-byte position", &refToTwo, S_OK},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IDispatch> item;
    EXPECT_EQ(form->get_Item(*c.key, item.Out()), c.result);
    EXPECT_EQ(static_cast<bool>(item), c.result == S_OK);
    if (item) {
      // Every key accepted here means position 2, and the form entry there is named b.
      EXPECT_EQ(Texts(item.Get()).name, u"b");
    }
    ComPtr<IDispatch> record;
    EXPECT_EQ(files->get_Item(*c.key, record.Out()), c.result);
    EXPECT_EQ(static_cast<bool>(record), c.result == S_OK);
  }

  // A null out pointer gives E_POINTER, and one that already holds a pointer is refused with
  // E_INVALIDARG instead of being overwritten.
  EXPECT_EQ(form->get_Item(two, nullptr), E_POINTER);
  ComPtr<IDispatch> taken;
  ASSERT_EQ(form->get_Item(two, taken.Out()), S_OK);
  IDispatch* occupied = taken.Get();
  EXPECT_EQ(form->get_Item(two, &occupied), E_INVALIDARG);
  EXPECT_EQ(files->get_Item(two, &occupied), E_INVALIDARG);
}

TEST(FormItems, AddItemRefusesMissingTextsAndCutsAtNul) {
  auto form = Create<IFormItems>(CLSID_FormItems);
  // Name and value must not be null and the name must not be empty, but an empty value is
  // accepted.
  EXPECT_EQ(form->AddItem(nullptr, B(u"v").Get()), E_INVALIDARG);
  EXPECT_EQ(form->AddItem(B(u"n").Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(form->AddItem(B(u"").Get(), B(u"v").Get()), E_INVALIDARG);
  EXPECT_EQ(form->AddItem(B(u"n").Get(), B(u"").Get()), S_OK);
  // Texts are cut at the first embedded NUL, so the stored name and value are na and v; the count
  // shows only the two accepted entries.
  EXPECT_EQ(form->AddItem(B(std::u16string_view(u"na\0me", 5)).Get(), B(std::u16string_view(u"v\0w", 3)).Get()), S_OK);
  LONG count = 0;
  ASSERT_EQ(form->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(form->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(FormLookup(form.Get(), Key(2)), (FormItemTexts{u"na", u"v"}));
}

TEST(UploadedFileInfo, RecordsLookedUpByFormNameAndPosition) {
  auto files = Create<IUploadedFileInfo>(CLSID_UploadedFileInfo);
  // Unlike the form collection, this one answers a null text with E_POINTER; an empty form name
  // and a negative length get E_INVALIDARG.
  EXPECT_EQ(files->AddItem(nullptr, B(u"f").Get(), B(u"p").Get(), 1), E_POINTER);
  EXPECT_EQ(files->AddItem(B(u"n").Get(), nullptr, B(u"p").Get(), 1), E_POINTER);
  EXPECT_EQ(files->AddItem(B(u"n").Get(), B(u"f").Get(), nullptr, 1), E_POINTER);
  EXPECT_EQ(files->AddItem(B(u"").Get(), B(u"f").Get(), B(u"p").Get(), 1), E_INVALIDARG);
  EXPECT_EQ(files->AddItem(B(u"n").Get(), B(u"f").Get(), B(u"p").Get(), -1), E_INVALIDARG);
  ASSERT_EQ(files->AddItem(B(u"u_a.jpg").Get(), B(u"Photo").Get(), B(u"C:\\a.jpg").Get(), 10), S_OK);
  ASSERT_EQ(files->AddItem(B(u"u_b.jpg").Get(), B(u"photo").Get(), B(u"C:\\b.jpg").Get(), 20), S_OK);

  ComPtr<IDispatch> record;
  // Look-up by form name ignores case and returns the first matching record whole, without joining
  // anything.
  ASSERT_EQ(files->get_Item(Key(u"PHOTO"), record.Out()), S_OK);
  ComPtr<IFileItem> item;
  ASSERT_EQ(record->QueryInterface(IFileItem::iid, item.OutVoid()), S_OK);
  Bstr fileName, formName, clientPath;
  LONG length = 0;
  ASSERT_EQ(item->get_FileName(fileName.Out()), S_OK);
  ASSERT_EQ(item->get_FormName(formName.Out()), S_OK);
  ASSERT_EQ(item->get_CliPath(clientPath.Out()), S_OK);
  ASSERT_EQ(item->get_FileLen(&length), S_OK);
  EXPECT_EQ(fileName.View(), u"u_a.jpg") << "the first record of that name";
  EXPECT_EQ(formName.View(), u"Photo");
  EXPECT_EQ(clientPath.View(), u"C:\\a.jpg");
  EXPECT_EQ(length, 10);

  ComPtr<IDispatch> none;
  // A form name with no record succeeds with a null item, while the form collection makes an item
  // in that case.
  EXPECT_EQ(files->get_Item(Key(u"missing"), none.Out()), S_OK);
  EXPECT_FALSE(none);

  ASSERT_EQ(files->Clear(), S_OK);
  LONG count = -1;
  ASSERT_EQ(files->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // After Clear the count is 0, so even position 1 is out of range.
  EXPECT_EQ(files->get_Item(Key(1), none.Out()), E_INVALIDARG);
}

// Gathers every item, fetching one at a time until Next stops returning S_OK.
std::vector<Variant> Drain(IEnumVARIANT* items) {
  std::vector<Variant> all;
  Variant item;
  while (items->Next(1, item.Out(), nullptr) == S_OK) all.push_back(item);
  return all;
}

TEST(Collections, EnumerateEveryEntryAsItsOwnItem) {
  auto form = FormWith({{u"same", u"1"}, {u"same", u"2"}, {u"other", u"3"}});
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(form->get__NewEnum(nullptr), E_POINTER);
  ASSERT_EQ(form->get__NewEnum(unknown.Out()), S_OK);
  IUnknown* occupied = unknown.Get();
  EXPECT_EQ(form->get__NewEnum(&occupied), E_INVALIDARG);
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(unknown->QueryInterface(IEnumVARIANT::iid, items.OutVoid()), S_OK);

  // Entries added after the enumerator was made do not show up in it.
  ASSERT_EQ(form->AddItem(B(u"late").Get(), B(u"4").Get()), S_OK);
  // The enumerator works on a snapshot: the late entry is absent, and entries that share a name
  // come out as separate items with their own values.
  const std::vector<Variant> all = Drain(items.Get());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Texts(all[0].pdispVal), (FormItemTexts{u"same", u"1"}));
  EXPECT_EQ(Texts(all[1].pdispVal), (FormItemTexts{u"same", u"2"}));
  EXPECT_EQ(Texts(all[2].pdispVal), (FormItemTexts{u"other", u"3"}));

  auto files = Create<IUploadedFileInfo>(CLSID_UploadedFileInfo);
  ASSERT_EQ(files->AddItem(B(u"a").Get(), B(u"f").Get(), B(u"p").Get(), 1), S_OK);
  ASSERT_EQ(files->AddItem(B(u"b").Get(), B(u"f").Get(), B(u"q").Get(), 2), S_OK);
  ComPtr<IUnknown> fileUnknown;
  ASSERT_EQ(files->get__NewEnum(fileUnknown.Out()), S_OK);
  ComPtr<IEnumVARIANT> records;
  ASSERT_EQ(fileUnknown->QueryInterface(IEnumVARIANT::iid, records.OutVoid()), S_OK);
  EXPECT_EQ(Drain(records.Get()).size(), 2u);
}

TEST(Collections, EnumeratorChecksItsArguments) {
  auto form = FormWith({{u"a", u"1"}, {u"b", u"2"}, {u"c", u"3"}});
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(form->get__NewEnum(unknown.Out()), S_OK);
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(unknown->QueryInterface(IEnumVARIANT::iid, items.OutVoid()), S_OK);

  Variant got[3];
  ULONG fetched = 7;
  // A request for zero items is refused and sets fetched to 0.
  EXPECT_EQ(items->Next(0, got, &fetched), E_INVALIDARG);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items->Next(1, nullptr, nullptr), E_POINTER);
  // Fetching more than one item needs a pointer for the fetched count.
  EXPECT_EQ(items->Next(2, got, nullptr), E_POINTER);
  // Skip(0) is refused just as Next(0) is.
  EXPECT_EQ(items->Skip(0), E_INVALIDARG);

  EXPECT_EQ(items->Skip(1), S_OK);
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(items->Clone(clone.Out()), S_OK);
  // After a is skipped, only two of the three items asked for remain, so Next returns S_FALSE with
  // fetched at 2 and b first.
  EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(Texts(got[0].pdispVal).name, u"b");
  Variant fromClone;
  EXPECT_EQ(clone->Next(1, &fromClone, nullptr), S_OK) << "the clone kept the position";
  EXPECT_EQ(Texts(fromClone.pdispVal).name, u"b");
  // Skipping past the end returns S_FALSE, and Reset takes the clone back to the start with all
  // three items.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(Drain(clone.Get()).size(), 3u);
}

TEST(Items, AreCopiesWithTheirOwnRules) {
  auto form = FormWith({{u"name", u"old"}});
  ComPtr<IDispatch> item;
  ASSERT_EQ(form->get_Item(Key(1), item.Out()), S_OK);
  ComPtr<IFormItem> formItem;
  ASSERT_EQ(item->QueryInterface(IFormItem::iid, formItem.OutVoid()), S_OK);
  ASSERT_EQ(formItem->put_Value(B(u"new").Get()), S_OK);
  // Changing the copy leaves the collection's entry as it was.
  EXPECT_EQ(FormLookup(form.Get(), Key(1)).value, u"old");

  // A null text stays null, an occupied out location is refused.
  auto fresh = Create<IFormItem>(CLSID_FormItem);
  Bstr value;
  ASSERT_EQ(fresh->get_Value(value.Out()), S_OK);
  EXPECT_FALSE(value);
  EXPECT_EQ(fresh->get_Name(nullptr), E_POINTER);
  // put_Name cuts at the first NUL as AddItem does, and a null name is kept as null rather than as
  // an empty string.
  ASSERT_EQ(fresh->put_Name(B(std::u16string_view(u"ab\0c", 4)).Get()), S_OK);
  Bstr name;
  ASSERT_EQ(fresh->get_Name(name.Out()), S_OK);
  EXPECT_EQ(name.View(), u"ab");
  BSTR occupied = name.Get();
  EXPECT_EQ(fresh->get_Name(&occupied), E_INVALIDARG);
  ASSERT_EQ(fresh->put_Name(nullptr), S_OK);
  ASSERT_EQ(fresh->get_Name(name.Out()), S_OK);
  EXPECT_FALSE(name);

  auto file = Create<IFileItem>(CLSID_FileItem);
  ASSERT_EQ(file->put_FileLen(5), S_OK);
  // A negative length is refused and the earlier 5 is kept.
  EXPECT_EQ(file->put_FileLen(-1), E_INVALIDARG);
  LONG length = 0;
  ASSERT_EQ(file->get_FileLen(&length), S_OK);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(file->get_FileLen(nullptr), E_POINTER);
}

TEST(Collections, SupportErrorInfoForTheirOwnInterfaceOnly) {
  struct ClassCase {
    CLSID clsid;
    IID iid;
  };
  for (const ClassCase& c :
       {ClassCase{CLSID_FormItems, IFormItems::iid}, ClassCase{CLSID_FormItem, IFormItem::iid},
        ClassCase{CLSID_UploadedFileInfo, IUploadedFileInfo::iid}, ClassCase{CLSID_FileItem, IFileItem::iid}}) {
    // Each of the four classes supports error info for its own interface only and does not hand
    // out IMarshal.
    auto support = Create<ISupportErrorInfo>(c.clsid);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(c.iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
    ComPtr<IUnknown> marshal;
    EXPECT_EQ(support->QueryInterface(IMarshal::iid, marshal.OutVoid()), E_NOINTERFACE);
  }
}

}  // namespace
