// The small value types and text routines the HTTP client and the authorization flow share: the
// parsed web address (with extra request header lines), the byte range of a request, the outcome
// of a finished request and its exception, form parameters, percent encodings and the decoding
// of HTTP and feed date-times; and the process-wide connection settings (mode, time-out, proxy,
// user agent) kept in the host's settings file.
#pragma once
#include "Layer.Web.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.h"
#include "VYR.Classes.StringList.h"

class TVYRIniFile;

// ---------------------------------------------------------------------------------------------
// Addresses

// A web address cut into its parts. Extra request header lines travel after the address's first
// CR LF and land in CustomHeaders.
struct VYR_API TVYRWebURL
{
  String CustomHeaders;
  String Host;
  // Everything from the first "/" after the host (path and query); empty when there is none.
  String Path;
  // -1 when no port was written or the written one is not a number.
  int32_t Port = -1;
  // True when the address carried no port; ToString then writes none.
  bool PortIsDefault = true;
  // The scheme as written, or the default one when the address had none.
  String Protocol;
  // The scheme equals the default scheme followed by "s" (case ignored).
  bool Secured = false;

  // Never fails: missing parts become empty texts and -1.
  void Parse(const String& AText, const String& ADefaultProtocol);
  // Parse with the default "http"; a port of 0 or less becomes 443 when secured, else 80.
  void ParseHttp(const String& AText);
  // Empty when there is no host; else [protocol "://"] host [":" port] path [CR LF headers].
  String ToString() const;
};

// ---------------------------------------------------------------------------------------------
// Byte range of a request; a size of -1 reaches up to the end of the resource.

struct IVYRWebRequestRange : IUnknown
{
  virtual int64_t GetOffset() = 0;
  virtual int64_t GetSize() = 0;
};
VYR_DECLARE_IID(IVYRWebRequestRange, 0x6b1e3c52, 0x0d4a, 0x4f7e, 0x8c, 0x21, 0x5a, 0x93, 0x17, 0xe4, 0x60, 0x0b)

class VYR_API TVYRWebRequestRange : public TVYRInterfacedObject, public IVYRWebRequestRange
{
  VYR_CLASS(TVYRWebRequestRange, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRWebRequestRange)
  VYR_INTERFACES_END
public:
  TVYRWebRequestRange(int64_t AOffset, int64_t ASize) : FOffset(AOffset), FSize(ASize) {}
  int64_t GetOffset() override { return FOffset; }
  int64_t GetSize() override { return FSize; }

private:
  int64_t FOffset;
  int64_t FSize;
};

// ---------------------------------------------------------------------------------------------
// Request outcomes: 0 success, -1 internal error, -2 cancelled by the caller, -3 reply refused by
// the client's checks, otherwise the HTTP status or the platform's error number.

struct VYR_API TVYRWebErrorInfo
{
  int32_t ErrorCode = 0;
  String ErrorMessage;

  void Initialize(int32_t ACode, const String& AMessage)
  {
    ErrorCode = ACode;
    ErrorMessage = AMessage;
  }
  void Reset() { Initialize(0, String()); }
  bool Succeeded() const { return ErrorCode == 0; }
  // "Error: <code> ", then CR LF and the message when there is one.
  String ToString() const;
};

class VYR_API EVYRWebError : public Exception
{
  VYR_CLASS(EVYRWebError, Exception)
public:
  EVYRWebError(const String& AMessage, int32_t ACode);
  explicit EVYRWebError(const TVYRWebErrorInfo& AErrorInfo) : EVYRWebError(AErrorInfo.ErrorMessage, AErrorInfo.ErrorCode) {}

  TVYRWebErrorInfo ErrorInfo;
};

// ---------------------------------------------------------------------------------------------
// Form bodies and query strings: items "name=value" in order, joined by "&". Names are never
// encoded. The static forms take the list first and may start from nil: they then create the
// list, so a chain of additions can start from nothing.

class VYR_API TVYRWebParams : public TVYRStringList
{
  VYR_CLASS(TVYRWebParams, TVYRStringList)
public:
  // An empty list.
  static TVYRWebParams* New() { return ::New<TVYRWebParams>(); }

  // Appends the value unchanged.
  TVYRWebParams* AddPlain(const String& AName, const String& AValue);
  // Appends the value escaped and then encoded.
  TVYRWebParams* Add(const String& AName, const String& AValue);
  TVYRWebParams* Add(const String& AName, int32_t AValue);
  TVYRWebParams* AddIfNonEmpty(const String& AName, const String& AValue);

  static TVYRWebParams* AddPlain(TVYRWebParams* AList, const String& AName, const String& AValue);
  static TVYRWebParams* Add(TVYRWebParams* AList, const String& AName, const String& AValue);
  static TVYRWebParams* Add(TVYRWebParams* AList, const String& AName, int32_t AValue);
  // Returns AList unchanged (possibly nil) when the value is empty.
  static TVYRWebParams* AddIfNonEmpty(TVYRWebParams* AList, const String& AName, const String& AValue);

