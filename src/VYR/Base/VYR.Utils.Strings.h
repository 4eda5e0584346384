// Text routines of the library: encodings and text files, code-page conversions, UTF-8 and
// UTF-16, size, time and version formatting, text codecs and fuzzy search. The basic routines
// (builder, comparison, search, case, splitting, replacing, text forms of numbers) are in
// VYR.Utils.Strings.Routines.h, which this header includes.
// Positions in strings are 1-based; positions in buffers and builders are 0-based.
#pragma once
#include "Layer.Base.Text.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Generics.Collections.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Utils.Strings.Routines.h"

// ---------------------------------------------------------------------------------------------
// Encodings and text files. A UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF)
// byte-order mark decides the encoding of a text; without one the caller's encoding applies,
// else the system ANSI code page. Text that does not decode (only UTF-8 can fail) is read again
// in the ANSI code page.

class TEncoding;
class TStream;

using TVYRCodePageEnumProc = std::function<void(int32_t ACodePage, const String& AName)>;

// The process-wide cache of code-page encodings. Callers never free what it returns.
class VYR_API TVYREncodings : public TObject
{
  VYR_CLASS(TVYREncodings, TObject)
public:
  // 0 gives the ANSI encoding; other code pages are created once and kept for the life of the
  // process ("Invalid code page" when the system does not know one). Any thread may ask.
  static TEncoding* Get(int32_t ACodePage);
  // "utf-8" gives the class library's shared UTF-8 encoding; other IANA names their code page's
  // cached encoding ("Invalid encoding name" for names the class library does not know).
  static TEncoding* Get(const String& AName);
  static TEncoding* Default();
  // Code page 20127; the ANSI encoding when the system has no such code page.
  static TEncoding* ASCII();
  // The installed code pages by display name in natural order, after "Default" (0).
  static void EnumAnsiCodePages(const TVYRCodePageEnumProc& AProc);
};

// The mark's length (0, 2 or 3); AEncoding is the encoding it names, else ADefault, else the
// ANSI encoding.
VYR_API int32_t vyDetectEncoding(const TBytes& ABytes, TEncoding*& AEncoding, TEncoding* ADefault);
VYR_API TEncoding* vyDetectEncoding(const void* ABuffer, int32_t ASize, TEncoding* ADefault);
// Reads up to three bytes at the stream's position and leaves it just after the mark (where it
// was when there is none, or when reading raises).
VYR_API TEncoding* vyDetectEncoding(TStream* AStream, TEncoding* ADefault);
// True for the class library's shared UTF-16 little-endian encoding.
VYR_API bool vyIsNativeStringEncoding(TEncoding* AEncoding);
// The text from the stream's position to its end; ADetected is the encoding that the mark or
// AEncoding named, even when the text had to be read in the ANSI code page instead.
VYR_API String vyLoadString(TStream* AStream, TEncoding* AEncoding, TEncoding*& ADetected);
VYR_API String vyLoadString(TStream* AStream, TEncoding* AEncoding);
// An empty text when the file cannot be opened.
VYR_API String vyLoadString(const String& AFileName, TEncoding* AEncoding);
// A nil encoding writes raw UTF-16 little-endian units (and the FF FE mark when asked).
VYR_API void vySaveString(TStream* AStream, const String& AText, TEncoding* AEncoding, bool AWriteBOM);
// Creates (or replaces) the file; raises when it cannot be created.
VYR_API void vySaveString(const String& AFileName, const String& AText, TEncoding* AEncoding, bool AWriteBOM);

// ---------------------------------------------------------------------------------------------
// Code-page conversions. A negative code page stands for DefaultCodePage where noted.

// Unmappable characters become the code page's default character; negative: DefaultCodePage.
VYR_API AnsiString vyUStringToAnsiString(const String& AText, int32_t ACodePage = -1);
// The code page goes to the system as it is (0 is the system ANSI code page).
VYR_API String vyUStringFromAnsiString(const AnsiString& AText, int32_t ACodePage);
VYR_API String vyUStringFromAnsiString(const AnsiChar* ABuffer, int32_t ALength, int32_t ACodePage);
VYR_API String vyUStringFromAnsiString(const AnsiString& AText);
VYR_API Char vyUStringFromAnsiString(AnsiChar AChar);
// Negative: DefaultCodePage.
VYR_API String vyStringFromAnsiString(const AnsiString& AText, int32_t ACodePage = -1);
VYR_API AnsiString vyStringToAnsiString(const String& AText, int32_t ACodePage = -1);
// The system ANSI code page, whatever DefaultCodePage holds.
VYR_API AnsiString vyAString(const String& AText);
VYR_API String vyString(const AnsiString& AText);
inline String vyString(const String& AText)
{
  return AText;
}
inline String vyUString(const String& AText)
{
  return AText;
}
// True when a character has a code above 126.
VYR_API bool vyStringIsRealUnicode(const String& AText);
// The low byte of each unit.
VYR_API AnsiString vyUStringToBytes(const Char* ABuffer, int32_t ACount);
// One unit per byte, of the byte's value (Latin-1).
VYR_API String vyUStringFromBytes(const TBytes& ABytes);
VYR_API String vyUStringFromBytes(const void* ABuffer, int32_t ACount);

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

