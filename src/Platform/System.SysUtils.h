// Exceptions, text formatting, conversions and the reader/writer synchronisers of the class
// library.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include <atomic>
#include <exception>
#include <initializer_list>

// ---------------------------------------------------------------------------------------------
// Format settings

struct VYR_API TFormatSettings
{
  Char DecimalSeparator = L'.';
  Char ThousandSeparator = L',';
  Char DateSeparator = L'/';
  Char TimeSeparator = L':';
  String CurrencyString;
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  String ShortDateFormat;
  String LongDateFormat;
  String ShortTimeFormat;
  String LongTimeFormat;
  // Names by month (January first) and by weekday (Sunday first); the hour designators.
  String ShortMonthNames[12];
  String LongMonthNames[12];
  String ShortDayNames[7];
  String LongDayNames[7];
  String TimeAMString;
  String TimePMString;

  // The settings of a locale (LOCALE_USER_DEFAULT when 0). The locale's time pictures are
  // turned into FormatDateTime's letters: "H" is "h" and "t"/"tt" is "AMPM".
  static TFormatSettings Create(LCID ALocale = 0);
  // Invariant settings: "." as decimal separator, "," for thousands, English names. One shared
  // constant, made on first use (readers of numbers in tags ask for it per value).
  static const TFormatSettings& Invariant();
};

// The user's settings, read by the start-up of this module.
extern VYR_API TFormatSettings FormatSettings;

// ---------------------------------------------------------------------------------------------
// Format arguments and Format

class VYR_API TVarRec
{
public:
  enum TKind : uint8_t { vtInt, vtUInt, vtFloat, vtString, vtChar, vtPointer, vtBool };

  TVarRec(int V) : FKind(vtInt), FInt(V) {}
  TVarRec(long V) : FKind(vtInt), FInt(V) {}
  TVarRec(long long V) : FKind(vtInt), FInt(V) {}
  TVarRec(unsigned V) : FKind(vtUInt), FUInt(V) {}
  TVarRec(unsigned long V) : FKind(vtUInt), FUInt(V) {}
  TVarRec(unsigned long long V) : FKind(vtUInt), FUInt(V) {}
  TVarRec(short V) : FKind(vtInt), FInt(V) {}
  TVarRec(unsigned short V) : FKind(vtUInt), FUInt(V) {}
  TVarRec(signed char V) : FKind(vtInt), FInt(V) {}
  TVarRec(unsigned char V) : FKind(vtUInt), FUInt(V) {}
  TVarRec(double V) : FKind(vtFloat), FFloat(V) {}
  TVarRec(float V) : FKind(vtFloat), FFloat(V) {}
  TVarRec(bool V) : FKind(vtBool), FInt(V) {}
  TVarRec(wchar_t V) : FKind(vtChar), FInt(V) {}
  TVarRec(const wchar_t* V) : FKind(vtString), FStr(V ? V : L"") {}
  TVarRec(const String& V) : FKind(vtString), FStr(V.c_str()), FStrLen(V.size()), FHasLen(true) {}
  TVarRec(const void* V) : FKind(vtPointer), FUInt(reinterpret_cast<uintptr_t>(V)) {}

  TKind Kind() const { return FKind; }
  int64_t AsInt() const { return FInt; }
  uint64_t AsUInt() const { return FUInt; }
  double AsFloat() const { return FFloat; }
  String AsString() const { return FHasLen ? String(FStr, FStrLen) : String(FStr); }

private:
  TKind FKind;
  union
  {
    int64_t FInt;
    uint64_t FUInt;
    double FFloat;
  };
  const wchar_t* FStr = nullptr;
  size_t FStrLen = 0;
  bool FHasLen = false;
};

using TVarRecs = std::initializer_list<TVarRec>;

// Formats with the class library's format specifiers: "%" [index ":"] ["-"] [width]
// ["." precision] type, with the types d u e f g n m p s x and "%%". A bad specifier or an
// argument of the wrong kind raises EConvertError.
VYR_API String Format(const String& AFormat, TVarRecs AArgs);
VYR_API String Format(const String& AFormat, TVarRecs AArgs, const TFormatSettings& ASettings);
VYR_API String FormatArgs(const String& AFormat, const TVarRec* AArgs, size_t ACount, const TFormatSettings& ASettings);

// ---------------------------------------------------------------------------------------------
// Conversions

