// The character tokenizer behind the command line and the readers of small languages, and the
// routines that cut lines and delimited pieces out of a buffer, remove surrounding quotes and
// compare tokens ignoring the case of ASCII letters. A token never copies text: it points into
// the scanned text.
#pragma once
#include "Layer.Base.Text.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Generics.Defaults.h"

// A piece of the scanned text. TokenType is one of the TVYRParser::tt* kinds (descendants add
// their own from ttUser up).
struct VYR_API TVYRParserToken
{
  // Cleared by the tokenizer; descendants keep what they matched here.
  void* Context;
  const Char* Data;
  int32_t DataLength;
  int32_t TokenType;

  void Reset()
  {
    Context = nullptr;
    Data = nullptr;
    DataLength = 0;
    TokenType = 0;
  }
  String ToString() const;
  // Same length and the same characters; ignoring case compares by the user's locale.
  bool Compare(const String& S, bool AIgnoreCase) const;
  bool StartsWith(const String& S, bool AIgnoreCase) const;
};

class VYR_API TVYRParser : public TObject
{
  VYR_CLASS(TVYRParser, TObject)
public:
  // Token kinds of the base tokenizer.
  static constexpr int32_t ttNone = 0;
  static constexpr int32_t ttSpace = 1;
  static constexpr int32_t ttDelimiter = 2;
  static constexpr int32_t ttQuote = 3;
  static constexpr int32_t ttQuotedString = 4;
  static constexpr int32_t ttWord = 5;
  static constexpr int32_t ttUser = 6;

  // The word delimiters of the string routines, the two quote characters, and space, CR, LF,
  // TAB and NUL.
  static const String DefaultDelimiters;
  static const String DefaultQuotes;
  static const String DefaultSpaces;

  TVYRParser();
  explicit TVYRParser(const String& ADelimiters);
  TVYRParser(const String& ADelimiters, const String& AQuotes);
  TVYRParser(const String& ADelimiters, const String& AQuotes, const String& ASpaces);

  // Holds the text and starts at its first character.
  void Initialize(const String& AText);
  // Scans the caller's buffer, which must outlive the scan.
  void Initialize(const Char* ABuffer, int32_t ALength);

  // The next token that ShouldSkipToken lets through; false (and an empty token) at the end.
  bool GetToken(TVYRParserToken& AToken);
  // The same with other sets for this one call.
  bool GetToken(TVYRParserToken& AToken, const String& ADelimiters);
  bool GetToken(TVYRParserToken& AToken, const String& ADelimiters, const String& AQuotes, const String& ASpaces);

  // Reads one token at APosition: true when it is not empty, and for any quoted string.
  virtual bool FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken);
  virtual bool ShouldSkipToken(const TVYRParserToken& AToken);

  static bool MoveToNext(const Char*& APosition, int32_t& ARemaining)
  {
    if (ARemaining <= 0)
      return false;
    ++APosition;
    --ARemaining;
    return true;
  }
  bool MoveToNextSymbol() { return MoveToNext(FScanPosition, FScanRemaining); }
  static bool Contains(Char AChar, const Char* ASet, int32_t ASetCount)
  {
    for (int32_t i = 0; i < ASetCount; ++i)
      if (ASet[i] == AChar)
        return true;
    return false;
  }

  const Char* ScanPosition() const { return FScanPosition; }
  int32_t ScanRemaining() const { return FScanRemaining; }
  const String& Delimiters() const { return FDelimiters; }
  const String& Quotes() const { return FQuotes; }
  const String& Spaces() const { return FSpaces; }

  bool QuotedTextAsSingleTokens() const { return FQuotedTextAsSingleTokens; }
  void SetQuotedTextAsSingleTokens(bool AValue) { FQuotedTextAsSingleTokens = AValue; }
  bool QuotedTextAsSingleTokensUnquote() const { return FQuotedTextAsSingleTokensUnquote; }
  void SetQuotedTextAsSingleTokensUnquote(bool AValue) { FQuotedTextAsSingleTokensUnquote = AValue; }
  bool SkipDelimiters() const { return FSkipDelimiters; }
  void SetSkipDelimiters(bool AValue) { FSkipDelimiters = AValue; }
  bool SkipQuotes() const { return FSkipQuotes; }
  void SetSkipQuotes(bool AValue) { FSkipQuotes = AValue; }
  bool SkipSpaces() const { return FSkipSpaces; }
  void SetSkipSpaces(bool AValue) { FSkipSpaces = AValue; }

protected:
  bool IsDelimiter(Char AChar) const { return Contains(AChar, FDelimiters.data(), static_cast<int32_t>(FDelimiters.size())); }
  bool IsQuote(Char AChar) const { return Contains(AChar, FQuotes.data(), static_cast<int32_t>(FQuotes.size())); }
  bool IsSpace(Char AChar) const { return Contains(AChar, FSpaces.data(), static_cast<int32_t>(FSpaces.size())); }

private:
  String FDelimiters;
  String FQuotes;
  String FSpaces;
  const Char* FScanPosition = nullptr;
  String FText;
  int32_t FScanRemaining = 0;
  bool FQuotedTextAsSingleTokens = false;
  bool FQuotedTextAsSingleTokensUnquote = true;
  bool FSkipDelimiters = true;
  bool FSkipQuotes = false;
  bool FSkipSpaces = true;
};

// The characters up to the next CR, LF or CR LF, which is consumed; false for an empty line
// (which is consumed too) and at the end.
VYR_API bool vyExtractLine(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken);
// The characters up to the next ADelimiter, which is consumed; false when empty.
VYR_API bool vyExtractString(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken, Char ADelimiter);
// The text between the first AHead and the first ATail after it (both ignoring case); with an
// empty tail the rest of the text; empty when either is missing. The positions are 1-based:
// those of the head and the tail (the text's length + 1 for an empty tail), 0 when not found.
VYR_API String vyExtractString(const String& AText, const String& AHead, const String& ATail);
VYR_API String vyExtractString(const String& AText, const String& AHead, const String& ATail, int32_t& AHeadPosition,
    int32_t& ATailPosition);
// Removes a double quote or apostrophe that both opens and closes the text.
VYR_API bool vyUnquot(String& S);
VYR_API bool vyUnquot(TVYRParserToken& AToken);
// Equal lengths and equal characters after folding ASCII "a" to "z" to upper case (no other
// folding).
VYR_API bool vyCompareTokens(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB);
VYR_API bool vyCompareTokens(const String& A, const String& B);
VYR_API bool vyCompareTokens(const String& A, const Char* B, int32_t ALengthB);

// Keys dictionaries on tokens: equality as vyCompareTokens, the ELF hash of the ASCII-upper-cased
// units, so tokens that compare equal hash alike.
class VYR_API TVYRTokenComparer : public TInterfacedObject, public IEqualityComparer<String>
{
  VYR_CLASS(TVYRTokenComparer, TInterfacedObject)
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool GetInterface(const GUID& AIID, void** AObj) override;

  bool STDMETHODCALLTYPE Equals(const String& A, const String& B) override;
  int32_t STDMETHODCALLTYPE GetHashCode(const String& S) override;
};
