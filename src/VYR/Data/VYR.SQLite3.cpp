/*
 * Loads the SQLite engine from a DLL at run time and wraps it in connection, result table,
 * parameter and query builder classes that work in UTF-16. LoadApi fills one table of function
 * pointers shared by the connections, and must run before the engine is used; opening a database
 * does that. A query then goes through Prepare, which compiles it and can bind values, and is
 * stepped under the connection's lock. It ends there, or lives on in a table that owns the
 * statement and reads row by row. CheckError turns failure codes into EVYRSQLiteError.
 */
#include "VYR.SQLite3.h"

#include "VYR.Hashes.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

VYR_IMPLEMENT_CLASS(EVYRSQLiteError, Exception)
VYR_IMPLEMENT_CLASS(TVYRSQLiteColumn, TObject)
VYR_IMPLEMENT_CLASS(TVYRSQLiteTable, TObject)
VYR_IMPLEMENT_CLASS(TVYRSQLiteBase, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRSQLQueryBuilder, TObject)

namespace
{
// ---------------------------------------------------------------------------------------------
// The engine's entry points, resolved by name when the first database opens.

using TSQLiteDestructor = void (*)(void*);
using TSQLiteCollation = int (*)(void*, int, const void*, int, const void*);
using TSQLiteFinal = void (*)(sqlite3_context*);

// Name, result, arguments.
#define VYR_SQLITE_ENTRIES(X)                                                                                  \
  X(sqlite3_libversion, const char*, ())                                                                       \
  X(sqlite3_open16, int, (const void*, sqlite3**))                                                             \
  X(sqlite3_close, int, (sqlite3*))                                                                            \
  X(sqlite3_busy_timeout, int, (sqlite3*, int))                                                                \
  X(sqlite3_create_collation16, int, (sqlite3*, const void*, int, void*, TSQLiteCollation))                    \
  X(sqlite3_create_function16, int,                                                                            \
      (sqlite3*, const void*, int, int, void*, TVYRSQLiteFunctionProc, TVYRSQLiteFunctionProc, TSQLiteFinal))  \
  X(sqlite3_prepare16_v2, int, (sqlite3*, const void*, int, sqlite3_stmt**, const void**))                     \
  X(sqlite3_step, int, (sqlite3_stmt*))                                                                        \
  X(sqlite3_finalize, int, (sqlite3_stmt*))                                                                    \
  X(sqlite3_errmsg16, const void*, (sqlite3*))                                                                 \
  X(sqlite3_bind_parameter_count, int, (sqlite3_stmt*))                                                        \
  X(sqlite3_bind_blob, int, (sqlite3_stmt*, int, const void*, int, TSQLiteDestructor))                         \
  X(sqlite3_bind_text16, int, (sqlite3_stmt*, int, const void*, int, TSQLiteDestructor))                       \
  X(sqlite3_bind_int64, int, (sqlite3_stmt*, int, long long))                                                  \
  X(sqlite3_bind_double, int, (sqlite3_stmt*, int, double))                                                    \
  X(sqlite3_bind_null, int, (sqlite3_stmt*, int))                                                              \
  X(sqlite3_column_count, int, (sqlite3_stmt*))                                                                \
  X(sqlite3_column_name16, const void*, (sqlite3_stmt*, int))                                                  \
  X(sqlite3_column_type, int, (sqlite3_stmt*, int))                                                            \
  X(sqlite3_column_text16, const void*, (sqlite3_stmt*, int))                                                  \
  X(sqlite3_column_bytes16, int, (sqlite3_stmt*, int))                                                         \
  X(sqlite3_column_blob, const void*, (sqlite3_stmt*, int))                                                    \
  X(sqlite3_column_bytes, int, (sqlite3_stmt*, int))                                                           \
  X(sqlite3_column_int64, long long, (sqlite3_stmt*, int))                                                     \
  X(sqlite3_column_double, double, (sqlite3_stmt*, int))                                                       \
  X(sqlite3_value_type, int, (sqlite3_value*))                                                                 \
  X(sqlite3_value_double, double, (sqlite3_value*))                                                            \
  X(sqlite3_value_int, int, (sqlite3_value*))                                                                  \
  X(sqlite3_value_int64, long long, (sqlite3_value*))                                                          \
  X(sqlite3_value_text16, const void*, (sqlite3_value*))                                                       \
  X(sqlite3_value_bytes16, int, (sqlite3_value*))                                                              \
  X(sqlite3_result_double, void, (sqlite3_context*, double))                                                   \
  X(sqlite3_result_int, void, (sqlite3_context*, int))                                                         \
  X(sqlite3_result_text16, void, (sqlite3_context*, const void*, int, TSQLiteDestructor))                      \
  X(sqlite3_result_null, void, (sqlite3_context*))                                                             \
  X(sqlite3_result_error16, void, (sqlite3_context*, const void*, int))

// One function pointer for each entry of the list above, under the engine's own name, so a call
// reads Api.sqlite3_step(...). LoadApi expands the same list to look the names up: a new entry
// point is added to the list and nowhere else.
struct TSQLiteApi
{
#define VYR_SQLITE_FIELD(Name, Result, Args) Result(*Name) Args;
  VYR_SQLITE_ENTRIES(VYR_SQLITE_FIELD)
#undef VYR_SQLITE_FIELD
};

// UTF-16 in the machine's own byte order, so collations and functions registered with it can read
// their arguments as Char. The engine still gives lengths in bytes, hence the halving wherever a
// length comes from it.
constexpr int SQLITE_UTF16 = 4;
// The five type codes are fixed by the engine's C interface; ColumnTypeOf translates them.
constexpr int SQLITE_INTEGER = 1;
constexpr int SQLITE_FLOAT = 2;
constexpr int SQLITE_TEXT = 3;
constexpr int SQLITE_BLOB = 4;
constexpr int SQLITE_NULL = 5;
// This code and the next are raised here before the engine is asked, with the numbers it would use
// itself.
constexpr int SQLITE_TOOBIG = 18;
constexpr int SQLITE_RANGE = 25;
// Tells the engine that the bound memory stays valid and unchanged for as long as the statement
// uses it, so nothing is copied or freed.
const TSQLiteDestructor SQLITE_STATIC = nullptr;
// Tells the engine to take its own copy before the bind call returns. The value -1 is a marker and
// is never called as a function.
const TSQLiteDestructor SQLITE_TRANSIENT = reinterpret_cast<TSQLiteDestructor>(static_cast<intptr_t>(-1));

// Null pointers until LoadApi has succeeded; a call through it before that would crash.
TSQLiteApi Api{};
HMODULE ApiModule = nullptr;
// Set last when loading and read without the lock, so it may be true only while Api is completely
// filled.
bool ApiLoaded = false;
SRWLOCK ApiLock = SRWLOCK_INIT;
// Connections open now: the library is unloaded at shutdown only when none is.
std::atomic<int32_t> OpenConnections{0};

// Double-checked loading: the first test costs no lock once the engine is there, the second, under
// the lock, catches a thread that waited while another one did the loading. On failure it throws
// and leaves the shared state as it was, so a later call tries again.
void LoadApi()
{
  // The acquire pairs with the release store at the end: a thread that sees true here also sees
  // the filled Api.
  if (__atomic_load_n(&ApiLoaded, __ATOMIC_ACQUIRE))
    return;
  AcquireSRWLockExclusive(&ApiLock);
  TLeaveGuard release([] { ReleaseSRWLockExclusive(&ApiLock); });
  if (ApiLoaded)
    return;
  const String path = TVYRSQLiteBase::LibraryFileName();
  // By full path only: a sqlite3.dll in the current folder or on the PATH is never taken.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
  {
    // Read at once, because later system calls, such as those made while the message is built, may
    // overwrite the thread's last error.
    const DWORD error = GetLastError();
    throw EVYRSQLiteError(Format(L"The SQLite library \"%s\" cannot be loaded: %s", {path, SysErrorMessage(error)}),
        TVYRSQLiteCodes::SQLITE_ERROR);
  }
  // Unloads the library if an entry point is missing. It holds the variable by reference, so
  // setting module to null further down turns it off.
  TLeaveGuard unload([&module] {
    if (module)
      FreeLibrary(module);
  });
  // The names are resolved into a local table, so a library that lacks one never leaves Api half
  // filled.
  TSQLiteApi api{};
  // The lambda is generic because each entry has its own pointer type; the target type of the cast
  // is taken from the field itself.
  auto resolve = [&](auto& AEntry, const char* AName) {
    FARPROC proc = GetProcAddress(module, AName);
    // The entry names are plain ASCII, so widening them character by character is enough for the
    // message.
    if (!proc)
      throw EVYRSQLiteError(Format(L"The SQLite library \"%s\" has no entry point \"%s\"", {path, String(AName, AName + std::strlen(AName))}),
          TVYRSQLiteCodes::SQLITE_ERROR);
    AEntry = reinterpret_cast<std::remove_reference_t<decltype(AEntry)>>(reinterpret_cast<void*>(proc));
  };
#define VYR_SQLITE_RESOLVE(Name, Result, Args) resolve(api.Name, #Name);
  VYR_SQLITE_ENTRIES(VYR_SQLITE_RESOLVE)
#undef VYR_SQLITE_RESOLVE
  Api = api;
  ApiModule = module;
  // ApiModule owns the library from here on; the guard must not free it.
  module = nullptr;
  // Comes after Api and ApiModule are written. Published any earlier, the test without the lock
  // could let a thread call through a null pointer.
  __atomic_store_n(&ApiLoaded, true, __ATOMIC_RELEASE);
}

// ALength counts characters, not bytes, and zeros inside the text are kept. A null pointer or a
// length of zero or less gives an empty string.
String TextOf(const void* AText, int32_t ALength)
{
  return AText && ALength > 0 ? String(static_cast<const Char*>(AText), static_cast<size_t>(ALength)) : String();
}

// For texts that the engine ends with a zero, such as names and error messages; reading stops at
// the first zero.
String TextOf(const void* AText)
{
  return AText ? String(static_cast<const Char*>(AText)) : String();
}

// SQLite takes a UTF-16 text whose first two bytes are FF FE or FE FF for one carrying a
// byte-order mark: it drops them (and reads the rest big-endian after FE FF). A text that starts
// with U+FEFF or U+FFFE is handed over behind a mark of its own, which SQLite drops instead.
bool StartsLikeByteOrderMark(const Char* AText, size_t ALength)
{
  return ALength > 0 && (AText[0] == 0xFEFF || AText[0] == 0xFFFE);
}

// Example: the text U+FFFE, "a" becomes U+FEFF, U+FFFE, "a". The engine drops the first character,
// takes the rest in native byte order and stores the two characters that were meant.
String MarkByteOrder(const Char* AText, size_t ALength)
{
  String marked;
  marked.reserve(ALength + 1);
  marked.append(1, static_cast<Char>(0xFEFF)).append(AText, ALength);
  return marked;
}

// ---------------------------------------------------------------------------------------------
// Collations

int CompareNoCase(void*, int ALength1, const void* A, int ALength2, const void* B)
{
  // The lengths arrive in bytes and the comparison wants characters; the texts need not end with a
  // zero, so the lengths have to be passed.
  return vyCompareStrings(static_cast<const Char*>(A), static_cast<const Char*>(B), ALength1 / 2, ALength2 / 2, true);
}

// Must give a consistent order for the same pair of texts at any time, since the engine sorts and
// searches with it.
int CompareLogical(void*, int ALength1, const void* A, int ALength2, const void* B)
{
  return vyLogicalCompare(static_cast<const Char*>(A), static_cast<const Char*>(B), ALength1 / 2, ALength2 / 2, true);
}

// ---------------------------------------------------------------------------------------------
// SQL functions

// An argument's text in the engine's own buffer; NULL reads as empty.
struct TArgText
{
  const Char* Text;
  int32_t Length;

