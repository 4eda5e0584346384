/*
 * Loads an audio file's tags into editable pages, tracks which fields were changed, and writes
 * them back for one file or a batch. LoadFromFile finds a tags container, merges its tags into one
 * record and builds the pages; edits live in the pages and in the values shared by all tags until
 * SaveTagsCore copies them to the tags, saves the container and reads everything back. Batch
 * saving repeats that load, apply and save cycle per file, so the caller's mask and shared values
 * must be copied before the first load replaces them. Errors are collected as text and progress is
 * scaled over the whole batch.
 */
#include "WUZ.Editor.h"

#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Editor.Tools.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Utils.FileSystem.h"
#include "JOV.FileChangeNotifier.h"


// ---------------------------------------------------------------------------------------------
// Automatic tagging from file names

VYR_IMPLEMENT_CLASS_F(TWUZAutoTag, TObject, &PlainFactory<TWUZAutoTag>)

TWUZAutoTag::TWUZAutoTag()
{
  FMask = New<TWUZQuickSetMask>();
}

TWUZAutoTag::~TWUZAutoTag()
{
  FreeAndNil(FMask);
}

bool TWUZAutoTag::Prepare(const String& AFileName)
{
  // An empty template must also empty the mask's field set, because the mask is reused from file
  // to file and would otherwise still mark the fields of the previous one.
  if (FTemplate.empty())
  {
    FMask->SetFields(TWUZQuickSetMaskFields());
    return false;
  }
  // The extension goes first so that it can't end up in the last field. The folders stay only when
  // the template has a backslash to match them with: '%artist% - %title%' on "D:\Rock\A - B.flac"
  // parses just "A - B".
  String text = vyChangeFileExt(AFileName, String());
  if (FTemplate.find(L'\\') == String::npos)
    text = vyExtractFileName(text);
  TagsAutoTagParse(FTemplate, text, FMask);
  return true;
}

void TagsAutoTagParse(const String& ATemplate, const String& AText, TWUZQuickSetMask* AMask)
{
  // A parser serves a single parse, so each call makes a new one and the guard frees it even when
  // Parse raises.
  TFreeGuard<TWUZAutoTagParser> parser(New<TWUZAutoTagParser>());
  parser->Parse(ATemplate, AText, AMask);
}

// ---------------------------------------------------------------------------------------------
// The tag editor


bool TagsRemoveID3v1Forcely = false;

VYR_IMPLEMENT_CLASS(TWUZEditorPageCommon, TPersistent)

VYR_PUBLISHED_BEGIN(TWUZEditorPageCommon)
  VYR_PROPERTY(Assigns), VYR_PROPERTY(Chapters), VYR_PROPERTY(CueSheet), VYR_PROPERTY(Lyricist),
  VYR_PROPERTY(Lyrics),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TWUZEditor, TVYRUnknownObject)

