#include "WUZ.Tags.ID3v2.h"

#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.PredefinedValues.h"
#include "WUZ.Utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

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
constexpr uint32_t IDTEXT = ID3v2FrameID("TEXT");
constexpr uint32_t IDTXT = ID3v2FrameID("TXT");
constexpr uint32_t IDTYER = ID3v2FrameID("TYER");
constexpr uint32_t IDTDRC = ID3v2FrameID("TDRC");

// The library's own popularimeter: the rating it writes goes under this e-mail.
const char OwnRatingEmail[] = "Windows Media Player 9 Series";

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

// Where the address of a link frame starts: behind the encoding byte and the description with
// its terminator (a zero byte, or two at an even distance in UTF-16); npos when the description
// does not end or the first byte is no encoding byte.
size_t LinkAddressAt(const RawByteString& AData)
{
  if (AData.empty() || static_cast<uint8_t>(AData[0]) > 3)
    return RawByteString::npos;
  if (AData[0] == 1 || AData[0] == 2)
  {
    for (size_t at = 1; at + 1 < AData.size(); at += 2)
      if (AData[at] == 0 && AData[at + 1] == 0)
        return at + 2;
    return RawByteString::npos;
  }
  const size_t zero = AData.find('\0', 1);
  return zero == RawByteString::npos ? zero : zero + 1;
}

// The address of a link frame, ISO-8859-1 behind the description in whatever encoding that has;
// a frame without an encoding byte is its address alone.
String DecodeLink(const RawByteString& AData)
{
  String link;
  const size_t at = LinkAddressAt(AData);
  if (at != RawByteString::npos)
    link = TVYRPunycode::DecodeDomain(AData.substr(at));
  else if (!AData.empty() && static_cast<uint8_t>(AData[0]) > 3)
    link = TVYRPunycode::DecodeDomain(AData);
  size_t zero = link.find(L'\0');
  if (zero != String::npos && zero + 1 < link.size())
    link.erase(0, zero + 1);
  return vyTrim(link);
}

// The description and the value of a frame that carries both (COMM, TXXX, PRIV): the text is
// split at its first zero character, a text without one is the value alone.
void DescribedText(uint32_t AID, const RawByteString& AData, String& ADescription, String& AValue)
{
  String text;
  if (AID == IDCOMM)
    text = DecodeComment(AData);
  else if (AID == IDTXXX)
    text = TID3v2Encoding::DoDecode(AData);
  else
  {
    // The owner in the system code page, its zero byte kept as the separator, and a UTF-16
    // value without mark.
    size_t zero = AData.find('\0');
    if (zero != RawByteString::npos)
      text = vyUStringFromAnsiString(AData.substr(0, zero + 1), 0) + TID3v2Encoding::Decode("\x01" + AData.substr(zero + 1));
  }
  ADescription.clear();
  AValue = text;
  size_t zero = text.find(L'\0');
  if (zero != String::npos)
  {
    ADescription = text.substr(0, zero);
    AValue = text.substr(zero + 1);
  }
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
    : TWUZTagMappedFiler(ATag, AStream), FID3Tag(ATag), FChapters(ATag->Chapters()), FKept(&ATag->Kept())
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
  *FKept = TWUZID3v2Kept();
  FKept->Version = FVersion;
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
  FPictures.clear();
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
    else if (frame.ID == IDCTOC)
      ReadTOC(frame);
    else
      SetFieldValue(static_cast<int32_t>(frame.ID), FrameData(frame));
  }
  AddChapters();
  KeepPictures();
  for (TWUZID3v2Kept::TField& field : FKept->Fields)
    field.Value = TWUZTagFieldMap::DefaultGetProc(FID3Tag, field.Property);
}

