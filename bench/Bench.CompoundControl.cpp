// The compound control engine over a long list: 100,000 content cells of 20 px, 30 of them
// visible. Hit tests: 10^6 UpdateHitTest calls at points spread over the visible area, against a
// plain loop over the 30 visible rectangles that finds the one containing the point. Painting:
// the engine's Draw (view info, clip, cell list, shared cell painter) against painting those 30
// cells directly with the same routine.
#include "BenchCommon.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "Vcl.Forms.h"

namespace
{
// The list is 100,000 * 20 = 2,000,000 px tall, well within int32_t. Visible * CellHeight = 600 px
// is the height given to both the host and the engine, so exactly 30 whole cells fit.
constexpr int32_t Cells = 100000, CellHeight = 20, Visible = 30, Width = 300;
constexpr int32_t Queries = 1000000, Paints = 2000;

// Gives the engine the container it needs while doing almost nothing itself: repaint, focus,
// capture and cursor requests have empty bodies. The timings therefore hold the engine's own work
// and not that of a live window.
class TBenchHost : public TVYRCustomControl, public IVYRCompoundControlSubClassContainer
{
  VYR_CLASS(TBenchHost, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContainer)
  VYR_INTERFACES_END
public:
  using TVYRCustomControl::TVYRCustomControl;
  // The base class must be named in the call; an unqualified one would come back to this override
  // and recurse without end.
  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return true; }
  void STDMETHODCALLTYPE InvalidateRect(const TRect&) override {}
  void STDMETHODCALLTYPE Update() override {}
  // Client and screen coordinates are treated as the same, so points pass through unchanged in
  // both directions.
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return P; }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return P; }
  bool STDMETHODCALLTYPE CanFocus() override { return false; }
  TWinControl* STDMETHODCALLTYPE GetControl() override { return this; }
  bool STDMETHODCALLTYPE Focused() override { return false; }
  TFont* STDMETHODCALLTYPE GetFont() override { return Font(); }
  bool STDMETHODCALLTYPE GetMouseCapture() override { return false; }
  void STDMETHODCALLTYPE SetFocus() override {}
  void STDMETHODCALLTYPE SetMouseCapture(bool) override {}
  void STDMETHODCALLTYPE UpdateCursor() override {}
};
VYR_IMPLEMENT_CLASS(TBenchHost, TVYRCustomControl)

// What every cell paints: its background and a line of text.
void PaintCell(TCanvas* ACanvas, const TRect& R)
{
  ACanvas->FillRect(R);
  ACanvas->TextOut(R.Left + 4, R.Top + 3, L"Track title");
}

class TBenchCellPainter : public TVYRCompoundControlBaseContentCellViewInfo
{
  VYR_CLASS(TBenchCellPainter, TVYRCompoundControlBaseContentCellViewInfo)
public:
  using TVYRCompoundControlBaseContentCellViewInfo::TVYRCompoundControlBaseContentCellViewInfo;

protected:
  // Uses the same PaintCell as the direct loop, so the gap between the two painting times is what
  // the engine adds around the cells.
  void DoDraw(TCanvas* ACanvas) override { PaintCell(ACanvas, GetBounds()); }
};
VYR_IMPLEMENT_CLASS(TBenchCellPainter, TVYRCompoundControlBaseContentCellViewInfo)

// The root: a list of cells over the whole engine, scrolled into the middle of the list.
class TBenchContent : public TVYRCompoundControlCustomViewInfo, public IVYRCompoundControlSubClassContent
{
  VYR_CLASS(TBenchContent, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContent)
  VYR_INTERFACES_END
public:
  // All cells share one painter and one row object, so the list's size shows up in the cells
  // alone. Cell i covers i * 20 up to i * 20 + 20 in content coordinates: tops rise in order,
  // without gaps or overlaps, and a point can belong to one cell at most.
  explicit TBenchContent(TVYRCompoundControlSubClass* ASubClass) : TVYRCompoundControlCustomViewInfo(ASubClass)
  {
    FPainter = New<TBenchCellPainter>(this);
    FCells = New<TVYRCompoundControlContentCellList<>>(this);
    FRowData = New<TObject>();
    for (int32_t i = 0; i < Cells; ++i)
    {
      TVYRCompoundControlBaseContentCell* cell = FCells->Add(FRowData, FPainter);
      cell->SetTop(i * CellHeight);
      cell->SetHeight(CellHeight);
    }
  }
  // The cells go first because they were added with pointers to the painter and the row object;
  // the inherited cleanup runs last.
  void BeforeDestruction() override
  {
    FreeAndNil(FCells);
    FreeAndNil(FPainter);
    FreeAndNil(FRowData);
    TVYRCompoundControlCustomViewInfo::BeforeDestruction();
  }
  TVYRCompoundControlContentCellList<>* CellList() const { return FCells; }

