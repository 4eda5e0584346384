/*
 * Reads zip archives: opening one parses the central directory at its end into a list of entry
 * headers, and reading an entry goes back to its local header to find where the data starts. Entry
 * data comes out of a stream that copies or inflates on demand and checks the CRC as it goes. The
 * entry streams and the archive object share one underlying stream, so the archive has to stay
 * open while an entry stream is in use. Structural damage raises EZipException.
 */
#include "System.Zip.h"
#include "System.Encoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(EZipException, Exception)
VYR_IMPLEMENT_CLASS(TZipFile, TObject)

namespace
{
// Signatures as Get32 returns them: the file holds the bytes 50 4B 03 04, lowest first, which read
// as 0x04034B50.
constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t End64Signature = 0x06064B50;
constexpr uint32_t End64LocatorSignature = 0x07064B50;
constexpr int64_t EndRecordSize = 22;
constexpr int64_t MaxCommentSize = 65535;

uint16_t Get16(const uint8_t* P)
{
  return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

uint32_t Get32(const uint8_t* P)
{
  // Each byte is widened before its shift; a plain byte would be promoted to signed int, and
  // shifting a high top byte by 24 would reach the sign bit.
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
      (static_cast<uint32_t>(P[3]) << 24);
}

uint64_t Get64(const uint8_t* P)
{
  return static_cast<uint64_t>(Get32(P)) | (static_cast<uint64_t>(Get32(P + 4)) << 32);
}

[[noreturn]] void RaiseInvalid(const String& AReason)
{
  throw EZipException(L"Invalid zip file: " + AReason);
}

// Reads exactly ACount bytes at AOffset, or raises the invalid-archive error.
void ReadAt(TStream* AStream, int64_t AOffset, void* ABuffer, int64_t ACount, const String& AWhat)
{
  if (AOffset < 0 || AStream->Seek(AOffset, soBeginning) != AOffset)
    RaiseInvalid(AWhat + L" lies outside the file");
  // Read may deliver fewer bytes than asked, so the loop goes on until the count is met. A request
  // is capped at 1 MB, which also keeps a 64-bit count within the 32-bit parameter. A count of
  // zero needs only the seek to succeed.
  int64_t done = 0;
  while (done < ACount)
  {
    const int32_t n = AStream->Read(static_cast<uint8_t*>(ABuffer) + done, static_cast<int32_t>(std::min<int64_t>(ACount - done, 1 << 20)));
    if (n <= 0)
      RaiseInvalid(AWhat + L" lies outside the file");
    done += n;
  }
}

String DecodeName(const RawByteString& ABytes, bool AUTF8)
{
  if (ABytes.empty())
    return String();
  const int len = static_cast<int>(ABytes.size());
  String r;
  // Bytes that are not valid UTF-8 despite the flag fall through to code page 437, so a name is
  // still produced.
  if (AUTF8 && TryDecodeUtf8(reinterpret_cast<const uint8_t*>(ABytes.data()), ABytes.size(), r))
    return r;
  // The first call only measures and the second one fills the buffer. With an explicit length no
  // terminator is counted or written.
  const int n = MultiByteToWideChar(437, 0, ABytes.data(), len, nullptr, 0);
  r.assign(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0)
    MultiByteToWideChar(437, 0, ABytes.data(), len, r.data(), n);
  return r;
}

// The uncompressed bytes of one entry, read from the archive on demand: nothing is reserved for
// the declared sizes, and data that ends early ends the stream there.
class TZipEntryStream : public TStream
{
  // Borrows the archive stream and never frees it; the archive must outlive this object.
  VYR_CLASS(TZipEntryStream, TStream)
public:
  TZipEntryStream(TStream* AArchive, int64_t ADataOffset, const TZipHeader& AHeader, const String& AName)
      : FArchive(AArchive), FDataOffset(ADataOffset), FCompressedSize(AHeader.CompressedSize),
        FSize(static_cast<int64_t>(std::min<uint64_t>(AHeader.UncompressedSize, INT64_MAX))), FExpectedCRC(AHeader.CRC32),
        FDeflated(AHeader.CompressionMethod == zcDeflate), FName(AName)
  {
    if (FDeflated)
    {
      // Zeroed allocator fields make zlib use its own allocation functions. The negative window
      // size selects raw deflate data, since zip entries carry no zlib header or trailer.
      std::memset(&FZ, 0, sizeof(FZ));
      if (inflateInit2(&FZ, -MAX_WBITS) != Z_OK)
        throw EZipException(L"Cannot start decompression");
      FZInitialised = true;
    }
  }
  ~TZipEntryStream() override
  {
    if (FZInitialised)
      inflateEnd(&FZ);
  }

  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    if (ACount <= 0 || FPosition >= FSize)
      return 0;
    // Never asks beyond the declared size: with 10 bytes left, a request for 100 becomes 10, and
    // surplus data in the archive is ignored.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(ACount, FSize - FPosition));
    const int32_t n = FDeflated ? Inflate(static_cast<uint8_t*>(ABuffer), count) : ReadStored(static_cast<uint8_t*>(ABuffer), count);
    if (n > 0)
    {
      FCRC = crc32(FCRC, static_cast<const Bytef*>(ABuffer), static_cast<uInt>(n));
      FPosition += n;
      // The CRC can only be judged once the last declared byte has passed. Data that ends early
      // never gets here, so callers have to notice the short length themselves.
      if (FPosition == FSize && FCRC != FExpectedCRC)
        throw EZipException(L"CRC error in \"" + FName + L"\"");
    }
    return n;
  }

  int32_t Write(const void*, int32_t) override { return 0; }

  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    int64_t target = AOrigin == soBeginning ? AOffset : (AOrigin == soCurrent ? FPosition + AOffset : FSize + AOffset);
    // A target before the start is refused with the position unchanged, while one past the end
    // stops at the end.
    if (target < 0)
      return -1;
    target = std::min(target, FSize);
    if (target < FPosition)
      Restart();
    // Forward moves decompress and drop what lies between.
    uint8_t scratch[16384];
    while (FPosition < target)
    {
      // Skipping goes through Read, for stored entries too, so that the running CRC covers the
      // skipped bytes. If the data ends early, the position returned is short of the target.
      const int32_t n = Read(scratch, static_cast<int32_t>(std::min<int64_t>(sizeof(scratch), target - FPosition)));
      if (n <= 0)
        break;
    }
    return FPosition;
  }

