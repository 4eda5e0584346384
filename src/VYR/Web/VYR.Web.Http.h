// HTTP and HTTPS over the Windows Internet API: a connection to one host that runs requests
// with streamed bodies, the request object with its fluent set-up that runs on the shared task
// dispatcher or in the calling thread, and a read-only stream over a remote resource that a
// worker thread mirrors block by block into a cache file or memory.
#pragma once
#include "Layer.Web.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Pool.h"
#include "VYR.Web.h"

#include <atomic>
#include <functional>
#include <memory>
#include <wininet.h>

struct THttpResponse;

// Decides whether the body of an answered request is read.
using THttpAcceptProc = std::function<bool(const THttpResponse& AResponse)>;
// Takes one chunk of the body; false means the chunk was not stored.
using THttpDataProc = std::function<bool(const void* AData, int32_t ASize)>;
// Reports the bytes moved so far; false cancels the transfer.
using THttpProgressProc = std::function<bool(int64_t APosition, int64_t ATotal)>;
// Offers the place where the next chunk of the body is read to, with its room in ARoom; nil or
// no room reads into the connection's own buffer. The data procedure then gets that place.
using THttpBufferProc = std::function<void*(int32_t& ARoom)>;

// ---------------------------------------------------------------------------------------------
// Replies, header texts and errors

struct VYR_API THttpResponse
{
  // The reply's Content-Length (0 when absent or not a number).
  int64_t ContentLength = 0;
  String ContentRange;
  String ContentType;
  // All reply headers as WinINet gives them: the lines separated by NUL characters.
  String RawHeaders;
  // 0 when the reply has none.
  int32_t StatusCode = 0;
  String StatusText;

  void Init() { *this = THttpResponse(); }
  bool StatusIsOk() const { return StatusCode >= 200 && StatusCode < 300; }
};

// Single lines of a header text (lines separated by CR LF). A line matches when it starts with
// the name (case ignored) directly followed by ":"; the value is what follows, without the
// blanks after the colon. A name inside another line ("X-User-Agent: a") never matches.
class VYR_API THttpHeaders
{
public:
  THttpHeaders() = delete;

  // AStart: the 1-based position of the name (0 when absent); AFinish: the position of the
  // line's CR (the text with CR LF appended).
  static bool Get(const String& AHeaders, const String& AName, String& AValue, int32_t& AStart, int32_t& AFinish);
  static bool Get(const String& AHeaders, const String& AName, String& AValue);
  static bool Contains(const String& AHeaders, const String& AName);
  // Get, and when found removes the line with its CR LF from the text.
  static bool Extract(String& AHeaders, const String& AName, String& AValue);
};

class VYR_API EHttpError : public EVYRWebError
{
  VYR_CLASS(EHttpError, EVYRWebError)
public:
  // For a failed WinINet step named AStep, right after the failure: the server's last response
  // text and number, else the system's text for the thread's last error, else "Internal
  // connection error (<step>)" with -1.
  explicit EHttpError(const String& AStep);
  EHttpError(const String& AMessage, int32_t ACode) : EVYRWebError(AMessage, ACode) {}
  explicit EHttpError(const TVYRWebErrorInfo& AErrorInfo) : EVYRWebError(AErrorInfo) {}
};

// A data procedure refused a chunk: "Cannot write data to the stream.", -1.
class VYR_API EHttpWriteError : public EHttpError
{
  VYR_CLASS(EHttpWriteError, EHttpError)
public:
  EHttpWriteError();
};

// ---------------------------------------------------------------------------------------------
// Connection to one host

// Opens WinINet with the web settings as they are at creation and runs requests on the address's
// host one after another, each with its own request handle. Used by one thread at a time.
class VYR_API THttpConnection : public TObject
{
  VYR_CLASS(THttpConnection, TObject)
public:
  // Raises EHttpError when WinINet cannot be opened or connected; nothing stays open then.
  explicit THttpConnection(const TVYRWebURL& AURL);
  ~THttpConnection() override;