// The library's strict UTF-8 decoder. Writes at most ADestCapacity units to ADest (which it
// zero-fills first) or only counts them when ADest is nil; returns the units produced, or -1
// for ill-formed input: a stray continuation byte, a truncated or broken sequence, an overlong
// form, an encoded surrogate, a code point above 10FFFF or a lead byte F8 to FF. A pair that
// does not fit in the rest of the capacity ends the decoding there.
VYR_API int32_t vyUtf8ToUnicode(Char* ADest, int32_t ADestCapacity, const AnsiChar* ASource, int32_t ASourceLength);
// False for an empty buffer.
VYR_API bool vyUtf8IsWellformed(const void* ABuffer, int32_t ALength);
// Empty for empty or ill-formed input.
VYR_API String vyDecodeUtf8(const UTF8String& AText);
inline String vyStringFromUtf8(const UTF8String& AText)
{
  return vyDecodeUtf8(AText);
}
VYR_API UTF8String vyEncodeUtf8(const String& AText);
inline UTF8String vyStringToUtf8(const String& AText)
{
  return vyEncodeUtf8(AText);
}
// Writes at most ADestCapacity - 1 bytes of whole characters and a NUL; returns the bytes
// written with the NUL (with a nil ADest, the bytes needed). Unpaired surrogates become U+FFFD.
VYR_API int32_t vyUnicodeToUtf8(AnsiChar* ADest, int32_t ADestCapacity, const Char* ASource, int32_t ASourceUnits);
// 2 for lead bytes C0 to DF, 3 for E0 to EF, 4 for F0 to F7, else 1.
inline int32_t vyUtf8CharLength(const AnsiChar* ALead)
{
  const uint8_t b = static_cast<uint8_t>(*ALead);
  return b < 0xC0 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : (b < 0xF8 ? 4 : 1)));
}
// 2 at a high surrogate, else 1.
inline int32_t vyCharLength(const Char* AChar)
{
  return *AChar >= 0xD800 && *AChar <= 0xDBFF ? 2 : 1;
}
// 1-based; 1 outside the text.
inline int32_t vyCharLength(const String& AText, int32_t AIndex)
{
  return AIndex >= 1 && static_cast<size_t>(AIndex) <= AText.size() ? vyCharLength(AText.data() + AIndex - 1) : 1;
}

// ---------------------------------------------------------------------------------------------
// Size, time and version formatting

// Size suffixes; the localisation layer may replace them.
extern VYR_API String vyLangSizeSuffixB;
extern VYR_API String vyLangSizeSuffixKB;
extern VYR_API String vyLangSizeSuffixMB;
extern VYR_API String vyLangSizeSuffixGB;

// '1023 B', '4.27 MB' (two decimals with the user's separator); without AAllowGigabytes large
// sizes stay in megabytes ('5120.00 MB').
VYR_API String vyFormatSize(int64_t ASize, bool AAllowGigabytes);

enum TVYRFormatTimePart { ftpMilliSeconds, ftpSeconds, ftpMinutes, ftpHours, ftpDays };
using TVYRFormatTimeParts = TSet<TVYRFormatTimePart, 5>;