  int64_t Size() override { return FSize; }

private:
  void Restart()
  {
    FPosition = 0;
    FInputPosition = 0;
    FInputEnd = false;
    FCRC = 0;
    if (FDeflated)
    {
      inflateReset(&FZ);
      FZ.avail_in = 0;
    }
  }

  int32_t ReadRaw(uint8_t* ABuffer, int32_t ACount)
  {
    // Taking the smaller value first keeps the unsigned subtraction from wrapping. The limit stops
    // reads from running into whatever follows this entry in the archive.
    const uint64_t left = FCompressedSize - std::min(FCompressedSize, FInputPosition);
    const int32_t count = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(ACount), left));
    if (count <= 0)
      return 0;
    // Seeks before every read because the archive stream is shared: other entry streams or the
    // archive object may have moved it since the last call.
    const int64_t at = FDataOffset + static_cast<int64_t>(FInputPosition);
    if (FArchive->Seek(at, soBeginning) != at)
      return 0;
    const int32_t n = FArchive->Read(ABuffer, count);
    if (n > 0)
      FInputPosition += static_cast<uint64_t>(n);
    return std::max(n, 0);
  }

  int32_t ReadStored(uint8_t* ABuffer, int32_t ACount)
  {
    // Stored data maps one to one, so the input position is simply taken from the output position.
    FInputPosition = static_cast<uint64_t>(FPosition);
    return ReadRaw(ABuffer, ACount);
  }

  // Fills the buffer as far as the data allows and returns the bytes produced: with 100 asked and
  // 40 still free at the end, the result is 60. Input that zlib has not yet consumed stays in
  // FInput for the next call.
  int32_t Inflate(uint8_t* ABuffer, int32_t ACount)
  {
    FZ.next_out = ABuffer;
    FZ.avail_out = static_cast<uInt>(ACount);
    while (FZ.avail_out > 0 && !FStreamEnd)
    {
      // Refilled only when used up, as a new block overwrites FInput from its start.
      if (FZ.avail_in == 0)
      {
        if (FInputEnd)
          break;
        const int32_t n = ReadRaw(FInput, sizeof(FInput));
        if (n == 0)
        {
          FInputEnd = true;
          break;
        }
        FZ.next_in = FInput;
        FZ.avail_in = static_cast<uInt>(n);
      }
      const int rc = inflate(&FZ, Z_NO_FLUSH);
      if (rc == Z_STREAM_END)
        FStreamEnd = true;
      else if (rc == Z_BUF_ERROR)
      {
        if (FInputEnd)
          break;
      }
      else if (rc != Z_OK)
        throw EZipException(L"The compressed data of \"" + FName + L"\" is damaged");
    }
    return ACount - static_cast<int32_t>(FZ.avail_out);
  }

  TStream* FArchive;
  int64_t FDataOffset;
  uint64_t FCompressedSize;
  int64_t FSize;
  uint32_t FExpectedCRC;
  bool FDeflated;
  String FName;
  int64_t FPosition = 0;
  // Compressed bytes fetched from the archive, including those still waiting in FInput; FPosition
  // counts uncompressed bytes delivered.
  uint64_t FInputPosition = 0;
  bool FInputEnd = false;
  bool FStreamEnd = false;
  uLong FCRC = 0;
  z_stream FZ;
  bool FZInitialised = false;
  uint8_t FInput[65536];
};
} // namespace

