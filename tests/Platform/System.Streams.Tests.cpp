/*
 * Checks the memory, file and resource streams: transfers, seeking, resizing and the exact errors
 * they raise. ReadAll compares whole contents and leaves the position at the end, which several
 * later position checks build on. TTrickleStream forces short transfers, and TempFolder gives file
 * tests a private place on disk. The last three tests push positions and sizes to the edge of the
 * 64-bit range, where additions could overflow.
 */
#include "TestUtils.h"
#include "System.Streams.h"

namespace
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
  TempFolder()
  {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    // The process id and tick count keep runs apart. The path ends in a backslash, so operator/
    // only has to append a file name.
    FPath = String(base) + L"quvo-streams-" + IntToStr(GetCurrentProcessId()) + L"-" + IntToStr(GetTickCount64()) + L"\\";
    CreateDirectoryW(FPath.c_str(), nullptr);
  }
  // RemoveDirectoryW removes only an empty folder, so the files go first and the search handle is
  // closed before it. Streams on these files must be freed before this runs, or an open handle can
  // block the deletion.
  ~TempFolder()
  {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((FPath + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE)
    {
      do
        DeleteFileW((FPath + fd.cFileName).c_str());
      while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(FPath.c_str());
  }
  String operator/(const String& AName) const { return FPath + AName; }

private:
  String FPath;
};

TBytes ReadAll(TStream* S)
{
  // Reads the whole stream from the start wherever it stood, and leaves the position at the end.
  TBytes b(static_cast<size_t>(S->Size()));
  S->SetPosition(0);
  S->ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  return b;
}

// A stream that hands out at most 3 bytes per call and accepts at most 3 per call.
class TTrickleStream : public TMemoryStream
{
public:
  // The cap makes callers loop: ten bytes take four calls, of 3, 3, 3 and 1.
  int32_t Read(void* ABuffer, int32_t ACount) override { return TMemoryStream::Read(ABuffer, std::min(ACount, 3)); }
  int32_t Write(const void* ABuffer, int32_t ACount) override { return TMemoryStream::Write(ABuffer, std::min(ACount, 3)); }
};
} // namespace

TEST(Streams, MemoryStreamGrowsZeroFillsGapsAndClampsPosition)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("abc", 3);
  EXPECT_EQ(3, s->Size());
  EXPECT_EQ(3, s->Position());
  // A write after a seek beyond the end leaves zeros in the gap.
  s->Seek(2, soEnd);
  s->WriteBuffer("z", 1);
  EXPECT_EQ((TBytes{'a', 'b', 'c', 0, 0, 'z'}), ReadAll(s));
  s->SetSize(8);
  EXPECT_EQ((TBytes{'a', 'b', 'c', 0, 0, 'z', 0, 0}), ReadAll(s));
  s->SetSize(2);
  // ReadAll had left the position at 8; shrinking to 2 pulls it back to the new end.
  EXPECT_EQ(2, s->Position());
  EXPECT_EQ((TBytes{'a', 'b'}), ReadAll(s));
  // Memory grows in steps of 8192 bytes, and shrinking the size does not give the block back.
  EXPECT_EQ(8192, s->Capacity());
  // Capacity never drops below the size.
  s->SetCapacity(0);
  EXPECT_GE(s->Capacity(), 2);
  EXPECT_EQ((TBytes{'a', 'b'}), ReadAll(s));
  s->Clear();
  EXPECT_EQ(0, s->Size());
  EXPECT_EQ(nullptr, s->Memory());
  s->Free();
}

TEST(Streams, ExactTransfersRaiseWhenShort)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("12345", 5);
  s->SetPosition(2);
  char buf[8] = {};
  // From position 2 only three bytes are left, so an exact read of four must raise.
  ExpectRaises<EReadError>([&] { s->ReadBuffer(buf, 4); }, L"Stream read error");
  s->SetPosition(0);
  s->ReadBuffer(buf, 5);
  EXPECT_EQ(0, std::memcmp(buf, "12345", 5));
  s->Free();

  // A plain memory block accepts no writes.
  struct TFixed : TCustomMemoryStream
  {
    // The stream only borrows the block, here a local array, which has to outlive it.
    TFixed(void* P, int64_t N) { SetPointer(P, N); }
  };
  char block[4] = {'w', 'x', 'y', 'z'};
  TFixed* f = New<TFixed>(block, 4);
  ExpectRaises<EWriteError>([&] { f->WriteBuffer("a", 1); }, L"Stream write error");
  f->Seek(-1, soEnd);
  // Read, unlike ReadBuffer, answers with the short count: one byte is left although eight are
  // asked for.
  EXPECT_EQ(1, f->Read(buf, 8));
  EXPECT_EQ('z', buf[0]);
  f->Free();
}

