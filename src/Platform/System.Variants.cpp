/*
 * Implements a value whose tag FType decides whether its content lies in the numeric storage, the
 * wide string, the byte string or the array. The As conversions switch on that tag and raise a
 * cast error naming both types when there is no conversion. VarCompareValue relates values of
 * different kinds, while operator== also demands equal tags. The arithmetic operators first reduce
 * each operand to a 64-bit integer or a real, except that text added to text is joined, and then
 * wrap the result in a new variant. A variant that has been moved from is tagged empty.
 */
#include "System.Variants.h"

#include <cmath>
#include <limits>

VYR_IMPLEMENT_CLASS(EVariantError, Exception)
VYR_IMPLEMENT_CLASS(EVariantTypeCastError, EVariantError)
VYR_IMPLEMENT_CLASS(EVariantBadIndexError, EVariantError)
VYR_IMPLEMENT_CLASS(EVariantArrayCreateError, EVariantError)

namespace
{
// The kinds whose value is read through FInt. varUInt64 is left out because it is read through
// FUInt and may exceed the signed range, so callers test for it separately.
bool IsIntegerKind(TVarType AType)
{
  switch (AType)
  {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
    return true;
  default:
    return false;
  }
}

// Floating-point values become integers rounded to nearest, halves to even.
bool RoundToInt64(double AValue, int64_t& AResult)
{
  // Written as a negated range so that NaN fails too. The upper bound is exclusive because 2^63
  // itself does not fit, and casting a value outside the range would be undefined.
  if (!(AValue >= -9223372036854775808.0 && AValue < 9223372036854775808.0))
    return false;
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  AResult = static_cast<int64_t>(std::nearbyint(AValue));
  return true;
}
} // namespace

// Wide text is tagged varUString and kept in FStr, byte text varString and kept in FAnsi. A null
// character pointer makes an empty text, not an empty variant.
Variant::Variant(const String& V) : FType(varUString), FInt(0), FStr(V) {}
Variant::Variant(String&& V) noexcept : FType(varUString), FInt(0), FStr(std::move(V)) {}
Variant::Variant(const wchar_t* V) : FType(varUString), FInt(0), FStr(V ? V : L"") {}
Variant::Variant(const AnsiString& V) : FType(varString), FInt(0), FAnsi(V) {}
Variant::Variant(const char* V) : FType(varString), FInt(0), FAnsi(V ? V : "") {}

// Copying FUInt carries over whichever number is held, which relies on the numeric fields sharing
// storage. The array is duplicated with its elements, so two variants never share one.
Variant::Variant(const Variant& R) : FType(R.FType), FUInt(R.FUInt), FStr(R.FStr), FAnsi(R.FAnsi)
{
  if (R.FArray)
    FArray = std::make_unique<TArrayData>(*R.FArray);
}

// The source is retagged because its strings are left in an unspecified state by the move; as
// varEmpty they are no longer read.
Variant::Variant(Variant&& R) noexcept
    : FType(R.FType), FUInt(R.FUInt), FStr(std::move(R.FStr)), FAnsi(std::move(R.FAnsi)), FArray(std::move(R.FArray))
{
  R.FType = varEmpty;
  R.FUInt = 0;
}

Variant::~Variant() = default;

