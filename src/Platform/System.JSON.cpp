/*
 * Turns JSON text into a tree of owned values and writes such a tree back as compact text. Parsing
 * feeds the reader's events to a builder that hangs each value into the innermost open container;
 * a tree leaves the builder only after the whole text was accepted. Writing recurses through the
 * virtual WriteJSON, with each container adding its own punctuation. Path lookup walks down the
 * same tree one step at a time and returns a pointer that the tree still owns.
 */
#include "System.JSON.h"

#include "System.Classes.h"

// nlohmann's reader checks the grammar and the UTF-8 of the text; its event interface builds our
// own tree directly, with numbers kept as the digits they were written with.
#include <nlohmann/json.hpp>

VYR_IMPLEMENT_CLASS(TJSONValue, TObject)
VYR_IMPLEMENT_CLASS(TJSONString, TJSONValue)
VYR_IMPLEMENT_CLASS(TJSONNumber, TJSONString)
VYR_IMPLEMENT_CLASS(TJSONBool, TJSONValue)
VYR_IMPLEMENT_CLASS(TJSONTrue, TJSONBool)
VYR_IMPLEMENT_CLASS(TJSONFalse, TJSONBool)
VYR_IMPLEMENT_CLASS(TJSONNull, TJSONValue)
VYR_IMPLEMENT_CLASS(TJSONArray, TJSONValue)
VYR_IMPLEMENT_CLASS(TJSONPair, TObject)
VYR_IMPLEMENT_CLASS(TJSONObject, TJSONValue)

namespace
{
// Builds the tree from the reader's events. Every value is put into its container as soon as it
// is made, so the root always holds everything made so far and freeing it cleans up a failed read.
class TTreeBuilder
{
public:
  using TJson = nlohmann::json;

  // Still holds a root only when Release was not called, which is the case after a refused text or
  // an exception.
  ~TTreeBuilder()
  {
    if (FRoot)
      FRoot->Free();
  }

  // Ownership passes to the caller; clearing FRoot keeps the destructor from freeing the tree.
  TJSONValue* Release()
  {
    TJSONValue* root = FRoot;
    FRoot = nullptr;
    return root;
  }

  bool null() { return Put(New<TJSONNull>()); }
  bool boolean(bool AValue) { return Put(AValue ? static_cast<TJSONValue*>(New<TJSONTrue>()) : New<TJSONFalse>()); }
  bool number_integer(TJson::number_integer_t AValue) { return Put(New<TJSONNumber>(static_cast<int64_t>(AValue))); }
  // Passed on as text because the upper half of the unsigned range, such as 18446744073709551615,
  // does not fit the int64_t constructor.
  bool number_unsigned(TJson::number_unsigned_t AValue) { return Put(New<TJSONNumber>(UIntToStr(AValue))); }
  // The converted double is ignored in favour of the digits, so "1.10" stays "1.10".
  bool number_float(TJson::number_float_t, const TJson::string_t& ADigits) { return Put(New<TJSONNumber>(Text(ADigits))); }
  bool string(TJson::string_t& AValue) { return Put(New<TJSONString>(Text(AValue))); }
  bool binary(TJson::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(New<TJSONObject>()); }
  // One pending name is enough: in {"a":{"b":1}} the inner object is added under "a" before "b"
  // overwrites it.
  bool key(TJson::string_t& AName)
  {
    FKey = Text(AName);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(New<TJSONArray>()); }
  bool end_array() { return Close(); }
  // Returning false makes sax_parse return false, which ParseJSONValue turns into nil.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  static String Text(const std::string& AUtf8) { return UTF8ToString(AUtf8); }

  // With no container open the value becomes the root. A second root is refused and freed here,
  // since nothing else would own it.
  bool Put(TJSONValue* AValue)
  {
    if (FOpen.empty())
    {
      if (FRoot)
      {
        AValue->Free();
        return false;
      }
      FRoot = AValue;
    }
    else if (FOpen.back()->InheritsFrom(TJSONObject::StaticClass()))
      static_cast<TJSONObject*>(FOpen.back())->AddPair(FKey, AValue);
    else
      static_cast<TJSONArray*>(FOpen.back())->AddElement(AValue);
    return true;
  }

