/*
 * Exercises the typed lists: integers, strings, pointers, owned objects, floats, variants,
 * interfaces and a list behind a lock. Handlers attached with SetOnNotify log what a list reports,
 * so that order, content and the state seen during a report can be compared. Object tests count
 * destructor runs to settle who owns what, and the interface test reads reference counts for the
 * same purpose. Lists are ended with Free, while enumerators and comparers are counted and go by
 * themselves.
 */
#include "TestUtils.h"
#include "TestObjects.h"
#include "BoundedRun.h"
#include "VYR.Classes.Collections.h"

namespace
{
// One report as the handler received it. The equality operator lets whole logs be compared, so a
// wrong order or an extra report fails as well.
struct TLogEntry
{
  int32_t Item;
  TCollectionNotification Action;
  bool operator==(const TLogEntry& R) const { return Item == R.Item && Action == R.Action; }
};

std::vector<int32_t> Items(const TVYRListOfInteger& AList)
{
  return std::vector<int32_t>(AList.begin(), AList.end());
}
} // namespace

TEST(List, GrowthAndCapacity)
{
  TVYRListOfInteger* list = New<TVYRListOfInteger>();
  std::vector<int32_t> caps;
  for (int i = 0; i < 5; ++i)
  {
    list->Add(i);
    caps.push_back(list->Capacity());
  }
  // The capacity doubles when an addition finds the list full, so the third item takes it from 2
  // to 4 and the fifth from 4 to 8.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 4, 8}), caps);

  std::vector<TLogEntry> log;
  list->SetOnNotify([&](TObject*, const int32_t& item, TCollectionNotification a) { log.push_back({item, a}); });
  // A capacity below the count cuts the list: of items 0 to 4, the last two leave and are reported
  // in index order.
  list->SetCapacity(3);
  EXPECT_EQ(3, list->Count());
  EXPECT_EQ(3, list->Capacity());
  EXPECT_EQ((std::vector<TLogEntry>{{3, cnRemoved}, {4, cnRemoved}}), log);

  TVYRListOfInteger* other = New<TVYRListOfInteger>();
  std::vector<int32_t> ten(10, 7);
  other->Insert(0, ten);
  // A block that outgrows the list gets exactly the room it needs, 10 and not the next power of
  // two. The single addition after it doubles that to 20.
  EXPECT_EQ(10, other->Capacity());
  other->Add(1);
  EXPECT_EQ(20, other->Capacity());
  other->Clear();
  EXPECT_EQ(0, other->Capacity());
  other->Free();
  list->Free();
}

TEST(List, IndexErrors)
{
  TVYRListOfInteger* list = New<TVYRListOfInteger>();
  for (int i = 0; i < 6; ++i)
    list->Add(i);
  // The message gives start, length and count: five items from index 2 would end at 7, past the
  // six there are. Delete uses the same form with a length of 1.
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->DeleteRange(2, 5); }, L"Argument out of range [2-5] in 6");
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->Delete(6); }, L"Argument out of range [6-1] in 6");
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->Items(6); }, L"Argument out of range");
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->Insert(8, 1); }, L"Argument out of range");
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->SetCount(-1); }, L"Argument out of range");
  // Asks for three items from an array of two, which must be refused before anything is copied.
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->Insert(0, std::vector<int32_t>{1, 2}, 3); }, L"Argument out of range");
  ExpectRaises<EArgumentOutOfRangeException>([&] { list->Move(0, 6); }, L"Argument out of range");
  EXPECT_EQ(6, list->Count()); // failed calls changed nothing
  list->Insert(6, 99);         // at Count: appends
  EXPECT_EQ(99, list->Last());
  // A bad index yields the default value here and does not raise. As 0 is also a real item of this
  // list, the unchanged count shows that nothing was taken.
  EXPECT_EQ(0, list->ExtractAt(-1));
  EXPECT_EQ(7, list->Count());
  list->Free();
}

