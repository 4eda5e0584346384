#include "TestUtils.h"
#include "System.Encoding.h"

#include <cstdio>

namespace
{
TBytes B(std::initializer_list<int> AValues)
{
  TBytes r;
  for (int v : AValues)
    r.push_back(static_cast<uint8_t>(v));
  return r;
}
} // namespace

TEST(Encoding, StrictUTF8RejectsIllFormedInput)
{
  TEncoding* utf8 = TEncoding::UTF8();
  struct Case
  {
    TBytes Bytes;
    bool WellFormed;
  };
  const Case cases[] = {
      {B({0xE2, 0x82, 0xAC}), true},  // the euro sign
      {B({0xE2, 0x82}), false},       // truncated
      {B({0xC3, 0x28}), false},       // bad continuation
      {B({0xC0, 0xAF}), false},       // overlong "/"
      {B({0xED, 0xA0, 0x80}), false}, // an encoded surrogate
      {B({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
      {B({0x41}), true},
  };
  for (const auto& c : cases)
  {
    String s;
    EXPECT_EQ(c.WellFormed, utf8->TryGetString(c.Bytes.data(), c.Bytes.size(), s)) << c.Bytes.size();
  }
  EXPECT_EQ(L"\x20AC", utf8->GetString(B({0xE2, 0x82, 0xAC})));
  ExpectRaises<EEncodingError>([&] { utf8->GetString(B({0xC3, 0x28})); },
      L"No mapping for the Unicode character exists in the target multi-byte code page.");
  EXPECT_EQ(B({0xEF, 0xBB, 0xBF}), utf8->GetPreamble());
}

TEST(Encoding, UTF16BothWays)
{
  String text = L"A\x20AC";
  EXPECT_EQ(B({0x41, 0x00, 0xAC, 0x20}), TEncoding::Unicode()->GetBytes(text));
  EXPECT_EQ(B({0x00, 0x41, 0x20, 0xAC}), TEncoding::BigEndianUnicode()->GetBytes(text));
  EXPECT_EQ(text, TEncoding::BigEndianUnicode()->GetString(B({0x00, 0x41, 0x20, 0xAC, 0x99})));
  EXPECT_EQ(B({0xFF, 0xFE}), TEncoding::Unicode()->GetPreamble());
  EXPECT_EQ(B({0xFE, 0xFF}), TEncoding::BigEndianUnicode()->GetPreamble());
  EXPECT_EQ(1200u, TEncoding::Unicode()->CodePage());
}

TEST(Encoding, CodePagesAndNames)
{
  EXPECT_EQ(GetACP(), TEncoding::ANSI()->CodePage());
  EXPECT_EQ(20127u, TEncoding::ASCII()->CodePage());
  EXPECT_TRUE(TEncoding::ANSI()->GetPreamble().empty());
  TEncoding* cyrillic = TEncoding::GetEncoding(L"Windows-1251");
  EXPECT_EQ(1251u, cyrillic->CodePage());
  EXPECT_EQ(L"\x0416", cyrillic->GetString(B({0xC6})));
  EXPECT_EQ(B({0xC6}), cyrillic->GetBytes(L"\x0416"));
  cyrillic->Free();
  ExpectRaises<EEncodingError>([] { TEncoding::GetEncoding(L"klingon-1"); }, L"Invalid encoding name");
  ExpectRaises<EEncodingError>([] { TEncoding::GetEncoding(12345u); }, L"Invalid code page");
  TEncoding* e = TEncoding::GetEncoding(65001u);
  EXPECT_TRUE(e->InheritsFrom(TUTF8Encoding::StaticClass()));
  e->Free();
  EXPECT_EQ(TEncoding::UTF8(), TEncoding::UTF8()); // one shared instance
}

namespace
{
// The system's converter with NULs behind the input, so that a sequence cut short at the end is
// judged as anywhere else (the system drops the rest of the input after a lead too close to the
// end, where the library's decoder goes on).
String SystemDecoded(const std::string& ABytes)
{
  if (ABytes.empty())
    return String();
  const std::string padded = ABytes + std::string(3, '\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, padded.data(), static_cast<int>(padded.size()), nullptr, 0);
  String text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, padded.data(), static_cast<int>(padded.size()), text.data(), n);
  text.resize(text.size() - 3);
  return text;
}

bool SystemWellFormed(const std::string& ABytes)
{
  return ABytes.empty() ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, ABytes.data(), static_cast<int>(ABytes.size()), nullptr, 0) > 0;
}

std::string Hex(const std::string& ABytes)
{
  std::string text;
  char digits[4];
  for (unsigned char c : ABytes)
  {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  return text;
}

const uint8_t* Bytes(const std::string& ABytes)
{
  return reinterpret_cast<const uint8_t*>(ABytes.data());
}
} // namespace

TEST(Utf8Decoder, ReplacesIllFormedSequencesAsTheSystemJudgesThem)
{
  const String r = L"\xFFFD";
  const std::string as(17, 'a'), bs(33, 'b');
  const struct
  {
    std::string Bytes;
    String Text;
    size_t FirstBad; // where the strict decoder stops; npos: well-formed
  } cases[] = {
      {"", L"", std::string::npos},
      {"A", L"A", std::string::npos},
      {"\xC2\x80", L"\x0080", std::string::npos},
      {"\xEF\xBB\xBF" "A", L"\xFEFF" L"A", std::string::npos}, // a byte-order mark is a character here
      {"\xED\x9F\xBF\xEE\x80\x80", L"\xD7FF\xE000", std::string::npos},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00", std::string::npos},
      {"\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF", std::string::npos},
      // Overlong forms: a two-byte lead of C0 or C1 leads nothing; E0 and F0 take the continuation
      // byte below their range into the bad sequence.
      {"\xC0\xAF", r + r, 0},
      {"\xC1\xBF", r + r, 0},
      {"\xE0\x80\xAF", r + r, 0},
      {"\xE0\x9F\xBF", r + r, 0},
      {"\xF0\x80\x80\xAF", r + r + r, 0},
      {"\xF0\x8F\xBF\xBF", r + r + r, 0},
      // Encoded surrogates and code points past 10FFFF.
      {"x\xED\xA0\x80", L"x" + r + r, 1},
      {"\xED\xBF\xBF", r + r, 0},
      {"\xED\xA0\xBD\xED\xB8\x80", r + r + r + r, 0},
      {"\xF4\x90\x80\x80", r + r + r, 0},
      {"\xF5\x80\x80\x80", r + r + r + r, 0},
      // Five- and six-byte forms, and bytes that lead nothing.
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r, 0},
      {"\xFC\x84\x80\x80\x80\x80", r + r + r + r + r + r, 0},
      {"\xFE\xFF", r + r, 0},
      {"\x80", r, 0},
      {"A\xBF", L"A" + r, 1},
      // A sequence broken by a byte that continues nothing: that byte starts the next character.
      {"\xC3\x28", r + L"(", 0},
      {"\xE2\x82" "A", r + L"A", 0},
      {"\xF0\x9F\xE2\x82\xAC", r + L"\x20AC", 0},
      // Cut short by the end of the input; what stands between the lead and the end still counts.
      {"\xE2", r, 0},
      {"ok\xE2\x82", L"ok" + r, 2},
      {"\xF0\x9F\x98", r, 0},
      {"\xE0" "A", r + L"A", 0},
      {"\xF0\x9F" "AB", r + L"AB", 0},
      // Runs of ASCII on both sides of a vector block.
      {as + "\xFF" + bs, String(17, L'a') + r + String(33, L'b'), 17},
      {as + "\xC3\xA9" + bs + "\xE2\x82", String(17, L'a') + L"\x00E9" + String(33, L'b') + r, 52},
  };
  for (const auto& c : cases)
  {
    const std::string hex = Hex(c.Bytes);
    EXPECT_EQ(U8(c.Text), U8(DecodeUtf8(Bytes(c.Bytes), c.Bytes.size()))) << hex;
    EXPECT_EQ(U8(SystemDecoded(c.Bytes)), U8(c.Text)) << "the system's converter: " << hex;
    const bool wellFormed = c.FirstBad == std::string::npos;
    EXPECT_EQ(SystemWellFormed(c.Bytes), wellFormed) << "the system's converter: " << hex;
    String strict = L"stale";
    EXPECT_EQ(wellFormed, TryDecodeUtf8(Bytes(c.Bytes), c.Bytes.size(), strict)) << hex;
    EXPECT_EQ(U8(wellFormed ? c.Text : String()), U8(strict)) << hex;

    // The strict decoder stops before the first bad sequence, with the characters before it.
    String room(c.Bytes.size(), L'\0');
    const TUtf8DecodeResult stop = DecodeUtf8(Bytes(c.Bytes), c.Bytes.size(), room.data(), room.size(), TUtf8Errors::Stop);
    EXPECT_EQ(wellFormed ? TUtf8Stop::End : TUtf8Stop::IllFormed, stop.Stop) << hex;
    EXPECT_EQ(wellFormed ? c.Bytes.size() : c.FirstBad, stop.Read) << hex;
    EXPECT_FALSE(stop.Replaced) << hex;
    if (!wellFormed)
    {
      EXPECT_EQ(U8(c.Text.substr(0, stop.Written)), U8(room.substr(0, stop.Written))) << hex;
    }
    const TUtf8DecodeResult replace = DecodeUtf8(Bytes(c.Bytes), c.Bytes.size(), nullptr, SIZE_MAX, TUtf8Errors::Replace);
    EXPECT_EQ(c.Text.size(), replace.Written) << "counted: " << hex;
    EXPECT_EQ(!wellFormed, replace.Replaced) << hex;
  }
}

TEST(Utf8Decoder, EveryShortSequenceAsTheSystemDecodesIt)
{
  // Every sequence of up to three bytes of the values where the rules change.
  const uint8_t values[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
      0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  const size_t n = std::size(values);
  int32_t failures = 0;
  for (size_t length = 1; length <= 3; ++length)
  {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i)
      total *= n;
    for (size_t k = 0; k < total && failures < 10; ++k)
    {
      std::string bytes;
      for (size_t i = 0, rest = k; i < length; ++i, rest /= n)
        bytes += static_cast<char>(values[rest % n]);
      String strict;
      const bool wellFormed = TryDecodeUtf8(Bytes(bytes), bytes.size(), strict);
      if (DecodeUtf8(Bytes(bytes), bytes.size()) != SystemDecoded(bytes) || wellFormed != SystemWellFormed(bytes))
      {
        ADD_FAILURE() << "decoded otherwise than by the system: " << Hex(bytes);
        ++failures;
      }
    }
  }
}

TEST(Utf8Decoder, InPiecesAsWhole)
{
  // Cut at every place, a byte-order mark and a line separator among the characters.
  const std::string text = std::string(20, 'a') + "\xC3\xA9\xEF\xBB\xBF\xE2\x82\xAC\xF0\x9F\x8E\xB5" "b\xE2\x80\xA8\r\n" +
      std::string(18, 'c') + "\xE2\x82" "d\xF0\x9F\x8E\xB5";
  const String whole = DecodeUtf8(Bytes(text), text.size());
  for (TUtf8Errors errors : {TUtf8Errors::Replace, TUtf8Errors::Stop})
    for (size_t cut = 0; cut <= text.size(); ++cut)
    {
      String room(text.size(), L'\0');
      const TUtf8DecodeResult first = DecodeUtf8(Bytes(text), cut, room.data(), room.size(), errors, false);
      ASSERT_LE(first.Read, cut);
      if (first.Stop == TUtf8Stop::IllFormed)
      {
        ASSERT_EQ(TUtf8Errors::Stop, errors);
        EXPECT_EQ(56u, first.Read) << "the sequence cut by the d";
        continue;
      }
      // Only an unfinished character stays behind, and only when the input ends inside it.
      EXPECT_LE(cut - first.Read, 3u) << cut;
      if (first.Read < cut)
      {
        EXPECT_EQ(TUtf8Stop::Incomplete, first.Stop) << cut;
      }
      const TUtf8DecodeResult rest = DecodeUtf8(Bytes(text) + first.Read, text.size() - first.Read, room.data() + first.Written,
          room.size() - first.Written, errors, true);
      room.resize(first.Written + rest.Written);
      if (errors == TUtf8Errors::Replace)
      {
        EXPECT_EQ(U8(whole), U8(room)) << "cut at " << cut;
      }
      else
      {
        EXPECT_EQ(TUtf8Stop::IllFormed, rest.Stop) << cut;
        EXPECT_EQ(56u, first.Read + rest.Read) << cut;
      }
    }
}

TEST(Utf8Decoder, StopsWhereTheRoomEnds)
{
  const std::string text = "A\xF0\x9F\x98\x80" "B";
  Char room[4] = {L'x', L'x', L'x', L'x'};
  // The pair does not fit in the second unit: the decoder stops before it.
  TUtf8DecodeResult r = DecodeUtf8(Bytes(text), text.size(), room, 2, TUtf8Errors::Replace);
  EXPECT_EQ(TUtf8Stop::Full, r.Stop);
  EXPECT_EQ(1u, r.Read);
  EXPECT_EQ(1u, r.Written);
  EXPECT_EQ(L'A', room[0]);
  EXPECT_EQ(L'x', room[2]) << "nothing written past the room";
  r = DecodeUtf8(Bytes(text), text.size(), room, 3, TUtf8Errors::Replace);
  EXPECT_EQ(TUtf8Stop::Full, r.Stop);
  EXPECT_EQ(5u, r.Read);
  r = DecodeUtf8(Bytes(text), text.size(), room, 4, TUtf8Errors::Replace);
  EXPECT_EQ(TUtf8Stop::End, r.Stop);
  EXPECT_EQ(U8(L"A\xD83D\xDE00" L"B"), U8(String(room, 4)));
  // Counting alone stops at the same places.
  r = DecodeUtf8(Bytes(text), text.size(), nullptr, 2, TUtf8Errors::Replace);
  EXPECT_EQ(1u, r.Written);
  // A replacement needs room as well; no room at all reads nothing.
  r = DecodeUtf8(Bytes("A\xFF"), 2, room, 1, TUtf8Errors::Replace);
  EXPECT_EQ(TUtf8Stop::Full, r.Stop);
  EXPECT_EQ(1u, r.Read);
  r = DecodeUtf8(Bytes("A"), 1, room, 0, TUtf8Errors::Replace);
  EXPECT_EQ(0u, r.Read);
  EXPECT_EQ(TUtf8Stop::Full, r.Stop);
  // A long run of ASCII into a room that ends inside it.
  const std::string ascii(100, 'q');
  String small(37, L'\0');
  r = DecodeUtf8(Bytes(ascii), ascii.size(), small.data(), small.size(), TUtf8Errors::Replace);
  EXPECT_EQ(37u, r.Read);
  EXPECT_EQ(String(37, L'q'), small);
  EXPECT_EQ(0u, DecodeUtf8(nullptr, 5, room, 4, TUtf8Errors::Replace).Read);
}

TEST(Utf8Encoder, EncodesAsTheSystemDoes)
{
  const struct
  {
    String Text;
    String Back; // decoded again: unpaired surrogates have become U+FFFD
  } cases[] = {
      {L"", L""},
      {L"plain ASCII longer than one vector block of sixteen", L"plain ASCII longer than one vector block of sixteen"},
      {L"Gr\x00FC\x00DF \x20AC \xD83D\xDE00 \x4E2D\x6587 \x07FF\x0800\xFFFF",
          L"Gr\x00FC\x00DF \x20AC \xD83D\xDE00 \x4E2D\x6587 \x07FF\x0800\xFFFF"},
      {L"high \xD800 low \xDC00 reversed \xDC00\xD800 cut \xD83D", L"high \xFFFD low \xFFFD reversed \xFFFD\xFFFD cut \xFFFD"},
      {String(20, L'a') + L"\x00E9" + String(20, L'b'), String(20, L'a') + L"\x00E9" + String(20, L'b')},
  };
  for (const auto& c : cases)
  {
    const String& text = c.Text;
    std::string system;
    if (!text.empty())
    {
      const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      system.resize(static_cast<size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), system.data(), n, nullptr, nullptr);
    }
    EXPECT_EQ(Hex(system), Hex(EncodeUtf8(text.data(), text.size()))) << U8(c.Back);
    EXPECT_EQ(system.size(), EncodeUtf8Length(text.data(), text.size())) << U8(c.Back);
    EXPECT_EQ(U8(c.Back), U8(DecodeUtf8(Bytes(system), system.size())));
  }
  EXPECT_EQ("a\xEF\xBF\xBD" "b", EncodeUtf8(L"a\xD800" L"b", 3));

  // Whole characters only: the euro's three bytes do not fit in two.
  uint8_t room[8] = {};
  TUtf8EncodeResult r = EncodeUtf8(L"A\x20AC", 2, room, 3);
  EXPECT_EQ(1u, r.Read);
  EXPECT_EQ(1u, r.Written);
  r = EncodeUtf8(L"A\x20AC", 2, room, 4);
  EXPECT_EQ(2u, r.Read);
  EXPECT_EQ(4u, r.Written);
  r = EncodeUtf8(L"\xD83D\xDE00", 2, room, 3);
  EXPECT_EQ(0u, r.Read) << "a pair is one character";
  r = EncodeUtf8(L"abc", 3, room, 0);
  EXPECT_EQ(0u, r.Written);
}

TEST(FormatFloat, Pictures)
{
  TFormatSettings fs = TFormatSettings::Invariant();
  struct Case
  {
    String Picture;
    double Value;
    String Expected;
  };
  const Case cases[] = {
      {L"0.00", 1.0, L"1.00"},
      {L"0.00", 1.005e3, L"1005.00"},
      {L"#,##0.00", 1234567.891, L"1,234,567.89"},
      {L"0.##", 2.5, L"2.5"},
      {L"0.##", 2.0, L"2"},
      {L"#.##", 0.5, L".5"},
      {L"000", 7, L"007"},
      {L"0.00 \"GB\"", 1.0, L"1.00 GB"},
      {L"0.0;(0.0);zero", -2.26, L"(2.3)"},
      {L"0.0;(0.0);zero", 0, L"zero"},
      {L"0.00", -0.001, L"0.00"},
      {L"0.00E+00", 12345.0, L"1.23E+04"},
      {L"0.0E-0", 0.00012, L"1.2E-4"},
      {L"", 0.5, L"0.5"},
      {L"0.00", 125.625, L"125.63"},   // an exact half rounds away from zero
      {L"0.00", -125.625, L"-125.63"},
      {L"0.00", 2.675, L"2.67"},       // 2.675 is stored as 2.67499999...
      {L"0", 99.5, L"100"},
      {L"0.0;(0.0);zero", -2.25, L"(2.3)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(FormatFloat(c.Picture, c.Value, fs))) << U8(c.Picture) << " " << c.Value;
  TFormatSettings comma = fs;
  comma.DecimalSeparator = L',';
  comma.ThousandSeparator = L'.';
  EXPECT_EQ(L"1.234,50", FormatFloat(L"#,##0.00", 1234.5, comma));
}
