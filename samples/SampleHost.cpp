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
// checkable, expandable rows with hints and both scroll bars; "sliders", sliders with each label
// layout, group boxes, categories and a progress box; "diagram", a binding diagram whose cards
// are joined by a straight link, a link routed around two cards and an elbow, one card
// selected; "views", a hex view over a sample
// buffer with a selection shown in both panes, image boxes with a glyph and an image-list picture
// in each fit mode, and a formatted label with a link, an e-mail address and a scrolled long
// text; "forms", a styled form with padding, labels and buttons, one dropping down a menu
// ("--dpi N" rescales it first); "edits", text edits of every input kind with edit buttons, a
// password, a hint and a disabled one; "auth", the authorization dialog over the window with a
// stand-in address and a launcher that only prints (the dialog is what "--screenshot" saves
// before closing it); "menus", a form that draws its own frame, caption and caption buttons,
// with a main menu bar and a button whose styled popup menu shows with a submenu open; "editors", spin edits (an
// integer, a float with a unit, a disabled one), a time edit, month calendars in the day and the
// month view, a scroll box with both bars and the size grip and a memo with both bars; "treelist", a
// tree list of three columns with check boxes, node images, groups, a sort mark, selected rows
// and a hot row, under a search box that filters it by title; "colors", colour pickers with and
// without alpha, colour buttons with and without a caption, then the colour dialog and the font
// dialog over them (saved as further screenshots, "-color" and "-font" added to the name);
// "dropdowns", a drop-down edit, a drop-down button hosting a panel, string combo boxes in edit and
// list mode, a check combo box and an image combo box, the first string combo box dropped down;
// "dialogs", an insight button with its popup open on a query, then a message box of each kind
// and the input, memo and select dialogs (with "--screenshot", each saved under the file's name
// with the step added, "shot-input.bmp", and closed); "shell", a shell tree view over a folder
// tree the sample makes, then the folder browser over it; "cards", a card view in card mode (a
// group, glyphs, one empty glyph, links, close buttons) beside a plugin list with categories, an
// overlay, details and settings buttons, over a search path list with three folders; "progress",
// a date-time edit dropped down, then the progress dialog at 1 of 3 and the language dialog over
// language files the sample writes (and removes when it ends); "background", the dialog
// background of an options page with a description, a menu area, the search button and three
// footer buttons.
// "--dark": the dark skin; "--screenshot
// file.bmp": saves the painted window as a bitmap and closes (modes with top-level windows beside
// the form, such as hints, take the screen's pixels over the form).
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.ActivityIndicator.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Bevel.h"
#include "VYR.UI.Controls.BindingDiagram.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.Category.h"
#include "VYR.UI.Controls.ColorPalette.h"
#include "VYR.UI.Controls.ColorPicker.h"
#include "VYR.UI.Dialogs.ColorPicker.h"
#include "VYR.UI.Dialogs.FontPicker.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.GroupBox.h"
#include "VYR.UI.Controls.FormattedLabel.h"
#include "VYR.UI.Controls.HexView.h"
#include "VYR.UI.Controls.Images.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.Memo.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.SpinEdit.h"
#include "VYR.UI.Controls.TimeEdit.h"
#include "VYR.UI.Controls.Calendar.h"
#include "VYR.UI.Controls.CheckComboBox.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Controls.ImageComboBox.h"
#include "VYR.UI.Controls.DateTimeEdit.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.MUI.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Date.h"
#include "System.DateUtils.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.Controls.ProgressBox.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.UI.Controls.ScrollBox.h"
#include "VYR.UI.Controls.SearchBox.h"
#include "VYR.UI.Controls.Slider.h"
#include "VYR.UI.Controls.Splitter.h"
#include "VYR.UI.Controls.TabControl.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Controls.ShellTreeView.h"
#include "VYR.UI.Dialogs.Auth.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.UI.Insight.h"

#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Forms.Styled.h"
#include "VYR.UI.Menus.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.ImageList.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"
#include "VYR.Utils.Shell.h"
#include "QUVO.UI.Background.h"
#include "QUVO.UI.CardView.h"
#include "QUVO.UI.PluginList.h"
#include "QUVO.UI.SearchPathList.h"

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
using TEntryProc = void (*)();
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

// The sliders window: horizontal and vertical sliders with each label layout, a default mark
// and ticks, one reversed; group boxes (a check mark toggling the children, one minimized) and
// categories; a progress box over a panel at 40 %.
void BuildSlidersWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - sliders, group boxes, categories, progress box");
  AForm->SetBounds(100, 100, 860, 600);
  auto slider = [&](TWinControl* AParent, TVYROrientation AOrientation, const TRect& ABounds,
                    TVYRSliderLabelsLayout ALayout)
  {
    auto* control = New<TVYRSlider>(AForm);
    control->SetOrientation(AOrientation);
    control->SetParent(AParent);
    control->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
    control->OptionsLabels()->SetLayout(ALayout);
    control->OptionsLabels()->SetMinValue(L"Min");
    control->OptionsLabels()->SetMaxValue(L"Max");
    control->OptionsLabels()->SetCurrentValue(L"%.0f %%");
    control->OptionsValue()->SetDefault(50);
    control->SetPosition(30);
    return control;
  };
  const TVYRSliderLabelsLayout layouts[] = {sllAroundEdges, sllAfterTrackBar, sllBeforeTrackBar};
  int32_t y = 10;
  for (TVYRSliderLabelsLayout layout : layouts)
  {
    slider(AForm, oHorizontal, TRect(10, y, 330, y + 25), layout);
    y += 60;
  }
  TVYRSlider* reversed = slider(AForm, oHorizontal, TRect(10, y, 330, y + 25), sllAroundEdges);
  reversed->OptionsValue()->SetReverse(true);
  reversed->OptionsLabels()->SetCurrentValue(L"reversed");
  int32_t x = 350;
  for (TVYRSliderLabelsLayout layout : layouts)
  {
    slider(AForm, oVertical, TRect(x, 10, x + 25, 240), layout);
    x += 80;
  }
  slider(AForm, oVertical, TRect(x, 10, x + 25, 240), sllAroundEdges)->OptionsValue()->SetReverse(true);

  auto group = [&](const wchar_t* ACaption, const TRect& ABounds, TVYRGroupBoxCheckBoxAction AAction)
  {
    auto* box = New<TVYRGroupBox>(AForm);
    box->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
    box->SetCaption(ACaption);
    box->SetParent(AForm);
    auto* check = New<TVYRCheckBox>(AForm);
    check->SetBounds(12, 30, 160, 20);
    check->SetCaption(L"A child option");
    check->SetParent(box);
    auto* inner = New<TVYRSlider>(AForm);
    inner->SetOrientation(oHorizontal);
    inner->SetParent(box);
    inner->SetBounds(12, 56, 180, 25);
    box->CheckBox()->SetAction(AAction);
    box->CheckBox()->SetVisible(true);
    return box;
  };
  group(L"Enabled by the check mark", TRect(10, 270, 250, 370), cbaToggleChildrenEnableState)->CheckBox()->SetChecked(false);
  group(L"Minimized", TRect(10, 380, 250, 480), cbaToggleMinimizeState)->CheckBox()->SetChecked(false);

  for (int32_t i = 0; i < 2; ++i)
  {
    auto* category = New<TVYRCategory>(AForm);
    category->SetBounds(270, 270 + i * 110, 230, 100);
    category->SetCaption(i == 0 ? L"Playback" : L"Library");
    category->SetParent(AForm);
    auto* label = New<TVYRLabel>(AForm);
    label->SetBounds(8, 8, 200, 18);
    label->SetCaption(L"Settings of the category");
    label->SetParent(category);
    label->SetAlign(alTop);
  }

  auto* panel = New<TVYRPanel>(AForm);
  panel->SetBounds(510, 250, 340, 300);
  panel->SetParent(AForm);
  for (int32_t i = 0; i < 3; ++i)
  {
    auto* button = New<TVYRButton>(AForm);
    button->SetBounds(10, 10 + i * 30, 120, 25);
    button->SetCaption(L"Panel button");
    button->SetParent(panel);
  }
  auto* progress = New<TVYRProgressBox>(AForm);
  progress->SetParent(panel);
  progress->SetTextDetails(L"Reading the library...");
  progress->StartProgress(true);
  progress->Progress(40);
}

// -- "diagram" ---------------------------------------------------------------------------------

