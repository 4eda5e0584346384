// The data model of the tree list: nodes with their values, lazy children and check marks, the
// columns with their saved layout, and the groups of top-level nodes. Every change goes to the
// owning engine through IVYRTreeList as a set of change bits; nothing here paints.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Classes.h"
#include "System.SysUtils.h"
#include "Vcl.Graphics.h"
#include "Vcl.StdCtrls.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"

#include <functional>
#include <new>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class TVYRTreeListNode;
class TVYRTreeListNodeList;
class TVYRTreeListColumn;
class TVYRTreeListColumns;
class TVYRTreeListColumnList;
class TVYRTreeListGroup;
class TVYRTreeListGroups;

VYR_EXCEPTION(EVYRTreeListException, Exception)

// The change bits the model reports (the engine gives every bit its meaning).
constexpr int32_t tlChangeContent = 0;
constexpr int32_t tlChangeLayout = 2;
constexpr int32_t tlChangeStruct = 3;
constexpr int32_t tlChangeCheckMarks = 4;
constexpr int32_t tlChangeResort = 6;
constexpr int32_t tlChangeRegroup = 7;
constexpr int32_t tlChangeGroupOrder = 12;

using TVYRTreeListChanges = TVYRCompoundControlChanges;

// How nodes, columns and groups reach their engine.
struct IVYRTreeList : IUnknown
{
  virtual void STDMETHODCALLTYPE BeginLongOperation() = 0;
  virtual void STDMETHODCALLTYPE EndLongOperation() = 0;
  virtual void STDMETHODCALLTYPE BeginUpdate() = 0;
  virtual void STDMETHODCALLTYPE EndUpdate() = 0;
  virtual void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges& AChanges) = 0;
  virtual bool STDMETHODCALLTYPE ColumnsCanCustomizeOrder() = 0;
  virtual bool STDMETHODCALLTYPE ColumnsCanCustomizeVisibility() = 0;
  // The best-fit width of a column in 96-DPI pixels.
  virtual int32_t STDMETHODCALLTYPE CalculateBestFit(TVYRTreeListColumn* AColumn) = 0;
  virtual TVYRTreeListNode* STDMETHODCALLTYPE CreateNode() = 0;
  virtual TVYRTreeListNodeList* STDMETHODCALLTYPE GetAbsoluteVisibleNodes() = 0;
  virtual bool STDMETHODCALLTYPE GetAutoCheckParents() = 0;
  virtual bool STDMETHODCALLTYPE GetAutoCheckChildren() = 0;
  virtual TVYRTreeListColumnList* STDMETHODCALLTYPE GetGroupByList() = 0;
  virtual TPersistent* STDMETHODCALLTYPE GetObject() = 0;
  virtual TVYRTreeListNode* STDMETHODCALLTYPE GetRootNode() = 0;
  virtual TVYRTreeListColumnList* STDMETHODCALLTYPE GetSortByList() = 0;
  // Lets the view cell of a node or group answer interface queries for it.
  virtual HRESULT STDMETHODCALLTYPE QueryChildInterface(TObject* AChild, REFIID AIID, void** AObj) = 0;
  virtual void STDMETHODCALLTYPE GroupRemoving(TVYRTreeListGroup* AGroup) = 0;
  virtual void STDMETHODCALLTYPE DoNodeChecked(TVYRTreeListNode* ANode) = 0;
  virtual void STDMETHODCALLTYPE DoGetNodeChildren(TVYRTreeListNode* ANode) = 0;
  virtual void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode* ANode) = 0;
  // The engine may refuse a selection by turning AValue to false.
  virtual void STDMETHODCALLTYPE NodeSetSelected(TVYRTreeListNode* ANode, bool& AValue) = 0;
  // AIndex -1: every value.
  virtual void STDMETHODCALLTYPE NodeValuesChanged(int32_t AIndex) = 0;
};
VYR_DECLARE_IID(IVYRTreeList, 0x8C2E4F17, 0x5B90, 0x4A63, 0xA1, 0xD4, 0x3E, 0x77, 0x0B, 0x92, 0x6C, 0x11)

