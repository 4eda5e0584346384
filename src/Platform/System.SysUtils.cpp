/*
 * Provides the base services that the rest of the library builds on: locale-driven format
 * settings, conversion between numbers, dates and text, string helpers, exceptions, file dates,
 * folder creation, reference counting, read/write locks and calendar arithmetic. Formatting runs
 * through a few private routines that turn a value into text with '.' as the decimal point, after
 * which the separators of a TFormatSettings are put in. The overloads without a settings argument
 * read the shared FormatSettings, so System_SysUtils_Initialization has to run before
 * locale-correct text is expected from them. Dates are day numbers counted from 30 December 1899,
 * and the conversions to and from calendar fields at the end serve both the date pictures and the
 * file dates. The Try functions report bad text by their result, while their StrTo counterparts
 * raise EConvertError.
 */
#include "System.SysUtils.h"
#include "System.Utf8.h"

#include <winternl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cxxabi.h>

// The settings used by each overload that takes none. System_SysUtils_Initialization fills them
// from the user's locale; until then they hold just what their own construction gives. No lock
// guards them, so change them only while no other thread is formatting.
TFormatSettings FormatSettings;
// Receives what HandleCurrentException catches, EAbort excepted. While it is null the text of the
// exception goes to the debugger output instead.
TExceptionHandler ApplicationHandleException = nullptr;

VYR_IMPLEMENT_CLASS(Exception, TObject)
VYR_IMPLEMENT_CLASS(EAbort, Exception)
VYR_IMPLEMENT_CLASS(EInvalidOperation, Exception)
VYR_IMPLEMENT_CLASS(EInvalidArgument, Exception)
VYR_IMPLEMENT_CLASS(EArgumentException, Exception)
VYR_IMPLEMENT_CLASS(EArgumentOutOfRangeException, EArgumentException)
VYR_IMPLEMENT_CLASS(EArgumentNilException, EArgumentException)
VYR_IMPLEMENT_CLASS(EListError, Exception)
VYR_IMPLEMENT_CLASS(EStringListError, Exception)
VYR_IMPLEMENT_CLASS(ERangeError, Exception)
VYR_IMPLEMENT_CLASS(EIntOverflow, Exception)
VYR_IMPLEMENT_CLASS(EDivByZero, Exception)
VYR_IMPLEMENT_CLASS(EInvalidCast, Exception)
VYR_IMPLEMENT_CLASS(EConvertError, Exception)
VYR_IMPLEMENT_CLASS(EOutOfMemory, Exception)
VYR_IMPLEMENT_CLASS(EInvalidPointer, Exception)
VYR_IMPLEMENT_CLASS(ENotSupportedException, Exception)
VYR_IMPLEMENT_CLASS(ENotImplemented, Exception)
VYR_IMPLEMENT_CLASS(EComponentError, Exception)
VYR_IMPLEMENT_CLASS(EClassNotFound, Exception)
VYR_IMPLEMENT_CLASS(EAssertionFailed, Exception)
VYR_IMPLEMENT_CLASS(EMathError, Exception)
VYR_IMPLEMENT_CLASS(EInvalidOp, EMathError)
VYR_IMPLEMENT_CLASS(EAbstractError, Exception)
VYR_IMPLEMENT_CLASS(EOSError, Exception)
VYR_IMPLEMENT_CLASS(TInterfacedObject, TObject)
VYR_IMPLEMENT_CLASS(TSimpleRWSync, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TMultiReadExclusiveWriteSynchronizer, TInterfacedObject)

// ---------------------------------------------------------------------------------------------
// Format settings

namespace
{
// GetLocaleInfoW counts the terminating null in its result, so 0 is a failure and 1 an empty
// value; both give the default. A value that does not fit the 100 characters fails as well and
// ends at the default.
String LocaleString(LCID ALocale, LCTYPE AType, const wchar_t* ADefault)
{
  wchar_t buf[100];
  int n = GetLocaleInfoW(ALocale, AType, buf, 100);
  return n > 1 ? String(buf, n - 1) : String(ADefault);
}

// Keeps the first character of a locale value, as the settings hold separators as single
// characters. The empty default passed on makes a missing value recognisable here.
Char LocaleChar(LCID ALocale, LCTYPE AType, Char ADefault)
{
  String s = LocaleString(ALocale, AType, L"");
  return s.empty() ? ADefault : s[0];
}

// A time picture of the system ("h" 12-hour, "H" 24-hour, "t"/"tt" the designator) in
// FormatDateTime's letters, which take the clock from the designator.
String TimePicture(const String& APicture)
{
  // "h:mm tt" becomes "h:mm AMPM", and "HH:mm" becomes "hh:mm", which FormatDateTime shows on the
  // 24-hour clock because no designator follows the hour.
  String r;
  for (size_t i = 0; i < APicture.size(); ++i)
  {
    const Char c = APicture[i];
    if (c == L'\'')
    {
      const size_t close = APicture.find(c, i + 1);
      // Quoted text is copied together with its quotes, since FormatDateTime interprets them
      // later; letters inside must not be translated. A quote that is not closed runs to the end
      // of the picture. Setting i to the last copied character lets the loop's own step move past
      // it.
      const size_t last = close == String::npos ? APicture.size() - 1 : close;
      r.append(APicture, i, last - i + 1);
      i = last;
    }
    else if (c == L'H')
      r += L'h';
    else if (c == L't')
    {
      // "t" and "tt" both become a single AMPM, so the rest of the run is skipped.
      while (i + 1 < APicture.size() && APicture[i + 1] == L't')
        ++i;
      r += L"AMPM";
    }
    else
      r += c;
  }
  return r;
}
} // namespace

TFormatSettings TFormatSettings::Create(LCID ALocale)
{
  // Locale 0 stands for the user's own locale.
  if (ALocale == 0)
    ALocale = LOCALE_USER_DEFAULT;
  TFormatSettings fs;
  fs.DecimalSeparator = LocaleChar(ALocale, LOCALE_SDECIMAL, L'.');
  fs.ThousandSeparator = LocaleChar(ALocale, LOCALE_STHOUSAND, L',');
  fs.DateSeparator = LocaleChar(ALocale, LOCALE_SDATE, L'/');
  fs.TimeSeparator = LocaleChar(ALocale, LOCALE_STIME, L':');
  fs.CurrencyString = LocaleString(ALocale, LOCALE_SCURRENCY, L"$");
  fs.CurrencyFormat = static_cast<uint8_t>(_wtoi(LocaleString(ALocale, LOCALE_ICURRENCY, L"0").c_str()));
  fs.NegCurrFormat = static_cast<uint8_t>(_wtoi(LocaleString(ALocale, LOCALE_INEGCURR, L"0").c_str()));
  fs.CurrencyDecimals = static_cast<uint8_t>(_wtoi(LocaleString(ALocale, LOCALE_ICURRDIGITS, L"2").c_str()));
  fs.ShortDateFormat = LocaleString(ALocale, LOCALE_SSHORTDATE, L"M/d/yyyy");
  fs.LongDateFormat = LocaleString(ALocale, LOCALE_SLONGDATE, L"dddd, MMMM d, yyyy");
  fs.ShortTimeFormat = TimePicture(LocaleString(ALocale, LOCALE_SSHORTTIME, L"h:mm tt"));
  fs.LongTimeFormat = TimePicture(LocaleString(ALocale, LOCALE_STIMEFORMAT, L"h:mm:ss tt"));
  // Month and day names that the system cannot supply fall back to the English ones. Invariant
  // builds itself on first use, so this works however early Create is called.
  const TFormatSettings& english = Invariant();
  for (int i = 0; i < 12; ++i)
  {
    fs.ShortMonthNames[i] = LocaleString(ALocale, LOCALE_SABBREVMONTHNAME1 + i, english.ShortMonthNames[i].c_str());
    fs.LongMonthNames[i] = LocaleString(ALocale, LOCALE_SMONTHNAME1 + i, english.LongMonthNames[i].c_str());
  }
  // The system counts weekdays from Monday, the settings from Sunday.
  for (int i = 0; i < 7; ++i)
  {
    // Index 0 is Sunday here but the seventh day in the system's numbering: i = 0 gives 6, the
    // system's Sunday, and i = 1 gives 0, its Monday.
    const int day = (i + 6) % 7;
    fs.ShortDayNames[i] = LocaleString(ALocale, LOCALE_SABBREVDAYNAME1 + day, english.ShortDayNames[i].c_str());
    fs.LongDayNames[i] = LocaleString(ALocale, LOCALE_SDAYNAME1 + day, english.LongDayNames[i].c_str());
  }
  fs.TimeAMString = LocaleString(ALocale, LOCALE_S1159, L"AM");
  fs.TimePMString = LocaleString(ALocale, LOCALE_S2359, L"PM");
  return fs;
}

namespace
{
// Builds the settings that do not depend on the machine. The currency fields not assigned here
// keep the values from TFormatSettings's own construction. The short names are the first three
// letters of the long ones, which holds for the English names used.
TFormatSettings MakeInvariant()
{
  TFormatSettings fs;
  fs.DecimalSeparator = L'.';
  fs.ThousandSeparator = L',';
  fs.DateSeparator = L'/';
  fs.TimeSeparator = L':';
  fs.CurrencyString = L"\x00A4";
  fs.ShortDateFormat = L"MM/dd/yyyy";
  fs.LongDateFormat = L"dddd, dd MMMMM yyyy HH:mm:ss";
  fs.ShortTimeFormat = L"HH:mm";
  fs.LongTimeFormat = L"HH:mm:ss";
  static const wchar_t* const months[12] = {L"January", L"February", L"March", L"April", L"May", L"June", L"July",
      L"August", L"September", L"October", L"November", L"December"};
  static const wchar_t* const days[7] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
  for (int i = 0; i < 12; ++i)
  {
    fs.LongMonthNames[i] = months[i];
    fs.ShortMonthNames[i] = fs.LongMonthNames[i].substr(0, 3);
  }
  for (int i = 0; i < 7; ++i)
  {
    fs.LongDayNames[i] = days[i];
    fs.ShortDayNames[i] = fs.LongDayNames[i].substr(0, 3);
  }
  fs.TimeAMString = L"AM";
  fs.TimePMString = L"PM";
  return fs;
}
} // namespace

