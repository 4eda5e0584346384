/*
 * Holds the data behind a tree list: nodes that form a tree, columns with their draw and sort
 * order, groups that link to nodes, and the slot pool that gives string nodes their memory. A
 * setter stores its value and then reports a set of changes to the tree list interface, usually
 * inside an update guard so that nested calls are reported as one. Nodes load their children on
 * first demand, so reading a child count can run the tree list's handler. The tree, the groups'
 * link lists and the columns' draw and sort lists point at the same objects, so a dying object has
 * to leave each list that names it. The functions at the end compare two cell texts for sorting.
 */
#include "VYR.UI.Controls.TreeList.Types.h"

#include "System.Streams.h"
#include "VYR.MUI.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <climits>
#include <new>
#include <typeinfo>

// The string node and the column are registered with a factory function, so they can be made from
// their metaclass. TVYRTreeListColumns::Add relies on this when it calls Create on what
// GetColumnClass returns.
VYR_IMPLEMENT_CLASS(EVYRTreeListException, Exception)
VYR_IMPLEMENT_CLASS(TVYRTreeListNodeList, TVYRList)
VYR_IMPLEMENT_CLASS(TVYRTreeListNode, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS_F(TVYRTreeListStringNode, TVYRTreeListNode, &TreeListNodeFactory<TVYRTreeListStringNode>)
VYR_IMPLEMENT_CLASS_F(TVYRTreeListColumn, TVYRCollectionItem, &CollectionItemFactory<TVYRTreeListColumn>)

VYR_PUBLISHED_BEGIN(TVYRTreeListColumn)
  VYR_PROPERTY(AutoBestFit).Default(false),
  VYR_PROPERTY(CanResize).Stored<&TVYRTreeListColumn::IsCanResizeStored>(),
  VYR_PROPERTY(Caption).Stored<&TVYRTreeListColumn::IsCaptionStored>(),
  VYR_PROPERTY(CompareMode).Default(tlcmSmart),
  VYR_PROPERTY(DrawIndex).Stored<&TVYRTreeListColumn::IsDrawIndexStored>(),
  VYR_PROPERTY(ImageIndex).Default(-1),
  // The place in the collection; a stream keeps it by the order it writes the columns in.
  VYR_PROPERTY(Index).NoStored(),
  VYR_PROPERTY(Tag).Default(0),
  VYR_PROPERTY(TextAlign).Default(taLeftJustify),
  VYR_PROPERTY(TextVisible).Default(true),
  VYR_PROPERTY(Visible).Default(true),
  VYR_PROPERTY(Width).Stored<&TVYRTreeListColumn::IsWidthStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListColumns, TCollection)
VYR_IMPLEMENT_CLASS(TVYRTreeListGroup, TVYRUnknownPersistent)

VYR_PUBLISHED_BEGIN(TVYRTreeListGroup)
  VYR_PROPERTY_READONLY(Caption),
  VYR_PROPERTY(CheckBoxState).NoStored(),
  VYR_PROPERTY(Expanded),
  VYR_PROPERTY_READONLY(Index),
  VYR_PROPERTY(Selected).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListGroupSortDataComparer, TObject)

