// The tag editor: pages over the loaded files, saving, renaming, and automatic tagging from file
// names. The quick-set mask and the value conversions are in WUZ.Editor.Mask.h, which this header
// includes.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "JOV.FileInfo.h"
#include "WUZ.Core.h"
#include "WUZ.Editor.Mask.h"

// ---------------------------------------------------------------------------------------------
// Automatic tagging from file names

// Fills its mask from a file name by its template (see TWUZAutoTagParser).
class VYR_API TWUZAutoTag : public TObject
{
  VYR_CLASS(TWUZAutoTag, TObject)
public:
  TWUZAutoTag();
  ~TWUZAutoTag() override;

  // False (and no fields) without a template. The file's extension is dropped, and its folder
  // too when the template has no "\".
  bool Prepare(const String& AFileName);

  TWUZQuickSetMask* Mask() const { return FMask; }
  const String& Template() const { return FTemplate; }
  void SetTemplate(const String& AValue) { FTemplate = AValue; }

private:
  TWUZQuickSetMask* FMask = nullptr;
  String FTemplate;
};

// One parser for one text.
VYR_API void TagsAutoTagParse(const String& ATemplate, const String& AText, TWUZQuickSetMask* AMask);

// ---------------------------------------------------------------------------------------------
// The tag editor: pages over the loaded files, saving, renaming

// The values a file holds once, whichever tags take them, and which of them a save writes.
enum TWUZEditorPageCommonAssign : uint8_t { ciaAlbumArt, ciaLyrics, ciaLyricist, ciaCueSheet, ciaChapters };
VYR_ENUM_TYPEINFO(TWUZEditorPageCommonAssign, ciaAlbumArt, ciaLyrics, ciaLyricist, ciaCueSheet, ciaChapters)
using TWUZEditorPageCommonAssigns = TSet<TWUZEditorPageCommonAssign, 8, uint8_t>;

// The editor's shared page: the album art, lyrics, lyricist, cue sheet and chapters of the file.
class VYR_API TWUZEditorPageCommon : public TPersistent
{
  VYR_CLASS(TWUZEditorPageCommon, TPersistent)
public:
  TWUZEditorPageCommon();
  ~TWUZEditorPageCommon() override;

  // Copies all six values from another shared page; nil clears.
  void Assign(TPersistent* ASource) override;
  // No assigns, no chapters, no picture, empty texts.
  void Clear();

  TWUZEditorPageCommonAssigns Assigns() const { return FAssigns; }
  void SetAssigns(TWUZEditorPageCommonAssigns AValue) { FAssigns = AValue; }
  // The picture's bytes, shared by reference.
  IVYRDataContainer* AlbumArt() const { return FAlbumArt.Get(); }
  void SetAlbumArt(IVYRDataContainer* AValue) { FAlbumArt = AValue; }
  // Owned; setting copies the given list.
  TJOVChapters* Chapters() const { return FChapters; }
  void SetChapters(TJOVChapters* AValue);
  const String& CueSheet() const { return FCueSheet; }
  void SetCueSheet(const String& AValue) { FCueSheet = AValue; }
  const String& Lyricist() const { return FLyricist; }
  void SetLyricist(const String& AValue) { FLyricist = AValue; }
  const String& Lyrics() const { return FLyrics; }
  void SetLyrics(const String& AValue) { FLyrics = AValue; }

  // AlbumArt is an interface, which the property records do not describe: it is reached through
  // its accessors only.
  VYR_PUBLISHED(TWUZEditorPageCommon)

private:
  TWUZEditorPageCommonAssigns FAssigns;
  TComPtr<IVYRDataContainer> FAlbumArt;
  TJOVChapters* FChapters = nullptr;
  String FCueSheet;
  String FLyricist;
  String FLyrics;
};

using TWUZNotifyEvent = std::function<void(TObject* Sender)>;
using TWUZResultEvent = std::function<void(TObject* Sender, bool Successful)>;
using TWUZFileRenamingEvent =
    std::function<void(TObject* Sender, const String& AFileName, const String& ANewFileName, bool& AHandled)>;
