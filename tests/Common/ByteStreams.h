// Byte strings as memory streams and back, for tests that build files byte by byte.
#pragma once
#include "System.Streams.h"

#include <cstring>
#include <string>

// A memory stream holding the bytes, at position 0, freed with the holder.
struct TStreamOf
{
  TMemoryStream* Stream = New<TMemoryStream>();
  explicit TStreamOf(const std::string& AData)
  {
    Stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
    Stream->SetPosition(0);
  }
  ~TStreamOf() { Stream->Free(); }
  TStreamOf(const TStreamOf&) = delete;
  TStreamOf& operator=(const TStreamOf&) = delete;
  // The whole content, whatever the position.
  std::string Content() const
  {
    std::string r(static_cast<size_t>(Stream->Size()), '\0');
    if (!r.empty())
      std::memcpy(r.data(), Stream->Memory(), r.size());
    return r;
  }
};

inline TBytes FromBytes(const std::string& AData)
{
  return TBytes(AData.begin(), AData.end());
}

inline std::string ToBytes(const TBytes& AData)
{
  return std::string(AData.begin(), AData.end());
}
