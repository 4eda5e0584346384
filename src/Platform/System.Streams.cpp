/*
 * Moves bytes between files, memory blocks and module resources through one stream interface. A
 * stream supplies Read, Write and Seek, which may transfer less than asked or report failure by
 * their result; the base class builds size, exact transfers and copying on them and turns a
 * shortfall into an exception. Memory streams share reading and seeking over a block, a size and a
 * position. TMemoryStream owns and grows its block, while a resource stream only borrows mapped
 * data. The position may lie beyond the size, and a later write then fills the gap with zeros.
 */
#include "System.Streams.h"

#include <algorithm>
#include <cstdlib>

VYR_IMPLEMENT_CLASS(EStreamError, Exception)
VYR_IMPLEMENT_CLASS(EFileStreamError, EStreamError)
VYR_IMPLEMENT_CLASS(EFCreateError, EFileStreamError)
VYR_IMPLEMENT_CLASS(EFOpenError, EFileStreamError)
VYR_IMPLEMENT_CLASS(EFilerError, EStreamError)
VYR_IMPLEMENT_CLASS(EReadError, EFilerError)
VYR_IMPLEMENT_CLASS(EWriteError, EFilerError)
VYR_IMPLEMENT_CLASS(EResNotFound, Exception)
VYR_IMPLEMENT_CLASS(TStream, TObject)
VYR_IMPLEMENT_CLASS(THandleStream, TStream)
VYR_IMPLEMENT_CLASS(TFileStream, THandleStream)
VYR_IMPLEMENT_CLASS(TCustomMemoryStream, TStream)
VYR_IMPLEMENT_CLASS_F(TMemoryStream, TCustomMemoryStream, &PlainFactory<TMemoryStream>)
VYR_IMPLEMENT_CLASS(TResourceStream, TCustomMemoryStream)

namespace
{
// Must be a power of two, because RoundCapacity rounds with a bit mask.
constexpr int64_t MemoryDelta = 8192;
constexpr int32_t CopyBufferSize = 1024 * 1024;
} // namespace

