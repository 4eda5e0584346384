// Field maps between the fields of the tag formats and the published properties of the tag, and
// the reader and writer base over a map. The routines of the multi-value convention are in
// WUZ.Tags.Values.h, which this header includes.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "VYR.Classes.Collections.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.Values.h"

#include <atomic>
#include <functional>

// ---------------------------------------------------------------------------------------------
// Field maps

using TWUZTagFieldGetProc = std::function<String(TWUZTag* ATag, PPropInfo AProp)>;
using TWUZTagFieldSetProc = std::function<void(TWUZTag* ATag, PPropInfo AProp, const String& AValue)>;

// One field of a format: its identifier (0: found by name) or name, and the tag property it
// stores.
class VYR_API TWUZTagFieldMapItem : public TObject
{
  VYR_CLASS(TWUZTagFieldMapItem, TObject)
public:
  // Raises EPropertyError "Property %s does not exist" when TWUZTag publishes no such property.
  TWUZTagFieldMapItem(int32_t AID, const AnsiString& AName, const String& APropName, bool AMultiValue,
      TWUZTagFieldGetProc AGetProc, TWUZTagFieldSetProc ASetProc);

  int32_t ID() const { return FID; }
  const AnsiString& Name() const { return FName; }
  bool MultiValue() const { return FMultiValue; }
  PPropInfo PropInfo() const { return FPropInfo; }
  const TWUZTagFieldGetProc& GetProc() const { return FGetProc; }
  const TWUZTagFieldSetProc& SetProc() const { return FSetProc; }

private:
  int32_t FID;
  AnsiString FName;
  bool FMultiValue;
  PPropInfo FPropInfo;
  TWUZTagFieldGetProc FGetProc;
  TWUZTagFieldSetProc FSetProc;
};

// The map of one format. Several names (or identifiers) may store the same property: all are
// read, the first registered is written.
class VYR_API TWUZTagFieldMap : public TObject
{
  VYR_CLASS(TWUZTagFieldMap, TObject)
public:
  TWUZTagFieldMap();
  // Runs Initialize, which reaches the format's override only once the whole object is made.
  void AfterConstruction() override;
  ~TWUZTagFieldMap() override;

  // Nothing happens for an identifier that is registered already.
  void Add(int32_t AID, const String& APropName, bool AMultiValue);
  // Nothing happens for a name that is registered already (ignoring ASCII case).
  void Add(const AnsiString& AName, const String& APropName, bool AMultiValue);
  void Add(const AnsiString& AName, const String& APropName, bool AMultiValue, TWUZTagFieldGetProc AGetProc,
      TWUZTagFieldSetProc ASetProc);
  // Takes the item over: under its identifier when it has one, else under its name, replacing
  // what was there.
  void Add(TWUZTagFieldMapItem* AItem);
  bool Find(int32_t AID, TWUZTagFieldMapItem*& AItem) const;
  bool Find(const AnsiString& AName, TWUZTagFieldMapItem*& AItem) const;
  // The same by a name held as UTF-16 text: AKey is room the caller keeps from one look-up to
  // the next, so a run of them over a file's names makes no new string.
  bool Find(const String& AName, TWUZTagFieldMapItem*& AItem, String& AKey) const;
  // Removes and frees the item of that name; when it was its property's writer, the property
  // is no longer written.
  void Remove(const AnsiString& AName);
  // The item whose name a writer uses for the property (the first registered for it); false
  // when the property is not written.
  bool FindWriter(PPropInfo AProp, TWUZTagFieldMapItem*& AItem) const;

  // Reads and writes a property by its kind: integers as decimal text (empty for 0),
  // enumerations and booleans by ordinal or value name, texts as they are. Raises
  // ENotSupportedException (the property's name) for other kinds.
  static String DefaultGetProc(TWUZTag* ATag, PPropInfo AProp);
  static void DefaultSetProc(TWUZTag* ATag, PPropInfo AProp, const String& AValue);