namespace
{
const TVYRTreeListChanges StructOnly{tlChangeStruct};
// Reported when a node joins, leaves or changes its place among its siblings, since sorted order
// and groups may then be out of date. Deleting children and expanding report StructOnly, because
// the nodes that remain keep their relative order.
const TVYRTreeListChanges StructResort{tlChangeStruct, tlChangeResort, tlChangeRegroup};

[[noreturn]] void RaiseInvalidParent()
{
  throw EVYRTreeListException(L"Invalid Parent");
}

// Takes a column out of a sort-by or group-by list; a column out of the sort keeps no direction.
bool RemoveFromList(TVYRTreeListColumnList* AList, TVYRTreeListColumn* AColumn, bool ASortList)
{
  // The list is nil for columns that have no tree list, as SortByList and GroupByList then return
  // nil.
  if (!AList)
    return false;
  int32_t index = AList->IndexOf(AColumn);
  if (index < 0)
    return false;
  AList->Delete(index);
  if (ASortList)
    AColumn->SetSortDirection(sdDefault);
  // VisibleChanged asks for a resort only on this answer, so hiding a column that was not sorted
  // by costs no sort.
  return true;
}

void ClearSortList(TVYRTreeListColumnList* AList)
{
  if (!AList)
    return;
  for (TVYRTreeListColumn* column : *AList)
    column->SetSortDirection(sdDefault);
  AList->Clear();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSlotPool

void* TVYRTreeListSlotPool::Allocate()
{
  // Nothing under the lock raises: it is released by hand on every way out.
  AcquireSRWLockExclusive(&FLock);
  // A free slot keeps the address of the next free slot in its own first word, so the free list
  // needs no memory of its own. This requires slots of at least pointer size. Released slots are
  // used again, last released first, before the current block is cut further.
  void* slot = FFree;
  if (slot)
    FFree = *static_cast<void**>(slot);
  else
  {
    // Both pointers are nil in an empty pool, so the very first allocation takes this path as
    // well.
    if (FNext == FEnd)
    {
      char* block = TakeBlock();
      if (!block)
      {
        ReleaseSRWLockExclusive(&FLock);
        throw std::bad_alloc();
      }
      *reinterpret_cast<void**>(block) = FBlocks;
      FBlocks = block;
      // The first 16 bytes of a block are its header. They hold the link to the block taken before
      // it, which FreeBlocks later follows, and they keep the first slot on a 16-byte boundary.
      FNext = block + 16;
      // Rounded down to whole slots, so that FNext meets FEnd exactly and the equality test above
      // is enough. With slots of 96 bytes, for example, a 256 KB block has 262128 bytes after its
      // header: 2730 slots use 262080 of them and the last 48 stay unused.
      FEnd = FNext + (FBlockSize - 16) / FSlotSize * FSlotSize;
    }
    slot = FNext;
    FNext += FSlotSize;
  }
  // Counts the slots in use. The release methods free the blocks when it returns to zero, so each
  // successful way through here must add exactly one.
  ++FLive;
  ReleaseSRWLockExclusive(&FLock);
  return slot;
}

// The next block (FLock held), nil when the system has no memory left. The first block is the
// pool's own (256 KB: small lists stay small); once that is full, the pool threads are asked for
// blocks of the largest size. A block they have ready is taken; while none is, the pool grows
// by doubling up to 2 MB on its own, and at that size waits for the one being prepared.
char* TVYRTreeListSlotPool::TakeBlock() noexcept
{
  char* block = nullptr;
  if (FBlocks)
  {
    AcquireSRWLockExclusive(&FAheadLock);
    // FLock stays held during this wait, which works because PrepareAhead takes FAheadLock alone.
    // The condition is tested again after each wake, since a wake does not promise a block. If the
    // preparation failed, the pending count drops to zero, the loop ends and the block is mapped
    // below.
    while (!FAheadReady && FAheadPending > 0 && FBlockSize == LargestBlockSize)
      SleepConditionVariableSRW(&FAheadChanged, &FAheadLock, INFINITE, 0);
    if (FAheadReady)
    {
      block = static_cast<char*>(FAheadReady);
      // Ready blocks are chained through their first word too. Allocate writes that word again
      // when it puts the block into FBlocks, so the link has to be read out here.
      FAheadReady = *static_cast<void**>(FAheadReady);
      --FAheadReadyCount;
    }
    ReleaseSRWLockExclusive(&FAheadLock);
    if (block)
    {
      // Allocate works out the end of the slots from FBlockSize, so it must match the block
      // returned. Taking a prepared block therefore ends the doubling at once, whatever size had
      // been reached.
      FBlockSize = LargestBlockSize;
      FMapped += LargestBlockSize;
    }
  }
  if (!block)
  {
    // A block size of zero marks a pool without blocks. Growing alone, the pool maps 256 KB, 512
    // KB, 1 MB and then 2 MB, where the minimum holds it.
    const size_t size = FBlockSize ? std::min(FBlockSize * 2, LargestBlockSize) : FirstBlockSize;
    block = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!block)
      return nullptr;
    FBlockSize = size;
    FMapped += size;
  }
  // FBlocks still shows the state before the new block, as Allocate links it in afterwards. The
  // first block thus asks for nothing ahead, and a small list starts no work on the pool threads.
  if (FBlocks)
    RequestAhead();
  return block;
}

// Asks the pool threads for blocks until AheadBlocks are ready or being prepared (FLock held).
// Without a work object the pool maps every block itself, as before its growth ended.
void TVYRTreeListSlotPool::RequestAhead() noexcept
{
  // The work object is made on first need and kept until FreeBlocks closes it. FLock, held by the
  // caller, keeps two threads from creating it twice.
  if (!FAheadWork)
  {
    TP_CALLBACK_ENVIRON environment;
    InitializeThreadpoolEnvironment(&environment);
    // The library stays loaded while one of its blocks is being prepared.
    SetThreadpoolCallbackLibrary(&environment, HInstance);
    FAheadWork = CreateThreadpoolWork(&PrepareAhead, this, &environment);
    DestroyThreadpoolEnvironment(&environment);
    if (!FAheadWork)
      return;
  }
  AcquireSRWLockExclusive(&FAheadLock);
  // Blocks being prepared count like ready ones, so repeated calls do not pile up requests. If
  // AheadBlocks were 4 with one block ready and two pending, one more would be asked for. The
  // pending count is raised before the work is submitted, because a callback may run and lower it
  // right away.
  const int32_t wanted = std::max(0, AheadBlocks - FAheadReadyCount - FAheadPending);
  FAheadPending += wanted;
  ReleaseSRWLockExclusive(&FAheadLock);
  for (int32_t i = 0; i < wanted; ++i)
    SubmitThreadpoolWork(FAheadWork);
}

// Runs on a pool thread, once for each submitted request. It must not take FLock: the thread that
// holds FLock may be waiting for this very callback in TakeBlock or in FreeBlocks, and neither
// would then go on.
void CALLBACK TVYRTreeListSlotPool::PrepareAhead(PTP_CALLBACK_INSTANCE, void* AContext, PTP_WORK)
{
  // x64 Windows pages are 4 KB; one write per page makes the system give each its memory.
  constexpr size_t PageSize = 4096;
  auto* pool = static_cast<TVYRTreeListSlotPool*>(AContext);
  char* block = static_cast<char*>(VirtualAlloc(nullptr, LargestBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  // The pages are touched here so that the thread filling the list does not pay for their first
  // use. Writing through a volatile pointer keeps the compiler from dropping stores that nothing
  // reads. A 2 MB block takes 512 of them.
  if (block)
    for (size_t offset = 0; offset < LargestBlockSize; offset += PageSize)
      static_cast<volatile char*>(block)[offset] = 0;
  AcquireSRWLockExclusive(&pool->FAheadLock);
  if (block)
  {
    *reinterpret_cast<void**>(block) = pool->FAheadReady;
    pool->FAheadReady = block;
    ++pool->FAheadReadyCount;
  }
  // Lowered even when no memory was given. Otherwise a thread in TakeBlock would keep waiting for
  // a block that is not coming.
  --pool->FAheadPending;
  ReleaseSRWLockExclusive(&pool->FAheadLock);
  WakeAllConditionVariable(&pool->FAheadChanged);
}

// Pushes the slot onto the free list. The object in it must already be destroyed, as its first
// word is overwritten with the link.
void TVYRTreeListSlotPool::Release(void* ASlot) noexcept
{
  if (!ASlot)
    return;
  AcquireSRWLockExclusive(&FLock);
  *static_cast<void**>(ASlot) = FFree;
  FFree = ASlot;
  // With the last slot gone and no hold in place the whole pool is given back. The slot just
  // linked lies in one of those blocks, which is why FreeBlocks also resets the free list.
  if (--FLive == 0 && FHolds == 0)
    FreeBlocks();
  ReleaseSRWLockExclusive(&FLock);
}

// Does what Release does for many slots under one lock. An empty batch is normal: the node
// releaser flushes again from its destructor after it has already flushed.
void TVYRTreeListSlotPool::ReleaseBatch(void* const* ASlots, size_t ACount) noexcept
{
  if (ACount == 0)
    return;
  AcquireSRWLockExclusive(&FLock);
  FLive -= ACount;
  if (FLive == 0 && FHolds == 0)
    // The last slots: their blocks go as a whole, with no slot linked into the free list first.
    FreeBlocks();
  else
    for (size_t i = 0; i < ACount; ++i)
    {
      *static_cast<void**>(ASlots[i]) = FFree;
      FFree = ASlots[i];
    }
  ReleaseSRWLockExclusive(&FLock);
}

// While a hold is open, the pool keeps its blocks even when the last slot is released, so a list
// that is emptied and filled again does not unmap and map them. Each call needs one matching
// Unhold.
void TVYRTreeListSlotPool::Hold()
{
  AcquireSRWLockExclusive(&FLock);
  ++FHolds;
  ReleaseSRWLockExclusive(&FLock);
}

void TVYRTreeListSlotPool::Unhold() noexcept
{
  AcquireSRWLockExclusive(&FLock);
  // The last hold also does what a release had put off: if no slot is in use by now, the blocks go
  // here.
  if (--FHolds == 0 && FLive == 0)
    FreeBlocks();
  ReleaseSRWLockExclusive(&FLock);
}

size_t TVYRTreeListSlotPool::MappedBytes() const
{
  AcquireSRWLockShared(&FLock);
  size_t result = FMapped;
  ReleaseSRWLockShared(&FLock);
  AcquireSRWLockShared(&FAheadLock);
  // A block still being prepared is counted at its full size, before the system has necessarily
  // mapped it. One ready and one pending block add 4 MB.
  result += size_t(FAheadReadyCount + FAheadPending) * LargestBlockSize;
  ReleaseSRWLockShared(&FAheadLock);
  return result;
}

namespace
{
// Gives a chain of blocks, linked through each block's first word, back to the system.
void FreeBlockChain(void* AChain) noexcept
{
  for (void* block = AChain; block;)
  {
    // The link lies inside the block, so it must be read before the block is unmapped.
    void* next = *static_cast<void**>(block);
    VirtualFree(block, 0, MEM_RELEASE);
    block = next;
  }
}

void CALLBACK FreeBlockChainWork(PTP_CALLBACK_INSTANCE, void* AContext)
{
  FreeBlockChain(AContext);
}
} // namespace

// Puts the pool back to its starting state, so that the next Allocate begins again with a first
// block of the small size. The caller holds FLock, and no slot may be in use.
void TVYRTreeListSlotPool::FreeBlocks() noexcept
{
  void* chain = FBlocks;
  if (FAheadWork)
  {
    // Blocks being prepared are waited for, then every block mapped ahead goes with the others.
    WaitForThreadpoolWorkCallbacks(FAheadWork, FALSE);
    // After the wait no callback can be running, and FLock keeps new ones from being submitted.
    // The ahead fields are therefore read and reset from here on without FAheadLock.
    CloseThreadpoolWork(FAheadWork);
    FAheadWork = nullptr;
    if (void* ahead = FAheadReady)
    {
      void* last = ahead;
      // Finds the end of the ready chain, so the blocks in use can be hung behind it and one chain
      // holds them all.
      while (*static_cast<void**>(last))
        last = *static_cast<void**>(last);
      *static_cast<void**>(last) = chain;
      chain = ahead;
    }
    FAheadReady = nullptr;
    FAheadReadyCount = FAheadPending = 0;
  }
  // Unmapping the blocks of a large list takes the system about a third of what freeing the
  // list takes: a pool thread gives them back while the caller goes on. A small pool's few
  // blocks go at once.
  bool handedOn = false;
  // The limit is 4 MB. A pool that grew only by doubling up to its first 2 MB block has 0.25 + 0.5
  // + 1 + 2 = 3.75 MB and is freed at once; one more large block sends the work to a pool thread.
  if (FMapped > 2 * LargestBlockSize)
  {
    TP_CALLBACK_ENVIRON environment;
    InitializeThreadpoolEnvironment(&environment);
    // The library stays loaded until the blocks have gone.
    SetThreadpoolCallbackLibrary(&environment, HInstance);
    handedOn = TrySubmitThreadpoolCallback(&FreeBlockChainWork, chain, &environment);
    DestroyThreadpoolEnvironment(&environment);
  }
  // The system may refuse the callback. The chain is then freed here, since nothing else refers to
  // it any more.
  if (!handedOn)
    FreeBlockChain(chain);
  FBlocks = FFree = nullptr;
  FNext = FEnd = nullptr;
  FBlockSize = FMapped = 0;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListNodeList

bool TVYRTreeListNodeList::IsChild(TVYRTreeListNode* ANode) const
{
  // Searches below each node of the list, but does not compare the nodes of the list themselves.
  // TVYRTreeListNode::IsChild does that with IndexOf before it calls this.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->IsChild(ANode))
      return true;
  return false;
}

// Stamps each node with its present position. TVYRTreeListGroups::SortByNodeIndex uses the stamps
// to order groups without searching the list for each node.
void TVYRTreeListNodeList::InitSortData()
{
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->SetSortData(i);
}

void TVYRTreeListNodeList::GetCheckUncheckInfo(int32_t& ACheckedCount, int32_t& AUncheckedCount) const
{
  ACheckedCount = 0;
  AUncheckedCount = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Checked())
      ++ACheckedCount;
    else
      ++AUncheckedCount;
}

void TVYRTreeListNodeList::GetCheckUncheckInfo(bool& AHasChecked, bool& AHasUnchecked) const
{
  AHasChecked = false;
  AHasUnchecked = false;
  // Stops as soon as both answers are yes. For nodes that are checked, unchecked and checked, the
  // third is not looked at.
  for (int32_t i = 0; i < Count() && !(AHasChecked && AHasUnchecked); ++i)
    if (Items(i)->Checked())
      AHasChecked = true;
    else
      AHasUnchecked = true;
}

// A mix gives cbGrayed, and an empty list counts as unchecked. Each node is asked for its own
// Checked value, not for its CheckState.
TCheckBoxState TVYRTreeListNodeList::CheckState() const
{
  bool hasChecked, hasUnchecked;
  GetCheckUncheckInfo(hasChecked, hasUnchecked);
  if (hasChecked && hasUnchecked)
    return cbGrayed;
  return hasChecked ? cbChecked : cbUnchecked;
}

void TVYRTreeListNodeList::SetCheckState(TCheckBoxState AValue)
{
  // Grayed is a result of mixed nodes and cannot be applied to them. The count is tested here
  // because the tree list is reached through the first node.
  if (AValue == cbGrayed || Count() == 0)
    return;
  TComPtr<IVYRTreeList> treeList(First()->TreeList());
  TUpdateGuard<IVYRTreeList> update(treeList.Get());
  // Nodes whose check mark is disabled keep their state, so the list can still be mixed
  // afterwards.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->CheckMarkEnabled())
      Items(i)->SetChecked(AValue == cbChecked);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListNode

TVYRTreeListNode::TVYRTreeListNode(IVYRTreeList* ATreeList) : FTreeList(ATreeList)
{
}

TVYRTreeListNode::~TVYRTreeListNode()
{
  // Freed through Free the children went in BeforeDestruction; this covers the list alone.
  if (FChildren)
    FChildren->Free();
}

// The order matters. The children and values go first, while the derived part that stores the
// values still exists. The tree list is told next, while the parent can still be read. After that
// the node leaves its parent's list and its group, so that neither keeps a pointer to freed
// memory.
void TVYRTreeListNode::BeforeDestruction()
{
  Clear();
  if (FTreeList)
    FTreeList->NodeRemoving(this);
  // The engine detaches a dying node; a node freed without one must not stay behind in its
  // parent's list or its group.
  if (FParent && FParent->FChildren)
  {
    int32_t index = FParent->FChildren->IndexOf(this);
    if (index >= 0)
      FParent->FChildren->Delete(index);
  }
  if (FGroup)
    SetGroup(nullptr);
  // The pointer is copied to a local, so the one that is called is the one that was tested.
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  TVYRUnknownObject::BeforeDestruction();
}

bool TVYRTreeListNode::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IVYRTreeNodeLink>()))
    *AObj = static_cast<IVYRTreeNodeLink*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRSelectableObject>()))
    *AObj = static_cast<IVYRSelectableObject*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRObjectLinksSupport>()))
    *AObj = static_cast<IVYRObjectLinksSupport*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRExpandableObject>()))
    *AObj = static_cast<IVYRExpandableObject*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRCheckableObject>()))
    *AObj = static_cast<IVYRCheckableObject*>(this);
  else if (!TVYRUnknownObject::GetInterface(AIID, AObj))
    // What the row showing the node answers (its hot tracking): the engine asks objects, not
    // interfaces, when the hovered object changes.
    return FTreeList && SUCCEEDED(FTreeList->QueryChildInterface(this, AIID, AObj)) && *AObj;
  return true;
}

