// Module VYR.Utils.Strings, its lower half: the string builder and its pool, comparison
// (locale-aware and natural order), search with a whole-word option, replacing, splitting, case
// changes, and the text forms of numbers, points, rectangles and fonts that settings files store.
// Encodings, code pages, text codecs, formatting and fuzzy search are in VYR.Utils.Strings.h, a
// layer above. Positions in strings are 1-based; positions in buffers and builders are 0-based.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include <array>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <span>

// A text's length in characters as the library counts them (32-bit).
inline int32_t vyLength(const String& S)
{
  return static_cast<int32_t>(S.size());
}

// The code page of every conversion of 8-bit text that names none; 0 is the system ANSI code
// page.
extern VYR_API int32_t DefaultCodePage;

// ---------------------------------------------------------------------------------------------
// String builder

// A growable UTF-16 buffer. Builders are usually taken from a small process-wide pool with Get
// and handed back with Release, so that formatting code allocates nothing in the steady state:
//   TVYRStringBuilder* b = TVYRStringBuilder::Get(64);
//   TLeaveGuard release([b] { b->Release(); });
//   b->Append(...);
//   return b->ToString();
// Positions are 0-based. A builder belongs to one thread between Get and Release.
class VYR_API TVYRStringBuilder : public TObject
{
  VYR_CLASS(TVYRStringBuilder, TObject)
public:
  explicit TVYRStringBuilder(int32_t ACapacity);
  ~TVYRStringBuilder() override;

  // A pooled builder, emptied and resized to exactly ACapacity, or a new one.
  static TVYRStringBuilder* Get(int32_t ACapacity);
  // Hands the builder back to the pool (or frees it); it must not be used afterwards.
  void Release();