// The copy is complete before the target changes, so a failed allocation leaves the old value
// intact, and R may be an element of the target's own array.
Variant& Variant::operator=(const Variant& R)
{
  if (this != &R)
  {
    Variant copy(R);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& R) noexcept
{
  // Without this test a self-move would end by tagging the variant empty and losing its value.
  if (this != &R)
  {
    FType = R.FType;
    FUInt = R.FUInt;
    FStr = std::move(R.FStr);
    FAnsi = std::move(R.FAnsi);
    FArray = std::move(R.FArray);
    R.FType = varEmpty;
    R.FUInt = 0;
  }
  return *this;
}

void Variant::Clear()
{
  FType = varEmpty;
  FUInt = 0;
  FStr.clear();
  FAnsi.clear();
  FArray.reset();
}

// Null differs from empty in conversions: an empty variant reads as 0, False or an empty text,
// while a null one raises a cast error.
Variant Null()
{
  Variant v;
  v.FType = varNull;
  return v;
}

// AValue is already in ten-thousandths, the unit in which the conversions read it: 15000 stands
// for 1.5.
Variant VarFromCurrency(Currency AValue)
{
  Variant v;
  v.FType = varCurrency;
  v.FInt = AValue;
  return v;
}

Variant VarFromDateTime(TDateTime AValue)
{
  Variant v;
  v.FType = varDate;
  v.FDouble = AValue;
  return v;
}

// Held in FStr just like varUString; only the tag differs.
Variant VarFromOleStr(const String& AValue)
{
  Variant v(AValue);
  v.FType = varOleStr;
  return v;
}

// ABounds lists a low and a high bound for each dimension: {1, 3, 0, 1} makes 3 * 2 = 6 elements
// in one flat vector. Only arrays of variants can be made.
Variant VarArrayCreate(std::initializer_list<int32_t> ABounds, TVarType AVarType)
{
  if (ABounds.size() == 0 || ABounds.size() % 2 != 0 || AVarType != varVariant)
    throw EVariantArrayCreateError(L"Error creating variant or safe array");
  auto data = std::make_unique<Variant::TArrayData>();
  data->ElementType = AVarType;
  int64_t count = 1;
  for (auto it = ABounds.begin(); it != ABounds.end(); it += 2)
  {
    int32_t lo = it[0], hi = it[1];
    // A high bound one below the low one is accepted and makes an empty dimension, as in {0, -1}.
    // Widening keeps lo - 1 from overflowing at INT32_MIN.
    if (int64_t(hi) < int64_t(lo) - 1)
      throw EVariantArrayCreateError(L"Error creating variant or safe array");
    data->Bounds.emplace_back(lo, hi);
    count *= int64_t(hi) - lo + 1;
    // Checked after each dimension so that the product cannot overflow: a count below 2^31 times
    // at most 2^32 stays within 64 bits.
    if (count > INT32_MAX)
      throw EVariantArrayCreateError(L"Error creating variant or safe array");
  }
  data->Items.resize(static_cast<size_t>(count));
  Variant v;
  v.FType = varArray | AVarType;
  v.FArray = std::move(data);
  return v;
}

String VarTypeAsText(TVarType AType)
{
  const wchar_t* name;
  // The flags are masked off to find the base name and put back as prefixes below, the reference
  // outermost: a reference to an array of variants reads "Ref Array Variant".
  switch (AType & varTypeMask)
  {
  case varEmpty: name = L"Empty"; break;
  case varNull: name = L"Null"; break;
  case varSmallint: name = L"Smallint"; break;
  case varInteger: name = L"Integer"; break;
  case varSingle: name = L"Single"; break;
  case varDouble: name = L"Double"; break;
  case varCurrency: name = L"Currency"; break;
  case varDate: name = L"Date"; break;
  case varOleStr: name = L"OleStr"; break;
  case varDispatch: name = L"Dispatch"; break;
  case varError: name = L"Error"; break;
  case varBoolean: name = L"Boolean"; break;
  case varVariant: name = L"Variant"; break;
  case varUnknown: name = L"Unknown"; break;
  case varShortInt: name = L"ShortInt"; break;
  case varByte: name = L"Byte"; break;
  case varWord: name = L"Word"; break;
  case varLongWord: name = L"LongWord"; break;
  case varInt64: name = L"Int64"; break;
  case varUInt64: name = L"UInt64"; break;
  case varString: name = L"String"; break;
  case varUString: name = L"UnicodeString"; break;
  default: name = L"Unknown"; break;
  }
  String result = name;
  if (AType & varArray)
    result = L"Array " + result;
  if (AType & varByRef)
    result = L"Ref " + result;
  return result;
}

// Always throws, which is why the conversions may end with this call and return nothing after it.
void Variant::CastError(TVarType ATo) const
{
  throw EVariantTypeCastError(L"Could not convert variant of type (%s) into type (%s)",
      {VarTypeAsText(FType), VarTypeAsText(ATo)});
}

// Numbers with a fraction are rounded, but text must be a whole integer once trimmed: the Double
// 2.5 gives 2 while the text "2.5" raises.
int64_t Variant::AsInt64() const
{
  int64_t r;
  switch (FType)
  {
  case varEmpty:
    return 0;
  case varBoolean:
    // True is -1, all bits set, and AsDouble agrees.
    return FBool ? -1 : 0;
  case varUInt64:
    if (FUInt > uint64_t(INT64_MAX))
      CastError(varInt64);
    return static_cast<int64_t>(FUInt);
  case varSingle:
    if (RoundToInt64(FSingle, r))
      return r;
    break;
  case varDouble:
  case varDate:
    if (RoundToInt64(FDouble, r))
      return r;
    break;
  case varCurrency:
    // The stored ten-thousandths are scaled back before rounding: 25000 is 2.5 and gives 2.
    if (RoundToInt64(static_cast<double>(FInt) / 10000.0, r))
      return r;
    break;
  case varOleStr:
  case varUString:
    if (TryStrToInt64(Trim(FStr), r))
      return r;
    break;
  case varString:
    if (TryStrToInt64(Trim(MultiByteToWide(FAnsi.data(), static_cast<int32_t>(FAnsi.size()), CP_ACP)), r))
      return r;
    break;
  default:
    if (IsIntegerKind(FType))
      return FInt;
    break;
  }
  CastError(varInt64);
}

// A LongWord of 4294967295 gives -1, while an Int64 of the same value raises. Content that AsInt64
// itself rejects is reported with Int64 as the target type, not Integer.
int32_t Variant::AsInteger() const
{
  int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX)
  {
    // An unsigned 32-bit value keeps its bits, as the type conversion of the class library does.
    if (FType == varLongWord)
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    CastError(varInteger);
  }
  return static_cast<int32_t>(v);
}

