// A fresh folder under the system's temporary folder for tests that make files; it is removed
// with everything below it (long paths included) when the test ends.
#pragma once
#include <windows.h>
#include "System.SysUtils.h"

// Makes a uniquely named folder when constructed and deletes it with its contents when destroyed,
// so an object's scope bounds the life of its files. The stored path ends in a backslash, and both
// joining a name to it and the recursive delete rely on that. The static helpers take full paths,
// not names relative to the folder.
class TFileTestFolder
{
public:
  TFileTestFolder()
  {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static LONG counter = 0;
    // The process id separates test processes running at once, the counter separates objects
    // within one process, and the ticks separate a reused process id from a folder left behind
    // earlier.
    FPath = String(base) + L"quvo-test-" + IntToStr(GetCurrentProcessId()) + L"-" + IntToStr(InterlockedIncrement(&counter)) +
        L"-" + IntToStr(GetTickCount64()) + L"\\";
    CreateDirectoryW(FPath.c_str(), nullptr);
  }
  ~TFileTestFolder() { RemoveTree(FPath); }
  // A copy would remove the same folder a second time, while the other object still uses it.
  TFileTestFolder(const TFileTestFolder&) = delete;
  TFileTestFolder& operator=(const TFileTestFolder&) = delete;

  const String& Path() const { return FPath; }
  String operator/(const String& AName) const { return FPath + AName; }

  static bool Exists(const String& AName)
  {
    return GetFileAttributesW(Prefixed(AName).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  static void WriteFile(const String& AName, const TBytes& AData)
  {
    HANDLE h = CreateFileW(Prefixed(AName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    if (!AData.empty())
      ::WriteFile(h, AData.data(), static_cast<DWORD>(AData.size()), &n, nullptr);
    CloseHandle(h);
  }
  static TBytes ReadFile(const String& AName)
  {
    // Sharing for writing lets a test read a file that other code still holds open for writing.
    HANDLE h = CreateFileW(Prefixed(AName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    TBytes data;
    // A file that cannot be opened gives the same empty result as an empty one; Exists tells them
    // apart.
    if (h == INVALID_HANDLE_VALUE)
      return data;
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    data.resize(static_cast<size_t>(size.QuadPart));
    DWORD n = 0;
    if (!data.empty())
      ::ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
    return data;
  }

private:
  // Test files are reached through the prefixed form, so that long names work everywhere.
  static String Prefixed(const String& AName)
  {
    // A name that already has the prefix stays as it is, so "C:\a" and "\\?\C:\a" both end up as
    // "\\?\C:\a".
    if (AName.size() >= 4 && AName.compare(0, 4, L"\\\\?\\") == 0)
      return AName;
    return L"\\\\?\\" + AName;
  }
  static void RemoveTree(const String& ADir)
  {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Prefixed(ADir + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE)
    {
      do
      {
        String name = fd.cFileName;
        if (name == L"." || name == L"..")
          continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveTree(ADir + name + L"\\");
        else
          DeleteFileW(Prefixed(ADir + name).c_str());
      } while (FindNextFileW(h, &fd));
      // The search handle must be closed first, since an open one keeps the folder from going
      // away.
      FindClose(h);
    }
    RemoveDirectoryW(Prefixed(ADir).c_str());
  }

  String FPath;
};
