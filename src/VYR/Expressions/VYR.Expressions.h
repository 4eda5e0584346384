// The expression engine that the plain, format-string and math dialects share: descriptions of
// callable functions and operators, the element tree a compiler builds from a text, the compiled
// expression that evaluates its tree against a caller's context object, the shunting-yard
// compiler, and the factory that registers functions, compiles texts and caches the results.
#pragma once
#include "Layer.Expressions.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.Strings.h"

#include <functional>
#include <type_traits>
#include <vector>

class TVYRExpressionElements;
class TVYRExpressionCompiler;
class TVYRCustomExpressionFactory;

VYR_EXCEPTION(EVYRExpression, Exception)
VYR_EXCEPTION(EVYRExpressionCompiler, Exception)

// Trees deeper than this, and brackets nested deeper, are refused by the compiler: evaluating,
// printing and freeing a tree walk it recursively, one level per call.
struct TVYRExpressionLimits
{
  static constexpr int32_t MaxDepth = 1000;
};

// The callback of a function or operator. The arguments are not evaluated yet: the callback
// evaluates those it needs (AParams->Items(i)->Evaluate(AContext)), in its own order.
using TVYRExpressionEvalProc = std::function<Variant(TObject* AContext, TVYRExpressionElements* AParams)>;

// ---------------------------------------------------------------------------------------------
// Descriptions

class VYR_API TVYRExpressionFunctionInfo : public TObject
{
  VYR_CLASS(TVYRExpressionFunctionInfo, TObject)
public:
  // Category 255 hides an entry from every listing.
  TVYRExpressionFunctionInfo(const String& AName, const TVYRExpressionEvalProc& AProc, int32_t AArgCount, bool AFoldable,
      uint8_t ACategory);

  const String& Name() const { return FName; }
  // -1: any number of arguments.
  int32_t ArgCount() const { return FArgCount; }
  // The result depends on the arguments only, so a call with constant arguments may be folded.
  bool Foldable() const { return FFoldable; }
  const TVYRExpressionEvalProc& Proc() const { return FProc; }
  uint8_t Category() const { return FCategory; }

  // "Name", "Name(..)" or "Name(A,B,C)".
  String ToString() const override;

private:
  String FName;
  TVYRExpressionEvalProc FProc;
  int32_t FArgCount;
  bool FFoldable;
  uint8_t FCategory;
};

enum TVYRExpressionOperatorInfoAssociativity { eoaLeftToRight, eoaRightToLeft };

// A prefix (one argument) or infix (two arguments) operator; always foldable.
class VYR_API TVYRExpressionOperatorInfo : public TVYRExpressionFunctionInfo
{
  VYR_CLASS(TVYRExpressionOperatorInfo, TVYRExpressionFunctionInfo)
public:
  TVYRExpressionOperatorInfo(const String& AName, const TVYRExpressionEvalProc& AProc, int32_t AArgCount, int32_t APriority);

  // Larger binds tighter.
  int32_t Priority() const { return FPriority; }
  TVYRExpressionOperatorInfoAssociativity Associativity() const { return FAssociativity; }

  // "A + B" or "-A".
  String ToString() const override;

private:
  int32_t FPriority;
  TVYRExpressionOperatorInfoAssociativity FAssociativity;
};

// An owning list of descriptions in registration order, searched linearly; names compare as
// vyCompareTokens does, over a range of the source text. (A name with a count is a String: a
// literal and a number read as a range.)
class VYR_API TVYRExpressionFunctionInfoList : public TVYRObjectListOf<TVYRExpressionFunctionInfo>
{
  VYR_TEMPLATE_CLASS(TVYRExpressionFunctionInfoList, TVYRObjectListOf<TVYRExpressionFunctionInfo>, L"TVYRExpressionFunctionInfoList")
public:
  TVYRExpressionFunctionInfoList() : TVYRObjectListOf<TVYRExpressionFunctionInfo>(true) {}