VYR_IMPLEMENT_CLASS(TZipEntryStream, TStream)

void TZipFile::BeforeDestruction()
{
  Close();
  TObject::BeforeDestruction();
}

void TZipFile::Open(const String& AFileName, TZipMode AMode)
{
  if (AMode != zmRead)
    throw EZipException(L"Only reading is supported");
  Close();
  TStream* stream = New<TFileStream>(AFileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
  TFreeGuard freeStream(stream);
  Open(stream, AMode);
  // Ownership passes only after the inner Open succeeded; until then the guard frees the stream.
  // FOwnsStream must be set last because the inner Open calls Close, which resets it.
  freeStream.Release();
  FOwnsStream = true;
}

// The stream stays the caller's property: Close forgets it without freeing it. If the directory
// cannot be read, the object goes back to the closed state with no entries.
void TZipFile::Open(TStream* AStream, TZipMode AMode)
{
  if (AMode != zmRead)
    throw EZipException(L"Only reading is supported");
  Close();
  FStream = AStream;
  FMode = zmRead;
  TFailureGuard undo([this] {
    FStream = nullptr;
    FMode = zmClosed;
    FFiles.clear();
  });
  ReadCentralDirectory();
}

void TZipFile::Close()
{
  FFiles.clear();
  if (FOwnsStream && FStream)
    FStream->Free();
  FStream = nullptr;
  FOwnsStream = false;
  FMode = zmClosed;
}

void TZipFile::ReadCentralDirectory()
{
  const int64_t size = FStream->Size();
  if (size < EndRecordSize)
    RaiseInvalid(L"no end record");
  // The end record stands in the last 22 bytes plus at most a 64 KB comment.
  const int64_t tailSize = std::min(size, EndRecordSize + MaxCommentSize);
  TBytes tail(static_cast<size_t>(tailSize));
  ReadAt(FStream, size - tailSize, tail.data(), tailSize, L"the end record");
  int64_t endPos = -1;
  // Searches backwards, so the signature nearest the end wins. For a 100000-byte file without a
  // comment the tail starts at 34443 and the record is found at 65535 within it, giving endOffset
  // 99978.
  for (int64_t p = tailSize - EndRecordSize; p >= 0; --p)
    if (Get32(&tail[static_cast<size_t>(p)]) == EndSignature)
    {
      endPos = p;
      break;
    }
  if (endPos < 0)
    RaiseInvalid(L"no end record");
  const uint8_t* end = &tail[static_cast<size_t>(endPos)];
  const int64_t endOffset = size - tailSize + endPos;
  uint64_t count = Get16(end + 10);
  uint64_t cdSize = Get32(end + 12);
  uint64_t cdOffset = Get32(end + 16);

  // The ZIP64 end record, found through its locator right before the end record.
  if (endOffset >= 20)
  {
    uint8_t locator[20];
    ReadAt(FStream, endOffset - 20, locator, 20, L"the ZIP64 locator");
    if (Get32(locator) == End64LocatorSignature)
    {
      const uint64_t at = Get64(locator + 8);
      // The 56-byte record must fit before the end record. Comparing the distance rather than a
      // sum avoids overflow with a huge offset.
      if (at > static_cast<uint64_t>(endOffset) || static_cast<uint64_t>(endOffset) - at < 56)
        RaiseInvalid(L"the ZIP64 end record lies outside the file");
      uint8_t record[56];
      ReadAt(FStream, static_cast<int64_t>(at), record, 56, L"the ZIP64 end record");
      if (Get32(record) != End64Signature)
        RaiseInvalid(L"the ZIP64 end record is damaged");
      // When the record is present, its 64-bit values replace all three of the short ones.
      count = Get64(record + 32);
      cdSize = Get64(record + 40);
      cdOffset = Get64(record + 48);
    }
  }
  // Also compared by subtraction: with endOffset 1000 and cdOffset 900, a cdSize of 200 exceeds
  // the 100 left and is refused.
  if (cdOffset > static_cast<uint64_t>(endOffset) || cdSize > static_cast<uint64_t>(endOffset) - cdOffset)
    RaiseInvalid(L"the central directory lies outside the file");

  // The directory is read once; the entries are taken from it one by one, so a count that the
  // directory cannot hold ends in an error, not in a large reservation.
  TBytes cd(static_cast<size_t>(cdSize));
  ReadAt(FStream, static_cast<int64_t>(cdOffset), cd.data(), static_cast<int64_t>(cdSize), L"the central directory");
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i)
  {
    // p never exceeds cd.size(), because each step forward was checked against the remaining
    // bytes, so this unsigned subtraction cannot wrap.
    if (cd.size() - p < 46 || Get32(&cd[p]) != CentralHeaderSignature)
      RaiseInvalid(L"the central directory is damaged");
    const uint8_t* h = &cd[p];
    const size_t nameLength = Get16(h + 28), extraLength = Get16(h + 30), commentLength = Get16(h + 32);
    if (cd.size() - p - 46 < nameLength + extraLength + commentLength)
      RaiseInvalid(L"the central directory is damaged");
    TZipHeader e;
    e.MadeByVersion = Get16(h + 4);
    e.RequiredVersion = Get16(h + 6);
    e.Flag = Get16(h + 8);
    e.CompressionMethod = Get16(h + 10);
    e.ModifiedDateTime = Get32(h + 12);
    e.CRC32 = Get32(h + 16);
    e.CompressedSize = Get32(h + 20);
    e.UncompressedSize = Get32(h + 24);
    e.DiskNumberStart = Get16(h + 34);
    e.InternalAttributes = Get16(h + 36);
    e.ExternalAttributes = Get32(h + 38);
    e.LocalHeaderOffset = Get32(h + 42);
    // Name, extra field and comment follow the 46 fixed bytes in that order, without terminators.
    // The name is kept as raw bytes and decoded in FileName.
    const char* name = reinterpret_cast<const char*>(h + 46);
    e.FileName.assign(name, nameLength);
    e.ExtraField.assign(h + 46 + nameLength, h + 46 + nameLength + extraLength);
    e.FileComment.assign(name + nameLength + extraLength, commentLength);
    // ZIP64 extra field: the values whose 32-bit fields are saturated, in this order.
    for (size_t x = 0; x + 4 <= e.ExtraField.size();)
    {
      const uint16_t id = Get16(&e.ExtraField[x]);
      const size_t length = Get16(&e.ExtraField[x + 2]);
      // An extra field that overruns its block ends the scan without an error; the entry keeps the
      // values found so far.
      if (x + 4 + length > e.ExtraField.size())
        break;
      if (id == 0x0001)
      {
        const uint8_t* v = &e.ExtraField[x + 4];
        size_t left = length;
        // Consumes the next 8 bytes if there are that many; otherwise the field keeps its
        // saturated value. Only saturated fields are present, so calling it for any other would
        // shift the ones after it.
        auto take = [&](uint64_t& AField) {
          if (left >= 8)
          {
            AField = Get64(v);
            v += 8;
            left -= 8;
          }
        };
        if (e.UncompressedSize == 0xFFFFFFFF)
          take(e.UncompressedSize);
        if (e.CompressedSize == 0xFFFFFFFF)
          take(e.CompressedSize);
        if (e.LocalHeaderOffset == 0xFFFFFFFF)
          take(e.LocalHeaderOffset);
        if (e.DiskNumberStart == 0xFFFF && left >= 4)
          e.DiskNumberStart = Get32(v);
      }
      x += 4 + length;
    }
    FFiles.push_back(std::move(e));
    p += 46 + nameLength + extraLength + commentLength;
  }
}

