// The colour vocabulary of the user interface: the 32-bit premultiplied pixel, the alpha colour
// of styles with its text form, the colour schema through which anything recolourable is
// recoloured, and the per-pixel arithmetic (premultiply, blend, mix, tint, hue, grayscale, the
// disabled look, HSL and HSV) on two byte tables built once at start-up.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.UITypes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Graphics.h"

class TFont;

// 0xAARRGGBB, not premultiplied. 0 is "None" (no colour), 0x00010203 "Default" (the owner's
// default colour applies).
using TAlphaColor = uint32_t;

// Blue, green, red, alpha in memory: as a little-endian word 0xAARRGGBB, the layout of RGBQUAD.
// Pixel buffers hold premultiplied pixels unless an operation says otherwise.
struct VYR_API TVYRPixel32
{
  uint8_t B = 0;
  uint8_t G = 0;
  uint8_t R = 0;
  uint8_t A = 0;

  constexpr TVYRPixel32() = default;
  constexpr TVYRPixel32(const RGBQUAD& AQuad) : B(AQuad.rgbBlue), G(AQuad.rgbGreen), R(AQuad.rgbRed), A(AQuad.rgbReserved) {}
  constexpr operator RGBQUAD() const { return {B, G, R, A}; }
  constexpr bool operator==(const TVYRPixel32&) const = default;

  static constexpr TVYRPixel32 Create(uint8_t AAlpha, uint8_t ARed, uint8_t AGreen, uint8_t ABlue)
  {
    TVYRPixel32 result;
    result.B = ABlue;
    result.G = AGreen;
    result.R = ARed;
    result.A = AAlpha;
    return result;
  }
  // The colour's bytes; "Default" gives an opaque pixel of its bytes.
  static TVYRPixel32 Create(TAlphaColor AColor);
  // The colour with system colours resolved, with the given alpha.
  static TVYRPixel32 Create(TColor AColor, uint8_t AAlpha);
  // Red, green and blue as a TColor; alpha is dropped.
  TColor ToColor() const { return R | (G << 8) | (B << 16); }
  // The 32 bits as one word.
  uint32_t Value() const { return B | (G << 8) | (R << 16) | (static_cast<uint32_t>(A) << 24); }
};
static_assert(sizeof(TVYRPixel32) == 4, "a pixel is one 32-bit word");

using TVYRPixel32Array = TVYRPixel32*;
using TVYRPixel32DynArray = std::vector<TVYRPixel32>;
using TAlphaColorArray = std::vector<TAlphaColor>;

// Hue (0..255, the full colour circle) and saturation (percent). A schema with hue 0 is not
// assigned and changes nothing.
struct VYR_API TVYRColorSchema
{
  uint8_t Hue = 0;
  uint8_t Saturation = 100;

  static constexpr TVYRColorSchema Create(uint8_t AHue, uint8_t ASaturation) { return TVYRColorSchema{AHue, ASaturation}; }
  static constexpr TVYRColorSchema Default() { return TVYRColorSchema{0, 100}; }
  // The hue and saturation of the colour; "None" and "Default" give Default.
  static TVYRColorSchema CreateFromColor(TAlphaColor AColor);
  constexpr bool IsAssigned() const { return Hue != 0; }
  constexpr bool operator==(const TVYRColorSchema&) const = default;
};

// Implemented by anything that can be recoloured (styles, resources, images, controls).
struct IVYRColorSchema : IUnknown
{
  virtual void ApplyColorSchema(const TVYRColorSchema& AValue) = 0;
};
VYR_DECLARE_IID(IVYRColorSchema, 0x19F1214B, 0x9BE2, 0x4E0A, 0xB7, 0x0C, 0x28, 0x77, 0x16, 0x71, 0xAB, 0xAF)

using TVYRColorList = TVYRListOf<TColor>;

// Constants of the classes below. They stand in a base of their own that is not exported: a
// static member of an exported class would be imported by its users, constants too.
struct TAlphaColorConstants
{
  static constexpr TAlphaColor None = 0;
  static constexpr TAlphaColor Default = 0x00010203;
};

struct TVYRColorsConstants
{
  // The colour key (magenta); only its blue, green and red are compared.
  static constexpr TVYRPixel32 MaskPixel = TVYRPixel32::Create(0, 255, 0, 255);
  static constexpr TVYRPixel32 NullPixel = TVYRPixel32();
};

// Operations on an alpha colour variable.
class VYR_API TAlphaColorHelper : public TAlphaColorConstants
{
public:
  explicit TAlphaColorHelper(TAlphaColor& AValue) : FValue(AValue) {}

  static constexpr TAlphaColor FromARGB(uint8_t AAlpha, uint8_t ARed, uint8_t AGreen, uint8_t ABlue)
  {
    return (static_cast<TAlphaColor>(AAlpha) << 24) | (ARed << 16) | (AGreen << 8) | ABlue;
  }
  // clDefault gives "Default", clNone "None", any other the resolved colour with the alpha.
  static TAlphaColor FromColor(TColor AColor, uint8_t AAlpha = 255);
  static TAlphaColor FromColor(const TVYRPixel32& APixel) { return APixel.Value(); }
  // Hexadecimal pairs AARRGGBB: an empty text is "Default"; a short text is filled up with "0"
  // to six digits; six digits get alpha FF, seven a leading "0"; a pair that is no hexadecimal
  // number reads 0.
  static TAlphaColor FromString(const String& AText);

