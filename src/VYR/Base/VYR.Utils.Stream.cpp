#include "VYR.Utils.Stream.h"
#include "VYR.Threading.Primitives.h"
#include "VYR.Utils.FileSystem.Streams.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

VYR_IMPLEMENT_CLASS_F(TVYRMemoryStream, TMemoryStream, &PlainFactory<TVYRMemoryStream>)
VYR_IMPLEMENT_CLASS_F(TVYRAnsiStringStream, TVYRMemoryStream, &PlainFactory<TVYRAnsiStringStream>)
VYR_IMPLEMENT_CLASS(TVYRStreamContainer, TVYRInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRSubStreamContainer, TVYRInterfacedObject)

namespace
{
constexpr int32_t InsertBlockSize = 1048576;
constexpr int32_t CopyBlockSize = 61440;
constexpr int32_t CompareBlockSize = 65535;
constexpr int32_t FindWindowSize = 4096;
constexpr int32_t FileBufferSize = 262144;
// Lengths from which a read checks the bytes left before allocating, so that a damaged length
// field cannot make it reserve gigabytes for a read that must fail anyway.
constexpr int64_t CheckedReadLength = 65536;
// Nesting of variant lists that a read accepts; deeper nesting in damaged data would exhaust
// the stack.
constexpr int32_t MaxVariantDepth = 256;

[[noreturn]] void UnsupportedVariantRead()
{
  throw EReadError(L"Unsupported Variant Type");
}

[[noreturn]] void UnsupportedVariantWrite()
{
  throw EWriteError(L"Unsupported Variant Type");
}

[[noreturn]] void LengthPrefixOverflow(size_t ALength)
{
  throw EWriteError(L"String of %d units is too long for a 16-bit length", {static_cast<int64_t>(ALength)});
}

void ReportProgress(const TVYRProgressEvent& AOnProgress, TObject* ASender, float AProgress)
{
  try
  {
    AOnProgress(ASender, AProgress);
  }
  catch (...)
  {
    // A failing progress display must not break the move half-way.
  }
}

// A read-only stream over memory that belongs to somebody else.
class TVYRForeignMemoryStream : public TCustomMemoryStream
{
public:
  TVYRForeignMemoryStream(const void* AData, int64_t ASize) { SetPointer(const_cast<void*>(AData), ASize); }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStreamHelper: strings

double TVYRStreamHelper::ReadDoubleBE()
{
  int64_t bits = Swap64(ReadValue<int64_t>());
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

AnsiString TVYRStreamHelper::ReadStringA(int32_t ALength)
{
  if (ALength <= 0)
    return AnsiString();
  if (ALength >= CheckedReadLength && ALength > Available())
    RaiseStreamReadError();
  AnsiString s(static_cast<size_t>(ALength), '\0');
  FStream->ReadBuffer(s.data(), ALength);
  return s;
}

int32_t TVYRStreamHelper::WriteStringA(const AnsiString& S)
{
  FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  return static_cast<int32_t>(S.size());
}

String TVYRStreamHelper::ReadString(int32_t ALength)
{
  if (ALength <= 0)
    return String();
  if (ALength >= CheckedReadLength && int64_t(ALength) * 2 > Available())
    RaiseStreamReadError();
  String s(static_cast<size_t>(ALength), L'\0');
  FStream->ReadBuffer(s.data(), int64_t(ALength) * 2);
  return s;
}

int32_t TVYRStreamHelper::WriteString(const String& S, TEncoding* AEncoding)
{
  if (AEncoding)
    return WriteBytes(AEncoding->GetBytes(S));
  FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()) * 2);
  return static_cast<int32_t>(S.size() * 2);
}

String TVYRStreamHelper::ReadStringWithLength()
{
  return ReadString(ReadWord());
}

uint16_t TVYRStreamHelper::WriteStringWithLength(const String& S)
{
  if (S.size() > 0xFFFF)
    LengthPrefixOverflow(S.size());
  WriteWord(static_cast<uint16_t>(S.size()));
  FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()) * 2);
  return static_cast<uint16_t>(2 + 2 * S.size());
}

AnsiString TVYRStreamHelper::ReadStringWithLengthA()
{
  return ReadStringA(ReadWord());
}