  // Builds the header text (host, user agent, keep-alive, form content type for POST, range,
  // the address's extra headers, which may replace or suppress the defaults), runs the request
  // and checks the reply: a ranged request needs a 206 reply with its range, the status must be
  // 2xx and AAccept must agree, else EHttpError (-3, the status, or -3). Any argument but the
  // method may be absent; the post stream stays the caller's.
  THttpResponse Request(const String& AMethod, IVYRWebRequestRange* ARange, TStream* APostData,
      const THttpAcceptProc& AAccept, const THttpProgressProc& AProgress, const THttpDataProc& AData,
      const THttpBufferProc& ABuffer = nullptr);
  // The request itself: Cookie lines of the header text go to WinINet's cookie store, the body
  // travels in chunks of 256 KiB both ways (received ones at most, into ABuffer's place when it
  // offers one), the reply's status and headers land in AResponse.
  void RequestCore(const String& AMethod, const String& AHeaders, THttpResponse& AResponse, TStream* APostData,
      const THttpAcceptProc& AAccept, const THttpProgressProc& AProgress, const THttpDataProc& AData,
      const THttpBufferProc& ABuffer = nullptr);

  HINTERNET ConnectHandle() const { return FConnectHandle; }
  HINTERNET InternetHandle() const { return FInternetHandle; }
  const TVYRWebURL& URL() const { return FURL; }

  // The size of the chunks the bodies travel in.
  static constexpr int32_t ChunkSize = 262144;

private:
  String BuildHeaders(const String& AMethod, IVYRWebRequestRange* ARange) const;
  bool Send(HINTERNET ARequest, const String& AHeaders, TStream* APostData, const THttpProgressProc& AProgress);
  void Receive(HINTERNET ARequest, const THttpResponse& AResponse, const THttpProgressProc& AProgress,
      const THttpDataProc& AData, const THttpBufferProc& ABuffer);

  HINTERNET FConnectHandle = nullptr;
  HINTERNET FInternetHandle = nullptr;
  TVYRWebURL FURL;
};

// ---------------------------------------------------------------------------------------------
// Request object

using TVYRHttpCompleteProc = std::function<void(const TVYRWebErrorInfo& AErrorInfo)>;

// The fluent set-up of a request; every operation but the runs returns the request itself. It
// has no identifier of its own: it is only ever returned, never asked for.
struct IVYRHttpRequest : IUnknown
{
  // A maximum above 0 accepts only replies whose Content-Length is at most that; 0 or less
  // changes nothing.
  virtual TComPtr<IVYRHttpRequest> OnAccept(int64_t AMaxSize) = 0;
  // The Sync flags call the procedure on the main thread, which the running thread waits for.
  virtual TComPtr<IVYRHttpRequest> OnAccept(const THttpAcceptProc& AProc, bool ASync) = 0;
  virtual TComPtr<IVYRHttpRequest> OnComplete(const TVYRHttpCompleteProc& AProc, bool ASync) = 0;
  // The body goes to the container's data stream (under its lock).
  virtual TComPtr<IVYRHttpRequest> OnData(IVYRDataContainer* AData) = 0;
  virtual TComPtr<IVYRHttpRequest> OnData(const THttpDataProc& AProc) = 0;
  // The body goes to the stream, which stays the caller's.
  virtual TComPtr<IVYRHttpRequest> OnData(TStream* AStream) = 0;
  // An owned stream is freed with the request.
  virtual TComPtr<IVYRHttpRequest> OnPost(TStream* AStream, TStreamOwnership AOwnership) = 0;
  virtual TComPtr<IVYRHttpRequest> OnPost(const AnsiString& AData) = 0;
  virtual TComPtr<IVYRHttpRequest> OnProgress(const THttpProgressProc& AProc, bool ASync) = 0;
  virtual TComPtr<IVYRHttpRequest> SetRange(IVYRWebRequestRange* ARange) = 0;
  virtual TComPtr<IVYRHttpRequest> SetPriority(TVYRTaskPriority APriority) = 0;
  // Hands the request to the shared task dispatcher and returns the task's handle at once.
  virtual uint64_t Run() = 0;
  // Runs the request in the calling thread and returns its outcome.
  virtual TVYRWebErrorInfo RunNoThread() = 0;
  virtual TVYRWebErrorInfo RunNoThread(const TVYRTaskCancelCallback& ACheckCanceled) = 0;
};

