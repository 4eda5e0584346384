/*
 * Checks the text encoding helpers with Google Test: hex, Base64, Punycode, Cyrillic
 * transliteration, the encoding registry with mark detection and file loading, and the raw code
 * page and UTF-8 conversions. Tests mostly walk a table of inputs and expected results, often
 * sending one input through several overloads (pointer and length, string, stream) that must
 * agree. The helpers in the unnamed namespaces build streams and temporary files, free them at
 * scope end and turn stream contents into byte vectors for comparison. Tests share process-wide
 * state through the encoding registry and DefaultCodePage, so the one test that changes the latter
 * does so in a restoring scope.
 */
#include "VYR.Utils.Strings.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "TestUtils.h"

#include <random>
#include <thread>

namespace
{
// A file in the temporary folder, deleted with the fixture.
class TTempFile
{
public:
  // Passing 0 as the unique number makes GetTempFileNameW pick an unused name and create the file,
  // so the name is already reserved when Write replaces the empty file.
  explicit TTempFile(const TBytes& AContent = {})
  {
    Char folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"enc", 0, name);
    FName = name;
    Write(AContent);
  }
  ~TTempFile() { DeleteFileW(FName.c_str()); }
  const String& Name() const { return FName; }
  void Write(const TBytes& AContent) const
  {
    TFileStream* f = New<TFileStream>(FName, fmCreate);
    f->WriteBuffer(AContent.data(), static_cast<int64_t>(AContent.size()));
    f->Free();
  }
  TBytes Read() const
  {
    TFileStream* f = New<TFileStream>(FName, fmOpenRead);
    // The buffer takes its length from the stream, so the ReadBuffer call below asks for exactly
    // the whole file. An empty file gives an empty vector.
    TBytes r(static_cast<size_t>(f->Size()));
    f->ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
    f->Free();
    return r;
  }

private:
  String FName;
};

// Owns a class-library object for the length of a test.
template <class T>
struct TOwned
{
  // The destructor frees this pointer unconditionally, so each object belongs in one holder only
  // and must not be freed by the test as well.
  T* Object;
  explicit TOwned(T* AObject) : Object(AObject) {}
  ~TOwned() { Object->Free(); }
  T* operator->() const { return Object; }
  // Lets a holder be passed where a plain pointer is expected, as in StreamBytes(s).
  operator T*() const { return Object; }
};

// Reads the whole stream from 0 and then puts the position back, so a test can look at the
// contents without disturbing what it checks or writes next.
TBytes StreamBytes(TStream* AStream)
{
  const int64_t position = AStream->Position();
  TBytes r(static_cast<size_t>(AStream->Size()));
  AStream->SetPosition(0);
  AStream->ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  AStream->SetPosition(position);
  return r;
}

// A plain literal converts to AnsiString only up to its first NUL. Data with embedded zeros must
// come in as an AnsiString built with an explicit length.
TBytes Bytes(const AnsiString& S)
{
  return TBytes(S.begin(), S.end());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Hexadecimal

TEST(Hexcode, Encode)
{
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ("00ab7fff", U8(TVYRHexcode::Encode(bytes, 4)));
  EXPECT_EQ("", U8(TVYRHexcode::Encode(bytes, 0)));
  EXPECT_EQ("ab", U8(TVYRHexcode::Encode(uint8_t(0xAB))));
  // 0xE9 is negative in a signed char. The result must still be the two digits of the byte, not
  // those of a sign-extended value.
  EXPECT_EQ("e9", U8(TVYRHexcode::Encode(AnsiChar('\xE9'))));
  // A Char gives four digits, high byte first, whatever its value; 0x00FE below keeps its leading
  // zeros.
  EXPECT_EQ("20ac", U8(TVYRHexcode::Encode(Char(0x20AC))));
  // Six zeroed units leave room behind the four digits, so String(out) ends correctly whether or
  // not the encoder writes a terminator. The returned pointer is the place just after the last
  // digit.
  Char out[6] = {};
  EXPECT_EQ(out + 4, TVYRHexcode::Encode(Char(0x00FE), out));
  EXPECT_EQ("00fe", U8(String(out)));
  // An AnsiString is encoded byte by byte, while a String goes through UTF-8 first: U+20AC becomes
  // the bytes E2 82 AC and so six digits.
  EXPECT_EQ("41ff", U8(TVYRHexcode::EncodeString(AnsiString("A\xFF"))));
  EXPECT_EQ("e282ac", U8(TVYRHexcode::EncodeString(String(L"\x20AC"))));
}

TEST(Hexcode, EncodeStreamAndFile)
{
  // A memory stream is read in place whatever its position; others from position 0.
  TOwned<TMemoryStream> memory(New<TMemoryStream>());
  memory->WriteBuffer("\x01\x02\x03", 3);
  EXPECT_EQ("010203", U8(TVYRHexcode::Encode(memory.Object)));
  EXPECT_EQ(3, memory->Position());

  // Multiplying by 7 and keeping the low byte runs through all 256 byte values before repeating,
  // so the 400000 expected digits cover each value.
  TBytes big(200000);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 7);
  TTempFile file(big);
  String expected = TVYRHexcode::Encode(big.data(), static_cast<int32_t>(big.size()));
  {
    // The inner scope frees this stream before EncodeFile opens the same file and before the
    // fixture deletes it.
    TOwned<TFileStream> f(New<TFileStream>(file.Name(), fmOpenRead));
    // A start at 1000 must make no difference: the expected text covers the file from its first
    // byte.
    f->SetPosition(1000);
    EXPECT_EQ(expected, TVYRHexcode::Encode(f.Object));
  }
  EXPECT_EQ(expected, TVYRHexcode::EncodeFile(file.Name()));

  // The folder exists and only the file does not, so the system error is "file not found" rather
  // than "path not found".
  const String missing = file.Name() + L".missing";
  ExpectRaises<EFOpenError>([&] { TVYRHexcode::EncodeFile(missing); },
      Format(L"Cannot open file \"%s\". %s", {missing, SysErrorMessage(ERROR_FILE_NOT_FOUND)}));
}

