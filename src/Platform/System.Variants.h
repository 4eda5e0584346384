// Variants of the class library: the OLE VARIANT layout with the class library's two string
// kinds (varString for 8-bit text, varUString for UTF-16 text) and one-dimensional or
// multi-dimensional safe arrays.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include <oaidl.h>
#include <initializer_list>

// Type codes: the OLE ones plus the two string kinds of the class library.
constexpr VARTYPE varEmpty = 0x0000;
constexpr VARTYPE varNull = 0x0001;
constexpr VARTYPE varSmallint = 0x0002;
constexpr VARTYPE varInteger = 0x0003;
constexpr VARTYPE varSingle = 0x0004;
constexpr VARTYPE varDouble = 0x0005;
constexpr VARTYPE varCurrency = 0x0006;
constexpr VARTYPE varDate = 0x0007;
constexpr VARTYPE varOleStr = 0x0008;
constexpr VARTYPE varDispatch = 0x0009;
constexpr VARTYPE varError = 0x000A;
constexpr VARTYPE varBoolean = 0x000B;
constexpr VARTYPE varVariant = 0x000C;
constexpr VARTYPE varUnknown = 0x000D;
constexpr VARTYPE varShortInt = 0x0010;
constexpr VARTYPE varByte = 0x0011;
constexpr VARTYPE varWord = 0x0012;
constexpr VARTYPE varLongWord = 0x0013;
constexpr VARTYPE varInt64 = 0x0014;
constexpr VARTYPE varUInt64 = 0x0015;
constexpr VARTYPE varString = 0x0100;
constexpr VARTYPE varUString = 0x0102;
constexpr VARTYPE varTypeMask = 0x0FFF;
constexpr VARTYPE varArray = 0x2000;
constexpr VARTYPE varByRef = 0x4000;

VYR_EXCEPTION(EVariantError, Exception)

class Variant
{
public:
  Variant() noexcept { FData.vt = varEmpty; }
  Variant(const Variant& R);
  Variant(Variant&& R) noexcept : FData(R.FData) { R.FData.vt = varEmpty; }
  ~Variant() { Clear(); }
  Variant& operator=(const Variant& R);
  Variant& operator=(Variant&& R) noexcept;

  Variant(int32_t V) noexcept { Set(varInteger).lVal = V; }
  Variant(long V) noexcept { Set(varInteger).lVal = V; }
  Variant(uint32_t V) noexcept { Set(varLongWord).ulVal = V; }
  Variant(unsigned long V) noexcept { Set(varLongWord).ulVal = V; }
  Variant(int64_t V) noexcept { Set(varInt64).llVal = V; }
  Variant(uint64_t V) noexcept { Set(varUInt64).ullVal = V; }
  Variant(int16_t V) noexcept { Set(varSmallint).iVal = V; }
  Variant(uint16_t V) noexcept { Set(varWord).uiVal = V; }
  Variant(int8_t V) noexcept { Set(varShortInt).cVal = V; }
  Variant(uint8_t V) noexcept { Set(varByte).bVal = V; }
  Variant(bool V) noexcept { Set(varBoolean).boolVal = V ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(float V) noexcept { Set(varSingle).fltVal = V; }
  Variant(double V) noexcept { Set(varDouble).dblVal = V; }
  Variant(const String& V);
  Variant(const wchar_t* V) : Variant(String(V ? V : L"")) {}
  Variant(const AnsiString& V);
  // Takes a copy of an OLE VARIANT.
  explicit Variant(const VARIANT& V);

  static Variant FromDate(TDateTime V) noexcept;
  static Variant FromCurrency(Currency V) noexcept;

  VARTYPE VType() const { return FData.vt; }
  bool IsEmpty() const { return FData.vt == varEmpty; }
  bool IsNull() const { return FData.vt == varNull; }
  bool IsArray() const { return (FData.vt & varArray) != 0; }
  // The raw VARIANT; for varString and varUString its byref field points to the text.
  const VARIANT& Data() const { return FData; }
  VARIANT& Data() { return FData; }

  void Clear() noexcept;
  // The value as a 64-bit integer (strings are parsed); raises EVariantError when it is none.
  int64_t AsInt64() const;

private:
  VARIANT& Set(VARTYPE AType) noexcept
  {
    FData.vt = AType;
    FData.llVal = 0;
    return FData;
  }

  VARIANT FData;
};

Variant Null();
Variant Unassigned();

// Text of a value: empty for Empty and Null, numbers in the user's format settings, Booleans as
// "True"/"False"; raises EVariantError for arrays and values without a text form.
String VarToStr(const Variant& V);

// Arrays. VarArrayCreate takes low and high bound pairs, one pair per dimension.
Variant VarArrayCreate(std::initializer_list<int32_t> ABounds, VARTYPE AVarType);
// A one-dimensional array of variants with the bounds 0 to count - 1.
Variant VarArrayOf(std::initializer_list<Variant> AValues);
// The array of a value, also through a reference; nil when the value holds none.
SAFEARRAY* VarArrayPtr(const Variant& A);
int32_t VarArrayDimCount(const Variant& A);
int32_t VarArrayLowBound(const Variant& A, int32_t ADim);
int32_t VarArrayHighBound(const Variant& A, int32_t ADim);
// The element type of an array value (varVariant for arrays of variants).
VARTYPE VarArrayElementType(const Variant& A);
Variant VarArrayGet(const Variant& A, std::initializer_list<int32_t> AIndices);
void VarArrayPut(Variant& A, const Variant& AValue, std::initializer_list<int32_t> AIndices);
