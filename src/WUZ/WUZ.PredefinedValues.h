// The built-in genres of the tag formats (the numbered genres of ID3v1 and their usual
// extension) and the user's own genre and mood lists, kept in text files the host chooses.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.StringList.h"

#include <functional>

using TWUZValueEnumProc = std::function<void(const String& AValue)>;

// A user-editable list of values, one per line of its file, compared case-sensitively.
class VYR_API TWUZCustomValues : public TObject
{
  VYR_CLASS(TWUZCustomValues, TObject)
public:
  TWUZCustomValues();
  ~TWUZCustomValues() override;

  // Loads the list from the file (the defaults when it cannot be opened) and drops the built-in
  // values. Saves nothing.
  void Initialize(const String& AFileName);
  // Adds every value of the ";"-joined text that is new and not built in.
  void CheckAdd(const String& AText);
  // Writes the list to its file; false when the file cannot be written. Without a file name
  // there is nothing to write, which is no failure.
  bool SaveChanges();

  int32_t GetCount() const { return FValues->GetCount(); }
  String GetValue(int32_t AIndex) const { return FValues->GetString(AIndex); }
  const String& FileName() const { return FFileName; }

protected:
  virtual bool IsBuiltInValue(const String& AValue);
  virtual void PopulatePredefinedValues(TVYRStringList* AList);
  void AddCore(const String& AValue);

private:
  String FFileName;
  TVYRStringList* FValues = nullptr;
};

class VYR_API TWUZCustomGenres : public TWUZCustomValues
{
  VYR_CLASS(TWUZCustomGenres, TWUZCustomValues)
public:
  static constexpr int32_t PredefinedGenreCount = 33;
  static const wchar_t* const PredefinedGenres[PredefinedGenreCount];

protected:
  bool IsBuiltInValue(const String& AValue) override;
  void PopulatePredefinedValues(TVYRStringList* AList) override;
};

class VYR_API TWUZMoodValues : public TWUZCustomValues
{
  VYR_CLASS(TWUZMoodValues, TWUZCustomValues)
public:
  static constexpr int32_t PredefinedValueCount = 12;
  static const wchar_t* const PredefinedValues[PredefinedValueCount];

protected:
  void PopulatePredefinedValues(TVYRStringList* AList) override;
};

// Static class: the built-in genres by number, and the user's genres.
class VYR_API TWUZGenres
{
public:
  static constexpr int32_t GenreCount = 148;

  // Empty outside 0..147.
  static String GetGenreByID(int32_t AIndex);
  // The first built-in genre of that name, ignoring case; -1 when none.
  static int32_t GetGenreID(const String& AName);
  static bool TryGetGenreID(const String& AName, int32_t& AIndex);
  static int32_t CalcCount(bool AWithUserGenres);
  // The built-in names (and the user genres when asked) in natural order, ignoring case.
  static void Enum(const TWUZValueEnumProc& AProc, bool AWithUserGenres);
  static void Enum(TVYRStringList* AList, bool AWithUserGenres);
  // The user's genres, from the module's start to its shutdown.
  static TWUZCustomGenres* CustomGenres() { return FCustomGenres; }

private:
  friend void WUZ_PredefinedValues_TWUZGenres_ClassConstructor();
  friend void WUZ_PredefinedValues_TWUZGenres_ClassDestructor();
  static TWUZCustomGenres* FCustomGenres;
};

// Static class: the user's moods.
class VYR_API TWUZMoods
{
public:
  static void Initialize(const String& AFileName);
  static void CheckAdd(const String& AText);
  // The moods in list order.
  static void Enum(const TWUZValueEnumProc& AProc);
  static void Enum(TVYRStringList* AList);
  static TWUZMoodValues* Values() { return FValues; }

private:
  friend void WUZ_PredefinedValues_TWUZMoods_ClassConstructor();
  friend void WUZ_PredefinedValues_TWUZMoods_ClassDestructor();
  static TWUZMoodValues* FValues;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_PredefinedValues_TWUZGenres_ClassConstructor();
void WUZ_PredefinedValues_TWUZGenres_ClassDestructor();
void WUZ_PredefinedValues_TWUZMoods_ClassConstructor();
void WUZ_PredefinedValues_TWUZMoods_ClassDestructor();
