// Module VYR.Utils.FileSystem: file names and paths (see VYR.Utils.FileSystem.Paths.h).
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// In characters. It bounds the retries in GetSystemText, the environment expansion and the buffer
// for the program's own name.
constexpr int32_t LongBufferSize = 65535;
// MAX_PATH counts the terminator, so a name of 259 characters still goes to the system plain and
// one of 260 needs the prefix. vyValidateFileName also cuts names to this length.
constexpr size_t LongPathLimit = 260;

inline bool IsPathDelim(Char C)
{
  return C == L'\\' || C == L'/';
}

// What a system routine of the GetFullPathName kind writes into the buffer AGet(buffer, size)
// gives it: such a routine answers the length without the terminator, or the size it needs when
// the buffer is short, or 0 on failure. A buffer on the stack serves nearly every name, so the
// common call allocates nothing (a 128 KB buffer per call cost more than the call itself).
// False when the routine fails or a name longer than the system's limit comes back.
template <class TGet>
bool GetSystemText(TGet AGet, String& AResult)
{
  // AResult is written only on the paths that return true. vyLongPath and vyExpandFileName depend
  // on this: they preload it with the plain name and ignore the return value.
  wchar_t small[MAX_PATH + 1];
  DWORD n = AGet(small, static_cast<DWORD>(std::size(small)));
  if (n == 0)
    return false;
  // On success the length excludes the terminator and is below the buffer size; a short buffer
  // yields the needed size with the terminator, which is never below it.
  if (n < std::size(small))
  {
    AResult.assign(small, n);
    return true;
  }
  // The answer can grow between the calls (another thread changing the current folder): one
  // more try, then give up.
  std::vector<wchar_t> big;
  for (int attempt = 0; attempt < 2 && n < static_cast<DWORD>(LongBufferSize); ++attempt)
  {
    big.resize(n);
    n = AGet(big.data(), static_cast<DWORD>(big.size()));
    if (n == 0)
      return false;
    if (n < big.size())
    {
      AResult.assign(big.data(), n);
      return true;
    }
  }
  return false;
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
  // Finds the last character that can end the search: a dot, a space or a name delimiter. Only a
  // dot starts an extension, so "Mr. Smith" has none because its space comes later than its dot,
  // and neither has "a.b\c".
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
    // The second search ends before the first dot found. In "song.tar.gz" the dot moves from index
    // 8 to index 4, giving ".tar.gz"; if a space or delimiter comes first, the single extension
    // stands.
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
  // Folders do not count, and a failed query of whatever cause reads as no file.
  DWORD attr = GetFileAttributesW(vyLongPath(AName).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Paths and file names

void vyClearFilePath(TFilePath& ABuffer)
{
  // The parameter is a reference to the array, so sizeof gives the size of the whole buffer; with
  // a pointer parameter it would give the size of the pointer.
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
  // When the call fails, full still holds the name as given and the prefix is put before that.
  GetSystemText([&](wchar_t* ABuffer, DWORD ASize) { return GetFullPathNameW(AFileName.c_str(), ASize, ABuffer, nullptr); }, full);
  // "\\nas\music\a.mp3" becomes "\\?\UNC\nas\music\a.mp3": the two leading backslashes give way to
  // the prefix.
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
  // A name with a drive letter counts as not relative even without a backslash after the colon, as
  // in "C:a.mp3", while "\music\a.mp3" with its single leading backslash counts as relative.
  return !((AName.size() >= 2 && AName[1] == L':') || vyIsUrlFileName(AName) || vyIsUncFileName(AName));
}

String vyExtractFileScheme(const String& AName)
{
  if (!vyIsUrlFileName(AName))
    return String();
  // The URL test has shown that only letters and digits precede the colon, so the first colon
  // found is the one ending the scheme.
  return AName.substr(0, AName.find(L':'));
}

String vyExtractFilePath(const String& AName)
{
  // The -1 for no delimiter becomes length 0 and so an empty path. vyExtractFileName cuts at the
  // same place, so path and file name joined give the original name back.
  return AName.substr(0, static_cast<size_t>(LastNameDelim(AName, AName.size()) + 1));
}

String vyExtractFileName(const String& AName)
{
  return AName.substr(static_cast<size_t>(LastNameDelim(AName, AName.size()) + 1));
}

String vyExtractFileDir(const String& AName)
{
  // "C:\music\a.mp3" gives "C:\music", but "C:\a.mp3" gives "C:\", since "C:" alone would mean the
  // current folder of that drive.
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
    // The search starts behind the two leading backslashes, so the drive of a UNC name is the
    // server without the share: "\\nas\music\a.mp3" gives "\\nas".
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
  // Each round steps over one trailing delimiter and moves s back to the start of the folder
  // before it. For "C:\music\rock\" s goes from 14 to 9, which gives "rock" at depth 1, and then
  // to 3, which gives "music\rock" at depth 2. Depth 0 leaves s at the end and yields an empty
  // string.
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
  // The result is the 1-based position, which is also the number of characters up to and including
  // the delimiter; 0 means none was found.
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
  // An empty path stays empty, as a lone "\" would name the root of the current drive. Only a
  // backslash counts as present.
  if (APath.empty() || APath.back() == L'\\')
    return APath;
  return APath + L'\\';
}

String vyExcludeTrailingPathDelimiter(const String& APath)
{
  // Removes a single backslash and makes no exception for a root: "C:\" becomes "C:".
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
  // The folder part goes first, so the result is a bare name: "C:\rock\a.mp3" gives "a".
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
    // The extension and its ";" need n + 1 characters after the star; without this check the index
    // below could run past the end of the list.
    if (AExtList.size() - i - 1 < n + 1)
      break; // later stars have even fewer characters behind them
    // The ";" has to follow at once, so ".mp" does not match "*.mp3;". Looking for ".ogg" in
    // "*.mp3;*.ogg;", the star at 0 finds its ";" at 5 but different text, and the star at 6
    // matches with its ";" at 11.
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
      // A double quote becomes an apostrophe whatever the replacement is.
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
      // Control characters are dropped and never replaced.
      if (c >= 0x20)
        s += c;
      break;
    }
  }
  // Spaces are trimmed after the replacement because dropping a character can expose one at either
  // end: "? a" without a replacement leaves " a".
  size_t b = 0, e = s.size();
  while (b < e && s[b] == L' ')
    ++b;
  while (e > b && s[e - 1] == L' ')
    --e;
  e = std::min(e, b + LongPathLimit);
  s = s.substr(b, e - b);
  // These two name the folder itself and its parent, so they cannot stand as file names. The empty
  // result also makes vyValidateSubPath leave such a part out.
  if (s == L"." || s == L"..")
    s.clear();
  return s;
}