  // The order of the fields matters: members are initialized as declared, so Text is fetched
  // before Length. Fetching the text may convert the value to UTF-16, and the byte count fits only
  // after that. The pointer belongs to the engine and holds at most until the SQL function
  // returns.
  explicit TArgText(sqlite3_value* AValue)
      : Text(static_cast<const Char*>(Api.sqlite3_value_text16(AValue))), Length(Api.sqlite3_value_bytes16(AValue) / 2)
  {
    // NULL gives a null pointer; with the length forced to 0 the loops over the text do not touch
    // it.
    if (!Text)
      Length = 0;
  }
};

// No exception may cross the engine's frames: one becomes the statement's error.
template <class F>
void Guarded(sqlite3_context* AContext, F&& ABody)
{
  try
  {
    ABody();
  }
  catch (const Exception& e)
  {
    // The engine copies the message before it returns, so the text may die with the exception. The
    // length -1 means up to the terminating zero.
    Api.sqlite3_result_error16(AContext, e.Message().c_str(), -1);
  }
  catch (const std::exception&)
  {
    Api.sqlite3_result_error16(AContext, L"Unexpected error in an SQL function", -1);
  }
}

// The position of AKey as a whole item of the ";"-separated list, or -1.
int32_t KeyListFind(const TArgText& AList, const TArgText& AKey)
{
  // Example: in "10;20;30" the key "20" is found at 3, as it has a ";" at 2 and at 5. The key "0"
  // occurs at 1, 4 and 7 but never begins an item, so the result is -1.
  const int32_t L = AList.Length;
  const int32_t K = AKey.Length;
  // An empty list counts as one empty item, so an empty key is found in it; in a list that has
  // text an empty key is not found.
  if (L == 0 && K == 0)
    return 0;
  if (L < K || K == 0)
    return -1;
  // Both ends are checked before the text is compared, which also keeps AList.Text[i + K] inside
  // the list: at i + K == L it is not read. The comparison is by code unit, so case matters.
  for (int32_t i = 0; i <= L - K; ++i)
    if ((i == 0 || AList.Text[i - 1] == L';') && (i + K == L || AList.Text[i + K] == L';') &&
        std::memcmp(AList.Text + i, AKey.Text, static_cast<size_t>(K) * sizeof(Char)) == 0)
      return i;
  return -1;
}

// Encodes the UTF-8 bytes of the argument, not the UTF-16 the engine hands over. NULL is read as
// an empty text.
void SQLBase64(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  Guarded(AContext, [&] {
    const AnsiString bytes = StringToUTF8(SQLiteVarToText(AArgs[0]));
    SQLiteResultSet(AContext, TVYRMimecode::EncodeBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  });
}

// Gives 1 or 0. It compares directly in the engine's buffers and builds no String, so there is no
// allocation to guard.
void SQLKeyContains(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  SQLiteResultSet(AContext, KeyListFind(TArgText(AArgs[0]), TArgText(AArgs[1])) >= 0 ? 1 : 0);
}

void SQLKeyContainsOneFrom(sqlite3_context* AContext, int32_t AArgCount, sqlite3_value** AArgs)
{
  int32_t found = 0;
  // Registered for any number of arguments, so the engine does not check the count: a call with
  // just a list, or with nothing, gives 0.
  if (AArgCount >= 2)
  {
    const TArgText list(AArgs[0]);
    // Stops at the first key found; the later arguments are not converted to text.
    for (int32_t i = 1; i < AArgCount && !found; ++i)
      found = KeyListFind(list, TArgText(AArgs[i])) >= 0 ? 1 : 0;
  }
  SQLiteResultSet(AContext, found);
}

// Tells whether some item of the list lies between two numbers, both included. Example: "5;12;40"
// with 10 and 20 skips 5, stops at 12 and gives 1.
void SQLKeyContainsOneFromRange(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  // Widened to 64 bits to match the parsed items, so an item beyond the 32-bit range is compared
  // by its true value.
  const int64_t low = SQLiteVarToInt32(AArgs[1]);
  const int64_t high = SQLiteVarToInt32(AArgs[2]);
  const TArgText list(AArgs[0]);
  const Char* p = list.Text;
  const Char* end = list.Text + list.Length;
  int32_t found = 0;
  // An empty list is one empty item; a ";" at the very end adds none.
  do
  {
    const Char* stop = p ? std::find(p, end, L';') : end;
    int64_t value = 0;
    // An item that does not parse counts as 0, as does a NULL list, so a range that includes 0
    // matches it.
    if (!p || !vyTryPCharToInt(p, static_cast<int32_t>(stop - p), value))
      value = 0;
    if (low <= value && value <= high)
    {
      found = 1;
      break;
    }
    // Steps over the ";". After the last item stop equals end, so p moves past end and the loop
    // finishes.
    p = stop + 1;
  } while (p < end);
  SQLiteResultSet(AContext, found);
}

// Removes the first item equal to the key and returns the list; a key that is not in it leaves the
// text unchanged. With "a;b;a" and "a" the result is "b;a".
void SQLKeyExclude(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  Guarded(AContext, [&] {
    const TArgText list(AArgs[0]);
    const TArgText key(AArgs[1]);
    String text = TextOf(list.Text, list.Length);
    const int32_t p = KeyListFind(list, key);
    if (p >= 0)
    {
      // Erases the item and the ";" behind it: "a;b;c" without "b" becomes "a;c". The last item
      // has no ";" behind it, so "a;b;c" without "c" first becomes "a;b;" and the trailing ";" is
      // cut off below.
      text.erase(static_cast<size_t>(p), static_cast<size_t>(key.Length) + 1);
      text = vyStringReplace(text, L";;", L";", false, false);
      if (!text.empty() && text.back() == L';')
        text.pop_back();
    }
    SQLiteResultSet(AContext, text);
  });
}

// Adds the key at the end unless it is already a whole item, so including it twice gives the same
// list as once.
void SQLKeyInclude(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  Guarded(AContext, [&] {
    const TArgText list(AArgs[0]);
    const TArgText key(AArgs[1]);
    String text = TextOf(list.Text, list.Length);
    if (KeyListFind(list, key) < 0)
    {
      const String k = TextOf(key.Text, key.Length);
      // An empty or NULL list becomes the key alone, with no leading ";".
      text = text.empty() ? k : text + L";" + k;
      // Needed for a list that already ends in ";": "a;" with "b" gives "a;;b" and then "a;b".
      text = vyStringReplace(text, L";;", L";", false, false);
    }
    SQLiteResultSet(AContext, text);
  });
}

// The common part of Lower and Upper. NULL stays NULL here, while the key functions read it as an
// empty text.
void MapCase(sqlite3_context* AContext, sqlite3_value* AValue, DWORD AFlags)
{
  if (Api.sqlite3_value_type(AValue) == SQLITE_NULL)
  {
    SQLiteResultSetNull(AContext);
    return;
  }
  Guarded(AContext, [&] {
    const TArgText text(AValue);
    // The mapping changes characters one for one, so a buffer of the source's length is enough.
    String mapped(static_cast<size_t>(text.Length), L'\0');
    // The call refuses a length of zero, so an empty text skips it. If the mapping fails, the text
    // is returned as it was. The user's locale decides the result, so it can differ between
    // machines, as with the Turkish dotted and dotless i.
    if (text.Length > 0 &&
        !LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LINGUISTIC_CASING | AFlags, text.Text, text.Length, mapped.data(), text.Length))
      mapped.assign(text.Text, static_cast<size_t>(text.Length));
    SQLiteResultSet(AContext, mapped);
  });
}

void SQLLower(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  MapCase(AContext, AArgs[0], LCMAP_LOWERCASE);
}

void SQLUpper(sqlite3_context* AContext, int32_t, sqlite3_value** AArgs)
{
  MapCase(AContext, AArgs[0], LCMAP_UPPERCASE);
}

// Whole numbers and fractions both become sctFloat, so the type alone does not tell a caller which
// of the two a value is.
TVYRSQLiteColumnType ColumnTypeOf(int ACode)
{
  switch (ACode)
  {
  case SQLITE_INTEGER:
  case SQLITE_FLOAT:
    return sctFloat;
  case SQLITE_TEXT:
    return sctText;
  case SQLITE_BLOB:
    return sctBlob;
  case SQLITE_NULL:
    return sctNull;
  default:
    return sctUnknown;
  }
}

// A text or blob of 2 GiB or more: the engine takes sizes as 32-bit numbers, so it is refused
// before the engine sees it, with the engine's own words for that code.
[[noreturn]] void RaiseTooBig(const String& AQuery)
{
  throw EVYRSQLiteError(
      Format(L"Error: %s (%d)\r\nLast query:\r\n%s", {String(L"string or blob too big"), SQLITE_TOOBIG, AQuery}), SQLITE_TOOBIG);
}

// Takes the pointer by reference and clears it, so a second call, for instance from a guard after
// an explicit one, does nothing.
void FinalizeStatement(sqlite3_stmt*& AStatement)
{
  if (AStatement)
    Api.sqlite3_finalize(AStatement);
  AStatement = nullptr;
}

// The connection's lock and the statement of one call: the statement is finalized and the lock
// left on every way out. (The hot path of every statement, so no general guard here.)
class TStatementScope
{
public:
  // Takes the lock before a statement exists. Calls that already hold it come through here too, so
  // the lock must let its own thread enter again.
  explicit TStatementScope(TVYRSQLiteBase* ADatabase) : FDatabase(ADatabase) { FDatabase->Lock(); }
  ~TStatementScope()
  {
    // Before Unlock, so that no other thread gets to the connection while the statement is still
    // alive.
    FinalizeStatement(Statement);
    FDatabase->Unlock();
  }
  TStatementScope(const TStatementScope&) = delete;
  TStatementScope& operator=(const TStatementScope&) = delete;

