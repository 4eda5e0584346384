// Test resource: desktop
#include "TestSurface.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.UI.Controls.Images.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.ImageList.h"
#include "Vcl.Forms.h"

namespace
{
// A render without GDI drawing that records what it is asked to do.
class TRecordingRender : public TVYR2DRender
{
  VYR_CLASS(TRecordingRender, TVYR2DRender)
public:
  std::vector<TRect> Clips;
  std::vector<std::pair<TRect, TAlphaColor>> Fills;
  std::vector<TRect> Hatches;
  // Records the strip and answers true, so the frame goes on to draw in it. Nothing is put in the
  // raw data, which is why ClipRestore has nothing to undo.
  bool Clip(const TRect& ARect, TVYR2DRenderRawData&) override
  {
    Clips.push_back(ARect);
    return true;
  }
  void ClipRestore(TVYR2DRenderRawData) override {}
  // Coordinates lose their fractions here. The test compares only the number and colour of the
  // fills, so that costs nothing.
  void FillRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor) override
  {
    Fills.emplace_back(TRect(int32_t(X1), int32_t(Y1), int32_t(X2), int32_t(Y2)), AColor);
  }
  // The colours are dropped, but each hatch must ask for a cell size of 1, which is checked on the
  // spot.
  void FillHatchRectangle(const TRect& ARect, TAlphaColor, TAlphaColor, int32_t ASize) override
  {
    EXPECT_EQ(1, ASize);
    Hatches.push_back(ARect);
  }
};
VYR_IMPLEMENT_CLASS(TRecordingRender, TVYR2DRender)

// A form with a 400 x 300 selector over an image of the given size.
struct TSelectorForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRSubImageSelector* Selector;
  int32_t Changes = 0;
  // The default image size equals the selector's size, so the image is shown unscaled from (0, 0)
  // and mouse points equal image pixels. Tests that pass another size have to convert between the
  // two.
  explicit TSelectorForm(const TSize& AImageSize = TSize(400, 300))
  {
    Form->SetBounds(60, 60, 500, 400);
    Selector = New<TVYRSubImageSelector>(Form);
    Selector->SetParent(Form);
    Selector->SetBounds(0, 0, 400, 300);
    Selector->SetImageSize(AImageSize);
    // Attached after the image size is set, so the first crop chosen for that size isn't counted
    // and Changes starts at 0.
    Selector->OnChanged = [this](TObject*) { ++Changes; };
    Form->Show();
    Application->ProcessMessages();
  }
  ~TSelectorForm() { Form->Free(); }
  TSelectorForm(const TSelectorForm&) = delete;
  TSelectorForm& operator=(const TSelectorForm&) = delete;

  // Presses the left button at the first point, moves through the others and lets go.
  void Drag(std::initializer_list<TPoint> APoints, WPARAM AKeys = 0)
  {
    // The list needs at least one point, since the first is read without a check.
    auto it = APoints.begin();
    // Perform hands the message straight to the control, so neither the real pointer nor the
    // message queue takes part. AKeys adds modifiers such as MK_CONTROL to each message of the
    // drag.
    Selector->Perform(WM_LBUTTONDOWN, MK_LBUTTON | AKeys, MAKELPARAM(it->X, it->Y));
    TPoint last = *it;
    for (++it; it != APoints.end(); ++it)
    {
      Selector->Perform(WM_MOUSEMOVE, MK_LBUTTON | AKeys, MAKELPARAM(it->X, it->Y));
      last = *it;
    }
    // The release carries no MK_LBUTTON because the button is already up by then, and it repeats
    // the last point so that it adds no movement.
    Selector->Perform(WM_LBUTTONUP, AKeys, MAKELPARAM(last.X, last.Y));
  }
  std::string Crop() const { return Text(Selector->ImageCrop()); }
};
} // namespace

