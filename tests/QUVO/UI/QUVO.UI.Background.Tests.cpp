// Test resource: desktop
#include "QUVO.UI.Background.h"
#include "System.Classes.Filer.h"
#include "TestUtils.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.UI.Controls.Buttons.h"
#include "Vcl.Forms.h"
#include "VYR.UI.Controls.Base.Container.h"

#include <algorithm>
#include <string>
#include <vector>

// Tests the background panel on two levels: what the library stores as resources, and what a live
// panel makes of them in layout, footer, colours and shared state. The resource tests read picture
// sets and configuration text straight from the library module. The panel tests build a form and
// panel in a scope object, change properties, pump messages, and then read the view info or a
// painted surface. Dark mode, the colour schema and the reference-counted dialog resources outlive
// a single test, so a setting or panel left behind by one test would change the results of
// another.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
HINSTANCE LibraryInstance()
{
  // The call takes no reference and loads nothing, so the library must already be in the process.
  // A null result would make the resource functions search the test executable instead.
  return GetModuleHandleW(L"QUVO.Runtime.dll");
}

// The raw bytes of a data resource of the library.
std::string ResourceBytes(const wchar_t* AName)
{
  // A resource that is missing gives the same empty string as one that can't be locked, so a
  // comparison with expected text fails instead of crashing.
  HRSRC info = FindResourceW(LibraryInstance(), AName, RT_RCDATA);
  if (!info)
    return std::string();
  HGLOBAL data = LoadResource(LibraryInstance(), info);
  const char* p = static_cast<const char*>(LockResource(data));
  // The resource has no terminating zero to rely on, so the length comes from SizeofResource and
  // zero bytes inside the data are kept.
  return p ? std::string(p, SizeofResource(LibraryInstance(), info)) : std::string();
}

// The premultiplied pixels of one frame.
std::vector<uint32_t> FramePixels(TVYRSkinImageSetItem* AItem, int32_t AFrame)
{
  std::vector<uint32_t> pixels;
  // The pixels are read row by row within the frame's rectangle, right and bottom excluded, so two
  // frames of equal size can be compared as whole vectors.
  const TRect r = AItem->FrameRect(AFrame);
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
    {
      TVYRPixel32 p{};
      AItem->GetPixel(x, y, p);
      // Blue goes into the lowest byte and alpha into the highest: B=1, G=2, R=3, A=4 gives
      // 0x04030201. Callers get the alpha back with a shift by 24.
      pixels.push_back(uint32_t(p.B) | uint32_t(p.G) << 8 | uint32_t(p.R) << 16 | uint32_t(p.A) << 24);
    }
  return pixels;
}
} // namespace

