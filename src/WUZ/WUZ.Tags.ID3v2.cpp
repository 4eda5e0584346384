#include "WUZ.Tags.ID3v2.h"

#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.PredefinedValues.h"
#include "WUZ.Utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

VYR_IMPLEMENT_CLASS_F(TWUZTagID3v2FieldMap, TWUZTagFieldMap, &PlainFactory<TWUZTagID3v2FieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagID3v2Reader, TWUZTagMappedFiler)
VYR_IMPLEMENT_CLASS(TWUZTagID3v2Builder, TObject)
VYR_IMPLEMENT_CLASS_F(TWUZTagID3v2, TWUZTag, &PlainFactory<TWUZTagID3v2>)

namespace
{

constexpr int32_t TagHeaderSize = 10;

// The frame ids that make bytes a frame header, in every version.
constexpr const char* FrameIDs4[] = {
    "XHD3", "AENC", "APIC", "ASPI", "COMM", "COMR", "ENCR", "EQU2", "EQUA", "ETCO", "GEOB", "GRID",
    "IPLS", "LINK", "MCDI", "MLLT", "OWNE", "PCNT", "POPM", "POSS", "PRIV", "RBUF", "RGAD", "RVA2",
    "RVRB", "SEEK", "SIGN", "SYLT", "SYTC", "TALB", "TBPM", "TCMP", "TCOM", "TCON", "TCOP", "TDAT",
    "TDEN", "TDLY", "TDOR", "TDRC", "TDRL", "TDTG", "TENC", "TEXT", "TFLT", "TIME", "TIPL", "TIT1",
    "TIT2", "TIT3", "TKEY", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN", "TOLY", "TOPE",
    "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK", "TRDA", "TRSN",
    "TRSO", "TSIZ", "TSO2", "TSOA", "TSOC", "TSOP", "TSOT", "TSRC", "TSSE", "TSST", "TXXX", "TYER",
    "UFID", "USER", "USLT", "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX",
    "XRVA", "TGID", "TDES", "TCAT", "WFED", "ISRC", "RVAD", "PCST", "CTOC", "CHAP", "NCON", "GRP1",
    "TT22", "MVNM", "MVIN",
};
constexpr const char* FrameIDs3[] = {
    "BUF", "CNT", "COM", "CRA", "CRM", "EQU", "ETC", "GEO", "IPL", "LNK", "MCI", "MLL", "PIC",
    "POP", "REV", "RVA", "SLT", "STC", "TAL", "TBP", "TCM", "TCO", "TCP", "TCR", "TDA", "TDY",
    "TEN", "TFT", "TIM", "TKE", "TLA", "TLE", "TMT", "TOA", "TOF", "TOL", "TOR", "TOT", "TP1",
    "TP2", "TP3", "TP4", "TPA", "TPB", "TRC", "TRD", "TRK", "TSI", "TSS", "TT1", "TT2", "TT3",
    "TXT", "TXX", "TYE", "UFI", "ULT", "WAF", "WAR", "WAS", "WCM", "WCP", "WPB", "WXX", "TDR",
    "GP1", "TS2", "TSA", "TSP", "TSC", "TST",
};
static_assert(std::size(FrameIDs4) == 111 && std::size(FrameIDs3) == 71);

constexpr auto KnownFrameIDs = [] {
  std::array<uint32_t, std::size(FrameIDs4) + std::size(FrameIDs3)> ids{};
  size_t i = 0;
  for (const char* id : FrameIDs4)
    ids[i++] = ID3v2FrameID(id);
  for (const char* id : FrameIDs3)
    ids[i++] = ID3v2FrameID(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}();

constexpr uint32_t IDAPIC = ID3v2FrameID("APIC");
constexpr uint32_t IDPIC = ID3v2FrameID("PIC");
constexpr uint32_t IDCHAP = ID3v2FrameID("CHAP");
constexpr uint32_t IDCTOC = ID3v2FrameID("CTOC");
constexpr uint32_t IDCOMM = ID3v2FrameID("COMM");
constexpr uint32_t IDPRIV = ID3v2FrameID("PRIV");
constexpr uint32_t IDTXXX = ID3v2FrameID("TXXX");
constexpr uint32_t IDTT2 = ID3v2FrameID("TT2");
constexpr uint32_t IDTIT2 = ID3v2FrameID("TIT2");
constexpr uint32_t IDTCO = ID3v2FrameID("TCO");
constexpr uint32_t IDTCON = ID3v2FrameID("TCON");
constexpr uint32_t IDULT = ID3v2FrameID("ULT");
constexpr uint32_t IDUSLT = ID3v2FrameID("USLT");
constexpr uint32_t IDWXX = ID3v2FrameID("WXX");
constexpr uint32_t IDWXXX = ID3v2FrameID("WXXX");
constexpr uint32_t IDPOPM = ID3v2FrameID("POPM");
constexpr uint32_t IDTPE1 = ID3v2FrameID("TPE1");
constexpr uint32_t IDTPE2 = ID3v2FrameID("TPE2");

// Frame flags (first flag byte low, second high).
constexpr uint16_t FlagUnsynchronized = 0x0200;
constexpr uint16_t FlagCompressed23 = 0x8000;
constexpr uint16_t FlagEncrypted23 = 0x4000;
constexpr uint16_t FlagGrouped23 = 0x2000;
constexpr uint16_t FlagGrouped24 = 0x4000;
constexpr uint16_t FlagCompressed24 = 0x0800;
constexpr uint16_t FlagEncrypted24 = 0x0400;
constexpr uint16_t FlagDataLength24 = 0x0100;

std::atomic<TWUZTagFieldMap*> ID3v2FieldMapInstance{nullptr};

uint32_t BigEndian32(const uint8_t* ABytes)
{
  return static_cast<uint32_t>(ABytes[0]) << 24 | static_cast<uint32_t>(ABytes[1]) << 16 |
         static_cast<uint32_t>(ABytes[2]) << 8 | ABytes[3];
}

// A 28-bit size stored 7 bits per byte; -1 when a byte has its top bit set.
int32_t SynchsafeSize(const uint8_t* ABytes)
{
  if ((ABytes[0] | ABytes[1] | ABytes[2] | ABytes[3]) & 0x80)
    return -1;
  return ABytes[0] << 21 | ABytes[1] << 14 | ABytes[2] << 7 | ABytes[3];
}

// The header starts a tag that Read takes: "ID3", a synchsafe size, version 2 to 4, and a tag
// that fits in the bytes the stream holds from its start.
bool IsReadableTag(const TID3v2TagInfo& AInfo, int64_t AAvailable)
{
  return AInfo.IsValid() && AInfo.MajorVersion >= 2 && AInfo.MajorVersion <= 4 && AInfo.GetSize() <= AAvailable;
}

// Every zero byte that directly follows an FF byte removed.
RawByteString Desynchronize(const uint8_t* ABytes, int64_t ACount)
{
  RawByteString result;
  result.reserve(static_cast<size_t>(ACount));
  for (int64_t i = 0; i < ACount; ++i)
  {
    result.push_back(static_cast<char>(ABytes[i]));
    if (ABytes[i] == 0xFF && i + 1 < ACount && ABytes[i + 1] == 0)
      ++i;
  }
  return result;
}

// Removes characters up to AMax from the ends (only from the end without AFront).
void TrimChars(String& AText, Char AMax, bool AFront)
{
  size_t last = AText.size();
  while (last > 0 && AText[last - 1] <= AMax)
    --last;
  size_t first = 0;
  if (AFront)
    while (first < last && AText[first] <= AMax)
      ++first;
  // In place: the text is the caller's own, and a new string for it would be one more block.
  AText.erase(last);
  AText.erase(0, first);
}

// A byte-order mark at the position: an optional 0 or 1 byte, then FF FE (little-endian) or
// FE FF (big-endian), with one zero byte allowed between the two.
struct TByteOrderMark
{
  int32_t Length = 0;
  bool BigEndian = false;
  // A 0 or 1 byte was among the mark's bytes.
  bool ZeroOrOne = false;
};

bool TestByteOrderMark(const uint8_t* ABytes, int32_t ACount, int32_t APosition, TByteOrderMark& AMark)
{
  int32_t at = APosition;
  AMark.ZeroOrOne = false;
  if (at < ACount && ABytes[at] <= 1)
  {
    ++at;
    AMark.ZeroOrOne = true;
  }
  if (at + 1 >= ACount || (ABytes[at] != 0xFF && ABytes[at] != 0xFE))
    return false;
  const uint8_t second = ABytes[at] == 0xFF ? 0xFE : 0xFF;
  if (ABytes[at + 1] == second)
    AMark.Length = at + 2 - APosition;
  else if (ABytes[at + 1] == 0 && at + 2 < ACount && ABytes[at + 2] == second)
  {
    AMark.Length = at + 3 - APosition;
    AMark.ZeroOrOne = true;
  }
  else
    return false;
  AMark.BigEndian = ABytes[at] == 0xFE;
  return true;
}

// The decimal number of the text; 0 when it is none or does not fit.
int32_t GenreNumber(const String& AText)
{
  if (AText.empty() || AText.size() > 9)
    return 0;
  int32_t result = 0;
  for (Char c : AText)
  {
    if (c < L'0' || c > L'9')
      return 0;
    result = result * 10 + (c - L'0');
  }
  return result;
}

// The text of a comment-like frame (COMM, USLT): the encoding byte and the data behind the
// three language bytes.
String DecodeComment(const RawByteString& AData)
{
  if (AData.size() < 5)
    return String();
  return TID3v2Encoding::DoDecode(AData.substr(0, 1) + AData.substr(4));
}

String DecodeLink(const RawByteString& AData)
{
  size_t first = 0;
  while (first < AData.size() && static_cast<uint8_t>(AData[first]) < 16)
    ++first;
  if (first == AData.size())
    return String();
  String link;
  if (AData.compare(first, 2, "\xFF\xFE") == 0)
  {
    if (AData.size() > 5 && (AData.size() <= 6 || AData[6] == 0))
      link = TID3v2Encoding::Decode(AData);
    else if (AData.size() > 5)
      link = TVYRPunycode::DecodeDomain(AData.substr(5));
  }
  else
    link = TVYRPunycode::DecodeDomain(AData.substr(first));
  size_t zero = link.find(L'\0');
  if (zero != String::npos && zero + 1 < link.size())
    link.erase(0, zero + 1);
  return vyTrim(link);
}

String DecodeRating(const RawByteString& AData)
{
  size_t zero = AData.find('\0');
  if (zero == RawByteString::npos || zero + 1 >= AData.size())
    return L"0";
  return IntToStr(static_cast<uint8_t>(AData[zero + 1]) / 63 + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Headers

int32_t TID3v2TagInfo::GetSize() const
{
  if (std::memcmp(ID, "ID3", 3) != 0)
    return 0;
  int32_t size = SynchsafeSize(Size);
  return size < 0 ? 0 : size + TagHeaderSize;
}

int32_t TID3v2TagInfo::GetExtendedHeaderSize(const uint8_t ASizeField[4]) const
{
  if (!HasExtendedHeader())
    return 0;
  // In version 2.2 the flag means a compressed tag, whose frames cannot be read.
  if (MajorVersion <= 2)
    return -1;
  int64_t size = MajorVersion == 3 ? int64_t(BigEndian32(ASizeField)) + 4 : SynchsafeSize(ASizeField);
  return size < 4 || size > GetSize() - TagHeaderSize ? -1 : static_cast<int32_t>(size);
}

bool TID3v2FrameInfo::IsValid() const
{
  return Size >= 0 && std::binary_search(KnownFrameIDs.begin(), KnownFrameIDs.end(), ID);
}

// ---------------------------------------------------------------------------------------------
// TID3v2Encoding

String TID3v2Encoding::Decode(const RawByteString& AData)
{
  return TagsValidateValue(DoDecode(AData));
}

String TID3v2Encoding::DoDecode(const RawByteString& AData)
{
  return DoDecode(AData.data(), static_cast<int32_t>(AData.size()));
}

String TID3v2Encoding::DoDecode(const void* ABuffer, int32_t ALength)
{
  if (ALength <= 0)
    return String();
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  String text;
  switch (bytes[0])
  {
    case 0:
      if (DoDecodeUnicode(bytes, ALength, text))
        return text;
      text = DoDecodeUTF8(bytes + 1, ALength - 1);
      if (text.empty())
        text = vyUStringFromAnsiString(reinterpret_cast<const AnsiChar*>(bytes + 1), ALength - 1, DefaultCodePage);
      return text;
    case 2:
      return DoDecodeUTF16BE(bytes + 1, ALength - 1);
    case 3:
      return DoDecodeUTF8(bytes + 1, ALength - 1);
    default:
      // Encoding 1, or the first text byte of a frame written without encoding byte.
      if (DoDecodeUnicode(bytes, ALength, text))
        return text;
      text = DoDecodeUTF8(bytes, ALength);
      if (text.empty())
        text = TWUZTagsEncoding::Validate(bytes, ALength);
      return text;
  }
}

bool TID3v2Encoding::DoDecodeUnicode(const void* ABuffer, int32_t ALength, String& AText)
{
  AText.clear();
  if (ALength <= 0)
    return false;
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  TByteOrderMark mark;
  int32_t start = -1;
  bool bigEndian = false;
  for (int32_t at = 0; at < ALength; ++at)
  {
    if (!TestByteOrderMark(bytes, ALength, at, mark))
      continue;
    // A mark alone may be two ordinary 8-bit characters ("ÿþ"); one that follows the encoding
    // byte or holds a zero byte is a mark.
    if (mark.ZeroOrOne)
    {
      start = at + mark.Length;
      bigEndian = mark.BigEndian;
      if (bigEndian && start + 1 < ALength && bytes[start] == 0 && bytes[start + 1] == 0)
        ++start;
    }
    break;
  }
  if (start < 0)
  {
    if (bytes[0] != 1)
      return false;
    start = 1;
  }
  AText.reserve((ALength - start) / 2 + 1);
  for (int32_t at = start; at < ALength;)
  {
    if (TestByteOrderMark(bytes, ALength, at, mark))
    {
      at += mark.Length;
      bigEndian = mark.BigEndian;
      continue;
    }
    const uint8_t first = bytes[at];
    const uint8_t second = at + 1 < ALength ? bytes[at + 1] : 0;
    AText.push_back(static_cast<Char>(bigEndian ? first << 8 | second : second << 8 | first));
    at += 2;
  }
  TrimChars(AText, L' ', true);
  return true;
}

String TID3v2Encoding::DoDecodeUTF8(const void* ABuffer, int32_t ALength)
{
  const auto* bytes = static_cast<const AnsiChar*>(ABuffer);
  if (ALength >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
  {
    bytes += 3;
    ALength -= 3;
  }
  if (ALength <= 0)
    return String();
  // A byte gives at most one code unit.
  String text(ALength, L'\0');
  int32_t count = vyUtf8ToUnicode(text.data(), ALength, bytes, ALength);
  if (count <= 0)
    return String();
  text.resize(count);
  TrimChars(text, L' ', false);
  return text;
}

String TID3v2Encoding::DoDecodeUTF16BE(const void* ABuffer, int32_t ALength)
{
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  String text;
  text.reserve(std::max(ALength, 0) / 2);
  for (int32_t at = 0; at + 1 < ALength; at += 2)
  {
    const Char unit = static_cast<Char>(bytes[at] << 8 | bytes[at + 1]);
    if (unit == 0)
      break;
    // Only the byte-order mark goes; other units whose low byte is FF are characters.
    if (unit != 0xFEFF)
      text.push_back(unit);
  }
  TrimChars(text, L' ', true);
  return text;
}

RawByteString TID3v2Encoding::Encode(const String& AText, TOptions AOptions)
{
  RawByteString result;
  DoEncode(AText, AOptions, result);
  return result;
}

void TID3v2Encoding::DoEncode(const String& AText, TOptions AOptions, RawByteString& ABuffer)
{
  ABuffer.reserve(ABuffer.size() + 2 * AText.size() + 3);
  if (AOptions.Contains(oIncludeID))
    ABuffer.push_back('\x01');
  if (AOptions.Contains(oIncludeBOM))
    ABuffer.append("\xFF\xFE", 2);
  for (Char c : AText)
  {
    ABuffer.push_back(static_cast<char>(c & 0xFF));
    ABuffer.push_back(static_cast<char>(c >> 8));
  }
}

// ---------------------------------------------------------------------------------------------
// TWUZTagID3v2FieldMap

TWUZTagID3v2FieldMap* TWUZTagID3v2FieldMap::Instance()
{
  return BindInstance<TWUZTagID3v2FieldMap>(ID3v2FieldMapInstance);
}

void TWUZTagID3v2FieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  struct TEntry
  {
    const char* Key;
    const wchar_t* Property;
    bool MultiValue;
  };
  static constexpr TEntry IDs[] = {
      {"TP2", L"AlbumArtist", false}, {"TPE2", L"AlbumArtist", true}, {"TP3", L"Conductor", false},
      {"TPE3", L"Conductor", false}, {"TAL", L"Album", false}, {"TALB", L"Album", false}, {"TMOO", L"Mood", false},
      {"TP1", L"Artist", false}, {"TPE1", L"Artist", true}, {"TCM", L"Composer", true}, {"TCOM", L"Composer", true},
      {"TCR", L"Copyright", false}, {"TCOP", L"Copyright", false}, {"TEN", L"EncodedBy", false},
      {"TENC", L"EncodedBy", false}, {"TCO", L"Genre", true}, {"TCON", L"Genre", true}, {"WXX", L"Link", false},
      {"WXXX", L"Link", false}, {"TT2", L"Title", false}, {"TIT2", L"Title", false}, {"TRK", L"Track", false},
      {"TRCK", L"Track", false}, {"TYE", L"Date", false}, {"TYER", L"Date", false}, {"TDRC", L"Date", false},
      {"ULT", L"Lyrics", false}, {"USLT", L"Lyrics", false}, {"POPM", L"Rating", false}, {"TBPM", L"BPM", false},
      {"TCMP", L"PartOfCompilation", false}, {"TPOS", L"DiskNumber", false}, {"TPUB", L"Publisher", true},
      {"TEXT", L"Lyricist", true}, {"TSRC", L"ISRC", false}, {"TKE", L"Key", false}, {"TKEY", L"Key", false},
  };
  for (const TEntry& entry : IDs)
    Add(static_cast<int32_t>(ID3v2FrameID(entry.Key)), entry.Property, entry.MultiValue);
  static constexpr TEntry Names[] = {
      {"COMM", L"Comment", false}, {"Catalog Number", L"Catalog", false}, {"MusicMatch_Mood", L"Mood", false},
      {"WM/Mood", L"Mood", false}, {"Band", L"AlbumArtist", false}, {"BPM (beats per minute)", L"BPM", false},
      {"Composer", L"Composer", true}, {"Publisher", L"Publisher", true}, {"Copyright message", L"Copyright", false},
      {"Lyrics", L"Lyrics", false}, {"Mood", L"Mood", false},
  };
  for (const TEntry& entry : Names)
    Add(AnsiString(entry.Key), entry.Property, entry.MultiValue);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagID3v2Reader

TWUZTagID3v2Reader::TWUZTagID3v2Reader(TWUZTagID3v2* ATag, TStream* AStream)
    : TWUZTagMappedFiler(ATag, AStream), FID3Tag(ATag), FChapters(ATag->Chapters())
{
  SetAppendValues(false);
  SetValidateValues(true);
}

TWUZTagFieldMap* TWUZTagID3v2Reader::BindTagFieldMapInstance()
{
  return TWUZTagID3v2FieldMap::Instance();
}

void TWUZTagID3v2Reader::Read()
{
  SetTagSize(0);
  TStream* stream = Stream();
  const int64_t start = stream->Position();
  TID3v2TagInfo info;
  if (stream->Read(&info, sizeof(info)) < static_cast<int32_t>(sizeof(info)) ||
      !IsReadableTag(info, stream->Size() - start))
    return;
  const int32_t tagSize = info.GetSize();
  SetTagSize(tagSize);
  FVersion = info.MajorVersion;
  FIsVersion23OrOlder = FVersion < 4;
  // Up to version 2.3 the flag covers the whole tag and the frame sizes count the bytes after
  // resynchronisation: the body is resynchronised once, before any header is read. In version
  // 2.4 it marks every frame, whose size counts the bytes as stored.
  const bool wholeTag = info.Unsynchronized() && FIsVersion23OrOlder;
  FUnsynchronized = info.Unsynchronized() && !wholeTag;
  FBuffer.assign(tagSize - TagHeaderSize, '\0');
  stream->ReadBuffer(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
  if (wholeTag)
    FBuffer = Desynchronize(reinterpret_cast<const uint8_t*>(FBuffer.data()), static_cast<int64_t>(FBuffer.size()));
  if (info.HasExtendedHeader())
  {
    // The extended header counts as many bytes as it declares (a CRC makes it 14 in version
    // 2.3, version 2.4 ones are 6 or more); one that cannot fit leaves no frame to read.
    if (FBuffer.size() < 4)
      return;
    const int32_t extendedSize = info.GetExtendedHeaderSize(reinterpret_cast<const uint8_t*>(FBuffer.data()));
    if (extendedSize < 0 || static_cast<size_t>(extendedSize) > FBuffer.size())
      return;
    FBuffer.erase(0, static_cast<size_t>(extendedSize));
  }
  ReadFrames();
}

void TWUZTagID3v2Reader::ReadPicture()
{
  TStream* stream = Stream();
  const int64_t size = std::max<int64_t>(stream->Size() - stream->Position(), 0);
  if (size > INT32_MAX)
    return;
  FBuffer.assign(static_cast<size_t>(size), '\0');
  stream->ReadBuffer(FBuffer.data(), static_cast<int32_t>(size));
  FVersion = 4;
  FIsVersion23OrOlder = false;
  TID3v2FrameInfo frame;
  frame.ID = IDAPIC;
  frame.Size = static_cast<int32_t>(size);
  frame.Version = FVersion;
  ReadPicture(frame);
}

bool TWUZTagID3v2Reader::ReadHeader(int64_t APosition, TID3v2FrameInfo& AFrame) const
{
  const int32_t headerSize = FVersion <= 2 ? 6 : 10;
  if (APosition < 0 || APosition + headerSize > static_cast<int64_t>(FBuffer.size()))
    return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBuffer.data()) + APosition;
  AFrame = TID3v2FrameInfo();
  AFrame.Version = FVersion;
  AFrame.DataPosition = APosition + headerSize;
  if (FVersion <= 2)
  {
    AFrame.ID = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    AFrame.Size = bytes[3] << 16 | bytes[4] << 8 | bytes[5];
  }
  else
  {
    AFrame.ID = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // Version 2.4 sizes are read 7 bits per byte; a size written plainly is repaired by the
    // header search.
    AFrame.Size = FVersion == 3 ? static_cast<int32_t>(BigEndian32(bytes + 4))
                                : bytes[4] << 21 | bytes[5] << 14 | bytes[6] << 7 | bytes[7];
    AFrame.Flags = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    // The frame's own flag exists from version 2.4 on; in version 2.3 the bit has no meaning.
    if (FVersion == 3)
      AFrame.Flags = static_cast<uint16_t>(AFrame.Flags & ~FlagUnsynchronized);
  }
  if (FUnsynchronized)
    AFrame.Flags |= FlagUnsynchronized;
  return true;
}

bool TWUZTagID3v2Reader::ReadFrame(int64_t APosition, int64_t ALimit, TID3v2FrameInfo& AFrame) const
{
  if (!ReadHeader(APosition, AFrame) || !AFrame.IsValid() || AFrame.DataPosition > ALimit)
    return false;
  const int64_t end = AFrame.DataPosition + AFrame.Size;
  if (end > ALimit)
  {
    if (!SearchHeader(AFrame, 0, ALimit))
      AFrame.Size = static_cast<int32_t>(ALimit - AFrame.DataPosition);
  }
  else if (end < ALimit - 10)
  {
    // Zero bytes behind the frame are padding.
    TID3v2FrameInfo next;
    if (!ReadHeader(end, next) || (next.ID != 0 && !next.IsValid()))
      SearchHeader(AFrame, AFrame.Size, ALimit);
  }
  return true;
}

// Repairs a frame size written in the wrong form: the first valid header from the offset on
// marks the frame's end.
bool TWUZTagID3v2Reader::SearchHeader(TID3v2FrameInfo& AFrame, int32_t AOffset, int64_t ALimit) const
{
  TID3v2FrameInfo header;
  for (int64_t offset = AOffset; AFrame.DataPosition + offset < ALimit; ++offset)
    if (ReadHeader(AFrame.DataPosition + offset, header) && header.IsValid())
    {
      AFrame.Size = static_cast<int32_t>(offset);
      return true;
    }
  return false;
}

RawByteString TWUZTagID3v2Reader::FrameData(const TID3v2FrameInfo& AFrame) const
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBuffer.data()) + AFrame.DataPosition;
  if (AFrame.IsUnsynchronized())
    return Desynchronize(bytes, AFrame.Size);
  return RawByteString(reinterpret_cast<const char*>(bytes), AFrame.Size);
}

namespace
{

// Steps over the bytes that flags put in front of the data; false for a frame whose data
// cannot be read (compressed, encrypted, or empty).
bool PrepareFrame(TID3v2FrameInfo& AFrame)
{
  if ((AFrame.Flags & FlagCompressed23) != 0 || AFrame.Size <= 0)
    return false;
  int32_t extra = 0;
  if (AFrame.Version == 3)
  {
    if (AFrame.Flags & FlagEncrypted23)
      return false;
    if (AFrame.Flags & FlagGrouped23)
      extra = 1;
  }
  else if (AFrame.Version >= 4)
  {
    if (AFrame.Flags & (FlagCompressed24 | FlagEncrypted24))
      return false;
    if (AFrame.Flags & FlagGrouped24)
      extra += 1;
    if (AFrame.Flags & FlagDataLength24)
      extra += 4;
  }
  AFrame.DataPosition += extra;
  AFrame.Size -= extra;
  return AFrame.Size > 0;
}

} // namespace

void TWUZTagID3v2Reader::ReadFrames()
{
  const int64_t size = static_cast<int64_t>(FBuffer.size());
  TID3v2FrameInfo frame;
  for (int64_t position = 0; ReadFrame(position, size, frame);)
  {
    position = frame.DataPosition + frame.Size;
    if (!PrepareFrame(frame))
      continue;
    if (frame.ID == IDAPIC || frame.ID == IDPIC)
      ReadPicture(frame);
    else if (frame.ID == IDCHAP)
      ReadChapter(frame);
    else if (frame.ID != IDCTOC)
      SetFieldValue(static_cast<int32_t>(frame.ID), FrameData(frame));
  }
}

void TWUZTagID3v2Reader::ReadChapter(const TID3v2FrameInfo& AFrame)
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBuffer.data());
  const int64_t end = AFrame.DataPosition + AFrame.Size;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes + AFrame.DataPosition, 0, AFrame.Size));
  if (!zero)
    return;
  int64_t position = zero - bytes;
  String caption = vyUStringFromBytes(bytes + AFrame.DataPosition, static_cast<int32_t>(position - AFrame.DataPosition));
  ++position;
  // Start and end time in milliseconds, then the byte offsets, which are not used.
  if (end - position < 16)
    return;
  const int32_t startTime = static_cast<int32_t>(BigEndian32(bytes + position));
  const int32_t endTime = static_cast<int32_t>(BigEndian32(bytes + position + 4));
  position += 16;
  // The sub-frames stay inside the chapter.
  TID3v2FrameInfo title;
  if (ReadFrame(position, end, title) && (title.ID == IDTT2 || title.ID == IDTIT2) && PrepareFrame(title))
  {
    caption = TID3v2Encoding::DoDecode(FrameData(title));
    caption = caption.substr(0, caption.find(L'\0'));
  }
  if (!caption.empty())
    FChapters->Add(caption, startTime / 1000.0, endTime / 1000.0);
}

