// Module WUZ.Editor.Tools: its inline-expression engine (see WUZ.Editor.Tools.Expressions.h).
#include "WUZ.Editor.Tools.Expressions.h"
#include "WUZ.Utils.h"

// Evaluates inline expressions for one record at a time through a shared factory and cache. The
// class constructor function must run first; Evaluate then builds a fresh context with the record,
// the file numbers and the current value, and the registered macros read from that context. After
// the destructor function has run, Evaluate raises again as it does before start-up.
VYR_IMPLEMENT_CLASS(TWUZInlineExpressionsContext, TJOVFileInfoFormatStringContext)
VYR_IMPLEMENT_CLASS_F(TWUZInlineExpressions, TJOVFileInfoFormatStringFactory, &PlainFactory<TWUZInlineExpressions>)
TWUZInlineExpressions* TWUZInlineExpressions::FFactory = nullptr;
TVYRExpressionCache* TWUZInlineExpressions::FCache = nullptr;
// Evaluate does not add to this list; it is only created, handed out and freed here.
TJOVRecentList* TWUZInlineExpressions::FRecents = nullptr;
TWUZInlineExpressions::TGetDirectoryName* TWUZInlineExpressions::FOnGetDirectoryName = nullptr;

// ---------------------------------------------------------------------------------------------
// TWUZInlineExpressions

String TWUZInlineExpressions::Evaluate(const String& AExpression, const String& AValue, TJOVCustomFileInfo* AFileInfo,
    int32_t AFileNumber, int32_t AFileTotal)
{
  if (!FCache)
    throw EVYRExpression(L"The inline expressions are not started");
  TContext* context = New<TContext>();
  // Frees the context when the evaluation raises as well; on success the result is already a
  // separate string by then.
  TFreeGuard<TContext> guard(context);
  context->Initialize(AFileInfo, AFileNumber, AFileTotal, String());
  context->SetValue(AValue);
  // The cache gets only the expression's text, while the values that differ from file to file stay
  // in the context. One compiled expression can therefore serve many files.
  return FCache->Evaluate(AExpression, context).AsString();
}

void TWUZInlineExpressions::RegisterMacros()
{
  TJOVFileInfoFormatStringFactory::RegisterMacros();
  RegisterFunction(L"CleanTitle", &FunctionCleanTitle, 1, true, 3);
  RegisterMacro(L"CueSheet", &GetCueSheet, 10);
  RegisterMacro(L"Value", &GetValue, 0);
}

String TWUZInlineExpressions::GetFileDirectoryName(const String& AFileName, int32_t ALevel)
{
  // Testing the pointer is enough, because SetOnGetDirectoryName stores null instead of an empty
  // function.
  if (FOnGetDirectoryName)
    return (*FOnGetDirectoryName)(AFileName, ALevel);
  return TJOVFileInfoFormatStringFactory::GetFileDirectoryName(AFileName, ALevel);
}

Variant TWUZInlineExpressions::FunctionCleanTitle(TObject* AContext, TVYRExpressionElements* AParams)
{
  String title = AParams->Items(0)->Evaluate(AContext).AsString();
  String artists;
  // The artists are split off into a variable the call requires and are then dropped.
  TWUZMetaDataResolver::Process(title, artists);
  return Variant(title);
}

String TWUZInlineExpressions::GetCueSheet(TObject* AContext)
{
  // The base context is enough here, since only the record is needed; GetValue needs TContext,
  // which holds the value.
  if (AContext && AContext->InheritsFrom(TJOVFileInfoFormatStringContext::StaticClass()))
    if (TJOVCustomFileInfo* info = static_cast<TJOVFileInfoFormatStringContext*>(AContext)->FileInfo())
      return info->CueSheet();
  return String();
}

String TWUZInlineExpressions::GetValue(TObject* AContext)
{
  if (AContext && AContext->InheritsFrom(TContext::StaticClass()))
    return static_cast<TContext*>(AContext)->Value();
  return String();
}

TWUZInlineExpressions* TWUZInlineExpressions::Factory()
{
  return FFactory;
}

TVYRExpressionCache* TWUZInlineExpressions::Cache()
{
  return FCache;
}

TJOVRecentList* TWUZInlineExpressions::Recents()
{
  return FRecents;
}

TWUZInlineExpressions::TGetDirectoryName TWUZInlineExpressions::OnGetDirectoryName()
{
  return FOnGetDirectoryName ? *FOnGetDirectoryName : TGetDirectoryName();
}

void TWUZInlineExpressions::SetOnGetDirectoryName(const TGetDirectoryName& AValue)
{
  // The old function is deleted last, so AValue may refer to it and is still copied intact.
  TGetDirectoryName* previous = FOnGetDirectoryName;
  FOnGetDirectoryName = AValue ? new TGetDirectoryName(AValue) : nullptr;
  delete previous;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void WUZ_Editor_Tools_TWUZInlineExpressions_ClassConstructor()
{
  // The guards hold all three objects until the last one exists. If a constructor raises, the
  // earlier objects are freed and the class state stays null.
  TFreeGuard<TJOVRecentList> recents(New<TJOVRecentList>(10));
  TFreeGuard<TWUZInlineExpressions> factory(New<TWUZInlineExpressions>());
  TFreeGuard<TVYRExpressionCache> cache(New<TVYRExpressionCache>(factory.Get(), 255));
  TWUZInlineExpressions::FRecents = recents.Release();
  TWUZInlineExpressions::FFactory = factory.Release();
  TWUZInlineExpressions::FCache = cache.Release();
}

void WUZ_Editor_Tools_TWUZInlineExpressions_ClassDestructor()
{
  // The cache was built on the factory, so it goes first.
  FreeAndNil(TWUZInlineExpressions::FCache);
  FreeAndNil(TWUZInlineExpressions::FFactory);
  FreeAndNil(TWUZInlineExpressions::FRecents);
  TWUZInlineExpressions::SetOnGetDirectoryName(nullptr);
}
