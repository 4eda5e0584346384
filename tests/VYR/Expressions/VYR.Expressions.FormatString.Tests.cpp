/*
 * Compiles format templates and checks the tree, the evaluated value and the sort order they give.
 * The fixture makes a fresh factory for each test, whose Title and TrackNumber macros read the
 * track passed as the evaluation context. Compile hands back an expression the caller must free;
 * Evaluate and Text do that for single evaluations, while tests that evaluate or compare
 * repeatedly hold the expression under a guard. Factory settings, such as whether errors raise or
 * macros need a closing tag, are made before compiling. TitleCalls tells how often a macro was
 * really called.
 */
#include "TestUtils.h"
#include "VYR.Expressions.FormatString.h"

#include <vector>

namespace
{
class TTrack : public TObject
{
  VYR_CLASS(TTrack, TObject)
public:
  explicit TTrack(const String& ATitle, const String& ATrackNumber = String()) : Title(ATitle), TrackNumber(ATrackNumber) {}
  String Title;
  String TrackNumber;
};

class TTrackFormatFactory : public TVYRFormatStringFactory
{
  VYR_CLASS(TTrackFormatFactory, TVYRFormatStringFactory)
public:
  // Tests that check an exact number of calls either start from a fresh factory or reset this
  // first.
  int32_t TitleCalls = 0;

  void RegisterMacros() override
  {
    // The built-in functions are registered before the track macros, and TrackNumber is expected
    // at the end of the macro listing.
    TVYRFormatStringFactory::RegisterMacros();
    // The cast is unchecked, so a template that uses Title or TrackNumber must be evaluated with a
    // TTrack. A null context suits only templates without these macros.
    RegisterMacro(L"Title", [this](TObject* AContext) {
      ++TitleCalls;
      return static_cast<TTrack*>(AContext)->Title;
    });
    RegisterMacro(L"TrackNumber", [](TObject* AContext) { return static_cast<TTrack*>(AContext)->TrackNumber; }, 4);
    // Never reached: the first of a name wins.
    RegisterMacro(L"Title", [](TObject*) { return String(L"second"); });
    // T is another name for Title, so %T gives the title, yet it does not appear among the entries
    // EnumMacros lists.
    RemapFunction(L"T", L"Title");
  }
};

// A macro class that post-processes every macro's text, as value-formatting factories do.
class TBracketMacro : public TVYRFormatStringMacroEvalFunction
{
  VYR_CLASS(TBracketMacro, TVYRFormatStringMacroEvalFunction)
public:
  using TVYRFormatStringMacroEvalFunction::TVYRFormatStringMacroEvalFunction;
  Variant EvalProc(TObject* AContext, TVYRExpressionElements* AParams) override
  {
    // The base class calls the macro and this class only wraps the text. A template that called
    // the macro directly, past EvalProc, would lose the brackets.
    return Variant(L"[" + TVYRFormatStringMacroEvalFunction::EvalProc(AContext, AParams).AsString() + L"]");
  }
};

class TBracketFormatFactory : public TTrackFormatFactory
{
  VYR_CLASS(TBracketFormatFactory, TTrackFormatFactory)
protected:
  // The inherited RegisterMacros stays as it is; the macros it registers get the bracket class
  // through this override.
  TVYRFormatStringMacroEvalFunction* CreateMacroEvalFunction(const String& AName, const TVYRFormatStringMacroProc& AMacroProc,
      uint8_t ACategory) override
  {
    return New<TBracketMacro>(AName, AMacroProc, ACategory);
  }
};
} // namespace

VYR_IMPLEMENT_CLASS(TTrack, TObject)
VYR_IMPLEMENT_CLASS(TTrackFormatFactory, TVYRFormatStringFactory)
VYR_IMPLEMENT_CLASS(TBracketMacro, TVYRFormatStringMacroEvalFunction)
VYR_IMPLEMENT_CLASS(TBracketFormatFactory, TTrackFormatFactory)

