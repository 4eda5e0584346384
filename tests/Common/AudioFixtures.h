// Byte-built audio files for the tag library's tests: bytes as std::string, and containers loaded
// from them or from the committed files of tests/WUZ/Files.
#pragma once
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "System.Streams.h"
#include "System.SysUtils.h"
#include "VYR.Classes.ByteBuffer.h"

#include <string>
#include <utility>
#include <vector>

using Bytes = std::string;

inline TBytes FromBytes(const Bytes& AData)
{
  return TBytes(AData.begin(), AData.end());
}

inline Bytes ToBytes(const TBytes& AData)
{
  return Bytes(AData.begin(), AData.end());
}

// A data container holding the bytes (a picture, say); the one reference is the caller's.
inline IVYRDataContainer* DataContainer(const Bytes& ABytes)
{
  auto* container = New<TVYRDataContainer>();
  TMemoryStream* data = container->LockData();
  data->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  container->UnlockData();
  return container;
}

// The bytes of a data container; none for nil.
inline Bytes ContainerBytes(IVYRDataContainer* AContainer)
{
  return AContainer ? Bytes(static_cast<const char*>(AContainer->GetDataPtr()), static_cast<size_t>(AContainer->GetDataSize()))
                    : Bytes();
}

// A committed test file of the tag library.
inline String WUZTestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

// A container of class T loaded from a memory copy of the bytes (freed before the container is
// returned: a loaded container keeps no stream).
template <class T>
T* LoadContainer(const Bytes& AData)
{
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  return New<T>(stream, nullptr);
}

// An ID3v2.3 tag of one TIT2 frame (ISO-8859-1 text).
inline Bytes ID3v2Title(const Bytes& ATitle)
{
  const Bytes frame = "TIT2" + Bytes{0, 0, 0, static_cast<char>(ATitle.size() + 1)} + Bytes(2, '\0') + Bytes(1, '\0') + ATitle;
  return "ID3" + Bytes{3, 0, 0, 0, 0, 0, static_cast<char>(frame.size())} + frame;
}

// A 128-byte ID3v1 record with its title.
inline Bytes ID3v1Title(const Bytes& ATitle)
{
  Bytes r = "TAG" + ATitle;
  r.resize(127, '\0');
  return r + Bytes(1, '\xFF');
}

// An APEv2 tag of text items closed by its footer (no header).
inline Bytes APEv2Tag(const std::vector<std::pair<Bytes, Bytes>>& AItems)
{
  Bytes items;
  for (const auto& [key, value] : AItems)
    items += LE32(static_cast<uint32_t>(value.size())) + LE32(0) + key + Bytes(1, '\0') + value;
  return items + "APETAGEX" + LE32(2000) + LE32(static_cast<uint32_t>(items.size() + 32)) +
         LE32(static_cast<uint32_t>(AItems.size())) + LE32(0) + Bytes(8, '\0');
}
