#include "System.SysUtils.DateTime.h"
#include "System.DateUtils.h"

#include <windows.h>
#include <cwctype>

namespace
{

// Reads the text left to right; each step either consumes what it matched or leaves the
// position where it was.
class TDateTimeScanner
{
public:
  TDateTimeScanner(const String& AText, const TFormatSettings& ASettings) : FText(AText), FSettings(ASettings) {}

  size_t Position() const { return FPos; }
  void SetPosition(size_t APos) { FPos = APos; }
  bool AtEnd() const { return FPos >= FText.size(); }

  void SkipSpaces()
  {
    while (FPos < FText.size() && (FText[FPos] == L' ' || FText[FPos] == L'\t' || FText[FPos] == 0x00A0))
      ++FPos;
  }

  // Up to AMaxDigits decimal digits; ADigits tells how many were read.
  bool Number(uint32_t& AValue, size_t& ADigits, size_t AMaxDigits = 4)
  {
    size_t p = FPos;
    uint32_t v = 0;
    while (p < FText.size() && FText[p] >= L'0' && FText[p] <= L'9' && p - FPos < AMaxDigits)
      v = v * 10 + (FText[p++] - L'0');
    if (p == FPos || (p < FText.size() && FText[p] >= L'0' && FText[p] <= L'9'))
      return false;
    ADigits = p - FPos;
    AValue = v;
    FPos = p;
    return true;
  }

  bool Char(wchar_t C)
  {
    if (FPos < FText.size() && FText[FPos] == C)
    {
      ++FPos;
      return true;
    }
    return false;
  }

  // An AM or PM designator; APM tells which.
  bool Designator(bool& APM)
  {
    const struct { const String* Text; bool PM; } candidates[] = {{&FSettings.TimeAMString, false},
        {&FSettings.TimePMString, true}, {&AMText, false}, {&PMText, true}};
    for (const auto& c : candidates)
    {
      const String& t = *c.Text;
      if (t.empty() || FText.size() - FPos < t.size())
        continue;
      if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, FText.c_str() + FPos, static_cast<int>(t.size()),
              t.c_str(), static_cast<int>(t.size())) == CSTR_EQUAL)
      {
        FPos += t.size();
        APM = c.PM;
        return true;
      }
    }
    return false;
  }

  bool Date(TDateTime& AValue);
  bool Time(TDateTime& AValue);

private:
  static inline const String AMText = L"AM";
  static inline const String PMText = L"PM";
  const String& FText;
  const TFormatSettings& FSettings;
  size_t FPos = 0;
};

enum TDateOrder { doMDY, doDMY, doYMD };

TDateOrder DateOrder(const String& AFormat)
{
  // The first of the three letters decides; a picture without any reads month first.
  for (wchar_t c : AFormat)
  {
    switch (std::towlower(c))
    {
    case L'y':
      return doYMD;
    case L'd':
      return doDMY;
    case L'm':
      return doMDY;
    }
  }
  return doMDY;
}

bool TDateTimeScanner::Date(TDateTime& AValue)
{
  const size_t start = FPos;
  uint32_t n[3] = {};
  size_t digits[3] = {};
  size_t count = 0;
  while (count < 3)
  {
    if (count > 0)
    {
      SkipSpaces();
      if (!Char(FSettings.DateSeparator))
        break;
      SkipSpaces();
    }
    if (!Number(n[count], digits[count]))
    {
      FPos = start;
      return false;
    }
    ++count;
  }
  if (count < 2)
  {
    FPos = start;
    return false;
  }

  SYSTEMTIME today;
  GetLocalTime(&today);
  uint32_t year = today.wYear, month = 0, day = 0;
  size_t yearDigits = 4;
  const TDateOrder order = DateOrder(FSettings.ShortDateFormat);
  if (count == 2)
  {
    // Without a year the pair is the day and month in the picture's order.
    if (order == doDMY)
      day = n[0], month = n[1];
    else
      month = n[0], day = n[1];
  }
  else
  {
    switch (order)
    {
    case doMDY:
      month = n[0], day = n[1], year = n[2], yearDigits = digits[2];
      break;
    case doDMY:
      day = n[0], month = n[1], year = n[2], yearDigits = digits[2];
      break;
    case doYMD:
      year = n[0], yearDigits = digits[0], month = n[1], day = n[2];
      break;
    }
    if (yearDigits <= 2)
    {
      // The century that puts the year within 50 years of this one.
      const int32_t pivot = today.wYear - 50;
      int32_t full = pivot / 100 * 100 + static_cast<int32_t>(year);
      if (full < pivot)
        full += 100;
      year = static_cast<uint32_t>(full);
    }
  }
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
  {
    FPos = start;
    return false;
  }
  AValue = EncodeDate(year, month, day);
  return true;
}

