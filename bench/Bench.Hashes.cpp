/*
 * Times a string-keyed dictionary against std::unordered_map, a CRC-32 against zlib's, and two
 * digests by their rate alone. Keys and data come from generators with fixed seeds, so each run
 * works on the same input, and they are built before the clock starts. Results are compared or
 * passed to KeepAlive, so the measured work can't be optimized away.
 */
#include "BenchCommon.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Hashes.h"

#include <string>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace
{
std::vector<String> MakeKeys(int32_t ACount)
{
  std::vector<String> keys;
  keys.reserve(ACount);
  uint32_t seed = 88172645u;
  for (int32_t i = 0; i < ACount; ++i)
  {
    // A xorshift step: from a non-zero seed it never reaches zero, where it would stick.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // The index makes every key unique even when the number after it repeats, so all insertions
    // add a new entry.
    keys.push_back(L"C:\\Music\\Track " + std::to_wstring(i) + L" " + std::to_wstring(seed % 1000) + L".mp3");
  }
  return keys;
}

std::vector<uint8_t> MakeData(size_t ASize)
{
  std::vector<uint8_t> data(ASize);
  uint32_t seed = 2463534242u;
  for (auto& b : data)
  {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed);
  }
  return data;
}

// 67,108,864 bytes, small enough for the 32-bit lengths the hash calls take.
constexpr size_t DataSize = 64u << 20;
} // namespace

BENCH(DictionaryStringInsertLookup)
{
  const int32_t n = 1000000;
  std::vector<String> keys = MakeKeys(n);
  int64_t libSum = 0, stdSum = 0;
  double lib = TimeMs([&] {
    auto* d = New<TVYRDictionary<String, int32_t>>();
    for (int32_t i = 0; i < n; ++i)
      d->AddOrSetValue(keys[i], i);
    // Cleared inside the timed body so that a repeated pass doesn't add to the last one. A full
    // pass sums 0 to 999,999, which is 499,999,500,000 and needs 64 bits.
    libSum = 0;
    int32_t v;
    for (const String& k : keys)
      if (d->TryGetValue(k, v))
        libSum += v;
    d->Free();
  });
  double std = TimeMs([&] {
    std::unordered_map<std::wstring, int> m;
    for (int32_t i = 0; i < n; ++i)
      m[keys[i]] = i;
    stdSum = 0;
    for (const String& k : keys)
    {
      auto it = m.find(k);
      if (it != m.end())
        stdSum += it->second;
    }
  });
  if (libSum != stdSum)
    std::printf("  (mismatch: %lld vs %lld)\n", static_cast<long long>(libSum), static_cast<long long>(stdSum));
  Report("TVYRDictionary<String,int> 1M insert+lookup", lib, std);
}

BENCH(CRC32)
{
  std::vector<uint8_t> data = MakeData(DataSize);
  uint32_t libCrc = 0;
  uLong zCrc = 0;
  double lib = TimeMs([&] {
    // UpdateCore continues from the value it is given, so each pass has to start again from zero.
    libCrc = 0;
    TVYRHashCRC32::UpdateCore(libCrc, data.data(), static_cast<uint32_t>(data.size()));
  });
  double std = TimeMs([&] { zCrc = crc32(0, data.data(), static_cast<uInt>(data.size())); });
  KeepAlive(libCrc);
  KeepAlive(zCrc);
  Report("CRC-32 64 MiB (zlib's reflected CRC as reference)", lib, std);
  ReportRate("  CRC-32 rate", lib, double(DataSize) / 1e6);
}

BENCH(Digests)
{
  std::vector<uint8_t> data = MakeData(DataSize);
  // Goes through class references, so another digest needs only one more entry in this list.
  for (TVYRHashClass hash : {TVYRHashMD5::ClassRef(), TVYRHashSHA256::ClassRef()})
  {
    Variant digest;
    double ms = TimeMs([&] { digest = hash.Calculate(data.data(), static_cast<uint32_t>(data.size())); });
    KeepAlive(digest);
    std::string name = "  " + StringToUTF8(hash.ClassName()) + " 64 MiB";
    ReportRate(name.c_str(), ms, double(DataSize) / 1e6);
  }
}
