// Test resource: desktop
#include "QUVO.UI.PluginList.h"
#include "System.Classes.Filer.h"
#include "System.TypInfo.h"
#include "TestUtils.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Buttons.h"
#include "Vcl.Forms.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace
{
HINSTANCE LibraryInstance()
{
  // GetModuleHandleW only looks the module up and adds no reference, so the handle must not be
  // freed. It returns null when the DLL is not already loaded in the process.
  return GetModuleHandleW(L"QUVO.Runtime.dll");
}

// A plugin list on a shown form.
struct TPluginScope
{
  // The form has no owner, so the destructor has to free it.
  TForm* Form = New<TForm>(nullptr, 0);
  TQUVOPluginList* List = nullptr;

  // The form is 60 larger than the list each way: the default 400 by 400 list sits on a 460 by 460
  // form.
  explicit TPluginScope(int32_t AWidth = 400, int32_t AHeight = 400)
  {
    Form->SetBounds(40, 40, AWidth + 60, AHeight + 60);
    // The form owns the list, so freeing the form frees the list too and the destructor doesn't
    // touch it.
    List = New<TQUVOPluginList>(Form);
    List->SetBounds(0, 0, AWidth, AHeight);
    List->SetParent(Form);
    Form->Show();
    // Handles the messages queued by showing the form, so a test starts with a list that is
    // already on screen.
    Application->ProcessMessages();
  }
  ~TPluginScope()
  {
    // A test may end with the mouse still captured by the list, so the capture is given up before
    // the window goes.
    ReleaseCapture();
    Form->Free();
  }
  // A copy would free the same form a second time.
  TPluginScope(const TPluginScope&) = delete;
  TPluginScope& operator=(const TPluginScope&) = delete;

  TQUVOPluginListSubClass* Engine() const { return List->SubClass(); }
  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  TQUVOPluginListSubClassNodeViewInfo* Painter() const
  {
    // The cast is unchecked: it holds as long as the list's engine makes its own kind of node view
    // info.
    return static_cast<TQUVOPluginListSubClassNodeViewInfo*>(Content()->NodeViewInfo());
  }
  // Fills texts 0 to 2 and leaves text 3, the details, empty, so a plugin made here can't expand
  // until a test sets it. Changing the check mark can run OnNodeChecked, so add plugins before
  // setting that handler.
  TQUVOPluginListNode* AddPlugin(const String& AName, bool AEnabled = true, bool ASettings = false)
  {
    TQUVOPluginListNode* node = List->Add();
    node->SetValues(0, AName);
    node->SetValues(1, L"Version 1.0");
    node->SetValues(2, L"Author");
    node->SetHasSettingsDialog(ASettings);
    node->SetChecked(AEnabled);
    return node;
  }
  // Finds the row through the laid out cells, so messages must be processed after a plugin is
  // added. A node without a cell gives an empty rectangle at 0, 0, and the points built on it then
  // count from the list's corner.
  TRect RowBounds(TObject* ANode) const
  {
    TVYRTreeListContentCell* cell = nullptr;
    Content()->ViewItems()->Find(ANode, cell);
    return cell ? cell->GetBounds() : TRect();
  }
  // P counts from the row's top left corner, as the painter's rectangles do: for a row at top 51,
  // P.Y = 11 tests y = 62. The result is the engine's own object, so read it before the next call.
  TVYRHitTestInfo* HitAt(TObject* ANode, const TPoint& P) const
  {
    const TRect r = RowBounds(ANode);
    Engine()->UpdateHitTest(TPoint(r.Left + P.X, r.Top + P.Y));
    return Engine()->HitTest();
  }
  void ClickAt(TObject* ANode, const TPoint& P) const
  {
    // The bounds are read once, so press and release hit the same point even if the press changes
    // the layout.
    const TRect r = RowBounds(ANode);
    Engine()->MouseDown(mbLeft, TShiftState{}, r.Left + P.X, r.Top + P.Y);
    Engine()->MouseUp(mbLeft, TShiftState{}, r.Left + P.X, r.Top + P.Y);
  }
};
// A form whose published method a stream names as the plugin list's editor factory.
class TPluginForm : public TForm
{
  VYR_CLASS(TPluginForm, TForm)
public:
  using TForm::TForm;
  TComponent* ListEditCreate(TObject*, const TVYRInplaceInfo&, bool& AHandled)
  {
    AHandled = true;
    // Returning the form itself lets the test see which instance a handler is bound to.
    return this;
  }

  // Publishing the method makes it known by name, which both MethodAddress and the stream reader
  // need.
  VYR_PUBLISHED_INLINE_BEGIN(TPluginForm)
    VYR_METHOD(ListEditCreate),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TPluginForm, TForm)

std::string WrittenForm(TForm* AForm)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  TWriter writer(stream.Get());
  writer.WriteRootComponent(AForm);
  // The stream is binary and may hold zero bytes, so the length is passed; the string copies the
  // data before the guard frees the stream.
  return std::string(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
}
} // namespace

