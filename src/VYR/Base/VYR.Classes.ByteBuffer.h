// Small byte containers: an owned block with a used count (and its variants with a read cursor
// and with removal from the front), a ring buffer for one producer and one consumer, a reader of
// bit fields, and the reference-counted, lock-protected byte block in which pictures and other
// binary values travel.
#pragma once
#include "Layer.Base.Streams.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.h"

class TVYRCriticalSection;

// ---------------------------------------------------------------------------------------------
// Byte buffers. Blocks live on the C run-time heap (calloc/free): a block handed to a buffer
// must come from there.

class VYR_API TVYRByteBuffer : public TObject
{
  VYR_CLASS(TVYRByteBuffer, TObject)
public:
  // A zero-filled block of ASize bytes, nothing used. A negative size raises EInvalidArgument
  // with the class name as its message.
  explicit TVYRByteBuffer(int32_t ASize);
  // Adopts ASize bytes at AData (no copy); the buffer frees them.
  TVYRByteBuffer(uint8_t* AData, int32_t ASize);
  ~TVYRByteBuffer() override;
  void AfterConstruction() override;

  uint8_t* Data() const { return FData; }
  int32_t Size() const { return FSize; }
  // Keeps the used bytes that fit; new bytes are zero. Negative sizes are ignored.
  void SetSize(int32_t ANewSize);
  int32_t Used() const { return FUsed; }
  // Clamped to 0..Size; returns the value set.
  int32_t SetUsed(int32_t ACount);
  int32_t GetUnused() const { return FSize - FUsed; }
  // Nothing used; with AClear the whole block is zeroed first.
  virtual void Flush(bool AClear = false);
  // Same class, same size, same bytes over the whole block.
  bool Equals(const TObject* AObj) const override;

protected:
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
  int32_t FUsed = 0;

private:
  bool FBadSize = false;
};

// A byte buffer with a read cursor (0 <= cursor <= used).
class VYR_API TVYRPositionedByteBuffer : public TVYRByteBuffer
{
  VYR_CLASS(TVYRPositionedByteBuffer, TVYRByteBuffer)
public:
  using TVYRByteBuffer::TVYRByteBuffer;

  int32_t Cursor() const { return FCursor < FUsed ? FCursor : FUsed; }
  // Clamped to 0..Used; returns the value set.
  int32_t SetCursor(int32_t APosition);
  int32_t GetAvailable() const { return FUsed - Cursor(); }
  void Flush(bool AClear = false) override;

private:
  int32_t FCursor = 0;
};

// A byte buffer whose used bytes can be taken from the front.
class VYR_API TVYRRemovableByteBuffer : public TVYRByteBuffer
{
  VYR_CLASS(TVYRRemovableByteBuffer, TVYRByteBuffer)
public:
  using TVYRByteBuffer::TVYRByteBuffer;

  // Drops the first min(ACount, Used) bytes; the rest moves to the start.
  void Remove(int32_t ACount);
  // Copies the first min(ACount, Used) bytes to ATarget, removes them and returns their count.
  int32_t MoveTo(void* ATarget, int32_t ACount);
};

// ---------------------------------------------------------------------------------------------
// A ring buffer for one producer and one consumer on different threads. The lock guards only
// the cursors; each side copies its bytes outside it, into or out of the region it was offered.

class VYR_API TVYRCircularByteBuffer : public TObject
{
  VYR_CLASS(TVYRCircularByteBuffer, TObject)
public:
  explicit TVYRCircularByteBuffer(int32_t ASize);
  ~TVYRCircularByteBuffer() override;