TEST(Hexcode, DecodeDigits)
{
  uint8_t v = 99;
  const struct
  {
    Char Digit;
    // -1 marks a character that must be refused. 0xFF10 is the fullwidth zero, a digit in Unicode
    // but not a hex digit.
    int Value;
  } digits[] = {{L'0', 0}, {L'9', 9}, {L'a', 10}, {L'f', 15}, {L'A', 10}, {L'F', 15}, {L'g', -1}, {L'G', -1}, {L' ', -1},
      {0xFF10, -1}};
  for (const auto& d : digits)
  {
    // 99 is outside the range of a digit, so finding it afterwards proves that a refused character
    // leaves the output variable alone.
    v = 99;
    EXPECT_EQ(d.Value >= 0, TVYRHexcode::Decode(d.Digit, v)) << int(d.Digit);
    EXPECT_EQ(d.Value >= 0 ? d.Value : 99, v) << int(d.Digit);
  }
  // The first digit is the high half: 10 * 16 + 11 = 171 = 0xAB.
  EXPECT_TRUE(TVYRHexcode::Decode(L'A', L'B', v));
  EXPECT_EQ(0xAB, v);
  EXPECT_EQ(0xAB, TVYRHexcode::Decode(L'a', L'b'));
  EXPECT_FALSE(TVYRHexcode::Decode(L'a', L'x', v));
  // The overload that returns the byte gives 0 for a bad pair, the same as for "00". Callers that
  // must tell them apart need the overload with the bool result.
  EXPECT_EQ(0, TVYRHexcode::Decode(L'x', L'0'));
}

TEST(Hexcode, DecodeIntoStream)
{
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->WriteBuffer("abcdef", 6);
  s->SetPosition(2);
  EXPECT_TRUE(TVYRHexcode::Decode(String(L"00AB"), s.Object));
  EXPECT_EQ(4, s->Position());
  // Decoding overwrites in place: two bytes replace "cd" at offsets 2 and 3, the position ends at
  // 4 and "ef" survives. The literal is split because "e" and "f" would otherwise be read as part
  // of the \xAB escape.
  EXPECT_EQ(Bytes(AnsiString("ab\x00\xAB" "ef", 6)), StreamBytes(s));

  // Writing past the end grows the stream.
  s->SetPosition(5);
  // Three bytes from position 5 end at 8, two past the old size of 6.
  EXPECT_TRUE(TVYRHexcode::Decode(String(L"313233"), s.Object));
  EXPECT_EQ(8, s->Size());

  // Odd length, empty text and a nil stream fail without touching anything.
  s->SetPosition(2);
  EXPECT_FALSE(TVYRHexcode::Decode(String(L"abc"), s.Object));
  EXPECT_FALSE(TVYRHexcode::Decode(String(), s.Object));
  EXPECT_FALSE(TVYRHexcode::Decode(String(L"00"), nullptr));
  EXPECT_EQ(8, s->Size());

  // A bad pair cuts the stream back to where decoding began, with nothing of the text written.
  for (const wchar_t* bad : {L"zz", L"0011zz", L"0\x0661"})
  {
    // The contents are rebuilt on each pass because the failure before has cut the stream.
    // "0011zz" has two good pairs ahead of the bad one, and U+0661 is an Arabic-Indic digit that
    // must not pass for "1".
    s->SetSize(0);
    s->WriteBuffer("abcdef", 6);
    s->SetPosition(2);
    EXPECT_FALSE(TVYRHexcode::Decode(String(bad), s.Object)) << U8(bad);
    EXPECT_EQ(2, s->Position());
    // The cut also drops the old bytes behind the start: "cdef" is gone, not restored.
    EXPECT_EQ(Bytes("ab"), StreamBytes(s));
  }
}

TEST(Hexcode, DecodeString)
{
  // The digits are read as UTF-8 bytes: E2 82 AC is U+20AC, then 20 is a space and 78 is "x".
  EXPECT_EQ(U8(L"\x20AC x"), U8(TVYRHexcode::DecodeString(L"E282AC2078")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"e282a")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"zz")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"")));
  // Bad hex gives an empty string, but good hex with bad UTF-8 raises. C3 opens a two-byte
  // sequence and 28 is not a continuation byte.
  ExpectRaises<EEncodingError>([] { TVYRHexcode::DecodeString(L"c328"); },
      L"No mapping for the Unicode character exists in the target multi-byte code page.");
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Mimecode, KnownValues)
{
  const struct
  {
    const char* Plain;
    const char* Encoded;
  } cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="}};
  for (const auto& c : cases)
  {
    const TBytes plain = Bytes(c.Plain);
    // "Man" is 4D 61 6E, which splits into the six-bit values 19, 22, 5, 46 and so "TWFu". The
    // bytes FB FF give 62, 63, 60, which pins "+" and "/" as the last two letters of the alphabet.
    EXPECT_EQ(c.Encoded, U8(TVYRMimecode::EncodeBytes(plain))) << c.Plain;
    EXPECT_EQ(plain, TVYRMimecode::DecodeBytes(AnsiString(c.Encoded))) << c.Encoded;
    EXPECT_EQ(plain, TVYRMimecode::DecodeBytes(String(c.Encoded, c.Encoded + strlen(c.Encoded)))) << c.Encoded;
  }
  // Unpadded last groups, and "=" inside the text read as the value 0.
  EXPECT_EQ(Bytes("Ma"), TVYRMimecode::DecodeBytes(AnsiString("TWE")));
  // "TQ" holds the values 19 and 16, twelve bits in all; the first eight are 4D and the four left
  // over are dropped.
  EXPECT_EQ(Bytes("M"), TVYRMimecode::DecodeBytes(AnsiString("TQ")));
  // Only a padded group at the end is shortened. Here "TQ==" is followed by more text, so it
  // yields its full three bytes, 4D 00 00.
  EXPECT_EQ(Bytes(AnsiString("M\0\0Man", 6)), TVYRMimecode::DecodeBytes(AnsiString("TQ==TWFu")));
  // UTF-16 little-endian bytes of the text.
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  // The result is the number of characters this call wrote, not the stream's size: the second call
  // returns 4 as well, although the stream then holds 8. "A" is the two bytes 41 00, hence the
  // padding in "QQA=".
  EXPECT_EQ(4, TVYRMimecode::EncodeString(String(L"A"), s.Object));
  EXPECT_EQ(4, TVYRMimecode::EncodeString(AnsiString("Man"), s.Object));
  EXPECT_EQ(Bytes("QQA=TWFu"), StreamBytes(s));
}

TEST(Mimecode, InvalidInput)
{
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside "T\0Fu"; a plain literal would end after "T". Blanks, line
  // breaks and the "-" of the URL alphabet are refused, not skipped.
  for (const AnsiString& text : {"TW E="s, "TWFu\r\n"s, "TW-u"s, "TWFu\x80"s, "T\0Fu"s})
  {
    const char* bad = text.c_str();
    EXPECT_TRUE(TVYRMimecode::DecodeBytes(text).empty()) << bad;
    TOwned<TMemoryStream> s(New<TMemoryStream>());
    s->WriteBuffer("keep", 4);
    // The two overloads treat the stream differently on failure. The pointer form returns -1 and
    // leaves "keep" in place, while the AnsiString form empties the stream before it reports
    // false.
    EXPECT_EQ(-1, TVYRMimecode::Decode(text.data(), static_cast<int32_t>(text.size()), s.Object)) << bad;
    EXPECT_EQ(4, s->Size()) << "nothing written for " << bad;
    EXPECT_FALSE(TVYRMimecode::Decode(text, s.Object));
    EXPECT_EQ(0, s->Size()) << "left empty for " << bad;
  }
  // A unit above 255 is not taken for its low byte ('\x0154' would otherwise read as 'T').
  EXPECT_TRUE(TVYRMimecode::DecodeBytes(String(L"\x0154WFu")).empty());
  // Empty input is a success with 0 bytes written, and the stream may then be null. It is told
  // from bad input by 0 against -1.
  EXPECT_EQ(0, TVYRMimecode::Decode("", 0, nullptr));
}