  // Owned by the scope. ExecFirstRow sets it to null to hand the statement on.
  sqlite3_stmt* Statement = nullptr;

private:
  TVYRSQLiteBase* FDatabase;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Errors and function helpers

EVYRSQLiteError::EVYRSQLiteError(sqlite3* AHandle, int32_t AErrorCode, const String& AQuery)
    : Exception(Format(L"Error: %s (%d)\r\nLast query:\r\n%s",
          {ApiLoaded ? TextOf(Api.sqlite3_errmsg16(AHandle)) : String(), AErrorCode, AQuery})),
      FErrorCode(AErrorCode)
{
}

// The engine converts as needed: NULL reads as 0, and so does a text that does not start with a
// number. The same goes for the two integer readers.
double SQLiteVarToDouble(sqlite3_value* AValue)
{
  return Api.sqlite3_value_double(AValue);
}

int32_t SQLiteVarToInt32(sqlite3_value* AValue)
{
  return Api.sqlite3_value_int(AValue);
}

int64_t SQLiteVarToInt64(sqlite3_value* AValue)
{
  return Api.sqlite3_value_int64(AValue);
}

// Copies the text, so the result may outlive the call of the SQL function, unlike TArgText.
String SQLiteVarToText(sqlite3_value* AValue)
{
  const TArgText text(AValue);
  return TextOf(text.Text, text.Length);
}

void SQLiteResultSet(sqlite3_context* AContext, double AValue)
{
  Api.sqlite3_result_double(AContext, AValue);
}

void SQLiteResultSet(sqlite3_context* AContext, int32_t AValue)
{
  Api.sqlite3_result_int(AContext, AValue);
}

// The engine receives a heap copy together with the function that frees it and releases it when
// done, so nothing here may free or keep it. The length is passed in bytes, two per character.
void SQLiteResultSet(sqlite3_context* AContext, const String& AValue)
{
  int32_t length = 0;
  Char* copy = StartsLikeByteOrderMark(AValue.data(), AValue.size())
      ? vyAllocStr(MarkByteOrder(AValue.data(), AValue.size()), length)
      : vyAllocStr(AValue, length);
  Api.sqlite3_result_text16(AContext, copy, length * 2, [](void* APointer) { FreeMem(APointer); });
}

void SQLiteResultSetNull(sqlite3_context* AContext)
{
  Api.sqlite3_result_null(AContext);
}

// ---------------------------------------------------------------------------------------------
// TVYRSQLiteParam

TVYRSQLiteParam::TVYRSQLiteParam(String&& AValue) : FKind(pkText), FOwned(true), FOwnedText(std::move(AValue))
{
  // Taken from the member, not from AValue, whose text has been moved out. FSize counts bytes here
  // as in the other constructors.
  FData = FOwnedText.data();
  FSize = FOwnedText.size() * sizeof(Char);
}

// A view: the caller's text is neither copied nor owned and must live until the statement has been
// bound or run. A null pointer becomes SQL NULL, an empty text stays a text.
TVYRSQLiteParam::TVYRSQLiteParam(const Char* AValue) : FKind(AValue ? pkText : pkNull), FData(AValue)
{
  FSize = AValue ? std::wcslen(AValue) * sizeof(Char) : 0;
}

// Takes the bytes over, so the parameter can outlive the caller's array.
TVYRSQLiteParam::TVYRSQLiteParam(TBytes&& AValue) : FKind(pkBlob), FOwned(true), FOwnedBlob(std::move(AValue))
{
  FData = FOwnedBlob.data();
  FSize = FOwnedBlob.size();
}

TVYRSQLiteParam::TVYRSQLiteParam(const Variant& AValue)
{
  switch (AValue.VarType() & varTypeMask)
  {
  // Empty and null are treated alike and set none of the members; PrepareData, by contrast, writes
  // 0 for an empty Variant.
  case varEmpty:
  case varNull:
    break;
  case varBoolean:
    FKind = pkInteger;
    FInteger = AValue.AsBoolean() ? 1 : 0;
    break;
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
  case varUInt64:
    FKind = pkInteger;
    FInteger = AValue.AsInt64();
    break;
  case varSingle:
  case varDouble:
  case varCurrency:
  case varDate:
    FKind = pkFloat;
    FFloat = AValue.AsDouble();
    break;
  // Every type not listed above goes in as its string form, kept in the parameter because AsString
  // returns a new string.
  default:
    FKind = pkText;
    FOwned = true;
    FOwnedText = AValue.AsString();
    FData = FOwnedText.data();
    FSize = FOwnedText.size() * sizeof(Char);
    break;
  }
}

// Copying the members one by one would leave FData pointing into AOther's buffer, which dangles
// once AOther is gone. For an owned value the pointer is therefore taken again from this object's
// own copy.
TVYRSQLiteParam& TVYRSQLiteParam::operator=(const TVYRSQLiteParam& AOther)
{
  if (this == &AOther)
    return *this;
  FKind = AOther.FKind;
  FInteger = AOther.FInteger;
  FFloat = AOther.FFloat;
  FOwnedText = AOther.FOwnedText;
  FOwnedBlob = AOther.FOwnedBlob;
  FSize = AOther.FSize;
  FOwned = AOther.FOwned;
  // A copy of an owning value owns its own copy; a view stays a view.
  if (!FOwned)
    FData = AOther.FData;
  else if (FKind == pkText)
    FData = FOwnedText.data();
  else
    FData = FOwnedBlob.data();
  return *this;
}

// ---------------------------------------------------------------------------------------------
// TVYRSQLiteColumn

TVYRSQLiteColumn::TVYRSQLiteColumn(const String& AName, TVYRSQLiteColumnType ADataType)
    : FDataType(ADataType), FName(AName), FNameHash(ElfHash(AName, true))
{
}

// ---------------------------------------------------------------------------------------------
// TVYRSQLiteTable

TVYRSQLiteTable::TVYRSQLiteTable(TVYRSQLiteBase* ADatabase, sqlite3_stmt* AStatement)
    : FColumns(New<TVYRObjectListOf<TVYRSQLiteColumn>>(true)), FDatabase(ADatabase), FStatement(AStatement)
{
}

// The table owns its statement. It must be freed before its database, since the engine will not
// close a connection that still has statements.
TVYRSQLiteTable::~TVYRSQLiteTable()
{
  FinalizeStatement(FStatement);
  FreeAndNil(FColumns);
}

// The table is handed out already standing on its first row, so rows are read with do ... while
// (NextRecord()); calling it first would skip one. False means that the step gave no row.
bool TVYRSQLiteTable::NextRecord()
{
  return Api.sqlite3_step(FStatement) == TVYRSQLiteCodes::SQLITE_ROW;
}

// The names hold for the whole result, but the types are those of the row current at the first
// request. The engine types each value, not the column, so a later row may differ, and the list is
// not refreshed. It should run before a column is read as another type, because the engine leaves
// the type undefined after a conversion.
void TVYRSQLiteTable::FetchDataTypes()
{
  FColumns->Clear();
  const int32_t count = Api.sqlite3_column_count(FStatement);
  for (int32_t i = 0; i < count; ++i)
    FColumns->Add(New<TVYRSQLiteColumn>(TextOf(Api.sqlite3_column_name16(FStatement, i)),
        ColumnTypeOf(Api.sqlite3_column_type(FStatement, i))));
  FDataTypesFetched = true;
}

// The column list is built on first use, so a caller that reads by index alone does not pay for
// it.
int32_t TVYRSQLiteTable::GetColumnCount()
{
  if (!FDataTypesFetched)
    FetchDataTypes();
  return FColumns->Count();
}

TVYRSQLiteColumn* TVYRSQLiteTable::GetColumn(int32_t AIndex)
{
  if (!FDataTypesFetched)
    FetchDataTypes();
  return FColumns->Items(AIndex);
}

// Compares hashes first and names only when the hashes agree. Both hashes are made with the same
// flag as the one in the column's constructor; if one changed, existing columns would no longer be
// found. With duplicate names the first one wins, and -1 means there is none.
int32_t TVYRSQLiteTable::GetFieldIndex(const String& AName)
{
  const uint32_t hash = ElfHash(AName, true);
  const int32_t count = GetColumnCount();
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRSQLiteColumn* column = FColumns->Items(i);
    if (column->NameHash() == hash && vyCompareStrings(column->Name(), AName, true) == 0)
      return i;
  }
  return -1;
}

// The engine converts the value when the column holds another type; NULL reads as 0, here and in
// ReadDouble.
int64_t TVYRSQLiteTable::ReadInt(int32_t AIndex)
{
  return Api.sqlite3_column_int64(FStatement, AIndex);
}

double TVYRSQLiteTable::ReadDouble(int32_t AIndex)
{
  return Api.sqlite3_column_double(FStatement, AIndex);
}

const Char* TVYRSQLiteTable::ReadStr(int32_t AIndex, int32_t& ALength)
{
  // The pointer first, then its size (the engine's recommended order).
  const Char* text = static_cast<const Char*>(Api.sqlite3_column_text16(FStatement, AIndex));
  // The size comes in bytes and is halved to characters; NULL gives a null pointer and a length of
  // 0. The text belongs to the statement and is gone after the next step, after finalizing, or
  // when the column is read in another form.
  ALength = text ? Api.sqlite3_column_bytes16(FStatement, AIndex) / 2 : 0;
  return text;
}

String TVYRSQLiteTable::ReadStr(int32_t AIndex, TVYRStringSharedTable* ASharedTable)
{
  int32_t length = 0;
  const Char* text = ReadStr(AIndex, length);
  // The shared table gets an empty text in place of a null pointer, so NULL and '' give the same
  // result.
  if (ASharedTable)
    return ASharedTable->Share(text ? text : L"", length);
  return TextOf(text, length);
}

// Returns the size in bytes, also without a stream, so a null AStream serves to ask for the size
// alone.
int32_t TVYRSQLiteTable::ReadBlob(int32_t AIndex, TMemoryStream* AStream)
{
  const void* data = Api.sqlite3_column_blob(FStatement, AIndex);
  // The engine returns a null pointer for NULL and for an empty blob; both count as size 0.
  const int32_t size = data ? Api.sqlite3_column_bytes(FStatement, AIndex) : 0;
  if (AStream)
  {
    // Done for size 0 too, so a stream used again does not keep the bytes of an earlier row.
    AStream->SetSize(size);
    if (size > 0)
      std::memcpy(AStream->Memory(), data, static_cast<size_t>(size));
  }
  return size;
}

// ---------------------------------------------------------------------------------------------
// TVYRSQLiteBase

TVYRSQLiteBase::TVYRSQLiteBase(const String& AFileName) : FFileName(AFileName), FConnectionLock(New<TVYRCriticalSection>())
{
}

// The constructor only keeps the file name and makes the lock. The connection opens here, and a
// failure throws.
void TVYRSQLiteBase::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  SafeInit();
}

