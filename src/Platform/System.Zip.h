// The class library's ZIP reader: the end record (and its ZIP64 form), the central directory,
// local headers, stored and deflated entries (zlib's raw inflate), data descriptors, the UTF-8
// name flag and a CRC-32 check of every entry read to its end. Archives are read only.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"

VYR_EXCEPTION(EZipException, Exception)

enum TZipMode { zmClosed, zmRead };

// Compression methods the reader knows; others raise when an entry is read.
enum TZipCompression : uint16_t { zcStored = 0, zcDeflate = 8 };

// A central or local file header with the ZIP64 sizes and offset already resolved.
struct VYR_API TZipHeader
{
  uint16_t MadeByVersion = 0;
  uint16_t RequiredVersion = 0;
  uint16_t Flag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t ModifiedDateTime = 0;
  uint32_t CRC32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint32_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t LocalHeaderOffset = 0;
  // The name's bytes as stored.
  RawByteString FileName;
  TBytes ExtraField;
  RawByteString FileComment;
};

class VYR_API TZipFile : public TObject
{
  VYR_CLASS(TZipFile, TObject)
public:
  static constexpr uint16_t EncryptedFlag = 0x0001;
  static constexpr uint16_t DataDescriptorFlag = 0x0008;
  static constexpr uint16_t UTF8Flag = 0x0800;

  void BeforeDestruction() override;

  // Reads the archive's directory. EZipException "Invalid zip file" (or a more precise text) for
  // anything that is no readable archive; the file stream's errors for a file that cannot be
  // opened. Only zmRead is supported.
  void Open(const String& AFileName, TZipMode AMode);
  // Over a stream the caller keeps alive (and frees) until Close.
  void Open(TStream* AStream, TZipMode AMode);
  void Close();

  TZipMode Mode() const { return FMode; }
  int32_t FileCount() const { return static_cast<int32_t>(FFiles.size()); }
  // The central directory record; EArgumentOutOfRangeException for a bad index.
  const TZipHeader& FileInfo(int32_t AIndex) const;
  // The name decoded: UTF-8 when the entry says so or UTF8Support is on and the bytes are valid
  // UTF-8, otherwise code page 437.
  String FileName(int32_t AIndex) const;
  int32_t IndexOf(const String& AFileName) const;

  // A new read-only stream of the entry's uncompressed bytes (the caller frees it, before the
  // archive) and its local header with the real sizes and CRC. Reading past the data the archive
  // holds raises the stream read error at the data's end; a CRC that does not match raises
  // EZipException when the last byte is read. Encrypted entries and other methods raise.
  void Read(int32_t AIndex, TStream*& AStream, TZipHeader& ALocalHeader);
  void Read(int32_t AIndex, TBytes& ABytes);

  bool UTF8Support() const { return FUTF8Support; }
  void SetUTF8Support(bool AValue) { FUTF8Support = AValue; }

  // True for a file whose end record can be found.
  static bool IsValid(const String& AFileName);

private:
  void ReadCentralDirectory();
  TStream* FStream = nullptr;
  bool FOwnsStream = false;
  TZipMode FMode = zmClosed;
  bool FUTF8Support = true;
  std::vector<TZipHeader> FFiles;
};
