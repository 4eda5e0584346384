// Module VYR.Utils.Stream: its wrapper, buffered and window streams (see
// VYR.Utils.Stream.Wrappers.h).
#include "VYR.Utils.Stream.Wrappers.h"
#include "VYR.Threading.Primitives.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

VYR_IMPLEMENT_CLASS(EVYRCannotModifyReadOnlyStream, EInvalidOperation)
VYR_IMPLEMENT_CLASS(TVYRStreamWrapper, TStream)
VYR_IMPLEMENT_CLASS(TVYRBufferedStream, TVYRStreamWrapper)
VYR_IMPLEMENT_CLASS(TVYRSubStream, TVYRStreamWrapper)

void vyStreamFreeAfterFailure(TStream* AStream)
{
  try
  {
    AStream->Free();
  }
  catch (...)
  {
    AStream->Free();
  }
}

void RaiseCannotModifyReadOnlyStream()
{
  throw EVYRCannotModifyReadOnlyStream();
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamWrapper

void TVYRStreamWrapper::BeforeDestruction()
{
  inherited::BeforeDestruction();
  if (FOwnership == soOwned && FStream)
  {
    FStream->Free();
    FStream = nullptr;
  }
}

TStream* TVYRStreamWrapper::Unwrap(TStream* AStream)
{
  while (auto* wrapper = dynamic_cast<TVYRStreamWrapper*>(AStream))
  {
    if (!wrapper->FStream)
      break;
    AStream = wrapper->FStream;
  }
  return AStream;
}

// ---------------------------------------------------------------------------------------------
// TVYRBufferedStream

namespace
{
// A block of each usual size (the first block and its doublings up to the default buffer) is
// kept for the next stream instead of going back to the heap. A reader is made for every file a
// tag reader opens; a heap that hands a freed block back to the system makes each new block fresh
// memory, whose first writes cost more than reading the file's head. Two blocks of the first size
// are kept (a reader that goes back to a header holds two) and one of each other size (512 KB in
// all); other sizes come from and go back to the heap.
constexpr int SpareSlots = 6;
constexpr int32_t SpareSizes[SpareSlots] = {TVYRBufferedStream::FirstBlockSize, TVYRBufferedStream::FirstBlockSize,
    TVYRBufferedStream::FirstBlockSize << 1, TVYRBufferedStream::FirstBlockSize << 2, TVYRBufferedStream::FirstBlockSize << 3,
    TVYRBufferedStream::FirstBlockSize << 4};
std::atomic<uint8_t*> GSpareBlocks[SpareSlots];

uint8_t* TakeBlock(int32_t ASize)
{
  for (int i = 0; i < SpareSlots; ++i)
    if (SpareSizes[i] == ASize)
      if (uint8_t* block = GSpareBlocks[i].exchange(nullptr, std::memory_order_acquire))
        return block;
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(ASize)));
}

void GiveBlock(uint8_t* ABlock, int32_t ASize)
{
  if (!ABlock)
    return;
  for (int i = 0; i < SpareSlots; ++i)
  {
    uint8_t* empty = nullptr;
    if (SpareSizes[i] == ASize && GSpareBlocks[i].compare_exchange_strong(empty, ABlock, std::memory_order_release))
      return;
  }
  std::free(ABlock);
}
} // namespace

void VYR_Utils_Stream_Finalization()
{
  for (std::atomic<uint8_t*>& spare : GSpareBlocks)
    std::free(spare.exchange(nullptr));
}

TVYRBufferedStream::TVYRBufferedStream(TStream* AStream, TStreamOwnership AOwnership, int32_t ABufferSize)
    : TVYRStreamWrapper(AStream, AOwnership)
{
  // No destructor runs for a failed constructor: free what this object owns here.
  TLeaveGuard undo([this, AStream, AOwnership] {
    GiveBlock(FBlock, FBlockSize);
    FBlock = nullptr;
    if (AOwnership == soOwned && AStream)
      vyStreamFreeAfterFailure(AStream);
  });
  FCapacity = ABufferSize < MinBufferSize ? DefaultBufferSize : ABufferSize;
  SetBlockSize(std::min(FCapacity, FirstBlockSize), false);
  BufferNextBlock();
  undo.Dismiss();
}

TVYRBufferedStream::~TVYRBufferedStream()
{
  GiveBlock(FBlock, FBlockSize);
  FBlock = nullptr;
  DropSecondBlock();
}

