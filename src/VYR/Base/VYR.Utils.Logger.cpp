/*
 * Appends tagged entries, error lines and text dumps to log files. A logging function builds its
 * text, gets a log file object from Open, writes through it and leaves the freeing to a guard, so
 * opening, writing and closing share one hold of the lock. Text passes as UTF-8 into the raw
 * Write, which does nothing without an open handle. Start-up has to run before threads log
 * concurrently, because a null lock means no locking.
 */
#include "VYR.Utils.Logger.h"
#include "System.DateUtils.h"
#include "System.Streams.h"
#include "VYR.Utils.FileSystem.h"

VYR_IMPLEMENT_CLASS(TVYRLogFile, TObject)

String vyGeneralLogFileName;

namespace
{
// Shared by every entry of every log file; set by the module's start-up.
TVYRCriticalSection* LogLockSection = nullptr;

// An array rather than a pointer, so that sizeof gives the length: 74 hyphens, 2 line-break bytes
// and the terminating null, which is subtracted wherever the size is used.
const char Separator[] = "--------------------------------------------------------------------------\r\n";
static_assert(sizeof(Separator) - 1 == 74 + 2, "a separator line is 74 hyphens");
} // namespace

void LogInit(const String& AFileName, int64_t AMaxSize)
{
  {
    // Other threads read the name while they hold the lock.
    TVYRCriticalSection* lock = LogLockSection;
    if (lock)
      lock->Enter();
    TLeaveGuard leave([lock] {
      if (lock)
        lock->Leave();
    });
    vyGeneralLogFileName = AFileName;
  }
  // A missing file has size 0 and is left alone. The limit itself is still allowed: with AMaxSize
  // 1000, a file of 1000 bytes stays and one of 1001 is deleted.
  if (AMaxSize > 0 && !AFileName.empty() && vyFileSize(AFileName) > AMaxSize)
    vyDeleteFile(AFileName);
}

void LogEntry(const String& AFileName, const String& ATag, const String& AText, TLogEntryType AEntryType)
{
  TVYRLogFile* file;
  if (!TVYRLogFile::Open(AFileName, file, LogLockSection))
    return;
  TFreeGuard<TVYRLogFile> guard(file);
  file->WriteLine(ATag, AText, AEntryType);
}

void LogEntry(const String& AFileName, const String& ATag, const String& AFormat, TVarRecs AArgs, TLogEntryType AEntryType)
{
  // Tested before formatting, so disabled logging costs no Format call.
  if (AFileName.empty())
    return;
  String text;
  try
  {
    text = Format(AFormat, AArgs);
  }
  catch (const Exception&)
  {
    return; // a broken format must not turn logging into a new failure
  }
  LogEntry(AFileName, ATag, text, AEntryType);
}

void LogEntry(const String& AFileName, const String& ATag, const Exception& E, const String& APrefix, const String& ALocation)
{
  if (AFileName.empty())
    return;
  // The class library keeps no stack trace with its exceptions.
  LogError(AFileName, ATag, E.ClassName(), E.Message(), String(), APrefix, ALocation);
}

void LogError(const String& AFileName, const String& ATag, const String& AClassName, const String& AMessage,
    const String& AStackTrace, const String& APrefix, const String& ALocation)
{
  // Built before the file is opened, which keeps the lock time short. Class "EFoo", message "bad",
  // prefix "Load" and location "Init" give "Load: [EFoo] bad at Init".
  String text = L"[" + AClassName + L"] " + AMessage;
  if (!APrefix.empty())
    text = APrefix + L": " + text;
  if (!ALocation.empty())
    text += L" at " + ALocation;
  TVYRLogFile* file;
  if (!TVYRLogFile::Open(AFileName, file, LogLockSection))
    return;
  TFreeGuard<TVYRLogFile> guard(file);
  file->WriteLine(ATag, text, TLogEntryType::Error);
  if (!AStackTrace.empty())
    file->WriteHeader(AStackTrace);
}