  // "None", "Default" or eight upper-case hexadecimal digits AARRGGBB.
  String ToString() const;
  TColor ToColor() const;
  TVYRPixel32 ToPixel() const;
  bool IsDefault() const { return FValue == Default; }
  bool IsValid() const { return FValue != None && FValue != Default; }
  // Bytes by index: 0 blue, 1 green, 2 red, 3 alpha.
  uint8_t GetComponent(int32_t AIndex) const;
  void SetComponent(int32_t AIndex, uint8_t AValue);
  // The byte at the index; 255 for "Default".
  uint8_t GetAlpha(int32_t AIndex = 3) const;
  TAlphaColor ApplyColorSchema(const TVYRColorSchema& ASchema) const;

private:
  TAlphaColor& FValue;
};

// The per-pixel arithmetic. A count of 0 or less does nothing. Every weighted sum uses
// PremultiplyTable; sums of several products are taken in one byte.
class VYR_API TVYRColors : public TObject, public TVYRColorsConstants
{
  VYR_CLASS(TVYRColors, TObject)
public:
  // [channel][alpha] = MulDiv(channel, alpha, 255).
  static uint8_t PremultiplyTable[256][256];
  // [channel][alpha] = MulDiv(channel, 255, alpha) for channel <= alpha, symmetric.
  static uint8_t UnpremultiplyTable[256][256];

  static void Premultiply(TVYRPixel32& APixel);
  static void Premultiply(TVYRPixel32* APixels, int32_t ACount);
  static void Unpremultiply(TVYRPixel32& APixel);
  static void Unpremultiply(TVYRPixel32* APixels, int32_t ACount);
  static bool ArePremultiplied(const TVYRPixel32* APixels, int32_t ACount);

  // Premultiplied source over premultiplied target at a constant alpha.
  static void AlphaBlend(TVYRPixel32& ATarget, const TVYRPixel32& ASource, uint8_t AAlpha = 255);
  // Both as opaque colours.
  static void AlphaBlend(TColor& ATarget, TColor ASource, uint8_t AAlpha = 255);
  // Linear mix of all four bytes.
  static void Mix(TVYRPixel32& ATarget, const TVYRPixel32& ASource, uint8_t AAlpha);
  // Blue, green and red towards the tint's by its alpha; alpha stays.
  static void Tint(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& ATint);
  // The hue and the scaled saturation (percent) of the byte HSL; mask pixels stay.
  static void ChangeHue(TVYRPixel32& APixel, uint8_t AHue, uint8_t ASaturation = 100);
  static void ChangeHue(TVYRPixel32* APixels, int32_t ACount, uint8_t AHue, uint8_t ASaturation = 100);
  // The colour's hue and saturation at each pixel's own lightness; mask pixels stay.
  static void ChangeColor(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& AColor);

  // With an assigned schema: ChangeHue by its hue and saturation. The TColor form works on the
  // opaque colour (clNone and clDefault stay); the alpha colour form leaves "None" and "Default".
  static void ApplyColorSchema(TVYRPixel32& APixel, const TVYRColorSchema& ASchema);
  static void ApplyColorSchema(TVYRPixel32* APixels, int32_t ACount, const TVYRColorSchema& ASchema);
  static void ApplyColorSchema(TColor& AColor, const TVYRColorSchema& ASchema);
  // Recolours the font's colour.
  static void ApplyColorSchema(TFont* AFont, const TVYRColorSchema& ASchema);
  static void ApplyColorSchema(TAlphaColor& AColor, const TVYRColorSchema& ASchema);

  // Red 76, green 150, blue 29.
  static void Grayscale(TVYRPixel32& APixel);
  static void Grayscale(TVYRPixel32* APixels, int32_t ACount);
  // Half the alpha and a grey of blue 77, green 150, red 28; transparent pixels stay, and mask
  // pixels unless AIgnoreMask.
  static void MakeDisabled(TVYRPixel32& APixel, bool AIgnoreMask = false);
  static void MakeDisabled(TVYRPixel32* APixels, int32_t ACount, bool AIgnoreMask = false);
  static void MakeOpaque(TVYRPixel32* APixels, int32_t ACount);
  // Pixels of the colour become all 0, every other pixel opaque.
  static void MakeTransparent(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& AColor);
  static void BGRAtoRGBA(TVYRPixel32* APixels, int32_t ACount);
  // Rows top to bottom first, then each row left to right.
  static void Flip(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, bool AHorizontally, bool AVertically);
  // Replaces the pointer by a copy of AWidth x AHeight pixels (AllocMem); the caller frees it.
  static void Clone(TVYRPixel32*& APixels, int32_t AWidth, int32_t AHeight);
  static void Flush(TVYRPixel32& APixel) { APixel = NullPixel; }
  static bool CompareRGB(const TVYRPixel32& A, const TVYRPixel32& B) { return A.B == B.B && A.G == B.G && A.R == B.R; }
  static bool IsMask(const TVYRPixel32& APixel) { return CompareRGB(APixel, MaskPixel); }

