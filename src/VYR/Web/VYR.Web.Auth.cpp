/*
 * Covers the client side of an OAuth 2 sign-in: storing tokens as text, exchanging a code or
 * refresh token for a new token, and listening on the local machine for the browser's redirect.
 * The listener runs in its own thread, hands each request to a handler and answers with a small
 * HTML page that shows the handler's error, if there is one. The text it hands over is in a form
 * from which the extraction methods can take the authorization code. A token request is a blocking
 * form post whose JSON reply becomes a token.
 */
#include "VYR.Web.Auth.h"

#include "VYR.Crypto.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Web.Http.h"

#include <ws2tcpip.h>

VYR_IMPLEMENT_CLASS(EAuthorizationError, EInvalidOperation)
VYR_IMPLEMENT_CLASS(TAuthServer, TThread)

namespace
{
// Opens the protected stored form of a token; the older scrambled form is plain Base64, which
// never holds a ":".
const Char* const TokenProtectedTag = L"DPAPI:";
// The scrambling key of the older stored form; kept to read tokens stored that way.
const Char* const TokenScrambleKey = L"QuvoAuthK1";

// The token's fields in the stored order: access, refresh, extra data, lifetime. The extra data
// lies between the second and the last TAB, so it may hold TABs itself.
TAuthToken TokenFromText(const String& AText)
{
  TAuthToken token;
  // For "a", "r", "x", "y" and "3600" joined by TABs, the TABs are at 1, 3, 5 and 7. Access is
  // "a", refresh is "r", the extra data is "x", TAB, "y", and the lifetime is 3600. The access and
  // refresh tokens themselves must hold no TAB.
  const size_t first = AText.find(L'\t');
  const size_t second = first == String::npos ? String::npos : AText.find(L'\t', first + 1);
  const size_t last = AText.rfind(L'\t');
  // Fewer than three TABs cannot hold four fields; the caller then gets a default token and no
  // exception.
  if (second == String::npos || last == second)
    return token;
  token.AccessToken = AText.substr(0, first);
  token.RefreshToken = AText.substr(first + 1, second - first - 1);
  token.ExtraData = AText.substr(second + 1, last - second - 1);
  if (!TryStrToInt(AText.substr(last + 1), token.ExpiresIn))
    token.ExpiresIn = 0;
  return token;
}

String HtmlEscape(const String& AText)
{
  String result;
  result.reserve(AText.size());
  // Each character is replaced in a single pass, so the "&" of an inserted entity is not escaped
  // again: "<b>" becomes "&lt;b&gt;".
  for (Char C : AText)
  {
    switch (C)
    {
    case L'&': result += L"&amp;"; break;
    case L'<': result += L"&lt;"; break;
    case L'>': result += L"&gt;"; break;
    case L'"': result += L"&quot;"; break;
    default: result += C;
    }
  }
  return result;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TAuthToken

TAuthToken TAuthToken::Create(const String& AAccessToken, const String& ARefreshToken, const String& AExtraData)
{
  TAuthToken token;
  token.AccessToken = AAccessToken;
  token.RefreshToken = ARefreshToken;
  token.ExtraData = AExtraData;
  return token;
}

TAuthToken TAuthToken::CreateFromString(const String& AText)
{
  // The tag decides how the text is opened; both ways end in the same TAB-separated text for
  // TokenFromText.
  if (AText.starts_with(TokenProtectedTag))
    return TokenFromText(vyUnprotectSecret(AText.substr(wcslen(TokenProtectedTag))));
  const TBytes bytes = TVYRMimecode::DecodeBytes(AText);
  String text = vyDecodeUtf8(UTF8String(bytes.begin(), bytes.end()));
  // XOR with the same key undoes itself, so the one routine serves for reading back.
  vyCryptStringXOR(text, TokenScrambleKey);
  return TokenFromText(text);
}

String TAuthToken::ToString() const
{
  // Writes the tagged form in each case, so a token read from the older form is stored in the
  // protected one next time. The field order must match TokenFromText.
  return TokenProtectedTag +
      vyProtectSecret(AccessToken + L"\t" + RefreshToken + L"\t" + ExtraData + L"\t" + IntToStr(ExpiresIn));
}

// ---------------------------------------------------------------------------------------------
// JSON

bool JSON::TryGetValue(const TJSONValue* AValue, const String& AName, TJSONValueClass AClass, TJSONValue*& AResult)
{
  if (!AValue)
    return false;
  TJSONValue* found = AValue->InheritsFrom(TJSONObject::StaticClass())
      ? static_cast<const TJSONObject*>(AValue)->GetValue(AName)
      : AValue->FindValue(AName);
  // A value of another class counts as not found. AResult is left untouched on failure, whereas
  // GetValue sets it to null.
  if (!found || !found->InheritsFrom(AClass))
    return false;
  AResult = found;
  return true;
}

bool JSON::TryGetString(const TJSONValue* AValue, const String& AName, String& AText)
{
  TJSONValue* found = nullptr;
  // Asking for the base class accepts a value of any JSON type, so a number can be read as text.
  if (!TryGetValue(AValue, AName, TJSONValue::StaticClass(), found))
    return false;
  AText = found->Value();
  return true;
}

bool JSON::GetValue(const TJSONValue* AValue, const String& AName, TJSONValueClass AClass, TJSONValue*& AResult)
{
  if (TryGetValue(AValue, AName, AClass, AResult))
    return true;
  AResult = nullptr;
  return false;
}

String JSON::GetString(const TJSONValue* AValue, const String& AName)
{
  String text;
  // A missing value and an empty one look the same to the caller; use TryGetString to tell them
  // apart.
  return TryGetString(AValue, AName, text) ? text : String();
}

// ---------------------------------------------------------------------------------------------
// TOAuth2

TAuthToken TOAuth2::FetchToken(const String& ATokenURL, TGrandType AGrandType, const String& ACodeOrToken,
    const String& AClientID, const String& AClientSecret, TVYRWebParams* AParams)
{
  // Both tables are indexed by AGrandType and must keep the order of that enumeration. Index 0
  // sends the value as "code" with the grant type "authorization_code"; index 1 sends it as
  // "refresh_token" with the grant type of that name.
  static const Char* const GrantTypes[] = {L"authorization_code", L"refresh_token"};
  static const Char* const ValueFields[] = {L"code", L"refresh_token"};
  // Takes ownership of AParams, which may be null or hold further fields for the request. It is
  // freed even when the request fails, so the caller must not use it afterwards.
  TFreeGuard<TVYRWebParams> params(AParams ? AParams : TVYRWebParams::New());
  params->Add(L"grant_type", GrantTypes[AGrandType])
      ->Add(ValueFields[AGrandType], ACodeOrToken)
      ->Add(L"client_id", AClientID)
      ->Add(L"client_secret", AClientSecret);
  TFreeGuard<TMemoryStream> reply(Fetch(ATokenURL, params.Release()));
  return ParseToken(reply.Get());
}

TMemoryStream* TOAuth2::Fetch(const String& AURL, TVYRWebParams* AParams)
{
  TFreeGuard<TVYRWebParams> params(AParams);
  TFreeGuard<TMemoryStream> reply(New<TMemoryStream>());
  const AnsiString body = vyEncodeUtf8(AParams ? AParams->ToString() : String());
  // Raises on a failed request; the guards then free the parameters and the half-filled stream. On
  // success the caller owns the returned stream.
  TVYRHttp::RaiseOnError(TVYRHttp::Post(AURL)->OnPost(body)->OnData(reply.Get())->RunNoThread());
  reply->SetPosition(0);
  return reply.Release();
}

TAuthToken TOAuth2::ParseToken(TStream* AStream)
{
  TBytes data(static_cast<size_t>(AStream->Size()));
  AStream->SetPosition(0);
  if (!data.empty())
    AStream->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  TAuthToken token;
  TJSONValue* reply = TJSONValue::ParseJSONValue(data);
  // Text that is not JSON, or JSON that is not an object, gives a default token without an
  // exception, so callers should check AccessToken.
  if (!reply)
    return token;
  TFreeGuard<TJSONValue> guard(reply);
  if (!reply->Is<TJSONObject>())
    return token;
  // An error named in the reply is raised before any token field is read.
  const String error = JSON::GetString(reply, L"error");
  if (!error.empty())
    throw EAuthorizationError(error);
  token.AccessToken = JSON::GetString(reply, L"access_token");
  token.RefreshToken = JSON::GetString(reply, L"refresh_token");
  // Read as text first, so a lifetime sent as a number or as a quoted string is handled alike;
  // anything else gives 0.
  if (!TryStrToInt(JSON::GetString(reply, L"expires_in"), token.ExpiresIn))
    token.ExpiresIn = 0;
  return token;
}

String TOAuth2::ExtractParam(const String& AText, const String& AName)
{
  const String key = AName + L"=";
  const size_t question = AText.find(L'?');
  // In "/cb?state=x&code=ab" the search for "code" starts at 4, finds no match, moves past the "&"
  // at 11 and matches at 12; the value starts at 17 and is "ab". Text without a "?" is searched
  // from its beginning.
  size_t position = question == String::npos ? 0 : question + 1;
  while (position != String::npos)
  {
    // Compared only at the start of a parameter, so "xcode=" does not match "code". After a
    // trailing "&" the position equals the text's length, which compare accepts.
    if (AText.compare(position, key.size(), key) == 0)
    {
      const size_t start = position + key.size();
      const size_t end = AText.find(L'&', start);
      return vyURLDecode(AText.substr(start, end == String::npos ? String::npos : end - start));
    }
    position = AText.find(L'&', position);
    if (position != String::npos)
      ++position;
  }
  return String();
}

void TOAuth2::CheckForError(const String& AText)
{
  const String error = ExtractParam(AText, L"error");
  if (!error.empty())
    throw EInvalidOperation(error + L"\r\n" + ExtractParam(AText, L"error_description"));
}

String TOAuth2::ExtractAuthorizationCode(const String& AText, const String& AParamName)
{
  // Checked first, so that a refusal is raised with the service's own reason and not as a missing
  // code.
  CheckForError(AText);
  const String code = ExtractParam(AText, AParamName);
  if (code.empty())
    throw EInvalidArgument(AText);
  return code;
}

// ---------------------------------------------------------------------------------------------
// TAuthServer

TAuthServer::TAuthServer(int32_t APort, const THandler& AHandler, const String& AHomeUrl) :
  TThread(false), FHandler(AHandler), FHomeUrl(AHomeUrl), FPort(APort)
{
  const bool started = WSAStartup(MAKEWORD(2, 2), &FWSAData) == 0;
  FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (FSocket == INVALID_SOCKET)
  {
    // The destructor does not run when the constructor throws, so each failure path here releases
    // what was acquired before it.
    if (started)
      WSACleanup();
    throw EInvalidOperation(L"Unable to create socket");
  }
  // A manual-reset event stays signalled, so a single SetEvent ends the wait in Serve and the one
  // in Execute after it.
  FStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!FStopEvent)
  {
    // Saved first, as the clean-up calls may change the last error.
    const DWORD error = GetLastError();
    closesocket(FSocket);
    WSACleanup();
    RaiseLastOSError(error);
  }
}

TAuthServer::~TAuthServer()
{
  if (FSocket != INVALID_SOCKET)
  {
    closesocket(FSocket);
    WSACleanup();
  }
  if (FStopEvent)
    CloseHandle(FStopEvent);
}

void TAuthServer::BeforeDestruction()
{
  // Terminate wakes the listener's waits, for a client and for a client's request alike, so the
  // wait for the thread is short; the thread closes a connected client on its way out.
  inherited::BeforeDestruction();
  // The socket is closed only after the thread has ended, since Execute uses it. INVALID_SOCKET
  // tells the destructor that this part is done; the stop event remains for it to close.
  closesocket(FSocket);
  FSocket = INVALID_SOCKET;
  WSACleanup();
}

void TAuthServer::TerminatedSet()
{
  SetEvent(FStopEvent);
}

void TAuthServer::CheckResult(int AResult)
{
  if (AResult == -1)
    RaiseLastOSError(WSAGetLastError());
}

void TAuthServer::Execute()
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(FPort));
  // Bound to the loopback address, so only programs on this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No other socket may take over the port while the redirect is awaited.
  const BOOL exclusive = TRUE;
  CheckResult(setsockopt(FSocket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
      sizeof(exclusive)));
  CheckResult(bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
  CheckResult(listen(FSocket, 1));

  WSAEVENT acceptEvent = WSACreateEvent();
  if (acceptEvent == WSA_INVALID_EVENT)
    RaiseLastOSError(WSAGetLastError());
  TLeaveGuard closeEvent([&] { WSACloseEvent(acceptEvent); });
  CheckResult(WSAEventSelect(FSocket, acceptEvent, FD_ACCEPT));
  while (!Terminated())
  {
    const HANDLE handles[2] = {FStopEvent, acceptEvent};
    // The stop event comes first in the array and wins when both are signalled. A failed wait ends
    // the loop as well.
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
      break;
    WSANETWORKEVENTS events{};
    // Resets the accept event; without this the next wait would return at once, over and over.
    WSAEnumNetworkEvents(FSocket, acceptEvent, &events);
    const SOCKET client = accept(FSocket, nullptr, nullptr);
    // The event selection made the listener non-blocking, so accept returns at once if the client
    // has already gone; the loop then waits for the next one.
    if (client == INVALID_SOCKET)
      continue;
    TLeaveGuard closeClient([&] { closesocket(client); });
    ++FAcceptedCount;
    Serve(client);
  }
}