namespace
{
const String TooDeep = L"Syntax Error: expression is too deeply nested";

String Repeat(const String& AText, int32_t ACount)
{
  String r;
  for (int32_t i = 0; i < ACount; ++i)
    r += AText;
  return r;
}

class FormatStrings : public ::testing::Test
{
protected:
  void SetUp() override { Factory = New<TTrackFormatFactory>(); }
  void TearDown() override { Factory->Free(); }

  // The caller owns the result. The cast relies on this factory's Compile making a
  // TVYRFormatString.
  TVYRFormatString* Compile(const String& AText, bool AOptimize = true)
  {
    return static_cast<TVYRFormatString*>(Factory->Compile(AText, AOptimize));
  }

  // Compiling raises EVYRExpressionCompiler with a message that starts with AMessage.
  void ExpectCompileError(const String& AText, const String& AMessage)
  {
    try
    {
      // If compiling succeeds against expectation, the expression is freed before the failure is
      // recorded. An exception of another type is not caught here and fails the test by itself.
      Compile(AText)->Free();
      ADD_FAILURE() << "compiled: " << U8(AText.substr(0, 40));
    }
    catch (const EVYRExpressionCompiler& e)
    {
      // Searching backwards from position 0 can match only at the start, so the result is 0 for a
      // message that begins with AMessage and npos otherwise. Text that follows, such as a
      // position, is ignored.
      EXPECT_EQ(0u, e.Message().rfind(AMessage, 0)) << U8(AText.substr(0, 40)) << ": " << U8(e.Message().substr(0, 120));
    }
  }

  Variant Evaluate(const String& AText, TTrack* ATrack = nullptr, bool AOptimize = true)
  {
    TVYRFormatString* e = Compile(AText, AOptimize);
    TFreeGuard<TVYRFormatString> guard(e);
    // The returned Variant is built before the guard frees the expression, so it must not depend
    // on the expression afterwards.
    return e->Evaluate(ATrack);
  }

  // The track lives only for this one evaluation, and its result is turned into a string before
  // the guard frees it.
  String Text(const String& AText, const String& ATitle = L"Song", const String& ATrackNumber = String())
  {
    TTrack* track = New<TTrack>(ATitle, ATrackNumber);
    TFreeGuard<TTrack> guard(track);
    return Evaluate(AText, track).AsString();
  }

  TTrackFormatFactory* Factory = nullptr;
};
} // namespace

TEST_F(FormatStrings, TemplatesCompileToTheirTrees)
{
  // An empty template compiles to an expression without a root, so code that reads Root() must
  // allow for null; evaluating it still gives an empty text.
  TVYRFormatString* empty = Compile(L"");
  EXPECT_EQ(nullptr, empty->Root());
  EXPECT_EQ("", U8(empty->Evaluate(nullptr).AsString()));
  empty->Free();

  // All three fold to a single constant. The last one shows that brackets, commas and quotes
  // outside a call are plain text.
  for (const wchar_t* text : {L"a b", L"%Up(abc)", L"x(1, 'y')\"z"})
  {
    TVYRFormatString* e = Compile(text);
    TFreeGuard<TVYRFormatString> guard(e);
    ASSERT_NE(nullptr, e->Root());
    EXPECT_TRUE(e->Root()->ClassType() == TVYRExpressionElementConstant::StaticClass()) << U8(text);
  }
  EXPECT_EQ("ABC", U8(Evaluate(L"%Up(abc)").AsString()));
  EXPECT_EQ("x(1, 'y')\"z", U8(Evaluate(L"x(1, 'y')\"z").AsString()));

  // Unfolded, the literal parts stay separate but give the same text.
  TVYRFormatString* parts = Compile(L"a %Title!", false);
  TFreeGuard<TVYRFormatString> guard(parts);
  auto* concat = dynamic_cast<TVYRFormatStringConcatenateFunction*>(parts->Root());
  ASSERT_NE(nullptr, concat);
  // Title is one part and the exclamation mark another, which leaves two for the text before the
  // macro: without folding, the letter and the blank are not joined.
  EXPECT_EQ(4, concat->Count());
  EXPECT_EQ("a %Title!", U8(parts->ToString()));
}

