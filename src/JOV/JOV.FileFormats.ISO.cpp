#include "JOV.FileFormats.ISO.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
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
// Entries made room for at once, at most.
constexpr int64_t MaxReserve = 256 * 1024;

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

// ISO 9660 allows none of these in a name; a name holding one could reach outside the folder a
// file is extracted to.
constexpr bool IsUnsafeChar(uint32_t ACode)
{
  return ACode < 32 || ACode == 127 || ACode == '\\' || ACode == '/' || ACode == ':';
}

bool IsDotName(std::string_view AName)
{
  return AName == "." || AName == "..";
}

template <class S>
bool IsSafeName(const S& AName)
{
  if (AName.empty() || (AName[0] == '.' && (AName.size() == 1 || (AName.size() == 2 && AName[1] == '.'))))
    return false;
  for (auto c : AName)
    if (IsUnsafeChar(static_cast<std::make_unsigned_t<decltype(c)>>(c)))
      return false;
  return true;
}

// What the walk needs to know of each byte of a name, in one pass. Plain ASCII (every ISO 9660
// name) reads the same in every ANSI code page.
enum : uint8_t { ncNonAscii = 1, ncUnsafe = 2 };
struct TNameCharTable
{
  uint8_t Flags[256] = {};
  constexpr TNameCharTable()
  {
    for (uint32_t c = 0; c < 256; ++c)
      Flags[c] = static_cast<uint8_t>((c >= 0x80 ? ncNonAscii : 0) | (IsUnsafeChar(c) ? ncUnsafe : 0));
  }
};
constexpr TNameCharTable NameChars;