// The tree list is asked only after the node's own table has failed, so an interface the node
// implements itself wins over the answer for its row.
HRESULT STDMETHODCALLTYPE TVYRTreeListNode::QueryInterface(REFIID AIID, void** AObj)
{
  HRESULT result = QueryInterfaceFromTable(this, AIID, AObj);
  if (FAILED(result) && FTreeList)
    result = FTreeList->QueryChildInterface(this, AIID, AObj);
  return result;
}

TVYRTreeListNode* TVYRTreeListNode::AddChild()
{
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  TVYRTreeListNode* node = FTreeList->CreateNode();
  // Until SetParent has put the node into a child list nobody owns it. The guard frees it if that
  // step raises and is dismissed once the parent holds it.
  TFailureGuard drop([node] { node->Free(); });
  node->SetParent(this);
  drop.Dismiss();
  return node;
}

namespace
{
// The values go straight from the caller's list into the node: adds of many nodes pay for no
// copy of the list.
template <class L>
TVYRTreeListNode* AddChildWithValues(TVYRTreeListNode* AParent, IVYRTreeList* ATreeList, const L& AValues)
{
  // AddChild and each AddValue report changes of their own. This outer guard spans them, so the
  // tree list handles the new row and its values together.
  TUpdateGuard<IVYRTreeList> update(ATreeList);
  TVYRTreeListNode* node = AParent->AddChild();
  // A single value needs no reservation, as the string node keeps its first value outside the
  // vector.
  if (AValues.size() > 1)
    node->SetValuesCapacity(static_cast<int32_t>(AValues.size()));
  for (const String& value : AValues)
    node->AddValue(value);
  return node;
}
} // namespace

TVYRTreeListNode* TVYRTreeListNode::AddChild(std::initializer_list<String> AValues)
{
  return AddChildWithValues(this, FTreeList.Get(), AValues);
}

TVYRTreeListNode* TVYRTreeListNode::AddChild(const std::vector<String>& AValues)
{
  return AddChildWithValues(this, FTreeList.Get(), AValues);
}

int32_t TVYRTreeListNode::AddValue(const String& AText)
{
  // The count is also the index just behind the last value, so SetValue appends there.
  int32_t index = GetValuesCount();
  SetValue(index, AText);
  return index;
}

// Returns the index of the last value added, or -1 for an empty list. Adding three values to a
// node that has two returns 4.
int32_t TVYRTreeListNode::AddValues(const std::vector<String>& AValues)
{
  int32_t result = -1;
  for (const String& value : AValues)
    result = AddValue(value);
  return result;
}

void TVYRTreeListNode::Assign(TVYRTreeListNode* ASource)
{
  if (ASource == this)
    return;
  // Clearing first would free a source below this node, and copying one from above would copy
  // a subtree that grows with the copy: both are refused as a parent change would be.
  if (ASource && (ASource->IsChild(this) || IsChild(ASource)))
    RaiseInvalidParent();
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  Clear();
  // A nil source is allowed and leaves the node cleared.
  if (ASource)
    DoAssign(ASource);
}

// The target has just been cleared, so SetChecked finds no loaded children to pass the mark on to;
// each copied child then sets its own. FData is copied as a plain pointer, so both nodes refer to
// the same data afterwards. The selection is not copied.
void TVYRTreeListNode::DoAssign(TVYRTreeListNode* ASource)
{
  FTag = ASource->FTag;
  SetChecked(ASource->Checked());
  SetExpanded(ASource->FExpanded);
  FData = ASource->FData;
  SetImageIndex(ASource->FImageIndex);
  int32_t count = ASource->GetValuesCount();
  SetValuesCapacity(count);
  for (int32_t i = 0; i < count; ++i)
    AddValue(ASource->GetValue(i));
  // ChildrenCount loads children that the source has not loaded yet, so copying a node brings its
  // complete subtree into memory.
  int32_t childCount = ASource->ChildrenCount();
  for (int32_t i = 0; i < childCount; ++i)
    AddChild()->Assign(ASource->Children(i));
}

void TVYRTreeListNode::Clear()
{
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  DeleteChildren();
  DeleteValues();
}

void TVYRTreeListNode::DeleteChildren()
{
  if (!FChildren)
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // Detached first, so a dying child finds no list to take itself out of.
  TFreeGuard<TVYRTreeListNodeList> list(FChildren);
  FChildren = nullptr;
  // Each Free is guarded by itself, so one failing child does not keep its siblings alive. The
  // first error is raised again after the change has been reported.
  std::exception_ptr error;
  for (int32_t i = list->Count() - 1; i >= 0; --i)
    try
    {
      list->Items(i)->Free();
    }
    catch (...)
    {
      if (!error)
        error = std::current_exception();
    }
  StructChanged(false);
  if (error)
    std::rethrow_exception(error);
}

// Frees nodes for DeleteChildrenAtOnce: nodes of the pooled string class are destroyed in place
// and their slots go back to the pool a batch at a time; nodes of any other class go through
// Free. Every node goes even when a handler or a Free raises; the first error is raised at the
// end.
class TVYRTreeListNodeReleaser
{
public:
  // Keeps a reference to the caller's function, not a copy, so the function must live as long as
  // the releaser. DeleteChildrenAtOnce uses it as a local for that reason.
  explicit TVYRTreeListNodeReleaser(const TVYRTreeListNodeForEachFunc& AOnDeleted)
      : FOnDeleted(AOnDeleted), FPool(vyTreeListSlotPoolOf<TVYRTreeListStringNode>())
  {
  }
  // Returns the slots still waiting in the batch when an exception leaves the caller before
  // RaiseFirstError. Their nodes are already destroyed.
  ~TVYRTreeListNodeReleaser() { Flush(); }
  TVYRTreeListNodeReleaser(const TVYRTreeListNodeReleaser&) = delete;
  TVYRTreeListNodeReleaser& operator=(const TVYRTreeListNodeReleaser&) = delete;

  // The nodes of AList, last first as DeleteChildren frees them, each after its subtree; the
  // list itself stays the caller's.
  void FreeList(TVYRTreeListNodeList* AList)
  {
    for (int32_t i = AList->Count() - 1; i >= 0; --i)
      FreeNode(AList->Items(i));
  }

  // To be called last, after the structure change has been reported. The flush comes first so that
  // the slots are back in the pool before the error leaves.
  void RaiseFirstError()
  {
    Flush();
    if (FError)
      std::rethrow_exception(FError);
  }

private:
  static constexpr size_t BatchSize = 1024;

  void FreeNode(TVYRTreeListNode* ANode)
  {
    // A node of a derived class may hold more than its fields, or come from elsewhere: the
    // dynamic type is asked, which a class that declares no metaclass of its own cannot hide.
    if (typeid(*ANode) != typeid(TVYRTreeListStringNode))
    {
      Guarded([ANode] { ANode->Free(); });
      return;
    }
    auto* node = static_cast<TVYRTreeListStringNode*>(ANode);
    // The list is detached before its nodes go, as in DeleteChildren, so during the release of the
    // subtree this node already shows no children. The recursion is as deep as the tree.
    if (TVYRTreeListNodeList* children = node->FChildren)
    {
      node->FChildren = nullptr;
      FreeList(children);
      children->Free();
    }
    if (FOnDeleted)
    {
      // The function gets a node whose children, values and group are gone, while its tag, its
      // data and its parent can still be read. Such a node does not pass through
      // BeforeDestruction, so NodeRemoving is not called for it and this function is what tells
      // the caller.
      node->ForgetValues();
      node->FGroup = nullptr;
      Guarded([&] { FOnDeleted(node); });
    }
    if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
      Guarded([&] { release(node); });
#ifdef QUVO_COUNT_LIVE_OBJECTS
    vyObjectFreed(node);
#endif
    // The qualified call runs the destructor without operator delete. The memory goes into the
    // batch instead and must not be used again by this thread.
    node->TVYRTreeListStringNode::~TVYRTreeListStringNode();
    FSlots[FCount++] = node;
    if (FCount == BatchSize)
      Flush();
  }

  template <class F>
  void Guarded(F&& AStep)
  {
    // Later errors are dropped once one is stored, because only a single exception can be raised
    // at the end.
    try
    {
      AStep();
    }
    catch (...)
    {
      if (!FError)
        FError = std::current_exception();
    }
  }

  void Flush() noexcept
  {
    FPool->ReleaseBatch(FSlots, FCount);
    // Resetting the count makes a second flush harmless; otherwise the same slots would enter the
    // free list twice.
    FCount = 0;
  }

  const TVYRTreeListNodeForEachFunc& FOnDeleted;
  TVYRTreeListSlotPool* FPool;
  void* FSlots[BatchSize];
  size_t FCount = 0;
  std::exception_ptr FError;
};