TEST(List, InsertMoveDeleteKeepOrder)
{
  TVYRListOfString* list = New<TVYRListOfString>();
  for (const wchar_t* s : {L"a", L"b", L"c", L"d"})
    list->Add(s);
  // Inserting gives a, x, y, b, c, d. The move takes a to index 5, its place after the move: x, y,
  // b, c, d, a. Deleting two items from index 1 leaves x, c, d, a.
  list->Insert(1, std::vector<String>{L"x", L"y"});
  list->Move(0, 5);
  list->DeleteRange(1, 2);
  std::vector<String> got(list->begin(), list->end());
  EXPECT_EQ((std::vector<String>{L"x", L"c", L"d", L"a"}), got);
  list->Add(list->Items(0)); // an item of the list itself, while the storage grows
  EXPECT_EQ(L"x", list->Last());
  // Searching from the end changes which match is found, not how it is numbered: the index still
  // counts from the front.
  EXPECT_EQ(4, list->IndexOf(L"x", FromEnd));
  EXPECT_EQ(0, list->IndexOf(L"x"));
  EXPECT_EQ(-1, list->Remove(L"nope"));
  list->Free();
}

TEST(List, NotificationsSeeAConsistentList)
{
  TVYRListOfInteger* list = New<TVYRListOfInteger>();
  for (int i = 0; i < 5; ++i)
    list->Add(i * 10);
  std::vector<TLogEntry> log;
  std::vector<int32_t> countsSeen;
  list->SetOnNotify([&](TObject*, const int32_t& item, TCollectionNotification a) {
    log.push_back({item, a});
    // Reads the list from inside its own handler, which works only if the list is already in its
    // new state when it reports.
    countsSeen.push_back(list->Count());
  });
  list->DeleteRange(1, 2);
  EXPECT_EQ((std::vector<TLogEntry>{{10, cnRemoved}, {20, cnRemoved}}), log);
  EXPECT_EQ((std::vector<int32_t>{3, 3}), countsSeen); // already without the items
  log.clear();
  // After the deletion the list is 0, 30, 40. Extraction has its own action, distinct from
  // removal, and replacing an item reports the old one before the new one.
  EXPECT_EQ(30, list->ExtractAt(1));
  list->SetItem(0, 5);
  list->Insert(0, std::vector<int32_t>{1, 2});
  EXPECT_EQ((std::vector<TLogEntry>{{30, cnExtracted}, {0, cnRemoved}, {5, cnAdded}, {1, cnAdded}, {2, cnAdded}}), log);
  list->Free();
}

