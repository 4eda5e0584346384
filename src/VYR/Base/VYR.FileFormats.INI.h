// The settings file: the whole INI file in memory as an ordered list of sections, each an ordered
// list of text lines. Typed reads and writes by section and key; lines the model does not
// understand stay exactly as they were; a save writes the encoding the file was read in.
//
// A line is split at its first "=": the name before it, the value after it, neither trimmed. A
// line without "=" has an empty name, so no key finds it. Of several lines of one key the first
// is read, written and deleted. Section names and keys compare ignoring case.
//
// No value, key or section name changes the file's structure: a value holding a line break is
// stored in an escaped form that reads back as it was, and a key holding "=" or a line break or
// starting with "[", or a section name holding a line break, raises EArgumentException.
#pragma once
#include "Layer.Base.FileFormats.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.Strings.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.Stream.h"

#include <functional>
#include <vector>

class TFont;
class TVYRIniFile;
class TVYRIniFileSection;

using TVYRIniFileSectionChangeEvent = std::function<void(TVYRIniFileSection* ASender)>;
using TVYRIniFileKeyProc = std::function<void(const String& AKey)>;

// One section: each item is one line. The object slot of a line holds the cached hash of its
// name (0 until the first lookup reaches it) and belongs to the section.
class VYR_API TVYRIniFileSection : public TVYRStringList
{
  VYR_CLASS(TVYRIniFileSection, TVYRStringList)
  friend class TVYRIniFile;
public:
  explicit TVYRIniFileSection(const String& AName);

  const String& Name() const { return FName; }
  void SetName(const String& AName);
  uint32_t NameHash() const { return FNameHash; }
  uint32_t CalculateNameHash();

  // The index of the first line of the key, -1 when there is none.
  int32_t Find(const String& AKey);
  bool Exists(const String& AKey) { return Find(AKey) >= 0; }
  // Removes the first line of the key.
  bool Delete(const String& AKey);
  using TVYRStringList::Delete;

  // Reads give the default when the key is missing or its text is no value of the kind.
  String ReadString(const String& AKey, const String& ADefault);
  virtual bool ReadStringEx(const String& AKey, String& AValue);
  String GetValueFromName(const String& AKey);
  bool ReadBool(const String& AKey, bool ADefault);
  virtual int32_t ReadInt32(const String& AKey, int32_t ADefault);
  int64_t ReadInt64(const String& AKey, int64_t ADefault);
  // Invariant format first ("." as decimal separator), then the user's.
  double ReadFloat(const String& AKey, double ADefault);
  // "r,g,b" (each cut to 8 bits, missing ones 0), or one number taken as the colour itself.
  TColor ReadColor(const String& AKey, TColor ADefault);
  TRect ReadRect(const String& AKey) { return ReadRect(AKey, TRect()); }
  TRect ReadRect(const String& AKey, const TRect& ADefault);
  TSize ReadSize(const String& AKey);
  // Applies the key's font text ("name,colour,height,style") to AFont; false, the font
  // untouched, when the key is missing. The font members are defined in
  // VYR.FileFormats.INI.Fonts.cpp, in the layer that sees the class library's fonts.
  bool ReadFont(const String& AKey, TFont* AFont);
  // Decodes the key's hexadecimal value at the stream's position, then rewinds the stream.
  // False (the stream as it was) when the key is missing or the text is no even run of
  // hexadecimal digits.
  bool ReadStream(const String& AKey, TStream* AStream);

  virtual void WriteString(const String& AKey, const String& AValue);
  // With a default: a value equal to it deletes the key instead.
  void WriteString(const String& AKey, const String& AValue, const String& ADefault);
  void WriteInt32(const String& AKey, int32_t AValue);
  void WriteInt32(const String& AKey, int32_t AValue, int32_t ADefault);
  void WriteInt64(const String& AKey, int64_t AValue);
  void WriteInt64(const String& AKey, int64_t AValue, int64_t ADefault);
  void WriteBool(const String& AKey, bool AValue);
  void WriteBool(const String& AKey, bool AValue, bool ADefault);
  void WriteFloat(const String& AKey, double AValue);
  // System colours are written as their current value.
  void WriteColor(const String& AKey, TColor AColor);
  void WriteRect(const String& AKey, const TRect& AValue);
  void WriteSize(const String& AKey, const TSize& AValue);
  void WriteFont(const String& AKey, TFont* AFont);
  // The whole stream from its start, two lower-case digits per byte.
  void WriteStream(const String& AKey, TStream* AStream);

  void BeginUpdate() override;
  void EndUpdate() override;
  // The line's object slot is the section's own: the object given here is not kept.
  void Insert(int32_t AIndex, const String& S, TObject* AObject = nullptr, IUnknown* AInterface = nullptr) override;
  // A new text drops the line's cached hash.
  void SetString(int32_t AIndex, const String& S) override;