TEST(Mimecode, StreamsAndLargeBlocks)
{
  // Sizes around the encoder's internal slice and its group boundaries.
  std::mt19937 random(5);
  // 12288 is a multiple of 3, so it ends on a whole group; 12287 and 12290 leave two bytes over
  // and 12289 leaves one. The generator has a fixed seed, so a failing size fails again with the
  // same bytes.
  for (int32_t size : {1, 2, 3, 4, 12287, 12288, 12289, 12290, 100001})
  {
    TBytes data(static_cast<size_t>(size));
    for (auto& b : data)
      b = static_cast<uint8_t>(random());
    // Encode returns a new stream that the caller must free, positioned at the start.
    TOwned<TMemoryStream> encoded(TVYRMimecode::Encode(data.data(), size));
    // Integer division rounds up to whole groups of three: size 4 gives (4 + 2) / 3 * 4 = 8, and
    // 100001 gives 33334 * 4 = 133336.
    const int64_t length = (size + 2) / 3 * 4;
    EXPECT_EQ(length, encoded->Size()) << size;
    EXPECT_EQ(0, encoded->Position());
    const TBytes text = StreamBytes(encoded);
    EXPECT_EQ(String(text.begin(), text.end()), TVYRMimecode::EncodeBytes(data)) << size;

    TOwned<TMemoryStream> decoded(New<TMemoryStream>());
    // The 28 old bytes outlast the small cases, so the comparison fails if Decode only overwrites.
    // It must replace the contents from offset 0 whatever the position was, and leave the position
    // at 0.
    decoded->WriteBuffer("old contents that are longer", 28);
    decoded->SetPosition(5);
    ASSERT_TRUE(TVYRMimecode::Decode(AnsiString(text.begin(), text.end()), decoded.Object));
    EXPECT_EQ(0, decoded->Position());
    EXPECT_EQ(data, StreamBytes(decoded)) << size;
  }
  // A count of 0 still returns a stream, an empty one, that has to be freed.
  TOwned<TMemoryStream> empty(TVYRMimecode::Encode("x", 0));
  EXPECT_EQ(0, empty->Size());
}

// ---------------------------------------------------------------------------------------------
// Punycode

