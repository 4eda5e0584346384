/*
 * Checks the genre and mood value lists: lookup between built-in genre names and numbers, and user
 * values that are loaded from and written to a text file. The static genre calls and the list from
 * CustomGenres() share state, so a value added through one shows up in the other. Each test that
 * points a list at a file in its temporary folder ends by initializing it with an empty name,
 * which keeps that path from reaching later tests.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "WUZ.PredefinedValues.h"

#include <vector>

namespace
{
std::vector<String> Values(TWUZCustomValues* AList)
{
  std::vector<String> result;
  for (int32_t i = 0; i < AList->GetCount(); ++i)
    result.push_back(AList->GetValue(i));
  return result;
}

std::string Text(const TBytes& B)
{
  return std::string(B.begin(), B.end());
}
} // namespace

TEST(WUZGenres, BuiltInNamesAndNumbers)
{
  EXPECT_EQ(L"Top ", TWUZGenres::GetGenreByID(60));
  EXPECT_EQ(L"Blues", TWUZGenres::GetGenreByID(0));
  EXPECT_EQ(L"Synthpop", TWUZGenres::GetGenreByID(147));
  EXPECT_EQ(L"", TWUZGenres::GetGenreByID(148));
  EXPECT_EQ(L"", TWUZGenres::GetGenreByID(-1));
  EXPECT_EQ(17, TWUZGenres::GetGenreID(L"rock"));
  EXPECT_EQ(-1, TWUZGenres::GetGenreID(L"Top 40"));
  // Lookup ignores case but not the trailing space: "top " finds 60, while "Top 40" finds nothing.
  EXPECT_EQ(60, TWUZGenres::GetGenreID(L"top "));
  EXPECT_EQ(-1, TWUZGenres::GetGenreID(L""));
  // Starts at a value neither call yields, so both the 0 of a hit and the -1 of a miss are seen to
  // be written.
  int32_t index = -5;
  EXPECT_TRUE(TWUZGenres::TryGetGenreID(L"Blues", index));
  EXPECT_EQ(0, index);
  EXPECT_FALSE(TWUZGenres::TryGetGenreID(L"Chillout", index));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(148, TWUZGenres::CalcCount(false));

  auto* list = New<TVYRStringList>();
  TFreeGuard guard(list);
  list->Add(L"stale");
  TWUZGenres::Enum(list, false);
  // The count is 148, not 149, because Enum replaces what the list held.
  ASSERT_EQ(148, list->GetCount());
  EXPECT_EQ(L"A capella", list->GetString(0));
  EXPECT_LT(list->IndexOf(L"Chanson"), list->IndexOf(L"Chorus"));
}

TEST(WUZGenres, UserGenresAndTheirFile)
{
  TFileTestFolder folder;
  TWUZCustomGenres* genres = TWUZGenres::CustomGenres();
  ASSERT_NE(nullptr, genres);
  String name = folder / L"genres.txt";
  genres->Initialize(name);
  ASSERT_EQ(33, genres->GetCount());
  EXPECT_EQ(L"Atmospheric", genres->GetValue(0));
  EXPECT_FALSE(TFileTestFolder::Exists(name));
  // 148 built-in names plus the 33 default user genres.
  EXPECT_EQ(181, TWUZGenres::CalcCount(true));

  // User genres mix into the built-in names in natural order.
  std::vector<String> all;
  TWUZGenres::Enum([&](const String& AValue) { all.push_back(AValue); }, true);
  ASSERT_EQ(181u, all.size());
  auto at = [&](const wchar_t* AName) { return std::find(all.begin(), all.end(), AName) - all.begin(); };
  EXPECT_EQ(at(L"Chanson") + 1, at(L"Chillout"));
  EXPECT_EQ(at(L"Chillout") + 1, at(L"Chorus"));

  // Only the new value that is not built in goes in, and the file is written.
  genres->CheckAdd(L"Chillout; Rock ;my genre");
  // The parts are trimmed and compared with both lists: Chillout is already a user genre and Rock
  // is built in, so 33 grows by one.
  EXPECT_EQ(34, genres->GetCount());
  auto values = Values(genres);
  EXPECT_NE(values.end(), std::find(values.begin(), values.end(), L"my genre"));
  EXPECT_TRUE(TFileTestFolder::Exists(name));
  // Case counts in the user list.
  genres->CheckAdd(L"chillout");
  EXPECT_EQ(35, genres->GetCount());

  // A file that holds built-in names loses them when read.
  TFileTestFolder::WriteFile(name, TBytes{'R', 'o', 'c', 'k', '\r', '\n', 'M', 'i', 'n', 'e', '\r', '\n'});
  genres->Initialize(name);
  EXPECT_EQ((std::vector<String>{L"Mine"}), Values(genres));
  // Reading filters only the list in memory; the file keeps Rock until SaveChanges rewrites it.
  EXPECT_EQ("Rock\r\nMine\r\n", Text(TFileTestFolder::ReadFile(name)));
  EXPECT_TRUE(genres->SaveChanges());
  // A plain list reads the file back, so the genre list's own filtering cannot hide a Rock left
  // there.
  auto* plain = New<TWUZCustomValues>();
  TFreeGuard plainGuard(plain);
  plain->Initialize(name);
  EXPECT_EQ((std::vector<String>{L"Mine"}), Values(plain));

  genres->Initialize(L"");
}

TEST(WUZGenres, SaveChangesReportsAFileThatCannotBeWritten)
{
  TFileTestFolder folder;
  TWUZCustomGenres* genres = TWUZGenres::CustomGenres();
  // The folder in this path is never created, so loading falls back to the defaults and saving
  // fails.
  genres->Initialize(folder / L"missing folder\\genres.txt");
  EXPECT_EQ(33, genres->GetCount());
  EXPECT_FALSE(genres->SaveChanges());
  // The addition itself stays in memory.
  genres->CheckAdd(L"Vaporwave");
  EXPECT_EQ(34, genres->GetCount());
  genres->Initialize(L"");
  // Without a file name there is nothing to write, and that counts as success.
  EXPECT_TRUE(genres->SaveChanges());
}

TEST(WUZMoods, DefaultsAndAdditions)
{
  TFileTestFolder folder;
  String name = folder / L"moods.txt";
  TWUZMoods::Initialize(name);
  std::vector<String> moods;
  TWUZMoods::Enum([&](const String& AValue) { moods.push_back(AValue); });
  ASSERT_EQ(12u, moods.size());
  EXPECT_EQ(L"Angry", moods.front());
  EXPECT_EQ(L"Work", moods.back());
  EXPECT_FALSE(TFileTestFolder::Exists(name));

  TWUZMoods::CheckAdd(L"Calm;Angry;;Rock");
  auto* list = New<TVYRStringList>();
  TFreeGuard guard(list);
  TWUZMoods::Enum(list);
  // 12 defaults plus Calm and Rock; the repeated Angry and the empty part add nothing.
  ASSERT_EQ(14, list->GetCount());
  // Added values are sorted in; a mood list has no built-in values.
  EXPECT_EQ(L"Calm", list->GetString(1));
  EXPECT_NE(-1, list->IndexOf(L"Rock"));
  EXPECT_TRUE(TFileTestFolder::Exists(name));
  TWUZMoods::Initialize(L"");
}
