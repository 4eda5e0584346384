/*
 * Shows the bytes of a stream as rows of sixteen, each with its offset, a hex pane and a text
 * pane, and lets the user select, scroll and copy them. TVYRHexViewSubClass holds the stream, the
 * selection and the cursor; its view info buffers just the rows around the viewport. One row
 * object is a template that painting and hit testing shift to each visible row in turn. Selection
 * offsets count from the start of the stream and hit offsets from the start of the buffer, so
 * callers add BufferPosition. Scrolling to another row refills the buffer, and a cursor move
 * scrolls within the running layout pass.
 */
#include "VYR.UI.Controls.HexView.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Clipbrd.h"

#include <algorithm>
#include <climits>
#include <new>

VYR_IMPLEMENT_CLASS(TVYRHexViewStyle, TVYRStyleBackground)

VYR_PUBLISHED_BEGIN(TVYRHexViewStyle)
  VYR_PROPERTY_INDEXED_RW(ColorContentFocused, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContentSelected, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContentSelectedInactive, GetColor, &TVYRStyle::SetColor, 6).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContentText1, GetColor, &TVYRStyle::SetColor, 7).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContentText2, GetColor, &TVYRStyle::SetColor, 8).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorHeaderText, GetColor, &TVYRStyle::SetColor, 9).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRHexViewCharacterSet, TObject)
VYR_IMPLEMENT_CLASS(TVYRHexViewHexCharacterSet, TVYRHexViewCharacterSet)
VYR_IMPLEMENT_CLASS(TVYRHexViewChararterSetViewViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRHexViewRowViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRHexViewHeaderViewInfo, TVYRHexViewRowViewInfo)
VYR_IMPLEMENT_CLASS(TVYRHexViewSelectionViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRHexViewViewInfo, TVYRCompoundControlScrollContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRHexViewSelectionDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRHexViewSubClass, TVYRCompoundControlSubClass)
VYR_IMPLEMENT_CLASS_F(TVYRHexView, TVYRCompoundControl, &ComponentFactory<TVYRHexView>)

VYR_PUBLISHED_BEGIN(TVYRHexView)
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(OnSelect),
VYR_PUBLISHED_END

namespace
{
// Layout, hit testing, key moves and the header data all count in rows of this many bytes.
// HexHeaderData must list one value for each column.
constexpr int32_t BytesPerRow = 16;
constexpr wchar_t HexDigits[] = L"0123456789ABCDEF";
// The header is drawn like a data row whose bytes are the column numbers: the hex pane shows 00 to
// 0F, and the text pane shows dots, since these values are below 32.
constexpr uint8_t HexHeaderData[BytesPerRow] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The name under which a pane's hit carries the byte's column, and then its offset in the buffer.
constexpr wchar_t DataOffsetName[] = L"DataOffset";
// The scroll bars count in 32 bits, and a page step adds a page to the position: the content
// height they are given stays this far below the 32-bit limit.
constexpr int64_t MaxScrollContentHeight = INT32_MAX - 0x10000;
// Pixel coordinates of cells far outside the view are kept within this bound.
constexpr int64_t MaxCoordinate = 1 << 30;

// The hit data holds objects; the offset travels as a pointer-sized number that nothing
// dereferences.
void SetDataOffset(TVYRHitTestInfo* AHitTest, int64_t AValue)
{
  AHitTest->SetHitObjectData(DataOffsetName, reinterpret_cast<TObject*>(static_cast<intptr_t>(AValue)));
}

// The number read back is a column or an offset in the buffer, not in the stream, so it stays
// small enough for a 32-bit pointer. Callers add BufferPosition to get the stream offset.
int64_t GetDataOffset(TVYRHitTestInfo* AHitTest)
{
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(AHitTest->HitObjectData(DataOffsetName)));
}

// Row positions are computed in 64 bits and narrowed here. The bound leaves room to add an origin
// or a row height afterwards without overflowing 32 bits.
int32_t ClampCoordinate(int64_t AValue)
{
  return static_cast<int32_t>(std::max(-MaxCoordinate, std::min(MaxCoordinate, AValue)));
}

// At least eight upper-case hexadecimal digits, into AText (its storage reused).
void FormatOffset(int64_t AOffset, String& AText)
{
  // Sixteen digits are the most a 64-bit value needs. They are written from the back, lowest digit
  // first, until the value is used up and at least eight are there: 0x1A3 gives 000001A3.
  wchar_t buffer[17];
  int32_t n = 0;
  uint64_t value = static_cast<uint64_t>(AOffset);
  do
  {
    buffer[16 - ++n] = HexDigits[value & 15];
    value >>= 4;
  } while (value != 0 || n < 8);
  AText.assign(buffer + 16 - n, static_cast<size_t>(n));
}

