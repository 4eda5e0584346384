/*
 * Lets the user pick a colour by hue, saturation, lightness and alpha, through a gamut field,
 * sliders, spin edits and a hex field that stay in step. One TVYRColorPickerColorInfo holds the
 * colour; a cell writes to it from DragMove or EditChanged, and its OnChanged runs the engine's
 * ColorChangeHandler. That reports ccnColorPickerColor, on which DoCalculate makes the other cells
 * reload while the cell in use is left alone, and only then is OnColorChanged raised.
 * TVYRColorPickerViewInfo creates the cells and lays them out from the right edge inwards, and the
 * same measurements give the control its auto size.
 */
#include "VYR.UI.Controls.ColorPicker.h"

#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRColorPickerColorInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRColorPickerOptions, TVYRCustomOptionsPersistent)

VYR_PUBLISHED_BEGIN(TVYRColorPickerOptions)
  VYR_PROPERTY(AllowEditAlpha).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRColorPickerPainter, TVYRCompoundControlPersistent)
VYR_IMPLEMENT_CLASS(TVYRColorPickerColorModifierCellDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRColorPickerColorModifierCell, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRColorPickerVisualColorModifierCell, TVYRColorPickerColorModifierCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerGamutCell, TVYRColorPickerVisualColorModifierCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerSliderCell, TVYRColorPickerVisualColorModifierCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerLightnessSliderCell, TVYRColorPickerSliderCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerAlphaSliderCell, TVYRColorPickerSliderCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerPreviewCell, TVYRColorPickerColorModifierCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerCustomEditCell, TVYRColorPickerColorModifierCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerCustomSpinEditCell, TVYRColorPickerCustomEditCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerSpinEditCell, TVYRColorPickerCustomSpinEditCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerHexCodeEditCell, TVYRColorPickerCustomEditCell)
VYR_IMPLEMENT_CLASS(TVYRColorPickerViewInfo, TVYRCompoundControlContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRColorPickerSubClass, TVYRCompoundControlSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomColorPicker, TVYRCompoundControl)
VYR_IMPLEMENT_CLASS_F(TVYRColorPicker, TVYRCustomColorPicker, &ComponentFactory<TVYRColorPicker>)

VYR_PUBLISHED_BEGIN(TVYRColorPicker)
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(Options),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleEdit),
  VYR_PROPERTY(StyleEditButton),
  VYR_PROPERTY(StyleHatch),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(OnColorChanged),
VYR_PUBLISHED_END

