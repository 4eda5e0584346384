/*
 * Compiles texts in the math dialect and checks their values and types, their printed form, their
 * errors and the nesting limit. Small helpers compile a text, use the tree and free it, so a test
 * deals with results or exceptions. Values are checked with constant folding off and on, because
 * both must give the same answer. The two tests of refused texts finish by looking for elements
 * still alive, which shows whether failed compiles released their partial trees.
 */
#include "TestUtils.h"
#include "VYR.Expressions.Math.h"
#include "BoundedRun.h"


namespace
{
TVYRMathExpressionFactory* Math()
{
  return TVYRMathExpressionFactory::Instance();
}

// The guard frees the tree even when Evaluate raises, and the result is returned by value, so it
// outlives the tree.
Variant EvaluateCompiled(const String& AText, bool AOptimize)
{
  TVYRExpression* e = Math()->Compile(AText, AOptimize);
  TFreeGuard<TVYRExpression> guard(e);
  return e->Evaluate(nullptr);
}

void CompileAndFree(const String& AText)
{
  Math()->Compile(AText, true)->Free();
}

// Folding stays off here, or a constant text such as 1+2*3 would print as its result instead of
// its structure.
String SourceForm(const String& AText)
{
  TVYRExpression* e = Math()->Compile(AText, false);
  TFreeGuard<TVYRExpression> guard(e);
  return e->ToString();
}

String Repeat(const String& AText, int32_t ACount)
{
  String r;
  for (int32_t i = 0; i < ACount; ++i)
    r += AText;
  return r;
}

// Searches by the start of the class name, so derived classes such as
// TVYRExpressionElementConstant are found too.
bool AnyElementAlive()
{
  return LiveObjects().find(L"TVYRExpressionElement") != String::npos;
}

const String TooDeep = L"Syntax Error: expression is too deeply nested";
} // namespace

TEST(MathExpressions, ResultsFoldedAndUnfoldedAgree)
{
  struct TCase
  {
    const wchar_t* Text;
    Variant Expected;
  };
  // The expected values fix precedence and grouping: 2^3^2 is (2^3)^2 = 64, and -2^2 negates the
  // power, giving -4. Round takes halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  // The rows with 1/0 pass only if the unused operand or branch is never evaluated.
  const TCase cases[] = {
      {L"1+2*3", 7},
      {L"2^3^2", 64.0},
      {L"-2^2", -4.0},
      {L"1+1=2", 1},
      {L"2=1+1", 1},
      {L"not 1 and 0", 0},
      {L"0 and (1/0)", 0},
      {L"7 div 2", 3},
      {L"7 mod 2", 1},
      {L"7/2", 3.5},
      {L"Round(2.5)", 2LL},
      {L"Round(3.5)", 4LL},
      {L"Round(-2.5)", -2LL},
      {L"Trunc(-2.7)", -2LL},
      {L"1 != 2", 1},
      {L"1 <> 1", 0},
      {L"1 >= 1", 1},
      {L"If(0,1,2)", 2},
      {L"If(1,1,1/0)", 1},
      {L"Max(1,2)", 2.0},
      {L"Min(2,2)", 2.0},
      {L"(1+2)*3", 9},
      {L"1-2-3", -4},
      {L"-2+3", 1},
      {L"1 - -1", 2},
      {L"\"ab\"+'cd'", L"abcd"},
      {L"'10'*2", 20},
      {L"'10' > 9", 1},
      {L"not ''", true},
      {L"!3", 0},
      {L"6 xor 3", 5},
      {L"4 or 1", 5},
      {L"6 and 3", 2},
      {L"2147483647+1", 2147483648LL},
      {L"1.5E+1", 15.0},
      {L"max(1,2) + ABS(-1)", 3.0},
      {L"LogN(2,8)", 3.0},
  };
  for (const TCase& c : cases)
    for (bool optimize : {false, true})
    {
      Variant v = EvaluateCompiled(c.Text, optimize);
      // The type is checked apart from the value, so an integer 7 does not pass for a floating
      // 7.0.
      EXPECT_EQ(VarTypeAsText(c.Expected.VarType()), VarTypeAsText(v.VarType())) << U8(c.Text) << " folded " << optimize;
      EXPECT_TRUE(c.Expected == v) << U8(c.Text) << " folded " << optimize << ": " << U8(v.AsString());
    }
}