// The tree walk of the compound engine: a node's first child and its parent object (its
// group, when it has one).
struct IVYRTreeNodeLink : IUnknown
{
  virtual TObject* STDMETHODCALLTYPE GetChild() = 0;
  virtual TObject* STDMETHODCALLTYPE GetParent() = 0;
};
VYR_DECLARE_IID(IVYRTreeNodeLink, 0x8C2E4F17, 0x5B90, 0x4A63, 0xA1, 0xD4, 0x3E, 0x77, 0x0B, 0x92, 0x6C, 0x12)

using TVYRTreeListNodeFilterFunc = std::function<bool(TVYRTreeListNode* ANode)>;
using TVYRTreeListNodeForEachFunc = std::function<void(TVYRTreeListNode* ANode)>;

// ---------------------------------------------------------------------------------------------
// Storage of many small objects

// Slots of one size cut from large blocks of committed memory. A list of a million rows makes
// as many nodes and row cells: one by one from the heap each costs its allocation, and under
// Wine the heap commits its growth 64 KB at a time, each commit a mapping call. Freed slots are
// reused; the blocks go back to the system once the last slot is freed. Thread-safe.
//
// The first write of fresh memory costs more than the objects made in it (about 3.5 ns a byte
// under Wine on the build machines, a page fault for every 4 KB). Once its first block is full, a
// pool keeps up to AheadBlocks further blocks of the largest size mapped and written once by pool
// threads while it fills the current one, so that cost runs beside the caller's work.
class VYR_API TVYRTreeListSlotPool
{
public:
  static constexpr size_t FirstBlockSize = 256 * 1024;
  static constexpr size_t LargestBlockSize = 2 * 1024 * 1024;
  static constexpr int32_t AheadBlocks = 2;

  explicit TVYRTreeListSlotPool(size_t ASlotSize) : FObjectSize(ASlotSize), FSlotSize((ASlotSize + 15) & ~size_t(15)) {}
  TVYRTreeListSlotPool(const TVYRTreeListSlotPool&) = delete;
  TVYRTreeListSlotPool& operator=(const TVYRTreeListSlotPool&) = delete;

  size_t SlotSize() const { return FSlotSize; }
  // Raises std::bad_alloc when the system has no memory left.
  void* Allocate();
  void Release(void* ASlot) noexcept;
  // Releases ACount slots under one lock: freeing a whole tree takes the lock once per batch,
  // not once per node.
  void ReleaseBatch(void* const* ASlots, size_t ACount) noexcept;
  // Between the two the blocks stay even when every slot is freed: a rebuild that frees all its
  // objects and makes as many again reuses memory already mapped instead of mapping it afresh.
  void Hold();
  void Unhold() noexcept;
  // For a class's own operator new and delete: objects of the pool's size come from it, those of a
  // derived class (another size) from the heap.
  void* New(size_t ASize) { return ASize == FObjectSize ? Allocate() : ::operator new(ASize); }
  void Delete(void* APtr, size_t ASize) noexcept
  {
    if (ASize == FObjectSize)
      Release(APtr);
    else
      ::operator delete(APtr);
  }
  // The memory the pool holds: its blocks, and those asked for ahead (ready or being prepared).
  size_t MappedBytes() const;

private:
  size_t FObjectSize;
  size_t FSlotSize;
  mutable SRWLOCK FLock = SRWLOCK_INIT;
  void* FFree = nullptr;   // linked through each free slot's first word
  void* FBlocks = nullptr; // linked through each block's first word
  char* FNext = nullptr;   // the unused rest of the newest block
  char* FEnd = nullptr;
  size_t FLive = 0;
  size_t FBlockSize = 0;
  size_t FMapped = 0;
  int32_t FHolds = 0;
  // Blocks mapped ahead. The pool threads' side is guarded by FAheadLock alone, so that a caller
  // holding FLock can wait for them.
  PTP_WORK FAheadWork = nullptr;
  mutable SRWLOCK FAheadLock = SRWLOCK_INIT;
  CONDITION_VARIABLE FAheadChanged = CONDITION_VARIABLE_INIT;
  void* FAheadReady = nullptr; // linked through each block's first word
  int32_t FAheadReadyCount = 0;
  int32_t FAheadPending = 0;

