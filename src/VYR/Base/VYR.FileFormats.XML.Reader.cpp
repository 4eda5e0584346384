/*
 * Pulls XML nodes one at a time from a byte stream and feeds them to a tree of registered loaders.
 * Bytes are decoded into a character buffer, a state machine parses one node per Read into reused
 * node records, and a value stays in the buffer until someone asks for it or the buffer moves.
 * Names are interned as atoms in a name table that the reader and the loaders must share, because
 * they are matched by address. The document loader creates the reader and keeps a stack of loaders
 * that follows the open elements.
 */
#include "VYR.FileFormats.XML.Reader.h"

#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

VYR_IMPLEMENT_CLASS(TVYRXMLNameTable, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLNodeData, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLReader, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLNodeLoader, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLCallbackLoader, TVYRXMLNodeLoader)
VYR_IMPLEMENT_CLASS(TVYRXMLNodeLoaders, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLDocumentLoader, TObject)

// ---------------------------------------------------------------------------------------------
// Name table

TVYRXMLNameTable::TVYRXMLNameTable()
{
  // The bucket count is FMask + 1 and a power of two, so "hash & FMask" picks a bucket: 255 stands
  // for 256 buckets, and Grow goes on to 511, 1023 and so on.
  FMask = 255;
  // The trailing "()" sets every chain head to null, which the chain walks rely on.
  FTable = new PItem[FMask + 1]();
}

// An atom is the address of a text inside an item, so all atoms of this table end here. Whoever
// stored them must not use them afterwards.
TVYRXMLNameTable::~TVYRXMLNameTable()
{
  for (uint32_t i = 0; i <= FMask; ++i)
    for (PItem item = FTable[i]; item;)
    {
      PItem next = item->Next;
      delete item;
      item = next;
    }
  delete[] FTable;
}

// Rotates left by two bits and mixes in the low byte of each character: "ab" gives 0x61, then
// 0x184 ^ 0x62 = 0x1E6. It stops at the first U+0000, where the string forms of Get and Add cut
// their text as well, so both overloads agree on one name.
uint32_t TVYRXMLNameTable::Hash(const String& AText)
{
  uint32_t h = 0;
  for (Char c : AText)
  {
    if (c == 0)
      break;
    h = ((h << 2) | (h >> 30)) ^ static_cast<uint8_t>(c);
  }
  return h;
}

// Must stay the same formula as the string overload. Characters that differ only in their high
// byte hash alike, which is why Get compares the text too.
uint32_t TVYRXMLNameTable::Hash(const Char* AChars, int32_t AStart, int32_t ALength)
{
  uint32_t h = 0;
  const Char* p = AChars + AStart;
  for (int32_t i = 0; i < ALength; ++i)
    h = ((h << 2) | (h >> 30)) ^ static_cast<uint8_t>(p[i]);
  return h;
}

// Adds a name without looking for it first: the caller must know that it is absent, or one text
// would get two atoms and comparisons by address would fail.
TVYRXMLNameTable::PItem TVYRXMLNameTable::NewItem(uint32_t AHash, const Char* AChars, int32_t ALength)
{
  // Grows at an average of four names per chain, so 256 buckets are doubled when the count reaches
  // 1024. This comes before the slot is computed because Grow changes FMask.
  if (static_cast<uint32_t>(FCount) >= (FMask + 1) * 4)
    Grow();
  PItem item = new TItem{AHash, String(AChars, static_cast<size_t>(ALength)), nullptr};
  // Appended to the end of its chain.
  PItem* slot = &FTable[AHash & FMask];
  while (*slot)
    slot = &(*slot)->Next;
  *slot = item;
  ++FCount;
  return item;
}

// Doubles the buckets and relinks the existing items instead of copying them. The texts stay at
// their addresses, so atoms handed out earlier remain valid.
void TVYRXMLNameTable::Grow()
{
  uint32_t newMask = FMask * 2 + 1;
  PItem* table = new PItem[newMask + 1]();
  // One pointer per new chain to the place where its next item is linked, so items are appended
  // without walking the chain and keep their relative order.
  std::vector<PItem*> tails(newMask + 1);
  for (uint32_t i = 0; i <= newMask; ++i)
    tails[i] = &table[i];
  for (uint32_t i = 0; i <= FMask; ++i)
    for (PItem item = FTable[i]; item;)
    {
      // The successor is read first because the item's link is cleared for its new chain. With
      // mask 511 an item of old bucket 5 lands in bucket 5 or 261.
      PItem next = item->Next;
      item->Next = nullptr;
      uint32_t b = item->Hash & newMask;
      *tails[b] = item;
      tails[b] = &item->Next;
      item = next;
    }
  delete[] FTable;
  FTable = table;
  FMask = newMask;
}

// Looks a name up without adding it; null means that no such name was ever interned. The hash
// comparison spares most text comparisons, and the text comparison settles names whose hashes
// collide.
TVYRXMLAtom TVYRXMLNameTable::Get(const Char* AChars, int32_t AStart, int32_t ALength) const
{
  uint32_t h = Hash(AChars, AStart, ALength);
  const Char* p = AChars + AStart;
  for (PItem item = FTable[h & FMask]; item; item = item->Next)
    if (item->Hash == h && item->Text.size() == static_cast<size_t>(ALength) &&
        std::wmemcmp(item->Text.data(), p, static_cast<size_t>(ALength)) == 0)
      return &item->Text;
  return nullptr;
}

// Only the part before the first U+0000 counts as the name.
TVYRXMLAtom TVYRXMLNameTable::Get(const String& AText) const
{
  size_t n = AText.find(L'\0');
  return Get(AText.data(), 0, static_cast<int32_t>(n == String::npos ? AText.size() : n));
}

// Returns the one atom of the text, creating it when needed. Equal texts always give the same
// address, which lets the reader and the loaders compare names by pointer.
TVYRXMLAtom TVYRXMLNameTable::Add(const Char* AChars, int32_t AStart, int32_t ALength)
{
  TVYRXMLAtom atom = Get(AChars, AStart, ALength);
  if (atom)
    return atom;
  return &NewItem(Hash(AChars, AStart, ALength), AChars + AStart, ALength)->Text;
}

TVYRXMLAtom TVYRXMLNameTable::Add(const String& AText)
{
  size_t n = AText.find(L'\0');
  return Add(AText.data(), 0, static_cast<int32_t>(n == String::npos ? AText.size() : n));
}

// ---------------------------------------------------------------------------------------------
// Node record

TVYRXMLNodeData::TVYRXMLNodeData(TVYRXMLAtom AEmptyAtom)
    : LocalName(AEmptyAtom), NamespaceURI(AEmptyAtom), Prefix(AEmptyAtom), FEmptyAtom(AEmptyAtom)
{
}

// Makes the record a node without a name whose value is the record's own copy, so no later move of
// the buffer concerns it.
void TVYRXMLNodeData::SetValueNode(TVYRXMLNodeType AType, const String& AValue)
{
  NodeType = AType;
  LocalName = Prefix = NamespaceURI = NameWPrefix = FEmptyAtom;
  IsEmptyOrDefault = false;
  SetValue(AValue);
}

// Makes the record a node without a name whose value stays in the reader's buffer: only the place
// and the length are noted, and nothing is copied until the text is needed.
void TVYRXMLNodeData::SetValueNode(TVYRXMLNodeType AType, Char* const* AChars, int32_t AStart, int32_t ALength)
{
  NodeType = AType;
  LocalName = Prefix = NamespaceURI = NameWPrefix = FEmptyAtom;
  IsEmptyOrDefault = false;
  SetValue(AChars, AStart, ALength);
}

// Names the record and empties its value. A null ANameWPrefix leaves the full name to be built by
// GetNameWPrefix on first use, which saves a table look-up for prefixed names nobody asks for.
void TVYRXMLNodeData::SetNamedNode(TVYRXMLNodeType AType, TVYRXMLAtom ALocalName, TVYRXMLAtom APrefix,
                                   TVYRXMLAtom ANameWPrefix)
{
  NodeType = AType;
  LocalName = ALocalName;
  Prefix = APrefix;
  NameWPrefix = ANameWPrefix;
  NamespaceURI = FEmptyAtom;
  IsEmptyOrDefault = false;
  // A record is reused by later elements, so the mark of an earlier one is dropped. The names must
  // therefore be set before an attribute of the element pushes a context.
  XmlContextPushed = false;
  Value.clear();
  ValueLocation = TValueLocation::ValueString;
  ValueStartPos = -1;
  ValueLength = 0;
}

void TVYRXMLNodeData::SetValue(const String& AValue)
{
  Value = AValue;
  ValueLocation = TValueLocation::ValueString;
  ValueStartPos = -1;
  ValueLength = static_cast<int32_t>(AValue.size());
}

void TVYRXMLNodeData::SetValue(Char* const* AChars, int32_t AStart, int32_t ALength)
{
  // The address of the reader's buffer pointer is kept, not the buffer's address, so a reallocated
  // buffer is still found through it.
  Chars = AChars;
  Value.clear();
  ValueLocation = TValueLocation::CharsBuffer;
  ValueStartPos = AStart;
  ValueLength = ALength;
}

// Copies a value that still lies in the buffer into the record's own string. It has to run before
// the characters move or are overwritten; for a value already held as a string it changes no text.
void TVYRXMLNodeData::OnBufferInvalidated()
{
  if (ValueLocation == TValueLocation::CharsBuffer)
  {
    Value.assign(*Chars + ValueStartPos, static_cast<size_t>(ValueLength));
    ValueLocation = TValueLocation::ValueString;
  }
  ValueStartPos = -1;
}

// Detaches the value from the buffer on first use and returns the record's own string. The
// reference shows new text once the record is reused, so a caller that reads on must copy it.
const String& TVYRXMLNodeData::GetStringValue()
{
  OnBufferInvalidated();
  return Value;
}

// Builds "prefix:local" once and keeps its atom. Without a prefix the local name is already the
// full name, and its atom is shared.
TVYRXMLAtom TVYRXMLNodeData::GetNameWPrefix(TVYRXMLNameTable* ANameTable)
{
  if (!NameWPrefix)
  {
    if (Prefix->empty())
      NameWPrefix = LocalName;
    else
      NameWPrefix = ANameTable->Add(*Prefix + L":" + *LocalName);
  }
  return NameWPrefix;
}

// Appends the value from AOffset on, straight from wherever it lies and without detaching it from
// the buffer. An offset at or behind the end appends nothing.
void TVYRXMLNodeData::CopyTo(int32_t AOffset, TVYRStringBuilder* ABuilder) const
{
  if (ValueLocation == TValueLocation::CharsBuffer)
  {
    if (AOffset < ValueLength)
      ABuilder->Append(*Chars + ValueStartPos + AOffset, ValueLength - AOffset);
  }
  else if (static_cast<size_t>(AOffset) < Value.size())
    ABuilder->Append(Value.data() + AOffset, static_cast<int32_t>(Value.size()) - AOffset);
}

// One flag serves two meanings, "empty element" for elements and "default value" for attributes.
// The type check keeps a caller from setting the one through the other.
void TVYRXMLNodeData::SetIsEmptyElement(bool AValue)
{
  if (NodeType == TVYRXMLNodeType::Element)
    IsEmptyOrDefault = AValue;
}

void TVYRXMLNodeData::SetIsDefaultAttribute(bool AValue)
{
  if (NodeType == TVYRXMLNodeType::Attribute)
    IsEmptyOrDefault = AValue;
}

// ---------------------------------------------------------------------------------------------
// Reader base

void TVYRXMLReader::Skip()
{
  // Skipping works only while nodes are being read; before the first Read, after the end and after
  // an error the call does nothing.
  if (FReadState != TVYRXMLReadState::Interactive)
    return;
  // The reader may stand on an attribute, whose depth is one more than its element's; the
  // comparisons below need the element's depth.
  MoveToElement();
  if (GetNodeType() != TVYRXMLNodeType::Element || IsEmptyElement())
  {
    Read();
    return;
  }
  // Everything inside the element has a greater depth, so the loop stops at its end tag or when
  // reading ends. For an element at depth 2 the content is at 3 or more and the end tag at 2
  // again.
  int32_t depth = GetDepth();
  while (Read() && GetDepth() > depth)
  {
  }
  // Steps over the end tag, so the reader stands on the node behind the element, just as it does
  // after an element without content.
  if (GetNodeType() == TVYRXMLNodeType::EndElement && GetDepth() == depth)
    Read();
}

String TVYRXMLReader::GetAttribute(const String& AName)
{
  // TryGetAttribute clears the value first, so a missing attribute and an empty one both come back
  // as an empty string here.
  String value;
  TryGetAttribute(AName, value);
  return value;
}

String TVYRXMLReader::GetAttribute(const String& APrefix, const String& ALocalName, const String& ANamespaceURI)
{
  String value;
  TryGetAttribute(APrefix, ALocalName, ANamespaceURI, value);
  return value;
}

// The default stands only for a missing attribute. Text that is present goes to DecodeBoolean
// whatever it holds.
bool TVYRXMLReader::GetAttributeAsBoolean(const String& AName, bool ADefault)
{
  String value;
  return TryGetAttribute(AName, value) ? TVYRXMLConvert::DecodeBoolean(value) : ADefault;
}

namespace
{
// The class library's conversions (decimal with a sign, or hexadecimal after "$" or "0x"), but
// an attribute value with a leading blank is no number.
bool IsNumberText(const String& AText)
{
  return !AText.empty() && AText[0] != L' ';
}
} // namespace

// A missing, empty or unreadable value gives the default, and so does one with a leading blank:
// "31" and "$1F" both read as 31, while " 31" reads as ADefault.
int32_t TVYRXMLReader::GetAttributeAsInteger(const String& AName, int32_t ADefault)
{
  String value;
  int32_t v;
  if (TryGetAttribute(AName, value) && IsNumberText(value) && TryStrToInt(value, v))
    return v;
  return ADefault;
}

int64_t TVYRXMLReader::GetAttributeAsInt64(const String& AName, int64_t ADefault)
{
  String value;
  int64_t v;
  if (TryGetAttribute(AName, value) && IsNumberText(value) && TryStrToInt64(value, v))
    return v;
  return ADefault;
}

// Read with the invariant format, so "1.5" means the same under every user's regional settings.
float TVYRXMLReader::GetAttributeAsSingle(const String& AName, float ADefault)
{
  String value;
  double v;
  if (TryGetAttribute(AName, value) && TryStrToFloat(value, v, TFormatSettings::Invariant()))
    return static_cast<float>(v);
  return ADefault;
}

bool TVYRXMLReader::SafeRead()
{
  try
  {
    return Read();
  }
  catch (const Exception&)
  {
    return false; // the reader is in its error state
  }
}

// ---------------------------------------------------------------------------------------------
// Namespace scopes and the xml:space / xml:lang / default namespace contexts

class TXmlContext : public TObject
{
  // The inherited settings of an element's content: xml:space, xml:lang and the default namespace.
  // Contexts form a linked stack owned by the reader, which pushes one only for an element that
  // changes a setting.
  VYR_CLASS(TXmlContext, TObject)
public:
  TXmlContext(TXmlContext* APrevious, TVYRXMLAtom AEmptyAtom)
      : DefaultNamespace(AEmptyAtom), Previous(APrevious)
  {
    // A new context starts as a copy of the enclosing one, so the attribute being handled
    // overrides its own setting and the others carry on.
    if (APrevious)
    {
      Space = APrevious->Space;
      Lang = APrevious->Lang;
      DefaultNamespace = APrevious->DefaultNamespace;
    }
  }
  TVYRXMLSpace Space = TVYRXMLSpace::None;
  String Lang;
  TVYRXMLAtom DefaultNamespace;
  TXmlContext* Previous;
};
VYR_IMPLEMENT_CLASS(TXmlContext, TObject)

class TVYRXMLNamespaceManager : public TObject
{
  // All declarations lie on one stack, each marked with the scope that made it. A look-up goes
  // from the newest to the oldest, so an inner declaration hides an outer one of the same prefix,
  // and leaving a scope just cuts the stack back.
  VYR_CLASS(TVYRXMLNamespaceManager, TObject)
public:
  struct TNamespaceDeclaration
  {
    TVYRXMLAtom Prefix;
    TVYRXMLAtom Uri;
    int32_t ScopeId;
    // Index of the declaration this one hides, or -1. It leads a look-up outwards and gives
    // PopScope the entry to put back into the dictionary.
    int32_t PreviousNsIndex;
  };

  explicit TVYRXMLNamespaceManager(TVYRXMLNameTable* ANameTable) : FNameTable(ANameTable)
  {
    FXml = ANameTable->Add(L"xml");
    FXmlNs = ANameTable->Add(L"xmlns");
    TVYRXMLAtom empty = ANameTable->Add(String());
    FDecls.reserve(8);
    // The built-in declarations carry scope numbers below the starting scope 1, so no PopScope
    // removes them.
    FDecls.push_back({empty, empty, -1, -1});
    FDecls.push_back({FXmlNs, ANameTable->Add(TVYRXMLReservedNamespaces::XmlNs), -1, -1});
    FDecls.push_back({FXml, ANameTable->Add(TVYRXMLReservedNamespaces::Xml), 0, -1});
    FLastDecl = 2;
  }

  // Opening a scope only raises the number; an element without declarations puts nothing on the
  // stack.
  void PushScope() { ++FScopeId; }

  // Drops the declarations of the innermost scope. False when only the outermost scope is left,
  // which is never closed.
  bool PopScope()
  {
    if (FScopeId == 1)
      return false;
    while (FLastDecl >= 0 && FDecls[FLastDecl].ScopeId == FScopeId)
    {
      // The dictionary must name the newest declaration that is still on the stack: the hidden one
      // comes back, and a prefix that had none is removed.
      if (FUseDictionary)
      {
        const TNamespaceDeclaration& d = FDecls[FLastDecl];
        if (d.PreviousNsIndex >= 0)
          FDictionary[d.Prefix] = d.PreviousNsIndex;
        else
          FDictionary.erase(d.Prefix);
      }
      --FLastDecl;
    }
    FDecls.resize(static_cast<size_t>(FLastDecl + 1));
    --FScopeId;
    return true;
  }