TEST(List, SortAndBinarySearch)
{
  TVYRListOfInteger* list = New<TVYRListOfInteger>();
  for (int v : {3, 1, 2})
    list->Add(v);
  list->Sort();
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(*list));
  // Subtraction is enough for these small values; the extreme values further down would overflow
  // it.
  list->Sort([](const int32_t& a, const int32_t& b) { return b - a; });
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), Items(*list));
  list->Sort(static_cast<IComparer<int32_t>*>(nullptr)); // nil: the list's own comparer
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Items(*list));

  list->Clear();
  for (int v : {1, 2, 2, 2, 3})
    list->Add(v);
  struct Case
  {
    int32_t Value;
    bool Found;
    int32_t Index;
  };
  // For a value that occurs several times the first index is returned, 1 for the three twos. For
  // an absent value the index is where it would be inserted: 0 before all, 5 after all.
  for (const Case& c : {Case{2, true, 1}, Case{0, false, 0}, Case{4, false, 5}, Case{3, true, 4}})
  {
    int32_t index = -1;
    EXPECT_EQ(c.Found, list->BinarySearch(c.Value, index)) << c.Value;
    EXPECT_EQ(c.Index, index) << c.Value;
  }
  list->Clear();
  // The index has to be set even for an empty list, so it starts at a value that would betray an
  // untouched one.
  int32_t index = -1;
  EXPECT_FALSE(list->BinarySearch(1, index));
  EXPECT_EQ(0, index);

  // A large shuffled list sorts like std::sort, with the default and with a custom comparer.
  std::vector<int32_t> values;
  // The fixed seed gives the same list on every run. With 5000 values below 1000 there are many
  // duplicates, which a partitioning sort has to cope with.
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i)
  {
    seed = seed * 1103515245 + 12345;
    values.push_back(static_cast<int32_t>(seed >> 16) % 1000);
    list->Add(values.back());
  }
  std::sort(values.begin(), values.end());
  list->Sort();
  EXPECT_EQ(values, Items(*list));
  // Sort receives a bare pointer. The counted temporary that owns the comparer lives until the end
  // of the statement, long enough for the sort.
  list->Sort(TDelegatedComparer<int32_t>::Construct([](const int32_t& a, const int32_t& b) { return a < b ? -1 : a > b; }).Get());
  EXPECT_EQ(values, Items(*list));

  // The ends of the range, where a difference would overflow.
  list->Clear();
  for (int32_t v : {0, INT32_MAX, -1, INT32_MIN, INT32_MAX, 1})
    list->Add(v);
  list->Sort();
  EXPECT_EQ((std::vector<int32_t>{INT32_MIN, -1, 0, 1, INT32_MAX, INT32_MAX}), Items(*list));
  EXPECT_TRUE(list->BinarySearch(INT32_MAX, index));
  EXPECT_EQ(4, index);
  // -2 belongs between INT32_MIN at 0 and -1 at 1, hence index 1. The search needs a comparison
  // without overflow just as the sort does.
  EXPECT_FALSE(list->BinarySearch(-2, index));
  EXPECT_EQ(1, index);
  list->Free();

  // Pointers order by address, whatever they point to.
  char block[8];
  // The block is left uninitialised on purpose of the check: ordering char pointers must not read
  // the characters as text.
  TVYRListOf<char*>* pointers = New<TVYRListOf<char*>>();
  for (int i : {5, 1, 7, 1, 0})
    pointers->Add(block + i);
  pointers->Sort();
  EXPECT_EQ((std::vector<char*>{block, block + 1, block + 1, block + 5, block + 7}), pointers->ToArray());
  EXPECT_TRUE(pointers->BinarySearch(block + 1, index));
  EXPECT_EQ(1, index);
  // The sorted offsets are 0, 1, 1, 5, 7, so 6 would go in at index 4.
  EXPECT_FALSE(pointers->BinarySearch(block + 6, index));
  EXPECT_EQ(4, index);
  pointers->Free();
}

// A comparison that is no order must neither lead the scans out of the list nor keep the sort
// from ending; every item stays, once.
TEST(List, SortEndsInsideTheListWhateverTheComparisonAnswers)
{
  struct Case
  {
    const char* Name;
    TVYRListCompareProc<int32_t> Compare;
  };
  const Case cases[] = {
      {"always -1", [](const int32_t&, const int32_t&) { return -1; }},
      {"always +1", [](const int32_t&, const int32_t&) { return 1; }},
      {"always 0", [](const int32_t&, const int32_t&) { return 0; }},
      {"random", [state = 99u](const int32_t&, const int32_t&) mutable {
         // Yields -1, 0 or 1 from a running state, so the same pair can get different answers at
         // different times.
         state = state * 1103515245 + 12345;
         return static_cast<int32_t>((state >> 16) % 3) - 1;
       }},
  };
  for (const Case& c : cases)
  {
    auto* list = New<TVYRListOfInteger>();
    std::vector<int32_t> values;
    // 7919 shares no factor with 1000, so the values are 0 to 999, each once, in mixed order. A
    // lost or doubled item cannot hide behind an equal one.
    for (int32_t i = 0; i < 1000; ++i)
      values.push_back((i * 7919) % 1000);
    for (int32_t v : values)
      list->Add(v);
    TVYRListCompareProc<int32_t> compare = c.Compare;
    // The list pointer and the comparison are captured by value, because the worker may still be
    // running after the test has given up and its locals are gone.
    bool finished = FinishesWithin(10000, [list, compare] { list->Sort(compare); });
    ASSERT_TRUE(finished) << c.Name << ": the sort did not end"; // the list stays with the worker
    std::vector<int32_t> sorted = Items(*list);
    // The sort's own result has no defined order with such comparisons, so both sides are sorted
    // again and just the contents compared.
    std::sort(sorted.begin(), sorted.end());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, sorted) << c.Name;
    list->Free();
  }
}

