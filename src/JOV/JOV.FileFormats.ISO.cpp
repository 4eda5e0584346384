#include "JOV.FileFormats.ISO.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>

VYR_IMPLEMENT_CLASS(TJOVISOImageStream, TObject)
VYR_IMPLEMENT_CLASS(TJOVISOImageCustomItem, TObject)
VYR_IMPLEMENT_CLASS(TJOVISOImageFileItem, TJOVISOImageCustomItem)
VYR_IMPLEMENT_CLASS(TJOVISOImageDirItem, TJOVISOImageCustomItem)
VYR_IMPLEMENT_CLASS(TJOVISOImageRootItem, TJOVISOImageDirItem)
VYR_IMPLEMENT_CLASS(TJOVISOImage, TObject)
VYR_IMPLEMENT_CLASS(TJOVISOFileStream, TStream)

namespace
{
constexpr int32_t DescriptorStart = 16;
// Volume descriptors searched for the primary one before giving up.
constexpr int32_t MaxDescriptors = 256;

uint32_t Get32(const uint8_t* P)
{
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
      (static_cast<uint32_t>(P[3]) << 24);
}

// Characters up to and including the blank are cut at both ends.
std::string_view TrimAnsi(std::string_view S)
{
  size_t first = 0, last = S.size();
  while (first < last && static_cast<uint8_t>(S[first]) <= ' ')
    ++first;
  while (last > first && static_cast<uint8_t>(S[last - 1]) <= ' ')
    --last;
  return S.substr(first, last - first);
}

// Plain ASCII (every ISO 9660 name) reads the same in every ANSI code page.
bool IsAscii(std::string_view S)
{
  for (char c : S)
    if (static_cast<uint8_t>(c) >= 0x80)
      return false;
  return true;
}

// ISO 9660 allows none of these in a name; a name holding one could reach outside the folder a
// file is extracted to.
template <class S>
bool IsSafeName(const S& AName)
{
  if (AName.empty() || (AName[0] == '.' && (AName.size() == 1 || (AName.size() == 2 && AName[1] == '.'))))
    return false;
  for (auto c : AName)
  {
    const uint32_t code = static_cast<std::make_unsigned_t<decltype(c)>>(c);
    if (code < 32 || code == 127 || code == '\\' || code == '/' || code == ':')
      return false;
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TJOVISOImageStream

TJOVISOImageStream::TJOVISOImageStream(TStream* AStream) : FStream(AStream)
{
  DetectFormatType();
}

bool TJOVISOImageStream::Probe(int64_t AOffset, int32_t ACount, uint8_t* ABuffer)
{
  if (FStream->Seek(AOffset, soBeginning) != AOffset)
    return false;
  int32_t done = 0;
  while (done < ACount)
  {
    const int32_t n = FStream->Read(ABuffer + done, ACount - done);
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

bool TJOVISOImageStream::DetectFormatType()
{
  return DetectFormatType(0) || DetectFormatType(PrefixedImageOffset);
}

bool TJOVISOImageStream::DetectFormatType(int64_t AImageOffset)
{
  FBookFormat = ibfUnknown;
  FImageFormat = iifUnknown;
  FImageOffset = AImageOffset;
  if (FStream->Size() <= AImageOffset + 49152)
    return false;
  uint8_t buffer[22];
  if (Probe(AImageOffset + 16 * 2048, 6, buffer) && std::memcmp(buffer + 1, "CD001", 5) == 0)
  {
    FImageFormat = iifOnlyData;
    FBookFormat = ibfMode1;
    return true;
  }
  if (Probe(AImageOffset + 16 * 2336, 6, buffer) && std::memcmp(buffer + 1, "CD001", 5) == 0)
  {
    FImageFormat = iifOnlyData;
    FBookFormat = ibfMode2;
    return true;
  }
  if (Probe(AImageOffset + 16 * RawSectorSize, 22, buffer) && std::memcmp(buffer + 17, "CD001", 5) == 0)
  {
    FImageFormat = iifCompleteSectors;
    FBookFormat = buffer[15] == 1 ? ibfMode1 : (buffer[15] == 2 ? ibfMode2 : ibfUnknown);
    return true;
  }
  return false;
}

int32_t TJOVISOImageStream::GetSectorDataSize() const
{
  switch (FBookFormat)
  {
  case ibfMode1:
    return 2048;
  case ibfMode2:
    return 2336;
  default:
    throw Exception(ClassName() + L".GetSectorDataSize fails");
  }
}

int64_t TJOVISOImageStream::CalcSectorOffset(int64_t ASector) const
{
  int64_t size = 0;
  if (FImageFormat == iifCompleteSectors)
    size = RawSectorSize;
  else if (FImageFormat == iifOnlyData)
    size = GetSectorDataSize();
  return ASector * size + FImageOffset;
}

bool TJOVISOImageStream::ReadSectorData(void* ABuffer, int32_t ACount, bool AAdvance)
{
  try
  {
    const int32_t size = GetSectorDataSize();
    const int32_t count = ACount < 0 ? size : std::min(ACount, size);
    if (!Probe(CalcSectorOffset(FCurrentSector) + GetUserDataOffset(), count, static_cast<uint8_t*>(ABuffer)))
      return false;
  }
  catch (const Exception&)
  {
    return false;
  }
  if (AAdvance)
    JumpToNextSector();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Items

// Blocks that the items of one reading of an image are cut from; an item's memory goes back only
// with the blocks. Each piece starts with a word that tells it from a heap allocation.
struct TJOVISOItemBlocks
{
  static constexpr size_t BlockSize = 64 * 1024;

  ~TJOVISOItemBlocks()
  {
    for (uint8_t* block : Blocks)
      delete[] block;
  }

  void* Allocate(size_t ASize)
  {
    if (Blocks.empty() || Used + ASize > BlockSize)
    {
      Blocks.reserve(Blocks.size() + 1);
      Blocks.push_back(new uint8_t[std::max(BlockSize, ASize)]);
      Used = 0;
    }
    void* result = Blocks.back() + Used;
    Used += ASize;
    return result;
  }

  std::vector<uint8_t*> Blocks;
  size_t Used = 0;
};

namespace
{
// The blocks of the reading running on this thread, if any.
thread_local TJOVISOItemBlocks* ItemBlocks = nullptr;
// The word before an item, rounded to keep the item aligned as the heap would.
constexpr size_t ItemHeader = 16;
constexpr uintptr_t FromHeap = 0, FromBlocks = 1;
} // namespace

void* TJOVISOImageCustomItem::operator new(size_t ASize)
{
  const size_t size = (ItemHeader + ASize + 15) & ~size_t(15);
  void* piece = ItemBlocks ? ItemBlocks->Allocate(size) : ::operator new(size);
  *static_cast<uintptr_t*>(piece) = ItemBlocks ? FromBlocks : FromHeap;
  return static_cast<uint8_t*>(piece) + ItemHeader;
}

void TJOVISOImageCustomItem::operator delete(void* APointer)
{
  if (!APointer)
    return;
  void* piece = static_cast<uint8_t*>(APointer) - ItemHeader;
  if (*static_cast<uintptr_t*>(piece) == FromHeap)
    ::operator delete(piece);
}

String TJOVISOImageCustomItem::GetFullPath() const
{
  const String parent = FParent ? FParent->GetFullPath() : String();
  return parent.empty() ? Name() : parent + L"\\" + Name();
}

TJOVISOImageDirItem::TJOVISOImageDirItem(const String& AName, TJOVISOImageDirItem* AParent) : TJOVISOImageCustomItem(AName, AParent)
{
  FDirs = New<TVYRObjectList>(true);
  FFiles = New<TVYRObjectList>(true);
}

TJOVISOImageDirItem::TJOVISOImageDirItem(AnsiString AAsciiName, TJOVISOImageDirItem* AParent)
    : TJOVISOImageCustomItem(std::move(AAsciiName), AParent)
{
  FDirs = New<TVYRObjectList>(true);
  FFiles = New<TVYRObjectList>(true);
}

void TJOVISOImageDirItem::BeforeDestruction()
{
  FreeAndNil(FDirs);
  FreeAndNil(FFiles);
  TJOVISOImageCustomItem::BeforeDestruction();
}

template <class N>
TJOVISOImageDirItem* TJOVISOImageDirItem::DoAddDir(N&& AName)
{
  auto* dir = New<TJOVISOImageDirItem>(std::forward<N>(AName), this);
  FDirs->Add(dir);
  return dir;
}

TJOVISOImageDirItem* TJOVISOImageDirItem::AddDir(const String& AName)
{
  return DoAddDir(AName);
}

TJOVISOImageDirItem* TJOVISOImageDirItem::AddDir(AnsiString AAsciiName)
{
  return DoAddDir(std::move(AAsciiName));
}

TJOVISOImageFileItem* TJOVISOImageDirItem::AddFile(const String& AName, int64_t ASize, int64_t ASector, int64_t AOffset)
{
  return DoAddFile(AName, ASize, ASector, AOffset);
}

TJOVISOImageFileItem* TJOVISOImageDirItem::AddFile(AnsiString AAsciiName, int64_t ASize, int64_t ASector, int64_t AOffset)
{
  return DoAddFile(std::move(AAsciiName), ASize, ASector, AOffset);
}

template <class N>
TJOVISOImageFileItem* TJOVISOImageDirItem::DoAddFile(N&& AName, int64_t ASize, int64_t ASector, int64_t AOffset)
{
  auto* file = New<TJOVISOImageFileItem>(std::forward<N>(AName), this);
  file->Size = ASize;
  file->Sector = ASector;
  file->Offset = AOffset;
  FFiles->Add(file);
  return file;
}

void TJOVISOImageDirItem::Clear()
{
  FDirs->Clear();
  FFiles->Clear();
}

TJOVISOImageRootItem::TJOVISOImageRootItem() : TJOVISOImageDirItem(String(), nullptr)
{
  FAbsoluteFiles = New<TVYRObjectList>(false);
}

void TJOVISOImageRootItem::BeforeDestruction()
{
  FreeAndNil(FAbsoluteFiles);
  TJOVISOImageDirItem::BeforeDestruction();
}

void TJOVISOImageRootItem::BuildAbsoluteFileList()
{
  FAbsoluteFiles->Clear();
  // Depth first without recursion: the tree's depth is bounded, but this costs nothing.
  std::function<void(TJOVISOImageDirItem*)> add = [&](TJOVISOImageDirItem* ADir) {
    for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
      add(ADir->GetDirs(i));
    for (int32_t i = 0; i < ADir->GetFilesCount(); ++i)
      FAbsoluteFiles->Add(ADir->GetFiles(i));
  };
  add(this);
}

void TJOVISOImageRootItem::Clear()
{
  FAbsoluteFiles->Clear();
  TJOVISOImageDirItem::Clear();
}

// ---------------------------------------------------------------------------------------------
// TJOVISOImage

TJOVISOImage::TJOVISOImage(const String& AFileName)
    : TJOVISOImage(New<TVYRFileStream>(AFileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone)), true)
{
}

TJOVISOImage::TJOVISOImage(TStream* AStream, bool AOwnsStream) : FStream(AStream), FOwnsStream(AOwnsStream)
{
  FRoot = New<TJOVISOImageRootItem>();
  TLeaveGuard cleanup([this] {
    if (std::uncaught_exceptions() > 0)
    {
      FreeItems();
      if (FOwnsStream)
        FreeAndNil(FStream);
    }
  });
  DoReadStream();
}

void TJOVISOImage::FreeItems()
{
  FreeAndNil(FRoot);
  delete FItemBlocks;
  FItemBlocks = nullptr;
}

void TJOVISOImage::BeforeDestruction()
{
  FreeItems();
  if (FOwnsStream)
    FreeAndNil(FStream);
  TObject::BeforeDestruction();
}

void TJOVISOImage::Clear()
{
  FBookFormat = ibfUnknown;
  FImageFormat = iifUnknown;
  FRoot->Clear();
  // No item of the blocks is left.
  delete FItemBlocks;
  FItemBlocks = nullptr;
  FVolumeIdentifier.clear();
}

TJOVISOImageStream* TJOVISOImage::CreateStream()
{
  return New<TJOVISOImageStream>(FStream);
}

struct TJOVISOImage::TWalk
{
  TJOVISOImageStream* Image;
  int64_t ImageSize;
  int32_t SectorSize;
  std::unordered_set<int64_t> Visited;
};

void TJOVISOImage::DoReadStream()
{
  Clear();
  TJOVISOImageStream* image = CreateStream();
  TFreeGuard freeImage(image);
  FBookFormat = image->BookFormat();
  FImageFormat = image->ImageFormat();
  if (!image->GetIsValid())
    return;

  std::vector<uint8_t> descriptor(static_cast<size_t>(image->GetSectorDataSize()));
  image->SetCurrentSector(DescriptorStart);
  for (int32_t i = 0;; ++i)
  {
    if (i >= MaxDescriptors || !image->ReadSectorData(descriptor.data(), 1, false) || descriptor[0] == 255)
      return;
    if (descriptor[0] == 1)
      break;
    image->JumpToNextSector();
  }
  if (!image->ReadSectorData(descriptor.data(), 883, false))
    return;
  FVolumeIdentifier = AnsiString(TrimAnsi(std::string_view(reinterpret_cast<const char*>(&descriptor[40]), 32)));
  const uint8_t* root = &descriptor[156];
  TWalk walk{image, image->Stream()->Size(), image->GetSectorDataSize()};
  FItemBlocks = new TJOVISOItemBlocks();
  TJOVISOItemBlocks* const outer = ItemBlocks;
  ItemBlocks = FItemBlocks;
  TLeaveGuard restoreBlocks([outer] { ItemBlocks = outer; });
  Walk(walk, FRoot, Get32(root + 2), Get32(root + 10), 0);
  FRoot->BuildAbsoluteFileList();
}

void TJOVISOImage::Walk(TWalk& AWalk, TJOVISOImageDirItem* ADir, int64_t AExtent, uint32_t ALength, int32_t ADepth)
{
  // Each directory extent is read once: a record that names an ancestor, or many records that
  // name one directory, add nothing more.
  if (ADepth > MaxDepth || !AWalk.Visited.insert(AExtent).second)
    return;
  TJOVISOImageStream* const AImage = AWalk.Image;
  const int32_t sectorSize = AWalk.SectorSize;
  const int64_t imageSize = AWalk.ImageSize;
  auto inside = [&](int64_t ASector, int64_t ABytes) {
    const int64_t sectors = (ABytes + sectorSize - 1) / sectorSize;
    if (sectors == 0)
      return AImage->CalcSectorOffset(ASector) <= imageSize;
    const int64_t last = AImage->CalcSectorOffset(ASector + sectors - 1) + AImage->GetUserDataOffset();
    return last + (ABytes - (sectors - 1) * sectorSize) <= imageSize;
  };
  if (!inside(AExtent, ALength))
    return;
  const int64_t sectors = (static_cast<int64_t>(ALength) + sectorSize - 1) / sectorSize;
  std::vector<uint8_t> buffer(static_cast<size_t>(sectorSize));
  for (int64_t k = 0; k < sectors; ++k)
  {
    AImage->SetCurrentSector(AExtent + k);
    if (!AImage->ReadSectorData(buffer.data(), sectorSize, false))
      return;
    int32_t pos = 0;
    while (sectorSize - pos >= 33)
    {
      const uint8_t* r = &buffer[static_cast<size_t>(pos)];
      const int32_t length = r[0];
      if (length == 0)
      {
        pos += 33;
        continue;
      }
      const int32_t nameLength = r[32];
      // A record must lie inside its sector and hold its name.
      if (pos + length > sectorSize || 33 + nameLength > length)
        break;
      pos += length;
      std::string_view raw(reinterpret_cast<const char*>(r + 33), static_cast<size_t>(nameLength));
      if (raw.size() > 2 && raw[raw.size() - 2] == ';')
        raw.remove_suffix(2);
      raw = TrimAnsi(raw);
      // Plain ASCII names (all that ISO 9660 allows) stay bytes; others are decoded now.
      const bool ascii = IsAscii(raw);
      String name;
      if (!ascii)
        name = vyUStringFromAnsiString(AnsiString(raw), 0);
      if (ascii ? !IsSafeName(raw) : !IsSafeName(name))
        continue;
      const int64_t extent = Get32(r + 2);
      const uint32_t dataLength = Get32(r + 10);
      if (r[25] & 2)
        Walk(AWalk, ascii ? ADir->AddDir(AnsiString(raw)) : ADir->AddDir(name), extent, dataLength, ADepth + 1);
      else if (inside(extent, dataLength))
        ascii ? ADir->AddFile(AnsiString(raw), dataLength, extent, AImage->CalcSectorOffset(extent))
              : ADir->AddFile(name, dataLength, extent, AImage->CalcSectorOffset(extent));
    }
  }
}

bool TJOVISOImage::FindFile(const String& APath, TJOVISOImageFileItem*& AItem)
{
  for (int32_t i = 0; i < FRoot->GetFilesCount(); ++i)
    if (vySameText(FRoot->GetFiles(i)->GetFullPath(), APath))
    {
      AItem = FRoot->GetFiles(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

bool TJOVISOImage::FindFileByExt(const String& AExtension, TJOVISOImageFileItem*& AItem)
{
  for (int32_t i = 0; i < FRoot->GetFilesCount(); ++i)
    if (vySameText(vyExtractFileExt(FRoot->GetFiles(i)->Name()), AExtension))
    {
      AItem = FRoot->GetFiles(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

bool TJOVISOImage::CreateFileStream(TJOVISOImageFileItem* AItem, TJOVISOFileStream*& AStream)
{
  AStream = nullptr;
  if (!AItem || !FRoot->ContainsFile(AItem))
    return false;
  AStream = New<TJOVISOFileStream>(FStream, AItem->Sector, AItem->Size);
  return true;
}

void TJOVISOImage::ExtractFile(TJOVISOImageFileItem* AItem, const String& ATargetFileName)
{
  TJOVISOFileStream* source;
  if (!CreateFileStream(AItem, source))
    return;
  TFreeGuard freeSource(source);
  const String folder = vyExtractFilePath(vyExpandFileName(ATargetFileName));
  wchar_t temp[MAX_PATH + 1];
  if (GetTempFileNameW((folder.empty() ? String(L".") : folder).c_str(), L"iso", 0, temp) == 0)
    RaiseLastOSError();
  const String tempName = temp;
  bool done = false;
  TLeaveGuard removeTemp([&] {
    if (!done)
      vyDeleteFile(tempName);
  });
  {
    auto* target = New<TVYRFileStream>(tempName, fmCreate);
    TFreeGuard freeTarget(target);
    StreamCopy(target, source, source->Size());
  }
  if (!vyReplaceFile(tempName, ATargetFileName))
    RaiseLastOSError();
  done = true;
}

// ---------------------------------------------------------------------------------------------
// TJOVISOFileStream

TJOVISOFileStream::TJOVISOFileStream(TStream* AImageStream, int64_t AFirstSector, int64_t ASize)
    : FFirstSector(AFirstSector), FSize(ASize), FStream(AImageStream)
{
  FImage = New<TJOVISOImageStream>(AImageStream);
  TFreeGuard freeImage(FImage);
  FBuffer.resize(static_cast<size_t>(FImage->GetSectorDataSize()));
  freeImage.Release();
}

void TJOVISOFileStream::BeforeDestruction()
{
  FreeAndNil(FImage);
  TStream::BeforeDestruction();
}

int32_t TJOVISOFileStream::Read(void* ABuffer, int32_t ACount)
{
  const int64_t sectorSize = static_cast<int64_t>(FBuffer.size());
  auto* out = static_cast<uint8_t*>(ABuffer);
  int32_t done = 0;
  while (ACount > 0 && FPosition < FSize)
  {
    const int64_t sector = FFirstSector + FPosition / sectorSize;
    const int64_t offset = FPosition % sectorSize;
    if (sector != FBufferSector)
    {
      // The file's last sector may be the image's last and end with the file.
      const int64_t sectorStart = (sector - FFirstSector) * sectorSize;
      FImage->SetCurrentSector(sector);
      if (!FImage->ReadSectorData(FBuffer.data(), static_cast<int32_t>(std::min(sectorSize, FSize - sectorStart)), false))
        break;
      FBufferSector = sector;
    }
    const int32_t n = static_cast<int32_t>(std::min<int64_t>({ACount, sectorSize - offset, FSize - FPosition}));
    std::memcpy(out + done, FBuffer.data() + offset, static_cast<size_t>(n));
    done += n;
    ACount -= n;
    FPosition += n;
  }
  return done;
}

int64_t TJOVISOFileStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  const int64_t base = AOrigin == soBeginning ? 0 : (AOrigin == soCurrent ? FPosition : FSize);
  const int64_t target = base + AOffset;
  if (target < 0)
    return -1;
  FPosition = target;
  FImage->SetCurrentSector(FFirstSector + FPosition / static_cast<int64_t>(FBuffer.size()));
  return FPosition;
}
