#include "JOV.FileFormats.MP4.h"
#include "VYR.Math.h"
#include "VYR.Utils.Stream.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(EMP4InvalidAtomStructure, Exception)
VYR_IMPLEMENT_CLASS(TMP4Atom, TObject)
VYR_IMPLEMENT_CLASS(TMP4AtomList, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomMeta, TMP4AtomList)
VYR_IMPLEMENT_CLASS(TMP4AtomTable, TMP4AtomList)
VYR_IMPLEMENT_CLASS(TMP4Container, TMP4AtomList)
VYR_IMPLEMENT_CLASS(TMP4AtomRaw, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomData, TMP4AtomRaw)
VYR_IMPLEMENT_CLASS(TMP4AtomFTYP, TMP4AtomRaw)
VYR_IMPLEMENT_CLASS(TMP4AtomName, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomFree, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomMDAT, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomSTCO, TMP4Atom)
VYR_IMPLEMENT_CLASS(TMP4AtomCHPL, TMP4Atom)

namespace
{
// 100-ns units per second of a chapter start.
constexpr double ChapterUnitsPerSecond = 10000000.0;

String NameText(TMP4AtomID AID)
{
  AnsiString s = AtomGetName(AID);
  String r;
  for (char c : s)
    r += static_cast<Char>(static_cast<uint8_t>(c));
  return r;
}

uint32_t ReadU32(TStream* AStream)
{
  return static_cast<uint32_t>(TVYRStreamHelper(AStream).ReadInt32BE());
}

void WriteU32(TStream* AStream, uint32_t AValue)
{
  TVYRStreamHelper(AStream).WriteInt32BE(static_cast<int32_t>(AValue));
}

// Levels of lists above the atom, the root excluded.
int32_t DepthOf(const TMP4Atom* AAtom)
{
  int32_t depth = 0;
  for (const TMP4Atom* a = AAtom; a->Parent; a = a->Parent)
    ++depth;
  return depth;
}
}

AnsiString AtomGetName(TMP4AtomID AID)
{
  AnsiString r(4, '\0');
  std::memcpy(r.data(), &AID, 4);
  return r;
}

void EMP4InvalidAtomStructure::EnsureSize(int64_t AActual, int64_t ARequired, TMP4AtomID AID)
{
  if (AActual < ARequired)
    throw EMP4InvalidAtomStructure(L"MP4: atom %s has a wrong size (%d < %d)", {NameText(AID), AActual, ARequired});
}

// ---------------------------------------------------------------------------------------------
// TMP4Atom

TMP4Container* TMP4Atom::GetContainer()
{
  return Parent ? Parent->GetContainer() : nullptr;
}

void TMP4Atom::LoadContent(TStream*, int64_t)
{
  throw ENotImplemented(L"TMP4Atom.LoadContent");
}

TMP4Atom* TMP4Atom::Add(TMP4AtomID)
{
  throw EMP4InvalidAtomStructure(L"MP4: unable to add child to the %s atom", {NameText(ID)});
}

bool TMP4Atom::Find(TMP4AtomID, TMP4Atom*& AAtom)
{
  AAtom = nullptr;
  return false;
}

bool TMP4Atom::FindRecursive(TMP4AtomID, TMP4Atom*& AAtom)
{
  AAtom = nullptr;
  return false;
}

TMP4Atom* TMP4Atom::GetOrCreate(const std::vector<TMP4AtomID>& APath)
{
  TMP4Atom* atom;
  if (!GetOrCreateCore(APath, true, atom))
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  return atom;
}

bool TMP4Atom::GetOrCreateCore(const std::vector<TMP4AtomID>& APath, bool ACreate, TMP4Atom*& AAtom)
{
  TMP4Atom* current = this;
  for (TMP4AtomID id : APath)
  {
    TMP4Atom* next;
    if (!current->Find(id, next))
    {
      if (!ACreate)
      {
        AAtom = nullptr;
        return false;
      }
      next = current->Add(id);
    }
    current = next;
  }
  AAtom = current;
  return current != nullptr;
}