  static bool Compare(const String& AName, const Char* AText, int32_t ALength);
  // The first entry of that name, whatever its argument count.
  TVYRExpressionFunctionInfo* Find(const Char* AText, int32_t ALength) const;
  TVYRExpressionFunctionInfo* Find(const String& AName) const;
  // The first entry of that name taking exactly AArgCount arguments (-1 finds only -1).
  TVYRExpressionFunctionInfo* Find(const Char* AText, int32_t ALength, int32_t AArgCount) const;
  TVYRExpressionFunctionInfo* Find(const String& AName, int32_t AArgCount) const;
};

// ---------------------------------------------------------------------------------------------
// Elements

class VYR_API TVYRExpressionElement : public TObject
{
  VYR_CLASS(TVYRExpressionElement, TObject)
public:
  using TObject::ToString;

  // Prepares the element for evaluation.
  virtual void Optimize() {}
  virtual Variant Evaluate(TObject* AContext) = 0;
  // The same value for every context.
  virtual bool IsConstant() { return false; }
  // Appends the element's source form.
  virtual void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) = 0;

  // Levels of the tree from this element down (1 for a leaf), as the compiler built it.
  int32_t Depth() const { return FDepth; }

protected:
  int32_t FDepth = 1;
};

// The argument list of a call; owns its elements.
class VYR_API TVYRExpressionElements : public TObject
{
  VYR_CLASS(TVYRExpressionElements, TObject)
public:
  ~TVYRExpressionElements() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TVYRExpressionElement* Items(int32_t AIndex) const;
  void Add(TVYRExpressionElement* AElement);
  // Moves the top ACount elements of the stack here, in source order (the top one last).
  template <class S>
  void AddFromStack(S* AStack, int32_t ACount)
  {
    if (AStack->Count() < ACount)
      throw Exception(L"Stack is empty");
    const size_t base = FItems.size();
    FItems.resize(base + static_cast<size_t>(ACount), nullptr);
    for (int32_t i = ACount - 1; i >= 0; --i)
      FItems[base + static_cast<size_t>(i)] = AStack->Pop();
  }
  bool IsConstant() const;
  // Folds every element in place.
  void Optimize();
  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory, const String& ASeparator) const;
  using TObject::ToString;
  // The deepest element.
  int32_t Depth() const;

private:
  std::vector<TVYRExpressionElement*> FItems;
};

class VYR_API TVYRExpressionElementConstant : public TVYRExpressionElement
{
  VYR_CLASS(TVYRExpressionElementConstant, TVYRExpressionElement)
public:
  explicit TVYRExpressionElementConstant(const Variant& AValue) : FValue(AValue) {}

  const Variant& Value() const { return FValue; }

  Variant Evaluate(TObject* AContext) override;
  bool IsConstant() override { return true; }
  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;

private:
  Variant FValue;
};

class VYR_API TVYRExpressionElementFunction : public TVYRExpressionElement
{
  VYR_CLASS(TVYRExpressionElementFunction, TVYRExpressionElement)
public:
  explicit TVYRExpressionElementFunction(TVYRExpressionFunctionInfo* AInfo);
  ~TVYRExpressionElementFunction() override;

  TVYRExpressionFunctionInfo* Info() const { return FInfo; }
  // Raises EVYRExpressionCompiler "Info cannot be nil" for nil.
  void SetInfo(TVYRExpressionFunctionInfo* AInfo);
  const String& Name() const { return FInfo->Name(); }
  TVYRExpressionElements* Params() const { return FParams; }
  // Takes the depth from the arguments (after they were added).
  void UpdateDepth() { FDepth = FParams->Depth() + 1; }

  void Optimize() override;
  Variant Evaluate(TObject* AContext) override;
  bool IsConstant() override;
  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;

private:
  TVYRExpressionFunctionInfo* FInfo = nullptr;
  TVYRExpressionElements* FParams = nullptr;
};

class VYR_API TVYRExpressionElementOperator : public TVYRExpressionElementFunction
{
  VYR_CLASS(TVYRExpressionElementOperator, TVYRExpressionElementFunction)
public:
  using TVYRExpressionElementFunction::TVYRExpressionElementFunction;