uint16_t TVYRStreamHelper::WriteStringWithLengthA(const AnsiString& S)
{
  if (S.size() > 0xFFFF)
    LengthPrefixOverflow(S.size());
  WriteWord(static_cast<uint16_t>(S.size()));
  FStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  return static_cast<uint16_t>(2 + S.size());
}

int32_t TVYRStreamHelper::WriteBOM(TEncoding* AEncoding)
{
  if (AEncoding)
    return WriteBytes(AEncoding->GetPreamble());
  static const uint8_t bom[2] = {0xFF, 0xFE};
  FStream->WriteBuffer(bom, 2);
  return 2;
}

int32_t TVYRStreamHelper::WriteBytes(const TBytes& ABytes)
{
  FStream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  return static_cast<int32_t>(ABytes.size());
}

int32_t TVYRStreamHelper::WritePadding(int32_t ACount)
{
  static const uint8_t zeros[256] = {};
  for (int32_t left = ACount; left > 0; left -= 256)
    FStream->WriteBuffer(zeros, std::min(left, 256));
  return ACount;
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamHelper: whole streams and chunks

void TVYRStreamHelper::Assign(TStream* ASource)
{
  FStream->SetSize(0);
  FStream->SetPosition(0);
  StreamCopy(FStream, ASource);
}

void TVYRStreamHelper::BeginWriteChunk(int32_t AID, int64_t& ADataStart)
{
  int32_t head[2] = {AID, 0};
  FStream->WriteBuffer(head, sizeof(head));
  ADataStart = FStream->Position();
}

void TVYRStreamHelper::EndWriteChunk(int64_t ADataStart)
{
  int64_t position = FStream->Position();
  int64_t size = position - ADataStart;
  if (size >= INT32_MAX)
    throw EInvalidOperation(L"StreamEndWriteChunk: %d, %d, %d", {size, position, ADataStart});
  FStream->Seek(ADataStart - 4, soBeginning);
  WriteInt32(static_cast<int32_t>(size));
  FStream->Seek(ADataStart + size, soBeginning);
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamHelper: variants

void TVYRStreamHelper::WriteVariantInteger(int32_t AValue)
{
  uint8_t buf[5];
  int32_t n;
  if (AValue >= -128 && AValue <= 127)
  {
    buf[0] = vaInt8;
    buf[1] = static_cast<uint8_t>(AValue);
    n = 2;
  }
  else if (AValue >= -32768 && AValue <= 32767)
  {
    buf[0] = vaInt16;
    auto v = static_cast<int16_t>(AValue);
    std::memcpy(buf + 1, &v, 2);
    n = 3;
  }
  else
  {
    buf[0] = vaInt32;
    std::memcpy(buf + 1, &AValue, 4);
    n = 5;
  }
  FStream->WriteBuffer(buf, n);
}

void TVYRStreamHelper::WriteVariant(const Variant& AValue)
{
  if (AValue.IsArray())
  {
    if (AValue.DimCount() != 1)
      UnsupportedVariantWrite();
    int32_t lo = AValue.LowBound(1);
    int32_t hi = AValue.HighBound(1);
    // A single element travels as a plain value.
    if (lo == hi)
    {
      WriteVariant(AValue.Items(lo));
      return;
    }
    WriteByte(vaList);
    WriteVariantInteger(static_cast<int32_t>(int64_t(hi) - lo + 1));
    for (int64_t i = lo; i <= hi; ++i)
      WriteVariant(AValue.Items(static_cast<int32_t>(i)));
    return;
  }
  switch (AValue.VarType() & varTypeMask)
  {
  case varEmpty:
    WriteByte(vaNil);
    break;
  case varNull:
    WriteByte(vaNull);
    break;
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
    WriteVariantInteger(static_cast<int32_t>(AValue.AsInt64()));
    break;
  case varLongWord:
    // The low 32 bits as a signed number: values from 2^31 up read back negative.
    WriteVariantInteger(static_cast<int32_t>(static_cast<uint32_t>(AValue.AsInt64())));
    break;
  case varSingle:
    WriteByte(vaSingle);
    WriteSingle(AValue.AsSingle());
    break;
  case varDouble:
    WriteByte(vaExtended);
    WriteDouble(AValue.AsDouble());
    break;
  case varCurrency:
    WriteByte(vaCurrency);
    WriteSingle(static_cast<float>(static_cast<double>(AValue.AsCurrency()) / 10000.0));
    break;
  case varDate:
    WriteByte(vaDate);
    WriteDouble(AValue.AsDate());
    break;
  case varOleStr:
  case varString:
  case varUString:
  {
    String s = AValue.AsString();
    // Checked before the tag, so that an overlong text leaves no stray tag behind.
    if (s.size() > 0xFFFF)
      LengthPrefixOverflow(s.size());
    WriteByte(vaString);
    WriteStringWithLength(s);
    break;
  }
  case varBoolean:
    WriteByte(AValue.AsBoolean() ? vaTrue : vaFalse);
    break;
  case varInt64:
    WriteByte(vaInt64);
    WriteInt64(AValue.AsInt64());
    break;
  default:
    UnsupportedVariantWrite();
  }
}

namespace
{
Variant ReadVariantAt(TVYRStreamHelper& AHelper, int32_t ADepth)
{
  switch (AHelper.ReadByte())
  {
  case vaNull:
    return Null();
  case vaList:
  {
    if (ADepth >= MaxVariantDepth)
      throw EReadError(L"Variant lists are nested too deeply");
    int32_t count = ReadVariantAt(AHelper, ADepth + 1).AsInteger();
    // Every element takes at least one byte: a larger count can only come from damaged data.
    if (count < 0 || count > AHelper.Available())
      RaiseStreamReadError();
    // The elements are collected as they are read, so that the memory taken follows the bytes
    // that really are there, not a count that damaged data may have inflated at every level.
    std::vector<Variant> items;
    for (int32_t i = 0; i < count; ++i)
      items.push_back(ReadVariantAt(AHelper, ADepth + 1));
    Variant list = VarArrayCreate({0, count - 1});
    for (int32_t i = 0; i < count; ++i)
      list.SetItems(i, std::move(items[static_cast<size_t>(i)]));
    return list;
  }
  case vaInt8:
    return Variant(static_cast<signed char>(AHelper.ReadByte()));
  case vaInt16:
    return Variant(static_cast<int16_t>(AHelper.ReadWord()));
  case vaInt32:
    return Variant(AHelper.ReadInt32());
  case vaExtended:
    return Variant(AHelper.ReadDouble());
  case vaString:
    return Variant(AHelper.ReadStringWithLength());
  case vaFalse:
    return Variant(false);
  case vaTrue:
    return Variant(true);
  case vaNil:
    return Variant();
  case vaSingle:
    return Variant(AHelper.ReadSingle());
  case vaCurrency:
  {
    const double value = static_cast<double>(AHelper.ReadSingle()) * 10000.0;
    // Damaged bytes may hold an infinity, a NaN or a number no currency can hold.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
      throw EReadError(L"Currency value out of range");
    // Rounded to nearest, halves to even (the default rounding mode).
    return VarFromCurrency(static_cast<Currency>(std::nearbyint(value)));
  }
  case vaDate:
    return VarFromDateTime(AHelper.ReadDouble());
  case vaInt64:
    return Variant(static_cast<long long>(AHelper.ReadInt64()));
  default:
    UnsupportedVariantRead();
  }
}
} // namespace

Variant TVYRStreamHelper::ReadVariant()
{
  return ReadVariantAt(*this, 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamHelper: search

int64_t TVYRStreamHelper::FindStringEx(const std::vector<AnsiString>& AStrings, AnsiString& AFound, uint32_t AMaxSearchSize)
{
  AFound.clear();
  int32_t longest = 0;
  for (const AnsiString& s : AStrings)
    longest = std::max(longest, static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX - 1)));
  const int32_t carry = longest + 1;
  const int32_t window = std::max(FindWindowSize, carry);
  const int32_t fresh = window - carry;
  if (fresh <= 0)
    return -1; // a pattern that fills the whole window cannot be searched for
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(window)]());
  if (!buf)
    return -1;

  const int64_t start = FStream->Position();
  const int64_t budget = std::max<int64_t>(0, static_cast<int64_t>(static_cast<int32_t>(AMaxSearchSize)) - window);
  const int64_t blocks = budget / fresh + 2;
  int64_t result = -1;
  int64_t readPos = start; // stream position of the next fresh byte
  // Where real stream bytes begin in the window: the carried part of the first block is only
  // the zero fill and must not produce matches before the start.
  int32_t realStart = carry;
  TLeaveGuard restore([&] { FStream->SetPosition(start); });
  for (int64_t block = 0; block < blocks; ++block)
  {
    int32_t n = FStream->Read(buf.get() + carry, fresh);
    if (n < 0)
      n = 0;
    const int32_t valid = carry + n;
    int32_t best = -1;
    for (const AnsiString& s : AStrings)
    {
      NativeInt at;
      if (vyFindStringInMemoryA(s, buf.get(), valid, realStart, at) && (best < 0 || at < best))
      {
        best = static_cast<int32_t>(at);
        AFound = s;
      }
    }
    if (best >= 0)
    {
      result = readPos - carry + best;
      break;
    }
    readPos += n;
    if (n == 0)
      break; // the end of the stream: later blocks would find nothing new
    std::memmove(buf.get(), buf.get() + valid - carry, static_cast<size_t>(carry));
    realStart = std::max(0, realStart - n);
  }
  return result;
}

