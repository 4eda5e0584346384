// Little- and big-endian integers as byte strings, for tests that build files byte by byte.
#pragma once
#include <cstdint>
#include <string>

inline std::string LE16(uint16_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8)};
}

inline std::string LE32(uint32_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8), static_cast<char>(AValue >> 16),
      static_cast<char>(AValue >> 24)};
}

inline std::string BE16(uint16_t AValue)
{
  return {static_cast<char>(AValue >> 8), static_cast<char>(AValue)};
}

inline std::string BE32(uint32_t AValue)
{
  return {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16), static_cast<char>(AValue >> 8),
      static_cast<char>(AValue)};
}
