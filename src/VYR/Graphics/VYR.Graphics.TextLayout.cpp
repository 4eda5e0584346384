/*
 * Cuts text with bracket tags into blocks, arranges them in rows within a rectangle, and finds the
 * size, plain text or block at a point. SetText runs the importer, whose blocks point into the
 * layout's own string and are valid only as long as it stays unchanged. Calculate sends the blocks
 * through a calculator, a visitor that measures and places them and aligns the rows when it is
 * destroyed. Export and hit testing are visitors too. New bounds, alignment or options call for
 * another Calculate; until then the row count and size raise an error.
 */
#include "VYR.Graphics.TextLayout.h"
#include "System.RegularExpressions.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Model and markup import

namespace
{

#include "VYR.Graphics.TextLayout.Bidi.inc"

// Blocks hold lengths and sizes in 16 bits. Negative values become 0 and large ones stop at
// MaxBlockLength instead of wrapping round.
uint16_t Saturate16(int32_t AValue)
{
  return static_cast<uint16_t>(std::clamp<int32_t>(AValue, 0, TVYRTextLayoutBlock::MaxBlockLength));
}

} // namespace

TVYRTextFormatSettings TVYRTextFormatSettings::Default()
{
  TVYRTextFormatSettings result;
  result.DetectUrls = true;
  result.EscapedLineBreaks = true;
  result.Markup = true;
  return result;
}

TVYRTextFormatSettings TVYRTextFormatSettings::Formatted()
{
  TVYRTextFormatSettings result;
  result.Markup = true;
  return result;
}

TVYRTextFormatSettings TVYRTextFormatSettings::PlainText()
{
  return TVYRTextFormatSettings();
}

TVYRTextReadingDirection vyGetReadingDirection(Char AChar)
{
  uint16_t c = static_cast<uint16_t>(AChar);
  // A lookup in three stages: the high byte picks a group, the next four bits a block, the low
  // four bits the entry. For 0x05D0 the indexes are 5, 13 and 0. A surrogate is looked up by
  // itself, not as a pair.
  uint16_t block = BidiLevel2[BidiLevel1[c >> 8] * 16 + ((c >> 4) & 15)];
  switch (BidiLevel3[block * 16 + (c & 15)])
  {
    case bcL:
    case bcLRO:
    case bcLRE:
      return trdLeftToRight;
    case bcR:
    case bcAL:
    case bcRLO:
    case bcRLE:
      return trdRightToLeft;
    // Digits, punctuation and spaces have no direction of their own and go along with the text
    // before them.
    default:
      return trdNeutral;
  }
}

// The first character decides for the whole block; empty text is neutral.
TVYRTextReadingDirection vyGetReadingDirection(const Char* AText, int32_t ALength)
{
  return ALength > 0 ? vyGetReadingDirection(AText[0]) : trdNeutral;
}

// Rewrites prefix characters: "&File" becomes "[u]F[/u]ile", or "File" with AHide, and "a && b"
// becomes "a & b". An "&" at the very end disappears.
void vyExpandPrefixes(String& AText, bool AHide)
{
  if (AText.find(L'&') == String::npos)
    return;
  String result;
  result.reserve(AText.size() + 8);
  bool prefix = false;
  for (size_t i = 0; i < AText.size(); ++i)
  {
    Char c = AText[i];
    if (c == L'&')
    {
      // The flag says that an "&" is waiting for its character. A second "&" completes the pair,
      // writes one and clears the flag.
      if (prefix)
        result += L'&';
      prefix = !prefix;
      continue;
    }
    if (!prefix || AHide)
      result += c;
    else
    {
      result += L"[u]";
      result += c;
      // Both halves of a surrogate pair have to stay between the tags.
      if (IS_HIGH_SURROGATE(c) && i + 1 < AText.size() && IS_LOW_SURROGATE(AText[i + 1]))
        result += AText[++i];
      result += L"[/u]";
      // Only the first marked character is underlined; from here on the markers are just removed,
      // so "&A&B" gives "[u]A[/u]B".
      AHide = true;
    }
    prefix = false;
  }
  AText = std::move(result);
}

// -- blocks

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlock, TObject)

TRect TVYRTextLayoutBlock::Bounds() const
{
  return TRect(FPosition.X, FPosition.Y, FPosition.X, FPosition.Y);
}

bool TVYRTextLayoutBlock::Export(TVYRTextLayoutExporter*)
{
  return true;
}

// Pulls a block without width back to the limit, so that markers don't lie behind the ellipsis
// that cuts the row.
void TVYRTextLayoutBlock::Shrink(TVYRTextLayoutRender*, int32_t AMaxRight)
{
  FPosition.X = std::min(FPosition.X, AMaxRight);
}

// Stores the pointer, not a copy: the characters have to outlive the block. Lengths that don't fit
// are cut, so the importer splits long words beforehand.
void TVYRTextLayoutBlock::SetText(const Char* AStart, int32_t ALength)
{
  FTextStart = AStart;
  FTextLength = Saturate16(ALength);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockLineBreak, TVYRTextLayoutBlock)

bool TVYRTextLayoutBlockLineBreak::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnLineBreak(this);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockSpace, TVYRTextLayoutBlock)

TRect TVYRTextLayoutBlockSpace::Bounds() const
{
  return TRect(FPosition.X, FPosition.Y, FPosition.X + FWidth, FPosition.Y + FHeight);
}

bool TVYRTextLayoutBlockSpace::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnSpace(this);
}

void TVYRTextLayoutBlockSpace::Shrink(TVYRTextLayoutRender* ARender, int32_t AMaxRight)
{
  // The width is worked out from the old position, so it comes before the inherited call moves the
  // block. At 90 with width 10 and limit 95 the width becomes 5; with limit 80 the space ends up
  // at 80 with width 0.
  SetWidth(std::max(0, std::min<int32_t>(FWidth, AMaxRight - FPosition.X)));
  inherited::Shrink(ARender, AMaxRight);
}

void TVYRTextLayoutBlockSpace::SetWidth(int32_t AValue)
{
  FWidth = Saturate16(AValue);
}

void TVYRTextLayoutBlockSpace::SetHeight(int32_t AValue)
{
  FHeight = Saturate16(AValue);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockText, TVYRTextLayoutBlock)

TRect TVYRTextLayoutBlockText::Bounds() const
{
  return TRect(FPosition.X, FPosition.Y, FPosition.X + FWidth, FPosition.Y + FHeight);
}

bool TVYRTextLayoutBlockText::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnText(this);
}

// A width of 0 makes the calculator measure the block again.
void TVYRTextLayoutBlockText::FlushCalculatedValues()
{
  FVisibleLength = 0;
  FWidth = 0;
  FHeight = 0;
}

void TVYRTextLayoutBlockText::Shrink(TVYRTextLayoutRender* ARender, int32_t AMaxRight)
{
  // With no room left the block becomes invisible; with too little, the render takes characters
  // off the end. A block that fits keeps its measurements.
  int32_t room = AMaxRight - FPosition.X;
  if (room <= 0)
  {
    FVisibleLength = 0;
    FWidth = 0;
  }
  else if (room < FWidth)
    ARender->Shrink(this, room);
  inherited::Shrink(ARender, AMaxRight);
}

String TVYRTextLayoutBlockText::ToString() const
{
  return FTextStart ? String(FTextStart, FTextLength) : String();
}

void TVYRTextLayoutBlockText::SetVisibleLength(int32_t AValue)
{
  FVisibleLength = static_cast<uint16_t>(std::clamp<int32_t>(AValue, 0, FTextLength));
}

void TVYRTextLayoutBlockText::SetWidth(int32_t AValue)
{
  FWidth = Saturate16(AValue);
}

void TVYRTextLayoutBlockText::SetHeight(int32_t AValue)
{
  FHeight = Saturate16(AValue);
}

void TVYRTextLayoutBlockText::AllocateCharacterWidths()
{
  // Element 0 holds the text length the array was made for, hence one element more than there are
  // characters. An array of the right length is kept.
  if (FCharacterWidths.empty() || FCharacterWidths[0] != FTextLength)
  {
    FCharacterWidths.assign(size_t(FTextLength) + 1, 0);
    FCharacterWidths[0] = FTextLength;
  }
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockStyle, TVYRTextLayoutBlock)

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockFillColor, TVYRTextLayoutBlockStyle)

TVYRTextLayoutBlockFillColor::TVYRTextLayoutBlockFillColor(const String& AColor, bool AInclude)
    : TVYRTextLayoutBlockStyle(AInclude), FColor(StringToColor(AColor))
{
}

bool TVYRTextLayoutBlockFillColor::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnFillColor(this);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockFontColor, TVYRTextLayoutBlockFillColor)

bool TVYRTextLayoutBlockFontColor::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnFontColor(this);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockFontSize, TVYRTextLayoutBlockStyle)

