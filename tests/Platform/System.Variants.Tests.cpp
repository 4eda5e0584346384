/*
 * Checks variants from construction through conversion, arrays and comparison to arithmetic. Most
 * tests walk a table of cases and compare the type as well as the value where both matter, since
 * an operation may widen or convert its operands. Failures have to surface as exceptions with
 * exact texts, which name the type a conversion started from and the one it could not reach.
 */
#include "TestUtils.h"
#include "System.Variants.h"

#include <cmath>
#include <functional>

TEST(Variants, KindsOfConstructedValues)
{
  struct TCase
  {
    Variant Value;
    TVarType Type;
  };
  // The casts choose the constructor: without them a small literal would be a plain int and give
  // varInteger.
  const TCase cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(true), varBoolean},
      {Variant(static_cast<signed char>(-5)), varShortInt},
      {Variant(static_cast<uint8_t>(200)), varByte},
      {Variant(static_cast<int16_t>(-300)), varSmallint},
      {Variant(static_cast<uint16_t>(60000)), varWord},
      {Variant(7), varInteger},
      {Variant(4000000000u), varLongWord},
      {Variant(int64_t(1) << 40), varInt64},
      {Variant(uint64_t(1) << 63), varUInt64},
      {Variant(1.5f), varSingle},
      {Variant(2.25), varDouble},
      {VarFromCurrency(15000), varCurrency},
      {VarFromDateTime(45000.5), varDate},
      {Variant(L"text"), varUString},
      {VarFromOleStr(L"ole"), varOleStr},
      {Variant(AnsiString("bytes")), varString},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Type, VarType(c.Value)) << U8(VarTypeAsText(c.Type));
}

TEST(Variants, Conversions)
{
  EXPECT_EQ(-5, Variant(static_cast<signed char>(-5)).AsInteger());
  // An exact half goes to the even neighbour: 2.5 gives 2 while 3.5 gives 4.
  EXPECT_EQ(2, Variant(2.5).AsInt64()); // halves to even
  EXPECT_EQ(4, Variant(3.5).AsInt64());
  // Currency is held as an integer in units of 1/10000, so 15000 stands for 1.5.
  EXPECT_EQ(15000, VarFromCurrency(15000).AsCurrency());
  EXPECT_DOUBLE_EQ(1.5, VarFromCurrency(15000).AsDouble());
  EXPECT_EQ(15000, Variant(1.5f).AsCurrency());
  EXPECT_EQ(12, Variant(L" 12 ").AsInteger());
  EXPECT_EQ(L"12", Variant(12).AsString());
  EXPECT_EQ(L"True", Variant(true).AsString());
  EXPECT_TRUE(Variant(L"true").AsBoolean());
  // An empty variant counts as zero, whereas Null below refuses to convert.
  EXPECT_EQ(0, Variant().AsInteger());
  // An unsigned 32-bit value keeps its bits as a signed one.
  EXPECT_EQ(-1, Variant(0xFFFFFFFFu).AsInteger());
  ExpectRaises<EVariantTypeCastError>([] { Null().AsInteger(); },
      L"Could not convert variant of type (Null) into type (Int64)");
  ExpectRaises<EVariantTypeCastError>([] { Variant(L"x1").AsDouble(); },
      L"Could not convert variant of type (UnicodeString) into type (Double)");
  // The number itself is readable but 2 to the power of 40 exceeds 32 bits, so the message names
  // Integer as the type that failed.
  ExpectRaises<EVariantTypeCastError>([] { Variant(int64_t(1) << 40).AsInteger(); },
      L"Could not convert variant of type (Int64) into type (Integer)");
}

