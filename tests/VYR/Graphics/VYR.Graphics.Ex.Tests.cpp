/*
 * Checks the shared 2D render base class by recording what it passes on to its descendants. One
 * recorder derives from the render and stores the arguments of the overridden calls in public
 * lists; another derives from the path and writes each step as text. The tests call a base
 * operation, then compare those lists with worked-out geometry, usages and counts. The later tests
 * turn to lifetime: which render accepts an image, when a cached image is kept, and who frees
 * pixels, surfaces and pictures. The lists only grow unless a test clears them, so expected counts
 * include earlier calls in the same test.
 */
#include "TestUtils.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Images.h"

#include <cstring>

namespace
{
// A render that records what the base class asks of it.
class TRecordingRender : public TVYR2DRender
{
public:
  using TVYR2DRender::CreateImage;
  using TVYR2DRender::DrawImage;
  using TVYR2DRender::Line;
  using TVYR2DRender::MeasureText;

  // Both DrawImage overloads record into this one shape; the alpha overload leaves Attributes
  // null.
  struct TDraw
  {
    TRect Target, Source;
    TVYR2DRenderImageAttributes* Attributes;
  };

  // Hands out the address of Clips as the opaque state, so ClipRestore can check that the base
  // class gives back exactly what it received. The rectangle is recorded even when ClipVisible
  // makes the call report an invisible area.
  bool Clip(const TRect& ARect, TVYR2DRenderRawData& AData) override
  {
    Clips.push_back(ARect);
    AData = &Clips;
    return ClipVisible;
  }
  void ClipRestore(TVYR2DRenderRawData AData) override
  {
    EXPECT_EQ(&Clips, AData);
    ++Restores;
  }
  // Copies the points, since the caller's array need not outlive the call. Here the base passes a
  // count, while FillPolygon below receives the index of the last point: three points arrive as 3
  // here and as 2 there.
  void Line(const TPoint* APoints, int32_t ACount, TAlphaColor, float, TVYR2DRenderStrokeStyle AStyle) override
  {
    Polylines.emplace_back(APoints, APoints + ACount);
    Styles.push_back(AStyle);
  }
  void FillPolygon(const TPoint*, int32_t ALastIndex, TAlphaColor) override { FilledPolygons.push_back(ALastIndex); }
  // Acts out the three usages: suCopy clones the pixels and gives the clone to the image, suOwned
  // gives the caller's pixels to the image, and suReference sets no data, so the image carries
  // only its size.
  TVYR2DRenderImage* CreateImage(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TAlphaFormat AFormat,
      TVYR2DRenderSourceUsage AUsage) override
  {
    ++ImagesMade;
    Usages.push_back(AUsage);
    Formats.push_back(AFormat);
    auto image = New<TVYR2DRenderImage>(this, AWidth, AHeight);
    if (AUsage == suCopy)
    {
      TVYRColors::Clone(APixels, AWidth, AHeight);
      image->SetData(APixels);
    }
    else if (AUsage == suOwned)
      image->SetData(APixels);
    // Read after the branches, so that under suCopy it follows what the image was given. The
    // pointer owns nothing and can be read only while the pixels' holder lives.
    LastPixels = APixels;
    return image;
  }
  // Draws only images that pass IsValid, so a refused image shows up as a missing entry in Draws.
  void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource, uint8_t) override
  {
    if (IsValid(AImage))
      Draws.push_back({ATarget, ASource, nullptr});
  }
  void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
      TVYR2DRenderImageAttributes* AAttributes) override
  {
    if (IsValid(AImage))
      Draws.push_back({ATarget, ASource, AAttributes});
  }
  // Keeps the incoming bounds before overwriting them with a fixed 40 x 12 result, which lets a
  // test check the limit passed in and the size handed back separately.
  void MeasureText(const String&, TFont*, TRect& ARect, bool) override
  {
    Measured = ARect;
    ARect = TRect(0, 0, 40, 12);
  }

  bool ClipVisible = true;
  std::vector<TRect> Clips;
  int32_t Restores = 0;
  std::vector<std::vector<TPoint>> Polylines;
  std::vector<TVYR2DRenderStrokeStyle> Styles;
  std::vector<int32_t> FilledPolygons;
  int32_t ImagesMade = 0;
  std::vector<TVYR2DRenderSourceUsage> Usages;
  std::vector<TAlphaFormat> Formats;
  TVYRPixel32* LastPixels = nullptr;
  std::vector<TDraw> Draws;
  TRect Measured;
};