namespace
{

// Whole numbers are points and fractions are factors: "12" gives 12 points, "1.5" one and a half
// times the current height. Integers are tried first because "12" would also pass as a factor.
// Unreadable text gives 1.0, which leaves the height as it is.
Variant ReadFontSize(const Variant& AValue)
{
  if (VarIsNumeric(AValue))
    return AValue;
  String text;
  if (VarIsStr(AValue))
    text = AValue.AsString();
  int32_t points;
  if (TryStrToInt(text, points))
    return Variant(points);
  // Stored texts use "."; the user's own separator is accepted after it.
  double factor;
  if ((TryStrToFloat(text, factor, InvariantFormatSettings) || TryStrToFloat(text, factor)) && std::isfinite(factor))
    return Variant(factor);
  return Variant(1.0);
}

} // namespace

TVYRTextLayoutBlockFontSize::TVYRTextLayoutBlockFontSize(const Variant& AValue, bool AInclude)
    : TVYRTextLayoutBlockStyle(AInclude), FValue(ReadFontSize(AValue))
{
}

bool TVYRTextLayoutBlockFontSize::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnFontSize(this);
}

// The type of the variant is the only mark that tells a factor from a size in points, so a whole
// factor has to be stored as a floating value.
bool TVYRTextLayoutBlockFontSize::IsFactor() const
{
  TVarType t = FValue.VarType();
  return t == varSingle || t == varDouble || t == varCurrency;
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockFontStyle, TVYRTextLayoutBlockStyle)

bool TVYRTextLayoutBlockFontStyle::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnFontStyle(this);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockHyperlink, TVYRTextLayoutBlockFontStyle)

bool TVYRTextLayoutBlockHyperlink::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnHyperlink(this);
}

VYR_IMPLEMENT_CLASS(TVYRTextLayoutBlockSpan, TVYRTextLayoutBlock)

TVYRTextLayoutBlockSpan::TVYRTextLayoutBlockSpan(TVYRTextLayoutBlockList* ABlocks)
{
  // The span takes over the blocks; the list they came from must let go of them without freeing,
  // as AddSpan does.
  FChildren.assign(ABlocks->begin(), ABlocks->end());
  if (!FChildren.empty())
  {
    TVYRTextLayoutBlock* first = FChildren.front();
    TVYRTextLayoutBlock* last = FChildren.back();
    // Runs from the start of the first block to the end of the last, tags in between included. All
    // blocks therefore have to point into the same string, in order.
    SetText(first->TextStart(), static_cast<int32_t>(last->TextStart() + last->TextLength() - first->TextStart()));
  }
}

TVYRTextLayoutBlockSpan::~TVYRTextLayoutBlockSpan()
{
  // The member is emptied before the children are freed, so nothing called meanwhile finds a freed
  // child in it.
  std::vector<TVYRTextLayoutBlock*> children;
  children.swap(FChildren);
  for (TVYRTextLayoutBlock* child : children)
    child->Free();
}

TRect TVYRTextLayoutBlockSpan::Bounds() const
{
  TRect result;
  for (TVYRTextLayoutBlock* child : FChildren)
    result = TRect::Union(result, child->Bounds());
  return result;
}

bool TVYRTextLayoutBlockSpan::Export(TVYRTextLayoutExporter* AExporter)
{
  return AExporter->OnSpan(this);
}

void TVYRTextLayoutBlockSpan::FlushCalculatedValues()
{
  for (TVYRTextLayoutBlock* child : FChildren)
    child->FlushCalculatedValues();
}

VYR_IMPLEMENT_CLASS(TVYRTextViewInfo, TVYRTextLayoutBlockText)

void TVYRTextViewInfo::SetViewText(const String& AText)
{
  // This block owns its characters, so the pointer has to be set again after each assignment, and
  // the old measurements are dropped.
  FText = AText;
  SetText(FText.c_str(), static_cast<int32_t>(FText.size()));
  FlushCalculatedValues();
}

TSize TVYRTextViewInfo::Measure(TVYRTextLayoutRender* ARender)
{
  ARender->Measure(this);
  return TSize(Width(), Height());
}

// -- block lists

void TVYRTextLayoutBlockList::AddInit(TVYRTextLayoutBlock* ABlock, const Char*& P, int32_t ALength)
{
  Add(ABlock);
  ABlock->SetText(P, ALength);
  P += ALength;
}

void TVYRTextLayoutBlockList::AddSpan(TVYRTextLayoutBlockList* APending)
{
  int32_t texts = 0;
  for (TVYRTextLayoutBlock* block : *APending)
    texts += block->InheritsFrom(TVYRTextLayoutBlockText::StaticClass());
  // A word with a tag inside, such as "wo[b]rd[/b]", has two text blocks and becomes a span, so
  // that wrapping keeps it in one piece. With a single text block there is nothing to hold
  // together and the blocks go in loose.
  if (APending->Count() >= 2 && texts >= 2)
    Add(New<TVYRTextLayoutBlockSpan>(APending));
  else
    for (TVYRTextLayoutBlock* block : *APending)
      Add(block);
  // The blocks now belong to this list or to the span, so the pending list is cleared with
  // ownership off and gets its setting back afterwards.
  bool own = APending->OwnObjects();
  APending->SetOwnObjects(false);
  APending->Clear();
  APending->SetOwnObjects(own);
}

TRect TVYRTextLayoutBlockList::BoundingRect() const
{
  TRect result;
  for (TVYRTextLayoutBlock* block : *this)
    result = TRect::Union(result, block->Bounds());
  return result;
}

// Compares the exact class, so descendants are not counted.
int32_t TVYRTextLayoutBlockList::CountOfClass(TClass AClass) const
{
  int32_t result = 0;
  for (TVYRTextLayoutBlock* block : *this)
    result += block->ClassType() == AClass;
  return result;
}

void TVYRTextLayoutBlockList::Offset(int32_t DX, int32_t DY)
{
  for (TVYRTextLayoutBlock* block : *this)
    block->Offset(DX, DY);
}

bool TVYRTextLayoutBlockList::Export(TVYRTextLayoutExporter* AExporter, bool AFreeExporter)
{
  // Frees the exporter on every way out, early stop and exception included. Some exporters do
  // their last work when they are freed, so callers who pass true must not touch them afterwards.
  TLeaveGuard freeExporter([&] {
    if (AFreeExporter)
      AExporter->Free();
  });
  // The first block that answers false ends the walk.
  for (TVYRTextLayoutBlock* block : *this)
    if (!block->Export(AExporter))
      return false;
  return true;
}

// -- visitors

VYR_IMPLEMENT_CLASS(TVYRTextLayoutExporter, TObject)

