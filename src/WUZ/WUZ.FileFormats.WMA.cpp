#include "WUZ.FileFormats.WMA.h"

#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.PredefinedValues.h"
#include "WUZ.Tags.ID3v2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

VYR_IMPLEMENT_CLASS_F(TWUZTagWMA, TWUZTag, &PlainFactory<TWUZTagWMA>)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerWMA, TWUZTagsContainer)
VYR_IMPLEMENT_CLASS_F(TWUZTagWMAFieldMap, TWUZTagFieldMap, &PlainFactory<TWUZTagWMAFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagWMAFiller, TWUZTagMappedFiler)
VYR_IMPLEMENT_CLASS(TWUZTagWMAReader, TWUZTagWMAFiller)
VYR_IMPLEMENT_CLASS(TWUZTagWMAWriter, TWUZTagWMAFiller)

int32_t WmaDecodeRating(int32_t AValue)
{
  return int32_t(std::nearbyint(AValue / 25.0)) + 1;
}

int32_t WmaEncodeRating(int32_t AStars)
{
  return (AStars - 1) * 25;
}

namespace
{
std::atomic<TWUZTagFieldMap*> WMAFieldMapInstance{nullptr};

// The ASF object identifiers, in the byte order of the file (the layout of GUID).
constexpr GUID HeaderObjectID = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID FilePropertiesID = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID StreamPropertiesID = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID ContentDescriptionID = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID ExtendedContentDescriptionID = {0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr GUID HeaderExtensionID = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID MetadataLibraryID = {0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
constexpr GUID PaddingID = {0x1806D474, 0xCADF, 0x4509, {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8}};
// The reserved field of a Header Extension the writer has to make itself.
constexpr GUID HeaderExtensionReservedID = {0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr uint16_t HeaderExtensionReservedValue = 6;

constexpr int64_t ObjectHeaderSize = 24;  // GUID and size
constexpr int64_t HeaderExtensionHead = 46;

enum : uint16_t
{
  ValueString = 0,
  ValueBytes = 1,
  ValueBoolean = 2,
  ValueDWord = 3,
  ValueQWord = 4,
  ValueWord = 5,
};

const wchar_t PictureName[] = L"WM/Picture";

bool SameGUID(const uint8_t* AData, const GUID& AID)
{
  return std::memcmp(AData, &AID, sizeof(GUID)) == 0;
}

template <class T>
T Get(const uint8_t* AData)
{
  T value;
  std::memcpy(&value, AData, sizeof(T));
  return value;
}

const uint8_t* Bytes(const RawByteString& AData)
{
  return reinterpret_cast<const uint8_t*>(AData.data());
}

// A read that would leave the object being parsed.
struct TOverrun
{
};

// A bounded reader over one object's bytes.
struct TAsfCursor
{
  const uint8_t* Data;
  int64_t At;
  int64_t End;

  void Need(int64_t ACount) const
  {
    if (ACount < 0 || ACount > End - At)
      throw TOverrun();
  }
  template <class T>
  T Read()
  {
    Need(sizeof(T));
    T value = Get<T>(Data + At);
    At += sizeof(T);
    return value;
  }
  void Skip(int64_t ACount)
  {
    Need(ACount);
    At += ACount;
  }
  // A UTF-16 text of ACount bytes (an odd last byte skipped), trimmed of blanks and controls,
  // which drops the terminator. Trimmed before it is copied into AText, whose memory serves
  // again: a reader that reads its names and values into the same strings allocates nothing
  // for them.
  void TextInto(String& AText, int64_t ACount)
  {
    Need(ACount);
    const uint8_t* text = Data + At;
    int64_t first = 0, last = ACount / 2;
    while (first < last && Get<uint16_t>(text + first * 2) <= L' ')
      ++first;
    while (last > first && Get<uint16_t>(text + (last - 1) * 2) <= L' ')
      --last;
    AText.resize(static_cast<size_t>(last - first));
    std::memcpy(AText.data(), text + first * 2, static_cast<size_t>(last - first) * 2);
    At += ACount;
  }
  String Text(int64_t ACount)
  {
    String result;
    TextInto(result, ACount);
    return result;
  }
  RawByteString Slice(int64_t AFrom, int64_t ATo) const
  {
    return RawByteString(reinterpret_cast<const char*>(Data + AFrom), static_cast<size_t>(ATo - AFrom));
  }
};

// Compared as SameText does (ASCII letters without case), with no string made of the known name.
template <size_t N>
bool SameName(const String& AName, const wchar_t (&AKnown)[N])
{
  if (AName.size() != N - 1)
    return false;
  auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
  for (size_t i = 0; i < N - 1; ++i)
    if (upper(AName[i]) != upper(AKnown[i]))
      return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

void PutWord(TStream* AStream, uint16_t AValue)
{
  AStream->WriteBuffer(&AValue, 2);
}

void PutDWord(TStream* AStream, uint32_t AValue)
{
  AStream->WriteBuffer(&AValue, 4);
}

void PutQWord(TStream* AStream, uint64_t AValue)
{
  AStream->WriteBuffer(&AValue, 8);
}

void PutGUID(TStream* AStream, const GUID& AID)
{
  AStream->WriteBuffer(&AID, sizeof(GUID));
}

void PutText(TStream* AStream, const String& AText)
{
  if (!AText.empty())
    AStream->WriteBuffer(AText.data(), static_cast<int64_t>(AText.size() * 2));
}

// Overwrites a value at an offset of a memory stream.
template <class T>
void Patch(TMemoryStream* AStream, int64_t AOffset, T AValue)
{
  std::memcpy(static_cast<uint8_t*>(AStream->Memory()) + AOffset, &AValue, sizeof(T));
}

// The units of a text that a 16-bit byte count with its terminator can hold.
constexpr size_t MaxWordTextUnits = 0xFFFF / 2 - 1;

// A text cut to what a 16-bit byte count with its terminator can hold, never inside a
// surrogate pair.
String FitWordLength(String AText)
{
  TJOVFileInfoUtils::CutText(AText, MaxWordTextUnits);
  return AText;
}

// The picture value as both the descriptor and the Metadata Library record store it.
RawByteString PictureValue(IVYRDataContainer* AArt)
{
  String mime = TVYRImageFormatRepository::GetMimeType(AArt);
  if (mime == L"image/jpg")
    mime = L"image/jpeg";
  auto* value = New<TMemoryStream>();
  TFreeGuard guard(value);
  const uint8_t pictureType = aatCoverFront;
  value->WriteBuffer(&pictureType, 1);
  TMemoryStream* data = AArt->LockData();
  TLeaveGuard unlock([&] { AArt->UnlockData(); });
  PutDWord(value, static_cast<uint32_t>(data->Size()));
  PutText(value, mime);
  PutWord(value, 0);
  PutWord(value, 0); // an empty description
  value->WriteBuffer(data->Memory(), data->Size());
  return RawByteString(static_cast<const char*>(value->Memory()), static_cast<size_t>(value->Size()));
}

// One Metadata Library record: language 0, stream 0.
RawByteString LibraryRecord(const String& AName, uint16_t AType, const RawByteString& AData)
{
  auto* record = New<TMemoryStream>();
  TFreeGuard guard(record);
  PutWord(record, 0);
  PutWord(record, 0);
  PutWord(record, static_cast<uint16_t>(AName.size() * 2 + 2));
  PutWord(record, AType);
  PutDWord(record, static_cast<uint32_t>(AData.size()));
  PutText(record, AName);
  PutWord(record, 0);
  record->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  return RawByteString(static_cast<const char*>(record->Memory()), static_cast<size_t>(record->Size()));
}

// What a kept attribute stood beside once the file was read, and stands beside now: the record's
// texts an "ID3" attribute holds, else the value of the field of its name (a custom field's for a
// name the map does not know).
String BesideValue(TWUZTagMappedFiler* AFiler, const TWUZWMAKeptAttribute& AKept)
{
  TWUZTag* tag = AFiler->Tag();
  if (!AKept.Fields.empty())
  {
    String result;
    for (int32_t field : AKept.Fields)
      result += tag->GetString(field) + L'\x1F';
    return result;
  }
  TWUZTagFieldMapItem* item;
  const AnsiString name = vyAString(AKept.Name);
  if (AFiler->FieldMap()->Find(name, item))
    return item->GetProc()(tag, item->PropInfo());
  return vyStringFromUtf8(tag->CustomFields()->GetValue(name));
}

// Other tools' names of fields the content description and the "WM/" attributes hold (mutagen's
// and ffmpeg's names of the description's texts, ffmpeg's of the date and the lyrics).
bool IsOtherToolsName(const String& AName)
{
  return SameName(AName, L"Title") || SameName(AName, L"Author") || SameName(AName, L"Copyright") ||
      SameName(AName, L"Description") || SameName(AName, L"Date") || SameName(AName, L"Lyrics");
}

// A Metadata Library record whose value passes what a 16-bit length can say.
bool IsLargeRecord(const RawByteString& ARecord)
{
  return ARecord.size() >= 12 && Get<uint32_t>(reinterpret_cast<const uint8_t*>(ARecord.data()) + 8) > 0xFFFF;
}

// A kept Metadata Library record that holds a front cover: read before the album art, it would
// take the album art's place.
bool IsFrontCoverRecord(const RawByteString& ARecord)
{
  constexpr size_t nameAt = 12;
  if (ARecord.size() < nameAt)
    return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(ARecord.data());
  const uint16_t nameLength = Get<uint16_t>(bytes + 4);
  const uint16_t type = Get<uint16_t>(bytes + 6);
  if (type != ValueBytes || nameLength < 2 || ARecord.size() <= nameAt + nameLength)
    return false;
  const String name(reinterpret_cast<const Char*>(bytes + nameAt), nameLength / 2 - 1);
  return SameName(name, PictureName) && bytes[nameAt + nameLength] == aatCoverFront;
}

// The value of a number attribute of ALength bytes (1, 2, 4 or 8) that writes the text: false when
// the text is not the number in its own decimal form ("03", "3/12", "+3"), or when the reader would
// read another number from it (it takes one and two bytes unsigned, four and eight signed).
bool NumberValue(const String& AText, uint16_t ALength, RawByteString& AValue)
{
  int64_t number;
  if (AText.empty() || AText.size() > 20 || !TryStrToInt64(AText, number) || IntToStr(number) != AText)
    return false;
  const bool fits = ALength == 8 || (ALength == 4 && number >= INT32_MIN && number <= INT32_MAX) ||
      (ALength == 2 && number >= 0 && number <= 0xFFFF) || (ALength == 1 && number >= 0 && number <= 0xFF);
  if (!fits)
    return false;
  const uint64_t bits = static_cast<uint64_t>(number);
  AValue.assign(reinterpret_cast<const char*>(&bits), ALength);
  return true;
}

// The attributes a save writes from the record, in their order: the rating ("WM/SharedUserRating",
// not a field of the map) and the genre's number follow them.
const char* const WrittenAttributes[] = {"WM/AlbumTitle", "WM/Conductor", "WM/Writer", "WM/AlbumArtist", "WM/URL",
    "WM/Genre", "WM/Track", "WM/TrackNumber", "WM/Composer", "WM/Lyrics", "WM/Title", "WM/Author", "WM/Year",
    "WM/Copyright", "WM/CatalogNumber", "WM/ISRC", "WM/InitialKey", "WM/EncodedBy", "WM/PartOfSet", "WM/Publisher",
    "WM/Mood", "replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak",
    "WM/PartOfACompilation", "WM/BeatsPerMinute"};

bool WrittenByRecord(const std::vector<String>& ANames, const String& AName)
{
  // Several pictures are fine; any other attribute the record wrote replaces the kept one.
  if (SameName(AName, PictureName))
    return false;
  return std::any_of(ANames.begin(), ANames.end(), [&](const String& AWritten) { return SameText(AWritten, AName); });
}

// The objects of a header as (position, size), walked from offset 30; false when one of the
// ACount objects does not lie whole inside the first ASize bytes.
bool ListObjects(const uint8_t* AData, int64_t ASize, uint32_t ACount, std::vector<std::pair<int64_t, int64_t>>& AList)
{
  int64_t at = sizeof(TWUZWMAHeaderPreamble);
  for (uint32_t i = 0; i < ACount; ++i)
  {
    if (ASize - at < ObjectHeaderSize)
      return false;
    const uint64_t size = Get<uint64_t>(AData + at + 16);
    if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(ASize - at))
      return false;
    AList.push_back({at, int64_t(size)});
    at += int64_t(size);
  }
  return true;
}

// The inner objects of a Header Extension at APosition as (position, size); false when its data
// size or any inner object does not fit (an object of size 0 among them).
bool ListInnerObjects(const uint8_t* AData, int64_t APosition, int64_t ASize, std::vector<std::pair<int64_t, int64_t>>& AList)
{
  if (ASize < HeaderExtensionHead)
    return false;
  int64_t remaining = Get<uint32_t>(AData + APosition + 42);
  if (remaining > ASize - HeaderExtensionHead)
    return false;
  int64_t at = APosition + HeaderExtensionHead;
  while (remaining > 0)
  {
    if (remaining < ObjectHeaderSize)
      return false;
    const uint64_t size = Get<uint64_t>(AData + at + 16);
    if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(remaining))
      return false;
    AList.push_back({at, int64_t(size)});
    at += int64_t(size);
    remaining -= int64_t(size);
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The reader's walk over the objects of the header held in memory.

class TWUZTagWMAObjectReader
{
public:
  explicit TWUZTagWMAObjectReader(TWUZTagWMAReader* AReader) : FReader(AReader), FContainer(AReader->Container()) {}

  void ReadHeader()
  {
    const RawByteString& data = FReader->FData;
    // Compared unsigned: a declared size of 2^63 or more must not turn negative and let the walk
    // leave the header copy.
    const int64_t end = static_cast<int64_t>(std::min<uint64_t>(FReader->FHeader.Size, data.size()));
    int64_t at = sizeof(TWUZWMAHeaderPreamble);
    // Picture entries among the kept attributes get their bytes at the end, all but the one that
    // becomes the album art; should the walk fail, every one of them gets its bytes.
    TFailureGuard keepPictures([this] { KeepPictureBytes(nullptr); });
    for (uint32_t i = 0; i < FReader->FHeader.ObjectCount; ++i)
    {
      // An object that cannot be walked over ends the walk: what follows cannot be found.
      if (end - at < ObjectHeaderSize)
        break;
      const uint64_t size = Get<uint64_t>(Bytes(data) + at + 16);
      if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(end - at))
        break;
      ReadObject(at, int64_t(size), false);
      at += int64_t(size);
    }
    TakePicture();
    NoteBeside();
  }

private:
  // A "WM/Picture" value as read: where its entry stands among the kept attributes and where
  // its picture bytes are.
  struct TPicture
  {
    bool InLibrary;
    size_t Index;
    uint8_t Type;
    int64_t At;
    int64_t Size;
    // The whole attribute, as its kept entry holds it.
    int64_t EntryFrom = 0;
    int64_t EntryTo = 0;
  };

  void ReadObject(int64_t APosition, int64_t ASize, bool AInsideExtension)
  {
    const uint8_t* object = Bytes(FReader->FData) + APosition;
    TAsfCursor cursor{Bytes(FReader->FData), APosition + ObjectHeaderSize, APosition + ASize};
    try
    {
      if (SameGUID(object, FilePropertiesID))
        ReadFileProperties(cursor);
      else if (SameGUID(object, StreamPropertiesID))
        ReadStreamProperties(cursor);
      else if (SameGUID(object, ContentDescriptionID))
        ReadContentDescription(cursor);
      else if (SameGUID(object, ExtendedContentDescriptionID))
        ReadExtendedContentDescription(cursor);
      else if (SameGUID(object, HeaderExtensionID) && !AInsideExtension)
        ReadHeaderExtension(cursor);
      else if (SameGUID(object, MetadataLibraryID))
        ReadMetadataLibrary(cursor);
    }
    catch (const TOverrun&)
    {
      // A damaged object keeps what was read before the damage; the walk goes on behind it.
    }
  }

  void ReadFileProperties(TAsfCursor& ACursor)
  {
    const int64_t start = ACursor.At - ObjectHeaderSize;
    ACursor.At = start + 64;
    const uint64_t playDuration = ACursor.Read<uint64_t>();
    ACursor.At = start + 80;
    const uint64_t preroll = ACursor.Read<uint64_t>();
    ACursor.At = start + 100;
    const uint32_t maxBitrate = ACursor.Read<uint32_t>();
    FContainer->StreamInfo().Duration = static_cast<int32_t>(playDuration / 10000) - static_cast<int32_t>(preroll);
    FContainer->SetMaxBitrate(static_cast<int32_t>(maxBitrate));
  }

  void ReadStreamProperties(TAsfCursor& ACursor)
  {
    const int64_t start = ACursor.At - ObjectHeaderSize;
    ACursor.At = start + 80;
    const uint16_t channels = ACursor.Read<uint16_t>();
    const uint32_t sampleRate = ACursor.Read<uint32_t>();
    const uint32_t avgBytesPerSec = ACursor.Read<uint32_t>();
    ACursor.Skip(2);
    const uint16_t bits = ACursor.Read<uint16_t>();
    TJOVStreamInfo& info = FContainer->StreamInfo();
    info.Size = std::max<int64_t>(0, FReader->Stream()->Size() - FReader->Tag()->TagSize());
    info.Channels = TJOVChannels(channels);
    info.SampleRate = static_cast<int32_t>(sampleRate);
    FContainer->SetAvgBytesPerSec(static_cast<int32_t>(avgBytesPerSec));
    info.BitDepth.Put(bits, false);
  }

  void ReadContentDescription(TAsfCursor& ACursor)
  {
    uint16_t lengths[5];
    for (uint16_t& length : lengths)
      length = ACursor.Read<uint16_t>();
    TWUZTag* tag = FReader->Tag();
    const int32_t fields[4] = {fifTitle, fifArtist, fifCopyright, fifComment};
    for (int32_t i = 0; i < 4; ++i)
    {
      String text = ACursor.Text(lengths[i]);
      // A text too long for this object is written cut here and whole as an attribute: the
      // beginning of a longer text already read is that text cut, and the whole one stays.
      if (lengths[i] != 0 && !IsCutCopy(text, tag->GetString(fields[i])))
        tag->SetString(fields[i], std::move(text));
    }
  }

  // Whether AText is what the object holds of AWhole, a text too long for it.
  static bool IsCutCopy(const String& AText, const String& AWhole)
  {
    return AWhole.size() > MaxWordTextUnits && AText == vyTrim(FitWordLength(AWhole));
  }

  void ReadExtendedContentDescription(TAsfCursor& ACursor)
  {
    const uint16_t count = ACursor.Read<uint16_t>();
    for (uint16_t i = 0; i < count; ++i)
    {
      const int64_t start = ACursor.At;
      ACursor.TextInto(FName, ACursor.Read<uint16_t>());
      const uint16_t type = ACursor.Read<uint16_t>();
      const uint16_t length = ACursor.Read<uint16_t>();
      ACursor.Need(length);
      const int64_t value = ACursor.At;
      ACursor.At += length;
      TAsfCursor valueCursor{ACursor.Data, value, value + length};
      const size_t pictures = FPictures.size();
      FBeside = false;
      if (!ReadValue(FName, type, valueCursor))
        KeepAttribute(FContainer->KeptDescriptors(), String(FName), ACursor, start, pictures);
    }
  }

  void ReadHeaderExtension(TAsfCursor& ACursor)
  {
    ACursor.Skip(sizeof(GUID) + 2);
    int64_t remaining = ACursor.Read<uint32_t>();
    while (remaining > 0)
    {
      // An inner object of a size below its own header (0 above all) would never end the walk.
      ACursor.Need(ObjectHeaderSize);
      const int64_t position = ACursor.At;
      const uint64_t size = Get<uint64_t>(ACursor.Data + position + 16);
      if (size < uint64_t(ObjectHeaderSize) || size > uint64_t(ACursor.End - position))
        return;
      ReadObject(position, int64_t(size), true);
      ACursor.At = position + int64_t(size);
      remaining -= int64_t(size);
    }
  }

  void ReadMetadataLibrary(TAsfCursor& ACursor)
  {
    const uint16_t count = ACursor.Read<uint16_t>();
    for (uint16_t i = 0; i < count; ++i)
    {
      const int64_t start = ACursor.At;
      ACursor.Skip(4); // language list index, stream number
      const uint16_t nameLength = ACursor.Read<uint16_t>();
      const uint16_t type = ACursor.Read<uint16_t>();
      const uint32_t length = ACursor.Read<uint32_t>();
      ACursor.TextInto(FName, nameLength);
      const String& name = FName;
      ACursor.Need(length);
      const int64_t value = ACursor.At;
      ACursor.At += length;
      TAsfCursor valueCursor{ACursor.Data, value, value + length};
      bool taken = false;
      const size_t pictures = FPictures.size();
      FBeside = false;
      if (type == ValueBytes && SameName(name, PictureName))
        ReadPicture(valueCursor, length, true);
      else if (type == ValueBytes && name == L"ID3" && length > 0)
        // One too large for a descriptor.
        MergeID3v2(valueCursor, length);
      else if (type == ValueString)
      {
        // A text too long for a descriptor, or a further value of an attribute (mutagen puts
        // every value but the first here): the record takes it when it has a place for it; any
        // other record keeps its language and stream as read.
        valueCursor.TextInto(FValue, length);
        taken = StoreAttribute(name, FValue, false, &ACursor, start);
      }
      if (!taken)
        KeepAttribute(FContainer->KeptRecords(), String(name), ACursor, start, pictures);
    }
  }

  // A descriptor's value; false when the record has no place for it (it is kept as read).
  bool ReadValue(const String& AName, uint16_t AType, TAsfCursor& AValue)
  {
    const int64_t length = AValue.End - AValue.At;
    switch (AType)
    {
      case ValueString:
        AValue.TextInto(FValue, length);
        return StoreAttribute(AName, FValue, true);
      case ValueBytes:
        if (SameName(AName, PictureName))
        {
          ReadPicture(AValue, length, false);
          return false;
        }
        if (AName == L"ID3" && length > 0)
          MergeID3v2(AValue, length);
        return false;
      case ValueDWord:
      {
        int64_t number;
        switch (length)
        {
          case 1: number = AValue.Read<uint8_t>(); break;
          case 2: number = AValue.Read<uint16_t>(); break;
          case 4: number = AValue.Read<int32_t>(); break;
          case 8: number = AValue.Read<int64_t>(); break;
          default: throw Exception(L"Incorrect Field Size");
        }
        if (!StoreAttribute(AName, IntToStr(number), false))
          return false;
        // Written back as a number of this length, as the file held it.
        if (!FContainer->FindNumberAttribute(AName))
          FContainer->NumberAttributes().push_back({AName, static_cast<uint16_t>(length)});
        return true;
      }
      default:
        return false;
    }
  }

  // An attribute the record has a place for goes there; an unmapped text becomes a custom field.
  // Of several values of one name, the record takes one (a descriptor's before a Metadata
  // Library record's, else the first) and the others are kept as read beside it; so is a value
  // under another tool's name of a field. False: kept (ALibrary: the record being read, from
  // AStart, when it comes from the Metadata Library).
  bool StoreAttribute(const String& AName, const String& AValue, bool AIsString, const TAsfCursor* ALibrary = nullptr,
      int64_t AStart = 0)
  {
    TWUZTagFieldMapItem* item;
    if (FReader->FieldMap()->Find(AName, item, FKey))
    {
      if (IsOtherToolsName(AName))
      {
        // Fills the field only while it is empty, and stays in the file as it came.
        FReader->SetFieldValue(item, AValue);
        FBeside = true;
        return false;
      }
      if (Take(AName, ALibrary, AStart) == TTake::Keep)
        return false;
      FReader->SetFieldValue(item, AValue);
      return true;
    }
    if (SameName(AName, L"WM/SharedUserRating"))
    {
      FReader->Tag()->SetRating(static_cast<int16_t>(WmaDecodeRating(StrToIntDef(AValue, 0))));
      return true;
    }
    if (SameName(AName, L"WMFSDKVersion"))
    {
      FContainer->SetSDKVersion(AValue);
      return true;
    }
    if (!AIsString)
    {
      // A Metadata Library text the record has no field for stays a record (its language and
      // stream as read), beside a custom field of its name (mutagen's further values).
      FBeside = ALibrary != nullptr;
      return false;
    }
    const TTake take = Take(AName, ALibrary, AStart);
    if (take == TTake::Keep)
      return false;
    TJOVFileInfoCustomFields* fields = FReader->Tag()->CustomFields();
    const AnsiString name = vyAString(AName);
    if (take == TTake::Replace)
      fields->Remove(name);
    fields->Add(name, vyStringToUtf8(AValue));
    return true;
  }

  enum class TTake
  {
    Fill,    // the first value of the name
    Replace, // a descriptor's value over one of the Metadata Library
    Keep,    // a further value: kept as read, beside the record's
  };

  TTake Take(const String& AName, const TAsfCursor* ALibrary, int64_t AStart)
  {
    auto seen = std::find_if(FSeen.begin(), FSeen.end(), [&](const TSeen& ASeen) { return SameText(ASeen.Name, AName); });
    if (seen == FSeen.end())
    {
      FSeen.push_back({AName, ALibrary ? ALibrary->Slice(AStart, ALibrary->At) : RawByteString()});
      return TTake::Fill;
    }
    if (!seen->Record.empty() && !ALibrary)
    {
      // The library's value rides along in its place; the descriptor's stands in the record.
      FContainer->KeptRecords().push_back({seen->Name, std::move(seen->Record), true});
      seen->Record.clear();
      return TTake::Replace;
    }
    FBeside = true;
    return TTake::Keep;
  }

  // Notes a "WM/Picture" value of ALength bytes; its entry is kept as read like any other
  // (TakePicture takes out the one that becomes the album art). A damaged value is no picture.
  void ReadPicture(TAsfCursor& AValue, int64_t ALength, bool AInLibrary)
  {
    try
    {
      const uint8_t type = AValue.Read<uint8_t>();
      int64_t size;
      if (AInLibrary)
        size = AValue.Read<uint32_t>();
      else
      {
        size = AValue.Read<uint16_t>();
        AValue.Skip(2);
      }
      AValue.Skip(ALength - size - 9);
      AValue.Skip(4);
      AValue.Need(size);
      if (size == 0)
        return;
      const size_t index = AInLibrary ? FContainer->KeptRecords().size() : FContainer->KeptDescriptors().size();
      FPictures.push_back({AInLibrary, index, type, AValue.At, size});
    }
    catch (const TOverrun&)
    {
      // A picture length beyond its value: no picture.
    }
  }

  // Keeps an attribute as read. A picture noted by ReadPicture (one more than APictures) gets
  // its bytes later (KeepPictureBytes): the one that becomes the album art is never copied.
  void KeepAttribute(std::vector<TWUZWMAKeptAttribute>& AKept, String&& AName, const TAsfCursor& ACursor, int64_t AStart,
      size_t APictures)
  {
    if (FPictures.size() > APictures)
    {
      FPictures.back().EntryFrom = AStart;
      FPictures.back().EntryTo = ACursor.At;
      AKept.push_back({std::move(AName), RawByteString()});
    }
    else
      AKept.push_back({std::move(AName), ACursor.Slice(AStart, ACursor.At), FBeside, std::move(FBesideFields)});
    FBeside = false;
    FBesideFields.clear();
  }

  // Notes what each attribute kept beside the record stands beside, now that the whole header is
  // read.
  void NoteBeside()
  {
    for (auto* kept : {&FContainer->KeptDescriptors(), &FContainer->KeptRecords()})
      for (TWUZWMAKeptAttribute& attribute : *kept)
        if (attribute.Beside)
          attribute.Stood = BesideValue(FReader, attribute);
  }

  void KeepPictureBytes(const TPicture* ASkipped)
  {
    const char* data = FReader->FData.data();
    for (const TPicture& picture : FPictures)
      if (&picture != ASkipped)
      {
        std::vector<TWUZWMAKeptAttribute>& kept = picture.InLibrary ? FContainer->KeptRecords() : FContainer->KeptDescriptors();
        if (picture.Index < kept.size() && kept[picture.Index].Bytes.empty())
          kept[picture.Index].Bytes.assign(data + picture.EntryFrom, static_cast<size_t>(picture.EntryTo - picture.EntryFrom));
      }
  }

  // The front cover becomes the album art, else the first picture, as with ID3v2 tags; its
  // entry leaves the kept attributes (the writer writes the album art), every other picture
  // stays among them and is written back as read.
  void TakePicture()
  {
    if (FPictures.empty())
      return;
    auto chosen = std::find_if(FPictures.begin(), FPictures.end(), [](const TPicture& APicture) { return APicture.Type == aatCoverFront; });
    if (chosen == FPictures.end())
      chosen = FPictures.begin();
    TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
    {
      TMemoryStream* data = art->LockData();
      TLeaveGuard unlock([&] { art->UnlockData(); });
      data->WriteBuffer(Bytes(FReader->FData) + chosen->At, chosen->Size);
    }
    FReader->Tag()->SetAlbumArt(art.Get());
    if (chosen->EntryTo > chosen->EntryFrom)
      FContainer->ArtEntry() = {chosen->InLibrary,
          RawByteString(FReader->FData.data() + chosen->EntryFrom, static_cast<size_t>(chosen->EntryTo - chosen->EntryFrom)),
          static_cast<size_t>(chosen->At - chosen->EntryFrom), static_cast<size_t>(chosen->Size)};
    KeepPictureBytes(&*chosen);
    std::vector<TWUZWMAKeptAttribute>& kept = chosen->InLibrary ? FContainer->KeptRecords() : FContainer->KeptDescriptors();
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(chosen->Index));
  }

  void MergeID3v2(TAsfCursor& AValue, int64_t ALength)
  {
    FContainer->SetHasID3Attribute(true);
    auto* stream = New<TMemoryStream>();
    TFreeGuard streamGuard(stream);
    stream->WriteBuffer(AValue.Data + AValue.At, ALength);
    stream->SetPosition(0);
    auto* id3 = New<TWUZTagID3v2>(stream);
    TFreeGuard id3Guard(id3);
    FReader->Tag()->Merge(id3, true);
    // The attribute stays as it came, beside the record's texts it holds.
    FBeside = true;
    FBesideFields.clear();
    for (int32_t field = 0; field < TJOVCustomFileInfo::FieldCount; ++field)
      if (!id3->GetString(field).empty())
        FBesideFields.push_back(field);
  }

  // A name whose value the record took, with the Metadata Library record it came from (empty for
  // a descriptor's).
  struct TSeen
  {
    String Name;
    RawByteString Record;
  };

  TWUZTagWMAReader* FReader;
  TWUZTagsContainerWMA* FContainer;
  std::vector<TPicture> FPictures;
  std::vector<TSeen> FSeen;
  // The attribute being read is kept beside the record's value (and the texts it holds).
  bool FBeside = false;
  std::vector<int32_t> FBesideFields;
  // The name and the text value of the attribute being read, and the field map's key of the
  // last name looked up: each serves the next attribute again.
  String FName;
  String FValue;
  String FKey;
};

// ---------------------------------------------------------------------------------------------
// TWUZTagWMA

TWUZTagWMA::TWUZTagWMA()
{
  SetTagName(L"WMA");
  SetAttributes(TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoAlbumArt});
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerWMA

TWUZTagsContainerWMA::TWUZTagsContainerWMA()
{
  FTag = RegisterTag<TWUZTagWMA>();
}

TWUZTagsContainerWMA::TWUZTagsContainerWMA(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagWMA>();
}

TWUZTagsContainerWMA::TWUZTagsContainerWMA(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagWMA>();
}

void TWUZTagsContainerWMA::Reset()
{
  FAvgBytesPerSec = 0;
  FMaxBitrate = 0;
  FSDKVersion.clear();
  ClearKept();
}

void TWUZTagsContainerWMA::ClearKept()
{
  FHasID3Attribute = false;
  FKeptDescriptors.clear();
  FKeptRecords.clear();
  FNumberAttributes.clear();
  FArtEntry = {};
}

const TWUZTagsContainerWMA::TNumberAttribute* TWUZTagsContainerWMA::FindNumberAttribute(const String& AName) const
{
  for (const TNumberAttribute& number : FNumberAttributes)
    if (SameText(number.Name, AName))
      return &number;
  return nullptr;
}

bool TWUZTagsContainerWMA::ArtAsRead(IVYRDataContainer* AArt) const
{
  return AArt && !FArtEntry.Bytes.empty() && static_cast<size_t>(AArt->GetDataSize()) == FArtEntry.DataSize &&
      FArtEntry.DataAt + FArtEntry.DataSize <= FArtEntry.Bytes.size() &&
      std::memcmp(AArt->GetDataPtr(), FArtEntry.Bytes.data() + FArtEntry.DataAt, FArtEntry.DataSize) == 0;
}

bool TWUZTagsContainerWMA::DataRead(TStream* AStream)
{
  Reset();
  if (!TWUZTagWMAFiller::Run<TWUZTagWMAReader>(this, AStream))
    return false;
  InternalCheckInfo();
  return true;
}

bool TWUZTagsContainerWMA::DataWrite(TStream* AStream)
{
  return TWUZTagWMAFiller::Run<TWUZTagWMAWriter>(this, AStream);
}

void TWUZTagsContainerWMA::InternalCheckInfo()
{
  float seconds = static_cast<uint32_t>(FStreamInfo.Duration) / 1000.0f;
  int32_t major = 0;
  const size_t dot = FSDKVersion.find(L'.');
  if (dot != String::npos)
    major = StrToIntDef(FSDKVersion.substr(0, dot), 0);
  const float size = static_cast<float>(FStreamInfo.Size);
  if (major < 9 && FMaxBitrate < 320000)
    seconds = FMaxBitrate == 0 ? 0.0f : size * 8.0f / static_cast<float>(FMaxBitrate);
  else if (major == 9 && FMaxBitrate < 256000)
    seconds = FAvgBytesPerSec == 0 ? 0.0f
                                   : (size - static_cast<float>(FMaxBitrate / 8)) / static_cast<float>(FAvgBytesPerSec) - 2.0f;
  if (!(seconds > 0.0f) || !std::isfinite(seconds))
    seconds = 0.0f;
  const float ms = std::trunc(seconds * 1000.0f);
  FStreamInfo.Duration = ms >= 2147483647.0f ? INT32_MAX : static_cast<int32_t>(ms);
  FStreamInfo.Bitrate = FMaxBitrate / 1000;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagWMAFieldMap

TWUZTagWMAFieldMap* TWUZTagWMAFieldMap::Instance()
{
  return BindInstance<TWUZTagWMAFieldMap>(WMAFieldMapInstance);
}

void TWUZTagWMAFieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  Add("WM/AlbumArtist", L"AlbumArtist", false);
  Add("WM/AlbumTitle", L"Album", false);
  Add("WM/Author", L"Artist", false);
  Add("WM/BeatsPerMinute", L"BPM", false);
  Add("WM/CatalogNumber", L"Catalog", false);
  Add("WM/PartOfACompilation", L"PartOfCompilation", false);
  Add("WM/Composer", L"Composer", false);
  Add("WM/Conductor", L"Conductor", false);
  Add("WM/Copyright", L"Copyright", false);
  Add("WM/Description", L"Comment", false);
  Add("WM/EncodedBy", L"EncodedBy", false);
  Add("WM/Genre", L"Genre", false);
  Add("WM/GenreID", L"Genre", false,
      [](TWUZTag* ATag, PPropInfo) {
        int32_t id;
        return TWUZGenres::TryGetGenreID(ATag->Genre(), id) ? L"(" + IntToStr(id) + L")" : String();
      },
      [](TWUZTag* ATag, PPropInfo, const String& AValue) {
        int32_t id;
        if (AValue.size() >= 2 && TryStrToInt(AValue.substr(1, AValue.size() - 2), id))
          ATag->SetGenre(TWUZGenres::GetGenreByID(id));
      });
  Add("WM/ISRC", L"ISRC", false);
  Add("WM/InitialKey", L"Key", false);
  Add("WM/Writer", L"Lyricist", false);
  Add("WM/Lyrics", L"Lyrics", false);
  Add("WM/Mood", L"Mood", false);
  Add("WM/PartOfSet", L"Disk", false);
  Add("WM/Publisher", L"Publisher", false);
  Add("WM/Title", L"Title", false);
  Add("WM/Track", L"Track", false);
  Add("WM/TrackNumber", L"Track", false);
  Add("WM/URL", L"Link", false);
  Add("WM/Year", L"Date", false);
  // The content description's own names, as mutagen and ffmpeg also write them as attributes
  // ("title", "Author", "Description", "copyright"), and ffmpeg's names of the date and the
  // lyrics. They stand in for the description and the "WM/" attributes and fill a field only
  // while it is empty (mutagen leaves ffmpeg's "title" behind when it sets the description's
  // title); the attribute itself stays in the file as it came until the field changes.
  const TWUZTagFieldGetProc get = &TWUZTagFieldMap::DefaultGetProc;
  const TWUZTagFieldSetProc fill = [](TWUZTag* ATag, PPropInfo AProp, const String& AValue) {
    if (TWUZTagFieldMap::DefaultGetProc(ATag, AProp).empty())
      TWUZTagFieldMap::DefaultSetProc(ATag, AProp, AValue);
  };
  for (const auto& [name, field] : {std::pair{"Title", L"Title"}, {"Author", L"Artist"}, {"Copyright", L"Copyright"},
           {"Description", L"Comment"}, {"Date", L"Date"}, {"Lyrics", L"Lyrics"}})
    Add(name, field, false, get, fill);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagWMAFiller

TWUZTagWMAFiller::TWUZTagWMAFiller(TWUZTagsContainerWMA* AContainer, TStream* AStream)
    : TWUZTagMappedFiler(AContainer->Tag(), AStream), FContainer(AContainer)
{
}

TWUZTagFieldMap* TWUZTagWMAFiller::BindTagFieldMapInstance()
{
  return TWUZTagWMAFieldMap::Instance();
}

bool TWUZTagWMAFiller::Start()
{
  TStream* stream = Stream();
  stream->SetPosition(0);
  if (stream->Read(&FHeader, sizeof(FHeader)) != sizeof(FHeader) || std::memcmp(&FHeader.ID, &HeaderObjectID, sizeof(GUID)) != 0 ||
      FHeader.Size == 0)
    return false;
  // Never more than the stream holds, whatever the header claims.
  const int64_t size = std::min<int64_t>(int64_t(std::min<uint64_t>(FHeader.Size, uint64_t(INT64_MAX))), stream->Size());
  FData.resize(static_cast<size_t>(std::max<int64_t>(size, sizeof(FHeader))));
  std::memcpy(FData.data(), &FHeader, sizeof(FHeader));
  if (size > int64_t(sizeof(FHeader)))
    stream->ReadBuffer(FData.data() + sizeof(FHeader), size - int64_t(sizeof(FHeader)));
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagWMAReader

bool TWUZTagWMAReader::Work()
{
  SetTagSize(static_cast<int32_t>(std::min<uint64_t>(FHeader.Size, INT32_MAX)));
  TWUZTagWMAObjectReader(this).ReadHeader();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagWMAWriter

bool TWUZTagWMAWriter::Work()
{
  TStream* stream = Stream();
  const int64_t streamSize = stream->Size();
  if (FHeader.Size < sizeof(FHeader) || FHeader.Size > uint64_t(streamSize))
    return false;
  const int64_t oldSize = int64_t(FHeader.Size);
  const uint8_t* old = Bytes(FData);
  // The whole header is checked before anything is written: a header whose objects cannot be
  // walked is refused and the file stays as it is.
  std::vector<std::pair<int64_t, int64_t>> objects;
  if (!ListObjects(old, oldSize, FHeader.ObjectCount, objects))
    return false;
  for (const auto& [position, size] : objects)
  {
    std::vector<std::pair<int64_t, int64_t>> inner;
    if (SameGUID(old + position, HeaderExtensionID) && !ListInnerObjects(old, position, size, inner))
      return false;
  }

  auto* header = New<TMemoryStream>();
  TFreeGuard headerGuard(header);
  header->WriteBuffer(&FHeader, sizeof(FHeader));
  uint32_t count = FHeader.ObjectCount;
  // A Metadata Library among the header's own objects was read like the Header Extension's: its
  // records go into the rebuilt library with the others, or it would keep its old values beside
  // them (and its pictures in front of the new album art).
  for (const auto& [position, size] : objects)
    if (SameGUID(old + position, ContentDescriptionID) || SameGUID(old + position, ExtendedContentDescriptionID) ||
        SameGUID(old + position, MetadataLibraryID))
      --count;
    else
      header->WriteBuffer(old + position, size);

  std::vector<String> names;
  std::vector<RawByteString> longRecords;
  const int64_t copiedEnd = header->Position();
  if (!Tag()->DeleteTagOnSave())
  {
    WriteContentDescription(header);
    WriteExtendedContentDescription(header, names, longRecords);
    count += 2;
  }
  count += static_cast<uint32_t>(RebuildHeaderExtension(header, count, copiedEnd, names, longRecords));

  const int64_t newSize = header->Size();
  Patch<uint64_t>(header, 16, static_cast<uint64_t>(newSize));
  Patch<uint32_t>(header, 24, count);
  // The File Properties keep the file's size true.
  std::vector<std::pair<int64_t, int64_t>> written;
  ListObjects(static_cast<const uint8_t*>(header->Memory()), newSize, count, written);
  for (const auto& [position, size] : written)
    if (size >= 48 && SameGUID(static_cast<const uint8_t*>(header->Memory()) + position, FilePropertiesID))
      Patch<uint64_t>(header, position + 40, static_cast<uint64_t>(streamSize - oldSize + newSize));

  TVYRStreamHelper(stream).Insert(header, 0, oldSize, FContainer->OnProgress, Tag());
  // What was kept went with a deleted tag: the next save has nothing of it to write back.
  if (Tag()->DeleteTagOnSave())
    FContainer->ClearKept();
  FHeader.Size = static_cast<uint64_t>(newSize);
  FHeader.ObjectCount = count;
  Tag()->SetTagSize(static_cast<int32_t>(std::min<int64_t>(newSize, INT32_MAX)));
  return true;
}

bool TWUZTagWMAWriter::Keeps(const TWUZWMAKeptAttribute& AKept, const std::vector<String>& ANames)
{
  return AKept.Beside ? BesideValue(this, AKept) == AKept.Stood : !WrittenByRecord(ANames, AKept.Name);
}

void TWUZTagWMAWriter::WriteContentDescription(TMemoryStream* AHeader)
{
  TWUZTag* tag = Tag();
  const String texts[5] = {FitWordLength(tag->Title()), FitWordLength(tag->Artist()), FitWordLength(tag->Copyright()),
      FitWordLength(tag->Comment()), tag->Rating() >= 1 ? IntToStr(tag->Rating()) : String()};
  uint64_t size = 34;
  uint16_t lengths[5];
  for (int32_t i = 0; i < 5; ++i)
  {
    lengths[i] = texts[i].empty() ? 0 : static_cast<uint16_t>(texts[i].size() * 2 + 2);
    size += lengths[i];
  }
  PutGUID(AHeader, ContentDescriptionID);
  PutQWord(AHeader, size);
  for (uint16_t length : lengths)
    PutWord(AHeader, length);
  for (const String& text : texts)
    if (!text.empty())
    {
      PutText(AHeader, text);
      PutWord(AHeader, 0);
    }
}

void TWUZTagWMAWriter::WriteExtendedContentDescription(TMemoryStream* AHeader, std::vector<String>& ANames,
    std::vector<RawByteString>& ALongRecords)
{
  TWUZTag* tag = Tag();
  const int64_t start = AHeader->Position();
  PutGUID(AHeader, ExtendedContentDescriptionID);
  PutQWord(AHeader, 0);
  PutWord(AHeader, 0);
  uint32_t count = 0;
  auto header = [&](const String& AName, uint16_t AType, int64_t ALength) {
    PutWord(AHeader, static_cast<uint16_t>(AName.size() * 2 + 2));
    PutText(AHeader, AName);
    PutWord(AHeader, 0);
    PutWord(AHeader, AType);
    PutWord(AHeader, static_cast<uint16_t>(ALength));
    ++count;
  };
  auto text = [&](const String& AName, const String& AValue) {
    if (AValue.empty())
      return;
    ANames.push_back(AName);
    // An attribute the file held as a number stays one while its value is a number that fits.
    const TWUZTagsContainerWMA::TNumberAttribute* number = FContainer->FindNumberAttribute(AName);
    RawByteString value;
    if (number && NumberValue(AValue, number->Length, value))
    {
      header(AName, ValueDWord, number->Length);
      AHeader->WriteBuffer(value.data(), number->Length);
      return;
    }
    const int64_t length = int64_t(AValue.size()) * 2 + 2;
    if (length > 0xFFFF)
    {
      // Too long for a descriptor's 16-bit length: a Metadata Library record holds it.
      RawByteString value(reinterpret_cast<const char*>(AValue.data()), AValue.size() * 2);
      value.append(2, '\0');
      ALongRecords.push_back(LibraryRecord(AName, ValueString, value));
      return;
    }
    header(AName, ValueString, length);
    PutText(AHeader, AValue);
    PutWord(AHeader, 0);
  };
  // The attributes of the list, in its order, take their values from the map's entries of their
  // names: what is written reads back into the field it came from.
  TWUZTagFieldMap* map = FieldMap();
  std::vector<PPropInfo> listed;
  auto mapped = [&](const char* AName) {
    TWUZTagFieldMapItem* item;
    if (!map->Find(AnsiString(AName), item))
      return;
    listed.push_back(item->PropInfo());
    text(vyString(AName), item->GetProc()(tag, item->PropInfo()));
  };
  for (const char* name : WrittenAttributes)
    mapped(name);
  if (tag->Rating() > 0)
    text(L"WM/SharedUserRating", IntToStr(WmaEncodeRating(tag->Rating())));
  mapped("WM/GenreID");
  // Every other field the map reads goes under its name as well (the cue sheet), so that no save
  // drops a value its read took. The comment, which the content description holds, only when
  // that holds it cut.
  TWUZTagFieldMapItem* comment;
  map->Find(AnsiString("WM/Description"), comment);
  std::vector<AnsiString> names;
  EnumValues([&](const AnsiString& AName, const RawByteString&) { names.push_back(AName); }, false);
  names.resize(names.size() - static_cast<size_t>(tag->CustomFields()->Count()));
  for (const AnsiString& name : names)
  {
    TWUZTagFieldMapItem* item;
    if (!map->Find(name, item) || std::find(listed.begin(), listed.end(), item->PropInfo()) != listed.end())
      continue;
    const String value = item->GetProc()(tag, item->PropInfo());
    if (item != comment || value.size() > MaxWordTextUnits)
      text(vyString(name), value);
  }
  TJOVFileInfoCustomFields* fields = tag->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = fields->GetItem(i);
    // One under a name of a field (in any case) would stand beside the record's own value.
    TWUZTagFieldMapItem* item;
    if (!FieldMap()->Find(field->Name(), item))
      text(vyString(field->Name()), vyStringFromUtf8(field->Value()));
  }
  // The encoder's version, which the duration of the stream depends on, stays with the file.
  text(L"WMFSDKVersion", FContainer->SDKVersion());
  IVYRDataContainer* art = tag->AlbumArt();
  if (FContainer->ArtAsRead(art))
  {
    // The picture as the file held it, in its place: a descriptor here, a record in the library.
    if (!FContainer->ArtEntry().InLibrary)
    {
      AHeader->WriteBuffer(FContainer->ArtEntry().Bytes.data(), static_cast<int64_t>(FContainer->ArtEntry().Bytes.size()));
      ++count;
      FPictureWritten = true;
    }
  }
  else if (art && art->GetDataSize() < WMAMaxDescriptorPictureSize + 1)
  {
    const RawByteString value = PictureValue(art);
    header(PictureName, ValueBytes, static_cast<int64_t>(value.size()));
    AHeader->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
    FPictureWritten = true;
  }
  // What the record has no place for follows its own attributes, unless the record wrote one of
  // the same name.
  for (const TWUZWMAKeptAttribute& kept : FContainer->KeptDescriptors())
    if (Keeps(kept, ANames) && count < 0xFFFF)
    {
      AHeader->WriteBuffer(kept.Bytes.data(), static_cast<int64_t>(kept.Bytes.size()));
      ++count;
    }

  Patch<uint64_t>(AHeader, start + 16, static_cast<uint64_t>(AHeader->Position() - start));
  Patch<uint16_t>(AHeader, start + 24, static_cast<uint16_t>(count));
}

int32_t TWUZTagWMAWriter::RebuildHeaderExtension(TMemoryStream* AHeader, uint32_t AObjectCount, int64_t ANewPosition,
    const std::vector<String>& ANames, const std::vector<RawByteString>& ALongRecords)
{
  TWUZTag* tag = Tag();
  const bool deleting = tag->DeleteTagOnSave();
  std::vector<RawByteString> records;
  if (!deleting)
  {
    // ffmpeg stops reading a Metadata Library at the first record whose value passes 65,535
    // bytes: the records it can read go first, each group in its order, with the album art behind
    // the kept ones of its group. Kept front covers follow the album art wherever it goes, so that
    // it stays the first front cover read.
    std::vector<RawByteString> small, large, frontCovers;
    auto add = [&](const RawByteString& ARecord) { (IsLargeRecord(ARecord) ? large : small).push_back(ARecord); };
    for (const RawByteString& record : ALongRecords)
      add(record);
    for (const TWUZWMAKeptAttribute& kept : FContainer->KeptRecords())
      if (Keeps(kept, ANames))
      {
        if (IsFrontCoverRecord(kept.Bytes))
          frontCovers.push_back(kept.Bytes);
        else
          add(kept.Bytes);
      }
    IVYRDataContainer* art = tag->AlbumArt();
    if (art && !FPictureWritten)
      add(FContainer->ArtAsRead(art) ? FContainer->ArtEntry().Bytes : LibraryRecord(PictureName, ValueBytes, PictureValue(art)));
    records = std::move(small);
    records.insert(records.end(), large.begin(), large.end());
    records.insert(records.end(), frontCovers.begin(), frontCovers.end());
  }

  const auto* data = static_cast<const uint8_t*>(AHeader->Memory());
  std::vector<std::pair<int64_t, int64_t>> objects;
  ListObjects(data, AHeader->Size(), AObjectCount, objects);
  int64_t position = -1, size = 0;
  for (const auto& object : objects)
    if (SameGUID(data + object.first, HeaderExtensionID))
    {
      std::tie(position, size) = object;
      break;
    }
  // A file without a Header Extension gets one when a record needs it.
  if (position < 0 && records.empty())
    return 0;

  auto* extension = New<TMemoryStream>();
  TFreeGuard extensionGuard(extension);
  PutGUID(extension, HeaderExtensionID);
  PutQWord(extension, 0);
  if (position >= 0)
    extension->WriteBuffer(data + position + ObjectHeaderSize, sizeof(GUID) + 2);
  else
  {
    PutGUID(extension, HeaderExtensionReservedID);
    PutWord(extension, HeaderExtensionReservedValue);
  }
  PutDWord(extension, 0);
  if (position >= 0)
  {
    std::vector<std::pair<int64_t, int64_t>> inner;
    ListInnerObjects(data, position, size, inner);
    for (const auto& [at, length] : inner)
      if (!SameGUID(data + at, MetadataLibraryID) && !SameGUID(data + at, PaddingID))
        extension->WriteBuffer(data + at, length);
  }
  if (!records.empty())
  {
    const int64_t library = extension->Position();
    PutGUID(extension, MetadataLibraryID);
    PutQWord(extension, 0);
    PutWord(extension, static_cast<uint16_t>(std::min<size_t>(records.size(), 0xFFFF)));
    for (size_t i = 0; i < records.size() && i < 0xFFFF; ++i)
      extension->WriteBuffer(records[i].data(), static_cast<int64_t>(records[i].size()));
    Patch<uint64_t>(extension, library + 16, static_cast<uint64_t>(extension->Position() - library));
  }
  Patch<uint64_t>(extension, 16, static_cast<uint64_t>(extension->Size()));
  Patch<uint32_t>(extension, 42, static_cast<uint32_t>(extension->Size() - HeaderExtensionHead));

  // A new one goes in front of the descriptions: its picture is then read before any picture
  // kept in the Extended Content Description, as the record's own must be.
  TVYRStreamHelper(AHeader).Insert(extension, position >= 0 ? position : ANewPosition, position >= 0 ? size : 0);
  return position >= 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_WMA_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerWMA>());
  TagsManager()->RegisterTag(L"WMA");
}

void WUZ_FileFormats_WMA_Finalization()
{
  TWUZTagFieldMap::FreeInstance(WMAFieldMapInstance);
}