TVYRBindingDiagramObject* AddSampleCard(TVYRBindingDiagramData* AData, const String& ACaption, const TPoint& APosition,
    std::initializer_list<std::pair<const wchar_t*, TVYRBindingDiagramObjectPinModes>> APins)
{
  TVYRBindingDiagramObject* card = AData->AddObject(ACaption);
  card->SetPosition(APosition);
  for (const auto& pin : APins)
    card->Add(pin.first, pin.second);
  return card;
}

void BuildDiagramWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - binding diagram");
  AForm->SetBounds(100, 100, 640, 420);
  TVYRBindingDiagram* diagram = New<TVYRBindingDiagram>(AForm);
  diagram->SetAlign(alClient);
  diagram->SetShowHint(true);
  diagram->SetParent(AForm);
  const TVYRBindingDiagramObjectPinModes in{opmInput}, out{opmOutput}, both{opmInput, opmOutput};
  TVYRBindingDiagramData* data = diagram->Data();
  TVYRBindingDiagramObject* tags;
  {
    // One change report for the whole diagram; it drops the selection, so that comes after.
    TUpdateGuard<TVYRBindingDiagramData> update(data);
    TVYRBindingDiagramObject* player =
        AddSampleCard(data, L"Player", TPoint(0, 0), {{L"Track", out}, {L"Position", both}});
    tags = AddSampleCard(data, L"Tag editor", TPoint(240, 0), {{L"File", in}, {L"Title", out}});
    TVYRBindingDiagramObject* lyrics = AddSampleCard(data, L"Lyrics", TPoint(20, 160), {{L"Title", in}, {L"Time", in}});
    TVYRBindingDiagramObject* scrobbler =
        AddSampleCard(data, L"Scrobbler", TPoint(440, 190), {{L"Track", in}, {L"Now playing", out}});
    scrobbler->SetCanRemove(true);
    // Straight: side by side on one row. Routed: the target lies left of its source, so the link
    // goes round both cards. Elbow: down to a lower card.
    data->AddLink(player->Pins(0), tags->Pins(0), {laInput});
    data->AddLink(tags->Pins(1), lyrics->Pins(0));
    data->AddLink(player->Pins(1), scrobbler->Pins(0), {laInput, laOutput});
  }
  diagram->SetSelectedObject(tags);
}

// Keeps the hex view's sample bytes for as long as the form lives.
class TSampleBytes : public TComponent
{
  VYR_CLASS(TSampleBytes, TComponent)
public:
  explicit TSampleBytes(TComponent* AOwner) : TComponent(AOwner)
  {
    const char text[] = "QUVO.Runtime hex view sample: text, then every byte value from 0 to 255. ";
    Stream->Write(text, sizeof(text) - 1);
    for (int32_t i = 0; i < 256; ++i)
    {
      const uint8_t b = static_cast<uint8_t>(i);
      Stream->Write(&b, 1);
    }
  }
  void BeforeDestruction() override
  {
    FreeAndNil(Stream);
    TComponent::BeforeDestruction();
  }
  TMemoryStream* Stream = New<TMemoryStream>();
};
VYR_IMPLEMENT_CLASS(TSampleBytes, TComponent)

void BuildViewsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - hex view, image boxes and formatted label");
  AForm->SetBounds(100, 100, 1000, 560);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);

  PlaceLabel(container, L"Hex view (selection in both panes)", TRect(16, 8, 560, 26));
  auto* bytes = New<TSampleBytes>(AForm);
  auto* hex = New<TVYRHexView>(AForm);
  hex->SetBounds(16, 30, 600, 300);
  hex->SetParent(container);
  hex->SetData(bytes->Stream);
  hex->SetSelection(20, 40);

  PlaceLabel(container, L"Image boxes: glyph and image list, each fit mode", TRect(16, 340, 600, 358));
  auto* images = New<TVYRImageList>(AForm);
  images->SetSize(32, 16);
  {
    TBitmap* bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(32, 16);
    vyDrawGradient(bitmap->Canvas(), TRect(0, 0, 32, 16), static_cast<TColor>(0x2060F0), static_cast<TColor>(0xF0C040), false);
    images->AddBitmap(bitmap);
    bitmap->Free();
  }
  const TVYRFitMode modes[] = {afmNormal, afmStretch, afmProportionalStretch, afmFit, afmFill};
  for (int32_t i = 0; i < 5; ++i)
  {
    auto* glyphBox = New<TVYRImageBox>(AForm);
    glyphBox->SetBounds(16 + i * 118, 364, 110, 70);
    glyphBox->SetFitMode(modes[i]);
    glyphBox->SetPictureClass(TVYRImagePictureGlyph::ClassRef());
    static_cast<TVYRImagePictureGlyph*>(glyphBox->Picture())->Glyph()->SetID(L"Labels.Textures.Icons");
    glyphBox->SetParent(container);
    auto* listBox = New<TVYRImageBox>(AForm);
    listBox->SetBounds(16 + i * 118, 440, 110, 70);
    listBox->SetFitMode(modes[i]);
    listBox->SetPictureClass(TVYRImagePictureImageList::ClassRef());
    auto* picture = static_cast<TVYRImagePictureImageList*>(listBox->Picture());
    picture->SetImages(images);
    picture->SetImageIndex(0);
    listBox->SetParent(container);
  }

  PlaceLabel(container, L"Formatted label", TRect(640, 8, 980, 26));
  auto* label = New<TVYRFormattedLabel>(AForm);
  label->SetBounds(640, 30, 330, 200);
  label->SetBorders(TVYRBorders{mLeft, mTop, mRight, mBottom});
  label->SetParent(container);
  String text = L"[b]Links:[/b] visit [url=https://example.org]example.org[/url], www.example.com or write to "
                L"someone@example.com.\n\n";
  for (int32_t i = 1; i <= 12; ++i)
    text += L"Paragraph " + std::to_wstring(i) +
        L": a long text that wraps at the label's width and scrolls with the styled bar on the right. ";
  label->SetName(L"FormattedLabel");
  label->SetCaption(text);
}

// The long text scrolled to its last row once the label has its size. The label is first cut to
// whole rows, so the rows at the top of the view stand whole as well.
void ShowViewsScrolled(TForm* AForm)
{
  auto* label = static_cast<TVYRFormattedLabel*>(AForm->FindComponent(L"FormattedLabel"));
  if (!label)
    return;
  TVYRTextLayoutRows* rows = label->SubClass()->FormattedText()->Rows();
  if (rows->Count() == 0)
    return;
  const int32_t rowHeight = rows->Items(rows->Count() - 1)->Bounds().Height();
  const int32_t clientHeight = label->SubClass()->LabelViewInfo()->ClientBounds().Height();
  if (rowHeight > 0)
    label->SetHeight(label->Height() - clientHeight % rowHeight);
  label->MakeVisible(rows->Count() - 1);
}

// The styled form: padding round its content, labels and buttons, one of which drops down a
// styled menu (its menu windows come with a later module: until then it opens nothing).
void BuildFormsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - styled form");
  AForm->SetBounds(100, 100, 420, 260);
  if (auto* form = dynamic_cast<TVYRForm*>(AForm))
    form->Padding()->SetAll(12);
  TVYRLabel* title = New<TVYRLabel>(AForm);
  title->SetCaption(L"A form with 12 pixels of padding");
  title->SetAlign(alTop);
  title->SetParent(AForm);
  TVYRLabel* note = New<TVYRLabel>(AForm);
  note->SetCaption(L"Escape closes a modal form, Ctrl+Enter confirms it.");
  // Below the title: top-aligned controls keep the order of their tops.
  note->SetTop(40);
  note->SetAlign(alTop);
  note->SetParent(AForm);
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(AForm);
  TMenuItemHelper::AddItem(menu->Items(), L"&Open", nullptr, TextToShortCut(L"Ctrl+O"));
  TMenuItemHelper::AddItem(menu->Items(), L"&Save", nullptr, TextToShortCut(L"Ctrl+S"));
  TMenuItemHelper::AddSeparator(menu->Items());
  TMenuItemHelper::AddItem(menu->Items(), L"E&xit", [](TObject*) { Application->Terminate(); });
  auto button = [&](int32_t X, const wchar_t* ACaption) {
    TVYRButton* b = New<TVYRButton>(AForm);
    b->SetCaption(ACaption);
    b->SetBounds(X, 120, 110, 28);
    b->SetParent(AForm);
    return b;
  };
  button(12, L"&OK")->SetDefault(true);
  button(134, L"Cancel")->SetCancel(true);
  TVYRButton* drop = button(256, L"&Menu");
  drop->SetKind(sbkDropDown);
  drop->SetDropDownMenu(menu);
}