using TWUZFileRenameEvent = std::function<void(TObject* Sender, const String& AFileName, const String& ANewFileName)>;
using TWUZSaveProgressEvent = std::function<void(TObject* Sender, float AProgress, bool& ACanContinue)>;

// When true, every save of an editor deletes the file's "ID3v1" tag.
extern VYR_API bool TagsRemoveID3v1Forcely;

// The model of the tag editor: one loaded file shown as one page per tag (or, in batch mode, one
// merged page) and a shared page; saves the edited pages into the file, or into a list of files
// one after another, with progress, cancellation, an error list and change announcements, and
// renames the file. Used on the main thread.
class VYR_API TWUZEditor : public TVYRUnknownObject
{
  VYR_CLASS(TWUZEditor, TVYRUnknownObject)
public:
  // With ANotifyFileChanges the editor announces its saves and renames through
  // FileChangeNotifier.
  explicit TWUZEditor(bool ANotifyFileChanges);
  ~TWUZEditor() override;
  void BeforeDestruction() override;

  // Closes the current file and loads another through the tags manager; false when no container
  // takes it (FileName keeps the name).
  bool LoadFromFile(const String& AFileName, TObject* AUserObject);
  void CloseFile();
  void ReloadMergedInfo();
  void ReloadPages();

  int32_t GetPageCount() const { return FPages->Count(); }
  // Raises EListError for an invalid index.
  TWUZQuickSetMask* GetPage(int32_t AIndex) const;
  // The first page of the tag name, case ignored.
  bool FindPage(const String& ATagName, TWUZQuickSetMask*& APage) const;
  bool HasChanges() const;
  bool GetReadOnly() const;
  bool GetCanEdit() const;
  bool GetCanEditAlbumArt() const;
  bool GetSupportFor(TWUZTagsContainerSupportedField AField) const;
  // The codec or format name, with ", VBR" for a variable bitrate; "<unknown>" without a file.
  String GetFileFormat();
  // "44100 Hz, 128 kbps, 16 bit, Joint Stereo" and the like; "<unknown>" without a sample rate.
  String GetQualityString();
  // "4.77 MB (5,000,000)"; "<unknown>" without a size.
  String GetFileSizeString();
  String GetFileCreatedDate();
  String GetFileModifiedDate();

  // A changed value turns the restriction on; nothing turns it off.
  void SetAllowChangeTags(const String& AValue);
  void SetBatchMode(bool AValue);
  // The whole record becomes the contents of every page and of the shared texts (and picture).
  void ApplyToAll(TJOVCustomFileInfo* AInfo);
  // The mask's selected fields go into every page, as written.
  void ApplyToAll(TWUZQuickSetMask* AMask);

  // Writes the pages into the loaded file; errors become lines of Errors.
  void SaveTags();
  // Batch mode: page 0 saved into every file of the list (names, with the user objects as the
  // items' objects).
  void SaveTagsToFiles(TVYRStringList* AFiles, TWUZAutoTag* AAutoTag);
  void SaveTagsToFiles(TVYRStringList* AFiles, TWUZQuickSetMask* AMask, TWUZAutoTag* AAutoTag);
  // One file of a list save.
  virtual void SaveTagsToFile(const String& AFileName, TObject* AUserObject, TWUZQuickSetMask* AMask,
      TWUZAutoTag* AAutoTag, TWUZEditorPageCommon* APageCommon);
  // Renames the loaded file (or only the names when it does not exist); false for the same name
  // or a failed move.
  bool Rename(const String& ANewFileName);

  bool AllowApplyChanges(TWUZTag* ATag) const;
  bool NeedDeleteTagOnSave(TWUZTag* ATag, TWUZQuickSetMask* APage) const;