// The canvas's handle with its font and brush realised, as text output needs them.
class TCanvasAccess : public TCanvas
{
public:
  // The class adds no fields; it is there to reach RequiredState, so that the font is selected in
  // the device context before text goes out through GDI directly.
  static HDC TextDC(TCanvas* ACanvas)
  {
    static_cast<TCanvasAccess*>(ACanvas)->RequiredState(csHandleValid | csFontValid | csBrushValid);
    return ACanvas->Handle();
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// FormatHex

String FormatHex(const uint8_t* ABytes, size_t ACount)
{
  // With no bytes the length below would be 0 * 3 - 1, which wraps around to a huge unsigned size.
  if (ACount == 0)
    return String();
  // Two digits a byte and one space between bytes. The string starts as all spaces, so the loop
  // writes digits only: 0A and FF become "0A FF", 2 * 3 - 1 = 5 characters.
  String result(ACount * 3 - 1, L' ');
  wchar_t* p = result.data();
  for (size_t i = 0; i < ACount; ++i, p += 3)
  {
    p[0] = HexDigits[ABytes[i] >> 4];
    p[1] = HexDigits[ABytes[i] & 15];
  }
  return result;
}

String FormatHex(const TBytes& ABytes)
{
  return FormatHex(ABytes.data(), ABytes.size());
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewStyle

void TVYRHexViewStyle::InitializeResources()
{
  TVYRStyleBackground::InitializeResources();
  ColorContentFocused()->InitailizeDefaults(L"HexView.Colors.Focused", false);
  ColorContentSelected()->InitailizeDefaults(L"HexView.Colors.Selected", false);
  ColorContentSelectedInactive()->InitailizeDefaults(L"HexView.Colors.SelectedInactive", false);
  ColorContentText1()->InitailizeDefaults(L"HexView.Colors.Text1", false);
  ColorContentText2()->InitailizeDefaults(L"HexView.Colors.Text2", false);
  ColorHeaderText()->InitailizeDefaults(L"Common.Colors.TextHeader", false);
}

// ---------------------------------------------------------------------------------------------
// Character sets

void TVYRHexViewCharacterSet::AfterConstruction()
{
  TObject::AfterConstruction();
  // The table is filled here and not in a constructor because the hex set has its own CreateData:
  // during the base constructor a call would still reach the base version, and the hex pane would
  // show characters instead of digits.
  for (int32_t i = 0; i < 256; ++i)
    FData[i] = CreateData(static_cast<uint8_t>(i));
}

void TVYRHexViewCharacterSet::BeforeDestruction()
{
  FreeViews();
  TObject::BeforeDestruction();
}

// Drops the measured views but keeps FData, which does not depend on the font. SetFont builds the
// views again from it.
void TVYRHexViewCharacterSet::FreeViews()
{
  for (TVYRTextViewInfo*& view : FViews)
    FreeAndNil(view);
  FreeAndNil(FDotView);
}

// A byte from 32 up becomes the character with the same code, so 65 gives "A". The lower ones are
// control codes and show as a dot. No code page or multi-byte decoding takes part, which keeps one
// byte to one cell.
String TVYRHexViewCharacterSet::CreateData(uint8_t AByte)
{
  return AByte >= 32 ? String(1, static_cast<wchar_t>(AByte)) : String(L".");
}

String TVYRHexViewHexCharacterSet::CreateData(uint8_t AByte)
{
  return String{HexDigits[AByte >> 4], HexDigits[AByte & 15]};
}

// Builds and measures a view for each of the 256 byte values, so that painting needs no measuring.
// The cell takes the greatest width and height of them all, which keeps the columns aligned even
// in a proportional font. It must run again whenever the font changes; UpdateCharacters does that.
void TVYRHexViewCharacterSet::SetFont(TFont* AFont)
{
  FreeViews();
  FFont = AFont;
  // The measuring below only ever enlarges the cell, so without this reset a smaller font would
  // keep the cells of the larger one.
  FCellSize = TSize();
  TFreeGuard<TVYRTextLayoutCanvasRender> render(
      TVYRTextLayoutCanvasRender::Create(DefaultTextLayoutCanvasRender, MeasureCanvas()));
  render->SetFont(AFont);
  auto measure = [&](TVYRTextViewInfo* AView) {
    const TSize size = AView->Measure(render.Get());
    FCellSize.cx = std::max(FCellSize.cx, size.cx);
    FCellSize.cy = std::max(FCellSize.cy, size.cy);
  };
  FDotView = New<TVYRTextViewInfo>(String(L"."));
  measure(FDotView);
  for (int32_t i = 0; i < 256; ++i)
  {
    FViews[i] = New<TVYRTextViewInfo>(FData[i]);
    measure(FViews[i]);
  }
}

// A character that the font gives no width would leave a hole in the pane, so the dot stands in
// for it. SetFont must have run before, as callers use the result without a check.
TVYRTextViewInfo* TVYRHexViewCharacterSet::GetView(uint8_t AByte) const
{
  TVYRTextViewInfo* view = FViews[AByte];
  return view && view->Width() > 0 ? view : FDotView;
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewChararterSetViewViewInfo

void TVYRHexViewChararterSetViewViewInfo::SetColors(TColor AFirst, TColor ASecond)
{
  FColorFirst = AFirst;
  FColorSecond = ASecond;
}

// Sixteen cells with fifteen gaps between them: cells of 14 pixels and a spacing of 4 give 16 * 14
// + 15 * 4 = 284.
int32_t TVYRHexViewChararterSetViewViewInfo::MeasureWidth() const
{
  return BytesPerRow * FCharacterSet->CellSize().cx + (BytesPerRow - 1) * FSpacing;
}

int32_t TVYRHexViewChararterSetViewViewInfo::MeasureHeight() const
{
  return FCharacterSet->CellSize().cy;
}

// The cell as the selection fills it: it begins half a spacing before the text and is a full
// spacing wider than it, so that neighbouring filled cells leave no stripes. With cells of 14 and
// a spacing of 4, column 1 spans 16 to 34 from the pane's left edge. The first column is held at
// that edge and the last at the right one.
TRect TVYRHexViewChararterSetViewViewInfo::CellBounds(int32_t AColumn) const
{
  const int32_t cellWidth = FCharacterSet->CellSize().cx;
  const int32_t x = std::max(0, AColumn * (cellWidth + FSpacing) - FSpacing / 2) + FBounds.Left;
  return TRect(x, FBounds.Top, std::min(FBounds.Right, x + cellWidth + FSpacing), FBounds.Bottom);
}

// Appends every AStep-th byte from AFirst to the run. The gap up to the next block goes into the
// advance of the character before it, so skipped bytes cost no output. With 14-pixel cells, a
// spacing of 4 and digits 7 wide, columns 0 and 2 start at 0 and 36: the pen stands at 14 after
// the first block, and its last digit advances 7 + 22 = 29.
void TVYRHexViewChararterSetViewViewInfo::AddBytes(TRun& ARun, const TPoint& AOrigin, const uint8_t* ABytes,
    int32_t ACount, int32_t AFirst, int32_t AStep) const
{
  ACount = std::min(ACount, BytesPerRow);
  const int32_t cellWidth = FCharacterSet->CellSize().cx;
  const int32_t left = FBounds.Left + AOrigin.X;
  for (int32_t i = AFirst; i < ACount; i += AStep)
  {
    TVYRTextViewInfo* view = FCharacterSet->GetView(ABytes[i]);
    const int32_t length = std::min(view->VisibleLength(), MaxCharsPerByte);
    // A block that does not fit the run is left out whole, so the fixed arrays are never written
    // past their end.
    if (length <= 0 || ARun.Count + length > TRun::Capacity)
      continue;
    // Each byte's block is centred in its cell.
    const int32_t x = left + i * (cellWidth + FSpacing) + (cellWidth - view->Width()) / 2;
    if (ARun.Count == 0)
      ARun.StartX = x;
    else
      // The previous block's last character advances to this block's start.
      ARun.Advances[ARun.Count - 1] += x - ARun.PenX;
    ARun.PenX = x;
    // Without a width for every character, the block's width is shared out evenly among them.
    const int32_t* widths = view->CharacterWidthCount() >= length ? view->CharacterWidths() : nullptr;
    for (int32_t c = 0; c < length; ++c, ++ARun.Count)
    {
      ARun.Text[ARun.Count] = view->TextStart()[c];
      ARun.Advances[ARun.Count] = widths ? widths[c] : view->Width() / length;
      ARun.PenX += ARun.Advances[ARun.Count];
    }
  }
}

// Adds the bytes this pane paints in AColor and returns false if it does not use that colour. The
// run may already hold another pane's text, in which case AddBytes carries on from its pen
// position. Columns 0, 2, 4 and so on take the first colour, columns 1, 3, 5 the second.
bool TVYRHexViewChararterSetViewViewInfo::AddBytesOfColor(TRun& ARun, TColor AColor, const TPoint& AOrigin,
    const uint8_t* ABytes, int32_t ACount) const
{
  if (FColorFirst == FColorSecond)
  {
    if (AColor != FColorFirst)
      return false;
    AddBytes(ARun, AOrigin, ABytes, ACount, 0, 1);
    return true;
  }
  // The two colours take turns byte by byte.
  if (AColor == FColorFirst)
    AddBytes(ARun, AOrigin, ABytes, ACount, 0, 2);
  else if (AColor == FColorSecond)
    AddBytes(ARun, AOrigin, ABytes, ACount, 1, 2);
  else
    return false;
  return true;
}

// ARun.Advances gives the distance from each character to the next, so the result does not hang on
// the device context's own spacing. The text colour is left changed; TVYRHexViewRowViewInfo::Draw
// puts the old one back after its last run.
void TVYRHexViewChararterSetViewViewInfo::DrawRun(TCanvas* ACanvas, TColor AColor, int32_t ATop, const TRun& ARun)
{
  if (ARun.Count == 0)
    return;
  // The colour goes to the device context alone: a change of the canvas font's colour would
  // make the canvas select its font again for every run.
  const HDC dc = TCanvasAccess::TextDC(ACanvas);
  SetTextColor(dc, ColorToRGB(AColor));
  ExtTextOutW(dc, ARun.StartX, ATop, 0, nullptr, ARun.Text, static_cast<UINT>(ARun.Count), ARun.Advances);
}

void TVYRHexViewChararterSetViewViewInfo::DrawBytes(TCanvas* ACanvas, const TPoint& AOrigin, const uint8_t* ABytes,
    int32_t ACount)
{
  if (ACount <= 0)
    return;
  // The bytes of one colour go out in one call with the advance of every character given, which
  // places each block exactly where a call of its own would: a row costs one call per colour,
  // not one per byte.
  const TColor colors[2] = {FColorFirst, FColorSecond};
  // Equal colours need one pass only: AddBytesOfColor then takes all the columns at once, and a
  // second pass would paint them again.
  for (int32_t pass = 0; pass < (FColorFirst == FColorSecond ? 1 : 2); ++pass)
  {
    TRun run;
    AddBytesOfColor(run, colors[pass], AOrigin, ABytes, ACount);
    DrawRun(ACanvas, colors[pass], FBounds.Top + AOrigin.Y, run);
  }
}

// The drag's anchor is kept as a stream offset, so it stays on the same byte while auto-scrolling
// moves the buffer underneath.
TVYRCompoundControlDragObject* TVYRHexViewChararterSetViewViewInfo::CreateDragObject(TVYRHitTestInfo* AHitTest)
{
  auto* subClass = static_cast<TVYRHexViewSubClass*>(SubClass());
  return New<TVYRHexViewSelectionDragObject>(subClass->HexViewInfo()->BufferPosition() + GetDataOffset(AHitTest));
}

// Finds the column under the point, each cell reaching half a spacing to both sides so that the
// gaps answer too. Both ends are inclusive and the first match wins: with cells of 14 and a
// spacing of 4, x = 16 fits columns 0 and 1 and goes to column 0. A point outside all the columns
// leaves the hit test as it was.
void TVYRHexViewChararterSetViewViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  const int32_t cellWidth = FCharacterSet->CellSize().cx;
  const int32_t x = AHitTest->HitPoint().X;
  int32_t cellX = FBounds.Left;
  for (int32_t column = 0; column < BytesPerRow; ++column, cellX += cellWidth + FSpacing)
    if (x >= cellX - FSpacing / 2 && x <= cellX + cellWidth + FSpacing / 2)
    {
      TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(AHitTest);
      // Only the column is known here. TVYRHexViewViewInfo::DoCalculateHitTest adds the offset of
      // the row afterwards.
      SetDataOffset(AHitTest, column);
      return;
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

TVYRHexViewRowViewInfo::TVYRHexViewRowViewInfo(TVYRHexViewSubClass* ASubClass)
    : TVYRCompoundControlCustomViewInfo(ASubClass)
{
  // The panes take the subclass's character sets by pointer, so those must exist before a row is
  // created and outlive it.
  FHexPane = New<TVYRHexViewChararterSetViewViewInfo>(ASubClass, ASubClass->CharacterSetHex());
  FTextPane = New<TVYRHexViewChararterSetViewViewInfo>(ASubClass, ASubClass->CharacterSetText());
}

void TVYRHexViewRowViewInfo::BeforeDestruction()
{
  FreeAndNil(FHexPane);
  FreeAndNil(FTextPane);
  TVYRCompoundControlCustomViewInfo::BeforeDestruction();
}

TVYRHexViewSubClass* TVYRHexViewRowViewInfo::HexSubClass() const
{
  return static_cast<TVYRHexViewSubClass*>(SubClass());
}

int32_t TVYRHexViewRowViewInfo::MeasureHeight()
{
  return std::max(FHexPane->MeasureHeight(), FTextPane->MeasureHeight());
}

// The offset text, the hex pane and the text pane, with one gap after each of the first two.
// FOffsetWidth and the panes' spacing are set in DoCalculate, so the result is right only after a
// first Calculate.
int32_t TVYRHexViewRowViewInfo::MeasureWidth()
{
  return FHexPane->MeasureWidth() + FOffsetWidth + 2 * FGap + FTextPane->MeasureWidth();
}

// Lays out the offset, the hex pane and the text pane from left to right, each starting from the
// right edge of the one before. The spacing must be set before the panes are measured, and FGap
// must come from SetGap before that. The colours are fetched here as well, so a style change needs
// a new layout to show.
void TVYRHexViewRowViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlCustomViewInfo::DoCalculate(AChanges);
  TVYRHexViewSubClass* subClass = HexSubClass();
  FHexPane->SetSpacing(dpiApply(4, GetCurrentDpi()));
  FTextPane->SetSpacing(0);
  FOffsetWidth = subClass->OffsetTextWidth();
  FOffsetRect = TRect(FBounds.Left, FBounds.Top, FBounds.Left + FOffsetWidth, FBounds.Bottom);
  const int32_t height = MeasureHeight();
  const int32_t hexLeft = FOffsetRect.Right + FGap;
  FHexPane->Calculate(TRect(hexLeft, FBounds.Top, hexLeft + FHexPane->MeasureWidth(), FBounds.Top + height), AChanges);
  const int32_t textLeft = FHexPane->Bounds().Right + FGap;
  FTextPane->Calculate(TRect(textLeft, FBounds.Top, textLeft + FTextPane->MeasureWidth(), FBounds.Top + height), AChanges);
  TVYRHexViewStyle* style = subClass->Style();
  FHexPane->SetColors(style->ColorContentText1()->AsColor(), style->ColorContentText2()->AsColor());
  const TColor text = style->ColorContentText1()->AsColor();
  FTextPane->SetColors(text, text);
  FHeaderTextColor = style->ColorHeaderText()->AsColor();
}

void TVYRHexViewRowViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  if (FHexPane->CalculateHitTest(AHitTest) || FTextPane->CalculateHitTest(AHitTest))
    return;
  TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(AHitTest);
}

// Paints one row from the bytes handed in. The row keeps no data, which lets a single object paint
// them all, with AOrigin moving it into place. ACount may be below sixteen for the last row, and
// with 0 only the offset text appears.
void TVYRHexViewRowViewInfo::Draw(TCanvas* ACanvas, const TPoint& AOrigin, const uint8_t* ABytes, int32_t ACount)
{
  const HDC dc = TCanvasAccess::TextDC(ACanvas);
  const COLORREF saved = GetTextColor(dc);
  // A fill before (the cursor cell's) may have left the context opaque: an opaque run would
  // paint its whole extent, so the run of the second colour would wipe out the first one's.
  const int savedMode = SetBkMode(dc, TRANSPARENT);
  TLeaveGuard restore([&] {
    SetTextColor(dc, saved);
    SetBkMode(dc, savedMode);
  });
  if (!FOffsetText.empty())
  {
    SetTextColor(dc, ColorToRGB(FHeaderTextColor));
    ExtTextOutW(dc, FOffsetRect.Left + AOrigin.X, FOffsetRect.Top + AOrigin.Y, 0, nullptr, FOffsetText.c_str(),
        static_cast<UINT>(FOffsetText.size()), nullptr);
  }
  if (ACount <= 0)
    return;
  // One call per colour for both panes together (they share the row's top): the panes' colours
  // are mostly the same, and each text output call has a cost of its own.
  const TColor colors[4] = {FHexPane->ColorFirst(), FHexPane->ColorSecond(), FTextPane->ColorFirst(), FTextPane->ColorSecond()};
  for (int32_t i = 0; i < 4; ++i)
  {
    // A colour that came earlier in the list has already been painted in both panes. With A and B
    // in the hex pane and A twice in the text pane, two of the four entries lead to an output
    // call.
    if (std::find(colors, colors + i, colors[i]) != colors + i)
      continue;
    TVYRHexViewChararterSetViewViewInfo::TRun run;
    FHexPane->AddBytesOfColor(run, colors[i], AOrigin, ABytes, ACount);
    // The hex pane goes first because the run's pen moves from left to right: the text pane's
    // first block follows the hex pane's last one.
    FTextPane->AddBytesOfColor(run, colors[i], AOrigin, ABytes, ACount);
    TVYRHexViewChararterSetViewViewInfo::DrawRun(ACanvas, colors[i], FHexPane->Bounds().Top + AOrigin.Y, run);
  }
}

TVYRHexViewHeaderViewInfo::TVYRHexViewHeaderViewInfo(TVYRHexViewSubClass* ASubClass) : TVYRHexViewRowViewInfo(ASubClass)
{
  FOffsetText = L"Offset (h)";
}

int32_t TVYRHexViewHeaderViewInfo::MeasureHeight()
{
  return TVYRHexViewRowViewInfo::MeasureHeight() + FExtraHeight;
}

// The header shares the rows' geometry, so its column numbers stand exactly above their cells. The
// base call sets the data colours, so the header's own must come after it. The extra height is the
// gap less the font's descent, as the descent already leaves space below the digits.
void TVYRHexViewHeaderViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRHexViewRowViewInfo::DoCalculate(AChanges);
  FHexPane->SetColors(FHeaderTextColor, FHeaderTextColor);
  FTextPane->SetColors(FHeaderTextColor, FHeaderTextColor);
  FExtraHeight = FGap - HexSubClass()->FontDescent();
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewSelectionViewInfo

TVYRHexViewSelectionViewInfo::TVYRHexViewSelectionViewInfo(TVYRHexViewViewInfo* AOwner,
    TVYRHexViewChararterSetViewViewInfo* APane)
    : TVYRCompoundControlCustomViewInfo(AOwner->SubClass()), FOwner(AOwner), FPane(APane)
{
}

// Gives a byte's cell in coordinates where the buffer's first row is the template row; DrawAt adds
// the scrolled origin. Offset 35 in the buffer is row 2, column 3. With AClipToBuffer a position
// above the buffer counts as its first byte, otherwise it keeps its true row.
TRect TVYRHexViewSelectionViewInfo::CalculateCharBounds(int64_t APosition, bool AClipToBuffer) const
{
  int64_t rel = APosition - FOwner->BufferPosition();
  if (AClipToBuffer && rel < 0)
    rel = 0;
  // Floor division: a position above the buffer lies on a row above the first.
  int64_t row = rel >= 0 ? rel / BytesPerRow : -((-rel + BytesPerRow - 1) / BytesPerRow);
  // The floor keeps the column within 0 to 15 for negative offsets as well: -1 gives row -1 and
  // column -1 + 16 = 15, and -16 gives row -1, column 0.
  const int32_t column = static_cast<int32_t>(rel - row * BytesPerRow);
  const TRect cell = FPane->CellBounds(column);
  const TRect& pane = FPane->Bounds();
  // The pane's cell, moved to its row; far rows stay far without overflowing.
  const int32_t top = ClampCoordinate(row * FOwner->RowHeight() + pane.Top);
  return TRect(cell.Left, top, cell.Right, ClampCoordinate(int64_t(top) + FOwner->RowHeight()));
}

// The rectangles depend on the buffer's position as well as on the selection, so ContentScrolled
// has them worked out again after each refill.
void TVYRHexViewSelectionViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlCustomViewInfo::DoCalculate(AChanges);
  for (TRect& r : FSelectionRects)
    r = TRect();
  FCursorRect = TRect();
  TVYRHexViewSubClass* subClass = FOwner->HexSubClass();
  if (!subClass->Data())
    return;
  // A selection over several rows needs three parts: the first row from its start, the full rows
  // between, and the last row up to its end. Bytes 5 to 35 give columns 5 to 15 of row 0, all of
  // row 1 and columns 0 to 3 of row 2. On two adjacent rows the middle part has no height and
  // DrawAt skips it. A single byte is shown by the cursor's cell alone.
  if (subClass->SelLength() > 1)
  {
    const TRect s = CalculateCharBounds(subClass->SelStart(), true);
    const TRect f = CalculateCharBounds(subClass->SelFinish(), true);
    const TRect& pane = FPane->Bounds();
    if (s.Top == f.Top)
      FSelectionRects[0] = TRect(s.Left, s.Top, f.Right, f.Bottom);
    else
    {
      FSelectionRects[0] = TRect(s.Left, s.Top, pane.Right, s.Bottom);
      FSelectionRects[1] = TRect(pane.Left, s.Bottom, pane.Right, f.Top);
      FSelectionRects[2] = TRect(pane.Left, f.Top, f.Right, f.Bottom);
    }
  }
  // The cursor keeps its true row: once scrolled out of view, its cell has to lie outside the clip
  // region and not on the first row.
  FCursorRect = CalculateCharBounds(subClass->Cursor(), false);
}

void TVYRHexViewSelectionViewInfo::DrawAt(TCanvas* ACanvas, const TPoint& AOrigin)
{
  TVYRHexViewStyle* style = FOwner->HexSubClass()->Style();
  const TAlphaColor selected = FActive ? style->ColorContentSelected()->GetValue() : style->ColorContentSelectedInactive()->GetValue();
  auto fill = [&](const TRect& R, TAlphaColor AColor) {
    if (R.IsEmpty())
      return;
    const TRect r(R.Left + AOrigin.X, R.Top + AOrigin.Y, R.Right + AOrigin.X, R.Bottom + AOrigin.Y);
    // An opaque colour needs no blending: a plain fill is the same and much cheaper.
    TAlphaColor color = AColor;
    const TAlphaColorHelper helper(color);
    if (helper.IsValid() && helper.GetAlpha() == 255)
      vyFillRect(ACanvas, r, helper.ToColor());
    else
      vyFillRect(ACanvas, r, AColor);
  };
  for (const TRect& r : FSelectionRects)
    fill(r, selected);
  // The pane with the focus marks the cursor on top of the selection. The other pane shows the
  // matching bytes in the inactive colour, and the cursor's cell only when no longer selection
  // already covers it.
  if (FActive)
    fill(FCursorRect, style->ColorContentFocused()->GetValue());
  else if (FSelectionRects[0].IsEmpty())
    fill(FCursorRect, selected);
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewViewInfo

TVYRHexViewViewInfo::TVYRHexViewViewInfo(TVYRHexViewSubClass* ASubClass) : TVYRCompoundControlScrollContainerViewInfo(ASubClass)
{
}

void TVYRHexViewViewInfo::AfterConstruction()
{
  TVYRCompoundControlScrollContainerViewInfo::AfterConstruction();
  TVYRHexViewSubClass* subClass = HexSubClass();
  FHeader = New<TVYRHexViewHeaderViewInfo>(subClass);
  FRow = New<TVYRHexViewRowViewInfo>(subClass);
  // The selections take the row's panes and read their bounds, so the row has to be created first
  // and, in BeforeDestruction, freed after them.
  FHexSelection = New<TVYRHexViewSelectionViewInfo>(this, FRow->HexPane());
  FTextSelection = New<TVYRHexViewSelectionViewInfo>(this, FRow->TextPane());
  FHexSelection->SetActive(true);
}

void TVYRHexViewViewInfo::BeforeDestruction()
{
  FreeAndNil(FHexSelection);
  FreeAndNil(FTextSelection);
  FreeAndNil(FHeader);
  FreeAndNil(FRow);
  FreeAndNil(FBuffer);
  TVYRCompoundControlScrollContainerViewInfo::BeforeDestruction();
}

TVYRHexViewSubClass* TVYRHexViewViewInfo::HexSubClass() const
{
  return static_cast<TVYRHexViewSubClass*>(SubClass());
}

// A change of pane swaps colours and decides what CopyToClipboard writes. No bounds move, so a
// repaint is enough and no layout is asked for.
void TVYRHexViewViewInfo::SetFocusedPane(TPane AValue)
{
  if (AValue == FFocusedPane)
    return;
  FFocusedPane = AValue;
  FTextSelection->SetActive(AValue == pText);
  FHexSelection->SetActive(AValue == pHex);
  SubClass()->Invalidate();
}

TRect TVYRHexViewViewInfo::GetRowsAreaClipRect() const
{
  TRect r = FClientBounds;
  r.Top = std::min(r.Bottom, r.Top + FHeaderHeight);
  return r;
}

// The area the rows are laid out from, shifted up by the part of the top row that is scrolled
// away. With rows of 16 pixels and the viewport at 40, the buffer starts at row 2 and the area 40
// % 16 = 8 pixels above the clip area.
TRect TVYRHexViewViewInfo::GetRowsArea() const
{
  TRect r = GetRowsAreaClipRect();
  const int32_t dy = FRowHeight > 0 ? ViewportY() % FRowHeight : 0;
  return TRect(r.Left - ViewportX(), r.Top - dy, r.Right - ViewportX(), r.Bottom - dy);
}

// Counts whole rows, since the shift moves top and bottom alike and leaves the height as it is.
// Page Up and Page Down move by this number.
int32_t TVYRHexViewViewInfo::GetVisibleRowCount() const
{
  return FRowHeight > 0 ? std::max(0, GetRowsArea().Height()) / FRowHeight : 0;
}

// Returns how far the viewport has to move for the byte's cell to show in the pane with the focus,
// or zero if it shows already. It needs a finished layout, as it reads the template row's cells
// and the row height.
TPoint TVYRHexViewViewInfo::CalculateMakeVisibleDelta(int64_t APosition)
{
  if (FRowHeight <= 0 || APosition < 0)
    return TPoint();
  TVYRHexViewChararterSetViewViewInfo* pane = FFocusedPane == pText ? FRow->TextPane() : FRow->HexPane();
  const TRect cell = pane->CellBounds(static_cast<int32_t>(APosition % BytesPerRow));
  // The row's span in the rows' own coordinates (row 0 at 0), against the span that shows.
  const int64_t top = (APosition / BytesPerRow) * FRowHeight;
  const int64_t viewTop = ViewportY();
  const int64_t viewBottom = viewTop + std::max(0, GetRowsAreaClipRect().Height());
  int64_t dy = 0;
  if (top < viewTop)
    dy = top - viewTop;
  else if (top + FRowHeight > viewBottom)
    dy = std::min(top - viewTop, top + FRowHeight - viewBottom);
  const int32_t dx = vyCalculateScrollToDelta(cell.Left, cell.Right, ViewportX(), ViewportX() + FClientBounds.Width(),
      TVYRScrollToMode::MakeVisible);
  return TPoint(dx, ClampCoordinate(dy));
}

// Fills the buffer from the stream at FBufferPosition. The stream is positioned on every call
// because GetSelectedBytes moves it too. At the end of the data fewer bytes arrive, and Used then
// tells painting and hit testing where to stop; a negative count from the stream is taken as
// nothing read.
void TVYRHexViewViewInfo::PopulateData()
{
  if (!FBuffer)
    return;
  TStream* stream = HexSubClass()->Data();
  if (!stream)
  {
    FBuffer->SetUsed(0);
    return;
  }
  stream->SetPosition(FBufferPosition);
  const int32_t read = stream->Read(FBuffer->Data(), FBuffer->Size());
  FBuffer->SetUsed(std::max(0, std::min(read, FBuffer->Size())));
}

bool TVYRHexViewViewInfo::GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo)
{
  const bool result = TVYRCompoundControlScrollContainerViewInfo::GetScrollInfo(AKind, AInfo);
  // One step of the vertical bar is one row of bytes.
  if (AKind == sbVertical && FRowHeight > 0)
    AInfo.LineSize = FRowHeight;
  return result;
}

void TVYRHexViewViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlScrollContainerViewInfo::CalculateSubCells(AChanges);
  const int32_t margin = dpiApply(6, GetCurrentDpi());
  FClientBounds = TRect(FClientBounds.Left + margin, FClientBounds.Top + margin, FClientBounds.Right - margin,
      FClientBounds.Bottom - margin);
  // In a control smaller than its margins the edges would cross. The area is then made empty, so
  // later heights and widths do not turn negative.
  if (FClientBounds.Right < FClientBounds.Left)
    FClientBounds.Right = FClientBounds.Left;
  if (FClientBounds.Bottom < FClientBounds.Top)
    FClientBounds.Bottom = FClientBounds.Top;
}

void TVYRHexViewViewInfo::CalculateContentLayout()
{
  const int32_t gap = dpiApply(16, GetCurrentDpi());
  FRow->SetGap(gap);
  FHeader->SetGap(gap);
  const TVYRCompoundControlChanges layout{ccnLayout};
  // This first pass is for measuring only: it sets the spacing, the offset width and the header's
  // extra height, which the Measure calls below read. The second pass further down places both
  // objects at the origin with their final size, where they serve as templates.
  FHeader->Calculate(FBounds, layout);
  FRow->Calculate(FBounds, layout);
  FHeaderHeight = FHeader->MeasureHeight();
  FRowHeight = FRow->MeasureHeight();
  const int32_t width = FRow->MeasureWidth();
  // Rounded up, so a short last row counts as a full one: 100 bytes make (100 + 15) / 16 = 7 rows.
  const int64_t rows = (HexSubClass()->DataSize() + BytesPerRow - 1) / BytesPerRow;
  FContentHeight = FHeaderHeight + rows * FRowHeight;
  // Beyond the bars' reach the content is cut: such a stream scrolls to about
  // MaxScrollContentHeight / row height rows (2 GiB of data at 16-pixel rows).
  FContentSize = TSize(width, static_cast<int32_t>(std::min(FContentHeight, MaxScrollContentHeight)));
  if (FRowHeight > 0)
  {
    // Two rows more than fit whole, for the ones cut off at the top and the bottom. A height of
    // 100 with rows of 16 gives (6 + 2) * 16 = 128 bytes. The buffer grows when needed and is not
    // shrunk here.
    const int32_t capacity = (std::max(0, FBounds.Height()) / FRowHeight + 2) * BytesPerRow;
    if (!FBuffer || FBuffer->Size() < capacity)
    {
      FreeAndNil(FBuffer);
      FBuffer = New<TVYRByteBuffer>(capacity);
      PopulateData();
    }
  }
  FHeader->Calculate(TRect(0, 0, width, FHeaderHeight), layout);
  FRow->Calculate(TRect(0, 0, width, FRowHeight), layout);
  // Comes last, as the selection rectangles are built from the template row's final pane bounds.
  CalculateSelections();
}

void TVYRHexViewViewInfo::CalculateSelections()
{
  const TVYRCompoundControlChanges layout{ccnLayout};
  FHexSelection->Calculate(FRow->Bounds(), layout);
  FTextSelection->Calculate(FRow->Bounds(), layout);
}

void TVYRHexViewViewInfo::ContentScrolled(int32_t ADeltaX, int32_t ADeltaY)
{
  // The buffer starts with the topmost row that shows, even if only in part: with rows of 16
  // pixels, a viewport at 40 gives row 2 and offset 32. A scroll that stays within that row reads
  // nothing; GetRowsArea takes up the remaining pixels.
  const int64_t position = FRowHeight > 0 ? int64_t(ViewportY() / FRowHeight) * BytesPerRow : 0;
  if (position != FBufferPosition)
  {
    FBufferPosition = position;
    PopulateData();
    CalculateSelections();
  }
  if (FScrollJoinsPass)
    // The running pass takes the new viewport in: no change of its own, no update (the pass
    // holds the engine's lock, under which an update does nothing).
    FScrolledInPass = true;
  else
    TVYRCompoundControlScrollContainerViewInfo::ContentScrolled(ADeltaX, ADeltaY);
}

// Both switching on and switching off clear the mark of a scroll, so ScrolledInPass has to be read
// before the mode is left.
void TVYRHexViewViewInfo::SetScrollJoinsPass(bool AValue)
{
  FScrollJoinsPass = AValue;
  FScrolledInPass = false;
}

void TVYRHexViewViewInfo::RecreateSubCells()
{
  TVYRCompoundControlScrollContainerViewInfo::RecreateSubCells();
  // Without a buffer the next layout creates one and reads the stream again.
  FreeAndNil(FBuffer);
}

// Looks for the row under the point, lets the template row answer at its own coordinates and turns
// the column into an offset in the buffer. Without a hit on one of the panes, as over the offsets
// or the gaps, no data offset is set here.
void TVYRHexViewViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  TVYRCompoundControlScrollContainerViewInfo::DoCalculateHitTest(AHitTest);
  if (FRowHeight <= 0)
    return;
  const TPoint p = AHitTest->HitPoint();
  const TRect area = GetRowsArea();
  // The rows answer where they show: up to the view's right edge when scrolled sideways (the
  // rows area, moved left by the scroll, would end short of it), and only below the header for
  // a row scrolled partly under it.
  if (!GetRowsAreaClipRect().Contains(p))
    return;
  const int32_t count = BufferCount();
  int32_t top = area.Top;
  for (int32_t offset = 0; top < FClientBounds.Bottom && offset < count; offset += BytesPerRow, top += FRowHeight)
  {
    if (p.Y < top || p.Y >= top + FRowHeight)
      continue;
    // The template row at the origin answers for this row.
    AHitTest->SetHitPoint(TPoint(p.X - area.Left, p.Y - top));
    // The template row saw a moved point. The guard restores the real one on every way out, for
    // those who read the hit test later.
    TLeaveGuard restore([&] { AHitTest->SetHitPoint(p); });
    // A cell past the last byte of a short row answers too: the selection it makes is held to
    // the last byte.
    if (FRow->CalculateHitTest(AHitTest) && (AHitTest->HitObject() == FRow->HexPane() || AHitTest->HitObject() == FRow->TextPane()))
      SetDataOffset(AHitTest, offset + GetDataOffset(AHitTest));
    return;
  }
}

void TVYRHexViewViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRCompoundControlScrollContainerViewInfo::DoDraw(ACanvas);
  ACanvas->Brush()->SetStyle(bsClear);
  // The rows send their text straight to the device context, so the canvas has to carry the
  // control's font before the first of them is painted.
  ACanvas->Font()->Assign(SubClass()->Font());
  const HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(dc, FClientBounds, saved))
    return;
  TLeaveGuard restoreClip([&] { vyRestoreClipRegion(dc, saved); });

  // The header follows the sideways scroll, to stay above its columns, but not the vertical one.
  const TPoint headerOrigin(FClientBounds.Left - ViewportX(), FClientBounds.Top);
  FHeader->Draw(ACanvas, headerOrigin, HexHeaderData, BytesPerRow);
  // The header's strip leaves the clip region once it is painted, so neither a row nor a selection
  // scrolled partly beneath it can paint over it.
  vyExcludeFromClipRegion(dc, TRect(FClientBounds.Left, FClientBounds.Top, FClientBounds.Right, FClientBounds.Top + FHeaderHeight));

  const TRect area = GetRowsArea();
  // The selections are fills and have to come before the text, which is then written over them
  // with a transparent background.
  FHexSelection->DrawAt(ACanvas, area.TopLeft());
  FTextSelection->DrawAt(ACanvas, area.TopLeft());

  if (FRowHeight <= 0 || !FBuffer)
    return;
  const int32_t count = FBuffer->Used();
  const uint8_t* data = FBuffer->Data();
  int32_t top = area.Top;
  String offsetText;
  // The loop ends at the bottom of the view or at the last byte read, whichever comes first. The
  // last row gets only what is left: with 40 bytes in the buffer, the row at offset 32 has 8.
  for (int32_t offset = 0; top < FClientBounds.Bottom && offset < count; offset += BytesPerRow, top += FRowHeight)
  {
    FormatOffset(FBufferPosition + offset, offsetText);
    FRow->SetOffsetText(offsetText);
    FRow->Draw(ACanvas, TPoint(area.Left, top), data + offset, std::min(BytesPerRow, count - offset));
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewSelectionDragObject

TVYRHexViewSubClass* TVYRHexViewSelectionDragObject::HexSubClass() const
{
  return static_cast<TVYRHexViewSubClass*>(SubClass());
}

// Remembers the selection so that a cancelled drag can bring it back. The auto-scroll area is a
// row smaller at the top and the bottom than the area that shows, so the pointer leaves it while
// still over the outermost rows.
bool TVYRHexViewSelectionDragObject::DragStart()
{
  CreateAutoScrollTimer();
  TVYRHexViewSubClass* subClass = HexSubClass();
  FSavedSelStart = subClass->SelStart();
  FSavedSelLength = subClass->SelLength();
  TVYRHexViewViewInfo* viewInfo = subClass->HexViewInfo();
  FLimitArea = viewInfo->GetRowsAreaClipRect();
  FAutoScrollArea = FLimitArea;
  FAutoScrollArea.Top += viewInfo->RowHeight();
  FAutoScrollArea.Bottom -= viewInfo->RowHeight();
  return true;
}

void TVYRHexViewSelectionDragObject::DragMove(const TPoint& P, int32_t&, int32_t&)
{
  TPoint p = P;
  // A pointer outside the rows is held to the nearest point inside, so that the selection still
  // follows it. Right and Bottom are exclusive, hence the - 1. Auto-scrolling gets the original
  // point, which tells how the pointer left the area.
  if (!FLimitArea.Contains(p))
    p = TPoint(std::max(FLimitArea.Left, std::min(FLimitArea.Right - 1, p.X)),
        std::max(FLimitArea.Top, std::min(FLimitArea.Bottom - 1, p.Y)));
  HexSubClass()->UpdateHitTest(p);
  UpdateAutoScrollDirection(P, FAutoScrollArea);
  UpdateSelection();
}

// Selects from the anchor to the byte under the pointer. Over a part without bytes, such as the
// offset column, the selection stays as it was.
void TVYRHexViewSelectionDragObject::UpdateSelection()
{
  TVYRHexViewSubClass* subClass = HexSubClass();
  TObject* hit = HitTest()->HitObject();
  if (hit && hit->InheritsFrom(TVYRHexViewChararterSetViewViewInfo::StaticClass()))
    subClass->Select(FAnchor, subClass->HexViewInfo()->BufferPosition() + GetDataOffset(HitTest()));
}

void TVYRHexViewSelectionDragObject::DragFinished(bool ACancelled)
{
  if (ACancelled)
    HexSubClass()->SetSelection(FSavedSelStart, FSavedSelLength);
  else
    UpdateSelection();
  TVYRCompoundControlDragObject::DragFinished(ACancelled);
}

// ---------------------------------------------------------------------------------------------
// TVYRHexViewSubClass

TVYRHexViewSubClass::TVYRHexViewSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner)
{
  FCharacterSetText = New<TVYRHexViewCharacterSet>();
  FCharacterSetHex = New<TVYRHexViewHexCharacterSet>();
}

