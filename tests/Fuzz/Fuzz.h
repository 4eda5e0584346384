// The fuzzing harness: targets (one function per reader family that takes the bytes of one
// input), their seeds, the mutations that make inputs from the seeds, and what the engine
// counts as a finding.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"

#include <cstdint>
#include <string>
#include <vector>

using TFuzzBytes = std::string;

// One seed of a target: a committed test file or a byte-built fixture, named for the inputs
// made from it.
struct TFuzzSeed
{
  std::string Name;
  TFuzzBytes Bytes;
};
using TFuzzSeeds = std::vector<TFuzzSeed>;

// A target reads one input. An exception of the library's own classes (Exception and its
// descendants) is the expected answer to damaged data; a write-path target that finds the file
// damaged or its changes lost raises EFuzzFinding.
struct TFuzzTarget
{
  const char* Name;
  void (*Seeds)(TFuzzSeeds& ASeeds);
  void (*Run)(const TFuzzBytes& AInput);
};

// Not an Exception descendant, so the engine never takes it for the library's answer.
struct EFuzzFinding
{
  std::string Message;
  TFuzzBytes After;
};

[[noreturn]] void FuzzFail(const std::string& AMessage);
// The same with the bytes that show it (the file after a save), written beside the finding as
// "<finding>.after".
[[noreturn]] void FuzzFail(const std::string& AMessage, const TFuzzBytes& AAfter);

// Counts an input that the target reads only in part on purpose, under the reason; the counts
// are printed with the run's result.
void FuzzCountPartlyRead(const char* AReason);

// True while saved inputs are replayed: a target that spends its costliest step on a share of the
// inputs only takes it for every replayed one.
bool FuzzReplaying();

// Every target, in the order of the table in Fuzz.Targets.cpp.
const std::vector<TFuzzTarget>& FuzzTargets();
const TFuzzTarget* FuzzFindTarget(const std::string& AName);

// ---------------------------------------------------------------------------------------------
// Seeds

// The committed test files below tests/ whose names end in one of the extensions (".mp3;.m4a").
void FuzzAddFiles(TFuzzSeeds& ASeeds, const char* AFolder, const char* AExtensions, const std::string& APrefix = std::string());
// A gzip-compressed committed file, inflated.
void FuzzAddGzipFiles(TFuzzSeeds& ASeeds, const char* AFolder, const char* AExtensions);
void FuzzAdd(TFuzzSeeds& ASeeds, const std::string& AName, const TFuzzBytes& ABytes);
// The bytes of a file of the source tree (below its root, "/" separated).
TFuzzBytes FuzzSourceFile(const std::string& ARelative);

// ---------------------------------------------------------------------------------------------
// Mutations

// A small, fast, reproducible generator (SplitMix64).
class TFuzzRandom
{
public:
  explicit TFuzzRandom(uint64_t ASeed) : FState(ASeed) {}
  uint64_t Next()
  {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. ACount - 1 (0 for a count of 0).
  size_t Below(size_t ACount) { return ACount ? static_cast<size_t>(Next() % ACount) : 0; }
  bool OneIn(size_t ACount) { return Below(ACount) == 0; }
  // Small lengths far more often than large ones, at most AMax.
  size_t Length(size_t AMax);

private:
  uint64_t FState;
};

uint64_t FuzzHash(const std::string& AText, uint64_t ASeed = 0);

// The offsets where the structures the bytes show begin and end (chunks, atoms, pages, blocks,
// frames, records, lines), sorted and unique, 0 and the size included.
std::vector<size_t> FuzzBoundaries(const TFuzzBytes& ABytes);

// A seed with its boundaries, found once.
struct TFuzzCorpusEntry
{
  TFuzzSeed Seed;
  std::vector<size_t> Boundaries;
};

// Makes one input from the entry (and, for splices, another entry of the corpus): one to
// several stacked mutations. The generator decides everything, so an input is reproduced by
// the same generator state.
TFuzzBytes FuzzMutate(const std::vector<TFuzzCorpusEntry>& ACorpus, size_t AEntry, TFuzzRandom& ARandom);

// The largest input a mutation may make.
constexpr size_t FuzzMaxInputSize = 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// Helpers of the targets

// A memory stream holding the input at position 0; the caller frees it.
TMemoryStream* FuzzStream(const TFuzzBytes& AInput);
// The host opens a file through the buffered reader of StreamCreateReader (a first block of
// 16 KiB, twice as large with each block read on, up to 256 KiB), and callers of the stream API
// hand over their own streams. Half the inputs, chosen by their bytes, take the first path.
bool FuzzThroughHostReader(const TFuzzBytes& AInput);
// That buffered reader over AStream (which stays the caller's); the caller frees it.
TStream* FuzzHostReader(TStream* AStream);
// The folder of this process's scratch files, made on first use; removed at exit.
String FuzzScratchFolder();
void FuzzRemoveScratchFolder();
