/*
 * Keeps a bounded list of texts, newest first, and turns it into menu items. Entries arrive
 * through Add or in bulk from a settings section, and both routes end in Changed, which calls
 * OnChange when a handler is set. Whether an entry may stay is left to the virtual IsValid, which
 * BuildMenu applies through Validate just before it creates the items, so entries that have gone
 * missing on disk drop out then.
 */
#include "JOV.RecentList.h"

#include "VYR.Utils.FileSystem.h"

VYR_IMPLEMENT_CLASS(TJOVRecentList, TObject)
VYR_IMPLEMENT_CLASS(TJOVRecentFileList, TJOVRecentList)
VYR_IMPLEMENT_CLASS(TJOVRecentPathList, TJOVRecentList)

// ---------------------------------------------------------------------------------------------
// TJOVRecentList

TJOVRecentList::TJOVRecentList(int32_t ACapacity) : FCapacity(ACapacity)
{
  FItems = New<TVYRStringList>();
  FItems->SetIgnoreCase(true);
}

TJOVRecentList::~TJOVRecentList()
{
  FreeAndNil(FItems);
}

bool TJOVRecentList::IsValid(const String&)
{
  return true;
}

void TJOVRecentList::Add(const String& AText)
{
  // The equal entry goes first, so the new spelling replaces the old: adding "B" to a, b, c gives
  // B, a, c.
  const int32_t index = FItems->IndexOf(AText);
  if (index >= 0)
    FItems->Delete(index);
  FItems->Insert(0, AText);
  if (FItems->Count() > FCapacity)
    FItems->Delete(FItems->Count() - 1);
  Changed();
}

void TJOVRecentList::ConfigLoad(TVYRIniFile* AIniFile, const String& ASection)
{
  FItems->SetText(AIniFile->GetSectionData(ASection));
  Changed();
}

void TJOVRecentList::ConfigSave(TVYRIniFile* AIniFile, const String& ASection)
{
  AIniFile->SetSectionData(ASection, FItems->GetDelimitedText(L"\r\n", false));
}

void TJOVRecentList::Validate()
{
  bool changed = false;
  // Runs backwards, so a deletion shifts only entries already checked.
  for (int32_t i = FItems->Count() - 1; i >= 0; --i)
    if (!IsValid(FItems->GetString(i)))
    {
      FItems->Delete(i);
      changed = true;
    }
  if (changed)
    Changed();
}

void TJOVRecentList::BuildMenu(TMenuItem* AParent, NativeInt ATag, const TNotifyEvent& AOnClick, const String& ACaptionFormat)
{
  Validate();
  for (int32_t i = 0; i < FItems->Count(); ++i)
  {
    const String entry = FItems->GetString(i);
    TMenuItem* item = New<TMenuItem>(AParent);
    item->SetCaption(Format(ACaptionFormat, {entry}));
    item->SetHint(entry);
    item->SetTag(ATag);
    item->OnClick = AOnClick;
    AParent->Add(item);
  }
}

void TJOVRecentList::Changed()
{
  if (OnChange)
    OnChange(this);
}

String TJOVRecentList::LastAdded() const
{
  return FItems->Count() > 0 ? FItems->GetString(0) : String();
}

// ---------------------------------------------------------------------------------------------
// Variants

bool TJOVRecentFileList::IsValid(const String& AText)
{
  return vyFileExists(AText);
}

bool TJOVRecentPathList::IsValid(const String& AText)
{
  return vyDirectoryExists(AText);
}

void TJOVRecentPathList::Add(const String& AText)
{
  // The delimiter is added before the base class compares, so a folder typed with and without it
  // stays one entry.
  TJOVRecentList::Add(vyIncludeTrailingPathDelimiter(AText));
}
