// A five-star rating strip drawn from a skin picture, and the rating a click on it chooses. Each
// frame of the picture is one look of a star (empty, filled, hot...); for every look a strip of
// five stars is prepared, and a rating is drawn by clipping the strips of different looks.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.Types.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.SkinImage.h"

class VYR_API TJOVRatingStars : public TObject
{
  VYR_CLASS(TJOVRatingStars, TObject)
public:
  TJOVRatingStars();
  ~TJOVRatingStars() override;

  // Rebuilds one strip per frame of the picture.
  void Intialize(TVYRSkinImage* AImage);
  int32_t GetCount() const { return FStrips->Count(); }
  // The size of a strip; "Argument out of range" before any strip was made.
  TSize GetSize() const;

  // A look is a frame index; a look past the last strip draws the last one, a negative one
  // raises "Argument out of range". The strip is centred in the rectangle.
  void Draw(TCanvas* ACanvas, const TRect& ARect, float ARating, int32_t AFilledLook, int32_t AEmptyLook);
  // The star that holds a fraction shows the partial look, overdrawn by the filled look up to
  // the fraction; a partial look that is no strip counts as the empty look.
  void Draw(TCanvas* ACanvas, const TRect& ARect, float ARating, int32_t AFilledLook, int32_t AEmptyLook,
      int32_t APartialLook);

  // 0..5 for a click X pixels from the left of a strip AWidth wide; less than a third of a star
  // is 0.
  static int32_t CalculateRatingOnClick(int32_t X, int32_t AWidth);

private:
  TVYRDib* Strip(int32_t ALook) const;
  void DrawLayer(TCanvas* ACanvas, const TRect& AStripRect, int32_t ALook, const TRect& AClip) const;

  TVYRObjectListOf<TVYRDib>* FStrips = nullptr;
};
