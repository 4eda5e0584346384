// Formatted text: the blocks a marked-up text is cut into, the importer that reads the bracket
// markup and detects links, the layout that wraps the blocks into rows and answers hit tests,
// and the painters that draw a calculated layout with alpha colours, links and shadows.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"
#include "System.Variants.h"
#include "VYR.Classes.Collections.h"
#include <vector>

// ---------------------------------------------------------------------------------------------
// Model and markup import

class TVYRTextLayout;
class TVYRTextLayoutExporter;
class TVYRTextLayoutRender;
class TVYRTextLayoutBlockList;

// How a text is read: which bracket tags, line breaks and links are recognised.
struct VYR_API TVYRTextFormatSettings
{
  // Words that look like e-mail addresses link to "mailto:" plus the address.
  bool DetectEmails = false;
  // Words that start with a digit and read as a time code link to "time:" plus whole seconds.
  bool DetectTimeCodes = false;
  // Words that read as URLs, or that begin with "www.", become links.
  bool DetectUrls = false;
  // Backslash and "n" break the line.
  bool EscapedLineBreaks = false;
  // Bracket tags ("[b]", "[color=red]", "[url=...]") are read.
  bool Markup = false;

  // URLs, escaped line breaks and markup.
  static TVYRTextFormatSettings Default();
  // Markup only.
  static TVYRTextFormatSettings Formatted();
  // Nothing: the text shows as it is (plain line breaks still break).
  static TVYRTextFormatSettings PlainText();
};

enum TVYRTextReadingDirection : uint8_t { trdNeutral, trdLeftToRight, trdRightToLeft };

// The reading direction of the character's bidirectional class.
VYR_API TVYRTextReadingDirection vyGetReadingDirection(Char AChar);
// The direction of the first character; trdNeutral for a length of 0 or less.
VYR_API TVYRTextReadingDirection vyGetReadingDirection(const Char* AText, int32_t ALength);
// Menu-style ampersand prefixes become markup: "&File" is "[u]F[/u]ile", "&&" a literal "&";
// only the first prefixed character is underlined, and with AHide none is.
VYR_API void vyExpandPrefixes(String& AText, bool AHide);

// ---------------------------------------------------------------------------------------------
// Blocks. A block refers to a run of its layout's text without copying it; one block covers at
// most MaxBlockLength code units (the importer splits longer words).

class VYR_API TVYRTextLayoutBlock : public TObject
{
  VYR_CLASS(TVYRTextLayoutBlock, TObject)
public:
  static constexpr int32_t MaxBlockLength = 65535;

  // An empty rectangle at the position.
  virtual TRect Bounds() const;
  // Hands the block to the exporter's operation for its kind; false stops the export.
  virtual bool Export(TVYRTextLayoutExporter* AExporter);
  // Forgets what was measured.
  virtual void FlushCalculatedValues() {}
  // Fits the block left of AMaxRight.
  virtual void Shrink(TVYRTextLayoutRender* ARender, int32_t AMaxRight);

  const TPoint& Position() const { return FPosition; }
  void SetPosition(const TPoint& AValue) { FPosition = AValue; }
  void Offset(int32_t DX, int32_t DY)
  {
    FPosition.X += DX;
    FPosition.Y += DY;
  }
  const Char* TextStart() const { return FTextStart; }
  uint16_t TextLength() const { return FTextLength; }
  // A length beyond MaxBlockLength is held as MaxBlockLength.
  void SetText(const Char* AStart, int32_t ALength);

protected:
  TPoint FPosition;
  const Char* FTextStart = nullptr;
  uint16_t FTextLength = 0;
};

class VYR_API TVYRTextLayoutBlockLineBreak : public TVYRTextLayoutBlock
{
  VYR_CLASS(TVYRTextLayoutBlockLineBreak, TVYRTextLayoutBlock)
public:
  bool Export(TVYRTextLayoutExporter* AExporter) override;
};

// Width and height of measured blocks are 16-bit; larger values are held as 65535.
class VYR_API TVYRTextLayoutBlockSpace : public TVYRTextLayoutBlock
{
  VYR_CLASS(TVYRTextLayoutBlockSpace, TVYRTextLayoutBlock)
public:
  TRect Bounds() const override;
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  void Shrink(TVYRTextLayoutRender* ARender, int32_t AMaxRight) override;

  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue);

private:
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
};

class VYR_API TVYRTextLayoutBlockText : public TVYRTextLayoutBlock
{
  VYR_CLASS(TVYRTextLayoutBlockText, TVYRTextLayoutBlock)
public:
  TVYRTextLayoutBlockText() = default;
  TVYRTextLayoutBlockText(const Char* AStart, int32_t ALength) { SetText(AStart, ALength); }

  TRect Bounds() const override;
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  // Zeroes the visible length, width and height.
  void FlushCalculatedValues() override;
  void Shrink(TVYRTextLayoutRender* ARender, int32_t AMaxRight) override;
  // The block's characters.
  String ToString() const override;

  // The characters that fit (from the start).
  int32_t VisibleLength() const { return FVisibleLength; }
  void SetVisibleLength(int32_t AValue);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue);
  // The measured width of each character (CharacterWidthCount of them), nil before measuring.
  int32_t* CharacterWidths() { return FCharacterWidths.empty() ? nullptr : FCharacterWidths.data() + 1; }
  int32_t CharacterWidthCount() const { return FCharacterWidths.empty() ? 0 : FCharacterWidths[0]; }
  // Makes the buffer for one width per character of the block, zeroed, unless it is there.
  void AllocateCharacterWidths();

private:
  uint16_t FVisibleLength = 0;
  uint16_t FWidth = 0;
  uint16_t FHeight = 0;
  // The count, then one width per character.
  std::vector<int32_t> FCharacterWidths;
};

