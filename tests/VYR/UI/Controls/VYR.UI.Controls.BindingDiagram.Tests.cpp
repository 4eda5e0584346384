// Test resource: desktop
#include "BindingDiagramScope.h"
#include "System.TypInfo.h"
#include "VYR.Utils.DPIAware.h"

namespace
{
const TVYRBindingDiagramObjectPinModes In{opmInput};
const TVYRBindingDiagramObjectPinModes Out{opmOutput};

// Renders the whole control into an off-screen bitmap and reads back one pixel, so P is in the
// control's own coordinates and each call shows the state at that moment. A point outside the
// bitmap makes GetPixel return CLR_INVALID (0xFFFFFFFF), which the mask turns into plain white,
// 0xFFFFFF.
TColor PixelAt(TVYRBindingDiagram* ADiagram, const TPoint& P)
{
  TBitmap* bitmap = New<TBitmap>(ADiagram->Width(), ADiagram->Height());
  TFreeGuard<TBitmap> free(bitmap);
  // With 24 bits a pixel the colours come back exactly as painted, so the tests can compare them
  // for equality.
  bitmap->SetPixelFormat(pf24bit);
  ADiagram->PaintTo(bitmap->Canvas()->Handle(), 0, 0);
  return static_cast<TColor>(GetPixel(bitmap->Canvas()->Handle(), P.X, P.Y) & 0xFFFFFF);
}
} // namespace

TEST(BindingDiagramControl, BuiltWithItsDefaultsAndPublished)
{
  TDiagramScope scope;
  TVYRBindingDiagram* diagram = scope.Diagram;
  EXPECT_TRUE(diagram->FocusOnClick());
  EXPECT_TRUE(diagram->DoubleBuffered());
  EXPECT_TRUE(diagram->ControlStyle().Contains(csAcceptsControls));
  EXPECT_TRUE(diagram->Borders().IsEmpty());
  TVYRBindingDiagramOptionsBehavior* behavior = diagram->OptionsBehavior();
  EXPECT_TRUE(behavior->AllowCreateLinks() && behavior->AllowDeleteLinks() && behavior->AllowDeleteObjects() &&
              behavior->AllowEditLinks() && behavior->AllowMoveObjects());
  EXPECT_TRUE(diagram->OptionsView()->ShowCaption());
  EXPECT_EQ(L"Diagram.Colors.ObjectBorder", diagram->Style()->ColorObjectBorder()->ID());
  EXPECT_EQ(L"Diagram.Colors.LinkBaseColor", diagram->Style()->ColorLinkBaseColor()->ID());
  // GetPropInfo finds a property by name in the published type information, so a null result means
  // that the property is not published.
  for (const wchar_t* name : {L"Borders", L"OptionsBehavior", L"OptionsView", L"Style", L"OnLinkChanged",
           L"OnLinkChanging", L"OnLinkCreated", L"OnLinkCreating", L"OnLinkRemoving", L"OnObjectRemoving",
           L"OnSelectionChanged", L"StyleHint", L"StyleScrollBox", L"Padding", L"DoubleBuffered"})
    EXPECT_NE(nullptr, GetPropInfo(diagram, name)) << U8(name);

  // Assigning option groups copies them.
  TVYRBindingDiagramOptionsView* view = New<TVYRBindingDiagramOptionsView>(nullptr);
  // The group is built with nullptr and freed by the guard at the end of the test.
  TFreeGuard<TVYRBindingDiagramOptionsView> free(view);
  view->SetCardWidth(120);
  view->SetShowCaption(false);
  diagram->SetOptionsView(view);
  EXPECT_EQ(120, diagram->OptionsView()->CardWidth());
  EXPECT_FALSE(diagram->OptionsView()->ShowCaption());
  // The diagram keeps its own group object and takes over only the values, so freeing the source
  // group does not affect it.
  EXPECT_NE(view, diagram->OptionsView());
}