  void ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory) override;
};

// Makes function or operator elements of a class chosen at run time.
using TVYRExpressionElementFunctionClass = TVYRExpressionElementFunction* (*)(TVYRExpressionFunctionInfo* AInfo);

template <class T>
TVYRExpressionElementFunction* vyExpressionElementClass(TVYRExpressionFunctionInfo* AInfo)
{
  static_assert(std::is_base_of_v<TVYRExpressionElementFunction, T>);
  return New<T>(AInfo);
}

// ---------------------------------------------------------------------------------------------
// The compiled expression

class VYR_API TVYRExpression : public TObject
{
  VYR_CLASS(TVYRExpression, TObject)
public:
  // Takes ownership of ARoot (which may be nil).
  TVYRExpression(TVYRCustomExpressionFactory* AFactory, TVYRExpressionElement* ARoot) : FFactory(AFactory), FRoot(ARoot) {}
  ~TVYRExpression() override;

  TVYRCustomExpressionFactory* Factory() const { return FFactory; }
  TVYRExpressionElement* Root() const { return FRoot; }

  // Raises EVYRExpression "Expression was not compiled" without a tree.
  virtual Variant Evaluate(TObject* AContext);
  // The normalized source form; "" without a tree.
  String ToString() const override;

protected:
  TVYRCustomExpressionFactory* FFactory;
  TVYRExpressionElement* FRoot;
};

// ---------------------------------------------------------------------------------------------
// The compiler's stack: a plain array that starts at 16 slots and doubles.

template <class T>
class TVYRExpressionFastStack : public TObject
{
  VYR_TEMPLATE_CLASS(TVYRExpressionFastStack, TObject, L"TVYRExpressionFastStack")
public:
  // An owning stack frees what is left on it when it is freed.
  explicit TVYRExpressionFastStack(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) { FItems.resize(16); }
  ~TVYRExpressionFastStack() override
  {
    if (FOwnsObjects)
      FreeObjects();
  }

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  // Never below the count.
  void SetCapacity(int32_t AValue)
  {
    if (AValue < FCount)
      AValue = FCount;
    if (AValue != Capacity())
      FItems.resize(static_cast<size_t>(AValue));
  }
  void Push(const T& AItem)
  {
    if (FCount == Capacity())
      SetCapacity(Capacity() > 0 ? Capacity() * 2 : 16);
    FItems[static_cast<size_t>(FCount++)] = AItem;
  }
  T Pop()
  {
    if (FCount == 0)
      throw Exception(L"Stack is empty");
    T item = FItems[static_cast<size_t>(--FCount)];
    FItems[static_cast<size_t>(FCount)] = T();
    return item;
  }
  const T& Peek() const
  {
    if (FCount == 0)
      throw Exception(L"Stack is empty");
    return FItems[static_cast<size_t>(FCount - 1)];
  }
  // Pops and frees every item (nil items included).
  void FreeObjects()
  {
    while (FCount > 0)
    {
      T item = Pop();
      if (item)
        item->Free();
    }
  }

private:
  std::vector<T> FItems;
  int32_t FCount = 0;
  bool FOwnsObjects;
};

// ---------------------------------------------------------------------------------------------
// The compiler

// Token kinds the dialects add to the tokenizer's; the token's Context holds the matched
// description.
struct TVYRExpressionTokenKinds
{
  static constexpr int32_t ttFunction = 6;
  static constexpr int32_t ttOperator = 7;
  static constexpr int32_t ttRealNumber = 8;
  static constexpr int32_t ttInteger = 9;
};

enum TVYRExpressionCompilerSolidTokenType { ecsttNone, ecsttOperand, ecsttOperator };

// Turns one text into a tree of elements (operator precedence over the tokenizer's tokens). Used
// once: the caller hands it the text (Initialize), calls Compile and frees it. The plain
// compiler reads quoted texts and brackets; dialects read names, numbers and operators in
// FetchToken and hand the matched description on in the token's Context.
class VYR_API TVYRExpressionCompiler : public TVYRParser, public TVYRExpressionTokenKinds
{
  VYR_CLASS(TVYRExpressionCompiler, TVYRParser)
public:

  TVYRExpressionCompiler(TVYRCustomExpressionFactory* AFactory, const String& ADelimiters, const String& AQuotes,
      const String& ASpaces);

  // The root of the tree, which the caller owns; raises EVYRExpressionCompiler on a syntax error
  // and frees every element built so far.
  virtual TVYRExpressionElement* Compile();

  // Folds a constant element (bottom-up) into one constant element, in place. An error while
  // evaluating leaves the element as it is, to raise when the expression is evaluated.
  static void FoldConstants(TVYRExpressionElement*& AElement);

  TVYRCustomExpressionFactory* Factory() const { return FFactory; }
  // How many argument lists enclose the text this compiler reads (0 for a whole text).
  int32_t NestingLevel() const { return FNestingLevel; }
  void SetNestingLevel(int32_t AValue) { FNestingLevel = AValue; }
  TVYRExpressionElementFunctionClass FunctionClass() const { return FFunctionClass; }
  void SetFunctionClass(TVYRExpressionElementFunctionClass AValue) { FFunctionClass = AValue; }
  TVYRExpressionElementFunctionClass OperatorClass() const { return FOperatorClass; }
  void SetOperatorClass(TVYRExpressionElementFunctionClass AValue) { FOperatorClass = AValue; }

protected:
  virtual TVYRExpressionElement* CompileCore();
  virtual bool ProcessToken();

  bool ProcessTokenAsDelimiter();
  bool ProcessTokenAsFunction();
  bool ProcessTokenAsOperator();
  void PushConstant(const Variant& AValue);
  void PushOperand(TVYRExpressionElement* AElement);
  void OutputOperator(TVYRExpressionOperatorInfo* AInfo);
  void ParseParametersList(TVYRExpressionElementFunction* AElement);
  void CompileArgument(TVYRExpressionElementFunction* AElement, const Char* AText, int32_t ALength);
  // Raises EVYRExpressionCompiler with the message and, while text remains, the current token
  // and the next 16 characters.
  [[noreturn]] void Error(const String& AMessage);
  [[noreturn]] void Error(const String& AFormat, TVarRecs AArgs);
  // Refuses an element that makes the tree too deep.
  void CheckDepth(TVYRExpressionElement* AElement);

  TVYRParserToken& Token() { return FToken; }
  TVYRExpressionCompilerSolidTokenType LastSolidTokenType() const { return FLastSolidTokenType; }
  TVYRExpressionFunctionInfoList* Functions() const { return FFunctions; }
  TVYRExpressionFunctionInfoList* Operators() const { return FOperators; }

private:
  TVYRCustomExpressionFactory* FFactory;
  TVYRExpressionFunctionInfoList* FFunctions;
  TVYRExpressionFunctionInfoList* FOperators;
  TVYRExpressionElementFunctionClass FFunctionClass;
  TVYRExpressionElementFunctionClass FOperatorClass;
  TVYRExpressionFastStack<TVYRExpressionElement*>* FOperandStack = nullptr;
  TVYRExpressionFastStack<TVYRExpressionOperatorInfo*>* FOperatorStack = nullptr;
  TVYRExpressionCompilerSolidTokenType FLastSolidTokenType = ecsttNone;
  TVYRParserToken FToken{};
  int32_t FNestingLevel = 0;
  int32_t FOpenBrackets = 0;
};

// ---------------------------------------------------------------------------------------------
// The factory and the cache

class TVYRExpressionCache;

class VYR_API TVYRCustomExpressionFactory : public TVYRUnknownObject
{
  VYR_CLASS(TVYRCustomExpressionFactory, TVYRUnknownObject)
public:
  TVYRCustomExpressionFactory() = default;
  // Makes the function and operator lists; a dialect registers its functions after this.
  void AfterConstruction() override;
  // Frees the cache (and every cached expression), then the operators, then the functions.
  void BeforeDestruction() override;
  ~TVYRCustomExpressionFactory() override;