const TFormatSettings& TFormatSettings::Invariant()
{
  // Built once, on the first call, which the language guards against concurrent callers. Being
  // local, it does not depend on the order in which globals of other sources are constructed.
  static const TFormatSettings invariant = MakeInvariant();
  return invariant;
}

// ---------------------------------------------------------------------------------------------
// The operating system's version

TOSVersion TOSVersion::Current()
{
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  TOSVersion v;
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // RtlGetVersion is looked up at run time and reports the real version, whereas the documented
  // version calls answer according to the program's compatibility manifest. If it is missing or
  // returns a status other than 0, the result keeps its initial values.
  auto getVersion = reinterpret_cast<TRtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (getVersion && getVersion(&info) == 0)
  {
    v.Major = info.dwMajorVersion;
    v.Minor = info.dwMinorVersion;
    v.Build = info.dwBuildNumber;
    v.Server = info.wProductType != VER_NT_WORKSTATION;
  }
  return v;
}

// Major and minor are folded into one number, so 6.1 is 601 and 10.0 is 1000. Servers and
// workstations share these numbers, which is why the Server flag is looked at first. A version
// that no case names falls through to plain "Windows".
String TOSVersion::Name() const
{
  // Windows 11 and the servers since 2016 kept the version 10.0: only the build tells them apart.
  uint32_t version = Major * 100 + Minor;
  if (Server)
  {
    // The build limits are tested from the highest down, as each test means "this build or later".
    // A newer release has to be added in front.
    if (version == 1000)
      return Build >= 20348 ? L"Windows Server 2022" : Build >= 17763 ? L"Windows Server 2019" : L"Windows Server 2016";
    switch (version)
    {
    case 603: return L"Windows Server 2012 R2";
    case 602: return L"Windows Server 2012";
    case 601: return L"Windows Server 2008 R2";
    case 600: return L"Windows Server 2008";
    case 502: return L"Windows Server 2003";
    }
  }
  else
  {
    if (version == 1000)
      return Build >= 22000 ? L"Windows 11" : L"Windows 10";
    switch (version)
    {
    case 603: return L"Windows 8.1";
    case 602: return L"Windows 8";
    case 601: return L"Windows 7";
    case 600: return L"Windows Vista";
    case 502:
    case 501: return L"Windows XP";
    }
  }
  return L"Windows";
}

// ---------------------------------------------------------------------------------------------
// Numbers to text

namespace
{
// Fills the buffer from its end, because the digits come out lowest first. The largest 64-bit
// value has 20 digits, so 24 places suffice, and the do loop runs once for 0 and gives "0".
String UnsignedDigits(uint64_t AValue)
{
  wchar_t buf[24];
  int i = 24;
  do
  {
    buf[--i] = static_cast<wchar_t>(L'0' + AValue % 10);
    AValue /= 10;
  } while (AValue);
  return String(buf + i, buf + 24);
}

// Expects bare digits, without a sign or decimals. A separator of 0 turns grouping off.
String InsertThousands(const String& ADigits, Char ASeparator)
{
  if (!ASeparator || ADigits.size() <= 3)
    return ADigits;
  String r;
  // The length of the first, possibly shorter group: "1234567" has a lead of 1, and separators go
  // in before indexes 1 and 4, giving "1,234,567".
  size_t lead = ADigits.size() % 3;
  for (size_t i = 0; i < ADigits.size(); ++i)
  {
    // The test i >= lead is needed because i - lead is unsigned. For "12345" the lead is 2, and at
    // i = 1 the difference wraps to a number divisible by 3, which would put a separator behind
    // the first digit.
    if (i && (i - lead) % 3 == 0 && i >= lead)
      r += ASeparator;
    r += ADigits[i];
  }
  return r;
}

// The value in fixed notation with ADecimals decimals, an exact half rounded away from zero
// (the printf family rounds it to even). Works on the exact decimal expansion of the double.
String RoundedFixed(double AValue, int ADecimals)
{
  // The largest double has 309 digits before the point; with a sign, the point and at most 60
  // decimals it fits the 400 characters. Up to 30 decimals more than asked for are printed, so
  // that the first dropped digit decides the rounding and not printf.
  wchar_t local[400];
  std::swprintf(local, 400, L"%.*f", std::min(ADecimals + 30, 60), AValue);
  String t = local;
  size_t dot = t.find(L'.');
  if (dot == String::npos)
    return t;
  size_t cut = dot + 1 + ADecimals; // first digit dropped
  // The printed text ends before the cut when 60 or more decimals are asked for; it is returned as
  // it stands, with no digit left to round by.
  if (cut >= t.size())
    return ADecimals ? t.substr(0, cut) : t.substr(0, dot);
  bool up = t[cut] >= L'5';
  String r = ADecimals ? t.substr(0, cut) : t.substr(0, dot);
  if (up)
  {
    // Adds one to the last kept digit and carries through nines, stepping over the point and the
    // sign. For 9.96 with one decimal, "9.9" turns into "0.0"; the loop then runs off the front
    // and a "1" is put before it, giving "10.0". In a negative number the "1" goes in behind the
    // sign.
    int i = static_cast<int>(r.size()) - 1;
    for (; i >= 0; --i)
    {
      if (r[i] == L'.' || r[i] == L'-')
        continue;
      if (r[i] == L'9')
        r[i] = L'0';
      else
      {
        ++r[i];
        break;
      }
    }
    if (i < 0)
      r.insert(r[0] == L'-' ? 1 : 0, 1, L'1');
  }
  return r;
}

// Fixed notation with APrecision decimals, '.' replaced by the settings' separator.
String FixedText(double AValue, int APrecision, const TFormatSettings& AFs, bool AThousands)
{
  if (std::isnan(AValue))
    return L"NAN";
  if (std::isinf(AValue))
    return AValue > 0 ? L"INF" : L"-INF";
  // Precision is held to 0 to 18 decimals whatever the caller asks for.
  APrecision = std::clamp(APrecision, 0, 18);
  String s = RoundedFixed(AValue, APrecision);
  // The sign is taken off before grouping, since InsertThousands counts characters and would count
  // it as a digit. It goes back on at the end.
  bool neg = !s.empty() && s[0] == L'-';
  if (neg)
    s.erase(0, 1);
  size_t dot = s.find(L'.');
  String ip = dot == String::npos ? s : s.substr(0, dot);
  String fp = dot == String::npos ? String() : s.substr(dot + 1);
  if (AThousands)
    ip = InsertThousands(ip, AFs.ThousandSeparator);
  String r = ip;
  if (!fp.empty())
    r += AFs.DecimalSeparator + fp;
  // "-0.00" reads as zero
  bool allZero = std::all_of(s.begin(), s.end(), [](Char c) { return c == L'0' || c == L'.'; });
  return neg && !allZero ? L"-" + r : r;
}

// Scientific notation: d.ddd...E+ddd with APrecision significant digits.
String ScientificText(double AValue, int APrecision, const TFormatSettings& AFs)
{
  if (std::isnan(AValue))
    return L"NAN";
  if (std::isinf(AValue))
    return AValue > 0 ? L"INF" : L"-INF";
  // At least one significant digit is needed: the count of decimals passed to swprintf is one less
  // than this.
  APrecision = std::clamp(APrecision, 1, 18);
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%.*E", APrecision - 1, AValue);
  String s = buf;
  size_t e = s.find(L'E');
  String mant = s.substr(0, e), ex = s.substr(e + 1);
  for (auto& c : mant)
    if (c == L'.')
      c = AFs.DecimalSeparator;
  Char sign = ex[0];
  String digits = ex.substr(1);
  // The exponent is padded to three digits: 1234.5 with a precision of 5 gives "1.2345E+03" from
  // swprintf and "1.2345E+003" here.
  while (digits.size() < 3)
    digits = L"0" + digits;
  return mant + L"E" + sign + digits;
}

// General notation: the shortest of fixed and scientific with APrecision significant digits,
// trailing zeros removed.
String GeneralText(double AValue, int APrecision, const TFormatSettings& AFs)
{
  if (std::isnan(AValue))
    return L"NAN";
  if (std::isinf(AValue))
    return AValue > 0 ? L"INF" : L"-INF";
  if (AValue == 0)
    return L"0";
  APrecision = std::clamp(APrecision, 1, 18);
  wchar_t buf[64];
  // The scientific form is printed first because its exponent is the one after rounding. 999.96
  // with a precision of 4 prints as "1.000E+03", so the exponent is 3 and not 2, and the fixed
  // form below gets 4 - 1 - 3 = 0 decimals and reads "1000".
  std::swprintf(buf, 64, L"%.*E", APrecision - 1, AValue);
  String s = buf;
  size_t e = s.find(L'E');
  int exponent = _wtoi(s.c_str() + e + 1);
  String r;
  // With 15 digits, 0.00001 has exponent -5 and stays in fixed notation, while 0.000001 becomes
  // "1E-6"; 1E15 has exponent 15, which is no longer below the precision, and becomes "1E15".
  if (exponent >= -5 && exponent < APrecision)
  {
    std::swprintf(buf, 64, L"%.*f", std::max(0, APrecision - 1 - exponent), AValue);
    r = buf;
    // Zeros are removed only behind a point; without this test "100" would shrink to "1".
    if (r.find(L'.') != String::npos)
    {
      while (!r.empty() && r.back() == L'0')
        r.pop_back();
      if (!r.empty() && r.back() == L'.')
        r.pop_back();
    }
  }
  else
  {
    String mant = s.substr(0, e);
    if (mant.find(L'.') != String::npos)
    {
      while (!mant.empty() && mant.back() == L'0')
        mant.pop_back();
      if (!mant.empty() && mant.back() == L'.')
        mant.pop_back();
    }
    r = mant + L"E" + (exponent < 0 ? L"-" : L"") + UnsignedDigits(static_cast<uint64_t>(std::abs(exponent)));
  }
  for (auto& c : r)
    if (c == L'.')
      c = AFs.DecimalSeparator;
  return r;
}

[[noreturn]] void FormatError(const String& AFormat)
{
  throw EConvertError(L"Format '" + AFormat + L"' invalid or incompatible with argument");
}

// The largest width, precision or argument index a format may give. Padding beyond it can only
// come from a damaged format or argument and would ask for gigabytes.
constexpr int MaxFormatNumber = 1 << 20;
} // namespace

