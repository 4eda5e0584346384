#include "TestUtils.h"
#include "System.Classes.h"

#include <algorithm>

namespace
{
// Answers -1, 0 or 1 at random: no order at all.
uint32_t RandomState = 1;
int RandomCompare(void*, void*)
{
  RandomState = RandomState * 1103515245 + 12345;
  return static_cast<int>((RandomState >> 16) % 3) - 1;
}

int CompareByTens(void* A, void* B)
{
  return static_cast<int>(reinterpret_cast<intptr_t>(A) / 10 - reinterpret_cast<intptr_t>(B) / 10);
}

std::vector<void*> ItemsOf(const TList* AList)
{
  return std::vector<void*>(AList->List(), AList->List() + AList->Count());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Pointer list

TEST(List, SortStaysInsideTheListWhateverTheComparisonAnswers)
{
  for (int32_t count = 2; count <= 60; ++count)
  {
    TList* list = New<TList>();
    for (intptr_t i = 1; i <= count; ++i)
      list->Add(reinterpret_cast<void*>(i));
    std::vector<void*> before = ItemsOf(list);
    list->Sort(&RandomCompare);
    std::vector<void*> after = ItemsOf(list);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << count << " items: each must stay, once";
    list->Free();
  }

  // A proper order sorts, equal items in their first order.
  TList* list = New<TList>();
  for (intptr_t v : {31, 12, 35, 10, 22, 19, 30, 11})
    list->Add(reinterpret_cast<void*>(v));
  list->Sort(&CompareByTens);
  std::vector<void*> expected;
  for (intptr_t v : {12, 10, 19, 11, 22, 31, 35, 30})
    expected.push_back(reinterpret_cast<void*>(v));
  EXPECT_EQ(expected, ItemsOf(list));
  list->Free();
}
