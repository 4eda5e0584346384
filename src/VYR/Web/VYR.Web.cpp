/*
 * Cuts web addresses into parts and rejoins them, builds form parameters, converts percent escapes
 * and date texts, and holds the process-wide connection settings. TVYRWebParams runs text values
 * through vyURLEscape and then vyURLEncode before storing them, and its ToString only joins what
 * is stored. TVYRWebSettings keeps its state in static fields shared by the whole process.
 * ConfigSave and ConfigLoad move that state to and from an ini file, with the proxy password going
 * through vyProtectSecret and vyUnprotectSecret. Both must treat the "Proxy" block's fields in the
 * same order and form.
 */
#include "VYR.Web.h"

#include "System.DateUtils.h"
#include "VYR.Crypto.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.Date.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <dpapi.h>

VYR_IMPLEMENT_CLASS(TVYRWebRequestRange, TVYRInterfacedObject)
VYR_IMPLEMENT_CLASS(EVYRWebError, Exception)
VYR_IMPLEMENT_CLASS(TVYRWebParams, TVYRStringList)

namespace
{
void AppendEscape(String& AResult, uint8_t AByte)
{
  AResult += L'%';
  AResult += TVYRHexcode::Map[AByte >> 4];
  AResult += TVYRHexcode::Map[AByte & 15];
}

// A decimal number: an optional sign and ASCII digits, within 32 bits.
bool TryDecimal(const String& AText, int32_t& AValue)
{
  // The sign is skipped here and applied after the digits. An empty text or a lone sign leaves no
  // digits and is refused.
  const size_t first = !AText.empty() && (AText[0] == L'-' || AText[0] == L'+') ? 1 : 0;
  if (first == AText.size())
    return false;
  int64_t value = 0;
  for (size_t i = first; i < AText.size(); ++i)
  {
    if (AText[i] < L'0' || AText[i] > L'9')
      return false;
    value = value * 10 + (AText[i] - L'0');
    // The limit is one above INT32_MAX so that "-2147483648" can pass; the same digits without a
    // minus are refused after the loop. Checking at each digit also keeps the 64-bit value from
    // overflowing on long texts.
    if (value > int64_t(INT32_MAX) + 1)
      return false;
  }
  if (AText[0] == L'-')
    value = -value;
  if (value > INT32_MAX)
    return false;
  AValue = static_cast<int32_t>(value);
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRWebURL

void TVYRWebURL::Parse(const String& AText, const String& ADefaultProtocol)
{
  String text = AText;

  // The header lines come off first, so that a "://", "/" or ":" inside them cannot be taken for a
  // part of the address.
  const size_t lineBreak = text.find(L"\r\n");
  if (lineBreak != String::npos)
  {
    CustomHeaders = text.substr(lineBreak + 2);
    text.resize(lineBreak);
  }
  else
    CustomHeaders.clear();

  const size_t schemeEnd = text.find(L"://");
  if (schemeEnd != String::npos)
  {
    Protocol = text.substr(0, schemeEnd);
    // With the default "http", a written "HTTPS" counts as secured; a scheme other than the
    // default plus "s" does not.
    Secured = SameText(Protocol, ADefaultProtocol + L"s");
    text.erase(0, schemeEnd + 3);
  }
  else
  {
    Protocol = ADefaultProtocol;
    Secured = false;
  }

  const size_t slash = text.find(L'/');
  if (slash != String::npos)
  {
    Host = text.substr(0, slash);
    Path = text.substr(slash);
  }
  else
  {
    Host = text;
    Path.clear();
  }

  // The port is looked for only after the path has been cut off, so a colon in the path does not
  // count. "host:8080/a" gives Host "host", Port 8080 and Path "/a".
  const size_t colon = Host.find(L':');
  if (colon != String::npos)
  {
    // TryDecimal leaves its output alone on failure, so -1 must be set here or a port from an
    // earlier Parse would remain.
    if (!TryDecimal(Host.substr(colon + 1), Port))
      Port = -1;
    PortIsDefault = false;
    Host.resize(colon);
  }
  else
  {
    Port = -1;
    PortIsDefault = true;
  }
}

void TVYRWebURL::ParseHttp(const String& AText)
{
  Parse(AText, L"http");
  // PortIsDefault stays as Parse set it, so ToString still leaves out a port that was filled in
  // here because none was written.
  if (Port <= 0)
    Port = Secured ? 443 : 80;
}

String TVYRWebURL::ToString() const
{
  if (Host.empty())
    return String();
  String result;
  if (!Protocol.empty())
    result = Protocol + L"://";
  result += Host;
  if (!PortIsDefault)
    result += L":" + IntToStr(Port);
  result += Path;
  // The headers go back behind a CR LF, the place where Parse looks for them.
  if (!CustomHeaders.empty())
    result += L"\r\n" + CustomHeaders;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Outcomes

String TVYRWebErrorInfo::ToString() const
{
  return Format(L"Error: %d %s%s", {ErrorCode, ErrorMessage.empty() ? String() : String(L"\r\n"), ErrorMessage});
}

EVYRWebError::EVYRWebError(const String& AMessage, int32_t ACode)
{
  // ErrorInfo keeps the bare code and message for callers that test them, while the exception text
  // is the formatted one: 404 with "Not Found" reads "Error: 404 ", CR LF, "Not Found".
  ErrorInfo.Initialize(ACode, AMessage);
  SetMessage(ErrorInfo.ToString());
}

// ---------------------------------------------------------------------------------------------
// TVYRWebParams

TVYRWebParams* TVYRWebParams::AddPlain(const String& AName, const String& AValue)
{
  // The call is qualified because the Add overloads of this class hide the inherited one. The
  // value must already be fit for the form, since an "&" in it would read as the start of another
  // item.
  TVYRStringList::Add(AName + L"=" + AValue);
  return this;
}

TVYRWebParams* TVYRWebParams::Add(const String& AName, const String& AValue)
{
  // The order matters: escaping first turns a literal "%" into "%25", and encoding then lets "%"
  // pass. The other way round, the escapes made by encoding would be escaped again. "a b&é"
  // becomes "a%20b%26é" and then "a%20b%26%c3%a9".
  return AddPlain(AName, vyURLEncode(vyURLEscape(AValue)));
}

TVYRWebParams* TVYRWebParams::Add(const String& AName, int32_t AValue)
{
  // Digits and a minus sign need no escaping, so the number goes in plain.
  return AddPlain(AName, IntToStr(AValue));
}

TVYRWebParams* TVYRWebParams::AddIfNonEmpty(const String& AName, const String& AValue)
{
  return AValue.empty() ? this : Add(AName, AValue);
}

TVYRWebParams* TVYRWebParams::AddPlain(TVYRWebParams* AList, const String& AName, const String& AValue)
{
  // A list created here is reachable only through the result, so callers must go on with the
  // returned pointer.
  return (AList ? AList : New())->AddPlain(AName, AValue);
}

TVYRWebParams* TVYRWebParams::Add(TVYRWebParams* AList, const String& AName, const String& AValue)
{
  return (AList ? AList : New())->Add(AName, AValue);
}

TVYRWebParams* TVYRWebParams::Add(TVYRWebParams* AList, const String& AName, int32_t AValue)
{
  return (AList ? AList : New())->Add(AName, AValue);
}

TVYRWebParams* TVYRWebParams::AddIfNonEmpty(TVYRWebParams* AList, const String& AName, const String& AValue)
{
  // An empty value creates no list, so a chain of such calls can end in nil and the caller has to
  // allow for it.
  return AValue.empty() ? AList : Add(AList, AName, AValue);
}

String TVYRWebParams::ToString() const
{
  String result;
  for (int32_t i = 0; i < Count(); ++i)
  {
    if (i > 0)
      result += L'&';
    result += GetString(i);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Text routines

String vyURLEscape(const String& AText)
{
  // All of these are ASCII, so cutting the character to one byte for the escape loses nothing. "%"
  // is among them, which means text that is already escaped gets escaped again: "%20" becomes
  // "%2520".
  static const String Reserved = L"% <>#{}|\\^~\r\n[]`;/?:@=&$";
  String result;
  result.reserve(AText.size());
  for (Char C : AText)
  {
    if (Reserved.find(C) != String::npos)
      AppendEscape(result, static_cast<uint8_t>(C & 0xFF));
    else
      result += C;
  }
  return result;
}

String vyURLEncode(const String& AText)
{
  const UTF8String bytes = vyEncodeUtf8(AText);
  String result;
  result.reserve(bytes.size());
  for (char c : bytes)
  {
    const uint8_t b = static_cast<uint8_t>(c);
    // "%" is 37 and lies inside the range that passes, so escapes already in the text survive.
    if (b < 33 || b > 126)
      AppendEscape(result, b);
    else
      result += static_cast<Char>(b);
  }
  return result;
}

String vyURLDecode(const String& AText)
{
  // Utf8 means an escape gave a byte of 0x80 or more. Wide means a literal character above 0xFF
  // was met; it overrides Utf8 and is final, because such text cannot be narrowed to bytes.
  enum { Undecided, Utf8, Wide } mode = Undecided;
  String collected;
  collected.reserve(AText.size());
  const size_t length = AText.size();
  for (size_t i = 0; i < length;)
  {
    const Char C = AText[i];
    uint8_t byte = 0;
    // Both digits must lie inside the text; a cut-off escape such as "%4" at the end is copied as
    // it stands.
    if (C == L'%' && i + 2 < length && TVYRHexcode::Decode(AText[i + 1], AText[i + 2], byte))
    {
      const Char decoded = static_cast<Char>(byte);
      collected += decoded;
      if (decoded >= 0x80 && mode == Undecided)
        mode = Utf8;
      i += 3;
      continue;
    }
    if (C > 0xFF)
      mode = Wide;
    collected += C;
    ++i;
  }
  if (mode == Utf8)
  {
    // Each collected character fits one byte here, since Wide was ruled out. "%c3%a9" was
    // collected as the two characters C3 and A9 and becomes the single "é".
    UTF8String bytes;
    bytes.reserve(collected.size());
    for (Char C : collected)
      bytes += static_cast<char>(C & 0xFF);
    String decoded = vyDecodeUtf8(bytes);
    // When decoding yields nothing, the collected text is returned with one character per byte.
    if (!decoded.empty())
      return decoded;
  }
  return collected;
}

namespace
{
// Short names fill the first twelve places and full names the next twelve, so index modulo 12
// gives the month in both halves. "May" has to appear twice to keep the places aligned.
const Char* const MonthNames[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct",
    L"Nov", L"Dec", L"January", L"February", L"March", L"April", L"May", L"June", L"July", L"August", L"September",
    L"October", L"November", L"December"};

// The offset (+-hhmm) of a North American zone name of RFC 822. Any other name ("GMT", "UT",
// the military letters, whose signs RFC 822 gives the wrong way round) is universal time.
int32_t ZoneOffset(const String& AZone)
{
  static constexpr struct
  {
    const Char* Name;
    int32_t Offset;
  } Zones[] = {{L"EST", -500}, {L"EDT", -400}, {L"CST", -600}, {L"CDT", -500}, {L"MST", -700}, {L"MDT", -600},
      {L"PST", -800}, {L"PDT", -700}};
  for (const auto& zone : Zones)
    if (SameText(AZone, zone.Name))
      return zone.Offset;
  return 0;
}

// Reads the RFC 822 form token by token; false at the first thing that does not fit.
bool DecodeRFC822(const String& AText, TDateTime& AResult)
{
  TVYRParser parser;
  // Commas, colons and signs must arrive as tokens, because the checks below rely on them. Spaces
  // then arrive too, and next() drops them.
  parser.SetSkipDelimiters(false);
  parser.Initialize(AText);
  TVYRParserToken token;
  // Words and single delimiters; white space only separates them.
  auto next = [&]() {
    while (parser.GetToken(token))
      if (!(token.DataLength == 1 && TVYRParser::DefaultSpaces.find(token.Data[0]) != String::npos))
        return true;
    return false;
  };
  // A token that is no number counts as 0, which the range check below refuses for the day and the
  // year.
  auto number = [&]() {
    int32_t value = 0;
    return TryStrToInt(token.ToString(), value) ? value : 0;
  };
  auto separator = [&](Char C) { return next() && token.DataLength == 1 && token.Data[0] == C; };

  // The weekday must be present, but it is not compared with the date.
  if (!next() || !separator(L','))
    return false;
  if (!next())
    return false;
  const int32_t day = number();
  if (!next())
    return false;
  int32_t month = 0;
  // "November" is found at index 22, and 22 % 12 + 1 gives 11.
  for (int32_t i = 0; i < 24 && month == 0; ++i)
    if (SameText(token.ToString(), MonthNames[i]))
      month = i % 12 + 1;
  if (month == 0 || !next())
    return false;
  const int32_t year = number();
  if (!next())
    return false;
  const int32_t hour = number();
  if (!separator(L':') || !next())
    return false;
  const int32_t minute = number();
  if (!separator(L':') || !next())
    return false;
  const int32_t second = number();

  // The year is tested before DaysInAMonth uses it, and the month is already known to be 1 to 12.
  // 29 February 2023 fails here because that month has 28 days.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInAMonth(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  const int64_t date = static_cast<int64_t>(EncodeDate(year, month, day));
  const int64_t seconds = hour * 3600 + minute * 60 + second;
  // Without a zone the time is taken as local already and is not converted.
  if (!next())
  {
    AResult = ComposeDateTime(static_cast<double>(date), seconds / 86400.0);
    return true;
  }

  int32_t offset = 0;
  const String zone = token.ToString();
  if (zone == L"+" || zone == L"-")
  {
    if (!next())
      return false;
    offset = number() * (zone == L"-" ? -1 : 1);
  }
  else
    offset = ZoneOffset(zone);
  const int32_t magnitude = offset < 0 ? -offset : offset;
  // The offset holds hhmm as a plain decimal number, so 530 means 5 * 60 + 30 = 330 minutes.
  const int32_t minutes = (magnitude / 100) * 60 + magnitude % 100;
  // Moved with day arithmetic: before day 0 the date-time number counts the day backwards but
  // the time of day forwards, so the offset cannot be taken from the number itself.
  int64_t utcSeconds = seconds - (offset < 0 ? -1 : 1) * static_cast<int64_t>(minutes) * 60;
  // Taking away a western offset moves the time forward: 22:00 at -0500 is 79200 + 18000 = 97200
  // seconds, which is one day more and 10800 seconds, or 03:00.
  int64_t utcDate = date + utcSeconds / 86400;
  utcSeconds %= 86400;
  // Division rounds towards zero, so a time before midnight leaves a negative rest. 01:00 at +0200
  // gives -3600, which becomes 82800 (23:00) on the previous day.
  if (utcSeconds < 0)
  {
    utcSeconds += 86400;
    --utcDate;
  }
  // The shift by the zone can push a valid date past either end of the supported days.
  if (utcDate < MinDateTimeDay || utcDate > MaxDateTimeDay)
    return false;
  AResult = UTCToLocalDateTime(ComposeDateTime(static_cast<double>(utcDate), utcSeconds / 86400.0));
  return true;
}
} // namespace

TDateTime vyDecodeDateTime(const String& AText, TVYRDateTimeFormat AFormat)
{
  if (AText.empty())
    return 0;
  // Exceptions from either reader end as 0, the same result as a text that does not fit.
  try
  {
    if (AFormat == ISO8601)
      return TVYRXMLDateTime::Create(AText).ToDateTime();
    TDateTime value = 0;
    return DecodeRFC822(AText, value) ? value : 0;
  }
  catch (const Exception&)
  {
    return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Secrets

namespace
{
// Clears the buffer the system handed out before giving it back.
void FreeBlob(DATA_BLOB& ABlob)
{
  // The pointer is set to null after the release, so a second call does nothing.
  if (ABlob.pbData)
  {
    SecureZeroMemory(ABlob.pbData, ABlob.cbData);
    LocalFree(ABlob.pbData);
    ABlob.pbData = nullptr;
  }
}
} // namespace

String vyProtectSecret(const String& AText)
{
  if (AText.empty())
    return String();
  // The size is in bytes and leaves out the terminator; vyUnprotectSecret rebuilds the length from
  // it. The cast is needed because DATA_BLOB has no const form, and the call only reads its input.
  DATA_BLOB input{static_cast<DWORD>(AText.size() * sizeof(Char)),
      reinterpret_cast<BYTE*>(const_cast<Char*>(AText.data()))};
  DATA_BLOB output{};
  if (!CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
    RaiseLastOSError();
  // The guard runs after the Base64 text has been made, and also when making it raises.
  TLeaveGuard release([&] { FreeBlob(output); });
  return TVYRMimecode::EncodeBytes(output.pbData, static_cast<int32_t>(output.cbData));
}

String vyUnprotectSecret(const String& AProtected)
{
  TBytes blob = TVYRMimecode::DecodeBytes(AProtected);
  if (blob.empty())
    return String();
  DATA_BLOB input{static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB output{};
  // Unlike vyProtectSecret, a refusal gives an empty text, so loading settings written for another
  // user can carry on.
  if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
    return String();
  TLeaveGuard release([&] { FreeBlob(output); });
  // A byte count that is not a whole number of characters cannot have come from vyProtectSecret.
  if (output.cbData % sizeof(Char) != 0)
    return String();
  return String(reinterpret_cast<const Char*>(output.pbData), output.cbData / sizeof(Char));
}

// ---------------------------------------------------------------------------------------------
// TVYRWebSettings

String TVYRWebSettings::FAppVersion;
TVYRWebConnectionMode TVYRWebSettings::FConnectionMode = ncmSystemDefaults;
int32_t TVYRWebSettings::FConnectionTimeOut = 5000;
TVYRWebProxyInfo TVYRWebSettings::FProxyInfo;
String TVYRWebSettings::FUserAgent;
String TVYRWebSettings::FUserAgentCacheOfNative;

namespace
{
const Char* const ConnectionSection = L"Connection";
// ConfigLoad tells marked blocks from older ones by these leading bytes; changed values would make
// it read existing marked blocks as unmarked.
const uint8_t ProxyMarker[4] = {0x58, 0x52, 0x50, 0x00};
// The scrambling key of the marked "Proxy" block; part of the stored format.
const Char* const ProxyScrambleKey = L"QuvoProxyKey1";
// Opens a password stored under the system's data protection for the current user (Base64 of
// the protected blob follows). No scrambled text of the older form starts with it in practice.
const Char* const ProtectedTag = L"\u0001DPAPI\u0001";

String Scramble(String AText)
{
  // Saving and loading both use this one call, so it has to undo itself when applied twice with
  // the same key.
  vyCryptStringXOR(AText, ProxyScrambleKey);
  return AText;
}

// The password of a marked block: protected, or scrambled in the older marked form.
String ReadStoredPassword(const String& AStored)
{
  // The tag is tested on the text as stored, before any unscrambling, because ConfigSave writes a
  // protected password unscrambled.
  if (AStored.starts_with(ProtectedTag))
    return vyUnprotectSecret(AStored.substr(wcslen(ProtectedTag)));
  return Scramble(AStored);
}
} // namespace

void VYR_Web_TVYRWebSettings_ClassConstructor()
{
  TVYRWebSettings::SetConnectionMode(ncmSystemDefaults);
  TVYRWebSettings::SetConnectionTimeOut(5000);
}

void VYR_Web_TVYRWebSettings_ClassDestructor()
{
  TVYRWebSettings::FAppVersion.clear();
  TVYRWebSettings::FUserAgent.clear();
  TVYRWebSettings::FUserAgentCacheOfNative.clear();
  TVYRWebSettings::FProxyInfo.Reset();
}

TVYRWebConnectionMode TVYRWebSettings::ActualConnectionMode()
{
  // A server of nothing but spaces counts as missing. The stored mode is not changed, so the proxy
  // takes effect as soon as a server is set.
  if (FConnectionMode == ncmUserDefined && Trim(FProxyInfo.Server).empty())
    return ncmDirect;
  return FConnectionMode;
}

void TVYRWebSettings::SetConnectionTimeOut(int32_t AValue)
{
  // 200 becomes 1000 and 60000 becomes 30000. ConfigLoad goes through here too, so a value edited
  // by hand in the file is held to the same limits.
  FConnectionTimeOut = AValue < 1000 ? 1000 : (AValue > 30000 ? 30000 : AValue);
}

String TVYRWebSettings::BuildUserAgent()
{
  // The text is built once and SetAppVersion does not clear it, so a version set later has no
  // effect on it.
  if (FUserAgentCacheOfNative.empty())
  {
    const TOSVersion version = TOSVersion::Current();
    FUserAgentCacheOfNative = Format(L"Mozilla/5.0 (%s%s%s) AppleWebKit/537.36 (KHTML, like Gecko)",
        {FAppVersion.empty() ? String() : FAppVersion + L"; ",
            Format(L"Windows NT %d.%d", {static_cast<int32_t>(version.Major), static_cast<int32_t>(version.Minor)}),
            String(L"; Win64; x64")});
  }
  return FUserAgentCacheOfNative;
}

String TVYRWebSettings::GetUserAgent()
{
  return FUserAgent.empty() ? BuildUserAgent() : FUserAgent;
}

void TVYRWebSettings::SetUserAgent(const String& AValue)
{
  // The comparison builds and caches the default text, so the application version must be set
  // before this call as well. Storing an empty text keeps GetUserAgent on the built one.
  FUserAgent = AValue == BuildUserAgent() ? String() : AValue;
}

void TVYRWebSettings::ConfigLoad(TVYRIniFile* AConfig)
{
  TFreeGuard<TMemoryStream> block(New<TMemoryStream>());
  // When no block is read, the proxy values in memory stay as they are.
  if (AConfig->ReadStream(ConnectionSection, L"Proxy", block.Get()))
  {
    TVYRStreamHelper reader(block.Get());
    uint8_t marker[4];
    block->ReadBuffer(marker, sizeof(marker));
    const bool marked = memcmp(marker, ProxyMarker, sizeof(marker)) == 0;
    // In an unmarked block these four bytes already belong to the first string, so reading has to
    // start over.
    if (!marked)
      block->SetPosition(0);
    // The values are collected in a local and assigned in one go, so an exception halfway leaves
    // the current proxy settings whole.
    TVYRWebProxyInfo info;
    info.Server = reader.ReadStringWithLength();
    info.ServerPort = reader.ReadStringWithLength();
    info.UserName = reader.ReadStringWithLength();
    info.UserPass = reader.ReadStringWithLength();
    if (marked)
    {
      info.Server = Scramble(info.Server);
      info.ServerPort = Scramble(info.ServerPort);
      info.UserName = Scramble(info.UserName);
      info.UserPass = ReadStoredPassword(info.UserPass);
    }
    FProxyInfo = info;
  }

  String mode;
  int32_t value = 0;
  // A missing or non-numeric mode falls back to the system defaults, while a number outside the
  // enumeration goes to the nearer end: -1 gives ncmDirect and 7 gives ncmUserDefined.
  if (AConfig->ReadStringEx(ConnectionSection, L"Mode", mode) && TryStrToInt(Trim(mode), value))
    FConnectionMode = static_cast<TVYRWebConnectionMode>(value < ncmDirect ? ncmDirect : (value > ncmUserDefined ? ncmUserDefined : value));
  else
    FConnectionMode = ncmSystemDefaults;

  SetConnectionTimeOut(AConfig->ReadInteger(ConnectionSection, L"TimeOut", 5000));
}

void TVYRWebSettings::ConfigSave(TVYRIniFile* AConfig)
{
  TFreeGuard<TMemoryStream> block(New<TMemoryStream>());
  TVYRStreamHelper writer(block.Get());
  block->WriteBuffer(ProxyMarker, sizeof(ProxyMarker));
  writer.WriteStringWithLength(Scramble(FProxyInfo.Server));
  writer.WriteStringWithLength(Scramble(FProxyInfo.ServerPort));
  writer.WriteStringWithLength(Scramble(FProxyInfo.UserName));
  // vyProtectSecret raises on failure, which happens before WriteStream is reached, so the block
  // already stored is not replaced.
  writer.WriteStringWithLength(FProxyInfo.UserPass.empty() ? String() : ProtectedTag + vyProtectSecret(FProxyInfo.UserPass));
  // Writing left the position at the end; it goes back so that the block is stored from its marker
  // on.
  block->SetPosition(0);
  AConfig->WriteStream(ConnectionSection, L"Proxy", block.Get());

  // The last arguments are the defaults ConfigLoad falls back to, so the two methods have to
  // change together.
  AConfig->WriteInteger(ConnectionSection, L"Mode", FConnectionMode, ncmSystemDefaults);
  AConfig->WriteInteger(ConnectionSection, L"TimeOut", FConnectionTimeOut, 5000);
}