  static bool IsDark(TColor AColor) { return Lightness(AColor) < 0.45; }
  static double Lightness(TColor AColor);
  static double Hue(TColor AColor);

  // Hue, saturation and lightness 0..1; the TColor forms resolve system colours.
  static void RGBtoHSL(uint8_t AR, uint8_t AG, uint8_t AB, double& H, double& S, double& L);
  static void RGBtoHSL(TColor AColor, double& H, double& S, double& L);
  static void HSLtoRGB(double H, double S, double L, uint8_t& AR, uint8_t& AG, uint8_t& AB);
  static TColor HSLtoRGB(double H, double S, double L);
  // Hue, saturation and lightness 0..255 (the hue circle has 255 steps).
  static void RGBtoHSLi(uint8_t AR, uint8_t AG, uint8_t AB, uint8_t& H, uint8_t& S, uint8_t& L);
  static void RGBtoHSLi(TColor AColor, uint8_t& H, uint8_t& S, uint8_t& L);
  static void HSLtoRGBi(uint8_t H, uint8_t S, uint8_t L, uint8_t& AR, uint8_t& AG, uint8_t& AB);
  static TColor HSLtoRGBi(uint8_t H, uint8_t S, uint8_t L);
  // Hue in degrees 0..360, saturation and value 0..1.
  static void RGBtoHSV(uint8_t AR, uint8_t AG, uint8_t AB, double& H, double& S, double& V);
  static void RGBtoHSV(TColor AColor, double& H, double& S, double& V);
  static void HSVtoRGB(double H, double S, double V, uint8_t& AR, uint8_t& AG, uint8_t& AB);
  static TColor HSVtoRGB(double H, double S, double V);
};

// Calls the object's ApplyColorSchema when it has one.
VYR_API void vyApplyColorSchema(TObject* AObject, const TVYRColorSchema& ASchema);
// The colour, or ADefault in place of "Default" (clDefault).
VYR_API TAlphaColor vyGetActualColor(TAlphaColor AColor, TAlphaColor ADefault);
VYR_API TColor vyGetActualColor(TColor AColor, TColor ADefault);
// The font's colour unless it is clDefault.
VYR_API TColor vyGetActualColor(TFont* AFont, TColor ADefault);
// "None", "Default", or RRGGBB of the low three bytes (system colours are not resolved).
VYR_API String ColorToString(TColor AColor);
// A colour identifier ("clRed" or "Red"), else hexadecimal digits RRGGBB; never fails.
VYR_API TColor StringToColor(const String& AText);
// 21 colours around the colour: three rows of seven hues at the colour's lightness, darker and
// lighter.
VYR_API void vyBuildColorPalette(TVYRColorList* AList, TColor AColor);

// ---------------------------------------------------------------------------------------------
// Surfaces and bitmaps

class TVYRDib;
// The blend modes (VYR.Graphics.Ex.h).
enum TVYRBlendMode : uint8_t;

// The system refused a device context or a bitmap: "Failed to create <name> (<w>x<h>), <last
// error>, gdi: <GDI objects of the process>.\r\nMaybe not enough memory or swap capacity."
class VYR_API ENotEnoughGraphicResources : public EOutOfResources
{
  VYR_CLASS(ENotEnoughGraphicResources, EOutOfResources)
public:
  ENotEnoughGraphicResources(const String& AName, int32_t AWidth, int32_t AHeight);
};

// The canvas of a surface: it draws on the surface's device context.
class VYR_API TVYRDibCanvas : public TCanvas
{
  VYR_CLASS(TVYRDibCanvas, TCanvas)
public:
  explicit TVYRDibCanvas(TVYRDib* AOwner) : FOwner(AOwner) {}
  TVYRDib* Owner() const { return FOwner; }
  // Takes the font with its pixel height (TCanvasHelper::SetScaledFont).
  void SetScaledFont(TFont* AFont);

protected:
  void CreateHandle() override;

private:
  TVYRDib* FOwner;
};

// A 32-bit top-down DIB section selected into its own memory device context, with direct access
// to its premultiplied pixels. A size of 0 or less gives an empty surface (no handles, no error);
// every change of size loses the pixels.
class VYR_API TVYRDib : public TObject
{
  VYR_CLASS(TVYRDib, TObject)
public:
  TVYRDib() = default;
  TVYRDib(int32_t AWidth, int32_t AHeight);
  explicit TVYRDib(const TSize& ASize) : TVYRDib(ASize.cx, ASize.cy) {}
  explicit TVYRDib(const TRect& ARect) : TVYRDib(ARect.Width(), ARect.Height()) {}
  ~TVYRDib() override;

  // Frees the handles and makes new ones when the size differs; true when it did.
  bool Resize(int32_t AWidth, int32_t AHeight);
  bool Resize(const TRect& ARect) { return Resize(ARect.Width(), ARect.Height()); }

