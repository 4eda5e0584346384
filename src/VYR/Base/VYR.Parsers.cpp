/*
 * Cuts text into tokens that point into the scanned buffer, and offers standalone helpers for
 * lines, delimited pieces, quotes and case-blind comparison. Initialize sets a cursor of position
 * and remaining length; GetToken then calls the virtual FetchToken, which classifies by the
 * current character sets and moves that cursor, until ShouldSkipToken lets a token through. Since
 * tokens are only pointers, they are valid just as long as the held text or the caller's buffer
 * stays unchanged. The comparer at the end shares its case folding with vyCompareTokens, so
 * equality and hash agree.
 */
#include "VYR.Parsers.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <cwchar>

VYR_IMPLEMENT_CLASS(TVYRParser, TObject)
VYR_IMPLEMENT_CLASS(TVYRTokenComparer, TInterfacedObject)

namespace
{
// Independent of the locale: "a" (97) becomes "A" (65), while a letter such as "é" passes
// unchanged. Equality and hashing both depend on this one folding.
constexpr Char AsciiUpper(Char AChar)
{
  return AChar >= L'a' && AChar <= L'z' ? static_cast<Char>(AChar - (L'a' - L'A')) : AChar;
}

// The token's characters against the start of S, compared as Compare does.
bool SameStart(const TVYRParserToken& AToken, const String& S, bool AIgnoreCase)
{
  // Reads n characters from the token without checking its length, so callers must first make sure
  // that it holds at least that many.
  const int32_t n = static_cast<int32_t>(S.size());
  // An empty S matches before Data is touched, which may be null in a reset token.
  if (n == 0)
    return true;
  if (AIgnoreCase)
    return vyCompareStrings(AToken.Data, S.data(), n, n, true) == 0;
  return std::wmemcmp(AToken.Data, S.data(), static_cast<size_t>(n)) == 0;
}

bool IsQuoteChar(Char AChar)
{
  return AChar == L'"' || AChar == L'\'';
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRParserToken

String TVYRParserToken::ToString() const
{
  return Data && DataLength > 0 ? String(Data, static_cast<size_t>(DataLength)) : String();
}

bool TVYRParserToken::Compare(const String& S, bool AIgnoreCase) const
{
  return static_cast<size_t>(DataLength) == S.size() && SameStart(*this, S, AIgnoreCase);
}

bool TVYRParserToken::StartsWith(const String& S, bool AIgnoreCase) const
{
  // The sign is tested before the cast, because a negative length would turn into a huge unsigned
  // one and pass the size test.
  return DataLength >= 0 && static_cast<size_t>(DataLength) >= S.size() && SameStart(*this, S, AIgnoreCase);
}

// ---------------------------------------------------------------------------------------------
// TVYRParser

const String TVYRParser::DefaultDelimiters =
    String(L"%=:+-\\/*;,|(){}<>[].@#$^&?!\"' \r\n\t") + Char(0) + L"\u00AB\u00BB\u201C\u201D_";
const String TVYRParser::DefaultQuotes = L"\"'";
// The NUL is appended as a character of its own, since a string built from a literal ends at the
// first NUL.
const String TVYRParser::DefaultSpaces = String(L" \r\n\t") + Char(0);

TVYRParser::TVYRParser() : TVYRParser(DefaultDelimiters, DefaultQuotes, DefaultSpaces)
{
}

TVYRParser::TVYRParser(const String& ADelimiters) : TVYRParser(ADelimiters, DefaultQuotes, DefaultSpaces)
{
}

TVYRParser::TVYRParser(const String& ADelimiters, const String& AQuotes) : TVYRParser(ADelimiters, AQuotes, DefaultSpaces)
{
}

TVYRParser::TVYRParser(const String& ADelimiters, const String& AQuotes, const String& ASpaces)
    : FDelimiters(ADelimiters), FQuotes(AQuotes), FSpaces(ASpaces)
{
}

void TVYRParser::Initialize(const String& AText)
{
  FText = AText;
  // Points into the parser's own copy, so the scan does not depend on AText afterwards.
  FScanPosition = FText.data();
  FScanRemaining = static_cast<int32_t>(FText.size());
}

void TVYRParser::Initialize(const Char* ABuffer, int32_t ALength)
{
  FText.clear();
  FText.shrink_to_fit();
  FScanPosition = ABuffer;
  // A null buffer or a negative length gives an empty scan, and GetToken then returns false at
  // once.
  FScanRemaining = ABuffer ? std::max(ALength, 0) : 0;
}

bool TVYRParser::GetToken(TVYRParserToken& AToken)
{
  while (FScanRemaining > 0)
  {
    AToken.Reset();
    const Char* before = FScanPosition;
    // A false result after the position has moved is not the end: the loop goes on from the new
    // position.
    if (FetchToken(FScanPosition, FScanRemaining, AToken))
    {
      if (!ShouldSkipToken(AToken))
        return true;
    }
    else if (FScanPosition == before)
      break; // a descendant that reads nothing here would never get further
  }
  AToken.Reset();
  return false;
}

bool TVYRParser::GetToken(TVYRParserToken& AToken, const String& ADelimiters)
{
  // The swap puts the caller's set in place and leaves the old one in saved; the guard swaps them
  // back on return or on an exception. Working on a copy also allows passing the parser's own
  // Delimiters().
  String saved = ADelimiters;
  FDelimiters.swap(saved);
  TLeaveGuard restore([&] { FDelimiters.swap(saved); });
  return GetToken(AToken);
}

bool TVYRParser::GetToken(TVYRParserToken& AToken, const String& ADelimiters, const String& AQuotes, const String& ASpaces)
{
  String delimiters = ADelimiters, quotes = AQuotes, spaces = ASpaces;
  FDelimiters.swap(delimiters);
  FQuotes.swap(quotes);
  FSpaces.swap(spaces);
  TLeaveGuard restore([&] {
    FDelimiters.swap(delimiters);
    FQuotes.swap(quotes);
    FSpaces.swap(spaces);
  });
  return GetToken(AToken);
}

bool TVYRParser::FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken)
{
  if (ARemaining <= 0)
    return false;
  const Char c = *APosition;
  AToken.Data = APosition;
  // The order of the tests matters: the default delimiters also contain the spaces and quotes,
  // which would all be reported as ttDelimiter if that test came first.
  if (IsSpace(c))
  {
    AToken.DataLength = 1;
    AToken.TokenType = ttSpace;
    MoveToNext(APosition, ARemaining);
    return true;
  }
  if (IsQuote(c))
  {
    if (FQuotedTextAsSingleTokens)
    {
      // For "ab" in double quotes, first is one past start and the scan stops at the closing
      // quote, giving length 2. Without unquoting, Data goes back to start and the length becomes
      // 4. Only the same character that opened the string closes it, and an empty pair yields a
      // token of length 0.
      const Char* const start = APosition;
      const int32_t remaining = ARemaining;
      MoveToNext(APosition, ARemaining);
      const Char* const first = APosition;
      while (ARemaining > 0 && *APosition != c)
        MoveToNext(APosition, ARemaining);
      if (ARemaining > 0)
      {
        AToken.Data = first;
        AToken.DataLength = static_cast<int32_t>(APosition - first);
        AToken.TokenType = ttQuotedString;
        MoveToNext(APosition, ARemaining);
        if (!FQuotedTextAsSingleTokensUnquote)
        {
          AToken.Data = start;
          AToken.DataLength += 2;
        }
        return true;
      }
      // Unclosed: the quote stands alone and the text after it is read again.
      APosition = start;
      ARemaining = remaining;
    }
    AToken.DataLength = 1;
    AToken.TokenType = ttQuote;
    MoveToNext(APosition, ARemaining);
    return true;
  }
  if (IsDelimiter(c))
  {
    AToken.DataLength = 1;
    AToken.TokenType = ttDelimiter;
    MoveToNext(APosition, ARemaining);
    return true;
  }
  // Only a delimiter ends a word. With "," as the sole delimiter, "ab cd,e" gives "ab cd", as a
  // space or quote inside a word is not tested for.
  while (ARemaining > 0 && !IsDelimiter(*APosition))
    MoveToNext(APosition, ARemaining);
  AToken.DataLength = static_cast<int32_t>(APosition - AToken.Data);
  AToken.TokenType = ttWord;
  return AToken.DataLength > 0;
}

bool TVYRParser::ShouldSkipToken(const TVYRParserToken& AToken)
{
  switch (AToken.TokenType)
  {
  case ttQuote:
    return FSkipQuotes;
  case ttSpace:
    return FSkipSpaces;
  case ttDelimiter:
    return FSkipDelimiters;
  // Words, quoted strings and the kinds of descendants always pass; FSkipQuotes concerns lone
  // quote marks only.
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Free routines

bool vyExtractLine(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken)
{
  AToken.Reset();
  AToken.Data = APosition;
  while (ARemaining > 0)
  {
    const Char c = *APosition;
    if (c == L'\n')
    {
      TVYRParser::MoveToNext(APosition, ARemaining);
      break;
    }
    if (c == L'\r')
    {
      TVYRParser::MoveToNext(APosition, ARemaining);
      // CR LF counts as one line break; otherwise the LF would show up as an extra empty line.
      // "ab", CR, LF, "cd" gives length 2 and leaves the position at "c".
      if (ARemaining > 0 && *APosition == L'\n')
        TVYRParser::MoveToNext(APosition, ARemaining);
      break;
    }
    ++AToken.DataLength;
    TVYRParser::MoveToNext(APosition, ARemaining);
  }
  // False alone does not mean the end: a caller that must keep empty lines has to look at
  // ARemaining.
  return AToken.DataLength > 0;
}

bool vyExtractString(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken, Char ADelimiter)
{
  AToken.Reset();
  AToken.Data = APosition;
  while (ARemaining > 0)
  {
    const Char c = *APosition;
    // The position moves before the test, so the delimiter is consumed but not counted. "a;;b" cut
    // at ";" gives "a", an empty piece with a false result, then "b".
    TVYRParser::MoveToNext(APosition, ARemaining);
    if (c == ADelimiter)
      break;
    ++AToken.DataLength;
  }
  return AToken.DataLength > 0;
}

String vyExtractString(const String& AText, const String& AHead, const String& ATail)
{
  int32_t head, tail;
  return vyExtractString(AText, AHead, ATail, head, tail);
}

String vyExtractString(const String& AText, const String& AHead, const String& ATail, int32_t& AHeadPosition,
    int32_t& ATailPosition)
{
  ATailPosition = 0;
  AHeadPosition = vyPos(AHead, AText, true);
  if (AHeadPosition == 0)
    return String();
  // Positions are 1-based, hence the start - 1 for substr. In "x[ab]y" with "[" and "]" the head
  // is at 2, start is 3 and the tail at 5, so two characters from index 2 are taken: "ab".
  const int32_t start = AHeadPosition + static_cast<int32_t>(AHead.size());
  if (ATail.empty())
  {
    ATailPosition = static_cast<int32_t>(AText.size()) + 1;
    return AText.substr(static_cast<size_t>(start - 1));
  }
  ATailPosition = vyPos(ATail, AText, true, start);
  if (ATailPosition == 0)
    return String();
  return AText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(ATailPosition - start));
}

bool vyUnquot(String& S)
{
  // At least two characters are required, so that a lone quote does not count as its own closing
  // one. One pair is removed per call.
  if (S.size() < 2 || !IsQuoteChar(S.front()) || S.back() != S.front())
    return false;
  S = S.substr(1, S.size() - 2);
  return true;
}

bool vyUnquot(TVYRParserToken& AToken)
{
  if (!AToken.Data || AToken.DataLength < 2 || !IsQuoteChar(AToken.Data[0]) || AToken.Data[AToken.DataLength - 1] != AToken.Data[0])
    return false;
  // Only the token's bounds shrink; the scanned text and TokenType stay as they are.
  ++AToken.Data;
  AToken.DataLength -= 2;
  return true;
}

bool vyCompareTokens(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB)
{
  if (ALengthA != ALengthB)
    return false;
  for (int32_t i = 0; i < ALengthA; ++i)
    if (A[i] != B[i] && AsciiUpper(A[i]) != AsciiUpper(B[i]))
      return false;
  return true;
}

bool vyCompareTokens(const String& A, const String& B)
{
  return vyCompareTokens(A.data(), B.data(), static_cast<int32_t>(A.size()), static_cast<int32_t>(B.size()));
}

bool vyCompareTokens(const String& A, const Char* B, int32_t ALengthB)
{
  return vyCompareTokens(A.data(), B, static_cast<int32_t>(A.size()), ALengthB);
}

// ---------------------------------------------------------------------------------------------
// TVYRTokenComparer

bool TVYRTokenComparer::GetInterface(const GUID& AIID, void** AObj)
{
  // The cast selects the comparer base, whose address within the object differs from that of the
  // other base.
  if (IsEqualIID(AIID, IIDOf<IEqualityComparer<String>>()))
  {
    *AObj = static_cast<IEqualityComparer<String>*>(this);
    return true;
  }
  return TInterfacedObject::GetInterface(AIID, AObj);
}

bool STDMETHODCALLTYPE TVYRTokenComparer::Equals(const String& A, const String& B)
{
  return vyCompareTokens(A, B);
}

int32_t STDMETHODCALLTYPE TVYRTokenComparer::GetHashCode(const String& S)
{
  uint32_t h = 0;
  for (Char c : S)
  {
    // Folding here as in vyCompareTokens keeps equal tokens on equal hashes: "ab" and "AB" both
    // give 0x41, then 0x410 + 0x42 = 0x452.
    h = (h << 4) + static_cast<uint32_t>(AsciiUpper(c));
    // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28 and
    // the signed result is never negative.
    const uint32_t g = h & 0xF0000000u;
    h = (h ^ (g >> 24)) & ~g;
  }
  return static_cast<int32_t>(h);
}