TEST(BackgroundPictures, EverySetHasItsFramesAtEveryDpi)
{
  struct TVariant
  {
    int32_t Dpi;
    int32_t Width;
    int32_t Height;
  };
  // Both brand pictures share this list. Its order matters, because entry i is compared with item
  // i of the loaded set.
  const std::vector<TVariant> brand = {{96, 85, 19}, {120, 118, 24}, {144, 151, 32}, {192, 177, 39}};
  struct TCase
  {
    const wchar_t* Name;
    int32_t Frames;
    std::vector<TVariant> Variants;
  } cases[] = {
      {L"BRANDBOX_IMAGE_LIGHT", 1, brand},
      {L"BRANDBOX_IMAGE_DARK", 1, brand},
      {L"BRANDBOX_SEARCH", 3, {{96, 16, 16}, {120, 20, 20}, {144, 24, 24}, {192, 32, 32}}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
    set->LoadFromResource(LibraryInstance(), c.Name, RT_RCDATA);
    // A fatal check, because the loop below indexes the set by the expected count and would run
    // past its end if the set were shorter.
    ASSERT_EQ(int32_t(c.Variants.size()), set->Count());
    for (size_t i = 0; i < c.Variants.size(); ++i)
    {
      const TVariant& v = c.Variants[i];
      TVYRSkinImageSetItem* item = set->Items(int32_t(i));
      SCOPED_TRACE(v.Dpi);
      EXPECT_EQ(v.Dpi, item->DPI());
      EXPECT_EQ(c.Frames, item->FrameCount());
      EXPECT_EQ(ilVertical, item->Layout());
      EXPECT_EQ(isCenter, item->StretchMode());
      EXPECT_TRUE(item->AllowColoration());
      EXPECT_EQ(TSize(v.Width, v.Height), item->FrameSize());
      // The frames are stacked vertically, so only the height grows with their number: the search
      // picture at 96 DPI has 3 frames of 16 x 16 and is 16 x 48 in total.
      EXPECT_EQ(TSize(v.Width, v.Height * c.Frames), TSize(item->Width(), item->Height()));
      std::vector<std::vector<uint32_t>> frames;
      for (int32_t f = 0; f < c.Frames; ++f)
      {
        frames.push_back(FramePixels(item, f));
        // One pixel with a non-zero alpha is enough for a frame to count as drawn, which catches a
        // frame that is present but fully transparent.
        bool drawn = false;
        for (uint32_t p : frames.back())
          drawn = drawn || (p >> 24) != 0;
        EXPECT_TRUE(drawn) << "frame " << f;
      }
      // Each state of the search button must be told apart.
      for (size_t a = 0; a < frames.size(); ++a)
        for (size_t b = a + 1; b < frames.size(); ++b)
          EXPECT_NE(frames[a], frames[b]) << "frames " << a << " and " << b;
    }
  }
}

TEST(BackgroundPictures, TheDarkBrandDiffersFromTheLightOne)
{
  TFreeGuard<TVYRSkinImageSet> light(New<TVYRSkinImageSet>());
  TFreeGuard<TVYRSkinImageSet> dark(New<TVYRSkinImageSet>());
  light->LoadFromResource(LibraryInstance(), L"BRANDBOX_IMAGE_LIGHT", RT_RCDATA);
  dark->LoadFromResource(LibraryInstance(), L"BRANDBOX_IMAGE_DARK", RT_RCDATA);
  // Equal counts are required first, since the loop uses the light set's count to index the dark
  // set too.
  ASSERT_EQ(light->Count(), dark->Count());
  for (int32_t i = 0; i < light->Count(); ++i)
    EXPECT_NE(FramePixels(light->Items(i), 0), FramePixels(dark->Items(i), 0)) << light->Items(i)->DPI();
}

// Compares the stored text byte for byte, so a changed line ending, a missing blank line between
// the sections or another key order fails. The colour triples are red, green, blue: 222,140,51 is
// DE, 8C, 33 in hex and appears as TColor 0x00338CDE in the footer colour test.
TEST(BackgroundPictures, TheConfigurationHoldsBothThemesWithCrLf)
{
  const std::string expected =
      "[Light]\r\nAccent=222,140,51\r\nContent=255,255,255\r\nMenuArea=250,250,250\r\n"
      "MenuAreaSeparator=240,240,240\r\nCaption=Segoe UI,0,-16,0\r\nDescription=Segoe UI,0,-10,0\r\n\r\n"
      "[Dark]\r\nAccent=200,119,32\r\nContent=42,42,42\r\nMenuArea=36,36,36\r\nMenuAreaSeparator=25,25,25\r\n"
      "Caption=Segoe UI,16777215,-16,0\r\nDescription=Segoe UI,16777215,-10,0\r\n";
  EXPECT_EQ(expected, ResourceBytes(L"BRANDBOX_CONFIG"));
}

// ---------------------------------------------------------------------------------------------
// The panel

namespace
{
// A panel named Background1 on a shown form, its client AWidth x AHeight at ADpi.
struct TPanelScope
{
  // The form has no owner, so the destructor below must free it. The panel and the buttons are
  // owned by the form and go with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TQUVOBackground* Panel = nullptr;

  explicit TPanelScope(int32_t AWidth = 600, int32_t AHeight = 400, int32_t ADpi = 96)
  {
    Form->SetBounds(20, 20, AWidth + 60, AHeight + 80);
    Panel = New<TQUVOBackground>(Form);
    Panel->SetName(L"Background1");
    Panel->SetParent(Form);
    // Scaling comes before the final SetBounds, so the requested size is in real pixels at the
    // target DPI. The other way round, a width of 1200 at 192 DPI would be scaled once more.
    if (ADpi != 96)
      Form->ScaleForPPI(ADpi);
    Panel->SetBounds(0, 0, AWidth, AHeight);
    Form->Show();
    // Lets the messages caused by showing and sizing run, so a test starts from a panel that has
    // settled.
    Application->ProcessMessages();
  }
  ~TPanelScope() { Form->Free(); }
  TPanelScope(const TPanelScope&) = delete;
  TPanelScope& operator=(const TPanelScope&) = delete;

  TQUVOBackgroundViewInfo* ViewInfo() const { return Panel->ViewInfo(); }
  // Name, caption and size are set before the parent, because SetParent is the step that makes the
  // panel create the footer link. The form owns the button, so tests may free it early or leave it
  // to the form.
  TVYRButton* AddButton(const String& AName, int32_t AWidth = 120)
  {
    auto* button = New<TVYRButton>(Form);
    button->SetName(AName);
    button->SetCaption(AName);
    button->SetWidth(AWidth);
    button->SetHeight(25);
    button->SetParent(Panel);
    return button;
  }
};

// TColor keeps red in the lowest byte, the reverse of the pixel packing used for frames, and the
// alpha is dropped: R=DE, G=8C, B=33 gives 0x00338CDE.
TColor ColorAt(TVYRDib* ADib, int32_t X, int32_t Y)
{
  const TVYRPixel32 p = ADib->GetPixel(X, Y);
  return TColor(uint32_t(p.R) | uint32_t(p.G) << 8 | uint32_t(p.B) << 16);
}

// The panel (without its child windows' pixels mattering) painted into a surface.
TVYRDib* Painted(TQUVOBackground* APanel)
{
  // The guard frees the surface if painting raises an exception. Only after a complete paint does
  // Release pass it on, and the caller then has to free it.
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(APanel->Width(), APanel->Height()));
  APanel->PaintTo(dib->Handle(), 0, 0);
  // GDI may still hold drawing calls in its batch, and reading the pixels directly would miss them
  // without this flush.
  GdiFlush();
  return dib.Release();
}

// Restores an application setting a test changes.
struct TAppearanceGuard
{
  // Both values are read when the guard is constructed, so it has to stand before the first
  // change. The destructor puts them back even when a fatal check leaves the test early.
  TVYRBoolean DarkMode = TVYRApplication::DarkMode();
  TVYRColorSchema Schema = TVYRApplication::ColorSchema();
  ~TAppearanceGuard()
  {
    TVYRApplication::SetDarkMode(DarkMode);
    TVYRApplication::SetColorSchema(Schema);
  }
};

// Comparing rectangles as text makes a failure print all four edges.
std::string RectText(const TRect& R)
{
  return "(" + std::to_string(R.Left) + ", " + std::to_string(R.Top) + ", " + std::to_string(R.Right) + ", " +
         std::to_string(R.Bottom) + ")";
}
} // namespace

