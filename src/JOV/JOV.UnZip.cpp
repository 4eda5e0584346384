/*
 * Walks a ZIP archive by one index, which reading, searching and extracting share. A name passes
 * from raw bytes through decoding and slash replacement to the name check, and only then reaches
 * the caller. Extraction works on whatever entry the index stands at, so a search moves the entry
 * that is extracted next.
 */
#include "JOV.UnZip.h"
#include "System.Encoding.h"
#include "System.Zip.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(TUnZip, TObject)

namespace
{
bool TryDecode(UINT ACodePage, const RawByteString& ABytes, String& AText)
{
  if (ABytes.empty())
  {
    AText.clear();
    return true;
  }
  if (ACodePage == CP_UTF8)
    return TryDecodeUtf8(reinterpret_cast<const uint8_t*>(ABytes.data()), ABytes.size(), AText);
  const int len = static_cast<int>(ABytes.size());
  // The first call only measures the text. The flag makes invalid bytes an error instead of
  // replacing them, so the caller can go on to the next code page.
  const int n = MultiByteToWideChar(ACodePage, MB_ERR_INVALID_CHARS, ABytes.data(), len, nullptr, 0);
  if (n <= 0)
    return false;
  AText.assign(static_cast<size_t>(n), L'\0');
  return MultiByteToWideChar(ACodePage, MB_ERR_INVALID_CHARS, ABytes.data(), len, AText.data(), n) == n;
}
} // namespace

TUnZip::TUnZip(const String& AFileName) : FFileName(AFileName)
{
  FZip = New<TZipFile>();
  // A constructor that raises gets no destructor call, so the guard frees the reader when opening
  // fails.
  TFailureGuard cleanup([this] { FreeAndNil(FZip); });
  FZip->Open(AFileName, zmRead);
}

TUnZip::~TUnZip()
{
  FreeAndNil(FZip);
}

bool TUnZip::First(TZipEntry& AEntry)
{
  FIndex = 0;
  return ReadEntry(AEntry);
}

bool TUnZip::Next(TZipEntry& AEntry)
{
  ++FIndex;
  return ReadEntry(AEntry);
}

String TUnZip::DecodeName(const RawByteString& ABytes) const
{
  String text;
  if (FZip->UTF8Support() && TryDecode(CP_UTF8, ABytes, text))
    return text;
  if (TryDecode(866, ABytes, text) || TryDecode(CP_ACP, ABytes, text))
    return text;
  throw EInvalidOperation(L"Unzip: cannot convert bytes to string");
}

bool TUnZip::IsSafeName(const String& AName)
{
  if (AName.empty())
    return true;
  // Only backslashes are tested as separators, so names must arrive with "/" already replaced.
  if (AName[0] == L'\\')
    return false; // absolute, or a UNC path
  if (AName.size() >= 2 && AName[1] == L':')
    return false; // a drive
  size_t start = 0;
  while (start <= AName.size())
  {
    size_t end = AName.find(L'\\', start);
    if (end == String::npos)
      end = AName.size();
    // Whole parts are compared: "a\..\b" is refused, "a..b" is accepted.
    if (AName.compare(start, end - start, L"..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

bool TUnZip::ReadEntryCore(TZipEntry& AEntry)
{
  AEntry.FileName.clear();
  AEntry.Directory = false;
  if (FIndex < 0 || FIndex >= FZip->FileCount())
    return false;
  const TZipHeader& header = FZip->FileInfo(FIndex);
  AEntry.Directory = (header.ExternalAttributes & 0x10) != 0;
  AEntry.FileName = vyReplaceChar(DecodeName(header.FileName), L'/', L'\\');
  return true;
}

bool TUnZip::ReadEntry(TZipEntry& AEntry)
{
  if (!ReadEntryCore(AEntry))
    return false;
  if (!IsSafeName(AEntry.FileName))
  {
    // Copied first, because the message needs the name after the entry's field is cleared.
    const String name = AEntry.FileName;
    AEntry.FileName.clear();
    throw EInvalidOperation(Format(L"Unzip: unsafe entry name \"%s\"", {name}));
  }
  return true;
}

bool TUnZip::Find(const String& AName)
{
  TZipEntry entry;
  // Uses the core read, since the checked one would raise at a refused name and end the search
  // there. A name that cannot be decoded still raises.
  for (FIndex = 0; ReadEntryCore(entry); ++FIndex)
    if (IsSafeName(entry.FileName) && vySameText(entry.FileName, AName))
      return true;
  return false;
}

void TUnZip::Extract(TStream* AStream)
{
  TStream* source;
  TZipHeader header;
  FZip->Read(FIndex, source, header);
  // The reader hands over the source stream, which is freed here on every way out.
  TFreeGuard freeSource(source);
  constexpr int64_t BlockSize = 1048576;
  std::vector<uint8_t> block;
  uint64_t left = header.UncompressedSize;
  while (left > 0)
  {
    // An entry of 2.5 MiB takes rounds of 1, 1 and 0.5 MiB; a small entry allocates only its own
    // size.
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(left, BlockSize));
    if (block.size() < static_cast<size_t>(n))
      block.resize(static_cast<size_t>(n));
    source->ReadBuffer(block.data(), n);
    AStream->WriteBuffer(block.data(), n);
    left -= static_cast<uint64_t>(n);
  }
}

TMemoryStream* TUnZip::Extract()
{
  auto* stream = New<TMemoryStream>();
  // Frees the new stream if extraction raises; the release below passes it to the caller.
  TFreeGuard freeStream(stream);
  Extract(stream);
  stream->SetPosition(0);
  freeStream.Release();
  return stream;
}