bool TVYRStreamHelper::FindString(const std::vector<AnsiString>& AStrings, AnsiString& AFound, uint32_t AMaxSearchSize)
{
  int64_t at = FindStringEx(AStrings, AFound, AMaxSearchSize);
  if (at < 0)
    return false;
  FStream->SetPosition(at);
  return true;
}

bool TVYRStreamHelper::FindString(const AnsiString& S, uint32_t AMaxSearchSize)
{
  AnsiString found;
  return FindString(std::vector<AnsiString>{S}, found, AMaxSearchSize);
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamHelper: Insert

namespace
{
// One Insert: the region it replaces, the bytes that take its place, and what a failure needs to
// put the stream back as it was (its bytes and size). There is one strategy for each way the
// size changes; each undoes its own steps when a read or write fails. An undo that fails as well
// is reported to HandleCurrentException, and the first error goes on to the caller.
class TRegionReplacement
{
public:
  // Keeps the region's own bytes for putting back: callers replace headers and tags, so the
  // region is small beside the data already held in memory.
  TRegionReplacement(TStream* AStream, int64_t AOldSize, TMemoryStream* AData, int64_t ADataSize, int64_t APosition,
      int64_t ASize, const TVYRProgressEvent& AOnProgress, TObject* ASender)
      : FStream(AStream), FData(AData ? AData->Memory() : nullptr), FDataSize(ADataSize), FPosition(APosition),
        FSize(ASize), FOldSize(AOldSize), FDelta(ADataSize - ASize),
        FOriginal(static_cast<size_t>(ASize)), FOnProgress(AOnProgress), FSender(ASender),
        FProgress(AOnProgress && FOldSize > 0)
  {
    if (FSize > 0)
    {
      FStream->Seek(FPosition, soBeginning);
      FStream->ReadBuffer(FOriginal.data(), FSize);
    }
    if (FDelta != 0)
    {
      FBufferSize = static_cast<int32_t>(std::clamp<int64_t>(FOldSize - FPosition - FSize, 1, InsertBlockSize));
      FBuffer.reset(new uint8_t[static_cast<size_t>(FBufferSize)]);
    }
  }

  // The same size: the region is overwritten in place.
  void Overwrite()
  {
    TFailureGuard restore([this] { RestoreRegion(); });
    FStream->Seek(FPosition, soBeginning);
    FStream->WriteBuffer(FData, FDataSize);
  }

  // More bytes: the tail moves towards the end first, then the data goes in.
  void Grow()
  {
    const int64_t regionEnd = FPosition + FSize;
    {
      int64_t end = FOldSize;  // the bytes from here on have moved
      int64_t heldStart = -1;  // start of the block held in the buffer, not yet moved
      // The region has not been touched yet: the moved part of the tail goes back.
      TFailureGuard moveBack([&] {
        if (heldStart >= 0)
        {
          FStream->Seek(heldStart, soBeginning);
          FStream->WriteBuffer(FBuffer.get(), end - heldStart);
        }
        MoveBack(end + FDelta, end, FOldSize - end, false);
        FStream->SetSize(FOldSize);
      });
      // Grow to the final size first: streams that clamp seeks to their end (the buffered
      // stream) would otherwise put the last block at the old end instead of behind it; a full
      // disk also fails here, before anything has moved.
      FStream->SetSize(FOldSize + FDelta);
      // Last block first, so that no byte is overwritten before it has moved.
      while (end > regionEnd)
      {
        const int64_t blockStart = std::max(end - FBufferSize, regionEnd);
        const int64_t len = end - blockStart;
        FStream->Seek(blockStart, soBeginning);
        FStream->ReadBuffer(FBuffer.get(), len);
        heldStart = blockStart;
        FStream->Seek(blockStart + FDelta, soBeginning);
        FStream->WriteBuffer(FBuffer.get(), len);
        heldStart = -1;
        Progress(FOldSize - blockStart);
        end = blockStart;
      }
    }
    // The whole tail has moved and the region may be partly overwritten: both go back.
    TFailureGuard putBack([&] {
      RestoreRegion();
      MoveBack(regionEnd + FDelta, regionEnd, FOldSize - regionEnd, false);
      FStream->SetSize(FOldSize);
    });
    FStream->Seek(FPosition, soBeginning);
    FStream->WriteBuffer(FData, FDataSize);
  }

  // Fewer bytes: the data goes in first, then the tail moves towards the start, first block
  // first, and the stream is cut behind it.
  void Shrink()
  {
    int64_t p = FPosition; // the tail up to p + FSize has moved
    int32_t held = 0;      // bytes read from p + FSize into the buffer, not yet moved
    // The tail goes back behind the region, then the region's own bytes over the new data.
    TFailureGuard putBack([&] {
      if (held > 0)
      {
        FStream->Seek(p + FSize, soBeginning);
        FStream->WriteBuffer(FBuffer.get(), held);
      }
      if (FStream->Size() >= FOldSize)
      {
        MoveBack(FPosition + FDataSize, FPosition + FSize, p - FPosition, true);
        RestoreRegion();
      }
    });
    FStream->Seek(FPosition, soBeginning);
    if (FDataSize > 0)
      FStream->WriteBuffer(FData, FDataSize);
    for (;;)
    {
      FStream->Seek(p + FSize, soBeginning);
      int32_t n = std::max(FStream->Read(FBuffer.get(), FBufferSize), 0);
      held = n;
      FStream->Seek(p + FDataSize, soBeginning);
      FStream->WriteBuffer(FBuffer.get(), n);
      held = 0;
      p += n;
      Progress(p);
      if (n == 0)
      {
        // A plain read also answers 0 when the file cannot be read: cutting the stream here
        // would throw the rest of the tail away.
        if (p < FOldSize - FSize)
          RaiseStreamReadError();
        break;
      }
    }
    FStream->SetSize(FStream->Position());
  }

private:
  void RestoreRegion()
  {
    if (FSize == 0)
      return;
    FStream->Seek(FPosition, soBeginning);
    FStream->WriteBuffer(FOriginal.data(), FSize);
  }

  // Moves ACount bytes from AFrom to ATo through the work buffer: puts the tail back when the
  // move fails half-way, so that a failed Insert never leaves the tail shifted or torn.
  void MoveBack(int64_t AFrom, int64_t ATo, int64_t ACount, bool ALastFirst)
  {
    for (int64_t done = 0; done < ACount;)
    {
      const int64_t len = std::min<int64_t>(ACount - done, FBufferSize);
      const int64_t offset = ALastFirst ? ACount - done - len : done;
      FStream->Seek(AFrom + offset, soBeginning);
      FStream->ReadBuffer(FBuffer.get(), len);
      FStream->Seek(ATo + offset, soBeginning);
      FStream->WriteBuffer(FBuffer.get(), len);
      done += len;
    }
  }

  void Progress(int64_t ADone)
  {
    if (FProgress)
      ReportProgress(FOnProgress, FSender, static_cast<float>(double(ADone) * 100 / FOldSize));
  }

  TStream* FStream;
  const void* FData;
  int64_t FDataSize, FPosition, FSize, FOldSize, FDelta;
  std::vector<uint8_t> FOriginal;
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FBufferSize = 0;
  const TVYRProgressEvent& FOnProgress;
  TObject* FSender;
  bool FProgress;
};
} // namespace

void TVYRStreamHelper::Insert(TMemoryStream* AData, int64_t APosition, int64_t ASize, const TVYRProgressEvent& AOnProgress,
    TObject* ASender)
{
  const int64_t dataSize = AData ? AData->Size() : 0;
  const int64_t oldSize = FStream->Size();
  if (APosition < 0 || ASize < 0 || APosition > oldSize || ASize > oldSize - APosition)
    throw EStreamError(L"Cannot replace %d bytes at %d in a stream of %d bytes", {ASize, APosition, oldSize});
  TRegionReplacement replacement(FStream, oldSize, AData, dataSize, APosition, ASize, AOnProgress, ASender);
  if (dataSize > ASize)
    replacement.Grow();
  else if (dataSize < ASize)
    replacement.Shrink();
  else if (AData)
    replacement.Overwrite();
}

// ---------------------------------------------------------------------------------------------
// Free routines

void StreamCopy(TStream* ATarget, TStream* ASource)
{
  ASource->SetPosition(0);
  StreamCopy(ATarget, ASource, ASource->Size());
}

void StreamCopy(TStream* ATarget, TStream* ASource, int64_t ASize)
{
  if (ASize <= 0)
    return;
  if (auto* memory = dynamic_cast<TMemoryStream*>(ATarget))
  {
    // Room for what the source can still deliver, not for what was asked: a count beyond the
    // source's end fails with the read error and must not leave a huge block behind. A source
    // that cannot tell its size (a pipe) gets no room made in advance. The bytes go in at the
    // target's position, so a target already sized for them needs no more room.
    const int64_t sourceSize = ASource->Size();
    const int64_t sourcePosition = ASource->Position();
    const int64_t targetPosition = memory->Position();
    const bool known = sourceSize >= 0 && sourcePosition >= 0 && sourcePosition < sourceSize && targetPosition >= 0;
    const int64_t count = known ? std::min(ASize, sourceSize - sourcePosition) : 0;
    if (known && count <= INT64_MAX - targetPosition)
    {
      if (memory->Capacity() < targetPosition + count)
        memory->SetCapacity(targetPosition + count);
      if (count == ASize)
      {
        // The source holds every byte asked for: they are read straight into the target's block,
        // without a copy buffer of their own. A read that still fails leaves the target's size
        // and position as they were.
        const int64_t oldSize = memory->Size();
        if (oldSize < targetPosition + count)
          memory->SetSize(targetPosition + count);
        TFailureGuard undo([&] {
          memory->SetSize(oldSize);
          memory->SetPosition(targetPosition);
        });
        ASource->ReadBuffer(static_cast<uint8_t*>(memory->Memory()) + targetPosition, count);
        undo.Dismiss();
        memory->SetPosition(targetPosition + count);
        return;
      }
    }
  }
  const int32_t bufSize = static_cast<int32_t>(std::min<int64_t>(ASize, CopyBlockSize));
  std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(bufSize)]);
  for (int64_t left = ASize; left > 0;)
  {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, bufSize));
    ASource->ReadBuffer(buf.get(), n);
    ATarget->WriteBuffer(buf.get(), n);
    left -= n;
  }
}