String vyValidateSubPath(const String& APath)
{
  String result;
  result.reserve(APath.size());
  size_t start = 0;
  // With "<=" an empty path or a trailing backslash gives one last empty part, which is skipped;
  // start then passes the size and the loop ends.
  while (start <= APath.size())
  {
    size_t end = APath.find(L'\\', start);
    if (end == String::npos)
      end = APath.size();
    // Only "\" separates parts here, so a "/" within a part is dropped like the other forbidden
    // characters: "a/b" becomes "ab". Empty parts vanish, which turns "a\..\b?\" into "a\b\".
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
  // The drive is set aside because validation would strip its colon or its leading backslashes.
  String drive = vyExtractFileDrive(APath);
  if (drive.empty())
    return vyValidateSubPath(APath);
  // The drive of a long-path name follows its prefix.
  size_t at = APath.find(drive);
  // The text before the drive is not carried over, so "\\?\C:\a?.mp3" gives "C:\a.mp3". A
  // backslash always follows the drive, so "C:a.mp3" becomes "C:\a.mp3".
  return drive + L'\\' + vyValidateSubPath(APath.substr(at + drive.size()));
}

bool vyGetMinimalCommonPath(String& APath, const String& AOther)
{
  for (;;)
  {
    if (APath.empty())
      return false;
    // This is a plain text prefix test ignoring case, so APath should end with a delimiter;
    // "C:\mus" would otherwise count as common with "C:\music\".
    if (AOther.size() >= APath.size() && SameTextBuf(AOther.data(), APath.size(), APath.data(), APath.size()))
      return true;
    String shorter = vyExtractFilePath(vyExcludeTrailingPathDelimiter(APath));
    // A bare drive such as "C:" cannot be shortened further; without this test the loop would
    // never end for names on different drives. APath is changed even when the answer is false.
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
  // Each backslash in the part of the base beyond the common path is one folder to climb. From
  // "C:\music\rock" to "C:\music\pop\a.mp3" the common path is "C:\music\", the rest "rock\"
  // counts 1, and the result is "..\pop\a.mp3".
  int32_t up = static_cast<int32_t>(std::count(base.begin() + static_cast<ptrdiff_t>(common.size()), base.end(), L'\\'));
  String root = vyIncludeTrailingPathDelimiter(vyExtractFileDrive(AName));
  // When only the drive root is shared and more than two steps up would be needed, the name is
  // given from the root instead: from "C:\a\b\c" the file "C:\x.mp3" becomes "\x.mp3".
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
  // Only names containing ".\", which covers "..\", are resolved; a plain "a.mp3" comes back
  // without a folder.
  if (AName.find(L".\\") != String::npos)
    GetSystemText([&](wchar_t* ABuffer, DWORD ASize) { return GetFullPathNameW(AName.c_str(), ASize, ABuffer, nullptr); }, result);
  // A tilde may mark a short 8.3 name. The system can lengthen only names that exist, and the
  // prefix vyLongPath may have added is taken off again.
  if (result.find(L'~') != String::npos)
  {
    const String longName = vyLongPath(result);
    String found;
    if (GetSystemText([&](wchar_t* ABuffer, DWORD ASize) { return GetLongPathNameW(longName.c_str(), ABuffer, ASize); }, found))
      result = vySimplifyLongFileName(found);
    else
    {
      WIN32_FIND_DATAW fd;
      // When the whole path cannot be lengthened, a folder lookup can still give the long form of
      // the last part; if that fails too, the name stays as it is.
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
  // A result above the buffer size means the expansion did not fit, and the text is then returned
  // unexpanded.
  if (n == 0 || n > static_cast<DWORD>(LongBufferSize))
    return AText;
  return String(buf.get()); // n counts the terminator
}

String vySimplifyLongFileName(const String& AName)
{
  // The longer prefix is tested first because it also begins with "\\?\"; in the other order
  // "\\?\UNC\nas\a" would become "UNC\nas\a".
  if (StartsWithText(AName, L"\\\\?\\UNC\\"))
    return L"\\\\" + AName.substr(8);
  if (StartsWithText(AName, L"\\\\?\\"))
    return AName.substr(4);
  return AName;
}

String vyGetShortFileName(const String& AName)
{
  const String longName = vyLongPath(AName);
  String result;
  // The system knows short names only for existing files, so for others the name comes back
  // unchanged.
  if (!GetSystemText([&](wchar_t* ABuffer, DWORD ASize) { return GetShortPathNameW(longName.c_str(), ABuffer, ASize); }, result))
    return AName;
  return vySimplifyLongFileName(result);
}

int32_t vyCompareFileNames(const String& A, const String& B)
{
  // la and lb are the lengths of the folder parts with their delimiter and also the offsets of the
  // file names. The names are compared only when the folders are equal.
  int32_t la = LastNameDelim(A, A.size()) + 1;
  int32_t lb = LastNameDelim(B, B.size()) + 1;
  int32_t r = vyLogicalCompare(A.data(), B.data(), la, lb, true);
  if (r == 0)
    r = vyLogicalCompare(A.data() + la, B.data() + lb, static_cast<int32_t>(A.size()) - la, static_cast<int32_t>(B.size()) - lb, true);
  return r;
}

String vyGetCurrentDir()
{
  String result;
  if (!GetSystemText([](wchar_t* ABuffer, DWORD ASize) { return GetCurrentDirectoryW(ASize, ABuffer); }, result))
    return String();
  return vyIncludeTrailingPathDelimiter(result);
}

bool vySetCurrentDir(const String& APath)
{
  // The current folder belongs to the process, so a change affects how relative names resolve in
  // all its threads.
  return SetCurrentDirectoryW(APath.c_str()) != FALSE;
}

String vyTempPath()
{
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A value above MAX_PATH is the size the system would need, not a length written to buf.
  if (n == 0 || n > MAX_PATH)
    RaiseLastOSError();
  return vyIncludeTrailingPathDelimiter(String(buf, n));
}

String vyTempFileName(const String& APrefix)
{
  wchar_t buf[MAX_PATH + 1];
  // With the number 0 the system picks a unique name and creates the file, which remains until the
  // caller deletes it. It uses at most the first three characters of the prefix.
  if (GetTempFileNameW(vyTempPath().c_str(), APrefix.c_str(), 0, buf) == 0)
    RaiseLastOSError();
  return buf;
}

String vySelfExeName()
{
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;)
  {
    // The null handle asks for the program file of the process, even if this code runs in a
    // library. On a short buffer this call cuts the name and returns the buffer size, not the size
    // needed, so GetSystemText does not suit it; the second try uses the largest buffer.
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
  // The number goes between stem and extension: "C:\a.mp3" becomes "C:\a (2).mp3", then "C:\a
  // (3).mp3" if that is taken as well. The name is only tested and no file is created to reserve
  // it.
  String stem = ExtensionRange(AName, false, b, e) ? AName.substr(0, b) : AName;
  String tail = ExtensionRange(AName, false, b, e) ? AName.substr(b) : String();
  for (int32_t i = 2;; ++i)
  {
    String candidate = stem + L" (" + IntToStr(i) + L")" + tail;
    if (!FileExists(candidate))
      return candidate;
  }
}