// A scroll box with more content than room both ways and a memo with long lines, side by side at
// ATop.
void AddScrollBoxAndMemo(TForm* AForm, TWinControl* AParent, int32_t ATop)
{
  // The content is larger than the box both ways: both bars and the grip between them.
  TVYRScrollBox* box = New<TVYRScrollBox>(AForm);
  box->SetBounds(16, ATop, 330, 200);
  box->SetParent(AParent);
  for (int32_t row = 0; row < 12; ++row)
    for (int32_t column = 0; column < 2; ++column)
    {
      TVYRLabel* label = New<TVYRLabel>(AForm);
      label->SetBounds(8 + column * 200, 11 + row * 36, 60, 17);
      label->SetCaption(L"Field " + IntToStr(row * 2 + column + 1));
      label->SetParent(box);
      TVYREdit* edit = New<TVYREdit>(AForm);
      edit->SetBounds(70 + column * 200, 8 + row * 36, 120, 21);
      edit->SetText(L"Value " + IntToStr(row * 2 + column + 1));
      edit->SetParent(box);
    }
  TVYRMemo* memo = New<TVYRMemo>(AForm);
  memo->SetBounds(370, ATop, 340, 200);
  memo->SetParent(AParent);
  memo->SetScrollBars(TScrollStyle::ssBoth);
  String text;
  for (int32_t i = 1; i <= 40; ++i)
    text += L"Line " + IntToStr(i) + L" of a memo whose longest lines run past its right edge\r\n";
  memo->SetText(text);
}

// -- "colors": colour pickers -----------------------------------------------------------------

void BuildColorsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - colour pickers");
  AForm->SetBounds(40, 100, 1120, 470);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  PlaceLabel(container, L"With alpha", TRect(16, 8, 300, 26));
  auto* withAlpha = New<TVYRColorPicker>(AForm);
  withAlpha->SetParent(container);
  withAlpha->SetBounds(16, 30, withAlpha->Width(), withAlpha->Height());
  withAlpha->SetColor(0xA0E05020);
  const int32_t left = withAlpha->BoundsRect().Right + 24;
  PlaceLabel(container, L"Without alpha", TRect(left, 8, left + 300, 26));
  auto* opaque = New<TVYRColorPicker>(AForm);
  opaque->Options()->SetAllowEditAlpha(false);
  opaque->SetParent(container);
  opaque->SetBounds(left, 30, opaque->Width(), opaque->Height());
  opaque->SetColor(0xFF2080C0);
  const int32_t top = std::max(withAlpha->BoundsRect().Bottom, opaque->BoundsRect().Bottom) + 16;
  auto* captioned = New<TVYRColorButton>(AForm);
  captioned->SetCaption(L"Text colour");
  captioned->SetBounds(16, top, 160, 25);
  captioned->SetColor(0xFFC03030);
  captioned->SetParent(container);
  auto* bare = New<TVYRColorButton>(AForm);
  bare->SetBounds(192, top, 40, 25);
  bare->SetColor(0x8030A040);
  bare->SetParent(container);
}

void BuildEditorsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - editors");
  AForm->SetBounds(100, 100, 740, 540);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  int32_t top = 16;
  auto label = [&](const wchar_t* ACaption) {
    TVYRLabel* text = New<TVYRLabel>(AForm);
    text->SetBounds(16, top + 3, 110, 17);
    text->SetCaption(ACaption);
    text->SetParent(container);
  };
  auto spin = [&](const wchar_t* ACaption) {
    label(ACaption);
    TVYRSpinEdit* edit = New<TVYRSpinEdit>(AForm);
    edit->SetBounds(130, top, 120, edit->Height());
    edit->SetParent(container);
    top += 36;
    return edit;
  };
  TVYRSpinEdit* integer = spin(L"Integer");
  integer->OptionsValue()->SetMinValue(-10);
  integer->OptionsValue()->SetMaxValue(100);
  integer->SetValue(42);
  TVYRSpinEdit* gain = spin(L"Float, dB");
  gain->OptionsValue()->BeginUpdate();
  gain->OptionsValue()->SetValueType(evtFloat);
  gain->OptionsValue()->SetIncCount(0.5);
  gain->OptionsValue()->SetFloatPrecision(1);
  gain->OptionsValue()->SetDisplayFormat(L"%s dB");
  gain->OptionsValue()->EndUpdate();
  gain->SetValue(-3.5);
  TVYRSpinEdit* disabled = spin(L"Disabled");
  disabled->SetValue(7);
  disabled->SetEnabled(false);
  label(L"Time");
  TVYRTimeEdit* time = New<TVYRTimeEdit>(AForm);
  time->SetBounds(130, top, 120, time->Height());
  time->SetParent(container);
  time->SetTime((13 * 3600 + 45 * 60 + 30) / 86400.0);

  auto calendar = [&](int32_t ALeft) {
    TVYRCalendar* result = New<TVYRCalendar>(AForm);
    result->SetBounds(ALeft, 16, 220, 200);
    result->SetParent(container);
    result->SetValue(Now());
    return result;
  };
  calendar(270);
  TVYRCalendar* months = calendar(500);
  // The second one starts in its month view.
  const bool animations = vyUIAnimations;
  vyUIAnimations = false;
  TVYRCalendarViewInfo* root = months->SubClass()->CalendarViewInfo();
  root->DoActivateView(root->MonthView(), TVYRDateUtils::GetStartOfYear(root->DayView()->InitialDate()));
  vyUIAnimations = animations;
  TVYRLabel* hint = New<TVYRLabel>(AForm);
  hint->SetBounds(270, 230, 420, 17);
  hint->SetCaption(L"Click a title to go up to the months, a month to come back.");
  hint->SetParent(container);
  AddScrollBoxAndMemo(AForm, container, 270);
}

TVYRTreeList* SampleTreeList = nullptr;
TVYRTreeListNode* SampleHotNode = nullptr;

// The tree list window: three columns sorted by the first (its header shows the sort mark and the
// header check box), check boxes, node images, the nodes grouped by album, a few selected rows and
// the focused one, a parent expanded, the row under the (pretended) mouse hot; above it a search
// box whose text filters the titles. The styled form's skin colour shows in the margins round
// the two.
void BuildTreeListWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - tree list");
  AForm->SetBounds(100, 100, 620, 420);
  auto* images = New<TVYRImageList>(AForm);
  images->SetSize(16, 16);
  const TColor colors[][2] = {{static_cast<TColor>(0x2060F0), static_cast<TColor>(0xF0C040)},
      {static_cast<TColor>(0x30B050), static_cast<TColor>(0xE0E0E0)}};
  for (const auto& pair : colors)
  {
    TBitmap* bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(16, 16);
    vyDrawGradient(bitmap->Canvas(), TRect(0, 0, 16, 16), pair[0], pair[1], false);
    images->AddBitmap(bitmap);
    bitmap->Free();
  }
  auto* search = New<TVYRSearchEdit>(AForm);
  search->SetAlign(alTop);
  search->SetAlignWithMargins(true);
  search->SetTextHint(L"Search titles");
  search->SetParent(AForm);
  auto* list = New<TVYRTreeList>(AForm);
  list->SetAlign(alClient);
  list->SetAlignWithMargins(true);
  list->SetParent(AForm);
  search->SetFocusControl(list);
  search->OnChange = [search, list](TObject*) { list->SubClass()->IncSearch()->SetText(search->Text()); };
  list->BeginUpdate();
  const wchar_t* captions[] = {L"Title", L"Artist", L"Length"};
  const int32_t widths[] = {240, 180, 80};
  for (int32_t i = 0; i < 3; ++i)
    list->Columns()->Add(captions[i])->SetWidth(widths[i]);
  list->Columns()->Items(2)->SetTextAlign(taRightJustify);
  list->OptionsView()->SetCheckBoxes(true);
  list->OptionsView()->Nodes()->SetImages(images);
  list->OptionsSelection()->SetMultiSelect(true);
  list->OptionsBehavior()->SetHotTrack(true);
  list->OptionsBehavior()->SetIncSearchColumnIndex(0);
  list->OptionsBehavior()->SetIncSearchMode(ismFilter);
  list->SetOnGetNodeGroup([](TObject*, TVYRTreeListNode* ANode, String& AName) {
    AName = ANode->Values(1) == L"The Quiet Set" ? L"Album: Night Drive" : L"Album: Morning Light";
  });
  list->OptionsBehavior()->SetGroups(true);
  struct TTrack
  {
    const wchar_t* Title;
    const wchar_t* Artist;
    const wchar_t* Length;
    bool Checked;
  };
  const TTrack tracks[] = {
      {L"Harbour Lights", L"The Quiet Set", L"4:12", true},
      {L"Blue Hour", L"The Quiet Set", L"3:47", false},
      {L"Open Road", L"Mara Ellis", L"5:03", true},
      {L"Paper Boats", L"Mara Ellis", L"2:58", false},
      {L"Static Bloom", L"The Quiet Set", L"6:21", true},
      {L"Early Train", L"Mara Ellis", L"3:30", false},
  };
  std::vector<TVYRTreeListNode*> nodes;
  for (const TTrack& track : tracks)
  {
    TVYRTreeListNode* node = list->RootNode()->AddChild({track.Title, track.Artist, track.Length});
    node->SetImageIndex(0);
    node->SetChecked(track.Checked);
    nodes.push_back(node);
  }
  // One parent with its parts, expanded.
  for (const wchar_t* part : {L"Part I", L"Part II"})
    nodes[4]->AddChild({part, L"The Quiet Set", L"3:10"})->SetImageIndex(1);
  nodes[4]->SetExpanded(true);
  list->SortBy(list->Columns()->First(), sdAscending, true);
  list->EndUpdate();
  // Focusing drops the selection: the other selected rows come after.
  list->SetFocusedNode(nodes[2]);
  nodes[2]->SetSelected(true);
  nodes[1]->SetSelected(true);
  nodes[3]->SetSelected(true);
  SampleTreeList = list;
  SampleHotNode = nodes[5];
}