namespace
{
// To nearest, halves to even (the default rounding mode).
int32_t RoundEven(double AValue)
{
  return static_cast<int32_t>(std::nearbyint(AValue));
}

// TColor keeps red in the lowest byte, so shifts 0, 8 and 16 give red, green and blue: 0x00FF8040
// yields 0x40, 0x80 and 0xFF. The cast to unsigned keeps the shift free of sign bits.
uint8_t ByteOf(TColor AColor, int32_t AShift)
{
  return static_cast<uint8_t>((static_cast<uint32_t>(AColor) >> AShift) & 0xFF);
}

TAlphaColor Opaque(TColor AColor)
{
  return TAlphaColorHelper::FromColor(AColor, 255);
}

// The rectangle moved inwards by ADX and ADY on each side (outwards for negative values).
TRect Deflated(TRect R, int32_t ADX, int32_t ADY)
{
  R.Inflate(-ADX, -ADY);
  return R;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRColorPickerColorInfo

void TVYRColorPickerColorInfo::Changed()
{
  if (OnChanged)
    OnChanged(this);
}

// The value is stored without a range check, so callers must pass 0..1, as the drags and spin
// edits here do. Setting an equal value raises no event, which also stops notifications from going
// round in circles.
void TVYRColorPickerColorInfo::SetH(float AValue)
{
  if (AValue == FH)
    return;
  FH = AValue;
  Changed();
}

void TVYRColorPickerColorInfo::SetS(float AValue)
{
  if (AValue == FS)
    return;
  FS = AValue;
  Changed();
}

void TVYRColorPickerColorInfo::SetL(float AValue)
{
  if (AValue == FL)
    return;
  FL = AValue;
  Changed();
}

void TVYRColorPickerColorInfo::SetAlpha(uint8_t AValue)
{
  if (AValue == FAlpha)
    return;
  FAlpha = AValue;
  Changed();
}

// RGB is not stored: each call converts from H, S and L, so R(), G(), B() and AlphaColor() all
// carry the rounding of that conversion.
TColor TVYRColorPickerColorInfo::Color() const
{
  return TVYRColors::HSLtoRGB(FH, FS, FL);
}

void TVYRColorPickerColorInfo::SetColor(TColor AValue)
{
  SetAlphaColor(TAlphaColorHelper::FromColor(AValue, FAlpha));
}

TAlphaColor TVYRColorPickerColorInfo::AlphaColor() const
{
  const TColor color = Color();
  return TAlphaColorHelper::FromARGB(FAlpha, ByteOf(color, 0), ByteOf(color, 8), ByteOf(color, 16));
}

// Comparing with the derived colour first protects the stored H, S and L. A grey with S = 0 may
// hold H = 0.6, which RGB cannot express; setting that same grey again returns here and the hue
// survives. The fields are written directly and not through their setters, so listeners get one
// notification with all four values in place.
void TVYRColorPickerColorInfo::SetAlphaColor(TAlphaColor AValue)
{
  if (AValue == AlphaColor())
    return;
  TAlphaColor value = AValue;
  FAlpha = TAlphaColorHelper(value).GetAlpha();
  // A value that the helper does not count as a colour becomes black, but its alpha byte has
  // already been taken over above.
  if (!TAlphaColorHelper(value).IsValid())
    FH = FS = FL = 0;
  else
  {
    double h = 0, s = 0, l = 0;
    // TAlphaColor has red at bit 16 and blue at bit 0, the reverse of TColor; the casts to a byte
    // drop the higher channels.
    TVYRColors::RGBtoHSL(static_cast<uint8_t>(AValue >> 16), static_cast<uint8_t>(AValue >> 8),
        static_cast<uint8_t>(AValue), h, s, l);
    FH = static_cast<float>(h);
    FS = static_cast<float>(s);
    FL = static_cast<float>(l);
  }
  Changed();
}

uint8_t TVYRColorPickerColorInfo::R() const
{
  return ByteOf(Color(), 0);
}

uint8_t TVYRColorPickerColorInfo::G() const
{
  return ByteOf(Color(), 8);
}

uint8_t TVYRColorPickerColorInfo::B() const
{
  return ByteOf(Color(), 16);
}

// Replaces the three channels and keeps alpha. SetR, SetG and SetB come through here with the
// other two channels read back from the current colour, so changing one channel recomputes H, S
// and L together.
void TVYRColorPickerColorInfo::SetRGB(uint8_t AR, uint8_t AG, uint8_t AB)
{
  SetAlphaColor(TAlphaColorHelper::FromARGB(FAlpha, AR, AG, AB));
}

void TVYRColorPickerColorInfo::SetR(uint8_t AValue)
{
  SetRGB(AValue, G(), B());
}

void TVYRColorPickerColorInfo::SetG(uint8_t AValue)
{
  SetRGB(R(), AValue, B());
}

void TVYRColorPickerColorInfo::SetB(uint8_t AValue)
{
  SetRGB(R(), G(), AValue);
}

// Weighted brightness in 0..255: the weights add up to 1, so white gives 255 and pure red 76.5.
float TVYRColorPickerColorInfo::GrayScale() const
{
  return 0.3f * R() + 0.59f * G() + 0.11f * B();
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPickerOptions, TVYRColorPickerPainter

void TVYRColorPickerOptions::DoAssign(TPersistent* ASource)
{
  // The cast also fails for nil, so nil and sources of another class both go on to the base.
  if (auto* source = dynamic_cast<TVYRColorPickerOptions*>(ASource))
  {
    SetAllowEditAlpha(source->AllowEditAlpha());
    return;
  }
  TVYRCustomOptionsPersistent::DoAssign(ASource);
}

void TVYRColorPickerOptions::DoChanged(const TVYRPersistentChanges&)
{
  if (OnChanged)
    OnChanged(this);
}

void TVYRColorPickerPainter::DrawBorder(TCanvas* ACanvas, const TRect& R)
{
  GetStyle()->DrawBorder(ACanvas, R, TVYRBorders{mLeft, mTop, mRight, mBottom});
}

// The cast relies on the painter belonging to a colour picker engine, which creates it in its
// AfterConstruction.
TVYRStyleContent* TVYRColorPickerPainter::GetStyle() const
{
  return static_cast<TVYRColorPickerSubClass*>(SubClass())->Style();
}

TVYRStyleHatch* TVYRColorPickerPainter::GetStyleHatch() const
{
  return static_cast<TVYRColorPickerSubClass*>(SubClass())->StyleHatch();
}

// ---------------------------------------------------------------------------------------------
// Cells

void TVYRColorPickerColorModifierCellDragObject::DragMove(const TPoint& P, int32_t&, int32_t&)
{
  // The two by-reference arguments are left as they came; the gamut and the sliders clamp the
  // point to their own content instead.
  FCell->DragMove(P.X, P.Y);
}

TVYRColorPickerColorModifierCell::TVYRColorPickerColorModifierCell(TVYRColorPickerSubClass* ASubClass)
    : TVYRCompoundControlCustomViewInfo(ASubClass)
{
}

TVYRColorPickerSubClass* TVYRColorPickerColorModifierCell::GetSubClass() const
{
  return static_cast<TVYRColorPickerSubClass*>(SubClass());
}

TVYRColorPickerColorInfo* TVYRColorPickerColorModifierCell::GetColorInfo() const
{
  return GetSubClass()->ColorInfo();
}

TVYRColorPickerPainter* TVYRColorPickerColorModifierCell::GetPainter() const
{
  return GetSubClass()->Painter();
}

bool TVYRColorPickerColorModifierCell::IsCaptured()
{
  return SubClass()->PressedObject() == this;
}

TVYRCompoundControlDragObject* TVYRColorPickerColorModifierCell::CreateDragObject(TVYRHitTestInfo*)
{
  return New<TVYRColorPickerColorModifierCellDragObject>(this);
}

// A captured cell is skipped, because it is the source of the change and reloading would move its
// cursor or text under the user's hand. FUpdating is up while the others reload, so that an
// editor's OnChange does not write its rounded number back: H = 0.5 shows as 128, and storing that
// would turn H into 128 / 255 = 0.502. The guard lowers the flag even when ColorChanged throws.
void TVYRColorPickerColorModifierCell::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlCustomViewInfo::DoCalculate(AChanges);
  if (!AChanges.Contains(ccnColorPickerColor) || IsCaptured())
    return;
  FUpdating = true;
  TLeaveGuard done([this] { FUpdating = false; });
  ColorChanged();
}

// -- Visual cells

void TVYRColorPickerVisualColorModifierCell::BeforeDestruction()
{
  FreeCache();
  TVYRColorPickerColorModifierCell::BeforeDestruction();
}

// Dropping the cache only marks the picture as stale; DoDraw builds the new one at the next paint.
void TVYRColorPickerVisualColorModifierCell::ColorChanged()
{
  SetCursorPosition(CalculateCursorPosition());
  FreeCache();
  Invalidate();
}

// The position counts from the top left of the content, not of the client area. Drags call this
// themselves, since DoCalculate passes over the captured cell.
void TVYRColorPickerVisualColorModifierCell::SetCursorPosition(const TPoint& P)
{
  if (P == FCursorPosition)
    return;
  FCursorPosition = P;
  Invalidate();
}

// The cached picture holds no cursor. The gamut and the sliders draw theirs on top at each paint,
// so moving it needs no new gradient.
void TVYRColorPickerVisualColorModifierCell::DrawCache(TCanvas* ACanvas)
{
  FCache->DrawCopy(ACanvas, GetContentRect().TopLeft());
}

void TVYRColorPickerVisualColorModifierCell::FreeCache()
{
  FreeAndNil(FCache);
}

TRect TVYRColorPickerVisualColorModifierCell::GetContentRect()
{
  return Deflated(FBounds, TVYRColorPickerPainter::BorderSize, TVYRColorPickerPainter::BorderSize);
}

// Going outwards from the content, instead of taking FBounds, makes the frame fit closely around a
// slider's strip and leaves the arrow's lane outside it.
TRect TVYRColorPickerVisualColorModifierCell::GetFrameRect()
{
  return Deflated(GetContentRect(), -TVYRColorPickerPainter::BorderSize, -TVYRColorPickerPainter::BorderSize);
}

// Cursor positions are in pixels of the content, so a new size needs both a new picture and a new
// cursor position. The cache's own size serves as the record of the last layout; without a cache
// there is nothing to compare and the cell reloads.
void TVYRColorPickerVisualColorModifierCell::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRColorPickerColorModifierCell::DoCalculate(AChanges);
  const TRect content = GetContentRect();
  if (FCache && !AChanges.Contains(ccnStruct) && FCache->Width() == content.Width() && FCache->Height() == content.Height())
    return;
  FreeCache();
  ColorChanged();
}

void TVYRColorPickerVisualColorModifierCell::DoDraw(TCanvas* ACanvas)
{
  const TRect frame = GetFrameRect();
  if (!frame.IsEmpty())
    GetPainter()->DrawBorder(ACanvas, frame);
  const TRect content = GetContentRect();
  if (content.IsEmpty())
    return;
  const int32_t saved = vySaveDC(ACanvas);
  // Restores the DC on every way out, including the early return for a cell outside the clipping,
  // for which no picture is built.
  TLeaveGuard restore([&] { vyRestoreDC(ACanvas, saved); });
  if (!vyRectVisible(ACanvas, FBounds))
    return;
  if (!FCache)
  {
    FCache = New<TVYRDib>(content.Width(), content.Height());
    DrawContent(FCache->Canvas(), content.Width(), content.Height());
  }
  DrawCache(ACanvas);
}

// -- Gamut

TSize TVYRColorPickerGamutCell::MeasureSize()
{
  const int32_t side = dpiApply(200, GetCurrentDpi());
  return TSize(side, side);
}

// Hue runs from left to right and saturation from bottom to top. With a content of 200 x 200, H =
// 0.25 and S = 0.75 give the point (50, 50). Both coordinates can equal the full extent, one past
// the last pixel.
TPoint TVYRColorPickerGamutCell::CalculateCursorPosition()
{
  const TRect c = GetContentRect();
  TVYRColorPickerColorInfo* info = GetColorInfo();
  return TPoint(RoundEven(c.Width() * static_cast<double>(info->H())), RoundEven(c.Height() * (1.0 - info->S())));
}

void TVYRColorPickerGamutCell::DragMove(int32_t X, int32_t Y)
{
  const TRect c = GetContentRect();
  // A picker laid out smaller than its frames has no field to point into.
  if (c.Width() <= 0 || c.Height() <= 0)
    return;
  // The upper limit is the width itself, so that dragging past the right edge gives H exactly 1.
  // The size test above is needed first: std::clamp requires ordered limits, and the extents are
  // divisors below.
  const int32_t x = std::clamp(X - c.Left, 0, c.Width());
  const int32_t y = std::clamp(Y - c.Top, 0, c.Height());
  TVYRColorPickerColorInfo* info = GetColorInfo();
  // Each setter notifies on its own, so one mouse move can raise two colour changes, the first
  // with the new hue and the old saturation.
  info->SetH(static_cast<float>(static_cast<double>(x) / c.Width()));
  info->SetS(static_cast<float>(1.0 - static_cast<double>(y) / c.Height()));
  // Taken from the mouse and not from the colour, as this cell is left out of the reload while it
  // is captured.
  SetCursorPosition(TPoint(x, y));
}

void TVYRColorPickerGamutCell::DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight)
{
  // One vertical gradient per column, from the full hue at the top to grey at the bottom. On
  // the cache's own surface the columns are written straight into its pixels: a gradient
  // brush per column through the 2D painter costs many times more for the same colours.
  auto* dibCanvas = dynamic_cast<TVYRDibCanvas*>(ACanvas);
  TVYRDib* dib = dibCanvas ? dibCanvas->Owner() : nullptr;
  // The pixel loop steps down a column by AWidth, so it may only run on a bitmap of exactly this
  // size. Other canvases go through the 2D painter, and without that painter nothing is drawn.
  if (!dib || dib->Width() != AWidth || dib->Height() != AHeight)
  {
    if (!ExPainter)
      return;
    ExPainter->BeginPaint(ACanvas);
    TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
    for (int32_t i = 0; i < AWidth; ++i)
    {
      const double h = static_cast<double>(i) / AWidth;
      ExPainter->FillRectangleByGradient(TRect(i, 0, i + 1, AHeight), Opaque(TVYRColors::HSLtoRGB(h, 1, 0.5)),
          Opaque(TVYRColors::HSLtoRGB(h, 0, 0.5)), true);
    }
    return;
  }
  // GDI may batch its drawing; the flush completes it before the pixels are written directly.
  GdiFlush();
  TVYRPixel32* pixels = dib->Colors();
  // The bottom row gets the full step; a height of 1 would otherwise divide by zero, and now just
  // takes the top colour.
  const int32_t last = std::max(AHeight - 1, 1);
  for (int32_t i = 0; i < AWidth; ++i)
  {
    const double h = static_cast<double>(i) / AWidth;
    const TColor top = TVYRColors::HSLtoRGB(h, 1, 0.5);
    const TColor bottom = TVYRColors::HSLtoRGB(h, 0, 0.5);
    const int32_t r0 = ByteOf(top, 0), g0 = ByteOf(top, 8), b0 = ByteOf(top, 16);
    // The differences are signed, because a channel may fall as well as rise on the way to grey.
    const int32_t dr = ByteOf(bottom, 0) - r0, dg = ByteOf(bottom, 8) - g0, db = ByteOf(bottom, 16) - b0;
    TVYRPixel32* p = pixels + i;
    // Integer interpolation with half the divisor added for rounding. For a channel that rises
    // from 0 to 128 over 5 rows, last is 4: row 1 gives (128 + 2) / 4 = 32 and row 2 gives (256 +
    // 2) / 4 = 64.
    for (int32_t y = 0; y < AHeight; ++y, p += AWidth)
      *p = TVYRPixel32::Create(255, static_cast<uint8_t>(r0 + (dr * y + last / 2) / last),
          static_cast<uint8_t>(g0 + (dg * y + last / 2) / last), static_cast<uint8_t>(b0 + (db * y + last / 2) / last));
  }
}

