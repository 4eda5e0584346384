// A small host: loads the library like the player does, starts it on its UI thread, prints the
// initialisation table and shuts it down again. With "--window" it shows a form with a few of
// the class library's controls instead ("--screenshot file.bmp": saves the painted window as a
// bitmap and closes).
#include <windows.h>
#include <cstdio>
#include <cstdint>
#include <cwchar>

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

template <class T>
T* Place(TWinControl* AParent, const wchar_t* ACaption, TAlign AAlign, const TRect& ABounds = TRect())
{
  T* control = New<T>(AParent);
  if (ABounds.Width() > 0)
    control->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  control->SetCaption(ACaption);
  control->SetAlign(AAlign);
  control->SetParent(AParent);
  return control;
}

// The sample window: a caption bar, a client area with labels and buttons, a status line.
int ShowWindowSample(const wchar_t* AScreenshot)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetCaption(L"QUVO.Runtime - class library controls");
  form->SetBounds(100, 100, 460, 300);
  form->SetPosition(poScreenCenter);
  Application->SetMainForm(form);

  TPanel* header = Place<TPanel>(form, L"Controls, alignment and anchors", alTop, TRect(0, 0, 100, 36));
  header->Font()->SetStyle(TFontStyles{fsBold});
  TPanel* status = Place<TPanel>(form, L"Status: ready", alBottom, TRect(0, 0, 100, 24));
  status->SetBevelOuter(bvLowered);
  TPanel* client = Place<TPanel>(form, L"", alClient);
  client->SetBevelOuter(bvNone);
  client->SetColor(clWindow);
  client->Padding()->SetBounds(8, 8, 8, 8);
  TLabel* title = Place<TLabel>(client, L"A label aligned to the top of the client panel.", alTop);
  title->SetAlignWithMargins(true);
  // Top-aligned controls stack in the order of their tops.
  TLabel* wrapped = Place<TLabel>(client,
      L"A second label wraps its text over several lines when the panel is narrower than the text is long.",
      alTop, TRect(0, 100, 100, 120));
  wrapped->SetWordWrap(true);
  wrapped->SetAlignWithMargins(true);
  // The buttons keep their distance from the bottom-right corner when the form is resized.
  int32_t right = client->ClientWidth() - 16, bottom = client->ClientHeight() - 16;
  TButton* close = Place<TButton>(client, L"Close", alNone, TRect(right - 90, bottom - 30, right, bottom));
  close->SetAnchors(TAnchors{akRight, akBottom});
  close->OnClick = [form](TObject*) { form->Close(); };
  TButton* hello = Place<TButton>(client, L"Say hello", alNone, TRect(right - 190, bottom - 30, right - 100, bottom));
  hello->SetAnchors(TAnchors{akRight, akBottom});
  hello->OnClick = [status](TObject*) { status->SetCaption(L"Status: hello"); };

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
  const wchar_t* screenshot = nullptr;
  for (int i = 1; i < argc; ++i)
  {
    if (std::wcscmp(argv[i], L"--window") == 0)
      window = true;
    else if (std::wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc)
      screenshot = argv[++i];
    else
    {
      std::fprintf(stderr, "Usage: QUVO.SampleHost [--window [--screenshot file.bmp]]\n");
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