// A path that writes down its steps.
class TRecordingPath : public TVYR2DRenderPath
{
public:
  TRecordingPath() : TVYR2DRenderPath(nullptr) {}
  void AddArc(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AStart, float ASweep) override
  {
    // %g drops trailing zeros, so 10.0f is written as "10" and the expected steps can be plain
    // short strings. The order is centre, radii, start angle, sweep.
    Steps.push_back(U8(Format(L"arc %g %g %g %g %g %g", {double(ACenterX), double(ACenterY), double(ARadiusX), double(ARadiusY), double(AStart), double(ASweep)})));
  }
  void AddLine(float X1, float Y1, float X2, float Y2) override
  {
    Steps.push_back(U8(Format(L"line %g %g %g %g", {double(X1), double(Y1), double(X2), double(Y2)})));
  }
  void FigureClose() override { Steps.push_back("close"); }
  void FigureStart() override { Steps.push_back("start"); }
  std::vector<std::string> Steps;
};

// Creates the object and frees it at the end of the scope. Guards declared later are destroyed
// first, so an image declared after its render is freed while that render still exists.
template <class T>
struct TOwned : TFreeGuard<T>
{
  TOwned() : TFreeGuard<T>(New<T>()) {}
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The base class's own operations

TEST(Render2DBase, OriginMovesOppositeToTheDelta)
{
  TOwned<TRecordingRender> render;
  // The call returns the origin as it was before the move: (0, 0) first, then (-10, -5) when the
  // opposite delta brings it back.
  EXPECT_EQ(TPoint(0, 0), render->ModifyOrigin(10, 5));
  EXPECT_EQ(TPoint(-10, -5), render->Origin());
  EXPECT_EQ(TPoint(-10, -5), render->ModifyOrigin(-10, -5));
  EXPECT_EQ(TPoint(0, 0), render->Origin());
  render->SetOrigin(TPoint(3, 4));
  EXPECT_EQ(TPoint(3, 4), render->Origin());
}

TEST(Render2DBase, OperationsLeftToDescendantsRaiseTheAbstractError)
{
  TOwned<TVYR2DRender> render;
  ExpectRaises<EAbstractError>([&] { render->EndPaint(); }, L"Abstract Error");
  ExpectRaises<EAbstractError>([&] { render->FillRectangle(0, 0, 1, 1, 0xFF000000u); }, L"Abstract Error");
  ExpectRaises<EAbstractError>([&] { render->Name(); }, L"Abstract Error");
  // Polygon is the base's own: it fails at its first abstract step.
  TPoint points[3] = {{0, 0}, {4, 0}, {0, 4}};
  ExpectRaises<EAbstractError>([&] { render->Polygon(points, 2, 0xFF000000u, 0xFF000000u, 1); }, L"Abstract Error");
  // A nil resource is never valid; the switches do nothing here.
  EXPECT_FALSE(render->IsValid(nullptr));
  render->SetGeometrySmoothing(TVYRBoolean::True);
  render->SetPixelOffsetMode(ipomHalf);
}

TEST(Render2DBase, LinesAndCurvesBecomePolylines)
{
  TOwned<TRecordingRender> render;
  TPoint points[3] = {{1, 1}, {5, 2}, {9, 7}};
  // An empty array (last index -1) draws nothing.
  render->Line(std::span<const TPoint>(points, 0), 0xFF000000u, 1);
  EXPECT_TRUE(render->Polylines.empty());
  render->Line(std::span<const TPoint>(points, 3), 0xFF000000u, 1, ssDot);
  // The base curve is the polyline through the points, solid, whatever the tension.
  render->DrawCurve(0xFF000000u, points, 2, 0.8f, 2);
  render->DrawCurve(0xFF000000u, points, -1, 0.8f, 2);
  // Two entries, not four: the empty span and the curve with last index -1 never reach the
  // override. The assert also protects the indexing below.
  ASSERT_EQ(2u, render->Polylines.size());
  EXPECT_EQ(std::vector<TPoint>(points, points + 3), render->Polylines[0]);
  EXPECT_EQ(std::vector<TPoint>(points, points + 3), render->Polylines[1]);
  EXPECT_EQ(ssDot, render->Styles[0]);
  EXPECT_EQ(ssSolid, render->Styles[1]);
  render->FillCurve(0xFF000000u, points, 2, 0.5f);
  EXPECT_EQ(std::vector<int32_t>{2}, render->FilledPolygons);
}

TEST(Render2DBase, MeasureTextBoundsTheWidth)
{
  TOwned<TRecordingRender> render;
  TFreeGuard<TFont> font(New<TFont>());
  struct TCase
  {
    // Zero and negative widths both mean no limit, which reaches the override as 65535; the height
    // is 65535 in every case.
    int32_t MaxWidth;
    TRect Expected;
  } cases[] = {{0, TRect(0, 0, 65535, 65535)}, {-3, TRect(0, 0, 65535, 65535)}, {120, TRect(0, 0, 120, 65535)}};
  for (const TCase& c : cases)
  {
    EXPECT_EQ(TSize(40, 12), render->MeasureText(L"Text", font.Get(), c.MaxWidth, true)) << c.MaxWidth;
    EXPECT_EQ(c.Expected, render->Measured) << c.MaxWidth;
  }
}

TEST(Render2DBase, TileImageRepeatsTheSourceInsideTheClip)
{
  TOwned<TRecordingRender> render;
  TFreeGuard<TVYR2DRenderImage> image(New<TVYR2DRenderImage>(render.Get(), 100, 40));
  TFreeGuard<TVYR2DRenderImageAttributes> attributes(render->CreateImageAttributes());
  // 250 wide and 50 high: three columns (the last cut to 50 by the clip) in two rows.
  render->TileImage(image.Get(), TRect(10, 20, 260, 70), TRect(0, 0, 100, 40), attributes.Get());
  ASSERT_EQ(1u, render->Clips.size());
  EXPECT_EQ(TRect(10, 20, 260, 70), render->Clips[0]);
  EXPECT_EQ(1, render->Restores);
  ASSERT_EQ(6u, render->Draws.size());
  // Tiles keep their full 100 x 40 size and run left to right, then down. The third column starts
  // at 210 and ends at 310, past the target's right edge at 260, and the second row ends at 100,
  // past 70; only the clip trims them.
  const TRect expected[6] = {TRect(10, 20, 110, 60), TRect(110, 20, 210, 60), TRect(210, 20, 310, 60),
      TRect(10, 60, 110, 100), TRect(110, 60, 210, 100), TRect(210, 60, 310, 100)};
  for (int32_t i = 0; i < 6; ++i)
  {
    EXPECT_EQ(expected[i], render->Draws[i].Target) << i;
    EXPECT_EQ(TRect(0, 0, 100, 40), render->Draws[i].Source) << i;
    EXPECT_EQ(attributes.Get(), render->Draws[i].Attributes) << i;
  }

  // An empty source draws nothing; an invisible target is not even clipped back.
  render->Draws.clear();
  render->TileImage(image.Get(), TRect(0, 0, 250, 50), TRect(0, 0, 0, 40), nullptr);
  EXPECT_TRUE(render->Draws.empty());
  render->ClipVisible = false;
  render->TileImage(image.Get(), TRect(0, 0, 250, 50), TRect(0, 0, 100, 40), nullptr);
  EXPECT_TRUE(render->Draws.empty());
  // The first call restored once and the empty-source call once more, since it still clips before
  // finding nothing to draw. The invisible call adds none.
  EXPECT_EQ(2, render->Restores);
}

TEST(Render2DBase, RoundRectanglesKeepTheirCornersWithinAThird)
{
  // Steps run clockwise from the top edge, with y pointing down. In the first case the arc centred
  // at (20, 20) with radii 10 and 20 starts at 270 degrees, which is (20, 0), where the top line
  // ended, and sweeps 90 degrees to (30, 20), where the right edge begins.
  struct TCase
  {
    float RadiusX, RadiusY;
    std::vector<std::string> Steps;
  } cases[] = {
      // 30 x 60: radii above a third become 10 and 20.
      {50, 50,
          {"start", "line 10 0 20 0", "arc 20 20 10 20 270 90", "line 30 20 30 40", "arc 20 40 10 20 0 90",
              "line 20 60 10 60", "arc 10 40 10 20 90 90", "line 0 40 0 20", "arc 10 20 10 20 180 90", "close"}},
      {4, 6,
          {"start", "line 4 0 26 0", "arc 26 6 4 6 270 90", "line 30 6 30 54", "arc 26 54 4 6 0 90",
              "line 26 60 4 60", "arc 4 54 4 6 90 90", "line 0 54 0 6", "arc 4 6 4 6 180 90", "close"}},
      // No corner in one direction: a plain rectangle.
      {0, 6, {"start", "line 0 0 30 0", "line 30 0 30 60", "line 30 60 0 60", "close"}},
      {5, -1, {"start", "line 0 0 30 0", "line 30 0 30 60", "line 30 60 0 60", "close"}},
  };
  for (const TCase& c : cases)
  {
    // Each case needs a fresh path because Steps accumulates. The plain rectangles list three
    // lines only: closing the figure supplies the left side.
    TOwned<TRecordingPath> path;
    path->AddRoundRect(TRectF(0, 0, 30, 60), c.RadiusX, c.RadiusY);
    EXPECT_EQ(c.Steps, path->Steps) << c.RadiusX << " " << c.RadiusY;
  }
}

TEST(Render2DBase, ThePathBaseLeavesItsFiguresToDescendants)
{
  // The base path closes its figure even when a line fails.
  class TFailingPath : public TRecordingPath
  {
  public:
    void AddLine(float, float, float, float) override { throw EInvalidOperation(L"no line"); }
  };
  TOwned<TFailingPath> path;
  ExpectRaises<EInvalidOperation>([&] { path->AddRect(TRectF(0, 0, 4, 4)); }, L"no line");
  // The override throws without recording, so the first side leaves no step, yet the close still
  // follows the start and the exception still reaches the caller.
  EXPECT_EQ((std::vector<std::string>{"start", "close"}), path->Steps);
}

// ---------------------------------------------------------------------------------------------
// Resources belong to the render that made them

TEST(Render2DResources, OnlyTheirOwnRenderAcceptsThem)
{
  TOwned<TRecordingRender> a;
  TOwned<TRecordingRender> b;
  TFreeGuard<TVYR2DRenderImage> image(New<TVYR2DRenderImage>(a.Get(), 4, 4));
  TFreeGuard<TVYR2DRenderImageAttributes> attributes(a->CreateImageAttributes());
  EXPECT_TRUE(a->IsValid(image.Get()));
  EXPECT_FALSE(b->IsValid(image.Get()));
  EXPECT_TRUE(a->IsValid(attributes.Get()));
  EXPECT_EQ(255, attributes->Alpha());
  EXPECT_EQ(0u, attributes->TintColor());

  b->DrawImage(image.Get(), TRect(0, 0, 4, 4));
  EXPECT_TRUE(b->Draws.empty());
  a->DrawImage(image.Get(), TRect(0, 0, 4, 4));
  EXPECT_EQ(1u, a->Draws.size());

  // Release cuts the image off from its render but does not free the object; the guard does that
  // later. With no owner and an id of 0, even the render that made it refuses it.
  image->Release();
  EXPECT_FALSE(a->IsValid(image.Get()));
  EXPECT_EQ(nullptr, image->Owner());
  EXPECT_EQ(0, image->OwnerID());
}

TEST(Render2DResources, ARenderFreedAndMadeAgainRefusesTheOldImages)
{
  // Renders made one after the other often land at the same address: the identity tells them
  // apart.
  for (int32_t i = 0; i < 20; ++i)
  {
    // Held by a raw pointer because it has to die before the image, the reverse of the usual guard
    // order.
    TVYR2DRender* first = New<TRecordingRender>();
    TFreeGuard<TVYR2DRenderImage> image(New<TVYR2DRenderImage>(first, 4, 4));
    int32_t id = first->ID();
    // Ids start at 1, which keeps them apart from the 0 a released image reports.
    EXPECT_GE(id, 1);
    first->Free();
    TOwned<TRecordingRender> second;
    // The refusal is checked only when the new render has a different id, as the id is what
    // separates two renders at one address.
    if (second->ID() != id)
    {
      EXPECT_FALSE(second->IsValid(image.Get()));
    }
  }
}

TEST(Render2DResources, DrawImageOfASurfaceKeepsItsCachedImage)
{
  TOwned<TRecordingRender> render;
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(8, 6));
  // Without a cache: an image for this one draw, referring to the surface's pixels.
  render->DrawImage(dib.Get(), TRect(0, 0, 8, 6));
  EXPECT_EQ(1, render->ImagesMade);
  EXPECT_EQ(suReference, render->Usages[0]);
  EXPECT_EQ(afPremultiplied, render->Formats[0]);
  EXPECT_EQ(dib->Colors(), render->LastPixels);

