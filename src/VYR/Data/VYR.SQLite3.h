// SQLite 3 databases: the connection with its collations, custom SQL functions and one
// recursive lock, forward-only result tables, and a builder of SQL statement text.
// The engine is sqlite3.dll, loaded by full path from the folder of this library when the first
// database opens; a missing library or entry point raises EVYRSQLiteError from the constructor.
#pragma once
#include "Layer.Data.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Variants.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Strings.h"

#include <concepts>
#include <functional>
#include <initializer_list>
#include <vector>

// The engine's own handle types (opaque).
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

class TVYRSQLiteBase;
class TVYRSQLiteTable;

// The result codes the wrapper looks at.
struct TVYRSQLiteCodes
{
  static constexpr int32_t SQLITE_OK = 0;
  static constexpr int32_t SQLITE_ERROR = 1;
  static constexpr int32_t SQLITE_BUSY = 5;
  static constexpr int32_t SQLITE_CONSTRAINT = 19;
  static constexpr int32_t SQLITE_ROW = 100;
  static constexpr int32_t SQLITE_DONE = 101;
};

class VYR_API EVYRSQLiteError : public Exception
{
  VYR_CLASS(EVYRSQLiteError, Exception)
public:
  // "Error: <the engine's message for the connection> (<code>)", CR LF, "Last query:", CR LF and
  // the query text.
  EVYRSQLiteError(sqlite3* AHandle, int32_t AErrorCode, const String& AQuery);
  // A failure of the wrapper itself (the engine could not be loaded).
  EVYRSQLiteError(const String& AMessage, int32_t AErrorCode) : Exception(AMessage), FErrorCode(AErrorCode) {}

  int32_t ErrorCode() const { return FErrorCode; }

private:
  int32_t FErrorCode;
};

// ---------------------------------------------------------------------------------------------
// Custom SQL functions: SQLite's scalar-function form, and the readers and setters they use.

using TVYRSQLiteFunctionProc = void (*)(sqlite3_context* AContext, int32_t AArgCount, sqlite3_value** AArgs);

VYR_API double SQLiteVarToDouble(sqlite3_value* AValue);
VYR_API int32_t SQLiteVarToInt32(sqlite3_value* AValue);
VYR_API int64_t SQLiteVarToInt64(sqlite3_value* AValue);
// NULL reads as "".
VYR_API String SQLiteVarToText(sqlite3_value* AValue);
VYR_API void SQLiteResultSet(sqlite3_context* AContext, double AValue);
VYR_API void SQLiteResultSet(sqlite3_context* AContext, int32_t AValue);
// An empty text is an empty text result, not NULL.
VYR_API void SQLiteResultSet(sqlite3_context* AContext, const String& AValue);
VYR_API void SQLiteResultSetNull(sqlite3_context* AContext);

// ---------------------------------------------------------------------------------------------
// Values bound to the "?" placeholders of a statement: the way for any value from outside.

class VYR_API TVYRSQLiteParam
{
public:
  enum TKind { pkNull, pkInteger, pkFloat, pkText, pkBlob };

  TVYRSQLiteParam(std::nullptr_t = nullptr) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, Char>)
  TVYRSQLiteParam(I AValue) : FKind(pkInteger), FInteger(static_cast<int64_t>(AValue))
  {
  }
  TVYRSQLiteParam(double AValue) : FKind(pkFloat), FFloat(AValue) {}
  // A named text or byte array is read in place, like a view: it must outlive the list (as it
  // does for a list written into the call). A temporary is moved into the value.
  TVYRSQLiteParam(const String& AValue) : FKind(pkText), FData(AValue.data()), FSize(AValue.size() * sizeof(Char)) {}
  TVYRSQLiteParam(String&& AValue);
  TVYRSQLiteParam(const Char* AValue);
  TVYRSQLiteParam(const TBytes& AValue) : FKind(pkBlob), FData(AValue.data()), FSize(AValue.size()) {}
  TVYRSQLiteParam(TBytes&& AValue);
  // Null and empty bind NULL, Booleans and integers an integer, reals, currency and dates a
  // float, everything else its text.
  TVYRSQLiteParam(const Variant& AValue);
  TVYRSQLiteParam(const TVYRSQLiteParam& AOther) { *this = AOther; }
  TVYRSQLiteParam& operator=(const TVYRSQLiteParam& AOther);

  TKind Kind() const { return FKind; }
  int64_t AsInteger() const { return FInteger; }
  double AsFloat() const { return FFloat; }
  // Text (UTF-16) or blob bytes, and their size in bytes.
  const void* Data() const { return FData; }
  size_t Size() const { return FSize; }

private:
  TKind FKind = pkNull;
  int64_t FInteger = 0;
  double FFloat = 0;
  const void* FData = nullptr;
  size_t FSize = 0;
  bool FOwned = false;
  // What a value owns: a temporary text or byte array.
  String FOwnedText;
  TBytes FOwnedBlob;
};

