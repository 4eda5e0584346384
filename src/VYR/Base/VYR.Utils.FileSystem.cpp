#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "System.DateUtils.h"

#include <algorithm>
#include <atomic>
#include <memory>

VYR_IMPLEMENT_CLASS(TVYRFileStream, THandleStream)
VYR_IMPLEMENT_CLASS(TVYRBufferedFileStream, TVYRBufferedStream)
VYR_IMPLEMENT_CLASS(TVYRClippedFileStream, TVYRSubStream)
VYR_IMPLEMENT_CLASS(TVYRTemporaryFileStream, TVYRFileStream)

namespace
{
constexpr int32_t LongBufferSize = 65535;
constexpr size_t LongPathLimit = 260;
constexpr uint16_t ShareReadWrite = fmOpenRead | fmShareDenyNone;

inline bool IsPathDelim(Char C)
{
  return C == L'\\' || C == L'/';
}

// ":", "\" and "/": where names are split.
inline bool IsNameDelim(Char C)
{
  return C == L':' || C == L'\\' || C == L'/';
}

inline bool IsAsciiAlnum(Char C)
{
  return (C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z') || (C >= L'0' && C <= L'9');
}

// Index of the last name delimiter before AEnd, or -1.
int32_t LastNameDelim(const String& S, size_t AEnd)
{
  for (size_t i = std::min(AEnd, S.size()); i > 0; --i)
    if (IsNameDelim(S[i - 1]))
      return static_cast<int32_t>(i - 1);
  return -1;
}

bool StartsWithText(const String& S, const wchar_t* APrefix)
{
  size_t n = std::wcslen(APrefix);
  return S.size() >= n && CompareStringOrdinal(S.data(), static_cast<int>(n), APrefix, static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// vySameText over parts of strings.
bool SameTextBuf(const Char* A, size_t ALengthA, const Char* B, size_t ALengthB)
{
  if (ALengthA != ALengthB)
    return false;
  if (ALengthA == 0 || std::wmemcmp(A, B, ALengthA) == 0)
    return true;
  return vyCompareStrings(A, B, static_cast<int32_t>(ALengthA), static_cast<int32_t>(ALengthB), true) == 0;
}

// The range [AStart, AEnd) of the extension; false when the name has none.
bool ExtensionRange(const String& AName, bool ADoubleExt, size_t& AStart, size_t& AEnd)
{
  size_t end = AName.size();
  if (vyIsUrlFileName(AName))
  {
    size_t q = AName.rfind(L'?');
    if (q != String::npos)
      end = q;
  }
  auto lastStop = [&](size_t ALimit) -> ptrdiff_t {
    for (size_t i = ALimit; i > 0; --i)
    {
      Char c = AName[i - 1];
      if (c == L' ' || c == L'.' || IsNameDelim(c))
        return static_cast<ptrdiff_t>(i - 1);
    }
    return -1;
  };
  ptrdiff_t dot = lastStop(end);
  if (dot < 0 || AName[dot] != L'.')
    return false;
  if (ADoubleExt)
  {
    ptrdiff_t dot2 = lastStop(static_cast<size_t>(dot));
    if (dot2 >= 0 && AName[dot2] == L'.')
      dot = dot2;
  }
  AStart = static_cast<size_t>(dot);
  AEnd = end;
  return true;
}

bool FileExists(const String& AName)
{
  DWORD attr = GetFileAttributesW(vyLongPath(AName).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Turns off system dialogs for failing drives while it lives. Only the calling thread's mode
// changes: with the process's mode, two threads restoring in crossed order would leave the
// dialogs off for good, and other threads would lose them meanwhile.
class TErrorModeScope
{
public:
  TErrorModeScope()
  {
    if (!SetThreadErrorMode(SEM_FAILCRITICALERRORS, &FOld))
      FOld = GetThreadErrorMode();
  }
  ~TErrorModeScope() { SetThreadErrorMode(FOld, nullptr); }
  TErrorModeScope(const TErrorModeScope&) = delete;
  TErrorModeScope& operator=(const TErrorModeScope&) = delete;

private:
  DWORD FOld = 0;
};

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
    TErrorModeScope silent;
    h = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | ARights, nullptr);
    error = GetLastError();
  }
  SetLastError(error);
  return h;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Paths and file names

void vyClearFilePath(TFilePath& ABuffer)
{
  std::memset(ABuffer, 0, sizeof(ABuffer));
}

void vyClearFileLongPath(TFileLongPath& ABuffer)
{
  std::memset(ABuffer, 0, sizeof(ABuffer));
}

String vyLongPath(const String& AFileName)
{
  if (AFileName.size() < LongPathLimit || StartsWithText(AFileName, L"\\\\?\\"))
    return AFileName;
  // With the prefix the system takes the name literally: normalise it first, so that the
  // prefixed name names the same file as the plain one.
  String full = AFileName;
  std::unique_ptr<wchar_t[]> buf(new wchar_t[LongBufferSize]);
  DWORD n = GetFullPathNameW(AFileName.c_str(), LongBufferSize, buf.get(), nullptr);
  if (n > 0 && n < static_cast<DWORD>(LongBufferSize))
    full.assign(buf.get(), n);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool vyIsUrlFileName(const Char* AText, int32_t ALength)
{
  if (!AText || ALength <= 3)
    return false;
  int32_t i = 0;
  while (i < ALength && IsAsciiAlnum(AText[i]))
    ++i;
  return i + 2 < ALength && AText[i] == L':' && IsPathDelim(AText[i + 1]) && AText[i + 1] == AText[i + 2];
}

bool vyIsUrlFileName(const String& AText)
{
  return vyIsUrlFileName(AText.data(), static_cast<int32_t>(AText.size()));
}

bool vyIsUncFileName(const String& AName)
{
  return AName.size() >= 2 && AName[0] == L'\\' && AName[1] == L'\\';
}

bool vyIsLocalUnixPath(const String& AName)
{
  return AName.find(L'/') != String::npos && !vyIsUrlFileName(AName);
}

bool vyIsRelativeFileName(const String& AName)
{
  return !((AName.size() >= 2 && AName[1] == L':') || vyIsUrlFileName(AName) || vyIsUncFileName(AName));
}

String vyExtractFileScheme(const String& AName)
{
  if (!vyIsUrlFileName(AName))
    return String();
  return AName.substr(0, AName.find(L':'));
}

String vyExtractFilePath(const String& AName)
{
  return AName.substr(0, static_cast<size_t>(LastNameDelim(AName, AName.size()) + 1));
}

String vyExtractFileName(const String& AName)
{
  return AName.substr(static_cast<size_t>(LastNameDelim(AName, AName.size()) + 1));
}

String vyExtractFileDir(const String& AName)
{
  int32_t i = LastNameDelim(AName, AName.size());
  if (i < 0)
    return String();
  // The delimiter stays after a drive or another delimiter (C:\, \\), and at the very start.
  if (i > 0 && IsPathDelim(AName[i]) && !IsNameDelim(AName[i - 1]))
    return AName.substr(0, static_cast<size_t>(i));
  return AName.substr(0, static_cast<size_t>(i + 1));
}

String vyExtractFileDrive(const String& AName)
{
  if (StartsWithText(AName, L"\\\\?\\"))
    return vyExtractFileDrive(AName.substr(4));
  if (AName.size() >= 2 && AName[1] == L':')
    return AName.substr(0, 2);
  if (vyIsUncFileName(AName))
  {
    size_t p = AName.find(L'\\', 2);
    return p == String::npos ? AName : AName.substr(0, p);
  }
  return String();
}

String vyExtractDirName(const String& APath, int32_t ADepth)
{
  if (APath.empty())
    return String();
  size_t s = APath.size(); // 1-based position of the current end
  for (int32_t d = 0; d < ADepth && s > 0; ++d)
  {
    if (IsPathDelim(APath[s - 1]))
      --s;
    s = static_cast<size_t>(LastNameDelim(APath, s) + 1);
  }
  size_t b = s, e = APath.size();
  while (e > b && IsPathDelim(APath[e - 1]))
    --e;
  while (b < e && IsPathDelim(APath[b]))
    ++b;
  return APath.substr(b, e - b);
}

String vyExtractFileDirName(const String& AName)
{
  return vyExtractDirName(vyExtractFileDir(AName), 1);
}

int32_t vyLastDelimiter(const Char* ADelimiters, const Char* AText, int32_t ADelimiterCount, int32_t ALength)
{
  for (int32_t i = ALength; i > 0; --i)
    for (int32_t k = 0; k < ADelimiterCount; ++k)
      if (AText[i - 1] == ADelimiters[k])
        return i;
  return 0;
}

int32_t vyLastDelimiter(const String& ADelimiters, const String& AText)
{
  return vyLastDelimiter(ADelimiters.data(), AText.data(), static_cast<int32_t>(ADelimiters.size()),
      static_cast<int32_t>(AText.size()));
}

String vyIncludeTrailingPathDelimiter(const String& APath)
{
  if (APath.empty() || APath.back() == L'\\')
    return APath;
  return APath + L'\\';
}

String vyExcludeTrailingPathDelimiter(const String& APath)
{
  if (!APath.empty() && APath.back() == L'\\')
    return APath.substr(0, APath.size() - 1);
  return APath;
}

String vyUnixPathToWindows(const String& APath)
{
  String s = APath;
  std::replace(s.begin(), s.end(), L'/', L'\\');
  return s;
}

String vyWindowsPathToUnix(const String& APath)
{
  String s = APath;
  std::replace(s.begin(), s.end(), L'\\', L'/');
  return s;
}

String vyExtractFileExt(const String& AName, bool ADoubleExt)
{
  size_t b, e;
  if (!ExtensionRange(AName, ADoubleExt, b, e))
    return String();
  return AName.substr(b, e - b);
}

String vyChangeFileExt(const String& AName, const String& ANewExt, bool ADoubleExt)
{
  size_t b, e;
  if (!ExtensionRange(AName, ADoubleExt, b, e))
    return AName + ANewExt;
  return AName.substr(0, b) + ANewExt + AName.substr(e);
}

String vyExtractFileFormat(const String& AName)
{
  String ext = vyExtractFileExt(AName);
  return ext.empty() ? String() : AnsiUpperCase(ext.substr(1));
}

String vyExtractFileNameWithoutExt(const String& AName)
{
  String name = vyExtractFileName(AName);
  size_t b, e;
  if (!ExtensionRange(name, false, b, e))
    return name;
  return name.substr(0, b);
}

bool vyIsDoubleExtFile(const String& AName)
{
  return vyExtractFileExt(AName, true) != vyExtractFileExt(AName, false);
}

bool vyIsOurFileEx(const String& AExtList, const String& AExt)
{
  if (AExtList.size() < 3 || AExt.empty())
    return false;
  const size_t n = AExt.size();
  for (size_t i = AExtList.find(L'*'); i != String::npos; i = AExtList.find(L'*', i + 1))
  {
    if (AExtList.size() - i - 1 < n + 1)
      break; // later stars have even fewer characters behind them
    if (AExtList[i + n + 1] == L';' && SameTextBuf(AExtList.data() + i + 1, n, AExt.data(), n))
      return true;
  }
  return false;
}

bool vyIsOurFile(const String& AExtList, const String& AName, bool ADoubleExt)
{
  return vyIsOurFileEx(AExtList, vyExtractFileExt(AName, ADoubleExt));
}

String vyValidateFileName(const String& AName, Char AReplacement)
{
  if (AName.empty())
    return String();
  String s;
  s.reserve(AName.size());
  for (Char c : AName)
  {
    switch (c)
    {
    case L'"':
      s += L'\'';
      break;
    case L'\\':
    case L'<':
    case L'>':
    case L'*':
    case L':':
    case L'?':
    case L'|':
    case L'/':
      if (AReplacement != 0)
        s += AReplacement;
      break;
    default:
      if (c >= 0x20)
        s += c;
      break;
    }
  }
  size_t b = 0, e = s.size();
  while (b < e && s[b] == L' ')
    ++b;
  while (e > b && s[e - 1] == L' ')
    --e;
  e = std::min(e, b + LongPathLimit);
  s = s.substr(b, e - b);
  if (s == L"." || s == L"..")
    s.clear();
  return s;
}

String vyValidateSubPath(const String& APath)
{
  String result;
  result.reserve(APath.size());
  size_t start = 0;
  while (start <= APath.size())
  {
    size_t end = APath.find(L'\\', start);
    if (end == String::npos)
      end = APath.size();
    String part = vyValidateFileName(APath.substr(start, end - start), 0);
    if (!part.empty())
    {
      if (!result.empty())
        result += L'\\';
      result += part;
    }
    start = end + 1;
  }
  if (!result.empty() && !APath.empty() && APath.back() == L'\\')
    result += L'\\';
  return result;
}

String vyValidateFilePath(const String& APath)
{
  String drive = vyExtractFileDrive(APath);
  if (drive.empty())
    return vyValidateSubPath(APath);
  // The drive of a long-path name follows its prefix.
  size_t at = APath.find(drive);
  return drive + L'\\' + vyValidateSubPath(APath.substr(at + drive.size()));
}

bool vyGetMinimalCommonPath(String& APath, const String& AOther)
{
  for (;;)
  {
    if (APath.empty())
      return false;
    if (AOther.size() >= APath.size() && SameTextBuf(AOther.data(), APath.size(), APath.data(), APath.size()))
      return true;
    String shorter = vyExtractFilePath(vyExcludeTrailingPathDelimiter(APath));
    if (shorter.size() >= APath.size())
      return false;
    APath = shorter;
  }
}

String vyRelativeFileName(const String& AName, const String& ABasePath)
{
  String base = vyIncludeTrailingPathDelimiter(ABasePath);
  String common = base;
  if (!vyGetMinimalCommonPath(common, vyExtractFilePath(AName)))
    return AName;
  int32_t up = static_cast<int32_t>(std::count(base.begin() + static_cast<ptrdiff_t>(common.size()), base.end(), L'\\'));
  String root = vyIncludeTrailingPathDelimiter(vyExtractFileDrive(AName));
  if (up > 2 && SameTextBuf(common.data(), common.size(), root.data(), root.size()))
    return AName.size() > 2 ? AName.substr(2) : String();
  String result;
  for (int32_t i = 0; i < up; ++i)
    result += L"..\\";
  return result + AName.substr(common.size());
}

String vyExpandFileName(const String& AName)
{
  String result = AName;
  std::unique_ptr<wchar_t[]> buf(new wchar_t[LongBufferSize]);
  if (AName.find(L".\\") != String::npos)
  {
    DWORD n = GetFullPathNameW(AName.c_str(), LongBufferSize, buf.get(), nullptr);
    if (n > 0 && n < static_cast<DWORD>(LongBufferSize))
      result.assign(buf.get(), n);
  }
  if (result.find(L'~') != String::npos)
  {
    DWORD n = GetLongPathNameW(vyLongPath(result).c_str(), buf.get(), LongBufferSize);
    if (n > 0 && n < static_cast<DWORD>(LongBufferSize))
      result = vySimplifyLongFileName(String(buf.get(), n));
    else
    {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW(vyLongPath(result).c_str(), &fd);
      if (h != INVALID_HANDLE_VALUE)
      {
        FindClose(h);
        result = vyExtractFilePath(result) + fd.cFileName;
      }
    }
  }
  return result;
}

String vyExpandEnvironmentStrings(const String& AText)
{
  std::unique_ptr<wchar_t[]> buf(new wchar_t[LongBufferSize]);
  DWORD n = ExpandEnvironmentStringsW(AText.c_str(), buf.get(), LongBufferSize);
  if (n == 0 || n > static_cast<DWORD>(LongBufferSize))
    return AText;
  return String(buf.get()); // n counts the terminator
}

String vySimplifyLongFileName(const String& AName)
{
  if (StartsWithText(AName, L"\\\\?\\UNC\\"))
    return L"\\\\" + AName.substr(8);
  if (StartsWithText(AName, L"\\\\?\\"))
    return AName.substr(4);
  return AName;
}

String vyGetShortFileName(const String& AName)
{
  std::unique_ptr<wchar_t[]> buf(new wchar_t[LongBufferSize]);
  DWORD n = GetShortPathNameW(vyLongPath(AName).c_str(), buf.get(), LongBufferSize);
  if (n == 0 || n >= static_cast<DWORD>(LongBufferSize))
    return AName;
  return vySimplifyLongFileName(String(buf.get(), n));
}

int32_t vyCompareFileNames(const String& A, const String& B)
{
  int32_t la = LastNameDelim(A, A.size()) + 1;
  int32_t lb = LastNameDelim(B, B.size()) + 1;
  int32_t r = vyLogicalCompare(A.data(), B.data(), la, lb, true);
  if (r == 0)
    r = vyLogicalCompare(A.data() + la, B.data() + lb, static_cast<int32_t>(A.size()) - la, static_cast<int32_t>(B.size()) - lb, true);
  return r;
}

String vyGetCurrentDir()
{
  std::unique_ptr<wchar_t[]> buf(new wchar_t[LongBufferSize]);
  DWORD n = GetCurrentDirectoryW(LongBufferSize, buf.get());
  if (n == 0 || n >= static_cast<DWORD>(LongBufferSize))
    return String();
  return vyIncludeTrailingPathDelimiter(String(buf.get(), n));
}

bool vySetCurrentDir(const String& APath)
{
  return SetCurrentDirectoryW(APath.c_str()) != FALSE;
}

String vyTempPath()
{
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH)
    RaiseLastOSError();
  return vyIncludeTrailingPathDelimiter(String(buf, n));
}

String vyTempFileName(const String& APrefix)
{
  wchar_t buf[MAX_PATH + 1];
  if (GetTempFileNameW(vyTempPath().c_str(), APrefix.c_str(), 0, buf) == 0)
    RaiseLastOSError();
  return buf;
}

String vySelfExeName()
{
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;)
  {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      return String();
    if (n < buf.size())
      return String(buf.data(), n);
    if (buf.size() >= static_cast<size_t>(LongBufferSize))
      return String();
    buf.resize(LongBufferSize);
  }
}

String vySelfPath()
{
  return vyExtractFilePath(vySelfExeName());
}

String vyGetFreeFileName(const String& AName)
{
  if (!FileExists(AName))
    return AName;
  String ext = vyExtractFileExt(AName);
  size_t b, e;
  String stem = ExtensionRange(AName, false, b, e) ? AName.substr(0, b) : AName;
  String tail = ExtensionRange(AName, false, b, e) ? AName.substr(b) : String();
  for (int32_t i = 2;; ++i)
  {
    String candidate = stem + L" (" + IntToStr(i) + L")" + tail;
    if (!FileExists(candidate))
      return candidate;
  }
}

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
// File operations

VYR_IMPLEMENT_CLASS(TVYRFindFileInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRSearch, TObject)
VYR_IMPLEMENT_CLASS_F(TVYRSearchPaths, TVYRLockablePersistent, &PlainFactory<TVYRSearchPaths>)

namespace
{
// Local time through the DOS date form, as the file dates of the library have always been.
TDateTime FileTimeToLocalDateTime(const FILETIME& ATime)
{
  FILETIME local;
  WORD date, time;
  if (!FileTimeToLocalFileTime(&ATime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  try
  {
    return FileDateToDateTime(static_cast<int32_t>(MAKELONG(time, date)));
  }
  catch (const EConvertError&)
  {
    return 0;
  }
}

// The folder with its delimiter; an empty folder stays empty and means the current one.
String FolderOf(const String& APath)
{
  return vyIncludeTrailingPathDelimiter(APath);
}

// The search functions put in place of the system's; nil for the system's own.
std::atomic<const TVYRFindFileFunctions*> FindFunctionsInPlace{nullptr};

// Whether a walk may enter the folder of the current entry, which lies ADepth + 1 levels below
// the folder the walk started in.
bool MayEnter(const TVYRFindFileInfo* AInfo, int32_t ADepth, bool AFollowLinks)
{
  return ADepth < vyMaxFolderDepth && (AFollowLinks || !AInfo->IsLink());
}

// The enumeration of one folder as a scope: whatever leaves it, the search is closed.
class TFindScope
{
public:
  TFindScope() = default;
  ~TFindScope() { vyFindFileClose(Info); }
  TFindScope(const TFindScope&) = delete;
  TFindScope& operator=(const TFindScope&) = delete;

  TVYRFindFileInfo* Info = nullptr;
};

template <class F>
void ForEachEntry(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects, F&& AProc)
{
  TFindScope find;
  if (!vyFindFileFirstMasked(APath, AExtList, AMask, AFileObjects, find.Info))
    return;
  do
  {
    if (!AProc(find.Info))
      return;
  } while (vyFindFileNext(find.Info));
}

} // namespace

bool vyDeleteDirectoryEntry(TVYRFindFileInfo* AInfo, bool ARecursive)
{
  const String name = AInfo->GetFullFileName();
  if (AInfo->FileObject() == ffoFile)
    return vyDeleteFile(name);
  if (!ARecursive)
    return true;
  // Entering a link would delete the files of the folder it points to.
  if (AInfo->IsLink())
    return vyDeleteDirectory(name);
  return vyDeleteDirectoryFull(name, true);
}

TVYRFileStat TVYRFileStat::Create(const String& AName)
{
  TVYRFileStat stat;
  stat.Init(AName);
  return stat;
}

bool TVYRFileStat::Init(const String& AName)
{
  Reset();
  if (AName.empty())
    return false;
  WIN32_FIND_DATAW data;
  HANDLE h;
  DWORD error;
  {
    TErrorModeScope silent;
    h = FindFirstFileW(vyLongPath(AName).c_str(), &data);
    error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE)
  {
    SetLastError(error);
    return false;
  }
  FindClose(h);
  Init(data);
  return true;
}

void TVYRFileStat::Init(const WIN32_FIND_DATAW& AFindData)
{
  Attributes = AFindData.dwFileAttributes;
  CreationTime = FileTimeToLocalDateTime(AFindData.ftCreationTime);
  LastAccessTime = FileTimeToLocalDateTime(AFindData.ftLastAccessTime);
  LastWriteTime = FileTimeToLocalDateTime(AFindData.ftLastWriteTime);
  Size = static_cast<int64_t>((static_cast<uint64_t>(AFindData.nFileSizeHigh) << 32) | AFindData.nFileSizeLow);
}

void TVYRFileStat::Reset()
{
  *this = TVYRFileStat();
}

uint32_t vyFileGetAttr(const String& AName)
{
  if (AName.empty())
    return INVALID_FILE_ATTRIBUTES;
  DWORD attr, error;
  {
    TErrorModeScope silent;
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

bool vyFileExists(const String& AName)
{
  uint32_t attr;
  return vyFileGetAttr(AName, attr) && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool vyDirectoryExists(const String& AName)
{
  uint32_t attr;
  return vyFileGetAttr(AName, attr) && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

int64_t vyFileSize(const String& AName)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AName.empty() && GetFileAttributesExW(vyLongPath(AName).c_str(), GetFileExInfoStandard, &data))
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  int64_t size = 0;
  return vyFindFile(AName, size) ? size : 0;
}

int32_t vyFileGetLastWriteTime(const String& AName)
{
  return DateTimeToFileDate(TVYRFileStat::Create(AName).LastWriteTime);
}

bool vyFileSetLastWriteTime(const String& AName, int32_t AAge)
{
  if (AName.empty())
    return false;
  if (AAge == 0)
    AAge = DateTimeToFileDate(Now());
  return FileSetDate(vyLongPath(AName), AAge) == 0;
}

bool vyCopyFile(const String& ASource, const String& ATarget, bool AFailIfExists)
{
  return CopyFileW(vyLongPath(ASource).c_str(), vyLongPath(ATarget).c_str(), AFailIfExists);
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
  // The system refuses to replace a read-only file; the target's own attributes come back
  // afterwards, as part of its identity.
  const uint32_t blocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const String target = vyLongPath(ATarget);
  const bool cleared = (attr & blocking) != 0 && SetFileAttributesW(target.c_str(), attr & ~blocking);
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
  if (cleared)
    SetFileAttributesW(target.c_str(), attr);
  SetLastError(error);
  return done;
}

bool vyReplaceFile(const String& ANewFile, const String& ATarget)
{
  return vyReplaceFile(ANewFile, ATarget, String());
}

bool vyDeleteFile(const String& AName)
{
  return !AName.empty() && DeleteFileW(vyLongPath(AName).c_str());
}

bool vyDeleteFiles(TVYRStringList* AList)
{
  bool all = true;
  for (int32_t i = 0; AList && i < AList->GetCount(); ++i)
    if (!vyDeleteFile(AList->GetString(i)))
      all = false;
  return all;
}

bool vyDeleteDirectory(const String& APath)
{
  return !APath.empty() && RemoveDirectoryW(vyLongPath(APath).c_str());
}

bool vyDeleteDirectoryFull(const String& APath, bool ARecursive)
{
  if (APath.empty())
    return false;
  const String path = FolderOf(APath);
  ForEachEntry(path, String(), L"*", ffoAll, [&](TVYRFindFileInfo* AInfo) { return vyDeleteDirectoryEntry(AInfo, ARecursive); });
  return vyDeleteDirectory(path);
}

bool vyMakePath(const String& APath)
{
  if (APath.empty())
    return false;
  try
  {
    return ForceDirectories(vyLongPath(APath));
  }
  catch (const Exception&)
  {
    return false;
  }
}

bool vyMakePathForFileName(const String& AName)
{
  return vyMakePath(vyExtractFilePath(AName));
}

namespace
{
// ADepth: how many levels ASource lies below the folder the copy started in.
bool CopyDirectoryContent(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks, int32_t ADepth)
{
  bool result = vyDirectoryExists(ASource);
  const String source = FolderOf(ASource);
  const String target = FolderOf(ATarget);
  ForEachEntry(source, String(), AMask, ffoAll, [&](TVYRFindFileInfo* AInfo) {
    const bool folder = AInfo->FileObject() == ffoFolder;
    if (folder && ARecursive && !AFollowLinks && AInfo->IsLink())
      return true;
    result = vyMakePath(target);
    if (result)
    {
      if (!folder)
        result = vyCopyFile(AInfo->GetFullFileName(), target + AInfo->FileName(), false);
      else if (ARecursive)
        result = MayEnter(AInfo, ADepth, AFollowLinks) &&
            CopyDirectoryContent(AInfo->GetFullFileName(), target + AInfo->FileName(), AMask, true, AFollowLinks, ADepth + 1);
    }
    return result;
  });
  return result;
}
} // namespace

bool vyCopyDirectoryContent(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks)
{
  return CopyDirectoryContent(ASource, ATarget, AMask, ARecursive, AFollowLinks, 0);
}

bool vyCopyDirectory(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive, bool AFollowLinks)
{
  const String name = vyExtractFileName(vyExcludeTrailingPathDelimiter(ASource));
  return CopyDirectoryContent(ASource, FolderOf(ATarget) + name, AMask, ARecursive, AFollowLinks, 0);
}

// ---------------------------------------------------------------------------------------------
// Directory enumeration

TVYRFindFileInfo::TVYRFindFileInfo(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects)
    : FPath(FolderOf(APath)), FExtList(AExtList), FFileObjects(AFileObjects)
{
}

TVYRFindFileInfo::~TVYRFindFileInfo()
{
  if (FSearchHandle == INVALID_HANDLE_VALUE)
    return;
  if (FFindFunctions)
    FFindFunctions->FindClose(FSearchHandle);
  else
    FindClose(FSearchHandle);
}

const TVYRFindFileFunctions* vySetFindFileFunctions(const TVYRFindFileFunctions* AFunctions)
{
  return FindFunctionsInPlace.exchange(AFunctions, std::memory_order_acq_rel);
}

bool TVYRFindFileInfo::Check()
{
  FFileStat.Reset();
  FFileName = FFindData.cFileName;
  FFileObject = (FFindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ffoFolder : ffoFile;
  if (IsInternal() || !FFileObjects.Contains(FFileObject))
    return false;
  return FFileObject == ffoFolder || FExtList.empty() || vyIsOurFileEx(FExtList, vyExtractFileExt(FFileName));
}

bool TVYRFindFileInfo::IsInternal() const
{
  const wchar_t* name = FFindData.cFileName;
  return (FFindData.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool TVYRFindFileInfo::IsLink() const
{
  return (FFindData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int64_t TVYRFindFileInfo::GetFileSize() const
{
  return static_cast<int64_t>((static_cast<uint64_t>(FFindData.nFileSizeHigh) << 32) | FFindData.nFileSizeLow);
}

const TVYRFileStat& TVYRFindFileInfo::GetFileStat()
{
  if (FFileStat.Attributes == INVALID_FILE_ATTRIBUTES)
    FFileStat.Init(FFindData);
  return FFileStat;
}

bool vyFindFileFirstMasked(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    TVYRFindFileInfo*& AInfo)
{
  AInfo = nullptr;
  if (AFileObjects.IsEmpty())
    return false;
  TFreeGuard<TVYRFindFileInfo> info(New<TVYRFindFileInfo>(APath, AExtList, AFileObjects));
  const TVYRFindFileFunctions* functions = FindFunctionsInPlace.load(std::memory_order_acquire);
  HANDLE h;
  DWORD error;
  {
    TErrorModeScope silent;
    const String pattern = vyLongPath(info->Path() + AMask);
    h = functions ? functions->FindFirst(pattern.c_str(), &info->FindData()) : FindFirstFileW(pattern.c_str(), &info->FindData());
    error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE)
  {
    SetLastError(error);
    return false;
  }
  info->SetFindFunctions(functions);
  info->SetSearchHandle(h);
  if (info->Check())
  {
    AInfo = info.Release();
    return true;
  }
  AInfo = info.Release();
  return vyFindFileNext(AInfo);
}

bool vyFindFileFirst(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo)
{
  return vyFindFileFirstMasked(APath, AExtList, L"*", AFileObjects, AInfo);
}

bool vyFindFileFirst(const String& APath, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo)
{
  return vyFindFileFirstMasked(APath, String(), L"*", AFileObjects, AInfo);
}

bool vyFindFileNext(TVYRFindFileInfo*& AInfo)
{
  if (!AInfo)
    return false;
  const TVYRFindFileFunctions* functions = AInfo->FindFunctions();
  while (functions ? functions->FindNext(AInfo->SearchHandle(), &AInfo->FindData())
                   : FindNextFileW(AInfo->SearchHandle(), &AInfo->FindData()))
    if (AInfo->Check())
      return true;
  DWORD error = GetLastError();
  vyFindFileClose(AInfo);
  SetLastError(error);
  return false;
}

void vyFindFileClose(TVYRFindFileInfo*& AInfo)
{
  FreeAndNil(AInfo);
}

bool vyFindFile(const String& AName, String& AFullName, int64_t& ASize)
{
  TFindScope find;
  if (AName.empty() || !vyFindFileFirstMasked(vyExtractFilePath(AName), String(), vyExtractFileName(AName), {ffoFile}, find.Info))
    return false;
  AFullName = find.Info->GetFullFileName();
  ASize = find.Info->GetFileSize();
  return true;
}

bool vyFindFile(const String& AName, String& AFullName)
{
  int64_t size;
  return vyFindFile(AName, AFullName, size);
}

bool vyFindFile(const String& AName, int64_t& ASize)
{
  String name;
  return vyFindFile(AName, name, ASize);
}

bool vyFindFile(const String& AName)
{
  String name;
  int64_t size;
  return vyFindFile(AName, name, size);
}

namespace
{
// ADepth: how many levels APath lies below the folder the enumeration started in.
void EnumFiles(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks, int32_t ADepth)
{
  const String path = FolderOf(APath);
  if (ARecursive)
    ForEachEntry(path, String(), L"*", {ffoFolder}, [&](TVYRFindFileInfo* AInfo) {
      if (MayEnter(AInfo, ADepth, AFollowLinks))
        EnumFiles(AInfo->GetFullFileName(), AExtList, AMask, AFileObjects, AProc, true, AFollowLinks, ADepth + 1);
      return true;
    });
  ForEachEntry(path, AExtList, AMask, AFileObjects, [&](TVYRFindFileInfo* AInfo) {
    AProc(AInfo);
    return true;
  });
}
} // namespace

void vyEnumFiles(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks)
{
  EnumFiles(APath, AExtList, AMask, AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects, const TVYREnumFileProc& AProc,
    bool ARecursive, bool AFollowLinks)
{
  EnumFiles(APath, AExtList, L"*", AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, TVYRFindFileObjects AFileObjects, const TVYREnumFileProc& AProc, bool ARecursive,
    bool AFollowLinks)
{
  EnumFiles(APath, String(), L"*", AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, const String& AExtList, IStringReceiver* AReceiver)
{
  if (!AReceiver)
    return;
  vyEnumFiles(APath, AExtList, L"*", {ffoFile}, [AReceiver](TVYRFindFileInfo* AInfo) { AReceiver->Receive(AInfo->GetFullFileName()); }, false);
}

// ---------------------------------------------------------------------------------------------
// File search

TVYRSearch::TVYRSearch(IStringReceiver* AReceiver) : FReceiver(AReceiver) {}

void TVYRSearch::Start(bool ARecursive)
{
  FRecursive = ARecursive;
  FActive = true;
  // Not active any more once it returns, whatever ended it.
  TLeaveGuard stop([this] { Stop(); });
  try
  {
    ScanDirectory(FPath, 0);
  }
  catch (const EAbort&)
  {
    // A requested stop, not a failure.
  }
}

bool TVYRSearch::CanScanDirectory(const String& ADir)
{
  bool canProcess = true;
  if (FOnDirFilter)
    FOnDirFilter(this, ADir, canProcess);
  return canProcess;
}

void TVYRSearch::ScanDirectory(const String& ADir, int32_t ADepth)
{
  if (!FActive || !CanScanDirectory(ADir))
    return;
  TFreeGuard<TVYRStringList> folders(FRecursive ? New<TVYRStringList>() : nullptr);
  const TVYRFindFileObjects kinds = FRecursive ? ffoAll : TVYRFindFileObjects{ffoFile};
  ForEachEntry(ADir, FExtList, L"*", kinds, [&](TVYRFindFileInfo* AInfo) {
    if (AInfo->FileObject() == ffoFile)
    {
      if (FReceiver)
        FReceiver->Receive(AInfo->GetFullFileName());
    }
    else if (MayEnter(AInfo, ADepth, FFollowLinks))
      folders->Add(AInfo->GetFullFileName() + L"\\");
    return FActive.load();
  });
  if (!FActive || !FRecursive)
    return;
  folders->SortLogical();
  for (int32_t i = 0; i < folders->GetCount() && FActive; ++i)
    ScanDirectory(folders->GetString(i), ADepth + 1);
}

// ---------------------------------------------------------------------------------------------
// Search paths

TVYRSearchPaths::TVYRSearchPaths() : FList(New<TVYRStringList>()) {}

TVYRSearchPaths::TVYRSearchPaths(const TNotifyEvent& AOnChange) : TVYRSearchPaths()
{
  FOnChange = AOnChange;
}

TVYRSearchPaths::~TVYRSearchPaths()
{
  FreeAndNil(FList);
}

void TVYRSearchPaths::Add(const String& APath, bool ARecursive)
{
  FList->Add(vyIncludeTrailingPathDelimiter(APath), static_cast<int64_t>(ARecursive));
  Changed(apcStruct);
}

void TVYRSearchPaths::Assign(const String& AText)
{
  TUpdateGuard<TVYRSearchPaths> update(this);
  Clear();
  size_t start = 0;
  while (start <= AText.size())
  {
    size_t end = AText.find(L';', start);
    if (end == String::npos)
      end = AText.size();
    if (end > start)
      Add(AText.substr(start + 1, end - start - 1), AText[start] != L'0');
    start = end + 1;
  }
}

String TVYRSearchPaths::ToString() const
{
  String text;
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    if (i > 0)
      text += L';';
    text += GetRecursive(i) ? L'1' : L'0';
    text += FList->GetString(i);
  }
  return text;
}

void TVYRSearchPaths::Clear()
{
  FList->Clear();
  Changed(apcStruct);
}

void TVYRSearchPaths::Delete(int32_t AIndex)
{
  FList->Delete(AIndex);
  Changed(apcStruct);
}

void TVYRSearchPaths::SetPath(int32_t AIndex, const String& APath)
{
  FList->SetString(AIndex, vyIncludeTrailingPathDelimiter(APath));
  Changed(apcStruct);
}

bool TVYRSearchPaths::GetRecursive(int32_t AIndex) const
{
  return FList->GetObject(AIndex) != nullptr;
}

void TVYRSearchPaths::SetRecursive(int32_t AIndex, bool AValue)
{
  if (!FList->IsValid(AIndex) || GetRecursive(AIndex) == AValue)
    return;
  FList->SetObject(AIndex, reinterpret_cast<TObject*>(static_cast<intptr_t>(AValue)));
  Changed(apcStruct);
}

bool TVYRSearchPaths::Contains(const String& APath) const
{
  const String path = vyIncludeTrailingPathDelimiter(APath);
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    const String entry = FList->GetString(i);
    if (GetRecursive(i) ? vyBeginsWith(path, entry, true) : vySameText(path, entry))
      return true;
  }
  return false;
}

bool TVYRSearchPaths::ContainsPathPart(const String& APath) const
{
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    const String entry = FList->GetString(i);
    if (vyBeginsWith(APath, entry, true) || vyBeginsWith(entry, APath, true))
      return true;
  }
  return false;
}

TVYRStringList* TVYRSearchPaths::CreatePathList() const
{
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  for (int32_t i = 0; i < FList->GetCount(); ++i)
    list->Add(FList->GetString(i));
  return list.Release();
}

void TVYRSearchPaths::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSearchPaths*>(ASource))
  {
    FList->Clear();
    for (int32_t i = 0; i < source->GetCount(); ++i)
      FList->Add(source->GetPath(i), static_cast<int64_t>(source->GetRecursive(i)));
    Changed(apcStruct);
  }
  else
    inherited::DoAssign(ASource);
}

void TVYRSearchPaths::DoChanged(const TVYRPersistentChanges&)
{
  if (FOnChange)
    FOnChange(this);
}
