// ISO 9660 images of CDs and DVDs, read only: the sector layout (2048- or 2336-byte user data,
// raw 2352-byte sectors, an optional 307,200-byte prefix), the directory tree of the primary
// volume descriptor, lookups by path or extension, and a stream over one file or its extraction.
// Images come from outside: the walk keeps records inside their sectors and extents inside the
// image, reads each directory once and stops at a depth limit; names that could leave the
// folder they are extracted to are skipped.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"

enum TJOVISOBookFormat { ibfUnknown, ibfMode1, ibfMode2 };
enum TJOVISOImageFormat { iifUnknown, iifCompleteSectors, iifOnlyData };

// Where the sectors of an image lie in a stream the caller owns.
class VYR_API TJOVISOImageStream : public TObject
{
  VYR_CLASS(TJOVISOImageStream, TObject)
public:
  static constexpr int64_t PrefixedImageOffset = 307200;
  static constexpr int32_t RawSectorSize = 2352;

  explicit TJOVISOImageStream(TStream* AStream);

  // At offset 0, else after the 307,200-byte prefix.
  bool DetectFormatType();
  bool DetectFormatType(int64_t AImageOffset);
  // Reads min(ACount, sector data size) bytes (the whole sector data for a negative count) of
  // the current sector; false, and the sector kept, when they cannot all be read.
  bool ReadSectorData(void* ABuffer, int32_t ACount, bool AAdvance);
  void JumpToNextSector() { ++FCurrentSector; }

  // 2048 (Mode 1) or 2336 (Mode 2); raises "<class name>.GetSectorDataSize fails" otherwise.
  int32_t GetSectorDataSize() const;
  int32_t GetUserDataOffset() const { return FImageFormat == iifCompleteSectors ? 16 : 0; }
  bool GetIsValid() const { return FBookFormat != ibfUnknown && FImageFormat != iifUnknown; }
  // 64-bit: DVD images pass 2 GiB.
  virtual int64_t CalcSectorOffset(int64_t ASector) const;

  TJOVISOBookFormat BookFormat() const { return FBookFormat; }
  TJOVISOImageFormat ImageFormat() const { return FImageFormat; }
  int64_t CurrentSector() const { return FCurrentSector; }
  void SetCurrentSector(int64_t AValue) { FCurrentSector = AValue; }
  int64_t ImageOffset() const { return FImageOffset; }
  TStream* Stream() const { return FStream; }

private:
  bool Probe(int64_t AOffset, int32_t ACount, uint8_t* ABuffer);

  TJOVISOBookFormat FBookFormat = ibfUnknown;
  int64_t FCurrentSector = 0;
  TJOVISOImageFormat FImageFormat = iifUnknown;
  int64_t FImageOffset = 0;
  TStream* FStream;
};

class TJOVISOImageDirItem;
struct TJOVISOItemBlocks;
struct TJOVISOImageTree;

class VYR_API TJOVISOImageCustomItem : public TObject
{
  VYR_CLASS(TJOVISOImageCustomItem, TObject)
public:
  TJOVISOImageCustomItem(const String& AName, TJOVISOImageDirItem* AParent) : FName(AName), FParent(AParent) {}
  // A name of plain ASCII characters, as the walk reads them: kept as its bytes, which short
  // names hold without an allocation, and widened when asked for.
  TJOVISOImageCustomItem(AnsiString AAsciiName, TJOVISOImageDirItem* AParent)
      : FAsciiName(std::move(AAsciiName)), FParent(AParent)
  {
  }

  // The names from below the root down, joined by backslashes.
  String GetFullPath() const;
  String Name() const { return FAsciiName.empty() ? FName : String(FAsciiName.begin(), FAsciiName.end()); }
  TJOVISOImageDirItem* Parent() const { return FParent; }

  // Items made from a reading of an image come from blocks the image owns and frees with itself
  // (or when it reads again), so a tree of many thousand entries costs no allocation per entry;
  // other items come from the heap.
  static void* operator new(size_t ASize);
  static void operator delete(void* APointer);

private:
  String FName;
  AnsiString FAsciiName;
  TJOVISOImageDirItem* FParent;
};

class VYR_API TJOVISOImageFileItem : public TJOVISOImageCustomItem
{
  VYR_CLASS(TJOVISOImageFileItem, TJOVISOImageCustomItem)
public:
  using TJOVISOImageCustomItem::TJOVISOImageCustomItem;

  // The byte offset of the first sector in the image, the first logical sector, the size.
  int64_t Offset = 0;
  int64_t Sector = 0;
  int64_t Size = 0;
};

// The directories of a reading hold the records the walk read; their item objects are made the
// first time the directory's lists are asked for, so opening an image of many thousand entries
// makes no object for entries nobody looks at. Any change to the tree (adding, clearing) makes
// every item of the reading first, so it meets the tree exactly as read. Since reading a tree
// may make items, an image and its tree are used by one thread at a time.
class VYR_API TJOVISOImageDirItem : public TJOVISOImageCustomItem
{
  VYR_CLASS(TJOVISOImageDirItem, TJOVISOImageCustomItem)
public:
  TJOVISOImageDirItem(const String& AName, TJOVISOImageDirItem* AParent);
  TJOVISOImageDirItem(AnsiString AAsciiName, TJOVISOImageDirItem* AParent);
  ~TJOVISOImageDirItem() override;

