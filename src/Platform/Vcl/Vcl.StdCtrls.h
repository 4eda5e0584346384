// Plain controls of the class library: the label (a windowless text), the push button (the
// system's button window) and the panel (a windowed container with a caption and a bevel).
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"
#include "Vcl.Graphics.h"
#include "System.Classes.Strings.h"

// The state of a check box.
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
VYR_ENUM_TYPEINFO(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed)

// What a scroll bar reports; the values are the system's scroll request codes (SB_LINEUP ...).
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
VYR_ENUM_TYPEINFO(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll)
enum TScrollBarKind { sbHorizontal, sbVertical };
VYR_ENUM_TYPEINFO(TScrollBarKind, sbHorizontal, sbVertical)
// Which system scroll bars a multi-line edit shows. Scoped: the shift state has an ssHorizontal.
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
VYR_ENUM_TYPEINFO(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)
// A scroll bar moves: the handler may change the position it moves to.
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;
VYR_METHOD_TYPEINFO(TScrollEvent)

// A line of text painted on its parent; with AutoSize it takes the size of its text.
class VYR_API TLabel : public TGraphicControl
{
  VYR_CLASS(TLabel, TGraphicControl)
public:
  explicit TLabel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue);
  bool Transparent() const { return !FControlStyle.Contains(csOpaque); }
  void SetTransparent(bool AValue);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);

  VYR_PUBLISHED(TLabel)

protected:
  void Paint() override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void WndProc(TMessage& AMessage) override;

private:
  // The text's size with the label's font (and width, when it wraps).
  TSize TextSize(int32_t AWidth);
  int32_t DrawFlags() const;

  TAlignment FAlignment = taLeftJustify;
  bool FWordWrap = false;
};

// A push button: the system's button window; a click runs OnClick and, on a form shown
// modally, sets the form's ModalResult to the button's.
class VYR_API TButton : public TWinControl
{
  VYR_CLASS(TButton, TWinControl)
public:
  explicit TButton(TComponent* AOwner);

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
  // Return presses the default button, Escape the cancel button of the form.
  bool Default() const { return FDefault; }
  void SetDefault(bool AValue);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool AValue) { FCancel = AValue; }
  void Click() override;
  void WndProc(TMessage& AMessage) override;

  VYR_PUBLISHED(TButton)

protected:
  void CreateParams(TCreateParams& AParams) override;

private:
  TModalResult FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
};

// A container with a caption in its middle and a raised or lowered edge.
class VYR_API TPanel : public TCustomControl
{
  VYR_CLASS(TPanel, TCustomControl)
public:
  explicit TPanel(TComponent* AOwner);

  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut AValue);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);

  VYR_PUBLISHED(TPanel)

protected:
  void Paint() override;
  void AdjustClientRect(TRect& ARect) override;

private:
  TBevelCut FBevelOuter = bvRaised;
  bool FShowCaption = true;
};

// A single-line edit: the system's EDIT window. Its text lives in the window while there is
// one; OnChange follows every change of it, typed or set.
class VYR_API TCustomEdit : public TWinControl
{
  VYR_CLASS(TCustomEdit, TWinControl)
public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  String GetText() const override;
  void SetText(const String& AValue) override;
  String Text() const { return GetText(); }

  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool AValue) { FAutoSelect = AValue; }
  // The height follows the font.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool AValue);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle AValue);
  // 0: no limit.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t AValue);
  // #0: plain text.
  Char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(Char AValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  // Shown greyed while the edit is empty (the system's cue banner).
  String TextHint() const { return FTextHint; }
  void SetTextHint(const String& AValue);

  int32_t SelStart();
  void SetSelStart(int32_t AValue);
  int32_t SelLength();
  void SetSelLength(int32_t AValue);
  String SelText();
  void SetSelText(const String& AValue);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  TNotifyEvent OnChange;

  VYR_PUBLISHED(TCustomEdit)

protected:
  void CreateParams(TCreateParams& AParams) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void WndProc(TMessage& AMessage) override;
  void DoEnter() override;
  virtual void Change();
  // The text as the window holds it (or will hold it), whatever GetText makes of it.
  String WindowText() const;
  // Writes the window's text; without a window, keeps it and reports the change.
  void WriteWindowText(const String& AValue);
  // The height for the font: its line height, and the frame's room with a border.
  void AdjustHeight();

private:
  bool IsTextStored() const { return !GetText().empty(); }
  bool IsTextHintStored() const { return !FTextHint.empty(); }
  void UpdateBrush();
  void PaintTextHint();

  bool FAutoSelect = true;
  bool FAutoSize = true;
  TBorderStyle FBorderStyle = bsSingle;
  int32_t FMaxLength = 0;
  Char FPasswordChar = 0;
  bool FReadOnly = false;
  String FTextHint;
  HBRUSH FBrush = nullptr;
  TColor FBrushColor = clNone;
  bool FCreating = false;
  // The system edit shows the text hint itself.
  bool FSystemTextHint = false;
};

// A multi-line edit: the system's EDIT window with ES_MULTILINE. Lines reads and writes the
// window's own lines (as the edit breaks them); without a horizontal scroll bar long lines wrap.
class VYR_API TMemo : public TCustomEdit
{
  VYR_CLASS(TMemo, TCustomEdit)
public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;

  TStrings* Lines() const { return FLines; }
  void SetLines(TStrings* AValue);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle AValue);
  // False keeps the selection shown while another window has the focus.
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool AValue);
  // The caret as (column, line) of the window's lines.
  TPoint CaretPos();
  void SetCaretPos(const TPoint& AValue);

  VYR_PUBLISHED(TMemo)

protected:
  void CreateParams(TCreateParams& AParams) override;
  void CreateWnd() override;
  void DoEnter() override;
  void WndProc(TMessage& AMessage) override;
  // The left and right margins of the edit: the system's for the font.
  virtual void UpdateEditMargins();

private:
  friend class TMemoStrings;

  TStrings* FLines = nullptr;
  TScrollStyle FScrollBars = TScrollStyle::ssNone;
  bool FHideSelection = true;
};