void StreamCopy(TStream* ATarget, TStream* ASource, int64_t APosition, int64_t ASize)
{
  ASource->SetPosition(APosition);
  StreamCopy(ATarget, ASource, ASize);
}

bool StreamEquals(TStream* A, TStream* B)
{
  if (A == B)
    return true;
  const int64_t size = A->Size();
  if (size != B->Size())
    return false;
  auto* ma = dynamic_cast<TCustomMemoryStream*>(A);
  auto* mb = dynamic_cast<TCustomMemoryStream*>(B);
  if (ma && mb)
    return size == 0 || std::memcmp(ma->Memory(), mb->Memory(), static_cast<size_t>(size)) == 0;

  const int64_t posA = A->Position();
  const int64_t posB = B->Position();
  std::unique_ptr<uint8_t[]> bufA(new uint8_t[CompareBlockSize]);
  std::unique_ptr<uint8_t[]> bufB(new uint8_t[CompareBlockSize]);
  TLeaveGuard restore([&] {
    A->SetPosition(posA);
    B->SetPosition(posB);
  });
  A->SetPosition(0);
  B->SetPosition(0);
  for (;;)
  {
    int32_t na = A->Read(bufA.get(), CompareBlockSize);
    int32_t nb = B->Read(bufB.get(), CompareBlockSize);
    if (na != nb || (na > 0 && std::memcmp(bufA.get(), bufB.get(), static_cast<size_t>(na)) != 0))
      return false;
    if (na <= 0)
      return true;
  }
}

