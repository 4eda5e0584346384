/*
 * Parses an MP4 file into a tree of atoms, writes such a tree back, and derives track properties
 * and sample positions from it. LoadChildren steps from header to header, a factory picks a class
 * by id, and that class reads its content, which for a list means LoadChildren again. Saving works
 * top down with sizes computed beforehand, so what CalculateSize counts has to equal what
 * SaveContent writes. ReadTracks needs a loaded tree, and a seek table needs a track; both keep
 * pointers into the tree rather than copies, so it has to outlive them.
 */
#include "JOV.FileFormats.MP4.h"
#include "VYR.Math.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Classes.ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

// Widens byte by byte. The cast through uint8_t keeps a byte such as 0xA9 at 169, where a signed
// char would be sign-extended into another character.
String NameText(TMP4AtomID AID)
{
  AnsiString s = AtomGetName(AID);
  String r;
  for (char c : s)
    r += static_cast<Char>(static_cast<uint8_t>(c));
  return r;
}

// The helper yields a signed value; the cast restores the full unsigned range, so FF FF FF FF is
// 4294967295 and not -1.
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
  // An id holds its four characters in memory order, just as they are read from and written to the
  // file, so a plain copy gives the text without swapping bytes.
  AnsiString r(4, '\0');
  std::memcpy(r.data(), &AID, 4);
  return r;
}

// Guards reads against a declared size: equal sizes pass, a smaller actual size raises. Loaders
// pass the content size, which excludes the 8-byte header.
void EMP4InvalidAtomStructure::EnsureSize(int64_t AActual, int64_t ARequired, TMP4AtomID AID)
{
  if (AActual < ARequired)
    throw EMP4InvalidAtomStructure(L"MP4: atom %s has a wrong size (%d < %d)", {NameText(AID), AActual, ARequired});
}

// ---------------------------------------------------------------------------------------------
// TMP4Atom

TMP4Container* TMP4Atom::GetContainer()
{
  // Climbs parent by parent. An atom in a tree without a container gets nullptr, and
  // TMP4AtomList::Add then falls back to the default factory.
  return Parent ? Parent->GetContainer() : nullptr;
}

void TMP4Atom::LoadContent(TStream*, int64_t)
{
  // LoadChildren calls this for each child it creates, so a class returned by a factory has to
  // override it or loading stops here.
  throw ENotImplemented(L"TMP4Atom.LoadContent");
}

TMP4Atom* TMP4Atom::Add(TMP4AtomID)
{
  // Reached when a path given to GetOrCreate leads through an atom that holds no children:
  // creating below a leaf raises instead of returning null.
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
  // With creation allowed, the core returns false in one case: the factory refused an id of the
  // path.
  if (!GetOrCreateCore(APath, true, atom))
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  return atom;
}

// Follows the path from this atom, one id per level; an empty path gives the atom itself. Each
// level takes the first child with the id and never backtracks to a later one of the same id. With
// ACreate, missing levels are added on the way, and those already added stay in the tree if a
// later id is refused.
bool TMP4Atom::GetOrCreateCore(std::span<const TMP4AtomID> APath, bool ACreate, TMP4Atom*& AAtom)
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
      // The factory refused the id.
      if (!next)
      {
        AAtom = nullptr;
        return false;
      }
    }
    current = next;
  }
  AAtom = current;
  return true;
}

bool TMP4Atom::Delete(const std::vector<TMP4AtomID>& APath)
{
  TMP4Atom* atom;
  return Find(APath, atom) && atom->DeleteSelf();
}

bool TMP4Atom::DeleteSelf()
{
  // An atom without a parent has index -1, so the root cannot delete itself and the result is
  // false.
  int32_t index = GetIndex();
  if (index < 0)
    return false;
  Parent->Delete(index);
  return true;
}

void TMP4Atom::Save(TStream* AStream)
{
  // The header comes before the content and is not patched afterwards, so the size has to be known
  // first. Each level computes its subtree again, and the value read from the file is overwritten.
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

TMP4AtomList::~TMP4AtomList()
{
  FreeAndNil(Items);
}

void TMP4AtomList::LoadContent(TStream* AStream, int64_t AContentSize)
{
  LoadChildren(AStream, AContentSize);
}

int32_t TMP4AtomList::LoadChildren(TStream* AStream, int64_t ASpace)
{
  // Loading recurses through LoadContent of the children, so the depth is checked before anything
  // is read: a file of endlessly nested lists ends in an exception and not in a stack overflow.
  if (DepthOf(this) >= MaxDepth)
    throw EMP4InvalidAtomStructure(L"MP4: atoms nested deeper than %d levels", {MaxDepth});
  // Room for a handful of children at once, as most lists have: a block grown from one slot
  // would be made anew for the second, third and fifth child.
  const int32_t room = static_cast<int32_t>(std::min<int64_t>(ASpace / 8, 8));
  // An atom takes at least 8 bytes, so 20 bytes of content ask for 2 slots and 64 or more for 8. A
  // larger capacity from before is kept.
  if (Items->Capacity() < room)
    Items->SetCapacity(room);
  int32_t count = 0;
  int64_t remaining = ASpace;
  // Fewer than 8 bytes cannot hold a header; such a tail is left unread and raises no error.
  while (remaining >= 8)
  {
    int64_t position = AStream->Position();
    uint64_t size = ReadU32(AStream);
    TMP4AtomID id;
    AStream->ReadBuffer(&id, 4);
    // The size counts its own header, so it is at least 8, and it may not reach past the enclosing
    // list. Outside that range, media data gets its own rule, a null id (zero padding, for
    // example) ends the list quietly, and any other id raises.
    if (size < 8 || size > static_cast<uint64_t>(remaining))
    {
      if (id == MP4AtomID("mdat"))
      {
        // Media data to the end of the enclosing space, unless a 64-bit size follows the header
        // (media data of 4 GiB or more, often followed by the "moov" atom) and fits.
        uint64_t largeSize = 0;
        if (size == 1 && remaining >= 16)
          largeSize = static_cast<uint64_t>(TVYRStreamHelper(AStream).ReadInt64BE());
        // A 64-bit size counts the 16 bytes of the long header. With 100 bytes remaining, a large
        // size of 60 is taken as it is, while 8 or 200 falls back to all 100.
        size = largeSize >= 16 && largeSize <= static_cast<uint64_t>(remaining) ? largeSize : static_cast<uint64_t>(remaining);
      }
      else if (id == 0)
        break;
      else
        throw EMP4InvalidAtomStructure(L"MP4: atom \"%s\" at %s has a wrong size ", {NameText(id), IntToStr(position)});
    }
    // A null id with a valid size, and an id the factory refuses, are stepped over.
    TMP4Atom* child = id != 0 ? Add(id) : nullptr;
    if (child)
    {
      // Size and Position are set before the content is read, so a loader can rely on them. The
      // child is already in the list: if its loader raises, the tree stays behind partly loaded.
      child->Size = size;
      child->Position = position;
      child->LoadContent(AStream, static_cast<int64_t>(size) - 8);
      ++count;
    }
    remaining -= static_cast<int64_t>(size);
    // Moves to the declared end of the atom, however much its loader read. Loaders may therefore
    // ignore trailing bytes or read nothing at all, as TMP4AtomFree does.
    AStream->SetPosition(position + static_cast<int64_t>(size));
  }
  return count;
}

void TMP4AtomList::SaveContent(TStream* AStream)
{
  for (int32_t i = 0; i < GetCount(); ++i)
    GetAtom(i)->Save(AStream);
}

// The container's CreateAtom is asked first, so a container class can supply its own atom classes
// for the whole tree. The list passes itself as parent because the choice can depend on the
// parent's id.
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
  // Starts with the 8 header bytes. A list that writes fields of its own before its children, such
  // as version and flags, has to count them as well.
  uint32_t size = 8;
  for (int32_t i = 0; i < GetCount(); ++i)
    size += GetAtom(i)->CalculateSize();
  return size;
}

