// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.Threading.h"
#include "VYR.UI.Controls.Base.Placement.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

namespace
{
// A windowless owner whose own content measures 40 x 12; it lays its sub-control out on every
// resize and counts the layouts.
class TCarrier : public TGraphicControl
{
  VYR_CLASS(TCarrier, TGraphicControl)
public:
  explicit TCarrier(TComponent* AOwner) : TGraphicControl(AOwner)
  {
    // The options object belongs to the carrier, which frees it in BeforeDestruction;
    // SetSubControl copies values into it and never replaces the pointer.
    FSubControl = New<TVYRSubControlOptions>(static_cast<TControl*>(this));
  }
  void BeforeDestruction() override
  {
    TGraphicControl::BeforeDestruction();
    FSubControl->Free();
  }
  TVYRSubControlOptions* SubControl() const { return FSubControl; }
  void SetSubControl(TVYRSubControlOptions* AValue) { FSubControl->Assign(AValue); }
  int32_t Layouts = 0;
  TRect Content;

  VYR_PUBLISHED_INLINE_BEGIN(TCarrier)
    VYR_PROPERTY(SubControl),
  VYR_PUBLISHED_INLINE_END

protected:
  bool CanAutoSize(int32_t& AWidth, int32_t& AHeight) override
  {
    // The two calls bracket the carrier's own measure. AfterAutoSize receives 40 x 12 by reference
    // and enlarges it, for example to 145 x 24 with the button on the right.
    FSubControl->BeforeAutoSize(AWidth, AHeight);
    AWidth = 40;
    AHeight = 12;
    FSubControl->AfterAutoSize(AWidth, AHeight);
    return true;
  }
  void Resize() override
  {
    ++Layouts;
    // AlignControl places the sub-control and cuts its room out of this rectangle, so Content ends
    // up as what is left for the carrier's own drawing.
    Content = GetClientRect();
    FSubControl->AlignControl(Content);
    TGraphicControl::Resize();
  }
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TGraphicControl::Notification(AComponent, AOperation);
    if (AOperation == opRemove && FSubControl)
      FSubControl->Notification(AComponent);
  }

private:
  TVYRSubControlOptions* FSubControl;
};
VYR_IMPLEMENT_CLASS(TCarrier, TGraphicControl)

// A form with a carrier at (10, 10) and a 100 x 24 button for it to carry.
struct TCarrierForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TCarrier* Carrier;
  TButton* Button;
  TCarrierForm()
  {
    Form->SetBounds(0, 0, 400, 300);
    Carrier = New<TCarrier>(Form);
    Carrier->SetBounds(10, 10, 60, 20);
    Carrier->SetParent(Form);
    // The button gets an owner but no parent: joining the carrier's parent is the job of
    // SetControl, and the tests check it.
    Button = New<TButton>(Form);
    Button->SetBounds(200, 200, 100, 24);
  }
  // The form owns the carrier and the button, so freeing it frees them too.
  ~TCarrierForm() { Form->Free(); }
  TCarrierForm(const TCarrierForm&) = delete;
  TCarrierForm& operator=(const TCarrierForm&) = delete;
};

// Runs the queued main-thread calls.
void RunQueued()
{
  // Two queues are emptied: window messages first, then the calls waiting for the main thread.
  Application->ProcessMessages();
  TVYRMainThread::CheckSynchronize();
}
} // namespace

TEST(SubControlOptions, AutoSizeMakesRoomBesideTheContent)
{
  struct TCase
  {
    TVYRBorder Position;
    TVYRBoolean Align;
    TSize Expected;
  } cases[] = {
      {mRight, TVYRBoolean::Default, TSize(40 + 5 + 100, 24)}, // the button lends its height
      {mLeft, TVYRBoolean::Default, TSize(40 + 5 + 100, 24)},
      {mTop, TVYRBoolean::False, TSize(100, 12 + 2 + 24)}, // and its own width on top or below
      {mBottom, TVYRBoolean::False, TSize(100, 12 + 2 + 24)},
  };
  for (const TCase& c : cases)
  {
    TCarrierForm f;
    f.Carrier->SubControl()->SetPosition(c.Position);
    f.Carrier->SubControl()->SetAlign(c.Align);
    f.Carrier->SubControl()->SetControl(f.Button);
    // Turned on last, with position, alignment and control already set. The gap is 5 pixels beside
    // the content and 2 above or below it, which gives 145 x 24 and 100 x 38.
    f.Carrier->SetAutoSize(true);
    EXPECT_EQ(c.Expected.cx, f.Carrier->Width()) << int(c.Position);
    EXPECT_EQ(c.Expected.cy, f.Carrier->Height()) << int(c.Position);
    EXPECT_EQ(f.Form, f.Button->Parent()) << "the control joins the owner's parent";
  }
}

