// Streams of the class library: the abstract stream, streams over operating-system handles and
// files, memory streams and resource streams.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Whether a stream that wraps another one frees it.
enum TStreamOwnership { soReference, soOwned };

// The value tags of the class library's binary value encoding, by ordinal.
enum TValueType : uint8_t
{
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
  vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String,
  vaDouble
};

// File mode word: access in bits 0-1, sharing in bits 4-7, 0xFF in the high byte to create.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

VYR_EXCEPTION(EStreamError, Exception)
VYR_EXCEPTION(EFileStreamError, EStreamError)
VYR_EXCEPTION(EFCreateError, EFileStreamError)
VYR_EXCEPTION(EFOpenError, EFileStreamError)
VYR_EXCEPTION(EFilerError, EStreamError)
VYR_EXCEPTION(EReadError, EFilerError)
VYR_EXCEPTION(EWriteError, EFilerError)
VYR_EXCEPTION(EResNotFound, Exception)

// Raise the read error "Stream read error" and the write error "Stream write error".
[[noreturn]] VYR_API void RaiseStreamReadError();
[[noreturn]] VYR_API void RaiseStreamWriteError();

// ---------------------------------------------------------------------------------------------
// The stream abstraction: Read and Write transfer up to a count and return what they moved;
// ReadBuffer and WriteBuffer move exactly the count or raise.

class VYR_API TStream : public TObject
{
  VYR_CLASS(TStream, TObject)
public:
  virtual int32_t Read(void* ABuffer, int32_t ACount) = 0;
  virtual int32_t Write(const void* ABuffer, int32_t ACount) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t AValue) { Seek(AValue, soBeginning); }
  // By default the end found by seeking (the position is kept).
  virtual int64_t Size();
  virtual void SetSize(int64_t ANewSize) {}

  void ReadBuffer(void* ABuffer, int64_t ACount)
  {
    if (ACount <= 0)
      return;
    int32_t n = ACount > INT32_MAX ? 0 : Read(ABuffer, static_cast<int32_t>(ACount));
    if (n != ACount)
      ReadBufferRest(ABuffer, ACount, n);
  }
  void WriteBuffer(const void* ABuffer, int64_t ACount)
  {
    if (ACount <= 0)
      return;
    int32_t n = ACount > INT32_MAX ? 0 : Write(ABuffer, static_cast<int32_t>(ACount));
    if (n != ACount)
      WriteBufferRest(ABuffer, ACount, n);
  }
  // Copies ACount bytes from ASource's position; 0 copies the whole of ASource from its start.
  // Returns the count copied; raises the read error when ASource ends early.
  int64_t CopyFrom(TStream* ASource, int64_t ACount);

private:
  // The slow paths: a transfer that came back short is continued until it is complete or the
  // stream moves nothing more.
  void ReadBufferRest(void* ABuffer, int64_t ACount, int32_t ADone);
  void WriteBufferRest(const void* ABuffer, int64_t ACount, int32_t ADone);
};

// ---------------------------------------------------------------------------------------------
// A stream over an operating-system handle (file, pipe). A failing system read or write moves
// nothing (0); a failing seek answers -1.

class VYR_API THandleStream : public TStream
{
  VYR_CLASS(THandleStream, TStream)
public:
  explicit THandleStream(HANDLE AHandle) : FHandle(AHandle) {}

  HANDLE Handle() const { return FHandle; }
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  // Moves to ANewSize and sets the end of the file there; raises EOSError when that fails.
  void SetSize(int64_t ANewSize) override;

protected:
  HANDLE FHandle;
};

// The system's open parameters for a file mode word.
VYR_API DWORD FileModeAccess(uint16_t AMode);
VYR_API DWORD FileModeShare(uint16_t AMode);

// A stream over a file that it opens (or creates, with fmCreate) and closes.
class VYR_API TFileStream : public THandleStream
{
  VYR_CLASS(TFileStream, THandleStream)
public:
  // Raises EFCreateError "Cannot create file "%s". %s" or EFOpenError "Cannot open file "%s". %s"
  // with the system's text for the failure.
  TFileStream(const String& AFileName, uint16_t AMode, uint32_t ARights = 0);
  ~TFileStream() override;

  const String& FileName() const { return FFileName; }

private:
  String FFileName;
};

// ---------------------------------------------------------------------------------------------
// Memory streams

// A stream over a block of memory that it does not manage; a position may lie beyond the end.
// A seek whose result falls outside the 64-bit range answers -1 and keeps the position.
// Writing is not supported here (nothing is written).
class VYR_API TCustomMemoryStream : public TStream
{
  VYR_CLASS(TCustomMemoryStream, TStream)
public:
  void* Memory() const { return FMemory; }
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override { return FSize; }
  void SaveToStream(TStream* AStream);
  void SaveToFile(const String& AFileName);

protected:
  void SetPointer(void* APtr, int64_t ASize)
  {
    FMemory = static_cast<uint8_t*>(APtr);
    FSize = ASize;
  }

  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growing memory stream on the C run-time heap (malloc/free). The capacity grows in steps of
// 8,192 bytes, and by a quarter at least when a write runs past it. Bytes between the old end
// and a write or a new size beyond it are zero. A write whose end lies beyond the 64-bit range
// raises the write error.
class VYR_API TMemoryStream : public TCustomMemoryStream
{
  VYR_CLASS(TMemoryStream, TCustomMemoryStream)
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int32_t Write(const void* ABuffer, int32_t ACount) override;
  void SetSize(int64_t ANewSize) override;
  int64_t Capacity() const { return FCapacity; }
  virtual void SetCapacity(int64_t ANewCapacity);
  void Clear();
  void LoadFromStream(TStream* AStream);
  void LoadFromFile(const String& AFileName);

protected:
  // Changes the block to ANewCapacity (which it may round) and returns the new block. The
  // default rounds up to 8,192 bytes and uses realloc; raises EOutOfMemory when that fails.
  virtual void* Realloc(int64_t& ANewCapacity);
  // ACapacity rounded up to 8,192 bytes; EOutOfMemory for a capacity that no block can have.
  static int64_t RoundCapacity(int64_t ACapacity);
  void ApplyCapacity(int64_t ANewCapacity);
  // Releases the block without the virtual reallocation step (for destructors of descendants
  // that keep their memory elsewhere).
  void DetachMemory()
  {
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
  }

  int64_t FCapacity = 0;
};

// A read-only stream over a resource of a module, in place.
class VYR_API TResourceStream : public TCustomMemoryStream
{
  VYR_CLASS(TResourceStream, TCustomMemoryStream)
public:
  // Raises EResNotFound "Resource %s not found" when the module has no such resource.
  TResourceStream(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  TResourceStream(HINSTANCE AInstance, int32_t AResID, const wchar_t* AResType);
  // Raises EStreamError "Can't write to a read-only resource stream".
  int32_t Write(const void* ABuffer, int32_t ACount) override;

private:
  void Initialize(HINSTANCE AInstance, const wchar_t* AName, const wchar_t* AResType, const String& ADisplayName);
};