// A handle is a third of the selection's smaller side, up to 12 pixels at 96 DPI. A side of 20
// gives 6, a side of 15 gives 5, and a side of 200 would give 66 but stops at 12, or at 24 for 192
// DPI.
TEST(SelectionFrame, HandlesScaleWithTheSelectionAndTheDpi)
{
  const struct
  {
    TRect Selection;
    int32_t Dpi;
    int32_t Handle;
  } cases[] = {
      {TRect(0, 0, 20, 20), 96, 6},     // a third of the smaller side
      {TRect(0, 0, 300, 200), 96, 12},  // the largest handle
      {TRect(0, 0, 300, 200), 192, 24}, // scaled
      {TRect(10, 10, 100, 25), 96, 5},
  };
  for (const auto& c : cases)
  {
    TVYRSelectionFrame frame;
    frame.Calculate(c.Selection, c.Dpi);
    const TRect corner = frame.ElementRect(sfeCornerRightBottom);
    EXPECT_EQ(Text(TRect(c.Selection.Right - c.Handle, c.Selection.Bottom - c.Handle, c.Selection.Right,
                  c.Selection.Bottom)),
        Text(corner))
        << Text(c.Selection) << " at " << c.Dpi;
    EXPECT_EQ(c.Handle, frame.ElementRect(sfeCornerLeftTop).Width());
  }

  // The side handles sit in the middle of their edge, at most 16 long.
  TVYRSelectionFrame frame;
  frame.Calculate(TRect(0, 0, 300, 200), 96);
  // The left edge's middle is y = 100, and 8 pixels each way give 92 to 108. The bottom edge's
  // middle is x = 150, which gives 142 to 158.
  EXPECT_EQ(Text(TRect(0, 92, 12, 108)), Text(frame.ElementRect(sfeLeft)));
  EXPECT_EQ(Text(TRect(142, 188, 158, 200)), Text(frame.ElementRect(sfeBottom)));
  // Disabled elements get no rectangle.
  frame.SetElements(TVYRSelectionFrameHitTestCodes{sfeFrame});
  frame.Calculate(TRect(0, 0, 300, 200), 96);
  EXPECT_EQ(Text(TRect()), Text(frame.ElementRect(sfeCornerLeftTop)));
  // With the corner handle switched off, a point it would have covered falls through to the frame
  // line.
  EXPECT_EQ(sfeFrame, frame.CalculateHitTest(TPoint(1, 1)));
}