  void AddNamespace(const String& APrefix, const String& AUri)
  {
    AddNamespace(FNameTable->Add(APrefix), FNameTable->Add(AUri));
  }

  // Declares a prefix in the current scope. "xml" may be bound only to its own namespace name and
  // "xmlns" to none at all; either raises an argument error, which the reader turns into a reading
  // error.
  void AddNamespace(TVYRXMLAtom APrefix, TVYRXMLAtom AUri)
  {
    if (APrefix == FXml && *AUri != TVYRXMLReservedNamespaces::Xml)
      throw EVYRXMLArgumentException(String(L"Prefix 'xml' is reserved for use by XML and can be mapped only to namespace name '") +
                                     TVYRXMLReservedNamespaces::Xml + L"'.");
    if (APrefix == FXmlNs)
      throw EVYRXMLArgumentException(L"Prefix 'xmlns' is reserved for use by XML.");
    // A second declaration of the prefix in the same scope replaces the first. A declaration of an
    // outer scope is left alone and only hidden, so it is visible again after PopScope.
    int32_t previous = LookupIndex(APrefix);
    if (previous >= 0 && FDecls[previous].ScopeId == FScopeId)
    {
      FDecls[previous].Uri = AUri;
      return;
    }
    FDecls.push_back({APrefix, AUri, FScopeId, previous});
    ++FLastDecl;
    if (FUseDictionary)
      FDictionary[APrefix] = FLastDecl;
    else if (FLastDecl > 15)
    {
      // From the 17th declaration on, three of them built in, a dictionary replaces the linear
      // search. It is filled from the oldest to the newest, so the newest index of each prefix is
      // the one that remains. The manager does not go back to searching later.
      FUseDictionary = true;
      for (int32_t i = 0; i <= FLastDecl; ++i)
        FDictionary[FDecls[i].Prefix] = i;
    }
  }

  // The URI of the prefix's newest declaration with a non-empty URI, else nil.
  TVYRXMLAtom LookupNamespace(TVYRXMLAtom APrefix) const
  {
    // Declarations with an empty URI are passed over, so the search goes on to an outer one.
    int32_t i = LookupIndex(APrefix);
    while (i >= 0)
    {
      if (!FDecls[i].Uri->empty())
        return FDecls[i].Uri;
      i = PreviousOf(i, APrefix);
    }
    return nullptr;
  }

  bool UsesDictionary() const { return FUseDictionary; }

private:
  int32_t LookupIndex(TVYRXMLAtom APrefix) const
  {
    // The dictionary is keyed by address and therefore finds only atoms of the table the
    // declarations were made with.
    if (FUseDictionary)
    {
      auto it = FDictionary.find(APrefix);
      return it == FDictionary.end() ? -1 : it->second;
    }
    // Comparing addresses usually decides; comparing texts is a second pass for a prefix that
    // comes from another table.
    for (int32_t i = FLastDecl; i >= 0; --i)
      if (FDecls[i].Prefix == APrefix)
        return i;
    for (int32_t i = FLastDecl; i >= 0; --i)
      if (*FDecls[i].Prefix == *APrefix)
        return i;
    return -1;
  }

  // The next older declaration of the same prefix. Without the dictionary the stack is searched
  // again below AIndex.
  int32_t PreviousOf(int32_t AIndex, TVYRXMLAtom APrefix) const
  {
    if (FUseDictionary)
      return FDecls[AIndex].PreviousNsIndex;
    for (int32_t i = AIndex - 1; i >= 0; --i)
      if (FDecls[i].Prefix == APrefix || *FDecls[i].Prefix == *APrefix)
        return i;
    return -1;
  }

  TVYRXMLNameTable* FNameTable;
  std::vector<TNamespaceDeclaration> FDecls;
  int32_t FLastDecl = -1;
  int32_t FScopeId = 1;
  TVYRXMLAtom FXml;
  TVYRXMLAtom FXmlNs;
  bool FUseDictionary = false;
  std::unordered_map<TVYRXMLAtom, int32_t> FDictionary;
};
VYR_IMPLEMENT_CLASS(TVYRXMLNamespaceManager, TObject)

// ---------------------------------------------------------------------------------------------
// Text reader

namespace
{
// Counts bytes; the character buffer starts with one unit more, for the U+0000 that closes it.
constexpr int32_t InitialByteBufferSize = 8192;
// The limit on open elements, checked before anything is set up for the next one. An element may
// have a depth from 0 to 999.
constexpr int32_t MaxNestingDepth = 1000;
// Up to this many attributes the duplicate check compares pairs; beyond it a hash set.
constexpr int32_t PairwiseDuplicateLimit = 8;

// These tests index a table with the character itself. The scanning loops that use them check no
// bound: they depend on the U+0000 behind the last character having none of the flags, so it stops
// every one of them.
inline bool IsWhite(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fWhitespace;
}
inline bool IsNCStart(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fNCStartNameSC;
}
inline bool IsNCName(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fNCNameSC;
}
// The blank passes this test, while tab, line breaks, "<", "&", "]" and surrogates do not; the
// text scanner handles each of those on its own.
inline bool IsText(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fText;
}
inline bool IsAttrValue(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fAttrValue;
}
inline bool IsCharData(Char C)
{
  return TVYRXMLCharType::FCharProperties[C] & TVYRXMLCharTypeConsts::fCharData;
}

// Provisional turns each byte into one character. That is enough to read the XML declaration,
// after which the real decoder takes over and decodes the remaining bytes again.
enum class TDecoder { Provisional, UTF8, UTF16LE, UTF16BE, CodePage };
// What the next Read has to do first. The Enter, Leave, Reset and PartialText states finish the
// node reported last, so its attributes and namespaces stay usable until the caller reads on.
enum class TParsingState
{
  StartDocument, DocumentContent, ElementContent, EnterElementContent, LeaveElement, LeaveEmptyElement,
  ResetRootLevel, PartialText, Error, EndOfFile
};
// None means that it is still open whether the input is a whole document or a fragment; the first
// content that only one of them allows decides it.
enum class TFragmentType { None, Element, Document };
// Literal: not a reference this reader replaces, so the "&" is plain text. NeedMore: the buffer
// ends before the reference does, and the caller did not allow reading on.
enum class TRefResult { Resolved, Literal, NeedMore };
enum class TSection { Comment, CData, PI };
} // namespace

class TVYRXMLTextReader : public TVYRXMLReader
{
  VYR_CLASS(TVYRXMLTextReader, TVYRXMLReader)
public:
  TVYRXMLTextReader(TStream* AStream, const TVYRXMLReaderSettings& ASettings);
  ~TVYRXMLTextReader() override;

  String GetText() override;
  String GetAttribute(const String& ALocalName, const String& ANamespaceURI) override;
  String LookupNamespace(const String& APrefix) override;
  bool MoveToElement() override;
  bool MoveToNextAttribute() override;
  bool Read() override;
  bool TryGetAttribute(const String& AName, String& AValue) override;
  bool TryGetAttribute(const String& APrefix, const String& ALocalName, const String& ANamespaceURI,
                       String& AValue) override;
  using TVYRXMLReader::GetAttribute;
  using TVYRXMLReader::TryGetAttribute;

private:
  // Input
  void DetectEncoding();
public:
  // Reads the first bytes, chooses the encoding and decodes the first characters.
  void Start();
private:
  void SetupDecoder(TEncoding* AEncoding);
  int32_t ReadData();
  bool ReadMore(int32_t& APos);
  bool EnsureAvailable(int32_t& APos, int32_t ACount);
  int32_t Decode(int32_t AMaxChars);
  int32_t DecodeUTF8(int32_t AMaxChars);
  int32_t DecodeCodePage(int32_t AMaxChars);
  int32_t ByteLengthOfChars(int32_t ACount);
  void SwitchEncoding(TEncoding* AEncoding);
  void InvalidateBufferedValues();
  // AIndex is the first character of the new line. Its start is kept as one less, so that PosOf
  // counts from 1: with a line beginning at index 10, FLineStartPos is 9 and PosOf(10) is 1.
  void NewLine(int32_t AIndex)
  {
    ++FLineNo;
    FLineStartPos = AIndex - 1;
  }
  int32_t PosOf(int32_t AIndex) const { return AIndex - FLineStartPos; }

  // Errors
  [[noreturn]] void RaiseError(const Exception& E);
  [[noreturn]] void Throw(const String& AMessage, TVarRecs AArgs = {});
  [[noreturn]] void ThrowAt(int32_t AIndex, const String& AMessage, TVarRecs AArgs = {});
  [[noreturn]] void ThrowAtLine(const String& AMessage, TVarRecs AArgs, int32_t ALine, int32_t APos);
  [[noreturn]] void ThrowWithoutPosition(const String& AMessage, TVarRecs AArgs = {});
  [[noreturn]] void ThrowUnexpectedToken(int32_t AIndex, const String& AExpected, const String& AExpected2 = String());
  [[noreturn]] void ThrowExpectingWhitespace(int32_t AIndex);
  [[noreturn]] void ThrowInvalidChar(int32_t AIndex);
  // A message whose two arguments describe the character at the index.
  [[noreturn]] void ThrowCharError(int32_t AIndex, const String& AMessage);
  [[noreturn]] void ThrowUnclosedElements();
  [[noreturn]] void ThrowTagMismatch(TVYRXMLNodeData* AStartTag);
  String TokenAt(int32_t AIndex);

  // Structure
  bool ParseXmlDeclaration();
  bool ParseDocumentContent();
  bool ParseElementContent();
  void ParseElement();
  void ParseAttributes();
  void ParseEndElement();
  int32_t ParseQName(int32_t& AColonOffset);
  int32_t SkipWhitespace(int32_t APos, bool& ASawWhite, bool AAtEndRaises);
  void OnEndOfFile();
  TVYRXMLNodeData* NodeAt(int32_t AIndex);
  TVYRXMLNodeData* AddAttribute();
  void ClearAttributes()
  {
    FAttrCount = 0;
    FCurrentAttrIndex = -1;
  }
  TVYRXMLAtom PrefixAtom(int32_t AStart, int32_t ALength);
  void SetElementNames(TVYRXMLNodeData* ANode, TVYRXMLNodeType AType, int32_t AStart, int32_t ALength, int32_t AColon);
  void ResolveNamespaces(TVYRXMLNodeData* AElement);
  void CheckDuplicateAttributes();
  void OnReservedAttribute(TVYRXMLNodeData* AElement, TVYRXMLNodeData* AAttr);
  void AddNamespaceChecked(TVYRXMLAtom APrefix, TVYRXMLAtom AUri, TVYRXMLNodeData* AAttr);
  void PushXmlContext(TVYRXMLNodeData* AElement);
  void PopXmlContext();
  void LeaveElementScope(TVYRXMLNodeData* AElement);

  // Character data
  // Reports a text run from its first piece; white space is reported once its kind is known.
  bool ParseText(bool ARootLevel);
  // One piece of a text run from the current position, compacted in place to [AStart, AEnd):
  // true when the run is complete (it ends before "<" or at the end of the input), false when
  // the piece stops at the end of the buffer or before a reference it cannot resolve there.
  // Any character that is not white space clears AAllWhite.
  bool ParseTextPiece(int32_t& AStart, int32_t& AEnd, bool& AAllWhite, bool ARootLevel);
  TVYRXMLNodeType TextNodeType(bool AAllWhite) const;
  // The rest of a text run reported in part: added to its value, or skipped.
  void FinishPartialText(bool ACollect);
  TRefResult ParseReference(int32_t& APos, Char* AOut, int32_t& AOutCount, bool AMayRead);
  void ParseAttributeValueSlow(int32_t AStart, int32_t APos, Char AQuote, TVYRXMLNodeData* AAttr);
  bool ParseComment();
  // At "<!-" a comment must follow (true when it is reported); at "<![" a CDATA section.
  bool ParseCommentAt(int32_t APos);
  void ParseCDataAt(int32_t APos);
  void ParseCData();
  bool ParsePI();
  void ParseDocumentType();
  bool ScanLiteral(int32_t& APos);
  bool ScanSection(TSection AKind, TVYRXMLNodeData* ANode, TVYRXMLNodeType AType, bool AReport);

  TVYRXMLReaderSettings FSettings;
  // Set only when the settings brought no table; a table from outside belongs to the caller and is
  // left alive.
  bool FOwnsNameTable = false;
  TStream* FStream;
  // Bytes
  uint8_t* FBytes = nullptr;
  int32_t FBytesLen = 0;
  // First byte not decoded yet; the bytes from here to FBytesUsed wait for the next Decode.
  int32_t FBytePos = 0;
  int32_t FBytesUsed = 0;
  // First byte behind the byte-order mark. SwitchEncoding counts from here when it goes back to
  // the bytes of unread characters.
  int32_t FDocStartBytePos = 0;
  // The stream has no more bytes, though bytes already read may still wait to be decoded.
  // FEndOfInput is set only once those are used up too.
  bool FEndOfStream = false;
  // Characters: FChars[FCharsUsed] is always U+0000.
  Char* FChars = nullptr;
  int32_t FCharsLen = 0;
  // First character still needed. A read may drop everything before it and move the rest to the
  // front, so an index held across a read must not lie below it and must be moved along, as
  // ReadMore does.
  int32_t FCharPos = 0;
  int32_t FCharsUsed = 0;
  bool FEndOfInput = false;
  TEncoding* FEncoding = nullptr;
  TDecoder FDecoder = TDecoder::Provisional;
  UINT FCodePage = 0;
  // Longest character of the code page in bytes; it limits how far the decoder looks for the end
  // of a cut character.
  int32_t FMaxCharBytes = 1;
  bool FProvisional = true;
  // Set while the XML declaration is read: characters and bytes are then only appended and never
  // moved, so a character index can be turned back into a byte position.
  bool FAppendMode = true;
  int32_t FLineNo = 1;
  int32_t FLineStartPos = -1;
  int64_t FCharsDecoded = 0;
  // Structure
  std::vector<TVYRXMLNodeData*> FNodes;
  // Number of open elements and the index of the current node's record. Below it lie the records
  // of the open elements, outermost first; right behind it lie the attributes. A child's record is
  // therefore the one that held its parent's first attribute.
  int32_t FIndex = 0;
  int32_t FAttrCount = 0;
  // Counts from 0 while the reader stands on an attribute, and is -1 on the node itself.
  int32_t FCurrentAttrIndex = -1;
  // Set when an attribute of the element has a prefix; otherwise ResolveNamespaces need not go
  // through the attributes.
  bool FAttrNeedNamespaceLookup = false;
  TParsingState FState = TParsingState::StartDocument;
  // Where reading goes on after a Leave state or a partly read text.
  TParsingState FNextState = TParsingState::DocumentContent;
  bool FRootElementParsed = false;
  bool FStandalone = false;
  TFragmentType FFragmentType = TFragmentType::Document;
  // Set for the fragment and automatic conformance levels.
  bool FFragment = false;
  TVYRXMLAtom FLastPrefix;
  TVYRXMLAtom FEmptyAtom;
  TVYRXMLAtom FXmlAtom;
  TVYRXMLAtom FXmlNsAtom;
  TVYRXMLAtom FXmlNsUriAtom;
  TVYRXMLAtom FXmlUriAtom;
  // Shared scratch text for values that cannot stay in the buffer. Only one value is gathered at a
  // time, and its owner clears the text again.
  String FBuilder;
  TVYRXMLNamespaceManager* FNsMgr = nullptr;
  TXmlContext* FContext = nullptr;
  // Kept between elements so that the check of long attribute lists reuses its memory.
  std::vector<std::pair<TVYRXMLAtom, TVYRXMLAtom>> FAttrSet;
};
VYR_IMPLEMENT_CLASS(TVYRXMLTextReader, TVYRXMLReader)

TVYRXMLReader* TVYRXMLReaderSettings::CreateReader(TStream* AStream) const
{
  if (!AStream)
    throw EVYRXMLArgumentNullException(L"input");
  // The input is opened outside the constructor, so that a refused start frees the reader.
  TVYRXMLTextReader* reader = New<TVYRXMLTextReader>(AStream, *this);
  TFreeGuard<TVYRXMLTextReader> guard(reader);
  reader->Start();
  return guard.Release();
}

// Sets up names, contexts and the first record only; no byte is read before Start.
TVYRXMLTextReader::TVYRXMLTextReader(TStream* AStream, const TVYRXMLReaderSettings& ASettings)
    : FSettings(ASettings), FStream(AStream)
{
  FNameTable = FSettings.NameTable;
  if (!FNameTable)
  {
    FNameTable = New<TVYRXMLNameTable>();
    FOwnsNameTable = true;
  }
  // These atoms are compared by address with the names being parsed, so they have to come from the
  // same table.
  FEmptyAtom = FNameTable->Add(String());
  FXmlAtom = FNameTable->Add(L"xml");
  FXmlNsAtom = FNameTable->Add(L"xmlns");
  FXmlNsUriAtom = FNameTable->Add(TVYRXMLReservedNamespaces::XmlNs);
  FXmlUriAtom = FNameTable->Add(TVYRXMLReservedNamespaces::Xml);
  FLastPrefix = FEmptyAtom;
  FNsMgr = New<TVYRXMLNamespaceManager>(FNameTable);
  FContext = New<TXmlContext>(nullptr, FEmptyAtom);
  FNodes.reserve(8);
  FCurrentNode = NodeAt(0);
  FCurrentNode->LineInfo.Init(FSettings.LineNumberOffset, FSettings.LinePositionOffset);
  FLineNo = FSettings.LineNumberOffset + 1;
  // With an offset of 0 this is -1, so index 0 is position 1; an offset of 4 makes the first
  // character position 5.
  FLineStartPos = -1 - FSettings.LinePositionOffset;
  switch (FSettings.ConformanceLevel)
  {
  case TVYRXMLConformanceLevel::Document:
    FFragmentType = TFragmentType::Document;
    break;
  case TVYRXMLConformanceLevel::Fragment:
    FFragmentType = TFragmentType::Element;
    FFragment = true;
    break;
  case TVYRXMLConformanceLevel::Auto:
    FFragmentType = TFragmentType::None;
    FFragment = true;
    break;
  }
}

