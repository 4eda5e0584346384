// The texture items of the default skins: their geometry (frames, sizes, margins, DPIs) and
// the drawing of every frame with the generator's rasteriser, in colours of the same skin.
#pragma once

#include "SkinRaster.h"

#include <functional>
#include <string>
#include <vector>

namespace skingen
{
enum TStretch { stStretch, stCenter };

struct TGeometry
{
  int32_t Frames = 1;
  bool Vertical = true;
  // The frame size at 96 DPI; the other DPIs take dpiApply of it.
  int32_t Width = 0;
  int32_t Height = 0;
  TStretch Stretch = stStretch;
  // Left, top, right, bottom at 96 DPI.
  int32_t Margins[4] = {0, 0, 0, 0};
  int32_t Content[4] = {0, 0, 0, 0};
  std::vector<int32_t> Dpis = {96};
};

struct TTexture
{
  std::string ID;
  // Non-empty: the item only links to that ID.
  std::string Link;
  bool Scalable = true;
  // One 96-DPI picture without pixels.
  bool NoPixels = false;
  TGeometry Geometry;
};

// A colour item of the skin being written, links resolved.
using TColorLookup = std::function<TArgb(const char* AID)>;

// The 33 texture items of a skin, in the order they are written.
std::vector<TTexture> TextureTable(bool ADark);
// The frame size at a DPI: dpiApply of the 96-DPI size.
int32_t DpiApply(int32_t AValue, int32_t ADpi);
// Draws frame AFrame of the texture at ADpi into a raster of that frame's size.
void DrawFrame(const TTexture& ATexture, int32_t ADpi, int32_t AFrame, TRaster& ARaster, const TColorLookup& AColor,
    bool ADark);
} // namespace skingen
