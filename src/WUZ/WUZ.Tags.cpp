/*
 * Moves values between the raw fields of a tag format and the properties of a TWUZTag, led by a
 * map from field to property. While reading, SetFieldValue finds the item by identifier or name,
 * decodes the bytes and hands the text to the item's set routine; a field without an item is kept
 * as a custom field. While writing, EnumValues walks the properties that have a writer, then the
 * custom fields. The map keeps three dictionaries over the same items, so Add and Remove have to
 * change them together. A filer can be used only once AfterConstruction has bound its map.
 */
#include "WUZ.Tags.h"

#include "VYR.Utils.RTTI.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Utils.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

VYR_IMPLEMENT_CLASS(TWUZTagFieldMapItem, TObject)
VYR_IMPLEMENT_CLASS_F(TWUZTagFieldMap, TObject, &PlainFactory<TWUZTagFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagMappedFiler, TObject)
VYR_IMPLEMENT_CLASS(TWUZTagMappedReader, TWUZTagMappedFiler)

// ---------------------------------------------------------------------------------------------
// TWUZTagFieldMapItem

TWUZTagFieldMapItem::TWUZTagFieldMapItem(int32_t AID, const AnsiString& AName, const String& APropName,
    bool AMultiValue, TWUZTagFieldGetProc AGetProc, TWUZTagFieldSetProc ASetProc)
    : FID(AID), FName(AName), FMultiValue(AMultiValue), FGetProc(std::move(AGetProc)), FSetProc(std::move(ASetProc))
{
  FPropInfo = GetPropInfo(TWUZTag::StaticClass(), APropName);
  if (!FPropInfo)
    throw EPropertyError(L"Property %s does not exist", {APropName});
  // An empty routine is replaced by the default here, so callers can run GetProc() and SetProc()
  // without testing them.
  if (!FGetProc)
    FGetProc = &TWUZTagFieldMap::DefaultGetProc;
  if (!FSetProc)
    FSetProc = &TWUZTagFieldMap::DefaultSetProc;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagFieldMap

namespace
{

// Field names are compared with their ASCII letters raised; other bytes stay as they are (one
// unit per byte).
String NameKey(const AnsiString& AName)
{
  // The case is raised by arithmetic and not by a locale, so the key of a name is the same on
  // every system: "Replaygain_Track_Gain" and "REPLAYGAIN_TRACK_GAIN" share one.
  String result = vyUStringFromBytes(AName.data(), static_cast<int32_t>(AName.size()));
  for (Char& c : result)
    if (c >= L'a' && c <= L'z')
      c = static_cast<Char>(c - 32);
  return result;
}

// Besides choosing the string accessors in the default routines, this decides in SetFieldValue
// whether separators, validation and appending apply to a property at all.
bool IsTextKind(TTypeKind AKind)
{
  return AKind == tkUString || AKind == tkWString || AKind == tkLString || AKind == tkString;
}

// A decimal number in invariant form ("128", "-3", "128.6", "1e3"), truncated toward zero;
// false when the text is no number or the result leaves [AMin, AMax].
bool ParseTruncated(const String& AText, int64_t AMin, int64_t AMax, int64_t& AValue)
{
  String text = vyTrim(AText);
  if (text.empty())
    return false;
  size_t i = 0;
  if (text[i] == L'+' || text[i] == L'-')
    ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." or a
  // lone sign fails.
  size_t digits = 0;
  while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
    ++i, ++digits;
  if (i < text.size() && text[i] == L'.')
    for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
      ++digits;
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == L'e' || text[i] == L'E'))
  {
    ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
      ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
      ++i, ++exponentDigits;
    if (exponentDigits == 0)
      return false;
  }
  // Anything left over rejects the whole text: "128 kbps" is no number here, not 128.
  if (i != text.size())
    return false;
  // The text is a well-formed number in the C locale's own form, which wcstod reads.
  double value = std::trunc(std::wcstod(text.c_str(), nullptr));
  // Truncation comes before the range test, so "255.9" still fits a maximum of 255 and "-0.9"
  // becomes 0 for a minimum of 0. An exponent too large for a double, as in "1e999", yields
  // infinity and is refused.
  if (!std::isfinite(value) || value < static_cast<double>(AMin) || value > static_cast<double>(AMax))
    return false;
  AValue = static_cast<int64_t>(value);
  return AValue >= AMin && AValue <= AMax;
}

} // namespace

