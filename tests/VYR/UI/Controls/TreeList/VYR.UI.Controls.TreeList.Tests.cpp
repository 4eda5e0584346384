// Test resource: desktop
#include "MainThreadPump.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "System.TypInfo.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "Vcl.Forms.h"

#include <string>
#include <vector>

namespace
{
// An editor that reports the focus the test gives it, as an editor in a window of its own would.
class TProbeInplaceEditor : public TComponent, public IVYRInplaceControl
{
  VYR_CLASS(TProbeInplaceEditor, TComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRInplaceControl)
  VYR_INTERFACES_END
public:
  using TComponent::TComponent;
  // The test writes this flag directly, so the list can be asked about an editor's focus while no
  // window of that editor exists.
  bool HasFocus = false;
  Variant STDMETHODCALLTYPE InplaceGetValue() override { return Variant(); }
  bool STDMETHODCALLTYPE Focused() override { return HasFocus; }
  void STDMETHODCALLTYPE InplaceSetFocus() override { HasFocus = true; }
  void STDMETHODCALLTYPE InplaceSetValue(const Variant&) override {}
};
VYR_IMPLEMENT_CLASS(TProbeInplaceEditor, TComponent)

// Opening editors is not the engine's: the probe puts one in place the way the opener will.
class TProbeEditingController : public TVYRTreeListEditingController
{
  VYR_CLASS(TProbeEditingController, TVYRTreeListEditingController)
public:
  using TVYRTreeListEditingController::TVYRTreeListEditingController;
  // Writes the inherited field directly and so passes by StartEditing with its need for a focused
  // node and a shown cell. The editor handed in has no owner; closing the edit through Cancel is
  // what gets it freed.
  void Open(TComponent* AEdit) { FEdit = AEdit; }
};
VYR_IMPLEMENT_CLASS(TProbeEditingController, TVYRTreeListEditingController)

class TProbeTreeListEngine : public TVYRTreeListSubClass
{
  VYR_CLASS(TProbeTreeListEngine, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;

protected:
  // A list built with this engine is the one whose EditingController() may be cast to
  // TProbeEditingController. With the ordinary engine that cast would be wrong.
  TVYRTreeListEditingController* CreateEditingController() override { return New<TProbeEditingController>(this); }
};
VYR_IMPLEMENT_CLASS(TProbeTreeListEngine, TVYRTreeListSubClass)

// The published control with its protected hooks within reach and, on request, the probe engine.
class TTestTreeList : public TVYRTreeList
{
  VYR_CLASS(TTestTreeList, TVYRTreeList)
public:
  using TVYRTreeList::TVYRTreeList;
  using TVYRTreeList::UpdateTransparency;
  // Static because the engine is chosen while the list is being constructed, before a caller has
  // an object to set a member on.
  static bool UseProbeEngine;
  // What the window procedure hands on for a decoded gesture.
  bool Gesture(const TGestureEventInfo& AEventInfo)
  {
    // Starts as false, so a true result can only come from DoGesture having taken the gesture.
    bool handled = false;
    DoGesture(AEventInfo, handled);
    return handled;
  }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override
  {
    // The inherited call keeps the ordinary engine for lists that don't ask for the probe, so most
    // tests here run against what the published control really creates.
    return UseProbeEngine ? New<TProbeTreeListEngine>(this) : TVYRTreeList::CreateSubClass();
  }
};
bool TTestTreeList::UseProbeEngine = false;
VYR_IMPLEMENT_CLASS(TTestTreeList, TVYRTreeList)

// A form whose published method a stream can name as the tree list's editing handler.
class TTreeListForm : public TForm
{
  VYR_CLASS(TTreeListForm, TForm)
public:
  using TForm::TForm;
  // Filled by TreeEditing, one entry a call. The tests use it to tell that the handler ran once
  // and that the sender was the engine, not the control.
  std::vector<TObject*> EditingSenders;
  // The appended mark shows that the handler ran and that its reference parameter reached the
  // caller: "x" comes back as "x!".
  void TreeEditing(TObject* Sender, int32_t, int32_t, String& AValue)
  {
    EditingSenders.push_back(Sender);
    AValue += L"!";
  }
  // Answers the form itself as the editor, so a caller sees the result came through.
  TComponent* TreeEditCreate(TObject*, const TVYRInplaceInfo& AParams, bool& AHandled)
  {
    // Keeps the column the caller passed, so a test can see that the parameter record arrived
    // intact as well as the result.
    EditCreateColumns.push_back(AParams.ColumnIndex);
    AHandled = true;
    return this;
  }
  std::vector<int32_t> EditCreateColumns;