// Must run once before the first Read. It fills the buffers with the start of the input, with the
// encoding either given by the settings or guessed from the first bytes.
void TVYRXMLTextReader::Start()
{
  FBytesLen = InitialByteBufferSize;
  FBytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(FBytesLen)));
  FCharsLen = InitialByteBufferSize + 1;
  FChars = static_cast<Char*>(std::malloc(static_cast<size_t>(FCharsLen) * sizeof(Char)));
  if (!FBytes || !FChars)
    throw EOutOfMemory(L"Out of memory");
  FChars[0] = 0;

  // A stream may deliver fewer bytes than asked for, so reading repeats until the four bytes the
  // detection looks at are there or the stream ends.
  while (FBytesUsed < 4 && FBytesUsed < FBytesLen)
  {
    int32_t n = FStream->Read(FBytes + FBytesUsed, FBytesLen - FBytesUsed);
    if (n <= 0)
    {
      FEndOfStream = true;
      break;
    }
    FBytesUsed += n;
  }
  if (FSettings.Encoding)
    SetupDecoder(FSettings.Encoding);
  else
    DetectEncoding();
  // Skip a whole byte-order mark of the document encoding.
  TBytes preamble = FEncoding->GetPreamble();
  // The mark is no content. The document then starts behind it, for decoding as well as for the
  // byte count in SwitchEncoding.
  if (!preamble.empty() && FBytesUsed >= static_cast<int32_t>(preamble.size()) &&
      std::memcmp(FBytes, preamble.data(), preamble.size()) == 0)
    FBytePos = FDocStartBytePos = static_cast<int32_t>(preamble.size());
  FAppendMode = true;
  ReadData();
}

TVYRXMLTextReader::~TVYRXMLTextReader()
{
  for (TVYRXMLNodeData* node : FNodes)
    node->Free();
  // Contexts are still stacked when reading was given up inside an element; the outermost one is
  // always left for this loop.
  while (FContext)
  {
    TXmlContext* previous = FContext->Previous;
    FContext->Free();
    FContext = previous;
  }
  if (FNsMgr)
    FNsMgr->Free();
  // The atoms the reader handed out end with a table of its own. A caller that keeps them longer
  // has to supply the table.
  if (FOwnsNameTable)
    FNameTable->Free();
  std::free(FBytes);
  std::free(FChars);
}

// ---------------------------------------------------------------------------------------------
// Input

void TVYRXMLTextReader::DetectEncoding()
{
  // One byte or none cannot show an encoding, so the provisional decoder starts.
  if (FBytesUsed < 2)
  {
    SetupDecoder(nullptr);
    return;
  }
  uint8_t b0 = FBytes[0], b1 = FBytes[1];
  // Fewer than four bytes count as followed by zeros.
  uint8_t b2 = FBytesUsed >= 4 ? FBytes[2] : 0, b3 = FBytesUsed >= 4 ? FBytes[3] : 0;
  bool zeroTail = b2 == 0 && b3 == 0;
  // A UTF-16 mark or "<" in either byte order; followed by two zero bytes it is UCS-4.
  const bool little = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0x3C && b1 == 0);
  const bool big = (b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == 0x3C);
  // Two leading zero bytes are refused when the next two complete a four-byte "<" or mark;
  // anything else goes on to the provisional decoder.
  if (b0 == 0 && b1 == 0)
  {
    if ((b2 == 0 && b3 == 0x3C) || (b2 == 0x3C && b3 == 0) || (b2 == 0xFE && b3 == 0xFF) || (b2 == 0xFF && b3 == 0xFE))
      throw ENotImplemented(L"Not implemented");
  }
  else if (little || big)
  {
    // The two zero bytes tell a four-byte encoding from UTF-16: 3C 00 3F 00 is "<?" in UTF-16
    // little-endian, while 3C 00 00 00 is refused.
    if (zeroTail)
      throw ENotImplemented(L"Not implemented");
    SetupDecoder(little ? TEncoding::Unicode() : TEncoding::BigEndianUnicode());
    return;
  }
  else if (b0 == 0xEF && b1 == 0xBB && FBytesUsed >= 3 && FBytes[2] == 0xBF)
  {
    SetupDecoder(TEncoding::UTF8());
    return;
  }
  else if (b0 == 0x4C && b1 == 0x6F && b2 == 0xA7 && b3 == 0x94)
    throw EVYRXMLException(L"UnknownEncoding: ebcdic", {}, FLineNo, PosOf(0));
  SetupDecoder(nullptr);
}

// Chooses the decoder for an encoding. Null means unknown so far: UTF-8 is assumed, but bytes are
// read one for one until the declaration has been seen.
void TVYRXMLTextReader::SetupDecoder(TEncoding* AEncoding)
{
  FProvisional = false;
  if (!AEncoding)
  {
    FEncoding = TEncoding::UTF8();
    FDecoder = TDecoder::Provisional;
    FProvisional = true;
    return;
  }
  FEncoding = AEncoding;
  FCodePage = AEncoding->CodePage();
  switch (FCodePage)
  {
  case CP_UTF8:
    FDecoder = TDecoder::UTF8;
    break;
  case 1200:
    FDecoder = TDecoder::UTF16LE;
    break;
  case 1201:
    FDecoder = TDecoder::UTF16BE;
    break;
  case 20127:
    // ASCII only serves to read the declaration, byte for character.
    FDecoder = TDecoder::Provisional;
    FProvisional = true;
    break;
  default:
  {
    FDecoder = TDecoder::CodePage;
    CPINFO info;
    // If the system cannot tell the length of a character, four bytes are assumed.
    FMaxCharBytes = GetCPInfo(FCodePage, &info) ? std::max<int32_t>(1, info.MaxCharSize) : 4;
    break;
  }
  }
}

// Saves the values that still point into the buffer before it is moved: those of the current node,
// of its record and of its attributes. The records of open elements need no copy, as an element
// has an empty value.
void TVYRXMLTextReader::InvalidateBufferedValues()
{
  FCurrentNode->OnBufferInvalidated();
  FNodes[FIndex]->OnBufferInvalidated();
  for (int32_t i = 1; i <= FAttrCount; ++i)
    FNodes[FIndex + i]->OnBufferInvalidated();
}

// Puts more characters behind FCharsUsed and returns their number, 0 at the end of the input.
// Unless append mode is on, it may move the characters from FCharPos on to index 0, so each index
// a caller holds is out of date afterwards.
int32_t TVYRXMLTextReader::ReadData()
{
  if (FEndOfInput)
    return 0;
  // Every step leaves room for two characters at least, so a surrogate pair always fits: with
  // one slot a four-byte character could never be decoded and the step would wait for it forever.
  int32_t maxChars;
  if (FAppendMode)
  {
    // Here the buffer only grows. The values are detached first although no index changes.
    if (FCharsUsed >= FCharsLen - 2)
    {
      InvalidateBufferedValues();
      FCharsLen *= 2;
      FChars = static_cast<Char*>(std::realloc(FChars, static_cast<size_t>(FCharsLen) * sizeof(Char)));
      if (!FChars)
        throw EOutOfMemory(L"Out of memory");
    }
    // Small steps, since whatever is decoded behind the declaration may have to be decoded again
    // in another encoding.
    maxChars = std::min(FCharsLen - FCharsUsed - 1, 80);
  }
  else
  {
    // Makes room only when at most half of the buffer is free, so that characters are not moved on
    // every read.
    if (FCharsLen - FCharsUsed <= FCharsLen / 2)
    {
      InvalidateBufferedValues();
      int32_t unparsed = FCharsUsed - FCharPos;
      if (unparsed < FCharsLen - 1)
      {
        if (FCharPos > 0)
        {
          std::memmove(FChars, FChars + FCharPos, static_cast<size_t>(unparsed) * sizeof(Char));
          // The line start moves along with the characters and may become negative; the difference
          // in PosOf stays the same.
          FLineStartPos -= FCharPos;
          FCharsUsed = unparsed;
          FCharPos = 0;
        }
      }
      // Reached when a single unfinished token fills the buffer, so that moving it frees too
      // little. The limit before the doubling keeps the size within a 32-bit integer.
      if (unparsed >= FCharsLen - 1 || FCharsLen - FCharsUsed < 3)
      {
        if (FCharsLen > INT32_MAX / 4)
          throw EOutOfMemory(L"Out of memory");
        FCharsLen *= 2;
        FChars = static_cast<Char*>(std::realloc(FChars, static_cast<size_t>(FCharsLen) * sizeof(Char)));
        if (!FChars)
          throw EOutOfMemory(L"Out of memory");
      }
    }
    maxChars = FCharsLen - FCharsUsed - 1;
  }
  int32_t produced;
  for (;;)
  {
    // Few undecoded bytes go to the front, so the stream gets room behind them.
    int32_t pending = FBytesUsed - FBytePos;
    // Not done in append mode, because SwitchEncoding still needs the document's bytes at their
    // first positions.
    if (!FAppendMode && pending <= 128 && FBytePos > 0)
    {
      std::memmove(FBytes, FBytes + FBytePos, static_cast<size_t>(pending));
      FBytesUsed = pending;
      FBytePos = 0;
      FDocStartBytePos = 0;
    }
    // A character cut at the end of the bytes needs space for its remaining bytes; without it the
    // stream could not be read and the loop would not get on.
    if (pending < 6 && FBytesLen - FBytesUsed < 6)
    {
      FBytesLen *= 2;
      FBytes = static_cast<uint8_t*>(std::realloc(FBytes, static_cast<size_t>(FBytesLen)));
      if (!FBytes)
        throw EOutOfMemory(L"Out of memory");
    }
    // Reads only when few bytes are waiting or there is much space, so a full byte buffer is used
    // up first.
    if (!FEndOfStream && FBytesUsed < FBytesLen && (pending < 4096 || FBytesLen - FBytesUsed > 4096 || pending == 0))
    {
      int32_t n = FStream->Read(FBytes + FBytesUsed, FBytesLen - FBytesUsed);
      if (n <= 0)
        FEndOfStream = true;
      else
        FBytesUsed += n;
    }
    // No character may mean that one is cut at the end of the bytes. The loop then reads more
    // bytes, until a character comes out or the stream has ended.
    produced = Decode(maxChars);
    if (produced > 0 || (FBytePos >= FBytesUsed && FEndOfStream))
      break;
    if (FEndOfStream)
      break; // Decode raised for bytes that cannot complete
  }
  // Checked before the count changes. The first comparison keeps the sum from overflowing.
  if (produced > 0 && FSettings.MaxCharactersInDocument > 0)
  {
    if (FCharsDecoded > INT64_MAX - produced || FCharsDecoded + produced > FSettings.MaxCharactersInDocument)
      ThrowWithoutPosition(L"The input document has exceeded a limit set by %s.", {L"MaxCharactersInDocument"});
  }
  FCharsDecoded += produced;
  FCharsUsed += produced;
  if (produced == 0)
    FEndOfInput = true;
  // Restores the closing U+0000 that every scanning loop stops at.
  FChars[FCharsUsed] = 0;
  return produced;
}

// Reads on and moves APos along with the buffer: with FCharPos 500 and APos 520 the distance is
// 20, and if the characters were moved to the front APos comes back as 20. APos must not lie
// before FCharPos.
bool TVYRXMLTextReader::ReadMore(int32_t& APos)
{
  int32_t offset = APos - FCharPos;
  int32_t n = ReadData();
  APos = FCharPos + offset;
  return n > 0;
}

// True when ACount characters are held from APos on. False means that the input ends earlier; the
// characters that are there remain readable up to the closing U+0000.
bool TVYRXMLTextReader::EnsureAvailable(int32_t& APos, int32_t ACount)
{
  while (FCharsUsed - APos < ACount)
    if (!ReadMore(APos))
      return false;
  return true;
}

int32_t TVYRXMLTextReader::Decode(int32_t AMaxChars)
{
  if (AMaxChars <= 0 || FBytePos >= FBytesUsed)
    return 0;
  Char* out = FChars + FCharsUsed;
  switch (FDecoder)
  {
  case TDecoder::Provisional:
  {
    int32_t n = std::min(AMaxChars, FBytesUsed - FBytePos);
    const uint8_t* p = FBytes + FBytePos;
    for (int32_t i = 0; i < n; ++i)
      out[i] = p[i];
    FBytePos += n;
    return n;
  }
  case TDecoder::UTF8:
    return DecodeUTF8(AMaxChars);
  case TDecoder::UTF16LE:
  case TDecoder::UTF16BE:
  {
    // Whole units only; an odd byte stays for the next read, and raises an error if the stream has
    // ended.
    int32_t n = std::min(AMaxChars, (FBytesUsed - FBytePos) / 2);
    if (n == 0)
    {
      if (FEndOfStream)
        ThrowAt(FCharsUsed, L"Invalid character in the given encoding.");
      return 0;
    }
    const uint8_t* p = FBytes + FBytePos;
    if (FDecoder == TDecoder::UTF16LE)
      std::memcpy(out, p, static_cast<size_t>(n) * 2);
    else
      for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Char>((p[2 * i] << 8) | p[2 * i + 1]);
    FBytePos += n * 2;
    return n;
  }
  case TDecoder::CodePage:
    return DecodeCodePage(AMaxChars);
  }
  return 0;
}

int32_t TVYRXMLTextReader::DecodeUTF8(int32_t AMaxChars)
{
  // A sequence cut at the end of the bytes waits for the next ones, unless none will come.
  const TUtf8DecodeResult r = DecodeUtf8(FBytes + FBytePos, static_cast<size_t>(FBytesUsed - FBytePos), FChars + FCharsUsed,
      static_cast<size_t>(AMaxChars), TUtf8Errors::Stop, FEndOfStream);
  // What decoded before bad bytes is kept; the bytes fail again at the front next time.
  if (r.Stop == TUtf8Stop::IllFormed && r.Written == 0)
    ThrowAt(FCharsUsed, L"Invalid character in the given encoding.");
  // Nothing read and nothing written means a character cut at the end; ReadData then gets more
  // bytes and tries again.
  FBytePos += static_cast<int32_t>(r.Read);
  return static_cast<int32_t>(r.Written);
}

// Decodes through the system's code page conversion, which either takes a whole run or refuses it.
// The work lies in finding a run that ends between two characters and in counting the bytes it
// used.
int32_t TVYRXMLTextReader::DecodeCodePage(int32_t AMaxChars)
{
  const char* p = reinterpret_cast<const char*>(FBytes + FBytePos);
  int32_t available = FBytesUsed - FBytePos;
  int32_t take = static_cast<int32_t>(std::min<int64_t>(available, int64_t(AMaxChars) * FMaxCharBytes));
  auto convert = [&](int32_t ACount, Char* AOut, int32_t AOutLen) {
    return MultiByteToWideChar(FCodePage, MB_ERR_INVALID_CHARS, p, ACount, AOut, AOutLen);
  };
  // A sequence cut at the end of the run waits for its last bytes.
  int32_t run = take;
  int32_t n = convert(run, nullptr, 0);
  // Shortens the run by up to FMaxCharBytes - 1 bytes. In a two-byte code page five bytes ending
  // in a lead byte fail, and the first four convert.
  for (int32_t cut = 1; n <= 0 && cut < FMaxCharBytes && run > 1; ++cut)
    n = convert(--run, nullptr, 0);
  if (n <= 0)
  {
    // Bad bytes inside the run: decode the characters before them one at a time.
    run = 0;
    while (run < take)
    {
      // Tries 1, 2 and more bytes until they form a character, and stops at the first place where
      // none does. The good characters before it are delivered, and the bad bytes raise on the
      // next call.
      int32_t k = 1;
      while (k <= FMaxCharBytes && run + k <= take &&
             MultiByteToWideChar(FCodePage, MB_ERR_INVALID_CHARS, p + run, k, nullptr, 0) <= 0)
        ++k;
      if (k > FMaxCharBytes || run + k > take)
        break;
      run += k;
    }
    if (run == 0)
    {
      if (!FEndOfStream && take < FMaxCharBytes && take == available)
        return 0; // the first character is not complete yet
      ThrowAt(FCharsUsed, L"Invalid character in the given encoding.");
    }
    n = convert(run, nullptr, 0);
  }
  std::vector<Char> chars(static_cast<size_t>(n));
  convert(run, chars.data(), n);
  // More characters than asked for can come out: with AMaxChars 80 and two-byte characters 160
  // bytes are taken, and if they are plain ASCII only 80 of the 160 characters are kept.
  int32_t keep = std::min(n, AMaxChars);
  // A cut never parts a surrogate pair (four-byte characters of GB 18030): the bytes of the kept
  // characters are counted by encoding them again.
  if (keep < n && keep > 1 && TVYRXMLCharType::IsHighSurrogate(chars[static_cast<size_t>(keep) - 1]))
    --keep;
  std::memcpy(FChars + FCharsUsed, chars.data(), static_cast<size_t>(keep) * sizeof(Char));
  int32_t used = run;
  if (keep < n)
    used = WideCharToMultiByte(FCodePage, 0, chars.data(), keep, nullptr, 0, nullptr, nullptr);
  FBytePos += used;
  return keep;
}