  bool Open(TJSONValue* AContainer)
  {
    if (!Put(AContainer))
      return false;
    // Checked after Put, so a refused container already belongs to the tree and goes with it. With
    // MaxNestingDepth at 1000, the 1000th open container is accepted and the 1001st ends the read.
    if (static_cast<int32_t>(FOpen.size()) >= TJSONValue::MaxNestingDepth)
      return false;
    FOpen.push_back(AContainer);
    return true;
  }

  bool Close()
  {
    FOpen.pop_back();
    return true;
  }

  TJSONValue* FRoot = nullptr;
  // The containers being filled, innermost last. These pointers own nothing; the tree under FRoot
  // does.
  std::vector<TJSONValue*> FOpen;
  String FKey;
};

bool IsDigit(Char C)
{
  return C >= L'0' && C <= L'9';
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(const String& AText)
{
  size_t i = 0;
  const size_t n = AText.size();
  // Consumes a run of digits and fails on an empty one, which rules out "1.", ".5" and "1e+".
  auto digits = [&] {
    const size_t start = i;
    while (i < n && IsDigit(AText[i]))
      ++i;
    return i > start;
  };
  if (i < n && AText[i] == L'-')
    ++i;
  // A leading zero stands alone: for "01" the scan stops at index 1, and the final comparison with
  // the length 2 refuses it.
  if (i < n && AText[i] == L'0')
    ++i;
  else if (!digits())
    return false;
  if (i < n && AText[i] == L'.')
  {
    ++i;
    if (!digits())
      return false;
  }
  if (i < n && (AText[i] == L'e' || AText[i] == L'E'))
  {
    ++i;
    if (i < n && (AText[i] == L'+' || AText[i] == L'-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == n;
}

void WriteQuoted(String& AOutput, const String& AText)
{
  static const Char Hex[] = L"0123456789abcdef";
  AOutput += L'"';
  for (Char C : AText)
  {
    switch (C)
    {
    case L'"': AOutput += L"\\\""; break;
    case L'\\': AOutput += L"\\\\"; break;
    case L'\b': AOutput += L"\\b"; break;
    case L'\f': AOutput += L"\\f"; break;
    case L'\n': AOutput += L"\\n"; break;
    case L'\r': AOutput += L"\\r"; break;
    case L'\t': AOutput += L"\\t"; break;
    default:
      if (C < 0x20)
      {
        AOutput += L"\\u00";
        AOutput += Hex[C >> 4];
        AOutput += Hex[C & 15];
      }
      else
        AOutput += C;
    }
  }
  AOutput += L'"';
}

// Nil for a value that is no object, so a path that expects a member there simply finds nothing.
TJSONValue* Member(const TJSONValue* AValue, const String& AName)
{
  if (!AValue->InheritsFrom(TJSONObject::StaticClass()))
    return nullptr;
  return static_cast<const TJSONObject*>(AValue)->GetValue(AName);
}

TJSONValue* Element(const TJSONValue* AValue, const String& AIndex)
{
  if (!AValue->InheritsFrom(TJSONArray::StaticClass()))
    return nullptr;
  const TJSONArray* array = static_cast<const TJSONArray*>(AValue);
  // Digits only, which keeps out "-1"; the test below checks just the upper bound. Too many digits
  // make TryStrToInt64 fail, and that also gives nil.
  if (AIndex.empty() || !std::all_of(AIndex.begin(), AIndex.end(), IsDigit))
    return nullptr;
  int64_t index = 0;
  if (!TryStrToInt64(AIndex, index) || index >= array->Count())
    return nullptr;
  return array->Items(static_cast<int32_t>(index));
}

[[noreturn]] void RaiseIndex(int32_t AIndex)
{
  throw EArgumentOutOfRangeException(Format(L"Index %d is out of range", {AIndex}));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TJSONValue

TJSONValue* TJSONValue::ParseJSONValue(const uint8_t* AData, size_t ACount)
{
  // Lives on the stack so that every early return or exception frees the partly built tree.
  TTreeBuilder builder;
  const char* first = reinterpret_cast<const char*>(AData);
  try
  {
    if (!nlohmann::json::sax_parse(first, first + ACount, &builder))
      return nullptr;
  }
  catch (const nlohmann::json::exception&)
  {
    return nullptr;
  }
  return builder.Release();
}

TJSONValue* TJSONValue::ParseJSONValue(const TBytes& AData, int32_t AOffset)
{
  // An offset equal to the size is allowed and leaves an empty text, which is no valid JSON and
  // gives nil.
  if (AOffset < 0 || static_cast<size_t>(AOffset) > AData.size())
    return nullptr;
  return ParseJSONValue(AData.data() + AOffset, AData.size() - AOffset);
}

TJSONValue* TJSONValue::ParseJSONValue(const String& AText)
{
  const std::string bytes = StringToUTF8(AText);
  return ParseJSONValue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void TJSONValue::WriteJSON(String& AOutput) const
{
  AOutput += L"null";
}

String TJSONValue::ToJSON() const
{
  String result;
  WriteJSON(result);
  return result;
}

// Each round consumes one step of the path and moves current down. "a.b[2].c" goes through member
// a, member b, element 2 and member c; the first step that finds nothing ends the loop with nil.
TJSONValue* TJSONValue::FindValue(const String& APath) const
{
  const TJSONValue* current = this;
  const size_t n = APath.size();
  size_t i = 0;
  while (i < n && current)
  {
    const Char C = APath[i];
    if (C == L'[')
    {
      ++i;
      if (i < n && (APath[i] == L'"' || APath[i] == L'\''))
      {
        // The name runs to the next quote of the same kind, with no escapes. In ["x.y"] the quotes
        // are at 1 and 5, so three characters from 2 on are taken and i moves to 7, past the
        // bracket.
        const size_t close = APath.find(APath[i], i + 1);
        if (close == String::npos || close + 1 >= n || APath[close + 1] != L']')
          return nullptr;
        current = Member(current, APath.substr(i + 1, close - i - 1));
        i = close + 2;
      }
      else
      {
        // For "[]" the index text is empty, and Element refuses it.
        const size_t close = APath.find(L']', i);
        if (close == String::npos)
          return nullptr;
        current = Element(current, APath.substr(i, close - i));
        i = close + 1;
      }
      continue;
    }
    // A name: first in the path, or after a ".".
    if (C == L'.')
    {
      if (i == 0)
        return nullptr;
      ++i;
    }
    else if (i > 0)
      return nullptr;
    size_t end = i;
    while (end < n && APath[end] != L'.' && APath[end] != L'[' && APath[end] != L']')
      ++end;
    // An empty name refuses "a..b" and a trailing "."; a stray "]" is refused as well.
    if (end == i || (end < n && APath[end] == L']'))
      return nullptr;
    current = Member(current, APath.substr(i, end - i));
    i = end;
  }
  return const_cast<TJSONValue*>(current);
}

// ---------------------------------------------------------------------------------------------
// Strings and numbers

void TJSONString::WriteJSON(String& AOutput) const
{
  WriteQuoted(AOutput, FValue);
}

TJSONNumber::TJSONNumber(int64_t AValue) : TJSONString(IntToStr(AValue)) {}

// JSON has no form for infinity or NaN. A whole double keeps its fraction: 2.0 is stored as "2.0",
// which AsInt does not accept as an integer.
TJSONNumber::TJSONNumber(double AValue) : TJSONString(String())
{
  if (!std::isfinite(AValue))
    throw EConvertError(L"A JSON number must be finite");
  // The shortest digits that read back as the same double.
  FValue = UTF8ToString(nlohmann::json(AValue).dump());
}

TJSONNumber::TJSONNumber(const String& ADigits) : TJSONString(ADigits)
{
  if (!IsJSONNumber(ADigits))
    throw EConvertError(Format(L"'%s' is not a valid JSON number", {ADigits}));
}

int32_t TJSONNumber::AsInt() const
{
  return StrToInt(FValue);
}

int64_t TJSONNumber::AsInt64() const
{
  return StrToInt64(FValue);
}

// Invariant settings, because the stored digits use "." whatever the user's locale says.
double TJSONNumber::AsDouble() const
{
  return StrToFloat(FValue, TFormatSettings::Invariant());
}

// ---------------------------------------------------------------------------------------------
// Arrays

TJSONArray::~TJSONArray()
{
  std::vector<TJSONValue*> items;
  // The list is emptied before the first element is freed, so FItems never holds a freed pointer.
  items.swap(FItems);
  for (TJSONValue* item : items)
    item->Free();
}

TJSONValue* TJSONArray::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex);
  return FItems[AIndex];
}

// AValue must not be nil, since writing and freeing call every element untested, and it must
// belong to no other container, or it would be freed twice.
TJSONArray* TJSONArray::AddElement(TJSONValue* AValue)
{
  FItems.push_back(AValue);
  return this;
}

void TJSONArray::WriteJSON(String& AOutput) const
{
  AOutput += L'[';
  for (size_t i = 0; i < FItems.size(); ++i)
  {
    if (i > 0)
      AOutput += L',';
    FItems[i]->WriteJSON(AOutput);
  }
  AOutput += L']';
}

// ---------------------------------------------------------------------------------------------
// Objects

TJSONPair::TJSONPair(const String& AName, TJSONValue* AValue) : FName(New<TJSONString>(AName)), FValue(AValue) {}

TJSONPair::~TJSONPair()
{
  FreeAndNil(FName);
  FreeAndNil(FValue);
}

TJSONObject::~TJSONObject()
{
  std::vector<TJSONPair*> pairs;
  pairs.swap(FPairs);
  for (TJSONPair* pair : pairs)
    pair->Free();
}

TJSONPair* TJSONObject::Pairs(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex);
  return FPairs[AIndex];
}

// A linear search in insertion order, so the cost of each lookup grows with the number of members.
TJSONPair* TJSONObject::Get(const String& AName) const
{
  for (TJSONPair* pair : FPairs)
    if (pair->JsonString()->Value() == AName)
      return pair;
  return nullptr;
}

TJSONValue* TJSONObject::GetValue(const String& AName) const
{
  TJSONPair* pair = Get(AName);
  return pair ? pair->JsonValue() : nullptr;
}

TJSONObject* TJSONObject::AddPair(const String& AName, TJSONValue* AValue)
{
  // A value that cannot be taken over would be lost: free it before the error goes on.
  TFreeGuard<TJSONValue> guard(AValue);
  TJSONPair* pair = New<TJSONPair>(AName, AValue);
  // From here the pair owns the value; a guard still armed would free it a second time.
  guard.Release();
  FPairs.push_back(pair);
  return this;
}

TJSONObject* TJSONObject::AddPair(const String& AName, const String& AValue)
{
  return AddPair(AName, New<TJSONString>(AValue));
}

// Names go through the same quoting as string values. Members that share a name are all written,
// in their order.
void TJSONObject::WriteJSON(String& AOutput) const
{
  AOutput += L'{';
  for (size_t i = 0; i < FPairs.size(); ++i)
  {
    if (i > 0)
      AOutput += L',';
    WriteQuoted(AOutput, FPairs[i]->JsonString()->Value());
    AOutput += L':';
    FPairs[i]->JsonValue()->WriteJSON(AOutput);
  }
  AOutput += L'}';
}
