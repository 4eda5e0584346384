// One vocabulary of binary reads and writes for every stream (typed little- and big-endian
// values, strings, chunks, variants, pattern search, in-place region replacement), the free
// stream routines, and the stream classes put between parsers and the files and memory blocks
// they read: a forwarding wrapper, a block-cached stream, a read-only window, stream containers
// and memory streams.
#pragma once
#include "Layer.Base.Streams.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include "VYR.Utils.Stream.Wrappers.h"
#include "VYR.Math.h"

class TVYRCriticalSection;

// A procedure that works on a stream.
using TVYRStreamProc = std::function<void(TStream* AStream)>;

// ---------------------------------------------------------------------------------------------
// The stream helper: operations on any stream, at its current position, leaving the position
// behind the bytes transferred. All fixed-width reads are exact (a read past the end raises the
// read error); writes raise the write error when the stream accepts fewer bytes.
//
//   TVYRStreamHelper(S).WriteInt32BE(x);

class VYR_API TVYRStreamHelper
{
public:
  explicit TVYRStreamHelper(TStream* AStream) : FStream(AStream) {}
  TStream* Stream() const { return FStream; }

  // Fixed-width values
  bool ReadBoolean() { return ReadValue<uint8_t>() != 0; }
  uint8_t ReadByte() { return ReadValue<uint8_t>(); }
  uint16_t ReadWord() { return ReadValue<uint16_t>(); }
  uint16_t ReadWordBE() { return Swap16(ReadValue<uint16_t>()); }
  int32_t ReadInt32() { return ReadValue<int32_t>(); }
  int32_t ReadInt32BE() { return Swap32(ReadValue<int32_t>()); }
  int64_t ReadInt64() { return ReadValue<int64_t>(); }
  int64_t ReadInt64BE() { return Swap64(ReadValue<int64_t>()); }
  float ReadSingle() { return ReadValue<float>(); }
  double ReadDouble() { return ReadValue<double>(); }
  double ReadDoubleBE();
  GUID ReadGuid() { return ReadValue<GUID>(); }
  TRect ReadRect() { return ReadValue<TRect>(); }
  TSize ReadSize() { return ReadValue<TSize>(); }

  void WriteBoolean(bool AValue) { WriteValue<uint8_t>(AValue ? 1 : 0); }
  void WriteByte(uint8_t AValue) { WriteValue(AValue); }
  void WriteWord(uint16_t AValue) { WriteValue(AValue); }
  void WriteWordBE(uint16_t AValue) { WriteValue(Swap16(AValue)); }
  void WriteInt32(int32_t AValue) { WriteValue(AValue); }
  void WriteInt32BE(int32_t AValue) { WriteValue(Swap32(AValue)); }
  void WriteInt64(int64_t AValue) { WriteValue(AValue); }
  void WriteInt64BE(int64_t AValue) { WriteValue(Swap64(AValue)); }
  void WriteSingle(float AValue) { WriteValue(AValue); }
  void WriteDouble(double AValue) { WriteValue(AValue); }
  void WriteGUID(const GUID& AValue) { WriteValue(AValue); }
  void WriteRect(const TRect& AValue) { WriteValue(AValue); }
  void WriteSize(const TSize& AValue) { WriteValue(AValue); }

  // Strings: raw bytes for 8-bit strings, UTF-16 little-endian units otherwise; never a
  // terminator. Reads of a given length take exactly that many (nothing for 0 or less).
  AnsiString ReadStringA(int32_t ALength);
  int32_t WriteStringA(const AnsiString& S);
  String ReadString(int32_t ALength);
  String ReadStringU(int32_t ALength) { return ReadString(ALength); }
  // S in the encoding (its bytes, no byte-order mark), or its UTF-16 units when there is none;
  // returns the number of bytes written.
  int32_t WriteString(const String& S, TEncoding* AEncoding = nullptr);
  // A 16-bit count of units, then the units. A string of more than 65,535 units cannot be
  // stored in this form: the write raises EWriteError instead of storing a cut length.
  String ReadStringWithLength();
  uint16_t WriteStringWithLength(const String& S);
  AnsiString ReadStringWithLengthA();
  uint16_t WriteStringWithLengthA(const AnsiString& S);
  // The encoding's byte-order mark (FF FE, UTF-16 little-endian, when there is no encoding);
  // returns the number of bytes written.
  int32_t WriteBOM(TEncoding* AEncoding = nullptr);
  int32_t WriteBytes(const TBytes& ABytes);
  // ACount zero bytes (nothing for 0 or less); returns ACount.
  int32_t WritePadding(int32_t ACount);

