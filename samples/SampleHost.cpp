// A small host: loads the library like the player does, starts it on its UI thread, prints the
// initialisation table and shuts it down again. With "--window [mode]" it shows a form of the
// library's styled controls instead, one form per mode (WindowModes below; "labels" when none is
// named): "labels", a container with labels of every effect, a line, a link, a validation label
// per icon and a label carrying a button; "panels", a page control, tab controls in every style
// at the top and the bottom, panels split by splitters on two sides and progress bars;
// "scrollbars", horizontal and vertical scroll bars,
// enabled and disabled, and a float hint above a label; "palettes", office and classic colour
// palettes and a crop selector over a picture; "buttons", buttons of each kind and state, check
// and radio boxes, bevels and an activity indicator; "compound", a compound control of 1,000
// checkable, expandable rows with hints and both scroll bars; "edits", text edits of every input
// kind with edit buttons, a password, a hint and a disabled one. "--dark": the dark skin; "--screenshot
// file.bmp": saves the painted window as a bitmap and closes (modes with top-level windows beside
// the form, such as hints, take the screen's pixels over the form).
#include <windows.h>
#include <cstdio>
#include <cstdint>
#include <cwchar>
#include <algorithm>

#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.ActivityIndicator.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Bevel.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ColorPalette.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.Images.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.UI.Controls.Splitter.h"
#include "VYR.UI.Controls.TabControl.h"
#include "VYR.UI.HintWindow.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

namespace
{
struct TUnitEntry
{
  void (*Init)();
  void (*FInit)();
};
struct TTypeInfo
{
  int32_t TypeCount;
  const void* const* TypeTable;
  int32_t UnitCount;
  const wchar_t* const* UnitNames;
};
struct TInfoTable
{
  int32_t UnitCount;
  const TUnitEntry* UnitInfo;
  TTypeInfo TypeInfo;
};
using TProc = void (*)();
using TGetTable = const TInfoTable* (*)();

// A styled label at the bounds inside the container.
template <class T = TVYRLabel>
T* PlaceLabel(TWinControl* AParent, const wchar_t* ACaption, const TRect& ABounds)
{
  T* label = New<T>(AParent);
  label->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  label->SetCaption(ACaption);
  label->SetParent(AParent);
  return label;
}

// The labels window: a client-aligned container holding the label kinds.
void BuildLabelsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - styled labels");
  AForm->SetBounds(100, 100, 480, 380);

  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);

  int32_t y = 12;
  auto next = [&y](int32_t AHeight) {
    TRect r(16, y, 16 + 440, y + AHeight);
    y += AHeight + 6;
    return r;
  };
  PlaceLabel(container, L"A plain label", next(18));
  TVYRLabel* contour = PlaceLabel(container, L"A label with a contour", next(22));
  contour->Style()->SetEffect(sleContour);
  TVYRLabel* shadow = PlaceLabel(container, L"A label with a shadow", next(22));
  shadow->Style()->SetEffect(sleShadow);
  shadow->Style()->SetEffectSize(2);
  TVYRLabel* line = PlaceLabel(container, L"Section line", next(18));
  line->Style()->SetShowLine(true);
  line->SetAlignment(taCenter);
  TVYRLabel* link = PlaceLabel(container, L"https://example.org/", next(18));
  link->SetURL(L"https://example.org/");

  const struct
  {
    TVYRValidationLabelIcon Icon;
    const wchar_t* Text;
  } validations[] = {
      {vliSuccess, L"Success: the value is valid"},
      {vliWarning, L"Warning: the value looks odd"},
      {vliError, L"Error: the value is wrong"},
      {vliCriticalWarning, L"Critical: the value will be lost"},
      {vliInformation, L"Information: the value is optional"},
  };
  for (const auto& v : validations)
  {
    TVYRValidationLabel* label = PlaceLabel<TVYRValidationLabel>(container, L"", next(18));
    label->SetCaption(v.Text, v.Icon);
  }

  // A label carrying a button on its right; the label auto-sizes around both.
  TVYRLabel* carrier = PlaceLabel(container, L"A label with a sub-control:", next(26));
  TButton* button = New<TButton>(AForm);
  button->SetBounds(0, 0, 100, 26);
  button->SetCaption(L"Sub-control");
  carrier->SubControl()->SetControl(button);
  carrier->SetAutoSize(true);
  button->OnClick = [AForm](TObject*) { AForm->Close(); };
}