  // The process-wide map of a format, made by the first caller: one compare-and-swap publishes
  // it, a losing copy is freed. The format's module frees it (FreeInstance) at its shutdown.
  template <class T>
  static T* BindInstance(std::atomic<TWUZTagFieldMap*>& AInstance)
  {
    TWUZTagFieldMap* current = AInstance.load(std::memory_order_acquire);
    if (!current)
    {
      TWUZTagFieldMap* made = New<T>();
      if (AInstance.compare_exchange_strong(current, made, std::memory_order_acq_rel))
        current = made;
      else
        made->Free();
    }
    return static_cast<T*>(current);
  }
  static void FreeInstance(std::atomic<TWUZTagFieldMap*>& AInstance);

protected:
  // Registers the fields every format shares; a format calls it first, then adds its own.
  virtual void Initialize();

private:
  friend class TWUZTagMappedFiler;
  TVYRDictionary<int32_t, TWUZTagFieldMapItem*>* FIDs = nullptr;
  TVYRDictionary<String, TWUZTagFieldMapItem*>* FNames = nullptr;
  TVYRDictionary<PPropInfo, TWUZTagFieldMapItem*>* FProps = nullptr;
};

// Reads raw field values into a tag through a map, and enumerates a tag's values for a writer.
// Neither the tag nor the stream nor the map belongs to the filer.
class VYR_API TWUZTagMappedFiler : public TObject
{
  VYR_CLASS(TWUZTagMappedFiler, TObject)
public:
  // (field name, raw value bytes)
  using TEnumProc = std::function<void(const AnsiString& AName, const RawByteString& AValue)>;

  TWUZTagMappedFiler(TWUZTag* ATag, TStream* AStream);
  // Binds the format's map, which the constructor cannot reach yet.
  void AfterConstruction() override;

  // Reading: a mapped field goes into its property, an unmapped one becomes a custom field
  // with the name (or the identifier in decimal) and the bytes as read.
  virtual void SetFieldValue(int32_t AID, const RawByteString& AValue);
  virtual void SetFieldValue(const AnsiString& AName, const RawByteString& AValue);
  void SetFieldValue(TWUZTagFieldMapItem* AItem, const RawByteString& AValue);
  void SetFieldValue(TWUZTagFieldMapItem* AItem, const String& AValue);
  // The same for a text the caller gives up: validation works on it in place.
  void SetFieldValue(TWUZTagFieldMapItem* AItem, String&& AValue);
  void SetTagSize(int32_t ASize);

  // Writing: every written property that has a value, then the custom fields unchanged; with
  // ASplitMultiValues a multi-valued field is passed once per value.
  void EnumValues(const TEnumProc& AProc, bool ASplitMultiValues);
  AnsiString GetFieldName(TWUZTagFieldMapItem* AItem);

  TStream* Stream() const { return FStream; }
  TWUZTag* Tag() const { return FTag; }
  TWUZTagFieldMap* FieldMap() const { return FFieldMap; }
  bool AppendValues() const { return FAppendValues; }
  void SetAppendValues(bool AValue) { FAppendValues = AValue; }
  bool ValidateValues() const { return FValidateValues; }
  void SetValidateValues(bool AValue) { FValidateValues = AValue; }

protected:
  // The format's shared map.
  virtual TWUZTagFieldMap* BindTagFieldMapInstance() = 0;
  virtual String DecodeValue(const RawByteString& AValue, TWUZTagFieldMapItem* AItem);
  virtual String DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem);
  virtual RawByteString EncodeValue(const String& AValue, TWUZTagFieldMapItem* AItem);
  virtual String EncodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem);
  virtual AnsiString FieldIDToAnsiString(int32_t AID);
  // Takes the text by value: a caller that gives its text up has it validated without a copy.
  virtual String ValidateValue(String AValue);

private:
  TStream* FStream;
  TWUZTag* FTag;
  TWUZTagFieldMap* FFieldMap = nullptr;
  bool FAppendValues = true;
  bool FValidateValues = false;
};

// The base of the format readers.
class VYR_API TWUZTagMappedReader : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZTagMappedReader, TWUZTagMappedFiler)
public:
  using TWUZTagMappedFiler::TWUZTagMappedFiler;
};