TEST(SubControlOptions, PlacesTheControlBesideTheContent)
{
  TCarrierForm f;
  f.Carrier->SetBounds(10, 10, 300, 40);
  TVYRSubControlOptions* options = f.Carrier->SubControl();
  options->SetControl(f.Button);
  // Right, centred at its own height; the content loses the control and the gap.
  EXPECT_EQ(Text(TRect(210, 18, 310, 42)), Text(f.Button->BoundsRect()));
  // The button's bounds are in the form's coordinates and the content is in the carrier's own: 300
  // - 100 - 5 = 195. The button's top is 10 + (40 - 24) / 2 = 18.
  EXPECT_EQ(Text(TRect(0, 0, 195, 40)), Text(f.Carrier->Content));

  options->SetPosition(mLeft);
  EXPECT_EQ(Text(TRect(10, 18, 110, 42)), Text(f.Button->BoundsRect()));
  EXPECT_EQ(Text(TRect(105, 0, 300, 40)), Text(f.Carrier->Content));
  options->SetAlign(TVYRBoolean::True);
  EXPECT_EQ(Text(TRect(10, 10, 110, 50)), Text(f.Button->BoundsRect())) << "stretched over the content height";

  options->SetAlign(TVYRBoolean::False);
  options->SetPosition(mBottom);
  // The height of 40 is left over from the stretch above, since the button keeps the size it has.
  // Its top is therefore 50 - 40 = 10, which covers the whole carrier.
  EXPECT_EQ(Text(TRect(10, 10, 110, 50)), Text(f.Button->BoundsRect())) << "its own width";
  options->SetAlign(TVYRBoolean::Default);
  // Default depends on the side: on the left or right the button kept its own height, while on the
  // bottom it takes the carrier's full width.
  EXPECT_EQ(Text(TRect(10, 10, 310, 50)), Text(f.Button->BoundsRect())) << "stretched over the width";
  EXPECT_EQ(alNone, f.Button->Align());
}

TEST(SubControlOptions, RefusesTheOwnerAndItsParents)
{
  TCarrierForm f;
  TVYRSubControlOptions* options = f.Carrier->SubControl();
  ExpectRaises<EInvalidArgument>([&] { options->SetControl(f.Carrier); }, L"The control cannot be set as sub-control");
  ExpectRaises<EInvalidArgument>([&] { options->SetControl(f.Form); }, L"The control cannot be set as sub-control");
  EXPECT_EQ(nullptr, options->Control());

  // A control that later moves to another parent is let go at the next check.
  options->SetControl(f.Button);
  TPanel* panel = New<TPanel>(f.Form);
  panel->SetParent(f.Form);
  f.Button->SetParent(panel);
  // Validate both reports the mismatch and drops the link, which is why Control() is empty right
  // after it.
  EXPECT_FALSE(options->Validate());
  EXPECT_EQ(nullptr, options->Control());
}

TEST(SubControlOptions, AMoveByCodeRelaysTheOwnerOutOnceLater)
{
  TCarrierForm f;
  f.Form->Show();
  TVYRSubControlOptions* options = f.Carrier->SubControl();
  options->SetControl(f.Button);
  ASSERT_TRUE(f.Button->HandleAllocated());
  // Runs whatever the first placement queued, so that the counter read below is at rest and the
  // later difference comes from the move alone.
  RunQueued();
  const TRect placed = f.Button->BoundsRect();
  const int32_t before = f.Carrier->Layouts;

  f.Button->SetBounds(250, 150, 100, 24);
  EXPECT_EQ(before, f.Carrier->Layouts) << "not at once";
  RunQueued();
  EXPECT_EQ(before + 1, f.Carrier->Layouts);
  EXPECT_EQ(Text(placed), Text(f.Button->BoundsRect())) << "the owner put it back";
  RunQueued();
  EXPECT_EQ(before + 1, f.Carrier->Layouts) << "the owner's own move queues nothing";
}