// A styled scroll bar at the bounds inside the container.
TVYRScrollBar* PlaceScrollBar(TWinControl* AParent, TScrollBarKind AKind, const TRect& ABounds, bool AEnabled)
{
  TVYRScrollBar* bar = New<TVYRScrollBar>(AParent);
  bar->SetKind(AKind);
  bar->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  bar->SetScrollParams(0, 99, 30, 10);
  bar->SetEnabled(AEnabled);
  bar->SetParent(AParent);
  return bar;
}

// The scroll-bar window: horizontal and vertical bars, enabled and disabled, and a label that
// gets a float hint above it once the form shows.
void BuildScrollBarsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - styled scroll bars");
  AForm->SetBounds(100, 100, 480, 300);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);

  PlaceLabel(container, L"Horizontal, enabled", TRect(16, 12, 300, 30));
  PlaceScrollBar(container, sbHorizontal, TRect(16, 34, 316, 34), true);
  PlaceLabel(container, L"Horizontal, disabled", TRect(16, 60, 300, 78));
  PlaceScrollBar(container, sbHorizontal, TRect(16, 82, 316, 82), false);
  PlaceLabel(container, L"Vertical", TRect(360, 12, 460, 30));
  PlaceScrollBar(container, sbVertical, TRect(370, 34, 370, 234), true);
  PlaceScrollBar(container, sbVertical, TRect(410, 34, 410, 234), false);
  TVYRLabel* label = PlaceLabel(container, L"A label with a float hint above it", TRect(16, 200, 300, 218));
  label->SetName(L"HintedLabel");
}

void ShowScrollBarsHint(TForm* AForm)
{
  TControl* label = AForm->FindChildControl(L"HintedLabel");
  if (!label)
    return;
  // Owned by the form, so it goes with it.
  TVYRHintWindow* hint = New<TVYRHintWindow>(AForm);
  hint->ShowFloatHint(L"A [b]float[/b] hint, left-aligned with the label's text", label, hwhaLeft, hwvaAbove);
}

template <class T>
T* Place(TWinControl* AParent, TAlign AAlign, const TRect& ABounds)
{
  T* control = New<T>(AParent->Owner() ? AParent->Owner() : AParent);
  control->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  control->SetAlign(AAlign);
  control->SetParent(AParent);
  return control;
}

// The panels window: a navigation panel and a details panel beside splitters, a page control
// whose last tab is hidden, tab strips in the three styles at the top and the bottom, and
// progress bars determinate, waiting and disabled.
void BuildPanelsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - tabs, panels, splitters, progress");
  AForm->SetBounds(100, 100, 780, 560);

  auto* navigation = Place<TVYRPanel>(AForm, alLeft, TRect(0, 0, 150, 100));
  Place<TVYRSplitter>(AForm, alLeft, TRect(150, 0, 155, 100))->SetControl(navigation);
  auto* details = Place<TVYRPanel>(AForm, alRight, TRect(560, 0, 760, 100));
  Place<TVYRSplitter>(AForm, alRight, TRect(555, 0, 560, 100))->SetControl(details);
  auto* middle = Place<TVYRPanel>(AForm, alClient, TRect(0, 0, 100, 100));
  middle->SetBorders(TVYRBorders{});

  auto* pages = Place<TVYRPageControl>(middle, alNone, TRect(8, 8, 400, 250));
  pages->SetAnchors(TAnchors{akLeft, akTop, akRight});
  const wchar_t* pageCaptions[] = {L"General", L"Playback", L"Advanced (hidden)"};
  for (const wchar_t* caption : pageCaptions)
  {
    TVYRPageControlPage* page = pages->AddPage(caption);
    auto* label = New<TVYRLabel>(AForm);
    label->SetBounds(10, 10, 300, 18);
    label->SetCaption(String(L"The page ") + caption);
    label->SetParent(page);
  }
  pages->Pages(2)->SetPageVisible(false);
  pages->SetActiveIndex(1);

  // Tab strips: each style once at the top and once at the bottom.
  const TVYRTabsStyle styles[] = {tsTab, tsHeader, tsHeaderAlt};
  int32_t y = 258;
  for (TVYRTabsPosition position : {tpTop, tpBottom})
    for (TVYRTabsStyle style : styles)
    {
      auto* tabs = Place<TVYRTabControl>(middle, alNone, TRect(8, y, 400, y + 34));
      tabs->OptionsView()->SetStyle(style);
      tabs->OptionsView()->SetTabPosition(position);
      tabs->SetBorders(position == tpTop ? TVYRBorders{mTop} : TVYRBorders{mBottom});
      tabs->Padding()->SetAll(0);
      for (const wchar_t* caption : {L"Artist", L"Album", L"A tab with a caption too long to show whole"})
        tabs->Tabs()->Add(caption, nullptr);
      tabs->SetActiveIndex(1);
      y += 38;
    }

  auto* determinate = Place<TVYRProgressBar>(navigation, alNone, TRect(8, 12, 134, 30));
  determinate->SetProgress(62);
  auto* waiting = Place<TVYRProgressBar>(navigation, alNone, TRect(8, 40, 134, 58));
  waiting->SetWaitingMode(true);
  auto* disabled = Place<TVYRProgressBar>(navigation, alNone, TRect(8, 68, 134, 86));
  disabled->SetProgress(30);
  disabled->SetEnabled(false);
  auto* note = New<TVYRLabel>(AForm);
  note->SetBounds(8, 12, 180, 18);
  note->SetCaption(L"Details");
  note->SetParent(details);
}

