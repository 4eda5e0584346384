/*
 * Tests the hash-based collections, the first-in-first-out value cache, the class map and the
 * listener list. Small helpers support them: a comparer that forces hash collisions, objects that
 * log their own destruction, and listeners that log each call and can run a callback in the middle
 * of it. Much of the checking concerns order and ownership: which notification comes first, who
 * frees a key or value, and what remains usable after a handler raises. Handlers and tracked
 * objects write to local logs by reference or pointer, so those logs must outlive the collection
 * or the handler must be removed first.
 */
#include "TestUtils.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Hashes.h"

#include <algorithm>
#include <functional>
#include <random>
#include <unordered_map>

namespace
{
// Integers whose hash codes collide in small groups, so clusters form and wrap around.
class TCollidingComparer final : public TInterfacedObject, public IEqualityComparer<int32_t>
{
public:
  // AGroups must not be 0, since GetHashCode divides by it. With 3 groups, the keys 1, 4 and 7 all
  // get the code 0x7FFFFFFE.
  explicit TCollidingComparer(int32_t AGroups) : FGroups(AGroups) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool STDMETHODCALLTYPE Equals(const int32_t& L, const int32_t& R) override { return L == R; }
  // Codes near the top of the range wrap to the first slots once stored.
  int32_t STDMETHODCALLTYPE GetHashCode(const int32_t& V) override { return 0x7FFFFFFF - (V % FGroups); }

private:
  int32_t FGroups;
};

// An object that records its destruction.
class TTracked : public TObject
{
public:
  explicit TTracked(std::vector<int>* ALog, int AId) : FLog(ALog), FId(AId) {}
  // Writes through a plain pointer, so the log has to outlive the object.
  ~TTracked() override { FLog->push_back(FId); }
  int Id() const { return FId; }

private:
  std::vector<int>* FLog;
  int FId;
};

// Calls Free when the scope ends, which also covers an ASSERT that returns early. Locals are
// destroyed in reverse order: what is declared after this guard is already gone when the
// collection is freed, and what is declared before it still exists.
template <class T>
struct TFreeLater
{
  T* P;
  ~TFreeLater()
  {
    if (P)
      P->Free();
  }
};

using TIntDictionary = TVYRDictionary<int32_t, int32_t>;
} // namespace

// ---------------------------------------------------------------------------------------------
// Dictionary

TEST(Dictionary, CapacityGrowsToFourThenDoublesBeforeItFillsUp)
{
  auto* d = New<TIntDictionary>();
  TFreeLater<TIntDictionary> f{d};
  EXPECT_EQ(d->Capacity(), 0);
  // The table grows before it is full. Adds 1 to 3 fit in 4 slots, the fourth doubles to 8, adds 5
  // and 6 still fit, and the seventh doubles to 16.
  const int32_t expected[] = {4, 4, 4, 8, 8, 8, 16};
  for (int32_t i = 0; i < 7; ++i)
  {
    d->Add(i, i);
    EXPECT_EQ(d->Capacity(), expected[i]) << "after add " << i + 1;
  }
  // Seven entries fit in 8 slots with one left empty, so trimming may go tighter than adding does.
  // A capacity of 6 is then below the count and is refused.
  d->TrimExcess();
  EXPECT_EQ(d->Capacity(), 8);
  ExpectRaises<EArgumentOutOfRangeException>([&] { d->SetCapacity(6); }, L"Argument out of range");

  auto* e = New<TIntDictionary>();
  TFreeLater<TIntDictionary> g{e};
  // Requests are rounded up to a power of two: 5 becomes 8, and 3 further down becomes 4.
  e->SetCapacity(5);
  EXPECT_EQ(e->Capacity(), 8);
  e->SetCapacity(0);
  EXPECT_EQ(e->Capacity(), 0);
  e->EnsureCapacity(3);
  EXPECT_EQ(e->Capacity(), 4);
  ExpectRaises<EArgumentOutOfRangeException>([] { New<TIntDictionary>(-1); }, L"Argument out of range");
}

TEST(Dictionary, NeverBecomesFullSoAbsentKeysAreStillAnswered)
{
  auto* d = New<TIntDictionary>(16);
  TFreeLater<TIntDictionary> f{d};
  for (int32_t i = 0; i < 4; ++i)
    d->Add(i, i);
  d->SetCapacity(4); // four entries in four slots would leave no empty slot to end a search
  EXPECT_EQ(d->Capacity(), 8);
  EXPECT_FALSE(d->ContainsKey(99));
  // A capacity below the count of 4 is an error, whereas the request for exactly 4 above was
  // rounded up.
  ExpectRaises<EArgumentOutOfRangeException>([&] { d->SetCapacity(1); }, L"Argument out of range");
}

