// Bounded most-recent-first lists of texts for menus of recent files and folders, stored in one
// section of a settings file as plain lines (most recent first, no keys).
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "VYR.Classes.StringList.h"
#include "VYR.FileFormats.INI.h"
#include "Vcl.Menus.h"

// Entries compare ignoring case (the user's locale); any text is valid.
class VYR_API TJOVRecentList : public TObject
{
  VYR_CLASS(TJOVRecentList, TObject)
public:
  explicit TJOVRecentList(int32_t ACapacity);
  ~TJOVRecentList() override;

  // Whether an entry may stay in the list (Validate).
  virtual bool IsValid(const String& AText);
  // Moves the text to the top (an equal entry, ignoring case, goes) and drops the last entry
  // when the list holds more than Capacity; one change.
  virtual void Add(const String& AText);
  // The entries become the section's lines (none for a missing section), with neither the
  // capacity nor IsValid applied; one change.
  virtual void ConfigLoad(TVYRIniFile* AIniFile, const String& ASection);
  // The section's lines become the entries.
  virtual void ConfigSave(TVYRIniFile* AIniFile, const String& ASection);

  // Deletes the entries that are no longer valid; one change when any went.
  void Validate();
  // Validates, then appends one item per entry to AParent (owned by it): the caption is
  // ACaptionFormat with the entry ("%s"), the hint the entry itself. Items already in AParent
  // stay.
  void BuildMenu(TMenuItem* AParent, NativeInt ATag, const TNotifyEvent& AOnClick, const String& ACaptionFormat);
  void Changed();

  int32_t Capacity() const { return FCapacity; }
  // Most recent first.
  TVYRStringList* Items() const { return FItems; }
  // The first entry, or the empty text.
  String LastAdded() const;

  TNotifyEvent OnChange;

private:
  int32_t FCapacity;
  TVYRStringList* FItems = nullptr;
};

// Entries are names of existing files.
class VYR_API TJOVRecentFileList : public TJOVRecentList
{
  VYR_CLASS(TJOVRecentFileList, TJOVRecentList)
public:
  using TJOVRecentList::TJOVRecentList;

  bool IsValid(const String& AText) override;
};

// Entries are existing folders, each with a trailing path delimiter.
class VYR_API TJOVRecentPathList : public TJOVRecentList
{
  VYR_CLASS(TJOVRecentPathList, TJOVRecentList)
public:
  using TJOVRecentList::TJOVRecentList;

  bool IsValid(const String& AText) override;
  void Add(const String& AText) override;
};