// The list takes the focus (the search box then shows its hint) and a row is hot as if the mouse
// rested on it.
void ShowTreeListWindow(TForm*)
{
  SampleTreeList->SetFocus();
  Application->ProcessMessages();
  SampleTreeList->SubClass()->SetHoveredObject(SampleHotNode, nullptr);
}

void BuildCardsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - cards");
  AForm->SetBounds(100, 100, 1010, 620);
  auto* cards = New<TQUVOCardView>(AForm);
  // Three cards a row: wide enough for the longest text beside the close button.
  cards->SetBounds(8, 8, 580, 430);
  cards->SetParent(AForm);
  cards->BeginUpdate();
  // Glyph, caption, first text and two lines of the second text; the glyph box is wide enough
  // for the empty glyph's "(no preview)".
  cards->OptionsView()->Nodes()->SetHeight(136);
  cards->OptionsView()->SetCellWidth(180);
  cards->OptionsView()->SetCellSpacingHorz(8);
  cards->OptionsView()->SetCellSpacingVert(8);
  cards->OptionsView()->GlyphSize()->SetValue(TSize(56, 56));
  cards->OptionsView()->SetGlyphFrame(true);
  cards->OptionsBehavior()->SetDeleting(true);
  const wchar_t* texts[][3] = {
      {L"Aurora", L"see www.example.com", L"A light skin\nwith soft colours"},
      {L"Basalt", L"mail info@example.com", L"A dark skin"},
      {L"Cobalt", L"Blue accents", L"Made for large screens"},
      {L"Dune", L"Warm tones", L"No preview yet"},
      {L"Ember", L"Red accents", L"For evening listening"},
  };
  for (int32_t i = 0; i < 5; ++i)
  {
    auto* card = static_cast<TQUVOCardViewItem*>(cards->RootNode()->AddChild({texts[i][0], texts[i][1], texts[i][2]}));
    if (i == 3)
      continue;
    // A small gradient stands in for a skin's preview picture.
    TBitmap* bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(56, 56);
    vyDrawGradient(bitmap->Canvas(), TRect(0, 0, 56, 56), static_cast<TColor>(0x2060F0 + 0x203010 * i),
        static_cast<TColor>(0xF0C040), true);
    card->Glyph()->LoadFromBitmap(bitmap, afIgnored);
    bitmap->Free();
  }
  cards->EndUpdate();
  // The group is linked once the nodes are in (adding them regroups by the list's own rules);
  // links alone do not tell the view.
  cards->BeginUpdate();
  TVYRTreeListGroup* group = cards->SubClass()->Groups()->Add(L"Skins");
  for (int32_t i = 2; i < 5; ++i)
    cards->RootNode()->Children(i)->SetGroup(group);
  cards->SubClass()->Changed(TVYRTreeListChanges{tlChangeStruct});
  cards->EndUpdate();

  auto* plugins = New<TQUVOPluginList>(AForm);
  plugins->SetBounds(596, 8, 390, 430);
  plugins->SetParent(AForm);
  plugins->BeginUpdate();
  struct TPlugin
  {
    const wchar_t* Values[4];
    std::initializer_list<uint8_t> Categories;
    bool Enabled;
    bool Settings;
    int32_t State;
  } rows[] = {
      {{L"Equalizer", L"Version 2.1", L"Sound processing", L"Ten bands with presets.\r\nWorks with every output."}, {0, 2},
          true, true, 0},
      {{L"Lyrics", L"Version 1.4", L"Shows the lyrics of the playing track", L""}, {1}, true, false, 1},
      {{L"Scrobbler", L"Version 0.9", L"Sends what you play", L"Needs an account."}, {3, 4, 5}, false, true, 2},
  };
  for (const TPlugin& row : rows)
  {
    TQUVOPluginListNode* node = plugins->Add();
    for (int32_t i = 0; i < 4; ++i)
      node->SetValues(i, row.Values[i]);
    TQUVOPluginCategories categories;
    for (uint8_t bit : row.Categories)
      categories.Include(bit);
    node->SetCategories(categories);
    node->SetHasSettingsDialog(row.Settings);
    node->SetChecked(row.Enabled);
    node->SetStateIndex(row.State);
  }
  plugins->Items(0)->SetExpanded(true);
  plugins->EndUpdate();

  // Below both, the search path list with its header, one folder without its sub-folders.
  auto* paths = New<TQUVOSearchPathList>(AForm);
  paths->SetBounds(8, 446, 978, 128);
  paths->SetParent(AForm);
  paths->Add(L"C:\\Users\\Public\\Music\\", true);
  paths->Add(L"D:\\Audiobooks\\", false);
  paths->Add(L"E:\\Podcasts\\", true);
  paths->Columns()->Items(0)->SetCaption(L"Folder");
  paths->Columns()->Items(1)->SetCaption(L"Recursive");
}

struct TWindowMode
{
  const wchar_t* Name;
  void (*Build)(TForm* AForm);
  void (*Shown)(TForm* AForm) = nullptr;
  bool ScreenArea = false;
  // The mode's form is the library's styled form.
  bool StyledForm = false;
  // Shown saves the screenshot itself (of a modal window over the form) and closes that window.
  bool OwnScreenshot = false;
  // Makes a form of another class for the mode.
  TForm* (*MakeForm)() = nullptr;
};

// The form that draws its own frame, caption and caption buttons.
TForm* MakeStyledFormWindow()
{
  return New<TVYRCustomStyledFormImpl>(nullptr, 0);
}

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
  TVYREdit* date = add(L"Date and time");
  date->SetInputMask(eimDateAndTime);
  // An empty text is the value 0 (30 December 1899): the sample shows a date of its own.
  date->SetText(L"2026.12.16 09:41:00");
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

bool SaveScreenshot(TForm* AForm, const wchar_t* AFileName, bool AScreenArea);
// The screenshot asked for, for the modes that save their own.
const wchar_t* SampleScreenshot = nullptr;
bool SampleScreenshotSaved = false;

// Saves the first open form of the class as the screenshot with ASuffix added to its name, and
// closes it with Cancel: the dialogs of "colors" are shown modally.
template <class T>
void ShootAndCancel(const wchar_t* ASuffix)
{
  static String shot;
  shot = SampleScreenshot;
  const size_t dot = shot.rfind(L'.');
  shot.insert(dot == String::npos ? shot.size() : dot, ASuffix);
  TVYRMainThread::RunPostponed([] {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* dialog = dynamic_cast<T*>(Screen->Forms(i)))
      {
        dialog->Update();
        SampleScreenshotSaved = SaveScreenshot(dialog, shot.c_str(), true) && SampleScreenshotSaved;
        dialog->SetModalResult(mrCancel);
        return;
      }
  });
}

