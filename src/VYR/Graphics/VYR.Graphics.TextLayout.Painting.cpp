// Module VYR.Graphics.TextLayout: painting, fonts with alpha and shadows, and the drawing entry
// points.
#include "Layer.Graphics.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Painting, fonts with alpha and shadows, and the drawing entry points

VYR_IMPLEMENT_CLASS(TVYRFontShadow, TPersistent)

TVYRFontShadow::TVYRFontShadow() = default;

TVYRFontShadow::TVYRFontShadow(const TNotifyEvent& AOnChange) : FOnChange(AOnChange) {}

// A null source or one of another class goes to the inherited Assign. Otherwise each setter
// compares and notifies by itself, so one call can raise up to four notifications;
// TVYRFont::Assign folds them into one by raising FAssigning first.
void TVYRFontShadow::Assign(TPersistent* ASource)
{
  TVYRFontShadow* source = dynamic_cast<TVYRFontShadow*>(ASource);
  if (!source)
  {
    inherited::Assign(ASource);
    return;
  }
  SetColor(source->GetColor());
  SetDirection(source->GetDirection());
  SetSize(source->GetSize());
  SetBlur(source->GetBlur());
}

// Only an object of exactly the same class can be equal, which is also what makes the static_cast
// below valid.
bool TVYRFontShadow::Equals(const TObject* AObject) const
{
  if (!AObject || AObject->ClassType() != ClassType())
    return false;
  auto other = static_cast<const TVYRFontShadow*>(AObject);
  return other->GetBlur() == GetBlur() && other->GetColor() == GetColor() && other->GetSize() == GetSize() &&
      other->GetDirection() == GetDirection();
}

void TVYRFontShadow::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

void TVYRFontShadow::SetBlur(int32_t AValue)
{
  // The clamp comes before the comparison, so 80 on a shadow that already has 50 changes nothing
  // and notifies nobody.
  AValue = std::clamp(AValue, 0, 50);
  if (AValue == FBlur)
    return;
  FBlur = AValue;
  // Blur counts tenths of a pixel and FBlurSize is that rounded up to whole pixels: 20 gives 2, 25
  // gives 3. GetTextExtends reads it, so the two fields have to change together.
  FBlurSize = FBlur / 10 + (FBlur % 10 != 0 ? 1 : 0);
  Changed();
}

void TVYRFontShadow::SetColor(TAlphaColor AValue)
{
  if (AValue == FColor)
    return;
  FColor = AValue;
  Changed();
}

void TVYRFontShadow::SetDirection(TVYRMarginPart AValue)
{
  if (AValue == FDirection)
    return;
  FDirection = AValue;
  Changed();
}

void TVYRFontShadow::SetSize(int32_t AValue)
{
  // Sizes outside 1 to 3 are pulled to the nearer end, so a caller can't switch the shadow off
  // with size 0; that takes a colour that isn't valid.
  AValue = std::clamp(AValue, 1, 3);
  if (AValue == FSize)
    return;
  FSize = AValue;
  Changed();
}

// Writes the fields directly instead of through the setters, so there is one notification for the
// whole reset, sent even when nothing differed.
void TVYRFontShadow::Reset()
{
  FColor = TAlphaColorConstants::None;
  FDirection = mzRightBottom;
  FBlur = 0;
  FBlurSize = 0;
  FSize = 1;
  Changed();
}

// Both the margins and the painting ask this first: a shadow that isn't assigned takes no room and
// is not drawn.
bool TVYRFontShadow::GetAssigned() const
{
  TAlphaColor color = GetColor();
  return GetSize() > 0 && TAlphaColorHelper(color).IsValid();
}

int32_t TVYRFontShadow::GetDrawIterations() const
{
  if (!GetAssigned())
    return 0;
  return GetDirection() == mzClient ? GetSize() * 2 : GetSize();
}

// The result is four margin widths, not a rectangle in space: how far the shadow reaches past the
// text on each side.
TRect TVYRFontShadow::GetTextExtends() const
{
  if (!GetAssigned())
    return NullRect;
  TVYRMarginPart direction = GetDirection();
  // Size 2 with blur 25 gives 2 + 3 + 2 = 7; without blur it is just 2.
  int32_t extent = GetSize() + FBlurSize + (FBlurSize > 0 ? GetSize() : 0);
  // A side the shadow points to gets the full extent, the others only the blur. With
  // mzRightBottom, size 2 and blur 25 the margins are 3, 3, 7, 7; mzClient is in all four lists
  // and so widens every side.
  auto side = [&](std::initializer_list<TVYRMarginPart> ATowards) {
    for (TVYRMarginPart part : ATowards)
      if (part == direction)
        return extent;
    return FBlurSize;
  };
  return TRect(side({mzLeftTop, mzLeft, mzLeftBottom, mzClient}), side({mzLeftTop, mzTop, mzRightTop, mzClient}),
      side({mzRight, mzRightTop, mzRightBottom, mzClient}), side({mzLeftBottom, mzBottom, mzRightBottom, mzClient}));
}