  const TVYRIniFileSectionChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TVYRIniFileSectionChangeEvent& AValue) { FOnChange = AValue; }

protected:
  void Changed() override;

private:
  // Appends a line whose name hash is known.
  void AddLine(const String& AText, uint32_t AHash);
  // A loaded line, its hash left for the first lookup.
  void AddLine(const Char* ABuffer, int32_t ALength);

  int32_t FUpdateCount = 0;
  String FName;
  uint32_t FNameHash = 0;
  TVYRIniFileSectionChangeEvent FOnChange;
  TVYRIniFile* FOwner = nullptr;
};

class VYR_API TVYRIniFile : public TVYRUnknownObject
{
  VYR_CLASS(TVYRIniFile, TVYRUnknownObject)
  friend class TVYRIniFileSection;
public:
  // An empty model without a file.
  TVYRIniFile();
  // The model of the file (loaded after construction; a missing file gives an empty model).
  // With AAutoSave the model is saved when it is freed.
  TVYRIniFile(const String& AFileName, bool AAutoSave);
  ~TVYRIniFile() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Reading
  String ReadString(const String& ASection, const String& AKey, const String& ADefault);
  virtual bool ReadStringEx(const String& ASection, const String& AKey, String& AValue);
  bool ReadBool(const String& ASection, const String& AKey, bool ADefault);
  virtual int32_t ReadInteger(const String& ASection, const String& AKey, int32_t ADefault);
  int64_t ReadInt64(const String& ASection, const String& AKey, int64_t ADefault);
  double ReadFloat(const String& ASection, const String& AKey, double ADefault);
  TColor ReadColor(const String& ASection, const String& AKey, TColor ADefault);
  TRect ReadRect(const String& ASection, const String& AKey) { return ReadRect(ASection, AKey, TRect()); }
  TRect ReadRect(const String& ASection, const String& AKey, const TRect& ADefault);
  TSize ReadSize(const String& ASection, const String& AKey);
  bool ReadFont(const String& ASection, const String& AKey, TFont* AFont);
  bool ReadStream(const String& ASection, const String& AKey, TStream* AStream);
  // Calls AProc with the key's bytes in a memory stream (at position 0) when there is at least
  // one; false when there is none or anything fails (the failure is not passed on).
  bool ReadObject(const String& ASection, const String& AKey, const TVYRStreamProc& AProc);
  // A list written by WriteStrings ("Count" and "i1" to "iN"), else the section's lines.
  // Returns the number of items.
  int32_t ReadStrings(const String& ASection, TVYRStringList* AList);
  int32_t ReadStrings(const String& ASection, TStrings* AList);
  // The names of the section's lines that have one, in order, added to AList.
  void ReadKeys(const String& ASection, TVYRStringList* AList);
  void ReadKeys(const String& ASection, const TVYRIniFileKeyProc& AProc);

  virtual bool ExistsSection(const String& ASection);
  virtual bool ExistsKey(const String& ASection, const String& AKey);
  virtual bool IsEmpty();

  int32_t GetSectionCount() const { return FSections->Count(); }
  String GetName(int32_t AIndex) const;
  TVYRIniFileSection* GetSectionObj(int32_t AIndex) const;
  // The first section of that name; a missing one is appended when ACreate is set, else nil.
  TVYRIniFileSection* GetSection(const String& AName, bool ACreate);
  // The section's lines joined by CR LF (no final break); empty for a missing section.
  String GetSectionData(const String& AName);

  // Writing: each creates a missing section. The forms with a default delete the key instead
  // when the value equals the default, and create nothing then.
  virtual void WriteString(const String& ASection, const String& AKey, const String& AValue);
  void WriteString(const String& ASection, const String& AKey, const String& AValue, const String& ADefault);
  void WriteInteger(const String& ASection, const String& AKey, int32_t AValue);
  void WriteInteger(const String& ASection, const String& AKey, int32_t AValue, int32_t ADefault);
  void WriteInt64(const String& ASection, const String& AKey, int64_t AValue);
  void WriteInt64(const String& ASection, const String& AKey, int64_t AValue, int64_t ADefault);
  void WriteBool(const String& ASection, const String& AKey, bool AValue);
  void WriteBool(const String& ASection, const String& AKey, bool AValue, bool ADefault);
  void WriteFloat(const String& ASection, const String& AKey, double AValue);
  void WriteColor(const String& ASection, const String& AKey, TColor AColor);
  void WriteRect(const String& ASection, const String& AKey, const TRect& AValue);
  void WriteSize(const String& ASection, const String& AKey, const TSize& AValue);
  void WriteFont(const String& ASection, const String& AKey, TFont* AFont);
  void WriteStream(const String& ASection, const String& AKey, TStream* AStream);
  // Calls AProc with an empty memory stream and writes what it wrote; nothing written leaves
  // the key as it was.
  void WriteObject(const String& ASection, const String& AKey, const TVYRStreamProc& AProc);
  // Replaces the section by "Count" and the keys "i1" to "iN".
  void WriteStrings(const String& ASection, TVYRStringList* AList);
  void WriteStrings(const String& ASection, TStrings* AList);
  void SetSectionData(const String& AName, const String& AText);