void TWUZTagID3v2Reader::ReadPicture(const TID3v2FrameInfo& AFrame)
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBuffer.data());
  const int64_t end = AFrame.DataPosition + AFrame.Size;
  // The fixed fields; a frame cut inside them holds no picture and changes nothing.
  auto skipText = [&](int64_t& APosition) {
    if (APosition >= end)
      return false;
    const void* zero = std::memchr(bytes + APosition, 0, static_cast<size_t>(end - APosition));
    if (!zero)
      return false;
    APosition = static_cast<const uint8_t*>(zero) - bytes + 1;
    return true;
  };
  int64_t position = AFrame.DataPosition + 1; // the encoding byte
  if (AFrame.ID == IDPIC || FVersion <= 2)
    position += 3; // the image format
  else if (!skipText(position))
    return;
  if (position >= end)
    return;
  const uint8_t pictureType = bytes[position++];
  // The description up to its first zero byte; a UTF-16 one leaves bytes behind, which the
  // signature search steps over.
  if (!skipText(position))
    return;
  int64_t remaining = end - position;
  // The first picture signature among the next 256 bytes marks the start of the picture.
  constexpr int32_t SearchRange = 256;
  std::vector<uint8_t> window(SearchRange + std::max(TVYRImageFormatRepository::MaxPreamble(), 1), 0);
  const int32_t windowSize = static_cast<int32_t>(window.size());
  std::memcpy(window.data(), bytes + position, static_cast<size_t>(std::min<int64_t>(remaining, windowSize)));
  for (int32_t offset = 0; offset < SearchRange && offset < remaining; ++offset)
    if (TVYRImageFormatRepository::GetFormat(window.data() + offset, windowSize - offset))
    {
      position += offset;
      remaining -= offset;
      break;
    }
  // Without a known signature the picture starts right behind the description.
  if (remaining <= 0)
  {
    FID3Tag->ClearAlbumArt();
    return;
  }
  if (FID3Tag->AlbumArt() && pictureType != aatCoverFront)
    return;
  // A picture stored as it is goes straight from the tag's bytes into its container.
  RawByteString desynchronized;
  const uint8_t* picture = bytes + position;
  size_t pictureSize = static_cast<size_t>(remaining);
  if (AFrame.IsUnsynchronized())
  {
    desynchronized = Desynchronize(picture, remaining);
    picture = reinterpret_cast<const uint8_t*>(desynchronized.data());
    pictureSize = desynchronized.size();
  }
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>());
  {
    TMemoryStream* data = container->LockData();
    TLeaveGuard unlock([&] { container->UnlockData(); });
    data->SetSize(static_cast<int64_t>(pictureSize));
    if (pictureSize > 0)
      std::memcpy(data->Memory(), picture, pictureSize);
  }
  FID3Tag->SetAlbumArt(container.Get());
}

