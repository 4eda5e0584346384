// A small host: loads the library like the player does, starts it on its UI thread, prints the
// initialisation table and shuts it down again. With "--window" it shows a form of the library's
// styled controls instead: a container with labels of every effect, a line, a link, a validation
// label per icon and a label carrying a button ("--dark": the dark skin; "--screenshot
// file.bmp": saves the painted window as a bitmap and closes).
#include <windows.h>
#include <cstdio>
#include <cstdint>
#include <cwchar>

#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Labels.h"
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

// The sample window: a client-aligned container holding the label kinds.
int ShowWindowSample(const wchar_t* AScreenshot)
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
  for (int i = 1; i < argc; ++i)
  {
    if (std::wcscmp(argv[i], L"--window") == 0)
      window = true;
    else if (std::wcscmp(argv[i], L"--dark") == 0)
      dark = true;
    else if (std::wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else
    {
      std::fprintf(stderr, "Usage: QUVO.SampleHost [--window [--dark] [--screenshot file.bmp]]\n");
      return 2;
    }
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
    int result = ShowWindowSample(screenshot);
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
