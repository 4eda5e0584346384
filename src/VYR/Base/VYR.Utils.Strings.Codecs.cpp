// Module VYR.Utils.Strings: text codecs (hexadecimal, Base64, Punycode, transliteration).
#include "Layer.Base.Text.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cmath>

#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.Utils.FileSystem.Streams.h"

// ---------------------------------------------------------------------------------------------
// Hexadecimal

VYR_IMPLEMENT_CLASS(TVYRHexcode, TObject)

namespace
{
// The two digits of every byte, made by the compiler, so nothing needs building at start-up.
struct THexPairs
{
  // Two digits for each byte value, high nibble first, so entry 0x2F holds '2' and 'f'. The pairs
  // have no terminator, so a reader must give the length of 2 itself.
  Char Digits[256][2];
  constexpr THexPairs() : Digits()
  {
    constexpr const char* map = "0123456789abcdef";
    for (int i = 0; i < 256; ++i)
    {
      Digits[i][0] = static_cast<Char>(map[i >> 4]);
      Digits[i][1] = static_cast<Char>(map[i & 15]);
    }
  }
};
constexpr THexPairs HexPairs;

// The nibble of a digit, or 16.
constexpr uint8_t HexValue(Char C)
{
  if (C >= L'0' && C <= L'9')
    return static_cast<uint8_t>(C - L'0');
  if (C >= L'a' && C <= L'f')
    return static_cast<uint8_t>(C - L'a' + 10);
  if (C >= L'A' && C <= L'F')
    return static_cast<uint8_t>(C - L'A' + 10);
  // 16 sets bit 4, which no real nibble does. Callers can therefore OR two results and find a bad
  // digit in either with one comparison against 15.
  return 16;
}

// Writes exactly 2 * ACount characters and no terminator; the caller provides the room.
void HexEncodeInto(const uint8_t* ABytes, size_t ACount, Char* AOut)
{
  for (size_t i = 0; i < ACount; ++i)
  {
    AOut[0] = HexPairs.Digits[ABytes[i]][0];
    AOut[1] = HexPairs.Digits[ABytes[i]][1];
    AOut += 2;
  }
}

// Reads a stream from its start to its size, chunk by chunk, into hexadecimal digits.
String HexEncodeStream(TStream* AStream)
{
  if (!AStream)
    return String();
  const int64_t size = AStream->Size();
  if (size <= 0)
    return String();
  // Each byte becomes two digits, so a stream of more than 1,073,741,823 bytes is refused before
  // the size is narrowed to 32 bits.
  if (size > INT32_MAX / 2)
    OutOfMemoryError();
  // A memory stream is encoded straight from its block, without the chunk copies and without
  // moving its position. Other streams are rewound and read through below.
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(AStream))
    return TVYRHexcode::Encode(memory->Memory(), static_cast<int32_t>(size));
  AStream->SetPosition(0);
  String r(static_cast<size_t>(size) * 2, L'\0');
  uint8_t chunk[65536];
  int64_t done = 0;
  while (done < size)
  {
    const int32_t n = AStream->Read(chunk, static_cast<int32_t>(std::min<int64_t>(size - done, sizeof(chunk))));
    if (n <= 0)
      break; // the stream ended before its size: keep what was read
    // The offset counts digits, two for each byte done, so a short read simply continues where the
    // last one stopped.
    HexEncodeInto(chunk, static_cast<size_t>(n), r.data() + done * 2);
    done += n;
  }
  // Cuts the string to the digits really produced; without this, a stream that ended early would
  // leave null characters at the end.
  r.resize(static_cast<size_t>(done) * 2);
  return r;
}
} // namespace

String TVYRHexcode::Encode(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return String();
  String r(static_cast<size_t>(ACount) * 2, L'\0');
  HexEncodeInto(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount), r.data());
  return r;
}

String TVYRHexcode::Encode(TStream* AStream)
{
  return HexEncodeStream(AStream);
}

String TVYRHexcode::Encode(uint8_t AValue)
{
  // The length is passed explicitly because the table pair is not null-terminated.
  return String(HexPairs.Digits[AValue], 2);
}

String TVYRHexcode::Encode(AnsiChar AValue)
{
  return Encode(static_cast<uint8_t>(AValue));
}

String TVYRHexcode::Encode(Char AValue)
{
  String r(4, L'\0');
  Encode(AValue, r.data());
  return r;
}