void TWUZTagID3v2Reader::SetFieldValue(int32_t AID, const RawByteString& AValue)
{
  const uint32_t id = static_cast<uint32_t>(AID);
  if (id != IDCOMM && id != IDPRIV && id != IDTXXX)
  {
    TWUZTagMappedFiler::SetFieldValue(AID, AValue);
    return;
  }
  // These frames carry a description, which names the field.
  String text;
  if (id == IDCOMM)
    text = DecodeComment(AValue);
  else if (id == IDTXXX)
    text = TID3v2Encoding::DoDecode(AValue);
  else
  {
    // The owner in the system code page, its zero byte kept as the separator, and a UTF-16
    // value without mark.
    size_t zero = AValue.find('\0');
    if (zero != RawByteString::npos)
      text = vyUStringFromAnsiString(AValue.substr(0, zero + 1), 0) +
             TID3v2Encoding::Decode("\x01" + AValue.substr(zero + 1));
  }
  String description;
  String value = text;
  size_t zero = text.find(L'\0');
  if (zero != String::npos)
  {
    description = text.substr(0, zero);
    value = text.substr(zero + 1);
  }
  AnsiString key = description.empty() ? FieldIDToAnsiString(AID) : AnsiString(vyStringToUtf8(description));
  TWUZTagFieldMapItem* item;
  if (FieldMap()->Find(key, item))
    TWUZTagMappedFiler::SetFieldValue(item, RawByteString(vyStringToUtf8(value)));
  else
    Tag()->CustomFields()->Add(FieldIDToAnsiString(AID), AValue);
}

