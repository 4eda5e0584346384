/*
 * Checks the string list, its sorted descendant and their file and stream loading by comparing the
 * items left in a list with items written out by hand or produced by a second route. Lists live in
 * TOwned, which frees them at scope end, and Items turns one into a vector that can be compared
 * whole. Three doubles make hidden effects visible: TCountingList counts update batches and
 * changes, TCounted exposes its reference count, and TBreakingStream raises in the middle of a
 * read. Objects stored with items are mostly small numbers cast by Tag, so a test can follow an
 * item's object without owning anything. In the file tests, the same text is loaded in blocks and
 * as a whole, and the two results must agree.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "FileTestFolder.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace
{
using TStrs = std::vector<String>;

// Counts the update pairs and changes that a descendant would see.
class TCountingList : public TVYRStringList
{
public:
  using TVYRStringList::TVYRStringList;
  // Nested pairs count as one batch: the counter rises when the depth leaves zero, so a
  // BeginUpdate made inside another adds to FDepth and not to Batches.
  void BeginUpdate() override
  {
    if (FDepth++ == 0)
      ++Batches;
  }
  // Depth must be back at 0 after each operation. A value above 0 in a test means that some
  // BeginUpdate had no matching EndUpdate, for example after an exception.
  void EndUpdate() override { --FDepth; }
  int32_t Depth() const { return FDepth; }

  int32_t Batches = 0;
  int32_t Changes = 0;

protected:
  // Counts the call and does not pass it on to the base class.
  void Changed() override { ++Changes; }

private:
  int32_t FDepth = 0;
};

class TCounted : public TInterfacedObject
{
public:
  // RefCount is made public here so that tests can tell whether a list took or released a
  // reference.
  int32_t Count() const { return RefCount(); }
};

// A list freed at the end of the test.
template <class T = TVYRStringList>
struct TOwned
{
  T* L;
  // Forwards its arguments to the list's constructor, so TOwned<> list(text, true) builds the list
  // in the same way as New would.
  template <class... A>
  explicit TOwned(A&&... Args) : L(New<T>(std::forward<A>(Args)...))
  {
  }
  ~TOwned() { L->Free(); }
  T* operator->() const { return L; }
  // Lets the wrapper be passed where a plain list pointer is expected. Template deduction does not
  // look through this conversion, which is why calls to Items pass list.L instead.
  operator T*() const { return L; }
};

template <class T>
TStrs Items(T* AList)
{
  return AList->ToStringArray();
}

// The result is a number in the shape of a pointer and must never be dereferenced or freed. Tests
// that number their items start at 1, because Tag(0) would look the same as an item without an
// object.
TObject* Tag(intptr_t AValue)
{
  return reinterpret_cast<TObject*>(AValue);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Text forms

TEST(StringList, TextAndDelimitedTextJoinEveryItem)
{
  TOwned<> list;
  EXPECT_EQ(L"", list->GetText());
  EXPECT_EQ(L"", list->GetDelimitedText(L";", true));
  list->Append({L"a", L"b"});
  // The text form ends each item with a line break, the last one included, while the delimited
  // form adds a closing delimiter when its second argument is true.
  EXPECT_EQ(L"a\r\nb\r\n", list->GetText());
  EXPECT_EQ(L"a;b", list->GetDelimitedText(L";", false));
  EXPECT_EQ(L"a, b, ", list->GetDelimitedText(L", ", true));
  EXPECT_EQ(L"ab", list->GetDelimitedText(L"", true));
  // An empty last item still gets a delimiter before it, so "a;b;" here means three items,
  // although the closing delimiter was not asked for.
  list->Add(L"");
  EXPECT_EQ(L"a;b;", list->GetDelimitedText(L";", false));
}

TEST(StringList, SetTextSplitsAtEveryKindOfLineBreak)
{
  struct TCase
  {
    String Text;
    TStrs Expected;
  };
  const TCase cases[] = {
      {L"", {}},
      {L"x", {L"x"}},
      {L"\r\n", {L""}},
      {L"a\r\n\r\n", {L"a", L""}},
      {L"a\n\rb", {L"a", L"", L"b"}},
      {L"a\rb\nc\r\nd", {L"a", L"b", L"c", L"d"}},
      {L"a\u2028b", {L"a", L"b"}},
      {L"a\u2028\r\nb\u2028\rc", {L"a", L"b", L"c"}},
      {L"a\u2028\n", {L"a"}},
      {L"a\u2028\n\n", {L"a", L""}},
      {L"\n\n", {L"", L""}},
      {L"last\n  ", {L"last", L"  "}},
  };
  TOwned<> list;
  for (const TCase& c : cases)
  {
    // The same list is used for all the cases, so each one also checks that SetText drops the
    // items of the case before it.
    list->SetText(c.Text);
    EXPECT_EQ(c.Expected, Items(list.L)) << U8(c.Text);
  }
}

TEST(StringList, ASavedTextLoadsBackTheSameItems)
{
  TOwned<> list;
  // Empty items and outer spaces must survive the round trip. It works because none of these items
  // contains a line break, which would split it on loading.
  list->Append({L"one", L"", L"  three  ", L"", L"five=5"});
  TOwned<> copy;
  copy->SetText(list->GetText());
  EXPECT_EQ(Items(list.L), Items(copy.L));
}

TEST(StringList, SetDelimitedTextIgnoresOneTrailingDelimiter)
{
  struct TCase
  {
    String Text;
    TStrs Expected;
  };
  // One delimiter at the end closes the last item instead of opening another: "a,," is "a" and one
  // empty item, and "," alone gives no items, where ",a" keeps its empty first item.
  const TCase cases[] = {
      {L"a,b,", {L"a", L"b"}},
      {L",a", {L"", L"a"}},
      {L",", {}},
      {L"", {}},
      {L"a,,b", {L"a", L"", L"b"}},
      {L"a,,", {L"a", L""}},
      {L"a;b", {L"a;b"}},
  };
  TOwned<> list;
  // The old item must be gone after the first case.
  list->Add(L"old");
  for (const TCase& c : cases)
  {
    list->SetDelimitedText(c.Text, L',');
    EXPECT_EQ(c.Expected, Items(list.L)) << U8(c.Text);
  }
}

TEST(StringList, ConstructorsTakeLinesOrOneWholeItem)
{
  // With true as the second argument the text is split into lines, and with false it becomes a
  // single item that may contain line breaks.
  TOwned<> lines(String(L"a\r\nb"), true);
  EXPECT_EQ(TStrs({L"a", L"b"}), Items(lines.L));
  TOwned<> whole(String(L"a\r\nb"), false);
  EXPECT_EQ(TStrs({L"a\r\nb"}), Items(whole.L));
  EXPECT_EQ(1, whole->Capacity());
  // The sorted list takes the lines through its own rules: the second "b" is dropped and the rest
  // are ordered. It respects case by default, unlike the plain list.
  TOwned<TVYRSortedStrings> sorted(String(L"c\nb\na\nb"), true);
  EXPECT_EQ(TStrs({L"a", L"b", L"c"}), Items(sorted.L));
  EXPECT_FALSE(sorted->IgnoreCase());
  EXPECT_TRUE(lines->IgnoreCase());
  EXPECT_EQ(L'=', lines->NameValueSeparator());
}

// ---------------------------------------------------------------------------------------------
// Items, names and values

TEST(StringList, NamesAndValuesTheLastItemOfANameWins)
{
  TOwned<> list;
  // With case ignored, "x=1" and "X=2" share a name, and a lookup answers with the later one,
  // index 1. Names are compared whole, so "x" does not match "xy=5". An item is split at its first
  // separator, which gives "k=a=b" the name "k" and the value "a=b".
  list->Append({L"x=1", L"X=2", L"plain", L"xy=5", L"k=a=b"});
  EXPECT_EQ(L"2", list->GetValueFromName(L"x"));
  EXPECT_EQ(1, list->IndexOfName(L"x"));
  EXPECT_EQ(3, list->IndexOfName(L"xy"));
  EXPECT_EQ(-1, list->IndexOfName(L"plain"));
  EXPECT_EQ(L"", list->GetValueFromName(L"missing"));
  EXPECT_EQ(L"k", list->GetName(4));
  EXPECT_EQ(L"a=b", list->GetValue(4));
  EXPECT_EQ(L"", list->GetName(2));
  EXPECT_EQ(L"plain", list->GetValue(2));

  // Changes the item that the lookup finds, index 1, and writes the name as the caller spelled it:
  // "X=2" becomes "x=3". An unknown name, as in the next call, adds a new item at the end.
  list->SetValueFromName(L"x", L"3");
  EXPECT_EQ(TStrs({L"x=1", L"x=3", L"plain", L"xy=5", L"k=a=b"}), Items(list.L));
  list->SetValueFromName(L"new", L"v");
  EXPECT_EQ(L"new=v", list->Last());

  list->SetIgnoreCase(false);
  EXPECT_EQ(L"", list->GetValueFromName(L"X")) << "no X= left, and case counts now";
  EXPECT_EQ(0, list->IndexOf(L"x=1"));
  EXPECT_EQ(-1, list->IndexOf(L"X=1"));

  // SetName keeps the value and SetValue keeps the name, so "x=1" becomes "y=1" and "x=3" becomes
  // "x=9".
  list->SetName(0, L"y");
  list->SetValue(1, L"9");
  EXPECT_EQ(L"y=1", list->GetString(0));
  EXPECT_EQ(L"x=9", list->GetString(1));
  list->SetValue(2, L"v");
  EXPECT_EQ(L"=v", list->GetString(2)) << "an item without separator has an empty name";

  // The separator is used when a pair is built or read. Items stored earlier keep their "=" as
  // ordinary text.
  list->SetNameValueSeparator(L':');
  list->AddPair(L"a", L"b");
  EXPECT_EQ(L"a:b", list->Last());
  EXPECT_EQ(L"b", list->GetValueFromName(L"a"));
}

TEST(StringList, ReadsOutsideTheListAreEmptyAndWritesThereAreIgnored)
{
  TOwned<TCountingList> list;
  auto* counted = New<TCounted>();
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  list->Append({L"a=1", L"b", L"c"});
  // Taken after the list is filled, so that the final comparison covers nothing but the calls that
  // must have no effect.
  int32_t changes = list->Changes;
  // The indexes are one below the range, the count itself, one far above it and the lowest 32-bit
  // number.
  for (int32_t index : {-1, 3, 1000, INT32_MIN})
  {
    EXPECT_FALSE(list->IsValid(index));
    EXPECT_EQ(L"", list->GetString(index));
    EXPECT_EQ(nullptr, list->GetObject(index));
    EXPECT_EQ(nullptr, list->GetInterface(index).Get());
    EXPECT_EQ(L"", list->GetName(index));
    EXPECT_EQ(L"", list->GetValue(index));
    list->SetString(index, L"x");
    list->SetObject(index, Tag(1));
    list->SetInterface(index, counted);
    list->SetName(index, L"n");
    list->SetValue(index, L"v");
    // Exchange needs both indexes to be valid, so each position is tried with a bad index while
    // the other one is 0.
    list->Exchange(index, 0);
    list->Exchange(0, index);
    EXPECT_FALSE(list->Delete(index));
  }
  list->Insert(5, L"x");
  list->Insert(-1, L"x");
  EXPECT_FALSE(list->DeleteRange(2, 2));
  EXPECT_FALSE(list->DeleteRange(0, 0));
  EXPECT_FALSE(list->DeleteRange(1, -1));
  // Start plus count is more than a signed 32-bit number can hold. The range check has to refuse
  // this without the sum wrapping round to a small or negative end.
  EXPECT_FALSE(list->DeleteRange(2, INT32_MAX));
  list->Exchange(1, 1);
  EXPECT_EQ(TStrs({L"a=1", L"b", L"c"}), Items(list.L));
  // One reference is the one held by keep: the SetInterface calls outside the list must not have
  // taken another.
  EXPECT_EQ(1, counted->Count());
  EXPECT_EQ(changes, list->Changes);

  TOwned<> empty;
  EXPECT_EQ(L"", empty->First());
  EXPECT_EQ(L"", empty->Last());
  EXPECT_FALSE(empty->DeleteAll());
}

TEST(StringList, ItemsCarryAnObjectAndACountedInterface)
{
  auto* counted = New<TCounted>();
  // keep holds one reference for the whole test, so every count below is 1 plus the number of
  // items that hold the interface.
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  {
    TOwned<> list;
    EXPECT_EQ(0, list->Add(L"a", Tag(8), counted));
    // This overload stores the number itself in the object slot, which is why it is read back as
    // Tag(0x1234).
    EXPECT_EQ(1, list->Add(L"b", int64_t(0x1234)));
    EXPECT_EQ(2, list->AddEx(L"c"));
    EXPECT_EQ(3, list->DoAdd(L"d"));
    EXPECT_EQ(2, counted->Count());
    EXPECT_EQ(Tag(8), list->GetObject(0));
    EXPECT_EQ(Tag(0x1234), list->GetObject(1));
    EXPECT_EQ(static_cast<IUnknown*>(counted), list->GetInterface(0).Get());
    EXPECT_EQ(1, list->IndexOfObject(Tag(0x1234)));
    EXPECT_EQ(-1, list->IndexOfObject(Tag(9)));

    // The text, object and interface move together. Nothing is added or released, so the reference
    // count stays at 2.
    list->Exchange(0, 3);
    EXPECT_EQ(L"a", list->GetString(3));
    EXPECT_EQ(Tag(8), list->GetObject(3));
    EXPECT_EQ(static_cast<IUnknown*>(counted), list->GetInterface(3).Get());
    EXPECT_EQ(2, counted->Count());

    // After the exchange the order is d, b, c, a. Item 1 is "b" and takes a third reference, which
    // its deletion gives back. "a" then stands at index 2, the value that Remove returns for its
    // object.
    list->SetInterface(1, counted);
    EXPECT_EQ(3, counted->Count());
    list->Delete(1);
    EXPECT_EQ(2, counted->Count()) << "deleting releases the interface";
    EXPECT_EQ(2, list->Remove(Tag(8)));
    EXPECT_EQ(1, counted->Count());
    // Leaves one item with the interface in the list, so that the check after the block depends on
    // the destructor releasing it.
    list->Add(L"e", nullptr, counted);
  }
  EXPECT_EQ(1, counted->Count()) << "freeing the list releases every interface";
}

TEST(StringList, InsertGrowsTheBlockInItsSteps)
{
  TOwned<> list;
  EXPECT_EQ(0, list->Capacity());
  std::vector<int32_t> capacities;
  TStrs expected;
  for (int32_t i = 0; i < 100; ++i)
  {
    // The first call inserts at index 0 of an empty list, so an index equal to the count is
    // accepted. Later calls insert in the middle, which makes the items behind move as well as the
    // block grow.
    list->Insert(i / 2, IntToStr(i));
    expected.insert(expected.begin() + i / 2, IntToStr(i));
    if (capacities.empty() || capacities.back() != list->Capacity())
      capacities.push_back(list->Capacity());
  }
  // The steps seen here are 4 up to 12, then 16 up to 76, then a quarter of the capacity: 76 + 19
  // = 95 and 95 + 23 = 118. A change in the growth rule has to change this list too.
  EXPECT_EQ(std::vector<int32_t>({4, 8, 12, 28, 44, 60, 76, 95, 118}), capacities);
  EXPECT_EQ(expected, Items(list.L));

  list->SetCapacity(10);
  EXPECT_EQ(100, list->Capacity()) << "never below the count";
  // The argument is the room wanted beyond the current items: 100 + 5 = 105. The next call needs
  // 102, which already fits, so the capacity stays.
  list->EnsureCapacity(5);
  EXPECT_EQ(105, list->Capacity());
  list->EnsureCapacity(2);
  EXPECT_EQ(105, list->Capacity());
  list->Clear();
  EXPECT_EQ(0, list->Capacity());
  EXPECT_EQ(0, list->Count());
}

TEST(StringList, DeletingAndCleaning)
{
  TOwned<> list;
  list->Append({L"a", L"", L"B", L"A", L"", L"b"});
  // Pack takes out the empty items and returns how many there were.
  EXPECT_EQ(2, list->Pack());
  EXPECT_EQ(TStrs({L"a", L"B", L"A", L"b"}), Items(list.L));
  EXPECT_EQ(2, list->RemoveDuplicates());
  EXPECT_EQ(TStrs({L"a", L"B"}), Items(list.L));
  // Remove returns the index where the item stood, not a number of items. With case ignored, "b"
  // finds "B" at index 1.
  EXPECT_EQ(1, list->Remove(L"b"));
  EXPECT_EQ(-1, list->Remove(L"zz"));
  EXPECT_TRUE(list->Contains(L"A"));

  list->Append({L"1", L"2", L"3", L"4"});
  // The arguments are a start and a count: from a, 1, 2, 3, 4 the three items from index 1 go,
  // leaving "a" and "4".
  EXPECT_TRUE(list->DeleteRange(1, 3));
  EXPECT_EQ(TStrs({L"a", L"4"}), Items(list.L));
  EXPECT_TRUE(list->DeleteAll());
  EXPECT_EQ(0, list->Count());

  list->Append({L"  x ", L"\ty\r", L"z"});
  list->TrimLines();
  EXPECT_EQ(TStrs({L"x", L"y", L"z"}), Items(list.L));
}

// The first of the items that compare equal stays, with its object and interface; equality is
// the list's own comparison (the locale's, with its ignore-case flag), not just letter case.
TEST(StringList, RemoveDuplicatesKeepsTheFirstOfEqualItems)
{
  struct Case
  {
    const char* Name;
    TStrs Items;
    bool IgnoreCase;
    TStrs Expected;
  };
  const Case cases[] = {
      {"ignoring case", {L"a", L"B", L"A", L"b"}, true, {L"a", L"B"}},
      {"with case", {L"a", L"B", L"A", L"b", L"a"}, false, {L"a", L"B", L"A", L"b"}},
      {"none equal", {L"x", L"y", L"z"}, true, {L"x", L"y", L"z"}},
      {"empty texts", {L"", L"q", L"", L"Q", L""}, true, {L"", L"q"}},
      {"accent written apart", {L"caf\u00E9", L"cafe\u0301", L"CAFE\u0301"}, true, {L"caf\u00E9"}},
      {"soft hyphen", {L"coop", L"co\u00ADop", L"Co\u00ADop"}, false, {L"coop", L"Co\u00ADop"}},
      {"one item", {L"only"}, true, {L"only"}},
      {"no items", {}, true, {}},
  };
  for (const Case& c : cases)
  {
    TOwned<TCountingList> list;
    list->SetIgnoreCase(c.IgnoreCase);
    for (size_t i = 0; i < c.Items.size(); ++i)
      list->Add(c.Items[i], Tag(static_cast<intptr_t>(i + 1)));
    // What the list's own IndexOf makes of the items, one by one.
    std::vector<TObject*> expectedObjects;
    // An item is the first of its kind exactly when IndexOf finds it at its own index. The objects
    // expected to survive therefore come from the list's own comparison and not from the
    // hand-written texts.
    for (size_t i = 0; i < c.Items.size(); ++i)
      if (list->IndexOf(c.Items[i]) == static_cast<int32_t>(i))
        expectedObjects.push_back(Tag(static_cast<intptr_t>(i + 1)));
    // Both counters are read after filling, because the Add calls may have moved them.
    int32_t batches = list->Batches;
    int32_t changes = list->Changes;
    int32_t removed = static_cast<int32_t>(c.Items.size() - c.Expected.size());
    EXPECT_EQ(removed, list->RemoveDuplicates()) << c.Name;
    EXPECT_EQ(c.Expected, Items(list.L)) << c.Name;
    std::vector<TObject*> objects;
    for (int32_t i = 0; i < list->Count(); ++i)
      objects.push_back(list->GetObject(i));
    EXPECT_EQ(expectedObjects, objects) << c.Name;
    EXPECT_EQ(batches + 1, list->Batches) << c.Name;
    EXPECT_EQ(changes + removed, list->Changes) << c.Name << ": one change per deleted item";
    EXPECT_EQ(0, list->Depth()) << c.Name;
  }

  // A deleted item's interface is released; the kept one's stays.
  auto* counted = New<TCounted>();
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  TOwned<> list;
  list->Add(L"k", nullptr, counted);
  list->Add(L"K", nullptr, counted);
  list->Add(L"k", nullptr, counted);
  EXPECT_EQ(2, list->RemoveDuplicates());
  // One reference belongs to keep and one to the first "k"; the two deleted items gave theirs
  // back.
  EXPECT_EQ(2, counted->Count());

  // A sorted list whose text was changed into a copy of another item loses the copy too.
  TOwned<TVYRSortedStrings> sorted;
  for (const wchar_t* s : {L"a", L"b", L"c", L"d"})
    sorted->Add(s);
  // SetString moves the changed item to its sorted place but does not look for an equal one, so
  // "d" turned into "a" leaves two of them. RemoveDuplicates is what makes the list unique again.
  sorted->SetString(3, L"a");
  EXPECT_EQ(TStrs({L"a", L"a", L"b", L"c"}), Items(sorted.L));
  EXPECT_EQ(1, sorted->RemoveDuplicates());
  EXPECT_EQ(TStrs({L"a", L"b", L"c"}), Items(sorted.L));
}

// Large lists are handled in one pass, not one search and one shift per item.
TEST(StringList, RemoveDuplicatesOfManyItemsIsFast)
{
  struct Case
  {
    int32_t Count;
    int32_t Distinct;
  };
  // The first case has 50 copies of each text, so 49000 items go. In the second all 20000 differ,
  // so nothing is removed and each item has to be compared without an early match.
  for (const Case& c : {Case{50000, 1000}, Case{20000, 20000}})
  {
    // Held by a plain pointer and not by TOwned: if the time runs out, the worker may still be
    // using the list, and freeing it at scope end would pull it away. The result is shared for the
    // same reason.
    auto* list = New<TVYRStringList>();
    for (int32_t i = 0; i < c.Count; ++i)
    {
      // Every second round of texts is in capitals: with 1000 distinct texts, item 3 is "Item 3"
      // and item 1003 is "ITEM 3". The default comparison ignores case, so they count as equal and
      // the mixed-case first one must stay.
      String text = L"Item " + IntToStr(i % c.Distinct);
      if ((i / c.Distinct) % 2 == 1)
        text = UpperCase(text);
      list->Add(text, Tag(i + 1));
    }
    auto removed = std::make_shared<int32_t>(-1);
    bool finished = FinishesWithin(5000, [list, removed] { *removed = list->RemoveDuplicates(); });
    ASSERT_TRUE(finished) << c.Count << " items took more than 5 s"; // the list stays with the worker
    EXPECT_EQ(c.Count - c.Distinct, *removed);
    ASSERT_EQ(c.Distinct, list->Count());
    // A step of 97 samples the whole range without checking each item.
    for (int32_t i = 0; i < c.Distinct; i += 97)
    {
      EXPECT_EQ(L"Item " + IntToStr(i), list->GetString(i));
      EXPECT_EQ(Tag(i + 1), list->GetObject(i));
    }
    list->Free();
  }
}

TEST(StringList, AppendKeepsTheItemsThere)
{
  TOwned<> list;
  list->Add(L"first", Tag(1));
  list->Append(String(L"a\r\nb"));
  String buffer = L"c\nd-not-this";
  // The length limits what is read: 3 characters of the buffer are "c", a line feed and "d", so
  // the rest must not appear.
  list->Append(buffer.data(), 3);
  list->Append(std::vector<String>{L"e"});
  // The list is its own source here. The six items present at the start are copied once, giving
  // twelve, and the growing list must not feed the loop with its new items. Item 6 is the copy of
  // "first" and carries its object.
  list->Append(list.L);
  EXPECT_EQ(TStrs({L"first", L"a", L"b", L"c", L"d", L"e", L"first", L"a", L"b", L"c", L"d", L"e"}), Items(list.L));
  EXPECT_EQ(Tag(1), list->GetObject(6));

  auto* platform = New<TStringList>();
  platform->AddObject(L"p", Tag(2));
  list->Append(platform);
  EXPECT_EQ(L"p", list->Last());
  EXPECT_EQ(Tag(2), list->GetObject(list->Count() - 1));
  platform->Free();
}

TEST(StringList, EveryBatchIsOneUpdatePairEvenWhenItRaises)
{
  TOwned<TCountingList> list;
  list->SetText(L"a\nb\nc");
  EXPECT_EQ(1, list->Batches);
  EXPECT_EQ(0, list->Depth());
  // Each of these three calls adds one batch to the one from SetText, which makes four.
  list->SortLogical();
  list->RemoveDuplicates();
  list->SetDelimitedText(L"x,y", L',');
  EXPECT_EQ(4, list->Batches);

  int32_t changes = list->Changes;
  ExpectRaises<EInvalidOperation>([&] {
    // The comparison raises on its first call. The depth must still return to 0, so the update
    // pair has to be closed while the exception passes through, and no change may be reported for
    // a sort that did not finish.
    list->Sort([](const TVYRStringListItem&, const TVYRStringListItem&) -> int32_t { throw EInvalidOperation(L"no order"); }, false);
  }, L"no order");
  EXPECT_EQ(0, list->Depth());
  EXPECT_EQ(changes, list->Changes);

  list->Shuffle();
  EXPECT_EQ(changes, list->Changes) << "shuffling reports no change";
}

TEST(StringList, ListsAnswerTheirInterfaces)
{
  TOwned<> list;
  TComPtr<IStringReceiver> receiver;
  // Both interfaces are asked of the list itself, so a line sent to the receiver becomes an item
  // of this list.
  ASSERT_TRUE(Supports(list.L, receiver));
  receiver->Receive(L"line");
  TComPtr<IVYRUpdateLock> lock;
  ASSERT_TRUE(Supports(list.L, lock));
  lock->BeginUpdate();
  lock->EndUpdate();
  receiver = nullptr;
  lock = nullptr;
  EXPECT_EQ(TStrs({L"line"}), Items(list.L));
}

// ---------------------------------------------------------------------------------------------
// Order

TEST(StringList, SortLogicalPutsNumbersInNaturalOrder)
{
  TOwned<> list;
  list->Append({L"track 10", L"Track 2", L"track 1"});
  list->SortLogical();
  EXPECT_EQ(TStrs({L"track 1", L"Track 2", L"track 10"}), Items(list.L));

  // Above 1000 items the sort runs on pool threads.
  TOwned<> many;
  // Filled from the highest number down, so the sort starts from the reverse of the wanted order.
  // The loop below stops at the first wrong item, because ASSERT leaves the test.
  for (int32_t i = 2500; i > 0; --i)
    many->Add(L"song " + IntToStr(i));
  many->SortLogical();
  for (int32_t i = 0; i < many->Count(); ++i)
    ASSERT_EQ(L"song " + IntToStr(i + 1), many->GetString(i));
}

TEST(StringList, SortUsesTheLocaleOrderWithCase)
{
  TOwned<> list;
  list->Append({L"b", L"B", L"a", L"10", L"9"});
  list->Sort();
  TStrs items = Items(list.L);
  // Adjacent items must be in strict order under the same locale comparison with case respected,
  // which checks the result without writing out a fixed order for "b" and "B".
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const String& A, const String& B) {
    return vyCompareStrings(A, B, false) < 0;
  }));
  EXPECT_EQ(L"10", items[0]) << "digits compare as text";
  EXPECT_LT(std::find(items.begin(), items.end(), L"a"), std::find(items.begin(), items.end(), L"b"));
}

TEST(StringList, ShuffleKeepsEveryItem)
{
  TOwned<> list;
  // The object is the number in the text plus one, so after shuffling each pair can be checked
  // from the text alone.
  for (int32_t i = 0; i < 200; ++i)
    list->Add(IntToStr(i), Tag(i + 1));
  TStrs before = Items(list.L);
  list->Shuffle();
  TStrs after = Items(list.L);
  // A shuffle may in theory give the old order back, but with 200 different items the chance is
  // too small to matter.
  EXPECT_NE(before, after);
  for (int32_t i = 0; i < list->Count(); ++i)
    EXPECT_EQ(Tag(StrToInt(list->GetString(i)) + 1), list->GetObject(i));
  // Sorting both copies removes the order from the comparison: what remains is that no text was
  // lost or doubled.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

TEST(SortedStrings, KeepsItsItemsSortedAndUnique)
{
  TOwned<TVYRSortedStrings> list;
  EXPECT_EQ(0, list->Add(L"b"));
  // The result of Add on a sorted list is not the item's index: "a" lands at 0 and the call
  // returns 1. The repeated "a" below returns 3 although it is not added, so callers need IndexOf
  // or Find for a position.
  EXPECT_EQ(1, list->Add(L"a")) << "the count before the call";
  EXPECT_EQ(2, list->Add(L"c"));
  EXPECT_EQ(3, list->Add(L"a"));
  EXPECT_EQ(TStrs({L"a", L"b", L"c"}), Items(list.L));
  EXPECT_EQ(2, list->IndexOf(L"c"));
  EXPECT_EQ(-1, list->IndexOf(L"bb"));

  int32_t index = -1;
  // When the text is missing, Find sets the index to where it would be inserted: "bb" goes between
  // "b" at 1 and "c" at 2, "0" before all items and "d" at the count.
  EXPECT_FALSE(list->Find(L"bb", index));
  EXPECT_EQ(2, index);
  EXPECT_FALSE(list->Find(L"0", index));
  EXPECT_EQ(0, index);
  EXPECT_FALSE(list->Find(L"d", index));
  EXPECT_EQ(3, index);
  String buffer = L"bcd";
  // The length 1 makes this a search for "b" and not for "bcd".
  EXPECT_TRUE(list->Find(buffer.data(), 1, index));
  EXPECT_EQ(1, index);

  list->Insert(0, L"z");
  EXPECT_EQ(L"z", list->Last()) << "the index is ignored";
  list->Add(L"A");
  EXPECT_EQ(5, list->Count()) << "case is respected";
  // Replaces "a", which sorts before "A", and the new text moves to its place near the end. "A" is
  // still in the list, so the last check on "a" also shows that Contains respects case.
  list->SetString(0, L"y");
  TStrs items = Items(list.L);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const String& A, const String& B) {
    return vyCompareStrings(A, B, false) < 0;
  }));
  EXPECT_TRUE(list->Contains(L"y"));
  EXPECT_FALSE(list->Contains(L"a"));

  // The copy is a plain list, not a sorted one, and the caller has to free it.
  TVYRStringList* clone = list->Clone();
  EXPECT_STREQ(L"TVYRStringList", clone->ClassName().c_str());
  EXPECT_EQ(items, Items(clone));
  clone->Free();
}

// ---------------------------------------------------------------------------------------------
// The class library's string lists

TEST(StringList, AssignsWithTheClassLibrarysStringLists)
{
  auto* counted = New<TCounted>();
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  TOwned<> list;
  list->Add(L"a", Tag(1), counted);
  list->Add(L"b", Tag(2));
  list->SetNameValueSeparator(L':');
  list->SetIgnoreCase(false);

  auto* platform = New<TStringList>();
  platform->Add(L"old");
  // The class library's list is the target here, so the transfer depends on our list supplying its
  // texts and objects. The item "old" must be replaced and not kept in front.
  platform->Assign(list.L);
  EXPECT_EQ(2, platform->Count());
  EXPECT_EQ(L"a", platform->Strings(0));
  EXPECT_EQ(Tag(2), platform->Objects(1));

  platform->AddObject(L"c", Tag(3));
  TOwned<> other;
  other->Add(L"gone", nullptr, counted);
  other->Assign(platform);
  EXPECT_EQ(TStrs({L"a", L"b", L"c"}), Items(other.L));
  EXPECT_EQ(Tag(3), other->GetObject(2));
  // The class library's list has no interfaces to hand over, so the copied items have none, even
  // though the item that stood here before held one.
  EXPECT_EQ(nullptr, other->GetInterface(0).Get());

  // Between two lists of our own kind the interfaces are copied as well.
  other->Assign(list.L);
  EXPECT_EQ(TStrs({L"a", L"b"}), Items(other.L));
  EXPECT_EQ(static_cast<IUnknown*>(counted), other->GetInterface(0).Get());
  EXPECT_EQ(L'=', other->NameValueSeparator()) << "the separator is not copied";
  EXPECT_TRUE(other->IgnoreCase());

  // A collection has no strings to give. As a source it is passed over, and assigning the list to
  // itself also leaves the items alone, whereas using the collection as a target raises an error.
  auto* unrelated = New<TCollection>(TCollectionItem::StaticClass());
  other->Assign(unrelated);
  other->Assign(other.L);
  EXPECT_EQ(2, other->Count()) << "other sources are ignored";
  ExpectRaises<EConvertError>([&] { list->AssignTo(unrelated); }, L"Cannot assign a TVYRStringList to a TCollection");
  unrelated->Free();
  platform->Free();
}

// ---------------------------------------------------------------------------------------------
// Files and streams

TEST(StringListFiles, SaveWritesTheByteOrderMarkAndLoadDetectsIt)
{
  TFileTestFolder folder;
  TOwned<> list;
  list->Append({L"a\u00e9", L"", L"\u4e2d"});
  struct TCase
  {
    TEncoding* Encoding;
    TBytes Start;
  };
  // Without an encoding the file is UTF-16 with the low byte first, the same as for Unicode. In
  // the UTF-8 case the second CR belongs to the empty item, whose line holds nothing but its
  // break.
  const TCase cases[] = {
      {nullptr, {0xFF, 0xFE, 'a', 0, 0xE9, 0, '\r', 0}},
      {TEncoding::Unicode(), {0xFF, 0xFE, 'a', 0}},
      {TEncoding::UTF8(), {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, '\r', '\n', '\r'}},
      {TEncoding::BigEndianUnicode(), {0xFE, 0xFF, 0, 'a', 0, 0xE9}},
  };
  for (const TCase& c : cases)
  {
    String name = folder / L"list.txt";
    ASSERT_TRUE(list->SaveToFile(name, c.Encoding));
    TBytes bytes = TFileTestFolder::ReadFile(name);
    ASSERT_GE(bytes.size(), c.Start.size());
    EXPECT_TRUE(std::equal(c.Start.begin(), c.Start.end(), bytes.begin())) << (c.Encoding ? c.Encoding->CodePage() : 0);
    if (!c.Encoding)
    {
      TBytes end(bytes.end() - 4, bytes.end());
      EXPECT_EQ(TBytes({'\r', 0, '\n', 0}), end);
      // Two bytes for the mark and two for each UTF-16 unit: the 9 units of this text make 20
      // bytes.
      EXPECT_EQ(2u + 2 * list->GetText().size(), bytes.size());
    }
    TOwned<> loaded;
    loaded->Add(L"replaced");
    // The mark wins over the encoding the caller names.
    ASSERT_TRUE(loaded->LoadFromFile(name, TEncoding::ASCII()));
    EXPECT_EQ(Items(list.L), Items(loaded.L));
  }
}

TEST(StringListFiles, LoadWithoutMarkUsesTheNamedEncodingAndFallsBackToANSI)
{
  TFileTestFolder folder;
  String name = folder / L"plain.txt";
  // The bytes C3 A9 are "é" in UTF-8 but separate characters in many ANSI code pages. Without a
  // mark and without a named encoding the file is read as ANSI, so the expected text is computed
  // with the machine's own code page.
  TFileTestFolder::WriteFile(name, {'x', 0xC3, 0xA9, '\n', 'y'});
  TOwned<> list;
  ASSERT_TRUE(list->LoadFromFile(name, TEncoding::UTF8()));
  EXPECT_EQ(TStrs({L"x\u00e9", L"y"}), Items(list.L));
  ASSERT_TRUE(list->LoadFromFile(name));
  EXPECT_EQ(TEncoding::ANSI()->GetString(TBytes{'x', 0xC3, 0xA9}), list->First());

  // Not UTF-8: read again in the ANSI code page instead of failing.
  TFileTestFolder::WriteFile(name, {0xC3, 0x28, '\r', '\n', 'z'});
  ASSERT_TRUE(list->LoadFromFile(name, TEncoding::UTF8()));
  EXPECT_EQ(TEncoding::ANSI()->GetString(TBytes{0xC3, 0x28}), list->First());
  EXPECT_EQ(L"z", list->Last());

  // Only a mark, and an odd UTF-16 byte at the end.
  TFileTestFolder::WriteFile(name, {0xEF, 0xBB, 0xBF});
  ASSERT_TRUE(list->LoadFromFile(name));
  EXPECT_EQ(0, list->Count());
  // After the mark come two whole units and half of a third; the single byte left over is dropped.
  TFileTestFolder::WriteFile(name, {0xFF, 0xFE, 'o', 0, 'k', 0, '!'});
  ASSERT_TRUE(list->LoadFromFile(name));
  EXPECT_EQ(TStrs({L"ok"}), Items(list.L));

  EXPECT_FALSE(list->LoadFromFile(folder / L"missing.txt"));
  EXPECT_EQ(TStrs({L"ok"}), Items(list.L)) << "a failed load changes nothing";
}

// Large files are read a block at a time: characters, line ends and invalid bytes that fall on
// the seams between blocks must give the same items as the text read whole.
TEST(StringListFiles, ALargeFileLoadsTheSameItemsAsItsWholeText)
{
  // The fixed seed gives the same text on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The pieces take from one to seven bytes in UTF-8, and U+1D11E is two units in UTF-16, so block
  // ends can fall inside characters of different lengths. The breaks include pairs that count as
  // one break and pairs that count as two.
  static const wchar_t* const Pieces[] = {L"a", L"bc", L"\u00e9", L"\u4e2d", L"\U0001D11E", L" ", L"tr\u00e4ck"};
  static const wchar_t* const Breaks[] = {L"\r\n", L"\n", L"\r", L"\u2028", L"\u2028\r\n", L"\r\r\n", L"\n\r"};
  String text;
  while (text.size() < 700 * 1024)
  {
    for (uint32_t n = random() % 40; n > 0; --n)
      text += Pieces[random() % std::size(Pieces)];
    text += Breaks[random() % std::size(Breaks)];
  }
  text += L"last line without an end";

  // Builds the expected items by decoding the whole stream to one string and splitting it, then
  // loads the same bytes through LoadFromStream. The position is set back before each reading,
  // because both start where the stream stands.
  auto loadsLikeWhole = [](const TBytes& ABytes, TEncoding* AEncoding, const char* ALabel) {
    auto* stream = New<TMemoryStream>();
    stream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
    stream->SetPosition(0);
    TOwned<> expected;
    expected->SetText(vyLoadString(stream, AEncoding));
    stream->SetPosition(0);
    TOwned<> loaded;
    loaded->Add(L"replaced");
    loaded->LoadFromStream(stream, AEncoding);
    // Guards against both routes agreeing on an empty or tiny list.
    EXPECT_GT(expected->Count(), 10000) << ALabel;
    // Compares with == inside EXPECT_TRUE so that a mismatch does not print thousands of items.
    EXPECT_TRUE(Items(expected.L) == Items(loaded.L)) << ALabel;
    stream->Free();
  };
  TBytes utf8 = TEncoding::UTF8()->GetBytes(text.data(), text.size());
  TBytes marked{0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), utf8.begin(), utf8.end());
  loadsLikeWhole(marked, nullptr, "UTF-8 with its mark");
  loadsLikeWhole(utf8, TEncoding::UTF8(), "UTF-8 named by the caller");

  TBytes utf16{0xFF, 0xFE};
  // A wchar_t is two bytes with the low one first on Windows, so the memory of the text is already
  // the UTF-16 data that the mark FF FE announces.
  utf16.insert(utf16.end(), reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data() + text.size()));
  utf16.push_back('!');
  loadsLikeWhole(utf16, nullptr, "UTF-16 of an odd length");

  // A byte that is no UTF-8 far into the file: the whole text is read in the ANSI code page.
  TBytes broken = marked;
  // FF occurs in no UTF-8 text. Placed 1000 bytes before the end, it is met after earlier blocks
  // were decoded, so those lines must be discarded and read again.
  broken[broken.size() - 1000] = 0xFF;
  loadsLikeWhole(broken, nullptr, "UTF-8 broken near its end");
  // An unfinished character at the very end.
  TBytes cut = marked;
  // E4 starts a character of three bytes, and the other two never come.
  cut.push_back(0xE4);
  loadsLikeWhole(cut, nullptr, "UTF-8 cut in a character");

  // A descendant that places its items itself gets every line through its Insert.
  auto* stream = New<TMemoryStream>();
  stream->WriteBuffer(marked.data(), static_cast<int64_t>(marked.size()));
  stream->SetPosition(0);
  TOwned<TVYRSortedStrings> sorted;
  sorted->LoadFromStream(stream);
  TOwned<TVYRSortedStrings> expected;
  expected->SetText(text);
  EXPECT_TRUE(Items(expected.L) == Items(sorted.L));
  stream->Free();
}

// The reader's first block ends 256 KB after the mark: a character, a byte-order mark or a line
// break placed on that seam, at every offset around it, loads as it does anywhere else.
TEST(StringListFiles, ASeamInsideACharacterOrALineBreakChangesNothing)
{
  constexpr size_t Seam = 256 * 1024;
  // Each piece is given as bytes and as the UTF-16 text it decodes to. EF BB BF is a mark only at
  // the start of the data; here, further in, it must stay as the character U+FEFF.
  const struct
  {
    const char* Bytes;
    const wchar_t* Text;
  } pieces[] = {
      {"\xE2\x82\xAC", L"\x20AC"},
      {"\xF0\x9D\x84\x9E", L"\xD834\xDD1E"},
      {"\xEF\xBB\xBF", L"\xFEFF"},
      {"\r\n", L"\r\n"},
      {"\r", L"\r"},
      {"\xE2\x80\xA8\r\n", L"\x2028\r\n"},
      {"\xE2\x80\xA8\n", L"\x2028\n"},
      {"\xE2\x80\xA8", L"\x2028"},
  };
  // The offsets run from 4 before the seam to 1 after it. The four-byte character thus ends
  // exactly on the seam, is cut after 3, 2 and 1 bytes, starts on it, and finally lies wholly
  // behind it.
  for (const auto& piece : pieces)
    for (size_t at = Seam - 4; at <= Seam + 1; ++at)
    {
      // Lines of 63 letters up to the place, the piece, then a line and the end.
      std::string bytes = "\xEF\xBB\xBF";
      String text;
      // The 3 taken off is the mark, which does not count towards the seam. Whole lines of 64
      // bytes are added while another one still ends before the place, so 1 to 64 bytes are left
      // to fill.
      while (bytes.size() - 3 + 64 < at)
      {
        bytes += std::string(63, 'x') + "\n";
        text += String(63, L'x') + L"\n";
      }
      // The letters y bring the piece to its exact offset: for 262140 there are 4095 lines, 262080
      // bytes, and 60 letters. The LF CR behind the piece adds an empty item, so a break taken
      // wrongly at the seam shifts the items after it.
      bytes += std::string(at - (bytes.size() - 3), 'y') + piece.Bytes + "z\n\rlast";
      // Up to the piece all text is ASCII, one byte and one unit per letter, so the same offset
      // can be used for the string.
      text += String(at - text.size(), L'y') + piece.Text + L"z\n\rlast";
      TOwned<> expected;
      expected->SetText(text);
      auto* stream = New<TMemoryStream>();
      stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream->SetPosition(0);
      TOwned<> loaded;
      loaded->LoadFromStream(stream);
      stream->Free();
      EXPECT_TRUE(Items(expected.L) == Items(loaded.L)) << U8(piece.Text) << " at " << at;
    }
}

// A character cut by the seam gives its two units with the next block, whose bytes were all the
// room the decoded text had left: the last byte of the file still arrives.
TEST(StringListFiles, ACharacterCutByTheSeamFitsWithTheLastBlock)
{
  constexpr size_t Seam = 256 * 1024;
  const size_t unfinished = 100;
  // The a's, the line feed and the 100 b's fill the first block up to 3 bytes before its end, so
  // the block takes 3 of the character's 4 bytes. The next block brings the fourth byte and Seam -
  // 101 letters. The open line then needs 100 + 2 + Seam - 101 units, which is Seam + 1, one more
  // than a block has bytes.
  const size_t first = Seam - unfinished - 4;
  const size_t last = Seam - unfinished - 1;
  const std::string bytes = "\xEF\xBB\xBF" + std::string(first, 'a') + "\n" + std::string(unfinished, 'b') +
      "\xF0\x9F\x98\x80" + std::string(last, 'c');
  auto* stream = New<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  TOwned<> loaded;
  loaded->LoadFromStream(stream);
  stream->Free();
  ASSERT_EQ(2, loaded->Count());
  EXPECT_EQ(String(first, L'a'), loaded->GetString(0));
  EXPECT_TRUE(String(unfinished, L'b') + L"\xD83D\xDE00" + String(last, L'c') == loaded->GetString(1))
      << loaded->GetString(1).size();
}

namespace
{
// A stream that fails once more than AGood bytes have been read.
class TBreakingStream : public TMemoryStream
{
  VYR_CLASS(TBreakingStream, TMemoryStream)
public:
  int64_t Good = 0;
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    // The check uses the number of bytes asked for, not the number available, and raises before
    // anything is copied. Good is 0 until a test sets it, and writing is not limited.
    if (Position() + ACount > Good)
      throw EReadError(L"Stream read error");
    return TMemoryStream::Read(ABuffer, ACount);
  }
};
VYR_IMPLEMENT_CLASS(TBreakingStream, TMemoryStream)

template <class S = TMemoryStream>
S* StreamOfBytes(const std::string& ABytes)
{
  // The stream is set back to its start for reading, and the caller frees it.
  auto* stream = New<S>();
  stream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  stream->SetPosition(0);
  return stream;
}
} // namespace

// A list loaded again takes the new lines into the strings of its items: what it holds
// afterwards is the new text alone, its items let go of their interfaces and objects, a load
// that starts again half way leaves nothing of the old text behind, and one that fails leaves
// the old items.
TEST(StringListFiles, LoadingAgainGivesTheNewTextAlone)
{
  auto* counted = New<TCounted>();
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  TOwned<> list;
  // The first item is far longer than any new line, so text left over from it would show. All five
  // items hold the interface, which makes six references together with keep.
  auto fill = [&] {
    list->Clear();
    list->Add(String(300, L'L'), Tag(1), counted);
    for (const wchar_t* s : {L"b", L"c", L"d", L"e"})
      list->Add(s, Tag(2), counted);
  };
  auto load = [&](const std::string& ABytes) {
    auto* stream = StreamOfBytes(ABytes);
    list->LoadFromStream(stream);
    stream->Free();
  };
  // The cases give fewer lines than the five old items, more lines, none, and a text that turns
  // out not to be UTF-8 on its last line. The literals are split after the mark because a hex
  // escape would otherwise take the digits or letters behind it as part of its number.
  const struct
  {
    std::string Bytes;
    TStrs Items;
  } cases[] = {
      {"one\r\ntwo\r\nthree", {L"one", L"two", L"three"}},
      {"\xEF\xBB\xBF" "1\n2\n3\n4\n5\n6\n7\n\n9", {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"", L"9"}},
      {"", {}},
      // Not UTF-8 after all: read again, in the ANSI code page.
      {"\xEF\xBB\xBF" "a\nb\n\xC3\x28", {L"a", L"b", TEncoding::ANSI()->GetString(TBytes{0xC3, 0x28})}},
  };
  for (const auto& c : cases)
  {
    fill();
    load(c.Bytes);
    EXPECT_TRUE(c.Items == Items(list.L)) << c.Bytes;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
      EXPECT_EQ(nullptr, list->GetObject(i));
      EXPECT_EQ(nullptr, list->GetInterface(i).Get());
    }
    EXPECT_EQ(1, counted->Count()) << "every interface released: " << c.Bytes;
  }

  // A large text loaded twice in a row, and over a list of many more lines.
  std::string big = "\xEF\xBB\xBF";
  TStrs expected;
  // The lines have different lengths, from no dashes to 49, and add up to a little over 1 MB, so
  // the text spans several blocks and line ends fall at changing places.
  for (int32_t i = 0; i < 30000; ++i)
  {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), '-');
    big += line + "\r\n";
    expected.push_back(String(line.begin(), line.end()));
  }
  // The second load meets a list that already has 30000 items; the load after the 50000 earlier
  // lines must also drop the 20000 that are too many.
  load(big);
  load(big);
  EXPECT_TRUE(expected == Items(list.L));
  list->Clear();
  for (int32_t i = 0; i < 50000; ++i)
    list->Add(L"an earlier line");
  load(big);
  EXPECT_TRUE(expected == Items(list.L));

  // A read error half way leaves the items as they were, with their objects and interfaces.
  fill();
  auto* breaking = StreamOfBytes<TBreakingStream>(big);
  // The limit lies behind the first block of 256 KB and well before the end, so some lines have
  // been read when the error comes.
  breaking->Good = 300000;
  EXPECT_THROW(list->LoadFromStream(breaking), EReadError);
  breaking->Free();
  EXPECT_TRUE((TStrs{String(300, L'L'), L"b", L"c", L"d", L"e"}) == Items(list.L));
  EXPECT_EQ(Tag(1), list->GetObject(0));
  EXPECT_EQ(Tag(2), list->GetObject(4));
  // keep and the five old items: the failed load neither released nor doubled a reference.
  EXPECT_EQ(6, counted->Count());
  list->Add(L"after");
  EXPECT_EQ(L"after", list->Last());
}

TEST(StringListFiles, StreamsLoadFromTheirPositionAndSaveAtIt)
{
  auto* stream = New<TMemoryStream>();
  stream->WriteBuffer("head", 4);
  TOwned<> list;
  list->Append({L"one", L"two"});
  list->SaveToStream(stream, TEncoding::UTF8());
  // The 4 bytes of "head", the 3 of the mark and 10 for "one" and "two" with their line breaks.
  EXPECT_EQ(4 + 3 + 10, stream->Size());
  // The mark is looked for at the current position and not at the start of the stream, so the list
  // can follow other data.
  stream->SetPosition(4);
  TOwned<> loaded;
  loaded->LoadFromStream(stream);
  EXPECT_EQ(Items(list.L), Items(loaded.L));
  EXPECT_EQ(stream->Size(), stream->Position());
  stream->Free();
}

TEST(StringListFiles, SaveReplacesAReadOnlyFileAndReportsAFolderItCannotWrite)
{
  TFileTestFolder folder;
  String name = folder / L"locked.txt";
  TFileTestFolder::WriteFile(name, {'o', 'l', 'd'});
  // Both attributes would stop a plain overwrite of the file, so the save has to cope with them;
  // afterwards neither is left.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  TOwned<> list;
  list->Add(L"new");
  ASSERT_TRUE(list->SaveToFile(name, TEncoding::UTF8()));
  EXPECT_EQ(TBytes({0xEF, 0xBB, 0xBF, 'n', 'e', 'w', '\r', '\n'}), TFileTestFolder::ReadFile(name));
  EXPECT_EQ(0u, GetFileAttributesW(name.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

  // A path that cannot be written gives false and no exception, unlike an error raised while the
  // text is being written.
  EXPECT_FALSE(list->SaveToFile(folder / L"no such folder\\list.txt"));
}

namespace
{
// A list whose save writes a large part of its text and then fails, as a full disk does.
class THalfSavingList : public TVYRStringList
{
  VYR_CLASS(THalfSavingList, TVYRStringList)
public:
  // SaveToFile is inherited and reaches this override, so its handling of a failed write can be
  // tested without filling a disk.
  void SaveToStream(TStream* AStream, TEncoding*) override
  {
    const std::string half(256 * 1024, 'x'); // more than the writer's buffer: part reaches the file
    AStream->WriteBuffer(half.data(), static_cast<int64_t>(half.size()));
    throw EWriteError(L"Stream write error");
  }
};

std::vector<String> FolderEntries(const TFileTestFolder& AFolder)
{
  std::vector<String> names;
  WIN32_FIND_DATAW data;
  // The search also reports hidden files, so a temporary file left beside the list would appear in
  // the result.
  HANDLE h = FindFirstFileW((AFolder / L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE)
    return names;
  do
    if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
      names.push_back(data.cFileName);
  while (FindNextFileW(h, &data));
  FindClose(h);
  // The system promises no order for the entries, so they are sorted to allow a direct comparison.
  std::sort(names.begin(), names.end());
  return names;
}
} // namespace

VYR_IMPLEMENT_CLASS(THalfSavingList, TVYRStringList)

TEST(StringListFiles, ASaveThatFailsHalfWayLeavesTheOldFile)
{
  TFileTestFolder folder;
  const String name = folder / L"list.txt";
  const TBytes old = {'o', 'l', 'd', '\r', '\n'};
  TFileTestFolder::WriteFile(name, old);
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY);
  TOwned<THalfSavingList> list;
  // The write error reaches the caller unchanged. The old content, the read-only attribute and the
  // folder's single entry must all be as before.
  ExpectRaises<EWriteError>([&] { list->SaveToFile(name); }, L"Stream write error");
  EXPECT_EQ(old, TFileTestFolder::ReadFile(name));
  EXPECT_EQ(DWORD(FILE_ATTRIBUTE_READONLY), GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(std::vector<String>{L"list.txt"}, FolderEntries(folder)) << "the new file is gone";

  // A save that succeeds puts the whole new text in the file's place, with nothing left beside.
  TOwned<> good;
  good->Add(L"new");
  // The file is still read-only from the first part, so this save also has to replace a protected
  // file.
  ASSERT_TRUE(good->SaveToFile(name, TEncoding::UTF8()));
  EXPECT_EQ(TBytes({0xEF, 0xBB, 0xBF, 'n', 'e', 'w', '\r', '\n'}), TFileTestFolder::ReadFile(name));
  EXPECT_EQ(std::vector<String>{L"list.txt"}, FolderEntries(folder));
}

TEST(StringListFiles, AMissingResourceRaisesTheResourceError)
{
  TOwned<> list;
  // A missing resource raises an error that names it, where a missing file makes LoadFromFile
  // return false.
  ExpectRaises<EResNotFound>([&] { list->LoadFromResource(HInstance, L"NO_SUCH_LIST", RT_RCDATA); },
      L"Resource NO_SUCH_LIST not found");
}
