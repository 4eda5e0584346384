// A folder tree of the test's own at the top of drive C (the prefix's drive_c), where the shell
// views reach it in a few levels; it is removed with everything below it when the test ends.
#pragma once
#include <windows.h>
#include "System.SysUtils.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class TDriveTestTree
{
public:
  // The root is "C:\<prefix>-<process>-<counter>-<ticks>".
  explicit TDriveTestTree(const wchar_t* APrefix)
  {
    static LONG counter = 0;
    FRoot = L"C:\\" + String(APrefix) + L"-" + IntToStr(GetCurrentProcessId()) + L"-" +
        IntToStr(InterlockedIncrement(&counter)) + L"-" + IntToStr(GetTickCount64());
    CreateDirectoryW(FRoot.c_str(), nullptr);
  }
  ~TDriveTestTree() { RemoveTree(FRoot); }
  TDriveTestTree(const TDriveTestTree&) = delete;
  TDriveTestTree& operator=(const TDriveTestTree&) = delete;

  // The root, or a path below it ("a\b").
  String Path(const String& ARelative = String()) const { return ARelative.empty() ? FRoot : FRoot + L"\\" + ARelative; }
  // With a trailing delimiter, as the folder browser returns folders.
  String Folder(const String& ARelative = String()) const { return Path(ARelative) + L"\\"; }
  // Makes the folder with its parents.
  String Make(const String& ARelative, DWORD AAttributes = 0) const
  {
    String path = FRoot;
    size_t start = 0;
    for (;;)
    {
      size_t end = ARelative.find(L'\\', start);
      path += L"\\" + ARelative.substr(start, end == String::npos ? String::npos : end - start);
      CreateDirectoryW(path.c_str(), nullptr);
      if (end == String::npos)
        break;
      start = end + 1;
    }
    if (AAttributes)
      SetFileAttributesW(path.c_str(), AAttributes);
    return path;
  }
  // Makes the folders in the order given (each one's parent first).
  void Make(std::initializer_list<const wchar_t*> ARelatives) const
  {
    for (const wchar_t* relative : ARelatives)
      CreateDirectoryW(Path(relative).c_str(), nullptr);
  }
  void MakeFile(const String& ARelative, const std::vector<uint8_t>& AData = {}) const
  {
    HANDLE h = CreateFileW(Path(ARelative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!AData.empty())
      WriteFile(h, AData.data(), static_cast<DWORD>(AData.size()), &written, nullptr);
    CloseHandle(h);
  }
  static bool Exists(const String& APath) { return GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES; }
  // The names of the folders directly below the path.
  static std::vector<String> Folders(const String& APath)
  {
    std::vector<String> result;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((APath + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
      return result;
    do
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L".."))
        result.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return result;
  }

private:
  // Read-only and hidden entries (the tests make some) go too.
  static void RemoveTree(const String& APath)
  {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((APath + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE)
    {
      do
      {
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L".."))
          continue;
        const String child = APath + L"\\" + fd.cFileName;
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(child);
        else
          DeleteFileW(child.c_str());
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(APath.c_str());
  }

  String FRoot;
};