  char* TakeBlock() noexcept;
  void RequestAhead() noexcept;
  static void CALLBACK PrepareAhead(PTP_CALLBACK_INSTANCE AInstance, void* AContext, PTP_WORK AWork);
  void FreeBlocks() noexcept;
};

// The pool of one class's objects. A plain object in static storage, with no destructor to run at
// unload: the pool gives its blocks back as the last object goes.
template <class T> TVYRTreeListSlotPool* vyTreeListSlotPoolOf()
{
  alignas(TVYRTreeListSlotPool) static char storage[sizeof(TVYRTreeListSlotPool)];
  static TVYRTreeListSlotPool* pool = new (storage) TVYRTreeListSlotPool(sizeof(T));
  return pool;
}

// ---------------------------------------------------------------------------------------------
// Node lists

// Nodes without owning them: child lists, the selection, a group's nodes, the visible rows.
class VYR_API TVYRTreeListNodeList : public TVYRList
{
  VYR_CLASS(TVYRTreeListNodeList, TVYRList)
public:
  TVYRTreeListNode* Items(int32_t AIndex) const { return static_cast<TVYRTreeListNode*>(TList::Items(AIndex)); }
  TVYRTreeListNode* First() const { return Items(0); }
  TVYRTreeListNode* Last() const { return Items(Count() - 1); }
  bool IsValid(int32_t AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  // True when ANode lies in the loaded subtree of any item.
  bool IsChild(TVYRTreeListNode* ANode) const;
  void InitSortData();
  void GetCheckUncheckInfo(int32_t& ACheckedCount, int32_t& AUncheckedCount) const;
  void GetCheckUncheckInfo(bool& AHasChecked, bool& AHasUnchecked) const;
  TCheckBoxState CheckState() const;
  // cbGrayed and an empty list do nothing; nodes whose check mark is disabled keep theirs.
  void SetCheckState(TCheckBoxState AValue);
};

// ---------------------------------------------------------------------------------------------
// Nodes

class VYR_API TVYRTreeListNode : public TVYRUnknownObject,
                                 public IVYRTreeNodeLink,
                                 public IVYRSelectableObject,
                                 public IVYRObjectLinksSupport,
                                 public IVYRExpandableObject,
                                 public IVYRCheckableObject
{
  VYR_CLASS(TVYRTreeListNode, TVYRUnknownObject)
public:
  explicit TVYRTreeListNode(IVYRTreeList* ATreeList);
  ~TVYRTreeListNode() override;
  void BeforeDestruction() override;

  bool GetInterface(const GUID& AIID, void** AObj) override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }

  TVYRTreeListNode* AddChild();
  TVYRTreeListNode* AddChild(std::initializer_list<String> AValues);
  TVYRTreeListNode* AddChild(const std::vector<String>& AValues);
  virtual int32_t AddValue(const String& AText);
  // The index of the last value added, -1 for none.
  int32_t AddValues(const std::vector<String>& AValues);
  // A deep copy of ASource: values, marks and children (lazy children of the source are loaded).
  // From the node itself nothing happens; from one of its ancestors it raises "Invalid Parent".
  void Assign(TVYRTreeListNode* ASource);
  virtual void Clear();
  virtual void DeleteChildren();
  virtual void DeleteValues() {}
  // DeleteChildren for an engine that lets its whole tree go (its Clear and its destruction)
  // and has first let go of every node it refers to: string nodes leave without being detached
  // one by one or clearing their values with a notification each, NodeRemoving is not called
  // for them, and their slots go back to the pool in batches. AOnDeleted, when set, still sees
  // each of them go as NodeRemoving would show it (its children gone first, no values, no
  // group). Nodes of any other class are freed as DeleteChildren frees them.
  void DeleteChildrenAtOnce(const TVYRTreeListNodeForEachFunc& AOnDeleted);
  void ChildrenNeeded();
  bool Contains(TVYRTreeListNode* ANode) const;
  bool IsChild(TVYRTreeListNode* ANode) const;
  void ExpandCollapseChildren(bool AExpand, bool ARecursive);
  void ForEach(const TVYRTreeListNodeForEachFunc& AFunc, bool ARecursive);

  bool Find(TVYRTreeListNode*& ANode, const TVYRTreeListNodeFilterFunc& AFilter, bool ARecursive);
  bool Find(TVYRTreeListNode*& ANode, const String& AText, int32_t AValueIndex, bool ARecursive);
  TVYRTreeListNode* Find(const String& AText, int32_t AValueIndex, bool ARecursive);
  bool Find(TVYRTreeListNode*& ANode, void* AData, bool ARecursive);
  TVYRTreeListNode* Find(void* AData, bool ARecursive);
  bool Find(TVYRTreeListNode*& ANode, int64_t ATag, bool ARecursive);

  void StructChanged(bool AResort = false);
  void ValuesChanged(int32_t AIndex);

  // -- values
  virtual String GetValue(int32_t AIndex) const = 0;
  virtual void SetValue(int32_t AIndex, const String& AText);
  virtual int32_t GetValuesCapacity() const { return 0; }
  virtual void SetValuesCapacity(int32_t AValue) {}
  virtual int32_t GetValuesCount() const = 0;
  // The stored text of a value without a copy, for readers that only look at it (sort keys,
  // comparisons, measuring): false where the node class computes its values (then GetValue). The
  // view lasts until the value changes.
  virtual bool PeekValue(int32_t AIndex, std::wstring_view& AText) const { return false; }
  String Values(int32_t AIndex) const { return GetValue(AIndex); }
  void SetValues(int32_t AIndex, const String& AText) { SetValue(AIndex, AText); }
  int32_t ValuesCapacity() const { return GetValuesCapacity(); }
  int32_t ValuesCount() const { return GetValuesCount(); }

  // -- properties
  int32_t AbsoluteVisibleIndex() const;
  bool ActualVisible() const;
  bool CheckMarkEnabled() const { return FCheckMarkEnabled; }
  void SetCheckMarkEnabled(bool AValue);
  bool Checked() const { return CheckState() == cbChecked; }
  TCheckBoxState CheckState() const;
  TVYRTreeListNode* Children(int32_t AIndex);
  void SetChildrenCapacity(int32_t AValue);
  TCheckBoxState ChildrenCheckState();
  void SetChildrenCheckState(TCheckBoxState AValue);
  int32_t ChildrenCount();
  bool ChildrenLoaded() const { return FChildren && GetHasChildren(); }
  // The child list as it is: nil while nothing is loaded.
  TVYRTreeListNodeList* ChildList() const { return FChildren; }
  void* Data() const { return FData; }
  void SetData(void* AValue) { FData = AValue; }
  bool Expanded() const { return FExpanded; }
  TVYRTreeListGroup* Group() const { return FGroup; }
  void SetGroup(TVYRTreeListGroup* AValue);
  bool HasChildren() const { return GetHasChildren(); }
  void SetHasChildren(bool AValue) { FHasChildren = AValue; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  int32_t Index() const;
  void SetIndex(int32_t AValue);
  bool IsTopLevel() const { return !FParent || !FParent->FParent; }
  int32_t Level() const;
  TVYRTreeListNode* NextSibling() const;
  TVYRTreeListNode* Parent() const { return FParent; }
  void SetParent(TVYRTreeListNode* AValue);
  TVYRTreeListNode* PrevSibling() const;
  bool Selected() const { return FSelected; }
  int32_t SortData() const { return FSortData; }
  void SetSortData(int32_t AValue) { FSortData = AValue; }
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t AValue) { FTag = AValue; }
  TVYRTreeListNode* TopLevel();
  IVYRTreeList* TreeList() const { return FTreeList.Get(); }