TEST(List, PackAndMerge)
{
  TVYRListOfString* list = New<TVYRListOfString>();
  for (const wchar_t* s : {L"", L"x", L"", L"y"})
    list->Add(s);
  // Drops the empty strings and keeps the order of the others.
  list->Pack();
  EXPECT_EQ((std::vector<String>{L"x", L"y"}), list->ToArray());
  TVYRListOfString* other = New<TVYRListOfString>();
  for (const wchar_t* s : {L"y", L"z", L"z"})
    other->Add(s);
  // Merge adds what the list does not hold yet: y is skipped, and z enters once although the
  // source has it twice.
  list->Merge(*other);
  EXPECT_EQ((std::vector<String>{L"x", L"y", L"z"}), list->ToArray());
  // Here the source is the list that grows, so the number of items to copy must be fixed
  // beforehand: three become six.
  list->AddRange(*list);
  EXPECT_EQ(6, list->Count());
  list->Assign(*list); // a list assigned to itself keeps its items
  EXPECT_EQ(6, list->Count());
  other->Free();
  list->Free();
}

TEST(List, EnumeratorWalksTheItems)
{
  TVYRListOfInteger* list = New<TVYRListOfInteger>();
  for (int v : {4, 5, 6})
    list->Add(v);
  std::vector<int32_t> seen;
  // The enumerator starts before the first item, so MoveNext has to come before the first
  // GetCurrent.
  TComPtr<IVYREnumerator<int32_t>> e = list->GetEnumerator();
  while (e->MoveNext())
    seen.push_back(e->GetCurrent());
  EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), seen);
  e = nullptr; // the counted enumerator goes, the list stays
  EXPECT_EQ(3, list->Count());
  list->Free();
}

TEST(ObjectList, FreesRemovedObjectsWhileOwning)
{
  int freed = 0;
  auto* list = New<TVYRObjectListOf<TCountedObject>>(true);
  for (int i = 0; i < 4; ++i)
    list->Add(New<TCountedObject>(&freed));
  list->Delete(0);
  EXPECT_EQ(1, freed);
  // Extraction passes the object to the caller even while the list owns its items.
  TCountedObject* kept = list->ExtractAt(0);
  EXPECT_EQ(1, freed);
  list->SetItem(0, list->Items(0)); // the very same object is not freed
  EXPECT_EQ(1, freed);
  // Ownership is decided when an item leaves, not when it was added: this object came in while the
  // list was owning and still survives its deletion.
  list->SetOwnObjects(false);
  TCountedObject* released = list->Items(0);
  list->Delete(0);
  EXPECT_EQ(1, freed);
  list->SetOwnObjects(true);
  list->Free(); // frees the last owned object
  EXPECT_EQ(2, freed);
  kept->Free();
  released->Free();
}

// A replaced item is reported as removed and the new one as added, also when both are the very
// same object; an owning list then keeps that object.
TEST(ObjectList, ReplacingAnItemReportsItRemovedAndAddedEvenWhenItStays)
{
  int freed = 0;
  auto* a = New<TCountedObject>(&freed);
  auto* b = New<TCountedObject>(&freed);
  using TLog = std::vector<std::pair<TCountedObject*, TCollectionNotification>>;
  // Both rounds use the same two objects, so neither round may free them, not even the owning one.
  for (bool owning : {false, true})
  {
    auto* list = New<TVYRObjectListOf<TCountedObject>>(owning);
    list->Add(a);
    TLog log;
    list->SetOnNotify([&](TObject*, TCountedObject* const& AItem, TCollectionNotification AAction) { log.emplace_back(AItem, AAction); });
    list->SetItem(0, a);
    EXPECT_EQ(log, (TLog{{a, cnRemoved}, {a, cnAdded}})) << "owning " << owning;
    EXPECT_EQ(0, freed);
    // Ownership is switched off before b replaces a; otherwise the replacement would free a, which
    // is still needed.
    list->SetOwnObjects(false);
    list->SetItem(0, b);
    EXPECT_EQ(log, (TLog{{a, cnRemoved}, {a, cnAdded}, {a, cnRemoved}, {b, cnAdded}})) << "owning " << owning;
    list->SetOnNotify(nullptr);
    list->Free();
  }
  EXPECT_EQ(0, freed);
  a->Free();
  b->Free();
}

