// The library's entry points and its export table: what a host and a plug-in can link against.
#include "TestUtils.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
// The names of the DLL's export table, demangled where they are C++ names.
struct TExports
{
  // The undecorated entry points and the GUID-like constants are looked up here, because their
  // export names are plain text already.
  std::set<std::string> Raw;
  // This set is sorted, and the prefix search in HasExportStartingWith relies on that order.
  // Symbols that demangle to the same text, such as the complete and base variants of one
  // constructor, fall together into one entry.
  std::set<std::string> Demangled;
};

// Walks the PE headers of the DLL as it is mapped in this process, from the DOS header to the NT
// headers to the export directory, and copies out the names. Both sets stay empty when the DLL is
// not loaded, so the tests check for that before they look anything up.
const TExports& LibraryExports()
{
  // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe. Later
  // calls get the same object, so the table is parsed a single time however many names are looked
  // up.
  static const TExports exports = [] {
    TExports e;
    // GetModuleHandleW finds a module that is already loaded and neither loads it nor adds a
    // reference. The handle it returns is the address the image is mapped at, which is why it can
    // serve as the base for the offsets below.
    auto base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(L"QUVO.Runtime.dll"));
    if (!base)
      return e;
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset of the NT headers from the start of the image. IMAGE_NT_HEADERS has
    // the width of this build, which fits because a module in the same process has the same
    // bitness.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Addresses inside the directory are relative to the image base, so base has to be added to
    // each one: here, for the name array, and for every string in it.
    auto table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
    // NumberOfNames counts the named exports alone. A function exported just by ordinal has no
    // entry in this array and so does not show up in either set.
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
    {
      std::string name = reinterpret_cast<const char*>(base + names[i]);
      e.Raw.insert(name);
      int status = 0;
      // With a null buffer the demangler allocates the result with malloc, so it must be released
      // with free and not with delete.
      char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      // A name that does not demangle is kept as it stands, so this set also covers exports with C
      // linkage. The text is copied into a std::string before the buffer is freed.
      e.Demangled.insert(status == 0 && plain ? std::string(plain) : name);
      // After a failed demangling the pointer is null, which free accepts, so no branch is needed.
      std::free(plain);
    }
    return e;
  }();
  return exports;
}

bool HasExportStartingWith(const std::string& APrefix)
{
  const auto& names = LibraryExports().Demangled;
  // In a sorted set all names with a common prefix stand side by side, and the first name not less
  // than the prefix is the first of them. If that one does not begin with APrefix, none does, so
  // one lookup settles the question. For "TList::Add(" it would land on a name like
  // "TList::Add(void*)".
  auto it = names.lower_bound(APrefix);
  // The test for end() must come first: a prefix that sorts after every export leaves the iterator
  // with nothing to dereference.
  return it != names.end() && it->compare(0, APrefix.size(), APrefix) == 0;
}
} // namespace