TEST(MathExpressions, SourceForms)
{
  EXPECT_EQ(L"1 + (2 * 3)", SourceForm(L"1+2*3"));
  EXPECT_EQ(L"(1 + 2) * 3", SourceForm(L"(1+2)*3"));
  EXPECT_EQ(L"- (2 ^ 2)", SourceForm(L"-2^2"));
  // Names print as registered, not as typed, and text constants lose their quotes.
  EXPECT_EQ(L"Max(1,If(1,2,ab))", SourceForm(L"max( 1 ,if(1,2,'ab'))"));
  EXPECT_EQ(L"Random", SourceForm(L"Random"));
  // Folded, the whole constant tree is one constant.
  TVYRExpression* e = Math()->Compile(L"1+2*3", true);
  TFreeGuard<TVYRExpression> guard(e);
  EXPECT_EQ(L"7", e->ToString());
  EXPECT_TRUE(e->Root()->Is<TVYRExpressionElementConstant>());
}

TEST(MathExpressions, RandomIsNeverFolded)
{
  TVYRExpression* e = Math()->Compile(L"Random + 0", true);
  TFreeGuard<TVYRExpression> guard(e);
  // A folded root would return the same number on every evaluation.
  EXPECT_FALSE(e->Root()->Is<TVYRExpressionElementConstant>());
  double a = e->Evaluate(nullptr).AsDouble(), b = e->Evaluate(nullptr).AsDouble();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a >= 0 && a < 1 && b >= 0 && b < 1);
}

TEST(MathExpressions, ArithmeticErrorsReachTheCallerEveryTime)
{
  for (const wchar_t* text : {L"1 div 0", L"1 mod 0", L"1/0", L"1.5/0", L"0/0"})
  {
    TVYRExpression* e = Math()->Compile(text, true); // folding swallows the error
    TFreeGuard<TVYRExpression> guard(e);
    // The second round shows that an error leaves the tree intact and is raised again.
    for (int i = 0; i < 2; ++i)
      ExpectRaises<EDivByZero>([&] { e->Evaluate(nullptr); }, L"Division by zero");
  }
  // 1E300 lies far beyond the 64-bit integer range, so rounding it cannot give a result.
  ExpectRaises<EIntOverflow>([] { EvaluateCompiled(L"Round(1E300)", false); }, L"Integer overflow");
  ExpectRaises<EVariantTypeCastError>([] { EvaluateCompiled(L"Abs('x')", true); },
      L"Could not convert variant of type (UnicodeString) into type (Double)");
}

TEST(MathSyntax, ErrorsNameTheTokenAndTheScanPosition)
{
  struct TCase
  {
    const wchar_t* Text;
    const wchar_t* Message;
  };
  // The scan cursor shows at most 16 characters after the token, which is why the long number is
  // cut after 13 digits. A literal must fit 32 bits, so 3000000000 is refused although
  // 2147483647+1 may grow past that range. The exponent letter must be a capital E, and a space
  // before the bracket separates a function from its arguments.
  const TCase cases[] = {
      {L"", L"Syntax Error: expression is invalid"},
      {L"1 2", L"Syntax Error: expression is invalid"},
      {L"Max(1", L"Syntax Error: unequal brackets"},
      {L"Max((1,2)", L"Syntax Error: unequal brackets"},
      {L"(1", L"Syntax Error: unequal brackets"},
      {L"foo + 1234567890123456789", L"Syntax Error: unexpected token(Token: \"foo\", Scan Cursor: \" + 1234567890123\")"},
      {L"Max (1,2)", L"Syntax Error: function \"Max\" has too small arguments(Token: \"Max\", Scan Cursor: \" (1,2)\")"},
      {L"Max(1,2,3)", L"Syntax Error: function \"Max\" has too many arguments"},
      {L"Random(1)", L"Syntax Error: function \"Random\" has too many arguments"},
      {L"1 +", L"Syntax Error: function \"+\" has too small arguments"},
      {L"2x", L"Syntax Error: unexpected token(Token: \"2\", Scan Cursor: \"x\")"},
      {L"1.5.2", L"Syntax Error: unexpected token(Token: \"1.5\", Scan Cursor: \".2\")"},
      {L"2e5", L"Syntax Error: unexpected token(Token: \"2\", Scan Cursor: \"e5\")"},
      {L".5", L"Syntax Error: unexpected token(Token: \".\", Scan Cursor: \"5\")"},
      {L"3000000000", L"Syntax Error: unexpected token"},
      {L"1E+", L"Syntax Error: unexpected token"},
      {L"1 ; 2", L"Syntax Error: unexpected token(Token: \";\", Scan Cursor: \" 2\")"},
      {L"'x", L"Syntax Error: unexpected token(Token: \"'\", Scan Cursor: \"x\")"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Text));
    ExpectRaises<EVYRExpressionCompiler>([&] { CompileAndFree(c.Text); }, c.Message);
  }
  // A bracket that was never opened is the stack's own error.
  ExpectRaises<Exception>([] { CompileAndFree(L"1)"); }, L"Stack is empty");
  EXPECT_FALSE(AnyElementAlive()) << U8(LiveObjects());
}

