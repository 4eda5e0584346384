// The archives and images made by tests/JOV/Files/make-files.sh, and small helpers around them.
#pragma once
#include <windows.h>
#include <zlib.h>

#include "System.SysUtils.h"
#include "TestUtils.h"
#include "System.Streams.h"
#include "FileTestFolder.h"

#include <string>

// The folder of the committed test files, as this process sees it (drive Z: under Wine).
inline String JOVTestFile(const String& AName)
{
  return SourceFile(L"tests\\JOV\\Files\\" + AName);
}

// The bytes of a gzip file, inflated.
inline TBytes JOVGunzip(const TBytes& AData)
{
  TBytes out;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return out;
  z.next_in = const_cast<Bytef*>(AData.data());
  z.avail_in = static_cast<uInt>(AData.size());
  uint8_t block[65536];
  int rc;
  do
  {
    z.next_out = block;
    z.avail_out = sizeof(block);
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), block, block + (sizeof(block) - z.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&z);
  return out;
}

// The 5,000-byte text inside the archives.
inline std::string JOVSampleText()
{
  std::string s;
  while (s.size() < 5000)
    s += "The quick brown fox jumps over the lazy dog.\n";
  return s.substr(0, 5000);
}

inline TMemoryStream* JOVMemoryStream(const TBytes& AData)
{
  auto* stream = New<TMemoryStream>();
  if (!AData.empty())
    stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  stream->SetPosition(0);
  return stream;
}

inline std::string JOVStreamText(TStream* AStream)
{
  std::string s(static_cast<size_t>(AStream->Size()), '\0');
  AStream->SetPosition(0);
  if (!s.empty())
    AStream->ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}