bool TVYRTextLayoutExporter::OnFillColor(TVYRTextLayoutBlockFillColor*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnFontColor(TVYRTextLayoutBlockFontColor*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnFontSize(TVYRTextLayoutBlockFontSize*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnFontStyle(TVYRTextLayoutBlockFontStyle*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnHyperlink(TVYRTextLayoutBlockHyperlink*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnLineBreak(TVYRTextLayoutBlockLineBreak*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnSpace(TVYRTextLayoutBlockSpace*)
{
  return true;
}

bool TVYRTextLayoutExporter::OnSpan(TVYRTextLayoutBlockSpan* ABlock)
{
  // By default a span is transparent: its children are visited as if they stood in the list
  // themselves, and a false from one of them stops the whole walk.
  for (int32_t i = 0; i < ABlock->Count(); ++i)
    if (!ABlock->Children(i)->Export(this))
      return false;
  return true;
}

bool TVYRTextLayoutExporter::OnText(TVYRTextLayoutBlockText*)
{
  return true;
}

VYR_IMPLEMENT_CLASS_F(TVYRPlainTextExporter, TVYRTextLayoutExporter, &vyTextLayoutExporterFactory<TVYRPlainTextExporter>)

TVYRPlainTextExporter::TVYRPlainTextExporter(TVYRTextLayout* ALayout) : TVYRTextLayoutExporter(ALayout)
{
  // The length of the text is only the starting capacity; the layout may be null.
  FBuilder = New<TVYRStringBuilder>(ALayout ? static_cast<int32_t>(ALayout->Text().size()) : 0);
}

TVYRPlainTextExporter::~TVYRPlainTextExporter()
{
  FreeAndNil(FBuilder);
}

bool TVYRPlainTextExporter::OnLineBreak(TVYRTextLayoutBlockLineBreak*)
{
  // Breaks come out as CR LF however the text wrote them.
  FBuilder->Append(L"\r\n", 2);
  return true;
}

bool TVYRPlainTextExporter::OnSpace(TVYRTextLayoutBlockSpace*)
{
  // A tab is a space block as well, so it comes out as a blank.
  FBuilder->Append(L' ');
  return true;
}

bool TVYRPlainTextExporter::OnText(TVYRTextLayoutBlockText* ABlock)
{
  // Takes the full length and not the visible part, so text cut by an ellipsis is still exported
  // whole; GetHint relies on this.
  FBuilder->Append(ABlock->TextStart(), ABlock->TextLength());
  return true;
}

String TVYRPlainTextExporter::ToString() const
{
  return FBuilder->ToString();
}

// -- import

TRegEx* TVYRTextImporter::FEmailPattern = nullptr;

namespace
{

// Delimiters end words; the importer takes each as a text block of its own (spaces and line
// breaks have their own handlers first).
constexpr Char Delimiters[] = {L'[', L']', L'(', L')', L'\\', 0x200B, 0x201C, 0x201D, 0x2018, 0x2019, 0xFF08,
    0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F, 0x060C, 0x3000, 0x3001, 0x3002, 0x300C, 0x300D, 0x300E, 0x300F, 0x300A,
    0x300B, 0x3008, 0x3009, 0x3014, 0x3015, L' ', L'\r', L'\n', L'\t', 0};

// ASCII letters compare without case, everything else exactly, and the lengths must match.
bool SameTagName(const Char* AName, int32_t ALength, const wchar_t* AKnown)
{
  // Only the name from the text is folded to upper case, so AKnown has to be given in capitals.
  int32_t i = 0;
  for (; i < ALength; ++i)
  {
    Char a = AName[i], b = AKnown[i];
    if (b == 0)
      return false;
    if (a >= L'a' && a <= L'z')
      a = static_cast<Char>(a - 32);
    if (a != b)
      return false;
  }
  // The known name must end here as well, or "b" would match "BIG".
  return AKnown[i] == 0;
}

// Closing tags get their block without a value. An unknown name gives null, and the bracket then
// stays in the text as written.
TVYRTextLayoutBlock* CreateTagBlock(const Char* AName, int32_t ANameLength, const String& AValue, bool AInclude)
{
  auto is = [&](const wchar_t* AKnown) { return SameTagName(AName, ANameLength, AKnown); };
  if (is(L"B"))
    return New<TVYRTextLayoutBlockFontStyle>(fsBold, AInclude);
  if (is(L"I"))
    return New<TVYRTextLayoutBlockFontStyle>(fsItalic, AInclude);
  if (is(L"U"))
    return New<TVYRTextLayoutBlockFontStyle>(fsUnderline, AInclude);
  if (is(L"S"))
    return New<TVYRTextLayoutBlockFontStyle>(fsStrikeOut, AInclude);
  if (is(L"COLOR"))
    return New<TVYRTextLayoutBlockFontColor>(AInclude ? AValue : String(), AInclude);
  if (is(L"BACKCOLOR"))
    return New<TVYRTextLayoutBlockFillColor>(AInclude ? AValue : String(), AInclude);
  if (is(L"BIG"))
    return New<TVYRTextLayoutBlockFontSize>(Variant(1.1), AInclude);
  if (is(L"SMALL"))
    return New<TVYRTextLayoutBlockFontSize>(Variant(0.9), AInclude);
  if (is(L"SIZE"))
    return New<TVYRTextLayoutBlockFontSize>(Variant(AInclude ? AValue : String()), AInclude);
  if (is(L"URL"))
    return New<TVYRTextLayoutBlockHyperlink>(AInclude ? AValue : String(), AInclude);
  return nullptr;
}

bool MarkupHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char* AEnd)
{
  if (*P != L'[')
    return false;
  // Without a closing bracket this is no tag, and the later handlers take "[" as ordinary text.
  const Char* close = std::find(P + 1, AEnd, L']');
  if (close == AEnd)
    return false;
  const Char* name = P + 1;
  bool include = true;
  if (name < close && *name == L'/')
  {
    include = false;
    ++name;
  }
  const Char* nameEnd = close;
  String value;
  if (include)
  {
    // "[color=red]" gives the name "color" and the value "red". Closing tags are not split, so one
    // with a value matches no known name.
    nameEnd = std::find(name, close, L'=');
    if (nameEnd < close)
      value.assign(nameEnd + 1, close);
  }
  TVYRTextLayoutBlock* block = CreateTagBlock(name, static_cast<int32_t>(nameEnd - name), value, include);
  if (!block)
    return false;
  // The block goes to the pending list without a flush, so a tag in the middle of a word doesn't
  // end the word. Its text is the whole tag, 11 characters for "[color=red]".
  AContext.Pending->AddInit(block, P, static_cast<int32_t>(close + 1 - P));
  // Words between link tags are not searched for addresses, which would put a link inside a link.
  if (block->ClassType() == TVYRTextLayoutBlockHyperlink::StaticClass())
    AContext.LinkDepth += include ? 1 : -1;
  return true;
}

bool LineBreakHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char* AEnd)
{
  // CR LF is one break, a lone CR or LF is one too. The flush puts the word collected so far in
  // front of the break.
  int32_t length;
  if (*P == L'\n')
    length = 1;
  else if (*P == L'\r')
    length = P + 1 < AEnd && P[1] == L'\n' ? 2 : 1;
  else
    return false;
  AContext.Flush();
  AContext.Target->AddInit(New<TVYRTextLayoutBlockLineBreak>(), P, length);
  return true;
}

bool EscapedLineBreakHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char* AEnd)
{
  // Matches a backslash and the letter n as two characters of the text.
  if (*P != L'\\' || P + 1 >= AEnd || P[1] != L'n')
    return false;
  AContext.Flush();
  AContext.Target->AddInit(New<TVYRTextLayoutBlockLineBreak>(), P, 2);
  return true;
}

bool WhiteSpaceHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char*)
{
  Char c = *P;
  if (c != L' ' && c != L'\r' && c != L'\n' && c != L'\t' && c != 0)
    return false;
  // Each blank gets a block of its own, so three spaces make three blocks that are placed one by
  // one.
  AContext.Flush();
  AContext.Target->AddInit(New<TVYRTextLayoutBlockSpace>(), P, 1);
  return true;
}

bool DelimiterHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char*)
{
  if (!TVYRTextImporter::IsDelimiter(*P))
    return false;
  AContext.Flush();
  AContext.Target->AddInit(New<TVYRTextLayoutBlockText>(), P, 1);
  return true;
}

// The last handler in the list and the one that accepts anything left, so every round of Import
// moves on. DelimiterHandler has already taken the delimiters, so the word has at least one
// character.
bool WordHandler(TVYRTextImporterContext& AContext, const Char*& P, const Char* AEnd)
{
  const Char* end = P;
  while (end < AEnd && !TVYRTextImporter::IsDelimiter(*end))
    ++end;
  int32_t length = static_cast<int32_t>(end - P);
  bool handled = false;
  // The first word handler that accepts the word wins and adds all of it. These handlers get no
  // access to P; it moves past the word below in either case.
  if (AContext.LinkDepth < 1)
    for (TVYRTextImporter::TWordHandler handler : AContext.WordHandlers)
      if (handler(AContext, P, length))
      {
        handled = true;
        break;
      }
  if (!handled)
    AContext.AddText(AContext.Pending, P, length);
  P = end;
  return true;
}

bool EmailHandler(TVYRTextImporterContext& AContext, const Char* AWord, int32_t ALength)
{
  // The search for "@" is cheap and spares most words the regular expression.
  if (std::find(AWord, AWord + ALength, L'@') == AWord + ALength || !TVYRTextImporter::EmailPattern())
    return false;
  String word(AWord, static_cast<size_t>(ALength));
  bool match;
  try
  {
    match = TVYRTextImporter::EmailPattern()->IsMatch(word);
  }
  catch (const ERegularExpressionError&)
  {
    // A subject the matcher gives up on is no address.
    match = false;
  }
  if (!match)
    return false;
  // Text pending in front of the address has to reach the target first, because AddLink writes
  // there directly.
  AContext.Flush();
  AContext.AddLink(L"mailto:" + word, AWord, ALength);
  return true;
}

bool UrlHandler(TVYRTextImporterContext& AContext, const Char* AWord, int32_t ALength)
{
  // Something pending means that the word continues what stands before it, even if that is only a
  // tag, so it is not taken as an address.
  if (AContext.Pending->Count() > 0)
    return false;
  String target;
  if (vyIsUrlFileName(AWord, ALength))
    target.assign(AWord, static_cast<size_t>(ALength));
  else if (ALength > 4 && std::wcsncmp(AWord, L"www.", 4) == 0 && std::find(AWord + 4, AWord + ALength, L'.') < AWord + ALength)
    target = L"https://" + String(AWord, static_cast<size_t>(ALength));
  else
    return false;
  AContext.AddLink(target, AWord, ALength);
  return true;
}

bool TimeCodeHandler(TVYRTextImporterContext& AContext, const Char* AWord, int32_t ALength)
{
  if (ALength == 0 || AWord[0] < L'0' || AWord[0] > L'9' || AContext.Pending->Count() > 0)
    return false;
  // The word must stand at the start, after a blank, or after "(" or "[", so digits behind other
  // punctuation are not taken. The pointer test keeps the look backwards inside the text.
  if (AContext.Target->Count() > 0 && AWord > AContext.TextStart)
  {
    Char before = AWord[-1];
    if (before > L' ' && before != L'(' && before != L'[')
      return false;
  }
  double seconds;
  if (!TVYRTimeFormat::Parse(String(AWord, static_cast<size_t>(ALength)), seconds))
    return false;
  // The link holds whole seconds with the fraction cut off: 90.7 becomes "time:90".
  AContext.AddLink(L"time:" + IntToStr(static_cast<int64_t>(std::trunc(seconds))), AWord, ALength);
  return true;
}

} // namespace

bool TVYRTextImporter::IsDelimiter(Char AChar)
{
  return std::find(std::begin(Delimiters), std::end(Delimiters), AChar) != std::end(Delimiters);
}

void TVYRTextImporter::Import(TVYRTextLayout* ALayout, const TVYRTextFormatSettings& ASettings)
{
  // A reference and not a copy, because the blocks keep pointers into this very string.
  const String& text = ALayout->Text();
  const Char* P = text.c_str();
  // A NUL ends the text.
  const Char* end = std::find(P, P + text.size(), Char(0));
  TFreeGuard<TVYRTextImporterContext> context(New<TVYRTextImporterContext>(ALayout->Blocks(), ASettings));
  context->TextStart = P;
  // For each token the handlers are asked in order until one accepts and moves P.
  while (P < end)
    for (TTokenHandler handler : context->TokenHandlers)
      if (handler(*context.Get(), P, end))
        break;
  // The last word has no delimiter after it to flush it.
  context->Flush();
}

VYR_IMPLEMENT_CLASS(TVYRTextImporterContext, TObject)

TVYRTextImporterContext::TVYRTextImporterContext(TVYRTextLayoutBlockList* ATarget, const TVYRTextFormatSettings& ASettings)
    : Target(ATarget)
{
  // The order matters. Tags come before delimiters because "[" is one, and so do escaped breaks
  // because of the backslash. CR and LF would pass as blanks if the line break handler came later,
  // and the word handler takes whatever is left.
  if (ASettings.Markup)
    TokenHandlers.push_back(&MarkupHandler);
  TokenHandlers.push_back(&LineBreakHandler);
  if (ASettings.EscapedLineBreaks)
    TokenHandlers.push_back(&EscapedLineBreakHandler);
  TokenHandlers.push_back(&WhiteSpaceHandler);
  TokenHandlers.push_back(&DelimiterHandler);
  TokenHandlers.push_back(&WordHandler);
  if (ASettings.DetectEmails)
    WordHandlers.push_back(&EmailHandler);
  if (ASettings.DetectUrls)
    WordHandlers.push_back(&UrlHandler);
  if (ASettings.DetectTimeCodes)
    WordHandlers.push_back(&TimeCodeHandler);
  // Owns nothing: its blocks move on to the target with the next flush.
  Pending = New<TVYRTextLayoutBlockList>(false);
}

TVYRTextImporterContext::~TVYRTextImporterContext()
{
  // Blocks still pending after a failed import belong to nobody.
  if (Pending)
    Pending->SetOwnObjects(true);
  FreeAndNil(Pending);
}

void TVYRTextImporterContext::Flush()
{
  if (Pending->Count() > 0)
    Target->AddSpan(Pending);
}

void TVYRTextImporterContext::AddText(TVYRTextLayoutBlockList* AList, const Char* AStart, int32_t ALength)
{
  const Char* P = AStart;
  while (ALength > 0)
  {
    // A word longer than a block can hold becomes several text blocks, which AddSpan then joins to
    // a span, so it still wraps as one word.
    int32_t length = std::min(ALength, TVYRTextLayoutBlock::MaxBlockLength);
    // A surrogate pair stays in one block.
    if (length < ALength && IS_HIGH_SURROGATE(P[length - 1]))
      --length;
    AList->AddInit(New<TVYRTextLayoutBlockText>(), P, length);
    ALength -= length;
  }
}

// Writes an opening link, the word and a closing link straight to the target. The pending list
// therefore has to be empty by now, or the order of the text would be lost.
void TVYRTextImporterContext::AddLink(const String& ATarget, const Char* AWord, int32_t ALength)
{
  const Char* P = AWord;
  Target->AddInit(New<TVYRTextLayoutBlockHyperlink>(ATarget, true), P, 0);
  TFreeGuard<TVYRTextLayoutBlockList> pending(New<TVYRTextLayoutBlockList>(false));
  AddText(pending.Get(), AWord, ALength);
  Target->AddSpan(pending.Get());
  P = AWord + ALength;
  Target->AddInit(New<TVYRTextLayoutBlockHyperlink>(String(), false), P, 0);
}


// ---------------------------------------------------------------------------------------------
// Calculation and hit test

namespace
{

// Gives the canvas's device context with the font (and for text output the brush) selected.
class TTextLayoutCanvasAccess : public TCanvas
{
public:
  // A raw GDI call uses whatever font is selected in the device context, so the canvas has to
  // select its own before the handle is given out.
  static HDC FontDC(TCanvas* ACanvas)
  {
    static_cast<TTextLayoutCanvasAccess*>(ACanvas)->RequiredState(csHandleValid | csFontValid);
    return ACanvas->Handle();
  }
  static HDC TextDC(TCanvas* ACanvas)
  {
    static_cast<TTextLayoutCanvasAccess*>(ACanvas)->RequiredState(csHandleValid | csFontValid | csBrushValid);
    return ACanvas->Handle();
  }
};

// Markup may ask for any size; fonts stay within what the system can make.
constexpr int32_t MaxFontHeight = 16384;

} // namespace

// -- rows

TVYRTextLayoutRow::~TVYRTextLayoutRow()
{
  // The ellipsis is the only block a row owns; the others belong to the layout's list or to a span
  // in it.
  FreeAndNil(FEndEllipsis);
}

// Cuts the row so that AEllipsis fits in front of AMaxRight and appends it. The row takes
// ownership, and the block has to be measured beforehand because its width sets the limit.
void TVYRTextLayoutRow::SetEndEllipsis(TVYRTextLayoutRender* ARender, int32_t AMaxRight, TVYRTextLayoutBlockText* AEllipsis)
{
  if (FEndEllipsis && FEndEllipsis != AEllipsis)
  {
    Remove(FEndEllipsis);
    FreeAndNil(FEndEllipsis);
  }
  FEndEllipsis = AEllipsis;
  int32_t limit = AMaxRight - AEllipsis->Width();
  int32_t x = BoundingRect().Right;
  // Goes back from the end, shrinking blocks until one starts left of the limit. With limit 90, a
  // block at 45 with width 60 gets room for 45; if its characters then fill 42, it ends at 87 and
  // the ellipsis starts at 88.
  for (int32_t i = Count() - 1; i >= 0; --i)
  {
    TVYRTextLayoutBlock* block = Items(i);
    block->Shrink(ARender, limit);
    if (block->Position().X < limit)
    {
      x = block->Bounds().Right + 1;
      break;
    }
  }
  int32_t y = Count() > 0 ? Last()->Position().Y : FBounds.Top;
  AEllipsis->SetPosition(TPoint(x, y));
  Add(AEllipsis);
  FBounds.Right = AEllipsis->Bounds().Right;
}

TRect TVYRTextLayoutRows::BoundingRect() const
{
  TRect result;
  bool first = true;
  for (TVYRTextLayoutRow* row : *this)
  {
    // Rows count with their height even when empty.
    const TRect& r = row->Bounds();
    result = first ? r
                   : TRect(std::min(result.Left, r.Left), std::min(result.Top, r.Top), std::max(result.Right, r.Right),
                         std::max(result.Bottom, r.Bottom));
    first = false;
  }
  return result;
}

bool TVYRTextLayoutRows::Export(TVYRTextLayoutExporter* AExporter, bool AFreeExporter)
{
  TLeaveGuard freeExporter([&] {
    if (AFreeExporter)
      AExporter->Free();
  });
  // The rows pass false because the same exporter goes through all of them and is freed here at
  // the end.
  for (TVYRTextLayoutRow* row : *this)
    if (!row->Export(AExporter, false))
      return false;
  return true;
}

// -- renders

VYR_IMPLEMENT_CLASS(TVYRTextLayoutRender, TObject)

VYR_IMPLEMENT_CLASS_F(TVYRTextLayoutCanvasRender, TVYRTextLayoutRender, &vyTextLayoutCanvasRenderFactory<TVYRTextLayoutCanvasRender>)

TVYRTextLayoutCanvasRenderClass DefaultTextLayoutCanvasRender = &TVYRTextLayoutCanvasRender::FClassInfo;

TVYRTextLayoutCanvasRender* TVYRTextLayoutCanvasRender::Create(TVYRTextLayoutCanvasRenderClass AClass, TCanvas* ACanvas)
{
  // The class reference may name any class, so the object is checked and freed again when it is no
  // canvas render.
  TObject* render = AClass->Create(ACanvas);
  if (!render->InheritsFrom(TVYRTextLayoutCanvasRender::StaticClass()))
  {
    render->Free();
    RaiseInvalidCast();
  }
  return static_cast<TVYRTextLayoutCanvasRender*>(render);
}

TVYRTextLayoutRender* TVYRTextLayoutCanvasRender::CreateCompatibleRender(TVYRDib* ABitmap)
{
  // Uses the class of this render, so that a shadow is drawn by the same means as the text itself.
  return Create(ClassType(), ABitmap->Canvas());
}

void TVYRTextLayoutCanvasRender::DrawImage(TVYRDib* ABitmap, const TRect& ARect)
{
  ABitmap->DrawBlend(FCanvas, ARect, 255);
}

void TVYRTextLayoutCanvasRender::DrawText(TVYRTextLayoutBlockText* ABlock, int32_t X, int32_t Y)
{
  if (ABlock->VisibleLength() <= 0)
    return;
  HDC dc = TTextLayoutCanvasAccess::TextDC(FCanvas);
  // Passing the measured widths keeps the characters where the layout put them. When the array is
  // too short for the visible text, GDI spaces it by itself.
  const int32_t* widths = ABlock->CharacterWidthCount() >= ABlock->VisibleLength() ? ABlock->CharacterWidths() : nullptr;
  ExtTextOutW(dc, X, Y, 0, nullptr, ABlock->TextStart(), static_cast<UINT>(ABlock->VisibleLength()),
      reinterpret_cast<const INT*>(widths));
}

void TVYRTextLayoutCanvasRender::DrawUnderline(const TRect& ARect)
{
  HDC dc = TTextLayoutCanvasAccess::TextDC(FCanvas);
  RECT clip = ARect;
  INT width = ARect.Width();
  // One space whose advance is the full width: GDI draws the font's underline along all of it, in
  // the same place and thickness as under the words.
  ExtTextOutW(dc, ARect.Left, ARect.Top, ETO_CLIPPED, &clip, L" ", 1, &width);
}

void TVYRTextLayoutCanvasRender::FillBackground(const TRect& ARect)
{
  if (FCanvas->Brush()->Style() != bsClear)
    FCanvas->FillRect(ARect);
}

bool TVYRTextLayoutCanvasRender::GetClipBox(TRect& ARect)
{
  RECT r{};
  int kind = ::GetClipBox(FCanvas->Handle(), &r);
  // The rectangle is set even when the result is false, which means an empty region or an error.
  ARect = r;
  return kind != NULLREGION && kind != ERROR;
}

void TVYRTextLayoutCanvasRender::GetMetrics(int32_t& ABaseline, int32_t& ALineHeight, int32_t& ASpaceWidth)
{
  HDC dc = TTextLayoutCanvasAccess::FontDC(FCanvas);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The baseline is measured from the top of the line: height 16 with descent 3 gives 13.
  ABaseline = tm.tmHeight - tm.tmDescent;
  ALineHeight = tm.tmHeight + tm.tmExternalLeading;
  SIZE space{};
  GetTextExtentPoint32W(dc, L" ", 1, &space);
  ASpaceWidth = space.cx;
}

void TVYRTextLayoutCanvasRender::Measure(TVYRTextLayoutBlockText* ABlock)
{
  ABlock->AllocateCharacterWidths();
  int32_t length = ABlock->TextLength();
  SIZE size{};
  if (length > 0)
  {
    HDC dc = TTextLayoutCanvasAccess::FontDC(FCanvas);
    INT fit = 0;
    INT* widths = reinterpret_cast<INT*>(ABlock->CharacterWidths());
    // GDI returns running totals, which the loop turns into single widths, going backwards so that
    // the value before is still a total: 7, 15, 20 become 7, 8, 5.
    GetTextExtentExPointW(dc, ABlock->TextStart(), length, INT_MAX, &fit, widths, &size);
    // Cumulative extents to the width of each character.
    for (int32_t i = length - 1; i > 0; --i)
      widths[i] -= widths[i - 1];
  }
  ABlock->SetVisibleLength(length);
  ABlock->SetWidth(size.cx);
  ABlock->SetHeight(size.cy);
}

void TVYRTextLayoutCanvasRender::Shrink(TVYRTextLayoutBlockText* ABlock, int32_t AMaxWidth)
{
  int32_t width = ABlock->Width();
  int32_t count = std::min(ABlock->VisibleLength(), ABlock->CharacterWidthCount());
  const int32_t* widths = ABlock->CharacterWidths();
  // Takes characters off the end until the rest fits: widths 7, 8, 5 and a maximum of 12 go from
  // 20 to 15 to 7 and leave one character.
  while (count > 0 && width > AMaxWidth)
    width -= widths[--count];
  if (width > AMaxWidth)
    width = 0;
  ABlock->SetVisibleLength(count);
  ABlock->SetWidth(width);
}

void TVYRTextLayoutCanvasRender::SetFill(TColor AColor)
{
  if (AColor == clNone || AColor == clDefault)
    FCanvas->Brush()->SetStyle(bsClear);
  else
    FCanvas->Brush()->SetColor(AColor); // a clear brush becomes solid
}

void TVYRTextLayoutCanvasRender::SetFont(TFont* AFont)
{
  TCanvasHelper(FCanvas).SetScaledFont(AFont);
}

// -- layout

VYR_IMPLEMENT_CLASS(TVYRTextLayout, TObject)

TVYRTextLayout::TVYRTextLayout(TFont* AFont) : FFont(AFont), FTargetDPI(AFont->PixelsPerInch())
{
  // This list owns the blocks and the rows only point to them. The font is neither copied nor
  // freed, so it has to outlive the layout.
  FBlocks = New<TVYRTextLayoutBlockList>(true);
  FRows = New<TVYRTextLayoutRows>();
}

TVYRTextLayout::~TVYRTextLayout()
{
  // Rows refer to blocks: they go first.
  FreeAndNil(FRows);
  FreeAndNil(FBlocks);
}

TVYRTextLayoutCanvasRenderClass TVYRTextLayout::GetDefaultRender()
{
  return DefaultTextLayoutCanvasRender;
}

TColor TVYRTextLayout::GetDefaultTextColor()
{
  return FFont->Color();
}

void TVYRTextLayout::SetText(const String& AText, const TVYRTextFormatSettings& ASettings)
{
  // The order follows the pointers: rows refer to blocks and blocks to characters of FText, so the
  // rows go first, then the blocks, and only then is the string replaced.
  FNeedCalculate = true;
  FRows->Clear();
  FBlocks->Clear();
  FText = AText;
  TVYRTextImporter::Import(this, ASettings);
}

void TVYRTextLayout::FlushCalculatedValues()
{
  for (TVYRTextLayoutBlock* block : *FBlocks)
    block->FlushCalculatedValues();
  FNeedCalculate = true;
}

void TVYRTextLayout::Calculate(TCanvas* ACanvas)
{
  if (!FNeedCalculate)
    return;
  TFreeGuard<TVYRTextLayoutCanvasRender> render(TVYRTextLayoutCanvasRender::Create(GetDefaultRender(), ACanvas));
  Calculate(render.Get());
}

void TVYRTextLayout::Calculate(TVYRTextLayoutRender* ARender)
{
  if (!FNeedCalculate)
    return;
  FTruncated = false;
  FRows->Clear();
  // Cleared before the early return, so an empty text counts as calculated and has no rows.
  FNeedCalculate = false;
  if (FBlocks->Count() == 0)
    return;
  // A calculation that fails leaves no half-built rows behind and is tried again next time.
  bool done = false;
  TLeaveGuard retry([&] {
    if (!done)
    {
      FRows->Clear();
      FNeedCalculate = true;
    }
  });
  // Passing true is essential: the calculator completes its last row and aligns all rows only when
  // Export frees it.
  FBlocks->Export(New<TVYRTextLayoutCalculator>(this, ARender, FRows), true);
  done = true;
}

int32_t TVYRTextLayout::GetRowCount()
{
  if (FNeedCalculate)
    throw EInvalidOperation(ClassName() + L" is not yet calculated");
  return FRows->Count();
}

TSize TVYRTextLayout::MeasureSize()
{
  if (FNeedCalculate)
    throw EInvalidOperation(ClassName() + L" is not yet calculated");
  TRect r = FRows->BoundingRect();
  TSize result(r.Width(), r.Height());
  // A text without size gets no shadow margins, the same rule as in TVYRFont::AppendTextExtends.
  if (result.cx > 0 && result.cy > 0)
  {
    TRect extents = vyTextLayoutFontExtents(FFont);
    result.cx += extents.Left + extents.Right;
    result.cy += extents.Top + extents.Bottom;
  }
  return result;
}

// Works on the rows of the last calculation and doesn't start one itself. The hit test stays with
// the caller and is reset here, so it can be used again.
void TVYRTextLayout::HitTest(const TPoint& APoint, TVYRTextLayoutHitTest* AHitTest)
{
  AHitTest->Reset();
  AHitTest->SetPoint(APoint);
  FRows->Export(AHitTest, false);
}

bool TVYRTextLayout::FindHyperlink(const TPoint& APoint, TVYRTextLayoutBlockHyperlink*& ALink)
{
  TFreeGuard<TVYRTextLayoutHitTest> hitTest(New<TVYRTextLayoutHitTest>(this));
  HitTest(APoint, hitTest.Get());
  ALink = hitTest->GetHyperlink();
  return ALink != nullptr;
}

namespace
{

// A span's own length may be held short (it is 16-bit), so its children answer for it.
TVYRTextLayoutBlock* FindBlockAt(TVYRTextLayoutBlock* ABlock, const Char* AChar)
{
  if (ABlock->ClassType() == TVYRTextLayoutBlockSpan::StaticClass())
  {
    auto span = static_cast<TVYRTextLayoutBlockSpan*>(ABlock);
    for (int32_t i = 0; i < span->Count(); ++i)
      if (TVYRTextLayoutBlock* child = FindBlockAt(span->Children(i), AChar))
        return child;
    return nullptr;
  }
  if (AChar < ABlock->TextStart() || AChar >= ABlock->TextStart() + ABlock->TextLength())
    return nullptr;
  return ABlock;
}

} // namespace

// Positions count from 1. A position inside a tag finds the block of that tag; the markers around
// a detected address have no characters and are never found.
bool TVYRTextLayout::FindBlock(int32_t APosition, TVYRTextLayoutBlock*& ABlock)
{
  ABlock = nullptr;
  if (APosition < 1 || APosition > static_cast<int32_t>(FText.size()))
    return false;
  const Char* c = FText.c_str() + APosition - 1;
  for (TVYRTextLayoutBlock* block : *FBlocks)
    if ((ABlock = FindBlockAt(block, c)) != nullptr)
      return true;
  return false;
}

String TVYRTextLayout::ToString() const
{
  return ToStringEx(TVYRPlainTextExporter::StaticClass());
}

String TVYRTextLayout::ToStringEx(TVYRPlainTextExporterClass AExporterClass) const
{
  TObject* exporter = AExporterClass->Create(const_cast<TVYRTextLayout*>(this));
  TFreeGuard<TObject> guard(exporter);
  FBlocks->Export(AsClass<TVYRPlainTextExporter>(exporter), false);
  return exporter->ToString();
}

// Like the other setters, it asks for a new calculation only when the value really differs, so
// repeating a value costs nothing.
void TVYRTextLayout::SetBounds(const TRect& AValue)
{
  if (FBounds == AValue)
    return;
  FBounds = AValue;
  FNeedCalculate = true;
}

void TVYRTextLayout::SetHorzAlignment(TAlignment AValue)
{
  if (FHorzAlignment == AValue)
    return;
  FHorzAlignment = AValue;
  FNeedCalculate = true;
}

void TVYRTextLayout::SetVertAlignment(TVerticalAlignment AValue)
{
  if (FVertAlignment == AValue)
    return;
  FVertAlignment = AValue;
  FNeedCalculate = true;
}

void TVYRTextLayout::SetOptions(TVYRTextLayoutOptions AValue)
{
  if (FOptions == AValue)
    return;
  FOptions = AValue;
  FNeedCalculate = true;
}

void TVYRTextLayout::SetOption(TVYRTextLayoutOptions AOption, bool AEnabled)
{
  SetOptions(AEnabled ? FOptions | AOption : FOptions & ~AOption);
}

// -- visual visitors

VYR_IMPLEMENT_CLASS(TVYRTextLayoutVisualExporter, TVYRTextLayoutExporter)

TVYRTextLayoutVisualExporter::TVYRTextLayoutVisualExporter(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender)
    : TVYRTextLayoutExporter(ALayout), FRender(ARender)
{
  FSizeStack = New<TVYRTextLayoutIntegerStack>();
  // Tags change this copy and never the layout's font, which ApplyFontStyle needs unchanged as its
  // starting point.
  FFont = TFontHelper(ALayout->Font()).Clone();
  // The height at the bottom of the stack, without a tag, so that there is something to return to
  // when every size tag is closed.
  FSizeStack->Push(FFont->Height(), nullptr);
  FFont->SetOnChange([this](TObject* ASender) { FontChanged(ASender); });
}

void TVYRTextLayoutVisualExporter::AfterConstruction()
{
  inherited::AfterConstruction();
  // FontChanged is virtual. Called here, after all constructors, it reaches the derived version
  // and the final FRender, which the shadow painter replaces in its constructor.
  FontChanged(FFont);
}

TVYRTextLayoutVisualExporter::~TVYRTextLayoutVisualExporter()
{
  // The handler goes first, so that freeing the font can't call back into an object being
  // destroyed.
  if (FFont)
    FFont->SetOnChange(nullptr);
  FreeAndNil(FFont);
  FreeAndNil(FSizeStack);
}

bool TVYRTextLayoutVisualExporter::OnFontSize(TVYRTextLayoutBlockFontSize* ABlock)
{
  ApplyFontSize(ABlock);
  return true;
}

bool TVYRTextLayoutVisualExporter::OnFontStyle(TVYRTextLayoutBlockFontStyle* ABlock)
{
  ApplyFontStyle(ABlock->Style(), ABlock->Include());
  return true;
}

void TVYRTextLayoutVisualExporter::CopyState(TVYRTextLayoutVisualExporter* AOther)
{
  FFont->Assign(AOther->FFont);
  FSizeStack->Assign(AOther->FSizeStack);
  std::copy(std::begin(AOther->FStyleCounters), std::end(AOther->FStyleCounters), FStyleCounters);
}

void TVYRTextLayoutVisualExporter::FontChanged(TObject*)
{
  FRender->SetFont(FFont);
}

void TVYRTextLayoutVisualExporter::ApplyFontSize(TVYRTextLayoutBlockFontSize* ABlock)
{
  TClass tag = TVYRTextLayoutBlockFontSize::StaticClass();
  if (ABlock->Include())
  {
    double height;
    // A factor applies to the current height, so nested tags multiply: 20 becomes 22 and then 24
    // with two [big] tags.
    if (ABlock->IsFactor())
      height = std::nearbyint(FFont->Height() * ABlock->Value().AsDouble());
    else
    {
      int64_t points = std::clamp<int64_t>(ABlock->Value().AsInt64(), -MaxFontHeight, MaxFontHeight);
      height = vyGetFontHeight(static_cast<int32_t>(points), FLayout->TargetDPI());
    }
    // A factor out of range can give infinity or no number; the current height is kept, as such a
    // value must not reach the integer conversion below.
    if (!std::isfinite(height))
      height = FFont->Height();
    FSizeStack->Push(static_cast<int32_t>(std::clamp<double>(height, -MaxFontHeight, MaxFontHeight)), tag);
  }
  else
    FSizeStack->Pop(tag);
  FFont->SetHeight(FSizeStack->Peek());
}

void TVYRTextLayoutVisualExporter::ApplyFontStyle(TFontStyle AStyle, bool AInclude)
{
  // One counter for each style, so in "[b][b]x[/b]y" the y is still bold. Closing tags without an
  // opening one are ignored.
  uint16_t& count = FStyleCounters[AStyle];
  if (AInclude)
  {
    if (count < UINT16_MAX)
      ++count;
  }
  else if (count > 0)
    --count;
  // Starts from the layout's own font, so a closing tag can't take away a style that font has by
  // itself.
  TFontStyles styles = FLayout->Font()->Style();
  for (int32_t s = fsBold; s <= fsStrikeOut; ++s)
    if (FStyleCounters[s] > 0)
      styles.Include(static_cast<TFontStyle>(s));
  // Setting the style passes the font to the render again, which is avoided when nothing changes.
  if (styles != FFont->Style())
    FFont->SetStyle(styles);
}

// -- calculator

VYR_IMPLEMENT_CLASS(TVYRTextLayoutCalculator, TVYRTextLayoutVisualExporter)

TVYRTextLayoutCalculator::TVYRTextLayoutCalculator(TVYRTextLayout* ALayout, TVYRTextLayoutRender* ARender,
    TVYRTextLayoutRows* ARows)
    : TVYRTextLayoutVisualExporter(ALayout, ARender), FRows(ARows)
{
  // The shadow margins are taken off the bounds first, so text and shadow fit inside together.
  FContentBounds = ALayout->Bounds();
  TRect extents = vyTextLayoutFontExtents(ALayout->Font());
  FContentBounds.Left += extents.Left;
  FContentBounds.Top += extents.Top;
  FContentBounds.Right -= extents.Right;
  FContentBounds.Bottom -= extents.Bottom;
  TVYRTextLayoutOptions options = ALayout->Options();
  // Without ARows this is only a measuring run for OnSpan, and the layout's limits and options are
  // not read.
  if (ARows)
  {
    FHeightLimit = options & tloUnboundedHeight ? INT32_MAX : FContentBounds.Height();
    FWidthLimit = options & tloUnboundedWidth ? INT32_MAX : FContentBounds.Width();
    FSingleRow = options & tloSingleRow;
    FWordWrap = (options & tloWordWrap) && !FSingleRow;
    FWholeRowsOnly = options & tloWholeRowsOnly;
    FEndEllipsis = options & tloEndEllipsis;
    // Centred and right-aligned rows are shifted by their width, so blocks starting past the limit
    // are left out; left-aligned ones are placed and run over the edge.
    FSkipOverflow = ALayout->HorzAlignment() != taLeftJustify && !(options & tloUnboundedWidth);
  }
  else
    FSkipOverflow = true;
  FRightToLeftRanges.reserve(8);
  NewRow();
}

void TVYRTextLayoutCalculator::BeforeDestruction()
{
  TLeaveGuard freeEllipsis([this] { FreeAndNil(FPendingEllipsis); });
  // The last row has no break after it to complete it. When rows were dropped, FRow is null
  // already.
  if (FRow)
    CompleteRow();
  FreeAndNil(FRow);
  if (FRows && FRows->Count() > 0)
  {
    int32_t contentWidth = FContentBounds.Width();
    int32_t contentHeight = FContentBounds.Height();
    // Rows are laid out from zero, so the bottom edge is also the total height. In a height of
    // 100, rows of 40 move down by 60 for bottom and 30 for centre; text that is too tall starts
    // at the top.
    int32_t bottom = FRows->BoundingRect().Bottom;
    int32_t y0 = FContentBounds.Top;
    if (FLayout->VertAlignment() == taAlignBottom)
      y0 += std::max(0, contentHeight - bottom);
    else if (FLayout->VertAlignment() == taVerticalCenter)
      y0 += std::max(0, (contentHeight - bottom) / 2);
    for (TVYRTextLayoutRow* row : *FRows)
    {
      TRect r = row->Bounds();
      int32_t x0 = FContentBounds.Left;
      if (FLayout->HorzAlignment() == taRightJustify)
        x0 += std::max(0, contentWidth - r.Right);
      else if (FLayout->HorzAlignment() == taCenter)
        x0 += std::max(0, (contentWidth - r.Right) / 2);
      else
        x0 -= r.Left;
      // Blocks and bounds are kept separately and have to move by the same amount.
      row->Offset(x0, y0);
      row->SetBounds(TRect(r.Left + x0, r.Top + y0, r.Right + x0, r.Bottom + y0));
    }
  }
  inherited::BeforeDestruction();
}

void TVYRTextLayoutCalculator::FontChanged(TObject* ASender)
{
  inherited::FontChanged(ASender);
  // The metrics always belong to the current font, which the inherited call has just given to the
  // render.
  FRender->GetMetrics(FBaseline, FLineHeight, FSpaceWidth);
}

TVYRTextLayoutBlockText* TVYRTextLayoutCalculator::CreateEllipsis()
{
  TFreeGuard<TVYRTextLayoutBlockText> ellipsis(New<TVYRTextLayoutBlockText>(vyEndEllipsis, 1));
  FRender->Measure(ellipsis.Get());
  return ellipsis.Release();
}

void TVYRTextLayoutCalculator::NewRow()
{
  FRow = New<TVYRTextLayoutRow>();
  FRow->SetBounds(TRect(0, FRowTopY, 0, FRowTopY));
  FPenX = 0;
  FRowClosed = false;
}

void TVYRTextLayoutCalculator::Place(TVYRTextLayoutBlock* ABlock)
{
  // All blocks of a row share one baseline. When a block with baseline 20 joins a row at 13, the
  // earlier blocks move down by 7; a later one with baseline 13 is placed 7 below the top.
  if (FBaseline > FRow->Baseline())
  {
    FRow->Offset(0, FBaseline - FRow->Baseline());
    FRow->SetBaseline(FBaseline);
  }
  ABlock->SetPosition(TPoint(FPenX, FRowTopY + FRow->Baseline() - FBaseline));
  FRow->Add(ABlock);
}

bool TVYRTextLayoutCalculator::PlaceMarker(TVYRTextLayoutBlock* ABlock)
{
  // No row means that the layout has run out of height; false ends the walk, here and in the
  // methods below.
  if (!FRow)
    return false;
  Place(ABlock);
  return true;
}

bool TVYRTextLayoutCalculator::Overflow()
{
  // The text counts as truncated even when no ellipsis is wanted. With one, the row is closed and
  // takes no more text or spaces.
  FLayout->SetTruncated(true);
  if (!FEndEllipsis)
    return false;
  if (!FRow->EndEllipsis())
    FRow->SetEndEllipsis(FRender, FWidthLimit, CreateEllipsis());
  FPenX = FRow->EndEllipsis()->Position().X;
  FRowClosed = true;
  return true;
}

void TVYRTextLayoutCalculator::RowsDropped()
{
  // Drops the current row and gives the last kept one its ellipsis. The ellipsis was prepared in
  // CompleteRow, with the font in use when that row ended; the row owns it from then on.
  FLayout->SetTruncated(true);
  FreeAndNil(FRow);
  if (FEndEllipsis && FPendingEllipsis && FRows && FRows->Count() > 0 && !FRows->Last()->EndEllipsis())
  {
    TVYRTextLayoutBlockText* ellipsis = FPendingEllipsis;
    FPendingEllipsis = nullptr;
    FRows->Last()->SetEndEllipsis(FRender, FWidthLimit, ellipsis);
  }
}

bool TVYRTextLayoutCalculator::CompleteRow()
{
  TVYRTextLayoutRow* row = FRow;
  TRect bounds = row->BoundingRect();
  // A row without visible blocks still takes a line.
  if (bounds.IsEmpty())
    bounds = TRect(0, FRowTopY, 0, FRowTopY + FLineHeight);
  row->SetBounds(bounds);
  // A measuring run throws the row away but not the positions, which are in the blocks and are
  // read by OnSpan.
  if (!FRows)
  {
    FreeAndNil(FRow);
    return false;
  }
  // With tloWholeRowsOnly a row has to end within the height; otherwise it only has to start there
  // and may be cut at the bottom.
  if ((FWholeRowsOnly && bounds.Bottom > FHeightLimit) || bounds.Top > FHeightLimit)
  {
    RowsDropped();
    return false;
  }
  FRow = nullptr;
  FPenX = 0;
  FRowTopY = bounds.Bottom;
  FRows->Add(row);
  // Mirrors each right-to-left run within its own width. In a run from 10 to 70, a block at 10 to
  // 30 moves to 50 and one at 30 to 70 moves to 10. A run of one block stays as it is.
  for (const auto& range : FRightToLeftRanges)
  {
    if (range.first == range.second)
      continue;
    TRect u;
    for (int32_t i = range.first; i <= range.second; ++i)
      u = TRect::Union(u, row->Items(i)->Bounds());
    for (int32_t i = range.first; i <= range.second; ++i)
    {
      TVYRTextLayoutBlock* block = row->Items(i);
      block->SetPosition(TPoint(u.Left + u.Right - block->Bounds().Right, block->Position().Y));
    }
  }
  // The ranges hold indexes into the finished row and mean nothing for the next.
  FRightToLeftRanges.clear();
  FRightToLeft = false;
  if (FEndEllipsis && !FPendingEllipsis)
    FPendingEllipsis = CreateEllipsis();
  return true;
}

bool TVYRTextLayoutCalculator::OnFillColor(TVYRTextLayoutBlockFillColor* ABlock)
{
  return PlaceMarker(ABlock);
}

bool TVYRTextLayoutCalculator::OnFontColor(TVYRTextLayoutBlockFontColor* ABlock)
{
  return PlaceMarker(ABlock);
}

bool TVYRTextLayoutCalculator::OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock)
{
  return PlaceMarker(ABlock);
}