String TWUZTagID3v2Reader::DecodeValue(const RawByteString& AValue, TWUZTagFieldMapItem* AItem)
{
  const uint32_t id = static_cast<uint32_t>(AItem->ID());
  if (id == 0)
    return vyStringFromUtf8(AValue);
  if (id == IDTCO || id == IDTCON)
  {
    // "(17)", "(17)Indie": a genre number in front, which only counts when nothing follows it.
    String text = TID3v2Encoding::DoDecode(AValue);
    size_t close = text.rfind(L')');
    if (!text.empty() && text[0] == L'(' && close != String::npos)
    {
      int32_t number = GenreNumber(text.substr(1, close - 1));
      text.erase(0, close + 1);
      if (text.empty())
        text = TWUZGenres::GetGenreByID(number);
    }
    return text;
  }
  if (id == IDULT || id == IDUSLT)
  {
    String text = DecodeComment(AValue);
    size_t zero = text.find(L'\0');
    if (zero != String::npos)
    {
      // The content descriptor names the lyricist.
      if (FID3Tag->Lyricist().empty())
        FID3Tag->SetLyricist(text.substr(0, zero));
      text.erase(0, zero + 1);
    }
    return TagsValidateLineBreakes(TagsValidateValue(text), true);
  }
  if (id == IDWXX || id == IDWXXX)
    return DecodeLink(AValue);
  if (id == IDPOPM)
    return DecodeRating(AValue);
  return TID3v2Encoding::DoDecode(AValue);
}

