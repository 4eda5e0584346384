// Module VYR.Utils.FileSystem: its file streams (see VYR.Utils.FileSystem.Streams.h).
#include "VYR.Utils.FileSystem.Streams.h"

#include <atomic>

VYR_IMPLEMENT_CLASS(TVYRFileStream, THandleStream)
VYR_IMPLEMENT_CLASS(TVYRBufferedFileStream, TVYRBufferedStream)
VYR_IMPLEMENT_CLASS(TVYRClippedFileStream, TVYRSubStream)
VYR_IMPLEMENT_CLASS(TVYRTemporaryFileStream, TVYRFileStream)

namespace
{
constexpr uint16_t ShareReadWrite = fmOpenRead | fmShareDenyNone;

HANDLE OpenFile(const String& AFileName, uint16_t AMode, uint32_t ARights, DWORD AExistingDisposition)
{
  DWORD access, share, disposition;
  if ((AMode & fmCreate) == fmCreate)
  {
    access = GENERIC_READ | GENERIC_WRITE;
    share = 0;
    disposition = CREATE_ALWAYS;
  }
  else
  {
    access = FileModeAccess(AMode);
    share = FileModeShare(AMode);
    disposition = AExistingDisposition;
  }
  String name = vyLongPath(AFileName);
  HANDLE h;
  DWORD error;
  {
    TVYRErrorModeScope silent;
    h = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | ARights, nullptr);
    error = GetLastError();
  }
  SetLastError(error);
  return h;
}} // namespace

// ---------------------------------------------------------------------------------------------
// File streams

HANDLE vyFileCreate(const String& AFileName, uint16_t AMode, uint32_t ARights)
{
  return OpenFile(AFileName, AMode, ARights, OPEN_EXISTING);
}

HANDLE vyFileOpen(const String& AFileName, uint16_t AMode, uint32_t ARights, bool AOpenAlways)
{
  return OpenFile(AFileName, AMode, ARights, AOpenAlways ? OPEN_ALWAYS : OPEN_EXISTING);
}

TVYRFileStream::TVYRFileStream(HANDLE AHandle) : THandleStream(INVALID_HANDLE_VALUE)
{
  Adopt(AHandle);
}

TVYRFileStream::TVYRFileStream(const String& AFileName, uint16_t AMode) : TVYRFileStream(AFileName, AMode, 0) {}

TVYRFileStream::TVYRFileStream(const String& AFileName, uint16_t AMode, uint32_t ARights)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(AFileName)
{
  Adopt(vyFileCreate(AFileName, AMode, ARights));
  // A file just opened by name has its own pointer, at the start.
  FPointer = 0;
}

void TVYRFileStream::Adopt(HANDLE AHandle)
{
  if (AHandle == INVALID_HANDLE_VALUE)
    throw EFOpenError(L"Cannot open file \"%s\". %s", {FFileName, SysErrorMessage(GetLastError())});
  FHandle = AHandle;
}

TVYRFileStream::~TVYRFileStream()
{
  if (FHandle != INVALID_HANDLE_VALUE)
    CloseHandle(FHandle);
}

int32_t TVYRFileStream::Transferred(int32_t ACount, int32_t ADone)
{
  // Nothing moved for a count asked: the call may have failed, and the pointer is not known.
  if (FPointer >= 0 && ACount > 0)
    FPointer = ADone > 0 ? FPointer + ADone : -1;
  return ADone;
}

int32_t TVYRFileStream::Read(void* ABuffer, int32_t ACount)
{
  return Transferred(ACount, inherited::Read(ABuffer, ACount));
}

int32_t TVYRFileStream::Write(const void* ABuffer, int32_t ACount)
{
  return Transferred(ACount, inherited::Write(ABuffer, ACount));
}

int64_t TVYRFileStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  if (FPointer >= 0 && ((AOrigin == soBeginning && AOffset == FPointer) || (AOrigin == soCurrent && AOffset == 0)))
    return FPointer;
  FPointer = inherited::Seek(AOffset, AOrigin);
  return FPointer;
}

int64_t TVYRFileStream::Size()
{
  LARGE_INTEGER size;
  if (GetFileSizeEx(FHandle, &size))
    return size.QuadPart;
  return inherited::Size();
}

bool TVYRFileStream::GetFileName(TStream* AStream, String& AFileName)
{
  TStream* inner = TVYRStreamWrapper::Unwrap(AStream);
  if (auto* vyr = dynamic_cast<TVYRFileStream*>(inner))
  {
    AFileName = vyr->FileName();
    return true;
  }
  if (auto* file = dynamic_cast<TFileStream*>(inner))
  {
    AFileName = file->FileName();
    return true;
  }
  AFileName.clear();
  return false;
}

TVYRBufferedFileStream::TVYRBufferedFileStream(const String& AFileName, uint16_t AMode, int32_t ABufferSize)
    : TVYRBufferedStream(New<TVYRFileStream>(AFileName, AMode), soOwned, ABufferSize),
      FReadOnly((AMode & fmCreate) != fmCreate && (AMode & 3) == fmOpenRead)
{
}

int64_t TVYRBufferedFileStream::Size()
{
  if (!FReadOnly)
    return inherited::Size();
  if (FKnownSize < 0)
    FKnownSize = inherited::Size();
  return FKnownSize;
}

int32_t TVYRBufferedFileStream::Read(void* ABuffer, int32_t ACount)
{
  const int32_t result = inherited::Read(ABuffer, ACount);
  if (FReadOnly && FKnownSize >= 0 && inherited::Seek(0, soCurrent) >= FKnownSize)
    FKnownSize = -1;
  return result;
}

