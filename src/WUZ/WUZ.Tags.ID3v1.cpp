#include "WUZ.Tags.ID3v1.h"

#include "VYR.Utils.Strings.h"
#include "WUZ.PredefinedValues.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS_F(TWUZTagID3v1, TWUZTag, &PlainFactory<TWUZTagID3v1>)

namespace
{

constexpr int32_t ID3v1Size = 128;
constexpr int32_t Lyrics3TrailerSize = 15; // 6 digits and "LYRICS200"
constexpr char Lyrics3Begin[] = "LYRICSBEGIN";
constexpr int32_t Lyrics3BeginSize = 11;

// The decimal number of a run of digits; false when any byte is no digit (or there are none).
bool ParseDigits(const char* ABytes, int32_t ACount, int32_t& AValue)
{
  AValue = 0;
  if (ACount <= 0)
    return false;
  for (int32_t i = 0; i < ACount; ++i)
  {
    if (ABytes[i] < '0' || ABytes[i] > '9')
      return false;
    AValue = AValue * 10 + (ABytes[i] - '0');
  }
  return true;
}

// The size of a Lyrics3 version 2 block that ends at AEnd (its size + 15), or 0 when there is
// none: the trailer must name a block that lies inside the stream and starts with
// "LYRICSBEGIN", so a stray trailer can never make a writer cut audio.
int32_t Lyrics3BlockSize(const TWUZTailBytes& ATail, int64_t AEnd)
{
  char trailer[Lyrics3TrailerSize];
  ATail.ReadAt(AEnd - Lyrics3TrailerSize, trailer, Lyrics3TrailerSize);
  int32_t size;
  if (std::memcmp(trailer + 6, "LYRICS200", 9) != 0 || !ParseDigits(trailer, 6, size))
    return 0;
  int64_t start = AEnd - Lyrics3TrailerSize - size;
  if (size < Lyrics3BeginSize || start < 0)
    return 0;
  char begin[Lyrics3BeginSize];
  ATail.ReadAt(start, begin, Lyrics3BeginSize);
  if (_strnicmp(begin, Lyrics3Begin, Lyrics3BeginSize) != 0)
    return 0;
  return size + Lyrics3TrailerSize;
}

// The bytes of a fixed field up to its first zero byte.
AnsiString FieldText(const char* AField, int32_t ASize)
{
  const void* zero = std::memchr(AField, 0, ASize);
  return AnsiString(AField, zero ? static_cast<const char*>(zero) - AField : ASize);
}

// The text in DefaultCodePage, cut to the field's bytes; the rest of the field stays zero.
void PutText(char* AField, int32_t ASize, const String& AText)
{
  AnsiString bytes = vyUStringToAnsiString(AText, DefaultCodePage);
  std::memcpy(AField, bytes.data(), std::min<size_t>(bytes.size(), ASize));
}

// The track number as the record stores it: -1 when it does not fit in the byte, 0 for a text
// that is no number.
int32_t TrackByte(const String& ATrack)
{
  String text = vyTrim(ATrack);
  size_t i = text.empty() || text[0] != L'-' ? 0 : 1;
  if (i == text.size())
    return 0;
  int64_t value = 0;
  for (size_t j = i; j < text.size(); ++j)
  {
    if (text[j] < L'0' || text[j] > L'9')
      return 0;
    value = value * 10 + (text[j] - L'0');
    if (value > 255)
      return -1;
  }
  return i == 1 && value != 0 ? -1 : static_cast<int32_t>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZTailBytes

TWUZTailBytes::TWUZTailBytes(TStream* AStream) : FStream(AStream), FSize(AStream->Size())
{
  FStart = std::max<int64_t>(0, FSize - WindowSize);
  const int32_t count = static_cast<int32_t>(FSize - FStart);
  AStream->SetPosition(FStart);
  const int32_t read = count > 0 ? AStream->Read(FBytes, count) : 0;
  // A stream that gives fewer bytes than its size claims leaves the rest zero.
  std::memset(FBytes + std::max(read, 0), 0, static_cast<size_t>(WindowSize - std::max(read, 0)));
}

void TWUZTailBytes::ReadAt(int64_t AOffset, void* ABuffer, int32_t ACount) const
{
  auto* target = static_cast<uint8_t*>(ABuffer);
  std::memset(target, 0, static_cast<size_t>(ACount));
  // Only the part inside the stream is read.
  const int64_t first = std::max<int64_t>(AOffset, 0);
  const int64_t last = std::min<int64_t>(AOffset + ACount, FSize);
  if (first >= last)
    return;
  if (first >= FStart)
  {
    std::memcpy(target + (first - AOffset), FBytes + (first - FStart), static_cast<size_t>(last - first));
    return;
  }
  FStream->SetPosition(first);
  FStream->Read(target + (first - AOffset), static_cast<int32_t>(last - first));
}

// ---------------------------------------------------------------------------------------------
// TWUZTagID3v1

TWUZTagID3v1::TWUZTagID3v1()
{
  SetTagName(L"ID3v1");
  SetAttributes(TWUZTagAttributes());
}

TWUZTagID3v1::TWUZTagID3v1(TStream* AStream) : TWUZTagID3v1()
{
  Read(AStream);
}

bool TWUZTagID3v1::IsEmpty()
{
  return Album().empty() && Artist().empty() && Comment().empty() && Title().empty() && Date().empty() &&
         Genre().empty() && TrackNumber().empty();
}

TWUZID3v1Block TWUZTagID3v1::FindBlock(const TWUZTailBytes& ATail)
{
  const int64_t size = ATail.StreamSize();
  TWUZID3v1Block block;
  char id[3];
  ATail.ReadAt(size - ID3v1Size, id, 3);
  block.RecordSize = std::memcmp(id, "TAG", 3) == 0 && size >= ID3v1Size ? ID3v1Size : 0;
  block.Lyrics3Size = Lyrics3BlockSize(ATail, size - block.RecordSize);
  return block;
}

int32_t TWUZTagID3v1::GetTagSize(TStream* AStream)
{
  return FindBlock(TWUZTailBytes(AStream)).Size();
}

void TWUZTagID3v1::DeleteFromStream(TStream* AStream)
{
  auto* tag = New<TWUZTagID3v1>();
  TFreeGuard guard(tag);
  tag->SetDeleteTagOnSave(true);
  tag->Write(AStream);
}

void TWUZTagID3v1::Read(TStream* AStream)
{
  Read(AStream, FindBlock(TWUZTailBytes(AStream)));
}

void TWUZTagID3v1::Read(TStream* AStream, const TWUZID3v1Block& ABlock)
{
  SetTagSize(0);
  const int64_t size = AStream->Size();
  if (ABlock.RecordSize > 0)
  {
    TID3v1Tag record;
    AStream->SetPosition(size - ID3v1Size);
    if (AStream->Read(&record, ID3v1Size) < ID3v1Size)
      return;
    DecodeTag(record);
  }
  SetTagSize(ABlock.Size());
  if (ABlock.Lyrics3Size > 0)
    ReadLyrics3(AStream, size - ABlock.Size(), size - ABlock.RecordSize - Lyrics3TrailerSize);
}

void TWUZTagID3v1::ReadLyrics3(TStream* AStream, int64_t AStart, int64_t AEnd)
{
  int64_t position = AStart + Lyrics3BeginSize;
  AStream->SetPosition(position);
  for (;;)
  {
    char header[8];
    if (position + 8 > AEnd)
      break;
    AStream->ReadBuffer(header, 8);
    position += 8;
    int32_t length;
    // A field that runs past its block ends the reading: the block's own bytes are all there is.
    if (!ParseDigits(header + 3, 5, length) || position + length > AEnd)
      break;
    AnsiString bytes(length, '\0');
    AStream->ReadBuffer(bytes.data(), length);
    position += length;
    String value = vyTrim(vyUStringFromAnsiString(bytes, DefaultCodePage));
    AnsiString id(header, 3);
    if (id == "IND")
      continue;
    if (id == "INF")
      SetComment(value);
    else if (id == "EAL")
      SetAlbum(value);
    else if (id == "EAR")
      SetArtist(value);
    else if (id == "ETT")
      SetTitle(value);
    else if (id == "LYR")
    {
      SetLyrics(vyStringReplace(value, L"\r", L"\r\n", false, false));
      SetLyrics(vyStringReplace(Lyrics(), L"\r\n\n", L"\r\n", false, false));
    }
    else
      break;
  }
}

void TWUZTagID3v1::DecodeTag(const TID3v1Tag& ATag)
{
  // Every 8-bit text of the record is in DefaultCodePage, as the writer puts it.
  auto text = [](const char* AField, int32_t ASize) {
    return TagsValidateValue(vyUStringFromAnsiString(FieldText(AField, ASize), DefaultCodePage));
  };
  SetTitle(text(ATag.Title, sizeof(ATag.Title)));
  SetArtist(text(ATag.Artist, sizeof(ATag.Artist)));
  SetAlbum(text(ATag.Album, sizeof(ATag.Album)));
  SetDate(text(ATag.Year, sizeof(ATag.Year)));
  SetGenre(TWUZGenres::GetGenreByID(ATag.Genre));
  DecodeComment(ATag.Comment);
}

void TWUZTagID3v1::DecodeComment(const TID3v1String30& AComment)
{
  TID3v1String30 comment;
  std::memcpy(comment, AComment, sizeof(comment));
  if (comment[28] == 0 && comment[29] != 0)
  {
    SetTrackNumber(vyFormatTrackNo(static_cast<uint8_t>(comment[29])));
    comment[29] = 0;
  }
  else
    SetTrackNumber(String());
  if (comment[0] == 0)
  {
    SetComment(String());
    return;
  }
  AnsiString bytes = FieldText(comment, sizeof(comment));
  while (!bytes.empty() && static_cast<uint8_t>(bytes.back()) <= 0x20)
    bytes.pop_back();
  SetComment(vyTrim(vyUStringFromAnsiString(bytes, DefaultCodePage)));
}

int32_t TWUZTagID3v1::Write(TStream* AStream)
{
  return Write(AStream, FindBlock(TWUZTailBytes(AStream)));
}

int32_t TWUZTagID3v1::Write(TStream* AStream, const TWUZID3v1Block& ABlock)
{
  AStream->SetSize(AStream->Size() - ABlock.Size());
  if (DeleteTagOnSave() || IsEmpty())
    return 0;
  TID3v1Tag record;
  std::memset(&record, 0, sizeof(record));
  std::memcpy(record.ID, "TAG", 3);
  PutText(record.Title, sizeof(record.Title), Title());
  PutText(record.Artist, sizeof(record.Artist), Artist());
  PutText(record.Album, sizeof(record.Album), Album());
  PutText(record.Year, sizeof(record.Year), Date());
  PutText(record.Comment, sizeof(record.Comment), Comment());
  int32_t genre = TWUZGenres::GetGenreID(Genre());
  record.Genre = genre < 0 ? 255 : static_cast<uint8_t>(genre);
  String track = TrackNumber();
  if (!track.empty())
  {
    int32_t number = TrackByte(track);
    if (number >= 0)
    {
      record.Comment[28] = 0;
      record.Comment[29] = static_cast<char>(number);
    }
  }
  AStream->Seek(0, soEnd);
  AStream->WriteBuffer(&record, sizeof(record));
  return ID3v1Size;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_Tags_ID3v1_Initialization()
{
  TagsManager()->RegisterTag(L"ID3v1");
}
