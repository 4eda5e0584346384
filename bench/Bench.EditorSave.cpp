// The tag editor's list save. 1,000 generated MP3 files, each with an ID3v2 tag that has room to
// spare: a title change saved by the editor in batch mode over the whole list, against the same
// change saved directly (the tags manager finds the container, the title is set on its tags, the
// container saves) in the same run. Warm cache; best of three passes each, taking turns, with a
// new title each pass.
#include "BenchTagFiles.h"
#include "WUZ.Editor.h"
#include "VYR.Classes.StringList.h"

#include <string>

namespace
{
constexpr int FileCount = 1000;
constexpr int FrameCount = 40;
constexpr int TagSize = 2048;

std::string MakeFile(int AIndex)
{
  std::string file = BenchID3v2Title("Title " + std::to_string(AIndex), TagSize);
  const std::string frame = BenchMP3Frame();
  for (int i = 0; i < FrameCount; ++i)
    file += frame;
  return file;
}

} // namespace

BENCH(EditorSave)
{
  const String folder = BenchFolder(L"editorsave");
  const std::vector<String> names = WriteBenchFiles(folder, L".mp3", FileCount, MakeFile);
  auto* files = New<TVYRStringList>();
  for (const String& name : names)
    files->Add(name);

  int failures = 0;
  auto directPass = [&](int ARun) {
    const String title = L"Direct " + IntToStr(ARun);
    for (const String& name : names)
    {
      TWUZTagsContainer* container = nullptr;
      if (!TagsManager()->Find(name, container, nullptr))
      {
        ++failures;
        continue;
      }
      for (int32_t i = 0; i < container->GetCount(); ++i)
        container->GetTagItem(i)->SetTitle(title);
      container->Save();
      container->Free();
    }
  };
  auto* editor = New<TWUZEditor>(false);
  editor->SetBatchMode(true);
  auto editorPass = [&](int ARun) {
    TWUZQuickSetMask* page = editor->GetPage(0);
    page->SetTitle(L"Editor " + IntToStr(ARun));
    page->SetFields(TWUZQuickSetMaskFields{qsTitle});
    editor->SaveTagsToFiles(files, nullptr);
    failures += editor->Errors()->GetCount();
  };
  // The two kinds of pass take turns, so neither profits from running later.
  double direct = 1e300, edited = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    direct = std::min(direct, TimeMs([&] { directPass(run); }, 1));
    edited = std::min(edited, TimeMs([&] { editorPass(run); }, 1));
  }
  editor->Free();
  files->Free();

  TWUZTag* check = nullptr;
  if (!TagsManager()->GetInfo(names.back(), check) || check->Title() != L"Editor 2")
    std::printf("Editor save: the last file does not hold the editor's title\n");
  if (check)
    check->Free();
  if (failures)
    std::printf("Editor save: %d files failed\n", failures);

  std::printf("%-48s %12.0f files/s\n", "  editor list save", FileCount * 1000.0 / edited);
  std::printf("%-48s %12.0f files/s\n", "  direct saves", FileCount * 1000.0 / direct);
  Report("Editor save: 1,000 MP3 titles vs direct saves", edited, direct);
  std::printf("%-48s %12.2fx (target 1.3x or less)\n", "  editor's time over the direct saves'", edited / direct);

  for (const String& name : names)
    DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}
