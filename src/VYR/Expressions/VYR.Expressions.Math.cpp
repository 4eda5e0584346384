/*
 * Builds the expression language for arithmetic: a shared factory holds the functions and
 * operators, and its compiler cuts source text into tokens tied to them. AfterConstruction fills
 * the lists, and FetchToken later searches those same lists, so a new function or operator needs
 * only a registration. Evaluation procedures receive their arguments as unevaluated elements and
 * run them through MathArg, which lets If and "and" skip an argument. Small adapters wrap plain
 * functions into such procedures, evaluating the left argument before the right.
 */
#include "VYR.Expressions.Math.h"
#include "System.Math.h"

#include <cmath>

VYR_IMPLEMENT_CLASS_F(TVYRMathExpressionFactory, TVYRCustomExpressionFactory, &PlainFactory<TVYRMathExpressionFactory>)
VYR_IMPLEMENT_CLASS(TVYRMathExpressionCompiler, TVYRExpressionCompiler)

namespace
{
// The shared instance: Instance() fills it on first use and VYR_Expressions_Math_Finalization
// clears it.
TVYRMathExpressionFactory* MathFactory = nullptr;

// Runs the argument's element again on each call, so a procedure that needs a value twice should
// keep it in a local. The index must stay below the argument count given at registration.
Variant MathArg(TObject* AContext, TVYRExpressionElements* AParams, int32_t AIndex)
{
  return AParams->Items(AIndex)->Evaluate(AContext);
}

double RealArg(TObject* AContext, TVYRExpressionElements* AParams, int32_t AIndex)
{
  return MathArg(AContext, AParams, AIndex).AsDouble();
}

// A real function of one real argument.
TVYRExpressionEvalProc RealFunction(double (*AFunction)(double))
{
  return [AFunction](TObject* AContext, TVYRExpressionElements* AParams) {
    return Variant(AFunction(RealArg(AContext, AParams, 0)));
  };
}

// A real function of two real arguments.
TVYRExpressionEvalProc RealFunction2(double (*AFunction)(double, double))
{
  return [AFunction](TObject* AContext, TVYRExpressionElements* AParams) {
    // The first value goes into a local because C++ leaves the evaluation order of call arguments
    // open; this fixes it as left to right.
    const double a = RealArg(AContext, AParams, 0);
    return Variant(AFunction(a, RealArg(AContext, AParams, 1)));
  };
}

// A variant operation of two arguments.
TVYRExpressionEvalProc Binary(Variant (*AOperation)(const Variant&, const Variant&))
{
  return [AOperation](TObject* AContext, TVYRExpressionElements* AParams) {
    const Variant a = MathArg(AContext, AParams, 0);
    return AOperation(a, MathArg(AContext, AParams, 1));
  };
}

// 1 when SmartCompare answers one of the accepted relationships, else 0.
TVYRExpressionEvalProc MathComparison(std::initializer_list<TVariantRelationship> AAccepted)
{
  // The lambda keeps its own copy of the set, since the array behind an initializer_list does not
  // outlive the registration call.
  const TSet<TVariantRelationship> accepted(AAccepted);
  return [accepted](TObject* AContext, TVYRExpressionElements* AParams) {
    const Variant a = MathArg(AContext, AParams, 0);
    const TVariantRelationship r = TVYRCustomExpressionFactory::SmartCompare(a, MathArg(AContext, AParams, 1));
    return Variant(accepted.Contains(r) ? 1 : 0);
  };
}

int64_t ToInt64(double AValue)
{
  // The negated test also catches NaN, for which both comparisons are false. The upper bound is
  // exclusive because 2^63 itself does not fit into int64_t, and an out-of-range cast would be
  // undefined.
  if (!(AValue >= -9223372036854775808.0 && AValue < 9223372036854775808.0))
    throw EIntOverflow(L"Integer overflow");
  return static_cast<int64_t>(AValue);
}

// Halves go to the even neighbour.
double RoundHalfEven(double AValue)
{
  // An exact half is halved, rounded and doubled, which always lands on an even number: 2.5 gives
  // 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(AValue - std::trunc(AValue)) == 0.5)
    return 2.0 * std::round(AValue / 2.0);
  return std::round(AValue);
}

Variant NotOperation(TObject* AContext, TVYRExpressionElements* AParams)
{
  const Variant v = MathArg(AContext, AParams, 0);
  // A text counts as false when it is empty, without any conversion to a number; other values are
  // compared with 0 as integers.
  if (VarIsStr(v))
    return Variant(v.AsString().empty());
  return Variant(v.AsInteger() == 0 ? 1 : 0);
}
} // namespace

