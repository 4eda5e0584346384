// Module VYR.UI.Controls.TreeList.SubClass, its sorting: the sort-by list and the sorter with its
// precomputed text keys.
#include "Layer.UI.TreeList.h"
#include "VYR.UI.Controls.TreeList.SubClass.Steps.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <cstring>
#include <vector>

using namespace VyrTreeListSteps;

VYR_IMPLEMENT_CLASS(TVYRTreeListSortByList, TVYRTreeListColumnList)
VYR_IMPLEMENT_CLASS(TVYRTreeListSorter, TVYRUnknownObject)

namespace
{
// Where a node's sort key lies among the bytes its range made.
struct TKeySpan
{
  const uint8_t* Data;
  size_t Length;
};

// The sort keys of the nodes [First, Last) of a list, made on one thread: the bytes of each
// behind the other, and each node's span of them (written into the list-wide array, the range's
// part of it only). Made stays false when the system makes no key for a text, and when a node
// computes its text while the range may use stored texts only (on a pool thread).
struct TKeyRange
{
  TVYRTreeListNodeList* List = nullptr;
  int32_t ValueIndex = 0;
  int32_t First = 0;
  int32_t Last = 0;
  bool StoredOnly = false;
  TKeySpan* Spans = nullptr;
  std::vector<uint8_t> Bytes;
  bool Made = false;
  bool NeedsCallingThread = false;
  // What a range made on a pool thread raised, for the calling thread to raise.
  std::exception_ptr Error;
};

// The keys of one sort column for one sibling list, made once per sort: the system's sort key
// of each text (which orders as the system's string comparison does, at a fraction of its cost
// per comparison) or each leading integer, by the node's SortData. Smart columns compare the
// stored texts themselves.
struct TColumnSortKeys
{
  TVYRTreeListColumn* Column = nullptr;
  TVYRTreeListCompareMode Mode = tlcmUndefined;
  bool Descending = false;
  bool Keyed = false;
  // Text keys: each node's span, into the bytes of the ranges that made them. The spans are
  // left unfilled by the calling thread: the ranges' threads write them.
  std::vector<TKeyRange> Parts;
  std::unique_ptr<TKeySpan[]> Spans;
  std::vector<int32_t> Numbers;
  // Smart columns: each node's text, the node's own where it shows it, else a copy.
  std::vector<std::wstring_view> Texts;
  std::vector<String> Copies;
};

// The text a node stores for a value, copied into AStore only where the node computes it.
std::wstring_view NodeText(TVYRTreeListNode* ANode, int32_t AIndex, String& AStore)
{
  std::wstring_view text;
  if (ANode->PeekValue(AIndex, text))
    return text;
  AStore = ANode->GetValue(AIndex);
  return AStore;
}

void MakeRangeKeys(TKeyRange& ARange)
{
  ARange.Bytes.reserve(static_cast<size_t>(ARange.Last - ARange.First) * 24);
  String store;
  for (int32_t i = ARange.First; i < ARange.Last; ++i)
  {
    TVYRTreeListNode* node = ARange.List->Items(i);
    std::wstring_view text;
    if (!node->PeekValue(ARange.ValueIndex, text))
    {
      if (ARange.StoredOnly)
      {
        ARange.NeedsCallingThread = true;
        return;
      }
      store = node->GetValue(ARange.ValueIndex);
      text = store;
    }
    size_t size = 0;
    if (!text.empty())
    {
      const int32_t length = static_cast<int32_t>(text.size());
      // One call with room enough for the usual key; the size is asked for only when it is not.
      const size_t at = ARange.Bytes.size();
      int32_t room = length * 6 + 32;
      ARange.Bytes.resize(at + room);
      int32_t made = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, text.data(), length,
          reinterpret_cast<LPWSTR>(ARange.Bytes.data() + at), room);
      if (made <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      {
        room = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, text.data(), length, nullptr, 0);
        if (room > 0)
        {
          ARange.Bytes.resize(at + room);
          made = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, text.data(), length,
              reinterpret_cast<LPWSTR>(ARange.Bytes.data() + at), room);
        }
      }
      if (made <= 0)
        return; // the texts are compared instead
      size = static_cast<size_t>(made);
      ARange.Bytes.resize(at + size);
    }
    ARange.Spans[i].Length = size;
  }
  // The bytes no longer move: each span gets its place.
  const uint8_t* at = ARange.Bytes.data();
  for (int32_t i = ARange.First; i < ARange.Last; ++i)
  {
    ARange.Spans[i].Data = at;
    at += ARange.Spans[i].Length;
  }
  ARange.Made = true;
}

