/*
 * Turns the bytes of an audio file into tag objects and one merged record, and writes changed tags
 * back in place. The manager tries its registered container classes through a factory, by
 * extension, then content, then user data, until one reports that it loaded. A container loads
 * during AfterConstruction, where the format's DataRead fills the tag list; merging, renaming and
 * saving then work on that list. Both ways of saving go through WriteInto, which restores the old
 * bytes on failure if the format asks for a backup. The text routines clean values as inclusive
 * pointer ranges.
 */
#include "WUZ.Core.h"

#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(EWUZError, Exception)
VYR_IMPLEMENT_CLASS_F(TWUZTag, TJOVFileInfo, &PlainFactory<TWUZTag>)

VYR_PUBLISHED_BEGIN(TWUZTag)
  VYR_PROPERTY(DeleteTagOnSave),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TWUZTagsContainer, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS_F(TWUZTagsManager, TVYRUnknownObject, &PlainFactory<TWUZTagsManager>)

EWUZError::EWUZError(const String& AMessage, const String&) : Exception(AMessage) {}

// ---------------------------------------------------------------------------------------------
// TWUZTag

TWUZTag::TWUZTag() : FAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt} {}

void TWUZTag::DoAssign(TJOVCustomFileInfo* ASource)
{
  TJOVFileInfo::DoAssign(ASource);
  // The source may be a plain record without a tag size; this tag then keeps the size it had.
  if (ASource && ASource->InheritsFrom(TWUZTag::StaticClass()))
    FTagSize = static_cast<TWUZTag*>(ASource)->FTagSize;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainer

TWUZTagsContainer::TWUZTagsContainer()
{
  FTags = New<TVYRObjectListOf<TWUZTag>>(true);
  FChapters = New<TJOVChapters>();
}

TWUZTagsContainer::TWUZTagsContainer(const String& AFileName, TObject* AUserData) : TWUZTagsContainer()
{
  FFileName = AFileName;
  FUserData = AUserData;
  FPendingLoad = TPendingLoad::FromFile;
}

TWUZTagsContainer::TWUZTagsContainer(TStream* AStream, TObject* AUserData) : TWUZTagsContainer()
{
  FUserData = AUserData;
  FFileSize = AStream->Size();
  FPendingStream = AStream;
  FPendingLoad = TPendingLoad::FromStream;
}

void TWUZTagsContainer::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  // The request is taken and cleared before loading starts, so it is served once even if the load
  // raises.
  TPendingLoad pending = FPendingLoad;
  FPendingLoad = TPendingLoad::None;
  // A virtual class gets no load here and FLoaded stays false, so such a class has to set it
  // itself to be accepted by TryToCreate.
  if (pending == TPendingLoad::None || ContainerClass()->Attributes().Contains(tcaVirtual))
    return;
  // New frees the object when this raises, so the error simply leaves the constructor.
  if (pending == TPendingLoad::FromFile)
    DoLoad(FFileName);
  else
    DoLoad(FPendingStream);
  // The stream belongs to the caller and may be freed soon after, so the pointer is dropped once
  // the load is done.
  FPendingStream = nullptr;
}

// Freeing the list frees the tags it owns. The user data is only borrowed and is left alone.
TWUZTagsContainer::~TWUZTagsContainer()
{
  FreeAndNil(FTags);
  FreeAndNil(FChapters);
}

// A format that did not override this would be judged by the base record: checked by content,
// neither read-only nor virtual, and with no extensions.
TWUZTagsContainerClass TWUZTagsContainer::ContainerClass() const
{
  return WUZContainerClass<TWUZTagsContainer>();
}

// The base knows no format, so it never counts as loaded. Likewise the base DataWrite answers
// false, which WriteInto turns into an error.
bool TWUZTagsContainer::DataRead(TStream*)
{
  return false;
}

bool TWUZTagsContainer::DataWrite(TStream*)
{
  return false;
}