// Every owned object goes even when one's Free raises, and the first error propagates; an
// object that refused stays alive but out of the list, and a list whose Free raised stays alive.
TEST(ObjectList, FreesEveryObjectWhenOneRaisesAndReportsTheFirstError)
{
  struct Case
  {
    const char* Name;
    std::function<void(TVYRObjectListOf<TCountedObject>*)> Action;
    int OthersFreed;
    int32_t CountAfter;
  };
  // Objects 1 and 3 of six refuse, so emptying the list frees four. DeleteRange stops before
  // object 5 and therefore frees 0, 2 and 4 and leaves one item. Objects go from the front, so #1
  // raises first.
  const Case cases[] = {
      {"Clear", [](auto* L) { L->Clear(); }, 4, 0},
      {"DeleteRange", [](auto* L) { L->DeleteRange(0, 5); }, 3, 1},
      {"SetCount", [](auto* L) { L->SetCount(0); }, 4, 0},
      {"Free", [](auto* L) { L->Free(); }, 4, 0},
  };
  for (const Case& c : cases)
  {
    int freed = 0;
    auto* list = New<TVYRObjectListOf<TCountedObject>>(true);
    std::vector<TCountedObject*> refused;
    for (int i = 0; i < 6; ++i)
      if (i == 1 || i == 3)
        refused.push_back(list->Items(list->Add(New<TStubbornObject>(&freed, L"#" + IntToStr(i)))));
      else
        list->Add(New<TCountedObject>(&freed));
    ExpectRaises<Exception>([&] { c.Action(list); }, L"cannot free #1");
    EXPECT_EQ(c.OthersFreed, freed) << c.Name;
    EXPECT_EQ(c.CountAfter, list->Count()) << c.Name;
    for (TCountedObject* r : refused)
      EXPECT_EQ(-1, list->IndexOf(r)) << c.Name;
    // For DeleteRange this also frees object 5, raising the count from 3 to 4. The two refusing
    // objects then make up the six.
    list->Free(); // freed once more: the list goes
    for (TCountedObject* r : refused)
      r->Free();
    EXPECT_EQ(6, freed) << c.Name;
  }

  // A replaced object that refuses: the new one is in and reported, the error propagates.
  int freed = 0;
  auto* list = New<TVYRObjectListOf<TCountedObject>>(true);
  auto* stubborn = New<TStubbornObject>(&freed, L"old");
  list->Add(stubborn);
  std::vector<TCollectionNotification> seen;
  list->SetOnNotify([&](TObject*, TCountedObject* const&, TCollectionNotification a) { seen.push_back(a); });
  auto* fresh = New<TCountedObject>(&freed);
  // The error must come out only after the new object is stored and both reports are sent;
  // otherwise the list would keep a slot for an object it no longer holds.
  ExpectRaises<Exception>([&] { list->SetItem(0, fresh); }, L"cannot free old");
  EXPECT_EQ(fresh, list->Items(0));
  EXPECT_EQ((std::vector<TCollectionNotification>{cnRemoved, cnAdded}), seen);
  list->SetOnNotify(nullptr);
  list->Free();
  stubborn->Free();
  EXPECT_EQ(2, freed);
}