// A faster way than DeleteChildren for large lists. It ends in the same order: all nodes are
// released, the structure change is reported once, and only then the first error is raised.
void TVYRTreeListNode::DeleteChildrenAtOnce(const TVYRTreeListNodeForEachFunc& AOnDeleted)
{
  if (!FChildren)
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  TFreeGuard<TVYRTreeListNodeList> list(FChildren);
  FChildren = nullptr;
  TVYRTreeListNodeReleaser releaser(AOnDeleted);
  releaser.FreeList(list.Get());
  StructChanged(false);
  releaser.RaiseFirstError();
}

// FHasChildren with no child list means that children are promised but not loaded. Once a list
// exists the call returns at once, so the handler is asked a single time, and an answer of no
// children also sticks until the flag is set again.
void TVYRTreeListNode::ChildrenNeeded()
{
  if (!FHasChildren || FChildren)
    return;
  // A reference of its own keeps the tree list alive while the handler runs. The guards unwind in
  // reverse order: the update ends first, the long operation after it, also when the handler
  // raises.
  TComPtr<IVYRTreeList> treeList(FTreeList);
  treeList->BeginLongOperation();
  TLeaveGuard endLong([&] { treeList->EndLongOperation(); });
  TUpdateGuard<IVYRTreeList> update(treeList.Get());
  // Cleared first, so reading Children from inside the handler does not load again.
  FHasChildren = false;
  treeList->DoGetNodeChildren(this);
  FHasChildren = FChildren && FChildren->Count() > 0;
}

// Walks up from ANode, which costs a step per level, whereas IsChild searches the whole subtree
// downwards. A node does not contain itself.
bool TVYRTreeListNode::Contains(TVYRTreeListNode* ANode) const
{
  if (!ANode || ANode->FTreeList.Get() != FTreeList.Get())
    return false;
  for (TVYRTreeListNode* node = ANode; node->FParent; node = node->FParent)
  {
    TVYRTreeListNode* parent = node->FParent;
    // SetParent(nil) leaves FParent in place, so the pointer alone does not prove that the node is
    // still in the tree. The parent's list must name it too.
    if (!parent->FChildren || parent->FChildren->IndexOf(node) < 0)
      return false;
    if (parent == this)
      return true;
  }
  return false;
}

bool TVYRTreeListNode::IsChild(TVYRTreeListNode* ANode) const
{
  if (!FChildren)
    return false;
  if (FChildren->IndexOf(ANode) >= 0)
    return true;
  return FChildren->IsChild(ANode);
}

void TVYRTreeListNode::ExpandCollapseChildren(bool AExpand, bool ARecursive)
{
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // With AExpand and ARecursive set, this loads children on the way: SetExpanded fetches a node's
  // children, and ForEach then descends into them. On a tree that loads on demand it can load
  // everything.
  ForEach([AExpand](TVYRTreeListNode* ANode) { ANode->SetExpanded(AExpand); }, ARecursive);
}

void TVYRTreeListNode::ForEach(const TVYRTreeListNodeForEachFunc& AFunc, bool ARecursive)
{
  if (!FChildren)
    return;
  // The list and its count are read again on each round because AFunc may delete children. This
  // level is finished before any deeper one begins, and children not yet loaded are not fetched.
  for (int32_t i = 0; FChildren && i < FChildren->Count(); ++i)
    AFunc(FChildren->Items(i));
  if (ARecursive)
    for (int32_t i = 0; FChildren && i < FChildren->Count(); ++i)
      FChildren->Items(i)->ForEach(AFunc, true);
}

bool TVYRTreeListNode::Find(TVYRTreeListNode*& ANode, const TVYRTreeListNodeFilterFunc& AFilter, bool ARecursive)
{
  // Searches loaded nodes only. Below the first level it goes branch by branch: with children A
  // and B, a match among A's grandchildren is found before one among B's children.
  ANode = nullptr;
  if (!FChildren)
    return false;
  // The whole level first: a direct child beats any deeper match.
  for (int32_t i = 0; i < FChildren->Count(); ++i)
    if (AFilter(FChildren->Items(i)))
    {
      ANode = FChildren->Items(i);
      return true;
    }
  if (ARecursive)
    for (int32_t i = 0; i < FChildren->Count(); ++i)
      if (FChildren->Items(i)->Find(ANode, AFilter, true))
        return true;
  return false;
}

bool TVYRTreeListNode::Find(TVYRTreeListNode*& ANode, const String& AText, int32_t AValueIndex, bool ARecursive)
{
  return Find(ANode, [&](TVYRTreeListNode* N) { return vySameText(N->GetValue(AValueIndex), AText); }, ARecursive);
}

TVYRTreeListNode* TVYRTreeListNode::Find(const String& AText, int32_t AValueIndex, bool ARecursive)
{
  TVYRTreeListNode* node;
  return Find(node, AText, AValueIndex, ARecursive) ? node : nullptr;
}

bool TVYRTreeListNode::Find(TVYRTreeListNode*& ANode, void* AData, bool ARecursive)
{
  return Find(ANode, [AData](TVYRTreeListNode* N) { return N->FData == AData; }, ARecursive);
}

TVYRTreeListNode* TVYRTreeListNode::Find(void* AData, bool ARecursive)
{
  TVYRTreeListNode* node;
  return Find(node, AData, ARecursive) ? node : nullptr;
}

bool TVYRTreeListNode::Find(TVYRTreeListNode*& ANode, int64_t ATag, bool ARecursive)
{
  return Find(ANode, [ATag](TVYRTreeListNode* N) { return N->FTag == ATag; }, ARecursive);
}

void TVYRTreeListNode::StructChanged(bool AResort)
{
  FTreeList->Changed(AResort ? StructResort : StructOnly);
}

void TVYRTreeListNode::ValuesChanged(int32_t AIndex)
{
  FTreeList->NodeValuesChanged(AIndex);
}

void TVYRTreeListNode::SetValue(int32_t AIndex, const String& AText)
{
  // The base node has no place to keep values, so a class that stores them must bring its own
  // SetValue, as the string node does.
  throw ENotSupportedException(ClassName() + L".SetValue");
}

int32_t TVYRTreeListNode::AbsoluteVisibleIndex() const
{
  TVYRTreeListNodeList* nodes = FTreeList->GetAbsoluteVisibleNodes();
  return nodes ? nodes->IndexOf(const_cast<TVYRTreeListNode*>(this)) : -1;
}

// True when each ancestor below the root is expanded. The node's own state does not count, nor
// does that of the root.
bool TVYRTreeListNode::ActualVisible() const
{
  TVYRTreeListNode* root = FTreeList->GetRootNode();
  for (TVYRTreeListNode* node = FParent; node && node != root; node = node->FParent)
    if (!node->FExpanded)
      return false;
  return true;
}

void TVYRTreeListNode::SetCheckMarkEnabled(bool AValue)
{
  if (FCheckMarkEnabled == AValue)
    return;
  FCheckMarkEnabled = AValue;
  FTreeList->Changed({tlChangeContent});
}

void STDMETHODCALLTYPE TVYRTreeListNode::SetChecked(bool AValue)
{
  if (AValue == Checked())
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // Stored before the children are visited, so their handlers already see the parent's new state.
  // A child that has the value returns at once and leaves its own subtree as it is. Unlike the
  // list's SetCheckState, this also changes children whose check mark is disabled.
  FChecked = AValue;
  if (FTreeList->GetAutoCheckChildren() && ChildrenLoaded())
    for (int32_t i = 0; i < FChildren->Count(); ++i)
      FChildren->Items(i)->SetChecked(AValue);
  FTreeList->DoNodeChecked(this);
  FTreeList->Changed({tlChangeCheckMarks});
}

TCheckBoxState TVYRTreeListNode::CheckState() const
{
  // With automatic parents the node's own mark is ignored once children are loaded; the state
  // comes from the direct children and can be grayed.
  if (ChildrenLoaded() && FTreeList->GetAutoCheckParents())
    return FChildren->CheckState();
  return FChecked ? cbChecked : cbUnchecked;
}

TVYRTreeListNode* TVYRTreeListNode::Children(int32_t AIndex)
{
  ChildrenNeeded();
  if (!FChildren)
    ListIndexError(AIndex);
  return FChildren->Items(AIndex);
}

void TVYRTreeListNode::SetChildrenCapacity(int32_t AValue)
{
  if (FChildren)
    FChildren->SetCapacity(AValue);
}

TCheckBoxState TVYRTreeListNode::ChildrenCheckState()
{
  ChildrenNeeded();
  return FChildren ? FChildren->CheckState() : cbUnchecked;
}

void TVYRTreeListNode::SetChildrenCheckState(TCheckBoxState AValue)
{
  ChildrenNeeded();
  if (FChildren)
    FChildren->SetCheckState(AValue);
}

int32_t TVYRTreeListNode::ChildrenCount()
{
  ChildrenNeeded();
  return FChildren ? FChildren->Count() : 0;
}

void STDMETHODCALLTYPE TVYRTreeListNode::SetExpanded(bool AValue)
{
  if (FExpanded == AValue)
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // Set before the load, so a handler that fills in the children sees the node as expanded.
  FExpanded = AValue;
  if (AValue)
    ChildrenNeeded();
  // Below a collapsed ancestor the change alters no displayed row, so nothing is reported.
  if (ActualVisible())
    StructChanged(false);
}

void TVYRTreeListNode::SetGroup(TVYRTreeListGroup* AValue)
{
  if (FGroup == AValue)
    return;
  // Linked to the new group before it leaves the old one: if adding raises, the node is still a
  // proper member of its former group.
  if (AValue)
    AValue->Links()->Add(this);
  if (FGroup)
  {
    TVYRTreeListNodeList* links = FGroup->Links();
    for (int32_t i = links->Count() - 1; i >= 0; --i)
      if (links->Items(i) == this)
      {
        links->Delete(i);
        break;
      }
  }
  // No change is reported: whoever links nodes to groups reports once for all of them (a
  // regroup runs inside the engine's own pass).
  FGroup = AValue;
}