// Unlike AsInt64 this accepts text with a fraction. Integers beyond 2^53 may lose their lowest
// digits.
double Variant::AsDouble() const
{
  double d;
  switch (FType)
  {
  case varEmpty:
    return 0;
  case varBoolean:
    return FBool ? -1 : 0;
  case varSingle:
    return FSingle;
  case varDouble:
  case varDate:
    return FDouble;
  case varCurrency:
    return static_cast<double>(FInt) / 10000.0;
  case varUInt64:
    return static_cast<double>(FUInt);
  case varOleStr:
  case varUString:
    if (TryStrToFloat(Trim(FStr), d))
      return d;
    break;
  case varString:
    if (TryStrToFloat(Trim(MultiByteToWide(FAnsi.data(), static_cast<int32_t>(FAnsi.size()), CP_ACP)), d))
      return d;
    break;
  default:
    if (IsIntegerKind(FType))
      return static_cast<double>(FInt);
    break;
  }
  CastError(varDouble);
}

float Variant::AsSingle() const
{
  if (FType == varSingle)
    return FSingle;
  try
  {
    return static_cast<float>(AsDouble());
  }
  catch (const EVariantTypeCastError&)
  {
    // Raised again so that the message names Single, the type asked for, and not Double.
    CastError(varSingle);
  }
}

Currency Variant::AsCurrency() const
{
  if (FType == varCurrency)
    return FInt;
  if (IsIntegerKind(FType))
  {
    // Integers are scaled without passing through a double and so stay exact. The limit,
    // 922337203685477 on the positive side, is the largest whose product with 10000 still fits.
    if (FInt > INT64_MAX / 10000 || FInt < INT64_MIN / 10000)
      CastError(varCurrency);
    return FInt * 10000;
  }
  double d;
  try
  {
    d = AsDouble();
  }
  catch (const EVariantTypeCastError&)
  {
    CastError(varCurrency);
  }
  int64_t r;
  // Rounds to four decimals: 1.23456 becomes 12345.6 and then 12346, that is 1.2346. NaN and
  // values out of range raise.
  if (!RoundToInt64(d * 10000.0, r))
    CastError(varCurrency);
  return r;
}

