// MP3 saving. A generated 20 MiB MP3 file with an 8 KiB ID3v2 tag: a changed title that fits the
// tag's room (the tag is rewritten in place), and a change that outgrows it (the audio moves),
// each saved through the container, against rewriting the whole file (every byte read and written
// into a new file). Warm cache; best of five saves, the file restored before each outgrowing save.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.MP3.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <string>

namespace
{
constexpr int FrameLength = 417; // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
constexpr int64_t FileSize = 20 * 1024 * 1024;
constexpr int TagSize = 8192;

std::string MakeFile()
{
  std::string file = BenchID3v2Title("Title of the track", TagSize);
  const std::string frame = BenchMP3Frame();
  file.reserve(static_cast<size_t>(FileSize));
  while (static_cast<int64_t>(file.size()) + FrameLength <= FileSize)
    file += frame;
  return file;
}

// Best of five saves of the loaded file after AEdit; APrepare runs untimed before each.
template <class P, class E>
double TimeSave(const String& AName, P&& APrepare, E&& AEdit, int64_t& ASavedSize)
{
  double best = 1e300;
  for (int run = 0; run < 5; ++run)
  {
    APrepare();
    auto* mp3 = New<TWUZTagsContainerMP3>(AName, nullptr);
    AEdit(mp3, run);
    const double start = NowMs();
    mp3->Save();
    best = std::min(best, NowMs() - start);
    ASavedSize = mp3->FileSize();
    mp3->Free();
  }
  return best;
}
} // namespace

BENCH(MP3Save)
{
  const String folder = BenchFolder(L"mp3save");
  const String name = folder + L"track.mp3";
  const String copy = folder + L"copy.mp3";
  const std::string original = MakeFile();
  WriteAll(name, original);

  const double rewrite = TimeMs([&] { CopyPlain(name, copy); });
  int64_t size = 0;
  const double fitting = TimeSave(name, [] {}, [](TWUZTagsContainerMP3* AFile, int ARun) {
    AFile->ID3v2()->SetTitle(L"Changed title " + IntToStr(ARun));
  }, size);
  if (size != static_cast<int64_t>(original.size()))
    std::printf("MP3 save: the fitting save changed the file size to %lld\n", static_cast<long long>(size));
  const double outgrowing = TimeSave(name, [&] { WriteAll(name, original); }, [](TWUZTagsContainerMP3* AFile, int) {
    AFile->ID3v2()->SetLyrics(String(6000, L'x'));
  }, size);
  if (size <= static_cast<int64_t>(original.size()))
    std::printf("MP3 save: the outgrowing save did not grow the file (%lld bytes)\n", static_cast<long long>(size));

  Report("MP3 save: title fits the 8 KiB room vs rewrite", fitting, rewrite);
  Report("MP3 save: tag outgrows its room vs rewrite", outgrowing, rewrite);
  std::printf("%-48s %12.1fx (target 20x or more)\n", "  fitting save faster than the rewrite", rewrite / fitting);
  std::printf("%-48s %12.2fx (target 2x or less)\n", "  outgrowing save's time over the rewrite's", outgrowing / rewrite);

  DeleteFileW(name.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