void TWUZTagsContainer::DoLoad(const String& AFileName)
{
  // A URL is not opened here; the container simply stays unloaded, without an error.
  if (vyIsUrlFileName(AFileName))
    return;
  TStream* reader = StreamCreateReader(AFileName);
  TFreeGuard guard(reader);
  // The size must be known before the stream overload runs, because that one copies it into each
  // tag.
  FFileSize = reader->Size();
  DoLoad(reader);
}

void TWUZTagsContainer::DoLoad(TStream* AStream)
{
  if (ContainerClass()->Attributes().Contains(tcaVirtual))
    throw EInvalidOperation(ClassName());
  // Several formats may be tried on one stream in turn, each leaving it at some other position, so
  // every load starts from the beginning.
  AStream->SetPosition(0);
  FLoaded = DataRead(AStream);
  if (!FLoaded)
    return;
  // This waits for DataRead, which creates the tags and fills the stream information they share.
  for (int32_t i = 0; i < FTags->Count(); ++i)
  {
    TWUZTag* tag = FTags->Items(i);
    tag->SetStreamInfo(FStreamInfo);
    tag->SetFileName(FFileName);
    tag->SetFileSize(FFileSize);
  }
}

void TWUZTagsContainer::DoSave()
{
  if (ContainerClass()->Attributes().Contains(tcaVirtual))
    throw EWUZError(L"Cannot modify virtual container");
  // The attributes go while the file is written (a read-only file cannot be opened for it); a
  // save that fails gives them back, so a refused save leaves the file as the user had it.
  uint32_t attributes = 0;
  const bool hadAttributes = vyFileGetAttr(FFileName, attributes) && attributes != 0;
  vyFileSetAttr(FFileName, 0);
  TLeaveGuard restoreAttributes([&] { vyFileSetAttr(FFileName, attributes); });
  if (!hadAttributes)
    restoreAttributes.Dismiss();
  auto* stream = New<TVYRFileStream>(FFileName, static_cast<uint16_t>(fmOpenReadWrite | fmShareExclusive));
  // Declared after the attribute guard and so destroyed before it: when a save fails, the file is
  // closed by the time its attributes are set again.
  TFreeGuard streamGuard(stream);
  WriteInto(stream);
  restoreAttributes.Dismiss();
}

void TWUZTagsContainer::WriteInto(TStream* AStream)
{
  // Writers rewrite the file in place; a writer that may fail halfway would leave a damaged
  // file, so the original bytes are kept aside until it has finished and put back otherwise. A
  // file's copy goes to a temporary file (audio files are large); a file already held in memory
  // is copied in memory.
  TStream* backup = nullptr;
  if (SaveNeedsBackup())
    backup = AStream->InheritsFrom(TCustomMemoryStream::StaticClass()) ? static_cast<TStream*>(New<TMemoryStream>())
                                                                        : New<TVYRTemporaryFileStream>(L"wuz");
  // Must stand before the restore guard. Locals are destroyed in reverse order, so the copy is
  // still alive when the restore reads from it.
  TFreeGuard backupGuard(backup);
  int64_t originalSize = 0;
  if (backup)
  {
    backup->CopyFrom(AStream, 0);
    originalSize = backup->Size();
  }
  // Runs when DataWrite raises as well as when it answers false. The final SetSize matters if the
  // writer made the file longer: with 1000 original bytes and a failure at 1200, the first 1000
  // are copied back and the other 200 are cut off.
  TLeaveGuard restore([&] {
    AStream->SetPosition(0);
    backup->SetPosition(0);
    AStream->CopyFrom(backup, originalSize);
    AStream->SetSize(originalSize);
    FFileSize = originalSize;
  });
  // Without a copy the restore would use a null pointer, so it is called off; the format then has
  // to undo its own steps.
  if (!backup)
    restore.Dismiss();

  AStream->SetPosition(0);
  if (!DataWrite(AStream))
    throw EWUZError(L"Something goes wrong while saving the file");
  restore.Dismiss();
  // The new tags may have changed the length, so the size is read again after a successful write.
  FFileSize = AStream->Size();
}

