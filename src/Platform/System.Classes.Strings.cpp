/*
 * Implements a list of strings with attached objects: a base class without storage, and a concrete
 * list that keeps both in one vector. The base builds name=value access, searching and text
 * conversion on primitives such as Count, Strings, Insert and Delete. Insertions, deletions and
 * replacements in the concrete list run between Changing and Changed, whose events are held back
 * during an update. Once sorted, that list places and finds strings by binary search, which relies
 * on the order CompareStrings defines.
 */
#include "System.Classes.Strings.h"

VYR_IMPLEMENT_CLASS(TStrings, TPersistent)
VYR_IMPLEMENT_CLASS_F(TStringList, TStrings, &PlainFactory<TStringList>)

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::Error(const String& AMessage, int64_t AData) const
{
  throw EStringListError(AMessage, {AData});
}

void TStrings::SetStrings(int32_t AIndex, const String& S)
{
  // Fetched before Delete, because the replacement is a removal plus an insertion and the object
  // pointer would go with the old item.
  TObject* obj = Objects(AIndex);
  Delete(AIndex);
  InsertObject(AIndex, S, obj);
}

int32_t TStrings::Add(const String& S)
{
  int32_t index = Count();
  Insert(index, S);
  return index;
}

int32_t TStrings::AddObject(const String& S, TObject* AObject)
{
  int32_t index = Add(S);
  SetObjects(index, AObject);
  return index;
}

void TStrings::AddStrings(TStrings* AStrings)
{
  TUpdateGuard update(this);
  for (int32_t i = 0; i < AStrings->Count(); ++i)
    AddObject(AStrings->Strings(i), AStrings->Objects(i));
}

void TStrings::InsertObject(int32_t AIndex, const String& S, TObject* AObject)
{
  Insert(AIndex, S);
  SetObjects(AIndex, AObject);
}

void TStrings::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  TUpdateGuard update(this);
  String s = Strings(AIndex1);
  TObject* o = Objects(AIndex1);
  SetStrings(AIndex1, Strings(AIndex2));
  SetObjects(AIndex1, Objects(AIndex2));
  SetStrings(AIndex2, s);
  SetObjects(AIndex2, o);
}

void TStrings::Move(int32_t ACurIndex, int32_t ANewIndex)
{
  if (ACurIndex == ANewIndex)
    return;
  TUpdateGuard update(this);
  String s = Strings(ACurIndex);
  TObject* o = Objects(ACurIndex);
  // ANewIndex counts after the removal: moving 0 to 2 in a, b, c leaves b, c and inserts at 2,
  // giving b, c, a.
  Delete(ACurIndex);
  InsertObject(ANewIndex, s, o);
}

int32_t TStrings::IndexOf(const String& S) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(Strings(i), S) == 0)
      return i;
  return -1;
}

int32_t TStrings::IndexOfName(const String& AName) const
{
  for (int32_t i = 0; i < Count(); ++i)
  {
    String s = Strings(i);
    // Splits at the first separator and passes over items without one: with '=' as separator,
    // "a=b=c" has the name "a" and the value "b=c".
    size_t p = s.find(NameValueSeparator);
    if (p != String::npos && CompareStrings(s.substr(0, p), AName) == 0)
      return i;
  }
  return -1;
}

int32_t TStrings::IndexOfObject(TObject* AObject) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Objects(i) == AObject)
      return i;
  return -1;
}

void TStrings::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TStrings::StaticClass()))
  {
    auto* src = static_cast<TStrings*>(ASource);
    // Assigning a list to itself must stop here, because Clear would empty the source before it is
    // copied.
    if (src == this)
      return;
    TUpdateGuard update(this);
    Clear();
    Delimiter = src->Delimiter;
    QuoteChar = src->QuoteChar;
    NameValueSeparator = src->NameValueSeparator;
    StrictDelimiter = src->StrictDelimiter;
    LineBreak = src->LineBreak;
    AddStrings(src);
    return;
  }
  TPersistent::Assign(ASource);
}

void TStrings::BeginUpdate()
{
  if (FUpdateCount++ == 0)
    SetUpdateState(true);
}

void TStrings::EndUpdate()
{
  // Only the outermost call brings the count back to 0, so nested updates end in a single
  // SetUpdateState(false).
  if (--FUpdateCount == 0)
    SetUpdateState(false);
}

