/*
 * Builds the list of texture items for a light or dark skin and paints single frames of them into
 * a raster. TextureTable gives each item its geometry, and DrawFrame picks a painter by the item's
 * ID, so the two must agree on IDs, frame counts and frame order. Painters split the frame number
 * into a glyph group and a state, take colours through the lookup held in TFrame and draw back to
 * front, later shapes covering earlier ones. Shape coordinates are in sixteenths of a pixel, while
 * FillPixels takes whole pixels. DpiApply turns a 96-DPI size into the size at another DPI.
 */
#include "SkinTextures.h"

#include <algorithm>
#include <stdexcept>

namespace skingen
{
namespace
{
// Packs one table row into a TGeometry, so that a row reads as frames, direction, width, height,
// stretch, margins, content and DPIs.
TGeometry G(int32_t AFrames, bool AVertical, int32_t AWidth, int32_t AHeight, TStretch AStretch,
    std::initializer_list<int32_t> AMargins, std::initializer_list<int32_t> AContent, std::vector<int32_t> ADpis)
{
  TGeometry g;
  g.Frames = AFrames;
  g.Vertical = AVertical;
  g.Width = AWidth;
  g.Height = AHeight;
  g.Stretch = AStretch;
  // The copies are not bounded by the target arrays, so neither list may hold more than four
  // values. A shorter list leaves the remaining entries at their default of 0.
  std::copy(AMargins.begin(), AMargins.end(), g.Margins);
  std::copy(AContent.begin(), AContent.end(), g.Content);
  g.Dpis = std::move(ADpis);
  return g;
}

// Readable values for the Vertical argument of G.
constexpr bool V = true;
constexpr bool H = false;
// Built during static initialisation, so TextureTable must not be called from the initialiser of a
// global in another source file, which may run earlier.
const std::vector<int32_t> AllDpis = {96, 120, 144, 192};
} // namespace

int32_t DpiApply(int32_t AValue, int32_t ADpi)
{
  // Adding half the divisor rounds to the nearest pixel, with halves going up: 13 at 144 DPI is
  // 1920 / 96 = 20, and at 120 DPI 1608 / 96 gives 16. This holds for values from 0 up; -1 at 96
  // DPI would come out as 0.
  return (AValue * ADpi + 48) / 96;
}

// Fills the table with the light skin's geometry and, for the dark skin, then patches the few
// entries that differ. A new item goes into the first part once and needs a dark branch only if
// its geometry changes.
std::vector<TTexture> TextureTable(bool ADark)
{
  std::vector<TTexture> t;
  // The returned reference points into the vector and is invalid after the next push_back, so use
  // it only within the same statement, as the rows that set NoPixels, Scalable or Link do. The two
  // flags in the initialiser are Scalable and NoPixels, in the order of the struct's fields.
  auto add = [&](const char* AID, const TGeometry& AGeometry) -> TTexture& {
    t.push_back(TTexture{AID, std::string(), true, false, AGeometry});
    return t.back();
  };
  add("Buttons.Textures.Button", G(15, V, 20, 21, stStretch, {4, 4, 4, 4}, {3, 3, 3, 3}, {96}));
  add("Buttons.Textures.Button.W11", G(15, V, 20, 21, stStretch, {4, 4, 4, 4}, {3, 3, 3, 3}, {96}));
  add("Buttons.Textures.CheckBox", G(15, V, 13, 13, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  add("Buttons.Textures.RadioBox", G(10, V, 13, 13, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  add("Labels.Textures.Icons", G(5, V, 16, 16, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  add("ProgressBar.Texture", G(3, V, 25, 18, stStretch, {2, 2, 2, 2}, {0, 0, 0, 0}, {96}));
  add("Slider.Textures.Background", G(2, V, 4, 4, stStretch, {1, 1, 1, 1}, {0, 0, 0, 0}, {96}));
  add("Slider.Textures.Thumb", G(4, V, 13, 13, stStretch, {3, 2, 3, 3}, {0, 0, 0, 0}, {96}));
  add("Slider.Textures.Thumb.W11", G(4, V, 13, 13, stStretch, {3, 2, 3, 3}, {0, 0, 0, 0}, {96}));
  add("Tabs.Textures.Header", G(4, V, 25, 18, stStretch, {2, 2, 2, 2}, {3, 3, 3, 3}, {96}));
  add("Popup.Textures.ScrollBar", G(1, H, 10, 1, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  // DrawFrame has no branch for this ID and would throw, so a caller has to check NoPixels before
  // drawing.
  add("Popup.Textures.ScrollBarButtons", G(1, H, 0, 0, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96})).NoPixels = true;
  add("Popup.Textures.ScrollBarThumb", G(4, V, 10, 1, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("Popup.Textures.Gutter", G(10, V, 21, 13, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  // Its painter uses fixed pixel rows and columns that ignore the DPI.
  add("Popup.Textures.Separator", G(1, H, 84, 5, stStretch, {3, 0, 3, 0}, {0, 0, 0, 0}, {96})).Scalable = false;
  add("ScrollBox.Textures.Horz.Background", G(1, H, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("ScrollBox.Textures.Horz.Buttons", G(8, V, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96, 120, 144}));
  add("ScrollBox.Textures.Horz.Thumb", G(4, V, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("ScrollBox.Textures.SizeGrip", G(1, H, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("ScrollBox.Textures.Vert.Background", G(1, H, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("ScrollBox.Textures.Vert.Buttons", G(8, V, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96, 120, 144}));
  add("ScrollBox.Textures.Vert.Thumb", G(4, V, 15, 15, stStretch, {0, 0, 0, 0}, {0, 0, 0, 0}, {96}));
  add("EditBox.Textures.Button", G(10, V, 17, 17, stCenter, {1, 1, 1, 1}, {0, 0, 0, 0}, AllDpis));
  add("EditBox.Textures.Cancel", G(2, V, 16, 16, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  add("EditBox.Textures.SpinButton", G(10, V, 20, 17, stCenter, {1, 1, 1, 1}, {0, 0, 0, 0}, AllDpis));
  add("TreeList.Textures.ColumnHeader", G(2, V, 20, 20, stStretch, {2, 2, 2, 2}, {4, 4, 4, 4}, {96}));
  add("TreeList.Textures.ColumnHeaderSortingArrow", G(4, V, 11, 15, stCenter, {1, 1, 1, 1}, {0, 0, 0, 0}, {96}));
  add("TreeList.Textures.GroupHeaderExpandButton", G(2, V, 10, 10, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, AllDpis));
  add("TreeList.Textures.RowExpandButton", G(2, V, 10, 10, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, {96, 144, 192}));
  // A linked item keeps the default geometry of one 0 x 0 frame and has no painter; callers must
  // test Link before drawing it.
  add("Docking.Textures.SideBar", TGeometry()).Link = "Tabs.Textures.Header";
  add("Docking.Textures.HeaderButton", G(6, V, 16, 16, stStretch, {4, 4, 4, 4}, {0, 0, 0, 0}, {96}));
  add("Docking.Textures.HeaderButtonGlyphs", G(3, V, 9, 9, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, {96, 144, 192}));
  add("Form.Textures.Glyphs", G(4, V, 10, 10, stCenter, {0, 0, 0, 0}, {0, 0, 0, 0}, {96, 144, 192}));
  if (!ADark)
    return t;
  // Iterates by reference, because the changes must land in the table itself. IDs not named below
  // keep their light geometry.
  for (TTexture& texture : t)
  {
    TGeometry& g = texture.Geometry;
    // Only the plain button changes; the W11 one keeps margins of 4. DrawButton derives its corner
    // radius from the margin, so the dark plain button also gets a radius of 2 instead of 3.
    if (texture.ID == "Buttons.Textures.Button")
      std::fill(g.Margins, g.Margins + 4, 2);
    else if (texture.ID == "Buttons.Textures.RadioBox")
      g.Width = g.Height = 12;
    else if (texture.ID == "Slider.Textures.Thumb" || texture.ID == "Slider.Textures.Thumb.W11")
      g.Width = 12;
    else if (texture.ID == "ScrollBox.Textures.Horz.Background" || texture.ID == "ScrollBox.Textures.SizeGrip" ||
             texture.ID == "ScrollBox.Textures.Vert.Background")
      g.Vertical = true;
    else if (texture.ID == "ScrollBox.Textures.Horz.Buttons" || texture.ID == "ScrollBox.Textures.Vert.Buttons")
    {
      // Here the dark skin centres the buttons instead of stretching them, with one-pixel margins
      // and no 120-DPI picture.
      g.Stretch = stCenter;
      std::fill(g.Margins, g.Margins + 4, 1);
      g.Dpis = {96, 144};
    }
    else if (texture.ID == "TreeList.Textures.GroupHeaderExpandButton")
    {
      g.Width = 9;
      g.Dpis = {96, 144, 192};
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace
{
// One frame being drawn: its size in pixels and sixteenths and the scale of 96-DPI lengths.
struct TFrame
{
  // The raster and the colour lookup are held by reference, so a TFrame must not outlive the
  // DrawFrame call that creates it.
  TRaster& R;
  int32_t Dpi;
  const TColorLookup& Color;
  bool Dark;

  // W and H are whole pixels; U, U2, CX, CY and P give sixteenths. At 144 DPI U(1) is 24, one and
  // a half pixels, and U2(1) is 12. The divisions are exact for 96, 120, 144 and 192 DPI, all
  // multiples of 12; other values may truncate.
  int32_t W() const { return R.Width(); }
  int32_t H() const { return R.Height(); }
  // A 96-DPI length in sixteenths at the frame's DPI.
  int32_t U(int32_t APixels96) const { return APixels96 * Dpi / 6; }
  // Half pixels at 96 DPI in sixteenths.
  int32_t U2(int32_t AHalves96) const { return AHalves96 * Dpi / 12; }
  // Multiplying before halving keeps the half pixel of odd sizes: a 13-pixel frame has its centre
  // at 104 sixteenths, or 6.5 pixels.
  int32_t CX() const { return W() * Sub / 2; }
  int32_t CY() const { return H() * Sub / 2; }
  // A point given in half pixels at 96 DPI from the frame's centre.
  TPt P(int32_t AX, int32_t AY) const { return TPt{CX() + U2(AX), CY() + U2(AY)}; }
  TArgb C(const char* AID) const { return Color(AID); }
};

// The colours a painter needs for one state. Text also serves for glyphs such as check marks and
// chevrons.
struct TStateColors
{
  TArgb Border;
  TArgb Fill;
  TArgb Text;
};

// Button states in their usual order: normal, hover, pressed, disabled, active; 5: checked.
TStateColors StateColors(const TFrame& F, int32_t AState)
{
  TArgb border = F.C("Common.Colors.Border1"), content = F.C("Common.Colors.Content");
  TArgb accent = F.C("Popup.Colors.ItemSelected"), text = F.C("Common.Colors.Text");
  switch (AState)
  {
  case 0:
    return {border, Mix(content, border, 24), text};
  case 1:
    return {accent, Mix(content, accent, 40), text};
  case 2:
    return {accent, Mix(content, accent, 90), text};
  case 3:
    return {Mix(border, content, 128), F.C("Common.Colors.ContentDisabled"), F.C("Common.Colors.TextDisabled")};
  case 4:
    return {F.C("EditBox.Colors.BorderFocused"), content, text};
  // Reached only by the sixth frame of Docking.Textures.HeaderButton. The other callers pass a
  // frame modulo 5 or have just four frames.
  default:
    return {accent, Mix(content, accent, 150), text};
  }
}

// A bordered rounded box of whole pixels: the border one pixel wide (at 96 DPI), corners of
// ARadius pixels outside and one less inside.
void Box(const TFrame& F, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t ARadius, TArgb ABorder, TArgb AFill,
    uint32_t ACorners = 15)
{
  // The border is a full shape that the smaller fill then covers except for a one-pixel rim, so
  // the order matters. The rim ignores the DPI, which suits the textures drawn with it, as they
  // list 96 DPI only. ACorners is a bit mask of the corners to round, 15 being all four.
  F.R.FillRoundRect(X0 * Sub, Y0 * Sub, X1 * Sub, Y1 * Sub, ARadius * Sub, ABorder, ACorners);
  // The clamp lets radius 0 through without going negative. With radius 1, as in the slider
  // background, the inner corners become square.
  F.R.FillRoundRect(X0 * Sub + Sub, Y0 * Sub + Sub, X1 * Sub - Sub, Y1 * Sub - Sub, std::max(ARadius - 1, 0) * Sub,
      AFill, ACorners);
}

// The same at any DPI: the frame less AInset (96-DPI pixels), border and radius scaled.
void ScaledBox(const TFrame& F, int32_t AInset, int32_t ARadius, TArgb ABorder, TArgb AFill)
{
  // Unlike Box, this keeps the rim in proportion: at 144 DPI a radius of 2 becomes 48 sixteenths,
  // the rim 24 and the inner radius 24.
  int32_t i = F.U(AInset), b = F.U(1);
  F.R.FillRoundRect(i, i, F.W() * Sub - i, F.H() * Sub - i, F.U(ARadius), ABorder);
  F.R.FillRoundRect(i + b, i + b, F.W() * Sub - i - b, F.H() * Sub - i - b, std::max(F.U(ARadius) - b, 0), AFill);
}

void CheckMark(const TFrame& F, TArgb AColor)
{
  // Points are half pixels from the centre, so at 96 DPI the mark is 7 pixels wide and 5 high with
  // a stroke of 1.5 pixels, whatever the frame size.
  F.R.Polyline({F.P(-7, 0), F.P(-2, 5), F.P(7, -5)}, F.U2(3), AColor);
}

// AHalf and AWidth are both half pixels at 96 DPI: 6 and 3 give arms reaching 3 pixels out on each
// axis and strokes 1.5 pixels wide.
void Cross(const TFrame& F, int32_t AHalf, int32_t AWidth, TArgb AColor)
{
  F.R.Line(F.P(-AHalf, -AHalf), F.P(AHalf, AHalf), F.U2(AWidth), AColor);
  F.R.Line(F.P(-AHalf, AHalf), F.P(AHalf, -AHalf), F.U2(AWidth), AColor);
}

// A triangle pointing in ADirection (0 left, 1 up, 2 right, 3 down) with its tip AHalf half
// pixels from the centre and a base AHalf wide on either side.
void Arrow(const TFrame& F, int32_t ADirection, int32_t AHalf, TArgb AColor)
{
  // a is half the base and b half the depth along the pointing direction. An AHalf of 7 gives a =
  // 7 and b = 4, a triangle 7 pixels wide and 4 deep at 96 DPI, centred in the frame. Each case
  // lists its points clockwise on screen, y growing downwards.
  int32_t a = AHalf, b = AHalf / 2 + 1;
  std::vector<TPt> points;
  switch (ADirection)
  {
  case 0:
    points = {F.P(-b, 0), F.P(b, -a), F.P(b, a)};
    break;
  case 1:
    points = {F.P(0, -b), F.P(a, b), F.P(-a, b)};
    break;
  case 2:
    points = {F.P(b, 0), F.P(-b, a), F.P(-b, -a)};
    break;
  default:
    points = {F.P(0, b), F.P(-a, -b), F.P(a, -b)};
    break;
  }
  F.R.FillPolygon(points, AColor);
}

void Chevron(const TFrame& F, bool ADown, int32_t AHalf, TArgb AColor)
{
  // The sign flips the shape vertically. Integer division truncates towards zero, so both
  // directions stay symmetric: an AHalf of 5 puts the ends at -2 and the tip at 2, or the reverse.
  int32_t s = ADown ? 1 : -1;
  F.R.Polyline({F.P(-AHalf, -s * AHalf / 2), F.P(0, s * AHalf / 2), F.P(AHalf, -s * AHalf / 2)}, F.U2(3), AColor);
}

// The corners and AWidth are already in sixteenths, unlike the pixel arguments of Box. The inner
// ellipse covers the outer one except for a rim AWidth wide.
void Ring(const TFrame& F, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t AWidth, TArgb ABorder, TArgb AFill)
{
  F.R.FillEllipse(X0, Y0, X1, Y1, ABorder);
  F.R.FillEllipse(X0 + AWidth, Y0 + AWidth, X1 - AWidth, Y1 - AWidth, AFill);
}

// The selected-item text colour of menus: white on the accent in both skins.
TArgb SelectedText(const TFrame& F)
{
  return F.C(F.Dark ? "Common.Colors.Text" : "Common.Colors.Border2");
}

void DrawButton(const TFrame& F, int32_t AFrame, bool AW11, int32_t AMargin)
{
  // The 15 frames are three groups of five states: frame 12 is group 2, pressed. Group 0 rounds
  // all corners, while groups 1 and 2 round complementary pairs, masks 9 and 6, and group 2 also
  // gets a chevron.
  int32_t group = AFrame / 5;
  TStateColors s = StateColors(F, AFrame % 5);
  uint32_t corners = group == 0 ? 15 : group == 1 ? (1 | 8) : (2 | 4);
  // Keeps the rounded corners inside the margins. A margin of 4 gives radius 3, a margin of 2
  // gives 2.
  int32_t radius = std::min(AMargin, 3);
  if (AW11)
  {
    // A darker bottom edge under the box.
    F.R.FillRoundRect(0, 0, F.W() * Sub, F.H() * Sub, radius * Sub, Mix(s.Border, s.Text, 64), corners);
    // Each layer ends one pixel higher than the one before. In a 21-pixel frame the fill covers
    // rows 1 to 18, row 19 shows the border and row 20 the darker edge. The inner radius is not
    // clamped here, so the margin must be at least 1.
    F.R.FillRoundRect(0, 0, F.W() * Sub, (F.H() - 1) * Sub, radius * Sub, s.Border, corners);
    F.R.FillRoundRect(Sub, Sub, (F.W() - 1) * Sub, (F.H() - 2) * Sub, (radius - 1) * Sub, s.Fill, corners);
  }
  else
    Box(F, 0, 0, F.W(), F.H(), radius, s.Border, s.Fill, corners);
  if (group == 2)
    Chevron(F, true, 5, s.Text);
}

void DrawCheckBox(const TFrame& F, int32_t AFrame)
{
  // Frames 0 to 4 are the empty box in five states, 5 to 9 add a check mark and 10 to 14 a filled
  // square 6 pixels wide at 96 DPI.
  TStateColors s = StateColors(F, AFrame % 5);
  ScaledBox(F, 0, 2, s.Border, s.Fill);
  if (AFrame / 5 == 1)
    CheckMark(F, s.Text);
  else if (AFrame / 5 == 2)
    F.R.FillRoundRect(F.CX() - F.U(3), F.CY() - F.U(3), F.CX() + F.U(3), F.CY() + F.U(3), F.U(1), Mix(s.Text, s.Fill, 96));
}

void DrawRadioBox(const TFrame& F, int32_t AFrame)
{
  TStateColors s = StateColors(F, AFrame % 5);
  Ring(F, 0, 0, F.W() * Sub, F.H() * Sub, F.U(1), s.Border, s.Fill);
  if (AFrame / 5 == 1)
  {
    // The dot's radius follows the raster's width rather than the DPI, so it keeps its proportion
    // to the ring: 39 sixteenths in a 13-pixel frame, 36 in the dark skin's 12-pixel one.
    int32_t r = F.W() * Sub * 3 / 16;
    F.R.FillEllipse(F.CX() - r, F.CY() - r, F.CX() + r, F.CY() + r, s.Text);
  }
}

void DrawIcon(const TFrame& F, int32_t AFrame)
{
  // A half-pixel inset at 96 DPI keeps the shapes just clear of the frame's edges.
  const int32_t w = F.W() * Sub, h = F.H() * Sub, inset = F.U2(1);
  // The signs are painted in a background colour, so they look cut out of the coloured shape. They
  // must therefore be drawn after it.
  TArgb mark = F.C("Common.Colors.Background1");
  // Shared by frames 1 and 3, which differ only in colour: a triangle with an exclamation mark,
  // made of a bar and a dot 2 pixels across at 96 DPI. The last frame turns the mark over, dot
  // above bar, on a disc.
  auto triangle = [&](TArgb AColor) {
    F.R.FillPolygon({TPt{w / 2, inset}, TPt{w - inset, h - inset}, TPt{inset, h - inset}}, AColor);
    F.R.Line(F.P(0, -4), F.P(0, 4), F.U2(3), mark);
    F.R.FillEllipse(F.CX() - F.U2(2), F.CY() + F.U2(8), F.CX() + F.U2(2), F.CY() + F.U2(12), mark);
  };
  switch (AFrame)
  {
  case 0:
    F.R.FillEllipse(inset, inset, w - inset, h - inset, F.C("Calendar.Colors.Frame"));
    CheckMark(F, mark);
    break;
  case 1:
    triangle(F.C("TreeList.Colors.IncSearch"));
    break;
  case 2:
    F.R.FillEllipse(inset, inset, w - inset, h - inset, F.C("Calendar.Colors.TextWeekend"));
    Cross(F, 6, 3, mark);
    break;
  case 3:
    triangle(F.C("Common.Colors.Activity2"));
    break;
  default:
    F.R.FillEllipse(inset, inset, w - inset, h - inset, F.C("Common.Colors.Navy"));
    F.R.Line(F.P(0, -1), F.P(0, 7), F.U2(3), mark);
    F.R.FillEllipse(F.CX() - F.U2(2), F.CY() - F.U2(8), F.CX() + F.U2(2), F.CY() - F.U2(4), mark);
    break;
  }
}

void DrawProgressBar(const TFrame& F, int32_t AFrame)
{
  // Frame 0 is the empty track, frame 1 the filled part and the last one the disabled look.
  TArgb border = F.C("Common.Colors.Border1"), content = F.C("Common.Colors.Content");
  if (AFrame == 0)
    Box(F, 0, 0, F.W(), F.H(), 2, border, content);
  else if (AFrame == 1)
  {
    TArgb fill = F.C("Common.Colors.Activity2");
    Box(F, 0, 0, F.W(), F.H(), 2, Mix(fill, F.C("Common.Colors.Text"), 48), fill);
  }
  else
    Box(F, 0, 0, F.W(), F.H(), 2, Mix(border, content, 128), F.C("Common.Colors.ContentDisabled"));
}

void DrawSliderThumb(const TFrame& F, int32_t AFrame, bool AW11)
{
  TStateColors s = StateColors(F, AFrame);
  Box(F, 0, 0, F.W(), F.H(), 2, s.Border, s.Fill);
  if (AW11)
  {
    // A dot inside the centre section (3, 2, 3, 3 margins), so the edges still stretch.
    TArgb dot = AFrame == 3 ? s.Border : F.C("Popup.Colors.ItemSelected");
    // Sixteenths added on every side: hover grows the dot by half a pixel, pressed shrinks it by
    // as much. In a 13-pixel-wide thumb the dot is 6, 7 or 5 pixels wide, and the 7 exactly fill
    // the centre section between the margins, so a larger value would spill into them.
    int32_t grow = AFrame == 1 ? 8 : AFrame == 2 ? -8 : 0;
    F.R.FillEllipse(3 * Sub + 8 - grow, 2 * Sub + 8 - grow, (F.W() - 3) * Sub - 8 + grow, (F.H() - 3) * Sub - 8 + grow, dot);
  }
}

void DrawTab(const TFrame& F, int32_t AFrame)
{
  TArgb border = F.C("Common.Colors.Border1"), content = F.C("Common.Colors.Content");
  TArgb accent = F.C("Popup.Colors.ItemSelected");
  // The order differs from StateColors: the third entry is a tab in plain content colour with a
  // stronger border, and disabled comes last. Text is 0 because tabs draw no glyph.
  const TStateColors states[] = {
      {border, Mix(content, border, 24), 0},
      {border, Mix(content, accent, 40), 0},
      {F.C("Common.Colors.Border3"), content, 0},
      {Mix(border, content, 128), F.C("Common.Colors.ContentDisabled"), 0},
  };
  // The frame indexes the array unchecked and must be 0 to 3, matching the four frames in the
  // table. Only two corners are rounded.
  Box(F, 0, 0, F.W(), F.H(), 2, states[AFrame].Border, states[AFrame].Fill, 1 | 2);
}

void DrawScrollButton(const TFrame& F, int32_t AFrame, bool AHorizontal)
{
  // Eight frames, two directions of four states each: frame 6 is the second direction, pressed.
  // The first direction is left or up, the second right or down.
  int32_t state = AFrame % 4;
  int32_t direction = AHorizontal ? (AFrame < 4 ? 0 : 2) : (AFrame < 4 ? 1 : 3);
  TArgb content = F.C("Common.Colors.Content"), border = F.C("Common.Colors.Border1");
  TArgb arrow = state == 0 ? F.C("Common.Colors.Border3")
              : state == 3 ? Mix(border, content, 128)
                           : F.C("Common.Colors.Text");
  if (state == 1)
    F.R.FillRoundRect(F.U(1), F.U(1), (F.W() * Sub) - F.U(1), (F.H() * Sub) - F.U(1), F.U(2), Mix(content, border, 96));
  else if (state == 2)
    F.R.FillRoundRect(F.U(1), F.U(1), (F.W() * Sub) - F.U(1), (F.H() * Sub) - F.U(1), F.U(2),
        Mix(content, F.C("Common.Colors.Border3"), 140));
  // Drawn last so that it lies over the hover or pressed backing. The normal and disabled states
  // have no backing, just the arrow.
  Arrow(F, direction, 7, arrow);
}

TArgb ScrollBackground(const TFrame& F)
{
  return Mix(F.C("Common.Colors.Content"), F.C("Common.Colors.Border1"), 40);
}

// Shared by the popup and scroll box thumbs, whose four frames are normal, hover, pressed and
// disabled in that order.
TArgb ThumbColor(const TFrame& F, int32_t AState)
{
  TArgb border = F.C("Common.Colors.Border1"), content = F.C("Common.Colors.Content");
  switch (AState)
  {
  case 0:
    return Mix(border, content, 64);
  case 1:
    return Mix(border, F.C("Popup.Colors.ItemSelected"), 128);
  case 2:
    return F.C("Popup.Colors.ItemSelected");
  default:
    return Mix(border, content, 160);
  }
}

void DrawGutter(const TFrame& F, int32_t AFrame)
{
  // Odd frames are the selected variants and AFrame / 2 picks the glyph, so frame 7 is the
  // selected version of glyph 3, the square outline.
  bool selected = AFrame % 2 == 1;
  TArgb item = F.C("Popup.Colors.Item"), accent = F.C("Popup.Colors.ItemSelected");
  // The marks of plain items are a little softer than the text, so they differ from the
  // selected ones in the dark skin too (both white there).
  TArgb mark = selected ? SelectedText(F) : Mix(F.C("Common.Colors.Text"), item, 48);
  const int32_t r = F.U2(9);
  switch (AFrame / 2)
  {
  case 0:
    F.R.FillPixels(0, 0, F.W(), F.H(), selected ? Mix(item, accent, 64) : Mix(item, F.C("Common.Colors.Border1"), 32));
    break;
  case 1:
    CheckMark(F, mark);
    break;
  case 2:
    F.R.FillEllipse(F.CX() - F.U2(5), F.CY() - F.U2(5), F.CX() + F.U2(5), F.CY() + F.U2(5), mark);
    break;
  case 3:
    // The first point is repeated at the end to close the square.
    F.R.Polyline({F.P(-9, -9), F.P(9, -9), F.P(9, 9), F.P(-9, 9), F.P(-9, -9)}, F.U2(2), mark);
    break;
  default:
    F.R.FillEllipse(F.CX() - r, F.CY() - r, F.CX() + r, F.CY() + r, mark);
    // The disc becomes a ring by painting its middle in the item colour, or the accent when
    // selected. The middle is not transparent, so it must match what the item is drawn on.
    F.R.FillEllipse(F.CX() - r + F.U(1), F.CY() - r + F.U(1), F.CX() + r - F.U(1), F.CY() + r - F.U(1),
        selected ? accent : item);
    break;
  }
}

void DrawEditButton(const TFrame& F, int32_t AFrame, bool ASpin)
{
  // Ten frames in two groups of five states. The spin button shows a minus in group 0 and a plus
  // in group 1; the ordinary button is an empty box in group 0 and has a chevron in group 1.
  TStateColors s = StateColors(F, AFrame % 5);
  ScaledBox(F, 0, 2, s.Border, s.Fill);
  int32_t group = AFrame / 5;
  if (ASpin)
  {
    F.R.Line(F.P(-6, 0), F.P(6, 0), F.U2(3), s.Text);
    if (group == 1)
      F.R.Line(F.P(0, -6), F.P(0, 6), F.U2(3), s.Text);
  }
  else if (group == 1)
    Chevron(F, true, 6, s.Text);
}

void DrawDockingGlyph(const TFrame& F, int32_t AFrame)
{
  TArgb text = F.C("Common.Colors.Text");
  switch (AFrame)
  {
  case 0:
    Cross(F, 7, 3, text);
    break;
  case 1:
    // A pin: a head, a bar and a needle.
    F.R.FillRoundRect(F.CX() - F.U2(4), F.CY() - F.U2(8), F.CX() + F.U2(4), F.CY() + F.U2(2), F.U2(1), text);
    // Coordinates run from -9 to 9 across the 9-pixel frame, so the needle below reaches the
    // bottom edge exactly and cannot be made longer.
    F.R.Line(F.P(-8, 2), F.P(8, 2), F.U2(2), text);
    F.R.Line(F.P(0, 2), F.P(0, 9), F.U2(2), text);
    break;
  default:
    Arrow(F, 3, 7, text);
    break;
  }
}

void DrawFormGlyph(const TFrame& F, int32_t AFrame)
{
  TArgb text = F.C("Common.Colors.Text");
  const int32_t w = F.U2(2);
  switch (AFrame)
  {
  case 0:
    F.R.Line(F.P(-8, 0), F.P(8, 0), w, text);
    break;
  case 1:
    // At 96 DPI the outline lies 4 pixels from the centre and its stroke adds half a pixel, which
    // leaves half a pixel free on each side of the 10-pixel frame.
    F.R.Polyline({F.P(-8, -8), F.P(8, -8), F.P(8, 8), F.P(-8, 8), F.P(-8, -8)}, w, text);
    break;
  case 2:
    F.R.Polyline({F.P(-8, -4), F.P(4, -4), F.P(4, 8), F.P(-8, 8), F.P(-8, -4)}, w, text);
    // The rear window is left open: its line starts on the front window's top edge and ends on its
    // right edge, so the hidden part is not drawn.
    F.R.Polyline({F.P(-4, -4), F.P(-4, -8), F.P(8, -8), F.P(8, 4), F.P(4, 4)}, w, text);
    break;
  default:
    Cross(F, 8, 2, text);
    break;
  }
}
} // namespace

void DrawFrame(const TTexture& ATexture, int32_t ADpi, int32_t AFrame, TRaster& ARaster, const TColorLookup& AColor,
    bool ADark)
{
  // Bundles the arguments for the painters. The raster must already have the frame's size at ADpi,
  // since the painters measure it instead of applying the geometry's width and height.
  TFrame F{ARaster, ADpi, AColor, ADark};
  const std::string& id = ATexture.ID;
  const TGeometry& g = ATexture.Geometry;
  // IDs are compared exactly, so an item added to the table needs a branch here, or the final else
  // throws.
  if (id == "Buttons.Textures.Button" || id == "Buttons.Textures.Button.W11")
    DrawButton(F, AFrame, id == "Buttons.Textures.Button.W11", g.Margins[0]);
  else if (id == "Buttons.Textures.CheckBox")
    DrawCheckBox(F, AFrame);
  else if (id == "Buttons.Textures.RadioBox")
    DrawRadioBox(F, AFrame);
  else if (id == "Labels.Textures.Icons")
    DrawIcon(F, AFrame);
  else if (id == "ProgressBar.Texture")
    DrawProgressBar(F, AFrame);
  else if (id == "Slider.Textures.Background")
  {
    // The first frame is the enabled track, the other the disabled one.
    TArgb border = F.C("Common.Colors.Border1"), content = F.C("Common.Colors.Content");
    if (AFrame == 0)
      Box(F, 0, 0, F.W(), F.H(), 1, border, Mix(border, content, 128));
    else
      Box(F, 0, 0, F.W(), F.H(), 1, Mix(border, content, 128), F.C("Common.Colors.ContentDisabled"));
  }
  else if (id == "Slider.Textures.Thumb" || id == "Slider.Textures.Thumb.W11")
    DrawSliderThumb(F, AFrame, id == "Slider.Textures.Thumb.W11");
  else if (id == "Tabs.Textures.Header")
    DrawTab(F, AFrame);
  else if (id == "Popup.Textures.ScrollBar")
    F.R.FillPixels(0, 0, F.W(), F.H(), Mix(F.C("Popup.Colors.Item"), F.C("Common.Colors.Border1"), 48));
  else if (id == "Popup.Textures.ScrollBarThumb")
    F.R.FillPixels(2, 0, F.W() - 2, F.H(), ThumbColor(F, AFrame));
  else if (id == "Popup.Textures.Gutter")
    DrawGutter(F, AFrame);
  else if (id == "Popup.Textures.Separator")
  {
    // The line leaves the margins free: it is indented at both ends however far it stretches.
    F.R.FillPixels(3, 2, F.W() - 3, 3, F.C("Bevels.Colors.Line1"));
    F.R.FillPixels(3, 3, F.W() - 3, 4, F.C("Bevels.Colors.Line2"));
  }
  else if (id == "ScrollBox.Textures.Horz.Background" || id == "ScrollBox.Textures.Vert.Background" ||
           id == "ScrollBox.Textures.SizeGrip")
  {
    // The horizontal background gets a line along its top edge, the vertical one along its left
    // edge. The size grip gets six 2 x 2 dots at a 3-pixel pitch, one, two and three to a row and
    // aligned right; in a 15-pixel frame the last row covers rows 11 and 12 and leaves two pixels
    // free below.
    F.R.FillPixels(0, 0, F.W(), F.H(), ScrollBackground(F));
    TArgb line = Mix(F.C("Common.Colors.Border1"), F.C("Common.Colors.Content"), 96);
    if (id == "ScrollBox.Textures.Horz.Background")
      F.R.FillPixels(0, 0, F.W(), 1, line);
    else if (id == "ScrollBox.Textures.Vert.Background")
      F.R.FillPixels(0, 0, 1, F.H(), line);
    else
      for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col <= row; ++col)
          F.R.FillPixels(F.W() - 4 - 3 * col, F.H() - 10 + 3 * row, F.W() - 2 - 3 * col, F.H() - 8 + 3 * row,
              F.C("Common.Colors.Border3"));
  }
  else if (id == "ScrollBox.Textures.Horz.Buttons" || id == "ScrollBox.Textures.Vert.Buttons")
    DrawScrollButton(F, AFrame, id == "ScrollBox.Textures.Horz.Buttons");
  else if (id == "ScrollBox.Textures.Horz.Thumb")
    F.R.FillPixels(0, 4, F.W(), F.H() - 4, ThumbColor(F, AFrame));
  else if (id == "ScrollBox.Textures.Vert.Thumb")
    F.R.FillPixels(4, 0, F.W() - 4, F.H(), ThumbColor(F, AFrame));
  else if (id == "EditBox.Textures.Button" || id == "EditBox.Textures.SpinButton")
    DrawEditButton(F, AFrame, id == "EditBox.Textures.SpinButton");
  else if (id == "EditBox.Textures.Cancel")
  {
    if (AFrame == 1)
      F.R.FillEllipse(F.U2(1), F.U2(1), F.W() * Sub - F.U2(1), F.H() * Sub - F.U2(1),
          Mix(F.C("Common.Colors.Content"), F.C("Common.Colors.Border3"), 96));
    // The plain frame has a dim cross and no disc; the other draws the stronger cross over the
    // disc, hence this order.
    Cross(F, 6, 3, F.C(AFrame == 0 ? "Common.Colors.TextDisabled" : "Common.Colors.Text"));
  }
  else if (id == "TreeList.Textures.ColumnHeader")
  {
    TArgb content = F.C("Common.Colors.Content");
    TArgb line = AFrame == 0 ? F.C("Common.Colors.Border1") : F.C("Popup.Colors.ItemSelected");
    F.R.FillPixels(0, 0, F.W(), F.H(), AFrame == 0 ? Mix(content, F.C("Common.Colors.Border1"), 16)
                                                   : Mix(content, F.C("Popup.Colors.ItemSelected"), 40));
    // Only the right and bottom edges get a line, one pixel wide and so within the 2-pixel margins
    // that do not stretch.
    F.R.FillPixels(F.W() - 1, 0, F.W(), F.H(), line);
    F.R.FillPixels(0, F.H() - 1, F.W(), F.H(), line);
  }
  else if (id == "TreeList.Textures.ColumnHeaderSortingArrow")
    Arrow(F, AFrame < 2 ? 3 : 1, 7, F.C(AFrame % 2 == 0 ? "Common.Colors.TextDisabled" : "Common.Colors.Text"));
  else if (id == "TreeList.Textures.GroupHeaderExpandButton")
    Chevron(F, AFrame == 0, 6, F.C("Groups.Colors.HeaderText"));
  else if (id == "TreeList.Textures.RowExpandButton")
  {
    // Frame 0 points right; the other frame is a triangle with its right angle at the lower right.
    if (AFrame == 0)
      Arrow(F, 2, 7, F.C("Common.Colors.Border3"));
    else
      F.R.FillPolygon({F.P(5, -5), F.P(5, 5), F.P(-5, 5)}, F.C("Common.Colors.Text"));
  }
  else if (id == "Docking.Textures.HeaderButton")
  {
    // The frame number goes in undivided, because the six frames match the six states of
    // StateColors, the checked one included.
    TStateColors s = StateColors(F, AFrame);
    Box(F, 0, 0, F.W(), F.H(), 3, s.Border, s.Fill);
  }
  else if (id == "Docking.Textures.HeaderButtonGlyphs")
    DrawDockingGlyph(F, AFrame);
  else if (id == "Form.Textures.Glyphs")
    DrawFormGlyph(F, AFrame);
  else
    throw std::runtime_error("no drawing for " + id);
}
} // namespace skingen