TEST(Dictionary, InsertAndDeleteSequencesMatchTheStandardMap)
{
  for (int32_t groups : {0, 1, 3, 7})
    for (uint32_t seed : {1u, 2u, 3u})
    {
      // Zero groups stands for the default comparer; it must not reach TCollidingComparer, where
      // it would be a division by zero.
      IEqualityComparer<int32_t>* comparer = groups ? New<TCollidingComparer>(groups) : nullptr;
      auto* d = New<TIntDictionary>(0, comparer);
      TFreeLater<TIntDictionary> f{d};
      std::unordered_map<int32_t, int32_t> reference;
      std::mt19937 rng(seed);
      for (int step = 0; step < 3000; ++step)
      {
        // Just 64 keys over 3000 steps, so keys are added, replaced and removed again and again.
        int32_t key = static_cast<int32_t>(rng() % 64);
        switch (rng() % 4)
        {
        case 0:
        case 1:
          d->AddOrSetValue(key, step);
          reference[key] = step;
          break;
        case 2:
          d->Remove(key);
          reference.erase(key);
          break;
        case 3:
          // The reference map changes only when the dictionary reports an insertion. The negated
          // step tells these values apart from those of AddOrSetValue.
          if (d->AddIfAbsent(key, -step))
            reference[key] = -step;
          break;
        }
        ASSERT_EQ(d->Count(), static_cast<int32_t>(reference.size()));
        // With forced collisions the contents are compared after every step, because a key lost by
        // one deletion could be put back by a later insertion and go unnoticed. Without them,
        // every 50th step is enough.
        if (step % 50 == 0 || groups)
          for (int32_t k = 0; k < 64; ++k)
          {
            // Absent keys are asked for as well, which checks that a search for them ends and
            // reports nothing.
            int32_t v = 0;
            auto it = reference.find(k);
            ASSERT_EQ(d->TryGetValue(k, v), it != reference.end()) << "groups " << groups << " step " << step << " key " << k;
            if (it != reference.end())
            {
              ASSERT_EQ(v, it->second);
            }
          }
      }
      EXPECT_EQ(d->ToArray().size(), reference.size());
    }
}

TEST(Dictionary, DeletingTheFirstOfCollidingKeysKeepsTheOthersReachable)
{
  auto* d = New<TIntDictionary>(0, New<TCollidingComparer>(1)); // one home slot for all
  TFreeLater<TIntDictionary> f{d};
  for (int32_t k = 1; k <= 5; ++k)
    d->Add(k, k * 10);
  // Key 1 went in first and holds the home slot. If the deletion merely emptied that slot,
  // searches for 2 to 5 would stop there and miss them.
  d->Remove(1);
  for (int32_t k = 2; k <= 5; ++k)
    EXPECT_EQ(d->Items(k), k * 10);
  EXPECT_FALSE(d->ContainsKey(1));
  // Key 6 was never added but shares the hash code, so its search has to pass the remaining
  // colliding entries before it can answer no.
  EXPECT_FALSE(d->ContainsKey(6));
}

TEST(Dictionary, Errors)
{
  auto* d = New<TVYRDictionary<String, int32_t>>();
  TFreeLater<TVYRDictionary<String, int32_t>> f{d};
  d->Add(L"a", 1);
  ExpectRaises<EListError>([&] { d->Add(L"a", 2); }, L"Duplicates not allowed");
  ExpectRaises<EListError>([&] { d->Items(L"b"); }, L"Item not found");
  ExpectRaises<EListError>([&] { d->SetItem(L"b", 1); }, L"Item not found");
  // The refused Add with value 2 must have left the stored 1 alone.
  EXPECT_EQ(d->Items(L"a"), 1);

  // Only class pointers can be owned. String keys, and the int32_t values below, make the
  // constructor raise when ownership is asked for.
  ExpectRaises<EInvalidCast>([] { New<TVYRDictionary<String, TObject*>>(TDictionaryOwnerships{doOwnsKeys}); },
      L"Invalid class typecast");
  ExpectRaises<EInvalidCast>([] { New<TVYRDictionary<TObject*, int32_t>>(TDictionaryOwnerships{doOwnsValues}); },
      L"Invalid class typecast");
  New<TVYRDictionary<TObject*, TObject*>>(TDictionaryOwnerships{doOwnsKeys, doOwnsValues})->Free();
}