// Right and bottom are exclusive, so (399, 299) is the last pixel inside the selection. The client
// area leaves out the line itself, otherwise (200, 101) would report sfeClient, and the frame also
// catches points slightly outside the selection.
TEST(SelectionFrame, HitTestTriesHandlesThenClientThenFrame)
{
  TVYRSelectionFrame frame;
  frame.Calculate(TRect(100, 100, 400, 300), 96);
  const struct
  {
    TPoint P;
    TVYRSelectionFrameHitTestCode Code;
  } cases[] = {
      {TPoint(399, 299), sfeCornerRightBottom},
      {TPoint(100, 299), sfeCornerLeftBottom},
      {TPoint(399, 100), sfeCornerRightTop},
      {TPoint(100, 100), sfeCornerLeftTop},
      {TPoint(250, 299), sfeBottom},
      {TPoint(399, 200), sfeRight},
      {TPoint(250, 100), sfeTop},
      {TPoint(100, 200), sfeLeft},
      {TPoint(200, 150), sfeClient},
      {TPoint(200, 101), sfeFrame},  // on the line, beside the handles
      {TPoint(200, 98), sfeFrame},   // just outside, within the frame's thickness
      {TPoint(200, 96), sfeNone},
      {TPoint(50, 50), sfeNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Code, frame.CalculateHitTest(c.P)) << Text(c.P);
}

// Handles placed outside need room around the selection: 2 pixels a side at 96 DPI and 4 at 192.
// With the alignment a new frame starts with, the bounds equal the selection.
TEST(SelectionFrame, OutsideHandlesGrowTheBoundsAndDrawOnlyTheRing)
{
  TVYRSelectionFrame frame;
  EXPECT_EQ(Text(TRect(10, 10, 50, 50)), Text(frame.CalculateBounds(TRect(10, 10, 50, 50), 96)));
  frame.SetHandleAlignment(sfhaOutside);
  const TRect bounds = frame.CalculateBounds(TRect(10, 10, 50, 50), 96);
  EXPECT_EQ(Text(TRect(8, 8, 52, 52)), Text(bounds));
  EXPECT_EQ(Text(TRect(6, 6, 54, 54)), Text(frame.CalculateBounds(TRect(10, 10, 50, 50), 192)));
  // Calculate takes the grown bounds, not the selection. It finds the selection again as the
  // rectangle of the frame line, 8 + 2 = 10 on the left and 52 - 2 = 50 on the right.
  frame.Calculate(bounds, 96);
  EXPECT_EQ(Text(TRect(10, 10, 50, 50)), Text(frame.ElementRect(sfeFrame))) << "the line runs around the selection";

  // The frame inverts what lies beneath it, so the surface starts white and each touched pixel
  // turns black.
  TSurface s(64, 64, clWhite);
  frame.Draw(s.DC(), sfeNone);
  EXPECT_EQ(clBlack, s.At(8, 8)) << "an inverted corner handle";
  EXPECT_EQ(clBlack, s.At(10, 23)) << "the inverted line, between the corner and the side handle";
  EXPECT_EQ(clWhite, s.At(11, 23)) << "one line wide";
  EXPECT_EQ(clWhite, s.At(9, 23)) << "outside the line, beside the handles";
  EXPECT_EQ(clWhite, s.At(30, 30)) << "the inside is left alone";
  EXPECT_EQ(clWhite, s.At(2, 2)) << "outside the bounds";
  // A highlighted handle is checkered.
  s.Fill(clWhite);
  frame.Draw(s.DC(), sfeCornerLeftTop);
  // Neighbouring pixels of a checkered handle differ, while those of a plain one are equal.
  EXPECT_NE(s.At(8, 8), s.At(9, 8));
}

TEST(SelectionFrame, DrawsOnRendersWithAndWithoutGdi)
{
  TVYRSelectionFrame frame;
  frame.Calculate(TRect(4, 4, 60, 44), 96);

  // A GDI+ render lets the frame draw on its device context: the same pixels as a plain DC.
  TSurface direct(64, 48, clWhite), rendered(64, 48, clWhite);
  frame.Draw(direct.DC(), sfeTop);
  {
    TFreeGuard<TVYRGdiplusRender> render(New<TVYRGdiplusRender>());
    // Painting is closed and the render freed at the end of this block, so the surface is complete
    // before its pixels are compared.
    render->BeginPaint(rendered.DC());
    frame.Draw(render.Get(), sfeTop);
    render->EndPaint();
  }
  // The ink count guards the comparison: two surfaces left blank would also show no differences.
  int32_t differences = 0, ink = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
    {
      differences += direct.At(x, y) != rendered.At(x, y);
      ink += direct.At(x, y) != clWhite;
    }
  EXPECT_EQ(0, differences);
  EXPECT_GT(ink, 0);

  // Another render gets four strips along the edges, each with every element filled black and
  // the highlighted one checkered.
  TFreeGuard<TRecordingRender> render(New<TRecordingRender>());
  TRecordingRender& recording = *render.Get();
  frame.Draw(render.Get(), sfeCornerLeftTop);
  // The strips are 3 pixels thick and run the full length of their edges, so they overlap at the
  // corners: the bottom one covers y from 41 to 44 of a frame that ends at 44.
  ASSERT_EQ(4u, recording.Clips.size());
  EXPECT_EQ(Text(TRect(4, 41, 60, 44)), Text(recording.Clips[0])) << "the bottom first";
  EXPECT_EQ(Text(TRect(57, 4, 60, 44)), Text(recording.Clips[1]));
  EXPECT_EQ(Text(TRect(4, 4, 60, 7)), Text(recording.Clips[2]));
  EXPECT_EQ(Text(TRect(4, 4, 7, 44)), Text(recording.Clips[3]));
  EXPECT_EQ(4u, recording.Hatches.size());
  // The frame has nine elements, the line and eight handles. The highlighted handle goes to the
  // hatch call, so each strip gets eight fills and one hatch.
  EXPECT_EQ(4u * 8, recording.Fills.size()) << "the frame and seven handles per strip";
  for (const auto& fill : recording.Fills)
    EXPECT_EQ(0xFF000000u, fill.second);
}

// In a 400 x 300 image the largest square is 300 x 300, placed at the top left corner.
TEST(SubImageSelector, ANewImageSizeCropsTheLargestSquare)
{
  TSelectorForm f;
  EXPECT_EQ(Text(TRect(0, 0, 300, 300)), f.Crop());
  EXPECT_EQ(Text(TRect(0, 0, 400, 300)), Text(f.Selector->ImageRect()));
  EXPECT_EQ(0, f.Changes);

  // Each edge is clamped by itself, so the crop shrinks instead of sliding: left and top go from
  // -5 to 0, and right from 500 to 400.
  f.Selector->SetImageCrop(TRectF(-5, -5, 500, 100));
  EXPECT_EQ(Text(TRect(0, 0, 400, 100)), f.Crop()) << "clamped into the image";
  EXPECT_EQ(1, f.Changes);
  // These are the values the crop was clamped to before, so setting them raises no event.
  f.Selector->SetImageCrop(TRectF(0, 0, 400, 100));
  EXPECT_EQ(1, f.Changes) << "unchanged";

  // A smaller picture scales into a smaller area, centred.
  f.Selector->SetImageSize(TSize(800, 400));
  // The 800 x 400 image fits the 400 pixel width at half size, 400 x 200, and the spare 100 pixels
  // of height put its top at 50.
  EXPECT_EQ(Text(TRect(0, 50, 400, 250)), Text(f.Selector->ImageRect()));
  // The new size also replaces the crop with the largest square, 400 x 400 in image pixels, which
  // is 200 x 200 on the control.
  EXPECT_EQ(Text(TRect(0, 50, 200, 250)), Text(f.Selector->Frame()->Bounds()));
}

TEST(SubImageSelector, DraggingAHandleStopsAtTheMinimumSize)
{
  TSelectorForm f;
  f.Selector->SetImageCrop(TRect(100, 0, 300, 300));
  // The press lands in the right edge's handle. The second move goes past the left edge at 100, so
  // the right edge rests at 100 + 10.
  f.Drag({TPoint(295, 150), TPoint(200, 150), TPoint(20, 150)});
  EXPECT_EQ(Text(TRect(100, 0, 110, 300)), f.Crop()) << "the right edge stops 10 pixels right of the left";
  f.Selector->SetImageCrop(TRect(100, 0, 300, 300));
  f.Drag({TPoint(200, 295), TPoint(200, 0)});
  EXPECT_EQ(Text(TRect(100, 0, 300, 10)), f.Crop()) << "the bottom edge dragged past the top";

  // The left and top edges stop short of the right and bottom ones the same way: no crop ever
  // appears beyond the edge that stayed.
  f.Selector->SetImageCrop(TRect(100, 50, 300, 250));
  // The right edge at 300 stays put, so the left one can go no further than 300 - 10 = 290, though
  // the pointer reaches 380.
  f.Drag({TPoint(105, 150), TPoint(200, 150), TPoint(380, 150)});
  EXPECT_EQ(Text(TRect(290, 50, 300, 250)), f.Crop()) << "the left edge dragged past the right";
  f.Selector->SetImageCrop(TRect(100, 50, 300, 250));
  f.Drag({TPoint(200, 55), TPoint(200, 290)});
  EXPECT_EQ(Text(TRect(100, 240, 300, 250)), f.Crop()) << "the top edge dragged past the bottom";
  f.Selector->SetImageCrop(TRect(100, 50, 300, 250));
  // A corner moves two edges, and each has its own limit: left stops at 300 - 10 and top at 250 -
  // 10.
  f.Drag({TPoint(103, 53), TPoint(390, 290)});
  EXPECT_EQ(Text(TRect(290, 240, 300, 250)), f.Crop()) << "the top left corner dragged past the other";
}

TEST(SubImageSelector, PressesOutsideTheCropDrawANewOne)
{
  TSelectorForm f;
  // The first crop covers x from 0 to 300, so a press at 350 is on the image but outside the crop.
  // The new crop spans the press and the last point.
  f.Drag({TPoint(350, 50), TPoint(380, 100)});
  EXPECT_EQ(Text(TRect(350, 50, 380, 100)), f.Crop()) << "outside the crop, on the image";

  f.Selector->SetImageCrop(TRect(0, 0, 300, 300));
  // The point (100, 1) is on the top line, between the corner handle and the middle one. The drag
  // spans 100 x 59 pixels, and the square takes the smaller side: 100 + 59 = 159 and 1 + 59 = 60.
  f.Drag({TPoint(100, 1), TPoint(200, 60)}, MK_CONTROL);
  EXPECT_EQ(Text(TRect(100, 1, 159, 60)), f.Crop()) << "the frame line with Ctrl: a new square crop";

  f.Selector->SetImageCrop(TRect(0, 0, 300, 300));
  // The same press without Ctrl shifts the whole crop by the pointer's 50 pixels.
  f.Drag({TPoint(100, 1), TPoint(150, 1)});
  EXPECT_EQ(Text(TRect(50, 0, 350, 300)), f.Crop()) << "the frame line alone moves the crop";
}

// An image smaller than the control isn't enlarged but centred, so 200 x 100 sits at (100, 100).
// The press at (10, 10) misses it, and the later points cross the image without starting a drag.
TEST(SubImageSelector, APressOutsideTheImageStartsNothing)
{
  TSelectorForm f(TSize(200, 100));
  ASSERT_EQ(Text(TRect(100, 100, 300, 200)), Text(f.Selector->ImageRect()));
  // Taken after the setup, so the comparison covers the drag alone.
  const int32_t before = f.Changes;
  f.Drag({TPoint(10, 10), TPoint(150, 150), TPoint(250, 180)});
  EXPECT_EQ(dmNone, f.Selector->DragMode());
  EXPECT_EQ(Text(TRect(0, 0, 100, 100)), f.Crop());
  EXPECT_EQ(before, f.Changes);
}

TEST(SubImageSelector, AMovedCropSlidesBackInsideAtItsSize)
{
  TSelectorForm f;
  // Moving by (200, 50) would put the crop at 200 to 500 across and 50 to 350 down. It is pushed
  // back by 100 and 50, which keeps its 300 x 300 size.
  f.Drag({TPoint(150, 150), TPoint(350, 200)});
  EXPECT_EQ(Text(TRect(100, 0, 400, 300)), f.Crop());
  f.Selector->SetImageCrop(TRect(50, 50, 150, 150));
  // The move by -100 would put left and top at -50, so both return to 0 and the size stays 100 x
  // 100.
  f.Drag({TPoint(100, 100), TPoint(0, 0)});
  EXPECT_EQ(Text(TRect(0, 0, 100, 100)), f.Crop());
}

TEST(SubImageSelector, ArrowKeysMoveTheCropInsideTheImage)
{
  TSelectorForm f;
  // This crop touches the right edge and fills the height, so right and up have no room while left
  // has 100 pixels.
  f.Selector->SetImageCrop(TRect(100, 0, 400, 300));
  // Setting the crop raised an event of its own, which must not count as a key's change.
  f.Changes = 0;
  f.Selector->Perform(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(Text(TRect(100, 0, 400, 300)), f.Crop());
  EXPECT_EQ(0, f.Changes) << "at the right edge nothing changes";
  f.Selector->Perform(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(0, f.Changes);
  f.Selector->Perform(WM_KEYDOWN, VK_LEFT, 0);
  // One key press moves the crop by one image pixel and keeps its size.
  EXPECT_EQ(Text(TRect(99, 0, 399, 300)), f.Crop());
  EXPECT_EQ(1, f.Changes);
  // Without this flag the form's keyboard navigation would use the arrow keys to move the focus,
  // and they would not reach the selector.
  EXPECT_TRUE(f.Selector->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS);
}

TEST(SubImageSelector, CursorFollowsTheDragAPressWouldStart)
{
  TSelectorForm f(TSize(200, 100));
  // Image at (100, 100, 300, 200), crop (0, 0, 100, 100) on (100, 100, 200, 200).
  const struct
  {
    TPoint P;
    TCursor Cursor;
  } cases[] = {
      {TPoint(150, 150), crSizeAll},
      {TPoint(250, 150), crCross},
      {TPoint(101, 101), crSizeNWSE},
      {TPoint(198, 101), crSizeNESW},
      {TPoint(101, 150), crSizeWE},
      {TPoint(150, 198), crSizeNS},
      {TPoint(20, 20), crDefault}, // outside the image
  };
  // No button is pressed here: GetCursor works from the point alone, using the hit areas a press
  // would use. The crop is 100 pixels wide on the control, so its handles are 12 pixels.
  for (const auto& c : cases)
    EXPECT_EQ(c.Cursor, f.Selector->GetCursor(c.P)) << Text(c.P);
}

TEST(SubImageSelector, TheHighlightedHandleFollowsThePointerOnlyWithoutAButton)
{
  TSelectorForm f;
  // Crop (0, 0, 300, 300): the left handle and the crop's inside.
  const TPoint handle(1, 150), inside(150, 150);
  f.Selector->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(handle.X, handle.Y));
  // The loop below rests on this starting point, because a highlight that stays put is only
  // visible if it began on the left handle.
  ASSERT_EQ(sfeLeft, f.Selector->HitCode());
  const struct
  {
    const char* Name;
    WPARAM Keys;
    bool Follows;
  } moves[] = {{"right button", MK_RBUTTON, false}, {"middle button", MK_MBUTTON, false}, {"no button", 0, true}};
  // The order of the cases matters. The moves with a button held must leave sfeLeft in place, and
  // the one without a button comes last because it changes the highlight to sfeClient.
  for (const auto& m : moves)
  {
    f.Selector->Perform(WM_MOUSEMOVE, m.Keys, MAKELPARAM(inside.X, inside.Y));
    EXPECT_EQ(m.Follows ? sfeClient : sfeLeft, f.Selector->HitCode()) << m.Name;
  }
}

TEST(SubImageSelector, EverythingOutsideTheCropIsDarkened)
{
  TSelectorForm f;
  f.Selector->SetImageCrop(TRect(100, 50, 300, 250));
  // The handler stands in for the picture and paints it plain white, so darkening shows up as a
  // lower value against 255.
  f.Selector->OnPaint = [](TObject*, TCanvas* ACanvas, const TRect& AImageRect) {
    ACanvas->Brush()->SetColor(clWhite);
    ACanvas->FillRect(AImageRect);
  };
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(400, 300);
  f.Selector->PaintTo(bitmap->Canvas(), 0, 0);
  // Reading one channel is enough, as the picture is white.
  auto red = [&](int32_t X, int32_t Y) { return int32_t(GetRValue(GetPixel(bitmap->Canvas()->Handle(), X, Y))); };
  // The points lie left of, right of and above the crop. The tolerance of 1 allows for rounding in
  // the blending.
  for (const TPoint& p : {TPoint(20, 20), TPoint(350, 280), TPoint(200, 20)})
    EXPECT_NEAR(95, red(p.X, p.Y), 1) << Text(p);
  EXPECT_EQ(255, red(200, 150)) << "inside the crop";
}

namespace
{
// Switches the design state of a component, which only the component classes set.
class TComponentStateAccess : public TComponent
{
public:
  static void SetDesigning(TComponent* AComponent, bool AValue)
  {
    auto* access = static_cast<TComponentStateAccess*>(AComponent);
    // The whole set is read, changed and written back, so the other state flags survive.
    TComponentState state = access->ComponentState();
    if (AValue)
      state.Include(csDesigning);
    else
      state.Exclude(csDesigning);
    access->SetComponentState(state);
  }
};

// A picture class of the test's own, which the box's registry does not list.
class TOwnPicture : public TVYRImagePictureImageList
{
  VYR_IMAGE_PICTURE(TOwnPicture, TVYRImagePictureImageList)
public:
  using TVYRImagePictureImageList::TVYRImagePictureImageList;
  static String GetDescription() { return L"Own"; }
};
VYR_IMPLEMENT_CLASS_F(TOwnPicture, TVYRImagePictureImageList, &vyImagePictureFactory<TOwnPicture>)

// A shown form with a 100 x 100 image box and a list of three 32 x 16 images.
struct TImageBoxForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRImageBox* Box;
  TVYRImageList* Images;

  TImageBoxForm()
  {
    // The form, the list and the box get names because the streaming test finds the box and the
    // list by them.
    Form->SetName(L"Source");
    Form->SetBounds(100, 100, 300, 300);
    Images = New<TVYRImageList>(Form);
    Images->SetName(L"Images");
    Images->SetSize(32, 16);
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->SetPixelFormat(pf32bit);
    // The list cuts the bitmap into its own image size, so 96 x 16 gives three images of 32 x 16
    // with indexes 0 to 2.
    bitmap->SetSize(96, 16);
    bitmap->Canvas()->Brush()->SetColor(clRed);
    bitmap->Canvas()->FillRect(TRect(0, 0, 96, 16));
    Images->AddBitmap(bitmap.Get());
    Box = New<TVYRImageBox>(Form);
    Box->SetName(L"Box");
    Box->SetBounds(0, 0, 100, 100);
    Box->SetParent(Form);
    Form->Show();
  }
  ~TImageBoxForm() { Form->Free(); }
  TImageBoxForm(const TImageBoxForm&) = delete;
  TImageBoxForm& operator=(const TImageBoxForm&) = delete;

  TVYRImagePictureImageList* UseImageList(int32_t AIndex)
  {
    // Setting the class makes the box create a picture of that class, which is what makes the cast
    // below valid. The returned picture belongs to the box, so callers must not free it.
    Box->SetPictureClass(TVYRImagePictureImageList::ClassRef());
    auto* picture = static_cast<TVYRImagePictureImageList*>(Box->Picture());
    picture->SetImages(Images);
    picture->SetImageIndex(AIndex);
    return picture;
  }
};
} // namespace

// The image is 32 x 16 in a 100 x 100 box. Proportional stretching scales it by 3.125 to 100 x 50,
// which leaves 25 above and below. Normal keeps its size and centres it at (100 - 32) / 2 = 34 and
// (100 - 16) / 2 = 42.
TEST(ImageBox, PicturesFitIntoTheBox)
{
  TImageBoxForm f;
  EXPECT_EQ(Text(TRect()), Text(f.Box->PictureRect())) << "no picture";
  f.UseImageList(1);
  const struct
  {
    TVYRFitMode Mode;
    TRect Expected;
  } cases[] = {
      {afmProportionalStretch, TRect(0, 25, 100, 75)},
      {afmNormal, TRect(34, 42, 66, 58)},
      {afmStretch, TRect(0, 0, 100, 100)},
  };
  for (const auto& c : cases)
  {
    f.Box->SetFitMode(c.Mode);
    EXPECT_EQ(Text(c.Expected), Text(f.Box->PictureRect())) << int(c.Mode);
  }
  EXPECT_EQ(String(L"TVYRImagePictureImageList"), f.Box->PictureClassName());
  EXPECT_TRUE(f.Box->PictureClass() == TVYRImagePictureImageList::ClassRef());
}

TEST(ImageBox, GlyphPicturesResolveTheirSkinTexture)
{
  TImageBoxForm f;
  f.Box->SetAutoSize(true);
  f.Box->SetPictureClass(TVYRImagePictureGlyph::ClassRef());
  auto* picture = static_cast<TVYRImagePictureGlyph*>(f.Box->Picture());
  EXPECT_TRUE(picture->IsEmpty());
  EXPECT_EQ(100, f.Box->Width()) << "an empty glyph sizes nothing";
  // A skin texture by its ID: the picture is a frame of it, and the box takes its size.
  picture->Glyph()->SetID(L"Labels.Textures.Icons");
  ASSERT_FALSE(picture->IsEmpty());
  const TSize size = picture->GetSize();
  // The texture's size comes from the skin, so the test asks only that it is not empty and that
  // the box matches it.
  EXPECT_GT(size.cx, 0);
  EXPECT_EQ(size.cx, f.Box->Width());
  EXPECT_EQ(size.cy, f.Box->Height());

  // Another box's picture copies the glyph through the box's Picture.
  auto* other = New<TVYRImageBox>(f.Form);
  other->SetPicture(picture);
  ASSERT_NE(nullptr, other->Picture());
  // The second box holds an object of its own, so the two pictures can change and go separately.
  EXPECT_NE(static_cast<TVYRImagePicture*>(picture), other->Picture());
  EXPECT_EQ(String(L"Labels.Textures.Icons"), static_cast<TVYRImagePictureGlyph*>(other->Picture())->Glyph()->ID());
}

TEST(ImageBox, EmptyPicturesKeepTheSizeAndListsThatGoAreDropped)
{
  TImageBoxForm f;
  f.Box->SetAutoSize(true);
  TVYRImagePictureImageList* picture = f.UseImageList(-1);
  EXPECT_TRUE(picture->IsEmpty());
  EXPECT_EQ(100, f.Box->Width()) << "an index of -1 draws nothing and sizes nothing";
  EXPECT_EQ(100, f.Box->Height());
  // Index 0 makes the picture non-empty, and the automatic sizing then takes the box from 100 x
  // 100 to 32 x 16.
  picture->SetImageIndex(0);
  EXPECT_EQ(32, f.Box->Width());
  EXPECT_EQ(16, f.Box->Height());

  // The list goes: the picture forgets it and is empty.
  f.Images->Free();
  f.Images = nullptr;
  EXPECT_EQ(nullptr, picture->Images());
  EXPECT_TRUE(picture->IsEmpty());
  // Forces a repaint and handles it within the test, so drawing with the list gone is exercised
  // too.
  f.Box->Invalidate();
  Application->ProcessMessages();
}

TEST(ImageBox, OnlyRegisteredPictureClassesAreTaken)
{
  TImageBoxForm f;
  // The registry is shared by the whole process, so a test that registers a class must take it out
  // again or this count of two fails.
  const int32_t count = TVYRImageBox::RegisteredCount();
  ASSERT_EQ(2, count);
  EXPECT_EQ(String(L"Glyph"), TVYRImageBox::Registered(0).GetDescription());
  EXPECT_EQ(String(L"ImageList"), TVYRImageBox::Registered(1).GetDescription());
  TVYRImageBox::Register(TVYRImagePictureGlyph::ClassRef());
  EXPECT_EQ(count, TVYRImageBox::RegisteredCount()) << "registered twice, listed once";
  EXPECT_TRUE(TVYRImageBox::GetClassByDescription(L"ImageList") == TVYRImagePictureImageList::ClassRef());
  // Descriptions are compared with their case.
  EXPECT_FALSE(TVYRImageBox::GetClassByDescription(L"imagelist"));
  EXPECT_EQ(String(L"Glyph"), TVYRImageBox::GetDescriptionByClass(TVYRImagePictureGlyph::ClassRef()));

  ExpectRaises<EClassNotFound>([&] { f.Box->SetPictureClassName(L"TNoSuchPicture"); }, L"Class TNoSuchPicture not found");
  // A class the streaming registry knows but that is no picture is refused the same way.
  RegisterClass(TVYRLabel::StaticClass());
  // The guard takes the label class out again even when an assertion ends the test early.
  TLeaveGuard unregister([] { UnRegisterClass(TVYRLabel::StaticClass()); });
  ExpectRaises<EClassNotFound>([&] { f.Box->SetPictureClassName(L"TVYRLabel"); }, L"Class TVYRLabel not found");
  // A refused name changes nothing: the box had no picture and still has none.
  EXPECT_EQ(nullptr, f.Box->Picture());
  f.Box->SetPictureClassName(L"TVYRImagePictureGlyph");
  ASSERT_NE(nullptr, f.Box->Picture());
  EXPECT_TRUE(f.Box->Picture()->IsEmpty()) << "a glyph without a picture";
  // No name is no registered class either; a nil picture is the way to clear.
  ExpectRaises<EClassNotFound>([&] { f.Box->SetPictureClassName(L""); }, L"Class  not found");
  // The refused empty name leaves the glyph picture in place.
  ASSERT_NE(nullptr, f.Box->Picture());
  f.Box->SetPicture(nullptr);
  EXPECT_EQ(nullptr, f.Box->Picture());
  EXPECT_EQ(L"", f.Box->PictureClassName());
}

TEST(ImageBox, APictureOfAnyClassIsTakenAndUnregisteringLeavesTheStreamingRegistry)
{
  TImageBoxForm f;
  // A picture the caller made, of a class the box's registry does not list.
  TFreeGuard<TOwnPicture> own(New<TOwnPicture>(nullptr));
  own->SetImages(f.Images);
  own->SetImageIndex(2);
  f.Box->SetPicture(own.Get());
  ASSERT_NE(nullptr, f.Box->Picture());
  // The box's picture has the exact class of the one handed in, not the nearest registered one.
  EXPECT_EQ(TOwnPicture::StaticClass(), f.Box->Picture()->ClassType());
  EXPECT_EQ(2, static_cast<TOwnPicture*>(f.Box->Picture())->ImageIndex());
  EXPECT_TRUE(f.Box->PictureClass() == TOwnPicture::ClassRef());
  EXPECT_EQ(String(L"TOwnPicture"), f.Box->PictureClassName());

  // Unregistering takes the class from the streaming registry, whether listed here or not.
  for (const bool listed : {false, true})
  {
    if (listed)
      TVYRImageBox::Register(TOwnPicture::ClassRef());
    else
      RegisterClass(TOwnPicture::StaticClass());
    // Holds in both rounds, so registering with the box also enters the class in the streaming
    // registry.
    ASSERT_EQ(TOwnPicture::StaticClass(), GetClass(L"TOwnPicture"));
    const int32_t count = TVYRImageBox::RegisteredCount();
    TVYRImageBox::Unregister(TOwnPicture::ClassRef());
    EXPECT_EQ(nullptr, GetClass(L"TOwnPicture")) << (listed ? "listed" : "for streaming only");
    // The count drops only when the class was listed, so unregistering an unlisted one leaves the
    // other entries alone.
    EXPECT_EQ(listed ? count - 1 : count, TVYRImageBox::RegisteredCount());
    EXPECT_FALSE(TVYRImageBox::FindPictureClass(TOwnPicture::StaticClass()));
  }
}

// On reading, the picture's properties need an object to go into, and the class name is what
// creates it. The name therefore has to come first in the stream.
TEST(ImageBox, StreamsThePictureClassBeforeThePicture)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    // The source form lives only in this block, so nothing read later can refer to its components
    // by mistake.
    TImageBoxForm f;
    f.UseImageList(2);
    f.Box->SetFitMode(afmFit);
    TWriter writer(stream.Get());
    writer.WriteRootComponent(f.Form);
  }
  // The reader creates the box from the class name in the stream, so the class must be registered
  // before reading.
  RegisterClass(TVYRImageBox::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TVYRImageBox::StaticClass()); });
  // Writing left the position at the end, so reading needs it back at the start.
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  // The form streams its controls only: the list the picture names is there beforehand.
  New<TVYRImageList>(read)->SetName(L"Images");
  ReadComponentFromStream(stream.Get(), read);
  auto* box = static_cast<TVYRImageBox*>(read->FindComponent(L"Box"));
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(afmFit, box->FitMode());
  ASSERT_NE(nullptr, box->Picture());
  ASSERT_EQ(String(L"TVYRImagePictureImageList"), box->PictureClassName());
  auto* picture = static_cast<TVYRImagePictureImageList*>(box->Picture());
  EXPECT_EQ(2, picture->ImageIndex());
  // The stream holds only the list's name, and it resolves to the list of the form being read.
  EXPECT_EQ(read->FindComponent(L"Images"), picture->Images());
}

