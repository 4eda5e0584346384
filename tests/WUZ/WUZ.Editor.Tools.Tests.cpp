#include "TestUtils.h"
#include "../VYR/Base/BoundedRun.h"
#include "WUZ.Editor.Tools.h"

namespace
{
// A tag of the file C:\Music\Album\CD1\01.mp3 (stored as given).
struct TInlineFixture : ::testing::Test
{
  TWUZTag* Tag = New<TWUZTag>();

  void SetUp() override
  {
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
    Tag->SetFileName(L"C:\\Music\\Album\\CD1\\01.mp3");
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, false);
  }
  void TearDown() override
  {
    TWUZInlineExpressions::SetOnGetDirectoryName(nullptr);
    Tag->Free();
  }

  std::string Eval(const String& AExpression, const String& AValue = String())
  {
    return U8(TWUZInlineExpressions::Evaluate(AExpression, AValue, Tag, 2, 10));
  }
};
} // namespace

TEST_F(TInlineFixture, ValueCueSheetAndTheMetadataMacros)
{
  Tag->SetArtist(L"Alpha");
  Tag->SetCueSheet(L"FILE \"a.wav\" WAVE");
  EXPECT_EQ("OLD|Alpha|02 of 10|01", Eval(L"%Up(%Value)|%Artist|%Index of %Total|%FileName", L"old"));
  EXPECT_EQ("FILE \"a.wav\" WAVE", Eval(L"%CueSheet"));
  EXPECT_EQ("Album\\CD1", Eval(L"%FileParentDir"));
  // The value of a numeric function becomes text.
  EXPECT_EQ("3", Eval(L"%Length(%Value)", L"abc"));
  // Through TagsSetValue, with and without a tag.
  EXPECT_EQ("ALPHA", U8(TagsSetValue(L"=%Up(%Artist)", L"", Tag, 1, 1)));
  EXPECT_EQ("=%Up(%Artist)", U8(TagsSetValue(L"=%Up(%Artist)", L"", nullptr, 1, 1)));
  EXPECT_EQ("plain", U8(TagsSetValue(L"plain", L"x", Tag, 1, 1)));
}

TEST_F(TInlineFixture, CleanTitleTakesOutFeaturedArtists)
{
  EXPECT_EQ("Song", Eval(L"%CleanTitle(%Value)", L"Song (feat. X)"));
  EXPECT_EQ("Song", Eval(L"%CleanTitle(%Value)", L"Song [Bonus Track]"));
  EXPECT_EQ("Plain", Eval(L"%CleanTitle(Plain)"));
}

TEST_F(TInlineFixture, TheHostMayReplaceTheFolderRule)
{
  std::vector<std::pair<std::string, int32_t>> calls;
  TWUZInlineExpressions::SetOnGetDirectoryName([&calls](const String& AFileName, int32_t ANameDepth) {
    calls.emplace_back(U8(AFileName), ANameDepth);
    return String(L"<host>");
  });
  EXPECT_TRUE(TWUZInlineExpressions::OnGetDirectoryName());
  EXPECT_EQ("<host>|<host>|<host>", Eval(L"%FileDir|%FileParentDir(2)|%pd"));
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(std::make_pair(std::string("C:\\Music\\Album\\CD1\\01.mp3"), 0), calls[0]);
  EXPECT_EQ(2, calls[1].second);
  EXPECT_EQ(1, calls[2].second);
  // The process-wide metadata factory keeps its own rule.
  auto* context = New<TJOVFileInfoFormatStringContext>();
  TFreeGuard guard(context);
  context->Initialize(Tag, 0, 0, String());
  EXPECT_EQ("Album\\CD1", U8(TJOVFileInfoFormatStringFactory::Instance()->Evaluate(L"%pd", context).AsString()));

  TWUZInlineExpressions::SetOnGetDirectoryName(nullptr);
  EXPECT_EQ("C:\\Music\\Album\\CD1", Eval(L"%FileDir"));
}

TEST_F(TInlineFixture, ClassStateAndCache)
{
  ASSERT_NE(nullptr, TWUZInlineExpressions::Factory());
  ASSERT_NE(nullptr, TWUZInlineExpressions::Cache());
  ASSERT_NE(nullptr, TWUZInlineExpressions::Recents());
  EXPECT_EQ(255, TWUZInlineExpressions::Cache()->Capacity());
  EXPECT_EQ(10, TWUZInlineExpressions::Recents()->Capacity());
  // The extra macros are listed where the host picks them; Value only among the numeric ones.
  std::vector<std::string> texts;
  TWUZInlineExpressions::Factory()->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo*) { texts.push_back(U8(AText)); });
  for (const char* text : {"%CleanTitle(A)", "%CueSheet", "%Value", "%Artist"})
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), text)) << text;
  // The same text twice is compiled once and answers for each record.
  Tag->SetTitle(L"One");
  EXPECT_EQ("One", Eval(L"%Title"));
  Tag->SetTitle(L"Two");
  EXPECT_EQ("Two", Eval(L"%Title"));
}

TEST_F(TInlineFixture, BadExpressionsNeverRaise)
{
  Tag->SetArtist(L"Alpha");
  EXPECT_EQ("a ", Eval(L"a %Nope b"));
  EXPECT_EQ("Alpha ", Eval(L"%Artist %Up(%Artist"));
  EXPECT_EQ("", Eval(L""));
  EXPECT_EQ("x", Eval(L"x%Up(a,b)"));

  // 100,000 nested calls end quietly at the depth limit, on a worker with a small stack.
  String nested = L"start ";
  for (int i = 0; i < 100000; ++i)
    nested += L"%Up(";
  nested += L"x";
  nested += String(100000, L')');
  String result = L"not evaluated";
  TWUZTag* tag = Tag;
  ASSERT_TRUE(FinishesWithin(120000, [&] { result = TWUZInlineExpressions::Evaluate(nested, L"", tag, 1, 1); }, 1024 * 1024));
  EXPECT_EQ("start ", U8(result));
}
