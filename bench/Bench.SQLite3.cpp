// The SQLite wrapper against the raw C API of the same sqlite3.dll, on one database file in a
// temporary folder, with the same SQL texts: plain inserts, bound inserts, reading every row,
// and sorting by the natural-order collation (the raw side registers the same comparison).
#include "BenchCommon.h"
#include "VYR.SQLite3.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int32_t RowCount = 100000;
// Declared here because the raw side works without SQLite's header; both numbers must equal the
// engine's own.
constexpr int SQLITE_ROW = 100;
constexpr int SQLITE_UTF16 = 4;

// The raw side: the engine's entry points, taken from the module the wrapper loaded.
struct TRaw
{
  int (*open16)(const void*, sqlite3**);
  int (*close)(sqlite3*);
  int (*prepare16_v2)(sqlite3*, const void*, int, sqlite3_stmt**, const void**);
  int (*step)(sqlite3_stmt*);
  int (*finalize)(sqlite3_stmt*);
  int (*bind_int64)(sqlite3_stmt*, int, long long);
  int (*bind_text16)(sqlite3_stmt*, int, const void*, int, void (*)(void*));
  long long (*column_int64)(sqlite3_stmt*, int);
  const void* (*column_text16)(sqlite3_stmt*, int);
  int (*column_bytes16)(sqlite3_stmt*, int);
  int (*create_collation16)(sqlite3*, const void*, int, void*, int (*)(void*, int, const void*, int, const void*));

  explicit TRaw(HMODULE AModule)
  {
    auto get = [AModule](auto& AEntry, const char* AName) {
      // AEntry is a reference, so its type must lose the reference before it can serve as the
      // target of the cast.
      AEntry = reinterpret_cast<std::remove_reference_t<decltype(AEntry)>>(reinterpret_cast<void*>(GetProcAddress(AModule, AName)));
    };
    get(open16, "sqlite3_open16");
    get(close, "sqlite3_close");
    get(prepare16_v2, "sqlite3_prepare16_v2");
    get(step, "sqlite3_step");
    get(finalize, "sqlite3_finalize");
    get(bind_int64, "sqlite3_bind_int64");
    get(bind_text16, "sqlite3_bind_text16");
    get(column_int64, "sqlite3_column_int64");
    get(column_text16, "sqlite3_column_text16");
    get(column_bytes16, "sqlite3_column_bytes16");
    get(create_collation16, "sqlite3_create_collation16");
  }

  // Lengths go to the engine in bytes, hence size times two for UTF-16. The caller owns the
  // statement and must finalize it.
  sqlite3_stmt* Prepare(sqlite3* ADb, const String& AQuery) const
  {
    sqlite3_stmt* statement = nullptr;
    prepare16_v2(ADb, AQuery.c_str(), static_cast<int>(AQuery.size() * 2), &statement, nullptr);
    return statement;
  }
  // One step runs a statement that returns no rows to its end, which is enough for INSERT, BEGIN
  // and COMMIT.
  void Exec(sqlite3* ADb, const String& AQuery) const
  {
    sqlite3_stmt* statement = Prepare(ADb, AQuery);
    step(statement);
    finalize(statement);
  }
};

// The engine hands over byte counts and text without a promised terminator, so the lengths are
// halved to characters and passed along: 14 bytes are 7 characters.
int LogicalCollation(void*, int ALength1, const void* A, int ALength2, const void* B)
{
  return vyLogicalCompare(static_cast<const Char*>(A), static_cast<const Char*>(B), ALength1 / 2, ALength2 / 2, true);
}

// Best of three timed runs of each side, taken in turn, each after an untimed reset.
template <class R, class L, class D>
std::pair<double, double> Best(R&& AReset, L&& ALibrary, D&& ADirect)
{
  double lib = 1e300, direct = 1e300;
  for (int i = 0; i < 3; ++i)
  {
    // Both sides must start from the same table state. The 1 limits TimeMs to a single run, as a
    // repeat inside it would work on rows left by the run before.
    AReset();
    lib = std::min(lib, TimeMs(ALibrary, 1));
    AReset();
    direct = std::min(direct, TimeMs(ADirect, 1));
  }
  return {lib, direct};
}
} // namespace

