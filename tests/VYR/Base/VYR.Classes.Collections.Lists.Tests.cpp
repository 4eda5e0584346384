/*
 * Exercises the pointer lists, the helper that edits a plain list in place, the variant comparer
 * and the fast object list with its clearing on several threads. Items and P let a test write list
 * contents as small numbers and compare whole orders at once. Ownership is checked by counting
 * destructor runs: objects add to a shared counter, some refuse to be freed at first, and traced
 * ones note thread and order. Lists are made with New and ended with Free, and an object that was
 * extracted or that refused has to be freed by the test itself.
 */
#include "TestUtils.h"
#include "TestObjects.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Hashes.h"
#include "System.Math.h"

#include <atomic>
#include <map>

namespace
{
// Copies the pointers out of the list's storage, so the snapshot stays usable after the list is
// reordered or freed.
std::vector<void*> Items(const TList* AList)
{
  return std::vector<void*>(AList->List(), AList->List() + AList->Count());
}

// Turns a number into an item that points nowhere. Such items may be compared but not
// dereferenced, so they belong only in lists that do not own their items.
void* P(intptr_t AValue)
{
  return reinterpret_cast<void*>(AValue);
}

// Restores the machine's processor count for the chunks when a test leaves.
struct TProcessorCountScope
{
  // The count is static and thus shared by all fast lists. Tying it to a scope puts it back even
  // when a test leaves early, so later tests do not inherit it.
  explicit TProcessorCountScope(int32_t ACount) { TVYRFastObjectList::SetProcessorCount(ACount); }
  ~TProcessorCountScope() { TVYRFastObjectList::SetProcessorCount(0); }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRList

TEST(VYRList, ChangePlaceMovesOnlyBetweenValidIndexes)
{
  // NewIndex is the item's position after the move. For 0 to 3 in 1, 2, 3, 4, item 1 leaves the
  // front, the others close up and it lands last: 2, 3, 4, 1. Index 4 equals the count and is
  // refused, not taken as a wish to append.
  struct TCase
  {
    int32_t OldIndex, NewIndex;
    bool Result;
    std::vector<intptr_t> Expected;
  };
  const TCase cases[] = {
      {0, 3, true, {2, 3, 4, 1}},
      {3, 0, true, {4, 1, 2, 3}},
      {1, 2, true, {1, 3, 2, 4}},
      {1, 1, true, {1, 2, 3, 4}}, // reported all the same
      {0, 4, false, {1, 2, 3, 4}},
      {4, 0, false, {1, 2, 3, 4}},
      {-1, 0, false, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases)
  {
    auto* list = New<TVYRList>();
    for (intptr_t i = 1; i <= 4; ++i)
      list->Add(P(i));
    int changes = 0;
    // Attached after the four additions, so that the counter holds the report of the move alone.
    list->OnChanged = [&](TObject* Sender) {
      EXPECT_EQ(list, Sender);
      ++changes;
    };
    EXPECT_EQ(c.Result, list->ChangePlace(c.OldIndex, c.NewIndex)) << c.OldIndex << "->" << c.NewIndex;
    std::vector<void*> expected;
    for (intptr_t v : c.Expected)
      expected.push_back(P(v));
    EXPECT_EQ(expected, Items(list)) << c.OldIndex << "->" << c.NewIndex;
    // A refused move must stay silent, while moving an item to its own place still counts as one
    // change.
    EXPECT_EQ(c.Result ? 1 : 0, changes) << c.OldIndex << "->" << c.NewIndex;
    list->Free();
  }
}

TEST(VYRList, ReportsEveryChangeOnceAndBadIndexesRaise)
{
  auto* list = New<TVYRList>();
  int changes = 0;
  list->OnChanged = [&](TObject*) { ++changes; };
  struct TStep
  {
    const char* Name;
    std::function<void()> Action;
  };
  // The steps share one list and depend on their order: 1; then 2, 1; then 2, 1, 3; the exchange
  // gives 3, 1, 2; extracting 1 leaves 3, 2; deleting the front leaves 2.
  const TStep steps[] = {
      {"Add", [&] { list->Add(P(1)); }},
      {"Insert", [&] { list->Insert(0, P(2)); }},
      {"Add", [&] { list->Add(P(3)); }},
      {"Exchange", [&] { list->Exchange(0, 2); }},
      {"Extract", [&] { list->Extract(P(1)); }},
      {"Delete", [&] { list->Delete(0); }},
  };
  for (const TStep& s : steps)
  {
    changes = 0;
    s.Action();
    EXPECT_EQ(1, changes) << s.Name;
  }
  EXPECT_EQ((std::vector<void*>{P(2)}), Items(list));
  changes = 0;
  // Index 0 is valid here and 5 is not. The message has to name the bad one, and the failed call
  // must report no change.
  ExpectRaises<EListError>([&] { list->Exchange(0, 5); }, L"List index out of bounds (5)");
  ExpectRaises<EListError>([&] { list->Items(-1); }, L"List index out of bounds (-1)");
  EXPECT_EQ(0, changes);
  list->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRObjectList

TEST(VYRObjectList, AnOwningListFreesWhatItDeletesButNotWhatItExtracts)
{
  int freed = 0;
  auto* list = New<TVYRObjectList>(true);
  TObject* objects[5];
  for (TObject*& o : objects)
    list->Add(o = New<TCountedObject>(&freed));
  int changes = 0;
  list->OnChanged = [&](TObject*) { ++changes; };

  EXPECT_EQ(1, list->Remove(objects[1]));
  EXPECT_EQ(1, freed);
  // The object is gone by now; its old address serves as a search key and is no longer found.
  EXPECT_EQ(-1, list->Remove(objects[1]));

  changes = 0;
  // Extracting by index answers null for a bad index where GetItem raises. Four objects are left
  // after the removal, so 4 is just past the end.
  EXPECT_EQ(nullptr, list->Extract(-1));
  EXPECT_EQ(nullptr, list->Extract(4));
  EXPECT_EQ(0, changes);
  // Objects 0, 2, 3 and 4 are left, so index 1 holds object 2. The next line uses the overload
  // that searches for the object itself.
  EXPECT_EQ(objects[2], list->Extract(1));
  EXPECT_EQ(objects[3], list->Extract(objects[3]));
  EXPECT_EQ(nullptr, list->Extract(objects[3]));
  EXPECT_EQ(2, changes); // one per extraction
  EXPECT_EQ(1, freed);
  EXPECT_EQ(objects[0], list->First());
  EXPECT_EQ(objects[4], list->Last());
  // An empty slot is extracted like any item: it leaves the list and is announced.
  list->Add(nullptr);
  changes = 0;
  // The result is null for a bad index as well, so the change counter and the item count have to
  // show that a slot really left.
  EXPECT_EQ(nullptr, list->Extract(2));
  EXPECT_EQ(1, changes);
  EXPECT_EQ(2, list->Count());

  list->SetItems(0, objects[2]); // the replaced object is deleted
  EXPECT_EQ(2, freed);
  ExpectRaises<EListError>([&] { list->GetItem(2); }, L"List index out of bounds (2)");
  list->Free(); // objects 2 and 4
  EXPECT_EQ(4, freed);
  // Extraction handed this object to the test, so the list's end did not free it. Object 2 went
  // back into the list and was freed there.
  objects[3]->Free();
}

TEST(VYRObjectList, ANonOwningListFreesNothing)
{
  int freed = 0;
  auto* list = New<TVYRObjectList>(false);
  TObject* a = New<TCountedObject>(&freed);
  TObject* b = New<TCountedObject>(&freed);
  list->Add(a);
  list->Add(b);
  // The same object is listed twice, which an owning list could not survive, since it would free
  // the object twice.
  list->Add(a);
  list->Remove(a);
  list->Delete(0);
  list->Clear();
  list->Add(a);
  list->Free();
  EXPECT_EQ(0, freed);
  a->Free();
  b->Free();
}

// This list clears from back to front, so D refuses before B, and B's later error is not the one
// that propagates. The two plain objects go all the same, and the refusing ones leave the list
// without being destroyed.
TEST(VYRObjectList, FreesEveryObjectWhenOneRaisesAndReportsTheFirstError)
{
  struct TCase
  {
    const char* Name;
    void (*Action)(TVYRObjectList*);
  };
  for (const TCase& c : {TCase{"Clear", [](TVYRObjectList* L) { L->Clear(); }}, TCase{"Free", [](TVYRObjectList* L) { L->Free(); }}})
  {
    int freed = 0;
    auto* list = New<TVYRObjectList>();
    list->Add(New<TCountedObject>(&freed));
    auto* b = New<TStubbornObject>(&freed, L"B");
    list->Add(b);
    list->Add(New<TCountedObject>(&freed));
    auto* d = New<TStubbornObject>(&freed, L"D");
    list->Add(d);
    ExpectRaises<Exception>([&] { c.Action(list); }, L"cannot free D"); // the last goes first
    EXPECT_EQ(2, freed) << c.Name;
    EXPECT_EQ(0, list->Count()) << c.Name;
    // In the Free case the first call raised and left the list object alive but empty, so this
    // second call is what ends it.
    list->Free();
    // A refusing object gives way on the next attempt, which brings the counter from 2 to 4.
    b->Free();
    d->Free();
    EXPECT_EQ(4, freed) << c.Name;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRComponentList

TEST(VYRComponentList, FindsByNameAndSearchesListedComponentsInListOrder)
{
  // x "Alpha" owns "Beta" (which owns "Deep") and "Inner"; y is "Beta".
  auto* x = New<TComponent>(nullptr);
  x->SetName(L"Alpha");
  auto* xBeta = New<TComponent>(x);
  xBeta->SetName(L"Beta");
  auto* deep = New<TComponent>(xBeta);
  deep->SetName(L"Deep");
  auto* inner = New<TComponent>(x);
  inner->SetName(L"Inner");
  auto* y = New<TComponent>(nullptr);
  y->SetName(L"Beta");
  auto* list = New<TVYRComponentList>();
  list->Add(x);
  list->Add(y);
  struct TCase
  {
    const wchar_t* Name;
    bool Recursive;
    TComponent* Expected;
  };
  // Names match without regard to case. A plain search compares x and y alone, so Inner is not
  // found. A recursive one finishes everything below x before it turns to y, which is why Beta
  // yields the nested component although y itself stands in the list.
  const TCase cases[] = {
      {L"alpha", false, x},
      {L"BETA", false, y},
      {L"", true, nullptr},
      {L"Inner", false, nullptr},
      {L"Inner", true, inner},
      {L"Deep", true, deep},
      {L"Beta", true, xBeta}, // x's own components come before y
      {L"Nowhere", true, nullptr},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, list->Find(c.Name, c.Recursive)) << U8(c.Name) << " " << c.Recursive;
  y->Free(); // dropped from the list
  // The nested Beta is still there for a recursive search. The plain search finds nothing, which
  // shows that y's slot is gone and no stale pointer is left behind.
  EXPECT_EQ(xBeta, list->Find(L"Beta", true));
  EXPECT_EQ(nullptr, list->Find(L"Beta", false));
  list->Free();
  // The list did not own x, so x is freed here, and as owner it takes Beta, Deep and Inner with
  // it.
  x->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRListHelper

TEST(ListHelper, AddsAbsentItemsAndRanges)
{
  auto* list = New<TList>();
  auto* other = New<TList>();
  TVYRListHelper helper(list);
  // The result is the item's index whether it was just added or already there, so adding 1 again
  // answers 0 and leaves the list at two items.
  EXPECT_EQ(0, helper.AddIfAbsent(P(1)));
  EXPECT_EQ(1, helper.AddIfAbsent(P(2)));
  EXPECT_EQ(0, helper.AddIfAbsent(P(1)));
  EXPECT_TRUE(helper.Contains(P(2)));
  EXPECT_FALSE(helper.Contains(P(3)));
  EXPECT_TRUE(helper.IsValid(1));
  EXPECT_FALSE(helper.IsValid(2));
  EXPECT_FALSE(helper.IsValid(-1));

  // With something to add, the result is the index of the last item added: two items plus two give
  // 3, and four doubled give 7. An empty or null source gives 0 even though the list already holds
  // items.
  EXPECT_EQ(0, helper.AddRange(other));
  EXPECT_EQ(0, helper.AddRange(nullptr));
  other->Add(P(7));
  other->Add(P(8));
  EXPECT_EQ(3, helper.AddRange(other));
  EXPECT_EQ(7, helper.AddRange(list)); // a list added to itself doubles once
  EXPECT_EQ((std::vector<void*>{P(1), P(2), P(7), P(8), P(1), P(2), P(7), P(8)}), Items(list));

  // The argument is room for further items, not a total: eight items plus 100 need a capacity of
  // at least 108.
  helper.EnsureCapacity(100);
  EXPECT_GE(list->Capacity(), 108);
  // Eight plus INT32_MAX does not fit in 32 bits. The call has to raise instead of wrapping to a
  // negative size, and the items must survive it.
  ExpectRaises<EOutOfMemory>([&] { helper.EnsureCapacity(INT32_MAX); }, L"Out of memory");
  EXPECT_EQ(8, list->Count());
  list->Free();
  other->Free();
}

TEST(ListHelper, InvertReverses)
{
  // Covers no item, one item, an odd count whose middle item stays put, and an even count where
  // all items change places.
  for (const std::vector<void*>& items : {std::vector<void*>{}, {P(1)}, {P(1), P(2), P(3)}, {P(1), P(2), P(3), P(4)}})
  {
    auto* list = New<TList>();
    for (void* p : items)
      list->Add(p);
    TVYRListHelper(list).Invert();
    EXPECT_EQ(std::vector<void*>(items.rbegin(), items.rend()), Items(list));
    list->Free();
  }
}

TEST(ListHelper, ReorderingAnOwningListFreesAndReportsNothing)
{
  int freed = 0;
  auto* list = New<TVYRObjectList>(true);
  for (int i = 0; i < 10; ++i)
    list->Add(New<TCountedObject>(&freed));
  std::vector<void*> before = Items(list);
  int changes = 0;
  list->OnChanged = [&](TObject*) { ++changes; };
  // Reordering has to swap the raw slots. Going through the list's own replace or delete would
  // free objects, because this list owns them, and would report changes.
  TVYRListHelper(list).Invert();
  TVYRListHelper(list).Shuffle();
  EXPECT_EQ(0, freed);
  EXPECT_EQ(0, changes);
  std::vector<void*> after = Items(list);
  // The order is random, so both snapshots are sorted first. Equality then means that no pointer
  // was lost or doubled, and a doubled one would be freed twice below.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
  list->OnChanged = nullptr;
  list->Free();
  EXPECT_EQ(10, freed);
}

TEST(ListHelper, ShuffleChoosesEveryOrderAlike)
{
  auto* list = New<TList>();
  std::map<std::vector<void*>, int> seen;
  constexpr int Runs = 6000;
  for (int run = 0; run < Runs; ++run)
  {
    // Each run starts again from 1, 2, 3, so the counts measure a single shuffle and not a chain
    // of them.
    list->Clear();
    list->Add(P(1));
    list->Add(P(2));
    list->Add(P(3));
    TVYRListHelper(list).Shuffle();
    ++seen[Items(list)];
  }
  list->Free();
  // 1000 expected each; a standard deviation is about 29.
  ASSERT_EQ(6u, seen.size());
  // The map holds just the orders that occurred, so a missing one would not show in this loop; the
  // size check before it covers that. The limits lie 200 away from the mean, nearly seven standard
  // deviations, so a fair shuffle practically stays inside them.
  for (const auto& [order, count] : seen)
  {
    EXPECT_GT(count, 800);
    EXPECT_LT(count, 1200);
  }
}

// The shuffle draws from the class library's process-wide sequence, so seeding that sequence
// decides the order. Random() gives the sequence's whole 32-bit state, from which the test
// draws the same numbers the shuffle will.
TEST(ListHelper, ShuffleDrawsFromTheClassLibrarySequence)
{
  auto* list = New<TList>();
  for (intptr_t i = 1; i <= 20; ++i)
    list->Add(P(i));
  std::vector<void*> expected = Items(list);
  // Random() is the state divided by 2^32, which a double holds exactly, so multiplying gives the
  // state back without rounding. Nothing else may draw from the sequence between here and the
  // shuffle, or the two would part.
  uint32_t state = static_cast<uint32_t>(Random() * 4294967296.0);
  // Advances the state, wrapping at 32 bits, and scales it to 0 up to ARange - 1 by taking the
  // upper half of the 64-bit product. A state of 2^31 with a range of 20 gives 10.
  auto draw = [&](uint32_t ARange) {
    state = state * 134775813u + 1u;
    return static_cast<size_t>((static_cast<uint64_t>(state) * ARange) >> 32);
  };
  std::vector<void*> left = expected;
  // Fills the order from the front, with ranges 20, 19 and so on down to 1. The gap left by a pick
  // is closed with the last remaining item: if the first pick is 4, item 5 comes first and item 20
  // moves into its slot. The shuffle must use its draws in just this way for the orders to agree.
  for (size_t i = 0; !left.empty(); ++i)
  {
    const size_t pick = draw(static_cast<uint32_t>(left.size()));
    expected[i] = left[pick];
    left[pick] = left.back();
    left.pop_back();
  }
  TVYRListHelper(list).Shuffle();
  EXPECT_EQ(expected, Items(list));
  list->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRVariantComparer

TEST(VariantComparer, ComparesByValueElseByText)
{
  // The counted interface pointer keeps the comparer alive and releases it at the end of the test,
  // so there is no Free.
  TComPtr<IComparer<Variant>> comparer(New<TVYRVariantComparer>());
  struct TCase
  {
    Variant A, B;
    int32_t Expected;
  };
  const TCase cases[] = {
      {Variant(1), Variant(2), -1},
      {Variant(L"b"), Variant(L"a"), 1},
      {Variant(1), Variant(1.0), 0},
      {Variant(L"10"), Variant(9), -1}, // no common order: "10" before "9"
      {Null(), Variant(L"a"), -1},      // null reads as empty text
      {Null(), Variant(), 0},
      {Variant(true), Variant(L"True"), 0},
  };
  // The comparer is held to exactly -1, 0 or 1 here, not merely to the right sign.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].Expected, comparer->Compare(cases[i].A, cases[i].B)) << "case " << i;
}

TEST(VariantComparer, EqualValuesHashAlikeSoDictionariesFindThem)
{
  TComPtr<IEqualityComparer<Variant>> comparer(New<TVYRVariantComparer>());
  // The value one in many variant types. Currency is stored in ten-thousandths, so 10000 stands
  // for 1, as 25000 stands for 2.5 further down.
  const Variant ones[] = {Variant(1), Variant(1.0), VarFromCurrency(10000), Variant(1LL), Variant(1ULL),
      Variant(static_cast<uint8_t>(1)), Variant(1.0f), VarFromDateTime(1.0)};
  for (const Variant& v : ones)
  {
    EXPECT_TRUE(comparer->Equals(ones[0], v)) << U8(VarTypeAsText(v.VarType()));
    // A dictionary looks in the place the hash leads to, so equal values with different hashes
    // would be missed there.
    EXPECT_EQ(comparer->GetHashCode(ones[0]), comparer->GetHashCode(v)) << U8(VarTypeAsText(v.VarType()));
  }
  EXPECT_EQ(comparer->GetHashCode(Variant(2.5)), comparer->GetHashCode(VarFromCurrency(25000)));
  EXPECT_EQ(comparer->GetHashCode(Variant("text")), comparer->GetHashCode(Variant(L"text")));
  // Values of one kind keep the library's variant hash.
  EXPECT_EQ(static_cast<int32_t>(vyVariantHash(Variant(7))), comparer->GetHashCode(Variant(7)));
  EXPECT_EQ(static_cast<int32_t>(vyVariantHash(Variant(L"x"))), comparer->GetHashCode(Variant(L"x")));
  EXPECT_FALSE(comparer->Equals(Variant(1), Variant(L"1")));
  // Equals is stricter than Compare, which answers 0 for null against an unassigned value.
  EXPECT_FALSE(comparer->Equals(Null(), Variant()));

  auto* dictionary = New<TVYRDictionary<Variant, int32_t>>(comparer.Get());
  dictionary->Add(Variant(1), 10);
  dictionary->Add(Variant(L"a"), 20);
  int32_t value = 0;
  // The key was stored as an integer and is looked up as a floating-point number; the next lookup
  // finds wide text by narrow text. Letter case still separates keys.
  EXPECT_TRUE(dictionary->TryGetValue(Variant(1.0), value));
  EXPECT_EQ(10, value);
  EXPECT_TRUE(dictionary->TryGetValue(Variant("a"), value));
  EXPECT_EQ(20, value);
  EXPECT_FALSE(dictionary->ContainsKey(Variant(L"A")));
  dictionary->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRFastObjectList

namespace
{
// Records when and on which thread it was freed, and checks that its slot was cleared first.
class TTracedObject : public TObject
{
public:
  // Each object writes the array slot of its own index, so threads do not collide there; the
  // shared sequence number has to be atomic. The arrays allow indexes 0 to 15, which limits a
  // traced list to 16 objects.
  struct TTrace
  {
    std::atomic<int32_t> Sequence{0};
    DWORD Thread[16] = {};
    int32_t Order[16] = {};
    bool SlotCleared[16] = {};
  };
  TTracedObject(TTrace* ATrace, const TVYRFastObjectList* AList, int32_t AIndex) : FTrace(ATrace), FList(AList), FIndex(AIndex) {}
  ~TTracedObject() override
  {
    FTrace->Thread[FIndex] = GetCurrentThreadId();
    FTrace->Order[FIndex] = FTrace->Sequence++;
    // Reads the list's storage from inside the destructor, so the list must keep that storage
    // until its objects are gone. FIndex has to be the object's real position.
    FTrace->SlotCleared[FIndex] = FList->List()[FIndex] == nullptr;
  }

private:
  TTrace* FTrace;
  const TVYRFastObjectList* FList;
  int32_t FIndex;
};

// Starting from an empty list makes each object's index equal its slot. The trace must outlive the
// list, because the destructors write into it.
TVYRFastObjectList* TracedList(TTracedObject::TTrace& ATrace, int32_t ACount)
{
  auto* list = New<TVYRFastObjectList>();
  for (int32_t i = 0; i < ACount; ++i)
    list->Add(New<TTracedObject>(&ATrace, list, i));
  return list;
}
} // namespace

TEST(FastObjectList, GrowsToFourThenDoublesPastTwiceTheCount)
{
  int freed = 0;
  auto* list = New<TVYRFastObjectList>();
  std::vector<int32_t> capacities;
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(i, list->Add(New<TCountedObject>(&freed)));
    capacities.push_back(list->Capacity());
  }
  // The fifth object takes the capacity from 4 straight to 16, not to 8.
  EXPECT_EQ((std::vector<int32_t>{4, 4, 4, 4, 16}), capacities);
  ExpectRaises<EOutOfMemory>([&] { list->EnsureCapacity(INT32_MAX); }, L"Out of memory");
  EXPECT_EQ(16, list->Capacity());
  EXPECT_EQ(5, list->Count());
  ExpectRaises<EListError>([&] { list->Items(5); }, L"List index out of bounds (5)");
  list->Free();
  EXPECT_EQ(5, freed);
}

TEST(FastObjectList, ClearFreesInOrderAndFlushForgets)
{
  TTracedObject::TTrace trace;
  auto* list = TracedList(trace, 6);
  // The argument true keeps the storage for reuse, hence the capacity of 16 afterwards; without it
  // the storage goes too. Flush treats its argument the same way.
  list->Clear(true);
  EXPECT_EQ(0, list->Count());
  EXPECT_EQ(16, list->Capacity());
  for (int32_t i = 0; i < 6; ++i)
  {
    // Objects go from the front here, whereas TVYRObjectList starts at the back.
    EXPECT_EQ(i, trace.Order[i]);
    EXPECT_TRUE(trace.SlotCleared[i]) << i;
  }
  list->Clear();
  EXPECT_EQ(0, list->Capacity());

  int freed = 0;
  TObject* kept = New<TCountedObject>(&freed);
  list->Add(kept);
  // Flush empties the list without freeing, so the object still belongs to the test.
  list->Flush(true);
  EXPECT_EQ(0, list->Count());
  EXPECT_EQ(4, list->Capacity());
  list->Flush();
  EXPECT_EQ(0, list->Capacity());
  list->Free();
  EXPECT_EQ(0, freed);
  kept->Free();
}

TEST(FastObjectList, ChunksFollowTheProcessorCount)
{
  struct TCase
  {
    int32_t Processors, Count;
    std::vector<int32_t> Sizes;
  };
  // The number of chunks is the smallest of four, the processor count and the object count. Sizes
  // are the rounded-down share, and the last chunk takes the rest: 10 objects in 4 chunks give 2,
  // 2, 2 and 10 - 6 = 4.
  const TCase cases[] = {
      {8, 10, {2, 2, 2, 4}},
      {4, 10, {2, 2, 2, 4}},
      {2, 10, {5, 5}},
      {3, 7, {2, 2, 3}},
      {1, 10, {10}},
      {8, 3, {1, 1, 1}},
      {8, 1, {1}},
      {8, 0, {}},
  };
  for (const TCase& c : cases)
  {
    TProcessorCountScope processors(c.Processors);
    EXPECT_EQ(c.Sizes, TVYRFastObjectList::ChunkSizes(c.Count)) << c.Processors << " processors, " << c.Count << " objects";
  }
  EXPECT_GE(TVYRFastObjectList::ProcessorCount(), 1);
}

TEST(FastObjectList, ClearMultithreadedFreesEachChunkInOrderOnPoolThreads)
{
  TProcessorCountScope processors(8);
  TTracedObject::TTrace trace;
  auto* list = TracedList(trace, 10);
  // The call has to wait for all chunks before it returns, because the plain trace arrays are read
  // right after it.
  list->ClearMultithreaded(true);
  EXPECT_EQ(0, list->Count());
  EXPECT_EQ(16, list->Capacity());
  // Chunks 0-1, 2-3, 4-5 and 6-9: each freed on one pool thread, in index order.
  const std::pair<int32_t, int32_t> chunks[] = {{0, 1}, {2, 3}, {4, 5}, {6, 9}};
  for (auto [first, last] : chunks)
    for (int32_t i = first; i <= last; ++i)
    {
      EXPECT_TRUE(trace.SlotCleared[i]) << i;
      EXPECT_NE(GetCurrentThreadId(), trace.Thread[i]) << i;
      // Order and thread are compared within a chunk alone. Chunks may overlap in time, and one
      // pool thread may serve several of them.
      if (i > first)
      {
        EXPECT_EQ(trace.Thread[first], trace.Thread[i]) << i;
        // Numbers need to rise but not by one, since other chunks draw from the same sequence in
        // between.
        EXPECT_LT(trace.Order[i - 1], trace.Order[i]) << i;
      }
    }
  EXPECT_EQ(10, trace.Sequence.load());
  // Unlike a plain Clear() on an empty list, this leaves the capacity at 16.
  list->ClearMultithreaded(); // empty: nothing to do
  EXPECT_EQ(16, list->Capacity());
  list->Free();
}

TEST(FastObjectList, ClearsGoOnPastAnObjectThatRefusesAndReportTheFirstError)
{
  TProcessorCountScope processors(8);
  struct TCase
  {
    const char* Name;
    void (*Action)(TVYRFastObjectList*);
  };
  for (const TCase& c : {TCase{"Clear", [](TVYRFastObjectList* L) { L->Clear(); }},
           TCase{"ClearMultithreaded", [](TVYRFastObjectList* L) { L->ClearMultithreaded(); }},
           TCase{"Free", [](TVYRFastObjectList* L) { L->Free(); }}})
  {
    int freed = 0;
    auto* list = New<TVYRFastObjectList>();
    std::vector<TObject*> stubborn;
    for (int i = 0; i < 10; ++i)
      if (i == 3 || i == 8)
      {
        stubborn.push_back(New<TStubbornObject>(&freed, i == 3 ? L"first" : L"second"));
        list->Add(stubborn.back());
      }
      else
        list->Add(New<TCountedObject>(&freed));
    // With ten objects, number 3 lies in the second chunk and number 8 in the last, so 8 may raise
    // earlier. The error reported must still be that of the lower index.
    ExpectRaises<Exception>([&] { c.Action(list); }, L"cannot free first");
    // Object 9 follows a refusing one in the same chunk and has to be freed nevertheless.
    EXPECT_EQ(8, freed) << c.Name;
    EXPECT_EQ(0, list->Count()) << c.Name;
    list->Free();
    for (TObject* o : stubborn)
      o->Free();
    EXPECT_EQ(10, freed) << c.Name;
  }
}
