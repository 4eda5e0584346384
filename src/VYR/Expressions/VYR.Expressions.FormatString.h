// The template dialect: literal text with embedded macros and function calls, such as
// '%Artist - %Title' or '%IF(%Album,%Album,Unknown)'. A macro is a named value that a host
// callback computes from a context object; a function transforms its arguments, which are
// templates themselves. Hosts derive a factory, register their macros in RegisterMacros and
// compile user templates with it.
#pragma once
#include "Layer.Expressions.h"

#include "VYR.Expressions.h"

#include <functional>
#include <vector>

class TVYRFormatStringFactory;

// A macro's value for a context object.
using TVYRFormatStringMacroProc = std::function<String(TObject* AContext)>;

// The description of a macro: no arguments, never folded.
class VYR_API TVYRFormatStringMacroEvalFunction : public TVYRExpressionFunctionInfo
{
  VYR_CLASS(TVYRFormatStringMacroEvalFunction, TVYRExpressionFunctionInfo)
public:
  TVYRFormatStringMacroEvalFunction(const String& AName, const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory);

  const TVYRFormatStringMacroProc& MacroProc() const { return FMacroProc; }
  // The macro's text as a text value; a descendant may post-process it.
  virtual Variant EvalProc(TObject* AContext, TVYRExpressionElements* AParams);

private:
  TVYRFormatStringMacroProc FMacroProc;
};

// Receives the display text of a listed entry and its description.
using TVYRFormatStringEnumMacrosProc = std::function<void(const String& AText, TVYRExpressionFunctionInfo* AInfo)>;

class VYR_API TVYRFormatStringFactory : public TVYRCustomExpressionFactory
{
  VYR_CLASS(TVYRFormatStringFactory, TVYRCustomExpressionFactory)
public:
  TVYRFormatStringFactory() = default;
  // Registers the macros (RegisterMacros) once the lists exist.
  void AfterConstruction() override;

  TVYRExpressionCompiler* CreateCompiler() override;
  TVYRExpression* CreateExpression(const String& AText, TVYRExpressionElement* ARoot) override;

  virtual TVYRFormatStringMacroEvalFunction* CreateMacroEvalFunction(const String& AName,
      const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory);
  // The base registers the built-in functions; descendants call it first, then add their own.
  virtual void RegisterMacros();

  // Appended without a duplicate check: lookups find the first of a name.
  void RegisterMacro(const String& AName, const TVYRFormatStringMacroProc& AMacroProc, uint8_t ACategory = 0);
  // The visible functions and macros by category, then name: '%Title', '%Replace(A,B,C)'.
  void EnumMacros(const TVYRFormatStringEnumMacrosProc& ACallback);

  // A number, or a text that holds a 32-bit integer (trimmed).
  static bool TryProcessAsNumber(const Variant& AValue, int32_t& N);

  Char MacroChar() const { return FMacroChar; }
  void SetMacroChar(Char AValue) { FMacroChar = AValue; }
  // A macro without arguments must be closed by a second MacroChar ('%Title%').
  bool MacroClosingTag() const { return FMacroClosingTag; }
  void SetMacroClosingTag(bool AValue) { FMacroClosingTag = AValue; }
  // Off: a syntax error ends compilation quietly, keeping what was compiled before it.
  bool RaiseCompileErrors() const { return FRaiseCompileErrors; }
  void SetRaiseCompileErrors(bool AValue) { FRaiseCompileErrors = AValue; }

private:
  Char FMacroChar = L'%';
  bool FMacroClosingTag = false;
  bool FRaiseCompileErrors = true;
};

// Token kind of the reverse-sort marker '%!'.
struct TVYRFormatStringTokenKinds
{
  static constexpr int32_t ttReverseMacro = -1;
};

// Literal text, quotes and spaces are ordinary text here; "%Name" reads a macro or function.
class VYR_API TVYRFormatStringCompiler : public TVYRExpressionCompiler, public TVYRFormatStringTokenKinds
{
  VYR_CLASS(TVYRFormatStringCompiler, TVYRExpressionCompiler)
public:
  TVYRFormatStringCompiler(TVYRFormatStringFactory* AFactory, const String& ADelimiters, const String& AQuotes,
      const String& ASpaces);
  ~TVYRFormatStringCompiler() override;

  bool FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken) override;

protected:
  TVYRExpressionElement* CompileCore() override;
  bool ProcessToken() override;

