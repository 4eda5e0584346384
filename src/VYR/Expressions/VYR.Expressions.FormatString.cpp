/*
 * Compiles text templates with embedded macro calls into a tree of elements and evaluates that
 * tree to a text for one context object. The factory registers the built-in functions and creates
 * the compiler, whose tokens become parts: constants for literal text, function elements for calls
 * and markers for a reversed sort order. Two or more parts are joined by a concatenation element,
 * which translates them into a flat list of steps appending to one output string. That list points
 * into the parts and function descriptions, so it is rebuilt whenever the parts change. The same
 * tree also serves sorting, where function parts act as successive keys and a marker reverses the
 * key after it.
 */
#include "VYR.Expressions.FormatString.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRFormatStringMacroEvalFunction, TVYRExpressionFunctionInfo)
VYR_IMPLEMENT_CLASS_F(TVYRFormatStringFactory, TVYRCustomExpressionFactory, &PlainFactory<TVYRFormatStringFactory>)
VYR_IMPLEMENT_CLASS(TVYRFormatStringCompiler, TVYRExpressionCompiler)
VYR_IMPLEMENT_CLASS(TVYRFormatStringFunction, TVYRExpressionElementFunction)
VYR_IMPLEMENT_CLASS(TVYRFormatStringConcatenateFunction, TVYRExpressionElement)
VYR_IMPLEMENT_CLASS(TVYRFormatStringReverseMacro, TVYRExpressionElement)
VYR_IMPLEMENT_CLASS(TVYRFormatString, TVYRExpression)

namespace
{
// Nothing is cached: each call evaluates the argument again. The functions below rely on this to
// evaluate only the arguments they need, and they keep a value in a local when they use it twice.
Variant Arg(TObject* AContext, TVYRExpressionElements* AParams, int32_t AIndex)
{
  return AParams->Items(AIndex)->Evaluate(AContext);
}

String TextArg(TObject* AContext, TVYRExpressionElements* AParams, int32_t AIndex)
{
  return Arg(AContext, AParams, AIndex).AsString();
}

// The locale's full case mapping (the text may change its length).
String MapCase(const String& AText, DWORD AFlags)
{
  // LCMapStringEx rejects a source length of 0, so an empty text has to leave before the call.
  if (AText.empty())
    return AText;
  const int length = static_cast<int>(AText.size());
  const DWORD flags = AFlags | LCMAP_LINGUISTIC_CASING;
  // The first call has no buffer and only returns the size needed. The length is passed
  // explicitly, so no terminating null is counted or written.
  const int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, AText.data(), length, nullptr, 0, nullptr, nullptr, 0);
  if (size > 0)
  {
    String r(static_cast<size_t>(size), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, AText.data(), length, r.data(), size, nullptr, nullptr, 0);
    if (n > 0)
    {
      r.resize(static_cast<size_t>(n));
      return r;
    }
  }
  // Reached when either system call fails, so the caller still gets a mapped text instead of an
  // error.
  return (AFlags & LCMAP_UPPERCASE) ? vyUpperCase(AText) : vyLowerCase(AText);
}

// A condition or a Case candidate: a text when not empty, anything else when not 0.
bool Holds(Variant AValue)
{
  // The text test comes first, so the text "0" holds while the number 0 does not. YieldsText and
  // the skTestText step depend on this difference.
  if (VarIsStr(AValue))
    return !std::move(AValue).AsString().empty();
  if (AValue.IsEmpty() || AValue.IsNull())
    return false;
  try
  {
    return AValue.AsDouble() != 0;
  }
  catch (const Exception&)
  {
    // A value with no number form is neither empty nor zero, so it counts as holding.
    return true;
  }
}

// Evaluates the first two arguments, then the third when their relationship is accepted,
// otherwise the fourth.
TVYRExpressionEvalProc Comparison(std::initializer_list<TVariantRelationship> AAccepted)
{
  // The accepted relationships are copied into a set that the closure owns, because the array
  // behind an initializer list does not outlive this call.
  const TSet<TVariantRelationship> accepted(AAccepted);
  return [accepted](TObject* AContext, TVYRExpressionElements* AParams) {
    const Variant x = Arg(AContext, AParams, 0);
    const TVariantRelationship r = TVYRCustomExpressionFactory::SmartCompare(x, Arg(AContext, AParams, 1));
    // Only the chosen branch is evaluated. With {vrGreaterThan, vrEqual} accepted, either of the
    // two picks argument index 2 and any other relationship picks index 3.
    return Arg(AContext, AParams, accepted.Contains(r) ? 2 : 3);
  };
}

// A text function of one argument.
TVYRExpressionEvalProc TextFunction(String (*AFunction)(const String&))
{
  return [AFunction](TObject* AContext, TVYRExpressionElements* AParams) {
    return Variant(AFunction(TextArg(AContext, AParams, 0)));
  };
}

// Only the chosen branch is evaluated. EmitFunction translates this call into test and jump steps,
// so a change of behaviour here has to be made there as well.
Variant IfFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  return Arg(AContext, AParams, Holds(Arg(AContext, AParams, 0)) ? 1 : 2);
}

// Text that is no integer counts as 0, so Inc("abc", 1) gives 1.
int32_t NumberOrZero(const Variant& AValue)
{
  int32_t n;
  return TVYRFormatStringFactory::TryProcessAsNumber(AValue, n) ? n : 0;
}

// Arguments 2 and on applied to the text of argument 1, in order: removed (AStep 1) or replaced
// pairwise (AStep 2); a pattern without a partner is ignored.
Variant ApplyPatterns(TObject* AContext, TVYRExpressionElements* AParams, int32_t AStep)
{
  const int32_t count = AParams->Count();
  if (count == 0)
    return Variant(String());
  // With nothing to apply, the value keeps its own type instead of becoming a text.
  if (count == 1)
    return Arg(AContext, AParams, 0);
  String text = TextArg(AContext, AParams, 0);
  // The bound requires a complete group. With 4 arguments and step 2, i = 1 uses arguments 1 and
  // 2, then i = 3 fails because 3 + 2 - 1 is not below 4, so the last pattern is left out.
  for (int32_t i = 1; i + AStep - 1 < count; i += AStep)
  {
    const String pattern = TextArg(AContext, AParams, i);
    const String replacement = AStep == 2 ? TextArg(AContext, AParams, i + 1) : String();
    // Each pass works on the result of the one before, so the order of the pairs matters: "a" to
    // "b" followed by "b" to "c" turns "a" into "c".
    text = vyStringReplace(text, pattern, replacement, false, false);
  }
  return Variant(text);
}