// The form first, then the colour dialog and the font dialog over it: with "--screenshot x.bmp"
// all three are saved (the dialogs as x-color.bmp and x-font.bmp) and the dialogs are closed.
void ShowColorsDialog(TForm* AForm)
{
  if (SampleScreenshot)
  {
    Application->ProcessMessages();
    SampleScreenshotSaved = SaveScreenshot(AForm, SampleScreenshot, false);
    ShootAndCancel<TVYRColorPickerDialog>(L"-color");
  }
  TAlphaColor color = 0xA0E05020;
  const bool chosen = TVYRColorPickerDialog::Execute(color, true, AForm->Handle(), String(),
      [&] { std::printf("Applied %08X\n", static_cast<unsigned>(color)); });
  std::printf("Colour %ls: %08X\n", chosen ? L"chosen" : L"kept", static_cast<unsigned>(color));

  if (SampleScreenshot)
    ShootAndCancel<TVYRFontPickerDialog>(L"-font");
  TFont* font = New<TFont>();
  font->Assign(AForm->Font());
  const bool fontChosen = TVYRFontPickerDialog::Execute(font, AForm->Handle());
  std::printf("Font %ls: %ls %d\n", fontChosen ? L"chosen" : L"kept", font->Name().c_str(), font->Size());
  font->Free();
}

void BuildAuthWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - authorization");
  AForm->SetBounds(100, 100, 640, 360);
  TVYRLabel* note = New<TVYRLabel>(AForm);
  note->SetCaption(L"The authorization dialog waits over this window; nothing is opened in a browser.");
  note->SetBounds(16, 16, 600, 20);
  note->SetParent(AForm);
}

// The authorization dialog over the form, with a stand-in address and a launcher that only
// prints what it would open. With a screenshot asked for, the dialog is saved and closed as soon
// as the address has been handed to the launcher.
void ShowAuthDialog(TForm* AForm)
{
  static const TShellLauncher launcher = [](const TShellLaunch& ALaunch) {
    std::printf("Would open: %ls %ls\n", ALaunch.FileName.c_str(), ALaunch.Parameters.c_str());
    if (SampleScreenshot)
      TVYRMainThread::RunPostponed([] {
        for (int32_t i = 0; i < Screen->FormCount(); ++i)
          if (auto* dialog = dynamic_cast<TVYRAuthDialog*>(Screen->Forms(i)))
          {
            SampleScreenshotSaved = SaveScreenshot(dialog, SampleScreenshot, true);
            dialog->SetModalResult(mrCancel);
          }
      });
    return true;
  };
  ShellSetLauncher(&launcher);
  const bool accepted = TVYRAuthDialog::Execute(
      AForm->Handle(),
      [](const String& ARequest) {
        std::printf("Authorization code: %ls\n", TOAuth2::ExtractAuthorizationCode(ARequest, L"code").c_str());
      },
      [] {
        return String(L"https://auth.example/authorize?client_id=sample&response_type=code&"
                      L"redirect_uri=http%3A%2F%2F127.0.0.1%3A8090%2F");
      },
      L"Sample service", String());
  ShellSetLauncher(nullptr);
  std::printf("Authorization %ls\n", accepted ? L"accepted" : L"cancelled");
}

// A small coloured square for the entries with a picture.
void SetItemPicture(TMenuItem* AItem, TColor AColor)
{
  TBitmap* picture = New<TBitmap>(16, 16);
  picture->SetPixelFormat(pf24bit);
  picture->Canvas()->Brush()->SetColor(AColor);
  picture->Canvas()->FillRect(TRect(2, 2, 14, 14));
  AItem->Bitmap()->Assign(picture);
  picture->Free();
}

TVYRPopupMenu* SampleMenu = nullptr;
TVYRButton* SampleMenuButton = nullptr;

// The form with its own frame and a main menu bar, and a button whose styled popup menu holds
// every kind of entry: checks, radio items, pictures, shortcuts, separators, a disabled entry and
// a submenu.
void BuildMenusWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - menus");
  AForm->SetBounds(100, 100, 640, 440);
  TIcon* icon = New<TIcon>();
  icon->SetHandle(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
  AForm->SetIcon(icon);
  icon->Free();

  TVYRPopupMenu* barMenu = New<TVYRPopupMenu>(AForm);
  TMenuItem* file = TMenuItemHelper::AddItem(barMenu->Items(), L"&File", nullptr);
  TMenuItemHelper::AddItem(file, L"&Open...", nullptr, TextToShortCut(L"Ctrl+O"));
  TMenuItemHelper::AddItem(file, L"&Save", nullptr, TextToShortCut(L"Ctrl+S"));
  TMenuItemHelper::AddSeparator(file);
  TMenuItemHelper::AddItem(file, L"E&xit", [AForm](TObject*) { AForm->Close(); });
  TMenuItem* edit = TMenuItemHelper::AddItem(barMenu->Items(), L"&Edit", nullptr);
  TMenuItemHelper::AddItem(edit, L"&Undo", nullptr, TextToShortCut(L"Ctrl+Z"))->SetEnabled(false);
  TMenuItemHelper::AddItem(edit, L"Cu&t", nullptr, TextToShortCut(L"Ctrl+X"));
  TMenuItemHelper::AddItem(edit, L"&Copy", nullptr, TextToShortCut(L"Ctrl+C"));
  TMenuItem* view = TMenuItemHelper::AddItem(barMenu->Items(), L"&View", nullptr);
  TMenuItem* toolbar = TMenuItemHelper::AddItem(view, L"&Toolbar", nullptr);
  toolbar->SetAutoCheck(true);
  toolbar->SetChecked(true);
  TMenuItemHelper::AddItem(barMenu->Items(), L"&Help", nullptr);

  TVYRMainMenu* bar = New<TVYRMainMenu>(AForm);
  bar->SetParent(AForm);
  bar->SetMenu(barMenu);

  TVYRLabel* note = New<TVYRLabel>(AForm);
  note->SetCaption(L"The caption, the icon, the buttons and the menus are drawn by the library.");
  note->SetBounds(16, 48, 600, 20);
  note->SetParent(AForm);

  SampleMenu = New<TVYRPopupMenu>(AForm);
  TMenuItem* root = SampleMenu->Items();
  SetItemPicture(TMenuItemHelper::AddItem(root, L"&Play", nullptr, TextToShortCut(L"Ctrl+P")), clGreen);
  SetItemPicture(TMenuItemHelper::AddItem(root, L"&Stop", nullptr), clMaroon);
  TMenuItemHelper::AddSeparator(root);
  TMenuItem* shuffle = TMenuItemHelper::AddItem(root, L"S&huffle", nullptr);
  shuffle->SetAutoCheck(true);
  shuffle->SetChecked(true);
  TMenuItem* repeat = TMenuItemHelper::AddItem(root, L"&Repeat", nullptr);
  TMenuItemHelper::AddRadioItem(repeat, L"&Off", L"", 0, nullptr, 1);
  TMenuItemHelper::AddRadioItem(repeat, L"&One track", L"", 0, nullptr, 1)->SetChecked(true);
  TMenuItemHelper::AddRadioItem(repeat, L"&All tracks", L"", 0, nullptr, 1);
  TMenuItemHelper::AddSeparator(root);
  TMenuItemHelper::AddItem(root, L"&Burn to disc", nullptr)->SetEnabled(false);
  TMenuItemHelper::AddItem(root, L"P&roperties", nullptr, TextToShortCut(L"Alt+Enter"));

  SampleMenuButton = New<TVYRButton>(AForm);
  SampleMenuButton->SetCaption(L"&Menu");
  SampleMenuButton->SetBounds(16, 80, 110, 28);
  SampleMenuButton->SetParent(AForm);
  SampleMenuButton->OnClick = [](TObject*) {
    TRect r = SampleMenuButton->BoundsRect();
    const TPoint topLeft = SampleMenuButton->Parent()->ClientToScreen(TPoint(r.Left, r.Top));
    SampleMenu->PopupUnderControl(TRect(topLeft.X, topLeft.Y, topLeft.X + r.Width(), topLeft.Y + r.Height()));
  };
}