Char* TVYRHexcode::Encode(Char AValue, Char* AOutput)
{
  // The high byte goes first whatever the memory order of the unit, so U+0416 gives "0416".
  const uint8_t high = static_cast<uint8_t>(AValue >> 8), low = static_cast<uint8_t>(AValue);
  AOutput[0] = HexPairs.Digits[high][0];
  AOutput[1] = HexPairs.Digits[high][1];
  AOutput[2] = HexPairs.Digits[low][0];
  AOutput[3] = HexPairs.Digits[low][1];
  // Returns the place behind the four digits, so that successive calls can fill one buffer.
  // Nothing terminates the text.
  return AOutput + 4;
}

String TVYRHexcode::EncodeFile(const String& AFileName)
{
  // Sharing is not restricted, so a file that others hold open can still be read if their own
  // sharing mode permits it. The guard below frees the stream even when encoding raises.
  TStream* stream = New<TVYRFileStream>(AFileName, fmOpenRead | fmShareDenyNone);
  TFreeGuard freeStream(stream);
  return Encode(stream);
}

String TVYRHexcode::EncodeString(const AnsiString& AText)
{
  return Encode(AText.data(), static_cast<int32_t>(AText.size()));
}

String TVYRHexcode::EncodeString(const String& AText)
{
  // The digits are those of the UTF-8 bytes, not of the UTF-16 units: U+00E9 gives "c3a9".
  // DecodeString reverses this form.
  return EncodeString(vyEncodeUtf8(AText));
}

bool TVYRHexcode::Decode(Char ADigit, uint8_t& AValue)
{
  // AValue is assigned only for a valid digit, so it keeps its old value when the result is false.
  const uint8_t v = HexValue(ADigit);
  if (v > 15)
    return false;
  AValue = v;
  return true;
}

bool TVYRHexcode::Decode(Char AHigh, Char ALow, uint8_t& AValue)
{
  const uint8_t high = HexValue(AHigh), low = HexValue(ALow);
  // Tests both digits at once: valid nibbles OR to at most 15, while a bad one brings in 16.
  if ((high | low) > 15)
    return false;
  AValue = static_cast<uint8_t>(high << 4 | low);
  return true;
}

uint8_t TVYRHexcode::Decode(Char AHigh, Char ALow)
{
  uint8_t v;
  // A bad pair gives 0, the same as the valid pair "00"; a caller that must tell them apart needs
  // the form returning bool.
  return Decode(AHigh, ALow, v) ? v : 0;
}

bool TVYRHexcode::Decode(const String& AText, TStream* AStream)
{
  if (!AStream || AText.empty() || AText.size() % 2)
    return false;
  const int64_t start = AStream->Position();
  const size_t count = AText.size() / 2;
  // Decoded whole before anything is written, so a bad pair leaves no partial bytes behind.
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i)
    if (!Decode(AText[2 * i], AText[2 * i + 1], bytes[i]))
    {
      AStream->SetPosition(start);
      AStream->SetSize(start);
      return false;
    }
  // Grows the stream once to the final size and puts the position back, since resizing may move
  // it. A stream that is already long enough keeps its size, and bytes behind the written region
  // stay.
  if (AStream->Size() < start + static_cast<int64_t>(count))
  {
    AStream->SetSize(start + static_cast<int64_t>(count));
    AStream->SetPosition(start);
  }
  AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(count));
  return true;
}

String TVYRHexcode::DecodeString(const String& AText)
{
  // Decoding is all or nothing: an odd length here or one bad pair below gives an empty string,
  // never a partial text.
  if (AText.empty() || AText.size() % 2)
    return String();
  const size_t count = AText.size() / 2;
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i)
    if (!Decode(AText[2 * i], AText[2 * i + 1], bytes[i]))
      return String();
  return TEncoding::UTF8()->GetString(bytes);
}

// ---------------------------------------------------------------------------------------------
// Base64

VYR_IMPLEMENT_CLASS(TVYRMimecode, TObject)