  // The slot starts empty, the first draw fills it and the second reuses it. ImagesMade therefore
  // ends at 2: one uncached image and one cached.
  TVYR2DRenderImage* cache = nullptr;
  render->DrawImage(dib.Get(), TRect(1, 1, 9, 7), &cache);
  ASSERT_NE(nullptr, cache);
  TVYR2DRenderImage* first = cache;
  render->DrawImage(dib.Get(), TRect(2, 2, 10, 8), &cache);
  EXPECT_EQ(first, cache);
  EXPECT_EQ(2, render->ImagesMade);
  ASSERT_EQ(3u, render->Draws.size());
  EXPECT_EQ(TRect(2, 2, 10, 8), render->Draws[2].Target);
  EXPECT_EQ(TRect(0, 0, 8, 6), render->Draws[2].Source);

  // Another render's image in the cache is replaced.
  TOwned<TRecordingRender> other;
  other->DrawImage(dib.Get(), TRect(0, 0, 8, 6), &cache);
  EXPECT_NE(nullptr, cache);
  EXPECT_TRUE(other->IsValid(cache));
  EXPECT_EQ(1, other->ImagesMade);
  // The cached image belongs to the caller, not to the render, so it is freed here, while its
  // render still exists.
  FreeAndNil(cache);

  // An empty surface gives no image.
  TFreeGuard<TVYRDib> empty(New<TVYRDib>());
  EXPECT_EQ(nullptr, render->CreateImage(empty.Get(), suCopy));
}