String TStrings::Text() const
{
  String r;
  for (int32_t i = 0; i < Count(); ++i)
  {
    r += Strings(i);
    r += LineBreak;
  }
  return r;
}

void TStrings::SetText(const String& AText)
{
  TUpdateGuard update(this);
  Clear();
  size_t i = 0, n = AText.size();
  while (i < n)
  {
    size_t start = i;
    while (i < n && AText[i] != L'\r' && AText[i] != L'\n')
      ++i;
    Add(AText.substr(start, i - start));
    // CR, LF and CR LF each end one line, whatever LineBreak holds. "a\r\n\nb" gives a, an empty
    // item and b, while a break at the very end adds no further item.
    if (i < n && AText[i] == L'\r')
      ++i;
    if (i < n && AText[i] == L'\n')
      ++i;
  }
}

String TStrings::Names(int32_t AIndex) const
{
  String s = Strings(AIndex);
  size_t p = s.find(NameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::Values(const String& AName) const
{
  int32_t i = IndexOfName(AName);
  return i < 0 ? String() : ValueFromIndex(i);
}

String TStrings::ValueFromIndex(int32_t AIndex) const
{
  String s = Strings(AIndex);
  size_t p = s.find(NameValueSeparator);
  return p == String::npos ? String() : s.substr(p + 1);
}

void TStrings::SetValues(const String& AName, const String& AValue)
{
  int32_t i = IndexOfName(AName);
  // An empty value removes the entry, so "name=" cannot be stored through this method.
  if (AValue.empty())
  {
    if (i >= 0)
      Delete(i);
    return;
  }
  if (i < 0)
    Add(AName + NameValueSeparator + AValue);
  else
    SetStrings(i, AName + NameValueSeparator + AValue);
}

String TStrings::DelimitedText() const
{
  String r;
  for (int32_t i = 0; i < Count(); ++i)
  {
    String s = Strings(i);
    // A lone empty item is written as a pair of quotes; without them the text would equal that of
    // an empty list.
    bool quote = s.empty() && Count() == 1;
    if (!quote)
      for (Char c : s)
        if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && c <= L' '))
        {
          quote = true;
          break;
        }
    if (i)
      r += Delimiter;
    if (quote)
    {
      r += QuoteChar;
      for (Char c : s)
      {
        // An inner quote is doubled so that the parser can tell it from the closing one: in comma
        // format the items a b and c"d become "a b","c""d".
        if (c == QuoteChar)
          r += QuoteChar;
        r += c;
      }
      r += QuoteChar;
    }
    else
      r += s;
  }
  return r;
}