void TVYRColorPickerGamutCell::DrawCache(TCanvas* ACanvas)
{
  TVYRColorPickerVisualColorModifierCell::DrawCache(ACanvas);
  DrawCursor(ACanvas);
}

void TVYRColorPickerGamutCell::DrawCursor(TCanvas* ACanvas)
{
  // A cross-hair of four arms around a 9 x 9 gap; pixels at every DPI.
  const TRect c = GetContentRect();
  // The square of 19 pixels reaches 9 to each side of the cursor point, which makes that point its
  // centre. For a cursor at 50 it covers 41..59; the arms, 3 pixels thick, cover 49..51 and take 5
  // pixels at each end, leaving 46..54 free.
  const int32_t left = c.Left + FCursorPosition.X - 9, top = c.Top + FCursorPosition.Y - 9;
  const TRect square(left, top, left + 19, top + 19);
  const int32_t middleX = square.Left + 8, middleY = square.Top + 8;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(GetCursorColor());
  ACanvas->FillRect(TRect(square.Left, middleY, square.Left + 5, middleY + 3));
  ACanvas->FillRect(TRect(square.Right - 5, middleY, square.Right, middleY + 3));
  ACanvas->FillRect(TRect(middleX, square.Top, middleX + 3, square.Top + 5));
  ACanvas->FillRect(TRect(middleX, square.Bottom - 5, middleX + 3, square.Bottom));
}