TEST(Punycode, Labels)
{
  // Reference values of RFC 3492 encoders.
  const struct
  {
    // Labels are encoded as given, with no case folding: U+00FC and U+00DC have different results,
    // "tda" and "wca".
    const wchar_t* Label;
    // The bare encoding without the "xn--" prefix, which belongs to the domain functions. For
    // "bcher-kva" the basic letters come first. The number behind the hyphen is (252 - 128) * 6 +
    // 1 = 745: 124 code point steps over six insertion places, then place 1. Its digits are 10,
    // 21, 0, written "kva".
    const char* Encoded;
  } cases[] = {
      {L"b\x00FC" L"cher", "bcher-kva"},
      {L"\x00FC-x", "-x-wka"},
      {L"-\x00FC", "--eha"},
      {L"a-b-\x00FC", "a-b--3ra"},
      {L"\x00FC", "tda"},
      {L"\x00DC", "wca"},
      {L"abcdefghij\x4E2D", "abcdefghij-4t2p"},
      {L"3\x5E74" L"B\x7D44\x91D1\x516B\x5148\x751F", "3B-ww4c5e180e575a65lsy2b"},
      {L"\x4ED6\x4EEC\x4E3A\x4EC0\x4E48\x4E0D\x8BF4\x4E2D\x6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {L"\x043F\x043E\x0447\x0435\x043C\x0443\x0436\x0435\x043E\x043D\x0438\x043D\x0435\x0433\x043E\x0432\x043E"
       L"\x0440\x044F\x0442\x043F\x043E\x0440\x0443\x0441\x0441\x043A\x0438",
          "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
  };
  for (const auto& c : cases)
  {
    AnsiString encoded;
    EXPECT_TRUE(TVYRPunycode::Encode(String(c.Label), encoded)) << c.Encoded;
    EXPECT_EQ(c.Encoded, encoded);
    EXPECT_EQ(U8(c.Label), U8(TVYRPunycode::Decode(AnsiString(c.Encoded))));
  }
  // Digits may come in upper case.
  EXPECT_EQ(U8(L"b\x00FC" L"cher"), U8(TVYRPunycode::Decode(AnsiString("bcher-KVA"))));
  // Plain ASCII needs no encoding.
  AnsiString out = "stale";
  // False here means that there was nothing to encode, and the old contents of the output are
  // cleared. The overload that returns a string gives the label itself instead, so its result can
  // be used directly.
  EXPECT_FALSE(TVYRPunycode::Encode(String(L"example"), out));
  EXPECT_EQ("", out);
  EXPECT_EQ("example", TVYRPunycode::Encode(String(L"example")));
  EXPECT_FALSE(TVYRPunycode::Encode(String(), out));
  // UTF-16 units are code points here, so a surrogate pair survives the trip.
  const String emoji = L"a\xD83D\xDE00";
  // The two halves go in as separate values, so the text differs from that of an encoder working
  // on whole code points. Only the round trip is checked here.
  ASSERT_TRUE(TVYRPunycode::Encode(emoji, out));
  EXPECT_EQ(U8(emoji), U8(TVYRPunycode::Decode(out)));
  // The largest unit still decodes.
  EXPECT_EQ(U8(L"a\xFFFF"), U8(TVYRPunycode::Decode(AnsiString("a-u10i"))));
}

TEST(Punycode, StatusAndBuffers)
{
  const String label = L"b\x00FC" L"cher";
  int32_t length = 0;
  // With a null buffer the call only measures: the length passed in is not taken as a capacity,
  // and 9 comes back for "bcher-kva".
  EXPECT_EQ(apcOK, TVYRPunycode::Encode(label.data(), 6, length, nullptr));
  EXPECT_EQ(9, length);
  AnsiChar small[8];
  // With a buffer, length is the capacity going in, so it has to be set again before each call.
  // Eight is one too few.
  length = 8;
  EXPECT_EQ(apcErrorInsufficientBuffer, TVYRPunycode::Encode(label.data(), 6, length, small));
  AnsiChar exact[9];
  length = 9;
  EXPECT_EQ(apcOK, TVYRPunycode::Encode(label.data(), 6, length, exact));
  // The text fills all nine places and leaves none for a terminator, so the string is built with
  // an explicit count.
  EXPECT_EQ("bcher-kva", AnsiString(exact, 9));
  EXPECT_EQ(apcErrorBadInput, TVYRPunycode::Encode(label.data(), 0, length, nullptr));

  Char units[6];
  // Decoding counts capacity in UTF-16 units, not in input bytes: nine bytes give six units, so 5
  // fails and 6 is enough.
  length = 5;
  EXPECT_EQ(apcErrorInsufficientBuffer, TVYRPunycode::Decode("bcher-kva", 9, length, units));
  length = 6;
  EXPECT_EQ(apcOK, TVYRPunycode::Decode("bcher-kva", 9, length, units));
  EXPECT_EQ(U8(label), U8(String(units, 6)));

  const struct
  {
    const char* Input;
    TVYRPunycodeStatus Status;
  } bad[] = {
      {"", apcErrorBadInput},
      {"b\xC3-kva", apcErrorBadInput}, // non-basic byte in the basic part
      {"bcher-k!a", apcErrorBadInput}, // not a digit
      {"bcher-kv", apcErrorBadInput},  // digits end inside a number
      {"-abc", apcErrorBadInput},      // a hyphen in the digits
      {"99999999999", apcErrorOverflow},
      {"2n7c", apcErrorOverflow}, // U+10000: past what one unit holds
  };
  for (const auto& b : bad)
  {
    // The null buffer turns off the capacity check, so a length of 0 cannot hide the expected
    // status behind the one for a buffer that is too small.
    length = 0;
    EXPECT_EQ(b.Status, TVYRPunycode::Decode(b.Input, static_cast<int32_t>(strlen(b.Input)), length, nullptr)) << b.Input;
  }
  // Failed decoding gives the input back, widened from the ANSI code page.
  EXPECT_EQ("bcher-k!a", U8(TVYRPunycode::Decode(AnsiString("bcher-k!a"))));

  // Digits 0 to 25 are "a" to "z" and 26 to 35 are "0" to "9". Decoding takes both letter cases
  // and returns 36, one past the largest digit, for anything that is not a digit.
  EXPECT_EQ('a', TVYRPunycode::EncodeDigit(0));
  EXPECT_EQ('z', TVYRPunycode::EncodeDigit(25));
  EXPECT_EQ('0', TVYRPunycode::EncodeDigit(26));
  EXPECT_EQ('9', TVYRPunycode::EncodeDigit(35));
  EXPECT_EQ(0, TVYRPunycode::DecodeDigit('A'));
  EXPECT_EQ(25, TVYRPunycode::DecodeDigit('z'));
  EXPECT_EQ(26, TVYRPunycode::DecodeDigit('0'));
  EXPECT_EQ(36, TVYRPunycode::DecodeDigit('-'));
}

TEST(Punycode, Domains)
{
  // Each label between dots is handled alone, and only labels that need encoding get the prefix;
  // "example" passes through unchanged.
  EXPECT_EQ("xn--bcher-kva.example", TVYRPunycode::EncodeDomain(L"b\x00FC" L"cher.example"));
  EXPECT_EQ(U8(L"b\x00FC" L"cher.example"), U8(TVYRPunycode::DecodeDomain("xn--bcher-kva.example")));
  // The prefix is matched without regard to case, while the case of the plain label "Example" is
  // kept.
  EXPECT_EQ(U8(L"b\x00FC" L"cher.Example"), U8(TVYRPunycode::DecodeDomain("XN--bcher-kva.Example")));
  EXPECT_EQ("www.xn--3B-ww4c5e180e575a65lsy2b.jp", TVYRPunycode::EncodeDomain(L"www.3\x5E74" L"B\x7D44\x91D1\x516B\x5148\x751F.jp"));
  // The empty label between two dots is neither an error nor dropped, though the label encoder
  // itself reports empty input as bad.
  EXPECT_EQ("a..b", TVYRPunycode::EncodeDomain(L"a..b"));
  EXPECT_EQ("example.com", TVYRPunycode::EncodeDomain(L"example.com"));
  EXPECT_EQ("", TVYRPunycode::EncodeDomain(L""));
  // A label that does not decode shows without its prefix.
  EXPECT_EQ("k!a.com", U8(TVYRPunycode::DecodeDomain("xn--k!a.com")));
}

// ---------------------------------------------------------------------------------------------
// Transliteration

TEST(Translit, EncodeAndDecode)
{
  // Encoding and decoding have separate tables because the mapping does not reverse: the hard sign
  // U+044A and the soft sign U+044C both become an apostrophe.
  const struct
  {
    const wchar_t* Cyrillic;
    const wchar_t* Latin;
  } encode[] = {
      {L"\x0429\x0443\x043A\x0430", L"Schuka"},
      {L"\x0401\x0436", L"Yozh"},
      {L"\x041E\x0431\x044A\x0451\x043C", L"Ob'yom"},
      {L"\x0419", L"I'"},
      {L"\x042C\x044C", L"''"},
      {L"\x041F\x0440\x0438\x0432\x0435\x0442, World!", L"Privet, World!"},
      {L"\x0426\x0430\x0440\x044C", L"Tsar'"},
  };
  for (const auto& c : encode)
    EXPECT_EQ(U8(c.Latin), U8(TVYRTranslit::Encode(c.Cyrillic))) << U8(c.Latin);

  // Longer letter groups win over their parts: "Sch" becomes one letter, and "i'" gives U+0439
  // rather than a vowel and a soft sign. Characters with no counterpart, such as "x" and
  // punctuation, are copied as they are.
  const struct
  {
    const wchar_t* Latin;
    const wchar_t* Cyrillic;
  } decode[] = {
      {L"Schuka", L"\x0429\x0443\x043A\x0430"},
      {L"Zhenya", L"\x0416\x0435\x043D\x044F"},
      {L"Ob'yom", L"\x041E\x0431\x044C\x0451\x043C"}, // the apostrophe always gives the soft sign
      {L"YO", L"\x0401"},
      {L"i'", L"\x0439"},
      {L"Hello, x!", L"\x0425\x0435\x043B\x043B\x043E, x!"},
      {L"tsc", L"\x0446" L"c"}, // no letter for a lone 'c'
      {L"TSA", L"\x0426\x0410"},
      {L"", L""},
  };
  for (const auto& c : decode)
    EXPECT_EQ(U8(c.Cyrillic), U8(TVYRTranslit::Decode(c.Latin))) << U8(c.Latin);
}

// ---------------------------------------------------------------------------------------------
// Encodings

namespace
{
// A stream whose reads move the position and then fail.
class TFailingStream : public TMemoryStream
{
  VYR_CLASS(TFailingStream, TMemoryStream)
public:
  int32_t Read(void*, int32_t) override
  {
    // Moves the position before failing, so a caller that merely lets the exception through leaves
    // a visible trace. Writing is not overridden, so a test can still fill the stream.
    FPosition += 1;
    throw EReadError(L"Stream read error");
  }
};
VYR_IMPLEMENT_CLASS(TFailingStream, TMemoryStream)

TMemoryStream* StreamOf(const AnsiString& ABytes)
{
  TMemoryStream* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  // Writing leaves the position at the end; without the rewind a reader would find nothing. The
  // caller owns the stream.
  s->SetPosition(0);
  return s;
}

// What the system ANSI code page makes of the bytes.
String Ansi(const AnsiString& ABytes)
{
  // Worked out at run time because the ANSI code page depends on the machine, so fixed expected
  // text would hold only on some systems.
  return MultiByteToWide(ABytes.data(), static_cast<int32_t>(ABytes.size()), CP_ACP);
}

// Sets DefaultCodePage for one scope.
struct TDefaultCodePage
{
  // The initialiser runs before the constructor body, so it catches the old value before the new
  // one is set. The variable is global: code on other threads would see the change too.
  int32_t Old = DefaultCodePage;
  explicit TDefaultCodePage(int32_t ACodePage) { DefaultCodePage = ACodePage; }
  ~TDefaultCodePage() { DefaultCodePage = Old; }
};
} // namespace

TEST(Encodings, Registry)
{
  // Code page 0 stands for the system ANSI encoding, and here it is the shared instance. Pointers
  // are compared because callers rely on getting the same object each time.
  EXPECT_EQ(TEncoding::ANSI(), TVYREncodings::Get(0));
  EXPECT_EQ(TVYREncodings::Get(0), TVYREncodings::Default());
  TEncoding* cyrillic = TVYREncodings::Get(1251);
  EXPECT_EQ(cyrillic, TVYREncodings::Get(1251));
  EXPECT_EQ(1251u, cyrillic->CodePage());
  // Lookup by name ignores case and leads to the object already cached under the number.
  EXPECT_EQ(cyrillic, TVYREncodings::Get(L"windows-1251"));
  EXPECT_EQ(cyrillic, TVYREncodings::Get(L"Windows-1251"));

  // The cached UTF-8 and UTF-16 encodings are the registry's own, not the shared instances.
  TEncoding* utf8 = TVYREncodings::Get(65001);
  // Two UTF-8 objects exist side by side: the number 65001 and the name "utf8" lead to the
  // registry's, the name "UTF-8" to the shared one. Code that compares encodings by pointer has to
  // allow for both.
  EXPECT_NE(TEncoding::UTF8(), utf8);
  EXPECT_EQ(65001u, utf8->CodePage());
  EXPECT_EQ(TEncoding::UTF8(), TVYREncodings::Get(L"UTF-8"));
  EXPECT_EQ(utf8, TVYREncodings::Get(L"utf8"));
  // Having code page 1200 is not enough to count as the native string encoding; the shared Unicode
  // instance does, and a null pointer is accepted and gives false.
  EXPECT_FALSE(vyIsNativeStringEncoding(TVYREncodings::Get(1200)));
  EXPECT_TRUE(vyIsNativeStringEncoding(TEncoding::Unicode()));
  EXPECT_FALSE(vyIsNativeStringEncoding(nullptr));

  EXPECT_EQ(20127u, TVYREncodings::ASCII()->CodePage());
  EXPECT_EQ(TVYREncodings::ASCII(), TVYREncodings::Get(20127));

  // Failures cache nothing: asking again fails again.
  for (int pass = 0; pass < 2; ++pass)
  {
    ExpectRaises<EEncodingError>([] { TVYREncodings::Get(L"no-such-encoding"); }, L"Invalid encoding name");
    ExpectRaises<EEncodingError>([] { TVYREncodings::Get(99999); }, L"Invalid code page");
  }
}

TEST(Encodings, ConcurrentCallersShareOneInstance)
{
  const int32_t codePages[] = {1250, 866, 437, 28592, 10000, 1253};
  // Each thread writes only its own row, so the results need no lock.
  TEncoding* seen[8][6] = {};
  std::vector<std::thread> threads;
  // The lambda takes t by value because the loop goes on changing it while the thread runs. The
  // rest is captured by reference and outlives the threads, which are joined below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread begins at a different place in the list, so first requests for a page overlap
      // in varied orders.
      for (int i = 0; i < 6; ++i)
        seen[t][i] = TVYREncodings::Get(codePages[(i + t) % 6]);
    });
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < 6; ++i)
  {
    TEncoding* first = TVYREncodings::Get(codePages[i]);
    // Undoes the rotation: thread t asked for page i at step (6 + i - t % 6) % 6. For i = 1 and t
    // = 4 that is step 3, and (3 + 4) % 6 is 1 again.
    for (int t = 0; t < 8; ++t)
      EXPECT_EQ(first, seen[t][(6 + i - t % 6) % 6]) << codePages[i];
  }
}