namespace
{
// Maps a character code to its 6-bit value, with 255 for codes outside the alphabet. It is the
// reverse of the encoding table and is built at compile time.
struct TBase64Values
{
  uint8_t Values[256];
  constexpr TBase64Values() : Values()
  {
    for (int i = 0; i < 256; ++i)
      Values[i] = 255;
    constexpr const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      Values[static_cast<uint8_t>(table[i])] = static_cast<uint8_t>(i);
    // Padding counts as a zero value rather than 255, so the scan in Base64Check accepts it; that
    // function then takes up to two trailing '=' off the count.
    Values[static_cast<uint8_t>('=')] = 0;
  }
};
constexpr TBase64Values Base64Values;

// Writes 4 * ceil(ACount / 3) characters at AOut.
template <class C>
void Base64EncodeInto(const uint8_t* AIn, size_t ACount, C* AOut)
{
  const char* table = TVYRMimecode::EncodeTable;
  size_t i = 0;
  // Whole groups: three bytes form one 24-bit number that is cut into four 6-bit indices. "Man" is
  // 0x4D616E, giving 19, 22, 5 and 46, which is "TWFu".
  for (; i + 3 <= ACount; i += 3)
  {
    const uint32_t v = uint32_t(AIn[i]) << 16 | uint32_t(AIn[i + 1]) << 8 | AIn[i + 2];
    *AOut++ = static_cast<C>(table[v >> 18]);
    *AOut++ = static_cast<C>(table[(v >> 12) & 63]);
    *AOut++ = static_cast<C>(table[(v >> 6) & 63]);
    *AOut++ = static_cast<C>(table[v & 63]);
  }
  // One or two bytes are left over. The missing bits are zero and '=' fills the group to four
  // characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < ACount)
  {
    const bool pair = ACount - i == 2;
    const uint32_t v = uint32_t(AIn[i]) << 16 | (pair ? uint32_t(AIn[i + 1]) << 8 : 0);
    *AOut++ = static_cast<C>(table[v >> 18]);
    *AOut++ = static_cast<C>(table[(v >> 12) & 63]);
    *AOut++ = static_cast<C>(pair ? table[(v >> 6) & 63] : '=');
    *AOut++ = static_cast<C>('=');
  }
}

inline size_t Base64Length(size_t ACount)
{
  // Rounds up to whole groups of three: 3 bytes need 4 characters, 4 bytes need (4 + 2) / 3 * 4 =
  // 8.
  return (ACount + 2) / 3 * 4;
}

// The decoded size of a valid text, or -1 when a character is not of the alphabet.
int64_t Base64Check(const uint8_t* AIn, size_t& ACount)
{
  // The whole text is checked first, so the decoder can use the table values unchecked. Spaces and
  // line breaks are outside the alphabet too and make the text invalid.
  for (size_t i = 0; i < ACount; ++i)
    if (Base64Values.Values[AIn[i]] == 255)
      return -1;
  // ACount is changed for the caller: it comes back without the trailing padding, which is the
  // count Base64DecodeInto expects.
  if (ACount >= 2 && AIn[ACount - 1] == '=' && AIn[ACount - 2] == '=')
    ACount -= 2;
  else if (ACount >= 1 && AIn[ACount - 1] == '=')
    ACount -= 1;
  // Two left-over characters carry one byte and three carry two, while a single one carries none.
  // "TWE=" is cut to 3 characters and gives 2 bytes. Since the padding is dropped first, "TWE"
  // gives the same result.
  const size_t rest = ACount % 4;
  return static_cast<int64_t>(ACount / 4 * 3 + (rest ? rest - 1 : 0));
}

// Decodes ACount checked characters (padding already dropped) into AOut.
void Base64DecodeInto(const uint8_t* AIn, size_t ACount, uint8_t* AOut)
{
  const uint8_t* values = Base64Values.Values;
  size_t i = 0;
  for (; i + 4 <= ACount; i += 4)
  {
    const uint32_t v = uint32_t(values[AIn[i]]) << 18 | uint32_t(values[AIn[i + 1]]) << 12 |
                       uint32_t(values[AIn[i + 2]]) << 6 | values[AIn[i + 3]];
    *AOut++ = static_cast<uint8_t>(v >> 16);
    *AOut++ = static_cast<uint8_t>(v >> 8);
    *AOut++ = static_cast<uint8_t>(v);
  }
  const size_t rest = ACount - i;
  // Must agree with the size computed by Base64Check, as AOut has exactly that room. A single
  // left-over character has only six bits and writes nothing.
  if (rest >= 2)
  {
    uint32_t v = uint32_t(values[AIn[i]]) << 18 | uint32_t(values[AIn[i + 1]]) << 12;
    if (rest == 3)
      v |= uint32_t(values[AIn[i + 2]]) << 6;
    *AOut++ = static_cast<uint8_t>(v >> 16);
    if (rest == 3)
      *AOut++ = static_cast<uint8_t>(v >> 8);
  }
}

TBytes Base64Decode(const uint8_t* AIn, size_t ACount)
{
  // Has to run before decoding because it lowers ACount as well as validating. Invalid text (-1)
  // and text without a whole byte (0) both end as an empty array; a caller that needs the
  // difference must ask Base64Check again.
  const int64_t size = Base64Check(AIn, ACount);
  if (size <= 0)
    return TBytes();
  TBytes r(static_cast<size_t>(size));
  Base64DecodeInto(AIn, ACount, r.data());
  return r;
}
} // namespace