  // x + y * Width inside the surface, -1 outside.
  int32_t CoordToFlatIndex(int32_t X, int32_t Y) const;
  // A zero pixel outside the surface; SetPixel ignores points outside.
  TVYRPixel32 GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, const TVYRPixel32& APixel);

  void Assign(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight);
  void Assign(TVYRDib* ASource);
  // Draws the graphic onto the surface: with its alpha when it has per-pixel alpha, transparent
  // graphics through a fuchsia key, others made opaque.
  void Assign(TGraphic* AGraphic);
  // The bitmap becomes 32 bits of the surface's size with a copy of the pixels.
  void AssignTo(TBitmap* ABitmap);
  // A new block (AllocMem, freed by the caller) with a copy of the pixels; false when empty.
  bool Clone(TVYRPixel32*& APixels) const;
  bool Equals(const TObject* AObject) const override;

  bool IsPremultiplied() const;
  void Premultiply();
  void Premultiply(const TRect& ARect);
  void Unpremultiply();
  // Zero pixels over the whole surface, or over the rect in the device context's coordinates.
  void Reset();
  void Reset(const TRect& ARect);
  // Colour replaced, coverage kept; transparent pixels stay.
  void ApplyTint(TColor AColor);
  void ApplyTint(const TVYRPixel32& ATint);
  void Flip(bool AHorizontally, bool AVertically);
  void MakeDisabled(bool AIgnoreMask = false);
  void MakeOpaque();
  void MakeTransparent(const TVYRPixel32& AColor);
  void MakeTransparent(TColor AColor);
  // The bottom ACount rows become a fading reflection of the rows above them.
  void MakeMirror(int32_t ACount);

  // The system's alpha blend of the premultiplied pixels, stretched when the sizes differ.
  void DrawBlend(HDC DC, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha = 255);
  void DrawBlend(TCanvas* ACanvas, const TPoint& APoint, uint8_t AAlpha = 255);
  void DrawBlend(TCanvas* ACanvas, const TRect& ATarget, uint8_t AAlpha = 255, bool ASmoothStretch = false);
  // With ASmoothStretch and different sizes the image is stretched through GDI+.
  void DrawBlend(TCanvas* ACanvas, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha = 255,
      bool ASmoothStretch = false);
  // bmNormal is the alpha blend at the point; any other mode blends the surface into a copy of
  // the canvas's pixels there (BlendFunctions) and copies the result back.
  void DrawBlend(TCanvas* ACanvas, const TPoint& APoint, TVYRBlendMode AMode, uint8_t AAlpha = 255);
  // Unblended copies.
  void DrawCopy(TCanvas* ACanvas, const TPoint& APoint);
  void DrawCopy(TCanvas* ACanvas, const TRect& ATarget, bool ASmoothStretch = false);
  // Copies the canvas's pixels in ASource into the surface at (X, Y).
  void CopyRect(TCanvas* ACanvas, const TRect& ASource, int32_t X, int32_t Y);

  TVYRDibCanvas* Canvas();
  HBITMAP Bitmap() const { return FBitmap; }
  HDC Handle() const { return FHandle; }
  TVYRPixel32* Colors() const { return FColors; }
  int32_t ColorCount() const { return FColorCount; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TRect ClientRect() const { return TRect(0, 0, FWidth, FHeight); }
  TSize Size() const { return TSize(FWidth, FHeight); }
  bool Empty() const { return FColorCount == 0; }

protected:
  // Raises ENotEnoughGraphicResources when the system refuses, or for more pixels than a 32-bit
  // count holds; after a refused section the surface is empty.
  virtual void CreateHandles(int32_t AWidth, int32_t AHeight);
  virtual void FreeHandles();

private:
  HBITMAP FBitmap = nullptr;
  TVYRDibCanvas* FCanvas = nullptr;
  int32_t FColorCount = 0;
  TVYRPixel32* FColors = nullptr;
  HDC FHandle = nullptr;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
};

// A bitmap of the class library with size constructors, clearing, colour key and colour schema.
class VYR_API TVYRBitmap : public TBitmap, public IVYRColorSchema
{
  VYR_CLASS(TVYRBitmap, TBitmap)
public:
  TVYRBitmap() = default;
  TVYRBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat APixelFormat = pf32bit, bool AReset = true);
  TVYRBitmap(const TSize& ASize, TPixelFormat APixelFormat = pf32bit, bool AReset = true)
      : TVYRBitmap(ASize.cx, ASize.cy, APixelFormat, AReset) {}
  TVYRBitmap(const TRect& ARect, TPixelFormat APixelFormat = pf32bit, bool AReset = true)
      : TVYRBitmap(ARect.Width(), ARect.Height(), APixelFormat, AReset) {}

  TRect GetClientRect() const { return TRect(0, 0, Width(), Height()); }
  // A negative width or height becomes 0.
  void SetSize(const TRect& ARect);
  using TBitmap::SetSize;
  void Reset();
  void LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AResType);
  // Bitmaps above 16 bits per pixel keep no used-colour count in their stored header.
  void LoadFromStream(TStream* AStream) override;
  void ApplyColorSchema(const TVYRColorSchema& ASchema) override;
  void MakeOpaque();
  // Pixels of the colour become zero, the others opaque; the bitmap becomes 32 bits.
  void MakeTransparent(TColor AColor);

  bool GetInterface(const GUID& AIID, void** AObj) override;
  // Not counted: the owner frees the bitmap.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
};

