/*
 * Manages raw byte storage in several shapes. The linear buffers keep 0 <= used <= size by
 * clamping whatever the caller passes, and their variants add a cursor or removal from the front.
 * The ring is used in pairs of calls: Begin offers one contiguous region, the caller copies
 * outside the lock, and End commits the count. The bit reader walks foreign bytes by a bit
 * position, and the container wraps a memory stream whose resizing and size query take a lock that
 * callers can also hold themselves.
 */
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Threading.Primitives.h"
#include "VYR.Utils.FileSystem.Streams.h"

#include <algorithm>
#include <cstdlib>

VYR_IMPLEMENT_CLASS(TVYRByteBuffer, TObject)
VYR_IMPLEMENT_CLASS(TVYRPositionedByteBuffer, TVYRByteBuffer)
VYR_IMPLEMENT_CLASS(TVYRRemovableByteBuffer, TVYRByteBuffer)
VYR_IMPLEMENT_CLASS(TVYRCircularByteBuffer, TObject)
VYR_IMPLEMENT_CLASS(TVYRBitStream, TObject)
VYR_IMPLEMENT_CLASS(TVYRDataContainer, TVYRInterfacedObject)

namespace
{
// Returns null for a size of 0 or less, so an empty buffer has no block at all and callers must
// test the size or pointer before touching bytes. The block comes from calloc because the
// destructors release it with free.
uint8_t* AllocZeroed(int32_t ASize)
{
  if (ASize <= 0)
    return nullptr;
  auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(ASize), 1));
  if (!p)
    OutOfMemoryError();
  return p;
}

[[noreturn]] void BitsIndexError()
{
  throw EInvalidArgument(L"Bits index out of range");
}

