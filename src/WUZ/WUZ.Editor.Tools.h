// The tag editor's tools: track numbering, case settings, file names from templates and tags from
// file names. They work on the editor's mask (WUZ.Editor.Mask.h); the inline-expression engine
// they share with the mask is in WUZ.Editor.Tools.Expressions.h.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "VYR.Expressions.h"
#include "JOV.FileInfo.Formatter.h"
#include "JOV.RecentList.h"
#include "WUZ.Editor.Mask.h"
#include "WUZ.Editor.Tools.Expressions.h"

#include <functional>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Track numbering

enum TWUZEditorNumerationFormat { tnX, tnXX, tnXX_XX, tnXXX, tnXXX_XXX, tnXXXX, tnXXXX_XXXX };

// The display texts of the formats, in their order: "X", "XX", "XX/XX" ...
VYR_API extern const wchar_t* const TrackNumerationFormats[7];

// Writes the Track field of the tag in the format. A negative number or total stands for the
// tag's own one; without a total the two-part formats drop it. True when the field changed;
// false also when no number is known.
VYR_API bool TagsAutoNumerate(TJOVCustomFileInfo* ATag, TWUZEditorNumerationFormat AFormat, int32_t ANumber, int32_t ATotal);

// ---------------------------------------------------------------------------------------------
// Case-conversion settings

class TVYRIniFile;

// The stored choices of the case-conversion dialog.
struct VYR_API TWUZCaseSettings
{
  TWUZQuickSetMaskFields ApplyToFields;
  String ApplyToTags;
  TWUZEditorCaseMode CaseMode = tecmNone;
  TWUZEditorTransliterateMode TransliterateMode = tetmNone;

  // No fields, no tags, both modes at their first value.
  static TWUZCaseSettings Create();
  // Missing or damaged keys give the values of Create; modes are clamped to their range and
  // field bits the set lacks are dropped.
  void ConfigLoad(TVYRIniFile* AIniFile, const String& ASection);
  void ConfigSave(TVYRIniFile* AIniFile, const String& ASection) const;
};

// ---------------------------------------------------------------------------------------------
// File names from templates

// Hands out shuffled numbers for the Random function of file-name templates.
struct IWUZRandomizer : IUnknown
{
  virtual int32_t STDMETHODCALLTYPE GetIndex(int32_t AIndex) = 0;
};
VYR_DECLARE_IID(IWUZRandomizer, 0x6B0E3F52, 0x1C7A, 0x4D89, 0x9E, 0x14, 0x3A, 0x57, 0xC2, 0x8D, 0x60, 0xB1)

// The numbers 1 to N in random order: GetIndex(i) is the i-th of them for 1 <= i <= N, else i.
class VYR_API TWUZRandomizer : public TInterfacedObject, public IWUZRandomizer
{
  VYR_CLASS(TWUZRandomizer, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IWUZRandomizer)
  VYR_INTERFACES_END
public:
  explicit TWUZRandomizer(int32_t ACount);
  ~TWUZRandomizer() override;

  int32_t STDMETHODCALLTYPE GetIndex(int32_t AIndex) override;

private:
  TList* FList = nullptr;
};

// The context of a file-name template: counts the macros evaluated and those that were empty.
class VYR_API TWUZFileNameFormatStringFactoryContext : public TJOVFileInfoFormatStringContext
{
  VYR_CLASS(TWUZFileNameFormatStringFactoryContext, TJOVFileInfoFormatStringContext)
public:
  TWUZFileNameFormatStringFactoryContext() = default;

  bool ValidateFileNames() const { return FValidateFileNames; }
  void SetValidateFileNames(bool AValue) { FValidateFileNames = AValue; }
  int32_t MacroCount() const { return FMacroCount; }
  void SetMacroCount(int32_t AValue) { FMacroCount = AValue; }
  int32_t EmptyMacroCount() const { return FEmptyMacroCount; }
  void SetEmptyMacroCount(int32_t AValue) { FEmptyMacroCount = AValue; }
  const TComPtr<IWUZRandomizer>& Randomizer() const { return FRandomizer; }
  void SetRandomizer(const TComPtr<IWUZRandomizer>& AValue) { FRandomizer = AValue; }

private:
  bool FValidateFileNames = false;
  int32_t FMacroCount = 0;
  int32_t FEmptyMacroCount = 0;
  TComPtr<IWUZRandomizer> FRandomizer;
};

// A macro of a file-name template: its value made a valid file name ("_" for forbidden
// characters) when the context asks so, and counted.
class VYR_API TWUZFileNameFormatStringFactoryEvalMacroFunc : public TVYRFormatStringMacroEvalFunction
{
  VYR_CLASS(TWUZFileNameFormatStringFactoryEvalMacroFunc, TVYRFormatStringMacroEvalFunction)
public:
  using TVYRFormatStringMacroEvalFunction::TVYRFormatStringMacroEvalFunction;

  Variant EvalProc(TObject* AContext, TVYRExpressionElements* AParams) override;
};