// Looks at direct children and returns the first match in file order; AAtom is null when there is
// none.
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
  // Direct children come before deeper ones: a "free" atom beside "moov" is found before one
  // inside it, whatever their order in the file.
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
  // Four bytes of version and flags stand before the first child. Without this check a shorter
  // atom would give LoadChildren a negative space.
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
  // Compares the declared count with the children actually created. Entries with a null id or
  // refused by the factory are not counted, so a table containing one fails to load.
  if (static_cast<uint32_t>(LoadChildren(AStream, AContentSize - 8)) != count)
    throw EMP4InvalidAtomStructure(ClassName());
}

void TMP4AtomTable::SaveContent(TStream* AStream)
{
  WriteU32(AStream, VersionFlags);
  // The count is taken from the list at the time of saving, so entries added or deleted since
  // loading need no bookkeeping.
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
      // A "meta" atom is taken apart when its parent is "udta". Directly under "trak", for
      // instance, it leaves the switch and becomes a raw atom whose bytes are written back
      // unchanged.
      if (parentID == MP4AtomID("udta"))
        return New<TMP4AtomMeta>(AID, AParent);
      break;
  }
  // Children of "ilst" are recognised by their parent, because their ids name the tags and can be
  // anything. The switch runs first, so a "free" atom in there is still a TMP4AtomFree.
  if (parentID == MP4AtomID("ilst"))
    return New<TMP4AtomList>(AID, AParent);
  // Unknown atoms keep their content as bytes, so a load followed by a save carries them over
  // unaltered.
  return New<TMP4AtomRaw>(AID, AParent);
}

TMP4Atom* TMP4Container::CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent)
{
  return CreateDefaultAtom(AID, AParent);
}

void TMP4Container::Load(TStream* AStream)
{
  // Reads from the stream's current position to its end. Nothing is cleared first: a second Load
  // appends its atoms to those already there.
  LoadChildren(AStream, AStream->Size() - AStream->Position());
}

void TMP4Container::Save(TStream* AStream)
{
  // The container is no atom of the file, so its children are written without a header around
  // them.
  Size = CalculateSize();
  SaveContent(AStream);
}

// Replaces all padding by one atom that fills AAvailableSpace, and returns the space left. With
// 1000 bytes available and 900 used, the atom gets 92 bytes behind its 8-byte header and the
// result is 0. Limited by an AMaxPadding of 50 it leaves 42. With 995 used no header fits, and the
// result is 5. A negative result means the atoms need more room than there is.
int32_t TMP4Container::AdjustPadding(int64_t AAvailableSpace, int64_t AMaxPadding)
{
  TMP4Atom* atom;
  // The search starts over after each deletion, since a deletion changes the list being walked.
  // "free" atoms at any depth are removed, not just those at the top.
  while (FindRecursive(MP4AtomID("free"), atom))
    atom->DeleteSelf();
  int64_t spare = AAvailableSpace - CalculateSize();
  if (spare >= 8)
  {
    // The padding goes to the end of the top level. Its class is tested before the cast because a
    // container's own factory may return something else, or nothing.
    TMP4Atom* free = Add(MP4AtomID("free"));
    if (free && free->Is<TMP4AtomFree>())
      static_cast<TMP4AtomFree*>(free)->FreeSize = static_cast<uint32_t>(std::min(AMaxPadding, spare - 8));
  }
  return static_cast<int32_t>(AAvailableSpace - CalculateSize());
}

// ---------------------------------------------------------------------------------------------
// Content atoms

namespace
{
// The content of a raw atom: its first block has the exact size asked for. A tree holds many
// small atoms, and blocks rounded up to 8 KiB would spread them over many times the memory;
// growing by writes afterwards works as in any memory stream.
class TMP4AtomContent : public TMemoryStream
{
protected:
  // Acts on the first allocation alone. ANewCapacity stays as it came, which is what makes the
  // block exact; growing and shrinking to nothing are left to the base class.
  void* Realloc(int64_t& ANewCapacity) override
  {
    if (FCapacity > 0 || ANewCapacity <= 0)
      return TMemoryStream::Realloc(ANewCapacity);
    void* block = std::malloc(static_cast<size_t>(ANewCapacity));
    if (!block)
      OutOfMemoryError();
    return block;
  }
};
} // namespace

TMP4AtomRaw::TMP4AtomRaw(TMP4AtomID AID, TMP4AtomList* AParent) : TMP4Atom(AID, AParent)
{
  Data = New<TMP4AtomContent>();
}

TMP4AtomRaw::~TMP4AtomRaw()
{
  FreeAndNil(Data);
}

