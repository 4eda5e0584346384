#include "VYR.Utils.Strings.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "TestUtils.h"

#include <random>

namespace
{
// A file in the temporary folder, deleted with the fixture.
class TTempFile
{
public:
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
  T* Object;
  explicit TOwned(T* AObject) : Object(AObject) {}
  ~TOwned() { Object->Free(); }
  T* operator->() const { return Object; }
  operator T*() const { return Object; }
};

TBytes StreamBytes(TStream* AStream)
{
  const int64_t position = AStream->Position();
  TBytes r(static_cast<size_t>(AStream->Size()));
  AStream->SetPosition(0);
  AStream->ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  AStream->SetPosition(position);
  return r;
}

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
  EXPECT_EQ("e9", U8(TVYRHexcode::Encode(AnsiChar('\xE9'))));
  EXPECT_EQ("20ac", U8(TVYRHexcode::Encode(Char(0x20AC))));
  Char out[6] = {};
  EXPECT_EQ(out + 4, TVYRHexcode::Encode(Char(0x00FE), out));
  EXPECT_EQ("00fe", U8(String(out)));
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

  TBytes big(200000);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<uint8_t>(i * 7);
  TTempFile file(big);
  String expected = TVYRHexcode::Encode(big.data(), static_cast<int32_t>(big.size()));
  {
    TOwned<TFileStream> f(New<TFileStream>(file.Name(), fmOpenRead));
    f->SetPosition(1000);
    EXPECT_EQ(expected, TVYRHexcode::Encode(f.Object));
  }
  EXPECT_EQ(expected, TVYRHexcode::EncodeFile(file.Name()));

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
    int Value;
  } digits[] = {{L'0', 0}, {L'9', 9}, {L'a', 10}, {L'f', 15}, {L'A', 10}, {L'F', 15}, {L'g', -1}, {L'G', -1}, {L' ', -1},
      {0xFF10, -1}};
  for (const auto& d : digits)
  {
    v = 99;
    EXPECT_EQ(d.Value >= 0, TVYRHexcode::Decode(d.Digit, v)) << int(d.Digit);
    EXPECT_EQ(d.Value >= 0 ? d.Value : 99, v) << int(d.Digit);
  }
  EXPECT_TRUE(TVYRHexcode::Decode(L'A', L'B', v));
  EXPECT_EQ(0xAB, v);
  EXPECT_EQ(0xAB, TVYRHexcode::Decode(L'a', L'b'));
  EXPECT_FALSE(TVYRHexcode::Decode(L'a', L'x', v));
  EXPECT_EQ(0, TVYRHexcode::Decode(L'x', L'0'));
}

TEST(Hexcode, DecodeIntoStream)
{
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->WriteBuffer("abcdef", 6);
  s->SetPosition(2);
  EXPECT_TRUE(TVYRHexcode::Decode(String(L"00AB"), s.Object));
  EXPECT_EQ(4, s->Position());
  EXPECT_EQ(Bytes(AnsiString("ab\x00\xAB" "ef", 6)), StreamBytes(s));

  // Writing past the end grows the stream.
  s->SetPosition(5);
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
    s->SetSize(0);
    s->WriteBuffer("abcdef", 6);
    s->SetPosition(2);
    EXPECT_FALSE(TVYRHexcode::Decode(String(bad), s.Object)) << U8(bad);
    EXPECT_EQ(2, s->Position());
    EXPECT_EQ(Bytes("ab"), StreamBytes(s));
  }
}

TEST(Hexcode, DecodeString)
{
  EXPECT_EQ(U8(L"\x20AC x"), U8(TVYRHexcode::DecodeString(L"E282AC2078")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"e282a")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"zz")));
  EXPECT_EQ("", U8(TVYRHexcode::DecodeString(L"")));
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
    EXPECT_EQ(c.Encoded, U8(TVYRMimecode::EncodeBytes(plain))) << c.Plain;
    EXPECT_EQ(plain, TVYRMimecode::DecodeBytes(AnsiString(c.Encoded))) << c.Encoded;
    EXPECT_EQ(plain, TVYRMimecode::DecodeBytes(String(c.Encoded, c.Encoded + strlen(c.Encoded)))) << c.Encoded;
  }
  // Unpadded last groups, and "=" inside the text read as the value 0.
  EXPECT_EQ(Bytes("Ma"), TVYRMimecode::DecodeBytes(AnsiString("TWE")));
  EXPECT_EQ(Bytes("M"), TVYRMimecode::DecodeBytes(AnsiString("TQ")));
  EXPECT_EQ(Bytes(AnsiString("M\0\0Man", 6)), TVYRMimecode::DecodeBytes(AnsiString("TQ==TWFu")));
  // UTF-16 little-endian bytes of the text.
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  EXPECT_EQ(4, TVYRMimecode::EncodeString(String(L"A"), s.Object));
  EXPECT_EQ(4, TVYRMimecode::EncodeString(AnsiString("Man"), s.Object));
  EXPECT_EQ(Bytes("QQA=TWFu"), StreamBytes(s));
}