// A bitmap-info record for 32-bit top-down rows of the size.
VYR_API void vyInitBitmap32Info(BITMAPINFO& AInfo, int32_t AWidth, int32_t AHeight);
// Width x Height pixels of the bitmap as 32-bit top-down rows.
VYR_API TVYRPixel32DynArray vyGetBitmapBits(TBitmap* ABitmap);
// Writes Width x Height pixels into the bitmap and signals its change. With a count, raises
// EInvalidArgument (bitmap unchanged) when the count is below Width x Height.
VYR_API void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32DynArray& APixels);
VYR_API void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32* APixels, int64_t ACount);
// Makes the window layered when it is not, then updates it from the device context at the
// rect's position and size, with per-pixel alpha and the constant alpha.
VYR_API void vyUpdateLayeredWindow(HWND AWnd, HDC DC, const TRect& ARect, uint8_t AAlpha = 255);

// ---------------------------------------------------------------------------------------------
// Clipping, regions, text, drawing and blits: plain GDI on canvases and device contexts, which
// belong to the main thread. TColor forms do nothing for clNone.

enum TVYRArrowKind : uint8_t { makLeft, makRight, makTop, makBottom };
enum TVYRRegionCombineFunc : uint8_t { rcmOr, rcmAnd, rcmXor, rcmDiff, rcmCopy };

// The one character that ends a shortened text.
constexpr const wchar_t* vyEndEllipsis = L"\u2026";
// Text-format flags by TAlignment and by TVerticalAlignment.
constexpr UINT vyTextAlignHorz[3] = {DT_LEFT, DT_RIGHT, DT_CENTER};
constexpr UINT vyTextAlignVert[3] = {DT_TOP, DT_BOTTOM, DT_VCENTER};
constexpr TSize vyDropArrowSize = TSize(7, 3);

struct TVYRRegionConstants
{
  // The system's combine modes by TVYRRegionCombineFunc.
  static constexpr int CombineFuncMap[5] = {RGN_OR, RGN_AND, RGN_XOR, RGN_DIFF, RGN_COPY};
};

// An owned system region.
class VYR_API TVYRRegion : public TObject, public TVYRRegionConstants
{
  VYR_CLASS(TVYRRegion, TObject)
public:
  // An empty region.
  TVYRRegion();
  explicit TVYRRegion(const TRect& ARect);
  // Takes the handle over.
  explicit TVYRRegion(HRGN AHandle);
  // The device context's clip region in logical coordinates (moved by its window origin), or
  // (0, 0, 30000, 30000) when it has none.
  explicit TVYRRegion(HDC DC);
  ~TVYRRegion() override;

  void FreeHandle();
  // The bounding box; the empty rectangle for an empty region.
  TRect GetBounds() const;
  bool GetIsEmpty() const;
  // A new handle with a copy; the caller owns it.
  HRGN Clone() const;
  // Frees ARegion afterwards when AFreeRegion is set.
  void Combine(TVYRRegion* ARegion, TVYRRegionCombineFunc AFunc, bool AFreeRegion = false);
  // rcmCopy replaces the region by the rectangle.
  void Combine(const TRect& ARect, TVYRRegionCombineFunc AFunc);
  bool Contains(const TRect& ARect) const;
  bool Contains(const TPoint& APoint) const;
  void Offset(int32_t DX, int32_t DY);
  // Makes the region empty.
  void Reset();
  HRGN Handle() const { return FHandle; }
  // A non-zero handle other than the current one replaces it; the old one is deleted.
  void SetHandle(HRGN AValue);
  // Gives the window a copy of the region as its shape.
  void SetToWindow(HWND AWnd, bool ARedraw = true);

private:
  HRGN NeedHandle();
  HRGN FHandle = nullptr;
};

// The rectangles of a region as the system lists them: a 32-byte header (size 32, type
// rectangles, count, region size 0, bounding rectangle) followed by the rectangles.
class VYR_API TVYRRegionData : public TObject
{
  VYR_CLASS(TVYRRegionData, TObject)
public:
  // A zeroed block for ACount rectangles with its header filled.
  explicit TVYRRegionData(int32_t ACount = 0);
  // The region's rectangles.
  explicit TVYRRegionData(HRGN ARegion);
  // The device context's clip region in logical coordinates; no rectangles when it has none.
  explicit TVYRRegionData(HDC DC);
  ~TVYRRegionData() override;

  int32_t Count() const { return FCount; }
  // A negative count becomes 0; another count gives a new zeroed block.
  void SetCount(int32_t AValue);
  RGNDATA* Data() const { return FData; }
  int32_t DataSize() const { return FDataSize; }
  TRect* Rects() const { return FRects; }
  // The union of the rectangles; the empty rectangle when there are none.
  TRect BoundingBox() const;
  // A new region of the rectangles with ABounds as the header's bounding rectangle (an empty
  // region when there are none); the caller owns it.
  HRGN CreateHandle(const TRect& ABounds) const;
  // The data is read by the constructors; nothing is left to do here.
  void DataAllocateFromNativeHandle() {}

private:
  void Allocate(int32_t ACount);
  void ReadRegion(HRGN ARegion);
  void FreeData();

  int32_t FCount = 0;
  RGNDATA* FData = nullptr;
  int32_t FDataSize = 0;
  TRect* FRects = nullptr;
};

