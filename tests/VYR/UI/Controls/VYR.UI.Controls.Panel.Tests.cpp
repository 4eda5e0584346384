// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.Panel.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// Checks a panel's window events and its painting, each on a fresh form that owns the panel and is
// freed on leave. The event test logs whether a handle exists whenever a window is created or
// destroyed. The paint test sends WM_PAINT with a bitmap's device context, so that the pixels can
// be read both inside OnPaint and afterwards.
struct TPanelForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRPanel* Panel;
  TPanelForm()
  {
    Form->SetBounds(30, 30, 300, 200);
    Panel = New<TVYRPanel>(Form);
    Panel->SetBounds(10, 10, 120, 80);
    Panel->SetParent(Form);
  }
  ~TPanelForm() { Form->Free(); }
  TPanelForm(const TPanelForm&) = delete;
  TPanelForm& operator=(const TPanelForm&) = delete;
};
} // namespace

TEST(Panel, WindowEventsInOrder)
{
  TPanelForm f;
  std::vector<String> log;
  // The logged digit is the handle's state inside the event: 1 on creation, when the window
  // already exists, and 0 on destruction, when the handle is already gone.
  f.Panel->OnHandleCreate = [&](TObject* Sender) {
    log.push_back(L"create " + IntToStr(static_cast<TVYRPanel*>(Sender)->HandleAllocated()));
  };
  f.Panel->OnHandleDestroy = [&](TObject* Sender) {
    log.push_back(L"destroy " + IntToStr(static_cast<TVYRPanel*>(Sender)->HandleAllocated()));
  };
  EXPECT_TRUE(f.Panel->ControlStyle().Contains(csAcceptsControls));
  f.Panel->HandleNeeded();
  f.Panel->RecreateWnd();
  // Makes sure a window exists again after the recreation. The expected log allows just one
  // further create for both calls.
  f.Panel->HandleNeeded();
  EXPECT_NE(nullptr, f.Panel->Handle());
  EXPECT_TRUE(IsWindow(f.Panel->Handle()));
  const std::vector<String> expected = {L"create 1", L"destroy 0", L"create 1"};
  EXPECT_EQ(expected, log);

  // Destroyed with its parent's window too.
  log.clear();
  f.Form->DestroyHandle();
  EXPECT_EQ(std::vector<String>({L"destroy 0"}), log);
}

TEST(Panel, TransparentPanelPaintsOverItsParentsBackground)
{
  TPanelForm f;
  f.Form->SetColor(clRed);
  f.Panel->SetTransparent(true);
  // Without borders no frame is drawn over the parent's background.
  f.Panel->SetBorders(TVYRBorders{});
  f.Form->Show();
  Application->ProcessMessages();
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(120, 80);
  // White differs from the colours checked later, so a pixel that was never painted would fail the
  // test.
  bitmap->Canvas()->Brush()->SetColor(clWhite);
  bitmap->Canvas()->FillRect(TRect(0, 0, 120, 80));

  std::vector<COLORREF> seen;
  f.Panel->OnPaint = [&](TObject* Sender) {
    TCanvas* canvas = static_cast<TVYRPanel*>(Sender)->Canvas();
    // Sampled before the handler draws, and at (60, 40), well outside the 10 by 10 corner it
    // fills, so the same pixel can be checked again afterwards.
    seen.push_back(GetPixel(canvas->Handle(), 60, 40));
    // The handler draws over the background.
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(TRect(0, 0, 10, 10));
  };
  f.Panel->Perform(WM_PAINT, reinterpret_cast<WPARAM>(bitmap->Canvas()->Handle()), 0);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(clRed)), seen[0]) << "the parent's colour shows through before OnPaint";
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(clBlue)), GetPixel(bitmap->Canvas()->Handle(), 5, 5));
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(clRed)), GetPixel(bitmap->Canvas()->Handle(), 60, 40));

  // An opaque panel paints its own content first.
  seen.clear();
  f.Panel->SetTransparent(false);
  // Both content colours are the same, so the sampled pixel does not depend on how the two are
  // blended.
  f.Panel->Style()->ColorContent1()->SetAsColor(clLime);
  f.Panel->Style()->ColorContent2()->SetAsColor(clLime);
  f.Panel->Perform(WM_PAINT, reinterpret_cast<WPARAM>(bitmap->Canvas()->Handle()), 0);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(clLime)), seen[0]);
}
