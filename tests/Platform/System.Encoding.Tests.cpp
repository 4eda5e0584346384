#include "TestUtils.h"
#include "System.Encoding.h"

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