TWUZTagFieldMap::TWUZTagFieldMap()
{
  // FIDs and FNames own their items, and Add puts each item in just one of them. FProps only
  // borrows: it points to the item that writes a property, so it must drop an item before the
  // owner frees it.
  FIDs = New<TVYRDictionary<int32_t, TWUZTagFieldMapItem*>>(TDictionaryOwnerships{doOwnsValues}, 42, nullptr);
  FNames = New<TVYRDictionary<String, TWUZTagFieldMapItem*>>(TDictionaryOwnerships{doOwnsValues}, 42, nullptr);
  FProps = New<TVYRDictionary<PPropInfo, TWUZTagFieldMapItem*>>(TDictionaryOwnerships{}, 42, nullptr);
}

void TWUZTagFieldMap::AfterConstruction()
{
  TObject::AfterConstruction();
  Initialize();
}

TWUZTagFieldMap::~TWUZTagFieldMap()
{
  // The borrowing dictionary goes before the two that free the items it points to.
  FreeAndNil(FProps);
  FreeAndNil(FIDs);
  FreeAndNil(FNames);
}

// A format that calls this first cannot change one of these fields by adding the same name again,
// since the Add overloads that take a name skip a known one. It has to Remove the name first or
// pass a finished item to Add.
void TWUZTagFieldMap::Initialize()
{
  Add("CueSheet", L"CueSheet", false);
  Add("replaygain_album_gain", L"AlbumGain", false);
  Add("replaygain_album_peak", L"AlbumPeak", false);
  Add("replaygain_track_peak", L"TrackPeak", false);
  Add("replaygain_track_gain", L"TrackGain", false);
}

void TWUZTagFieldMap::Add(int32_t AID, const String& APropName, bool AMultiValue)
{
  // The test belongs here because the Add that takes an item replaces an existing entry; without
  // it the last registration would win instead of the first.
  if (AID != 0 && FIDs->ContainsKey(AID))
    return;
  Add(New<TWUZTagFieldMapItem>(AID, AnsiString(), APropName, AMultiValue, nullptr, nullptr));
}

void TWUZTagFieldMap::Add(const AnsiString& AName, const String& APropName, bool AMultiValue)
{
  Add(AName, APropName, AMultiValue, nullptr, nullptr);
}

void TWUZTagFieldMap::Add(const AnsiString& AName, const String& APropName, bool AMultiValue,
    TWUZTagFieldGetProc AGetProc, TWUZTagFieldSetProc ASetProc)
{
  if (!AName.empty() && FNames->ContainsKey(NameKey(AName)))
    return;
  Add(New<TWUZTagFieldMapItem>(0, AName, APropName, AMultiValue, std::move(AGetProc), std::move(ASetProc)));
}