TEST(Encodings, CodePageList)
{
  std::vector<std::pair<int32_t, String>> list;
  TVYREncodings::EnumAnsiCodePages([&](int32_t ACodePage, const String& AName) { list.emplace_back(ACodePage, AName); });
  // An assertion that stops the test, since the lines below index into the list.
  ASSERT_GT(list.size(), 3u);
  EXPECT_EQ(0, list[0].first);
  EXPECT_EQ("Default", U8(list[0].second));
  auto has = [&](int32_t ACodePage) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == ACodePage; });
  };
  EXPECT_TRUE(has(1252));
  EXPECT_TRUE(has(1251));
  // Starts at 2, so the first pair compared is entries 1 and 2. "Default" at 0 stands ahead of the
  // sorted part and takes no part in the order.
  for (size_t i = 2; i < list.size(); ++i)
    EXPECT_LE(vyLogicalCompare(list[i - 1].second, list[i].second, true), 0) << U8(list[i].second);
  // Built once: a second walk gives the same entries.
  size_t count = 0;
  TVYREncodings::EnumAnsiCodePages([&](int32_t ACodePage, const String&) { EXPECT_EQ(list[count++].first, ACodePage); });
  EXPECT_EQ(list.size(), count);
}

TEST(Encodings, DetectMarks)
{
  // No mark leads to code page 1251, so getting this encoding back shows that the fallback was
  // used.
  TEncoding* named = TVYREncodings::Get(1251);
  const struct
  {
    AnsiString Bytes;
    TEncoding* Expected;
    int32_t Length;
  } cases[] = {
      {AnsiString("\xEF\xBB\xBF" "A"), TEncoding::UTF8(), 3},
      {AnsiString("\xEF\xBB\xBF"), TEncoding::UTF8(), 3},
      {AnsiString("\xFF\xFE"), TEncoding::Unicode(), 2},
      {AnsiString("\xFF\xFE\x00\x00", 4), TEncoding::Unicode(), 2}, // no UTF-32
      {AnsiString("\xFE\xFF\x00" "A", 4), TEncoding::BigEndianUnicode(), 2},
      {AnsiString("\xEF\xBB"), named, 0},
      {AnsiString("\xFF"), named, 0},
      {AnsiString("ABC"), named, 0},
      {AnsiString(), named, 0},
  };
  for (const auto& c : cases)
  {
    const TBytes bytes = Bytes(c.Bytes);
    TEncoding* found = nullptr;
    EXPECT_EQ(c.Length, vyDetectEncoding(bytes, found, named));
    EXPECT_EQ(c.Expected, found);
    EXPECT_EQ(c.Expected, vyDetectEncoding(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()), named));

    // At a position inside a stream; the stream moves past the mark only.
    TOwned<TMemoryStream> s(StreamOf("xy" + c.Bytes + "z"));
    s->SetPosition(2);
    EXPECT_EQ(c.Expected, vyDetectEncoding(s.Object, named));
    // A UTF-8 mark moves the position from 2 to 5; with no mark it stays at 2, so the bytes read
    // for the test are given back to the next reader.
    EXPECT_EQ(2 + c.Length, s->Position());
  }
  // Without a mark and without a default: the ANSI encoding.
  TEncoding* found = nullptr;
  EXPECT_EQ(0, vyDetectEncoding(Bytes("AB"), found, nullptr));
  EXPECT_EQ(TVYREncodings::Default(), found);
  EXPECT_EQ(TVYREncodings::Default(), vyDetectEncoding("AB", 2, nullptr));
  EXPECT_EQ(TVYREncodings::Default(), vyDetectEncoding(nullptr, 0, nullptr));

  // A failing read puts the position back and passes the error on.
  TOwned<TFailingStream> failing(New<TFailingStream>());
  failing->WriteBuffer("\xEF\xBB\xBF", 3);
  // Starting at 1 tells a restored position from a reset one: the failing read moves it to 2, and
  // it has to come back as 1, not 0.
  failing->SetPosition(1);
  ExpectRaises<EReadError>([&] { vyDetectEncoding(failing.Object, nullptr); }, L"Stream read error");
  EXPECT_EQ(1, failing->Position());
}