bool TMP4Atom::Delete(const std::vector<TMP4AtomID>& APath)
{
  TMP4Atom* atom;
  return Find(APath, atom) && atom->DeleteSelf();
}

bool TMP4Atom::DeleteSelf()
{
  int32_t index = GetIndex();
  if (index < 0)
    return false;
  Parent->Delete(index);
  return true;
}

void TMP4Atom::Save(TStream* AStream)
{
  Size = CalculateSize();
  WriteU32(AStream, static_cast<uint32_t>(Size));
  AStream->WriteBuffer(&ID, 4);
  SaveContent(AStream);
}

int32_t TMP4Atom::GetIndex()
{
  return Parent ? Parent->Items->IndexOf(this) : -1;
}

// ---------------------------------------------------------------------------------------------
// Lists

TMP4AtomList::TMP4AtomList(TMP4AtomID AID, TMP4AtomList* AParent) : TMP4Atom(AID, AParent)
{
  Items = New<TVYRObjectList>(true);
}

void TMP4AtomList::BeforeDestruction()
{
  FreeAndNil(Items);
  TMP4Atom::BeforeDestruction();
}

void TMP4AtomList::LoadContent(TStream* AStream, int64_t AContentSize)
{
  LoadChildren(AStream, AContentSize);
}

int32_t TMP4AtomList::LoadChildren(TStream* AStream, int64_t ASpace)
{
  if (DepthOf(this) >= MaxDepth)
    throw EMP4InvalidAtomStructure(L"MP4: atoms nested deeper than %d levels", {MaxDepth});
  int32_t count = 0;
  int64_t remaining = ASpace;
  while (remaining >= 8)
  {
    int64_t position = AStream->Position();
    uint64_t size = ReadU32(AStream);
    TMP4AtomID id;
    AStream->ReadBuffer(&id, 4);
    if (size < 8 || size > static_cast<uint64_t>(remaining))
    {
      if (id == MP4AtomID("mdat"))
      {
        // Media data to the end of the enclosing space, unless a 64-bit size follows the header
        // (media data of 4 GiB or more, often followed by the "moov" atom) and fits.
        uint64_t largeSize = 0;
        if (size == 1 && remaining >= 16)
          largeSize = static_cast<uint64_t>(TVYRStreamHelper(AStream).ReadInt64BE());
        size = largeSize >= 16 && largeSize <= static_cast<uint64_t>(remaining) ? largeSize : static_cast<uint64_t>(remaining);
      }
      else if (id == 0)
        break;
      else
        throw EMP4InvalidAtomStructure(L"MP4: atom \"%s\" at %s has a wrong size ", {NameText(id), IntToStr(position)});
    }
    if (id != 0)
    {
      TMP4Atom* child = Add(id);
      child->Size = size;
      child->Position = position;
      child->LoadContent(AStream, static_cast<int64_t>(size) - 8);
      ++count;
    }
    remaining -= static_cast<int64_t>(size);
    AStream->SetPosition(position + static_cast<int64_t>(size));
  }
  return count;
}

void TMP4AtomList::SaveContent(TStream* AStream)
{
  for (int32_t i = 0; i < GetCount(); ++i)
    GetAtom(i)->Save(AStream);
}

TMP4Atom* TMP4AtomList::Add(TMP4AtomID AID)
{
  TMP4Container* container = GetContainer();
  TMP4Atom* atom = container ? container->CreateAtom(AID, this) : TMP4Container::CreateDefaultAtom(AID, this);
  // A factory may refuse an id (nil).
  if (atom)
    Items->Add(atom);
  return atom;
}

void TMP4AtomList::Clear()
{
  Items->Clear();
}

uint32_t TMP4AtomList::CalculateSize()
{
  uint32_t size = 8;
  for (int32_t i = 0; i < GetCount(); ++i)
    size += GetAtom(i)->CalculateSize();
  return size;
}

bool TMP4AtomList::Find(TMP4AtomID AID, TMP4Atom*& AAtom)
{
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetAtom(i)->ID == AID)
    {
      AAtom = GetAtom(i);
      return true;
    }
  AAtom = nullptr;
  return false;
}