// Keeps FProps in step with the owning dictionaries. The order matters: the old item's writer
// entry goes first, then the new item may claim its property, and only then does the owning
// dictionary replace, and thereby free, the old item.
void TWUZTagFieldMap::Add(TWUZTagFieldMapItem* AItem)
{
  TFreeGuard guard(AItem);
  TWUZTagFieldMapItem* replaced = nullptr;
  if (AItem->ID() != 0)
    FIDs->TryGetValue(AItem->ID(), replaced);
  else
    FNames->TryGetValue(NameKey(AItem->Name()), replaced);
  // The replaced item is freed below: a property it wrote is written by its successor.
  TWUZTagFieldMapItem* writer = nullptr;
  // The entry is dropped only if the replaced item is itself the writer; another item writing the
  // same property stays. If the new item stores a different property, the old one has no writer
  // until a further item is added for it, even when other names still read it.
  if (replaced && FProps->TryGetValue(replaced->PropInfo(), writer) && writer == replaced)
    FProps->Remove(replaced->PropInfo());
  // AddIfAbsent makes the first registered item the writer. When two names store AlbumGain, both
  // are found while reading, but only the first goes out while writing.
  FProps->AddIfAbsent(AItem->PropInfo(), AItem);
  guard.Release();
  if (AItem->ID() != 0)
    FIDs->AddOrSetValue(AItem->ID(), AItem);
  else
    FNames->AddOrSetValue(NameKey(AItem->Name()), AItem);
}

bool TWUZTagFieldMap::Find(int32_t AID, TWUZTagFieldMapItem*& AItem) const
{
  AItem = nullptr;
  // Identifier 0 marks an item that is registered by name, so it is never looked up.
  return AID != 0 && FIDs->TryGetValue(AID, AItem);
}

bool TWUZTagFieldMap::FindWriter(PPropInfo AProp, TWUZTagFieldMapItem*& AItem) const
{
  AItem = nullptr;
  return AProp && FProps->TryGetValue(AProp, AItem);
}

bool TWUZTagFieldMap::Find(const AnsiString& AName, TWUZTagFieldMapItem*& AItem) const
{
  AItem = nullptr;
  return !AName.empty() && FNames->TryGetValue(NameKey(AName), AItem);
}

bool TWUZTagFieldMap::Find(const String& AName, TWUZTagFieldMapItem*& AItem, String& AKey) const
{
  AItem = nullptr;
  if (AName.empty())
    return false;
  // A name beyond ASCII takes the way of the names given as bytes: its code page decides.
  if (std::any_of(AName.begin(), AName.end(), [](Char c) { return c >= 0x80; }))
    return Find(vyAString(AName), AItem);
  // Assigning into AKey reuses the room it already has. The letters must be raised exactly as
  // NameKey does it, or names registered there would not be found here.
  AKey.assign(AName);
  for (Char& c : AKey)
    if (c >= L'a' && c <= L'z')
      c = static_cast<Char>(c - 32);
  return FNames->TryGetValue(AKey, AItem);
}

void TWUZTagFieldMap::Remove(const AnsiString& AName)
{
  TWUZTagFieldMapItem* item = nullptr;
  // Extracting takes the item out of its owner without freeing it, because its property is still
  // needed below; the guard frees it on return.
  if (AName.empty() || !FNames->TryExtract(NameKey(AName), item))
    return;
  TFreeGuard guard(item);
  TWUZTagFieldMapItem* writer = nullptr;
  // Another name may be the writer of this property, and then its entry has to stay.
  if (FProps->TryGetValue(item->PropInfo(), writer) && writer == item)
    FProps->Remove(item->PropInfo());
  TWUZTagFieldMapItem* byID = nullptr;
  if (item->ID() != 0 && FIDs->TryGetValue(item->ID(), byID) && byID == item)
    FIDs->TryExtract(item->ID(), byID);
}

String TWUZTagFieldMap::DefaultGetProc(TWUZTag* ATag, PPropInfo AProp)
{
  switch (AProp->PropType->Kind)
  {
    case tkInteger:
    case tkEnumeration:
    {
      // An enumeration is read as its ordinal, so a boolean gives "1" or, for false, the empty
      // text. EnumValues skips empty texts, which means a zero or false property is not written.
      int64_t value = GetOrdProp(ATag, AProp);
      return value == 0 ? String() : IntToStr(value);
    }
    case tkInt64:
    {
      int64_t value = GetInt64Prop(ATag, AProp);
      return value == 0 ? String() : IntToStr(value);
    }
    default:
      if (IsTextKind(AProp->PropType->Kind))
        return GetStrProp(ATag, AProp);
      throw ENotSupportedException(AProp->Name);
  }
}