TVYRSQLiteBase::~TVYRSQLiteBase()
{
  // Waits for a call still running in another thread before the connection closes under it. The
  // lock is left before it is freed.
  FConnectionLock->Enter();
  SafeFree();
  FConnectionLock->Leave();
  FreeAndNil(FConnectionLock);
}

// The engine is expected in the folder of the module that HInstance stands for, which need not be
// the folder of the program.
String TVYRSQLiteBase::LibraryFileName()
{
  return vyIncludeTrailingPathDelimiter(vyExtractFilePath(vyModuleFileName(HInstance))) + L"sqlite3.dll";
}

// Needs no open database, but loads the engine and throws if that fails.
String TVYRSQLiteBase::LibraryVersion()
{
  LoadApi();
  const char* version = Api.sqlite3_libversion();
  return String(version, version + std::strlen(version));
}

// Opens the file and sets the connection up. Collations, functions and the timeout belong to the
// connection and not to the file, so all of it is repeated after each opening, as in
// RecreateFromScratch.
void TVYRSQLiteBase::SafeInit()
{
  LoadApi();
  const int32_t code = Api.sqlite3_open16(FFileName.c_str(), &FHandle);
  // The engine usually hands out a handle even when opening fails. It is counted before the check
  // because SafeFree closes it and counts down, and because the error text is read from it.
  if (FHandle)
    ++OpenConnections;
  CheckError(code);
  // Replaces the engine's own NOCASE, which folds only ASCII letters. Indexes are stored in the
  // order of their collation, so a change to what a comparison returns calls for a REINDEX of
  // existing files.
  CheckError(Api.sqlite3_create_collation16(FHandle, L"NOCASE", SQLITE_UTF16, nullptr, &CompareNoCase));
  CheckError(Api.sqlite3_create_collation16(FHandle, L"UNICODE", SQLITE_UTF16, nullptr, &CompareNoCase));
  CheckError(Api.sqlite3_create_collation16(FHandle, L"LOGICAL", SQLITE_UTF16, nullptr, &CompareLogical));
  // In milliseconds: a statement that meets a lock of another connection keeps trying for up to 10
  // seconds before it fails as busy.
  CheckError(Api.sqlite3_busy_timeout(FHandle, 10000));
  InitializeFunctions();
  // Comes last, so that the collations and functions are there when tables are set up, such as
  // columns written by TypeText with COLLATE UNICODE.
  InitializeTables();
}