void TWUZTagsContainer::Save()
{
  // A container loaded from a stream has no name until SetFileName or Rename gives it one; until
  // then only SaveToStream can write it.
  if (FFileName.empty() || IsReadOnly())
    throw EWUZError(L"Unable to save changes to read-only container");
  DoSave();
}

void TWUZTagsContainer::SaveToStream(TStream* AStream)
{
  if (IsReadOnly())
    throw EWUZError(L"Unable to save changes to read-only container");
  // WriteInto does not check for virtual classes. Save gets this check from DoSave, so the stream
  // path needs its own.
  if (ContainerClass()->Attributes().Contains(tcaVirtual))
    throw EWUZError(L"Cannot modify virtual container");
  WriteInto(AStream);
}

bool TWUZTagsContainer::SafeSave()
{
  try
  {
    Save();
    return true;
  }
  catch (...)
  {
    // The caller asked for a plain answer instead of the error.
    return false;
  }
}

void TWUZTagsContainer::GetMergedInfo(TJOVFileInfo* AInfo)
{
  // The flag is false except inside TakeMergedInfo, so an ordinary call leaves the tags' texts in
  // place and can be repeated.
  MergeInto(AInfo, FMergeTakesTexts);
}

void TWUZTagsContainer::TakeMergedInfo(TJOVFileInfo* AInfo)
{
  // Through the virtual merge, so that a format's refinement still has its say.
  FMergeTakesTexts = true;
  // The guard resets the flag even if the merge raises; otherwise a later GetMergedInfo would
  // empty the tags.
  TLeaveGuard reset([this] { FMergeTakesTexts = false; });
  GetMergedInfo(AInfo);
}

// Walks the list twice, and within a pass the list order decides. With a single-byte tag A
// followed by Unicode tags B and C, the merge order is B, C, A. The record is cleared first, so
// nothing from an earlier use takes part.
void TWUZTagsContainer::MergeInto(TJOVFileInfo* AInfo, bool ATakeTexts)
{
  AInfo->Clear();
  AInfo->SetFileName(FFileName);
  AInfo->SetFileSize(FFileSize);
  AInfo->SetStreamInfo(FStreamInfo);
  // Tags with Unicode texts decide first; single-byte tags only fill what they left empty.
  for (bool ansiPass : {false, true})
    for (int32_t i = 0; i < FTags->Count(); ++i)
    {
      TWUZTag* tag = FTags->Items(i);
      if (tag->IsAnsiSourceEncoding() != ansiPass)
        continue;
      if (ATakeTexts)
        AInfo->MergeTaking(tag, true);
      else
        AInfo->Merge(tag, true);
    }
}

TJOVFileInfo* TWUZTagsContainer::GetMergedInfo()
{
  auto* result = New<TJOVFileInfo>();
  // Frees the record if the merge raises; Release hands it to the caller otherwise.
  TFreeGuard guard(result);
  GetMergedInfo(result);
  return static_cast<TJOVFileInfo*>(guard.Release());
}

String TWUZTagsContainer::GetFormatType()
{
  return vyExtractFileFormat(FFileName);
}

// Changes only the names held in memory, in the container and its tags; the file on disk is not
// touched.
void TWUZTagsContainer::Rename(const String& ANewName)
{
  FFileName = ANewName;
  for (int32_t i = 0; i < FTags->Count(); ++i)
    FTags->Items(i)->SetFileName(ANewName);
}

bool TWUZTagsContainer::IsReadOnly() const
{
  return ContainerClass()->Attributes().Contains(tcaReadOnly);
}