bool TVYRTextLayoutCalculator::OnFontStyle(TVYRTextLayoutBlockFontStyle* ABlock)
{
  if (!FRow)
    return false;
  // Applied before placing, because the new style can have other metrics and the marker goes in
  // with those.
  ApplyFontStyle(ABlock->Style(), ABlock->Include());
  Place(ABlock);
  return true;
}

bool TVYRTextLayoutCalculator::OnFontSize(TVYRTextLayoutBlockFontSize* ABlock)
{
  if (!FRow)
    return false;
  // An opening tag is placed with the new size and a closing one still with the old, so each
  // marker stands on the baseline of the text it encloses.
  if (ABlock->Include())
  {
    ApplyFontSize(ABlock);
    Place(ABlock);
  }
  else
  {
    Place(ABlock);
    ApplyFontSize(ABlock);
  }
  return true;
}

bool TVYRTextLayoutCalculator::OnSpace(TVYRTextLayoutBlockSpace* ABlock)
{
  if (!FRow)
    return false;
  if (FRowClosed)
    return true;
  ABlock->SetHeight(FLineHeight);
  // When wrapping, a space that would cross the edge gets width 0: it stays at the end of the row
  // instead of indenting the next one. The sum is taken in 64 bits because the limit can be
  // INT32_MAX.
  int32_t width = FWordWrap && int64_t(FPenX) + FSpaceWidth > FWidthLimit ? 0 : FSpaceWidth;
  ABlock->SetWidth(width);
  Place(ABlock);
  FPenX += width;
  return true;
}