  // MethodAddress and the form reader look handlers up by name in this table. A method left out of
  // it could not be bound from a stream.
  VYR_PUBLISHED_INLINE_BEGIN(TTreeListForm)
    VYR_METHOD(TreeEditing),
    VYR_METHOD(TreeEditCreate),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TTreeListForm, TForm)

// A shown form with a tree list of 400 x 300 at its client origin, rows of 20 pixels.
struct TTreeListScope
{
  // The form owns the list, so freeing the form in the destructor frees the list too. List must
  // not be used after that.
  TTreeListForm* Form = New<TTreeListForm>(nullptr, 0);
  TTestTreeList* List = nullptr;

  explicit TTreeListScope(bool AProbeEngine = false)
  {
    Form->SetBounds(40, 40, 440, 360);
    // The flag is up for this one construction and down again right after it, so lists made later
    // in the same process get the ordinary engine.
    TTestTreeList::UseProbeEngine = AProbeEngine;
    List = New<TTestTreeList>(Form);
    TTestTreeList::UseProbeEngine = false;
    List->SetName(L"Tree");
    List->SetBounds(0, 0, 400, 300);
    List->SetParent(Form);
    // A fixed height lets tests work out where a row lies: row 0 covers offsets 0 to 19 from the
    // items' origin, row 1 covers 20 to 39.
    List->OptionsView()->Nodes()->SetHeight(20);
    Form->Show();
    // Lets the messages that follow showing the form be handled before a test reads sizes or sends
    // input.
    Application->ProcessMessages();
  }
  ~TTreeListScope() { Form->Free(); }
  TTreeListScope(const TTreeListScope&) = delete;
  TTreeListScope& operator=(const TTreeListScope&) = delete;

