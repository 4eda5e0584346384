/*
 * Tests the parts around the expression language: function and operator descriptions, their lookup
 * lists, the stack, registration, the cache, comparison and the creation of a single instance.
 * Tests of registration and caching use a private math factory whose compilers and freed
 * expressions are counted in globals, so cache hits and evictions become visible as numbers. The
 * fixture builds that factory for each test, resets the counters first and frees the factory last.
 * The race test has atomic counters of its own because several threads change them.
 */
#include "TestUtils.h"
#include "VYR.Expressions.Math.h"

#include <atomic>
#include <vector>

namespace
{
// Counts the expressions it makes and frees, and the compilers it makes.
int32_t ExpressionsFreed = 0;
int32_t CompilersMade = 0;

class TCountedExpression : public TVYRExpression
{
public:
  using TVYRExpression::TVYRExpression;
  // Counting in the destructor shows the moment an expression is dropped, whether by the cache or
  // by a guard.
  ~TCountedExpression() override { ++ExpressionsFreed; }
};

// A math factory of its own, so registrations do not touch the process-wide one.
class TTestFactory : public TVYRMathExpressionFactory
{
  VYR_CLASS(TTestFactory, TVYRMathExpressionFactory)
public:
  // A compile asks for a new compiler, while a cache hit does not, so this count tells the two
  // apart.
  TVYRExpressionCompiler* CreateCompiler() override
  {
    ++CompilersMade;
    return TVYRMathExpressionFactory::CreateCompiler();
  }
  TVYRExpression* CreateExpression(const String&, TVYRExpressionElement* ARoot) override
  {
    return New<TCountedExpression>(this, ARoot);
  }
};

// Counts the instances the race makes and frees.
std::atomic<int32_t> RacersMade{0};
std::atomic<int32_t> RacersFreed{0};

class TRacingFactory : public TVYRCustomExpressionFactory
{
  VYR_CLASS(TRacingFactory, TVYRCustomExpressionFactory)
public:
  TRacingFactory() { ++RacersMade; }
  ~TRacingFactory() override { ++RacersFreed; }
};

// The callback holds its own copy of the value and ignores both context and arguments, so it suits
// tests where only the choice of function matters.
TVYRExpressionEvalProc Returning(Variant AValue)
{
  return [AValue](TObject*, TVYRExpressionElements*) { return AValue; };
}

// Compiles a tree of its own and frees it, unlike the factory's Evaluate, which can keep the tree
// in its cache.
Variant Eval(TVYRCustomExpressionFactory* AFactory, const String& AText, bool AOptimize = true)
{
  TVYRExpression* e = AFactory->Compile(AText, AOptimize);
  TFreeGuard<TVYRExpression> guard(e);
  return e->Evaluate(nullptr);
}

struct TFactoryFixture : ::testing::Test
{
  // The test framework builds a new fixture for each test, so functions registered in one test are
  // unknown in the next.
  TTestFactory* Factory = New<TTestFactory>();
  void SetUp() override
  {
    // The counters are globals that outlive the fixture, so leftovers from an earlier test must be
    // cleared.
    ExpressionsFreed = 0;
    CompilersMade = 0;
  }
  // Runs after the test body, when the guards there have already freed the expressions made by
  // this factory.
  void TearDown() override { Factory->Free(); }
};
} // namespace

VYR_IMPLEMENT_CLASS(TTestFactory, TVYRMathExpressionFactory)
VYR_IMPLEMENT_CLASS(TRacingFactory, TVYRCustomExpressionFactory)

TEST(ExpressionModel, DescriptionsPrintTheirShape)
{
  auto print = [](int32_t AArgCount, const String& AName) {
    TVYRExpressionFunctionInfo* info = New<TVYRExpressionFunctionInfo>(AName, Returning(0), AArgCount, true, 0);
    TFreeGuard<TVYRExpressionFunctionInfo> guard(info);
    return info->ToString();
  };
  // An argument count of -1 stands for a variable number and prints as two dots, while 0 prints no
  // brackets at all.
  EXPECT_EQ(L"Case(..)", print(-1, L"Case"));
  EXPECT_EQ(L"Now", print(0, L"Now"));
  EXPECT_EQ(L"Replace(A,B,C)", print(3, L"Replace"));
  for (int32_t count : {1, 2})
  {
    TVYRExpressionOperatorInfo* op = New<TVYRExpressionOperatorInfo>(count == 1 ? L"-" : L"+", Returning(0), count, 9);
    TFreeGuard<TVYRExpressionOperatorInfo> guard(op);
    EXPECT_EQ(count == 1 ? L"-A" : L"A + B", op->ToString());
    // Grouping follows from the argument count alone: prefix operators group from the right, infix
    // operators from the left.
    EXPECT_EQ(count == 1 ? eoaRightToLeft : eoaLeftToRight, op->Associativity());
    EXPECT_TRUE(op->Foldable());
  }
}