bool TVYRTextLayoutCalculator::OnText(TVYRTextLayoutBlockText* ABlock)
{
  if (!FRow)
    return false;
  // Measures only what has no width yet or was shortened by an earlier ellipsis; other blocks keep
  // their widths.
  if (ABlock->Width() == 0 || ABlock->VisibleLength() < ABlock->TextLength())
    FRender->Measure(ABlock);
  if (FWordWrap)
  {
    // At the start of a row there is no break, so a word wider than the row is placed anyway
    // instead of giving empty rows without end.
    if (FPenX > 0 && (FRowClosed || int64_t(FPenX) + ABlock->Width() > FWidthLimit))
      if (!OnLineBreak(nullptr))
        return false;
  }
  else if (FPenX >= FWidthLimit)
  {
    Overflow();
    // In a single row nothing after the ellipsis can show, so the walk ends. With several rows it
    // goes on, because a line break still opens a new one.
    if (FRowClosed)
      return !FSingleRow;
    if (FSkipOverflow)
      return true;
  }
  if (FRowClosed)
    return true;
  int32_t index = FRow->Count();
  // Collects runs of right-to-left blocks for CompleteRow. Neutral blocks extend an open run, and
  // a left-to-right block ends it. The index was taken before Place, so it is the one this block
  // gets.
  switch (vyGetReadingDirection(ABlock->TextStart(), ABlock->TextLength()))
  {
    case trdLeftToRight:
      FRightToLeft = false;
      break;
    case trdRightToLeft:
      if (!FRightToLeft)
      {
        FRightToLeft = true;
        FRightToLeftRanges.emplace_back(index, index);
        break;
      }
      [[fallthrough]];
    default:
      if (FRightToLeft)
        FRightToLeftRanges.back().second = index;
      break;
  }
  Place(ABlock);
  FPenX = static_cast<int32_t>(std::min<int64_t>(int64_t(FPenX) + ABlock->Width(), INT32_MAX));
  if (FPenX > FWidthLimit)
    Overflow();
  return true;
}

