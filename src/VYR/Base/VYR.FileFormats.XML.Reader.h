// The forward-only XML pull reader: the caller asks for one node at a time and inspects the
// current node (type, names, value, depth) and the attributes of the current element. The one
// implementation parses a stream (TVYRXMLReaderSettings::CreateReader); the declarative loaders
// at the end read a document straight into the caller's objects through it.
//
//   TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
//   settings.IgnoreWhitespace = true;
//   TVYRXMLReader* reader = settings.CreateReader(stream);
//   TFreeGuard guard(reader);
//   while (reader->Read())
//     if (reader->GetNodeType() == TVYRXMLNodeType::Element) ...
//
// Names are atoms of a name table: equal names are the same string object, so they compare by
// address. The reader never validates: a document type declaration is read and dropped, and
// entity references other than the five predefined ones stay in the text as written.
#pragma once
#include "Layer.Base.FileFormats.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Types.h"

#include <atomic>
#include <functional>

class TVYRStringBuilder;
class TVYRXMLReader;
class TVYRXMLNameTable;

enum class TVYRXMLNodeType
{
  None, Element, Attribute, Text, CDATA, EntityReference, Entity, ProcessingInstruction, Comment, Document,
  DocumentType, DocumentFragment, Notation, Whitespace, SignificantWhitespace, EndElement, EndEntity,
  XmlDeclaration
};

enum class TVYRXMLReadState { Initial, Interactive, Error, EndOfFile, Closed };

// An interned name: the name table's one string object for a text. Never nil once a node has
// been set up by a reader.
using TVYRXMLAtom = const String*;

struct TVYRXMLLineInfo
{
  int32_t LineNumber = 0;
  int32_t LinePosition = 0;
  void Init(int32_t ALineNumber, int32_t ALinePosition)
  {
    LineNumber = ALineNumber;
    LinePosition = ALinePosition;
  }
};

// ---------------------------------------------------------------------------------------------
// Name table

// Interns strings, so that equal names are one string object compared by identity. Not locked:
// a table shared by several readers must be used by one thread at a time.
class VYR_API TVYRXMLNameTable : public TObject
{
  VYR_CLASS(TVYRXMLNameTable, TObject)
public:
  struct TItem;
  using PItem = TItem*;
  struct TItem
  {
    uint32_t Hash;
    String Text;
    PItem Next;
  };

  TVYRXMLNameTable();
  ~TVYRXMLNameTable() override;

  // The atom for the text, added when absent.
  TVYRXMLAtom Add(const String& AText);
  TVYRXMLAtom Add(const Char* AChars, int32_t AStart, int32_t ALength);
  // The atom when present, else nil; never adds.
  TVYRXMLAtom Get(const String& AText) const;
  TVYRXMLAtom Get(const Char* AChars, int32_t AStart, int32_t ALength) const;
  // Each unit rotates the hash left by 2 bits and adds its low byte by exclusive or; the string
  // form stops at the first U+0000.
  static uint32_t Hash(const String& AText);
  static uint32_t Hash(const Char* AChars, int32_t AStart, int32_t ALength);
  int32_t Count() const { return FCount; }

private:
  PItem NewItem(uint32_t AHash, const Char* AChars, int32_t ALength);
  void Grow();

  // Chains by the low bits of the hash: 256 at first, doubled once the table holds four names
  // per chain, so that a document with very many distinct names stays linear.
  PItem* FTable = nullptr;
  uint32_t FMask = 0;
  int32_t FCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Node record

// One node or attribute of the reader. The reader owns and reuses its records; strings taken out
// of them stay valid after the reader moves on, the record itself does not.
class VYR_API TVYRXMLNodeData : public TObject
{
  VYR_CLASS(TVYRXMLNodeData, TObject)
public:
  enum class TValueLocation { CharsBuffer, ValueString };

  // AEmptyAtom is the name table's atom of the empty string (names and URI start there).
  explicit TVYRXMLNodeData(TVYRXMLAtom AEmptyAtom);

