// The write path of the tag formats: what a user's save does to a damaged file.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "VYR.Classes.ByteBuffer.h"

#include <windows.h>

#include <exception>
#include <vector>

namespace
{
const String NewTitle = L"Fuzzed title";

void WriteBytes(const String& AName, const TFuzzBytes& ABytes)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    RaiseLastOSError();
  DWORD written = 0;
  const BOOL ok = ABytes.empty() || WriteFile(h, ABytes.data(), DWORD(ABytes.size()), &written, nullptr);
  CloseHandle(h);
  if (!ok || written != ABytes.size())
    RaiseLastOSError();
}

TFuzzBytes ReadBytes(const String& AName)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    FuzzFail("the file cannot be opened after the save");
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  TFuzzBytes data(size_t(size.QuadPart), '\0');
  DWORD read = 0;
  const BOOL ok = data.empty() || ReadFile(h, data.data(), DWORD(data.size()), &read, nullptr);
  CloseHandle(h);
  if (!ok || read != data.size())
    FuzzFail("the file cannot be read after the save");
  return data;
}

// The scratch file of the class: its first extension, so readers that look at it see theirs.
String FileFor(TWUZTagsContainerClass AClass)
{
  String ext = AClass->SupportedExts();
  const size_t star = ext.find(L'*');
  const size_t end = ext.find(L';');
  ext = star == String::npos ? L".bin" : ext.substr(star + 1, end == String::npos ? String::npos : end - star - 1);
  return FuzzScratchFolder() + L"\\write" + ext;
}

const TFuzzBytes& Picture()
{
  static const TFuzzBytes picture = FuzzFixtures::CoverJpeg();
  return picture;
}

std::string Text(const String& AText)
{
  return StringToUTF8(AText);
}

// The tag editor's rule for the shared values (the picture among them): a tag at the file's
// beginning gives way when another tag takes every shared value.
bool TakesAllSharedValues(TWUZTag* ATag)
{
  const TWUZTagAttributes& attributes = ATag->Attributes();
  return attributes.Contains(atoAdditionalFields) && attributes.Contains(atoCueSheet) && attributes.Contains(atoAlbumArt) &&
         !attributes.Contains(atoPlacedAtFileBeginning);
}

std::vector<TWUZTag*> PictureTags(TWUZTagsContainer* AContainer)
{
  std::vector<TWUZTag*> tags;
  if (!AContainer->ContainerClass()->SupportedFields().Contains(tcfAlbumArt))
    return tags;
  bool elsewhere = false;
  for (int32_t i = 0; i < AContainer->GetCount(); ++i)
    elsewhere = elsewhere || TakesAllSharedValues(AContainer->GetTagItem(i));
  for (int32_t i = 0; i < AContainer->GetCount(); ++i)
  {
    TWUZTag* tag = AContainer->GetTagItem(i);
    if (tag->Attributes().Contains(atoAlbumArt) && !(tag->Attributes().Contains(atoPlacedAtFileBeginning) && elsewhere))
      tags.push_back(tag);
  }
  return tags;
}

// The save, on a file or in memory: the medium the container loads from, saves to and is loaded
// from again.
class TMedium
{
public:
  virtual ~TMedium() = default;
  virtual TWUZTagsContainer* Load() = 0;
  virtual void Save(TWUZTagsContainer* AContainer) = 0;
  // The bytes after the save (or after the refused save).
  virtual TFuzzBytes Bytes() = 0;
  virtual TWUZTagsContainer* LoadAgain() = 0;
};

// The path of a user's save: a file on disk, opened exclusively, with the temporary copy the
// writers that need one make.
class TFileMedium : public TMedium
{
public:
  TFileMedium(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput) : FClass(AClass), FName(FileFor(AClass))
  {
    WriteBytes(FName, AInput);
  }
  TWUZTagsContainer* Load() override { return FClass->CreateFromFile(FName, nullptr); }
  void Save(TWUZTagsContainer* AContainer) override { AContainer->Save(); }
  TFuzzBytes Bytes() override { return ReadBytes(FName); }
  TWUZTagsContainer* LoadAgain() override { return Load(); }

private:
  TWUZTagsContainerClass FClass;
  String FName;
};

// The same writers on a file held in memory: no file system between, so a campaign reaches its
// inputs in minutes. Half the inputs are loaded through the host's buffered reader over the
// memory, as the host loads the file it saves.
class TMemoryMedium : public TMedium
{
public:
  TMemoryMedium(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput)
      : FClass(AClass), FStream(FuzzStream(AInput)), FThroughReader(FuzzThroughHostReader(AInput))
  {
  }
  ~TMemoryMedium() override { FreeAndNil(FStream); }
  TWUZTagsContainer* Load() override
  {
    if (!FThroughReader)
      return FClass->CreateFromStream(FStream, nullptr);
    // The reader goes once the container is loaded: the save writes the memory itself.
    TFreeGuard<TStream> reader(FuzzHostReader(FStream));
    return FClass->CreateFromStream(reader.Get(), nullptr);
  }
  void Save(TWUZTagsContainer* AContainer) override { AContainer->SaveToStream(FStream); }
  TFuzzBytes Bytes() override { return TFuzzBytes(static_cast<const char*>(FStream->Memory()), size_t(FStream->Size())); }
  TWUZTagsContainer* LoadAgain() override
  {
    FStream->SetPosition(0);
    return Load();
  }

private:
  TWUZTagsContainerClass FClass;
  TMemoryStream* FStream;
  bool FThroughReader;
};

