#include "TestUtils.h"
#include "System.Variants.h"

TEST(Variants, KindsOfConstructedValues)
{
  struct TCase
  {
    Variant V;
    VARTYPE Type;
    const wchar_t* Text;
  };
  const TCase cases[] = {
      {Variant(), varEmpty, L""},
      {Null(), varNull, L""},
      {Variant(int32_t(-5)), varInteger, L"-5"},
      {Variant(uint32_t(4000000000u)), varLongWord, L"4000000000"},
      {Variant(int64_t(-1) << 40), varInt64, L"-1099511627776"},
      {Variant(uint64_t(18446744073709551615ull)), varUInt64, L"18446744073709551615"},
      {Variant(int16_t(-7)), varSmallint, L"-7"},
      {Variant(uint8_t(200)), varByte, L"200"},
      {Variant(true), varBoolean, L"True"},
      {Variant(false), varBoolean, L"False"},
      {Variant(L"text"), varUString, L"text"},
      {Variant(AnsiString("abc")), varString, L"abc"},
      {Variant::FromCurrency(15000), varCurrency, nullptr},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.V.VType(), c.Type);
    if (c.Text)
    {
      EXPECT_EQ(U8(VarToStr(c.V)), U8(c.Text));
    }
  }
  EXPECT_EQ(Variant(L"123").AsInt64(), 123);
  EXPECT_EQ(Variant(uint32_t(4000000000u)).AsInt64(), 4000000000ll);
  ExpectRaises<EVariantError>([] { Variant(L"x1").AsInt64(); }, L"Invalid variant type conversion");
}

TEST(Variants, CopiesOwnTheirStrings)
{
  Variant a(L"first");
  Variant b = a;
  a = Variant(L"second");
  EXPECT_EQ(U8(VarToStr(b)), "first");
  Variant c = std::move(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(U8(VarToStr(c)), "second");
  c = c; // self-assignment keeps the value
  EXPECT_EQ(U8(VarToStr(c)), "second");
}

TEST(Variants, ArraysOfVariantsHoldOwnStringsAndCopyDeeply)
{
  Variant arr = VarArrayOf({Variant(1), Variant(L"two"), Variant(AnsiString("three"))});
  EXPECT_TRUE(arr.IsArray());
  EXPECT_EQ(VarArrayDimCount(arr), 1);
  EXPECT_EQ(VarArrayLowBound(arr, 1), 0);
  EXPECT_EQ(VarArrayHighBound(arr, 1), 2);
  Variant copy = arr;
  VarArrayPut(arr, Variant(L"changed"), {1});
  EXPECT_EQ(U8(VarToStr(VarArrayGet(copy, {1}))), "two");
  EXPECT_EQ(U8(VarToStr(VarArrayGet(arr, {1}))), "changed");
  EXPECT_EQ(VarArrayGet(copy, {2}).VType(), varString);
  ExpectRaises<ERangeError>([&] { VarArrayGet(arr, {3}); }, L"Range check error");
  ExpectRaises<EVariantError>([&] { VarToStr(arr); }, L"Invalid variant type conversion");
}

TEST(Variants, TypedArraysConvertOnPutAndReadTheirElementType)
{
  Variant arr = VarArrayCreate({1, 3}, varInteger);
  VarArrayPut(arr, Variant(L"42"), {2});
  Variant v = VarArrayGet(arr, {2});
  EXPECT_EQ(v.VType(), varInteger);
  EXPECT_EQ(v.Data().lVal, 42);
  EXPECT_EQ(VarArrayGet(arr, {1}).Data().lVal, 0);

  Variant strs = VarArrayCreate({0, 0}, varOleStr);
  VarArrayPut(strs, Variant(L"ole"), {0});
  EXPECT_EQ(U8(VarToStr(VarArrayGet(strs, {0}))), "ole");

  Variant grid = VarArrayCreate({0, 1, 0, 2}, varVariant);
  EXPECT_EQ(VarArrayDimCount(grid), 2);
  EXPECT_EQ(VarArrayHighBound(grid, 2), 2);
  ExpectRaises<EVariantError>([] { VarArrayCreate({0, 1}, varUString); }, L"Invalid variant type");
}

TEST(Variants, ReferencesReadAsTheirTarget)
{
  int32_t target = 77;
  Variant ref;
  ref.Data().vt = varInteger | varByRef;
  ref.Data().plVal = reinterpret_cast<LONG*>(&target);
  EXPECT_EQ(U8(VarToStr(ref)), "77");
  Variant copy = ref; // a reference copies as a reference
  target = 78;
  EXPECT_EQ(U8(VarToStr(copy)), "78");
}