TEST(Exports, HoldTheEntryPointsAndThePublicNamesOfEveryModule)
{
  const auto& raw = LibraryExports().Raw;
  // ASSERT stops the test here, so an unloaded DLL gives one clear failure instead of one for
  // every name in the list below.
  ASSERT_FALSE(raw.empty());
  // These are checked in the raw set because their exact spelling matters: a host looks them up by
  // that string, including the leading @ of the last one.
  for (const char* entry : {"Initialize", "Finalize", "@GetPackageInfoTable"})
    EXPECT_TRUE(raw.count(entry)) << entry;

  // Public names of every module: classes (their members, vtables or type information),
  // routines (the first overload, in demangled form) and variables.
  struct TModuleSample
  {
    // Used in the failure message and nowhere else, so a module may have several rows, as
    // WUZ.Editor has.
    const char* Module;
    // Each entry is a prefix of a demangled name, and its ending sets how strict it is.
    // "TControl::" accepts any member, "Format(" accepts any parameter list but not
    // "FormatSettings", and "Now()" demands a routine without parameters. A bare variable name
    // such as "Screen" is also met by a longer name that begins with it.
    std::vector<const char*> Names;
  };
  // The spelling has to be the demangler's own, including details such as the [abi:cxx11] tag it
  // adds to a function for its std::string return type. A function template is demangled with its
  // return type in front, so its bare name would not match as a prefix.
  const TModuleSample samples[] = {
      {"System", {"TObject::Free()", "QueryInterfaceFromTable(", "vtable for TObject", "HInstance", "MainThreadID"}},
      {"System.SysUtils", {"Format(", "typeinfo for Exception", "typeinfo for EConvertError", "FormatSettings"}},
      {"System.Classes", {"TList::Add(", "TComponent::", "GetPersistentOwner("}},
      {"System.Classes.Strings", {"TStrings::", "TStringList::Sort("}},
      {"System.DateUtils", {"Now()"}},
      {"System.Encoding", {"TEncoding::"}},
      {"System.Init", {"RegisterModule("}},
      {"System.Math", {"SameValue(", "Random("}},
      {"System.RegularExpressions", {"TRegEx::Match(", "TGroupCollection::Item(", "typeinfo for ERegularExpressionError"}},
      {"System.Zip", {"TZipFile::Read(", "typeinfo for EZipException"}},
      {"System.JSON", {"TJSONValue::ParseJSONValue(", "TJSONObject::GetValue(", "typeinfo for TJSONNumber"}},
      {"System.Streams", {"TStream::", "TMemoryStream::", "FileModeAccess("}},
      {"System.Threads", {"TThread::", "CheckSynchronize("}},
      {"System.Variants", {"Variant::", "Null()"}},
      {"Vcl.Controls", {"FindControl(", "TControl::", "TWinControl::", "TCustomControl::", "TGraphicControl::", "THintWindow::", "TMouse::"}},
      {"Vcl.Forms", {"TScreen::", "TMonitor::", "Screen", "TCustomForm::", "TApplication::", "Application"}},
      {"Vcl.Menus", {"ShortCutToText[abi:cxx11](", "TextToShortCut(", "TMenuItem::", "TMenu::", "TPopupMenu::", "PopupList"}},
      {"Vcl.StdCtrls", {"TLabel::", "TButton::", "TPanel::"}},
      {"Vcl.ImgList", {"TCustomImageList::", "TDragImageList::BeginDrag(", "TChangeLink::"}},
      {"System.TypInfo", {"GetPropInfo(", "RegisterIntegerConsts(", "TypeInfoTColor", "typeinfo for EPropertyError"}},
      {"System.Rtti", {"TRttiContext::", "TValue::", "TRttiProperty::"}},
      {"System.UIConsts", {"IdentToAlphaColor(", "TypeInfoTAlphaColor"}},
      {"System.Classes.Filer", {"TReader::", "TWriter::", "ReadComponentFromStream("}},
      {"System.Classes.Palette", {"RegisterComponents(", "RegisteredComponents("}},
      {"VYR.UI.Application", {"TVYRApplication::"}},
      {"VYR.MUI", {"TVYRLocalization::", "LangApplyTo(", "LangFilePath"}},
      {"VYR.UI.Animation", {"TVYRAnimation::", "TVYRAnimationManager::", "AnimationManager("}},
      {"VYR.UI.Controls.Base", {"vyCalculateScrollToDelta(", "TVYRCheckBoxStateHelper::", "vySafeSetFocus(",
                                   "TVYRCustomControl::", "TVYROrderedAlign::Apply(", "vyCanStartDragging("}},
      {"VYR.UI.Controls.Base.Placement", {"TVYRSubControlOptions::", "TVYRDeferPlacementUpdate::"}},
      {"VYR.UI.Controls.Labels", {"TVYRLabel::", "TVYRValidationLabel::", "vyDrawLabelLine("}},
      {"VYR.UI.HintWindow", {"TVYRHintWindow::", "TVYRHintController::", "TVYRStyleHint::", "vyMenusActivePopupCount"}},
      {"VYR.UI.Controls.ScrollBar", {"TVYRScrollBar::", "TVYRScrollBarSubClass::", "TVYRStyleScrollBox::"}},
      {"VYR.UI.Menus", {"TVYRShortCut::", "TVYRPopupMenu::", "TVYRStylePopupMenu::", "vyMenuCollectEntries(", "sKeyMedia"}},
      {"VYR.UI.Forms", {"TVYRBasicForm::", "TVYRCustomForm::", "TVYRStayOnTopHelper::", "vySwitchToWindow("}},
      {"VYR.UI.Dialogs.Auth", {"TVYRAuthDialog::Execute(", "TVYRAuthDialog::AppHomeUrl", "typeinfo for TVYRAuthDialog"}},
      {"VYR.UI.Forms.Styled", {"TVYRCustomStyledForm::", "TVYRCustomStyledFormImpl::"}},
      {"VYR.UI.Core.Impl.Win32", {"CheckStartDragImpl("}},
      {"VYR.UI.Resources", {"TVYRResourceColor::", "vyResourceCollectionFieldSet("}},
      {"Vcl.Clipbrd", {"TClipboard::", "Clipboard()"}},
      {"VYR.Classes", {"TVYRUnknownObject::", "CallNotifyEvent("}},
      {"VYR.Classes.ByteBuffer", {"TVYRByteBuffer::"}},
      {"VYR.Classes.Collections", {"typeinfo for TVYRFloatList", "TVYRListenerList::", "VYRHashTableCapacity("}},
      {"VYR.Classes.StringList", {"TVYRStringList::RemoveDuplicates("}},
      {"VYR.Expressions", {"TVYRCustomExpressionFactory::", "TVYRExpressionCompiler::FoldConstants(", "TVYRExpressionCache::"}},
      {"VYR.Expressions.Math", {"TVYRMathExpressionFactory::Instance(", "TVYRMathExpressionCompiler::"}},
      {"VYR.Expressions.FormatString", {"TVYRFormatStringFactory::", "TVYRFormatString::Compare("}},
      {"VYR.Parsers.Ripper", {"TVYRRipperRule::Extract(", "TVYRRipperRuleExpressions::Instance("}},
      {"VYR.Utils.Shell.FileTypeRegistrar", {"TVYRFileTypeRegistrar::RegisterApplication(", "TVYRFileTypeIconLibrary::Load("}},
      {"VYR.SQLite3", {"TVYRSQLiteBase::", "TVYRSQLiteTable::ReadBlob(", "TVYRSQLQueryBuilder::", "PrepareData(", "SQLiteResultSetNull("}},
      {"VYR.Web", {"TVYRWebURL::Parse(", "TVYRWebSettings::ConfigLoad(", "vyDecodeDateTime(", "vyProtectSecret("}},
      {"VYR.Web.Http", {"THttpConnection::Request(", "TVYRHttp::Request(", "TVYRHttpInputStream::Read(", "typeinfo for EHttpWriteError"}},
      {"VYR.Web.Auth", {"TAuthToken::CreateFromString(", "TOAuth2::ExtractParam(", "JSON::GetString(", "TAuthServer::GetResponce(", "typeinfo for EAuthorizationError"}},
      {"VYR.Crypto", {"TRC4::", "vyEncryptString(", "TXORStream::"}},
      {"VYR.FastCode", {"FastZeroMem("}},
      {"VYR.FileFormats.INI", {"TVYRIniFile::", "TVYRSyncSafeIniFile::", "typeinfo for TVYRIniFileSection"}},
      {"VYR.Geometry", {"vyCalcPartBounds(", "TVYRRectHelper::", "TVYRSize::", "TVYRAutoSizeCalculator::Calculate("}},
      {"VYR.Graphics.Ex.Gdip", {"GdipInit(", "GpDrawImage(", "TVYRGdiplusStream::", "InterpolationModeMap", "TVYRGdiplusRender::", "TVYRGdiplusResourcesCache::"}},
      {"VYR.Graphics.Ex", {"TVYR2DRender::", "TVYR2DRenderPath::", "TVYRBlurFilter::", "TVYRDibEx::", "BlendFunctions"}},
      {"VYR.Graphics", {"TVYRColors::", "TAlphaColorHelper::", "StringToColor(", "TVYRDib::", "TVYRRegionManager::", "ExPainter", "vyDrawSelectionRect("}},
      {"VYR.Graphics.TextLayout", {"TVYRTextLayout::", "TVYRTextImporter::", "TVYRTextLayoutCalculator::", "vyGetReadingDirection("}},
      {"VYR.Graphics.Images", {"TVYRImage::", "TVYRImageFormatRepository::", "TVYRImageTools::"}},
      {"VYR.Graphics.SkinImageSet", {"TVYRSkinImageSet::", "TVYRSkinImageSetItem::", "TVYRSkinImageSetTintedItemList::", "vySkinImageSetDormantUnusedImages"}},
      {"VYR.Graphics.SkinImage", {"TVYRSkinImage::", "TVYRSkinImageRenderer::", "TVYRSkinImageBitsStorage::", "vyCalculateTiledAreas("}},
      {"VYR.Graphics.FontCache", {"TVYRFontCache::", "TVYRFontDataComparer::", "TVYRFontInfo::", "vySetFontHeight("}},
      {"VYR.Graphics.Palette", {"TVYRPalette::", "TVYRPaletteSwatch::", "TVYRPaletteSwatches::"}},
      {"VYR.Hashes", {"ElfHash("}},
      {"VYR.Math", {"MulDiv64("}},
      {"VYR.Math.Complex", {"TComplex::"}},
      {"VYR.ObjectLinks", {"TVYRObjectLinks::"}},
      {"VYR.Parsers", {"TVYRParser::", "vyExtractLine("}},
      {"VYR.SimpleIPC", {"TVYRIPCHub::", "SendDataToIPC(", "TVYRAppAtom::"}},
      {"VYR.Threading", {"TVYRCriticalSection::", "CheckIsMainThread("}},
      {"VYR.Threading.Pool", {"TVYRTaskDispatcher::", "TVYRTaskQueue::", "TaskDispatcher("}},
      {"VYR.Threading.Sorting", {"TVYRCustomMultithreadedSorter::"}},
      {"VYR.Timers", {"TVYRTimer::", "GetExactTickCount("}},
      {"VYR.Utils.CommandLine", {"TVYRCommandLineProcessor::", "FindSwitch("}},
      {"VYR.Utils.Clipboard", {"TVYRGlobalMemory::", "MediumGetFiles(", "CF_CONFIG("}},
      {"VYR.Utils.Common", {"vyLoadLibrary("}},
      {"VYR.Utils.Desktop", {"MonitorGet(", "MouseCursorPos("}},
      {"VYR.Utils.DPIAware", {"dpiApply(", "vyGetTargetDPI("}},
      {"VYR.Utils.Date", {"TVYRDateUtils::", "LocalDateTimeToUTC("}},
      {"VYR.FileFormats.XML.Types", {"TVYRXMLConvert::", "TVYRXMLCharType::", "EVYRXMLException::", "sXMLBoolValues"}},
      {"VYR.FileFormats.XML.Reader", {"TVYRXMLReaderSettings::CreateReader(", "TVYRXMLNameTable::", "TVYRXMLDocumentLoader::Run("}},
      {"VYR.FileFormats.XML.Writer", {"TVYRXMLWriter::Create(", "TVYRXMLRawWriter::", "TVYRXMLWellFormedWriter::"}},
      {"VYR.FileFormats.XML", {"TVYRXMLDocument::LoadFromStream(", "TVYRXMLAttributes::GetValueAsVariant(", "TVYRBinaryXMLParser::Parse("}},
      {"VYR.Utils.FileSystem", {"TVYRFileStream::", "vyLongPath("}},
      {"VYR.Utils.FileSystem.Watcher", {"TVYRFileSystemWatcher::", "TVYRDriveManager::"}},
      {"VYR.Utils.Logger", {"LogEntry(", "TVYRLogFile::", "vyGeneralLogFileName"}},
      {"VYR.Utils.Messaging", {"WndCreate(", "TVYRMessaging::"}},
      {"VYR.Utils.RTTI", {"TRTTI::ResolvePropInfo(", "TValueHelper::FromOrdinal(", "typeinfo for HiddenAttribute"}},
      {"VYR.Utils.Stream", {"StreamCopy(", "TVYRStreamHelper::"}},
      {"VYR.Utils.Registry", {"vyRegOpen(", "vyRegKeyDeleteWithSubKeys("}},
      {"VYR.Utils.Shell", {"ShellExecuteEx(", "TVYRRecycleBin::", "TPIDLHelper::", "TVYRShellFolder::"}},
      {"VYR.Utils.Strings", {"vyCompareStrings(", "TVYRStringBuilder::", "TVYRSearchString::", "vyStringToFont("}},
      {"JOV.AudioTypes", {"TJOVStreamInfo::Save(", "TJOVMimeTypes::GetInfo(", "ReplayGainDecodeString("}},
      {"JOV.FileInfo", {"TJOVFileInfo::", "TJOVChapters::SaveToFile(", "FGetFileDateProc"}},
      {"JOV.FileFormats.OGG", {"TJOVOggStream::ReplaceData(", "TJOVOggPage::Construct(", "TJOVOggChapters::Load("}},
      {"JOV.FileFormats.WAV", {"TJOVWaveParser::ParseContent(", "TWaveFileHeader::Build(", "TJOVWaveChunks::Find("}},
      {"JOV.FileFormats.ISO", {"TJOVISOImage::ExtractFile(", "TJOVISOImageStream::CalcSectorOffset(", "TJOVISOFileStream::"}},
      {"JOV.UnZip", {"TUnZip::Find(", "TUnZip::Extract("}},
      {"JOV.FileChangeNotifier", {"TJOVFileChangeNotifier::Renamed(", "FileChangeNotifier("}},
      {"JOV.TimeAccounter", {"TJOVTimeAccounter::SetSpeed("}},
      {"JOV.SubTitles", {"TJOVSubTitles::", "TJOVSubTitlesFormatLRC::IsTime(", "TJOVSubTitlesFormatRepository::GetFormatByExt("}},
      {"JOV.ErrorLog", {"TJOVErrorLog::Reset("}},
      {"JOV.FileInfo.Formatter", {"TJOVFileInfoFormatStringFactory::Instance(", "TJOVFileInfoFormatStringContext::", "TJOVFileInfoPreview::Instance("}},
      {"JOV.RecentList", {"TJOVRecentList::Add(", "TJOVRecentPathList::", "TJOVRecentList::BuildMenu("}},
      {"JOV.Images", {"TJOVImage::Clone(", "TJOVImage::SetSize(", "TJOVImage::TJOVImage("}},
      {"JOV.UI.RatingStars", {"TJOVRatingStars::Intialize(", "TJOVRatingStars::CalculateRatingOnClick("}},
      {"JOV.FileFormats.CUE", {"TJOVCueSheet::SaveToStream(", "TJOVCueSheetParser::", "TJOVCueSheetItem::"}},
      {"JOV.FileFormats.MP4", {"TMP4Container::AdjustPadding(", "TMP4AtomCHPL::Add(", "TMP4AtomList::", "TMP4TrackSeekTable::GetSampleId("}},
      {"WUZ.Core", {"TWUZTagsContainer::", "TWUZTagsManager::", "TagsValidateValue("}},
      {"WUZ.Utils", {"TWUZTagsEncoding::ASCIIOrUTF8ToString(", "TWUZMetaDataResolver::Process("}},
      {"WUZ.Tags", {"TWUZTagFieldMap::Add(", "TWUZTagMappedFiler::EnumValues(", "TagsAppendValue("}},
      {"WUZ.PredefinedValues", {"TWUZGenres::GetGenreID(", "TWUZCustomValues::CheckAdd(", "TWUZMoods::"}},
      {"WUZ.Tags.ID3v1", {"TWUZTagID3v1::Read(", "TWUZTagID3v1::GetTagSize(", "typeinfo for TWUZTagID3v1"}},
      {"WUZ.Tags.ID3v2", {"TWUZTagID3v2::GetTagSize(", "TWUZTagID3v2Reader::Read(", "TID3v2Encoding::DoDecode("}},
      {"WUZ.Tags.APEv2", {"TWUZTagAPEv2::GetTagSize(", "TWUZTagAPEv2Reader::Read(", "TWUZTagAPEv2Writer::Write("}},
      {"WUZ.Tags.VorbisComments", {"TWUZTagVorbisCommentsReader::Read(", "TWUZTagVorbisPicture::Encode(", "TWUZTagVorbisComments::"}},
      {"WUZ.FileFormats.AIFF", {"TAIFFChunks::Read(", "TWUZFileContainerAIFF::"}},
      {"WUZ.FileFormats.Common", {"TWUZTagsContainerCommon::"}},
      {"WUZ.FileFormats.APE", {"TWUZTagsContainerAPE::OldBlocksPerFrame("}},
      {"WUZ.FileFormats.OFR", {"TWUZTagsContainerOptimFROG::"}},
      {"WUZ.FileFormats.TTA", {"TWUZTagsContainerTTA::"}},
      {"WUZ.FileFormats.WV", {"TWUZTagsContainerWavePack4::ReadVersion4(", "TWUZTagsContainerWavePack::"}},
      {"WUZ.FileFormats.MPC", {"TMusePackReplayGainHelper::EncodeGain(", "TWUZTagsContainerMusePack::ReadNumber("}},
      {"WUZ.FileFormats.TAK", {"TWUZTagsContainerTAK::"}},
      {"WUZ.FileFormats.FLAC", {"TFlacBlock::Init(", "TWUZTagsContainerFLAC::", "TWUZTagFlacWriter::WriteFields("}},
      {"WUZ.FileFormats.MP3", {"TMP3Parser::FindFrame(", "TMP3Tables::NearestSampleRate(", "TWUZTagsContainerMP3::"}},
      {"WUZ.FileFormats.OggVorbis", {"TWUZOggVorbisTrack::WriteTag(", "OggVorbisIsTrackBeginsAt(", "TWUZTagsContainerOggVorbis::"}},
      {"WUZ.FileFormats.OPUS", {"TWUZOpusTrack::WriteTag(", "OpusEncodeGain(", "TWUZTagOpusFieldMap::Instance("}},
      {"WUZ.FileFormats.WAV", {"TWUZWaveEditor::ReadInfo(", "TWUZTagsContainerWave::", "TWUZTagWave::"}},
      {"WUZ.FileFormats.WMA", {"WmaDecodeRating(", "TWUZTagsContainerWMA::", "TWUZTagWMAWriter::"}},
      {"WUZ.FileFormats.M4A", {"TWUZM4AAtomXtra::LoadContent(", "TWUZTagsContainerM4A::CreateContainer(", "TWUZM4AFiler::Read("}},
      {"WUZ.Editor", {"TWUZQuickSetMask::ApplyTo(", "TagsTranslateString(", "TWUZQuickSetMaskFieldHelper::All("}},
      {"WUZ.Editor.Tools", {"TWUZInlineExpressions::Evaluate(", "TWUZInlineExpressionsContext::"}},
      {"WUZ.Editor", {"TWUZEditor::SaveTagsToFiles(", "TWUZEditorPageCommon::Assign(", "TagsRemoveID3v1Forcely"}},
      {"WUZ.Editor.Tools", {"TagsAutoNumerate(", "TWUZFileNameGenerator::Generate(", "TWUZCaseSettings::ConfigLoad(",
                               "TWUZAutoTagParser::Parse(", "TagsSaveToFile(", "TrackNumerationFormats"}},
      {"WUZ.Editor", {"TWUZAutoTag::Prepare(", "TagsAutoTagParse("}},
      {"QUVO.UI.CardView", {"TQUVOCardViewSubClassContentViewInfo::CalculateViewItemsPlace(", "vtable for TQUVOCardView"}},
      {"QUVO.UI.PluginList", {"TQUVOPluginList::GetItemByID(", "vtable for TQUVOPluginListNode"}},
      {"QUVO.UI.SearchPathList", {"TQUVOSearchPathList::Load(", "vtable for TQUVOSearchPathListSubClass", "Register("}},
      {"Vcl.Graphics", {"IdentToColor(", "TFont::", "TBrush::", "TPen::", "TCanvas::", "TBitmap::", "TIcon::",
                           "TPicture::", "TStreamAdapter::", "DefFontCharset"}},
  };
  // EXPECT lets the loop go on after a miss, so one run lists every absent name together with its
  // module.
  for (const auto& sample : samples)
    for (const char* name : sample.Names)
      EXPECT_TRUE(HasExportStartingWith(name)) << sample.Module << ": " << name;
}

