// Popup menus: 50 open-paint-close cycles of a 30-item styled popup menu against the same items in
// a system popup menu (TrackPopupMenuEx), each menu closed at its first idle moment: the styled
// menu from the application's idle event in its own loop, the system menu by EndMenu on
// WM_ENTERIDLE.
#include "BenchCommon.h"
#include "VYR.UI.Menus.h"
#include "Vcl.Forms.h"

namespace
{
constexpr int32_t Items = 30, Cycles = 50;

LRESULT CALLBACK OwnerProc(HWND AWindow, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  if (AMsg == WM_ENTERIDLE && AWParam == MSGF_MENU)
    EndMenu();
  return DefWindowProcW(AWindow, AMsg, AWParam, ALParam);
}
} // namespace

BENCH(PopupMenu)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(form);
  HMENU system = CreatePopupMenu();
  for (int32_t i = 0; i < Items; ++i)
  {
    const std::wstring caption = L"Menu item " + std::to_wstring(i + 1);
    const TShortCut shortCut = i % 5 == 0 ? static_cast<TShortCut>(scCtrl | ('A' + i / 5)) : 0;
    TMenuItemHelper::AddItem(menu->Items(), caption, nullptr, shortCut);
    const std::wstring text = shortCut ? caption + L"\t" + TVYRShortCut::ToText(shortCut) : caption;
    AppendMenuW(system, MF_STRING, 100 + i, text.c_str());
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &OwnerProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QUVOBenchMenuOwner";
  RegisterClassW(&windowClass);
  HWND owner = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 100, 420, 200, 50, nullptr,
      nullptr, windowClass.hInstance, nullptr);
  Application->ProcessMessages();

  int32_t styledShown = 0;
  Application->OnIdle = [&](TObject* ASender, bool&) {
    if (auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender))
    {
      ++styledShown;
      looper->CloseMenu(nullptr);
    }
  };
  const double lib = TimeMs(
      [&] {
        for (int32_t i = 0; i < Cycles; ++i)
          menu->Popup(200, 200);
      },
      1);
  Application->OnIdle = nullptr;

  SetForegroundWindow(owner);
  const double ref = TimeMs(
      [&] {
        for (int32_t i = 0; i < Cycles; ++i)
          TrackPopupMenuEx(system, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 200, 200, owner, nullptr);
      },
      1);
  if (styledShown != Cycles)
    std::printf("  the styled menu reached its idle moment %d times of %d\n", styledShown, Cycles);
  Report("50 TVYRPopupMenu (30 items) / TrackPopupMenuEx", lib, ref);
  DestroyWindow(owner);
  UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
  DestroyMenu(system);
  form->Free();
}