namespace
{
const wchar_t* const UnknownText = L"<unknown>";
// The picture formats every tag format's readers take as they are.
const wchar_t* const KeptAlbumArtExts = L"*.jpeg;*.jpg;*.bmp;*.png;";

// Whether the upper-cased list holds the upper-cased name followed by ";".
bool ListHoldsTagName(const String& AList, const String& ATagName)
{
  // Every name in the list needs its closing semicolon, the last one too: "ID3v2;ID3v1" holds
  // ID3v2 but not ID3v1. An empty list holds nothing.
  return AnsiUpperCase(AList).find(AnsiUpperCase(ATagName) + L";") != String::npos;
}

// Of the four tag attributes, a tag that takes every shared value has exactly these.
bool TakesAllSharedValues(TWUZTag* ATag)
{
  const TWUZTagAttributes& attributes = ATag->Attributes();
  return attributes.Contains(atoAdditionalFields) && attributes.Contains(atoCueSheet) &&
         attributes.Contains(atoAlbumArt) && !attributes.Contains(atoPlacedAtFileBeginning);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZEditorPageCommon

TWUZEditorPageCommon::TWUZEditorPageCommon()
{
  FChapters = New<TJOVChapters>();
}

TWUZEditorPageCommon::~TWUZEditorPageCommon()
{
  FreeAndNil(FChapters);
}

void TWUZEditorPageCommon::Assign(TPersistent* ASource)
{
  // A null source clears the page, and a source of a foreign class goes to the inherited Assign.
  if (!ASource)
  {
    Clear();
    return;
  }
  if (!ASource->InheritsFrom(TWUZEditorPageCommon::StaticClass()))
  {
    TPersistent::Assign(ASource);
    return;
  }
  auto* source = static_cast<TWUZEditorPageCommon*>(ASource);
  FAssigns = source->FAssigns;
  // Only the reference to the picture is taken, so both pages then share one container; the
  // chapters are copied into this page's own object.
  FAlbumArt = source->FAlbumArt;
  FChapters->Assign(source->FChapters);
  FCueSheet = source->FCueSheet;
  FLyricist = source->FLyricist;
  FLyrics = source->FLyrics;
}

void TWUZEditorPageCommon::Clear()
{
  FAssigns.Clear();
  FChapters->Clear();
  FAlbumArt = nullptr;
  FCueSheet.clear();
  FLyricist.clear();
  FLyrics.clear();
}

void TWUZEditorPageCommon::SetChapters(TJOVChapters* AValue)
{
  FChapters->Assign(AValue);
}

// ---------------------------------------------------------------------------------------------
// TWUZEditor

TWUZEditor::TWUZEditor(bool ANotifyFileChanges) : FNotifyFileChanges(ANotifyFileChanges)
{
  FErrors = New<TVYRStringList>();
  FPageCommon = New<TWUZEditorPageCommon>();
  FMergedInfo = New<TWUZTag>();
  // The list owns its pages, so clearing it or rebuilding it frees them and pointers got from
  // GetPage or FindPage become invalid.
  FPages = New<TVYRObjectListOf<TWUZQuickSetMask>>(true);
}

void TWUZEditor::BeforeDestruction()
{
  // The file is closed here, before the destructor runs, because CloseFile still clears the merged
  // record and the shared page.
  CloseFile();
  TVYRUnknownObject::BeforeDestruction();
}

TWUZEditor::~TWUZEditor()
{
  FreeAndNil(FPages);
  FreeAndNil(FMergedInfo);
  FreeAndNil(FPageCommon);
  FreeAndNil(FErrors);
}

bool TWUZEditor::LoadFromFile(const String& AFileName, TObject* AUserObject)
{
  CloseFile();
  // The name is kept even when no container is found, so an error raised during loading can still
  // be logged with its file.
  FFileName = AFileName;
  FLoaded = TagsManager()->Find(AFileName, FTagsContainer, AUserObject);
  if (FLoaded)
  {
    FUserObject = AUserObject;
    // The handler captures this editor; CloseFile frees the container before the editor's own
    // members go away.
    FTagsContainer->OnProgress = [this](TObject* Sender, float AProgress) { DoFileSaveProgress(Sender, AProgress); };
    ReloadMergedInfo();
  }
  // Pages are rebuilt after a failed load too, since CloseFile leaves the old ones in place.
  ReloadPages();
  return FLoaded;
}

void TWUZEditor::CloseFile()
{
  // After a load that found nothing there is no container to free, so nothing is done and the file
  // name stays.
  if (!FLoaded)
    return;
  FFileName.clear();
  FLoaded = false;
  FMergedInfo->Clear();
  FPageCommon->Clear();
  FreeAndNil(FTagsContainer);
}

void TWUZEditor::ReloadMergedInfo()
{
  if (FLoaded)
    FTagsContainer->GetMergedInfo(FMergedInfo);
  else
    FMergedInfo->Clear();
  // The shared values are refilled from the merged record, so they show what the file holds now.
  FPageCommon->SetAlbumArt(FMergedInfo->AlbumArt());
  FPageCommon->SetCueSheet(FMergedInfo->CueSheet());
  FPageCommon->SetLyricist(FMergedInfo->Lyricist());
  FPageCommon->SetLyrics(FMergedInfo->Lyrics());
  FPageCommon->SetChapters(FLoaded ? FTagsContainer->Chapters() : nullptr);
}

void TWUZEditor::ReloadPages()
{
  FPages->Clear();
  auto addPage = [this](TWUZTag* ASource) {
    auto* page = New<TWUZQuickSetMask>();
    FPages->Add(page);
    page->Assign(ASource);
    page->SetAttributes(ASource->Attributes());
    page->SetTagName(ASource->TagName());
  };
  // Batch mode has exactly one page, built from the merged record even with no file loaded.
  // Otherwise page i belongs to tag i of the container, an order that PrepareTagsForSave relies
  // on.
  if (FBatchMode)
    addPage(FMergedInfo);
  else if (FLoaded)
    for (int32_t i = 0; i < FTagsContainer->GetCount(); ++i)
      addPage(FTagsContainer->GetTagItem(i));
}

TWUZQuickSetMask* TWUZEditor::GetPage(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= FPages->Count())
    throw EListError(L"List index out of bounds (%d)", {AIndex});
  return FPages->Items(AIndex);
}

bool TWUZEditor::FindPage(const String& ATagName, TWUZQuickSetMask*& APage) const
{
  // Tag names are compared ignoring case, the first match wins, and APage becomes null when there
  // is none.
  for (int32_t i = 0; i < FPages->Count(); ++i)
    if (SameText(FPages->Items(i)->TagName(), ATagName))
    {
      APage = FPages->Items(i);
      return true;
    }
  APage = nullptr;
  return false;
}

bool TWUZEditor::HasChanges() const
{
  // A change is a mark, not a comparison of values: a field counts once it is in a page's set,
  // even if its text equals the stored one.
  if (!FPageCommon->Assigns().IsEmpty())
    return true;
  for (int32_t i = 0; i < FPages->Count(); ++i)
    if (!FPages->Items(i)->Fields().IsEmpty())
      return true;
  return false;
}

bool TWUZEditor::GetReadOnly() const
{
  return !FLoaded || FTagsContainer->IsReadOnly();
}

bool TWUZEditor::GetCanEdit() const
{
  return FLoaded && !GetReadOnly();
}

bool TWUZEditor::GetCanEditAlbumArt() const
{
  // GetCanEdit comes first because it is false without a file, when there is no container to ask.
  return GetCanEdit() && FTagsContainer->ContainerClass()->SupportedFields().Contains(tcfAlbumArt);
}

bool TWUZEditor::GetSupportFor(TWUZTagsContainerSupportedField AField) const
{
  return FLoaded && FTagsContainer->ContainerClass()->SupportedFields().Contains(AField);
}

String TWUZEditor::GetFileFormat()
{
  if (!FLoaded)
    return UnknownText;
  // The codec is preferred, then the container's format type, then the unknown text. The VBR
  // suffix is added to whichever was chosen.
  String result = FTagsContainer->StreamInfo().Codec;
  if (result.empty())
    result = FTagsContainer->GetFormatType();
  if (result.empty())
    result = UnknownText;
  if (FTagsContainer->IsVBR())
    result += L", VBR";
  return result;
}

String TWUZEditor::GetQualityString()
{
  const TJOVStreamInfo& info = FMergedInfo->StreamInfo();
  // A zero sample rate means the stream data is not known. Otherwise the text starts like "44100
  // Hz, 320 kbps", and bit depth and channels follow only when present.
  if (info.SampleRate == 0)
    return UnknownText;
  String result = IntToStr(static_cast<uint32_t>(info.SampleRate)) + L" Hz, " +
                  IntToStr(static_cast<uint32_t>(info.Bitrate)) + L" kbps";
  if (!info.BitDepth.IsEmpty())
    result += L", " + info.BitDepth.ToString();
  if (!info.Channels.IsEmpty())
    result += L", " + info.Channels.ToString();
  return result;
}

String TWUZEditor::GetFileSizeString()
{
  const int64_t size = FMergedInfo->FileSize();
  if (size <= 0)
    return UnknownText;
  // The n format needs a floating-point argument, hence the cast; it writes the exact byte count
  // with the locale's digit grouping after the short size.
  return Format(L"%s (%0.0n)", {vyFormatSize(size, true), static_cast<double>(size)});
}

String TWUZEditor::GetFileCreatedDate()
{
  return FileDateText(0);
}

String TWUZEditor::GetFileModifiedDate()
{
  return FileDateText(1);
}

String TWUZEditor::FileDateText(int32_t AIndex)
{
  if (!FLoaded)
    return String();
  // A missing date gives an empty string, unlike the other texts, which give the unknown mark.
  const TDateTime date = FMergedInfo->GetFileDate(AIndex);
  return date > 0 ? FormatDateTime(L"yyyy.MM.dd hh:mm:ss", date) : String();
}

void TWUZEditor::SetAllowChangeTags(const String& AValue)
{
  if (AValue == FAllowChangeTags)
    return;
  FAllowChangeTags = AValue;
  // The restriction starts with the first real change of the list and is not lifted here again:
  // going back to an empty list afterwards leaves no tag changeable. Setting the value it already
  // has does nothing.
  FRestrictChangeTags = true;
}

void TWUZEditor::SetBatchMode(bool AValue)
{
  if (AValue == FBatchMode)
    return;
  FBatchMode = AValue;
  ReloadPages();
}

void TWUZEditor::ApplyToAll(TJOVCustomFileInfo* AInfo)
{
  // The texts are marked as assigned even when empty, so they overwrite what the tags hold. The
  // picture is marked only for a record class that can carry one, and chapters are left alone.
  TWUZEditorPageCommonAssigns assigns{ciaLyrics, ciaLyricist, ciaCueSheet};
  FPageCommon->SetCueSheet(AInfo->GetString(fifCueSheet));
  FPageCommon->SetLyrics(AInfo->GetString(fifLyrics));
  FPageCommon->SetLyricist(AInfo->GetString(fifLyricist));
  if (AInfo->InheritsFrom(TJOVFileInfo::StaticClass()))
  {
    FPageCommon->SetAlbumArt(static_cast<TJOVFileInfo*>(AInfo)->AlbumArt());
    assigns.Include(ciaAlbumArt);
  }
  FPageCommon->SetAssigns(assigns);

  auto* mask = New<TWUZQuickSetMask>();
  TFreeGuard guard(mask);
  mask->Assign(AInfo);
  mask->SetFields(TWUZQuickSetMaskFieldHelper::All());
  ApplyToAll(mask);
}

void TWUZEditor::ApplyToAll(TWUZQuickSetMask* AMask)
{
  for (int32_t i = 0; i < FPages->Count(); ++i)
  {
    TWUZQuickSetMask* page = FPages->Items(i);
    AMask->ApplyTo(page, tecmNone, tetmNone);
    // The fields are added to those already marked, so edits made earlier on a page are still
    // saved.
    page->SetFields(page->Fields() + AMask->Fields());
  }
}

bool TWUZEditor::AllowApplyChanges(TWUZTag* ATag) const
{
  // A tag about to be deleted takes no changes, so the delete flags must be set before this is
  // asked.
  bool result = !ATag->DeleteTagOnSave();
  if (result && FRestrictChangeTags)
    result = ListHoldsTagName(FAllowChangeTags, ATag->TagName());
  return result;
}

bool TWUZEditor::NeedDeleteTagOnSave(TWUZTag* ATag, TWUZQuickSetMask* APage) const
{
  // In batch mode the page stands for the merged record, so its delete flag is ignored and only
  // the delete list and the global ID3v1 switch count. The list of changeable tags does not
  // prevent a deletion.
  bool result = !FBatchMode && APage->DeleteTagOnSave();
  if (!result && FDeleteTagsEnabled)
    result = ListHoldsTagName(FDeleteTags, ATag->TagName());
  if (TagsRemoveID3v1Forcely && ATag->TagName() == L"ID3v1")
    result = true;
  return result;
}

void TWUZEditor::ConvertAlbumArtForSave()
{
  IVYRDataContainer* art = FPageCommon->AlbumArt();
  // A picture that was not assigned is not going to be written, so it is not re-encoded either.
  if (!FPageCommon->Assigns().Contains(ciaAlbumArt) || !art)
    return;
  TVYRImageFormatClass format = TVYRImageFormatRepository::GetFormat(art);
  // Data of an unrecognised format is left as it is, as are the kept formats; anything else
  // becomes PNG.
  if (!format || vyIsOurFileEx(KeptAlbumArtExts, format->Ext()))
    return;
  // The picture is encoded aside first: the shared container (which the host and the merged
  // record hold too) changes only once a whole PNG exists, and a failure raises before the file
  // is touched.
  auto* png = New<TMemoryStream>();
  TFreeGuard pngGuard(png);
  {
    auto* image = New<TVYRImage>();
    TFreeGuard imageGuard(image);
    image->LoadFromStream(art);
    image->SaveToStream(png, TVYRImageFormatPNG::ClassRef());
  }
  TMemoryStream* data = art->LockData();
  TLeaveGuard unlock([art] { art->UnlockData(); });
  data->Clear();
  data->WriteBuffer(png->Memory(), png->Size());
  // The stream is rewound because writing left its position at the end.
  data->SetPosition(0);
}

void TWUZEditor::ApplyCommonValues(TWUZTag* ATag, TJOVCustomFileInfo* AContext)
{
  const TWUZEditorPageCommonAssigns assigns = FPageCommon->Assigns();
  const TWUZTagAttributes& attributes = ATag->Attributes();
  auto setText = [&](TWUZEditorPageCommonAssign AAssign, int32_t AField, const String& AValue) {
    // Only assigned values are written. The new text passes through TagsSetValue together with the
    // tag's current text, with 0 for file number and total.
    if (assigns.Contains(AAssign))
      ATag->SetString(AField, TagsSetValue(AValue, ATag->GetString(AField), AContext, 0, 0));
  };
  if (attributes.Contains(atoAdditionalFields))
  {
    setText(ciaLyrics, fifLyrics, FPageCommon->Lyrics());
    setText(ciaLyricist, fifLyricist, FPageCommon->Lyricist());
  }
  if (attributes.Contains(atoCueSheet))
    setText(ciaCueSheet, fifCueSheet, FPageCommon->CueSheet());
  if (assigns.Contains(ciaAlbumArt) && attributes.Contains(atoAlbumArt))
    ATag->SetAlbumArt(FPageCommon->AlbumArt());
}

void TWUZEditor::PrepareTagsForSave()
{
  // This may raise on a broken picture, so it comes before any tag is changed.
  ConvertAlbumArtForSave();

  const int32_t pageCount = FPages->Count();
  // Without pages (a file without tags) no tag is touched.
  const int32_t tagCount = pageCount > 0 ? FTagsContainer->GetCount() : 0;
  // All delete flags are settled in a loop of their own, since the next loop asks
  // AllowApplyChanges about every tag. The modulo gives page 0 to all tags in batch mode (i % 1)
  // and page i to tag i otherwise.
  for (int32_t i = 0; i < tagCount; ++i)
  {
    TWUZTag* tag = FTagsContainer->GetTagItem(i);
    tag->SetDeleteTagOnSave(NeedDeleteTagOnSave(tag, FPages->Items(i % pageCount)));
  }

  // A tag at the file's beginning leaves the shared values to a changeable tag elsewhere that
  // takes them all.
  bool sharedValuesElsewhere = false;
  // The answer must be known before the first tag is written, because the tag that takes the
  // shared values may come after the one at the beginning.
  for (int32_t i = 0; i < tagCount; ++i)
  {
    TWUZTag* tag = FTagsContainer->GetTagItem(i);
    if (AllowApplyChanges(tag) && TakesAllSharedValues(tag))
      sharedValuesElsewhere = true;
  }

  for (int32_t i = 0; i < tagCount; ++i)
  {
    TWUZTag* tag = FTagsContainer->GetTagItem(i);
    if (!AllowApplyChanges(tag))
      continue;
    TWUZTag* context = nullptr;
    if (FEvaluateExpressions)
    {
      // Expressions read from a copy made before the tag changes, so a field written first can't
      // alter the result of a later one. Without expressions the context stays null.
      context = New<TWUZTag>();
      context->Assign(tag);
      context->SetFileName(FFileName);
    }
    TFreeGuard contextGuard(context);
    // Positions count from 0 and file numbers from 1, so the third file of a batch of ten is
    // passed as 3 of 10.
    FPages->Items(i % pageCount)
        ->ApplyTo(tag, FCaseMode, FTransliterateMode, context, FProgressPosition + 1, FProgressTotal);
    if (!(tag->Attributes().Contains(atoPlacedAtFileBeginning) && sharedValuesElsewhere))
      ApplyCommonValues(tag, context);
  }

  // Chapters belong to the container and not to a tag, so they are stored even when the loop above
  // had no tag to visit.
  if (FPageCommon->Assigns().Contains(ciaChapters))
    FTagsContainer->Chapters()->Assign(FPageCommon->Chapters());
}

void TWUZEditor::ClearDataOfDeletedTags()
{
  // Runs after the save and before the merged record is reloaded, so that values of deleted tags
  // don't come back into the editor.
  for (int32_t i = 0; i < FTagsContainer->GetCount(); ++i)
  {
    TWUZTag* tag = FTagsContainer->GetTagItem(i);
    if (tag->DeleteTagOnSave())
      tag->ClearData();
  }
}

void TWUZEditor::SaveTagsCore()
{
  // Announced outside the block: if this raises, no matching edited event is sent.
  DoFileEditing();
  {
    // A failed step is reported (and announced) before its error goes on.
    bool written = false;
    TLeaveGuard failed([this, &written] {
      if (!written)
        DoFileEdited(false);
    });
    PrepareTagsForSave();
    FTagsContainer->Save();
    ClearDataOfDeletedTags();
    ReloadMergedInfo();
    ReloadPages();
    // Set last, so that an exception in any step above makes the guard report failure. Success is
    // announced after the block, and an error in that handler can't cause a second report.
    written = true;
  }
  DoFileEdited(true);
}

void TWUZEditor::SaveTags()
{
  if (!FLoaded)
    return;
  // A single file counts as a batch of one, which makes the file number 1 of 1 and the progress
  // run from 0 to 100.
  FProgressPosition = 0;
  FProgressTotal = 1;
  DoSaveBegin();
  // The error is caught and logged inside this guard's scope, so the end handler already finds it
  // in the error list.
  TLeaveGuard end([this] { DoSaveEnd(); });
  try
  {
    SaveTagsCore();
  }
  catch (const Exception& E)
  {
    DoHandleError(E);
  }
}

void TWUZEditor::SaveTagsToFiles(TVYRStringList* AFiles, TWUZAutoTag* AAutoTag)
{
  auto* mask = New<TWUZQuickSetMask>();
  TFreeGuard guard(mask);
  // Page 0 is copied because loading the first file frees the pages. With no page GetPage raises
  // before anything starts.
  mask->Assign(GetPage(0));
  SaveTagsToFiles(AFiles, mask, AAutoTag);
}

void TWUZEditor::SaveTagsToFiles(TVYRStringList* AFiles, TWUZQuickSetMask* AMask, TWUZAutoTag* AAutoTag)
{
  // An empty list returns before the begin event, so the errors of the previous save are kept.
  if (AFiles->GetCount() == 0)
    return;
  auto* pageCommon = New<TWUZEditorPageCommon>();
  TFreeGuard pageCommonGuard(pageCommon);
  // Each load clears and refills the shared page, so the assigned values are kept in this copy and
  // restored for each file.
  pageCommon->Assign(FPageCommon);

  DoSaveBegin();
  TLeaveGuard end([this] { DoSaveEnd(); });
  FProgressPosition = 0;
  FProgressTotal = AFiles->GetCount();
  bool canContinue = true;
  for (int32_t i = 0; i < AFiles->GetCount() && canContinue; ++i)
  {
    try
    {
      SaveTagsToFile(AFiles->GetString(i), AFiles->GetObject(i), AMask, AAutoTag, pageCommon);
    }
    catch (const Exception& E)
    {
      // A failed file is logged and the batch goes on with the next one.
      DoHandleError(E);
    }
    FProgressPosition = i + 1;
    // The position has already moved on, so this reports whole files: after the third of four it
    // is 75 percent. A handler that clears the flag stops the loop before the next file.
    DoSaveProgress(0, canContinue);
  }
}

void TWUZEditor::SaveTagsToFile(const String& AFileName, TObject* AUserObject, TWUZQuickSetMask* AMask,
    TWUZAutoTag* AAutoTag, TWUZEditorPageCommon* APageCommon)
{
  // A file for which no container is found is skipped without an error entry.
  if (!LoadFromFile(AFileName, AUserObject))
    return;
  // The marks are cleared first so that only the mask and the auto tag decide what is written.
  for (int32_t i = 0; i < FPages->Count(); ++i)
    FPages->Items(i)->SetFields(TWUZQuickSetMaskFields());
  if (AMask)
    ApplyToAll(AMask);
  // Applied second, so values parsed from the file name replace the mask's where both fill a
  // field.
  if (AAutoTag && AAutoTag->Prepare(AFileName))
    ApplyToAll(AAutoTag->Mask());
  // Must follow the load, which has just put this file's own shared values in the page.
  FPageCommon->Assign(APageCommon);
  SaveTagsCore();
}

bool TWUZEditor::Rename(const String& ANewFileName)
{
  if (ANewFileName == FFileName)
    return false;
  const String oldName = FFileName;
  DoFileRenamingBegin();
  // FFileName is read when the guard runs, not here: after a failed rename it still equals the old
  // name, and the notifier is told that nothing changed.
  TLeaveGuard end([this, oldName] { DoFileRenamingEnd(oldName, FFileName); });
  bool result = true;
  // The handler may do the move itself. If it doesn't, the file is moved only when it exists; with
  // no file at the old path just the names are updated and the result is true.
  if (!DoFileRenaming(oldName, ANewFileName) && vyFileExists(oldName))
    result = vyMoveFile(oldName, ANewFileName);
  if (result)
  {
    FFileName = ANewFileName;
    if (FTagsContainer)
      FTagsContainer->Rename(ANewFileName);
    DoFileRename(oldName, ANewFileName);
  }
  return result;
}

void TWUZEditor::DoFileEditing()
{
  // The notifier hears of the edit before the handler does and, in DoFileEdited, of its end after
  // the handler, so its notices enclose both events.
  if (FNotifyFileChanges)
    FileChangeNotifier()->Changing(FFileName);
  if (OnFileEditing)
    OnFileEditing(this);
}

void TWUZEditor::DoFileEdited(bool ASuccessful)
{
  if (OnFileEdited)
    OnFileEdited(this, ASuccessful);
  // Sent after a failure as well, so that each Changing is closed by a Changed.
  if (FNotifyFileChanges)
    FileChangeNotifier()->Changed(FFileName);
}

void TWUZEditor::DoFileRenamingBegin()
{
  if (FNotifyFileChanges)
    FileChangeNotifier()->Renaming(FFileName);
}

bool TWUZEditor::DoFileRenaming(const String& AFileName, const String& ANewFileName)
{
  bool handled = false;
  if (OnFileRenaming)
    OnFileRenaming(this, AFileName, ANewFileName, handled);
  return handled;
}

void TWUZEditor::DoFileRename(const String& AFileName, const String& ANewFileName)
{
  if (OnFileRename)
    OnFileRename(this, AFileName, ANewFileName);
}

void TWUZEditor::DoFileRenamingEnd(const String& AFileName, const String& ANewFileName)
{
  if (FNotifyFileChanges)
    FileChangeNotifier()->Renamed(AFileName, ANewFileName, AFileName != ANewFileName);
}

void TWUZEditor::DoHandleError(const Exception& AError)
{
  // FFileName still names the failing file here, since the next load has not replaced it yet.
  FErrors->Add(TagsBuildLogEntry(AError.Message(), FFileName));
}

void TWUZEditor::DoSaveBegin()
{
  // Errors are cleared once per save or batch, so the list then covers all files of that run.
  FErrors->Clear();
  if (OnSaveBegin)
    OnSaveBegin(this);
}

void TWUZEditor::DoSaveEnd()
{
  if (OnSaveEnd)
    OnSaveEnd(this);
}

void TWUZEditor::DoSaveProgress(float AProgress, bool& ACanContinue)
{
  // AProgress is the percentage within the current file. With two of four files finished and the
  // third at 50, the result is (2 + 0.5) * 100 / 4 = 62.5. The check on the total also prevents a
  // division by zero.
  if (OnSaveProgress && FProgressTotal > 0)
    OnSaveProgress(this, static_cast<float>((FProgressPosition + AProgress / 100.0) * 100.0 / FProgressTotal), ACanContinue);
}

void TWUZEditor::DoFileSaveProgress(TObject*, float AProgress)
{
  // A cancel from inside one file's write is not honoured: the file is finished.
  bool ignored = true;
  DoSaveProgress(AProgress, ignored);
}