  // Empties the stream, then copies the whole of ASource into it.
  void Assign(TStream* ASource);
  int64_t Available() { return FStream->Size() - FStream->Position(); }
  void Skip(int64_t ACount)
  {
    if (ACount > 0)
      FStream->Seek(ACount, soCurrent);
  }

  // Chunks: a 32-bit identifier and a 32-bit data size, filled in when the chunk ends.
  void BeginWriteChunk(int32_t AID, int64_t& ADataStart);
  // Raises EInvalidOperation "StreamEndWriteChunk: %d, %d, %d" (data size, position, data
  // start) when the data reaches 2,147,483,647 bytes.
  void EndWriteChunk(int64_t ADataStart);

  // The variant encoding: one tag byte (a TValueType) and a payload.
  void WriteVariant(const Variant& AValue);
  Variant ReadVariant();

  // The absolute position of the earliest occurrence, at or after the current position, of
  // any of the byte patterns within AMaxSearchSize bytes (the first pattern in the list wins
  // on equal positions), and that pattern in AFound; -1 and an empty AFound when none. The
  // position is unchanged.
  int64_t FindStringEx(const std::vector<AnsiString>& AStrings, AnsiString& AFound, uint32_t AMaxSearchSize);
  // The same, moving the position to the occurrence.
  bool FindString(const std::vector<AnsiString>& AStrings, AnsiString& AFound, uint32_t AMaxSearchSize);
  bool FindString(const AnsiString& S, uint32_t AMaxSearchSize);

  // Replaces the ASize bytes at APosition with the content of AData (none: a deletion), moving
  // everything behind the region so that nothing is lost, in blocks of 1 MiB. The region must
  // lie inside the stream (EStreamError otherwise). When a read or write fails, the stream is
  // put back as it was (its bytes and size) before the error goes on to the caller.
  void Insert(TMemoryStream* AData, int64_t APosition, int64_t ASize, const TVYRProgressEvent& AOnProgress = nullptr,
      TObject* ASender = nullptr);

private:
  template <class T>
  T ReadValue()
  {
    T value;
    FStream->ReadBuffer(&value, sizeof(T));
    return value;
  }
  template <class T>
  void WriteValue(const T& AValue)
  {
    FStream->WriteBuffer(&AValue, sizeof(T));
  }
  void WriteVariantInteger(int32_t AValue);

  TStream* FStream;
};

// ---------------------------------------------------------------------------------------------
// Free stream routines

// The whole of ASource from its beginning, to ATarget's position.
VYR_API void StreamCopy(TStream* ATarget, TStream* ASource);
// ASize bytes from ASource's position (nothing for 0 or less); the read error when it ends early.
VYR_API void StreamCopy(TStream* ATarget, TStream* ASource, int64_t ASize);
VYR_API void StreamCopy(TStream* ATarget, TStream* ASource, int64_t APosition, int64_t ASize);
// True when both streams hold the same bytes; positions are kept.
VYR_API bool StreamEquals(TStream* A, TStream* B);
VYR_API bool StreamResourceExists(HINSTANCE AInstance, const String& AName, const wchar_t* AResourceType);

// File readers and writers: buffered file streams with blocks of up to 262,144 bytes (reading
// starts with a small block that grows as reading goes on). The reader shares the file for
// reading and writing; the writer creates (replaces) the file with no sharing.
// The raising forms raise the open error; the others answer false.
VYR_API TStream* StreamCreateReader(const String& AFileName);
VYR_API bool StreamCreateReader(const String& AFileName, TStream*& AStream);
VYR_API TStream* StreamCreateWriter(const String& AFileName);
VYR_API bool StreamCreateWriter(const String& AFileName, TStream*& AStream);
// Copies the whole file to AStream's position and rewinds AStream; false when it cannot be opened.
VYR_API bool StreamLoadFromFile(TStream* AStream, const String& AFileName);
// Writes the whole of AStream to a new file; false when it cannot be created.
VYR_API bool StreamSaveToFile(TStream* AStream, const String& AFileName);

// ---------------------------------------------------------------------------------------------
// Stream containers: one stream handed to one holder at a time.