TEST(Encodings, LoadString)
{
  // The registry's UTF-8 object differs from TEncoding::UTF8(), so the Detected column also shows
  // what decided: the name gives this pointer, a mark gives the shared one.
  TEncoding* utf8 = TVYREncodings::Get(65001);
  const struct
  {
    AnsiString Bytes;
    TEncoding* Named;
    String Expected;
    TEncoding* Detected;
  } cases[] = {
      {AnsiString("\xEF\xBB\xBF"), nullptr, L"", TEncoding::UTF8()},
      {AnsiString("\xEF\xBB\xBF\xE2\x82\xAC"), nullptr, L"\x20AC", TEncoding::UTF8()},
      {AnsiString("\xE2\x82\xAC"), utf8, L"\x20AC", utf8},
      // Not UTF-8: read in the ANSI code page, while UTF-8 is still reported.
      {AnsiString("\xC3\x28"), utf8, Ansi("\xC3\x28"), utf8},
      {AnsiString("\xEF\xBB\xBF\xC3\x28"), nullptr, Ansi("\xC3\x28"), TEncoding::UTF8()},
      {AnsiString("\xE0\x80\xAF"), utf8, Ansi("\xE0\x80\xAF"), utf8}, // overlong
      {AnsiString("\xE9t\xE9"), nullptr, Ansi("\xE9t\xE9"), TVYREncodings::Default()},
      {AnsiString("\xC0\xE1"), TVYREncodings::Get(1251), L"\x0410\x0431", TVYREncodings::Get(1251)},
      // A mark wins over the named encoding.
      {AnsiString("\xFF\xFE" "A\0B\0", 6), TVYREncodings::Get(1251), L"AB", TEncoding::Unicode()},
      {AnsiString("\xFF\xFE" "A\0B\0C", 7), nullptr, L"AB", TEncoding::Unicode()}, // odd last byte dropped
      {AnsiString("\xFE\xFF\0A\0B", 6), nullptr, L"AB", TEncoding::BigEndianUnicode()},
      {AnsiString(), utf8, L"", utf8},
  };
  for (const auto& c : cases)
  {
    TOwned<TMemoryStream> s(StreamOf(c.Bytes));
    TEncoding* detected = nullptr;
    EXPECT_EQ(U8(c.Expected), U8(vyLoadString(s.Object, c.Named, detected))) << U8(TVYRHexcode::EncodeString(c.Bytes));
    EXPECT_EQ(c.Detected, detected) << U8(TVYRHexcode::EncodeString(c.Bytes));
    // The stream is used up in each case, also where the UTF-8 attempt fails and the bytes are
    // read again as ANSI.
    EXPECT_EQ(s->Size(), s->Position());
  }
  // From the stream's position on.
  TOwned<TMemoryStream> s(StreamOf("skip\xEF\xBB\xBFtext"));
  // The mark is looked for at the current position, so it is recognised and removed although it is
  // not at the start of the stream.
  s->SetPosition(4);
  EXPECT_EQ("text", U8(vyLoadString(s.Object, nullptr)));
}

