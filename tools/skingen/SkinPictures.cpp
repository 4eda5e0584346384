#include "SkinPictures.h"

namespace skingen
{
namespace
{
// Drawing in a grid of AGrid units across the frame, whatever its size in pixels: the pictures
// are authored once and drawn natively at each variant's size.
struct TCanvas
{
  TRaster& R;
  int32_t Grid;

  int32_t X(int32_t AUnits) const { return AUnits * R.Width() * Sub / Grid; }
  int32_t Y(int32_t AUnits) const { return AUnits * R.Height() * Sub / Grid; }
  TPt P(int32_t AX, int32_t AY) const { return TPt{X(AX), Y(AY)}; }
};

// The plugin icon (a parcel) and two state overlays (enabled with a problem fixed: a check on
// green; failed: a cross on red), each a badge at the bottom right of the icon's square.
void DrawPackage(int32_t AFrame, TRaster& ARaster)
{
  const TCanvas c{ARaster, 64};
  if (AFrame == 0)
  {
    c.R.FillPolygon({c.P(32, 6), c.P(58, 18), c.P(32, 30), c.P(6, 18)}, 0xFFECC886);
    c.R.FillPolygon({c.P(6, 18), c.P(32, 30), c.P(32, 58), c.P(6, 46)}, 0xFFD2A35A);
    c.R.FillPolygon({c.P(32, 30), c.P(58, 18), c.P(58, 46), c.P(32, 58)}, 0xFFB5853E);
    // The tape across the lid and down the front.
    c.R.Polyline({c.P(19, 12), c.P(45, 24), c.P(45, 52)}, c.X(4), 0xFF8C6328);
    return;
  }
  c.R.FillEllipse(c.X(32), c.Y(32), c.X(64), c.Y(64), 0xFFFFFFFF);
  c.R.FillEllipse(c.X(35), c.Y(35), c.X(61), c.Y(61), AFrame == 1 ? 0xFF2E9E45 : 0xFFD23C32);
  if (AFrame == 1)
    c.R.Polyline({c.P(41, 48), c.P(46, 53), c.P(55, 43)}, c.X(4), 0xFFFFFFFF);
  else
  {
    c.R.Line(c.P(42, 42), c.P(54, 54), c.X(4), 0xFFFFFFFF);
    c.R.Line(c.P(42, 54), c.P(54, 42), c.X(4), 0xFFFFFFFF);
  }
}

// One badge per category, each in its own colour with a light label bar; the list recolours
// them with its colour schema.
void DrawCategory(int32_t AFrame, TRaster& ARaster)
{
  static const TArgb Colors[6] = {0xFF3C78D8, 0xFF2E9E45, 0xFFE69138, 0xFF8E63CE, 0xFFD23C32, 0xFF45A5B5};
  const TCanvas c{ARaster, 32};
  c.R.FillRoundRect(c.X(1), c.Y(1), c.X(31), c.Y(31), c.Y(8), Colors[AFrame % 6]);
  c.R.FillRoundRect(c.X(7), c.Y(13), c.X(25), c.Y(19), c.Y(3), 0xE0FFFFFF);
}

// A gear: eight teeth round a wheel with a light hub.
void DrawSettings(int32_t, TRaster& ARaster)
{
  const TCanvas c{ARaster, 64};
  // Directions of the teeth, in thousandths.
  static const int32_t Dirs[4][2] = {{1000, 0}, {707, 707}, {0, 1000}, {-707, 707}};
  const TArgb gear = 0xFF5F6670;
  for (const auto& d : Dirs)
  {
    const int32_t dx = 26 * d[0] / 1000, dy = 26 * d[1] / 1000;
    c.R.Line(c.P(32 - dx, 32 - dy), c.P(32 + dx, 32 + dy), c.X(9), gear);
  }
  c.R.FillEllipse(c.X(12), c.Y(12), c.X(52), c.Y(52), gear);
  c.R.FillEllipse(c.X(23), c.Y(23), c.X(41), c.Y(41), 0xFFF2F3F5);
}

// The brand mark: a round badge with a play triangle, then a row of level bars rising and
// falling across the rest of the frame. Sizes follow the frame's height, so every DPI draws the
// same mark natively and the wider variants get more bars. The dark variant has light bars,
// legible on the dark caption bar.
void DrawBrand(bool ADark, TRaster& ARaster)
{
  const int32_t h = ARaster.Height() * Sub, w = ARaster.Width() * Sub;
  const TArgb badge = 0xFFDE8C33;
  const TArgb bars = ADark ? 0xFFF0F0F0 : 0xFF3A3A3A;
  ARaster.FillEllipse(0, 0, h, h, badge);
  ARaster.FillPolygon({{h * 38 / 100, h * 27 / 100}, {h * 76 / 100, h / 2}, {h * 38 / 100, h * 73 / 100}},
      0xFFFFFFFF);
  // Bar heights in hundredths of the frame's height, repeated along the row.
  static const int32_t Levels[8] = {40, 70, 100, 60, 85, 45, 75, 55};
  const int32_t barWidth = h * 16 / 100, step = h * 28 / 100;
  int32_t i = 0;
  for (int32_t x = h + h * 22 / 100; x + barWidth <= w; x += step, ++i)
  {
    const int32_t bh = h * Levels[i % 8] / 100;
    ARaster.FillRoundRect(x, (h - bh) / 2, x + barWidth, (h + bh) / 2, barWidth / 2, bars);
  }
}

// The search button: a magnifier on a grey-blue ground that lightens on hover and darkens
// when pressed, so each state reads on light and dark caption bars alike.
void DrawSearch(int32_t AFrame, TRaster& ARaster)
{
  const TCanvas c{ARaster, 32};
  if (AFrame == 1)
    c.R.FillRoundRect(c.X(0), c.Y(0), c.X(32), c.Y(32), c.Y(6), 0x60A0A0A0);
  else if (AFrame == 2)
    c.R.FillRoundRect(c.X(0), c.Y(0), c.X(32), c.Y(32), c.Y(6), 0xA0707070);
  const TArgb ink = AFrame == 2 ? 0xFFFFFFFF : 0xFF7A7A7A;
  c.R.Line(c.P(19, 19), c.P(27, 27), c.X(4), ink);
  c.R.FillEllipse(c.X(5), c.Y(5), c.X(22), c.Y(22), ink);
  c.R.FillEllipse(c.X(9), c.Y(9), c.X(18), c.Y(18), AFrame == 2 ? 0xFF707070 : 0xFFF2F3F5);
}

constexpr bool V = true;
} // namespace

std::vector<TPictureSet> PictureSetTable()
{
  return {
      {"PLUGINSVIEW_PACKAGE", 3, V, stCenter, {{96, 32, 32}, {144, 48, 48}, {192, 64, 64}}, DrawPackage},
      {"PLUGINSVIEW_CATEGORIES", 6, V, stCenter, {{96, 17, 10}, {144, 26, 15}, {192, 34, 19}}, DrawCategory},
      {"PLUGINSVIEW_SETTINGS", 1, V, stCenter, {{96, 16, 16}, {144, 24, 24}, {192, 32, 32}}, DrawSettings},
      {"BRANDBOX_IMAGE_LIGHT", 1, V, stCenter, {{96, 85, 19}, {120, 118, 24}, {144, 151, 32}, {192, 177, 39}},
          [](int32_t, TRaster& ARaster) { DrawBrand(false, ARaster); }},
      {"BRANDBOX_IMAGE_DARK", 1, V, stCenter, {{96, 85, 19}, {120, 118, 24}, {144, 151, 32}, {192, 177, 39}},
          [](int32_t, TRaster& ARaster) { DrawBrand(true, ARaster); }},
      {"BRANDBOX_SEARCH", 3, V, stCenter, {{96, 16, 16}, {120, 20, 20}, {144, 24, 24}, {192, 32, 32}}, DrawSearch},
  };
}
} // namespace skingen