// The flags of all bytes of the name.
uint8_t NameFlags(std::string_view AName)
{
  uint8_t flags = 0;
  for (char c : AName)
    flags |= NameChars.Flags[static_cast<uint8_t>(c)];
  return flags;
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

// The directory records of one reading, as compact entries: entry 0 is the root; the entries of
// a directory's records follow each other, in the order of the records.
struct TJOVISOImageTree
{
  struct TEntry
  {
    static constexpr size_t ShortName = 16;

    uint32_t Extent;     // the first logical sector
    uint32_t Size;       // the data length
    uint32_t Name;       // long ASCII names: the offset in Names; others: the index in WideNames
    uint8_t NameLength;  // ASCII names: their length; up to ShortName they are kept in Short
    bool Directory;
    bool Wide;
    int32_t First = 0;   // directories: their records' entries
    int32_t Count = 0;
    char Short[ShortName];

    AnsiString AsciiName(const std::string& ANames) const
    {
      return NameLength <= ShortName ? AnsiString(Short, NameLength) : AnsiString(ANames, Name, NameLength);
    }
  };

  std::vector<TEntry> Entries;
  // Where sector N of the image starts: Base + N * Stride.
  int64_t Base = 0;
  int64_t Stride = 0;
  std::string Names;
  std::vector<String> WideNames;
  TJOVISOItemBlocks* Blocks;
  TJOVISOImageRootItem* Root;

  int64_t Offset(int64_t ASector) const { return Base + ASector * Stride; }
};

namespace
{
// The blocks of the reading whose items are being made on this thread, if any.
thread_local TJOVISOItemBlocks* ItemBlocks = nullptr;
// The word before an item, rounded to keep the item aligned as the heap would.
constexpr size_t ItemHeader = 16;
constexpr uintptr_t FromHeap = 0, FromBlocks = 1;

} // namespace

void* TJOVISOImageCustomItem::operator new(size_t ASize)
{
  const size_t size = (ItemHeader + ASize + 15) & ~size_t(15);
  TJOVISOItemBlocks* const blocks = ItemBlocks;
  void* piece = blocks ? blocks->Allocate(size) : ::operator new(size);
  *static_cast<uintptr_t*>(piece) = blocks ? FromBlocks : FromHeap;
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

TJOVISOImageDirItem::~TJOVISOImageDirItem()
{
  FreeAndNil(FDirs);
  FreeAndNil(FFiles);
}

void TJOVISOImageDirItem::ExpandAll() const
{
  // Items are still to be made until the absolute list is built, which makes them all.
  if (FTree && FTree->Root->FAbsolutePending)
    FTree->Root->BuildAbsoluteFileList();
}

void TJOVISOImageDirItem::Materialize() const
{
  FPending = false;
  TJOVISOImageTree* const tree = FTree;
  const TJOVISOImageTree::TEntry& entry = tree->Entries[static_cast<size_t>(FEntry)];
  TJOVISOItemBlocks* const outer = ItemBlocks;
  ItemBlocks = tree->Blocks;
  TLeaveGuard restoreBlocks([outer] { ItemBlocks = outer; });
  auto* self = const_cast<TJOVISOImageDirItem*>(this);
  int32_t dirs = 0;
  for (int32_t i = entry.First; i < entry.First + entry.Count; ++i)
    dirs += tree->Entries[static_cast<size_t>(i)].Directory ? 1 : 0;
  FDirs->SetCapacity(FDirs->Count() + dirs);
  FFiles->SetCapacity(FFiles->Count() + entry.Count - dirs);
  for (int32_t i = entry.First; i < entry.First + entry.Count; ++i)
  {
    const TJOVISOImageTree::TEntry& child = tree->Entries[static_cast<size_t>(i)];
    auto name = [&] { return child.AsciiName(tree->Names); };
    if (child.Directory)
    {
      TJOVISOImageDirItem* dir = child.Wide ? self->DoAddDir(tree->WideNames[child.Name]) : self->DoAddDir(name());
      dir->FTree = tree;
      dir->FEntry = i;
      dir->FPending = true;
    }
    else if (child.Wide)
      self->DoAddFile(tree->WideNames[child.Name], child.Size, child.Extent, tree->Offset(child.Extent));
    else
      self->DoAddFile(name(), child.Size, child.Extent, tree->Offset(child.Extent));
  }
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
  ExpandAll();
  return DoAddDir(AName);
}

TJOVISOImageFileItem* TJOVISOImageDirItem::AddFile(const String& AName, int64_t ASize, int64_t ASector, int64_t AOffset)
{
  ExpandAll();
  return DoAddFile(AName, ASize, ASector, AOffset);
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
  ExpandAll();
  FDirs->Clear();
  FFiles->Clear();
}

TJOVISOImageRootItem::TJOVISOImageRootItem() : TJOVISOImageDirItem(String(), nullptr)
{
  FAbsoluteFiles = New<TVYRObjectList>(false);
}

TJOVISOImageRootItem::~TJOVISOImageRootItem()
{
  FreeAndNil(FAbsoluteFiles);
}

namespace
{
int32_t CountFiles(const TJOVISOImageDirItem* ADir)
{
  int32_t count = ADir->GetFilesCount();
  for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
    count += CountFiles(ADir->GetDirs(i));
  return count;
}

void AddFiles(const TJOVISOImageDirItem* ADir, TVYRObjectList* AList)
{
  for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
    AddFiles(ADir->GetDirs(i), AList);
  for (int32_t i = 0; i < ADir->GetFilesCount(); ++i)
    AList->Add(ADir->GetFiles(i));
}
} // namespace

void TJOVISOImageRootItem::BuildAbsoluteFileList()
{
  // Walking the tree makes its items; its depth is bounded by the walk.
  FAbsolutePending = false;
  FAbsoluteFiles->Clear();
  FAbsoluteFiles->SetCapacity(CountFiles(this));
  AddFiles(this, FAbsoluteFiles);
}

void TJOVISOImageRootItem::TakeReading(TJOVISOImageTree* ATree, int32_t AFiles)
{
  // The root's items and the absolute list are made when first asked for.
  FTree = ATree;
  FEntry = 0;
  FPending = true;
  FAbsolutePending = true;
  FAbsoluteCount = AFiles;
}

void TJOVISOImageRootItem::DropReading()
{
  // The items still to be made are not made only to be freed.
  FAbsolutePending = false;
  Clear();
  FTree = nullptr;
  FPending = false;
}

void TJOVISOImageRootItem::Clear()
{
  TJOVISOImageDirItem::Clear();
  FAbsolutePending = false;
  FAbsoluteFiles->Clear();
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
  TFailureGuard cleanup([this] {
    FreeItems();
    if (FOwnsStream)
      FreeAndNil(FStream);
  });
  DoReadStream();
}

void TJOVISOImage::FreeItems()
{
  FreeAndNil(FRoot);
  delete FItemBlocks;
  FItemBlocks = nullptr;
  delete FTree;
  FTree = nullptr;
}

TJOVISOImage::~TJOVISOImage()
{
  FreeItems();
  if (FOwnsStream)
    FreeAndNil(FStream);
}

void TJOVISOImage::Clear()
{
  FBookFormat = ibfUnknown;
  FImageFormat = iifUnknown;
  FRoot->DropReading();
  // No item of the blocks is left.
  delete FItemBlocks;
  FItemBlocks = nullptr;
  delete FTree;
  FTree = nullptr;
  FVolumeIdentifier.clear();
}

TJOVISOImageStream* TJOVISOImage::CreateStream()
{
  return New<TJOVISOImageStream>(FStream);
}

// The state of one reading of the tree. The tree is read level by level: the directories of a
// level are read in the order of their extents, and directories that lie close together are
// read with one read into a buffer that the whole reading reuses. A writer puts the directories
// of an image side by side, though in no particular order, so a few reads serve them all.
struct TJOVISOImage::TWalk
{
  static constexpr int64_t RunBytes = 256 * 1024;
  // Directories this many sectors apart or closer are read in one run.
  static constexpr int64_t RunGap = 16;

  struct TDir
  {
    int32_t Entry;
    uint32_t Extent;
    uint32_t Length;
  };

  TWalk(TJOVISOImageStream* AImage, TJOVISOImageTree* ATree)
      : ImageSize(AImage->Stream()->Size()), SectorSize(AImage->GetSectorDataSize()), Stream(AImage->Stream()), Tree(ATree)
  {
    // The image stream is the plain layout: sector N starts at Base + N * Stride.
    Base = Tree->Base = AImage->CalcSectorOffset(0);
    Stride = Tree->Stride = AImage->CalcSectorOffset(1) - Base;
    UserOffset = AImage->GetUserDataOffset();
  }

  int64_t ImageSize;
  int32_t SectorSize;
  int64_t Base = 0;
  int64_t Stride = 0;
  int64_t UserOffset = 0;
  TStream* Stream;
  TJOVISOImageTree* Tree;
  int32_t Files = 0;
  std::unordered_set<uint32_t> Visited;
  std::vector<TDir> Level, Next;
  std::vector<uint8_t> Run; // bytes of the image from RunStart to RunEnd
  int64_t RunStart = 0;
  int64_t RunEnd = 0;

  int64_t Offset(int64_t ASector) const { return Base + ASector * Stride; }
  int64_t Sectors(int64_t ABytes) const { return (ABytes + SectorSize - 1) / SectorSize; }

  // Whether ABytes of data from the sector on lie inside the image.
  bool Inside(uint32_t ASector, uint32_t ABytes) const
  {
    if (ABytes == 0)
      return Offset(ASector) <= ImageSize;
    // Sectors of data only, side by side: the data ends ABytes after the first sector's start.
    if (Stride == SectorSize && UserOffset == 0)
      return Offset(ASector) + ABytes <= ImageSize;
    const int64_t sectors = Sectors(ABytes);
    const int64_t last = Offset(ASector + sectors - 1) + UserOffset;
    return last + (ABytes - (sectors - 1) * SectorSize) <= ImageSize;
  }

  // The sector's data, or nil when it cannot be read whole. On a miss the run read starts at
  // the sector and reaches up to ALastWanted where the buffer allows. Valid until the next call.
  const uint8_t* Sector(int64_t ASector, int64_t ALastWanted)
  {
    const int64_t at = Offset(ASector) + UserOffset;
    if (at >= RunStart && at + SectorSize <= RunEnd)
      return Run.data() + (at - RunStart);
    const int64_t start = Offset(ASector);
    int64_t end = std::min(Offset(std::max(ASector, ALastWanted)) + UserOffset + SectorSize, ImageSize);
    end = std::max(std::min(end, start + RunBytes), at + SectorSize);
    RunStart = RunEnd = 0;
    if (start < 0 || end > ImageSize)
      return nullptr;
    Run.resize(static_cast<size_t>(end - start));
    if (Stream->Seek(start, soBeginning) != start)
      return nullptr;
    int64_t done = 0;
    while (done < end - start)
    {
      const int32_t n = Stream->Read(Run.data() + done, static_cast<int32_t>(end - start - done));
      if (n <= 0)
        break;
      done += n;
    }
    RunStart = start;
    RunEnd = start + done;
    return at + SectorSize <= RunEnd ? Run.data() + (at - RunStart) : nullptr;
  }

  // Queues a directory for the next level. Each directory extent is read once: a record that
  // names an ancestor, or many records that name one directory, add nothing more.
  void Queue(int32_t AEntry, uint32_t AExtent, uint32_t ALength)
  {
    if (Visited.insert(AExtent).second && Inside(AExtent, ALength))
      Next.push_back({AEntry, AExtent, ALength});
  }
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
  FItemBlocks = new TJOVISOItemBlocks();
  FTree = new TJOVISOImageTree();
  FTree->Blocks = FItemBlocks;
  FTree->Root = FRoot;
  TWalk walk(image, FTree);
  Walk(walk, Get32(root + 2), Get32(root + 10));
  FRoot->TakeReading(FTree, walk.Files);
}

namespace
{
// One directory record as the walk takes it.
struct TISORecord
{
  int32_t Length; // 0: a filler; the rest of the sector is skipped by 33 bytes
  bool Valid;     // false: the record runs past its sector or cannot hold its name
  bool Directory;
  std::string_view Name; // the raw name, version suffix and blanks cut
};

TISORecord ParseRecord(const uint8_t* ASector, int32_t APos, int32_t ASectorSize)
{
  const uint8_t* r = ASector + APos;
  TISORecord record{r[0], true, (r[25] & 2) != 0, {}};
  if (record.Length == 0)
    return record;
  const int32_t nameLength = r[32];
  // A record must lie inside its sector and hold its name.
  if (APos + record.Length > ASectorSize || 33 + nameLength > record.Length)
  {
    record.Valid = false;
    return record;
  }
  std::string_view raw(reinterpret_cast<const char*>(r + 33), static_cast<size_t>(nameLength));
  if (raw.size() > 2 && raw[raw.size() - 2] == ';')
    raw.remove_suffix(2);
  record.Name = TrimAnsi(raw);
  return record;
}
} // namespace

void TJOVISOImage::Walk(TWalk& AWalk, int64_t AExtent, uint32_t ALength)
{
  using TEntry = TJOVISOImageTree::TEntry;
  const int32_t sectorSize = AWalk.SectorSize;
  TJOVISOImageTree& tree = *AWalk.Tree;
  TEntry root{};
  root.Extent = static_cast<uint32_t>(AExtent);
  root.Size = ALength;
  root.Directory = true;
  tree.Entries.push_back(root);
  AWalk.Queue(0, static_cast<uint32_t>(AExtent), ALength);
  for (int32_t depth = 0; depth <= MaxDepth && !AWalk.Next.empty(); ++depth)
  {
    std::swap(AWalk.Level, AWalk.Next);
    AWalk.Next.clear();
    std::vector<TWalk::TDir>& level = AWalk.Level;
    std::stable_sort(level.begin(), level.end(), [](const TWalk::TDir& A, const TWalk::TDir& B) { return A.Extent < B.Extent; });
    // The last sector of the run that starts with each directory: following directories join
    // while the gap to them is small.
    std::vector<int64_t> runLast(level.size());
    int64_t levelBytes = 0;
    for (size_t i = level.size(); i-- > 0;)
    {
      const int64_t last = int64_t(level[i].Extent) + std::max<int64_t>(AWalk.Sectors(level[i].Length), 1) - 1;
      runLast[i] = last;
      if (i + 1 < level.size() && int64_t(level[i + 1].Extent) - last <= TWalk::RunGap)
        runLast[i] = std::max(last, runLast[i + 1]);
      levelBytes += level[i].Length;
    }
    // Room for the records the level can hold (a record takes at least 34 bytes), within a bound.
    tree.Entries.reserve(tree.Entries.size() + static_cast<size_t>(std::min<int64_t>(levelBytes / 34 + 1, MaxReserve)));

    for (size_t i = 0; i < level.size(); ++i)
    {
      const TWalk::TDir dir = level[i];
      const int32_t first = static_cast<int32_t>(tree.Entries.size());
      const int64_t sectors = AWalk.Sectors(dir.Length);
      for (int64_t k = 0; k < sectors; ++k)
      {
        const uint8_t* data = AWalk.Sector(int64_t(dir.Extent) + k, runLast[i]);
        if (!data)
          break;
        for (int32_t pos = 0; sectorSize - pos >= 33;)
        {
          const TISORecord record = ParseRecord(data, pos, sectorSize);
          if (record.Length == 0)
          {
            pos += 33;
            continue;
          }
          if (!record.Valid)
            break;
          const uint8_t* r = data + pos;
          pos += record.Length;
          const std::string_view name = record.Name;
          TEntry& entry = tree.Entries.emplace_back();
          entry.Extent = Get32(r + 2);
          entry.Size = Get32(r + 10);
          entry.Directory = record.Directory;
          // Plain ASCII names (all that ISO 9660 allows) stay bytes; others are decoded now.
          const uint8_t flags = NameFlags(name);
          bool keep;
          if (!(flags & ncNonAscii))
          {
            keep = !name.empty() && !(flags & ncUnsafe) && !IsDotName(name);
            entry.NameLength = static_cast<uint8_t>(name.size());
            if (name.size() <= TEntry::ShortName)
            {
              // The name's sector holds the 16 bytes from its start, or they are copied one by one.
              if (reinterpret_cast<const uint8_t*>(name.data()) + TEntry::ShortName <= data + sectorSize)
                std::memcpy(entry.Short, name.data(), TEntry::ShortName);
              else
                std::copy(name.begin(), name.end(), entry.Short);
            }
            else
            {
              entry.Name = static_cast<uint32_t>(tree.Names.size());
              tree.Names.append(name);
            }
          }
          else
          {
            String wide = vyUStringFromAnsiString(AnsiString(name), 0);
            keep = IsSafeName(wide);
            entry.Wide = true;
            entry.Name = static_cast<uint32_t>(tree.WideNames.size());
            if (keep)
              tree.WideNames.push_back(std::move(wide));
          }
          if (keep && !entry.Directory)
          {
            keep = AWalk.Inside(entry.Extent, entry.Size);
            AWalk.Files += keep ? 1 : 0;
          }
          if (!keep)
            tree.Entries.pop_back();
          else if (entry.Directory && depth < MaxDepth)
            AWalk.Queue(static_cast<int32_t>(tree.Entries.size()) - 1, entry.Extent, entry.Size);
        }
      }
      tree.Entries[static_cast<size_t>(dir.Entry)].First = first;
      tree.Entries[static_cast<size_t>(dir.Entry)].Count = static_cast<int32_t>(tree.Entries.size()) - first;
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
  // The target is refused as the file stream that creates it would refuse it (read-only, open
  // elsewhere, a folder, a folder that does not exist), but written beside it and put in its
  // place only once the whole file was read: a damaged image leaves an existing target alone.
  auto raiseTarget = [&ATargetFileName]() {
    throw EFOpenError(L"Cannot open file \"%s\". %s", {ATargetFileName, SysErrorMessage(GetLastError())});
  };
  const uint32_t attributes = vyFileGetAttr(ATargetFileName);
  if (attributes != INVALID_FILE_ATTRIBUTES)
  {
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    {
      SetLastError(ERROR_ACCESS_DENIED);
      raiseTarget();
    }
    New<TVYRFileStream>(ATargetFileName, fmOpenReadWrite | fmShareExclusive)->Free();
  }
  String tempName;
  if (!vyCreateFileBeside(ATargetFileName, tempName))
    raiseTarget();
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
    raiseTarget();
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

TJOVISOFileStream::~TJOVISOFileStream()
{
  FreeAndNil(FImage);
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