TEST_F(FormatStrings, MacroCharAndErrors)
{
  // A percent sign at the very end of the template stands for itself, also directly after a macro,
  // as the next check shows.
  EXPECT_EQ("100%", U8(Text(L"100%")));
  EXPECT_EQ("Song%", U8(Text(L"%Title%")));
  EXPECT_EQ("Song - Song", U8(Text(L"%title - %TITLE")));
  EXPECT_EQ("Song", U8(Text(L"%T")));
  // The exact number of calls is left open. A count above zero proves that the first Title ran,
  // since the second registration does not count.
  EXPECT_EQ(1, Factory->TitleCalls > 0 ? 1 : 0);

  // A template made of one call returns that call's value with its type, so Inc gives an integer
  // and not the text 3.
  const Variant three = Evaluate(L"%Inc(1,2)");
  EXPECT_EQ(varInteger, three.VarType());
  EXPECT_EQ(3, three.AsInteger());

  struct TCase
  {
    const wchar_t* Text;
    const wchar_t* Message;
  };
  // A percent sign that is not last must start a known name. That is why the blank after 100% is
  // an error, and why doubling the sign does not escape it.
  const TCase errors[] = {
      {L"100% off", L"Syntax Error: Unknown function"},
      {L"%%", L"Syntax Error: Unknown function"},
      {L"%Nope", L"Syntax Error: Unknown function"},
      {L"%Up(a", L"Syntax Error: unequal brackets"},
      {L"%Up(a,b)", L"Syntax Error: function \"Up\" has too many arguments"},
      {L"%Replace(a)", L"Syntax Error: function \"Replace\" has too small arguments"},
  };
  for (const TCase& c : errors)
    ExpectCompileError(c.Text, c.Message);
}

TEST_F(FormatStrings, ErrorsOffKeepWhatCameBefore)
{
  Factory->SetRaiseCompileErrors(false);
  // With raising off, the text read before the bad percent sign survives and the rest of the
  // template is dropped.
  EXPECT_EQ("100", U8(Text(L"100% off")));
  // Failing at the first token leaves no tree: the source itself.
  EXPECT_EQ("%Nope x", U8(Text(L"%Nope x")));
  // An error inside an argument's own text ends only that argument.
  EXPECT_EQ("[A] tail", U8(Text(L"[%Up(a%Up(b,c))] tail")));
  // An unclosed bracket ends the whole template there.
  EXPECT_EQ("x", U8(Text(L"x%Up(a")));
}

TEST_F(FormatStrings, MacroClosingTag)
{
  // Macros now need a percent sign at both ends, while a call with brackets ends at its closing
  // bracket, as %Up(%Title%) shows.
  Factory->SetMacroClosingTag(true);
  EXPECT_EQ("Song", U8(Text(L"%Title%")));
  EXPECT_EQ("SONG!", U8(Text(L"%Up(%Title%)!")));
  ExpectRaises<EVYRExpressionCompiler>([&] { Compile(L"%Title")->Free(); }, L"Syntax Error: macro closing tag is missing");
  ExpectCompileError(L"%Title x", L"Syntax Error: macro closing tag is missing");
  TVYRFormatString* e = Compile(L"%Title%-%Up(%Title%)", false);
  TFreeGuard<TVYRFormatString> guard(e);
  // Writing the tree back must add the closing sign to macros only, so that the text compiles
  // again under the same setting.
  EXPECT_EQ("%Title%-%Up(%Title%)", U8(e->ToString()));
}