// Works in two passes: the demangled names are searched for standard library entities, and the raw
// names for GUID constants and import symbols, which are recognised by their prefix.
TEST(Exports, LeakNoStandardLibraryNameAndNoSystemGuid)
{
  const auto& e = LibraryExports();
  ASSERT_FALSE(e.Raw.empty());
  for (const std::string& name : e.Demangled)
  {
    // The entity itself (what stands before its parameter list) must not be the standard
    // library's; standard types as parameters are fine.
    std::string entity = name.substr(0, name.find('('));
    // rfind with position 0 can match at the very start and nowhere else, so it is a "begins with"
    // test: 0 means the prefix is there, npos that it is not. A name like "Load(std::istream&)"
    // has been cut to "Load" by now and passes, while "vtable for std::..." has no parenthesis,
    // stays whole and fails.
    for (const char* prefix : {"std::", "vtable for std::", "typeinfo for std::", "typeinfo name for std::",
             "VTT for std::", "guard variable for std::", "__gnu_cxx::", "__cxxabiv1::"})
      EXPECT_NE(0u, entity.rfind(prefix, 0)) << name;
    // This catches function templates, whose demangled form puts the return type first, so that
    // "std::" no longer stands at the start of the text.
    EXPECT_EQ(std::string::npos, entity.find(" std::")) << name; // e.g. "void std::swap<...>"
  }
  for (const std::string& name : e.Raw)
  {
    // __imp_ is the prefix of the pointers through which imported functions are called. The other
    // prefixes are naming conventions for identifiers, and a constant of the library's own that
    // begins with one of them would fail here too.
    for (const char* prefix : {"IID_", "CLSID_", "GUID_", "FOLDERID_", "LIBID_", "CATID_", "FMTID_", "DIID_",
             "BHID_", "PKEY_", "MEDIASUBTYPE_", "KSDATAFORMAT_", "CGID_", "SID_", "TID_", "__imp_"})
      EXPECT_NE(0u, name.rfind(prefix, 0)) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// The initialisation table against the sources: every module of the library has its row; a
// module's start-up and shutdown steps are declared in its own header; a module whose steps
// run uses only modules whose steps ran before it.

#include "System.Init.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

// A C++ identifier cannot contain @, so the asm label ties this declaration to the exported symbol
// of that exact name. It is the same entry point that the export test looks for in the raw names.
extern "C" const TPackageInfoTable* GetPackageInfoTable() __asm__("@GetPackageInfoTable");

namespace
{
namespace fs = std::filesystem;

// The source tree as this process sees it: a host path lies on drive Z: under Wine.
fs::path SourceRoot()
{
  return fs::path(SourceFile(L"src"));
}

std::string ReadText(const fs::path& APath)
{
  // Binary mode keeps the bytes as they are, with any carriage returns. A file that cannot be
  // opened gives an empty string, and its module is then taken from the file name.
  std::ifstream in(APath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TSourceModule
{
  // A module spread over several files has more than one path here. Sources stays empty for a
  // module made of headers alone, which the start-up test takes as a reason not to demand a row.
  std::vector<fs::path> Headers, Sources;
  std::set<std::string> Includes; // modules named by the includes of its files
};

// The module a file belongs to: its name without the extension, unless its first line names
// another ("// Module VYR.Threading, its lower half: ..." or "// Module VYR.Threading: ..."), as
// the further files of a module spread over several layers do.
std::string ModuleOf(const fs::path& APath, const std::string& AText)
{
  // The name ends at the first comma or colon, since neither is in the character class: "// Module
  // VYR.Threading, its lower half: ..." gives "VYR.Threading". The regex is static because it is
  // used for every file and is costly to build.
  static const std::regex marker("^// Module ([A-Za-z0-9.]+)[,:]");
  std::smatch m;
  // Without a line break find returns npos and the whole text counts as the first line. A carriage
  // return left at the end does no harm, as the pattern is not anchored there.
  std::string first = AText.substr(0, AText.find('\n'));
  // stem() removes the last extension and nothing more, so the dots inside a module name survive:
  // "System.Init.h" becomes "System.Init".
  return std::regex_search(first, m, marker) ? m[1].str() : APath.stem().string();
}

// Every module of src/ with its headers and sources, by module name.
std::map<std::string, TSourceModule> SourceModules()
{
  // The work takes two passes. An include can name a header that the directory walk has not
  // reached yet, so all headers must be known before any include can be turned into a module.
  std::map<std::string, TSourceModule> modules;
  std::map<std::string, std::string> moduleOfHeader; // header name without ".h" -> module
  std::vector<std::pair<std::string, std::string>> texts; // module, text
  for (const auto& entry : fs::recursive_directory_iterator(SourceRoot()))
  {
    const fs::path& p = entry.path();
    if (p.extension() != ".cpp" && p.extension() != ".h")
      continue;
    std::string text = ReadText(p);
    // The module has to be worked out before the text is moved into the list below, which leaves
    // the local string without its contents.
    std::string module = ModuleOf(p, text);
    (p.extension() == ".cpp" ? modules[module].Sources : modules[module].Headers).push_back(p);
    if (p.extension() == ".h")
      moduleOfHeader[p.stem().string()] = module;
    texts.emplace_back(module, std::move(text));
  }
  // Matches quoted includes and captures the name without ".h"; includes in angle brackets are
  // passed over. It is a plain text search, so an include line inside a comment counts as well.
  const std::regex include("#include \"([^\"]+)\\.h\"");
  for (const auto& [module, text] : texts)
    for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it)
    {
      auto found = moduleOfHeader.find((*it)[1]);
      // A header that is a further part of a module counts as that module, not under its own file
      // name. A header from outside src/ keeps the name it was included by; it never gets an entry
      // of its own in the module map.
      std::string used = found != moduleOfHeader.end() ? found->second : (*it)[1].str();
      // Part files of one module include each other and a source includes its own header; neither
      // is a dependency between modules.
      if (used != module)
        modules[module].Includes.insert(used);
    }
  return modules;
}

// The headers of a module as one text.
std::string HeadersText(const TSourceModule& AModule)
{
  // The files are read from disk again on each call, as SourceModules keeps no text. Their order
  // does not matter, because the result is only searched for declarations.
  std::string text;
  for (const fs::path& p : AModule.Headers)
    text += ReadText(p);
  return text;
}

// "VYR.Utils.Strings.TVYREncodings" -> "VYR_Utils_Strings_TVYREncodings"
std::string StepPrefix(std::string AName)
{
  for (char& c : AName)
    if (c == '.')
      c = '_';
  return AName;
}
} // namespace

// Compares the table with the sources in both directions: modules that need a row must have one,
// and every row but the last must lead back to a module whose headers declare just the steps the
// row holds.
TEST(StartUpTable, EveryModuleHasItsRowAndDeclaresItsStepsInItsHeader)
{
  const TPackageInfoTable* table = GetPackageInfoTable();
  auto modules = SourceModules();
  ASSERT_FALSE(modules.empty()) << SourceRoot().string();
  // Only the presence of a name is asked for later, so the index stored here serves as a mere
  // value.
  std::map<std::string, int32_t> rows;
  for (int32_t i = 0; i < table->UnitCount; ++i)
    rows[U8(table->TypeInfo.UnitNames[i])] = i;

  // A row is demanded of modules that have a source file and whose name begins with VYR., JOV. or
  // WUZ.; for others, such as Vcl.Forms or a module of headers alone, the condition holds without
  // one.
  for (const auto& [name, module] : modules)
    EXPECT_TRUE(module.Sources.empty() || (name.rfind("VYR.", 0) != 0 && name.rfind("JOV.", 0) != 0 && name.rfind("WUZ.", 0) != 0) || rows.count(name))
        << name << " has no row in the initialisation table";

  // The loop leaves out the last row, which is the package itself and is checked after the loop.
  // That also keeps the look at row i + 1 inside the table.
  for (int32_t i = 0; i + 1 < table->UnitCount; ++i)
  {
    std::string row = U8(table->TypeInfo.UnitNames[i]);
    // A class row "Module.Class" stands right before its module's row (or before another class
    // row of the same module).
    bool classRow = !modules.count(row);
    // Cutting at the last dot turns a class row into its module: "VYR.Utils.Strings.TVYREncodings"
    // gives "VYR.Utils.Strings".
    std::string module = classRow ? row.substr(0, row.rfind('.')) : row;
    // The test must stop here for an unknown name. Indexing the map with it further down would
    // insert an empty module, and later rows would then take that name for a real one.
    ASSERT_TRUE(modules.count(module)) << row << " names no module of the sources";
    if (classRow)
    {
      std::string next = U8(table->TypeInfo.UnitNames[i + 1]);
      // With the rows M.A, M.B and M, the row M.A is followed by a sibling, as M.B is no module
      // and is cut to M, and the row M.B is followed by M itself. Class rows set apart from their
      // module fail.
      bool sibling = !modules.count(next) && next.substr(0, next.rfind('.')) == module;
      EXPECT_TRUE(next == module || sibling) << row;
    }
    const TPackageUnitEntry& entry = table->UnitInfo[i];
    std::string header = HeadersText(modules[module]);
    // Looks for the literal declaration, for example "void
    // VYR_Utils_Strings_TVYREncodings_ClassConstructor();". The spacing and the empty parentheses
    // have to be exactly so, or the step counts as undeclared.
    auto declares = [&](const char* ASuffix) { return header.find("void " + StepPrefix(row) + ASuffix + "();") != std::string::npos; };
    // Equality makes both mismatches fail: a step in the table that no header declares, and a
    // declared step that the table leaves out.
    EXPECT_EQ(entry.Init != nullptr, declares(classRow ? "_ClassConstructor" : "_Initialization")) << row;
    EXPECT_EQ(entry.FInit != nullptr, declares(classRow ? "_ClassDestructor" : "_Finalization")) << row;
  }
  // The package's own row closes the table, which is what allows the loop above to stop one short.
  EXPECT_STREQ(L"QUVO.Runtime", table->TypeInfo.UnitNames[table->UnitCount - 1]);
}

// For each module with steps, the modules it includes directly must have their first row earlier
// in the table if they have steps too. Pairs listed as exceptions are let through. An include
// reached through another module is not followed.
TEST(StartUpTable, StepsRunAfterTheStepsOfTheModulesTheyUse)
{
  // Modules whose own steps need nothing of an included module's steps.
  struct TStatelessUse
  {
    const char* Module;
    const char* Uses;
    // Shown in the message when the include has gone, so that whoever removes the row sees what it
    // stood for.
    const char* Why;
  };
  const TStatelessUse stateless[] = {
      {"VYR.Utils.Strings", "VYR.Threading", "the encodings' lock is the spin lock, which needs no start-up"},
      {"VYR.Utils.Stream", "VYR.Threading", "its shutdown only gives the readers' kept blocks back to the heap"},
      {"VYR.Utils.Stream", "VYR.Utils.Strings", "its shutdown only gives the readers' kept blocks back to the heap"},
      {"VYR.Graphics.Images", "VYR.Graphics", "registering the formats needs none of the colour tables"},
      {"VYR.Graphics.Ex.Gdip", "VYR.Graphics", "its shutdown frees the painter and the caches, which the later rows never need"},
      {"VYR.Graphics.Ex.Gdip", "VYR.Graphics.Images", "its shutdown frees the painter and the caches, which the later rows never need"},
      {"VYR.Graphics.Ex.Gdip", "VYR.Graphics.Ex", "the render's base classes need no start-up"},
      {"VYR.Graphics.Ex", "VYR.Graphics", "the blend lock, the blur cache and the blend functions need none of the colour tables"},
      {"VYR.Graphics.SkinImage", "VYR.Graphics", "the renderer's lock needs none of the colour tables"},
      {"VYR.Graphics.TextLayout", "VYR.Graphics", "compiling the e-mail pattern needs none of the colour tables"},
      {"Vcl.Controls", "Vcl.Forms", "making the mouse object and dropping the window lookup need neither screen nor application"},
      {"Vcl.Controls", "Vcl.Menus", "making the mouse object and dropping the window lookup need no popup list"},
      {"VYR.UI.Menus", "VYR.UI.Forms", "a menu window only asks the window manager for square corners, which needs no start-up"},
  };

  const TPackageInfoTable* table = GetPackageInfoTable();
  auto modules = SourceModules();
  std::map<std::string, int32_t> firstRow; // a module's class rows come first
  // A start-up step or a shutdown step is enough to put a module in this set, whether it sits in
  // the module's own row or in one of its class rows.
  std::set<std::string> withSteps;
  for (int32_t i = 0; i < table->UnitCount; ++i)
  {
    std::string row = U8(table->TypeInfo.UnitNames[i]);
    // A row that names no module is taken for a class row and credited to the module before its
    // last dot.
    std::string module = modules.count(row) ? row : row.substr(0, row.rfind('.'));
    // emplace does not overwrite, so the lowest index stays: with a class row at 10 and its
    // module's row at 11, the module counts from 10.
    firstRow.emplace(module, i);
    if (table->UnitInfo[i].Init || table->UnitInfo[i].FInit)
      withSteps.insert(module);
  }
  // Keeps the exceptions in step with the sources: once an include disappears, its row here fails
  // until it is taken out, and cannot excuse a later dependency unnoticed.
  for (const TStatelessUse& use : stateless)
    EXPECT_TRUE(modules[use.Module].Includes.count(use.Uses)) << use.Module << " no longer includes " << use.Uses << " (" << use.Why << ")";

  for (const std::string& module : withSteps)
    for (const std::string& used : modules[module].Includes)
    {
      // Nothing is to be checked if the used module has no steps or starts earlier. With the user
      // at row 9, a used module at row 5 passes and one at row 12 needs an exception. Equal rows
      // cannot occur, as a module is never in its own Includes.
      if (!withSteps.count(used) || firstRow[used] < firstRow[module])
        continue;
      bool allowed = false;
      // Both names must match, so an exception covers one direction of one pair and nothing else
      // of either module.
      for (const TStatelessUse& use : stateless)
        allowed |= module == use.Module && used == use.Uses;
      EXPECT_TRUE(allowed) << module << " has steps and uses " << used << ", whose steps run later";
    }
}

namespace
{
// Every file pair of src/ (a header and its source, by file name) with the file pairs its
// includes name.
std::map<std::string, std::set<std::string>> FileIncludes()
{
  // The part files of one module (each names the module in its first line) may include each
  // other's headers: those edges lie inside the module.
  std::map<std::string, std::set<std::string>> graph;
  std::vector<std::pair<fs::path, std::string>> files; // path, text
  std::map<std::string, std::string> moduleOfHeader; // header name without ".h" -> module
  for (const auto& entry : fs::recursive_directory_iterator(SourceRoot()))
    if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
    {
      std::string text = ReadText(entry.path());
      if (entry.path().extension() == ".h")
        moduleOfHeader[entry.path().stem().string()] = ModuleOf(entry.path(), text);
      // The bare index expression creates the node even for a file without includes. The second
      // pass relies on this, as it recognises files of src/ by their presence in the graph. A
      // header and a source of the same name share one node.
      graph[entry.path().stem().string()];
      // The text is moved last, after ModuleOf has read it, and is kept so that the second pass
      // need not open the files again.
      files.emplace_back(entry.path(), std::move(text));
    }
  const std::regex include("#include \"([^\"]+)\\.h\"");
  for (const auto& [p, text] : files)
  {
    const std::string self = p.stem().string(), module = ModuleOf(p, text);
    for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it)
    {
      const std::string used = (*it)[1];
      // A source that includes its own header would be an edge from a node to itself and be
      // reported as a loop. Names outside src/ are dropped too, so every edge leads to an existing
      // node.
      if (used == self || !graph.count(used))
        continue;
      auto found = moduleOfHeader.find(used);
      if (found != moduleOfHeader.end() && found->second == module)
        continue;
      graph[self].insert(used);
    }
  }
  return graph;
}
} // namespace

TEST(SourceLayers, NoFilesIncludeEachOtherInALoop)
{
  // Edges kept on purpose, each with the reason ARCHITECTURE.md gives.
  const std::set<std::pair<std::string, std::string>> kept = {
      {"Vcl.Controls", "Vcl.Forms"}, // a control asks its form, the screen and the application
      {"Vcl.Controls", "Vcl.Menus"}, // a control opens its context menu
  };
  // The graph is built from files, not modules, so a loop is found even where the start-up table
  // has nothing to say about the modules concerned.
  auto graph = FileIncludes();
  ASSERT_FALSE(graph.empty());
  // The kept edges are cut before the search, so a loop that needs one of them is not reported,
  // while an edge in the opposite direction stays and is still followed. Erasing an edge that no
  // longer exists has no effect.
  for (const auto& edge : kept)
    graph[edge.first].erase(edge.second);

  // Depth-first search; a grey node met again closes a loop, reported from there.
  std::map<std::string, int> colour; // 0 white, 1 grey, 2 black
  // Holds the chain of includes from the starting file down to the current one. The grey nodes are
  // exactly the ones in it.
  std::vector<std::string> path;
  std::vector<std::string> loops;
  // The lambda calls itself, so it needs a declared type: a variable declared with auto cannot be
  // used inside its own initialiser.
  std::function<void(const std::string&)> visit = [&](const std::string& ANode) {
    // Marking grey and adding to the path belong together, as do the two matching steps at the
    // end. If they came apart, a grey node might not be found in the path.
    colour[ANode] = 1;
    path.push_back(ANode);
    // A file not seen before has no entry in colour, and the index operator then yields 0, which
    // is white. A black file is finished and is not entered again, so each file is visited once.
    for (const std::string& next : graph[ANode])
      if (colour[next] == 1)
      {
        std::string loop;
        // The loop starts where next stands in the path, not at the path's root. With the path A,
        // B, C and an include of B in C, the text becomes "B -> C -> B", leaving out A, which
        // merely leads there.
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
          loop += *it + " -> ";
        loops.push_back(loop + next);
      }
      else if (colour[next] == 0)
        visit(next);
    path.pop_back();
    // Black is set after all includes have been followed. Meeting this file again by another route
    // is then no loop, just a shared dependency.
    colour[ANode] = 2;
  };
  // One start does not reach every file, so the search begins anew from each file that is still
  // white. Any loop yields at least one report, though loops that share files may not all be
  // listed separately.
  for (const auto& node : graph)
    if (colour[node.first] == 0)
      visit(node.first);
  // The loops are reported after the search, each as a failure of its own; with none found the
  // test passes.
  for (const std::string& loop : loops)
    ADD_FAILURE() << "include loop: " << loop;
}