void LogEntryDump(const String& AFileName, const String& AText)
{
  TVYRLogFile* file;
  if (!TVYRLogFile::Open(AFileName, file, LogLockSection))
    return;
  TFreeGuard<TVYRLogFile> guard(file);
  file->WriteHeader(AText);
}

// ---------------------------------------------------------------------------------------------
// TVYRLogFile

TVYRLogFile::TVYRLogFile(const String& AFileName, TVYRCriticalSection* ALock) : FLock(ALock)
{
  // Entered before the file is opened: the open denies other writers, so a second thread opening
  // the same file meanwhile would fail and lose its entry.
  if (FLock)
    FLock->Enter();
  // A name that cannot even be made into a path must not leave the lock taken.
  TLeaveGuard leave([this] {
    if (FLock)
      FLock->Leave();
  });
  // If this raises, the destructor does not run for the unfinished object, so only the guard above
  // can release the lock.
  FHandle = vyFileOpen(AFileName, fmOpenReadWrite | fmShareDenyWrite, 0, true);
  if (FHandle != INVALID_HANDLE_VALUE)
  {
    LARGE_INTEGER zero{};
    // A newly opened handle stands at offset 0, where writing would overwrite the oldest entries.
    SetFilePointerEx(FHandle, zero, nullptr, FILE_END);
  }
  // From here on the destructor is responsible for leaving the lock.
  leave.Dismiss();
}

TVYRLogFile::~TVYRLogFile()
{
  // The handle is closed before the lock is left, so the next thread can open the file.
  if (FHandle != INVALID_HANDLE_VALUE)
    CloseHandle(FHandle);
  if (FLock)
    FLock->Leave();
}

bool TVYRLogFile::Open(const String& AFileName, TVYRLogFile*& ALogFile, TVYRCriticalSection* ALock)
{
  ALogFile = nullptr;
  if (AFileName.empty())
    return false;
  // True does not mean that the file could be opened, only that there is an object for the caller
  // to free.
  ALogFile = New<TVYRLogFile>(AFileName, ALock);
  return true;
}

void TVYRLogFile::Write(const String& AText)
{
  std::string bytes = StringToUTF8(AText);
  Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void TVYRLogFile::Write(const TBytes& ABytes)
{
  Write(ABytes.data(), static_cast<uint32_t>(ABytes.size()));
}

void TVYRLogFile::Write(const void* ABuffer, uint32_t ACount)
{
  if (ACount == 0 || FHandle == INVALID_HANDLE_VALUE)
    return;
  // WriteFile requires this variable when no overlapped structure is passed.
  DWORD written;
  WriteFile(FHandle, ABuffer, ACount, &written, nullptr);
}

void TVYRLogFile::WriteLine()
{
  Write("\r\n", 2);
}

void TVYRLogFile::WriteLine(const String& ATag, const String& AText, TLogEntryType AEntryType)
{
  WriteThreadId();
  WriteTimestamp();
  // Tag "Net" and text "failed" as an error give "E/Net:", a tab and "failed", after the thread
  // and time columns.
  Write((AEntryType == TLogEntryType::Error ? L"E/" : L"D/") + ATag + L":\t" + AText);
  WriteLine();
}

void TVYRLogFile::WriteSeparator()
{
  Write(Separator, sizeof(Separator) - 1);
}

void TVYRLogFile::WriteHeader(const String& AText)
{
  WriteSeparator();
  Write(AText);
  WriteLine();
  WriteSeparator();
}

void TVYRLogFile::WriteThreadId()
{
  if (IsMainThread())
    Write(L"Main\t");
  else
    Write(Format(L"thread-%4d\t", {static_cast<uint32_t>(GetCurrentThreadId())}));
}

void TVYRLogFile::WriteTimestamp()
{
  Write(FormatDateTime(L"yyyy.MM.dd hh:mm:ss.zzz", Now()) + L"\t");
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_Logger_Initialization()
{
  LogLockSection = New<TVYRCriticalSection>(nullptr, L"LogLock");
}

void VYR_Utils_Logger_Finalization()
{
  // With the name empty, later entries for the general log return before they reach the lock.
  vyGeneralLogFileName.clear();
  FreeAndNil(LogLockSection);
}