bool StreamResourceExists(HINSTANCE AInstance, const String& AName, const wchar_t* AResourceType)
{
  return FindResourceW(AInstance, AName.c_str(), AResourceType) != nullptr;
}

TStream* StreamCreateReader(const String& AFileName)
{
  return New<TVYRBufferedFileStream>(AFileName, fmOpenRead | fmShareDenyNone, FileBufferSize);
}

bool StreamCreateReader(const String& AFileName, TStream*& AStream)
{
  try
  {
    AStream = StreamCreateReader(AFileName);
    return true;
  }
  catch (...)
  {
    AStream = nullptr;
    return false;
  }
}

TStream* StreamCreateWriter(const String& AFileName)
{
  return New<TVYRBufferedFileStream>(AFileName, fmCreate | fmShareDenyNone, FileBufferSize);
}

bool StreamCreateWriter(const String& AFileName, TStream*& AStream)
{
  try
  {
    AStream = StreamCreateWriter(AFileName);
    return true;
  }
  catch (...)
  {
    AStream = nullptr;
    return false;
  }
}

bool StreamLoadFromFile(TStream* AStream, const String& AFileName)
{
  TStream* reader;
  if (!StreamCreateReader(AFileName, reader))
    return false;
  {
    TFailureGuard freeReader([reader] { vyStreamFreeAfterFailure(reader); });
    StreamCopy(AStream, reader);
    AStream->SetPosition(0);
  }
  reader->Free();
  return true;
}

