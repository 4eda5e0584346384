// The hex view: the bytes of a stream, 16 per row, as an offset column, a hexadecimal pane and a
// character pane, with a byte cursor, a range selection by keyboard, click or drag, and copies
// of the selection to the clipboard. It reads the stream and never writes to it; only the rows
// that can show are read, into a buffer that follows the scroll position.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"

#include <functional>

class TVYRHexViewSubClass;
class TVYRHexViewViewInfo;

// Two upper-case hexadecimal digits per byte, separated by single spaces ("" for no bytes).
VYR_API String FormatHex(const TBytes& ABytes);
VYR_API String FormatHex(const uint8_t* ABytes, size_t ACount);

// The largest selection the view reads into memory at once (GetSelectedBytes and the copies):
// a copy holds the bytes, their text and the clipboard's copy of it together.
constexpr int64_t HexViewMaxCopySize = int64_t(128) * 1024 * 1024;

class VYR_API TVYRHexViewStyle : public TVYRStyleBackground
{
  VYR_CLASS(TVYRHexViewStyle, TVYRStyleBackground)
public:
  using TVYRStyleBackground::TVYRStyleBackground;
  TVYRResourceColor* ColorContentFocused() { return GetColor(4); }
  TVYRResourceColor* ColorContentSelected() { return GetColor(5); }
  TVYRResourceColor* ColorContentSelectedInactive() { return GetColor(6); }
  TVYRResourceColor* ColorContentText1() { return GetColor(7); }
  TVYRResourceColor* ColorContentText2() { return GetColor(8); }
  TVYRResourceColor* ColorHeaderText() { return GetColor(9); }

  VYR_PUBLISHED(TVYRHexViewStyle)

protected:
  void InitializeResources() override;
};

// What each byte value shows as, measured once per font: a byte of 32 or more is the character
// with that code point, any other byte ".".
class VYR_API TVYRHexViewCharacterSet : public TObject
{
  VYR_CLASS(TVYRHexViewCharacterSet, TObject)
public:
  TVYRHexViewCharacterSet() = default;
  // Fills the display strings (CreateData is virtual: a descendant's runs only now).
  void AfterConstruction() override;
  void BeforeDestruction() override;

  const String& Data(uint8_t AByte) const { return FData[AByte]; }
  TFont* Font() const { return FFont; }
  const TSize& CellSize() const { return FCellSize; }
  // Measures the "." block and every byte's block in the font (not owned); the cell is the
  // largest width and height of them all.
  void SetFont(TFont* AFont);
  // The byte's block, or the "." block when the byte's measures 0 pixels wide.
  TVYRTextViewInfo* GetView(uint8_t AByte) const;

protected:
  virtual String CreateData(uint8_t AByte);

private:
  void FreeViews();

  String FData[256];
  TVYRTextViewInfo* FViews[256] = {};
  TVYRTextViewInfo* FDotView = nullptr;
  TFont* FFont = nullptr;
  TSize FCellSize;
};

// Two upper-case hexadecimal digits per byte.
class VYR_API TVYRHexViewHexCharacterSet : public TVYRHexViewCharacterSet
{
  VYR_CLASS(TVYRHexViewHexCharacterSet, TVYRHexViewCharacterSet)
public:
  using TVYRHexViewCharacterSet::TVYRHexViewCharacterSet;

protected:
  String CreateData(uint8_t AByte) override;
};