// Checks each area of the panel in pixels at two scales. The numbers aren't all doubled, because
// the accent line and the brand picture have sizes of their own at each DPI.
TEST(BackgroundLayout, AreasAt96And192Dpi)
{
  struct TCase
  {
    int32_t Dpi, Width, Height;
    // At 96 DPI the accent is the last row of the 50 high caption bar, which leaves 49 rows above
    // it. The brand, 19 high, is centred there at (49 - 19) / 2 = 15, and the search picture, 16
    // high, at 16. At 192 DPI the accent takes 3 rows, so the brand, 39 high, starts at (97 - 39)
    // / 2 = 29.
    TRect CaptionBar, Accent, Brand, Search, Footer, FooterControls, Menu, Content, ContentBounds;
  } cases[] = {
      {96, 600, 400, TRect(0, 0, 600, 50), TRect(0, 49, 600, 50), TRect(15, 15, 100, 34), TRect(574, 16, 590, 32),
          TRect(0, 358, 600, 400), TRect(10, 360, 590, 400), TRect(0, 50, 150, 358), TRect(150, 50, 600, 358),
          TRect(10, 60, 590, 348)},
      {192, 1200, 800, TRect(0, 0, 1200, 100), TRect(0, 97, 1200, 100), TRect(29, 29, 206, 68), TRect(1148, 32, 1180, 64),
          TRect(0, 716, 1200, 800), TRect(20, 718, 1180, 800), TRect(0, 100, 300, 716), TRect(300, 100, 1200, 716),
          TRect(20, 120, 1180, 696)},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Dpi);
    TPanelScope scope(c.Width, c.Height, c.Dpi);
    // The width is given in 96 DPI units even on a panel that is already scaled: 150 gives a menu
    // area 300 pixels wide in the 192 DPI case.
    scope.Panel->SetMenuAreaWidth(150);
    scope.Panel->SetShowSearchBox(true);
    Application->ProcessMessages();
    // The expected areas hold only for this DPI and client size, so both are checked before
    // anything is compared with them.
    ASSERT_EQ(c.Dpi, scope.Panel->CurrentPPI());
    ASSERT_EQ(TRect(0, 0, c.Width, c.Height), scope.Panel->GetClientRect());
    TQUVOBackgroundViewInfo* v = scope.ViewInfo();
    EXPECT_EQ(RectText(c.CaptionBar), RectText(v->CaptionBar()));
    EXPECT_EQ(RectText(c.Accent), RectText(v->AccentArea()));
    EXPECT_EQ(RectText(c.Brand), RectText(v->ImageBrandArea()));
    EXPECT_EQ(RectText(c.Search), RectText(v->SearchButtonArea()));
    EXPECT_EQ(RectText(c.Footer), RectText(v->Footer()));
    EXPECT_EQ(RectText(c.FooterControls), RectText(v->FooterControlArea()));
    EXPECT_EQ(RectText(c.Menu), RectText(v->MenuArea()));
    EXPECT_EQ(RectText(c.Content), RectText(v->ContentArea()));
    EXPECT_EQ(RectText(c.ContentBounds), RectText(scope.Panel->GetContentBounds()));
    // The search button sits on its area; the caption text lies between the brand and it.
    EXPECT_TRUE(scope.Panel->SearchButton()->Visible());
    EXPECT_EQ(RectText(c.Search), RectText(scope.Panel->SearchButton()->BoundsRect()));
    // Only the limits are checked here, as the exact text area isn't part of the table: the text
    // may not run under the brand or the search button.
    EXPECT_GE(v->CaptionTextArea().Left, c.Brand.Right);
    EXPECT_LE(v->CaptionTextArea().Right, c.Search.Left);
  }
  // The height doesn't follow the plain DPI ratio: 192 / 96 is 2 but the accent is 3 high, and 480
  // / 96 is 5 but it is 6 high.
  const std::pair<int32_t, int32_t> accents[] = {{96, 1}, {120, 2}, {144, 2}, {192, 3}, {480, 6}};
  for (const auto& [dpi, height] : accents)
    EXPECT_EQ(height, TQUVOBackgroundViewInfo::GetAccentHeight(dpi)) << dpi;
}