  TVYRStringBuilder* Append(const Char* ABuffer, int32_t ACount)
  {
    if (ACount > 0)
    {
      if (ACount > FCapacity - FDataLength)
        GrowCapacity(static_cast<int32_t>(static_cast<uint32_t>(FDataLength) + static_cast<uint32_t>(ACount)));
      std::memcpy(FData + FDataLength, ABuffer, static_cast<size_t>(ACount) * sizeof(Char));
      FDataLength += ACount;
    }
    return this;
  }
  TVYRStringBuilder* Append(const String& AValue)
  {
    return Append(AValue.data(), static_cast<int32_t>(AValue.size()));
  }
  // A terminated text (so that literals do not fall to the boolean overload).
  TVYRStringBuilder* Append(const Char* AValue)
  {
    return AValue ? Append(AValue, static_cast<int32_t>(std::wcslen(AValue))) : this;
  }
  // ACount units from AStart; a negative ACount takes the rest of the string.
  TVYRStringBuilder* Append(const String& AValue, int32_t AStart, int32_t ACount);
  TVYRStringBuilder* Append(Char AValue)
  {
    if (FDataLength == FCapacity)
      GrowCapacity(FDataLength + 1);
    FData[FDataLength++] = AValue;
    return this;
  }
  // One unit holding the byte's value; no code-page conversion.
  TVYRStringBuilder* Append(AnsiChar AValue)
  {
    return Append(static_cast<Char>(static_cast<uint8_t>(AValue)));
  }
  // ACount units of the array from AStart.
  TVYRStringBuilder* Append(std::span<const Char> AValue, int32_t AStart, int32_t ACount);
  // ACount bytes of the array from AStart, converted from DefaultCodePage.
  TVYRStringBuilder* Append(std::span<const AnsiChar> AValue, int32_t AStart, int32_t ACount);
  // Decimal text of the number.
  TVYRStringBuilder* Append(int8_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint8_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int16_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint16_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int32_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint32_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(long AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(unsigned long AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int64_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint64_t AValue) { return AppendUnsigned(AValue); }
  // The shortest float text with the user's format settings.
  TVYRStringBuilder* Append(double AValue);
  TVYRStringBuilder* Append(float AValue);
  // The currency text with the user's format settings (Currency is a 64-bit integer type here,
  // so it needs its own name).
  TVYRStringBuilder* AppendCurrency(Currency AValue);
  // "True" or "False".
  TVYRStringBuilder* Append(bool AValue);
  // The object's ToString (nothing for nil).
  TVYRStringBuilder* Append(const TObject* AValue);
  // Format of the pattern with the user's format settings.
  TVYRStringBuilder* AppendFormat(const String& APattern, TVarRecs AArgs);
  // The string, then CR LF.
  TVYRStringBuilder* AppendLine();
  TVYRStringBuilder* AppendLine(const String& AValue);
  // Inserts before AIndex; AIndex = DataLength appends.
  TVYRStringBuilder* Insert(int32_t AIndex, const String& AValue);

  int32_t Capacity() const { return FCapacity; }
  // Resizes the storage to exactly ACapacity units (new units are zero).
  void SetCapacity(int32_t ACapacity);
  int32_t DataLength() const { return FDataLength; }
  // Sets the length, growing the storage when needed; exposed units keep what the storage holds.
  void SetDataLength(int32_t AValue);
  // Grows to at least ANeeded units: by half, or to twice ANeeded when that is not enough.
  void GrowCapacity(int32_t ANeeded);
  // The storage (Capacity units).
  Char* Data() const { return FData; }

  String ToString() const override { return String(FData, static_cast<size_t>(FDataLength)); }
  String ToString(int32_t AStart, int32_t ACount) const;
  // The contents without leading and trailing units of code 32 or below.
  String ToTrimmedString() const;

private:
  TVYRStringBuilder* AppendSigned(int64_t AValue);
  TVYRStringBuilder* AppendUnsigned(uint64_t AValue);

  Char* FData = nullptr;
  int32_t FCapacity = 0;
  int32_t FDataLength = 0;
};

// A builder from the pool, handed back on every way out of a scope.
class TVYRPooledStringBuilder
{
public:
  explicit TVYRPooledStringBuilder(int32_t ACapacity) : FBuilder(TVYRStringBuilder::Get(ACapacity)) {}
  ~TVYRPooledStringBuilder() { FBuilder->Release(); }
  TVYRPooledStringBuilder(const TVYRPooledStringBuilder&) = delete;
  TVYRPooledStringBuilder& operator=(const TVYRPooledStringBuilder&) = delete;
  TVYRStringBuilder* operator->() const { return FBuilder; }

private:
  TVYRStringBuilder* FBuilder;
};

// Frees the builders the pool holds (the module's shutdown; not exported).
void vyStringBuilderPoolClear();
// The letter without its diacritic, for the Latin and Cyrillic letters vyRemoveDiacritic knows
// (not exported).
Char vyBaseLetter(Char C);

// ---------------------------------------------------------------------------------------------
// Comparison. Locale comparison is the system's linguistic comparison in the user's default
// locale; results are -1, 0, +1, and -2 when the system call fails.

VYR_API int32_t vyCompareStrings(const String& A, const String& B, bool AIgnoreCase);
VYR_API int32_t vyCompareStrings(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB, bool AIgnoreCase);
// The library's case-insensitive equality: equal lengths and equal ignoring case.
VYR_API bool vySameText(const String& A, const String& B);
VYR_API bool vySameTextEx(const String& AText, std::span<const String> AValues);
inline bool vySameTextEx(const String& AText, std::initializer_list<String> AValues)
{
  return vySameTextEx(AText, std::span<const String>(AValues.begin(), AValues.size()));
}
VYR_API bool vyBeginsWith(const String& AText, const String& APrefix, bool AIgnoreCase);
VYR_API bool vyEndsWith(const String& AText, const String& ASuffix, bool AIgnoreCase);
// Natural order: digit runs compare by value ('a2' before 'a10', 'x007' equals 'x7'), text runs
// by the locale comparison; the ignore-case flag affects only the text runs.
VYR_API int32_t vyLogicalCompare(const String& A, const String& B, bool AIgnoreCase);
VYR_API int32_t vyLogicalCompare(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB, bool AIgnoreCase);

// ---------------------------------------------------------------------------------------------
// Search

// The characters that end a word for whole-word search and capitalisation.
VYR_API bool vyIsWordDelimiter(Char AChar);

VYR_API int32_t vyPos(Char AChar, const String& AText);
VYR_API int32_t vyPos(AnsiChar AChar, const AnsiString& AText);
// First occurrence at or after the 1-based AOffset, 0 if none; ignoring case compares the
// locale upper case of both texts.
VYR_API int32_t vyPos(const String& ASubStr, const String& AText, bool AIgnoreCase, int32_t AOffset = 1);
// With AWholeWords, only an occurrence bounded by the text's edges or word delimiters counts.
VYR_API int32_t vyPos(const String& ASubStr, const String& AText, bool AIgnoreCase, bool AWholeWords, int32_t AOffset = 1);
VYR_API bool vyContains(Char AChar, const String& AText);
VYR_API bool vyContains(AnsiChar AChar, const AnsiString& AText);
VYR_API bool vyContains(const String& ASubStr, const String& AText, bool AIgnoreCase);
// True when the text equals one of the values exactly (case-sensitive).
VYR_API bool vyContains(const String& AText, std::span<const String> AValues);
inline bool vyContains(const String& AText, std::initializer_list<String> AValues)
{
  return vyContains(AText, std::span<const String>(AValues.begin(), AValues.size()));
}
// Byte-wise search from AStartOffset; on success the byte offset of the match from AData. The
// UTF-16 form searches the text's bytes, so a match may start at an odd offset.
VYR_API bool vyFindStringInMemoryA(const AnsiString& AText, const void* AData, NativeInt ADataSize, NativeInt AStartOffset, NativeInt& APosition);
VYR_API bool vyFindStringInMemoryW(const String& AText, const void* AData, NativeInt ADataSize, NativeInt AStartOffset, NativeInt& APosition);
// First occurrence in a terminated buffer (searching NUL finds the terminator), nil if none.
VYR_API Char* vyStrScan(const Char* AStr, Char AChar);
VYR_API AnsiChar* vyStrScan(const AnsiChar* AStr, AnsiChar AChar);
// First occurrence among at most ACount characters, nil if none.
VYR_API Char* vyStrScan(const Char* AStr, int32_t ACount, Char AChar);
VYR_API AnsiChar* vyStrScan(const AnsiChar* AStr, int32_t ACount, AnsiChar AChar);
// Characters before the first NUL, at most AMaxLength; 0 for nil.
VYR_API int32_t vyStrLen(const Char* AStr, int32_t AMaxLength);
VYR_API int32_t vyStrLen(const AnsiChar* AStr, int32_t AMaxLength);
inline int32_t vyCharCount(const String& AText)
{
  return static_cast<int32_t>(AText.size());
}
// How many characters of the text occur in AChars.
VYR_API int32_t vyCharCount(const String& AText, const String& AChars);
VYR_API int32_t vyCharCount(const Char* ABuffer, int32_t ACount, const String& AChars);

// ---------------------------------------------------------------------------------------------
// Case, trimming and copying

VYR_API String vyLowerCase(const String& AText);
VYR_API String vyUpperCase(const String& AText);
VYR_API Char vyLowerCase(Char AChar);
VYR_API Char vyUpperCase(Char AChar);
// Mapped through the system ANSI code page.
VYR_API AnsiChar vyLowerCase(AnsiChar AChar);
VYR_API AnsiChar vyUpperCase(AnsiChar AChar);
// Upper-cases the first letter of every word (rock'n roll -> Rock'n Roll); the rest is
// lower-cased first unless AKeepOtherLetters.
VYR_API String vyAllWordsWithCaptialLetter(const String& AText, bool AKeepOtherLetters);
// Lower-cases the text and upper-cases its first cased character.
VYR_API String vyFirstWordWithCaptialLetter(const String& AText);
// Without leading and trailing characters of code 32 or below.
VYR_API String vyTrim(const String& AText);
// The same for a text that is not needed afterwards: trimmed in place, without a copy.
VYR_API String vyTrim(String&& AText);
// Zero-fills AMaxLength characters of ADest, then copies at most AMaxLength characters (no
// terminator when the text is that long).
VYR_API Char* vyStrLCopy(Char* ADest, const String& ASource, int32_t AMaxLength);
VYR_API AnsiChar* vyStrLCopy(AnsiChar* ADest, const AnsiString& ASource, int32_t AMaxLength);
// A terminated copy on the heap; the caller frees it with FreeMem.
VYR_API Char* vyAllocStr(const String& AText);
VYR_API Char* vyAllocStr(const String& AText, int32_t& ALength);
VYR_API String vyMakeString(const Char* ABuffer, int32_t ALength);
VYR_API String vyMakeString(const Char* AFirst, const Char* ALast);
VYR_API AnsiString vyMakeString(const AnsiChar* ABuffer, int32_t ALength);
VYR_API AnsiString vyMakeString(const AnsiChar* AFirst, const AnsiChar* ALast);
VYR_API int32_t vyStringLength(const Char* AFirst, const Char* ALast);
VYR_API int32_t vyStringLength(const AnsiChar* AFirst, const AnsiChar* ALast);
VYR_API String vyDupeString(const String& AText, int32_t ACount);
inline String IfThenW(bool ACondition, const String& A, const String& B)
{
  return ACondition ? A : B;
}
// A when it is not empty, else B.
inline String IfThenW(const String& A, const String& B)
{
  return A.empty() ? B : A;
}
inline AnsiString IfThenW(const AnsiString& A, const AnsiString& B)
{
  return A.empty() ? B : A;
}

// ---------------------------------------------------------------------------------------------
// Splitting. A receiver gets each segment's first character and the position just past it; it
// clears AContinue to stop.

using TWideExplodeStringReceiveResultProc = std::function<void(const Char* AFirst, const Char* ALast, bool& AContinue)>;
using TAnsiExplodeStringReceiveResultProc =
    std::function<void(const AnsiChar* AFirst, const AnsiChar* ALast, bool& AContinue)>;

// Each character of ADelimiters ends a segment; returns the number of segments delivered (0 for
// an empty text). 'a,,b' gives 'a', '' and 'b'.
VYR_API int32_t vyExplodeString(const Char* ABuffer, int32_t ALength, const String& ADelimiters,
    const TWideExplodeStringReceiveResultProc& AProc);
VYR_API int32_t vyExplodeString(const String& AText, const String& ADelimiters, const TWideExplodeStringReceiveResultProc& AProc);
VYR_API int32_t vyExplodeString(const AnsiChar* ABuffer, int32_t ALength, const AnsiString& ADelimiters,
    const TAnsiExplodeStringReceiveResultProc& AProc);
VYR_API int32_t vyExplodeString(const AnsiString& AText, const AnsiString& ADelimiters, const TAnsiExplodeStringReceiveResultProc& AProc);
// AResult gets one element more than the text has delimiters.
VYR_API int32_t vyExplodeString(const String& AText, const String& ADelimiters, std::vector<String>& AResult);
// Parses up to ACount segments into AValues (0 for a segment that is not a number); values past
// the segments keep theirs. Returns the number of segments parsed.
VYR_API int32_t vyExplodeStringAsIntegerArray(const String& AText, Char ADelimiter, int32_t* AValues, int32_t ACount);

// ---------------------------------------------------------------------------------------------
// Replacing

// Every non-overlapping occurrence replaced; an empty pattern is never found.
VYR_API String vyStringReplace(const String& AText, const String& AOldPattern, const String& ANewPattern, bool AIgnoreCase,
    bool AWholeWords);
VYR_API String vyRemoveChar(const String& AText, Char AChar);
VYR_API String vyReplaceChar(const String& AText, Char AOldChar, Char ANewChar);
VYR_API String vyReplaceChars(const String& AText, const String& AOldChars, Char ANewChar);
// Accented Latin letters (and Ё, ё) to their base letters.
VYR_API String vyRemoveDiacritic(const String& AText);
// Each surrogate pair becomes AReplacement, or goes when AReplacement is NUL.
VYR_API String vyRemoveSurrogates(const String& AText, Char AReplacement);
// CR LF, a lone CR and a lone LF each become AReplacement.
VYR_API String vyReplaceLineBreaks(const String& AText, const String& AReplacement);
VYR_API String vyRemoveLineBreaks(const String& AText);
// Line breaks as backslash-n and back (to CR LF).
VYR_API String vyEncodeLineBreaks(const String& AText);
VYR_API String vyDecodeLineBreaks(const String& AText);

// ---------------------------------------------------------------------------------------------
// Numbers and text forms

// 0 to 9, also full-width (U+FF10 to U+FF19).
inline bool vyIsDigit(Char AChar)
{
  return (AChar >= L'0' && AChar <= L'9') || (AChar >= 0xFF10 && AChar <= 0xFF19);
}
// An optional "-" and digits only; the value wraps on 64-bit overflow.
VYR_API bool vyTryPCharToInt(const Char* ABuffer, int32_t ALength, int64_t& AValue);
VYR_API int64_t vyPCharToIntDef(const Char* ABuffer, int32_t ALength, int64_t ADefault);
// The platform's integer parse of 8-bit text.
VYR_API int32_t StrToIntDef(const AnsiString& S, int32_t ADefault);
// FormatFloat with "." as decimal separator, optionally with "+" before values of 0 or more.
VYR_API String vyFormatFloat(const String& APattern, double AValue);
VYR_API String vyFormatFloat(const String& APattern, double AValue, bool AAddPlusSign);
// Two digits for 0 to 9, the plain number otherwise.
VYR_API String vyFormatTrackNo(int32_t ANumber);
VYR_API String vyPointToString(const TPoint& AValue);
VYR_API String vySizeToString(const TSize& AValue);
VYR_API String vyRectToString(const TRect& AValue);
VYR_API TPoint vyStringToPoint(const String& AText);
VYR_API TSize vyStringToSize(const String& AText);
VYR_API TRect vyStringToRect(const String& AText);
// Font style bits of settings text: 1 italic, 2 bold, 4 underline, 8 strike-out. The routines
// that read and write a class-library font itself are in VYR.Utils.Strings.Fonts.h, a layer that
// sees the fonts.
VYR_API int32_t vyFontStyleDecode(TFontStyles AStyle);
VYR_API TFontStyles vyFontStyleEncode(int32_t AStyle);
// "name,colour,height,style bits".
VYR_API String vyFontToString(const String& AName, TColor AColor, int32_t AHeight, TFontStyles AStyle);
// Name, colour, height and style parts of a font text; missing parts are empty.
VYR_API void vyStringToFontData(const String& AText, std::array<String, 4>& AData);