String TWUZTagID3v2Reader::DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem)
{
  if (AValue.find(L'\0') != String::npos)
    return TagsDecodeValues(AValue, L'\0');
  const uint32_t id = static_cast<uint32_t>(AItem->ID());
  // Version 2.3 and older join values with "/", except in artists' names ("AC/DC").
  if (!FIsVersion23OrOlder || id == IDTPE1 || id == IDTPE2)
    return AValue;
  return TagsDecodeValues(AValue, L'/');
}

AnsiString TWUZTagID3v2Reader::FieldIDToAnsiString(int32_t AID)
{
  char bytes[4];
  for (int32_t i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>(static_cast<uint32_t>(AID) >> (8 * i));
  int32_t first = 0;
  int32_t last = 4;
  while (first < last && static_cast<uint8_t>(bytes[first]) <= ' ')
    ++first;
  while (last > first && static_cast<uint8_t>(bytes[last - 1]) <= ' ')
    --last;
  return AnsiString(bytes + first, last - first);
}

String TWUZTagID3v2Reader::ValidateValue(String AValue)
{
  return TagsValidateValue(std::move(AValue));
}

// ---------------------------------------------------------------------------------------------
// TWUZTagID3v2

TWUZTagID3v2::TWUZTagID3v2()
{
  SetTagName(L"ID3v2");
  SetAttributes(TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoAlbumArt});
  FChapters = New<TJOVChapters>();
}

