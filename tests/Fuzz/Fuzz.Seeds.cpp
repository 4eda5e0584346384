// Seeds from the committed test files, and the small helpers the targets share.
#include "Fuzz.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.Wrappers.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{
// The source tree as this process sees it (drive Z: under Wine).
std::string SourceRoot()
{
  std::string root = QUVO_SOURCE_DIR;
  // A leading slash marks a Unix path: "/src/tree" becomes "Z:\src\tree".
  if (!root.empty() && root[0] == '/')
    root = "Z:" + root;
  std::replace(root.begin(), root.end(), '/', '\\');
  return root;
}

// Compares name endings without regard to case. The list is split at ';' and must be in lower case
// with the dots, as in ".aiff;.aif".
bool HasExtension(const std::string& AName, const char* AExtensions)
{
  std::string lower = AName;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::istringstream list(AExtensions);
  std::string ext;
  while (std::getline(list, ext, ';'))
    if (!ext.empty() && lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
      return true;
  return false;
}

std::vector<std::string> FolderFiles(const std::string& AFolder, const char* AExtensions)
{
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((SourceRoot() + "\\" + AFolder + "\\*").c_str(), &data);
  // A folder that cannot be listed gives no names, not an error.
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasExtension(data.cFileName, AExtensions))
      names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  // The listing order depends on the file system; sorting keeps the order of the seeds stable.
  std::sort(names.begin(), names.end());
  return names;
}

TFuzzBytes Gunzip(const TFuzzBytes& AData)
{
  TFuzzBytes out;
  z_stream z{};
  // Adding 16 makes zlib accept the gzip wrapper only.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
  z.avail_in = static_cast<uInt>(AData.size());
  char block[65536];
  int rc;
  // Runs until the stream ends or inflate() fails, so damaged or cut data still yields what was
  // unpacked before that point.
  do
  {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof(block);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof(block) - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  return out;
}

String ScratchFolder;
} // namespace

// Opened in binary so that line ends stay as they are. A file that cannot be opened gives empty
// bytes.
TFuzzBytes FuzzSourceFile(const std::string& ARelative)
{
  std::string name = SourceRoot() + "\\" + ARelative;
  std::replace(name.begin(), name.end(), '/', '\\');
  std::ifstream file(name, std::ios::binary);
  std::ostringstream data;
  data << file.rdbuf();
  return data.str();
}

void FuzzAdd(TFuzzSeeds& ASeeds, const std::string& AName, const TFuzzBytes& ABytes)
{
  ASeeds.push_back({AName, ABytes});
}

void FuzzAddFiles(TFuzzSeeds& ASeeds, const char* AFolder, const char* AExtensions, const std::string& APrefix)
{
  for (const std::string& name : FolderFiles(AFolder, AExtensions))
    FuzzAdd(ASeeds, APrefix + name, FuzzSourceFile(std::string(AFolder) + "/" + name));
}

// Drops the last three characters of the name, so the extensions passed must end in ".gz":
// "a.txt.gz" becomes the seed "a.txt".
void FuzzAddGzipFiles(TFuzzSeeds& ASeeds, const char* AFolder, const char* AExtensions)
{
  for (const std::string& name : FolderFiles(AFolder, AExtensions))
    FuzzAdd(ASeeds, name.substr(0, name.size() - 3), Gunzip(FuzzSourceFile(std::string(AFolder) + "/" + name)));
}

TMemoryStream* FuzzStream(const TFuzzBytes& AInput)
{
  TMemoryStream* stream = New<TMemoryStream>();
  if (!AInput.empty())
    stream->WriteBuffer(AInput.data(), static_cast<int64_t>(AInput.size()));
  // Writing leaves the position at the end, and readers expect to start at 0.
  stream->SetPosition(0);
  return stream;
}

bool FuzzThroughHostReader(const TFuzzBytes& AInput)
{
  // Chosen by content, not by chance, so an input takes the same way each time it is run.
  return FuzzHash(AInput, 0xB10C) % 2 == 0;
}

TStream* FuzzHostReader(TStream* AStream)
{
  // An earlier reader may have moved the shared stream.
  AStream->SetPosition(0);
  return New<TVYRBufferedStream>(AStream, soReference, TVYRBufferedStream::DefaultBufferSize);
}

String FuzzScratchFolder()
{
  // Created on first use; the process id keeps the folders of parallel runs apart.
  if (ScratchFolder.empty())
  {
    ScratchFolder = vyTempPath() + L"QUVO.Fuzz." + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(ScratchFolder.c_str(), nullptr);
  }
  return ScratchFolder;
}

// Call this last: the name stays set, so FuzzScratchFolder() would return it without creating the
// folder again.
void FuzzRemoveScratchFolder()
{
  if (!ScratchFolder.empty())
    vyDeleteDirectoryFull(ScratchFolder, true);
}