  // -- IVYRTreeNodeLink
  TObject* STDMETHODCALLTYPE GetChild() override;
  TObject* STDMETHODCALLTYPE GetParent() override;
  // -- IVYRSelectableObject
  bool STDMETHODCALLTYPE GetSelected() override { return FSelected; }
  void STDMETHODCALLTYPE SetSelected(bool AValue) override;
  // -- IVYRExpandableObject
  bool STDMETHODCALLTYPE CanToggle() override { return GetHasChildren(); }
  bool STDMETHODCALLTYPE GetExpanded() override { return FExpanded; }
  void STDMETHODCALLTYPE SetExpanded(bool AValue) override;
  // -- IVYRCheckableObject
  bool STDMETHODCALLTYPE CanCheck() override { return FCheckMarkEnabled; }
  bool STDMETHODCALLTYPE GetChecked() override { return Checked(); }
  void STDMETHODCALLTYPE SetChecked(bool AValue) override;

protected:
  virtual void DoAssign(TVYRTreeListNode* ASource);
  virtual bool GetHasChildren() const { return FHasChildren || (FChildren && FChildren->Count() > 0); }

private:
  TComPtr<IVYRTreeList> FTreeList;
  TVYRTreeListNodeList* FChildren = nullptr;
  TVYRTreeListNode* FParent = nullptr;
  TVYRTreeListGroup* FGroup = nullptr;
  void* FData = nullptr;
  int64_t FTag = 0;
  int32_t FImageIndex = -1;
  int32_t FSortData = -1;
  bool FHasChildren = false;
  bool FChecked = false;
  bool FCheckMarkEnabled = true;
  bool FExpanded = false;
  bool FSelected = false;

  friend class TVYRTreeListGroup;
  friend class TVYRTreeListNodeReleaser;
};

using TVYRTreeListNodeClass = TClass;

// The virtual constructor of node classes (the factory of their metaclass): the owner is the
// engine, which gives the node its IVYRTreeList.
template <class T>
TObject* TreeListNodeFactory(TObject* AOwner)
{
  IVYRTreeList* treeList = nullptr;
  if (!AOwner || !AOwner->GetInterface(IIDOf<IVYRTreeList>(), reinterpret_cast<void**>(&treeList)))
    throw EInvalidOperation(String(T::StaticClassName()) + L" needs a tree list to belong to");
  return New<T>(treeList);
}

// The default node: one string per value. The first value's text lives in the node itself up to
// FirstInlineChars characters (a longer one in a block of its own) and the other values in one
// block, so a node of one short value is a single slot of the node pool: lists of a million rows
// are mostly such nodes.
class VYR_API TVYRTreeListStringNode : public TVYRTreeListNode
{
  VYR_CLASS(TVYRTreeListStringNode, TVYRTreeListNode)
public:
  static constexpr int32_t FirstInlineChars = 16;

  explicit TVYRTreeListStringNode(IVYRTreeList* ATreeList) : TVYRTreeListNode(ATreeList) {}
  ~TVYRTreeListStringNode() override;

  // Nodes of this very class come from a slot pool; descendants of another size from the heap.
  static void* operator new(std::size_t ASize);
  static void operator delete(void* APtr, std::size_t ASize) noexcept;