VYR_IMPLEMENT_CLASS_F(TVYRFont, TFont, &PlainFactory<TVYRFont>)

TVYRFont::TVYRFont()
{
  // A change of the shadow counts as a change of the font. The handler captures this, so the
  // shadow must not outlive the font, which owns it and frees it in the destructor.
  FShadow = New<TVYRFontShadow>([this](TObject*) { Changed(); });
}

TVYRFont::~TVYRFont()
{
  FShadow->Free();
}

// During Assign the notification is only noted down; Assign sends it once at the end.
void TVYRFont::Changed()
{
  if (FAssigning > 0)
    FChangePending = true;
  else
    inherited::Changed();
}

// Copies font, alpha and shadow as one change. A source that isn't a TVYRFont has no alpha or
// shadow to give, so this font keeps its own.
void TVYRFont::Assign(TPersistent* ASource)
{
  TVYRFont* source = dynamic_cast<TVYRFont*>(ASource);
  if (!source || source == this)
  {
    inherited::Assign(ASource);
    return;
  }
  {
    // A counter with a guard, so that an exception on the way can't leave the font silent for
    // good.
    ++FAssigning;
    TLeaveGuard leave([this] { --FAssigning; });
    inherited::Assign(source);
    if (FColorAlpha != source->FColorAlpha)
    {
      FColorAlpha = source->FColorAlpha;
      FChangePending = true;
    }
    FShadow->Assign(source->FShadow);
  }
  // The guard's block has ended, so Changed now gets through, unless an outer Assign is still
  // running, in which case it sets the flag again. The flag is cleared first so that a handler
  // which assigns anew starts clean.
  if (FChangePending)
  {
    FChangePending = false;
    Changed();
  }
}

TAlphaColor TVYRFont::GetAlphaColor() const
{
  return TAlphaColorHelper::FromColor(Color(), FColorAlpha);
}

void TVYRFont::SetAlphaColor(TAlphaColor AValue)
{
  SetColor(TAlphaColorHelper(AValue).ToColor());
  SetColorAlpha(TAlphaColorHelper(AValue).GetAlpha());
}

void TVYRFont::SetColorAlpha(uint8_t AValue)
{
  if (AValue == FColorAlpha)
    return;
  FColorAlpha = AValue;
  Changed();
}

// Copies the values; the caller keeps its object and the font keeps its own shadow instance with
// the handler attached.
void TVYRFont::SetShadow(TVYRFontShadow* AValue)
{
  FShadow->Assign(AValue);
}

// An empty size stays empty: text that takes no room gets no shadow margins either. Otherwise 40 x
// 16 with margins 3, 3, 7, 7 becomes 50 x 26.
void TVYRFont::AppendTextExtends(TSize& ASize) const
{
  if (ASize.cx <= 0 || ASize.cy <= 0)
    return;
  TRect extents = GetTextExtends();
  ASize.cx += extents.Left + extents.Right;
  ASize.cy += extents.Top + extents.Bottom;
}

TSize TVYRFont::MeasureSize(const String& AText)
{
  return MeasureSize(AText.data(), static_cast<int32_t>(AText.size()));
}

TSize TVYRFont::MeasureSize(const Char* AChars, int32_t ACount)
{
  TSize result = vyTextSize(this, AChars, ACount);
  AppendTextExtends(result);
  return result;
}

// The cast down relies on the helper making an object of this font's own class.
TVYRFont* TVYRFont::Clone() const
{
  TFont* result = TFontHelper(const_cast<TVYRFont*>(this)).Clone();
  return static_cast<TVYRFont*>(result);
}

void TVYRFont::ResolveHeight()
{
  TFontHelper(this).ResolveHeight();
}