  const String& AllowChangeTags() const { return FAllowChangeTags; }
  bool RestrictChangeTags() const { return FRestrictChangeTags; }
  void SetRestrictChangeTags(bool AValue) { FRestrictChangeTags = AValue; }
  bool EvaluateExpressions() const { return FEvaluateExpressions; }
  void SetEvaluateExpressions(bool AValue) { FEvaluateExpressions = AValue; }
  TWUZEditorCaseMode CaseMode() const { return FCaseMode; }
  void SetCaseMode(TWUZEditorCaseMode AValue) { FCaseMode = AValue; }
  TWUZEditorTransliterateMode TransliterateMode() const { return FTransliterateMode; }
  void SetTransliterateMode(TWUZEditorTransliterateMode AValue) { FTransliterateMode = AValue; }
  bool BatchMode() const { return FBatchMode; }
  const String& DeleteTags() const { return FDeleteTags; }
  void SetDeleteTags(const String& AValue) { FDeleteTags = AValue; }
  bool DeleteTagsEnabled() const { return FDeleteTagsEnabled; }
  void SetDeleteTagsEnabled(bool AValue) { FDeleteTagsEnabled = AValue; }
  TVYRStringList* Errors() const { return FErrors; }
  const String& FileName() const { return FFileName; }
  TWUZTagsContainer* TagsContainer() const { return FTagsContainer; }
  bool Loaded() const { return FLoaded; }
  TWUZTag* MergedInfo() const { return FMergedInfo; }
  TWUZEditorPageCommon* PageCommon() const { return FPageCommon; }
  bool NotifyFileChanges() const { return FNotifyFileChanges; }
  TObject* UserObject() const { return FUserObject; }

  TWUZResultEvent OnFileEdited;
  TWUZNotifyEvent OnFileEditing;
  TWUZFileRenamingEvent OnFileRenaming;
  TWUZFileRenameEvent OnFileRename;
  TWUZNotifyEvent OnSaveBegin;
  TWUZNotifyEvent OnSaveEnd;
  TWUZSaveProgressEvent OnSaveProgress;

protected:
  void SaveTagsCore();
  void PrepareTagsForSave();
  void ClearDataOfDeletedTags();

  void DoFileEditing();
  void DoFileEdited(bool ASuccessful);
  void DoFileRenamingBegin();
  bool DoFileRenaming(const String& AFileName, const String& ANewFileName);
  void DoFileRename(const String& AFileName, const String& ANewFileName);
  void DoFileRenamingEnd(const String& AFileName, const String& ANewFileName);
  void DoHandleError(const Exception& AError);
  void DoSaveBegin();
  void DoSaveEnd();
  void DoSaveProgress(float AProgress, bool& ACanContinue);
  void DoFileSaveProgress(TObject* Sender, float AProgress);

private:
  // Writes the shared values of the page into the tag (a context evaluates "=" texts).
  void ApplyCommonValues(TWUZTag* ATag, TJOVCustomFileInfo* AContext);
  // The record's file date (0 creation, 1 modification) as text; empty without a file or date.
  String FileDateText(int32_t AIndex);
  // A picture in a format other than JPEG, BMP and PNG is stored as PNG.
  void ConvertAlbumArtForSave();

  String FAllowChangeTags;
  bool FRestrictChangeTags = false;
  bool FEvaluateExpressions = false;
  TWUZEditorCaseMode FCaseMode = tecmNone;
  TWUZEditorTransliterateMode FTransliterateMode = tetmNone;
  bool FBatchMode = false;
  TVYRStringList* FErrors = nullptr;
  String FFileName;
  TWUZTagsContainer* FTagsContainer = nullptr;
  bool FLoaded = false;
  TWUZTag* FMergedInfo = nullptr;
  TWUZEditorPageCommon* FPageCommon = nullptr;
  TVYRObjectListOf<TWUZQuickSetMask>* FPages = nullptr;
  String FDeleteTags;
  bool FDeleteTagsEnabled = false;
  int32_t FProgressTotal = 0;
  int32_t FProgressPosition = 0;
  bool FNotifyFileChanges = false;
  TObject* FUserObject = nullptr;
};

