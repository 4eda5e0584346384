// The class library's JSON values: objects (name and value pairs in their order), arrays,
// strings, numbers and the literals true, false and null; reading a whole text into a tree of
// values, writing a tree back as text, and the path lookup ("a.b[2].c") through a tree.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"

#include <vector>

class TJSONPair;

// Base of every JSON value. A container owns its elements: freeing the root frees the tree.
class VYR_API TJSONValue : public TObject
{
  VYR_CLASS(TJSONValue, TObject)
public:
  // Deeper nesting is refused by the reader, so freeing and writing a read tree stay bounded.
  static constexpr int32_t MaxNestingDepth = 1000;

  // The value of a whole JSON text (white space around it allowed, nothing else), or nil when
  // the text is no valid JSON or nests deeper than MaxNestingDepth. The caller frees the result.
  static TJSONValue* ParseJSONValue(const String& AText);
  // The same over UTF-8 bytes from AOffset on; a leading byte-order mark is skipped. Bytes that
  // are not UTF-8 make the text invalid.
  static TJSONValue* ParseJSONValue(const TBytes& AData, int32_t AOffset = 0);
  static TJSONValue* ParseJSONValue(const uint8_t* AData, size_t ACount);

  // The value's text: a string's contents, a number's digits, "true", "false" or "null"; empty
  // for objects and arrays.
  virtual String Value() const { return String(); }
  // True for the literal null only.
  virtual bool Null() const { return false; }
  // The value as compact JSON text.
  String ToJSON() const;
  String ToString() const override { return ToJSON(); }

  // Follows a path from this value: member names separated by ".", array elements as "[n]", and
  // names that hold ".", "[" or "]" as ["name"] or ['name']. An empty path is the value itself;
  // nil when the path leads nowhere or does not read.
  TJSONValue* FindValue(const String& APath) const;
  // FindValue, true when something was found and it is a T (or a descendant).
  template <class T>
  bool TryGetValue(const String& APath, T*& AValue) const
  {
    TJSONValue* found = FindValue(APath);
    if (!found || !found->InheritsFrom(T::StaticClass()))
      return false;
    AValue = static_cast<T*>(found);
    return true;
  }

  // Writes the value as JSON text; descendants write their own form.
  virtual void WriteJSON(String& AOutput) const;

protected:
  TJSONValue() = default;
};

// A string. Its Value is the contents, without quotes or escapes.
class VYR_API TJSONString : public TJSONValue
{
  VYR_CLASS(TJSONString, TJSONValue)
public:
  explicit TJSONString(const String& AValue) : FValue(AValue) {}
  String Value() const override { return FValue; }
  void WriteJSON(String& AOutput) const override;

protected:
  String FValue;
};

// A number, kept as the digits it was read or made with.
class VYR_API TJSONNumber : public TJSONString
{
  VYR_CLASS(TJSONNumber, TJSONString)
public:
  explicit TJSONNumber(int64_t AValue);
  explicit TJSONNumber(int32_t AValue) : TJSONNumber(static_cast<int64_t>(AValue)) {}
  explicit TJSONNumber(double AValue);
  // Digits as written in a JSON text ("-1.5e3"); EConvertError when they are no JSON number.
  explicit TJSONNumber(const String& ADigits);

  // EConvertError when the digits are no integer of that width ("1.5", "1e3", out of range).
  int32_t AsInt() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  void WriteJSON(String& AOutput) const override { AOutput += FValue; }
};

class VYR_API TJSONBool : public TJSONValue
{
  VYR_CLASS(TJSONBool, TJSONValue)
public:
  explicit TJSONBool(bool AValue) : FValue(AValue) {}
  bool AsBoolean() const { return FValue; }
  String Value() const override { return FValue ? L"true" : L"false"; }
  void WriteJSON(String& AOutput) const override { AOutput += Value(); }

private:
  bool FValue;
};

class VYR_API TJSONTrue : public TJSONBool
{
  VYR_CLASS(TJSONTrue, TJSONBool)
public:
  TJSONTrue() : TJSONBool(true) {}
};

class VYR_API TJSONFalse : public TJSONBool
{
  VYR_CLASS(TJSONFalse, TJSONBool)
public:
  TJSONFalse() : TJSONBool(false) {}
};

class VYR_API TJSONNull : public TJSONValue
{
  VYR_CLASS(TJSONNull, TJSONValue)
public:
  TJSONNull() = default;
  bool Null() const override { return true; }
  String Value() const override { return L"null"; }
  void WriteJSON(String& AOutput) const override { AOutput += L"null"; }
};

// An ordered list of values; it owns them.
class VYR_API TJSONArray : public TJSONValue
{
  VYR_CLASS(TJSONArray, TJSONValue)
public:
  TJSONArray() = default;
  ~TJSONArray() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // EArgumentOutOfRangeException for an index outside 0..Count-1.
  TJSONValue* Items(int32_t AIndex) const;
  // Takes the value over and returns the array.
  TJSONArray* AddElement(TJSONValue* AValue);
  void WriteJSON(String& AOutput) const override;

private:
  std::vector<TJSONValue*> FItems;
};

// One member of an object: its name and its value, both owned.
class VYR_API TJSONPair : public TObject
{
  VYR_CLASS(TJSONPair, TObject)
public:
  TJSONPair(const String& AName, TJSONValue* AValue);
  ~TJSONPair() override;

  TJSONString* JsonString() const { return FName; }
  TJSONValue* JsonValue() const { return FValue; }

private:
  TJSONString* FName;
  TJSONValue* FValue;
};

// The members of an object in the order they were read or added; it owns them. Names are
// compared exactly; of two members with one name, lookups find the first.
class VYR_API TJSONObject : public TJSONValue
{
  VYR_CLASS(TJSONObject, TJSONValue)
public:
  TJSONObject() = default;
  ~TJSONObject() override;

  int32_t Count() const { return static_cast<int32_t>(FPairs.size()); }
  // EArgumentOutOfRangeException for an index outside 0..Count-1.
  TJSONPair* Pairs(int32_t AIndex) const;
  // The member of that name, nil when there is none.
  TJSONPair* Get(const String& AName) const;
  TJSONValue* GetValue(const String& AName) const;
  // Takes the value over and returns the object.
  TJSONObject* AddPair(const String& AName, TJSONValue* AValue);
  TJSONObject* AddPair(const String& AName, const String& AValue);
  void WriteJSON(String& AOutput) const override;

private:
  std::vector<TJSONPair*> FPairs;
};