namespace
{
// Module state of the alpha text, made on first use (main thread only).
TVYRDib* TextWorkBitmap = nullptr;
TVYRBlurFilter* TextBlurFilter = nullptr;
uint8_t TextGamma[256];
bool TextGammaReady = false;

// There is one bitmap for all callers, and each call may resize it. Nobody may keep it past the
// next call, and nothing that runs while it is in use may draw alpha text itself.
TVYRDib* WorkBitmap(int32_t AWidth, int32_t AHeight)
{
  if (!TextWorkBitmap)
    TextWorkBitmap = New<TVYRDib>(AWidth, AHeight);
  else
    TextWorkBitmap->Resize(AWidth, AHeight);
  return TextWorkBitmap;
}

// Blurs by the shadow's blur / 10 pixels (halves to even), when it has a blur.
void BlurShadow(TVYRDib* ABitmap, TVYRFontShadow* AShadow)
{
  if (AShadow->GetBlur() < 1)
    return;
  if (!TextBlurFilter)
    TextBlurFilter = New<TVYRBlurFilter>();
  // Blur 25 gives 2.5 and so radius 2, blur 35 gives 4, and blur 5 or less gives 0. The margins
  // use the rounded-up FBlurSize, which is never below this radius.
  TextBlurFilter->SetRadius(static_cast<int32_t>(std::nearbyint(AShadow->GetBlur() / 10.0)));
  TextBlurFilter->Apply(ABitmap);
}

// Calls AProc with every point the text of a shadow is drawn at, relative to the text's own: an
// outline of ASize pixels for the step (0, 0), else ASize steps along it.
template <class F>
void ForEachShadowOffset(const TPoint& AStep, int32_t ASize, F AProc)
{
  if (AStep == TPoint(0, 0))
  {
    for (int32_t dx = -ASize; dx <= ASize; ++dx)
      for (int32_t dy = -ASize; dy <= ASize; ++dy)
        if (dx != dy)
          AProc(TPoint(dx, dy));
    return;
  }
  // Starts at 1, so the text's own place is left out: step (1, 1) with size 3 gives (1, 1), (2, 2)
  // and (3, 3).
  for (int32_t i = 1; i <= ASize; ++i)
    AProc(TPoint(AStep.X * i, AStep.Y * i));
}
} // namespace

// Turns white text on black into text of AColor with alpha: the brightness of a pixel is read as
// its coverage. It works in place, so a bitmap can be tinted only once per drawing.
void vyTintTextBitmap(TVYRDib* ABitmap, const TVYRPixel32& AColor)
{
  if (!ABitmap || ABitmap->Empty())
    return;
  if (!TextGammaReady)
  {
    // The curve lowers the middle tones and keeps the ends: 0 stays 0, 128 becomes 95, 255 stays
    // 255.
    for (int32_t i = 0; i < 256; ++i)
      TextGamma[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, 10.0 / 7.0)));
    TextGammaReady = true;
  }
  // GDI may still hold drawing calls in its batch; the pixels are read straight from memory, so
  // they must have arrived.
  GdiFlush();
  TVYRPixel32* pixel = ABitmap->Colors();
  for (int32_t i = ABitmap->ColorCount(); i > 0; --i, ++pixel)
  {
    // Untouched background: the colour channels are zero already, but the alpha byte can hold
    // anything and must be zeroed as well.
    if (pixel->R == 0 && pixel->G == 0 && pixel->B == 0)
    {
      pixel->A = 0;
      continue;
    }
    // The weights add up to 256 and 128 is for rounding, so white gives 255 * 256 + 128 = 65408.
    // With alpha 255 the product still fits 32 bits, and the shift gives 254.
    uint32_t coverage = 77 * TextGamma[pixel->R] + 151 * TextGamma[pixel->G] + 28 * TextGamma[pixel->B] + 128;
    uint8_t alpha = static_cast<uint8_t>((coverage * AColor.A) >> 16);
    pixel->B = TVYRColors::PremultiplyTable[AColor.B][alpha];
    pixel->G = TVYRColors::PremultiplyTable[AColor.G][alpha];
    pixel->R = TVYRColors::PremultiplyTable[AColor.R][alpha];
    pixel->A = alpha;
  }
}