TEST(Dictionary, NotificationsInOrder)
{
  auto* d = New<TVYRDictionary<String, int32_t>>();
  TFreeLater<TVYRDictionary<String, int32_t>> f{d};
  std::vector<std::string> log;
  d->SetOnKeyNotify([&](TObject*, const String& K, TCollectionNotification A) { log.push_back("k" + U8(K) + std::to_string(A)); });
  d->SetOnValueNotify([&](TObject*, const int32_t& V, TCollectionNotification A) { log.push_back("v" + std::to_string(V) + "/" + std::to_string(A)); });

  d->Add(L"a", 1);
  EXPECT_FALSE(d->AddIfAbsent(L"a", 2));
  EXPECT_EQ(d->Items(L"a"), 1);
  EXPECT_TRUE(d->AddOrSetValue(L"a", 3));
  int32_t v = 0;
  EXPECT_TRUE(d->TryExtract(L"a", v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(d->TryExtract(L"a", v));
  // A failed extraction resets the output, which still held 3 from the call before.
  EXPECT_EQ(v, 0);
  d->Add(L"b", 4);
  d->Remove(L"b");
  // Removing an absent key neither raises nor notifies, so the expected log holds a single removal
  // of b.
  d->Remove(L"b");
  // A key is reported before its value. Replacing the value of a reports the old 1 as removed and
  // then 3 as added, with no event for the key; the refused AddIfAbsent leaves no entry.
  const std::vector<std::string> expected = {
      "ka" + std::to_string(cnAdded), "v1/" + std::to_string(cnAdded),
      "v1/" + std::to_string(cnRemoved), "v3/" + std::to_string(cnAdded),
      "ka" + std::to_string(cnExtracted), "v3/" + std::to_string(cnExtracted),
      "kb" + std::to_string(cnAdded), "v4/" + std::to_string(cnAdded),
      "kb" + std::to_string(cnRemoved), "v4/" + std::to_string(cnRemoved)};
  EXPECT_EQ(log, expected);
}

TEST(Dictionary, OwnedKeysAndValuesAreFreedOnRemoveAndClearButNotOnExtract)
{
  std::vector<int> freed;
  auto* d = New<TVYRDictionary<TTracked*, TTracked*>>(TDictionaryOwnerships{doOwnsKeys, doOwnsValues});
  auto* k1 = New<TTracked>(&freed, 1);
  auto* v1 = New<TTracked>(&freed, 2);
  auto* k2 = New<TTracked>(&freed, 3);
  auto* v2 = New<TTracked>(&freed, 4);
  auto* k3 = New<TTracked>(&freed, 5);
  auto* v3 = New<TTracked>(&freed, 6);
  d->Add(k1, v1);
  d->Add(k2, v2);
  d->Add(k3, v3);
  d->Remove(k1);
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
  TTracked* out = nullptr;
  // Extraction gives the pair back to the caller: nothing is freed, and k2 and v2 stay usable
  // until they are added again below.
  EXPECT_TRUE(d->TryExtract(k2, out));
  EXPECT_EQ(out, v2);
  EXPECT_EQ(freed.size(), 2u);
  d->AddOrSetValue(k3, v3); // the very same object is not freed
  EXPECT_EQ(freed.size(), 2u);
  d->Clear();
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 5, 6}));
  d->Add(k2, v2);
  // This dictionary has no TFreeLater guard, because the test needs the log after the destruction;
  // a guard would free it a second time.
  d->Free(); // the destruction frees what is left
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 5, 6, 3, 4}));
}

TEST(Dictionary, ReplacingAnOwnedValueByItselfIsReportedButNotFreed)
{
  std::vector<int> freed;
  auto* d = New<TVYRDictionary<int32_t, TTracked*>>(TDictionaryOwnerships{doOwnsValues});
  auto* v = New<TTracked>(&freed, 1);
  auto* w = New<TTracked>(&freed, 2);
  d->Add(1, v);
  std::vector<std::pair<int, TCollectionNotification>> log;
  // The handler reads the id from the object, so a removal has to be reported before the object is
  // freed.
  d->SetOnValueNotify([&](TObject*, TTracked* const& V, TCollectionNotification A) { log.emplace_back(V->Id(), A); });
  d->AddOrSetValue(1, v);
  EXPECT_EQ(log, (std::vector<std::pair<int, TCollectionNotification>>{{1, cnRemoved}, {1, cnAdded}}));
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(d->Items(1), v);
  d->SetItem(1, w); // another object: the old one goes
  EXPECT_EQ(freed, (std::vector<int>{1}));
  d->SetOnValueNotify(nullptr);
  d->Free();
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
}