int64_t TMemoryStream::RoundCapacity(int64_t ACapacity)
{
  // No block comes near the top of the 64-bit range, so such a size is an allocation failure
  // rather than a rounding that wraps to a negative capacity.
  if (ACapacity > INT64_MAX - (MemoryDelta - 1))
    OutOfMemoryError();
  // Rounds up to a whole number of blocks: 10000 + 8191 = 18191, which the mask cuts to 16384,
  // while 8192 stays 8192.
  return (ACapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
}

void RaiseStreamReadError()
{
  throw EReadError(L"Stream read error");
}

void RaiseStreamWriteError()
{
  throw EWriteError(L"Stream write error");
}

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::Size()
{
  // The size is found by seeking to the end, so the old position is saved first and restored
  // afterwards.
  int64_t pos = Seek(0, soCurrent);
  int64_t result = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return result;
}

// Finishes a read of which ADone bytes have already arrived, and raises unless all ACount bytes
// come in.
void TStream::ReadBufferRest(void* ABuffer, int64_t ACount, int32_t ADone)
{
  auto* p = static_cast<uint8_t*>(ABuffer);
  int64_t done = ADone > 0 ? ADone : 0;
  // Having nothing done is an error only for a count that fits one call. A larger count starts
  // from zero here: 3000000000 bytes are asked for as 2147483647 and, if that is filled, then
  // 852516353.
  if (ADone <= 0 && ACount <= INT32_MAX)
    RaiseStreamReadError();
  while (done < ACount)
  {
    int32_t n = Read(p + done, static_cast<int32_t>(std::min<int64_t>(ACount - done, INT32_MAX)));
    if (n <= 0)
      RaiseStreamReadError();
    done += n;
  }
}

// The counterpart of ReadBufferRest for writing, with the same rules for ADone and for large
// counts.
void TStream::WriteBufferRest(const void* ABuffer, int64_t ACount, int32_t ADone)
{
  auto* p = static_cast<const uint8_t*>(ABuffer);
  int64_t done = ADone > 0 ? ADone : 0;
  if (ADone <= 0 && ACount <= INT32_MAX)
    RaiseStreamWriteError();
  while (done < ACount)
  {
    int32_t n = Write(p + done, static_cast<int32_t>(std::min<int64_t>(ACount - done, INT32_MAX)));
    if (n <= 0)
      RaiseStreamWriteError();
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream* ASource, int64_t ACount)
{
  // Zero means the whole source from its start, so the source is rewound; any other count copies
  // from its current position. This stream is never rewound. A negative count or an empty source
  // copies nothing and returns 0.
  if (ACount == 0)
  {
    ASource->SetPosition(0);
    ACount = ASource->Size();
  }
  if (ACount <= 0)
    return 0;
  int32_t bufSize = static_cast<int32_t>(std::min<int64_t>(ACount, CopyBufferSize));
  std::vector<uint8_t> buffer(static_cast<size_t>(bufSize));
  int64_t left = ACount;
  while (left > 0)
  {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, bufSize));
    // Both calls transfer exactly n bytes or raise, so the loop needs no check for short
    // transfers. Parts written before an exception stay written.
    ASource->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return ACount;
}

// ---------------------------------------------------------------------------------------------
// THandleStream

int32_t THandleStream::Read(void* ABuffer, int32_t ACount)
{
  if (ACount <= 0)
    return 0;
  DWORD n = 0;
  // A failed call gives 0, just as the end of the file does; the exact transfers of TStream turn
  // either into an exception.
  if (!ReadFile(FHandle, ABuffer, static_cast<DWORD>(ACount), &n, nullptr))
    return 0;
  return static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* ABuffer, int32_t ACount)
{
  if (ACount <= 0)
    return 0;
  DWORD n = 0;
  if (!WriteFile(FHandle, ABuffer, static_cast<DWORD>(ACount), &n, nullptr))
    return 0;
  return static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // The origins equal the system's constants, which is what allows the plain cast below.
  static_assert(soBeginning == FILE_BEGIN && soCurrent == FILE_CURRENT && soEnd == FILE_END);
  LARGE_INTEGER dist, result;
  dist.QuadPart = AOffset;
  if (!SetFilePointerEx(FHandle, dist, &result, static_cast<DWORD>(AOrigin)))
    return -1;
  return result.QuadPart;
}

void THandleStream::SetSize(int64_t ANewSize)
{
  // SetEndOfFile cuts or extends the file at the current pointer, so the pointer must move first.
  // It stays at the new end afterwards.
  if (Seek(ANewSize, soBeginning) != ANewSize)
    RaiseLastOSError();
  Win32Check(SetEndOfFile(FHandle));
}

// ---------------------------------------------------------------------------------------------
// TFileStream

DWORD FileModeAccess(uint16_t AMode)
{
  // The low two bits select the access; the fourth combination asks for none.
  switch (AMode & 3)
  {
  case fmOpenRead:
    return GENERIC_READ;
  case fmOpenWrite:
    return GENERIC_WRITE;
  case fmOpenReadWrite:
    return GENERIC_READ | GENERIC_WRITE;
  default:
    return 0;
  }
}

DWORD FileModeShare(uint16_t AMode)
{
  // Bits 4 to 7 select what others may do: 0x20 gives 2 and lets them read, 0x40 gives 4 and lets
  // them read and write. Values not listed open the file exclusively.
  switch ((AMode & 0xF0) >> 4)
  {
  case 2:
    return FILE_SHARE_READ;
  case 3:
    return FILE_SHARE_WRITE;
  case 4:
    return FILE_SHARE_READ | FILE_SHARE_WRITE;
  default:
    return 0;
  }
}

TFileStream::TFileStream(const String& AFileName, uint16_t AMode, uint32_t ARights)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(AFileName)
{
  // Every bit of fmCreate must be set; a mode with only some of them opens an existing file.
  // Creating empties a file that is already there. In both branches ARights is merged into the
  // flags and attributes argument.
  if ((AMode & fmCreate) == fmCreate)
  {
    FHandle = CreateFileW(AFileName.c_str(), GENERIC_READ | GENERIC_WRITE, FileModeShare(AMode), nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | ARights, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EFCreateError(L"Cannot create file \"%s\". %s", {AFileName, SysErrorMessage(GetLastError())});
  }
  else
  {
    FHandle = CreateFileW(AFileName.c_str(), FileModeAccess(AMode), FileModeShare(AMode), nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | ARights, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE)
      throw EFOpenError(L"Cannot open file \"%s\". %s", {AFileName, SysErrorMessage(GetLastError())});
  }
}

TFileStream::~TFileStream()
{
  if (FHandle != INVALID_HANDLE_VALUE)
    CloseHandle(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

int32_t TCustomMemoryStream::Read(void* ABuffer, int32_t ACount)
{
  if (FPosition < 0 || ACount <= 0)
    return 0;
  // Gives what is left, at most: with size 10 and position 8, a request for 5 returns 2. A
  // position at or past the end returns 0.
  int64_t n = std::min<int64_t>(FSize - FPosition, ACount);
  if (n <= 0)
    return 0;
  std::memcpy(ABuffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

// Memory streams refuse writing by default; TMemoryStream and TResourceStream replace this.
int32_t TCustomMemoryStream::Write(const void*, int32_t)
{
  return 0;
}

int64_t TCustomMemoryStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // A refused move leaves the position as it was. Positions past the end or below zero are
  // accepted here, and a read at either returns 0.
  const int64_t base = AOrigin == soCurrent ? FPosition : AOrigin == soEnd ? FSize : 0;
  // A position outside the 64-bit range would wrap around and send later writes anywhere.
  if (AOffset > 0 ? base > INT64_MAX - AOffset : base < INT64_MIN - AOffset)
    return -1;
  FPosition = base + AOffset;
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* AStream)
{
  // Writes the whole content whatever the position is, and leaves the position alone.
  AStream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const String& AFileName)
{
  TFileStream* stream = New<TFileStream>(AFileName, fmCreate);
  TFreeGuard freeStream(stream);
  SaveToStream(stream);
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream()
{
  std::free(FMemory);
}

// Returns the block for the wanted capacity and writes the rounded capacity back through the
// parameter. The caller must store both, since the old block may be gone.
void* TMemoryStream::Realloc(int64_t& ANewCapacity)
{
  // A capacity equal to the size is taken exactly, which lets the block be trimmed: with size
  // 10000, a request for 10000 stays, but 10001 becomes 16384.
  if (ANewCapacity > 0 && ANewCapacity != FSize)
    ANewCapacity = RoundCapacity(ANewCapacity);
  if (ANewCapacity == FCapacity)
    return FMemory;
  if (ANewCapacity == 0)
  {
    std::free(FMemory);
    return nullptr;
  }
  // When realloc fails, the old block remains valid and FMemory still points to it, because it is
  // assigned only after success.
  void* p = std::realloc(FMemory, static_cast<size_t>(ANewCapacity));
  if (!p)
    OutOfMemoryError();
  return p;
}

void TMemoryStream::SetCapacity(int64_t ANewCapacity)
{
  // Never below the size: the bytes of the stream stay valid.
  ApplyCapacity(std::max(ANewCapacity, FSize));
}

// Unlike SetCapacity, this may go below the current size, which SetSize needs for shrinking.
void TMemoryStream::ApplyCapacity(int64_t ANewCapacity)
{
  FMemory = static_cast<uint8_t*>(Realloc(ANewCapacity));
  FCapacity = ANewCapacity;
}

void TMemoryStream::SetSize(int64_t ANewSize)
{
  if (ANewSize < 0)
    ANewSize = 0;
  int64_t oldSize = FSize;
  ApplyCapacity(ANewSize);
  // Growth is zeroed even when the block was already large enough, since bytes from an earlier,
  // longer content may still be there.
  if (ANewSize > oldSize)
    std::memset(FMemory + oldSize, 0, static_cast<size_t>(ANewSize - oldSize));
  FSize = ANewSize;
  if (FPosition > ANewSize)
    FPosition = ANewSize;
}

int32_t TMemoryStream::Write(const void* ABuffer, int32_t ACount)
{
  if (FPosition < 0 || ACount <= 0)
    return 0;
  // The end of the write must be a position: a wrapped one would pass the growth below and let
  // the copy land outside the block.
  if (FPosition > INT64_MAX - ACount)
    RaiseStreamWriteError();
  int64_t pos = FPosition + ACount;
  if (pos > FSize)
  {
    // Grows by at least a quarter so that many small writes do not reallocate each time: a full
    // 40960 bytes and one more ask for 51200, rounded to 57344. The inner minimum keeps the sum
    // within 64 bits.
    if (pos > FCapacity)
      SetCapacity(std::max(pos, FCapacity + std::min(FCapacity / 4, INT64_MAX - FCapacity)));
    // After a seek past the end, the skipped bytes are cleared so that they do not expose old
    // memory.
    if (FPosition > FSize)
      std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = pos;
  }
  std::memcpy(FMemory + FPosition, ABuffer, static_cast<size_t>(ACount));
  FPosition = pos;
  return ACount;
}

void TMemoryStream::Clear()
{
  // The size must be zero first, because SetCapacity never goes below it and would otherwise keep
  // the block.
  FSize = 0;
  FPosition = 0;
  SetCapacity(0);
}

void TMemoryStream::LoadFromStream(TStream* AStream)
{
  AStream->SetPosition(0);
  int64_t count = AStream->Size();
  // The old content is replaced before reading, so it is lost if the read raises.
  SetSize(count);
  if (count != 0)
    AStream->ReadBuffer(FMemory, count);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& AFileName)
{
  // Other programs may not write while the file is open, so its length cannot change between
  // sizing the block and filling it.
  TFileStream* stream = New<TFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
  TFreeGuard freeStream(stream);
  LoadFromStream(stream);
}

// ---------------------------------------------------------------------------------------------
// TResourceStream

TResourceStream::TResourceStream(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  Initialize(AInstance, AResName.c_str(), AResType, AResName);
}

TResourceStream::TResourceStream(HINSTANCE AInstance, int32_t AResID, const wchar_t* AResType)
{
  // The number travels inside the name pointer and is not a readable string, so the error text
  // gets its own form, such as "#101".
  Initialize(AInstance, MAKEINTRESOURCEW(AResID), AResType, L"#" + IntToStr(AResID));
}

void TResourceStream::Initialize(HINSTANCE AInstance, const wchar_t* AName, const wchar_t* AResType, const String& ADisplayName)
{
  // Each step runs only if the one before succeeded, so a failure at any of them ends in the same
  // exception.
  HRSRC info = FindResourceW(AInstance, AName, AResType);
  HGLOBAL data = info ? LoadResource(AInstance, info) : nullptr;
  void* p = data ? LockResource(data) : nullptr;
  if (!p)
    throw EResNotFound(L"Resource %s not found", {ADisplayName});
  // Resources stay mapped while their module is loaded; nothing is freed here.
  SetPointer(p, SizeofResource(AInstance, info));
}

int32_t TResourceStream::Write(const void*, int32_t)
{
  // Raises at once instead of returning 0 as the base class does, so even a direct Write call
  // cannot fail unnoticed.
  throw EStreamError(L"Can't write to a read-only resource stream");
}