// Makes up to two images in the shared bitmap, first the shadow and then the text, so that the
// text lies on top. AProc gets each one and has to use it up before it returns, because the next
// pass clears the same bitmap. A font that shows nothing never reaches AProc.
void DrawText32Core(const Char* AChars, int32_t ACount, int32_t AWidth, int32_t AHeight, TVYRFont* AFont,
    const TPoint& AOrigin, int32_t ADuplicate, const TVYRDrawText32Proc& AProc)
{
  if (AWidth <= 0 || AHeight <= 0)
    return;
  TVYRDib* bitmap = WorkBitmap(AWidth, AHeight);
  TVYRDibCanvas* canvas = bitmap->Canvas();
  canvas->SetScaledFont(AFont);
  // The tint reads brightness as coverage, so the text has to be white whatever the font's colour;
  // the clear brush below keeps the background black.
  canvas->Font()->SetColor(clWhite);
  canvas->Brush()->SetStyle(bsClear);
  auto drawAt = [&](const TPoint& APoint) {
    vyTextOut(canvas, APoint.X, APoint.Y, AChars, ACount);
    if (ADuplicate > 0)
      vyTextOut(canvas, APoint.X + ADuplicate, APoint.Y, AChars, ACount);
  };

  TVYRFontShadow* shadow = AFont->Shadow();
  if (shadow->GetAssigned())
  {
    bitmap->Reset();
    ForEachShadowOffset(TVYRFontShadow::Offsets[shadow->GetDirection()], shadow->GetSize(),
        [&](const TPoint& AOffset) { drawAt(TPoint(AOrigin.X + AOffset.X, AOrigin.Y + AOffset.Y)); });
    // The blur works on the pixels directly and runs before the flush inside vyTintTextBitmap,
    // hence a flush of its own. It also has to run before the tint, while brightness still stands
    // for coverage.
    GdiFlush();
    BlurShadow(bitmap, shadow);
    vyTintTextBitmap(bitmap, TVYRPixel32::Create(shadow->GetColor()));
    AProc(bitmap);
  }

  TColor color = AFont->Color();
  // clNone or alpha 0 leaves out the text but not the shadow drawn above; clDefault is drawn as
  // black.
  if (AFont->ColorAlpha() > 0 && color != clNone)
  {
    bitmap->Reset();
    drawAt(AOrigin);
    vyTintTextBitmap(bitmap, TVYRPixel32::Create(color == clDefault ? clBlack : color, AFont->ColorAlpha()));
    AProc(bitmap);
  }
}

namespace
{
// Whether anything of the font would show: a colour with alpha, or a shadow.
bool DrawsAnything(TVYRFont* AFont)
{
  return (AFont->ColorAlpha() > 0 && AFont->Color() != clNone) || AFont->Shadow()->GetAssigned();
}
} // namespace

void DrawText32(TCanvas* ACanvas, const TRect& ARect, const String& AText, TVYRFont* AFont, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis)
{
  if (AText.empty() || ARect.Width() <= 0 || ARect.Height() <= 0 || !DrawsAnything(AFont) || !vyRectVisible(ACanvas, ARect))
    return;
  TVYRMeasureCanvas* measure = MeasureCanvas();
  measure->SetScaledFont(AFont);
  TRect extents = AFont->GetTextExtends();
  String text = AText;
  TSize size = vyTextSize(measure, text);
  // The text may only use what the shadow margins leave: a width of 100 with margins 3 and 7
  // leaves 90.
  if (AEndEllipsis)
    vyTextEllipsize(measure, text, size, ARect.Width() - extents.Left - extents.Right);
  // From here on the size covers text and shadow, so both are aligned as one. The text starts at
  // (Left, Top) inside the bitmap, which leaves room for a shadow reaching left or up.
  size.cx += extents.Left + extents.Right;
  size.cy += extents.Top + extents.Bottom;
  TPoint target = vyTextAlign(ARect, size, AHorz, AVert, false);
  DrawText32Core(text.data(), static_cast<int32_t>(text.size()), size.cx, size.cy, AFont,
      TPoint(extents.Left, extents.Top), 0, [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(ACanvas, target, 255); });
}

// The bitmap covers the whole rectangle here instead of the measured text, so whatever AOffset or
// the second copy pushes outside is cut off at its edges. With ADuplicate 0 or less there is one
// copy.
void DrawText32Duplicated(TCanvas* ACanvas, const TRect& ARect, const String& AText, const TPoint& AOffset,
    int32_t ADuplicate, TVYRFont* AFont)
{
  if (AText.empty() || ARect.Width() <= 0 || ARect.Height() <= 0 || !DrawsAnything(AFont) || !vyRectVisible(ACanvas, ARect))
    return;
  TRect extents = AFont->GetTextExtends();
  TPoint target(ARect.Left, ARect.Top);
  DrawText32Core(AText.data(), static_cast<int32_t>(AText.size()), ARect.Width(), ARect.Height(), AFont,
      TPoint(AOffset.X + extents.Left, AOffset.Y + extents.Top), ADuplicate,
      [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(ACanvas, target, 255); });
}