// Durations as text ('3:07', '1:02:03', '00:03:07.250') and back.
class VYR_API TVYRTimeFormat : public TObject
{
  VYR_CLASS(TVYRTimeFormat, TObject)
public:
  static String Format(int64_t AMilliSeconds, TVYRFormatTimeParts AParts, bool ASuppressZeroValues);
  static String FormatEx(float ASeconds, TVYRFormatTimeParts AParts, bool ASuppressZeroValues);
  // The value is first rounded up to a whole number of the smallest requested part; each part
  // has two digits at least, except a leading one when zero values are suppressed, where a
  // leading zero day or hour part vanishes. Milliseconds follow a "." with three digits.
  static String FormatEx(float ASeconds, TVYRFormatTimeParts AParts, const String& ASeparator, bool ASuppressZeroValues);
  // A separator given as a literal would otherwise bind to the boolean overload.
  static String FormatEx(float ASeconds, TVYRFormatTimeParts AParts, const Char* ASeparator) = delete;
  // m:ss, h:mm:ss or d:hh:mm:ss as the value needs.
  static String FormatEx(float ASeconds);
  // "parts;separator;flags": parts by letter (Z milliseconds, S seconds, M minutes, H hours,
  // D days), the separator (":" when the field is absent), and Z in the flags to suppress zero
  // values: 'SMH;:;Z'.
  static String FormatEx(float ASeconds, const String& AFormat);
  // Reads m:ss, mm:ss, h:mm:ss or hh:mm:ss with optional ".milliseconds", which must end at a
  // character of code 32 or below, ")" or "]". On success the pointer is left on that character.
  static bool Parse(const Char*& AText, double& ASeconds);
  // The same after skipping leading characters of code 1 to 32.
  static bool Parse(const String& AText, double& ASeconds);
};

// The library's version: the version number 5302 is 5.3.0 (its last digit is not shown).
struct VYR_API TVYRAppVersion
{
  TDateTime BuildDate;
  int32_t BuildNumber;
  String BuildSuffix;
  uint16_t MajorVersion;
  uint8_t MinorVersion;
  uint8_t Release;

  // ABuildDate -1 stands for now.
  static TVYRAppVersion Create(int32_t AVersion, int32_t ABuildNumber, const String& ABuildSuffix, TDateTime ABuildDate);
  int32_t ID() const;
  // '5.3.0.2431 beta'
  String ToString() const;
  // 'v5.3.0.2431 beta (17.03.2024)'
  String ToDisplayString() const;
  // '5.3.0.2431', with the build number always.
  String ToScriptString() const;
  // '(dd.MM.yyyy)'
  static String FormatBuildDate(TDateTime ADate);
};

// ---------------------------------------------------------------------------------------------
// Text codecs. None of them raises for bad input: they answer false, -1, a status or an
// unchanged text.

class TMemoryStream;

// Bytes as lower-case hexadecimal digits, high nibble first, and back.
class VYR_API TVYRHexcode : public TObject
{
  VYR_CLASS(TVYRHexcode, TObject)
public:
  static constexpr const Char* Map = L"0123456789abcdef";

  static String Encode(const void* ABuffer, int32_t ACount);
  // The whole stream: a memory stream in place, any other from position 0 to its size.
  static String Encode(TStream* AStream);
  static String Encode(uint8_t AValue);
  static String Encode(AnsiChar AValue);
  // Four digits, high byte first.
  static String Encode(Char AValue);
  // Writes the four digits at AOutput and returns the position after them.
  static Char* Encode(Char AValue, Char* AOutput);
  // The whole file; raises the file stream's open error.
  static String EncodeFile(const String& AFileName);
  static String EncodeString(const AnsiString& AText);
  // The digits of the text's UTF-8 bytes.
  static String EncodeString(const String& AText);

  // "0" to "9", "A" to "F", "a" to "f".
  static bool Decode(Char ADigit, uint8_t& AValue);
  static bool Decode(Char AHigh, Char ALow, uint8_t& AValue);
  // The byte, or 0 when either is not a digit.
  static uint8_t Decode(Char AHigh, Char ALow);
  // Writes the bytes at the stream's position. Fails for an empty or odd-length text; at the
  // first pair that is not hexadecimal the stream is cut back to the position it had and the
  // result is false.
  static bool Decode(const String& AText, TStream* AStream);
  // The decoded bytes read as UTF-8 (raises the encoding error when they are not UTF-8); empty
  // when the text is not hexadecimal.
  static String DecodeString(const String& AText);
};

// Base64 with the standard alphabet and "=" padding, without line breaks.
class VYR_API TVYRMimecode : public TObject
{
  VYR_CLASS(TVYRMimecode, TObject)
public:
  static constexpr const char* EncodeTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The value of each alphabet character, 0 for "=", 255 for anything else.
  static const uint8_t DecodeTable[256];