TEST(PluginListStreaming, OnEditCreateIsWrittenAndReadBack)
{
  // The reader creates the list from the class name in the stream, which works only for a
  // registered class.
  RegisterClass(TQUVOPluginList::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TQUVOPluginList::StaticClass()); });
  std::string bytes;
  {
    // This form lives only in the inner block, so nothing but the bytes carries over to the
    // reading half.
    TFreeGuard<TPluginForm> form(New<TPluginForm>(nullptr, 0));
    auto* list = New<TQUVOPluginList>(form.Get());
    list->SetName(L"Plugins");
    list->SetParent(form.Get());
    // The event is set as code and instance. The writer stores no address: it looks up the
    // method's name in the root form, so the method has to belong to that form.
    SetMethodProp(list, GetPropInfo(list, L"OnEditCreate"),
        TMethod{MethodAddress(form->ClassType(), L"ListEditCreate"), static_cast<TObject*>(form.Get())});
    bytes = WrittenForm(form.Get());
  }
  EXPECT_NE(std::string::npos, bytes.find("ListEditCreate"));

  TFreeGuard<TPluginForm> form(New<TPluginForm>(nullptr, 0));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end; reading has to start from 0.
  stream->SetPosition(0);
  ReadComponentFromStream(stream.Get(), form.Get());
  auto* list = dynamic_cast<TQUVOPluginList*>(form->FindComponent(L"Plugins"));
  ASSERT_NE(nullptr, list);
  ASSERT_TRUE(static_cast<bool>(list->OnEditCreate()));
  bool handled = false;
  // The handler returns its own form, so this shows that the event was bound to the form being
  // read and not to the one that was written.
  EXPECT_EQ(static_cast<TComponent*>(form.Get()), list->OnEditCreate()(list, TVYRInplaceInfo(), handled));
  EXPECT_TRUE(handled);
  // Writing the form that was read must give the same bytes, which catches a property lost or
  // added on the way.
  EXPECT_EQ(bytes, WrittenForm(form.Get()));
}

// Double buffering is the list's default: a stream names it only when it is switched off (the
// length byte keeps ParentDoubleBuffered, which a list of its own buffering writes, out).
TEST(PluginListStreaming, DoubleBufferingIsWrittenOnlyWhenOff)
{
  for (bool buffered : {true, false})
  {
    TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
    auto* list = New<TQUVOPluginList>(form.Get());
    list->SetName(L"Plugins");
    list->SetParent(form.Get());
    // Checked before the setter runs, so it is the constructor's value.
    EXPECT_TRUE(list->DoubleBuffered());
    list->SetDoubleBuffered(buffered);
    const std::string bytes = WrittenForm(form.Get());
    // The search starts at the list's name, past the form's own properties, so a DoubleBuffered of
    // the form isn't taken for the list's.
    const size_t at = bytes.find("Plugins");
    ASSERT_NE(std::string::npos, at);
    // A property name follows its length: 14 (0x0e) for DoubleBuffered, but 20 for
    // ParentDoubleBuffered, so the longer name doesn't match. The literal is split because D is a
    // hex digit and would otherwise become part of the escape.
    EXPECT_EQ(!buffered, bytes.find("\x0e" "DoubleBuffered", at) != std::string::npos) << buffered;
  }
}