TEST(ThreadList, ReadAndEnumUnderTheLock)
{
  auto* list = New<TVYRThreadListOf<int32_t>>(0);
  for (int v : {1, 2, 3})
    list->Add(v);
  int32_t v = 7;
  // A bad index answers false and also resets the output to the default, so the 7 put in
  // beforehand does not survive.
  EXPECT_FALSE(list->Read(5, v));
  EXPECT_EQ(0, v);
  EXPECT_TRUE(list->Read(1, v));
  EXPECT_EQ(2, v);
  int sum = 0;
  list->Enum([&](const int32_t& x) { sum += x; });
  EXPECT_EQ(6, sum);
  // The inner list may be used directly only until UnlockList, since its own methods take no part
  // in the locking. Later access goes through the outer list again.
  TVYRListOf<int32_t>* inner = list->LockList();
  inner->Add(4);
  list->UnlockList();
  EXPECT_TRUE(list->Contains(4));
  list->Free();
}

TEST(FloatList, IndexOfWithEpsilon)
{
  auto* list = New<TVYRFloatList>();
  list->Add(1.005f);
  // The stored value is 0.005 away from the one sought, within the tolerance of 0.01. The value
  // 1.02 is 0.02 away and is not matched.
  EXPECT_EQ(0, list->IndexOf(1.0f, 0.01f));
  list->Clear();
  list->Add(1.02f);
  EXPECT_EQ(-1, list->IndexOf(1.0f, 0.01f));
  EXPECT_FALSE(list->Contains(1.0f, 0.01f));
  list->Free();
}

TEST(VariantList, SearchPackAndSort)
{
  auto* list = New<TVYRVariantList>();
  list->Add(Variant(L"b"));
  list->Add(Variant());
  list->Add(Variant(2.5));
  list->Add(Variant(L"a"));
  list->Add(Variant(1));
  // The search passes an unassigned value, a number and texts, and must step over the kinds that
  // do not match without raising.
  EXPECT_EQ(3, list->IndexOf(Variant(L"a")));
  EXPECT_EQ(4, list->IndexOf(Variant(1)));
  EXPECT_EQ(-1, list->IndexOf(Variant(L"c")));
  list->Pack(); // the unassigned value goes
  EXPECT_EQ(4, list->Count());
  // Numbers and texts share one order here, with the numbers first: 1, 2.5, a, b.
  list->Sort();
  ASSERT_EQ(4, list->Count());
  EXPECT_EQ(1, list->Items(0).AsInteger());
  EXPECT_DOUBLE_EQ(2.5, list->Items(1).AsDouble());
  EXPECT_EQ(L"a", list->Items(2).AsString());
  EXPECT_EQ(L"b", list->Items(3).AsString());
  EXPECT_EQ(1, list->Remove(Variant(2.5)));
  EXPECT_EQ(3, list->Count());
  list->Free();
}

// Interface items are released when they leave the list, once each, also when shifted.
TEST(InterfaceList, ReleasesItsReferences)
{
  // Bare pointers kept for reading the counts; they hold no reference themselves. The array of
  // counted pointers beside them keeps the objects alive after the list has let go.
  TVYRInterfacedObject* objs[3];
  TComPtr<IUnknown> refs[3];
  for (int i = 0; i < 3; ++i)
  {
    objs[i] = New<TVYRInterfacedObject>();
    refs[i] = static_cast<IUnknown*>(objs[i]);
  }
  auto* list = New<TVYRInterfaceList>();
  for (int i = 0; i < 3; ++i)
    list->Add(refs[i]);
  // With the nil the list is 0, nil, 1, 2, and the move makes it nil, 1, 2, 0. Shifting must
  // neither drop nor add a reference, so object 0 stays at two: the test's and the list's.
  list->Insert(1, TComPtr<IUnknown>());
  list->Move(0, 3);
  EXPECT_EQ(2, objs[0]->RefCount());
  EXPECT_EQ(3, list->IndexOf(refs[0]));
  list->Pack(); // the nil reference goes
  EXPECT_EQ(3, list->Count());
  // After packing, the list is 1, 2, 0, so this releases object 1 and leaves it with the test's
  // reference alone.
  list->Delete(0);
  EXPECT_EQ(1, objs[1]->RefCount());
  EXPECT_EQ(2, objs[2]->RefCount());
  list->Free();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(1, objs[i]->RefCount()) << i;
}
