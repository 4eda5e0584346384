// A track template compiled once and evaluated for many records, against hand-written code that
// builds the same text with std::wstring appends.
#include "BenchCommon.h"
#include "VYR.Expressions.FormatString.h"

#include <string>
#include <vector>

namespace
{
constexpr int RecordCount = 100000;

class TBenchTrack : public TObject
{
  VYR_CLASS(TBenchTrack, TObject)
public:
  String Artist, Title, Album, Track, Year;
};

class TBenchTrackFactory : public TVYRFormatStringFactory
{
  VYR_CLASS(TBenchTrackFactory, TVYRFormatStringFactory)
public:
  // The inherited call keeps the base's own registrations beside the five added here. Each macro
  // receives the object handed to Evaluate and casts it without a check, so templates from this
  // factory must be evaluated with a TBenchTrack.
  void RegisterMacros() override
  {
    TVYRFormatStringFactory::RegisterMacros();
    RegisterMacro(L"Artist", [](TObject* C) { return static_cast<TBenchTrack*>(C)->Artist; });
    RegisterMacro(L"Title", [](TObject* C) { return static_cast<TBenchTrack*>(C)->Title; });
    RegisterMacro(L"Album", [](TObject* C) { return static_cast<TBenchTrack*>(C)->Album; });
    RegisterMacro(L"Track", [](TObject* C) { return static_cast<TBenchTrack*>(C)->Track; });
    RegisterMacro(L"Year", [](TObject* C) { return static_cast<TBenchTrack*>(C)->Year; });
  }
};

// Builds by hand the text the template below describes; the two must change together, as their
// results are compared record by record.
std::wstring HandWritten(const TBenchTrack* ATrack)
{
  std::wstring r;
  if (!ATrack->Track.empty())
  {
    // Does the work of %StrRight(0%Track,2): put a zero in front, then keep the last two
    // characters. "7" becomes "07" and stays so, while "12" becomes "012" and is cut back to "12".
    const std::wstring padded = L"0" + ATrack->Track;
    r += padded.substr(padded.size() >= 2 ? padded.size() - 2 : 0);
    r += L". ";
  }
  r += ATrack->Artist;
  r += L" - ";
  r += ATrack->Title;
  r += L" [";
  r += ATrack->Album;
  r += L", ";
  r += ATrack->Year;
  r += L"]";
  return r;
}
} // namespace

VYR_IMPLEMENT_CLASS(TBenchTrack, TObject)
VYR_IMPLEMENT_CLASS(TBenchTrackFactory, TVYRFormatStringFactory)

BENCH(FormatStringTemplate)
{
  std::vector<TBenchTrack*> tracks;
  tracks.reserve(RecordCount);
  for (int i = 0; i < RecordCount; ++i)
  {
    TBenchTrack* t = New<TBenchTrack>();
    t->Artist = L"Artist " + IntToStr(i % 977);
    t->Title = L"Title number " + IntToStr(i);
    t->Album = L"Album " + IntToStr(i % 311);
    // Every tenth track is empty, which sends both sides through the branch without a number. The
    // others run from "0" to "22"; record 23 gets "0", printed as "00".
    t->Track = i % 10 == 0 ? String() : IntToStr(i % 23);
    t->Year = IntToStr(1960 + i % 60);
    tracks.push_back(t);
  }
  TBenchTrackFactory* factory = New<TBenchTrackFactory>();
  // Compiled once, outside the timing, so the loop measures evaluation alone.
  TVYRExpression* format = factory->Compile(L"%IF(%Track,%StrRight(0%Track,2). ,)%Artist - %Title [%Album, %Year]", true);

  // Both result lists have their full size before the clocks start, and the comparison runs after
  // both have stopped.
  std::vector<String> lib(RecordCount), hand(RecordCount);
  const double libMs = TimeMs([&] {
    for (int i = 0; i < RecordCount; ++i)
      lib[i] = format->Evaluate(tracks[i]).AsString();
  });
  const double handMs = TimeMs([&] {
    for (int i = 0; i < RecordCount; ++i)
      hand[i] = HandWritten(tracks[i]);
  });
  Report("format string: 100k track templates", libMs, handMs);
  std::printf("  %.0f records/s (template), %.0f records/s (hand-written)\n", RecordCount / (libMs / 1000.0),
      RecordCount / (handMs / 1000.0));
  ReportMismatches(lib, hand);

  // The expression is released before the factory that compiled it, and the tracks it was
  // evaluated on go last.
  format->Free();
  factory->Free();
  for (TBenchTrack* t : tracks)
    t->Free();
}