// Length in bytes of the first ACount characters of the buffer. It fits the byte buffer only while
// FChars still begins with the document's first character, as it does in append mode.
int32_t TVYRXMLTextReader::ByteLengthOfChars(int32_t ACount)
{
  switch (FDecoder)
  {
  case TDecoder::Provisional:
    return ACount;
  case TDecoder::UTF16LE:
  case TDecoder::UTF16BE:
    return ACount * 2;
  case TDecoder::UTF8:
    return static_cast<int32_t>(EncodeUtf8Length(FChars, static_cast<size_t>(std::max(ACount, 0))));
  case TDecoder::CodePage:
    return ACount ? WideCharToMultiByte(FCodePage, 0, FChars, ACount, nullptr, 0, nullptr, nullptr) : 0;
  }
  return ACount;
}

// Throws away the characters from FCharPos on, goes back to the byte where they began and decodes
// from there with the new decoder. Append mode must still be on when it is called, since the byte
// position is counted from the start of the document.
void TVYRXMLTextReader::SwitchEncoding(TEncoding* AEncoding)
{
  FBytePos = FDocStartBytePos + ByteLengthOfChars(FCharPos);
  // The dropped characters are decoded and counted again, so they must not count twice towards
  // MaxCharactersInDocument.
  FCharsDecoded -= FCharsUsed - FCharPos;
  FCharsUsed = FCharPos;
  FChars[FCharsUsed] = 0;
  FEndOfInput = false;
  FAppendMode = false;
  SetupDecoder(AEncoding);
  ReadData();
}

// ---------------------------------------------------------------------------------------------
// Errors

void TVYRXMLTextReader::RaiseError(const Exception& E)
{
  // The state is set before the throw, so after a caught error every further Read returns false
  // instead of parsing on from the middle of a token.
  FState = TParsingState::Error;
  FReadState = TVYRXMLReadState::Error;
  if (const auto* x = dynamic_cast<const EVYRXMLException*>(&E))
  {
    FCurrentNode->LineInfo.Init(x->LineNumber(), x->LinePosition());
    throw EVYRXMLException(*x);
  }
  throw Exception(E);
}

void TVYRXMLTextReader::Throw(const String& AMessage, TVarRecs AArgs)
{
  RaiseError(EVYRXMLException(AMessage, AArgs, FLineNo, PosOf(FCharPos)));
}

// Moves the current position to the fault, because Throw reports the line and the position of
// FCharPos.
void TVYRXMLTextReader::ThrowAt(int32_t AIndex, const String& AMessage, TVarRecs AArgs)
{
  FCharPos = AIndex;
  Throw(AMessage, AArgs);
}

void TVYRXMLTextReader::ThrowAtLine(const String& AMessage, TVarRecs AArgs, int32_t ALine, int32_t APos)
{
  RaiseError(EVYRXMLException(AMessage, AArgs, ALine, APos));
}

void TVYRXMLTextReader::ThrowWithoutPosition(const String& AMessage, TVarRecs AArgs)
{
  RaiseError(EVYRXMLException(AMessage, AArgs, 0, 0));
}

// The word to name in a message: the run of name characters at the index, or else the single
// character there. "foo=" gives "foo", "=1" gives "=", and the end of the input gives an empty
// text.
String TVYRXMLTextReader::TokenAt(int32_t AIndex)
{
  if (AIndex >= FCharsUsed)
    return String();
  int32_t e = AIndex;
  while (e < FCharsUsed && IsNCName(FChars[e]))
    ++e;
  if (e == AIndex)
    return String(1, FChars[AIndex]);
  return String(FChars + AIndex, static_cast<size_t>(e - AIndex));
}

void TVYRXMLTextReader::ThrowUnexpectedToken(int32_t AIndex, const String& AExpected, const String& AExpected2)
{
  int32_t pos = AIndex;
  // The fault may lie before the current position, and ReadMore can only carry indexes that do
  // not, so FCharPos is taken back first.
  FCharPos = std::min(FCharPos, pos);
  EnsureAvailable(pos, 1);
  String token = TokenAt(pos);
  if (token.empty())
    ThrowAt(pos, L"Unexpected end of file has occurred.");
  if (AExpected2.empty())
    ThrowAt(pos, L"'%s' is an unexpected token. The expected token is '%s'.", {token, AExpected});
  ThrowAt(pos, L"'%s' is an unexpected token. The expected token is '%s' or '%s'.", {token, AExpected, AExpected2});
}

void TVYRXMLTextReader::ThrowExpectingWhitespace(int32_t AIndex)
{
  int32_t pos = AIndex;
  FCharPos = std::min(FCharPos, pos);
  EnsureAvailable(pos, 1);
  String token = TokenAt(pos);
  if (token.empty())
    ThrowAt(pos, L"Unexpected end of file has occurred.");
  ThrowAt(pos, L"'%s' is an unexpected token. Expecting white space.", {token});
}

void TVYRXMLTextReader::ThrowCharError(int32_t AIndex, const String& AMessage)
{
  TVYRXMLCharExceptionArgs args = EVYRXMLException::BuildCharExceptionArgs(FChars, FCharsUsed, AIndex);
  ThrowAt(AIndex, AMessage, {args[0], args[1]});
}

void TVYRXMLTextReader::ThrowInvalidChar(int32_t AIndex)
{
  ThrowCharError(AIndex, L"'%s', hexadecimal value %s, is an invalid character.");
}

void TVYRXMLTextReader::ThrowUnclosedElements()
{
  if (FIndex == 0 && FCurrentNode->NodeType != TVYRXMLNodeType::Element)
    ThrowAt(FCharsUsed, L"Unexpected end of file has occurred.");
  String list;
  // Lists the open elements from the innermost out: "<a><b>" gives "b, a.".
  for (int32_t i = FIndex - 1; i >= 0; --i)
  {
    if (!list.empty())
      list += L", ";
    list += *FNodes[i]->GetNameWPrefix(FNameTable);
  }
  if (!list.empty())
    list += L".";
  ThrowAt(FCharsUsed, L"Unexpected end of file has occurred. The following elements are not closed: %s", {list});
}

// Reads the rest of the name written in the end tag, across buffer ends if need be, so the message
// shows it whole. AStartTag must still hold the position of its start tag.
void TVYRXMLTextReader::ThrowTagMismatch(TVYRXMLNodeData* AStartTag)
{
  int32_t pos = FCharPos;
  String written;
  if (EnsureAvailable(pos, 1) && (IsNCStart(FChars[pos]) || FChars[pos] == L':'))
  {
    int32_t e = pos;
    while (true)
    {
      while (IsNCName(FChars[e]) || FChars[e] == L':')
        ++e;
      if (e < FCharsUsed || !ReadMore(e))
        break;
    }
    written.assign(FChars + FCharPos, static_cast<size_t>(e - FCharPos));
  }
  Throw(L"The '%s' start tag on line '%s' position '%s' does not match the end tag of '%s'.",
        {*AStartTag->GetNameWPrefix(FNameTable), IntToStr(AStartTag->LineInfo.LineNumber),
         IntToStr(AStartTag->LineInfo.LinePosition), written});
}

// ---------------------------------------------------------------------------------------------
// Reader interface

TVYRXMLNodeData* TVYRXMLTextReader::NodeAt(int32_t AIndex)
{
  while (static_cast<int32_t>(FNodes.size()) <= AIndex)
  {
    if (FNodes.size() == FNodes.capacity())
      FNodes.reserve(FNodes.capacity() * 2);
    FNodes.push_back(New<TVYRXMLNodeData>(FEmptyAtom));
  }
  return FNodes[AIndex];
}

// Returns the whole text even when Read reported only its first piece: the rest is read now, which
// can raise. Blanks at both ends are trimmed unless xml:space="preserve" is in force.
String TVYRXMLTextReader::GetText()
{
  if (FState == TParsingState::PartialText)
    FinishPartialText(true);
  const String& value = FCurrentNode->GetStringValue();
  if (FContext->Space == TVYRXMLSpace::Preserve)
    return value;
  return vyTrim(value);
}

bool TVYRXMLTextReader::MoveToElement()
{
  // False when the reader already stood on the node.
  if (FCurrentAttrIndex < 0)
    return false;
  FCurrentAttrIndex = -1;
  FCurrentNode = FNodes[FIndex];
  return true;
}

bool TVYRXMLTextReader::MoveToNextAttribute()
{
  if (FCurrentAttrIndex + 1 >= FAttrCount)
    return false;
  ++FCurrentAttrIndex;
  FCurrentNode = FNodes[FIndex + 1 + FCurrentAttrIndex];
  return true;
}

// A name that is not in the table cannot be the name of an attribute, since parsing interns them
// all; Get therefore answers without adding the question to the table.
String TVYRXMLTextReader::GetAttribute(const String& ALocalName, const String& ANamespaceURI)
{
  TVYRXMLAtom local = FNameTable->Get(ALocalName);
  if (!local)
    return String();
  for (int32_t i = 1; i <= FAttrCount; ++i)
  {
    TVYRXMLNodeData* a = FNodes[FIndex + i];
    if (a->LocalName == local && *a->NamespaceURI == ANamespaceURI)
      return a->GetStringValue();
  }
  return String();
}

// A name with a colon is compared with the name as written, prefix included. One without a colon
// matches only attributes that have no prefix, so "id" does not find "x:id".
bool TVYRXMLTextReader::TryGetAttribute(const String& AName, String& AValue)
{
  AValue.clear();
  bool qualified = AName.find(L':') != String::npos;
  // The full name of a prefixed attribute is interned only when first asked for. Get could find no
  // atom although the attribute exists, so the qualified name is added.
  TVYRXMLAtom name = qualified ? FNameTable->Add(AName) : FNameTable->Get(AName);
  if (!name)
    return false;
  for (int32_t i = 1; i <= FAttrCount; ++i)
  {
    TVYRXMLNodeData* a = FNodes[FIndex + i];
    if (qualified ? a->GetNameWPrefix(FNameTable) == name : a->LocalName == name && a->Prefix->empty())
    {
      AValue = a->GetStringValue();
      return true;
    }
  }
  return false;
}

bool TVYRXMLTextReader::TryGetAttribute(const String& APrefix, const String& ALocalName,
                                        const String& ANamespaceURI, String& AValue)
{
  AValue.clear();
  TVYRXMLAtom local = FNameTable->Get(ALocalName);
  if (!local)
    return false;
  for (int32_t i = 1; i <= FAttrCount; ++i)
  {
    TVYRXMLNodeData* a = FNodes[FIndex + i];
    if (a->LocalName != local)
      continue;
    // A given namespace URI decides alone, whatever prefix the document uses for it; the prefix
    // counts only when no URI is given.
    if (!ANamespaceURI.empty() ? *a->NamespaceURI == ANamespaceURI : *a->Prefix == APrefix)
    {
      AValue = a->GetStringValue();
      return true;
    }
  }
  return false;
}

// Gives an empty string for a prefix that is not declared here. The default namespace comes from
// the context, not from the namespace manager.
String TVYRXMLTextReader::LookupNamespace(const String& APrefix)
{
  if (!FSettings.SupportNamespaces)
    return String();
  if (APrefix.empty())
    return *FContext->DefaultNamespace;
  TVYRXMLAtom prefix = FNameTable->Get(APrefix);
  if (!prefix)
    return String();
  TVYRXMLAtom uri = FNsMgr->LookupNamespace(prefix);
  return uri ? *uri : String();
}

// Goes through the states until one reports a node or reading is over. States that only tidy up
// after the last node break out of the switch and go round again, so one call may pass through
// several.
bool TVYRXMLTextReader::Read()
{
  for (;;)
  {
    switch (FState)
    {
    case TParsingState::StartDocument:
      FReadState = TVYRXMLReadState::Interactive;
      if (ParseXmlDeclaration())
      {
        FState = TParsingState::ResetRootLevel;
        return true;
      }
      FState = TParsingState::DocumentContent;
      break;
    case TParsingState::DocumentContent:
      return ParseDocumentContent();
    case TParsingState::ElementContent:
      return ParseElementContent();
    case TParsingState::EnterElementContent:
      // The attributes are cleared before FIndex moves on, because they are counted from it and
      // their records now serve the children.
      ClearAttributes();
      ++FIndex;
      FCurrentNode = NodeAt(FIndex);
      FCurrentNode->Depth = FIndex;
      FState = TParsingState::ElementContent;
      break;
    case TParsingState::LeaveElement:
      // The scope closes on the Read after the end tag, so the reported end tag still sees the
      // namespaces of its element.
      LeaveElementScope(FNodes[FIndex]);
      FState = FNextState;
      break;
    case TParsingState::LeaveEmptyElement:
    {
      TVYRXMLNodeData* node = FNodes[FIndex];
      // The caller may have left the reader on an attribute; the element is made current again
      // before its attributes are dropped.
      FCurrentNode = node;
      node->IsEmptyOrDefault = false;
      ClearAttributes();
      LeaveElementScope(node);
      FState = FNextState;
      break;
    }
    case TParsingState::ResetRootLevel:
      // Drops the pseudo-attributes of the XML declaration, which stayed readable until now.
      ClearAttributes();
      FCurrentNode = FNodes[FIndex];
      FState = FIndex == 0 ? TParsingState::DocumentContent : TParsingState::ElementContent;
      break;
    case TParsingState::PartialText:
      FinishPartialText(false);
      break;
    case TParsingState::Error:
    case TParsingState::EndOfFile:
      return false;
    }
  }
}

// Undoes the PushScope made for every element, and the context only when this element pushed one.
void TVYRXMLTextReader::LeaveElementScope(TVYRXMLNodeData* AElement)
{
  FNsMgr->PopScope();
  if (AElement->XmlContextPushed)
  {
    PopXmlContext();
    AElement->XmlContextPushed = false;
  }
}

void TVYRXMLTextReader::OnEndOfFile()
{
  ClearAttributes();
  FIndex = 0;
  FCurrentNode = FNodes[0];
  // Turns the outermost record into an empty node, so that code asking for the current node at the
  // end finds no leftovers.
  FCurrentNode->SetValueNode(TVYRXMLNodeType::None, String());
  FCurrentNode->Depth = 0;
  FCurrentNode->LineInfo.Init(FLineNo, PosOf(FCharPos));
  FState = TParsingState::EndOfFile;
  FReadState = TVYRXMLReadState::EndOfFile;
}

// ---------------------------------------------------------------------------------------------
// Structure

bool TVYRXMLTextReader::ParseXmlDeclaration()
{
  int32_t pos = FCharPos;
  // Five characters for "<?xml" and one to see that the name ends there: "<?xml-stylesheet" is an
  // ordinary processing instruction.
  EnsureAvailable(pos, 6);
  if (FCharsUsed - pos < 6 || std::wmemcmp(FChars + pos, L"<?xml", 5) != 0 || IsNCName(FChars[pos + 5]) ||
      FChars[pos + 5] == L':')
  {
    // Nothing has been taken yet, so the switch decodes the whole document again, now as UTF-8.
    if (FProvisional)
      SwitchEncoding(TEncoding::UTF8());
    FAppendMode = false;
    return false;
  }
  TVYRXMLNodeData* node = FNodes[0];
  FCurrentNode = node;
  node->SetNamedNode(TVYRXMLNodeType::XmlDeclaration, FXmlAtom, FEmptyAtom, FXmlAtom);
  node->Depth = 0;
  node->LineInfo.Init(FLineNo, PosOf(pos + 2));
  pos += 5;
  FCharPos = pos;
  TEncoding* declared = nullptr;
  int32_t stage = 0; // 0: version expected, 1: after version, 2: after encoding, 3: after standalone
  String value;
  // Start of the first pseudo-attribute. The node's value is the raw text from here to the last
  // quote, for example version="1.0" encoding="utf-8". This index and the others in this method
  // hold across reads because append mode moves nothing.
  int32_t valueStart = -1;
  for (;;)
  {
    bool sawWhite = false;
    pos = SkipWhitespace(pos, sawWhite, false);
    if (pos >= FCharsUsed)
      ThrowAt(pos, L"Unexpected end of file has occurred.");
    if (FChars[pos] == L'?')
    {
      if (!EnsureAvailable(pos, 2))
        ThrowAt(pos + 1, L"Unexpected end of file has occurred.");
      if (FChars[pos + 1] != L'>')
        ThrowUnexpectedToken(pos + 1, L"'>'");
      if (stage == 0)
        ThrowAt(pos, L"Syntax for an XML declaration is invalid.");
      FCharPos = pos + 2;
      break;
    }
    // The first pseudo-attribute needs no check, since no name character may follow "<?xml"
    // directly.
    if (stage > 0 && !sawWhite)
      ThrowUnexpectedToken(pos, L"?>");
    // Pseudo-attribute name.
    int32_t nameStart = pos;
    while (true)
    {
      while (IsNCName(FChars[pos]))
        ++pos;
      if (pos < FCharsUsed || !ReadMore(pos))
        break;
    }
    if (FChars[pos] == L':')
    {
      ThrowCharError(pos, L"The '%s' character, hexadecimal value %s, cannot be included in a name.");
    }
    String name(FChars + nameStart, static_cast<size_t>(pos - nameStart));
    // The order is fixed: version first, then encoding, then standalone, where the last two may be
    // missing. Because the stage only rises, no name can occur twice.
    int32_t which;
    if (name == L"version" && stage == 0)
      which = 1;
    else if (name == L"encoding" && stage == 1)
      which = 2;
    else if (name == L"standalone" && (stage == 1 || stage == 2))
      which = 3;
    else
      ThrowAt(nameStart, L"Syntax for an XML declaration is invalid.");
    TVYRXMLNodeData* attr = AddAttribute();
    attr->SetNamedNode(TVYRXMLNodeType::Attribute, FNameTable->Add(name), FEmptyAtom, nullptr);
    attr->NameWPrefix = attr->LocalName;
    attr->Depth = 1;
    attr->LineInfo.Init(FLineNo, PosOf(nameStart));
    if (valueStart < 0)
      valueStart = nameStart;
    bool dummy;
    pos = SkipWhitespace(pos, dummy, false);
    if (FChars[pos] != L'=')
      ThrowUnexpectedToken(pos, L"=");
    pos = SkipWhitespace(pos + 1, dummy, false);
    Char quote = FChars[pos];
    if (quote != L'"' && quote != L'\'')
      ThrowUnexpectedToken(pos, L"\"", L"'");
    ++pos;
    attr->QuoteChar = quote;
    attr->ValueLineInfo.Init(FLineNo, PosOf(pos));
    int32_t start = pos;
    while (true)
    {
      // Stops at the quote, at any character not allowed plainly in a value, or at the end of the
      // buffer, where it reads on.
      while (IsAttrValue(FChars[pos]))
        ++pos;
      if (pos < FCharsUsed || !ReadMore(pos))
        break;
    }
    if (pos >= FCharsUsed)
      ThrowAt(pos, L"There is an unclosed literal string.");
    if (FChars[pos] != quote)
      ThrowAt(pos, L"Syntax for an XML declaration is invalid.");
    String v(FChars + start, static_cast<size_t>(pos - start));
    attr->SetValue(v);
    ++pos;
    if (which == 2)
      declared = TVYREncodings::Get(v);
    else if (which == 3)
      FStandalone = v == L"yes";
    stage = which;
    value.assign(FChars + valueStart, static_cast<size_t>(pos - valueStart));
    // Set only after a complete pseudo-attribute; at the end it lies behind "?>", where
    // SwitchEncoding starts to decode again.
    FCharPos = pos;
  }
  node->SetValue(value);
  // The declaration switches to its encoding (or to UTF-8 behind a provisional decoder).
  if (declared)
  {
    // When the input is already read as UTF-16, a declared UTF-16 of either byte order changes
    // nothing: the order found in the bytes is kept.
    bool sameFamily = (declared->CodePage() == 1200 || declared->CodePage() == 1201) &&
                      (FEncoding->CodePage() == 1200 || FEncoding->CodePage() == 1201) && !FProvisional;
    if (FProvisional || (declared->CodePage() != FEncoding->CodePage() && !sameFamily))
      SwitchEncoding(declared);
    else
      FAppendMode = false;
  }
  else if (FProvisional)
    SwitchEncoding(TEncoding::UTF8());
  else
    FAppendMode = false;
  return true;
}