  // Writes the text at the stream's position; returns the characters written (0 for ACount < 1).
  static int32_t Encode(const void* ABuffer, int32_t ACount, TStream* AStream);
  // A new memory stream holding the text, at position 0; the caller frees it.
  static TMemoryStream* Encode(const void* ABuffer, int32_t ACount);
  static String EncodeBytes(const void* ABuffer, int32_t ACount);
  static String EncodeBytes(const TBytes& ABytes);
  static int32_t EncodeString(const AnsiString& AText, TStream* AStream);
  // The text's UTF-16 little-endian bytes.
  static int32_t EncodeString(const String& AText, TStream* AStream);

  // Writes the bytes at the stream's position and returns their count, or -1 (writing nothing)
  // when a character is not of the alphabet. A last group of two or three characters may come
  // without padding; no white space is accepted.
  static int32_t Decode(const AnsiChar* ABuffer, int32_t ACount, TStream* AStream);
  // Replaces the stream's contents with the bytes and rewinds it; on failure the stream is left
  // empty.
  static bool Decode(const AnsiString& AText, TStream* AStream);
  // Empty for invalid input.
  static TBytes DecodeBytes(const AnsiString& AText);
  static TBytes DecodeBytes(const String& AText);
};

enum TVYRPunycodeStatus { apcOK, apcErrorBadInput, apcErrorInsufficientBuffer, apcErrorOverflow };

// Punycode (RFC 3492) for internationalised domain labels; the code points are the text's
// UTF-16 units.
class VYR_API TVYRPunycode : public TObject
{
  VYR_CLASS(TVYRPunycode, TObject)
public:
  static constexpr int32_t Base = 36;
  static constexpr int32_t TMin = 1;
  static constexpr int32_t TMax = 26;
  static constexpr int32_t Skew = 38;
  static constexpr int32_t Damp = 700;
  static constexpr int32_t InitialBias = 72;
  static constexpr int32_t InitialN = 128;
  static constexpr AnsiChar Delimiter = '-';

  // With a nil output only the needed length is computed; otherwise AOutputLength is the
  // output's capacity on entry and the length written on return.
  static TVYRPunycodeStatus Encode(const Char* AInput, int32_t ACount, int32_t& AOutputLength, AnsiChar* AOutput);
  // False (and an empty output) when encoding fails or the text is plain ASCII.
  static bool Encode(const String& AText, AnsiString& AOutput);
  // The Punycode form, or the text in the system ANSI code page when it needs none.
  static AnsiString Encode(const String& AText);
  static TVYRPunycodeStatus Decode(const AnsiChar* AInput, int32_t ACount, int32_t& AOutputLength, Char* AOutput);
  // The input widened from the system ANSI code page when it does not decode.
  static String Decode(const AnsiString& AText);
  // Each label that needs it becomes "xn--" and its Punycode: 'bücher.example' gives
  // 'xn--bcher-kva.example'.
  static AnsiString EncodeDomain(const String& AText);
  static String DecodeDomain(const AnsiString& AText);

  static int32_t AdaptBias(int32_t ADelta, int32_t ANumPoints, bool AFirstTime);
  // 0 to 25 as "a" to "z", 26 to 35 as "0" to "9".
  static AnsiChar EncodeDigit(int32_t ADigit);
  // The digit's value, Base for anything that is not a digit.
  static int32_t DecodeDigit(AnsiChar AChar);
};

// Russian Cyrillic to Latin letters and back, for search keys and file names.
class VYR_API TVYRTranslit : public TObject
{
  VYR_CLASS(TVYRTranslit, TObject)
public:
  // The Latin form of each letter of "абвгдеёжзийклмнопрстуфхцчшщьыъэюя", in that order.
  static constexpr const Char* Translit[33] = {L"a", L"b", L"v", L"g", L"d", L"e", L"yo", L"zh", L"z", L"i", L"i'",
      L"k", L"l", L"m", L"n", L"o", L"p", L"r", L"s", L"t", L"u", L"f", L"h", L"ts", L"ch", L"sh", L"sch", L"'", L"y",
      L"'", L"e", L"yu", L"ya"};

  // 'Щука' gives 'Schuka'; characters other than the 33 letters are copied.
  static String Encode(const String& AText);
  // Longest match first (three, two, one character), the first letter in alphabet order
  // winning: the apostrophe gives ь and 'e' gives е.
  static String Decode(const String& AText);
};

// ---------------------------------------------------------------------------------------------
// Fuzzy search and text comparison

class TStrings;
class TVYRCriticalSection;

