/*
 * Numbers tracks, stores case settings, builds file names from tag templates and reads tags back
 * out of file names. The name generator compiles its template once and evaluates it with a context
 * that counts macros and empty macros, then uses these counts to choose between the result and the
 * file's own name. After that come replacement, case and script conversion, and path validation,
 * in this order. The parser works the other way: it splits template and path into folders, matches
 * them from the end and fills a quick-set mask.
 */
#include "WUZ.Editor.Tools.h"

#include "WUZ.Utils.h"

#include "VYR.Classes.Collections.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.RTTI.h"
#include "VYR.Utils.Strings.h"

#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZRandomizer, TInterfacedObject)
VYR_IMPLEMENT_CLASS_F(TWUZFileNameFormatStringFactoryContext, TJOVFileInfoFormatStringContext,
    &PlainFactory<TWUZFileNameFormatStringFactoryContext>)
VYR_IMPLEMENT_CLASS(TWUZFileNameFormatStringFactoryEvalMacroFunc, TVYRFormatStringMacroEvalFunction)
VYR_IMPLEMENT_CLASS_F(TWUZFileNameFormatStringFactory, TJOVFileInfoFormatStringFactory,
    &PlainFactory<TWUZFileNameFormatStringFactory>)
VYR_IMPLEMENT_CLASS_F(TWUZFileNameGenerator, TObject, &PlainFactory<TWUZFileNameGenerator>)
VYR_IMPLEMENT_CLASS_F(TWUZAutoTagParser, TObject, &PlainFactory<TWUZAutoTagParser>)

const wchar_t* const TrackNumerationFormats[7] = {L"X", L"XX", L"XX/XX", L"XXX", L"XXX/XXX", L"XXXX", L"XXXX/XXXX"};


// ---------------------------------------------------------------------------------------------
// Track numbering

namespace
{

// The integer of a track number or total text, 0 when it is none.
int32_t TrackValue(const String& AText)
{
  int32_t value = 0;
  // The whole trimmed text must be a number: " 07 " gives 7, "7/12" gives 0.
  return TryStrToInt(Trim(AText), value) ? value : 0;
}

String PaddedNumber(int32_t AValue, int32_t ADigits)
{
  String text = IntToStr(AValue);
  // Pads but never cuts: 7 with 3 digits gives "007", 1234 stays "1234". The zeros go in front of
  // the whole text, so AValue must not be negative; TagsAutoNumerate sees to that.
  if (static_cast<int32_t>(text.size()) < ADigits)
    text.insert(0, static_cast<size_t>(ADigits) - text.size(), L'0');
  return text;
}

} // namespace