  TVYRTreeListContentViewInfo* Content() const { return List->SubClass()->ContentViewInfo(); }
  // Three visible columns of 100 pixels fill 300 of the list's 400, so all the headers are in view
  // and can be hit by position.
  void AddColumns()
  {
    for (const wchar_t* caption : {L"Title", L"Artist", L"Length"})
      List->Columns()->Add(caption)->SetWidth(100);
  }
  TVYRTreeListNode* Add(std::initializer_list<String> AValues) { return List->RootNode()->AddChild(AValues); }
  // Windows may refuse or delay a change of the foreground window, so the result says whether it
  // happened within three seconds. Tests assert on it first, because their focus checks mean
  // nothing in an inactive form.
  bool TakeFocus() const
  {
    SetForegroundWindow(Form->Handle());
    return PumpUntil([&] { return GetForegroundWindow() == Form->Handle(); }, 3000);
  }
};

std::string Bytes(TMemoryStream* AStream)
{
  // The size is passed along because a binary form stream can hold zero bytes, where a plain
  // character pointer would end the string.
  return std::string(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

std::string WrittenForm(TForm* AForm)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  TWriter writer(stream.Get());
  writer.WriteRootComponent(AForm);
  return Bytes(stream.Get());
}

// Fills the form it is given and creates none, so the caller keeps ownership. The class of each
// component in the stream must be registered before the call.
void ReadForm(const std::string& ABytes, TForm* AForm)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  // Writing leaves the position at the end; without going back to 0 the reader would find nothing
  // to read.
  stream->SetPosition(0);
  ReadComponentFromStream(stream.Get(), AForm);
}

// The name as the stream stores it: one length byte, then the characters.
std::string ShortName(const std::string& AName)
{
  // With the length byte in front, a search for a short name does not match the tail of a longer
  // one: "Index" is looked for as the byte 5 and five letters, which does not occur inside
  // "IncSearchColumnIndex". One byte limits the name to 255 characters.
  return std::string(1, static_cast<char>(AName.size())) + AName;
}

// A form with the published tree list, as a form stream holds one (not shown).
TTreeListForm* NewStreamForm(TVYRTreeList*& AList)
{
  TTreeListForm* form = New<TTreeListForm>(nullptr, 0);
  // This is the published class and not the test's subclass, because the stream stores the class
  // name and the reader looks that name up among the registered classes.
  AList = New<TVYRTreeList>(form);
  // The name is how the tests find the list again with FindComponent once the stream has been read
  // into another form.
  AList->SetName(L"Tree");
  AList->SetBounds(0, 0, 400, 300);
  AList->SetParent(form);
  return form;
}

struct TRegisterTreeList
{
  // The reader creates the list from its class name, so the registration has to last for as long
  // as a test reads streams. Declaring this object first in a test gives it that lifetime.
  TRegisterTreeList() { RegisterClass(TVYRTreeList::StaticClass()); }
  ~TRegisterTreeList() { UnRegisterClass(TVYRTreeList::StaticClass()); }
};
} // namespace

TEST(TreeListControl, NewControlTakesTabsClicksArrowsCharactersAndPansOnly)
{
  TTreeListScope s;
  EXPECT_TRUE(s.List->TabStop());
  EXPECT_TRUE(s.List->FocusOnClick());
  // 129 is DLGC_WANTCHARS (128) plus DLGC_WANTARROWS (1). The bit for the Tab key is not among
  // them, so Tab still moves to the next control of the form.
  EXPECT_EQ(129, SendMessageW(s.List->Handle(), WM_GETDLGCODE, 0, 0));
  EXPECT_TRUE(s.List->Touch()->InteractiveGestures() == TInteractiveGestures{igPan});
  EXPECT_TRUE((s.List->Touch()->InteractiveGestureOptions() ==
      TInteractiveGestureOptions{igoPanSingleFingerHorizontal, igoPanSingleFingerVertical, igoPanInertia}));
  EXPECT_TRUE(s.List->SubClass()->InheritsFrom(TVYRTreeListSubClass::StaticClass()));
}

TEST(TreeListControl, ATranslucentBackgroundMakesItNonOpaque)
{
  TTreeListScope s;
  s.List->UpdateTransparency();
  EXPECT_TRUE(s.List->ControlStyle().Contains(csOpaque)) << "the skin's content colour is opaque";

  // Alpha 0x80 lets what lies behind show through, so the control may no longer claim by csOpaque
  // that it fills its whole area.
  s.List->Style()->BackgroundColor()->SetValue(TAlphaColorHelper::FromARGB(0x80, 0x20, 0x40, 0x60));
  s.List->UpdateTransparency();
  EXPECT_FALSE(s.List->ControlStyle().Contains(csOpaque));

  // Going back to alpha 0xFF checks that the style is added again and not merely taken away once.
  s.List->Style()->BackgroundColor()->SetValue(TAlphaColorHelper::FromARGB(0xFF, 0x20, 0x40, 0x60));
  s.List->UpdateTransparency();
  EXPECT_TRUE(s.List->ControlStyle().Contains(csOpaque));
}

TEST(TreeListControl, ObjectAtPosNamesHeadersRowsAndEmptySpace)
{
  TTreeListScope s;
  s.AddColumns();
  TVYRTreeListNode* first = s.Add({L"One", L"A", L"1"});
  TVYRTreeListNode* second = s.Add({L"Two", L"B", L"2"});
  // The headers and rows get their places during layout, so the messages are handled before any
  // bounds are read.
  Application->ProcessMessages();
  TVYRTreeListColumnBarViewInfo* bar = s.Content()->ColumnBarViewInfo();
  ASSERT_EQ(3, bar->HeaderCount());
  const TRect header = bar->Header(1)->Bounds();
  ASSERT_GT(header.Width(), 0);
  // Row positions are measured from the items' origin and not from the top of the control, so the
  // test does not depend on the height of the column bar.
  const TPoint origin = s.Content()->GetViewItemsOrigin();
  const int32_t rowsLeft = s.Content()->ViewItemsArea().Left;

  struct TCase
  {
    const char* Where;
    TPoint P;
    TObject* Expected;
  };
  // Offsets 10 and 30 are the middles of the first two rows of 20 pixels. Offset 200 would be row
  // 10, which does not exist, so the content itself answers there; a point outside the control
  // gives null.
  const TCase cases[] = {
      {"second header", TPoint(header.Left + header.Width() / 2, (header.Top + header.Bottom) / 2), bar->Header(1)},
      {"first row", TPoint(rowsLeft + 150, origin.Y + 10), first},
      {"second row", TPoint(rowsLeft + 150, origin.Y + 30), second},
      {"below the rows", TPoint(rowsLeft + 150, origin.Y + 200), s.Content()},
      {"outside", TPoint(-5, -5), nullptr},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, s.List->ObjectAtPos(c.P.X, c.P.Y)) << c.Where;
  // The header's view info, not its column.
  EXPECT_TRUE(s.List->ObjectAtPos(cases[0].P.X, cases[0].P.Y)->InheritsFrom(TVYRTreeListColumnViewInfo::StaticClass()));
}

TEST(TreeListControl, EventsSetThroughTheControlComeFromTheEngine)
{
  TTreeListScope s;
  s.AddColumns();
  TVYRTreeListNode* node = s.Add({L"One"});
  // All three handlers write to one list, so three entries mean that each action below raised its
  // event once.
  std::vector<TObject*> senders;
  s.List->SetOnFocusedNodeChanged([&](TObject* Sender) { senders.push_back(Sender); });
  s.List->SetOnNodeChecked([&](TObject* Sender, TVYRTreeListNode*) { senders.push_back(Sender); });
  s.List->SetOnEditing([&](TObject* Sender, int32_t, int32_t, String&) { senders.push_back(Sender); });
  s.List->SetFocusedNode(node);
  node->SetChecked(true);
  String value;
  // The engine is called directly, so the editing event can be checked without opening an editor.
  s.List->SubClass()->DoEditing(0, 0, value);
  ASSERT_EQ(3u, senders.size());
  for (TObject* sender : senders)
    EXPECT_EQ(static_cast<TObject*>(s.List->SubClass()), sender);
  // The control reads back what the engine holds.
  EXPECT_TRUE(static_cast<bool>(s.List->SubClass()->OnFocusedNodeChanged));
  // Nothing was set under this name, yet it answers: OnEditApply reads the handler that
  // SetOnEditing stored.
  EXPECT_TRUE(static_cast<bool>(s.List->OnEditApply()));
}

// Test resource: desktop
TEST(TreeListControl, SearchResultFocusGoesToTheFirstShownNode)
{
  {
    // This list has a scope of its own, so its form is gone before the second one is shown and the
    // two do not compete for the foreground.
    TTreeListScope s;
    ASSERT_TRUE(s.TakeFocus());
    s.List->SetFocusOnSearchResult();
    EXPECT_TRUE(PumpUntil([&] { return s.List->Focused(); }, 3000)) << "an empty list takes the focus itself";
    EXPECT_EQ(nullptr, s.List->FocusedNode());
  }
  TTreeListScope s;
  s.AddColumns();
  s.Add({L"Zulu"});
  TVYRTreeListNode* alpha = s.Add({L"Alpha"});
  s.Add({L"Mike"});
  // Sorted, the first shown node is not the first added.
  s.List->SortBy(s.List->Columns()->First(), sdAscending, true);
  Application->ProcessMessages();
  // By title the order is Alpha, Mike, Zulu, while Zulu was added first. This makes sure the sort
  // has taken effect before the focus is asked for.
  ASSERT_EQ(alpha, s.List->AbsoluteVisibleNodes()->First());
  ASSERT_TRUE(s.TakeFocus());
  s.List->SetFocusOnSearchResult();
  // The focused node is checked at once, while the window focus below may need messages to be
  // pumped first.
  EXPECT_EQ(alpha, s.List->FocusedNode());
  EXPECT_TRUE(PumpUntil([&] { return s.List->Focused(); }, 3000));
}

// Test resource: desktop
TEST(TreeListControl, FocusedCountsAnEditorThatReportsTheFocus)
{
  TTreeListScope s(true);
  auto* controller = static_cast<TProbeEditingController*>(s.List->EditingController());
  // The cast above is unchecked, so this confirms that the probe engine was really used before the
  // pointer is relied on.
  ASSERT_TRUE(controller->InheritsFrom(TProbeEditingController::StaticClass()));
  // The focus in another window of the form, outside the tree list.
  ASSERT_TRUE(s.TakeFocus());
  // The list ends at y = 300, so this edit window below it takes the focus without overlapping the
  // list.
  TTestWindow other(TRect(0, 305, 100, 325), s.Form->Handle(), WS_TABSTOP, L"EDIT");
  SetFocus(other.Handle());
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == other.Handle(); }, 3000));
  EXPECT_FALSE(s.List->Focused());
  TProbeInplaceEditor* editor = New<TProbeInplaceEditor>(nullptr);
  controller->Open(editor);
  // An open editor is not enough by itself; it has to report the focus. The next two lines change
  // that one thing.
  EXPECT_FALSE(s.List->Focused());
  editor->HasFocus = true;
  EXPECT_TRUE(s.List->Focused());
  // Once it closes, only the window's own focus counts.
  controller->Cancel();
  // The editor's flag is still true here, so a false answer shows that the list has stopped asking
  // the closed editor.
  EXPECT_FALSE(s.List->Focused());
  // The closed editor is freed after the current message.
  Application->ProcessMessages();
}