TEST(Render2DResources, OwnedSurfacesAndPicturesGoWithTheirImage)
{
  GdipInit();
  TOwned<TRecordingRender> render;
  // The image refers to the surface it owns; freeing the image frees the surface (the live
  // object count of the test run tells when it does not).
  TVYRDib* dib = New<TVYRDib>(3, 3);
  TFreeGuard<TVYR2DRenderImage> fromDib(render->CreateImage(dib, suOwned));
  // The image owns the surface object, and the surface owns the pixels. Passing the pixels on as
  // suOwned would give them two owners, so they go as a reference.
  EXPECT_EQ(suReference, render->Usages.back());
  EXPECT_EQ(dib->Colors(), render->LastPixels);

  TVYRPixel32 pixels[4] = {TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(128, 4, 5, 6),
      TVYRPixel32::Create(0, 0, 0, 0), TVYRPixel32::Create(255, 7, 8, 9)};
  // No guard here: suOwned hands the picture over to the image, and a second owner would free it
  // twice.
  TVYRImage* picture = New<TVYRImage>(pixels, 2, 2);
  TFreeGuard<TVYR2DRenderImage> fromPicture(render->CreateImage(picture, suOwned));
  ASSERT_NE(nullptr, fromPicture.Get());
  EXPECT_EQ(TRect(0, 0, 2, 2), fromPicture->ClientRect());
}

