// Test resource: desktop
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "Vcl.ExtCtrls.h"
#include "Vcl.Forms.h"

TEST(PaintBox, OnPaintDrawsOnTheGivenDeviceContextWithTheBoxFontAndColour)
{
  TForm* form = New<TForm>(nullptr, 0);
  // Freeing the form frees the box as well, since the form owns it.
  TFreeGuard<TForm> free(form);
  TPaintBox* box = New<TPaintBox>(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 20, 10);
  // Colours hold red in the low byte, so 0x0000FF is pure red; the pixel below must read 255, 0,
  // 0.
  box->SetColor(TColor(0x0000FF));
  box->Font()->SetName(L"Tahoma");
  box->Font()->SetHeight(-17);
  int32_t calls = 0;
  String fontName;
  int32_t fontHeight = 0;
  box->OnPaint = [&](TObject* Sender) {
    ++calls;
    EXPECT_EQ(box, Sender);
    TCanvas* canvas = box->Canvas();
    fontName = canvas->Font()->Name();
    fontHeight = canvas->Font()->Height();
    // The brush comes with the box's colour.
    canvas->FillRect(TRect(0, 0, 20, 10));
  };
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(20, 10));
  // WParam carries the device context to draw on, so the form need not be shown.
  box->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dib->Handle()), 0);
  // GDI may batch its calls; the flush completes the drawing before the pixel is read from memory.
  GdiFlush();
  EXPECT_EQ(1, calls);
  EXPECT_EQ(L"Tahoma", fontName);
  EXPECT_EQ(-17, fontHeight);
  const TVYRPixel32 p = dib->GetPixel(10, 5);
  EXPECT_EQ(255, p.R);
  EXPECT_EQ(0, p.G);
  EXPECT_EQ(0, p.B);
}

TEST(PaintBox, PaintsWithoutAHandlerAndOnScreenThroughItsParent)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 200, 150);
  TPaintBox* box = New<TPaintBox>(form);
  box->SetParent(form);
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(20, 10));
  // This must come before the handler is set, as it covers the empty OnPaint.
  box->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dib->Handle()), 0); // no handler: nothing happens
  int32_t calls = 0;
  box->OnPaint = [&](TObject*) { ++calls; };
  form->Show();
  RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // At least one call, because showing the form may paint the box as well as the forced redraw.
  EXPECT_GE(calls, 1);
}