// The buttons window: push buttons of each kind and state, check boxes in three states, with a
// line and wrapped, a radio group, a bevel of each style and a running activity indicator.
void BuildButtonsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - buttons, check boxes, bevels");
  AForm->SetBounds(100, 100, 640, 460);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  auto place = [&](auto* AControl, int32_t X, int32_t Y, const wchar_t* ACaption) {
    AControl->SetLeft(X);
    AControl->SetTop(Y);
    AControl->SetCaption(ACaption);
    AControl->SetParent(container);
    return AControl;
  };

  place(New<TVYRButton>(AForm), 16, 16, L"&Normal")->SetDefault(true);
  place(New<TVYRButton>(AForm), 16, 48, L"Down")->SetDown(true);
  place(New<TVYRButton>(AForm), 16, 80, L"Disabled")->SetEnabled(false);
  place(New<TVYRButton>(AForm), 16, 112, L"Drop-down")->SetKind(sbkDropDown);
  place(New<TVYRButton>(AForm), 16, 144, L"Split")->SetKind(sbkDropDownButton);
  TVYRButton* quiet = place(New<TVYRButton>(AForm), 16, 176, L"No caption shown");
  quiet->SetShowCaption(false);
  quiet->SetShowHint(true);

  place(New<TVYRCheckBox>(AForm), 160, 16, L"Unchecked");
  place(New<TVYRCheckBox>(AForm), 160, 40, L"Checked")->SetChecked(true);
  TVYRCheckBox* grayed = place(New<TVYRCheckBox>(AForm), 160, 64, L"Grayed (three states)");
  grayed->SetAllowGrayed(true);
  grayed->SetState(cbGrayed);
  place(New<TVYRCheckBox>(AForm), 160, 88, L"Disabled")->SetEnabled(false);
  TVYRCheckBox* line = place(New<TVYRCheckBox>(AForm), 160, 112, L"With a line");
  line->SetAutoSize(false);
  line->SetBounds(160, 112, 300, 20);
  line->SetShowLine(true);
  TVYRCheckBox* wrapped = place(New<TVYRCheckBox>(AForm), 160, 136,
      L"A check box whose caption is long enough to wrap onto a second line");
  wrapped->SetWordWrap(true);
  wrapped->SetAutoSize(false);
  wrapped->SetBounds(160, 136, 220, 40);
  for (int32_t i = 0; i < 3; ++i)
    place(New<TVYRRadioBox>(AForm), 160, 184 + 24 * i, (L"Radio " + std::to_wstring(i + 1)).c_str())
        ->SetChecked(i == 0);

  const TVYRBevelBorderStyle styles[] = {bbsNone, bbsSimple, bbs3D, bbsRounded};
  for (int32_t i = 0; i < 4; ++i)
  {
    TVYRBevel* bevel = New<TVYRBevel>(AForm);
    bevel->SetBounds(420, 16 + 56 * i, 180, 44);
    bevel->Style()->SetBorderStyle(styles[i]);
    bevel->SetParent(container);
  }
  TVYRActivityIndicator* busy = place(New<TVYRActivityIndicator>(AForm), 16, 260, L"Working");
  busy->SetActive(true);
}

