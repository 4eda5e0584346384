// Diagnostic log files: debug and error entries with a tag, exception entries with their stack
// trace, and free-form dumps. Every entry opens the file, appends and closes it again under one
// process-wide lock, so the entries of different threads never mix and a crash loses nothing.
#pragma once
#include "Layer.Base.Files.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Threading.Primitives.h"

enum class TLogEntryType
{
  Debug, // written as "D/"
  Error  // written as "E/"
};

// The general log, which also receives the exceptions of pool tasks; empty (logging off) until
// LogInit names a file.
extern VYR_API String vyGeneralLogFileName;

// Names the general log; a file larger than AMaxSize bytes (when AMaxSize > 0) is deleted, so a
// new log starts.
VYR_API void LogInit(const String& AFileName, int64_t AMaxSize);
// One entry line. Nothing happens for an empty file name or a file that cannot be opened.
VYR_API void LogEntry(const String& AFileName, const String& ATag, const String& AText,
    TLogEntryType AEntryType = TLogEntryType::Debug);
// One entry line with AArgs formatted into AFormat; a format that does not fit its arguments
// writes nothing.
VYR_API void LogEntry(const String& AFileName, const String& ATag, const String& AFormat, TVarRecs AArgs,
    TLogEntryType AEntryType = TLogEntryType::Debug);
// An exception entry for E.
VYR_API void LogEntry(const String& AFileName, const String& ATag, const Exception& E,
    const String& APrefix = String(), const String& ALocation = String());
// An error line "[class] message" (after "Prefix: ", before " at Location") and the stack trace,
// when there is one, between two separator lines.
VYR_API void LogError(const String& AFileName, const String& ATag, const String& AClassName, const String& AMessage,
    const String& AStackTrace, const String& APrefix = String(), const String& ALocation = String());
// A separator line, the text, a line break and a separator line.
VYR_API void LogEntryDump(const String& AFileName, const String& AText);

// One open log file: holds the log lock from opening to closing, so what it writes stands
// together in the file. The text is written as UTF-8 without byte-order mark.
class VYR_API TVYRLogFile : public TObject
{
  VYR_CLASS(TVYRLogFile, TObject)
public:
  // Enters ALock (when given) until the object is freed, then opens the file for appending,
  // creating it when missing. A file that cannot be opened makes every write do nothing.
  TVYRLogFile(const String& AFileName, TVYRCriticalSection* ALock);
  ~TVYRLogFile() override;

  // False for an empty file name; otherwise ALogFile is a new log file object.
  static bool Open(const String& AFileName, TVYRLogFile*& ALogFile, TVYRCriticalSection* ALock);

  void Write(const String& AText);
  void Write(const TBytes& ABytes);
  void Write(const void* ABuffer, uint32_t ACount);
  void WriteLine();
  void WriteLine(const String& ATag, const String& AText, TLogEntryType AEntryType);
  // 74 hyphens and a line break.
  void WriteSeparator();
  void WriteHeader(const String& AText);
  // "Main" or "thread-" and the identifier in at least four places, and a tab.
  void WriteThreadId();
  // The local time as "yyyy.MM.dd hh:mm:ss.zzz" and a tab.
  void WriteTimestamp();

private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  TVYRCriticalSection* FLock = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Logger_Initialization();
void VYR_Utils_Logger_Finalization();