  // The reader's character buffer (the variable that holds it, as the buffer may grow).
  Char* const* Chars = nullptr;
  int32_t Depth = 0;
  // IsEmptyElement for elements, IsDefaultAttribute for attributes.
  bool IsEmptyOrDefault = false;
  TVYRXMLLineInfo LineInfo;
  TVYRXMLLineInfo ValueLineInfo;
  TVYRXMLAtom LocalName;
  TVYRXMLAtom NamespaceURI;
  // Nil until GetNameWPrefix fills it.
  TVYRXMLAtom NameWPrefix = nullptr;
  TVYRXMLAtom Prefix;
  Char QuoteChar = L'"';
  TVYRXMLNodeType NodeType = TVYRXMLNodeType::None;
  String Value;
  int32_t ValueStartPos = -1;
  int32_t ValueLength = 0;
  TValueLocation ValueLocation = TValueLocation::ValueString;
  bool XmlContextPushed = false;

  void SetValueNode(TVYRXMLNodeType AType, const String& AValue);
  void SetValueNode(TVYRXMLNodeType AType, Char* const* AChars, int32_t AStart, int32_t ALength);
  void SetNamedNode(TVYRXMLNodeType AType, TVYRXMLAtom ALocalName, TVYRXMLAtom APrefix, TVYRXMLAtom ANameWPrefix);
  void SetValue(const String& AValue);
  void SetValue(Char* const* AChars, int32_t AStart, int32_t ALength);
  // Copies a value that still lies in the buffer into Value (the reader calls it before the
  // buffer moves).
  void OnBufferInvalidated();
  const String& GetStringValue();
  // Prefix:LocalName as an atom of the table (LocalName without a prefix), kept once made.
  TVYRXMLAtom GetNameWPrefix(TVYRXMLNameTable* ANameTable);
  // Appends the value from the 0-based offset on.
  void CopyTo(int32_t AOffset, TVYRStringBuilder* ABuilder) const;
  bool GetIsEmptyElement() const { return IsEmptyOrDefault && NodeType == TVYRXMLNodeType::Element; }
  void SetIsEmptyElement(bool AValue);
  bool GetIsDefaultAttribute() const { return IsEmptyOrDefault && NodeType == TVYRXMLNodeType::Attribute; }
  void SetIsDefaultAttribute(bool AValue);

private:
  TVYRXMLAtom FEmptyAtom;
};

// ---------------------------------------------------------------------------------------------
// Settings

struct VYR_API TVYRXMLReaderSettings
{
  // Characters outside the character-data class in comments, CDATA sections and character
  // references are errors.
  bool CheckCharacters = true;
  TVYRXMLConformanceLevel ConformanceLevel = TVYRXMLConformanceLevel::Document;
  // Decode with this encoding from the start instead of detecting one (not owned).
  TEncoding* Encoding = nullptr;
  bool IgnoreComments = false;
  bool IgnoreProcessingInstructions = false;
  // White-space-only text is not reported, except inside xml:space="preserve".
  bool IgnoreWhitespace = false;
  int32_t LineNumberOffset = 0;
  int32_t LinePositionOffset = 0;
  // Above 0: the most characters the reader may decode.
  int64_t MaxCharactersInDocument = 0;
  // Shared table to intern names in (not owned); nil makes the reader use its own.
  TVYRXMLNameTable* NameTable = nullptr;
  bool SupportNamespaces = true;

  static TVYRXMLReaderSettings Default() { return TVYRXMLReaderSettings(); }
  // A text reader on the stream from its current position, with a copy of these settings. The
  // caller frees the reader; the stream stays the caller's. A nil stream raises
  // EVYRXMLArgumentNullException "input".
  TVYRXMLReader* CreateReader(TStream* AStream) const;
};

// ---------------------------------------------------------------------------------------------
// Reader

class VYR_API TVYRXMLReader : public TObject
{
  VYR_CLASS(TVYRXMLReader, TObject)
public:
  // The value of the current node, completed first; trimmed unless xml:space="preserve" holds.
  virtual String GetText() = 0;
  virtual String GetAttribute(const String& ALocalName, const String& ANamespaceURI) = 0;
  virtual String LookupNamespace(const String& APrefix) = 0;
  virtual bool MoveToElement() = 0;
  virtual bool MoveToNextAttribute() = 0;
  // False at the end and after an error; raises EVYRXMLException on malformed input.
  virtual bool Read() = 0;
  virtual void Skip();
  // A name with ":" matches the attributes' full names; any other name a local name without
  // prefix.
  virtual bool TryGetAttribute(const String& AName, String& AValue) = 0;
  // With a namespace URI: local name and URI; otherwise local name and prefix.
  virtual bool TryGetAttribute(const String& APrefix, const String& ALocalName, const String& ANamespaceURI,
                               String& AValue) = 0;