TEST(Dictionary, OwnedKeysAndValuesGoEvenWhenTheirHandlersRaise)
{
  // Every way an entry leaves an owning dictionary, with both handlers raising for it.
  using TDict = TVYRDictionary<TTracked*, TTracked*>;
  struct TCase
  {
    const char* Name;
    std::function<void(TDict*, TTracked* AKey)> Remove;
    const wchar_t* Error; // the first handler's, which propagates
    std::vector<int> Freed; // 1 the key, 2 the value
  };
  // Remove, Clear and Free take out the whole entry, so key and value must both go although the
  // key handler raises first. SetItem replaces only the value: the key stays, the value handler
  // raises, and just the value is freed.
  const TCase cases[] = {
      {"Remove", [](TDict* D, TTracked* K) { D->Remove(K); }, L"key handler", {1, 2}},
      {"Clear", [](TDict* D, TTracked*) { D->Clear(); }, L"key handler", {1, 2}},
      {"SetItem", [](TDict* D, TTracked* K) { D->SetItem(K, nullptr); }, L"value handler", {2}},
      {"Free", [](TDict* D, TTracked*) { D->Free(); }, L"key handler", {1, 2}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::vector<int> freed;
    auto* d = New<TDict>(TDictionaryOwnerships{doOwnsKeys, doOwnsValues});
    auto* key = New<TTracked>(&freed, 1);
    d->Add(key, New<TTracked>(&freed, 2));
    d->SetOnKeyNotify([](TObject*, TTracked* const&, TCollectionNotification A) {
      if (A == cnRemoved)
        throw EInvalidOperation(L"key handler");
    });
    d->SetOnValueNotify([](TObject*, TTracked* const& V, TCollectionNotification A) {
      if (A == cnRemoved && V)
        throw EInvalidOperation(L"value handler");
    });
    ExpectRaises<EInvalidOperation>([&] { c.Remove(d, key); }, c.Error);
    EXPECT_EQ(c.Freed, freed);
    // A raising Free left the dictionary alive; without the handlers it now goes quietly.
    d->SetOnKeyNotify(nullptr);
    d->SetOnValueNotify(nullptr);
    // In the SetItem case the key is still held and is freed here, after the comparison above.
    d->Free();
  }
}

TEST(Dictionary, ADictionaryDestroyedWithoutFreeReportsARaisingHandlerAndFreesEverything)
{
  std::vector<String> caught;
  // The lambda set below has no captures; a static pointer lets it reach the local vector all the
  // same.
  static std::vector<String>* errors = nullptr;
  errors = &caught;
  // The handler is global, so the old one is kept and put back after the block, otherwise later
  // tests would write to a vector that is gone.
  TExceptionHandler old = ApplicationHandleException;
  ApplicationHandleException = [](TObject*, const Exception& E) { errors->push_back(E.Message()); };
  std::vector<int> freed;
  {
    // Lives on the stack, so leaving the block runs the destructor without any call to Free.
    TVYRDictionary<int32_t, TTracked*> d(TDictionaryOwnerships{doOwnsValues});
    d.Add(1, New<TTracked>(&freed, 1));
    d.Add(2, New<TTracked>(&freed, 2));
    d.SetOnValueNotify([](TObject*, TTracked* const&, TCollectionNotification A) {
      if (A == cnRemoved)
        throw EInvalidOperation(L"value handler");
    });
  }
  ApplicationHandleException = old;
  // The order of destruction follows the slots, not the order of adding, so the ids are sorted
  // before they are compared.
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
  // The handler raises for both values, but a single message is reported.
  EXPECT_EQ(caught, std::vector<String>{L"value handler"});
}

TEST(Dictionary, ClearNotifiesEveryEntryEvenWhenAHandlerRaises)
{
  auto* d = New<TIntDictionary>();
  TFreeLater<TIntDictionary> f{d};
  for (int32_t i = 0; i < 5; ++i)
    d->Add(i, i);
  int calls = 0, stillThere = 0;
  d->SetOnValueNotify([&](TObject*, const int32_t& V, TCollectionNotification A) {
    if (A != cnRemoved)
      return;
    ++calls;
    // Every entry is out before the first handler runs.
    for (int32_t k = 0; k < 5; ++k)
      stillThere += d->ContainsKey(k);
    if (V == 1)
      throw EInvalidOperation(L"handler");
  });
  // Only the value 1 raises, yet the handler must run for all five values before the error comes
  // out. Passing true keeps the 8 slots, so the capacity does not fall to 0.
  ExpectRaises<EInvalidOperation>([&] { d->Clear(true); }, L"handler");
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(stillThere, 0);
  EXPECT_EQ(d->Count(), 0);
  EXPECT_EQ(d->Capacity(), 8);
  EXPECT_FALSE(d->ContainsKey(3));
  d->Add(3, 3);
  EXPECT_TRUE(d->ContainsKey(3));
  d->SetOnValueNotify(nullptr); // the handler's counter goes before the dictionary
}

TEST(Dictionary, ValueSearchesExtractionAndEnumeration)
{
  auto* d = New<TVYRDictionary<String, int32_t>>();
  TFreeLater<TVYRDictionary<String, int32_t>> f{d};
  d->Add(L"a", 1);
  d->Add(L"b", 2);
  d->Add(L"c", 1);
  d->Add(L"d", 3);
  EXPECT_TRUE(d->ContainsValue(3));
  EXPECT_FALSE(d->ContainsValue(4));
  // Takes out every entry with this value, here both a and c.
  d->RemoveByValue(1);
  EXPECT_EQ(d->Count(), 2);
  EXPECT_FALSE(d->ContainsKey(L"a"));
  EXPECT_FALSE(d->ContainsKey(L"c"));

  // Ordered maps make the comparison independent of the slot order in which entries are visited.
  std::map<std::string, int32_t> seen;
  d->Enum([&](const String& K, const int32_t& V) { seen[U8(K)] = V; });
  EXPECT_EQ(seen, (std::map<std::string, int32_t>{{"b", 2}, {"d", 3}}));

  std::map<std::string, int32_t> pairs;
  TComPtr<IVYREnumerator<TPair<String, int32_t>>> e = d->GetEnumerator();
  while (e->MoveNext())
    pairs[U8(e->GetCurrent().Key)] = e->GetCurrent().Value;
  EXPECT_EQ(pairs, seen);
  int32_t sum = 0;
  TComPtr<IVYREnumerator<int32_t>> values = d->GetValues()->GetEnumerator();
  while (values->MoveNext())
    sum += values->GetCurrent();
  EXPECT_EQ(sum, 5);
  std::vector<String> keys;
  TComPtr<IVYREnumerator<String>> ke = d->GetKeys()->GetEnumerator();
  while (ke->MoveNext())
    keys.push_back(ke->GetCurrent());
  EXPECT_EQ(keys.size(), 2u);

  String k;
  int32_t v = 0;
  EXPECT_TRUE(d->TryExtractFirst(k, v));
  EXPECT_EQ(keys[0], k); // the lowest occupied slot comes first in enumeration too
  EXPECT_TRUE(d->TryExtractFirst(k, v));
  // The third call finds the dictionary empty: it returns false and clears the key left over from
  // the second call.
  EXPECT_FALSE(d->TryExtractFirst(k, v));
  EXPECT_TRUE(k.empty());
}

// ---------------------------------------------------------------------------------------------
// Hash sets and strings

TEST(HashSet, IncludeExcludeAndSetOperations)
{
  auto* a = New<TVYRHashSet<int32_t>>();
  TFreeLater<TVYRHashSet<int32_t>> f{a};
  EXPECT_TRUE(a->Include(1));
  EXPECT_FALSE(a->Include(1));
  EXPECT_TRUE(a->Include(2));
  EXPECT_TRUE(a->Contains(2));
  EXPECT_TRUE(a->Exclude(2));
  EXPECT_FALSE(a->Exclude(2));
  EXPECT_EQ(a->Count(), 1);

  auto* b = New<TVYRHashSet<int32_t>>(New<TCollidingComparer>(2), 0);
  for (int32_t i = 0; i < 5; ++i)
    b->Include(i);
  // With two groups, 0, 2 and 4 share one hash code and 1 and 3 the other, so this deletion
  // happens inside a cluster.
  b->Exclude(0);
  for (int32_t i = 1; i < 5; ++i)
    EXPECT_TRUE(b->Contains(i));
  // The result tells whether the set changed. It already holds 1 and gains 2, 3 and 4, which makes
  // 4 items; the same call again adds nothing and returns false.
  EXPECT_TRUE(a->Include(b, false));
  EXPECT_FALSE(a->Include(b, false));
  EXPECT_EQ(a->Count(), 4);
  EXPECT_TRUE(a->Exclude(b, true)); // frees b
  EXPECT_EQ(a->Count(), 0);
  a->Include(7);
  a->Clear();
  EXPECT_EQ(a->Capacity(), 0);
  EXPECT_TRUE(a->ToArray().empty());
}

TEST(StringComparer, CaseAndHash)
{
  TComPtr<IEqualityComparer<String>> exact(New<TVYRStringComparer>(false));
  TComPtr<IEqualityComparer<String>> ignore(New<TVYRStringComparer>(true));
  EXPECT_TRUE(ignore->Equals(L"ABC", L"abc"));
  // Texts that compare equal must hash equally, or a lookup would start at the wrong slot.
  EXPECT_EQ(ignore->GetHashCode(L"ABC"), ignore->GetHashCode(L"abc"));
  EXPECT_FALSE(exact->Equals(L"ABC", L"abc"));
  EXPECT_NE(exact->GetHashCode(L"ABC"), exact->GetHashCode(L"abc"));
  EXPECT_FALSE(ignore->Equals(L"abc", L"abcd"));
  // lookup3 over the UTF-16 bytes of the (upper-cased) text, seed 0.
  String upper = L"\x00C4RGER";
  EXPECT_EQ(static_cast<uint32_t>(ignore->GetHashCode(L"\x00E4rger")),
      TVYRHashBobJenkins::HashLittle(upper.data(), static_cast<uint32_t>(upper.size() * 2), 0));
  // For an empty input with seed 0, lookup3 returns its starting constant unchanged.
  EXPECT_EQ(static_cast<uint32_t>(exact->GetHashCode(String())), 0xDEADBEEFu);
  String longText(300, L'q');
  EXPECT_EQ(ignore->GetHashCode(longText), exact->GetHashCode(String(300, L'Q')));

  TComPtr<IComparer<String>> order(New<TVYRStringComparer>(true));
  // An exact comparison of character codes would put the capital B (0x42) before the small a
  // (0x61); ignoring case gives the alphabetical order.
  EXPECT_LT(order->Compare(L"apple", L"Banana"), 0);
  EXPECT_EQ(order->Compare(L"apple", L"APPLE"), 0);
}

TEST(StringSet, IgnoresCaseAndTakesBuffers)
{
  auto* s = New<TVYRStringSet>(true);
  TFreeLater<TVYRStringSet> f{s};
  EXPECT_TRUE(s->Include(L"Hello"));
  EXPECT_FALSE(s->Include(L"HELLO"));
  const wchar_t* text = L"hello world";
  // The length marks the end of the text, so just "hello" is looked up although the buffer goes
  // on.
  EXPECT_TRUE(s->Contains(text, 5));
  EXPECT_TRUE(s->Include(text + 6, 5));
  EXPECT_TRUE(s->Exclude(L"WORLD", 5));
  EXPECT_EQ(s->Count(), 1);
}

TEST(Map, LooksUpBothWaysAndRejectsDuplicatesWithoutChange)
{
  auto* m = New<TVYRStringsMap>();
  TFreeLater<TVYRStringsMap> f{m};
  m->Add(L"one", L"1");
  m->Add(L"two", L"2");
  ExpectRaises<EListError>([&] { m->Add(L"one", L"3"); }, L"Duplicates not allowed");
  ExpectRaises<EListError>([&] { m->Add(L"three", L"2"); }, L"Duplicates not allowed");
  EXPECT_EQ(m->Count(), 2);
  String s;
  // A refused Add must leave nothing behind in either direction: neither the key "three" nor the
  // value "3" may be found.
  EXPECT_FALSE(m->TryGetValue(L"three", s));
  EXPECT_FALSE(m->TryGetKey(L"3", s));
  EXPECT_EQ(U8(m->GetValue(L"one")), "1");
  EXPECT_EQ(U8(m->GetKey(L"2")), "two");
  ExpectRaises<Exception>([&] { m->GetValue(L"none"); }, L"This value was not found in map");
  // Deleting from one side removes the pair from both, which the lookup by key on the next line
  // confirms.
  m->DeleteByValue(L"1");
  EXPECT_FALSE(m->TryGetValue(L"one", s));
  m->DeleteByKey(L"two");
  EXPECT_FALSE(m->TryGetKey(L"2", s));
  EXPECT_EQ(m->Count(), 0);
}

TEST(Map, OwningMapRollsBackWithoutFreeingAValueAnotherPairHolds)
{
  std::vector<int> freed;
  auto* m = New<TVYRMap<TTracked*, TTracked*>>(TDictionaryOwnerships{doOwnsKeys, doOwnsValues});
  auto* k1 = New<TTracked>(&freed, 1);
  auto* v1 = New<TTracked>(&freed, 2);
  m->Add(k1, v1);
  auto* k2 = New<TTracked>(&freed, 3);
  // The map takes over k2 even though Add fails, so the caller must not use or free that pointer
  // afterwards.
  EXPECT_THROW(m->Add(k2, v1), EListError);
  EXPECT_EQ(freed, (std::vector<int>{3})); // the taken key goes, the shared value stays
  TTracked* v = nullptr;
  EXPECT_TRUE(m->TryGetValue(k1, v));
  EXPECT_EQ(v, v1);
  m->DeleteByKey(k1);
  EXPECT_EQ(freed, (std::vector<int>{3, 1, 2}));
  m->Free();
}

TEST(StringSharedTable, SharesOneInstancePerText)
{
  auto* t = New<TVYRStringSharedTable>();
  TFreeLater<TVYRStringSharedTable> f{t};
  String a = L"shared text";
  const String& first = t->Share(a);
  // The length 11 cuts the text to "shared text", so the same instance comes back, as comparing
  // the addresses shows.
  const String& second = t->Share(L"shared text xx", 11);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(U8(first), "shared text");
  EXPECT_NE(&t->Share(L"other"), &first);
  EXPECT_TRUE(t->Share(String()).empty());
  EXPECT_EQ(&t->Share(String()), &t->Share(L"", 0));
  t->Clear();
  EXPECT_EQ(U8(t->Share(L"again")), "again");
}

// ---------------------------------------------------------------------------------------------
// Value cache and class map

TEST(ValueCache, KeepsFourEntriesAndEvictsFirstInFirstOut)
{
  // Declared first: the cache hands its values to the handler once more when it is freed.
  std::vector<std::string> removed;
  // A size of 2 is asked for, but four entries are kept: the fifth Add is the first to evict, and
  // it takes key 1 with the value "a".
  auto* c = New<TVYRValueCacheManager<int32_t, String>>(2);
  TFreeLater<TVYRValueCacheManager<int32_t, String>> f{c};
  c->OnRemove = [&](TObject*, const String& V) { removed.push_back(U8(V)); };
  for (int32_t k = 1; k <= 5; ++k)
    c->Add(k, String(1, static_cast<Char>(L'a' + k - 1)));
  EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
  for (int32_t k = 2; k <= 5; ++k)
    EXPECT_TRUE(c->Contains(k)) << k;
  String v;
  EXPECT_TRUE(c->Get(2, v)); // a lookup does not save it
  c->Add(6, L"f");
  EXPECT_FALSE(c->Contains(2));
  // Room is made before the key is checked, so even this failed Add costs an entry: 3 goes, with
  // its value "c".
  ExpectRaises<EListError>([&] { c->Add(6, L"again"); }, L"Duplicates not allowed");
  EXPECT_FALSE(c->Contains(3)); // evicted before the duplicate was found
  EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ValueCache, RemoveLeavesAHoleThatTheRingFillsInTurn)
{
  auto* c = New<TVYRValueCacheManager<int32_t, int32_t>>(4);
  TFreeLater<TVYRValueCacheManager<int32_t, int32_t>> f{c};
  for (int32_t k = 1; k <= 4; ++k)
    c->Add(k, k);
  // Keys 1 to 4 sit at ring positions 0 to 3 and the next write is due at 0. Removing 3 empties
  // position 2, so 5 replaces 1, 6 replaces 2, and 7 lands in the hole without evicting 4.
  c->Remove(3);
  c->Add(5, 5); // evicts 1 (ring position 0), not the hole
  EXPECT_FALSE(c->Contains(1));
  EXPECT_TRUE(c->Contains(2));
  c->Add(6, 6); // evicts 2
  EXPECT_FALSE(c->Contains(2));
  EXPECT_TRUE(c->Contains(4));
  c->Add(7, 7); // fills the hole
  EXPECT_TRUE(c->Contains(4));
  c->Clear();
  EXPECT_FALSE(c->Contains(7));
  c->Add(7, 7);
  EXPECT_TRUE(c->Contains(7));
}

TEST(ValueCache, OwnedValuesGoToTheHandlerOrAreFreed)
{
  std::vector<int> freed;
  auto* owning = New<TVYRValueCacheManager<int32_t, TTracked*>>(4, nullptr, true);
  for (int32_t k = 1; k <= 5; ++k)
    owning->Add(k, New<TTracked>(&freed, k));
  EXPECT_EQ(freed, (std::vector<int>{1}));
  // One value was freed by eviction; the four still cached are freed with the cache.
  owning->Free();
  EXPECT_EQ(freed.size(), 5u);

  std::vector<TTracked*> handed;
  auto* handled = New<TVYRValueCacheManager<int32_t, TTracked*>>(4, nullptr, true);
  // With a handler set, the cache frees no values itself even though it owns them. The handler
  // takes them over, and the test has to free all five at the end.
  handled->OnRemove = [&](TObject*, TTracked* const& V) { handed.push_back(V); };
  freed.clear();
  for (int32_t k = 1; k <= 5; ++k)
    handled->Add(k, New<TTracked>(&freed, k));
  handled->Free();
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(handed.size(), 5u);
  for (TTracked* t : handed)
    t->Free();

  ExpectRaises<EInvalidCast>([] { New<TVYRValueCacheManager<int32_t, int32_t>>(4, nullptr, true); }, L"Invalid class typecast");
}

namespace
{
class TBaseThing : public TObject
{
  VYR_CLASS(TBaseThing, TObject)
};
class TDerivedThing : public TBaseThing
{
  VYR_CLASS(TDerivedThing, TBaseThing)
};
class TOtherThing : public TObject
{
  VYR_CLASS(TOtherThing, TObject)
};
VYR_IMPLEMENT_CLASS(TBaseThing, TObject)
VYR_IMPLEMENT_CLASS(TDerivedThing, TBaseThing)
VYR_IMPLEMENT_CLASS(TOtherThing, TObject)
} // namespace

TEST(ClassMap, FallsBackToTheNearestAncestor)
{
  auto* m = New<TVYRClassMap<int32_t>>();
  TFreeLater<TVYRClassMap<int32_t>> f{m};
  m->Add(TBaseThing::StaticClass(), 1);
  // The derived class has no entry yet, so the search climbs to its parent; once it gets an entry
  // of its own below, that one wins.
  EXPECT_EQ(m->Items(TDerivedThing::StaticClass()), 1);
  m->Add(TDerivedThing::StaticClass(), 2);
  EXPECT_EQ(m->Items(TDerivedThing::StaticClass()), 2);
  EXPECT_EQ(m->Items(TBaseThing::StaticClass()), 1);
  auto* obj = New<TDerivedThing>();
  int32_t v = 0;
  // Looks up by the object's actual class, hence 2.
  EXPECT_TRUE(m->TryGetValue(obj, v));
  EXPECT_EQ(v, 2);
  obj->Free();
  // The cast selects the overload that takes an object; a null object is simply not found.
  EXPECT_FALSE(m->TryGetValue(static_cast<TObject*>(nullptr), v));
  ExpectRaises<Exception>([&] { m->Items(TOtherThing::StaticClass()); }, L"Value for the TOtherThing class was not found");
  ExpectRaises<EListError>([&] { m->Add(TBaseThing::StaticClass(), 3); }, L"Duplicates not allowed");
  // An entry for the root class is an ancestor of every class here, so the lookup of TOtherThing
  // that raised above now succeeds.
  m->Add(TObject::StaticClass(), 0);
  EXPECT_EQ(m->Items(TOtherThing::StaticClass()), 0);
}

// ---------------------------------------------------------------------------------------------
// Listener lists

struct ITestListener : IUnknown
{
  virtual void STDMETHODCALLTYPE Hear() = 0;
};
VYR_DECLARE_IID(ITestListener, 0x9e1a0c55, 0x2b7d, 0x4c18, 0x8f, 0x30, 0x61, 0x0a, 0x4d, 0x72, 0x19, 0x01)
struct ISpecialListener : IUnknown
{
};
// The two ids differ in their last byte. They have to be distinct, as the list picks its listeners
// by interface id.
VYR_DECLARE_IID(ISpecialListener, 0x9e1a0c55, 0x2b7d, 0x4c18, 0x8f, 0x30, 0x61, 0x0a, 0x4d, 0x72, 0x19, 0x02)

namespace
{
class TTestListener : public TVYRInterfacedObject, public ITestListener
{
  VYR_CLASS(TTestListener, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITestListener)
  VYR_INTERFACES_END
public:
  TTestListener(std::string AName, std::vector<std::string>* ALog) : Name(std::move(AName)), Log(ALog) {}
  void STDMETHODCALLTYPE Hear() override
  {
    // Logged before the callback runs, so a listener whose callback raises still appears in the
    // log.
    Log->push_back(Name);
    if (OnHear)
      OnHear();
  }
  std::string Name;
  std::vector<std::string>* Log;
  std::function<void()> OnHear;
};

// Adds a second interface and no behaviour, so that a pass can single it out.
class TSpecialListener : public TTestListener, public ISpecialListener
{
  VYR_CLASS(TSpecialListener, TTestListener)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ISpecialListener)
  VYR_INTERFACES_END
public:
  using TTestListener::TTestListener;
};
VYR_IMPLEMENT_CLASS(TTestListener, TVYRInterfacedObject)
VYR_IMPLEMENT_CLASS(TSpecialListener, TTestListener)

struct TListenerFixture
{
  // Declared first and therefore destroyed last: the listeners keep plain pointers to it.
  std::vector<std::string> Log;
  TVYRListenerList* List = New<TVYRListenerList>();
  TComPtr<ITestListener> A{New<TTestListener>("A", &Log)};
  TComPtr<ITestListener> B{New<TSpecialListener>("B", &Log)};
  TComPtr<ITestListener> C{New<TTestListener>("C", &Log)};
  ~TListenerFixture() { List->Free(); }

  // Valid only because every listener in these tests is a TTestListener; any other implementation
  // of the interface would make this cast wrong.
  TTestListener* Obj(const TComPtr<ITestListener>& L) { return static_cast<TTestListener*>(L.Get()); }
  void Hear() { List->Enum<ITestListener>([](ITestListener* L) { L->Hear(); }); }
};
} // namespace