// The palettes window: the office palette with a selected swatch, the classic palette, and a crop
// selector over a drawn picture whose bottom-right handle is highlighted once the form shows.
void BuildPalettesWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - colour palettes and crop selector");
  AForm->SetBounds(100, 100, 800, 360);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);

  PlaceLabel(container, L"Office palette (red selected)", TRect(16, 12, 400, 30));
  auto* office = New<TVYRColorPalette>(AForm);
  office->SetParent(container);
  office->SetBounds(16, 36, 400, 200);
  office->SetColor(StandardColorPalette[2]);
  PlaceLabel(container, L"Classic palette", TRect(16, 160, 400, 178));
  auto* classic = New<TVYRColorPalette>(AForm);
  classic->OptionsView()->SetStyle(cpsClassic);
  classic->Items()->Populate(cpsClassic);
  classic->SetParent(container);
  classic->SetBounds(16, 184, 200, 100);

  PlaceLabel(container, L"Crop selector", TRect(460, 12, 760, 30));
  auto* selector = New<TVYRSubImageSelector>(AForm);
  selector->SetName(L"CropSelector");
  selector->SetBounds(460, 36, 320, 240);
  selector->SetParent(container);
  selector->SetImageSize(TSize(640, 480));
  selector->SetImageCrop(TRect(160, 80, 480, 400));
  selector->OnPaint = [](TObject*, TCanvas* ACanvas, const TRect& R) {
    // A small landscape: sky, sun and hills.
    vyDrawGradient(ACanvas, R, static_cast<TColor>(0xF0B060), static_cast<TColor>(0xFFF0D0), true);
    ACanvas->Brush()->SetColor(static_cast<TColor>(0x30C0FF));
    ACanvas->Pen()->SetColor(static_cast<TColor>(0x30C0FF));
    const int32_t sun = R.Height() / 5;
    ACanvas->Ellipse(R.Left + R.Width() * 2 / 3, R.Top + sun / 2, R.Left + R.Width() * 2 / 3 + sun, R.Top + sun * 3 / 2);
    ACanvas->Brush()->SetColor(static_cast<TColor>(0x3C8C3C));
    ACanvas->Pen()->SetColor(static_cast<TColor>(0x3C8C3C));
    ACanvas->Ellipse(R.Left - R.Width() / 4, R.Top + R.Height() * 3 / 5, R.Left + R.Width() * 3 / 4, R.Bottom + R.Height() / 2);
    ACanvas->Ellipse(R.Left + R.Width() / 3, R.Top + R.Height() * 2 / 3, R.Right + R.Width() / 3, R.Bottom + R.Height() / 2);
  };
}

void ShowPalettesHighlight(TForm* AForm)
{
  auto* selector = dynamic_cast<TVYRSubImageSelector*>(AForm->FindComponent(L"CropSelector"));
  if (!selector)
    return;
  const TRect handle = selector->Frame()->ElementRect(sfeCornerRightBottom);
  selector->Perform(WM_MOUSEMOVE, 0, MAKELPARAM((handle.Left + handle.Right) / 2, (handle.Top + handle.Bottom) / 2));
  selector->Update();
}

// The windows of "--window": a line per mode. Build fills a new empty form; Shown (optional)
// runs once the form is on the screen; ScreenArea makes the screenshot take the screen's pixels
// over the form, top-level windows beside it included.
// -- "compound": a small engine of the sample's own ----------------------------------------

class TSampleEngine;