// -- Layout painting -----------------------------------------------------------------------------

TRect vyTextLayoutFontExtents(TFont* AFont)
{
  // A plain TFont has no shadow and so no margins.
  TVYRFont* font = dynamic_cast<TVYRFont*>(AFont);
  return font ? font->GetTextExtends() : NullRect;
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutPainter, TVYRTextLayoutVisualExporter)

TVYRTextLayoutPainter::TVYRTextLayoutPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender)
    : TVYRTextLayoutPainter(ALayout, ARender, true, true)
{
}

TVYRTextLayoutPainter::TVYRTextLayoutPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender,
    bool ADrawBackground, bool ADrawContent)
    : TVYRTextLayoutVisualExporter(ALayout, ARender), FDefaultTextColor(ALayout->GetDefaultTextColor()),
      FDrawBackground(ADrawBackground), FDrawContent(ADrawContent)
{
  FFillColorStack = New<TVYRTextLayoutColorStack>();
  FTextColorStack = New<TVYRTextLayoutColorStack>();
  // Without a usable clip box the widest possible one is taken, so that IsVisible doesn't drop
  // blocks by mistake.
  if (!FRender->GetClipBox(FClipBox))
    FClipBox = TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  FFont->SetColor(FDefaultTextColor);
  FRender->SetFill(clNone);
}

TVYRTextLayoutPainter::~TVYRTextLayoutPainter()
{
  FreeAndNil(FTextColorStack);
  FreeAndNil(FFillColorStack);
}

// Edges that only touch don't count: a block whose right edge equals the left edge of the clip box
// is skipped.
bool TVYRTextLayoutPainter::IsVisible(const TRect& ABounds) const
{
  return ABounds.Left < FClipBox.Right && ABounds.Right > FClipBox.Left && ABounds.Top < FClipBox.Bottom &&
      ABounds.Bottom > FClipBox.Top;
}

// An empty stack and clDefault on the stack both mean the layout's default text colour.
void TVYRTextLayoutPainter::UpdateTextColor()
{
  TColor color = FTextColorStack->Empty() ? clDefault : FTextColorStack->Peek();
  FFont->SetColor(color == clDefault ? FDefaultTextColor : color);
}

// The stack is kept up to date even when backgrounds are not drawn. In that case the render keeps
// the clear fill from the constructor, and the content pass doesn't paint over a shadow beneath
// it.
bool TVYRTextLayoutPainter::OnFillColor(TVYRTextLayoutBlockFillColor* ABlock)
{
  TClass tag = TVYRTextLayoutBlockFillColor::StaticClass();
  if (ABlock->Include())
    FFillColorStack->Push(ABlock->Color(), tag);
  else
    FFillColorStack->Pop(tag);
  if (FDrawBackground)
  {
    FHasFill = !FFillColorStack->Empty();
    FRender->SetFill(FHasFill ? FFillColorStack->Peek() : clNone);
  }
  return true;
}

bool TVYRTextLayoutPainter::OnFontColor(TVYRTextLayoutBlockFontColor* ABlock)
{
  TClass tag = TVYRTextLayoutBlockFontColor::StaticClass();
  if (ABlock->Include())
    FTextColorStack->Push(ABlock->Color(), tag);
  else
    FTextColorStack->Pop(tag);
  UpdateTextColor();
  return true;
}

// Links share the text colour stack with colour tags; the tag given to Push and Pop tells the two
// kinds apart when they are nested.
bool TVYRTextLayoutPainter::OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock)
{
  ApplyFontStyle(ABlock->Style(), ABlock->Include());
  TClass tag = TVYRTextLayoutBlockHyperlink::StaticClass();
  if (ABlock->Include())
    FTextColorStack->Push(FLayout->GetDefaultHyperLinkColor(), tag);
  else
    FTextColorStack->Pop(tag);
  UpdateTextColor();
  return true;
}

bool TVYRTextLayoutPainter::OnSpace(TVYRTextLayoutBlockSpace* ABlock)
{
  TRect bounds = ABlock->Bounds();
  if (ABlock->Width() == 0 || !IsVisible(bounds))
    return true;
  // An underlined space is drawn as text so that the line runs on between words; otherwise only a
  // background can show.
  if (FDrawContent && FFont->Style().Contains(fsUnderline))
    FRender->DrawUnderline(bounds);
  else if (FHasFill)
    FRender->FillBackground(bounds);
  return true;
}