  virtual TVYRExpressionCompiler* CreateCompiler();
  // Wraps a compiled tree (owned by the result).
  virtual TVYRExpression* CreateExpression(const String& AText, TVYRExpressionElement* ARoot);
  virtual TVYRExpressionFunctionInfoList* CreateFunctionInfoList();

  // The same name may be registered once per argument count.
  void RegisterFunction(const String& AName, const TVYRExpressionEvalProc& AProc, int32_t AArgCount, bool AFoldable,
      uint8_t ACategory = 0);
  // A context-dependent value without arguments.
  void RegisterFunction(const String& AName, const TVYRExpressionEvalProc& AProc, uint8_t ACategory = 0);
  // One or two arguments; a symbol may be registered once as unary and once as binary.
  void RegisterOperator(const String& AName, const TVYRExpressionEvalProc& AProc, int32_t AArgCount, int32_t APriority);
  // A hidden alias: a copy of the first function of the existing name under the new one.
  void RemapFunction(const String& ANewName, const String& AExistingName);
  // Removes the first function of the name. Its description stays alive until the factory is
  // freed, for expressions compiled with it, and the cache is cleared.
  void UnregisterFunction(const String& AName);

  // The caller owns the result.
  TVYRExpression* Compile(const String& AText, bool AOptimize);
  // Through the cache when there is one; otherwise compiled, evaluated and freed.
  Variant Evaluate(const String& AText, TObject* AContext);

  // 0 without a cache; writing another value drops the cache and makes a new one (at least 4).
  int32_t CacheSize() const;
  void SetCacheSize(int32_t AValue);

  TVYRExpressionFunctionInfoList* Functions() const { return FFunctions; }
  TVYRExpressionFunctionInfoList* Operators() const { return FOperators; }

  // Text on either side: natural order of the texts, case mattering; otherwise by value, and
  // vrNotEqual for values that do not compare.
  static TVariantRelationship SmartCompare(const Variant& A, const Variant& B);

  // Makes an instance of T and stores it while AInstance is still nil, in one atomic step;
  // when another thread was first the new instance is freed and AInstance keeps the winner.
  template <class T>
  static void CreateInstance(T*& AInstance)
  {
    static_assert(std::is_base_of_v<TVYRCustomExpressionFactory, T>);
    T* made = New<T>();
    T* expected = nullptr;
    if (!__atomic_compare_exchange_n(&AInstance, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      made->Free();
  }

  // A factory has no text form: raises "Unsupported!".
  String ToString() const override;

private:
  void CheckNotRegistered(TVYRExpressionFunctionInfoList* AList, const String& AName, int32_t AArgCount);

  TVYRExpressionCache* FCache = nullptr;
  TVYRExpressionFunctionInfoList* FFunctions = nullptr;
  TVYRExpressionFunctionInfoList* FOperators = nullptr;
  TVYRExpressionFunctionInfoList* FRemovedFunctions = nullptr;
};

// Recently compiled expressions by their exact text, first in first out; every expression that
// leaves the cache is freed.
using TVYRExpressionCacheBase = TVYRValueCacheManager<String, TVYRExpression*>;

class VYR_API TVYRExpressionCache : public TVYRExpressionCacheBase
{
  VYR_TEMPLATE_CLASS(TVYRExpressionCache, TVYRExpressionCacheBase, L"TVYRExpressionCache")
public:
  TVYRExpressionCache(TVYRCustomExpressionFactory* AFactory, int32_t ACapacity);

  int32_t Capacity() const { return FCapacity; }
  // Compiles (folded) and keeps the text on a miss; a text that fails to compile is not kept.
  Variant Evaluate(const String& AText, TObject* AContext);

protected:
  void DoRemove(TVYRExpression* const& AValue) override;

private:
  TVYRCustomExpressionFactory* FFactory;
  int32_t FCapacity;
};