TEST(ExpressionModel, ListsFindByNameAndExactArgumentCount)
{
  TVYRExpressionFunctionInfoList* list = New<TVYRExpressionFunctionInfoList>();
  TFreeGuard<TVYRExpressionFunctionInfoList> guard(list);
  list->Add(New<TVYRExpressionFunctionInfo>(L"StrLeft", Returning(0), -1, true, 0));
  list->Add(New<TVYRExpressionFunctionInfo>(L"StrLeft", Returning(0), 2, true, 0));
  list->Add(New<TVYRExpressionFunctionInfo>(L"\u00C4x", Returning(0), 1, true, 0));
  // Without a count the first entry added under the name wins, here the one with -1.
  EXPECT_EQ(list->Items(0), list->Find(L"strleft"));
  EXPECT_EQ(list->Items(1), list->Find(String(L"STRLEFT"), 2));
  EXPECT_EQ(list->Items(0), list->Find(String(L"StrLeft"), -1));
  EXPECT_EQ(nullptr, list->Find(String(L"StrLeft"), 3)) << "-1 answers only a request for -1";
  // Capital and small A with umlaut stay different names.
  EXPECT_EQ(nullptr, list->Find(L"\u00E4x")) << "only ASCII letters ignore case";
  const String text = L"(strleftx";
  // This form takes a pointer and a length, so a name can be looked up in the middle of a longer
  // text: the 7 characters after the bracket, without the x.
  EXPECT_EQ(list->Items(0), list->Find(text.data() + 1, 7));
}

TEST(ExpressionModel, FastStack)
{
  auto* stack = New<TVYRExpressionFastStack<TVYRExpressionElement*>>(true);
  TFreeGuard<TVYRExpressionFastStack<TVYRExpressionElement*>> guard(stack);
  ExpectRaises<Exception>([&] { stack->Pop(); }, L"Stack is empty");
  ExpectRaises<Exception>([&] { stack->Peek(); }, L"Stack is empty");
  EXPECT_EQ(16, stack->Capacity());
  // Even numbers push a constant and odd ones nil. The 17th item exceeds the 16 places and doubles
  // the capacity.
  for (int i = 0; i < 17; ++i)
    stack->Push(i % 2 ? nullptr : New<TVYRExpressionElementConstant>(Variant(i)));
  EXPECT_EQ(32, stack->Capacity());
  stack->SetCapacity(4);
  // The capacity cannot fall below the number of items held, so asking for 4 gives 17.
  EXPECT_EQ(17, stack->Capacity());
  TVYRExpressionElement* top = stack->Pop();
  EXPECT_TRUE(Variant(16) == top->Evaluate(nullptr));
  // Pop hands the element over to the caller, so it must be freed here even though the stack owns
  // what it still holds.
  top->Free();
  // Item 15 is now on top, and odd items are nil.
  EXPECT_EQ(nullptr, stack->Peek());
  // The remaining items (and the nil markers) go when the owning stack is freed.
}

TEST(ExpressionModel, ElementsAndExpressions)
{
  TVYRCustomExpressionFactory* factory = New<TVYRCustomExpressionFactory>();
  TFreeGuard<TVYRCustomExpressionFactory> guard(factory);
  ExpectRaises<Exception>([&] { factory->ToString(); }, L"Unsupported!");
  ExpectRaises<EVYRExpressionCompiler>([] { New<TVYRExpressionElementFunction>(nullptr); }, L"Info cannot be nil");

  // An expression may be created without a root. It then prints as empty text and raises only when
  // evaluated.
  TVYRExpression* empty = New<TVYRExpression>(factory, nullptr);
  TFreeGuard<TVYRExpression> emptyGuard(empty);
  ExpectRaises<EVYRExpression>([&] { empty->Evaluate(nullptr); }, L"Expression was not compiled");
  EXPECT_EQ(L"", empty->ToString());

  // The plain dialect reads quoted texts and brackets only.
  EXPECT_TRUE(Variant(L"a b") == Eval(factory, L" ( 'a b' ) "));
  // Numbers belong to the math dialect, so the plain factory rejects even a single digit.
  ExpectRaises<EVYRExpressionCompiler>([&] { Eval(factory, L"1"); }, L"Syntax Error: unexpected token");
}