private:
  TVYRFormatStringFactory* FFormatFactory;
  // The compiled elements in source order.
  std::vector<TVYRExpressionElement*> FParts;

  void AddPart(TVYRExpressionElement* AElement);
  void ProcessFunction();
};

class VYR_API TVYRFormatStringFunction : public TVYRExpressionElementFunction
{
  VYR_CLASS(TVYRFormatStringFunction, TVYRExpressionElementFunction)
public:
  using TVYRExpressionElementFunction::TVYRExpressionElementFunction;

  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;
};

// The parts of a template joined; owns them.
class VYR_API TVYRFormatStringConcatenateFunction : public TVYRExpressionElement
{
  VYR_CLASS(TVYRFormatStringConcatenateFunction, TVYRExpressionElement)
public:
  TVYRFormatStringConcatenateFunction() = default;
  // Takes every element of AParts, in order.
  explicit TVYRFormatStringConcatenateFunction(std::vector<TVYRExpressionElement*>&& AParts);
  ~TVYRFormatStringConcatenateFunction() override;

  int32_t Count() const { return static_cast<int32_t>(FParts.size()); }
  TVYRExpressionElement* Items(int32_t AIndex) const;
  void Insert(int32_t AIndex, TVYRExpressionElement* AElement);
  // Removes the element without freeing it.
  TVYRExpressionElement* Extract(int32_t AIndex);
  void UpdateDepth();

  // Folds every part and merges runs of constant parts into one text.
  void Optimize() override;
  Variant Evaluate(TObject* AContext) override;
  bool IsConstant() override;
  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;
  using TObject::ToString;

private:
  // The parts flattened once into a list of steps that append to one text: constant text, plain
  // macros and the built-in IF, StrLeft and StrRight (with a constant count or separator) run
  // in place on that text, so that a record costs no value or string per part; anything else
  // runs through its Evaluate. A step that needs the start of a nested value keeps it in one of
  // a few marks, one per nesting level. Rebuilt whenever the parts change.
  struct TStep
  {
    enum TKind : uint8_t
    {
      skText,      // appends Text
      skMacro,     // appends the macro's text
      skValue,     // appends Element's value as text
      skMark,      // remembers where the text ends in Slot
      skTestText,  // cuts the text back to Slot; jumps to Target when nothing was appended
      skTestValue, // jumps to Target when Element's value does not hold
      skJump,      // goes on at Target
      skLeft,      // keeps the first Target characters after Slot
      skRight,     // keeps the last Target characters after Slot
      skBefore,    // keeps what precedes the first Text after Slot
      skAfter      // keeps what follows the first Text after Slot
    };
    TKind Kind = skText;
    uint8_t Slot = 0;
    int32_t Target = 0;
    const TVYRFormatStringMacroProc* Macro = nullptr;
    TVYRExpressionElement* Element = nullptr;
    String Text;
  };
  static constexpr int32_t MaxMarks = 16;

  void UpdatePlan();
  void Emit(TVYRExpressionElement* AElement, int32_t ADepth);
  bool EmitFunction(TVYRExpressionElementFunction* AElement, int32_t ADepth);
  size_t AddStep(TStep::TKind AKind);

  std::vector<TVYRExpressionElement*> FParts;
  std::vector<TStep> FProgram;
  // False while the parts are being replaced: Evaluate walks the parts instead.
  bool FProgramValid = false;
  // The room reserved for a result.
  size_t FSizeHint = 64;
};

// '%!': the next macro or function sorts in reverse; its value is the empty text.
class VYR_API TVYRFormatStringReverseMacro : public TVYRExpressionElement
{
  VYR_CLASS(TVYRFormatStringReverseMacro, TVYRExpressionElement)
public:
  Variant Evaluate(TObject* AContext) override;
  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;
  using TObject::ToString;
};

class VYR_API TVYRFormatString : public TVYRExpression
{
  VYR_CLASS(TVYRFormatString, TVYRExpression)
public:
  TVYRFormatString(TVYRCustomExpressionFactory* AFactory, TVYRExpressionElement* ARoot, const String& ASource)
      : TVYRExpression(AFactory, ARoot), FSource(ASource)
  {
  }

  const String& Source() const { return FSource; }

  // Without a tree: the source text.
  Variant Evaluate(TObject* AContext) override;
  String ToString() const override;

  // Orders two context objects by the template's macros and functions, naturally and ignoring
  // case; a '%!' in front of one reverses it.
  int32_t Compare(TObject* A, TObject* B);
  // Reverses the sort order of every macro and function; false when there is nothing to sort by.
  bool InvertComparingOrder();

private:
  String FSource;
};