TEST(Render2DResources, PicturesAreCopiedSinceTheirLockEndsWithTheCall)
{
  GdipInit();
  TOwned<TRecordingRender> render;
  TVYRPixel32 pixels[4] = {TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(128, 4, 5, 6),
      TVYRPixel32::Create(0, 0, 0, 0), TVYRPixel32::Create(255, 7, 8, 9)};
  // suOwned is left out because the loop frees the picture itself, which is right only while
  // ownership stays with the caller.
  for (TVYR2DRenderSourceUsage usage : {suCopy, suReference})
  {
    TVYRImage* picture = New<TVYRImage>(pixels, 2, 2);
    TFreeGuard<TVYR2DRenderImage> image(render->CreateImage(picture, usage));
    // The pixels handed on belong to the image (a copy), whatever the usage asked for.
    EXPECT_EQ(suOwned, render->Usages.back());
    EXPECT_EQ(afPremultiplied, render->Formats.back());
    // A snapshot taken before the picture is freed, to show afterwards that the image's pixels did
    // not depend on it.
    TVYRPixel32 copy[4];
    std::memcpy(copy, render->LastPixels, sizeof(copy));
    picture->Free();
    // Still readable and unchanged once the picture is gone.
    EXPECT_EQ(0, std::memcmp(copy, render->LastPixels, sizeof(copy)));
    // The bytes also equal the source array, so the trip through the picture changed no value, the
    // entry made with 128 included.
    EXPECT_EQ(0, std::memcmp(pixels, render->LastPixels, sizeof(copy)));
  }
  TFreeGuard<TVYRImage> empty(New<TVYRImage>());
  EXPECT_EQ(nullptr, render->CreateImage(empty.Get(), suCopy));
}