// Returns the index of the first character that is not white space and keeps the line count. It
// may read and so move the buffer, and the caller must use the returned index and derive other
// indexes anew. AAtEndRaises chooses between an error at the end of the input and returning that
// position.
int32_t TVYRXMLTextReader::SkipWhitespace(int32_t APos, bool& ASawWhite, bool AAtEndRaises)
{
  ASawWhite = false;
  for (;;)
  {
    Char c = FChars[APos];
    if (c == L' ' || c == L'\t')
      ++APos;
    else if (c == L'\n')
    {
      ++APos;
      NewLine(APos);
    }
    else if (c == L'\r')
    {
      // A CR at the end of the buffer waits to see whether an LF follows.
      if (APos + 1 >= FCharsUsed && ReadMore(APos))
        continue;
      APos += FChars[APos + 1] == L'\n' ? 2 : 1;
      NewLine(APos);
    }
    else if (APos >= FCharsUsed)
    {
      if (ReadMore(APos))
        continue;
      if (AAtEndRaises)
        ThrowUnclosedElements();
      return APos;
    }
    else
      return APos;
    ASawWhite = true;
  }
}

// Checks a name at FCharPos and returns the index behind it, leaving FCharPos on its first
// character so that a read keeps the whole name. The colon is given as a distance from there and
// survives a moving buffer: "x:id" gives colon 1 and an end at FCharPos + 4.
int32_t TVYRXMLTextReader::ParseQName(int32_t& AColonOffset)
{
  AColonOffset = -1;
  int32_t pos = FCharPos;
  const bool ns = FSettings.SupportNamespaces;
  if (!EnsureAvailable(pos, 1))
    ThrowUnclosedElements();
  Char c = FChars[pos];
  if (!(IsNCStart(c) || (!ns && c == L':')))
  {
    ThrowCharError(pos, L"Name cannot begin with the '%s' character, hexadecimal value %s.");
  }
  ++pos;
  for (;;)
  {
    while (IsNCName(FChars[pos]))
      ++pos;
    c = FChars[pos];
    if (c == L':')
    {
      // Without namespace support a colon is a name character like any other.
      if (!ns)
      {
        ++pos;
        continue;
      }
      // A second colon is an error: with namespaces a name has at most one prefix.
      if (AColonOffset >= 0)
      {
        ThrowCharError(pos, L"The '%s' character, hexadecimal value %s, cannot be included in a name.");
      }
      AColonOffset = pos - FCharPos;
      ++pos;
      // The input ending right behind the colon leaves the name itself unfinished.
      if (pos >= FCharsUsed && !ReadMore(pos))
        ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {L"Name"});
      if (!IsNCStart(FChars[pos]))
      {
        ThrowCharError(pos, L"Name cannot begin with the '%s' character, hexadecimal value %s.");
      }
      ++pos;
      continue;
    }
    if (pos >= FCharsUsed && ReadMore(pos))
      continue;
    return pos;
  }
}

TVYRXMLAtom TVYRXMLTextReader::PrefixAtom(int32_t AStart, int32_t ALength)
{
  // A run of equally prefixed names costs one look-up.
  if (FLastPrefix->size() == static_cast<size_t>(ALength) &&
      std::wmemcmp(FLastPrefix->data(), FChars + AStart, static_cast<size_t>(ALength)) == 0)
    return FLastPrefix;
  FLastPrefix = FNameTable->Add(FChars, AStart, ALength);
  return FLastPrefix;
}

// Splits a checked name at its colon: of "x:id", with length 4 and colon 1, "x" becomes the prefix
// and the two characters from AStart + 2 the local name. AColon below 0 means no prefix.
void TVYRXMLTextReader::SetElementNames(TVYRXMLNodeData* ANode, TVYRXMLNodeType AType, int32_t AStart,
                                        int32_t ALength, int32_t AColon)
{
  if (AColon < 0)
  {
    TVYRXMLAtom local = FNameTable->Add(FChars, AStart, ALength);
    ANode->SetNamedNode(AType, local, FEmptyAtom, local);
  }
  else
  {
    TVYRXMLAtom prefix = PrefixAtom(AStart, AColon);
    TVYRXMLAtom local = FNameTable->Add(FChars, AStart + AColon + 1, ALength - AColon - 1);
    ANode->SetNamedNode(AType, local, prefix, nullptr);
  }
}

// Hands out the next record behind the element. It still holds whatever it was last used for, so
// the caller sets its names, its value and its line.
TVYRXMLNodeData* TVYRXMLTextReader::AddAttribute()
{
  ++FAttrCount;
  TVYRXMLNodeData* node = NodeAt(FIndex + FAttrCount);
  return node;
}

// Parses at the outermost level, in front of, between and behind root elements. Nodes the settings
// ignore report nothing, and the loop goes on to the next one.
bool TVYRXMLTextReader::ParseDocumentContent()
{
  for (;;)
  {
    int32_t pos = FCharPos;
    Char c = FChars[pos];
    if (c == L'<')
    {
      // Four characters show whether "<!--" begins; the result is not tested because a shorter
      // input can still be valid and each case checks what it needs.
      EnsureAvailable(pos, 4);
      if (FCharsUsed - pos < 2)
        ThrowAt(pos, L"Data at the root level is invalid.");
      switch (FChars[pos + 1])
      {
      case L'?':
        FCharPos = pos + 2;
        if (ParsePI())
          return true;
        continue;
      case L'!':
        if (FCharsUsed - pos < 3)
          ThrowAt(pos, L"Data at the root level is invalid.");
        if (FChars[pos + 2] == L'-')
        {
          if (ParseCommentAt(pos))
            return true;
          continue;
        }
        if (FChars[pos + 2] == L'[')
        {
          // CDATA outside an element is allowed only in a fragment, and it settles an input whose
          // kind was still open.
          if (FFragmentType == TFragmentType::Document)
            ThrowAt(pos, L"InvalidRootData");
          ParseCDataAt(pos);
          if (FFragmentType == TFragmentType::None)
            FFragmentType = TFragmentType::Element;
          return true;
        }
        // The position stays on the "<", which ParseDocumentType counts from and reports errors
        // at.
        FCharPos = pos;
        ParseDocumentType();
        continue;
      case L'/':
        ThrowAt(pos + 1, L"Unexpected end tag.");
      default:
        // A second root element is an error in a document; with automatic conformance it shows
        // that the input is a fragment.
        if (FRootElementParsed)
        {
          if (FFragmentType == TFragmentType::Document)
            ThrowAt(pos + 1, L"There are multiple root elements.");
          if (FFragmentType == TFragmentType::None)
            FFragmentType = TFragmentType::Element;
        }
        FRootElementParsed = true;
        FCharPos = pos + 1;
        ParseElement();
        return true;
      }
    }
    // U+0000 in the buffer means the end only at this index, so the position is compared and not
    // the character.
    if (pos >= FCharsUsed)
    {
      if (ReadData() > 0)
        continue;
      if (!FRootElementParsed && FFragmentType == TFragmentType::Document)
        ThrowWithoutPosition(L"Root element is missing.");
      // Still undecided at the end: one root element and nothing against it makes a document, no
      // element at all a fragment.
      if (FFragmentType == TFragmentType::None)
        FFragmentType = FRootElementParsed ? TFragmentType::Document : TFragmentType::Element;
      OnEndOfFile();
      return false;
    }
    if (c == L'&')
      ThrowAt(pos, L"Data at the root level is invalid.");
    // In a document only white space may stand here, which ParseText is told to enforce. It
    // returns false when there is nothing to report.
    if (ParseText(FFragmentType == TFragmentType::Document))
      return true;
  }
}

// Parses one node inside an open element. Unlike the outermost level, the end of the input is an
// error here and lists the elements still open.
bool TVYRXMLTextReader::ParseElementContent()
{
  for (;;)
  {
    int32_t pos = FCharPos;
    Char c = FChars[pos];
    if (c == L'<')
    {
      EnsureAvailable(pos, 4);
      if (FCharsUsed - pos < 2)
        ThrowUnclosedElements();
      switch (FChars[pos + 1])
      {
      case L'/':
        FCharPos = pos + 2;
        ParseEndElement();
        return true;
      case L'?':
        FCharPos = pos + 2;
        if (ParsePI())
          return true;
        continue;
      case L'!':
        if (FCharsUsed - pos < 3)
          ThrowUnclosedElements();
        if (FChars[pos + 2] == L'-')
        {
          if (ParseCommentAt(pos))
            return true;
          continue;
        }
        // Nine characters cover both "<![CDATA[" and "<!DOCTYPE".
        EnsureAvailable(pos, 9);
        if (FChars[pos + 2] == L'[')
        {
          ParseCDataAt(pos);
          return true;
        }
        if (FCharsUsed - pos >= 9 && std::wmemcmp(FChars + pos + 2, L"DOCTYPE", 7) == 0 && !IsNCName(FChars[pos + 9]))
          ThrowAt(pos + 2, L"Unexpected DTD declaration.");
        ThrowUnexpectedToken(pos + 2, L"<!--", L"<[CDATA[");
      default:
        FCharPos = pos + 1;
        ParseElement();
        return true;
      }
    }
    if (pos >= FCharsUsed)
    {
      if (ReadData() > 0)
        continue;
      ThrowUnclosedElements();
    }
    if (ParseText(false))
      return true;
  }
}

// Reads a start tag with its attributes and leaves the next state to deal with its content. The
// order is fixed: open the scope, set the names, read the attributes, resolve the prefixes, look
// for duplicates.
void TVYRXMLTextReader::ParseElement()
{
  TVYRXMLNodeData* node = NodeAt(FIndex);
  FCurrentNode = node;
  node->NodeType = TVYRXMLNodeType::Element;
  node->LineInfo.Init(FLineNo, PosOf(FCharPos));
  // Every level costs a record, a namespace scope and maybe a context: nesting is bounded.
  if (FIndex >= MaxNestingDepth)
    Throw(L"The document exceeds the maximum depth of %d nested elements.", {MaxNestingDepth});
  int32_t colon;
  int32_t pos = ParseQName(colon);
  // Opened before the attributes are read, so that their declarations belong to this element and
  // end with it.
  FNsMgr->PushScope();
  SetElementNames(node, TVYRXMLNodeType::Element, FCharPos, pos - FCharPos, colon);
  node->Depth = FIndex;
  ClearAttributes();
  FAttrNeedNamespaceLookup = false;
  FCharPos = pos;
  Char c = FChars[pos];
  if (c == L'>')
  {
    FCharPos = pos + 1;
    // The content is entered only by the next Read. Until then the attribute records behind the
    // element must not be reused.
    FState = TParsingState::EnterElementContent;
  }
  else if (c == L'/')
  {
    if (!EnsureAvailable(pos, 2))
      ThrowAt(pos + 1, L"Unexpected end of file while parsing %s has occurred.", {L">"});
    if (FChars[pos + 1] != L'>')
      ThrowUnexpectedToken(pos + 1, L">");
    node->IsEmptyOrDefault = true;
    FNextState = FIndex == 0 ? TParsingState::DocumentContent : TParsingState::ElementContent;
    FState = TParsingState::LeaveEmptyElement;
    FCharPos = pos + 2;
  }
  else if (IsWhite(c))
    ParseAttributes();
  else if (pos >= FCharsUsed)
    ThrowUnclosedElements();
  else
  {
    ThrowCharError(pos, L"The '%s' character, hexadecimal value %s, cannot be included in a name.");
  }
  // Only after all attributes, since a prefix may be used before its declaration: in <x:a
  // xmlns:x="u"> the element's own prefix is declared later in the same tag.
  ResolveNamespaces(node);
  // Compares namespace URIs, so it must follow the resolving: "a:n" and "b:n" are duplicates when
  // both prefixes stand for the same URI.
  if (FAttrCount > 1)
    CheckDuplicateAttributes();
}

// Reads attributes up to ">" or "/>" and sets the state for what follows. FCharPos moves on only
// between the parts of an attribute, so each part is kept whole in the buffer while it is scanned.
void TVYRXMLTextReader::ParseAttributes()
{
  TVYRXMLNodeData* element = FNodes[FIndex];
  const bool ns = FSettings.SupportNamespaces;
  for (;;)
  {
    bool sawWhite;
    int32_t pos = SkipWhitespace(FCharPos, sawWhite, true);
    FCharPos = pos;
    Char c = FChars[pos];
    if (c == L'>')
    {
      FCharPos = pos + 1;
      FState = TParsingState::EnterElementContent;
      return;
    }
    if (c == L'/')
    {
      if (!EnsureAvailable(pos, 2))
        ThrowAt(pos + 1, L"Unexpected end of file while parsing %s has occurred.", {L">"});
      if (FChars[pos + 1] != L'>')
        ThrowUnexpectedToken(pos + 1, L">");
      element->IsEmptyOrDefault = true;
      FNextState = FIndex == 0 ? TParsingState::DocumentContent : TParsingState::ElementContent;
      FState = TParsingState::LeaveEmptyElement;
      FCharPos = pos + 2;
      return;
    }
    if (!(IsNCStart(c) || (!ns && c == L':')))
    {
      ThrowCharError(pos, L"Name cannot begin with the '%s' character, hexadecimal value %s.");
    }
    // Checked only when another name begins, so a tag may close directly behind a value, as in <a
    // b="c"/>.
    if (!sawWhite)
      ThrowExpectingWhitespace(pos);
    TVYRXMLNodeData* attr = AddAttribute();
    attr->LineInfo.Init(FLineNo, PosOf(pos));
    int32_t colon;
    pos = ParseQName(colon);
    int32_t line = attr->LineInfo.LineNumber, linePos = attr->LineInfo.LinePosition;
    SetElementNames(attr, TVYRXMLNodeType::Attribute, FCharPos, pos - FCharPos, colon);
    attr->LineInfo.Init(line, linePos);
    attr->Depth = FIndex + 1;
    if (colon >= 0)
      FAttrNeedNamespaceLookup = true;
    FCharPos = pos;
    bool dummy;
    pos = SkipWhitespace(pos, dummy, true);
    if (FChars[pos] != L'=')
      ThrowUnexpectedToken(pos, L"=");
    pos = SkipWhitespace(pos + 1, dummy, true);
    Char quote = FChars[pos];
    if (quote != L'"' && quote != L'\'')
      ThrowUnexpectedToken(pos, L"\"", L"'");
    ++pos;
    attr->QuoteChar = quote;
    attr->ValueLineInfo.Init(FLineNo, PosOf(pos));
    FCharPos = pos;
    for (;;)
    {
      // Quick path: a value of ordinary characters stays in the buffer and costs no copy. Anything
      // else, such as a reference, a line break or the other kind of quote, hands the rest to
      // ParseAttributeValueSlow.
      while (IsAttrValue(FChars[pos]))
        ++pos;
      if (FChars[pos] == quote)
      {
        attr->SetValue(&FChars, FCharPos, pos - FCharPos);
        FCharPos = pos + 1;
        break;
      }
      if (pos >= FCharsUsed)
      {
        if (ReadMore(pos))
          continue;
        ThrowAt(pos, L"There is an unclosed literal string.");
      }
      ParseAttributeValueSlow(FCharPos, pos, quote, attr);
      break;
    }
    // Handled as soon as the value is known, because these attributes change the namespaces or the
    // context of the element they stand on.
    if (ns && (attr->Prefix == FXmlNsAtom || attr->Prefix == FXmlAtom ||
               (attr->Prefix == FEmptyAtom && attr->LocalName == FXmlNsAtom)))
      OnReservedAttribute(element, attr);
  }
}