// The size of a whole stream for a container, whose count is 32-bit: a larger stream is more
// than it can hold, and cutting the count would load only a part of the stream as if it were
// all of it.
int32_t ContainerSize(int64_t AStreamSize)
{
  if (AStreamSize > INT32_MAX)
    OutOfMemoryError();
  return static_cast<int32_t>(AStreamSize);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRByteBuffer

TVYRByteBuffer::TVYRByteBuffer(int32_t ASize)
{
  // The error names the class actually made, which is known only once construction is done.
  if (ASize < 0)
  {
    // FData stays null and FSize 0, so the destructor still has a valid state to release when
    // AfterConstruction raises.
    FBadSize = true;
    return;
  }
  FData = AllocZeroed(ASize);
  FSize = ASize;
}

// The adopted bytes do not count as used: FUsed starts at 0 until SetUsed is called. A negative
// size becomes 0 here and raises nothing, unlike in the other constructor.
TVYRByteBuffer::TVYRByteBuffer(uint8_t* AData, int32_t ASize) : FData(AData), FSize(ASize < 0 ? 0 : ASize) {}

TVYRByteBuffer::~TVYRByteBuffer()
{
  std::free(FData);
}

void TVYRByteBuffer::AfterConstruction()
{
  inherited::AfterConstruction();
  if (FBadSize)
    throw EInvalidArgument(ClassName());
}

// The new block is allocated before the old one is freed, so a failed allocation leaves FData and
// FSize as they were. With 6 bytes used, resizing to 4 keeps 4 bytes and resizing to 20 keeps 6.
// Pointers taken from Data() are stale after a real change of size.
void TVYRByteBuffer::SetSize(int32_t ANewSize)
{
  if (ANewSize == FSize || ANewSize < 0)
    return;
  if (FUsed == 0 || ANewSize == 0)
  {
    FUsed = 0;
    uint8_t* fresh = AllocZeroed(ANewSize);
    std::free(FData);
    FData = fresh;
  }
  else
  {
    FUsed = std::min(FUsed, ANewSize);
    uint8_t* fresh = AllocZeroed(ANewSize);
    std::memcpy(fresh, FData, static_cast<size_t>(FUsed));
    std::free(FData);
    FData = fresh;
  }
  FSize = ANewSize;
}

int32_t TVYRByteBuffer::SetUsed(int32_t ACount)
{
  FUsed = std::clamp(ACount, 0, FSize);
  return FUsed;
}

void TVYRByteBuffer::Flush(bool AClear)
{
  if (AClear && FData)
    std::memset(FData, 0, static_cast<size_t>(FSize));
  FUsed = 0;
}

bool TVYRByteBuffer::Equals(const TObject* AObj) const
{
  if (!AObj || AObj->ClassType() != ClassType())
    return false;
  // The cast holds only because the exact class was compared above. FUsed takes no part in the
  // result.
  auto* other = static_cast<const TVYRByteBuffer*>(AObj);
  return other->FSize == FSize && (FSize == 0 || std::memcmp(other->FData, FData, static_cast<size_t>(FSize)) == 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRPositionedByteBuffer

int32_t TVYRPositionedByteBuffer::SetCursor(int32_t APosition)
{
  // SetUsed can later drop FUsed below this value without touching the cursor, which is why
  // Cursor() limits it again on reading.
  FCursor = std::clamp(APosition, 0, FUsed);
  return FCursor;
}

void TVYRPositionedByteBuffer::Flush(bool AClear)
{
  inherited::Flush(AClear);
  FCursor = 0;
}

// ---------------------------------------------------------------------------------------------
// TVYRRemovableByteBuffer

void TVYRRemovableByteBuffer::Remove(int32_t ACount)
{
  // A negative count becomes 0 and removes nothing. With 10 bytes used and a count of 3, the 7
  // bytes at offset 3 move to offset 0; source and target overlap, hence memmove.
  int32_t n = std::clamp(ACount, 0, FUsed);
  if (n == 0)
    return;
  FUsed -= n;
  if (FUsed > 0)
    std::memmove(FData, FData + n, static_cast<size_t>(FUsed));
}

int32_t TVYRRemovableByteBuffer::MoveTo(void* ATarget, int32_t ACount)
{
  int32_t n = std::clamp(ACount, 0, FUsed);
  if (n > 0)
  {
    std::memcpy(ATarget, FData, static_cast<size_t>(n));
    Remove(n);
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// TVYRCircularByteBuffer

TVYRCircularByteBuffer::TVYRCircularByteBuffer(int32_t ASize)
{
  FSize = ASize < 0 ? 0 : ASize;
  FData = AllocZeroed(FSize);
  FLock = New<TVYRCriticalSection>(this, L"CircularByteBuffer");
  // Limits one offer of BeginWrite, not the ring's content: a ring of 1000 bytes offers at most
  // 250 at a time.
  FLargestWriteBlock = FSize / 4;
}

TVYRCircularByteBuffer::~TVYRCircularByteBuffer()
{
  FreeAndNil(FLock);
  std::free(FData);
}

// Counts only up to the end of the block. With size 100, read cursor 70, write cursor 20 and the
// wrapped flag set, this gives 30, although GetDataAmount reports 50; the other 20 start at offset
// 0 and come with the next read.
int32_t TVYRCircularByteBuffer::SafeGetAvailableDataForRead() const
{
  return FWrapped ? FSize - FReadCursor : FWriteCursor - FReadCursor;
}

// Equal cursors mean full when wrapped (0 free) and empty when not, so the flag decides which
// formula applies.
int32_t TVYRCircularByteBuffer::SafeGetAvailableDataForWrite() const
{
  return FWrapped ? FReadCursor - FWriteCursor : FSize - FWriteCursor;
}

// Reserves nothing: the cursor moves only in EndWrite, so a second call before it offers the same
// place again.
bool TVYRCircularByteBuffer::BeginWrite(uint8_t*& APtr, int32_t& ACount)
{
  TVYRLockScope lock(FLock);
  APtr = FData + FWriteCursor;
  ACount = std::min(SafeGetAvailableDataForWrite(), FLargestWriteBlock);
  return ACount > 0;
}

void TVYRCircularByteBuffer::EndWrite(int32_t ACount)
{
  TVYRLockScope lock(FLock);
  // A commit beyond the free run would move the cursor over unread bytes or off the block.
  ACount = std::min(ACount, SafeGetAvailableDataForWrite());
  if (ACount <= 0)
    return;
  FWriteCursor += ACount;
  // The write cursor reaches the end only while unwrapped, since a wrapped one stops at the read
  // cursor. Going back to 0 at once keeps both cursors below FSize between calls.
  if (FWriteCursor >= FSize)
  {
    FWriteCursor = 0;
    FWrapped = true;
  }
}

bool TVYRCircularByteBuffer::BeginRead(uint8_t*& APtr, int32_t& ACount)
{
  TVYRLockScope lock(FLock);
  APtr = FData + FReadCursor;
  ACount = SafeGetAvailableDataForRead();
  return ACount > 0;
}

void TVYRCircularByteBuffer::EndRead(int32_t ACount)
{
  TVYRLockScope lock(FLock);
  ACount = std::min(ACount, SafeGetAvailableDataForRead());
  if (ACount <= 0)
    return;
  FReadCursor += ACount;
  // Only a wrapped ring lets the reader get this far. Both cursors are then on the same lap again,
  // so the flag is cleared.
  if (FReadCursor >= FSize)
  {
    FReadCursor = 0;
    FWrapped = false;
  }
}

int32_t TVYRCircularByteBuffer::GetDataAmount()
{
  TVYRLockScope lock(FLock);
  return FWrapped ? FWriteCursor + FSize - FReadCursor : FWriteCursor - FReadCursor;
}

bool TVYRCircularByteBuffer::GetHasDataForWrite()
{
  TVYRLockScope lock(FLock);
  return SafeGetAvailableDataForWrite() != 0;
}

void TVYRCircularByteBuffer::Flush()
{
  TVYRLockScope lock(FLock);
  FReadCursor = 0;
  FWriteCursor = 0;
  FWrapped = false;
}

void TVYRCircularByteBuffer::Compact(int32_t ACount)
{
  TVYRLockScope lock(FLock);
  // Only the run up to the end of the block can be kept; in a wrapped ring the bytes stored from
  // offset 0 are dropped or overwritten. Both sides' regions become invalid, so no read or write
  // may be in progress.
  int32_t n = std::clamp(ACount, 0, SafeGetAvailableDataForRead());
  if (n > 0 && FReadCursor > 0)
    std::memmove(FData, FData + FReadCursor, static_cast<size_t>(n));
  FReadCursor = 0;
  FWriteCursor = n;
  FWrapped = false;
  // A full ring is told apart from an empty one by the wrapped flag, never by a cursor at the end.
  if (FWriteCursor >= FSize && FSize > 0)
  {
    FWriteCursor = 0;
    FWrapped = true;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRBitStream

uint32_t TVYRBitStream::Read(uint8_t ACount)
{
  // Comparing with the remaining bits, rather than adding to the position, cannot overflow.
  if (ACount == 0 || ACount > FSize - FPosition)
    BitsIndexError();
  uint32_t result = 0;
  int32_t pos = FPosition;
  int32_t left = ACount;
  while (left > 0)
  {
    int32_t inByte = 8 - (pos & 7);
    int32_t take = std::min(inByte, left);
    // Takes the highest unread bits of the byte. For byte 10110100 at bit 2 with 3 bits wanted,
    // inByte is 6 and take is 3; shifting right by 3 and masking with 7 gives 110, which is 6. A
    // field that crosses a byte border is joined over several rounds.
    uint32_t bits = (static_cast<uint32_t>(FData[pos >> 3]) >> (inByte - take)) & ((1u << take) - 1);
    result = (result << take) | bits;
    pos += take;
    left -= take;
  }
  FPosition = pos;
  return result;
}

void TVYRBitStream::Skip(int32_t ACount)
{
  // Skip counts come from the data itself: the sum must not wrap round into the valid range.
  const int64_t target = int64_t(FPosition) + ACount;
  // -1 stands for any target out of range, so SetPosition raises the error and the position stays
  // unchanged.
  SetPosition(target < 0 || target > FSize ? -1 : static_cast<int32_t>(target));
}

void TVYRBitStream::SetPosition(int32_t APosition)
{
  if (APosition < 0 || APosition > FSize)
    BitsIndexError();
  FPosition = APosition;
}

// ---------------------------------------------------------------------------------------------
// TVYRDataContainer

TVYRDataContainer::TVYRDataContainer()
{
  FData = New<TMemoryStream>();
  FLock = New<TVYRCriticalSection>(this, String(L"TVYRDataContainer") + L".Lock");
}

TVYRDataContainer::TVYRDataContainer(TStream* AStream, int32_t ASize) : TVYRDataContainer()
{
  LoadFrom(AStream, ASize);
}

TVYRDataContainer::TVYRDataContainer(TStream* AStream) : TVYRDataContainer()
{
  // LoadFrom measures what is left from the current position, so the whole size passes its check
  // only after this rewind.
  AStream->SetPosition(0);
  LoadFrom(AStream, ContainerSize(AStream->Size()));
}

TVYRDataContainer::TVYRDataContainer(const String& AFileName) : TVYRDataContainer()
{
  // The delegated constructor has finished, so the destructor frees the members if this fails.
  TVYRFileStream* stream = New<TVYRFileStream>(AFileName, fmOpenRead | fmShareDenyNone);
  TFreeGuard freeStream(stream);
  LoadFrom(stream, ContainerSize(stream->Size()));
}

TVYRDataContainer::~TVYRDataContainer()
{
  FreeAndNil(FLock);
  FreeAndNil(FData);
}

void TVYRDataContainer::LoadFrom(TStream* AStream, int32_t ASize)
{
  // A size from a damaged file must fail as the short read it is, before the block is allocated.
  if (ASize > AStream->Size() - AStream->Position())
    RaiseStreamReadError();
  // Gives the memory stream its full size first, because the read below writes straight into its
  // block. The filling runs without the lock, as LoadFrom is called only from the constructors.
  SetDataSize(ASize);
  if (ASize > 0)
    AStream->ReadBuffer(FData->Memory(), ASize);
}

// Takes no lock. The pointer holds only until the size next changes, so callers that share the
// container should keep LockData around its use.
void* TVYRDataContainer::GetDataPtr()
{
  return FData->Memory();
}

int32_t TVYRDataContainer::GetDataSize()
{
  TVYRLockScope lock(FLock);
  return static_cast<int32_t>(FData->Size());
}

TMemoryStream* TVYRDataContainer::GetDataUnsafe()
{
  return FData;
}

bool TVYRDataContainer::SetDataSize(int32_t ASize)
{
  TVYRLockScope lock(FLock);
  FData->SetSize(ASize);
  if (ASize > 0)
    std::memset(FData->Memory(), 0, static_cast<size_t>(ASize));
  return true;
}

// Each call must be matched by UnlockData, also when an exception passes, or other threads stay
// blocked in the methods that take this lock.
TMemoryStream* TVYRDataContainer::LockData()
{
  FLock->Enter();
  return FData;
}

void TVYRDataContainer::UnlockData()
{
  FLock->Leave();
}

bool vyCompare(IVYRDataContainer* A, IVYRDataContainer* B)
{
  if (A == B)
    return true;
  if (!A || !B)
    return false;
  // The size is compared first, so memcmp never reads past the shorter block and is not called for
  // empty ones.
  int32_t size = A->GetDataSize();
  return size == B->GetDataSize() && (size <= 0 || std::memcmp(A->GetDataPtr(), B->GetDataPtr(), static_cast<size_t>(size)) == 0);
}
