// Formatted text: the blocks a marked-up text is cut into, the importer that reads the bracket
// markup and detects links, the layout that wraps the blocks into rows and answers hit tests,
// and the painters that draw a calculated layout with alpha colours, links and shadows.
#pragma once

#include "System.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"

// ---------------------------------------------------------------------------------------------
// Model and markup import



// ---------------------------------------------------------------------------------------------
// Calculation and hit test



// ---------------------------------------------------------------------------------------------
// Painting, fonts with alpha and shadows, and the drawing entry points

class TVYRBlurFilter;

// One step per shadow direction; mzClient (0, 0) stands for an outline on all sides.
struct TVYRFontShadowConstants
{
  static constexpr TPoint Offsets[mzClient + 1] = {
      TPoint(-1, -1), TPoint(-1, 0), TPoint(-1, 1), TPoint(0, -1), TPoint(0, 1), TPoint(1, 0), TPoint(1, -1),
      TPoint(1, 1), TPoint(0, 0)};
};

// The shadow of a font: drawn Size times along its direction (or as an outline of Size pixels
// for mzClient), blurred by Blur / 10 pixels and tinted in its colour.
class VYR_API TVYRFontShadow : public TPersistent, public TVYRFontShadowConstants
{
  VYR_CLASS(TVYRFontShadow, TPersistent)
public:
  TVYRFontShadow();
  explicit TVYRFontShadow(const TNotifyEvent& AOnChange);

  void Assign(TPersistent* ASource) override;
  bool Equals(const TObject* AObject) const override;

  virtual void Changed();
  virtual int32_t GetBlur() const { return FBlur; }
  virtual TAlphaColor GetColor() const { return FColor; }
  virtual TVYRMarginPart GetDirection() const { return FDirection; }
  virtual int32_t GetSize() const { return FSize; }
  // Clamped to 0 .. 50.
  virtual void SetBlur(int32_t AValue);
  virtual void SetColor(TAlphaColor AValue);
  virtual void SetDirection(TVYRMarginPart AValue);
  // Clamped to 1 .. 3.
  virtual void SetSize(int32_t AValue);
  // No colour, mzRightBottom, no blur, size 1.
  virtual void Reset();

  // A size and a valid colour.
  bool GetAssigned() const;
  // Blur / 10, rounded up.
  int32_t GetBlurSize() const { return FBlurSize; }
  // How often the text is drawn for the shadow: 0 when not assigned.
  int32_t GetDrawIterations() const;
  // How far the shadow reaches beyond the text on each side (left, top, right, bottom).
  TRect GetTextExtends() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

private:
  TNotifyEvent FOnChange;
  TAlphaColor FColor = TAlphaColorConstants::None;
  TVYRMarginPart FDirection = mzRightBottom;
  int32_t FBlur = 0;
  int32_t FBlurSize = 0;
  int32_t FSize = 1;
};

// A font with an alpha for its colour and a shadow; the alpha text routines and the layout's
// painters draw both.
class VYR_API TVYRFont : public TFont
{
  VYR_CLASS(TVYRFont, TFont)
public:
  TVYRFont();
  ~TVYRFont() override;

  // Copies the font and, from another TVYRFont, its colour alpha and shadow; one change event.
  void Assign(TPersistent* ASource) override;

  // The colour with the colour alpha.
  TAlphaColor GetAlphaColor() const;
  // The colour and its alpha ("Default" counts as alpha 255).
  void SetAlphaColor(TAlphaColor AValue);
  uint8_t ColorAlpha() const { return FColorAlpha; }
  void SetColorAlpha(uint8_t AValue);
  TVYRFontShadow* Shadow() const { return FShadow; }
  // Takes the shadow's values.
  void SetShadow(TVYRFontShadow* AValue);

  TRect GetTextExtends() const { return FShadow->GetTextExtends(); }
  // Adds the shadow's extents to a size whose sides are both above 0.
  void AppendTextExtends(TSize& ASize) const;
  // The text's size on the measuring canvas with the shadow's extents.
  TSize MeasureSize(const String& AText);
  TSize MeasureSize(const Char* AChars, int32_t ACount);

  // A new TVYRFont with the same pixels per inch and properties; the caller frees it.
  TVYRFont* Clone() const;
  // A height of 0 becomes the character height of the font the system makes for it.
  void ResolveHeight();

protected:
  void Changed() override;

private:
  TVYRFontShadow* FShadow = nullptr;
  uint8_t FColorAlpha = 255;
  int32_t FAssigning = 0;
  bool FChangePending = false;
};

// Receives the work bitmap with the alpha text drawn (premultiplied) for the caller to blend.
using TVYRDrawText32Proc = std::function<void(TVYRDib* ABitmap)>;

// Alpha text on a work bitmap of AWidth x AHeight shared by all alpha text (main thread only):
// the shadow first (blurred and tinted), then the text in the font's colour and colour alpha,
// each handed to AProc. The text starts at AOrigin on the bitmap; with ADuplicate above 0 it is
// drawn again that far to the right (a faux bold).
VYR_API void DrawText32Core(const Char* AChars, int32_t ACount, int32_t AWidth, int32_t AHeight, TVYRFont* AFont,
    const TPoint& AOrigin, int32_t ADuplicate, const TVYRDrawText32Proc& AProc);
// The text aligned in the rect with the font's alpha colour and shadow.
VYR_API void DrawText32(TCanvas* ACanvas, const TRect& ARect, const String& AText, TVYRFont* AFont,
    TAlignment AHorz = taLeftJustify, TVerticalAlignment AVert = taAlignTop, bool AEndEllipsis = false);
// The text at AOffset inside the rect (no alignment, no ellipsis), drawn twice ADuplicate apart.
VYR_API void DrawText32Duplicated(TCanvas* ACanvas, const TRect& ARect, const String& AText, const TPoint& AOffset,
    int32_t ADuplicate, TVYRFont* AFont);
// Turns white text on a transparent bitmap into premultiplied pixels of the colour: the glyphs'
// coverage (through a gamma of 10/7) scaled by the colour's alpha becomes each pixel's alpha.
VYR_API void vyTintTextBitmap(TVYRDib* ABitmap, const TVYRPixel32& AColor);

// Frees the shared work bitmap and blur filter of the alpha text (not exported).
void VYR_Graphics_TextLayout_TVYRFont_ClassDestructor();



// ---------------------------------------------------------------------------------------------
// Start-up and shutdown steps