// A member copy of the compile-time table. The macro lists eight entries at a time, and its 32
// uses must cover the offsets 0 to 248 without a gap to fill all 256 entries.
const uint8_t TVYRMimecode::DecodeTable[256] = {
#define VYR_B64_ROW(N) Base64Values.Values[N], Base64Values.Values[N + 1], Base64Values.Values[N + 2], Base64Values.Values[N + 3], \
    Base64Values.Values[N + 4], Base64Values.Values[N + 5], Base64Values.Values[N + 6], Base64Values.Values[N + 7]
    VYR_B64_ROW(0), VYR_B64_ROW(8), VYR_B64_ROW(16), VYR_B64_ROW(24), VYR_B64_ROW(32), VYR_B64_ROW(40),
    VYR_B64_ROW(48), VYR_B64_ROW(56), VYR_B64_ROW(64), VYR_B64_ROW(72), VYR_B64_ROW(80), VYR_B64_ROW(88),
    VYR_B64_ROW(96), VYR_B64_ROW(104), VYR_B64_ROW(112), VYR_B64_ROW(120), VYR_B64_ROW(128), VYR_B64_ROW(136),
    VYR_B64_ROW(144), VYR_B64_ROW(152), VYR_B64_ROW(160), VYR_B64_ROW(168), VYR_B64_ROW(176), VYR_B64_ROW(184),
    VYR_B64_ROW(192), VYR_B64_ROW(200), VYR_B64_ROW(208), VYR_B64_ROW(216), VYR_B64_ROW(224), VYR_B64_ROW(232),
    VYR_B64_ROW(240), VYR_B64_ROW(248)
#undef VYR_B64_ROW
};

int32_t TVYRMimecode::Encode(const void* ABuffer, int32_t ACount, TStream* AStream)
{
  if (!ABuffer || ACount < 1 || !AStream)
    return 0;
  // In slices of whole groups, so a large block needs no second copy of itself.
  const auto* in = static_cast<const uint8_t*>(ABuffer);
  // Must stay a multiple of 3: then padding can arise only in the last slice, and the joined
  // output equals one continuous encoding. A full slice of 12,288 bytes fills the 16,384
  // characters of the buffer exactly.
  constexpr size_t Slice = 3 * 4096;
  char out[Slice / 3 * 4];
  int32_t written = 0;
  for (size_t done = 0; done < static_cast<size_t>(ACount); done += Slice)
  {
    const size_t n = std::min(Slice, static_cast<size_t>(ACount) - done);
    const size_t length = Base64Length(n);
    Base64EncodeInto(in + done, n, out);
    AStream->WriteBuffer(out, static_cast<int64_t>(length));
    written += static_cast<int32_t>(length);
  }
  return written;
}

TMemoryStream* TVYRMimecode::Encode(const void* ABuffer, int32_t ACount)
{
  // The guard owns the new stream until Release, so it is freed if a resize or write raises.
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  // An estimate slightly above the 4/3 growth of Base64, to avoid repeated growth while writing.
  // 300 bytes reserve 420 for 400 characters; a very small input may still grow the stream. The
  // size is then set to the count really written.
  if (ACount > 0)
    stream->SetSize(int64_t(ACount) * 14 / 10);
  const int32_t n = Encode(ABuffer, ACount, stream.Get());
  stream->SetSize(n);
  stream->SetPosition(0);
  return stream.Release();
}

String TVYRMimecode::EncodeBytes(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount < 1)
    return String();
  String r(Base64Length(static_cast<size_t>(ACount)), L'\0');
  Base64EncodeInto(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount), r.data());
  return r;
}