void TMP4AtomRaw::LoadContent(TStream* AStream, int64_t AContentSize)
{
  Data->Clear();
  if (AContentSize > 0)
  {
    // The size is set first because the read below goes straight into the stream's memory and does
    // not extend it.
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
  // The type and locale take 8 bytes; what follows them is the value, kept as raw bytes in Data.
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

// Types 0 and 21 are read as big-endian numbers from their first two bytes: 01 2C gives 300, a
// single 07 gives 7, no bytes give 0. Other types go through the text form, so the text "2004"
// gives 2004, and text that is no number gives 0.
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
  // Only a text (type 1) has a text value to read as a number.
  return StrToIntDef(DataGetAsUnicodeString(), 0);
}

String TMP4AtomData::DataGetAsUnicodeString()
{
  if (DataType == 1)
    return MultiByteToWide(static_cast<const char*>(Data->Memory()), static_cast<int32_t>(Data->Size()), CP_UTF8);
  // This function and DataGetAsInteger call each other, but for separate types: numbers are
  // formatted here, everything else is parsed there. A type handled on both sides in this way
  // would recurse without end.
  if (DataType == 0 || DataType == 21)
    return IntToStr(DataGetAsInteger());
  return String();
}

void TMP4AtomData::DataSetAs(uint32_t AType, const void* ABytes, int32_t ACount)
{
  // Clear also resets the type and the locale, so the type is set after it. ABytes must not point
  // into this atom's own Data, which is emptied here before the copy.
  Clear();
  DataType = AType;
  if (ACount > 0)
    Data->WriteBuffer(ABytes, ACount);
  Data->SetPosition(0);
}

void TMP4AtomData::DataSetAsAnsiString(const AnsiString& AText)
{
  // Type 1 is decoded as UTF-8 when read back, so AText has to be UTF-8 already and not text in a
  // local code page.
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
  // Numbers are stored big-endian: 300 (0x012C) becomes the bytes 01 2C, the order
  // DataGetAsInteger expects.
  uint16_t value = Swap16(AValue);
  DataSetAs(21, &value, 2);
}

void TMP4AtomData::DataSetAsRaw(const void* ABytes, int32_t ACount)
{
  // Neither reader interprets type 13: as text it is empty, as a number 0. The bytes are available
  // through Data.
  DataSetAs(13, ABytes, ACount);
}

void TMP4AtomFTYP::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 4, ID);
  // The brand is read as four raw bytes without swapping, so it compares directly with an
  // MP4AtomID value. The rest of the content stays in Data.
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
  // With one to three bytes the version field is incomplete: the first byte is taken, Value stays
  // empty, and LoadChildren steps over the rest. Saving writes the full four bytes.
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
  // Just the length of the padding is kept; its bytes are not read, and SaveContent writes zeros
  // in their place.
  FreeSize = static_cast<uint32_t>(AContentSize);
}

void TMP4AtomFree::SaveContent(TStream* AStream)
{
  uint8_t block[4096] = {};
  // Writes in blocks: a FreeSize of 10000 goes out as 4096, 4096 and 1808 bytes.
  for (uint32_t left = FreeSize; left > 0;)
  {
    uint32_t n = std::min<uint32_t>(left, sizeof(block));
    AStream->WriteBuffer(block, n);
    left -= n;
  }
}

void TMP4AtomMDAT::SaveContent(TStream*)
{
  // Save has already written the header, and the atoms before it, when this raises. A tree to be
  // saved must not contain "mdat"; the media data has to be copied by other means.
  throw EInvalidOperation(L"MP4: MDAT does not store the data");
}

void TMP4AtomSTCO::LoadContent(TStream* AStream, int64_t AContentSize)
{
  EMP4InvalidAtomStructure::EnsureSize(AContentSize, 8, ID);
  VersionFlags = ReadU32(AStream);
  // The size check below multiplies in 64 bits: four times 0x40000000 would wrap to 0 in 32 bits
  // and let the count through. Three offsets need 8 + 12 = 20 bytes.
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

// Shifts each chunk offset when the media data moves within the file. A negative delta works
// through unsigned wrap-around: -16 becomes 0xFFFFFFF0, and 1000 plus that is 984. The caller has
// to make sure no offset leaves the 32-bit range. Returns the number of offsets.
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
  // The low byte of the count is used, so at most 255 chapters are read.
  uint8_t count = static_cast<uint8_t>(ReadU32(AStream));
  int64_t left = AContentSize - 9;
  for (int32_t i = 0; i < count; ++i)
  {
    // An entry has 8 bytes of start time, one length byte and the title. Both checks come before
    // the matching reads, so a damaged length cannot read on into the next atom.
    EMP4InvalidAtomStructure::EnsureSize(left, 9, ID);
    int64_t start = helper.ReadInt64BE();
    uint8_t length = helper.ReadByte();
    left -= 9;
    EMP4InvalidAtomStructure::EnsureSize(left, length, ID);
    left -= length;
    // Starts are counted in 100-ns units: 15000000 becomes 1.5 seconds.
    Entries.push_back({helper.ReadStringA(length), static_cast<float>(start / ChapterUnitsPerSecond)});
  }
}

void TMP4AtomCHPL::SaveContent(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  // The same limit is used by CalculateSize; if the two differed, the size in the header would not
  // match the bytes written.
  int32_t count = SavedCount();
  helper.WriteByte(1);
  WriteU32(AStream, 0);
  WriteU32(AStream, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i)
  {
    const TEntry& entry = Entries[i];
    // Multiplied as a double, because a float has too few digits for 100-ns units: 1.5 seconds
    // gives exactly 15000000.
    helper.WriteInt64BE(static_cast<int64_t>(static_cast<double>(entry.Time) * ChapterUnitsPerSecond));
    helper.WriteByte(static_cast<uint8_t>(entry.Title.size()));
    helper.WriteStringA(entry.Title);
  }
}

uint32_t TMP4AtomCHPL::CalculateSize()
{
  // The 8-byte header, then 9 bytes of version, flags and count. Each chapter adds its start, its
  // length byte and its title: one chapter "Intro" makes 17 + 9 + 5 = 31.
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
    // The limit applies to UTF-8 bytes, since the length is saved in one byte. title[cut] is the
    // first byte to be dropped: if it continues a character (binary 10xxxxxx), the cut moves back
    // until the whole character is dropped.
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
  // An index outside the list raises std::out_of_range; a negative one does too, as it turns into
  // a huge unsigned value.
  return UTF8ToString(Entries.at(AIndex).Title);
}

// ---------------------------------------------------------------------------------------------
// Tracks

VYR_IMPLEMENT_CLASS(TMP4Track, TObject)
VYR_IMPLEMENT_CLASS(TMP4Tracks, TVYRObjectList)
VYR_IMPLEMENT_CLASS(TMP4TrackSeekTable, TObject)

TMP4Tracks* TMP4Container::ReadTracks()
{
  // The guard frees the list if reading a track raises, and Release hands it to the caller.
  // Without a "moov" atom the list is empty, not null.
  TMP4Tracks* tracks = New<TMP4Tracks>();
  TFreeGuard guard(tracks);
  TMP4Atom* moov;
  if (Find(MP4AtomID("moov"), moov) && moov->Is<TMP4AtomList>())
  {
    auto* list = static_cast<TMP4AtomList*>(moov);
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (list->GetAtom(i)->ID == MP4AtomID("trak"))
        tracks->Add(New<TMP4Track>(list->GetAtom(i)));
  }
  return guard.Release();
}