  int32_t Size() const { return FSize; }
  // The place and length that may be written in one piece: the free run at the write cursor,
  // at most a quarter of the ring. True when ACount > 0.
  bool BeginWrite(uint8_t*& APtr, int32_t& ACount);
  // Commits ACount bytes written (never more than the free run at the write cursor).
  void EndWrite(int32_t ACount);
  // The stored run at the read cursor. True when ACount > 0.
  bool BeginRead(uint8_t*& APtr, int32_t& ACount);
  // Consumes ACount bytes (never more than the stored run at the read cursor).
  void EndRead(int32_t ACount);
  int32_t GetDataAmount();
  bool GetHasDataForWrite();
  // The contiguous counts, without the lock (for callers that hold it).
  int32_t SafeGetAvailableDataForRead() const;
  int32_t SafeGetAvailableDataForWrite() const;
  void Flush();
  // Keeps min(ACount, the stored run at the read cursor) bytes, moved to the start of the
  // block, as the whole content.
  void Compact(int32_t ACount);
  TVYRCriticalSection* Lock() const { return FLock; }

private:
  uint8_t* FData = nullptr;
  int32_t FSize = 0;
  TVYRCriticalSection* FLock = nullptr;
  bool FWrapped = false;
  int32_t FReadCursor = 0;
  int32_t FLargestWriteBlock = 0;
  int32_t FWriteCursor = 0;
};

// ---------------------------------------------------------------------------------------------
// Reads bit fields, most significant bit first, from the caller's bytes (not owned).

class VYR_API TVYRBitStream : public TObject
{
  VYR_CLASS(TVYRBitStream, TObject)
public:
  TVYRBitStream(const void* AData, int32_t ASizeInBits)
      : FData(static_cast<const uint8_t*>(AData)), FSize(ASizeInBits < 0 ? 0 : ASizeInBits)
  {
  }

  // ACount bits (1 to 32 for a meaningful result) shifted in at the low end. A count of 0 or one
  // that would pass the end raises EInvalidArgument "Bits index out of range".
  uint32_t Read(uint8_t ACount);
  void Skip(int32_t ACount);
  int32_t Position() const { return FPosition; }
  // 0 to Size inclusive; anything else raises EInvalidArgument "Bits index out of range".
  void SetPosition(int32_t APosition);
  int32_t Size() const { return FSize; }
  int32_t GetRemain() const { return FSize - FPosition; }

private:
  const uint8_t* FData;
  int32_t FPosition = 0;
  int32_t FSize;
};

// ---------------------------------------------------------------------------------------------
// Reference-counted, lock-protected byte block.

struct IVYRDataContainer : IUnknown
{
  virtual void* GetDataPtr() = 0;
  virtual int32_t GetDataSize() = 0;
  virtual TMemoryStream* GetDataUnsafe() = 0;
  virtual bool SetDataSize(int32_t ASize) = 0;
  virtual TMemoryStream* LockData() = 0;
  virtual void UnlockData() = 0;
};
VYR_DECLARE_IID(IVYRDataContainer, 0x8e2f4a10, 0x5c1d, 0x4b7e, 0xa3, 0x6f, 0x1d, 0x90, 0x42, 0x7b, 0x11, 0x23)

class VYR_API TVYRDataContainer : public TVYRInterfacedObject, public IVYRDataContainer
{
  VYR_CLASS(TVYRDataContainer, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDataContainer)
  VYR_INTERFACES_END
public:
  TVYRDataContainer();
  // ASize zero-filled bytes, then exactly ASize bytes read from AStream's position (the read
  // error when the stream holds fewer).
  TVYRDataContainer(TStream* AStream, int32_t ASize);
  // All of AStream, from its start; EOutOfMemory for a stream beyond the 32-bit count.
  explicit TVYRDataContainer(TStream* AStream);
  // The whole file (shared for reading and writing); EFOpenError when it cannot be opened,
  // EOutOfMemory for a file beyond the 32-bit count.
  explicit TVYRDataContainer(const String& AFileName);
  ~TVYRDataContainer() override;

  void* GetDataPtr() override;
  int32_t GetDataSize() override;
  TMemoryStream* GetDataUnsafe() override;
  // Sets the size and zero-fills everything: the previous content is not kept.
  bool SetDataSize(int32_t ASize) override;
  TMemoryStream* LockData() override;
  void UnlockData() override;

private:
  void LoadFrom(TStream* AStream, int32_t ASize);

  TMemoryStream* FData = nullptr;
  TVYRCriticalSection* FLock = nullptr;
};

// Same reference, or both present with the same size and bytes.
VYR_API bool vyCompare(IVYRDataContainer* A, IVYRDataContainer* B);
inline bool vyCompare(const TComPtr<IVYRDataContainer>& A, const TComPtr<IVYRDataContainer>& B)
{
  return vyCompare(A.Get(), B.Get());
}
