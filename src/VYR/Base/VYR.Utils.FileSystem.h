// File names and paths as text (splitting, extensions, validation, relative names, the long-path
// form every file operation hands the system) and the file streams through which every file of
// the library is opened.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Utils.Stream.h"

// ---------------------------------------------------------------------------------------------
// Paths and file names. Path delimiters are "\" and "/", the drive delimiter is ":". Positions
// are 1-based.

using TFilePath = wchar_t[261];
using TFileLongPath = wchar_t[65535];
void vyClearFilePath(TFilePath& ABuffer);
void vyClearFileLongPath(TFileLongPath& ABuffer);

using TVYRCharSet = TSet<uint8_t, 256>;
constexpr TVYRCharSet vyPathDelims = {'/', '\\'};

// The form in which every file operation passes a path to the system: paths of 260 characters
// or more are made absolute and normalised ("/" becomes "\", "." and ".." are resolved, as the
// system does for plain names), then prefixed with "\\?\", or "\\?\UNC\" in place of the two
// leading backslashes of a UNC name. Shorter paths and paths that already carry "\\?\" are
// returned unchanged.
String vyLongPath(const String& AFileName);

// Recognising names
bool vyIsUrlFileName(const String& AText);
bool vyIsUrlFileName(const Char* AText, int32_t ALength);
bool vyIsUncFileName(const String& AName);
bool vyIsLocalUnixPath(const String& AName);
bool vyIsRelativeFileName(const String& AName);
String vyExtractFileScheme(const String& AName);

// Splitting names
String vyExtractFilePath(const String& AName);
String vyExtractFileName(const String& AName);
String vyExtractFileDir(const String& AName);
String vyExtractFileDrive(const String& AName);
String vyExtractDirName(const String& APath, int32_t ADepth);
String vyExtractFileDirName(const String& AName);
int32_t vyLastDelimiter(const String& ADelimiters, const String& AText);
int32_t vyLastDelimiter(const Char* ADelimiters, const Char* AText, int32_t ADelimiterCount, int32_t ALength);
String vyIncludeTrailingPathDelimiter(const String& APath);
String vyExcludeTrailingPathDelimiter(const String& APath);
String vyUnixPathToWindows(const String& APath);
String vyWindowsPathToUnix(const String& APath);

// Extensions (always with their dot)
String vyExtractFileExt(const String& AName, bool ADoubleExt = false);
String vyChangeFileExt(const String& AName, const String& ANewExt, bool ADoubleExt = false);
String vyExtractFileFormat(const String& AName);
String vyExtractFileNameWithoutExt(const String& AName);
bool vyIsDoubleExtFile(const String& AName);
// Extension lists are "*.mp3;*.ogg;": every entry ends with ";".
bool vyIsOurFileEx(const String& AExtList, const String& AExt);
bool vyIsOurFile(const String& AExtList, const String& AName, bool ADoubleExt = false);

// Validation of names made from metadata; a replacement of 0 drops the character.
String vyValidateFileName(const String& AName, Char AReplacement);
String vyValidateSubPath(const String& APath);
String vyValidateFilePath(const String& APath);

// Relative and absolute names
String vyRelativeFileName(const String& AName, const String& ABasePath);
bool vyGetMinimalCommonPath(String& APath, const String& AOther);
String vyExpandFileName(const String& AName);
String vyExpandEnvironmentStrings(const String& AText);
String vySimplifyLongFileName(const String& AName);
String vyGetShortFileName(const String& AName);

// Folder by folder, numbers inside names by value, ignoring case.
int32_t vyCompareFileNames(const String& A, const String& B);

// Locations
String vyGetCurrentDir();
bool vySetCurrentDir(const String& APath);
// Raises EOSError when the system cannot say.
String vyTempPath();
// Creates a new empty file in the temporary folder and returns its name; raises EOSError.
String vyTempFileName(const String& APrefix);
String vySelfExeName();
String vySelfPath();
// AName, or the first free "name (n).ext" from n = 2 when a file of that name exists.
String vyGetFreeFileName(const String& AName);

// ---------------------------------------------------------------------------------------------
// File streams

// Open a file by a file mode word (with the caller's rights added to FILE_ATTRIBUTE_NORMAL),
// with the long-path form of the name and without system dialogs for empty drives. Answer
// INVALID_HANDLE_VALUE on failure and leave the reason in the system's last error. The create
// mode (0xFF in the high byte) makes a new empty file with no sharing; the other modes open an
// existing file (vyFileOpen creates a missing one when AOpenAlways is set).
HANDLE vyFileCreate(const String& AFileName, uint16_t AMode, uint32_t ARights);
HANDLE vyFileOpen(const String& AFileName, uint16_t AMode, uint32_t ARights, bool AOpenAlways);

class TVYRFileStream : public THandleStream
{
  VYR_CLASS(TVYRFileStream, THandleStream)
public:
  // Adopts an open handle. The invalid handle value raises EFOpenError.
  explicit TVYRFileStream(HANDLE AHandle);
  // Raise EFOpenError "Cannot open file "%s". %s" with the system's text for the failure.
  TVYRFileStream(const String& AFileName, uint16_t AMode);
  TVYRFileStream(const String& AFileName, uint16_t AMode, uint32_t ARights);
  ~TVYRFileStream() override;

  int64_t Size() override;
  const String& FileName() const { return FFileName; }
  // The name of the file behind any wrappers; false for streams that are no file streams.
  static bool GetFileName(TStream* AStream, String& AFileName);

protected:
  void Adopt(HANDLE AHandle);

  String FFileName;
};

// A buffered stream over a file stream that it owns.
class TVYRBufferedFileStream : public TVYRBufferedStream
{
  VYR_CLASS(TVYRBufferedFileStream, TVYRBufferedStream)
public:
  TVYRBufferedFileStream(const String& AFileName, uint16_t AMode, int32_t ABufferSize = DefaultBufferSize);
};

// A read-only window onto part of a file.
class TVYRClippedFileStream : public TVYRSubStream
{
  VYR_CLASS(TVYRClippedFileStream, TVYRSubStream)
public:
  TVYRClippedFileStream(const String& AFileName, int64_t AOffset, int64_t ASize);
};

// A new file in the temporary folder, deleted when the stream is freed.
class TVYRTemporaryFileStream : public TVYRFileStream
{
  VYR_CLASS(TVYRTemporaryFileStream, TVYRFileStream)
public:
  explicit TVYRTemporaryFileStream(const String& APrefix);
  ~TVYRTemporaryFileStream() override;

private:
  TVYRTemporaryFileStream(const String& AFileName, int);
};
