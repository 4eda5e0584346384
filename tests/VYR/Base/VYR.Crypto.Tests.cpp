#include "TestUtils.h"
#include "VYR.Crypto.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <string>

namespace
{
std::string Hex(const uint8_t* AData, size_t ACount)
{
  static const char Digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < ACount; ++i)
  {
    text += Digits[AData[i] >> 4];
    text += Digits[AData[i] & 15];
  }
  return text;
}

TBytes Bytes(const std::string& AText)
{
  return TBytes(AText.begin(), AText.end());
}
} // namespace

TEST(RC4, MatchesThePublishedTestVectors)
{
  struct TCase
  {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  };
  const TCase cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
  };
  for (const TCase& c : cases)
  {
    std::string data = c.Plain;
    TRC4Key key;
    TRC4::Initialize(key, UTF8ToString(c.Key));
    TRC4::Crypt(key, data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(c.Cipher, Hex(reinterpret_cast<const uint8_t*>(data.data()), data.size())) << c.Key;

    // The byte-array key and a source-to-destination run give the same stream.
    TRC4::Initialize(key, Bytes(c.Key));
    std::string out(data.size(), '\0');
    TRC4::Crypt(key, data.data(), out.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(c.Plain, out);
  }
}

TEST(RC4, ConsecutiveCallsContinueOneKeyStream)
{
  std::string whole = "Attack at dawn";
  TRC4Key key;
  TRC4::Initialize(key, L"Secret");
  TRC4::Crypt(key, whole.data(), static_cast<int32_t>(whole.size()));

  std::string pieces = "Attack at dawn";
  TRC4::Initialize(key, L"Secret");
  EXPECT_EQ(0, key.I);
  EXPECT_EQ(0, key.J);
  TRC4::Crypt(key, pieces.data(), 3);
  TRC4::Crypt(key, pieces.data() + 3, static_cast<int32_t>(pieces.size() - 3));
  EXPECT_EQ(whole, pieces);
}

TEST(RC4, CryptStringIsItsOwnInverseForEveryUnit)
{
  // Surrogates, lone ones included, and units that encipher to 0 must survive.
  String text = L"Gr\u00fc\u00dfe \U0001F3B5 \xD800 \xDFFF \uFFFF";
  text += L'\0';
  text += L"tail";
  String crypted = TRC4::CryptString(text, L"p\u00e4ss");
  EXPECT_EQ(text.size(), crypted.size());
  EXPECT_NE(text, crypted);
  EXPECT_EQ(text, TRC4::CryptString(crypted, L"p\u00e4ss"));
  EXPECT_EQ(L"", TRC4::CryptString(L"", L"key"));
  // The password is taken as UTF-8: the same cipher as the byte key.
  TRC4Key key;
  TRC4::Initialize(key, Bytes("p\xC3\xA4ss"));
  String manual = text;
  TRC4::Crypt(key, manual.data(), static_cast<int32_t>(manual.size() * 2));
  EXPECT_EQ(manual, crypted);
}

TEST(StringCiphers, EncryptStringGivesBase64AndDecryptsBack)
{
  EXPECT_EQ(L"ip8VgQ==", vyEncryptString(L"ab", L"Key"));
  EXPECT_EQ(L"ab", vyDecryptString(L"ip8VgQ==", L"Key"));
  const String texts[] = {L"", L"x", L"password with \u00fc and \U0001F3B5", String(1000, L'\u4e2d')};
  for (const String& text : texts)
    EXPECT_EQ(text, vyDecryptString(vyEncryptString(text, L"secret"), L"secret")) << U8(text);
  // Text that is not Base64 decrypts to nothing.
  EXPECT_EQ(L"", vyDecryptString(L"not base64!", L"Key"));
}

TEST(StringCiphers, XorTakesTheKeyFromItsSecondUnit)
{
  String text = L"\x0100\x0200\x0300\x0400\x0500";
  vyCryptStringXOR(text, L"ab");
  EXPECT_EQ(String({Char(0x0100 ^ L'b'), Char(0x0200 ^ L'a'), Char(0x0300 ^ L'b'), Char(0x0400 ^ L'a'), Char(0x0500 ^ L'b')}),
      text);
  vyCryptStringXOR(text, L"ab");
  EXPECT_EQ(L"\x0100\x0200\x0300\x0400\x0500", text);

  // One unit: every text unit meets it, all 16 bits take part and a unit may become 0.
  String one = L"A\xFFFF\x1234";
  vyCryptStringXOR(one, L"A");
  EXPECT_EQ(String({Char(0), Char(0xFFFF ^ L'A'), Char(0x1234 ^ L'A')}), one);

  // Three units: text unit 1 meets key unit 2, unit 3 meets key unit 1.
  String three(4, L'\0');
  vyCryptStringXOR(three, L"xyz");
  EXPECT_EQ(L"yzxy", three);
}

TEST(StringCiphers, EmptyKeysAreRejected)
{
  String text = L"abc";
  ExpectRaises<EInvalidArgument>([&] { vyCryptStringXOR(text, L""); }, L"The key must not be empty");
  EXPECT_EQ(L"abc", text);
  ExpectRaises<EInvalidArgument>([] { TRC4::CryptString(L"abc", L""); }, L"The key must not be empty");
  ExpectRaises<EInvalidArgument>([] { vyEncryptString(L"abc", L""); }, L"The key must not be empty");
  TRC4Key key;
  ExpectRaises<EInvalidArgument>([&] { TRC4::Initialize(key, TBytes()); }, L"The key must not be empty");
  TMemoryStream* inner = New<TMemoryStream>();
  ExpectRaises<EInvalidArgument>([&] { New<TXORStream>(TBytes(), inner)->Free(); }, L"The key must not be empty");
  inner->Free();
}

TEST(XORStream, KeyPositionFollowsTheInnerStream)
{
  const TBytes key = {0x10, 0x20, 0x30, 0x40};
  TMemoryStream* inner = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> innerGuard(inner);
  const uint8_t zeros[12] = {};
  inner->WriteBuffer(zeros, sizeof zeros);

  // Opened at offset 5: the first byte meets key byte 1.
  inner->SetPosition(5);
  TXORStream* stream = New<TXORStream>(key, inner, soReference);
  TFreeGuard<TXORStream> guard(stream);
  uint8_t data[3] = {0, 0, 0};
  stream->WriteBuffer(data, 3);
  auto memory = static_cast<const uint8_t*>(inner->Memory());
  EXPECT_EQ("0000000000" "203040" "00000000", Hex(memory, 12));

  // A seek sets the key position from the new position.
  EXPECT_EQ(6, stream->Seek(6, soBeginning));
  uint8_t back[2];
  stream->ReadBuffer(back, 2);
  EXPECT_EQ("0000", Hex(back, 2)) << "bytes 6 and 7 read back through the same key bytes";
  EXPECT_EQ(12, stream->Size());
  EXPECT_EQ(8, stream->Position());
}

namespace
{
// A memory stream that takes bytes only up to a limit, as a full disk does.
class TLimitedStream : public TMemoryStream
{
public:
  explicit TLimitedStream(int64_t ALimit) : Limit(ALimit) {}
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(Limit - Position(), 0, ACount));
    return n > 0 ? TMemoryStream::Write(ABuffer, n) : 0;
  }
  int64_t Limit;
};
} // namespace