// A cache of eight spare region handles, safe from any thread.
class VYR_API TVYRRegionManager
{
public:
  // A spare handle from the cache, or a new empty region.
  static HRGN Get();
  // Puts the handle into the cache (deleting it when the cache is full) and clears the variable:
  // the handle must not be used afterwards.
  static void Release(HRGN& ARegion);

private:
  friend void VYR_Graphics_TVYRRegionManager_ClassDestructor();
  static HRGN volatile Cache[8];
};

// Clipping and window origin.

// A region handle with a copy of the clip region; 0 when the device context has none.
VYR_API HRGN vySaveClipRegion(HDC DC);
// Selects the region as clip region (0 removes clipping) and gives the handle back to the cache.
VYR_API void vyRestoreClipRegion(HDC DC, HRGN ARegion);
// False when no part of the rect is visible or its intersection with the clipping is empty (the
// clipping is then as it was); true with the clipping narrowed to the rect: the caller draws and
// then calls vyRestoreClipRegion(DC, ASaved).
VYR_API bool vyStartClippedDraw(HDC DC, const TRect& ARect, HRGN& ASaved);
VYR_API void vyExcludeFromClipRegion(HDC DC, const TRect& ARect);
// False when the clipping becomes empty.
VYR_API bool vyIntersectClipRegion(HDC DC, const TRect& ARect);
VYR_API bool vyExcludeFromClipRegion(HDC DC, HRGN ARegion, bool AConsiderWindowOrg);
VYR_API bool vyIntersectClipRegion(HDC DC, HRGN ARegion, bool AConsiderWindowOrg);
// Combines the clipping with the region by the system's mode (RGN_AND, RGN_DIFF, ...); a device
// context without clipping counts as unclipped. With AConsiderWindowOrg the region is in logical
// coordinates. False when the clipping becomes empty.
VYR_API bool vyCombineWithClipRegion(HDC DC, HRGN ARegion, int32_t AMode, bool AConsiderWindowOrg);
// False for an empty rect, else whether any part of it lies in the canvas's clipping.
VYR_API bool vyRectVisible(TCanvas* ACanvas, const TRect& ARect);
// Moves the window origin so that drawing lands (DX, DY) further right and down; the previous
// origin is the result.
VYR_API TPoint vyMoveWindowOrg(HDC DC, int32_t DX, int32_t DY);
VYR_API TPoint vyMoveWindowOrg(HDC DC, const TPoint& APoint);
VYR_API void vyRestoreWindowOrg(HDC DC, const TPoint& APoint);

// Region handles.

VYR_API HRGN vyRegionClone(HRGN ARegion);
// The system's combine into ATarget; the result is the system's region type.
VYR_API int32_t vyRegionCombine(HRGN ATarget, HRGN ASource, int32_t AMode);
VYR_API int32_t vyRegionCombine(HRGN ATarget, const TRect& ARect, int32_t AMode);
// Deletes a non-zero handle and clears the variable.
VYR_API void vyRegionFree(HRGN& ARegion);
// The pixels whose blue, green and red differ from the colour's, as a region (row runs joined);
// 0 when every pixel has the colour. The caller owns the region.
VYR_API HRGN vyRegionFromBitmap(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TColor AColor);
// The surface without its magenta pixels.
VYR_API HRGN vyRegionFromBitmap(TVYRDib* ASurface);
// The window's shape; the window owns the handle afterwards.
VYR_API void vyRegionSetToWindow(HWND AWnd, HRGN ARegion, bool ARedraw = true);
// Moves the region by minus the window origin (logical to device coordinates).
VYR_API void vyRegionMoveToWindowOrg(HDC DC, HRGN ARegion);

// Text.

// The system's extent; under Wine or for italic fonts half the average character width wider.
// (0, 0) for an empty text.
VYR_API TSize vyTextSize(TCanvas* ACanvas, const String& AText);
VYR_API TSize vyTextSize(TCanvas* ACanvas, const Char* AChars, int32_t ACount);
// The same on MeasureCanvas with the font's pixel height.
VYR_API TSize vyTextSize(TFont* AFont, const String& AText);
VYR_API TSize vyTextSize(TFont* AFont, const Char* AChars, int32_t ACount);
// The height of "Qq".
VYR_API int32_t vyFontHeight(TCanvas* ACanvas);
VYR_API int32_t vyFontHeight(TFont* AFont);
// The size the system's word-breaking text drawing needs at the width (unbounded for 0 or less).
VYR_API TSize vyTextSizeMultiline(TCanvas* ACanvas, const String& AText, int32_t AMaxWidth);
// The top-left point of a text of the size aligned in the rect; with APreventTopLeftExceed at
// least the rect's top-left.
VYR_API TPoint vyTextAlign(const TRect& ARect, const TSize& ASize, TAlignment AHorz, TVerticalAlignment AVert,
    bool APreventTopLeftExceed = false);
// The system's text output at (X, Y) in the canvas's font, clipped to AClip when given.
VYR_API void vyTextOut(TCanvas* ACanvas, int32_t X, int32_t Y, const String& AText, const TRect* AClip = nullptr);
VYR_API void vyTextOut(TCanvas* ACanvas, int32_t X, int32_t Y, const Char* AChars, int32_t ACount,
    const TRect* AClip = nullptr);