  String GetValue(int32_t AIndex) const override;
  bool PeekValue(int32_t AIndex, std::wstring_view& AText) const override;
  void SetValue(int32_t AIndex, const String& AText) override;
  int32_t GetValuesCapacity() const override;
  void SetValuesCapacity(int32_t AValue) override;
  int32_t GetValuesCount() const override { return FValuesCount; }
  void DeleteValues() override;

private:
  union
  {
    Char FFirstInline[FirstInlineChars];
    Char* FFirstBlock; // past FirstInlineChars characters
  };
  int32_t FFirstLength = 0;
  int32_t FValuesCount = 0;
  bool FHasValues = false;
  // Made with the second value: most nodes have one.
  std::unique_ptr<std::vector<String>> FMoreValues;

  std::wstring_view FirstValue() const
  {
    return {FFirstLength > FirstInlineChars ? FFirstBlock : FFirstInline, static_cast<size_t>(FFirstLength)};
  }
  void SetFirstValue(std::wstring_view AText);
  // DeleteValues without the notification, for a node whose whole tree goes.
  void ForgetValues() noexcept;

  friend class TVYRTreeListNodeReleaser;
};

// ---------------------------------------------------------------------------------------------
// Columns

enum TVYRTreeListCompareMode : uint8_t { tlcmUndefined, tlcmString, tlcmInteger, tlcmSmart };
VYR_ENUM_TYPEINFO(TVYRTreeListCompareMode, tlcmUndefined, tlcmString, tlcmInteger, tlcmSmart)

// The leading integer of a text, as integer columns read it: blanks skipped, an optional sign,
// hexadecimal after "$", "x" or "0x"; reading stops at the first other character, and a text
// without digits reads 0. Values past the integer range stop at its bound rather than wrap.
VYR_API int32_t vyTreeListLeadingInteger(std::wstring_view AText);
// Two cell texts compared as a column of that mode compares them (ascending): negative, 0 or
// positive.
VYR_API int32_t vyTreeListCompareValues(std::wstring_view A, std::wstring_view B, TVYRTreeListCompareMode AMode);

class VYR_API TVYRTreeListColumn : public TVYRCollectionItem
{
  VYR_CLASS(TVYRTreeListColumn, TVYRCollectionItem)
public:
  explicit TVYRTreeListColumn(TCollection* ACollection);

  void ApplyBestFit();
  void Assign(TPersistent* ASource) override;
  void Changed(const TVYRTreeListChanges& AChanges);
  virtual void Localize(const String& ASection);

  bool AutoBestFit() const { return FAutoBestFit; }
  void SetAutoBestFit(bool AValue);
  bool CanResize() const { return FCanResize; }
  void SetCanResize(bool AValue);
  String Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  TVYRTreeListCompareMode CompareMode() const { return FCompareMode; }
  void SetCompareMode(TVYRTreeListCompareMode AValue);
  int32_t DrawIndex() const;
  void SetDrawIndex(int32_t AValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t AValue) { FTag = AValue; }
  TAlignment TextAlign() const { return FTextAlign; }
  void SetTextAlign(TAlignment AValue);
  bool TextVisible() const { return FTextVisible; }
  void SetTextVisible(bool AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue);

  TVYRSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TVYRSortDirection AValue) { FSortDirection = AValue; }
  int32_t SortByIndex() const;
  int32_t GroupByIndex() const;
  TVYRTreeListColumn* NextSibling() const;
  TVYRTreeListColumn* PrevSibling() const;
  TVYRTreeListColumns* Columns() const;
  IVYRTreeList* TreeList() const;

  VYR_PUBLISHED(TVYRTreeListColumn)

protected:
  virtual void InitializeFields();
  virtual void VisibleChanged();