// -- Sliders

TSize TVYRColorPickerSliderCell::MeasureSize()
{
  const int32_t side = dpiApply(20, GetCurrentDpi());
  return TSize(side, side);
}

// Must be computed from FBounds alone: GetContentRect calls it for the right edge of the strip, so
// using the content here would recurse without end. The arrow's tip lies 4 rows below the top of
// this rectangle and the content starts BorderSize + 3 rows below FBounds, so with a border of 1
// the tip points at the chosen row.
TRect TVYRColorPickerSliderCell::GetCursorRect()
{
  return TRect(FBounds.Right - 5, FBounds.Top + FCursorPosition.Y, FBounds.Right, FBounds.Top + FCursorPosition.Y + 9);
}

// The 3 pixels at top and bottom leave room for half the arrow at either end of the strip;
// CalculateSubCellsSliders makes up for them with taller bounds. For bounds from 80 to 100 the
// arrow starts at 95 and the strip ends at 91.
TRect TVYRColorPickerSliderCell::GetContentRect()
{
  TRect r = Deflated(FBounds, TVYRColorPickerPainter::BorderSize, TVYRColorPickerPainter::BorderSize);
  r.Top += 3;
  r.Bottom -= 3;
  // The lane at the right keeps the arrow off the frame.
  r.Right = GetCursorRect().Left - 4;
  return r;
}

void TVYRColorPickerSliderCell::DrawCache(TCanvas* ACanvas)
{
  TVYRColorPickerVisualColorModifierCell::DrawCache(ACanvas);
  DrawCursor(ACanvas);
}

void TVYRColorPickerSliderCell::DrawCursor(TCanvas* ACanvas)
{
  // A left-pointing arrow: columns of 9, 7, 5, 3 and 1 pixels from the right.
  TRect column = GetCursorRect();
  column.Left = column.Right - 1;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(GetPainter()->GetStyle()->ColorText()->AsColor());
  // Each step goes one pixel to the left and trims a row at the top and at the bottom, which
  // brings the 9 rows down to 1 after the fifth column. The height test ends the loop should the
  // rectangle become wider than it can taper.
  for (int32_t i = 0, n = GetCursorRect().Width(); i < n && column.Top < column.Bottom; ++i)
  {
    ACanvas->FillRect(column);
    column = TRect(column.Left - 1, column.Top + 1, column.Right - 1, column.Bottom - 1);
  }
}

// White is at the top and black at the bottom: on a strip 100 pixels high, L = 0.25 puts the arrow
// at 75.
TPoint TVYRColorPickerLightnessSliderCell::CalculateCursorPosition()
{
  return TPoint(0, RoundEven((1.0 - GetColorInfo()->L()) * GetContentRect().Height()));
}

// The horizontal position is ignored, so a drag goes on working when the mouse leaves the strip
// sideways. Beyond the ends the clamp gives L = 1 or L = 0.
void TVYRColorPickerLightnessSliderCell::DragMove(int32_t, int32_t Y)
{
  const TRect c = GetContentRect();
  if (c.Width() <= 0 || c.Height() <= 0)
    return;
  const int32_t y = std::clamp(Y - c.Top, 0, c.Height());
  GetColorInfo()->SetL(static_cast<float>(1.0 - static_cast<double>(y) / c.Height()));
  SetCursorPosition(TPoint(0, y));
}

void TVYRColorPickerLightnessSliderCell::DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight)
{
  TVYRColorPickerColorInfo* info = GetColorInfo();
  // The pure colour sits at L = 0.5, hence two gradients that meet in the middle, white to colour
  // and colour to black. Only hue and saturation shape the strip, so dragging its own arrow leaves
  // the cached picture valid.
  const TAlphaColor base = Opaque(TVYRColors::HSLtoRGB(info->H(), info->S(), 0.5));
  vyDrawGradient(ACanvas, TRect(0, 0, AWidth, AHeight / 2), TAlphaColor(0xFFFFFFFF), base, true);
  vyDrawGradient(ACanvas, TRect(0, AHeight / 2, AWidth, AHeight), base, TAlphaColor(0xFF000000), true);
}

// Runs the other way from lightness: alpha 0 is at the top and 255 at the bottom. MulDiv rounds to
// nearest, so alpha 128 on a strip of 100 pixels lands on 50.
TPoint TVYRColorPickerAlphaSliderCell::CalculateCursorPosition()
{
  return TPoint(0, MulDiv(GetContentRect().Height(), GetColorInfo()->Alpha(), 255));
}

void TVYRColorPickerAlphaSliderCell::DragMove(int32_t, int32_t Y)
{
  const TRect c = GetContentRect();
  if (c.Width() <= 0 || c.Height() <= 0)
    return;
  const int32_t y = std::clamp(Y - c.Top, 0, c.Height());
  // The clamped y keeps the result within 0..255, so the cast loses nothing. On a strip of 510
  // pixels two positions share about one alpha step.
  GetColorInfo()->SetAlpha(static_cast<uint8_t>(RoundEven(y * 255.0 / c.Height())));
  // Where the mouse is, not where the quantised alpha would put it.
  SetCursorPosition(TPoint(0, y));
}

void TVYRColorPickerAlphaSliderCell::DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight)
{
  const TRect r(0, 0, AWidth, AHeight);
  GetPainter()->GetStyleHatch()->Draw(ACanvas, r, 2);
  if (!ExPainter)
    return;
  // The current alpha is left out on purpose: the strip shows the whole range for this colour,
  // whatever alpha is selected. When there is no 2D painter, only the hatch drawn above remains.
  const TAlphaColor color = Opaque(GetColorInfo()->Color());
  // From fully transparent (0) at the top to the opaque colour at the bottom, painted directly:
  // the alpha drawing routines read a transparent colour as none.
  ExPainter->BeginPaint(ACanvas);
  TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
  ExPainter->FillRectangleByGradient(r, 0, color, true);
}