class VYR_API TVYRHttp : public TInterfacedObject, public IVYRHttpRequest
{
  VYR_CLASS(TVYRHttp, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACES_END
public:
  TVYRHttp(const String& AMethod, const TVYRWebURL& AURL);
  ~TVYRHttp() override;

  // A new request for the method and the address (read with TVYRWebURL::ParseHttp).
  static TComPtr<IVYRHttpRequest> Request(const String& AMethod, const String& AURL);
  static TComPtr<IVYRHttpRequest> Get(const String& AURL) { return Request(L"GET", AURL); }
  static TComPtr<IVYRHttpRequest> Head(const String& AURL) { return Request(L"HEAD", AURL); }
  static TComPtr<IVYRHttpRequest> Post(const String& AURL) { return Request(L"POST", AURL); }
  // True for a success; otherwise raises EVYRWebError with the record.
  static bool RaiseOnError(const TVYRWebErrorInfo& AErrorInfo);

  TComPtr<IVYRHttpRequest> OnAccept(int64_t AMaxSize) override;
  TComPtr<IVYRHttpRequest> OnAccept(const THttpAcceptProc& AProc, bool ASync) override;
  TComPtr<IVYRHttpRequest> OnComplete(const TVYRHttpCompleteProc& AProc, bool ASync) override;
  TComPtr<IVYRHttpRequest> OnData(IVYRDataContainer* AData) override;
  TComPtr<IVYRHttpRequest> OnData(const THttpDataProc& AProc) override;
  TComPtr<IVYRHttpRequest> OnData(TStream* AStream) override;
  TComPtr<IVYRHttpRequest> OnPost(TStream* AStream, TStreamOwnership AOwnership) override;
  TComPtr<IVYRHttpRequest> OnPost(const AnsiString& AData) override;
  TComPtr<IVYRHttpRequest> OnProgress(const THttpProgressProc& AProc, bool ASync) override;
  TComPtr<IVYRHttpRequest> SetRange(IVYRWebRequestRange* ARange) override;
  TComPtr<IVYRHttpRequest> SetPriority(TVYRTaskPriority APriority) override;
  uint64_t Run() override;
  TVYRWebErrorInfo RunNoThread() override;
  TVYRWebErrorInfo RunNoThread(const TVYRTaskCancelCallback& ACheckCanceled) override;
  // A check asked at every accept and progress point; true stops the transfer.
  TComPtr<IVYRHttpRequest> OnCheckCanceled(const TVYRTaskCancelCallback& ACheckCanceled);

  const TVYRWebErrorInfo& ErrorInfo() const { return FErrorInfo; }
  const String& Method() const { return FMethod; }
  TVYRTaskPriority Priority() const { return FPriority; }
  const TVYRWebURL& URL() const { return FURL; }

private:
  TComPtr<IVYRHttpRequest> Self() { return TComPtr<IVYRHttpRequest>(static_cast<IVYRHttpRequest*>(this)); }

  String FMethod;
  THttpAcceptProc FAcceptProc;
  bool FAcceptSync = false;
  TVYRTaskCancelCallback FCheckCanceled;
  TVYRHttpCompleteProc FCompleteProc;
  bool FCompleteSync = false;
  THttpDataProc FDataProc;
  THttpProgressProc FProgressProc;
  bool FProgressSync = false;
  TStream* FPostData = nullptr;
  TStreamOwnership FPostDataOwnership = soReference;
  TVYRTaskPriority FPriority = atpLow;
  TComPtr<IVYRWebRequestRange> FRange;
  TVYRWebErrorInfo FErrorInfo;
  TVYRWebURL FURL;

  friend class TVYRHttpRequestTask;
};

// The pool task that runs one request: it opens its own connection, and every EHttpError ends
// in the request's ErrorInfo. It keeps the request alive while it exists.
class VYR_API TVYRHttpRequestTask : public TVYRTask
{
  VYR_CLASS(TVYRHttpRequestTask, TVYRTask)
public:
  explicit TVYRHttpRequestTask(TVYRHttp* AHttp);

