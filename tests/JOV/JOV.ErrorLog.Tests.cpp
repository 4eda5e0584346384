/*
 * Checks how an error log builds its report from the file name, code, message and details that
 * were set, leaving out the empty parts.
 */
#include "TestUtils.h"
#include "JOV.ErrorLog.h"

TEST(ErrorLog, ReportHoldsThePartsThatArePresent)
{
  auto* log = New<TJOVErrorLog>();
  TFreeGuard freeLog(log);
  EXPECT_EQ(U8(L""), U8(log->MakeReport()));
  EXPECT_TRUE(log->Empty());

  log->SetDetails(L"stack");
  EXPECT_EQ(U8(L"stack"), U8(log->MakeReport()));

  log->Reset();
  log->SetInfo(-1, L"Access is denied.");
  EXPECT_EQ(U8(L"Code: -1 (FFFFFFFF)\r\nMessage: Access is denied.\r\n"), U8(log->MakeReport()));

  log->Reset();
  log->SetFileName(L"C:\\a.mp3");
  log->SetInfo(5, L"", L"more");
  EXPECT_EQ(U8(L"File: C:\\a.mp3\r\nCode: 5 (00000005)\r\n-------------------------\r\nmore"), U8(log->MakeReport()));
  EXPECT_FALSE(log->Empty());

  // A zero code and an empty message clear the last error, and the omitted details are emptied
  // with them, while the file name set above remains.
  log->SetInfo(0, L"");
  EXPECT_TRUE(log->Empty()); // the file name does not count
  EXPECT_EQ(U8(L""), U8(log->Details()));
  log->SetString(1, L"m");
  EXPECT_EQ(U8(L"m"), U8(log->GetString(TJOVErrorLog::MessageIndex)));
  EXPECT_EQ(U8(L"C:\\a.mp3"), U8(log->GetString(0)));
  ExpectRaises<EArgumentOutOfRangeException>([&] { log->GetString(3); }, L"Argument out of range");
}