// Conditions depend on the value's type. The argument 0 is text and not empty, so IF(0,a,b) takes
// a; Dec(1,1) yields the integer 0, which counts as false in IF and is skipped by Case.
TEST_F(FormatStrings, BuiltInFunctions)
{
  struct TCase
  {
    const wchar_t* Text;
    // The type is part of the expectation: StrPos, Length, Inc and Dec give integers, the text
    // functions give strings.
    Variant Expected;
  };
  // StrLeft and StrRight read a number as a count and other text as a separator; if the separator
  // is not found, the whole text comes back. StrPos looks for its first argument in the second and
  // gives 0 on a miss. ReplaceEx with a lone search text deletes it, but one left over after a
  // pair is ignored. Char keeps the low 16 bits, so 65601 - 65536 = 65 gives A. Inc wraps on
  // overflow: 2147483647 + 1 becomes -2147483648.
  const TCase cases[] = {
      {L"%StrLeft(Artist - Title, - )", L"Artist"},
      {L"%StrLeft(abcdef,2)", L"ab"},
      {L"%StrLeft(abc,-1)", L""},
      {L"%StrLeft(abc,x)", L"abc"},
      {L"%StrRight(abcdef,2)", L"ef"},
      {L"%StrRight(a=b,=)", L"b"},
      {L"%StrRight(abc,10)", L"abc"},
      {L"%StrPos(b,abc)", 2},
      {L"%StrPos(abc,b)", 0},
      {L"%StrPos(,b)", 0},
      {L"%StrCopy(abcdef,2,3)", L"bcd"},
      {L"%StrCopy(abc,0,2)", L"ab"},
      {L"%StrCopy(abc,4,1)", L""},
      {L"%StrCopy(abc,x,1)", L"abc"},
      {L"%Case(,,x)", L"x"},
      {L"%Case(,)", L""},
      {L"%Case(%Dec(1,1),y)", L"y"},
      {L"%IF(0,a,b)", L"a"},
      {L"%IF(%Dec(1,1),a,b)", L"b"},
      {L"%if(,a,b)", L"b"},
      {L"%IFEqual(a,A,y,n)", L"n"},
      {L"%IFEqual(a,a,y,n)", L"y"},
      {L"%IFGreater(10,9,y,n)", L"y"},
      {L"%IFGreater(9,9,y,n)", L"n"},
      {L"%IFGreaterOrEqual(9,9,y,n)", L"y"},
      {L"%Char(65)", L"A"},
      {L"%Char(x)", L"x"},
      {L"%Char(65601)", L"A"},
      {L"%Length(abc)", 3},
      {L"%Remove(a-b-c,-,c)", L"ab"},
      {L"%Replace(aXbX,X,yy)", L"ayybyy"},
      {L"%ReplaceEx(abc,a,1,b)", L"1bc"},
      {L"%ReplaceEx(abc,b)", L"ac"},
      {L"%ReplaceEx(abc,a,1,b,2)", L"12c"},
      {L"%Caps(hello WORLD)", L"Hello World"},
      {L"%Caps2(hello WORLD)", L"Hello WORLD"},
      {L"%Caps(rock'n'roll)", L"Rock'n'roll"},
      {L"%Low(ÀB)", L"àb"},
      {L"%Up(àb)", L"ÀB"},
      {L"%StrTrim(  a b  )", L"a b"},
      {L"%StrTrimDiacritic(Café)", L"Cafe"},
      {L"%Transliterate(Щука)", L"Schuka"},
      {L"%Detransliterate(Schuka)", L"Щука"},
      {L"%Inc(2147483647,1)", static_cast<int32_t>(-2147483647 - 1)},
      {L"%Dec(0,2147483647)", -2147483647},
      {L"%Inc(x,2)", 2},
      {L"%Inc(%Inc(1,1),0x10)", 18},
  };
  for (const TCase& c : cases)
    for (bool optimize : {true, false})
    {
      const Variant v = Evaluate(c.Text, nullptr, optimize);
      // Comparing the strings alone would let the text 2 pass for the integer 2.
      EXPECT_EQ(c.Expected.VarType(), v.VarType()) << U8(c.Text);
      EXPECT_EQ(U8(c.Expected.AsString()), U8(v.AsString())) << U8(c.Text);
    }
}