int64_t TVYRBufferedFileStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  // A question for the position (soCurrent, 0) moves nothing and measures nothing.
  if (FReadOnly && FKnownSize >= 0 && !(AOrigin == soCurrent && AOffset == 0))
  {
    const int64_t target = AOrigin == soBeginning ? AOffset : inherited::Seek(0, soCurrent) + AOffset;
    if (AOrigin == soEnd || target >= FKnownSize)
      FKnownSize = -1;
  }
  return inherited::Seek(AOffset, AOrigin);
}

int32_t TVYRBufferedFileStream::Write(const void* ABuffer, int32_t ACount)
{
  // Bytes written (kept in the block until a write-out, which a read-only file refuses) count
  // in the size again as they do for any buffered stream.
  FReadOnly = false;
  FKnownSize = -1;
  return inherited::Write(ABuffer, ACount);
}

void TVYRBufferedFileStream::SetSize(int64_t ANewSize)
{
  FReadOnly = false;
  FKnownSize = -1;
  inherited::SetSize(ANewSize);
}

TVYRClippedFileStream::TVYRClippedFileStream(const String& AFileName, int64_t AOffset, int64_t ASize)
    : TVYRSubStream(New<TVYRFileStream>(AFileName, ShareReadWrite), AOffset, ASize, soOwned)
{
}

TVYRTemporaryFileStream::TVYRTemporaryFileStream(const String& APrefix) : TVYRTemporaryFileStream(vyTempFileName(APrefix), 0) {}

// The name was made by creating the file: it must not stay behind when it cannot be opened. The
// guard is a temporary of the base's initialiser, so it lives exactly as long as that call.
TVYRTemporaryFileStream::TVYRTemporaryFileStream(const String& AFileName, int)
    : TVYRFileStream((TFailureGuard([&AFileName] { DeleteFileW(vyLongPath(AFileName).c_str()); }), AFileName), fmCreate)
{
}

TVYRTemporaryFileStream::~TVYRTemporaryFileStream()
{
  // The file goes only once its handle is closed; a failed delete is ignored.
  if (FHandle != INVALID_HANDLE_VALUE)
    CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
  DeleteFileW(vyLongPath(FFileName).c_str());
}

// ---------------------------------------------------------------------------------------------
// Single files: attributes, moves and replacement

uint32_t vyFileGetAttr(const String& AName)
{
  if (AName.empty())
    return INVALID_FILE_ATTRIBUTES;
  DWORD attr, error;
  {
    TVYRErrorModeScope silent;
    attr = GetFileAttributesW(vyLongPath(AName).c_str());
    error = GetLastError();
  }
  SetLastError(error);
  return attr;
}

bool vyFileGetAttr(const String& AName, uint32_t& AAttr)
{
  AAttr = vyFileGetAttr(AName);
  return AAttr != INVALID_FILE_ATTRIBUTES;
}

bool vyFileSetAttr(const String& AName, uint32_t AAttr)
{
  return !AName.empty() && SetFileAttributesW(vyLongPath(AName).c_str(), AAttr);
}

bool vyMoveFile(const String& ASource, const String& ATarget)
{
  return MoveFileW(vyLongPath(ASource).c_str(), vyLongPath(ATarget).c_str());
}

namespace
{
// A name beside ATarget that no file has yet, for the replaced file while the system swaps the
// two. Without a backup name the system moves the target aside under a temporary name of its own,
// which a failed replace leaves behind.
String ReplaceBackupName(const String& ATarget)
{
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    String name = ATarget + L"." + IntToHex(GetCurrentProcessId(), 1) + IntToHex(++counter, 1) + L".old";
    if (GetFileAttributesW(vyLongPath(name).c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
      return name;
  }
  return String();
}
} // namespace

bool vyReplaceFile(const String& ANewFile, const String& ATarget, const String& ABackup)
{
  uint32_t attr;
  if (!vyFileGetAttr(ATarget, attr))
    return vyMoveFile(ANewFile, ATarget);
  if (attr & FILE_ATTRIBUTE_DIRECTORY)
  {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const String ownBackup = ABackup.empty() ? ReplaceBackupName(ATarget) : String();
  if (ABackup.empty() && ownBackup.empty())
  {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  // A read-only target is refused, as the system's replace refuses it: a caller that means to
  // overwrite one clears its attribute first.
  const String target = vyLongPath(ATarget);
  const String backup = vyLongPath(ABackup.empty() ? ownBackup : ABackup);
  const bool done = ReplaceFileW(target.c_str(), vyLongPath(ANewFile).c_str(), backup.c_str(), 0, nullptr, nullptr);
  DWORD error = GetLastError();
  // Replaced but not yet put in place (the system's "unable to move replacement 2"): the target
  // waits under the backup name and goes back.
  if (!done && GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES)
    MoveFileW(backup.c_str(), target.c_str());
  if (!ownBackup.empty())
    DeleteFileW(backup.c_str());
  // The target keeps its hidden and system attributes, which the system's replace need not
  // carry over (Wine's does not).
  if (done && (attr & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    SetFileAttributesW(target.c_str(), attr);
  SetLastError(error);
  return done;
}

bool vyReplaceFile(const String& ANewFile, const String& ATarget)
{
  return vyReplaceFile(ANewFile, ATarget, String());
}

bool vyCreateFileBeside(const String& AFileName, String& ATemporaryName)
{
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    ATemporaryName = AFileName + L"." + IntToHex(GetCurrentProcessId(), 1) + IntToHex(++counter, 1) +
        IntToHex(GetTickCount(), 1) + L".tmp";
    HANDLE handle = CreateFileW(vyLongPath(ATemporaryName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
      CloseHandle(handle);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

void vyFlushFile(const String& AFileName)
{
  HANDLE handle = CreateFileW(vyLongPath(AFileName).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return;
  FlushFileBuffers(handle);
  CloseHandle(handle);
}