void TVYRHexViewSubClass::AfterConstruction()
{
  // The style and the measured characters have to be ready before the base class carries on, as
  // the layout takes its colours, cell sizes and offset width from them.
  FStyle = CreateStyle();
  UpdateCharacters();
  TVYRCompoundControlSubClass::AfterConstruction();
}

void TVYRHexViewSubClass::BeforeDestruction()
{
  // The base class goes first, while the style and the character sets used by the rows still
  // exist. The stream is not owned: it is let go here, not freed.
  TVYRCompoundControlSubClass::BeforeDestruction();
  FData = nullptr;
  FreeAndNil(FStyle);
  FreeAndNil(FCharacterSetText);
  FreeAndNil(FCharacterSetHex);
}

TVYRHexViewStyle* TVYRHexViewSubClass::CreateStyle()
{
  return New<TVYRHexViewStyle>(static_cast<TPersistent*>(this));
}

TVYRCompoundControlCustomViewInfo* TVYRHexViewSubClass::CreateViewInfo()
{
  return New<TVYRHexViewViewInfo>(this);
}

// Measures again everything that depends on the font: the cells of both panes, the width of an
// eight-digit offset and the descent used for the header's height. ResourceChanged calls it before
// the base class reacts, so that a layout started there finds the new sizes.
void TVYRHexViewSubClass::UpdateCharacters()
{
  FCharacterSetText->SetFont(Font());
  FCharacterSetHex->SetFont(Font());
  FOffsetTextWidth = vyTextSize(Font(), String(L"00000000")).cx;
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(Font());
  TEXTMETRICW metrics{};
  GetTextMetricsW(canvas->Handle(), &metrics);
  FFontDescent = metrics.tmDescent;
}