TVYRMathExpressionFactory* TVYRMathExpressionFactory::Instance()
{
  // The acquire load pairs with the publishing of the pointer, so the usual call costs no lock.
  // After CreateInstance the pointer is read back from the shared variable, so the result is
  // whatever instance was published there.
  TVYRMathExpressionFactory* factory = __atomic_load_n(&MathFactory, __ATOMIC_ACQUIRE);
  if (!factory)
  {
    CreateInstance(MathFactory);
    factory = __atomic_load_n(&MathFactory, __ATOMIC_ACQUIRE);
  }
  return factory;
}

// Pointers handed out by Instance() dangle after this, so no expression may still be using the
// factory. The variable ends up null, and a later Instance() call would create a new factory.
void VYR_Expressions_Math_Finalization()
{
  FreeAndNil(MathFactory);
}

void TVYRMathExpressionFactory::AfterConstruction()
{
  TVYRCustomExpressionFactory::AfterConstruction();

  RegisterFunction(L"Abs", RealFunction([](double x) { return std::fabs(x); }), 1, true);
  RegisterFunction(L"Cos", RealFunction([](double x) { return std::cos(x); }), 1, true);
  RegisterFunction(L"Exp", RealFunction([](double x) { return std::exp(x); }), 1, true);
  RegisterFunction(
      L"If",
      [](TObject* AContext, TVYRExpressionElements* AParams) {
        // Only the chosen branch is evaluated: index 1 when the condition holds, otherwise index
        // 2.
        return MathArg(AContext, AParams, MathArg(AContext, AParams, 0).AsBoolean() ? 1 : 2);
      },
      3, true);
  RegisterFunction(L"Ln", RealFunction([](double x) { return std::log(x); }), 1, true);
  RegisterFunction(L"Log10", RealFunction([](double x) { return std::log10(x); }), 1, true);
  // The base comes first: LogN(2, 8) is ln 8 / ln 2 = 3.
  RegisterFunction(L"LogN", RealFunction2([](double base, double x) { return std::log(x) / std::log(base); }), 2, true);
  RegisterFunction(L"Max", RealFunction2([](double a, double b) { return a > b ? a : b; }), 2, true);
  RegisterFunction(L"Min", RealFunction2([](double a, double b) { return a < b ? a : b; }), 2, true);
  RegisterFunction(L"Power", RealFunction2([](double a, double b) { return std::pow(a, b); }), 2, true);
  // Registered with false, unlike the other functions: it takes no arguments, yet its result
  // changes from call to call.
  RegisterFunction(L"Random", [](TObject*, TVYRExpressionElements*) { return Variant(Random()); }, 0, false);
  RegisterFunction(
      L"Round",
      [](TObject* AContext, TVYRExpressionElements* AParams) {
        return Variant(static_cast<long long>(ToInt64(RoundHalfEven(RealArg(AContext, AParams, 0)))));
      },
      1, true);
  RegisterFunction(L"Sin", RealFunction([](double x) { return std::sin(x); }), 1, true);
  RegisterFunction(
      L"Trunc",
      [](TObject* AContext, TVYRExpressionElements* AParams) {
        return Variant(static_cast<long long>(ToInt64(std::trunc(RealArg(AContext, AParams, 0)))));
      },
      1, true);

  RegisterOperator(L"*", Binary([](const Variant& a, const Variant& b) { return a * b; }), 2, 10);
  RegisterOperator(L"/", Binary([](const Variant& a, const Variant& b) { return a / b; }), 2, 10);
  RegisterOperator(L"^", RealFunction2([](double a, double b) { return std::pow(a, b); }), 2, 10);
  RegisterOperator(L"div", Binary(&VarIntDiv), 2, 10);
  RegisterOperator(L"mod", Binary([](const Variant& a, const Variant& b) { return a % b; }), 2, 10);
  // "-" is registered twice, with one and with two operands; FetchToken picks between them by the
  // argument count it expects.
  RegisterOperator(
      L"-", [](TObject* AContext, TVYRExpressionElements* AParams) { return -MathArg(AContext, AParams, 0); }, 1, 9);
  RegisterOperator(L"-", Binary([](const Variant& a, const Variant& b) { return a - b; }), 2, 9);
  RegisterOperator(L"+", Binary([](const Variant& a, const Variant& b) { return a + b; }), 2, 9);
  RegisterOperator(L">", MathComparison({vrGreaterThan}), 2, 9);
  RegisterOperator(L">=", MathComparison({vrGreaterThan, vrEqual}), 2, 9);
  RegisterOperator(L"<", MathComparison({vrLessThan}), 2, 9);
  RegisterOperator(L"<=", MathComparison({vrLessThan, vrEqual}), 2, 9);
  // Inequality also accepts vrNotEqual, the answer for values that differ but have no order. For
  // such a pair "<>" gives 1 while "<", ">", "<=" and ">=" give 0.
  RegisterOperator(L"<>", MathComparison({vrLessThan, vrGreaterThan, vrNotEqual}), 2, 9);
  RegisterOperator(L"!=", MathComparison({vrLessThan, vrGreaterThan, vrNotEqual}), 2, 9);
  RegisterOperator(L"=", MathComparison({vrEqual}), 2, 9);
  RegisterOperator(L"not", &NotOperation, 1, 8);
  RegisterOperator(L"!", &NotOperation, 1, 8);
  RegisterOperator(
      L"and",
      [](TObject* AContext, TVYRExpressionElements* AParams) {
        // The right operand is not evaluated when the left one decides.
        const int32_t left = MathArg(AContext, AParams, 0).AsInteger();
        if (left == 0)
          return Variant(0);
        // The result is bitwise, not a plain 0 or 1: 6 and 3 gives 2, while 1 and 2 gives 0.
        return Variant(left & MathArg(AContext, AParams, 1).AsInteger());
      },
      2, 7);
  // Unlike "and", this evaluates both operands every time, as Binary fetches them before the
  // operation runs.
  RegisterOperator(L"or", Binary([](const Variant& a, const Variant& b) { return Variant(a.AsInteger() | b.AsInteger()); }), 2, 6);
  RegisterOperator(L"xor", Binary([](const Variant& a, const Variant& b) { return Variant(a.AsInteger() ^ b.AsInteger()); }), 2, 6);
}