TEST(Variants, ArraysAreDeepCopiedAndBoundChecked)
{
  Variant a = VarArrayCreate({1, 3});
  // The type is a flag combined with the element type.
  EXPECT_EQ(varArray | varVariant, VarType(a));
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(1, VarArrayDimCount(a));
  EXPECT_EQ(1, VarArrayLowBound(a, 1));
  EXPECT_EQ(3, VarArrayHighBound(a, 1));
  a.SetItems(1, 10);
  a.SetItems(2, L"x");
  Variant inner = VarArrayCreate({0, 0});
  inner.SetItems(0, 2.5);
  a.SetItems(3, inner);
  Variant b = a;
  // Changing the copy must leave the original at 10, which the next two checks confirm.
  b.SetItems(1, 11);
  EXPECT_EQ(10, a.Items(1).AsInteger());
  EXPECT_EQ(11, b.Items(1).AsInteger());
  EXPECT_FALSE(a == b);
  b.SetItems(1, 10);
  // Equality looks at the contents, nested array included, so restoring the one changed item makes
  // the arrays equal again.
  EXPECT_TRUE(a == b);
  EXPECT_EQ(2.5, b.Items(3).Items(0).AsDouble());
  ExpectRaises<EVariantBadIndexError>([&] { a.Items(4); }, L"Variant or safe array index out of bounds");
  // The lower bound is 1 here, so 0 is outside just as 4 is.
  ExpectRaises<EVariantBadIndexError>([&] { a.Items(0); }, L"Variant or safe array index out of bounds");

  Variant empty = VarArrayCreate({0, -1});
  // An upper bound one below the lower one makes a valid array without items.
  EXPECT_EQ(-1, VarArrayHighBound(empty, 1));
  // Bounds come in pairs of low and high, one pair for each dimension; this one is 2 by 3.
  Variant grid = VarArrayCreate({0, 1, 0, 2});
  EXPECT_EQ(2, VarArrayDimCount(grid));
  EXPECT_EQ(2, VarArrayHighBound(grid, 2));
  // A lone bound is not a pair, and in the next call 1 lies more than one below 3, so neither
  // describes an array.
  ExpectRaises<EVariantArrayCreateError>([] { VarArrayCreate({0}); }, L"Error creating variant or safe array");
  ExpectRaises<EVariantArrayCreateError>([] { VarArrayCreate({3, 1}); }, L"Error creating variant or safe array");
}

TEST(VariantCompare, RelatesValuesOfEveryKindInBothDirections)
{
  struct TCase
  {
    Variant A;
    Variant B;
    TVariantRelationship Expected;
  };
  Variant array1 = VarArrayCreate({0, 1});
  array1.SetItems(0, 1);
  Variant array2 = array1;
  Variant array3 = array1;
  array3.SetItems(1, 2);
  // Numbers compare across their types, but a number never equals a text or a Boolean. Values
  // without an order give vrNotEqual instead of less or greater, as NaN, Null against another kind
  // and differing arrays do.
  const TCase cases[] = {
      {Variant(1), Variant(2.5), vrLessThan},
      {Variant(3), Variant(3.0), vrEqual},
      {Variant(static_cast<uint8_t>(7)), Variant(7LL), vrEqual},
      {VarFromCurrency(15000), Variant(1.5), vrEqual},
      {VarFromCurrency(15001), VarFromCurrency(15000), vrGreaterThan},
      {VarFromDateTime(45000.5), Variant(45000.5), vrEqual},
      // 64-bit integers compare exactly, beyond what a double tells apart
      {Variant(9007199254740993LL), Variant(9007199254740992LL), vrGreaterThan},
      {Variant(18446744073709551615ULL), Variant(-1LL), vrGreaterThan},
      {Variant(-1), Variant(0ULL), vrLessThan},
      {Variant(4294967295U), Variant(-1), vrGreaterThan},
      // strings by ordinal comparison, 8-bit ones included
      {Variant(L"abc"), Variant(L"abd"), vrLessThan},
      {Variant(L"B"), Variant(L"a"), vrLessThan},
      {Variant("b"), Variant(L"a"), vrGreaterThan},
      {Variant("same"), VarFromOleStr(L"same"), vrEqual},
      {Variant(true), Variant(false), vrGreaterThan},
      {Variant(true), Variant(true), vrEqual},
      {Variant(), Variant(), vrEqual},
      {Null(), Null(), vrEqual},
      {Variant(), Null(), vrNotEqual},
      {Null(), Variant(0), vrNotEqual},
      {Variant(), Variant(L""), vrNotEqual},
      {Variant(L"1"), Variant(1), vrNotEqual},
      {Variant(true), Variant(-1), vrNotEqual},
      {Variant(std::nan("")), Variant(std::nan("")), vrNotEqual},
      {array1, array2, vrEqual},
      {array1, array3, vrNotEqual},
      {array1, Variant(1), vrNotEqual},
  };
  // Swapping the operands exchanges less and greater and leaves equal and not equal as they are.
  auto mirror = [](TVariantRelationship R) { return R == vrLessThan ? vrGreaterThan : (R == vrGreaterThan ? vrLessThan : R); };
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    // The index in the message identifies the failing row.
    EXPECT_EQ(cases[i].Expected, VarCompareValue(cases[i].A, cases[i].B)) << "case " << i;
    EXPECT_EQ(mirror(cases[i].Expected), VarCompareValue(cases[i].B, cases[i].A)) << "case " << i << " reversed";
  }
}