// Opens the button's menu with its "Repeat" submenu; with a screenshot asked for, the screen
// over the form (menu windows are top-level windows) is saved once the submenu shows, and the
// menu closes.
void ShowMenusOpen(TForm* AForm)
{
  Application->ProcessMessages();
  Application->OnIdle = [AForm](TObject* ASender, bool&) {
    auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender);
    if (!looper)
      return;
    TVYRMenuPopupWindow* root = looper->RootWindow();
    if (looper->StackCount() == 1)
    {
      for (int32_t i = 0; i < root->Count(); ++i)
        if (root->Items(i).HasSubMenu)
        {
          root->SelectItem(i, ccatKeyboard);
          root->ClickOnSelection(ccatKeyboard);
        }
      return;
    }
    if (looper->StackCount() == 2 && looper->TopWindow()->SelectedIndex() < 0)
    {
      looper->TopWindow()->SelectItem(1, ccatNone);
      return;
    }
    if (SampleScreenshot)
    {
      SampleScreenshotSaved = SaveScreenshot(AForm, SampleScreenshot, true);
      looper->CloseMenu(nullptr);
    }
    Application->OnIdle = nullptr;
  };
  SampleMenuButton->Click();
  Application->OnIdle = nullptr;
}

// -- "dropdowns" -------------------------------------------------------------------------------

// A drop-down edit, a drop-down button whose popup hosts a panel, string combo boxes in both
// modes, a check combo box and an image combo box; ShowDropDownsOpen drops the first list down.
void BuildDropDownsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - drop-downs and combo boxes");
  AForm->SetBounds(100, 100, 560, 420);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  int32_t top = 16;
  auto row = [&](const wchar_t* ACaption, TControl* AControl, int32_t AWidth) {
    TVYRLabel* text = New<TVYRLabel>(AForm);
    text->SetBounds(16, top + 3, 130, 17);
    text->SetCaption(ACaption);
    text->SetParent(container);
    AControl->SetBounds(150, top, AWidth, AControl->Height());
    AControl->SetParent(container);
    top += 36;
  };
  const wchar_t* genres[] = {L"Ambient", L"Blues", L"Classical", L"Electronic", L"Folk", L"Jazz", L"Pop", L"Rock",
      L"Soul", L"Soundtrack"};

  auto* combo = New<TVYRComboBox>(AForm);
  combo->SetName(L"SampleCombo");
  for (const wchar_t* genre : genres)
    combo->Items()->Add(genre);
  combo->SetDropDownListSize(6);
  combo->SetItemIndex(5);
  row(L"Combo box", combo, 220);

  auto* listCombo = New<TVYRComboBox>(AForm);
  for (const wchar_t* genre : genres)
    listCombo->Items()->Add(genre);
  listCombo->SetMode(cbmList);
  listCombo->SetItemIndex(7);
  top += 150;
  row(L"List mode", listCombo, 220);

  auto* check = New<TVYRCheckComboBox>(AForm);
  for (const wchar_t* genre : {L"Ambient", L"Jazz", L"Rock", L"Soul"})
    check->Items()->Add(genre);
  check->SetText(L"Jazz;Soul;");
  row(L"Check combo box", check, 220);

  auto* images = New<TVYRImageList>(AForm);
  images->SetSize(16, 16);
  const TColor colors[] = {static_cast<TColor>(0x2040E0), static_cast<TColor>(0x30B050), static_cast<TColor>(0xE07020)};
  for (const TColor color : colors)
  {
    TBitmap* bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(16, 16);
    vyDrawGradient(bitmap->Canvas(), TRect(0, 0, 16, 16), color, static_cast<TColor>(0xF0F0F0), false);
    images->AddBitmap(bitmap);
    bitmap->Free();
  }
  auto* imageCombo = New<TVYRImageComboBox>(AForm);
  imageCombo->SetImages(images);
  imageCombo->Items()->Add(L"Red", 0);
  imageCombo->Items()->Add(L"Green", 1);
  imageCombo->Items()->Add(L"Blue", 2);
  imageCombo->SetItemIndex(1);
  row(L"Image combo box", imageCombo, 220);

  auto* edit = New<TVYRCustomDropDownEdit>(AForm);
  edit->SetText(L"Drop-down edit");
  row(L"Drop-down edit", edit, 220);

  // The hosted panel waits, hidden, until the button opens.
  auto* panel = New<TVYRContainer>(AForm);
  panel->SetBounds(0, 0, 180, 60);
  panel->SetVisible(false);
  TVYRLabel* panelText = New<TVYRLabel>(AForm);
  panelText->SetBounds(10, 10, 160, 17);
  panelText->SetCaption(L"A panel in the popup");
  panelText->SetParent(panel);
  auto* dropDown = New<TVYRDropDown>(AForm);
  dropDown->SetCaption(L"&Options");
  dropDown->SetControl(panel);
  panel->SetParent(dropDown);
  row(L"Drop-down button", dropDown, 110);
  dropDown->SetHeight(26);
}

void ShowDropDownsOpen(TForm* AForm)
{
  if (auto* combo = dynamic_cast<TVYRComboBox*>(AForm->FindComponent(L"SampleCombo")))
  {
    combo->SetDroppedDown(true);
    Application->ProcessMessages();
  }
}

// -- "dialogs" ---------------------------------------------------------------------------------

void BuildDialogsWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - insight search and dialogs");
  AForm->SetBounds(100, 100, 640, 360);
  auto* button = New<TVYRUIInsightButton>(AForm);
  button->SetName(L"InsightButton");
  button->SetCaption(L"Search");
  button->SetBounds(270, 12, 100, 26);
  button->SetShortCut(VK_F6);
  button->SetParent(AForm);
  const wchar_t* captions[] = {L"Volume", L"Balance", L"Volume step", L"Playback speed", L"Output device"};
  int32_t top = 60;
  for (const wchar_t* caption : captions)
  {
    TVYRLabel* label = New<TVYRLabel>(AForm);
    label->SetCaption(caption);
    label->SetBounds(16, top, 200, 20);
    label->SetParent(AForm);
    top += 28;
  }
}

// The file of the screenshot with the step's name before the extension ("shot-input.bmp").
String StepScreenshot(const wchar_t* AStep)
{
  const String base = SampleScreenshot;
  const size_t dot = base.rfind(L'.');
  return dot == String::npos ? base + L"-" + AStep : base.substr(0, dot) + L"-" + AStep + base.substr(dot);
}

// With a screenshot asked for, the next modal form is saved and closed as soon as it shows.
void CaptureNextModal(const wchar_t* AStep)
{
  if (!SampleScreenshot)
    return;
  const String file = StepScreenshot(AStep);
  TVYRMainThread::RunPostponed([file] {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* form = dynamic_cast<TForm*>(Screen->Forms(i)); form && form->FormState().Contains(fsModal))
      {
        SampleScreenshotSaved = SaveScreenshot(form, file.c_str(), true) && SampleScreenshotSaved;
        form->SetModalResult(mrCancel);
      }
  });
}

void ShowDialogs(TForm* AForm)
{
  SampleScreenshotSaved = true;
  auto* button = static_cast<TVYRUIInsightButton*>(AForm->FindComponent(L"InsightButton"));
  button->SetLastQuery(L"volume");
  button->SetDroppedDown(true);
  Application->ProcessMessages();
  if (SampleScreenshot && button->DropDownWindow())
  {
    const String file = StepScreenshot(L"insight");
    SampleScreenshotSaved = SaveScreenshot(button->DropDownWindow(), file.c_str(), true) && SampleScreenshotSaved;
    button->SetDroppedDown(false);
  }
  const struct
  {
    const wchar_t* Step;
    uint32_t Flags;
    const wchar_t* Text;
    // Empty: the kind's own caption. A box without an icon has none, so the host names it.
    const wchar_t* Caption;
  } boxes[] = {
      {L"warning", MB_ICONWARNING | MB_OKCANCEL, L"The playlist has changed. Close it anyway?", L""},
      {L"error", MB_ICONERROR | MB_ABORTRETRYIGNORE, L"The file could not be read.", L""},
      {L"information", MB_ICONINFORMATION, L"The library has been updated.", L""},
      {L"confirmation", MB_ICONQUESTION | MB_YESNOCANCEL | MB_DEFBUTTON3, L"Save the changes to the playlist?", L""},
      {L"custom", MB_OK, L"A message without an icon.", L"QUVO.Runtime"},
  };
  for (const auto& box : boxes)
  {
    CaptureNextModal(box.Step);
    std::printf("Message box %ls: %d\n", box.Step, vyMessageBox(AForm->Handle(), box.Text, box.Caption, box.Flags));
  }
  String name = L"My playlist";
  CaptureNextModal(L"input");
  TVYRInputQueryDialog::Execute(L"Rename", L"Playlist name", name, AForm);
  String text = L"First line\r\nSecond line";
  CaptureNextModal(L"memo");
  TVYRMemoQueryDialog::Execute(L"Notes", text, nullptr, AForm->Handle());
  TVYRStringList* list = New<TVYRStringList>();
  list->Append({L"Speakers", L"Headphones", L"Digital output"});
  int32_t index = 1;
  CaptureNextModal(L"select");
  TVYRSelectQueryDialog::Execute(L"Output", L"Device", list, index, AForm);
  list->Free();
  if (!SampleScreenshot)
    SampleScreenshotSaved = false;
}