bool TVYRTextLayoutPainter::OnText(TVYRTextLayoutBlockText* ABlock)
{
  TRect bounds = ABlock->Bounds();
  if (ABlock->VisibleLength() == 0 || !IsVisible(bounds))
    return true;
  if (FDrawContent)
    FRender->DrawText(ABlock, ABlock->Position().X, ABlock->Position().Y);
  else if (FHasFill)
    FRender->FillBackground(bounds);
  return true;
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutShadowPainter, TVYRTextLayoutVisualExporter)

TVYRTextLayoutShadowPainter::TVYRTextLayoutShadowPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ATargetRender)
    : TVYRTextLayoutVisualExporter(ALayout, ATargetRender), FShadow(static_cast<TVYRFont*>(ALayout->Font())->Shadow()),
      FTargetRender(ATargetRender)
{
  // The static_cast above holds because Draw makes this painter only when the layout's font is a
  // TVYRFont with an assigned shadow.
  TRect extents = FShadow->GetTextExtends();
  TRect area = TVYRRectHelper::InflateTo(ALayout->Rows()->BoundingRect(), extents);
  TRect clip;
  // Only the part inside the clip box can be seen, which keeps the bitmap small for long texts.
  if (ATargetRender->GetClipBox(clip))
    area = TVYRRectHelper::ClipTo(area, clip);
  // With nothing to see the bitmap is still one pixel in size, so the rest works without a special
  // case.
  if (area.Width() <= 0 || area.Height() <= 0)
    area = TRect(area.Left, area.Top, area.Left + 1, area.Top + 1);
  // The guards own the bitmap and the render until the fields take them over; an exception in
  // between frees them.
  TFreeGuard<TVYRDib> bitmap(New<TVYRDib>(area.Width(), area.Height()));
  bitmap->Reset();
  TFreeGuard<TVYRTextLayoutRender> render(ATargetRender->CreateCompatibleRender(bitmap.Get()));
  FBitmapOrigin = area.TopLeft();
  FBitmap = bitmap.Release();
  // From here on the blocks are drawn on the bitmap; AfterConstruction hands it the font.
  FRender = render.Release();
  FStep = Offsets[FShadow->GetDirection()];
  FOutlineMode = FStep == TPoint(0, 0);
  FSize = FShadow->GetSize();
  FFont->SetColor(clWhite);
  FRender->SetFill(clNone);
}

// The shadow reaches the target here and not during the walk: Export frees the painter after the
// last block, and only then is the bitmap complete for blurring and tinting as a whole.
void TVYRTextLayoutShadowPainter::BeforeDestruction()
{
  // The bitmap's render goes before the bitmap it draws on, and FRender points to the target
  // again, so the inherited code never meets a freed render.
  TVYRTextLayoutRender* render = FRender;
  FRender = FTargetRender;
  render->Free();
  {
    TFreeGuard<TVYRDib> bitmap(FBitmap);
    FBitmap = nullptr;
    BlurShadow(bitmap.Get(), FShadow);
    vyTintTextBitmap(bitmap.Get(), TVYRPixel32::Create(FShadow->GetColor()));
    FTargetRender->DrawImage(bitmap.Get(),
        TRect(FBitmapOrigin.X, FBitmapOrigin.Y, FBitmapOrigin.X + bitmap->Width(), FBitmapOrigin.Y + bitmap->Height()));
  }
  inherited::BeforeDestruction();
}

// Link styling is left out of the shadow, and colour tags have no effect either, so the font stays
// white as the tint needs it.
bool TVYRTextLayoutShadowPainter::OnHyperlink(TVYRTextLayoutBlockHyperlink*)
{
  return true;
}

bool TVYRTextLayoutShadowPainter::OnText(TVYRTextLayoutBlockText* ABlock)
{
  if (ABlock->Width() <= 0)
    return true;
  // From layout to bitmap coordinates: a block at (50, 20) with the origin at (47, 17) is drawn
  // around (3, 3).
  int32_t x = ABlock->Position().X - FBitmapOrigin.X;
  int32_t y = ABlock->Position().Y - FBitmapOrigin.Y;
  ForEachShadowOffset(FStep, FSize, [&](const TPoint& AOffset) { FRender->DrawText(ABlock, x + AOffset.X, y + AOffset.Y); });
  return true;
}

VYR_IMPLEMENT_CLASS_F(TVYRTextLayoutCanvasRender32, TVYRTextLayoutCanvasRender,
    &vyTextLayoutCanvasRenderFactory<TVYRTextLayoutCanvasRender32>)

