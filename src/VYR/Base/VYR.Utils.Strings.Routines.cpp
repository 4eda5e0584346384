// Module VYR.Utils.Strings: its lower half (see VYR.Utils.Strings.Routines.h).
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "System.Classes.Strings.h"

// Builds, compares, searches, splits, replaces and converts text, in wide and ANSI form. The
// string builder collects characters in one growing buffer; Get and Release pass idle builders
// through a small pool shared by all threads, and several routines below draw a pooled builder for
// their result. Positions in the search routines are one-based with 0 for "not found", while the
// builder counts from zero. Splitting goes through one template that hands segments to a callback,
// and the parsers for number lists, points, sizes, rectangles and font data are built on it.
VYR_IMPLEMENT_CLASS(TVYRStringBuilder, TObject)

int32_t DefaultCodePage = 0;

// ---------------------------------------------------------------------------------------------
// String builder

namespace
{
constexpr int32_t PoolSize = 4;
// Builders this large are freed on release, so the pool never pins big blocks.
constexpr int32_t MaxPooledCapacity = 1048576;

// Slots are only ever touched by atomic exchange: a builder is never handed out twice.
std::atomic<TVYRStringBuilder*> BuilderPool[PoolSize];

// The raise helpers are out of line and cold, so the normal path of a caller holds just a test and
// a skipped call.
[[noreturn]] __attribute__((noinline, cold)) void RaiseCapacityError(int32_t AValue)
{
  throw ERangeError(L"List capacity out of bounds (%d)", {AValue});
}

[[noreturn]] __attribute__((noinline, cold)) void RaiseIndexError(int32_t AValue)
{
  throw ERangeError(L"List index out of bounds (%d)", {AValue});
}

[[noreturn]] __attribute__((noinline, cold)) void RaiseNegativeError(const wchar_t* AName)
{
  throw ERangeError(L"Parameter %s cannot be a negative value", {AName});
}

// 32-bit signed arithmetic that wraps, as the growth rule is defined on it.
inline int32_t Wrap32(int64_t AValue)
{
  // Going through unsigned types keeps the low 32 bits without signed overflow: 2147483648 becomes
  // -2147483648. GrowCapacity relies on that negative result to notice a size that no longer fits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue)));
}

// Counts every control character as blank as well as the space, the same limit that vyTrim uses.
inline bool IsBlank(Char C)
{
  return C <= L' ';
}
} // namespace

TVYRStringBuilder::TVYRStringBuilder(int32_t ACapacity)
{
  SetCapacity(ACapacity);
}

TVYRStringBuilder::~TVYRStringBuilder()
{
  FreeMem(FData);
}

// Takes the first pooled builder it finds, or makes a new one when all slots are empty. The result
// has length 0 and exactly the requested capacity, so a pooled buffer may be shrunk as well as
// enlarged here.
TVYRStringBuilder* TVYRStringBuilder::Get(int32_t ACapacity)
{
  // Checked before a pooled builder is taken, so a bad request cannot lose it.
  if (ACapacity < 0)
    RaiseCapacityError(ACapacity);
  for (auto& slot : BuilderPool)
  {
    TVYRStringBuilder* b = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (b)
    {
      // The length has to drop to 0 first: SetCapacity raises when the new capacity is below the
      // current length.
      b->SetDataLength(0);
      b->SetCapacity(ACapacity);
      return b;
    }
  }
  return New<TVYRStringBuilder>(ACapacity);
}

// Gives the builder up. The caller must not touch it afterwards, because another thread may
// already have taken it from the pool or it may have been freed.
void TVYRStringBuilder::Release()
{
  if (FCapacity >= MaxPooledCapacity)
  {
    Free();
    return;
  }
  // The newest builder goes to slot 0 and pushes the others down; one pushed out of the last
  // slot is freed.
  TVYRStringBuilder* b = this;
  for (auto& slot : BuilderPool)
  {
    // With A in slot 0 and the rest empty, releasing B puts B in slot 0 and carries A to slot 1.
    // That exchange returns null, which means nothing is left to place.
    b = slot.exchange(b, std::memory_order_acq_rel);
    if (!b)
      return;
  }
  b->Free();
}

void TVYRStringBuilder::SetCapacity(int32_t ACapacity)
{
  // Capacity and length count characters, not bytes. The capacity may never fall below the length,
  // so existing text is not cut off by a resize.
  if (ACapacity < FDataLength || ACapacity < 0)
    RaiseCapacityError(ACapacity);
  if (ACapacity == FCapacity)
    return;
  void* p = FData;
  ReallocMem(p, static_cast<size_t>(ACapacity) * sizeof(Char));
  FData = static_cast<Char*>(p);
  if (ACapacity > FCapacity)
    std::memset(FData + FCapacity, 0, static_cast<size_t>(ACapacity - FCapacity) * sizeof(Char));
  // Set last, because the zero fill above needs the old capacity to know where the new part of the
  // block begins.
  FCapacity = ACapacity;
}

void TVYRStringBuilder::GrowCapacity(int32_t ANeeded)
{
  // A needed size past the 32-bit range arrives wrapped to a negative number.
  if (ANeeded < 0)
    RaiseCapacityError(ANeeded);
  // Grows by half, or to twice the needed size if that is not enough. From capacity 16, a need of
  // 17 gives 24, while a need of 40 gives 80. For very large buffers the product wraps and lands
  // below ANeeded, so the next step takes over.
  int32_t capacity = Wrap32(int64_t(FCapacity) * 3) / 2;
  if (capacity < ANeeded)
    capacity = Wrap32(int64_t(ANeeded) * 2);
  // Doubling wraps to a negative number once ANeeded reaches 1073741824; then the buffer gets
  // exactly the needed size.
  if (capacity < 0)
    capacity = ANeeded;
  SetCapacity(capacity);
}

// Lengthening does not clear what an earlier use left between the old and the new length; only
// storage added by SetCapacity is zeroed. Shortening keeps the buffer.
void TVYRStringBuilder::SetDataLength(int32_t AValue)
{
  if (AValue < 0)
    RaiseNegativeError(L"Value");
  if (AValue > FCapacity)
    GrowCapacity(AValue);
  FDataLength = AValue;
}

