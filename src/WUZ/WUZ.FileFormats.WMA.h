// The WMA/ASF container: the tag held by the Header Object's content descriptions and Metadata
// Library, and the stream information of its File Properties.
//
// Reading walks the objects of the ASF Header Object (read into memory as a whole); saving
// rebuilds the whole Header Object in memory and puts it in place of the old one, so the data
// and index objects behind it are never interpreted. Attributes the record has no place for
// (Boolean, WORD, QWORD, unmapped DWORD and byte-array descriptors, Metadata Library records
// other than texts, and every picture but the one that became the album art) are kept as read
// and written back behind the record's own.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"

#include <vector>

// "WM/SharedUserRating" percentage to stars: the value divided by 25, rounded, plus 1.
// The MP4 item-list container stores ratings in the same form.
VYR_API int32_t WmaDecodeRating(int32_t AValue);
// Stars to the "WM/SharedUserRating" percentage: (stars - 1) * 25.
VYR_API int32_t WmaEncodeRating(int32_t AStars);

// The largest picture that still goes into the Extended Content Description as "WM/Picture";
// a larger one goes into a Metadata Library record of the Header Extension.
constexpr int32_t WMAMaxDescriptorPictureSize = 0xEFFF - 1;

// The tag of a WMA file (tag name "WMA").
class VYR_API TWUZTagWMA : public TWUZTag
{
  VYR_CLASS(TWUZTagWMA, TWUZTag)
public:
  TWUZTagWMA();
};

#pragma pack(push, 1)
// The first 30 bytes of an ASF file.
struct TWUZWMAHeaderPreamble
{
  GUID ID;
  uint64_t Size;        // the whole Header Object
  uint32_t ObjectCount; // the header objects that follow
  uint8_t Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(TWUZWMAHeaderPreamble) == 30);

// An attribute of the file the record has no place for, as stored: a whole Extended Content
// Description descriptor or a whole Metadata Library record.
struct TWUZWMAKeptAttribute
{
  String Name;
  RawByteString Bytes;
  // Kept beside the record's own value of a field: a further value of an attribute, the field
  // under another tool's name, or an "ID3" attribute (Fields: the record's texts it holds).
  // Written back while the record still holds what it held once the file was read (Stood); it
  // gives way once the user changed that.
  bool Beside = false;
  std::vector<int32_t> Fields;
  String Stood;
};

class VYR_API TWUZTagsContainerWMA : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerWMA, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerWMA)
public:
  TWUZTagsContainerWMA();
  TWUZTagsContainerWMA(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerWMA(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.wma;"; }

  TWUZTagWMA* Tag() const { return FTag; }

  // From the last Stream Properties Object.
  int32_t AvgBytesPerSec() const { return FAvgBytesPerSec; }
  void SetAvgBytesPerSec(int32_t AValue) { FAvgBytesPerSec = AValue; }
  // From the File Properties Object, bit/s.
  int32_t MaxBitrate() const { return FMaxBitrate; }
  void SetMaxBitrate(int32_t AValue) { FMaxBitrate = AValue; }
  // The "WMFSDKVersion" attribute; written back as it was read.
  const String& SDKVersion() const { return FSDKVersion; }
  void SetSDKVersion(const String& AValue) { FSDKVersion = AValue; }

  // Whether the file has an "ID3" attribute (an ID3v2 tag, merged into the record when read):
  // kept as read, it is written back while no text of the record it holds has changed.
  bool HasID3Attribute() const { return FHasID3Attribute; }
  void SetHasID3Attribute(bool AValue) { FHasID3Attribute = AValue; }

  // The descriptors and Metadata Library records kept as read (see the file's head).
  std::vector<TWUZWMAKeptAttribute>& KeptDescriptors() { return FKeptDescriptors; }
  std::vector<TWUZWMAKeptAttribute>& KeptRecords() { return FKeptRecords; }

  // A number attribute the record took its value from: its name and the byte length of its value
  // (1, 2, 4 or 8). The save writes the attribute of that name as such a number again whenever its
  // value is one that fits.
  struct TNumberAttribute
  {
    String Name;
    uint16_t Length;
  };
  std::vector<TNumberAttribute>& NumberAttributes() { return FNumberAttributes; }
  // The number attribute of that name (case ignored); none when the record took no number from it.
  const TNumberAttribute* FindNumberAttribute(const String& AName) const;

  // The "WM/Picture" the album art came from, as read (a whole descriptor or Metadata Library
  // record, with its picture type, MIME type and description): written back in its place while
  // the album art is that picture (the picture's bytes at DataAt, DataSize long).
  struct TArtEntry
  {
    bool InLibrary = false;
    RawByteString Bytes;
    size_t DataAt = 0;
    size_t DataSize = 0;
  };
  TArtEntry& ArtEntry() { return FArtEntry; }
  // Whether the album art is the picture of the entry it came from.
  bool ArtAsRead(IVYRDataContainer* AArt) const;
  // Forgets what was kept from the file beside the record (the attributes, the number forms, the
  // album art's entry, the "ID3" attribute): a save that deleted the tag has none of it left.
  void ClearKept();

  // Corrects the duration and the bitrate of the stream information after a read, from the
  // stream size, the maximum bitrate, the average byte rate and the SDK version.
  void InternalCheckInfo();

protected:
  bool DataRead(TStream* AStream) override;
  bool DataWrite(TStream* AStream) override;
  // The writer builds and checks the whole header before the file's first byte changes.
  bool SaveNeedsBackup() const override { return false; }

private:
  void Reset();

  TWUZTagWMA* FTag = nullptr;
  int32_t FAvgBytesPerSec = 0;
  int32_t FMaxBitrate = 0;
  String FSDKVersion;
  bool FHasID3Attribute = false;
  std::vector<TWUZWMAKeptAttribute> FKeptDescriptors;
  std::vector<TWUZWMAKeptAttribute> FKeptRecords;
  std::vector<TNumberAttribute> FNumberAttributes;
  TArtEntry FArtEntry;
};

// The field map of the format: every entry single-valued, a later value replacing an earlier.
class VYR_API TWUZTagWMAFieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TWUZTagWMAFieldMap, TWUZTagFieldMap)
public:
  // The process-wide map, made on first use.
  static TWUZTagWMAFieldMap* Instance();