// -- Preview

TSize TVYRColorPickerPreviewCell::MeasureSize()
{
  const int32_t side = dpiApply(48, GetCurrentDpi());
  return TSize(side, side);
}

void TVYRColorPickerPreviewCell::DoDraw(TCanvas* ACanvas)
{
  GetPainter()->DrawBorder(ACanvas, FBounds);
  const TRect r = Deflated(FBounds, TVYRColorPickerPainter::BorderSize, TVYRColorPickerPainter::BorderSize);
  if (r.IsEmpty())
    return;
  // The hatch goes first, so that it shows through a colour whose alpha is below 255.
  GetPainter()->GetStyleHatch()->Draw(ACanvas, r, 2);
  vyFillRect(ACanvas, r, GetColorInfo()->AlphaColor(), 0);
}

// -- Editors

void TVYRColorPickerCustomEditCell::AfterConstruction()
{
  TVYRColorPickerColorModifierCell::AfterConstruction();
  FEdit = CreateEdit();
  TVYRCustomColorPicker* picker = GetSubClass()->Picker();
  // With alCustom the position is left to DoCalculate.
  FEdit->SetAlign(alCustom);
  if (FEdit->CurrentPPI() != GetSubClass()->TargetDPI())
    FEdit->ScaleForPPI(GetSubClass()->TargetDPI());
  FEdit->SetParent(picker);
}

// The editor's event handlers capture this cell, so the editor has to go before the cell does.
void TVYRColorPickerCustomEditCell::BeforeDestruction()
{
  FreeAndNil(FEdit);
  TVYRColorPickerColorModifierCell::BeforeDestruction();
}

// An editor with the focus counts as captured as well. Otherwise each keystroke would change the
// colour, and the reload would replace the half-typed text with the complete number or code.
bool TVYRColorPickerCustomEditCell::IsCaptured()
{
  return TVYRColorPickerColorModifierCell::IsCaptured() || (FEdit && FEdit->Focused());
}

// In a proportional font the digits differ in width, so the widest of them, in either case, is
// taken as the width of one place.
int32_t TVYRColorPickerCustomEditCell::HexDigitWidth()
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(SubClass()->Font());
  int32_t result = 0;
  for (Char c : String(L"0123456789ABCDEFabcdef"))
    result = std::max<int32_t>(result, vyTextSize(canvas, &c, 1).cx);
  return result;
}

TSize TVYRColorPickerCustomEditCell::MeasureSize()
{
  const int32_t captionWidth = vyTextSize(SubClass()->Font(), GetCaption()).cx;
  return TSize(dpiApply(6, GetCurrentDpi()) + captionWidth + GetEditWidth(), FEdit ? FEdit->Height() : 0);
}

// The editor is moved only when the layout or structure changes; a mere colour change leaves its
// window where it is. It is set against the right edge, so editors of different cells line up
// there while the captions line up on the left.
void TVYRColorPickerCustomEditCell::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  if (FEdit && (AChanges.Contains(ccnLayout) || AChanges.Contains(ccnStruct)))
  {
    const int32_t width = GetEditWidth();
    FEdit->SetBounds(FBounds.Right - width, FBounds.Top, width, FBounds.Height());
  }
  TVYRColorPickerColorModifierCell::DoCalculate(AChanges);
}

void TVYRColorPickerCustomEditCell::DoDraw(TCanvas* ACanvas)
{
  ACanvas->Font()->Assign(SubClass()->Font());
  ACanvas->Font()->SetColor(GetPainter()->GetStyle()->GetTextColor(GetSubClass()->Picker()->Enabled()));
  ACanvas->Brush()->SetStyle(bsClear);
  vyTextDraw(ACanvas, GetCaption(), FBounds, taLeftJustify, taVerticalCenter);
}

TVYRCustomEdit* TVYRColorPickerCustomSpinEditCell::CreateEdit()
{
  TVYRColorPickerSubClass* subClass = GetSubClass();
  TVYRSpinEdit* edit = New<TVYRSpinEdit>(subClass);
  // Frees the editor if one of the settings below throws; Dismiss hands it over to the cell.
  TFailureGuard drop([edit] { edit->Free(); });
  edit->SetResourceCollection(subClass->Picker()->ResourceCollection());
  edit->SetStyle(subClass->StyleEdit());
  edit->SetStyleButton(subClass->StyleEditButton());
  edit->OptionsValue()->SetMaxValue(Variant(255));
  edit->OptionsValue()->SetMinValue(Variant(0));
  // Connected after the limits are set, so that setting them cannot call EditChanged while FEdit
  // is still unassigned.
  edit->OnChange = [this](TObject* Sender) { EditChanged(Sender); };
  drop.Dismiss();
  return edit;
}

// Room for the three digits of 255, two button frames and 8 pixels of margin: digits of 7 pixels
// and a frame of 10 make 21 + 20 + 8 = 49.
int32_t TVYRColorPickerCustomSpinEditCell::GetEditWidth()
{
  int32_t frameWidth = 0;
  if (FEdit)
    frameWidth = FEdit->StyleButton()->Texture()->FrameWidth();
  return 3 * HexDigitWidth() + 2 * frameWidth + 8;
}

void TVYRColorPickerCustomSpinEditCell::ColorChanged()
{
  if (!FEdit)
    return;
  SpinEdit()->SetValue(Variant(GetValue()));
  FEdit->Invalidate();
}

void TVYRColorPickerCustomSpinEditCell::EditChanged(TObject*)
{
  if (!FUpdating)
    SetValue(SpinEdit()->Value().AsInteger());
}

// The component is the index, so the captions must stay in the order of
// TVYRColorPickerColorComponent.
String TVYRColorPickerSpinEditCell::GetCaption()
{
  static const wchar_t* const captions[] = {L"A:", L"R:", L"G:", L"B:", L"H:", L"S:", L"L:"};
  return captions[FComponent];
}