TVYRStringBuilder* TVYRStringBuilder::Append(const String& AValue, int32_t AStart, int32_t ACount)
{
  const int64_t length = static_cast<int64_t>(AValue.size());
  // A negative count means "up to the end": for "abcdef" with AStart 2 it becomes 4 and "cdef" is
  // appended.
  if (ACount < 0)
    ACount = Wrap32(length - AStart);
  // The sum is taken in 64 bits, so a large start plus a large count cannot wrap past the test.
  if (AStart < 0 || int64_t(AStart) + ACount > length)
    RaiseIndexError(AStart);
  if (ACount > 0)
    Append(AValue.data() + AStart, ACount);
  return this;
}

// Unlike in the string overload, a negative count does not mean the rest of the text: zero or less
// appends nothing, though a negative AStart still raises.
TVYRStringBuilder* TVYRStringBuilder::Append(std::span<const Char> AValue, int32_t AStart, int32_t ACount)
{
  // Range-checked like the string overload: an index outside the array would read past it.
  if (AStart < 0 || (ACount > 0 && int64_t(AStart) + ACount > static_cast<int64_t>(AValue.size())))
    RaiseIndexError(AStart);
  if (ACount > 0)
    Append(AValue.data() + AStart, ACount);
  return this;
}

TVYRStringBuilder* TVYRStringBuilder::Append(std::span<const AnsiChar> AValue, int32_t AStart, int32_t ACount)
{
  if (AStart < 0 || (ACount > 0 && int64_t(AStart) + ACount > static_cast<int64_t>(AValue.size())))
    RaiseIndexError(AStart);
  if (ACount <= 0)
    return this;
  const char* source = AValue.data() + AStart;
  // The first call only measures. The number of wide characters can be smaller than ACount, since
  // a multi-byte code page may use several bytes for one character. Code page 0 is the system's
  // ANSI page.
  int n = MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, source, ACount, nullptr, 0);
  if (n <= 0)
    RaiseLastOSError();
  // Subtracting on the right avoids overflow in the test. The buffer must grow before the second
  // conversion forms its target pointer, since a resize can move FData.
  if (n > FCapacity - FDataLength)
    GrowCapacity(Wrap32(int64_t(FDataLength) + n));
  MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, source, ACount, FData + FDataLength, n);
  FDataLength += n;
  return this;
}

TVYRStringBuilder* TVYRStringBuilder::AppendSigned(int64_t AValue)
{
  if (AValue >= 0)
    return AppendUnsigned(static_cast<uint64_t>(AValue));
  Char buf[24];
  int i = 24;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose positive
  // counterpart does not fit int64_t.
  uint64_t v = 0 - static_cast<uint64_t>(AValue);
  do
  {
    // Digits are written from the back of the buffer. For -42, '2' goes to index 23, '4' to 22 and
    // '-' to 21, so three characters are appended from index 21. The longest result, 19 digits and
    // a sign, fits in 24.
    buf[--i] = static_cast<Char>(L'0' + v % 10);
    v /= 10;
  } while (v);
  buf[--i] = L'-';
  return Append(buf + i, 24 - i);
}

TVYRStringBuilder* TVYRStringBuilder::AppendUnsigned(uint64_t AValue)
{
  Char buf[24];
  int i = 24;
  // The test stands at the end so that 0 still yields one digit.
  do
  {
    buf[--i] = static_cast<Char>(L'0' + AValue % 10);
    AValue /= 10;
  } while (AValue);
  return Append(buf + i, 24 - i);
}