Variant Caps(TObject* AContext, TVYRExpressionElements* AParams, bool AKeepOtherLetters)
{
  return Variant(vyAllWordsWithCaptialLetter(TextArg(AContext, AParams, 0), AKeepOtherLetters));
}

// Gives the first argument that holds and leaves the later ones unevaluated. When none holds the
// last one is the result, so Case("", 0) gives 0; without arguments the result is an empty text.
Variant CaseFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  Variant value = String();
  for (int32_t i = 0; i < AParams->Count(); ++i)
  {
    value = Arg(AContext, AParams, i);
    if (Holds(value))
      break;
  }
  return value;
}

// A value that cannot be formatted is argument 2 evaluated once more, as it stands.
Variant FormatFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  const String pattern = TextArg(AContext, AParams, 0);
  const Variant value = Arg(AContext, AParams, 1);
  try
  {
    double x;
    if (VarIsNumeric(value))
      x = value.AsDouble();
    else if (!TryStrToFloat(value.AsString(), x))
      return Arg(AContext, AParams, 1);
    return Variant(FormatFloat(pattern, x));
  }
  catch (const Exception&)
  {
    return Arg(AContext, AParams, 1);
  }
}

Variant StrCopy(TObject* AContext, TVYRExpressionElements* AParams)
{
  const Variant value = Arg(AContext, AParams, 0);
  int32_t start, count;
  // A start or count that is no integer returns the first argument unchanged, with its type.
  if (!TVYRFormatStringFactory::TryProcessAsNumber(Arg(AContext, AParams, 1), start) ||
      !TVYRFormatStringFactory::TryProcessAsNumber(Arg(AContext, AParams, 2), count))
    return value;
  const String text = value.AsString();
  const int64_t first = std::max<int64_t>(start, 1) - 1;
  // The start is one-based, and a start below 1 counts as 1: StrCopy("abcdef", 2, 3) has first = 1
  // and gives "bcd". A start past the end must leave here because substr raises for it, while a
  // count that is too large is simply cut at the end.
  if (count <= 0 || first >= static_cast<int64_t>(text.size()))
    return Variant(String());
  return Variant(text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

// The first or last n characters, or the text before or after the first occurrence of a separator.
Variant StrSide(TObject* AContext, TVYRExpressionElements* AParams, bool ALeft)
{
  String text = TextArg(AContext, AParams, 0);
  const Variant second = Arg(AContext, AParams, 1);
  int32_t n;
  // The number test comes before the separator, so a text such as "3" is a count and cannot serve
  // as a separator. StrLeft("a-b-c", "-") gives "a" and StrRight("a-b-c", "-") gives "b-c".
  if (TVYRFormatStringFactory::TryProcessAsNumber(second, n))
  {
    if (n <= 0)
      return Variant(String());
    // The limit keeps text.size() - take from wrapping below zero when the count exceeds the
    // length.
    const size_t take = std::min(static_cast<size_t>(n), text.size());
    return Variant(ALeft ? text.substr(0, take) : text.substr(text.size() - take));
  }
  const String separator = second.AsString();
  // An empty separator counts as not found and keeps the whole text; find would report it at
  // position 0 and StrLeft would then give nothing.
  const size_t p = separator.empty() ? String::npos : text.find(separator);
  if (p == String::npos)
    return Variant(std::move(text));
  return Variant(ALeft ? text.substr(0, p) : text.substr(p + separator.size()));
}

// This and StrRightFunction are named functions because IsBuiltIn recognises a built-in by its
// address, which a lambda registered in their place would not match.
Variant StrLeftFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  return StrSide(AContext, AParams, true);
}

Variant StrRightFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  return StrSide(AContext, AParams, false);
}

// The built-ins a template's program runs in place are told by their callback.
using TFunctionProc = Variant (*)(TObject*, TVYRExpressionElements*);

bool IsBuiltIn(const TVYRExpressionFunctionInfo* AInfo, TFunctionProc AProc)
{
  // target gives a pointer only when the callback holds exactly this function pointer type. A
  // function of the same name registered with another callback is therefore not mistaken for the
  // built-in and is called normally.
  const TFunctionProc* proc = AInfo->Proc().target<TFunctionProc>();
  return proc && *proc == AProc;
}

Variant StrPos(TObject* AContext, TVYRExpressionElements* AParams)
{
  const String s = TextArg(AContext, AParams, 0);
  const String t = TextArg(AContext, AParams, 1);
  // An empty search text is reported as not found; find would place it at 0 and the result would
  // be 1. Otherwise positions are one-based: StrPos("b", "abc") gives 2.
  if (s.empty())
    return Variant(0);
  const size_t p = t.find(s);
  return Variant(p == String::npos ? 0 : static_cast<int32_t>(p) + 1);
}

Variant CharFunction(TObject* AContext, TVYRExpressionElements* AParams)
{
  const Variant value = Arg(AContext, AParams, 0);
  int32_t n;
  if (!TVYRFormatStringFactory::TryProcessAsNumber(value, n))
    return value;
  // Only the low 16 bits are kept, so 65 gives "A" and 65601 (65536 + 65) gives "A" too.
  return Variant(String(1, static_cast<Char>(static_cast<uint16_t>(n))));
}