VYR_API String IntToStr(int64_t AValue);
VYR_API String UIntToStr(uint64_t AValue);
VYR_API String IntToHex(uint64_t AValue, int ADigits);
VYR_API int32_t StrToInt(const String& S);          // raises EConvertError
VYR_API int64_t StrToInt64(const String& S);        // raises EConvertError
VYR_API bool TryStrToInt(const String& S, int32_t& AValue);
VYR_API bool TryStrToInt64(const String& S, int64_t& AValue);
VYR_API int32_t StrToIntDef(const String& S, int32_t ADefault);
VYR_API String FloatToStr(double AValue);
VYR_API String FloatToStr(double AValue, const TFormatSettings& ASettings);
VYR_API bool TryStrToFloat(const String& S, double& AValue, const TFormatSettings& ASettings);
VYR_API bool TryStrToFloat(const String& S, double& AValue);
VYR_API double StrToFloat(const String& S, const TFormatSettings& ASettings);
VYR_API String CurrToStr(Currency AValue, const TFormatSettings& ASettings);
// Formats with a picture: "0" digit, "#" optional digit, "." decimal point, "," thousands,
// "E+00"/"E-00" exponent, quoted literals, and up to three sections "positive;negative;zero".
// An empty picture gives FloatToStr's text.
VYR_API String FormatFloat(const String& AFormat, double AValue);
VYR_API String FormatFloat(const String& AFormat, double AValue, const TFormatSettings& ASettings);
VYR_API String BoolToStr(bool AValue, bool AUseBoolStrs = false);
VYR_API String UpperCase(const String& S);   // ASCII letters only
VYR_API String LowerCase(const String& S);   // ASCII letters only
VYR_API String AnsiUpperCase(const String& S);
VYR_API String AnsiLowerCase(const String& S);
VYR_API int32_t CompareStr(const String& A, const String& B);
VYR_API int32_t CompareText(const String& A, const String& B);  // ASCII case folding
VYR_API bool SameText(const String& A, const String& B);
VYR_API int32_t AnsiCompareText(const String& A, const String& B);  // user's locale, ignoring case
VYR_API int32_t AnsiCompareStr(const String& A, const String& B);   // user's locale
VYR_API bool AnsiSameText(const String& A, const String& B);
VYR_API String Trim(const String& S);
VYR_API String TrimLeft(const String& S);
VYR_API String TrimRight(const String& S);
VYR_API bool IsValidIdent(const String& AIdent, bool AAllowDots = false);
VYR_API String StringOfChar(Char C, int32_t ACount);

// UTF-16 <-> UTF-8 and 8-bit text of a code page.
VYR_API AnsiString WideToMultiByte(const String& S, UINT ACodePage);
VYR_API String MultiByteToWide(const char* S, int32_t ALength, UINT ACodePage);
VYR_API String UTF8ToString(const std::string& S);
VYR_API std::string StringToUTF8(const String& S);

// ---------------------------------------------------------------------------------------------
// Dates: the calendar (proleptic Gregorian) and the system's date record

constexpr int64_t MSecsPerDay = 86400000;
// The day number of 1 January 1601, the first day a SYSTEMTIME can hold.
constexpr int32_t MinSystemTimeDay = -109205;
// The day numbers of 1 January 0001 and 31 December 9999, the first and last days of the
// calendar.
constexpr int32_t MinDateTimeDay = -693593;
constexpr int32_t MaxDateTimeDay = 2958465;

VYR_API bool IsLeapYear(uint32_t AYear);
// The system's record of a date-time and back; the time is rounded to the millisecond.
// Raises EConvertError "Invalid argument to date encode" for a record that is not a valid date.
VYR_API TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime);
// Fills the fields from wYear to wMilliseconds (wDayOfWeek included); values before 1601 or
// after 9999 raise EConvertError "Invalid argument to date decode".
VYR_API void DateTimeToSystemTime(TDateTime ADateTime, SYSTEMTIME& ATime);

// Days from 30 December 1899 to a date, and back (not exported).
int64_t DaysFromCivil(int64_t AYear, uint32_t AMonth, uint32_t ADay);
void CivilFromDays(int64_t ADays, int64_t& AYear, uint32_t& AMonth, uint32_t& ADay);
// The fields of a date-time from day AMinDay to the last day of the calendar, in the layout of
// the system's record, which then also holds days before 1601 (not exported). Others raise
// EConvertError "Invalid argument to date decode".
void DecodeCalendarTime(TDateTime ADateTime, int32_t AMinDay, SYSTEMTIME& ATime);

// ---------------------------------------------------------------------------------------------
// Date and time to text