// Marks where a style starts (Include) or ends; styles are undone by kind, not by name.
class VYR_API TVYRTextLayoutBlockStyle : public TVYRTextLayoutBlock
{
  VYR_CLASS(TVYRTextLayoutBlockStyle, TVYRTextLayoutBlock)
public:
  explicit TVYRTextLayoutBlockStyle(bool AInclude) : FInclude(AInclude) {}
  bool Include() const { return FInclude; }

private:
  bool FInclude;
};

// The background colour of the text that follows.
class VYR_API TVYRTextLayoutBlockFillColor : public TVYRTextLayoutBlockStyle
{
  VYR_CLASS(TVYRTextLayoutBlockFillColor, TVYRTextLayoutBlockStyle)
public:
  // The colour text is read by StringToColor.
  TVYRTextLayoutBlockFillColor(const String& AColor, bool AInclude);
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  TColor Color() const { return FColor; }

private:
  TColor FColor;
};

// The colour of the text that follows.
class VYR_API TVYRTextLayoutBlockFontColor : public TVYRTextLayoutBlockFillColor
{
  VYR_CLASS(TVYRTextLayoutBlockFontColor, TVYRTextLayoutBlockFillColor)
public:
  TVYRTextLayoutBlockFontColor(const String& AColor, bool AInclude) : TVYRTextLayoutBlockFillColor(AColor, AInclude) {}
  bool Export(TVYRTextLayoutExporter* AExporter) override;
};

// An integer value is a size in points; a float (or currency) value a factor for the current
// font height.
class VYR_API TVYRTextLayoutBlockFontSize : public TVYRTextLayoutBlockStyle
{
  VYR_CLASS(TVYRTextLayoutBlockFontSize, TVYRTextLayoutBlockStyle)
public:
  // A numeric value is taken as it is; a text is read as an integer, else as a decimal number
  // with "." and then with the user's separator, else the value is the factor 1.
  TVYRTextLayoutBlockFontSize(const Variant& AValue, bool AInclude);
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  const Variant& Value() const { return FValue; }
  // True for a factor, false for a size in points.
  bool IsFactor() const;

private:
  Variant FValue;
};

class VYR_API TVYRTextLayoutBlockFontStyle : public TVYRTextLayoutBlockStyle
{
  VYR_CLASS(TVYRTextLayoutBlockFontStyle, TVYRTextLayoutBlockStyle)
public:
  TVYRTextLayoutBlockFontStyle(TFontStyle AStyle, bool AInclude) : TVYRTextLayoutBlockStyle(AInclude), FStyle(AStyle) {}
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  TFontStyle Style() const { return FStyle; }

private:
  TFontStyle FStyle;
};

// A link; its text is underlined.
class VYR_API TVYRTextLayoutBlockHyperlink : public TVYRTextLayoutBlockFontStyle
{
  VYR_CLASS(TVYRTextLayoutBlockHyperlink, TVYRTextLayoutBlockFontStyle)
public:
  TVYRTextLayoutBlockHyperlink(const String& AHyperlink, bool AInclude)
      : TVYRTextLayoutBlockFontStyle(fsUnderline, AInclude), FHyperlink(AHyperlink)
  {
  }
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  // The link target.
  const String& Hyperlink() const { return FHyperlink; }

private:
  String FHyperlink;
};

// A word with tags inside it ('he[b]ll[/b]o'): its blocks, owned, which the layout never puts
// on different rows.
class VYR_API TVYRTextLayoutBlockSpan : public TVYRTextLayoutBlock
{
  VYR_CLASS(TVYRTextLayoutBlockSpan, TVYRTextLayoutBlock)
public:
  // Takes over the list's blocks (the list keeps its pointers; the caller empties it).
  explicit TVYRTextLayoutBlockSpan(TVYRTextLayoutBlockList* ABlocks);
  ~TVYRTextLayoutBlockSpan() override;

  // The union of the children's bounds.
  TRect Bounds() const override;
  bool Export(TVYRTextLayoutExporter* AExporter) override;
  void FlushCalculatedValues() override;

  int32_t Count() const { return static_cast<int32_t>(FChildren.size()); }
  TVYRTextLayoutBlock* Children(int32_t AIndex) const { return FChildren[static_cast<size_t>(AIndex)]; }

private:
  std::vector<TVYRTextLayoutBlock*> FChildren;
};

// A text block that owns its text; controls use it for single texts without markup.
class VYR_API TVYRTextViewInfo : public TVYRTextLayoutBlockText
{
  VYR_CLASS(TVYRTextViewInfo, TVYRTextLayoutBlockText)
public:
  TVYRTextViewInfo() = default;
  explicit TVYRTextViewInfo(const String& AText) { SetViewText(AText); }
  const String& ViewText() const { return FText; }
  // Takes a copy of the text and forgets what was measured.
  void SetViewText(const String& AText);
  // Measures the text with the render's current font.
  TSize Measure(TVYRTextLayoutRender* ARender);

private:
  String FText;
};

// Blocks in order, owning them or not.
class VYR_API TVYRTextLayoutBlockList : public TVYRObjectListOf<TVYRTextLayoutBlock>
{
  VYR_TEMPLATE_CLASS(TVYRTextLayoutBlockList, TVYRObjectListOf<TVYRTextLayoutBlock>, L"TVYRTextLayoutBlockList")
public:
  explicit TVYRTextLayoutBlockList(bool AOwnObjects) : TVYRObjectListOf<TVYRTextLayoutBlock>(AOwnObjects) {}

