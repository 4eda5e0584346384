/*
 * Checks string lists: splitting and joining text, name and value pairs, sorted lookup, change
 * events, owned objects and custom sorting. Each test builds its own list and frees it at the end.
 * The ownership tests hand a counter to their objects and read from it how many are gone, also
 * after a Free that raised.
 */
#include "TestUtils.h"
#include "TestObjects.h"
#include "System.Classes.Strings.h"

#include <algorithm>

namespace
{
// Answers -1, 0 or 1 at random: no order at all.
uint32_t RandomState = 1;
int32_t RandomCompare(TStringList*, int32_t, int32_t)
{
  // Unsigned arithmetic wraps, so the state steps through a repeatable sequence. From 1 it becomes
  // 1103527590; shifted by 16 that is 16838, whose remainder by 3 is 2, so the first answer is 1.
  RandomState = RandomState * 1103515245 + 12345;
  return static_cast<int32_t>((RandomState >> 16) % 3) - 1;
}
} // namespace

TEST(StringList, TextSplitsAtEveryLineBreak)
{
  TStringList* list = New<TStringList>();
  list->SetText(L"a\r\nb\nc\rd");
  EXPECT_EQ((std::vector<String>{L"a", L"b", L"c", L"d"}), list->ToStringArray());
  EXPECT_EQ(L"a\r\nb\r\nc\r\nd\r\n", list->Text());
  // A break ends a line and does not start another: two breaks after x give x and one empty line,
  // not three lines.
  list->SetText(L"x\r\n\r\n");
  EXPECT_EQ((std::vector<String>{L"x", L""}), list->ToStringArray());
  list->Free();
}

TEST(StringList, DelimitedTextRoundTrips)
{
  TStringList* list = New<TStringList>();
  // The space after the first comma is skipped, a doubled quote inside quotes stands for one, and
  // two commas in a row enclose an empty item.
  list->SetCommaText(L"one, \"two words\",\"say \"\"hi\"\"\",,last");
  EXPECT_EQ((std::vector<String>{L"one", L"two words", L"say \"hi\"", L"", L"last"}), list->ToStringArray());
  EXPECT_EQ(L"one,\"two words\",\"say \"\"hi\"\"\",,last", list->CommaText());
  list->Delimiter = L';';
  // Now only the semicolon separates, so the space stays inside the first item.
  list->StrictDelimiter = true;
  list->SetDelimitedText(L"a b;c");
  EXPECT_EQ((std::vector<String>{L"a b", L"c"}), list->ToStringArray());
  list->Free();
}

TEST(StringList, NamesAndValues)
{
  TStringList* list = New<TStringList>();
  list->Add(L"Width=10");
  list->AddPair(L"Height", L"20");
  EXPECT_EQ(L"20", list->Values(L"HEIGHT"));
  EXPECT_EQ(L"Width", list->Names(0));
  list->SetValues(L"Width", L"15");
  EXPECT_EQ(L"Width=15", list->Strings(0));
  // Setting an empty value removes the whole line, leaving only Height.
  list->SetValues(L"Width", L"");
  EXPECT_EQ(1, list->Count());
  ExpectRaises<EStringListError>([&] { list->Strings(5); }, L"List index out of bounds (5)");
  list->Free();
}

TEST(StringList, SortedListsFindAndRejectDuplicates)
{
  TStringList* list = New<TStringList>();
  list->SetSorted(true);
  for (const wchar_t* s : {L"pear", L"Apple", L"fig", L"apple"})
    list->Add(s);
  EXPECT_EQ((std::vector<String>{L"Apple", L"fig", L"pear"}), list->ToStringArray()); // duplicates ignored
  int32_t index;
  EXPECT_TRUE(list->Find(L"FIG", index));
  EXPECT_EQ(1, index);
  // On a miss, index is where the string would go: grape belongs between fig at 1 and pear at 2.
  EXPECT_FALSE(list->Find(L"grape", index));
  EXPECT_EQ(2, index);
  list->SetDuplicates(dupError);
  ExpectRaises<EStringListError>([&] { list->Add(L"pear"); }, L"String list does not allow duplicates");
  ExpectRaises<EStringListError>([&] { list->Insert(0, L"x"); }, L"Operation not allowed on sorted list");
  list->Free();
}

TEST(StringList, ChangeEventsAndOwnedObjects)
{
  TStringList* list = New<TStringList>(true);
  int changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };
  list->BeginUpdate();
  list->AddObject(L"a", New<TObject>());
  list->AddObject(L"b", New<TObject>());
  list->EndUpdate();
  EXPECT_EQ(1, changes);
  TStringList* copy = New<TStringList>();
  // The copy holds the same object pointers but was not made as an owner, so freeing it leaves
  // them to the first list.
  copy->Assign(list);
  EXPECT_EQ(list->Objects(1), copy->Objects(1));
  copy->Free();
  list->Delete(0); // frees its object
  list->Free();
}

// An owning list frees every object even when one's Free raises; the first error propagates,
// the object that refused stays alive outside, and a list whose Free raised stays alive.
TEST(StringList, OwnedObjectsAllGoWhenOneRaises)
{
  struct Case
  {
    const char* Name;
    void (*Action)(TStringList*);
  };
  for (const Case& c : {Case{"Clear", [](TStringList* L) { L->Clear(); }}, Case{"Free", [](TStringList* L) { L->Free(); }}})
  {
    int freed = 0;
    TStringList* list = New<TStringList>(true);
    list->AddObject(L"a", New<TCountedObject>(&freed));
    auto* b = New<TStubbornObject>(&freed, L"b");
    list->AddObject(L"b", b);
    list->AddObject(L"c", New<TCountedObject>(&freed));
    auto* d = New<TStubbornObject>(&freed, L"d");
    list->AddObject(L"d", d);
    // Objects go from first to last, so b raises before d and its error is the one reported; a and
    // c make up the count of 2.
    ExpectRaises<Exception>([&] { c.Action(list); }, L"cannot free b");
    EXPECT_EQ(2, freed) << c.Name;
    EXPECT_EQ(0, list->Count()) << c.Name;
    // This works for the Free case too, because the failed Free left the list alive and already
    // empty. The refused objects are the test's to free now, and their second Free succeeds.
    list->Free();
    b->Free();
    d->Free();
    EXPECT_EQ(4, freed) << c.Name;
  }

  // A replaced object that refuses has left the list already.
  int freed = 0;
  TStringList* list = New<TStringList>(true);
  auto* old = New<TStubbornObject>(&freed, L"old");
  list->AddObject(L"x", old);
  auto* fresh = New<TCountedObject>(&freed);
  ExpectRaises<Exception>([&] { list->SetObjects(0, fresh); }, L"cannot free old");
  // The new object takes its place before the old one is freed, so the error does not undo the
  // replacement.
  EXPECT_EQ(fresh, list->Objects(0));
  list->Free();
  old->Free();
  EXPECT_EQ(2, freed);
}

TEST(StringList, CustomSortKeepsEveryItemWhateverTheComparisonAnswers)
{
  for (int32_t count = 2; count <= 60; ++count)
  {
    TStringList* list = New<TStringList>();
    for (int32_t i = 0; i < count; ++i)
      list->Add(IntToStr(i));
    std::vector<String> before = list->ToStringArray();
    list->CustomSort(&RandomCompare);
    std::vector<String> after = list->ToStringArray();
    // The resulting order means nothing here, so both sides are sorted to compare content alone; a
    // lost or doubled item would still show.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << count << " items: each must stay, once";
    list->Free();
  }
}
