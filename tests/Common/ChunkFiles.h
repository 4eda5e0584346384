// Helpers of the tests of chunked audio files (RIFF/WAVE, AIFF): files as byte strings, and the
// chunk list of a file that must be in the container's own form.
#pragma once
#include <gtest/gtest.h>
#include "ByteStreams.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The chunks (identifier, content) of a RIFF or FORM file that must be in its container's form:
// the size field is the length - 8, every chunk starts at an even offset and an odd one is
// followed by a zero pad byte, and nothing trails the last chunk.
inline std::vector<std::pair<std::string, std::string>> ChunkList(const std::string& AFile, bool ABigEndian)
{
  auto size = [&](size_t AAt) {
    const auto* p = reinterpret_cast<const uint8_t*>(AFile.data() + AAt);
    return ABigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                      : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  };
  std::vector<std::pair<std::string, std::string>> r;
  if (AFile.size() < 12)
  {
    ADD_FAILURE() << "no file header";
    return r;
  }
  EXPECT_EQ(AFile.size() - 8, size(4));
  size_t at = 12;
  while (at + 8 <= AFile.size())
  {
    EXPECT_EQ(0u, at % 2) << "a chunk at an odd offset";
    const uint32_t chunkSize = size(at + 4);
    r.push_back({AFile.substr(at, 4), AFile.substr(at + 8, chunkSize)});
    if (chunkSize % 2 && at + 8 + chunkSize < AFile.size())
    {
      EXPECT_EQ('\0', AFile[at + 8 + chunkSize]) << "the pad byte";
    }
    at += 8 + size_t(chunkSize) + chunkSize % 2;
  }
  EXPECT_EQ(AFile.size(), at);
  return r;
}

// The identifiers of the chunks, a "LIST" with its list type ("LIST/INFO").
inline std::vector<std::string> ChunkNames(const std::vector<std::pair<std::string, std::string>>& AChunks)
{
  std::vector<std::string> r;
  for (const auto& chunk : AChunks)
    r.push_back(chunk.first == "LIST" ? "LIST/" + chunk.second.substr(0, 4) : chunk.first);
  return r;
}