String TVYRMimecode::EncodeBytes(const TBytes& ABytes)
{
  return EncodeBytes(ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

int32_t TVYRMimecode::EncodeString(const AnsiString& AText, TStream* AStream)
{
  return Encode(AText.data(), static_cast<int32_t>(AText.size()), AStream);
}

int32_t TVYRMimecode::EncodeString(const String& AText, TStream* AStream)
{
  // Encodes the UTF-16 units as they lie in memory, with no conversion to UTF-8. "A" is the bytes
  // 41 00 and gives "QQA=", whereas the AnsiString form would give "QQ==".
  return Encode(AText.data(), static_cast<int32_t>(AText.size() * sizeof(Char)), AStream);
}

int32_t TVYRMimecode::Decode(const AnsiChar* ABuffer, int32_t ACount, TStream* AStream)
{
  if (!ABuffer || ACount < 1)
    return 0;
  TBytes bytes = Base64Decode(reinterpret_cast<const uint8_t*>(ABuffer), static_cast<size_t>(ACount));
  if (bytes.empty())
  {
    // Empty either because the text is invalid or because it holds no whole byte.
    size_t count = static_cast<size_t>(ACount);
    // Repeats the check on a copy of the count, as Base64Check changes its argument. This
    // separates invalid text (-1) from text that simply yields no bytes (0).
    if (Base64Check(reinterpret_cast<const uint8_t*>(ABuffer), count) < 0)
      return -1;
    return 0;
  }
  // Without a stream nothing is written, but the decoded size is still returned.
  if (AStream)
    AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

bool TVYRMimecode::Decode(const AnsiString& AText, TStream* AStream)
{
  if (!AStream)
    return false;
  // The old content is dropped before the text is checked, so the stream is empty after a failure.
  // On success it holds just the decoded bytes and is rewound; empty text also succeeds, with an
  // empty stream.
  AStream->SetSize(0);
  AStream->SetPosition(0);
  const int32_t n = Decode(AText.data(), static_cast<int32_t>(AText.size()), AStream);
  if (n < 0)
    return false;
  AStream->SetSize(n);
  AStream->SetPosition(0);
  return true;
}

TBytes TVYRMimecode::DecodeBytes(const AnsiString& AText)
{
  return Base64Decode(reinterpret_cast<const uint8_t*>(AText.data()), AText.size());
}

TBytes TVYRMimecode::DecodeBytes(const String& AText)
{
  // A unit above 255 is no Base64 character; its low byte must not pass for one.
  AnsiString bytes(AText.size(), '\0');
  for (size_t i = 0; i < AText.size(); ++i)
  {
    if (AText[i] > 0xFF)
      return TBytes();
    bytes[i] = static_cast<AnsiChar>(AText[i]);
  }
  return DecodeBytes(bytes);
}

// ---------------------------------------------------------------------------------------------
// Punycode

VYR_IMPLEMENT_CLASS(TVYRPunycode, TObject)

namespace
{
// Limit of the counters delta, i and w; code points themselves are UTF-16 units and stop at
// FFFF.
constexpr uint64_t PunycodeMaxInt = 0xFFFFFFFF;
constexpr uint32_t PunycodeMaxCodePoint = 0xFFFF;

inline int32_t PunycodeThreshold(int32_t K, int32_t ABias)
{
  using P = TVYRPunycode;
  // The threshold for the digit at weight position K: K - ABias limited to the range TMin to TMax.
  // Encoder and decoder must compute it alike, since it decides where a variable-length number
  // ends.
  return K <= ABias ? P::TMin : (K >= ABias + P::TMax ? P::TMax : K - ABias);
}
} // namespace

// Chooses the bias for the next number from the size of the last delta, so that numbers of similar
// size need few digits. Both directions call it with the same delta and the same count of points;
// any difference would make all later digits decode wrongly.
int32_t TVYRPunycode::AdaptBias(int32_t ADelta, int32_t ANumPoints, bool AFirstTime)
{
  uint32_t delta = static_cast<uint32_t>(ADelta);
  // The first delta includes the jump from InitialN to the first encoded character and says little
  // about later ones, so it is divided by Damp instead of 2.
  delta = AFirstTime ? delta / Damp : delta / 2;
  delta += delta / static_cast<uint32_t>(std::max(ANumPoints, 1));
  int32_t k = 0;
  while (delta > ((Base - TMin) * TMax) / 2)
  {
    delta /= Base - TMin;
    k += Base;
  }
  return k + static_cast<int32_t>((Base - TMin + 1) * delta / (delta + Skew));
}

AnsiChar TVYRPunycode::EncodeDigit(int32_t ADigit)
{
  // Values 0 to 25 are 'a' to 'z' and 26 to 35 are '0' to '9'. Output is in small letters;
  // DecodeDigit accepts capitals as well.
  return static_cast<AnsiChar>(ADigit < 26 ? 'a' + ADigit : '0' + ADigit - 26);
}

int32_t TVYRPunycode::DecodeDigit(AnsiChar AChar)
{
  if (AChar >= '0' && AChar <= '9')
    return AChar - '0' + 26;
  if (AChar >= 'a' && AChar <= 'z')
    return AChar - 'a';
  if (AChar >= 'A' && AChar <= 'Z')
    return AChar - 'A';
  // Base is one more than the largest digit and so marks a character that is no digit; Decode
  // tests for it.
  return Base;
}

TVYRPunycodeStatus TVYRPunycode::Encode(const Char* AInput, int32_t ACount, int32_t& AOutputLength, AnsiChar* AOutput)
{
  if (!AInput || ACount <= 0)
    return apcErrorBadInput;
  // With no output buffer the call only measures: the incoming AOutputLength is ignored and put
  // just counts. With a buffer, AOutputLength is its capacity on entry. It is set to the used
  // length only on success.
  const int64_t capacity = AOutput ? AOutputLength : INT32_MAX;
  int64_t out = 0;
  auto put = [&](AnsiChar C) {
    if (out >= capacity)
      return false;
    if (AOutput)
      AOutput[out] = C;
    ++out;
    return true;
  };

  for (int32_t j = 0; j < ACount; ++j)
    if (AInput[j] < 0x80 && !put(static_cast<AnsiChar>(AInput[j])))
      return apcErrorInsufficientBuffer;
  // b stays the number of ASCII units copied, while h counts the units handled so far. h == b
  // later identifies the first encoded unit.
  const int64_t b = out;
  int64_t h = b;
  if (b > 0 && !put(Delimiter))
    return apcErrorInsufficientBuffer;

  uint32_t n = InitialN;
  uint64_t delta = 0;
  int32_t bias = InitialBias;
  while (h < ACount)
  {
    // One above the largest unit, so that the search below always finds a smaller one. As h <
    // ACount, some unit at or above n is still waiting.
    uint32_t m = PunycodeMaxCodePoint + 1;
    for (int32_t j = 0; j < ACount; ++j)
      if (AInput[j] >= n && AInput[j] < m)
        m = AInput[j];
    // Tested by division before the multiplication, so delta cannot pass the limit. Moving n up to
    // m skips h + 1 insertion places for every code value in between.
    if ((m - n) > (PunycodeMaxInt - delta) / static_cast<uint64_t>(h + 1))
      return apcErrorOverflow;
    delta += static_cast<uint64_t>(m - n) * static_cast<uint64_t>(h + 1);
    n = m;
    for (int32_t j = 0; j < ACount; ++j)
    {
      const uint32_t c = AInput[j];
      // Each smaller unit is already in the decoder's text, so passing it moves the insertion
      // place one further.
      if (c < n && ++delta > PunycodeMaxInt)
        return apcErrorOverflow;
      if (c == n)
      {
        // Writes delta as a number of variable length, lowest digit first; a digit below its
        // threshold ends it. With the standard Punycode parameters, U+00FC alone has delta 252 -
        // 128 = 124. That gives digit 1 + 123 % 35 = 19 ('t'), then 3 ('d'), then 0 ('a'): "tda".
        uint64_t q = delta;
        for (int32_t k = Base;; k += Base)
        {
          const int32_t t = PunycodeThreshold(k, bias);
          if (q < static_cast<uint64_t>(t))
            break;
          if (!put(EncodeDigit(static_cast<int32_t>(t + (q - t) % (Base - t)))))
            return apcErrorInsufficientBuffer;
          q = (q - t) / (Base - t);
        }
        if (!put(EncodeDigit(static_cast<int32_t>(q))))
          return apcErrorInsufficientBuffer;
        bias = AdaptBias(static_cast<int32_t>(delta), static_cast<int32_t>(h + 1), h == b);
        delta = 0;
        ++h;
      }
    }
    // Carries the place past the end of the text over to the start of the next code value,
    // matching the step of n below.
    ++delta;
    ++n;
  }
  AOutputLength = static_cast<int32_t>(out);
  return apcOK;
}

bool TVYRPunycode::Encode(const String& AText, AnsiString& AOutput)
{
  AOutput.clear();
  const int32_t count = static_cast<int32_t>(AText.size());
  // Pure ASCII text, and so empty text too, returns false with an empty output: there is nothing
  // to encode. EncodeDomain relies on this to leave such labels without a prefix.
  if (std::all_of(AText.begin(), AText.end(), [](Char c) { return c < 0x80; }))
    return false;
  int32_t length = 0;
  // The first pass finds the exact length, the second fills a buffer of that size.
  if (Encode(AText.data(), count, length, nullptr) != apcOK)
    return false;
  AOutput.resize(static_cast<size_t>(length));
  if (Encode(AText.data(), count, length, AOutput.data()) != apcOK)
  {
    AOutput.clear();
    return false;
  }
  return true;
}

AnsiString TVYRPunycode::Encode(const String& AText)
{
  AnsiString r;
  return Encode(AText, r) ? r : vyAString(AText);
}

TVYRPunycodeStatus TVYRPunycode::Decode(const AnsiChar* AInput, int32_t ACount, int32_t& AOutputLength, Char* AOutput)
{
  if (!AInput || ACount <= 0)
    return apcErrorBadInput;
  const int64_t capacity = AOutput ? AOutputLength : INT32_MAX;
  // The basic part ends at the last delimiter.
  int32_t b = 0;
  for (int32_t j = 0; j < ACount; ++j)
    if (AInput[j] == Delimiter)
      b = j;
  if (b > capacity)
    return apcErrorInsufficientBuffer;
  for (int32_t j = 0; j < b; ++j)
  {
    if (static_cast<uint8_t>(AInput[j]) >= 0x80)
      return apcErrorBadInput;
    if (AOutput)
      AOutput[j] = static_cast<Char>(AInput[j]);
  }
  int64_t out = b;

  uint64_t n = InitialN;
  uint64_t i = 0;
  int32_t bias = InitialBias;
  // Starts behind the delimiter, or at the first character when there is no basic part. Text that
  // ends with its delimiter has no numbers to read and yields just the basic part.
  for (int32_t in = b > 0 ? b + 1 : 0; in < ACount;)
  {
    const uint64_t oldi = i;
    uint64_t w = 1;
    for (int32_t k = Base;; k += Base)
    {
      if (in >= ACount)
        return apcErrorBadInput;
      const int32_t digit = DecodeDigit(AInput[in++]);
      if (digit >= Base)
        return apcErrorBadInput;
      // Checks the sum before it is made, so i stays within the 32-bit limit; the test on w
      // further down does the same for the weight.
      if (static_cast<uint64_t>(digit) > (PunycodeMaxInt - i) / w)
        return apcErrorOverflow;
      i += static_cast<uint64_t>(digit) * w;
      const int32_t t = PunycodeThreshold(k, bias);
      // A digit below its threshold is the last of its number. "tda" has the digits 19, 3 and 0,
      // so i = 19 + 3 * 35 + 0 = 124 under the standard parameters.
      if (digit < t)
        break;
      if (w > PunycodeMaxInt / static_cast<uint64_t>(Base - t))
        return apcErrorOverflow;
      w *= static_cast<uint64_t>(Base - t);
    }
    bias = AdaptBias(static_cast<int32_t>(i - oldi), static_cast<int32_t>(out + 1), oldi == 0);
    // i holds code value and place together: there are out + 1 places for each value. The quotient
    // raises n and the remainder is the place, so 124 in an empty text gives 128 + 124 = U+00FC at
    // place 0.
    n += i / static_cast<uint64_t>(out + 1);
    if (n > PunycodeMaxCodePoint)
      return apcErrorOverflow;
    i %= static_cast<uint64_t>(out + 1);
    if (out >= capacity)
      return apcErrorInsufficientBuffer;
    if (AOutput)
    {
      // Opens a gap at the insertion place; the ranges overlap, hence memmove. The capacity test
      // above guarantees room for the one extra unit.
      std::memmove(AOutput + i + 1, AOutput + i, static_cast<size_t>(out - static_cast<int64_t>(i)) * sizeof(Char));
      AOutput[i] = static_cast<Char>(n);
    }
    // The next number counts from behind the inserted character, as the encoder does.
    ++i;
    ++out;
  }
  AOutputLength = static_cast<int32_t>(out);
  return apcOK;
}

String TVYRPunycode::Decode(const AnsiString& AText)
{
  const int32_t count = static_cast<int32_t>(AText.size());
  int32_t length = 0;
  // A result as long as the input is treated as not encoded. It and any error lead to the last
  // line, which returns the text converted but otherwise unchanged.
  if (Decode(AText.data(), count, length, nullptr) == apcOK && length != count)
  {
    String r(static_cast<size_t>(length), L'\0');
    if (length == 0 || Decode(AText.data(), count, length, r.data()) == apcOK)
      return r;
  }
  return vyString(AText);
}

AnsiString TVYRPunycode::EncodeDomain(const String& AText)
{
  AnsiString r;
  AnsiString label;
  vyExplodeString(AText, String(1, L'.'), [&](const Char* AFirst, const Char* ALast, bool&) {
    if (!r.empty())
      r += '.';
    const String part(AFirst, ALast);
    if (Encode(part, label))
    {
      r += "xn--";
      r += label;
    }
    else
      r += vyAString(part);
  });
  return r;
}

String TVYRPunycode::DecodeDomain(const AnsiString& AText)
{
  String r;
  vyExplodeString(AText, AnsiString(1, '.'), [&](const AnsiChar* AFirst, const AnsiChar* ALast, bool&) {
    if (!r.empty())
      r += L'.';
    const AnsiString part(AFirst, ALast);
    // Setting bit 0x20 makes the comparison of the two letters ignore case, so "XN--" is
    // recognised as well.
    if (part.size() >= 4 && (part[0] | 0x20) == 'x' && (part[1] | 0x20) == 'n' && part[2] == '-' && part[3] == '-')
      r += Decode(part.substr(4));
    else
      r += vyString(part);
  });
  return r;
}

// ---------------------------------------------------------------------------------------------
// Transliteration

VYR_IMPLEMENT_CLASS(TVYRTranslit, TObject)

namespace
{
// The letters of the table, in its order.
constexpr const Char* TranslitLetters = L"\x0430\x0431\x0432\x0433\x0434\x0435\x0451\x0436\x0437\x0438\x0439\x043A"
                                        L"\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446"
                                        L"\x0447\x0448\x0449\x044C\x044B\x044A\x044D\x044E\x044F";

// The table index of a Cyrillic letter of either case, or -1; sets AUpper for capitals.
int32_t TranslitIndex(Char C, bool& AUpper)
{
  AUpper = false;
  // U+0401 and its small form U+0451 lie outside the continuous alphabet ranges and need their own
  // tests. For the other letters, the capital is 0x20 below the small one.
  if (C == 0x0401 || (C >= 0x0410 && C <= 0x042F))
  {
    AUpper = true;
    C = C == 0x0401 ? 0x0451 : static_cast<Char>(C + 0x20);
  }
  else if (C != 0x0451 && (C < 0x0430 || C > 0x044F))
    return -1;
  const Char* p = std::wcschr(TranslitLetters, C);
  return p ? static_cast<int32_t>(p - TranslitLetters) : -1;
}

inline Char AsciiLower(Char C)
{
  return C >= L'A' && C <= L'Z' ? static_cast<Char>(C + 0x20) : C;
}

// The first table entry of exactly ALength characters equal to the text there ignoring case.
int32_t TranslitMatch(const Char* AText, size_t ALength)
{
  // An entry counts only when text and entry end together, so a search with one character cannot
  // match a longer entry. If two letters share a spelling, the earlier one wins. The index fits
  // TranslitLetters, which lists 33 letters in the same order.
  for (int32_t i = 0; i < 33; ++i)
  {
    const Char* latin = TVYRTranslit::Translit[i];
    size_t j = 0;
    while (j < ALength && latin[j] && latin[j] == AsciiLower(AText[j]))
      ++j;
    if (j == ALength && latin[j] == 0)
      return i;
  }
  return -1;
}
} // namespace

String TVYRTranslit::Encode(const String& AText)
{
  TVYRPooledStringBuilder b(vyLength(AText) + 8);
  for (Char c : AText)
  {
    bool upper;
    const int32_t index = TranslitIndex(c, upper);
    if (index < 0)
    {
      b->Append(c);
      continue;
    }
    const Char* latin = Translit[index];
    // Starts as true for a small letter, which switches the raising off for the whole entry.
    bool raised = !upper;
    for (const Char* p = latin; *p; ++p)
    {
      // Only the first character that has a capital is raised ('Щ' gives 'Sch', 'Ь' stays "'").
      if (!raised && *p >= L'a' && *p <= L'z')
      {
        b->Append(static_cast<Char>(*p - 0x20));
        raised = true;
      }
      else
        b->Append(*p);
    }
  }
  return b->ToString();
}

String TVYRTranslit::Decode(const String& AText)
{
  const size_t n = AText.size();
  TVYRPooledStringBuilder b(vyLength(AText));
  for (size_t i = 0; i < n;)
  {
    const Char c = AText[i];
    // The first character alone decides the case of the result, so "Sch" and "SCH" both give a
    // capital. A sign such as "'" has no case and comes back as a small letter.
    const bool upper = c < 0x80 ? (c >= L'A' && c <= L'Z') : vyLowerCase(c) != c;
    int32_t index = -1;
    // Tries the longest piece first, up to three characters or what is left. Otherwise the start
    // of "sch" could be taken for a shorter entry.
    size_t length = std::min<size_t>(3, n - i);
    for (; length > 0; --length)
      if ((index = TranslitMatch(AText.data() + i, length)) >= 0)
        break;
    if (index < 0)
    {
      b->Append(c);
      ++i;
      continue;
    }
    Char letter = TranslitLetters[index];
    if (upper)
      letter = letter == 0x0451 ? Char(0x0401) : static_cast<Char>(letter - 0x20);
    b->Append(letter);
    // A match has at least one character, so the loop always moves on.
    i += length;
  }
  return b->ToString();
}