  // Appends the block over ALength characters from P and moves P past them.
  void AddInit(TVYRTextLayoutBlock* ABlock, const Char*& P, int32_t ALength);
  // Moves the pending blocks here: as one span when they hold two text blocks or more, else one
  // by one. APending is emptied without freeing anything.
  void AddSpan(TVYRTextLayoutBlockList* APending);
  // The union of the blocks' bounds (empty bounds left out); NullRect for no blocks.
  TRect BoundingRect() const;
  // The number of blocks of exactly that class.
  int32_t CountOfClass(TClass AClass) const;
  void Offset(int32_t DX, int32_t DY);
  // Exports the blocks in order until one answers false; frees the exporter afterwards when
  // asked, also when a block raises.
  bool Export(TVYRTextLayoutExporter* AExporter, bool AFreeExporter);
};

// ---------------------------------------------------------------------------------------------
// Visitors over blocks

class VYR_API TVYRTextLayoutExporter : public TObject
{
  VYR_CLASS(TVYRTextLayoutExporter, TObject)
public:
  explicit TVYRTextLayoutExporter(TVYRTextLayout* ALayout) : FLayout(ALayout) {}

  // Each answers false to stop the export; the base operations go on.
  virtual bool OnFillColor(TVYRTextLayoutBlockFillColor* ABlock);
  virtual bool OnFontColor(TVYRTextLayoutBlockFontColor* ABlock);
  virtual bool OnFontSize(TVYRTextLayoutBlockFontSize* ABlock);
  virtual bool OnFontStyle(TVYRTextLayoutBlockFontStyle* ABlock);
  virtual bool OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock);
  // ABlock may be nil when a visitor breaks a row itself.
  virtual bool OnLineBreak(TVYRTextLayoutBlockLineBreak* ABlock);
  virtual bool OnSpace(TVYRTextLayoutBlockSpace* ABlock);
  // Exports the span's children in turn until one answers false.
  virtual bool OnSpan(TVYRTextLayoutBlockSpan* ABlock);
  virtual bool OnText(TVYRTextLayoutBlockText* ABlock);

  TVYRTextLayout* Layout() const { return FLayout; }

protected:
  TVYRTextLayout* FLayout;
};

class TVYRStringBuilder;

// The plain text of the blocks: line breaks as CR LF, spaces as " ", texts whole.
class VYR_API TVYRPlainTextExporter : public TVYRTextLayoutExporter
{
  VYR_CLASS(TVYRPlainTextExporter, TVYRTextLayoutExporter)
public:
  explicit TVYRPlainTextExporter(TVYRTextLayout* ALayout);
  ~TVYRPlainTextExporter() override;

  bool OnLineBreak(TVYRTextLayoutBlockLineBreak* ABlock) override;
  bool OnSpace(TVYRTextLayoutBlockSpace* ABlock) override;
  bool OnText(TVYRTextLayoutBlockText* ABlock) override;
  String ToString() const override;

protected:
  TVYRStringBuilder* FBuilder = nullptr;
};

// A class of plain-text exporters (TVYRPlainTextExporter or a descendant); its virtual
// constructor takes the layout as the owner argument.
using TVYRPlainTextExporterClass = TClass;

// A stack of values tagged with a block class; a closing tag removes the most recent entry of
// its own class, wherever it stands.
template <class T>
class TVYRTextLayoutValueStack : public TObject
{
  VYR_TEMPLATE_CLASS(TVYRTextLayoutValueStack, TObject, L"TVYRTextLayoutValueStack")
public:
  TVYRTextLayoutValueStack() { FItems.reserve(16); }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  void Push(const T& AValue, TClass ATag)
  {
    if (FItems.size() == FItems.capacity())
      FItems.reserve(FItems.capacity() * 2);
    FItems.push_back({AValue, ATag});
  }
  // Removes the most recent entry with the tag; nothing when there is none.
  void Pop(TClass ATag)
  {
    for (size_t i = FItems.size(); i-- > 0;)
      if (FItems[i].Tag == ATag)
      {
        FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
        return;
      }
  }
  // Raises Exception "Stack is empty" on an empty stack.
  const T& Peek() const
  {
    if (FItems.empty())
      throw Exception(L"Stack is empty");
    return FItems.back().Value;
  }
  void Assign(const TVYRTextLayoutValueStack* ASource) { FItems = ASource->FItems; }

private:
  struct TEntry
  {
    T Value;
    TClass Tag;
  };
  std::vector<TEntry> FItems;
};

using TVYRTextLayoutIntegerStack = TVYRTextLayoutValueStack<int32_t>;
using TVYRTextLayoutColorStack = TVYRTextLayoutValueStack<TColor>;

// ---------------------------------------------------------------------------------------------
// Markup import

class TRegEx;
class TVYRTextImporterContext;

// Cuts a text into blocks: bracket markup, plain and escaped line breaks, spaces, delimiters and
// words, with links detected in words (e-mail addresses, URLs, time codes).
class VYR_API TVYRTextImporter
{
public:
  using TContext = TVYRTextImporterContext;
  // A token handler consumes characters at P (never beyond AEnd) and adds blocks; false when it
  // does not apply there.
  using TTokenHandler = bool (*)(TContext& AContext, const Char*& P, const Char* AEnd);
  // A word handler consumes the whole word and adds its blocks; false when it does not apply.
  using TWordHandler = bool (*)(TContext& AContext, const Char* AWord, int32_t ALength);

  // Imports the layout's text into its block list (up to the first NUL).
  static void Import(TVYRTextLayout* ALayout, const TVYRTextFormatSettings& ASettings);
  // True for the characters that end a word.
  static bool IsDelimiter(Char AChar);
  // The e-mail address pattern, compiled at start-up (nil outside Initialize and Finalize).
  static const TRegEx* EmailPattern() { return FEmailPattern; }

private:
  static TRegEx* FEmailPattern;
  friend class TVYRTextImporterContext;
  friend void VYR_Graphics_TextLayout_TVYRTextImporter_ClassConstructor();
  friend void VYR_Graphics_TextLayout_TVYRTextImporter_ClassDestructor();
};

