// Ogg pages written and read back by the tests on their own (an independent checksum, lacing and
// packet assembly), shared by the Ogg tests of the audio and tag libraries.
#pragma once
#include <gtest/gtest.h>
#include "System.SysUtils.h"
#include "System.Streams.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace OggTest
{
// The Ogg checksum written out bit by bit, independent of the library's table.
inline uint32_t OggCrc(const uint8_t* AData, size_t ASize)
{
  uint32_t crc = 0;
  for (size_t i = 0; i < ASize; ++i)
  {
    crc ^= static_cast<uint32_t>(AData[i]) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

inline void Put32(TBytes& AOut, size_t AAt, uint32_t AValue)
{
  for (int i = 0; i < 4; ++i)
    AOut[AAt + i] = static_cast<uint8_t>(AValue >> (8 * i));
}

// One page; without lacing values the data is one packet that ends on the page.
inline TBytes Page(uint8_t AFlags, int64_t AGranule, uint32_t ASerial, uint32_t ASequence, const std::string& AData,
    std::vector<uint8_t> ALacing = {})
{
  if (ALacing.empty())
  {
    size_t rest = AData.size();
    while (rest >= 255)
    {
      ALacing.push_back(255);
      rest -= 255;
    }
    ALacing.push_back(static_cast<uint8_t>(rest));
  }
  TBytes out(27);
  std::memcpy(out.data(), "OggS", 4);
  out[5] = AFlags;
  for (int i = 0; i < 8; ++i)
    out[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(AGranule) >> (8 * i));
  Put32(out, 14, ASerial);
  Put32(out, 18, ASequence);
  out[26] = static_cast<uint8_t>(ALacing.size());
  out.insert(out.end(), ALacing.begin(), ALacing.end());
  out.insert(out.end(), AData.begin(), AData.end());
  Put32(out, 22, OggCrc(out.data(), out.size()));
  return out;
}

inline TBytes Join(std::initializer_list<TBytes> AParts)
{
  TBytes out;
  for (const TBytes& part : AParts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What a test reads back of a page.
struct TParsedPage
{
  int64_t Position;
  uint8_t Flags;
  int64_t Granule;
  uint32_t Serial;
  uint32_t Sequence;
  bool CrcOk;
  std::vector<uint8_t> Lacing;
  std::string Data;
};

// Every page of the bytes, contiguous from the start; fails the test at anything else.
inline std::vector<TParsedPage> ParsePages(const TBytes& AFile)
{
  std::vector<TParsedPage> pages;
  size_t at = 0;
  while (at < AFile.size())
  {
    if (AFile.size() - at < 27 || std::memcmp(&AFile[at], "OggS", 4) != 0)
    {
      ADD_FAILURE() << "no page at " << at;
      break;
    }
    TParsedPage p;
    p.Position = static_cast<int64_t>(at);
    p.Flags = AFile[at + 5];
    std::memcpy(&p.Granule, &AFile[at + 6], 8);
    std::memcpy(&p.Serial, &AFile[at + 14], 4);
    std::memcpy(&p.Sequence, &AFile[at + 18], 4);
    uint32_t stored;
    std::memcpy(&stored, &AFile[at + 22], 4);
    const size_t count = AFile[at + 26];
    p.Lacing.assign(AFile.begin() + at + 27, AFile.begin() + at + 27 + count);
    size_t size = 0;
    for (uint8_t v : p.Lacing)
      size += v;
    const size_t length = 27 + count + size;
    if (at + length > AFile.size())
    {
      ADD_FAILURE() << "page at " << at << " runs past the end";
      break;
    }
    p.Data.assign(reinterpret_cast<const char*>(&AFile[at + 27 + count]), size);
    TBytes copy(AFile.begin() + at, AFile.begin() + at + length);
    Put32(copy, 22, 0);
    p.CrcOk = OggCrc(copy.data(), copy.size()) == stored;
    pages.push_back(p);
    at += length;
  }
  return pages;
}

// Every page's checksum verifies and each logical stream numbers its pages without a gap.
inline void ExpectConsistent(const TBytes& AFile)
{
  std::vector<std::pair<uint32_t, uint32_t>> next; // serial, expected sequence
  for (const TParsedPage& p : ParsePages(AFile))
  {
    EXPECT_TRUE(p.CrcOk) << "page at " << p.Position;
    auto it = std::find_if(next.begin(), next.end(), [&](auto& e) { return e.first == p.Serial; });
    if (it == next.end())
      next.emplace_back(p.Serial, p.Sequence + 1);
    else
    {
      EXPECT_EQ(it->second, p.Sequence) << "page at " << p.Position;
      it->second = p.Sequence + 1;
    }
  }
}

// The packets of one logical stream, joined from its pages' lacing.
inline std::vector<std::string> Packets(const TBytes& AFile, uint32_t ASerial)
{
  std::vector<std::string> packets;
  std::string current;
  for (const TParsedPage& p : ParsePages(AFile))
  {
    if (p.Serial != ASerial)
      continue;
    size_t at = 0;
    for (uint8_t v : p.Lacing)
    {
      current.append(p.Data, at, v);
      at += v;
      if (v < 255)
      {
        packets.push_back(current);
        current.clear();
      }
    }
  }
  if (!current.empty())
    packets.push_back(current + "<open>");
  return packets;
}

struct TMemory
{
  TMemoryStream* Stream = New<TMemoryStream>();
  explicit TMemory(const TBytes& AData = {})
  {
    if (!AData.empty())
      Stream->WriteBuffer(AData.data(), AData.size());
    Stream->SetPosition(0);
  }
  ~TMemory() { Stream->Free(); }
  TBytes Bytes() const
  {
    const uint8_t* p = static_cast<const uint8_t*>(Stream->Memory());
    return TBytes(p, p + Stream->Size());
  }
};

template <class T>
struct TOwned
{
  T* Object;
  template <class... A>
  explicit TOwned(A&&... AArgs) : Object(New<T>(std::forward<A>(AArgs)...)) {}
  ~TOwned() { Object->Free(); }
  T* operator->() const { return Object; }
  T* Get() const { return Object; }
};

} // namespace OggTest
