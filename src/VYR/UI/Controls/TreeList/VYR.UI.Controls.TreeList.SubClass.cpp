#include "VYR.UI.Controls.TreeList.SubClass.h"

#include "VYR.Threading.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <cstring>
#include <vector>

VYR_IMPLEMENT_CLASS(TVYRTreeListSortByList, TVYRTreeListColumnList)
VYR_IMPLEMENT_CLASS(TVYRTreeListSorter, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListEditingController, TVYRCompoundControlPersistent)
VYR_IMPLEMENT_CLASS(TVYRTreeListSubClass, TVYRCompoundControlSubClass)

namespace
{
template <class I>
bool ObjectSupports(TObject* AObject, TComPtr<I>& AIntf)
{
  return AObject && Supports(AObject, AIntf);
}

TVYRTreeListNode* AsNode(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()) ? static_cast<TVYRTreeListNode*>(AObject)
                                                                           : nullptr;
}

TVYRTreeListGroup* AsGroup(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListGroup::StaticClass()) ? static_cast<TVYRTreeListGroup*>(AObject)
                                                                            : nullptr;
}

// The parent object of a node or group: a node's group, else its parent node; nil for a group.
TObject* ParentObject(TObject* AObject)
{
  TComPtr<IVYRTreeNodeLink> link;
  return ObjectSupports(AObject, link) ? link->GetParent() : nullptr;
}

bool IsPathDelimiter(Char C)
{
  return C == L'\\' || C == L'/';
}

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
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const int32_t ranges = std::clamp(static_cast<int32_t>(info.dwNumberOfProcessors), 1, count / MinNodesPerKeyRange);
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

void TVYRTreeListSorter::BeforeDestruction()
{
  FreeAndNil(FSortByList);
  FreeAndNil(FGroupByList);
  TVYRUnknownObject::BeforeDestruction();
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
  // Ties keep the order the list had, in either direction.
  if (result == 0)
    result = ALeft->SortData() < ARight->SortData() ? -1 : (ALeft->SortData() > ARight->SortData() ? 1 : 0);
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
  // The structure change is the caller's: it processes the sort as part of its own pass.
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

// ---------------------------------------------------------------------------------------------
// TVYRTreeListEditingController

TVYRTreeListEditingController::TVYRTreeListEditingController(TVYRTreeListSubClass* ASubClass)
    : TVYRCompoundControlPersistent(ASubClass)
{
}

TVYRTreeListEditingController::~TVYRTreeListEditingController()
{
  Safe::Call([this] { Close(TVYRCompoundControlChanges(), false); });
  // A free still queued would reach an editor the host has destroyed by then.
  TVYRMainThread::Unsubscribe(this);
}

TVYRTreeListSubClass* TVYRTreeListEditingController::GetSubClass() const
{
  return static_cast<TVYRTreeListSubClass*>(SubClass());
}

bool TVYRTreeListEditingController::IsEditing(int32_t AColumnIndex, int32_t ARowIndex) const
{
  return IsEditing() && FParams.ColumnIndex == AColumnIndex && FParams.RowIndex == ARowIndex;
}

bool TVYRTreeListEditingController::IsEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn) const
{
  return IsEditing() && ANode && ANode->AbsoluteVisibleIndex() == FParams.RowIndex &&
         (!AColumn || AColumn->Index() == FParams.ColumnIndex);
}

bool TVYRTreeListEditingController::IsModified()
{
  return IsEditing() && FEditIntf && FEditIntf->InplaceGetValue().AsString() != GetValue();
}

String TVYRTreeListEditingController::GetValue()
{
  TVYRTreeListNodeList* nodes = GetSubClass()->GetAbsoluteVisibleNodes();
  if (!nodes || FParams.RowIndex < 0 || FParams.RowIndex >= nodes->Count())
    return String();
  return nodes->Items(FParams.RowIndex)->GetValue(FParams.ColumnIndex);
}

void TVYRTreeListEditingController::SetValue(const String& AText)
{
  TVYRTreeListNodeList* nodes = GetSubClass()->GetAbsoluteVisibleNodes();
  if (nodes && FParams.RowIndex >= 0 && FParams.RowIndex < nodes->Count())
    nodes->Items(FParams.RowIndex)->SetValue(FParams.ColumnIndex, AText);
}

void TVYRTreeListEditingController::StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  Cancel();
  TVYRTreeListSubClass* subClass = GetSubClass();
  if (!subClass->OptionsBehavior()->Editing())
    return;
  ++FLockCount;
  TLeaveGuard unlock([this] { --FLockCount; });
  subClass->SetFocusedColumn(AColumn);
  subClass->HintController()->Cancel();
  InitializeParams(ANode, AColumn);
  TComponent* edit = nullptr;
  if (!subClass->CreateInplaceEdit(FParams, edit))
    return;
  FEdit = edit;
  TComPtr<IVYRInplaceControl> intf;
  if (!Supports(edit, intf))
  {
    // Nothing to talk to: the editor goes again at once.
    CloseEditor();
    return;
  }
  FEditIntf = intf;
  FEditIntf->InplaceSetValue(Variant(GetValue()));
  FEditIntf->InplaceSetFocus();
}

void TVYRTreeListEditingController::HandlerApply(TObject* ASender, const TVYRCompoundControlChanges& AChanges)
{
  if (IsLocked() || !ASender || ASender != FEdit)
    return;
  TVYRTreeListSubClass* subClass = GetSubClass();
  ++FLockCount;
  // The editor goes as applied also when a handler or the node refused the text.
  TLeaveGuard close([&] {
    --FLockCount;
    Close(AChanges, true);
  });
  String value = FEditIntf ? FEditIntf->InplaceGetValue().AsString() : GetValue();
  subClass->DoEditing(FParams.RowIndex, FParams.ColumnIndex, value);
  SetValue(value);
  subClass->DoEdited(FParams.RowIndex, FParams.ColumnIndex);
}

void TVYRTreeListEditingController::HandlerCancel(TObject* ASender)
{
  if (ASender && ASender == FEdit)
    Close(TVYRCompoundControlChanges(), false);
}

void TVYRTreeListEditingController::HandlerKeyDown(TObject* ASender, uint16_t& AKey, TShiftState AShift)
{
  if (!ASender || ASender != FEdit)
    return;
  TVYRTreeListSubClass* subClass = GetSubClass();
  subClass->DoEditKeyDown(AKey, AShift);
  switch (AKey)
  {
  case VK_RETURN:
    HandlerApply(ASender);
    break;
  case VK_ESCAPE:
    HandlerCancel(ASender);
    break;
  case VK_UP:
  case VK_DOWN:
  {
    // An editor that moves with the arrows itself keeps them.
    if (FEdit->InheritsFrom(TWinControl::StaticClass()) &&
        (static_cast<TWinControl*>(FEdit)->Perform(WM_GETDLGCODE) & DLGC_WANTARROWS) != 0)
      break;
    HandlerApply(ASender);
    uint16_t key = AKey;
    subClass->KeyDown(key, AShift);
    key = AKey;
    subClass->KeyUp(key, AShift);
    break;
  }
  default:
    break;
  }
}

void TVYRTreeListEditingController::CloseEditor()
{
  FEditIntf = nullptr;
  TComponent* edit = FEdit;
  FEdit = nullptr;
  if (GetSubClass()->IsDestroying())
  {
    edit->Free();
    return;
  }
  // Freed after the current message: the editor may be inside one of its own handlers now.
  TVYRMainThread::RunPostponed([edit] { edit->Free(); }, this);
}

void TVYRTreeListEditingController::Close(const TVYRCompoundControlChanges& AChanges, bool AApplied)
{
  if (!IsEditing() || IsLocked())
    return;
  CloseEditor();
  TVYRTreeListSubClass* subClass = GetSubClass();
  if (subClass->IsDestroying())
    return;
  if (AApplied)
    subClass->NodeValuesChanged(FParams.ColumnIndex);
  // Scrolling closed the editor: the view stays where the user took it.
  if (!AChanges.Contains(ccnViewport) && subClass->FocusedNode())
    subClass->MakeVisible(subClass->FocusedNode());
  if (subClass->Focused())
    subClass->SetFocus();
}

void TVYRTreeListEditingController::Apply()
{
  if (IsEditing())
    HandlerApply(FEdit);
}

void TVYRTreeListEditingController::Cancel()
{
  if (IsEditing())
    Close(TVYRCompoundControlChanges(), false);
}

void TVYRTreeListEditingController::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  if (FApplyOnChanges)
    HandlerApply(FEdit, AChanges);
  else
    Close(AChanges, false);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSubClass: life cycle

TVYRTreeListSubClass::TVYRTreeListSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner) {}

