// Test resource: desktop
#include "TestUtils.h"
#include "VYR.UI.Controls.FormattedLabel.h"
#include "VYR.Utils.Shell.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// Exercises the formatted label on a real window: the tests set captions and options on the
// control, then read back the layout, scroll state, hit tests and streamed properties. TLabelForm
// gives each test but the streaming one a shown form, and its click helper calls the label's
// engine directly instead of sending mouse messages. The shell launcher is global state that the
// fixture installs on construction and clears on destruction, so two fixtures must not be alive at
// once.
const wchar_t LongCaption[] =
    L"The quick brown fox jumps over the lazy dog, and then it runs around the field again and again "
    L"until the sun sets behind the hills and the stars come out one after another over the quiet valley.";

// A shown form with a 120 x 40 formatted label; the shell's opening requests are recorded, never
// carried out.
struct TLabelForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRFormattedLabel* Label;
  std::vector<String> Launched;
  // The shell is handed the address of this member and the lambda holds this, so the fixture must
  // stay where it was built. File name and parameters are joined by a space, which is there even
  // when the parameters are empty.
  TShellLauncher Launcher = [this](const TShellLaunch& ALaunch) {
    Launched.push_back(ALaunch.FileName + L" " + ALaunch.Parameters);
    return true;
  };

  TLabelForm()
  {
    ShellSetLauncher(&Launcher);
    Form->SetBounds(100, 100, 400, 300);
    Label = New<TVYRFormattedLabel>(Form);
    Label->SetBounds(10, 10, 120, 40);
    Label->SetParent(Form);
    Form->Show();
    // Handles the messages queued by showing the form before a test reads any layout.
    Application->ProcessMessages();
  }
  ~TLabelForm()
  {
    // A press without its release, as after a failed assertion, could leave the mouse captured; it
    // is let go while the window still exists.
    ReleaseCapture();
    Form->Free();
    // Members outlive the destructor body, so Launcher is still valid here and the shell keeps no
    // pointer to it afterwards.
    ShellSetLauncher(nullptr);
  }
  TLabelForm(const TLabelForm&) = delete;
  TLabelForm& operator=(const TLabelForm&) = delete;

  TVYRFormattedLabelSubClass* Engine() const { return Label->SubClass(); }
  TVYRFormattedLabelFormattedText* Layout() const { return Engine()->FormattedText(); }
  // Counts blocks, not links: a link has an opening and a closing block, so two links give 4.
  int32_t CountLinks() const
  {
    return Layout()->Blocks()->CountOfClass(TVYRTextLayoutBlockHyperlink::StaticClass());
  }
  // The first point of the client area over a link, found by hit tests; (-1, -1) for none.
  TPoint FindLink()
  {
    // Scans row by row in steps of 2 pixels, so the result lies on the link's topmost hit row, and
    // a target under 2 pixels wide or high could be missed. The engine's hit test is left at the
    // last point probed.
    for (int32_t y = 0; y < Label->ClientHeight(); y += 2)
      for (int32_t x = 0; x < Label->ClientWidth(); x += 2)
      {
        Engine()->UpdateHitTest(x, y);
        if (Engine()->HitTest()->HitObjectData(L"Hyperlink"))
          return TPoint(x, y);
      }
    return TPoint(-1, -1);
  }
  void Click(const TPoint& P)
  {
    // The shift state holds ssLeft on the press only, since the button is already up when a
    // release is reported.
    Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, P.X, P.Y);
    Engine()->MouseUp(mbLeft, TShiftState(), P.X, P.Y);
  }
};
} // namespace

