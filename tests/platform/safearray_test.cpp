// SAFEARRAY creation, element access, copies and bounds.
#include <norva/safearray.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The element size of 1 and bounds 0..4 follow from VT_UI1 with a lower bound of 0 and 5 elements,
// since the upper bound is the lower bound plus the count minus one.
TEST(SafeArray, VectorOfBytes) {
  norva::SafeArrayPtr array(SafeArrayCreateVector(VT_UI1, 0, 5));
  ASSERT_TRUE(array);
  EXPECT_EQ(SafeArrayGetDim(array.Get()), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(array.Get()), 1u);
  VARTYPE vt = 0;
  ASSERT_EQ(SafeArrayGetVartype(array.Get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array.Get(), 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 4);
  // A one-dimensional array has no dimension 2, so asking for its bound is an index error.
  EXPECT_EQ(SafeArrayGetUBound(array.Get(), 2, &upper), DISP_E_BADINDEX);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array.Get(), &data), S_OK);
  std::memcpy(data, "hello", 5);
  // Destroying a locked array is refused and leaves it intact, so the access can still be ended
  // and the wrapper can still release it.
  EXPECT_EQ(SafeArrayDestroy(array.Get()), DISP_E_ARRAYISLOCKED) << "locked while accessed";
  ASSERT_EQ(SafeArrayUnaccessData(array.Get()), S_OK);

  LONG index = 4;
  BYTE b = 0;
  // Index 4 is the last of the five elements, which holds the fifth byte copied in.
  ASSERT_EQ(SafeArrayGetElement(array.Get(), &index, &b), S_OK);
  EXPECT_EQ(b, 'o');
  index = 5;
  EXPECT_EQ(SafeArrayGetElement(array.Get(), &index, &b), DISP_E_BADINDEX);

  // The bound is 8 elements starting at 0. Growing keeps the five existing bytes, and the test
  // expects the three new bytes to be zero.
  SAFEARRAYBOUND grown{8, 0};
  ASSERT_EQ(SafeArrayRedim(array.Get(), &grown), S_OK);
  EXPECT_EQ(std::memcmp(array.Get()->pvData, "hello\0\0\0", 8), 0);
}

TEST(SafeArray, VariantsAreCopiedDeeply) {
  // A lower bound of 1 with 2 elements makes 1 and 2 the only valid indices.
  norva::SafeArrayPtr array(SafeArrayCreateVector(VT_VARIANT, 1, 2));
  ASSERT_TRUE(array);
  norva::Variant text(std::u16string_view(u"one"));
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, &text), S_OK);
  index = 2;
  norva::Variant number(LONG{2});
  ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, &number), S_OK);
  index = 0;
  EXPECT_EQ(SafeArrayPutElement(array.Get(), &index, &number), DISP_E_BADINDEX) << "lower bound is 1";

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array.Get(), &copy), S_OK);
  // The wrapper takes ownership of the copy, so it is destroyed when the test ends.
  norva::SafeArrayPtr owned(copy);
  index = 1;
  norva::Variant out;
  ASSERT_EQ(SafeArrayGetElement(copy, &index, &out), S_OK);
  EXPECT_EQ(norva::BstrView(out.bstrVal), u"one");
  // Index 1 is storage slot 0 because the lower bound is 1. Different BSTR pointers with equal
  // text show that the string was duplicated, not shared.
  EXPECT_NE(out.bstrVal, static_cast<VARIANT*>(array.Get()->pvData)[0].bstrVal);
}

TEST(SafeArray, StringsAndTwoDimensions) {
  norva::SafeArrayPtr strings(SafeArrayCreateVector(VT_BSTR, 0, 1));
  norva::Bstr value{std::u16string_view(u"text")};
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(strings.Get(), &index, value.Get()), S_OK);
  BSTR out = nullptr;
  // Reading a BSTR element hands back a new string that the caller owns, hence the pointer check
  // and the SysFreeString.
  ASSERT_EQ(SafeArrayGetElement(strings.Get(), &index, &out), S_OK);
  EXPECT_EQ(norva::BstrView(out), u"text");
  EXPECT_NE(out, value.Get());
  SysFreeString(out);

  // Dimension 1 has 2 elements from 0, and dimension 2 has 3 elements from 10, so its upper bound
  // is 10 + 3 - 1 = 12.
  SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 10}};
  norva::SafeArrayPtr grid(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(grid);
  LONG upper = 0;
  ASSERT_EQ(SafeArrayGetUBound(grid.Get(), 2, &upper), S_OK);
  EXPECT_EQ(upper, 12);
  for (LONG i = 0; i < 2; ++i) {
    for (LONG j = 10; j < 13; ++j) {
      LONG at[] = {i, j};
      // The stored value encodes both indices: (0,10) gives 10, (1,10) gives 110 and (0,11) gives
      // 11, which are the three values checked in storage order.
      LONG v = i * 100 + j;
      ASSERT_EQ(SafeArrayPutElement(grid.Get(), at, &v), S_OK);
    }
  }
  // The first index varies fastest in memory.
  auto* data = static_cast<LONG*>(grid.Get()->pvData);
  EXPECT_EQ(data[0], 10);
  EXPECT_EQ(data[1], 110);
  EXPECT_EQ(data[2], 11);
}

TEST(SafeArray, RefusesWhatItCannotHold) {
  // VT_DECIMAL is not an element type this creation accepts, so it returns null instead of an
  // array.
  EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
  // Three dimensions of 0xFFFFFFFF elements each make a total byte size that cannot be
  // represented, so creation must fail instead of allocating.
  SAFEARRAYBOUND huge[] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
  // Destroying a null array counts as success.
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

}  // namespace