void TVYRBufferedStream::SetBlockSize(int32_t ASize, bool AKeep)
{
  if (ASize <= FBlockSize)
    return;
  // No zero fill: only the used bytes are ever read.
  uint8_t* block;
  if (AKeep)
    block = static_cast<uint8_t*>(std::realloc(FBlock, static_cast<size_t>(ASize)));
  else
  {
    GiveBlock(FBlock, FBlockSize);
    FBlock = nullptr;
    FBlockSize = 0;
    FUsed = 0;
    block = TakeBlock(ASize);
  }
  if (!block)
    OutOfMemoryError();
  FBlock = block;
  FBlockSize = ASize;
}

void TVYRBufferedStream::BeforeDestruction()
{
  if (FModified)
  {
    if (FDestroyFailed)
      FModified = false; // the failure was reported by the first attempt
    else
    {
      TFailureGuard failed([this] { FDestroyFailed = true; });
      BufferCheckSaveChanges();
    }
  }
  inherited::BeforeDestruction();
}

void TVYRBufferedStream::BufferCheckSaveChanges()
{
  if (!FModified)
    return;
  FStream->Seek(FBufferOffset, soBeginning);
  FStream->WriteBuffer(FBlock, FUsed);
  // Only now: a failed write keeps the changes for another attempt.
  FModified = false;
}

void TVYRBufferedStream::DropSecondBlock()
{
  GiveBlock(FSecond, FSecondSize);
  FSecond = nullptr;
  FSecondSize = 0;
  FSecondUsed = 0;
}

bool TVYRBufferedStream::UseSecondBlock()
{
  if (FSecondUsed <= 0 || FPosition < FSecondOffset || FPosition >= FSecondOffset + FSecondUsed)
    return false;
  BufferCheckSaveChanges();
  std::swap(FBlock, FSecond);
  std::swap(FBlockSize, FSecondSize);
  std::swap(FBufferOffset, FSecondOffset);
  std::swap(FUsed, FSecondUsed);
  return true;
}

void TVYRBufferedStream::BufferNextBlock(bool AKeepBlock)
{
  BufferCheckSaveChanges();
  // A load right behind a full block doubles the block: a stream read on and on soon reads in
  // blocks of the full buffer size. A load elsewhere (a tag reader's seek to the end of the
  // file, or back to a header) keeps the size: growing there would make a large block, often
  // fresh memory from the system, for every small file read that way.
  const bool readingOn = FPosition == FBufferOffset + FUsed && FUsed == FBlockSize;
  const int32_t size =
    FLoads > 0 && readingOn && FBlockSize < FCapacity ? (FBlockSize > FCapacity / 2 ? FCapacity : FBlockSize * 2) : FBlockSize;
  if (AKeepBlock && FUsed > 0)
  {
    // The block left becomes the second block, and the last second block's memory takes the
    // load when it is large enough.
    std::swap(FBlock, FSecond);
    std::swap(FBlockSize, FSecondSize);
    FSecondOffset = FBufferOffset;
    FSecondUsed = FUsed;
  }
  FUsed = 0;
  SetBlockSize(size, false);
  ++FLoads;
  FBufferOffset = FPosition;
  FStream->Seek(FBufferOffset, soBeginning);
  FUsed = std::clamp(FStream->Read(FBlock, FBlockSize), 0, FBlockSize);
  FModified = false;
}

int32_t TVYRBufferedStream::Read(void* ABuffer, int32_t ACount)
{
  // The common case: the whole read lies inside the block.
  const int64_t at = FPosition - FBufferOffset;
  if (at >= 0 && ACount > 0 && at + ACount <= FUsed)
  {
    std::memcpy(ABuffer, FBlock + at, static_cast<size_t>(ACount));
    FPosition += ACount;
    return ACount;
  }
  auto* dst = static_cast<uint8_t*>(ABuffer);
  int32_t done = 0;
  while (done < ACount)
  {
    int64_t inBuffer = FPosition - FBufferOffset;
    int32_t used = FUsed;
    if (inBuffer < 0 || inBuffer >= used)
    {
      // At the end of changed bytes that run past the wrapped stream's end there is nothing
      // more to read: do not write the block out just to find that.
      if (FModified && inBuffer == used && FPosition >= FStream->Size())
        break;
      int32_t left = ACount - done;
      if (left >= FBlockSize)
      {
        // A read of a whole block or more goes straight to the wrapped stream; the block
        // still mirrors it, since reading changes nothing.
        BufferCheckSaveChanges();
        FStream->Seek(FPosition, soBeginning);
        int32_t n = FStream->Read(dst + done, left);
        if (n <= 0)
          break;
        FPosition += n;
        done += n;
        continue;
      }
      if (UseSecondBlock())
        continue;
      BufferNextBlock(true);
      if (FUsed == 0)
        break;
      continue;
    }
    int32_t n = static_cast<int32_t>(std::min<int64_t>(ACount - done, used - inBuffer));
    std::memcpy(dst + done, FBlock + inBuffer, static_cast<size_t>(n));
    FPosition += n;
    done += n;
  }
  return done;
}