// Test resource: desktop
TEST(TreeListControl, FocusedIsTrueWhileTheInplaceEditorHasTheFocus)
{
  TTreeListScope s;
  s.AddColumns();
  s.Add({L"Blue", L"Someone", L"3:10"});
  TVYRTreeListNode* second = s.Add({L"Green", L"Other", L"4:00"});
  s.List->OptionsBehavior()->SetEditing(true);
  ASSERT_TRUE(s.TakeFocus());
  s.List->SetFocus();
  // StartEditing takes its row from the focused node and is given just the column, so the node has
  // to be set before it is called.
  s.List->SetFocusedNode(second);
  Application->ProcessMessages();
  s.List->StartEditing(s.List->Columns()->Items(1));
  TVYRTreeListEditingController* controller = s.List->EditingController();
  ASSERT_TRUE(controller->IsEditing(second, s.List->Columns()->Items(1)));
  auto* editor = static_cast<TWinControl*>(controller->Edit());
  // The focus may sit in a child window of the editor instead of the editor's own, so both are
  // accepted.
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == editor->Handle() || IsChild(editor->Handle(), GetFocus()); }, 3000));
  // The list's own window does not have the focus here, so the true answer below can only be owed
  // to the editor.
  EXPECT_NE(GetFocus(), s.List->Handle());
  EXPECT_TRUE(s.List->Focused());
  EXPECT_EQ(controller->EditIntf()->InplaceGetValue().AsString(), L"Other");
  // Hidden: refused.
  s.List->Columns()->Items(2)->SetVisible(false);
  Application->ProcessMessages();
  ExpectRaises<EVYRTreeListException>([&] { s.List->StartEditing(s.List->Columns()->Items(2)); }, L"Cannot edit a hidden cell");
  // The edit begun in column 1 is over as well by now, so no editor is open after the refusal.
  EXPECT_FALSE(controller->IsEditing());
}

