// The library's half of the WUZ.Preservation entry (tests/WUZ/preserve.sh): the script copies
// files that other tools tagged into a folder (QUVO_PRESERVE_DIR) and asks for one save of every
// file there (QUVO_PRESERVE_PASS): "title" finds the file through the tags manager, gives each
// of its tags that holds anything a new title (as a user edits the tags the file has; an empty
// tag given a title would be a new tag) and saves the container; "album" loads the file into
// the tag editor, selects a new album on the pages of those tags and saves. The script holds what the peers see in each file
// before and after: only the field the save changed may differ.
#include "TestUtils.h"
#include "WUZ.Core.h"
#include "WUZ.Editor.h"
#include "WUZ.Editor.Mask.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <cstdlib>

namespace
{
// Every file of the folder the script made, by name.
std::vector<String> PreservedFiles(const String& ADir)
{
  std::vector<String> names;
  vyEnumFiles(ADir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    names.push_back(AInfo->FileName());
  }, false);
  std::sort(names.begin(), names.end());
  return names;
}
} // namespace

TEST(WUZPreservation, SaveEveryFile)
{
  const wchar_t* dirVar = _wgetenv(L"QUVO_PRESERVE_DIR");
  const wchar_t* passVar = _wgetenv(L"QUVO_PRESERVE_PASS");
  ASSERT_TRUE(dirVar && passVar) << "run through tests/WUZ/preserve.sh";
  const String dir = vyIncludeTrailingPathDelimiter(dirVar);
  const String pass = passVar;
  const std::vector<String> names = PreservedFiles(dir);
  ASSERT_FALSE(names.empty());
  for (const String& name : names)
  {
    SCOPED_TRACE(U8(name));
    if (pass == L"title")
    {
      TWUZTagsContainer* container = nullptr;
      ASSERT_TRUE(TagsManager()->Find(dir + name, container, nullptr));
      TFreeGuard freeContainer(container);
      int32_t edited = 0;
      for (int32_t i = 0; i < container->GetCount(); ++i)
        if (!container->GetTagItem(i)->IsEmpty())
        {
          container->GetTagItem(i)->SetTitle(L"Saved title \u00e9");
          ++edited;
        }
      ASSERT_GT(edited, 0);
      container->Save();
    }
    else
    {
      ASSERT_EQ("album", U8(pass));
      auto* editor = New<TWUZEditor>(false);
      TFreeGuard freeEditor(editor);
      ASSERT_TRUE(editor->LoadFromFile(dir + name, nullptr));
      int32_t edited = 0;
      for (int32_t i = 0; i < editor->GetPageCount(); ++i)
      {
        if (editor->TagsContainer()->GetTagItem(i)->IsEmpty())
          continue;
        ++edited;
        TWUZQuickSetMask* page = editor->GetPage(i);
        page->SetAlbum(L"Saved album");
        page->SetFields(TWUZQuickSetMaskFields{qsAlbum});
      }
      ASSERT_GT(edited, 0);
      editor->SaveTags();
      EXPECT_EQ(0, editor->Errors()->GetCount())
          << (editor->Errors()->GetCount() ? U8(editor->Errors()->GetString(0)) : "");
    }
  }
}
