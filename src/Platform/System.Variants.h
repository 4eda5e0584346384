// The class library's variant: a value of one of the OLE variant kinds, the two string kinds of
// the class library, or an array of variants. Copies are deep (arrays included).
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include <initializer_list>
#include <memory>

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;  // 8-bit string
constexpr TVarType varUString = 0x0102; // UTF-16 string
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

VYR_EXCEPTION(EVariantError, Exception)
VYR_EXCEPTION(EVariantTypeCastError, EVariantError)
VYR_EXCEPTION(EVariantBadIndexError, EVariantError)
VYR_EXCEPTION(EVariantArrayCreateError, EVariantError)

// How two variants relate by value (VarCompareValue).
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class VYR_API Variant
{
public:
  Variant() noexcept : FInt(0) {}
  Variant(const Variant& R);
  Variant(Variant&& R) noexcept;
  ~Variant();
  Variant& operator=(const Variant& R);
  Variant& operator=(Variant&& R) noexcept;

  Variant(bool V) : FType(varBoolean), FInt(0) { FBool = V; }
  Variant(signed char V) : FType(varShortInt), FInt(V) {}
  Variant(unsigned char V) : FType(varByte), FInt(V) {}
  Variant(short V) : FType(varSmallint), FInt(V) {}
  Variant(unsigned short V) : FType(varWord), FInt(V) {}
  Variant(int V) : FType(varInteger), FInt(V) {}
  Variant(long V) : FType(varInteger), FInt(V) {}
  Variant(unsigned V) : FType(varLongWord), FInt(V) {}
  Variant(unsigned long V) : FType(varLongWord), FInt(V) {}
  Variant(long long V) : FType(varInt64), FInt(V) {}
  Variant(unsigned long long V) : FType(varUInt64), FUInt(V) {}
  Variant(float V) : FType(varSingle), FInt(0) { FSingle = V; }
  Variant(double V) : FType(varDouble), FDouble(V) {}
  Variant(const String& V);
  Variant(String&& V) noexcept;
  Variant(const wchar_t* V);
  // An 8-bit string (varString).
  Variant(const AnsiString& V);
  Variant(const char* V);

  // The type code, with varArray for arrays.
  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // Conversions; a value that cannot be converted raises EVariantTypeCastError.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  float AsSingle() const;
  double AsDouble() const;
  Currency AsCurrency() const; // fixed point, ten-thousandths
  TDateTime AsDate() const;
  String AsString() const&;
  // A string variant hands its text over instead of copying it.
  String AsString() &&;
  AnsiString AsAnsiString() const;

  // Arrays: dimensions are numbered from 1; elements of a one-dimensional array by index.
  int32_t DimCount() const;
  int32_t LowBound(int32_t ADim) const;
  int32_t HighBound(int32_t ADim) const;
  const Variant& Items(int32_t AIndex) const;
  void SetItems(int32_t AIndex, const Variant& AValue);

  // Same kind and same value (arrays element by element).
  bool operator==(const Variant& R) const;
  bool operator!=(const Variant& R) const { return !(*this == R); }

  void Clear();

private:
  struct TArrayData
  {
    TVarType ElementType;
    std::vector<std::pair<int32_t, int32_t>> Bounds; // low and high bound per dimension
    std::vector<Variant> Items;
  };

  [[noreturn]] void CastError(TVarType ATo) const;
  const TArrayData& ArrayData() const;

  TVarType FType = varEmpty;
  union
  {
    int64_t FInt;
    uint64_t FUInt;
    double FDouble;
    float FSingle;
    bool FBool;
  };
  String FStr;        // varOleStr, varUString
  AnsiString FAnsi;   // varString
  std::unique_ptr<TArrayData> FArray;

  friend Variant VarArrayCreate(std::initializer_list<int32_t> ABounds, TVarType AVarType);
  friend Variant VarFromCurrency(Currency AValue);
  friend Variant VarFromDateTime(TDateTime AValue);
  friend Variant VarFromOleStr(const String& AValue);
  friend Variant Null();
  friend TVariantRelationship VarCompareValue(const Variant& A, const Variant& B);
};

// The null value and the empty (unassigned) value.
VYR_API Variant Null();
inline Variant Unassigned()
{
  return Variant();
}

// Compares two values. Numbers of every kind (currency and dates included) compare by value,
// strings of both kinds by ordinal comparison of their UTF-16 units, booleans with booleans
// (False before True). Empty equals only empty and null only null. Everything else is
// vrNotEqual: a string against a number, NaN, arrays unless they are equal element by element.
VYR_API TVariantRelationship VarCompareValue(const Variant& A, const Variant& B);

VYR_API Variant VarFromCurrency(Currency AValue);
VYR_API Variant VarFromDateTime(TDateTime AValue);
VYR_API Variant VarFromOleStr(const String& AValue);

// An array with the bounds given as low, high pairs per dimension; its elements are empty.
// Raises EVariantArrayCreateError for no bounds, an odd count or a high bound below low - 1.
VYR_API Variant VarArrayCreate(std::initializer_list<int32_t> ABounds, TVarType AVarType = varVariant);

inline TVarType VarType(const Variant& V)
{
  return V.VarType();
}
inline bool VarIsNull(const Variant& V)
{
  return V.IsNull();
}
inline bool VarIsEmpty(const Variant& V)
{
  return V.IsEmpty();
}
inline bool VarIsArray(const Variant& V)
{
  return V.IsArray();
}
inline int32_t VarArrayDimCount(const Variant& V)
{
  return V.DimCount();
}
inline int32_t VarArrayLowBound(const Variant& V, int32_t ADim)
{
  return V.LowBound(ADim);
}
inline int32_t VarArrayHighBound(const Variant& V, int32_t ADim)
{
  return V.HighBound(ADim);
}
// The name of a type code ("Integer", "UnicodeString", "Array Variant").
VYR_API String VarTypeAsText(TVarType AType);

// Kinds: text (both string kinds), numbers (integers of every width and reals, not Boolean or
// date).
VYR_API bool VarIsStr(const Variant& V);
VYR_API bool VarIsNumeric(const Variant& V);

// Arithmetic. Integers (Boolean as -1/0, empty as 0) give integers: a 32-bit result while both
// operands are at most 32 bits wide and the result fits, else a 64-bit one; a 64-bit result
// that overflows raises EIntOverflow. A real operand gives a real. A text operand is read as an
// integer when it is one, else as a real (EVariantTypeCastError when it is no number); "+" of
// two texts (or a text and an empty value) joins them. "/" always gives a real. A zero divisor
// raises EDivByZero for "/", VarIntDiv and "%" alike.
VYR_API Variant operator+(const Variant& A, const Variant& B);
VYR_API Variant operator-(const Variant& A, const Variant& B);
VYR_API Variant operator*(const Variant& A, const Variant& B);
VYR_API Variant operator/(const Variant& A, const Variant& B);
VYR_API Variant operator%(const Variant& A, const Variant& B);
VYR_API Variant operator-(const Variant& A);
// The integer quotient, truncated towards zero (reals are rounded to integers first).
VYR_API Variant VarIntDiv(const Variant& A, const Variant& B);