// Formats a date-time with a picture. Letters ignore case: "c" short date and long time (no
// time at midnight), "d"/"dd" day, "ddd"/"dddd" short/long weekday name, "ddddd"/"dddddd"
// short/long date, "e"/"ee" year of the era, "g"/"gg" era name, "m"/"mm" month, "mmm"/"mmmm"
// short/long month name ("m" right after an hour is the minute), "yy" year in two digits,
// "yyyy" in four, "h"/"hh" hour (12-hour clock when an am/pm marker follows before the next
// hour), "n"/"nn" minutes, "s"/"ss" seconds, "z"/"zzz" milliseconds, "t"/"tt" short/long time,
// "am/pm" and "a/p" as spelled in the picture, "ampm" the settings' designators; "/" and ":" the
// date and time separators, text in single or double quotes as it stands; any other character
// is copied.
VYR_API String FormatDateTime(const String& AFormat, TDateTime ADateTime);
VYR_API String FormatDateTime(const String& AFormat, TDateTime ADateTime, const TFormatSettings& ASettings);

// ---------------------------------------------------------------------------------------------
// The operating system's version

// The running Windows version as the kernel reports it (GetVersionEx answers a program without
// a compatibility manifest with an older version).
struct VYR_API TOSVersion
{
  uint32_t Major = 0;
  uint32_t Minor = 0;
  uint32_t Build = 0;
  bool Server = false;

  static TOSVersion Current();
  // The product name: "Windows 7", "Windows 10", "Windows 11", "Windows Server 2019", ...
  String Name() const;
};

// ---------------------------------------------------------------------------------------------
// Exceptions

class VYR_API Exception : public TObject, public std::exception
{
  VYR_CLASS(Exception, TObject)
public:
  Exception() = default;
  explicit Exception(const String& AMessage);
  Exception(const String& AFormat, TVarRecs AArgs);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  const String& Message() const { return FMessage; }
  void SetMessage(const String& AMessage);
  const char* what() const noexcept override { return FWhat.c_str(); }
  String ToString() const override { return FMessage; }

private:
  String FMessage;
  std::string FWhat;
};

#define VYR_EXCEPTION(E, P)                                   \
  class VYR_API E : public P                                  \
  {                                                           \
    VYR_CLASS(E, P)                                           \
  public:                                                     \
    using P::P;                                               \
  };

VYR_EXCEPTION(EAbort, Exception)
VYR_EXCEPTION(EInvalidOperation, Exception)
VYR_EXCEPTION(EInvalidArgument, Exception)
VYR_EXCEPTION(EArgumentException, Exception)
VYR_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
VYR_EXCEPTION(EArgumentNilException, EArgumentException)
VYR_EXCEPTION(EListError, Exception)
VYR_EXCEPTION(EStringListError, Exception)
VYR_EXCEPTION(ERangeError, Exception)
VYR_EXCEPTION(EIntOverflow, Exception)
VYR_EXCEPTION(EDivByZero, Exception)
VYR_EXCEPTION(EInvalidCast, Exception)
VYR_EXCEPTION(EConvertError, Exception)
VYR_EXCEPTION(EOutOfMemory, Exception)
VYR_EXCEPTION(EInvalidPointer, Exception)
VYR_EXCEPTION(ENotSupportedException, Exception)
VYR_EXCEPTION(ENotImplemented, Exception)
VYR_EXCEPTION(EComponentError, Exception)
VYR_EXCEPTION(EClassNotFound, Exception)
VYR_EXCEPTION(EAssertionFailed, Exception)
VYR_EXCEPTION(EMathError, Exception)
VYR_EXCEPTION(EInvalidOp, EMathError)
// A method that a class declares but leaves to its descendants was called.
VYR_EXCEPTION(EAbstractError, Exception)

// A failed operating-system call: the error code and the system's text for it.
class VYR_API EOSError : public Exception
{
  VYR_CLASS(EOSError, Exception)
public:
  using Exception::Exception;
  EOSError(const String& AMessage, DWORD AErrorCode) : Exception(AMessage), FErrorCode(AErrorCode) {}
  DWORD ErrorCode() const { return FErrorCode; }
  void SetErrorCode(DWORD ACode) { FErrorCode = ACode; }

private:
  DWORD FErrorCode = 0;
};