// An end tag must repeat the name as written in the start tag, prefix included. The element's
// record is then turned into the end tag node.
void TVYRXMLTextReader::ParseEndElement()
{
  TVYRXMLNodeData* start = FNodes[FIndex - 1];
  TVYRXMLAtom full = start->GetNameWPrefix(FNameTable);
  const int32_t len = static_cast<int32_t>(full->size());
  int32_t pos = FCharPos;
  EnsureAvailable(pos, len + 1);
  // The character behind the name is checked too, so "</ab>" does not close "<a>".
  bool match = FCharsUsed - pos >= len && std::wmemcmp(FChars + pos, full->data(), static_cast<size_t>(len)) == 0 &&
               !IsNCName(FChars[pos + len]) && FChars[pos + len] != L':';
  // Raised while the record still holds the line of the start tag, which the message names.
  if (!match)
    ThrowTagMismatch(start);
  // Noted before white space is skipped, since that may move the buffer and begin a new line.
  int32_t nameLine = FLineNo, namePos = PosOf(pos);
  bool dummy;
  pos = SkipWhitespace(pos + len, dummy, false);
  if (pos >= FCharsUsed)
    ThrowAt(pos, L"UnclosedElements");
  if (FChars[pos] != L'>')
    ThrowUnexpectedToken(pos, L">");
  FCharPos = pos + 1;
  // Done before the next state is chosen: the element is closed now, and FIndex 0 means that the
  // outermost level follows. FNodes[FIndex] is again the element's record, which LeaveElement uses
  // on the next Read.
  --FIndex;
  ClearAttributes();
  start->NodeType = TVYRXMLNodeType::EndElement;
  start->IsEmptyOrDefault = false;
  start->LineInfo.Init(nameLine, namePos);
  FCurrentNode = start;
  FNextState = FIndex == 0 ? TParsingState::DocumentContent : TParsingState::ElementContent;
  FState = TParsingState::LeaveElement;
}

// ---------------------------------------------------------------------------------------------
// Namespaces and contexts

void TVYRXMLTextReader::PushXmlContext(TVYRXMLNodeData* AElement)
{
  // An element pushes at most one context, however many of xmlns, xml:space and xml:lang it
  // carries; its end pops exactly one.
  if (AElement->XmlContextPushed)
    return;
  FContext = New<TXmlContext>(FContext, FEmptyAtom);
  AElement->XmlContextPushed = true;
}

void TVYRXMLTextReader::PopXmlContext()
{
  TXmlContext* previous = FContext->Previous;
  // The outermost context stays until the reader is freed, so FContext is never null.
  if (!previous)
    return;
  FContext->Free();
  FContext = previous;
}

// Gives the element and its prefixed attributes their namespace URIs. An attribute without a
// prefix does not take the default namespace; only elements do.
void TVYRXMLTextReader::ResolveNamespaces(TVYRXMLNodeData* AElement)
{
  if (!FSettings.SupportNamespaces)
    return;
  auto lookup = [this](TVYRXMLAtom APrefix) {
    TVYRXMLAtom uri = FNsMgr->LookupNamespace(APrefix);
    // An undeclared prefix stands for itself.
    return uri ? uri : APrefix;
  };
  AElement->NamespaceURI = AElement->Prefix->empty() ? FContext->DefaultNamespace : lookup(AElement->Prefix);
  if (FAttrNeedNamespaceLookup)
    for (int32_t i = 1; i <= FAttrCount; ++i)
    {
      TVYRXMLNodeData* a = FNodes[FIndex + i];
      if (!a->Prefix->empty())
        a->NamespaceURI = lookup(a->Prefix);
    }
}

void TVYRXMLTextReader::CheckDuplicateAttributes()
{
  // Reports the later attribute of the pair, at the position of its name.
  auto fail = [this](TVYRXMLNodeData* AAttr) {
    ThrowAtLine(L"%s is a duplicate attribute name", {*AAttr->GetNameWPrefix(FNameTable)}, AAttr->LineInfo.LineNumber,
                AAttr->LineInfo.LinePosition);
  };
  if (FAttrCount <= PairwiseDuplicateLimit)
  {
    for (int32_t i = 2; i <= FAttrCount; ++i)
    {
      TVYRXMLNodeData* a = FNodes[FIndex + i];
      for (int32_t j = 1; j < i; ++j)
      {
        TVYRXMLNodeData* b = FNodes[FIndex + j];
        // All names and URIs are atoms of one table, so comparing addresses compares the texts.
        if (a->LocalName == b->LocalName && a->NamespaceURI == b->NamespaceURI)
          fail(a);
      }
    }
    return;
  }
  // Many attributes: one pass through an open-addressing set of (local name, URI) atoms, which
  // finds the same first duplicate as the pairwise comparison.
  size_t size = 16;
  // A power of two at least twice the number of attributes: 9 attributes take 32 slots and 40 take
  // 128. At least half stay free, so probing always comes to an empty slot.
  while (size < static_cast<size_t>(FAttrCount) * 2)
    size *= 2;
  FAttrSet.assign(size, {nullptr, nullptr});
  for (int32_t i = 1; i <= FAttrCount; ++i)
  {
    TVYRXMLNodeData* a = FNodes[FIndex + i];
    uint64_t h = reinterpret_cast<uintptr_t>(a->LocalName) * 0x9E3779B97F4A7C15ull ^
                 reinterpret_cast<uintptr_t>(a->NamespaceURI) * 0xC2B2AE3D27D4EB4Full;
    size_t slot = static_cast<size_t>(h >> 20) & (size - 1);
    for (;;)
    {
      auto& entry = FAttrSet[slot];
      if (!entry.first)
      {
        entry = {a->LocalName, a->NamespaceURI};
        break;
      }
      if (entry.first == a->LocalName && entry.second == a->NamespaceURI)
        fail(a);
      // The next slot, going round at the end of the set.
      slot = (slot + 1) & (size - 1);
    }
  }
}

// Applies the rules for reserved names before the manager stores a declaration: no prefix may
// stand for the "xmlns" namespace name, only "xml" for the "xml" one, and only the default
// namespace may be empty.
void TVYRXMLTextReader::AddNamespaceChecked(TVYRXMLAtom APrefix, TVYRXMLAtom AUri, TVYRXMLNodeData* AAttr)
{
  const TVYRXMLLineInfo& at = AAttr->ValueLineInfo;
  if (AUri == FXmlNsUriAtom)
  {
    if (APrefix == FXmlNsAtom)
      ThrowAtLine(L"Prefix 'xmlns' is reserved for use by XML.", {}, at.LineNumber, at.LinePosition);
    ThrowAtLine(L"Prefix '%s' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'.", {*APrefix},
                at.LineNumber, at.LinePosition);
  }
  if (AUri == FXmlUriAtom && APrefix != FXmlAtom)
    ThrowAtLine(L"Prefix '%s' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'.", {*APrefix},
                at.LineNumber, at.LinePosition);
  if (AUri->empty() && !APrefix->empty())
    ThrowAtLine(L"Invalid namespace declaration.", {}, AAttr->LineInfo.LineNumber, AAttr->LineInfo.LinePosition);
  try
  {
    FNsMgr->AddNamespace(APrefix, AUri);
  }
  catch (const EVYRXMLArgumentException& e)
  {
    // The manager's argument error becomes a reading error at the attribute.
    ThrowAtLine(L"%s", {e.Message()}, AAttr->LineInfo.LineNumber, AAttr->LineInfo.LinePosition);
  }
}

// Carries out what xmlns, xmlns:prefix, xml:space and xml:lang ask for. The default namespace, the
// space and the language go into a context and prefixes into the manager; other names with the
// prefix "xml" are left as plain attributes.
void TVYRXMLTextReader::OnReservedAttribute(TVYRXMLNodeData* AElement, TVYRXMLNodeData* AAttr)
{
  if (AAttr->Prefix == FEmptyAtom)
  {
    // xmlns="...": the default namespace of the element and its content.
    TVYRXMLAtom uri = FNameTable->Add(AAttr->GetStringValue());
    AAttr->NamespaceURI = FXmlNsUriAtom;
    PushXmlContext(AElement);
    FContext->DefaultNamespace = uri;
    AddNamespaceChecked(FEmptyAtom, uri, AAttr);
  }
  else if (AAttr->Prefix == FXmlNsAtom)
  {
    TVYRXMLAtom uri = FNameTable->Add(AAttr->GetStringValue());
    // xmlns:x="" would take a declaration back, which is refused here. The position less one is
    // that of the opening quote.
    if (uri->empty())
      ThrowAtLine(L"Invalid namespace declaration.", {}, AAttr->ValueLineInfo.LineNumber,
                  AAttr->ValueLineInfo.LinePosition - 1);
    AddNamespaceChecked(AAttr->LocalName, uri, AAttr);
  }
  else if (*AAttr->LocalName == L"space")
  {
    // From here on "preserve" makes white space significant and keeps GetText from trimming, until
    // the element ends or a child sets it otherwise.
    PushXmlContext(AElement);
    const String& value = AAttr->GetStringValue();
    String trimmed = vyTrim(value);
    if (trimmed == L"preserve")
      FContext->Space = TVYRXMLSpace::Preserve;
    else if (trimmed == L"default")
      FContext->Space = TVYRXMLSpace::Default;
    else
      ThrowAtLine(L"'%s' is an invalid xml:space value.", {value}, AAttr->LineInfo.LineNumber,
                  AAttr->LineInfo.LinePosition);
  }
  else if (*AAttr->LocalName == L"lang")
  {
    PushXmlContext(AElement);
    FContext->Lang = AAttr->GetStringValue();
  }
}

// ---------------------------------------------------------------------------------------------
// Character data

TRefResult TVYRXMLTextReader::ParseReference(int32_t& APos, Char* AOut, int32_t& AOutCount, bool AMayRead)
{
  // The reference is decided once a character other than "#", a letter or a digit follows it.
  int32_t e;
  for (;;)
  {
    e = APos + 1;
    while (e < FCharsUsed)
    {
      Char c = FChars[e];
      if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'#'))
        break;
      ++e;
    }
    if (e < FCharsUsed || FEndOfInput)
      break;
    if (!AMayRead)
      return TRefResult::NeedMore;
    ReadMore(APos);
  }
  const int32_t p = APos + 1;
  if (FChars[p] == L'#')
  {
    // "&#65;" and "&#x41;" both give 65, the letter "A"; the "x" must be lower case, the digits
    // need not be.
    const bool hex = FChars[p + 1] == L'x';
    int32_t d = p + (hex ? 2 : 1);
    const int32_t firstDigit = d;
    uint64_t v = 0;
    bool overflow = false;
    for (;; ++d)
    {
      Char c = FChars[d];
      int32_t digit;
      if (c >= L'0' && c <= L'9')
        digit = c - L'0';
      else if (hex && c >= L'a' && c <= L'f')
        digit = c - L'a' + 10;
      else if (hex && c >= L'A' && c <= L'F')
        digit = c - L'A' + 10;
      else
        break;
      v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
      // The value is held just above 32 bits, so no number of digits can overflow the 64-bit
      // variable. The scan still goes on to the ";", and a syntax error is reported before the
      // size.
      if (v > 0xFFFFFFFFull)
      {
        overflow = true;
        v = 0x100000000ull;
      }
    }
    if (d >= FCharsUsed)
      ThrowAt(d, L"Unexpected end of file has occurred.");
    // At least one digit and the closing ";" are required; "&#;" fails here.
    if (d == firstDigit || FChars[d] != L';')
      ThrowAt(d, hex ? L"Invalid syntax for a hexadecimal numeric entity reference."
                     : L"Invalid syntax for a decimal numeric entity reference.");
    if (overflow)
      ThrowAt(firstDigit, L"Invalid value of a character entity reference.");
    if (v > 0xFFFF)
    {
      if (v > 0x10FFFF)
      {
        TVYRXMLCharExceptionArgs args = EVYRXMLException::BuildCharExceptionArgs(static_cast<Char>(v & 0xFFFF), 0);
        ThrowAt(firstDigit, L"'%s', hexadecimal value %s, is an invalid character.", {args[0], args[1]});
      }
      // Two units with the high surrogate first: "&#x1F600;" becomes D83D DE00.
      TVYRXMLCharType::SplitSurrogateChar(static_cast<int32_t>(v), AOut[1], AOut[0]);
      AOutCount = 2;
    }
    else
    {
      Char ch = static_cast<Char>(v);
      // Without CheckCharacters a reference can bring in characters that may not be written
      // directly.
      if (FSettings.CheckCharacters && !IsCharData(ch))
      {
        TVYRXMLCharExceptionArgs args = EVYRXMLException::BuildCharExceptionArgs(ch, 0);
        ThrowAt(firstDigit, L"'%s', hexadecimal value %s, is an invalid character.", {args[0], args[1]});
      }
      AOut[0] = ch;
      AOutCount = 1;
    }
    APos = d + 1;
    return TRefResult::Resolved;
  }
  if (FChars[e] == L';')
  {
    struct TEntity
    {
      const Char* Name;
      int32_t Length;
      Char Value;
    };
    // Only these five names are replaced. The reader takes no entities from a DOCTYPE, so
    // references to those stay as written.
    static constexpr TEntity Entities[] = {
        {L"amp", 3, L'&'}, {L"lt", 2, L'<'}, {L"gt", 2, L'>'}, {L"quot", 4, L'"'}, {L"apos", 4, L'\''}};
    for (const TEntity& entity : Entities)
      if (e - p == entity.Length && std::wmemcmp(FChars + p, entity.Name, static_cast<size_t>(entity.Length)) == 0)
      {
        AOut[0] = entity.Value;
        AOutCount = 1;
        APos = e + 1;
        return TRefResult::Resolved;
      }
  }
  // Any other entity stays in the text as written.
  return TRefResult::Literal;
}

// Line ends and references are replaced inside the buffer, behind the reading position: "&lt;"
// turns four units into one and CR LF two into one, so the writing index never passes the reading
// one. The range returned holds only until the next read, so the caller must copy it or leave it
// to a node record.
bool TVYRXMLTextReader::ParseTextPiece(int32_t& AStart, int32_t& AEnd, bool& AAllWhite, bool ARootLevel)
{
  for (;;)
  {
    int32_t pos = FCharPos, start = pos, wr = pos;
    for (;;)
    {
      // As long as nothing has been shortened, text can be passed over without copying. It waits
      // for the first character that is not white space, because this loop does not look at what
      // it passes.
      if (!AAllWhite && wr == pos)
      {
        // Plain text in place: nothing to move.
        while (IsText(FChars[pos]))
          ++pos;
        wr = pos;
      }
      Char c = FChars[pos];
      if (IsText(c))
      {
        if (c != L' ')
        {
          if (ARootLevel)
            ThrowAt(pos, L"Data at the root level is invalid.");
          AAllWhite = false;
        }
        FChars[wr++] = c;
        ++pos;
        continue;
      }
      switch (c)
      {
      case L'\t':
        FChars[wr++] = c;
        ++pos;
        continue;
      case L'\n':
        FChars[wr++] = c;
        ++pos;
        NewLine(pos);
        continue;
      case L'\r':
        // The unit behind a CR decides whether one or two are replaced, so a CR at the end of the
        // buffer waits for more.
        if (pos + 1 >= FCharsUsed && !FEndOfInput)
          goto more;
        FChars[wr++] = L'\n';
        pos += FChars[pos + 1] == L'\n' ? 2 : 1;
        NewLine(pos);
        continue;
      case L'<':
        goto complete;
      }
      if (pos >= FCharsUsed)
      {
        if (FEndOfInput)
          goto complete;
        goto more;
      }
      if (ARootLevel)
      {
        if (c == L'&' || IsCharData(c))
          ThrowAt(pos, L"Data at the root level is invalid.");
        ThrowInvalidChar(pos);
      }
      if (c == L']')
      {
        // "]]>" may be split by the end of the buffer, so two more units must be there before a
        // "]" is accepted.
        if (pos + 2 >= FCharsUsed && !FEndOfInput)
          goto more;
        if (FChars[pos + 1] == L']' && FChars[pos + 2] == L'>')
          ThrowAt(pos, L"']]&gt;' is not allowed in character data.");
        FChars[wr++] = c;
        ++pos;
        AAllWhite = false;
        continue;
      }
      if (c == L'&')
      {
        Char out[2];
        int32_t n = 0;
        int32_t p = pos;
        TRefResult r = ParseReference(p, out, n, false);
        if (r == TRefResult::NeedMore)
          goto more;
        if (r == TRefResult::Literal)
        {
          // A name that is no entity of the reader starts a piece of its own.
          if (pos > start)
            goto partial;
          // Only the "&" is taken here; the name and the ";" behind it follow as ordinary text.
          FChars[wr++] = L'&';
          ++pos;
          AAllWhite = false;
          continue;
        }
        // A blank written as "&#32;" still counts as white space; any other character makes the
        // run text.
        for (int32_t i = 0; i < n; ++i)
        {
          if (!IsWhite(out[i]))
            AAllWhite = false;
          FChars[wr++] = out[i];
        }
        // Goes on behind the reference, so a "<" made from "&lt;" is not mistaken for markup.
        pos = p;
        continue;
      }
      if (TVYRXMLCharType::IsHighSurrogate(c))
      {
        if (pos + 1 >= FCharsUsed && !FEndOfInput)
          goto more;
        if (TVYRXMLCharType::IsLowSurrogate(FChars[pos + 1]))
        {
          FChars[wr++] = c;
          FChars[wr++] = FChars[pos + 1];
          pos += 2;
          AAllWhite = false;
          continue;
        }
      }
      ThrowInvalidChar(pos);
    more:
      // What was scanned may already be rewritten in place and cannot be scanned again, so it is
      // handed over first. Only an empty piece may read and start over.
      if (pos > start)
        goto partial;
      // Nothing scanned yet: read on and start the piece again.
      FCharPos = pos;
      ReadData();
      break;
    }
    continue;
  partial:
    AStart = start;
    AEnd = wr;
    // The unread part begins here, even if the compacted piece ends earlier; the units between are
    // left over and belong to nothing.
    FCharPos = pos;
    return false;
  complete:
    AStart = start;
    AEnd = wr;
    FCharPos = pos;
    return true;
  }
}

