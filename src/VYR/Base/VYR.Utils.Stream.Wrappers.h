// Module VYR.Utils.Stream, its stream classes that the file streams build on: a forwarding
// wrapper, a block-cached stream and a read-only window. The stream helper, the free stream
// routines, memory streams and containers are in VYR.Utils.Stream.h, a layer above.
#pragma once
#include "Layer.Base.Streams.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.h"

class TVYRCriticalSection;

// ---------------------------------------------------------------------------------------------
// Stream classes

// Raised by writes and size changes of read-only streams.
class VYR_API EVYRCannotModifyReadOnlyStream : public EInvalidOperation
{
  VYR_CLASS(EVYRCannotModifyReadOnlyStream, EInvalidOperation)
public:
  EVYRCannotModifyReadOnlyStream() : EInvalidOperation(L"You cannot modify read-only stream") {}
};

[[noreturn]] VYR_API void RaiseCannotModifyReadOnlyStream();

// Forwards every operation to the wrapped stream; has no position of its own.
class VYR_API TVYRStreamWrapper : public TStream
{
  VYR_CLASS(TVYRStreamWrapper, TStream)
public:
  TVYRStreamWrapper(TStream* AStream, TStreamOwnership AOwnership) : FStream(AStream), FOwnership(AOwnership) {}
  // Frees an owned wrapped stream (its errors propagate; the wrapper then stays alive).
  void BeforeDestruction() override;

  int32_t Read(void* ABuffer, int32_t ACount) override { return FStream->Read(ABuffer, ACount); }
  int32_t Write(const void* ABuffer, int32_t ACount) override { return FStream->Write(ABuffer, ACount); }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override { return FStream->Seek(AOffset, AOrigin); }
  int64_t Size() override { return FStream->Size(); }
  void SetSize(int64_t ANewSize) override { FStream->SetSize(ANewSize); }

  TStream* WrappedStream() const { return FStream; }
  TStreamOwnership Ownership() const { return FOwnership; }
  // The innermost stream behind any number of wrappers.
  static TStream* Unwrap(TStream* AStream);

protected:
  TStream* FStream;
  TStreamOwnership FOwnership;
};

// A block cache over the wrapped stream. Reads and writes inside the block cost one memory copy;
// changes reach the wrapped stream when the block is written out (on leaving it, and at the
// latest when the stream is freed). Seeks are clamped to 0..Size.
// Reading starts with a small block that doubles with each further load up to the buffer size:
// opening a file to read its header costs about what the header does, and long reads still get
// whole blocks. The first write takes the whole buffer size at once.
// A read that leaves the block keeps it as a second block until the next such load: tag readers
// go back from a file's tail to its header, or on to a tag they have already found, and find
// those bytes without reading them again. A write or a change of size drops the second block.
class VYR_API TVYRBufferedStream : public TVYRStreamWrapper
{
  VYR_CLASS(TVYRBufferedStream, TVYRStreamWrapper)
public:
  static constexpr int32_t DefaultBufferSize = 262144;
  static constexpr int32_t MinBufferSize = 1024;
  static constexpr int32_t FirstBlockSize = 16384;

  // A buffer size below 1,024 bytes selects 262,144. Loads the first block.
  TVYRBufferedStream(TStream* AStream, TStreamOwnership AOwnership, int32_t ABufferSize = DefaultBufferSize);
  ~TVYRBufferedStream() override;
  // Writes the block out. A failure raises and keeps the object alive with its changes, so the
  // caller may free it again; that second attempt gives the changes up if it fails too.
  void BeforeDestruction() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override;
  // Cuts changes behind the new end out of the block first, so that writing the block out
  // later cannot extend the stream again.
  void SetSize(int64_t ANewSize) override;

  // Writes the block out when it holds changes; the block stays marked as changed until the
  // write has succeeded, and a failure raises.
  void BufferCheckSaveChanges();
  // Writes the block out if needed and loads the block that begins at the position (a block
  // twice as large as the last one, up to the buffer size). AKeepBlock keeps the block left as
  // the second block.
  void BufferNextBlock(bool AKeepBlock = false);
  // The largest block: the size given at construction.
  int32_t BufferSize() const { return FCapacity; }
  // The block as it is now (at most BufferSize).
  int32_t BlockSize() const { return FBlockSize; }

private:
  // Grows the block to ASize bytes; AKeep keeps its used bytes.
  void SetBlockSize(int32_t ASize, bool AKeep);
  // Makes the second block the block when it holds the position (the block left, written out
  // first, becomes the second block).
  bool UseSecondBlock();
  void DropSecondBlock();

  uint8_t* FBlock = nullptr;
  int32_t FBlockSize = 0;
  int32_t FUsed = 0;
  int32_t FCapacity = DefaultBufferSize;
  int32_t FLoads = 0;
  int64_t FBufferOffset = 0;
  // The second block: never changed, it holds FSecondUsed bytes of the wrapped stream from
  // FSecondOffset.
  uint8_t* FSecond = nullptr;
  int32_t FSecondSize = 0;
  int32_t FSecondUsed = 0;
  int64_t FSecondOffset = 0;
  bool FModified = false;
  bool FDestroyFailed = false;
  int64_t FPosition = 0;
};

// A read-only window onto part of the wrapped stream. Each seek-and-read pair on the wrapped
// stream runs under the window's own lock.
class VYR_API TVYRSubStream : public TVYRStreamWrapper
{
  VYR_CLASS(TVYRSubStream, TVYRStreamWrapper)
public:
  // Clipped to the wrapped stream's size at construction.
  TVYRSubStream(TStream* AStream, int64_t AOffset, int64_t ASize, TStreamOwnership AOwnership);
  ~TVYRSubStream() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t ANewSize) override;
  int64_t Offset() const { return FOffset; }

private:
  TVYRCriticalSection* FLock;
  int64_t FOffset;
  int64_t FPosition = 0;
  int64_t FSize;
};

// Gives the blocks that buffered streams keep for the next stream back to the heap (the module's
// shutdown, run by the library's initialisation table; not exported).
void VYR_Utils_Stream_Finalization();

// Frees a stream after an earlier failure (the action of a failure guard). A stream that refuses
// once is asked again: a buffered stream refuses when its unwritten changes fail to go out, which
// the failure that got here already tells, and the second time it gives them up. A second
// refusal goes on to the guard. Not exported.
void vyStreamFreeAfterFailure(TStream* AStream);