TEST(Encodings, SaveAndLoadFiles)
{
  const String text = L"Gr\x00FC\x00DF \x20AC";
  const struct
  {
    // A null encoding saves as little-endian UTF-16, as the expected bytes show.
    TEncoding* Encoding;
    bool Mark;
    AnsiString Bytes;
  } cases[] = {
      {nullptr, true, AnsiString("\xFF\xFEG\0r\0\xFC\0\xDF\0 \0\xAC\x20", 14)},
      {nullptr, false, AnsiString("G\0r\0\xFC\0\xDF\0 \0\xAC\x20", 12)},
      {TEncoding::UTF8(), true, AnsiString("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F \xE2\x82\xAC")},
      {TEncoding::UTF8(), false, AnsiString("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC")},
      {TEncoding::BigEndianUnicode(), true, AnsiString("\xFE\xFF\0G\0r\0\xFC\0\xDF\0 \x20\xAC", 14)},
      {TVYREncodings::Get(1252), true, AnsiString("Gr\xFC\xDF \x80")}, // a code page has no mark
  };
  // The cases share one file on purpose: 12 bytes are saved over 14, so a save that did not
  // shorten the file would leave a tail.
  TTempFile file;
  for (const auto& c : cases)
  {
    vySaveString(file.Name(), text, c.Encoding, c.Mark);
    EXPECT_EQ(Bytes(c.Bytes), file.Read()) << U8(TVYRHexcode::EncodeString(c.Bytes));
    // Read back with the encoding named when there is no mark.
    TEncoding* named = c.Encoding ? c.Encoding : TEncoding::Unicode();
    EXPECT_EQ(U8(text), U8(vyLoadString(file.Name(), named)));
  }
  // Saving into a stream writes at its position.
  TOwned<TMemoryStream> s(StreamOf("ab"));
  s->SetPosition(2);
  // The mark is written at the position even in the middle of a stream. Callers that append have
  // to turn it off.
  vySaveString(s.Object, L"c", TEncoding::UTF8(), true);
  EXPECT_EQ(Bytes("ab\xEF\xBB\xBF" "c"), StreamBytes(s));

  // Loading a file that does not exist gives an empty string without an exception, while saving to
  // a path that cannot be opened raises.
  EXPECT_EQ("", U8(vyLoadString(file.Name() + L".missing", nullptr)));
  // Here the folder itself is missing, so the system reports "path not found", unlike the missing
  // file in the hex test.
  const String folder = file.Name() + L".missing\\x.txt";
  ExpectRaises<EFOpenError>([&] { vySaveString(folder, L"x", nullptr, true); },
      Format(L"Cannot open file \"%s\". %s", {folder, SysErrorMessage(ERROR_PATH_NOT_FOUND)}));
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(Encodings, CodePageConversions)
{
  const String russian = L"\x041F\x0440\x0438";
  const AnsiString cp1251 = "\xCF\xF0\xE8";
  EXPECT_EQ(cp1251, vyUStringToAnsiString(russian, 1251));
  EXPECT_EQ("?", vyUStringToAnsiString(L"\x4E2D", 1251)); // the code page's default character
  EXPECT_EQ(U8(russian), U8(vyUStringFromAnsiString(cp1251, 1251)));
  // The count is in bytes of the code page text; two bytes give the first two of the three
  // letters.
  EXPECT_EQ(U8(L"\x041F\x0440"), U8(vyUStringFromAnsiString(cp1251.data(), 2, 1251)));
  EXPECT_EQ("", U8(vyUStringFromAnsiString(cp1251.data(), 0, 1251)));
  {
    // Inside this scope the overloads without a code page, and the one given -1, follow
    // DefaultCodePage.
    TDefaultCodePage cp(1251);
    EXPECT_EQ(cp1251, vyUStringToAnsiString(russian));
    EXPECT_EQ(cp1251, vyStringToAnsiString(russian, -1));
    EXPECT_EQ(U8(russian), U8(vyUStringFromAnsiString(cp1251)));
    EXPECT_EQ(U8(russian), U8(vyStringFromAnsiString(cp1251)));
    EXPECT_EQ(Char(0x0410), vyUStringFromAnsiString(AnsiChar('\xC0')));
    // The A and plain forms keep to the system ANSI code page.
    EXPECT_EQ(WideToMultiByte(L"\x00E9", CP_ACP), vyAString(L"\x00E9"));
    EXPECT_EQ(U8(Ansi("\xE9")), U8(vyString(AnsiString("\xE9"))));
  }
  // The scope has ended, so the same function that used 1251 above is back on the ANSI code page.
  EXPECT_EQ(U8(Ansi("\xC0")), U8(vyStringFromAnsiString(AnsiString("\xC0"))));
  EXPECT_EQ(U8(russian), U8(vyString(russian)));
  EXPECT_EQ(U8(russian), U8(vyUString(russian)));

  EXPECT_FALSE(vyStringIsRealUnicode(L""));
  EXPECT_FALSE(vyStringIsRealUnicode(L"plain ~"));
  // The plain range ends at "~" (7E). DEL (7F) already counts as real Unicode although it is an
  // ASCII code.
  EXPECT_TRUE(vyStringIsRealUnicode(L"del \x007F"));
  EXPECT_TRUE(vyStringIsRealUnicode(russian));

  const Char units[] = {L'A', 0x0141, 0x00E9};
  // No code page is involved: each unit keeps only its low byte, so 0x0141 becomes 0x41, the
  // letter "A". The way back widens each byte, and a zero byte is kept as a character.
  EXPECT_EQ(AnsiString("A\x41\xE9"), vyUStringToBytes(units, 3));
  EXPECT_EQ("", vyUStringToBytes(units, 0));
  EXPECT_EQ(String(L"A\x00E9\0", 3), vyUStringFromBytes(TBytes{0x41, 0xE9, 0x00}));
  EXPECT_EQ(L"", vyUStringFromBytes("x", -1));
}

TEST(Utf8, StrictDecoder)
{
  const struct
  {
    AnsiString Bytes;
    // Counted in UTF-16 units, so a four-byte sequence counts 2. E0 9F BF is ill-formed because it
    // spells U+07FF, which fits in two bytes, and F4 90 80 80 because it would be U+110000.
    int32_t Units; // -1: ill-formed
  } cases[] = {
      {"", 0},
      {"A", 1},
      {"\xC2\x80", 1},
      {"\xE2\x82\xAC", 1},
      {"\xEF\xBB\xBF", 1},
      {"\xED\x9F\xBF", 1}, // U+D7FF
      {"\xEE\x80\x80", 1}, // U+E000
      {"\xE0\xA0\x80", 1}, // U+0800
      {"\xF0\x90\x80\x80", 2},
      {"\xF0\x9F\x98\x80", 2},
      {"\xF4\x8F\xBF\xBF", 2}, // U+10FFFF
      {"\xE2\x82", -1},        // truncated
      {"\x80", -1},            // continuation without lead
      {"A\xBF", -1},
      {"\xC3\x28", -1}, // broken continuation
      {"\xC0\xAF", -1}, // overlong forms
      {"\xC1\xBF", -1},
      {"\xE0\x80\xAF", -1},
      {"\xE0\x9F\xBF", -1},
      {"\xF0\x80\x80\xAF", -1},
      {"\xF0\x8F\xBF\xBF", -1},
      {"\xF4\x90\x80\x80", -1}, // past 10FFFF
      {"\xF5\x80\x80\x80", -1},
      {"\xF7\xBF\xBF\xBF", -1},
      {"\xF8\x88\x80\x80\x80", -1}, // five- and six-byte leads
      {"\xFC\x84\x80\x80\x80\x80", -1},
      {"\xFE", -1},
      {"\xFF", -1},
      {"\xED\xA0\x80", -1}, // encoded surrogates
      {"\xED\xBF\xBF", -1},
      {"\xED\xA0\xBD\xED\xB8\x80", -1},
  };
  for (const auto& c : cases)
  {
    const std::string hex = U8(TVYRHexcode::EncodeString(c.Bytes));
    const int32_t size = static_cast<int32_t>(c.Bytes.size());
    // A null destination makes the decoder count only, and the huge capacity keeps it from
    // stopping before it has judged all the bytes.
    EXPECT_EQ(c.Units, vyUtf8ToUnicode(nullptr, INT32_MAX, c.Bytes.data(), size)) << hex;
    // Empty input decodes to 0 units without error, yet is not reported as well-formed; hence the
    // test is for more than 0, not for at least 0.
    EXPECT_EQ(c.Units > 0, vyUtf8IsWellformed(c.Bytes.data(), size)) << hex;
    // The library's decoder and the class library's strict UTF-8 encoding agree.
    String text;
    if (size > 0)
    {
      EXPECT_EQ(c.Units > 0, TEncoding::UTF8()->TryGetString(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(), text))
          << hex;
    }
    if (c.Units > 0)
    {
      EXPECT_EQ(U8(text), U8(vyDecodeUtf8(c.Bytes))) << hex;
    }
    else
    {
      // Ill-formed and empty input look the same here; a caller that must tell them apart needs
      // the count from vyUtf8ToUnicode.
      EXPECT_EQ("", U8(vyDecodeUtf8(c.Bytes))) << hex;
    }
  }
  EXPECT_EQ(0, vyUtf8ToUnicode(nullptr, 10, nullptr, 5));
  EXPECT_FALSE(vyUtf8IsWellformed(nullptr, 0));
}

TEST(Utf8, DecoderCapacity)
{
  // A pair that does not fit ends decoding after what fits; the rest of the room is zeroed.
  const AnsiString bytes = "A\xF0\x9F\x98\x80" "B";
  // The filler shows how far the decoder writes: with a capacity of 2, the unit at index 1 is
  // cleared and the one at index 2 must still be "x".
  Char dest[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(1, vyUtf8ToUnicode(dest, 2, bytes.data(), 6));
  EXPECT_EQ(L'A', dest[0]);
  EXPECT_EQ(0, dest[1]);
  EXPECT_EQ(L'x', dest[2]);
  EXPECT_EQ(4, vyUtf8ToUnicode(dest, 4, bytes.data(), 6));
  EXPECT_EQ(String(L"A\xD83D\xDE00" L"B"), String(dest, 4));
  // The capacity limits the count even without a destination, so measuring a whole text needs a
  // large one.
  EXPECT_EQ(2, vyUtf8ToUnicode(nullptr, 2, "abc", 3));
  EXPECT_EQ(0, vyUtf8ToUnicode(dest, 0, "abc", 3));
  // A full destination ends decoding before the bytes after it are judged.
  EXPECT_EQ(1, vyUtf8ToUnicode(dest, 1, "\x41\x80", 2));
  EXPECT_EQ(1, vyUtf8ToUnicode(nullptr, 1, "\x41\xC3\x28", 3));
  EXPECT_EQ(0, vyUtf8ToUnicode(nullptr, 0, "\x80", 1));
  // The same kind of input as above with room for one more unit: now the stray 80 is reached, and
  // the result is -1 instead of a count of 1.
  EXPECT_EQ(-1, vyUtf8ToUnicode(nullptr, 2, "\x41\x80", 2));
  EXPECT_EQ(U8(L"Gr\x00FC\x00DF"), U8(vyStringFromUtf8("Gr\xC3\xBC\xC3\x9F")));
}

TEST(Utf8, Encoding)
{
  const String text = L"Gr\x00FC\x00DF \x20AC\xD83D\xDE00";
  const AnsiString utf8 = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(utf8, vyEncodeUtf8(text));
  EXPECT_EQ(utf8, vyStringToUtf8(text));
  EXPECT_EQ("", vyEncodeUtf8(L""));
  EXPECT_EQ(U8(text), U8(vyDecodeUtf8(vyEncodeUtf8(text))));
  // A lone half cannot be written in UTF-8, so the replacement character U+FFFD, EF BF BD, takes
  // its place and the text around it is kept.
  EXPECT_EQ("a\xEF\xBF\xBD" "b", vyEncodeUtf8(String(L"a\xD800" L"b"))); // unpaired surrogate

  // Whole characters and a NUL within the capacity.
  AnsiChar buf[32];
  // The result includes the terminator: 14 bytes of text give 15. With a null buffer the capacity
  // of 0 is ignored, whereas a real buffer with capacity 0 gives 0 below.
  EXPECT_EQ(static_cast<int32_t>(utf8.size()) + 1, vyUnicodeToUtf8(nullptr, 0, text.data(), static_cast<int32_t>(text.size())));
  EXPECT_EQ(static_cast<int32_t>(utf8.size()) + 1, vyUnicodeToUtf8(buf, 32, text.data(), static_cast<int32_t>(text.size())));
  EXPECT_EQ(utf8, AnsiString(buf));
  const String euro = L"A\x20AC";
  // Filling the buffer first means that a correct string can only come from a terminator the call
  // itself wrote.
  std::memset(buf, 'x', sizeof(buf));
  // One of the four places is kept for the NUL. "A" takes one of the other three, and the euro
  // needs three where two are left, so the result is "A" plus NUL: 2. A capacity of 5 holds it
  // all.
  EXPECT_EQ(2, vyUnicodeToUtf8(buf, 4, euro.data(), 2)); // the euro's three bytes do not fit in three
  EXPECT_EQ("A", AnsiString(buf));
  EXPECT_EQ(5, vyUnicodeToUtf8(buf, 5, euro.data(), 2));
  EXPECT_EQ(1, vyUnicodeToUtf8(buf, 1, euro.data(), 2));
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ(0, vyUnicodeToUtf8(buf, 0, euro.data(), 2));
  EXPECT_EQ(1, vyUnicodeToUtf8(buf, 8, euro.data(), 0));
}

TEST(Utf8, CharLengths)
{
  const struct
  {
    uint8_t Lead;
    // Judged by the lead byte alone and never 0, so a scan moves on even over stray bytes. It does
    // not validate: C0 gives 2 although the strict decoder refuses it.
    int32_t Length;
  } leads[] = {{0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4},
      {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
  for (const auto& l : leads)
  {
    const AnsiChar c = static_cast<AnsiChar>(l.Lead);
    EXPECT_EQ(l.Length, vyUtf8CharLength(&c)) << int(l.Lead);
  }
  const String text = L"a\xD83D\xDE00" L"b";
  // The index counts from 1: "a" is at 1, the pair begins at 2 and its low half is at 3. An index
  // past the end gives 1.
  EXPECT_EQ(1, vyCharLength(text, 1));
  EXPECT_EQ(2, vyCharLength(text, 2));
  EXPECT_EQ(1, vyCharLength(text, 3)); // the low half counts alone
  EXPECT_EQ(1, vyCharLength(text, 9));
  EXPECT_EQ(2, vyCharLength(text.data() + 1));
}