bool TMP4AtomList::FindRecursive(TMP4AtomID AID, TMP4Atom*& AAtom)
{
  if (Find(AID, AAtom))
    return true;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetAtom(i)->FindRecursive(AID, AAtom))
      return true;
  AAtom = nullptr;
  return false;
}

void TMP4AtomMeta::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 4, ID);
  VersionFlags = ReadU32(AStream);
  LoadChildren(AStream, AContentSize - 4);
}

void TMP4AtomMeta::SaveContent(TStream* AStream)
{
  WriteU32(AStream, VersionFlags);
  TMP4AtomList::SaveContent(AStream);
}

void TMP4AtomTable::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 8, ID);
  VersionFlags = ReadU32(AStream);
  uint32_t count = ReadU32(AStream);
  if (static_cast<uint32_t>(LoadChildren(AStream, AContentSize - 8)) != count)
    throw EMP4InvalidAtomStructure(ClassName());
}

void TMP4AtomTable::SaveContent(TStream* AStream)
{
  WriteU32(AStream, VersionFlags);
  WriteU32(AStream, static_cast<uint32_t>(GetCount()));
  TMP4AtomList::SaveContent(AStream);
}

// ---------------------------------------------------------------------------------------------
// TMP4Container

TMP4Atom* TMP4Container::CreateDefaultAtom(TMP4AtomID AID, TMP4AtomList* AParent)
{
  TMP4AtomID parentID = AParent ? AParent->ID : 0;
  switch (AID)
  {
    case MP4AtomID("moov"):
    case MP4AtomID("trak"):
    case MP4AtomID("mdia"):
    case MP4AtomID("minf"):
    case MP4AtomID("stbl"):
    case MP4AtomID("dinf"):
    case MP4AtomID("tref"):
    case MP4AtomID("udta"):
    case MP4AtomID("ilst"):
      return New<TMP4AtomList>(AID, AParent);
    case MP4AtomID("stsd"):
    case MP4AtomID("dref"):
      return New<TMP4AtomTable>(AID, AParent);
    case MP4AtomID("mean"):
    case MP4AtomID("name"):
      return New<TMP4AtomName>(AID, AParent);
    case MP4AtomID("data"):
      return New<TMP4AtomData>(AID, AParent);
    case MP4AtomID("ftyp"):
      return New<TMP4AtomFTYP>(AID, AParent);
    case MP4AtomID("free"):
      return New<TMP4AtomFree>(AID, AParent);
    case MP4AtomID("mdat"):
      return New<TMP4AtomMDAT>(AID, AParent);
    case MP4AtomID("stco"):
      return New<TMP4AtomSTCO>(AID, AParent);
    case MP4AtomID("chpl"):
      return New<TMP4AtomCHPL>(AID, AParent);
    case MP4AtomID("meta"):
      if (parentID == MP4AtomID("udta"))
        return New<TMP4AtomMeta>(AID, AParent);
      break;
  }
  if (parentID == MP4AtomID("ilst"))
    return New<TMP4AtomList>(AID, AParent);
  return New<TMP4AtomRaw>(AID, AParent);
}

TMP4Atom* TMP4Container::CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent)
{
  return CreateDefaultAtom(AID, AParent);
}

void TMP4Container::Load(TStream* AStream)
{
  LoadChildren(AStream, AStream->Size() - AStream->Position());
}

void TMP4Container::Save(TStream* AStream)
{
  Size = CalculateSize();
  SaveContent(AStream);
}

int32_t TMP4Container::AdjustPadding(int64_t AAvailableSpace, int64_t AMaxPadding)
{
  TMP4Atom* atom;
  while (FindRecursive(MP4AtomID("free"), atom))
    atom->DeleteSelf();
  int64_t spare = AAvailableSpace - CalculateSize();
  if (spare >= 8)
  {
    auto* free = static_cast<TMP4AtomFree*>(Add(MP4AtomID("free")));
    free->FreeSize = static_cast<uint32_t>(std::min(AMaxPadding, spare - 8));
  }
  return static_cast<int32_t>(AAvailableSpace - CalculateSize());
}

// ---------------------------------------------------------------------------------------------
// Content atoms