TEST(ListenerList, AListenerRemovingItselfStillLetsEveryListenerBeCalledOnce)
{
  TListenerFixture t;
  for (auto* l : {t.A.Get(), t.B.Get(), t.C.Get()})
    t.List->Add(l);
  // When B leaves during its own call, C moves into its place. The pass has to notice this, or it
  // would step over C.
  t.Obj(t.B)->OnHear = [&] { t.List->Remove(t.B.Get()); };
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(t.List->Count(), 2);
  t.Log.clear();
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A", "C"}));
}

TEST(ListenerList, SelfRemovalOfTheLastReferenceKeepsTheListenerAliveThroughItsCall)
{
  TListenerFixture t;
  {
    TComPtr<ITestListener> lone(New<TTestListener>("L", &t.Log));
    t.List->Add(lone.Get());
    // Plain pointers are captured on purpose of the test: a counted reference inside the
    // listener's own callback would keep it alive. After this block the list holds the last
    // reference, so the pass itself must hold the listener until Hear returns.
    t.Obj(lone)->OnHear = [list = t.List, p = lone.Get()] { list->Remove(p); };
  }
  t.List->Add(t.A.Get());
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"L", "A"}));
  EXPECT_EQ(t.List->Count(), 1);
}

TEST(ListenerList, SelectsByInterfaceAndCallsDuplicatesTwice)
{
  TListenerFixture t;
  t.Hear(); // empty: nothing
  EXPECT_TRUE(t.Log.empty());
  // A is added twice and the list keeps both entries, so A is called twice in one pass.
  for (auto* l : {t.A.Get(), t.B.Get(), t.C.Get(), t.A.Get()})
    t.List->Add(l);
  EXPECT_TRUE(t.List->Contains(IIDOf<ISpecialListener>()));
  t.List->Enum<ISpecialListener>([&](ISpecialListener*) { t.Log.push_back("special"); });
  EXPECT_EQ(t.Log, (std::vector<std::string>{"special"}));
  t.Log.clear();
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A", "B", "C", "A"}));
  t.List->Remove(t.A.Get()); // the first occurrence only
  t.Log.clear();
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"B", "C", "A"}));
  int all = 0;
  t.List->Enum<IUnknown>([&](IUnknown*) { ++all; });
  EXPECT_EQ(all, 3);
}