void TWUZTagFieldMap::DefaultSetProc(TWUZTag* ATag, PPropInfo AProp, const String& AValue)
{
  PTypeInfo type = AProp->PropType;
  switch (type->Kind)
  {
    case tkInteger:
    {
      // A number the property cannot hold is no number for it: 70000 never wraps into a 16-bit
      // field.
      int64_t value = 0;
      // The limits come from the property's own type. A text that does not parse stores 0 and so
      // clears an earlier value: "128.6" gives 128, "abc" gives 0. Enumerations differ, as they
      // keep what they had.
      if (!ParseTruncated(AValue, type->MinValue, type->MaxValue, value))
        value = 0;
      SetOrdProp(ATag, AProp, value);
      break;
    }
    case tkInt64:
    {
      int64_t value = 0;
      if (!ParseTruncated(AValue, INT64_MIN, INT64_MAX, value))
        value = 0;
      SetInt64Prop(ATag, AProp, value);
      break;
    }
    case tkEnumeration:
      try
      {
        TRTTI::SetEnumPropValue(ATag, AProp, AValue);
      }
      catch (const EPropertyConvertError&)
      {
        // Neither a value name nor an ordinal in range: the property keeps its value.
      }
      break;
    default:
      if (!IsTextKind(type->Kind))
        throw ENotSupportedException(AProp->Name);
      SetStrProp(ATag, AProp, AValue);
  }
}

void TWUZTagFieldMap::FreeInstance(std::atomic<TWUZTagFieldMap*>& AInstance)
{
  // The exchange hands the pointer to one caller only, so a second call finds null and does
  // nothing. Filers hold the map as a plain pointer, so those bound to it must be done before this
  // runs.
  TWUZTagFieldMap* map = AInstance.exchange(nullptr, std::memory_order_acq_rel);
  if (map)
    map->Free();
}

// ---------------------------------------------------------------------------------------------
// TWUZTagMappedFiler

TWUZTagMappedFiler::TWUZTagMappedFiler(TWUZTag* ATag, TStream* AStream) : FStream(AStream), FTag(ATag) {}

void TWUZTagMappedFiler::AfterConstruction()
{
  TObject::AfterConstruction();
  // The binding call is pure virtual in this class and needs the finished object. Until it has run
  // FFieldMap is null, so a derived constructor must not set or enumerate fields.
  FFieldMap = BindTagFieldMapInstance();
}

String TWUZTagMappedFiler::DecodeValue(const RawByteString& AValue, TWUZTagFieldMapItem*)
{
  if (AValue.empty())
    return String();
  // Surrounding blanks are trimmed after decoding, so an override that replaces this method has to
  // trim for itself if it wants the same result.
  return vyTrim(TWUZTagsEncoding::ASCIIOrUTF8ToString(AValue));
}

String TWUZTagMappedFiler::DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*)
{
  return AValue;
}

RawByteString TWUZTagMappedFiler::EncodeValue(const String& AValue, TWUZTagFieldMapItem*)
{
  return vyStringToUtf8(AValue);
}

String TWUZTagMappedFiler::EncodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*)
{
  return AValue;
}

AnsiString TWUZTagMappedFiler::FieldIDToAnsiString(int32_t AID)
{
  return std::to_string(AID);
}

String TWUZTagMappedFiler::ValidateValue(String AValue)
{
  return AValue;
}

void TWUZTagMappedFiler::SetFieldValue(int32_t AID, const RawByteString& AValue)
{
  TWUZTagFieldMapItem* item;
  if (FFieldMap->Find(AID, item))
    SetFieldValue(item, AValue);
  else
    FTag->CustomFields()->Add(FieldIDToAnsiString(AID), AValue);
}