// Write the list type out, TVYRSQLiteParams{...}: a bare braced list matches no overload of Exec.
using TVYRSQLiteParams = std::initializer_list<TVYRSQLiteParam>;
// A list made at run time.
using TVYRSQLiteParamList = std::vector<TVYRSQLiteParam>;

// ---------------------------------------------------------------------------------------------
// Result tables

enum TVYRSQLiteColumnType { sctUnknown, sctFloat, sctText, sctBlob, sctNull };

class VYR_API TVYRSQLiteColumn : public TObject
{
  VYR_CLASS(TVYRSQLiteColumn, TObject)
public:
  TVYRSQLiteColumn(const String& AName, TVYRSQLiteColumnType ADataType);

  TVYRSQLiteColumnType DataType() const { return FDataType; }
  const String& Name() const { return FName; }
  // ELF hash of the name, case ignored.
  uint32_t NameHash() const { return FNameHash; }

private:
  TVYRSQLiteColumnType FDataType;
  String FName;
  uint32_t FNameHash;
};

// Makes result tables of a class chosen by the database (GetTableClass).
using TVYRSQLiteTableClass = TVYRSQLiteTable* (*)(TVYRSQLiteBase* ADatabase, sqlite3_stmt* AStatement);

template <class T>
TVYRSQLiteTable* vySQLiteTableClass(TVYRSQLiteBase* ADatabase, sqlite3_stmt* AStatement)
{
  static_assert(std::is_base_of_v<TVYRSQLiteTable, T>);
  return New<T>(ADatabase, AStatement);
}

// A forward-only cursor over one prepared statement, standing on its first row when made. It is
// read without the database's lock: a reader that shares the database with other threads
// brackets its reads with BeginUpdate/EndUpdate.
class VYR_API TVYRSQLiteTable : public TObject
{
  VYR_CLASS(TVYRSQLiteTable, TObject)
public:
  // Owns the statement, which it finalizes when freed.
  TVYRSQLiteTable(TVYRSQLiteBase* ADatabase, sqlite3_stmt* AStatement);
  ~TVYRSQLiteTable() override;

  TVYRSQLiteBase* Database() const { return FDatabase; }
  sqlite3_stmt* Statement() const { return FStatement; }

  // Steps to the next row; false at the end and on any error.
  bool NextRecord();

  // The columns as the row the statement stood on when they were first asked for.
  int32_t GetColumnCount();
  TVYRSQLiteColumn* GetColumn(int32_t AIndex);
  // The first column of that name (case ignored), or -1.
  int32_t GetFieldIndex(const String& AName);

  // Reads of index -1 (an unknown name) give 0, 0.0, "" and no data.
  int64_t ReadInt(int32_t AIndex);
  int64_t ReadInt(const String& AName) { return ReadInt(GetFieldIndex(AName)); }
  double ReadDouble(int32_t AIndex);
  double ReadDouble(const String& AName) { return ReadDouble(GetFieldIndex(AName)); }
  // The engine's own UTF-16 buffer, valid until the next step or read of that column.
  const Char* ReadStr(int32_t AIndex, int32_t& ALength);
  // A copy, or the shared table's one copy when a table is given.
  String ReadStr(int32_t AIndex, TVYRStringSharedTable* ASharedTable = nullptr);
  String ReadStr(const String& AName, TVYRStringSharedTable* ASharedTable = nullptr)
  {
    return ReadStr(GetFieldIndex(AName), ASharedTable);
  }
  // The size in bytes; a given stream receives the bytes (or is emptied).
  int32_t ReadBlob(int32_t AIndex, TMemoryStream* AStream);
  int32_t ReadBlob(const String& AName, TMemoryStream* AStream) { return ReadBlob(GetFieldIndex(AName), AStream); }

protected:
  void FetchDataTypes();

private:
  TVYRObjectListOf<TVYRSQLiteColumn>* FColumns;
  TVYRSQLiteBase* FDatabase;
  bool FDataTypesFetched = false;
  sqlite3_stmt* FStatement;
};

// ---------------------------------------------------------------------------------------------
// The database

// One database file. Every use of the connection takes the object's recursive lock, so one
// object may serve several threads.
class VYR_API TVYRSQLiteBase : public TVYRUnknownObject, public TVYRSQLiteCodes
{
  VYR_CLASS(TVYRSQLiteBase, TVYRUnknownObject)
public:
  explicit TVYRSQLiteBase(const String& AFileName);
  // Opens the database (the hooks of a descendant run); an error raises out of New.
  void AfterConstruction() override;
  ~TVYRSQLiteBase() override;

  const String& FileName() const { return FFileName; }
  sqlite3* Handle() const { return FHandle; }
  int32_t UpdateCount() const { return FUpdateCount; }

