// A small host: loads the library like the player does, starts it on its UI thread, prints the
// initialisation table and shuts it down again. With "--window" it shows a form of the library's
// styled controls instead: "labels" (the default) a container with labels of every effect, a
// line, a link, a validation label per icon and a label carrying a button; "panels" a page
// control, tab controls in every style at the top and the bottom, panels split by splitters on
// two sides and progress bars ("--dark": the dark skin; "--screenshot file.bmp": saves the
// painted window as a bitmap and closes).
#include <windows.h>
#include <cstdio>
#include <cstdint>
#include <cwchar>

#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.Controls.Splitter.h"
#include "VYR.UI.Controls.TabControl.h"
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

int RunSample(TForm* AForm, const wchar_t* AScreenshot);

// The labels window: a client-aligned container holding the label kinds.
int ShowLabelsSample(const wchar_t* AScreenshot)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetCaption(L"QUVO.Runtime - styled labels");
  form->SetBounds(100, 100, 480, 380);
  form->SetPosition(poScreenCenter);
  Application->SetMainForm(form);

  TVYRContainer* container = New<TVYRContainer>(form);
  container->SetAlign(alClient);
  container->SetParent(form);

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
  TButton* button = New<TButton>(form);
  button->SetBounds(0, 0, 100, 26);
  button->SetCaption(L"Sub-control");
  carrier->SubControl()->SetControl(button);
  carrier->SetAutoSize(true);
  button->OnClick = [form](TObject*) { form->Close(); };
  return RunSample(form, AScreenshot);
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
int ShowPanelsSample(const wchar_t* AScreenshot)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetCaption(L"QUVO.Runtime - tabs, panels, splitters, progress");
  form->SetBounds(100, 100, 780, 560);
  form->SetPosition(poScreenCenter);
  Application->SetMainForm(form);

  auto* navigation = Place<TVYRPanel>(form, alLeft, TRect(0, 0, 150, 100));
  Place<TVYRSplitter>(form, alLeft, TRect(150, 0, 155, 100))->SetControl(navigation);
  auto* details = Place<TVYRPanel>(form, alRight, TRect(560, 0, 760, 100));
  Place<TVYRSplitter>(form, alRight, TRect(555, 0, 560, 100))->SetControl(details);
  auto* middle = Place<TVYRPanel>(form, alClient, TRect(0, 0, 100, 100));
  middle->SetBorders(TVYRBorders{});

  auto* pages = Place<TVYRPageControl>(middle, alNone, TRect(8, 8, 400, 250));
  pages->SetAnchors(TAnchors{akLeft, akTop, akRight});
  const wchar_t* pageCaptions[] = {L"General", L"Playback", L"Advanced (hidden)"};
  for (const wchar_t* caption : pageCaptions)
  {
    TVYRPageControlPage* page = pages->AddPage(caption);
    auto* label = New<TVYRLabel>(form);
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
  auto* note = New<TVYRLabel>(form);
  note->SetBounds(8, 12, 180, 18);
  note->SetCaption(L"Details");
  note->SetParent(details);
  return RunSample(form, AScreenshot);
}

// Shows the form until it closes, or saves its picture and closes; frees the form.
int RunSample(TForm* AForm, const wchar_t* AScreenshot)
{
  TForm* form = AForm;
  int result = 0;
  if (AScreenshot)
  {
    form->Show();
    Application->ProcessMessages();
    TRect r = form->GetClientRect();
    TBitmap* bitmap = New<TBitmap>(r.Width(), r.Height());
    try
    {
      bitmap->SetPixelFormat(pf24bit);
      // The window as the display shows it, system-drawn buttons included.
      form->Update();
      HDC window = GetDC(form->Handle());
      BitBlt(bitmap->Canvas()->Handle(), 0, 0, r.Width(), r.Height(), window, 0, 0, SRCCOPY);
      ReleaseDC(form->Handle(), window);
      bitmap->SaveToFile(AScreenshot);
      std::printf("Saved %ls (%d x %d)\n", AScreenshot, r.Width(), r.Height());
    }
    catch (const Exception& e)
    {
      std::fprintf(stderr, "Cannot save the screenshot: %ls\n", e.Message().c_str());
      result = 1;
    }
    bitmap->Free();
  }
  else
    Application->Run();
  form->Free();
  return result;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
  bool window = false;
  bool dark = false;
  const wchar_t* screenshot = nullptr;
  const wchar_t* mode = L"labels";
  for (int i = 1; i < argc; ++i)
  {
    if (std::wcscmp(argv[i], L"--window") == 0)
    {
      window = true;
      if (i + 1 < argc && std::wcsncmp(argv[i + 1], L"--", 2) != 0)
        mode = argv[++i];
    }
    else if (std::wcscmp(argv[i], L"--dark") == 0)
      dark = true;
    else if (std::wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else
    {
      std::fprintf(stderr, "Usage: QUVO.SampleHost [--window [labels|panels] [--dark] [--screenshot file.bmp]]\n");
      return 2;
    }
  }
  if (std::wcscmp(mode, L"labels") != 0 && std::wcscmp(mode, L"panels") != 0)
  {
    std::fprintf(stderr, "Unknown window: %ls (labels, panels)\n", mode);
    return 2;
  }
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
  if (window || screenshot)
  {
    if (dark)
      TVYRApplication::SetDarkMode(TVYRBoolean::True);
    int result = std::wcscmp(mode, L"panels") == 0 ? ShowPanelsSample(screenshot) : ShowLabelsSample(screenshot);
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
