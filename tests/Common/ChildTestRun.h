// Runs one disabled test of a test program in a process of its own, for a case that needs a
// process to itself (an application runs its loop once; a folder without a library), and checks
// from the child's report that the test ran to its end: an exit code of 0 alone would also come
// from a filter that matched nothing, and a disabled test the child left out is reported
// "notrun" without failures.
#pragma once
#include "TestUtils.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

// ATest is "Suite.DISABLED_Case"; the child writes its report to AReport and starts in
// ADirectory (nullptr: this process's current folder). The child inherits the environment.
inline void RunChildTest(const String& AExe, const String& ATest, const String& AReport, const wchar_t* ADirectory,
    DWORD ATimeoutMs = 120000)
{
  String command = L"\"" + AExe + L"\" --gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + ATest +
                   L" \"--gtest_output=xml:" + AReport + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(AExe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, ADirectory, &startup, &process))
      << GetLastError();
  const DWORD waited = WaitForSingleObject(process.hProcess, ATimeoutMs);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  if (waited != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(DWORD(WAIT_OBJECT_0), waited);
  EXPECT_EQ(0u, code) << "the child's run of " << U8(ATest) << " failed (its output is above)";
  std::string xml;
  if (FILE* f = _wfopen(AReport.c_str(), L"rb"))
  {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
      xml.append(buffer, n);
    fclose(f);
  }
  EXPECT_NE(std::string::npos, xml.find("<testsuites tests=\"1\" failures=\"0\"")) << xml;
  const std::string name = U8(ATest.substr(ATest.find(L'.') + 1));
  const size_t testCase = xml.find("<testcase name=\"" + name + "\"");
  ASSERT_NE(std::string::npos, testCase) << xml;
  const std::string element = xml.substr(testCase, xml.find('>', testCase) - testCase);
  EXPECT_NE(std::string::npos, element.find(" status=\"run\" result=\"completed\"")) << element;
  EXPECT_EQ(std::string::npos, xml.find("<skipped")) << xml;
}
