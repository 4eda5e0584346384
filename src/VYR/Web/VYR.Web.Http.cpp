#include "VYR.Web.Http.h"

#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <memory>

VYR_IMPLEMENT_CLASS(EHttpError, EVYRWebError)
VYR_IMPLEMENT_CLASS(EHttpWriteError, EHttpError)
VYR_IMPLEMENT_CLASS(THttpConnection, TObject)
VYR_IMPLEMENT_CLASS(TVYRHttp, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRHttpRequestTask, TVYRTask)
VYR_IMPLEMENT_CLASS(TVYRHttpInputStreamUpdateThread, TVYRPauseableThread)
VYR_IMPLEMENT_CLASS(TVYRHttpInputStream, TStream)

namespace
{
const wchar_t* const sCanceledByUser = L"The operation has been canceled by user.";

// The system's text for an error number; WinINet's own numbers are described by its module.
String ErrorText(DWORD ACode)
{
  String text = SysErrorMessage(ACode);
  if (!text.empty())
    return text;
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"wininet.dll"), ACode, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n && buf)
    text.assign(buf, n);
  if (buf)
    LocalFree(buf);
  return vyTrim(text);
}

// A text field of the reply; empty when WinINet has none.
String QueryText(HINTERNET ARequest, DWORD AInfo)
{
  DWORD size = 0;
  if (HttpQueryInfoW(ARequest, AInfo, nullptr, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return String();
  String text(size / 2 + 1, L'\0');
  if (!HttpQueryInfoW(ARequest, AInfo, text.data(), &size, nullptr))
    return String();
  text.resize(size / 2);
  return text;
}

class TInternetHandleGuard
{
public:
  explicit TInternetHandleGuard(HINTERNET AHandle) : FHandle(AHandle) {}
  ~TInternetHandleGuard() { InternetCloseHandle(FHandle); }
  TInternetHandleGuard(const TInternetHandleGuard&) = delete;
  TInternetHandleGuard& operator=(const TInternetHandleGuard&) = delete;

private:
  HINTERNET FHandle;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// THttpHeaders

bool THttpHeaders::Get(const String& AHeaders, const String& AName, String& AValue, int32_t& AStart, int32_t& AFinish)
{
  AValue.clear();
  AStart = 0;
  AFinish = 0;
  if (AName.empty())
    return false;
  const String text = AHeaders + L"\r\n";
  const size_t nameLength = AName.size();
  for (size_t line = 0; line < text.size();)
  {
    size_t end = text.find(L"\r\n", line);
    if (end - line > nameLength && text[line + nameLength] == L':' && SameText(text.substr(line, nameLength), AName))
    {
      size_t value = line + nameLength + 1;
      while (value < end && (text[value] == L' ' || text[value] == L'\t'))
        ++value;
      AValue = text.substr(value, end - value);
      AStart = static_cast<int32_t>(line + 1);
      AFinish = static_cast<int32_t>(end + 1);
      return true;
    }
    line = end + 2;
  }
  return false;
}

bool THttpHeaders::Get(const String& AHeaders, const String& AName, String& AValue)
{
  int32_t start, finish;
  return Get(AHeaders, AName, AValue, start, finish);
}

bool THttpHeaders::Contains(const String& AHeaders, const String& AName)
{
  String value;
  return Get(AHeaders, AName, value);
}

bool THttpHeaders::Extract(String& AHeaders, const String& AName, String& AValue)
{
  int32_t start, finish;
  if (!Get(AHeaders, AName, AValue, start, finish))
    return false;
  AHeaders.erase(static_cast<size_t>(start - 1), static_cast<size_t>(finish - start + 2));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Errors

EHttpError::EHttpError(const String& AStep) : EVYRWebError(String(), 0)
{
  const DWORD lastError = GetLastError();
  DWORD code = 0;
  wchar_t text[256];
  DWORD length = 256;
  if (InternetGetLastResponseInfoW(&code, text, &length) && code != 0)
    ErrorInfo.Initialize(static_cast<int32_t>(code), String(text, std::min<DWORD>(length, 255)));
  else if (lastError != 0)
  {
    // A number the system cannot describe keeps the step's own text, which may carry a hint.
    String message = ErrorText(lastError);
    ErrorInfo.Initialize(static_cast<int32_t>(lastError), message.empty() ? AStep : message);
  }
  else
    ErrorInfo.Initialize(-1, Format(L"Internal connection error (%s)", {AStep}));
  SetMessage(ErrorInfo.ToString());
}

EHttpWriteError::EHttpWriteError() : EHttpError(L"Cannot write data to the stream.", -1) {}

// ---------------------------------------------------------------------------------------------
// THttpConnection

THttpConnection::THttpConnection(const TVYRWebURL& AURL) : FURL(AURL)
{
  const TVYRWebConnectionMode mode = TVYRWebSettings::ActualConnectionMode();
  const TVYRWebProxyInfo& proxy = TVYRWebSettings::ProxyInfo();
  switch (mode)
  {
    case ncmDirect:
      FInternetHandle = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
      break;
    case ncmUserDefined:
    {
      String name = proxy.Server + L":" + proxy.ServerPort;
      FInternetHandle = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PROXY, name.c_str(), nullptr, 0);
      break;
    }
    default:
      FInternetHandle = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  }
  if (!FInternetHandle)
    throw EHttpError(L"InternetOpen failed");

  DWORD timeout = static_cast<DWORD>(TVYRWebSettings::ConnectionTimeOut());
  for (DWORD option : {INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_CONNECT_TIMEOUT})
    InternetSetOptionW(FInternetHandle, option, &timeout, sizeof(timeout));

  const INTERNET_PORT port = FURL.Port > 0 && FURL.Port <= 65535 ? static_cast<INTERNET_PORT>(FURL.Port) : INTERNET_INVALID_PORT_NUMBER;
  FConnectHandle = InternetConnectW(FInternetHandle, FURL.Host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!FConnectHandle)
  {
    EHttpError error(L"InternetConnectW failed");
    InternetCloseHandle(FInternetHandle);
    FInternetHandle = nullptr;
    throw error;
  }

  if (mode == ncmUserDefined && !proxy.UserName.empty())
  {
    InternetSetOptionW(FConnectHandle, INTERNET_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(proxy.UserName.c_str()),
        static_cast<DWORD>(proxy.UserName.size()));
    InternetSetOptionW(FConnectHandle, INTERNET_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(proxy.UserPass.c_str()),
        static_cast<DWORD>(proxy.UserPass.size()));
  }
}

THttpConnection::~THttpConnection()
{
  if (FConnectHandle)
    InternetCloseHandle(FConnectHandle);
  if (FInternetHandle)
    InternetCloseHandle(FInternetHandle);
}

String THttpConnection::BuildHeaders(const String& AMethod, IVYRWebRequestRange* ARange) const
{
  std::vector<String> items{L"Host: " + FURL.Host};
  String extra = FURL.CustomHeaders;
  // A line of the same name in the extra headers replaces the default; an empty one drops it.
  auto add = [&](const String& AName, const String& ADefault) {
    String value;
    if (!THttpHeaders::Extract(extra, AName, value))
      value = ADefault;
    if (!value.empty())
      items.push_back(AName + L": " + value);
  };
  add(L"User-Agent", TVYRWebSettings::GetUserAgent());
  add(L"Connection", L"keep-alive");
  add(L"Keep-Alive", L"300");
  if (SameText(AMethod, L"POST"))
    add(L"Content-Type", L"application/x-www-form-urlencoded");
  if (ARange && (ARange->GetOffset() > 0 || ARange->GetSize() > 0))
  {
    const int64_t offset = ARange->GetOffset();
    const int64_t size = ARange->GetSize();
    String range = L"bytes=" + IntToStr(offset) + L"-";
    if (size >= 0)
      range += IntToStr(offset + size - 1);
    add(L"Range", range);
  }
  if (!extra.empty())
    items.push_back(extra);

  String result;
  for (const String& item : items)
    result += item + L"\r\n";
  return vyTrim(result);
}

THttpResponse THttpConnection::Request(const String& AMethod, IVYRWebRequestRange* ARange, TStream* APostData,
    const THttpAcceptProc& AAccept, const THttpProgressProc& AProgress, const THttpDataProc& AData,
    const THttpBufferProc& ABuffer)
{
  const bool ranged = ARange && ARange->GetOffset() > 0;
  THttpAcceptProc check = [&](const THttpResponse& AResponse) {
    if (ranged && (AResponse.StatusCode != 206 || AResponse.ContentRange.empty() || AResponse.ContentLength == 0))
      throw EHttpError(L"Range is not supported by Server", -3);
    if (!AResponse.StatusIsOk())
      throw EHttpError(AResponse.StatusText, AResponse.StatusCode);
    if (AAccept && !AAccept(AResponse))
      throw EHttpError(L"Content type is not accepted", -3);
    return true;
  };
  THttpResponse response;
  RequestCore(AMethod, BuildHeaders(AMethod, ARange), response, APostData, check, AProgress, AData, ABuffer);
  return response;
}

void THttpConnection::RequestCore(const String& AMethod, const String& AHeaders, THttpResponse& AResponse,
    TStream* APostData, const THttpAcceptProc& AAccept, const THttpProgressProc& AProgress, const THttpDataProc& AData,
    const THttpBufferProc& ABuffer)
{
  // Cookies go through WinINet's store, never as header lines of our own.
  String headers = AHeaders;
  const String base = String(FURL.Secured ? L"https" : L"http") + L"://" + FURL.Host;
  String cookie;
  while (THttpHeaders::Extract(headers, L"Cookie", cookie))
    InternetSetCookieW(base.c_str(), nullptr, cookie.c_str());

  // Always from the server, and never a copy of the body in WinINet's disk cache: nothing reads
  // it back, and writing it cost a streamed download half its speed.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_TRANSFER_BINARY;
  if (FURL.Secured)
    flags |= INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION;
  HINTERNET request = HttpOpenRequestW(FConnectHandle, AMethod.c_str(), FURL.Path.c_str(), nullptr, nullptr, nullptr, flags, 0);
  if (!request)
    throw EHttpError(L"HttpOpenRequest failed");
  TInternetHandleGuard closeRequest(request);

  if (!Send(request, headers, APostData, AProgress))
    throw EHttpError(L"HttpSendRequest failed.\r\nEnsure that TLS 1.2/1.3 are switched on");

  AResponse.ContentRange = QueryText(request, HTTP_QUERY_CONTENT_RANGE);
  // Read as text, so that lengths beyond 32 bits are described correctly.
  if (!TryStrToInt64(vyTrim(QueryText(request, HTTP_QUERY_CONTENT_LENGTH)), AResponse.ContentLength) || AResponse.ContentLength < 0)
    AResponse.ContentLength = 0;
  AResponse.ContentType = QueryText(request, HTTP_QUERY_CONTENT_TYPE);
  DWORD status = 0;
  DWORD size = sizeof(status);
  AResponse.StatusCode = HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)
      ? static_cast<int32_t>(status)
      : 0;
  AResponse.StatusText = QueryText(request, HTTP_QUERY_STATUS_TEXT);
  AResponse.RawHeaders = QueryText(request, HTTP_QUERY_RAW_HEADERS);

  if ((!AAccept || AAccept(AResponse)) && AData)
    Receive(request, AResponse, AProgress, AData, ABuffer);
}

bool THttpConnection::Send(HINTERNET ARequest, const String& AHeaders, TStream* APostData, const THttpProgressProc& AProgress)
{
  const DWORD headerLength = static_cast<DWORD>(AHeaders.size());
  if (!APostData)
    return HttpSendRequestW(ARequest, AHeaders.c_str(), headerLength, nullptr, 0);

  const int64_t total = APostData->Size();
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof(buffers);
  buffers.lpcszHeader = AHeaders.c_str();
  buffers.dwHeadersLength = headerLength;
  buffers.dwHeadersTotal = headerLength;
  buffers.dwBufferTotal = static_cast<DWORD>(total);
  if (!HttpSendRequestExW(ARequest, &buffers, nullptr, HSR_INITIATE, 0))
    return false;

  APostData->SetPosition(0);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[ChunkSize]);
  int64_t written = 0;
  for (;;)
  {
    const int32_t n = APostData->Read(chunk.get(), ChunkSize);
    if (n > 0)
    {
      DWORD done = 0;
      if (!InternetWriteFile(ARequest, chunk.get(), static_cast<DWORD>(n), &done))
        throw EHttpError(L"Cannot post data to the server.", -1);
      written += n;
    }
    if (AProgress && !AProgress(written, total))
      throw EHttpError(sCanceledByUser, -2);
    if (n <= 0)
      break;
  }
  return HttpEndRequestW(ARequest, nullptr, 0, 0);
}

void THttpConnection::Receive(HINTERNET ARequest, const THttpResponse& AResponse, const THttpProgressProc& AProgress,
    const THttpDataProc& AData, const THttpBufferProc& ABuffer)
{
  std::unique_ptr<uint8_t[]> chunk;
  const int64_t total = AResponse.ContentLength;
  int64_t received = 0;
  // A read of 0 bytes marks the end of the body; no availability query per chunk, which would
  // cost a call of its own each time.
  for (;;)
  {
    int32_t room = 0;
    void* place = ABuffer ? ABuffer(room) : nullptr;
    if (!place || room <= 0)
    {
      if (!chunk)
        chunk.reset(new uint8_t[ChunkSize]);
      place = chunk.get();
      room = ChunkSize;
    }
    room = std::min(room, ChunkSize);
    DWORD n = 0;
    if (!InternetReadFile(ARequest, place, static_cast<DWORD>(room), &n))
      throw EHttpError(L"InternetReadFile failed");
    if (n == 0)
      break;
    if (!AData(place, static_cast<int32_t>(n)))
      throw EHttpWriteError();
    received += n;
    if (AProgress && !AProgress(received, total))
      throw EHttpError(sCanceledByUser, -2);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRHttp

TVYRHttp::TVYRHttp(const String& AMethod, const TVYRWebURL& AURL) : FMethod(AMethod), FURL(AURL) {}

TVYRHttp::~TVYRHttp()
{
  if (FPostDataOwnership == soOwned)
    FreeAndNil(FPostData);
}

TComPtr<IVYRHttpRequest> TVYRHttp::Request(const String& AMethod, const String& AURL)
{
  TVYRWebURL url;
  url.ParseHttp(AURL);
  return TComPtr<IVYRHttpRequest>(static_cast<IVYRHttpRequest*>(New<TVYRHttp>(AMethod, url)));
}

bool TVYRHttp::RaiseOnError(const TVYRWebErrorInfo& AErrorInfo)
{
  if (!AErrorInfo.Succeeded())
    throw EVYRWebError(AErrorInfo);
  return true;
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnAccept(int64_t AMaxSize)
{
  if (AMaxSize > 0)
    FAcceptProc = [AMaxSize](const THttpResponse& AResponse) { return AResponse.ContentLength <= AMaxSize; };
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnAccept(const THttpAcceptProc& AProc, bool ASync)
{
  FAcceptProc = AProc;
  FAcceptSync = ASync;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnComplete(const TVYRHttpCompleteProc& AProc, bool ASync)
{
  FCompleteProc = AProc;
  FCompleteSync = ASync;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnData(IVYRDataContainer* AData)
{
  TComPtr<IVYRDataContainer> container(AData);
  FDataProc = [container](const void* AChunk, int32_t ASize) {
    TMemoryStream* stream = container->LockData();
    TLeaveGuard unlock([&] { container->UnlockData(); });
    return stream->Write(AChunk, ASize) == ASize;
  };
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnData(const THttpDataProc& AProc)
{
  FDataProc = AProc;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnData(TStream* AStream)
{
  FDataProc = [AStream](const void* AChunk, int32_t ASize) { return AStream->Write(AChunk, ASize) == ASize; };
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnPost(TStream* AStream, TStreamOwnership AOwnership)
{
  if (FPostDataOwnership == soOwned && FPostData != AStream)
    FreeAndNil(FPostData);
  FPostData = AStream;
  FPostDataOwnership = AOwnership;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnPost(const AnsiString& AData)
{
  return OnPost(New<TVYRAnsiStringStream>(AData), soOwned);
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnProgress(const THttpProgressProc& AProc, bool ASync)
{
  FProgressProc = AProc;
  FProgressSync = ASync;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::SetRange(IVYRWebRequestRange* ARange)
{
  FRange = ARange;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::SetPriority(TVYRTaskPriority APriority)
{
  FPriority = APriority;
  return Self();
}

TComPtr<IVYRHttpRequest> TVYRHttp::OnCheckCanceled(const TVYRTaskCancelCallback& ACheckCanceled)
{
  FCheckCanceled = ACheckCanceled;
  return Self();
}

uint64_t TVYRHttp::Run()
{
  FErrorInfo.Reset();
  return TaskDispatcher()->Run(New<TVYRHttpRequestTask>(this));
}

TVYRWebErrorInfo TVYRHttp::RunNoThread()
{
  // The task holds a reference, so the request outlives the run even when the caller's goes.
  TComPtr<IVYRHttpRequest> keep(Self());
  FErrorInfo.Reset();
  TVYRTaskDispatcher::RunInCurrentThread(New<TVYRHttpRequestTask>(this));
  return FErrorInfo;
}

TVYRWebErrorInfo TVYRHttp::RunNoThread(const TVYRTaskCancelCallback& ACheckCanceled)
{
  FCheckCanceled = ACheckCanceled;
  return RunNoThread();
}

// ---------------------------------------------------------------------------------------------
// TVYRHttpRequestTask

TVYRHttpRequestTask::TVYRHttpRequestTask(TVYRHttp* AHttp) : FHttp(AHttp), FRequest(static_cast<IVYRHttpRequest*>(AHttp)) {}

void TVYRHttpRequestTask::Complete()
{
  inherited::Complete();
  if (IsCanceled())
    FHttp->FErrorInfo.Initialize(-2, sCanceledByUser);
  if (!FHttp->FCompleteProc)
    return;
  const TVYRWebErrorInfo info = FHttp->FErrorInfo;
  const TVYRHttpCompleteProc& proc = FHttp->FCompleteProc;
  if (FHttp->FCompleteSync)
    TVYRMainThread::Run([&] { proc(info); }, true);
  else
    proc(info);
}

void TVYRHttpRequestTask::Execute()
{
  try
  {
    TFreeGuard<THttpConnection> connection(New<THttpConnection>(FHttp->FURL));
    if (IsCanceled())
      return;
    // WinINet ends a body quietly when the server closes the connection inside it: the bytes
    // delivered are counted, so a cut body is reported instead of passing as the whole one.
    int64_t received = 0;
    THttpDataProc data;
    if (FHttp->FDataProc)
      data = [this, &received](const void* AData, int32_t ASize) {
        if (!FHttp->FDataProc(AData, ASize))
          return false;
        received += ASize;
        return true;
      };
    const THttpResponse response = connection->Request(FHttp->FMethod, FHttp->FRange.Get(), FHttp->FPostData,
        [this](const THttpResponse& AResponse) { return DoAccept(AResponse); },
        [this](int64_t APosition, int64_t ATotal) { return DoProgess(APosition, ATotal); }, data);
    if (data && !SameText(FHttp->FMethod, L"HEAD") && received < response.ContentLength)
      FHttp->FErrorInfo.Initialize(-1, Format(L"The connection closed before the whole reply arrived (%d of %d bytes).",
          {received, response.ContentLength}));
  }
  catch (const EHttpError& e)
  {
    FHttp->FErrorInfo = e.ErrorInfo;
  }
}

TVYRTaskPriority TVYRHttpRequestTask::GetPriority()
{
  return FHttp->FPriority;
}

bool TVYRHttpRequestTask::CanContinue()
{
  return !(FHttp->FCheckCanceled && FHttp->FCheckCanceled()) && !IsCanceled();
}

bool TVYRHttpRequestTask::DoAccept(const THttpResponse& AResponse)
{
  if (!CanContinue())
    return false;
  if (!FHttp->FAcceptProc)
    return true;
  const THttpResponse response = AResponse;
  bool result = false;
  if (FHttp->FAcceptSync)
    TVYRMainThread::Run([&] { result = FHttp->FAcceptProc(response); }, true);
  else
    result = FHttp->FAcceptProc(response);
  return result;
}

bool TVYRHttpRequestTask::DoProgess(int64_t APosition, int64_t ATotal)
{
  if (!CanContinue())
    return false;
  if (!FHttp->FProgressProc)
    return true;
  bool result = false;
  if (FHttp->FProgressSync)
    TVYRMainThread::Run([&] { result = FHttp->FProgressProc(APosition, ATotal); }, true);
  else
    result = FHttp->FProgressProc(APosition, ATotal);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRHttpInputStreamUpdateThread

namespace
{
// Replies that end inside the block they started with are asked again this many times before
// the download is given up.
constexpr int32_t MaxShortReplies = 3;
// The step at which the memory cache's fresh pages are touched.
constexpr int64_t PageSize = 4096;

enum : uint8_t
{
  PagesFresh,
  PagesTouching,
  PagesTouched
};
} // namespace

// The buffer holds the longest block: the last one takes in a rest of 1 to 3 bytes, which could
// hold no marker of its own.
TVYRHttpInputStreamUpdateThread::TVYRHttpInputStreamUpdateThread(TVYRHttpInputStream* AOwner)
    : TVYRPauseableThread(false), FBuffer(New<TVYRByteBuffer>(TVYRHttpInputStream::BlockSize + 3)), FOwner(AOwner)
{
}

TVYRHttpInputStreamUpdateThread::~TVYRHttpInputStreamUpdateThread()
{
  FreeAndNil(FBuffer);
}

void TVYRHttpInputStreamUpdateThread::Demand()
{
  // A worker that is not parked finds the flag at its next pause; resuming it each time would
  // cost a system call per block while it streams.
  FDemanded.store(true);
  if (FParked.load())
    SetPaused(false);
}

void TVYRHttpInputStreamUpdateThread::Execute()
{
  int32_t shortReplies = 0;
  while (!Terminated())
  {
    // A block asked again after a short reply is still wanted: no pause before it.
    if (FOwner->FDownloadOnDemand && shortReplies == 0)
    {
      // Paused before the demand is looked at: a reader that asks in between has resumed the
      // loop already, so no wish is lost.
      SetPaused(true);
      FParked.store(true);
      if (!FDemanded.exchange(false))
      {
        WaitForUnpause(INFINITE);
        FDemanded.store(false);
      }
      FParked.store(false);
      if (Terminated())
        break;
      const int32_t demanded = FOwner->FDemandedBlock.load();
      if (demanded >= 0 && FOwner->BlockPresent(demanded))
        continue;
    }
    const int32_t block = FOwner->NextMissingBlock();
    if (block < 0)
    {
      if (!FOwner->FDownloadOnDemand)
        CheckForPause(100);
      continue;
    }

    FBuffer->Flush();
    FCurrentBlock = block;
    FReceived = 0;
    try
    {
      TComPtr<IVYRWebRequestRange> range(New<TVYRWebRequestRange>(int64_t(block) * TVYRHttpInputStream::BlockSize, -1));
      FOwner->FConnection->Request(L"GET", range.Get(), nullptr, nullptr, nullptr,
          [this](const void* AData, int32_t ASize) { return DataReceived(AData, ASize); },
          [this](int32_t& ARoom) { return ReceiveBuffer(ARoom); });
      FlushBlock();
      // A reply that ended inside its first block leaves that block missing: it is asked again.
      if (FOwner->FMissingBlocks->Contains(block) && ++shortReplies >= MaxShortReplies)
      {
        FOwner->Stop();
        Terminate();
      }
      else if (!FOwner->FMissingBlocks->Contains(block))
        shortReplies = 0;
    }
    catch (const EHttpWriteError&)
    {
      // The data procedure ended the transfer: a reader wants another block, or the next one
      // is present already.
      shortReplies = 0;
    }
    catch (const Exception&)
    {
      FOwner->Stop();
      Terminate();
    }
  }
}

bool TVYRHttpInputStreamUpdateThread::DataReceived(const void* AData, int32_t ASize)
{
  auto data = static_cast<const uint8_t*>(AData);
  if (FOwner->FCacheMemory)
  {
    // Chunks normally land in their place; one read elsewhere is moved there, into pages
    // prepared as for a read (which changes nothing where a chunk has landed already). There
    // is room for at least one byte as long as the current block is missing and incomplete.
    while (ASize > 0)
    {
      int32_t room = 0;
      auto place = static_cast<uint8_t*>(ReceiveBuffer(room));
      const int32_t n = std::min(ASize, room);
      if (data != place)
        std::memcpy(place, data, static_cast<size_t>(n));
      data += n;
      ASize -= n;
      if (!DataReceivedInPlace(n))
        return false;
    }
    return true;
  }
  while (ASize > 0)
  {
    const int32_t length = FOwner->BlockLength(FCurrentBlock);
    const int32_t used = FBuffer->Used();
    const int32_t n = std::min(ASize, length - used);
    // A block that lies whole in the chunk goes to the cache from there, without the buffer.
    const uint8_t* whole = used == 0 && n == length ? data : nullptr;
    if (!whole)
    {
      std::memcpy(FBuffer->Data() + used, data, static_cast<size_t>(n));
      FBuffer->SetUsed(used + n);
    }
    data += n;
    ASize -= n;
    if (Terminated())
      return false;
    if (whole)
      StoreBlock(whole);
    if (whole || FlushBlock())
    {
      const int32_t next = FOwner->NextMissingBlock();
      if (next != FCurrentBlock + 1)
        return false;
      FCurrentBlock = next;
    }
  }
  return true;
}

void* TVYRHttpInputStreamUpdateThread::ReceiveBuffer(int32_t& ARoom)
{
  ARoom = 0;
  if (!FOwner->FCacheMemory)
    return nullptr;
  uint8_t* place = ReceivePlace(ARoom);
  const int64_t start = place - FOwner->FCacheMemory;
  for (int32_t block = FCurrentBlock; block <= FOwner->BlockOf(start + ARoom - 1); ++block)
    FOwner->PrepareBlockPages(block);
  return place;
}

uint8_t* TVYRHttpInputStreamUpdateThread::ReceivePlace(int32_t& ARoom)
{
  // A chunk at a time, as the connection reads anyway: a larger read would keep the first
  // block from the reader until all of it has arrived.
  const int64_t start = int64_t(FCurrentBlock) * TVYRHttpInputStream::BlockSize + FReceived;
  int64_t end = start;
  for (int32_t block = FCurrentBlock; block <= FOwner->LastBlock() && !FOwner->BlockPresent(block) &&
       end - start < THttpConnection::ChunkSize;
       ++block)
    end = int64_t(block) * TVYRHttpInputStream::BlockSize + FOwner->BlockLength(block);
  ARoom = static_cast<int32_t>(std::min<int64_t>(end - start, THttpConnection::ChunkSize));
  return FOwner->FCacheMemory + start;
}

bool TVYRHttpInputStreamUpdateThread::DataReceivedInPlace(int32_t ASize)
{
  FReceived += ASize;
  while (FReceived >= FOwner->BlockLength(FCurrentBlock))
  {
    if (Terminated())
      return false;
    FReceived -= FOwner->BlockLength(FCurrentBlock);
    MarkBlockPresent();
    const int32_t next = FOwner->NextMissingBlock();
    if (next != FCurrentBlock + 1)
      return false;
    FCurrentBlock = next;
  }
  return !Terminated();
}

bool TVYRHttpInputStreamUpdateThread::FlushBlock()
{
  if (FBuffer->Used() == 0 || FBuffer->Used() < FOwner->BlockLength(FCurrentBlock))
    return false;
  StoreBlock(FBuffer->Data());
  FBuffer->Flush();
  return true;
}

void TVYRHttpInputStreamUpdateThread::StoreBlock(const uint8_t* AData)
{
  {
    TVYRLockScope lock(FOwner->FCacheLock);
    FOwner->FCacheStream->Seek(int64_t(FCurrentBlock) * TVYRHttpInputStream::BlockSize, soBeginning);
    FOwner->FCacheStream->WriteBuffer(AData, FOwner->BlockLength(FCurrentBlock));
  }
  MarkBlockPresent();
}

void TVYRHttpInputStreamUpdateThread::MarkBlockPresent()
{
  {
    TVYRListOf<int32_t>* list = FOwner->FMissingBlocks->LockList();
    TLeaveGuard unlock([&] { FOwner->FMissingBlocks->UnlockList(); });
    list->Remove(FCurrentBlock);
    FOwner->FBlockPresent[FCurrentBlock].store(true, std::memory_order_release);
    // Only a reader that waits for this very block on the event is woken that way; the others
    // find their blocks by the flags.
    if (FOwner->FAwaitedBlock == FCurrentBlock)
    {
      FOwner->FAwaitedBlock = -1;
      FOwner->FBlockArrived->Signal();
    }
  }
  FOwner->WakeBriefWaiters();
}

// ---------------------------------------------------------------------------------------------
// TVYRHttpInputStream

namespace
{
// Block offsets are 32-bit numbers.
constexpr int64_t MaxResourceSize = int64_t(INT32_MAX);

// Memory caches outlive their streams: the pages of a freed cache, already written once, serve
// the next stream, whose reads then cost what a read into a reused buffer does, where fresh
// memory costs several times the download itself. A cache is one reserved range whose committed
// part grows with the resources it serves; the last freed ones are kept, up to a count and a
// number of committed bytes.
constexpr int32_t KeptRegionCount = 2;
constexpr SIZE_T KeptRegionBytes = SIZE_T(128) << 20;
// The least a cache reserves, so that the next resource usually finds room in a kept one.
constexpr SIZE_T RegionReserve = SIZE_T(64) << 20;
constexpr SIZE_T RegionGranularity = SIZE_T(64) << 10;
constexpr SIZE_T RegionPage = 4096;

struct TCacheRegion
{
  uint8_t* Base;
  SIZE_T Reserved;
  SIZE_T Committed;
};

// Kept regions, the most recently freed last. Plain statics: nothing to construct at load.
SRWLOCK KeptLock = SRWLOCK_INIT;
TCacheRegion KeptRegions[KeptRegionCount];
int32_t KeptCount = 0;

SIZE_T RoundUp(SIZE_T AValue, SIZE_T AStep)
{
  return (AValue + AStep - 1) / AStep * AStep;
}

void FreeRegion(const TCacheRegion& ARegion)
{
  if (ARegion.Base)
    VirtualFree(ARegion.Base, 0, MEM_RELEASE);
}

// A region with at least ASize committed bytes; ATouched tells how many of them a freed cache
// has written before (they are no fresh pages). Raises EOutOfMemory.
TCacheRegion AcquireRegion(SIZE_T ASize, SIZE_T& ATouched)
{
  TCacheRegion region{};
  AcquireSRWLockExclusive(&KeptLock);
  // The kept region that serves ASize with the least to commit, and of those the smallest.
  int32_t best = -1;
  for (int32_t i = 0; i < KeptCount; ++i)
  {
    const TCacheRegion& kept = KeptRegions[i];
    if (kept.Reserved < ASize)
      continue;
    if (best < 0)
    {
      best = i;
      continue;
    }
    const TCacheRegion& chosen = KeptRegions[best];
    const bool covers = kept.Committed >= ASize, chosenCovers = chosen.Committed >= ASize;
    if (covers != chosenCovers ? covers : (covers ? kept.Committed < chosen.Committed : kept.Committed > chosen.Committed))
      best = i;
  }
  if (best >= 0)
  {
    region = KeptRegions[best];
    std::copy(KeptRegions + best + 1, KeptRegions + KeptCount, KeptRegions + best);
    --KeptCount;
  }
  ReleaseSRWLockExclusive(&KeptLock);

  if (!region.Base)
  {
    const SIZE_T reserve = std::max(RoundUp(ASize, RegionGranularity), RegionReserve);
    region.Base = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE));
    if (!region.Base)
      OutOfMemoryError();
    region.Reserved = reserve;
  }
  ATouched = std::min(region.Committed, ASize);
  if (region.Committed < ASize)
  {
    const SIZE_T committed = RoundUp(ASize, RegionPage);
    if (!VirtualAlloc(region.Base + region.Committed, committed - region.Committed, MEM_COMMIT, PAGE_READWRITE))
    {
      FreeRegion(region);
      OutOfMemoryError();
    }
    region.Committed = committed;
  }
  return region;
}

// Keeps a freed cache's region for the next stream, in place of the one freed longest ago when
// the count or the bytes would go past their bounds; the memory beyond the bound goes back.
void ReleaseRegion(TCacheRegion ARegion)
{
  if (ARegion.Committed > KeptRegionBytes)
  {
    VirtualFree(ARegion.Base + KeptRegionBytes, ARegion.Committed - KeptRegionBytes, MEM_DECOMMIT);
    ARegion.Committed = KeptRegionBytes;
  }
  TCacheRegion dropped[KeptRegionCount];
  int32_t droppedCount = 0;
  AcquireSRWLockExclusive(&KeptLock);
  SIZE_T bytes = ARegion.Committed;
  for (int32_t i = 0; i < KeptCount; ++i)
    bytes += KeptRegions[i].Committed;
  while (KeptCount > 0 && (KeptCount == KeptRegionCount || bytes > KeptRegionBytes))
  {
    bytes -= KeptRegions[0].Committed;
    dropped[droppedCount++] = KeptRegions[0];
    std::copy(KeptRegions + 1, KeptRegions + KeptCount, KeptRegions);
    --KeptCount;
  }
  KeptRegions[KeptCount++] = ARegion;
  ReleaseSRWLockExclusive(&KeptLock);
  for (int32_t i = 0; i < droppedCount; ++i)
    FreeRegion(dropped[i]);
}

// The memory cache. It is sized once, up front, in a region of its own or a kept one: fresh
// pages come zeroed from the system and are first touched when a block is written, not by a
// fill of the whole size at construction.
class TBlockCacheMemoryStream : public TCustomMemoryStream
{
public:
  ~TBlockCacheMemoryStream() override
  {
    if (FRegion.Base)
      ReleaseRegion(FRegion);
  }

  void SetSize(int64_t ANewSize) override
  {
    ANewSize = std::max<int64_t>(ANewSize, 0);
    if (ANewSize == FSize)
      return;
    TCacheRegion region{};
    SIZE_T touched = 0;
    if (ANewSize > 0)
    {
      region = AcquireRegion(static_cast<SIZE_T>(ANewSize), touched);
      std::memcpy(region.Base, FMemory, static_cast<size_t>(std::min(FSize, ANewSize)));
    }
    if (FRegion.Base)
      ReleaseRegion(FRegion);
    FRegion = region;
    FTouched = static_cast<int64_t>(touched);
    SetPointer(region.Base, ANewSize);
    FPosition = std::min(FPosition, ANewSize);
  }

  // Writes only within the size; the cache never grows by writing.
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    if (FPosition < 0 || ACount <= 0 || FPosition >= FSize)
      return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ACount, FSize - FPosition));
    std::memcpy(FMemory + FPosition, ABuffer, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }

  // The leading bytes that an earlier cache in the same region has written.
  int64_t Touched() const { return FTouched; }

private:
  TCacheRegion FRegion{};
  int64_t FTouched = 0;
};
} // namespace

TVYRHttpInputStream::TVYRHttpInputStream(const TVYRWebURL& AURL, const String& ACacheFileName, bool ADownloadOnDemand)
    : FDownloadOnDemand(ADownloadOnDemand), FURL(AURL)
{
  FMissingBlocks = New<TVYRThreadListOf<int32_t>>();
  FBlockArrived = New<TVYREvent>();
  FCacheLock = New<TVYRCriticalSection>();
  // A constructor that raises frees what it has made so far.
  TLeaveGuard cleanup([this] { Clear(); });

  bool missing = true;
  if (!ACacheFileName.empty() && vyFileExists(ACacheFileName))
  {
    try
    {
      FCacheStream = New<TFileStream>(ACacheFileName, fmOpenReadWrite | fmShareDenyWrite);
    }
    catch (const EFOpenError&)
    {
      FCacheStream = nullptr;
    }
    if (FCacheStream && FCacheStream->Size() <= MaxResourceSize)
    {
      FSize = FCacheStream->Size();
      TVYRListOf<int32_t>* list = FMissingBlocks->LockList();
      TLeaveGuard unlock([this] { FMissingBlocks->UnlockList(); });
      ValidateCacheStream(FCacheStream, list);
      // A resource of 1 to 3 bytes has room for no marker: it is always fetched again.
      if (FSize > 0 && FSize < 4)
        list->Add(0);
      missing = list->Count() > 0;
    }
    else
      FreeAndNil(FCacheStream);
  }

  if (!FCacheStream || missing)
  {
    FConnection = New<THttpConnection>(FURL);
    const THttpResponse response = FConnection->Request(L"HEAD", nullptr, nullptr, nullptr, nullptr, nullptr);
    if (response.ContentLength > MaxResourceSize)
      throw EHttpError(L"The resource is too large: 2 GiB or more cannot be read as a stream", -3);
    if (FCacheStream && FCacheStream->Size() != response.ContentLength)
      FreeAndNil(FCacheStream);
    FSize = response.ContentLength;
  }

  if (!FCacheStream)
  {
    if (!ACacheFileName.empty())
    {
      try
      {
        FCacheStream = New<TFileStream>(ACacheFileName, fmCreate | fmShareDenyNone);
      }
      catch (const Exception&)
      {
        FCacheStream = nullptr;
      }
    }
    if (!FCacheStream)
    {
      auto memory = New<TBlockCacheMemoryStream>();
      FCacheStream = memory;
      AllocateCacheStream(FSize);
      FCacheMemory = static_cast<uint8_t*>(memory->Memory());
    }
    else
      AllocateCacheStream(FSize);
  }

  {
    const int32_t blocks = LastBlock() + 1;
    FBlockPresent.reset(new std::atomic<bool>[static_cast<size_t>(blocks)]);
    for (int32_t i = 0; i < blocks; ++i)
      FBlockPresent[i].store(true);
    FMissingBlocks->Enum([this](const int32_t& ABlock) { FBlockPresent[ABlock].store(false); });
  }

  if (FConnection && FCacheMemory)
  {
    const int32_t blocks = LastBlock() + 1;
    // The blocks that lie whole in memory an earlier cache has written need no touching.
    const int64_t touched = static_cast<TBlockCacheMemoryStream*>(FCacheStream)->Touched();
    int32_t fresh = 0;
    FBlockPages.reset(new std::atomic<uint8_t>[static_cast<size_t>(blocks)]);
    for (int32_t i = 0; i < blocks; ++i)
    {
      const bool written = int64_t(i) * BlockSize + BlockLength(i) <= touched;
      FBlockPages[i].store(written ? PagesTouched : PagesFresh);
      fresh += written ? 0 : 1;
    }
    // Blocks downloaded on demand are touched by the worker alone: the pages of those never
    // asked for stay untouched.
    if (!FDownloadOnDemand && fresh > 0)
    {
      FPagesTouched = New<TVYREvent>();
      try
      {
        RunInThread(&TouchCachePages, this);
      }
      catch (const Exception&)
      {
        // Without the pool thread the worker touches every page itself.
        FreeAndNil(FPagesTouched);
      }
    }
  }
  if (FConnection)
    FUpdateThread = New<TVYRHttpInputStreamUpdateThread>(this);
  cleanup.Dismiss();
}

void TVYRHttpInputStream::BeforeDestruction()
{
  StopWork();
  inherited::BeforeDestruction();
}

TVYRHttpInputStream::~TVYRHttpInputStream()
{
  Clear();
}

void TVYRHttpInputStream::StopWork()
{
  // Waiting readers and the worker learn first that the stream goes away.
  FStopped.store(true);
  if (FBlockArrived)
    FBlockArrived->Signal();
  WakeBriefWaiters();
  FreeAndNil(FUpdateThread);
  if (FPagesTouched)
    FPagesTouched->WaitForNoSynchronize(INFINITE);
}

void TVYRHttpInputStream::Clear()
{
  // After a failed construction the worker may already run; after Free it is gone.
  StopWork();
  FreeAndNil(FPagesTouched);
  FreeAndNil(FCacheLock);
  FreeAndNil(FCacheStream);
  FreeAndNil(FBlockArrived);
  FreeAndNil(FMissingBlocks);
  FreeAndNil(FConnection);
}

void TVYRHttpInputStream::Stop()
{
  FStopped.store(true);
  FBlockArrived->Signal();
  WakeBriefWaiters();
}

// A page that the system first meets inside the socket read costs many times what a write of
// our own does, and the first touch of all pages costs about half of what the download does
// over a fast link: when the whole resource is fetched, a pool thread touches them ahead of
// the worker, which touches a block itself when it gets there first.
void TVYRHttpInputStream::PrepareBlockPages(int32_t ABlock)
{
  uint8_t state = PagesFresh;
  if (FBlockPages[ABlock].compare_exchange_strong(state, PagesTouched))
  {
    TouchBlockPages(ABlock);
    return;
  }
  while (FBlockPages[ABlock].load(std::memory_order_acquire) == PagesTouching)
    YieldProcessor();
}

void TVYRHttpInputStream::TouchBlockPages(int32_t ABlock)
{
  const int64_t start = int64_t(ABlock) * BlockSize;
  for (int64_t page = start; page < start + BlockLength(ABlock); page += PageSize)
    FCacheMemory[page] = 0;
}

int32_t WINAPI TVYRHttpInputStream::TouchCachePages(void* AContext)
{
  auto self = static_cast<TVYRHttpInputStream*>(AContext);
  for (int32_t block = 0; block <= self->LastBlock() && !self->FStopped.load(); ++block)
  {
    uint8_t state = PagesFresh;
    if (!self->FBlockPages[block].compare_exchange_strong(state, PagesTouching))
      continue;
    self->TouchBlockPages(block);
    self->FBlockPages[block].store(PagesTouched, std::memory_order_release);
  }
  self->FPagesTouched->Signal();
  return 0;
}

void TVYRHttpInputStream::WakeBriefWaiters()
{
  // Taking the lock once orders the wake after a reader's look at the flags: a reader that
  // has not seen the new flag yet is asleep already when it is woken.
  AcquireSRWLockExclusive(&FArrivalLock);
  ReleaseSRWLockExclusive(&FArrivalLock);
  WakeAllConditionVariable(&FArrival);
}

bool TVYRHttpInputStream::WaitBriefly(int32_t ABlock)
{
  const uint32_t start = GetTickCount();
  AcquireSRWLockExclusive(&FArrivalLock);
  bool arrived;
  while (!(arrived = BlockPresent(ABlock) || FStopped.load()))
  {
    const uint32_t waited = GetTickCount() - start;
    if (waited >= BriefWaitTime || !SleepConditionVariableSRW(&FArrival, &FArrivalLock, BriefWaitTime - waited, 0))
      break;
  }
  ReleaseSRWLockExclusive(&FArrivalLock);
  return arrived;
}

int32_t TVYRHttpInputStream::BlockOf(int64_t APosition) const
{
  return static_cast<int32_t>(std::min<int64_t>(APosition / BlockSize, LastBlock()));
}

int32_t TVYRHttpInputStream::BlockLength(int32_t ABlock) const
{
  const int64_t start = int64_t(ABlock) * BlockSize;
  return static_cast<int32_t>(ABlock == LastBlock() ? FSize - start : std::min<int64_t>(BlockSize, FSize - start));
}

int32_t TVYRHttpInputStream::NextMissingBlock()
{
  TVYRListOf<int32_t>* list = FMissingBlocks->LockList();
  TLeaveGuard unlock([this] { FMissingBlocks->UnlockList(); });
  if (list->Count() == 0)
    return -1;
  FWantedIndex = std::min(FWantedIndex, list->Count() - 1);
  return list->Items(FWantedIndex);
}

void TVYRHttpInputStream::AllocateCacheStream(int64_t ASize)
{
  TVYRLockScope lock(FCacheLock);
  TVYRListOf<int32_t>* list = FMissingBlocks->LockList();
  TLeaveGuard unlock([this] { FMissingBlocks->UnlockList(); });
  list->Clear();
  FCacheStream->SetSize(ASize);
  // The markers are a cache file's record of what is missing, read when it is opened again. A
  // memory cache keeps that record in its flags alone: writing markers there would only touch a
  // fresh page per block on the constructing thread.
  const bool marked = !dynamic_cast<TBlockCacheMemoryStream*>(FCacheStream);
  const uint32_t marker = FreeBlockMarker;
  list->SetCapacity(static_cast<int32_t>((ASize + BlockSize - 1) / BlockSize));
  for (int64_t start = 0; start + 4 <= ASize; start += BlockSize)
  {
    list->Add(static_cast<int32_t>(start / BlockSize));
    if (marked)
    {
      FCacheStream->Seek(start, soBeginning);
      FCacheStream->WriteBuffer(&marker, 4);
    }
  }
  // A resource of 1 to 3 bytes has room for no marker; it is missing all the same.
  if (ASize > 0 && ASize < 4)
    list->Add(0);
}

void TVYRHttpInputStream::ValidateCacheStream(TStream* AStream, TVYRListOf<int32_t>* AList)
{
  AList->Clear();
  const int64_t size = AStream->Size();
  for (int64_t start = 0; start + 4 <= size; start += BlockSize)
  {
    uint32_t marker = 0;
    AStream->Seek(start, soBeginning);
    if (AStream->Read(&marker, 4) == 4 && marker == FreeBlockMarker)
      AList->Add(static_cast<int32_t>(start / BlockSize));
  }
}

bool TVYRHttpInputStream::ValidateCacheStream(TStream* AStream)
{
  TFreeGuard<TVYRListOf<int32_t>> list(New<TVYRListOf<int32_t>>());
  ValidateCacheStream(AStream, list.Get());
  return list->Count() == 0;
}

int32_t TVYRHttpInputStream::Read(void* ABuffer, int32_t ACount)
{
  if (FStopped.load() || ACount <= 0)
    return 0;
  auto target = static_cast<uint8_t*>(ABuffer);
  int32_t copied = 0;
  while (ACount > 0 && FPosition < FSize)
  {
    const int32_t block = BlockOf(FPosition);
    const int64_t blockEnd = int64_t(block) * BlockSize + BlockLength(block);
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(ACount, blockEnd - FPosition));
    while (!BlockPresent(block))
    {
      {
        TVYRListOf<int32_t>* list = FMissingBlocks->LockList();
        TLeaveGuard unlock([this] { FMissingBlocks->UnlockList(); });
        const int32_t index = list->IndexOf(block);
        if (index < 0)
          break;
        FWantedIndex = index;
      }
      if (FStopped.load())
        return copied;
      FDemandedBlock.store(block);
      FUpdateThread->Demand();
      // While the worker streams, the block is usually a fraction of a millisecond away: the
      // brief wait spares both sides the event's system calls.
      if (WaitBriefly(block))
        continue;
      {
        // Under the list's lock, which the worker holds when it marks a block present.
        FMissingBlocks->LockList();
        TLeaveGuard unlock([this] { FMissingBlocks->UnlockList(); });
        if (BlockPresent(block))
          continue;
        FAwaitedBlock = block;
        FBlockArrived->Reset();
      }
      if (!FBlockArrived->WaitFor(BlockWaitTimeout) || FStopped.load())
        return copied;
    }
    int32_t n = piece;
    if (FCacheMemory)
      std::memcpy(target, FCacheMemory + FPosition, static_cast<size_t>(piece));
    else
    {
      TVYRLockScope lock(FCacheLock);
      FCacheStream->Seek(FPosition, soBeginning);
      n = FCacheStream->Read(target, piece);
    }
    if (n <= 0)
      break;
    FPosition += n;
    target += n;
    copied += n;
    ACount -= n;
  }
  return copied;
}

int32_t TVYRHttpInputStream::Write(const void*, int32_t)
{
  throw EInvalidOperation(ClassName());
}

void TVYRHttpInputStream::SetSize(int64_t)
{
  throw EInvalidOperation(ClassName());
}

int64_t TVYRHttpInputStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  int64_t position = FPosition;
  switch (AOrigin)
  {
    case soBeginning:
      position = AOffset;
      break;
    case soCurrent:
      position = FPosition + AOffset;
      break;
    case soEnd:
      position = FSize + AOffset;
      break;
  }
  FPosition = std::clamp<int64_t>(position, 0, FSize);
  return FPosition;
}

void TVYRHttpInputStream::ReleaseCachedMemory()
{
  TCacheRegion kept[KeptRegionCount];
  AcquireSRWLockExclusive(&KeptLock);
  const int32_t count = KeptCount;
  std::copy(KeptRegions, KeptRegions + count, kept);
  KeptCount = 0;
  ReleaseSRWLockExclusive(&KeptLock);
  for (int32_t i = 0; i < count; ++i)
    FreeRegion(kept[i]);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Web_Http_Finalization()
{
  TVYRHttpInputStream::ReleaseCachedMemory();
}