int32_t TVYRColorPickerSpinEditCell::GetValue()
{
  TVYRColorPickerColorInfo* info = GetColorInfo();
  switch (FComponent)
  {
  case cpccA:
    return info->Alpha();
  case cpccR:
    return info->R();
  case cpccG:
    return info->G();
  case cpccB:
    return info->B();
  // Hue, saturation and lightness are also shown on the scale 0..255, not in degrees or percent: H
  // = 1/3 reads 85.
  case cpccH:
    return RoundEven(info->H() * 255.0);
  case cpccS:
    return RoundEven(info->S() * 255.0);
  case cpccL:
    return RoundEven(info->L() * 255.0);
  }
  return 0;
}

void TVYRColorPickerSpinEditCell::SetValue(int32_t AValue)
{
  TVYRColorPickerColorInfo* info = GetColorInfo();
  // Clamped before it is narrowed; a plain cast would turn 256 into 0.
  const uint8_t value = static_cast<uint8_t>(std::clamp(AValue, 0, 255));
  switch (FComponent)
  {
  case cpccA:
    info->SetAlpha(value);
    break;
  case cpccR:
    info->SetR(value);
    break;
  case cpccG:
    info->SetG(value);
    break;
  case cpccB:
    info->SetB(value);
    break;
  case cpccH:
    info->SetH(value / 255.0f);
    break;
  case cpccS:
    info->SetS(value / 255.0f);
    break;
  case cpccL:
    info->SetL(value / 255.0f);
    break;
  }
}

TVYRCustomEdit* TVYRColorPickerHexCodeEditCell::CreateEdit()
{
  TVYRColorPickerSubClass* subClass = GetSubClass();
  TVYREdit* edit = New<TVYREdit>(subClass);
  TFailureGuard drop([edit] { edit->Free(); });
  edit->SetResourceCollection(subClass->Picker()->ResourceCollection());
  edit->SetStyle(subClass->StyleEdit());
  // The length is fixed when the editor is made. A change of AllowEditAlpha still takes effect,
  // because OptionsChangeHandler has the cells built anew.
  edit->SetMaxLength(subClass->Options()->AllowEditAlpha() ? 8 : 6);
  edit->OnChange = [this](TObject* Sender) { EditChanged(Sender); };
  edit->OnKeyPress = [this](TObject* Sender, Char& AKey) { EditKeyPress(Sender, AKey); };
  drop.Dismiss();
  return edit;
}

int32_t TVYRColorPickerHexCodeEditCell::GetEditWidth()
{
  return 8 * HexDigitWidth() + 12;
}

// With alpha the text is AARRGGBB, so opaque red reads FFFF0000.
void TVYRColorPickerHexCodeEditCell::ColorChanged()
{
  if (!FEdit)
    return;
  TVYRColorPickerColorInfo* info = GetColorInfo();
  // Always digits: a transparent black reads 00000000 here, never "None".
  if (GetSubClass()->Options()->AllowEditAlpha())
    HexEdit()->SetText(IntToHex(info->AlphaColor(), 8));
  else
    HexEdit()->SetText(ColorToString(info->Color()));
  FEdit->Invalidate();
}

// The text is read after each change, so an incomplete code already sets a colour; the text itself
// stays as typed while the editor has the focus.
void TVYRColorPickerHexCodeEditCell::EditChanged(TObject*)
{
  if (!FUpdating)
    GetColorInfo()->SetAlphaColor(TAlphaColorHelper::FromString(HexEdit()->Text()));
}

void TVYRColorPickerHexCodeEditCell::EditKeyPress(TObject*, Char& AKey)
{
  const bool hex = (AKey >= L'0' && AKey <= L'9') || (AKey >= L'A' && AKey <= L'F') || (AKey >= L'a' && AKey <= L'f');
  // Zero swallows the key. Codes below the space pass, since Backspace and the Ctrl combinations
  // arrive as such characters.
  if (AKey >= L' ' && !hex)
    AKey = 0;
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPickerViewInfo

TVYRColorPickerSubClass* TVYRColorPickerViewInfo::GetSubClass() const
{
  return static_cast<TVYRColorPickerSubClass*>(SubClass());
}

// Destroying the cells takes their editors off the control, which can ask for a new size;
// FRecreating makes CalculateAutoSize refuse until that is over. The typed pointers are cleared
// because layout and measuring take a non-null one for a live cell.
void TVYRColorPickerViewInfo::FreeCells()
{
  FRecreating = true;
  TLeaveGuard done([this] { FRecreating = false; });
  TVYRCompoundControlContainerViewInfo::RecreateSubCells();
  std::fill(std::begin(FSpinEdits), std::end(FSpinEdits), nullptr);
  FGamut = nullptr;
  FHexCode = nullptr;
  FPreview = nullptr;
  FLightnessSlider = nullptr;
  FAlphaSlider = nullptr;
}

void TVYRColorPickerViewInfo::RecreateSubCells()
{
  FreeCells();
  // FreeCells has lowered the flag on its way out, so it is raised again for the building of the
  // new cells.
  FRecreating = true;
  TLeaveGuard done([this] { FRecreating = false; });
  TVYRColorPickerSubClass* subClass = GetSubClass();
  const bool alpha = subClass->Options()->AllowEditAlpha();
  AddCell(New<TVYRColorPickerPreviewCell>(subClass), FPreview);
  AddCell(New<TVYRColorPickerGamutCell>(subClass), FGamut);
  AddCell(New<TVYRColorPickerLightnessSliderCell>(subClass), FLightnessSlider);
  if (alpha)
    AddCell(New<TVYRColorPickerAlphaSliderCell>(subClass), FAlphaSlider);
  // The array is indexed by component. Without alpha editing the slot of cpccA stays null, and the
  // loops that measure and place the editors pass over it.
  for (int32_t i = cpccA; i <= cpccL; ++i)
  {
    const auto component = static_cast<TVYRColorPickerColorComponent>(i);
    if (component != cpccA || alpha)
      AddCell(New<TVYRColorPickerSpinEditCell>(subClass, component), FSpinEdits[i]);
  }
  AddCell(New<TVYRColorPickerHexCodeEditCell>(subClass), FHexCode);
}

// FIndent must be set beforehand, as both callers do. The gaps have to match those in
// CalculateSubCellsEditors, or the auto size would not fit the layout. With an indent of 6, a
// single editor of 50 x 20 gives 26, the preview adds 50 + 6 and the closing indent 6, in total
// 88.
TSize TVYRColorPickerViewInfo::MeasureEditsAreaSize()
{
  TSize result(0, 0);
  auto add = [&](TVYRColorPickerColorModifierCell* ACell, bool AGroupEnd) {
    const TSize size = ACell->MeasureSize();
    result.cx = std::max(result.cx, size.cx);
    result.cy += size.cy + FIndent + (AGroupEnd ? FIndent : 0);
  };
  for (int32_t i = cpccA; i <= cpccL; ++i)
    if (FSpinEdits[i])
      add(FSpinEdits[i], EndsGroup(static_cast<TVYRColorPickerColorComponent>(i)));
  if (FHexCode)
    add(FHexCode, false);
  // The preview is a square as wide as the column, so its height is known only after all the
  // editors have been measured.
  if (FPreview)
    result.cy += result.cx + FIndent;
  if (result.cy > 0)
    result.cy += FIndent;
  return result;
}

// Each step takes its part from the right of r, and the gamut gets what is left, so the order
// matters. For bounds 0..400, an indent of 6, editors 60 wide and two sliders of 20: the editors
// take 334..394, alpha 308..328, lightness 282..302 and the gamut 6..276.
void TVYRColorPickerViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlContainerViewInfo::CalculateSubCells(AChanges);
  FIndent = dpiApply(6, GetCurrentDpi());
  TRect r = Deflated(FBounds, FIndent, FIndent);
  CalculateSubCellsEditors(r, AChanges);
  CalculateSubCellsSliders(r, AChanges);
  if (FGamut)
    FGamut->Calculate(r, AChanges);
}