  // A cancelled task reports (-2, "The operation has been canceled by user."); then the
  // request's completion procedure gets the outcome.
  void Complete() override;
  void Execute() override;
  TVYRTaskPriority GetPriority() override;

private:
  bool CanContinue();
  bool DoAccept(const THttpResponse& AResponse);
  bool DoProgess(int64_t APosition, int64_t ATotal);

  TVYRHttp* FHttp;
  TComPtr<IVYRHttpRequest> FRequest;
};

// ---------------------------------------------------------------------------------------------
// Input stream

class TVYRHttpInputStream;

// Downloads the stream's missing blocks with range requests over the stream's connection,
// starting at the block a reader waits for.
class VYR_API TVYRHttpInputStreamUpdateThread : public TVYRPauseableThread
{
  VYR_CLASS(TVYRHttpInputStreamUpdateThread, TVYRPauseableThread)
public:
  explicit TVYRHttpInputStreamUpdateThread(TVYRHttpInputStream* AOwner);
  ~TVYRHttpInputStreamUpdateThread() override;

  // A reader needs a block: wakes the loop (also when it has not paused yet).
  void Demand();

protected:
  void Execute() override;

private:
  bool DataReceived(const void* AData, int32_t ASize);
  // With a memory cache the body is read straight into the cache, at ReceivePlace.
  void* ReceiveBuffer(int32_t& ARoom);
  // In the memory cache: from the current block's received bytes to the end of the missing
  // blocks that follow it, a chunk at most.
  uint8_t* ReceivePlace(int32_t& ARoom);
  // The bytes landed in the memory cache: marks the blocks they complete.
  bool DataReceivedInPlace(int32_t ASize);
  // Stores the current block once the buffer holds all of it; answers whether it did.
  bool FlushBlock();
  // Writes the whole current block from AData into the cache file and marks it present.
  void StoreBlock(const uint8_t* AData);
  void MarkBlockPresent();

  TVYRByteBuffer* FBuffer;
  TVYRHttpInputStream* FOwner;
  int32_t FCurrentBlock = -1;
  // Bytes of the current block that are in the memory cache already.
  int32_t FReceived = 0;
  std::atomic<bool> FDemanded{false};
  // Set while an on-demand worker waits to be resumed: only then does a demand signal it.
  std::atomic<bool> FParked{false};
};

// A read-only, seekable stream over a remote resource of less than 2 GiB. The resource is
// mirrored into a cache (a file that later runs resume, or memory) in blocks of 64 KiB; a block
// not downloaded yet starts with a marker. A reader that reaches a missing block waits for it
// at most 10 s per block (pumping messages on the main thread). One reader at a time.
class VYR_API TVYRHttpInputStream : public TStream
{
  VYR_CLASS(TVYRHttpInputStream, TStream)
public:
  static constexpr int32_t BlockSize = 65536;
  // Bytes 0x65 0x45 0x52 0x66 at the start of every block not downloaded yet.
  static constexpr uint32_t FreeBlockMarker = 0x66524565;
  static constexpr uint32_t BlockWaitTimeout = 10000;
  // How long a reader first waits for a block without serving messages on the main thread.
  static constexpr uint32_t BriefWaitTime = 5;

  // An empty cache file name keeps the cache in memory. Without ADownloadOnDemand the worker
  // fetches every block at once; with it, only when a reader needs one. Raises the HEAD
  // request's EHttpError, and EHttpError (-3) for a resource of 2 GiB or more.
  TVYRHttpInputStream(const TVYRWebURL& AURL, const String& ACacheFileName, bool ADownloadOnDemand);
  ~TVYRHttpInputStream() override;
  void BeforeDestruction() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  // Raises EInvalidOperation with the class name: the stream is read-only.
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  // Clamped to 0..Size.
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t ANewSize) override;

  // The blocks of a cache stream still marked missing, in ascending order.
  static void ValidateCacheStream(TStream* AStream, TVYRListOf<int32_t>* AList);
  // True when no block of the cache stream is marked missing.
  static bool ValidateCacheStream(TStream* AStream);
  // The memory of freed memory caches is kept for the next streams (the last two, 128 MiB at
  // most): this gives it back to the system now.
  static void ReleaseCachedMemory();

