/*
 * Keeps one error code and three texts, and joins the filled ones into a report.
 */
#include "JOV.ErrorLog.h"

VYR_IMPLEMENT_CLASS(TJOVErrorLog, TObject)

const String& TJOVErrorLog::GetString(int32_t AIndex) const
{
  // DetailsIndex is the last slot, so 0 to 2 pass, while -1 or 3 throws before the array is
  // touched.
  if (AIndex < 0 || AIndex > DetailsIndex)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  return FStrings[AIndex];
}

void TJOVErrorLog::SetString(int32_t AIndex, const String& AValue)
{
  if (AIndex < 0 || AIndex > DetailsIndex)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  FStrings[AIndex] = AValue;
}

void TJOVErrorLog::SetInfo(int32_t ACode, const String& AMessage, const String& ADetails)
{
  FStrings[DetailsIndex] = ADetails;
  FCode = ACode;
  FStrings[MessageIndex] = AMessage;
}

void TJOVErrorLog::Reset()
{
  FCode = 0;
  for (String& s : FStrings)
    s.clear();
}

String TJOVErrorLog::MakeReport() const
{
  String r;
  if (!FileName().empty())
    r += L"File: " + FileName() + L"\r\n";
  // The cast makes a negative code print its 32-bit pattern: -1 gives "Code: -1 (FFFFFFFF)".
  if (FCode != 0)
    r += L"Code: " + IntToStr(FCode) + L" (" + IntToHex(static_cast<uint32_t>(FCode), 8) + L")\r\n";
  if (!Message().empty())
    r += L"Message: " + Message() + L"\r\n";
  if (!Details().empty())
  {
    // The dashes separate the details from lines above them, so details alone start the report.
    if (!r.empty())
      r += String(25, L'-') + L"\r\n";
    r += Details();
  }
  return r;
}
