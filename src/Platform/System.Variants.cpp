#include "System.Variants.h"

#include <oleauto.h>

VYR_IMPLEMENT_CLASS(EVariantError, Exception)

namespace
{
[[noreturn]] void InvalidType()
{
  throw EVariantError(L"Invalid variant type");
}

[[noreturn]] void InvalidCast()
{
  throw EVariantError(L"Invalid variant type conversion");
}

void ClearData(VARIANT& V) noexcept;
void CopyData(VARIANT& ADest, const VARIANT& ASource);

// Number of elements of an array, all dimensions together.
ULONG ElementCount(SAFEARRAY* A)
{
  ULONG n = 1;
  for (UINT d = 0; d < A->cDims; ++d)
    n *= A->rgsabound[d].cElements;
  return A->cDims ? n : 0;
}

// An array of variants may hold the class library's own strings, which OLE cannot copy or free:
// such arrays are copied and cleared element by element here.
void ClearVariantElements(SAFEARRAY* A) noexcept
{
  if (!A)
    return;
  VARIANT* items = nullptr;
  if (FAILED(SafeArrayAccessData(A, reinterpret_cast<void**>(&items))))
    return;
  ULONG n = ElementCount(A);
  for (ULONG i = 0; i < n; ++i)
    ClearData(items[i]);
  SafeArrayUnaccessData(A);
}

SAFEARRAY* CopyVariantArray(SAFEARRAY* ASource)
{
  UINT dims = SafeArrayGetDim(ASource);
  std::vector<SAFEARRAYBOUND> bounds(dims);
  for (UINT d = 0; d < dims; ++d)
  {
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(ASource, d + 1, &lo);
    SafeArrayGetUBound(ASource, d + 1, &hi);
    bounds[d].lLbound = lo;
    bounds[d].cElements = static_cast<ULONG>(hi - lo + 1);
  }
  SAFEARRAY* dest = SafeArrayCreate(VT_VARIANT, dims, bounds.data());
  if (!dest)
    OutOfMemoryError();
  VARIANT* from = nullptr;
  VARIANT* to = nullptr;
  SafeArrayAccessData(ASource, reinterpret_cast<void**>(&from));
  SafeArrayAccessData(dest, reinterpret_cast<void**>(&to));
  try
  {
    ULONG n = ElementCount(ASource);
    for (ULONG i = 0; i < n; ++i)
      CopyData(to[i], from[i]);
  }
  catch (...)
  {
    SafeArrayUnaccessData(ASource);
    SafeArrayUnaccessData(dest);
    ClearVariantElements(dest);
    SafeArrayDestroy(dest);
    throw;
  }
  SafeArrayUnaccessData(ASource);
  SafeArrayUnaccessData(dest);
  return dest;
}

void ClearData(VARIANT& V) noexcept
{
  switch (V.vt)
  {
  case varUString:
    delete static_cast<String*>(V.byref);
    break;
  case varString:
    delete static_cast<AnsiString*>(V.byref);
    break;
  case varArray | varVariant:
    ClearVariantElements(V.parray);
    VariantClear(&V);
    break;
  default:
    VariantClear(&V);
  }
  V.vt = varEmpty;
}

// ADest must be empty.
void CopyData(VARIANT& ADest, const VARIANT& ASource)
{
  switch (ASource.vt)
  {
  case varUString:
    ADest.byref = new String(*static_cast<const String*>(ASource.byref));
    ADest.vt = varUString;
    break;
  case varString:
    ADest.byref = new AnsiString(*static_cast<const AnsiString*>(ASource.byref));
    ADest.vt = varString;
    break;
  case varArray | varVariant:
    ADest.parray = ASource.parray ? CopyVariantArray(ASource.parray) : nullptr;
    ADest.vt = varArray | varVariant;
    break;
  default:
    if (FAILED(VariantCopy(&ADest, const_cast<VARIANT*>(&ASource))))
      InvalidType();
  }
}

bool IsOleElementType(VARTYPE T)
{
  switch (T)
  {
  case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
  case varOleStr: case varDispatch: case varError: case varBoolean: case varVariant: case varUnknown:
  case varShortInt: case varByte: case varWord: case varLongWord: case varInt64: case varUInt64:
    return true;
  default:
    return false;
  }
}

// The value of a reference or one of the class library's strings as an OLE VARIANT the
// conversions of OLE understand; the result must be cleared by the caller.
VARIANT OleValue(const VARIANT& V)
{
  VARIANT r;
  VariantInit(&r);
  String s;
  if (V.vt == varUString || V.vt == (varUString | varByRef))
    s = *static_cast<const String*>(V.byref);
  else if (V.vt == varString || V.vt == (varString | varByRef))
    s = MultiByteToWide(static_cast<const AnsiString*>(V.byref)->data(),
        static_cast<int32_t>(static_cast<const AnsiString*>(V.byref)->size()), CP_ACP);
  else
  {
    if (FAILED(VariantCopyInd(&r, const_cast<VARIANT*>(&V))))
      InvalidCast();
    return r;
  }
  r.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  r.vt = VT_BSTR;
  return r;
}

struct TArrayLock
{
  SAFEARRAY* A;
  explicit TArrayLock(SAFEARRAY* AArray) : A(AArray)
  {
    if (FAILED(SafeArrayLock(A)))
      InvalidType();
  }
  ~TArrayLock() { SafeArrayUnlock(A); }
};

SAFEARRAY* CheckedArray(const Variant& A, std::initializer_list<int32_t> AIndices)
{
  SAFEARRAY* arr = VarArrayPtr(A);
  if (!arr)
    InvalidType();
  if (AIndices.size() != SafeArrayGetDim(arr))
    throw ERangeError(L"Range check error");
  return arr;
}

void* ElementPtr(SAFEARRAY* A, std::initializer_list<int32_t> AIndices)
{
  std::vector<LONG> idx(AIndices.begin(), AIndices.end());
  void* p = nullptr;
  if (FAILED(SafeArrayPtrOfIndex(A, idx.data(), &p)))
    throw ERangeError(L"Range check error");
  return p;
}
} // namespace

