/*
 * Writes XML as UTF-8 to a stream in two layers. The raw writer passes each step through a state
 * table, escapes characters by context into a UTF-16 buffer, and encodes and sends that buffer
 * when it fills. An optional well-formed writer wraps and owns the raw one: it checks names,
 * duplicate attributes and namespace prefixes, then forwards the call. The helpers for typed
 * attributes and whole elements are built from the same basic steps, so they work on either layer.
 * Attributes must come before any content of their element, and Flush, Close or freeing the writer
 * sends out what the buffer still holds.
 */
#include "VYR.FileFormats.XML.Writer.h"

#include "VYR.Utils.Strings.h"

#include <cstring>

VYR_IMPLEMENT_CLASS(EVYRXMLInvalidSurrogatePairException, EVYRXMLArgumentException)
VYR_IMPLEMENT_CLASS(TVYRXMLWriter, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLRawWriter, TVYRXMLWriter)
VYR_IMPLEMENT_CLASS(TVYRXMLWellFormedWriter, TVYRXMLWriter)

namespace
{
using TCharType = TVYRXMLCharTypeConsts;

// Checked in every build: a range outside the caller's buffer would be read past its end.
void CheckRange(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount)
{
  // The sum is taken in 64 bits: index 2147483647 with count 1 would wrap to a negative number in
  // 32 bits and pass. An empty buffer is refused even for a count of 0.
  if (ABuffer.empty() || AIndex < 0 || ACount < 0 || int64_t(AIndex) + ACount > int64_t(ABuffer.size()))
    throw EAssertionFailed(Format(L"Invalid buffer range (index %d, count %d, length %d)",
                                  {AIndex, ACount, static_cast<int64_t>(ABuffer.size())}));
}

void CheckNotEmpty(const String& AValue, const Char* AWhat)
{
  if (AValue.empty())
    throw EAssertionFailed(Format(L"The %s must not be empty", {AWhat}));
}

[[noreturn]] void RaiseInvalidChar(Char AChar)
{
  throw EVYRXMLArgumentException(Format(L"The %s is an invalid character.", {TVYRHexcode::Encode(AChar)}));
}

// Lower-case hexadecimal digits without leading zeros; answers the count written (at most 8).
int32_t HexDigits(uint32_t AValue, Char* AOutput)
{
  // Digits come out lowest first and are reversed on copying: 0x1F600 is collected as 0, 0, 6, f,
  // 1 and written as "1f600". The loop tests at its end, so 0 still gives one digit.
  Char digits[8];
  int32_t n = 0;
  do
  {
    digits[n++] = TVYRHexcode::Map[AValue & 15];
    AValue >>= 4;
  } while (AValue);
  for (int32_t i = 0; i < n; ++i)
    AOutput[i] = digits[n - 1 - i];
  return n;
}

// UTF-16 to UTF-8 as the system converts (a unit of a broken surrogate pair becomes U+FFFD), with
// a fast path for runs of ASCII; answers the bytes written, at most three per unit.
int64_t EncodeUTF8(const Char* AChars, int32_t ACount, char* AOutput)
{
  char* out = AOutput;
  const Char* p = AChars;
  const Char* const end = AChars + ACount;
  while (p < end)
  {
    // Takes four units at a time while each is below 0x80; the mask has the upper nine bits of
    // every 16-bit unit set, so one larger unit stops the run. The code below then converts a
    // single character and the fast path is tried again.
    for (uint64_t four; end - p >= 4; p += 4, out += 4)
    {
      std::memcpy(&four, p, sizeof four);
      if (four & UINT64_C(0xFF80FF80FF80FF80))
        break;
      out[0] = static_cast<char>(p[0]);
      out[1] = static_cast<char>(p[1]);
      out[2] = static_cast<char>(p[2]);
      out[3] = static_cast<char>(p[3]);
    }
    if (p == end)
      break;
    // Two bytes serve up to 0x7FF, for example 0xE9 becomes C3 A9. A proper pair takes four bytes
    // for its two units: D83D DE00 combines to 0x1F600 and becomes F0 9F 98 80.
    uint32_t c = *p++;
    if (c < 0x80)
      *out++ = static_cast<char>(c);
    else if (c < 0x800)
    {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
    {
      c = TVYRXMLCharType::CombineSurrogateChar(*p++, static_cast<int32_t>(c));
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
      if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out - AOutput;
}

// New states by (state, token); -1 refuses, 10 ends an element (1 for the root, else 4).
constexpr int8_t R = -1;
// Lies outside the state numbers 0 to 8. Token replaces it before storing, because the state after
// an end tag depends on the depth, which the table cannot know.
constexpr int8_t E = 10;
// For <a b="c"/> without a declaration the states run 0, 3 (start tag), 5 (attribute), 6 (value),
// 3 (attribute ended) and 1 (root ended). Rows 1, 7 and 8 refuse every token, so a second root, or
// a write after closing or failing, raises.
constexpr int8_t StateTable[9][7] = {
    {2, R, 3, R, R, R, R}, // 0 start
    {R, R, R, R, R, R, R}, // 1 after the root
    {R, R, 3, R, R, R, R}, // 2 prolog
    {R, R, 3, E, 5, R, 4}, // 3 open start tag
    {R, R, 3, E, R, R, 4}, // 4 content
    {R, R, R, R, R, 3, 6}, // 5 attribute started
    {R, R, R, R, R, 3, 6}, // 6 attribute value
    {R, R, R, R, R, R, R}, // 7 closed
    {R, R, R, R, R, R, R}, // 8 failed
};

// Indexed by the same state numbers as the rows of StateTable, so both must change together.
// Element stands for state 3 alone; the well-formed writer relies on that to tell that a start tag
// is still open with no attribute in progress.
constexpr TVYRXMLWriteState ReportedStates[9] = {
    TVYRXMLWriteState::Start,     TVYRXMLWriteState::Content,   TVYRXMLWriteState::Prolog,
    TVYRXMLWriteState::Element,   TVYRXMLWriteState::Content,   TVYRXMLWriteState::Attribute,
    TVYRXMLWriteState::Attribute, TVYRXMLWriteState::Closed,    TVYRXMLWriteState::Error,
};

enum : uint8_t { stClosed = 7, stFailed = 8 };
// Column numbers of StateTable. Column 1 has no name here and refuses in every row.
enum : int32_t { tkStartDocument = 0, tkStartElement = 2, tkEndElement = 3, tkStartAttribute = 4, tkEndAttribute = 5, tkContent = 6 };

// Up to this many attributes the duplicate tests compare pairs; beyond it they use a hash set.
constexpr int32_t PairwiseAttributeLimit = 8;
} // namespace

// ---------------------------------------------------------------------------------------------
// Exceptions

EVYRXMLInvalidSurrogatePairException::EVYRXMLInvalidSurrogatePairException(Char AFirst, Char ASecond)
    : EVYRXMLArgumentException(
          Format(L"The surrogate pair (%s, %s) is invalid. A high surrogate character (0xD800 - 0xDBFF) must always "
                 L"be paired with a low surrogate character (0xDC00 - 0xDFFF).",
                 {TVYRHexcode::Encode(AFirst), TVYRHexcode::Encode(ASecond)}))
{
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLWriter

TVYRXMLWriter* TVYRXMLWriter::Create(TStream* AStream, const TVYRXMLWriterSettings& ASettings)
{
  TVYRXMLWriter* raw = New<TVYRXMLRawWriter>(AStream, ASettings);
  if (!ASettings.CheckWellFormed)
    return raw;
  // Until the wrapper exists nobody else owns the raw writer, so the guard frees it if the second
  // construction raises. Afterwards the wrapper frees it in BeforeDestruction, hence the release.
  TFreeGuard<TVYRXMLWriter> guard(raw);
  TVYRXMLWriter* result = New<TVYRXMLWellFormedWriter>(raw, ASettings);
  guard.Release();
  return result;
}

void TVYRXMLWriter::WriteChars(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount)
{
  // WriteText takes a bare pointer and a count and cannot check them against the buffer, so the
  // range is tested here.
  CheckRange(ABuffer, AIndex, ACount);
  WriteText(ABuffer.data() + AIndex, ACount);
}

void TVYRXMLWriter::WriteAttributeString(const String& AName, const String& AValue)
{
  WriteAttributeString(String(), AName, AValue);
}

void TVYRXMLWriter::WriteAttributeString(const String& APrefix, const String& AName, const String& AValue)
{
  WriteStartAttribute(APrefix, AName);
  WriteString(AValue);
  WriteEndAttribute();
}

void TVYRXMLWriter::WriteAttributeBoolean(const String& AName, bool AValue)
{
  WriteAttributeString(String(), AName, sXMLBoolValues[AValue]);
}

void TVYRXMLWriter::WriteAttributeBoolean(const String& APrefix, const String& AName, bool AValue)
{
  WriteAttributeString(APrefix, AName, sXMLBoolValues[AValue]);
}

void TVYRXMLWriter::WriteAttributeInteger(const String& AName, int32_t AValue)
{
  WriteAttributeString(String(), AName, IntToStr(AValue));
}

void TVYRXMLWriter::WriteAttributeInteger(const String& APrefix, const String& AName, int32_t AValue)
{
  WriteAttributeString(APrefix, AName, IntToStr(AValue));
}

void TVYRXMLWriter::WriteAttributeInt64(const String& AName, int64_t AValue)
{
  WriteAttributeString(String(), AName, IntToStr(AValue));
}

void TVYRXMLWriter::WriteAttributeInt64(const String& APrefix, const String& AName, int64_t AValue)
{
  WriteAttributeString(APrefix, AName, IntToStr(AValue));
}

void TVYRXMLWriter::WriteAttributeFloat(const String& AName, float AValue)
{
  WriteAttributeFloat(String(), AName, AValue);
}

void TVYRXMLWriter::WriteAttributeFloat(const String& APrefix, const String& AName, float AValue)
{
  // Invariant settings keep the text independent of the user's locale: 1.5 is written with a point
  // even where the system uses a decimal comma.
  WriteAttributeString(APrefix, AName, FloatToStr(static_cast<double>(AValue), TFormatSettings::Invariant()));
}

void TVYRXMLWriter::WriteElementString(const String& AName, const String& AValue)
{
  WriteElementString(String(), AName, String(), AValue);
}

void TVYRXMLWriter::WriteElementString(const String& APrefix, const String& ALocalName, const String& ANamespace,
                                       const String& AValue)
{
  WriteStartElement(APrefix, ALocalName);
  if (!ANamespace.empty())
    WriteAttributeString(L"xmlns", ANamespace);
  // With no content sent, the start tag stays open and WriteEndElement can use the short form
  // <a/>. Sending an empty text would already close the tag with ">", giving <a></a>.
  if (!AValue.empty())
    WriteString(AValue);
  WriteEndElement();
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLRawWriter

TVYRXMLRawWriter::TVYRXMLRawWriter(TStream* AStream, const TVYRXMLWriterSettings& ASettings)
    : FEncodingName(L"utf-8"),
      FStream(AStream),
      FCheckCharacters(ASettings.CheckCharacters),
      FNameEncodeInvalidChars(ASettings.NameEncodeInvalidChars),
      FIndentChars(ASettings.IndentChars),
      FNewLineChars(ASettings.NewLineChars),
      FNewLineHandling(ASettings.NewLineHandling),
      FNewLineOnAttributes(ASettings.NewLineOnAttributes),
      FIndent(ASettings.Indent),
      FOmitXmlDeclaration(ASettings.OmitXmlDeclaration)
{
  // Slots are reused as elements open and close; WriteStartElement doubles the stack when the
  // depth reaches its size.
  FElementStack.resize(8);
  // 32 spare units take the short fixed pieces written without a check.
  FBuffer.resize(static_cast<size_t>(FBufferLength) + 32);
  // Three bytes per unit is the worst case of EncodeUTF8 (a surrogate pair needs four for its two
  // units), so a full buffer, spare units included, fits in one conversion.
  FBytes.resize((static_cast<size_t>(FBufferLength) + 32) * 3);
}

void TVYRXMLRawWriter::BeforeDestruction()
{
  // Freeing must not fail; a caller that needs to know calls Close or Flush first.
  try
  {
    Close();
  }
  catch (const Exception&)
  {
  }
  inherited::BeforeDestruction();
}

TVYRXMLWriteState TVYRXMLRawWriter::GetWriteState()
{
  return ReportedStates[FState];
}

void TVYRXMLRawWriter::Token(int32_t AToken)
{
  // Must run before a method changes FElementTop or writes its own text: a refused token then
  // leaves the element stack as it was, and an ending element still counts in the depth tested
  // below.
  int8_t next = StateTable[FState][AToken];
  if (next < 0)
  {
    uint8_t old = FState;
    FState = stFailed;
    throw Exception(Format(L"Invalid state (FState = %d, AToken = %d)", {old, AToken}));
  }
  // The start tag is kept open so that attributes can follow, and gets its ">" when the first
  // child or content arrives. An end token is left out because the ending methods write "/>" or
  // ">" themselves.
  if (FState == 3 && (AToken == tkStartElement || AToken == tkContent))
    WritePiece(L">", 1);
  // FElementTop still counts the element being ended, so 0 means the root: the document is then
  // complete (state 1). Any deeper element returns to its parent's content (state 4).
  if (next == E)
    next = FElementTop == 0 ? 1 : 4;
  FState = static_cast<uint8_t>(next);
}

void TVYRXMLRawWriter::Flush()
{
  if (FState == stClosed || FState == stFailed)
  {
    // Nothing more can be written; the buffer is only emptied so that it never overflows.
    FBufferPos = 1;
    return;
  }
  // Text starts at index 1; index 0 holds the last unit of the previous flush.
  int32_t count = FBufferPos - 1;
  if (count <= 0)
    return;
  const int64_t bytes = EncodeUTF8(FBuffer.data() + 1, count, FBytes.data());
  {
    // If the stream raises, the writer is failed before the exception leaves. Later flushes then
    // drop the text, so a block that may be partly written is not sent twice.
    TFailureGuard failed([this] { FState = stFailed; });
    FStream->WriteBuffer(FBytes.data(), bytes);
  }
  // Keeps the last unit written in front of the new text, so that the test for a preceding ">" in
  // WriteFullEndElement still works right after a flush.
  FBuffer[0] = FBuffer[count];
  FBufferPos = 1;
}

void TVYRXMLRawWriter::Close()
{
  if (FState == stClosed || FState == stFailed)
    return;
  // Elements still open are not ended: the output stops where writing stopped. If the flush
  // raises, the next line is skipped and the state stays failed, not closed.
  Flush();
  FState = stClosed;
}

void TVYRXMLRawWriter::WritePiece(const Char* AChars, int32_t ACount)
{
  // A piece may start at the last regular position and run into the spare units, so it is copied
  // whole without a length test. Callers must therefore pass short pieces; the longest one here
  // has 13 units. Text of unknown length goes through WriteMarkup or WriteEscaped.
  if (FBufferPos >= FBufferLength)
    Flush();
  std::memcpy(FBuffer.data() + FBufferPos, AChars, static_cast<size_t>(ACount) * sizeof(Char));
  FBufferPos += ACount;
}

void TVYRXMLRawWriter::WriteHexEntity(const Char* APrefix, int32_t APrefixLength, Char AChar, Char ASuffix)
{
  // Room for the longest form: a prefix of three units, four hexadecimal digits and the suffix, as
  // in "&#x0041;". The suffix position relies on Encode filling exactly four units.
  Char piece[8];
  std::memcpy(piece, APrefix, static_cast<size_t>(APrefixLength) * sizeof(Char));
  TVYRHexcode::Encode(AChar, piece + APrefixLength);
  piece[APrefixLength + 4] = ASuffix;
  WritePiece(piece, APrefixLength + 5);
}

void TVYRXMLRawWriter::WriteMarkup(const Char* AChars, int32_t ACount)
{
  // Copies names and fixed markup without escaping: "<" and "&" pass as they are. The loop stops
  // for surrogates, which must be paired, and for U+FFFE and U+FFFF.
  int32_t i = 0;
  while (i < ACount)
  {
    // After this test at least one unit is free, so each round either copies something or handles
    // the character that stopped it; the loop cannot stall on a full buffer.
    if (FBufferPos >= FBufferLength)
      Flush();
    Char* out = FBuffer.data() + FBufferPos;
    const int32_t end = i + std::min(ACount - i, FBufferLength - FBufferPos);
    const int32_t start = i;
    for (Char c; i < end && ((c = AChars[i]) < 0xD800 || (c >= 0xE000 && c <= 0xFFFD)); ++i)
      *out++ = c;
    // The position is brought up to date before the stopping character is handled, since
    // WriteSurrogate and WriteInvalidChar write through the same buffer.
    FBufferPos += i - start;
    if (i == end)
      continue;
    const Char c = AChars[i];
    if (TVYRXMLCharType::IsSurrogate(c))
      i += WriteSurrogate(AChars, i, ACount, false);
    else
    {
      WriteInvalidChar(c, false);
      ++i;
    }
  }
}

void TVYRXMLRawWriter::WriteQualifiedName(const String& APrefix, const String& ALocalName)
{
  if (!APrefix.empty())
  {
    WriteMarkup(APrefix);
    WritePiece(L":", 1);
  }
  WriteMarkup(ALocalName);
}

void TVYRXMLRawWriter::NewLineAndIndent()
{
  // An empty line break or indentation text would quietly give unindented output, so it is
  // reported. The indentation is tested only when a level needs it, so a root element works
  // without one.
  CheckNotEmpty(FNewLineChars, L"line break");
  WriteMarkup(FNewLineChars);
  if (FIndentLevel > 0)
    CheckNotEmpty(FIndentChars, L"indentation");
  for (int32_t i = 0; i < FIndentLevel; ++i)
    WriteMarkup(FIndentChars);
}

void TVYRXMLRawWriter::WriteInvalidChar(Char AChar, bool AEntitize)
{
  // With checking off the character is still written: unchanged where references have no meaning
  // (names, comments, CDATA, raw text), otherwise as "_x0001_" or "&#x0001;" for U+0001, depending
  // on the settings.
  if (FCheckCharacters)
    RaiseInvalidChar(AChar);
  if (!AEntitize)
    WritePiece(&AChar, 1);
  else if (FNameEncodeInvalidChars)
    WriteHexEntity(L"_x", 2, AChar, L'_');
  else
    WriteHexEntity(L"&#x", 3, AChar, L';');
}

int32_t TVYRXMLRawWriter::WriteSurrogate(const Char* AChars, int32_t AIndex, int32_t ACount, bool AEntitize)
{
  // Answers how many units were used up, 2 for a pair and 1 for a lone half, and the caller
  // advances by that.
  const Char c = AChars[AIndex];
  const bool hasNext = AIndex + 1 < ACount;
  if (TVYRXMLCharType::IsHighSurrogate(c) && hasNext && TVYRXMLCharType::IsLowSurrogate(AChars[AIndex + 1]))
  {
    // Both halves go in one piece, so a flush never falls between them; EncodeUTF8 would otherwise
    // turn each half into U+FFFD.
    WritePiece(AChars + AIndex, 2);
    return 2;
  }
  if (FCheckCharacters)
  {
    if (TVYRXMLCharType::IsLowSurrogate(c))
      throw EVYRXMLArgumentException(Format(
          L"Invalid high surrogate character (%s). A high surrogate character must have a value from range (0xD800 - 0xDBFF).",
          {TVYRHexcode::Encode(c)}));
    if (!hasNext)
      throw EVYRXMLArgumentException(L"The surrogate pair is invalid. Missing a low surrogate character.");
    throw EVYRXMLInvalidSurrogatePairException(c, AChars[AIndex + 1]);
  }
  WriteInvalidChar(c, AEntitize);
  return 1;
}

// One loop for every escaping context: runs of characters of the context's class are copied
// until a special character or the end of the buffer; the special ones are handled one by one.
template <TVYRXMLRawWriter::TContext C>
void TVYRXMLRawWriter::WriteEscaped(const Char* AChars, int32_t ACount)
{
  // References are recognised by a parser in element text and attribute values only. In comments
  // and CDATA "&amp;" would be read as five literal characters, and raw text is expected to be
  // escaped by the caller.
  constexpr bool entitize = C == TContext::Text || C == TContext::Attribute;
  constexpr uint8_t mask = C == TContext::Comment || C == TContext::Raw ? TCharType::fText : TCharType::fAttrValue;
  const uint8_t* classes = TVYRXMLCharType::FCharProperties.data();
  const bool replaceNewLines = FNewLineHandling == TVYRXMLNewLineHandling::Replace;
  const bool noNewLineHandling = FNewLineHandling == TVYRXMLNewLineHandling::None;
  int32_t i = 0;
  while (i < ACount)
  {
    if (FBufferPos >= FBufferLength)
      Flush();
    Char* out = FBuffer.data() + FBufferPos;
    // Limits the run to the free part of the buffer, so the copy loops need no space test per
    // character. Reaching this limit is not an end: the outer loop flushes and goes on from the
    // same place.
    const int32_t end = i + std::min(ACount - i, FBufferLength - FBufferPos);
    const int32_t start = i;
    if constexpr (C == TContext::Comment)
      for (Char c; i < end && (classes[c = AChars[i]] & mask) && c != L'-'; ++i)
        *out++ = c;
    else
      for (Char c; i < end && (classes[c = AChars[i]] & mask); ++i)
        *out++ = c;
    FBufferPos += i - start;
    if (i == end)
      continue;
    Char c = AChars[i];
    const auto escapeOrCopy = [&](bool AEscape, const Char* AEntity, int32_t ALength) {
      if (AEscape)
        WritePiece(AEntity, ALength);
      else
        WritePiece(&c, 1);
    };
    switch (c)
    {
    case L'\t':
      // A parser turns a literal TAB in an attribute value into a space; the reference preserves
      // it. In other contexts TAB is copied.
      escapeOrCopy(C == TContext::Attribute && !noNewLineHandling, L"&#x9;", 5);
      break;
    case L'\n':
    case L'\r':
      // Line breaks in attributes become references even when the mode is Replace, since a parser
      // would read literal ones as spaces.
      if constexpr (C == TContext::Attribute)
      {
        if (noNewLineHandling)
          WritePiece(&c, 1);
        else
          WritePiece(c == L'\n' ? L"&#xA;" : L"&#xD;", 5);
      }
      else if (replaceNewLines)
      {
        // A CR LF pair is one break; the look-ahead sees only this call's characters.
        if (c == L'\r' && i + 1 < ACount && AChars[i + 1] == L'\n')
          ++i;
        CheckNotEmpty(FNewLineChars, L"line break");
        // Written as markup, not through this method again, so the CR and LF of the configured
        // break are not themselves replaced.
        WriteMarkup(FNewLineChars);
      }
      else if (C == TContext::Text && c == L'\r' && !noNewLineHandling)
        WritePiece(L"&#xD;", 5);
      else
        WritePiece(&c, 1);
      break;
    case L'"':
      escapeOrCopy(C == TContext::Attribute, L"&quot;", 6);
      break;
    case L'&':
      escapeOrCopy(entitize, L"&amp;", 5);
      break;
    case L'<':
      escapeOrCopy(entitize, L"&lt;", 4);
      break;
    case L'>':
      // The text "a]]>b" gives <![CDATA[a]]]]><![CDATA[>b]]>: the "]]" is already out when the ">"
      // is met. The look-back covers the characters of this call, which WriteCData makes with its
      // whole text.
      if (entitize)
        WritePiece(L"&gt;", 4);
      else if (C == TContext::CData && i >= 2 && AChars[i - 1] == L']' && AChars[i - 2] == L']')
        // Ends the section after the "]]" and starts a new one with the ">".
        WritePiece(L"]]><![CDATA[>", 13);
      else
        WritePiece(&c, 1);
      break;
    case L'-':
      // Only the comment loop stops here: a comment never holds "--" nor ends with "-".
      if (i + 1 == ACount || AChars[i + 1] == L'-')
        WritePiece(L"- ", 2);
      else
        WritePiece(&c, 1);
      break;
    case L'\'':
    case L']':
      WritePiece(&c, 1);
      break;
    default:
      if (TVYRXMLCharType::IsSurrogate(c))
      {
        i += WriteSurrogate(AChars, i, ACount, entitize);
        // WriteSurrogate has already told how far to advance; falling through to the increment
        // below would skip the next character.
        continue;
      }
      WriteInvalidChar(c, entitize);
      break;
    }
    ++i;
  }
}

void TVYRXMLRawWriter::WriteStartDocument(TVYRXMLStandalone AStandalone)
{
  // Accepted as the first step only. The state moves on even when the declaration is omitted, so a
  // second call is refused either way.
  Token(tkStartDocument);
  if (FOmitXmlDeclaration || FDeclarationWritten)
    return;
  WriteMarkup(String(L"<?xml version=\"1.0\" encoding=\"") + FEncodingName + L"\"");
  if (AStandalone == TVYRXMLStandalone::Yes)
    WriteMarkup(L" standalone=\"yes\"");
  else if (AStandalone == TVYRXMLStandalone::No)
    WriteMarkup(L" standalone=\"no\"");
  WriteMarkup(L"?>");
  FDeclarationWritten = true;
}

void TVYRXMLRawWriter::WriteStartElement(const String& APrefix, const String& ALocalName)
{
  // Tested before Token, so a refused empty name leaves the writer's state unchanged and usable.
  CheckNotEmpty(ALocalName, L"local name");
  // A caller may begin with the root element directly; the declaration is then added without a
  // standalone part.
  if (FState == 0 && !FOmitXmlDeclaration)
    WriteStartDocument(TVYRXMLStandalone::Omit);
  Token(tkStartElement);
  // The root goes on a new line whenever a declaration is due before it, even without indenting;
  // its level is still 0, so just the line break is written. Deeper elements follow the indent
  // setting.
  if (FElementTop >= 0 ? FIndent : !FOmitXmlDeclaration)
    NewLineAndIndent();
  // Raised after the break, so the element stands at its parent's inner level while its children,
  // and attributes placed on new lines, stand one level deeper.
  ++FIndentLevel;
  WritePiece(L"<", 1);
  WriteQualifiedName(APrefix, ALocalName);
  if (++FElementTop == static_cast<int32_t>(FElementStack.size()))
    FElementStack.resize(FElementStack.size() * 2);
  FElementStack[FElementTop] = TElementScope{APrefix, ALocalName};
}

void TVYRXMLRawWriter::WriteEndElement()
{
  // Outside state 3 the start tag already has its ">", so the short form "/>" is no longer
  // possible.
  if (FState != 3)
  {
    WriteFullEndElement();
    return;
  }
  Token(tkEndElement);
  --FIndentLevel;
  --FElementTop;
  WritePiece(L"/>", 2);
}

void TVYRXMLRawWriter::WriteFullEndElement()
{
  if (FState == 3)
    WritePiece(L">", 1);
  // Refuses the call when no element is open, before the stack is indexed below.
  Token(tkEndElement);
  --FIndentLevel;
  // The slot above the new top stays untouched until the next element starts, so the reference
  // remains valid while the name is written.
  const TElementScope& scope = FElementStack[FElementTop--];
  // The end tag gets its own line after markup such as a child's end tag, but not after ordinary
  // text, where a break would change the content. Text cannot be mistaken for markup: "a>" is
  // written as "a&gt;" and ends in ";".
  if (FIndent && LastChar() == L'>')
    NewLineAndIndent();
  WritePiece(L"</", 2);
  WriteQualifiedName(scope.Prefix, scope.LocalName);
  WritePiece(L">", 1);
}

void TVYRXMLRawWriter::WriteStartAttribute(const String& APrefix, const String& ALocalName)
{
  CheckNotEmpty(ALocalName, L"local name");
  Token(tkStartAttribute);
  if (FNewLineOnAttributes)
    NewLineAndIndent();
  WritePiece(L" ", 1);
  WriteQualifiedName(APrefix, ALocalName);
  WritePiece(L"=\"", 2);
}

void TVYRXMLRawWriter::WriteEndAttribute()
{
  Token(tkEndAttribute);
  WritePiece(L"\"", 1);
}

void TVYRXMLRawWriter::WriteCData(const String& AText)
{
  CheckNotEmpty(AText, L"text");
  Token(tkContent);
  WritePiece(L"<![CDATA[", 9);
  WriteEscaped<TContext::CData>(AText.data(), static_cast<int32_t>(AText.size()));
  WritePiece(L"]]>", 3);
}

void TVYRXMLRawWriter::WriteComment(const String& AText)
{
  CheckNotEmpty(AText, L"text");
  Token(tkContent);
  WritePiece(L"<!--", 4);
  WriteEscaped<TContext::Comment>(AText.data(), static_cast<int32_t>(AText.size()));
  WritePiece(L"-->", 3);
}

void TVYRXMLRawWriter::WriteText(const Char* ABuffer, int32_t ACount)
{
  // Comes before the count test, so even an empty text counts as content and closes an open start
  // tag.
  Token(tkContent);
  if (ACount <= 0)
    return;
  // Token has just moved the state to 6 inside an attribute and to 4 inside an element, which
  // decides whether quotes, TAB and line breaks are escaped.
  if (FState == 6)
    WriteEscaped<TContext::Attribute>(ABuffer, ACount);
  else
    WriteEscaped<TContext::Text>(ABuffer, ACount);
}

void TVYRXMLRawWriter::WriteCharEntity(Char AChar)
{
  Token(tkContent);
  if (FCheckCharacters && !TVYRXMLCharType::IsCharData(AChar))
    RaiseInvalidChar(AChar);
  WriteHexEntity(L"&#x", 3, AChar, L';');
}

void TVYRXMLRawWriter::WriteEntityRef(const String& AName)
{
  CheckNotEmpty(AName, L"name");
  Token(tkContent);
  WritePiece(L"&", 1);
  WriteMarkup(AName);
  WritePiece(L";", 1);
}

void TVYRXMLRawWriter::WriteRaw(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount)
{
  CheckRange(ABuffer, AIndex, ACount);
  Token(tkContent);
  // Raw text is not copied blindly: markup passes unchanged, but line breaks follow the line-break
  // setting and invalid characters are refused when checking is on.
  WriteEscaped<TContext::Raw>(ABuffer.data() + AIndex, ACount);
}

void TVYRXMLRawWriter::WriteRaw(const String& AText)
{
  CheckNotEmpty(AText, L"text");
  Token(tkContent);
  WriteEscaped<TContext::Raw>(AText.data(), static_cast<int32_t>(AText.size()));
}

void TVYRXMLRawWriter::WriteSurrogateCharEntity(Char ALowChar, Char AHighChar)
{
  Token(tkContent);
  // D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600, written as "&#x1f600;". The
  // halves are not checked here; the well-formed writer does that before it forwards the call.
  const uint32_t codePoint = ((uint32_t(AHighChar - 0xD800) << 10) | uint32_t(ALowChar - 0xDC00)) + 0x10000;
  Char piece[12] = {L'&', L'#', L'x'};
  int32_t n = 3 + HexDigits(codePoint, piece + 3);
  piece[n++] = L';';
  WritePiece(piece, n);
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLWellFormedWriter

TVYRXMLWellFormedWriter::TVYRXMLWellFormedWriter(TVYRXMLWriter* AWriter, const TVYRXMLWriterSettings& ASettings)
    : FWriter(AWriter), FCheckCharacters(ASettings.CheckCharacters)
{
  FAttrNames.resize(8);
  FElementScopes.reserve(8);
  // A base entry that is never popped, so scope 0 means that no element is open. Its 1 is the
  // index of the last predefined namespace below.
  FElementScopes.push_back(TElementScope{String(), 1});
  FNamespaces.reserve(8);
  // Gives the prefix "xmlns" a namespace name of its own. FinishStartTag looks up every attribute
  // prefix, so without this entry each declaration such as xmlns:a would be reported as using an
  // unknown prefix.
  FNamespaces.push_back(TNamespace{TVYRXMLReservedNamespaces::XmlNs, L"xmlns"});
  FNamespaces.push_back(TNamespace{TVYRXMLReservedNamespaces::Xml, L"xml"});
}

void TVYRXMLWellFormedWriter::BeforeDestruction()
{
  // The text writer closes itself when freed, which writes what it holds unless it failed.
  FreeAndNil(FWriter);
  inherited::BeforeDestruction();
}

TVYRXMLWriteState TVYRXMLWellFormedWriter::GetWriteState()
{
  return FError ? TVYRXMLWriteState::Error : FWriter->GetWriteState();
}

// A step that fails leaves the writer in its error state for good.
template <class F>
void TVYRXMLWellFormedWriter::Guarded(F&& AStep)
{
  TFailureGuard failed([this] { FError = true; });
  AStep();
}

void TVYRXMLWellFormedWriter::CheckName(const String& AName)
{
  const uint8_t* classes = TVYRXMLCharType::FCharProperties.data();
  // The first character has a stricter class than the rest. An empty name passes, so callers need
  // their own test; for attributes the raw writer refuses it. The position in the message counts
  // from 0.
  for (size_t i = 0; i < AName.size(); ++i)
    if (!(classes[AName[i]] & (i == 0 ? TCharType::fNCStartNameSC : TCharType::fNCNameSC)))
      throw EVYRXMLException(
          Format(L"Invalid name character in \"%s\". The %d character, hexadecimal value %s, cannot be included in a name.",
                 {AName, static_cast<int64_t>(i), TVYRHexcode::Encode(AName[i])}));
}

String TVYRXMLWellFormedWriter::LookupNamespace(const String& APrefix) const
{
  // Searches from the newest declaration down, so an inner element's binding hides an outer one
  // for the same prefix.
  for (int32_t i = FNamespaceTop; i >= 0; --i)
    if (FNamespaces[i].Prefix == APrefix)
      return FNamespaces[i].NamespaceUri;
  throw EVYRXMLException(Format(L"Unable to find namespace for the \"%s\" prefix", {APrefix}));
}

namespace
{
[[noreturn]] void RaiseDuplicateAttribute(const String& APrefix, const String& ALocalName)
{
  throw EVYRXMLException(
      Format(L"\"%s\" is a duplicate attribute name.", {APrefix.empty() ? ALocalName : APrefix + L":" + ALocalName}));
}

// Names cannot hold ":" and namespace names are not names, so these keys never collide.
String NameKey(const String& APrefix, const String& ALocalName)
{
  return APrefix + L':' + ALocalName;
}

String NamespaceKey(const String& ALocalName, const String& AUri)
{
  return ALocalName + L'\1' + AUri;
}
} // namespace

void TVYRXMLWellFormedWriter::AddAttributeName(const String& APrefix, const String& ALocalName)
{
  // The count is taken before adding: the first eight names are compared in pairs, and the ninth
  // arrives with a count of 8 and switches to the set.
  if (FAttrCount < PairwiseAttributeLimit)
  {
    for (int32_t i = 0; i < FAttrCount; ++i)
      if (FAttrNames[i].LocalName == ALocalName && FAttrNames[i].Prefix == APrefix)
        RaiseDuplicateAttribute(APrefix, ALocalName);
  }
  else
  {
    // Fills the set once per element with the names collected so far; the later ones are added as
    // they come. The set is emptied with each start tag, so an empty set means it is not yet
    // filled.
    if (FAttrKeys.empty())
      for (int32_t i = 0; i < FAttrCount; ++i)
        FAttrKeys.insert(NameKey(FAttrNames[i].Prefix, FAttrNames[i].LocalName));
    if (!FAttrKeys.insert(NameKey(APrefix, ALocalName)).second)
      RaiseDuplicateAttribute(APrefix, ALocalName);
  }
  if (FAttrCount == static_cast<int32_t>(FAttrNames.size()))
    FAttrNames.resize(FAttrNames.size() * 2);
  FAttrNames[FAttrCount++] = TAttrName{ALocalName, APrefix};
}

void TVYRXMLWellFormedWriter::FinishStartTag()
{
  std::vector<String> uris;
  bool anyPrefix = false;
  // Prefixes are resolved only now, when the attributes are complete, because a declaration may
  // follow its use, as in <a:x a:y="1" xmlns:a="u">. The list of names runs parallel to FAttrNames
  // and is not allocated for elements without prefixed attributes.
  for (int32_t i = 0; i < FAttrCount; ++i)
    if (!FAttrNames[i].Prefix.empty())
    {
      if (!anyPrefix)
        uris.resize(static_cast<size_t>(FAttrCount));
      anyPrefix = true;
      uris[i] = LookupNamespace(FAttrNames[i].Prefix);
    }
  if (anyPrefix)
  {
    // Two prefixes bound to one namespace name make two equal attributes.
    std::unordered_set<String> seen;
    for (int32_t i = 0; i < FAttrCount; ++i)
    {
      const TAttrName& attr = FAttrNames[i];
      // An attribute without a prefix belongs to no namespace, so it cannot equal a prefixed one;
      // equal plain names were already caught in AddAttributeName.
      if (attr.Prefix.empty())
        continue;
      bool duplicate = false;
      if (FAttrCount <= PairwiseAttributeLimit)
      {
        for (int32_t j = 0; j < i && !duplicate; ++j)
          duplicate = !FAttrNames[j].Prefix.empty() && FAttrNames[j].LocalName == attr.LocalName && uris[j] == uris[i];
      }
      else
        duplicate = !seen.insert(NamespaceKey(attr.LocalName, uris[i])).second;
      if (duplicate)
        RaiseDuplicateAttribute(attr.Prefix, attr.LocalName);
    }
  }
  const String& elementPrefix = FElementScopes[FScopeTop].Prefix;
  // Called for its exception: the result is not needed, but an undeclared element prefix must not
  // pass.
  if (!elementPrefix.empty())
    LookupNamespace(elementPrefix);
  FAttrCount = 0;
  FAttrKeys.clear();
}

void TVYRXMLWellFormedWriter::FinishStartTagIfOpen()
{
  // Has to run before the content is forwarded: that call closes the start tag and changes the
  // state, and the prefixes would then go unchecked. Inside an attribute the state is not Element,
  // so nothing happens.
  if (GetWriteState() == TVYRXMLWriteState::Element)
    FinishStartTag();
}

void TVYRXMLWellFormedWriter::CheckNotInNamespaceDeclaration(const Char* AWhat, bool AOnlyInAttribute)
{
  // The namespace name is collected from the texts passed to WriteText. References and raw text
  // would reach the output without being collected, and prefixes would then be compared by a wrong
  // name.
  if (FNamespaceDeclaration && (!AOnlyInAttribute || FWriter->GetWriteState() == TVYRXMLWriteState::Attribute))
    throw EVYRXMLArgumentException(Format(L"The %s expected, but %s specified.", {L"Namespace", AWhat}));
}

void TVYRXMLWellFormedWriter::WriteStartDocument(TVYRXMLStandalone AStandalone)
{
  Guarded([&] {
    FWriter->WriteStartDocument(AStandalone);
  });
}

void TVYRXMLWellFormedWriter::WriteEndDocument()
{
  Guarded([&] {
    FWriter->WriteEndDocument();
  });
}

void TVYRXMLWellFormedWriter::Flush()
{
  Guarded([&] {
    FWriter->Flush();
  });
}

void TVYRXMLWellFormedWriter::Close()
{
  TVYRXMLWriteState state = GetWriteState();
  if (state == TVYRXMLWriteState::Closed || state == TVYRXMLWriteState::Error)
    return;
  Guarded([&] {
    FWriter->Close();
  });
}

void TVYRXMLWellFormedWriter::WriteStartElement(const String& APrefix, const String& ALocalName)
{
  Guarded([&] {
    // Finishes the parent's start tag first, since its attribute list is reused for the new
    // element.
    FinishStartTagIfOpen();
    if (ALocalName.empty())
      throw EVYRXMLArgumentException(L"The empty string is not a valid local name.");
    CheckName(ALocalName);
    if (!APrefix.empty())
      CheckName(APrefix);
    FWriter->WriteStartElement(APrefix, ALocalName);
    // Stores the top as it stood before this element's own declarations. If the parent's reaches
    // index 2 and this element adds one at 3, its end returns the top to 2.
    FElementScopes.push_back(TElementScope{APrefix, FNamespaceTop});
    ++FScopeTop;
    FAttrCount = 0;
    FAttrKeys.clear();
  });
}

void TVYRXMLWellFormedWriter::EndElement(bool AFull)
{
  Guarded([&] {
    // An element without content comes here with its attributes and prefixes still unchecked.
    if (FWriter->GetWriteState() == TVYRXMLWriteState::Element)
      FinishStartTag();
    if (FScopeTop == 0)
    {
      if (AFull)
        throw EVYRXMLException(L"There was no XML start tag open.");
      throw EVYRXMLArgumentException(L"There was no XML start tag open.");
    }
    if (AFull)
      FWriter->WriteFullEndElement();
    else
      FWriter->WriteEndElement();
    // The declarations of the element go out of scope with it.
    FNamespaceTop = FElementScopes[FScopeTop].NamespaceTop;
    FNamespaces.resize(static_cast<size_t>(FNamespaceTop) + 1);
    FElementScopes.pop_back();
    --FScopeTop;
  });
}

void TVYRXMLWellFormedWriter::WriteEndElement()
{
  EndElement(false);
}

void TVYRXMLWellFormedWriter::WriteFullEndElement()
{
  EndElement(true);
}

void TVYRXMLWellFormedWriter::WriteStartAttribute(const String& APrefix, const String& ALocalName)
{
  Guarded([&] {
    CheckName(ALocalName);
    // Starts each attribute as an ordinary one; the two declaration forms below, xmlns:p="..." and
    // xmlns="...", turn the flag on until WriteEndAttribute.
    FNamespaceDeclaration = false;
    if (!APrefix.empty())
    {
      CheckName(APrefix);
      if (APrefix == L"xmlns")
      {
        if (ALocalName == L"xml" || ALocalName == L"xmlns")
          throw EVYRXMLArgumentException(Format(L"The %s is invalid for local name", {ALocalName}));
        FNamespaceDeclaration = true;
        FDeclaredPrefix = ALocalName;
        FNamespaceUri.clear();
      }
    }
    else if (ALocalName == L"xmlns")
    {
      FNamespaceDeclaration = true;
      FDeclaredPrefix.clear();
      FNamespaceUri.clear();
    }
    // The raw writer goes first: it refuses an attribute after content before the name is
    // recorded.
    FWriter->WriteStartAttribute(APrefix, ALocalName);
    AddAttributeName(APrefix, ALocalName);
  });
}

void TVYRXMLWellFormedWriter::WriteEndAttribute()
{
  Guarded([&] {
    if (FNamespaceDeclaration)
    {
      // The binding is added when the value is complete. It takes effect for the very element that
      // holds it, since that start tag is checked later.
      FNamespaces.push_back(TNamespace{FNamespaceUri, FDeclaredPrefix});
      ++FNamespaceTop;
      FNamespaceDeclaration = false;
    }
    FWriter->WriteEndAttribute();
  });
}

void TVYRXMLWellFormedWriter::WriteCData(const String& AText)
{
  Guarded([&] {
    FinishStartTagIfOpen();
    FWriter->WriteCData(AText);
  });
}

void TVYRXMLWellFormedWriter::WriteComment(const String& AText)
{
  Guarded([&] {
    FinishStartTagIfOpen();
    FWriter->WriteComment(AText);
  });
}

void TVYRXMLWellFormedWriter::WriteText(const Char* ABuffer, int32_t ACount)
{
  Guarded([&] {
    // A value may arrive in several calls, so the parts are joined. The name is kept as given,
    // before escaping: "a&b" is compared as such although the output holds "a&amp;b".
    if (FNamespaceDeclaration && ACount > 0)
      FNamespaceUri.append(ABuffer, static_cast<size_t>(ACount));
    // Text may be the element's first content: its start tag is checked before it, as for any
    // other content.
    FinishStartTagIfOpen();
    FWriter->WriteText(ABuffer, ACount);
  });
}

void TVYRXMLWellFormedWriter::WriteCharEntity(Char AChar)
{
  Guarded([&] {
    // Half a pair is no character and cannot have a reference of its own; WriteSurrogateCharEntity
    // takes both halves.
    if (TVYRXMLCharType::IsSurrogate(AChar))
      throw EVYRXMLArgumentException(L"The surrogate pair is invalid. Missing a low surrogate character.");
    CheckNotInNamespaceDeclaration(L"CharEntity", true);
    FinishStartTagIfOpen();
    FWriter->WriteCharEntity(AChar);
  });
}

void TVYRXMLWellFormedWriter::WriteEntityRef(const String& AName)
{
  Guarded([&] {
    if (AName.empty())
      throw EVYRXMLArgumentException(L"The empty string is not a valid name.");
    CheckName(AName);
    CheckNotInNamespaceDeclaration(L"EntityRef", true);
    FinishStartTagIfOpen();
    FWriter->WriteEntityRef(AName);
  });
}

void TVYRXMLWellFormedWriter::WriteRaw(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount)
{
  Guarded([&] {
    if (ABuffer.empty())
      throw EVYRXMLArgumentNullException(L"buffer");
    if (AIndex < 0)
      throw EVYRXMLArgumentOutOfRangeException(L"index");
    // With the index known not to be negative, the count is compared with what remains: 10
    // characters and index 4 allow at most 6. The size is widened to 64 bits, so nothing
    // overflows.
    if (ACount < 0 || int64_t(ACount) > int64_t(ABuffer.size()) - AIndex)
      throw EVYRXMLArgumentOutOfRangeException(L"count");
    CheckNotInNamespaceDeclaration(L"Raw", false);
    FinishStartTagIfOpen();
    FWriter->WriteRaw(ABuffer, AIndex, ACount);
  });
}

void TVYRXMLWellFormedWriter::WriteRaw(const String& AText)
{
  Guarded([&] {
    CheckNotInNamespaceDeclaration(L"Raw", false);
    FinishStartTagIfOpen();
    FWriter->WriteRaw(AText);
  });
}

void TVYRXMLWellFormedWriter::WriteSurrogateCharEntity(Char ALowChar, Char AHighChar)
{
  Guarded([&] {
    // The raw writer computes the code point without checking, so halves in the wrong ranges or
    // swapped must be stopped here.
    if (!TVYRXMLCharType::IsHighSurrogate(AHighChar) || !TVYRXMLCharType::IsLowSurrogate(ALowChar))
      throw EVYRXMLInvalidSurrogatePairException(ALowChar, AHighChar);
    CheckNotInNamespaceDeclaration(L"CharEntity", true);
    FinishStartTagIfOpen();
    FWriter->WriteSurrogateCharEntity(ALowChar, AHighChar);
  });
}