TEST(PluginListStreaming, CustomHintsAndBiDiModesOfTheStyledControlsAreWrittenAndReadBack)
{
  const TClass classes[] = {TQUVOPluginList::StaticClass(), TVYRTreeList::StaticClass(), TVYRButton::StaticClass(),
      TVYRCustomControl::StaticClass(), TCustomHint::StaticClass()};
  for (TClass c : classes)
    RegisterClass(c);
  // Undoes the registration on any way out, a failed ASSERT included, so other tests don't see
  // these classes.
  TLeaveGuard unregister([&] {
    for (TClass c : classes)
      UnRegisterClass(c);
  });
  // What each control sets: its own hint (nil: it takes the form's), whether it takes the
  // form's, its own reading order (bdLeftToRight: it takes the form's bdRightToLeft).
  struct
  {
    const wchar_t* Name;
    TClass Class;
    const wchar_t* OwnHint;
    bool ParentCustomHint;
    TBiDiMode BiDiMode;
    bool ParentBiDiMode;
  } cases[] = {
      {L"Plugins", TQUVOPluginList::StaticClass(), L"OwnHint", false, bdRightToLeft, true},
      {L"Tree", TVYRTreeList::StaticClass(), nullptr, false, bdLeftToRight, false},
      {L"Button", TVYRButton::StaticClass(), nullptr, true, bdRightToLeftReadingOnly, false},
      {L"Base", TVYRCustomControl::StaticClass(), L"OwnHint", false, bdRightToLeft, true},
  };
  // A form writes its controls, not its other components: the hints are the form's own, made
  // with it, and the stream names them.
  auto newHints = [](TForm* AForm) {
    // The stream refers to a hint by name, so the hints need the same names in the written and the
    // read form.
    auto* formHint = New<TCustomHint>(AForm);
    formHint->SetName(L"FormHint");
    auto* ownHint = New<TCustomHint>(AForm);
    ownHint->SetName(L"OwnHint");
    return std::make_pair(formHint, ownHint);
  };
  std::string bytes;
  {
    TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
    form->SetName(L"Host");
    auto [formHint, ownHint] = newHints(form.Get());
    form->SetCustomHint(formHint);
    form->SetBiDiMode(bdRightToLeft);
    for (const auto& c : cases)
    {
      // Made through its class reference, so one loop covers the different control types; each
      // class in the table must descend from TControl for this cast.
      auto* control = static_cast<TControl*>(CreateComponent(c.Class, form.Get()));
      control->SetName(c.Name);
      control->SetParent(form.Get());
      if (c.OwnHint)
        control->SetCustomHint(ownHint);
      control->SetParentCustomHint(c.ParentCustomHint);
      // Setting a reading order ends the following of the form, so it is set just for the controls
      // that have their own. Tree sets bdLeftToRight, which would turn into the form's
      // bdRightToLeft if the stream lost that choice.
      if (!c.ParentBiDiMode)
        control->SetBiDiMode(c.BiDiMode);
    }
    bytes = WrittenForm(form.Get());
  }

  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  // The hints must exist before the read, because the stream holds only references to them and
  // creates none.
  auto [formHint, ownHint] = newHints(form.Get());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  ReadComponentFromStream(stream.Get(), form.Get());
  EXPECT_EQ(formHint, form->CustomHint());
  EXPECT_EQ(bdRightToLeft, form->BiDiMode());
  for (const auto& c : cases)
  {
    auto* control = dynamic_cast<TControl*>(form->FindComponent(c.Name));
    ASSERT_NE(nullptr, control) << StringToUTF8(c.Name);
    EXPECT_EQ(c.Class, control->ClassType()) << StringToUTF8(c.Name);
    // Own hint first, then the form's if it is taken, else none. Tree has neither, so it must stay
    // without a hint although the form has one.
    TCustomHint* expected = c.OwnHint ? ownHint : c.ParentCustomHint ? formHint : nullptr;
    EXPECT_EQ(expected, control->CustomHint()) << StringToUTF8(c.Name);
    EXPECT_EQ(c.ParentCustomHint, control->ParentCustomHint()) << StringToUTF8(c.Name);
    EXPECT_EQ(c.BiDiMode, control->BiDiMode()) << StringToUTF8(c.Name);
    EXPECT_EQ(c.ParentBiDiMode, control->ParentBiDiMode()) << StringToUTF8(c.Name);
  }
  EXPECT_EQ(bytes, WrittenForm(form.Get()));

  // Read, a child that takes the form's values still follows it.
  form->SetBiDiMode(bdRightToLeftNoAlign);
  EXPECT_EQ(bdRightToLeftNoAlign, static_cast<TControl*>(form->FindComponent(L"Plugins"))->BiDiMode());
  // Button has its own reading order and must not change with the form.
  EXPECT_EQ(bdRightToLeftReadingOnly, static_cast<TControl*>(form->FindComponent(L"Button"))->BiDiMode());
}