TEST(BackgroundLayout, WithoutCaptionTheTopIsContent)
{
  TPanelScope scope;
  // The search box is switched on first, to show that hiding the caption takes the button away
  // even though its own option is still set.
  scope.Panel->SetShowSearchBox(true);
  scope.Panel->SetShowCaption(false);
  Application->ProcessMessages();
  TQUVOBackgroundViewInfo* v = scope.ViewInfo();
  EXPECT_EQ(TRect(), v->CaptionBar());
  EXPECT_EQ(TRect(), v->AccentArea());
  EXPECT_EQ(TRect(), v->SearchButtonArea());
  EXPECT_FALSE(scope.Panel->SearchButton()->Visible());
  // The content now begins at the top edge and still ends at the footer, 400 - 42 = 358. It also
  // starts at the left edge, as this panel has no menu width set.
  EXPECT_EQ(TRect(0, 0, 600, 358), v->ContentArea());
  // The bounds for child controls lie 10 pixels inside the free area at 96 DPI, so the bottom is
  // 358 - 10 = 348.
  EXPECT_EQ(RectText(TRect(10, 10, 590, 348)), RectText(scope.Panel->GetContentBounds()));
}

TEST(BackgroundLayout, TheSearchBoxOwnsF6EvenWithoutItsPicture)
{
  TPanelScope scope;
  TQUVOBackgroundSearchButton* button = scope.Panel->SearchButton();
  // A hidden search box must not claim a key or a tab stop, or it would take F6 away from the rest
  // of the form.
  EXPECT_EQ(0, button->ShortCut());
  EXPECT_FALSE(button->TabStop());
  scope.Panel->SetShowSearchBox(true);
  // 0x75 is the virtual key code of F6, here with no modifier bits added.
  EXPECT_EQ(TShortCut(0x75), button->ShortCut());
  EXPECT_TRUE(button->Visible());
  EXPECT_FALSE(button->DropDownButton()->HasArrow);
  EXPECT_TRUE(button->DropDownButton()->GetTransparent());
  scope.Panel->SetShowSearchBox(false);
  EXPECT_EQ(0, button->ShortCut());
  EXPECT_FALSE(button->Visible());

  // Without the picture the button has no area: hidden, but the key still searches.
  TQUVODialogResources* resources = scope.ViewInfo()->Resources();
  // This unloads the pictures from the object all panels share. The view info has to be told
  // afterwards through UpdateResources, both here and after the reload.
  resources->FinalizeResources();
  scope.ViewInfo()->UpdateResources();
  // The guard is declared after the scope and so runs before the panel is freed. It reloads the
  // pictures even if the check below ends the test early.
  TLeaveGuard reload([&] {
    resources->InitializeResources();
    scope.ViewInfo()->UpdateResources();
  });
  // If the picture were still there, the checks that follow would pass or fail for the wrong
  // reason.
  ASSERT_EQ(nullptr, scope.ViewInfo()->SearchImage());
  scope.Panel->SetShowSearchBox(true);
  EXPECT_EQ(TShortCut(0x75), button->ShortCut());
  EXPECT_EQ(TRect(), scope.ViewInfo()->SearchButtonArea());
  EXPECT_FALSE(button->Visible());
}

// ---------------------------------------------------------------------------------------------
// Footer

TEST(BackgroundFooter, LinksLineUpAndTabInVisualOrder)
{
  TPanelScope scope;
  TVYRButton* a = scope.AddButton(L"A");
  TVYRButton* b = scope.AddButton(L"B");
  TVYRButton* c = scope.AddButton(L"C", 100);
  TQUVOBackgroundControls* links = scope.Panel->FooterControls();
  // No test code adds these links: setting the panel as parent of each button created them.
  ASSERT_EQ(3, links->Count());
  EXPECT_EQ(taRightJustify, links->Find(c)->Alignment()) << "a button dropped on the panel links at the right";
  links->Find(c)->SetAlignment(taLeftJustify);
  Application->ProcessMessages();
  // Right-aligned buttons are placed from the right edge inwards in the order of their links. The
  // area ends at 590, so A takes 470 to 590, and B follows after a gap of 5 at 345 to 465.
  // Vertically, 25 high buttons are centred in the 40 high control area: 360 + (40 - 25) / 2 =
  // 367.
  EXPECT_EQ(RectText(TRect(470, 367, 590, 392)), RectText(a->BoundsRect()));
  EXPECT_EQ(RectText(TRect(345, 367, 465, 392)), RectText(b->BoundsRect()));
  EXPECT_EQ(RectText(TRect(10, 367, 110, 392)), RectText(c->BoundsRect()));

  std::vector<TWinControl*> tabs;
  scope.Panel->GetTabOrderList(tabs);
  ASSERT_GE(tabs.size(), 3u);
  // The buttons were created as A, B, C, but Tab must follow the screen from left to right: C at
  // 10, B at 345, A at 470. Only the end of the list is compared, since other controls of the
  // panel may come before them.
  EXPECT_EQ((std::vector<TWinControl*>{c, b, a}), std::vector<TWinControl*>(tabs.end() - 3, tabs.end()));

  scope.Panel->SetShowFooter(false);
  Application->ProcessMessages();
  // Without a footer the buttons are moved far below the 400 pixel high panel. They must leave the
  // tab order as well, or the focus could go to a button nobody can see.
  EXPECT_EQ(16391, a->Top());
  // Emptied so that entries of the first query can't be found by the search below.
  tabs.clear();
  scope.Panel->GetTabOrderList(tabs);
  for (TWinControl* control : {static_cast<TWinControl*>(a), static_cast<TWinControl*>(b), static_cast<TWinControl*>(c)})
    EXPECT_EQ(tabs.end(), std::find(tabs.begin(), tabs.end(), control)) << U8(control->Name());
}