// Does nothing without a handle, so it may be called twice. The counter goes down once for each
// handle that SafeInit counted; VYR_SQLite3_Finalization relies on that balance.
void TVYRSQLiteBase::SafeFree()
{
  if (FHandle)
  {
    Api.sqlite3_close(FHandle);
    FHandle = nullptr;
    --OpenConnections;
  }
}

void TVYRSQLiteBase::InitializeFunctions()
{
  CreateFunction(L"Base64", 1, &SQLBase64);
  // The number is the count of arguments the engine insists on, and the functions index AArgs
  // without checking it. Change both together.
  CreateFunction(L"KeyContains", 2, &SQLKeyContains);
  // -1 accepts any number of arguments, so this function checks the count itself.
  CreateFunction(L"KeyContainsOneFrom", -1, &SQLKeyContainsOneFrom);
  CreateFunction(L"KeyContainsOneFromRange", 3, &SQLKeyContainsOneFromRange);
  CreateFunction(L"KeyExclude", 2, &SQLKeyExclude);
  CreateFunction(L"KeyInclude", 2, &SQLKeyInclude);
  // Lower and Upper replace the engine's functions of the same name, which change only ASCII
  // letters; function names ignore case in SQL.
  CreateFunction(L"Lower", 1, &SQLLower);
  CreateFunction(L"Upper", 1, &SQLUpper);
}

void TVYRSQLiteBase::CreateFunction(const String& AName, int32_t AArgCount, TVYRSQLiteFunctionProc AProc)
{
  // Registers a scalar function: the two null pointers at the end are the step and final callbacks
  // of an aggregate. The flags do not mark it as deterministic, so the engine refuses it in index
  // expressions.
  CheckError(Api.sqlite3_create_function16(FHandle, AName.c_str(), AArgCount, SQLITE_UTF16, nullptr, AProc, nullptr, nullptr));
}

// Keeps the connection's lock until EndUpdate, so other threads wait for the whole span. Each call
// needs an EndUpdate from the same thread, also when an exception comes between.
void TVYRSQLiteBase::BeginUpdate()
{
  Lock();
  ++FUpdateCount;
}

void TVYRSQLiteBase::EndUpdate()
{
  // Counted down before the lock is left, as the counter is changed only while holding it.
  --FUpdateCount;
  Unlock();
}

// Failures are 1 to 99. With SQLITE_OK at 0, SQLITE_ROW at 100 and SQLITE_DONE at 101, the code 18
// throws, while a row or a finished statement passes.
void TVYRSQLiteBase::CheckError(int32_t ACode, const String& AQuery)
{
  if (ACode > SQLITE_OK && ACode < SQLITE_ROW)
    throw EVYRSQLiteError(FHandle, ACode, AQuery);
}

