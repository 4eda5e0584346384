// One drag step in the colour picker's gamut: the cell's DragMove (hue and saturation both
// change, each reported to every part of the picker: sliders, preview, the seven numeric editors
// and the hex editor), then a repaint of the picker with its editors into a 32-bit DIB, at 96
// and at 192 DPI. The peer writes the same gamut pixels straight into a DIB, each one from
// TVYRColors::HSLtoRGB. The picker's form is never shown, so only the DIB is painted.
#include "BenchCommon.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.ColorPicker.h"
#include "Vcl.Forms.h"

namespace
{
constexpr int32_t Steps = 200;

void GamutDrag(int32_t ADpi)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, 1200, 1000);
  TVYRColorPicker* picker = New<TVYRColorPicker>(form);
  picker->SetParent(form);
  if (ADpi != 96)
    picker->ScaleForPPI(ADpi);
  form->HandleNeeded();
  picker->SetColor(0xFF336699);
  Application->ProcessMessages();

  TVYRColorPickerGamutCell* gamut = picker->SubClass()->PickerViewInfo()->GamutCell();
  const TRect c = gamut->GetContentRect();
  TVYRDib* target = New<TVYRDib>(picker->Width(), picker->Height());
  // The press that a drag starts with: the gamut is the pressed cell for every step.
  const TPoint start(c.Left + 1, c.Top + 1);
  picker->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start.X, start.Y));

  int32_t step = 0;
  auto dragStep = [&] {
    // Diagonal steps across the field: hue and saturation both move every time.
    ++step;
    const int32_t x = c.Left + (step * 7) % c.Width(), y = c.Top + (step * 5) % c.Height();
    gamut->DragMove(x, y);
    picker->PaintTo(target->Handle(), 0, 0);
    GdiFlush();
  };
  dragStep(); // the pictures are made once
  const double lib = TimeMs([&] {
    for (int32_t i = 0; i < Steps; ++i)
      dragStep();
  }) / Steps;
  picker->Perform(WM_LBUTTONUP, 0, MAKELPARAM(start.X, start.Y));

  // The peer: every gamut pixel from the HSL conversion into a DIB of the content's size.
  const int32_t w = c.Width(), h = c.Height();
  TVYRDib* peer = New<TVYRDib>(w, h);
  const double ref = TimeMs([&] {
    for (int32_t i = 0; i < Steps; ++i)
    {
      GdiFlush();
      TVYRPixel32* p = peer->Colors();
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x, ++p)
        {
          const TColor color = TVYRColors::HSLtoRGB(double(x) / w, 1.0 - double(y) / h, 0.5);
          *p = TVYRPixel32::Create(255, uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16));
        }
    }
  }) / Steps;
  KeepAlive(peer->GetPixel(w / 2, h / 2));

  char name[96];
  std::snprintf(name, sizeof(name), "gamut drag step %dx%d @%d dpi / HSLtoRGB to DIB", w, h, ADpi);
  Report(name, lib, ref);
  if (ADpi == 96)
    std::printf("  one step at 96 dpi: %.2f ms (%s one 16 ms frame)\n", lib, lib <= 16.0 ? "inside" : "outside");
  peer->Free();
  target->Free();
  form->Free();
}
} // namespace

BENCH(ColorPickerGamutDrag)
{
  GamutDrag(96);
  GamutDrag(192);
}