  int32_t STDMETHODCALLTYPE GetContentWidth() override { return FBounds.Width(); }
  TRect STDMETHODCALLTYPE GetViewItemsArea() override { return FBounds; }
  // Shifts the content up by half its length. With a top of 0 the origin is -(100,000 / 2 * 20) =
  // -1,000,000, so cell 50,000, whose top is 1,000,000, lands on the upper edge and the visible
  // range is 50,000 to 50,029.
  TPoint STDMETHODCALLTYPE GetViewItemsOrigin() override { return TPoint(FBounds.Left, FBounds.Top - Cells / 2 * CellHeight); }

protected:
  // Refreshes the visible range whatever the change was. The benchmark reads that range through
  // FirstVisible and LastVisible.
  void DoCalculate(const TVYRCompoundControlChanges&) override { FCells->UpdateVisibleBounds(); }
  // The inherited test fills the hit-test info first and the list works on the same object
  // afterwards, so a cell that is hit can have the last word.
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override
  {
    TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(AHitTest);
    FCells->CalculateHitTest(AHitTest);
  }
  void DoDraw(TCanvas* ACanvas) override { FCells->Draw(ACanvas); }

private:
  TBenchCellPainter* FPainter;
  TVYRCompoundControlContentCellList<>* FCells;
  TObject* FRowData; // every row shows the same data object
};
VYR_IMPLEMENT_CLASS(TBenchContent, TVYRCompoundControlCustomViewInfo)

class TBenchEngine : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TBenchEngine, TVYRCompoundControlSubClass)
public:
  using TVYRCompoundControlSubClass::TVYRCompoundControlSubClass;

protected:
  // Makes the engine's root a TBenchContent, which the unchecked cast of ViewInfo in the benchmark
  // relies on.
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TBenchContent>(this); }
};
VYR_IMPLEMENT_CLASS(TBenchEngine, TVYRCompoundControlSubClass)

// Point AIndex of the queries: spread over the visible area.
TPoint QueryPoint(int32_t AIndex)
{
  // X stays in 0..299 and Y in 0..599, so every point falls inside a visible cell. Query 100 gives
  // 700 % 300 = 100 and 1300 % 600 = 100, which is the sixth visible row. The largest product,
  // 999,999 * 13, still fits in int32_t.
  return TPoint((AIndex * 7) % Width, (AIndex * 13) % (Visible * CellHeight));
}
} // namespace

BENCH(CompoundControlEngine)
{
  TForm* form = New<TForm>(nullptr, 0);
  TBenchHost* host = New<TBenchHost>(form);
  host->SetBounds(0, 0, Width, Visible * CellHeight);
  host->SetParent(form);
  TBenchEngine* engine = New<TBenchEngine>(host);
  engine->SetBounds(TRect(0, 0, Width, Visible * CellHeight));
  TBenchContent* content = static_cast<TBenchContent*>(engine->ViewInfo());
  TVYRCompoundControlContentCellList<>* cells = content->CellList();
  // With another range the engine and the plain loop would not cover the same 30 cells and the
  // ratios would mean little. The run only reports this and carries on.
  if (cells->LastVisible() - cells->FirstVisible() + 1 != Visible)
    std::printf("unexpected visible range %d..%d\n", cells->FirstVisible(), cells->LastVisible());

  // The peer's rectangles: the visible cells in host coordinates.
  std::vector<TRect> rects;
  // The bounds are copied out before any timing, so the plain loop walks a compact array and never
  // touches the cells.
  for (int32_t i = cells->FirstVisible(); i <= cells->LastVisible(); ++i)
    rects.push_back(cells->Items(i)->GetBounds());

  // Both loops add their hits here and KeepAlive consumes the total, so the compiler can't drop
  // either loop as having no effect.
  intptr_t sink = 0;
  const double libHit = TimeMs([&] {
    for (int32_t i = 0; i < Queries; ++i)
    {
      engine->UpdateHitTest(QueryPoint(i));
      sink += engine->HitTest()->HitObject() != nullptr;
    }
  }, 5);
  const double refHit = TimeMs([&] {
    for (int32_t i = 0; i < Queries; ++i)
    {
      const TPoint p = QueryPoint(i);
      // Right and bottom edges are exclusive: a point at Y = 20 belongs to the second rectangle,
      // not the first. The search stops at the first match, so with rows hit evenly it tests about
      // 15 of the 30 rectangles per query.
      for (const TRect& r : rects)
        if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom)
        {
          sink += 1;
          break;
        }
    }
  }, 5);
  KeepAlive(sink);
  Report("UpdateHitTest x 10^6, 100,000 cells / loop over 30 rects", libHit, refHit);

  TVYRBitmap* surface = New<TVYRBitmap>(Width, Visible * CellHeight);
  TCanvas* canvas = surface->Canvas();
  // PaintCell sets no colour of its own and fills with whatever brush the canvas holds, so the
  // brush is set before either side paints.
  canvas->Brush()->SetColor(clWhite);
  const double libDraw = TimeMs([&] {
    for (int32_t i = 0; i < Paints; ++i)
      engine->Draw(canvas);
  });
  const double refDraw = TimeMs([&] {
    for (int32_t i = 0; i < Paints; ++i)
      for (const TRect& r : rects)
        PaintCell(canvas, r);
  });
  Report("Draw x 2000, 30 of 100,000 cells / the 30 cells directly", libDraw, refDraw);
  surface->Free();
  // The host was created with the form as its owner, so it is destroyed along with it.
  form->Free();
}