TEST(FormattedLabel, LongTextEndsInAnEllipsisOrScrolls)
{
  TLabelForm f;
  // This second label has no parent and is owned by the form, which frees it.
  EXPECT_EQ(75, New<TVYRFormattedLabel>(f.Form)->Width()) << "the default size";
  EXPECT_TRUE(f.Label->AutoScroll());
  EXPECT_TRUE(f.Label->FocusOnClick());
  f.Label->SetAutoScroll(false);
  f.Label->SetCaption(LongCaption);
  TVYRFormattedLabelViewInfo* info = f.Engine()->LabelViewInfo();
  EXPECT_TRUE(f.Layout()->Truncated()) << "cut with an ellipsis";
  EXPECT_FALSE(info->ScrollBarVert()->Visible());

  f.Label->SetAutoScroll(true);
  EXPECT_FALSE(f.Layout()->Truncated());
  EXPECT_TRUE(info->ScrollBarVert()->Visible());
  EXPECT_GT(info->ContentSize().cy, info->ClientBounds().Height());

  // Scrolling to the last row and back to the first.
  const int32_t rows = f.Layout()->Rows()->Count();
  ASSERT_GT(rows, 3);
  f.Label->MakeVisible(rows - 1);
  EXPECT_GT(info->ViewportY(), 0);
  // Row bounds are in content coordinates, so the lower visible edge is the viewport plus the
  // client height: with 60 scrolled off and 40 visible, the last row must end at 100 or above.
  EXPECT_LE(f.Layout()->Rows()->Items(rows - 1)->Bounds().Bottom, info->ViewportY() + info->ClientBounds().Height());
  f.Label->MakeVisible(0);
  EXPECT_EQ(0, info->ViewportY());
  // The wheel scrolls by lines of the font.
  f.Engine()->MouseWheel(mwdDown, TShiftState());
  EXPECT_GT(info->ViewportY(), 0);
}

TEST(FormattedLabel, ScrollingFollowsTheMeasuredText)
{
  // With word wrap the text takes the client width and scrolls down; without it one long line
  // scrolls sideways too.
  TLabelForm f;
  f.Label->SetCaption(LongCaption);
  TVYRFormattedLabelViewInfo* info = f.Engine()->LabelViewInfo();
  EXPECT_LE(info->ContentSize().cx, info->ClientBounds().Width());
  EXPECT_FALSE(info->ScrollBarHorz()->Visible());
  f.Label->SetWordWrap(false);
  EXPECT_GT(info->ContentSize().cx, info->ClientBounds().Width());
  EXPECT_TRUE(info->ScrollBarHorz()->Visible());
}

TEST(FormattedLabel, OptionsDecideWhatBecomesALink)
{
  TLabelForm f;
  f.Label->SetCaption(L"see www.example.com or mail me@example.com [url=https://example.org]here[/url]");
  EXPECT_EQ(6, f.CountLinks()) << "three links, each opened and closed";
  // The set replaces the former options instead of adding to them. The mail address and the markup
  // link remain, 2 links of 2 blocks each.
  f.Label->SetOptions(TVYRFormattedLabelOptions{floAutoDetectEmails});
  EXPECT_EQ(4, f.CountLinks()) << "the address is plain text again";
  f.Label->SetOptions(TVYRFormattedLabelOptions{});
  EXPECT_EQ(2, f.CountLinks()) << "a link written as markup stays";

  // The same caption again is not parsed again.
  TVYRTextLayoutBlock* first = f.Layout()->Blocks()->Items(0);
  f.Label->SetCaption(f.Label->Caption());
  // Compares pointers only: the same block object shows that the block list was not rebuilt.
  EXPECT_EQ(first, f.Layout()->Blocks()->Items(0));
  f.Label->SetCaption(L"other");
  EXPECT_EQ(String(L"other"), f.Engine()->Text());
}

