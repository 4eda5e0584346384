// Module VYR.Utils.Strings: size, time and version formatting.
#include "Layer.Base.Text.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cmath>

#include "System.DateUtils.h"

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
  // Adding half the divisor before the integer division rounds to the nearest hundredth: 1536 over
  // 1024 gives (153600 + 512) / 1024 = 150, written as 1.50. The caller must keep AValue * 100
  // within 64 bits.
  const uint64_t hundredths = (AValue * 100 + ADivisor / 2) / ADivisor;
  Char buf[32];
  // The buffer is filled from its end, because the digits come out lowest first. 32 places hold
  // the longest 64-bit number with its separator and sign.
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

// Pads to two digits, so 5 becomes "05", unless APlain asks for the bare number, as for a leading
// field. Values above 99 are written in full.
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
  // For such sizes both the value and the divisor are divided by 1024, which keeps the quotient
  // the same but for the bytes lost below one kilobyte. The largest magnitude, 2^63, becomes 2^53,
  // and a hundred times that still fits.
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
  // Dividing by 1000.0 and not by 1000 keeps the milliseconds as a fraction of a second.
  return FormatEx(static_cast<float>(AMilliSeconds / 1000.0), AParts, String(1, L':'), ASuppressZeroValues);
}

String TVYRTimeFormat::FormatEx(float ASeconds, TVYRFormatTimeParts AParts, bool ASuppressZeroValues)
{
  return FormatEx(ASeconds, AParts, String(1, L':'), ASuppressZeroValues);
}

String TVYRTimeFormat::FormatEx(float ASeconds, TVYRFormatTimeParts AParts, const String& ASeparator,
    bool ASuppressZeroValues)
{
  // The sign is set aside and the fields are worked out on the magnitude, so the rounding up below
  // moves away from zero for negative times too.
  const bool negative = ASeconds < 0;
  float value = std::fabs(ASeconds);
  // Up to a whole number of the smallest requested part.
  for (int part = ftpMilliSeconds; part <= ftpHours; ++part)
  {
    if (AParts.Contains(static_cast<TVYRFormatTimePart>(part)))
      break;
    // The multiplier of the next larger part is the unit to round up to. With only minutes and
    // hours requested, 61 seconds stays 61 at the first step and becomes 120 at the second, so two
    // minutes are shown.
    const double m = TimePartMultipliers[part + 1];
    value = static_cast<float>(std::ceil(value / m) * m);
  }

  TVYRPooledStringBuilder b(16);
  for (int part = ftpDays; part >= ftpSeconds; --part)
  {
    // The time of a part that is not requested stays in the value and falls to the next smaller
    // one: without hours, 3600 seconds gives 60 minutes.
    if (!AParts.Contains(static_cast<TVYRFormatTimePart>(part)))
      continue;
    // Divided in double precision, so a whole number of minutes cannot come out one short.
    const double m = TimePartMultipliers[part];
    const int64_t n = static_cast<int64_t>(value / m);
    value = static_cast<float>(value - static_cast<double>(n) * m);
    // True only until something is written. Leading zero days and hours are then dropped, while
    // minutes and seconds stay, without padding: 5 seconds in minutes and seconds gives "0:05".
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
    // What the larger parts left over, in whole milliseconds. The subtraction above may leave a
    // tiny negative remainder, which is held at 0; the zeros below pad to three digits, so 7
    // becomes "007".
    const int64_t ms = std::max<int64_t>(std::llround(static_cast<double>(value) * 1000), 0);
    if (ms < 100)
      b->Append(L'0');
    if (ms < 10)
      b->Append(L'0');
    b->Append(ms);
  }
  // Put in last, since the length tests above take any text in the builder for a written field. An
  // empty result gets no sign.
  if (negative && b->DataLength() > 0)
    b->Insert(0, String(1, L'-'));
  return b->ToString();
}

String TVYRTimeFormat::FormatEx(float ASeconds)
{
  // Minutes and seconds are always requested, larger parts only once the time reaches them: 65
  // gives "1:05", 3600 gives "1:00:00" and 90000 gives "1:01:00:00".
  TVYRFormatTimeParts parts{ftpSeconds, ftpMinutes};
  if (ASeconds >= 3600)
    parts.Include(ftpHours);
  if (ASeconds >= 86400)
    parts.Include(ftpDays);
  return FormatEx(ASeconds, parts, String(1, L':'), true);
}

// The format is "parts;separator;flags", where the parts are capital letters in any order and
// other characters are ignored. "HMS;:;Z" turns 65 seconds into "1:05", as the Z in the third
// field drops the leading zero hours.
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
  // The colon serves only when there is no second field; a field that is present but empty joins
  // the parts with nothing between them.
  String separator(1, L':');
  if (first != String::npos)
    separator = AFormat.substr(first + 1, second == String::npos ? String::npos : second - first - 1);
  const bool suppress = second != String::npos && AFormat.find(L'Z', second + 1) != String::npos;
  return FormatEx(ASeconds, parts, separator, suppress);
}

// Reads minutes and seconds, or hours, minutes and seconds, at the pointer. "1:02:03" runs through
// 1, then 62, then 3723. The pointer and ASeconds change only on success, so a caller can try
// another reading from the same place.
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
    // The tests run left to right and stop at the first failure, so a text ending after the colon
    // is not read past its terminator.
    if (p[0] != L':' || !IsAsciiDigit(p[1]) || !IsAsciiDigit(p[2]))
    {
      // One group is required, so a bare number such as "12" is not a time; the second group may
      // be absent.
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
  // The time must end at the end of the text, at a space or control character, or at a closing
  // bracket, so "12:34abc" is refused.
  if (*p > L' ' && *p != L')' && *p != L']')
    return false;
  AText = p;
  ASeconds = value;
  return true;
}

bool TVYRTimeFormat::Parse(const String& AText, double& ASeconds)
{
  const Char* p = AText.c_str();
  // The terminating zero is outside the range, so blank text stops the loop at its end and is then
  // refused by the other overload.
  while (*p >= 1 && *p <= 32)
    ++p;
  return Parse(p, ASeconds);
}

// Splits a decimal version number: 2345 gives major 2, minor 3 and release 4, and the last digit
// is dropped. A build date of -1 stands for the current time.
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

// The reverse of Create, with a last digit of 0: 2.3.4 gives 2340. The numbers order as the
// versions do only while minor and release stay below 10.
int32_t TVYRAppVersion::ID() const
{
  return MajorVersion * 1000 + MinorVersion * 100 + Release * 10;
}

String TVYRAppVersion::ToString() const
{
  TVYRPooledStringBuilder b(32);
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

// Unlike ToString, always writes the build number, even 0, and leaves out the suffix, so the text
// has four numeric fields.
String TVYRAppVersion::ToScriptString() const
{
  TVYRPooledStringBuilder b(32);
  b->Append(MajorVersion)->Append(L'.')->Append(MinorVersion)->Append(L'.')->Append(Release);
  b->Append(L'.')->Append(BuildNumber);
  return b->ToString();
}

String TVYRAppVersion::FormatBuildDate(TDateTime ADate)
{
  return FormatDateTime(L"(dd.MM.yyyy)", ADate);
}