// The processors this process may run on: one key range each. A range beyond them would only
// start once another has ended, and the sort would wait for it (a process confined to some of
// the machine's processors is common on shared build and test machines).
int32_t ProcessorsToRunOn()
{
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
    return std::popcount(static_cast<uint64_t>(process));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}

// Below this many nodes one thread makes the keys sooner than handing ranges to the pool.
constexpr int32_t MinNodesPerKeyRange = 8192;

bool MakeTextKeys(TColumnSortKeys& AKeys, TVYRTreeListNodeList* AList, bool AMultithreaded)
{
  const int32_t index = AKeys.Column->Index();
  const int32_t count = AList->Count();
  AKeys.Spans.reset(new TKeySpan[static_cast<size_t>(count)]);
  auto split = [&](int32_t ARanges, bool AStoredOnly) {
    AKeys.Parts.assign(static_cast<size_t>(ARanges), TKeyRange());
    for (int32_t r = 0; r < ARanges; ++r)
    {
      TKeyRange& part = AKeys.Parts[r];
      part.List = AList;
      part.ValueIndex = index;
      part.First = static_cast<int32_t>(int64_t(count) * r / ARanges);
      part.Last = static_cast<int32_t>(int64_t(count) * (r + 1) / ARanges);
      part.StoredOnly = AStoredOnly;
      part.Spans = AKeys.Spans.get();
    }
  };
  // Pool threads make keys only from texts the nodes store: where a node computes its value,
  // the calling thread makes all the keys on its own.
  bool made = false;
  if (AMultithreaded && count >= 2 * MinNodesPerKeyRange)
  {
    const int32_t ranges = std::clamp(ProcessorsToRunOn(), 1, count / MinNodesPerKeyRange);
    if (ranges > 1)
    {
      split(ranges, true);
      std::vector<void*> items;
      for (TKeyRange& part : AKeys.Parts)
        items.push_back(&part);
      TVYRMultithreadedOperation::Run(items.data(), ranges, [](void* ARange) {
        auto* range = static_cast<TKeyRange*>(ARange);
        try
        {
          MakeRangeKeys(*range);
        }
        catch (...)
        {
          // The pool discards what a job raises: the caller raises it once every range has ended.
          range->Error = std::current_exception();
        }
      });
      made = true;
      for (const TKeyRange& part : AKeys.Parts)
      {
        if (part.Error)
          std::rethrow_exception(part.Error);
        made = made && !part.NeedsCallingThread;
      }
    }
  }
  if (!made)
  {
    split(1, false);
    MakeRangeKeys(AKeys.Parts[0]);
  }
  for (const TKeyRange& part : AKeys.Parts)
    if (!part.Made)
      return false;
  return true;
}

void MakeTextRefs(TColumnSortKeys& AKeys, TVYRTreeListNodeList* AList)
{
  const int32_t index = AKeys.Column->Index();
  const int32_t count = AList->Count();
  AKeys.Texts.reserve(count);
  // Reserved up front: the pointers into the copies must not move.
  AKeys.Copies.reserve(count);
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRTreeListNode* node = AList->Items(i);
    std::wstring_view text;
    if (!node->PeekValue(index, text))
    {
      AKeys.Copies.push_back(node->GetValue(index));
      text = AKeys.Copies.back();
    }
    AKeys.Texts.push_back(text);
  }
}

int32_t CompareTextKeys(const TColumnSortKeys& AKeys, int32_t ALeft, int32_t ARight)
{
  const TKeySpan& a = AKeys.Spans[ALeft];
  const TKeySpan& b = AKeys.Spans[ARight];
  const int r = std::memcmp(a.Data, b.Data, std::min(a.Length, b.Length));
  if (r != 0)
    return r < 0 ? -1 : 1;
  return a.Length < b.Length ? -1 : (a.Length > b.Length ? 1 : 0);
}