  String ToString() const;
};

// ---------------------------------------------------------------------------------------------
// Text routines

enum TVYRDateTimeFormat { RFC822, ISO8601 };

// Replaces each of the characters % space < > # { } | \ ^ ~ CR LF [ ] ` ; / ? : @ = & $ by "%" and
// two lower-case hexadecimal digits; everything else stays.
VYR_API String vyURLEscape(const String& AText);
// The text's UTF-8 bytes, each byte below 33 or above 126 as "%" and two lower-case hexadecimal
// digits; reserved ASCII characters pass unchanged.
VYR_API String vyURLEncode(const String& AText);
// Percent escapes back into bytes, decoded as UTF-8 when they form it; "+" stays; invalid escapes
// stay as text.
VYR_API String vyURLDecode(const String& AText);
// A local date-time from an RFC 822 ("Sun, 06 Nov 1994 08:49:37 GMT") or ISO 8601 text; 0 for an
// empty text or one that does not read. Never raises.
VYR_API TDateTime vyDecodeDateTime(const String& AText, TVYRDateTimeFormat AFormat);

// ---------------------------------------------------------------------------------------------
// Secrets kept in settings

// The text protected by the system's data protection for the current user (no UI), as the Base64
// text of the protected blob; empty for an empty text. Raises EOSError when the system refuses,
// so a secret is never stored readable instead.
VYR_API String vyProtectSecret(const String& AText);
// The text back from vyProtectSecret's form; empty when it is no such form or does not decrypt
// for this user.
VYR_API String vyUnprotectSecret(const String& AProtected);

// ---------------------------------------------------------------------------------------------
// Connection settings

enum TVYRWebConnectionMode { ncmDirect, ncmSystemDefaults, ncmUserDefined };

struct VYR_API TVYRWebProxyInfo
{
  String Server;
  String ServerPort;
  String UserName;
  String UserPass;

  static TVYRWebProxyInfo Create(const String& AServer, const String& AServerPort, const String& AUserName,
      const String& AUserPass)
  {
    return TVYRWebProxyInfo{AServer, AServerPort, AUserName, AUserPass};
  }
  void Reset() { *this = TVYRWebProxyInfo(); }
  bool operator==(const TVYRWebProxyInfo&) const = default;
};

// Process-wide values read by every connection when it opens; the host changes them on its main
// thread while no request is being opened.
class VYR_API TVYRWebSettings
{
  friend void VYR_Web_TVYRWebSettings_ClassConstructor();
  friend void VYR_Web_TVYRWebSettings_ClassDestructor();
public:
  TVYRWebSettings() = delete;

  // The host's product name and version for the built user agent; set it before the first use.
  static const String& AppVersion() { return FAppVersion; }
  static void SetAppVersion(const String& AValue) { FAppVersion = AValue; }

  static TVYRWebConnectionMode ConnectionMode() { return FConnectionMode; }
  static void SetConnectionMode(TVYRWebConnectionMode AValue) { FConnectionMode = AValue; }
  // The mode, except that a user-defined proxy without a server means a direct connection.
  static TVYRWebConnectionMode ActualConnectionMode();

  // Milliseconds, always within 1000..30000 (values outside are clamped).
  static int32_t ConnectionTimeOut() { return FConnectionTimeOut; }
  static void SetConnectionTimeOut(int32_t AValue);

  static const TVYRWebProxyInfo& ProxyInfo() { return FProxyInfo; }
  static void SetProxyInfo(const TVYRWebProxyInfo& AValue) { FProxyInfo = AValue; }

  // "Mozilla/5.0 ([AppVersion; ]Windows NT x.y; Win64; x64) AppleWebKit/537.36 (KHTML, like
  // Gecko)", computed on the first call.
  static String BuildUserAgent();
  // The host's user agent when set, else the built one.
  static String GetUserAgent();
  // An empty text or the built user agent itself clears the host's user agent.
  static void SetUserAgent(const String& AValue);

  // Section "Connection": "Mode", "TimeOut" and the "Proxy" block. The proxy password is kept
  // protected for the current user by the system's data protection; blocks of the older forms
  // still read, and a password that does not decrypt reads as empty.
  static void ConfigLoad(TVYRIniFile* AConfig);
  static void ConfigSave(TVYRIniFile* AConfig);

private:
  static String FAppVersion;
  static TVYRWebConnectionMode FConnectionMode;
  static int32_t FConnectionTimeOut;
  static TVYRWebProxyInfo FProxyInfo;
  static String FUserAgent;
  static String FUserAgentCacheOfNative;
};

void VYR_Web_TVYRWebSettings_ClassConstructor();
void VYR_Web_TVYRWebSettings_ClassDestructor();