// Compiles only the first statement of the text: the place where the rest begins is not asked for,
// so anything after the first ";" is ignored. A text that is empty or just a comment gives no
// error and a null statement, which callers have to test for.
void TVYRSQLiteBase::PrepareQuery(const String& AQuery, sqlite3_stmt*& AStatement)
{
  AStatement = nullptr;
  CheckError(Api.sqlite3_prepare16_v2(FHandle, AQuery.c_str(), static_cast<int>(AQuery.size() * sizeof(Char)), &AStatement, nullptr),
      AQuery);
}

void TVYRSQLiteBase::Prepare(const String& AQuery, bool ABind, const TVYRSQLiteParam* AParams, size_t ACount,
    bool ACopyValues, sqlite3_stmt*& AStatement)
{
  PrepareQuery(AQuery, AStatement);
  // Without ABind the parameters keep their initial NULL; ExecInsertBlob uses that and binds its
  // one value itself.
  if (!AStatement || !ABind)
    return;
  // An error while binding finalizes the statement and clears the caller's pointer, so a caller's
  // own guard does not finalize it again. It is dismissed once every value is bound.
  TLeaveGuard finalize([&AStatement] { FinalizeStatement(AStatement); });
  // A statement stepped only within the call reads the caller's values in place; one handed out
  // in a table outlives them, so the engine copies them.
  const TSQLiteDestructor keep = ACopyValues ? SQLITE_TRANSIENT : SQLITE_STATIC;
  const int32_t expected = Api.sqlite3_bind_parameter_count(AStatement);
  // A parameter left unbound would count as NULL without any error, so too few values are refused
  // as well as too many.
  if (static_cast<size_t>(expected) != ACount)
    throw EVYRSQLiteError(Format(L"The statement takes %d values, %d were given\r\nLast query:\r\n%s",
                              {expected, static_cast<int32_t>(ACount), AQuery}),
        SQLITE_RANGE);
  for (int32_t i = 0; i < expected; ++i)
  {
    const TVYRSQLiteParam& param = AParams[i];
    int32_t code = SQLITE_OK;
    switch (param.Kind())
    {
    case TVYRSQLiteParam::pkNull:
      // The engine numbers parameters from 1, the array from 0.
      code = Api.sqlite3_bind_null(AStatement, i + 1);
      break;
    case TVYRSQLiteParam::pkInteger:
      code = Api.sqlite3_bind_int64(AStatement, i + 1, param.AsInteger());
      break;
    case TVYRSQLiteParam::pkFloat:
      code = Api.sqlite3_bind_double(AStatement, i + 1, param.AsFloat());
      break;
    case TVYRSQLiteParam::pkText:
    {
      // A null pointer would bind NULL, so an empty text gets a real address and stays ''. Empty
      // blobs are handled the same way below.
      const Char* text = param.Data() ? static_cast<const Char*>(param.Data()) : L"";
      size_t size = param.Size();
      TSQLiteDestructor destructor = keep;
      String marked;
      if (StartsLikeByteOrderMark(text, size / sizeof(Char)))
      {
        marked = MarkByteOrder(text, size / sizeof(Char));
        text = marked.data();
        size = marked.size() * sizeof(Char);
        // The marked copy dies at the end of this case, before the statement is stepped, so the
        // engine must copy it whatever ACopyValues says.
        destructor = SQLITE_TRANSIENT;
      }
      // Checked as size_t before the cast to int. A text of 1073741824 characters takes 2147483648
      // bytes, one more than INT32_MAX, and would turn negative.
      if (size > static_cast<size_t>(INT32_MAX))
        RaiseTooBig(AQuery);
      code = Api.sqlite3_bind_text16(AStatement, i + 1, text, static_cast<int>(size), destructor);
      break;
    }
    case TVYRSQLiteParam::pkBlob:
      if (param.Size() > static_cast<size_t>(INT32_MAX))
        RaiseTooBig(AQuery);
      code = Api.sqlite3_bind_blob(AStatement, i + 1, param.Data() ? param.Data() : "", static_cast<int>(param.Size()), keep);
      break;
    }
    CheckError(code, AQuery);
  }
  finalize.Dismiss();
}

// Steps once, which runs a statement that returns no rows to its end. A query that does return
// rows stops at its first one, and the result is dropped.
void TVYRSQLiteBase::Exec(const String& AQuery)
{
  TStatementScope scope(this);
  Prepare(AQuery, false, nullptr, 0, false, scope.Statement);
  if (scope.Statement)
    CheckError(Api.sqlite3_step(scope.Statement));
}

// Format knows nothing of SQL: texts among the arguments have to go through PrepareData first, or
// be passed as parameters to the overload below.
void TVYRSQLiteBase::Exec(const String& AFormat, TVarRecs AArgs)
{
  Exec(Format(AFormat, AArgs));
}

// The values are bound in place, so those that are views must stay valid until the call returns.
void TVYRSQLiteBase::Exec(const String& AQuery, const TVYRSQLiteParam* AParams, size_t ACount)
{
  TStatementScope scope(this);
  Prepare(AQuery, true, AParams, ACount, false, scope.Statement);
  if (scope.Statement)
    CheckError(Api.sqlite3_step(scope.Statement));
}

// Runs a query up to its first row and hands the live statement to the caller, who must finalize
// it. If there is no statement or the step gives no row, it returns false with AStatement null,
// and the scope finalizes what was compiled.
bool TVYRSQLiteBase::ExecFirstRow(const String& AQuery, bool ABind, const TVYRSQLiteParam* AParams, size_t ACount,
    sqlite3_stmt*& AStatement)
{
  AStatement = nullptr;
  TStatementScope scope(this);
  Prepare(AQuery, ABind, AParams, ACount, true, scope.Statement);
  if (!scope.Statement || Api.sqlite3_step(scope.Statement) != SQLITE_ROW)
    return false;
  // Clearing the scope's pointer moves the ownership; otherwise its destructor would finalize the
  // statement just handed out.
  AStatement = scope.Statement;
  scope.Statement = nullptr;
  return true;
}

bool TVYRSQLiteBase::Exec(const String& AQuery, sqlite3_stmt*& AStatement)
{
  return ExecFirstRow(AQuery, false, nullptr, 0, AStatement);
}

// On true the caller owns ATable and frees it, which finalizes the statement. On false ATable is
// null and nothing needs freeing.
bool TVYRSQLiteBase::Exec(const String& AQuery, TVYRSQLiteTable*& ATable)
{
  ATable = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (!ExecFirstRow(AQuery, false, nullptr, 0, statement))
    return false;
  // Covers an exception while the table is being created. Once the table exists it owns the
  // statement, so the pointer is cleared to turn the guard off.
  TLeaveGuard finalize([&statement] { FinalizeStatement(statement); });
  // GetTableClass decides which class is created, with the same two arguments as the table's
  // constructor.
  ATable = GetTableClass()(this, statement);
  statement = nullptr;
  return true;
}

bool TVYRSQLiteBase::Exec(const String& AQuery, const TVYRSQLiteParam* AParams, size_t ACount, TVYRSQLiteTable*& ATable)
{
  ATable = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (!ExecFirstRow(AQuery, true, AParams, ACount, statement))
    return false;
  TLeaveGuard finalize([&statement] { FinalizeStatement(statement); });
  ATable = GetTableClass()(this, statement);
  statement = nullptr;
  return true;
}

// Returns the first column of the first row, or -1 when there is no row. A stored -1 looks the
// same, and a NULL, as from Max over an empty table, reads as 0.
int64_t TVYRSQLiteBase::ExecInt(const String& AQuery)
{
  // Exec leaves its own lock before it returns. This outer one keeps other threads away until the
  // value is read and the statement finalized.
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  sqlite3_stmt* statement = nullptr;
  if (!Exec(AQuery, statement))
    return -1;
  const int64_t value = Api.sqlite3_column_int64(statement, 0);
  FinalizeStatement(statement);
  return value;
}

