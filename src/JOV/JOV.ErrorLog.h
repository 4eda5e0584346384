// The last error of an operation on a file (file, code, message, details) and the plain-text
// report the host shows or copies.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"

class VYR_API TJOVErrorLog : public TObject
{
  VYR_CLASS(TJOVErrorLog, TObject)
public:
  static constexpr int32_t FileNameIndex = 0;
  static constexpr int32_t MessageIndex = 1;
  static constexpr int32_t DetailsIndex = 2;

  // The texts by index: 0 file name, 1 message, 2 details.
  const String& GetString(int32_t AIndex) const;
  void SetString(int32_t AIndex, const String& AValue);

  // Keeps the file name.
  void SetInfo(int32_t ACode, const String& AMessage, const String& ADetails);
  void SetInfo(int32_t ACode, const String& AMessage) { SetInfo(ACode, AMessage, String()); }
  void Reset();
  // No code and no message (the file name and details do not count).
  bool Empty() const { return FCode == 0 && FStrings[MessageIndex].empty(); }
  // "File: ...", "Code: n (XXXXXXXX)", "Message: ..." lines, then a line of dashes and the
  // details; each part only when present.
  String MakeReport() const;

  int32_t Code() const { return FCode; }
  void SetCode(int32_t AValue) { FCode = AValue; }
  const String& FileName() const { return FStrings[FileNameIndex]; }
  void SetFileName(const String& AValue) { FStrings[FileNameIndex] = AValue; }
  const String& Message() const { return FStrings[MessageIndex]; }
  void SetMessage(const String& AValue) { FStrings[MessageIndex] = AValue; }
  const String& Details() const { return FStrings[DetailsIndex]; }
  void SetDetails(const String& AValue) { FStrings[DetailsIndex] = AValue; }

private:
  int32_t FCode = 0;
  String FStrings[3];
};