// Without a focused node there is no cell to edit: nothing happens, not even a refusal.
TEST(TreeListControl, StartEditingWithoutAFocusedNodeDoesNothing)
{
  TTreeListScope s;
  s.AddColumns();
  s.Add({L"Blue", L"Someone", L"3:10"});
  s.List->OptionsBehavior()->SetEditing(true);
  // Adding a node does not focus it. The test depends on this, so it is confirmed before the call.
  ASSERT_EQ(nullptr, s.List->FocusedNode());
  s.List->StartEditing(s.List->Columns()->Items(1));
  EXPECT_FALSE(s.List->EditingController()->IsEditing());
  // The column passed in is not taken over either: the call leaves the focused cell as it was.
  EXPECT_EQ(nullptr, s.List->FocusedColumn());
}

TEST(TreeListControl, APanScrollsTheContent)
{
  TTreeListScope s;
  s.AddColumns();
  {
    // Holds the engine's update bracket while the hundred nodes are added; it closes at the end of
    // the block, before the messages are handled.
    TUpdateGuard<TVYRTreeListSubClass> update(s.List->SubClass());
    for (int32_t i = 0; i < 100; ++i)
      s.Add({L"Node " + IntToStr(i)});
  }
  Application->ProcessMessages();
  ASSERT_EQ(0, s.List->ViewportY());
  TGestureEventInfo pan;
  pan.GestureID = igiPan;
  pan.Location = TPoint(100, 100);
  // The first event sets the point that later ones are measured from, so it is taken as handled
  // but moves nothing yet.
  pan.Flags = TInteractiveGestureFlags{gfBegin};
  EXPECT_TRUE(s.List->Gesture(pan));
  pan.Location = TPoint(100, 60);
  // No flag marks a pan under way. The finger went up from y = 100 to y = 60, so the content
  // follows by 40 pixels; a hundred rows of 20 leave plenty to scroll. The x stayed at 100, so
  // nothing moves sideways.
  pan.Flags = TInteractiveGestureFlags{};
  EXPECT_TRUE(s.List->Gesture(pan));
  EXPECT_EQ(40, s.List->ViewportY());
  EXPECT_EQ(0, s.List->ViewportX());
}