void TWUZTagID3v2Reader::ReadChapter(const TID3v2FrameInfo& AFrame)
{
  // A frame stored unsynchronised is read from its resynchronised bytes.
  RawByteString own;
  int64_t begin = AFrame.DataPosition;
  int64_t end = AFrame.DataPosition + AFrame.Size;
  const bool swapped = AFrame.IsUnsynchronized();
  if (swapped)
  {
    own = FrameData(AFrame);
    std::swap(own, FBuffer);
    begin = 0;
    end = static_cast<int64_t>(FBuffer.size());
  }
  TLeaveGuard restore([&] {
    if (swapped)
      std::swap(own, FBuffer);
  });
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBuffer.data());
  auto keepWhole = [&] { Tag()->CustomFields()->Add("CHAP", RawByteString(FBuffer.data() + begin, static_cast<size_t>(end - begin))); };
  const auto* zero = static_cast<const uint8_t*>(std::memchr(bytes + begin, 0, static_cast<size_t>(end - begin)));
  // Start and end time in milliseconds, then the byte offsets, which are not used.
  if (!zero || end - (zero - bytes + 1) < 16)
  {
    keepWhole();
    return;
  }
  TReadChapter chapter;
  chapter.Kept.ElementID.assign(FBuffer.data() + begin, static_cast<size_t>(zero - bytes - begin));
  int64_t position = zero - bytes + 1;
  chapter.Caption = vyUStringFromBytes(bytes + begin, static_cast<int32_t>(position - 1 - begin));
  chapter.Kept.Times.assign(FBuffer.data() + position, 16);
  const int32_t startTime = static_cast<int32_t>(BigEndian32(bytes + position));
  const int32_t endTime = static_cast<int32_t>(BigEndian32(bytes + position + 4));
  chapter.Start = startTime / 1000.0;
  // An end below zero (FF FF FF FF, or the -1000 of an open end) is no end.
  chapter.Finish = endTime < 0 ? -1 : endTime / 1000.0;
  position += 16;
  chapter.Kept.SubFrames.assign(FBuffer.data() + position, static_cast<size_t>(end - position));
  // The sub-frames stay inside the chapter; the first title among them names it. A title
  // without text leaves the element id, so a chapter saved with an empty caption comes back.
  TID3v2FrameInfo sub;
  for (int64_t at = position; ReadFrame(at, end, sub); at = sub.DataPosition + sub.Size)
  {
    if (sub.ID != IDTT2 && sub.ID != IDTIT2)
      continue;
    chapter.Kept.TitleAt = static_cast<size_t>(at - position);
    chapter.Kept.TitleSize = static_cast<size_t>(sub.DataPosition + sub.Size - at);
    if (PrepareFrame(sub))
    {
      String title = TID3v2Encoding::DoDecode(FrameData(sub));
      title.erase(std::min(title.find(L'\0'), title.size()));
      if (!title.empty())
        chapter.Caption = std::move(title);
    }
    break;
  }
  if (chapter.Caption.empty())
  {
    keepWhole();
    return;
  }
  FReadChapters.push_back(std::move(chapter));
}

void TWUZTagID3v2Reader::ReadTOC(const TID3v2FrameInfo& AFrame)
{
  RawByteString data = FrameData(AFrame);
  TReadTOC toc;
  // The element id, the flags, the entry count and the entries, each up to its zero byte;
  // sub-frames follow.
  size_t at = data.find('\0');
  if (at != RawByteString::npos && at + 2 < data.size())
  {
    toc.ElementID = data.substr(0, at);
    toc.Flags = static_cast<uint8_t>(data[at + 1]);
    const uint8_t count = static_cast<uint8_t>(data[at + 2]);
    at += 3;
    for (uint8_t i = 0; i < count; ++i)
    {
      const size_t zero = data.find('\0', at);
      if (zero == RawByteString::npos)
        break;
      toc.Children.push_back(data.substr(at, zero - at));
      at = zero + 1;
    }
    toc.SubFrames = data.substr(at);
  }
  FReadTOCs.push_back(std::move(toc));
  FKept->TOCs.push_back(std::move(data));
}

void TWUZTagID3v2Reader::AddChapters()
{
  // The chapters in the order of the leading table of contents (the first top-level one, else
  // the first; tables it names are followed), then those it does not name in the order read.
  std::vector<size_t> order;
  std::vector<bool> placed(FReadChapters.size(), false);
  std::unordered_multimap<AnsiString, size_t> chapters;
  for (size_t i = FReadChapters.size(); i-- > 0;)
    chapters.emplace(FReadChapters[i].Kept.ElementID, i);
  std::unordered_map<AnsiString, size_t> tocs;
  for (size_t i = FReadTOCs.size(); i-- > 0;)
    tocs[FReadTOCs[i].ElementID] = i;
  int32_t main = -1;
  for (size_t i = 0; i < FReadTOCs.size() && main < 0; ++i)
    if (FReadTOCs[i].Flags & 0x02)
      main = static_cast<int32_t>(i);
  if (main < 0 && !FReadTOCs.empty())
    main = 0;
  if (main >= 0)
  {
    FKept->MainTOC = main;
    const TReadTOC& toc = FReadTOCs[static_cast<size_t>(main)];
    FKept->TOCElementID = toc.ElementID;
    FKept->TOCFlags = toc.Flags;
    FKept->TOCSubFrames = toc.SubFrames;
    std::vector<bool> visited(FReadTOCs.size(), false);
    std::function<void(size_t, int32_t)> walk = [&](size_t ATOC, int32_t ADepth) {
      if (visited[ATOC] || ADepth > 16)
        return;
      visited[ATOC] = true;
      for (const AnsiString& child : FReadTOCs[ATOC].Children)
      {
        auto range = chapters.equal_range(child);
        auto found = std::find_if(range.first, range.second, [&](const auto& AEntry) { return !placed[AEntry.second]; });
        if (found != range.second)
        {
          placed[found->second] = true;
          order.push_back(found->second);
        }
        else if (auto toc = tocs.find(child); toc != tocs.end())
          walk(toc->second, ADepth + 1);
      }
    };
    walk(static_cast<size_t>(main), 0);
  }
  for (size_t i = 0; i < FReadChapters.size(); ++i)
    if (!placed[i])
      order.push_back(i);
  const int32_t first = FChapters->Count();
  for (size_t i : order)
    FChapters->Add(FReadChapters[i].Caption, FReadChapters[i].Start, FReadChapters[i].Finish);
  // Each chapter frame beside its chapter as the list holds it (an open end closed by the next).
  for (size_t k = 0; k < order.size(); ++k)
  {
    TWUZID3v2Kept::TChapter& kept = FReadChapters[order[k]].Kept;
    TJOVChapter* chapter = FChapters->Items(first + static_cast<int32_t>(k));
    kept.Caption = chapter->Caption();
    kept.Start = chapter->Start();
    kept.Finish = chapter->Finish();
    FKept->Chapters.push_back(std::move(kept));
  }
  FReadChapters.clear();
  FReadTOCs.clear();
}