bool TDateTimeScanner::Time(TDateTime& AValue)
{
  const size_t start = FPos;
  bool pm = false;
  bool designator = Designator(pm);
  SkipSpaces();
  uint32_t part[3] = {};
  uint32_t ms = 0;
  size_t digits = 0;
  size_t count = 0;
  while (count < 3)
  {
    if (count > 0)
    {
      const size_t before = FPos;
      SkipSpaces();
      if (!Char(FSettings.TimeSeparator))
      {
        FPos = before;
        break;
      }
      SkipSpaces();
    }
    if (!Number(part[count], digits, 2))
    {
      FPos = start;
      return false;
    }
    ++count;
  }
  if (count == 0)
  {
    FPos = start;
    return false;
  }
  if (count == 3 && (Char(L'.') || Char(FSettings.DecimalSeparator)))
  {
    if (!Number(ms, digits, 3))
    {
      FPos = start;
      return false;
    }
    // ".5" is half a second, as a decimal fraction reads.
    for (size_t i = digits; i < 3; ++i)
      ms *= 10;
  }
  if (!designator)
  {
    const size_t before = FPos;
    SkipSpaces();
    designator = Designator(pm);
    if (!designator)
      FPos = before;
  }
  // A lone number is an hour only with a designator ("5 PM"); else it is no time at all.
  if (count == 1 && !designator)
  {
    FPos = start;
    return false;
  }
  uint32_t hour = part[0];
  // Hours 1 to 12 follow the designator; 0 and 13 to 23 are already on the 24-hour clock (a
  // designator before the time does not switch FormatDateTime to the 12-hour clock).
  if (designator && hour >= 1 && hour <= 12)
    hour = hour % 12 + (pm ? 12 : 0);
  if (hour > 23 || part[1] > 59 || part[2] > 59)
  {
    FPos = start;
    return false;
  }
  AValue = EncodeTime(hour, part[1], part[2], ms);
  return true;
}

} // namespace

bool TryStrToDateTime(const String& S, TDateTime& AValue, const TFormatSettings& ASettings)
{
  TDateTimeScanner scanner(S, ASettings);
  scanner.SkipSpaces();
  TDateTime date = 0;
  TDateTime time = 0;
  const size_t start = scanner.Position();
  const bool hasDate = scanner.Date(date);
  if (hasDate)
  {
    scanner.SkipSpaces();
    if (!scanner.AtEnd() && !scanner.Time(time))
      return false;
  }
  else
  {
    scanner.SetPosition(start);
    if (!scanner.Time(time))
      return false;
  }
  scanner.SkipSpaces();
  if (!scanner.AtEnd())
    return false;
  AValue = hasDate ? ComposeDateTime(date, time) : time;
  return true;
}

bool TryStrToDateTime(const String& S, TDateTime& AValue)
{
  return TryStrToDateTime(S, AValue, FormatSettings);
}

TDateTime StrToDateTime(const String& S, const TFormatSettings& ASettings)
{
  TDateTime result = 0;
  if (!TryStrToDateTime(S, result, ASettings))
    throw EConvertError(L"'%s' is not a valid date and time", {S});
  return result;
}

TDateTime StrToDateTime(const String& S)
{
  return StrToDateTime(S, FormatSettings);
}