TEST_F(FormatStrings, FormatAndNumbersFromMacros)
{
  // FormatSettings is global, so the copy is put back when the test leaves, also on an early exit.
  // Fixed separators make the expected texts independent of the machine's locale.
  const TFormatSettings saved = FormatSettings;
  TLeaveGuard restore([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = L'.';
  FormatSettings.ThousandSeparator = L',';
  EXPECT_EQ("3.14", U8(Text(L"%Format(0.00,3.14159)")));
  EXPECT_EQ("1234.5", U8(Text(L"%Format(0.0,1234.46)")));
  EXPECT_EQ("abc", U8(Text(L"%Format(0.00,abc)")));
  // A value that cannot be formatted is the second argument evaluated again; a number is read once.
  struct TFormatCase
  {
    const wchar_t* Title;
    const char* Expected;
    int32_t TitleCalls;
  };
  for (const TFormatCase& c : {TFormatCase{L"Song", "Song", 2}, TFormatCase{L"2.5", "2.50", 1}})
  {
    // The count covers this one evaluation only: Song needs one call for the failed number and one
    // for the fallback, while 2.5 is done after the first.
    Factory->TitleCalls = 0;
    EXPECT_EQ(c.Expected, U8(Text(L"%Format(0.00,%Title)", c.Title)));
    EXPECT_EQ(c.TitleCalls, Factory->TitleCalls) << U8(c.Title);
  }

  // Blanks around the number are ignored, so 7 + 1 gives 8. A7 is no number and counts as 0, which
  // gives 1.
  EXPECT_EQ("8", U8(Text(L"%Inc(%TrackNumber,1)", L"", L" 7 ")));
  EXPECT_EQ("1", U8(Text(L"%Inc(%TrackNumber,1)", L"", L"A7")));
  // The zero is put in front and two characters are kept: 7 becomes 07, and 12 would go from 012
  // to 12. Without a number the condition is empty, so the dot and blank vanish as well.
  EXPECT_EQ("07. Song", U8(Text(L"%IF(%TrackNumber,%StrRight(0%TrackNumber,2). ,)%Title", L"Song", L"7")));
  EXPECT_EQ("Song", U8(Text(L"%IF(%TrackNumber,%StrRight(0%TrackNumber,2). ,)%Title", L"Song", L"")));

  int32_t n = 0;
  // A floating value is rounded, 2.6 to 3, but text must be a whole number. 4294967296 and 1e12
  // fail because they do not fit into 32 bits.
  EXPECT_TRUE(TVYRFormatStringFactory::TryProcessAsNumber(Variant(2.6), n));
  EXPECT_EQ(3, n);
  EXPECT_FALSE(TVYRFormatStringFactory::TryProcessAsNumber(Variant(L"1.5"), n));
  EXPECT_FALSE(TVYRFormatStringFactory::TryProcessAsNumber(Variant(L"4294967296"), n));
  EXPECT_FALSE(TVYRFormatStringFactory::TryProcessAsNumber(Variant(1e12), n));
}

// Inside a longer template the parts run as one flat program; each case must give the text that
// the element alone gives, for tracks with and without a number, optimised or not.
TEST_F(FormatStrings, TemplatePartsGiveTheirOwnValues)
{
  // The list mixes conditions that are text, numbers or nested calls with counts that are
  // negative, zero, too large, padded with blanks or taken from a macro, as well as separators
  // that may be missing.
  const wchar_t* const parts[] = {
      L"%IF(%TrackNumber,%StrRight(0%TrackNumber,2). ,)",
      L"%IF(%TrackNumber,yes,no)",
      L"%IF(%TrackNumber%Title,a%Title,b)",
      L"%IF(%IF(%TrackNumber,,x),then,else)",
      L"%IF(%Dec(%TrackNumber,7),not seven,seven)",
      L"%IF(%Length(%TrackNumber),%Length(%Title),0)",
      L"%IF(%Up(%TrackNumber),%Up(%Title),%Low(%Title))",
      L"%StrLeft(%Title,3)",
      L"%StrLeft(%Title,0)",
      L"%StrLeft(%Title,-2)",
      L"%StrLeft(%Title,99)",
      L"%StrRight(%Title,3)",
      L"%StrRight(%Title, 2 )",
      L"%StrLeft(%Title, - )",
      L"%StrRight(%Title, - )",
      L"%StrRight(%Title,o)",
      L"%StrLeft(%Title,%TrackNumber)",
      L"%StrRight(x%TrackNumber%Title,%TrackNumber)",
      L"%StrRight(%StrLeft(%Title - %TrackNumber,6),4)",
      L"%!%Title",
      L"%Inc(%TrackNumber,1)",
  };
  // Deeper than the program keeps marks for: the inner levels run as elements.
  String deep = L"%Title";
  // Each level adds two characters and then keeps the last 30 or 31. The 20 characters of the
  // longest title grow to 30 after five levels, and the sixth makes 32 and is the first to cut, so
  // a skipped or repeated level changes the text.
  for (int32_t i = 0; i < 24; ++i)
    deep = L"%StrRight(" + deep + (i % 2 ? L" x,30)" : L" y,31)");
  std::vector<String> texts(std::begin(parts), std::end(parts));
  texts.push_back(deep);
  // The tracks cover a title with a number, a title without one and an empty title, so both
  // branches of the conditions are taken.
  const std::pair<const wchar_t*, const wchar_t*> tracks[] = {{L"Long song - part two", L"7"}, {L"Mo - B", L""}, {L"", L"12"}};
  for (const auto& [title, number] : tracks)
  {
    TTrack* track = New<TTrack>(title, number);
    TFreeGuard<TTrack> guard(track);
    for (const String& part : texts)
      for (const bool optimize : {true, false})
      {
        const String alone = Evaluate(part, track, optimize).AsString();
        // The part stands twice between plain characters, so a first copy that leaves something
        // behind or takes too much text spoils the second one or the separators.
        EXPECT_EQ(U8(L"<" + alone + L"|" + alone + L">"),
            U8(Evaluate(L"<" + part + L"|" + part + L">", track, optimize).AsString()))
            << U8(part) << " / " << U8(title) << " / " << optimize;
      }
  }
}

TEST_F(FormatStrings, MacrosAreCalledOnEveryEvaluation)
{
  TVYRFormatString* e = Compile(L"<%Title>");
  TFreeGuard<TVYRFormatString> guard(e);
  TTrack* a = New<TTrack>(L"A");
  TFreeGuard<TTrack> ga(a);
  TTrack* b = New<TTrack>(L"B");
  TFreeGuard<TTrack> gb(b);
  // One compiled expression serves two tracks. Folding must leave the macro alone, and a result
  // kept from the first track would show up as A in the second check.
  EXPECT_EQ("<A>", U8(e->Evaluate(a).AsString()));
  EXPECT_EQ("<B>", U8(e->Evaluate(b).AsString()));
  // Exactly two calls also means that compiling did not call the macro.
  EXPECT_EQ(2, Factory->TitleCalls);
}

TEST_F(FormatStrings, AMacroClassThatPostProcessesKeepsDoingSoInTemplates)
{
  TBracketFormatFactory* factory = New<TBracketFormatFactory>();
  // This guard is declared before those of the expressions, so the factory is freed after the
  // expressions it compiled.
  TFreeGuard<TBracketFormatFactory> guard(factory);
  TTrack* track = New<TTrack>(L"Song", L"7");
  TFreeGuard<TTrack> trackGuard(track);
  for (const bool optimize : {true, false})
  {
    TVYRExpression* e = factory->Compile(L"a %Title - %TrackNumber%Title b", optimize);
    TFreeGuard<TVYRExpression> eGuard(e);
    // The brackets surround each macro's text by itself, even where two macros touch, and never
    // the literal text.
    EXPECT_EQ("a [Song] - [7][Song] b", U8(e->Evaluate(track).AsString())) << optimize;
  }
}

TEST_F(FormatStrings, CompareAndInvertOrder)
{
  // The titles differ in case and in the number of digits. Track 9 comes before track 10 only if
  // case is ignored and digits compare as numbers; character by character, 1 would come before 9.
  TTrack* nine = New<TTrack>(L"Track 9");
  TFreeGuard<TTrack> g9(nine);
  TTrack* ten = New<TTrack>(L"track 10");
  TFreeGuard<TTrack> g10(ten);

  TVYRFormatString* plain = Compile(L"%Title");
  TFreeGuard<TVYRFormatString> gp(plain);
  EXPECT_LT(plain->Compare(nine, ten), 0);
  EXPECT_GT(plain->Compare(ten, nine), 0);
  EXPECT_EQ(0, plain->Compare(nine, nine));

  // The marker reverses the order of the key after it and adds nothing to the evaluated text.
  TVYRFormatString* reversed = Compile(L"%!%Title");
  TFreeGuard<TVYRFormatString> gr(reversed);
  EXPECT_EQ("Track 9", U8(reversed->Evaluate(nine).AsString()));
  EXPECT_GT(reversed->Compare(nine, ten), 0);

  // Inverting flips the order; twice restores it.
  EXPECT_TRUE(plain->InvertComparingOrder());
  // Only the comparison is inverted, so the evaluated text must stay the same.
  EXPECT_GT(plain->Compare(nine, ten), 0);
  EXPECT_EQ("Track 9", U8(plain->Evaluate(nine).AsString()));
  EXPECT_TRUE(plain->InvertComparingOrder());
  EXPECT_LT(plain->Compare(nine, ten), 0);

  // Several keys: the first one that differs decides, each with its own direction.
  TVYRFormatString* two = Compile(L"%TrackNumber - %!%Title");
  TFreeGuard<TVYRFormatString> g2(two);
  TTrack* a = New<TTrack>(L"a", L"1");
  TFreeGuard<TTrack> ga(a);
  TTrack* b = New<TTrack>(L"b", L"1");
  TFreeGuard<TTrack> gb(b);
  TTrack* c = New<TTrack>(L"a", L"2");
  TFreeGuard<TTrack> gc(c);
  // Both numbers are 1, so the reversed title decides and a comes after b. Against c the numbers 1
  // and 2 already differ, and the title is not needed.
  EXPECT_GT(two->Compare(a, b), 0);
  EXPECT_LT(two->Compare(a, c), 0);
  // Inverting turns both keys around: the title becomes ascending and the number descending, so
  // both results change sign.
  EXPECT_TRUE(two->InvertComparingOrder());
  EXPECT_LT(two->Compare(a, b), 0);
  EXPECT_GT(two->Compare(a, c), 0);
  EXPECT_TRUE(two->InvertComparingOrder());
  EXPECT_GT(two->Compare(a, b), 0);
  EXPECT_LT(two->Compare(a, c), 0);

  // A marker reverses the next key even with literal text in between; inverting flips that key.
  TVYRFormatString* spaced = Compile(L"%!by %Title");
  TFreeGuard<TVYRFormatString> gs(spaced);
  EXPECT_GT(spaced->Compare(nine, ten), 0);
  EXPECT_TRUE(spaced->InvertComparingOrder());
  EXPECT_LT(spaced->Compare(nine, ten), 0);
  EXPECT_EQ("by Track 9", U8(spaced->Evaluate(nine).AsString()));
  EXPECT_TRUE(spaced->InvertComparingOrder());
  EXPECT_GT(spaced->Compare(nine, ten), 0);

  TVYRFormatString* empty = Compile(L"");
  TFreeGuard<TVYRFormatString> ge(empty);
  // Without a macro there is no key to turn around, which the return value false reports;
  // comparing two tracks then gives 0.
  EXPECT_FALSE(empty->InvertComparingOrder());
  EXPECT_EQ(0, empty->Compare(a, b));
  TVYRFormatString* literal = Compile(L"just text", false);
  TFreeGuard<TVYRFormatString> gl(literal);
  EXPECT_FALSE(literal->InvertComparingOrder());
}

TEST_F(FormatStrings, EnumMacrosListsVisibleEntriesInOrder)
{
  std::vector<String> texts;
  Factory->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo* AInfo) {
    EXPECT_NE(255, AInfo->Category());
    texts.push_back(AText);
  });
  // Gives the first position of a text, or -1 if it is absent. It refers to the list itself, so it
  // also works on the second listing.
  auto indexOf = [&](const wchar_t* AText) {
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == AText)
        return static_cast<int>(i);
    return -1;
  };
  // The list is not alphabetical as a whole: Up comes before Case, and IFGreaterOrEqual before
  // Char. Parameters appear as letters, or as two dots for Case, which takes a varying number of
  // them.
  EXPECT_EQ(0, indexOf(L"%Dec(A,B)"));
  EXPECT_LT(indexOf(L"%Caps(A)"), indexOf(L"%Caps2(A)"));
  EXPECT_LT(indexOf(L"%Up(A)"), indexOf(L"%Case(..)"));
  EXPECT_LT(indexOf(L"%IFGreaterOrEqual(A,B,C,D)"), indexOf(L"%Char(A)"));
  EXPECT_NE(-1, indexOf(L"%Replace(A,B,C)"));
  EXPECT_EQ(-1, indexOf(L"%T"));
  EXPECT_EQ(L"%TrackNumber", texts.back());
  // 25 built-ins, the two Title macros and TrackNumber.
  EXPECT_EQ(28u, texts.size());

  Factory->SetMacroClosingTag(true);
  // The callback only appends, so the first listing has to go before the second one is collected.
  texts.clear();
  Factory->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo*) { texts.push_back(AText); });
  EXPECT_NE(-1, indexOf(L"%Title%"));
  EXPECT_NE(-1, indexOf(L"%Up(A)"));
}