  virtual TVYRSQLiteTableClass GetTableClass() const { return &vySQLiteTableClass<TVYRSQLiteTable>; }
  // Registers the custom SQL functions.
  virtual void InitializeFunctions();
  // Runs after every open; descendants create and upgrade their schema here.
  virtual void InitializeTables() {}
  virtual void PrepareQuery(const String& AQuery, sqlite3_stmt*& AStatement);

  void Lock() { FConnectionLock->Enter(); }
  void Unlock() { FConnectionLock->Leave(); }
  // Lock, to keep other threads out between the statements of a batch.
  void BeginUpdate();
  void EndUpdate();

  // Raises for every code from 1 to 99.
  void CheckError(int32_t ACode, const String& AQuery = String());

  void Exec(const String& AQuery);
  // For names and numbers the caller controls; values from outside go through the bound
  // overloads.
  void Exec(const String& AFormat, TVarRecs AArgs);
  // The values bound to the "?" placeholders in order.
  void Exec(const String& AQuery, TVYRSQLiteParams AParams) { Exec(AQuery, AParams.begin(), AParams.size()); }
  void Exec(const String& AQuery, const TVYRSQLiteParamList& AParams) { Exec(AQuery, AParams.data(), AParams.size()); }
  void Exec(const String& AQuery, const TVYRSQLiteParam* AParams, size_t ACount);
  // True when the first step gave a row: the statement, standing on it, goes to the caller, who
  // finalizes it. A failing step gives false.
  bool Exec(const String& AQuery, sqlite3_stmt*& AStatement);
  // The same, wrapped in a table (GetTableClass) that the caller frees.
  bool Exec(const String& AQuery, TVYRSQLiteTable*& ATable);
  bool Exec(const String& AQuery, TVYRSQLiteParams AParams, TVYRSQLiteTable*& ATable)
  {
    return Exec(AQuery, AParams.begin(), AParams.size(), ATable);
  }
  bool Exec(const String& AQuery, const TVYRSQLiteParamList& AParams, TVYRSQLiteTable*& ATable)
  {
    return Exec(AQuery, AParams.data(), AParams.size(), ATable);
  }
  bool Exec(const String& AQuery, const TVYRSQLiteParam* AParams, size_t ACount, TVYRSQLiteTable*& ATable);
  // The first column of the first row; -1 without a row.
  int64_t ExecInt(const String& AQuery);
  // Binds the bytes (not copied) to the first placeholder; a null buffer binds an empty blob.
  void ExecInsertBlob(const String& AQuery, const void* AData, int64_t ASize);
  void ExecInsertBlob(const String& AQuery, TMemoryStream* AStream);

  // BEGIN, the procedure, COMMIT; ROLLBACK when the procedure or the commit raises, and the
  // exception goes on unchanged.
  void Transaction(const std::function<void()>& AProc);

  // "PRAGMA quick_check": true for "ok" (or no row); AMessage gets the first value. A check that
  // fails while it runs answers false with the engine's message; one that cannot be prepared
  // (a file that is no database) raises EVYRSQLiteError.
  bool CheckIntegrity(String& AMessage);
  bool CheckIntegrity();
  void Compress();
  // The file's size before and after the vacuum.
  void Compress(int64_t& ASizeBefore, int64_t& ASizeAfter);
  // The column names of a table (the caller frees the list); empty for an unknown table.
  TVYRStringList* FetchColumns(const String& ATableName);
  int32_t GetVersion();
  void SetVersion(int32_t AValue);
  // Closes the database, deletes its file and opens a new one (the hooks run again).
  void RecreateFromScratch();

  // A scalar function taking AArgCount arguments (-1: any number), UTF-16 text.
  void CreateFunction(const String& AName, int32_t AArgCount, TVYRSQLiteFunctionProc AProc);

  // The full path the engine is loaded from: sqlite3.dll beside this library.
  static String LibraryFileName();
  // The engine's version text; loads it. Raises when it cannot be loaded.
  static String LibraryVersion();

protected:
  void SafeInit();
  void SafeFree();

private:
  void Prepare(const String& AQuery, bool ABind, const TVYRSQLiteParam* AParams, size_t ACount, bool ACopyValues,
      sqlite3_stmt*& AStatement);
  bool ExecFirstRow(const String& AQuery, bool ABind, const TVYRSQLiteParam* AParams, size_t ACount, sqlite3_stmt*& AStatement);

  String FFileName;
  sqlite3* FHandle = nullptr;
  TVYRCriticalSection* FConnectionLock;
  int32_t FUpdateCount = 0;
};

// ---------------------------------------------------------------------------------------------
// SQL text