// The reference points into FFiles and is lost on Close or another Open.
const TZipHeader& TZipFile::FileInfo(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= FileCount())
    throw EArgumentOutOfRangeException(L"Argument out of range");
  return FFiles[static_cast<size_t>(AIndex)];
}

String TZipFile::FileName(int32_t AIndex) const
{
  const TZipHeader& h = FileInfo(AIndex);
  return DecodeName(h.FileName, FUTF8Support || (h.Flag & UTF8Flag) != 0);
}

// Decodes each name on every call, so the cost grows with the number of entries. Of duplicate
// names the first wins; -1 means not found.
int32_t TZipFile::IndexOf(const String& AFileName) const
{
  for (int32_t i = 0; i < FileCount(); ++i)
    if (FileName(i) == AFileName)
      return i;
  return -1;
}

// The caller must free the returned stream, and do its reading before the archive is closed.
// AStream is null if anything raises, and ALocalHeader is assigned only at the very end.
void TZipFile::Read(int32_t AIndex, TStream*& AStream, TZipHeader& ALocalHeader)
{
  AStream = nullptr;
  if (FMode != zmRead)
    throw EZipException(L"The archive is not open");
  const TZipHeader& central = FileInfo(AIndex);
  const String name = FileName(AIndex);
  if (central.Flag & EncryptedFlag)
    throw EZipException(L"Encrypted entries are not supported: \"" + name + L"\"");
  if (central.CompressionMethod != zcStored && central.CompressionMethod != zcDeflate)
    throw EZipException(Format(L"Unsupported compression method %d: \"%s\"", {int32_t(central.CompressionMethod), name}));
  // Leaves room for the 30 fixed header bytes, so that offset + 30 cannot overflow.
  if (central.LocalHeaderOffset > static_cast<uint64_t>(INT64_MAX - 30))
    RaiseInvalid(L"the local header of \"" + name + L"\" lies outside the file");
  uint8_t h[30];
  const int64_t offset = static_cast<int64_t>(central.LocalHeaderOffset);
  ReadAt(FStream, offset, h, 30, L"the local header of \"" + name + L"\"");
  if (Get32(h) != LocalHeaderSignature)
    RaiseInvalid(L"the local header of \"" + name + L"\" is damaged");
  // The local name and extra lengths may differ from the central ones, and only these locate the
  // data: offset 100, name 8 and extra 20 put it at 158.
  const size_t nameLength = Get16(h + 26), extraLength = Get16(h + 28);
  TZipHeader local;
  local.RequiredVersion = Get16(h + 4);
  local.Flag = Get16(h + 6);
  local.CompressionMethod = Get16(h + 8);
  local.ModifiedDateTime = Get32(h + 10);
  local.FileName.resize(nameLength);
  local.ExtraField.resize(extraLength);
  ReadAt(FStream, offset + 30, local.FileName.data(), static_cast<int64_t>(nameLength), L"the local header of \"" + name + L"\"");
  ReadAt(FStream, offset + 30 + static_cast<int64_t>(nameLength), local.ExtraField.data(), static_cast<int64_t>(extraLength),
      L"the local header of \"" + name + L"\"");
  // Entries written to a pipe keep their sizes in a data descriptor (and in the central
  // directory); the header handed back carries the real ones.
  local.CRC32 = central.CRC32;
  local.CompressedSize = central.CompressedSize;
  local.UncompressedSize = central.UncompressedSize;
  local.LocalHeaderOffset = central.LocalHeaderOffset;
  local.ExternalAttributes = central.ExternalAttributes;
  local.MadeByVersion = central.MadeByVersion;
  const int64_t dataOffset = offset + 30 + static_cast<int64_t>(nameLength + extraLength);
  AStream = New<TZipEntryStream>(FStream, dataOffset, central, name);
  ALocalHeader = std::move(local);
}

void TZipFile::Read(int32_t AIndex, TBytes& ABytes)
{
  TStream* stream;
  TZipHeader header;
  Read(AIndex, stream, header);
  TFreeGuard freeStream(stream);
  ABytes.clear();
  // Grown as the data arrives: a declared size is no promise.
  uint8_t block[65536];
  for (;;)
  {
    const int32_t n = stream->Read(block, sizeof(block));
    if (n <= 0)
      break;
    ABytes.insert(ABytes.end(), block, block + n);
  }
  // Catches data that ended early, which the CRC check in the stream does not see. ABytes then
  // still holds the part that was read.
  if (static_cast<uint64_t>(ABytes.size()) != header.UncompressedSize)
    RaiseStreamReadError();
}

// Tests only that the file opens and its central directory parses; local headers and entry data
// are not read, so a true result does not promise that every entry can be extracted.
bool TZipFile::IsValid(const String& AFileName)
{
  auto* zip = New<TZipFile>();
  TFreeGuard freeZip(zip);
  try
  {
    zip->Open(AFileName, zmRead);
    return true;
  }
  catch (const Exception&)
  {
    return false;
  }
}