TVYRExpressionCompiler* TVYRMathExpressionFactory::CreateCompiler()
{
  return New<TVYRMathExpressionCompiler>(this, TVYRParser::DefaultDelimiters, TVYRParser::DefaultQuotes, TVYRParser::DefaultSpaces);
}

// ---------------------------------------------------------------------------------------------
// TVYRMathExpressionCompiler

bool TVYRMathExpressionCompiler::FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken)
{
  if (ARemaining <= 0)
    return false;
  const Char c = *APosition;
  // A number starts with a digit; the sign in "-5" becomes an operator token of its own.
  if (c >= L'0' && c <= L'9')
  {
    FetchNumber(APosition, ARemaining, AToken);
    return true;
  }
  // "-" after an operand subtracts, anywhere else it negates.
  const int32_t argCount = LastSolidTokenType() == ecsttOperand ? 2 : 1;
  if (IsDelimiter(c))
  {
    TVYRExpressionFunctionInfo* match = nullptr;
    int32_t matchLength = 0;
    // The longest operator wins whatever the registration order: at ">=" a match on ">" is
    // replaced by the two-character one. The length is checked against ARemaining before the
    // comparison, so nothing is read past the end of the text.
    for (TVYRExpressionFunctionInfo* info : *Operators())
    {
      const int32_t length = static_cast<int32_t>(info->Name().size());
      if (info->ArgCount() == argCount && length > matchLength && length <= ARemaining &&
          vyCompareTokens(info->Name(), APosition, length))
      {
        match = info;
        matchLength = length;
      }
    }
    if (match)
    {
      AToken.Data = APosition;
      AToken.DataLength = matchLength;
      AToken.TokenType = ttOperator;
      AToken.Context = match;
      APosition += matchLength;
      ARemaining -= matchLength;
      return true;
    }
  }
  // Reached by words and by delimiters that start no operator of the expected argument count.
  if (!TVYRParser::FetchToken(APosition, ARemaining, AToken))
    return false;
  if (AToken.TokenType == ttWord)
  {
    // Functions are looked up before word operators, so a name registered as both is read as the
    // function.
    if (TVYRExpressionFunctionInfo* function = Functions()->Find(AToken.Data, AToken.DataLength))
    {
      AToken.TokenType = ttFunction;
      AToken.Context = function;
    }
    else
    {
      // Word operators ("div", "not", "and"): the one of the asked argument count first.
      TVYRExpressionFunctionInfo* op = Operators()->Find(AToken.Data, AToken.DataLength, argCount);
      if (!op)
        op = Operators()->Find(AToken.Data, AToken.DataLength);
      // A word found in neither list stays a ttWord and is still returned as a token.
      if (op)
      {
        AToken.TokenType = ttOperator;
        AToken.Context = op;
      }
    }
  }
  return true;
}