void TVYRColorPickerViewInfo::CalculateSubCellsEditors(TRect& R, const TVYRCompoundControlChanges& AChanges)
{
  const TSize size = MeasureEditsAreaSize();
  const TRect column(R.Right - size.cx, R.Top, R.Right, R.Bottom);
  int32_t y = column.Top;
  if (FPreview)
  {
    FPreview->Calculate(TRect(column.Left, y, column.Right, y + column.Width()), AChanges);
    y = FPreview->Bounds().Bottom + FIndent;
  }
  auto place = [&](TVYRColorPickerColorModifierCell* ACell, bool AGroupEnd) {
    ACell->Calculate(TRect(column.Left, y, column.Right, y + ACell->MeasureSize().cy), AChanges);
    y = ACell->Bounds().Bottom + FIndent + (AGroupEnd ? FIndent : 0);
  };
  for (int32_t i = cpccA; i <= cpccL; ++i)
    if (FSpinEdits[i])
      place(FSpinEdits[i], EndsGroup(static_cast<TVYRColorPickerColorComponent>(i)));
  if (FHexCode)
    place(FHexCode, false);
  R.Right = column.Left - FIndent;
}

void TVYRColorPickerViewInfo::CalculateSubCellsSliders(TRect& R, const TVYRCompoundControlChanges& AChanges)
{
  // The sliders' gradients then start and end level with the gamut's content.
  R.Top -= 3;
  R.Bottom += 3;
  // Placed from the right inwards, which puts alpha next to the editors and lightness next to the
  // gamut. A missing alpha slider takes no space.
  for (TVYRColorPickerSliderCell* slider :
      {static_cast<TVYRColorPickerSliderCell*>(FAlphaSlider), static_cast<TVYRColorPickerSliderCell*>(FLightnessSlider)})
  {
    if (!slider)
      continue;
    slider->Calculate(TRect(R.Right - slider->MeasureSize().cx, R.Top, R.Right, R.Bottom), AChanges);
    R.Right = slider->Bounds().Left - FIndent;
  }
  // Undone for the gamut, which is laid out next in the same rectangle.
  R.Top += 3;
  R.Bottom -= 3;
}

// Overwrites both arguments and does not use their incoming values. It sets FIndent itself,
// because it may be called before the first layout. False while cells are being exchanged, when
// only some of them could be measured.
bool TVYRColorPickerViewInfo::CalculateAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  if (FRecreating)
    return false;
  FIndent = dpiApply(6, GetCurrentDpi());
  AWidth = 0;
  AHeight = 0;
  auto add = [&](const TSize& ASize) {
    if (ASize.cx <= 0 || ASize.cy <= 0)
      return;
    AWidth += ASize.cx + FIndent;
    AHeight = std::max<int32_t>(AHeight, ASize.cy);
  };
  if (FLightnessSlider)
    add(FLightnessSlider->MeasureSize());
  if (FAlphaSlider)
    add(FAlphaSlider->MeasureSize());
  add(MeasureEditsAreaSize());
  if (FGamut)
  {
    // The gamut is at least its own 200 scaled pixels, but grows to the height of the tallest
    // neighbour and stays square. With an indent of 6, two sliders of 20 and editors of 60 x 280,
    // its side is 280, the width 26 + 26 + 66 + 286 + 12 = 416 and the height 292.
    const int32_t side = std::max<int32_t>(FGamut->MeasureSize().cy, AHeight);
    add(TSize(side, side));
  }
  AWidth += 2 * FIndent;
  AHeight += 2 * FIndent;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPickerSubClass

TVYRColorPickerSubClass::TVYRColorPickerSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner)
{
}

// These objects exist before the base runs, so that cells created from then on find the colour,
// options, painter and styles in place.
void TVYRColorPickerSubClass::AfterConstruction()
{
  FColorInfo = New<TVYRColorPickerColorInfo>();
  FColorInfo->OnChanged = [this](TObject* Sender) { ColorChangeHandler(Sender); };
  FOptions = New<TVYRColorPickerOptions>(this);
  FOptions->OnChanged = [this](TObject* Sender) { OptionsChangeHandler(Sender); };
  FPainter = New<TVYRColorPickerPainter>(this);
  FStyle = New<TVYRStyleContent>(static_cast<TPersistent*>(this));
  FStyleEdit = New<TVYRStyleEdit>(static_cast<TPersistent*>(this));
  FStyleEditButton = New<TVYRStyleSpinButton>(static_cast<TPersistent*>(this));
  FStyleHatch = New<TVYRStyleHatch>(static_cast<TPersistent*>(this));
  TVYRCompoundControlSubClass::AfterConstruction();
}

void TVYRColorPickerSubClass::BeforeDestruction()
{
  // No colour event may reach the application while the engine is being taken down.
  OnColorChanged = nullptr;
  // The cells free their editors, which this engine owns as components: they go before the
  // component base frees what it owns. (Inside a mouse action the base refuses, engine whole.)
  if (CurrentAction() != ccatMouse && PickerViewInfo())
    PickerViewInfo()->FreeCells();
  TVYRCompoundControlSubClass::BeforeDestruction();
  // Released after the base call, since cells reach the styles, painter, options and colour
  // through the engine.
  FreeAndNil(FStyleHatch);
  FreeAndNil(FStyleEditButton);
  FreeAndNil(FStyleEdit);
  FreeAndNil(FStyle);
  FreeAndNil(FPainter);
  FreeAndNil(FOptions);
  FreeAndNil(FColorInfo);
}