TEST(SubControlOptions, FollowsTheOwnerAndLetsGo)
{
  TCarrierForm f;
  f.Form->Show();
  TVYRSubControlOptions* options = f.Carrier->SubControl();
  EXPECT_EQ(options, TVYRSubControlOptions::TryGet(f.Carrier));
  EXPECT_EQ(nullptr, TVYRSubControlOptions::TryGet(f.Button));

  f.Carrier->SetVisible(false);
  options->SetControl(f.Button);
  EXPECT_FALSE(f.Button->Visible()) << "a hidden owner hides it";
  f.Carrier->SetVisible(true);
  // The carrier does not pass its visibility changes on to the options, so the button stays hidden
  // until this call.
  options->UpdateVisibility();
  EXPECT_TRUE(f.Button->Visible());

  // Detached, the control is watched no more.
  options->SetControl(nullptr);
  // Calls queued while the button was still attached must run before the counter is read.
  RunQueued();
  const int32_t layouts = f.Carrier->Layouts;
  f.Button->SetBounds(300, 10, 100, 24);
  RunQueued();
  EXPECT_EQ(layouts, f.Carrier->Layouts);
  EXPECT_EQ(Text(TRect(300, 10, 400, 34)), Text(f.Button->BoundsRect()));

  // A freed control is detached by its free notification.
  options->SetControl(f.Button);
  // The free notification arrives through TCarrier::Notification, which forwards opRemove to the
  // options.
  f.Button->Free();
  EXPECT_EQ(nullptr, options->Control());

  TCarrierForm g;
  g.Carrier->SubControl()->SetControl(g.Button);
  g.Carrier->SubControl()->SetPosition(mTop);
  TCarrierForm h;
  // The button of g now serves carriers on two forms. As h is declared after g it is destroyed
  // first, while the button it refers to still exists.
  h.Carrier->SubControl()->Assign(g.Carrier->SubControl());
  EXPECT_EQ(mTop, h.Carrier->SubControl()->Position());
  EXPECT_EQ(g.Button, h.Carrier->SubControl()->Control()) << "assigned control, position and alignment";
}

TEST(DeferPlacementUpdate, MovesOnlyWhatDiffers)
{
  TCarrierForm f;
  f.Form->Show();
  TButton* windowed = f.Button;
  windowed->SetParent(f.Form);
  TButton* later = New<TButton>(f.Form); // no window yet
  TCarrier* plain = f.Carrier;

  TVYRDeferPlacementUpdate* batch = New<TVYRDeferPlacementUpdate>();
  // Declared after the form scope, so the batch is freed before the controls it names.
  TLeaveGuard free([batch] { batch->Free(); });
  batch->Apply(); // empty: nothing
  batch->Add(windowed, 1, 2, 30, 40);
  batch->Add(windowed, TRect(5, 6, 55, 36)); // replaces
  batch->Add(later, TRect(7, 8, 17, 18));
  // Its present bounds are added on purpose: TCarrier counts its layouts, which would reveal a
  // needless resize.
  batch->Add(plain, plain->BoundsRect());
  EXPECT_EQ(Text(TRect(5, 6, 55, 36)), Text(batch->GetBounds(windowed)));
  ASSERT_TRUE(windowed->HandleAllocated());
  ASSERT_FALSE(later->HandleAllocated());
  const int32_t layouts = plain->Layouts;

  batch->Apply();
  EXPECT_EQ(Text(TRect(5, 6, 55, 36)), Text(windowed->BoundsRect()));
  RECT r;
  GetWindowRect(windowed->Handle(), &r);
  // GetWindowRect answers in screen coordinates. Both corners are mapped to the form's client
  // area, so the real window is compared and not just the bounds the control has stored.
  MapWindowPoints(nullptr, f.Form->Handle(), reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(Text(TRect(5, 6, 55, 36)), Text(TRect(r))) << "the window moved";
  EXPECT_EQ(Text(TRect(7, 8, 17, 18)), Text(later->BoundsRect())) << "without a window: through its bounds";
  EXPECT_EQ(layouts, plain->Layouts) << "unchanged bounds are not touched";
}