void TVYRHexViewSubClass::ResourceChanged()
{
  UpdateCharacters();
  TVYRCompoundControlSubClass::ResourceChanged();
}

void TVYRHexViewSubClass::SetTargetDPI(int32_t AValue)
{
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

void TVYRHexViewSubClass::DoSelectionChanged()
{
  if (OnSelect)
    OnSelect(this);
}

// The stream stays the caller's and has to live as long as it is set here. Its size is taken once,
// at this point. Setting the same stream again does nothing, so new contents in it are not picked
// up this way.
void TVYRHexViewSubClass::SetData(TStream* AValue)
{
  if (AValue == FData)
    return;
  FData = AValue;
  FDataSize = FData ? std::max<int64_t>(0, FData->Size()) : 0;
  TVYRHexViewViewInfo* viewInfo = HexViewInfo();
  BeginUpdate();
  {
    TLeaveGuard endUpdate([this] { EndUpdate(); });
    // The old window of bytes belongs to the old stream.
    if (viewInfo)
    {
      viewInfo->SetViewport(TPoint());
      // This has to be asked for explicitly: with the viewport already at the top, resetting it
      // moves no row and would not refill the buffer.
      viewInfo->PopulateData();
    }
    Select(0, 0);
    FullRefresh();
  }
}

// Fits the range to the data instead of refusing it: with 100 bytes, start 95 and length 10 become
// 95 and 5, and a start of 200 becomes 99. Without data both are 0, since the outer max undoes the
// -1 from an empty stream.
void TVYRHexViewSubClass::SetSelection(int64_t AStart, int64_t ALength)
{
  AStart = std::max<int64_t>(0, std::min(AStart, FDataSize - 1));
  ALength = std::max<int64_t>(0, std::min(ALength, FDataSize - AStart));
  if (AStart == FSelStart && ALength == FSelLength)
    return;
  BeginUpdate();
  {
    TLeaveGuard endUpdate([this] { EndUpdate(); });
    FSelStart = AStart;
    FSelLength = ALength;
    // Setting the cursor to its own value pulls it into the new range if it now lies outside.
    SetCursor(FCursor);
    Changed(ccnLayout);
  }
  // Reached only when the range has changed. When the call comes from Select, a handler sees the
  // cursor merely held to the new range, as Select moves it to its final place afterwards.
  DoSelectionChanged();
}

// Both ends are included and may come in either order; the cursor goes to B, the end that moves.
// Select(20, 10) selects 11 bytes from 10 and leaves the cursor at 10. The outer update gathers
// the change of range and of cursor into one pass.
void TVYRHexViewSubClass::Select(int64_t A, int64_t B)
{
  BeginUpdate();
  TLeaveGuard endUpdate([this] { EndUpdate(); });
  const int64_t low = std::min(A, B), high = std::max(A, B);
  SetSelection(low, high - low + 1);
  SetCursor(B);
}

// The cursor never leaves the selection, so a caller who wants it elsewhere has to move the
// selection first. Only a real move asks for the scroll that brings it into view.
void TVYRHexViewSubClass::SetCursor(int64_t AValue)
{
  AValue = std::max(FSelStart, std::min(AValue, SelFinish()));
  if (AValue == FCursor)
    return;
  FCursor = AValue;
  Changed(TVYRCompoundControlChanges{ccnLayout, ccnMakeVisible});
}

void TVYRHexViewSubClass::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  TVYRHexViewViewInfo* viewInfo = HexViewInfo();
  if (!AChanges.Contains(ccnMakeVisible) || !viewInfo)
  {
    TVYRCompoundControlSubClass::ProcessChanges(AChanges);
    return;
  }
  // The cursor's cell needs the new layout; the scroll that brings it into view then joins this
  // pass, so a cursor move lays out, hit-tests and invalidates once, not in a second pass.
  viewInfo->Calculate(Bounds(), TVYRCompoundControlChanges{ccnLayout});
  TVYRCompoundControlChanges changes = AChanges;
  {
    viewInfo->SetScrollJoinsPass(true);
    TLeaveGuard leave([viewInfo] { viewInfo->SetScrollJoinsPass(false); });
    MakeVisible(FCursor);
    // The scroll made no change of its own, so the viewport change is added to this pass by hand.
    // It is read here because the guard clears it on leaving the block.
    if (viewInfo->ScrolledInPass())
      changes += TVYRCompoundControlChanges{ccnViewport};
  }
  TVYRCompoundControlSubClass::ProcessChanges(changes);
}

