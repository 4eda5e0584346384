#include "TestUtils.h"
#include "VYR.Utils.Common.h"

TEST(UtilsCommon, FreeMemAndNil)
{
  int32_t* p = static_cast<int32_t*>(GetMem(64));
  FreeMemAndNil(p);
  EXPECT_EQ(nullptr, p);
  FreeMemAndNil(p); // nil: nothing to do
  EXPECT_EQ(nullptr, p);
  void* v = AllocMem(8);
  FreeMemAndNil(v);
  EXPECT_EQ(nullptr, v);
}

TEST(UtilsCommon, ZeroMemoryIsTheLibraryRoutine)
{
  uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
  ZeroMemory(buf + 1, 3);
  const uint8_t expected[6] = {1, 0, 0, 0, 5, 6};
  EXPECT_EQ(0, std::memcmp(buf, expected, 6));
  // A routine, not the system header's macro: its address can be taken.
  void (*fn)(void*, size_t) = &ZeroMemory;
  fn(buf, 6);
  EXPECT_EQ(0, buf[5]);
}