protected:
  void Initialize() override;
};

// The shared part of the reader and the writer: the container, the Header Object preamble as
// read and the old Header Object's bytes.
class VYR_API TWUZTagWMAFiller : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZTagWMAFiller, TWUZTagMappedFiler)
public:
  TWUZTagWMAFiller(TWUZTagsContainerWMA* AContainer, TStream* AStream);

  // Runs a filer of class T over the container's tag and the stream: true when the stream
  // starts with an ASF Header Object of a size above 0 and the filer's work succeeded.
  template <class T>
  static bool Run(TWUZTagsContainerWMA* AContainer, TStream* AStream)
  {
    TWUZTagWMAFiller* filer = New<T>(AContainer, AStream);
    TFreeGuard guard(filer);
    return filer->Start() && filer->Work();
  }

  const TWUZWMAHeaderPreamble& Header() const { return FHeader; }
  TWUZTagsContainerWMA* Container() const { return FContainer; }

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
  // Reads the preamble at 0 and as much of the Header Object as the stream holds.
  bool Start();
  virtual bool Work() = 0;

  TWUZWMAHeaderPreamble FHeader{};
  TWUZTagsContainerWMA* FContainer;
  // The Header Object from offset 0, cut at the end of the stream.
  RawByteString FData;
};

class VYR_API TWUZTagWMAReader : public TWUZTagWMAFiller
{
  VYR_CLASS(TWUZTagWMAReader, TWUZTagWMAFiller)
public:
  using TWUZTagWMAFiller::TWUZTagWMAFiller;

protected:
  bool Work() override;

private:
  friend class TWUZTagWMAObjectReader;
};

class VYR_API TWUZTagWMAWriter : public TWUZTagWMAFiller
{
  VYR_CLASS(TWUZTagWMAWriter, TWUZTagWMAFiller)
public:
  using TWUZTagWMAFiller::TWUZTagWMAFiller;

  // Whether the picture went into the Extended Content Description.
  bool PictureWritten() const { return FPictureWritten; }

protected:
  // False (the file untouched) for a header whose objects do not fit it.
  bool Work() override;

private:
  // Whether a kept attribute is written back: one kept beside the record's value while that is
  // as read, any other unless the record wrote one of its name (pictures excepted).
  bool Keeps(const TWUZWMAKeptAttribute& AKept, const std::vector<String>& ANames);
  void WriteContentDescription(TMemoryStream* AHeader);
  // Also collects the names written, for the kept attributes to give way to them.
  void WriteExtendedContentDescription(TMemoryStream* AHeader, std::vector<String>& ANames,
      std::vector<RawByteString>& ALongRecords);
  // Puts the Metadata Library records into the Header Extension; one made for them goes to
  // ANewPosition, in front of the descriptions. The change in the object count.
  int32_t RebuildHeaderExtension(TMemoryStream* AHeader, uint32_t AObjectCount, int64_t ANewPosition,
      const std::vector<String>& ANames, const std::vector<RawByteString>& ALongRecords);

  bool FPictureWritten = false;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_WMA_Initialization();
void WUZ_FileFormats_WMA_Finalization();