  TJOVISOImageDirItem* AddDir(const String& AName);
  TJOVISOImageFileItem* AddFile(const String& AName, int64_t ASize, int64_t ASector, int64_t AOffset);
  TJOVISOImageDirItem* GetDirs(int32_t AIndex) const
  {
    Expand();
    return static_cast<TJOVISOImageDirItem*>(FDirs->Items(AIndex));
  }
  int32_t GetDirsCount() const
  {
    Expand();
    return FDirs->Count();
  }
  TJOVISOImageFileItem* GetFiles(int32_t AIndex) const
  {
    Expand();
    return static_cast<TJOVISOImageFileItem*>(FFiles->Items(AIndex));
  }
  int32_t GetFilesCount() const
  {
    Expand();
    return FFiles->Count();
  }
  virtual void Clear();

protected:
  // Makes every item of the reading this directory belongs to, if any is still to be made.
  void ExpandAll() const;

private:
  friend class TJOVISOImageRootItem;
  void Expand() const
  {
    if (FPending)
      Materialize();
  }
  void Materialize() const;
  template <class N>
  TJOVISOImageDirItem* DoAddDir(N&& AName);
  template <class N>
  TJOVISOImageFileItem* DoAddFile(N&& AName, int64_t ASize, int64_t ASector, int64_t AOffset);

  TVYRObjectList* FDirs = nullptr;
  TVYRObjectList* FFiles = nullptr;
  // The reading this directory comes from, its entry there, and whether its items are to make.
  TJOVISOImageTree* FTree = nullptr;
  int32_t FEntry = -1;
  mutable bool FPending = false;
};

class VYR_API TJOVISOImageRootItem : public TJOVISOImageDirItem
{
  VYR_CLASS(TJOVISOImageRootItem, TJOVISOImageDirItem)
public:
  TJOVISOImageRootItem();
  ~TJOVISOImageRootItem() override;

  // The files of the sub-directories first (depth first, in order), then a directory's own.
  void BuildAbsoluteFileList();
  TJOVISOImageFileItem* GetAbsoluteFiles(int32_t AIndex) const
  {
    ExpandAll();
    return static_cast<TJOVISOImageFileItem*>(FAbsoluteFiles->Items(AIndex));
  }
  // Known without making the items.
  int32_t GetAbsoluteFilesCount() const { return FAbsolutePending ? FAbsoluteCount : FAbsoluteFiles->Count(); }
  bool ContainsFile(TJOVISOImageFileItem* AItem) const
  {
    ExpandAll();
    return FAbsoluteFiles->IndexOf(AItem) >= 0;
  }
  void Clear() override;

private:
  friend class TJOVISOImage;
  friend class TJOVISOImageDirItem;
  // The image's reading: its records become the tree's items when asked for.
  void TakeReading(TJOVISOImageTree* ATree, int32_t AFiles);
  // Frees every item and forgets the reading, making none of its items still to be made.
  void DropReading();

  TVYRObjectList* FAbsoluteFiles = nullptr;
  // A reading's absolute list is built when its items are made; until then only its count is.
  bool FAbsolutePending = false;
  int32_t FAbsoluteCount = 0;
};

class TJOVISOFileStream;

class VYR_API TJOVISOImage : public TObject
{
  VYR_CLASS(TJOVISOImage, TObject)
public:
  // Directories deeper than this are not walked.
  static constexpr int32_t MaxDepth = 64;

  // Opens the file read-only with full sharing.
  explicit TJOVISOImage(const String& AFileName);
  TJOVISOImage(TStream* AStream, bool AOwnsStream);
  ~TJOVISOImage() override;

  void Clear();
  // A new image stream over the image's stream; the caller frees it.
  TJOVISOImageStream* CreateStream();
  void DoReadStream();

  // A file of the root directory itself, by path (case ignored).
  bool FindFile(const String& APath, TJOVISOImageFileItem*& AItem);
  // A file of the root directory itself, by extension with its dot (case ignored).
  bool FindFileByExt(const String& AExtension, TJOVISOImageFileItem*& AItem);
  // False unless the item belongs to this image; the caller frees the stream (before the image).
  bool CreateFileStream(TJOVISOImageFileItem* AItem, TJOVISOFileStream*& AStream);
  // Writes the file through a temporary file beside the target, which replaces the target only
  // when the whole file was read: a damaged image leaves an existing target as it was.
  void ExtractFile(TJOVISOImageFileItem* AItem, const String& ATargetFileName);

  TJOVISOBookFormat BookFormat() const { return FBookFormat; }
  TJOVISOImageFormat ImageFormat() const { return FImageFormat; }
  TJOVISOImageRootItem* Root() const { return FRoot; }
  TStream* Stream() const { return FStream; }
  const AnsiString& VolumeIdentifier() const { return FVolumeIdentifier; }

private:
  struct TWalk;
  void FreeItems();
  void Walk(TWalk& AWalk, int64_t AExtent, uint32_t ALength);

  TJOVISOBookFormat FBookFormat = ibfUnknown;
  TJOVISOImageFormat FImageFormat = iifUnknown;
  TJOVISOImageRootItem* FRoot = nullptr;
  TStream* FStream = nullptr;
  bool FOwnsStream = false;
  AnsiString FVolumeIdentifier;
  TJOVISOItemBlocks* FItemBlocks = nullptr;
  TJOVISOImageTree* FTree = nullptr;
};

// A read-only stream over one file of an image; reading stops at the file's size.
class VYR_API TJOVISOFileStream : public TStream
{
  VYR_CLASS(TJOVISOFileStream, TStream)
public:
  TJOVISOFileStream(TStream* AImageStream, int64_t AFirstSector, int64_t ASize);
  ~TJOVISOFileStream() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
  int64_t Size() override { return FSize; }

private:
  std::vector<uint8_t> FBuffer;
  int64_t FBufferSector = -1;
  TJOVISOImageStream* FImage = nullptr;
  int64_t FPosition = 0;
  int64_t FFirstSector;
  int64_t FSize;
  TStream* FStream;
};