// 32-bit results wrap around.
Variant IncDec(TObject* AContext, TVYRExpressionElements* AParams, bool AIncrement)
{
  // The sum is formed in unsigned arithmetic because signed overflow is undefined in C++.
  // Inc(2147483647, 1) gives -2147483648.
  const uint32_t a = static_cast<uint32_t>(NumberOrZero(Arg(AContext, AParams, 0)));
  const uint32_t b = static_cast<uint32_t>(NumberOrZero(Arg(AContext, AParams, 1)));
  return Variant(static_cast<int32_t>(AIncrement ? a + b : a - b));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRFormatStringMacroEvalFunction

TVYRFormatStringMacroEvalFunction::TVYRFormatStringMacroEvalFunction(const String& AName,
    const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory)
    : TVYRExpressionFunctionInfo(AName,
          [this](TObject* AContext, TVYRExpressionElements* AParams) { return EvalProc(AContext, AParams); }, 0, false,
          ACategory),
      FMacroProc(AMacroProc)
{
}

// Reached through the callback set in the constructor, which captures this object's address.
// Templates call the macro procedure of exactly this class directly and skip this method;
// descendants are excluded from that by IsPlainMacro.
Variant TVYRFormatStringMacroEvalFunction::EvalProc(TObject* AContext, TVYRExpressionElements*)
{
  return Variant(FMacroProc(AContext));
}

// ---------------------------------------------------------------------------------------------
// TVYRFormatStringFactory

void TVYRFormatStringFactory::AfterConstruction()
{
  TVYRCustomExpressionFactory::AfterConstruction();
  RegisterMacros();
}

TVYRExpressionCompiler* TVYRFormatStringFactory::CreateCompiler()
{
  // "_" belongs to names here.
  String delimiters = vyRemoveChar(TVYRParser::DefaultDelimiters, L'_');
  // As a delimiter the macro char arrives as a token of its own, which FetchToken waits for. The
  // delimiters are fixed here while FetchToken asks the factory again for each token, so the macro
  // char must not change between creating the compiler and compiling.
  delimiters += FMacroChar;
  return New<TVYRFormatStringCompiler>(this, delimiters, L"\"'", TVYRParser::DefaultSpaces);
}

TVYRExpression* TVYRFormatStringFactory::CreateExpression(const String& AText, TVYRExpressionElement* ARoot)
{
  return New<TVYRFormatString>(this, ARoot, AText);
}

TVYRFormatStringMacroEvalFunction* TVYRFormatStringFactory::CreateMacroEvalFunction(const String& AName,
    const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory)
{
  return New<TVYRFormatStringMacroEvalFunction>(AName, AMacroProc, ACategory);
}

void TVYRFormatStringFactory::RegisterMacro(const String& AName, const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory)
{
  TVYRExpressionFunctionInfo* info = CreateMacroEvalFunction(AName, AMacroProc, ACategory);
  TFreeGuard<TVYRExpressionFunctionInfo> guard(info);
  // Until Add has succeeded the guard frees the description; afterwards the function list holds
  // it.
  Functions()->Add(info);
  guard.Release();
}

// The number after the callback is the argument count, where -1 accepts any number, and the last
// number is the category that EnumMacros sorts by. IF, StrLeft and StrRight have to be registered
// with their plain function pointers, or templates lose the in-place steps for them.
void TVYRFormatStringFactory::RegisterMacros()
{
  RegisterFunction(L"Caps", [](TObject* C, TVYRExpressionElements* P) { return Caps(C, P, false); }, 1, true, 1);
  RegisterFunction(L"Caps2", [](TObject* C, TVYRExpressionElements* P) { return Caps(C, P, true); }, 1, true, 1);
  RegisterFunction(L"Low", TextFunction([](const String& S) { return MapCase(S, LCMAP_LOWERCASE); }), 1, true, 1);
  RegisterFunction(L"Up", TextFunction([](const String& S) { return MapCase(S, LCMAP_UPPERCASE); }), 1, true, 1);
  RegisterFunction(L"Case", &CaseFunction, -1, true, 2);
  RegisterFunction(L"IF", &IfFunction, 3, true, 2);
  RegisterFunction(L"IFEqual", Comparison({vrEqual}), 4, true, 2);
  RegisterFunction(L"IFGreater", Comparison({vrGreaterThan}), 4, true, 2);
  RegisterFunction(L"IFGreaterOrEqual", Comparison({vrGreaterThan, vrEqual}), 4, true, 2);
  RegisterFunction(L"Char", &CharFunction, 1, true, 3);
  RegisterFunction(L"Format", &FormatFunction, 2, true, 3);
  // Counts UTF-16 units, so a character outside the basic plane counts as 2.
  RegisterFunction(
      L"Length",
      [](TObject* C, TVYRExpressionElements* P) { return Variant(static_cast<int32_t>(TextArg(C, P, 0).size())); }, 1,
      true, 3);
  RegisterFunction(L"Remove", [](TObject* C, TVYRExpressionElements* P) { return ApplyPatterns(C, P, 1); }, -1, true, 3);
  RegisterFunction(
      L"Replace",
      [](TObject* C, TVYRExpressionElements* P) {
        const String text = TextArg(C, P, 0);
        const String pattern = TextArg(C, P, 1);
        return Variant(vyStringReplace(text, pattern, TextArg(C, P, 2), false, false));
      },
      3, true, 3);
  // The argument count picks the mode: ReplaceEx("abc", "b") has two arguments and removes, giving
  // "ac", while three or more are taken as pattern and replacement pairs.
  RegisterFunction(
      L"ReplaceEx",
      [](TObject* C, TVYRExpressionElements* P) { return ApplyPatterns(C, P, P->Count() == 2 ? 1 : 2); }, -1, true, 3);
  RegisterFunction(L"StrCopy", &StrCopy, 3, true, 3);
  RegisterFunction(L"StrLeft", &StrLeftFunction, 2, true, 3);
  RegisterFunction(L"StrPos", &StrPos, 2, true, 3);
  RegisterFunction(L"StrRight", &StrRightFunction, 2, true, 3);
  RegisterFunction(L"StrTrim", TextFunction(&vyTrim), 1, true, 3);
  RegisterFunction(L"StrTrimDiacritic", TextFunction(&vyRemoveDiacritic), 1, true, 3);
  RegisterFunction(L"Detransliterate", TextFunction(&TVYRTranslit::Decode), 1, true, 3);
  RegisterFunction(L"Transliterate", TextFunction(&TVYRTranslit::Encode), 1, true, 3);
  RegisterFunction(L"Dec", [](TObject* C, TVYRExpressionElements* P) { return IncDec(C, P, false); }, 2, true, 0);
  RegisterFunction(L"Inc", [](TObject* C, TVYRExpressionElements* P) { return IncDec(C, P, true); }, 2, true, 0);
}

void TVYRFormatStringFactory::EnumMacros(const TVYRFormatStringEnumMacrosProc& ACallback)
{
  std::vector<TVYRExpressionFunctionInfo*> visible;
  // Category 255 keeps a function out of the listing; it can still be used in templates.
  for (TVYRExpressionFunctionInfo* info : *Functions())
    if (info->Category() != 255)
      visible.push_back(info);
  // Sorting works on a copy of the pointers, so the factory's own list keeps its order. Being
  // stable, it leaves entries with the same category and name, such as variants with different
  // argument counts, in list order.
  std::stable_sort(visible.begin(), visible.end(), [](TVYRExpressionFunctionInfo* A, TVYRExpressionFunctionInfo* B) {
    if (A->Category() != B->Category())
      return A->Category() < B->Category();
    return vyCompareStrings(A->Name(), B->Name(), false) < 0;
  });
  for (TVYRExpressionFunctionInfo* info : visible)
  {
    String text = String(1, FMacroChar) + info->ToString();
    // Shows the closing char that FetchToken demands after a macro without an argument list, so
    // the listed text can be used in a template as it is.
    if (FMacroClosingTag && info->ArgCount() == 0)
      text += FMacroChar;
    ACallback(text, info);
  }
}

// N is meaningful only when the result is true; callers pass an uninitialised variable. Text is
// trimmed first, so " 12 " is the number 12, while "2.5" is no integer and stays a text.
bool TVYRFormatStringFactory::TryProcessAsNumber(const Variant& AValue, int32_t& N)
{
  if (VarIsNumeric(AValue))
  {
    try
    {
      N = AValue.AsInteger();
      return true;
    }
    catch (const Exception&)
    {
      // Out of the 32-bit range.
      return false;
    }
  }
  try
  {
    return TryStrToInt(vyTrim(AValue.AsString()), N);
  }
  catch (const Exception&)
  {
    // No text form.
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRFormatStringCompiler

TVYRFormatStringCompiler::TVYRFormatStringCompiler(TVYRFormatStringFactory* AFactory, const String& ADelimiters,
    const String& AQuotes, const String& ASpaces)
    : TVYRExpressionCompiler(AFactory, ADelimiters, AQuotes, ASpaces), FFormatFactory(AFactory)
{
  // Spaces, quotes and delimiters must all come through as tokens, because outside a call they are
  // literal text that the result has to reproduce.
  SetQuotedTextAsSingleTokens(false);
  SetSkipSpaces(false);
  SetSkipQuotes(false);
  SetSkipDelimiters(false);
  // Calls become TVYRFormatStringFunction elements, the class that prints the macro char and that
  // Compare accepts as a sort key.
  SetFunctionClass(&vyExpressionElementClass<TVYRFormatStringFunction>);
}

TVYRFormatStringCompiler::~TVYRFormatStringCompiler()
{
  // Parts are left here only when compiling ended in an exception; CompileCore empties the list
  // once it has handed them over.
  for (TVYRExpressionElement* e : FParts)
    e->Free();
}

// Joins the macro char with the token after it, so the rest of the compiler sees one function or
// reverse token. Tokens that do not start with the macro char pass through unchanged.
bool TVYRFormatStringCompiler::FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken)
{
  if (!TVYRParser::FetchToken(APosition, ARemaining, AToken))
    return false;
  const Char macroChar = FFormatFactory->MacroChar();
  if (AToken.TokenType != ttDelimiter || AToken.DataLength != 1 || *AToken.Data != macroChar)
    return true;
  // A macro char that ends the text is literal.
  TVYRParserToken name;
  name.Reset();
  if (!TVYRParser::FetchToken(APosition, ARemaining, name))
    return true;
  // The token already points at the macro char, so extending its length to 2 makes it cover both
  // characters.
  if (name.DataLength == 1 && *name.Data == L'!')
  {
    AToken.DataLength = 2;
    AToken.TokenType = ttReverseMacro;
    return true;
  }
  // The name alone is looked up here, since the arguments have not been read yet; ProcessFunction
  // later switches to the variant with the right count.
  TVYRExpressionFunctionInfo* info = Functions()->Find(name.Data, name.DataLength);
  if (!info)
  {
    Token() = name;
    Error(L"Syntax Error: Unknown function");
  }
  AToken = name;
  AToken.TokenType = ttFunction;
  AToken.Context = info;
  // With closing tags on, "%Name%" needs the second char, whereas "%Name(" does not, as the
  // bracket list already marks the end of the call.
  if (FFormatFactory->MacroClosingTag())
  {
    if (ARemaining > 0 && *APosition == L'(')
      return true;
    if (ARemaining <= 0 || *APosition != macroChar)
    {
      Token() = name;
      Error(L"Syntax Error: macro closing tag is missing");
    }
    // The closing char is consumed here, otherwise the next fetch would take it for the start of
    // another macro.
    MoveToNext(APosition, ARemaining);
  }
  return true;
}

TVYRExpressionElement* TVYRFormatStringCompiler::CompileCore()
{
  try
  {
    // Whatever ProcessToken does not take is literal text and becomes a constant.
    while (GetToken(Token()))
      if (!ProcessToken())
        AddPart(New<TVYRExpressionElementConstant>(Token().ToString()));
  }
  catch (const Exception&)
  {
    // Errors off: the template keeps what was compiled before the error.
    if (FFormatFactory->RaiseCompileErrors())
      throw;
  }
  // Without parts there is no root, and TVYRFormatString then answers with its source text.
  if (FParts.empty())
    return nullptr;
  if (FParts.size() == 1)
  {
    // A single part is the root itself, so its value keeps its type. The list is cleared before
    // returning because the destructor would otherwise free the element.
    TVYRExpressionElement* root = FParts.front();
    FParts.clear();
    return root;
  }
  auto* root = New<TVYRFormatStringConcatenateFunction>(std::move(FParts));
  // The parts now belong to the root. Clearing leaves the moved-from list surely empty, so the
  // destructor cannot free them a second time.
  FParts.clear();
  TFreeGuard<TVYRFormatStringConcatenateFunction> guard(root);
  CheckDepth(root);
  return guard.Release();
}

bool TVYRFormatStringCompiler::ProcessToken()
{
  switch (Token().TokenType)
  {
  case ttDelimiter:
    AddPart(New<TVYRExpressionElementConstant>(Token().ToString()));
    return true;
  case ttReverseMacro:
    AddPart(New<TVYRFormatStringReverseMacro>());
    return true;
  case ttFunction:
    ProcessFunction();
    return true;
  default:
    return false;
  }
}

void TVYRFormatStringCompiler::AddPart(TVYRExpressionElement* AElement)
{
  // Takes ownership at once: if the list cannot grow, the guard frees the element.
  TFreeGuard<TVYRExpressionElement> guard(AElement);
  FParts.push_back(AElement);
  guard.Release();
}

void TVYRFormatStringCompiler::ProcessFunction()
{
  auto* info = static_cast<TVYRExpressionFunctionInfo*>(Token().Context);
  TVYRExpressionElementFunction* element = FunctionClass()(info);
  TFreeGuard<TVYRExpressionElementFunction> guard(element);
  // Only a bracket right after the name opens an argument list.
  if (ScanRemaining() > 0 && *ScanPosition() == L'(')
    ParseParametersList(element);
  const int32_t count = element->Params()->Count();
  if (info->ArgCount() >= 0)
  {
    // The lookup by name may have found a variant with another argument count, so one with the
    // exact count is sought. If there is none the first description stays and the checks below
    // raise the error.
    if (info->ArgCount() != count)
      if (TVYRExpressionFunctionInfo* other = Functions()->Find(info->Name(), count))
        element->SetInfo(other);
    if (element->Info()->ArgCount() > count)
      Error(L"Syntax Error: function \"%s\" has too small arguments", {info->Name()});
    if (element->Info()->ArgCount() < count)
      Error(L"Syntax Error: function \"%s\" has too many arguments", {info->Name()});
  }
  // The depth depends on the parameters, so it is computed after they are parsed and before it is
  // checked.
  element->UpdateDepth();
  CheckDepth(element);
  AddPart(guard.Release());
}

// ---------------------------------------------------------------------------------------------
// Elements

void TVYRFormatStringFunction::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  // Without a factory of this kind the macro char is unknown and "%" is used.
  auto* factory = AFactory && AFactory->Is<TVYRFormatStringFactory>() ? static_cast<TVYRFormatStringFactory*>(AFactory) : nullptr;
  const Char macroChar = factory ? factory->MacroChar() : L'%';
  ABuilder->Append(macroChar);
  TVYRExpressionElementFunction::ToString(ABuilder, AFactory);
  if (Params()->Count() == 0 && factory && factory->MacroClosingTag())
    ABuilder->Append(macroChar);
}

// Takes ownership of the parts and builds the steps at once, so the element can be evaluated
// straight away.
TVYRFormatStringConcatenateFunction::TVYRFormatStringConcatenateFunction(std::vector<TVYRExpressionElement*>&& AParts)
    : FParts(std::move(AParts))
{
  UpdateDepth();
  UpdatePlan();
}

TVYRFormatStringConcatenateFunction::~TVYRFormatStringConcatenateFunction()
{
  // Entries are null when an exception stopped Optimize after it had moved or freed some of them.
  for (TVYRExpressionElement* e : FParts)
    if (e)
      e->Free();
}

TVYRExpressionElement* TVYRFormatStringConcatenateFunction::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EListError(L"List index out of bounds (%d)", {AIndex});
  return FParts[static_cast<size_t>(AIndex)];
}