// A date is a day count held as a double, so text has to be a number here; a date written out in
// text raises.
TDateTime Variant::AsDate() const
{
  try
  {
    return AsDouble();
  }
  catch (const EVariantTypeCastError&)
  {
    CastError(varDate);
  }
}

bool Variant::AsBoolean() const
{
  switch (FType)
  {
  case varEmpty:
    return false;
  case varBoolean:
    return FBool;
  case varOleStr:
  case varUString:
  case varString:
  {
    // Text is matched against the two words first, ignoring case, and otherwise read as a number,
    // where anything but zero is true.
    String s = Trim(AsString());
    if (SameText(s, L"True"))
      return true;
    if (SameText(s, L"False"))
      return false;
    double d;
    if (TryStrToFloat(s, d))
      return d != 0;
    CastError(varBoolean);
  }
  case varNull:
    // Raised here, as for arrays below, so that the message names Boolean; AsDouble would name
    // Double.
    CastError(varBoolean);
  default:
    if (IsArray())
      CastError(varBoolean);
    return AsDouble() != 0;
  }
}

// For an expiring variant the text is moved out instead of copied. The tag is left as it was, so
// the variant should not be read afterwards.
String Variant::AsString() &&
{
  if (FType == varUString || FType == varOleStr)
    return std::move(FStr);
  return static_cast<const Variant&>(*this).AsString();
}

// Null, arrays and the kinds not listed raise. The words given for a Boolean are those AsBoolean
// accepts, so the value survives a round trip.
String Variant::AsString() const&
{
  switch (FType)
  {
  case varEmpty:
    return String();
  case varOleStr:
  case varUString:
    return FStr;
  case varString:
    return MultiByteToWide(FAnsi.data(), static_cast<int32_t>(FAnsi.size()), CP_ACP);
  case varBoolean:
    return FBool ? L"True" : L"False";
  case varSingle:
    return FloatToStr(FSingle);
  case varDouble:
  case varDate: // the day count
    return FloatToStr(FDouble);
  case varCurrency:
    return CurrToStr(FInt, FormatSettings);
  case varUInt64:
    return UIntToStr(FUInt);
  default:
    if (IsIntegerKind(FType))
      return IntToStr(FInt);
    CastError(varUString);
  }
}

AnsiString Variant::AsAnsiString() const
{
  // Returned byte for byte. Other kinds are formatted as wide text and then encoded in the ANSI
  // code page, where characters it lacks do not survive.
  if (FType == varString)
    return FAnsi;
  return WideToMultiByte(AsString(), CP_ACP);
}

// The common gate of the element and bound accessors: it raises for anything that holds no array.
// DimCount does not use it and answers 0 instead.
const Variant::TArrayData& Variant::ArrayData() const
{
  if (!FArray)
    throw EVariantError(L"Variant is not an array");
  return *FArray;
}

int32_t Variant::DimCount() const
{
  return FArray ? static_cast<int32_t>(FArray->Bounds.size()) : 0;
}

int32_t Variant::LowBound(int32_t ADim) const
{
  const TArrayData& a = ArrayData();
  // Dimensions are numbered from 1, so ADim 1 reads Bounds[0].
  if (ADim < 1 || ADim > static_cast<int32_t>(a.Bounds.size()))
    throw EVariantBadIndexError(L"Variant or safe array index out of bounds");
  return a.Bounds[ADim - 1].first;
}

int32_t Variant::HighBound(int32_t ADim) const
{
  const TArrayData& a = ArrayData();
  if (ADim < 1 || ADim > static_cast<int32_t>(a.Bounds.size()))
    throw EVariantBadIndexError(L"Variant or safe array index out of bounds");
  return a.Bounds[ADim - 1].second;
}

const Variant& Variant::Items(int32_t AIndex) const
{
  const TArrayData& a = ArrayData();
  // Only one-dimensional arrays can be indexed; with more dimensions every index is reported as
  // out of bounds.
  if (a.Bounds.size() != 1 || AIndex < a.Bounds[0].first || AIndex > a.Bounds[0].second)
    throw EVariantBadIndexError(L"Variant or safe array index out of bounds");
  // The index counts from the low bound: with bounds 3 to 7, index 5 is slot 2.
  return a.Items[static_cast<size_t>(int64_t(AIndex) - a.Bounds[0].first)];
}