TEST(TreeListControl, OnEditApplyIsReadAsOnEditingAndNeverWritten)
{
  TRegisterTreeList registered;
  std::string bytes;
  {
    TVYRTreeList* list;
    TFreeGuard<TTreeListForm> form(NewStreamForm(list));
    // The handler is set as a method of the form being written. A stream stores an event as a
    // method name, which the reader later looks up on its root form.
    SetMethodProp(list, GetPropInfo(list, L"OnEditing"),
        TMethod{MethodAddress(form->ClassType(), L"TreeEditing"), static_cast<TObject*>(form.Get())});
    bytes = WrittenForm(form.Get());
  }
  // The byte 7 between the two names is the stream's value type for an identifier, which is how a
  // handler's name is stored.
  EXPECT_NE(std::string::npos, bytes.find(ShortName("OnEditing") + '\x07' + ShortName("TreeEditing")));
  EXPECT_EQ(std::string::npos, bytes.find("OnEditApply"));

  // A form saved under the older name.
  std::string older = bytes;
  const size_t at = older.find(ShortName("OnEditing"));
  ASSERT_NE(std::string::npos, at);
  // The length byte is replaced together with the name, from 9 for "OnEditing" to 11 for
  // "OnEditApply". Exchanging the letters alone would make the reader lose its place.
  older.replace(at, ShortName("OnEditing").size(), ShortName("OnEditApply"));
  // The current and the older stream go through the same checks, so both names must give the same
  // handler and the same text when saved again.
  for (const std::string& stream : {bytes, older})
  {
    TFreeGuard<TTreeListForm> form(New<TTreeListForm>(nullptr, 0));
    ReadForm(stream, form.Get());
    auto* list = dynamic_cast<TVYRTreeList*>(form->FindComponent(L"Tree"));
    ASSERT_NE(nullptr, list);
    ASSERT_TRUE(static_cast<bool>(list->OnEditing()));
    String value = L"x";
    // Bound and callable are two things: this runs the handler that was read, and the changed
    // value and the recorded sender show that it was the new form's own.
    list->SubClass()->DoEditing(0, 0, value);
    EXPECT_EQ(L"x!", value);
    ASSERT_EQ(1u, form->EditingSenders.size());
    EXPECT_EQ(static_cast<TObject*>(list->SubClass()), form->EditingSenders[0]);
    // Saved again, it is "OnEditing".
    const std::string again = WrittenForm(form.Get());
    EXPECT_NE(std::string::npos, again.find(ShortName("OnEditing")));
    EXPECT_EQ(std::string::npos, again.find("OnEditApply"));
  }
}