// The element belongs to this object once inserted; on an index error it stays with the caller. An
// index equal to Count appends.
void TVYRFormatStringConcatenateFunction::Insert(int32_t AIndex, TVYRExpressionElement* AElement)
{
  if (AIndex < 0 || AIndex > Count())
    throw EListError(L"List index out of bounds (%d)", {AIndex});
  FParts.insert(FParts.begin() + AIndex, AElement);
  UpdateDepth();
  UpdatePlan();
}

// The caller must free the element returned. The stored depth is left alone and remains an upper
// bound, as removing a part cannot raise it.
TVYRExpressionElement* TVYRFormatStringConcatenateFunction::Extract(int32_t AIndex)
{
  TVYRExpressionElement* e = Items(AIndex);
  FParts.erase(FParts.begin() + AIndex);
  UpdatePlan();
  return e;
}

void TVYRFormatStringConcatenateFunction::UpdateDepth()
{
  int32_t depth = 0;
  for (TVYRExpressionElement* e : FParts)
    depth = std::max(depth, e->Depth());
  FDepth = depth + 1;
}

void TVYRFormatStringConcatenateFunction::Optimize()
{
  // Folding replaces parts: the program is rebuilt once they are final.
  FProgram.clear();
  // The old steps point at elements that folding may free. Marking them invalid first means that,
  // if folding raises, a later evaluation goes through the parts instead.
  FProgramValid = false;
  for (TVYRExpressionElement*& e : FParts)
    TVYRExpressionCompiler::FoldConstants(e);
  std::vector<TVYRExpressionElement*> merged;
  // With the capacity reserved, push_back cannot raise between storing an element in merged and
  // clearing its entry in FParts, so it never has two owners.
  merged.reserve(FParts.size());
  // FParts keeps owning every element until it has moved to merged.
  size_t i = 0;
  while (i < FParts.size())
  {
    // Only parts that folded join a run: a constant call whose evaluation raised stays as it is,
    // so its error is raised when the template is evaluated, not while it compiles.
    size_t end = i;
    while (end < FParts.size() && FParts[end]->ClassType() == TVYRExpressionElementConstant::StaticClass())
      ++end;
    // A run is worth replacing from two constants on: "a", "b", a macro, "c" becomes "ab", the
    // macro, "c". A lone constant is moved as it stands and keeps its type.
    if (end - i >= 2)
    {
      String text;
      for (size_t k = i; k < end; ++k)
        text += FParts[k]->Evaluate(nullptr).AsString();
      merged.push_back(New<TVYRExpressionElementConstant>(text));
      for (size_t k = i; k < end; ++k)
      {
        FParts[k]->Free();
        FParts[k] = nullptr;
      }
      i = end;
    }
    else
    {
      merged.push_back(FParts[i]);
      FParts[i] = nullptr;
      ++i;
    }
  }
  FParts.swap(merged);
  UpdateDepth();
  UpdatePlan();
}