void Variant::SetItems(int32_t AIndex, const Variant& AValue)
{
  const TArrayData& a = ArrayData();
  if (a.Bounds.size() != 1 || AIndex < a.Bounds[0].first || AIndex > a.Bounds[0].second)
    throw EVariantBadIndexError(L"Variant or safe array index out of bounds");
  // Copy first: the value may be an element of this very array.
  Variant copy(AValue);
  // Written through FArray because ArrayData hands out a const reference; that call has already
  // made sure the array exists.
  FArray->Items[static_cast<size_t>(int64_t(AIndex) - a.Bounds[0].first)] = std::move(copy);
}

// Strict equality: an Integer 1 and an Int64 1 differ here, though VarCompareValue calls them
// equal. Arrays need the same bounds, and their elements are compared by this same operator.
bool Variant::operator==(const Variant& R) const
{
  if (FType != R.FType)
    return false;
  if (FArray || R.FArray)
  {
    if (!FArray || !R.FArray)
      return false;
    return FArray->Bounds == R.FArray->Bounds && FArray->Items == R.FArray->Items;
  }
  switch (FType)
  {
  case varEmpty:
  case varNull:
    return true;
  case varBoolean:
    return FBool == R.FBool;
  case varSingle:
    return FSingle == R.FSingle;
  case varDouble:
  case varDate:
    return FDouble == R.FDouble;
  case varOleStr:
  case varUString:
    return FStr == R.FStr;
  case varString:
    return FAnsi == R.FAnsi;
  default:
    // The remaining kinds compare by their stored 64 bits, which for equality also suits unsigned
    // and currency values.
    return FInt == R.FInt;
  }
}

// ---------------------------------------------------------------------------------------------
// Value comparison

namespace
{
bool IsStringKind(TVarType AType)
{
  return AType == varOleStr || AType == varUString || AType == varString;
}

// Boolean is not among these, so VarCompareValue finds True and -1 unequal although arithmetic
// treats True as -1.
bool IsNumberKind(TVarType AType)
{
  return IsIntegerKind(AType) || AType == varUInt64 || AType == varSingle || AType == varDouble ||
         AType == varCurrency || AType == varDate;
}

// Needs only operator<. With 0 as the second value it also turns the sign of a CompareStr result
// into a relationship.
template <class T>
TVariantRelationship Relate(const T& A, const T& B)
{
  if (A < B)
    return vrLessThan;
  return B < A ? vrGreaterThan : vrEqual;
}
} // namespace

TVariantRelationship VarCompareValue(const Variant& A, const Variant& B)
{
  TVarType ta = A.FType, tb = B.FType;
  // Empty equals empty and null equals null, but neither equals the other or has an order against
  // any value.
  if (ta == varEmpty || ta == varNull || tb == varEmpty || tb == varNull)
    return ta == tb ? vrEqual : vrNotEqual;
  if (A.IsArray() || B.IsArray())
    return A == B ? vrEqual : vrNotEqual;
  if (IsStringKind(ta) && IsStringKind(tb))
  {
    // Two wide texts are compared in place; once a byte string is involved both sides go through
    // AsString, which converts it from the ANSI code page.
    if (ta != varString && tb != varString)
      return Relate(CompareStr(A.FStr, B.FStr), 0);
    return Relate(CompareStr(A.AsString(), B.AsString()), 0);
  }
  if (ta == varBoolean && tb == varBoolean)
    return Relate(A.FBool, B.FBool);
  // Text is not converted to meet a number: "1" against 1 is vrNotEqual.
  if (!IsNumberKind(ta) || !IsNumberKind(tb))
    return vrNotEqual;
  // Integers compare exactly, 64-bit unsigned ones included.
  bool intA = IsIntegerKind(ta) || ta == varUInt64, intB = IsIntegerKind(tb) || tb == varUInt64;
  if (intA && intB)
  {
    if (ta == varUInt64 && tb == varUInt64)
      return Relate(A.FUInt, B.FUInt);
    // A negative value is below every unsigned one and must be caught before the cast, which would
    // turn -1 into 18446744073709551615.
    if (ta == varUInt64)
      return B.FInt < 0 ? vrGreaterThan : Relate(A.FUInt, static_cast<uint64_t>(B.FInt));
    if (tb == varUInt64)
      return A.FInt < 0 ? vrLessThan : Relate(static_cast<uint64_t>(A.FInt), B.FUInt);
    return Relate(A.FInt, B.FInt);
  }
  // Compared in ten-thousandths, without rounding. Currency against another kind goes through
  // double below.
  if (ta == varCurrency && tb == varCurrency)
    return Relate(A.FInt, B.FInt);
  double da = A.AsDouble(), db = B.AsDouble();
  // Both tests in Relate are false for NaN, so without this line it would come out as equal to
  // everything.
  if (std::isnan(da) || std::isnan(db))
    return vrNotEqual;
  return Relate(da, db);
}

