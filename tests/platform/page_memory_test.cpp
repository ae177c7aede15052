/*
 * Tests PageMemory, whose static Allocate fills an output object and reports the result as an
 * HRESULT. The tests cover zeroed, writable memory of the requested size, the rejection of zero
 * sizes, null outputs and impossible sizes, and the handing over of the block by move construction
 * and move assignment.
 */
#include <norva/page_memory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using norva::PageMemory;

TEST(PageMemoryTest, AllocatesZeroedWritableMemory) {
  PageMemory memory;
  ASSERT_EQ(PageMemory::Allocate(1 << 20, &memory), S_OK);
  ASSERT_NE(memory.Data(), nullptr);
  EXPECT_EQ(memory.Size(), std::size_t{1} << 20);
  auto* bytes = static_cast<unsigned char*>(memory.Data());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[memory.Size() - 1], 0);
  std::memset(bytes, 0xA5, memory.Size());
  EXPECT_EQ(bytes[memory.Size() / 2], 0xA5);
}

TEST(PageMemoryTest, RejectsBadRequests) {
  PageMemory memory;
  EXPECT_EQ(PageMemory::Allocate(0, &memory), E_INVALIDARG);
  EXPECT_EQ(PageMemory::Allocate(4096, nullptr), E_POINTER);
  // A request of half the address space must fail, and the object must stay empty afterwards.
  EXPECT_EQ(PageMemory::Allocate(SIZE_MAX / 2, &memory), E_OUTOFMEMORY);
  EXPECT_EQ(memory.Data(), nullptr);
}

TEST(PageMemoryTest, MovingTransfersOwnership) {
  PageMemory first;
  ASSERT_EQ(PageMemory::Allocate(8192, &first), S_OK);
  void* data = first.Data();
  PageMemory second(std::move(first));
  EXPECT_EQ(first.Data(), nullptr);
  EXPECT_EQ(first.Size(), 0u);
  EXPECT_EQ(second.Data(), data);

  PageMemory third;
  ASSERT_EQ(PageMemory::Allocate(4096, &third), S_OK);
  third = std::move(second);
  EXPECT_EQ(third.Data(), data);
  EXPECT_EQ(third.Size(), 8192u);
  // Writing the last byte checks that the whole 8192-byte block taken over by move assignment is
  // still writable.
  static_cast<char*>(third.Data())[8191] = 1;
}

}  // namespace
