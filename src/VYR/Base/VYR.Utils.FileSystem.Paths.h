// Module VYR.Utils.FileSystem, its lowest part: file names and paths as text (splitting,
// extensions, validation, relative names, the long-path form every file operation hands the
// system). The file streams are in VYR.Utils.FileSystem.Streams.h and the file operations,
// enumeration and search in VYR.Utils.FileSystem.h, layers above.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include "System.SysUtils.h"

// ---------------------------------------------------------------------------------------------
// Paths and file names. Path delimiters are "\" and "/", the drive delimiter is ":". Positions
// are 1-based.

using TFilePath = wchar_t[261];
using TFileLongPath = wchar_t[65535];
VYR_API void vyClearFilePath(TFilePath& ABuffer);
VYR_API void vyClearFileLongPath(TFileLongPath& ABuffer);

using TVYRCharSet = TSet<uint8_t, 256>;
constexpr TVYRCharSet vyPathDelims = {'/', '\\'};

// The form in which every file operation passes a path to the system: paths of 260 characters
// or more are made absolute and normalised ("/" becomes "\", "." and ".." are resolved, as the
// system does for plain names), then prefixed with "\\?\", or "\\?\UNC\" in place of the two
// leading backslashes of a UNC name. Shorter paths and paths that already carry "\\?\" are
// returned unchanged.
VYR_API String vyLongPath(const String& AFileName);

// Recognising names
VYR_API bool vyIsUrlFileName(const String& AText);
VYR_API bool vyIsUrlFileName(const Char* AText, int32_t ALength);
VYR_API bool vyIsUncFileName(const String& AName);
VYR_API bool vyIsLocalUnixPath(const String& AName);
VYR_API bool vyIsRelativeFileName(const String& AName);
VYR_API String vyExtractFileScheme(const String& AName);

// Splitting names
VYR_API String vyExtractFilePath(const String& AName);
VYR_API String vyExtractFileName(const String& AName);
VYR_API String vyExtractFileDir(const String& AName);
VYR_API String vyExtractFileDrive(const String& AName);
VYR_API String vyExtractDirName(const String& APath, int32_t ADepth);
VYR_API String vyExtractFileDirName(const String& AName);
VYR_API int32_t vyLastDelimiter(const String& ADelimiters, const String& AText);
VYR_API int32_t vyLastDelimiter(const Char* ADelimiters, const Char* AText, int32_t ADelimiterCount, int32_t ALength);
VYR_API String vyIncludeTrailingPathDelimiter(const String& APath);
VYR_API String vyExcludeTrailingPathDelimiter(const String& APath);
VYR_API String vyUnixPathToWindows(const String& APath);
VYR_API String vyWindowsPathToUnix(const String& APath);

// Extensions (always with their dot)
VYR_API String vyExtractFileExt(const String& AName, bool ADoubleExt = false);
VYR_API String vyChangeFileExt(const String& AName, const String& ANewExt, bool ADoubleExt = false);
VYR_API String vyExtractFileFormat(const String& AName);
VYR_API String vyExtractFileNameWithoutExt(const String& AName);
VYR_API bool vyIsDoubleExtFile(const String& AName);
// Extension lists are "*.mp3;*.ogg;": every entry ends with ";".
VYR_API bool vyIsOurFileEx(const String& AExtList, const String& AExt);
VYR_API bool vyIsOurFile(const String& AExtList, const String& AName, bool ADoubleExt = false);

// Validation of names made from metadata; a replacement of 0 drops the character.
VYR_API String vyValidateFileName(const String& AName, Char AReplacement);
VYR_API String vyValidateSubPath(const String& APath);
VYR_API String vyValidateFilePath(const String& APath);

// Relative and absolute names
VYR_API String vyRelativeFileName(const String& AName, const String& ABasePath);
VYR_API bool vyGetMinimalCommonPath(String& APath, const String& AOther);
VYR_API String vyExpandFileName(const String& AName);
VYR_API String vyExpandEnvironmentStrings(const String& AText);
VYR_API String vySimplifyLongFileName(const String& AName);
VYR_API String vyGetShortFileName(const String& AName);

// Folder by folder, numbers inside names by value, ignoring case.
VYR_API int32_t vyCompareFileNames(const String& A, const String& B);

// Locations
VYR_API String vyGetCurrentDir();
VYR_API bool vySetCurrentDir(const String& APath);
// Raises EOSError when the system cannot say.
VYR_API String vyTempPath();
// Creates a new empty file in the temporary folder and returns its name; raises EOSError.
VYR_API String vyTempFileName(const String& APrefix);
VYR_API String vySelfExeName();
VYR_API String vySelfPath();
// AName, or the first free "name (n).ext" from n = 2 when a file of that name exists.
VYR_API String vyGetFreeFileName(const String& AName);