// ---------------------------------------------------------------------------------------------
// Kinds and arithmetic

bool VarIsStr(const Variant& V)
{
  return IsStringKind(V.VarType());
}

bool VarIsNumeric(const Variant& V)
{
  TVarType t = V.VarType();
  // Dates are excluded although they compare and calculate as numbers. Text is not numeric either,
  // even if it spells a number.
  return IsNumberKind(t) && t != varDate;
}

namespace
{
// One operand of an arithmetic operation: an integer (Narrow while it came from a kind of at
// most 32 bits) or a real.
struct TArithOperand
{
  bool IsReal = false;
  // Has no meaning while IsReal is set: IntegerOf then judges the rounded value instead.
  bool Narrow = true;
  int64_t Int = 0;
  double Real = 0;

  double AsReal() const { return IsReal ? Real : static_cast<double>(Int); }
};

bool FitsInt32(int64_t AValue)
{
  return AValue >= INT32_MIN && AValue <= INT32_MAX;
}

// Text is tried as an integer first: "12" is a narrow integer and "3000000000" a wide one. Empty
// counts as 0 and True as -1. Currency and dates become reals, so arithmetic on them yields a
// Double.
TArithOperand ArithOperand(const Variant& V)
{
  TArithOperand r;
  const TVarType t = V.VarType();
  if (IsStringKind(t))
  {
    const String s = Trim(V.AsString());
    if (TryStrToInt64(s, r.Int))
      r.Narrow = FitsInt32(r.Int);
    else
    {
      r.IsReal = true;
      r.Real = V.AsDouble(); // raises for a text that is no number
    }
  }
  else if (t == varEmpty || t == varBoolean || IsIntegerKind(t) || t == varUInt64)
  {
    r.Int = V.AsInt64();
    // Narrow goes by the kind, not the value: a LongWord above INT32_MAX still counts as narrow,
    // and IntResult checks the final size.
    r.Narrow = t != varInt64 && t != varUInt64;
  }
  else
  {
    r.IsReal = true;
    r.Real = V.AsDouble(); // raises for null, arrays and the other kinds
  }
  return r;
}

// Reals become integers for the integer operations, rounded as the conversion rounds.
int64_t IntegerOf(const TArithOperand& A, bool& ANarrow)
{
  // ANarrow gathers the verdict over both operands, so the caller starts it at true. A real of 7.5
  // becomes 8, and one beyond 64 bits raises a cast error.
  if (!A.IsReal)
  {
    ANarrow = ANarrow && A.Narrow;
    return A.Int;
  }
  int64_t v = Variant(A.Real).AsInt64();
  ANarrow = ANarrow && FitsInt32(v);
  return v;
}

// The result is a 32-bit Integer only if both operands were narrow and it fits: 2147483647 + 1
// becomes an Int64, and 1 + 1 with an Int64 operand stays an Int64.
Variant IntResult(int64_t AValue, bool ANarrow)
{
  if (ANarrow && FitsInt32(AValue))
    return Variant(static_cast<int32_t>(AValue));
  return Variant(static_cast<long long>(AValue));
}

[[noreturn]] void RaiseIntOverflow()
{
  throw EIntOverflow(L"Integer overflow");
}

[[noreturn]] void RaiseDivByZero()
{
  throw EDivByZero(L"Division by zero");
}

enum class TArithOp { Add, Subtract, Multiply };

Variant Arith(const Variant& A, const Variant& B, TArithOp AOp)
{
  const TArithOperand a = ArithOperand(A), b = ArithOperand(B);
  // One real operand makes the whole operation real, and then no overflow is raised.
  if (a.IsReal || b.IsReal)
  {
    const double x = a.AsReal(), y = b.AsReal();
    switch (AOp)
    {
    case TArithOp::Add: return Variant(x + y);
    case TArithOp::Subtract: return Variant(x - y);
    default: return Variant(x * y);
    }
  }
  int64_t r;
  bool overflow;
  // The builtins report a result that does not fit 64 bits; passing 32 bits only widens the
  // result.
  switch (AOp)
  {
  case TArithOp::Add: overflow = __builtin_add_overflow(a.Int, b.Int, &r); break;
  case TArithOp::Subtract: overflow = __builtin_sub_overflow(a.Int, b.Int, &r); break;
  default: overflow = __builtin_mul_overflow(a.Int, b.Int, &r); break;
  }
  if (overflow)
    RaiseIntOverflow();
  return IntResult(r, a.Narrow && b.Narrow);
}
} // namespace

