/*
 * Checks the byte containers by driving them through small traced cases and comparing sizes,
 * contents and raised errors. The linear buffers are resized, marked as used and emptied; the ring
 * is filled and drained through paired Begin and End calls, on one thread and then on two. The bit
 * reader is stepped over known bit patterns, and the data container is loaded from streams, from
 * files and from a fake stream that only claims a size. Objects held as plain pointers are
 * released with Free, while containers held in TComPtr are released by it.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Classes.ByteBuffer.h"

#include <algorithm>
#include <thread>

namespace
{
// Copies the first ACount bytes without looking at Size or Used, so the caller must keep ACount
// within the block.
TBytes BufferBytes(const TVYRByteBuffer* B, int32_t ACount)
{
  return TBytes(B->Data(), B->Data() + ACount);
}
} // namespace

TEST(ByteBuffer, ResizeKeepsUsedBytesAndZeroFillsTheRest)
{
  TVYRByteBuffer* b = New<TVYRByteBuffer>(10);
  std::memcpy(b->Data(), "abcdefghij", 10);
  b->SetUsed(4);
  // Shrinking below the used count cuts that count as well: 4 used bytes in a block of 2 become 2.
  b->SetSize(2);
  EXPECT_EQ(2, b->Size());
  EXPECT_EQ(2, b->Used());
  EXPECT_EQ((TBytes{'a', 'b'}), BufferBytes(b, 2));
  b->SetUsed(2);
  b->SetSize(20);
  EXPECT_EQ(2, b->Used());
  // Growing from 2 to 20 keeps 'a' and 'b' and must give 18 zeros after them, with no trace of the
  // 'c' and 'd' that the shrink cut off.
  TBytes expected(20, 0);
  expected[0] = 'a';
  expected[1] = 'b';
  EXPECT_EQ(expected, BufferBytes(b, 20));
  b->SetSize(-1); // ignored
  EXPECT_EQ(20, b->Size());
  // SetUsed clamps to 0..Size and returns what it stored, so -1 gives 0 and 21 gives 20.
  EXPECT_EQ(0, b->SetUsed(-1));
  EXPECT_EQ(20, b->SetUsed(21));
  EXPECT_EQ(0, b->GetUnused());
  b->Flush(true);
  EXPECT_EQ(0, b->Used());
  EXPECT_EQ(TBytes(20, 0), BufferBytes(b, 20));
  // Nothing used: the block is replaced by a zero-filled one.
  b->SetSize(0);
  EXPECT_EQ(nullptr, b->Data());
  b->Free();
}

TEST(ByteBuffer, NegativeSizeNamesTheClassMade)
{
  // The constructor is expected to raise, so the result of New is dropped. The message has to
  // carry the class being made, not the base class, hence one case for each class.
  ExpectRaises<EInvalidArgument>([] { New<TVYRByteBuffer>(-1); }, L"TVYRByteBuffer");
  ExpectRaises<EInvalidArgument>([] { New<TVYRPositionedByteBuffer>(-5); }, L"TVYRPositionedByteBuffer");
}

TEST(ByteBuffer, EqualsComparesClassSizeAndWholeBlock)
{
  auto* a = New<TVYRByteBuffer>(4);
  auto* b = New<TVYRByteBuffer>(4);
  auto* c = New<TVYRRemovableByteBuffer>(4);
  // Neither block has been written to, so equality here rests on new blocks starting out with the
  // same contents.
  EXPECT_TRUE(a->Equals(b));
  EXPECT_FALSE(a->Equals(c)); // same bytes, other class
  b->Data()[3] = 1;           // unused bytes count too
  EXPECT_FALSE(a->Equals(b));
  a->Free();
  b->Free();
  c->Free();
}

TEST(ByteBuffer, PositionedBufferCursorStaysInsideUsedBytes)
{
  auto* b = New<TVYRPositionedByteBuffer>(8);
  b->SetUsed(5);
  // The upper limit is the used count of 5, not the block size of 8.
  EXPECT_EQ(5, b->SetCursor(9));
  EXPECT_EQ(0, b->GetAvailable());
  EXPECT_EQ(0, b->SetCursor(-3));
  EXPECT_EQ(3, b->SetCursor(3));
  EXPECT_EQ(2, b->GetAvailable());
  // Lowering the used count to 2 has to pull the cursor back from 3, otherwise the available
  // amount would be 2 - 3 = -1.
  b->SetUsed(2);
  EXPECT_EQ(2, b->Cursor());
  EXPECT_EQ(0, b->GetAvailable());
  b->Flush();
  EXPECT_EQ(0, b->Cursor());
  b->Free();
}

TEST(ByteBuffer, RemovableBufferMovesAndRemovesFromTheFront)
{
  auto* b = New<TVYRRemovableByteBuffer>(8);
  std::memcpy(b->Data(), "abcde", 5);
  b->SetUsed(5);
  char out[4] = {};
  // MoveTo copies to the caller and drops the same bytes from the front: 2 of 5 leave, and the
  // other 3 slide down to offset 0.
  EXPECT_EQ(2, b->MoveTo(out, 2));
  EXPECT_EQ(0, std::memcmp(out, "ab", 2));
  EXPECT_EQ(3, b->Used());
  EXPECT_EQ((TBytes{'c', 'd', 'e'}), BufferBytes(b, 3));
  EXPECT_EQ(0, b->MoveTo(out, -1));
  b->Remove(10);
  EXPECT_EQ(0, b->Used());
  EXPECT_EQ(8, b->GetUnused());
  b->Free();
}

TEST(CircularByteBuffer, FillsWrapsAndEmpties)
{
  auto* r = New<TVYRCircularByteBuffer>(16);
  uint8_t* p;
  int32_t n;
  // BeginWrite only offers a run and commits nothing, so the first call in the loop below is
  // offered the same 4 bytes again.
  ASSERT_TRUE(r->BeginWrite(p, n));
  EXPECT_EQ(4, n);
  for (int i = 0; i < 4; ++i)
  {
    ASSERT_TRUE(r->BeginWrite(p, n));
    std::memset(p, 'a' + i, static_cast<size_t>(n));
    r->EndWrite(n);
  }
  EXPECT_EQ(16, r->GetDataAmount());
  EXPECT_FALSE(r->BeginWrite(p, n));
  EXPECT_EQ(0, n);
  EXPECT_FALSE(r->GetHasDataForWrite());
  ASSERT_TRUE(r->BeginRead(p, n));
  EXPECT_EQ(16, n);
  EXPECT_EQ('a', p[0]);
  EXPECT_EQ('d', p[15]);
  r->EndRead(16);
  EXPECT_EQ(0, r->GetDataAmount());
  EXPECT_FALSE(r->BeginRead(p, n));

  // Read 6 of 8, write 12 more: the data wraps round the end of the block.
  r->Flush();
  for (int i = 0; i < 2; ++i)
  {
    r->BeginWrite(p, n);
    r->EndWrite(n);
  }
  // With 8 bytes written, reading 6 leaves 2 and puts the read place at 6. Writing 12 more moves
  // the write place from 8 to 20, which wraps to 4. That gives 2 + 12 = 14 bytes held, 16 - 6 = 10
  // readable in one run and 6 - 4 = 2 free.
  r->EndRead(6);
  int32_t written = 0;
  while (written < 12 && r->BeginWrite(p, n))
  {
    n = std::min(n, 12 - written);
    r->EndWrite(n);
    written += n;
  }
  EXPECT_EQ(12, written);
  EXPECT_EQ(14, r->GetDataAmount());
  EXPECT_EQ(10, r->SafeGetAvailableDataForRead()); // the run up to the end of the block
  EXPECT_EQ(2, r->SafeGetAvailableDataForWrite());
  r->Free();
}

TEST(CircularByteBuffer, CompactAndOvercommitKeepCursorsValid)
{
  auto* r = New<TVYRCircularByteBuffer>(16);
  uint8_t* p;
  int32_t n;
  // Committing more than offered stops at the free run instead of running off the block.
  r->BeginWrite(p, n);
  r->EndWrite(100);
  EXPECT_EQ(16, r->GetDataAmount());
  r->EndRead(100);
  EXPECT_EQ(0, r->GetDataAmount());

  // Compacting a full ring keeps it full (and not readable twice).
  r->Flush();
  for (int i = 0; i < 4; ++i)
  {
    r->BeginWrite(p, n);
    std::memset(p, '0' + i, 4);
    r->EndWrite(n);
  }
  // In a full ring the next write place equals the next read place, just as in an empty one. The
  // amount must therefore stay 16 after Compact and fall to 0 after one full read.
  r->Compact(100);
  EXPECT_EQ(16, r->GetDataAmount());
  r->EndRead(16);
  EXPECT_EQ(0, r->GetDataAmount());
  EXPECT_FALSE(r->BeginRead(p, n));

  // Compact moves the run at the read cursor to the start.
  r->Flush();
  r->BeginWrite(p, n);
  std::memcpy(p, "wxyz", 4);
  r->EndWrite(4);
  r->EndRead(1);
  // Three bytes, x, y and z, are unread at this point; the argument limits the run that is kept to
  // two, so z is no longer offered.
  r->Compact(2);
  ASSERT_TRUE(r->BeginRead(p, n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(0, std::memcmp(p, "xy", 2));
  r->Free();
}

TEST(CircularByteBuffer, ProducerAndConsumerThreadsMoveEveryByteInOrder)
{
  auto* r = New<TVYRCircularByteBuffer>(64);
  constexpr int32_t total = 200000;
  std::thread producer([&] {
    int32_t sent = 0;
    while (sent < total)
    {
      uint8_t* p;
      int32_t n;
      if (!r->BeginWrite(p, n))
      {
        Sleep(0);
        continue;
      }
      // Caps the last run so that exactly total bytes are sent; the consumer stops at that number
      // and compares its own count with it.
      n = std::min(n, total - sent);
      // Byte k of the whole transfer is k * 31 cut to 8 bits. As 31 is odd, 256 bytes in a row all
      // differ, so a byte lost, repeated or swapped with a neighbour shows up.
      for (int32_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>((sent + i) * 31);
      r->EndWrite(n);
      sent += n;
    }
  });
  int32_t received = 0;
  bool ordered = true;
  while (received < total)
  {
    uint8_t* p;
    int32_t n;
    if (!r->BeginRead(p, n))
    {
      Sleep(0);
      continue;
    }
    for (int32_t i = 0; i < n; ++i)
      ordered = ordered && p[i] == static_cast<uint8_t>((received + i) * 31);
    // The bytes must be checked before this call, because it hands their space back to the
    // producer, which may overwrite them at once.
    r->EndRead(n);
    received += n;
  }
  // The producer uses r through a reference, so it has to end before the ring is freed.
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(total, received);
  r->Free();
}

TEST(BitStream, ReadsFieldsMostSignificantBitFirst)
{
  const uint8_t data[] = {0xA5, 0x0F};
  auto* b = New<TVYRBitStream>(data, 16);
  // The data is 1010 0101 0000 1111. The first 4 bits give 10, the next 8 cross the byte border as
  // 0101 0000, and the last 4 give 15.
  EXPECT_EQ(10u, b->Read(4));
  EXPECT_EQ(0x50u, b->Read(8));
  EXPECT_EQ(15u, b->Read(4));
  EXPECT_EQ(0, b->GetRemain());
  ExpectRaises<EInvalidArgument>([&] { b->Read(1); }, L"Bits index out of range");
  EXPECT_EQ(16, b->Position());
  b->SetPosition(2);
  EXPECT_EQ(4u, b->Read(3)); // bits 2 to 4 of 1010 0101
  b->SetPosition(0);
  ExpectRaises<EInvalidArgument>([&] { b->Read(0); }, L"Bits index out of range");
  ExpectRaises<EInvalidArgument>([&] { b->Read(17); }, L"Bits index out of range");
  EXPECT_EQ(0, b->Position()); // a failed read reads nothing
  EXPECT_EQ(0xA50Fu, b->Read(16));
  ExpectRaises<EInvalidArgument>([&] { b->SetPosition(17); }, L"Bits index out of range");
  // The position is 16 here, so going back 17 would land on -1.
  ExpectRaises<EInvalidArgument>([&] { b->Skip(-17); }, L"Bits index out of range");
  b->Skip(-4);
  EXPECT_EQ(4, b->GetRemain());
  // From position 12 this sum does not fit into a signed 32-bit integer; it still has to be
  // refused and the position kept.
  ExpectRaises<EInvalidArgument>([&] { b->Skip(INT32_MAX); }, L"Bits index out of range");
  EXPECT_EQ(4, b->GetRemain());
  b->Free();

  const uint8_t wide[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  auto* w = New<TVYRBitStream>(wide, 40);
  w->Skip(4);
  // Starting at bit 4, the 32 bits touch all five bytes: 4 bits of the first, 24 of the middle
  // three and 4 of the last.
  EXPECT_EQ(0x23456789u, w->Read(32));
  w->Free();
}

TEST(DataContainer, FillsFromStreamsAndFiles)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("0123456789", 10);
  s->SetPosition(2);
  // With a count, loading starts at the current position, 2. Without one, as below, the whole
  // stream is loaded from its start wherever the position is.
  TComPtr<IVYRDataContainer> a(New<TVYRDataContainer>(s, 3));
  EXPECT_EQ(3, a->GetDataSize());
  EXPECT_EQ(0, std::memcmp(a->GetDataPtr(), "234", 3));
  TComPtr<IVYRDataContainer> whole(New<TVYRDataContainer>(s));
  EXPECT_EQ(10, whole->GetDataSize());
  s->SetPosition(8);
  ExpectRaises<EReadError>([&] { New<TVYRDataContainer>(s, 3); }, L"Stream read error");
  // A damaged length field: the read fails without reserving the memory first.
  ExpectRaises<EReadError>([&] { New<TVYRDataContainer>(s, INT32_MAX); }, L"Stream read error");
  s->Free();

  TFileTestFolder dir;
  TFileTestFolder::WriteFile(dir / L"pic.bin", TBytes{'2', '3', '4'});
  TComPtr<IVYRDataContainer> f(New<TVYRDataContainer>(dir / L"pic.bin"));
  EXPECT_TRUE(vyCompare(a, f));
  String missing = dir / L"none.bin";
  ExpectRaises<EFOpenError>([&] { New<TVYRDataContainer>(missing); },
      L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
}

namespace
{
// A stream that claims a size of its choice and hands out 0xAB bytes up to it, so that sizes
// beyond a 32-bit count can be shown without the memory behind them.
class TClaimedSizeStream : public TStream
{
public:
  explicit TClaimedSizeStream(int64_t ASize) : FSize(ASize) {}
  int32_t Reads = 0;
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    ++Reads;
    // Hands out no more than what is left: at position 5 of 16, a request for 100 yields 11.
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(FSize - FPosition, 0, ACount));
    std::memset(ABuffer, 0xAB, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    FPosition = std::clamp<int64_t>((AOrigin == soBeginning ? 0 : AOrigin == soCurrent ? FPosition : FSize) + AOffset, 0, FSize);
    return FPosition;
  }

private:
  int64_t FSize;
  int64_t FPosition = 0;
};
} // namespace

TEST(DataContainer, StreamsBeyondTheThirtyTwoBitCountRaiseInsteadOfLoadingAPart)
{
  // Each size cut to 32 bits gives a small or negative count: 16, 0 and INT32_MIN.
  for (int64_t size : {(int64_t(1) << 32) + 16, int64_t(1) << 32, int64_t(INT32_MAX) + 1})
  {
    SCOPED_TRACE(size);
    TClaimedSizeStream* s = New<TClaimedSizeStream>(size);
    s->SetPosition(5);
    ExpectRaises<EOutOfMemory>([&] { New<TVYRDataContainer>(s); }, L"Out of memory");
    // No read at all shows that the size alone led to the refusal.
    EXPECT_EQ(0, s->Reads);
    s->Free();
  }
  // Up to the count the same stream loads whole.
  TClaimedSizeStream* s = New<TClaimedSizeStream>(16);
  TComPtr<IVYRDataContainer> c(New<TVYRDataContainer>(s));
  EXPECT_EQ(16, c->GetDataSize());
  EXPECT_EQ(TBytes(16, 0xAB), TBytes(static_cast<uint8_t*>(c->GetDataPtr()), static_cast<uint8_t*>(c->GetDataPtr()) + 16));
  s->Free();
}

TEST(DataContainer, CompareAndClear)
{
  TComPtr<IVYRDataContainer> a(New<TVYRDataContainer>());
  TComPtr<IVYRDataContainer> b(New<TVYRDataContainer>());
  EXPECT_TRUE(vyCompare(a, a));
  EXPECT_TRUE(vyCompare(nullptr, nullptr));
  EXPECT_FALSE(vyCompare(a, nullptr));
  EXPECT_FALSE(vyCompare(nullptr, b));
  EXPECT_TRUE(vyCompare(a, b)); // both empty
  for (IVYRDataContainer* c : {a.Get(), b.Get()})
  {
    // Gives access to the stream behind the container; each LockData is paired with an UnlockData.
    TMemoryStream* m = c->LockData();
    m->WriteBuffer("xyz", 3);
    c->UnlockData();
  }
  EXPECT_TRUE(vyCompare(a, b));
  static_cast<uint8_t*>(b->GetDataPtr())[2] = 'Z';
  EXPECT_FALSE(vyCompare(a, b));
  // The size is 3 already, yet the old "xyz" must be gone and zeros be in its place.
  EXPECT_TRUE(a->SetDataSize(3));
  EXPECT_EQ(0, std::memcmp(a->GetDataPtr(), "\0\0\0", 3));
  EXPECT_EQ(a->GetDataUnsafe(), a->LockData());
  a->UnlockData();
}