// Loads, edits and saves through the medium; the bytes after it (the input's when nothing was
// saved). Either the load or the save raises the library's error (rethrown) and every byte stays,
// or a fresh load reads the title and picture back.
TFuzzBytes SaveAndCheck(TMedium& AMedium, const TFuzzBytes& AInput, const char* AWhere)
{
  const std::string where = std::string(" (") + AWhere + ")";
  bool saved = false;
  std::vector<String> pictureTagNames;
  std::string error;
  std::exception_ptr raised;
  try
  {
    TFreeGuard<TWUZTagsContainer> container(AMedium.Load());
    // What the host never saves: a file the format did not take.
    if (container->Loaded() && container->GetCount() > 0)
    {
      TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
      TMemoryStream* data = art->LockData();
      data->WriteBuffer(Picture().data(), int64_t(Picture().size()));
      art->UnlockData();
      // As the tag editor saves in batch mode: the title on every tag, the picture as above.
      for (int32_t i = 0; i < container->GetCount(); ++i)
        container->GetTagItem(i)->SetTitle(NewTitle);
      const std::vector<TWUZTag*> pictureTags = PictureTags(container.Get());
      for (TWUZTag* tag : pictureTags)
      {
        tag->SetAlbumArt(art.Get());
        pictureTagNames.push_back(tag->TagName());
      }
      AMedium.Save(container.Get());
      saved = true;
    }
  }
  catch (const Exception& e)
  {
    error = Text(e.ClassName()) + ": " + Text(e.Message());
    raised = std::current_exception();
  }

  const TFuzzBytes after = AMedium.Bytes();
  if (!saved)
  {
    if (after != AInput)
      FuzzFail("the file changed although " + (error.empty() ? std::string("nothing was saved") : "the save failed (" + error + ")") +
              where,
          after);
    // The library's answer, as a reader's error is.
    if (raised)
      std::rethrow_exception(raised);
    return after;
  }

  try
  {
    TFreeGuard<TWUZTagsContainer> fresh(AMedium.LoadAgain());
    if (!fresh->Loaded())
      FuzzFail("the saved file is no longer of its format" + where, after);
    TFreeGuard<TJOVFileInfo> info(fresh->GetMergedInfo());
    if (info->Title() != NewTitle)
      FuzzFail("the saved title reads back as \"" + Text(info->Title()) + "\"" + where, after);
    // Each tag that was given the picture holds it: the merged record takes the picture of the
    // tag that decides first, which may be one the editor's rule left alone.
    for (const String& tagName : pictureTagNames)
    {
      TWUZTag* tag = nullptr;
      for (int32_t i = 0; i < fresh->GetCount() && !tag; ++i)
        if (fresh->GetTagItem(i)->TagName() == tagName)
          tag = fresh->GetTagItem(i);
      if (!tag)
        FuzzFail("the saved file lost its " + Text(tagName) + " tag" + where, after);
      IVYRDataContainer* art = tag->AlbumArt();
      const TFuzzBytes read = art ? TFuzzBytes(static_cast<const char*>(art->GetDataPtr()), size_t(art->GetDataSize())) : TFuzzBytes();
      if (read != Picture())
        FuzzFail("the saved picture reads back from the " + Text(tagName) + " tag with " + std::to_string(read.size()) + " bytes" +
                where,
            after);
    }
  }
  catch (const Exception& e)
  {
    FuzzFail("the saved file does not load: " + Text(e.ClassName()) + ": " + Text(e.Message()) + where, after);
  }
  return after;
}

// One input in this many, chosen by its bytes, takes the file path as well (every replayed one
// does): on the file system an input costs some fifty times what it costs in memory.
constexpr uint64_t FileShare = 32;
} // namespace

void FuzzWriteContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput)
{
  const bool throughFile = FuzzReplaying() || FuzzHash(AInput, 0x5A7E) % FileShare == 0;
  if (!throughFile)
  {
    TMemoryMedium memory(AClass, AInput);
    SaveAndCheck(memory, AInput, "in memory");
    return;
  }
  // Both paths run the same writers, so they must leave the same bytes; the file's error is the
  // input's answer.
  TFuzzBytes inMemory;
  std::string memoryError;
  try
  {
    TMemoryMedium memory(AClass, AInput);
    inMemory = SaveAndCheck(memory, AInput, "in memory");
  }
  catch (const Exception& e)
  {
    memoryError = Text(e.ClassName()) + ": " + Text(e.Message());
  }
  TFileMedium file(AClass, AInput);
  std::string fileError;
  TFuzzBytes onFile;
  try
  {
    onFile = SaveAndCheck(file, AInput, "on file");
  }
  catch (const Exception& e)
  {
    fileError = Text(e.ClassName()) + ": " + Text(e.Message());
    if (memoryError.empty())
      FuzzFail("the save failed on file (" + fileError + ") but not in memory", file.Bytes());
    throw;
  }
  if (!memoryError.empty())
    FuzzFail("the save failed in memory (" + memoryError + ") but not on file", onFile);
  if (onFile != inMemory)
    FuzzFail("the save left other bytes on file than in memory", onFile);
}