TEST(FormattedLabel, LinksOpenOnlyWhenNobodyTookThemAndTheyAreAddresses)
{
  TLabelForm f;
  f.Label->SetBounds(10, 10, 300, 40);
  f.Label->SetCaption(L"[url=https://example.org/a]open[/url]");
  const TPoint link = f.FindLink();
  ASSERT_NE(-1, link.X);
  EXPECT_EQ(crHandPoint, f.Engine()->GetCursor(link));

  // A handler that takes the link stops the opening.
  std::vector<String> seen;
  bool take = true;
  // The lambda refers to the locals, so changing take below alters the installed handler's answer
  // without setting it again.
  f.Label->SetOnLinkExecute([&](TObject*, const String& ALink, bool& AHandled) {
    seen.push_back(ALink);
    AHandled = take;
  });
  f.Click(link);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(String(L"https://example.org/a"), seen[0]);
  EXPECT_TRUE(f.Launched.empty());
  take = false;
  // The handler runs for this click too and only declines it, so seen grows to 2 here.
  f.Click(link);
  EXPECT_EQ(1u, f.Launched.size()) << "the address goes to the shell";

  // A program link passes the address test but not the shell's scheme check; a bare word is no
  // address at all.
  f.Launched.clear();
  for (const wchar_t* target : {L"file:///C:/x.exe", L"word"})
  {
    f.Label->SetCaption(String(L"[url=") + target + L"]open[/url]");
    // The new caption is laid out afresh, so the link is searched for again instead of reusing the
    // earlier point.
    const TPoint p = f.FindLink();
    ASSERT_NE(-1, p.X) << U8(target);
    f.Click(p);
  }
  EXPECT_TRUE(f.Launched.empty());
  // Two clicks above and one for each of the two targets make 4: the handler is asked before the
  // address is judged.
  EXPECT_EQ(4u, seen.size()) << "the handler saw each click";
}

TEST(FormattedLabel, DisabledLinksTakeTheDisabledTextColour)
{
  TLabelForm f;
  TVYRStyleFormattedLabel* style = f.Label->Style();
  // Three different colours, so that each lookup shows which style entry it came from.
  style->ColorTextHyperlink()->SetAsColor(clBlue);
  style->ColorTextDisabled()->SetAsColor(clGray);
  style->ColorText()->SetAsColor(clBlack);
  EXPECT_EQ(clBlue, f.Layout()->GetDefaultHyperLinkColor());
  EXPECT_EQ(clBlack, f.Layout()->GetDefaultTextColor());
  f.Label->SetEnabled(false);
  EXPECT_EQ(clGray, f.Layout()->GetDefaultHyperLinkColor());
  EXPECT_EQ(clGray, f.Layout()->GetDefaultTextColor());
  f.Label->SetEnabled(true);
}

TEST(FormattedLabel, TheOlderTextPropertyIsReadAsTheCaption)
{
  // A stream written by an older version: the caption under "Text".
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  // Writes a length byte and then the characters, so "Old" becomes 3, O, l, d. The length is cast
  // to one byte, which limits a string to 255 characters.
  auto shortString = [&](const std::string& S) {
    const uint8_t n = static_cast<uint8_t>(S.size());
    stream->Write(&n, 1);
    stream->Write(S.data(), n);
  };
  stream->Write("TPF0", 4);
  shortString("TVYRFormattedLabel");
  shortString("Old");
  shortString("Text");
  // A type byte comes before the value and announces the length-prefixed string that follows.
  const uint8_t stringValue = 6;
  stream->Write(&stringValue, 1);
  shortString("from the old stream");
  // The first zero ends the property list, the second the empty list of child components.
  const uint8_t end[2] = {0, 0};
  stream->Write(end, 2);
  stream->SetPosition(0);
  TFreeGuard<TComponent> read(ReadComponentFromStream(stream.Get(), New<TVYRFormattedLabel>(nullptr)));
  auto* label = static_cast<TVYRFormattedLabel*>(read.Get());
  EXPECT_EQ(String(L"from the old stream"), label->Caption());
  EXPECT_EQ(String(L"from the old stream"), label->SubClass()->Text());

  // Written again, it is "Caption" and no "Text".
  TFreeGuard<TMemoryStream> written(New<TMemoryStream>());
  WriteComponentToStream(written.Get(), label);
  // The size is passed explicitly because the binary stream contains zero bytes, at which a plain
  // C string would end.
  const std::string bytes(static_cast<const char*>(written->Memory()), static_cast<size_t>(written->Size()));
  // The length byte in front ties the match to a whole streamed name. The literal is split because
  // C and a are hex digits and would otherwise be read as part of the escape.
  EXPECT_NE(std::string::npos, bytes.find("\x07" "Caption"));
  EXPECT_EQ(std::string::npos, bytes.find("\x04" "Text"));
}
