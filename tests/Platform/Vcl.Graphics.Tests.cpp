/*
 * Checks the table that ties colour identifiers to values: each listed pair is looked up in both
 * directions, then unknown names and values are tried, and last the enumeration of the names.
 */
#include "TestUtils.h"
#include "Vcl.Graphics.h"

TEST(ColorIdents, NamesAndValuesBothWays)
{
  struct TCase
  {
    const wchar_t* Name;
    TColor Value;
  } cases[] = {{L"clRed", 0x0000FF}, {L"clBlack", 0}, {L"clWhite", 0xFFFFFF}, {L"clFuchsia", 0xFF00FF},
      {L"clBtnFace", TColor(0xFF00000F)}, {L"clWindowText", TColor(0xFF000008)}, {L"clNone", 0x1FFFFFFF},
      {L"clDefault", 0x20000000}, {L"clSilver", 0xC0C0C0}, {L"clMenuBar", TColor(0xFF00001E)}};
  for (const TCase& c : cases)
  {
    // A value none of the cases uses, so a lookup that writes nothing is noticed.
    int32_t value = 12345;
    EXPECT_TRUE(IdentToColor(c.Name, value)) << U8(c.Name);
    EXPECT_EQ(c.Value, value) << U8(c.Name);
    String name;
    EXPECT_TRUE(ColorToIdent(c.Value, name)) << U8(c.Name);
    EXPECT_EQ(U8(c.Name), U8(name));
  }
  // Case is ignored; a second name of a value (clLtGray) reads but is not written.
  int32_t value = 0;
  EXPECT_TRUE(IdentToColor(L"CLLTGRAY", value));
  EXPECT_EQ(clSilver, value);
}

TEST(ColorIdents, OtherTextsAndValuesAreNotColours)
{
  int32_t value = 7;
  for (const wchar_t* text : {L"", L"Red", L"clRed ", L"cl", L"0x0000FF"})
    EXPECT_FALSE(IdentToColor(text, value)) << U8(text);
  // A failed lookup leaves the caller's variable alone, here through five failures in a row.
  EXPECT_EQ(7, value);
  String name = L"kept";
  EXPECT_FALSE(ColorToIdent(0x123456, name));
  EXPECT_EQ("kept", U8(name));
  int count = 0;
  GetColorValues([&](const String& AIdent) {
    ++count;
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(0u, AIdent.rfind(L"cl", 0)) << U8(AIdent);
  });
  EXPECT_GE(count, 50);
}