void TWUZTagID3v2Reader::KeepPictures()
{
  for (size_t i = 0; i < FPictures.size(); ++i)
  {
    const TID3v2FrameInfo& frame = FPictures[i].first;
    TWUZID3v2Kept::TFrame kept;
    kept.ID = frame.ID;
    if (static_cast<int32_t>(i) != FKept->AlbumArtPicture)
      kept.Data = FrameData(frame);
    else
    {
      // The album art's frame without the picture, which the tag holds.
      TID3v2FrameInfo head = frame;
      head.Size = static_cast<int32_t>(FPictures[i].second - frame.DataPosition);
      kept.Data = FrameData(head);
      IVYRDataContainer* art = FID3Tag->AlbumArt();
      kept.PictureSize = art ? art->GetDataSize() : 0;
      kept.PictureDigest = art ? TagsDataDigest(art->GetDataPtr(), static_cast<size_t>(art->GetDataSize())) : 0;
    }
    FKept->Pictures.push_back(std::move(kept));
  }
  FPictures.clear();
}

void TWUZTagID3v2Reader::ReadPicture(const TID3v2FrameInfo& AFrame)
{
  // Every picture frame is kept as read, whatever the record takes of it.
  const int32_t index = static_cast<int32_t>(FPictures.size());
  FPictures.emplace_back(AFrame, AFrame.DataPosition);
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
    FKept->AlbumArtPicture = -1;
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
  FKept->AlbumArtPicture = index;
  FPictures.back().second = position;
}

void TWUZTagID3v2Reader::KeepFieldFrame(TWUZTagFieldMapItem* AItem, uint32_t AID, const RawByteString& AValue)
{
  // The disk number's frame holds the whole disk text ("1/2"), which the builder writes.
  static const PPropInfo DiskNumber = GetPropInfo(TWUZTag::StaticClass(), L"DiskNumber");
  static const PPropInfo Disk = GetPropInfo(TWUZTag::StaticClass(), L"Disk");
  const PPropInfo property = AItem->PropInfo() == DiskNumber ? Disk : AItem->PropInfo();
  auto field = std::find_if(FKept->Fields.begin(), FKept->Fields.end(),
      [&](const TWUZID3v2Kept::TField& AField) { return AField.Property == property; });
  if (field == FKept->Fields.end())
  {
    FKept->Fields.push_back({property});
    field = FKept->Fields.end() - 1;
  }
  field->Frames.push_back({AID, AValue});
}

bool TWUZTagID3v2Reader::TakeFirst(TWUZTagFieldMapItem* AItem, uint32_t AID, const RawByteString& AValue)
{
  if (std::find(FTaken.begin(), FTaken.end(), AItem) == FTaken.end())
  {
    FTaken.push_back(AItem);
    return true;
  }
  // An English comment or lyrics text takes the field over from one in another language read
  // before it (taggers write them in any order), which then stays as it is.
  auto english = [](const RawByteString& AData) { return AData.size() >= 4 && AData.compare(1, 3, "eng") == 0; };
  auto field = std::find_if(FKept->Fields.begin(), FKept->Fields.end(),
      [&](const TWUZID3v2Kept::TField& AField) { return AField.Property == AItem->PropInfo(); });
  if ((AID == IDCOMM || AID == IDUSLT || AID == IDULT) && english(AValue) && field != FKept->Fields.end() &&
      field->Frames.size() == 1 && field->Frames[0].ID == AID && !english(field->Frames[0].Data))
  {
    Tag()->CustomFields()->Add(FieldIDToAnsiString(static_cast<int32_t>(AID)), field->Frames[0].Data);
    FKept->Fields.erase(field);
    if (AID != IDCOMM && FKept->LyricistInLyrics)
    {
      FID3Tag->SetLyricist(String());
      FKept->LyricistInLyrics = false;
    }
    return true;
  }
  Tag()->CustomFields()->Add(FieldIDToAnsiString(static_cast<int32_t>(AID)), AValue);
  return false;
}