// Works from the current layout, so after a change the view info must have been calculated first,
// as ProcessChanges does.
void TVYRHexViewSubClass::MakeVisible(int64_t APosition)
{
  TVYRHexViewViewInfo* viewInfo = HexViewInfo();
  if (!viewInfo)
    return;
  const TPoint delta = viewInfo->CalculateMakeVisibleDelta(APosition);
  if (delta.X == 0 && delta.Y == 0)
    return;
  // A far cursor asks for more than the viewport can take: it goes as far as it can.
  auto moved = [](int32_t AValue, int32_t ADelta) {
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, int64_t(AValue) + ADelta)));
  };
  viewInfo->SetViewport(TPoint(moved(viewInfo->ViewportX(), delta.X), moved(viewInfo->ViewportY(), delta.Y)));
}

// Reads the selection from the stream and not from the buffer, which holds only the rows around
// the viewport. A selection above the limit raises an exception instead of being cut short.
TBytes TVYRHexViewSubClass::GetSelectedBytes()
{
  if (!FData)
    return TBytes();
  if (FSelLength > HexViewMaxCopySize)
    throw EOutOfMemory(L"The selection of " + std::to_wstring(FSelLength) + L" bytes is too large to copy (at most " +
        std::to_wstring(HexViewMaxCopySize) + L" bytes)");
  TBytes result;
  try
  {
    result.resize(static_cast<size_t>(FSelLength));
  }
  catch (const std::bad_alloc&)
  {
    throw EOutOfMemory(L"Not enough memory to copy " + std::to_wstring(FSelLength) + L" bytes");
  }
  FData->SetPosition(FSelStart);
  FData->ReadBuffer(result.data(), FSelLength);
  return result;
}