// Runs a query with a single "?" for the blob, as VBlob writes it. The data is not copied, as the
// step happens within the call.
void TVYRSQLiteBase::ExecInsertBlob(const String& AQuery, const void* AData, int64_t ASize)
{
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  sqlite3_stmt* statement = nullptr;
  Prepare(AQuery, false, nullptr, 0, false, statement);
  // Declared after the unlock guard, so it runs first: the statement is finalized while the lock
  // is still held.
  TLeaveGuard finalize([&statement] { FinalizeStatement(statement); });
  if (!statement)
    return;
  if (ASize < 0 || ASize > INT32_MAX)
    RaiseTooBig(AQuery);
  // A null AData binds NULL, whatever ASize says.
  CheckError(Api.sqlite3_bind_blob(statement, 1, AData, AData ? static_cast<int>(ASize) : 0, SQLITE_STATIC), AQuery);
  CheckError(Api.sqlite3_step(statement));
}

void TVYRSQLiteBase::ExecInsertBlob(const String& AQuery, TMemoryStream* AStream)
{
  if (AStream)
    ExecInsertBlob(AQuery, AStream->Memory(), AStream->Size());
  else
    ExecInsertBlob(AQuery, nullptr, 0);
}

// Runs AProc between BEGIN and COMMIT with the lock held, so statements of other threads on this
// connection cannot slip into the transaction. AProc may use this object, as its thread can enter
// the lock again.
void TVYRSQLiteBase::Transaction(const std::function<void()>& AProc)
{
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  // Before the rollback guard on purpose: the engine refuses a BEGIN inside a transaction, so a
  // nested call throws here without rolling back the outer one.
  Exec(L"BEGIN;");
  // Left by an exception of the procedure or of the commit; a failing rollback is reported
  // without replacing that exception.
  TLeaveGuard rollback([this] { Exec(L"ROLLBACK;"); });
  AProc();
  Exec(L"COMMIT;");
  rollback.Dismiss();
}

// True when the engine finds no damage. AMessage then holds "ok", or nothing if the check gave no
// row; otherwise it holds the first problem reported or the engine's error text.
bool TVYRSQLiteBase::CheckIntegrity(String& AMessage)
{
  AMessage.clear();
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  sqlite3_stmt* statement = nullptr;
  TLeaveGuard finalize([&statement] { FinalizeStatement(statement); });
  PrepareQuery(L"PRAGMA quick_check", statement);
  const int32_t code = statement ? Api.sqlite3_step(statement) : SQLITE_DONE;
  if (code == SQLITE_ROW)
  {
    const Char* text = static_cast<const Char*>(Api.sqlite3_column_text16(statement, 0));
    AMessage = TextOf(text, text ? Api.sqlite3_column_bytes16(statement, 0) / 2 : 0);
    return AMessage == L"ok";
  }
  if (code == SQLITE_DONE)
    return true;
  // A file damaged badly enough makes the check itself fail: that is a finding, not a pass.
  AMessage = TextOf(Api.sqlite3_errmsg16(FHandle));
  return false;
}

bool TVYRSQLiteBase::CheckIntegrity()
{
  String message;
  return CheckIntegrity(message);
}

// VACUUM rebuilds the whole file, which needs free disk space, and the engine refuses it inside a
// transaction, so it cannot be called from Transaction.
void TVYRSQLiteBase::Compress()
{
  Exec(L"VACUUM");
}

void TVYRSQLiteBase::Compress(int64_t& ASizeBefore, int64_t& ASizeAfter)
{
  // Held across both measurements, so that no other thread's statement on this object changes the
  // file size in between.
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  ASizeBefore = vyFileSize(FFileName);
  Compress();
  ASizeAfter = vyFileSize(FFileName);
}

TVYRStringList* TVYRSQLiteBase::FetchColumns(const String& ATableName)
{
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  TVYRSQLiteTable* table = nullptr;
  // The name goes in as written, so callers quote names that need it. The engine compiles the
  // text only up to its first ";" and the pragma takes one name: whatever the name holds, no
  // other statement runs.
  if (Exec(L"PRAGMA table_info(" + ATableName + L");", table))
  {
    TFreeGuard<TVYRSQLiteTable> guard(table);
    // Looked up once, before the first value is read; the column's place is the same in every row.
    const int32_t name = table->GetFieldIndex(L"name");
    do
      list->Add(table->ReadStr(name));
    while (table->NextRecord());
  }
  return list.Release();
}

// user_version is a 32-bit number in the file's header that the engine leaves to the application;
// a new file has 0.
int32_t TVYRSQLiteBase::GetVersion()
{
  return static_cast<int32_t>(ExecInt(L"PRAGMA user_version"));
}

void TVYRSQLiteBase::SetVersion(int32_t AValue)
{
  Exec(L"PRAGMA user_version = " + IntToStr(static_cast<int64_t>(AValue)));
}

// Deletes the file with everything in it and opens an empty one. Tables still open on this
// database must be freed first, or the old connection cannot close.
void TVYRSQLiteBase::RecreateFromScratch()
{
  Lock();
  TLeaveGuard unlock([this] { Unlock(); });
  // Before the deletion, as the engine keeps the file open while connected.
  SafeFree();
  vyDeleteFile(FFileName);
  SafeInit();
}

// Meant for shutdown: it does not take ApiLock, so no other thread may be loading or using the
// engine at that time. Clearing the table and the flag lets a later LoadApi start afresh.
void VYR_SQLite3_Finalization()
{
  // A database the host still holds keeps the engine loaded.
  if (ApiLoaded && OpenConnections == 0)
  {
    FreeLibrary(ApiModule);
    ApiModule = nullptr;
    Api = TSQLiteApi{};
    __atomic_store_n(&ApiLoaded, false, __ATOMIC_RELEASE);
  }
}

// ---------------------------------------------------------------------------------------------
// SQL literals

String PrepareData(int64_t AValue)
{
  return IntToStr(AValue);
}

// Doubles the quotes and encloses the text in single ones: it's becomes 'it''s'. The result is a
// complete literal and must not be quoted again.
String PrepareData(const String& AValue)
{
  return L"'" + vyStringReplace(vyRemoveSurrogates(AValue, L' '), L"'", L"''", false, false) + L"'";
}

String PrepareData(const Variant& AValue)
{
  switch (AValue.VarType() & varTypeMask)
  {
  case varOleStr:
  case varUString:
  case varString:
    return PrepareData(AValue.AsString());
  case varSingle:
  case varDouble:
  case varCurrency:
  // A date is written as its number, the same form SQLiteEncodeDateTime gives.
  case varDate:
    return SQLiteFormatDouble(AValue.AsDouble());
  case varNull:
    return L"NULL";
  // Unlike NULL, an unset Variant is written as the number 0.
  case varEmpty:
    return L"0";
  default:
    return IntToStr(AValue.AsInt64());
  }
}

// The invariant settings keep "." as the decimal separator. With a comma from the user's settings,
// 1.5 would become 1,5, which SQL reads as two values.
String SQLiteFormatDouble(double AValue)
{
  return FloatToStr(AValue, TFormatSettings::Invariant());
}