Variant operator+(const Variant& A, const Variant& B)
{
  const TVarType ta = A.VarType(), tb = B.VarType();
  const bool textA = IsStringKind(ta), textB = IsStringKind(tb);
  // Two texts are joined, but text and a number are added: "1" + "2" is "12" while "1" + 2 is 3.
  // An empty operand beside text adds nothing, whereas a null one raises in Arith.
  if ((textA && (textB || tb == varEmpty)) || (textB && ta == varEmpty))
    return Variant(A.AsString() + B.AsString());
  return Arith(A, B, TArithOp::Add);
}

Variant operator-(const Variant& A, const Variant& B)
{
  return Arith(A, B, TArithOp::Subtract);
}

Variant operator*(const Variant& A, const Variant& B)
{
  return Arith(A, B, TArithOp::Multiply);
}

// The quotient is always real: 6 / 3 gives the Double 2. A zero divisor raises even for 0 / 0.
Variant operator/(const Variant& A, const Variant& B)
{
  const double x = ArithOperand(A).AsReal(), y = ArithOperand(B).AsReal();
  if (y == 0)
    RaiseDivByZero();
  return Variant(x / y);
}

Variant VarIntDiv(const Variant& A, const Variant& B)
{
  bool narrow = true;
  // Both operands must be converted before narrow is used, since each call may clear it.
  const int64_t x = IntegerOf(ArithOperand(A), narrow), y = IntegerOf(ArithOperand(B), narrow);
  if (y == 0)
    RaiseDivByZero();
  // The one quotient that does not fit, 2^63; it has to be caught before dividing.
  if (x == INT64_MIN && y == -1)
    RaiseIntOverflow();
  // Rounds toward zero: -7 by 2 gives -3.
  return IntResult(x / y, narrow);
}

Variant operator%(const Variant& A, const Variant& B)
{
  bool narrow = true;
  const int64_t x = IntegerOf(ArithOperand(A), narrow), y = IntegerOf(ArithOperand(B), narrow);
  if (y == 0)
    RaiseDivByZero();
  // The processor faults on the one quotient that overflows; its remainder is 0.
  if (y == -1)
    return IntResult(0, narrow);
  // The remainder takes the sign of the dividend: -7 % 3 is -1.
  return IntResult(x % y, narrow);
}

Variant operator-(const Variant& A)
{
  const TArithOperand a = ArithOperand(A);
  if (a.IsReal)
    return Variant(-a.Real);
  // Its positive counterpart does not fit 64 bits. The 32-bit minimum is no such case: -2147483648
  // negates to an Int64.
  if (a.Int == INT64_MIN)
    RaiseIntOverflow();
  return IntResult(-a.Int, a.Narrow);
}
