// Module WUZ.Editor, its quick-set mask: a tag-shaped record that says which of its fields go into
// other tags and how (only into empty fields, with inline expressions evaluated against each
// target, with letter case or script converted), and the routines that convert a value. The
// editor itself is in WUZ.Editor.h, a layer above.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "JOV.FileInfo.h"
#include "WUZ.Core.h"

// ---------------------------------------------------------------------------------------------
// Value conversion

enum TWUZEditorCaseMode { tecmNone, tecmAllWordUpper, tecmFirstWordUpper, tecmUpper, tecmLower };
enum TWUZEditorTransliterateMode { tetmNone, tetmTranslit, tetmDetranslit };

// Converts the letter case first, then the script (Cyrillic to Latin letters and back).
VYR_API void TagsTranslateString(String& S, TWUZEditorCaseMode ACaseMode, TWUZEditorTransliterateMode ATransliterateMode);
// A value beginning with "=" is an inline expression.
VYR_API bool TagsIsExpression(const String& S);
// With a tag, an inline expression evaluated for it (the text after "=", with ACurrentValue as
// %Value); otherwise AValue unchanged. Errors of the expression's functions pass to the caller.
VYR_API String TagsSetValue(const String& AValue, const String& ACurrentValue, TJOVCustomFileInfo* ATag,
    int32_t AFileNumber, int32_t AFileTotal);

// ---------------------------------------------------------------------------------------------
// The mask

// The fields a mask applies; the ordinal is the bit number.
enum TWUZQuickSetMaskField : uint8_t
{
  qsAlbum, qsArtist, qsComment, qsGenre, qsTitle, qsYear, qsLyrics, qsComposer, qsCopyright, qsLink,
  qsAlbumArtist, qsDiskNumber, qsDiskTotal, qsTrackNumber, qsTrackTotal, qsPublisher, qsBPM, qsTrackGain,
  qsAlbumGain, qsTrackPeak, qsAlbumPeak, qsEncodedBy, qsMood, qsPartOfCompilation, qsISRC, qsCatalog,
  qsLyricist, qsConductor, qsRating, qsKey
};
// Stored in 4 bytes: the whole set is 0x3FFFFFFF.
using TWUZQuickSetMaskFields = TSet<TWUZQuickSetMaskField, 30, uint32_t>;
static_assert(sizeof(TWUZQuickSetMaskFields) == 4);

class VYR_API TWUZQuickSetMaskFieldHelper
{
public:
  // The record's property name of the field ("Date" for qsYear).
  static String GetName(TWUZQuickSetMaskField AField);
  // Every field.
  static TWUZQuickSetMaskFields All();
};

class VYR_API TWUZQuickSetMask : public TWUZTag
{
  VYR_CLASS(TWUZQuickSetMask, TWUZTag)
public:
  TWUZQuickSetMask() = default;

  // ApplyTo without a context: values beginning with "=" are copied as they are.
  void ApplyTo(TWUZTag* ATarget, TWUZEditorCaseMode ACaseMode, TWUZEditorTransliterateMode ATransliterateMode);
  // Writes the selected fields into ATarget (nothing for nil). Text values that are inline
  // expressions are evaluated with AContext as the record and the target's current value as
  // %Value when a context is given; then case and script are converted. Numbers (BPM, rating,
  // part of compilation) are copied as they are. With OnlyEmptyFields only empty texts and zero
  // numbers of the target are written; with SyncCustomFields the target loses the custom fields
  // the mask lacks.
  void ApplyTo(TWUZTag* ATarget, TWUZEditorCaseMode ACaseMode, TWUZEditorTransliterateMode ATransliterateMode,
      TJOVCustomFileInfo* AContext, int32_t AFileNumber, int32_t AFileTotal);
  // Converts the case of the selected fields of the mask itself.
  void ChangeCase(TWUZEditorCaseMode ACaseMode);
  // The record's Clear, then no fields and both switches off.
  void Clear() override;

  TWUZQuickSetMaskFields Fields() const { return FFields; }
  void SetFields(TWUZQuickSetMaskFields AValue) { FFields = AValue; }
  bool OnlyEmptyFields() const { return FOnlyEmptyFields; }
  void SetOnlyEmptyFields(bool AValue) { FOnlyEmptyFields = AValue; }
  bool SyncCustomFields() const { return FSyncCustomFields; }
  void SetSyncCustomFields(bool AValue) { FSyncCustomFields = AValue; }

protected:
  // The custom-field step of ApplyTo: deletes, from the last to the first, every target field
  // whose name the mask has no field of (ignoring case).
  virtual void DoApplyTo(TJOVFileInfoCustomFields* ATargetFields);
  // From another mask the fields and switches follow the record's values.
  void DoAssign(TJOVCustomFileInfo* ASource) override;

private:
  TWUZQuickSetMaskFields FFields;
  bool FSyncCustomFields = false;
  bool FOnlyEmptyFields = false;
};
