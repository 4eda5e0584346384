/*
 * Runs the SQLite wrapper against real database files: the query builder and its literals, loading
 * of the engine, bound values, custom functions and collations, result tables, blobs,
 * transactions, maintenance and threads. The fixture opens a fresh database in a temporary folder
 * for each test and closes it before the folder goes. A query that finds a row hands back a table
 * already standing on it, which the test must free; without a row the call returns false and the
 * table is null. Errors are compared by code and by full message.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.SQLite3.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Counts its schema runs and keeps one table.
class TTestDatabase : public TVYRSQLiteBase
{
  VYR_CLASS(TTestDatabase, TVYRSQLiteBase)
public:
  using TVYRSQLiteBase::TVYRSQLiteBase;
  // The initializer runs after the base constructor, so the count of 1 expected later relies on
  // InitializeTables being called once the object is fully built.
  int32_t TableRuns = 0;

  void InitializeTables() override
  {
    ++TableRuns;
    // IF NOT EXISTS matters because several tests open a file that already holds the table. The
    // collation declared on name applies to plain comparisons of that column, which the Collations
    // test relies on.
    Exec(L"CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT COLLATE UNICODE, data BLOB)");
  }
};

class TMarkedTable : public TVYRSQLiteTable
{
  VYR_CLASS(TMarkedTable, TVYRSQLiteTable)
public:
  using TVYRSQLiteTable::TVYRSQLiteTable;
};

class TMarkedTableDatabase : public TVYRSQLiteBase
{
  VYR_CLASS(TMarkedTableDatabase, TVYRSQLiteBase)
public:
  using TVYRSQLiteBase::TVYRSQLiteBase;
  // Result tables of this database are created from the class returned here, which
  // TablesOfTheDatabasesClass verifies.
  TVYRSQLiteTableClass GetTableClass() const override { return &vySQLiteTableClass<TMarkedTable>; }
};
} // namespace

VYR_IMPLEMENT_CLASS(TTestDatabase, TVYRSQLiteBase)
VYR_IMPLEMENT_CLASS(TMarkedTable, TVYRSQLiteTable)
VYR_IMPLEMENT_CLASS(TMarkedTableDatabase, TVYRSQLiteBase)

namespace
{
// Pasted unescaped into a quoted value, this would close the literal and the bracket, then drop t.
// Stored as data it must come back character for character.
const String Injection = L"x'); DROP TABLE t;--";

class SQLiteDatabase : public ::testing::Test
{
protected:
  TFileTestFolder Folder;
  TTestDatabase* Db = nullptr;

  void SetUp() override { Db = New<TTestDatabase>(Folder / L"test.db"); }
  // Closing here, while Folder still exists, releases the file before the folder member is
  // destroyed.
  void TearDown() override { FreeAndNil(Db); }

  // The first column of the first row as text, "<null>" for NULL and "<none>" without a row.
  String Text(const String& AQuery)
  {
    TVYRSQLiteTable* table = nullptr;
    if (!Db->Exec(AQuery, table))
      return L"<none>";
    TFreeGuard<TVYRSQLiteTable> guard(table);
    // The column type is checked first so that NULL and an empty string give different results.
    return table->GetColumn(0)->DataType() == sctNull ? String(L"<null>") : table->ReadStr(0);
  }

  std::vector<String> Names(const String& AQuery)
  {
    std::vector<String> result;
    TVYRSQLiteTable* table = nullptr;
    if (Db->Exec(AQuery, table))
    {
      TFreeGuard<TVYRSQLiteTable> guard(table);
      // The table already stands on the first row, so it is read before NextRecord; a plain while
      // loop would lose that row.
      do
        result.push_back(table->ReadStr(L"name"));
      while (table->NextRecord());
    }
    return result;
  }

  // Count(*) yields a row even for an empty table, so the -1 that ExecInt gives without a row
  // cannot appear here.
  int64_t RowCount() { return Db->ExecInt(L"SELECT Count(*) FROM t"); }

  // Fewer disk flushes: the tests do not need the data to survive a power cut.
  void Quick() { Db->Exec(L"PRAGMA synchronous = OFF"); }
};

// Runs the action and demands an EVYRSQLiteError with exactly this code and message. Returning
// normally is recorded as a failure, and an exception of another type passes through to the test
// framework.
template <class F>
void ExpectSQLiteError(F&& AAction, int32_t ACode, const String& AMessage)
{
  try
  {
    AAction();
    ADD_FAILURE() << "no error, expected: " << U8(AMessage);
  }
  catch (const EVYRSQLiteError& e)
  {
    EXPECT_EQ(ACode, e.ErrorCode());
    EXPECT_EQ(U8(AMessage), U8(e.Message()));
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The builder and the literals

TEST(SQLQueryBuilder, BuildsTheExactText)
{
  // The builder places separators itself: a comma between names, a space before keywords. Chains
  // ending in Done keep no pointer to the builder, whereas tests that read it with ToString free
  // it themselves.
  EXPECT_EQ(L"SELECT a, b FROM t WHERE a = 5;",
      TVYRSQLQueryBuilder::New()->Select()->N(L"a")->N(L"b")->From()->N(L"t")->Where()->N(L"a")->Equal()->V(5)->Done());
  EXPECT_EQ(L"CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT COLLATE UNICODE);",
      TVYRSQLQueryBuilder::New()
          ->CreateTable()
          ->N(L"t")
          ->OpenBracket()
          ->N(L"id")
          ->TypeInt32()
          ->TypePrimaryKey()
          ->N(L"name")
          ->TypeText()
          ->CloseBracket()
          ->Done());
  // The quote inside the value is doubled, so x'y becomes 'x''y' and the literal cannot end early.
  EXPECT_EQ(L"INSERT INTO t (a, b) VALUES (1, 'x''y');",
      TVYRSQLQueryBuilder::New()
          ->Insert()
          ->Into()
          ->N(L"t")
          ->OpenBracket()
          ->N(L"a")
          ->N(L"b")
          ->CloseBracket()
          ->Values()
          ->OpenBracket()
          ->V(1)
          ->V(L"x'y")
          ->CloseBracket()
          ->Done());
  EXPECT_EQ(L"DELETE  FROM t;", TVYRSQLQueryBuilder::New()->DeleteFrom(L"t")->Done());
  EXPECT_EQ(L"SELECT * FROM t WHERE id IN (?);",
      TVYRSQLQueryBuilder::New()->SelectAll()->Raw(L"FROM t WHERE id IN ")->OpenBracket()->VBlob()->CloseBracket()->Done());
}

TEST(SQLQueryBuilder, Limits)
{
  // SQLite writes the offset before the count and has no offset without a limit, so an offset of
  // 20 with a count of 0 is given the largest 32-bit integer as its count. Zero or negative values
  // for both add nothing.
  struct TCase
  {
    int32_t Offset, Count;
    const Char* Expected;
  } cases[] = {
      {0, 10, L" LIMIT 10"}, {20, 10, L" LIMIT 20, 10"}, {20, 0, L" LIMIT 20, 2147483647"}, {0, 0, L""}, {-1, -1, L""},
  };
  for (const TCase& c : cases)
  {
    TVYRSQLQueryBuilder* b = TVYRSQLQueryBuilder::New();
    EXPECT_EQ(c.Expected, b->Limit(c.Offset, c.Count)->ToString()) << c.Offset << ", " << c.Count;
    b->Free();
  }
  TVYRSQLQueryBuilder* b = TVYRSQLQueryBuilder::New();
  EXPECT_EQ(L" LIMIT 10", b->Limit(10)->ToString());
  b->Free();
}

TEST(SQLQueryBuilder, Literals)
{
  TFormatSettings saved = FormatSettings;
  // A comma as decimal separator would split 0.5 into two SQL values, so number literals must
  // ignore the locale. This has to be set before the cases below, since their texts are produced
  // while the array is being built.
  FormatSettings.DecimalSeparator = L',';
  TLeaveGuard restore([&] { FormatSettings = saved; });
  // Null and an unassigned Variant differ: the first gives NULL, the second 0. A character outside
  // the basic plane, stored as a surrogate pair, is replaced by one space.
  struct TCase
  {
    String Got;
    const Char* Expected;
  } cases[] = {
      {PrepareData(Variant(0.5)), L"0.5"},
      {SQLiteFormatDouble(-1234.25), L"-1234.25"},
      {SQLiteEncodeDateTime(45000.5), L"45000.5"},
      {PrepareData(String(L"a\U0001F600b")), L"'a b'"},
      {PrepareData(Null()), L"NULL"},
      {PrepareData(Variant()), L"0"},
      {PrepareData(Variant(true)), IntToStr(Variant(true).AsInt64()).c_str()},
      {PrepareData(String()), L"''"},
      {PrepareData(Variant(L"it's")), L"'it''s'"},
      {PrepareData(int64_t(-9000000000)), L"-9000000000"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(String(c.Expected), c.Got);
  TVYRSQLQueryBuilder* b = TVYRSQLQueryBuilder::New();
  EXPECT_EQ(L"0.5, 'x', NULL, 7", b->V(0.5)->V(L"x")->V(Null())->V(int64_t(7))->ToString());
  b->Free();
}

TEST(SQLQueryBuilder, EmptyNamesRaise)
{
  // The unary plus turns each lambda into a plain function pointer, giving both the one type that
  // the braced list needs.
  for (auto step : {+[](TVYRSQLQueryBuilder* B) { B->N(L""); }, +[](TVYRSQLQueryBuilder* B) { B->DeleteFrom(L""); }})
  {
    TVYRSQLQueryBuilder* b = TVYRSQLQueryBuilder::New();
    ExpectRaises<EInvalidArgument>([&] { step(b); }, L"Value cannot be set to an empty value");
    // The builder survives the raised error and still has to be freed.
    b->Free();
  }
}

// ---------------------------------------------------------------------------------------------
// Loading and errors

TEST_F(SQLiteDatabase, LoadsTheEngineByFullPathBesideTheLibrary)
{
  // The expected folder is that of the runtime library rather than that of the program or the
  // current directory.
  const String folder = vyIncludeTrailingPathDelimiter(vyExtractFilePath(vyModuleFileName(GetModuleHandleW(L"QUVO.Runtime.dll"))));
  EXPECT_EQ(U8(folder + L"sqlite3.dll"), U8(TVYRSQLiteBase::LibraryFileName()));
  HMODULE engine = GetModuleHandleW(L"sqlite3.dll");
  // GetModuleHandleW finds only modules that are already loaded, so this shows that the fixture's
  // database brought the engine in, and the next check shows from where.
  ASSERT_NE(nullptr, engine);
  EXPECT_EQ(U8(TVYRSQLiteBase::LibraryFileName()), U8(vyModuleFileName(engine)));
  // Searching backwards from position 0 can match only there, which makes this a test for a
  // prefix.
  EXPECT_EQ(0u, TVYRSQLiteBase::LibraryVersion().rfind(L"3.", 0));
}

// A copy of this program beside the library but without sqlite3.dll, started in a folder that
// holds a false sqlite3.dll: opening a database raises a clear error naming the full path.
TEST(SQLiteLoading, MissingEngineRaisesAClearError)
{
  // The test plays two roles. When the variable is set, this is the child process: it tries to
  // open a database and writes the outcome to the named file. Otherwise it is the parent, which
  // prepares the folders and starts the child.
  wchar_t report[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"QUVO_SQLITE_CHILD_REPORT", report, MAX_PATH) > 0)
  {
    String message = L"opened";
    try
    {
      New<TVYRSQLiteBase>(String(report) + L".db")->Free();
    }
    catch (const EVYRSQLiteError& e)
    {
      message = e.Message();
    }
    // The message is stored as raw UTF-16 units, and the parent reads it back the same way,
    // dividing the byte count by the size of a Char.
    TFileTestFolder::WriteFile(report, TBytes(reinterpret_cast<const uint8_t*>(message.data()),
                                           reinterpret_cast<const uint8_t*>(message.data() + message.size())));
    // Leaving here keeps the child from starting a further child.
    return;
  }
  TFileTestFolder folder;
  const String bin = vyIncludeTrailingPathDelimiter(vyExtractFilePath(vyModuleFileName(nullptr)));
  const String copy = folder / L"bin\\";
  const String elsewhere = folder / L"cwd\\";
  CreateDirectoryW(copy.c_str(), nullptr);
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  // The child needs these files to start at all; the engine is deliberately not among them.
  for (const Char* name : {L"Tests.VYR.Data.exe", L"QUVO.Runtime.dll", L"libstdc++-6.dll", L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll", L"zlib1.dll"})
    ASSERT_TRUE(CopyFileW((bin + name).c_str(), (copy + name).c_str(), FALSE)) << U8(name);
  // A load by bare name could reach this file through the current directory, and the reported path
  // or error would then differ.
  TFileTestFolder::WriteFile(elsewhere + L"sqlite3.dll", TBytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'});

  const String reportName = folder / L"report.txt";
  // The child inherits the parent's environment, so the variable must be set before
  // CreateProcessW; it is cleared straight afterwards so that it does not linger in this process.
  SetEnvironmentVariableW(L"QUVO_SQLITE_CHILD_REPORT", reportName.c_str());
  // Kept in a modifiable string because CreateProcessW may write into its command line buffer.
  String command = L"\"" + copy + L"Tests.VYR.Data.exe\" --gtest_filter=SQLiteLoading.MissingEngineRaisesAClearError";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, elsewhere.c_str(),
      &startup, &process);
  SetEnvironmentVariableW(L"QUVO_SQLITE_CHILD_REPORT", nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const TBytes bytes = TFileTestFolder::ReadFile(reportName);
  const String message(reinterpret_cast<const Char*>(bytes.data()), bytes.size() / sizeof(Char));
  const String expected = L"The SQLite library \"" + copy + L"sqlite3.dll\" cannot be loaded: ";
  // Only the beginning is compared, as the text after the colon is the reason for the failed load.
  EXPECT_EQ(0u, message.rfind(expected, 0)) << U8(message);
}

TEST_F(SQLiteDatabase, ErrorsNameTheEngineMessageAndTheQuery)
{
  ExpectSQLiteError([&] { Db->Exec(L"SELEC 1"); }, 1, L"Error: near \"SELEC\": syntax error (1)\r\nLast query:\r\nSELEC 1");
  Db->Exec(L"INSERT INTO t (id, name) VALUES (1, 'a')");
  ExpectSQLiteError([&] { Db->Exec(L"INSERT INTO t (id, name) VALUES (1, 'b')"); }, 19,
      L"Error: UNIQUE constraint failed: t.id (19)\r\nLast query:\r\n");
  // Every statement was finalized: the connection closes, and so the file can be deleted.
  const String name = Db->FileName();
  // Windows refuses to delete a database file that is still open, and a statement left unfinished
  // could keep the connection from closing, so the deletion below doubles as a leak check.
  FreeAndNil(Db);
  EXPECT_TRUE(DeleteFileW(name.c_str()));
  Db = New<TTestDatabase>(name);
  // The file was deleted, so the reopened database starts with a new, empty table.
  EXPECT_EQ(0, RowCount());
}

TEST_F(SQLiteDatabase, BoundValuesNeverBecomeSQL)
{
  // Three ways to insert are mixed: bound text and bytes, a bound nullptr that becomes NULL, and
  // further down a literal quoted by the builder. Rows 1 and 4 must hold the same text.
  Db->Exec(L"INSERT INTO t (id, name, data) VALUES (?, ?, ?)", TVYRSQLiteParams{1, Injection, TBytes{1, 2, 3}});
  Db->Exec(L"INSERT INTO t (id, name, data) VALUES (?, ?, ?)", TVYRSQLiteParams{2, Variant(L"v"), nullptr});
  // A BLOB column does not convert what it stores, so 2.5 stays a floating value, as typeof
  // confirms below.
  Db->Exec(L"INSERT INTO t (id, data) VALUES (?, ?)", TVYRSQLiteParams{int64_t(3), 2.5});
  Db->Exec(TVYRSQLQueryBuilder::New()->Insert()->Into()->N(L"t")->OpenBracket()->N(L"id")->N(L"name")->CloseBracket()->Values()->OpenBracket()->V(4)->V(Injection)->CloseBracket()->Done());
  EXPECT_EQ(4, RowCount());
  EXPECT_EQ(Injection, Text(L"SELECT name FROM t WHERE id = 1"));
  EXPECT_EQ(Injection, Text(L"SELECT name FROM t WHERE id = 4"));
  EXPECT_EQ(L"<null>", Text(L"SELECT data FROM t WHERE id = 2"));
  EXPECT_EQ(L"2.5", Text(L"SELECT data FROM t WHERE id = 3"));
  EXPECT_EQ(L"real", Text(L"SELECT typeof(data) FROM t WHERE id = 3"));
  EXPECT_EQ(3, Db->ExecInt(L"SELECT length(data) FROM t WHERE id = 1"));

  TVYRSQLiteTable* table = nullptr;
  // A temporary value: the engine keeps its own copy while the table is read.
  ASSERT_TRUE(Db->Exec(L"SELECT id FROM t WHERE name = ?", TVYRSQLiteParams{Injection + String()}, table));
  EXPECT_EQ(1, table->ReadInt(0));
  EXPECT_TRUE(table->NextRecord());
  EXPECT_EQ(4, table->ReadInt(0));
  EXPECT_FALSE(table->NextRecord());
  table->Free();
  EXPECT_FALSE(Db->Exec(L"SELECT id FROM t WHERE name = ?", TVYRSQLiteParams{L"none"}, table));
  EXPECT_EQ(nullptr, table);

  // A list made at run time; the text it owns moves with the list as it grows.
  TVYRSQLiteParamList values;
  values.push_back(String(L"v") + String());
  for (int32_t id : {1, 3})
    values.push_back(id);
  // A bare ? takes the next number after the highest so far, and ?1 reuses the first value, so
  // three values serve four places: "v", 1 and 3. Row 2 matches by name, rows 1 and 3 by id,
  // giving a count of 3. The maximum is 1 because row 2 equals "v"; a NULL name is ignored.
  ASSERT_TRUE(Db->Exec(L"SELECT Count(*), max(name = ?) FROM t WHERE name = ?1 OR id IN (?, ?)", values, table));
  EXPECT_EQ(3, table->ReadInt(0));
  EXPECT_EQ(1, table->ReadInt(1));
  table->Free();

  // Code 25 is SQLite's range error. A wrong number of values is refused; SQLite itself would
  // treat an unbound place as NULL.
  ExpectSQLiteError([&] { Db->Exec(L"SELECT ?, ?", TVYRSQLiteParams{1}); }, 25,
      L"The statement takes 2 values, 1 were given\r\nLast query:\r\nSELECT ?, ?");
}

// The literals below are split after each escape because a hex escape takes in every hex digit
// that follows, and "abc" consists of such digits.
TEST_F(SQLiteDatabase, EveryTextRoundTripsExactly)
{
  // The engine takes UTF-16 that starts with the bytes FF FE or FE FF for text behind a
  // byte-order mark; these texts start with the characters that make those bytes.
  const String texts[] = {L"\xFFFE" L"abc", L"\xFEFF" L"abc", L"\xFFFE", L"\xFEFF", L"\xFEFF\xFEFF" L"x",
      L"\xFFFE\xFEFF", L"a\xFEFF", L"\xD83D\xDE00", L""};
  Quick();
  for (size_t i = 0; i < std::size(texts); ++i)
    Db->Exec(L"INSERT INTO t (id, name) VALUES (?, ?)", TVYRSQLiteParams{int32_t(i), texts[i]});
  // Comparing hex units makes byte-order marks and lone surrogates visible in a failure message,
  // where the plain text could look identical.
  auto hex = [](const String& AText) {
    String units;
    for (Char c : AText)
      units += IntToHex(uint64_t(c), 4) + L" ";
    return U8(units);
  };
  for (size_t i = 0; i < std::size(texts); ++i)
  {
    const String id = IntToStr(int32_t(i));
    EXPECT_EQ(hex(texts[i]), hex(Text(L"SELECT name FROM t WHERE id = " + id))) << i;
    // Bound for a comparison, and handed back by one of the library's functions.
    TVYRSQLiteTable* table = nullptr;
    // COLLATE BINARY overrides the column's own UNICODE collation, so a match needs identical
    // units and a changed text cannot slip through as equal.
    ASSERT_TRUE(Db->Exec(L"SELECT id FROM t WHERE name = ? COLLATE BINARY", TVYRSQLiteParams{texts[i]}, table)) << i;
    EXPECT_EQ(int32_t(i), table->ReadInt(0));
    table->Free();
    // No entry equals 'none', so the function returns its input unchanged and the text has
    // travelled out through a function result.
    EXPECT_EQ(hex(texts[i]), hex(Text(L"SELECT KeyExclude(name, 'none') FROM t WHERE id = " + id))) << i;
  }
}

// The table name goes into the pragma as written: quoted names work, and text behind a ";" never
// runs.
TEST_F(SQLiteDatabase, FetchColumnsTakesTheNameAsWritten)
{
  const std::vector<String> columns{L"id", L"name", L"data"};
  struct TCase
  {
    String Table;
    std::vector<String> Expected;
  } cases[] = {
      {L"t", columns},
      {L"[t]", columns},
      {L"\"t\"", columns},
      {L"'t'", columns},
      {L"missing", {}},
      {L"t); DROP TABLE t; --", columns},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TVYRStringList> list(Db->FetchColumns(c.Table));
    EXPECT_EQ(c.Expected, list->ToStringArray()) << U8(c.Table);
  }
  // Here the quote opens a string that never closes, so the engine rejects the text while parsing
  // it.
  ExpectSQLiteError([&] { TFreeGuard<TVYRStringList> list(Db->FetchColumns(L"t'); DROP TABLE t; --")); }, 1,
      L"Error: unrecognized token: \"'); DROP TABLE t; --);\" (1)\r\nLast query:\r\nPRAGMA table_info(t'); DROP TABLE t; --);");
  // Three columns prove that t survived both attempts to drop it.
  EXPECT_EQ(3u, Names(L"SELECT name FROM pragma_table_info('t')").size());
}

// ---------------------------------------------------------------------------------------------
// Functions and collations

TEST_F(SQLiteDatabase, CustomFunctions)
{
  // Keys are whole entries between semicolons and compare by case, so 'Po' and 'rock' are not
  // found in 'Rock;Pop'. In a range check, an empty or non-numeric entry counts as 0: 'abc' lies
  // within 0 to 5, and '7;;9' matches 0 to 0. KeyExclude removes just the first match, so 'a;b;a'
  // without 'a' leaves 'b;a'. Base64 works on UTF-8: U+00E9 becomes the bytes C3 A9, hence 'w6k='.
  struct TCase
  {
    const Char* Query;
    const Char* Expected;
  } cases[] = {
      {L"KeyContains('Rock;Pop','Pop')", L"1"},
      {L"KeyContains('Rock;Pop','Po')", L"0"},
      {L"KeyContains('Rock;Pop','rock')", L"0"},
      {L"KeyContains('','')", L"1"},
      {L"KeyContains('','x')", L"0"},
      {L"KeyContains(NULL,'')", L"1"},
      {L"KeyContainsOneFrom('a;b','x','b')", L"1"},
      {L"KeyContainsOneFrom('a;b','x','y')", L"0"},
      {L"KeyContainsOneFrom('a;b')", L"0"},
      {L"KeyContainsOneFromRange('1990;2005',2000,2010)", L"1"},
      {L"KeyContainsOneFromRange('abc',0,5)", L"1"},
      {L"KeyContainsOneFromRange('',-1,1)", L"1"},
      {L"KeyContainsOneFromRange('7;',8,9)", L"0"},
      {L"KeyContainsOneFromRange('7;;9',0,0)", L"1"},
      {L"KeyExclude('a;b;c','b')", L"a;c"},
      {L"KeyExclude('a;b','b')", L"a"},
      {L"KeyExclude('a;b','a')", L"b"},
      {L"KeyExclude('a;b;a','a')", L"b;a"},
      {L"KeyExclude('a;b','x')", L"a;b"},
      {L"KeyInclude('a;b','c')", L"a;b;c"},
      {L"KeyInclude('a;','c')", L"a;c"},
      {L"KeyInclude('','c')", L"c"},
      {L"KeyInclude('a;b','b')", L"a;b"},
      {L"Upper(NULL)", L"<null>"},
      {L"Upper('\u00e4\u00f6x')", L"\u00c4\u00d6X"},
      {L"Lower('\u00c4\u00d6X')", L"\u00e4\u00f6x"},
      {L"Upper('')", L""},
      {L"typeof(Upper(''))", L"text"},
      {L"Base64('\u00e9')", L"w6k="},
      {L"Base64('abc')", L"YWJj"},
      {L"length(KeyInclude('abcd','efghi'))", L"10"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(Text(String(L"SELECT ") + c.Query))) << U8(c.Query);

  TVYRSQLiteTable* table = nullptr;
  // Both columns come from the same value, so a function that changed its argument in place would
  // show up in the second one.
  ASSERT_TRUE(Db->Exec(L"SELECT Upper(x), x FROM (SELECT '\u00e9t\u00e9' AS x)", table));
  EXPECT_EQ(L"\u00c9T\u00c9", table->ReadStr(0));
  EXPECT_EQ(L"\u00e9t\u00e9", table->ReadStr(1));
  table->Free();
}

TEST_F(SQLiteDatabase, Collations)
{
  Quick();
  for (const Char* name : {L"Track 10", L"Track 9", L"track 1"})
    Db->Exec(L"INSERT INTO t (name) VALUES (?)", TVYRSQLiteParams{name});
  // LOGICAL compares runs of digits as numbers and ignores case, giving 1, 9, 10; comparing
  // character by character would put "Track 10" before "Track 9".
  EXPECT_EQ((std::vector<String>{L"track 1", L"Track 9", L"Track 10"}), Names(L"SELECT name FROM t ORDER BY name COLLATE LOGICAL"));
  EXPECT_EQ(L"1", Text(L"SELECT '\u00e9' = '\u00c9' COLLATE NOCASE"));
  EXPECT_EQ(L"1", Text(L"SELECT '\u00e9' = '\u00c9' COLLATE UNICODE"));
  // Without a collation the engine compares bytes, so the accented letters differ by case. The two
  // checks above show that NOCASE covers letters beyond ASCII, which SQLite's built-in version
  // does not.
  EXPECT_EQ(L"0", Text(L"SELECT '\u00e9' = '\u00c9'"));
  // The column's declared collation.
  Db->Exec(L"INSERT INTO t (name) VALUES ('\u00c9t\u00e9')");
  // No COLLATE is written in the query; the match rests on the collation from the table
  // definition.
  EXPECT_EQ(1, Db->ExecInt(L"SELECT Count(*) FROM t WHERE name = '\u00e9T\u00c9'"));
}

// ---------------------------------------------------------------------------------------------
// Results

TEST_F(SQLiteDatabase, EmptyResults)
{
  // A query without rows gives -1, which a caller cannot tell from a stored -1.
  EXPECT_EQ(-1, Db->ExecInt(L"SELECT id FROM t"));
  // Starting from a pointer that is not null shows that Exec itself resets it when there is no
  // row.
  TVYRSQLiteTable* table = reinterpret_cast<TVYRSQLiteTable*>(1);
  EXPECT_FALSE(Db->Exec(L"SELECT id FROM t", table));
  EXPECT_EQ(nullptr, table);
}

TEST_F(SQLiteDatabase, ColumnsByName)
{
  Db->Exec(L"INSERT INTO t (id, name) VALUES (7, 'seven')");
  TVYRSQLiteTable* table = nullptr;
  ASSERT_TRUE(Db->Exec(L"SELECT id, name, 1.5 AS ratio, data FROM t", table));
  TFreeGuard<TVYRSQLiteTable> guard(table);
  EXPECT_EQ(4, table->GetColumnCount());
  // Column names are matched without regard to case. An unknown name gives -1 here, and the reads
  // below fall back to 0 or an empty string instead of raising, unlike GetColumn with an index out
  // of range.
  EXPECT_EQ(1, table->GetFieldIndex(L"NAME"));
  EXPECT_EQ(-1, table->GetFieldIndex(L"nope"));
  EXPECT_EQ(7, table->ReadInt(L"ID"));
  EXPECT_EQ(L"seven", table->ReadStr(L"Name"));
  EXPECT_EQ(1.5, table->ReadDouble(L"ratio"));
  EXPECT_EQ(0, table->ReadInt(L"nope"));
  EXPECT_EQ(0.0, table->ReadDouble(L"nope"));
  EXPECT_EQ(L"", table->ReadStr(L"nope"));
  EXPECT_EQ(0, table->ReadBlob(L"nope", nullptr));
  // The integer id is reported as sctFloat, the same as the fractional ratio, so the type alone
  // does not tell them apart.
  const TVYRSQLiteColumnType types[] = {sctFloat, sctText, sctFloat, sctNull};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(types[i], table->GetColumn(i)->DataType()) << i;
  EXPECT_THROW(table->GetColumn(4), Exception);

  TVYRStringSharedTable* shared = New<TVYRStringSharedTable>();
  TLeaveGuard freeShared([&] { shared->Free(); });
  EXPECT_EQ(L"seven", table->ReadStr(1, shared));
  int32_t length = 0;
  const Char* raw = table->ReadStr(1, length);
  // The text is copied by its length, while the table still stands on the row it came from.
  EXPECT_EQ(L"seven", String(raw, static_cast<size_t>(length)));
}

TEST_F(SQLiteDatabase, Blobs)
{
  TMemoryStream* data = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> guard(data);
  for (uint8_t i = 0; i < 10; ++i)
    data->Write(&i, 1);
  Db->ExecInsertBlob(L"INSERT INTO t (id, data) VALUES (1, ?)", data);
  // A null stream still inserts the row; its blob reads back as 0 bytes.
  Db->ExecInsertBlob(L"INSERT INTO t (id, data) VALUES (2, ?)", nullptr);
  Db->Exec(L"INSERT INTO t (id) VALUES (3)");
  // A size the engine cannot take is refused before anything is bound or read.
  const String tooBig = L"INSERT INTO t (id, data) VALUES (4, ?)";
  // The buffer holds 10 bytes, so the size must be checked before the memory is touched. One more
  // than the largest 32-bit integer would also turn negative if it were narrowed.
  ExpectSQLiteError([&] { Db->ExecInsertBlob(tooBig, data->Memory(), int64_t(INT32_MAX) + 1); }, 18,
      L"Error: string or blob too big (18)\r\nLast query:\r\n" + tooBig);
  EXPECT_EQ(3, RowCount());

  TMemoryStream* read = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> readGuard(read);
  TVYRSQLiteTable* table = nullptr;
  ASSERT_TRUE(Db->Exec(L"SELECT data FROM t ORDER BY id", table));
  TFreeGuard<TVYRSQLiteTable> tableGuard(table);
  EXPECT_EQ(10, table->ReadBlob(0, read));
  ASSERT_EQ(10, read->Size());
  EXPECT_EQ(0, std::memcmp(data->Memory(), read->Memory(), 10));
  ASSERT_TRUE(table->NextRecord());
  // The stream still holds 10 bytes from the first row; reading an empty blob has to clear them.
  EXPECT_EQ(0, table->ReadBlob(L"data", read));
  EXPECT_EQ(0, read->Size());
  ASSERT_TRUE(table->NextRecord());
  // Fills the stream with stale bytes again, so that the NULL column is also seen to empty it.
  read->SetSize(4);
  EXPECT_EQ(0, table->ReadBlob(0, read));
  EXPECT_EQ(0, read->Size());
}

TEST_F(SQLiteDatabase, RaisingTransactionLeavesNoRows)
{
  Db->Transaction([&] {
    Db->Exec(L"INSERT INTO t (id) VALUES (1)");
    Db->Exec(L"INSERT INTO t (id) VALUES (2)");
  });
  EXPECT_EQ(2, RowCount());
  try
  {
    Db->Transaction([&] {
      Db->Exec(L"INSERT INTO t (id) VALUES (3)");
      // The exception must roll back row 3 and then leave Transaction with its type and message
      // unchanged.
      throw EAbort(L"stop here");
    });
    ADD_FAILURE() << "no exception";
  }
  catch (const EAbort& e)
  {
    EXPECT_EQ(L"stop here", e.Message());
  }
  EXPECT_EQ(2, RowCount());
  // The rollback ended the transaction: a new one starts.
  Db->Transaction([&] { Db->Exec(L"INSERT INTO t (id) VALUES (4)"); });
  EXPECT_EQ(3, RowCount());
}

TEST_F(SQLiteDatabase, VersionRecreateAndCompress)
{
  EXPECT_EQ(0, Db->GetVersion());
  // The version is kept in the database; it starts at 0 and returns to 0 when the database is
  // recreated below.
  Db->SetVersion(7);
  EXPECT_EQ(7, Db->GetVersion());

  Quick();
  Db->Transaction([&] {
    for (int32_t i = 0; i < 2000; ++i)
      Db->Exec(L"INSERT INTO t (name) VALUES (?)", TVYRSQLiteParams{String(200, L'x')});
  });
  // This keeps 10 of 2000 rows of 200 characters, so there is plenty of space for Compress to give
  // back. Afterwards the size must have dropped and the 10 rows must remain.
  Db->Exec(L"DELETE FROM t WHERE id > 10");
  int64_t before = 0, after = 0;
  Db->Compress(before, after);
  EXPECT_GT(before, 0);
  EXPECT_LT(after, before);
  EXPECT_EQ(10, RowCount());

  // Opening ran the schema once, and recreating must run it exactly once more, or the table t
  // would be missing for the count below.
  EXPECT_EQ(1, Db->TableRuns);
  Db->RecreateFromScratch();
  EXPECT_EQ(2, Db->TableRuns);
  EXPECT_EQ(0, RowCount());
  EXPECT_EQ(0, Db->GetVersion());
}

TEST_F(SQLiteDatabase, IntegrityOfSoundAndDamagedFiles)
{
  String message;
  EXPECT_TRUE(Db->CheckIntegrity(message));
  EXPECT_EQ(L"ok", message);

  Quick();
  Db->Exec(L"CREATE INDEX t_name ON t (name)");
  // With the index, the 500 rows of over 100 characters are stored twice, which makes the file
  // large enough for the damage done below.
  Db->Transaction([&] {
    for (int32_t i = 0; i < 500; ++i)
      Db->Exec(L"INSERT INTO t (name) VALUES (?)", TVYRSQLiteParams{IntToStr(i) + String(100, L'y')});
  });
  const String name = Db->FileName();
  // Closing first ensures that the file is complete on disk and can be rewritten.
  FreeAndNil(Db);
  // Scribble over the middle of the file, leaving its header alone.
  TBytes bytes = TFileTestFolder::ReadFile(name);
  // Guarantees that the overwritten range, bytes 8192 to 16383, lies inside the file.
  ASSERT_GT(bytes.size(), 20000u);
  for (size_t i = 8192; i < 16384; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  TFileTestFolder::WriteFile(name, bytes);
  // Opening still works because the start of the file is intact, so the damage is reported by the
  // check as a false result with a message.
  Db = New<TTestDatabase>(name);
  EXPECT_FALSE(Db->CheckIntegrity(message));
  EXPECT_NE(L"ok", message);
  EXPECT_FALSE(message.empty());

  // A file that is no database at all cannot even be checked: the engine's error names the query.
  const String other = Folder / L"other.db";
  TFileTestFolder::WriteFile(other, TBytes(4096, 0x5A));
  // The base class is used so that the test's own CREATE TABLE does not run on this file. Opening
  // it succeeds, and the error with code 26 comes from the first query.
  TVYRSQLiteBase* plain = New<TVYRSQLiteBase>(other);
  TFreeGuard<TVYRSQLiteBase> plainGuard(plain);
  ExpectSQLiteError([&] { plain->CheckIntegrity(message); }, 26,
      L"Error: file is not a database (26)\r\nLast query:\r\nPRAGMA quick_check");
}

TEST_F(SQLiteDatabase, TablesOfTheDatabasesClass)
{
  TMarkedTableDatabase* db = New<TMarkedTableDatabase>(Folder / L"marked.db");
  TFreeGuard<TMarkedTableDatabase> guard(db);
  TVYRSQLiteTable* table = nullptr;
  ASSERT_TRUE(db->Exec(L"SELECT 1", table));
  // Checks the class of the object actually created, since the variable's static type would hide a
  // plain table.
  EXPECT_TRUE(table->InheritsFrom(TMarkedTable::StaticClass()));
  table->Free();
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST_F(SQLiteDatabase, ThreadsShareOneDatabase)
{
  Quick();
  std::vector<std::thread> threads;
  std::atomic<int32_t> failures{0};
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 1000; ++i)
        try
        {
          Db->Exec(L"INSERT INTO t (name) VALUES (?)", TVYRSQLiteParams{IntToStr(t) + L"-" + IntToStr(i)});
        }
        catch (const Exception&)
        {
          ++failures;
        }
    });
  // Joining comes before the counts are read. Each of the 4 threads adds 1000 rows through the
  // same object, so 4000 rows with no failure means that no insert was lost.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(4000, RowCount());
}

TEST_F(SQLiteDatabase, SecondConnectionWaitsOutAWriteLock)
{
  TTestDatabase* other = New<TTestDatabase>(Db->FileName());
  TFreeGuard<TTestDatabase> guard(other);
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first write.
  Db->Exec(L"BEGIN IMMEDIATE;");
  Db->Exec(L"INSERT INTO t (id) VALUES (1)");
  // The second connection inserts on a thread of its own while this one holds the write lock.
  HANDLE began = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> committed{false};
  // An ordinary bool is enough: the thread writes it before signalling ended, and the test reads
  // it after waiting for that event.
  bool endedAfterCommit = false;
  std::string error;
  std::thread inserter([&] {
    SetEvent(began);
    try
    {
      other->Exec(L"INSERT INTO t (id) VALUES (2)");
      endedAfterCommit = committed.load();
    }
    catch (const Exception& e)
    {
      error = U8(e.Message());
    }
    // Signalled after success and error alike, so a failing insert shows its message instead of a
    // timeout.
    SetEvent(ended);
  });
  // A failed ASSERT returns early, and destroying a thread that was not joined ends the program.
  // Declared after the guard of the second connection, this runs first, so the thread has finished
  // before its connection is freed.
  TLeaveGuard join([&] {
    inserter.join();
    CloseHandle(began);
    CloseHandle(ended);
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(began, 30000));
  // The insert has begun; while the lock is held it cannot end, however long it is given.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(ended, 300)) << "the insert did not wait: " << error;
  // Set before COMMIT: the lock is released during that call, and the insert may finish before it
  // returns. Setting the flag afterwards could make a correct wait look like a failure.
  committed = true;
  Db->Exec(L"COMMIT;");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ended, 30000));
  EXPECT_EQ("", error);
  EXPECT_TRUE(endedAfterCommit) << "the insert ended only once the lock was let go";
  // Counting through the second connection shows that it sees both its own row and the one
  // committed by the first.
  EXPECT_EQ(2, other->ExecInt(L"SELECT Count(*) FROM t"));
}