void TVYRTreeListNode::SetImageIndex(int32_t AValue)
{
  if (FImageIndex == AValue)
    return;
  FImageIndex = AValue;
  FTreeList->Changed({tlChangeContent});
}

// Gives 0 for a node without a parent and -1 when the parent's list does not hold it. PrevSibling
// rejects both with one test.
int32_t TVYRTreeListNode::Index() const
{
  if (!FParent || !FParent->FChildren)
    return 0;
  return FParent->FChildren->IndexOf(const_cast<TVYRTreeListNode*>(this));
}

void TVYRTreeListNode::SetIndex(int32_t AValue)
{
  if (!FParent)
    return;
  TVYRTreeListNodeList* siblings = FParent->FChildren;
  int32_t count = siblings ? siblings->Count() : 0;
  // With three siblings, places 0 to 2 are accepted; asking for 3 raises an error that names 3 as
  // the limit.
  if (!siblings || !siblings->ChangePlace(siblings->IndexOf(this), AValue))
    throw EVYRTreeListException(Format(L"Index out of range (%d).  Must be >= 0 and < %d", {AValue, count}));
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  StructChanged(true);
}

// Nodes directly below the root have level 0, as the root does not count. A child of such a node
// has level 1.
int32_t TVYRTreeListNode::Level() const
{
  int32_t level = 0;
  for (const TVYRTreeListNode* node = this; node->FParent && node->FParent->FParent; node = node->FParent)
    ++level;
  return level;
}

TVYRTreeListNode* TVYRTreeListNode::NextSibling() const
{
  if (!FParent || !FParent->FChildren)
    return nullptr;
  TVYRTreeListNodeList* siblings = FParent->FChildren;
  int32_t index = siblings->IndexOf(const_cast<TVYRTreeListNode*>(this));
  if (index < 0 || index + 1 >= siblings->Count())
    return nullptr;
  return siblings->Items(index + 1);
}

TVYRTreeListNode* TVYRTreeListNode::PrevSibling() const
{
  int32_t index = Index();
  if (index <= 0)
    return nullptr;
  return FParent->FChildren->Items(index - 1);
}

void TVYRTreeListNode::SetParent(TVYRTreeListNode* AValue)
{
  // A node placed below itself or below one of its own descendants would close a ring, and every
  // walk up through the parents would then run forever.
  if (AValue && (AValue == this || IsChild(AValue)))
    RaiseInvalidParent();
  if (AValue == FParent)
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // Group membership depends on the list the node is in, so it ends with any change of parent. A
  // later regroup links the node again.
  SetGroup(nullptr);
  if (FParent && FParent->FChildren)
    FParent->FChildren->Remove(this);
  // A nil parent only takes the node out: handlers of a dying node still see where it was.
  if (AValue)
  {
    FParent = AValue;
    // The mark is written to the field directly: the node takes over its parent's state without a
    // checked event and without passing it to its own children.
    if (FTreeList->GetAutoCheckChildren())
      FChecked = AValue->Checked();
    if (!AValue->FChildren)
      AValue->FChildren = New<TVYRTreeListNodeList>();
    AValue->FChildren->Add(this);
  }
  StructChanged(true);
}

void STDMETHODCALLTYPE TVYRTreeListNode::SetSelected(bool AValue)
{
  if (FSelected == AValue)
    return;
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  // The tree list gets the value in a local that it can change, and what it leaves there is what
  // the node stores. A selection it refuses is thus not recorded.
  bool value = AValue;
  FTreeList->NodeSetSelected(this, value);
  FSelected = value;
}

TVYRTreeListNode* TVYRTreeListNode::TopLevel()
{
  TVYRTreeListNode* node = this;
  while (!node->IsTopLevel())
    node = node->FParent;
  return node;
}

TObject* STDMETHODCALLTYPE TVYRTreeListNode::GetChild()
{
  ChildrenNeeded();
  return FChildren && FChildren->Count() > 0 ? FChildren->First() : nullptr;
}

TObject* STDMETHODCALLTYPE TVYRTreeListNode::GetParent()
{
  // For navigation a grouped node hangs below its group, not below its parent in the tree.
  if (FGroup)
    return FGroup;
  return FParent;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListStringNode

void* TVYRTreeListStringNode::operator new(std::size_t ASize)
{
  // The size is passed on because a derived class inherits this operator and may be larger than
  // this one.
  return vyTreeListSlotPoolOf<TVYRTreeListStringNode>()->New(ASize);
}

void TVYRTreeListStringNode::operator delete(void* APtr, std::size_t ASize) noexcept
{
  vyTreeListSlotPoolOf<TVYRTreeListStringNode>()->Delete(APtr, ASize);
}

TVYRTreeListStringNode::~TVYRTreeListStringNode()
{
  // FFirstLength alone tells where the first value lives: in a block of its own above
  // FirstInlineChars, in the node itself up to and including it. The length and the store must
  // therefore change together.
  if (FFirstLength > FirstInlineChars)
    delete[] FFirstBlock;
}

String TVYRTreeListStringNode::GetValue(int32_t AIndex) const
{
  std::wstring_view text;
  PeekValue(AIndex, text);
  return String(text);
}

// Gives a view into the node's memory without copying. It holds until that value is changed or
// deleted. An index out of range yields an empty text, not an error. The first value is kept
// apart, so value 3 is found at FMoreValues[2].
bool TVYRTreeListStringNode::PeekValue(int32_t AIndex, std::wstring_view& AText) const
{
  if (AIndex < 0 || AIndex >= FValuesCount)
    AText = {};
  else if (AIndex == 0)
    AText = FirstValue();
  else
    AText = (*FMoreValues)[AIndex - 1];
  return true;
}

// A longer text's block is made before the old one goes, so a failed allocation keeps the value.
void TVYRTreeListStringNode::SetFirstValue(std::wstring_view AText)
{
  // The text must not be a view of the node's present first value, as the old block is deleted
  // before the copy. No terminating null is stored; readers use the length.
  const int32_t length = static_cast<int32_t>(AText.size());
  Char* block = length > FirstInlineChars ? new Char[AText.size()] : nullptr;
  if (FFirstLength > FirstInlineChars)
    delete[] FFirstBlock;
  if (block)
    FFirstBlock = block;
  std::copy(AText.begin(), AText.end(), block ? block : FFirstInline);
  FFirstLength = length;
}

void TVYRTreeListStringNode::SetValue(int32_t AIndex, const String& AText)
{
  if (AIndex < 0)
    return;
  std::wstring_view current;
  // FHasValues is part of the test so that the first value set on an empty node gets through even
  // when it is an empty text. Otherwise an equal text is neither stored nor reported.
  if (FHasValues && AIndex < FValuesCount && PeekValue(AIndex, current) && current == AText)
    return;
  if (AIndex >= FValuesCount && AIndex > 0)
  {
    if (!FMoreValues)
      FMoreValues = std::make_unique<std::vector<String>>();
    // Places 1 to AIndex need AIndex entries, since value 0 is not in the vector. Setting value 3
    // on a node with one value makes three entries: values 1 and 2 are empty, value 3 is written
    // below, and the count becomes 4.
    FMoreValues->resize(static_cast<size_t>(AIndex));
  }
  if (AIndex == 0)
    SetFirstValue(AText);
  else
    (*FMoreValues)[AIndex - 1] = AText;
  FHasValues = true;
  FValuesCount = std::max(FValuesCount, AIndex + 1);
  ValuesChanged(AIndex);
}

int32_t TVYRTreeListStringNode::GetValuesCapacity() const
{
  // The first value's place counts once a value or a further place exists.
  if (!FMoreValues || !FMoreValues->capacity())
    return FValuesCount > 0 ? 1 : 0;
  // One more than the vector's capacity, for the first value held in the node: room for four
  // further values is reported as 5.
  return static_cast<int32_t>(FMoreValues->capacity()) + 1;
}

// A capacity below the count cuts values off, and no change is reported for them. Going from five
// values to a capacity of 3 keeps the first value and two entries in the vector; a capacity of 0
// empties the first value as well.
void TVYRTreeListStringNode::SetValuesCapacity(int32_t AValue)
{
  if (AValue < 0 || AValue == GetValuesCapacity())
    return;
  FHasValues = true;
  if (AValue < FValuesCount)
  {
    if (FMoreValues)
      FMoreValues->resize(std::max(0, AValue - 1));
    if (AValue == 0)
      SetFirstValue({});
    FValuesCount = AValue;
  }
  if (AValue <= 1)
    FMoreValues.reset();
  else
  {
    if (!FMoreValues)
      FMoreValues = std::make_unique<std::vector<String>>();
    if (AValue - 1 > static_cast<int32_t>(FMoreValues->capacity()))
      FMoreValues->reserve(AValue - 1);
    else
      FMoreValues->shrink_to_fit();
  }
}

// The silent counterpart of DeleteValues: it reports nothing and cannot raise, as mass deletion
// requires. The block pointer is left as it was, but a length of 0 keeps the destructor from
// freeing it again.
void TVYRTreeListStringNode::ForgetValues() noexcept
{
  if (FFirstLength > FirstInlineChars)
    delete[] FFirstBlock;
  FFirstLength = 0;
  FMoreValues.reset();
  FValuesCount = 0;
  FHasValues = false;
}

void TVYRTreeListStringNode::DeleteValues()
{
  if (!FHasValues)
    return;
  SetFirstValue({});
  FMoreValues.reset();
  FValuesCount = 0;
  FHasValues = false;
  // An index of -1 stands for the values as a whole, not for one column.
  ValuesChanged(-1);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumn

TVYRTreeListColumn::TVYRTreeListColumn(TCollection* ACollection) : TVYRCollectionItem(ACollection)
{
  TVYRTreeListColumn::InitializeFields();
}

// Several of these values appear again as defaults in the published list above, and the two must
// be changed together. A property left out of a stream because it has its default comes back right
// only if a new column starts with that value.
void TVYRTreeListColumn::InitializeFields()
{
  FAutoBestFit = false;
  FCanResize = true;
  FCaption.clear();
  FCompareMode = tlcmSmart;
  FImageIndex = -1;
  FTag = 0;
  FTextAlign = taLeftJustify;
  FTextVisible = true;
  FVisible = true;
  FWidth = 100;
}

TVYRTreeListColumns* TVYRTreeListColumn::Columns() const
{
  return static_cast<TVYRTreeListColumns*>(Collection());
}

IVYRTreeList* TVYRTreeListColumn::TreeList() const
{
  TVYRTreeListColumns* columns = Columns();
  return columns ? columns->TreeList() : nullptr;
}

void TVYRTreeListColumn::Changed(const TVYRTreeListChanges& AChanges)
{
  if (IVYRTreeList* treeList = TreeList())
    treeList->Changed(AChanges);
}

void TVYRTreeListColumn::ApplyBestFit()
{
  IVYRTreeList* treeList = TreeList();
  // A column with automatic width has CanResize off, hence the second test. SetWidthCore is used
  // because SetWidth would switch the automatic width off.
  if (treeList && (FCanResize || FAutoBestFit))
    SetWidthCore(treeList->CalculateBestFit(this));
}

void TVYRTreeListColumn::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TVYRTreeListColumn::StaticClass()))
  {
    auto* source = static_cast<TVYRTreeListColumn*>(ASource);
    // The fields are copied directly, so one structure change covers them all. The tag, the draw
    // position and the sort direction stay the column's own. A source of another class goes to the
    // inherited method.
    FAutoBestFit = source->FAutoBestFit;
    FCanResize = source->FCanResize;
    FCaption = source->FCaption;
    FImageIndex = source->FImageIndex;
    FCompareMode = source->FCompareMode;
    FTextAlign = source->FTextAlign;
    FTextVisible = source->FTextVisible;
    FVisible = source->FVisible;
    FWidth = source->FWidth;
    Changed({tlChangeStruct});
    return;
  }
  TVYRCollectionItem::Assign(ASource);
}