TEST(Mimecode, InvalidInput)
{
  using namespace std::string_literals;
  for (const AnsiString& text : {"TW E="s, "TWFu\r\n"s, "TW-u"s, "TWFu\x80"s, "T\0Fu"s})
  {
    const char* bad = text.c_str();
    EXPECT_TRUE(TVYRMimecode::DecodeBytes(text).empty()) << bad;
    TOwned<TMemoryStream> s(New<TMemoryStream>());
    s->WriteBuffer("keep", 4);
    EXPECT_EQ(-1, TVYRMimecode::Decode(text.data(), static_cast<int32_t>(text.size()), s.Object)) << bad;
    EXPECT_EQ(4, s->Size()) << "nothing written for " << bad;
    EXPECT_FALSE(TVYRMimecode::Decode(text, s.Object));
    EXPECT_EQ(0, s->Size()) << "left empty for " << bad;
  }
  // A unit above 255 is not taken for its low byte ('\x0154' would otherwise read as 'T').
  EXPECT_TRUE(TVYRMimecode::DecodeBytes(String(L"\x0154WFu")).empty());
  EXPECT_EQ(0, TVYRMimecode::Decode("", 0, nullptr));
}

TEST(Mimecode, StreamsAndLargeBlocks)
{
  // Sizes around the encoder's internal slice and its group boundaries.
  std::mt19937 random(5);
  for (int32_t size : {1, 2, 3, 4, 12287, 12288, 12289, 12290, 100001})
  {
    TBytes data(static_cast<size_t>(size));
    for (auto& b : data)
      b = static_cast<uint8_t>(random());
    TOwned<TMemoryStream> encoded(TVYRMimecode::Encode(data.data(), size));
    const int64_t length = (size + 2) / 3 * 4;
    EXPECT_EQ(length, encoded->Size()) << size;
    EXPECT_EQ(0, encoded->Position());
    const TBytes text = StreamBytes(encoded);
    EXPECT_EQ(String(text.begin(), text.end()), TVYRMimecode::EncodeBytes(data)) << size;

    TOwned<TMemoryStream> decoded(New<TMemoryStream>());
    decoded->WriteBuffer("old contents that are longer", 28);
    decoded->SetPosition(5);
    ASSERT_TRUE(TVYRMimecode::Decode(AnsiString(text.begin(), text.end()), decoded.Object));
    EXPECT_EQ(0, decoded->Position());
    EXPECT_EQ(data, StreamBytes(decoded)) << size;
  }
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
    const wchar_t* Label;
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
  EXPECT_FALSE(TVYRPunycode::Encode(String(L"example"), out));
  EXPECT_EQ("", out);
  EXPECT_EQ("example", TVYRPunycode::Encode(String(L"example")));
  EXPECT_FALSE(TVYRPunycode::Encode(String(), out));
  // UTF-16 units are code points here, so a surrogate pair survives the trip.
  const String emoji = L"a\xD83D\xDE00";
  ASSERT_TRUE(TVYRPunycode::Encode(emoji, out));
  EXPECT_EQ(U8(emoji), U8(TVYRPunycode::Decode(out)));
  // The largest unit still decodes.
  EXPECT_EQ(U8(L"a\xFFFF"), U8(TVYRPunycode::Decode(AnsiString("a-u10i"))));
}

TEST(Punycode, StatusAndBuffers)
{
  const String label = L"b\x00FC" L"cher";
  int32_t length = 0;
  EXPECT_EQ(apcOK, TVYRPunycode::Encode(label.data(), 6, length, nullptr));
  EXPECT_EQ(9, length);
  AnsiChar small[8];
  length = 8;
  EXPECT_EQ(apcErrorInsufficientBuffer, TVYRPunycode::Encode(label.data(), 6, length, small));
  AnsiChar exact[9];
  length = 9;
  EXPECT_EQ(apcOK, TVYRPunycode::Encode(label.data(), 6, length, exact));
  EXPECT_EQ("bcher-kva", AnsiString(exact, 9));
  EXPECT_EQ(apcErrorBadInput, TVYRPunycode::Encode(label.data(), 0, length, nullptr));

  Char units[6];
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
    length = 0;
    EXPECT_EQ(b.Status, TVYRPunycode::Decode(b.Input, static_cast<int32_t>(strlen(b.Input)), length, nullptr)) << b.Input;
  }
  // Failed decoding gives the input back, widened from the ANSI code page.
  EXPECT_EQ("bcher-k!a", U8(TVYRPunycode::Decode(AnsiString("bcher-k!a"))));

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
  EXPECT_EQ("xn--bcher-kva.example", TVYRPunycode::EncodeDomain(L"b\x00FC" L"cher.example"));
  EXPECT_EQ(U8(L"b\x00FC" L"cher.example"), U8(TVYRPunycode::DecodeDomain("xn--bcher-kva.example")));
  EXPECT_EQ(U8(L"b\x00FC" L"cher.Example"), U8(TVYRPunycode::DecodeDomain("XN--bcher-kva.Example")));
  EXPECT_EQ("www.xn--3B-ww4c5e180e575a65lsy2b.jp", TVYRPunycode::EncodeDomain(L"www.3\x5E74" L"B\x7D44\x91D1\x516B\x5148\x751F.jp"));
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