void TAuthServer::Serve(SOCKET AClient)
{
  // The accepted socket inherits the listener's event selection: it gets its own, for the one
  // request it may send within the time-out.
  WSAEVENT readEvent = WSACreateEvent();
  if (readEvent == WSA_INVALID_EVENT)
    return;
  TLeaveGuard closeEvent([&] { WSACloseEvent(readEvent); });
  // FD_CLOSE also wakes the wait for a client that leaves without sending; recv then returns 0 and
  // the method ends.
  if (WSAEventSelect(AClient, readEvent, FD_READ | FD_CLOSE) == SOCKET_ERROR)
    return;
  const HANDLE handles[2] = {FStopEvent, readEvent};
  if (WaitForMultipleObjects(2, handles, FALSE, ClientTimeOut) != WAIT_OBJECT_0 + 1)
    return;

  char buffer[4096];
  const int received = recv(AClient, buffer, sizeof(buffer), 0);
  if (received <= 0)
    return;
  String request = vyDecodeUtf8(UTF8String(buffer, received));
  // Keeps the method and target of the request line: "GET /?code=ab HTTP/1.1" is cut at 13 to "GET
  // /?code=ab". Without the marker the handler is called with an empty string.
  const size_t version = request.find(L" HTTP/");
  request = version == String::npos ? String() : request.substr(0, version);

  const UTF8String reply =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + vyEncodeUtf8(GetResponce(request));
  // The reply goes out blocking, bounded by the same time-out.
  WSAEventSelect(AClient, nullptr, 0);
  u_long nonBlocking = 0;
  ioctlsocket(AClient, FIONBIO, &nonBlocking);
  const DWORD timeOut = ClientTimeOut;
  setsockopt(AClient, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeOut), sizeof(timeOut));
  for (size_t sent = 0; sent < reply.size();)
  {
    // send may take only part of the data, so the loop goes on from the first byte not yet sent.
    const int count = send(AClient, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (count <= 0)
      return;
    sent += count;
  }
  // The reply carries no Content-Length, so the end of the stream is what tells the browser that
  // the page is complete.
  shutdown(AClient, SD_SEND);
}

String TAuthServer::GetResponce(const String& ARequest)
{
  String error;
  try
  {
    if (FHandler)
      FHandler(ARequest);
  }
  catch (const Exception& e)
  {
    error = e.Message();
  }
  String head;
  if (!FHomeUrl.empty())
    head = L"<head><meta http-equiv=\"refresh\" content=\"3;url=" + FHomeUrl + L"\"></head>";
  String errorPart;
  if (!error.empty())
    errorPart = L"<font color=\"red\">" + HtmlEscape(error) + L"</font><br/><br/>";
  return L"<html>" + head + L"<body>" + errorPart + L"Please return to the app</body></html>";
}