// SQL literals: text quoted with its quotes doubled (characters outside the Basic Multilingual
// Plane become blanks), numbers with "." whatever the locale, dates as their day number, and
// NULL.
VYR_API String PrepareData(int64_t AValue);
VYR_API String PrepareData(const String& AValue);
VYR_API String PrepareData(const Variant& AValue);
VYR_API String SQLiteFormatDouble(double AValue);
VYR_API String SQLiteEncodeDateTime(TDateTime AValue);

// Builds statement text call by call; values and column types get their separating comma by
// themselves. Made by New, ended by Done (which frees the builder).
class VYR_API TVYRSQLQueryBuilder : public TObject
{
  VYR_CLASS(TVYRSQLQueryBuilder, TObject)
public:
  TVYRSQLQueryBuilder();
  ~TVYRSQLQueryBuilder() override;

  static TVYRSQLQueryBuilder* New();
  String ToString() const override;
  // Appends ";", answers the text and frees the builder.
  String Done();

  // Values. An empty name raises EInvalidArgument.
  TVYRSQLQueryBuilder* N(const String& AName);
  TVYRSQLQueryBuilder* V(const String& AValue);
  TVYRSQLQueryBuilder* V(const Char* AValue) { return V(String(AValue)); }
  TVYRSQLQueryBuilder* V(const Variant& AValue);
  // Also the date-time form (a TDateTime is its day number).
  TVYRSQLQueryBuilder* V(double AValue);
  TVYRSQLQueryBuilder* V(float AValue);
  TVYRSQLQueryBuilder* V(int32_t AValue);
  TVYRSQLQueryBuilder* V(int64_t AValue);
  // The placeholder that ExecInsertBlob binds.
  TVYRSQLQueryBuilder* VBlob();

  TVYRSQLQueryBuilder* Raw(const String& AText);
  TVYRSQLQueryBuilder* OpenBracket();
  TVYRSQLQueryBuilder* CloseBracket();
  TVYRSQLQueryBuilder* DeleteFrom(const String& ATable);
  TVYRSQLQueryBuilder* Limit(int32_t ACount);
  TVYRSQLQueryBuilder* Limit(int32_t AOffset, int32_t ACount);

  TVYRSQLQueryBuilder* Above();
  TVYRSQLQueryBuilder* AboveOrEqual();
  TVYRSQLQueryBuilder* AlterTable();
  TVYRSQLQueryBuilder* And();
  TVYRSQLQueryBuilder* As();
  TVYRSQLQueryBuilder* Asterisk();
  TVYRSQLQueryBuilder* Below();
  TVYRSQLQueryBuilder* BelowOrEqual();
  TVYRSQLQueryBuilder* Comma();
  TVYRSQLQueryBuilder* Count();
  TVYRSQLQueryBuilder* CreateIndex();
  TVYRSQLQueryBuilder* CreateTable();
  TVYRSQLQueryBuilder* Delete();
  TVYRSQLQueryBuilder* Descending();
  TVYRSQLQueryBuilder* Distinct();
  TVYRSQLQueryBuilder* DropTable();
  TVYRSQLQueryBuilder* Equal();
  TVYRSQLQueryBuilder* From();
  TVYRSQLQueryBuilder* GroupBy();
  TVYRSQLQueryBuilder* Insert();
  TVYRSQLQueryBuilder* Into();
  TVYRSQLQueryBuilder* Minus();
  TVYRSQLQueryBuilder* Not();
  TVYRSQLQueryBuilder* NotEquals();
  TVYRSQLQueryBuilder* On();
  TVYRSQLQueryBuilder* Or();
  TVYRSQLQueryBuilder* OrderBy();
  TVYRSQLQueryBuilder* Plus();
  TVYRSQLQueryBuilder* Rename();
  TVYRSQLQueryBuilder* Replace();
  TVYRSQLQueryBuilder* Select();
  TVYRSQLQueryBuilder* SelectAll();
  TVYRSQLQueryBuilder* Set();
  TVYRSQLQueryBuilder* To();
  TVYRSQLQueryBuilder* Unique();
  TVYRSQLQueryBuilder* Update();
  TVYRSQLQueryBuilder* Values();
  TVYRSQLQueryBuilder* Where();

  TVYRSQLQueryBuilder* TypeAuto();
  TVYRSQLQueryBuilder* TypeBlob();
  TVYRSQLQueryBuilder* TypeDouble();
  TVYRSQLQueryBuilder* TypeInt32();
  TVYRSQLQueryBuilder* TypeInt64();
  TVYRSQLQueryBuilder* TypePrimaryKey();
  TVYRSQLQueryBuilder* TypeText();

protected:
  TVYRSQLQueryBuilder* ValCore(const String& AText);
  TVYRSQLQueryBuilder* TypeCore(const String& AText);
  TVYRSQLQueryBuilder* Keyword(const Char* AText);

private:
  TVYRStringBuilder* FBuilder;
  bool FValuePending = false;
};

void VYR_SQLite3_Finalization();
