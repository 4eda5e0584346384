// Signing in to an online service with the OAuth 2 authorization-code flow from a desktop
// program: the token record and its stored form, the token requests and their JSON replies, the
// authorization code taken from the redirect the browser delivers, and the small listener on the
// loopback address that receives that redirect. Addresses, client identifier and secret are the
// caller's; nothing of a particular service is built in.
#pragma once
#include "Layer.Web.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.Threads.h"
#include "System.JSON.h"
#include "VYR.Web.h"

#include <winsock2.h>

#include <atomic>

// ---------------------------------------------------------------------------------------------
// Tokens

struct VYR_API TAuthToken
{
  String AccessToken;
  // The lifetime in seconds as the service reported it.
  int32_t ExpiresIn = 0;
  String RefreshToken;
  // A value the caller keeps with the token.
  String ExtraData;

  static TAuthToken Create(const String& AAccessToken, const String& ARefreshToken, const String& AExtraData);
  // The record from its stored form; the empty record for a text that does not read (or, in the
  // protected form, does not decrypt for this user). The older scrambled form still reads.
  static TAuthToken CreateFromString(const String& AText);
  void Reset() { *this = TAuthToken(); }
  // The stored form: the token texts protected for the current user by the system's data
  // protection. Raises EOSError when the system refuses, rather than storing them readable.
  String ToString() const;
  bool operator==(const TAuthToken&) const = default;
};
using PAuthToken = TAuthToken*;

// A token reply that names an error.
VYR_EXCEPTION(EAuthorizationError, EInvalidOperation)

// ---------------------------------------------------------------------------------------------
// JSON lookups

// A JSON value class (TJSONValue or a descendant).
using TJSONValueClass = TClass;

class VYR_API JSON
{
public:
  JSON() = delete;

  // The member of that name when AValue is an object, else the path lookup of the name in it;
  // true when something was found and it is of the class. AResult changes only then.
  static bool TryGetValue(const TJSONValue* AValue, const String& AName, TJSONValueClass AClass, TJSONValue*& AResult);
  // The found value's text (a string's contents, a number's digits).
  static bool TryGetString(const TJSONValue* AValue, const String& AName, String& AText);
  // TryGetValue, with AResult cleared when nothing fitting was found.
  static bool GetValue(const TJSONValue* AValue, const String& AName, TJSONValueClass AClass, TJSONValue*& AResult);
  // TryGetString, or empty.
  static String GetString(const TJSONValue* AValue, const String& AName);
};

// ---------------------------------------------------------------------------------------------
// Token requests and redirects

class VYR_API TOAuth2
{
public:
  TOAuth2() = delete;

  enum TGrandType { gtAccessCode, gtRefreshToken };

  // Exchanges an authorization code (gtAccessCode) or renews a token (gtRefreshToken). AParams
  // (may be nil) gets "grant_type", the code or refresh token, "client_id" and "client_secret"
  // after its own items, and is freed by the call. Transport and HTTP failures raise EVYRWebError,
  // a reply naming an error EAuthorizationError; none of them carries the secrets sent.
  static TAuthToken FetchToken(const String& ATokenURL, TGrandType AGrandType, const String& ACodeOrToken,
      const String& AClientID, const String& AClientSecret, TVYRWebParams* AParams = nullptr);
  // Posts the parameters' text (UTF-8) and answers a new stream with the reply's body at position
  // 0, which the caller frees. AParams is freed in every case.
  static TMemoryStream* Fetch(const String& AURL, TVYRWebParams* AParams);
  // The token of a JSON reply; the empty token for a reply that is no JSON object.
  static TAuthToken ParseToken(TStream* AStream);

  // The URL-decoded value of a query parameter of a request text ("GET /?code=abc&state=x") or a
  // bare query; the name counts only at the start of the query or right after "&". Empty when
  // absent.
  static String ExtractParam(const String& AText, const String& AName);
  // EInvalidOperation (error, CR LF, description) when the text carries an "error" parameter.
  static void CheckForError(const String& AText);
  // CheckForError, then the parameter's value; EInvalidArgument with the whole text when empty.
  static String ExtractAuthorizationCode(const String& AText, const String& AParamName);
};

// ---------------------------------------------------------------------------------------------
// Redirect listener

// Listens on 127.0.0.1 at the port from construction to destruction and answers every request
// with a page, calling the handler (on the listener's thread) with the request line's method and
// target ("GET /?code=..."). A client that sends nothing is dropped after ClientTimeOut.
class VYR_API TAuthServer : public TThread
{
  VYR_CLASS(TAuthServer, TThread)
public:
  using THandler = std::function<void(const String& ARequest)>;

  static constexpr DWORD ClientTimeOut = 5000;

  // Starts Winsock and makes the socket (EInvalidOperation "Unable to create socket"); the
  // thread then starts. A port that cannot be bound ends the thread (FatalException tells why).
  TAuthServer(int32_t APort, const THandler& AHandler, const String& AHomeUrl);
  ~TAuthServer() override;
  // Stops the listener, drops a connected client and waits for the thread.
  void BeforeDestruction() override;

  // Raises the last system error for a socket call's result of -1.
  static void CheckResult(int AResult);
  // The page for the browser: the handler's error (escaped) in red, if it raised, and a refresh
  // to the home address after three seconds, if there is one.
  String GetResponce(const String& ARequest);

  const THandler& Handler() const { return FHandler; }
  const String& HomeUrl() const { return FHomeUrl; }
  int32_t Port() const { return FPort; }
  SOCKET Socket() const { return FSocket; }
  // The clients accepted so far; each is being served or has been.
  int32_t AcceptedCount() const { return FAcceptedCount.load(); }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  // Answers one accepted client.
  void Serve(SOCKET AClient);

  THandler FHandler;
  String FHomeUrl;
  int32_t FPort;
  SOCKET FSocket = INVALID_SOCKET;
  WSADATA FWSAData{};
  // Set by Terminate: wakes the waits for a client and for its request.
  HANDLE FStopEvent = nullptr;
  std::atomic<int32_t> FAcceptedCount{0};
};