// ---------------------------------------------------------------------------------------------

Variant::Variant(const Variant& R)
{
  FData.vt = varEmpty;
  CopyData(FData, R.FData);
}

Variant::Variant(const VARIANT& V)
{
  FData.vt = varEmpty;
  CopyData(FData, V);
}

Variant& Variant::operator=(const Variant& R)
{
  if (this != &R)
  {
    VARIANT copy;
    copy.vt = varEmpty;
    CopyData(copy, R.FData);
    Clear();
    FData = copy;
  }
  return *this;
}

Variant& Variant::operator=(Variant&& R) noexcept
{
  if (this != &R)
  {
    Clear();
    FData = R.FData;
    R.FData.vt = varEmpty;
  }
  return *this;
}

Variant::Variant(const String& V)
{
  FData.byref = new String(V);
  FData.vt = varUString;
}

Variant::Variant(const AnsiString& V)
{
  FData.byref = new AnsiString(V);
  FData.vt = varString;
}

Variant Variant::FromDate(TDateTime V) noexcept
{
  Variant r;
  r.Set(varDate).date = V;
  return r;
}

Variant Variant::FromCurrency(Currency V) noexcept
{
  Variant r;
  r.Set(varCurrency).cyVal.int64 = V;
  return r;
}

void Variant::Clear() noexcept
{
  if (FData.vt != varEmpty)
    ClearData(FData);
}

int64_t Variant::AsInt64() const
{
  switch (FData.vt)
  {
  case varEmpty:
    return 0;
  case varUString:
  case varString:
  {
    int64_t v;
    if (!TryStrToInt64(VarToStr(*this), v))
      InvalidCast();
    return v;
  }
  }
  if (FData.vt == varNull || IsArray())
    InvalidCast();
  VARIANT src = OleValue(FData);
  VARIANT r;
  VariantInit(&r);
  HRESULT hr = VariantChangeType(&r, &src, 0, VT_I8);
  VariantClear(&src);
  if (FAILED(hr))
    InvalidCast();
  return r.llVal;
}

Variant Null()
{
  Variant r;
  r.Data().vt = varNull;
  return r;
}

Variant Unassigned()
{
  return Variant();
}

