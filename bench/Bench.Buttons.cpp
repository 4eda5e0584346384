// Button painting: 200 styled buttons (texture frames blended into each button's buffer, the
// caption drawn over them) against 200 system "BUTTON" windows of the same sizes and captions,
// each set in a panel of its own on one shown form, repainted 100 times with all children at
// once (RedrawWindow with RDW_ALLCHILDREN and RDW_UPDATENOW).
#include "BenchCommon.h"
#include "BenchPaint.h"
#include "VYR.UI.Controls.Buttons.h"
#include "Vcl.Forms.h"

#include <string>

namespace
{
constexpr int32_t Buttons = 200, Repaints = 100;

// Ten columns of 20 rows of 75 x 25 buttons.
TRect ButtonBounds(int32_t AIndex)
{
  const int32_t column = AIndex % 10, row = AIndex / 10;
  return TRect(8 + column * 80, 8 + row * 29, 8 + column * 80 + 75, 8 + row * 29 + 25);
}
} // namespace

BENCH(ButtonsPaint)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, 1700, 650);
  TCustomControl* styled = NewPanel(form, 0, 820, 600);
  TCustomControl* system = NewPanel(form, 830, 820, 600);
  form->Show();
  for (int32_t i = 0; i < Buttons; ++i)
  {
    const TRect r = ButtonBounds(i);
    const String caption = L"Button " + std::to_wstring(i + 1);
    TVYRButton* button = New<TVYRButton>(styled);
    button->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    button->SetCaption(caption);
    button->SetParent(styled);

    CreateWindowExW(0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, r.Left, r.Top, r.Width(),
        r.Height(), system->Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  Application->ProcessMessages();
  // One timing of the 100 rounds each, as for the scroll bars: a round under Wine takes long.
  const double lib = TimeMs([&] { RepaintAll(styled->Handle(), Repaints); }, 1);
  const double ref = TimeMs([&] { RepaintAll(system->Handle(), Repaints); }, 1);
  Report("200 TVYRButton x 100 repaints / system BUTTON", lib, ref);
  form->Free();
}
