// The memory stream, the variant enumerator and the error-info objects.
#include <norva/enum_variant.h>
#include <norva/error_info.h>
#include <norva/stream.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using norva::ComPtr;

TEST(MemoryStream, WritesReadsSeeksAndClones) {
  ComPtr<IStream> stream;
  // A null memory handle asks the stream to allocate its own growable buffer, and TRUE frees it
  // when the stream is released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("hello world", 11, &written), S_OK);
  EXPECT_EQ(written, 11u);
  ULARGE_INTEGER position{};
  // Seeking -5 from the end of the 11 bytes lands at 6, where "world" begins. The read then
  // returns 5 bytes even though 16 were asked for.
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{-5}, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 6u);
  char buffer[16] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "world");
  // An absolute position before the start is refused.
  EXPECT_EQ(stream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{13}, STREAM_SEEK_SET, nullptr), S_OK);
  // Writing 1 byte at 13 leaves bytes 11 and 12 as the zero gap, so the size becomes 14.
  ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 14u);

  ComPtr<IStream> clone;
  // The clone is taken before the first byte is overwritten through the original. The clone's full
  // read still sees "J", so both streams read the same storage.
  ASSERT_EQ(stream->Clone(clone.Out()), S_OK);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Write("J", 1, nullptr), S_OK);
  std::string whole;
  ASSERT_EQ(norva::ReadWholeStream(clone.Get(), &whole), S_OK);
  // The explicit length of 14 is needed because the literal holds NUL bytes, where a plain
  // C-string constructor would stop.
  EXPECT_EQ(whole, std::string("Jello world\0\0!", 14)) << "clones share the bytes";

  // A non-null memory handle that the stream did not allocate is rejected.
  EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<void*>(1), TRUE, clone.Out()), E_INVALIDARG);
}

TEST(VariantEnumerator, WalksACopyAndClones) {
  norva::Variant items[] = {norva::Variant(LONG{1}), norva::Variant(std::u16string_view(u"two")),
                            norva::Variant(3.0)};
  ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(norva::CreateVariantEnumerator(items, 3, e.Out()), S_OK);
  items[1] = norva::Variant(LONG{99});  // the enumerator holds its own copy

  VARIANT got[2];
  ULONG fetched = 0;
  // Each fetched VARIANT is a copy owned by the caller, which is why every one is cleared after
  // use.
  ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].lVal, 1);
  EXPECT_EQ(norva::BstrView(got[1].bstrVal), u"two");
  VariantClear(&got[0]);
  VariantClear(&got[1]);

  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  // Two of the three items have been consumed, so asking for two yields only the last one, and
  // S_FALSE reports the shortfall.
  EXPECT_EQ(e->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  VariantClear(&got[0]);
  // Skipping 5 goes past the end of three items, which gives S_FALSE. Reset then returns the clone
  // to the first item.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  // A null fetched-count pointer is accepted when exactly one item is requested.
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].lVal, 1);
  VariantClear(&got[0]);
}

TEST(ErrorInfo, CarriesTextsAndIsTakenOnce) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
  std::u16string source = u"Some.Source", description = u"went wrong";
  create->SetSource(source.data());
  create->SetDescription(description.data());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  // SetErrorInfo with reserved 0 makes this object the current thread's error information.
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);

  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.Out()), S_OK);
  norva::Bstr text;
  ASSERT_EQ(taken->GetDescription(text.Out()), S_OK);
  EXPECT_EQ(text.View(), u"went wrong");
  // GetErrorInfo hands the object over and clears it, so a second call finds nothing, returns
  // S_FALSE and nulls the output.
  EXPECT_EQ(GetErrorInfo(0, taken.Out()), S_FALSE);
  EXPECT_FALSE(taken);
}

}  // namespace