// The system's message text for an error code (without the trailing line break).
VYR_API String SysErrorMessage(DWORD AErrorCode);
// Raises EOSError for GetLastError() (or for the given code).
[[noreturn]] VYR_API void RaiseLastOSError();
[[noreturn]] VYR_API void RaiseLastOSError(DWORD AErrorCode);
// Raises EOSError when AResult is false.
inline void Win32Check(BOOL AResult)
{
  if (!AResult)
    RaiseLastOSError();
}
[[noreturn]] VYR_API void OutOfMemoryError();
[[noreturn]] VYR_API void Abort();
// Raises EAbstractError "Abstract Error": the body of a method that descendants must supply.
[[noreturn]] VYR_API void AbstractError();

// Hook for exceptions that reach a seam (a window procedure, a timer, a queued call) and must
// not propagate: the application object sets it; by default the exception is shown in the
// debugger output.
using TExceptionHandler = void (*)(TObject* Sender, const Exception& E);
extern VYR_API TExceptionHandler ApplicationHandleException;
// Hands the exception in flight (call from a catch block) to the application's handler.
VYR_API void HandleCurrentException(TObject* Sender);

// ---------------------------------------------------------------------------------------------
// File dates and folders

// A failed file or folder operation of the class library.
VYR_EXCEPTION(EInOutError, Exception)

// DOS date and time in one number: the date (years from 1980, month, day) in the high word, the
// time (hours, minutes, seconds / 2) in the low word, in local time. Dates outside 1980..2107
// give 0; a number that is no valid date raises EConvertError "Invalid argument to date encode".
VYR_API int32_t DateTimeToFileDate(TDateTime ADateTime);
VYR_API TDateTime FileDateToDateTime(int32_t AFileDate);
// Sets the last write time of a file or folder from a DOS date and time; 0 on success, else the
// system's error code.
VYR_API int32_t FileSetDate(const String& AFileName, int32_t AAge);
// Creates the folder and every missing parent; false when one cannot be created (a file of that
// name is in the way, no rights). An empty name raises EInOutError "Unable to create directory".
VYR_API bool ForceDirectories(const String& ADir);

// ---------------------------------------------------------------------------------------------
// Scope guards: a step that is undone when the scope is left, normally or by an exception (or
// only by an exception: TFailureGuard). Left normally, an error of the undoing step propagates;
// left by an exception, that exception goes on and an error of the undoing step goes to
// HandleCurrentException (a destructor must not raise while another exception is on its way).
// Cleanup on error paths is always one of these, never a catch (...) that repeats the cleanup
// and rethrows.

// For the guards below alone, which ask for it twice per scope: the count of exceptions in flight
// on the calling thread, read without the run-time's own lookup (emulated thread-local storage
// under a lock).
VYR_API int UncaughtExceptionCount() noexcept;

template <class F>
class TLeaveGuard
{
public:
  explicit TLeaveGuard(F AOnLeave) : FOnLeave(std::move(AOnLeave)), FExceptions(UncaughtExceptionCount()) {}
  TLeaveGuard(const TLeaveGuard&) = delete;
  TLeaveGuard& operator=(const TLeaveGuard&) = delete;
  ~TLeaveGuard() noexcept(false)
  {
    if (!FArmed)
      return;
    if (UncaughtExceptionCount() == FExceptions)
      FOnLeave();
    else
      try
      {
        FOnLeave();
      }
      catch (...)
      {
        HandleCurrentException(nullptr);
      }
  }
  // The step is not undone after all.
  void Dismiss() { FArmed = false; }

private:
  F FOnLeave;
  int FExceptions;
  bool FArmed = true;
};

// Undoes a step only when the scope is left by an exception: a rollback. Whether that happens is
// told by the count of exceptions in flight, taken when the guard is made and again when it is
// left: a guard made while an exception unwinds (by an undo step, a destructor) starts from that
// count, so it still tells its own scope's failure from the one that was already on its way. The
// rollback's own error goes to HandleCurrentException and the first exception goes on.
template <class F>
class TFailureGuard
{
public:
  explicit TFailureGuard(F AOnFailure) : FOnFailure(std::move(AOnFailure)), FExceptions(UncaughtExceptionCount()) {}
  TFailureGuard(const TFailureGuard&) = delete;
  TFailureGuard& operator=(const TFailureGuard&) = delete;
  ~TFailureGuard()
  {
    if (FArmed && UncaughtExceptionCount() > FExceptions)
      try
      {
        FOnFailure();
      }
      catch (...)
      {
        HandleCurrentException(nullptr);
      }
  }
  // The scope's work is done: nothing is undone from here on.
  void Dismiss() { FArmed = false; }

private:
  F FOnFailure;
  int FExceptions;
  bool FArmed = true;
};