// The system's text drawing; a calculated rect (DT_CALCRECT) is half the average character
// width wider under Wine or for italic fonts. The result is the system's (the text height).
VYR_API int32_t vySysDrawText(TCanvas* ACanvas, TRect& ARect, const String& AText, UINT AFlags);
// Aligned text in the rect; multi-line (a carriage return, or word wrap) through the system's
// text drawing, its lines placed as a block by AVert (a block taller than the rect starts at
// the top).
VYR_API void vyTextDraw(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz = taLeftJustify,
    TVerticalAlignment AVert = taAlignTop, bool AEndEllipsis = false, bool APreventTopLeftExceed = false,
    bool AWordWrap = false);
// One line with the characters from AHighlightStart (0-based) to before AHighlightFinish on a
// highlight fill in the highlight text colour.
VYR_API void vyTextDrawHighlight(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis, int32_t AHighlightStart, int32_t AHighlightFinish,
    TColor AHighlightColor, TColor AHighlightTextColor);
// The text turned by 90 degrees, running upwards; AVert places it along the rect's width, AHorz
// along its height.
VYR_API void vyTextDrawVertical(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis);
// Shortens the text with vyEndEllipsis to fit AMaxWidth when ASize (its size) is wider; ASize
// follows. The result is the number of characters kept.
VYR_API int32_t vyTextEllipsize(TCanvas* ACanvas, String& AText, TSize& ASize, int32_t AMaxWidth);
// Shortens a path in the middle ("C:\...\folder\file.txt") until it fits AMaxWidth or only the
// first and the last part are left.
VYR_API void vyFitFileName(TCanvas* ACanvas, int32_t AMaxWidth, String& AFileName);

// Drawing.

// The standard border offsets of framed content at 96 DPI: 2 pixels on every side.
extern VYR_API const TRect vyBorderOffsets;

// The canvas's brush gets the colour and fills the rect.
VYR_API void vyFillRect(TCanvas* ACanvas, const TRect& ARect, TColor AColor);
// Fills with the stock black brush (zero pixels on a 32-bit surface).
VYR_API void vyResetRect(HDC DC, const TRect& ARect);
VYR_API void vyDrawFrame(TCanvas* ACanvas, const TRect& ARect, TColor AColor, int32_t AWidth = 1);
// A frame AWidth wide on the listed sides, filled in one go through the clipping.
VYR_API void vyDrawFrameEx(TCanvas* ACanvas, const TRect& ARect, TColor AColor, TVYRBorders ABorders, int32_t AWidth = 1);
// A 1-pixel frame in the outer colour and one inside it in the inner colour, on the listed sides.
VYR_API void vyDrawComplexFrame(TCanvas* ACanvas, const TRect& ARect, TColor AOuterColor, TColor AInnerColor,
    TVYRBorders ABorders);
// A checkerboard (white and 0xBFBFBF, squares of 8) from the rect's top-left.
VYR_API void vyDrawHatch(HDC DC, const TRect& ARect);
VYR_API void vyDrawHatch(HDC DC, const TRect& ARect, TColor AColor1, TColor AColor2, int32_t ASize);
// A 24-bit bitmap of 2 x ASize squares: top-left and bottom-right AColor2, the others AColor1.
// The caller frees it.
VYR_API TBitmap* vyHatchCreatePattern(int32_t ASize, TColor AColor1, TColor AColor2);
// A shadow of the darkened colour along the rect's bottom and right edges.
VYR_API void vyDrawShadow(TCanvas* ACanvas, const TRect& ARect, TColor AColor, int32_t ASize);
// A framed minus (expanded) or plus.
VYR_API void vyDrawExpandButton(TCanvas* ACanvas, const TRect& ARect, TColor ABorderColor, TColor ASignColor,
    bool AExpanded);
// A filled triangle pointing to the side, centred in the rect, scaled to the DPI.
VYR_API void vyDrawArrow(TCanvas* ACanvas, const TRect& ARect, TColor AColor, TVYRArrowKind AKind,
    int32_t ADpi = vyDefaultDpi);
VYR_API TSize vyGetArrowSize(TVYRArrowKind AKind, int32_t ADpi = vyDefaultDpi);
// A filled triangle pointing down, centred in the rect.
VYR_API void vyDrawDropArrow(HDC DC, const TRect& ARect, TColor AColor);
VYR_API void vyDrawDropArrow(HDC DC, const TRect& ARect, TColor AColor, const TSize& ASize);
// Single-pixel dots every 3 pixels from the first coordinate.
VYR_API void vyDrawDotsLineH(HDC DC, int32_t X1, int32_t X2, int32_t Y, TColor AColor);
VYR_API void vyDrawDotsLineV(HDC DC, int32_t X, int32_t Y1, int32_t Y2, TColor AColor);
// The hue circle from left to right; the hue's saturation from grey to full.
VYR_API void vyDrawHueColorBar(TCanvas* ACanvas, const TRect& ARect);
VYR_API void vyDrawHueIntensityBar(TCanvas* ACanvas, const TRect& ARect, uint8_t AHue);
// Every property back to those of a new font.
VYR_API void vyResetFont(TFont* AFont);