TEST_F(TFactoryFixture, FunctionsOfOneNameWithOtherArgumentCounts)
{
  Factory->RegisterFunction(L"F", Returning(L"one"), 1, true);
  Factory->RegisterFunction(L"F", Returning(L"two"), 2, true);
  // The number of arguments in the call picks the entry, and the case of the name does not matter.
  EXPECT_TRUE(Variant(L"one") == Eval(Factory, L"F(1)"));
  EXPECT_TRUE(Variant(L"two") == Eval(Factory, L"f(1,2)"));
  ExpectRaises<EVYRExpression>([&] { Factory->RegisterFunction(L"f", Returning(0), 1, true); },
      L"The \"f\" function with 1 arguments already registered");
  ExpectRaises<EVYRExpression>([&] { Factory->RegisterOperator(L"@", Returning(0), 3, 5); },
      L"Operator must have 1 or 2 arguments");
  ExpectRaises<EVYRExpression>([&] { Factory->RegisterOperator(L"+", Returning(0), 2, 5); },
      L"The \"+\" function with 2 arguments already registered");
  ExpectRaises<EVYRExpression>([&] { Factory->RemapFunction(L"N", L"Nope"); }, L"The \"Nope\" function was not found");
  // The new name comes first and the source second. The alias takes over the two arguments of Max
  // and so collides with the F that already has two.
  ExpectRaises<EVYRExpression>([&] { Factory->RemapFunction(L"F", L"Max"); },
      L"The \"F\" function with 2 arguments already registered");
  // 'F(1,,2)' passes three arguments, the middle one empty.
  Factory->RegisterFunction(L"G", [](TObject* C, TVYRExpressionElements* P) {
    String r;
    for (int32_t i = 0; i < P->Count(); ++i)
      r += L"[" + P->Items(i)->Evaluate(C).AsString() + L"]";
    return Variant(r);
  }, -1, true);
  EXPECT_TRUE(Variant(L"[1][][2]") == Eval(Factory, L"G(1,,2)"));
  // A comma at the end adds an empty argument, whereas empty brackets pass none. Brackets and
  // commas inside quotes are plain text.
  EXPECT_TRUE(Variant(L"[1][]") == Eval(Factory, L"G(1,)"));
  EXPECT_TRUE(Variant(L"") == Eval(Factory, L"G()"));
  EXPECT_TRUE(Variant(L"[(,)]") == Eval(Factory, L"G('(,)')"));
}

TEST_F(TFactoryFixture, HostOperatorsOfBothCountsAndOddNames)
{
  // A word registered as a prefix and as an infix operator is read as the one its place asks for.
  Factory->RegisterOperator(L"minus", [](TObject* C, TVYRExpressionElements* P) { return -P->Items(0)->Evaluate(C); }, 1, 9);
  Factory->RegisterOperator(L"minus", [](TObject* C, TVYRExpressionElements* P) {
    const Variant a = P->Items(0)->Evaluate(C);
    return a - P->Items(1)->Evaluate(C);
  }, 2, 9);
  EXPECT_TRUE(Variant(2) == Eval(Factory, L"5 minus 3"));
  EXPECT_TRUE(Variant(-3) == Eval(Factory, L"minus 3"));
  // The first word follows an operand and is infix, the second follows an operator and is a
  // prefix: 5 - (-3) = 8.
  EXPECT_TRUE(Variant(8) == Eval(Factory, L"5 minus minus 3"));
  // A "%" in an operator's name shows as it is in a message that names the token.
  Factory->RegisterOperator(L"%", [](TObject* C, TVYRExpressionElements* P) {
    const Variant a = P->Items(0)->Evaluate(C);
    return a % P->Items(1)->Evaluate(C);
  }, 2, 10);
  EXPECT_TRUE(Variant(1) == Eval(Factory, L"7 % 3"));
  // The missing operand is noticed at the closing bracket, so that is the token named in the
  // message.
  ExpectRaises<EVYRExpressionCompiler>([&] { Factory->Compile(L"(1 %) + 2", true)->Free(); },
      L"Syntax Error: function \"%\" has too small arguments(Token: \")\", Scan Cursor: \" + 2\")");
}