// The state of one import.
class VYR_API TVYRTextImporterContext : public TObject
{
  VYR_CLASS(TVYRTextImporterContext, TObject)
public:
  TVYRTextImporterContext(TVYRTextLayoutBlockList* ATarget, const TVYRTextFormatSettings& ASettings);
  ~TVYRTextImporterContext() override;

  // Moves the pending blocks into the target list (TVYRTextLayoutBlockList::AddSpan).
  void Flush();
  // Text blocks over the characters, each at most MaxBlockLength long (surrogate pairs kept
  // whole), appended to the list.
  void AddText(TVYRTextLayoutBlockList* AList, const Char* AStart, int32_t ALength);
  // Link block, text of the word and closing link block, appended to the target list.
  void AddLink(const String& ATarget, const Char* AWord, int32_t ALength);

  // Opened minus closed "URL" tags.
  int32_t LinkDepth = 0;
  std::vector<TVYRTextImporter::TTokenHandler> TokenHandlers;
  std::vector<TVYRTextImporter::TWordHandler> WordHandlers;
  // The layout's block list.
  TVYRTextLayoutBlockList* Target;
  // Words and tags collect here until a space, delimiter or line break flushes them.
  TVYRTextLayoutBlockList* Pending = nullptr;
  // Where the text starts (the time-code handler looks one character back).
  const Char* TextStart = nullptr;
};


// ---------------------------------------------------------------------------------------------
// Calculation and hit test

// Option bits of a layout.
using TVYRTextLayoutOptions = uint32_t;
// The height limit is unbounded: rows are never dropped for height.
constexpr TVYRTextLayoutOptions tloUnboundedHeight = 1;
// The width limit is unbounded.
constexpr TVYRTextLayoutOptions tloUnboundedWidth = 2;
// A row whose bottom passes the height limit is dropped (otherwise only one whose top does).
constexpr TVYRTextLayoutOptions tloWholeRowsOnly = 4;
// A row cut at the width limit, and the last row when rows are dropped, end in an ellipsis.
constexpr TVYRTextLayoutOptions tloEndEllipsis = 8;
// Drawing does not clip to the bounds.
constexpr TVYRTextLayoutOptions tloNoClip = 16;
// Line breaks count as spaces; no word wrap.
constexpr TVYRTextLayoutOptions tloSingleRow = 32;
// Words move to a new row when they do not fit (ignored with tloSingleRow).
constexpr TVYRTextLayoutOptions tloWordWrap = 64;

// One row: the blocks placed in it (not owned) on one baseline, and its ellipsis (owned).
class VYR_API TVYRTextLayoutRow : public TVYRTextLayoutBlockList
{
  VYR_TEMPLATE_CLASS(TVYRTextLayoutRow, TVYRTextLayoutBlockList, L"TVYRTextLayoutRow")
public:
  TVYRTextLayoutRow() : TVYRTextLayoutBlockList(false) {}
  ~TVYRTextLayoutRow() override;

  // The largest ascent placed in the row so far.
  int32_t Baseline() const { return FBaseline; }
  void SetBaseline(int32_t AValue) { FBaseline = AValue; }
  const TRect& Bounds() const { return FBounds; }
  void SetBounds(const TRect& AValue) { FBounds = AValue; }
  TVYRTextLayoutBlockText* EndEllipsis() const { return FEndEllipsis; }
  // Cuts the row's blocks, last first, to end left of AMaxRight minus the ellipsis' width and
  // appends the ellipsis (now owned by the row) 1 pixel right of the last block kept.
  void SetEndEllipsis(TVYRTextLayoutRender* ARender, int32_t AMaxRight, TVYRTextLayoutBlockText* AEllipsis);

private:
  int32_t FBaseline = 0;
  TRect FBounds;
  TVYRTextLayoutBlockText* FEndEllipsis = nullptr;
};

class VYR_API TVYRTextLayoutRows : public TVYRObjectListOf<TVYRTextLayoutRow>
{
  VYR_TEMPLATE_CLASS(TVYRTextLayoutRows, TVYRObjectListOf<TVYRTextLayoutRow>, L"TVYRTextLayoutRows")
public:
  TVYRTextLayoutRows() : TVYRObjectListOf<TVYRTextLayoutRow>(true) {}
  // The union of the rows' bounds; NullRect for no rows.
  TRect BoundingRect() const;
  // Each row's blocks in order until one answers false; frees the exporter afterwards when
  // asked, also when a block raises.
  bool Export(TVYRTextLayoutExporter* AExporter, bool AFreeExporter);
};

// What the layout needs from a drawing surface.
class VYR_API TVYRTextLayoutRender : public TObject
{
  VYR_CLASS(TVYRTextLayoutRender, TObject)
public:
  // A render of the same class over the bitmap's canvas; the caller frees it.
  virtual TVYRTextLayoutRender* CreateCompatibleRender(TVYRDib* ABitmap) = 0;
  virtual void DrawImage(TVYRDib* ABitmap, const TRect& ARect) = 0;
  // The block's visible characters at (X, Y).
  virtual void DrawText(TVYRTextLayoutBlockText* ABlock, int32_t X, int32_t Y) = 0;
  // Draws the font's underline across the rectangle (a space between underlined words).
  virtual void DrawUnderline(const TRect& ARect) = 0;
  virtual void FillBackground(const TRect& ARect) = 0;
  // False when nothing is visible.
  virtual bool GetClipBox(TRect& ARect) = 0;
  // For the current font: the ascent, the line height and the width of a space.
  virtual void GetMetrics(int32_t& ABaseline, int32_t& ALineHeight, int32_t& ASpaceWidth) = 0;
  // Fills the block's character widths, visible length (all of it), width and height.
  virtual void Measure(TVYRTextLayoutBlockText* ABlock) = 0;
  // Removes characters from the end until the block is at most AMaxWidth wide.
  virtual void Shrink(TVYRTextLayoutBlockText* ABlock, int32_t AMaxWidth) = 0;
  // The background of the text that follows; clNone and clDefault for none.
  virtual void SetFill(TColor AColor) = 0;
  virtual void SetFont(TFont* AFont) = 0;
};