void TStrings::SetDelimitedText(const String& AValue)
{
  TUpdateGuard update(this);
  Clear();
  size_t i = 0, n = AValue.size();
  // Without StrictDelimiter, spaces and control characters separate items as well, so a b,c gives
  // three items with a comma as delimiter, but two when strict.
  auto isSpace = [&](Char c) { return !StrictDelimiter && c <= L' '; };
  while (i < n && isSpace(AValue[i]))
    ++i;
  while (i < n)
  {
    String item;
    if (AValue[i] == QuoteChar)
    {
      ++i;
      while (i < n)
      {
        if (AValue[i] == QuoteChar)
        {
          // Two quotes in a row stand for one and the item goes on; a single one closes it.
          // Without a closing quote the item runs to the end of the text.
          if (i + 1 < n && AValue[i + 1] == QuoteChar)
          {
            item += QuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += AValue[i++];
      }
    }
    else
    {
      while (i < n && AValue[i] != Delimiter && !isSpace(AValue[i]))
        item += AValue[i++];
    }
    // Added even when nothing was read, so a,,b keeps its empty middle item.
    Add(item);
    while (i < n && isSpace(AValue[i]))
      ++i;
    if (i < n && AValue[i] == Delimiter)
    {
      ++i;
      if (i == n)
        Add(String()); // a trailing delimiter ends with an empty item
      while (i < n && isSpace(AValue[i]))
        ++i;
    }
  }
}

String TStrings::CommaText() const
{
  TStrings* self = const_cast<TStrings*>(this);
  Char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  // DelimitedText takes its format from these fields, so the comma format is set for the call and
  // the object's own put back after it; hence the const_cast.
  self->Delimiter = L',';
  self->QuoteChar = L'"';
  self->StrictDelimiter = false;
  String r = DelimitedText();
  self->Delimiter = d;
  self->QuoteChar = q;
  self->StrictDelimiter = strict;
  return r;
}

void TStrings::SetCommaText(const String& AValue)
{
  Char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  Delimiter = L',';
  QuoteChar = L'"';
  StrictDelimiter = false;
  TLeaveGuard restore([&] {
    Delimiter = d;
    QuoteChar = q;
    StrictDelimiter = strict;
  });
  SetDelimitedText(AValue);
}

std::vector<String> TStrings::ToStringArray() const
{
  std::vector<String> r;
  r.reserve(Count());
  for (int32_t i = 0; i < Count(); ++i)
    r.push_back(Strings(i));
  return r;
}

// ---------------------------------------------------------------------------------------------
// TStringList

void TStringList::BeforeDestruction()
{
  TStrings::BeforeDestruction();
  std::vector<TItem> items;
  // The swap empties the list before the objects are freed, so code run by a Free finds no
  // dangling pointers in it and the destructor has nothing left to free.
  items.swap(FItems);
  FreeObjects(items);
}

TStringList::~TStringList()
{
  // Freed through Free, the list is empty already; this covers a list deleted without it.
  try
  {
    FreeObjects(FItems);
  }
  catch (...)
  {
    // Nothing may leave a destructor: the error goes to the current-exception handler.
    HandleCurrentException(nullptr);
  }
}

// Frees the owned objects of the items, every one even when a Free raises; the first error
// propagates afterwards.
void TStringList::FreeObjects(std::vector<TItem>& AItems)
{
  if (!FOwnsObjects)
    return;
  std::exception_ptr error;
  for (auto& item : AItems)
    if (item.Object)
      try
      {
        item.Object->Free();
      }
      catch (...)
      {
        if (!error)
          error = std::current_exception();
      }
  if (error)
    std::rethrow_exception(error);
}

void TStringList::CheckIndex(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    Error(L"List index out of bounds (%d)", AIndex);
}

String TStringList::Strings(int32_t AIndex) const
{
  CheckIndex(AIndex);
  return FItems[AIndex].Text;
}

void TStringList::SetStrings(int32_t AIndex, const String& S)
{
  // New text could break the order that Find's binary search depends on, so a sorted list takes
  // strings through Add or AddObject instead.
  if (FSorted)
    Error(L"Operation not allowed on sorted list", 0);
  CheckIndex(AIndex);
  Changing();
  FItems[AIndex].Text = S;
  Changed();
}

TObject* TStringList::Objects(int32_t AIndex) const
{
  CheckIndex(AIndex);
  return FItems[AIndex].Object;
}

void TStringList::SetObjects(int32_t AIndex, TObject* AObject)
{
  CheckIndex(AIndex);
  Changing();
  TObject* old = FItems[AIndex].Object;
  FItems[AIndex].Object = AObject;
  // The replaced object leaves the list first, so the list keeps no pointer to it when its
  // Free raises.
  if (FOwnsObjects && old && old != AObject)
    old->Free();
  Changed();
}

void TStringList::SetCapacity(int32_t ACapacity)
{
  // A capacity below the item count raises; one at or below the present capacity changes nothing,
  // so storage does not shrink here.
  if (ACapacity < Count())
    Error(L"List capacity out of bounds (%d)", ACapacity);
  if (static_cast<size_t>(ACapacity) > FItems.capacity())
    FItems.reserve(static_cast<size_t>(ACapacity));
}

int32_t TStringList::Add(const String& S)
{
  return AddObject(S, nullptr);
}

int32_t TStringList::AddObject(const String& S, TObject* AObject)
{
  int32_t index;
  // FDuplicates counts only in a sorted list; an unsorted one appends equal strings freely.
  if (!FSorted)
    index = Count();
  else if (Find(S, index))
  {
    switch (FDuplicates)
    {
    case dupIgnore:
      // Nothing is inserted and AObject is not stored; the caller gets the index of the equal
      // item.
      return index;
    case dupError:
      Error(L"String list does not allow duplicates", 0);
    case dupAccept:
      break;
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Insert(int32_t AIndex, const String& S)
{
  if (FSorted)
    Error(L"Operation not allowed on sorted list", 0);
  if (AIndex < 0 || AIndex > Count())
    Error(L"List index out of bounds (%d)", AIndex);
  InsertItem(AIndex, S, nullptr);
}

// Checks neither index nor order: Insert validates its index first, and AddObject passes Count()
// or the position from Find.
void TStringList::InsertItem(int32_t AIndex, const String& S, TObject* AObject)
{
  Changing();
  FItems.insert(FItems.begin() + AIndex, TItem{S, AObject});
  Changed();
}

void TStringList::Delete(int32_t AIndex)
{
  CheckIndex(AIndex);
  Changing();
  // Remembered before the erase and freed after it, so the list no longer holds the pointer when
  // Free runs.
  TObject* obj = FItems[AIndex].Object;
  FItems.erase(FItems.begin() + AIndex);
  if (FOwnsObjects && obj)
    obj->Free();
  Changed();
}

void TStringList::Clear()
{
  if (FItems.empty())
    return;
  Changing();
  std::vector<TItem> old;
  old.swap(FItems);
  FreeObjects(old);
  Changed();
}

void TStringList::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  CheckIndex(AIndex1);
  CheckIndex(AIndex2);
  Changing();
  std::swap(FItems[AIndex1], FItems[AIndex2]);
  Changed();
}

int32_t TStringList::IndexOf(const String& S) const
{
  if (!FSorted)
    return TStrings::IndexOf(S);
  int32_t index;
  return Find(S, index) ? index : -1;
}

// Needs the items in CompareStrings order. When S is absent, AIndex is where it belongs: for d in
// a, c, e, c at 1 is smaller, so lo becomes 2; e is larger, so hi becomes 1, and the result is 2.
bool TStringList::Find(const String& S, int32_t& AIndex) const
{
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi)
  {
    int32_t mid = (lo + hi) / 2;
    int32_t c = CompareStrings(FItems[mid].Text, S);
    if (c < 0)
      lo = mid + 1;
    else
    {
      hi = mid - 1;
      if (c == 0)
      {
        found = true;
        // With lo at mid and hi at mid - 1 the loop ends on this match. Under dupAccept it
        // searches on to the left, so in b, b, b it hits 1, then 0, and returns the first.
        if (FDuplicates != dupAccept)
          lo = mid;
      }
    }
  }
  AIndex = lo;
  return found;
}

void TStringList::Sort()
{
  CustomSort([](TStringList* L, int32_t A, int32_t B) { return L->CompareStrings(L->FItems[A].Text, L->FItems[B].Text); });
}

void TStringList::CustomSort(TStringListSortCompare ACompare)
{
  if (Count() < 2)
    return;
  Changing();
  // Sort a permutation, so the compare function sees the list's own indexes.
  std::vector<int32_t> order(Count());
  for (int32_t i = 0; i < Count(); ++i)
    order[i] = i;
  SortInBounds(order, [&](int32_t a, int32_t b) { return ACompare(this, a, b) < 0; });
  std::vector<TItem> sorted;
  sorted.reserve(FItems.size());
  // order[k] is the old index of the item that comes k-th. Items move only once the order is
  // complete, so a compare function that raises leaves them as they were.
  for (int32_t i : order)
    sorted.push_back(std::move(FItems[i]));
  FItems.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool AValue)
{
  if (FSorted == AValue)
    return;
  if (AValue)
    Sort();
  // Set after the sort, so a sort that raises leaves the list marked unsorted. Turning the flag
  // off keeps the present order.
  FSorted = AValue;
}

void TStringList::SetCaseSensitive(bool AValue)
{
  if (FCaseSensitive == AValue)
    return;
  FCaseSensitive = AValue;
  // The new setting changes what CompareStrings returns, so the old order may no longer suit
  // Find's search.
  if (FSorted)
    Sort();
}

int32_t TStringList::CompareStrings(const String& S1, const String& S2) const
{
  // Decides equality as well as order, so IndexOf, IndexOfName and the duplicate check follow the
  // case setting too.
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

void TStringList::Changed()
{
  // Silent while an update is open. EndUpdate lowers the count before it calls
  // SetUpdateState(false), so the outermost end gets through and reports the whole batch once.
  if (UpdateCount() == 0 && OnChange)
    OnChange(this);
}

void TStringList::Changing()
{
  if (UpdateCount() == 0 && OnChanging)
    OnChanging(this);
}

void TStringList::SetUpdateState(bool AUpdating)
{
  if (AUpdating)
    Changing();
  else
    Changed();
}
