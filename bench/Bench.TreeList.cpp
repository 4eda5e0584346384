// The tree list against the system tree view (comctl32 WC_TREEVIEW), each in a shown 800 x 600
// window: adding 100,000 and 1,000,000 top-level nodes of one text (ours in one update, timed to
// the end of the first layout; the peer with WM_SETREDRAW off, inserting at TVI_LAST), expanding
// 1,000 parents of 100 children each, sorting 100,000 nodes by text, and scrolling one page;
// the library's tree of 1,000,000 nodes freed with its form, and another emptied by Clear.
// Bytes per node come from the process's PagefileUsage (PrivateUsage reads 0 under Wine). The
// peer's trees are never destroyed: 1,000,000 items take it about 80 s under Wine, so its windows
// are left to the process's exit.
#include "BenchCommon.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "Vcl.Forms.h"

#include <commctrl.h>
#include <psapi.h>

namespace
{
constexpr int32_t ViewWidth = 800, ViewHeight = 600;

int64_t PagefileUsage()
{
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return static_cast<int64_t>(counters.PagefileUsage);
}

// The same texts for both sides: "Item 1", "Item 2", ... for the adds; scrambled but
// reproducible words for the sort, so that neither side meets a sorted list.
std::wstring ItemText(int32_t AIndex)
{
  return L"Item " + std::to_wstring(AIndex);
}

std::vector<std::wstring> SortTexts(int32_t ACount)
{
  std::vector<std::wstring> texts;
  texts.reserve(ACount);
  uint32_t seed = 0x9E3779B9u;
  for (int32_t i = 0; i < ACount; ++i)
  {
    std::wstring text;
    for (int32_t c = 0; c < 8; ++c)
    {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t pick = seed >> 24;
      text += static_cast<wchar_t>((c == 0 ? L'A' : L'a') + pick % 26);
    }
    texts.push_back(text + L" " + std::to_wstring(i % 97));
  }
  return texts;
}

// The system tree view in a shown top-level window of its own.
class TPeerTree
{
public:
  TPeerTree()
  {
    FFrame = CreateWindowExW(0, L"STATIC", L"Peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, ViewWidth + 16, ViewHeight + 40,
        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    FTree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES,
        0, 0, ViewWidth, ViewHeight, FFrame, nullptr, GetModuleHandleW(nullptr), nullptr);
    Pump();
  }
  // Hidden, not destroyed: the system's destruction of the items is left to the process's exit.
  ~TPeerTree() { ShowWindow(FFrame, SW_HIDE); }
  TPeerTree(const TPeerTree&) = delete;
  TPeerTree& operator=(const TPeerTree&) = delete;
  HWND Tree() const { return FTree; }