  String GetAttribute(const String& AName);
  String GetAttribute(const String& APrefix, const String& ALocalName, const String& ANamespaceURI);
  bool GetAttributeAsBoolean(const String& AName, bool ADefault);
  int32_t GetAttributeAsInteger(const String& AName, int32_t ADefault);
  int64_t GetAttributeAsInt64(const String& AName, int64_t ADefault);
  float GetAttributeAsSingle(const String& AName, float ADefault);

  int32_t GetDepth() const { return FCurrentNode->Depth; }
  const String& GetLocalName() const { return *FCurrentNode->LocalName; }
  const String& GetNamespaceURI() const { return *FCurrentNode->NamespaceURI; }
  TVYRXMLNodeType GetNodeType() const { return FCurrentNode->NodeType; }
  const String& GetPrefix() const { return *FCurrentNode->Prefix; }
  bool IsEmptyElement() const { return FCurrentNode->GetIsEmptyElement(); }
  const String& GetName() const { return *FCurrentNode->GetNameWPrefix(FNameTable); }
  // The value as far as it has been read (not trimmed); GetText is what callers use for text.
  const String& GetValue() const { return FCurrentNode->GetStringValue(); }
  // Read, answering false instead of raising.
  bool SafeRead();

  TVYRXMLNodeData* CurrentNode() const { return FCurrentNode; }
  TVYRXMLNameTable* NameTable() const { return FNameTable; }
  TVYRXMLReadState ReadState() const { return FReadState; }

protected:
  TVYRXMLNodeData* FCurrentNode = nullptr;
  TVYRXMLNameTable* FNameTable = nullptr;
  TVYRXMLReadState FReadState = TVYRXMLReadState::Initial;
};

// ---------------------------------------------------------------------------------------------
// Declarative loaders

class TVYRXMLNodeLoader;
class TVYRXMLNodeLoaders;
using TVYRXMLNodeLoaderClass = TClass;
using TVYRXMLAttrLoader = std::function<void(TObject* AObject, TVYRXMLReader* AReader)>;
using TVYRXMLTextLoader = std::function<void(TObject* AObject, const String& AText)>;

// Handles the elements of one name: OnBegin when the element starts (it may hand its children
// another object), OnAttributes with the reader on the element, OnText for each text, CDATA and
// significant white-space node directly inside, OnEnd when it ends. One instance serves every
// element of its name, so a loader keeps its per-element state in the objects.
class VYR_API TVYRXMLNodeLoader : public TObject
{
  VYR_CLASS(TVYRXMLNodeLoader, TObject)
  friend class TVYRXMLNodeLoaders;
public:
  explicit TVYRXMLNodeLoader(TVYRXMLNameTable* ANameTable) : FNameTable(ANameTable) {}
  ~TVYRXMLNodeLoader() override;

  virtual void OnBegin(TObject*& AObject) {}
  virtual void OnAttributes(TObject* AObject, TVYRXMLReader* AReader) {}
  virtual void OnText(TObject* AObject, TVYRXMLReader* AReader) {}
  virtual void OnEnd(TObject* AObject) {}