// One pane of a row: 16 cells of its character set, two text colours taking turns byte by byte.
class VYR_API TVYRHexViewChararterSetViewViewInfo : public TVYRCompoundControlCustomViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRHexViewChararterSetViewViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  TVYRHexViewChararterSetViewViewInfo(TVYRCompoundControlSubClass* ASubClass, TVYRHexViewCharacterSet* ACharacterSet)
      : TVYRCompoundControlCustomViewInfo(ASubClass), FCharacterSet(ACharacterSet)
  {
  }

  TVYRHexViewCharacterSet* CharacterSet() const { return FCharacterSet; }
  TColor ColorFirst() const { return FColorFirst; }
  TColor ColorSecond() const { return FColorSecond; }
  void SetColors(TColor AFirst, TColor ASecond);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t AValue) { FSpacing = AValue; }

  int32_t MeasureWidth() const;
  int32_t MeasureHeight() const;
  // The cell of a column (0..15) in the pane's coordinates, the spacing split between neighbours.
  TRect CellBounds(int32_t AColumn) const;
  // Draws ACount bytes (at most 16) with the pane's top-left at its bounds moved by AOrigin.
  void DrawBytes(TCanvas* ACanvas, const TPoint& AOrigin, const uint8_t* ABytes, int32_t ACount);

  // Characters of one colour for one text output call, each with its advance; the gap to the
  // next block is added to the advance of the block before it.
  static constexpr int32_t MaxCharsPerByte = 4;
  struct TRun
  {
    static constexpr int32_t Capacity = 2 * 16 * MaxCharsPerByte;
    Char Text[Capacity];
    INT Advances[Capacity];
    int32_t Count = 0;
    int32_t StartX = 0;
    int32_t PenX = 0;
  };
  // Adds the bytes this pane draws in AColor (all, or every other one when the pane's two
  // colours take turns) to ARun, placed as DrawBytes places them; false when none are of it.
  bool AddBytesOfColor(TRun& ARun, TColor AColor, const TPoint& AOrigin, const uint8_t* ABytes, int32_t ACount) const;
  // Draws the run at ATop in AColor.
  static void DrawRun(TCanvas* ACanvas, TColor AColor, int32_t ATop, const TRun& ARun);

  // IVYRDraggableObject: the selection drag from the byte under the mouse.
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  // Claims the point with the column of its cell as "DataOffset".
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;

private:
  void AddBytes(TRun& ARun, const TPoint& AOrigin, const uint8_t* ABytes, int32_t ACount, int32_t AFirst, int32_t AStep) const;

  TVYRHexViewCharacterSet* FCharacterSet;
  TColor FColorFirst = clWindowText;
  TColor FColorSecond = clWindowText;
  int32_t FSpacing = 0;
};

// A row: the offset column, the hex pane and the character pane, gap-separated; a template
// laid out at the origin and moved into place for each row drawn.
class VYR_API TVYRHexViewRowViewInfo : public TVYRCompoundControlCustomViewInfo
{
  VYR_CLASS(TVYRHexViewRowViewInfo, TVYRCompoundControlCustomViewInfo)
public:
  explicit TVYRHexViewRowViewInfo(TVYRHexViewSubClass* ASubClass);
  void BeforeDestruction() override;

  virtual int32_t MeasureHeight();
  virtual int32_t MeasureWidth();

  TVYRHexViewChararterSetViewViewInfo* HexPane() const { return FHexPane; }
  TVYRHexViewChararterSetViewViewInfo* TextPane() const { return FTextPane; }
  int32_t Gap() const { return FGap; }
  void SetGap(int32_t AValue) { FGap = AValue; }
  const TRect& OffsetRect() const { return FOffsetRect; }
  const String& OffsetText() const { return FOffsetText; }
  void SetOffsetText(const String& AValue) { FOffsetText = AValue; }
  int32_t OffsetWidth() const { return FOffsetWidth; }
  TColor HeaderTextColor() const { return FHeaderTextColor; }
  TVYRHexViewSubClass* HexSubClass() const;

  // The row at AOrigin: its offset text, then ACount bytes in each pane.
  void Draw(TCanvas* ACanvas, const TPoint& AOrigin, const uint8_t* ABytes, int32_t ACount);

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  // The hex pane, then the character pane, else the row itself.
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;