void TWUZTagMappedFiler::SetFieldValue(const AnsiString& AName, const RawByteString& AValue)
{
  TWUZTagFieldMapItem* item;
  if (FFieldMap->Find(AName, item))
    SetFieldValue(item, AValue);
  else
    FTag->CustomFields()->Add(AName, AValue);
}

void TWUZTagMappedFiler::SetFieldValue(TWUZTagFieldMapItem* AItem, const RawByteString& AValue)
{
  // The decoded text is a temporary, so this picks the overload that takes a text given up by its
  // caller.
  SetFieldValue(AItem, DecodeValue(AValue, AItem));
}

// Only text properties pass through the steps for separators, validation and appending; for
// numbers and enumerations the multi-value flag has no effect here. A single-valued property is
// simply overwritten, so the last of several equal fields wins.
void TWUZTagMappedFiler::SetFieldValue(TWUZTagFieldMapItem* AItem, const String& AValue)
{
  // Each step makes the next value itself: no copy of the text goes before them.
  if (IsTextKind(AItem->PropInfo()->PropType->Kind))
  {
    if (AItem->MultiValue())
    {
      String value = DecodeValuesSeparator(AValue, AItem);
      if (FValidateValues)
        value = ValidateValue(std::move(value));
      // Appending reads the present value back through the item's own get routine, so repeated
      // fields add up in the property. It follows validation, so that only the new part is
      // validated and not what is already stored.
      if (FAppendValues)
        value = TagsAppendValue(AItem->GetProc()(FTag, AItem->PropInfo()), value);
      AItem->SetProc()(FTag, AItem->PropInfo(), value);
      return;
    }
    if (FValidateValues)
    {
      AItem->SetProc()(FTag, AItem->PropInfo(), ValidateValue(AValue));
      return;
    }
  }
  AItem->SetProc()(FTag, AItem->PropInfo(), AValue);
}

void TWUZTagMappedFiler::SetFieldValue(TWUZTagFieldMapItem* AItem, String&& AValue)
{
  // A single text to validate is validated where it stands; everything else goes as above.
  if (FValidateValues && !AItem->MultiValue() && IsTextKind(AItem->PropInfo()->PropType->Kind))
    AItem->SetProc()(FTag, AItem->PropInfo(), ValidateValue(std::move(AValue)));
  else
    SetFieldValue(AItem, static_cast<const String&>(AValue));
}

void TWUZTagMappedFiler::SetTagSize(int32_t ASize)
{
  FTag->SetTagSize(ASize);
}

AnsiString TWUZTagMappedFiler::GetFieldName(TWUZTagFieldMapItem* AItem)
{
  // Items added by identifier have an empty name and go out under the identifier's text.
  return AItem->Name().empty() ? FieldIDToAnsiString(AItem->ID()) : AItem->Name();
}

void TWUZTagMappedFiler::EnumValues(const TEnumProc& AProc, bool ASplitMultiValues)
{
  // Walking FProps rather than the names passes each property once, under its writer, however many
  // names can read it.
  FFieldMap->FProps->Enum([&](PPropInfo const& AProp, TWUZTagFieldMapItem* const& AItem) {
    String value = AItem->GetProc()(FTag, AProp);
    if (value.empty())
      return;
    AnsiString name = GetFieldName(AItem);
    // A multi-valued text such as "Rock;Pop" makes two calls when split. Otherwise it makes one,
    // after EncodeValuesSeparator has put in the format's own separator.
    if (AItem->MultiValue() && ASplitMultiValues)
      TagsEnumValues(value, true, [&](const String& ASingle) { AProc(name, EncodeValue(ASingle, AItem)); });
    else
    {
      if (AItem->MultiValue())
        value = EncodeValuesSeparator(value, AItem);
      AProc(name, EncodeValue(value, AItem));
    }
  });
  TJOVFileInfoCustomFields* fields = FTag->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = fields->GetItem(i);
    AProc(field->Name(), field->Value());
  }
}
