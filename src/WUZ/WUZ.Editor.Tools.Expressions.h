// Module WUZ.Editor.Tools, its inline-expression engine: values written as "=" and a metadata
// template ("=%Up(%Value)") are evaluated against the tag being saved, with one process-wide
// factory and cache. The mask (WUZ.Editor.Mask.h) evaluates through it; the other tools are in
// WUZ.Editor.Tools.h, a layer above.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "VYR.Expressions.h"
#include "JOV.FileInfo.Formatter.h"
#include "JOV.RecentList.h"

#include <functional>

// An inline expression's context: the record and the current value of the field being computed
// (%Value).
class VYR_API TWUZInlineExpressionsContext : public TJOVFileInfoFormatStringContext
{
  VYR_CLASS(TWUZInlineExpressionsContext, TJOVFileInfoFormatStringContext)
public:
  const String& Value() const { return FValue; }
  void SetValue(const String& AValue) { FValue = AValue; }

private:
  String FValue;
};

// The metadata dialect plus CleanTitle, CueSheet and Value, used through its class state: the
// factory, a cache of 255 compiled expressions and a list of the ten most recent expressions for
// the host, made by the class's start-up and freed by its shutdown. No lock: one thread at a
// time.
class VYR_API TWUZInlineExpressions : public TJOVFileInfoFormatStringFactory
{
  VYR_CLASS(TWUZInlineExpressions, TJOVFileInfoFormatStringFactory)
public:
  using TContext = TWUZInlineExpressionsContext;
  // Replaces the folder rule of FileDir and FileParentDir.
  using TGetDirectoryName = std::function<String(const String& AFileName, int32_t ANameDepth)>;

  TWUZInlineExpressions() = default;

  // AExpression (without its "=") evaluated for the record through the cache, as text. A syntax
  // error never raises; errors of functions pass to the caller.
  static String Evaluate(const String& AExpression, const String& AValue, TJOVCustomFileInfo* AFileInfo,
      int32_t AFileNumber, int32_t AFileTotal);

  // The inherited macros, then CleanTitle, CueSheet and Value.
  void RegisterMacros() override;
  // OnGetDirectoryName when it is set, else the inherited rule.
  String GetFileDirectoryName(const String& AFileName, int32_t ALevel) override;
  // The argument as a title without bonus remarks and featured artists.
  static Variant FunctionCleanTitle(TObject* AContext, TVYRExpressionElements* AParams);
  static String GetCueSheet(TObject* AContext);
  static String GetValue(TObject* AContext);

  // The class state (nil outside start-up and shutdown).
  static TWUZInlineExpressions* Factory();
  static TVYRExpressionCache* Cache();
  static TJOVRecentList* Recents();
  static TGetDirectoryName OnGetDirectoryName();
  // An empty function removes the replacement.
  static void SetOnGetDirectoryName(const TGetDirectoryName& AValue);

private:
  friend void WUZ_Editor_Tools_TWUZInlineExpressions_ClassConstructor();
  friend void WUZ_Editor_Tools_TWUZInlineExpressions_ClassDestructor();
  static TWUZInlineExpressions* FFactory;
  static TVYRExpressionCache* FCache;
  static TJOVRecentList* FRecents;
  // Held by pointer, so that nothing runs at load.
  static TGetDirectoryName* FOnGetDirectoryName;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the expression engine, run by the library's initialisation table (not
// exported).

void WUZ_Editor_Tools_TWUZInlineExpressions_ClassConstructor();
void WUZ_Editor_Tools_TWUZInlineExpressions_ClassDestructor();