struct IVYRStreamContainer : IUnknown
{
  virtual int64_t Size() = 0;
  virtual TStream* Lock() = 0;
  virtual void Unlock() = 0;
};
VYR_DECLARE_IID(IVYRStreamContainer, 0x8e2f4a10, 0x5c1d, 0x4b7e, 0xa3, 0x6f, 0x1d, 0x90, 0x42, 0x7b, 0x11, 0x22)

VYR_API bool StreamSaveToFile(IVYRStreamContainer* AContainer, const String& AFileName);
// Runs AProc on the container's stream between Lock and Unlock (Unlock also when AProc raises).
VYR_API void StreamLoad(const TVYRStreamProc& AProc, IVYRStreamContainer* AContainer);
// Runs AProc on AStream, then frees AStream when AFreeStream is set (also when AProc raises).
VYR_API void StreamLoad(const TVYRStreamProc& AProc, TStream* AStream, bool AFreeStream);

// ---------------------------------------------------------------------------------------------
// Stream classes (the wrapper, buffered and window streams are in VYR.Utils.Stream.Wrappers.h)

// The library's memory stream class.
class VYR_API TVYRMemoryStream : public TMemoryStream
{
  VYR_CLASS(TVYRMemoryStream, TMemoryStream)
};

// A memory stream whose storage is an 8-bit string: reading needs no copy, and writing grows
// the string in steps of 8,192 bytes. The string is taken over (pass it with std::move to avoid
// the one copy); the caller's string never changes.
class VYR_API TVYRAnsiStringStream : public TVYRMemoryStream
{
  VYR_CLASS(TVYRAnsiStringStream, TVYRMemoryStream)
public:
  explicit TVYRAnsiStringStream(AnsiString AText = AnsiString());
  ~TVYRAnsiStringStream() override;
  // The stream's bytes (its size, not its capacity).
  AnsiString DataString() const { return FData.substr(0, static_cast<size_t>(FSize)); }

protected:
  void* Realloc(int64_t& ANewCapacity) override;

private:
  AnsiString FData;
};

// Operations on memory streams (no state).
class VYR_API TVYRMemoryStreamHelper
{
public:
  // A new memory stream with all of AStream's bytes (from its beginning), positioned at 0.
  static TMemoryStream* CopyOf(TStream* AStream);
  // A new memory stream with exactly ASize bytes read from AStream's position, positioned at 0.
  static TMemoryStream* CopyOf(TStream* AStream, int64_t ASize);
  // A new read-only stream over the caller's memory, which is neither copied nor freed.
  static TCustomMemoryStream* Wrap(const void* AData, int64_t ASize);
};

// A stream container that owns a memory stream.
class VYR_API TVYRStreamContainer : public TVYRInterfacedObject, public IVYRStreamContainer
{
  VYR_CLASS(TVYRStreamContainer, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRStreamContainer)
  VYR_INTERFACES_END
public:
  TVYRStreamContainer();
  // ASize bytes read exactly from AStream's position; a negative size takes the rest.
  TVYRStreamContainer(TStream* AStream, int64_t ASize);
  explicit TVYRStreamContainer(const TVYRStreamProc& AProc);
  // The byte-order mark FF FE, then the UTF-16 little-endian units of AText.
  explicit TVYRStreamContainer(const String& AText);
  // Takes over AStream.
  explicit TVYRStreamContainer(TMemoryStream* AStream);
  ~TVYRStreamContainer() override;

  int64_t Size() override { return FStream->Size(); }
  // Enters the lock and returns the stream at position 0.
  TStream* Lock() override;
  void Unlock() override;

private:
  TMemoryStream* FStream = nullptr;
  TVYRCriticalSection* FLock = nullptr;
};

// A window onto another container's stream; each Lock makes a new window over the stream that
// the base container hands out.
class VYR_API TVYRSubStreamContainer : public TVYRInterfacedObject, public IVYRStreamContainer
{
  VYR_CLASS(TVYRSubStreamContainer, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRStreamContainer)
  VYR_INTERFACES_END
public:
  TVYRSubStreamContainer(IVYRStreamContainer* AContainer, int64_t AOffset, int64_t ASize);
  ~TVYRSubStreamContainer() override;

  int64_t Size() override { return FSize; }
  TStream* Lock() override;
  void Unlock() override;

private:
  int64_t FOffset;
  int64_t FSize;
  TComPtr<IVYRStreamContainer> FBase;
  TVYRSubStream* FCurrent = nullptr;
};