  bool DownloadOnDemand() const { return FDownloadOnDemand; }
  // Set once the stream is being freed or the download failed: reads get no more data.
  bool Stopped() const { return FStopped.load(); }
  const TVYRWebURL& URL() const { return FURL; }
  // The connection, nil when the cache was complete at construction.
  THttpConnection* Connection() const { return FConnection; }

protected:
  // Sizes the cache and marks every block missing.
  void AllocateCacheStream(int64_t ASize);

private:
  int32_t LastBlock() const { return FSize > 0 ? static_cast<int32_t>(FSize <= BlockSize ? 0 : (FSize - 4) / BlockSize) : -1; }
  int32_t BlockOf(int64_t APosition) const;
  int32_t BlockLength(int32_t ABlock) const;
  bool BlockPresent(int32_t ABlock) const { return FBlockPresent[ABlock].load(std::memory_order_acquire); }
  // The missing block the worker fetches next, -1 when none.
  int32_t NextMissingBlock();
  // Stops the download: readers get no more data.
  void Stop();
  // Makes sure the memory cache's pages of the block have been touched before the worker reads
  // into it: touches them, or waits for the pool thread that is touching them.
  void PrepareBlockPages(int32_t ABlock);
  // Writes a byte into each page of the block in the memory cache.
  void TouchBlockPages(int32_t ABlock);
  // The pool thread that touches the memory cache's fresh pages ahead of the worker.
  static int32_t WINAPI TouchCachePages(void* AContext);
  // Waits up to BriefWaitTime ms for the block; true when it is present or the stream stopped.
  bool WaitBriefly(int32_t ABlock);
  // Wakes the readers in WaitBriefly.
  void WakeBriefWaiters();
  // Stops the worker and waits for the page writes still under way; Clear does it too.
  void StopWork();
  void Clear();

  TStream* FCacheStream = nullptr;
  // The bytes of a memory cache (nil for a cache file). They are written and read without the
  // cache lock: the worker writes only missing blocks and readers read only present ones, so a
  // block is never written and read at once.
  uint8_t* FCacheMemory = nullptr;
  // Per block of a memory cache: 0 while its pages are fresh, 1 while a thread touches them,
  // 2 once they are touched. A block is read into only at 2, and touched only from 0.
  std::unique_ptr<std::atomic<uint8_t>[]> FBlockPages;
  // Set when the pool thread that touches pages has ended (nil when none was started).
  TVYREvent* FPagesTouched = nullptr;
  TVYRCriticalSection* FCacheLock = nullptr;
  THttpConnection* FConnection = nullptr;
  std::atomic<bool> FStopped{false};
  TVYRThreadListOf<int32_t>* FMissingBlocks = nullptr;
  // One flag per block, set under the list's lock when the block leaves FMissingBlocks: a reader
  // finds a present block without taking any lock.
  std::unique_ptr<std::atomic<bool>[]> FBlockPresent;
  int32_t FWantedIndex = 0;
  // The block a reader last asked the worker for (-1: none). A demand whose block has arrived
  // meanwhile, with the reply that was running, is stale and starts no request.
  std::atomic<int32_t> FDemandedBlock{-1};
  TVYREvent* FBlockArrived = nullptr;
  // A reader's brief wait for a block: no system object, so the worker wakes it after each
  // block without a trip through the system.
  SRWLOCK FArrivalLock = SRWLOCK_INIT;
  CONDITION_VARIABLE FArrival = CONDITION_VARIABLE_INIT;
  // The block a reader waits for (-1: none), under the list's lock: only its arrival signals.
  int32_t FAwaitedBlock = -1;
  bool FDownloadOnDemand;
  int64_t FPosition = 0;
  int64_t FSize = 0;
  TVYRHttpInputStreamUpdateThread* FUpdateThread = nullptr;
  TVYRWebURL FURL;

  friend class TVYRHttpInputStreamUpdateThread;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Web_Http_Finalization();
