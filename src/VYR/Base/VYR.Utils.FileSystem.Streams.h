// Module VYR.Utils.FileSystem, its file streams: the streams through which every file of the
// library is opened. Paths are in VYR.Utils.FileSystem.Paths.h below; the file operations,
// enumeration and search in VYR.Utils.FileSystem.h above.
#pragma once
#include "Layer.Base.Streams.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Utils.Stream.Wrappers.h"
#include "VYR.Utils.FileSystem.Paths.h"

// ---------------------------------------------------------------------------------------------
// File streams

// Open a file by a file mode word (with the caller's rights added to FILE_ATTRIBUTE_NORMAL),
// with the long-path form of the name and without system dialogs for empty drives. Answer
// INVALID_HANDLE_VALUE on failure and leave the reason in the system's last error. The create
// mode (0xFF in the high byte) makes a new empty file with no sharing; the other modes open an
// existing file (vyFileOpen creates a missing one when AOpenAlways is set).
VYR_API HANDLE vyFileCreate(const String& AFileName, uint16_t AMode, uint32_t ARights);
VYR_API HANDLE vyFileOpen(const String& AFileName, uint16_t AMode, uint32_t ARights, bool AOpenAlways);

class VYR_API TVYRFileStream : public THandleStream
{
  VYR_CLASS(TVYRFileStream, THandleStream)
public:
  // Adopts an open handle. The invalid handle value raises EFOpenError.
  explicit TVYRFileStream(HANDLE AHandle);
  // Raise EFOpenError "Cannot open file "%s". %s" with the system's text for the failure.
  TVYRFileStream(const String& AFileName, uint16_t AMode);
  TVYRFileStream(const String& AFileName, uint16_t AMode, uint32_t ARights);
  ~TVYRFileStream() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  // A seek to where the file pointer already stands makes no system call: a stream that opened
  // its file itself moves the pointer only through these methods, so it knows where it is.
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override;
  const String& FileName() const { return FFileName; }
  // The name of the file behind any wrappers; false for streams that are no file streams.
  static bool GetFileName(TStream* AStream, String& AFileName);

protected:
  void Adopt(HANDLE AHandle);

  String FFileName;

private:
  // Moves FPointer past ADone of ACount bytes read or written; returns ADone.
  int32_t Transferred(int32_t ACount, int32_t ADone);

  // The file pointer as this stream last moved it; -1 when not known (an adopted handle, a
  // failed call).
  int64_t FPointer = -1;
};

// A buffered stream over a file stream that it owns. Opened for reading only, it measures the
// file once, at the first question, and reads it as it was then: tag readers ask for the size
// again and again, and each answer is a system call.
class VYR_API TVYRBufferedFileStream : public TVYRBufferedStream
{
  VYR_CLASS(TVYRBufferedFileStream, TVYRBufferedStream)
public:
  TVYRBufferedFileStream(const String& AFileName, uint16_t AMode, int32_t ABufferSize = DefaultBufferSize);

  // A stream that only reads keeps the size it measured until a read or seek reaches that end
  // (or a seek counts from the end): header reads ask the system once, and a reader that comes
  // to the end of a file still being written finds the bytes added since.
  int64_t Size() override;
  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  void SetSize(int64_t ANewSize) override;

private:
  bool FReadOnly;
  int64_t FKnownSize = -1;
};

// A read-only window onto part of a file.
class VYR_API TVYRClippedFileStream : public TVYRSubStream
{
  VYR_CLASS(TVYRClippedFileStream, TVYRSubStream)
public:
  TVYRClippedFileStream(const String& AFileName, int64_t AOffset, int64_t ASize);
};

// A new file in the temporary folder, deleted when the stream is freed.
class VYR_API TVYRTemporaryFileStream : public TVYRFileStream
{
  VYR_CLASS(TVYRTemporaryFileStream, TVYRFileStream)
public:
  explicit TVYRTemporaryFileStream(const String& APrefix);
  ~TVYRTemporaryFileStream() override;

private:
  TVYRTemporaryFileStream(const String& AFileName, int);
};

// Turns off system dialogs for failing drives while it lives. Only the calling thread's mode
// changes: with the process's mode, two threads restoring in crossed order would leave the
// dialogs off for good, and other threads would lose them meanwhile.
class TVYRErrorModeScope
{
public:
  TVYRErrorModeScope()
  {
    if (!SetThreadErrorMode(SEM_FAILCRITICALERRORS, &FOld))
      FOld = GetThreadErrorMode();
  }
  ~TVYRErrorModeScope() { SetThreadErrorMode(FOld, nullptr); }
  TVYRErrorModeScope(const TVYRErrorModeScope&) = delete;
  TVYRErrorModeScope& operator=(const TVYRErrorModeScope&) = delete;

private:
  DWORD FOld = 0;
};

// ---------------------------------------------------------------------------------------------
// Single files: attributes, moves and replacement

// The attributes, or INVALID_FILE_ATTRIBUTES for an empty name or a failure; no system dialog
// comes up for an empty drive.
VYR_API uint32_t vyFileGetAttr(const String& AName);
VYR_API bool vyFileGetAttr(const String& AName, uint32_t& AAttr);
VYR_API bool vyFileSetAttr(const String& AName, uint32_t AAttr);
// Fails when the target exists.
VYR_API bool vyMoveFile(const String& ASource, const String& ATarget);
// Puts ANewFile in ATarget's place. A missing target is a move; an existing one is replaced
// keeping its identity (creation time, rights, attributes) and kept as ABackup when that is not
// empty (otherwise a backup of its own beside the target takes it and is deleted afterwards). A
// read-only target is refused (false, ERROR_ACCESS_DENIED) as the system's replace refuses it. A
// failed replace leaves the target as it was and no file of its own behind.
VYR_API bool vyReplaceFile(const String& ANewFile, const String& ATarget, const String& ABackup);
VYR_API bool vyReplaceFile(const String& ANewFile, const String& ATarget);
// A new empty file beside AFileName with a name no other file has, to be written in full and
// then put in AFileName's place with vyReplaceFile; false when none can be made.
VYR_API bool vyCreateFileBeside(const String& AFileName, String& ATemporaryName);
// The written bytes reach the disk before a name points at them.
VYR_API void vyFlushFile(const String& AFileName);