TEST(TreeListControl, OnEditCreateIsStreamedAndAnswersItsHandlersEditor)
{
  TRegisterTreeList registered;
  std::string bytes;
  {
    TVYRTreeList* list;
    TFreeGuard<TTreeListForm> form(NewStreamForm(list));
    SetMethodProp(list, GetPropInfo(list, L"OnEditCreate"),
        TMethod{MethodAddress(form->ClassType(), L"TreeEditCreate"), static_cast<TObject*>(form.Get())});
    bytes = WrittenForm(form.Get());
  }
  EXPECT_NE(std::string::npos, bytes.find(ShortName("OnEditCreate") + '\x07' + ShortName("TreeEditCreate")));

  TFreeGuard<TTreeListForm> form(New<TTreeListForm>(nullptr, 0));
  ReadForm(bytes, form.Get());
  auto* list = dynamic_cast<TVYRTreeList*>(form->FindComponent(L"Tree"));
  ASSERT_NE(nullptr, list);
  ASSERT_TRUE(static_cast<bool>(list->OnEditCreate()));
  TVYRInplaceInfo info;
  info.ColumnIndex = 2;
  bool handled = false;
  // The handler answers its own form, so getting that form back shows that the result and the
  // reference parameter both came through the stored event.
  EXPECT_EQ(static_cast<TComponent*>(form.Get()), list->OnEditCreate()(list, info, handled));
  EXPECT_TRUE(handled);
  EXPECT_EQ(std::vector<int32_t>{2}, form->EditCreateColumns);
  EXPECT_EQ(bytes, WrittenForm(form.Get())) << "read back, it writes the same stream";

  // A handler of another signature is refused, not bound.
  EXPECT_THROW(SetMethodProp(list, GetPropInfo(list, L"OnEditCreate"),
                   TMethod{MethodAddress(form->ClassType(), L"TreeEditing"), static_cast<TObject*>(form.Get())}),
      EPropertyError);
}

TEST(TreeListControl, ColumnsAndOptionsSurviveAStreamRoundTrip)
{
  TRegisterTreeList registered;
  std::string bytes;
  {
    TVYRTreeList* list;
    TFreeGuard<TTreeListForm> form(NewStreamForm(list));
    for (const wchar_t* caption : {L"Title", L"Artist", L"Length"})
      list->Columns()->Add(caption)->SetWidth(100);
    // The values set from here on differ from one another and from what other columns get, so a
    // setting read into the wrong place would be noticed.
    list->Columns()->Items(1)->SetWidth(140);
    list->Columns()->Items(2)->SetVisible(false);
    list->Columns()->Items(2)->SetTextAlign(taRightJustify);
    list->OptionsBehavior()->SetHotTrack(true);
    list->OptionsBehavior()->SetIncSearchColumnIndex(1);
    list->OptionsCustomizing()->SetColumnVisibility(true);
    list->OptionsSelection()->SetMultiSelect(true);
    list->OptionsView()->SetCheckBoxes(true);
    list->OptionsView()->Nodes()->SetHeight(24);
    list->SetFocusOnClick(false);
    bytes = WrittenForm(form.Get());
  }
  // A column's place is published but kept by the order of the columns, never written.
  PPropInfo index = GetPropInfo(TVYRTreeListColumn::StaticClass(), L"Index");
  ASSERT_NE(nullptr, index);
  // The search includes the length byte, so "IncSearchColumnIndex", which this form does write, is
  // not taken for "Index".
  EXPECT_EQ(std::string::npos, bytes.find(ShortName("Index")));
  TFreeGuard<TTreeListForm> form(New<TTreeListForm>(nullptr, 0));
  ReadForm(bytes, form.Get());
  auto* list = dynamic_cast<TVYRTreeList*>(form->FindComponent(L"Tree"));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(form.Get(), list->Parent());
  ASSERT_EQ(3, list->Columns()->Count());
  const wchar_t* captions[] = {L"Title", L"Artist", L"Length"};
  const int32_t widths[] = {100, 140, 100};
  for (int32_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(captions[i], list->Columns()->Items(i)->Caption());
    EXPECT_EQ(widths[i], list->Columns()->Items(i)->Width());
  }
  EXPECT_FALSE(list->Columns()->Items(2)->Visible());
  EXPECT_EQ(2, GetOrdProp(list->Columns()->Items(2), index));
  SetOrdProp(list->Columns()->Items(2), index, 0);
  EXPECT_EQ(L"Length", list->Columns()->Items(0)->Caption()) << "written, the place moves the column";
  // Moves the column back to the end, because the check below looks for the right-aligned column
  // at position 2 again.
  SetOrdProp(list->Columns()->Items(0), index, 2);
  EXPECT_EQ(taRightJustify, list->Columns()->Items(2)->TextAlign());
  EXPECT_TRUE(list->OptionsBehavior()->HotTrack());
  EXPECT_EQ(1, list->OptionsBehavior()->IncSearchColumnIndex());
  EXPECT_TRUE(list->OptionsCustomizing()->ColumnVisibility());
  EXPECT_TRUE(list->OptionsSelection()->MultiSelect());
  EXPECT_TRUE(list->OptionsView()->CheckBoxes());
  EXPECT_EQ(24, list->OptionsView()->Nodes()->Height());
  EXPECT_FALSE(list->FocusOnClick());
  // TabStop was never changed, so this shows that a setting left alone keeps its default through
  // the stream.
  EXPECT_TRUE(list->TabStop());
}

