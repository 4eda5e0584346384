/*
 * Builds WMA files in memory byte by byte, runs them through TWUZTagsContainerWMA and checks the
 * fields, stream data and saved bytes that result. The builders nest: descriptors and records go
 * into their objects, objects go into File, which puts the header in front of a data object.
 * Reading tests go through Load; saving tests go through Saved, which hands back the written bytes
 * for FindObject and InnerObjects to take apart. Expected bytes mostly come from the same
 * builders, so a change to a builder moves both input and expectation. The last tests use real
 * files from the source tree.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ByteStreams.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.WMA.h"
#include "WUZ.Tags.ID3v2.h"
#include "VYR.Classes.ByteBuffer.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// A GUID as written "75B22630-668E-11CF-A6D9-00AA0062CE6C", in the byte order of the file: the
// first three groups little-endian, the last two as they stand.
Bytes Guid(const char* AText)
{
  // Two hex digits from position AAt make one byte; the positions below count the dashes, so they
  // fit only the 36-character form.
  auto hex = [&](int AAt) { return static_cast<char>(std::stoi(std::string(AText + AAt, 2), nullptr, 16)); };
  Bytes result;
  // The byte pairs of the first three groups are taken from right to left: "75B22630-668E-11CF"
  // gives 30 26 B2 75, 8E 66, CF 11.
  for (int at : {6, 4, 2, 0, 11, 9, 16, 14})
    result += hex(at);
  // The remaining eight bytes are taken from left to right, skipping the dash at position 23.
  for (int at : {19, 21, 24, 26, 28, 30, 32, 34})
    result += hex(at);
  return result;
}

// The GUIDs stay in text form here; Guid converts them both when an object is built and when one
// is searched for, so the two cannot drift apart.
const char* const HeaderID = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
const char* const FilePropertiesID = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
const char* const StreamPropertiesID = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
const char* const ContentDescriptionID = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
const char* const ExtendedContentID = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
const char* const HeaderExtensionID = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
const char* const MetadataLibraryID = "44231C94-9498-49D1-A141-1D134E457054";
const char* const PaddingID = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";
const char* const DataID = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
// Not the ID of an object: HeaderExtension writes it as the first field of its body, in front of
// the inner objects.
const char* const ReservedID = "ABD3D211-A9BA-11CF-8EE6-00C00C205365";

// The low half goes first, so the eight bytes are little-endian as a whole.
Bytes LE64(uint64_t AValue)
{
  return LE32(static_cast<uint32_t>(AValue)) + LE32(static_cast<uint32_t>(AValue >> 32));
}

// UTF-16LE of an ASCII text, with the terminator unless ATerminated is off.
Bytes W(const std::string& AText, bool ATerminated = true)
{
  // Each char is widened by a zero byte, so a char above 0x7F becomes the code unit of the same
  // number: "\xE7" gives E7 00, which is U+00E7.
  Bytes result;
  for (char c : AText)
    result += {c, '\0'};
  // The terminator is left off when a text is searched for that may stand inside a longer one.
  if (ATerminated)
    result += Bytes(2, '\0');
  return result;
}

// The stored size counts the 24 bytes of GUID and size field as well as the body, so an empty body
// gives 24, and adding the size to an object's start gives the start of the next.
Bytes Object(const char* AID, const Bytes& ABody)
{
  return Guid(AID) + LE64(24 + ABody.size()) + ABody;
}

// File Properties: play duration (100 ns), preroll (ms), maximum bitrate; the file size field
// holds AFileSize.
Bytes FileProperties(uint64_t ADuration, uint64_t APreroll, uint32_t AMaxBitrate, uint64_t AFileSize = 0)
{
  // The file size stands behind a 16-byte ID, at offset 24 + 16 = 40 of the whole object; the save
  // test reads it there. ADuration is written twice, into two neighbouring fields, of which the
  // second is the last before the preroll.
  Bytes body = Bytes(16, 'f') + LE64(AFileSize) + LE64(0) + LE64(1) + LE64(ADuration) + LE64(ADuration) + LE64(APreroll) +
      LE32(2) + LE32(128) + LE32(128) + LE32(AMaxBitrate);
  return Object(FilePropertiesID, body);
}

Bytes StreamProperties(uint16_t AChannels, uint32_t ARate, uint32_t AAvgBytes, uint16_t ABits)
{
  // The 18 is the byte length of the format block that the next line appends: 2 + 2 + 4 + 4 + 2 +
  // 2 + 2. A field added there has to be counted here.
  Bytes body = Bytes(16, 'a') + Bytes(16, 'e') + LE64(0) + LE32(18) + LE32(0) + LE16(1) + LE32(0);
  body += LE16(0x161) + LE16(AChannels) + LE32(ARate) + LE32(AAvgBytes) + LE16(1) + LE16(ABits) + LE16(0);
  return Object(StreamPropertiesID, body);
}

// The five lengths come first and the texts follow without gaps, so callers pass five entries,
// with empty ones as placeholders.
Bytes ContentDescription(const std::vector<std::string>& ATexts)
{
  Bytes lengths, texts;
  for (const std::string& text : ATexts)
  {
    // Lengths are in bytes and include the terminator: "Ab" gives 2 * 2 + 2 = 6. An empty text has
    // length 0 and adds no bytes, not even a terminator.
    lengths += LE16(static_cast<uint16_t>(text.empty() ? 0 : text.size() * 2 + 2));
    if (!text.empty())
      texts += W(text);
  }
  return Object(ContentDescriptionID, lengths + texts);
}

// Both lengths are 16-bit byte counts. A value here has to stay within 65,535 bytes; larger ones
// are built with Record, whose data length has 32 bits. Type 0 is text, 1 a byte array, 3 a
// number.
Bytes Descriptor(const std::string& AName, uint16_t AType, const Bytes& AValue)
{
  return LE16(static_cast<uint16_t>(AName.size() * 2 + 2)) + W(AName) + LE16(AType) + LE16(static_cast<uint16_t>(AValue.size())) + AValue;
}

// The value's length includes its terminator, so "X" is stored as four bytes.
Bytes StringDescriptor(const std::string& AName, const std::string& AValue)
{
  return Descriptor(AName, 0, W(AValue));
}

Bytes ExtendedContent(const std::vector<Bytes>& ADescriptors)
{
  // The 16-bit count stands at offset 24 of the object and the first descriptor at 26; the tests
  // that cut descriptors out of a saved object rely on these offsets.
  Bytes body = LE16(static_cast<uint16_t>(ADescriptors.size()));
  for (const Bytes& d : ADescriptors)
    body += d;
  return Object(ExtendedContentID, body);
}

// The fixed head is 12 bytes: a zero word, stream number, name length, type and the 32-bit data
// length. The name and then the data follow, so unlike in a descriptor both lengths come before
// the name. Stream 0 is the default, and a record on another stream is kept apart from the tag's
// fields.
Bytes Record(const std::string& AName, uint16_t AType, const Bytes& AData, uint16_t AStream = 0)
{
  return LE16(0) + LE16(AStream) + LE16(static_cast<uint16_t>(AName.size() * 2 + 2)) + LE16(AType) +
      LE32(static_cast<uint32_t>(AData.size())) + W(AName) + AData;
}

Bytes MetadataLibrary(const std::vector<Bytes>& ARecords)
{
  Bytes body = LE16(static_cast<uint16_t>(ARecords.size()));
  for (const Bytes& r : ARecords)
    body += r;
  return Object(MetadataLibraryID, body);
}

Bytes HeaderExtension(const Bytes& AInner)
{
  // The inner objects begin at offset 46 (24 + 16 + 2 + 4) and their total length is stored at 42.
  // InnerObjects and the size check in the picture test use these numbers.
  return Object(HeaderExtensionID, Guid(ReservedID) + LE16(6) + LE32(static_cast<uint32_t>(AInner.size())) + AInner);
}

// A picture value: type (3 the front cover), 32-bit length, MIME type, description, data.
// ADeclared overrides the stored length.
Bytes PictureValue(const Bytes& AData, const std::string& AMime = "image/png", int64_t ADeclared = -1, char AType = 3)
{
  // With the default MIME type and the empty description, 27 bytes stand in front of the data: 1 +
  // 4 + 20 + 2. ADeclared has 64 bits so that a stored length such as 0xFFFFFFF0 stays positive
  // and is not taken for the -1 that means "use the real size".
  return Bytes(1, AType) + LE32(static_cast<uint32_t>(ADeclared < 0 ? AData.size() : ADeclared)) + W(AMime) + W("") + AData;
}

// Lets a test give just the picture type. A literal 0 also ends up here, since its conversion to
// char is preferred over making a std::string from a null pointer.
Bytes PictureValue(const Bytes& AData, char AType)
{
  return PictureValue(AData, "image/png", -1, AType);
}

// A PNG signature and IHDR, then ASize - 24 bytes of filler (the format is told by the head).
Bytes Png(size_t ASize, char AFill = 'p')
{
  // The explicit length is needed because the head contains zero bytes, at which a plain literal
  // would end. ASize has to be at least 24, or the subtraction below wraps around. Different fill
  // characters make pictures that can be told apart in a saved file.
  Bytes head("\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR\0\0\0\x04\0\0\0\x04", 24);
  return head + Bytes(ASize - head.size(), AFill);
}

// 350 bytes in all: 24 of object head, 26 of fixed fields and 300 of payload. It stands behind the
// header and is not counted in the header's size or object count.
const Bytes DataObject = Object(DataID, Bytes(16, 'd') + LE64(1) + Bytes(2, '\1') + Bytes(300, 'D'));

// The Header Object over the objects, then the data object.
Bytes File(const std::vector<Bytes>& AObjects, const Bytes& AData = DataObject)
{
  Bytes objects;
  for (const Bytes& o : AObjects)
    objects += o;
  // The header's own fields take 30 bytes: GUID 16, size 8, object count 4 and two more. The count
  // is the number of vector entries, so one entry has to be exactly one object.
  return Guid(HeaderID) + LE64(30 + objects.size()) + LE32(static_cast<uint32_t>(AObjects.size())) + Bytes("\1\2", 2) +
      objects + AData;
}

// The shortest useful start of a header. The duration fields are 0, so tests that care about
// duration build their own properties.
const Bytes Basics = FileProperties(0, 0, 128000);
const Bytes Stream = StreamProperties(2, 44100, 16000, 16);

// Reads eight bytes in the byte order of the machine, which matches the file on a little-endian
// one. The memcpy allows any alignment; the caller has to make sure that AAt + 8 lies within the
// data.
uint64_t Get64(const Bytes& AData, size_t AAt)
{
  uint64_t v;
  std::memcpy(&v, AData.data() + AAt, 8);
  return v;
}

uint32_t Get32(const Bytes& AData, size_t AAt)
{
  uint32_t v;
  std::memcpy(&v, AData.data() + AAt, 4);
  return v;
}

// The top-level header objects of a file as (GUID bytes, whole object bytes).
std::vector<std::pair<Bytes, Bytes>> Objects(const Bytes& AFile)
{
  std::vector<std::pair<Bytes, Bytes>> result;
  // The object count at offset 24 bounds the loop, so a stored size of 0 cannot keep it running
  // forever; the length test ends it where no whole object head is left.
  const uint32_t count = Get32(AFile, 24);
  size_t at = 30;
  for (uint32_t i = 0; i < count && at + 24 <= AFile.size(); ++i)
  {
    const size_t size = static_cast<size_t>(Get64(AFile, at + 16));
    result.push_back({AFile.substr(at, 16), AFile.substr(at, size)});
    at += size;
  }
  return result;
}

// Gives the first match, or an empty string when there is none, which tests use to assert that an
// object is gone. It looks at the header's own objects and does not descend into the Header
// Extension.
Bytes FindObject(const Bytes& AFile, const char* AID)
{
  for (const auto& [id, object] : Objects(AFile))
    if (id == Guid(AID))
      return object;
  return Bytes();
}

// The inner objects of the file's Header Extension with the given GUID.
std::vector<Bytes> InnerObjects(const Bytes& AFile, const char* AID)
{
  std::vector<Bytes> result;
  const Bytes extension = FindObject(AFile, HeaderExtensionID);
  // Starts behind the extension's 46 bytes of fixed fields. When the file has no extension the
  // string is empty, the condition fails at once and the result is empty.
  for (size_t at = 46; at + 24 <= extension.size();)
  {
    // There is no object count in here, so a size below 24 has to end the walk: with 0 the
    // position would never advance.
    const size_t size = static_cast<size_t>(Get64(extension, at + 16));
    if (size < 24)
      break;
    if (extension.compare(at, 16, Guid(AID)) == 0)
      result.push_back(extension.substr(at, size));
    at += size;
  }
  return result;
}

bool Contains(const Bytes& AHaystack, const Bytes& ANeedle)
{
  return AHaystack.find(ANeedle) != Bytes::npos;
}

// The stream helper ends with this function, so the tests look at what the constructor has already
// read. The caller owns the container and hands it to a TFreeGuard.
TWUZTagsContainerWMA* Load(const Bytes& AFile)
{
  TStreamOf stream(AFile);
  return New<TWUZTagsContainerWMA>(stream.Stream, nullptr);
}

// A file in a test folder, loaded, edited by AEdit and saved; the saved bytes.
template <class E>
Bytes Saved(const Bytes& AFile, E&& AEdit)
{
  // Declared before the guard, so the container is freed before the folder object goes out of
  // scope.
  TFileTestFolder folder;
  const String name = folder / L"file.wma";
  TFileTestFolder::WriteFile(name, FromBytes(AFile));
  // Constructed from a file name and not from a stream, because Save has to write back to the same
  // file that is read again below.
  auto* wma = New<TWUZTagsContainerWMA>(name, nullptr);
  TFreeGuard guard(wma);
  EXPECT_TRUE(wma->Loaded());
  // AEdit runs between loading and saving and may also hold expectations about the loaded tag. An
  // empty edit shows what a plain save does to the file.
  AEdit(wma);
  wma->Save();
  return ToBytes(TFileTestFolder::ReadFile(name));
}

// The picture has to be written between LockData and UnlockData. The returned pointer holds the
// reference: a temporary passed on with Get() lives until the end of that statement, and so
// through the SetAlbumArt call.
TComPtr<IVYRDataContainer> Art(const Bytes& AData)
{
  TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
  TMemoryStream* data = art->LockData();
  data->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  art->UnlockData();
  return art;
}

// Gives an empty string for a missing picture, so tests can compare with Bytes(); where null and
// empty must be told apart, they check AlbumArt() directly.
Bytes ArtBytes(TWUZTag* ATag)
{
  IVYRDataContainer* art = ATag->AlbumArt();
  return art ? Bytes(static_cast<const char*>(art->GetDataPtr()), art->GetDataSize()) : Bytes();
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST(WMARead, StreamInformationAndDescriptions)
{
  // The author is given twice with different texts, once in the content description and once as an
  // attribute further back, so that the result shows which one wins. The tempo is a four-byte
  // number among texts, and one attribute has a name without a field of its own.
  const Bytes file = File({FileProperties(40'000'000, 1500, 128000), Stream,
      ContentDescription({"Title", "CD Author", "(c) Me", "Comment", "rating"}),
      ExtendedContent({StringDescriptor("WM/AlbumTitle", "Album"), StringDescriptor("WM/Author", "ECD Author"),
          StringDescriptor("WM/TrackNumber", "3"), StringDescriptor("WM/Year", "2001"),
          StringDescriptor("WM/Lyrics", "line one\r\nline two"), StringDescriptor("MusicBrainz/Track Id", "abc"),
          Descriptor("WM/BeatsPerMinute", 3, LE32(120))})});
  auto* wma = Load(file);
  TFreeGuard guard(wma);
  ASSERT_TRUE(wma->Loaded());
  TWUZTagWMA* tag = wma->Tag();
  EXPECT_EQ(L"WMA", tag->TagName());
  EXPECT_EQ(L"Title", tag->Title());
  EXPECT_EQ(L"ECD Author", tag->Artist()) << "the attribute, read later, replaces the author";
  EXPECT_EQ(L"(c) Me", tag->Copyright());
  EXPECT_EQ(L"Comment", tag->Comment());
  EXPECT_EQ(L"Album", tag->Album());
  EXPECT_EQ(L"3", tag->Track());
  EXPECT_EQ(L"2001", tag->Date());
  EXPECT_EQ(L"line one\r\nline two", tag->Lyrics());
  EXPECT_EQ(120, tag->BPM());
  // An unmapped text comes back as a custom field under its own name.
  ASSERT_EQ(1, tag->CustomFields()->Count());
  EXPECT_EQ("MusicBrainz/Track Id", tag->CustomFields()->GetItem(0)->Name());
  EXPECT_EQ("abc", tag->CustomFields()->GetItem(0)->Value());

  TJOVStreamInfo& info = wma->StreamInfo();
  EXPECT_EQ(2, info.Channels.ToInt32());
  EXPECT_EQ(44100, info.SampleRate);
  EXPECT_EQ(16, info.BitDepth.ToInt32());
  EXPECT_EQ(16000, wma->AvgBytesPerSec());
  EXPECT_EQ(128000, wma->MaxBitrate());
  // The kilobits come from the maximum bitrate, 128000 / 1000, and not from the average of 16,000
  // bytes per second, though both would give 128 here.
  EXPECT_EQ(128, info.Bitrate);
  // The stream is what lies behind the header, 350 bytes here, and the tag size is the whole
  // header; together they make up the file.
  EXPECT_EQ(int64_t(DataObject.size()), info.Size);
  EXPECT_EQ(int64_t(file.size() - DataObject.size()), tag->TagSize());
}

// None of these may be taken for WMA or raise: an empty stream, 29 bytes (one fewer than the
// header's fixed fields), an ID3v2 header, and the right GUID with a stored header size of 0,
// which is less than the 30 bytes the fields themselves need.
TEST(WMARead, OtherStreamsAreNoWMA)
{
  for (const Bytes& file : {Bytes(), Bytes(29, '\0'), Bytes("ID3\3\0\0\0\0\0\0", 10) + Bytes(40, '\0'),
           Guid(HeaderID) + LE64(0) + LE32(0) + Bytes(2, '\0') + DataObject})
  {
    auto* wma = Load(file);
    TFreeGuard guard(wma);
    EXPECT_FALSE(wma->Loaded()) << file.size();
  }
}

TEST(WMARead, RatingsGenresAndNumbers)
{
  // The values 1, 25, 50, 75 and 99 stand for one to five stars. A stored "0" counts as one star
  // too; no rating at all is expressed by leaving the attribute out, as the save test at the end
  // of the round trip shows.
  const std::pair<std::string, int> ratings[] = {{"0", 1}, {"1", 1}, {"25", 2}, {"50", 3}, {"75", 4}, {"99", 5}};
  for (const auto& [value, stars] : ratings)
  {
    auto* wma = Load(File({Basics, ExtendedContent({StringDescriptor("WM/SharedUserRating", value)})}));
    TFreeGuard guard(wma);
    EXPECT_EQ(stars, wma->Tag()->Rating()) << value;
  }
  {
    // Numbers of every length the format allows, and the genre by its number.
    auto* wma = Load(File({Basics, ExtendedContent({Descriptor("WM/SharedUserRating", 3, LE32(99)),
        Descriptor("WM/TrackNumber", 3, Bytes(1, '\7')), Descriptor("WM/PartOfSet", 3, LE16(2)),
        Descriptor("WM/Year", 3, LE64(1999)), StringDescriptor("WM/GenreID", "(17)")})}));
    // The numbers above are 4, 1, 2 and 8 bytes long. The 3-byte one below has no matching integer
    // type and raises, and that exception leaves the constructor instead of giving a container
    // that is not loaded.
    TFreeGuard guard(wma);
    EXPECT_EQ(5, wma->Tag()->Rating());
    EXPECT_EQ(L"7", wma->Tag()->Track());
    EXPECT_EQ(L"2", wma->Tag()->Disk());
    EXPECT_EQ(L"1999", wma->Tag()->Date());
    EXPECT_EQ(L"Rock", wma->Tag()->Genre());
  }
  // Free is reached only if the load does not raise; then the object is released and the missing
  // exception makes the test fail.
  ExpectRaises<Exception>([] { Load(File({Basics, ExtendedContent({Descriptor("WM/TrackNumber", 3, Bytes(3, '\1'))})}))->Free(); },
      L"Incorrect Field Size");
}

// A picture of type 3 becomes the album art wherever it stands; without one, the first picture
// read does. The remaining pictures are counted by where they came from, descriptor or record,
// since a save has to put them back there.
TEST(WMARead, FrontCoverWinsAndID3IsMerged)
{
  // The pictures differ in length and filling, so a mix-up shows in the comparison and none of
  // them can be found inside another.
  const Bytes first = Png(100, '1'), second = Png(120, '2'), third = Png(140, '3');
  const Bytes back = Record("WM/Picture", 1, PictureValue(second, 4));
  struct TCase
  {
    const char* Name;
    Bytes File;
    Bytes Art;
    size_t KeptDescriptors, KeptRecords; // the other pictures, kept as read
  } cases[] = {
      {"the descriptor read first", File({Basics, ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(first))}),
          HeaderExtension(MetadataLibrary({Record("WM/Picture", 1, PictureValue(second)), Record("WM/Picture", 1, PictureValue(third))}))}),
          first, 0, 2},
      // As mutagen lays out a front and a back cover: the back cover's record is read first.
      {"a back cover read before the front cover", File({Basics, HeaderExtension(MetadataLibrary({back})),
          ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(first))})}), first, 0, 1},
      {"a front cover behind other pictures", File({Basics, ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(second, 4)),
          Descriptor("WM/Picture", 1, PictureValue(third, 0)), Descriptor("WM/Picture", 1, PictureValue(first, 3))})}), first, 2, 0},
      {"no front cover: the first picture", File({Basics, HeaderExtension(MetadataLibrary({back})),
          ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(third, 6))})}), second, 1, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    auto* wma = Load(c.File);
    TFreeGuard guard(wma);
    EXPECT_EQ(c.Art, ArtBytes(wma->Tag()));
    EXPECT_EQ(c.KeptDescriptors, wma->KeptDescriptors().size());
    EXPECT_EQ(c.KeptRecords, wma->KeptRecords().size());
    // Goes through both lists by pointer. If the album art also stood in one of them, a save would
    // write it twice: once from the tag and once from the kept entries.
    for (const auto* kept : {&wma->KeptDescriptors(), &wma->KeptRecords()})
      for (const TWUZWMAKeptAttribute& attribute : *kept)
        EXPECT_FALSE(Contains(attribute.Bytes, c.Art)) << "the album art's own entry is not kept";
  }
  {
    // One ID3v2.3 text frame: its size of 5 is the encoding byte plus "Bach", and of the three
    // zero bytes two are flags and the third is the encoding. The 16 zeros behind it are padding.
    const Bytes frames = "TCOM" + BE32(5) + Bytes(3, '\0') + "Bach" + Bytes(16, '\0');
    // The tag size in an ID3v2 header uses seven bits per byte. The frames are 15 + 16 = 31 bytes,
    // below 128, so one last byte behind three zero ones is enough.
    const Bytes id3 = Bytes("ID3\3\0\0\0\0\0", 9) + static_cast<char>(frames.size()) + frames;
    auto* wma = Load(File({Basics, ContentDescription({"Own title", "", "", "", ""}),
        ExtendedContent({Descriptor("ID3", 1, id3)})}));
    TFreeGuard guard(wma);
    EXPECT_EQ(L"Bach", wma->Tag()->Composer());
    // The merge fills the composer, which the file itself does not have, and leaves the title from
    // the content description alone.
    EXPECT_EQ(L"Own title", wma->Tag()->Title());
  }
}

// A "WM/Picture" whose picture data is empty is kept as read but is no picture: a later one
// becomes the album art.
TEST(WMARead, APictureWithoutDataIsNoPicture)
{
  const Bytes front = Png(100, 'f'), back = Png(120, 'b');
  // Only the data is missing: type, a length of 0, MIME type and description are there, 27 bytes
  // in all. The entry is well formed, so the reader has to judge by the data and not by the length
  // of the value.
  const Bytes empty = PictureValue(Bytes(), '\3');
  struct TCase
  {
    const char* Name;
    Bytes File;
    Bytes Art;
    size_t KeptDescriptors, KeptRecords;
  } cases[] = {
      {"an empty front cover before a back cover",
          File({Basics, ExtendedContent({Descriptor("WM/Picture", 1, empty), Descriptor("WM/Picture", 1, PictureValue(back, '\4'))})}),
          back, 1, 0},
      {"an empty front cover in the library before a front cover",
          File({Basics, HeaderExtension(MetadataLibrary({Record("WM/Picture", 1, empty)})),
              ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(front, '\3'))})}),
          front, 0, 1},
      {"an empty picture alone", File({Basics, ExtendedContent({Descriptor("WM/Picture", 1, empty)})}), Bytes(), 1, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    auto* wma = Load(c.File);
    TFreeGuard guard(wma);
    ASSERT_TRUE(wma->Loaded());
    // Without a usable picture the tag must give null, not a container with nothing in it;
    // ArtBytes alone could not tell the two apart.
    EXPECT_EQ(c.Art.empty(), wma->Tag()->AlbumArt() == nullptr);
    EXPECT_EQ(c.Art, ArtBytes(wma->Tag()));
    EXPECT_EQ(c.KeptDescriptors, wma->KeptDescriptors().size());
    EXPECT_EQ(c.KeptRecords, wma->KeptRecords().size());
  }
}

// The properties give 45 s of play duration and 40 s of preroll. Version 10.0 takes the
// difference, 5 s. Version 8.0 divides the stream by the maximum bitrate: 1,016,000 * 8 / 128,000
// = 63.5 s. Version 9 comes out 3 s shorter than that. Without a version and with a bitrate of 0
// there is nothing to divide by, and both results are 0.
TEST(WMARead, DurationFollowsTheEncoderVersion)
{
  // 1,016,000 bytes of stream behind the header; 128 kbit/s at most, 16,000 bytes/s on average.
  struct TCase
  {
    const char* SDK;
    uint32_t MaxBitrate;
    int32_t Duration;
    int32_t Bitrate;
  } cases[] = {{"9.00.00.2980", 128000, 60500, 128}, {"8.0", 128000, 63500, 128}, {nullptr, 0, 0, 0},
      {"10.0", 128000, 5000, 128}};
  for (const TCase& c : cases)
  {
    std::vector<Bytes> objects = {FileProperties(450'000'000, 40'000, c.MaxBitrate), Stream};
    if (c.SDK)
      objects.push_back(ExtendedContent({StringDescriptor("WMFSDKVersion", c.SDK)}));
    // No data object here: the raw bytes appended next are the whole stream, so its size is a
    // round number.
    Bytes file = File(objects, Bytes());
    file += Bytes(1'016'000, 'd');
    auto* wma = Load(file);
    TFreeGuard guard(wma);
    EXPECT_EQ(1'016'000, wma->StreamInfo().Size);
    EXPECT_EQ(c.Duration, wma->StreamInfo().Duration) << (c.SDK ? c.SDK : "no SDK");
    EXPECT_EQ(c.Bitrate, wma->StreamInfo().Bitrate) << (c.SDK ? c.SDK : "no SDK");
  }
}

// ---------------------------------------------------------------------------------------------

TEST(WMASave, DescriptionsAsWritten)
{
  // The stored file size of 999 is wrong from the start, so the test can tell a rewritten field
  // from one that was merely copied.
  const Bytes original = File({FileProperties(10'000'000, 0, 128000, 999), Stream,
      ContentDescription({"Old", "Old artist", "", "", ""}), ExtendedContent({StringDescriptor("WM/AlbumTitle", "Old")}),
      Object(PaddingID, Bytes(100, '\0'))});
  const Bytes saved = Saved(original, [](TWUZTagsContainerWMA* AFile) {
    TWUZTagWMA* tag = AFile->Tag();
    // Clearing first drops the old artist and album too, so that whatever is found in the saved
    // descriptions comes from the one field set afterwards.
    tag->ClearData();
    tag->SetTitle(L"Ab");
  });
  const Bytes cd = FindObject(saved, ContentDescriptionID);
  // 24 bytes of object head, five 16-bit lengths and the six bytes of "Ab" with its terminator.
  ASSERT_EQ(40u, cd.size());
  EXPECT_EQ(40u, Get64(cd, 16));
  EXPECT_EQ(Bytes("\6\0\0\0\0\0\0\0\0\0", 10), cd.substr(24, 10));
  EXPECT_EQ(Bytes("A\0b\0\0\0", 6), cd.substr(34));
  // The title is also "WM/Title"; nothing else is written.
  EXPECT_EQ(ExtendedContent({StringDescriptor("WM/Title", "Ab")}), FindObject(saved, ExtendedContentID));
  EXPECT_EQ(5u, Get32(saved, 24)) << "padding and the other objects stay";
  // The header's stored size has to equal the position where the data object starts, because
  // readers find the stream through it.
  EXPECT_EQ(uint64_t(saved.size() - DataObject.size()), Get64(saved, 16));
  EXPECT_EQ(DataObject, saved.substr(saved.size() - DataObject.size()));
  EXPECT_EQ(uint64_t(saved.size()), Get64(FindObject(saved, FilePropertiesID), 40)) << "the file size is updated";

  const Bytes album = Saved(original, [](TWUZTagsContainerWMA* AFile) {
    AFile->Tag()->ClearData();
    AFile->Tag()->SetAlbum(L"X");
  });
  const Bytes ecd = FindObject(album, ExtendedContentID);
  // One descriptor, whose name length is 0x1C = 28 bytes: the 13 characters of "WM/AlbumTitle" and
  // the terminator, two bytes each.
  EXPECT_EQ(Bytes("\1\0\x1C\0", 4), ecd.substr(24, 4));
  EXPECT_EQ(W("WM/AlbumTitle") + LE16(0) + LE16(4) + W("X"), ecd.substr(28));
  // 24 + 10: the object head and five lengths of 0.
  EXPECT_EQ(34u, FindObject(album, ContentDescriptionID).size()) << "an empty description is still written";
}

TEST(WMASave, RecordRoundTrip)
{
  // The encoder's version is in the original because the duration depends on it; a save that
  // dropped it would change the duration read back.
  const Bytes original = File({Basics, Stream, ExtendedContent({StringDescriptor("WMFSDKVersion", "9.00.00.2980")})});
  const Bytes saved = Saved(original, [](TWUZTagsContainerWMA* AFile) {
    TWUZTagWMA* tag = AFile->Tag();
    tag->SetTitle(L"T \u00e9");
    tag->SetArtist(L"A");
    tag->SetAlbum(L"Al");
    tag->SetAlbumArtist(L"AA");
    tag->SetGenre(L"Rock");
    tag->SetTrack(L"3/12");
    tag->SetDate(L"2001");
    tag->SetComposer(L"C");
    tag->SetLyrics(L"one\r\ntwo");
    tag->SetRating(3);
    tag->SetBPM(120);
    tag->SetPartOfCompilation(true);
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetCueSheet(L"FILE \"a.wav\" WAVE");
    // The value is the UTF-8 form of U+00E7 followed by "a". The literal is split because "a" is a
    // hex digit and would otherwise be read as part of the escape.
    tag->CustomFields()->Add("MyField", "\xC3\xA7" "a");
  });
  const Bytes ecd = FindObject(saved, ExtendedContentID);
  // Three stars are written twice in different scales: as "50" in the attribute and as "3" in the
  // content description. The genre likewise goes out both as a name and as its number in brackets.
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WM/SharedUserRating", "50")));
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WM/Genre", "Rock")));
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WM/GenreID", "(17)")));
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WM/PartOfACompilation", "1")));
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WMFSDKVersion", "9.00.00.2980"))) << "the encoder's version stays";
  // Custom fields are UTF-8 in memory and UTF-16 in the file, so C3 A7 has to arrive as E7 00,
  // which is what the helper makes of "\xE7".
  EXPECT_TRUE(Contains(ecd, StringDescriptor("MyField", "\xE7" "a"))) << "a custom field keeps its name's case";
  EXPECT_TRUE(Contains(FindObject(saved, ContentDescriptionID), W("3"))) << "the rating text";

  auto* wma = Load(saved);
  TFreeGuard guard(wma);
  TWUZTagWMA* tag = wma->Tag();
  EXPECT_EQ(L"T \u00e9", tag->Title());
  EXPECT_EQ(L"A", tag->Artist());
  EXPECT_EQ(L"AA", tag->AlbumArtist());
  EXPECT_EQ(L"Rock", tag->Genre());
  EXPECT_EQ(L"3/12", tag->Track());
  EXPECT_EQ(L"one\r\ntwo", tag->Lyrics());
  EXPECT_EQ(3, tag->Rating());
  EXPECT_EQ(120, tag->BPM());
  EXPECT_TRUE(tag->PartOfCompilation());
  EXPECT_EQ(L"-6.50 dB", tag->TrackGain());
  EXPECT_EQ(L"FILE \"a.wav\" WAVE", tag->CueSheet()) << "a cue sheet read from the file is written back";
  EXPECT_EQ("\xC3\xA7" "a", tag->CustomFields()->GetValue("MyField"));
  EXPECT_EQ(L"9.00.00.2980", wma->SDKVersion());

  // Rating 0 writes no rating at all.
  const Bytes unrated = Saved(saved, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetRating(0); });
  EXPECT_FALSE(Contains(unrated, W("WM/SharedUserRating")));
}

// Every field the map reads is written: no value a read took is dropped by a save (the cue sheet
// among them, which the tag takes from no editor but keeps).
TEST(WMASave, EveryFieldOfTheRecordReadsBack)
{
  // Indexed by the field number itself, hence one more than the last field. A new field between
  // fifAlbum and fifKey is covered by the loops without a change here.
  String values[fifKey + 1];
  const Bytes saved = Saved(File({Basics, Stream}), [&](TWUZTagsContainerWMA* AFile) {
    TWUZTagWMA* tag = AFile->Tag();
    // A different text for each field, so that two fields swapped in the map would show. The
    // fields whose text has a set form get fitting values right below, as "v" and a number would
    // not do for them.
    for (int32_t field = fifAlbum; field <= fifKey; ++field)
      tag->SetString(field, L"v" + IntToStr(field));
    tag->SetTrack(L"3/12");
    tag->SetDisk(L"1/2");
    tag->SetGenre(L"Rock");
    tag->SetAlbumGain(L"-2.50 dB");
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetAlbumPeak(L"0.900000");
    tag->SetTrackPeak(L"0.800000");
    tag->SetBPM(120);
    tag->SetRating(4);
    tag->SetPartOfCompilation(true);
    // The expected values are taken from the tag after the setters have run, so the comparison
    // tests the way through the file and not what a setter does to its argument.
    for (int32_t field = fifAlbum; field <= fifKey; ++field)
      values[field] = tag->GetString(field);
  });
  auto* wma = Load(saved);
  TFreeGuard guard(wma);
  TWUZTagWMA* tag = wma->Tag();
  for (int32_t field = fifAlbum; field <= fifKey; ++field)
    EXPECT_EQ(values[field], tag->GetString(field)) << "field " << field;
  EXPECT_EQ(120, tag->BPM());
  EXPECT_EQ(4, tag->Rating());
  EXPECT_TRUE(tag->PartOfCompilation());
  // A field written under a name that the reader does not map would come back as a custom field.
  EXPECT_EQ(0, tag->CustomFields()->Count());
}

// A picture goes into a descriptor as long as it is small enough and otherwise into a Metadata
// Library record, and never into both. Each of the resulting files is loaded again at the end to
// see that the new picture is the one found.
TEST(WMASave, PictureGoesWhereItFits)
{
  // The two sizes lie on either side of the limit. The value of the smaller one is 61,438 + 27 =
  // 61,465 bytes, so the switch to the library comes before the descriptor's 16-bit length would
  // overflow.
  const Bytes small = Png(61438), large = Png(61439);
  // Padding inside the extension lets the test see that an existing extension is rebuilt, with its
  // old filler removed, and not just extended.
  const Bytes withExtension = File({Basics, Stream, HeaderExtension(Object(PaddingID, Bytes(50, '\0')))});

  const Bytes inDescription = Saved(withExtension, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(small).Get()); });
  EXPECT_TRUE(Contains(FindObject(inDescription, ExtendedContentID), Descriptor("WM/Picture", 1, PictureValue(small))));
  EXPECT_TRUE(InnerObjects(inDescription, MetadataLibraryID).empty());
  EXPECT_TRUE(InnerObjects(inDescription, PaddingID).empty()) << "the padding inside the extension goes";

  const Bytes inLibrary = Saved(withExtension, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(large).Get()); });
  EXPECT_FALSE(Contains(FindObject(inLibrary, ExtendedContentID), W("WM/Picture")));
  auto libraries = InnerObjects(inLibrary, MetadataLibraryID);
  ASSERT_EQ(1u, libraries.size());
  // Compares the whole library object, so the record count, the lengths and the absence of further
  // records are checked together.
  EXPECT_EQ(MetadataLibrary({Record("WM/Picture", 1, PictureValue(large))}), libraries[0]);
  const Bytes extension = FindObject(inLibrary, HeaderExtensionID);
  // The inner length must follow the new content; it is the object's size without the 46 bytes in
  // front of the inner objects.
  EXPECT_EQ(uint32_t(extension.size() - 46), Get32(extension, 42));

  // A file without a Header Extension gets one to hold the picture.
  const Bytes added = Saved(File({Basics, Stream}), [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(large).Get()); });
  // Two objects were there; the extension and the two description objects are added.
  EXPECT_EQ(5u, Get32(added, 24));
  EXPECT_EQ(HeaderExtension(MetadataLibrary({Record("WM/Picture", 1, PictureValue(large))})), FindObject(added, HeaderExtensionID));
  // The new extension stands in front of the descriptions, so the record's picture is read
  // before the second picture kept as a descriptor.
  const Bytes twoPictures = File({Basics, Stream, ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(Png(40, '1'))),
      Descriptor("WM/Picture", 1, PictureValue(Png(40, '2')))})});
  // Both pictures are front covers. The first is the album art and is replaced; the second stays a
  // descriptor, and the order of the objects decides that it does not win over the new one.
  const Bytes replaced = Saved(twoPictures, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(large).Get()); });
  EXPECT_TRUE(Contains(FindObject(replaced, ExtendedContentID), Descriptor("WM/Picture", 1, PictureValue(Png(40, '2')))));
  for (const Bytes& file : {inDescription, inLibrary, added, replaced})
  {
    auto* wma = Load(file);
    TFreeGuard guard(wma);
    EXPECT_EQ(file == inDescription ? small : large, ArtBytes(wma->Tag()));
  }
}

// Two pictures with different roles in different objects: replacing, keeping or removing the cover
// must touch the front cover alone, though the back cover is the one read first.
TEST(WMASave, ANewCoverReplacesTheFrontCoverAndKeepsTheOthers)
{
  // mutagen's layout: the back cover in the Metadata Library, read before the front cover's
  // descriptor.
  const Bytes front = Png(60, 'f'), back = Png(70, 'b');
  const Bytes backRecord = Record("WM/Picture", 1, PictureValue(back, 4));
  const Bytes original = File({Basics, Stream, HeaderExtension(MetadataLibrary({backRecord})),
      ExtendedContent({StringDescriptor("WM/AlbumTitle", "A"), Descriptor("WM/Picture", 1, PictureValue(front))})});
  // One cover that fits a descriptor and one that has to go into the library, where it joins the
  // back cover's record.
  for (const Bytes& cover : {Png(500, 's'), Png(61439, 'l')})
  {
    SCOPED_TRACE(cover.size());
    const Bytes saved = Saved(original, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(cover).Get()); });
    EXPECT_FALSE(Contains(saved, front)) << "the replaced front cover goes";
    EXPECT_TRUE(Contains(saved, cover));
    EXPECT_TRUE(Contains(saved, backRecord)) << "the back cover stays as it was";
    auto* wma = Load(saved);
    TFreeGuard guard(wma);
    EXPECT_EQ(cover, ArtBytes(wma->Tag()));
    ASSERT_EQ(1u, wma->KeptRecords().size());
    // Compares the whole record including its head, so the picture type and the description are
    // checked along with the data.
    EXPECT_EQ(backRecord, wma->KeptRecords()[0].Bytes);
    EXPECT_TRUE(wma->KeptDescriptors().empty());
  }
  // Saved without a change, the file keeps both pictures once each.
  const Bytes same = Saved(original, [](TWUZTagsContainerWMA*) {});
  EXPECT_TRUE(Contains(FindObject(same, ExtendedContentID), Descriptor("WM/Picture", 1, PictureValue(front))));
  // First and last occurrence are the same, so the picture is there just once. A cover written
  // both from the tag and from its kept entry would fail here.
  EXPECT_EQ(same.find(front), same.rfind(front));
  EXPECT_TRUE(Contains(same, backRecord));
  EXPECT_EQ(same.find(back), same.rfind(back));
  // Removing the album art removes the front cover alone.
  const Bytes removed = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(nullptr); });
  EXPECT_FALSE(Contains(removed, front));
  EXPECT_TRUE(Contains(removed, backRecord));
}

// The album art goes back as the file held it (its description with it), in its place, while it
// is that picture; a new picture is written anew.
TEST(WMASave, TheAlbumArtStaysAsReadWhileUnchanged)
{
  const Bytes picture = Png(80, 'f');
  // Built by hand because PictureValue writes an empty description. The text "Front" is the mark
  // that shows whether the entry was carried over or built anew.
  const Bytes value = Bytes(1, '\3') + LE32(static_cast<uint32_t>(picture.size())) + W("image/png") + W("Front") + picture;
  for (const bool inLibrary : {false, true})
  {
    SCOPED_TRACE(inLibrary);
    const Bytes entry = inLibrary ? Record("WM/Picture", 1, value) : Descriptor("WM/Picture", 1, value);
    const Bytes original = inLibrary ? File({Basics, Stream, HeaderExtension(MetadataLibrary({entry}))})
                                     : File({Basics, Stream, ExtendedContent({entry})});
    const Bytes titled = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"T"); });
    // Looks for the complete entry in the object it came from, so an entry moved between
    // descriptor and library fails even if its bytes are intact.
    EXPECT_TRUE(Contains(inLibrary ? InnerObjects(titled, MetadataLibraryID).at(0) : FindObject(titled, ExtendedContentID), entry));
    EXPECT_EQ(titled.find(picture), titled.rfind(picture)) << "once";
    const Bytes changed = Saved(original, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(Png(90, 'n')).Get()); });
    // The old description belonged to the old picture, so it must not be attached to the new one.
    EXPECT_FALSE(Contains(changed, W("Front")));
    EXPECT_FALSE(Contains(changed, picture));
  }
}

// Fixes the order of the records in a saved library: kept records up to 65,535 bytes of data, then
// the new cover, then the kept ones that could hide it from a reader. The input order differs from
// the written one in the cases where something has to move.
TEST(WMASave, KeptPicturesComeBeforeTheNewLargeCover)
{
  // ffmpeg reads no record of the Metadata Library behind one whose value passes 65,535 bytes.
  const Bytes large = Png(61439, 'l');
  // Its value is 70,027 bytes long, and the next one is 40,000 * 2 + 2 = 80,002; both are past the
  // 65,535 mark. The new cover with its 61,466 bytes is below it.
  const Bytes huge = Record("WM/Picture", 1, PictureValue(Png(70000, 'h'), 6));
  const Bytes longText = Record("WM/Lyrics", 0, W(std::string(40000, 'y')));
  const Bytes back = Record("WM/Picture", 1, PictureValue(Png(70, 'b'), 4));
  // A GUID has no place among the tag's fields, so this record shows that kept attributes other
  // than pictures also stay in front of the cover.
  const Bytes guidRecord = Record("WM/MediaClassPrimaryID", 6, Bytes(16, 'g'));
  const Bytes front = Record("WM/Picture", 1, PictureValue(Png(60, 'f')));
  const Bytes secondFront = Record("WM/Picture", 1, PictureValue(Png(80, 's')));
  struct TCase
  {
    const char* Name;
    std::vector<Bytes> Records;
    std::vector<Bytes> Written;
  } cases[] = {
      {"a back cover and another record", {back, guidRecord, front}, {back, guidRecord, Record("WM/Picture", 1, PictureValue(large))}},
      // A kept front cover read before the new one would take its place.
      {"a second front cover", {front, back, secondFront}, {back, Record("WM/Picture", 1, PictureValue(large)), secondFront}},
      {"records too large for ffmpeg", {huge, back, front, longText}, {back, Record("WM/Picture", 1, PictureValue(large)), longText, huge}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    const Bytes saved = Saved(File({Basics, Stream, HeaderExtension(MetadataLibrary(c.Records))}),
        [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(large).Get()); });
    // Compares the complete library, so the order counts and not just the presence of the records.
    EXPECT_EQ(MetadataLibrary(c.Written), InnerObjects(saved, MetadataLibraryID).at(0));
    auto* wma = Load(saved);
    TFreeGuard guard(wma);
    EXPECT_EQ(large, ArtBytes(wma->Tag()));
  }
}

// An "ID3" attribute (an ID3v2 tag) is merged into the record and stays as it came while the
// record's texts it holds are as read; once the user changes one of them it would contradict the
// record, and goes (its values live on in the record's own attributes). An "id3" attribute is no
// ID3v2 tag: it is kept as read like any other byte array.
TEST(WMASave, TheID3AttributeStaysUntilItWouldContradictTheRecord)
{
  // Two frames of 15 bytes each, so the tag holds a composer and a title but no album. The edits
  // below change either something it holds or something it does not.
  const Bytes frames = "TCOM" + BE32(5) + Bytes(3, '\0') + "Bach" + "TIT2" + BE32(5) + Bytes(3, '\0') + "Old!";
  const Bytes id3 = Bytes("ID3\3\0\0\0\0\0", 9) + static_cast<char>(frames.size()) + frames;
  const Bytes attribute = Descriptor("ID3", 1, id3);
  const Bytes original = File({Basics, Stream, ExtendedContent({StringDescriptor("WM/AlbumTitle", "A"), attribute})});

  // The values are checked before the edit, since the rest of the test means nothing unless the
  // tag was merged in the first place.
  const Bytes album = Saved(original, [](TWUZTagsContainerWMA* AFile) {
    EXPECT_TRUE(AFile->HasID3Attribute());
    EXPECT_EQ(L"Old!", AFile->Tag()->Title());
    EXPECT_EQ(L"Bach", AFile->Tag()->Composer());
    AFile->Tag()->SetAlbum(L"B");
  });
  EXPECT_TRUE(Contains(FindObject(album, ExtendedContentID), attribute)) << "an album the tag does not hold: kept as read";

  const Bytes titled = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"New"); });
  // Searching for the attribute's name with its terminator finds it in a descriptor and in a
  // record alike, so it cannot have moved from one to the other.
  EXPECT_FALSE(Contains(titled, W("ID3"))) << "its title would contradict the new one";
  {
    auto* wma = Load(titled);
    TFreeGuard guard(wma);
    EXPECT_EQ(L"New", wma->Tag()->Title());
    EXPECT_EQ(L"Bach", wma->Tag()->Composer()) << "the composer it held lives on in the record";
  }

  // In the Metadata Library, as one too large for a descriptor stands there.
  const Bytes record = Record("ID3", 1, id3);
  // The same two edits as above on a record: one of a field that the tag does not hold, and one of
  // its composer.
  const Bytes inLibrary = File({Basics, Stream, HeaderExtension(MetadataLibrary({record}))});
  EXPECT_TRUE(Contains(InnerObjects(Saved(inLibrary, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbum(L"B"); }),
      MetadataLibraryID).at(0), record));
  EXPECT_FALSE(Contains(Saved(inLibrary, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetComposer(L"Haydn"); }), W("ID3")));

  // Only "ID3" is an ID3v2 tag; a deleted tag takes it along.
  const Bytes lower = Descriptor("id3", 1, id3);
  const Bytes other = File({Basics, Stream, ExtendedContent({lower})});
  {
    auto* wma = Load(other);
    TFreeGuard guard(wma);
    EXPECT_EQ(L"", wma->Tag()->Composer());
  }
  EXPECT_TRUE(Contains(Saved(other, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"T"); }), lower));
  EXPECT_FALSE(Contains(Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetDeleteTagOnSave(true); }), W("ID3")));
}

// Several values of one attribute (mutagen puts every value but the first into the Metadata
// Library): the record takes one, a descriptor's before a record's, and the others stay where they
// are. Once the field changes they would contradict it, and go.
TEST(WMASave, FurtherValuesOfAnAttributeStayBesideTheRecords)
{
  // The library stands in front of the descriptors in this file, so the reader meets the further
  // values first and has to let the descriptors replace them.
  const Bytes composer2 = Record("WM/Composer", 0, W("Composer Two"));
  const Bytes custom2 = Record("QuvoMulti", 0, W("second"));
  const Bytes genre2 = Record("WM/Genre", 0, W("Pop"));
  const Bytes secondDescriptor = StringDescriptor("WM/Genre", "Jazz");
  const Bytes original = File({Basics, Stream, HeaderExtension(MetadataLibrary({composer2, custom2, genre2})),
      ExtendedContent({StringDescriptor("WM/Composer", "Composer One"), StringDescriptor("QuvoMulti", "first"),
          StringDescriptor("WM/Genre", "Rock"), secondDescriptor})});
  {
    // Checks the choice of values before anything is saved: one value for each field, and a single
    // custom field in spite of its two values.
    auto* wma = Load(original);
    TFreeGuard guard(wma);
    EXPECT_EQ(L"Composer One", wma->Tag()->Composer()) << "the descriptor's value, though read after the library's";
    EXPECT_EQ(L"Rock", wma->Tag()->Genre());
    EXPECT_EQ("first", wma->Tag()->CustomFields()->GetValue("QuvoMulti"));
    EXPECT_EQ(1, wma->Tag()->CustomFields()->Count());
  }
  const Bytes saved = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"New"); });
  const Bytes library = InnerObjects(saved, MetadataLibraryID).at(0);
  for (const Bytes& record : {composer2, custom2, genre2})
    EXPECT_TRUE(Contains(library, record)) << "a further value stays in the library";
  const Bytes ecd = FindObject(saved, ExtendedContentID);
  for (const Bytes& descriptor : {StringDescriptor("WM/Composer", "Composer One"), StringDescriptor("QuvoMulti", "first"),
           StringDescriptor("WM/Genre", "Rock"), secondDescriptor})
    EXPECT_TRUE(Contains(ecd, descriptor));

  // Works on the file saved above, so the further values have also come through one save. Clearing
  // the custom fields first leaves "third" as the single value under that name.
  const Bytes changed = Saved(saved, [](TWUZTagsContainerWMA* AFile) {
    AFile->Tag()->SetComposer(L"Haydn");
    AFile->Tag()->CustomFields()->Clear();
    AFile->Tag()->CustomFields()->Add("QuvoMulti", "third");
  });
  EXPECT_FALSE(Contains(changed, W("Composer Two"))) << "it would contradict the composer just set";
  EXPECT_FALSE(Contains(changed, W("second")));
  EXPECT_TRUE(Contains(changed, genre2)) << "the genre was not changed";
  EXPECT_TRUE(Contains(changed, secondDescriptor));
}

// An attribute the record took from a number (mutagen's "WM/TrackNumber", a rating) is written as
// a number of its length again, changed or not, while its value is a number that fits; any other
// value is written as text.
TEST(WMASave, NumberAttributesStayNumbers)
{
  // The five numbers are 4, 4, 2, 8 and 1 bytes long. Comparing whole descriptors below checks
  // that the length survives, not just the value.
  const Bytes track = Descriptor("WM/TrackNumber", 3, LE32(3));
  const Bytes rating = Descriptor("WM/SharedUserRating", 3, LE32(50));
  const Bytes disk = Descriptor("WM/PartOfSet", 3, LE16(2));
  const Bytes year = Descriptor("WM/Year", 3, LE64(1999));
  const Bytes bpm = Descriptor("WM/BeatsPerMinute", 3, Bytes(1, '\x78'));
  const Bytes original = File({Basics, Stream, ExtendedContent({track, rating, disk, year, bpm})});
  const Bytes titled = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"New"); });
  const Bytes ecd = FindObject(titled, ExtendedContentID);
  const std::pair<const char*, Bytes> numbers[] = {{"track", track}, {"rating", rating}, {"disk", disk}, {"year", year}, {"bpm", bpm}};
  for (const auto& [field, number] : numbers)
    EXPECT_TRUE(Contains(ecd, number)) << field;
  // The track goes out under two names: "WM/TrackNumber" keeps the type it was read with, while
  // "WM/Track" was not in the file and so has no number type to keep.
  EXPECT_TRUE(Contains(ecd, StringDescriptor("WM/Track", "3"))) << "a name the file did not hold is text";

  struct TCase
  {
    const wchar_t* Track;
    Bytes Written;
  };
  // A number is written only if it reads back as the same text. "07" would come back as "7", and
  // "7/12" is no number, so both become text; "-1" fits four signed bytes as FF FF FF FF.
  const TCase cases[] = {
      {L"7", Descriptor("WM/TrackNumber", 3, LE32(7))},
      {L"-1", Descriptor("WM/TrackNumber", 3, LE32(0xFFFFFFFF))},
      // Four bytes read as a signed number: this one would read back as -1.
      {L"4294967295", StringDescriptor("WM/TrackNumber", "4294967295")},
      {L"7/12", StringDescriptor("WM/TrackNumber", "7/12")},
      {L"07", StringDescriptor("WM/TrackNumber", "07")},
  };
  for (const TCase& c : cases)
  {
    const Bytes saved = Saved(titled, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTrack(c.Track); });
    EXPECT_TRUE(Contains(FindObject(saved, ExtendedContentID), c.Written)) << U8(c.Track);
    auto* wma = Load(saved);
    TFreeGuard guard(wma);
    // The text read back must equal the one set, whichever of the two forms was chosen for the
    // file.
    EXPECT_EQ(c.Track, wma->Tag()->Track());
  }
  // A one-byte number keeps to what one byte holds.
  const Bytes fast = Saved(titled, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetBPM(300); });
  EXPECT_TRUE(Contains(FindObject(fast, ExtendedContentID), StringDescriptor("WM/BeatsPerMinute", "300")));
}

// The extension holds two libraries with padding between them, so a removal that stops at the
// first match would leave the second behind.
TEST(WMASave, DeleteTagOnSaveRemovesDescriptionsAndLibraries)
{
  const Bytes original = File({Basics, Stream, ContentDescription({"T", "", "", "", ""}),
      ExtendedContent({StringDescriptor("WM/AlbumTitle", "A"), Descriptor("WM/IsVBR", 2, LE32(1))}),
      HeaderExtension(MetadataLibrary({Record("WM/Picture", 1, PictureValue(Png(70000)))}) + Object(PaddingID, Bytes(8, '\0')) +
          MetadataLibrary({Record("WM/MediaClassPrimaryID", 6, Bytes(16, 'g'))}) + Object(DataID, Bytes(4, 'x')))});
  const Bytes saved = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetDeleteTagOnSave(true); });
  // The two description objects go; the properties and the extension stay, the latter even though
  // its libraries are removed.
  EXPECT_EQ(Get32(original, 24) - 2, Get32(saved, 24));
  EXPECT_TRUE(FindObject(saved, ContentDescriptionID).empty());
  EXPECT_TRUE(FindObject(saved, ExtendedContentID).empty());
  EXPECT_TRUE(InnerObjects(saved, MetadataLibraryID).empty());
  // The data object's GUID is used here for an inner object the tag code has no business with; its
  // survival shows that the extension is filtered and not emptied.
  EXPECT_EQ(1u, InnerObjects(saved, DataID).size()) << "other inner objects stay";
  EXPECT_FALSE(Contains(saved, W("WM/IsVBR"))) << "kept attributes go with the tag";
  EXPECT_EQ(DataObject, saved.substr(saved.size() - DataObject.size()));
}

// What the reader cannot place in a field must come out of a save byte for byte and in file order,
// from descriptors and records alike, until the user sets a field of the same name.
TEST(WMASave, AttributesWithoutAPlaceInTheRecordAreKept)
{
  // Kept for different reasons: types 2, 4 and 5 and a number without a field, a byte array, a
  // second picture, and a field's name with a type that does not suit it.
  const Bytes kept[] = {Descriptor("WM/IsVBR", 2, LE32(1)), Descriptor("WM/EncodingTime", 4, LE64(0x0123456789ABCDEFull)),
      Descriptor("WM/Counter", 5, LE16(7)), Descriptor("WM/Unmapped", 3, LE32(42)), Descriptor("WM/Blob", 1, "\1\2\3"),
      Descriptor("WM/Picture", 1, PictureValue(Png(60, '2'))), Descriptor("WM/Album", 2, LE32(0))};
  const Bytes guidRecord = Record("WM/MediaClassPrimaryID", 6, Guid(DataID));
  // An ordinary text, but bound to stream 1. The record speaks for the whole file, so this one is
  // kept and not turned into a custom field.
  const Bytes streamRecord = Record("WM/Unknown", 0, W("on stream 1"), 1);
  // A byte array under a text field's name: it is not taken as the composer, but it has to go as
  // soon as a composer is set.
  const Bytes replaced = Record("WM/Composer", 1, W("old composer"));
  // The first picture becomes the album art and leaves the kept list; that is why it stands apart
  // from the array above.
  std::vector<Bytes> descriptors = {Descriptor("WM/Picture", 1, PictureValue(Png(50, '1')))};
  descriptors.insert(descriptors.end(), std::begin(kept), std::end(kept));
  const Bytes original = File({Basics, Stream, ExtendedContent(descriptors),
      HeaderExtension(MetadataLibrary({guidRecord, streamRecord, Record("WM/Picture", 1, PictureValue(Png(40, '3')))}))});

  const Bytes saved = Saved(original, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetTitle(L"New"); });
  const Bytes ecd = FindObject(saved, ExtendedContentID);
  // The record's own attributes, then the kept ones in file order.
  EXPECT_EQ(StringDescriptor("WM/Title", "New") + Descriptor("WM/Picture", 1, PictureValue(Png(50, '1'))),
      ecd.substr(26, StringDescriptor("WM/Title", "New").size() + Descriptor("WM/Picture", 1, PictureValue(Png(50, '1'))).size()));
  Bytes all;
  for (const Bytes& k : kept)
    all += k;
  // Compares the end of the object with the kept entries joined together, so both their order and
  // the absence of anything in between are checked.
  EXPECT_EQ(all, ecd.substr(ecd.size() - all.size()));
  // The count is just 16 bits wide; the mask cuts off the next two bytes, which belong to the
  // first descriptor's name length. Two entries are the tag's own, the title and the cover.
  EXPECT_EQ(2u + 7u, Get32(ecd, 24) & 0xFFFF);
  EXPECT_EQ(MetadataLibrary({guidRecord, streamRecord, Record("WM/Picture", 1, PictureValue(Png(40, '3')))}),
      InnerObjects(saved, MetadataLibraryID).at(0)) << "a picture other than the album art stays";

  // A kept attribute gives way to the record's own of the same name.
  const Bytes withComposer = File({Basics, HeaderExtension(MetadataLibrary({replaced, guidRecord}))});
  const Bytes composed = Saved(withComposer, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetComposer(L"New composer"); });
  EXPECT_FALSE(Contains(composed, W("old composer")));
  EXPECT_TRUE(Contains(composed, guidRecord));
}

// A Metadata Library among the header's own objects (its place is the Header Extension) is read
// like one inside it; a save writes its records into the Header Extension's library, so a new
// cover is the one read back and no record is written twice.
TEST(WMASave, ALibraryOutsideTheHeaderExtensionMovesIntoIt)
{
  const Bytes oldCover = Png(70, 'o'), newCover = Png(90, 'n');
  const Bytes guidRecord = Record("WM/MediaClassPrimaryID", 6, Guid(DataID));
  const Bytes library = MetadataLibrary({Record("WM/Picture", 1, PictureValue(oldCover)), guidRecord,
      Record("WM/Composer", 0, W("Composer"))});
  // With an empty extension the library moves into the existing one; without any, the save has to
  // create one.
  for (const bool withExtension : {false, true})
  {
    SCOPED_TRACE(withExtension);
    const Bytes original = withExtension ? File({Basics, Stream, library, HeaderExtension(Bytes())}) : File({Basics, Stream, library});
    const Bytes saved = Saved(original, [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbumArt(Art(newCover).Get()); });
    // FindObject sees the header's own objects only, so an empty result means that the library has
    // left its old place, whatever the extension holds.
    EXPECT_TRUE(FindObject(saved, MetadataLibraryID).empty());
    EXPECT_FALSE(Contains(saved, oldCover));
    EXPECT_EQ(saved.find(guidRecord), saved.rfind(guidRecord)) << "once";
    ASSERT_EQ(1u, InnerObjects(saved, MetadataLibraryID).size());
    EXPECT_TRUE(Contains(InnerObjects(saved, MetadataLibraryID)[0], guidRecord));
    auto* wma = Load(saved);
    TFreeGuard guard(wma);
    EXPECT_EQ(newCover, ArtBytes(wma->Tag()));
    EXPECT_EQ(L"Composer", wma->Tag()->Composer());
    ASSERT_EQ(1u, wma->KeptRecords().size());
    // Saved again, the file stays as it is.
    EXPECT_EQ(saved, Saved(saved, [](TWUZTagsContainerWMA*) {}));
  }
}

TEST(WMASave, TextsTooLongForADescriptorGoToTheLibrary)
{
  // 40,000 characters take 80,002 bytes with the terminator, more than a descriptor's 16-bit
  // length can state.
  const String lyrics(40000, L'l');
  const Bytes saved = Saved(File({Basics, Stream}), [&](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetLyrics(lyrics); });
  EXPECT_FALSE(Contains(FindObject(saved, ExtendedContentID), W("WM/Lyrics")));
  ASSERT_EQ(1u, InnerObjects(saved, MetadataLibraryID).size());
  auto* wma = Load(saved);
  TFreeGuard guard(wma);
  EXPECT_EQ(lyrics, wma->Tag()->Lyrics());
}

// ---------------------------------------------------------------------------------------------

TEST(WMAHostile, DamagedObjectsAreSkippedOrEndTheWalk)
{
  // Where the title stands relative to the damaged object is the point: in front of it the title
  // is read; behind it, it is read only if the walk can go on. Damage inside the extension ends
  // the inner walk alone, while a bad size among the header's own objects ends the outer one.
  const Bytes title = ContentDescription({"Title", "", "", "", ""});
  struct TCase
  {
    const char* Name;
    Bytes File;
    const wchar_t* Title;
  } cases[] = {
      {"object below 24 bytes", File({Basics, Guid(PaddingID) + LE64(10) + Bytes(8, '\0'), title}), L""},
      {"object past the header", File({title, Guid(PaddingID) + LE64(1'000'000)}), L"Title"},
      {"extension inside an extension", File({HeaderExtension(HeaderExtension(MetadataLibrary({Record("WM/Title", 0, W("inner"))}))), title}),
          L"Title"},
      {"inner object of size 0", File({HeaderExtension(Guid(PaddingID) + LE64(0) + Bytes(8, '\0')), title}), L"Title"},
      {"descriptor past its object", File({Object(ExtendedContentID, LE16(2) + StringDescriptor("WM/Title", "Short") +
          LE16(16) + W("WM/Long") + LE16(0) + LE16(5000) + Bytes(4, 'x'))}), L"Short"},
      {"header larger than the file", Guid(HeaderID) + LE64(1 << 20) + LE32(2) + Bytes(2, '\0') + title + Bytes(10, 'x'), L"Title"},
  };
  // The file counts as loaded in each case; damage costs the reader what lies behind it, not the
  // file as a whole.
  for (const TCase& c : cases)
  {
    auto* wma = Load(c.File);
    TFreeGuard guard(wma);
    EXPECT_TRUE(wma->Loaded()) << c.Name;
    EXPECT_EQ(String(c.Title), wma->Tag()->Title()) << c.Name;
  }
  // Picture lengths beyond their values give no picture.
  for (const Bytes& file : {File({ExtendedContent({Descriptor("WM/Picture", 1, PictureValue(Png(40), "image/png", 60000))})}),
           File({HeaderExtension(MetadataLibrary({Record("WM/Picture", 1, PictureValue(Png(40), "image/png", 0xFFFFFFF0u))}))})})
  {
    auto* wma = Load(file);
    TFreeGuard guard(wma);
    EXPECT_EQ(nullptr, wma->Tag()->AlbumArt());
  }
}

// Crafted File Properties and header sizes: the duration stops at INT32_MAX and is never below
// 0, the tag size stops at INT32_MAX, and the stream size is never negative.
TEST(WMAHostile, CraftedDurationsAndSizesStayInRange)
{
  // The version picks the formula for the duration, so each crafted property is paired with the
  // version that makes use of it.
  const Bytes sdk8 = ExtendedContent({StringDescriptor("WMFSDKVersion", "8.0")});
  const Bytes sdk9 = ExtendedContent({StringDescriptor("WMFSDKVersion", "9.0")});
  const Bytes sdk10 = ExtendedContent({StringDescriptor("WMFSDKVersion", "10.0")});
  const Bytes stream(300'000, 'd');
  // Declares a header of any size over two real objects and ten stray bytes. The header then
  // claims to end behind the end of the file, which leaves no bytes for the stream.
  auto hugeHeader = [&](uint64_t ASize) {
    return Guid(HeaderID) + LE64(ASize) + LE32(2) + Bytes("\1\2", 2) + Basics + Stream + Bytes(10, 'x');
  };
  struct TCase
  {
    const char* Name;
    Bytes File;
    int32_t Duration;
    int64_t TagSize; // -1: the header as built
    int64_t Size;
  } cases[] = {
      // 3,000,000 s as the file gives it.
      {"a play duration past the integer range", File({FileProperties(3'000'000'000ull * 10'000, 0, 128000), Stream, sdk10}),
          INT32_MAX, -1, int64_t(DataObject.size())},
      // 2,400,000 s of 300,000 bytes at 1 bit/s.
      {"a maximum bitrate of 1 bit/s", File({FileProperties(0, 0, 1), Stream, sdk8}, Bytes()) + stream, INT32_MAX, -1, 300'000},
      {"a maximum bitrate below 0", File({FileProperties(0, 0, 0xFFFFFFFFu), Stream, sdk8}), 0, -1, int64_t(DataObject.size())},
      {"an average rate below 0", File({FileProperties(0, 0, 8), StreamProperties(2, 44100, 0xFFFFFFFFu, 16), sdk9}), 0, -1,
          int64_t(DataObject.size())},
      {"a header of 3 GiB", hugeHeader(3ull << 30), 0, INT32_MAX, 0},
      {"a header of 2^64 - 1 bytes", hugeHeader(UINT64_MAX), 0, INT32_MAX, 0},
  };
  // 0xFFFFFFFF in a rate field reads as -1 in a signed 32-bit integer; the result must be 0 and
  // not a negative time.
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    auto* wma = Load(c.File);
    TFreeGuard guard(wma);
    ASSERT_TRUE(wma->Loaded());
    EXPECT_EQ(c.Duration, wma->StreamInfo().Duration);
    // For the cases marked -1 the expected size is read from the header at offset 16, so it
    // follows the builders.
    EXPECT_EQ(c.TagSize < 0 ? int64_t(Get64(c.File, 16)) : c.TagSize, wma->Tag()->TagSize());
    EXPECT_EQ(c.Size, wma->StreamInfo().Size);
  }
}

// Each of these files loads but cannot be followed to its end: an inner size of 0, an object past
// the header, a header past the file, and an object size below 24. Rewriting such a header could
// lose what lies behind the damage, so Save must raise.
TEST(WMAHostile, HeadersThatCannotBeWalkedAreNotSaved)
{
  const Bytes title = ContentDescription({"Title", "", "", "", ""});
  const Bytes files[] = {
      File({HeaderExtension(Guid(PaddingID) + LE64(0) + Bytes(8, '\0')), title}),
      File({title, Guid(PaddingID) + LE64(1'000'000)}),
      Guid(HeaderID) + LE64(1 << 20) + LE32(1) + Bytes(2, '\0') + title + Bytes(10, 'x'),
      File({Basics, title, Guid(PaddingID) + LE64(3)}),
  };
  for (const Bytes& original : files)
  {
    TFileTestFolder folder;
    const String name = folder / L"bad.wma";
    TFileTestFolder::WriteFile(name, FromBytes(original));
    auto* wma = New<TWUZTagsContainerWMA>(name, nullptr);
    TFreeGuard guard(wma);
    ASSERT_TRUE(wma->Loaded());
    wma->Tag()->SetTitle(L"Changed");
    // Both the exception's class and its text are part of what callers see, so changing either
    // breaks this test.
    ExpectRaises<EWUZError>([&] { wma->Save(); }, L"Something goes wrong while saving the file");
    // The file must be untouched after the failure, so the checks have to come before the first
    // byte is written.
    EXPECT_EQ(original, ToBytes(TFileTestFolder::ReadFile(name)));
  }
}

// ---------------------------------------------------------------------------------------------
// The files of tests/WUZ/Files made by make-wma-files.sh.

TEST(WMAFiles, FFmpegAndMutagenFiles)
{
  {
    auto* wma = New<TWUZTagsContainerWMA>(SourceFile(L"tests/WUZ/Files/ffmpeg.wma"), nullptr);
    TFreeGuard guard(wma);
    ASSERT_TRUE(wma->Loaded());
    TWUZTagWMA* tag = wma->Tag();
    EXPECT_EQ(L"Sine Title", tag->Title());
    EXPECT_EQ(L"Sine Artist", tag->Artist());
    EXPECT_EQ(L"Sine Album", tag->Album());
    EXPECT_EQ(L"3", tag->Track());
    EXPECT_EQ(L"2001", tag->Date());
    EXPECT_EQ(44100, wma->StreamInfo().SampleRate);
    EXPECT_EQ(2, wma->StreamInfo().Channels.ToInt32());
    // Without the encoder's version the duration comes from the stream size (the padded data
    // packets included) and the maximum bitrate: 6,448 bytes at 32 kbit/s.
    EXPECT_EQ(32000, wma->MaxBitrate());
    // 6,448 * 8 / 32,000 = 1.612 s, in milliseconds.
    EXPECT_EQ(1612, wma->StreamInfo().Duration);
    EXPECT_EQ(32, wma->StreamInfo().Bitrate);
  }
  {
    // The start-up registered the container and the tag name.
    TWUZTag* info = nullptr;
    // GetInfo looks for a fitting container by itself and hands back a tag that the caller has to
    // free. It succeeds only if the container class was registered.
    ASSERT_TRUE(TagsManager()->GetInfo(SourceFile(L"tests/WUZ/Files/ffmpeg.wma"), info));
    TFreeGuard guard(info);
    EXPECT_EQ(L"Sine Title", info->Title());
    bool named = false;
    for (int32_t i = 0; i < TagsManager()->GetTagNameCount(); ++i)
      named = named || TagsManager()->GetTagName(i) == L"WMA";
    EXPECT_TRUE(named);
  }
  auto* wma = New<TWUZTagsContainerWMA>(SourceFile(L"tests/WUZ/Files/mutagen.wma"), nullptr);
  TFreeGuard guard(wma);
  ASSERT_TRUE(wma->Loaded());
  TWUZTagWMA* tag = wma->Tag();
  EXPECT_EQ(L"Mutagen Title", tag->Title());
  EXPECT_EQ(L"Rock", tag->Genre());
  EXPECT_EQ(4, tag->Rating());
  EXPECT_EQ(L"Various", tag->AlbumArtist());
  ASSERT_NE(nullptr, tag->AlbumArt());
  // Just the signature is compared; it shows that the bytes start at the picture itself and not at
  // the type, MIME type or description in front of it.
  EXPECT_EQ(Bytes("\x89PNG", 4), ArtBytes(tag).substr(0, 4));
  // mutagen put the back cover and the large picture into the Metadata Library, in front of the
  // front cover's descriptor: the front cover is the album art, the other two stay as read.
  std::vector<char> keptTypes;
  for (const TWUZWMAKeptAttribute& kept : wma->KeptRecords())
    if (kept.Name == L"WM/Picture")
      keptTypes.push_back(kept.Bytes[12 + kept.Name.size() * 2 + 2]); // behind the record head and the name
  // The kept records are pictures of type 4 and 6, in that order. Type 3, the front cover, must be
  // missing from them.
  EXPECT_EQ((std::vector<char>{4, 6}), keptTypes);
  for (const TWUZWMAKeptAttribute& kept : wma->KeptDescriptors())
    EXPECT_NE(L"WM/Picture", kept.Name);
  std::vector<std::string> names;
  for (const TWUZWMAKeptAttribute& kept : wma->KeptDescriptors())
    names.push_back(U8(kept.Name));
  for (const TWUZWMAKeptAttribute& kept : wma->KeptRecords())
    names.push_back(U8(kept.Name));
  // Where mutagen puts an attribute depends on its type, so the names from both kept lists are
  // gathered before the search.
  for (const char* expected : {"QuvoBool", "QuvoDword", "QuvoQword", "QuvoWord", "QuvoGuid", "QuvoBytes", "WM/Picture"})
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected;
}

// A text too long for the content description's 16-bit lengths is written there cut and whole as
// an attribute of the Metadata Library: it reads back whole, and a save of another field keeps it.
TEST(WMAFiles, LongTextsKeepTheirWholeCopy)
{
  // The emoji stands across what the content description can hold.
  const String title = String(32765, L't') + L"\U0001F600" + String(10000, L'e');
  const String comment(70000, L'c');
  const Bytes ffmpeg = ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests/WUZ/Files/ffmpeg.wma")));
  Bytes saved = Saved(ffmpeg, [&](TWUZTagsContainerWMA* AFile) {
    AFile->Tag()->SetTitle(title);
    AFile->Tag()->SetComment(comment);
  });
  // The first pass checks the file as first saved, the second the file after a save that touched
  // only the album. A save that took the shortened copy for the whole text would fail in the
  // second pass.
  for (const char* step : {"saved", "another field saved"})
  {
    SCOPED_TRACE(step);
    auto* wma = Load(saved);
    TFreeGuard guard(wma);
    // The sizes are compared first, so that a shortened text is reported as two numbers and not as
    // two very long strings.
    EXPECT_EQ(title.size(), wma->Tag()->Title().size());
    EXPECT_TRUE(wma->Tag()->Title() == title);
    EXPECT_EQ(comment.size(), wma->Tag()->Comment().size());
    saved = Saved(saved, [](TWUZTagsContainerWMA* AFile) { AFile->Tag()->SetAlbum(L"Other album"); });
  }
  // The content description holds the beginning of each, as much as fits.
  const Bytes description = FindObject(saved, ContentDescriptionID);
  ASSERT_GE(description.size(), 34u);
  // Joins two bytes into a little-endian length. The casts are needed because a plain char may be
  // signed and would turn a byte from 0x80 up into a negative number. The title's length stands at
  // 24 and the comment's, the fourth, at 30.
  auto length = [&](size_t AAt) { return uint8_t(description[AAt]) | uint8_t(description[AAt + 1]) << 8; };
  EXPECT_EQ(32765 * 2 + 2, length(24)) << "the title, cut in front of the emoji";
  EXPECT_EQ(32766 * 2 + 2, length(30)) << "the comment";
}

// ffmpeg writes the title, artist, copyright and comment again as the attributes "title",
// "Author", "copyright" and "Description", the date as "date" and the lyrics as "lyrics": they are
// read into the record and give way to its values, so no player sees an old value beside a new one.
TEST(WMAFiles, OtherToolsNamesOfAFieldGiveWayToTheRecord)
{
  const Bytes ffmpeg = ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests/WUZ/Files/ffmpeg-fields.wma")));
  {
    auto* wma = Load(ffmpeg);
    TFreeGuard guard(wma);
    TWUZTagWMA* tag = wma->Tag();
    EXPECT_EQ(L"FFmpeg Title", tag->Title());
    EXPECT_EQ(L"FFmpeg Artist", tag->Artist());
    EXPECT_EQ(L"FFmpeg Copyright", tag->Copyright());
    EXPECT_EQ(L"FFmpeg Comment", tag->Comment());
    EXPECT_EQ(L"1999", tag->Date());
    EXPECT_EQ(L"FFmpeg Lyrics", tag->Lyrics());
    // One field only: the names that ffmpeg uses for known fields must not turn up as custom
    // fields next to the values they gave.
    ASSERT_EQ(1, tag->CustomFields()->Count());
    EXPECT_EQ("WM/EncodingSettings", tag->CustomFields()->GetItem(0)->Name());
  }
  const Bytes saved = Saved(ffmpeg, [](TWUZTagsContainerWMA* AFile) {
    TWUZTagWMA* tag = AFile->Tag();
    tag->SetTitle(L"New Title");
    tag->SetArtist(L"New Artist");
    tag->SetCopyright(L"New Copyright");
    tag->SetComment(L"New Comment");
    tag->SetDate(L"2024");
    tag->SetLyrics(L"New Lyrics");
    // A custom field under a field's name would stand beside the record's value.
    tag->CustomFields()->Add("AUTHOR", "Stale Artist");
  });
  // Searched without the terminator, so that an old value is also found where it is only the
  // beginning of a longer text.
  for (const char* old : {"FFmpeg Title", "FFmpeg Artist", "FFmpeg Copyright", "FFmpeg Comment", "1999", "FFmpeg Lyrics", "Stale Artist"})
    EXPECT_FALSE(Contains(saved, W(old, false))) << old;
  auto* wma = Load(saved);
  TFreeGuard guard(wma);
  EXPECT_EQ(L"New Title", wma->Tag()->Title());
  EXPECT_EQ(L"New Artist", wma->Tag()->Artist());
  EXPECT_EQ(L"2024", wma->Tag()->Date());
  EXPECT_EQ(L"New Lyrics", wma->Tag()->Lyrics());
  // The encoder settings stay, while "AUTHOR" has gone: a custom name is compared with the field
  // names without regard to case.
  EXPECT_EQ(1, wma->Tag()->CustomFields()->Count());
}