TEST(ListenerList, ChangesDuringAPass)
{
  TListenerFixture t;
  for (auto* l : {t.A.Get(), t.B.Get(), t.C.Get()})
    t.List->Add(l);
  // Removing one that was already called shifts the rest: C is skipped in this pass.
  t.Obj(t.B)->OnHear = [&] { t.List->Remove(t.A.Get()); };
  t.Hear();
  // B is at index 1 when A goes. B then moves to 0 and C to 1, while the pass continues at index
  // 2, which is the end.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A", "B"}));

  // A listener added during a pass is called by it; a nested pass sees the whole list.
  t.Log.clear();
  TComPtr<ITestListener> d(New<TTestListener>("D", &t.Log));
  std::vector<std::string> nested;
  t.Obj(t.B)->OnHear = [&] {
    t.List->Add(d.Get());
    t.List->Enum<ITestListener>([&](ITestListener* L) { nested.push_back(static_cast<TTestListener*>(L)->Name); });
    t.Obj(t.B)->OnHear = nullptr;
  };
  t.Hear();
  // A was removed in the pass above, so this one starts with B and C; D, added while B is being
  // called, comes last.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(nested, (std::vector<std::string>{"B", "C", "D"}));
}

TEST(ListenerList, ErrorsPropagateAndLeaveTheListUsable)
{
  TListenerFixture t;
  t.List->Add(t.A.Get());
  t.List->Add(t.B.Get());
  t.Obj(t.A)->OnHear = [] { throw EInvalidOperation(L"listener failed"); };
  ExpectRaises<EInvalidOperation>([&] { t.Hear(); }, L"listener failed");
  // The error ends the pass, so B is not called.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A"}));
  t.Obj(t.A)->OnHear = nullptr;
  // The lock was released: another thread can use the list.
  std::thread other([&] { t.List->Add(t.C.Get()); });
  // If the raising pass had kept the lock, the other thread could not add its listener and this
  // join would not return.
  other.join();
  t.Log.clear();
  t.Hear();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ListenerList, ChangeEventsAndNilList)
{
  TListenerFixture t;
  int changed = 0;
  t.List->OnChanged = [&](TObject* S) {
    EXPECT_EQ(S, t.List);
    ++changed;
  };
  t.List->Clear();
  EXPECT_EQ(changed, 0);
  for (auto* l : {t.A.Get(), t.B.Get(), t.C.Get()})
    t.List->Add(l);
  EXPECT_EQ(changed, 3);
  t.List->Remove(t.C.Get());
  t.List->Remove(t.C.Get()); // absent: no event
  EXPECT_EQ(changed, 4);
  // Two listeners are left, but clearing them counts as one change; clearing the empty list at the
  // start raised no event.
  t.List->Clear();
  EXPECT_EQ(changed, 5);
  EXPECT_EQ(t.List->Count(), 0);
  // Removing from a null list must do nothing rather than fail.
  TVYRListenerList::Remove(nullptr, t.A.Get());
}