// A class of canvas renders; its virtual constructor takes the canvas as the owner argument
// (vyTextLayoutCanvasRenderFactory).
using TVYRTextLayoutCanvasRenderClass = TClass;

// The render on a canvas's device context.
class VYR_API TVYRTextLayoutCanvasRender : public TVYRTextLayoutRender
{
  VYR_CLASS(TVYRTextLayoutCanvasRender, TVYRTextLayoutRender)
public:
  explicit TVYRTextLayoutCanvasRender(TCanvas* ACanvas) : FCanvas(ACanvas) {}
  // A render of the class over the canvas (the class's virtual constructor).
  static TVYRTextLayoutCanvasRender* Create(TVYRTextLayoutCanvasRenderClass AClass, TCanvas* ACanvas);

  TVYRTextLayoutRender* CreateCompatibleRender(TVYRDib* ABitmap) override;
  void DrawImage(TVYRDib* ABitmap, const TRect& ARect) override;
  void DrawText(TVYRTextLayoutBlockText* ABlock, int32_t X, int32_t Y) override;
  void DrawUnderline(const TRect& ARect) override;
  void FillBackground(const TRect& ARect) override;
  bool GetClipBox(TRect& ARect) override;
  void GetMetrics(int32_t& ABaseline, int32_t& ALineHeight, int32_t& ASpaceWidth) override;
  void Measure(TVYRTextLayoutBlockText* ABlock) override;
  void Shrink(TVYRTextLayoutBlockText* ABlock, int32_t AMaxWidth) override;
  void SetFill(TColor AColor) override;
  void SetFont(TFont* AFont) override;

  TCanvas* Canvas() const { return FCanvas; }

protected:
  TCanvas* FCanvas;
};

// The factory of a canvas render class's metaclass (VYR_IMPLEMENT_CLASS_F).
template <class T>
TObject* vyTextLayoutCanvasRenderFactory(TObject* ACanvas)
{
  return New<T>(static_cast<TCanvas*>(ACanvas));
}

// The render class that layouts use by default (initially TVYRTextLayoutCanvasRender).
extern VYR_API TVYRTextLayoutCanvasRenderClass DefaultTextLayoutCanvasRender;

class TVYRTextLayoutRows;
class TVYRTextLayoutHitTest;

// Formatted text: a marked-up text cut into blocks (SetText), laid out in rows inside the
// bounds (Calculate), hit-tested and drawn.
class VYR_API TVYRTextLayout : public TObject
{
  VYR_CLASS(TVYRTextLayout, TObject)
public:
  // An empty layout over the font (not owned); the target DPI is the font's.
  explicit TVYRTextLayout(TFont* AFont);
  ~TVYRTextLayout() override;

  // Drawing (with the painters).
  // The default link colour for the default text colour.
  virtual TColor GetDefaultHyperLinkColor();
  virtual TVYRTextLayoutCanvasRenderClass GetDefaultRender();
  // The font's colour.
  virtual TColor GetDefaultTextColor();
  virtual void Draw(TVYRTextLayoutRender* ARender);
  void Draw(TCanvas* ACanvas);
  void Draw(TCanvas* ACanvas, const TRect& ARect);
  void DrawTo(TCanvas* ACanvas, const TRect& ARect, const TPoint& APoint);

  // Cuts the text into blocks (the text itself is kept whole).
  void SetText(const String& AText, const TVYRTextFormatSettings& ASettings);
  // Every block forgets what was measured; the owner calls it when the font changes.
  void FlushCalculatedValues();
  // Lays the blocks out when something changed since the last calculation.
  void Calculate(TCanvas* ACanvas);
  void Calculate(TVYRTextLayoutRender* ARender);

  // Raise EInvalidOperation "<class> is not yet calculated" before the calculation.
  int32_t GetRowCount();
  // The rows' size, with the shadow extents of a font that has a shadow.
  TSize MeasureSize();

  // Exports the rows into the hit test until a block under the point is found.
  void HitTest(const TPoint& APoint, TVYRTextLayoutHitTest* AHitTest);
  // The link under the point (or the links still open at the end when no block is there).
  bool FindHyperlink(const TPoint& APoint, TVYRTextLayoutBlockHyperlink*& ALink);
  // The innermost block whose text holds the character at the 1-based position.
  bool FindBlock(int32_t APosition, TVYRTextLayoutBlock*& ABlock);

  // The plain text of the blocks (truncated parts included), CR LF at line breaks.
  String ToString() const override;
  String ToStringEx(TVYRPlainTextExporterClass AExporterClass) const;

  const TRect& Bounds() const { return FBounds; }
  void SetBounds(const TRect& AValue);
  TFont* Font() const { return FFont; }
  TAlignment HorzAlignment() const { return FHorzAlignment; }
  void SetHorzAlignment(TAlignment AValue);
  TVerticalAlignment VertAlignment() const { return FVertAlignment; }
  void SetVertAlignment(TVerticalAlignment AValue);
  TVYRTextLayoutOptions Options() const { return FOptions; }
  void SetOptions(TVYRTextLayoutOptions AValue);
  void SetOption(TVYRTextLayoutOptions AOption, bool AEnabled);
  int32_t TargetDPI() const { return FTargetDPI; }
  const String& Text() const { return FText; }
  TVYRTextLayoutBlockList* Blocks() const { return FBlocks; }
  TVYRTextLayoutRows* Rows() const { return FRows; }
  bool NeedCalculate() const { return FNeedCalculate; }
  // The last calculation left something out, or placed an ellipsis.
  bool Truncated() const { return FTruncated; }
  void SetTruncated(bool AValue) { FTruncated = AValue; }

protected:
  TRect FBounds;
  TFont* FFont;
  TVYRTextLayoutOptions FOptions = 0;
  TAlignment FHorzAlignment = taLeftJustify;
  int32_t FTargetDPI;
  String FText;
  TVerticalAlignment FVertAlignment = taAlignTop;
  TVYRTextLayoutBlockList* FBlocks = nullptr;
  TVYRTextLayoutRows* FRows = nullptr;
  bool FNeedCalculate = true;
  bool FTruncated = false;
};