TEST(Streams, ExactTransfersContinueShortTransfers)
{
  TTrickleStream* s = New<TTrickleStream>();
  s->WriteBuffer("0123456789", 10);
  EXPECT_EQ(10, s->Size());
  s->SetPosition(0);
  char buf[10];
  s->ReadBuffer(buf, 10);
  EXPECT_EQ(0, std::memcmp(buf, "0123456789", 10));
  s->SetPosition(0);
  TMemoryStream* copy = New<TMemoryStream>();
  // A count of 0 asks for the whole source rather than for nothing.
  EXPECT_EQ(10, copy->CopyFrom(s, 0));
  EXPECT_EQ(ReadAll(s), ReadAll(copy));
  s->SetPosition(8);
  // Two bytes remain after position 8, so a copy of five runs short and raises.
  ExpectRaises<EReadError>([&] { copy->CopyFrom(s, 5); }, L"Stream read error");
  copy->Free();
  s->Free();
}

TEST(Streams, FileStreamModesAndErrors)
{
  TempFolder dir;
  String name = dir / L"a.bin";
  TFileStream* w = New<TFileStream>(name, fmCreate);
  w->WriteBuffer("hello world", 11);
  EXPECT_EQ(11, w->Size());
  w->SetSize(5);
  EXPECT_EQ(5, w->Size());
  // The position stood at 11 after the write; cutting the file to 5 moves it to the new end.
  EXPECT_EQ(5, w->Position());
  EXPECT_EQ(2, w->Seek(-3, soEnd));
  // Created files are exclusive.
  ExpectRaises<EFOpenError>([&] { New<TFileStream>(name, fmOpenRead | fmShareDenyNone); },
      L"Cannot open file \"" + name + L"\". " + SysErrorMessage(ERROR_SHARING_VIOLATION));
  // Must come before the next open, which the exclusive handle would refuse.
  w->Free();

  TFileStream* r = New<TFileStream>(name, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(name, r->FileName());
  char buf[16] = {};
  EXPECT_EQ(5, r->Read(buf, 16));
  EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
  EXPECT_EQ(0, r->Read(buf, 16));
  // Opened for reading only: a write moves nothing.
  EXPECT_EQ(0, r->Write("x", 1));
  // Both handles deny nothing, so a writer may open the file while the reader still holds it.
  TFileStream* other = New<TFileStream>(name, fmOpenReadWrite | fmShareDenyNone);
  other->Free();
  r->Free();

  String missing = dir / L"missing.bin";
  ExpectRaises<EFOpenError>([&] { New<TFileStream>(missing, fmOpenRead); },
      L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
  String badDir = dir / L"no\\such\\x.bin";
  // A missing folder fails in creation, which has its own exception class and message.
  ExpectRaises<EFCreateError>([&] { New<TFileStream>(badDir, fmCreate); },
      L"Cannot create file \"" + badDir + L"\". " + SysErrorMessage(ERROR_PATH_NOT_FOUND));
}

TEST(Streams, MemoryStreamFileRoundTrip)
{
  TempFolder dir;
  TMemoryStream* s = New<TMemoryStream>();
  // Large enough to span many growth steps of 8192 bytes, so the round trip covers more than one
  // block.
  TBytes data(100000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);
  s->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  s->SaveToFile(dir / L"m.bin");
  TMemoryStream* t = New<TMemoryStream>();
  t->LoadFromFile(dir / L"m.bin");
  EXPECT_EQ(0, t->Position());
  EXPECT_EQ(data, ReadAll(t));
  t->Free();
  s->Free();
}

TEST(Streams, ResourceStreamReadsModuleResources)
{
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Every system module carries its version resource; it begins with the key VS_VERSION_INFO.
  TResourceStream* r = New<TResourceStream>(kernel, 1, MAKEINTRESOURCEW(16));
  EXPECT_GT(r->Size(), 40);
  // Three 16-bit words precede the key in a version resource, and the first holds the length of
  // the whole block.
  uint16_t head[3];
  r->ReadBuffer(head, sizeof(head));
  EXPECT_EQ(r->Size(), head[0]);
  wchar_t key[16] = {};
  // Only 15 of the 16 zeroed characters are filled, so the key stays terminated.
  r->ReadBuffer(key, 15 * sizeof(wchar_t));
  EXPECT_EQ(String(L"VS_VERSION_INFO"), String(key));
  ExpectRaises<EStreamError>([&] { r->Write("x", 1); }, L"Can't write to a read-only resource stream");
  r->Free();
  ExpectRaises<EResNotFound>([&] { New<TResourceStream>(kernel, L"NOSUCHRES", RT_RCDATA); }, L"Resource NOSUCHRES not found");
  ExpectRaises<EResNotFound>([&] { New<TResourceStream>(kernel, 4711, RT_RCDATA); }, L"Resource #4711 not found");
}

TEST(Streams, MemoryStreamWriteEndingPastTheSixtyFourBitRangeRaisesTheWriteError)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("abc", 3);
  char data[40] = {};
  // Even the first position is too far: 40 bytes from INT64_MAX - 39 would end one past INT64_MAX.
  for (int64_t pos : {INT64_MAX - 39, INT64_MAX - 1, INT64_MAX})
  {
    SCOPED_TRACE(pos);
    EXPECT_EQ(pos, s->Seek(pos, soBeginning));
    ExpectRaises<EWriteError>([&] { s->WriteBuffer(data, 40); }, L"Stream write error");
    ExpectRaises<EWriteError>([&] { s->Write(data, 40); }, L"Stream write error");
    EXPECT_EQ(pos, s->Position());
    EXPECT_EQ((TBytes{'a', 'b', 'c'}), ReadAll(s));
  }
  s->Free();
}

TEST(Streams, MemoryStreamSeekOutsideTheSixtyFourBitRangeAnswersMinusOneAndKeepsThePosition)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("abc", 3);
  struct TSeekCase
  {
    // Start is set first, then Offset is applied from Origin. An Expected of -1 means refused, and
    // no row has -1 as a real target. With three bytes stored, INT64_MAX - 3 from the end just
    // fits, while INT64_MAX - 2 does not. Other negative positions are accepted.
    int64_t Start;
    int64_t Offset;
    TSeekOrigin Origin;
    int64_t Expected;
  };
  const TSeekCase cases[] = {
      {INT64_MAX, 1, soCurrent, -1},
      {10, INT64_MAX, soCurrent, -1},
      {-10, INT64_MIN, soCurrent, -1},
      {0, INT64_MAX - 2, soEnd, -1},
      {0, INT64_MIN, soEnd, INT64_MIN + 3},
      {0, INT64_MAX - 3, soEnd, INT64_MAX},
      {INT64_MAX, -INT64_MAX, soCurrent, 0},
      {-10, 7, soCurrent, -3},
  };
  for (const TSeekCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Start << " " << c.Offset << " " << c.Origin);
    s->Seek(c.Start, soBeginning);
    EXPECT_EQ(c.Expected, s->Seek(c.Offset, c.Origin));
    EXPECT_EQ(c.Expected == -1 ? c.Start : c.Expected, s->Position());
  }
  s->Free();
}

TEST(Streams, MemoryStreamGrowthBeyondAnyBlockRaisesOutOfMemoryAndKeepsTheBytes)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer("abc", 3);
  char data[40] = {};
  // Near the top of the range the rounding to the growth step must not wrap either.
  for (int64_t size : {INT64_MAX, INT64_MAX - 8190, int64_t(1) << 62})
  {
    // INT64_MAX - 8190 is one past a multiple of 8192, so rounding it up would give 2^63, which no
    // int64_t holds.
    SCOPED_TRACE(size);
    ExpectRaises<EOutOfMemory>([&] { s->SetSize(size); }, L"Out of memory");
    ExpectRaises<EOutOfMemory>([&] { s->SetCapacity(size); }, L"Out of memory");
    // The write then ends exactly at size, inside the 64-bit range, so it fails for memory and not
    // as a write error.
    s->Seek(size - 40, soBeginning);
    ExpectRaises<EOutOfMemory>([&] { s->WriteBuffer(data, 40); }, L"Out of memory");
    // The failed calls leave the block from the first small write in place.
    EXPECT_EQ(8192, s->Capacity());
    EXPECT_EQ((TBytes{'a', 'b', 'c'}), ReadAll(s));
  }
  s->Free();
}