TEST(BackgroundFooter, ButtonsComeAndGoWithTheirLinks)
{
  TPanelScope scope;
  TVYRButton* a = scope.AddButton(L"A");
  // Only buttons join the footer.
  auto* other = New<TVYRContainer>(scope.Form);
  other->SetParent(scope.Panel);
  EXPECT_EQ(1, scope.Panel->FooterControls()->Count());
  EXPECT_EQ(nullptr, scope.Panel->FooterControls()->Find(other));
  // Freeing a linked button must remove its link as well, otherwise the collection would keep a
  // pointer to a dead control.
  a->Free();
  EXPECT_EQ(0, scope.Panel->FooterControls()->Count());
  // Taken off the panel (not freed), a button loses its link too.
  TVYRButton* b = scope.AddButton(L"B");
  ASSERT_EQ(1, scope.Panel->FooterControls()->Count());
  // The button stays alive on the form, so this link has to go because of the new parent and not
  // because of a destruction.
  b->SetParent(scope.Form);
  EXPECT_EQ(0, scope.Panel->FooterControls()->Count());
}

TEST(BackgroundFooter, RefusedLinksKeepTheCollectionAsItWas)
{
  TPanelScope scope;
  TVYRButton* a = scope.AddButton(L"A");
  auto* foreign = New<TVYRButton>(scope.Form);
  foreign->SetName(L"Button1");
  foreign->SetParent(scope.Form);
  TQUVOBackgroundControls* links = scope.Panel->FooterControls();
  TQUVOBackgroundControl* link = links->Find(a);

  // The button lies on the form and not on the panel, so the link refuses it and keeps the control
  // it had.
  ExpectRaises<EInvalidArgument>([&] { link->SetControl(foreign); }, L"The Button1 must be placed on Background1");
  EXPECT_EQ(a, link->Control());
  // Adding a refused control leaves no empty link behind (a form would store it).
  ExpectRaises<EInvalidArgument>([&] { links->Add(foreign); }, L"The Button1 must be placed on Background1");
  EXPECT_EQ(1, links->Count());

  // Moving the button onto the panel links it at once, which raises the count to 2 without a call
  // to Add and sets up the duplicate case below.
  foreign->SetParent(scope.Panel);
  ASSERT_EQ(2, links->Count());
  ExpectRaises<EInvalidArgument>([&] { link->SetControl(foreign); }, L"The Button1 is already linked to the Background1");
  EXPECT_EQ(a, link->Control());
  // Add with a control that is already linked isn't an error: it returns the link found and the
  // count stays 2, whereas SetControl on another link raises.
  EXPECT_EQ(links->Find(foreign), links->Add(foreign)) << "Add returns the existing link";
  EXPECT_EQ(2, links->Count());

  // A footer control sits at one end: centred is refused.
  ExpectRaises<EInvalidArgument>([&] { link->SetAlignment(taCenter); }, L"A footer control is aligned left or right");
  EXPECT_EQ(taRightJustify, link->Alignment());
}

TEST(BackgroundFooter, AStreamKeepsEveryLinkAndAlignment)
{
  // Reading a form from a stream creates its components by class name, so both classes must be
  // registered before ReadComponentFromStream runs.
  RegisterClass(TQUVOBackground::StaticClass());
  RegisterClass(TVYRButton::StaticClass());
  TLeaveGuard unregister([] {
    UnRegisterClass(TVYRButton::StaticClass());
    UnRegisterClass(TQUVOBackground::StaticClass());
  });
  // The host's caption comes back as it was, an emptied one too (not the form's).
  for (const wchar_t* caption : {L"Stored", L""})
  {
    SCOPED_TRACE(U8(caption));
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    {
      TPanelScope scope;
      scope.Form->SetCaption(L"Options: Playback");
      scope.AddButton(L"A");
      scope.AddButton(L"B");
      scope.Panel->FooterControls()->Find(scope.AddButton(L"C", 100))->SetAlignment(taLeftJustify);
      // A text is set before the tested caption so that the empty case is a caption that was
      // emptied, not one that was never touched and still follows the form.
      scope.Panel->SetCaption(L"Mine");
      scope.Panel->SetCaption(caption);
      scope.Panel->SetMenuAreaWidth(120);
      // Writer and source form both end with this block, so the form read below can't share any
      // object with the one that was written.
      TWriter writer(stream.Get());
      writer.WriteRootComponent(scope.Form);
    }
    stream->SetPosition(0);
    TForm* read = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> freeRead(read);
    // Fills the existing empty form, so the stored components become owned by it and can be looked
    // up by name.
    ReadComponentFromStream(stream.Get(), read);
    auto* panel = dynamic_cast<TQUVOBackground*>(read->FindComponent(L"Background1"));
    ASSERT_NE(nullptr, panel);
    // The buttons read as children join nothing by themselves: the stored links are all.
    ASSERT_EQ(3, panel->FooterControls()->Count());
    const std::pair<const wchar_t*, TAlignment> expected[] = {{L"A", taRightJustify}, {L"B", taRightJustify}, {L"C", taLeftJustify}};
    for (int32_t i = 0; i < 3; ++i)
    {
      TQUVOBackgroundControl* link = panel->FooterControls()->Items(i);
      ASSERT_NE(nullptr, link->Control()) << i;
      EXPECT_EQ(expected[i].first, link->Control()->Name());
      // A matching name alone wouldn't prove the link was resolved. The pointer must be the button
      // of the form just read.
      EXPECT_EQ(read->FindComponent(expected[i].first), link->Control());
      EXPECT_EQ(expected[i].second, link->Alignment());
    }
    EXPECT_EQ(U8(caption), U8(panel->Caption()));
    EXPECT_FALSE(panel->AutoCaption());
    EXPECT_EQ(120, panel->MenuAreaWidth());
  }
}