void TVYRHexViewSubClass::CopyToClipboardCore(const TEncodeProc& AEncodeProc)
{
  // Outside the try block on purpose: a selection that is too large raises its exception to the
  // caller before the clipboard is touched.
  const TBytes bytes = GetSelectedBytes();
  String text;
  if (!bytes.empty())
  {
    try
    {
      text = AEncodeProc(bytes);
    }
    catch (const std::bad_alloc&)
    {
      // Running out of memory is no conversion failure: the clipboard keeps what it holds.
      throw EOutOfMemory(L"Not enough memory to copy " + std::to_wstring(bytes.size()) + L" bytes");
    }
    catch (const Exception&)
    {
      // Bytes the conversion cannot take copy as nothing.
      text.clear();
    }
  }
  Clipboard()->SetAsText(text);
}

// Copies what the pane with the focus stands for: text made from the bytes, or their hex digits
// with spaces between.
void TVYRHexViewSubClass::CopyToClipboard()
{
  if (HexViewInfo()->FocusedPane() == TVYRHexViewViewInfo::pText)
    CopyToClipboardCore([](const TBytes& ABytes) { return vyUStringFromBytes(ABytes); });
  else
    CopyToClipboardCore([](const TBytes& ABytes) { return FormatHex(ABytes); });
}