bool TVYRTextLayoutCalculator::OnSpan(TVYRTextLayoutBlockSpan* ABlock)
{
  if (!FRow)
    return false;
  if (!FWordWrap)
    return inherited::OnSpan(ABlock);
  {
    // A trial run places the children in one line to find the width of the whole span. It starts
    // from the current font, sizes and style counters, and the qualified call below visits the
    // children without coming back to this method.
    TFreeGuard<TVYRTextLayoutCalculator> measure(New<TVYRTextLayoutCalculator>(FLayout, FRender, nullptr));
    measure->CopyState(this);
    measure->TVYRTextLayoutExporter::OnSpan(ABlock);
  }
  // The trial run left its own font in the shared render, so this one has to be set again together
  // with its metrics.
  FontChanged(FFont);
  int32_t width = ABlock->Bounds().Width();
  // OnLineBreak runs only when the span neither starts the row nor fits in it; false from there
  // means no further row is possible.
  bool fits = FPenX <= 0 || (!FRowClosed && int64_t(FPenX) + width <= FWidthLimit) || OnLineBreak(nullptr);
  if (!fits)
    return false;
  // Without wrapping the children stay together in one row, even when the span is wider than the
  // row. The guard can set true because only a wrapping layout gets this far.
  FWordWrap = false;
  TLeaveGuard restore([this] { FWordWrap = true; });
  return inherited::OnSpan(ABlock);
}

