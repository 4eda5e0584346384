// Module VYR.Utils.FileSystem: its file streams (see VYR.Utils.FileSystem.Streams.h).
#include "VYR.Utils.FileSystem.Streams.h"

// Opens disk files by name and presents them as streams. Each open by name ends in OpenFile, which
// turns a stream mode into CreateFileW arguments and reports failure as INVALID_HANDLE_VALUE plus
// the thread's last error. Adopt reads that error to build its exception, so no other system call
// should come between the two. The buffered and clipped streams own an inner TVYRFileStream, while
// the temporary one also deletes its file when destroyed.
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
  // fmCreate is a mask, so all its bits must be set. Creating empties an existing file, shuts out
  // other opens (share 0) and ignores AExistingDisposition.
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
  // Leaving the error mode scope may change the last error, so the code saved right after
  // CreateFileW is put back for the caller.
  SetLastError(error);
  return h;
}} // namespace

// ---------------------------------------------------------------------------------------------
// File streams

HANDLE vyFileCreate(const String& AFileName, uint16_t AMode, uint32_t ARights)
{
  return OpenFile(AFileName, AMode, ARights, OPEN_EXISTING);
}

// With AOpenAlways a missing file is created and an existing one keeps its contents.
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
}

// Takes ownership only of a valid handle; on failure FHandle stays INVALID_HANDLE_VALUE. For a
// stream made from a bare handle the message shows an empty name.
void TVYRFileStream::Adopt(HANDLE AHandle)
{
  if (AHandle == INVALID_HANDLE_VALUE)
    throw EFOpenError(L"Cannot open file \"%s\". %s", {FFileName, SysErrorMessage(GetLastError())});
  FHandle = AHandle;
}

TVYRFileStream::~TVYRFileStream()
{
  // The handle is already invalid here when TVYRTemporaryFileStream has closed it.
  if (FHandle != INVALID_HANDLE_VALUE)
    CloseHandle(FHandle);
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
    : TVYRBufferedStream(New<TVYRFileStream>(AFileName, AMode), soOwned, ABufferSize)
{
}

TVYRClippedFileStream::TVYRClippedFileStream(const String& AFileName, int64_t AOffset, int64_t ASize)
    : TVYRSubStream(New<TVYRFileStream>(AFileName, ShareReadWrite), AOffset, ASize, soOwned)
{
}

// The 0 only selects the constructor that takes a finished file name.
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
  // Keeps the base destructor from closing the same handle value a second time.
  FHandle = INVALID_HANDLE_VALUE;
  DeleteFileW(vyLongPath(FFileName).c_str());
}