TEST(XORStream, AShortWriteKeepsTheKeyInStepWithTheInnerStream)
{
  const TBytes key = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  TLimitedStream* inner = New<TLimitedStream>(6);
  TFreeGuard<TLimitedStream> innerGuard(inner);
  TXORStream* stream = New<TXORStream>(key, inner, soReference);
  TFreeGuard<TXORStream> guard(stream);
  const uint8_t zeros[10] = {};
  // The inner stream takes 6 of the 10 bytes: the write answers 6, and the rest written once
  // there is room lands at offset 6 with key byte 6.
  EXPECT_EQ(6, stream->Write(zeros, 10));
  inner->Limit = 100;
  EXPECT_EQ(4, stream->Write(zeros + 6, 4));
  ASSERT_EQ(10, inner->Size());
  EXPECT_EQ("10203040506070801020", Hex(static_cast<const uint8_t*>(inner->Memory()), 10));
}

TEST(XORStream, LongWritesAndReadsRoundTripInPieces)
{
  TBytes key = Bytes("a longer key of 19.");
  TBytes plain(1000);
  for (size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream* inner = New<TMemoryStream>();
  TXORStream* stream = New<TXORStream>(key, inner, soOwned);
  TFreeGuard<TXORStream> guard(stream);
  EXPECT_EQ(1000, stream->Write(plain.data(), 1000));
  auto memory = static_cast<const uint8_t*>(inner->Memory());
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(plain[i] ^ key[i % key.size()], memory[i]) << i;

  stream->SetPosition(0);
  TBytes read(1000);
  EXPECT_EQ(1000, stream->Read(read.data(), 1000));
  EXPECT_EQ(plain, read);
  // The owned inner stream goes with the XOR stream (the live-object count checks it).
}