TEST(PluginListPictures, EverySetHasItsFramesAtEveryDpi)
{
  struct TVariant
  {
    int32_t Dpi;
    int32_t Width;
    int32_t Height;
  };
  struct TCase
  {
    const wchar_t* Name;
    int32_t Frames;
    TVYRStretchMode Stretch;
    std::vector<TVariant> Variants;
  } cases[] = {
      {L"PLUGINSVIEW_PACKAGE", 3, isCenter, {{96, 32, 32}, {144, 48, 48}, {192, 64, 64}}},
      {L"PLUGINSVIEW_CATEGORIES", 6, isCenter, {{96, 17, 10}, {144, 26, 15}, {192, 34, 19}}},
      {L"PLUGINSVIEW_SETTINGS", 1, isCenter, {{96, 16, 16}, {144, 24, 24}, {192, 32, 32}}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
    set->LoadFromResource(LibraryInstance(), c.Name, RT_RCDATA);
    // Stops the test on a wrong count, since the loop below indexes the items by the expected
    // count.
    ASSERT_EQ(int32_t(c.Variants.size()), set->Count());
    for (size_t i = 0; i < c.Variants.size(); ++i)
    {
      const TVariant& v = c.Variants[i];
      TVYRSkinImageSetItem* item = set->Items(int32_t(i));
      SCOPED_TRACE(v.Dpi);
      EXPECT_EQ(v.Dpi, item->DPI());
      EXPECT_EQ(c.Frames, item->FrameCount());
      EXPECT_EQ(ilVertical, item->Layout());
      EXPECT_EQ(c.Stretch, item->StretchMode());
      EXPECT_EQ(TSize(v.Width, v.Height), item->FrameSize());
      // The frames are stacked in one picture: six category frames of height 10 make 60 at 96 dpi,
      // and six of 19 make 114 at 192.
      EXPECT_EQ(v.Height * c.Frames, item->Height());
      // Every frame has something drawn in it.
      for (int32_t f = 0; f < c.Frames; ++f)
      {
        const TRect r = item->FrameRect(f);
        bool drawn = false;
        for (int32_t y = r.Top; y < r.Bottom && !drawn; ++y)
          for (int32_t x = r.Left; x < r.Right && !drawn; ++x)
          {
            TVYRPixel32 p;
            // One pixel that isn't fully transparent is enough; the loops stop there. A pixel that
            // can't be read counts as empty.
            drawn = item->GetPixel(x, y, p) && p.A > 0;
          }
        EXPECT_TRUE(drawn) << "frame " << f;
      }
    }
  }
}

TEST(PluginListLayout, RowsCategoriesAndTheSettingsButton)
{
  TPluginScope scope;
  TQUVOPluginListNode* plugin = scope.AddPlugin(L"Plugin", true, true);
  Application->ProcessMessages();
  TQUVOPluginListSubClassNodeViewInfo* painter = scope.Painter();
  // The line height depends on the font, so the expected heights are built from it instead of
  // fixed numbers.
  const int32_t line = painter->LineHeight();
  EXPECT_GT(line, 0);
  // With a line height of 13, for example, the row is 12 + 39 = 51 high.
  EXPECT_EQ(12 + 3 * line, scope.Content()->GetActualNodeHeight());

  struct TCase
  {
    TQUVOPluginCategories Bits;
    // The area is 6 wide without badges, and each badge adds its frame width of 17 and a gap of 2:
    // 6, 25, 44. These are sizes at 96 dpi.
    int32_t Size;
  } cases[] = {{{}, 6}, {{0}, 25}, {{0, 2}, 44}};
  for (const TCase& c : cases)
  {
    plugin->SetCategories(c.Bits);
    EXPECT_EQ(c.Size, painter->GetCategoryAreaSize(plugin));
  }

  // The painter is shared by the rows, so it has to be given its plugin before Calculate lays out
  // that plugin's parts.
  painter->Initialize(plugin);
  painter->Calculate(400, 12 + 3 * line);
  // In a row 400 wide the button is 22 by 22, starting 6 from the top and ending 4 from the right
  // edge.
  EXPECT_EQ(TRect(374, 6, 396, 28), painter->ButtonRect());
  // The settings button's margin is wider than two badges.
  EXPECT_GE(400 - painter->GetTextRect().Right, 22);
}

TEST(PluginListLayout, TheSettingsButtonHitsOnlyOnAnEnabledPluginWithADialog)
{
  TPluginScope scope;
  struct TCase
  {
    bool Enabled;
    bool Settings;
    bool Hit;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  std::vector<TQUVOPluginListNode*> plugins;
  for (const TCase& c : cases)
    plugins.push_back(scope.AddPlugin(L"P", c.Enabled, c.Settings));
  Application->ProcessMessages();
  for (size_t i = 0; i < plugins.size(); ++i)
  {
    SCOPED_TRACE(i);
    // The rectangle is relative to the row, so the same offset works for each plugin; 5 in from
    // its corner is well inside the button.
    const TRect button = scope.Painter()->ButtonRect();
    TVYRHitTestInfo* hit = scope.HitAt(plugins[i], TPoint(button.Left + 5, button.Top + 5));
    EXPECT_EQ(cases[i].Hit, hit->HitObjectFlags(hofNodeButton));
    // The part is a small number carried in an object pointer: compare it, never dereference it.
    EXPECT_EQ(cases[i].Hit, hit->HitObjectData(L"SubPart") == reinterpret_cast<TObject*>(intptr_t(9)));
    if (cases[i].Hit)
    {
      EXPECT_EQ(crHandPoint, hit->Cursor());
    }
  }
  // Enabling the plugin shows its button.
  plugins[1]->SetChecked(true);
  // No messages are processed after the check, so the hit test has to follow the new state at
  // once.
  const TRect button = scope.Painter()->ButtonRect();
  EXPECT_TRUE(scope.HitAt(plugins[1], TPoint(button.Left + 5, button.Top + 5))->HitObjectFlags(hofNodeButton));
}

TEST(PluginListLayout, OnlyPluginsWithDetailsExpand)
{
  TPluginScope scope;
  TQUVOPluginListNode* plain = scope.AddPlugin(L"Plain");
  Application->ProcessMessages();
  EXPECT_FALSE(scope.Content()->HasSubLevels());
  TQUVOPluginListNode* detailed = scope.AddPlugin(L"Detailed");
  // Text 3 holds the details, and it alone makes this plugin expandable where Plain is not.
  detailed->SetValues(3, L"Line one\r\nLine two");
  Application->ProcessMessages();
  EXPECT_TRUE(scope.Content()->HasSubLevels());

  // Measured before any key is pressed, as the base for both height checks at the end.
  const int32_t collapsed = scope.RowBounds(detailed).Height();
  scope.List->SetFocusedNode(detailed);
  struct TStep
  {
    uint16_t Key;
    // The second Right finds the node already expanded and must leave it so; Left then collapses
    // it.
    bool Expanded;
  } steps[] = {{VK_RIGHT, true}, {VK_RIGHT, true}, {VK_LEFT, false}};
  for (const TStep& s : steps)
  {
    // KeyDown takes the key as a variable it can change, so each step passes a fresh copy.
    uint16_t key = s.Key;
    scope.Engine()->KeyDown(key, TShiftState{});
    Application->ProcessMessages();
    EXPECT_EQ(s.Expanded, detailed->Expanded());
  }
  // Focuses the node again so that the last Right acts on it, whatever the earlier keys did to the
  // focus.
  scope.List->SetFocusedNode(detailed);
  uint16_t key = VK_RIGHT;
  scope.Engine()->KeyDown(key, TShiftState{});
  Application->ProcessMessages();
  EXPECT_GT(scope.RowBounds(detailed).Height(), collapsed);
  // A plugin without details keeps its height.
  EXPECT_EQ(collapsed, scope.RowBounds(plain).Height());
}

TEST(PluginListItems, GetItemByIDSearchesLevelByLevelIgnoringCase)
{
  TPluginScope scope;
  TQUVOPluginListNode* first = scope.AddPlugin(L"First");
  auto* deep = static_cast<TQUVOPluginListNode*>(first->AddChild());
  // The child matches the searched text exactly and comes first in a depth-first walk. Finding
  // Top, spelled FOO, therefore proves both the search by level and the ignored case.
  deep->SetID(L"foo");
  TQUVOPluginListNode* top = scope.AddPlugin(L"Top");
  top->SetID(L"FOO");
  EXPECT_EQ(top, scope.List->GetItemByID(L"foo"));
  EXPECT_EQ(nullptr, scope.List->GetItemByID(L"bar"));
  // Count and Items cover the top level only: the tree holds three nodes, but the child isn't
  // counted.
  EXPECT_EQ(2, scope.List->Count());
  EXPECT_EQ(top, scope.List->Items(1));
}

TEST(PluginListModal, HandlersRunWithOtherWindowsDisabledAndTheyComeBack)
{
  TPluginScope scope;
  TForm* other = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> otherGuard(other);
  // Placed to the right of the plugin form, which ends at x = 500, so the two don't overlap.
  other->SetBounds(600, 40, 200, 100);
  other->Show();
  Application->ProcessMessages();
  // Checked and with a settings dialog, because otherwise the button doesn't hit and the click
  // below would never reach its handler.
  TQUVOPluginListNode* plugin = scope.AddPlugin(L"Plugin", true, true);
  Application->ProcessMessages();

  for (bool raise : {false, true})
  {
    SCOPED_TRACE(raise);
    std::vector<bool> enabledInside;
    auto handler = [&](TObject*, TVYRTreeListNode*) {
      // Recorded before the throw, so the failing round leaves its entries too.
      enabledInside.push_back(IsWindowEnabled(other->Handle()) != FALSE);
      if (raise)
        throw Exception(L"handler failed");
    };
    scope.List->SetOnButtonClick(handler);
    scope.List->SetOnNodeChecked(handler);
    const TRect button = scope.Painter()->ButtonRect();
    auto click = [&] { scope.ClickAt(plugin, TPoint(button.Left + 5, button.Top + 5)); };
    auto check = [&] { plugin->SetChecked(!plugin->Checked()); };
    // The click must come first: the check action unchecks the plugin, and an unchecked plugin has
    // no settings button to hit. std::function gives the two lambdas one type for the list.
    for (auto action : {std::function<void()>(click), std::function<void()>(check)})
    {
      if (raise)
        EXPECT_THROW(action(), Exception);
      else
        action();
      EXPECT_TRUE(IsWindowEnabled(other->Handle()));
      EXPECT_TRUE(IsWindowEnabled(scope.Form->Handle()));
    }
    // Two entries mean that each round ran the handler once per action, and both times the other
    // window was disabled.
    EXPECT_EQ((std::vector<bool>{false, false}), enabledInside);
    scope.List->SetOnButtonClick(nullptr);
    scope.List->SetOnNodeChecked(nullptr);
    // Brings the button back for the next round. The handlers are cleared first, or this change
    // would run the one that throws.
    plugin->SetChecked(true);
  }
}

namespace
{
// Whether R of the painted surface shows what ADraw draws over R filled with the colour of the
// painted pixel ABackground (colour channels within 2).
bool PaintedAs(TVYRDib* APainted, const TRect& R, const TPoint& ABackground, const std::function<void(TCanvas*, const TRect&)>& ADraw)
{
  const TVYRPixel32 b = APainted->GetPixel(ABackground.X, ABackground.Y);
  TFreeGuard<TVYRDib> expected(New<TVYRDib>(R.Width(), R.Height()));
  TCanvas* canvas = expected->Canvas();
  // A TColor keeps red in the low byte and blue in the third: R 0x12, G 0x34, B 0x56 become
  // 0x563412.
  canvas->Brush()->SetColor(TColor(uint32_t(b.R) | uint32_t(b.G) << 8 | uint32_t(b.B) << 16));
  canvas->FillRect(TRect(0, 0, R.Width(), R.Height()));
  ADraw(canvas, TRect(0, 0, R.Width(), R.Height()));
  // GDI may batch its drawing, so it is flushed before the pixels are read directly.
  GdiFlush();
  for (int32_t y = 0; y < R.Height(); ++y)
    for (int32_t x = 0; x < R.Width(); ++x)
    {
      const TVYRPixel32 p = APainted->GetPixel(R.Left + x, R.Top + y), e = expected->GetPixel(x, y);
      // A difference of 2 passes and 3 fails, which absorbs rounding in the blending. Alpha isn't
      // compared. One pixel beyond the limit decides the result, so a false answer means the looks
      // differ somewhere in R.
      if (std::abs(p.R - e.R) > 2 || std::abs(p.G - e.G) > 2 || std::abs(p.B - e.B) > 2)
        return false;
    }
  return true;
}
} // namespace

TEST(PluginListPainting, BadgesRunRightToLeftAndAnUncheckedPluginIsDimmed)
{
  TPluginScope scope;
  TQUVOPluginListNode* on = scope.AddPlugin(L"On", true);
  TQUVOPluginListNode* off = scope.AddPlugin(L"Off", false);
  for (TQUVOPluginListNode* plugin : {on, off})
    plugin->SetCategories({0, 2, 7});
  // Without a focused node neither row is drawn as the focused one, so both can be compared the
  // same way.
  scope.List->SetFocusedNode(nullptr);
  Application->ProcessMessages();
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(scope.List->Width(), scope.List->Height()));
  // Draws the list into a bitmap instead of reading the screen, so windows lying over it don't
  // matter.
  scope.Engine()->Draw(dib->Canvas());
  GdiFlush();

  TQUVOPluginListSubClassNodeViewInfo* painter = scope.Painter();
  const int32_t dpi = scope.Engine()->GetCurrentDpi();
  TVYRSkinImageSetItem* badges = painter->ImageCategories()->Get(dpi, scope.Engine()->ColorSchema());
  TVYRSkinImageSetItem* package = painter->ImagePackage()->Get(dpi);
  const TSize frame = badges->FrameSize();
  // Frames 0 and 2, and the two looks of a badge, differ: the comparisons below tell them apart.
  auto badge = [&](int32_t AFrame, bool AEnabled) {
    // The inner lambda captures by value because it outlives the call that makes it. A badge is
    // drawn with alpha 255 when enabled and 100 when not.
    return [=](TCanvas* ACanvas, const TRect& R) { badges->Draw(ACanvas, R, AFrame, AEnabled, uint8_t(AEnabled ? 255 : 100)); };
  };
  auto icon = [&](int32_t AAlpha) { return [=](TCanvas* ACanvas, const TRect& R) { package->Draw(ACanvas, R, 0, AAlpha); }; };

  for (TQUVOPluginListNode* plugin : {on, off})
  {
    const bool enabled = plugin == on;
    SCOPED_TRACE(enabled ? "checked" : "unchecked");
    // Width, Height and IconRect below describe the plugin set here, so this has to come before
    // them.
    painter->Initialize(plugin);
    const TRect row = scope.RowBounds(plugin);
    const TPoint origin = row.TopLeft();
    // A pixel of the row's own background, away from everything drawn in it.
    const TPoint background(origin.X + painter->Width() - 2, origin.Y + 2);

    const TRect iconRect = painter->IconRect() + origin;
    EXPECT_TRUE(PaintedAs(dib.Get(), iconRect, background, icon(enabled ? 255 : 150)));
    // The opposite alpha must not match, or the check above couldn't tell a dimmed icon from a
    // full one.
    EXPECT_FALSE(PaintedAs(dib.Get(), iconRect, background, icon(enabled ? 150 : 255)));

    // Bits 0, 2 and 7 from the right; bit 7 has no frame of its own and shows frame 0.
    const int32_t bottom = origin.Y + painter->Height() - painter->Scale(6) - 1, right = origin.X + painter->Width() - painter->Scale(6);
    const int32_t frames[] = {0, 2, 0};
    for (int32_t k = 0; k < 3; ++k)
    {
      SCOPED_TRACE(k);
      // Each badge moves left by its width and the gap. In a row 400 wide at 96 dpi, starting at x
      // = 0, the right edges are 394, 375 and 356, with each badge 17 wide.
      const int32_t r = right - k * (frame.cx + painter->Scale(2));
      const TRect place(r - frame.cx, bottom - frame.cy, r, bottom);
      EXPECT_TRUE(PaintedAs(dib.Get(), place, background, badge(frames[k], enabled)));
      // 2 - frame swaps 0 and 2, so each place is also compared with the wrong badge and must
      // differ.
      EXPECT_FALSE(PaintedAs(dib.Get(), place, background, badge(2 - frames[k], enabled)));
      EXPECT_FALSE(PaintedAs(dib.Get(), place, background, badge(frames[k], !enabled)));
    }
  }
}
