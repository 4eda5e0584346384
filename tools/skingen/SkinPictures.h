// Built-in picture sets that are no skin items: each is written as a picture-set stream of its
// own and compiled into the library beside the default skins. A set is one row of the table:
// its resource name, frames, the frame size at each DPI and the drawing of one frame.
#pragma once

#include "SkinTextures.h"

#include <functional>
#include <string>
#include <vector>

namespace skingen
{
struct TPictureVariant
{
  int32_t Dpi;
  int32_t Width;
  int32_t Height;
};

// Draws frame AFrame into a raster of the frame's size.
using TPictureDraw = std::function<void(int32_t AFrame, TRaster& ARaster)>;

struct TPictureSet
{
  // The resource name; the stream is written to "<ID>.bin".
  std::string ID;
  int32_t Frames;
  bool Vertical;
  TStretch Stretch;
  std::vector<TPictureVariant> Variants;
  TPictureDraw Draw;
};

std::vector<TPictureSet> PictureSetTable();
} // namespace skingen