TVYRTextLayoutCanvasRender32::~TVYRTextLayoutCanvasRender32()
{
  FreeAndNil(FFont);
}

// Passes the full text length, so a block shortened for an ellipsis is cut by the width of its
// bitmap. Before the first SetFont there is no font and nothing is drawn.
void TVYRTextLayoutCanvasRender32::DrawText(TVYRTextLayoutBlockText* ABlock, int32_t X, int32_t Y)
{
  if (!FFont)
    return;
  DrawText32Core(ABlock->TextStart(), ABlock->TextLength(), ABlock->Width(), ABlock->Height(), FFont, TPoint(0, 0), 0,
      [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(FCanvas, TPoint(X, Y), 255); });
}

void TVYRTextLayoutCanvasRender32::DrawUnderline(const TRect& ARect)
{
  if (!FFont)
    return;
  DrawText32Core(L" ", 1, ARect.Width(), ARect.Height(), FFont, TPoint(0, 0), 0,
      [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(FCanvas, ARect.TopLeft(), 255); });
}

void TVYRTextLayoutCanvasRender32::FillBackground(const TRect& ARect)
{
  if (FCanvas->Brush()->Style() == bsSolid)
    vyFillRect(FCanvas, ARect, TAlphaColorHelper::FromColor(FCanvas->Brush()->Color(), 255));
}

// Keeps a TVYRFont copy for the alpha drawing next to the font on the canvas. Assign brings the
// shadow along each time, so the reset has to follow every assignment.
void TVYRTextLayoutCanvasRender32::SetFont(TFont* AFont)
{
  inherited::SetFont(AFont);
  if (!FFont)
    FFont = New<TVYRFont>();
  FFont->Assign(AFont);
  // Shadows are the shadow painter's, never drawn per block.
  FFont->Shadow()->Reset();
}

VYR_IMPLEMENT_CLASS(TVYRTextLayout32, TVYRTextLayout)

TVYRTextLayoutCanvasRenderClass TVYRTextLayout32::GetDefaultRender()
{
  return TVYRTextLayoutCanvasRender32::StaticClass();
}

// -- The layout's drawing and default colours ---------------------------------------------------

TColor TVYRTextLayout::GetDefaultHyperLinkColor()
{
  // The hue is fixed, while saturation and lightness follow the text colour within limits: black
  // text has lightness 0, which is raised to 100.
  TColor color = vyGetActualColor(GetDefaultTextColor(), static_cast<TColor>(clWindowText));
  uint8_t hue, saturation, lightness;
  TVYRColors::RGBtoHSLi(color, hue, saturation, lightness);
  return TVYRColors::HSLtoRGBi(154, std::max<uint8_t>(saturation, 154), std::clamp<uint8_t>(lightness, 100, 200));
}

void TVYRTextLayout::Draw(TVYRTextLayoutRender* ARender)
{
  Calculate(ARender);
  TVYRFont* font = dynamic_cast<TVYRFont*>(FFont);
  if (!font || !font->Shadow()->GetAssigned())
  {
    FRows->Export(New<TVYRTextLayoutPainter>(this, ARender), true);
    return;
  }
  // Three passes over the same rows: backgrounds, shadow, content. In a single pass the background
  // of one block would cover the shadow of its neighbour. Each Export frees its painter before the
  // next one starts, which is what puts the shadow between the other two.
  FRows->Export(New<TVYRTextLayoutPainter>(this, ARender, true, false), true);
  FRows->Export(New<TVYRTextLayoutShadowPainter>(this, ARender), true);
  FRows->Export(New<TVYRTextLayoutPainter>(this, ARender, false, true), true);
}

void TVYRTextLayout::Draw(TCanvas* ACanvas)
{
  if (!(FOptions & tloNoClip))
  {
    Draw(ACanvas, FBounds);
    return;
  }
  TFreeGuard<TVYRTextLayoutCanvasRender> render(TVYRTextLayoutCanvasRender::Create(GetDefaultRender(), ACanvas));
  Draw(render.Get());
}