bool TVYRTextLayoutCalculator::OnLineBreak(TVYRTextLayoutBlockLineBreak* ABlock)
{
  if (!FRow)
    return false;
  // A null block is a break made by wrapping. A real one gets a position but is not added to the
  // row.
  if (ABlock)
    ABlock->SetPosition(TPoint(FPenX, FRowTopY));
  // In a single row a break shrinks to a gap as wide as a space.
  if (FSingleRow)
  {
    FPenX += FSpaceWidth;
    return true;
  }
  if (!CompleteRow())
    return false;
  // The next row would start below the height limit, so the layout ends here and the last row gets
  // the ellipsis if one is wanted.
  if (FRowTopY >= FHeightLimit)
  {
    RowsDropped();
    return false;
  }
  NewRow();
  return true;
}

// -- hit test

VYR_IMPLEMENT_CLASS(TVYRTextLayoutHitTest, TVYRTextLayoutExporter)

bool TVYRTextLayoutHitTest::OnHyperlink(TVYRTextLayoutBlockHyperlink* ABlock)
{
  // The walk stops at the block that was hit, so the stack then holds the links open at that
  // place, the innermost last.
  if (ABlock->Include())
    FLinkStack.push_back(ABlock);
  else if (!FLinkStack.empty())
    FLinkStack.pop_back();
  return true;
}