int32_t TVYRBufferedStream::Write(const void* ABuffer, int32_t ACount)
{
  auto* src = static_cast<const uint8_t*>(ABuffer);
  int32_t done = 0;
  // Writing gets the whole buffer at once; the bytes read so far stay in the block. The second
  // block would no longer mirror the bytes written.
  if (ACount > 0)
  {
    DropSecondBlock();
    SetBlockSize(FCapacity, true);
  }
  const int32_t capacity = FBlockSize;
  while (done < ACount)
  {
    int64_t inBuffer = FPosition - FBufferOffset;
    // Outside the block, or behind a gap after its valid bytes (which would not mirror the
    // wrapped stream): load the block at the position.
    if (inBuffer < 0 || inBuffer >= capacity || inBuffer > FUsed)
    {
      int32_t left = ACount - done;
      if (left >= capacity)
      {
        // A write of a whole block or more goes straight to the wrapped stream.
        BufferCheckSaveChanges();
        FStream->Seek(FPosition, soBeginning);
        FStream->WriteBuffer(src + done, left);
        if (FPosition < FBufferOffset + FUsed && FPosition + left > FBufferOffset)
          FUsed = 0; // the block no longer mirrors those bytes
        FPosition += left;
        done += left;
        break;
      }
      BufferNextBlock();
      inBuffer = 0;
    }
    int32_t n = static_cast<int32_t>(std::min<int64_t>(ACount - done, capacity - inBuffer));
    std::memcpy(FBlock + inBuffer, src + done, static_cast<size_t>(n));
    if (inBuffer + n > FUsed)
      FUsed = static_cast<int32_t>(inBuffer + n);
    FModified = true;
    FPosition += n;
    done += n;
  }
  return ACount;
}

int64_t TVYRBufferedStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  int64_t target;
  switch (AOrigin)
  {
  case soBeginning:
    target = AOffset;
    break;
  case soCurrent:
    if (AOffset == 0)
      return FPosition;
    target = FPosition + AOffset;
    break;
  default:
    target = Size() + AOffset;
    break;
  }
  if (target < 0)
    target = 0;
  // Bytes inside the block exist for sure; only a target beyond them needs the size.
  else if (target > FBufferOffset + FUsed)
    target = std::min(target, Size());
  FPosition = target;
  return FPosition;
}

int64_t TVYRBufferedStream::Size()
{
  int64_t size = FStream->Size();
  if (FModified)
    size = std::max(size, FBufferOffset + FUsed);
  return size;
}

void TVYRBufferedStream::SetSize(int64_t ANewSize)
{
  if (ANewSize < 0)
    ANewSize = 0;
  DropSecondBlock();
  if (FBufferOffset + FUsed > ANewSize)
  {
    FUsed = static_cast<int32_t>(std::clamp<int64_t>(ANewSize - FBufferOffset, 0, FBlockSize));
    if (FUsed == 0)
      FModified = false;
  }
  FStream->SetSize(ANewSize);
  if (FPosition > ANewSize)
    FPosition = ANewSize;
}

// ---------------------------------------------------------------------------------------------
// TVYRSubStream

TVYRSubStream::TVYRSubStream(TStream* AStream, int64_t AOffset, int64_t ASize, TStreamOwnership AOwnership)
    : TVYRStreamWrapper(AStream, AOwnership)
{
  int64_t total = AStream->Size();
  FOffset = std::clamp<int64_t>(AOffset, 0, total);
  FSize = std::clamp<int64_t>(ASize, 0, total - FOffset);
  FLock = New<TVYRCriticalSection>(this, L"SubStream");
}

TVYRSubStream::~TVYRSubStream()
{
  FreeAndNil(FLock);
}

int32_t TVYRSubStream::Read(void* ABuffer, int32_t ACount)
{
  TVYRLockScope lock(FLock);
  int32_t count = static_cast<int32_t>(std::min<int64_t>(ACount, FSize - FPosition));
  if (count <= 0)
    return 0;
  FStream->Seek(FOffset + FPosition, soBeginning);
  int32_t n = FStream->Read(ABuffer, count);
  if (n <= 0)
    return 0;
  FPosition += n;
  return n;
}

int32_t TVYRSubStream::Write(const void*, int32_t)
{
  RaiseCannotModifyReadOnlyStream();
}

void TVYRSubStream::SetSize(int64_t)
{
  RaiseCannotModifyReadOnlyStream();
}

int64_t TVYRSubStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  int64_t target = AOrigin == soBeginning ? AOffset : AOrigin == soCurrent ? FPosition + AOffset : FSize + AOffset;
  FPosition = std::clamp<int64_t>(target, 0, FSize);
  return FPosition;
}