void TVYRTreeListColumn::Localize(const String& ASection)
{
  // The key uses the place in the collection, counted from 0, so the third column reads c[2].
  // Moving a column in the draw order does not change its key.
  SetCaption(LangGet(ASection, L"c[" + IntToStr(Index()) + L"]", FCaption));
}

void TVYRTreeListColumn::SetAutoBestFit(bool AValue)
{
  if (FAutoBestFit == AValue)
    return;
  FAutoBestFit = AValue;
  if (AValue)
  {
    // Automatic width and resizing by hand exclude each other: each setter that switches one on
    // switches the other off. Switching the automatic width off does not bring CanResize back.
    FCanResize = false;
    Changed({tlChangeLayout});
  }
}

void TVYRTreeListColumn::SetCanResize(bool AValue)
{
  if (FCanResize == AValue)
    return;
  FCanResize = AValue;
  FAutoBestFit = false;
  Changed({tlChangeLayout});
}

void TVYRTreeListColumn::SetCaption(const String& AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  Changed({tlChangeContent});
}

void TVYRTreeListColumn::SetCompareMode(TVYRTreeListCompareMode AValue)
{
  if (FCompareMode == AValue)
    return;
  FCompareMode = AValue;
  Changed({tlChangeResort});
}

int32_t TVYRTreeListColumn::DrawIndex() const
{
  TVYRTreeListColumns* columns = Columns();
  return columns ? columns->FDrawOrder->IndexOf(const_cast<TVYRTreeListColumn*>(this)) : -1;
}

void TVYRTreeListColumn::SetDrawIndex(int32_t AValue)
{
  TVYRTreeListColumns* columns = Columns();
  if (!columns)
    return;
  TVYRTreeListColumnList* order = columns->FDrawOrder;
  int32_t current = order->IndexOf(this);
  // A target out of range goes to the nearest end: with four columns, 9 becomes 3. The inner
  // maximum keeps the bounds in order when the list is empty.
  int32_t target = std::clamp(AValue, 0, std::max(order->Count() - 1, 0));
  if (current < 0 || current == target)
    return;
  order->Move(current, target);
  Changed({tlChangeStruct});
}

void TVYRTreeListColumn::SetImageIndex(int32_t AValue)
{
  if (FImageIndex == AValue)
    return;
  FImageIndex = AValue;
  // The header lays its caption and image out again.
  Changed({tlChangeLayout});
}

void TVYRTreeListColumn::SetTextAlign(TAlignment AValue)
{
  if (FTextAlign == AValue)
    return;
  FTextAlign = AValue;
  Changed({tlChangeContent});
}

void TVYRTreeListColumn::SetTextVisible(bool AValue)
{
  if (FTextVisible == AValue)
    return;
  FTextVisible = AValue;
  // The header lays its caption and image out again.
  Changed({tlChangeLayout});
}

void TVYRTreeListColumn::SetVisible(bool AValue)
{
  if (FVisible == AValue)
    return;
  TVYRTreeListColumns* columns = Columns();
  if (!columns)
  {
    FVisible = AValue;
    return;
  }
  TUpdateGuard<TVYRTreeListColumns> update(columns);
  FVisible = AValue;
  VisibleChanged();
}

void TVYRTreeListColumn::VisibleChanged()
{
  // A column whose visibility changes leaves the sort order, and the resort is requested only if
  // it was part of it. The group-by list is not touched.
  if (IVYRTreeList* treeList = TreeList())
    if (RemoveFromList(treeList->GetSortByList(), this, true))
      Changed({tlChangeResort});
  Changed({tlChangeStruct});
}

void TVYRTreeListColumn::SetWidth(int32_t AValue)
{
  if (FWidth == AValue)
    return;
  // A width set explicitly ends the automatic fit, which would otherwise replace it at the next
  // best fit. Setting the width the column already has returns earlier and leaves the fit on.
  SetAutoBestFit(false);
  SetWidthCore(AValue);
}

void TVYRTreeListColumn::SetWidthCore(int32_t AValue)
{
  // Keeps the column at least 2 wide, so asking for 0 gives 2. The comparison follows the limit,
  // so repeated requests below it report nothing.
  AValue = std::max(AValue, 2);
  if (FWidth == AValue)
    return;
  FWidth = AValue;
  Changed({tlChangeLayout});
}

int32_t TVYRTreeListColumn::SortByIndex() const
{
  IVYRTreeList* treeList = TreeList();
  TVYRTreeListColumnList* list = treeList ? treeList->GetSortByList() : nullptr;
  return list ? list->IndexOf(const_cast<TVYRTreeListColumn*>(this)) : -1;
}

int32_t TVYRTreeListColumn::GroupByIndex() const
{
  IVYRTreeList* treeList = TreeList();
  TVYRTreeListColumnList* list = treeList ? treeList->GetGroupByList() : nullptr;
  return list ? list->IndexOf(const_cast<TVYRTreeListColumn*>(this)) : -1;
}

// Neighbours are taken from the draw order, not from the collection, and hidden columns are
// included. An index of 0 or more also proves that the columns object exists.
TVYRTreeListColumn* TVYRTreeListColumn::NextSibling() const
{
  int32_t index = DrawIndex();
  TVYRTreeListColumns* columns = Columns();
  if (index < 0 || index + 1 >= columns->FDrawOrder->Count())
    return nullptr;
  return columns->FDrawOrder->Items(index + 1);
}

TVYRTreeListColumn* TVYRTreeListColumn::PrevSibling() const
{
  int32_t index = DrawIndex();
  if (index <= 0)
    return nullptr;
  return Columns()->FDrawOrder->Items(index - 1);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumns

TVYRTreeListColumns::TVYRTreeListColumns(IVYRTreeList* ATreeList)
    : TCollection(TVYRTreeListColumn::StaticClass()), FTreeList(ATreeList), FDrawOrder(New<TVYRTreeListColumnList>())
{
}

TVYRTreeListColumns::~TVYRTreeListColumns()
{
  FDrawOrder->Free();
}

TCollectionItemClass TVYRTreeListColumns::GetColumnClass()
{
  return TVYRTreeListColumn::StaticClass();
}

TVYRTreeListColumn* TVYRTreeListColumns::Add(const String& ACaption)
{
  TUpdateGuard<TVYRTreeListColumns> update(this);
  // Creating the item with this collection as its owner also enters it here, and Notify then
  // appends it to the draw order. No separate add is needed.
  auto* column = static_cast<TVYRTreeListColumn*>(GetColumnClass()->Create(this));
  column->SetCaption(ACaption);
  return column;
}

void TVYRTreeListColumns::ApplyBestFit(bool AOnlyAuto)
{
  TUpdateGuard<TVYRTreeListColumns> update(this);
  for (int32_t i = 0; i < Count(); ++i)
    if (!AOnlyAuto || Items(i)->AutoBestFit())
      Items(i)->ApplyBestFit();
}

TVYRTreeListColumn* TVYRTreeListColumns::FindByCaption(const String& AText) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (vySameText(Items(i)->Caption(), AText))
      return Items(i);
  return nullptr;
}

int32_t TVYRTreeListColumns::VisibleCount() const
{
  int32_t result = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Visible())
      ++result;
  return result;
}

// The columns count no updates themselves. They pass them to the tree list, so a guard on the
// columns holds back changes of the whole list.
void TVYRTreeListColumns::BeginUpdate()
{
  if (FTreeList)
    FTreeList->BeginUpdate();
}

void TVYRTreeListColumns::EndUpdate()
{
  if (FTreeList)
    FTreeList->EndUpdate();
}

void TVYRTreeListColumns::Localize(const String& ASection)
{
  TUpdateGuard<TVYRTreeListColumns> update(this);
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->Localize(ASection);
}