void TVYRTextLayout::Draw(TCanvas* ACanvas, const TRect& ARect)
{
  HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(dc, ARect, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  // Declared after the restore guard, so the render is freed while the clip region is still in
  // place.
  TFreeGuard<TVYRTextLayoutCanvasRender> render(TVYRTextLayoutCanvasRender::Create(GetDefaultRender(), ACanvas));
  Draw(render.Get());
}

void TVYRTextLayout::DrawTo(TCanvas* ACanvas, const TRect& ARect, const TPoint& APoint)
{
  if (APoint == TPoint(0, 0))
  {
    Draw(ACanvas, ARect);
    return;
  }
  HDC dc = ACanvas->Handle();
  TPoint origin = vyMoveWindowOrg(dc, APoint);
  TLeaveGuard restore([&] { vyRestoreWindowOrg(dc, origin); });
  // The origin has moved by APoint, so the clip rectangle moves back by it and stays put while the
  // text shifts: with APoint (5, 0), left 10 becomes 5.
  Draw(ACanvas, TRect(ARect.Left - APoint.X, ARect.Top - APoint.Y, ARect.Right - APoint.X, ARect.Bottom - APoint.Y));
}

// -- Convenience routines ------------------------------------------------------------------------

void vyAdvDrawText(TCanvas* ACanvas, const String& AText, TRect& ARect, UINT AFlags)
{
  // The render gives the canvas the font of each block: the layout reads its own font from a
  // copy, and the canvas gets its font back afterwards, so no style of the text sticks.
  TFreeGuard<TFont> font(TFontHelper(ACanvas->Font()).Clone());
  TLeaveGuard restore([&] { ACanvas->SetFont(font.Get()); });
  // Freed first of the three: the layout points to the cloned font without owning it, and the
  // guard needs that font as well.
  TFreeGuard<TVYRTextLayout> layout(New<TVYRTextLayout>(font.Get()));
  String text = AText;
  // The prefix character becomes [u] markup, which is why the text is then read with the Formatted
  // settings.
  if (!(AFlags & DT_NOPREFIX))
    vyExpandPrefixes(text, (AFlags & DT_HIDEPREFIX) != 0);
  layout->SetText(text, TVYRTextFormatSettings::Formatted());
  // Alignment has no effect on the size, so it is left out when only measuring.
  if (!(AFlags & DT_CALCRECT))
  {
    if (AFlags & DT_CENTER)
      layout->SetHorzAlignment(taCenter);
    else if (AFlags & DT_RIGHT)
      layout->SetHorzAlignment(taRightJustify);
    if (AFlags & DT_VCENTER)
      layout->SetVertAlignment(taVerticalCenter);
    else if (AFlags & DT_BOTTOM)
      layout->SetVertAlignment(taAlignBottom);
  }
  // These two flags need a height limit: without one no row is ever dropped at the bottom.
  layout->SetOption(tloUnboundedHeight, !(AFlags & (DT_EDITCONTROL | DT_END_ELLIPSIS)));
  layout->SetOption(tloWholeRowsOnly, (AFlags & DT_EDITCONTROL) != 0);
  layout->SetOption(tloEndEllipsis, (AFlags & DT_END_ELLIPSIS) != 0);
  layout->SetOption(tloNoClip, (AFlags & DT_NOCLIP) != 0);
  layout->SetOption(tloSingleRow, (AFlags & DT_SINGLELINE) != 0);
  layout->SetOption(tloWordWrap, (AFlags & DT_WORDBREAK) != 0);
  layout->SetBounds(ARect);
  if (AFlags & DT_CALCRECT)
  {
    // Only measures: left and top stay, right and bottom are moved to fit the text.
    layout->Calculate(ACanvas);
    TSize size = layout->MeasureSize();
    ARect.Right = ARect.Left + size.cx;
    ARect.Bottom = ARect.Top + size.cy;
  }
  else
    layout->Draw(ACanvas);
}

void vyDrawFormattedText(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AWordWrap)
{
  if (AText.empty() || !vyRectVisible(ACanvas, ARect))
    return;
  TFreeGuard<TFont> font(TFontHelper(ACanvas->Font()).Clone());
  // Drawing changes the canvas font: it gets its own back afterwards.
  TLeaveGuard restore([&] { ACanvas->SetFont(font.Get()); });
  TFreeGuard<TVYRTextLayout> layout(New<TVYRTextLayout>(font.Get()));
  layout->SetOption(tloWordWrap, AWordWrap);
  layout->SetText(AText, TVYRTextFormatSettings::Default());
  layout->SetHorzAlignment(AHorz);
  layout->SetVertAlignment(AVert);
  layout->SetBounds(ARect);
  layout->Draw(ACanvas);
}

// The pointers are nulled, so a later drawing would make both objects anew.
void VYR_Graphics_TextLayout_TVYRFont_ClassDestructor()
{
  FreeAndNil(TextWorkBitmap);
  FreeAndNil(TextBlurFilter);
}