// ---------------------------------------------------------------------------------------------
// Look

TEST(BackgroundLook, FillsFollowTheThemeAndTheColorSchema)
{
  // Declared first and so destroyed last: the settings are restored after both panels are gone.
  TAppearanceGuard appearance;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TPanelScope scope;
  TPanelScope second;
  scope.Panel->SetMenuAreaWidth(150);
  Application->ProcessMessages();
  struct TFills
  {
    TColor Footer, Content, Menu, Separator;
  };
  auto fills = [&] {
    TFreeGuard<TVYRDib> dib(Painted(scope.Panel));
    // The sample points follow the layout at 96 DPI: the footer starts at y 358, the menu area
    // covers x 0 to 149, and the content begins at 150. The separator is the last column of the
    // menu area, x 149.
    return TFills{ColorAt(dib.Get(), 300, 380), ColorAt(dib.Get(), 400, 200), ColorAt(dib.Get(), 75, 200), ColorAt(dib.Get(), 149, 200)};
  };
  TFills light = fills();
  EXPECT_EQ(TColor(0x00338CDE), light.Footer);
  EXPECT_EQ(TColor(0x00FFFFFF), light.Content);
  EXPECT_EQ(TColor(0x00FAFAFA), light.Menu);
  EXPECT_EQ(TColor(0x00F0F0F0), light.Separator);

  // Every panel hears of the switch, the last time with the shared resources reloaded.
  std::vector<TColor> heard[2];
  // The handler records the accent colour at the moment of each notification, so the last entry
  // shows whether the resources had already been reloaded when the panel was told.
  scope.Panel->OnResourceChanged = [&](TObject*) { heard[0].push_back(scope.ViewInfo()->Resources()->AccentColor()); };
  second.Panel->OnResourceChanged = [&](TObject*) { heard[1].push_back(second.ViewInfo()->Resources()->AccentColor()); };
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  Application->ProcessMessages();
  for (const std::vector<TColor>& accents : heard)
  {
    ASSERT_FALSE(accents.empty());
    // The dark accent 200,119,32 is C8, 77, 20 in hex, which reads 0x002077C8 as a TColor.
    EXPECT_EQ(TColor(0x002077C8), accents.back());
  }
  TFills dark = fills();
  EXPECT_EQ(TColor(0x002077C8), dark.Footer);
  EXPECT_EQ(TColor(0x002A2A2A), dark.Content);
  EXPECT_EQ(TColor(0x00242424), dark.Menu);
  EXPECT_EQ(TColor(0x00191919), dark.Separator);
  TFreeGuard<TVYRSkinImageSet> darkBrand(New<TVYRSkinImageSet>());
  darkBrand->LoadFromResource(LibraryInstance(), L"BRANDBOX_IMAGE_DARK", RT_RCDATA);
  ASSERT_NE(nullptr, scope.ViewInfo()->ImageBrand());
  EXPECT_EQ(FramePixels(darkBrand->Get(96), 0), FramePixels(scope.ViewInfo()->ImageBrand(), 0));

  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  const TVYRColorSchema schema = TVYRColorSchema::Create(35, 100);
  TVYRApplication::SetColorSchema(schema);
  Application->ProcessMessages();
  // The expected colour starts from the light accent, and ApplyColorSchema changes it in place.
  // Light mode therefore has to be restored before this comparison.
  TColor accent = TColor(0x00338CDE);
  TVYRColors::ApplyColorSchema(accent, schema);
  EXPECT_EQ(accent, scope.ViewInfo()->Resources()->AccentColor());
  EXPECT_EQ(accent, fills().Footer);

  // A change of the panel's own skin is a resource change too.
  heard[0].clear();
  scope.Panel->Style()->ColorContent1()->SetAsColor(clRed);
  EXPECT_FALSE(heard[0].empty());
}