Variant TVYRFormatStringConcatenateFunction::Evaluate(TObject* AContext)
{
  if (FParts.empty())
    return Variant(String());
  // A lone part returns its own value, so a number stays a number; with more parts the result is a
  // text. YieldsText takes this into account.
  if (FParts.size() == 1)
    return FParts.front()->Evaluate(AContext);
  String out;
  out.reserve(FSizeHint);
  // Without valid steps the parts are evaluated one by one, which gives the same text.
  if (!FProgramValid)
  {
    for (TVYRExpressionElement* e : FParts)
      out += e->Evaluate(AContext).AsString();
    return Variant(std::move(out));
  }
  // The slots need no initial value, because Emit places the skMark step that fills a slot ahead
  // of the steps that read it.
  size_t marks[MaxMarks];
  const TStep* const steps = FProgram.data();
  const int32_t count = static_cast<int32_t>(FProgram.size());
  // Targets are absolute step numbers. Jumps set pc to the target less 1 because the loop adds 1
  // afterwards: for target 5, pc becomes 4 and step 5 runs next.
  for (int32_t pc = 0; pc < count; ++pc)
  {
    const TStep& step = steps[pc];
    switch (step.Kind)
    {
    case TStep::skText:
      out += step.Text;
      break;
    case TStep::skMacro:
      out += (*step.Macro)(AContext);
      break;
    case TStep::skValue:
      out += step.Element->Evaluate(AContext).AsString();
      break;
    // Remembers where a nested text begins in the output, so that it can be tested or cut in place
    // without a string of its own.
    case TStep::skMark:
      marks[step.Slot] = out.size();
      break;
    case TStep::skTestText:
    {
      // The condition's text was appended only to see whether there is any, so it is removed in
      // either case. With "ab" in the output the mark is 2; a condition adding "xyz" makes the
      // size 5, which holds, and the output shrinks to 2 again.
      const size_t mark = marks[step.Slot];
      const bool holds = out.size() > mark;
      out.resize(mark);
      if (!holds)
        pc = step.Target - 1;
      break;
    }
    case TStep::skTestValue:
      if (!Holds(step.Element->Evaluate(AContext)))
        pc = step.Target - 1;
      break;
    case TStep::skJump:
      pc = step.Target - 1;
      break;
    case TStep::skLeft:
    case TStep::skRight:
    {
      // Only the text after the mark is cut. For "ab" followed by "hello" the mark is 2 and the
      // length 5; taking 3 gives "abhel" for skLeft, and for skRight erases 2 characters at
      // position 2, giving "abllo".
      const size_t mark = marks[step.Slot];
      const size_t length = out.size() - mark;
      const size_t take = step.Target <= 0 ? 0 : std::min(static_cast<size_t>(step.Target), length);
      if (step.Kind == TStep::skLeft)
        out.resize(mark + take);
      else
        out.erase(mark, length - take);
      break;
    }
    case TStep::skBefore:
    case TStep::skAfter:
    {
      const size_t mark = marks[step.Slot];
      // The search starts at the mark, so a separator in earlier output is not found. With "ab"
      // before "a-b", the mark is 2 and p is 3: skBefore gives "aba", and skAfter erases 3 - 2 + 1
      // = 2 characters, giving "abb".
      const size_t p = out.find(step.Text, mark);
      if (p == String::npos)
        break;
      if (step.Kind == TStep::skBefore)
        out.resize(p);
      else
        out.erase(mark, p - mark + step.Text.size());
      break;
    }
    }
  }
  return Variant(std::move(out));
}