TEST(ImageBox, DesignTimeShowsOnlyTheHatchOfAnEmptyBox)
{
  TImageBoxForm f;
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(100, 100);
  // Each pass starts from solid lime, so a pixel that is still lime afterwards is one the box did
  // not paint.
  auto paint = [&] {
    bitmap->Canvas()->Brush()->SetColor(clLime);
    bitmap->Canvas()->FillRect(TRect(0, 0, 100, 100));
    TVYRControlHelper::PaintTo(f.Box, bitmap->Canvas(), 0, 0);
  };
  auto limeCount = [&] {
    int32_t n = 0;
    // Steps of 7 from 0 to 98 give 15 samples a side, 15 * 15 = 225 in all.
    for (int32_t y = 0; y < 100; y += 7)
      for (int32_t x = 0; x < 100; x += 7)
        n += GetPixel(bitmap->Canvas()->Handle(), x, y) == RGB(0, 255, 0) ? 1 : 0;
    return n;
  };
  paint();
  EXPECT_EQ(15 * 15, limeCount()) << "nothing at run time";
  TComponentStateAccess::SetDesigning(f.Box, true);
  paint();
  EXPECT_EQ(0, limeCount()) << "the hatch everywhere";
  // Switched back so that the box is torn down in its run-time state.
  TComponentStateAccess::SetDesigning(f.Box, false);
}