TVYRTreeListSubClass::~TVYRTreeListSubClass()
{
  // Freed in BeforeDestruction; these cover an engine whose construction failed part way.
  FreeAndNil(FColumns);
  FreeAndNil(FGroups);
  FreeAndNil(FRootNode);
  FreeAndNil(FSorter);
  FreeAndNil(FStyleInplaceEdit);
  FreeAndNil(FStyleInplaceEditButton);
  FreeAndNil(FStyleMenu);
  FreeAndNil(FStyle);
  FreeAndNil(FOptionsView);
  FreeAndNil(FOptionsBehavior);
  FreeAndNil(FOptionsCustomizing);
  FreeAndNil(FOptionsSelection);
  FreeAndNil(FEditingController);
  FreeAndNil(FColumnCustomizationMenu);
  FreeAndNil(FIncSearch);
  FreeAndNil(FSelection);
}

void TVYRTreeListSubClass::AfterConstruction()
{
  // The parts come from virtual factories, which reach a descendant only now; the base then
  // makes the view infos, which read them.
  FColumns = CreateColumns();
  FEditingController = CreateEditingController();
  FOptionsBehavior = CreateOptionsBehavior();
  FOptionsCustomizing = CreateOptionsCustomizing();
  FOptionsSelection = CreateOptionsSelection();
  FOptionsView = CreateOptionsView();
  FGroups = CreateGroups();
  FIncSearch = New<TVYRIncrementalSearch>();
  FIncSearch->OnChange = [this](TObject* ASender) { IncSearchChanged(ASender); };
  FIncSearch->OnLookup = [this](TObject* ASender, bool& AFound) { IncSearchFindCore(ASender, AFound); };
  FSelection = New<TVYRTreeListNodeList>();
  FStyleInplaceEdit = New<TVYRStyleEdit>(static_cast<TPersistent*>(this));
  FStyleInplaceEditButton = New<TVYRStyleEditButton>(static_cast<TPersistent*>(this));
  FStyle = CreateStyle();
  FStyleMenu = New<TVYRStylePopupMenu>(static_cast<TPersistent*>(this));
  FOptionsCustomizing->SetColumnWidth(true);
  TVYRCompoundControlSubClass::AfterConstruction();
  const int32_t dpi = CurrentDpi();
  FStyleInplaceEdit->SetTargetDPI(dpi);
  FStyleInplaceEditButton->SetTargetDPI(dpi);
  FStyleMenu->SetTargetDPI(dpi);
  FStyle->SetTargetDPI(dpi);
}

void TVYRTreeListSubClass::BeforeDestruction()
{
  // The base refuses inside a mouse action: nothing of this class is freed before it agrees.
  TVYRCompoundControlSubClass::BeforeDestruction();
  if (FEditingController)
    Safe::Call([this] { FEditingController->Cancel(); });
  if (FRootNode)
    Safe::Call([this] { Clear(); });
  FreeAndNil(FColumns);
  FreeAndNil(FGroups);
  if (FRootNode)
  {
    // Kept while it goes, so that its own removal is known for the root's.
    FRootNode->Free();
    FRootNode = nullptr;
  }
  FreeAndNil(FSorter);
  FreeAndNil(FStyleInplaceEdit);
  FreeAndNil(FStyleInplaceEditButton);
  FreeAndNil(FStyleMenu);
  FreeAndNil(FStyle);
  FreeAndNil(FOptionsView);
  FreeAndNil(FOptionsBehavior);
  FreeAndNil(FOptionsCustomizing);
  FreeAndNil(FOptionsSelection);
  FreeAndNil(FEditingController);
  // The engine owns the menu: the base has freed it with the other owned components.
  FColumnCustomizationMenu = nullptr;
  FreeAndNil(FIncSearch);
  FreeAndNil(FSelection);
  FFocusedObject = nullptr;
  FFocusedColumn = nullptr;
  FSelectionAnchor = nullptr;
}

bool TVYRTreeListSubClass::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IVYRTreeList>()))
  {
    *AObj = static_cast<IVYRTreeList*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IVYRTreeListOptionsListener>()))
  {
    *AObj = static_cast<IVYRTreeListOptionsListener*>(this);
    return true;
  }
  return TVYRCompoundControlSubClass::GetInterface(AIID, AObj);
}

TVYRTreeListColumns* TVYRTreeListSubClass::CreateColumns()
{
  return New<TVYRTreeListColumns>(static_cast<IVYRTreeList*>(this));
}

TVYRTreeListEditingController* TVYRTreeListSubClass::CreateEditingController()
{
  return New<TVYRTreeListEditingController>(this);
}

TVYRTreeListGroups* TVYRTreeListSubClass::CreateGroups()
{
  return New<TVYRTreeListGroups>(static_cast<IVYRTreeList*>(this));
}