TEST_F(FormatStrings, NestingLimitHolds)
{
  // Ten levels beyond the limit leave no doubt about the exact edge. One text nests call directly
  // in call, the other puts a letter before each inner call, so the argument has more than one
  // part.
  const int32_t levels = TVYRExpressionLimits::MaxDepth + 10;
  for (const String& text : {Repeat(L"%Up(", levels) + L"a" + Repeat(L")", levels),
           Repeat(L"%Up(x", levels) + Repeat(L")", levels)})
    ExpectCompileError(text, TooDeep);
  // Well inside the limit it still works.
  EXPECT_EQ("A", U8(Text(Repeat(L"%Up(", 100) + L"a" + Repeat(L")", 100))));
}

TEST_F(FormatStrings, FoldingLeavesACallThatRaisesToEvaluation)
{
  // The body only throws, so the return type has to be written out; it would otherwise be deduced
  // as void.
  Factory->RegisterFunction(L"Bad", [](TObject*, TVYRExpressionElements*) -> Variant { throw EVYRExpression(L"bad value"); },
      1, true, 3);
  // The failing call stands alone, after text, between texts and between calls that can be folded,
  // because joining neighbouring constants must also leave it in place.
  for (const wchar_t* text : {L"%Bad(1)", L"x%Bad(1)", L"x%Bad(1)y", L"%Up(a)%Bad(1)%Up(b)"})
  {
    TVYRFormatString* e = nullptr;
    EXPECT_NO_THROW(e = Compile(text)) << U8(text);
    // If compiling did raise, the failure is already recorded and there is no expression to
    // evaluate, so the loop goes on to the next template.
    if (!e)
      continue;
    TFreeGuard<TVYRFormatString> guard(e);
    // The error swallowed while folding must come back here unchanged, with its own type and
    // message.
    ExpectRaises<EVYRExpression>([&] { e->Evaluate(nullptr); }, L"bad value");
  }
}
