// A metadata template compiled once and evaluated for many track records through one context,
// against hand-written code that builds the same text from the same records with std::wstring
// appends and the same helpers.
#include "BenchCommon.h"
#include "JOV.FileInfo.Formatter.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <vector>

namespace
{
constexpr int RecordCount = 100000;

// Follows the template compiled below piece by piece, separators included. A change to either must
// be made in both, or ReportMismatches will see different texts.
std::wstring HandWritten(TJOVFileInfo* AInfo)
{
  std::wstring r;
  const String number = AInfo->TrackNumber();
  // Counterpart of the template's %IF: without a track number the ". " is left out too, and the
  // text starts with the artist.
  if (!number.empty())
  {
    r += number;
    r += L". ";
  }
  r += AInfo->LiveArtist();
  r += L" - ";
  r += AInfo->LiveTitle();
  r += L" [";
  r += AInfo->Album();
  r += L", ";
  r += AInfo->Date();
  r += L"] ";
  // Duration is divided by 1000 to get seconds: record 1 holds 30000 + 7919 = 37919, which becomes
  // 37.919.
  r += TVYRTimeFormat::FormatEx(static_cast<float>(AInfo->StreamInfo().Duration / 1000.0),
      TVYRFormatTimeParts{ftpSeconds, ftpMinutes, ftpHours}, String(1, L':'), true);
  r += L", ";
  r += std::to_wstring(AInfo->StreamInfo().Bitrate);
  r += L" kbps";
  return r;
}
} // namespace

BENCH(FileInfoFormatter)
{
  std::vector<TJOVFileInfo*> records;
  records.reserve(RecordCount);
  for (int i = 0; i < RecordCount; ++i)
  {
    TJOVFileInfo* info = New<TJOVFileInfo>();
    info->SetArtist(L"Artist " + IntToStr(i % 977));
    info->SetTitle(L"Title number " + IntToStr(i));
    info->SetAlbum(L"Album " + IntToStr(i % 311));
    info->SetDate(IntToStr(1960 + i % 60));
    info->SetTrack(i % 10 == 0 ? String() : IntToStr(1 + i % 23) + L"/23");
    // Spreads durations over 30,000 to 5,029,999, so some pass the hour and need the hours part.
    // The largest product, 99,999 * 7919, is about 792 million and fits in an int.
    info->StreamInfo().Duration = 30000 + (i * 7919) % 5000000;
    info->StreamInfo().Bitrate = 64 + i % 257;
    records.push_back(info);
  }
  TJOVFileInfoFormatString* format = TJOVFileInfoFormatStringFactory::Instance()->Compile(
      L"%IF(%TrackNumber,%TrackNumber. ,)%Artist - %Title [%Album, %Year] %Duration, %Bitrate", true);
  TJOVFileInfoFormatStringContext* context = New<TJOVFileInfoFormatStringContext>();

  // Sized before timing, so neither loop pays for growing its vector, and all texts remain for the
  // comparison afterwards.
  std::vector<String> lib(RecordCount), hand(RecordCount);
  const double libMs = TimeMs([&] {
    for (int i = 0; i < RecordCount; ++i)
    {
      // One context serves all records, so it has to be pointed at the next record before each
      // Evaluate.
      context->Initialize(records[i], 0, 0, String());
      lib[i] = format->Evaluate(context).AsString();
    }
  });
  const double handMs = TimeMs([&] {
    for (int i = 0; i < RecordCount; ++i)
      hand[i] = HandWritten(records[i]);
  });
  Report("metadata template: 100k records", libMs, handMs);
  std::printf("  %.0f records/s (template), %.0f records/s (hand-written); target: ratio within 3\n",
      RecordCount / (libMs / 1000.0), RecordCount / (handMs / 1000.0));
  ReportMismatches(lib, hand);

  context->Free();
  format->Free();
  for (TJOVFileInfo* info : records)
    info->Free();
}