TEST_F(TFactoryFixture, AliasesOutliveTheirSource)
{
  int32_t calls = 0;
  Factory->RegisterFunction(L"Twice", [&calls](TObject* C, TVYRExpressionElements* P) {
    ++calls;
    return P->Items(0)->Evaluate(C) * Variant(2);
  }, 1, false, 3);
  Factory->RemapFunction(L"T2", L"Twice");
  TVYRExpressionFunctionInfo* alias = Factory->Functions()->Find(L"T2");
  ASSERT_NE(nullptr, alias);
  // The alias keeps the callback and the folding flag of its source but not the category, which
  // was 3 there.
  EXPECT_EQ(255, alias->Category());
  EXPECT_FALSE(alias->Foldable());
  EXPECT_TRUE(Variant(8) == Eval(Factory, L"T2(4)"));

  // A tree compiled before the source goes keeps working, and a cached one is dropped.
  TVYRExpression* compiled = Factory->Compile(L"Twice(5)", true);
  TFreeGuard<TVYRExpression> guard(compiled);
  Factory->SetCacheSize(4);
  EXPECT_TRUE(Variant(6) == Factory->Evaluate(L"Twice(3)", nullptr));
  // Reset here so that the count below covers only what unregistering frees, namely the cached
  // tree of Twice(3).
  ExpressionsFreed = 0;
  Factory->UnregisterFunction(L"twice");
  // An unknown name is ignored without an error.
  Factory->UnregisterFunction(L"NotThere");
  EXPECT_EQ(nullptr, Factory->Functions()->Find(L"Twice"));
  EXPECT_EQ(1, ExpressionsFreed) << "the cache was cleared";
  // The tree belongs to the test, not to the cache, and still reaches the callback after its name
  // is gone.
  EXPECT_TRUE(Variant(10) == compiled->Evaluate(nullptr));
  EXPECT_TRUE(Variant(14) == Factory->Evaluate(L"T2(7)", nullptr));
  ExpectRaises<EVYRExpressionCompiler>([&] { Factory->Evaluate(L"Twice(3)", nullptr); },
      L"Syntax Error: unexpected token(Token: \"Twice\", Scan Cursor: \"(3)\")");
  // The calls are T2(4), Twice(3), Twice(5) and T2(7). Compiling Twice(5) adds none, because the
  // function is not foldable.
  EXPECT_EQ(4, calls);
}

TEST_F(TFactoryFixture, ARaisingCallbackLeavesTheExpressionUsable)
{
  bool fail = true;
  // The flag is captured by reference, so the same compiled tree can fail first and then give 1 +
  // 5 * 2 = 11.
  Factory->RegisterFunction(L"Flaky", [&fail](TObject*, TVYRExpressionElements*) {
    if (fail)
      throw EInvalidOperation(L"not now");
    return Variant(5);
  }, 0);
  TVYRExpression* e = Factory->Compile(L"1 + Flaky * 2", true);
  TFreeGuard<TVYRExpression> guard(e);
  ExpectRaises<EInvalidOperation>([&] { e->Evaluate(nullptr); }, L"not now");
  fail = false;
  EXPECT_TRUE(Variant(11) == e->Evaluate(nullptr));
  // A foldable callback that raises on constants compiles and raises when evaluated.
  Factory->RegisterFunction(L"Bad", [](TObject*, TVYRExpressionElements*) -> Variant { throw EInvalidOperation(L"bad"); },
      1, true);
  TVYRExpression* bad = Factory->Compile(L"Bad(1)", true);
  TFreeGuard<TVYRExpression> badGuard(bad);
  ExpectRaises<EInvalidOperation>([&] { bad->Evaluate(nullptr); }, L"bad");
}

TEST_F(TFactoryFixture, CacheKeepsTheLastCompiledTexts)
{
  Factory->SetCacheSize(4);
  EXPECT_EQ(4, Factory->CacheSize());
  const wchar_t* texts[] = {L"1", L"2", L"'a'", L"'A'", L"5"};
  for (const wchar_t* text : texts)
    Factory->Evaluate(text, nullptr);
  // Cache lookup respects case, since text constants differing only in case have different values.
  EXPECT_EQ(5, CompilersMade) << "'a' and 'A' are two entries";
  EXPECT_EQ(1, ExpressionsFreed) << "the first text left the cache";
  // These four are still cached, so no compiler is made.
  for (const wchar_t* text : {L"2", L"'a'", L"'A'", L"5"})
    Factory->Evaluate(text, nullptr);
  EXPECT_EQ(5, CompilersMade);
  EXPECT_TRUE(Variant(1) == Factory->Evaluate(L"1", nullptr));
  EXPECT_EQ(6, CompilersMade) << "compiled again";
  // Bringing the first text back into a full cache pushes out another entry.
  EXPECT_EQ(2, ExpressionsFreed);

  // A text that fails to compile is not kept.
  for (int i = 0; i < 2; ++i)
    ExpectRaises<EVYRExpressionCompiler>([&] { Factory->Evaluate(L"1 +", nullptr); },
        L"Syntax Error: function \"+\" has too small arguments");
  // Both failing attempts make a compiler, raising the count from 6 to 8, but they neither create
  // an expression nor push one out.
  EXPECT_EQ(8, CompilersMade);
  EXPECT_EQ(2, ExpressionsFreed);

  Factory->SetCacheSize(4);
  EXPECT_EQ(2, ExpressionsFreed) << "the same size keeps the cache";
  Factory->SetCacheSize(0);
  // Size 0 drops the four cached expressions: 2 + 4 = 6.
  EXPECT_EQ(6, ExpressionsFreed);
  EXPECT_EQ(0, Factory->CacheSize());
  Factory->SetCacheSize(2);
  // A request for 2 is raised to 4.
  EXPECT_EQ(4, Factory->CacheSize());
  Factory->Evaluate(L"1", nullptr);
  // The request is compared with the size in use, not with the earlier request, so the cached text
  // is freed even though 2 is asked for again.
  Factory->SetCacheSize(2); // 2 is not 4: a new cache
  EXPECT_EQ(7, ExpressionsFreed);
  // Without a cache every evaluation compiles and frees.
  Factory->SetCacheSize(0);
  Factory->Evaluate(L"1", nullptr);
  EXPECT_EQ(8, ExpressionsFreed);
}