// The factory of an exporter class's metaclass (VYR_IMPLEMENT_CLASS_F): the owner argument is
// the layout.
template <class T>
TObject* vyTextLayoutExporterFactory(TObject* ALayout)
{
  return New<T>(static_cast<TVYRTextLayout*>(ALayout));
}

// The shadow extents (left, top, right, bottom) of a font that carries a shadow; NullRect for
// any other font. Defined with the fonts that have shadows (not exported).
TRect vyTextLayoutFontExtents(TFont* AFont);

// The base of the visitors that follow the fonts of the blocks: a clone of the layout's font
// (owned), a stack of font heights, and one counter per font style.
class VYR_API TVYRTextLayoutVisualExporter : public TVYRTextLayoutExporter
{
  VYR_CLASS(TVYRTextLayoutVisualExporter, TVYRTextLayoutExporter)
public:
  TVYRTextLayoutVisualExporter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender);
  ~TVYRTextLayoutVisualExporter() override;
  // Hands the font to the render once.
  void AfterConstruction() override;

  bool OnFontSize(TVYRTextLayoutBlockFontSize* ABlock) override;
  bool OnFontStyle(TVYRTextLayoutBlockFontStyle* ABlock) override;

  // Takes the other visitor's font, sizes and style counters.
  virtual void CopyState(TVYRTextLayoutVisualExporter* AOther);
  // The font changed: the render takes it.
  virtual void FontChanged(TObject* ASender);

  TFont* Font() const { return FFont; }
  TVYRTextLayoutRender* Render() const { return FRender; }

protected:
  // An opening block pushes its height, a closing one removes the most recent size entry; the
  // font takes the height on top.
  void ApplyFontSize(TVYRTextLayoutBlockFontSize* ABlock);
  // Counts the style up or down (never below 0); the font has the style while its count is
  // above 0 (or when the layout's font has it).
  void ApplyFontStyle(TFontStyle AStyle, bool AInclude);

  TFont* FFont = nullptr;
  TVYRTextLayoutIntegerStack* FSizeStack = nullptr;
  uint16_t FStyleCounters[4] = {};
  TVYRTextLayoutRender* FRender;
};

// Lays the blocks out in rows (or, without rows, only measures them).
class VYR_API TVYRTextLayoutCalculator : public TVYRTextLayoutVisualExporter
{
  VYR_CLASS(TVYRTextLayoutCalculator, TVYRTextLayoutVisualExporter)
public:
  // ARows nil makes a measuring calculator: no limits, no rows kept.
  TVYRTextLayoutCalculator(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender, TVYRTextLayoutRows* ARows);
  // Completes the last row and aligns the rows in the content bounds.
  void BeforeDestruction() override;

  bool OnFillColor(TVYRTextLayoutBlockFillColor* ABlock) override;
  bool OnFontColor(TVYRTextLayoutBlockFontColor* ABlock) override;
  bool OnFontSize(TVYRTextLayoutBlockFontSize* ABlock) override;
  bool OnFontStyle(TVYRTextLayoutBlockFontStyle* ABlock) override;
  bool OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock) override;
  bool OnLineBreak(TVYRTextLayoutBlockLineBreak* ABlock) override;
  bool OnSpace(TVYRTextLayoutBlockSpace* ABlock) override;
  bool OnSpan(TVYRTextLayoutBlockSpan* ABlock) override;
  bool OnText(TVYRTextLayoutBlockText* ABlock) override;
  void FontChanged(TObject* ASender) override;

private:
  TVYRTextLayoutBlockText* CreateEllipsis();
  // False when the row did not join the rows (dropped, or a measuring calculator).
  bool CompleteRow();
  void NewRow();
  bool Overflow();
  void Place(TVYRTextLayoutBlock* ABlock);
  // Places a block that takes no room (colours, links); false once the calculation ended.
  bool PlaceMarker(TVYRTextLayoutBlock* ABlock);
  void RowsDropped();

  bool FWholeRowsOnly = false;
  bool FEndEllipsis = false;
  int32_t FHeightLimit = INT32_MAX;
  int32_t FWidthLimit = INT32_MAX;
  bool FSingleRow = false;
  bool FWordWrap = false;
  int32_t FBaseline = 0;
  int32_t FLineHeight = 0;
  int32_t FSpaceWidth = 0;
  TRect FContentBounds;
  int32_t FPenX = 0;
  int32_t FRowTopY = 0;
  TVYRTextLayoutRow* FRow = nullptr;
  bool FSkipOverflow = false;
  bool FRowClosed = false;
  bool FRightToLeft = false;
  std::vector<std::pair<int32_t, int32_t>> FRightToLeftRanges;
  TVYRTextLayoutRows* FRows;
  TVYRTextLayoutBlockText* FPendingEllipsis = nullptr;
};

// Finds the block under a point, and the links open there.
class VYR_API TVYRTextLayoutHitTest : public TVYRTextLayoutExporter
{
  VYR_CLASS(TVYRTextLayoutHitTest, TVYRTextLayoutExporter)
public:
  explicit TVYRTextLayoutHitTest(TVYRTextLayout* ALayout) : TVYRTextLayoutExporter(ALayout) {}