TVYRTreeListOptionsBehavior* TVYRTreeListSubClass::CreateOptionsBehavior()
{
  return New<TVYRTreeListOptionsBehavior>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsCustomizing* TVYRTreeListSubClass::CreateOptionsCustomizing()
{
  return New<TVYRTreeListOptionsCustomizing>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsSelection* TVYRTreeListSubClass::CreateOptionsSelection()
{
  return New<TVYRTreeListOptionsSelection>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsView* TVYRTreeListSubClass::CreateOptionsView()
{
  return New<TVYRTreeListOptionsView>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListSorter* TVYRTreeListSubClass::CreateSorter()
{
  return New<TVYRTreeListSorter>(this);
}

TVYRStyleTreeList* TVYRTreeListSubClass::CreateStyle()
{
  return New<TVYRStyleTreeList>(static_cast<TPersistent*>(this));
}

TVYRTreeListSorter* TVYRTreeListSubClass::Sorter()
{
  if (!FSorter)
    FSorter = CreateSorter();
  return FSorter;
}

void TVYRTreeListSubClass::SetStyle(TVYRStyleTreeList* AValue)
{
  FStyle->Assign(AValue);
}

IVYRTreeListViewRows* TVYRTreeListSubClass::ViewRows()
{
  IVYRTreeListViewRows* rows = nullptr;
  TVYRCompoundControlCustomViewInfo* viewInfo = TVYRCompoundControlSubClass::ViewInfo();
  if (viewInfo && viewInfo->GetInterface(IIDOf<IVYRTreeListViewRows>(), reinterpret_cast<void**>(&rows)))
    return rows;
  return nullptr;
}

TVYRTreeListNode* TVYRTreeListSubClass::RootNode()
{
  if (!FRootNode)
  {
    FRootNode = CreateNode();
    FRootNode->SetHasChildren(true);
    FRootNode->SetExpanded(true);
  }
  return FRootNode;
}

// ---------------------------------------------------------------------------------------------
// Changes

void STDMETHODCALLTYPE TVYRTreeListSubClass::Changed(const TVYRTreeListChanges& AChanges)
{
  if (AChanges.Contains(tlChangeRegroup))
    FRegroupPending = true;
  TVYRCompoundControlSubClass::Changed(AChanges);
}

void TVYRTreeListSubClass::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlChanges changes = AChanges;
  if (!(changes - TVYRCompoundControlChanges{ccnContent}).IsEmpty() && FEditingController->IsEditing())
    FEditingController->ProcessChanges(changes);
  if (changes.Contains(ccnContent) && !EnabledContent() && FSelection->Count() > 0)
    SelectNone();
  if (changes.Contains(ccnStruct))
    FGroups->Validate();
  if (changes.Contains(tlChangeGroupOrder) || changes.Contains(tlChangeNodeOrder))
  {
    // A manual order overrides sorting.
    SortByList()->Clear();
    changes.Include(ccnStruct);
    if (changes.Contains(tlChangeGroupOrder))
      Sorter()->ReorderNodesByGroupsPosition();
    else
      changes.Include(tlChangeRegroup);
  }
  if (changes.Contains(tlChangeResort) || changes.Contains(tlChangeRegroup))
  {
    const bool regroup = changes.Contains(tlChangeRegroup);
    if (regroup)
      FRegroupPending = false;
    // A failed sort may have moved nodes: the view follows whatever order they have.
    TFailureGuard restructure([this] { TVYRCompoundControlSubClass::Changed(ccnStruct); });
    Sorter()->Sort(regroup);
    restructure.Dismiss();
    changes.Include(ccnStruct);
  }
  if (changes.Contains(tlChangeFocusOptions))
    SetFocusedObject(nullptr);
  if (changes.Contains(tlChangeSearchOptions))
  {
    FIncSearch->Cancel();
    FIncSearch->SetMode(FOptionsBehavior->IncSearchMode());
  }
  TVYRCompoundControlSubClass::ProcessChanges(changes);
  if (changes.Contains(ccnStruct))
    ValidateFocusedObject();
  if (changes.Contains(tlChangeShowFocused) && FFocusedObject)
  {
    ExpandTo(FFocusedObject);
    if (IVYRTreeListViewRows* rows = ViewRows())
      rows->ScrollToObject(FFocusedObject, TVYRScrollToMode::MakeVisible, FFocusedColumn);
  }
  if ((changes.Contains(ccnLayout) || changes.Contains(ccnStruct) || changes.Contains(tlChangeValues)) &&
      FOptionsBehavior->AutoBestFit())
    FColumns->ApplyBestFit(true);
  if (changes.Contains(tlChangeSelection))
    DoSelectionChanged();
  if (changes.Contains(tlChangeFocusedObject))
    DoFocusedNodeChanged();
  if (changes.Contains(tlChangeFocusedColumn))
    DoFocusedColumnChanged();
  if (changes.Contains(tlChangeSortOptions))
  {
    SortByList()->Clear();
    Resort();
  }
}

void TVYRTreeListSubClass::FocusChanged()
{
  TVYRCompoundControlSubClass::FocusChanged();
  if (!Focused())
    FEditingController->Apply();
}

void TVYRTreeListSubClass::Localize(const String& ASection)
{
  TVYRCompoundControlSubClass::Localize(ASection);
  FColumns->Localize(ASection);
}

void TVYRTreeListSubClass::SetTargetDPI(int32_t AValue)
{
  FStyleInplaceEdit->SetTargetDPI(AValue);
  FStyleInplaceEditButton->SetTargetDPI(AValue);
  FStyleMenu->SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
}

bool TVYRTreeListSubClass::WantSpecialKey(uint16_t AKey, TShiftState AShift)
{
  return AKey == VK_ESCAPE && (FEditingController->IsEditing() || FIncSearch->Active());
}

// ---------------------------------------------------------------------------------------------
// IVYRTreeList

bool STDMETHODCALLTYPE TVYRTreeListSubClass::ColumnsCanCustomizeOrder()
{
  return FOptionsCustomizing->ColumnOrder();
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::ColumnsCanCustomizeVisibility()
{
  return FOptionsCustomizing->ColumnVisibility();
}

int32_t STDMETHODCALLTYPE TVYRTreeListSubClass::CalculateBestFit(TVYRTreeListColumn* AColumn)
{
  IVYRTreeListViewRows* rows = ViewRows();
  int32_t width = 0;
  if (!rows)
    return AColumn->Width();
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  if (!rows->GetColumnBestFit(AColumn, width))
    return AColumn->Width();
  return dpiRevert(width, CurrentDpi());
}

TVYRTreeListNode* STDMETHODCALLTYPE TVYRTreeListSubClass::CreateNode()
{
  if (!FNodeClass)
  {
    FNodeClass = TVYRTreeListStringNode::StaticClass();
    DoGetNodeClass(FNodeClass);
  }
  // A class the host names must be a node class that can be made; anything else would make
  // every later node access undefined.
  if (!FNodeClass || !FNodeClass->InheritsFrom(TVYRTreeListNode::StaticClass()) || !FNodeClass->Factory)
  {
    String name = FNodeClass ? String(FNodeClass->Name) : String(L"nil");
    FNodeClass = nullptr;
    throw EInvalidOperation(L"Cannot create nodes of class " + name);
  }
  return static_cast<TVYRTreeListNode*>(FNodeClass->Factory(this));
}

TVYRTreeListNodeList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetAbsoluteVisibleNodes()
{
  IVYRTreeListViewRows* rows = ViewRows();
  return rows ? rows->GetRowNodes() : nullptr;
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::GetAutoCheckParents()
{
  return FOptionsBehavior && FOptionsBehavior->AutoCheckParents();
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::GetAutoCheckChildren()
{
  return FOptionsBehavior && FOptionsBehavior->AutoCheckChildren();
}

TVYRTreeListColumnList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetGroupByList()
{
  // While the engine goes, a missing sorter is not made again.
  if (!FSorter && IsDestroying())
    return nullptr;
  return Sorter()->GroupByList();
}

TVYRTreeListColumnList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetSortByList()
{
  if (!FSorter && IsDestroying())
    return nullptr;
  return Sorter()->SortByList();
}

HRESULT STDMETHODCALLTYPE TVYRTreeListSubClass::QueryChildInterface(TObject* AChild, REFIID AIID, void** AObj)
{
  if (IVYRTreeListViewRows* rows = ViewRows())
    return rows->QueryRowInterface(AChild, AIID, AObj);
  *AObj = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::GroupRemoving(TVYRTreeListGroup* AGroup)
{
  DragAndDropRemoving(AGroup);
  if (HoveredObject() == AGroup)
    SetHoveredObject(nullptr, nullptr);
  if (FSelectionAnchor == AGroup)
    FSelectionAnchor = nullptr;
  if (FFocusedObject == AGroup)
  {
    SetFocusedObject(nullptr);
    // Refused while focusing or destroying: the focus must not outlive the group anyway.
    if (FFocusedObject == AGroup)
      FFocusedObject = nullptr;
  }
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::DoNodeChecked(TVYRTreeListNode* ANode)
{
  if (OnNodeChecked)
    OnNodeChecked(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::DoGetNodeChildren(TVYRTreeListNode* ANode)
{
  if (OnGetNodeChildren)
    OnGetNodeChildren(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeRemoving(TVYRTreeListNode* ANode)
{
  if (ANode == FRootNode)
    return;
  DragAndDropRemoving(ANode);
  if (FSelection)
    for (int32_t i = FSelection->Count() - 1; i >= 0; --i)
      if (FSelection->Items(i) == ANode)
      {
        FSelection->Delete(i);
        Changed(tlChangeSelection);
        break;
      }
  if (HoveredObject() == ANode)
    SetHoveredObject(nullptr, nullptr);
  if (FSelectionAnchor == ANode)
    FSelectionAnchor = nullptr;
  if (FFocusedObject == ANode)
  {
    if (!IsDestroying())
    {
      TObject* next = ANode->NextSibling();
      if (!next)
        next = ANode->PrevSibling();
      if (!next)
        next = ANode->GetParent();
      if (next == FRootNode)
        next = nullptr;
      SetFocusedObject(next);
    }
    // Refused while focusing or destroying: the focus must not outlive the node anyway.
    if (FFocusedObject == ANode)
    {
      FFocusedObject = nullptr;
      Changed({ccnContent, tlChangeFocusedObject});
    }
  }
  ANode->SetParent(nullptr);
  ANode->SetGroup(nullptr);
  if (OnNodeDeleted)
    OnNodeDeleted(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeSetSelected(TVYRTreeListNode* ANode, bool& AValue)
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  AValue = AValue && EnabledContent();
  if (AValue)
  {
    if (!FOptionsSelection->MultiSelect())
      SelectNone();
    FSelection->Add(ANode);
  }
  else
    for (int32_t i = FSelection->Count() - 1; i >= 0; --i)
      if (FSelection->Items(i) == ANode)
      {
        FSelection->Delete(i);
        break;
      }
  Changed({ccnContent, tlChangeSelection});
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeValuesChanged(int32_t AIndex)
{
  TVYRTreeListChanges changes{ccnContent, tlChangeValues};
  if (Sorter()->IsGroupedByColumn(AIndex))
    changes.Include(tlChangeRegroup);
  if (Sorter()->IsSortedByColumn(AIndex))
    changes.Include(tlChangeResort);
  Changed(changes);
}

// ---------------------------------------------------------------------------------------------
// Node class

void TVYRTreeListSubClass::DoGetNodeClass(TVYRTreeListNodeClass& AClass)
{
  if (FOnGetNodeClass)
    FOnGetNodeClass(this, AClass);
}

void TVYRTreeListSubClass::SetOnGetNodeClass(const TVYRTreeListGetNodeClassEvent& AValue)
{
  if (!AValue && !FOnGetNodeClass)
    return;
  if (AValue && FRootNode && FRootNode->ChildList() && FRootNode->ChildList()->Count() > 0)
    throw EInvalidOperation(L"Cannot change class of nodes if nodes are already created");
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FOnGetNodeClass = AValue;
  if (IVYRTreeListViewRows* rows = ViewRows())
    rows->ClearRows();
  if (FRootNode)
  {
    FRootNode->Free();
    FRootNode = nullptr;
  }
  FNodeClass = nullptr;
  Changed(ccnStruct);
}

// ---------------------------------------------------------------------------------------------
// Sorting and grouping

void TVYRTreeListSubClass::SortBy(TVYRTreeListColumn* AColumn, bool AReset)
{
  TVYRSortDirection direction = sdAscending;
  if (AColumn && SortByList()->IndexOf(AColumn) >= 0)
    switch (AColumn->SortDirection())
    {
    case sdAscending:
      direction = sdDescending;
      break;
    case sdDescending:
      direction = sdDefault;
      break;
    default:
      direction = sdAscending;
    }
  SortBy(AColumn, direction, AReset);
}

void TVYRTreeListSubClass::SortBy(TVYRTreeListColumn* AColumn, TVYRSortDirection ADirection, bool AReset)
{
  if (AColumn && AColumn->Collection() != FColumns)
    throw EInvalidArgument(L"Column that you specified not owned by this TreeList.");
  if (!AColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  if (AReset || FOptionsBehavior->SortingMode() != tlsmMulti)
    ResetSortingParams();
  TVYRTreeListSortByList* list = SortByList();
  if (ADirection != sdDefault)
  {
    if (list->IndexOf(AColumn) < 0)
      list->Add(AColumn);
  }
  else
  {
    list->Remove(AColumn);
    if (list->Count() == 0)
      DoSortReset();
  }
  AColumn->SetSortDirection(ADirection);
  Resort();
}

void TVYRTreeListSubClass::Sort(const TVYRTreeListNodeCompareEvent& ACompareProc)
{
  ResetSortingParams();
  OnCompare = ACompareProc;
  TLeaveGuard reset([this] { OnCompare = nullptr; });
  Resort();
}

void TVYRTreeListSubClass::Resort()
{
  TVYRTreeListChanges changes{tlChangeResort, tlChangeShowFocused};
  if (FRegroupPending)
    changes.Include(tlChangeRegroup);
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  ProcessChanges(changes);
}

void TVYRTreeListSubClass::ResetSortingParams()
{
  SortByList()->Clear();
}

void TVYRTreeListSubClass::GroupBy(TVYRTreeListColumn* AColumn, bool AReset)
{
  if (!AColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  if (AReset)
    ResetGrouppingParams();
  GroupByList()->Add(AColumn);
  Changed({tlChangeRegroup, tlChangeShowFocused});
}

void TVYRTreeListSubClass::Regroup()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  ProcessChanges(TVYRCompoundControlChanges{tlChangeRegroup, tlChangeShowFocused});
}

void TVYRTreeListSubClass::ResetGrouppingParams()
{
  if (GroupByList()->Count() == 0)
    return;
  GroupByList()->Clear();
  Changed({tlChangeRegroup, tlChangeShowFocused});
}

// ---------------------------------------------------------------------------------------------
// Focus and selection

void TVYRTreeListSubClass::SetFocusedObject(TObject* AValue)
{
  if (AValue != FFocusedObject)
    SetFocusedObject(AValue, true, true);
}

void TVYRTreeListSubClass::SetFocusedObject(TObject* AObject, bool ADropSelection, bool AMakeVisible)
{
  if (AObject && AObject == FRootNode)
    return;
  if (!EnabledContent())
    AObject = nullptr;
  if (FFocusing)
    return;
  // The flag goes before the update ends, so that what the update processes may focus again.
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FFocusing = true;
  TLeaveGuard done([this] { FFocusing = false; });
  TObject* previousObject = FFocusedObject;
  TVYRTreeListColumn* previousColumn = FFocusedColumn;
  if (FIncSearch->Mode() != ismFilter)
    FIncSearch->Cancel();
  if (ADropSelection && (FSelection->Count() > 1 || AObject != previousObject))
    SelectNone();
  ExpandTo(AObject);
  SelectObject(AObject, smSelect, false);
  FFocusedColumn = nullptr;
  FFocusedObject = AObject;
  TVYRTreeListChanges changes{ccnContent};
  if (previousObject != AObject)
    changes.Include(tlChangeFocusedObject);
  if (previousColumn)
    changes.Include(tlChangeFocusedColumn);
  if (AMakeVisible && AObject)
    changes.Include(tlChangeShowFocused);
  Changed(changes);
}

TVYRTreeListNode* TVYRTreeListSubClass::FocusedNode() const
{
  if (TVYRTreeListNode* node = AsNode(FFocusedObject))
    return node;
  if (TVYRTreeListGroup* group = AsGroup(FFocusedObject))
    return group->Links()->Count() > 0 ? group->Links()->First() : nullptr;
  return FSelection && FSelection->Count() > 0 ? FSelection->First() : nullptr;
}

TVYRTreeListGroup* TVYRTreeListSubClass::FocusedGroup() const
{
  return AsGroup(FFocusedObject);
}

void* TVYRTreeListSubClass::FocusedNodeData() const
{
  TVYRTreeListNode* node = FocusedNode();
  return node ? node->Data() : nullptr;
}

void TVYRTreeListSubClass::SetFocusedNodeData(void* AValue)
{
  SetFocusedNode(RootNode()->Find(AValue, true));
}

void TVYRTreeListSubClass::SetFocusedColumn(TVYRTreeListColumn* AValue)
{
  if (!EnabledContent() || (AValue && !AValue->Visible()))
    AValue = nullptr;
  if (AValue == FFocusedColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FFocusedColumn = AValue;
  TVYRTreeListChanges changes{ccnContent, tlChangeFocusedColumn};
  if (AValue)
    changes.Include(tlChangeShowFocused);
  Changed(changes);
}

bool TVYRTreeListSubClass::HasSelection() const
{
  return FSelection->Count() > 0 && FocusedNode();
}

bool TVYRTreeListSubClass::IsSelected(TObject* AObject)
{
  TComPtr<IVYRSelectableObject> selectable;
  return ObjectSupports(AObject, selectable) && selectable->GetSelected();
}

void TVYRTreeListSubClass::SelectObject(TObject* AObject, TVYRSelectionMode AMode, bool ASkipGroups)
{
  if (!AObject || (ASkipGroups && AsGroup(AObject)))
    return;
  TComPtr<IVYRSelectableObject> selectable;
  if (!ObjectSupports(AObject, selectable))
    return;
  switch (AMode)
  {
  case smUnselect:
    selectable->SetSelected(false);
    break;
  case smSelect:
    selectable->SetSelected(true);
    break;
  case smInvert:
    selectable->SetSelected(!selectable->GetSelected());
    break;
  }
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::SelectNone()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  while (FSelection->Count() > 0)
  {
    const int32_t count = FSelection->Count();
    FSelection->Last()->SetSelected(false);
    // A node whose flag already said unselected leaves the list here, so the loop ends.
    if (FSelection->Count() == count)
      FSelection->Delete(count - 1);
  }
  SetFocusedNode(nullptr);
}

void TVYRTreeListSubClass::ValidateFocusedObject()
{
  IVYRTreeListViewRows* rows = ViewRows();
  TObject* object = FFocusedObject;
  while (object && object != FRootNode && (!rows || rows->GetRowIndex(object) < 0))
    object = ParentObject(object);
  if (object == FRootNode)
    object = nullptr;
  if (object != FFocusedObject)
    SetFocusedObject(object, false, false);
  if (FFocusedColumn && (FColumns->DrawOrder()->IndexOf(FFocusedColumn) < 0 || !FFocusedColumn->Visible()))
    SetFocusedColumn(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Selection ranges, navigation and deleting

bool TVYRTreeListSubClass::IsMultiSelectOperation(TShiftState AShift) const
{
  return FOptionsSelection->MultiSelect() && (AShift.Contains(ssShift) || AShift.Contains(ssCtrl));
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, TShiftState AShift)
{
  const bool ctrl = AShift.Contains(ssCtrl);
  SelectRange(AFirst, ALast, ALast, true, !ctrl, !ctrl || IsSelected(AFirst) ? smSelect : smUnselect);
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, bool AMakeVisible, bool AClear,
    TVYRSelectionMode AMode)
{
  SelectRange(AFirst, ALast, ALast, AMakeVisible, AClear, AMode);
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, TObject* AFocus, bool AMakeVisible,
    bool AClear, TVYRSelectionMode AMode)
{
  IVYRTreeListViewRows* rows = ViewRows();
  if (!rows || !AFirst || !ALast)
    return;
  const int32_t first = rows->GetRowIndex(AFirst);
  const int32_t last = rows->GetRowIndex(ALast);
  if (first < 0 || last < 0)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  if (AClear)
    SelectNone();
  // The rows stay as they are until the update ends: selecting changes no row.
  const int32_t from = std::min(first, last);
  const int32_t to = std::max(first, last);
  for (int32_t i = from; i <= to; ++i)
    SelectObject(rows->GetRowObject(i), AMode, i != from && i != to);
  SetFocusedObject(AFocus, false, AMakeVisible);
}

void TVYRTreeListSubClass::SelectAll()
{
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!nodes || nodes->Count() == 0)
    return;
  TObject* focus = FFocusedObject ? FFocusedObject : nodes->First();
  SelectRange(nodes->First(), nodes->Last(), focus, true, false, smSelect);
}

void TVYRTreeListSubClass::SelectInvert()
{
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!FOptionsSelection->MultiSelect() || !nodes || nodes->Count() == 0)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  SelectRange(nodes->First(), nodes->Last(), nullptr, false, false, smInvert);
  if (FSelection->Count() > 0)
    SetFocusedObject(FSelection->First(), false, true);
}

void TVYRTreeListSubClass::NavigateTo(TObject* AObject, TShiftState AShift)
{
  if (!AObject || AObject == FRootNode)
    return;
  if (IsMultiSelectOperation(AShift))
    SelectRange(FSelectionAnchor, AObject, AShift);
  else
    SetFocusedObject(AObject);
}

bool TVYRTreeListSubClass::CheckFocusedObject()
{
  if (FFocusedObject)
    return true;
  IVYRTreeListViewRows* rows = ViewRows();
  if (rows && rows->GetRowCount() > 0)
    SetFocusedObject(rows->GetRowObject(0), true, true);
  return false;
}

void TVYRTreeListSubClass::DeleteSelected()
{
  if (!HasSelection() || !DoCanDeleteSelected())
    return;
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  DoDeleteSelected();
}

void TVYRTreeListSubClass::DoDeleteSelected()
{
  // Only nodes without a selected ancestor: the others go with that ancestor. A node that was
  // collected because its own parent is not selected could still lie below a selected node
  // further up, and would be freed a second time after it.
  std::vector<TVYRTreeListNode*> collected;
  collected.reserve(FSelection->Count());
  for (int32_t i = 0; i < FSelection->Count(); ++i)
  {
    TVYRTreeListNode* node = FSelection->Items(i);
    bool ancestorSelected = false;
    for (TVYRTreeListNode* parent = node->Parent(); parent && parent != FRootNode && !ancestorSelected;
         parent = parent->Parent())
      ancestorSelected = parent->Selected();
    if (!ancestorSelected)
      collected.push_back(node);
  }
  FSelection->Clear();
  for (auto it = collected.rbegin(); it != collected.rend(); ++it)
    (*it)->Free();
  Changed(tlChangeSelection);
}

void TVYRTreeListSubClass::FocusAndSelect(TObject* AHitObject, TVYRSelectionMode AMode, bool ADropSelection,
    bool AMakeVisible)
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  TObject* target = AHitObject;
  if (TVYRTreeListGroup* group = AsGroup(AHitObject))
    if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
      target = group->Links()->First();
  SetFocusedObject(target, ADropSelection, AMakeVisible);
  SelectObject(AHitObject, AMode, false);
}

void TVYRTreeListSubClass::SelectOnMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  const bool wasSelected = IsSelected(hitObject);
  FPressedSelected = wasSelected;
  if (AButton == mbRight || AButton == mbMiddle)
  {
    // A node of the selection keeps the selection for its context menu.
    if (!wasSelected)
      FocusAndSelect(hitObject, smSelect, true, true);
    return;
  }
  if (AButton != mbLeft)
    return;
  if (FOptionsSelection->MultiSelect() && (IsMultiSelectOperation(AShift) || wasSelected))
  {
    if (AShift.Contains(ssShift))
      SelectRange(FSelectionAnchor, hitObject, AShift);
    else
    {
      // A press on a selected node keeps the others, so that they can be dragged together; its
      // release selects it alone.
      TVYRSelectionMode mode = smSelect;
      if (AShift.Contains(ssCtrl))
        mode = wasSelected ? smUnselect : smSelect;
      FocusAndSelect(hitObject, mode, false, false);
    }
    return;
  }
  FocusAndSelect(hitObject, smSelect, true, true);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse

TObject* TVYRTreeListSubClass::GetNextObject(TObject* AObject, uint16_t AKey)
{
  IVYRTreeListViewRows* rows = ViewRows();
  if (!rows || !AObject)
    return nullptr;
  int32_t index = rows->GetRowIndex(AObject);
  if (index < 0)
    return nullptr;
  const int32_t count = rows->GetRowCount();
  int32_t firstVisible = -1, lastVisible = -1;
  rows->GetVisibleRows(firstVisible, lastVisible);
  // True when the step moved the index.
  auto step = [&](uint16_t AStepKey) {
    int32_t next = index;
    switch (AStepKey)
    {
    case VK_PRIOR:
      next = vyCalculateNextPageIndex(index, firstVisible, lastVisible, false);
      break;
    case VK_NEXT:
      next = vyCalculateNextPageIndex(index, firstVisible, lastVisible, true);
      break;
    case VK_END:
      next = count - 1;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_UP:
      next = index - 1;
      break;
    case VK_DOWN:
      next = index + 1;
      break;
    }
    next = std::clamp(next, 0, count - 1);
    const bool moved = next != index;
    index = next;
    return moved;
  };
  // Home passes over an expanded group header at the top to its first node.
  auto acceptable = [&](TObject* AObject, uint16_t AStepKey) {
    TVYRTreeListGroup* group = AsGroup(AObject);
    return !group || (FOptionsBehavior->GroupsFocus() && !(AStepKey == VK_HOME && group->Expanded()));
  };
  step(AKey);
  uint16_t key = AKey;
  while (!acceptable(rows->GetRowObject(index), key))
  {
    key = key == VK_PRIOR || key == VK_END || key == VK_UP ? VK_UP : VK_DOWN;
    if (!step(key))
    {
      index = -1;
      break;
    }
  }
  TObject* object = AObject;
  if (index >= 0 && index < count)
    object = rows->GetRowObject(index);
  return acceptable(object, key) ? object : nullptr;
}

void TVYRTreeListSubClass::ToggleCheckboxes()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  TComPtr<IVYRCheckableObject> checkable;
  if (!ObjectSupports(FFocusedObject, checkable))
    return;
  if (checkable->CanCheck())
    checkable->SetChecked(!checkable->GetChecked());
  FSelection->SetCheckState(checkable->GetChecked() ? cbChecked : cbUnchecked);
}

void TVYRTreeListSubClass::ToggleGroupExpanded(TVYRTreeListGroup* AGroup, TShiftState AShift)
{
  if (!AGroup)
    return;
  if (AShift.Contains(ssAlt))
  {
    BeginLongOperation();
    TLeaveGuard endLong([this] { EndLongOperation(); });
    TUpdateGuard<TVYRTreeListSubClass> update(this);
    FGroups->SetExpanded(AGroup->Expanded());
  }
  else
    AGroup->SetExpanded(!AGroup->Expanded());
}

void TVYRTreeListSubClass::ColumnCustomizationMenuShow(const TPoint& P)
{
  GetColumnCustomizationMenu()->Popup(ClientToScreen(P));
}

TVYRPopupMenu* TVYRTreeListSubClass::GetColumnCustomizationMenu()
{
  if (!FColumnCustomizationMenu)
    FColumnCustomizationMenu = New<TVYRPopupMenu>(this);
  TVYRPopupMenu* menu = FColumnCustomizationMenu;
  // The menu stays open while columns are switched on and off.
  menu->Options()->SetCloseMenuOnItemCheck(false);
  menu->Style()->Assign(FStyleMenu);
  menu->Items()->Clear();
  TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
  for (int32_t i = 0; i < drawOrder->Count(); ++i)
  {
    TVYRTreeListColumn* column = drawOrder->Items(i);
    TMenuItem* item = TMenuItemHelper::AddItem(menu->Items(), column->Caption(), column->Index(),
        [this](TObject* ASender) { ColumnVisibilityClick(ASender); });
    item->SetChecked(column->Visible());
    item->SetAutoCheck(true);
  }
  return menu;
}

void TVYRTreeListSubClass::ColumnVisibilityClick(TObject* ASender)
{
  if (!ASender || !ASender->InheritsFrom(TMenuItem::StaticClass()))
    return;
  TMenuItem* item = static_cast<TMenuItem*>(ASender);
  const NativeInt index = item->Tag();
  if (index >= 0 && index < FColumns->Count())
    FColumns->Items(static_cast<int32_t>(index))->SetVisible(item->Checked());
}

void TVYRTreeListSubClass::NavigateRows(uint16_t& AKey, TShiftState AShift)
{
  // Nothing focused: the first row takes the focus, and only Page Down and End go on from it.
  if (!CheckFocusedObject() && AKey != VK_NEXT && AKey != VK_END)
    return;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(this);
    // Cell focus survives moving between rows.
    TVYRTreeListColumn* column = FFocusedColumn;
    NavigateTo(GetNextObject(FFocusedObject, AKey), AShift);
    SetFocusedColumn(column);
  }
  UpdateHotTrack();
  AKey = 0;
}

void TVYRTreeListSubClass::NavigateColumns(uint16_t& AKey, TShiftState AShift)
{
  if (!FFocusedObject)
    return;
  const bool right = AKey == VK_RIGHT;
  AKey = 0;
  TVYRTreeListColumn* column = nullptr;
  if (FOptionsSelection->FocusCell())
  {
    TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
    if (right)
    {
      TVYRTreeListColumn* start = FFocusedColumn ? FFocusedColumn : (FColumns->Count() > 0 ? FColumns->Items(0) : nullptr);
      if (start)
        for (int32_t i = drawOrder->IndexOf(start) + 1; i < drawOrder->Count() && !column; ++i)
          if (drawOrder->Items(i)->Visible())
            column = drawOrder->Items(i);
    }
    else if (FFocusedColumn)
      for (int32_t i = drawOrder->IndexOf(FFocusedColumn) - 1; i >= 0 && !column; --i)
        if (drawOrder->Items(i)->Visible())
          column = drawOrder->Items(i);
  }
  if (column)
  {
    SetFocusedColumn(column);
    return;
  }
  TComPtr<IVYRExpandableObject> expandable;
  if (ObjectSupports(FFocusedObject, expandable) && expandable->CanToggle() && expandable->GetExpanded() != right)
    expandable->SetExpanded(right);
  else
  {
    TComPtr<IVYRTreeNodeLink> link;
    if (ObjectSupports(FFocusedObject, link))
      NavigateTo(right ? link->GetChild() : link->GetParent(), AShift);
  }
}

void TVYRTreeListSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  const bool ctrl = AShift.Contains(ssCtrl);
  switch (AKey)
  {
  case VK_SHIFT:
    if (!FSelectionAnchor)
      FSelectionAnchor = FFocusedObject;
    break;
  case VK_SPACE:
    if (!FIncSearch->ProcessKey(AKey, AShift))
      ToggleCheckboxes();
    break;
  case VK_PRIOR:
  case VK_NEXT:
  case VK_END:
  case VK_HOME:
  case VK_UP:
  case VK_DOWN:
    NavigateRows(AKey, AShift);
    break;
  case VK_LEFT:
  case VK_RIGHT:
    NavigateColumns(AKey, AShift);
    break;
  case VK_RETURN:
    if (FOptionsBehavior->Editing())
      if (TVYRTreeListNode* node = AsNode(FFocusedObject))
        StartEditing(node, FFocusedColumn);
    break;
  case VK_DELETE:
    if (FOptionsBehavior->Deleting())
      DeleteSelected();
    break;
  case 'A':
    if (ctrl && !AShift.Contains(ssShift) && !AShift.Contains(ssAlt))
      SelectAll();
    else
      FIncSearch->ProcessKey(AKey, AShift);
    break;
  case VK_MULTIPLY:
    SelectInvert();
    break;
  case VK_ADD:
    if (ctrl && !FOptionsView->Columns()->AutoWidth())
      FColumns->ApplyBestFit(false);
    break;
  default:
    FIncSearch->ProcessKey(AKey, AShift);
    break;
  }
  TVYRCompoundControlSubClass::ProcessKeyDown(AKey, AShift);
}

void TVYRTreeListSubClass::ProcessKeyPress(Char& AKey)
{
  if (FOptionsBehavior->IncSearchColumnIndex() >= 0)
    FIncSearch->ProcessKey(AKey);
  TVYRCompoundControlSubClass::ProcessKeyPress(AKey);
}

void TVYRTreeListSubClass::ProcessKeyUp(uint16_t& AKey, TShiftState AShift)
{
  if (AKey == VK_SHIFT)
    FSelectionAnchor = nullptr;
  TVYRCompoundControlSubClass::ProcessKeyUp(AKey, AShift);
}

void TVYRTreeListSubClass::ProcessMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessMouseDown(AButton, AShift);
  FPressedSelected = false;
  if (HitHasAction())
    return;
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  TComPtr<IVYRSelectableObject> selectable;
  if (ObjectSupports(hitObject, selectable))
    SelectOnMouseDown(AButton, AShift);
  else if (AButton == mbLeft && HitAtContentArea())
  {
    if (FOptionsBehavior->AllowDefocus())
      SelectNone();
    else
      SetFocusedObject(FFocusedObject, true, false);
  }
}

void TVYRTreeListSubClass::ProcessMouseUp(TMouseButton AButton, TShiftState AShift)
{
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  if (AButton == mbLeft && hitObject && hitObject == PressedObject() && !DragAndDropController()->IsActive() &&
      FPressedSelected && !IsMultiSelectOperation(AShift) && !(AsNode(hitObject) && FEditingController->IsEditing()))
    // A plain click on a member of a multi-selection selects it alone.
    SetFocusedObject(hitObject, true, !HitHasAction());
  if (AButton == mbLeft && FOptionsBehavior->EditingStartingMode() == esmOnSingleClick && hitObject &&
      hitObject == PressedObject() && !DragAndDropController()->IsActive() && !HitHasAction())
    if (TVYRTreeListNode* node = AsNode(hitObject))
      StartEditing(node, HitNodeColumn());
  FPressedSelected = false;
  TVYRCompoundControlSubClass::ProcessMouseUp(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  if (TVYRTreeListColumn* column = HitColumnHeader())
    ProcessMouseClickAtColumn(AButton, AShift, column);
  else if (TVYRTreeListGroup* group = AsGroup(hitTest->HitObject()))
    ProcessMouseClickAtGroup(AButton, AShift, group);
  else if (TVYRTreeListNode* node = AsNode(hitTest->HitObject());
           node && AButton == mbLeft && AShift.Contains(ssAlt) && hitTest->HitObjectFlags(hofExpandButton) && node->Parent())
    // All siblings expand one level, or collapse with their whole subtrees.
    node->Parent()->ExpandCollapseChildren(!node->Expanded(), node->Expanded());
  else
    TVYRCompoundControlSubClass::ProcessMouseClick(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseClickAtColumn(TMouseButton AButton, TShiftState AShift, TVYRTreeListColumn* AColumn)
{
  if (AButton != mbLeft || !AColumn)
    return;
  if (TVYRCompoundControlSubClass::HitTest()->HitObjectFlags(hofCheckBox))
  {
    TVYRTreeListNode* root = RootNode();
    root->SetChildrenCheckState(root->ChildrenCheckState() == cbChecked ? cbUnchecked : cbChecked);
    return;
  }
  if (HitAtColumnSizing())
    return;
  if (!DoColumnClick(AColumn->Index()) && FOptionsBehavior->SortingMode() != tlsmDisabled)
    SortBy(AColumn, !AShift.Contains(ssCtrl));
}

void TVYRTreeListSubClass::ProcessMouseClickAtGroup(TMouseButton AButton, TShiftState AShift, TVYRTreeListGroup* AGroup)
{
  if (AButton != mbLeft || !AGroup)
    return;
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  if (hitTest->HitObjectFlags(hofCheckBox))
    ToggleChecked(AGroup);
  else if (hitTest->HitObjectFlags(hofExpandButton))
  {
    if (AShift.Contains(ssAlt))
    {
      TUpdateGuard<TVYRTreeListSubClass> update(this);
      FGroups->SetExpanded(!AGroup->Expanded());
    }
    else
      ToggleExpanded(AGroup);
  }
}

void TVYRTreeListSubClass::ProcessMouseDblClick(TMouseButton AButton, TShiftState AShift)
{
  if (AButton != mbLeft)
  {
    TVYRCompoundControlSubClass::ProcessMouseDblClick(AButton, AShift);
    return;
  }
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  if (TVYRTreeListColumn* column = HitColumnHeader())
  {
    if (HitAtColumnSizing())
      column->ApplyBestFit();
    else
      ProcessMouseClickAtColumn(AButton, AShift, column);
  }
  else if (TVYRTreeListGroup* group = AsGroup(hitObject))
  {
    if (HitHasAction())
      ProcessMouseClickAtGroup(AButton, AShift, group);
    else
    {
      ToggleGroupExpanded(group, AShift);
      if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
        SetFocusedObject(group->Links()->First());
    }
  }
  else if (TVYRTreeListNode* node = AsNode(hitObject); node && !HitHasAction())
  {
    if (FOptionsBehavior->EditingStartingMode() == esmOnDoubleClick)
      StartEditing(node, HitNodeColumn());
    // An open editor takes the double click.
    if (FEditingController->IsEditing())
      return;
    if (!DoNodeDblClicked(node))
      ToggleExpanded(node);
  }
  else
    TVYRCompoundControlSubClass::ProcessMouseDblClick(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  const int32_t lines = TVYRMouseWheel::GetScrollLines(AShift);
  if (AShift.Contains(ssShift))
  {
    const TScrollCode code = ADirection == mwdDown ? scLineDown : scLineUp;
    for (int32_t i = 0; i < lines; ++i)
      ScrollHorizontally(code);
  }
  else
  {
    const int32_t setLines = FOptionsBehavior->MouseWheelScrollLines();
    ScrollByLines(setLines >= 1 ? setLines : lines, ADirection);
  }
}

void TVYRTreeListSubClass::ProcessGesture(const TGestureEventInfo& AEventInfo, bool& AHandled)
{
  if (AEventInfo.GestureID != igiPan)
    return;
  if (AEventInfo.Flags.Contains(gfBegin))
    FGesturePoint = AEventInfo.Location;
  // The content follows the finger.
  ScrollBy(FGesturePoint.X - AEventInfo.Location.X, FGesturePoint.Y - AEventInfo.Location.Y);
  FGesturePoint = AEventInfo.Location;
  AHandled = true;
}

void TVYRTreeListSubClass::ProcessContextPopup(bool& AHandled)
{
  TVYRCompoundControlSubClass::ProcessContextPopup(AHandled);
  if (AHandled || !FOptionsCustomizing->ColumnVisibility() || (!HitColumnHeader() && !HitAtColumnBar()))
    return;
  ColumnCustomizationMenuShow(TVYRCompoundControlSubClass::HitTest()->HitPoint());
  AHandled = true;
}

// ---------------------------------------------------------------------------------------------
// Paths

String TVYRTreeListSubClass::GetCaptionForPath(TVYRTreeListNode* ANode)
{
  return ANode->Values(0);
}

String TVYRTreeListSubClass::GetPath(TVYRTreeListNode* ANode)
{
  std::vector<TVYRTreeListNode*> chain;
  for (TVYRTreeListNode* node = ANode; node && node != FRootNode && node->Parent(); node = node->Parent())
    chain.push_back(node);
  String path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
  {
    path += GetCaptionForPath(*it);
    path += L'\\';
  }
  return path;
}

TVYRTreeListNode* TVYRTreeListSubClass::FindByPath(const String& APath, bool AIgnoreCase, bool AExact)
{
  TVYRTreeListNode* node = RootNode();
  String path = APath;
  // Either separator ends the last part; one already there is not doubled.
  if (!path.empty() && !IsPathDelimiter(path.back()))
    path += L'\\';
  size_t position = 0;
  while (position < path.size())
  {
    node->ChildrenNeeded();
    TVYRTreeListNodeList* children = node->ChildList();
    TVYRTreeListNode* found = nullptr;
    for (int32_t i = 0; children && i < children->Count() && !found; ++i)
    {
      TVYRTreeListNode* child = children->Items(i);
      String caption = GetCaptionForPath(child);
      const size_t length = caption.size();
      if (position + length < path.size() && IsPathDelimiter(path[position + length]) &&
          vyCompareStrings(path.data() + position, caption.data(), static_cast<int32_t>(length),
              static_cast<int32_t>(length), AIgnoreCase) == 0)
      {
        found = child;
        position += length + 1;
      }
    }
    if (!found)
      break;
    node = found;
  }
  if (AExact && position < path.size())
    return nullptr;
  return node == FRootNode ? nullptr : node;
}

void TVYRTreeListSubClass::SetPath(const String& APath)
{
  SetFocusedNode(FindByPath(APath, true, false));
}

void TVYRTreeListSubClass::ExpandTo(TObject* AObject)
{
  if (!AObject)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  for (TObject* parent = ParentObject(AObject); parent; parent = ParentObject(parent))
  {
    TComPtr<IVYRExpandableObject> expandable;
    if (ObjectSupports(parent, expandable))
      expandable->SetExpanded(true);
  }
}

// ---------------------------------------------------------------------------------------------
// Incremental search

bool TVYRTreeListSubClass::CheckIncSearchColumn()
{
  const int32_t position = FOptionsBehavior->IncSearchColumnIndex();
  if (position < 0)
    FIncSearchValueIndex = -1;
  else
  {
    // The column shown at that place of the bar; past the last one, the first value.
    FIncSearchValueIndex = 0;
    TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
    int32_t visible = 0;
    for (int32_t i = 0; i < drawOrder->Count(); ++i)
      if (drawOrder->Items(i)->Visible() && visible++ == position)
      {
        FIncSearchValueIndex = drawOrder->Items(i)->Index();
        break;
      }
  }
  return FIncSearchValueIndex >= 0;
}

void TVYRTreeListSubClass::IncSearchFindCore(TObject* ASender, bool& AFound)
{
  AFound = false;
  if (!CheckIncSearchColumn())
    return;
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!nodes || nodes->Count() == 0)
    return;
  const int32_t count = nodes->Count();
  int32_t start = FFocusedObject ? nodes->IndexOf(FFocusedObject) : -1;
  if (start < 0)
    start = 0;
  // A filter keeps a parent whose descendant matches, so such a parent counts as found too.
  const bool filter = FIncSearch->Mode() == ismFilter;
  for (int32_t k = 0; k < count; ++k)
  {
    TVYRTreeListNode* node = nodes->Items((start + k) % count);
    if (filter ? IncSearchContains(node) : FIncSearch->Contains(node->Values(FIncSearchValueIndex)))
    {
      SetFocusedObject(node, true, true);
      AFound = true;
      return;
    }
  }
}

void TVYRTreeListSubClass::IncSearchChanged(TObject* ASender)
{
  if (FOptionsBehavior->IncSearchMode() == ismFilter)
  {
    // The rows are built again under the filter before the first of them takes the focus.
    Changed(ccnStruct);
    TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
    if (nodes && nodes->Count() > 0)
      SetFocusedObject(nodes->First());
  }
  Changed(ccnContent);
}

bool TVYRTreeListSubClass::IncSearchContains(TVYRTreeListNode* ANode)
{
  if (FIncSearch->Contains(ANode->Values(FIncSearchValueIndex)))
    return true;
  if (!ANode->HasChildren())
    return false;
  ANode->ChildrenNeeded();
  if (TVYRTreeListNodeList* children = ANode->ChildList())
    for (int32_t i = 0; i < children->Count(); ++i)
      if (IncSearchContains(children->Items(i)))
        return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Data

void TVYRTreeListSubClass::Clear()
{
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  SetFocusedNode(nullptr);
  FGroups->ClearLinks();
  if (FSelection->Count() > 0)
  {
    FSelection->Clear();
    Changed(tlChangeSelection);
  }
  if (IVYRTreeListViewRows* rows = ViewRows())
    rows->ClearRows();
  if (!FRootNode)
    return;
  // Nodes of the default class go all at once: nothing the engine keeps may name one after
  // that, so it lets go of them here instead of in NodeRemoving node by node. A node class of
  // the host's may do more as its nodes go: its tree goes node by node.
  if (typeid(*FRootNode) == typeid(TVYRTreeListStringNode) && FRootNode->ChildList() && FRootNode->ChildList()->Count() > 0)
  {
    auto isNode = [](TObject* AObject) { return AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()); };
    DragAndDropRemoving(nullptr);
    if (isNode(HoveredObject()))
      SetHoveredObject(nullptr, nullptr);
    if (isNode(FSelectionAnchor))
      FSelectionAnchor = nullptr;
    if (isNode(FFocusedObject))
    {
      FFocusedObject = nullptr;
      Changed({ccnContent, tlChangeFocusedObject});
    }
    TVYRTreeListNodeForEachFunc deleted;
    if (OnNodeDeleted)
      deleted = [this](TVYRTreeListNode* ANode) { OnNodeDeleted(this, ANode); };
    FRootNode->DeleteChildrenAtOnce(deleted);
  }
  FRootNode->Clear();
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::ReloadData()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  const String path = GetPath(FocusedNode());
  // The focus comes back by its path also when loading fails.
  TLeaveGuard restore([this, &path] { SetPath(path); });
  Clear();
  TVYRTreeListNode* root = RootNode();
  root->SetHasChildren(true);
  root->ChildrenNeeded();
}

void TVYRTreeListSubClass::ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  FColumns->ConfigLoad(AIni, ASection, APrefix + L".ColumnsData");
  if (FOptionsBehavior->SortingMode() == tlsmDisabled)
    ResetSortingParams();
}

void TVYRTreeListSubClass::ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  FColumns->ConfigSave(AIni, ASection, APrefix + L".ColumnsData");
}

void TVYRTreeListSubClass::StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  FEditingController->StartEditing(ANode, AColumn);
}

void TVYRTreeListSubClass::StopEditing()
{
  FEditingController->Cancel();
}

// ---------------------------------------------------------------------------------------------
// Events

bool TVYRTreeListSubClass::DoCanDeleteSelected()
{
  bool allow = true;
  if (OnCanDeleteSelected)
    OnCanDeleteSelected(this, allow);
  return allow;
}

bool TVYRTreeListSubClass::DoColumnClick(int32_t AIndex)
{
  bool handled = false;
  if (OnColumnClick)
    OnColumnClick(this, AIndex, handled);
  return handled;
}

void TVYRTreeListSubClass::DoDragSorting()
{
  if (OnDragSorting)
    OnDragSorting(this);
}

bool TVYRTreeListSubClass::DoDragSortingDrop(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode)
{
  bool handled = false;
  if (OnDragSortingNodeDrop)
    OnDragSortingNodeDrop(this, ANode, AMode, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoDragSortingOver(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode)
{
  bool allowed = true;
  if (OnDragSortingNodeOver)
    OnDragSortingNodeOver(this, ANode, AMode, allowed);
  return allowed;
}

void TVYRTreeListSubClass::DoDrop(TVYRDropTarget* AData, TVYRDropAction AAction, TVYRTreeListNode* ATarget,
    TVYRTreeListDropTargetInsertMode AMode)
{
  if (OnDrop)
    OnDrop(this, AData, AAction, ATarget, AMode);
}

void TVYRTreeListSubClass::DoDropOver(TVYRDropTarget* AData, TVYRDropAction& AAction, TObject*& ATarget,
    TVYRTreeListDropTargetInsertMode& AMode, bool& AAllow)
{
  if (OnDropOver)
    OnDropOver(this, AData, AAction, ATarget, AMode, AAllow);
}

void TVYRTreeListSubClass::DoFocusedColumnChanged()
{
  if (OnFocusedColumnChanged)
    OnFocusedColumnChanged(this);
}

void TVYRTreeListSubClass::DoFocusedNodeChanged()
{
  if (OnFocusedNodeChanged)
    OnFocusedNodeChanged(this);
}

String TVYRTreeListSubClass::DoGetNodeCellDisplayText(TVYRTreeListNode* ANode, int32_t AValueIndex)
{
  String text = ANode->Values(AValueIndex);
  if (OnGetNodeCellDisplayText)
    OnGetNodeCellDisplayText(this, ANode, AValueIndex, text);
  return text;
}

void TVYRTreeListSubClass::DoGetNodeCellStyle(TFont* AFont, TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn,
    TAlignment& AAlignment)
{
  AAlignment = AColumn ? AColumn->TextAlign() : taLeftJustify;
  if (!OnGetNodeCellStyle)
    return;
  TFontStyles styles = AFont->Style();
  OnGetNodeCellStyle(this, ANode, AColumn, styles, AAlignment);
  AFont->SetStyle(styles);
}

int32_t TVYRTreeListSubClass::DoGetNodeHeight(TVYRTreeListNode* ANode, int32_t AHeight)
{
  if (OnGetNodeHeight)
    OnGetNodeHeight(this, ANode, AHeight);
  return AHeight;
}

bool TVYRTreeListSubClass::DoNodeDblClicked(TVYRTreeListNode* ANode)
{
  if (!OnNodeDblClicked)
    return false;
  OnNodeDblClicked(this, ANode);
  return true;
}

void TVYRTreeListSubClass::DoSelectionChanged()
{
  if (OnSelectionChanged)
    OnSelectionChanged(this);
}

void TVYRTreeListSubClass::DoSorting()
{
  if (OnSorting)
    OnSorting(this);
}

void TVYRTreeListSubClass::DoSorted()
{
  if (OnSorted)
    OnSorted(this);
}

void TVYRTreeListSubClass::DoSortReset()
{
  if (OnSortReset)
    OnSortReset(this);
}

bool TVYRTreeListSubClass::DoCustomDrawColumnBar(TCanvas* ACanvas, const TRect& R)
{
  bool handled = false;
  if (OnCustomDrawColumnBar)
    OnCustomDrawColumnBar(this, ACanvas, R, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNode(TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode)
{
  bool handled = false;
  if (OnCustomDrawNode)
    OnCustomDrawNode(this, ACanvas, R, ANode, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNodeCell(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  bool handled = false;
  if (OnCustomDrawNodeCell)
    OnCustomDrawNodeCell(this, ACanvas, AData, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNodeCellValue(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  bool handled = false;
  if (OnCustomDrawNodeCellValue)
    OnCustomDrawNodeCellValue(this, ACanvas, AData, handled);
  return handled;
}

TComponent* TVYRTreeListSubClass::DoEditCreate(const TVYRInplaceInfo& AParams)
{
  if (OnEditCreate)
  {
    bool handled = false;
    TComponent* edit = OnEditCreate(this, AParams, handled);
    if (edit || handled)
      return edit;
  }
  return New<TVYREdit>(AParams);
}

void TVYRTreeListSubClass::DoEdited(int32_t ARowIndex, int32_t AColumnIndex)
{
  if (OnEdited)
    OnEdited(this, AColumnIndex, ARowIndex);
}

void TVYRTreeListSubClass::DoEditing(int32_t ARowIndex, int32_t AColumnIndex, String& AValue)
{
  if (OnEditing)
    OnEditing(this, AColumnIndex, ARowIndex, AValue);
}

void TVYRTreeListSubClass::DoEditInitialize(const TVYRInplaceInfo& AParams, TComponent* AEdit)
{
  if (OnEditInitialize)
    OnEditInitialize(this, AParams, AEdit);
}

void TVYRTreeListSubClass::DoEditKeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (OnEditKeyDown)
    OnEditKeyDown(this, AKey, AShift);
}

bool TVYRTreeListSubClass::CreateInplaceEdit(const TVYRInplaceInfo& AParams, TComponent*& AEdit)
{
  AEdit = DoEditCreate(AParams);
  if (AEdit)
    DoEditInitialize(AParams, AEdit);
  return AEdit != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Row colours and fonts

TAlphaColor TVYRTreeListSubClass::StyleGetNodeBackgroundColor(bool AOdd, TVYRTreeListNode* ANode)
{
  TAlphaColor color = FStyle->GetRowColor(AOdd);
  if (!ANode)
    return color;
  const bool focused = Focused();
  if (ANode->Selected())
  {
    if (focused && ANode == FFocusedObject && (!FOptionsSelection->FocusCell() || !FFocusedColumn))
      color = FStyle->RowColorFocused()->GetValue();
    else
      color = vyGetActualColor(FStyle->GetRowColorSelected(focused), color);
  }
  if (FOptionsBehavior->HotTrack() && ANode == HoveredObject())
  {
    const TAlphaColor hovered = FStyle->RowColorHovered()->GetValue();
    if (hovered != 0 && hovered != TAlphaColorHelper::Default)
      color = hovered;
  }
  if (OnGetNodeBackground)
    OnGetNodeBackground(this, ANode, color);
  return color;
}

TColor TVYRTreeListSubClass::StyleGetNodeTextColor(TVYRTreeListNode* ANode)
{
  TColor color = FStyle->GetRowColorText(EnabledContent() && Container()->GetEnabled());
  if (!ANode)
    return color;
  const bool focused = Focused();
  if (ANode->Selected() && focused)
  {
    const TColor selected = FStyle->RowColorSelectedText()->AsColor();
    if (selected != clDefault)
      color = selected;
  }
  if (FOptionsBehavior->HotTrack() && ANode == HoveredObject())
  {
    const TAlphaColor hovered = FStyle->RowColorHoveredText()->GetValue();
    if (hovered != 0 && hovered != TAlphaColorHelper::Default)
      color = FStyle->RowColorHoveredText()->AsColor();
  }
  if (!ANode->Selected())
    return color;
  if (ANode == FFocusedObject)
  {
    const TColor focusedText = FStyle->RowColorFocusedText()->AsColor();
    if (focusedText != clDefault)
      color = focusedText;
  }
  if (!focused)
  {
    const TColor inactive = FStyle->RowColorSelectedTextInactive()->AsColor();
    if (inactive != clDefault)
      color = inactive;
  }
  return color;
}

void TVYRTreeListSubClass::StylePrepareFont(TCanvas* ACanvas, int32_t AFontIndex, bool ASmall)
{
  ACanvas->Refresh();
  ACanvas->Brush()->SetStyle(bsSolid);
  if (AFontIndex < 0)
    TCanvasHelper(ACanvas).SetScaledFont(Font());
  else
    ACanvas->Font()->Assign(FStyle->GetFont(AFontIndex));
  if (ASmall)
    ACanvas->Font()->SetHeight(MulDiv(ACanvas->Font()->Height(), 2, 3));
  ACanvas->Brush()->SetStyle(bsClear);
}