// Returns an index rather than a reference, since further steps may move the vector's storage and
// jump targets are filled in later.
size_t TVYRFormatStringConcatenateFunction::AddStep(TStep::TKind AKind)
{
  FProgram.emplace_back();
  FProgram.back().Kind = AKind;
  return FProgram.size() - 1;
}

namespace
{
// Elements whose Evaluate is the plain call of their description's callback.
bool IsPlainCall(TVYRExpressionElement* AElement)
{
  // Compares the exact class, because a descendant may override Evaluate and must then be called
  // through it.
  const TClass type = AElement->ClassType();
  return type == TVYRFormatStringFunction::StaticClass() || type == TVYRExpressionElementFunction::StaticClass();
}

bool IsPlainMacro(TVYRExpressionElementFunction* AElement)
{
  // A descendant of the macro description may post-process the text in EvalProc.
  return AElement->Info()->ClassType() == TVYRFormatStringMacroEvalFunction::StaticClass() &&
         AElement->Params()->Count() == 0;
}

// The element's value is always a text, so that it holds exactly when it is not empty.
bool YieldsText(TVYRExpressionElement* AElement)
{
  if (!AElement)
    return false;
  const TClass type = AElement->ClassType();
  // A numeric constant must not count as text: 0 written to the output is "0", which is not empty
  // and would hold, although the value 0 does not.
  if (type == TVYRExpressionElementConstant::StaticClass())
    return VarIsStr(static_cast<TVYRExpressionElementConstant*>(AElement)->Value());
  if (type == TVYRFormatStringReverseMacro::StaticClass())
    return true;
  if (type == TVYRFormatStringConcatenateFunction::StaticClass())
  {
    // A concatenation with one part passes on that part's value, so the part decides; any other
    // count gives a text.
    auto* concat = static_cast<TVYRFormatStringConcatenateFunction*>(AElement);
    return concat->Count() != 1 || YieldsText(concat->Items(0));
  }
  if (!IsPlainCall(AElement))
    return false;
  auto* call = static_cast<TVYRExpressionElementFunction*>(AElement);
  TVYRExpressionFunctionInfo* info = call->Info();
  if (IsPlainMacro(call) || IsBuiltIn(info, &StrLeftFunction) || IsBuiltIn(info, &StrRightFunction))
    return true;
  return IsBuiltIn(info, &IfFunction) && call->Params()->Count() == 3 && YieldsText(call->Params()->Items(1)) &&
         YieldsText(call->Params()->Items(2));
}
} // namespace