// Walks the format once, copying literal text and replacing each specifier. The two lambdas share
// the read position i and the argument index with the main loop, so a "*" takes an argument from
// the same sequence as the values do. Malformed specifiers and mismatched or absent arguments
// raise EConvertError; surplus arguments are ignored.
String FormatArgs(const String& AFormat, const TVarRec* AArgs, size_t ACount, const TFormatSettings& AFs)
{
  String r;
  r.reserve(AFormat.size() + 16);
  size_t argIndex = 0;
  const size_t n = AFormat.size();
  size_t i = 0;
  // Checks the range on every access, so an explicit index such as "%9:s" needs no check of its
  // own where it is read.
  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= ACount)
      FormatError(AFormat);
    return AArgs[argIndex++];
  };
  // Reads an optional number, either digits or "*" for the next argument. It answers false and
  // consumes nothing when neither is there. A negative "*" argument is accepted and acts like an
  // absent width or precision, as the code below tests for those by comparison.
  auto readNumber = [&](int& AOut) -> bool {
    if (i < n && AFormat[i] == L'*')
    {
      const TVarRec& a = nextArg();
      bool fits = a.Kind() == TVarRec::vtInt ? a.AsInt() >= -MaxFormatNumber && a.AsInt() <= MaxFormatNumber
                                              : a.Kind() == TVarRec::vtUInt && a.AsUInt() <= uint64_t(MaxFormatNumber);
      if (!fits)
        FormatError(AFormat);
      AOut = static_cast<int>(a.AsInt());
      ++i;
      return true;
    }
    if (i < n && AFormat[i] >= L'0' && AFormat[i] <= L'9')
    {
      AOut = 0;
      while (i < n && AFormat[i] >= L'0' && AFormat[i] <= L'9')
      {
        // The limit is tested after each digit, so AOut is at most 1,048,576 before it is
        // multiplied and cannot overflow an int.
        AOut = AOut * 10 + (AFormat[i++] - L'0');
        if (AOut > MaxFormatNumber)
          FormatError(AFormat);
      }
      return true;
    }
    return false;
  };
  while (i < n)
  {
    Char c = AFormat[i];
    if (c != L'%')
    {
      // Copies the whole run up to the next "%" in one go.
      size_t next = AFormat.find(L'%', i);
      if (next == String::npos)
        next = n;
      r.append(AFormat, i, next - i);
      i = next;
      continue;
    }
    ++i;
    if (i >= n)
      FormatError(AFormat);
    if (AFormat[i] == L'%')
    {
      r += L'%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    int num = 0;
    bool left = false;
    int width = -1, prec = -1;
    // A number at the start may be an argument index or a width; only the ":" behind it tells
    // which. "%2:s" selects argument 2, "%2s" pads to two characters.
    if (readNumber(num))
    {
      if (i < n && AFormat[i] == L':')
      {
        // The index also moves the running position: "%1:s %s" takes arguments 1 and 2, and "%1:s
        // %0:s %s" takes 1, 0 and 1 again.
        argIndex = static_cast<size_t>(num);
        ++i;
        if (i < n && AFormat[i] == L'-')
        {
          left = true;
          ++i;
        }
        if (readNumber(num))
          width = num;
      }
      else
        width = num;
    }
    else
    {
      if (i < n && AFormat[i] == L'-')
      {
        left = true;
        ++i;
      }
      if (readNumber(num))
        width = num;
    }
    if (i < n && AFormat[i] == L'.')
    {
      // A point without a number means precision 0, not the default: "%.f" shows no decimals and
      // "%.s" shows no text.
      ++i;
      if (!readNumber(prec))
        prec = 0;
    }
    if (i >= n)
      FormatError(AFormat);
    // The type letter is not case-sensitive; "%X" and "%x" give the same upper-case digits.
    Char type = static_cast<Char>(towlower(AFormat[i++]));
    const TVarRec& a = nextArg();
    String text;
    bool isInt = a.Kind() == TVarRec::vtInt || a.Kind() == TVarRec::vtUInt || a.Kind() == TVarRec::vtBool;
    switch (type)
    {
    case L'd':
    case L'u':
    {
      if (!isInt)
        FormatError(AFormat);
      bool neg = a.Kind() != TVarRec::vtUInt && a.AsInt() < 0;
      // The magnitude is negated as an unsigned number, because the smallest 64-bit value has no
      // positive counterpart as a signed one.
      uint64_t mag = a.Kind() == TVarRec::vtUInt ? a.AsUInt() : (neg ? 0 - static_cast<uint64_t>(a.AsInt()) : a.AsUInt());
      if (type == L'u' && neg)
      {
        // Under "%u" a negative number is shown as its 32-bit pattern: -1 gives 4294967295.
        mag = static_cast<uint32_t>(a.AsInt());
        neg = false;
      }
      text = UnsignedDigits(mag);
      // Precision is the least number of digits. The zeros go in before the sign is added, so
      // "%.3d" of -5 gives "-005".
      if (prec > 0 && static_cast<int>(text.size()) < prec)
        text.insert(0, prec - text.size(), L'0');
      if (neg)
        text.insert(0, 1, L'-');
      break;
    }
    case L'x':
    {
      if (!isInt)
        FormatError(AFormat);
      uint64_t v = a.AsUInt();
      // A negative number within the 32-bit range shows its 32-bit pattern: -1 gives FFFFFFFF
      // rather than sixteen F's.
      if (a.Kind() == TVarRec::vtInt && a.AsInt() >= INT32_MIN && a.AsInt() < 0)
        v = static_cast<uint32_t>(a.AsInt());
      text = IntToHex(v, prec > 0 ? prec : 1);
      break;
    }
    case L'p':
    {
      if (a.Kind() != TVarRec::vtPointer && !isInt)
        FormatError(AFormat);
      text = IntToHex(a.AsUInt(), 16);
      break;
    }
    case L'e':
    case L'f':
    case L'g':
    case L'n':
    case L'm':
    {
      double v;
      // The floating-point types take nothing but a floating-point argument; an integer raises the
      // error. FormatError does not return, so v is set from here on.
      if (a.Kind() == TVarRec::vtFloat)
        v = a.AsFloat();
      else
        FormatError(AFormat);
      // A negative precision means that none was given: 15 significant digits for "e" and "g", 2
      // decimals for "f" and "n", and the settings' own count for "m".
      if (type == L'e')
        text = ScientificText(v, prec < 0 ? 15 : prec, AFs);
      else if (type == L'f')
        text = FixedText(v, prec < 0 ? 2 : prec, AFs, false);
      else if (type == L'g')
        text = GeneralText(v, prec < 0 ? 15 : prec, AFs);
      else if (type == L'n')
        text = FixedText(v, prec < 0 ? 2 : prec, AFs, true);
      else
        text = FixedText(v, prec < 0 ? AFs.CurrencyDecimals : prec, AFs, true) + AFs.CurrencyString;
      break;
    }
    case L's':
    {
      if (a.Kind() == TVarRec::vtString)
        text = a.AsString();
      else if (a.Kind() == TVarRec::vtChar)
        text = String(1, static_cast<Char>(a.AsInt()));
      else
        FormatError(AFormat);
      // For text the precision is the greatest length, so "%.3s" of "abcdef" gives "abc".
      if (prec >= 0 && static_cast<int>(text.size()) > prec)
        text.resize(prec);
      break;
    }
    default:
      FormatError(AFormat);
    }
    // Width is a minimum, and longer text is left whole. The signed comparison makes an absent
    // width (-1) fail the test.
    if (width > static_cast<int>(text.size()))
    {
      if (left)
        text.append(width - text.size(), L' ');
      else
        text.insert(0, width - text.size(), L' ');
    }
    r += text;
  }
  return r;
}

String Format(const String& AFormat, TVarRecs AArgs, const TFormatSettings& ASettings)
{
  return FormatArgs(AFormat, AArgs.begin(), AArgs.size(), ASettings);
}

String Format(const String& AFormat, TVarRecs AArgs)
{
  return FormatArgs(AFormat, AArgs.begin(), AArgs.size(), FormatSettings);
}

// ---------------------------------------------------------------------------------------------
// Conversions

String IntToStr(int64_t AValue)
{
  // Negated as unsigned, so that INT64_MIN comes out right instead of overflowing.
  if (AValue < 0)
    return L"-" + UnsignedDigits(0 - static_cast<uint64_t>(AValue));
  return UnsignedDigits(static_cast<uint64_t>(AValue));
}

String UIntToStr(uint64_t AValue)
{
  return UnsignedDigits(AValue);
}

// ADigits is a minimum: 255 with 4 digits gives "00FF", while a longer number is not cut. A 64-bit
// value has at most 16 digits, so the buffer holds them.
String IntToHex(uint64_t AValue, int ADigits)
{
  static const wchar_t digits[] = L"0123456789ABCDEF";
  wchar_t buf[17];
  int i = 16;
  do
  {
    buf[--i] = digits[AValue & 15];
    AValue >>= 4;
  } while (AValue);
  String r(buf + i, buf + 16);
  if (static_cast<int>(r.size()) < ADigits)
    r.insert(0, ADigits - r.size(), L'0');
  return r;
}