String VarToStr(const Variant& V)
{
  const VARIANT& d = V.Data();
  switch (d.vt)
  {
  case varEmpty:
  case varNull:
    return String();
  case varUString:
    return *static_cast<const String*>(d.byref);
  case varString:
  {
    const AnsiString& s = *static_cast<const AnsiString*>(d.byref);
    return MultiByteToWide(s.data(), static_cast<int32_t>(s.size()), CP_ACP);
  }
  case varOleStr:
    return d.bstrVal ? String(d.bstrVal, SysStringLen(d.bstrVal)) : String();
  case varBoolean:
    return d.boolVal ? L"True" : L"False";
  case varSmallint: return IntToStr(d.iVal);
  case varInteger: return IntToStr(d.lVal);
  case varShortInt: return IntToStr(d.cVal);
  case varInt64: return IntToStr(d.llVal);
  case varByte: return UIntToStr(d.bVal);
  case varWord: return UIntToStr(d.uiVal);
  case varLongWord: return UIntToStr(d.ulVal);
  case varUInt64: return UIntToStr(d.ullVal);
  case varSingle: return FloatToStr(d.fltVal);
  case varDouble: return FloatToStr(d.dblVal);
  case varCurrency: return CurrToStr(d.cyVal.int64, FormatSettings);
  }
  if (d.vt & varArray)
    InvalidCast();
  if (d.vt & varByRef)
  {
    // A reference reads as the value it points to.
    VARIANT src = OleValue(d);
    Variant value(src);
    VariantClear(&src);
    return VarToStr(value);
  }
  VARIANT r;
  VariantInit(&r);
  if (FAILED(VariantChangeTypeEx(&r, const_cast<VARIANT*>(&d), LOCALE_USER_DEFAULT, 0, VT_BSTR)))
    InvalidCast();
  String s(r.bstrVal, SysStringLen(r.bstrVal));
  VariantClear(&r);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Arrays

Variant VarArrayCreate(std::initializer_list<int32_t> ABounds, VARTYPE AVarType)
{
  if (ABounds.size() < 2 || ABounds.size() % 2 != 0)
    throw EVariantError(L"Invalid argument");
  if (!IsOleElementType(AVarType))
    InvalidType();
  std::vector<SAFEARRAYBOUND> bounds(ABounds.size() / 2);
  auto b = ABounds.begin();
  for (auto& sb : bounds)
  {
    int32_t lo = *b++, hi = *b++;
    if (hi < lo - 1)
      throw EVariantError(L"Invalid argument");
    sb.lLbound = lo;
    sb.cElements = static_cast<ULONG>(hi - lo + 1);
  }
  SAFEARRAY* arr = SafeArrayCreate(AVarType, static_cast<UINT>(bounds.size()), bounds.data());
  if (!arr)
    OutOfMemoryError();
  Variant r;
  r.Data().parray = arr;
  r.Data().vt = varArray | AVarType;
  return r;
}

Variant VarArrayOf(std::initializer_list<Variant> AValues)
{
  Variant r = VarArrayCreate({0, static_cast<int32_t>(AValues.size()) - 1}, varVariant);
  int32_t i = 0;
  for (const Variant& v : AValues)
    VarArrayPut(r, v, {i++});
  return r;
}

SAFEARRAY* VarArrayPtr(const Variant& A)
{
  const VARIANT& d = A.Data();
  if (!(d.vt & varArray))
    return nullptr;
  if (d.vt & varByRef)
    return d.pparray ? *d.pparray : nullptr;
  return d.parray;
}

int32_t VarArrayDimCount(const Variant& A)
{
  SAFEARRAY* arr = VarArrayPtr(A);
  return arr ? static_cast<int32_t>(SafeArrayGetDim(arr)) : 0;
}

int32_t VarArrayLowBound(const Variant& A, int32_t ADim)
{
  SAFEARRAY* arr = VarArrayPtr(A);
  LONG lo = 0;
  if (!arr || FAILED(SafeArrayGetLBound(arr, ADim, &lo)))
    throw EVariantError(L"Variant array bounds error");
  return lo;
}

int32_t VarArrayHighBound(const Variant& A, int32_t ADim)
{
  SAFEARRAY* arr = VarArrayPtr(A);
  LONG hi = 0;
  if (!arr || FAILED(SafeArrayGetUBound(arr, ADim, &hi)))
    throw EVariantError(L"Variant array bounds error");
  return hi;
}

VARTYPE VarArrayElementType(const Variant& A)
{
  return A.IsArray() ? (A.VType() & varTypeMask) : varEmpty;
}

Variant VarArrayGet(const Variant& A, std::initializer_list<int32_t> AIndices)
{
  SAFEARRAY* arr = CheckedArray(A, AIndices);
  VARTYPE t = VarArrayElementType(A);
  TArrayLock lock(arr);
  void* p = ElementPtr(arr, AIndices);
  if (t == varVariant)
    return Variant(*static_cast<const VARIANT*>(p));
  // A borrowed view of the element, deep-copied into the result.
  VARIANT view;
  VariantInit(&view);
  if (t == VT_DECIMAL)
    view.decVal = *static_cast<const DECIMAL*>(p);
  else
    std::memcpy(&view.llVal, p, SafeArrayGetElemsize(arr));
  view.vt = t;
  return Variant(view);
}

void VarArrayPut(Variant& A, const Variant& AValue, std::initializer_list<int32_t> AIndices)
{
  SAFEARRAY* arr = CheckedArray(A, AIndices);
  VARTYPE t = VarArrayElementType(A);
  if (t == varVariant)
  {
    VARIANT copy;
    copy.vt = varEmpty;
    CopyData(copy, AValue.Data());
    TArrayLock lock(arr);
    VARIANT* p = static_cast<VARIANT*>(ElementPtr(arr, AIndices));
    ClearData(*p);
    *p = copy;
    return;
  }
  VARIANT src = OleValue(AValue.Data());
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantChangeType(&value, &src, 0, t);
  VariantClear(&src);
  if (FAILED(hr))
    InvalidCast();
  std::vector<LONG> idx(AIndices.begin(), AIndices.end());
  void* pv = (t == varOleStr || t == varUnknown || t == varDispatch) ? value.byref : static_cast<void*>(&value.llVal);
  hr = SafeArrayPutElement(arr, idx.data(), pv);
  VariantClear(&value);
  if (FAILED(hr))
    throw ERangeError(L"Range check error");
}