TVYRTreeListColumnList* TVYRTreeListColumns::SortByList() const
{
  return FTreeList ? FTreeList->GetSortByList() : nullptr;
}

TVYRTreeListColumnList* TVYRTreeListColumns::GroupByList() const
{
  return FTreeList ? FTreeList->GetGroupByList() : nullptr;
}

TPersistent* TVYRTreeListColumns::GetOwner()
{
  return FTreeList ? FTreeList->GetObject() : nullptr;
}

// Keeps the draw order in step with the collection. Any action other than adding takes the column
// out of the draw, group and sort lists, which would otherwise keep a pointer to it after it has
// gone.
void TVYRTreeListColumns::Notify(TCollectionItem* AItem, TCollectionNotification AAction)
{
  auto* column = static_cast<TVYRTreeListColumn*>(AItem);
  if (AAction == cnAdded)
    FDrawOrder->Add(column);
  else
  {
    int32_t index = FDrawOrder->IndexOf(column);
    if (index >= 0)
      FDrawOrder->Delete(index);
    RemoveFromList(GroupByList(), column, false);
    RemoveFromList(SortByList(), column, true);
  }
  TCollection::Notify(AItem, AAction);
}

void TVYRTreeListColumns::Update(TCollectionItem* AItem)
{
  TCollection::Update(AItem);
  // An item means that this one column changed, which needs a new layout; nil means that the set
  // of columns changed.
  if (FTreeList)
    FTreeList->Changed({AItem ? tlChangeLayout : tlChangeStruct});
}

namespace
{
#pragma pack(push, 1)
// One column of the saved layout.
struct TColumnLayoutRecord
{
  uint8_t DrawIndex;
  uint8_t SortDirection; // 255: not sorted by, else the direction - 1
  int16_t SortByIndex;
  uint8_t Visible;
  uint16_t Width;
};
#pragma pack(pop)
// The record is written as raw bytes, so its size is part of the saved format. Unpacked, Width
// would move from offset 5 to 6 and the record would take 8 bytes.
static_assert(sizeof(TColumnLayoutRecord) == 7);
} // namespace

// Writes one record per column in collection order, with neither a count nor a name. A layout
// therefore fits only columns that stand in the same order when it is loaded.
void TVYRTreeListColumns::ConfigSave(TStream* AStream)
{
  for (int32_t i = 0; i < Count(); ++i)
  {
    TVYRTreeListColumn* column = Items(i);
    TColumnLayoutRecord record;
    record.DrawIndex = static_cast<uint8_t>(column->DrawIndex());
    int32_t sortIndex = column->SortByIndex();
    record.SortDirection = sortIndex < 0 ? 255 : static_cast<uint8_t>(static_cast<int32_t>(column->SortDirection()) - 1);
    // An unsorted column has -1 here, which ConfigLoad skips.
    record.SortByIndex = static_cast<int16_t>(sortIndex);
    record.Visible = column->Visible() ? 1 : 0;
    record.Width = static_cast<uint16_t>(column->Width());
    AStream->WriteBuffer(&record, sizeof(record));
  }
}

// Works in two passes: the records are read into tables that map a position to a column, and the
// tables are then applied from position 0 upwards. Records arrive in collection order, so
// positions could not be applied correctly while reading.
void TVYRTreeListColumns::ConfigLoad(TStream* AStream)
{
  TUpdateGuard<TVYRTreeListColumns> update(this);
  TVYRTreeListColumnList* sortBy = SortByList();
  ClearSortList(sortBy);
  const int32_t count = Count();
  std::vector<int32_t> drawOrder(count, -1);
  std::vector<int32_t> sortOrder(count, -1);
  std::vector<uint8_t> directions(count, 0);
  const bool canHide = FTreeList && FTreeList->ColumnsCanCustomizeVisibility();
  for (int32_t i = 0; i < count; ++i)
  {
    TColumnLayoutRecord record;
    // A short stream ends the reading without an error. Columns already read keep their new width
    // and visibility, and the others stay as they are.
    if (AStream->Read(&record, sizeof(record)) < static_cast<int32_t>(sizeof(record)))
      break;
    TVYRTreeListColumn* column = Items(i);
    if (canHide)
      column->SetVisible(record.Visible != 0);
    if (column->CanResize())
      column->SetWidth(record.Width);
    if (record.DrawIndex <= count - 1)
      drawOrder[record.DrawIndex] = i;
    // Positions outside the columns are ignored, and of two records with the same position the
    // later wins. As each column has one record, no column can enter the sort list twice.
    if (record.SortByIndex >= 0 && record.SortByIndex <= count - 1)
    {
      sortOrder[record.SortByIndex] = i;
      directions[i] = record.SortDirection;
    }
  }
  if (FTreeList && FTreeList->ColumnsCanCustomizeOrder())
    for (int32_t j = 0; j < count && drawOrder[j] != -1; ++j)
      Items(drawOrder[j])->SetDrawIndex(j);
  // Only the columns that take a place in the sort order get a direction. A direction code other
  // than the two a layout holds (damaged or foreign) sorts ascending, as a new sort starts: taken
  // as it is, it would put a value outside the enumeration into every later sort.
  for (int32_t j = 0; j < count && sortOrder[j] != -1; ++j)
  {
    TVYRTreeListColumn* column = Items(sortOrder[j]);
    // The field is written directly, so the single resort below covers all columns.
    column->FSortDirection = directions[sortOrder[j]] == 1 ? sdDescending : sdAscending;
    if (sortBy)
      sortBy->Add(column);
  }
  // Reported even when no record was read, because the old sort was cleared at the start.
  if (FTreeList)
    FTreeList->Changed({tlChangeResort});
}

void TVYRTreeListColumns::ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& AKey)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  ConfigSave(stream.Get());
  stream->SetPosition(0);
  AIni->WriteStream(ASection, AKey, stream.Get());
}

void TVYRTreeListColumns::ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& AKey)
{
  // A missing key leaves the present layout and sort untouched.
  if (!AIni->ExistsKey(ASection, AKey))
    return;
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  // Text that does not decode leaves the stream empty: the sort is still reset.
  AIni->ReadStream(ASection, AKey, stream.Get());
  // Filling the stream leaves its position at the end, and reading from there would find no
  // record.
  stream->SetPosition(0);
  ConfigLoad(stream.Get());
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListGroup

TVYRTreeListGroup::TVYRTreeListGroup(const String& ACaption, TVYRTreeListGroups* AOwner)
    : FCaption(ACaption), FLinks(New<TVYRTreeListNodeList>()), FOwner(AOwner)
{
}

TVYRTreeListGroup::~TVYRTreeListGroup()
{
  FLinks->Free();
}

void TVYRTreeListGroup::BeforeDestruction()
{
  // The tree list is told first, while the group still has its links and its place.
  if (IVYRTreeList* treeList = GetTreeList())
    treeList->GroupRemoving(this);
  // Nodes still listed here would keep a dangling group.
  for (int32_t i = 0; i < FLinks->Count(); ++i)
    if (FLinks->Items(i)->FGroup == this)
      FLinks->Items(i)->FGroup = nullptr;
  FLinks->Clear();
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  TVYRUnknownPersistent::BeforeDestruction();
}

bool TVYRTreeListGroup::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IVYRTreeNodeLink>()))
    *AObj = static_cast<IVYRTreeNodeLink*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRSelectableObject>()))
    *AObj = static_cast<IVYRSelectableObject*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRExpandableObject>()))
    *AObj = static_cast<IVYRExpandableObject*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRCheckableObject>()))
    *AObj = static_cast<IVYRCheckableObject*>(this);
  else if (IsEqualIID(AIID, IIDOf<IVYRObjectLinksSupport>()))
    *AObj = static_cast<IVYRObjectLinksSupport*>(this);
  else if (!TVYRUnknownPersistent::GetInterface(AIID, AObj))
  {
    // What the header row showing the group answers (its hot tracking).
    IVYRTreeList* treeList = GetTreeList();
    return treeList && SUCCEEDED(treeList->QueryChildInterface(this, AIID, AObj)) && *AObj;
  }
  return true;
}

HRESULT STDMETHODCALLTYPE TVYRTreeListGroup::QueryInterface(REFIID AIID, void** AObj)
{
  HRESULT result = QueryInterfaceFromTable(this, AIID, AObj);
  if (FAILED(result))
    if (IVYRTreeList* treeList = GetTreeList())
      result = treeList->QueryChildInterface(this, AIID, AObj);
  return result;
}

// A group reaches the tree list through the list that owns it, so the answer is nil for a group
// without an owner. The callers test for that.
IVYRTreeList* TVYRTreeListGroup::GetTreeList() const
{
  return FOwner ? FOwner->TreeList() : nullptr;
}

void STDMETHODCALLTYPE TVYRTreeListGroup::SetExpanded(bool AValue)
{
  if (FExpanded == AValue)
    return;
  FExpanded = AValue;
  if (IVYRTreeList* treeList = GetTreeList())
    treeList->Changed({tlChangeStruct});
}

int32_t TVYRTreeListGroup::Index() const
{
  return FOwner ? FOwner->IndexOf(const_cast<TVYRTreeListGroup*>(this)) : -1;
}

namespace
{
// A node counts as selected when it is, with all its children when it is expanded.
bool NodeCountsSelected(TVYRTreeListNode* ANode)
{
  if (!ANode->Selected())
    return false;
  if (ANode->Expanded())
    if (TVYRTreeListNodeList* children = ANode->ChildList())
      for (int32_t i = 0; i < children->Count(); ++i)
        if (!NodeCountsSelected(children->Items(i)))
          return false;
  return true;
}

void SelectNodeDeep(TVYRTreeListNode* ANode, bool AValue)
{
  // Descends through expanded nodes only, just as NodeCountsSelected does, so Selected reads back
  // the same set of nodes that SetSelected wrote.
  ANode->SetSelected(AValue);
  if (ANode->Expanded())
    if (TVYRTreeListNodeList* children = ANode->ChildList())
      for (int32_t i = 0; i < children->Count(); ++i)
        SelectNodeDeep(children->Items(i), AValue);
}
} // namespace