// One row: checked and expanded on the engine's clicks; an expanded row shows a second line.
class TSampleRow : public TVYRUnknownObject, public IVYRCheckableObject, public IVYRExpandableObject
{
  VYR_CLASS(TSampleRow, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCheckableObject)
  VYR_INTERFACE(IVYRExpandableObject)
  VYR_INTERFACES_END
public:
  TSampleRow(TVYRCompoundControlSubClass* AEngine, int32_t AIndex) : Engine(AEngine), Index(AIndex) {}
  TVYRCompoundControlSubClass* Engine;
  int32_t Index;
  bool Checked = false;
  bool Expanded = false;

  bool STDMETHODCALLTYPE CanCheck() override { return true; }
  bool STDMETHODCALLTYPE GetChecked() override { return Checked; }
  void STDMETHODCALLTYPE SetChecked(bool AValue) override
  {
    Checked = AValue;
    Engine->Changed(ccnContent);
  }
  bool STDMETHODCALLTYPE CanToggle() override { return true; }
  bool STDMETHODCALLTYPE GetExpanded() override { return Expanded; }
  void STDMETHODCALLTYPE SetExpanded(bool AValue) override
  {
    Expanded = AValue;
    Engine->Changed(ccnLayout);
  }
};
VYR_IMPLEMENT_CLASS(TSampleRow, TVYRUnknownObject)

// Paints a row: a check box, an expand button, the caption and, expanded, a line of details.
class TSampleRowPainter : public TVYRCompoundControlBaseCheckableContentCellViewInfo
{
  VYR_CLASS(TSampleRowPainter, TVYRCompoundControlBaseCheckableContentCellViewInfo)
public:
  using TVYRCompoundControlBaseCheckableContentCellViewInfo::TVYRCompoundControlBaseCheckableContentCellViewInfo;
  TFont* Font = nullptr;

  void Initialize(TObject* AData) override
  {
    TVYRCompoundControlBaseCheckableContentCellViewInfo::Initialize(AData);
    FCheckBoxRect = TRect(6, 4, 20, 18);
    FExpandButtonRect = TRect(26, 4, 40, 18);
    FExpandButtonVisible = true;
  }

protected:
  void DoDraw(TCanvas* ACanvas) override
  {
    auto* row = static_cast<TSampleRow*>(Data());
    const bool dark = TVYRApplication::IsDarkMode();
    const TColor back = row->Index % 2 ? (dark ? TColor(0x303030) : TColor(0xF4F4F4)) : (dark ? TColor(0x262626) : clWhite);
    const TColor text = dark ? TColor(0xE0E0E0) : TColor(0x202020);
    ACanvas->Brush()->SetColor(back);
    ACanvas->FillRect(GetBounds());
    RECT box = FCheckBoxRect;
    DrawFrameControl(ACanvas->Handle(), &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (row->Checked ? DFCS_CHECKED : 0));
    ACanvas->Brush()->SetColor(text);
    ACanvas->FrameRect(FExpandButtonRect);
    const int32_t cy = (FExpandButtonRect.Top + FExpandButtonRect.Bottom) / 2, cx = (FExpandButtonRect.Left + FExpandButtonRect.Right) / 2;
    ACanvas->FillRect(TRect(FExpandButtonRect.Left + 3, cy, FExpandButtonRect.Right - 3, cy + 1));
    if (!row->Expanded)
      ACanvas->FillRect(TRect(cx, FExpandButtonRect.Top + 3, cx + 1, FExpandButtonRect.Bottom - 3));
    ACanvas->Font()->Assign(Font);
    ACanvas->Font()->SetColor(text);
    ACanvas->Brush()->SetStyle(bsClear);
    const String caption = L"Track " + IntToStr(row->Index + 1) + L" - a row of the sample's compound control";
    ACanvas->TextOut(48, 3, caption);
    if (row->Expanded)
      ACanvas->TextOut(48, 23, L"Details: " + String(row->Checked ? L"checked" : L"not checked"));
    ACanvas->Brush()->SetStyle(bsSolid);
  }
  void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) override
  {
    TVYRCompoundControlBaseCheckableContentCellViewInfo::DoGetHitTest(P, AOrigin, AHitTest);
    AHitTest->HintData().Text = L"Row " + IntToStr(static_cast<TSampleRow*>(Data())->Index + 1) +
                                L": the box checks it, the button expands it";
  }
};
VYR_IMPLEMENT_CLASS(TSampleRowPainter, TVYRCompoundControlBaseCheckableContentCellViewInfo)

