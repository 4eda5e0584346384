#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "System.DateUtils.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "System.Classes.Strings.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Parsers.h"
#include "Vcl.Graphics.h"
#include "VYR.Threading.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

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
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue)));
}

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
      b->SetDataLength(0);
      b->SetCapacity(ACapacity);
      return b;
    }
  }
  return New<TVYRStringBuilder>(ACapacity);
}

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
    b = slot.exchange(b, std::memory_order_acq_rel);
    if (!b)
      return;
  }
  b->Free();
}

void TVYRStringBuilder::SetCapacity(int32_t ACapacity)
{
  if (ACapacity < FDataLength || ACapacity < 0)
    RaiseCapacityError(ACapacity);
  if (ACapacity == FCapacity)
    return;
  void* p = FData;
  ReallocMem(p, static_cast<size_t>(ACapacity) * sizeof(Char));
  FData = static_cast<Char*>(p);
  if (ACapacity > FCapacity)
    std::memset(FData + FCapacity, 0, static_cast<size_t>(ACapacity - FCapacity) * sizeof(Char));
  FCapacity = ACapacity;
}

void TVYRStringBuilder::GrowCapacity(int32_t ANeeded)
{
  // A needed size past the 32-bit range arrives wrapped to a negative number.
  if (ANeeded < 0)
    RaiseCapacityError(ANeeded);
  int32_t capacity = Wrap32(int64_t(FCapacity) * 3) / 2;
  if (capacity < ANeeded)
    capacity = Wrap32(int64_t(ANeeded) * 2);
  if (capacity < 0)
    capacity = ANeeded;
  SetCapacity(capacity);
}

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
  if (ACount < 0)
    ACount = Wrap32(length - AStart);
  if (AStart < 0 || int64_t(AStart) + ACount > length)
    RaiseIndexError(AStart);
  if (ACount > 0)
    Append(AValue.data() + AStart, ACount);
  return this;
}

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
  int n = MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, source, ACount, nullptr, 0);
  if (n <= 0)
    RaiseLastOSError();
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
  uint64_t v = 0 - static_cast<uint64_t>(AValue);
  do
  {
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
  do
  {
    buf[--i] = static_cast<Char>(L'0' + AValue % 10);
    AValue /= 10;
  } while (AValue);
  return Append(buf + i, 24 - i);
}