  TVYRHexViewChararterSetViewViewInfo* FHexPane = nullptr;
  int32_t FGap = 0;
  TRect FOffsetRect;
  String FOffsetText;
  TVYRHexViewChararterSetViewViewInfo* FTextPane = nullptr;
  int32_t FOffsetWidth = 0;
  TColor FHeaderTextColor = clWindowText;
};

// The header row: "Offset (h)" and the column numbers, in the header colour, with room below.
class VYR_API TVYRHexViewHeaderViewInfo : public TVYRHexViewRowViewInfo
{
  VYR_CLASS(TVYRHexViewHeaderViewInfo, TVYRHexViewRowViewInfo)
public:
  explicit TVYRHexViewHeaderViewInfo(TVYRHexViewSubClass* ASubClass);
  int32_t ExtraHeight() const { return FExtraHeight; }
  int32_t MeasureHeight() override;

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;

private:
  int32_t FExtraHeight = 0;
};

// The selection and the cursor over one pane, relative to the rows area.
class VYR_API TVYRHexViewSelectionViewInfo : public TVYRCompoundControlCustomViewInfo
{
  VYR_CLASS(TVYRHexViewSelectionViewInfo, TVYRCompoundControlCustomViewInfo)
public:
  TVYRHexViewSelectionViewInfo(TVYRHexViewViewInfo* AOwner, TVYRHexViewChararterSetViewViewInfo* APane);

  TVYRHexViewChararterSetViewViewInfo* Pane() const { return FPane; }
  bool Active() const { return FActive; }
  void SetActive(bool AValue) { FActive = AValue; }
  const TRect& CursorRect() const { return FCursorRect; }
  const TRect& SelectionRect(int32_t AIndex) const { return FSelectionRects[AIndex]; }

  // The cell of a byte position relative to the rows area; with AClipToBuffer a position above
  // the buffered window counts as its first byte.
  TRect CalculateCharBounds(int64_t APosition, bool AClipToBuffer) const;
  // Draws at AOrigin (the rows area's top-left).
  void DrawAt(TCanvas* ACanvas, const TPoint& AOrigin);

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;

private:
  TVYRHexViewViewInfo* FOwner;
  TVYRHexViewChararterSetViewViewInfo* FPane;
  TRect FCursorRect;
  bool FActive = false;
  TRect FSelectionRects[3];
};

// The whole view: header, rows, both selections and the scroll bars.
class VYR_API TVYRHexViewViewInfo : public TVYRCompoundControlScrollContainerViewInfo
{
  VYR_CLASS(TVYRHexViewViewInfo, TVYRCompoundControlScrollContainerViewInfo)
public:
  enum TPane { pHex, pText };

  explicit TVYRHexViewViewInfo(TVYRHexViewSubClass* ASubClass);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRHexViewSubClass* HexSubClass() const;
  TVYRByteBuffer* Buffer() const { return FBuffer; }
  int32_t BufferCount() const { return FBuffer ? FBuffer->Used() : 0; }
  int64_t BufferPosition() const { return FBufferPosition; }
  TPane FocusedPane() const { return FFocusedPane; }
  void SetFocusedPane(TPane AValue);
  int32_t HeaderHeight() const { return FHeaderHeight; }
  int32_t RowHeight() const { return FRowHeight; }
  TVYRHexViewHeaderViewInfo* Header() const { return FHeader; }
  TVYRHexViewRowViewInfo* Row() const { return FRow; }
  TVYRHexViewSelectionViewInfo* HexSelection() const { return FHexSelection; }
  TVYRHexViewSelectionViewInfo* TextSelection() const { return FTextSelection; }
  // The content height in 64 bits; the scroll range is this, capped to what the bars can take.
  int64_t ContentHeight() const { return FContentHeight; }