// 1,000 rows of 20 px (40 expanded), 600 px wide: both bars in a smaller window.
class TSampleContent : public TVYRCompoundControlScrollContainerViewInfo, public IVYRCompoundControlSubClassContent
{
  VYR_CLASS(TSampleContent, TVYRCompoundControlScrollContainerViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContent)
  VYR_INTERFACES_END
public:
  static constexpr int32_t Rows = 1000, RowHeight = 20, Width = 600;
  explicit TSampleContent(TVYRCompoundControlSubClass* AEngine) : TVYRCompoundControlScrollContainerViewInfo(AEngine)
  {
    FPainter = New<TSampleRowPainter>(this);
    FPainter->Font = AEngine->Font();
    FRows = New<TVYRObjectListOf<TSampleRow>>(true);
    FCells = New<TVYRCompoundControlContentCellList<>>(this);
    for (int32_t i = 0; i < Rows; ++i)
    {
      TSampleRow* row = New<TSampleRow>(AEngine, i);
      FRows->Add(row);
      FCells->Add(row, FPainter);
    }
  }
  void BeforeDestruction() override
  {
    FreeAndNil(FCells);
    FreeAndNil(FRows);
    FreeAndNil(FPainter);
    TVYRCompoundControlScrollContainerViewInfo::BeforeDestruction();
  }
  void Calculate(const TRect& R, const TVYRCompoundControlChanges& AChanges) override
  {
    TVYRCompoundControlScrollContainerViewInfo::Calculate(R, AChanges);
    FPainter->Calculate(GetContentWidth(), RowHeight);
    FCells->UpdateVisibleBounds();
  }

  TSampleRow* Row(int32_t AIndex) const { return FRows->Items(AIndex); }
  int32_t STDMETHODCALLTYPE GetContentWidth() override { return std::max<int32_t>(Width, FClientBounds.Width()); }
  TRect STDMETHODCALLTYPE GetViewItemsArea() override { return FClientBounds; }
  TPoint STDMETHODCALLTYPE GetViewItemsOrigin() override
  {
    return TPoint(FClientBounds.Left - ViewportX(), FClientBounds.Top - ViewportY());
  }

protected:
  void CalculateContentLayout() override
  {
    int32_t top = 0;
    for (int32_t i = 0; i < FCells->Count(); ++i)
    {
      TVYRCompoundControlBaseContentCell* cell = FCells->Items(i);
      cell->SetTop(top);
      cell->SetHeight(static_cast<TSampleRow*>(cell->Data())->Expanded ? 2 * RowHeight : RowHeight);
      top += cell->Height();
    }
    FContentSize = TSize(Width, top);
  }
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override
  {
    TVYRCompoundControlScrollContainerViewInfo::DoCalculateHitTest(AHitTest);
    if (PtInRect(FClientBounds.AsRECT(), POINT{AHitTest->HitPoint().X, AHitTest->HitPoint().Y}))
      FCells->CalculateHitTest(AHitTest);
  }
  void DoDrawCells(TCanvas* ACanvas) override
  {
    ACanvas->Brush()->SetColor(TVYRApplication::IsDarkMode() ? TColor(0x262626) : clWhite);
    ACanvas->FillRect(FClientBounds);
    FCells->Draw(ACanvas);
  }

private:
  TSampleRowPainter* FPainter = nullptr;
  TVYRObjectListOf<TSampleRow>* FRows = nullptr;
  TVYRCompoundControlContentCellList<>* FCells = nullptr;
};
VYR_IMPLEMENT_CLASS(TSampleContent, TVYRCompoundControlScrollContainerViewInfo)