bool TVYRTextLayoutHitTest::OnSpace(TVYRTextLayoutBlockSpace* ABlock)
{
  if (!ABlock->Bounds().Contains(FPoint))
    return true;
  FHitBlock = ABlock;
  // False here means found: it stops the walk and is no error.
  return false;
}

bool TVYRTextLayoutHitTest::OnText(TVYRTextLayoutBlockText* ABlock)
{
  if (!ABlock->Bounds().Contains(FPoint))
    return true;
  FHitBlock = ABlock;
  return false;
}

void TVYRTextLayoutHitTest::Reset()
{
  FHitBlock = nullptr;
  FLinkStack.clear();
  FLinkStack.shrink_to_fit();
}

TVYRTextLayoutBlockHyperlink* TVYRTextLayoutHitTest::GetHyperlink() const
{
  return FLinkStack.empty() ? nullptr : FLinkStack.back();
}

int32_t TVYRTextLayoutHitTest::GetRowIndex() const
{
  if (!FHitBlock)
    return -1;
  // Rows hold the children of a span one by one, so the block that was hit can be looked up
  // directly.
  TVYRTextLayoutRows* rows = FLayout->Rows();
  for (int32_t i = 0; i < rows->Count(); ++i)
    if (rows->Items(i)->IndexOf(FHitBlock) >= 0)
      return i;
  return -1;
}

namespace
{

// The index in the layout's list of the block, or of the span that holds it; -1 when neither.
int32_t LayoutBlockIndex(TVYRTextLayoutBlockList* ABlocks, TVYRTextLayoutBlock* ABlock)
{
  int32_t index = ABlocks->IndexOf(ABlock);
  if (index >= 0)
    return index;
  for (int32_t i = 0; i < ABlocks->Count(); ++i)
    if (ABlocks->Items(i)->ClassType() == TVYRTextLayoutBlockSpan::StaticClass())
    {
      auto span = static_cast<TVYRTextLayoutBlockSpan*>(ABlocks->Items(i));
      for (int32_t j = 0; j < span->Count(); ++j)
        if (span->Children(j) == ABlock)
          return i;
    }
  return -1;
}

} // namespace

// Gives the full text behind a row that ends in an ellipsis, for a hit anywhere in that row; other
// rows have no hint.
String TVYRTextLayoutHitTest::GetHint() const
{
  int32_t rowIndex = GetRowIndex();
  if (rowIndex < 0)
    return String();
  TVYRTextLayoutRows* rows = FLayout->Rows();
  TVYRTextLayoutRow* row = rows->Items(rowIndex);
  if (!row->EndEllipsis())
    return String();
  TVYRTextLayoutBlockList* blocks = FLayout->Blocks();
  // When the ellipsis is alone in its row, this index is -1, since it is not in the layout's list.
  int32_t first = LayoutBlockIndex(blocks, row->Items(0));
  if (first < 0)
    return String();
  // Without a later row the hint runs to the end of the text and so covers the rows that were
  // dropped. Otherwise it stops before the first block of the next row that has one.
  int32_t last = blocks->Count() - 1;
  for (int32_t i = rowIndex + 1; i < rows->Count(); ++i)
    if (rows->Items(i)->Count() > 0)
    {
      int32_t next = LayoutBlockIndex(blocks, rows->Items(i)->Items(0));
      if (next > first)
        last = next - 1;
      break;
    }
  TFreeGuard<TVYRPlainTextExporter> exporter(New<TVYRPlainTextExporter>(FLayout));
  for (int32_t i = first; i <= last; ++i)
    if (!blocks->Items(i)->Export(exporter.Get()))
      break;
  return Trim(exporter->ToString());
}


// ---------------------------------------------------------------------------------------------
// Start-up and shutdown steps

void VYR_Graphics_TextLayout_TVYRTextImporter_ClassConstructor()
{
  // The anchors make the pattern cover the whole word. Each part of the domain has 1 to 63
  // characters with a letter or digit at both ends, and a domain without a dot is accepted.
  TVYRTextImporter::FEmailPattern = new TRegEx(
      L"^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      L"(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$",
      TRegExOptions{roNotEmpty});
}

void VYR_Graphics_TextLayout_TVYRTextImporter_ClassDestructor()
{
  delete TVYRTextImporter::FEmailPattern;
  // EmailHandler checks for null, so after this step words are simply taken as text.
  TVYRTextImporter::FEmailPattern = nullptr;
}