  // The client area less the margin.
  TRect GetClientArea() const { return FClientBounds; }
  // The client area below the header: where rows show.
  TRect GetRowsAreaClipRect() const;
  // The clip rectangle moved by the horizontal offset and the part of a row scrolled away.
  TRect GetRowsArea() const;
  // Whole rows that fit the rows area.
  int32_t GetVisibleRowCount() const;
  // The viewport change that brings the position's cell in the focused pane fully into view.
  TPoint CalculateMakeVisibleDelta(int64_t APosition);

  // While set, a scroll belongs to the engine's pass that is running: it reports no change of
  // its own, and ScrolledInPass says whether the viewport moved. Setting it clears that.
  void SetScrollJoinsPass(bool AValue);
  bool ScrolledInPass() const { return FScrolledInPass; }

  // Reads the buffer's window of the stream at the buffer position.
  void PopulateData();
  bool GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo) override;

protected:
  void CalculateContentLayout() override;
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void ContentScrolled(int32_t ADeltaX, int32_t ADeltaY) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  void CalculateSelections();

  TVYRByteBuffer* FBuffer = nullptr;
  int64_t FBufferPosition = 0;
  TPane FFocusedPane = pHex;
  int32_t FHeaderHeight = 0;
  TVYRHexViewHeaderViewInfo* FHeader = nullptr;
  TVYRHexViewSelectionViewInfo* FHexSelection = nullptr;
  int32_t FRowHeight = 0;
  TVYRHexViewRowViewInfo* FRow = nullptr;
  TVYRHexViewSelectionViewInfo* FTextSelection = nullptr;
  int64_t FContentHeight = 0;
  bool FScrollJoinsPass = false;
  bool FScrolledInPass = false;
};

// Drags the selection from the byte where the drag began to the byte under the mouse, scrolling
// while the mouse is above or below the rows.
class VYR_API TVYRHexViewSelectionDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRHexViewSelectionDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRHexViewSelectionDragObject(int64_t AAnchor) : FAnchor(AAnchor) {}

  int64_t Anchor() const { return FAnchor; }
  bool DragStart() override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  void DragFinished(bool ACancelled) override;

private:
  TVYRHexViewSubClass* HexSubClass() const;
  void UpdateSelection();

  int64_t FAnchor;
  int64_t FSavedSelStart = 0;
  int64_t FSavedSelLength = 0;
  TRect FLimitArea;
  TRect FAutoScrollArea;
};

// Bytes to text for a copy.
using TEncodeProc = std::function<String(const TBytes& ABytes)>;

// The hex view's engine: the stream, the selection and the cursor, the keys, the mouse and the
// clipboard.
class VYR_API TVYRHexViewSubClass : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TVYRHexViewSubClass, TVYRCompoundControlSubClass)
public:
  // The cursor moved and must be brought into view.
  static constexpr int32_t ccnMakeVisible = 4;

  explicit TVYRHexViewSubClass(TComponent* AOwner);
  void AfterConstruction() override;
  // Drops the stream.
  void BeforeDestruction() override;

  TVYRHexViewCharacterSet* CharacterSetText() const { return FCharacterSetText; }
  TVYRHexViewCharacterSet* CharacterSetHex() const { return FCharacterSetHex; }
  int64_t Cursor() const { return FCursor; }
  void SetCursor(int64_t AValue);
  TStream* Data() const { return FData; }
  void SetData(TStream* AValue);
  int64_t DataSize() const { return FDataSize; }
  int64_t SelLength() const { return FSelLength; }
  int64_t SelStart() const { return FSelStart; }
  // The last byte of the selection (the start for an empty one).
  int64_t SelFinish() const { return FSelStart + std::max<int64_t>(FSelLength - 1, 0); }
  int64_t SelectionAnchor() const { return FSelectionAnchor; }
  TVYRHexViewStyle* Style() const { return FStyle; }
  void SetStyle(TVYRHexViewStyle* AValue) { FStyle->Assign(AValue); }
  TVYRHexViewViewInfo* HexViewInfo() const { return static_cast<TVYRHexViewViewInfo*>(ViewInfo()); }

  // Clamped into the data; OnSelect fires after a change.
  void SetSelection(int64_t AStart, int64_t ALength);
  // From A to B, both included, with the cursor on B.
  void Select(int64_t A, int64_t B);
  void SelectAll() { SetSelection(0, FDataSize); }
  void MakeVisible(int64_t APosition);
  // The selected bytes; empty without stream. Raises EOutOfMemory for a selection above
  // HexViewMaxCopySize.
  TBytes GetSelectedBytes();
  void CopyToClipboard();
  void CopyToClipboard(const TEncoding* AEncoding);
  // The font of the control into both character sets, and the font's measures the layout
  // needs: they change with the font only, not with every layout.
  void UpdateCharacters();
  // The width of "00000000" and the descent of the control's font.
  int32_t OffsetTextWidth() const { return FOffsetTextWidth; }
  int32_t FontDescent() const { return FFontDescent; }

  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

  TNotifyEvent OnSelect;