// Test resource: desktop
TEST(TreeListControl, AClickElsewhereAppliesTheEditAndADoubleClickKeepsItsEditor)
{
  TTreeListScope s;
  s.AddColumns();
  TVYRTreeListNode* first = s.Add({L"Blue", L"Someone", L"3:10"});
  TVYRTreeListNode* second = s.Add({L"Green", L"Other", L"4:00"});
  s.Add({L"Red", L"Third", L"5:00"});
  s.List->OptionsBehavior()->SetEditing(true);
  std::vector<String> events;
  // Each entry is "column:row", so the text tells which cell was stored and the number of entries
  // how often.
  s.List->SetOnEdited([&](TObject*, int32_t AColumn, int32_t ARow) { events.push_back(IntToStr(AColumn) + L":" + IntToStr(ARow)); });
  ASSERT_TRUE(s.TakeFocus());
  TVYRTreeListEditingController* controller = s.List->EditingController();
  // Asks the controller anew at every call, since there is no editor until the double click has
  // been handled; the null check covers that time.
  auto editorFocused = [&] {
    auto* editor = static_cast<TWinControl*>(controller->Edit());
    return editor && (GetFocus() == editor->Handle() || IsChild(editor->Handle(), GetFocus()));
  };
  // A double click on the second row's artist cell: the focus taken by its presses stays in the
  // editor it opens.
  TVYRTreeListContentCell* cell;
  ASSERT_TRUE(s.Content()->ViewItems()->Find(second, cell));
  const TRect row = cell->GetBounds();
  const TRect artist = s.Content()->ColumnBarViewInfo()->Header(1)->Bounds();
  // The x comes from the second column's header and the y from the middle of the row, and together
  // they give one cell.
  const LPARAM at = MAKELPARAM(artist.Left + 30, (row.Top + row.Bottom) / 2);
  // Windows reports a double click as these four messages, with MK_LBUTTON set while the button is
  // down. They are posted, so the message loop takes them in this order along with whatever focus
  // changes they cause.
  for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    PostMessageW(s.List->Handle(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
  ASSERT_TRUE(PumpUntil(editorFocused, 5000));
  EXPECT_TRUE(controller->IsEditing(second, s.List->Columns()->Items(1)));
  // This changes the text in the editor alone; the node gets it when the edit is applied.
  controller->EditIntf()->InplaceSetValue(Variant(String(L"Changed")));

  // A click on another row: the editor loses the focus and stores its text.
  ASSERT_TRUE(s.Content()->ViewItems()->Find(first, cell));
  const LPARAM other = MAKELPARAM(artist.Left + 30, (cell->GetBounds().Top + cell->GetBounds().Bottom) / 2);
  PostMessageW(s.List->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, other);
  PostMessageW(s.List->Handle(), WM_LBUTTONUP, 0, other);
  // Waits for both, the editor closed and the focus back in the list, since either could come
  // first.
  ASSERT_TRUE(PumpUntil([&] { return !controller->IsEditing() && GetFocus() == s.List->Handle(); }, 5000));
  EXPECT_EQ(second->GetValue(1), L"Changed");
  // "1:1" is the artist column of the second row. A single entry means that losing the focus and
  // closing the editor did not store the value twice.
  EXPECT_EQ(events, (std::vector<String>{L"1:1"}));
  EXPECT_EQ(s.List->FocusedNode(), first);
}