TMP4AtomRaw::TMP4AtomRaw(TMP4AtomID AID, TMP4AtomList* AParent) : TMP4Atom(AID, AParent)
{
  Data = New<TMemoryStream>();
}

void TMP4AtomRaw::BeforeDestruction()
{
  FreeAndNil(Data);
  TMP4Atom::BeforeDestruction();
}

void TMP4AtomRaw::LoadContent(TStream* AStream, int64_t AContentSize)
{
  Data->Clear();
  if (AContentSize > 0)
  {
    Data->SetSize(AContentSize);
    AStream->ReadBuffer(Data->Memory(), AContentSize);
  }
  Data->SetPosition(0);
}

void TMP4AtomRaw::SaveContent(TStream* AStream)
{
  if (Data->Size() > 0)
    AStream->WriteBuffer(Data->Memory(), Data->Size());
}

void TMP4AtomRaw::Clear()
{
  Data->Clear();
}

void TMP4AtomData::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 8, ID);
  DataType = ReadU32(AStream);
  Locale = ReadU32(AStream);
  TMP4AtomRaw::LoadContent(AStream, AContentSize - 8);
}

void TMP4AtomData::SaveContent(TStream* AStream)
{
  WriteU32(AStream, DataType);
  WriteU32(AStream, Locale);
  TMP4AtomRaw::SaveContent(AStream);
}

void TMP4AtomData::Clear()
{
  TMP4AtomRaw::Clear();
  DataType = 0;
  Locale = 0;
}

int32_t TMP4AtomData::DataGetAsInteger()
{
  const uint8_t* p = static_cast<const uint8_t*>(Data->Memory());
  int64_t size = Data->Size();
  if (DataType == 0 || DataType == 21)
  {
    if (size >= 2)
      return (p[0] << 8) | p[1];
    return size == 1 ? p[0] : 0;
  }
  AnsiString text(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
  return StrToIntDef(UTF8ToString(text), 0);
}

String TMP4AtomData::DataGetAsUnicodeString()
{
  if (DataType == 1)
    return UTF8ToString(std::string(static_cast<const char*>(Data->Memory()), static_cast<size_t>(Data->Size())));
  if (DataType == 0 || DataType == 21)
    return IntToStr(DataGetAsInteger());
  return String();
}

void TMP4AtomData::DataSetAs(uint32_t AType, const void* ABytes, int32_t ACount)
{
  Clear();
  DataType = AType;
  if (ACount > 0)
    Data->WriteBuffer(ABytes, ACount);
  Data->SetPosition(0);
}

void TMP4AtomData::DataSetAsAnsiString(const AnsiString& AText)
{
  DataSetAs(1, AText.data(), static_cast<int32_t>(AText.size()));
}

void TMP4AtomData::DataSetAsUnicodeString(const String& AText)
{
  DataSetAsAnsiString(StringToUTF8(AText));
}

void TMP4AtomData::DataSetAsByte(uint8_t AValue)
{
  DataSetAs(21, &AValue, 1);
}

void TMP4AtomData::DataSetAsWord(uint16_t AValue)
{
  uint16_t value = Swap16(AValue);
  DataSetAs(21, &value, 2);
}

void TMP4AtomData::DataSetAsRaw(const void* ABytes, int32_t ACount)
{
  DataSetAs(13, ABytes, ACount);
}

void TMP4AtomFTYP::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 4, ID);
  AStream->ReadBuffer(&MajorBrand, 4);
  TMP4AtomRaw::LoadContent(AStream, AContentSize - 4);
}

void TMP4AtomFTYP::SaveContent(TStream* AStream)
{
  AStream->WriteBuffer(&MajorBrand, 4);
  TMP4AtomRaw::SaveContent(AStream);
}

void TMP4AtomFTYP::Clear()
{
  TMP4AtomRaw::Clear();
  MajorBrand = 0;
}

void TMP4AtomName::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 1, ID);
  Value.clear();
  if (AContentSize < 4)
  {
    VersionFlags = TVYRStreamHelper(AStream).ReadByte();
    return;
  }
  VersionFlags = ReadU32(AStream);
  Value = TVYRStreamHelper(AStream).ReadStringA(static_cast<int32_t>(AContentSize - 4));
}