protected:
  virtual TVYRHexViewStyle* CreateStyle();
  virtual void DoSelectionChanged();
  void CopyToClipboardCore(const TEncodeProc& AEncodeProc);

  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseDown(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override;

public:
  void ScrollHorizontally(TScrollCode ACode) override { HexViewInfo()->ScrollHorizontally(ACode); }
  void ScrollVertically(TScrollCode ACode) override { HexViewInfo()->ScrollVertically(ACode); }

private:
  TVYRHexViewCharacterSet* FCharacterSetText = nullptr;
  TVYRHexViewCharacterSet* FCharacterSetHex = nullptr;
  int64_t FCursor = 0;
  TStream* FData = nullptr;
  int64_t FDataSize = 0;
  int64_t FSelLength = 0;
  int64_t FSelStart = 0;
  TVYRHexViewStyle* FStyle = nullptr;
  int64_t FSelectionAnchor = 0;
  int32_t FOffsetTextWidth = 0;
  int32_t FFontDescent = 0;
};

class VYR_API TVYRHexView : public TVYRCompoundControl
{
  VYR_CLASS(TVYRHexView, TVYRCompoundControl)
public:
  explicit TVYRHexView(TComponent* AOwner);

  TVYRHexViewSubClass* SubClass() const { return static_cast<TVYRHexViewSubClass*>(TVYRCompoundControl::SubClass()); }
  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  TVYRHexViewStyle* Style() const { return SubClass()->Style(); }
  void SetStyle(TVYRHexViewStyle* AValue) { SubClass()->SetStyle(AValue); }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;
  TNotifyEvent OnSelect() const { return SubClass()->OnSelect; }
  void SetOnSelect(const TNotifyEvent& AValue) { SubClass()->OnSelect = AValue; }

  TStream* Data() const { return SubClass()->Data(); }
  void SetData(TStream* AValue) { SubClass()->SetData(AValue); }
  int64_t SelStart() const { return SubClass()->SelStart(); }
  void SetSelStart(int64_t AValue) { SubClass()->SetSelection(AValue, SelLength()); }
  int64_t SelLength() const { return SubClass()->SelLength(); }
  void SetSelLength(int64_t AValue) { SubClass()->SetSelection(SelStart(), AValue); }
  void SetSelection(int64_t AStart, int64_t ALength) { SubClass()->SetSelection(AStart, ALength); }
  void SelectAll() { SubClass()->SelectAll(); }
  TBytes GetSelectedBytes() { return SubClass()->GetSelectedBytes(); }
  void CopyToClipboard() { SubClass()->CopyToClipboard(); }
  void CopyToClipboard(const TEncoding* AEncoding) { SubClass()->CopyToClipboard(AEncoding); }

  void WndProc(TMessage& AMessage) override;

  VYR_PUBLISHED(TVYRHexView)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  TRect GetContentOffset() override;
  void Paint() override;
  void UpdateTransparency() override;

private:
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
};