TEST(BackgroundLook, AConfigurationWithoutKeysGivesTheDefaults)
{
  struct TCase
  {
    const char* Name;
    const wchar_t* Section;
    const wchar_t* Text;
    TColor Content;
  } cases[] = {
      {"no Accent", L"Light", L"Content=1,2,3", TColor(0x00030201)},
      {"no keys", L"Light", L"Other=1", TColor(0x00E3E3E3)},
      {"no Light section", L"Dark", L"Accent=200,119,32\r\nContent=42,42,42\r\nCaption=Arial,255,-30,1", TColor(0x00E3E3E3)},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // An object of its own is used instead of the shared one, so live panels don't see the odd
    // configurations.
    TFreeGuard<TQUVODialogResources> resources(New<TQUVODialogResources>());
    TFreeGuard<TVYRIniFile> config(New<TVYRIniFile>());
    config->SetSectionData(c.Section, c.Text);
    TFreeGuard<TFont> caption(New<TFont>());
    // The fonts are copied before LoadConfig, since without a font key they must come out
    // unchanged, not reset to a fixed font.
    caption->Assign(resources->CaptionFont());
    TFreeGuard<TFont> description(New<TFont>());
    description->Assign(resources->DescriptionFont());
    resources->LoadConfig(config.Get(), L"Light", TVYRColorSchema::Default());
    EXPECT_EQ(TColor(0x00C0C0C0), resources->AccentColor());
    EXPECT_EQ(c.Content, resources->ContentColor());
    EXPECT_EQ(TColor(0x00FFFFFF), resources->MenuAreaColor());
    EXPECT_EQ(TColor(0x00C0C0C0), resources->MenuAreaSeparatorColor());
    for (auto [font, before] : {std::pair{resources->CaptionFont(), caption.Get()}, std::pair{resources->DescriptionFont(), description.Get()}})
    {
      EXPECT_EQ(U8(before->Name()), U8(font->Name()));
      EXPECT_EQ(before->Height(), font->Height());
      EXPECT_EQ(before->Color(), font->Color());
      EXPECT_EQ(before->Style(), font->Style());
    }
  }
}

TEST(BackgroundLook, TheCaptionFollowsTheFormUntilSet)
{
  TPanelScope scope;
  // The part after the colon or the dash becomes the caption, an all-capitals word is set in
  // normal case, and outer blanks are trimmed.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"Options: PLAYBACK", L"Playback"}, {L"Tools - Scheduler", L"Scheduler"}, {L" Plain ", L"Plain"}};
  for (const auto& [form, caption] : cases)
  {
    scope.Form->SetCaption(form);
    // The automatic caption is taken over from the form when the panel is localized, so each
    // change of the form's caption is followed by this call.
    scope.Panel->Localize(String(), String());
    EXPECT_EQ(U8(caption), U8(scope.Panel->Caption())) << U8(form);
    EXPECT_TRUE(scope.Panel->AutoCaption());
  }
  scope.Panel->SetCaption(L"Mine");
  scope.Form->SetCaption(L"Options: Other");
  scope.Panel->Localize(String(), String());
  EXPECT_EQ(L"Mine", scope.Panel->Caption());

  // An empty caption draws no description either: the caption bar looks as with neither.
  auto captionBar = [&] {
    Application->ProcessMessages();
    TFreeGuard<TVYRDib> dib(Painted(scope.Panel));
    std::vector<uint32_t> pixels;
    const TRect r = scope.ViewInfo()->CaptionTextArea();
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        pixels.push_back(uint32_t(ColorAt(dib.Get(), x, y)));
    return pixels;
  };
  scope.Panel->SetCaption(String());
  const std::vector<uint32_t> bare = captionBar();
  scope.Panel->SetDescription(L"Output and fading");
  EXPECT_EQ(bare, captionBar());
  // The counter-check: with a caption the same area must change, which proves the comparison above
  // looks at the place where the text is drawn.
  scope.Panel->SetCaption(L"Playback");
  EXPECT_NE(bare, captionBar());
}

TEST(BackgroundLook, TheFormsHitTestReachesThroughThePanel)
{
  TPanelScope scope;
  // The original procedure is saved once, so every replacement passes other messages to it and not
  // to the previous replacement.
  const TWndMethod formProc = scope.Form->WindowProc();
  TLeaveGuard restore([&] { scope.Form->SetWindowProc(formProc); });
  for (LRESULT answer : {LRESULT(HTCAPTION), LRESULT(HTCLIENT)})
  {
    scope.Form->SetWindowProc([&, answer](TMessage& AMessage) {
      if (AMessage.Msg == WM_NCHITTEST)
        AMessage.Result = answer;
      else
        formProc(AMessage);
    });
    // WM_NCHITTEST carries screen coordinates. The point (300, 20) lies in the caption bar, clear
    // of the brand on its left.
    const TPoint p = scope.Panel->ClientToScreen(TPoint(300, 20));
    const LRESULT result = SendMessageW(scope.Panel->Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.X, p.Y));
    // HTTRANSPARENT makes Windows go on to the window below in the same thread, here the form,
    // which can then be dragged by the panel. If the form answers HTCLIENT, the panel keeps the
    // mouse for itself.
    EXPECT_EQ(answer == HTCLIENT ? LRESULT(HTCLIENT) : LRESULT(HTTRANSPARENT), result) << answer;
  }
}

