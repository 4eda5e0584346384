// The write path of the tag formats: what a user's save does to a damaged file.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "VYR.Classes.ByteBuffer.h"

#include <windows.h>

#include <exception>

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

bool TakesAlbumArt(TWUZTagsContainer* AContainer)
{
  if (!AContainer->ContainerClass()->SupportedFields().Contains(tcfAlbumArt))
    return false;
  for (int32_t i = 0; i < AContainer->GetCount(); ++i)
    if (AContainer->GetTagItem(i)->Attributes().Contains(atoAlbumArt))
      return true;
  return false;
}
} // namespace

void FuzzWriteContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput)
{
  const String name = FileFor(AClass);
  WriteBytes(name, AInput);
  bool saved = false;
  bool withPicture = false;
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
      withPicture = TakesAlbumArt(container.Get());
      for (int32_t i = 0; i < container->GetCount(); ++i)
      {
        TWUZTag* tag = container->GetTagItem(i);
        tag->SetTitle(NewTitle);
        if (tag->Attributes().Contains(atoAlbumArt))
          tag->SetAlbumArt(art.Get());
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
  TJOVFileInfo* info = nullptr;
  try
  {
    TFreeGuard<TWUZTagsContainer> fresh(AClass->CreateFromFile(name, nullptr));
    if (!fresh->Loaded())
      FuzzFail("the saved file is no longer of its format", after);
    info = fresh->GetMergedInfo();
  }
  catch (const Exception& e)
  {
    FuzzFail("the saved file does not load: " + Text(e.ClassName()) + ": " + Text(e.Message()), after);
  }
  TFreeGuard<TJOVFileInfo> infoGuard(info);
  if (info->Title() != NewTitle)
    FuzzFail("the saved title reads back as \"" + Text(info->Title()) + "\"", after);
  if (withPicture)
  {
    IVYRDataContainer* art = info->AlbumArt();
    const TFuzzBytes read = art ? TFuzzBytes(static_cast<const char*>(art->GetDataPtr()), size_t(art->GetDataSize())) : TFuzzBytes();
    if (read != Picture())
      FuzzFail("the saved picture reads back with " + std::to_string(read.size()) + " bytes", after);
  }
}