TEST(VariantArithmetic, IntegersStayIntegersRealsAndTextsConvert)
{
  struct TCase
  {
    Variant Result;
    Variant Expected;
  };
  // Integer results take the narrowest fit from Integer upwards: 2147483647 + 1 becomes Int64,
  // though a product with an Int64 operand stays Int64 even when it is small. True counts as -1,
  // so adding 1 gives 0. Division with / gives a real even for 6 / 3. VarIntDiv rounds its
  // operands first, 7.6 to 8, and truncates towards zero, so -7 by 2 gives -3 with remainder -1.
  const TCase cases[] = {
      {Variant(2) + Variant(3), Variant(5)},
      {Variant(2147483647) + Variant(1), Variant(2147483648LL)},
      {Variant(2LL) * Variant(3), Variant(6LL)},
      {Variant(static_cast<uint8_t>(200)) * Variant(static_cast<short>(2)), Variant(400)},
      {Variant(1) - Variant(0.5), Variant(0.5)},
      {Variant(L"ab") + Variant(L"cd"), Variant(L"abcd")},
      {Variant(L"ab") + Variant(), Variant(L"ab")},
      {Variant(L"2") + Variant(3), Variant(5)},
      {Variant(L" 2.5 ") * Variant(2), Variant(5.0)},
      {Variant() + Variant(4), Variant(4)},
      {Variant(true) + Variant(1), Variant(0)},
      {Variant(7) / Variant(2), Variant(3.5)},
      {Variant(6) / Variant(3), Variant(2.0)},
      {VarIntDiv(Variant(7), Variant(2)), Variant(3)},
      {VarIntDiv(Variant(-7), Variant(2)), Variant(-3)},
      {VarIntDiv(Variant(7.6), Variant(2)), Variant(4)},
      {Variant(7) % Variant(2), Variant(1)},
      {Variant(-7) % Variant(2), Variant(-1)},
      {VarIntDiv(Variant(INT32_MIN), Variant(-1)), Variant(2147483648LL)},
      {Variant(static_cast<long long>(INT64_MIN)) % Variant(-1), Variant(0LL)},
      {-Variant(INT32_MIN), Variant(2147483648LL)},
      {-Variant(2.5), Variant(-2.5)},
      {-Variant(L"3"), Variant(-3)},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    // Types are compared separately because equality ignores them: 2 and 2.0 are equal as values.
    EXPECT_EQ(VarTypeAsText(cases[i].Expected.VarType()), VarTypeAsText(cases[i].Result.VarType())) << "case " << i;
    EXPECT_TRUE(cases[i].Expected == cases[i].Result) << "case " << i << ": " << StringToUTF8(cases[i].Result.AsString());
  }
  EXPECT_TRUE(VarIsStr(Variant(L"x")) && VarIsStr(Variant("x")) && !VarIsStr(Variant(1)));
  EXPECT_TRUE(VarIsNumeric(Variant(1)) && VarIsNumeric(Variant(1.5)) && VarIsNumeric(Variant(1ULL)));
  // Booleans, numeric texts and empty variants do not count as numeric, although arithmetic
  // accepts them.
  EXPECT_FALSE(VarIsNumeric(Variant(true)) || VarIsNumeric(Variant(L"1")) || VarIsNumeric(Variant()));
}

TEST(VariantArithmetic, ErrorsInsteadOfFaults)
{
  // The two ends of the 64-bit range, where no wider integer type is left to move to.
  const Variant big(static_cast<long long>(INT64_MAX)), small(static_cast<long long>(INT64_MIN));
  // The divisor 0.4 rounds to 0 in an integer division, so it raises as well, and dividing reals
  // by 0.0 raises instead of giving infinity.
  for (auto action : std::initializer_list<std::function<void()>>{
           [] { Variant(1) / Variant(0); }, [] { Variant(1.5) / Variant(0.0); }, [] { VarIntDiv(Variant(1), Variant(0)); },
           [] { Variant(1) % Variant(0); }, [] { VarIntDiv(Variant(1), Variant(0.4)); }})
    ExpectRaises<EDivByZero>(action, L"Division by zero");
  // Negating the minimum, or dividing it by -1, would give 2 to the power of 63, one more than
  // INT64_MAX.
  for (auto action : std::initializer_list<std::function<void()>>{[&] { big + Variant(1); }, [&] { small - Variant(1); },
           [&] { big * Variant(2); }, [&] { VarIntDiv(small, Variant(-1)); }, [&] { -small; }})
    ExpectRaises<EIntOverflow>(action, L"Integer overflow");
  // Text that is not a number fails in the conversion before any multiplication takes place.
  ExpectRaises<EVariantTypeCastError>([] { Variant(L"x") * Variant(2); },
      L"Could not convert variant of type (UnicodeString) into type (Double)");
  ExpectRaises<EVariantTypeCastError>([] { Null() + Variant(1); },
      L"Could not convert variant of type (Null) into type (Double)");
}