TWUZTagID3v2::TWUZTagID3v2(TStream* AStream) : TWUZTagID3v2()
{
  Read(AStream, 0);
}

TWUZTagID3v2::~TWUZTagID3v2()
{
  FreeAndNil(FChapters);
}

bool TWUZTagID3v2::IsEmpty()
{
  return TWUZTag::IsEmpty() && FChapters->Count() == 0;
}

void TWUZTagID3v2::Read(TStream* AStream, int64_t APosition)
{
  AStream->SetPosition(APosition);
  auto* reader = New<TWUZTagID3v2Reader>(this, AStream);
  TFreeGuard guard(reader);
  reader->Read();
}

int32_t TWUZTagID3v2::GetTagSize(TStream* AStream, int64_t APosition)
{
  TID3v2TagInfo info;
  std::memset(&info, 0, sizeof(info));
  AStream->SetPosition(APosition);
  AStream->Read(&info, sizeof(info));
  AStream->SetPosition(APosition);
  return info.GetSize();
}

void TWUZTagID3v2::Skip(TStream* AStream, int64_t APosition)
{
  AStream->SetPosition(APosition + GetTagSize(AStream, APosition));
}

TComPtr<IVYRDataContainer> TWUZTagID3v2::ParseAPIC(TStream* AStream)
{
  auto* tag = New<TWUZTagID3v2>();
  TFreeGuard tagGuard(tag);
  auto* reader = New<TWUZTagID3v2Reader>(tag, AStream);
  TFreeGuard readerGuard(reader);
  reader->ReadPicture();
  return TComPtr<IVYRDataContainer>(tag->AlbumArt());
}

int64_t TWUZTagID3v2::GetTagSizeWithFooter(TStream* AStream, int64_t APosition)
{
  TID3v2TagInfo info;
  std::memset(&info, 0, sizeof(info));
  AStream->SetPosition(APosition);
  AStream->Read(&info, sizeof(info));
  const int64_t available = AStream->Size() - APosition;
  if (!IsReadableTag(info, available))
    return 0;
  int64_t size = info.GetSize();
  char footer[3];
  if (info.HasFooter() && size + TagHeaderSize <= available)
  {
    AStream->SetPosition(APosition + size);
    if (AStream->Read(footer, 3) == 3 && std::memcmp(footer, "3DI", 3) == 0)
      size += TagHeaderSize;
  }
  return size;
}

int32_t TWUZTagID3v2::Build(TStream* AStream, int32_t APreviousSize, bool AMinimumSize)
{
  auto* builder = New<TWUZTagID3v2Builder>(this, AStream);
  TFreeGuard guard(builder);
  return builder->Build(APreviousSize, AMinimumSize);
}

bool TWUZTagID3v2::PrepareWrite(TStream* AStream, int64_t& AOldSize, TMemoryStream*& AData)
{
  AData = nullptr;
  AOldSize = GetTagSizeWithFooter(AStream, 0);
  if (DeleteTagOnSave())
    return AOldSize > 0;
  if (AOldSize == 0 && IsEmpty())
    return false;
  auto* data = New<TMemoryStream>();
  TFreeGuard guard(data);
  Build(data, static_cast<int32_t>(std::min<int64_t>(AOldSize, INT32_MAX)), true);
  AData = static_cast<TMemoryStream*>(guard.Release());
  return true;
}

