/*
 * Checks that alpha colours convert to names or hexadecimal text and back, first by direct calls,
 * then through a published property. TTinted carries one colour field whose table entry names the
 * colour type, and that type record is what leads property access to the names.
 */
#include "TestUtils.h"
#include "System.UIConsts.h"

namespace
{
class TTinted : public TPersistent
{
  VYR_CLASS(TTinted, TPersistent)
public:
  TAlphaColor FColor = 0;

  // Type is given explicitly because the names belong to the TAlphaColor record.
  VYR_PUBLISHED_INLINE_BEGIN(TTinted)
    VYR_PROPERTY_FIELD(Color, FColor).Type(&TypeInfoTAlphaColor),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TTinted, TPersistent)
} // namespace

TEST(AlphaColorNames, NamesAndHexTextBothWays)
{
  struct TCase
  {
    TAlphaColor Value;
    const wchar_t* Name;
  };
  // The names the default skins use, and the text of a value without a name.
  const TCase cases[] = {
      {0xFF000000, L"claBlack"}, {0xFF808080, L"claGray"}, {0xFF800000, L"claMaroon"}, {0xFF000080, L"claNavy"},
      {0x00000000, L"claNull"}, {0xFFC0C0C0, L"claSilver"}, {0xFFFFFFFF, L"claWhite"},
      {0xFFF5F5F5, L"claWhitesmoke"}, {0xFFFFFF00, L"claYellow"}, {0xFF00FFFF, L"claAqua"},
      {0xFF0078D7, L"xFF0078D7"}, {0x80000000, L"x80000000"}, {0x00010203, L"x00010203"},
  };
  // Each case runs both ways; a nameless value needs x and eight digits, leading zeros included.
  for (const TCase& c : cases)
  {
    EXPECT_EQ(U8(c.Name), U8(AlphaColorToString(c.Value)));
    int32_t value = 0;
    EXPECT_TRUE(IdentToAlphaColor(c.Name, value)) << U8(c.Name);
    // The value travels as a signed integer, so 0xFF000000 is negative until cast back.
    EXPECT_EQ(c.Value, static_cast<TAlphaColor>(value)) << U8(c.Name);
  }
  // Second names of a value, case and lower-case digits read as well.
  EXPECT_EQ(0xFF808080u, StringToAlphaColor(L"claGrey"));
  EXPECT_EQ(0xFF00FFFFu, StringToAlphaColor(L"CLACYAN"));
  EXPECT_EQ(0xFF0078D7u, StringToAlphaColor(L"xff0078d7"));
  for (const wchar_t* bad : {L"", L"x", L"xFF0078D", L"xFF0078D7A", L"xFF0078DG", L"FF0078D7", L"claNope"})
  {
    // A start value of 7 shows that failure leaves the output untouched.
    int32_t value = 7;
    EXPECT_FALSE(IdentToAlphaColor(bad, value)) << U8(bad);
    EXPECT_EQ(7, value);
  }
  ExpectRaises<EConvertError>([] { StringToAlphaColor(L"claNope"); }, L"Invalid alpha colour: claNope");
}

TEST(AlphaColorNames, PropertiesReadAndWriteTheNames)
{
  TFreeGuard<TTinted> tinted(New<TTinted>());
  PPropInfo prop = GetPropInfo(tinted.Get(), L"Color");
  tinted->FColor = 0xFFF5F5F5;
  EXPECT_EQ(L"claWhitesmoke", GetPropValue(tinted.Get(), prop).AsString());
  SetPropValue(tinted.Get(), prop, Variant(L"xFF112233"));
  EXPECT_EQ(0xFF112233u, tinted->FColor);
  SetPropValue(tinted.Get(), prop, Variant(L"claNavy"));
  EXPECT_EQ(0xFF000080u, tinted->FColor);
}