TVYRCustomColorPicker* TVYRColorPickerSubClass::Picker() const
{
  return static_cast<TVYRCustomColorPicker*>(Container()->GetControl());
}

TVYRCompoundControlCustomViewInfo* TVYRColorPickerSubClass::CreateViewInfo()
{
  return New<TVYRColorPickerViewInfo>(this);
}

bool TVYRColorPickerSubClass::CalculateAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  return PickerViewInfo() && PickerViewInfo()->CalculateAutoSize(AWidth, AHeight);
}

void TVYRColorPickerSubClass::Changed(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlSubClass::Changed(AChanges);
  // New cells, a new font or DPI change what the cells measure: the control takes their size
  // once the pass is done (inside it, auto size is refused).
  if (FAdjustingSize || IsUpdateLocked() || IsDestroying() || !(AChanges.Contains(ccnLayout) || AChanges.Contains(ccnStruct)))
    return;
  TVYRCustomColorPicker* picker = Picker();
  if (!picker || !picker->AutoSize() || picker->ComponentState().Contains(csDestroying))
    return;
  // AdjustSize can change the bounds, which reports a layout change and leads back here; the flag
  // ends that loop.
  FAdjustingSize = true;
  TLeaveGuard done([this] { FAdjustingSize = false; });
  picker->AdjustSize();
}

TVYRCompoundControlChanges TVYRColorPickerSubClass::GetFullRefreshChanges()
{
  TVYRCompoundControlChanges changes = TVYRCompoundControlSubClass::GetFullRefreshChanges();
  // Cells reload only when the colour is among the changes. Without it, editors created during a
  // full refresh would not be given the current values.
  changes.Include(ccnColorPickerColor);
  return changes;
}

void TVYRColorPickerSubClass::SetTargetDPI(int32_t AValue)
{
  // Set before the base call, because editor cells scale their editors to TargetDPI when they are
  // created.
  FTargetDPI = AValue;
  FStyle->SetTargetDPI(AValue);
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
}

// The cells are brought up to date before the application hears of the change. The event also
// comes for colours set in code, and its sender is the colour info, not the picker.
void TVYRColorPickerSubClass::ColorChangeHandler(TObject* Sender)
{
  Changed(ccnColorPickerColor);
  Update();
  if (OnColorChanged)
    OnColorChanged(Sender);
}

void TVYRColorPickerSubClass::OptionsChangeHandler(TObject*)
{
  FullRefresh();
  // The cells are new: the control takes their size.
  if (TVYRCustomColorPicker* picker = Picker())
  {
    picker->AdjustSize();
    picker->Realign();
  }
}

// Treats the press as the first step of a drag, so that a click without any movement already picks
// the colour under it.
void TVYRColorPickerSubClass::ProcessMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessMouseDown(AButton, AShift);
  TObject* hit = HitTest()->HitObject();
  if (hit && hit->InheritsFrom(TVYRColorPickerColorModifierCell::StaticClass()))
    static_cast<TVYRColorPickerColorModifierCell*>(hit)->DragMove(HitTest()->HitPoint().X, HitTest()->HitPoint().Y);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomColorPicker

TVYRCustomColorPicker::TVYRCustomColorPicker(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  // A click on the gamut or a slider can then take the focus from an editor, which does not reload
  // as long as it has it.
  SetFocusOnClick(true);
}

void TVYRCustomColorPicker::AfterConstruction()
{
  TVYRCompoundControl::AfterConstruction();
  // Agrees with the declared default of AutoSize; a property at its default is not streamed, so a
  // loaded picker depends on this value.
  SetAutoSize(true);
  AdjustSize();
}

TVYRCompoundControlSubClass* TVYRCustomColorPicker::CreateSubClass()
{
  return New<TVYRColorPickerSubClass>(this);
}

void TVYRCustomColorPicker::CreateParams(TCreateParams& AParams)
{
  TVYRCompoundControl::CreateParams(AParams);
  // Keeps the picker's own painting out of the editors' windows, which would otherwise be drawn
  // over and flicker.
  AParams.Style |= WS_CLIPCHILDREN;
}

TAlphaColor TVYRCustomColorPicker::Color() const
{
  TAlphaColor result = SubClass()->ColorInfo()->AlphaColor();
  // With alpha editing off, a colour is reported as opaque whatever alpha is stored: 0x00FF0000
  // comes back as 0xFFFF0000. Zero is let through unchanged, so that "no colour" does not turn
  // into black.
  if (result != 0 && !Options()->AllowEditAlpha())
    result |= 0xFF000000;
  return result;
}

void TVYRCustomColorPicker::SetColor(TAlphaColor AValue)
{
  SubClass()->ColorInfo()->SetAlphaColor(AValue);
}

void TVYRCustomColorPicker::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  AdjustSize();
  // The borders are part of the content offset, so the cells need a new layout even when the
  // control's size stays the same.
  BoundsChanged();
  Realign();
  Invalidate();
}

// The rectangle carries four margins, not a position: a side without a border contributes 0.
TRect TVYRCustomColorPicker::GetContentOffset()
{
  const int32_t dpi = GetCurrentDpi();
  return TRect(FBorders.Contains(mLeft) ? dpiApply(vyBorderOffsets.Left, dpi) : 0,
      FBorders.Contains(mTop) ? dpiApply(vyBorderOffsets.Top, dpi) : 0,
      FBorders.Contains(mRight) ? dpiApply(vyBorderOffsets.Right, dpi) : 0,
      FBorders.Contains(mBottom) ? dpiApply(vyBorderOffsets.Bottom, dpi) : 0);
}

void TVYRCustomColorPicker::Paint()
{
  // Background and borders go first, as the cells are painted over them.
  Style()->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
  TVYRCompoundControl::Paint();
}

void TVYRCustomColorPicker::ResourceChanged()
{
  TVYRCompoundControl::ResourceChanged();
  UpdateTransparency();
}

// csOpaque promises that the control fills its whole area, so it must go once the background lets
// the parent show through. The engine is tested first because Style() is reached through it and
// this can run before it exists.
void TVYRCustomColorPicker::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (Transparent() || (TVYRCompoundControl::SubClass() && Style()->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}