// The sample's own folder tree under the temporary folder, made for the "shell" mode and
// removed when the sample ends.
String SampleShellRoot;

// Removes a folder the sample made, with its files and sub-folders.
void RemoveSampleFolders(const String& APath)
{
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((APath + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE)
  {
    do
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW((APath + L"\\" + fd.cFileName).c_str());
      else if (std::wcscmp(fd.cFileName, L".") && std::wcscmp(fd.cFileName, L".."))
        RemoveSampleFolders(APath + L"\\" + fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(APath.c_str());
}

void BuildShellWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - shell tree view");
  AForm->SetBounds(100, 100, 420, 520);
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  SampleShellRoot = String(temp) + L"QUVO.Sample.Shell." + IntToStr(GetCurrentProcessId());
  for (const wchar_t* name : {L"", L"\\Albums", L"\\Albums\\Jazz", L"\\Albums\\Rock", L"\\Albums\\Rock\\Live",
           L"\\Podcasts", L"\\Singles"})
    CreateDirectoryW((SampleShellRoot + name).c_str(), nullptr);
  std::atexit([] { RemoveSampleFolders(SampleShellRoot); });
  TVYRShellTreeView* tree = New<TVYRShellTreeView>(AForm);
  tree->SetAlign(alClient);
  tree->SetParent(AForm);
  tree->OptionsBehavior()->SetSystemMenu(true);
  tree->SetSelectedPath(SampleShellRoot + L"\\Albums\\Rock");
}

// The folder browser over the form with several folders checked and a path edit; with a
// screenshot asked for it is saved and closed at once.
void ShowShellBrowser(TForm* AForm)
{
  if (SampleScreenshot)
    TVYRMainThread::RunPostponed([] {
      for (int32_t i = 0; i < Screen->FormCount(); ++i)
        if (auto* dialog = dynamic_cast<TVYRFolderBrowserDialog*>(Screen->Forms(i)))
        {
          SampleScreenshotSaved = SaveScreenshot(dialog, SampleScreenshot, true);
          dialog->SetModalResult(mrCancel);
        }
    });
  TVYRSearchPaths* paths = New<TVYRSearchPaths>();
  paths->Add(SampleShellRoot + L"\\Albums", false);
  paths->Add(SampleShellRoot + L"\\Albums\\Rock", true);
  paths->Add(SampleShellRoot + L"\\Singles", true);
  bool recurse = true;
  if (TVYRFolderBrowser::Execute(String(), paths, recurse, TVYRFolderBrowserOptions{ssoMultiPath, ssoRecursive, ssoCustomPath},
          AForm->Handle(), L"Music folders"))
    std::printf("Chosen: %ls\n", paths->ToString().c_str());
  paths->Free();
}

// -- "progress" --------------------------------------------------------------------------------

// A date-time edit (dropped down by ShowProgressSamples), the progress dialog and the language
// dialog over language files the sample writes for itself.
void BuildProgressWindow(TForm* AForm)
{
  AForm->SetCaption(L"QUVO.Runtime - date-time edit, progress and language dialogs");
  AForm->SetBounds(100, 100, 440, 440);
  // Room below the edit for its drop-down (320 px) and the button under it.
  AForm->SetClientHeight(440);
  TVYRContainer* container = New<TVYRContainer>(AForm);
  container->SetAlign(alClient);
  container->SetParent(AForm);
  auto* edit = New<TVYRDateTimeEdit>(AForm);
  edit->SetName(L"SampleDateTime");
  edit->SetValue(VarFromDateTime(EncodeDate(2026, 12, 16) + EncodeTime(9, 41, 0, 0)));
  edit->SetBounds(16, 16, 290, edit->Height());
  edit->SetParent(container);
  auto* language = New<TVYRButton>(AForm);
  language->SetCaption(L"Language...");
  language->SetBounds(16, AForm->ClientHeight() - 41, 120, 25);
  language->OnClick = [AForm](TObject*) { TVYRLanguageDialog::Execute(AForm->Handle()); };
  language->SetParent(container);
}

enum class TFlagLayout { Horizontal, Vertical, Cross };

// A 16 x 16 flag, as a language file carries it: three stripes, or a field (the first colour)
// with a cross (the second).
HICON MakeFlagIcon(COLORREF AFirst, COLORREF ASecond, COLORREF AThird, TFlagLayout ALayout)
{
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color)
    return nullptr;
  const COLORREF stripes[3] = {AFirst, ASecond, AThird};
  auto* pixels = static_cast<uint32_t*>(bits);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
    {
      // A one-pixel grey edge keeps a white stripe apart from a white list.
      const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
      COLORREF c = RGB(128, 128, 128);
      if (!edge && ALayout == TFlagLayout::Cross)
        c = (x >= 7 && x <= 8) || (y >= 7 && y <= 8) ? ASecond : AFirst;
      else if (!edge)
        c = stripes[std::min(2, ((ALayout == TFlagLayout::Vertical ? x : y) - 1) * 3 / 14)];
      pixels[y * 16 + x] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO icon{TRUE, 0, 0, mask, color};
  HICON result = CreateIconIndirect(&icon);
  DeleteObject(mask);
  DeleteObject(color);
  return result;
}

// The sample's language folder, removed with its files when the sample ends.
String SampleLanguageFolder;

// The sample's language files, each with its flag, in a folder of its own (one per run) under
// the temporary folder.
void WriteSampleLanguages()
{
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, temp);
  SampleLanguageFolder = String(temp) + L"QUVO.SampleHost.Languages." + IntToStr(GetCurrentProcessId());
  const String folder = SampleLanguageFolder + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::atexit([] { RemoveSampleFolders(SampleLanguageFolder); });
  const struct
  {
    const wchar_t* File;
    const wchar_t* Name;
    int32_t LangId;
    COLORREF Colors[3];
    TFlagLayout Layout;
  } files[] = {
      {L"English.lng", L"English", 1033, {RGB(255, 255, 255), RGB(206, 17, 36), 0}, TFlagLayout::Cross},
      {L"German.lng", L"Deutsch", 1031, {RGB(0, 0, 0), RGB(221, 0, 0), RGB(255, 206, 0)}, TFlagLayout::Horizontal},
      {L"French.lng", L"Francais", 1036, {RGB(0, 35, 149), RGB(255, 255, 255), RGB(237, 41, 57)}, TFlagLayout::Vertical},
  };
  for (const auto& f : files)
  {
    TIcon* icon = New<TIcon>();
    icon->SetHandle(MakeFlagIcon(f.Colors[0], f.Colors[1], f.Colors[2], f.Layout));
    TVYRIniFile* file = New<TVYRIniFile>(folder + f.File, false);
    file->Clear();
    file->WriteString(L"File", L"Name", f.Name);
    file->WriteInteger(L"File", L"LangId", f.LangId);
    if (!icon->Empty())
      file->WriteObject(L"File", L"Icon", [icon](TStream* AStream) { icon->SaveToStream(AStream); });
    file->UpdateFile();
    file->Free();
    icon->Free();
  }
  LangFilePath = folder;
}

// "shot.bmp" with a suffix: "shot-progress.bmp".
String SuffixedScreenshot(const wchar_t* AName, const wchar_t* ASuffix)
{
  String name = AName;
  const size_t dot = name.rfind(L'.');
  return dot == String::npos ? name + L"-" + ASuffix : name.substr(0, dot) + L"-" + ASuffix + name.substr(dot);
}

void ShowProgressSamples(TForm* AForm)
{
  WriteSampleLanguages();
  auto* edit = dynamic_cast<TVYRDateTimeEdit*>(AForm->FindComponent(L"SampleDateTime"));
  if (edit)
  {
    edit->SetDroppedDown(true);
    Application->ProcessMessages();
  }
  bool saved = true;
  if (SampleScreenshot)
  {
    saved = SaveScreenshot(AForm, SampleScreenshot, true);
    if (edit)
      edit->SetDroppedDown(false);
  }

  auto* progress = New<TVYRProgressDialog>(AForm);
  progress->SetProgressCaption(L"Copy");
  progress->SetShowProgressInCaption(true);
  progress->SetDefaultText(L"Copying the sample files...");
  progress->OnCancel = [](TObject*) { std::printf("Progress cancelled\n"); };
  progress->Show();
  progress->Progress(1, 3, String());
  Application->ProcessMessages();
  if (!SampleScreenshot)
    return;
  const String progressShot = SuffixedScreenshot(SampleScreenshot, L"progress");
  saved = SaveScreenshot(progress, progressShot.c_str(), true) && saved;
  progress->Free();

  static String languageShot;
  languageShot = SuffixedScreenshot(SampleScreenshot, L"language");
  static bool languageSaved = false;
  TVYRMainThread::RunPostponed([] {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* dialog = dynamic_cast<TVYRLanguageDialog*>(Screen->Forms(i)))
      {
        languageSaved = SaveScreenshot(dialog, languageShot.c_str(), true);
        dialog->SetModalResult(mrCancel);
      }
  });
  TVYRLanguageDialog::Execute(AForm->Handle());
  std::printf("Language file: %ls\n", LangFile()->FileName().c_str());
  SampleScreenshotSaved = saved && languageSaved;
}

