/*
 * Renders a bevel style into an off-screen bitmap and reads single pixels back, so borders are
 * judged by colour and position on the real output. Each drawing starts from a reset bitmap, so a
 * value of 0 means nothing was painted at that pixel. The second test draws nothing: it checks the
 * control's default size, the absent csOpaque flag, and that assigning a style copies its
 * settings.
 */
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Bevel.h"

namespace
{
// The style's drawing on a cleared surface.
TVYRDib* Drawn(TVYRStyleBevel* AStyle, int32_t AWidth, int32_t AHeight)
{
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(AWidth, AHeight));
  dib->Reset();
  AStyle->Draw(dib->Canvas(), dib->ClientRect());
  // GDI may batch its calls, so they are flushed before At reads the pixel memory directly.
  GdiFlush();
  // Ownership passes to the caller; until here the guard frees the bitmap if drawing throws.
  return dib.Release();
}

uint32_t At(TVYRDib* ADib, int32_t X, int32_t Y)
{
  // Rows follow each other without padding, top row first: in a 40 pixel wide bitmap (20, 9) is
  // element 380. X and Y must lie inside the bitmap.
  return reinterpret_cast<const uint32_t*>(ADib->Colors())[Y * ADib->Width() + X];
}
} // namespace

TEST(Bevel, BorderStylesOnTheirSides)
{
  TFreeGuard<TVYRStyleBevel> style(New<TVYRStyleBevel>(static_cast<TPersistent*>(nullptr)));
  EXPECT_EQ(bbs3D, style->BorderStyle());
  style->SetBorders(TVYRBorders{mTop});
  {
    TFreeGuard<TVYRDib> dib(Drawn(style.Get(), 40, 10));
    for (int32_t x : {0, 20, 39})
    {
      EXPECT_EQ(0xFFBCBCBCu, At(dib.Get(), x, 0)) << x;
      EXPECT_EQ(0xFFFFFFFFu, At(dib.Get(), x, 1)) << x;
      EXPECT_EQ(0u, At(dib.Get(), x, 2)) << x;
    }
    EXPECT_EQ(0u, At(dib.Get(), 0, 9)) << "no line at the bottom";
  }

  style->SetBorderStyle(bbsSimple);
  style->SetBorders(TVYRBorders{mLeft, mBottom});
  {
    TFreeGuard<TVYRDib> dib(Drawn(style.Get(), 40, 10));
    EXPECT_EQ(0xFFBCBCBCu, At(dib.Get(), 0, 5));
    EXPECT_EQ(0xFFBCBCBCu, At(dib.Get(), 20, 9));
    EXPECT_EQ(0u, At(dib.Get(), 1, 5));
    EXPECT_EQ(0u, At(dib.Get(), 20, 0));
  }

  // Rounded with top and bottom: two straight lines, the side corners pushed out of sight.
  style->SetBorderStyle(bbsRounded);
  style->SetBorders(TVYRBorders{mTop, mBottom});
  {
    TFreeGuard<TVYRDib> dib(Drawn(style.Get(), 40, 10));
    // The mask drops the alpha byte, so only the colour channels decide.
    EXPECT_NE(0u, At(dib.Get(), 0, 0) & 0x00FFFFFF);
    EXPECT_NE(0u, At(dib.Get(), 39, 9) & 0x00FFFFFF);
    EXPECT_EQ(0u, At(dib.Get(), 0, 5) & 0x00FFFFFF) << "no side line";
  }

  style->SetBorderStyle(bbsNone);
  {
    TFreeGuard<TVYRDib> dib(Drawn(style.Get(), 40, 10));
    EXPECT_EQ(0u, At(dib.Get(), 0, 0));
  }
}

TEST(Bevel, TheControlCopiesStylesAndLetsTheParentShowThrough)
{
  TFreeGuard<TVYRBevel> bevel(New<TVYRBevel>(nullptr));
  EXPECT_EQ(200, bevel->Width());
  EXPECT_EQ(30, bevel->Height());
  EXPECT_FALSE(bevel->ControlStyle().Contains(csOpaque));
  TFreeGuard<TVYRStyleBevel> other(New<TVYRStyleBevel>(static_cast<TPersistent*>(nullptr)));
  other->SetBorderStyle(bbsRounded);
  other->SetBorders(TVYRBorders{mLeft});
  bevel->SetStyle(other.Get());
  EXPECT_NE(other.Get(), bevel->Style());
  EXPECT_EQ(bbsRounded, bevel->Style()->BorderStyle());
  EXPECT_TRUE(bevel->Style()->Borders() == TVYRBorders{mLeft});
}
