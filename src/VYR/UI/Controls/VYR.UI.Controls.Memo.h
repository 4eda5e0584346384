// The styled memo: a scrolling control that hosts the class library's memo as its inner editor.
// The inner memo edits; the container draws the frame, shows the styled scroll bars and mirrors
// the inner memo's own scroll state onto them.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Classes.Strings.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.ScrollBox.h"
#include "Vcl.Controls.h"
#include "Vcl.StdCtrls.h"

// The frame of a memo: the edit style's border (focused or not) and a line of content colour.
class VYR_API TVYRCustomMemoContainerStyle : public TVYRScrollBoxStyle
{
  VYR_CLASS(TVYRCustomMemoContainerStyle, TVYRScrollBoxStyle)
public:
  using TVYRScrollBoxStyle::TVYRScrollBoxStyle;
  void DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders) override;
};

class TVYRInnerMemo;

class VYR_API TVYRCustomMemoContainer : public TVYRCustomScrollingControl
{
  VYR_CLASS(TVYRCustomMemoContainer, TVYRCustomScrollingControl)
public:
  explicit TVYRCustomMemoContainer(TComponent* AOwner);
  ~TVYRCustomMemoContainer() override;

  // The edit style (colours of the frame, the content and the text).
  TVYRStyleEdit* EditStyle() const { return FStyle; }
  // Reads the inner memo's system bars onto the styled ones.
  void UpdateScrollBars();

  virtual TScrollStyle GetScrollBars() = 0;
  virtual void SetScrollBars(TScrollStyle AValue) = 0;

protected:
  friend class TVYRInnerMemo;

  void AlignScrollBars(const TRect& ARect) override;
  TVYRScrollBoxStyle* CreateStyle() override;
  void EditorUpdateBounds() override;
  void EditorUpdateParamsCore() override;
  void EditorWndProc(TMessage& AMessage) override;
  void FocusChanged() override;
  void Scroll(TObject* Sender, TScrollCode AScrollCode, int32_t& AScrollPos) override;
  void SetTargetDPI(int32_t AValue) override;
  void WndProc(TMessage& AMessage) override;

private:
  bool FUpdating = false;
  TVYRStyleEdit* FStyle = nullptr;
};

// The class library's memo inside a styled memo: no frame, no margins, no double buffering.
class VYR_API TVYRInnerMemo : public TMemo, public IVYRInnerControl
{
  VYR_CLASS(TVYRInnerMemo, TMemo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRInnerControl)
  VYR_INTERFACES_END
public:
  explicit TVYRInnerMemo(TComponent* AOwner);

  // The memo container that owns it.
  TWinControl* STDMETHODCALLTYPE GetInnerContainer() override;

protected:
  void Change() override;
  void UpdateEditMargins() override {}
};

class VYR_API TVYRMemo : public TVYRCustomMemoContainer
{
  VYR_CLASS(TVYRMemo, TVYRCustomMemoContainer)
public:
  using TVYRCustomMemoContainer::TVYRCustomMemoContainer;
  // The inner memo is made here, where a descendant's CreateEditor is reachable.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TMemo* InnerMemo() const { return static_cast<TMemo*>(FEditor); }
  TStrings* Lines() const { return InnerMemo()->Lines(); }
  void SetLines(TStrings* AValue) { InnerMemo()->SetLines(AValue); }
  bool HideSelection() const { return InnerMemo()->HideSelection(); }
  void SetHideSelection(bool AValue) { InnerMemo()->SetHideSelection(AValue); }
  int32_t MaxLength() const { return InnerMemo()->MaxLength(); }
  void SetMaxLength(int32_t AValue) { InnerMemo()->SetMaxLength(AValue); }
  bool ReadOnly() const { return InnerMemo()->ReadOnly(); }
  void SetReadOnly(bool AValue) { InnerMemo()->SetReadOnly(AValue); }
  TScrollStyle ScrollBars() const { return InnerMemo()->ScrollBars(); }
  TScrollStyle GetScrollBars() override { return ScrollBars(); }
  void SetScrollBars(TScrollStyle AValue) override;
  // The edit style; StyleScrollBox is the scrolling control's.
  TVYRStyleEdit* Style() const { return EditStyle(); }
  void SetStyle(TVYRStyleEdit* AValue) { EditStyle()->Assign(AValue); }
  TVYRScrollBoxStyle* StyleScrollBox() const { return TVYRCustomScrollingControl::Style(); }
  void SetStyleScrollBox(TVYRScrollBoxStyle* AValue) { TVYRCustomScrollingControl::SetStyle(AValue); }

  String GetText() const override { return Lines()->Text(); }
  // A text the inner memo refuses is replaced by its first 20000 characters.
  void SetText(const String& AValue) override;
  String Text() const { return GetText(); }
  void Clear() { Lines()->Clear(); }
  void CopyToClipboard() { InnerMemo()->CopyToClipboard(); }
  void CutToClipboard() { InnerMemo()->CutToClipboard(); }
  void PasteFromClipboard() { InnerMemo()->PasteFromClipboard(); }
  TPoint CaretPos() { return InnerMemo()->CaretPos(); }
  void SetCaretPos(const TPoint& AValue) { InnerMemo()->SetCaretPos(AValue); }
  int32_t SelStart() { return InnerMemo()->SelStart(); }
  void SetSelStart(int32_t AValue) { InnerMemo()->SetSelStart(AValue); }
  int32_t SelLength() { return InnerMemo()->SelLength(); }
  void SetSelLength(int32_t AValue) { InnerMemo()->SetSelLength(AValue); }
  String SelText() { return InnerMemo()->SelText(); }
  void SetSelText(const String& AValue) { InnerMemo()->SetSelText(AValue); }
  // The line at the caret's row; empty when the row holds no line.
  String SelLine();

  VYR_PUBLISHED(TVYRMemo)

protected:
  virtual TVYRInnerMemo* CreateEditor();
};