  bool OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock) override;
  bool OnSpace(TVYRTextLayoutBlockSpace* ABlock) override;
  bool OnText(TVYRTextLayoutBlockText* ABlock) override;

  // No hit block, no open links.
  void Reset();
  // The innermost link open where the export stopped, or nil.
  TVYRTextLayoutBlockHyperlink* GetHyperlink() const;
  // The row that holds the hit block, or -1.
  int32_t GetRowIndex() const;
  // The whole text of a row cut by an ellipsis (with the rows it left out) when the hit block
  // lies in it; empty otherwise.
  String GetHint() const;

  TVYRTextLayoutBlock* HitBlock() const { return FHitBlock; }
  const TPoint& Point() const { return FPoint; }
  void SetPoint(const TPoint& AValue) { FPoint = AValue; }

private:
  TVYRTextLayoutBlock* FHitBlock = nullptr;
  TPoint FPoint;
  std::vector<TVYRTextLayoutBlockHyperlink*> FLinkStack;
};


// ---------------------------------------------------------------------------------------------
// Painting, fonts with alpha and shadows, and the drawing entry points

class TVYRBlurFilter;

// One step per shadow direction; mzClient (0, 0) stands for an outline on all sides.
struct TVYRFontShadowConstants
{
  static constexpr TPoint Offsets[mzClient + 1] = {
      TPoint(-1, -1), TPoint(-1, 0), TPoint(-1, 1), TPoint(0, -1), TPoint(0, 1), TPoint(1, 0), TPoint(1, -1),
      TPoint(1, 1), TPoint(0, 0)};
};

// The shadow of a font: drawn Size times along its direction (or as an outline of Size pixels
// for mzClient), blurred by Blur / 10 pixels and tinted in its colour.
class VYR_API TVYRFontShadow : public TPersistent, public TVYRFontShadowConstants
{
  VYR_CLASS(TVYRFontShadow, TPersistent)
public:
  TVYRFontShadow();
  explicit TVYRFontShadow(const TNotifyEvent& AOnChange);

  void Assign(TPersistent* ASource) override;
  bool Equals(const TObject* AObject) const override;

  virtual void Changed();
  virtual int32_t GetBlur() const { return FBlur; }
  virtual TAlphaColor GetColor() const { return FColor; }
  virtual TVYRMarginPart GetDirection() const { return FDirection; }
  virtual int32_t GetSize() const { return FSize; }
  // Clamped to 0 .. 50.
  virtual void SetBlur(int32_t AValue);
  virtual void SetColor(TAlphaColor AValue);
  virtual void SetDirection(TVYRMarginPart AValue);
  // Clamped to 1 .. 3.
  virtual void SetSize(int32_t AValue);
  // No colour, mzRightBottom, no blur, size 1.
  virtual void Reset();

  // A size and a valid colour.
  bool GetAssigned() const;
  // Blur / 10, rounded up.
  int32_t GetBlurSize() const { return FBlurSize; }
  // How often the text is drawn for the shadow: 0 when not assigned.
  int32_t GetDrawIterations() const;
  // How far the shadow reaches beyond the text on each side (left, top, right, bottom).
  TRect GetTextExtends() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

private:
  TNotifyEvent FOnChange;
  TAlphaColor FColor = TAlphaColorConstants::None;
  TVYRMarginPart FDirection = mzRightBottom;
  int32_t FBlur = 0;
  int32_t FBlurSize = 0;
  int32_t FSize = 1;
};

// A font with an alpha for its colour and a shadow; the alpha text routines and the layout's
// painters draw both.
class VYR_API TVYRFont : public TFont
{
  VYR_CLASS(TVYRFont, TFont)
public:
  TVYRFont();
  ~TVYRFont() override;

  // Copies the font and, from another TVYRFont, its colour alpha and shadow; one change event.
  void Assign(TPersistent* ASource) override;

  // The colour with the colour alpha.
  TAlphaColor GetAlphaColor() const;
  // The colour and its alpha ("Default" counts as alpha 255).
  void SetAlphaColor(TAlphaColor AValue);
  uint8_t ColorAlpha() const { return FColorAlpha; }
  void SetColorAlpha(uint8_t AValue);
  TVYRFontShadow* Shadow() const { return FShadow; }
  // Takes the shadow's values.
  void SetShadow(TVYRFontShadow* AValue);

  TRect GetTextExtends() const { return FShadow->GetTextExtends(); }
  // Adds the shadow's extents to a size whose sides are both above 0.
  void AppendTextExtends(TSize& ASize) const;
  // The text's size on the measuring canvas with the shadow's extents.
  TSize MeasureSize(const String& AText);
  TSize MeasureSize(const Char* AChars, int32_t ACount);

  // A new TVYRFont with the same pixels per inch and properties; the caller frees it.
  TVYRFont* Clone() const;
  // A height of 0 becomes the character height of the font the system makes for it.
  void ResolveHeight();

protected:
  void Changed() override;

private:
  TVYRFontShadow* FShadow = nullptr;
  uint8_t FColorAlpha = 255;
  int32_t FAssigning = 0;
  bool FChangePending = false;
};

// Receives the work bitmap with the alpha text drawn (premultiplied) for the caller to blend.
using TVYRDrawText32Proc = std::function<void(TVYRDib* ABitmap)>;

// Alpha text on a work bitmap of AWidth x AHeight shared by all alpha text (main thread only):
// the shadow first (blurred and tinted), then the text in the font's colour and colour alpha,
// each handed to AProc. The text starts at AOrigin on the bitmap; with ADuplicate above 0 it is
// drawn again that far to the right (a faux bold).
VYR_API void DrawText32Core(const Char* AChars, int32_t ACount, int32_t AWidth, int32_t AHeight, TVYRFont* AFont,
    const TPoint& AOrigin, int32_t ADuplicate, const TVYRDrawText32Proc& AProc);
// The text aligned in the rect with the font's alpha colour and shadow.
VYR_API void DrawText32(TCanvas* ACanvas, const TRect& ARect, const String& AText, TVYRFont* AFont,
    TAlignment AHorz = taLeftJustify, TVerticalAlignment AVert = taAlignTop, bool AEndEllipsis = false);