// Ascending, whatever the column's direction.
int32_t CompareByKeys(const TColumnSortKeys& AKeys, int32_t ALeft, int32_t ARight)
{
  if (!AKeys.Keyed)
    return vyTreeListCompareValues(AKeys.Texts[ALeft], AKeys.Texts[ARight], AKeys.Mode);
  if (AKeys.Mode == tlcmInteger)
    return AKeys.Numbers[ALeft] < AKeys.Numbers[ARight] ? -1 : (AKeys.Numbers[ALeft] > AKeys.Numbers[ARight] ? 1 : 0);
  return CompareTextKeys(AKeys, ALeft, ARight);
}

// One node in a keyed sort: its place before the sort and the first column's key folded into a
// number that orders as the key does (equal numbers say nothing), so most comparisons read one
// small array and never the nodes or the key bytes.
struct TSortRecord
{
  uint64_t Prefix;
  int32_t Index;
};

uint64_t KeyPrefix(const TColumnSortKeys& AKeys, int32_t AIndex)
{
  if (!AKeys.Keyed)
    return 0;
  if (AKeys.Mode == tlcmInteger)
    return static_cast<uint64_t>(static_cast<uint32_t>(AKeys.Numbers[AIndex]) ^ 0x80000000u);
  // The key's first eight bytes, big-endian, zero-padded: a shorter key that is a prefix of a
  // longer one orders first, as the byte comparison has it.
  const uint8_t* p = AKeys.Spans[AIndex].Data;
  const size_t length = std::min<size_t>(8, AKeys.Spans[AIndex].Length);
  uint64_t result = 0;
  for (size_t i = 0; i < 8; ++i)
    result = (result << 8) | (i < length ? p[i] : 0);
  return result;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSortByList

void TVYRTreeListSortByList::Notify(TVYRTreeListColumn* const& AItem, TCollectionNotification AAction)
{
  TVYRTreeListColumnList::Notify(AItem, AAction);
  if (AAction == cnRemoved && AItem)
    AItem->SetSortDirection(sdDefault);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSorter

TVYRTreeListSorter::TVYRTreeListSorter(TVYRTreeListSubClass* ASubClass)
    : FSubClass(ASubClass), FGroupByList(New<TVYRTreeListColumnList>()), FSortByList(New<TVYRTreeListSortByList>())
{
}

TVYRTreeListSorter::~TVYRTreeListSorter()
{
  FreeAndNil(FSortByList);
  FreeAndNil(FGroupByList);
}

bool TVYRTreeListSorter::IsCustomSorting() const
{
  return static_cast<bool>(FSubClass->OnCompare);
}

bool TVYRTreeListSorter::IsCustomGroupping() const
{
  return static_cast<bool>(FSubClass->OnGetNodeGroup);
}

bool TVYRTreeListSorter::IsGroupMode() const
{
  return FSubClass->OptionsBehavior()->Groups() && (IsCustomGroupping() || FGroupByList->Count() > 0);
}

bool TVYRTreeListSorter::AreSortingParametersDefined()
{
  return IsCustomSorting() || FSortByList->Count() > 0;
}

bool TVYRTreeListSorter::IsSortedByColumn(int32_t AIndex)
{
  if (IsCustomSorting())
    return true;
  if (FSortByList->Count() == 0)
    return false;
  if (AIndex == -1)
    return true;
  TVYRTreeListColumns* columns = FSubClass->Columns();
  return columns->IsValid(AIndex) && FSortByList->IndexOf(columns->Items(AIndex)) >= 0;
}

bool TVYRTreeListSorter::IsGroupedByColumn(int32_t AIndex)
{
  if (IsCustomGroupping())
    return true;
  if (FGroupByList->Count() == 0)
    return false;
  if (AIndex == -1)
    return true;
  TVYRTreeListColumns* columns = FSubClass->Columns();
  return columns->IsValid(AIndex) && FGroupByList->IndexOf(columns->Items(AIndex)) >= 0;
}

String TVYRTreeListSorter::GetGroupName(TVYRTreeListNode* ANode)
{
  String name;
  if (IsCustomGroupping())
  {
    FSubClass->OnGetNodeGroup(FSubClass, ANode, name);
    return name;
  }
  for (int32_t i = 0; i < FGroupByList->Count(); ++i)
  {
    if (i > 0)
      name += L" / ";
    name += ANode->Values(FGroupByList->Items(i)->Index());
  }
  return name;
}

int32_t TVYRTreeListSorter::Compare(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight)
{
  int32_t result = 0;
  if (IsCustomSorting())
    FSubClass->OnCompare(FSubClass, ALeft, ARight, result);
  else
    for (int32_t i = 0; i < FSortByList->Count() && result == 0; ++i)
      result = CompareByColumn(ALeft, ARight, FSortByList->Items(i));
  // Ties keep the order the list had, in either direction. The places are list indexes, so
  // their difference cannot overflow.
  if (result == 0)
    result = ALeft->SortData() - ARight->SortData();
  return result;
}

int32_t TVYRTreeListSorter::CompareByColumn(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, TVYRTreeListColumn* AColumn)
{
  return CompareByColumn(ALeft, ARight, AColumn->Index(), AColumn->CompareMode(), AColumn->SortDirection());
}

int32_t TVYRTreeListSorter::CompareByColumn(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, int32_t AValueIndex,
    TVYRTreeListCompareMode ACompareMode, TVYRSortDirection ADirection)
{
  int32_t result = vyTreeListCompareValues(ALeft->Values(AValueIndex), ARight->Values(AValueIndex), ACompareMode);
  return ADirection == sdDescending ? -result : result;
}

int32_t TVYRTreeListSorter::CompareByGroup(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight)
{
  TVYRTreeListGroup* left = ALeft->Group();
  TVYRTreeListGroup* right = ARight->Group();
  if (left == right)
    return 0;
  if (!left)
    return -1;
  if (!right)
    return 1;
  return vyCompareStrings(left->Caption(), right->Caption(), false);
}

void TVYRTreeListSorter::Sort(bool ARegroup)
{
  TVYRTreeListNode* root = FSubClass->RootNode();
  TVYRTreeListNodeList* children = root->ChildList();
  if (!children || children->Count() == 0 || FSubClass->EditingController()->IsEditing())
    return;
  if ((!ARegroup || (!IsGroupMode() && FSubClass->Groups()->Count() == 0)) && !AreSortingParametersDefined())
    return;
  FSubClass->DoSorting();
  // OnSorted comes also after a failed sort, once the update is closed.
  TLeaveGuard sorted([this] { FSubClass->DoSorted(); });
  TUpdateGuard<TVYRTreeListSubClass> update(FSubClass);
  if (ARegroup)
    UpdateGroups();
  SortNodes(children);
  if (IsGroupMode())
  {
    UpdateGroupsLinksOrder();
    FSubClass->Groups()->SortByNodeIndex();
    ReorderNodesByGroupsPosition();
  }
  // The view follows the new order; inside the engine's change pass this joins the pass itself.
  FSubClass->Changed(TVYRTreeListChanges{tlChangeStruct});
}

void TVYRTreeListSorter::SortNodes(TVYRTreeListNodeList* AList)
{
  if (!AList || !AreSortingParametersDefined())
    return;
  // One pass in the list's present order, which after an earlier sort is no order in memory:
  // the nodes' places, and whether any has loaded children to sort below it.
  bool anyChildren = false;
  for (int32_t i = 0, n = AList->Count(); i < n; ++i)
  {
    TVYRTreeListNode* node = AList->Items(i);
    node->SetSortData(i);
    anyChildren = anyChildren || node->ChildList();
  }
  const bool multithreaded = FSubClass->OptionsBehavior()->SortingUseMultithreading();
  // Keys stand for the column comparisons only where nothing overrides them.
  if (!IsCustomSorting() && ClassType() == TVYRTreeListSorter::StaticClass() && AList->Count() > 1)
  {
    const int32_t count = AList->Count();
    std::vector<TColumnSortKeys> keys(FSortByList->Count());
    for (int32_t i = 0; i < FSortByList->Count(); ++i)
    {
      TColumnSortKeys& k = keys[i];
      k.Column = FSortByList->Items(i);
      k.Mode = k.Column->CompareMode();
      k.Descending = k.Column->SortDirection() == sdDescending;
      const int32_t index = k.Column->Index();
      if (k.Mode == tlcmInteger)
      {
        k.Numbers.reserve(count);
        String store;
        for (int32_t j = 0; j < count; ++j)
          k.Numbers.push_back(vyTreeListLeadingInteger(NodeText(AList->Items(j), index, store)));
        k.Keyed = true;
      }
      else if (k.Mode != tlcmSmart)
        k.Keyed = MakeTextKeys(k, AList, multithreaded);
      if (!k.Keyed)
        MakeTextRefs(k, AList);
    }
    std::vector<TSortRecord> records(count);
    for (int32_t i = 0; i < count; ++i)
      records[i] = TSortRecord{keys.empty() ? 0 : KeyPrefix(keys[0], i), i};
    // Every comparison ends in the nodes' places, so equal keys keep their order in either
    // direction. The comparisons touch no node and call nothing outside, so one thread sorts the
    // records in a fraction of what handing them to the pool costs; the in-bounds sort keeps a
    // smart column's text comparison from leading it astray should that ever be no order.
    const bool firstDescending = !keys.empty() && keys[0].Descending;
    SortInBounds(records, [&keys, firstDescending](const TSortRecord& A, const TSortRecord& B) {
      if (A.Prefix != B.Prefix)
        return firstDescending ? A.Prefix > B.Prefix : A.Prefix < B.Prefix;
      for (const TColumnSortKeys& k : keys)
      {
        int32_t result = CompareByKeys(k, A.Index, B.Index);
        if (result != 0)
          return k.Descending ? result > 0 : result < 0;
      }
      return A.Index < B.Index;
    });
    std::vector<void*> nodes(AList->List(), AList->List() + count);
    void** items = AList->List();
    for (int32_t i = 0; i < count; ++i)
      items[i] = nodes[records[i].Index];
  }
  else
    TVYRMultithreadedListSorter::Sort(
        AList,
        [this](void* const& ALeft, void* const& ARight) {
          return Compare(static_cast<TVYRTreeListNode*>(ALeft), static_cast<TVYRTreeListNode*>(ARight));
        },
        multithreaded);
  // Loaded children only: sorting never loads.
  if (anyChildren)
    for (int32_t i = 0; i < AList->Count(); ++i)
      if (TVYRTreeListNodeList* children = AList->Items(i)->ChildList())
        SortNodes(children);
}

void TVYRTreeListSorter::UpdateGroups()
{
  TVYRTreeListNodeList* children = FSubClass->RootNode()->ChildList();
  if (!children)
    return;
  TVYRTreeListGroups* groups = FSubClass->Groups();
  if (IsGroupMode())
  {
    for (int32_t i = 0; i < children->Count(); ++i)
    {
      TVYRTreeListNode* child = children->Items(i);
      String name = GetGroupName(child);
      if (!child->Group() || child->Group()->Caption() != name)
        child->SetGroup(groups->Add(name));
    }
  }
  else
  {
    groups->ClearLinks();
    for (int32_t i = 0; i < children->Count(); ++i)
      children->Items(i)->SetGroup(nullptr);
  }
}

void TVYRTreeListSorter::UpdateGroupsLinksOrder()
{
  TVYRTreeListNodeList* children = FSubClass->RootNode()->ChildList();
  FSubClass->Groups()->ClearLinks();
  if (!children)
    return;
  // Every node keeps its group and joins its links again in the new order.
  for (int32_t i = 0; i < children->Count(); ++i)
    if (TVYRTreeListGroup* group = children->Items(i)->Group())
      group->Links()->Add(children->Items(i));
}

void TVYRTreeListSorter::ReorderNodesByGroupsPosition()
{
  TVYRTreeListNodeList* children = FSubClass->RootNode()->ChildList();
  if (!children || !IsGroupMode())
    return;
  TVYRTreeListGroups* groups = FSubClass->Groups();
  children->Clear();
  for (int32_t i = 0; i < groups->Count(); ++i)
  {
    TVYRTreeListNodeList* links = groups->Items(i)->Links();
    for (int32_t j = 0; j < links->Count(); ++j)
      children->Add(links->Items(j));
  }
}