// Written as a plain number, for example 1.25, and not as a date text. The engine's date functions
// read a bare number as a Julian day, so they do not fit it directly.
String SQLiteEncodeDateTime(TDateTime AValue)
{
  return SQLiteFormatDouble(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRSQLQueryBuilder

TVYRSQLQueryBuilder::TVYRSQLQueryBuilder() : FBuilder(::New<TVYRStringBuilder>(256))
{
}

TVYRSQLQueryBuilder::~TVYRSQLQueryBuilder()
{
  FreeAndNil(FBuilder);
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::New()
{
  // The "::" is needed: inside the class, New means this method, which hides the global template.
  // The object has to be on the heap, because Done frees it.
  return ::New<TVYRSQLQueryBuilder>();
}

String TVYRSQLQueryBuilder::ToString() const
{
  return FBuilder->ToString();
}

// Ends the chain: adds ";", takes the text and destroys the builder, so the pointer must not be
// used afterwards. The text is copied out before Free for the same reason.
String TVYRSQLQueryBuilder::Done()
{
  Raw(L";");
  String text = ToString();
  Free();
  return text;
}

// Adds a name or literal, with ", " before it when one came directly before: N(L"a")->N(L"b")
// gives a, b. An empty text is refused since it would leave a gap in the list; an empty string
// value passes, as PrepareData has made it ''.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::ValCore(const String& AText)
{
  if (AText.empty())
    throw EInvalidArgument(L"Value cannot be set to an empty value");
  if (FValuePending)
    FBuilder->Append(L", ");
  FBuilder->Append(AText);
  FValuePending = true;
  return this;
}

// Follows a column name without a comma but keeps the value pending, so the next name gets one:
// N(L"id")->TypeInt32()->TypePrimaryKey()->N(L"name") gives id INTEGER PRIMARY KEY, name.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeCore(const String& AText)
{
  FBuilder->Append(AText);
  FValuePending = true;
  return this;
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Keyword(const Char* AText)
{
  FBuilder->Append(AText);
  // The next value starts a new list and gets no comma before it: after WHERE or "(" comes the
  // bare name.
  FValuePending = false;
  return this;
}

// The name goes in as it is, without quotes, so names that need quoting must arrive quoted.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::N(const String& AName)
{
  return ValCore(AName);
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(const String& AValue)
{
  return ValCore(PrepareData(AValue));
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(const Variant& AValue)
{
  return ValCore(PrepareData(AValue));
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(double AValue)
{
  return ValCore(SQLiteFormatDouble(AValue));
}

// The float is widened to double first, so 0.1f is written with the digits of the stored value,
// about 0.10000000149, and not as 0.1.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(float AValue)
{
  return ValCore(SQLiteFormatDouble(AValue));
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(int32_t AValue)
{
  return ValCore(PrepareData(static_cast<int64_t>(AValue)));
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::V(int64_t AValue)
{
  return ValCore(PrepareData(AValue));
}

// Leaves a place for a value bound later, by ExecInsertBlob or as a parameter; it takes part in
// the comma rule like any value.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::VBlob()
{
  return ValCore(L"?");
}

// Adds text unchanged. Like a keyword it ends the list, so a value that follows gets no comma and
// the caller writes any separator.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Raw(const String& AText)
{
  FBuilder->Append(AText);
  FValuePending = false;
  return this;
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::OpenBracket()
{
  // Puts a blank after a name, as in INSERT INTO t (, but none after a keyword, so
  // Count()->OpenBracket() gives Count(.
  if (FValuePending)
    FBuilder->Append(L' ');
  return Keyword(L"(");
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::CloseBracket()
{
  return Keyword(L")");
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::DeleteFrom(const String& ATable)
{
  // DELETE ends with a blank and FROM starts with one; the two blanks in a row mean nothing to
  // SQL.
  Delete();
  From();
  return N(ATable);
}

TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Limit(int32_t ACount)
{
  return Limit(0, ACount);
}

// Examples: (0, 10) gives LIMIT 10, (20, 10) gives LIMIT 20, 10, and (0, 0) adds nothing. In the
// form with a comma the engine takes the first number as the offset.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Limit(int32_t AOffset, int32_t ACount)
{
  if (AOffset <= 0 && ACount <= 0)
    return this;
  Raw(L" LIMIT ");
  if (AOffset > 0)
    Raw(IntToStr(static_cast<int64_t>(AOffset)) + L", ");
  // SQL has no offset without a limit, so an offset alone gets the largest 32-bit count: (20, 0)
  // gives LIMIT 20, 2147483647.
  return Raw(IntToStr(static_cast<int64_t>(ACount > 0 ? ACount : INT32_MAX)));
}

// clang-format off
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Above() { return Keyword(L" > "); }
// The keywords bring their own blanks. Those that can follow a name or value start with one, since
// ValCore adds none after its text.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::AboveOrEqual() { return Keyword(L" >= "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::AlterTable() { return Keyword(L"ALTER TABLE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::And() { return Keyword(L" AND "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::As() { return Keyword(L" as "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Asterisk() { return Keyword(L"*"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Below() { return Keyword(L" < "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::BelowOrEqual() { return Keyword(L" <= "); }
// For lists the automatic comma does not cover: after ")" or DESC nothing is pending, so the next
// column needs this call.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Comma() { return Keyword(L", "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Count() { return Keyword(L"Count"); }
// The index is unique: creating it fails if the rows already hold duplicates, and later inserts of
// one are refused. An index of that name that already exists is left as it is.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::CreateIndex() { return Keyword(L"CREATE UNIQUE INDEX IF NOT EXISTS "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::CreateTable() { return Keyword(L"CREATE TABLE IF NOT EXISTS "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Delete() { return Keyword(L"DELETE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Descending() { return Keyword(L" DESC "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Distinct() { return Keyword(L" DISTINCT "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::DropTable() { return Keyword(L"DROP TABLE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Equal() { return Keyword(L" = "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::From() { return Keyword(L" FROM "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::GroupBy() { return Keyword(L" GROUP BY "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Insert() { return Keyword(L"INSERT "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Into() { return Keyword(L"INTO "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Minus() { return Keyword(L"-"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Not() { return Keyword(L" NOT "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::NotEquals() { return Keyword(L" <> "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::On() { return Keyword(L" ON "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Or() { return Keyword(L" OR "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::OrderBy() { return Keyword(L" ORDER BY "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Plus() { return Keyword(L"+"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Rename() { return Keyword(L" RENAME "); }
// Used as REPLACE INTO, it deletes the rows that collide on a unique key before inserting, so
// columns not listed get their defaults and do not keep old values.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Replace() { return Keyword(L"REPLACE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Select() { return Keyword(L"SELECT "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::SelectAll() { return Keyword(L"SELECT * "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Set() { return Keyword(L" SET "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::To() { return Keyword(L" TO "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Unique() { return Keyword(L" UNIQUE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Update() { return Keyword(L"UPDATE "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Values() { return Keyword(L" VALUES "); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::Where() { return Keyword(L" WHERE "); }

// The engine accepts AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so it has to
// follow TypeInt32 and TypePrimaryKey.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeAuto() { return TypeCore(L" AUTOINCREMENT"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeBlob() { return TypeCore(L" BLOB"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeDouble() { return TypeCore(L" DOUBLE"); }
// Despite the method's name the column holds whole numbers of up to 64 bits; the engine does not
// limit it to 32.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeInt32() { return TypeCore(L" INTEGER"); }
// Stored like INTEGER, as the type name contains INT, but INT64 PRIMARY KEY does not become the
// table's row number as INTEGER PRIMARY KEY does.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeInt64() { return TypeCore(L" INT64"); }
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypePrimaryKey() { return TypeCore(L" PRIMARY KEY"); }
// Ties the column to the collation that SafeInit registers. A connection without it can open the
// file but fails when it has to compare or sort this column.
TVYRSQLQueryBuilder* TVYRSQLQueryBuilder::TypeText() { return TypeCore(L" TEXT COLLATE UNICODE"); }
// clang-format on