bool StreamSaveToFile(TStream* AStream, const String& AFileName)
{
  TStream* writer;
  if (!StreamCreateWriter(AFileName, writer))
    return false;
  {
    TFailureGuard freeWriter([writer] { vyStreamFreeAfterFailure(writer); });
    StreamCopy(writer, AStream);
  }
  // Writing the last block out happens here; its failure is the caller's to see.
  writer->Free();
  return true;
}

bool StreamSaveToFile(IVYRStreamContainer* AContainer, const String& AFileName)
{
  TStream* stream = AContainer->Lock();
  TLeaveGuard unlock([AContainer] { AContainer->Unlock(); });
  return StreamSaveToFile(stream, AFileName);
}

void StreamLoad(const TVYRStreamProc& AProc, IVYRStreamContainer* AContainer)
{
  TStream* stream = AContainer->Lock();
  TLeaveGuard unlock([AContainer] { AContainer->Unlock(); });
  AProc(stream);
}

void StreamLoad(const TVYRStreamProc& AProc, TStream* AStream, bool AFreeStream)
{
  {
    TFailureGuard freeStream([&] {
      if (AFreeStream)
        vyStreamFreeAfterFailure(AStream);
    });
    AProc(AStream);
  }
  if (AFreeStream)
    AStream->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRAnsiStringStream

TVYRAnsiStringStream::TVYRAnsiStringStream(AnsiString AText) : FData(std::move(AText))
{
  SetPointer(FData.data(), static_cast<int64_t>(FData.size()));
  FCapacity = static_cast<int64_t>(FData.size());
}

TVYRAnsiStringStream::~TVYRAnsiStringStream()
{
  // The memory is the string's: the base must not free it.
  DetachMemory();
}

void* TVYRAnsiStringStream::Realloc(int64_t& ANewCapacity)
{
  if (ANewCapacity > 0 && ANewCapacity != FSize)
    ANewCapacity = RoundCapacity(ANewCapacity);
  if (ANewCapacity != FCapacity)
  {
    // The string reports a failed growth with the standard library's exceptions; callers of a
    // memory stream expect the library's own.
    try
    {
      FData.resize(static_cast<size_t>(ANewCapacity));
    }
    catch (const std::bad_alloc&)
    {
      OutOfMemoryError();
    }
    catch (const std::length_error&)
    {
      OutOfMemoryError();
    }
  }
  return FData.data();
}

// ---------------------------------------------------------------------------------------------
// TVYRMemoryStreamHelper

TMemoryStream* TVYRMemoryStreamHelper::CopyOf(TStream* AStream)
{
  TFreeGuard<TMemoryStream> result(New<TVYRMemoryStream>());
  result->SetCapacity(AStream->Size());
  StreamCopy(result.Get(), AStream);
  result->SetPosition(0);
  return result.Release();
}

TMemoryStream* TVYRMemoryStreamHelper::CopyOf(TStream* AStream, int64_t ASize)
{
  TFreeGuard<TMemoryStream> result(New<TVYRMemoryStream>());
  if (ASize >= CheckedReadLength && ASize > AStream->Size() - AStream->Position())
    RaiseStreamReadError();
  result->SetSize(ASize);
  AStream->ReadBuffer(result->Memory(), ASize);
  result->SetPosition(0);
  return result.Release();
}

TCustomMemoryStream* TVYRMemoryStreamHelper::Wrap(const void* AData, int64_t ASize)
{
  return New<TVYRForeignMemoryStream>(AData, ASize);
}

// ---------------------------------------------------------------------------------------------
// TVYRStreamContainer

TVYRStreamContainer::TVYRStreamContainer() : TVYRStreamContainer(New<TVYRMemoryStream>()) {}

TVYRStreamContainer::TVYRStreamContainer(TMemoryStream* AStream)
{
  FStream = AStream;
  FLock = New<TVYRCriticalSection>(this, L"StreamContainer");
}

TVYRStreamContainer::TVYRStreamContainer(TStream* AStream, int64_t ASize) : TVYRStreamContainer()
{
  if (ASize < 0)
    ASize = TVYRStreamHelper(AStream).Available();
  if (ASize >= CheckedReadLength && ASize > AStream->Size() - AStream->Position())
    RaiseStreamReadError();
  FStream->SetSize(ASize);
  AStream->ReadBuffer(FStream->Memory(), ASize);
  FStream->SetPosition(0);
}

TVYRStreamContainer::TVYRStreamContainer(const TVYRStreamProc& AProc) : TVYRStreamContainer()
{
  AProc(FStream);
}

TVYRStreamContainer::TVYRStreamContainer(const String& AText) : TVYRStreamContainer()
{
  TVYRStreamHelper helper(FStream);
  helper.WriteBOM();
  helper.WriteString(AText);
  FStream->SetPosition(0);
}

TVYRStreamContainer::~TVYRStreamContainer()
{
  FreeAndNil(FLock);
  FreeAndNil(FStream);
}

TStream* TVYRStreamContainer::Lock()
{
  FLock->Enter();
  FStream->SetPosition(0);
  return FStream;
}

void TVYRStreamContainer::Unlock()
{
  FLock->Leave();
}

// ---------------------------------------------------------------------------------------------
// TVYRSubStreamContainer

TVYRSubStreamContainer::TVYRSubStreamContainer(IVYRStreamContainer* AContainer, int64_t AOffset, int64_t ASize)
    : FOffset(AOffset), FSize(ASize), FBase(AContainer)
{
}

TVYRSubStreamContainer::~TVYRSubStreamContainer()
{
  FreeAndNil(FCurrent);
}

TStream* TVYRSubStreamContainer::Lock()
{
  TStream* stream = FBase->Lock();
  // Left locked for the caller, unless the sub-stream cannot be made.
  TLeaveGuard unlock([this] { FBase->Unlock(); });
  FreeAndNil(FCurrent);
  FCurrent = New<TVYRSubStream>(stream, FOffset, FSize, soReference);
  unlock.Dismiss();
  return FCurrent;
}

void TVYRSubStreamContainer::Unlock()
{
  FreeAndNil(FCurrent);
  FBase->Unlock();
}