// The matcher of quick-search boxes and filters: a text matches when every word of the value
// occurs in it, in any order, ignoring (by default) case, accents and punctuation; a value in
// quotes is one phrase. Each part of a text satisfies one word only, so a word typed twice needs
// two occurrences. SetValue and a whole comparison run under the object's lock, so threads that
// filter in parallel may share one search string:
//   s->BeginComparing();
//   s->AddToCompare(title);
//   s->AddToCompare(artist);
//   bool found = s->EndComparing();
class VYR_API TVYRSearchString : public TObject
{
  VYR_CLASS(TVYRSearchString, TObject)
public:
  TVYRSearchString();
  TVYRSearchString(const String& AValue, bool AIgnoreCase);
  ~TVYRSearchString() override;

  // One call: BeginComparing, AddToCompare and EndComparing.
  bool Compare(const String& AText);
  // Takes the lock until EndComparing and clears the found flags.
  void BeginComparing();
  void AddToCompare(const String& AText);
  // True when every word was found (also for an empty value); releases the lock.
  bool EndComparing();
  // The form that words and texts are compared in.
  String PrepareString(const String& AText) const;

  bool Empty() const { return FEmpty; }
  String Value() const;
  void SetValue(const String& AValue);
  bool GetValueIsNumeric() const;
  bool ValueIsNumeric() const { return GetValueIsNumeric(); }
  // Changing a flag or the separator prepares the value again.
  bool IgnoreCase() const { return FIgnoreCase; }
  void SetIgnoreCase(bool AValue);
  bool IgnoreDiacritics() const { return FIgnoreDiacritics; }
  void SetIgnoreDiacritics(bool AValue);
  bool IgnorePunctuation() const { return FIgnorePunctuation; }
  void SetIgnorePunctuation(bool AValue);
  Char Separator() const { return FSeparator; }
  void SetSeparator(Char AValue);

protected:
  // Writes the prepared form of the text to AResult; descendants may normalise further.
  virtual void Prepare(const String& AText, String& AResult) const;

private:
  // Sets a flag or the separator and prepares the value again.
  template <class T>
  void SetOption(T& AField, T AValue);
  void UpdateWords();
  bool AllFound() const;

  TVYRCriticalSection* FLock;
  bool FEmpty = true;
  bool FIgnoreCase = true;
  bool FIgnoreDiacritics = true;
  bool FIgnorePunctuation = true;
  std::vector<String> FWords;
  std::vector<bool> FFound;
  Char FSeparator = L' ';
  String FValue;
  // The prepared text of the running comparison (guarded by the lock).
  String FBuffer;
};

// Every "*"-separated piece of the mask occurs in the text, in any order, ignoring case:
// '*.mp3' matches 'Song.MP3'.
VYR_API bool vyCompareStringByMask(const String& AMask, const String& AText);

// The longest common subsequence of two sequences, and from it a similarity ratio and a
// difference list. The table takes (count A + 1) x (count B + 1) x 4 bytes: meant for short texts
// (titles, names, lines); a table that cannot be had raises EOutOfMemory.
class VYR_API TVYRLCSCalculator : public TObject
{
  VYR_CLASS(TVYRLCSCalculator, TObject)
public:
  enum TDiffState { tsEquals, tsInserted, tsDeleted };
  // True when element AIndexA of A equals element AIndexB of B.
  using TDiffCompareProc = std::function<bool(int32_t AIndexA, int32_t AIndexB)>;
  // One step: an index into A for tsEquals and tsDeleted, into B for tsInserted.
  using TDiffResultProc = std::function<void(int32_t AIndex, TDiffState AState)>;
  using TDiffItem = TPair<Char, TDiffState>;
  using TDiffList = TVYRListOf<TDiffItem>;

  // The steps in order. Equal elements count only in runs of at least AMinRun along the
  // diagonal; isolated ones come out as a deletion plus an insertion. An insertion from B wins
  // a tie over a deletion from A.
  static void Difference(int32_t ACountA, int32_t ACountB, const TDiffCompareProc& ACompare, const TDiffResultProc& AResult,
      int32_t AMinRun);
  // Equal steps (case ignored, runs of 2) over the greater length; 1 for two empty texts.
  static double Compliance(const String& A, const String& B);
  // The same over lines, compared ignoring case.
  static double Compliance(TStrings* A, TStrings* B);
  // A new list (the caller frees it): the character of B for insertions, of A otherwise;
  // characters compared exactly, runs of 2.
  static TDiffList* Difference(const String& A, const String& B);
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Strings_TVYREncodings_ClassConstructor();
void VYR_Utils_Strings_TVYREncodings_ClassDestructor();
void VYR_Utils_Strings_Initialization();
void VYR_Utils_Strings_Finalization();