TEST(BindingDiagramControl, BordersNarrowTheEngineAndPaint)
{
  TDiagramScope scope;
  TVYRBindingDiagram* diagram = scope.Diagram;
  // Without borders the engine gets the full client area; this is the baseline for the one-pixel
  // inset below.
  EXPECT_EQ(Text(diagram->GetClientRect()), Text(scope.Engine()->Bounds()));
  diagram->SetBorders(TVYRBorders{mLeft, mTop, mRight, mBottom});
  const TRect client = diagram->GetClientRect();
  // Each border takes one pixel from its own side, so left and top grow by 1 while right and
  // bottom shrink by 1.
  EXPECT_EQ(Text(TRect(client.Left + 1, client.Top + 1, client.Right - 1, client.Bottom - 1)), Text(scope.Engine()->Bounds()));

  // The caption band is painted in its colour, the selection frame around a selected card.
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(100, 100), {In, Out});
  // A TColor holds blue, green and red from the high byte down, so this is a green and the
  // selection colour a red. GetPixel uses the same order, which lets the values be compared
  // directly.
  diagram->Style()->ColorObjectCaption()->SetAsColor(static_cast<TColor>(0x00A000));
  diagram->Style()->ColorObjectSelection()->SetAsColor(static_cast<TColor>(0x0000C0));
  TVYRBindingDiagramObjectViewInfo* view = scope.View(a);
  const TPoint caption(view->CaptionRect().Left + 1, view->CaptionRect().Top + 1);
  EXPECT_EQ(static_cast<TColor>(0x00A000), PixelAt(diagram, caption));
  const TRect border = view->BorderBounds();
  // Beside the caption band: no connector lies there.
  const TPoint outside(border.Left - 1, view->CaptionRect().Top + 2);
  // Read before the card is selected, so the match after SetSelectedObject can only come from the
  // selection frame.
  EXPECT_NE(static_cast<TColor>(0x0000C0), PixelAt(diagram, outside));
  diagram->SetSelectedObject(a);
  EXPECT_EQ(static_cast<TColor>(0x0000C0), PixelAt(diagram, outside));
}

TEST(BindingDiagramControl, ADpiChangeKeepsTheCardsInPlace)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(100, 40), {In});
  scope.Form->ScaleForPPI(144);
  // Positions scale with the form: 100 * 144 / 96 = 150 and 40 * 144 / 96 = 60.
  EXPECT_EQ(Text(TPoint(150, 60)), Text(a->Position()));
  EXPECT_EQ(144, scope.Engine()->CurrentDpi());
  EXPECT_EQ(144, scope.Diagram->Style()->TargetDPI());
  EXPECT_EQ(dpiApply(13, 144), scope.Root()->Margin());
  const TRect bounds = scope.View(a)->Bounds();
  // A card's position counts from inside the root's margin, so its bounds start at margin plus
  // position. 13 * 1.5 is 19.5, and the expectation leaves the rounding to dpiApply.
  EXPECT_EQ(Text(TPoint(dpiApply(13, 144) + 150, dpiApply(13, 144) + 60)), Text(bounds.TopLeft()));
  scope.Form->ScaleForPPI(96);
  // Scaling back must give the exact starting point, with no drift from the round trip.
  EXPECT_EQ(Text(TPoint(100, 40)), Text(a->Position()));
}

TEST(BindingDiagramControl, EventsSetOnTheControlComeFromTheEngine)
{
  TDiagramScope scope;
  TVYRBindingDiagram* diagram = scope.Diagram;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  std::vector<TObject*> senders;
  diagram->SetOnLinkCreating([&](TObject* Sender, TVYRBindingDiagramObjectPin*, TVYRBindingDiagramObjectPin*, bool&) {
    senders.push_back(Sender);
  });
  diagram->SetOnLinkCreated([&](TObject* Sender, TVYRBindingDiagramLink*) { senders.push_back(Sender); });
  diagram->SetOnLinkChanging(
      [&](TObject* Sender, TVYRBindingDiagramLink*, TVYRBindingDiagramObjectPin*, TVYRBindingDiagramObjectPin*, bool&) {
        senders.push_back(Sender);
      });
  diagram->SetOnLinkChanged([&](TObject* Sender, TVYRBindingDiagramLink*) { senders.push_back(Sender); });
  // The handler leaves its bool argument alone, so the engine's answer stays true; the same holds
  // for DoLinkChanging below.
  EXPECT_TRUE(scope.Engine()->DoLinkCreating(a->Pins(0), b->Pins(0)));
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
  scope.Engine()->DoLinkCreated(link);
  EXPECT_TRUE(scope.Engine()->DoLinkChanging(link, a->Pins(0), b->Pins(0)));
  scope.Engine()->DoLinkChanged(link);
  // Four entries for the four Do calls: AddLink on the data raises none of these events itself.
  ASSERT_EQ(4u, senders.size());
  for (TObject* sender : senders)
    EXPECT_EQ(scope.Engine(), sender);
  EXPECT_TRUE(static_cast<bool>(diagram->OnLinkChanged()));
}
