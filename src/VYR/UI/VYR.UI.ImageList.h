// The library's image list: 32-bit images with alpha that know the DPI they were drawn for,
// loaded from files, streams, resources, skin images and sliced bitmaps, and stored in form
// streams packed with zlib under the tag "LICZ"; the replacer that swaps a form's image lists
// for their variants named after the target DPI and dark mode; and the routines controls draw
// image-list items with at any size.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "Vcl.ImgList.h"
#include "VYR.Graphics.h"

#include <map>

// The system's macro would rename the lists' LoadImage; its function stays reachable as
// LoadImageW.
#undef LoadImage

class TVYRImage;
class TVYRSkinImage;

class VYR_API TVYRImageList : public TImageList
{
  VYR_CLASS(TVYRImageList, TImageList)
public:
  using TImageList::TImageList;

  // The DPI the images were drawn for: 0 (not scalable) or 96..480.
  int32_t SourceDPI() const { return FSourceDPI; }
  void SetSourceDPI(int32_t AValue);
  bool Scalable() const { return FSourceDPI > 0; }
  // True sets SourceDPI to 96, False to 0.
  void SetScalable(bool AValue);
  // Both sides.
  void SetSize(int32_t ASize) { TImageList::SetSize(ASize, ASize); }
  using TImageList::SetSize;

  // The index of the last image added, -1 when nothing was: a 32-bit bitmap is cut into the
  // list's image size, any other is made 32-bit first (its magenta turns transparent). A list
  // with a side of 0 takes nothing.
  int32_t AddBitmap(TBitmap* ABitmap);
  // ACols x ARows cells, row by row, each stretched to the image size (one row: cut by the
  // list); -1 for no column or row.
  int32_t AddSliced(TBitmap* ABitmap, int32_t ACols, int32_t ARows);
  int32_t AddImage(const String& AFileName);
  int32_t AddImage(TVYRImage* AImage);
  int32_t AddImage(TVYRSkinImage* AImage);
  // -1 when the icon cannot be loaded.
  int32_t AddIconFromResource(HINSTANCE AInstance, const String& AName);
  // Clears the list, then adds the bitmap's images.
  void LoadImage(TBitmap* ABitmap);
  void LoadImage(HINSTANCE AInstance, const String& AResName);
  void LoadImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  // Any picture format the library reads.
  void LoadImage(TStream* AStream);
  void ReplaceBitmap(int32_t AIndex, TBitmap* ABitmap);

  // A 32-bit copy whose magenta pixels are transparent (the caller's).
  static TBitmap* ConvertTo32Bit(TBitmap* ABitmap);

  VYR_PUBLISHED(TVYRImageList)

protected:
  void DoDraw(int32_t AIndex, TCanvas* ACanvas, int32_t X, int32_t Y, uint32_t AStyle, bool AEnabled) override;
  void Initialize() override;
  // "LICZ" data, or the class library's own; unreadable data leaves the list as it is, but
  // the tag "LIaL" raises EInvalidGraphic.
  void ReadData(TStream* AStream) override;
  // Packed while the list is written into a form stream.
  void WriteData(TStream* AStream) override;

private:
  int32_t FSourceDPI = 96;
};

// Swaps the image lists a form's components use for the variants of the target DPI and dark
// mode: for a list "Icons" at 144 DPI in dark mode "IconsDark150", "Icons150", then the same
// for every standard DPI below, down to "IconsDark100", "Icons100" and "Icons".
class VYR_API TVYRImageListReplacer : public TObject
{
  VYR_CLASS(TVYRImageListReplacer, TObject)
public:
  TVYRImageListReplacer(int32_t ATargetDPI, bool ADarkMode) : FTargetDPI(ATargetDPI), FDarkMode(ADarkMode) {}

  // A replacer for the DPI and the application's dark mode runs over the form.
  static void Execute(int32_t ADpi, TComponent* AForm);
  static TCustomImageList* GetReplacement(TCustomImageList* AList, TComponent* AForm);
  static TCustomImageList* GetReplacement(TCustomImageList* AList, int32_t ADpi, bool ADark);
  // Base + suffix + the percentage of 96 DPI.
  static String GenerateName(const String& ABase, const String& ASuffix, int32_t ADpi);
  // The name without its trailing digits and then without a trailing "Dark".
  static String GetBaseName(const String& AName);

  void UpdateImageLists(TComponent* AForm);
  void UpdateImageListProperties(TObject* AObject);
  void UpdateImageList(TObject* AInstance, PPropInfo AProp, TCustomImageList* AList);

private:
  int32_t FTargetDPI;
  bool FDarkMode;
  std::map<TCustomImageList*, TCustomImageList*> FCache;
};

// A new surface of the list's image size with the item (the caller's); disabled: greyed.
VYR_API TVYRDib* vyGetImage(TCustomImageList* AList, int32_t AIndex, bool AEnabled);
// The item into R: unscaled at R's top-left unless both sides differ from the list's, then
// stretched (smoothly when ASmooth).
VYR_API void vyDrawImage(TCanvas* ACanvas, const TRect& R, TCustomImageList* AList, int32_t AIndex,
    bool AEnabled = true, bool ASmooth = true);
// The list's image size, scaled to ADpi for a scalable TVYRImageList; (0, 0) for nil.
VYR_API TSize vyGetImageListSize(TCustomImageList* AList, int32_t ADpi);
VYR_API bool vyIs32BitBitmap(TBitmap* ABitmap);
// Moves the change link and the free notification from the field's list to the new one, then
// tells the link (also when the field becomes nil); nothing when unchanged.
VYR_API void vySetImageList(TCustomImageList* AValue, TCustomImageList*& AField, TChangeLink* AChangeLink,
    TComponent* AOwner);