void TWUZTagID3v2::CommitWrite(TStream* AStream, int64_t AOldSize, TMemoryStream* AData, const TVYRProgressEvent& AOnProgress)
{
  TVYRStreamHelper(AStream).Insert(AData, 0, AOldSize, AOnProgress, this);
  const int64_t size = AData ? AData->Size() : 0;
  SetTagSize(static_cast<int32_t>(size));
  if (size != AOldSize && AOnProgress)
    AOnProgress(this, 100);
}

void TWUZTagID3v2::Write(TStream* AStream, const TVYRProgressEvent& AOnProgress)
{
  int64_t oldSize;
  TMemoryStream* data;
  if (!PrepareWrite(AStream, oldSize, data))
    return;
  TFreeGuard guard(data);
  CommitWrite(AStream, oldSize, data, AOnProgress);
}

void TWUZTagID3v2::DeleteFromStream(TStream* AStream)
{
  auto* tag = New<TWUZTagID3v2>();
  TFreeGuard guard(tag);
  tag->SetDeleteTagOnSave(true);
  tag->Write(AStream);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagID3v2Builder

namespace
{

void PutBigEndian32(RawByteString& ABuffer, uint32_t AValue)
{
  for (int32_t shift = 24; shift >= 0; shift -= 8)
    ABuffer.push_back(static_cast<char>(AValue >> shift));
}

// A text frame's data: encoding byte 01, the mark and the text; nothing for an empty text.
RawByteString PlainText(const String& AText)
{
  if (AText.empty())
    return RawByteString();
  return TID3v2Encoding::Encode(AText, {TID3v2Encoding::oIncludeID, TID3v2Encoding::oIncludeBOM});
}

// Several values, which the record joins with ";", joined with the format's separator.
RawByteString ListText(const String& AText, Char ASeparator)
{
  String text = AText;
  std::replace(text.begin(), text.end(), L';', ASeparator);
  return PlainText(text);
}

// COMM and USLT: UTF-16, language "eng", the description and the text each with its own mark.
RawByteString CommentText(const String& ADescription, const String& AText)
{
  if (AText.empty())
    return RawByteString();
  RawByteString data = "\x01" "eng";
  TID3v2Encoding::DoEncode(ADescription, {TID3v2Encoding::oIncludeBOM}, data);
  data.append(2, '\0');
  TID3v2Encoding::DoEncode(AText, {TID3v2Encoding::oIncludeBOM}, data);
  return data;
}

// A TXXX frame in UTF-16: the description and the text, each with its own mark.
RawByteString UserText(const String& ADescription, const String& AText)
{
  if (AText.empty())
    return RawByteString();
  RawByteString data;
  TID3v2Encoding::DoEncode(ADescription, {TID3v2Encoding::oIncludeID, TID3v2Encoding::oIncludeBOM}, data);
  data.append(2, '\0');
  TID3v2Encoding::DoEncode(AText, {TID3v2Encoding::oIncludeBOM}, data);
  return data;
}

// A replay-gain TXXX frame: the description (ASCII) and the value in the default code page.
RawByteString ReplayGainText(const char* ADescription, const String& AValue)
{
  if (AValue.empty())
    return RawByteString();
  RawByteString data(1, '\0');
  data += ADescription;
  data.push_back('\0');
  data += vyUStringToAnsiString(AValue, DefaultCodePage);
  data.push_back('\0');
  return data;
}

// Milliseconds of a chapter time in seconds, to the nearest millisecond (times read from a tag
// are whole milliseconds divided by 1000, which a truncation would shorten by one).
int32_t ChapterTime(double ASeconds)
{
  const double ms = std::nearbyint(ASeconds * 1000);
  if (!(ms >= INT32_MIN))
    return INT32_MIN;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

} // namespace

TWUZTagID3v2Builder::TWUZTagID3v2Builder(TWUZTagID3v2* ATag, TStream* AStream) : FTag(ATag), FStream(AStream) {}

int32_t TWUZTagID3v2Builder::Build(int32_t APreviousSize, bool AMinimumSize)
{
  FStart = FStream->Position();
  TID3v2TagInfo header;
  std::memcpy(header.ID, "ID3", 3);
  header.MajorVersion = 3;
  header.Revision = 0;
  header.Flags = 0;
  std::memset(header.Size, 0, sizeof(header.Size));
  FStream->WriteBuffer(&header, sizeof(header));

  WriteTextFrames();
  WriteChapters();
  WritePicture();

  const int64_t needed = FStream->Size() - FStart;
  int64_t total = needed;
  if (AMinimumSize && total < MinimumTagSize)
    total = MinimumTagSize;
  if (APreviousSize < MaxKeptTagSize && APreviousSize >= total)
    total = APreviousSize;
  if (total - TagHeaderSize > MaxTagBodySize)
    throw EWUZError(L"The ID3v2 tag is too large");
  const uint32_t body = static_cast<uint32_t>(total - TagHeaderSize);
  for (int32_t i = 0; i < 4; ++i)
    header.Size[i] = static_cast<uint8_t>((body >> (7 * (3 - i))) & 0x7F);
  FStream->SetPosition(FStart);
  FStream->WriteBuffer(&header, sizeof(header));
  FStream->Seek(0, soEnd);
  const int32_t padding = static_cast<int32_t>(total - needed);
  TVYRStreamHelper(FStream).WritePadding(padding);
  return padding;
}

void TWUZTagID3v2Builder::WriteFrameHeader(uint32_t AID, int64_t ASize)
{
  // The tag must stay describable by its size field; the check comes before the bytes, so a
  // huge picture is refused before it is copied.
  const int64_t written = FStream->Position() - FStart - TagHeaderSize;
  if (written + 10 + ASize > MaxTagBodySize)
    throw EWUZError(L"The ID3v2 tag is too large");
  RawByteString header;
  for (int32_t i = 0; i < 4; ++i)
    header.push_back(static_cast<char>(AID >> (8 * i)));
  PutBigEndian32(header, static_cast<uint32_t>(ASize));
  header.append(2, '\0');
  FStream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
}

void TWUZTagID3v2Builder::WriteFrame(uint32_t AID, const RawByteString& AData)
{
  if (AData.empty())
    return;
  WriteFrameHeader(AID, static_cast<int64_t>(AData.size()));
  FStream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
}

void TWUZTagID3v2Builder::WriteTextFrames()
{
  TWUZTagID3v2* t = FTag;
  WriteFrame(IDCOMM, CommentText(String(), t->Comment()));
  WriteFrame(IDCOMM, CommentText(L"Catalog Number", t->Catalog()));
  if (t->Rating() >= 1 && t->Rating() <= 5)
  {
    static constexpr uint8_t RatingBytes[] = {1, 64, 128, 196, 255};
    RawByteString data = "Windows Media Player 9 Series";
    data.push_back('\0');
    data.push_back(static_cast<char>(RatingBytes[t->Rating() - 1]));
    WriteFrame(IDPOPM, data);
  }
  if (!t->Mood().empty())
  {
    RawByteString data = "WM/Mood";
    data.push_back('\0');
    TID3v2Encoding::DoEncode(t->Mood(), TID3v2Encoding::TOptions(), data);
    data.append(2, '\0');
    WriteFrame(IDPRIV, data);
  }
  WriteFrame(ID3v2FrameID("TALB"), PlainText(t->Album()));
  if (t->PartOfCompilation())
    WriteFrame(ID3v2FrameID("TCMP"), PlainText(L"1"));
  WriteFrame(ID3v2FrameID("TCOM"), ListText(t->Composer(), L'/'));
  int32_t genre;
  if (TWUZGenres::TryGetGenreID(t->Genre(), genre))
    WriteFrame(IDTCON, RawByteString(1, '\0') + "(" + std::to_string(genre) + ")");
  else
    WriteFrame(IDTCON, ListText(t->Genre(), L'/'));
  WriteFrame(ID3v2FrameID("TCOP"), PlainText(t->Copyright()));
  WriteFrame(ID3v2FrameID("TENC"), PlainText(t->EncodedBy()));
  WriteFrame(ID3v2FrameID("TEXT"), ListText(t->Lyricist(), L'/'));
  WriteFrame(IDTIT2, PlainText(t->Title()));
  WriteFrame(ID3v2FrameID("TMOO"), PlainText(t->Mood()));
  WriteFrame(IDTPE1, ListText(t->Artist(), L'\0'));
  WriteFrame(IDTPE2, ListText(t->AlbumArtist(), L'\0'));
  WriteFrame(ID3v2FrameID("TPE3"), PlainText(t->Conductor()));
  WriteFrame(ID3v2FrameID("TPOS"), PlainText(t->Disk()));
  WriteFrame(ID3v2FrameID("TPUB"), ListText(t->Publisher(), L'/'));
  WriteFrame(ID3v2FrameID("TRCK"), PlainText(t->Track()));
  WriteFrame(ID3v2FrameID("TSRC"), PlainText(t->ISRC()));
  WriteFrame(ID3v2FrameID("TKEY"), PlainText(t->Key()));
  WriteFrame(IDTXXX, ReplayGainText("replaygain_album_gain", t->AlbumGain()));
  WriteFrame(IDTXXX, ReplayGainText("replaygain_album_peak", t->AlbumPeak()));
  WriteFrame(IDTXXX, ReplayGainText("replaygain_track_gain", t->TrackGain()));
  WriteFrame(IDTXXX, ReplayGainText("replaygain_track_peak", t->TrackPeak()));
  // The reader takes a cue sheet from a TXXX frame (its description names the field in any
  // case), so it goes back into one, under the name other tools give it, or a save would drop it.
  WriteFrame(IDTXXX, UserText(L"CUESHEET", t->CueSheet()));
  WriteFrame(ID3v2FrameID("TYER"), PlainText(t->Date()));
  WriteFrame(IDUSLT, CommentText(String(), t->Lyrics()));
  if (!t->Link().empty())
    WriteFrame(IDWXXX, RawByteString(2, '\0') + TVYRPunycode::EncodeDomain(t->Link()));
  if (t->BPM() > 0)
    WriteFrame(ID3v2FrameID("TBPM"), PlainText(IntToStr(t->BPM())));
  // What the reader kept as custom fields goes back unchanged; three-character ids of version
  // 2.2 have no place in a version 2.3 tag.
  TJOVFileInfoCustomFields* fields = t->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = fields->GetItem(i);
    if (field->Name().size() == 4)
      WriteFrame(ID3v2FrameID(field->Name().c_str()), field->Value());
  }
}

void TWUZTagID3v2Builder::WriteChapters()
{
  TJOVChapters* chapters = FTag->Chapters();
  const int32_t count = std::min(chapters->Count(), MaxChapters);
  if (count == 0)
    return;
  auto elementID = [](int32_t AIndex) { return "Ch" + std::to_string(AIndex + 1); };
  RawByteString toc = "chapter toc";
  toc.push_back('\0');
  toc.push_back('\x03'); // top-level and ordered
  toc.push_back(static_cast<char>(count));
  for (int32_t i = 0; i < count; ++i)
  {
    toc += elementID(i);
    toc.push_back('\0');
  }
  WriteFrame(IDCTOC, toc);
  for (int32_t i = 0; i < count; ++i)
  {
    TJOVChapter* chapter = chapters->Items(i);
    RawByteString data = elementID(i);
    data.push_back('\0');
    PutBigEndian32(data, static_cast<uint32_t>(ChapterTime(chapter->Start())));
    PutBigEndian32(data, static_cast<uint32_t>(ChapterTime(chapter->Finish())));
    // No byte offsets.
    data.append(8, '\xFF');
    // The title sub-frame, also for an empty caption.
    const RawByteString caption = PlainText(chapter->Caption());
    for (char c : AnsiString("TIT2"))
      data.push_back(c);
    PutBigEndian32(data, static_cast<uint32_t>(caption.size()));
    data.append(2, '\0');
    data += caption;
    WriteFrame(IDCHAP, data);
  }
}

void TWUZTagID3v2Builder::WritePicture()
{
  IVYRDataContainer* art = FTag->AlbumArt();
  if (!art || art->GetDataSize() <= 0)
    return;
  String mime = TVYRImageFormatRepository::GetMimeType(art);
  if (SameText(mime, L"image/jpeg"))
    mime = L"image/jpg";
  // ISO-8859-1, the MIME type, the front cover, an empty description, the picture.
  RawByteString head(1, '\0');
  head += vyUStringToAnsiString(mime, 0);
  head.push_back('\0');
  head.push_back(static_cast<char>(aatCoverFront));
  head.push_back('\0');
  TMemoryStream* data = art->LockData();
  TLeaveGuard unlock([&] { art->UnlockData(); });
  WriteFrameHeader(IDAPIC, static_cast<int64_t>(head.size()) + data->Size());
  FStream->WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  FStream->WriteBuffer(data->Memory(), data->Size());
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_Tags_ID3v2_Initialization()
{
  TagsManager()->RegisterTag(L"ID3v2");
}

void WUZ_Tags_ID3v2_Finalization()
{
  TWUZTagFieldMap::FreeInstance(ID3v2FieldMapInstance);
}