private:
  bool IsCanResizeStored() const { return !FCanResize && !FAutoBestFit; }
  bool IsCaptionStored() const { return !FCaption.empty(); }
  bool IsDrawIndexStored() const { return DrawIndex() != Index(); }
  bool IsWidthStored() const { return FWidth != 100 && !FAutoBestFit; }
  // The width without touching AutoBestFit: minimum 2, {2} when it changed.
  void SetWidthCore(int32_t AValue);

  bool FAutoBestFit;
  bool FCanResize;
  String FCaption;
  TVYRTreeListCompareMode FCompareMode;
  int32_t FImageIndex;
  int64_t FTag;
  TAlignment FTextAlign;
  bool FTextVisible;
  bool FVisible;
  int32_t FWidth;
  TVYRSortDirection FSortDirection = sdDefault;

  friend class TVYRTreeListColumns;
};

// Columns in some order, not owned.
class VYR_API TVYRTreeListColumnList : public TVYRObjectListOf<TVYRTreeListColumn>
{
  VYR_TEMPLATE_CLASS(TVYRTreeListColumnList, TVYRObjectListOf<TVYRTreeListColumn>, L"TVYRTreeListColumnList")
public:
  TVYRTreeListColumnList() : TVYRObjectListOf<TVYRTreeListColumn>(false) {}
  bool IsValidIndex(int32_t AIndex) const { return AIndex >= 0 && AIndex < Count(); }
};

class VYR_API TVYRTreeListColumns : public TCollection
{
  VYR_CLASS(TVYRTreeListColumns, TCollection)
public:
  explicit TVYRTreeListColumns(IVYRTreeList* ATreeList);
  ~TVYRTreeListColumns() override;

  TVYRTreeListColumn* Add(const String& ACaption = String());
  void ApplyBestFit(bool AOnlyAuto = false);
  TVYRTreeListColumn* FindByCaption(const String& AText) const;
  TVYRTreeListColumn* First() const { return Items(0); }
  TVYRTreeListColumn* Last() const { return Items(Count() - 1); }
  TVYRTreeListColumn* Items(int32_t AIndex) const { return static_cast<TVYRTreeListColumn*>(TCollection::Items(AIndex)); }
  TVYRTreeListColumn* GetDrawingItem(int32_t AIndex) const { return FDrawOrder->Items(AIndex); }
  int32_t VisibleCount() const;
  bool IsValid(TVYRTreeListColumn* AColumn) const { return AColumn && FDrawOrder->IndexOf(AColumn) >= 0; }
  bool IsValid(int32_t AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  void BeginUpdate() override;
  void EndUpdate() override;
  void Localize(const String& ASection);

  // The layout: a 7-byte record per column in collection order.
  void ConfigSave(TStream* AStream);
  void ConfigLoad(TStream* AStream);
  void ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& AKey);
  void ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& AKey);

  TVYRTreeListColumnList* DrawOrder() const { return FDrawOrder; }
  TVYRTreeListColumnList* SortByList() const;
  TVYRTreeListColumnList* GroupByList() const;
  IVYRTreeList* TreeList() const { return FTreeList.Get(); }

protected:
  virtual TCollectionItemClass GetColumnClass();
  TPersistent* GetOwner() override;
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
  void Update(TCollectionItem* AItem) override;

private:
  TComPtr<IVYRTreeList> FTreeList;
  TVYRTreeListColumnList* FDrawOrder = nullptr;

  friend class TVYRTreeListColumn;
};

// ---------------------------------------------------------------------------------------------
// Groups