BENCH(SQLite3WrapperAgainstRawApi)
{
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW ends its result with a backslash. The process id keeps benchmarks running at the
  // same time out of each other's database.
  const String folder = String(temp) + L"quvo-bench-sqlite-" + IntToStr(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const String file = folder + L"bench.db";

  TVYRSQLiteBase* db = New<TVYRSQLiteBase>(file);
  // GetModuleHandleW only finds a module that is already loaded, so the wrapper object has to be
  // created first.
  TRaw raw(GetModuleHandleW(TVYRSQLiteBase::LibraryFileName().c_str()));
  sqlite3* rawDb = nullptr;
  raw.open16(file.c_str(), &rawDb);
  // Collations belong to a connection, so the raw one needs its own LOGICAL before it can run the
  // sorted query below.
  raw.create_collation16(rawDb, L"LOGICAL", SQLITE_UTF16, nullptr, &LogicalCollation);
  db->Exec(L"CREATE TABLE IF NOT EXISTS t (id INTEGER, name TEXT)");

  std::vector<String> inserts, names;
  inserts.reserve(RowCount);
  names.reserve(RowCount);
  for (int32_t i = 0; i < RowCount; ++i)
  {
    // 7919 shares no factor with 100,000, so each number from 0 to 99,999 occurs once, in
    // scattered order: row 13 gives 102,947 % 100,000, "Track 2947". The largest product, about
    // 792 million, still fits in int32_t.
    names.push_back(L"Track " + IntToStr((i * 7919) % RowCount));
    inserts.push_back(L"INSERT INTO t (id, name) VALUES (" + IntToStr(i) + L", '" + names.back() + L"')");
  }
  auto reset = [&] { db->Exec(L"DELETE FROM t"); };

  // Plain statements inside one transaction.
  const auto plain = Best(
      reset,
      [&] {
        // One transaction around all rows, as on the raw side; otherwise each INSERT would commit
        // by itself and the commits would dominate the time.
        db->Transaction([&] {
          for (const String& sql : inserts)
            db->Exec(sql);
        });
      },
      [&] {
        raw.Exec(rawDb, L"BEGIN;");
        for (const String& sql : inserts)
          raw.Exec(rawDb, sql);
        // The commit also releases the write lock, which the wrapper's connection needs for the
        // next reset.
        raw.Exec(rawDb, L"COMMIT;");
      });
  Report("SQLite: 100,000 INSERTs, Exec vs prepare/step", plain.first, plain.second);

  // Bound values, the statement prepared for each row on both sides.
  const String bound = L"INSERT INTO t (id, name) VALUES (?, ?)";
  const auto boundTimes = Best(
      reset,
      [&] {
        db->Transaction([&] {
          for (int32_t i = 0; i < RowCount; ++i)
            db->Exec(bound, TVYRSQLiteParams{i, names[static_cast<size_t>(i)]});
        });
      },
      [&] {
    raw.Exec(rawDb, L"BEGIN;");
    for (int32_t i = 0; i < RowCount; ++i)
    {
      // Preparing again for every row is deliberate: reusing one statement would spare the raw
      // side work that the wrapper's side does.
      sqlite3_stmt* statement = raw.Prepare(rawDb, bound);
      const String& name = names[static_cast<size_t>(i)];
      raw.bind_int64(statement, 1, i);
      // The null destructor tells SQLite not to copy the text, so the string must stay unchanged
      // until the statement is finalized; names is not modified after it is filled.
      raw.bind_text16(statement, 2, name.c_str(), static_cast<int>(name.size() * 2), nullptr);
      raw.step(statement);
      raw.finalize(statement);
    }
    raw.Exec(rawDb, L"COMMIT;");
      });
  Report("SQLite: 100,000 bound INSERTs vs raw bind calls", boundTimes.first, boundTimes.second);

  // Reading: every row, then every row in natural order.
  auto read = [&](const String& AQuery) {
    int64_t sum = 0;
    size_t length = 0;
    // The reset is empty because these queries read the 100,000 rows left by the last bound run;
    // deleting them would leave nothing to read.
    const auto times = Best([] {}, [&] {
      TVYRSQLiteTable* table = nullptr;
      if (db->Exec(AQuery, table))
      {
        // The first record is read before NextRecord is called, so the loop body must come first.
        do
        {
          sum += table->ReadInt(0);
          length += table->ReadStr(1).size();
        } while (table->NextRecord());
        table->Free();
      }
    }, [&] {
      sqlite3_stmt* statement = raw.Prepare(rawDb, AQuery);
      while (raw.step(statement) == SQLITE_ROW)
      {
        sum += raw.column_int64(statement, 0);
        // The text is fetched before its byte count, so the count refers to the UTF-16 form. The
        // String copies it, since the pointer does not outlive the next step.
        const Char* text = static_cast<const Char*>(raw.column_text16(statement, 1));
        length += String(text, static_cast<size_t>(raw.column_bytes16(statement, 1) / 2)).size();
      }
      raw.finalize(statement);
    });
    KeepAlive(sum);
    KeepAlive(length);
    return times;
  };
  const auto all = read(L"SELECT id, name FROM t");
  Report("SQLite: SELECT 100,000 rows, NextRecord vs step", all.first, all.second);
  const auto sorted = read(L"SELECT id, name FROM t ORDER BY name COLLATE LOGICAL");
  Report("SQLite: ORDER BY COLLATE LOGICAL, wrapper vs raw", sorted.first, sorted.second);

  // Both connections must be closed before the file can be deleted, and the folder can only be
  // removed once it is empty.
  raw.close(rawDb);
  db->Free();
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}