// The comparison ignores case and the first match wins. The container keeps ownership of the tag
// it hands out.
bool TWUZTagsContainer::GetTagByName(const String& AName, TWUZTag*& ATag)
{
  for (int32_t i = 0; i < FTags->Count(); ++i)
    if (SameText(FTags->Items(i)->TagName(), AName))
    {
      ATag = FTags->Items(i);
      return true;
    }
  ATag = nullptr;
  return false;
}

TWUZTag* TWUZTagsContainer::RegisterTag(TWUZTagClass ATagClass)
{
  TObject* obj = ATagClass->Create();
  // TWUZTagClass is a plain TClass, so the compiler cannot reject a wrong class. The guard frees
  // the new object if the check below or Add raises, and lets go only once the list owns it.
  TFreeGuard guard(obj);
  auto* tag = static_cast<TWUZTag*>(obj);
  if (!obj->InheritsFrom(TWUZTag::StaticClass()))
    RaiseInvalidCast();
  FTags->Add(tag);
  guard.Release();
  return tag;
}

int64_t TWUZTagsContainer::GetTagsSize() const
{
  // The sizes are 32-bit; the 64-bit sum keeps several large tags from overflowing.
  int64_t result = 0;
  for (int32_t i = 0; i < FTags->Count(); ++i)
    result += FTags->Items(i)->TagSize();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Text routines

namespace
{
bool IsCutControl(Char C)
{
  return C <= 0x1F && C != 0x09 && C != 0x0A && C != 0x0D;
}
} // namespace

// Both ends are inclusive, so an empty run is one where ALast lies before AFirst. For a run of
// blanks only, the first loop stops at ALast + 1 and the second does nothing.
bool TagsTrimValue(const Char*& AFirst, const Char*& ALast)
{
  const Char* first = AFirst;
  const Char* last = ALast;
  while (AFirst <= ALast && *AFirst < 0x21)
    ++AFirst;
  while (ALast >= AFirst && *ALast < 0x21)
    --ALast;
  return AFirst != first || ALast != last;
}

bool TagsValidateValue(const Char*& AFirst, const Char*& ALast)
{
  bool result = TagsTrimValue(AFirst, ALast);
  for (const Char* p = AFirst; p <= ALast; ++p)
    if (IsCutControl(*p))
    {
      // After the trim the first unit is at least 0x21, so p lies beyond AFirst and at least one
      // unit remains. For "AB", a blank, 0x01 and "CD", the cut leaves "AB" with the blank, and
      // the second trim leaves "AB".
      ALast = p - 1;
      // What stood before the control character may end in blanks.
      TagsTrimValue(AFirst, ALast);
      return true;
    }
  return result;
}

String TagsValidateValue(const String& AText)
{
  // The explicit copy is a temporary, which selects the overload that cuts in place; passing AText
  // itself would call this function again without end.
  return TagsValidateValue(String(AText));
}

String TagsValidateValue(String&& AText)
{
  if (AText.empty())
    return std::move(AText);
  const Char* first = AText.data();
  const Char* last = first + AText.size() - 1;
  if (TagsValidateValue(first, last))
  {
    const size_t from = static_cast<size_t>(first - AText.data());
    // For two blanks, "Hi", 0x02 and "x", from is 2 and count is 2: erasing from index 4 and then
    // the first 2 units leaves "Hi". The tail goes first because its index counts from the uncut
    // start. Three blanks give from 3 and count 0, so everything goes.
    const size_t count = last < first ? 0 : static_cast<size_t>(last - first + 1);
    AText.erase(from + count);
    AText.erase(0, from);
  }
  return std::move(AText);
}

// Splitting the text into a list and joining it again is what makes mixed line breaks uniform.
String TagsValidateLineBreakes(const String& AText, bool ATrimLines)
{
  auto* lines = New<TVYRStringList>();
  TFreeGuard guard(lines);
  lines->SetText(AText);
  if (ATrimLines)
    lines->TrimLines();
  return lines->GetText();
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsManager

namespace
{
TWUZTagsManager* FTagsManager = nullptr;
} // namespace

TWUZTagsManager::TWUZTagsManager()
{
  FContainers = New<TVYRListOf<TWUZTagsContainerClass>>();
  FTagNames = New<TVYRStringList>();
}

TWUZTagsManager::~TWUZTagsManager()
{
  FreeAndNil(FTagNames);
  FreeAndNil(FContainers);
}

void TWUZTagsManager::RegisterContainer(TWUZTagsContainerClass AClass)
{
  // Registration order is also the order of trial: within one search mode the first class that
  // loads the file wins.
  FContainers->Add(AClass);
}

void TWUZTagsManager::UnregisterContainer(TWUZTagsContainerClass AClass)
{
  FContainers->Remove(AClass);
}

void TWUZTagsManager::RegisterTag(const String& AName)
{
  if (FTagNames->IndexOf(AName) >= 0)
    return;
  FTagNames->Add(AName);
  FTagNames->SortLogical();
}

String TWUZTagsManager::GetSupportExts()
{
  String result;
  // Plain joining works because each extension ends with its own semicolon: "*.aaa;" and "*.bbb;"
  // give "*.aaa;*.bbb;".
  for (int32_t i = 0; i < FContainers->Count(); ++i)
    result += FContainers->Items(i)->SupportedExts();
  return result;
}

String TWUZTagsManager::GetSupportExtsForEditing()
{
  String result;
  for (int32_t i = 0; i < FContainers->Count(); ++i)
    if (!FContainers->Items(i)->Attributes().Contains(tcaReadOnly))
      result += FContainers->Items(i)->SupportedExts();
  return result;
}

String TWUZTagsManager::GetSupportExtsWith(TWUZTagsContainerSupportedField AField)
{
  String result;
  for (int32_t i = 0; i < FContainers->Count(); ++i)
    if (FContainers->Items(i)->SupportedFields().Contains(AField))
      result += FContainers->Items(i)->SupportedExts();
  return result;
}

// Tries the classes that take part in one search mode and returns the first container that loaded.
// On false AContainer is null, and each container that did not load has been freed, so the caller
// has nothing to clean up.
bool TWUZTagsManager::TryToCreate(
    TWUZTagsContainer*& AContainer, const String& AFileName, TSearchMode AMode, const TFactory& AFactory)
{
  AContainer = nullptr;
  String ext = vyExtractFileExt(AFileName, AMode == msmByDoubleExt);
  for (int32_t i = 0; i < FContainers->Count(); ++i)
  {
    TWUZTagsContainerClass cls = FContainers->Items(i);
    bool takesPart = false;
    switch (AMode)
    {
      case msmByExt:
      case msmByDoubleExt:
        // Without an extension no class matches by name, which leaves such files to the content
        // search.
        takesPart = !ext.empty() && vyIsOurFileEx(cls->SupportedExts(), ext);
        break;
      case msmByContent:
        takesPart = cls->Attributes().Contains(tcaCanCheckByContent);
        break;
      case msmByContentForced:
        takesPart = !cls->Attributes().Contains(tcaCanCheckByContent);
        break;
      case msmByUserData:
        takesPart = cls->Attributes().Contains(tcaVirtual);
        break;
    }
    if (!takesPart)
      continue;
    TWUZTagsContainer* container = nullptr;
    try
    {
      container = AFactory(cls);
    }
    catch (...)
    {
      // A file that this format cannot read is simply not of this format.
      container = nullptr;
    }
    // An object alone is not enough: DataRead may answer false without raising, which also means
    // the format does not fit.
    if (container && container->Loaded())
    {
      AContainer = container;
      return true;
    }
    FreeAndNil(container);
  }
  return false;
}

bool TWUZTagsManager::TryToCreate(TWUZTagsContainer*& AContainer, const String& AFileName, const TFactory& AFactory)
{
  if (vyIsDoubleExtFile(AFileName) && TryToCreate(AContainer, AFileName, msmByDoubleExt, AFactory))
    return true;
  // Goes from the cheap, specific test to the broad one. A class that failed by extension may be
  // tried again by content, so a factory must bear repeated calls for the same class.
  for (TSearchMode mode : {msmByExt, msmByContent, msmByUserData})
    if (TryToCreate(AContainer, AFileName, mode, AFactory))
      return true;
  return false;
}

bool TWUZTagsManager::Find(const String& AFileName, TWUZTagsContainer*& AContainer, TObject* AUserData)
{
  const bool isUrl = vyIsUrlFileName(AFileName);
  // One reader serves every trial: the file is opened at most once.
  TStream* reader = nullptr;
  bool readerFailed = false;
  // Closes the reader on every way out. The container found has finished its load by then, so the
  // base needs the stream no more.
  TLeaveGuard closeReader([&] { FreeAndNil(reader); });
  auto factory = [&](TWUZTagsContainerClass AClass) -> TWUZTagsContainer* {
    if (AClass->Attributes().Contains(tcaVirtual))
      return AClass->CreateFromFile(AFileName, AUserData);
    // A null result counts as a failed trial, so for a URL or an unreadable file only virtual
    // classes can still succeed.
    if (isUrl || readerFailed)
      return nullptr;
    if (!reader)
    {
      try
      {
        reader = StreamCreateReader(AFileName);
      }
      catch (...)
      {
        // Not readable: no later trial tries again.
        readerFailed = true;
        return nullptr;
      }
    }
    TWUZTagsContainer* result = AClass->CreateFromStream(reader, AUserData);
    // A container made from a stream has no name. Save needs one, and the merged record takes its
    // file name from here.
    result->SetFileName(AFileName);
    return result;
  };
  return TryToCreate(AContainer, AFileName, factory);
}

bool TWUZTagsManager::Find(
    TStream* AStream, TWUZTagsContainer*& AContainer, TObject* AUserData, const String& AFileName, bool AForced)
{
  auto factory = [&](TWUZTagsContainerClass AClass) -> TWUZTagsContainer* {
    return AClass->CreateFromStream(AStream, AUserData);
  };
  if (TryToCreate(AContainer, AFileName, factory))
    return true;
  // The last resort, for nameless streams only: it tries the classes that do not claim to
  // recognise their content, which the ordinary search could reach only by extension or as virtual
  // ones.
  return AForced && AFileName.empty() && TryToCreate(AContainer, AFileName, msmByContentForced, factory);
}

bool TWUZTagsManager::GetInfoFrom(TWUZTagsContainer* AContainer, bool AFound, TWUZTag*& ATag)
{
  ATag = nullptr;
  if (!AFound)
    return false;
  // The container is freed when this returns, which is why its texts can be moved into the new tag
  // instead of copied.
  TFreeGuard containerGuard(AContainer);
  auto* tag = New<TWUZTag>();
  TFreeGuard tagGuard(tag);
  AContainer->TakeMergedInfo(tag);
  ATag = static_cast<TWUZTag*>(tagGuard.Release());
  return true;
}

bool TWUZTagsManager::GetInfo(const String& AFileName, TWUZTag*& ATag)
{
  TWUZTagsContainer* container = nullptr;
  bool found = Find(AFileName, container, nullptr);
  return GetInfoFrom(container, found, ATag);
}

bool TWUZTagsManager::GetInfo(TStream* AStream, TWUZTag*& ATag, const String& AFileName)
{
  TWUZTagsContainer* container = nullptr;
  bool found = Find(AStream, container, nullptr, AFileName, false);
  return GetInfoFrom(container, found, ATag);
}

TWUZTagsManager* TagsManager()
{
  // Finalization sets the pointer back to null, so a call after it would make a new, empty
  // manager.
  if (!FTagsManager)
    FTagsManager = New<TWUZTagsManager>();
  return FTagsManager;
}

void WUZ_Core_Finalization()
{
  FreeAndNil(FTagsManager);
}