// Accepts leading spaces, one sign, and "$" or "0x" in front of hexadecimal digits. Trailing
// spaces, a prefix without digits and empty text are refused. AValue is written only on success.
bool TryStrToInt64(const String& S, int64_t& AValue)
{
  size_t i = 0, n = S.size();
  while (i < n && S[i] == L' ')
    ++i;
  bool neg = false;
  if (i < n && (S[i] == L'-' || S[i] == L'+'))
    neg = S[i++] == L'-';
  bool hex = false;
  if (i < n && S[i] == L'$')
  {
    hex = true;
    ++i;
  }
  else if (i + 1 < n && S[i] == L'0' && (S[i + 1] == L'x' || S[i + 1] == L'X'))
  {
    hex = true;
    i += 2;
  }
  if (i >= n)
    return false;
  uint64_t v = 0;
  for (; i < n; ++i)
  {
    Char c = S[i];
    unsigned d;
    if (c >= L'0' && c <= L'9')
      d = c - L'0';
    else if (hex && c >= L'a' && c <= L'f')
      d = c - L'a' + 10;
    else if (hex && c >= L'A' && c <= L'F')
      d = c - L'A' + 10;
    else
      return false;
    uint64_t base = hex ? 16 : 10;
    // Tested before the multiplication, in a form that cannot itself overflow: v * base + d fits
    // exactly when v is no larger than this quotient.
    if (v > (UINT64_MAX - d) / base)
      return false;
    v = v * base + d;
  }
  // Hexadecimal digits may give the bit pattern of a negative number; a minus sign never wraps.
  if (neg ? v > uint64_t(INT64_MAX) + 1 : !hex && v > uint64_t(INT64_MAX))
    return false;
  // Subtracting from 0 as unsigned lets "-9223372036854775808" through: its magnitude 2^63 wraps
  // to the bit pattern of INT64_MIN.
  AValue = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool TryStrToInt(const String& S, int32_t& AValue)
{
  int64_t v;
  if (!TryStrToInt64(S, v))
    return false;
  // The text has already been read as a number, so one of these characters can only come from a
  // hexadecimal prefix. Such text may use all 32 bits: "$FFFFFFFF" gives -1, while "4294967295" is
  // refused.
  bool hex = S.find_first_of(L"$xX") != String::npos;
  if (hex ? (v < INT32_MIN || v > UINT32_MAX) : (v < INT32_MIN || v > INT32_MAX))
    return false;
  AValue = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const String& S)
{
  int32_t v;
  if (!TryStrToInt(S, v))
    throw EConvertError(L"'" + S + L"' is not a valid integer value");
  return v;
}

int64_t StrToInt64(const String& S)
{
  int64_t v;
  if (!TryStrToInt64(S, v))
    throw EConvertError(L"'" + S + L"' is not a valid integer value");
  return v;
}

// The default stands for text that is not a number and for a number outside the 32-bit range
// alike.
int32_t StrToIntDef(const String& S, int32_t ADefault)
{
  int32_t v;
  return TryStrToInt(S, v) ? v : ADefault;
}

String FloatToStr(double AValue, const TFormatSettings& ASettings)
{
  // Fifteen digits hide binary noise, so 0.1 + 0.2 reads "0.3"; in exchange the text does not
  // always read back as exactly the same double.
  return GeneralText(AValue, 15, ASettings);
}

String FloatToStr(double AValue)
{
  return FloatToStr(AValue, FormatSettings);
}

bool TryStrToFloat(const String& S, double& AValue, const TFormatSettings& ASettings)
{
  String t = Trim(S);
  if (t.empty())
    return false;
  // The settings' separator becomes the '.' that wcstod reads. A '.' under another separator is
  // refused, since it may be meant as a thousands mark: with a decimal comma "1.500" must not be
  // read as one and a half.
  for (auto& c : t)
  {
    if (c == ASettings.DecimalSeparator)
      c = L'.';
    else if (c == L'.' && ASettings.DecimalSeparator != L'.')
      return false;
  }
  // Keeps out spellings that wcstod would take but that are no number here, such as "inf", "nan"
  // and hexadecimal "0x10". Thousands separators fall out here as well.
  for (Char c : t)
    if (!(iswdigit(c) || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E'))
      return false;
  wchar_t* end = nullptr;
  // The conversion relies on the C run-time's numeric locale having '.' as its decimal point,
  // which holds unless setlocale changes it.
  double v = std::wcstod(t.c_str(), &end);
  // Text left over refuses the whole: "1e" stops at the "e" and "1-2" at the minus.
  if (!end || *end)
    return false;
  AValue = v;
  return true;
}

bool TryStrToFloat(const String& S, double& AValue)
{
  return TryStrToFloat(S, AValue, FormatSettings);
}

double StrToFloat(const String& S, const TFormatSettings& ASettings)
{
  double v;
  if (!TryStrToFloat(S, v, ASettings))
    throw EConvertError(L"'" + S + L"' is not a valid floating point value");
  return v;
}

String CurrToStr(Currency AValue, const TFormatSettings& ASettings)
{
  // Exact from the fixed-point value: a detour through double shows binary noise.
  const bool neg = AValue < 0;
  // Currency counts ten-thousandths. 12500 splits into 1 and 2500 and gives "1.25"; the magnitude
  // is taken as unsigned so that the lowest value can be negated.
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
  String r = UnsignedDigits(mag / 10000);
  uint32_t frac = static_cast<uint32_t>(mag % 10000);
  if (frac)
  {
    Char digits[4];
    // All four places are filled from the right, which keeps leading zeros: a remainder of 5 gives
    // "0005". The trimming below ends by itself, as the remainder is not 0.
    for (int i = 3; i >= 0; --i, frac /= 10)
      digits[i] = static_cast<Char>(L'0' + frac % 10);
    int n = 4;
    while (digits[n - 1] == L'0')
      --n;
    r += ASettings.DecimalSeparator;
    r.append(digits, n);
  }
  return neg ? L"-" + r : r;
}

namespace
{
// Splits a picture into its sections, keeping quoted text intact.
std::vector<String> PictureSections(const String& AFormat)
{
  // Starts with one section, so the result has a first element even for an empty picture. Quotes
  // are kept in the sections because FormatPicture reads them again; a ';' inside them does not
  // split.
  std::vector<String> sections(1);
  Char quote = 0;
  for (Char c : AFormat)
  {
    if (quote)
    {
      if (c == quote)
        quote = 0;
    }
    else if (c == L'"' || c == L'\'')
      quote = c;
    else if (c == L';')
    {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

// Works in two passes: the picture is first reduced to counts and literals, then the absolute
// value is formatted by those counts. The sign goes in front of the prefix, so -5 with "$0" gives
// "-$5".
String FormatPicture(const String& APicture, double AValue, const TFormatSettings& AFs)
{
  // Read the picture: literals before and after the placeholders, digit counts, thousands,
  // exponent.
  String prefix, suffix;
  int intZeros = 0, fracZeros = 0, fracHashes = 0, expDigits = 0;
  bool seenPoint = false, thousands = false, seenDigit = false, scientific = false, expPlus = false;
  Char quote = 0;
  for (size_t i = 0; i < APicture.size(); ++i)
  {
    Char c = APicture[i];
    // Literals before the first placeholder belong to the prefix, later ones to the suffix. Each
    // further placeholder empties the suffix, so it ends up holding just the text behind the last
    // one.
    String& lit = seenDigit ? suffix : prefix;
    if (quote)
    {
      if (c == quote)
        quote = 0;
      else
        lit += c;
      continue;
    }
    if (c == L'"' || c == L'\'')
    {
      quote = c;
      continue;
    }
    if (!scientific && (c == L'0' || c == L'#'))
    {
      seenDigit = true;
      suffix.clear();
      if (seenPoint)
      {
        // Decimals up to the last "0" always show; the rest only when not zero.
        ++fracHashes;
        // For "0.0#0#" the counts end as three fixed and one optional decimal: the second "0"
        // turns the "#" before it into a fixed place too.
        if (c == L'0')
        {
          fracZeros += fracHashes;
          fracHashes = 0;
        }
      }
      else if (c == L'0')
        ++intZeros;
      continue;
    }
    if (!scientific && c == L'.' && !seenPoint)
    {
      seenPoint = true;
      seenDigit = true;
      suffix.clear();
      continue;
    }
    // A comma anywhere in the number part turns grouping on; its position does not matter.
    if (!scientific && c == L',')
    {
      thousands = true;
      continue;
    }
    // An "E" is an exponent only behind a placeholder and with a sign after it; otherwise it is
    // literal text. The zeros that follow give the least number of exponent digits.
    if ((c == L'E' || c == L'e') && seenDigit && i + 1 < APicture.size() && (APicture[i + 1] == L'+' || APicture[i + 1] == L'-'))
    {
      scientific = true;
      expPlus = APicture[i + 1] == L'+';
      ++i;
      while (i + 1 < APicture.size() && APicture[i + 1] == L'0')
      {
        ++expDigits;
        ++i;
      }
      suffix.clear();
      continue;
    }
    lit += c;
  }
  int maxFrac = fracZeros + fracHashes;
  String number;
  bool negative = AValue < 0;
  double v = std::fabs(AValue);
  if (scientific)
  {
    // The mantissa has as many digits before the point as the picture has zeros there, and one at
    // least. For 1234 with "00.0E+00" three digits are printed as "1.23E+03"; moving the point one
    // place lowers the exponent to 2 and gives "12.3E+02".
    int digits = std::max(1, intZeros) + maxFrac;
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%.*E", digits - 1, v);
    String t = buf;
    size_t e = t.find(L'E');
    int exponent = _wtoi(t.c_str() + e + 1) - (std::max(1, intZeros) - 1);
    String mant = t.substr(0, e);
    mant.erase(std::remove(mant.begin(), mant.end(), L'.'), mant.end());
    String ip = mant.substr(0, std::max(1, intZeros));
    String fp = mant.substr(ip.size());
    while (static_cast<int>(fp.size()) > fracZeros && !fp.empty() && fp.back() == L'0')
      fp.pop_back();
    number = ip + (fp.empty() ? String() : String(1, AFs.DecimalSeparator) + fp);
    String ed = IntToStr(std::abs(exponent));
    if (static_cast<int>(ed.size()) < expDigits)
      ed.insert(0, expDigits - ed.size(), L'0');
    number += L"E";
    if (exponent < 0)
      number += L'-';
    else if (expPlus)
      number += L'+';
    number += ed;
  }
  else
  {
    String t = RoundedFixed(v, maxFrac);
    size_t dot = t.find(L'.');
    String ip = dot == String::npos ? t : t.substr(0, dot);
    String fp = dot == String::npos ? String() : t.substr(dot + 1);
    // Optional decimals are dropped while they are zero: 1.5 with "0.0##" is rounded to "1.500"
    // and shortened to "1.5".
    while (static_cast<int>(fp.size()) > fracZeros && fp.back() == L'0')
      fp.pop_back();
    // Leading zeros only as the picture asks for them.
    size_t firstNonZero = ip.find_first_not_of(L'0');
    // Without a "0" before the point the integer part of a fraction vanishes: 0.5 gives ".5" with
    // "#.##" and "0.5" with "0.##".
    ip = firstNonZero == String::npos ? String() : ip.substr(firstNonZero);
    if (static_cast<int>(ip.size()) < intZeros)
      ip.insert(0, intZeros - ip.size(), L'0');
    // Grouping comes after the padding, so that the padded zeros are grouped too: 12 with "0,000"
    // gives "0,012".
    if (thousands)
      ip = InsertThousands(ip, AFs.ThousandSeparator);
    number = ip + (fp.empty() ? String() : String(1, AFs.DecimalSeparator) + fp);
    // Anything but the digits 1 to 9 counts as zero here, separators included. A value that rounds
    // away loses its minus: -0.001 with "0.00" gives "0.00".
    bool allZero = std::all_of(number.begin(), number.end(), [](Char c) { return c < L'1' || c > L'9'; });
    if (allZero)
      negative = false;
  }
  return (negative ? L"-" : L"") + prefix + number + suffix;
}
} // namespace

String FormatFloat(const String& AFormat, double AValue, const TFormatSettings& ASettings)
{
  if (AFormat.empty() || std::isnan(AValue) || std::isinf(AValue))
    return FloatToStr(AValue, ASettings);
  std::vector<String> sections = PictureSections(AFormat);
  // The sections are, in order, for positive, negative and zero values. The choice goes by the
  // value before rounding, and an absent or empty section falls back to the first.
  if (AValue == 0 && sections.size() >= 3 && !sections[2].empty())
    return FormatPicture(sections[2], 0, ASettings);
  // The magnitude is passed, so a section for negative values shows its own mark instead of a
  // minus: -1.5 with "0.00;(0.00)" gives "(1.50)".
  if (AValue < 0 && sections.size() >= 2 && !sections[1].empty())
    return FormatPicture(sections[1], -AValue, ASettings);
  return FormatPicture(sections[0], AValue, ASettings);
}

String FormatFloat(const String& AFormat, double AValue)
{
  return FormatFloat(AFormat, AValue, FormatSettings);
}

String BoolToStr(bool AValue, bool AUseBoolStrs)
{
  if (AUseBoolStrs)
    return AValue ? L"True" : L"False";
  return AValue ? L"-1" : L"0";
}

// Changes the letters a to z alone and leaves accented and other letters as they are;
// AnsiUpperCase goes by the system's rules for those.
String UpperCase(const String& S)
{
  String r = S;
  for (auto& c : r)
    if (c >= L'a' && c <= L'z')
      c = static_cast<Char>(c - 32);
  return r;
}

String LowerCase(const String& S)
{
  String r = S;
  for (auto& c : r)
    if (c >= L'A' && c <= L'Z')
      c = static_cast<Char>(c + 32);
  return r;
}

String AnsiUpperCase(const String& S)
{
  String r = S;
  if (!r.empty())
    CharUpperBuffW(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

String AnsiLowerCase(const String& S)
{
  String r = S;
  if (!r.empty())
    CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

// Orders by character code, not by language, and reduces the result to -1, 0 or 1.
int32_t CompareStr(const String& A, const String& B)
{
  int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Letters are folded to upper case, which decides where the characters between "Z" and "a" sort:
// "_" comes after every letter. When one text begins with the other, the shorter comes first.
int32_t CompareText(const String& A, const String& B)
{
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i)
  {
    Char a = A[i], b = B[i];
    if (a >= L'a' && a <= L'z')
      a = static_cast<Char>(a - 32);
    if (b >= L'a' && b <= L'z')
      b = static_cast<Char>(b - 32);
    if (a != b)
      return a < b ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

bool SameText(const String& A, const String& B)
{
  return A.size() == B.size() && CompareText(A, B) == 0;
}

// CompareStringW answers 1, 2 or 3 for less, equal and greater; subtracting CSTR_EQUAL turns that
// into -1, 0 and 1.
int32_t AnsiCompareText(const String& A, const String& B)
{
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), static_cast<int>(A.size()), B.data(),
             static_cast<int>(B.size())) - CSTR_EQUAL;
}

int32_t AnsiCompareStr(const String& A, const String& B)
{
  return CompareStringW(LOCALE_USER_DEFAULT, 0, A.data(), static_cast<int>(A.size()), B.data(),
             static_cast<int>(B.size())) - CSTR_EQUAL;
}

bool AnsiSameText(const String& A, const String& B)
{
  // Unlike SameText this has no shortcut by length: a linguistic comparison may find texts of
  // different length equal, such as an accented letter and its form with a combining accent.
  return AnsiCompareText(A, B) == 0;
}

// Removes every character up to and including the space, so tabs, line breaks and other control
// characters go as well; a no-break space stays. Blank text gives an empty string.
String Trim(const String& S)
{
  size_t b = 0, e = S.size();
  while (b < e && S[b] <= L' ')
    ++b;
  while (e > b && S[e - 1] <= L' ')
    --e;
  return S.substr(b, e - b);
}

String TrimLeft(const String& S)
{
  size_t b = 0;
  while (b < S.size() && S[b] <= L' ')
    ++b;
  return S.substr(b);
}

String TrimRight(const String& S)
{
  size_t e = S.size();
  while (e > 0 && S[e - 1] <= L' ')
    --e;
  return S.substr(0, e);
}

bool IsValidIdent(const String& AIdent, bool AAllowDots)
{
  auto isAlpha = [](Char c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || c >= 0x80; };
  auto isAlnum = [&](Char c) { return isAlpha(c) || (c >= L'0' && c <= L'9'); };
  if (AIdent.empty())
    return false;
  // True where a new part has to begin, at the start and behind each dot. A part must open with a
  // letter, "_" or a character from 0x80 on, and the final test refuses a name ending in a dot:
  // "A.B" passes, "A." and "A..B" do not.
  bool partStart = true;
  for (size_t i = 0; i < AIdent.size(); ++i)
  {
    Char c = AIdent[i];
    if (partStart)
    {
      if (!isAlpha(c))
        return false;
      partStart = false;
    }
    else if (c == L'.' && AAllowDots)
    {
      partStart = true;
    }
    else if (!isAlnum(c))
      return false;
  }
  return !partStart;
}

String StringOfChar(Char C, int32_t ACount)
{
  return ACount > 0 ? String(static_cast<size_t>(ACount), C) : String();
}

AnsiString WideToMultiByte(const String& S, UINT ACodePage)
{
  if (S.empty())
    return AnsiString();
  if (ACodePage == CP_UTF8)
    return EncodeUtf8(S.data(), S.size());
  // The first call only measures, the second converts into a buffer of that size. The length is
  // given explicitly, so embedded nulls are converted and no terminator is counted. A failure
  // gives an empty string.
  int n = WideCharToMultiByte(ACodePage, 0, S.data(), static_cast<int>(S.size()), nullptr, 0, nullptr, nullptr);
  AnsiString r(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(ACodePage, 0, S.data(), static_cast<int>(S.size()), r.data(), n, nullptr, nullptr);
  return r;
}

String MultiByteToWide(const char* S, int32_t ALength, UINT ACodePage)
{
  // A null pointer or a length that is not positive gives an empty string, so a length of -1 does
  // not mean "up to the terminator" here.
  if (!S || ALength <= 0)
    return String();
  if (ACodePage == CP_UTF8)
    return DecodeUtf8(reinterpret_cast<const uint8_t*>(S), static_cast<size_t>(ALength));
  int n = MultiByteToWideChar(ACodePage, 0, S, ALength, nullptr, 0);
  String r(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0)
    MultiByteToWideChar(ACodePage, 0, S, ALength, r.data(), n);
  return r;
}

String UTF8ToString(const std::string& S)
{
  return MultiByteToWide(S.data(), static_cast<int32_t>(S.size()), CP_UTF8);
}

std::string StringToUTF8(const String& S)
{
  return WideToMultiByte(S, CP_UTF8);
}

// ---------------------------------------------------------------------------------------------
// Date and time to text

String FormatDateTime(const String& AFormat, TDateTime ADateTime)
{
  return FormatDateTime(AFormat, ADateTime, FormatSettings);
}

namespace
{
// APrefix has to be in upper case, as only the characters of AText are folded.
bool StartsWithAsciiText(const String& AText, size_t AIndex, const wchar_t* APrefix)
{
  for (size_t k = 0; APrefix[k]; ++k)
  {
    if (AIndex + k >= AText.size())
      return false;
    Char c = AText[AIndex + k];
    if (c >= L'a' && c <= L'z')
      c = Char(c - 32);
    if (c != APrefix[k])
      return false;
  }
  return true;
}

// The length of the hour designator at AIndex ("am/pm" 5, "a/p" 3, "ampm" 4), 0 for none.
size_t DesignatorLength(const String& AText, size_t AIndex)
{
  if (StartsWithAsciiText(AText, AIndex, L"AM/PM"))
    return 5;
  if (StartsWithAsciiText(AText, AIndex, L"A/P"))
    return 3;
  if (StartsWithAsciiText(AText, AIndex, L"AMPM"))
    return 4;
  return 0;
}

// Renders one date and time. The constructor decodes the value once, and Append then interprets a
// picture and calls itself for the pictures that this one names, all of them adding to the same
// Result.
class TDateTimePicture
{
public:
  TDateTimePicture(TDateTime ADateTime, const TFormatSettings& ASettings) : FSettings(ASettings), FTime{}
  {
    // Every day of the calendar, also those before 1601 that the system's own record cannot take.
    DecodeCalendarTime(ADateTime, MinDateTimeDay, FTime);
  }

  String Result;

  // Named date and time pictures expand one level deep: a picture that names itself ends there.
  void Append(const String& AFormat, int32_t ALevel)
  {
    // The caller's picture runs at level 0 and nested ones at 1 and 2; at level 3 nothing more is
    // added. Without this limit a ShortDateFormat containing "c" would recurse without end.
    if (ALevel > 2)
      return;
    Char lastToken = 0;
    size_t i = 0;
    const size_t n = AFormat.size();
    while (i < n)
    {
      const Char starter = AFormat[i];
      // The token is matched in upper case, but the run behind it is counted in the case of its
      // first character, so "Mm" is two separate tokens.
      Char token = starter >= L'a' && starter <= L'z' ? Char(starter - 32) : starter;
      size_t count = 1;
      while (i + count < n && AFormat[i + count] == starter)
        ++count;
      if (token >= L'A' && token <= L'Z')
      {
        // An "m" whose preceding letter token is an hour means minutes: "hh:mm" shows minutes,
        // "mm/hh" the month. Separators do not count as letters, so the ":" in between does no
        // harm, and after "hh:mm" a further "mm" is the month again.
        if (token == L'M' && lastToken == L'H')
          token = L'N';
        lastToken = token;
      }
      switch (token)
      {
      case L'Y':
        if (count <= 2)
          Number(FTime.wYear % 100, 2);
        else
          Number(FTime.wYear, 4);
        break;
      case L'M':
        if (count <= 2)
          Number(FTime.wMonth, count);
        else
          Result += (count == 3 ? FSettings.ShortMonthNames : FSettings.LongMonthNames)[FTime.wMonth - 1];
        break;
      case L'D':
        if (count <= 2)
          Number(FTime.wDay, count);
        else if (count == 3)
          Result += FSettings.ShortDayNames[FTime.wDayOfWeek];
        else if (count == 4)
          Result += FSettings.LongDayNames[FTime.wDayOfWeek];
        else
          Append(count == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, ALevel + 1);
        break;
      case L'E':
        // The Gregorian calendar has one era.
        Number(FTime.wYear, std::min<size_t>(count, 2));
        break;
      case L'G':
        Era(count);
        break;
      case L'H':
      {
        // The search starts behind this hour, so each hour in a picture is judged by what follows
        // it.
        const bool twelve = TwelveHourClock(AFormat, i + count);
        uint32_t hour = FTime.wHour;
        // Midnight and noon read 12 on this clock, and 13 reads 1.
        if (twelve)
          hour = hour % 12 == 0 ? 12 : hour % 12;
        Number(hour, std::min<size_t>(count, 2));
        break;
      }
      case L'N':
        Number(FTime.wMinute, std::min<size_t>(count, 2));
        break;
      case L'S':
        Number(FTime.wSecond, std::min<size_t>(count, 2));
        break;
      case L'Z':
        Number(FTime.wMilliseconds, count <= 2 ? 1 : 3);
        break;
      case L'T':
        Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, ALevel + 1);
        break;
      case L'C':
        Append(FSettings.ShortDateFormat, ALevel + 1);
        // The time is left out at exact midnight, so a plain date shows no "00:00:00".
        if (FTime.wHour || FTime.wMinute || FTime.wSecond || FTime.wMilliseconds)
        {
          Result += L' ';
          Append(FSettings.LongTimeFormat, ALevel + 1);
        }
        break;
      case L'A':
      {
        const bool pm = FTime.wHour >= 12;
        // The run length is replaced by the length of the designator, so that the step at the end
        // of the loop moves behind all of it.
        count = DesignatorLength(AFormat, i);
        // The letters are copied from the picture itself and keep its case: "am/pm" gives "pm"
        // from offset 3 and "a/p" gives "p" from offset 2. Only AMPM uses the settings' texts.
        if (count == 5)
          Result.append(AFormat, i + (pm ? 3 : 0), 2);
        else if (count == 3)
          Result += AFormat[i + (pm ? 2 : 0)];
        else if (count == 4)
          Result += pm ? FSettings.TimePMString : FSettings.TimeAMString;
        else
        {
          // An "a" that starts no designator is copied alone, not with its whole run, so the next
          // character can still start one: "aam/pm" gives an "a" and then the designator.
          Result += starter;
          count = 1;
        }
        break;
      }
      case L'/':
        Result.append(count, FSettings.DateSeparator);
        break;
      case L':':
        Result.append(count, FSettings.TimeSeparator);
        break;
      case L'\'':
      case L'"':
      {
        size_t close = AFormat.find(starter, i + 1);
        // An unclosed quote takes the rest of the picture, and the count then has no closing quote
        // to step over.
        if (close == String::npos)
          close = n;
        Result.append(AFormat, i + 1, close - i - 1);
        count = close - i + (close < n ? 1 : 0);
        break;
      }
      default:
        Result.append(count, starter);
        break;
      }
      i += count;
    }
  }

private:
  // A reference, not a copy: the settings must outlive this object, which FormatDateTime ensures
  // by using it within a single call.
  const TFormatSettings& FSettings;
  SYSTEMTIME FTime;

  void Number(uint32_t AValue, size_t ADigits)
  {
    // ADigits pads with zeros and does not cut: 7 with two digits gives "07", 2024 stays "2024".
    String digits = std::to_wstring(AValue);
    if (digits.size() < ADigits)
      Result.append(ADigits - digits.size(), L'0');
    Result += digits;
  }

  void Era(size_t ACount)
  {
    wchar_t era[32];
    // The result counts the terminating null. The system refuses dates before 1601, and then no
    // era is added.
    const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &FTime, ACount == 1 ? L"g" : L"gg", era, 32, nullptr);
    if (n > 1)
      Result.append(era, static_cast<size_t>(n - 1));
  }

  // An hour uses the 12-hour clock when an hour designator follows before the next hour (outside
  // quotes); any other "a" ends the search.
  static bool TwelveHourClock(const String& AFormat, size_t AFrom)
  {
    // Returns at the first hour or "a" outside quotes. In "hh:mm - hh:mm am/pm" the first hour
    // therefore stays on the 24-hour clock and just the second one uses the 12-hour clock.
    Char quote = 0;
    for (size_t k = AFrom; k < AFormat.size(); ++k)
    {
      const Char c = AFormat[k];
      if (quote)
      {
        if (c == quote)
          quote = 0;
      }
      else if (c == L'\'' || c == L'"')
        quote = c;
      else if (c == L'h' || c == L'H')
        return false;
      else if (c == L'a' || c == L'A')
        return DesignatorLength(AFormat, k) > 0;
    }
    return false;
  }
};
} // namespace

String FormatDateTime(const String& AFormat, TDateTime ADateTime, const TFormatSettings& ASettings)
{
  TDateTimePicture picture(ADateTime, ASettings);
  picture.Append(AFormat, 0);
  // Result is a member, not a local variable, so without the explicit move it would be copied.
  return std::move(picture.Result);
}

// ---------------------------------------------------------------------------------------------
// Exceptions

Exception::Exception(const String& AMessage)
{
  SetMessage(AMessage);
}

Exception::Exception(const String& AFormat, TVarRecs AArgs)
{
  SetMessage(Format(AFormat, AArgs));
}

void Exception::SetMessage(const String& AMessage)
{
  // The message is kept twice, as given and in UTF-8; both are set here together so that they
  // agree.
  FMessage = AMessage;
  FWhat = StringToUTF8(AMessage);
}

String SysErrorMessage(DWORD AErrorCode)
{
  wchar_t* buf = nullptr;
  // The system allocates the text, which LocalFree has to release below. Inserts are ignored
  // because no arguments are at hand to fill placeholders such as "%1".
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, AErrorCode, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  String r;
  if (n && buf)
    r.assign(buf, n);
  if (buf)
    LocalFree(buf);
  // System messages end in a line break and mostly in a period. Both are removed and one period is
  // put back, so that the text can stand inside a sentence; an unknown code gives an empty string.
  while (!r.empty() && (r.back() == L'\n' || r.back() == L'\r' || r.back() == L' ' || r.back() == L'.'))
    r.pop_back();
  if (!r.empty())
    r += L'.';
  return r;
}

void RaiseLastOSError(DWORD AErrorCode)
{
  // Code 0 means that no error was recorded, so no system text is looked up for it.
  if (AErrorCode == 0)
    throw EOSError(L"A call to an OS function failed", 0);
  throw EOSError(Format(L"System Error.  Code: %d.\r\n%s", {static_cast<int64_t>(AErrorCode), SysErrorMessage(AErrorCode)}), AErrorCode);
}

void RaiseLastOSError()
{
  // Call this directly after the failed function, as a system call in between may replace the
  // thread's error code.
  RaiseLastOSError(GetLastError());
}

void OutOfMemoryError()
{
  throw EOutOfMemory(L"Out of memory");
}

void Abort()
{
  throw EAbort(L"Operation aborted");
}

void AbstractError()
{
  throw EAbstractError(L"Abstract Error");
}

namespace
{
// The thread's exception record as the C++ ABI lays it out (__cxa_eh_globals): the caught
// exceptions, then the count of those thrown and not yet caught.
struct TExceptionRecord
{
  // The order and types of these two fields have to match the run-time's own record, since
  // UncaughtExceptionCount reads it through a cast.
  void* CaughtExceptions;
  unsigned int UncaughtExceptions;
};
} // namespace

int UncaughtExceptionCount() noexcept
{
  // The record stays at one place for the thread's life: that place is kept in a slot of the
  // system's thread-local storage, read straight from the thread's environment block (as
  // TlsGetValue does for the first 64 slots, without clearing the thread's last error).
  static const DWORD slot = TlsAlloc();
  void* record;
  // Slots from 64 on are not in this array of the environment block. A failed TlsAlloc gives a
  // number far above the limit too, so both cases ask the run-time directly on every call.
  if (slot < TLS_MINIMUM_AVAILABLE)
  {
    void*& cached = reinterpret_cast<PTEB>(NtCurrentTeb())->TlsSlots[slot];
    // A new slot starts as null in every thread, so each thread looks its record up once.
    if (!cached)
      cached = abi::__cxa_get_globals();
    record = cached;
  }
  else
    record = abi::__cxa_get_globals();
  return static_cast<int>(static_cast<const TExceptionRecord*>(record)->UncaughtExceptions);
}

void HandleCurrentException(TObject* Sender)
{
  // Rethrows the exception being handled to find out its type, so this may only be called from
  // within a catch block; with no current exception the bare throw ends the program. EAbort has to
  // be caught before its base class Exception, or it would be reported.
  try
  {
    throw;
  }
  catch (const EAbort&)
  {
    // A silent exception: nothing to report.
  }
  catch (const Exception& e)
  {
    if (ApplicationHandleException)
      ApplicationHandleException(Sender, e);
    else
      OutputDebugStringW((L"[" + e.ClassName() + L"] " + e.Message()).c_str());
  }
  catch (const std::exception& e)
  {
    // Foreign exceptions are wrapped so that the handler deals with one type. The wrapper lives
    // only for this call, so the handler must not keep a reference to it.
    Exception wrapped(UTF8ToString(e.what()));
    if (ApplicationHandleException)
      ApplicationHandleException(Sender, wrapped);
    else
      OutputDebugStringA(e.what());
  }
  catch (...)
  {
    Exception wrapped(L"Unknown exception");
    if (ApplicationHandleException)
      ApplicationHandleException(Sender, wrapped);
    else
      OutputDebugStringW(wrapped.Message().c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// File dates and folders

VYR_IMPLEMENT_CLASS(EInOutError, Exception)

namespace
{
// The first and the last day that a DOS date can hold: 1 January 1980 and 31 December 2107.
constexpr double FirstFileDateDay = 29221.0;
constexpr double EndFileDateDay = 75971.0;

inline bool IsFolderDelim(Char C)
{
  return C == L'\\' || C == L'/';
}

// The index behind the next delimiter from AIndex on (or the end).
size_t SkipPathPart(const String& S, size_t AIndex)
{
  while (AIndex < S.size() && !IsFolderDelim(S[AIndex]))
    ++AIndex;
  return AIndex < S.size() ? AIndex + 1 : AIndex;
}

// The length of the part of a folder name that names no folder to create: the drive, the
// server and share of a network name, the "\\?\" prefix and the root delimiter.
size_t FolderRootLength(const String& S)
{
  // Examples: "C:\a" gives 3, "\\?\C:\a" gives 7, and "\\server\share\a" gives the index of the
  // "a", as server and share cannot be created as folders.
  size_t i = 0;
  bool unc = false;
  if (S.compare(0, 4, L"\\\\?\\") == 0)
  {
    i = 4;
    if (S.size() >= 8 && _wcsnicmp(S.c_str() + 4, L"UNC\\", 4) == 0)
    {
      i = 8;
      unc = true;
    }
  }
  else if (S.size() >= 2 && IsFolderDelim(S[0]) && IsFolderDelim(S[1]))
  {
    i = 2;
    unc = true;
  }
  // One call skips the server name, the other the share.
  if (unc)
    return SkipPathPart(S, SkipPathPart(S, i));
  if (i + 1 < S.size() && S[i + 1] == L':')
    i += 2;
  while (i < S.size() && IsFolderDelim(S[i]))
    ++i;
  return i;
}

bool IsFolder(const String& AName)
{
  DWORD attr = GetFileAttributesW(AName.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

int32_t DateTimeToFileDate(TDateTime ADateTime)
{
  // The upper limit is a day further on, so that all of the last day is included. Values outside
  // the range, and those that are not finite, give 0.
  if (!std::isfinite(ADateTime) || ADateTime < FirstFileDateDay || ADateTime >= EndFileDateDay + 1)
    return 0;
  SYSTEMTIME st;
  DateTimeToSystemTime(ADateTime, st);
  // Rounding to the millisecond may carry the last moment of 2107 into 2108.
  if (st.wYear < 1980 || st.wYear > 2107)
    return 0;
  // The year since 1980 goes in bits 9-15, the month in bits 5-8 and the day in bits 0-4: 15 March
  // 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
  const uint32_t date = ((st.wYear - 1980u) << 9) | (st.wMonth << 5) | st.wDay;
  // Seconds are kept in steps of two, so an odd second is lost: 13:45:31 reads back as 13:45:30.
  const uint32_t time = (st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2u);
  // From 2044 on the year reaches the top bit and the result is negative, so file dates should not
  // be compared as signed numbers across that year.
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t AFileDate)
{
  // Made unsigned first, so that the shift brings in zeros for the negative values of later years.
  const uint32_t date = static_cast<uint32_t>(AFileDate) >> 16;
  const uint32_t time = static_cast<uint32_t>(AFileDate) & 0xFFFF;
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(1980 + (date >> 9));
  st.wMonth = static_cast<WORD>((date >> 5) & 15);
  st.wDay = static_cast<WORD>(date & 31);
  st.wHour = static_cast<WORD>(time >> 11);
  st.wMinute = static_cast<WORD>((time >> 5) & 63);
  st.wSecond = static_cast<WORD>((time & 31) * 2);
  // Fields that form no date raise EConvertError here. That includes 0, the answer of
  // DateTimeToFileDate for a date out of range, because its month is 0.
  return SystemTimeToDateTime(st);
}

int32_t FileSetDate(const String& AFileName, int32_t AAge)
{
  // The result of FileSetDate is 0 for success, so a failure that recorded no error code must
  // still give another number.
  auto lastError = [] {
    DWORD e = GetLastError();
    return static_cast<int32_t>(e ? e : ERROR_INVALID_PARAMETER);
  };
  // The packed date is in local time while files store UTC, hence the two conversions.
  FILETIME local, utc;
  if (!DosDateTimeToFileTime(HIWORD(AAge), LOWORD(AAge), &local) || !LocalFileTimeToFileTime(&local, &utc))
    return lastError();
  // Backup semantics let a folder be opened as well.
  HANDLE h = CreateFileW(AFileName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return lastError();
  // The error is read before CloseHandle, which could replace it.
  int32_t result = SetFileTime(h, nullptr, nullptr, &utc) ? 0 : lastError();
  CloseHandle(h);
  return result;
}

bool ForceDirectories(const String& ADir)
{
  if (ADir.empty())
    throw EInOutError(L"Unable to create directory");
  // Folder by folder from the root, so that a name in the "\\?\" form keeps its prefix on
  // every step.
  for (size_t i = FolderRootLength(ADir); i < ADir.size();)
  {
    size_t end = i;
    while (end < ADir.size() && !IsFolderDelim(ADir[end]))
      ++end;
    // Each step uses the name from its very beginning, root included, up to the end of the current
    // part.
    const String part = ADir.substr(0, end);
    if (!IsFolder(part) && !CreateDirectoryW(part.c_str(), nullptr))
    {
      // Another process may have made it meanwhile; a file of that name is in the way.
      DWORD error = GetLastError();
      // When the name exists already, a folder counts as success and a file does not.
      if (error != ERROR_ALREADY_EXISTS || !IsFolder(part))
      {
        // The folder test may have changed the thread's error code; the one from CreateDirectoryW
        // is put back for the caller. Folders made in earlier steps remain.
        SetLastError(error);
        return false;
      }
    }
    i = end;
    while (i < ADir.size() && IsFolderDelim(ADir[i]))
      ++i;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Counted objects and synchronisers

HRESULT STDMETHODCALLTYPE TInterfacedObject::QueryInterface(REFIID AIID, void** AObj)
{
  return QueryInterfaceFromTable(this, AIID, AObj);
}

bool TInterfacedObject::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return TObject::GetInterface(AIID, AObj);
}

ULONG STDMETHODCALLTYPE TInterfacedObject::AddRef()
{
  return static_cast<ULONG>(++FRefCount);
}

ULONG STDMETHODCALLTYPE TInterfacedObject::Release()
{
  // The count is kept in a local variable because the object no longer exists after Free and must
  // not be read for the result.
  int32_t n = --FRefCount;
  if (n == 0)
    Free();
  return static_cast<ULONG>(n);
}

void TInterfacedObject::AfterConstruction()
{
  // Gives back the count held during construction, so that references taken and released within a
  // constructor do not free the object. It does not go through Release, which would destroy the
  // new object at 0.
  --FRefCount;
}

void TInterfacedObject::BeforeDestruction()
{
  // Refuses to destroy an object that interface references still point to. On the way from Release
  // the count is 0 already.
  if (FRefCount != 0)
    throw EInvalidPointer(L"Invalid pointer operation");
}

TSimpleRWSync::TSimpleRWSync()
{
  InitializeCriticalSection(&FLock);
}

TSimpleRWSync::~TSimpleRWSync()
{
  DeleteCriticalSection(&FLock);
}

void STDMETHODCALLTYPE TSimpleRWSync::BeginRead()
{
  // Readers and writers take the same critical section, so readers exclude each other too. The
  // owning thread may enter again, and each Begin needs its End on the same thread.
  EnterCriticalSection(&FLock);
}

void STDMETHODCALLTYPE TSimpleRWSync::EndRead()
{
  LeaveCriticalSection(&FLock);
}

bool STDMETHODCALLTYPE TSimpleRWSync::BeginWrite()
{
  EnterCriticalSection(&FLock);
  // A thread that already reads holds the section, so no other thread can have written between its
  // read and this write.
  return true;
}

void STDMETHODCALLTYPE TSimpleRWSync::EndWrite()
{
  LeaveCriticalSection(&FLock);
}

TMultiReadExclusiveWriteSynchronizer::TMultiReadExclusiveWriteSynchronizer()
{
  // FLock protects the fields for short moments only and is not held while a caller reads or
  // writes. FWriter is the writing thread or 0, FReaders counts reading threads, not nested reads,
  // and each change that may let a waiting thread go on wakes all through FChanged.
  InitializeCriticalSection(&FLock);
  InitializeConditionVariable(&FChanged);
}

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer()
{
  DeleteCriticalSection(&FLock);
}

// Call this and SetReadDepth with FLock held.
int32_t TMultiReadExclusiveWriteSynchronizer::ReadDepth(DWORD AThread) const
{
  for (const auto& e : FReadDepths)
    if (e.first == AThread)
      return e.second;
  return 0;
}

void TMultiReadExclusiveWriteSynchronizer::SetReadDepth(DWORD AThread, int32_t ADepth)
{
  for (size_t i = 0; i < FReadDepths.size(); ++i)
    if (FReadDepths[i].first == AThread)
    {
      // An entry is removed at depth 0, so the list holds just the threads that have a read open
      // and the linear search stays short.
      if (ADepth)
        FReadDepths[i].second = ADepth;
      else
        FReadDepths.erase(FReadDepths.begin() + i);
      return;
    }
  if (ADepth)
    FReadDepths.emplace_back(AThread, ADepth);
}

void STDMETHODCALLTYPE TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
  DWORD me = GetCurrentThreadId();
  EnterCriticalSection(&FLock);
  int32_t depth = ReadDepth(me);
  // Only the first read of a thread that is not the writer waits. A nested read must not, as a
  // writer may be waiting for this very thread to finish, and a writer reading its own data would
  // wait for itself.
  if (FWriter != me && depth == 0)
  {
    // The wait releases FLock and takes it again. The condition is tested in a loop because all
    // waiters are woken together and wakes can come without cause.
    while (FWriter != 0)
      SleepConditionVariableCS(&FChanged, &FLock, INFINITE);
    ++FReaders;
  }
  SetReadDepth(me, depth + 1);
  LeaveCriticalSection(&FLock);
}

void STDMETHODCALLTYPE TMultiReadExclusiveWriteSynchronizer::EndRead()
{
  DWORD me = GetCurrentThreadId();
  EnterCriticalSection(&FLock);
  int32_t depth = ReadDepth(me);
  // An EndRead without a matching BeginRead is ignored.
  if (depth > 0)
  {
    SetReadDepth(me, depth - 1);
    // Reads made while writing are not in FReaders, so the writer leaves the count alone; EndWrite
    // settles it.
    if (depth == 1 && FWriter != me)
    {
      --FReaders;
      WakeAllConditionVariable(&FChanged);
    }
  }
  LeaveCriticalSection(&FLock);
}

bool STDMETHODCALLTYPE TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
  DWORD me = GetCurrentThreadId();
  EnterCriticalSection(&FLock);
  if (FWriter == me)
  {
    ++FWriteDepth;
    LeaveCriticalSection(&FLock);
    return true;
  }
  // Remembered to find out below whether another thread wrote while this one waited.
  uint32_t writesBefore = FWriteCount;
  bool reading = ReadDepth(me) > 0;
  if (reading && FUpgrader == 0)
  {
    // The one waiting upgrade keeps its read lock, so no writer can come in before it.
    FUpgrader = me;
    // The waiting thread's own read is still in FReaders, so 1 means that no other reader is left.
    while (FWriter != 0 || FReaders > 1)
      SleepConditionVariableCS(&FChanged, &FLock, INFINITE);
    FUpgrader = 0;
    --FReaders;
  }
  else
  {
    if (reading)
    {
      // Another reader already waits to write: giving up this read lets it through. The
      // thread's read depth is kept, so its reads count again once it has written.
      --FReaders;
      WakeAllConditionVariable(&FChanged);
    }
    // An upgrade in progress goes first, or its thread would lose the unchanged data that it kept
    // its read lock for.
    while (FWriter != 0 || FReaders > 0 || FUpgrader != 0)
      SleepConditionVariableCS(&FChanged, &FLock, INFINITE);
  }
  // False tells the caller that another writer came in between, so what it read before must be
  // read again. If A and B both read and then both ask to write, A keeps its read and gets true; B
  // gives way, writes later and gets false.
  bool unchanged = FWriteCount == writesBefore;
  ++FWriteCount;
  FWriter = me;
  FWriteDepth = 1;
  LeaveCriticalSection(&FLock);
  return unchanged;
}

void STDMETHODCALLTYPE TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
  DWORD me = GetCurrentThreadId();
  EnterCriticalSection(&FLock);
  // The depth is lowered only for the writing thread; a call from any other thread changes
  // nothing.
  if (FWriter == me && --FWriteDepth == 0)
  {
    FWriter = 0;
    // Reads that the writer still holds count as ordinary reads again.
    if (ReadDepth(me) > 0)
      ++FReaders;
    WakeAllConditionVariable(&FChanged);
  }
  LeaveCriticalSection(&FLock);
}

void System_SysUtils_Initialization()
{
  // Run this at start-up, before other threads use FormatSettings, as the assignment is not
  // guarded.
  FormatSettings = TFormatSettings::Create();
}

// ---------------------------------------------------------------------------------------------
// Dates

// Days from 30 December 1899 to a proleptic Gregorian date (H. Hinnant's civil calendar
// arithmetic, shifted to this epoch).
int64_t DaysFromCivil(int64_t AYear, uint32_t AMonth, uint32_t ADay)
{
  // January and February count as the end of the year before, so the year starts in March and the
  // leap day is its last day.
  AYear -= AMonth <= 2;
  // Rounds down for negative years as well, where plain division would round towards zero, so the
  // year within the 400-year era stays between 0 and 399.
  const int64_t era = (AYear >= 0 ? AYear : AYear - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(AYear - era * 400);
  const uint32_t doy = (153 * (AMonth > 2 ? AMonth - 3 : AMonth + 9) + 2) / 5 + ADay - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days; 719468 moves the start to 1 January 1970 and 25569 to this epoch. For
  // 1 January 1970 the year becomes 1969, with era 4, year 369 and day 306; that sums to 719468,
  // and the result is 25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

void CivilFromDays(int64_t ADays, int64_t& AYear, uint32_t& AMonth, uint32_t& ADay)
{
  // The inverse of DaysFromCivil. Day 0 gives z = 693899, era 4, day 109511 of the era, year 299
  // and day 304 from 1 March, which is 30 December 1899.
  const int64_t z = ADays - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
  // Takes out the leap days before dividing by 365: one in 1460 days, less one in each century,
  // with the last day of the era corrected.
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  ADay = doy - (153 * mp + 2) / 5 + 1;
  AMonth = mp < 10 ? mp + 3 : mp - 9;
  AYear = static_cast<int64_t>(yoe) + era * 400 + (AMonth <= 2);
}

bool IsLeapYear(uint32_t AYear)
{
  return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime)
{
  static constexpr uint8_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t y = ATime.wYear, m = ATime.wMonth, d = ATime.wDay;
  // The month is checked before it serves as an index, so the order of these tests matters. The
  // day of the week is not looked at.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth[m - 1] + (m == 2 && IsLeapYear(y)) ||
      ATime.wHour > 23 || ATime.wMinute > 59 || ATime.wSecond > 59 || ATime.wMilliseconds > 999)
    throw EConvertError(L"Invalid argument to date encode");
  const double day = static_cast<double>(DaysFromCivil(y, m, d));
  const double time =
      (((ATime.wHour * 60.0 + ATime.wMinute) * 60.0 + ATime.wSecond) * 1000.0 + ATime.wMilliseconds) / MSecsPerDay;
  // Before the epoch the time of day still counts forward from midnight: -1.25 is 29 December
  // 1899, 06:00.
  return day < 0 ? day - time : day + time;
}

void DecodeCalendarTime(TDateTime ADateTime, int32_t AMinDay, SYSTEMTIME& ATime)
{
  // A coarse test that keeps the conversion to an integer in range. It allows one day less than
  // AMinDay, since on a negative first day the time of day makes the number smaller still; the
  // exact test follows after the rounding.
  if (!std::isfinite(ADateTime) || ADateTime < static_cast<double>(AMinDay - 1) || ADateTime >= MaxDateTimeDay + 1.0)
    throw EConvertError(L"Invalid argument to date decode");
  // Cutting towards zero splits off the day on both sides of the epoch: -1.25 gives day -1 and
  // 0.25 of a day, 06:00. Between -1 and 1 the sign makes no difference: -0.5 and 0.5 are both
  // noon on day 0.
  int64_t day = static_cast<int64_t>(std::trunc(ADateTime));
  int64_t ms = std::llround(std::fabs(ADateTime - static_cast<double>(day)) * MSecsPerDay);
  // The next day is the next number on both sides of day 0: -1.9999999999 is 29 December 1899
  // at the last moment, which rounds to 30 December (day 0).
  if (ms >= MSecsPerDay)
  {
    ms -= MSecsPerDay;
    ++day;
  }
  // Tested again because the rounding may have carried the last moment of the last day past the
  // limit.
  if (day < AMinDay || day > MaxDateTimeDay)
    throw EConvertError(L"Invalid argument to date decode");
  int64_t year;
  uint32_t month, dayOfMonth;
  CivilFromDays(day, year, month, dayOfMonth);
  ATime.wYear = static_cast<WORD>(year);
  ATime.wMonth = static_cast<WORD>(month);
  ATime.wDay = static_cast<WORD>(dayOfMonth);
  // Day 0 (30 December 1899) was a Saturday.
  ATime.wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);
  ATime.wHour = static_cast<WORD>(ms / 3600000);
  ATime.wMinute = static_cast<WORD>(ms / 60000 % 60);
  ATime.wSecond = static_cast<WORD>(ms / 1000 % 60);
  ATime.wMilliseconds = static_cast<WORD>(ms % 1000);
}

void DateTimeToSystemTime(TDateTime ADateTime, SYSTEMTIME& ATime)
{
  // Uses the later lower limit of the system's own record, whereas the date pictures decode from
  // MinDateTimeDay on. An earlier date raises EConvertError.
  DecodeCalendarTime(ADateTime, MinSystemTimeDay, ATime);
}