// White space under xml:space="preserve" is reported even when the settings ignore white space.
// None tells ParseText to report nothing.
TVYRXMLNodeType TVYRXMLTextReader::TextNodeType(bool AAllWhite) const
{
  if (!AAllWhite)
    return TVYRXMLNodeType::Text;
  if (FContext->Space == TVYRXMLSpace::Preserve)
    return TVYRXMLNodeType::SignificantWhitespace;
  return FSettings.IgnoreWhitespace ? TVYRXMLNodeType::None : TVYRXMLNodeType::Whitespace;
}

// Returns false for a run that is empty or ignored, and the caller then parses on. Otherwise the
// node may hold only the first piece, with the state PartialText telling Read and GetText that
// more follows.
bool TVYRXMLTextReader::ParseText(bool ARootLevel)
{
  TVYRXMLNodeData* node = NodeAt(FIndex);
  FCurrentNode = node;
  node->LineInfo.Init(FLineNo, PosOf(FCharPos));
  bool allWhite = true;
  int32_t start, end;
  bool complete = ParseTextPiece(start, end, allWhite, ARootLevel);
  TVYRXMLNodeType type;
  if (complete)
  {
    type = TextNodeType(allWhite);
    if (end == start || type == TVYRXMLNodeType::None)
      return false;
    // The value stays in the buffer. Should it move before the value is asked for,
    // InvalidateBufferedValues makes the copy.
    node->SetValueNode(type, &FChars, start, end - start);
  }
  else if (!allWhite && !ARootLevel)
  {
    // Text is reported with its first piece; GetText reads the rest, the next Read skips it.
    type = TVYRXMLNodeType::Text;
    node->SetValueNode(type, &FChars, start, end - start);
    FNextState = FState;
    FState = TParsingState::PartialText;
  }
  else
  {
    // White space so far decides its kind only once it ends or turns into text: a run that is
    // white space to its end is white space at any length, wherever the reads of the stream end
    // (root-level white space of a document is always read whole).
    FBuilder.assign(FChars + start, static_cast<size_t>(end - start));
    // Each piece is copied at once, as the next one may move the buffer. If a read ends behind
    // three blanks and "abc" comes with the next, the node is the text "   abc", not white space
    // followed by text.
    while (!complete && (ARootLevel || allWhite))
    {
      complete = ParseTextPiece(start, end, allWhite, ARootLevel);
      FBuilder.append(FChars + start, static_cast<size_t>(end - start));
    }
    type = TextNodeType(allWhite);
    if (type == TVYRXMLNodeType::None || FBuilder.empty())
    {
      // Ignored white space ends where it is complete.
      FBuilder.clear();
      return false;
    }
    node->SetValueNode(type, FBuilder);
    FBuilder.clear();
    // The run has turned into text but goes on; its rest is treated like that of any long text.
    if (!complete)
    {
      FNextState = FState;
      FState = TParsingState::PartialText;
    }
  }
  node->Depth = FIndex;
  // Text outside an element cannot belong to a document, so an undecided input is a fragment.
  if (FIndex == 0 && type == TVYRXMLNodeType::Text && FFragmentType == TFragmentType::None)
    FFragmentType = TFragmentType::Element;
  return true;
}

// With ACollect the rest is joined to the node's value; without it the rest is scanned but not
// kept, so its errors and line breaks are still noticed.
void TVYRXMLTextReader::FinishPartialText(bool ACollect)
{
  TVYRXMLNodeData* node = FNodes[FIndex];
  if (ACollect)
    FBuilder = node->GetStringValue();
  // The run is already known to be text, which lets ParseTextPiece take its quick path from the
  // start.
  bool allWhite = false;
  int32_t start, end;
  bool complete;
  do
  {
    complete = ParseTextPiece(start, end, allWhite, false);
    if (ACollect)
      FBuilder.append(FChars + start, static_cast<size_t>(end - start));
  } while (!complete);
  if (ACollect)
  {
    node->SetValue(FBuilder);
    FBuilder.clear();
  }
  // Back to the state that ParseText put aside, so the rest is read only once.
  FState = FNextState;
}

// Builds a value that needs changes, starting with the part [AStart, APos) already scanned.
// FCharPos is moved up before each read, so the buffer may drop what the builder already holds.
void TVYRXMLTextReader::ParseAttributeValueSlow(int32_t AStart, int32_t APos, Char AQuote, TVYRXMLNodeData* AAttr)
{
  int32_t pos = APos;
  FBuilder.assign(FChars + AStart, static_cast<size_t>(pos - AStart));
  FCharPos = pos;
  for (;;)
  {
    Char c = FChars[pos];
    if (IsAttrValue(c))
    {
      int32_t s = pos;
      do
        ++pos;
      while (IsAttrValue(FChars[pos]));
      FBuilder.append(FChars + s, static_cast<size_t>(pos - s));
      continue;
    }
    // Tested before the switch, so a quote that gets there is of the other kind and is part of the
    // value.
    if (c == AQuote)
    {
      ++pos;
      break;
    }
    switch (c)
    {
    case L'"':
    case L'\'':
    case L'>':
      FBuilder += c;
      ++pos;
      continue;
    // A tab or line break written directly becomes one blank, and CR LF becomes one as well. The
    // reference "&#10;" is added below as a real line feed, which is how a document keeps one.
    case L'\t':
      FBuilder += L' ';
      ++pos;
      continue;
    case L'\n':
      FBuilder += L' ';
      ++pos;
      NewLine(pos);
      continue;
    case L'\r':
      if (pos + 1 >= FCharsUsed)
      {
        FCharPos = pos;
        if (ReadMore(pos))
          continue;
      }
      pos += FChars[pos + 1] == L'\n' ? 2 : 1;
      FBuilder += L' ';
      NewLine(pos);
      continue;
    case L'&':
    {
      FCharPos = pos;
      Char out[2];
      int32_t n = 0;
      if (ParseReference(pos, out, n, true) == TRefResult::Resolved)
        FBuilder.append(out, static_cast<size_t>(n));
      else
      {
        // An entity this reader does not know stays as written; its name follows as ordinary
        // characters.
        FBuilder += L'&';
        ++pos;
      }
      continue;
    }
    case L'<':
    {
      ThrowCharError(pos, L"'%s', hexadecimal value %s, is an invalid attribute character.");
    }
    }
    if (pos >= FCharsUsed)
    {
      FCharPos = pos;
      if (ReadMore(pos))
        continue;
      ThrowAt(pos, L"There is an unclosed literal string.");
    }
    if (TVYRXMLCharType::IsHighSurrogate(c))
    {
      if (pos + 1 >= FCharsUsed)
      {
        FCharPos = pos;
        if (ReadMore(pos))
          continue;
      }
      if (TVYRXMLCharType::IsLowSurrogate(FChars[pos + 1]))
      {
        FBuilder.append(FChars + pos, 2);
        pos += 2;
        continue;
      }
    }
    ThrowInvalidChar(pos);
  }
  AAttr->SetValue(FBuilder);
  FBuilder.clear();
  FCharPos = pos;
}

// Scans the body of a comment, CDATA section or processing instruction from FCharPos to its end
// mark, turning line ends into LF inside the buffer. Without AReport the body is still checked,
// but false is returned and no node is set.
bool TVYRXMLTextReader::ScanSection(TSection AKind, TVYRXMLNodeData* ANode, TVYRXMLNodeType AType, bool AReport)
{
  const Char first = AKind == TSection::Comment ? L'-' : AKind == TSection::CData ? L']' : L'?';
  const Char* const what = AKind == TSection::Comment ? L"Comment" : AKind == TSection::CData ? L"CDATA" : L"PI";
  // CheckCharacters can be turned off for comments and CDATA sections; processing instructions are
  // always checked.
  const bool checkChars = AKind == TSection::PI || FSettings.CheckCharacters;
  int32_t pos = FCharPos, start = pos, wr = pos;
  bool usedBuilder = false;
  FBuilder.clear();
  int32_t endLen = 0;
  for (;;)
  {
    Char c = FChars[pos];
    if (c == first)
    {
      // The longest end mark that can begin here: "?>" or one of "-->" and "]]>". If the buffer
      // ends inside it, more is read first.
      const int32_t need = AKind == TSection::PI ? 2 : 3;
      if (pos + need > FCharsUsed && !FEndOfInput)
        goto more;
      // Inside a comment "--" may only be the start of "-->", so "a--b" raises.
      if (AKind == TSection::Comment && FChars[pos + 1] == L'-')
      {
        if (FChars[pos + 2] == L'>')
        {
          endLen = 3;
          goto done;
        }
        if (pos + 2 >= FCharsUsed)
          ThrowAt(pos + 2, L"Unexpected end of file while parsing %s has occurred.", {what});
        ThrowAt(pos, L"An XML comment cannot contain '--', and '-' cannot be the last character.");
      }
      if (AKind == TSection::CData && FChars[pos + 1] == L']' && FChars[pos + 2] == L'>')
      {
        endLen = 3;
        goto done;
      }
      if (AKind == TSection::PI && FChars[pos + 1] == L'>')
      {
        endLen = 2;
        goto done;
      }
      // A lone first character of the mark is content: "a]]]>" ends a CDATA section with the value
      // "a]".
      FChars[wr++] = c;
      ++pos;
      continue;
    }
    if (IsText(c) || c == L'\t' || c == L'&' || c == L'<' || c == L']')
    {
      FChars[wr++] = c;
      ++pos;
      continue;
    }
    if (c == L'\n')
    {
      FChars[wr++] = c;
      ++pos;
      NewLine(pos);
      continue;
    }
    if (c == L'\r')
    {
      if (pos + 1 >= FCharsUsed && !FEndOfInput)
        goto more;
      FChars[wr++] = L'\n';
      pos += FChars[pos + 1] == L'\n' ? 2 : 1;
      NewLine(pos);
      continue;
    }
    if (pos >= FCharsUsed)
    {
      if (FEndOfInput)
        ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {what});
      goto more;
    }
    if (TVYRXMLCharType::IsHighSurrogate(c))
    {
      if (pos + 1 >= FCharsUsed && !FEndOfInput)
        goto more;
      if (TVYRXMLCharType::IsLowSurrogate(FChars[pos + 1]))
      {
        FChars[wr++] = c;
        FChars[wr++] = FChars[pos + 1];
        pos += 2;
        continue;
      }
    }
    if (checkChars)
      ThrowInvalidChar(pos);
    FChars[wr++] = c;
    ++pos;
    continue;
  more:
    // The body is put into the builder piece by piece, so the buffer can be emptied and a long
    // body does not have to fit into it. The current piece is saved before the read overwrites it.
    if (AReport)
      FBuilder.append(FChars + start, static_cast<size_t>(wr - start));
    usedBuilder = true;
    FCharPos = pos;
    ReadData();
    // Everything before was taken, so the new piece starts at the current position, wherever the
    // read has put it.
    pos = start = wr = FCharPos;
  }
done:
  FCharPos = pos + endLen;
  if (!AReport)
    return false;
  if (usedBuilder)
  {
    FBuilder.append(FChars + start, static_cast<size_t>(wr - start));
    // The instruction's names were set by ParsePI, and SetValueNode would clear them; SetValue
    // touches the value only.
    if (AType == TVYRXMLNodeType::ProcessingInstruction)
      ANode->SetValue(FBuilder);
    else
      ANode->SetValueNode(AType, FBuilder);
    FBuilder.clear();
  }
  else if (AType == TVYRXMLNodeType::ProcessingInstruction)
    ANode->SetValue(&FChars, start, wr - start);
  else
    ANode->SetValueNode(AType, &FChars, start, wr - start);
  ANode->Depth = FIndex;
  FCurrentNode = ANode;
  return true;
}

bool TVYRXMLTextReader::ParseCommentAt(int32_t APos)
{
  // The callers have made sure of three characters, so this index reads at worst the closing
  // U+0000, which then counts as an unexpected end.
  if (FChars[APos + 3] != L'-')
    ThrowUnexpectedToken(APos + 3, L"-");
  FCharPos = APos + 4;
  return ParseComment();
}

void TVYRXMLTextReader::ParseCDataAt(int32_t APos)
{
  // Nine characters are "<![CDATA[", and the last six are compared because the callers have seen
  // the first three. APos is this method's own copy and moves with the buffer.
  EnsureAvailable(APos, 9);
  if (FCharsUsed - APos < 9 || std::wmemcmp(FChars + APos + 3, L"CDATA[", 6) != 0)
    ThrowUnexpectedToken(APos + 3, L"CDATA[");
  FCharPos = APos + 9;
  ParseCData();
}

bool TVYRXMLTextReader::ParseComment()
{
  TVYRXMLNodeData* node = NodeAt(FIndex);
  FCurrentNode = node;
  int32_t pos = FCharPos;
  // A comment needs at least the three characters of "-->".
  if (!EnsureAvailable(pos, 3))
    ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {L"Comment"});
  node->LineInfo.Init(FLineNo, PosOf(pos));
  // An ignored comment gives false, and the content loop goes on to the next node.
  return ScanSection(TSection::Comment, node, TVYRXMLNodeType::Comment, !FSettings.IgnoreComments);
}

void TVYRXMLTextReader::ParseCData()
{
  TVYRXMLNodeData* node = NodeAt(FIndex);
  FCurrentNode = node;
  node->LineInfo.Init(FLineNo, PosOf(FCharPos));
  ScanSection(TSection::CData, node, TVYRXMLNodeType::CDATA, true);
}

// FCharPos stands behind "<?". The target runs to the first character that cannot be part of a
// name, and the rest up to "?>" is the value.
bool TVYRXMLTextReader::ParsePI()
{
  TVYRXMLNodeData* node = NodeAt(FIndex);
  FCurrentNode = node;
  int32_t pos = FCharPos;
  if (!EnsureAvailable(pos, 1))
    ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {L"PI"});
  node->LineInfo.Init(FLineNo, PosOf(pos));
  if (!IsNCStart(FChars[pos]))
  {
    ThrowCharError(pos, L"Name cannot begin with the '%s' character, hexadecimal value %s.");
  }
  for (;;)
  {
    while (IsNCName(FChars[pos]))
      ++pos;
    if (pos < FCharsUsed || !ReadMore(pos))
      break;
  }
  if (FChars[pos] == L':')
  {
    ThrowCharError(pos, L"The '%s' character, hexadecimal value %s, cannot be included in a name.");
  }
  const int32_t targetLength = pos - FCharPos;
  // Setting bit 0x20 turns "X" into "x", so "xml" is refused as a target in any mix of cases.
  if (targetLength == 3 && (FChars[FCharPos] | 0x20) == L'x' && (FChars[FCharPos + 1] | 0x20) == L'm' &&
      (FChars[FCharPos + 2] | 0x20) == L'l')
    ThrowAt(FCharPos, L"Unexpected XML declaration. The XML declaration must be the first node in the document, and no "
                      L"white space characters are allowed to appear before it.");
  // Interned before FCharPos moves on, since the target's characters may be dropped after that.
  TVYRXMLAtom target = FNameTable->Add(FChars, FCharPos, targetLength);
  const bool report = !FSettings.IgnoreProcessingInstructions;
  if (report)
    node->SetNamedNode(TVYRXMLNodeType::ProcessingInstruction, target, FEmptyAtom, target);
  // Without white space behind the target only "?>" may follow, as in "<?page?>"; the value is
  // then empty.
  if (!IsWhite(FChars[pos]))
  {
    FCharPos = pos;
    if (!EnsureAvailable(pos, 2))
      ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {L"PI"});
    if (FChars[pos] != L'?' || FChars[pos + 1] != L'>')
    {
      ThrowCharError(pos, L"The '%s' character, hexadecimal value %s, cannot be included in a name.");
    }
    FCharPos = pos + 2;
    if (report)
    {
      node->SetValue(String());
      node->Depth = FIndex;
    }
    return report;
  }
  bool dummy;
  FCharPos = pos;
  // White space between target and value belongs to neither, but blanks before "?>" stay: "<?t  a
  // ?>" has the value "a ".
  FCharPos = SkipWhitespace(pos, dummy, false);
  return ScanSection(TSection::PI, node, TVYRXMLNodeType::ProcessingInstruction, report);
}

// Passes over a quoted literal, leaving APos behind the closing quote, or returns false with APos
// unchanged when there is no quote. It raises FCharPos to where it reads on, so the caller's other
// indexes do not survive the call.
bool TVYRXMLTextReader::ScanLiteral(int32_t& APos)
{
  Char quote = FChars[APos];
  if (quote != L'"' && quote != L'\'')
    return false;
  ++APos;
  for (;;)
  {
    Char c = FChars[APos];
    if (c == quote)
    {
      ++APos;
      return true;
    }
    if (APos >= FCharsUsed)
    {
      FCharPos = APos;
      if (!ReadMore(APos))
        ThrowAt(APos, L"Unexpected end of file has occurred.");
      continue;
    }
    // A CR or a high surrogate that ends the buffer waits for the unit behind it, so a CR LF
    // split between reads is one line end and a pair split between reads stays a pair.
    if ((c == L'\r' || TVYRXMLCharType::IsHighSurrogate(c)) && APos + 1 >= FCharsUsed && !FEndOfInput)
    {
      FCharPos = APos;
      ReadMore(APos);
      continue;
    }
    if (c == L'\n' || (c == L'\r' && FChars[APos + 1] != L'\n'))
      NewLine(APos + 1);
    else if (TVYRXMLCharType::IsHighSurrogate(c) && TVYRXMLCharType::IsLowSurrogate(FChars[APos + 1]))
      ++APos;
    else if (!IsCharData(c) && c != L'\r')
      ThrowInvalidChar(APos);
    ++APos;
  }
}

