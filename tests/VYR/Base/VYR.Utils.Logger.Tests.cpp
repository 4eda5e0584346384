/*
 * Writes entries through the log functions, then reads the file back as raw bytes and checks each
 * line's exact layout. Every test that expects output gets its own temporary folder, so entry
 * counts start from zero. The tests share the global vyGeneralLogFileName, which only the LogInit
 * test changes and finally empties. Worker threads are joined before the file is read, since the
 * checks count on finished entries.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.Logger.h"

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string ReadText(const String& AFileName)
{
  TBytes bytes = TFileTestFolder::ReadFile(AFileName);
  return std::string(bytes.begin(), bytes.end());
}

// Splits at CR LF and drops the separators: "a\r\nb\r\n" gives "a" and "b", with start ending at
// 6, the text's size. A tail without CR LF is not returned but fails the check below; an empty
// text gives no lines and passes.
std::vector<std::string> Lines(const std::string& AText)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = AText.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(AText.substr(start, end - start));
  EXPECT_EQ(start, AText.size()) << "the text ends with CR LF";
  return lines;
}

const std::string Timestamp = R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";
const std::string Dashes(74, '-');
} // namespace

TEST(LogFile, EntryLinesHaveThreadTimestampTypeAndTagColumns)
{
  TFileTestFolder folder;
  const String log = folder / L"general.log";
  LogEntry(log, L"Tag", L"first", TLogEntryType::Debug);
  // Covers two-byte and three-byte UTF-8 sequences. The expected literal below is split after \x9F
  // because a hex escape takes in all hex digits that follow, and the "e" is one.
  LogEntry(log, L"Net", L"Gr\u00fc\u00dfe \u266b", TLogEntryType::Error);
  DWORD worker = 0;
  std::thread([&] {
    worker = GetCurrentThreadId();
    LogEntry(log, L"Work", L"from a thread");
  }).join();

  std::string text = ReadText(log);
  ASSERT_GE(text.size(), 3u);
  EXPECT_NE("\xEF\xBB\xBF", text.substr(0, 3)) << "no byte-order mark";
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(3u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Main\t" + Timestamp + "\tD/Tag:\tfirst"))) << lines[0];
  // Non-ASCII text goes out as UTF-8.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Main\t" + Timestamp + "\tE/Net:\tGr\xC3\xBC\xC3\x9F" "e \xE2\x99\xAB"))) << lines[1];
  char thread[32];
  // The id is padded with spaces to at least four places, so 52 gives "thread-  52". This prefix
  // is compared literally and only the rest by pattern.
  std::snprintf(thread, sizeof thread, "thread-%4lu\t", static_cast<unsigned long>(worker));
  EXPECT_EQ(thread, lines[2].substr(0, std::strlen(thread)));
  EXPECT_TRUE(std::regex_match(lines[2].substr(std::strlen(thread)), std::regex(Timestamp + "\tD/Work:\tfrom a thread"))) << lines[2];

  // The local time, to the second of the day.
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u.%02u.%02u", now.wYear, now.wMonth, now.wDay);
  // Skips the five characters of "Main\t" and takes the ten of the date.
  EXPECT_EQ(date, lines[0].substr(5, 10));
}

TEST(LogFile, ExceptionEntriesAndDumps)
{
  TFileTestFolder folder;
  const String log = folder / L"errors.log";
  LogEntry(log, L"Tag", EInvalidOperation(L"broken"));
  LogEntry(log, L"Tag", EConvertError(L"bad"), L"Loading", L"Reader.Open");
  LogError(log, L"Tag", L"EAccessViolation", L"boom", L"frame 1\r\nframe 2");
  LogEntryDump(log, L"dump");

  std::vector<std::string> lines = Lines(ReadText(log));
  // One line for each exception entry, five for LogError (entry, separator, two frames, separator)
  // and three for the dump: 1 + 1 + 5 + 3.
  ASSERT_EQ(10u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Main\t" + Timestamp + R"(\tE/Tag:\t\[EInvalidOperation\] broken)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("Main\t" + Timestamp + R"(\tE/Tag:\tLoading: \[EConvertError\] bad at Reader\.Open)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("Main\t" + Timestamp + R"(\tE/Tag:\t\[EAccessViolation\] boom)"))) << lines[2];
  // The stack trace stands unchanged between two separator lines.
  EXPECT_EQ(Dashes, lines[3]);
  EXPECT_EQ("frame 1", lines[4]);
  EXPECT_EQ("frame 2", lines[5]);
  EXPECT_EQ(Dashes, lines[6]);
  // A dump is the text between two separator lines.
  EXPECT_EQ(Dashes, lines[7]);
  EXPECT_EQ("dump", lines[8]);
  EXPECT_EQ(Dashes, lines[9]);
}

TEST(LogFile, FormattedEntriesSwallowAFormatThatDoesNotFit)
{
  TFileTestFolder folder;
  const String log = folder / L"format.log";
  LogEntry(log, L"Tag", L"%d of %s", {3, L"five"});
  LogEntry(log, L"Tag", L"%d of %s", {L"three"});   // wrong kind
  LogEntry(log, L"Tag", L"%d of %s %d", {3, L"five"}); // too few arguments
  // Only the first call leaves a line; the other two neither raise nor write a partial entry.
  std::vector<std::string> lines = Lines(ReadText(log));
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Main\t" + Timestamp + "\tD/Tag:\t3 of five"))) << lines[0];
}

TEST(LogFile, EmptyNamesAndUnopenableFilesWriteNothing)
{
  TFileTestFolder folder;
  LogEntry(String(), L"Tag", L"text");
  LogEntry(String(), L"Tag", L"%d", {1});
  LogEntry(String(), L"Tag", Exception(L"x"));
  // A non-null start value, so that the check below proves that a failed Open sets the pointer to
  // null.
  TVYRLogFile* file = reinterpret_cast<TVYRLogFile*>(1);
  EXPECT_FALSE(TVYRLogFile::Open(String(), file, nullptr));
  EXPECT_EQ(nullptr, file);

  // A missing folder: the entry is lost, and the lock is given back.
  const String missing = folder / L"no such folder\\x.log";
  LogEntry(missing, L"Tag", L"lost");
  EXPECT_FALSE(TFileTestFolder::Exists(missing));
  // Written from another thread because a lock left held by this one might still let its owner in
  // again. A lock not given back would make the join hang.
  std::thread([&] { LogEntry(folder / L"after.log", L"Tag", L"written"); }).join();
  EXPECT_EQ(1u, Lines(ReadText(folder / L"after.log")).size());
}

TEST(LogFile, EntriesOfManyThreadsStayWhole)
{
  TFileTestFolder folder;
  const String log = folder / L"threads.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      // Each call writes four lines, and both the entry and its trace carry the thread's number,
      // so blocks mixed between threads show up.
      for (int i = 0; i < 50; ++i)
        LogError(log, L"T", L"E", L"entry " + IntToStr(t), L"trace of " + IntToStr(t));
    });
  for (auto& thread : threads)
    thread.join();
  std::vector<std::string> lines = Lines(ReadText(log));
  ASSERT_EQ(4u * 50 * 4, lines.size());
  for (size_t i = 0; i < lines.size(); i += 4)
  {
    // The thread number is the entry's last character; this works while t has a single digit.
    std::string t = lines[i].substr(lines[i].size() - 1);
    EXPECT_EQ(Dashes, lines[i + 1]);
    EXPECT_EQ("trace of " + t, lines[i + 2]);
    EXPECT_EQ(Dashes, lines[i + 3]);
  }
}

TEST(LogInit, DeletesOnlyALogLargerThanMaxSize)
{
  TFileTestFolder folder;
  const String log = folder / L"size.log";
  struct TCase
  {
    size_t Size;
    int64_t MaxSize;
    bool Kept;
  };
  // The limit itself is still allowed: 1000 bytes stay and 1001 go. A limit of 0 switches the
  // check off, so 5000 bytes stay.
  const TCase cases[] = {{1001, 1000, false}, {1000, 1000, true}, {5000, 0, true}, {10, 1000, true}};
  for (const TCase& c : cases)
  {
    // Written anew for each case, since the case before may have deleted it.
    TFileTestFolder::WriteFile(log, TBytes(c.Size, 'x'));
    LogInit(log, c.MaxSize);
    EXPECT_EQ(log, vyGeneralLogFileName);
    EXPECT_EQ(c.Kept, TFileTestFolder::Exists(log)) << c.Size << " bytes, limit " << c.MaxSize;
  }
  // A new log starts in place of the deleted one.
  TFileTestFolder::WriteFile(log, TBytes(1001, 'x'));
  LogInit(log, 1000);
  LogEntry(vyGeneralLogFileName, L"Tag", L"fresh");
  EXPECT_EQ(1u, Lines(ReadText(log)).size());
  // Leaves the global name empty again, so that later entries to it write nothing.
  LogInit(String(), 0);
  EXPECT_TRUE(vyGeneralLogFileName.empty());
}