void TVYRFormatStringConcatenateFunction::UpdatePlan()
{
  FProgram.clear();
  // Stays false until the last step is in place, so an exception while emitting leaves the
  // evaluation by parts in force.
  FProgramValid = false;
  for (TVYRExpressionElement* e : FParts)
    if (!e)
      return;
  for (TVYRExpressionElement* e : FParts)
    Emit(e, 0);
  size_t hint = 0;
  // Assumes 16 characters for each macro or value: a 7-character text with two macros gives 7 + 32
  // = 39. It only sets the initial capacity, so a wrong guess costs time, not correctness.
  for (const TStep& step : FProgram)
    hint += step.Kind == TStep::skText ? step.Text.size() : step.Kind == TStep::skMacro || step.Kind == TStep::skValue ? 16 : 0;
  FSizeHint = std::max<size_t>(hint, 32);
  FProgramValid = true;
}

void TVYRFormatStringConcatenateFunction::Emit(TVYRExpressionElement* AElement, int32_t ADepth)
{
  const TClass type = AElement->ClassType();
  if (type == TVYRExpressionElementConstant::StaticClass())
  {
    const Variant& value = static_cast<TVYRExpressionElementConstant*>(AElement)->Value();
    // An empty text needs no step. A constant that is not a text falls through to the skValue step
    // below and is converted during evaluation.
    if (VarIsStr(value))
    {
      String text = value.AsString();
      if (!text.empty())
        FProgram[AddStep(TStep::skText)].Text = std::move(text);
      return;
    }
  }
  else if (type == TVYRFormatStringReverseMacro::StaticClass())
    return;
  else if (type == TVYRFormatStringConcatenateFunction::StaticClass())
  {
    auto* concat = static_cast<TVYRFormatStringConcatenateFunction*>(AElement);
    bool complete = true;
    for (TVYRExpressionElement* e : concat->FParts)
      complete = complete && e;
    if (complete)
    {
      // A nested concatenation can be flattened at the same depth, because appending its parts in
      // turn gives the same text as appending its joined result.
      for (TVYRExpressionElement* e : concat->FParts)
        Emit(e, ADepth);
      return;
    }
  }
  else if (IsPlainCall(AElement) && EmitFunction(static_cast<TVYRExpressionElementFunction*>(AElement), ADepth))
    return;
  // Anything without steps of its own is evaluated as a whole. This relies on EmitFunction adding
  // no step before it returns false, otherwise the element would be emitted twice.
  FProgram[AddStep(TStep::skValue)].Element = AElement;
}

bool TVYRFormatStringConcatenateFunction::EmitFunction(TVYRExpressionElementFunction* AElement, int32_t ADepth)
{
  if (IsPlainMacro(AElement))
  {
    // The step points at the procedure inside the function description, so the description must
    // outlive this program.
    FProgram[AddStep(TStep::skMacro)].Macro = &static_cast<TVYRFormatStringMacroEvalFunction*>(AElement->Info())->MacroProc();
    return true;
  }
  TVYRExpressionFunctionInfo* info = AElement->Info();
  TVYRExpressionElements* params = AElement->Params();
  // Calls nested deeper than the mark slots allow are left to the ordinary evaluation.
  if (ADepth >= MaxMarks)
    return false;
  // One slot per nesting level is enough: arguments are emitted one level deeper, and a neighbour
  // at the same level starts after this call has finished with the slot.
  const uint8_t slot = static_cast<uint8_t>(ADepth);
  if (IsBuiltIn(info, &IfFunction) && params->Count() == 3)
  {
    TVYRExpressionElement* condition = params->Items(0);
    size_t test;
    // A text condition is written to the output and measured there; any other value needs Holds,
    // because its text could be non-empty when the value is 0.
    if (YieldsText(condition))
    {
      FProgram[AddStep(TStep::skMark)].Slot = slot;
      Emit(condition, ADepth + 1);
      test = AddStep(TStep::skTestText);
      FProgram[test].Slot = slot;
    }
    else
    {
      test = AddStep(TStep::skTestValue);
      FProgram[test].Element = condition;
    }
    Emit(params->Items(1), ADepth + 1);
    // The layout is condition, test, first branch, jump, second branch. With mark, macro and test
    // at 0 to 2 and one step per branch, the jump is step 4, the test's target 5 and the jump's
    // target 6. Targets can be set only once the branch before them has been emitted.
    const size_t jump = AddStep(TStep::skJump);
    FProgram[test].Target = static_cast<int32_t>(FProgram.size());
    Emit(params->Items(2), ADepth + 1);
    FProgram[jump].Target = static_cast<int32_t>(FProgram.size());
    return true;
  }
  const bool left = IsBuiltIn(info, &StrLeftFunction);
  if ((left || IsBuiltIn(info, &StrRightFunction)) && params->Count() == 2)
  {
    // Only a constant text as the count or separator is decided here, as it would be per record.
    TVYRExpressionElement* second = params->Items(1);
    if (second->ClassType() != TVYRExpressionElementConstant::StaticClass() ||
        !VarIsStr(static_cast<TVYRExpressionElementConstant*>(second)->Value()))
      return false;
    const Variant& value = static_cast<TVYRExpressionElementConstant*>(second)->Value();
    TStep cut;
    cut.Slot = slot;
    int32_t n;
    // The same test as in StrSide, so a text such as "3" is a count here too. A count of 0 or less
    // is kept and makes the step take nothing.
    if (TVYRFormatStringFactory::TryProcessAsNumber(value, n))
    {
      cut.Kind = left ? TStep::skLeft : TStep::skRight;
      cut.Target = n;
    }
    else
    {
      cut.Kind = left ? TStep::skBefore : TStep::skAfter;
      cut.Text = value.AsString();
    }
    // Without a separator the whole text stays.
    const bool cuts = cut.Kind == TStep::skLeft || cut.Kind == TStep::skRight || !cut.Text.empty();
    // The mark has to precede the steps of the first argument and the cut has to follow them.
    if (cuts)
      FProgram[AddStep(TStep::skMark)].Slot = slot;
    Emit(params->Items(0), ADepth + 1);
    if (cuts)
      FProgram.push_back(std::move(cut));
    return true;
  }
  return false;
}