TEST(ExpressionSmartCompare, TextsInNaturalOrderOtherwiseByValue)
{
  Variant array = VarArrayCreate({0, 1});
  struct TCase
  {
    Variant A, B;
    TVariantRelationship Expected;
  };
  // Between two texts, runs of digits count as numbers, so a2 comes before a10. A text against a
  // number is compared by value, as 10 against 9 shows. The answer vrNotEqual covers pairs without
  // an order, such as Null, an array, or a boolean against a number.
  const TCase cases[] = {
      {Variant(L"10"), Variant(L"9"), vrGreaterThan},
      {Variant(L"a2"), Variant(L"a10"), vrLessThan},
      {Variant(2), Variant(2.0), vrEqual},
      {Variant(3LL), Variant(2.5), vrGreaterThan},
      {Variant(L"10"), Variant(9), vrGreaterThan},
      {Variant(L"abc"), Variant(L"abc"), vrEqual},
      {Variant(L"x"), Variant(), vrGreaterThan},
      {Variant(true), Variant(1), vrNotEqual},
      {Null(), Variant(1), vrNotEqual},
      {Variant(L"x"), Null(), vrNotEqual},
      {array, Variant(L"x"), vrNotEqual},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].Expected, TVYRCustomExpressionFactory::SmartCompare(cases[i].A, cases[i].B)) << "case " << i;
  // Case matters between otherwise equal texts.
  EXPECT_NE(vrEqual, TVYRCustomExpressionFactory::SmartCompare(Variant(L"a"), Variant(L"A")));
}

TEST(ExpressionSingleton, OneOfRacingThreadsWins)
{
  constexpr int Threads = 8;
  TRacingFactory* instance = nullptr;
  // A manual-reset event, initially unset, stays signalled once set, so one call releases all the
  // threads, including any that reach the wait late.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct TRacer
  {
    HANDLE Start;
    TRacingFactory** Instance;
    // Windows starts a thread at a plain function, so this one is static and gets its object
    // through the parameter.
    static DWORD WINAPI Run(LPVOID AThis)
    {
      auto* self = static_cast<TRacer*>(AThis);
      WaitForSingleObject(self->Start, INFINITE);
      TVYRCustomExpressionFactory::CreateInstance(*self->Instance);
      return 0;
    }
  } racer{start, &instance};
  std::vector<HANDLE> threads;
  for (int i = 0; i < Threads; ++i)
    threads.push_back(CreateThread(nullptr, 0, &TRacer::Run, &racer, 0, nullptr));
  SetEvent(start);
  // The threads use racer and instance from this stack frame, so the test must not go on before
  // all of them have ended.
  WaitForMultipleObjects(Threads, threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads)
    CloseHandle(h);
  CloseHandle(start);
  ASSERT_NE(nullptr, instance);
  // Each call builds its instance before trying to store it, so the count is 8 whatever the
  // timing. One is stored and the 7 losers are freed.
  EXPECT_EQ(Threads, RacersMade.load());
  EXPECT_EQ(Threads - 1, RacersFreed.load());
  // This call also builds an instance, finds the variable filled and frees the new one, which
  // raises the count from 7 to 8.
  TVYRCustomExpressionFactory::CreateInstance(instance);
  EXPECT_EQ(Threads, RacersFreed.load()) << "a filled variable keeps its instance";
  // The variable belongs to the test, so the winning instance is freed by hand.
  instance->Free();

  EXPECT_EQ(TVYRMathExpressionFactory::Instance(), TVYRMathExpressionFactory::Instance());
}