namespace
{
// Draws the search button's part in a chosen state.
class TSearchPartProbe : public TQUVOBackgroundSearchButtonViewInfo
{
  VYR_CLASS(TSearchPartProbe, TQUVOBackgroundSearchButtonViewInfo)
public:
  using TQUVOBackgroundSearchButtonViewInfo::TQUVOBackgroundSearchButtonViewInfo;
  // Sets the state field directly, so each state can be drawn without moving the mouse or
  // disabling the real button.
  void DrawIn(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState)
  {
    FState = AState;
    DrawBackground(ACanvas, R);
  }
};
VYR_IMPLEMENT_CLASS(TSearchPartProbe, TQUVOBackgroundSearchButtonViewInfo)

std::vector<uint32_t> DibPixels(TVYRDib* ADib)
{
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < ADib->Height(); ++y)
    for (int32_t x = 0; x < ADib->Width(); ++x)
      pixels.push_back(ADib->GetPixel(x, y).Value());
  return pixels;
}
} // namespace

TEST(BackgroundLook, TheSearchButtonShowsTheFrameOfItsState)
{
  TPanelScope scope;
  scope.Panel->SetShowSearchBox(true);
  TVYRSkinImageSetItem* picture = scope.ViewInfo()->SearchImage();
  ASSERT_NE(nullptr, picture);
  const TRect r(0, 0, picture->FrameWidth(), picture->FrameHeight());
  TFreeGuard<TSearchPartProbe> part(New<TSearchPartProbe>(static_cast<IVYRButtonOwner*>(scope.Panel->SearchButton())));
  // Three frames serve five states: hover and pressed have their own, while disabled and active
  // fall back to the normal frame 0.
  const std::pair<TVYRButtonState, int32_t> cases[] = {
      {absNormal, 0}, {absHover, 1}, {absPressed, 2}, {absDisabled, 0}, {absActive, 0}};
  for (const auto& [state, frame] : cases)
  {
    TFreeGuard<TVYRDib> expected(New<TVYRDib>(r));
    picture->Draw(expected->Canvas(), r, frame, 255);
    TFreeGuard<TVYRDib> drawn(New<TVYRDib>(r));
    part->DrawIn(drawn->Canvas(), r, state);
    // Both surfaces must be flushed before their pixels are compared.
    GdiFlush();
    EXPECT_EQ(DibPixels(expected.Get()), DibPixels(drawn.Get())) << "state " << int(state);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared resources

TEST(BackgroundResources, LoadedWhileAPanelLives)
{
  TQUVODialogResources* resources = GetDialogResources();
  // The object is shared by the whole process, so the counts below hold only if it starts without
  // any holder.
  ASSERT_EQ(0, resources->ReferenceCount()) << "a panel of another test is still alive";
  TColor accent;
  {
    TPanelScope first;
    EXPECT_TRUE(resources->Loaded());
    EXPECT_EQ(resources, first.ViewInfo()->Resources());
    EXPECT_NE(nullptr, resources->ImageBrand());
    EXPECT_NE(nullptr, resources->ImageSearch());
    TPanelScope second;
    // Two panels hold the same object, each with one reference, and the pictures stay loaded until
    // the second one lets go.
    EXPECT_EQ(2, resources->ReferenceCount());
    accent = resources->AccentColor();
  }
  EXPECT_EQ(0, resources->ReferenceCount());
  EXPECT_FALSE(resources->Loaded());
  EXPECT_EQ(nullptr, resources->ImageBrand());
  EXPECT_EQ(nullptr, resources->ImageSearch());
  EXPECT_EQ(accent, resources->AccentColor()) << "colours stay";
  // After a full release a new panel must load the pictures again, so unloading isn't final.
  TPanelScope again;
  EXPECT_TRUE(resources->Loaded());
  EXPECT_NE(nullptr, again.ViewInfo()->ImageBrand());
}

TEST(BackgroundResources, AShutdownWithAPanelAliveWaitsForItsRelease)
{
  // A panel of a form the application still owns when the library shuts down.
  TQUVOBackground* panel = New<TQUVOBackground>(nullptr);
  TQUVODialogResources* held = panel->ViewInfo()->Resources();
  // Simulates a shutdown and restart of the library while the panel still holds its reference. The
  // old object can't be freed yet and is marked as orphaned instead.
  Finalize();
  Initialize();
  // The count is still 1 after the restart, so Initialize alone creates no second object. That
  // happens only when the next panel asks for resources.
  ASSERT_EQ(1, LiveObjects(L"TQUVODialogResources")) << "freed under a panel that still holds it";
  EXPECT_TRUE(held->Orphaned());
  EXPECT_EQ(1, held->ReferenceCount());
  TQUVOBackground* later = New<TQUVOBackground>(nullptr);
  EXPECT_NE(held, later->ViewInfo()->Resources()) << "a panel after the restart gets new resources";
  EXPECT_EQ(2, LiveObjects(L"TQUVODialogResources"));
  // The last reference to the orphaned object goes with this panel and frees it, which brings the
  // count from 2 to 1.
  panel->Free();
  EXPECT_EQ(1, LiveObjects(L"TQUVODialogResources"));
  later->Free();
}