// Frees the object when the scope is left, unless Release hands it on first.
template <class T>
class TFreeGuard
{
public:
  explicit TFreeGuard(T* AObj) : FObj(AObj) {}
  T* Get() const { return FObj; }
  T* operator->() const { return FObj; }
  // Hands the object on: it is no longer freed here.
  T* Release()
  {
    T* obj = FObj;
    FObj = nullptr;
    return obj;
  }

private:
  T* FObj;
  struct TFree
  {
    TFreeGuard* Owner;
    void operator()() const { FreeAndNil(Owner->FObj); }
  };
  TLeaveGuard<TFree> FGuard{TFree{this}};
};

// BeginUpdate now, EndUpdate when the scope is left.
template <class T>
class TUpdateGuard
{
public:
  // A BeginUpdate that raises leaves nothing to undo.
  explicit TUpdateGuard(T* AObj) : FGuard((AObj->BeginUpdate(), TEnd{AObj})) {}

private:
  struct TEnd
  {
    T* Obj;
    void operator()() const { Obj->EndUpdate(); }
  };
  TLeaveGuard<TEnd> FGuard;
};

// ---------------------------------------------------------------------------------------------
// Reader/writer synchronisation

struct IReadWriteSync : IUnknown
{
  virtual void STDMETHODCALLTYPE BeginRead() = 0;
  virtual void STDMETHODCALLTYPE EndRead() = 0;
  virtual bool STDMETHODCALLTYPE BeginWrite() = 0;
  virtual void STDMETHODCALLTYPE EndWrite() = 0;
};
VYR_DECLARE_IID(IReadWriteSync, 0x7c7a4c80, 0x3b5e, 0x4d1a, 0x9a, 0x0e, 0x51, 0x7f, 0x26, 0x63, 0x84, 0x01)

// Base of counted objects of the class library.
class VYR_API TInterfacedObject : public TObject, public IUnknown
{
  VYR_CLASS(TInterfacedObject, TObject)
public:
  TInterfacedObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  bool GetInterface(const GUID& AIID, void** AObj) override;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  int32_t RefCount() const { return FRefCount; }

protected:
  // 1 while the constructor runs, so a reference taken and dropped there cannot free it.
  std::atomic<int32_t> FRefCount{1};
};

// One exclusive lock for readers and writers.
class VYR_API TSimpleRWSync : public TInterfacedObject, public IReadWriteSync
{
  VYR_CLASS(TSimpleRWSync, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IReadWriteSync)
  VYR_INTERFACES_END
public:
  TSimpleRWSync();
  ~TSimpleRWSync() override;
  void STDMETHODCALLTYPE BeginRead() override;
  void STDMETHODCALLTYPE EndRead() override;
  bool STDMETHODCALLTYPE BeginWrite() override;
  void STDMETHODCALLTYPE EndWrite() override;

private:
  CRITICAL_SECTION FLock;
};

// Many readers or one writer. The writer may enter again and may also read. One reader at a
// time may ask to write keeping its read lock, and waits until it is the only reader; a second
// reader that asks meanwhile gives up its read lock first (or the two would wait for each other)
// and gets the lock only after the first one has written.
class VYR_API TMultiReadExclusiveWriteSynchronizer : public TInterfacedObject, public IReadWriteSync
{
  VYR_CLASS(TMultiReadExclusiveWriteSynchronizer, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IReadWriteSync)
  VYR_INTERFACES_END
public:
  TMultiReadExclusiveWriteSynchronizer();
  ~TMultiReadExclusiveWriteSynchronizer() override;
  void STDMETHODCALLTYPE BeginRead() override;
  void STDMETHODCALLTYPE EndRead() override;
  // True when no other writer had the lock between the call and this one getting it: what the
  // caller read under its read lock is then still valid.
  bool STDMETHODCALLTYPE BeginWrite() override;
  void STDMETHODCALLTYPE EndWrite() override;

private:
  int32_t ReadDepth(DWORD AThread) const;
  void SetReadDepth(DWORD AThread, int32_t ADepth);

  CRITICAL_SECTION FLock;
  CONDITION_VARIABLE FChanged;
  DWORD FWriter = 0;
  int32_t FWriteDepth = 0;
  int32_t FReaders = 0; // readers other than the writer's own nested reads
  // The reader waiting to write with its read lock kept.
  DWORD FUpgrader = 0;
  // Writers that got the lock so far, to tell whether one came in between.
  uint32_t FWriteCount = 0;
  std::vector<std::pair<DWORD, int32_t>> FReadDepths;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void System_SysUtils_Initialization();