// The text at AOffset inside the rect (no alignment, no ellipsis), drawn twice ADuplicate apart.
VYR_API void DrawText32Duplicated(TCanvas* ACanvas, const TRect& ARect, const String& AText, const TPoint& AOffset,
    int32_t ADuplicate, TVYRFont* AFont);
// Turns white text on a transparent bitmap into premultiplied pixels of the colour: the glyphs'
// coverage (through a gamma of 10/7) scaled by the colour's alpha becomes each pixel's alpha.
VYR_API void vyTintTextBitmap(TVYRDib* ABitmap, const TVYRPixel32& AColor);

// Paints the rows' blocks on the render: text and background colours, links in the link colour
// and underlined, underlines across spaces. Backgrounds and content can be painted in separate
// passes (with a shadow pass between them).
class VYR_API TVYRTextLayoutPainter : public TVYRTextLayoutVisualExporter
{
  VYR_CLASS(TVYRTextLayoutPainter, TVYRTextLayoutVisualExporter)
public:
  TVYRTextLayoutPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender);
  TVYRTextLayoutPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender, bool ADrawBackground, bool ADrawContent);
  ~TVYRTextLayoutPainter() override;

  bool OnFillColor(TVYRTextLayoutBlockFillColor* ABlock) override;
  bool OnFontColor(TVYRTextLayoutBlockFontColor* ABlock) override;
  bool OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock) override;
  bool OnSpace(TVYRTextLayoutBlockSpace* ABlock) override;
  bool OnText(TVYRTextLayoutBlockText* ABlock) override;

protected:
  // Whether the bounds reach into the clip box.
  bool IsVisible(const TRect& ABounds) const;
  // The font takes the colour on top of the text colour stack (the default one when empty).
  void UpdateTextColor();

  TColor FDefaultTextColor;
  bool FDrawBackground;
  bool FDrawContent;
  bool FHasFill = false;
  TRect FClipBox;
  TVYRTextLayoutColorStack* FFillColorStack = nullptr;
  TVYRTextLayoutColorStack* FTextColorStack = nullptr;
};

// Paints the shadow of the layout's TVYRFont: the texts in white on a work bitmap (offset along
// the shadow's direction, or all around for mzClient), then blurred, tinted in the shadow's
// colour and drawn on the target render when the painter is freed.
class VYR_API TVYRTextLayoutShadowPainter : public TVYRTextLayoutVisualExporter, public TVYRFontShadowConstants
{
  VYR_CLASS(TVYRTextLayoutShadowPainter, TVYRTextLayoutVisualExporter)
public:
  // The layout's font must be a TVYRFont.
  TVYRTextLayoutShadowPainter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ATargetRender);
  // Blurs, tints and draws the shadow.
  void BeforeDestruction() override;

  // Links are not underlined in the shadow.
  bool OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock) override;
  bool OnText(TVYRTextLayoutBlockText* ABlock) override;

private:
  TVYRDib* FBitmap = nullptr;
  TPoint FBitmapOrigin;
  TVYRFontShadow* FShadow;
  TPoint FStep;
  bool FOutlineMode;
  int32_t FSize;
  TVYRTextLayoutRender* FTargetRender;
};

// The render of alpha text: every block goes through DrawText32Core in the block's font with its
// colour alpha (shadows are the shadow painter's), backgrounds through the alpha fill.
class VYR_API TVYRTextLayoutCanvasRender32 : public TVYRTextLayoutCanvasRender
{
  VYR_CLASS(TVYRTextLayoutCanvasRender32, TVYRTextLayoutCanvasRender)
public:
  explicit TVYRTextLayoutCanvasRender32(TCanvas* ACanvas) : TVYRTextLayoutCanvasRender(ACanvas) {}

  void DrawText(TVYRTextLayoutBlockText* ABlock, int32_t X, int32_t Y) override;
  ~TVYRTextLayoutCanvasRender32() override;
  void DrawUnderline(const TRect& ARect) override;
  void FillBackground(const TRect& ARect) override;
  void SetFont(TFont* AFont) override;

private:
  TVYRFont* FFont = nullptr;
};

// A layout painted with alpha text (TVYRTextLayoutCanvasRender32), for 32-bit surfaces.
class VYR_API TVYRTextLayout32 : public TVYRTextLayout
{
  VYR_CLASS(TVYRTextLayout32, TVYRTextLayout)
public:
  explicit TVYRTextLayout32(TFont* AFont) : TVYRTextLayout(AFont) {}
  TVYRTextLayoutCanvasRenderClass GetDefaultRender() override;
};

// The system's text drawing with markup: the canvas font, "&" prefixes unless DT_NOPREFIX
// (hidden with DT_HIDEPREFIX), and the flags DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM,
// DT_WORDBREAK, DT_SINGLELINE, DT_NOCLIP, DT_EDITCONTROL, DT_END_ELLIPSIS. With DT_CALCRECT
// nothing is drawn: the rect keeps its top-left and takes the laid-out size.
VYR_API void vyAdvDrawText(TCanvas* ACanvas, const String& AText, TRect& ARect, UINT AFlags);
// The text with markup (links, escaped line breaks) aligned in the rect in the canvas font.
VYR_API void vyDrawFormattedText(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AWordWrap);

// Frees the shared work bitmap and blur filter of the alpha text (not exported).
void VYR_Graphics_TextLayout_TVYRFont_ClassDestructor();



// ---------------------------------------------------------------------------------------------
// Start-up and shutdown steps

// The e-mail pattern of the importer.
void VYR_Graphics_TextLayout_TVYRTextImporter_ClassConstructor();
void VYR_Graphics_TextLayout_TVYRTextImporter_ClassDestructor();