// Checks a DOCTYPE and passes over it without reporting a node. Nothing is taken from it, so
// entities declared there stay unreplaced in the text.
void TVYRXMLTextReader::ParseDocumentType()
{
  // The current position stays on the "<" until the keyword has been checked.
  int32_t pos = FCharPos + 2;
  // The seven letters and the white space that must follow them.
  if (!EnsureAvailable(pos, 8))
    ThrowAt(pos, L"Unexpected end of file while parsing %s has occurred.", {L"DOCTYPE"});
  if (std::wmemcmp(FChars + pos, L"DOCTYPE", 7) != 0)
  {
    if (FRootElementParsed)
      ThrowUnexpectedToken(pos, L"<!--");
    ThrowUnexpectedToken(pos, L"DOCTYPE");
  }
  if (!IsWhite(FChars[pos + 7]))
    ThrowExpectingWhitespace(pos + 7);
  if (FRootElementParsed)
    ThrowAt(FCharPos, L"Unexpected DTD declaration.");
  bool white;
  FCharPos = pos = SkipWhitespace(pos + 7, white, false);
  int32_t colon;
  pos = ParseQName(colon);
  FCharPos = pos;
  pos = SkipWhitespace(pos, white, false);
  // Six letters serve both words. FCharPos is set to the word first, so a read keeps it; "pos" is
  // shared with the method and moves along.
  auto keyword = [&](const Char* AWord) {
    FCharPos = pos;
    return EnsureAvailable(pos, 6) && std::wmemcmp(FChars + pos, AWord, 6) == 0;
  };
  // A literal must be preceded by white space. Afterwards "pos" stands behind its closing quote.
  auto literal = [&]() {
    bool w;
    int32_t before = pos;
    pos = SkipWhitespace(pos, w, false);
    if (!w)
      ThrowExpectingWhitespace(before);
    FCharPos = pos;
    if (!ScanLiteral(pos))
      ThrowUnexpectedToken(pos, L"\"", L"'");
  };
  if (keyword(L"PUBLIC") || keyword(L"SYSTEM"))
  {
    bool isPublic = FChars[pos] == L'P';
    pos += 6;
    // SYSTEM is followed by one literal, PUBLIC by two. The kind is noted above because the word
    // may have left the buffer by now.
    literal();
    if (isPublic)
      literal();
    FCharPos = pos;
    pos = SkipWhitespace(pos, white, false);
    if (FChars[pos] != L'[' && FChars[pos] != L'>')
      ThrowAt(pos, L"Expecting an internal subset or the end of the DOCTYPE declaration.");
  }
  if (FChars[pos] == L'[')
  {
    // The internal subset is skipped up to its "]": literals, comments and processing
    // instructions may hold one.
    ++pos;
    for (;;)
    {
      // Nothing passed over is needed again, so a subset of any length is read without growing the
      // buffer.
      FCharPos = pos;
      Char c = FChars[pos];
      if (pos >= FCharsUsed)
      {
        if (!ReadMore(pos))
          ThrowAt(pos, L"Unexpected end of file has occurred.");
        continue;
      }
      if (c == L']')
      {
        ++pos;
        break;
      }
      if (c == L'"' || c == L'\'')
      {
        ScanLiteral(pos);
        continue;
      }
      if (c == L'<')
      {
        EnsureAvailable(pos, 4);
        // Comments and instructions are taken as a whole because an apostrophe in them, as in
        // "don't", would otherwise open a literal. Other declarations need no such care and are
        // passed character by character.
        bool comment = FChars[pos + 1] == L'!' && FChars[pos + 2] == L'-' && FChars[pos + 3] == L'-';
        bool pi = FChars[pos + 1] == L'?';
        if (comment || pi)
        {
          const Char* end = comment ? L"-->" : L"?>";
          const int32_t endLen = comment ? 3 : 2;
          pos += comment ? 4 : 2;
          for (;;)
          {
            FCharPos = pos;
            if (!EnsureAvailable(pos, endLen))
              ThrowAt(FCharsUsed, L"Unexpected end of file has occurred.");
            if (std::wmemcmp(FChars + pos, end, static_cast<size_t>(endLen)) == 0)
            {
              pos += endLen;
              break;
            }
            // At least two units are held here, so the unit behind a CR or a high surrogate is
            // known.
            Char d = FChars[pos];
            if (d == L'\n' || (d == L'\r' && FChars[pos + 1] != L'\n'))
              NewLine(pos + 1);
            else if (TVYRXMLCharType::IsHighSurrogate(d) && TVYRXMLCharType::IsLowSurrogate(FChars[pos + 1]))
              ++pos;
            else if (!IsCharData(d) && d != L'\r')
              ThrowInvalidChar(pos);
            ++pos;
          }
          continue;
        }
      }
      if (c == L'\n' || c == L'\r')
      {
        if (c == L'\r' && pos + 1 >= FCharsUsed && ReadMore(pos))
          continue;
        if (c == L'\n' || FChars[pos + 1] != L'\n')
          NewLine(pos + 1);
        ++pos;
        continue;
      }
      if (TVYRXMLCharType::IsHighSurrogate(c))
      {
        if (pos + 1 >= FCharsUsed && ReadMore(pos))
          continue;
        if (TVYRXMLCharType::IsLowSurrogate(FChars[pos + 1]))
        {
          pos += 2;
          continue;
        }
        ThrowInvalidChar(pos);
      }
      if (!IsCharData(c) || TVYRXMLCharType::IsSurrogate(c))
        ThrowInvalidChar(pos);
      ++pos;
    }
    FCharPos = pos;
    pos = SkipWhitespace(pos, white, false);
    if (FChars[pos] != L'>')
      ThrowUnexpectedToken(pos, L">");
    FCharPos = pos + 1;
    return;
  }
  if (FChars[pos] == L'>')
  {
    FCharPos = pos + 1;
    return;
  }
  ThrowAt(pos, L"Expecting external ID, '[' or '&gt;'.");
}

// ---------------------------------------------------------------------------------------------
// Loaders

TVYRXMLNodeLoader::~TVYRXMLNodeLoader()
{
  if (FSubLoaders)
    FSubLoaders->Free();
}

// Makes the list of child loaders on first use; the table given then stays with it. ACapacity
// reserves room for that many further entries. The list belongs to this loader and is freed with
// it.
TVYRXMLNodeLoaders* TVYRXMLNodeLoader::SubLoaders(TVYRXMLNameTable* ANameTable, int32_t ACapacity)
{
  if (!FSubLoaders)
    FSubLoaders = New<TVYRXMLNodeLoaders>(ANameTable);
  FSubLoaders->EnsureCapacity(ACapacity);
  return FSubLoaders;
}

TVYRXMLCallbackLoader::TVYRXMLCallbackLoader(TVYRXMLNameTable* ANameTable, const TVYRXMLAttrLoader& AAttrLoader,
                                             const TVYRXMLTextLoader& ATextLoader)
    : TVYRXMLNodeLoader(ANameTable), FAttrLoader(AAttrLoader), FTextLoader(ATextLoader)
{
}

// The callback may read attributes from the reader, which must stay on this element.
void TVYRXMLCallbackLoader::OnAttributes(TObject* AObject, TVYRXMLReader* AReader)
{
  if (FAttrLoader)
    FAttrLoader(AObject, AReader);
}

void TVYRXMLCallbackLoader::OnText(TObject* AObject, TVYRXMLReader* AReader)
{
  // Without a text callback GetText is not called, and the next Read skips the rest of a long
  // text.
  if (FTextLoader)
    FTextLoader(AObject, AReader->GetText());
}

TVYRXMLNodeLoaders::TVYRXMLNodeLoaders(TVYRXMLNameTable* ANameTable) : FNameTable(ANameTable)
{
}

TVYRXMLNodeLoaders::~TVYRXMLNodeLoaders()
{
  // A holder's loader may still be null, since loaders named by class are made only when first
  // needed. Those that exist belong to the list.
  for (int32_t i = 0; i < FCount; ++i)
  {
    if (TVYRXMLNodeLoader* loader = FHolders[i]->Loader.load())
      loader->Free();
    delete FHolders[i];
  }
  std::free(FHolders);
  if (TVYRXMLNodeLoader* loader = FDefault.Loader.load())
    loader->Free();
}

// Makes room for ACount more entries, not for ACount in all: with 3 entries and a call for 2 the
// capacity becomes 5. Reserving first spares a reallocation for each Add.
void TVYRXMLNodeLoaders::EnsureCapacity(int32_t ACount)
{
  if (FCapacity < FCount + ACount)
  {
    FCapacity = FCount + ACount;
    FHolders = static_cast<PHolder*>(std::realloc(FHolders, static_cast<size_t>(FCapacity) * sizeof(PHolder)));
    if (!FHolders)
      throw EOutOfMemory(L"Out of memory");
  }
}

TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::AddCore(const String& AName)
{
  EnsureCapacity(1);
  // Each holder has its own memory, so the pointer returned to the caller stays valid when the
  // array is moved.
  PHolder holder = new THolder();
  // The atom has to come from the table the reader uses, because GetNextLoader compares addresses.
  holder->Name = FNameTable->Add(AName);
  FHolders[FCount++] = holder;
  return holder;
}

// The list takes over ALoader and frees it, so one loader must not be registered in two places.
TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& AName, TVYRXMLNodeLoader* ALoader)
{
  PHolder holder = AddCore(AName);
  holder->LoaderClass = ALoader->ClassType();
  holder->Loader.store(ALoader);
  return holder;
}

// Only the class is noted; CreateInstance makes the loader when such an element first occurs.
TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& AName, TVYRXMLNodeLoaderClass ALoaderClass)
{
  PHolder holder = AddCore(AName);
  holder->LoaderClass = ALoaderClass;
  return holder;
}

TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& AName, const TVYRXMLTextLoader& ATextLoader)
{
  return Add(AName, New<TVYRXMLCallbackLoader>(FNameTable, TVYRXMLAttrLoader(), ATextLoader));
}

TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& AName, const TVYRXMLAttrLoader& AAttrLoader)
{
  return Add(AName, New<TVYRXMLCallbackLoader>(FNameTable, AAttrLoader, TVYRXMLTextLoader()));
}

TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& APrefix, const String& ALocalName,
                                                    TVYRXMLNodeLoaderClass ALoaderClass)
{
  // The name is matched as the document writes it, so an element with another prefix for the same
  // namespace is not found.
  return Add(APrefix + L":" + ALocalName, ALoaderClass);
}

TVYRXMLNodeLoaders::PHolder TVYRXMLNodeLoaders::Add(const String& APrefix, const String& ALocalName,
                                                    const TVYRXMLTextLoader& ATextLoader)
{
  return Add(APrefix + L":" + ALocalName, ATextLoader);
}

void TVYRXMLNodeLoaders::SetDefault(TVYRXMLNodeLoaderClass ALoaderClass)
{
  // A loader already made from the former default class is dropped, as CreateInstance would
  // otherwise go on using it.
  if (TVYRXMLNodeLoader* loader = FDefault.Loader.exchange(nullptr))
    loader->Free();
  FDefault.LoaderClass = ALoaderClass;
}

// Returns the holder's loader, made on first use, or the sub-loader its key attribute selects.
// Null means that the element is not loaded.
TVYRXMLNodeLoader* TVYRXMLNodeLoaders::CreateInstance(TVYRXMLReader* AReader, PHolder AHolder)
{
  TVYRXMLNodeLoader* loader = AHolder->Loader.load(std::memory_order_acquire);
  if (!loader)
  {
    if (!AHolder->LoaderClass || !AHolder->LoaderClass->Factory)
      return nullptr;
    // Two threads may both get here and each make a loader; the exchange below lets one be stored.
    TObject* made = AHolder->LoaderClass->Factory(FNameTable);
    loader = dynamic_cast<TVYRXMLNodeLoader*>(made);
    if (!loader)
    {
      made->Free();
      return nullptr;
    }
    if (!loader->FNameTable)
      loader->FNameTable = FNameTable; // a factory of its own that passed no table
    TVYRXMLNodeLoader* expected = nullptr;
    // Stores the loader only if the holder is still empty. The one that comes too late is freed,
    // and "expected" then holds the loader to use.
    if (!AHolder->Loader.compare_exchange_strong(expected, loader, std::memory_order_acq_rel))
    {
      loader->Free(); // another thread published one first
      loader = expected;
    }
  }
  // A loader with a key attribute only chooses among its sub-loaders by the attribute's value:
  // with the key "type", <item type="a"> is loaded by the sub-loader registered as "a". Without
  // the attribute there is none.
  if (loader->KeyAttribute().empty())
    return loader;
  String value;
  if (loader->SubLoaders() && AReader->TryGetAttribute(loader->KeyAttribute(), value))
    return loader->SubLoaders()->GetNextLoader(AReader, FNameTable->Add(value));
  return nullptr;
}

TVYRXMLNodeLoader* TVYRXMLNodeLoaders::GetNextLoader(TVYRXMLReader* AReader, TVYRXMLAtom AName)
{
  // From the last entry to the first, so a later registration of a name takes the place of an
  // earlier one. The default is used only when no name fits.
  for (int32_t i = FCount - 1; i >= 0; --i)
    if (FHolders[i]->Name == AName)
      return CreateInstance(AReader, FHolders[i]);
  if (FDefault.LoaderClass)
    return CreateInstance(AReader, &FDefault);
  return nullptr;
}

// One name table serves the loaders and every reader this object makes. Being passed in the
// settings, it is not freed by a reader and lasts from run to run.
TVYRXMLDocumentLoader::TVYRXMLDocumentLoader()
{
  FNameTable = New<TVYRXMLNameTable>();
  FLoaders = New<TVYRXMLNodeLoaders>(FNameTable);
  FSettings = TVYRXMLReaderSettings::Default();
  FSettings.IgnoreComments = true;
  FSettings.IgnoreWhitespace = true;
  FSettings.NameTable = FNameTable;
}

TVYRXMLDocumentLoader::~TVYRXMLDocumentLoader()
{
  FLoaders->Free();
  FNameTable->Free();
}

// Reads the document and calls the loaders in its order. An empty stream does nothing. Errors
// while the reader is being created reach the caller; a malformed document found later just ends
// the run, and elements still open then get no OnEnd.
void TVYRXMLDocumentLoader::Run(TObject* AObject, TStream* AStream)
{
  if (AStream->Position() >= AStream->Size())
    return;
  TVYRXMLReader* reader = FSettings.CreateReader(AStream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  struct TFrame
  {
    TVYRXMLNodeLoader* Loader;
    TObject* Object;
  };
  // One entry for each open element, holding the loader and the object of its parent, which come
  // back at the end tag.
  std::vector<TFrame> stack;
  stack.reserve(16);
  TObject* object = AObject;
  TVYRXMLNodeLoader* loader = nullptr;
  for (;;)
  {
    bool more;
    try
    {
      more = reader->Read();
    }
    catch (const Exception&)
    {
      more = false; // a malformed document ends the run with what was loaded
    }
    if (!more)
      break;
    TVYRXMLNodeData* node = reader->CurrentNode();
    switch (node->NodeType)
    {
    case TVYRXMLNodeType::Element:
    {
      TVYRXMLNodeLoader* next = nullptr;
      // Elements are matched by their name as written, prefix included.
      TVYRXMLAtom name = node->GetNameWPrefix(reader->NameTable());
      // An element without a loader leaves "loader" null while the stack is not empty, so nothing
      // below it is looked up and the whole branch is skipped.
      if (loader)
        next = loader->SubLoaders() ? loader->SubLoaders()->GetNextLoader(reader, name) : nullptr;
      else if (stack.empty())
        next = FLoaders->GetNextLoader(reader, name);
      // The element works on its own copy of the pointer; the parent's object is not changed and
      // returns from the stack.
      TObject* elementObject = object;
      if (next)
      {
        next->OnBegin(elementObject);
        next->OnAttributes(elementObject, reader);
      }
      // An element written as "<a/>" gets no end tag node, so its OnEnd follows at once and
      // nothing is pushed.
      if (node->GetIsEmptyElement())
      {
        if (next)
          next->OnEnd(elementObject);
      }
      else
      {
        // Pushed even without a loader, so that each end tag finds its entry.
        stack.push_back({loader, object});
        loader = next;
        object = elementObject;
      }
      break;
    }
    case TVYRXMLNodeType::Text:
    case TVYRXMLNodeType::CDATA:
    case TVYRXMLNodeType::SignificantWhitespace:
      // Called once for every run of text, not once for an element: "a<!-- c -->b" gives "a" and
      // then "b".
      if (loader)
      {
        try
        {
          loader->OnText(object, reader);
        }
        catch (const Exception&)
        {
          // The rest of a long text is read when the loader asks for it: a malformed rest ends
          // the run as any other fault of the document does.
          if (reader->ReadState() != TVYRXMLReadState::Error)
            throw;
          return;
        }
      }
      break;
    case TVYRXMLNodeType::EndElement:
      if (!stack.empty())
      {
        // Called with the element's own object, before the parent's loader and object are
        // restored.
        if (loader)
          loader->OnEnd(object);
        loader = stack.back().Loader;
        object = stack.back().Object;
        stack.pop_back();
      }
      break;
    default:
      break;
    }
  }
}