class TSampleEngine : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TSampleEngine, TVYRCompoundControlSubClass)
public:
  using TVYRCompoundControlSubClass::TVYRCompoundControlSubClass;
  TSampleContent* Content() const { return static_cast<TSampleContent*>(ViewInfo()); }
  void ScrollHorizontally(TScrollCode ACode) override { Content()->ScrollHorizontally(ACode); }
  void ScrollVertically(TScrollCode ACode) override { Content()->ScrollVertically(ACode); }

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TSampleContent>(this); }
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override
  {
    Content()->ScrollByMouseWheel(ADirection, AShift);
  }
};
VYR_IMPLEMENT_CLASS(TSampleEngine, TVYRCompoundControlSubClass)

class TSampleCompound : public TVYRCompoundControl
{
  VYR_CLASS(TSampleCompound, TVYRCompoundControl)
public:
  using TVYRCompoundControl::TVYRCompoundControl;

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TSampleEngine>(this); }
};
VYR_IMPLEMENT_CLASS(TSampleCompound, TVYRCompoundControl)

void BuildCompoundWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - compound control");
  AForm->SetBounds(100, 100, 480, 360);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  TSampleCompound* compound = New<TSampleCompound>(AForm);
  compound->SetAlign(alClient);
  compound->SetAlignWithMargins(true);
  compound->SetShowHint(true);
  compound->SetParent(container);
  // Rows 2 and 3 checked, row 3 expanded: every look at once.
  TSampleContent* content = static_cast<TSampleEngine*>(compound->SubClass())->Content();
  content->Row(1)->Checked = true;
  content->Row(2)->Checked = true;
  content->Row(2)->Expanded = true;
  compound->LayoutChanged();
}

struct TWindowMode
{
  const wchar_t* Name;
  void (*Build)(TForm* AForm);
  void (*Shown)(TForm* AForm) = nullptr;
  bool ScreenArea = false;
};
void BuildEditsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - text edits");
  AForm->SetBounds(100, 100, 520, 330);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  int32_t top = 16;
  auto add = [&](const wchar_t* ACaption) {
    TVYRLabel* label = New<TVYRLabel>(AForm);
    label->SetBounds(16, top + 3, 150, 17);
    label->SetCaption(ACaption);
    label->SetParent(container);
    TVYREdit* edit = New<TVYREdit>(AForm);
    edit->SetLeft(180);
    edit->SetTop(top);
    edit->SetWidth(300);
    edit->SetParent(container);
    top += 36;
    return edit;
  };
  add(L"Text")->SetText(L"Some text to edit");
  TVYREdit* hinted = add(L"Text hint");
  hinted->SetTextHint(L"Type to search");
  TVYREdit* integer = add(L"Integer");
  integer->SetInputMask(eimInteger);
  integer->SetText(L"42");
  TVYREdit* number = add(L"Float");
  number->SetInputMask(eimFloat);
  number->SetText(L"3.25");
  add(L"Date and time")->SetInputMask(eimDateAndTime);
  TVYREdit* password = add(L"Password");
  password->SetPasswordChar(true);
  password->SetText(L"secret");
  TVYREdit* buttons = add(L"Edit buttons");
  buttons->SetText(L"C:\\Music");
  buttons->Buttons()->Add(L"...")->SetHint(L"Browse");
  buttons->Buttons()->Add(L"X")->SetHint(L"Clear");
  buttons->Buttons()->Items(1)->OnClick = [buttons](TObject*) { buttons->SetText(String()); };
  TVYREdit* disabled = add(L"Disabled");
  disabled->SetText(L"Cannot be changed");
  disabled->SetEnabled(false);
}

const TWindowMode WindowModes[] = {
    {L"labels", &BuildLabelsWindow},
    {L"panels", &BuildPanelsWindow},
    {L"scrollbars", &BuildScrollBarsWindow, &ShowScrollBarsHint, true},
    {L"buttons", &BuildButtonsWindow},
    {L"palettes", &BuildPalettesWindow, &ShowPalettesHighlight},
    {L"compound", &BuildCompoundWindow},
    {L"edits", &BuildEditsWindow},
};

const TWindowMode* FindWindowMode(const wchar_t* AName)
{
  for (const TWindowMode& mode : WindowModes)
    if (std::wcscmp(mode.Name, AName) == 0)
      return &mode;
  return nullptr;
}