// The dialog background under an options page: the caption comes from the form's caption, a
// menu area at the left, the search button, and a footer with two buttons at the right and one
// at the left.
void BuildBackgroundWindow(TForm* AForm)
{
  AForm->SetCaption(L"Options: PLAYBACK");
  AForm->SetBounds(100, 100, 640, 440);
  auto* background = New<TQUVOBackground>(AForm);
  background->SetName(L"Background1");
  background->SetAlign(alClient);
  background->SetParent(AForm);
  background->SetDescription(L"Output device, gapless playback and fading");
  background->SetMenuAreaWidth(150);
  background->SetShowSearchBox(true);
  background->UpdateAutoCaption();
  auto place = [&](auto* AControl, int32_t X, int32_t Y, const wchar_t* ACaption) {
    AControl->SetLeft(X);
    AControl->SetTop(Y);
    AControl->SetCaption(ACaption);
    AControl->SetParent(background);
    return AControl;
  };
  const TRect content = background->GetContentBounds();
  const int32_t left = content.Left + 150;
  place(New<TVYRCheckBox>(AForm), left, content.Top, L"Gapless playback")->SetChecked(true);
  place(New<TVYRCheckBox>(AForm), left, content.Top + 28, L"Fade out on stop");
  // Buttons dropped on the panel join the footer at the right, in the order they arrive.
  place(New<TVYRButton>(AForm), 0, 0, L"OK")->SetDefault(true);
  place(New<TVYRButton>(AForm), 0, 0, L"Cancel");
  TVYRButton* reset = place(New<TVYRButton>(AForm), 0, 0, L"Reset");
  background->FooterControls()->Find(reset)->SetAlignment(taLeftJustify);
}

const TWindowMode WindowModes[] = {
    {L"labels", &BuildLabelsWindow},
    {L"panels", &BuildPanelsWindow},
    {L"scrollbars", &BuildScrollBarsWindow, &ShowScrollBarsHint, true},
    {L"buttons", &BuildButtonsWindow},
    {L"palettes", &BuildPalettesWindow, &ShowPalettesHighlight},
    {L"compound", &BuildCompoundWindow},
    {L"sliders", &BuildSlidersWindow, nullptr, false, true},
    {L"diagram", &BuildDiagramWindow},
    {L"views", &BuildViewsWindow, &ShowViewsScrolled},
    {L"forms", &BuildFormsWindow, nullptr, false, true},
    {L"edits", &BuildEditsWindow},
    {L"auth", &BuildAuthWindow, &ShowAuthDialog, false, true, true},
    {L"menus", &BuildMenusWindow, &ShowMenusOpen, true, true, true, &MakeStyledFormWindow},
    {L"editors", &BuildEditorsWindow},
    {L"treelist", &BuildTreeListWindow, &ShowTreeListWindow, false, true},
    {L"colors", &BuildColorsWindow, &ShowColorsDialog, false, false, true},
    {L"shell", &BuildShellWindow, &ShowShellBrowser, false, false, true},
    {L"dropdowns", &BuildDropDownsWindow, &ShowDropDownsOpen, true},
    {L"dialogs", &BuildDialogsWindow, &ShowDialogs, false, true, true},
    {L"cards", &BuildCardsWindow, nullptr, false, true},
    {L"progress", &BuildProgressWindow, &ShowProgressSamples, true, false, true},
    {L"background", &BuildBackgroundWindow},
};

const TWindowMode* FindWindowMode(const wchar_t* AName)
{
  for (const TWindowMode& mode : WindowModes)
    if (std::wcscmp(mode.Name, AName) == 0)
      return &mode;
  return nullptr;
}

// Whether the window or a visible window inside it still waits for its paint.
bool PaintPending(HWND AWindow)
{
  if (GetUpdateRect(AWindow, nullptr, FALSE))
    return true;
  bool pending = false;
  EnumChildWindows(
      AWindow,
      [](HWND AChild, LPARAM AData) -> BOOL {
        if (!IsWindowVisible(AChild) || !GetUpdateRect(AChild, nullptr, FALSE))
          return TRUE;
        *reinterpret_cast<bool*>(AData) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return pending;
}

// Handles messages until the window shows and it and every window in it have painted, so that
// a screenshot is the window a user sees also on a busy machine, where a window (a dialog asked
// for from a posted call) may still wait for its paint messages. The display gets the painted
// pixels once the thread finds no message waiting, which the last round of messages gives. A
// window that never finishes painting holds the sample for 10 s at most.
void WaitUntilPainted(HWND AWindow)
{
  const DWORD start = GetTickCount();
  Application->ProcessMessages();
  while ((!IsWindowVisible(AWindow) || PaintPending(AWindow)) && GetTickCount() - start < 10000)
  {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Application->ProcessMessages();
  }
}

// Saves the form as the display shows it (system-drawn buttons included): its client area, or
// with AScreenArea the screen's pixels over the whole window. The form has painted first.
bool SaveScreenshot(TForm* AForm, const wchar_t* AFileName, bool AScreenArea)
{
  WaitUntilPainted(AForm->Handle());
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

int ShowWindowSample(const TWindowMode& AMode, const wchar_t* AScreenshot, int32_t ADpi)
{
  TForm* form = AMode.MakeForm ? AMode.MakeForm() : AMode.StyledForm ? New<TVYRForm>(nullptr, 0) : New<TForm>(nullptr, 0);
  AMode.Build(form);
  if (ADpi >= 96)
  {
    // The styled form keeps the target DPI when it shows; the class library's form rescales.
    TVYRApplication::SetTargetDPI(ADpi);
    form->ScaleForPPI(ADpi);
  }
  form->SetPosition(poScreenCenter);
  Application->SetMainForm(form);

  int result = 0;
  form->Show();
  SampleScreenshot = AScreenshot;
  // Shown live, the mode's windows open once the application's loop runs (a menu's own loop then
  // runs inside it).
  if (AMode.Shown && !AScreenshot)
    TVYRMainThread::RunPostponed([&AMode, form] { AMode.Shown(form); });
  else if (AMode.Shown)
    AMode.Shown(form);
  if (AScreenshot && AMode.OwnScreenshot)
    result = SampleScreenshotSaved ? 0 : 1;
  else if (AScreenshot)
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
  int32_t dpi = 0;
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
    else if (std::wcscmp(argv[i], L"--dpi") == 0 && i + 1 < argc)
    {
      dpi = static_cast<int32_t>(std::wcstol(argv[++i], nullptr, 10));
      usage = dpi < 96 || dpi > 480;
    }
    else
      usage = true;
  }
  if (usage)
  {
    std::fprintf(stderr, "Usage: QUVO.SampleHost [--window [mode] [--dark] [--dpi 96..480] [--screenshot file.bmp]]\nModes:");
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
  auto initialize = reinterpret_cast<TEntryProc>(GetProcAddress(lib, "Initialize"));
  auto finalize = reinterpret_cast<TEntryProc>(GetProcAddress(lib, "Finalize"));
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
    int result = ShowWindowSample(*window, screenshot, dpi);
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