void TWUZTagID3v2Reader::SetFieldValue(int32_t AID, const RawByteString& AValue)
{
  const uint32_t id = static_cast<uint32_t>(AID);
  if (id == IDPOPM)
  {
    // The library's own popularimeter gives the rating; another player's stays as it is (e-mail,
    // rating and play count) and gives the rating only while no other did.
    const bool own = AValue.size() > sizeof(OwnRatingEmail) - 1 &&
                     std::memcmp(AValue.data(), OwnRatingEmail, sizeof(OwnRatingEmail)) == 0;
    if (!own)
      Tag()->CustomFields()->Add(FieldIDToAnsiString(AID), AValue);
    if (own || FRatingSource == 2)
    {
      FRatingSource = own ? 0 : 1;
      TWUZTagFieldMapItem* item;
      if (own && FieldMap()->Find(AID, item))
        KeepFieldFrame(item, id, AValue);
      TWUZTagMappedFiler::SetFieldValue(AID, AValue);
    }
    return;
  }
  if (id == IDULT || id == IDUSLT || id == IDWXX || id == IDWXXX)
  {
    // The first lyrics and the first link feed the record; others (another language, another
    // description) stay as they are.
    TWUZTagFieldMapItem* item;
    if (FieldMap()->Find(AID, item))
    {
      if (!TakeFirst(item, id, AValue))
        return;
      KeepFieldFrame(item, id, AValue);
    }
    if (id == IDULT || id == IDUSLT)
      FKept->LyricsLanguage = AValue.size() >= 4 ? AValue.substr(1, 3) : RawByteString();
    else
    {
      const size_t at = LinkAddressAt(AValue);
      FKept->LinkHead = at == RawByteString::npos ? RawByteString() : AValue.substr(0, at);
    }
    TWUZTagMappedFiler::SetFieldValue(AID, AValue);
    return;
  }
  if (id == IDTEXT || id == IDTXT)
    FKept->LyricistInLyrics = false;
  if (id != IDCOMM && id != IDPRIV && id != IDTXXX)
  {
    TWUZTagFieldMapItem* item;
    if (FieldMap()->Find(AID, item))
      KeepFieldFrame(item, id, AValue);
    TWUZTagMappedFiler::SetFieldValue(AID, AValue);
    return;
  }
  // These frames carry a description, which names the field.
  String description, value;
  DescribedText(id, AValue, description, value);
  AnsiString key = description.empty() ? FieldIDToAnsiString(AID) : AnsiString(vyStringToUtf8(description));
  TWUZTagFieldMapItem* item;
  if (!FieldMap()->Find(key, item))
  {
    Tag()->CustomFields()->Add(FieldIDToAnsiString(AID), AValue);
    return;
  }
  // The first comment of a description feeds the record (with its language when it has no
  // description); comments in further languages stay as they are.
  if (id == IDCOMM)
  {
    if (!TakeFirst(item, id, AValue))
      return;
    if (description.empty())
      FKept->CommentLanguage = AValue.size() >= 4 ? AValue.substr(1, 3) : RawByteString();
  }
  KeepFieldFrame(item, id, AValue);
  TWUZTagMappedFiler::SetFieldValue(item, RawByteString(vyStringToUtf8(value)));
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
    FKept->LyricsDescriptor.clear();
    if (zero != String::npos)
    {
      // The content descriptor names the lyricist.
      FKept->LyricsDescriptor = text.substr(0, zero);
      if (FID3Tag->Lyricist().empty() && !FKept->LyricsDescriptor.empty())
      {
        FID3Tag->SetLyricist(FKept->LyricsDescriptor);
        FKept->LyricistInLyrics = true;
      }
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

void TWUZTagID3v2::ClearData()
{
  TWUZTag::ClearData();
  FKept.Fields.clear();
  FKept.Pictures.clear();
  FKept.AlbumArtPicture = -1;
  FKept.CommentLanguage.clear();
  FKept.LyricsLanguage.clear();
  FKept.LyricsDescriptor.clear();
  FKept.LyricistInLyrics = false;
  FKept.LinkHead.clear();
}

void TWUZTagID3v2::KeepFrom(const TWUZTagID3v2* ASource)
{
  if (!ASource || ASource == this)
    return;
  FKept = ASource->FKept;
  FChapters->Assign(ASource->FChapters);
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

// COMM and USLT: UTF-16, the language (three bytes; "eng" without one), the description and
// the text each with its own mark.
RawByteString CommentText(const String& ADescription, const String& AText, const RawByteString& ALanguage = RawByteString())
{
  if (AText.empty())
    return RawByteString();
  RawByteString data = "\x01";
  data += ALanguage.size() == 3 ? ALanguage : RawByteString("eng");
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

// Version 2.2 ids and the version 2.3 ids of the same frames.
constexpr std::pair<const char*, const char*> UpgradedIDs[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"EQU", "EQUA"}, {"ETC", "ETCO"},
    {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"},
    {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"},
    {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"},
    {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"},
    {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"},
    {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"},
    {"TSC", "TSOC"}, {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"},
    {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
    {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

// A version 2.2 picture ("PIC": encoding, three-letter image format, type, description,
// picture) as version 2.3 stores it: the format becomes a MIME type.
RawByteString UpgradedPicture(const RawByteString& AData)
{
  if (AData.size() < 4)
    return AData;
  AnsiString format = AData.substr(1, 3);
  for (char& c : format)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  format.erase(std::find_if(format.begin(), format.end(), [](char c) { return static_cast<uint8_t>(c) <= ' '; }), format.end());
  const AnsiString mime = format.empty() ? AnsiString() : "image/" + AnsiString(format == "jpg" ? "jpeg" : format);
  return AData.substr(0, 1) + mime + '\0' + AData.substr(4);
}

// The field of the record a version 2.3 frame gives, by its id or, for a frame that carries a
// description, by that; nil for none.
TWUZTagFieldMapItem* FieldOfFrame(uint32_t AID, const RawByteString& AData)
{
  TWUZTagFieldMapItem* item = nullptr;
  TWUZTagFieldMap* map = TWUZTagID3v2FieldMap::Instance();
  if (AID != IDCOMM && AID != IDTXXX && AID != IDPRIV)
    return map->Find(static_cast<int32_t>(AID), item) ? item : nullptr;
  String description, value;
  DescribedText(AID, AData, description, value);
  const AnsiString key = description.empty() ? AnsiString(reinterpret_cast<const char*>(&AID), 4) : AnsiString(vyStringToUtf8(description));
  return map->Find(key, item) ? item : nullptr;
}

bool SameTime(double A, double B)
{
  return std::fabs(A - B) < 0.0005;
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

TWUZTagID3v2Builder::TWUZTagID3v2Builder(TWUZTagID3v2* ATag, TStream* AStream)
    : FTag(ATag), FStream(AStream), FVersion(WrittenVersion(ATag->Kept().Version))
{
}

uint32_t TWUZTagID3v2Builder::UpgradedID(uint32_t AID)
{
  if ((AID >> 24) != 0)
    return AID;
  for (const auto& [old, upgraded] : UpgradedIDs)
    if (ID3v2FrameID(old) == AID)
      return ID3v2FrameID(upgraded);
  return 0;
}

int32_t TWUZTagID3v2Builder::Build(int32_t APreviousSize, bool AMinimumSize)
{
  FStart = FStream->Position();
  TID3v2TagInfo header;
  std::memcpy(header.ID, "ID3", 3);
  header.MajorVersion = static_cast<uint8_t>(FVersion);
  header.Revision = 0;
  header.Flags = 0;
  std::memset(header.Size, 0, sizeof(header.Size));
  FStream->WriteBuffer(&header, sizeof(header));

  WriteTextFrames();
  WriteChapters();
  WritePictures();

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

RawByteString TWUZTagID3v2Builder::FrameHeader(uint32_t AID, int64_t ASize) const
{
  RawByteString header;
  for (int32_t i = 0; i < 4; ++i)
    header.push_back(static_cast<char>(AID >> (8 * i)));
  // Version 2.4 stores the size 7 bits per byte.
  const uint32_t size = static_cast<uint32_t>(ASize);
  PutBigEndian32(header, FVersion == 4 ? (size & 0x7F) | (size << 1 & 0x7F00) | (size << 2 & 0x7F0000) | (size << 3 & 0x7F000000) : size);
  header.append(2, '\0');
  return header;
}

void TWUZTagID3v2Builder::WriteFrameHeader(uint32_t AID, int64_t ASize)
{
  // The tag must stay describable by its size field; the check comes before the bytes, so a
  // huge picture is refused before it is copied.
  const int64_t written = FStream->Position() - FStart - TagHeaderSize;
  if (written + 10 + ASize > MaxTagBodySize)
    throw EWUZError(L"The ID3v2 tag is too large");
  const RawByteString header = FrameHeader(AID, ASize);
  FStream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
}

void TWUZTagID3v2Builder::WriteFrame(uint32_t AID, const RawByteString& AData)
{
  if (AData.empty())
    return;
  WriteFrameHeader(AID, static_cast<int64_t>(AData.size()));
  FStream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
}

void TWUZTagID3v2Builder::WriteKeptFrame(uint32_t AID, const RawByteString& AData)
{
  const uint32_t id = UpgradedID(AID);
  if (id != 0)
    WriteFrame(id, AID == IDPIC ? UpgradedPicture(AData) : AData);
}

bool TWUZTagID3v2Builder::WriteKeptField(const wchar_t* AProperty)
{
  const PPropInfo property = GetPropInfo(TWUZTag::StaticClass(), AProperty);
  const std::vector<TWUZID3v2Kept::TField>& fields = FTag->Kept().Fields;
  auto field = std::find_if(fields.begin(), fields.end(), [&](const TWUZID3v2Kept::TField& AField) { return AField.Property == property; });
  if (field == fields.end() || TWUZTagFieldMap::DefaultGetProc(FTag, property) != field->Value)
    return false;
  if (std::find(FKeptWritten.begin(), FKeptWritten.end(), property) == FKeptWritten.end())
  {
    FKeptWritten.push_back(property);
    for (const TWUZID3v2Kept::TFrame& frame : field->Frames)
      WriteKeptFrame(frame.ID, frame.Data);
  }
  return true;
}

void TWUZTagID3v2Builder::WriteField(const wchar_t* AProperty, uint32_t AID, const RawByteString& AData)
{
  if (!WriteKeptField(AProperty))
    WriteFrame(AID, AData);
}

void TWUZTagID3v2Builder::WriteTextFrames()
{
  TWUZTagID3v2* t = FTag;
  const TWUZID3v2Kept& kept = t->Kept();
  // Version 2.4 separates values with a zero character, version 2.3 with "/".
  const Char separator = FVersion == 4 ? L'\0' : L'/';
  // A field as read goes back as the frames that gave it; a changed one is written anew.
  WriteField(L"Comment", IDCOMM, CommentText(String(), t->Comment(), kept.CommentLanguage));
  WriteField(L"Catalog", IDCOMM, CommentText(L"Catalog Number", t->Catalog()));
  if (!WriteKeptField(L"Rating") && t->Rating() >= 1 && t->Rating() <= 5)
  {
    static constexpr uint8_t RatingBytes[] = {1, 64, 128, 196, 255};
    RawByteString data = OwnRatingEmail;
    data.push_back('\0');
    data.push_back(static_cast<char>(RatingBytes[t->Rating() - 1]));
    WriteFrame(IDPOPM, data);
  }
  if (!WriteKeptField(L"Mood") && !t->Mood().empty())
  {
    RawByteString data = "WM/Mood";
    data.push_back('\0');
    TID3v2Encoding::DoEncode(t->Mood(), TID3v2Encoding::TOptions(), data);
    data.append(2, '\0');
    WriteFrame(IDPRIV, data);
  }
  WriteField(L"Album", ID3v2FrameID("TALB"), PlainText(t->Album()));
  WriteField(L"PartOfCompilation", ID3v2FrameID("TCMP"), t->PartOfCompilation() ? PlainText(L"1") : RawByteString());
  WriteField(L"Composer", ID3v2FrameID("TCOM"), ListText(t->Composer(), separator));
  int32_t genre;
  if (TWUZGenres::TryGetGenreID(t->Genre(), genre))
    WriteField(L"Genre", IDTCON, RawByteString(1, '\0') + "(" + std::to_string(genre) + ")");
  else
    WriteField(L"Genre", IDTCON, ListText(t->Genre(), separator));
  WriteField(L"Copyright", ID3v2FrameID("TCOP"), PlainText(t->Copyright()));
  WriteField(L"EncodedBy", ID3v2FrameID("TENC"), PlainText(t->EncodedBy()));
  // A lyricist read from the lyrics' content descriptor alone goes back there only.
  if (!(kept.LyricistInLyrics && !t->Lyrics().empty() && t->Lyricist() == kept.LyricsDescriptor))
    WriteField(L"Lyricist", IDTEXT, ListText(t->Lyricist(), separator));
  WriteField(L"Title", IDTIT2, PlainText(t->Title()));
  WriteField(L"Mood", ID3v2FrameID("TMOO"), PlainText(t->Mood()));
  WriteField(L"Artist", IDTPE1, ListText(t->Artist(), L'\0'));
  WriteField(L"AlbumArtist", IDTPE2, ListText(t->AlbumArtist(), L'\0'));
  WriteField(L"Conductor", ID3v2FrameID("TPE3"), PlainText(t->Conductor()));
  WriteField(L"Disk", ID3v2FrameID("TPOS"), PlainText(t->Disk()));
  WriteField(L"Publisher", ID3v2FrameID("TPUB"), ListText(t->Publisher(), separator));
  WriteField(L"Track", ID3v2FrameID("TRCK"), PlainText(t->Track()));
  WriteField(L"ISRC", ID3v2FrameID("TSRC"), PlainText(t->ISRC()));
  WriteField(L"Key", ID3v2FrameID("TKEY"), PlainText(t->Key()));
  WriteField(L"AlbumGain", IDTXXX, ReplayGainText("replaygain_album_gain", t->AlbumGain()));
  WriteField(L"AlbumPeak", IDTXXX, ReplayGainText("replaygain_album_peak", t->AlbumPeak()));
  WriteField(L"TrackGain", IDTXXX, ReplayGainText("replaygain_track_gain", t->TrackGain()));
  WriteField(L"TrackPeak", IDTXXX, ReplayGainText("replaygain_track_peak", t->TrackPeak()));
  // The reader takes a cue sheet from a TXXX frame (its description names the field in any
  // case), so it goes back into one, under the name other tools give it, or a save would drop it.
  WriteField(L"CueSheet", IDTXXX, UserText(L"CUESHEET", t->CueSheet()));
  // Version 2.4 keeps the date in its recording time.
  WriteField(L"Date", FVersion == 4 ? IDTDRC : IDTYER, PlainText(t->Date()));
  WriteField(L"Lyrics", IDUSLT, CommentText(kept.LyricsDescriptor, t->Lyrics(), kept.LyricsLanguage));
  WriteField(L"Link", IDWXXX,
      t->Link().empty() ? RawByteString() : (kept.LinkHead.empty() ? RawByteString(2, '\0') : kept.LinkHead) + TVYRPunycode::EncodeDomain(t->Link()));
  WriteField(L"BPM", ID3v2FrameID("TBPM"), t->BPM() > 0 ? PlainText(IntToStr(t->BPM())) : RawByteString());
  // What the reader kept as custom fields goes back unchanged; frames of version 2.2 (ids of
  // three characters) under their version 2.3 ids.
  // One of version 2.2 whose version 2.3 frame would give a field the record holds gives way
  // to the record's value.
  TJOVFileInfoCustomFields* fields = t->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = fields->GetItem(i);
    const AnsiString& name = field->Name();
    if (name.size() == 4)
      WriteKeptFrame(ID3v2FrameID(name.c_str()), field->Value());
    else if (name.size() == 3)
    {
      const uint32_t id = ID3v2FrameID((name + '\0').c_str());
      TWUZTagFieldMapItem* item = FieldOfFrame(UpgradedID(id), field->Value());
      if (!item || TWUZTagFieldMap::DefaultGetProc(t, item->PropInfo()).empty())
        WriteKeptFrame(id, field->Value());
    }
  }
}

void TWUZTagID3v2Builder::WriteChapters()
{
  TJOVChapters* chapters = FTag->Chapters();
  const std::vector<TWUZID3v2Kept::TChapter>& kept = FTag->Kept().Chapters;
  if (chapters->Count() == 0)
    return;
  auto chapterData = [](const AnsiString& AElementID, const RawByteString& ATimes, const RawByteString& ASubFrames) {
    RawByteString data = AElementID;
    data.push_back('\0');
    return data + ATimes + ASubFrames;
  };
  // Chapters as they were read go back as they were: every table of contents and chapter frame.
  bool unchanged = kept.size() == static_cast<size_t>(chapters->Count());
  for (int32_t i = 0; unchanged && i < chapters->Count(); ++i)
  {
    TJOVChapter* chapter = chapters->Items(i);
    unchanged = chapter->Caption() == kept[i].Caption && SameTime(chapter->Start(), kept[i].Start) &&
                SameTime(chapter->Finish(), kept[i].Finish);
  }
  if (unchanged)
  {
    for (const RawByteString& toc : FTag->Kept().TOCs)
      WriteFrame(IDCTOC, toc);
    for (const TWUZID3v2Kept::TChapter& chapter : kept)
      WriteFrame(IDCHAP, chapterData(chapter.ElementID, chapter.Times, chapter.SubFrames));
    return;
  }

  // Changed chapters: each keeps the frame read for the same start (else the same caption): its
  // element id, its byte offsets, its times while they stay, and its sub-frames (the title
  // while the caption stays). One table of contents lists them, the leading one read with its
  // own title.
  const int32_t count = std::min(chapters->Count(), MaxChapters);
  std::vector<bool> used(kept.size(), false);
  std::vector<const TWUZID3v2Kept::TChapter*> matched(static_cast<size_t>(count), nullptr);
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < count; ++i)
    {
      TJOVChapter* chapter = chapters->Items(i);
      for (size_t j = 0; !matched[i] && j < kept.size(); ++j)
        if (!used[j] && (pass == 0 ? SameTime(chapter->Start(), kept[j].Start) : chapter->Caption() == kept[j].Caption))
        {
          used[j] = true;
          matched[i] = &kept[j];
        }
    }
  std::vector<AnsiString> ids;
  std::unordered_set<AnsiString> taken;
  for (const TWUZID3v2Kept::TChapter& chapter : kept)
    taken.insert(chapter.ElementID);
  for (int32_t i = 0, number = 1; i < count; ++i)
  {
    if (matched[i])
    {
      ids.push_back(matched[i]->ElementID);
      continue;
    }
    number = std::max(number, i + 1);
    while (taken.count("Ch" + std::to_string(number)))
      ++number;
    ids.push_back("Ch" + std::to_string(number));
    taken.insert(ids.back());
  }
  RawByteString toc = FTag->Kept().MainTOC >= 0 ? FTag->Kept().TOCElementID : AnsiString("chapter toc");
  toc.push_back('\0');
  // Top-level and ordered, unless the table read says otherwise.
  toc.push_back(static_cast<char>(FTag->Kept().MainTOC >= 0 ? FTag->Kept().TOCFlags : 0x03));
  toc.push_back(static_cast<char>(count));
  for (const AnsiString& id : ids)
  {
    toc += id;
    toc.push_back('\0');
  }
  WriteFrame(IDCTOC, toc + FTag->Kept().TOCSubFrames);
  for (int32_t i = 0; i < count; ++i)
  {
    TJOVChapter* chapter = chapters->Items(i);
    const TWUZID3v2Kept::TChapter* old = matched[i];
    RawByteString times;
    if (old && SameTime(chapter->Start(), old->Start) && SameTime(chapter->Finish(), old->Finish))
      times = old->Times;
    else
    {
      PutBigEndian32(times, static_cast<uint32_t>(ChapterTime(chapter->Start())));
      PutBigEndian32(times, static_cast<uint32_t>(ChapterTime(chapter->Finish())));
      // The byte offsets read, else none.
      times += old ? old->Times.substr(8) : RawByteString(8, '\xFF');
    }
    // The title sub-frame, also for an empty caption.
    const RawByteString caption = PlainText(chapter->Caption());
    const RawByteString title = FrameHeader(IDTIT2, static_cast<int64_t>(caption.size())) + caption;
    RawByteString subFrames = title;
    if (old && chapter->Caption() == old->Caption)
      subFrames = old->SubFrames;
    else if (old)
    {
      subFrames = old->SubFrames;
      if (old->TitleSize > 0)
        subFrames.replace(old->TitleAt, old->TitleSize, title);
      else
        subFrames.insert(0, title);
    }
    WriteFrame(IDCHAP, chapterData(ids[i], times, subFrames));
  }
}

void TWUZTagID3v2Builder::WritePictures()
{
  // Every picture read goes back in its place; the album art's place takes the record's album
  // art (nothing when it has none), a new one goes last.
  const TWUZID3v2Kept& kept = FTag->Kept();
  bool artWritten = false;
  for (size_t i = 0; i < kept.Pictures.size(); ++i)
    if (static_cast<int32_t>(i) == kept.AlbumArtPicture)
    {
      WriteAlbumArt(&kept.Pictures[i]);
      artWritten = true;
    }
    else
      WriteKeptFrame(kept.Pictures[i].ID, kept.Pictures[i].Data);
  if (!artWritten)
    WriteAlbumArt(nullptr);
}

void TWUZTagID3v2Builder::WriteAlbumArt(const TWUZID3v2Kept::TFrame* AKept)
{
  IVYRDataContainer* art = FTag->AlbumArt();
  if (!art || art->GetDataSize() <= 0)
    return;
  RawByteString head;
  if (AKept && AKept->PictureSize == art->GetDataSize() &&
      AKept->PictureDigest == TagsDataDigest(art->GetDataPtr(), static_cast<size_t>(art->GetDataSize())))
    // The album art read: its frame as it was (MIME type, picture type, description).
    head = AKept->ID == IDPIC ? UpgradedPicture(AKept->Data) : AKept->Data;
  else
  {
    String mime = TVYRImageFormatRepository::GetMimeType(art);
    if (SameText(mime, L"image/jpeg"))
      mime = L"image/jpg";
    // ISO-8859-1, the MIME type, the front cover, an empty description, the picture.
    head.assign(1, '\0');
    head += vyUStringToAnsiString(mime, 0);
    head.push_back('\0');
    head.push_back(static_cast<char>(aatCoverFront));
    head.push_back('\0');
  }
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
