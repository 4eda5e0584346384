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
} // namespace

void FuzzWriteContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput)
{
  const String name = FileFor(AClass);
  WriteBytes(name, AInput);
  bool saved = false;
  std::vector<String> pictureTagNames;
  std::string error;
  std::exception_ptr raised;
  try
  {
    TFreeGuard<TWUZTagsContainer> container(AClass->CreateFromFile(name, nullptr));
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
      container->Save();
      saved = true;
    }
  }
  catch (const Exception& e)
  {
    error = Text(e.ClassName()) + ": " + Text(e.Message());
    raised = std::current_exception();
  }

  if (!saved)
  {
    const TFuzzBytes after = ReadBytes(name);
    if (after != AInput)
      FuzzFail("the file changed although " + (error.empty() ? std::string("nothing was saved") : "the save failed (" + error + ")"),
          after);
    // The library's answer, as a reader's error is.
    if (raised)
      std::rethrow_exception(raised);
    return;
  }

  const TFuzzBytes after = ReadBytes(name);
  try
  {
    TFreeGuard<TWUZTagsContainer> fresh(AClass->CreateFromFile(name, nullptr));
    if (!fresh->Loaded())
      FuzzFail("the saved file is no longer of its format", after);
    TFreeGuard<TJOVFileInfo> info(fresh->GetMergedInfo());
    if (info->Title() != NewTitle)
      FuzzFail("the saved title reads back as \"" + Text(info->Title()) + "\"", after);
    // Each tag that was given the picture holds it: the merged record takes the picture of the
    // tag that decides first, which may be one the editor's rule left alone.
    for (const String& tagName : pictureTagNames)
    {
      TWUZTag* tag = nullptr;
      for (int32_t i = 0; i < fresh->GetCount() && !tag; ++i)
        if (fresh->GetTagItem(i)->TagName() == tagName)
          tag = fresh->GetTagItem(i);
      if (!tag)
        FuzzFail("the saved file lost its " + Text(tagName) + " tag", after);
      IVYRDataContainer* art = tag->AlbumArt();
      const TFuzzBytes read = art ? TFuzzBytes(static_cast<const char*>(art->GetDataPtr()), size_t(art->GetDataSize())) : TFuzzBytes();
      if (read != Picture())
        FuzzFail("the saved picture reads back from the " + Text(tagName) + " tag with " + std::to_string(read.size()) + " bytes", after);
    }
  }
  catch (const Exception& e)
  {
    FuzzFail("the saved file does not load: " + Text(e.ClassName()) + ": " + Text(e.Message()), after);
  }
}