TVYRStringBuilder* TVYRStringBuilder::Append(double AValue)
{
  return Append(FloatToStr(AValue, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::Append(float AValue)
{
  // Seven significant digits: what a single carries, without the noise of its double form.
  return Append(Format(L"%.7g", {static_cast<double>(AValue)}, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::AppendCurrency(Currency AValue)
{
  return Append(CurrToStr(AValue, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::Append(bool AValue)
{
  return AValue ? Append(L"True", 4) : Append(L"False", 5);
}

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

TVYRStringBuilder* TVYRStringBuilder::Insert(int32_t AIndex, const String& AValue)
{
  if (AIndex < 0)
    RaiseNegativeError(L"Index");
  if (AIndex > FDataLength)
    RaiseIndexError(AIndex);
  const int32_t n = static_cast<int32_t>(AValue.size());
  if (n == 0)
    return this;
  if (n > FCapacity - FDataLength)
    GrowCapacity(Wrap32(int64_t(FDataLength) + n));
  std::memmove(FData + AIndex + n, FData + AIndex, static_cast<size_t>(FDataLength - AIndex) * sizeof(Char));
  std::memcpy(FData + AIndex, AValue.data(), static_cast<size_t>(n) * sizeof(Char));
  FDataLength += n;
  return this;
}

String TVYRStringBuilder::ToString(int32_t AStart, int32_t ACount) const
{
  if (ACount < 0)
    RaiseNegativeError(L"ACount");
  if (ACount == 0)
    return String();
  if (AStart < 0 || AStart >= FDataLength)
    RaiseIndexError(AStart);
  if (int64_t(AStart) + ACount > FDataLength)
    RaiseIndexError(Wrap32(int64_t(AStart) + ACount - 1));
  return String(FData + AStart, static_cast<size_t>(ACount));
}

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
// A builder from the pool, handed back on every way out.
class TPooledBuilder
{
public:
  explicit TPooledBuilder(int32_t ACapacity) : FBuilder(TVYRStringBuilder::Get(ACapacity)) {}
  ~TPooledBuilder() { FBuilder->Release(); }
  TPooledBuilder(const TPooledBuilder&) = delete;
  TPooledBuilder& operator=(const TPooledBuilder&) = delete;
  TVYRStringBuilder* operator->() const { return FBuilder; }

private:
  TVYRStringBuilder* FBuilder;
};

int32_t Len(const String& S)
{
  return static_cast<int32_t>(S.size());
}

// The system's case mapping of the user's default locale; the length does not change.
String LocaleMap(const String& AText, DWORD AFlags)
{
  String r(AText.size(), L'\0');
  if (AText.empty())
    return r;
  int n = LCMapStringW(LOCALE_USER_DEFAULT, AFlags, AText.data(), Len(AText), r.data(), Len(r));
  if (n != Len(AText))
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

inline int32_t Sign(int64_t A, int64_t B)
{
  return A < B ? -1 : (A > B ? 1 : 0);
}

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
  return r == 0 ? -2 : r - CSTR_EQUAL;
}

int32_t vyCompareStrings(const String& A, const String& B, bool AIgnoreCase)
{
  return vyCompareStrings(A.data(), B.data(), Len(A), Len(B), AIgnoreCase);
}

bool vySameText(const String& A, const String& B)
{
  if (A.size() != B.size())
    return false;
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
  return vyCompareStrings(AText.data(), APrefix.data(), Len(APrefix), Len(APrefix), AIgnoreCase) == 0;
}

bool vyEndsWith(const String& AText, const String& ASuffix, bool AIgnoreCase)
{
  if (AText.size() < ASuffix.size())
    return false;
  if (ASuffix.empty())
    return true;
  return vyCompareStrings(AText.data() + (AText.size() - ASuffix.size()), ASuffix.data(), Len(ASuffix), Len(ASuffix),
             AIgnoreCase) == 0;
}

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
      result = Sign(vyPCharToIntDef(A + startA, i - startA, 0), vyPCharToIntDef(B + startB, j - startB, 0));
    }
    else if (digitA != digitB)
    {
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
  return j < ALengthB ? -1 : result;
}

int32_t vyLogicalCompare(const String& A, const String& B, bool AIgnoreCase)
{
  return vyLogicalCompare(A.data(), B.data(), Len(A), Len(B), AIgnoreCase);
}

// ---------------------------------------------------------------------------------------------
// Search

bool vyIsWordDelimiter(Char AChar)
{
  if (AChar < 64)
    return (DelimitersLow >> AChar) & 1;
  if (AChar < 128)
    return (DelimitersHigh >> (AChar - 64)) & 1;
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
int32_t PlainPos(const String& ASubStr, const String& AText, int32_t AOffset)
{
  if (ASubStr.empty() || AOffset < 1 || AOffset > Len(AText))
    return 0;
  size_t p = AText.find(ASubStr, static_cast<size_t>(AOffset - 1));
  return p == String::npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t WholeWordPos(const String& ASubStr, const String& AText, int32_t AOffset)
{
  const int32_t l = Len(ASubStr), n = Len(AText);
  for (;;)
  {
    int32_t p = PlainPos(ASubStr, AText, AOffset);
    if (p == 0)
      return 0;
    AOffset = p + l;
    if (p > 1 && !vyIsWordDelimiter(AText[p - 2]))
      continue;
    if (p + l > n || vyIsWordDelimiter(AText[p + l - 1]))
      return p;
  }
}
} // namespace

int32_t vyPos(const String& ASubStr, const String& AText, bool AIgnoreCase, int32_t AOffset)
{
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
  if (APatternSize == 0 || !AData || AStartOffset < 0 || ADataSize - AStartOffset < static_cast<NativeInt>(APatternSize))
    return false;
  const auto* data = static_cast<const uint8_t*>(AData);
  const auto* pattern = static_cast<const uint8_t*>(APattern);
  const uint8_t* p = data + AStartOffset;
  const uint8_t* last = data + (ADataSize - static_cast<NativeInt>(APatternSize)); // last possible start
  while (p <= last)
  {
    p = static_cast<const uint8_t*>(std::memchr(p, pattern[0], static_cast<size_t>(last - p) + 1));
    if (!p)
      return false;
    if (std::memcmp(p, pattern, APatternSize) == 0)
    {
      APosition = p - data;
      return true;
    }
    ++p;
  }
  return false;
}
} // namespace

bool vyFindStringInMemoryA(const AnsiString& AText, const void* AData, NativeInt ADataSize, NativeInt AStartOffset, NativeInt& APosition)
{
  return FindBytes(AText.data(), AText.size(), AData, ADataSize, AStartOffset, APosition);
}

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
  return vyCharCount(AText.data(), Len(AText), AChars);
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

String vyAllWordsWithCaptialLetter(const String& AText, bool AKeepOtherLetters)
{
  String r = AKeepOtherLetters ? AText : LocaleMap(AText, LCMAP_LOWERCASE);
  const String upper = LocaleMap(r, LCMAP_UPPERCASE);
  bool wordStart = true;
  for (size_t i = 0; i < r.size(); ++i)
  {
    if (wordStart)
      r[i] = upper[i];
    wordStart = r[i] != L'\'' && vyIsWordDelimiter(r[i]);
  }
  return r;
}

String vyFirstWordWithCaptialLetter(const String& AText)
{
  String r = LocaleMap(AText, LCMAP_LOWERCASE);
  const String upper = LocaleMap(r, LCMAP_UPPERCASE);
  for (size_t i = 0; i < r.size(); ++i)
    if (upper[i] != r[i])
    {
      r[i] = upper[i];
      break;
    }
  return r;
}

String vyTrim(const String& AText)
{
  size_t b = 0, e = AText.size();
  while (b < e && AText[b] <= L' ')
    ++b;
  while (e > b && AText[e - 1] <= L' ')
    --e;
  return b == 0 && e == AText.size() ? AText : AText.substr(b, e - b);
}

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

Char* vyAllocStr(const String& AText, int32_t& ALength)
{
  ALength = Len(AText);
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
  const int64_t total = int64_t(ACount) * Len(AText);
  if (total <= 0)
    return String();
  if (total > INT32_MAX)
    OutOfMemoryError();
  TPooledBuilder b(static_cast<int32_t>(total));
  for (int32_t i = 0; i < ACount; ++i)
    b->Append(AText);
  return b->ToString();
}

// ---------------------------------------------------------------------------------------------
// Splitting

namespace
{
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
      if (!proceed)
        return count;
      segment = p + 1;
    }
  }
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
  return Explode(AText.data(), Len(AText), ADelimiters, AProc);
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
  AResult.assign(static_cast<size_t>(vyCharCount(AText, ADelimiters)) + 1, String());
  size_t index = 0;
  return Explode(AText.data(), Len(AText), ADelimiters, [&](const Char* AFirst, const Char* ALast, bool&) {
    AResult[index++].assign(AFirst, ALast);
  });
}

int32_t vyExplodeStringAsIntegerArray(const String& AText, Char ADelimiter, int32_t* AValues, int32_t ACount)
{
  if (!AValues || ACount <= 0)
    return 0;
  int32_t n = 0;
  const String delimiter(1, ADelimiter);
  Explode(AText.data(), Len(AText), delimiter, [&](const Char* AFirst, const Char* ALast, bool& AContinue) {
    AValues[n++] = static_cast<int32_t>(vyPCharToIntDef(AFirst, static_cast<int32_t>(ALast - AFirst), 0));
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
  const int32_t n = Len(AText);
  String result;
  int32_t pos = 1;
  for (;;)
  {
    int32_t p = vyPos(pattern, searchText, false, AWholeWords, pos);
    if (p == 0)
    {
      if (pos == 1)
        return AText;
      result.append(AText, static_cast<size_t>(pos - 1), String::npos);
      break;
    }
    result.append(AText, static_cast<size_t>(pos - 1), static_cast<size_t>(p - pos));
    result += ANewPattern;
    pos = p + Len(AOldPattern);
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

namespace
{
Char BaseLetter(Char C)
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
  case 1025:
    return 1045;
  case 1105:
    return 1077;
  default:
    return C;
  }
}
} // namespace

String vyRemoveDiacritic(const String& AText)
{
  TPooledBuilder b(Len(AText));
  for (Char c : AText)
    b->Append(BaseLetter(c));
  return b->ToString();
}

String vyRemoveSurrogates(const String& AText, Char AReplacement)
{
  if (std::none_of(AText.begin(), AText.end(), [](Char c) { return c >= 0xD800; }))
    return AText;
  TPooledBuilder b(Len(AText));
  const size_t n = AText.size();
  for (size_t i = 0; i < n; ++i)
  {
    Char c = AText[i];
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
  return StrToIntDef(MultiByteToWide(S.data(), static_cast<int32_t>(S.size()), CP_ACP), ADefault);
}

namespace
{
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
  return AAddPlusSign && AValue >= 0 ? L"+" + r : r;
}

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

String vyFontToString(TFont* AFont)
{
  return vyFontToString(AFont->Name(), AFont->Color(), AFont->Height(), AFont->Style());
}

void vyStringToFont(const String& AText, TFont* AFont)
{
  std::array<String, 4> data;
  vyStringToFontData(AText, data);
  AFont->SetName(data[0]);
  AFont->SetColor(StrToIntDef(data[1], 0));
  AFont->SetHeight(StrToIntDef(data[2], 0));
  AFont->SetStyle(vyFontStyleEncode(StrToIntDef(data[3], 0)));
}

void vyStringToFontData(const String& AText, std::array<String, 4>& AData)
{
  for (auto& part : AData)
    part.clear();
  size_t index = 0;
  Explode(AText.data(), Len(AText), String(L","), [&](const Char* AFirst, const Char* ALast, bool& AContinue) {
    AData[index++].assign(AFirst, ALast);
    AContinue = index < AData.size();
  });
}

// ---------------------------------------------------------------------------------------------
// Encodings and text files

VYR_IMPLEMENT_CLASS(TVYREncodings, TObject)

namespace
{
// Code page to encoding; the map owns the encodings.
using TEncodingMap = TVYRDictionary<int32_t, TEncoding*>;

using TCodePageList = std::vector<std::pair<String, int32_t>>;

TEncodingMap* EncodingMap = nullptr;
TVYRCriticalSection* EncodingMapLock = nullptr;
std::atomic<TCodePageList*> CodePageList{nullptr};
// The code page numbers the system reports while the list is being built (under the map lock).
std::vector<String>* EnumeratedCodePages = nullptr;

BOOL CALLBACK CollectCodePage(LPWSTR ACodePage)
{
  EnumeratedCodePages->push_back(ACodePage);
  return TRUE;
}

TCodePageList* BuildCodePageList()
{
  auto* list = new TCodePageList();
  std::vector<String> numbers;
  EnumeratedCodePages = &numbers;
  EnumSystemCodePagesW(&CollectCodePage, CP_INSTALLED);
  EnumeratedCodePages = nullptr;
  for (const String& number : numbers)
  {
    int32_t codePage;
    CPINFOEXW info;
    if (TryStrToInt(number, codePage) && codePage > 0 && GetCPInfoExW(static_cast<UINT>(codePage), 0, &info))
      list->emplace_back(String(info.CodePageName, vyStrLen(info.CodePageName, MAX_PATH)), codePage);
  }
  std::sort(list->begin(), list->end(),
      [](const auto& A, const auto& B) { return vyLogicalCompare(A.first, B.first, true) < 0; });
  list->insert(list->begin(), {String(L"Default"), 0});
  return list;
}

// The mark's length, and the encoding it names (nil when there is none).
int32_t DetectMark(const uint8_t* ABytes, size_t ACount, TEncoding*& AEncoding)
{
  if (ACount >= 3 && ABytes[0] == 0xEF && ABytes[1] == 0xBB && ABytes[2] == 0xBF)
  {
    AEncoding = TEncoding::UTF8();
    return 3;
  }
  if (ACount >= 2 && ABytes[0] == 0xFF && ABytes[1] == 0xFE)
  {
    AEncoding = TEncoding::Unicode();
    return 2;
  }
  if (ACount >= 2 && ABytes[0] == 0xFE && ABytes[1] == 0xFF)
  {
    AEncoding = TEncoding::BigEndianUnicode();
    return 2;
  }
  AEncoding = nullptr;
  return 0;
}

inline TEncoding* OrDefault(TEncoding* AEncoding)
{
  return AEncoding ? AEncoding : TVYREncodings::Default();
}
} // namespace

TEncoding* TVYREncodings::Get(int32_t ACodePage)
{
  if (ACodePage == 0)
    return Default();
  TVYRLockScope lock(EncodingMapLock);
  TEncoding* encoding;
  if (!EncodingMap->TryGetValue(ACodePage, encoding))
  {
    encoding = TEncoding::GetEncoding(static_cast<UINT>(ACodePage));
    TFreeGuard freeEncoding(encoding);
    EncodingMap->Add(ACodePage, encoding);
    freeEncoding.Release();
  }
  return encoding;
}

TEncoding* TVYREncodings::Get(const String& AName)
{
  if (vySameText(AName, L"utf-8"))
    return TEncoding::UTF8();
  TEncoding* probe = TEncoding::GetEncoding(AName);
  const UINT codePage = probe->CodePage();
  probe->Free();
  return Get(static_cast<int32_t>(codePage));
}

TEncoding* TVYREncodings::Default()
{
  return TEncoding::ANSI();
}

TEncoding* TVYREncodings::ASCII()
{
  try
  {
    return Get(20127);
  }
  catch (const EEncodingError&)
  {
    return Default();
  }
}

void TVYREncodings::EnumAnsiCodePages(const TVYRCodePageEnumProc& AProc)
{
  TCodePageList* list = CodePageList.load(std::memory_order_acquire);
  if (!list)
  {
    TVYRLockScope lock(EncodingMapLock);
    list = CodePageList.load(std::memory_order_acquire);
    if (!list)
    {
      list = BuildCodePageList();
      CodePageList.store(list, std::memory_order_release);
    }
  }
  // The list never changes once built, so it is read without the lock.
  for (const auto& entry : *list)
    AProc(entry.second, entry.first);
}

void VYR_Utils_Strings_TVYREncodings_ClassConstructor()
{
  EncodingMap = New<TEncodingMap>(TDictionaryOwnerships{doOwnsValues}, 2, nullptr);
  EncodingMapLock = New<TVYRCriticalSection>(nullptr, L"Encodings");
}

void VYR_Utils_Strings_TVYREncodings_ClassDestructor()
{
  delete CodePageList.exchange(nullptr);
  FreeAndNil(EncodingMapLock);
  FreeAndNil(EncodingMap);
}

int32_t vyDetectEncoding(const TBytes& ABytes, TEncoding*& AEncoding, TEncoding* ADefault)
{
  const int32_t length = DetectMark(ABytes.data(), ABytes.size(), AEncoding);
  if (!AEncoding)
    AEncoding = OrDefault(ADefault);
  return length;
}

TEncoding* vyDetectEncoding(const void* ABuffer, int32_t ASize, TEncoding* ADefault)
{
  TEncoding* encoding = nullptr;
  if (ABuffer && ASize > 0)
    DetectMark(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(std::min(ASize, 3)), encoding);
  return encoding ? encoding : OrDefault(ADefault);
}

TEncoding* vyDetectEncoding(TStream* AStream, TEncoding* ADefault)
{
  const int64_t position = AStream->Position();
  uint8_t head[3];
  int32_t n;
  {
    TFailureGuard restore([&] { AStream->SetPosition(position); });
    n = AStream->Read(head, 3);
  }
  TEncoding* encoding;
  const int32_t length = DetectMark(head, static_cast<size_t>(std::max(n, 0)), encoding);
  AStream->SetPosition(position + length);
  return encoding ? encoding : OrDefault(ADefault);
}

bool vyIsNativeStringEncoding(TEncoding* AEncoding)
{
  return AEncoding && AEncoding == TEncoding::Unicode();
}

String vyLoadString(TStream* AStream, TEncoding* AEncoding, TEncoding*& ADetected)
{
  ADetected = vyDetectEncoding(AStream, AEncoding);
  const int64_t count = AStream->Size() - AStream->Position();
  if (count <= 0)
    return String();
  if (vyIsNativeStringEncoding(ADetected))
  {
    String r(static_cast<size_t>(count / 2), L'\0');
    AStream->ReadBuffer(r.data(), static_cast<int64_t>(r.size() * sizeof(Char)));
    if (count % 2)
    {
      uint8_t last;
      AStream->ReadBuffer(&last, 1);
    }
    return r;
  }
  TBytes bytes(static_cast<size_t>(count));
  AStream->ReadBuffer(bytes.data(), count);
  String r;
  if (!ADetected->TryGetString(bytes.data(), bytes.size(), r))
    TVYREncodings::Default()->TryGetString(bytes.data(), bytes.size(), r);
  return r;
}

String vyLoadString(TStream* AStream, TEncoding* AEncoding)
{
  TEncoding* detected;
  return vyLoadString(AStream, AEncoding, detected);
}

String vyLoadString(const String& AFileName, TEncoding* AEncoding)
{
  TStream* stream;
  if (!StreamCreateReader(AFileName, stream))
    return String();
  TFreeGuard freeStream(stream);
  return vyLoadString(stream, AEncoding);
}

void vySaveString(TStream* AStream, const String& AText, TEncoding* AEncoding, bool AWriteBOM)
{
  if (AWriteBOM)
  {
    const TBytes preamble = (AEncoding ? AEncoding : TEncoding::Unicode())->GetPreamble();
    AStream->WriteBuffer(preamble.data(), static_cast<int64_t>(preamble.size()));
  }
  TVYRStreamHelper(AStream).WriteString(AText, AEncoding);
}

void vySaveString(const String& AFileName, const String& AText, TEncoding* AEncoding, bool AWriteBOM)
{
  TStream* stream = StreamCreateWriter(AFileName);
  TFreeGuard freeStream(stream);
  vySaveString(stream, AText, AEncoding, AWriteBOM);
}

// ---------------------------------------------------------------------------------------------
// Code-page conversions

namespace
{
inline UINT CodePageOrDefault(int32_t ACodePage)
{
  return static_cast<UINT>(ACodePage < 0 ? DefaultCodePage : ACodePage);
}

AnsiString WideToCodePage(const Char* AText, int32_t ALength, UINT ACodePage)
{
  if (ALength <= 0)
    return AnsiString();
  const int n = WideCharToMultiByte(ACodePage, 0, AText, ALength, nullptr, 0, nullptr, nullptr);
  if (n <= 0)
    return AnsiString();
  AnsiString r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(ACodePage, 0, AText, ALength, r.data(), n, nullptr, nullptr);
  return r;
}

String CodePageToWide(const AnsiChar* AText, int32_t ALength, UINT ACodePage)
{
  if (!AText || ALength <= 0)
    return String();
  const int n = MultiByteToWideChar(ACodePage, 0, AText, ALength, nullptr, 0);
  if (n <= 0)
    return String();
  String r(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(ACodePage, 0, AText, ALength, r.data(), n);
  return r;
}
} // namespace

AnsiString vyUStringToAnsiString(const String& AText, int32_t ACodePage)
{
  return WideToCodePage(AText.data(), Len(AText), CodePageOrDefault(ACodePage));
}

String vyUStringFromAnsiString(const AnsiString& AText, int32_t ACodePage)
{
  return CodePageToWide(AText.data(), static_cast<int32_t>(AText.size()), static_cast<UINT>(ACodePage));
}

String vyUStringFromAnsiString(const AnsiChar* ABuffer, int32_t ALength, int32_t ACodePage)
{
  return CodePageToWide(ABuffer, ALength, static_cast<UINT>(ACodePage));
}

String vyUStringFromAnsiString(const AnsiString& AText)
{
  return vyUStringFromAnsiString(AText, DefaultCodePage);
}

Char vyUStringFromAnsiString(AnsiChar AChar)
{
  Char c = 0;
  MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, &AChar, 1, &c, 1);
  return c;
}

String vyStringFromAnsiString(const AnsiString& AText, int32_t ACodePage)
{
  return vyUStringFromAnsiString(AText, static_cast<int32_t>(CodePageOrDefault(ACodePage)));
}

AnsiString vyStringToAnsiString(const String& AText, int32_t ACodePage)
{
  return vyUStringToAnsiString(AText, ACodePage);
}

AnsiString vyAString(const String& AText)
{
  return WideToCodePage(AText.data(), Len(AText), CP_ACP);
}

String vyString(const AnsiString& AText)
{
  return CodePageToWide(AText.data(), static_cast<int32_t>(AText.size()), CP_ACP);
}

bool vyStringIsRealUnicode(const String& AText)
{
  return std::any_of(AText.begin(), AText.end(), [](Char c) { return c > 126; });
}

AnsiString vyUStringToBytes(const Char* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return AnsiString();
  AnsiString r(static_cast<size_t>(ACount), '\0');
  for (int32_t i = 0; i < ACount; ++i)
    r[i] = static_cast<AnsiChar>(ABuffer[i]);
  return r;
}

String vyUStringFromBytes(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return String();
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  return String(bytes, bytes + ACount);
}

String vyUStringFromBytes(const TBytes& ABytes)
{
  return vyUStringFromBytes(ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

int32_t vyUtf8ToUnicode(Char* ADest, int32_t ADestCapacity, const AnsiChar* ASource, int32_t ASourceLength)
{
  if (!ASource)
    return 0;
  if (ADest && ADestCapacity > 0)
    std::memset(ADest, 0, static_cast<size_t>(ADestCapacity) * sizeof(Char));
  const auto* s = reinterpret_cast<const uint8_t*>(ASource);
  const auto* end = s + std::max(ASourceLength, 0);
  int32_t count = 0;
  while (s < end && count < ADestCapacity)
  {
    uint32_t c = *s++;
    if (c < 0x80)
    {
      if (ADest)
        ADest[count] = static_cast<Char>(c);
      ++count;
      continue;
    }
    int32_t extra;
    uint32_t least; // the smallest code point this length may carry; below it the form is overlong
    if (c >= 0xF0)
    {
      // F8 to FF lead nothing in UTF-8; F5 to F7 would go past 10FFFF and fail below.
      if (c >= 0xF8)
        return -1;
      extra = 3;
      least = 0x10000;
      c &= 0x07;
    }
    else if (c >= 0xE0)
    {
      extra = 2;
      least = 0x800;
      c &= 0x0F;
    }
    else if (c >= 0xC0)
    {
      extra = 1;
      least = 0x80;
      c &= 0x1F;
    }
    else
      return -1; // a continuation byte where a lead belongs
    if (end - s < extra)
      return -1;
    for (int32_t i = 0; i < extra; ++i)
    {
      const uint32_t b = *s++;
      if ((b & 0xC0) != 0x80)
        return -1;
      c = c << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past 10FFFF are ill-formed UTF-8: accepting them
    // would let one text hide behind several byte sequences.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return -1;
    if (c <= 0xFFFF)
    {
      if (ADest)
        ADest[count] = static_cast<Char>(c);
      ++count;
    }
    else
    {
      if (ADestCapacity - count < 2)
        break;
      c -= 0x10000;
      if (ADest)
      {
        ADest[count] = static_cast<Char>(0xD800 | (c >> 10));
        ADest[count + 1] = static_cast<Char>(0xDC00 | (c & 0x3FF));
      }
      count += 2;
    }
  }
  return count;
}

bool vyUtf8IsWellformed(const void* ABuffer, int32_t ALength)
{
  return vyUtf8ToUnicode(nullptr, INT32_MAX, static_cast<const AnsiChar*>(ABuffer), ALength) > 0;
}

String vyDecodeUtf8(const UTF8String& AText)
{
  if (AText.empty() || AText.size() > INT32_MAX)
    return String();
  String r(AText.size(), L'\0');
  const int32_t n = vyUtf8ToUnicode(r.data(), Len(r), AText.data(), static_cast<int32_t>(AText.size()));
  if (n <= 0)
    return String();
  r.resize(static_cast<size_t>(n));
  return r;
}

UTF8String vyEncodeUtf8(const String& AText)
{
  if (AText.empty())
    return UTF8String();
  UTF8String r(AText.size() * 3, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, AText.data(), Len(AText), r.data(), static_cast<int>(r.size()), nullptr, nullptr);
  r.resize(static_cast<size_t>(std::max(n, 0)));
  return r;
}

int32_t vyUnicodeToUtf8(AnsiChar* ADest, int32_t ADestCapacity, const Char* ASource, int32_t ASourceUnits)
{
  if (!ASource || ASourceUnits < 0)
    return 0;
  if (!ADest)
    return (ASourceUnits ? WideCharToMultiByte(CP_UTF8, 0, ASource, ASourceUnits, nullptr, 0, nullptr, nullptr) : 0) + 1;
  if (ADestCapacity <= 0)
    return 0;
  int32_t n = 0;
  // A room of one byte holds only the NUL (a zero size would make the system measure instead).
  if (ASourceUnits > 0 && ADestCapacity > 1)
  {
    n = WideCharToMultiByte(CP_UTF8, 0, ASource, ASourceUnits, ADest, ADestCapacity - 1, nullptr, nullptr);
    if (n <= 0)
    {
      // Too small: convert in full and keep the whole characters that fit.
      UTF8String all = vyEncodeUtf8(String(ASource, static_cast<size_t>(ASourceUnits)));
      n = std::min(static_cast<int32_t>(all.size()), ADestCapacity - 1);
      while (n > 0 && n < static_cast<int32_t>(all.size()) && (static_cast<uint8_t>(all[n]) & 0xC0) == 0x80)
        --n;
      std::memcpy(ADest, all.data(), static_cast<size_t>(n));
    }
  }
  ADest[n] = '\0';
  return n + 1;
}

// ---------------------------------------------------------------------------------------------
// Size, time and version formatting

String vyLangSizeSuffixB;
String vyLangSizeSuffixKB;
String vyLangSizeSuffixMB;
String vyLangSizeSuffixGB;

namespace
{
// AValue / ADivisor with two decimals, halves away from zero, then a space and the suffix. The
// quotients of these divisors are exact binary fractions, so the hundredths round exactly.
String FormatSizeUnit(uint64_t AValue, uint64_t ADivisor, bool ANegative, const String& ASuffix)
{
  const uint64_t hundredths = (AValue * 100 + ADivisor / 2) / ADivisor;
  Char buf[32];
  int i = 32;
  buf[--i] = static_cast<Char>(L'0' + hundredths % 10);
  buf[--i] = static_cast<Char>(L'0' + hundredths / 10 % 10);
  buf[--i] = FormatSettings.DecimalSeparator;
  uint64_t whole = hundredths / 100;
  do
  {
    buf[--i] = static_cast<Char>(L'0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (ANegative)
    buf[--i] = L'-';
  String r;
  r.reserve(static_cast<size_t>(32 - i) + 1 + ASuffix.size());
  r.append(buf + i, static_cast<size_t>(32 - i));
  r += L' ';
  r += ASuffix;
  return r;
}

// Part multipliers in seconds; the first is not used for division.
constexpr double TimePartMultipliers[5] = {1, 1, 60, 3600, 86400};

void AppendTwoDigits(TVYRStringBuilder* AB, int64_t AValue, bool APlain)
{
  if (AValue > 9 || APlain)
    AB->Append(AValue);
  else
  {
    AB->Append(L'0');
    AB->Append(static_cast<Char>(L'0' + AValue));
  }
}

inline bool IsAsciiDigit(Char C)
{
  return C >= L'0' && C <= L'9';
}
} // namespace

String vyFormatSize(int64_t ASize, bool AAllowGigabytes)
{
  const bool negative = ASize < 0;
  // Magnitude in unsigned arithmetic, so the smallest 64-bit value has one too.
  const uint64_t size = negative ? 0 - static_cast<uint64_t>(ASize) : static_cast<uint64_t>(ASize);
  if (size <= 1023)
  {
    String r = negative ? L"-" : L"";
    r += UIntToStr(size);
    r += L' ';
    r += vyLangSizeSuffixB;
    return r;
  }
  // Sizes beyond 2^64 / 100 are scaled down first, so the hundredths cannot overflow.
  if (size <= 1048575)
    return FormatSizeUnit(size, 1024, negative, vyLangSizeSuffixKB);
  const bool huge = size > (UINT64_MAX / 100);
  if (AAllowGigabytes && size >= 1073741824)
    return huge ? FormatSizeUnit(size / 1024, 1048576, negative, vyLangSizeSuffixGB)
                : FormatSizeUnit(size, 1073741824, negative, vyLangSizeSuffixGB);
  return huge ? FormatSizeUnit(size / 1024, 1024, negative, vyLangSizeSuffixMB)
              : FormatSizeUnit(size, 1048576, negative, vyLangSizeSuffixMB);
}

VYR_IMPLEMENT_CLASS(TVYRTimeFormat, TObject)

String TVYRTimeFormat::Format(int64_t AMilliSeconds, TVYRFormatTimeParts AParts, bool ASuppressZeroValues)
{
  return FormatEx(static_cast<float>(AMilliSeconds / 1000.0), AParts, String(1, L':'), ASuppressZeroValues);
}

String TVYRTimeFormat::FormatEx(float ASeconds, TVYRFormatTimeParts AParts, bool ASuppressZeroValues)
{
  return FormatEx(ASeconds, AParts, String(1, L':'), ASuppressZeroValues);
}

String TVYRTimeFormat::FormatEx(float ASeconds, TVYRFormatTimeParts AParts, const String& ASeparator,
    bool ASuppressZeroValues)
{
  const bool negative = ASeconds < 0;
  float value = std::fabs(ASeconds);
  // Up to a whole number of the smallest requested part.
  for (int part = ftpMilliSeconds; part <= ftpHours; ++part)
  {
    if (AParts.Contains(static_cast<TVYRFormatTimePart>(part)))
      break;
    const double m = TimePartMultipliers[part + 1];
    value = static_cast<float>(std::ceil(value / m) * m);
  }

  TPooledBuilder b(16);
  for (int part = ftpDays; part >= ftpSeconds; --part)
  {
    if (!AParts.Contains(static_cast<TVYRFormatTimePart>(part)))
      continue;
    // Divided in double precision, so a whole number of minutes cannot come out one short.
    const double m = TimePartMultipliers[part];
    const int64_t n = static_cast<int64_t>(value / m);
    value = static_cast<float>(value - static_cast<double>(n) * m);
    const bool first = ASuppressZeroValues && b->DataLength() == 0;
    if (first && n == 0 && part >= ftpHours)
      continue; // nothing written, so no separator either
    if (b->DataLength() > 0)
      b->Append(ASeparator);
    AppendTwoDigits(b.operator->(), n, first);
  }
  if (AParts.Contains(ftpMilliSeconds))
  {
    if (b->DataLength() > 0)
      b->Append(L'.');
    const int64_t ms = std::max<int64_t>(std::llround(static_cast<double>(value) * 1000), 0);
    if (ms < 100)
      b->Append(L'0');
    if (ms < 10)
      b->Append(L'0');
    b->Append(ms);
  }
  if (negative && b->DataLength() > 0)
    b->Insert(0, String(1, L'-'));
  return b->ToString();
}

String TVYRTimeFormat::FormatEx(float ASeconds)
{
  TVYRFormatTimeParts parts{ftpSeconds, ftpMinutes};
  if (ASeconds >= 3600)
    parts.Include(ftpHours);
  if (ASeconds >= 86400)
    parts.Include(ftpDays);
  return FormatEx(ASeconds, parts, String(1, L':'), true);
}

String TVYRTimeFormat::FormatEx(float ASeconds, const String& AFormat)
{
  // At most three fields: the third runs to the end of the text.
  const size_t first = AFormat.find(L';');
  const size_t second = first == String::npos ? String::npos : AFormat.find(L';', first + 1);
  TVYRFormatTimeParts parts;
  for (size_t i = 0; i < std::min(first, AFormat.size()); ++i)
    switch (AFormat[i])
    {
    case L'Z':
      parts.Include(ftpMilliSeconds);
      break;
    case L'S':
      parts.Include(ftpSeconds);
      break;
    case L'M':
      parts.Include(ftpMinutes);
      break;
    case L'H':
      parts.Include(ftpHours);
      break;
    case L'D':
      parts.Include(ftpDays);
      break;
    }
  String separator(1, L':');
  if (first != String::npos)
    separator = AFormat.substr(first + 1, second == String::npos ? String::npos : second - first - 1);
  const bool suppress = second != String::npos && AFormat.find(L'Z', second + 1) != String::npos;
  return FormatEx(ASeconds, parts, separator, suppress);
}

bool TVYRTimeFormat::Parse(const Char*& AText, double& ASeconds)
{
  const Char* p = AText;
  if (!p || !IsAsciiDigit(*p))
    return false;
  double value = *p++ - L'0';
  if (IsAsciiDigit(*p))
    value = value * 10 + (*p++ - L'0');
  // One or two ":ss" groups.
  for (int group = 0; group < 2; ++group)
  {
    if (p[0] != L':' || !IsAsciiDigit(p[1]) || !IsAsciiDigit(p[2]))
    {
      if (group == 0)
        return false;
      break;
    }
    value = value * 60 + (p[1] - L'0') * 10 + (p[2] - L'0');
    p += 3;
  }
  if (*p == L'.')
  {
    ++p;
    if (!IsAsciiDigit(*p))
      return false;
    double ms = 0;
    while (IsAsciiDigit(*p))
      ms = ms * 10 + (*p++ - L'0');
    value += ms / 1000;
  }
  if (*p > L' ' && *p != L')' && *p != L']')
    return false;
  AText = p;
  ASeconds = value;
  return true;
}

bool TVYRTimeFormat::Parse(const String& AText, double& ASeconds)
{
  const Char* p = AText.c_str();
  while (*p >= 1 && *p <= 32)
    ++p;
  return Parse(p, ASeconds);
}

TVYRAppVersion TVYRAppVersion::Create(int32_t AVersion, int32_t ABuildNumber, const String& ABuildSuffix,
    TDateTime ABuildDate)
{
  TVYRAppVersion r;
  r.BuildDate = ABuildDate == -1 ? Now() : ABuildDate;
  r.BuildNumber = ABuildNumber;
  r.BuildSuffix = ABuildSuffix;
  r.MajorVersion = static_cast<uint16_t>(AVersion / 1000);
  r.MinorVersion = static_cast<uint8_t>(AVersion % 1000 / 100);
  r.Release = static_cast<uint8_t>(AVersion % 100 / 10);
  return r;
}

int32_t TVYRAppVersion::ID() const
{
  return MajorVersion * 1000 + MinorVersion * 100 + Release * 10;
}

String TVYRAppVersion::ToString() const
{
  TPooledBuilder b(32);
  b->Append(MajorVersion)->Append(L'.')->Append(MinorVersion)->Append(L'.')->Append(Release);
  if (BuildNumber > 0)
    b->Append(L'.')->Append(BuildNumber);
  if (!BuildSuffix.empty())
    b->Append(L' ')->Append(BuildSuffix);
  return b->ToString();
}

String TVYRAppVersion::ToDisplayString() const
{
  String r = L"v" + ToString();
  if (BuildDate > 0)
    r += L' ' + FormatBuildDate(BuildDate);
  return r;
}

String TVYRAppVersion::ToScriptString() const
{
  TPooledBuilder b(32);
  b->Append(MajorVersion)->Append(L'.')->Append(MinorVersion)->Append(L'.')->Append(Release);
  b->Append(L'.')->Append(BuildNumber);
  return b->ToString();
}

String TVYRAppVersion::FormatBuildDate(TDateTime ADate)
{
  SYSTEMTIME st;
  DateTimeToSystemTime(ADate, st);
  Char buf[32];
  int n = GetDateFormatW(LOCALE_INVARIANT, 0, &st, L"'('dd'.'MM'.'yyyy')'", buf, 32);
  if (n <= 0)
    RaiseLastOSError();
  return String(buf, static_cast<size_t>(n - 1));
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal

VYR_IMPLEMENT_CLASS(TVYRHexcode, TObject)

namespace
{
// The two digits of every byte, made by the compiler, so nothing needs building at start-up.
struct THexPairs
{
  Char Digits[256][2];
  constexpr THexPairs() : Digits()
  {
    constexpr const char* map = "0123456789abcdef";
    for (int i = 0; i < 256; ++i)
    {
      Digits[i][0] = static_cast<Char>(map[i >> 4]);
      Digits[i][1] = static_cast<Char>(map[i & 15]);
    }
  }
};
constexpr THexPairs HexPairs;

// The nibble of a digit, or 16.
constexpr uint8_t HexValue(Char C)
{
  if (C >= L'0' && C <= L'9')
    return static_cast<uint8_t>(C - L'0');
  if (C >= L'a' && C <= L'f')
    return static_cast<uint8_t>(C - L'a' + 10);
  if (C >= L'A' && C <= L'F')
    return static_cast<uint8_t>(C - L'A' + 10);
  return 16;
}

void HexEncodeInto(const uint8_t* ABytes, size_t ACount, Char* AOut)
{
  for (size_t i = 0; i < ACount; ++i)
  {
    AOut[0] = HexPairs.Digits[ABytes[i]][0];
    AOut[1] = HexPairs.Digits[ABytes[i]][1];
    AOut += 2;
  }
}

// Reads a stream from its start to its size, chunk by chunk, into hexadecimal digits.
String HexEncodeStream(TStream* AStream)
{
  if (!AStream)
    return String();
  const int64_t size = AStream->Size();
  if (size <= 0)
    return String();
  if (size > INT32_MAX / 2)
    OutOfMemoryError();
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(AStream))
    return TVYRHexcode::Encode(memory->Memory(), static_cast<int32_t>(size));
  AStream->SetPosition(0);
  String r(static_cast<size_t>(size) * 2, L'\0');
  uint8_t chunk[65536];
  int64_t done = 0;
  while (done < size)
  {
    const int32_t n = AStream->Read(chunk, static_cast<int32_t>(std::min<int64_t>(size - done, sizeof(chunk))));
    if (n <= 0)
      break; // the stream ended before its size: keep what was read
    HexEncodeInto(chunk, static_cast<size_t>(n), r.data() + done * 2);
    done += n;
  }
  r.resize(static_cast<size_t>(done) * 2);
  return r;
}
} // namespace

String TVYRHexcode::Encode(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return String();
  String r(static_cast<size_t>(ACount) * 2, L'\0');
  HexEncodeInto(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount), r.data());
  return r;
}

String TVYRHexcode::Encode(TStream* AStream)
{
  return HexEncodeStream(AStream);
}

String TVYRHexcode::Encode(uint8_t AValue)
{
  return String(HexPairs.Digits[AValue], 2);
}

String TVYRHexcode::Encode(AnsiChar AValue)
{
  return Encode(static_cast<uint8_t>(AValue));
}

String TVYRHexcode::Encode(Char AValue)
{
  String r(4, L'\0');
  Encode(AValue, r.data());
  return r;
}

Char* TVYRHexcode::Encode(Char AValue, Char* AOutput)
{
  const uint8_t high = static_cast<uint8_t>(AValue >> 8), low = static_cast<uint8_t>(AValue);
  AOutput[0] = HexPairs.Digits[high][0];
  AOutput[1] = HexPairs.Digits[high][1];
  AOutput[2] = HexPairs.Digits[low][0];
  AOutput[3] = HexPairs.Digits[low][1];
  return AOutput + 4;
}

String TVYRHexcode::EncodeFile(const String& AFileName)
{
  TStream* stream = New<TVYRFileStream>(AFileName, fmOpenRead | fmShareDenyNone);
  TFreeGuard freeStream(stream);
  return Encode(stream);
}

String TVYRHexcode::EncodeString(const AnsiString& AText)
{
  return Encode(AText.data(), static_cast<int32_t>(AText.size()));
}

String TVYRHexcode::EncodeString(const String& AText)
{
  return EncodeString(vyEncodeUtf8(AText));
}

bool TVYRHexcode::Decode(Char ADigit, uint8_t& AValue)
{
  const uint8_t v = HexValue(ADigit);
  if (v > 15)
    return false;
  AValue = v;
  return true;
}

bool TVYRHexcode::Decode(Char AHigh, Char ALow, uint8_t& AValue)
{
  const uint8_t high = HexValue(AHigh), low = HexValue(ALow);
  if ((high | low) > 15)
    return false;
  AValue = static_cast<uint8_t>(high << 4 | low);
  return true;
}

uint8_t TVYRHexcode::Decode(Char AHigh, Char ALow)
{
  uint8_t v;
  return Decode(AHigh, ALow, v) ? v : 0;
}

bool TVYRHexcode::Decode(const String& AText, TStream* AStream)
{
  if (!AStream || AText.empty() || AText.size() % 2)
    return false;
  const int64_t start = AStream->Position();
  const size_t count = AText.size() / 2;
  // Decoded whole before anything is written, so a bad pair leaves no partial bytes behind.
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i)
    if (!Decode(AText[2 * i], AText[2 * i + 1], bytes[i]))
    {
      AStream->SetPosition(start);
      AStream->SetSize(start);
      return false;
    }
  if (AStream->Size() < start + static_cast<int64_t>(count))
  {
    AStream->SetSize(start + static_cast<int64_t>(count));
    AStream->SetPosition(start);
  }
  AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(count));
  return true;
}

String TVYRHexcode::DecodeString(const String& AText)
{
  if (AText.empty() || AText.size() % 2)
    return String();
  const size_t count = AText.size() / 2;
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i)
    if (!Decode(AText[2 * i], AText[2 * i + 1], bytes[i]))
      return String();
  return TEncoding::UTF8()->GetString(bytes);
}

// ---------------------------------------------------------------------------------------------
// Base64

VYR_IMPLEMENT_CLASS(TVYRMimecode, TObject)

namespace
{
struct TBase64Values
{
  uint8_t Values[256];
  constexpr TBase64Values() : Values()
  {
    for (int i = 0; i < 256; ++i)
      Values[i] = 255;
    constexpr const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      Values[static_cast<uint8_t>(table[i])] = static_cast<uint8_t>(i);
    Values[static_cast<uint8_t>('=')] = 0;
  }
};
constexpr TBase64Values Base64Values;

// Writes 4 * ceil(ACount / 3) characters at AOut.
template <class C>
void Base64EncodeInto(const uint8_t* AIn, size_t ACount, C* AOut)
{
  const char* table = TVYRMimecode::EncodeTable;
  size_t i = 0;
  for (; i + 3 <= ACount; i += 3)
  {
    const uint32_t v = uint32_t(AIn[i]) << 16 | uint32_t(AIn[i + 1]) << 8 | AIn[i + 2];
    *AOut++ = static_cast<C>(table[v >> 18]);
    *AOut++ = static_cast<C>(table[(v >> 12) & 63]);
    *AOut++ = static_cast<C>(table[(v >> 6) & 63]);
    *AOut++ = static_cast<C>(table[v & 63]);
  }
  if (i < ACount)
  {
    const bool pair = ACount - i == 2;
    const uint32_t v = uint32_t(AIn[i]) << 16 | (pair ? uint32_t(AIn[i + 1]) << 8 : 0);
    *AOut++ = static_cast<C>(table[v >> 18]);
    *AOut++ = static_cast<C>(table[(v >> 12) & 63]);
    *AOut++ = static_cast<C>(pair ? table[(v >> 6) & 63] : '=');
    *AOut++ = static_cast<C>('=');
  }
}

inline size_t Base64Length(size_t ACount)
{
  return (ACount + 2) / 3 * 4;
}

// The decoded size of a valid text, or -1 when a character is not of the alphabet.
int64_t Base64Check(const uint8_t* AIn, size_t& ACount)
{
  for (size_t i = 0; i < ACount; ++i)
    if (Base64Values.Values[AIn[i]] == 255)
      return -1;
  if (ACount >= 2 && AIn[ACount - 1] == '=' && AIn[ACount - 2] == '=')
    ACount -= 2;
  else if (ACount >= 1 && AIn[ACount - 1] == '=')
    ACount -= 1;
  const size_t rest = ACount % 4;
  return static_cast<int64_t>(ACount / 4 * 3 + (rest ? rest - 1 : 0));
}

// Decodes ACount checked characters (padding already dropped) into AOut.
void Base64DecodeInto(const uint8_t* AIn, size_t ACount, uint8_t* AOut)
{
  const uint8_t* values = Base64Values.Values;
  size_t i = 0;
  for (; i + 4 <= ACount; i += 4)
  {
    const uint32_t v = uint32_t(values[AIn[i]]) << 18 | uint32_t(values[AIn[i + 1]]) << 12 |
                       uint32_t(values[AIn[i + 2]]) << 6 | values[AIn[i + 3]];
    *AOut++ = static_cast<uint8_t>(v >> 16);
    *AOut++ = static_cast<uint8_t>(v >> 8);
    *AOut++ = static_cast<uint8_t>(v);
  }
  const size_t rest = ACount - i;
  if (rest >= 2)
  {
    uint32_t v = uint32_t(values[AIn[i]]) << 18 | uint32_t(values[AIn[i + 1]]) << 12;
    if (rest == 3)
      v |= uint32_t(values[AIn[i + 2]]) << 6;
    *AOut++ = static_cast<uint8_t>(v >> 16);
    if (rest == 3)
      *AOut++ = static_cast<uint8_t>(v >> 8);
  }
}

TBytes Base64Decode(const uint8_t* AIn, size_t ACount)
{
  const int64_t size = Base64Check(AIn, ACount);
  if (size <= 0)
    return TBytes();
  TBytes r(static_cast<size_t>(size));
  Base64DecodeInto(AIn, ACount, r.data());
  return r;
}
} // namespace

const uint8_t TVYRMimecode::DecodeTable[256] = {
#define VYR_B64_ROW(N) Base64Values.Values[N], Base64Values.Values[N + 1], Base64Values.Values[N + 2], Base64Values.Values[N + 3], \
    Base64Values.Values[N + 4], Base64Values.Values[N + 5], Base64Values.Values[N + 6], Base64Values.Values[N + 7]
    VYR_B64_ROW(0), VYR_B64_ROW(8), VYR_B64_ROW(16), VYR_B64_ROW(24), VYR_B64_ROW(32), VYR_B64_ROW(40),
    VYR_B64_ROW(48), VYR_B64_ROW(56), VYR_B64_ROW(64), VYR_B64_ROW(72), VYR_B64_ROW(80), VYR_B64_ROW(88),
    VYR_B64_ROW(96), VYR_B64_ROW(104), VYR_B64_ROW(112), VYR_B64_ROW(120), VYR_B64_ROW(128), VYR_B64_ROW(136),
    VYR_B64_ROW(144), VYR_B64_ROW(152), VYR_B64_ROW(160), VYR_B64_ROW(168), VYR_B64_ROW(176), VYR_B64_ROW(184),
    VYR_B64_ROW(192), VYR_B64_ROW(200), VYR_B64_ROW(208), VYR_B64_ROW(216), VYR_B64_ROW(224), VYR_B64_ROW(232),
    VYR_B64_ROW(240), VYR_B64_ROW(248)
#undef VYR_B64_ROW
};

int32_t TVYRMimecode::Encode(const void* ABuffer, int32_t ACount, TStream* AStream)
{
  if (!ABuffer || ACount < 1 || !AStream)
    return 0;
  // In slices of whole groups, so a large block needs no second copy of itself.
  const auto* in = static_cast<const uint8_t*>(ABuffer);
  constexpr size_t Slice = 3 * 4096;
  char out[Slice / 3 * 4];
  int32_t written = 0;
  for (size_t done = 0; done < static_cast<size_t>(ACount); done += Slice)
  {
    const size_t n = std::min(Slice, static_cast<size_t>(ACount) - done);
    const size_t length = Base64Length(n);
    Base64EncodeInto(in + done, n, out);
    AStream->WriteBuffer(out, static_cast<int64_t>(length));
    written += static_cast<int32_t>(length);
  }
  return written;
}

TMemoryStream* TVYRMimecode::Encode(const void* ABuffer, int32_t ACount)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  if (ACount > 0)
    stream->SetSize(int64_t(ACount) * 14 / 10);
  const int32_t n = Encode(ABuffer, ACount, stream.Get());
  stream->SetSize(n);
  stream->SetPosition(0);
  return stream.Release();
}

String TVYRMimecode::EncodeBytes(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount < 1)
    return String();
  String r(Base64Length(static_cast<size_t>(ACount)), L'\0');
  Base64EncodeInto(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount), r.data());
  return r;
}

String TVYRMimecode::EncodeBytes(const TBytes& ABytes)
{
  return EncodeBytes(ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

int32_t TVYRMimecode::EncodeString(const AnsiString& AText, TStream* AStream)
{
  return Encode(AText.data(), static_cast<int32_t>(AText.size()), AStream);
}

int32_t TVYRMimecode::EncodeString(const String& AText, TStream* AStream)
{
  return Encode(AText.data(), static_cast<int32_t>(AText.size() * sizeof(Char)), AStream);
}

int32_t TVYRMimecode::Decode(const AnsiChar* ABuffer, int32_t ACount, TStream* AStream)
{
  if (!ABuffer || ACount < 1)
    return 0;
  TBytes bytes = Base64Decode(reinterpret_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount));
  if (bytes.empty())
  {
    // Empty either because the text is invalid or because it holds no whole byte.
    size_t count = static_cast<size_t>(ACount);
    if (Base64Check(reinterpret_cast<const uint8_t*>(ABuffer), count) < 0)
      return -1;
    return 0;
  }
  if (AStream)
    AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

bool TVYRMimecode::Decode(const AnsiString& AText, TStream* AStream)
{
  if (!AStream)
    return false;
  AStream->SetSize(0);
  AStream->SetPosition(0);
  const int32_t n = Decode(AText.data(), static_cast<int32_t>(AText.size()), AStream);
  if (n < 0)
    return false;
  AStream->SetSize(n);
  AStream->SetPosition(0);
  return true;
}

TBytes TVYRMimecode::DecodeBytes(const AnsiString& AText)
{
  return Base64Decode(reinterpret_cast<const uint8_t*>(AText.data()), AText.size());
}

TBytes TVYRMimecode::DecodeBytes(const String& AText)
{
  // A unit above 255 is no Base64 character; its low byte must not pass for one.
  AnsiString bytes(AText.size(), '\0');
  for (size_t i = 0; i < AText.size(); ++i)
  {
    if (AText[i] > 0xFF)
      return TBytes();
    bytes[i] = static_cast<AnsiChar>(AText[i]);
  }
  return DecodeBytes(bytes);
}

// ---------------------------------------------------------------------------------------------
// Punycode

VYR_IMPLEMENT_CLASS(TVYRPunycode, TObject)

namespace
{
// Limit of the counters delta, i and w; code points themselves are UTF-16 units and stop at
// FFFF.
constexpr uint64_t PunycodeMaxInt = 0xFFFFFFFF;
constexpr uint32_t PunycodeMaxCodePoint = 0xFFFF;

inline int32_t PunycodeThreshold(int32_t K, int32_t ABias)
{
  using P = TVYRPunycode;
  return K <= ABias ? P::TMin : (K >= ABias + P::TMax ? P::TMax : K - ABias);
}
} // namespace

int32_t TVYRPunycode::AdaptBias(int32_t ADelta, int32_t ANumPoints, bool AFirstTime)
{
  uint32_t delta = static_cast<uint32_t>(ADelta);
  delta = AFirstTime ? delta / Damp : delta / 2;
  delta += delta / static_cast<uint32_t>(std::max(ANumPoints, 1));
  int32_t k = 0;
  while (delta > ((Base - TMin) * TMax) / 2)
  {
    delta /= Base - TMin;
    k += Base;
  }
  return k + static_cast<int32_t>((Base - TMin + 1) * delta / (delta + Skew));
}

AnsiChar TVYRPunycode::EncodeDigit(int32_t ADigit)
{
  return static_cast<AnsiChar>(ADigit < 26 ? 'a' + ADigit : '0' + ADigit - 26);
}

int32_t TVYRPunycode::DecodeDigit(AnsiChar AChar)
{
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0' + 26;
  if (AChar >= 'a' && AChar <= 'z')
    return AChar - 'a';
  if (AChar >= 'A' && AChar <= 'Z')
    return AChar - 'A';
  return Base;
}

TVYRPunycodeStatus TVYRPunycode::Encode(const Char* AInput, int32_t ACount, int32_t& AOutputLength, AnsiChar* AOutput)
{
  if (!AInput || ACount <= 0)
    return apcErrorBadInput;
  const int64_t capacity = AOutput ? AOutputLength : INT32_MAX;
  int64_t out = 0;
  auto put = [&](AnsiChar C) {
    if (out >= capacity)
      return false;
    if (AOutput)
      AOutput[out] = C;
    ++out;
    return true;
  };

  for (int32_t j = 0; j < ACount; ++j)
    if (AInput[j] < 0x80 && !put(static_cast<AnsiChar>(AInput[j])))
      return apcErrorInsufficientBuffer;
  const int64_t b = out;
  int64_t h = b;
  if (b > 0 && !put(Delimiter))
    return apcErrorInsufficientBuffer;

  uint32_t n = InitialN;
  uint64_t delta = 0;
  int32_t bias = InitialBias;
  while (h < ACount)
  {
    uint32_t m = PunycodeMaxCodePoint + 1;
    for (int32_t j = 0; j < ACount; ++j)
      if (AInput[j] >= n && AInput[j] < m)
        m = AInput[j];
    if ((m - n) > (PunycodeMaxInt - delta) / static_cast<uint64_t>(h + 1))
      return apcErrorOverflow;
    delta += static_cast<uint64_t>(m - n) * static_cast<uint64_t>(h + 1);
    n = m;
    for (int32_t j = 0; j < ACount; ++j)
    {
      const uint32_t c = AInput[j];
      if (c < n && ++delta > PunycodeMaxInt)
        return apcErrorOverflow;
      if (c == n)
      {
        uint64_t q = delta;
        for (int32_t k = Base;; k += Base)
        {
          const int32_t t = PunycodeThreshold(k, bias);
          if (q < static_cast<uint64_t>(t))
            break;
          if (!put(EncodeDigit(static_cast<int32_t>(t + (q - t) % (Base - t)))))
            return apcErrorInsufficientBuffer;
          q = (q - t) / (Base - t);
        }
        if (!put(EncodeDigit(static_cast<int32_t>(q))))
          return apcErrorInsufficientBuffer;
        bias = AdaptBias(static_cast<int32_t>(delta), static_cast<int32_t>(h + 1), h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  AOutputLength = static_cast<int32_t>(out);
  return apcOK;
}

bool TVYRPunycode::Encode(const String& AText, AnsiString& AOutput)
{
  AOutput.clear();
  const int32_t count = static_cast<int32_t>(AText.size());
  if (std::all_of(AText.begin(), AText.end(), [](Char c) { return c < 0x80; }))
    return false;
  int32_t length = 0;
  if (Encode(AText.data(), count, length, nullptr) != apcOK)
    return false;
  AOutput.resize(static_cast<size_t>(length));
  if (Encode(AText.data(), count, length, AOutput.data()) != apcOK)
  {
    AOutput.clear();
    return false;
  }
  return true;
}

AnsiString TVYRPunycode::Encode(const String& AText)
{
  AnsiString r;
  return Encode(AText, r) ? r : vyAString(AText);
}

TVYRPunycodeStatus TVYRPunycode::Decode(const AnsiChar* AInput, int32_t ACount, int32_t& AOutputLength, Char* AOutput)
{
  if (!AInput || ACount <= 0)
    return apcErrorBadInput;
  const int64_t capacity = AOutput ? AOutputLength : INT32_MAX;
  // The basic part ends at the last delimiter.
  int32_t b = 0;
  for (int32_t j = 0; j < ACount; ++j)
    if (AInput[j] == Delimiter)
      b = j;
  if (b > capacity)
    return apcErrorInsufficientBuffer;
  for (int32_t j = 0; j < b; ++j)
  {
    if (static_cast<uint8_t>(AInput[j]) >= 0x80)
      return apcErrorBadInput;
    if (AOutput)
      AOutput[j] = static_cast<Char>(AInput[j]);
  }
  int64_t out = b;

  uint64_t n = InitialN;
  uint64_t i = 0;
  int32_t bias = InitialBias;
  for (int32_t in = b > 0 ? b + 1 : 0; in < ACount;)
  {
    const uint64_t oldi = i;
    uint64_t w = 1;
    for (int32_t k = Base;; k += Base)
    {
      if (in >= ACount)
        return apcErrorBadInput;
      const int32_t digit = DecodeDigit(AInput[in++]);
      if (digit >= Base)
        return apcErrorBadInput;
      if (static_cast<uint64_t>(digit) > (PunycodeMaxInt - i) / w)
        return apcErrorOverflow;
      i += static_cast<uint64_t>(digit) * w;
      const int32_t t = PunycodeThreshold(k, bias);
      if (digit < t)
        break;
      if (w > PunycodeMaxInt / static_cast<uint64_t>(Base - t))
        return apcErrorOverflow;
      w *= static_cast<uint64_t>(Base - t);
    }
    bias = AdaptBias(static_cast<int32_t>(i - oldi), static_cast<int32_t>(out + 1), oldi == 0);
    n += i / static_cast<uint64_t>(out + 1);
    if (n > PunycodeMaxCodePoint)
      return apcErrorOverflow;
    i %= static_cast<uint64_t>(out + 1);
    if (out >= capacity)
      return apcErrorInsufficientBuffer;
    if (AOutput)
    {
      std::memmove(AOutput + i + 1, AOutput + i, static_cast<size_t>(out - static_cast<int64_t>(i)) * sizeof(Char));
      AOutput[i] = static_cast<Char>(n);
    }
    ++i;
    ++out;
  }
  AOutputLength = static_cast<int32_t>(out);
  return apcOK;
}

String TVYRPunycode::Decode(const AnsiString& AText)
{
  const int32_t count = static_cast<int32_t>(AText.size());
  int32_t length = 0;
  if (Decode(AText.data(), count, length, nullptr) == apcOK && length != count)
  {
    String r(static_cast<size_t>(length), L'\0');
    if (length == 0 || Decode(AText.data(), count, length, r.data()) == apcOK)
      return r;
  }
  return vyString(AText);
}

AnsiString TVYRPunycode::EncodeDomain(const String& AText)
{
  AnsiString r;
  AnsiString label;
  vyExplodeString(AText, String(1, L'.'), [&](const Char* AFirst, const Char* ALast, bool&) {
    if (!r.empty())
      r += '.';
    const String part(AFirst, ALast);
    if (Encode(part, label))
    {
      r += "xn--";
      r += label;
    }
    else
      r += vyAString(part);
  });
  return r;
}

String TVYRPunycode::DecodeDomain(const AnsiString& AText)
{
  String r;
  vyExplodeString(AText, AnsiString(1, '.'), [&](const AnsiChar* AFirst, const AnsiChar* ALast, bool&) {
    if (!r.empty())
      r += L'.';
    const AnsiString part(AFirst, ALast);
    if (part.size() >= 4 && (part[0] | 0x20) == 'x' && (part[1] | 0x20) == 'n' && part[2] == '-' && part[3] == '-')
      r += Decode(part.substr(4));
    else
      r += vyString(part);
  });
  return r;
}

// ---------------------------------------------------------------------------------------------
// Transliteration

VYR_IMPLEMENT_CLASS(TVYRTranslit, TObject)

namespace
{
// The letters of the table, in its order.
constexpr const Char* TranslitLetters = L"\x0430\x0431\x0432\x0433\x0434\x0435\x0451\x0436\x0437\x0438\x0439\x043A"
                                        L"\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446"
                                        L"\x0447\x0448\x0449\x044C\x044B\x044A\x044D\x044E\x044F";

// The table index of a Cyrillic letter of either case, or -1; sets AUpper for capitals.
int32_t TranslitIndex(Char C, bool& AUpper)
{
  AUpper = false;
  if (C == 0x0401 || (C >= 0x0410 && C <= 0x042F))
  {
    AUpper = true;
    C = C == 0x0401 ? 0x0451 : static_cast<Char>(C + 0x20);
  }
  else if (C != 0x0451 && (C < 0x0430 || C > 0x044F))
    return -1;
  const Char* p = std::wcschr(TranslitLetters, C);
  return p ? static_cast<int32_t>(p - TranslitLetters) : -1;
}

inline Char AsciiLower(Char C)
{
  return C >= L'A' && C <= L'Z' ? static_cast<Char>(C + 0x20) : C;
}

// The first table entry of exactly ALength characters equal to the text there ignoring case.
int32_t TranslitMatch(const Char* AText, size_t ALength)
{
  for (int32_t i = 0; i < 33; ++i)
  {
    const Char* latin = TVYRTranslit::Translit[i];
    size_t j = 0;
    while (j < ALength && latin[j] && latin[j] == AsciiLower(AText[j]))
      ++j;
    if (j == ALength && latin[j] == 0)
      return i;
  }
  return -1;
}
} // namespace

String TVYRTranslit::Encode(const String& AText)
{
  TPooledBuilder b(Len(AText) + 8);
  for (Char c : AText)
  {
    bool upper;
    const int32_t index = TranslitIndex(c, upper);
    if (index < 0)
    {
      b->Append(c);
      continue;
    }
    const Char* latin = Translit[index];
    bool raised = !upper;
    for (const Char* p = latin; *p; ++p)
    {
      // Only the first character that has a capital is raised ('Щ' gives 'Sch', 'Ь' stays "'").
      if (!raised && *p >= L'a' && *p <= L'z')
      {
        b->Append(static_cast<Char>(*p - 0x20));
        raised = true;
      }
      else
        b->Append(*p);
    }
  }
  return b->ToString();
}

String TVYRTranslit::Decode(const String& AText)
{
  const size_t n = AText.size();
  TPooledBuilder b(Len(AText));
  for (size_t i = 0; i < n;)
  {
    const Char c = AText[i];
    const bool upper = c < 0x80 ? (c >= L'A' && c <= L'Z') : vyLowerCase(c) != c;
    int32_t index = -1;
    size_t length = std::min<size_t>(3, n - i);
    for (; length > 0; --length)
      if ((index = TranslitMatch(AText.data() + i, length)) >= 0)
        break;
    if (index < 0)
    {
      b->Append(c);
      ++i;
      continue;
    }
    Char letter = TranslitLetters[index];
    if (upper)
      letter = letter == 0x0451 ? Char(0x0401) : static_cast<Char>(letter - 0x20);
    b->Append(letter);
    i += length;
  }
  return b->ToString();
}

// ---------------------------------------------------------------------------------------------
// Fuzzy search

VYR_IMPLEMENT_CLASS(TVYRSearchString, TObject)
VYR_IMPLEMENT_CLASS(TVYRLCSCalculator, TObject)

TVYRSearchString::TVYRSearchString() : FLock(New<TVYRCriticalSection>())
{
}

TVYRSearchString::TVYRSearchString(const String& AValue, bool AIgnoreCase) : TVYRSearchString()
{
  FIgnoreCase = AIgnoreCase;
  SetValue(AValue);
}

TVYRSearchString::~TVYRSearchString()
{
  FLock->Free();
}

void TVYRSearchString::Prepare(const String& AText, String& AResult) const
{
  AResult.clear();
  AResult.reserve(AText.size());
  for (Char c : AText)
  {
    if (FIgnoreDiacritics)
      c = BaseLetter(c);
    if (FIgnorePunctuation)
      switch (c)
      {
      case L'-':
      case L'.':
      case L'\'':
        continue;
      case L'_':
        c = L' ';
        break;
      case L'&':
        AResult.append(L" & ");
        continue;
      default:
        break;
      }
    AResult.push_back(c);
  }
  // Upper-casing maps none of the characters above, so it may come last.
  if (FIgnoreCase && !AResult.empty())
    CharUpperBuffW(AResult.data(), static_cast<DWORD>(AResult.size()));
}

String TVYRSearchString::PrepareString(const String& AText) const
{
  String r;
  Prepare(AText, r);
  return r;
}

void TVYRSearchString::UpdateWords()
{
  FEmpty = FValue.empty();
  FWords.clear();
  if (!FEmpty)
  {
    String phrase = FValue;
    if (vyUnquot(phrase))
      FWords.push_back(PrepareString(phrase));
    else
      vyExplodeString(PrepareString(FValue), String(1, FSeparator), FWords);
  }
  FFound.assign(FWords.size(), false);
}

String TVYRSearchString::Value() const
{
  TVYRLockScope lock(FLock);
  return FValue;
}

void TVYRSearchString::SetValue(const String& AValue)
{
  TVYRLockScope lock(FLock);
  FValue = AValue;
  UpdateWords();
}

bool TVYRSearchString::GetValueIsNumeric() const
{
  int32_t value;
  return TryStrToInt(Value(), value);
}

template <class T>
void TVYRSearchString::SetOption(T& AField, T AValue)
{
  TVYRLockScope lock(FLock);
  AField = AValue;
  UpdateWords();
}

void TVYRSearchString::SetIgnoreCase(bool AValue)
{
  SetOption(FIgnoreCase, AValue);
}

void TVYRSearchString::SetIgnoreDiacritics(bool AValue)
{
  SetOption(FIgnoreDiacritics, AValue);
}

void TVYRSearchString::SetIgnorePunctuation(bool AValue)
{
  SetOption(FIgnorePunctuation, AValue);
}

void TVYRSearchString::SetSeparator(Char AValue)
{
  SetOption(FSeparator, AValue);
}

void TVYRSearchString::BeginComparing()
{
  FLock->Enter();
  std::fill(FFound.begin(), FFound.end(), false);
}

void TVYRSearchString::AddToCompare(const String& AText)
{
  Prepare(AText, FBuffer);
  for (size_t i = 0; i < FWords.size(); ++i)
  {
    if (FFound[i])
      continue;
    const String& word = FWords[i];
    if (word.empty())
    {
      FFound[i] = true;
      continue;
    }
    const size_t p = FBuffer.find(word);
    if (p != String::npos)
    {
      // That part of the text is used up: it cannot satisfy another word.
      std::fill_n(FBuffer.begin() + static_cast<ptrdiff_t>(p), word.size(), Char(0));
      FFound[i] = true;
    }
  }
}

bool TVYRSearchString::AllFound() const
{
  return std::all_of(FFound.begin(), FFound.end(), [](bool AFound) { return AFound; });
}

bool TVYRSearchString::EndComparing()
{
  const bool found = AllFound();
  FLock->Leave();
  return found;
}

bool TVYRSearchString::Compare(const String& AText)
{
  BeginComparing();
  TLeaveGuard release([this] { FLock->Leave(); });
  AddToCompare(AText);
  return AllFound();
}

bool vyCompareStringByMask(const String& AMask, const String& AText)
{
  TVYRSearchString* s = New<TVYRSearchString>();
  TFreeGuard<TVYRSearchString> guard(s);
  s->SetSeparator(L'*');
  s->SetValue(AMask);
  return s->Compare(AText);
}

// ---------------------------------------------------------------------------------------------
// Longest common subsequence

void TVYRLCSCalculator::Difference(int32_t ACountA, int32_t ACountB, const TDiffCompareProc& ACompare,
    const TDiffResultProc& AResult, int32_t AMinRun)
{
  const int32_t na = std::max(ACountA, 0), nb = std::max(ACountB, 0);
  // The table's size in 64 bits: long texts overflow 32.
  const uint64_t rows = static_cast<uint64_t>(na) + 1, cols = static_cast<uint64_t>(nb) + 1;
  if (rows > SIZE_MAX / sizeof(int32_t) / cols)
    OutOfMemoryError();
  int32_t* m = static_cast<int32_t*>(std::calloc(rows * cols, sizeof(int32_t)));
  if (!m)
    OutOfMemoryError();
  TLeaveGuard release([m] { std::free(m); });
  auto at = [m, cols](int32_t I, int32_t J) -> int32_t& { return m[static_cast<uint64_t>(I) * cols + static_cast<uint64_t>(J)]; };

  for (int32_t i = 1; i <= na; ++i)
    for (int32_t j = 1; j <= nb; ++j)
      at(i, j) = ACompare(i - 1, j - 1) ? at(i - 1, j - 1) + 1 : std::max(at(i, j - 1), at(i - 1, j));

  auto runMatch = [&](int32_t I, int32_t J) {
    if (!ACompare(I - 1, J - 1))
      return false;
    if (AMinRun <= 1)
      return true;
    int32_t count = 1;
    for (int32_t k = 1; count < AMinRun && I + k <= na && J + k <= nb && ACompare(I + k - 1, J + k - 1); ++k)
      ++count;
    for (int32_t k = 1; count < AMinRun && I - k >= 1 && J - k >= 1 && ACompare(I - k - 1, J - k - 1); ++k)
      ++count;
    return count >= AMinRun;
  };

  // Walked back from the end without recursion; the steps come out reversed.
  std::vector<std::pair<int32_t, TDiffState>> steps;
  steps.reserve(static_cast<size_t>(na) + static_cast<size_t>(nb));
  int32_t i = na, j = nb;
  while (i > 0 || j > 0)
  {
    if (i > 0 && j > 0 && runMatch(i, j))
    {
      --i;
      --j;
      steps.emplace_back(i, tsEquals);
    }
    else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j)))
    {
      --j;
      steps.emplace_back(j, tsInserted);
    }
    else
    {
      --i;
      steps.emplace_back(i, tsDeleted);
    }
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    AResult(it->first, it->second);
}

double TVYRLCSCalculator::Compliance(const String& A, const String& B)
{
  if (A.empty() && B.empty())
    return 1;
  const String a = vyLowerCase(A), b = vyLowerCase(B);
  int32_t equal = 0;
  Difference(
      Len(a), Len(b), [&](int32_t I, int32_t J) { return a[static_cast<size_t>(I)] == b[static_cast<size_t>(J)]; },
      [&](int32_t, TDiffState AState) { equal += AState == tsEquals; }, 2);
  return static_cast<double>(equal) / std::max(Len(a), Len(b));
}

double TVYRLCSCalculator::Compliance(TStrings* A, TStrings* B)
{
  const int32_t na = A ? A->Count() : 0, nb = B ? B->Count() : 0;
  if (na == 0 && nb == 0)
    return 1;
  std::vector<String> a(static_cast<size_t>(na)), b(static_cast<size_t>(nb));
  for (int32_t i = 0; i < na; ++i)
    a[static_cast<size_t>(i)] = A->Strings(i);
  for (int32_t i = 0; i < nb; ++i)
    b[static_cast<size_t>(i)] = B->Strings(i);
  int32_t equal = 0;
  Difference(
      na, nb, [&](int32_t I, int32_t J) { return AnsiSameText(a[static_cast<size_t>(I)], b[static_cast<size_t>(J)]); },
      [&](int32_t, TDiffState AState) { equal += AState == tsEquals; }, 2);
  return static_cast<double>(equal) / std::max(na, nb);
}

TVYRLCSCalculator::TDiffList* TVYRLCSCalculator::Difference(const String& A, const String& B)
{
  TDiffList* list = New<TDiffList>();
  TFreeGuard<TDiffList> guard(list);
  list->SetCapacity(std::max(Len(A), Len(B)));
  Difference(
      Len(A), Len(B), [&](int32_t I, int32_t J) { return A[static_cast<size_t>(I)] == B[static_cast<size_t>(J)]; },
      [&](int32_t AIndex, TDiffState AState) {
        list->Add(TDiffItem(AState == tsInserted ? B[static_cast<size_t>(AIndex)] : A[static_cast<size_t>(AIndex)], AState));
      },
      2);
  guard.Release();
  return list;
}

// ---------------------------------------------------------------------------------------------
// Module start-up and shutdown

void VYR_Utils_Strings_Initialization()
{
  vyLangSizeSuffixB = L"B";
  vyLangSizeSuffixKB = L"KB";
  vyLangSizeSuffixMB = L"MB";
  vyLangSizeSuffixGB = L"GB";
}

void VYR_Utils_Strings_Finalization()
{
  vyLangSizeSuffixB.clear();
  vyLangSizeSuffixKB.clear();
  vyLangSizeSuffixMB.clear();
  vyLangSizeSuffixGB.clear();
  for (auto& slot : BuilderPool)
  {
    TVYRStringBuilder* b = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (b)
      b->Free();
  }
}