// One unselected node is enough for false. A group without linked nodes answers true.
bool TVYRTreeListGroup::Selected() const
{
  for (int32_t i = FLinks->Count() - 1; i >= 0; --i)
    if (!NodeCountsSelected(FLinks->Items(i)))
      return false;
  return true;
}

void STDMETHODCALLTYPE TVYRTreeListGroup::SetSelected(bool AValue)
{
  IVYRTreeList* treeList = GetTreeList();
  if (treeList)
    treeList->BeginUpdate();
  // The tree list may be nil here, so the update is opened and closed by hand. The guard closes it
  // even when a selection handler raises.
  TLeaveGuard end([treeList] {
    if (treeList)
      treeList->EndUpdate();
  });
  for (int32_t i = 0; i < FLinks->Count(); ++i)
    SelectNodeDeep(FLinks->Items(i), AValue);
}

TVYRTreeListGroup* TVYRTreeListGroup::NextSibling() const
{
  int32_t index = Index();
  if (index < 0 || index + 1 >= FOwner->Count())
    return nullptr;
  return FOwner->Items(index + 1);
}

TVYRTreeListGroup* TVYRTreeListGroup::PrevSibling() const
{
  int32_t index = Index();
  return index >= 1 ? FOwner->Items(index - 1) : nullptr;
}

TObject* STDMETHODCALLTYPE TVYRTreeListGroup::GetChild()
{
  return FLinks->Count() > 0 ? FLinks->First() : nullptr;
}

int32_t STDMETHODCALLTYPE TVYRTreeListGroupSortDataComparer::Compare(
    TVYRTreeListGroup* const& ALeft, TVYRTreeListGroup* const& ARight)
{
  // Compared, not subtracted: the empty groups' sentinel would overflow a difference.
  return ALeft->SortData() < ARight->SortData() ? -1 : ALeft->SortData() > ARight->SortData() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListGroups

TVYRTreeListGroups::TVYRTreeListGroups(IVYRTreeList* ATreeList)
    : TVYRObjectListOf<TVYRTreeListGroup>(true), FTreeList(ATreeList)
{
}

TVYRTreeListGroup* TVYRTreeListGroups::Add(const String& ACaption)
{
  // Captions are unique within the list: adding one that exists returns the present group. Callers
  // must not assume that the result is new or empty.
  if (TVYRTreeListGroup* group = Find(ACaption))
    return group;
  TVYRTreeListGroup* group = CreateGroup(ACaption);
  // Frees the group if the list cannot take it; from then on the list owns it.
  TFailureGuard drop([group] { group->Free(); });
  TVYRObjectListOf<TVYRTreeListGroup>::Add(group);
  drop.Dismiss();
  return group;
}

TVYRTreeListGroup* TVYRTreeListGroups::Find(const String& ACaption) const
{
  auto it = FByCaption.find(ACaption);
  return it == FByCaption.end() ? nullptr : it->second;
}

TVYRTreeListGroup* TVYRTreeListGroups::CreateGroup(const String& ACaption)
{
  return New<TVYRTreeListGroup>(ACaption, this);
}

// Empties the groups' side only: the nodes' own group pointers are not changed here.
void TVYRTreeListGroups::ClearLinks()
{
  for (int32_t i = Count() - 1; i >= 0; --i)
    Items(i)->Links()->Clear();
}

void TVYRTreeListGroups::Validate()
{
  // Runs from the end, as a deletion shifts the groups behind it.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Links()->Count() == 0)
      Delete(i);
}

void TVYRTreeListGroups::SetExpanded(bool AValue)
{
  TUpdateGuard<IVYRTreeList> update(FTreeList.Get());
  for (int32_t i = Count() - 1; i >= 0; --i)
    Items(i)->SetExpanded(AValue);
}

void TVYRTreeListGroups::SortByNodeIndex()
{
  TVYRTreeListNode* root = FTreeList ? FTreeList->GetRootNode() : nullptr;
  if (!root || !root->ChildList())
    return;
  // Only the root's direct children get a stamp here. Each group then takes the stamp of its first
  // linked node: if X starts with node 3 and Y with node 1, Y comes before X. Groups without links
  // get the largest value and go to the end.
  root->ChildList()->InitSortData();
  for (TVYRTreeListGroup* group : *this)
    group->SetSortData(group->Links()->Count() > 0 ? group->Links()->First()->SortData() : INT32_MAX);
  TVYRTreeListGroupSortDataComparer comparer;
  Sort(&comparer);
}

void TVYRTreeListGroups::Move(int32_t ATargetIndex, const std::vector<TVYRTreeListGroup*>& AGroups)
{
  // All groups are checked before anything changes, so a foreign group leaves the order as it was.
  for (TVYRTreeListGroup* group : AGroups)
    if (IndexOf(group) < 0)
      throw EInvalidArgument(L"The group has different owner");
  // A group named twice moves once: the list must not hold (and later free) it twice.
  std::vector<TVYRTreeListGroup*> moved;
  for (TVYRTreeListGroup* group : AGroups)
    if (std::find(moved.begin(), moved.end(), group) == moved.end())
      moved.push_back(group);
  // The moved slots are emptied but still count for the target index.
  std::vector<TVYRTreeListGroup*> order(begin(), end());
  for (TVYRTreeListGroup*& slot : order)
    if (std::find(moved.begin(), moved.end(), slot) != moved.end())
      slot = nullptr;
  // The target counts places in the old order, and the limit allows one past the end. Moving B to
  // 3 in A B C D inserts it before D while its old place is still there as a gap; removing the gap
  // gives A C B D.
  size_t target = static_cast<size_t>(std::clamp<int32_t>(ATargetIndex, 0, static_cast<int32_t>(order.size())));
  order.insert(order.begin() + target, moved.begin(), moved.end());
  std::erase(order, nullptr);
  {
    // Re-filled without freeing and without touching the caption dictionary.
    ++FMoving;
    TLeaveGuard endMove([this] {
      --FMoving;
      SetOwnObjects(true);
    });
    // With ownership off, Clear empties the list without freeing the groups, which the local
    // vector keeps meanwhile. The guard turns ownership on again even if refilling raises.
    SetOwnObjects(false);
    Clear();
    for (TVYRTreeListGroup* group : order)
      TVYRObjectListOf<TVYRTreeListGroup>::Add(group);
  }
  if (FTreeList)
    FTreeList->Changed({tlChangeGroupOrder});
}

void TVYRTreeListGroups::Notify(TVYRTreeListGroup* const& AItem, TCollectionNotification AAction)
{
  // During a move the same groups leave and return, so the dictionary stays valid and is left
  // alone.
  if (FMoving == 0 && AItem)
  {
    if (AAction == cnAdded)
      FByCaption[AItem->Caption()] = AItem;
    else if (AAction == cnExtracted || AAction == cnRemoved)
    {
      auto it = FByCaption.find(AItem->Caption());
      // The entry is erased only if it names this very group. This happens before the inherited
      // call, which may free the group whose caption is read here.
      if (it != FByCaption.end() && it->second == AItem)
        FByCaption.erase(it);
    }
  }
  TVYRObjectListOf<TVYRTreeListGroup>::Notify(AItem, AAction);
}

// ---------------------------------------------------------------------------------------------
// Value comparison

int32_t vyTreeListLeadingInteger(std::wstring_view AText)
{
  // Reads blanks, a sign, a base prefix and then digits up to the first character that is not one.
  // So "  -12px" gives -12, "$1F" gives 31, "0x10" gives 16, and a text without leading digits
  // gives 0.
  size_t i = 0;
  const size_t n = AText.size();
  while (i < n && (AText[i] == L' ' || AText[i] == L'\t'))
    ++i;
  bool negative = false;
  if (i < n && (AText[i] == L'-' || AText[i] == L'+'))
    negative = AText[i++] == L'-';
  int32_t base = 10;
  if (i < n && AText[i] == L'$')
  {
    base = 16;
    ++i;
  }
  else if (i < n && (AText[i] == L'x' || AText[i] == L'X'))
  {
    base = 16;
    ++i;
  }
  else if (i + 1 < n && AText[i] == L'0' && (AText[i + 1] == L'x' || AText[i + 1] == L'X'))
  {
    base = 16;
    i += 2;
  }
  // The magnitude saturates just past the range, so a long number keeps its sign.
  const int64_t limit = int64_t(INT32_MAX) + 1;
  int64_t value = 0;
  for (; i < n; ++i)
  {
    Char c = AText[i];
    int32_t digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      break;
    // The limit is 2147483648, so the 64-bit product cannot overflow however many digits follow.
    // For 9999999999 the value stops there and is returned as 2147483647; with a minus sign it
    // becomes -2147483648, which just fits the result.
    value = std::min(value * base + digit, limit);
  }
  if (negative)
    return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// Returns a negative number, zero or a positive number for the sort. In integer mode only the
// leading numbers count, so "12 a" and "12 b" are equal.
int32_t vyTreeListCompareValues(std::wstring_view A, std::wstring_view B, TVYRTreeListCompareMode AMode)
{
  switch (AMode)
  {
  case tlcmInteger:
  {
    // Compared, not subtracted: the difference of two integers can overflow and flip the sign.
    int32_t a = vyTreeListLeadingInteger(A);
    int32_t b = vyTreeListLeadingInteger(B);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  case tlcmSmart:
    // The lengths are passed along because a view need not end with a null character.
    return vyLogicalCompare(A.data(), B.data(), static_cast<int32_t>(A.size()), static_cast<int32_t>(B.size()), true);
  default:
    return vyCompareStrings(A.data(), B.data(), static_cast<int32_t>(A.size()), static_cast<int32_t>(B.size()), false);
  }
}