// Reads the longest number at the position and leaves what follows for the next call. "2.5E-3"
// passes through states 0, 1, 2 and 3 and is one real number; "12+3" stops at the plus with the
// integer 12.
void TVYRMathExpressionCompiler::FetchNumber(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken)
{
  // States: 0 integer digits, 1 fraction digits, 2 after the exponent mark, 3 exponent digits.
  AToken.Data = APosition;
  int32_t state = 0;
  while (ARemaining > 0)
  {
    const Char c = *APosition;
    // -1 ends the number before this character, -2 is a syntax error. Signs are tested ahead of
    // IsDelimiter because one directly after the exponent mark belongs to the number.
    int32_t next;
    if (c >= L'0' && c <= L'9')
      next = state == 2 ? 3 : state;
    else if (c == L'+' || c == L'-')
      next = state == 2 ? 3 : -1;
    else if (c == L'.')
      next = state == 0 ? 1 : -2;
    else if (c == L'E')
      next = state <= 1 ? 2 : -2;
    else if (IsDelimiter(c) || IsSpace(c))
      next = -1;
    else
      next = -2;
    if (next == -1)
      break;
    if (next == -2)
    {
      // The part read so far becomes the current token before the error is raised: for "1.2.3"
      // that is "1.2".
      AToken.DataLength = static_cast<int32_t>(APosition - AToken.Data);
      Token() = AToken;
      Error(L"Syntax Error: unexpected token");
    }
    state = next;
    ++APosition;
    --ARemaining;
  }
  AToken.DataLength = static_cast<int32_t>(APosition - AToken.Data);
  // Only a number that never left state 0 is an integer, so "5" is one and "5.0" is real.
  AToken.TokenType = state == 0 ? ttInteger : ttRealNumber;
}