  // Structure
  void Clear();
  bool DeleteKey(const String& ASection, const String& AKey);
  bool DeleteSection(const String& AName);
  void RenameKey(const String& ASection, const String& AOldKey, const String& ANewKey);
  void RenameKey(const String& ASection, const String& AKey, const String& ANewSection, const String& ANewKey);
  void RenameSection(const String& AOldName, const String& ANewName);
  // A copy of ASource (nil clears); the encoding becomes UTF-16 little-endian.
  void Assign(TVYRIniFile* ASource);
  void Merge(const String& AFileName, bool AOverwrite);
  void Merge(TVYRIniFile* ASource, bool AOverwrite);
  // The same UTF-16 saved form.
  bool Equals(const TObject* AObj) const override;

  // Loading and saving
  // Clears the model and loads the file; a file that cannot be opened leaves the model empty.
  // Does not change the file name.
  virtual void LoadFromFile(const String& AFileName);
  virtual void LoadFromStream(TStream* AStream);
  void LoadFromString(const String& AText);
  virtual void LoadFromString(const Char* ABuffer, int32_t ALength);
  // Raises the resource error when the module has no such resource.
  void LoadFromResource(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType);
  // Writes a new file next to the target and puts it in the target's place, so the target
  // holds either its old bytes or all the new ones. False (the target untouched) on any
  // failure.
  bool SaveToFile(const String& AFileName, TEncoding* AEncoding);
  void SaveToStream(TStream* AStream);
  virtual void SaveToStream(TStream* AStream, TEncoding* AEncoding);
  // Saves a modified model to its file. False without a file name, when the save fails (the
  // model stays modified) and when the file existed but could not be read at the last load:
  // saving then would replace the whole file by the few values written since. True without
  // writing when nothing changed.
  virtual bool UpdateFile();

  // Changes
  virtual void Changed();
  void BeginUpdate();
  void EndUpdate();
  void SectionChangeHandler(TVYRIniFileSection* ASender);

  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool AValue) { FAutoSave = AValue; }
  TEncoding* Encoding() const { return FEncoding; }
  void SetEncoding(TEncoding* AValue) { FEncoding = AValue; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& AValue);
  bool Modified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

protected:
  // One line of the text being loaded.
  void ParseLine(const Char* ABuffer, int32_t ALength);
  // The encoding a save to the file uses: the model's own, unless the text would not survive
  // it; then UTF-16 little-endian, which the model keeps from then on.
  TEncoding* SaveEncoding();
  // Whether the last load of the file failed although the file exists.
  bool LoadFailed() const;
  void ForgetLoadFailure() { FLoadFailedFileName.clear(); }

private:
  String SaveText() const;
  void SectionsChanged() { FSectionHashesValid = false; }

  bool FAutoSave = false;
  int32_t FUpdateCount = 0;
  TEncoding* FEncoding;
  String FFileName;
  // The file whose last load failed although it exists.
  String FLoadFailedFileName;
  TVYRIniFileSection* FLastFoundSection = nullptr;
  TVYRIniFileSection* FCurrentSection = nullptr;
  TNotifyEvent FOnChange;
  bool FModified = false;
  TVYRObjectListOf<TVYRIniFileSection>* FSections;
  // The sections' name hashes side by side, and a table of the sections' indexes (plus one, 0 for
  // a free slot) placed by those hashes, so that a lookup reaches the sections of its name's hash
  // at once; both are made again after a section is removed or renamed.
  std::vector<uint32_t> FSectionHashes;
  std::vector<int32_t> FSectionSlots;
  bool FSectionHashesValid = true;
  void IndexSection(int32_t AIndex);
};

// Saves through "<file>.new", then puts it in place keeping the previous file as "<file>.bak";
// a model that finds its file unreadable or empty loads the backup instead, and saves over the
// file it could not read (whose bytes the replace keeps as the new backup).
class VYR_API TVYRSyncSafeIniFile : public TVYRIniFile
{
  VYR_CLASS(TVYRSyncSafeIniFile, TVYRIniFile)
public:
  using TVYRIniFile::TVYRIniFile;
  void AfterConstruction() override;
  bool UpdateFile() override;
};