TEST(MathSyntax, DeepTreesAreRefused)
{
  // Each further plus takes the whole sum so far as its left operand, so a flat-looking text still
  // builds a tree 100000 levels deep. The other texts nest through signs, calls and brackets.
  const String terms = L"1" + Repeat(L"+1", 100000);
  const String signs = Repeat(L"-", 100000) + L"1";
  const String calls = Repeat(L"Abs(", 100000) + L"1" + Repeat(L")", 100000);
  const String brackets = Repeat(L"(-", 100000) + L"1" + Repeat(L")", 100000);
  for (const String* text : {&terms, &signs, &calls, &brackets})
  {
    try
    {
      CompileAndFree(*text);
      ADD_FAILURE() << "compiled";
    }
    catch (const EVYRExpressionCompiler& e)
    {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that ignores the token details.
      EXPECT_EQ(0u, e.Message().rfind(TooDeep, 0)) << U8(e.Message());
    }
  }
  // Pointless brackets are held to the same limit.
  EXPECT_TRUE(Variant(1) == EvaluateCompiled(Repeat(L"(", 1000) + L"1" + Repeat(L")", 1000), false));
  // The last opening bracket is refused as it is read, leaving the 1 and 15 closing brackets in
  // the 16-character cursor text.
  ExpectRaises<EVYRExpressionCompiler>([] { CompileAndFree(Repeat(L"(", 1001) + L"1" + Repeat(L")", 1001)); },
      TooDeep + L"(Token: \"(\", Scan Cursor: \"1" + Repeat(L")", 15) + L"\")");
  // One level past the limit.
  ExpectRaises<EVYRExpressionCompiler>([] { CompileAndFree(Repeat(L"-", 1000) + L"1"); }, TooDeep);
  ExpectRaises<EVYRExpressionCompiler>([] { CompileAndFree(L"1" + Repeat(L"+1", 1000)); }, TooDeep);
  EXPECT_FALSE(AnyElementAlive()) << U8(LiveObjects());
}

TEST(MathSyntax, TheDeepestAcceptedTreesWorkOnASmallStack)
{
  // One level is left for the constant at the bottom of the tree.
  const int32_t levels = TVYRExpressionLimits::MaxDepth - 1;
  struct TCase
  {
    String Text;
    Variant Expected;
    String Printed;
  };
  // An odd number of signs gives -1, an even number 1. The Abs row has one call fewer because the
  // sign in -1 takes a level. An empty Printed means that the printed text is not compared.
  const TCase cases[] = {
      {Repeat(L"-", levels) + L"1", Variant(levels % 2 ? -1 : 1), Repeat(L"- (", levels - 1) + L"- 1" + Repeat(L")", levels - 1)},
      {L"1" + Repeat(L"+1", levels), Variant(levels + 1), String()},
      {Repeat(L"Abs(", levels - 1) + L"-1" + Repeat(L")", levels - 1), Variant(1.0), String()},
      {Repeat(L"If(1,", levels) + L"7" + Repeat(L",0)", levels), Variant(7), String()},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(FinishesWithin(120000, [&] {
      for (bool optimize : {false, true})
      {
        TVYRExpression* e = Math()->Compile(c.Text, optimize);
        // The guard lives inside the callback, so freeing the deep tree is tried on the small
        // stack as well as compiling, evaluating and printing it.
        TFreeGuard<TVYRExpression> guard(e);
        EXPECT_TRUE(c.Expected == e->Evaluate(nullptr)) << U8(c.Text.substr(0, 20));
        String printed = e->ToString();
        if (!optimize && !c.Printed.empty())
        {
          EXPECT_EQ(c.Printed, printed);
        }
      }
    }, 1024 * 1024)) << "a 1 MB stack";
}