void TVYRHexViewSubClass::CopyToClipboard(const TEncoding* AEncoding)
{
  CopyToClipboardCore([AEncoding](const TBytes& ABytes) { return AEncoding->GetString(ABytes); });
}

// Turns a key into a target offset and selects up to it. Clearing AKey marks the key as used;
// other keys pass through unchanged. A step above zero marks the moves by whole rows, which are
// brought back into the data, while a sideways move out of it is dropped, such as Left at offset
// 0.
void TVYRHexViewSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessKeyDown(AKey, AShift);
  const int64_t c = FCursor;
  const bool ctrl = AShift.Contains(ssCtrl);
  int64_t target = 0;
  int64_t step = 0;
  switch (AKey)
  {
  case VK_SHIFT:
    // Pressing Shift fixes the end that stays put. The arrow keys and a Shift+click both select
    // from this anchor.
    FSelectionAnchor = FSelStart;
    AKey = 0;
    return;
  case VK_LEFT:
    target = c - 1;
    break;
  case VK_RIGHT:
    target = c + 1;
    break;
  case VK_UP:
    target = c - BytesPerRow;
    step = BytesPerRow;
    break;
  case VK_DOWN:
    target = c + BytesPerRow;
    step = BytesPerRow;
    break;
  case VK_PRIOR:
  case VK_NEXT:
  {
    const int64_t page = int64_t(BytesPerRow) * HexViewInfo()->GetVisibleRowCount();
    target = AKey == VK_PRIOR ? c - page : c + page;
    step = BytesPerRow;
    break;
  }
  case VK_HOME:
    // To the start of the row: from offset 35, Home goes to 32 and End to 47. With Ctrl they go to
    // the ends of the data.
    target = ctrl ? 0 : c - c % BytesPerRow;
    break;
  case VK_END:
    // One past the last byte is allowed as a target, since SetSelection holds the range to the
    // last byte and the cursor follows it.
    target = ctrl ? FDataSize : c - c % BytesPerRow + BytesPerRow - 1;
    break;
  case 'A':
    if (ctrl)
      SelectAll();
    AKey = 0;
    return;
  default:
    return;
  }
  AKey = 0;
  // Up from offset 5 aims at -11 and gets one row back, so the cursor stays at 5. Down from 35 in
  // 40 bytes aims at 51, which is 11 too far: again one row, back to 35.
  if (step > 0)
  {
    // A row move keeps the column: whole rows back into the data.
    if (target < 0)
      target += ((-target + step - 1) / step) * step;
    if (target > FDataSize)
      target -= ((target - FDataSize + step - 1) / step) * step;
  }
  if (target < 0 || target > FDataSize)
    return;
  if (AShift.Contains(ssShift))
    Select(FSelectionAnchor, target);
  else
    Select(target, target);
}

// The pane under the pointer takes the focus on the press, so a drag that follows already shows
// its selection in the active colours.
void TVYRHexViewSubClass::ProcessMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessMouseDown(AButton, AShift);
  TVYRHexViewViewInfo* viewInfo = HexViewInfo();
  TObject* hit = HitTest()->HitObject();
  if (hit == viewInfo->Row()->HexPane())
    viewInfo->SetFocusedPane(TVYRHexViewViewInfo::pHex);
  else if (hit == viewInfo->Row()->TextPane())
    viewInfo->SetFocusedPane(TVYRHexViewViewInfo::pText);
}

void TVYRHexViewSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TVYRHexViewViewInfo* viewInfo = HexViewInfo();
  TObject* hit = HitTest()->HitObject();
  // Only the left button on one of the panes selects. A cell behind the last byte gives an offset
  // past the data, which SetSelection brings back to the last byte.
  if (AButton == mbLeft && hit && hit->InheritsFrom(TVYRHexViewChararterSetViewViewInfo::StaticClass()))
  {
    const int64_t position = viewInfo->BufferPosition() + GetDataOffset(HitTest());
    if (AShift.Contains(ssShift))
      Select(FSelectionAnchor, position);
    else
      Select(position, position);
  }
  TVYRCompoundControlSubClass::ProcessMouseClick(AButton, AShift);
}

void TVYRHexViewSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  HexViewInfo()->ScrollByMouseWheel(ADirection, AShift);
}

// ---------------------------------------------------------------------------------------------
// TVYRHexView

TVYRHexView::TVYRHexView(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  // The keyboard commands need the focus, so a click takes it and Tab can reach the control.
  SetFocusOnClick(true);
  SetTabStop(true);
}

TVYRCompoundControlSubClass* TVYRHexView::CreateSubClass()
{
  return New<TVYRHexViewSubClass>(this);
}

void TVYRHexView::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  // The borders set the content offset, so the content has to be laid out anew as well as
  // repainted.
  BoundsChanged();
  Realign();
  Invalidate();
}

// Keeps the content off the border lines: one pixel for each side that has a border, at any DPI.
TRect TVYRHexView::GetContentOffset()
{
  return TRect(FBorders.Contains(mLeft) ? 1 : 0, FBorders.Contains(mTop) ? 1 : 0, FBorders.Contains(mRight) ? 1 : 0,
      FBorders.Contains(mBottom) ? 1 : 0);
}

void TVYRHexView::Paint()
{
  // The background and the borders come first, as the base class paints the rows over them.
  Style()->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
  TVYRCompoundControl::Paint();
}

// An opaque control promises to fill its whole area, so the parent need not paint behind it. With
// a transparent background that would leave old pixels showing. The style is asked only once the
// subclass exists.
void TVYRHexView::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (Transparent() || (SubClass() && Style()->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRHexView::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_GETDLGCODE)
  {
    // Without this answer, a dialog would use the arrow keys to move the focus between controls,
    // and they would not reach ProcessKeyDown.
    AMessage.Result = DLGC_WANTARROWS;
    return;
  }
  TVYRCompoundControl::WndProc(AMessage);
}