// The metadata dialect for file names: macros counted and validated, Random() from the
// context's randomizer.
class VYR_API TWUZFileNameFormatStringFactory : public TJOVFileInfoFormatStringFactory
{
  VYR_CLASS(TWUZFileNameFormatStringFactory, TJOVFileInfoFormatStringFactory)
public:
  TWUZFileNameFormatStringFactory() = default;

  TVYRFormatStringMacroEvalFunction* CreateMacroEvalFunction(const String& AName,
      const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory) override;
  // Without an argument and with a randomizer in the context: the randomizer's number for the
  // file number; otherwise the inherited Random([n]).
  Variant FunctionRandom(TObject* AContext, TVYRExpressionElements* AParams) override;
};

// Makes file names (with sub-folders written literally in the template) from a template and a
// record. A template that gives nothing, or raises, gives the file's own name.
class VYR_API TWUZFileNameGenerator : public TObject
{
  VYR_CLASS(TWUZFileNameGenerator, TObject)
public:
  TWUZFileNameGenerator();
  ~TWUZFileNameGenerator() override;

  void SetTemplate(const String& AValue);
  // The name with the record's extension; no folder in front.
  String Generate(TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber, int32_t AFileTotal);
  // The file's record read through the tags manager; a file that cannot be read gives
  // AFileName unchanged.
  String Generate(const String& AFileName, int32_t AFileNumber, int32_t AFileTotal);

  const String& Template() const { return FTemplate; }
  TWUZEditorCaseMode CaseMode() const { return FCaseMode; }
  void SetCaseMode(TWUZEditorCaseMode AValue) { FCaseMode = AValue; }
  TWUZEditorTransliterateMode TransliterateMode() const { return FTransliterateMode; }
  void SetTransliterateMode(TWUZEditorTransliterateMode AValue) { FTransliterateMode = AValue; }
  const TComPtr<IWUZRandomizer>& Randomizer() const { return FRandomizer; }
  void SetRandomizer(const TComPtr<IWUZRandomizer>& AValue) { FRandomizer = AValue; }
  bool ReplaceCaseSensitive() const { return FReplaceCaseSensitive; }
  void SetReplaceCaseSensitive(bool AValue) { FReplaceCaseSensitive = AValue; }
  const String& ReplaceWith() const { return FReplaceWith; }
  void SetReplaceWith(const String& AValue) { FReplaceWith = AValue; }
  // Empty: nothing is replaced.
  const String& ReplaceWhat() const { return FReplaceWhat; }
  void SetReplaceWhat(const String& AValue) { FReplaceWhat = AValue; }

private:
  TWUZEditorCaseMode FCaseMode = tecmNone;
  TJOVFileInfoFormatString* FCompiledTemplate = nullptr;
  TWUZFileNameFormatStringFactory* FFactory = nullptr;
  TComPtr<IWUZRandomizer> FRandomizer;
  bool FReplaceCaseSensitive = false;
  String FReplaceWith;
  String FReplaceWhat;
  String FTemplate;
  TWUZEditorTransliterateMode FTransliterateMode = tetmNone;
};

// One generator for one name.
VYR_API String TagsGenerateFileName(const String& ATemplate, TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber,
    int32_t AFileTotal, const TComPtr<IWUZRandomizer>& ARandomizer);

// ---------------------------------------------------------------------------------------------
// Tags from file names

// Reads field values out of a file name by a template such as '%artist%\%album%\%track% - %title%':
// "\" parts are matched from the end, macro names ignore case, literals are searched ignoring
// case. Used for one parse.
class VYR_API TWUZAutoTagParser : public TObject
{
  VYR_CLASS(TWUZAutoTagParser, TObject)
public:
  struct TValue
  {
    String Name;
    String Value;
  };

  TWUZAutoTagParser() = default;

  // Empties the mask, then fills the fields the template names.
  void Parse(const String& ATemplate, const String& AText, TWUZQuickSetMask* AMask);
  void ParsePart(const String& ATemplatePart, const String& ATextPart, TWUZQuickSetMask* AMask);
  void PopulateFields(TWUZQuickSetMask* AMask);
  // The 1-based position of APart in AText from AStart on, ignoring case; 0 when absent. An
  // empty part is found at the end of the text.
  int32_t PosEx(const String& APart, const String& AText, int32_t AStart);

  std::vector<TValue>& Values() { return FValues; }
  int32_t TextLength() const { return FTextLength; }
  const std::vector<String>& Parts() const { return FParts; }

private:
  std::vector<TValue> FValues;
  int32_t FTextLength = 0;
  std::vector<String> FParts;
};

// ---------------------------------------------------------------------------------------------
// Small tools of the editor

// The error line of a failed save: the message, then " (", the file name, ")" unless the
// message names the file already.
VYR_API String TagsBuildLogEntry(const String& AMessage, const String& AFileName);
// The record written into every tag of the file; false for a file no container takes and for a
// failed save (never raises for those).
VYR_API bool TagsSaveToFile(const String& AFileName, TJOVFileInfo* AFileInfo);