  HTREEITEM Insert(HTREEITEM AParent, const std::wstring& AText)
  {
    TVINSERTSTRUCTW insert{};
    insert.hParent = AParent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<wchar_t*>(AText.c_str());
    return reinterpret_cast<HTREEITEM>(SendMessageW(FTree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  }
  void SetRedraw(bool AValue)
  {
    SendMessageW(FTree, WM_SETREDRAW, AValue ? TRUE : FALSE, 0);
    if (AValue)
    {
      InvalidateRect(FTree, nullptr, TRUE);
      UpdateWindow(FTree);
    }
  }
  static void Pump()
  {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

private:
  HWND FFrame = nullptr;
  HWND FTree = nullptr;
};

struct TPeerFigures
{
  double Add100k = 0, Add1M = 0, ExpandAll = 0, Sort100k = 0, Page = 0;
  double BytesPerItem = 0;
};

double PeerAdd(int32_t ACount, double* ABytesPerItem)
{
  TPeerTree tree;
  const int64_t before = PagefileUsage();
  const double start = NowMs();
  tree.SetRedraw(false);
  for (int32_t i = 0; i < ACount; ++i)
    tree.Insert(TVI_ROOT, ItemText(i));
  tree.SetRedraw(true);
  const double ms = NowMs() - start;
  if (ABytesPerItem)
    *ABytesPerItem = double(PagefileUsage() - before) / ACount;
  return ms;
}

TPeerFigures RunPeer()
{
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&init);
  TPeerFigures f;
  f.Add100k = PeerAdd(100000, nullptr);
  f.Add1M = PeerAdd(1000000, &f.BytesPerItem);

  {
    TPeerTree tree;
    tree.SetRedraw(false);
    std::vector<HTREEITEM> parents;
    for (int32_t p = 0; p < 1000; ++p)
    {
      HTREEITEM parent = tree.Insert(TVI_ROOT, ItemText(p));
      parents.push_back(parent);
      for (int32_t c = 0; c < 100; ++c)
        tree.Insert(parent, ItemText(c));
    }
    tree.SetRedraw(true);
    const double start = NowMs();
    tree.SetRedraw(false);
    for (HTREEITEM parent : parents)
      SendMessageW(tree.Tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    tree.SetRedraw(true);
    f.ExpandAll = NowMs() - start;
  }

  {
    TPeerTree tree;
    const std::vector<std::wstring> texts = SortTexts(100000);
    tree.SetRedraw(false);
    for (const std::wstring& text : texts)
      tree.Insert(TVI_ROOT, text);
    tree.SetRedraw(true);
    const double start = NowMs();
    SendMessageW(tree.Tree(), TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    UpdateWindow(tree.Tree());
    f.Sort100k = NowMs() - start;

    // One page down, painted.
    f.Page = TimeMs(
        [&] {
          SendMessageW(tree.Tree(), WM_VSCROLL, SB_PAGEDOWN, 0);
          UpdateWindow(tree.Tree());
        },
        3);
  }
  return f;
}

// The engine in a compound control, as the tree list control will host it, on a shown form.
class TBenchTreeListHost : public TVYRCompoundControl
{
  VYR_CLASS(TBenchTreeListHost, TVYRCompoundControl)
public:
  using TVYRCompoundControl::TVYRCompoundControl;
  TVYRTreeListSubClass* Engine() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TVYRTreeListSubClass>(this); }
};
VYR_IMPLEMENT_CLASS(TBenchTreeListHost, TVYRCompoundControl)

class TLibraryTree
{
public:
  TLibraryTree()
  {
    FForm = New<TForm>(nullptr, 0);
    FForm->SetBounds(0, 0, ViewWidth + 16, ViewHeight + 40);
    FHost = New<TBenchTreeListHost>(FForm);
    FHost->SetBounds(0, 0, ViewWidth, ViewHeight);
    FHost->SetParent(FForm);
    FForm->Show();
    Application->ProcessMessages();
  }
  ~TLibraryTree() { FForm->Free(); }
  TLibraryTree(const TLibraryTree&) = delete;
  TLibraryTree& operator=(const TLibraryTree&) = delete;
  TVYRTreeListSubClass* Engine() const { return FHost->Engine(); }
  TVYRTreeListNode* Root() const { return Engine()->RootNode(); }

private:
  TForm* FForm;
  TBenchTreeListHost* FHost;
};

struct TLibraryFigures
{
  double Add100k = 0, Add1M = 0, ExpandAll = 0, Sort100k = 0, Page = 0;
  double Free1M = 0, Clear1M = 0;
  double BytesPerNode = 0;
  bool SortedRight = false;
};

// Adds in one update, timed to the end of the first layout (the update's end lays the rows out).
// AFree: how long freeing the tree with its form then took.
double LibraryAdd(int32_t ACount, double* ABytesPerNode, double* AFree = nullptr)
{
  auto* tree = new TLibraryTree;
  const int64_t before = PagefileUsage();
  const double start = NowMs();
  tree->Engine()->BeginUpdate();
  TVYRTreeListNode* root = tree->Root();
  for (int32_t i = 0; i < ACount; ++i)
    root->AddChild({ItemText(i)});
  tree->Engine()->EndUpdate();
  const double ms = NowMs() - start;
  if (ABytesPerNode)
    *ABytesPerNode = double(PagefileUsage() - before) / ACount;
  const double freeStart = NowMs();
  delete tree;
  if (AFree)
    *AFree = NowMs() - freeStart;
  return ms;
}

// A tree of ACount nodes emptied by the engine's Clear, with the layout that follows.
double LibraryClear(int32_t ACount)
{
  TLibraryTree tree;
  tree.Engine()->BeginUpdate();
  for (int32_t i = 0; i < ACount; ++i)
    tree.Root()->AddChild({ItemText(i)});
  tree.Engine()->EndUpdate();
  const double start = NowMs();
  tree.Engine()->Clear();
  return NowMs() - start;
}

TLibraryFigures RunLibrary()
{
  TLibraryFigures f;
  f.Add100k = LibraryAdd(100000, nullptr);
  f.Add1M = LibraryAdd(1000000, &f.BytesPerNode, &f.Free1M);
  f.Clear1M = LibraryClear(1000000);

  {
    TLibraryTree tree;
    tree.Engine()->BeginUpdate();
    for (int32_t p = 0; p < 1000; ++p)
    {
      TVYRTreeListNode* parent = tree.Root()->AddChild({ItemText(p)});
      for (int32_t c = 0; c < 100; ++c)
        parent->AddChild({ItemText(c)});
    }
    tree.Engine()->EndUpdate();
    const double start = NowMs();
    tree.Engine()->BeginUpdate();
    tree.Root()->ExpandCollapseChildren(true, false);
    tree.Engine()->EndUpdate();
    f.ExpandAll = NowMs() - start;
  }

  {
    TLibraryTree tree;
    TVYRTreeListColumn* column = tree.Engine()->Columns()->Add(L"Title");
    column->SetCompareMode(tlcmString);
    const std::vector<std::wstring> texts = SortTexts(100000);
    tree.Engine()->BeginUpdate();
    for (const std::wstring& text : texts)
      tree.Root()->AddChild({text});
    tree.Engine()->EndUpdate();
    const double start = NowMs();
    tree.Engine()->SortBy(column, sdAscending, true);
    f.Sort100k = NowMs() - start;
    // The order the library's own comparison gives.
    f.SortedRight = true;
    for (int32_t i = 1; i < tree.Root()->ChildrenCount() && f.SortedRight; ++i)
      f.SortedRight = vyTreeListCompareValues(tree.Root()->Children(i - 1)->Values(0), tree.Root()->Children(i)->Values(0),
                          tlcmString) <= 0;

    // One page down by the viewport, painted.
    TVYRTreeListContentViewInfo* content = tree.Engine()->ContentViewInfo();
    f.Page = TimeMs([&] { tree.Engine()->SetViewportY(tree.Engine()->ViewportY() + content->ViewItemsArea().Height()); }, 3);
  }
  return f;
}
// The physical limit under the adds: writing the bytes a 1,000,000-node add took, once each
// page, into memory the process has just committed. On a virtual machine the first write of a
// page can cost tens of microseconds, which no node layout avoids.
double FirstWriteMs(double ABytes)
{
  const SIZE_T size = SIZE_T(ABytes);
  auto* memory = static_cast<volatile uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!memory)
    return 0;
  const double start = NowMs();
  for (SIZE_T offset = 0; offset < size; offset += 4096)
    memory[offset] = 1;
  const double ms = NowMs() - start;
  VirtualFree(const_cast<uint8_t*>(memory), 0, MEM_RELEASE);
  return ms;
}

// The floor under the sort by text: the system's sort keys of the 100,000 texts, made on one
// thread (the library spreads them over the pool's threads, so under a loaded machine its sort
// approaches this).
double SortKeysMs()
{
  const std::vector<std::wstring> texts = SortTexts(100000);
  std::vector<uint8_t> key(256);
  size_t bytes = 0;
  const double start = NowMs();
  for (const std::wstring& text : texts)
    bytes += size_t(LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, text.data(), int(text.size()),
        reinterpret_cast<LPWSTR>(key.data()), int(key.size())));
  const double ms = NowMs() - start;
  KeepAlive(bytes);
  return ms;
}
} // namespace

BENCH(TreeList)
{
  // The library first: the peer's trees stay in memory until the process ends.
  const TLibraryFigures lib = RunLibrary();
  const TPeerFigures peer = RunPeer();
  Report("tree: add 100,000 / system tree view", lib.Add100k, peer.Add100k);
  Report("tree: add 1,000,000 / system tree view", lib.Add1M, peer.Add1M);
  std::printf("  adds per second: library %.0f, system %.0f (1,000,000); bytes per node: library %.0f, system %.0f\n",
      1000000 / (lib.Add1M / 1000.0), 1000000 / (peer.Add1M / 1000.0), lib.BytesPerNode, peer.BytesPerItem);
  Report("tree: add 1,000,000 / first write of the memory it took", lib.Add1M, FirstWriteMs(lib.BytesPerNode * 1000000));
  // The system tree view takes about 80 s to free as many items: the library's own add stands
  // beside its free and its Clear.
  Report("tree: free 1,000,000 with the form / their add", lib.Free1M, lib.Add1M);
  Report("tree: Clear of 1,000,000 / their add", lib.Clear1M, lib.Add1M);
  Report("tree: expand 1,000 x 100 / system tree view", lib.ExpandAll, peer.ExpandAll);
  Report("tree: sort 100,000 by text / TVM_SORTCHILDREN", lib.Sort100k, peer.Sort100k);
  Report("tree: sort 100,000 by text / their sort keys on one thread", lib.Sort100k, SortKeysMs());
  if (!lib.SortedRight)
    std::printf("  the library's sorted order disagrees with its own text comparison\n");
  Report("tree: one page / SB_PAGEDOWN", lib.Page, peer.Page);
}

// ---------------------------------------------------------------------------------------------
// Page paint: three columns with check boxes over 100,000 nodes in the 800 x 600 window, the
// whole window invalidated and painted through WM_PAINT (RedrawWindow), and one page down with
// its paint; the system tree view (check boxes, one text per item) does the same.

namespace
{
constexpr int32_t PaintNodes = 100000, PaintRuns = 20;

struct TPaintFigures
{
  double Paint = 0, PageDown = 0;
};

TPaintFigures PeerPagePaint()
{
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&init);
  TPeerTree tree;
  SetWindowLongPtrW(tree.Tree(), GWL_STYLE, GetWindowLongPtrW(tree.Tree(), GWL_STYLE) | TVS_CHECKBOXES);
  tree.SetRedraw(false);
  for (int32_t i = 0; i < PaintNodes; ++i)
    tree.Insert(TVI_ROOT, ItemText(i) + L"  Artist " + std::to_wstring(i % 1000) + L"  Album " + std::to_wstring(i % 100));
  tree.SetRedraw(true);
  TPeerTree::Pump();
  TPaintFigures f;
  f.Paint = TimeMs([&] { RedrawWindow(tree.Tree(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }, PaintRuns);
  f.PageDown = TimeMs(
      [&] {
        SendMessageW(tree.Tree(), WM_VSCROLL, SB_PAGEDOWN, 0);
        UpdateWindow(tree.Tree());
      },
      PaintRuns);
  return f;
}

TPaintFigures LibraryPagePaint()
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, ViewWidth + 16, ViewHeight + 40);
  TBenchTreeListHost* host = New<TBenchTreeListHost>(form);
  host->SetBounds(0, 0, ViewWidth, ViewHeight);
  host->SetParent(form);
  form->Show();
  TVYRTreeListSubClass* engine = host->Engine();
  engine->BeginUpdate();
  engine->OptionsView()->SetCheckBoxes(true);
  for (const wchar_t* caption : {L"Title", L"Artist", L"Album"})
    engine->Columns()->Add(caption)->SetWidth(250);
  for (int32_t i = 0; i < PaintNodes; ++i)
    engine->RootNode()->AddChild({ItemText(i), L"Artist " + std::to_wstring(i % 1000), L"Album " + std::to_wstring(i % 100)});
  engine->EndUpdate();
  Application->ProcessMessages();
  const HWND window = host->Handle();
  TPaintFigures f;
  f.Paint = TimeMs([&] { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }, PaintRuns);
  TVYRTreeListContentViewInfo* content = engine->ContentViewInfo();
  f.PageDown = TimeMs(
      [&] {
        engine->SetViewportY(engine->ViewportY() + content->ViewItemsArea().Height());
        UpdateWindow(window);
      },
      PaintRuns);
  form->Free();
  return f;
}
} // namespace

BENCH(TreeListPagePaint)
{
  const TPaintFigures lib = LibraryPagePaint();
  const TPaintFigures peer = PeerPagePaint();
  Report("tree: page paint, 3 columns / system tree view", lib.Paint, peer.Paint);
  Report("tree: page down with paint / SB_PAGEDOWN", lib.PageDown, peer.PageDown);
}