void TMP4AtomName::SaveContent(TStream* AStream)
{
  WriteU32(AStream, VersionFlags);
  TVYRStreamHelper(AStream).WriteStringA(Value);
}

void TMP4AtomFree::LoadContent(TStream*, int64_t AContentSize)
{
  FreeSize = static_cast<uint32_t>(AContentSize);
}

void TMP4AtomFree::SaveContent(TStream* AStream)
{
  uint8_t block[4096] = {};
  for (uint32_t left = FreeSize; left > 0;)
  {
    uint32_t n = std::min<uint32_t>(left, sizeof(block));
    AStream->WriteBuffer(block, n);
    left -= n;
  }
}

void TMP4AtomMDAT::SaveContent(TStream*)
{
  throw EInvalidOperation(L"MP4: MDAT does not store the data");
}

void TMP4AtomSTCO::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 8, ID);
  VersionFlags = ReadU32(AStream);
  uint32_t count = ReadU32(AStream);
  // The count is checked against the atom before anything is allocated.
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 8 + 4 * static_cast<int64_t>(count), ID);
  Offsets.resize(count);
  for (uint32_t& offset : Offsets)
    offset = ReadU32(AStream);
}

void TMP4AtomSTCO::SaveContent(TStream* AStream)
{
  WriteU32(AStream, VersionFlags);
  WriteU32(AStream, static_cast<uint32_t>(Offsets.size()));
  for (uint32_t offset : Offsets)
    WriteU32(AStream, offset);
}

int32_t TMP4AtomSTCO::AdjustOffsets(int32_t ADelta)
{
  for (uint32_t& offset : Offsets)
    offset += static_cast<uint32_t>(ADelta);
  return static_cast<int32_t>(Offsets.size());
}

// ---------------------------------------------------------------------------------------------
// TMP4AtomCHPL

void TMP4AtomCHPL::LoadContent(TStream* AStream, int64_t AContentSize)
{
  Entries.clear();
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 9, ID);
  TVYRStreamHelper helper(AStream);
  helper.Skip(5);
  uint8_t count = static_cast<uint8_t>(ReadU32(AStream));
  int64_t left = AContentSize - 9;
  for (int32_t i = 0; i < count; ++i)
  {
    EMP4InvalidAtomStructure::EnsureSize(left, 9, ID);
    int64_t start = helper.ReadInt64BE();
    uint8_t length = helper.ReadByte();
    left -= 9;
    EMP4InvalidAtomStructure::EnsureSize(left, length, ID);
    left -= length;
    Entries.push_back({helper.ReadStringA(length), static_cast<float>(start / ChapterUnitsPerSecond)});
  }
}

void TMP4AtomCHPL::SaveContent(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  int32_t count = SavedCount();
  helper.WriteByte(1);
  WriteU32(AStream, 0);
  WriteU32(AStream, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i)
  {
    const TEntry& entry = Entries[i];
    helper.WriteInt64BE(static_cast<int64_t>(static_cast<double>(entry.Time) * ChapterUnitsPerSecond));
    helper.WriteByte(static_cast<uint8_t>(entry.Title.size()));
    helper.WriteStringA(entry.Title);
  }
}

uint32_t TMP4AtomCHPL::CalculateSize()
{
  uint32_t size = 8 + 9;
  for (int32_t i = 0; i < SavedCount(); ++i)
    size += 9 + static_cast<uint32_t>(Entries[i].Title.size());
  return size;
}

void TMP4AtomCHPL::Add(const String& ATitle, double ASeconds)
{
  UTF8String title = StringToUTF8(ATitle);
  if (title.size() > MaxTitleLength)
  {
    size_t cut = MaxTitleLength;
    // Back to the first byte of the character that would be split.
    while (cut > 0 && (static_cast<uint8_t>(title[cut]) & 0xC0) == 0x80)
      --cut;
    title.resize(cut);
  }
  Entries.push_back({title, static_cast<float>(ASeconds)});
}

String TMP4AtomCHPL::GetName(int32_t AIndex) const
{
  return UTF8ToString(Entries.at(AIndex).Title);
}