namespace
{
// The content of a raw atom, from its start.
TMemoryStream* RawContent(TMP4Atom* AAtom)
{
  // The cast is unchecked: callers first make sure that the atom is a TMP4AtomRaw. The stream
  // belongs to the atom and is shared, so a later call for the same atom also rewinds a reader
  // already using it.
  TMemoryStream* data = static_cast<TMP4AtomRaw*>(AAtom)->Data;
  data->SetPosition(0);
  return data;
}

uint8_t ReadU8(TStream* AStream)
{
  return TVYRStreamHelper(AStream).ReadByte();
}

uint16_t ReadU16(TStream* AStream)
{
  return TVYRStreamHelper(AStream).ReadWordBE();
}

const uint8_t* Bytes(TMemoryStream* AStream)
{
  return static_cast<const uint8_t*>(AStream->Memory());
}

uint32_t GetU32(const uint8_t* P)
{
  // The bytes are widened before shifting; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) | (static_cast<uint32_t>(P[2]) << 8) | P[3];
}
}

// The order matters: ReadSTSD needs the track type from ReadHDLR, and ReadALAC comes last because
// its channels and rate replace those of the sample entry and of "mdhd". Atoms that are absent
// leave their fields at the defaults.
TMP4Track::TMP4Track(TMP4Atom* ATrackAtom) : TrackAtom(ATrackAtom)
{
  TMP4Atom* atom;
  TMP4AtomClass raw = TMP4AtomRaw::StaticClass();
  if (GetAtom({MP4AtomID("tkhd")}, raw, atom))
    ReadTKHD(RawContent(atom));
  if (GetAtom({MP4AtomID("tref"), MP4AtomID("chap")}, raw, atom))
    ReadCHAP(RawContent(atom));
  if (GetAtom({MP4AtomID("mdia"), MP4AtomID("hdlr")}, raw, atom))
    ReadHDLR(RawContent(atom));
  if (GetAtom({MP4AtomID("mdia"), MP4AtomID("mdhd")}, raw, atom))
    ReadMDHD(RawContent(atom));
  if (GetAtom({MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl"), MP4AtomID("stsd")}, TMP4AtomTable::StaticClass(), atom))
  {
    auto* table = static_cast<TMP4AtomTable*>(atom);
    ReadSTSD(table);
    TMP4Atom* alac;
    if (table->Find(MP4AtomID("alac"), alac) && alac->Is<TMP4AtomRaw>())
      ReadALAC(RawContent(alac));
  }
}

bool TMP4Track::GetAtom(std::span<const TMP4AtomID> APath, TMP4AtomClass AClass, TMP4Atom*& AAtom)
{
  // Looks up without creating, so reading a track never changes the tree. A missing atom gives
  // false, while an atom of an unexpected class raises, which is what makes the callers' casts
  // valid.
  if (!TrackAtom->GetOrCreateCore(APath, false, AAtom))
    return false;
  if (!AAtom->InheritsFrom(AClass))
    throw Exception(L"TMP4Track.GetAtom");
  return true;
}

uint64_t TMP4Track::ReadSize(TStream* AStream, uint8_t AVersion)
{
  // Version 1 atoms store times and durations in 64 bits, the others in 32.
  if (AVersion == 1)
    return static_cast<uint64_t>(TVYRStreamHelper(AStream).ReadInt64BE());
  return ReadU32(AStream);
}

void TMP4Track::ReadTKHD(TStream* AStream)
{
  uint8_t version = ReadU8(AStream);
  TVYRStreamHelper(AStream).Skip(3);
  // The two times are read just to step over them, as their width depends on the version: the
  // track id is at byte 12 in version 0 and at byte 20 in version 1.
  ReadSize(AStream, version);
  ReadSize(AStream, version);
  TrackID = ReadU32(AStream);
}

void TMP4Track::ReadCHAP(TStream* AStream)
{
  // Takes the first track reference; further ones are ignored.
  ChapterTrackID = ReadU32(AStream);
}

void TMP4Track::ReadHDLR(TStream* AStream)
{
  // The handler type follows version and flags and one more four-byte field. It is read unswapped,
  // to compare with the MP4AtomID constants.
  TVYRStreamHelper(AStream).Skip(8);
  TMP4AtomID handler;
  AStream->ReadBuffer(&handler, 4);
  switch (handler)
  {
    case MP4AtomID("soun"):
      TrackType = ttAudio;
      break;
    case MP4AtomID("text"):
      TrackType = ttText;
      break;
    case MP4AtomID("vide"):
      TrackType = ttVideo;
      break;
    default:
      TrackType = ttUnknown;
  }
}

void TMP4Track::ReadMDHD(TStream* AStream)
{
  uint8_t version = ReadU8(AStream);
  TVYRStreamHelper(AStream).Skip(3);
  ReadSize(AStream, version);
  ReadSize(AStream, version);
  // This is the time scale of the track, in units per second, and Duration is counted in it:
  // 441000 units at 44100 make 10 seconds. The times in the seek table use the same units.
  SampleRate = static_cast<int32_t>(ReadU32(AStream));
  Duration = static_cast<int64_t>(ReadSize(AStream, version));
}

void TMP4Track::ReadSTSD(TMP4AtomTable* ATable)
{
  if (ATable->GetCount() == 0)
    return;
  // The first entry stands for the whole track. Its codec name is set for every kind of track, the
  // fields below just for audio.
  TMP4Atom* entry = ATable->GetAtom(0);
  Codec = TMP4Codecs::GetDescription(entry->GetName());
  if (TrackType != ttAudio || !entry->Is<TMP4AtomRaw>())
    return;
  // An audio entry too short for its channels and sample size fails with the read error.
  TMemoryStream* content = RawContent(entry);
  // In an audio sample entry, 16 bytes (reserved fields and the data reference index) precede the
  // channel count and the sample size.
  content->SetPosition(16);
  Channels = ReadU16(content);
  SampleSize = ReadU16(content);
  NativeInt found;
  // Searches for the id from byte 20 on instead of parsing child atoms, since the length of the
  // fields before them varies. The position after the four id bytes is where ReadESDS starts.
  if (vyFindStringInMemoryA("esds", content->Memory(), static_cast<NativeInt>(content->Size()), 20, found))
  {
    content->SetPosition(found + 4);
    ReadESDS(content);
  }
}

void TMP4Track::ReadESDS(TStream* AStream)
{
  // A descriptor's length: one to four bytes of seven bits each, every byte but the last with
  // its top bit set (writers use the shortest form or always four bytes). Some writers put a
  // first byte of 0x80, 0x81 or 0xFE, one more filler byte and the length in the byte after
  // them ("FE FE FE 22"): read so when the length in the standard form does not fit. Refused
  // when it passes the end of the content.
  auto readLength = [AStream]()
  {
    const int64_t start = AStream->Position();
    uint8_t first = 0;
    uint32_t length = 0;
    for (int32_t i = 0; i < 4; ++i)
    {
      const uint8_t b = ReadU8(AStream);
      if (i == 0)
        first = b;
      // Seven bits per byte, highest first: 22 is 34, 81 00 is 1 << 7 | 0 = 128, and the four-byte
      // form 80 80 80 22 is again 34.
      length = length << 7 | (b & 0x7F);
      if ((b & 0x80) == 0)
        break;
    }
    const int64_t end = AStream->Size();
    const int64_t left = end - AStream->Position();
    // FE FE FE 22 read in the standard way gives a length of over 200 million, which does not fit;
    // the fourth byte then gives 34. If that does not fit either, the check below raises, because
    // the first length is still too large.
    if (length > left && (first == 0x80 || first == 0x81 || first == 0xFE) && end - start >= 4)
    {
      AStream->SetPosition(start + 3);
      const uint8_t filled = ReadU8(AStream);
      if (filled <= end - AStream->Position())
        return uint32_t(filled);
    }
    EMP4InvalidAtomStructure::EnsureSize(left, length, MP4AtomID("esds"));
    return length;
  };
  // At the end of the content the tag is 0, which matches no descriptor, so a missing one ends the
  // reading without an error.
  auto nextTag = [AStream]() -> uint8_t { return AStream->Position() < AStream->Size() ? ReadU8(AStream) : 0; };

  TVYRStreamHelper(AStream).Skip(4);
  uint8_t tag = nextTag();
  if (tag == 3)
  {
    // The length is checked but not used to skip, because the next descriptor lies inside this
    // one. The three bytes are the stream id and the flags.
    readLength();
    TVYRStreamHelper(AStream).Skip(3);
    tag = nextTag();
  }
  if (tag == 4)
  {
    readLength();
    // Object type, stream type, buffer size and maximum bit rate take 1 + 1 + 3 + 4 bytes before
    // the average rate.
    TVYRStreamHelper(AStream).Skip(9);
    AverageBitrate = static_cast<int32_t>(ReadU32(AStream));
    tag = nextTag();
  }
  if (tag != 5)
    return;
  const uint32_t length = readLength();
  TBytes config(length);
  if (length > 0)
    AStream->ReadBuffer(config.data(), static_cast<int32_t>(length));
  TVYRBitStream bits(config.data(), static_cast<int32_t>(std::min<int64_t>(int64_t(length) * 8, INT32_MAX)));
  auto objectType = [&bits]()
  {
    // A type of 31 is an escape: six more bits are added to 32, so 31 followed by 10 means type
    // 42.
    uint32_t type = bits.Read(5);
    return type == 31 ? 32 + bits.Read(6) : type;
  };
  // The bytes 12 10, for example, are the bits 00010 0100 0010 000: type 2, rate index 4, channel
  // configuration 2, then three flags that are 0.
  uint32_t type = objectType();
  // Index 15 stands for an explicit 24-bit rate.
  if (bits.Read(4) == 15)
    bits.Skip(24);
  // The sample entry's channel count is a fixed 2 for most writers: the decoder's own channel
  // configuration is the true one. 0 leaves it to a program configuration element, which is not
  // read here.
  static constexpr uint8_t ConfigurationChannels[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
  const uint32_t configuration = bits.Read(4);
  if (ConfigurationChannels[configuration] > 0)
    // Parametric stereo makes two channels of the one coded.
    Channels = type == 29 && configuration == 1 ? 2 : ConfigurationChannels[configuration];
  // For these two types other fields come next than the ones parsed below, so reading on would
  // misinterpret them.
  if (type == 5 || type == 29)
    return;
  // From here on fields are consumed to keep the bit position right: a frame length flag, a core
  // coder flag with its 14-bit delay, and the extension flag with parts that depend on the type.
  // One wrong width and the sync word below would be missed.
  bits.Skip(1);
  if (bits.Read(1))
    bits.Skip(14);
  bool extension = bits.Read(1) != 0;
  if (type == 6 || type == 20)
    bits.Skip(3);
  if (extension)
  {
    if (type == 17 || type == 19 || type == 20 || type == 23)
      bits.Skip(3);
    else if (type == 22)
      bits.Skip(16);
    if (bits.Read(1))
      return;
  }
  // An optional trailer announces SBR: an 11-bit sync word, type 5 and a flag. After 12 10, the
  // bytes 56 E5 80 hold 0x2B7, 5 and a set flag. With 12 10 alone no bits remain, and nothing
  // changes.
  if (bits.GetRemain() >= 16 && bits.Read(11) == 0x2B7 && objectType() == 5)
  {
    IsSBR = bits.Read(1) != 0;
    Codec = IsSBR ? L"MPEG-4 Audio (AAC LC SBR)" : L"MPEG-4 Audio (AAC LC)";
  }
}

void TMP4Track::ReadALAC(TMemoryStream* AContent)
{
  TMemoryStream* content = AContent;
  NativeInt size = static_cast<NativeInt>(std::min<int64_t>(content->Size(), 65535));
  NativeInt k;
  // Looks for the inner "alac" atom within the sample entry of the same name. Offsets count from
  // its id: id, version and flags take 8 bytes, and the last field used ends at byte 32.
  if (!vyFindStringInMemoryA("alac", content->Memory(), size, 0, k) || content->Size() - k < 32)
    return;
  const uint8_t* p = Bytes(content) + k;
  BitsPerSample = p[13];
  if (p[17] > 0)
    Channels = p[17];
  // Zero channels or a zero rate keep the values found earlier in the sample entry and in "mdhd".
  uint32_t rate = GetU32(p + 28);
  if (rate > 0)
    SampleRate = static_cast<int32_t>(rate);
}

// ---------------------------------------------------------------------------------------------
// TMP4Codecs

namespace
{
// Codes are compared exactly: case matters ("Opus", "svcM"), and so do trailing spaces ("raw ").
struct TCodecName
{
  const char* Code;
  const wchar_t* Name;
};

// A constant table: nothing to build or free, and safe on any thread.
constexpr TCodecName CodecNames[] = {
    {"2dcc", L"2D cartesian coordinates timed metadata"},
    {"3glo", L"3GPP location timed metadata"},
    {"3gor", L"3GPP orientation timed metadata"},
    {"3gvo", L"3GPP video orientation timed metadata"},
    {"a3d1", L"Multiview Video Coding (MVC and 3D-AVC)"},
    {"a3d2", L"Multiview Video Coding (MVC and 3D-AVC)"},
    {"a3d3", L"Multiview Video Coding (MVC and 3D-AVC)"},
    {"a3d4", L"Multiview Video Coding (MVC and 3D-AVC)"},
    {"a3ds", L"Auro-Cx 3D audio"},
    {"ac-3", L"AC-3 audio"},
    {"ac-4", L"AC-4 audio"},
    {"alac", L"Apple lossless audio codec"},
    {"alaw", L"a-Law"},
    {"av01", L"AV1 video"},
    {"avc1", L"Advanced Video Coding"},
    {"avc2", L"Advanced Video Coding"},
    {"avc3", L"Advanced Video Coding"},
    {"avc4", L"Advanced Video Coding"},
    {"avcp", L"Advanced Video Coding parameters"},
    {"avst", L"AVS video"},
    {"avs3", L"AVS3 video"},
    {"camm", L"Camera motion metadata"},
    {"dav1", L"Dolby Vision AV1 video"},
    {"dra1", L"DRA Audio"},
    {"drac", L"Dirac video"},
    {"dts+", L"Enhancement layer for DTS layered audio"},
    {"dts-", L"Dependent base layer for DTS layered audio"},
    {"dtsc", L"Core Substream"},
    {"dtse", L"Extension Substream containing only LBR"},
    {"dtsh", L"Core Substream + Extension Substream"},
    {"dtsl", L"Extension Substream containing only XLL"},
    {"dtsx", L"DTS-UHD profile 2"},
    {"dtsy", L"DTS-UHD profile 3 or higher"},
    {"dva1", L"Dolby Vision Advanced Video Coding"},
    {"dvav", L"Dolby Vision Advanced Video Coding"},
    {"dvh1", L"Dolby Vision High Efficiency Video Coding"},
    {"dvhe", L"Dolby Vision High Efficiency Video Coding"},
    {"ec-3", L"Enhanced AC-3 audio"},
    {"ec+3", L"withdrawn, unused, do not use (was enhanced AC-3 audio with JOC)"},
    {"enca", L"Encrypted/Protected audio"},
    {"encf", L"Encrypted/Protected font"},
    {"encm", L"Encrypted/Protected metadata stream"},
    {"encs", L"Encrypted Systems stream"},
    {"enct", L"Encrypted Text"},
    {"encv", L"Encrypted/protected video"},
    {"fdp ", L"File delivery hints"},
    {"g719", L"ITU-T Recommendation G.719 (2008)"},
    {"g726", L"ITU-T Recommendation G.726 (1990)"},
    {"hev1", L"High Efficiency Video Coding"},
    {"hev2", L"High Efficiency Video Coding"},
    {"hvc1", L"High Efficiency Video Coding"},
    {"hvc2", L"High Efficiency Video Coding"},
    {"hvt1", L"High Efficiency Video Coding tile track"},
    {"icpv", L"Intra-only compressed video"},
    {"ixse", L"DVB track-level index"},
    {"j2ki", L"JPEG 2000 video"},
    {"jxsm", L"JPEG XS video"},
    {"lhe1", L"Layered High Efficiency Video Coding"},
    {"lht1", L"Layered High Efficiency Video Coding tile track"},
    {"lhv1", L"Layered High Efficiency Video Coding"},
    {"m2ts", L"MPEG-2 transport stream"},
    {"m4ae", L"MPEG-4 Audio Enhancement"},
    {"mebx", L"Timed metadata boxed stream"},
    {"mett", L"Text timed metadata"},
    {"metx", L"XML timed metadata"},
    {"mha1", L"MPEG-H Audio (single stream, unencapsulated)"},
    {"mha2", L"MPEG-H Audio (multi-stream, unencapsulated)"},
    {"mhm1", L"MPEG-H Audio (single stream, MHAS encapsulated)"},
    {"mhm2", L"MPEG-H Audio (multi-stream, MHAS encapsulated)"},
    {"mjp2", L"Motion JPEG 2000"},
    {"mjpg", L"Motion JPEG"},
    {"mlix", L"DVB mixed-length index"},
    {"mlpa", L"MLP Audio"},
    {"mp4a", L"MPEG-4 Audio (AAC)"},
    {"mp4s", L"MPEG-4 Systems"},
    {"mp4v", L"MPEG-4 Visual"},
    {"mvc1", L"Multiview Video Coding"},
    {"mvc2", L"Multiview Video Coding"},
    {"mvc3", L"Multiview Video Coding"},
    {"mvc4", L"Multiview Video Coding"},
    {"mvd1", L"Multiview Video Coding with depth"},
    {"mvd2", L"Multiview Video Coding with depth"},
    {"mvd3", L"Multiview Video Coding with depth"},
    {"mvd4", L"Multiview Video Coding with depth"},
    {"oksd", L"OMA Keys"},
    {"Opus", L"Opus audio coding"},
    {"pm2t", L"Protected MPEG-2 transport stream"},
    {"prtp", L"Protected RTP reception hints"},
    {"raw ", L"Uncompressed audio"},
    {"resv", L"Restricted video"},
    {"rm2t", L"MPEG-2 transport stream reception hints"},
    {"rrtp", L"RTP reception hints"},
    {"rsrp", L"SRTP reception hints"},
    {"rtcp", L"RTCP reception hints"},
    {"rtmd", L"Real-time metadata"},
    {"rtp ", L"RTP hints"},
    {"rv60", L"RealVideo 6"},
    {"s263", L"ITU H.263 video"},
    {"samr", L"Narrowband AMR voice"},
    {"sawb", L"Wideband AMR voice"},
    {"sawp", L"Extended AMR-WB (AMR-WB+)"},
    {"sbtt", L"Text subtitles"},
    {"sevc", L"EVRC Voice"},
    {"sevs", L"Enhanced Voice Services (EVS)"},
    {"sm2t", L"MPEG-2 transport stream server hints"},
    {"sqcp", L"13K Voice"},
    {"srtp", L"SRTP hints"},
    {"ssmv", L"SMV Voice"},
    {"stcp", L"SRTCP reception hints"},
    {"STGS", L"Subtitle graphics stream"},
    {"stpp", L"XML subtitles"},
    {"stxt", L"Simple timed text"},
    {"svc1", L"Scalable Video Coding"},
    {"svc2", L"Scalable Video Coding"},
    {"svcM", L"Scalable Video Coding metadata"},
    {"tc64", L"64-bit timecode"},
    {"tmcd", L"32-bit timecode"},
    {"twos", L"Uncompressed 16-bit audio"},
    {"tx3g", L"Timed Text stream"},
    {"ulaw", L"Samples have been compressed using uLaw 2:1."},
    {"unid", L"Dynamic range adaptation and mastering metadata"},
    {"urim", L"URI timed metadata"},
    {"vc-1", L"SMPTE VC-1 video"},
    {"vp08", L"VP8 video"},
    {"vp09", L"VP9 video"},
    {"wvtt", L"WebVTT data"},
};
// Catches a row lost or added by accident; the number has to change together with the table.
static_assert(std::size(CodecNames) == 126);
}

String TMP4Codecs::GetDescription(const AnsiString& ACode)
{
  for (const TCodecName& codec : CodecNames)
    if (ACode == codec.Code)
      return codec.Name;
  // A code that is not in the table is shown itself, with its ASCII letters in upper case: "xyz1"
  // gives "XYZ1". Other bytes are widened unsigned.
  String r;
  for (char c : ACode)
    r += static_cast<Char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<uint8_t>(c));
  return r;
}

// ---------------------------------------------------------------------------------------------
// TMP4TrackSeekTable

namespace
{
const std::vector<TMP4AtomID> SampleTablePath = {MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl")};

// The array type of five characters admits a four-letter literal with its terminator, so an id of
// the wrong length does not compile.
std::vector<TMP4AtomID> SampleTableAtom(const char (&AName)[5])
{
  std::vector<TMP4AtomID> path = SampleTablePath;
  path.push_back(MP4AtomID(AName));
  return path;
}
}

TMP4TrackSeekTable::TMP4TrackSeekTable(TMP4Track* ATrack) : Track(ATrack)
{
  // All tables but the chunk offsets are read here, so a damaged one raises from the constructor.
  // The offsets are looked up in the track's atoms on each call.
  Initialize();
}

void TMP4TrackSeekTable::Check(bool ACondition)
{
  if (!ACondition)
    throw Exception(ClassName());
}

void TMP4TrackSeekTable::Initialize()
{
  // 2 channels of 16 bits make 4 bytes. The lower bound of 1 covers tracks without channels or
  // sample size, whose fixed sizes would otherwise be multiplied by 0.
  BytesPerUnit = std::max(1, Track->Channels * Track->SampleSize / 8);
  struct TStep
  {
    const char* Name;
    void (TMP4TrackSeekTable::*Read)(TStream*);
  };
  const TStep steps[] = {{"stss", &TMP4TrackSeekTable::ReadSTSS}, {"stsc", &TMP4TrackSeekTable::ReadSTSC},
      {"stsz", &TMP4TrackSeekTable::ReadSTSZ}, {"stts", &TMP4TrackSeekTable::ReadSTTS}};
  for (const TStep& step : steps)
  {
    // Each step is optional: a missing atom leaves its table empty, which the lookups handle in
    // their own way. Position 4 is behind version and flags, where the readers expect to start.
    std::vector<TMP4AtomID> path = SampleTablePath;
    TMP4AtomID id;
    std::memcpy(&id, step.Name, 4);
    path.push_back(id);
    TMP4Atom* atom;
    if (Track->GetAtom(path, TMP4AtomRaw::StaticClass(), atom))
    {
      TMemoryStream* content = RawContent(atom);
      content->SetPosition(4);
      (this->*step.Read)(content);
    }
  }
}

uint32_t TMP4TrackSeekTable::ReadCount(TStream* AStream, int64_t AEntrySize)
{
  uint32_t count = ReadU32(AStream);
  // Checked before anything is allocated: a damaged count cannot ask for more than the atom.
  if (static_cast<int64_t>(count) * AEntrySize > AStream->Size() - AStream->Position())
    throw EReadError(L"Stream read error");
  return count;
}

void TMP4TrackSeekTable::ReadSTSS(TStream* AStream)
{
  SyncSamples.resize(ReadCount(AStream, 4));
  for (TMP4SampleID& sample : SyncSamples)
    sample = ReadU32(AStream);
}

void TMP4TrackSeekTable::ReadSTSC(TStream* AStream)
{
  ChunkRuns.resize(ReadCount(AStream, 12));
  for (TSTSCEntry& run : ChunkRuns)
  {
    run.FirstChunk = ReadU32(AStream);
    run.SamplesPerChunk = ReadU32(AStream);
    run.SampleDescriptionIndex = ReadU32(AStream);
    run.FirstSample = 0;
  }
  // Chunk runs name just their first chunk, so the first sample is summed up from the run before.
  // With 10 samples per chunk from chunk 1 and 5 from chunk 3, the second run starts at sample 1 +
  // (3 - 1) * 10 = 21. Chunks and samples both count from 1.
  for (size_t i = 0; i < ChunkRuns.size(); ++i)
    ChunkRuns[i].FirstSample = i == 0 ? 1
                                      : ChunkRuns[i - 1].FirstSample +
            (ChunkRuns[i].FirstChunk - ChunkRuns[i - 1].FirstChunk) * ChunkRuns[i - 1].SamplesPerChunk;
}

void TMP4TrackSeekTable::ReadSTSZ(TStream* AStream)
{
  // A size other than 0 holds for all samples, and no list of sizes is read; SampleSizes then
  // stays empty.
  FixedSampleSize = ReadU32(AStream);
  if (FixedSampleSize != 0)
    return;
  SampleSizes.resize(ReadCount(AStream, 4));
  for (uint32_t& size : SampleSizes)
    size = ReadU32(AStream);
}

void TMP4TrackSeekTable::ReadSTTS(TStream* AStream)
{
  TimeRuns.resize(ReadCount(AStream, 8));
  for (TSTTSEntry& run : TimeRuns)
  {
    run.SampleCount = ReadU32(AStream);
    run.SampleDelta = ReadU32(AStream);
  }
}

uint32_t TMP4TrackSeekTable::GetSampleSize(TMP4SampleID ASample)
{
  // With a fixed size the sample number is not checked. The size is scaled by the bytes of one
  // unit: size 1 in 16-bit stereo gives 4 bytes.
  if (FixedSampleSize > 0)
    return FixedSampleSize * static_cast<uint32_t>(BytesPerUnit);
  Check(ASample >= 1 && ASample <= SampleSizes.size());
  return SampleSizes[ASample - 1];
}

int32_t TMP4TrackSeekTable::GetSampleSTSCIndex(TMP4SampleID ASample)
{
  // Finds the last run starting at or before the sample. With runs from 1 and 21, sample 15 is in
  // run 0 and sample 500 in run 1, as the last run is open-ended. Sample 0 or an empty table gives
  // -1 and fails the check.
  int32_t index = static_cast<int32_t>(ChunkRuns.size()) - 1;
  for (size_t i = 0; i < ChunkRuns.size(); ++i)
    if (ChunkRuns[i].FirstSample > ASample)
    {
      index = static_cast<int32_t>(i) - 1;
      break;
    }
  Check(index >= 0);
  return index;
}

int64_t TMP4TrackSeekTable::GetSamplePlacement(TMP4SampleID ASample)
{
  // Before computing a position, this verifies where the data lies: the run names a sample
  // description, bytes 6 and 7 of that name an entry of "dref", and that entry must have flag 1,
  // meaning the media data is in this same file. Both indexes count from 1.
  Check(ASample > 0);
  const TSTSCEntry& run = ChunkRuns[GetSampleSTSCIndex(ASample)];
  TMP4Atom* atom;
  Check(Track->GetAtom(SampleTableAtom("stsd"), TMP4AtomTable::StaticClass(), atom));
  auto* stsd = static_cast<TMP4AtomTable*>(atom);
  Check(run.SampleDescriptionIndex >= 1 && run.SampleDescriptionIndex <= static_cast<uint32_t>(stsd->GetCount()));
  TMP4Atom* entry = stsd->GetAtom(static_cast<int32_t>(run.SampleDescriptionIndex - 1));
  Check(entry->Is<TMP4AtomRaw>() && RawContent(entry)->Size() >= 8);
  uint32_t reference = (Bytes(RawContent(entry))[6] << 8) | Bytes(RawContent(entry))[7];

  Check(Track->GetAtom({MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("dinf"), MP4AtomID("dref")}, TMP4AtomTable::StaticClass(), atom));
  auto* dref = static_cast<TMP4AtomTable*>(atom);
  Check(reference >= 1 && reference <= static_cast<uint32_t>(dref->GetCount()));
  TMP4Atom* location = dref->GetAtom(static_cast<int32_t>(reference - 1));
  Check(location->Is<TMP4AtomRaw>() && RawContent(location)->Size() >= 4 && (Bytes(RawContent(location))[3] & 1) != 0);

  Check(run.SamplesPerChunk > 0);
  // The chunk index counts from 0 here. In the runs 1 to 20 and from 21 (5 per chunk, first chunk
  // 3), sample 25 is in chunk (25 - 21) / 5 + 3 - 1 = 2.
  uint64_t chunk = (ASample - run.FirstSample) / run.SamplesPerChunk + static_cast<uint64_t>(run.FirstChunk) - 1;
  int64_t position = GetChunkOffset(chunk);
  // Adds the sizes of the samples before it in the same chunk: for sample 25 above, those of 21 to
  // 24.
  for (TMP4SampleID i = ASample - (ASample - run.FirstSample) % run.SamplesPerChunk; i < ASample; ++i)
    position += GetSampleSize(i);
  return position;
}

// AChunk counts from 0. The 32-bit table is preferred; without it the 64-bit one must exist, or
// the check fails.
int64_t TMP4TrackSeekTable::GetChunkOffset(uint64_t AChunk)
{
  TMP4Atom* atom;
  if (Track->GetAtom(SampleTableAtom("stco"), TMP4AtomSTCO::StaticClass(), atom))
  {
    const std::vector<uint32_t>& offsets = static_cast<TMP4AtomSTCO*>(atom)->Offsets;
    Check(AChunk < offsets.size());
    return offsets[AChunk];
  }
  // 64-bit offsets: version and flags, the count, then eight bytes per chunk.
  Check(Track->GetAtom(SampleTableAtom("co64"), TMP4AtomRaw::StaticClass(), atom));
  TMemoryStream* content = RawContent(atom);
  Check(content->Size() >= 8);
  const uint8_t* bytes = Bytes(content);
  // The index is compared with the 32-bit count first, so the multiplication cannot overflow.
  // Chunk 2 needs 8 + 24 = 32 bytes.
  Check(AChunk < GetU32(bytes + 4) && 8 + 8 * (AChunk + 1) <= static_cast<uint64_t>(content->Size()));
  const uint8_t* entry = bytes + 8 + 8 * AChunk;
  const uint64_t offset = static_cast<uint64_t>(GetU32(entry)) << 32 | GetU32(entry + 4);
  // Stream positions are signed, so an offset above INT64_MAX would turn negative.
  Check(offset <= static_cast<uint64_t>(INT64_MAX));
  return static_cast<int64_t>(offset);
}

// ATime is in time scale units, from 0 up. With 100 samples of 1024 units, time 5000 gives sample
// 1 + 5000 / 1024 = 5. With ASyncOnly the result moves forward to the next sync sample, never
// back. A track without times gives 0, which is no valid sample.
TMP4SampleID TMP4TrackSeekTable::GetSampleId(int64_t ATime, bool ASyncOnly)
{
  if (TimeRuns.empty())
    return 0;
  TMP4SampleID id = 1;
  int64_t elapsed = 0;
  for (const TSTTSEntry& run : TimeRuns)
  {
    int64_t span = static_cast<int64_t>(run.SampleCount) * run.SampleDelta;
    if (ATime - elapsed < span)
    {
      if (run.SampleDelta > 0)
        id += static_cast<TMP4SampleID>((ATime - elapsed) / run.SampleDelta);
      return ASyncOnly ? GetNextSyncSample(id) : id;
    }
    elapsed += span;
    id += run.SampleCount;
  }
  // Past the end, the result is one more than the last sample, without a search for a sync sample;
  // callers have to expect that number.
  return id;
}

// The reverse of GetSampleId, for samples from 1 up. With 2 samples of 1000 units and 3 of 500,
// sample 4 starts at 2000 + (4 - 3) * 500 = 2500 and lasts 500. A sample behind the last run
// raises and sets neither result.
void TMP4TrackSeekTable::GetSampleTimes(TMP4SampleID ASample, int64_t& AStart, int64_t& ADuration)
{
  int64_t first = 1, elapsed = 0;
  for (const TSTTSEntry& run : TimeRuns)
  {
    if (ASample <= first + run.SampleCount - 1)
    {
      ADuration = run.SampleDelta;
      AStart = elapsed + (ASample - first) * static_cast<int64_t>(run.SampleDelta);
      return;
    }
    elapsed += static_cast<int64_t>(run.SampleCount) * run.SampleDelta;
    first += run.SampleCount;
  }
  Check(false);
}

TMP4SampleID TMP4TrackSeekTable::GetNextSyncSample(TMP4SampleID ASample)
{
  // Without a sync table every sample is a sync sample. Otherwise the list must be ascending for
  // the first match to be the nearest; after the last sync sample the check raises.
  if (SyncSamples.empty())
    return ASample;
  for (TMP4SampleID sample : SyncSamples)
    if (sample >= ASample)
      return sample;
  Check(false);
  return 0;
}

// AStream has to be the file the atoms were loaded from, as positions count from its start.
// ABuffer and ACapacity are carried from call to call, so reading many samples reallocates just
// when a larger one comes. ABuffer must be null or come from malloc, and the caller releases it
// with free.
void TMP4TrackSeekTable::ReadSample(TStream* AStream, TMP4SampleID ASample, void*& ABuffer, int32_t& ACapacity)
{
  int64_t position = GetSamplePlacement(ASample);
  uint32_t size = GetSampleSize(ASample);
  // A damaged size must not allocate beyond the file.
  Check(position + size <= AStream->Size() && size <= INT32_MAX);
  if (ACapacity < static_cast<int32_t>(size))
  {
    // The result goes into a local first: when realloc fails, the old block is still valid and
    // stays in the caller's hands.
    void* buffer = std::realloc(ABuffer, size);
    if (!buffer)
      throw EOutOfMemory(L"Out of memory");
    ABuffer = buffer;
    ACapacity = static_cast<int32_t>(size);
  }
  AStream->SetPosition(position);
  AStream->ReadBuffer(ABuffer, size);
}