bool TagsAutoNumerate(TJOVCustomFileInfo* ATag, TWUZEditorNumerationFormat AFormat, int32_t ANumber, int32_t ATotal)
{
  // A negative argument means that the value is taken from the tag itself.
  if (ANumber < 0)
    ANumber = TrackValue(ATag->TrackNumber());
  if (ATotal < 0)
    ATotal = TrackValue(ATag->TrackTotal());
  // Without a total the paired formats fall back to their single form: number 5 with tnXXX_XXX and
  // total 0 gives "005", with total 12 it gives "005/012".
  if (ATotal <= 0)
  {
    if (AFormat == tnXX_XX)
      AFormat = tnXX;
    else if (AFormat == tnXXX_XXX)
      AFormat = tnXXX;
    else if (AFormat == tnXXXX_XXXX)
      AFormat = tnXXXX;
  }
  // Still negative only when the tag's own text is a negative number such as "-3"; 0 passes.
  if (ANumber < 0)
    return false;

  String text;
  switch (AFormat)
  {
    case tnX: text = IntToStr(ANumber); break;
    case tnXX: text = vyFormatTrackNo(ANumber); break;
    case tnXX_XX: text = vyFormatTrackNo(ANumber) + L"/" + vyFormatTrackNo(ATotal); break;
    case tnXXX: text = PaddedNumber(ANumber, 3); break;
    case tnXXX_XXX: text = PaddedNumber(ANumber, 3) + L"/" + PaddedNumber(ATotal, 3); break;
    case tnXXXX: text = PaddedNumber(ANumber, 4); break;
    case tnXXXX_XXXX: text = PaddedNumber(ANumber, 4) + L"/" + PaddedNumber(ATotal, 4); break;
    // An unknown format yields the present text, so the comparison below returns false and the tag
    // is left alone.
    default: text = ATag->Track(); break;
  }
  // True is returned only when the track text really changes, so a caller can tell whether the tag
  // was modified.
  if (text == ATag->Track())
    return false;
  ATag->SetTrack(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZCaseSettings

namespace
{

// A missing or non-numeric entry gives 0, which is the "none" member of both modes. Other values
// are forced into the range: with AMax 4, "9" gives 4 and "-1" gives 0.
int32_t ReadClamped(TVYRIniFile* AIniFile, const String& ASection, const String& AKey, int32_t AMax)
{
  String text;
  int32_t value = 0;
  if (!AIniFile->ReadStringEx(ASection, AKey, text) || !TryStrToInt(Trim(text), value))
    return 0;
  return std::clamp(value, 0, AMax);
}

} // namespace

TWUZCaseSettings TWUZCaseSettings::Create()
{
  return TWUZCaseSettings();
}

void TWUZCaseSettings::ConfigLoad(TVYRIniFile* AIniFile, const String& ASection)
{
  ApplyToTags = AIniFile->ReadString(ASection, L"ApplyToTags", String());
  // The file holds ordinals, and the limit passed must be the last enumerator. Reordering the
  // modes would change the meaning of saved settings.
  CaseMode = static_cast<TWUZEditorCaseMode>(ReadClamped(AIniFile, ASection, L"CaseMode", tecmLower));
  TransliterateMode =
      static_cast<TWUZEditorTransliterateMode>(ReadClamped(AIniFile, ASection, L"TransliterateMode", tetmDetranslit));

  // Cleared first, so an absent entry or one shorter than the set's 4 bytes leaves no field
  // selected.
  ApplyToFields.Clear();
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  if (AIniFile->ReadStream(ASection, L"ApplyToFields", stream.Get()) && stream->Size() >= 4)
  {
    TWUZQuickSetMaskFields fields;
    std::memcpy(&fields, stream->Memory(), sizeof(fields));
    // The stored word may carry bits the set has no members for: they are dropped.
    ApplyToFields = fields * TWUZQuickSetMaskFieldHelper::All();
  }
}

void TWUZCaseSettings::ConfigSave(TVYRIniFile* AIniFile, const String& ASection) const
{
  AIniFile->WriteString(ASection, L"ApplyToTags", ApplyToTags);
  AIniFile->WriteInteger(ASection, L"CaseMode", static_cast<int32_t>(CaseMode));
  AIniFile->WriteInteger(ASection, L"TransliterateMode", static_cast<int32_t>(TransliterateMode));
  // The raw bytes of the set are written, with the ordinal as the bit number. Album (bit 0) and
  // Genre (bit 3) make the word 0x00000009, stored as 09 00 00 00. The order of
  // TWUZQuickSetMaskField is therefore part of the file format.
  AIniFile->WriteString(ASection, L"ApplyToFields", TVYRHexcode::Encode(&ApplyToFields, sizeof(ApplyToFields)));
}

// ---------------------------------------------------------------------------------------------
// TWUZRandomizer

TWUZRandomizer::TWUZRandomizer(int32_t ACount)
{
  FList = New<TList>();
  // The list slots hold the numbers themselves, cast to pointers; they must never be dereferenced
  // or freed.
  for (intptr_t i = 1; i <= ACount; ++i)
    FList->Add(reinterpret_cast<void*>(i));
  TVYRListHelper(FList).Shuffle();
}

TWUZRandomizer::~TWUZRandomizer()
{
  FreeAndNil(FList);
}

int32_t STDMETHODCALLTYPE TWUZRandomizer::GetIndex(int32_t AIndex)
{
  // Positions count from 1. If 1, 2, 3 were shuffled to 3, 1, 2, then index 1 gives 3 and index 2
  // gives 1. An index outside the list, such as 4, comes back unchanged. The order is fixed at
  // construction, so a repeated call gives the same answer.
  if (AIndex >= 1 && AIndex <= FList->Count())
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(FList->Items(AIndex - 1)));
  return AIndex;
}

// ---------------------------------------------------------------------------------------------
// The file-name dialect

Variant TWUZFileNameFormatStringFactoryEvalMacroFunc::EvalProc(TObject* AContext, TVYRExpressionElements* AParams)
{
  Variant value = TVYRFormatStringMacroEvalFunction::EvalProc(AContext, AParams);
  if (!AContext || !AContext->InheritsFrom(TWUZFileNameFormatStringFactoryContext::StaticClass()))
    return value;
  auto* context = static_cast<TWUZFileNameFormatStringFactoryContext*>(AContext);
  String text = value.AsString();
  // Each macro's value is validated on its own, before it joins the rest of the name. Separators
  // written in the template itself are therefore not touched by this step.
  if (context->ValidateFileNames())
    text = vyValidateFileName(text, L'_');
  // Tested after validation, so a value that validation leaves empty counts as empty too. Generate
  // compares this count with the one below.
  if (text.empty())
    context->SetEmptyMacroCount(context->EmptyMacroCount() + 1);
  context->SetMacroCount(context->MacroCount() + 1);
  return Variant(text);
}

// Gives the macros created by this factory the counting evaluation above. Without it both counts
// would stay 0 and Generate could not tell that all macros were empty.
TVYRFormatStringMacroEvalFunction* TWUZFileNameFormatStringFactory::CreateMacroEvalFunction(const String& AName,
    const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory)
{
  return New<TWUZFileNameFormatStringFactoryEvalMacroFunc>(AName, AMacroProc, ACategory);
}

Variant TWUZFileNameFormatStringFactory::FunctionRandom(TObject* AContext, TVYRExpressionElements* AParams)
{
  // Only the call without arguments uses the shared shuffled order, so files numbered within its
  // range get different numbers. With arguments or without a randomizer the inherited function
  // answers.
  if (AParams->Count() == 0 && AContext && AContext->InheritsFrom(TWUZFileNameFormatStringFactoryContext::StaticClass()))
  {
    auto* context = static_cast<TWUZFileNameFormatStringFactoryContext*>(AContext);
    if (context->Randomizer())
      return Variant(context->Randomizer()->GetIndex(context->GetFileNumber()));
  }
  return TJOVFileInfoFormatStringFactory::FunctionRandom(AContext, AParams);
}

// ---------------------------------------------------------------------------------------------
// TWUZFileNameGenerator

TWUZFileNameGenerator::TWUZFileNameGenerator()
{
  FFactory = New<TWUZFileNameFormatStringFactory>();
}

TWUZFileNameGenerator::~TWUZFileNameGenerator()
{
  // The compiled template was made by the factory, so it is freed before it.
  FreeAndNil(FCompiledTemplate);
  FreeAndNil(FFactory);
}

void TWUZFileNameGenerator::SetTemplate(const String& AValue)
{
  if (AValue == FTemplate)
    return;
  // Leaves the pointer null, so an empty template means "no template" and Generate keeps the
  // file's own name.
  FreeAndNil(FCompiledTemplate);
  FTemplate = AValue;
  if (!FTemplate.empty())
    FCompiledTemplate = FFactory->Compile(FTemplate, true);
}

String TWUZFileNameGenerator::Generate(TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber, int32_t AFileTotal)
{
  const String ownName = vyExtractFileNameWithoutExt(AFileInfo->FileName());
  String name;
  bool evaluated = false;
  if (FCompiledTemplate)
  {
    try
    {
      TFreeGuard<TWUZFileNameFormatStringFactoryContext> context(New<TWUZFileNameFormatStringFactoryContext>());
      context->SetValidateFileNames(true);
      context->SetRandomizer(FRandomizer);
      context->Initialize(AFileInfo, AFileNumber, AFileTotal, String());
      name = FCompiledTemplate->Evaluate(context.Get()).AsString();
      // The result is rejected only if every macro was empty: with two macros, one empty is
      // accepted (1 < 2), two are not (2 < 2). A template without macros is plain text and counts
      // when it differs from the own name.
      if (context->MacroCount() > 0)
        evaluated = context->EmptyMacroCount() < context->MacroCount();
      else
        evaluated = name != ownName;
    }
    catch (const Exception&)
    {
      // An error in the template's functions does not reach the caller; the file keeps its own
      // name as the starting point.
      evaluated = false;
    }
  }
  if (!evaluated)
    name = ownName;
  // Runs on the fallback name as well, and before the case conversion, so FReplaceWhat is compared
  // with the name as the template produced it.
  if (!FReplaceWhat.empty())
    name = vyStringReplace(name, FReplaceWhat, FReplaceWith, !FReplaceCaseSensitive, false);
  TagsTranslateString(name, FCaseMode, FTransliterateMode);
  // Must follow replacement and conversion, because both can bring in new characters.
  name = vyValidateSubPath(name);
  // Keeps the result relative. With %Genre\%Title and an empty genre the name can begin with "\",
  // as in "\Song", which becomes "Song".
  while (!name.empty() && name.front() == L'\\')
    name.erase(0, 1);
  // The extension comes from the file, so a template must not contain it, and neither replacement
  // nor case conversion changes it.
  return name + vyExtractFileExt(AFileInfo->FileName());
}

String TWUZFileNameGenerator::Generate(const String& AFileName, int32_t AFileNumber, int32_t AFileTotal)
{
  TWUZTag* tag = nullptr;
  // Without a readable tag the name comes back exactly as given, with its path and without
  // replacement or conversion.
  if (!TagsManager()->GetInfo(AFileName, tag))
    return AFileName;
  TFreeGuard<TWUZTag> guard(tag);
  return Generate(tag, AFileNumber, AFileTotal);
}

String TagsGenerateFileName(const String& ATemplate, TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber,
    int32_t AFileTotal, const TComPtr<IWUZRandomizer>& ARandomizer)
{
  // The template is compiled anew for each call; for many files, keeping one generator saves that
  // work.
  TFreeGuard<TWUZFileNameGenerator> generator(New<TWUZFileNameGenerator>());
  generator->SetRandomizer(ARandomizer);
  generator->SetTemplate(ATemplate);
  return generator->Generate(AFileInfo, AFileNumber, AFileTotal);
}

// ---------------------------------------------------------------------------------------------
// TWUZAutoTagParser

void TWUZAutoTagParser::Parse(const String& ATemplate, const String& AText, TWUZQuickSetMask* AMask)
{
  // The selection and the old values both go first, so that nothing from an earlier parse is left
  // in the mask.
  AMask->SetFields(TWUZQuickSetMaskFields());
  AMask->ClearData();
  std::vector<String> templateParts;
  std::vector<String> textParts;
  vyExplodeString(ATemplate, L"\\", templateParts);
  vyExplodeString(AText, L"\\", textParts);
  // Pairs the parts from the end: "%artist%\%title%" against "D:\Music\Name\Song" matches title
  // with "Song", then artist with "Name". Folders left over on either side are ignored.
  for (size_t t = templateParts.size(), x = textParts.size(); t > 0 && x > 0; --t, --x)
    ParsePart(templateParts[t - 1], textParts[x - 1], AMask);
}

void TWUZAutoTagParser::ParsePart(const String& ATemplatePart, const String& ATextPart, TWUZQuickSetMask* AMask)
{
  // PosEx relies on this length, so it must be set before the first search.
  FTextLength = static_cast<int32_t>(ATextPart.size());
  if (ATemplatePart.empty())
    return;
  FParts.clear();
  // Splitting at "%" puts literal text at even indexes and macro names at odd ones: "%track% -
  // %title%" gives "", "track", " - ", "title", "". Against "07 - Song" the " - " is found at 3,
  // so track is "07"; the search goes on at 6, and title is "Song".
  vyExplodeString(ATemplatePart, L"%", FParts);
  FValues.assign(FParts.size() / 2, TValue());

  int32_t position = 1;
  if (FParts.size() > 1 && !FParts[0].empty())
  {
    // Literal text before the first macro may stand anywhere in the part, and what precedes it is
    // skipped. If it is absent, this part sets no fields.
    const int32_t found = PosEx(FParts[0], ATextPart, 1);
    if (found == 0)
      return;
    position = found + static_cast<int32_t>(FParts[0].size());
  }
  for (size_t i = 1; i < FParts.size(); ++i)
  {
    TValue& value = FValues[(i - 1) / 2];
    if (i % 2 == 1)
    {
      value.Name = FParts[i];
      continue;
    }
    const int32_t found = PosEx(FParts[i], ATextPart, position);
    // When the literal is not found, the macro's value stays empty and the next literal is
    // searched from the same position.
    if (found > 0)
    {
      value.Value = Trim(ATextPart.substr(static_cast<size_t>(position - 1), static_cast<size_t>(found - position)));
      position = found + static_cast<int32_t>(FParts[i].size());
    }
  }
  PopulateFields(AMask);
}

void TWUZAutoTagParser::PopulateFields(TWUZQuickSetMask* AMask)
{
  struct TMacro
  {
    const wchar_t* Name;
    const wchar_t* Property;
    TWUZQuickSetMaskField Field;
  };
  static const TMacro Macros[] = {{L"album", L"Album", qsAlbum}, {L"albumartist", L"AlbumArtist", qsAlbumArtist},
      {L"artist", L"Artist", qsArtist}, {L"genre", L"Genre", qsGenre}, {L"title", L"Title", qsTitle},
      {L"totaltracks", L"TrackTotal", qsTrackTotal}, {L"track", L"TrackNumber", qsTrackNumber},
      {L"year", L"Date", qsYear}};
  // A name missing from the table is ignored, so a template can use one to skip text. If a name
  // occurs twice, the later value replaces the earlier one.
  for (const TValue& value : FValues)
    for (const TMacro& macro : Macros)
      if (vySameText(value.Name, macro.Name))
      {
        // The property is found by its name at run time, so renaming one in the record means
        // changing the table too.
        TRTTI::SetPropValue(AMask, macro.Property, value.Value);
        AMask->SetFields(AMask->Fields() + macro.Field);
        break;
      }
}

int32_t TWUZAutoTagParser::PosEx(const String& APart, const String& AText, int32_t AStart)
{
  // No literal after a macro means that it takes the rest of the text. In "%artist%%title%" artist
  // therefore gets everything and title stays empty.
  if (APart.empty())
    return FTextLength + 1;
  const int32_t length = std::min(FTextLength, static_cast<int32_t>(AText.size()));
  const int32_t partLength = static_cast<int32_t>(APart.size());
  if (AStart < 1 || AStart > length)
    return 0;
  // Positions count from 1, and the bound keeps the compared piece at full length: a part of 3
  // characters in a text of 9 is last tried at 7.
  for (int32_t p = AStart; p + partLength - 1 <= length; ++p)
    if (vySameText(AText.substr(static_cast<size_t>(p - 1), static_cast<size_t>(partLength)), APart))
      return p;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Small tools

String TagsBuildLogEntry(const String& AMessage, const String& AFileName)
{
  // The file is added only if the message does not mention its name yet; the search is
  // case-sensitive.
  if (AMessage.find(vyExtractFileName(AFileName)) != String::npos)
    return AMessage;
  return AMessage + L" (" + AFileName + L")";
}

bool TagsSaveToFile(const String& AFileName, TJOVFileInfo* AFileInfo)
{
  TWUZTagsContainer* container = nullptr;
  if (!TagsManager()->Find(AFileName, container, nullptr))
    return false;
  // Find hands over the container, which must live until SafeSave has returned.
  TFreeGuard<TWUZTagsContainer> guard(container);
  // Each tag in the container receives the same data, so that they agree after saving.
  for (int32_t i = 0; i < container->GetCount(); ++i)
    container->GetTagItem(i)->Assign(AFileInfo);
  return container->SafeSave();
}