// Alpha drawing through the shared painter (ExPainter). Colours "None" and "Default" draw
// nothing unless said otherwise.

class TVYRGdiplusPaintCanvas;
// The shared painter of the alpha drawing routines: made by this module's start-up, freed by
// GdipFree (or this module's shutdown). Nested paints on one thread go through it, and another
// thread's paint waits until the outermost one ends.
extern VYR_API TVYRGdiplusPaintCanvas* ExPainter;

// A radius of 1 or more rounds the corners (smoothed, pixels offset by half).
VYR_API void vyFillRect(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, int32_t ARadius = 0);
VYR_API void vyDrawFrame(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, int32_t AWidth = 1);
VYR_API void vyDrawFrameEx(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, TVYRBorders ABorders,
    int32_t AWidth = 1);
VYR_API void vyDrawComplexFrame(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AOuterColor, TAlphaColor AInnerColor,
    TVYRBorders ABorders);
// From AFrom to ATo, top to bottom or left to right; equal colours, or one missing, fill plainly.
VYR_API void vyDrawGradient(TCanvas* ACanvas, const TRect& ARect, TColor AFrom, TColor ATo, bool AVertical);
VYR_API void vyDrawGradient(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AFrom, TAlphaColor ATo, bool AVertical);
// A framed swatch of the colour over a checkerboard (so transparency shows), or a "?" for
// "Default"; the swatch is then excluded from the canvas's clipping.
VYR_API void vyDrawColorPreview(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor);
VYR_API void vyDrawColorPreview(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, TColor ABorderColor,
    TColor AHatchColor1, TColor AHatchColor2);
// The colour at alpha 100 inside a 1-pixel frame of the opaque colour.
VYR_API void vyDrawSelectionRect(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor);
// A dotted 1-pixel outline; clDefault is the canvas font's colour (clWindowText for its clDefault).
VYR_API void vyDrawFocusRect(TCanvas* ACanvas, const TRect& ARect, TColor AColor);

// Blits.

// The rect's size from the source at the point to the rect.
VYR_API void vyBitBlt(HDC DC, HDC ASourceDC, const TRect& ARect, const TPoint& APoint);
// The whole bitmap to the point.
VYR_API void vyBitBlt(HDC DC, TBitmap* ABitmap, const TPoint& APoint);
// The rect's size from the bitmap's point to the rect.
VYR_API void vyBitBlt(HDC DC, TBitmap* ABitmap, const TRect& ARect, const TPoint& APoint);
VYR_API void vyStretchBlt(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource);
// Repeats the source from the target's top-left, the last tiles cut at the target's edges.
VYR_API void vyTileBlt(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource);
// isTile tiles, the other modes stretch.
VYR_API void vyStretchDraw(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource, TVYRStretchMode AMode);

// Fonts and canvases.

// Operations on a font that keep its pixel height across DPI.
class VYR_API TFontHelper
{
public:
  explicit TFontHelper(TFont* AFont) : FFont(AFont) {}
  // Copies the font; its height is taken from ASourceDpi to ATargetDpi.
  void Assign(TFont* ASource, int32_t ASourceDpi, int32_t ATargetDpi);
  // A new font of the same class with the same pixels per inch and properties; the caller
  // frees it.
  TFont* Clone() const;
  // A height of 0 becomes the character height of the font the system made for it.
  void ResolveHeight();
  // The point size that gives the pixel height of ASize points at ADpi.
  void SetSize(int32_t ASize, int32_t ADpi);

private:
  TFont* FFont;
};

class VYR_API TCanvasHelper
{
public:
  explicit TCanvasHelper(TCanvas* ACanvas) : FCanvas(ACanvas) {}
  // Assigns the font and keeps its pixel height whatever the pixels per inch of both.
  void SetScaledFont(TFont* AFont);

private:
  TCanvas* FCanvas;
};

// A canvas on the screen's device context, which it takes when needed and keeps while in use.
class VYR_API TVYRScreenCanvas : public TCanvas
{
  VYR_CLASS(TVYRScreenCanvas, TCanvas)
public:
  // Gives the device context back unless the canvas is locked.
  void Release();
  void SetScaledFont(TFont* AFont);

protected:
  void CreateHandle() override;
  void FreeHandle() override;

private:
  HDC FDC = nullptr;
};

// A canvas for measuring text, on a private 1 x 1 32-bit bitmap made on first need.
class VYR_API TVYRMeasureCanvas : public TCanvas
{
  VYR_CLASS(TVYRMeasureCanvas, TCanvas)
public:
  void SetScaledFont(TFont* AFont);

protected:
  void CreateHandle() override;
  void FreeHandle() override;

private:
  TVYRBitmap* FBitmap = nullptr;
  bool FLocked = false;
};

// The process-wide canvases, made on first call and freed by the module's shutdown.
VYR_API TVYRScreenCanvas* ScreenCanvas();
VYR_API TVYRMeasureCanvas* MeasureCanvas();

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void VYR_Graphics_TVYRColors_ClassConstructor();
void VYR_Graphics_TVYRRegionManager_ClassDestructor();
void VYR_Graphics_Initialization();
void VYR_Graphics_Finalization();
// Frees the screen and measure canvases (the module's shutdown).
void vyGraphicsCanvasesFree();