// Uses FormatSettings, so the text follows those settings; vyFormatFloat below uses fixed ones
// instead.
TVYRStringBuilder* TVYRStringBuilder::Append(double AValue)
{
  return Append(FloatToStr(AValue, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::Append(float AValue)
{
  // The same text as for a double of its value: seven digits would cut a single's larger
  // integers (16777216 would read back as 16777220).
  return Append(FloatToStr(static_cast<double>(AValue), FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::AppendCurrency(Currency AValue)
{
  return Append(CurrToStr(AValue, FormatSettings));
}

// The words are fixed and do not depend on the locale; the counts must match the literals.
TVYRStringBuilder* TVYRStringBuilder::Append(bool AValue)
{
  return AValue ? Append(L"True", 4) : Append(L"False", 5);
}

// A null object appends nothing.
TVYRStringBuilder* TVYRStringBuilder::Append(const TObject* AValue)
{
  return AValue ? Append(AValue->ToString()) : this;
}

TVYRStringBuilder* TVYRStringBuilder::AppendFormat(const String& APattern, TVarRecs AArgs)
{
  return Append(FormatArgs(APattern, AArgs.begin(), AArgs.size(), FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::AppendLine()
{
  return Append(L"\r\n", 2);
}

TVYRStringBuilder* TVYRStringBuilder::AppendLine(const String& AValue)
{
  Append(AValue);
  return Append(L"\r\n", 2);
}

// AIndex is zero-based and may equal the length, in which case the text is added at the end.
TVYRStringBuilder* TVYRStringBuilder::Insert(int32_t AIndex, const String& AValue)
{
  if (AIndex < 0)
    RaiseNegativeError(L"Index");
  if (AIndex > FDataLength)
    RaiseIndexError(AIndex);
  const int32_t n = static_cast<int32_t>(AValue.size());
  if (n == 0)
    return this;
  // Must come before the move: growing can relocate the buffer, and the tail needs n free
  // characters behind it.
  if (n > FCapacity - FDataLength)
    GrowCapacity(Wrap32(int64_t(FDataLength) + n));
  // Source and target overlap, so memmove is required. Inserting "cd" at 2 into "abef" first
  // shifts "ef" to index 4, then fills the gap at 2.
  std::memmove(FData + AIndex + n, FData + AIndex, static_cast<size_t>(FDataLength - AIndex) * sizeof(Char));
  std::memcpy(FData + AIndex, AValue.data(), static_cast<size_t>(n) * sizeof(Char));
  FDataLength += n;
  return this;
}

String TVYRStringBuilder::ToString(int32_t AStart, int32_t ACount) const
{
  if (ACount < 0)
    RaiseNegativeError(L"ACount");
  // Tested before the start index, so asking an empty builder for zero characters from 0 gives an
  // empty string instead of an error.
  if (ACount == 0)
    return String();
  if (AStart < 0 || AStart >= FDataLength)
    RaiseIndexError(AStart);
  // Reports the last index asked for: with length 5, start 3 and count 4 the message names 6.
  if (int64_t(AStart) + ACount > FDataLength)
    RaiseIndexError(Wrap32(int64_t(AStart) + ACount - 1));
  return String(FData + AStart, static_cast<size_t>(ACount));
}

// Copies only the part between the blanks and leaves the builder unchanged. If all characters are
// blank, first meets last and the result is empty.
String TVYRStringBuilder::ToTrimmedString() const
{
  int32_t first = 0, last = FDataLength;
  while (first < last && IsBlank(FData[first]))
    ++first;
  while (last > first && IsBlank(FData[last - 1]))
    --last;
  return String(FData + first, static_cast<size_t>(last - first));
}

// ---------------------------------------------------------------------------------------------
// Shared helpers of the routines

namespace
{

// The system's case mapping of the user's default locale; the length does not change.
String LocaleMap(const String& AText, DWORD AFlags)
{
  String r(AText.size(), L'\0');
  if (AText.empty())
    return r;
  int n = LCMapStringW(LOCALE_USER_DEFAULT, AFlags, AText.data(), vyLength(AText), r.data(), vyLength(r));
  // The mapping returns 0 on failure. The output may then be incomplete, so the fallback starts
  // again from AText and converts in place, which cannot change the length. Callers index the
  // result and the source with the same position and depend on this.
  if (n != vyLength(AText))
  {
    r = AText;
    if (AFlags & LCMAP_UPPERCASE)
      CharUpperBuffW(r.data(), static_cast<DWORD>(r.size()));
    else
      CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
  }
  return r;
}

// Bits of the ASCII word delimiters (codes below 128).
constexpr uint64_t DelimiterBits(const char* AChars, int ALow)
{
  // Sets one bit for each listed character within a window of 64 codes. '%' (37) sets bit 37 of
  // the low mask, and '_' (95) sets bit 31 of the high one.
  uint64_t bits = 0;
  for (const char* p = AChars; *p; ++p)
    if (*p >= ALow && *p < ALow + 64)
      bits |= uint64_t(1) << (*p - ALow);
  return bits;
}
constexpr const char AsciiDelimiters[] = "%=:+-\\/*;,|(){}<>[].@#$^&?!\"' \r\n\t_";
// NUL is a delimiter too; it cannot stand in the text above.
constexpr uint64_t DelimitersLow = DelimiterBits(AsciiDelimiters, 0) | 1;
constexpr uint64_t DelimitersHigh = DelimiterBits(AsciiDelimiters, 64);

// Compares instead of subtracting, since a difference of two 64-bit numbers could overflow.
inline int32_t Sign(int64_t A, int64_t B)
{
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Expects a character already known to be a digit. Full-width digits start at 0xFF10, so 0xFF13
// gives 3, just as '3' does.
inline int32_t DigitValue(Char C)
{
  return C >= 0xFF10 ? C - 0xFF10 : C - L'0';
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Comparison

int32_t vyCompareStrings(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB, bool AIgnoreCase)
{
  // A negative length would make the system read up to a terminator past the buffer.
  int r = CompareStringW(LOCALE_USER_DEFAULT, AIgnoreCase ? NORM_IGNORECASE : 0, A, ALengthA > 0 ? ALengthA : 0, B,
      ALengthB > 0 ? ALengthB : 0);
  // The system returns 1, 2 or 3 for less, equal or greater, which becomes -1, 0 or 1. Its failure
  // value 0 becomes -2, so a failed comparison never passes for equality.
  return r == 0 ? -2 : r - CSTR_EQUAL;
}

int32_t vyCompareStrings(const String& A, const String& B, bool AIgnoreCase)
{
  return vyCompareStrings(A.data(), B.data(), vyLength(A), vyLength(B), AIgnoreCase);
}

bool vySameText(const String& A, const String& B)
{
  // More than a shortcut: the system comparison can find texts of different lengths equal, because
  // it ignores some characters. Here a different length is always a mismatch.
  if (A.size() != B.size())
    return false;
  // An exact match is settled without the slower locale comparison.
  if (A.empty() || std::wmemcmp(A.data(), B.data(), A.size()) == 0)
    return true;
  return vyCompareStrings(A, B, true) == 0;
}

bool vySameTextEx(const String& AText, std::span<const String> AValues)
{
  for (const String& v : AValues)
    if (vySameText(AText, v))
      return true;
  return false;
}

bool vyBeginsWith(const String& AText, const String& APrefix, bool AIgnoreCase)
{
  if (AText.size() < APrefix.size())
    return false;
  if (APrefix.empty())
    return true;
  // Only as many characters of AText as the prefix has are compared, so the rest of the text has
  // no influence.
  return vyCompareStrings(AText.data(), APrefix.data(), vyLength(APrefix), vyLength(APrefix), AIgnoreCase) == 0;
}

bool vyEndsWith(const String& AText, const String& ASuffix, bool AIgnoreCase)
{
  if (AText.size() < ASuffix.size())
    return false;
  if (ASuffix.empty())
    return true;
  return vyCompareStrings(AText.data() + (AText.size() - ASuffix.size()), ASuffix.data(), vyLength(ASuffix), vyLength(ASuffix),
             AIgnoreCase) == 0;
}

// Orders texts the way people read numbers in them. Both are cut into runs of digits and runs of
// other characters, and the first unequal pair decides: in "file9" and "file10" the run "file"
// ties, then 9 is less than 10 and the result is -1.
int32_t vyLogicalCompare(const Char* A, const Char* B, int32_t ALengthA, int32_t ALengthB, bool AIgnoreCase)
{
  int32_t i = 0, j = 0, result = 0;
  while (i < ALengthA)
  {
    if (j >= ALengthB)
      return 1;
    const bool digitA = vyIsDigit(A[i]);
    const bool digitB = vyIsDigit(B[j]);
    if (digitA && digitB)
    {
      int32_t startA = i, startB = j;
      while (i < ALengthA && vyIsDigit(A[i]))
        ++i;
      while (j < ALengthB && vyIsDigit(B[j]))
        ++j;
      // Runs are compared by value, so "007" and "7" tie. A result of 0 therefore does not prove
      // that the texts are identical.
      result = Sign(vyPCharToIntDef(A + startA, i - startA, 0), vyPCharToIntDef(B + startB, j - startB, 0));
    }
    else if (digitA != digitB)
    {
      // A digit against another character: just this one pair is compared, and both sides step on
      // so that the loop advances even on a tie.
      result = vyCompareStrings(A + i, B + j, 1, 1, AIgnoreCase);
      ++i;
      ++j;
    }
    else
    {
      int32_t startA = i, startB = j;
      while (i < ALengthA && !vyIsDigit(A[i]))
        ++i;
      while (j < ALengthB && !vyIsDigit(B[j]))
        ++j;
      result = vyCompareStrings(A + startA, B + startB, i - startA, j - startB, AIgnoreCase);
    }
    if (result != 0)
      return result;
  }
  // A is used up with no difference found, so result is 0 here. If B still has characters, A is
  // its beginning and sorts first.
  return j < ALengthB ? -1 : result;
}

int32_t vyLogicalCompare(const String& A, const String& B, bool AIgnoreCase)
{
  return vyLogicalCompare(A.data(), B.data(), vyLength(A), vyLength(B), AIgnoreCase);
}

// ---------------------------------------------------------------------------------------------
// Search

bool vyIsWordDelimiter(Char AChar)
{
  // The two range tests keep each shift below 64, the width of the masks.
  if (AChar < 64)
    return (DelimitersLow >> AChar) & 1;
  if (AChar < 128)
    return (DelimitersHigh >> (AChar - 64)) & 1;
  // Beyond ASCII, only the angle quotes « and » and the curly double quotes count as delimiters.
  return AChar == 0x00AB || AChar == 0x00BB || AChar == 0x201C || AChar == 0x201D;
}

int32_t vyPos(Char AChar, const String& AText)
{
  size_t p = AText.find(AChar);
  return p == String::npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t vyPos(AnsiChar AChar, const AnsiString& AText)
{
  size_t p = AText.find(AChar);
  return p == AnsiString::npos ? 0 : static_cast<int32_t>(p + 1);
}

namespace
{
// AOffset is one-based, like the result. An empty pattern, or an offset outside the text, counts
// as not found.
int32_t PlainPos(const String& ASubStr, const String& AText, int32_t AOffset)
{
  if (ASubStr.empty() || AOffset < 1 || AOffset > vyLength(AText))
    return 0;
  size_t p = AText.find(ASubStr, static_cast<size_t>(AOffset - 1));
  return p == String::npos ? 0 : static_cast<int32_t>(p + 1);
}

// Accepts a match only if a delimiter or the edge of the text stands on both sides. For "cat" in
// "concat cat" the match at 4 is refused because 'n' precedes it, and the one at 8 is returned. An
// empty pattern ends the loop at once, as PlainPos returns 0 for it.
int32_t WholeWordPos(const String& ASubStr, const String& AText, int32_t AOffset)
{
  const int32_t l = vyLength(ASubStr), n = vyLength(AText);
  for (;;)
  {
    int32_t p = PlainPos(ASubStr, AText, AOffset);
    if (p == 0)
      return 0;
    AOffset = p + l;
    // p is one-based, so p - 2 is the zero-based index of the character before the match, and p +
    // l - 1 below is that of the one after it.
    if (p > 1 && !vyIsWordDelimiter(AText[p - 2]))
      continue;
    if (p + l > n || vyIsWordDelimiter(AText[p + l - 1]))
      return p;
  }
}
} // namespace

int32_t vyPos(const String& ASubStr, const String& AText, bool AIgnoreCase, int32_t AOffset)
{
  // Both texts are upper-cased one character for one, so the position found also holds in the
  // original text.
  if (AIgnoreCase)
    return PlainPos(vyUpperCase(ASubStr), vyUpperCase(AText), AOffset);
  return PlainPos(ASubStr, AText, AOffset);
}

int32_t vyPos(const String& ASubStr, const String& AText, bool AIgnoreCase, bool AWholeWords, int32_t AOffset)
{
  if (!AWholeWords)
    return vyPos(ASubStr, AText, AIgnoreCase, AOffset);
  if (AIgnoreCase)
    return WholeWordPos(vyUpperCase(ASubStr), vyUpperCase(AText), AOffset);
  return WholeWordPos(ASubStr, AText, AOffset);
}

bool vyContains(Char AChar, const String& AText)
{
  return AText.find(AChar) != String::npos;
}

bool vyContains(AnsiChar AChar, const AnsiString& AText)
{
  return AText.find(AChar) != AnsiString::npos;
}

bool vyContains(const String& ASubStr, const String& AText, bool AIgnoreCase)
{
  return vyPos(ASubStr, AText, AIgnoreCase, 1) > 0;
}

// Looks for an entry equal to the whole of AText, case included. vySameTextEx is the counterpart
// that ignores case.
bool vyContains(const String& AText, std::span<const String> AValues)
{
  for (const String& v : AValues)
    if (v == AText)
      return true;
  return false;
}

namespace
{
bool FindBytes(const void* APattern, size_t APatternSize, const void* AData, NativeInt ADataSize, NativeInt AStartOffset,
    NativeInt& APosition)
{
  // Checking that the pattern fits behind the offset also keeps last from lying before the first
  // start position. APosition is left untouched when nothing is found.
  if (APatternSize == 0 || !AData || AStartOffset < 0 || ADataSize - AStartOffset < static_cast<NativeInt>(APatternSize))
    return false;
  const auto* data = static_cast<const uint8_t*>(AData);
  const auto* pattern = static_cast<const uint8_t*>(APattern);
  const uint8_t* p = data + AStartOffset;
  const uint8_t* last = data + (ADataSize - static_cast<NativeInt>(APatternSize)); // last possible start
  while (p <= last)
  {
    // Jumps to the next place where the first byte fits; the full comparison runs only there.
    p = static_cast<const uint8_t*>(std::memchr(p, pattern[0], static_cast<size_t>(last - p) + 1));
    if (!p)
      return false;
    if (std::memcmp(p, pattern, APatternSize) == 0)
    {
      // Counted from the start of AData, not from AStartOffset.
      APosition = p - data;
      return true;
    }
    // Moves on by a single byte, so that a match overlapping a failed attempt is still found.
    ++p;
  }
  return false;
}
} // namespace

bool vyFindStringInMemoryA(const AnsiString& AText, const void* AData, NativeInt ADataSize, NativeInt AStartOffset, NativeInt& APosition)
{
  return FindBytes(AText.data(), AText.size(), AData, ADataSize, AStartOffset, APosition);
}

// Size, offset and position are in bytes, not characters, and a match may begin at an odd byte.
bool vyFindStringInMemoryW(const String& AText, const void* AData, NativeInt ADataSize, NativeInt AStartOffset, NativeInt& APosition)
{
  return FindBytes(AText.data(), AText.size() * sizeof(Char), AData, ADataSize, AStartOffset, APosition);
}

Char* vyStrScan(const Char* AStr, Char AChar)
{
  if (!AStr)
    return nullptr;
  for (;; ++AStr)
  {
    // Tested before the terminator, so searching for character 0 returns a pointer to the end of
    // the string.
    if (*AStr == AChar)
      return const_cast<Char*>(AStr);
    if (*AStr == 0)
      return nullptr;
  }
}

AnsiChar* vyStrScan(const AnsiChar* AStr, AnsiChar AChar)
{
  if (!AStr)
    return nullptr;
  for (;; ++AStr)
  {
    if (*AStr == AChar)
      return const_cast<AnsiChar*>(AStr);
    if (*AStr == 0)
      return nullptr;
  }
}

// Examines all ACount characters and does not stop at a terminator, so the buffer must really be
// that long.
Char* vyStrScan(const Char* AStr, int32_t ACount, Char AChar)
{
  if (!AStr || ACount <= 0)
    return nullptr;
  return const_cast<Char*>(std::wmemchr(AStr, AChar, static_cast<size_t>(ACount)));
}

AnsiChar* vyStrScan(const AnsiChar* AStr, int32_t ACount, AnsiChar AChar)
{
  if (!AStr || ACount <= 0)
    return nullptr;
  return static_cast<AnsiChar*>(const_cast<void*>(std::memchr(AStr, AChar, static_cast<size_t>(ACount))));
}

// Reads at most AMaxLength characters, which suits fixed-size fields: if a full field has no
// terminator, the result is AMaxLength.
int32_t vyStrLen(const Char* AStr, int32_t AMaxLength)
{
  if (!AStr || AMaxLength <= 0)
    return 0;
  return static_cast<int32_t>(wcsnlen(AStr, static_cast<size_t>(AMaxLength)));
}

int32_t vyStrLen(const AnsiChar* AStr, int32_t AMaxLength)
{
  if (!AStr || AMaxLength <= 0)
    return 0;
  return static_cast<int32_t>(strnlen(AStr, static_cast<size_t>(AMaxLength)));
}

// Counts the characters of the buffer that occur anywhere in AChars; vyExplodeString uses it to
// size its result array.
int32_t vyCharCount(const Char* ABuffer, int32_t ACount, const String& AChars)
{
  if (!ABuffer || AChars.empty())
    return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < ACount; ++i)
    if (std::wmemchr(AChars.data(), ABuffer[i], AChars.size()))
      ++n;
  return n;
}

int32_t vyCharCount(const String& AText, const String& AChars)
{
  return vyCharCount(AText.data(), vyLength(AText), AChars);
}

// ---------------------------------------------------------------------------------------------
// Case, trimming and copying

String vyLowerCase(const String& AText)
{
  String r = AText;
  if (!r.empty())
    CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

// Works in place and keeps the length, which the searches that ignore case need to carry positions
// over to the original text.
String vyUpperCase(const String& AText)
{
  String r = AText;
  if (!r.empty())
    CharUpperBuffW(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

Char vyLowerCase(Char AChar)
{
  CharLowerBuffW(&AChar, 1);
  return AChar;
}

Char vyUpperCase(Char AChar)
{
  CharUpperBuffW(&AChar, 1);
  return AChar;
}

AnsiChar vyLowerCase(AnsiChar AChar)
{
  CharLowerBuffA(&AChar, 1);
  return AChar;
}

AnsiChar vyUpperCase(AnsiChar AChar)
{
  CharUpperBuffA(&AChar, 1);
  return AChar;
}

// Upper-cases the letter after each delimiter and at the start. With AKeepOtherLetters the other
// characters stay as they are; otherwise they are lower-cased first.
String vyAllWordsWithCaptialLetter(const String& AText, bool AKeepOtherLetters)
{
  String r = AKeepOtherLetters ? AText : LocaleMap(AText, LCMAP_LOWERCASE);
  const String upper = LocaleMap(r, LCMAP_UPPERCASE);
  bool wordStart = true;
  for (size_t i = 0; i < r.size(); ++i)
  {
    if (wordStart)
      r[i] = upper[i];
    // The apostrophe is a delimiter for searching, but it must not start a word here: "don't"
    // becomes "Don't" and not "Don'T".
    wordStart = r[i] != L'\'' && vyIsWordDelimiter(r[i]);
  }
  return r;
}

String vyFirstWordWithCaptialLetter(const String& AText)
{
  String r = LocaleMap(AText, LCMAP_LOWERCASE);
  const String upper = LocaleMap(r, LCMAP_UPPERCASE);
  // Changes the first character that has a different upper case, skipping digits and signs: "123
  // abc" becomes "123 Abc".
  for (size_t i = 0; i < r.size(); ++i)
    if (upper[i] != r[i])
    {
      r[i] = upper[i];
      break;
    }
  return r;
}

namespace
{
// The first and one past the last character of AText above code 32.
void TrimBounds(const String& AText, size_t& AStart, size_t& AEnd)
{
  AStart = 0;
  AEnd = AText.size();
  while (AStart < AEnd && AText[AStart] <= L' ')
    ++AStart;
  while (AEnd > AStart && AText[AEnd - 1] <= L' ')
    --AEnd;
}
} // namespace

String vyTrim(const String& AText)
{
  size_t b, e;
  TrimBounds(AText, b, e);
  return b == 0 && e == AText.size() ? AText : AText.substr(b, e - b);
}

String vyTrim(String&& AText)
{
  size_t b, e;
  TrimBounds(AText, b, e);
  // The tail goes first, because removing the front would shift the characters and make e wrong.
  AText.erase(e);
  AText.erase(0, b);
  return std::move(AText);
}

// ADest must hold AMaxLength characters, since all of them are written: the copied text, then
// zeros. A source of that length or more is cut and leaves no terminator.
Char* vyStrLCopy(Char* ADest, const String& ASource, int32_t AMaxLength)
{
  if (!ADest || AMaxLength <= 0)
    return ADest;
  std::wmemset(ADest, 0, static_cast<size_t>(AMaxLength));
  std::wmemcpy(ADest, ASource.data(), std::min(ASource.size(), static_cast<size_t>(AMaxLength)));
  return ADest;
}

AnsiChar* vyStrLCopy(AnsiChar* ADest, const AnsiString& ASource, int32_t AMaxLength)
{
  if (!ADest || AMaxLength <= 0)
    return ADest;
  std::memset(ADest, 0, static_cast<size_t>(AMaxLength));
  std::memcpy(ADest, ASource.data(), std::min(ASource.size(), static_cast<size_t>(AMaxLength)));
  return ADest;
}

// The caller owns the returned block. ALength does not count the terminator.
Char* vyAllocStr(const String& AText, int32_t& ALength)
{
  ALength = vyLength(AText);
  // The extra character is for the terminator. It is not written here, so the block has to come
  // zeroed from AllocMem.
  auto* p = static_cast<Char*>(AllocMem((AText.size() + 1) * sizeof(Char)));
  std::wmemcpy(p, AText.data(), AText.size());
  return p;
}

Char* vyAllocStr(const String& AText)
{
  int32_t length;
  return vyAllocStr(AText, length);
}

String vyMakeString(const Char* ABuffer, int32_t ALength)
{
  return ABuffer && ALength > 0 ? String(ABuffer, static_cast<size_t>(ALength)) : String();
}

// ALast points one past the last character; null or reversed bounds give an empty string.
String vyMakeString(const Char* AFirst, const Char* ALast)
{
  return AFirst && ALast > AFirst ? String(AFirst, ALast) : String();
}

AnsiString vyMakeString(const AnsiChar* ABuffer, int32_t ALength)
{
  return ABuffer && ALength > 0 ? AnsiString(ABuffer, static_cast<size_t>(ALength)) : AnsiString();
}

AnsiString vyMakeString(const AnsiChar* AFirst, const AnsiChar* ALast)
{
  return AFirst && ALast > AFirst ? AnsiString(AFirst, ALast) : AnsiString();
}

int32_t vyStringLength(const Char* AFirst, const Char* ALast)
{
  return ALast > AFirst ? static_cast<int32_t>(ALast - AFirst) : 0;
}

int32_t vyStringLength(const AnsiChar* AFirst, const AnsiChar* ALast)
{
  return ALast > AFirst ? static_cast<int32_t>(ALast - AFirst) : 0;
}

String vyDupeString(const String& AText, int32_t ACount)
{
  // The product is formed in 64 bits: 70000 copies of 70000 characters make 4900000000, which is
  // then refused. An empty text or a count of zero or less ends in the first test.
  const int64_t total = int64_t(ACount) * vyLength(AText);
  if (total <= 0)
    return String();
  if (total > INT32_MAX)
    OutOfMemoryError();
  TVYRPooledStringBuilder b(static_cast<int32_t>(total));
  for (int32_t i = 0; i < ACount; ++i)
    b->Append(AText);
  return b->ToString();
}

// ---------------------------------------------------------------------------------------------
// Splitting

namespace
{
// Cuts the buffer at each character found in ADelimiters and passes every segment to AProc as a
// start and an end pointer into the caller's buffer, without copying. Empty segments are kept, so
// "a,,b" gives "a", "" and "b" and returns 3. An empty buffer returns 0 without a call.
template <class C, class TProc>
int32_t Explode(const C* ABuffer, int32_t ALength, const std::basic_string<C>& ADelimiters, const TProc& AProc)
{
  if (!ABuffer || ALength <= 0)
    return 0;
  const C* segment = ABuffer;
  const C* end = ABuffer + ALength;
  const bool single = ADelimiters.size() == 1;
  const C delimiter = single ? ADelimiters[0] : C(0);
  int32_t count = 0;
  bool proceed = true;
  for (const C* p = ABuffer; p < end; ++p)
  {
    bool isDelimiter = single ? *p == delimiter : ADelimiters.find(*p) != std::basic_string<C>::npos;
    if (isDelimiter)
    {
      ++count;
      AProc(segment, p, proceed);
      // The callback can stop the splitting; the segment it has just received is included in the
      // count.
      if (!proceed)
        return count;
      segment = p + 1;
    }
  }
  // What follows the last delimiter is a segment too, even when empty, so "a," gives two.
  ++count;
  AProc(segment, end, proceed);
  return count;
}
} // namespace

int32_t vyExplodeString(const Char* ABuffer, int32_t ALength, const String& ADelimiters,
    const TWideExplodeStringReceiveResultProc& AProc)
{
  return Explode(ABuffer, ALength, ADelimiters, AProc);
}

int32_t vyExplodeString(const String& AText, const String& ADelimiters, const TWideExplodeStringReceiveResultProc& AProc)
{
  return Explode(AText.data(), vyLength(AText), ADelimiters, AProc);
}

int32_t vyExplodeString(const AnsiChar* ABuffer, int32_t ALength, const AnsiString& ADelimiters,
    const TAnsiExplodeStringReceiveResultProc& AProc)
{
  return Explode(ABuffer, ALength, ADelimiters, AProc);
}

int32_t vyExplodeString(const AnsiString& AText, const AnsiString& ADelimiters, const TAnsiExplodeStringReceiveResultProc& AProc)
{
  return Explode(AText.data(), static_cast<int32_t>(AText.size()), ADelimiters, AProc);
}

int32_t vyExplodeString(const String& AText, const String& ADelimiters, std::vector<String>& AResult)
{
  // Explode yields one segment more than there are delimiters, so the array must have that size
  // before the callback indexes it. For an empty text the array holds one empty string while the
  // function returns 0.
  AResult.assign(static_cast<size_t>(vyCharCount(AText, ADelimiters)) + 1, String());
  size_t index = 0;
  return Explode(AText.data(), vyLength(AText), ADelimiters, [&](const Char* AFirst, const Char* ALast, bool&) {
    AResult[index++].assign(AFirst, ALast);
  });
}

int32_t vyExplodeStringAsIntegerArray(const String& AText, Char ADelimiter, int32_t* AValues, int32_t ACount)
{
  if (!AValues || ACount <= 0)
    return 0;
  int32_t n = 0;
  const String delimiter(1, ADelimiter);
  Explode(AText.data(), vyLength(AText), delimiter, [&](const Char* AFirst, const Char* ALast, bool& AContinue) {
    // Segments that are empty or not a number store 0. "10,x,30" with room for two values stores
    // 10 and 0 and returns 2.
    AValues[n++] = static_cast<int32_t>(vyPCharToIntDef(AFirst, static_cast<int32_t>(ALast - AFirst), 0));
    // Stops as soon as the array is full, which keeps n inside it. Elements beyond the returned
    // count keep their old values.
    AContinue = n < ACount;
  });
  return n;
}

// ---------------------------------------------------------------------------------------------
// Replacing

String vyStringReplace(const String& AText, const String& AOldPattern, const String& ANewPattern, bool AIgnoreCase,
    bool AWholeWords)
{
  if (AOldPattern.empty() || AText.empty())
    return AText;
  // Searching runs on the upper-cased texts; the copied pieces come from the input itself.
  String upperText, upperPattern;
  if (AIgnoreCase)
  {
    upperText = vyUpperCase(AText);
    upperPattern = vyUpperCase(AOldPattern);
  }
  const String& searchText = AIgnoreCase ? upperText : AText;
  const String& pattern = AIgnoreCase ? upperPattern : AOldPattern;
  const int32_t n = vyLength(AText);
  String result;
  int32_t pos = 1;
  for (;;)
  {
    // Case is passed as significant because both texts are already upper-cased where needed.
    int32_t p = vyPos(pattern, searchText, false, AWholeWords, pos);
    if (p == 0)
    {
      // After any match pos is at least 2, so 1 means that nothing was found at all.
      if (pos == 1)
        return AText;
      result.append(AText, static_cast<size_t>(pos - 1), String::npos);
      break;
    }
    result.append(AText, static_cast<size_t>(pos - 1), static_cast<size_t>(p - pos));
    result += ANewPattern;
    // Continues behind the replaced piece of the input, so the new text is never searched.
    // Replacing "X" by "--" in "aXbX" finds 2, then 4, and ends with pos 5 past the text:
    // "a--b--".
    pos = p + vyLength(AOldPattern);
    if (pos > n)
      break;
  }
  return result;
}

String vyRemoveChar(const String& AText, Char AChar)
{
  if (AText.find(AChar) == String::npos)
    return AText;
  String r;
  r.reserve(AText.size());
  for (Char c : AText)
    if (c != AChar)
      r += c;
  return r;
}

String vyReplaceChar(const String& AText, Char AOldChar, Char ANewChar)
{
  // Equal characters are treated as "not found", which returns the text without a pass over it.
  size_t first = AOldChar == ANewChar ? String::npos : AText.find(AOldChar);
  if (first == String::npos)
    return AText;
  String r = AText;
  for (size_t i = first; i < r.size(); ++i)
    if (r[i] == AOldChar)
      r[i] = ANewChar;
  return r;
}

String vyReplaceChars(const String& AText, const String& AOldChars, Char ANewChar)
{
  String r = AText;
  for (Char c : AOldChars)
    r = vyReplaceChar(r, c, ANewChar);
  return r;
}

// Maps one character to one character, so a ligature such as Æ (198) becomes a plain A. Codes
// outside the listed ranges and cases, such as ñ (241), come back unchanged.
Char vyBaseLetter(Char C)
{
  if (C < 192)
    return C;
  if (C <= 198)
    return L'A';
  if (C >= 200 && C <= 203)
    return L'E';
  if (C >= 204 && C <= 207)
    return L'I';
  if (C >= 210 && C <= 214)
    return L'O';
  if (C >= 217 && C <= 220)
    return L'U';
  if (C >= 224 && C <= 230)
    return L'a';
  if (C >= 232 && C <= 235)
    return L'e';
  if (C >= 236 && C <= 239)
    return L'i';
  if (C >= 242 && C <= 246)
    return L'o';
  if (C >= 249 && C <= 252)
    return L'u';
  switch (C)
  {
  case 269:
    return L'c';
  case 345:
    return L'r';
  case 382:
    return L'z';
  // Cyrillic Ё and ё become Е and е.
  case 1025:
    return 1045;
  case 1105:
    return 1077;
  default:
    return C;
  }
}

String vyRemoveDiacritic(const String& AText)
{
  TVYRPooledStringBuilder b(vyLength(AText));
  for (Char c : AText)
    b->Append(vyBaseLetter(c));
  return b->ToString();
}

String vyRemoveSurrogates(const String& AText, Char AReplacement)
{
  // A quick test that also lets through ordinary characters from 0xE000 up; the loop below sorts
  // those out.
  if (std::none_of(AText.begin(), AText.end(), [](Char c) { return c >= 0xD800; }))
    return AText;
  TVYRPooledStringBuilder b(vyLength(AText));
  const size_t n = AText.size();
  for (size_t i = 0; i < n; ++i)
  {
    Char c = AText[i];
    // Only a high half directly followed by a low half is a pair. It becomes one AReplacement, or
    // vanishes if that is 0; a lone half is copied as it is.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF)
    {
      if (AReplacement)
        b->Append(AReplacement);
      ++i;
    }
    else
      b->Append(c);
  }
  return b->ToString();
}

String vyReplaceLineBreaks(const String& AText, const String& AReplacement)
{
  // One pass, so a replacement that holds CR or LF is not replaced again.
  size_t first = AText.find_first_of(L"\r\n");
  if (first == String::npos)
    return AText;
  String r(AText, 0, first);
  const size_t n = AText.size();
  for (size_t i = first; i < n; ++i)
  {
    Char c = AText[i];
    if (c == L'\r' || c == L'\n')
    {
      r += AReplacement;
      // CR followed by LF is one line break and gets one replacement; LF followed by CR counts as
      // two.
      if (c == L'\r' && i + 1 < n && AText[i + 1] == L'\n')
        ++i;
    }
    else
      r += c;
  }
  return r;
}

String vyRemoveLineBreaks(const String& AText)
{
  return vyReplaceLineBreaks(AText, String());
}

String vyEncodeLineBreaks(const String& AText)
{
  return vyReplaceLineBreaks(AText, L"\\n");
}

// Turns each backslash followed by 'n' into CR LF. A text that had a lone CR or LF before
// vyEncodeLineBreaks therefore comes back with CR LF.
String vyDecodeLineBreaks(const String& AText)
{
  size_t first = AText.find(L"\\n");
  if (first == String::npos)
    return AText;
  String r(AText, 0, first);
  const size_t n = AText.size();
  for (size_t i = first; i < n; ++i)
  {
    if (AText[i] == L'\\' && i + 1 < n && AText[i + 1] == L'n')
    {
      r += L"\r\n";
      ++i;
    }
    else
      r += AText[i];
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Numbers and text forms

bool vyTryPCharToInt(const Char* ABuffer, int32_t ALength, int64_t& AValue)
{
  if (!ABuffer || ALength <= 0)
    return false;
  int32_t i = 0;
  // Only a leading minus is accepted as a sign. A minus alone fails at the length test, and AValue
  // is not changed on failure.
  const bool negative = ABuffer[0] == L'-';
  if (negative)
    ++i;
  if (i >= ALength)
    return false;
  uint64_t v = 0; // unsigned, so that overflow wraps
  for (; i < ALength; ++i)
  {
    if (!vyIsDigit(ABuffer[i]))
      return false;
    // For "507", v goes through 5 and 50 to 507.
    v = v * 10 + static_cast<uint64_t>(DigitValue(ABuffer[i]));
  }
  AValue = static_cast<int64_t>(negative ? 0 - v : v);
  return true;
}

int64_t vyPCharToIntDef(const Char* ABuffer, int32_t ALength, int64_t ADefault)
{
  int64_t v;
  return vyTryPCharToInt(ABuffer, ALength, v) ? v : ADefault;
}

int32_t StrToIntDef(const AnsiString& S, int32_t ADefault)
{
  // Converts with the system's ANSI page, regardless of DefaultCodePage.
  return StrToIntDef(MultiByteToWide(S.data(), static_cast<int32_t>(S.size()), CP_ACP), ADefault);
}

namespace
{
// Built on first use and then shared. It is separate from FormatSettings, so changing those does
// not alter numbers formatted by vyFormatFloat.
const TFormatSettings& StoredNumberSettings()
{
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}
} // namespace

String vyFormatFloat(const String& APattern, double AValue)
{
  return FormatFloat(APattern, AValue, StoredNumberSettings());
}

String vyFormatFloat(const String& APattern, double AValue, bool AAddPlusSign)
{
  String r = vyFormatFloat(APattern, AValue);
  // Zero gets a plus sign too.
  return AAddPlusSign && AValue >= 0 ? L"+" + r : r;
}

// Pads a single digit to two places: 7 gives "07", 12 stays "12".
String vyFormatTrackNo(int32_t ANumber)
{
  if (ANumber >= 0 && ANumber <= 9)
    return String{L'0', static_cast<Char>(L'0' + ANumber)};
  return IntToStr(ANumber);
}

String vyPointToString(const TPoint& AValue)
{
  return Format(L"%d,%d", {AValue.X, AValue.Y});
}

String vySizeToString(const TSize& AValue)
{
  return Format(L"%d,%d", {AValue.cx, AValue.cy});
}

String vyRectToString(const TRect& AValue)
{
  return Format(L"%d,%d,%d,%d", {AValue.Left, AValue.Top, AValue.Right, AValue.Bottom});
}

TPoint vyStringToPoint(const String& AText)
{
  // Starting from zeros matters, because the parser writes only the parts it finds: "15" gives the
  // point 15, 0.
  int32_t v[2] = {};
  vyExplodeStringAsIntegerArray(AText, L',', v, 2);
  return TPoint(v[0], v[1]);
}

TSize vyStringToSize(const String& AText)
{
  int32_t v[2] = {};
  vyExplodeStringAsIntegerArray(AText, L',', v, 2);
  return TSize(v[0], v[1]);
}

TRect vyStringToRect(const String& AText)
{
  int32_t v[4] = {};
  vyExplodeStringAsIntegerArray(AText, L',', v, 4);
  return TRect(v[0], v[1], v[2], v[3]);
}

// Turns the style set into a number, one bit per style; bold with underline gives 6. The bits must
// match those in vyFontStyleEncode, which does the reverse, as vyFontToString writes this number
// into its text.
int32_t vyFontStyleDecode(TFontStyles AStyle)
{
  int32_t bits = 0;
  if (AStyle.Contains(fsItalic))
    bits |= 1;
  if (AStyle.Contains(fsBold))
    bits |= 2;
  if (AStyle.Contains(fsUnderline))
    bits |= 4;
  if (AStyle.Contains(fsStrikeOut))
    bits |= 8;
  return bits;
}

TFontStyles vyFontStyleEncode(int32_t AStyle)
{
  TFontStyles r;
  if (AStyle & 1)
    r.Include(fsItalic);
  if (AStyle & 2)
    r.Include(fsBold);
  if (AStyle & 4)
    r.Include(fsUnderline);
  if (AStyle & 8)
    r.Include(fsStrikeOut);
  return r;
}

String vyFontToString(const String& AName, TColor AColor, int32_t AHeight, TFontStyles AStyle)
{
  return Format(L"%s,%d,%d,%d", {AName, AColor, AHeight, vyFontStyleDecode(AStyle)});
}

// Splits a text in the layout of vyFontToString: name, colour, height and style bits. The parts
// stay text, and missing ones are left empty.
void vyStringToFontData(const String& AText, std::array<String, 4>& AData)
{
  for (auto& part : AData)
    part.clear();
  size_t index = 0;
  Explode(AText.data(), vyLength(AText), String(L","), [&](const Char* AFirst, const Char* ALast, bool& AContinue) {
    AData[index++].assign(AFirst, ALast);
    // Ends the split after the fourth part, so index cannot run past the array.
    AContinue = index < AData.size();
  });
}

// ---------------------------------------------------------------------------------------------
// Builder pool at shutdown

void vyStringBuilderPoolClear()
{
  // The exchange ensures that a builder taken by another thread at the same moment is not also
  // freed here. Builders still in use are not reached, and a later Release fills the pool again,
  // so this belongs after their last use.
  for (auto& slot : BuilderPool)
  {
    TVYRStringBuilder* b = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (b)
      b->Free();
  }
}