// One part that depends on the context makes the whole variable; without parts the result is true.
bool TVYRFormatStringConcatenateFunction::IsConstant()
{
  for (TVYRExpressionElement* e : FParts)
    if (!e->IsConstant())
      return false;
  return true;
}

void TVYRFormatStringConcatenateFunction::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  for (TVYRExpressionElement* e : FParts)
    e->ToString(ABuilder, AFactory);
}

// The marker adds nothing to the text; it only affects Compare.
Variant TVYRFormatStringReverseMacro::Evaluate(TObject*)
{
  return Variant(String());
}

void TVYRFormatStringReverseMacro::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  auto* factory = AFactory && AFactory->Is<TVYRFormatStringFactory>() ? static_cast<TVYRFormatStringFactory*>(AFactory) : nullptr;
  ABuilder->Append(factory ? factory->MacroChar() : L'%');
  ABuilder->Append(L'!');
}

// ---------------------------------------------------------------------------------------------
// TVYRFormatString

Variant TVYRFormatString::Evaluate(TObject* AContext)
{
  // A template that compiled to nothing shows its source text.
  if (!FRoot)
    return Variant(FSource);
  return FRoot->Evaluate(AContext);
}

String TVYRFormatString::ToString() const
{
  if (!FRoot)
    return FSource;
  return TVYRExpression::ToString();
}

namespace
{
int32_t CompareElement(TVYRExpressionElement* AElement, TObject* A, TObject* B)
{
  const String a = AElement->Evaluate(A).AsString();
  return vyLogicalCompare(a, AElement->Evaluate(B).AsString(), true);
}
} // namespace

int32_t TVYRFormatString::Compare(TObject* A, TObject* B)
{
  // Without a root there are no keys, so any two objects rank as equal.
  if (!FRoot)
    return 0;
  auto* concat = dynamic_cast<TVYRFormatStringConcatenateFunction*>(FRoot);
  if (!concat)
    return CompareElement(FRoot, A, B);
  bool reversed = false;
  for (int32_t i = 0; i < concat->Count(); ++i)
  {
    // Only function parts are keys. Literal text is the same for both objects and is passed over
    // without ending a pending reversal.
    TVYRExpressionElement* part = concat->Items(i);
    if (part->Is<TVYRFormatStringReverseMacro>())
      reversed = true;
    else if (part->Is<TVYRFormatStringFunction>())
    {
      const int32_t r = CompareElement(part, A, B);
      // The first key that differs decides. For "%!%Year%Title" a Year result of 1 is returned as
      // -1; when the years are equal the reversal is dropped and Title is compared in normal
      // order.
      if (r != 0)
        return reversed ? -r : r;
      reversed = false;
    }
  }
  return 0;
}

bool TVYRFormatString::InvertComparingOrder()
{
  if (!FRoot)
    return false;
  auto* concat = dynamic_cast<TVYRFormatStringConcatenateFunction*>(FRoot);
  if (!concat)
  {
    // A root that is a single element has no place for a marker, so it is wrapped in a
    // concatenation of marker and root, which becomes the owner of the old root.
    auto* wrapper = New<TVYRFormatStringConcatenateFunction>();
    TFreeGuard<TVYRFormatStringConcatenateFunction> guard(wrapper);
    wrapper->Insert(0, New<TVYRFormatStringReverseMacro>());
    wrapper->Insert(1, FRoot);
    FRoot = guard.Release();
    return true;
  }
  // Flips each key by removing its marker or adding one: marker, Year, Title becomes Year, marker,
  // Title. The flag removed says that the next key has just lost its marker, and any records that
  // there was a key at all.
  bool removed = false, any = false;
  int32_t i = 0;
  while (i < concat->Count())
  {
    TVYRExpressionElement* part = concat->Items(i);
    if (part->Is<TVYRFormatStringReverseMacro>())
    {
      // Extract hands over the marker, so it is freed here. The index stays, because the next part
      // has moved into its place.
      concat->Extract(i)->Free();
      removed = true;
      continue;
    }
    // A removed marker belonged to the next key, as in Compare: literal text in between keeps it.
    if (part->Is<TVYRFormatStringFunction>())
    {
      any = true;
      if (!removed)
      {
        // The insertion shifts the key one place on; the extra increment steps over the new marker
        // so that the key is not visited again.
        concat->Insert(i, New<TVYRFormatStringReverseMacro>());
        ++i;
      }
      removed = false;
    }
    ++i;
  }
  // False tells the caller that no part is a key, so there was no order to invert.
  return any;
}
