// A small read-only cursor over the entries of a ZIP archive: each entry's name as a Windows
// path with its directory flag, a search by name, and the current entry's bytes.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"

class TZipFile;

struct VYR_API TZipEntry
{
  // Bit 4 (the directory attribute) of the external attributes.
  bool Directory = false;
  // "/" replaced by "\".
  String FileName;
};

class VYR_API TUnZip : public TObject
{
  VYR_CLASS(TUnZip, TObject)
public:
  // The reader's errors (a missing file, no archive) propagate.
  explicit TUnZip(const String& AFileName);
  ~TUnZip() override;

  bool First(TZipEntry& AEntry);
  bool Next(TZipEntry& AEntry);
  // The entry at the cursor; false past the end. A name that is absolute, has a drive or a ".."
  // part raises EInvalidOperation 'Unzip: unsafe entry name "%s"'; the cursor stays on it, so
  // Next passes it.
  bool ReadEntry(TZipEntry& AEntry);
  // Walks from the first entry to the first one of that name (case ignored), passing unsafe
  // names; the cursor stays there, or past the end.
  bool Find(const String& AName);
  bool Contains(const String& AName) { return Find(AName); }

  // The entry's bytes at the cursor (its local header's size), in blocks of up to 1 MiB.
  void Extract(TStream* AStream);
  // A new memory stream at position 0; the caller frees it.
  TMemoryStream* Extract();

  // UTF-8 (when the reader's UTF-8 support is on), else code page 866, else the ANSI code page;
  // EInvalidOperation "Unzip: cannot convert bytes to string" when all fail.
  String DecodeName(const RawByteString& ABytes) const;
  static bool IsSafeName(const String& AName);

  int32_t Index() const { return FIndex; }
  const String& FileName() const { return FFileName; }
  TZipFile* Zip() const { return FZip; }

private:
  bool ReadEntryCore(TZipEntry& AEntry);

  TZipFile* FZip = nullptr;
  int32_t FIndex = 0;
  String FFileName;
};