// Saves the form as the display shows it (system-drawn buttons included): its client area, or
// with AScreenArea the screen's pixels over the whole window.
bool SaveScreenshot(TForm* AForm, const wchar_t* AFileName, bool AScreenArea)
{
  RECT window;
  GetWindowRect(AForm->Handle(), &window);
  TRect r = AScreenArea ? TRect(window) : AForm->GetClientRect();
  TBitmap* bitmap = New<TBitmap>(r.Width(), r.Height());
  bool result = true;
  try
  {
    bitmap->SetPixelFormat(pf24bit);
    AForm->Update();
    HWND source = AScreenArea ? nullptr : AForm->Handle();
    HDC dc = GetDC(source);
    BitBlt(bitmap->Canvas()->Handle(), 0, 0, r.Width(), r.Height(), dc, r.Left, r.Top, SRCCOPY);
    ReleaseDC(source, dc);
    bitmap->SaveToFile(AFileName);
    std::printf("Saved %ls (%d x %d)\n", AFileName, r.Width(), r.Height());
  }
  catch (const Exception& e)
  {
    std::fprintf(stderr, "Cannot save the screenshot: %ls\n", e.Message().c_str());
    result = false;
  }
  bitmap->Free();
  return result;
}

int ShowWindowSample(const TWindowMode& AMode, const wchar_t* AScreenshot)
{
  TForm* form = New<TForm>(nullptr, 0);
  AMode.Build(form);
  form->SetPosition(poScreenCenter);
  Application->SetMainForm(form);

  int result = 0;
  form->Show();
  if (AMode.Shown)
    AMode.Shown(form);
  if (AScreenshot)
  {
    Application->ProcessMessages();
    result = SaveScreenshot(form, AScreenshot, AMode.ScreenArea) ? 0 : 1;
  }
  else
    Application->Run();
  form->Free();
  return result;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
  const TWindowMode* window = nullptr;
  bool dark = false;
  const wchar_t* screenshot = nullptr;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i)
  {
    if (std::wcscmp(argv[i], L"--window") == 0)
    {
      // The mode name is optional; the labels window is the default.
      const wchar_t* name = i + 1 < argc && std::wcsncmp(argv[i + 1], L"--", 2) != 0 ? argv[++i] : L"labels";
      window = FindWindowMode(name);
      usage = !window;
    }
    else if (std::wcscmp(argv[i], L"--dark") == 0)
      dark = true;
    else if (std::wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else
      usage = true;
  }
  if (usage)
  {
    std::fprintf(stderr, "Usage: QUVO.SampleHost [--window [mode] [--dark] [--screenshot file.bmp]]\nModes:");
    for (const TWindowMode& mode : WindowModes)
      std::fprintf(stderr, " %ls", mode.Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (screenshot && !window)
    window = &WindowModes[0];
  HMODULE lib = LoadLibraryW(L"QUVO.Runtime.dll");
  if (!lib)
  {
    std::fprintf(stderr, "Cannot load QUVO.Runtime.dll (error %lu)\n", GetLastError());
    return 1;
  }
  auto initialize = reinterpret_cast<TProc>(GetProcAddress(lib, "Initialize"));
  auto finalize = reinterpret_cast<TProc>(GetProcAddress(lib, "Finalize"));
  auto getTable = reinterpret_cast<TGetTable>(GetProcAddress(lib, "@GetPackageInfoTable"));
  if (!initialize || !finalize || !getTable)
  {
    std::fprintf(stderr, "QUVO.Runtime.dll lacks Initialize, Finalize or @GetPackageInfoTable\n");
    return 1;
  }
  initialize();
  if (window)
  {
    if (dark)
      TVYRApplication::SetDarkMode(TVYRBoolean::True);
    int result = ShowWindowSample(*window, screenshot);
    finalize();
    FreeLibrary(lib);
    return result;
  }
  const TInfoTable* table = getTable();
  std::printf("QUVO.Runtime: %d initialisation entries, %d classes\n", table->UnitCount, table->TypeInfo.TypeCount);
  for (int32_t i = 0; i < table->TypeInfo.UnitCount; ++i)
    std::printf("  %3d %ls\n", i, table->TypeInfo.UnitNames[i]);
  finalize();
  FreeLibrary(lib);
  std::printf("Finalized.\n");
  return 0;
}