  // The loaders of the child elements, made on first call with room for ACapacity more.
  TVYRXMLNodeLoaders* SubLoaders(TVYRXMLNameTable* ANameTable, int32_t ACapacity);
  TVYRXMLNodeLoaders* SubLoaders() const { return FSubLoaders; }
  // When set, the loader picks the loader of its element among its sub-loaders by the value of
  // this attribute instead of handling the element itself.
  const String& KeyAttribute() const { return FKeyAttribute; }
  void SetKeyAttribute(const String& AValue) { FKeyAttribute = AValue; }

protected:
  TVYRXMLNameTable* FNameTable;
  TVYRXMLNodeLoaders* FSubLoaders = nullptr;
  String FKeyAttribute;
};

// The virtual constructor of a loader class registered by class:
//   VYR_IMPLEMENT_CLASS_F(TMyLoader, TVYRXMLNodeLoader, &XMLNodeLoaderFactory<TMyLoader>)
// The table that instantiates it passes its name table, which reaches the constructor, so a
// constructor may register the loader's children.
template <class T>
TObject* XMLNodeLoaderFactory(TObject* ANameTable)
{
  return New<T>(dynamic_cast<TVYRXMLNameTable*>(ANameTable));
}

class VYR_API TVYRXMLCallbackLoader : public TVYRXMLNodeLoader
{
  VYR_CLASS(TVYRXMLCallbackLoader, TVYRXMLNodeLoader)
public:
  TVYRXMLCallbackLoader(TVYRXMLNameTable* ANameTable, const TVYRXMLAttrLoader& AAttrLoader,
                        const TVYRXMLTextLoader& ATextLoader);
  void OnAttributes(TObject* AObject, TVYRXMLReader* AReader) override;
  void OnText(TObject* AObject, TVYRXMLReader* AReader) override;

private:
  TVYRXMLAttrLoader FAttrLoader;
  TVYRXMLTextLoader FTextLoader;
};

// Element full names to loaders. Owns every loader instance it holds.
class VYR_API TVYRXMLNodeLoaders : public TObject
{
  VYR_CLASS(TVYRXMLNodeLoaders, TObject)
public:
  struct THolder
  {
    TVYRXMLAtom Name = nullptr;
    TVYRXMLNodeLoaderClass LoaderClass = nullptr;
    std::atomic<TVYRXMLNodeLoader*> Loader{nullptr};
  };
  using PHolder = THolder*;

  explicit TVYRXMLNodeLoaders(TVYRXMLNameTable* ANameTable);
  ~TVYRXMLNodeLoaders() override;

  PHolder Add(const String& AName, TVYRXMLNodeLoader* ALoader);
  // The class must be a TVYRXMLNodeLoader descendant with a factory (VYR_IMPLEMENT_CLASS_F);
  // the instance is made on first use.
  PHolder Add(const String& AName, TVYRXMLNodeLoaderClass ALoaderClass);
  PHolder Add(const String& AName, const TVYRXMLTextLoader& ATextLoader);
  PHolder Add(const String& AName, const TVYRXMLAttrLoader& AAttrLoader);
  PHolder Add(const String& APrefix, const String& ALocalName, TVYRXMLNodeLoaderClass ALoaderClass);
  PHolder Add(const String& APrefix, const String& ALocalName, const TVYRXMLTextLoader& ATextLoader);
  PHolder AddCore(const String& AName);
  // Room for ACount more holders.
  void EnsureCapacity(int32_t ACount);
  void SetDefault(TVYRXMLNodeLoaderClass ALoaderClass);
  // The loader of an element with that full name (an atom of the table's name table), or nil.
  TVYRXMLNodeLoader* GetNextLoader(TVYRXMLReader* AReader, TVYRXMLAtom AName);
  TVYRXMLNodeLoader* CreateInstance(TVYRXMLReader* AReader, PHolder AHolder);
  int32_t Count() const { return FCount; }

private:
  TVYRXMLNameTable* FNameTable;
  PHolder* FHolders = nullptr;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  THolder FDefault;
};

// Reads a stream into the caller's objects through the loaders registered in Loaders. A
// malformed document ends the run quietly with what was loaded so far; exceptions of loaders
// propagate.
class VYR_API TVYRXMLDocumentLoader : public TObject
{
  VYR_CLASS(TVYRXMLDocumentLoader, TObject)
public:
  TVYRXMLDocumentLoader();
  ~TVYRXMLDocumentLoader() override;

  void Run(TObject* AObject, TStream* AStream);

  TVYRXMLNameTable* NameTable() const { return FNameTable; }
  TVYRXMLNodeLoaders* Loaders() const { return FLoaders; }
  // Defaults with comments and white space ignored and the loader's name table.
  TVYRXMLReaderSettings& Settings() { return FSettings; }

private:
  TVYRXMLNameTable* FNameTable;
  TVYRXMLNodeLoaders* FLoaders;
  TVYRXMLReaderSettings FSettings;
};