class VYR_API TVYRTreeListGroup : public TVYRUnknownPersistent,
                                  public IVYRTreeNodeLink,
                                  public IVYRSelectableObject,
                                  public IVYRExpandableObject,
                                  public IVYRCheckableObject,
                                  public IVYRObjectLinksSupport
{
  VYR_CLASS(TVYRTreeListGroup, TVYRUnknownPersistent)
public:
  TVYRTreeListGroup(const String& ACaption, TVYRTreeListGroups* AOwner);
  ~TVYRTreeListGroup() override;
  void BeforeDestruction() override;

  bool GetInterface(const GUID& AIID, void** AObj) override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }

  String Caption() const { return FCaption; }
  TCheckBoxState CheckBoxState() const { return FLinks->CheckState(); }
  void SetCheckBoxState(TCheckBoxState AValue) { FLinks->SetCheckState(AValue); }
  bool Expanded() const { return FExpanded; }
  int32_t Index() const;
  bool Selected() const;
  TVYRTreeListNodeList* Links() const { return FLinks; }
  TVYRTreeListGroup* NextSibling() const;
  TVYRTreeListGroup* PrevSibling() const;
  TVYRTreeListGroups* Owner() const { return FOwner; }
  int32_t SortData() const { return FSortData; }
  void SetSortData(int32_t AValue) { FSortData = AValue; }
  IVYRTreeList* GetTreeList() const;

  TObject* STDMETHODCALLTYPE GetChild() override;
  TObject* STDMETHODCALLTYPE GetParent() override { return nullptr; }
  bool STDMETHODCALLTYPE GetSelected() override { return Selected(); }
  void STDMETHODCALLTYPE SetSelected(bool AValue) override;
  bool STDMETHODCALLTYPE CanToggle() override { return true; }
  bool STDMETHODCALLTYPE GetExpanded() override { return FExpanded; }
  void STDMETHODCALLTYPE SetExpanded(bool AValue) override;
  bool STDMETHODCALLTYPE CanCheck() override { return true; }
  bool STDMETHODCALLTYPE GetChecked() override { return CheckBoxState() == cbChecked; }
  void STDMETHODCALLTYPE SetChecked(bool AValue) override { SetCheckBoxState(AValue ? cbChecked : cbUnchecked); }

  VYR_PUBLISHED(TVYRTreeListGroup)

private:
  String FCaption;
  TVYRTreeListNodeList* FLinks;
  TVYRTreeListGroups* FOwner;
  bool FExpanded = true;
  int32_t FSortData = 0;
};

// Orders groups by SortData.
class VYR_API TVYRTreeListGroupSortDataComparer : public TObject, public IComparer<TVYRTreeListGroup*>
{
  VYR_CLASS(TVYRTreeListGroupSortDataComparer, TObject)
  VYR_UNCOUNTED_IUNKNOWN
public:
  int32_t STDMETHODCALLTYPE Compare(TVYRTreeListGroup* const& ALeft, TVYRTreeListGroup* const& ARight) override;
};

class VYR_API TVYRTreeListGroups : public TVYRObjectListOf<TVYRTreeListGroup>
{
  VYR_TEMPLATE_CLASS(TVYRTreeListGroups, TVYRObjectListOf<TVYRTreeListGroup>, L"TVYRTreeListGroups")
public:
  explicit TVYRTreeListGroups(IVYRTreeList* ATreeList);

  // The group of that caption (exact case), made when there is none.
  TVYRTreeListGroup* Add(const String& ACaption);
  TVYRTreeListGroup* Find(const String& ACaption) const;
  void ClearLinks();
  // Frees every group that holds no node.
  void Validate();
  void SetExpanded(bool AValue);
  void Sort(IComparer<TVYRTreeListGroup*>* AComparer) { TVYRObjectListOf<TVYRTreeListGroup>::Sort(AComparer); }
  // Groups follow the position of their first node; empty groups go last.
  void SortByNodeIndex();
  // Puts AGroups, in their order, at ATargetIndex (counted in the list before the move).
  void Move(int32_t ATargetIndex, const std::vector<TVYRTreeListGroup*>& AGroups);
  IVYRTreeList* TreeList() const { return FTreeList.Get(); }

protected:
  virtual TVYRTreeListGroup* CreateGroup(const String& ACaption);
  void Notify(TVYRTreeListGroup* const& AItem, TCollectionNotification AAction) override;

private:
  TComPtr<IVYRTreeList> FTreeList;
  std::unordered_map<String, TVYRTreeListGroup*> FByCaption;
  int32_t FMoving = 0;
};
