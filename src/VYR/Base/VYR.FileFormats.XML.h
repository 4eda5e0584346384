// The in-memory XML document: a tree of named nodes, each with one text value, an ordered list
// of attributes with typed access and an ordered list of children. Comments, processing
// instructions, namespaces and mixed content are not kept: of several text runs in one element
// the last one stays.
//
// Documents load from XML text (through the XML reader), from the compact binary form that opens
// with "SXML" and from the older "BXML" form; they save as indented UTF-8 text (through the XML
// writer) or as SXML:
//
//   TVYRXMLDocument* doc = New<TVYRXMLDocument>();
//   TFreeGuard guard(doc);
//   TVYRXMLNode* root = doc->Add(L"settings");
//   root->Attributes()->SetValueAsInteger(L"version", 2);
//   doc->SaveToFile(fileName);
#pragma once
#include "Layer.Base.FileFormats.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "System.Variants.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Utils.Common.h"
#include "VYR.FileFormats.XML.Types.h"

#include <functional>
#include <vector>

class TVYRXMLDocument;
class TVYRXMLNode;
class TVYRXMLWriter;

// ---------------------------------------------------------------------------------------------
// Exceptions

VYR_EXCEPTION(EVYRXMLDocument, Exception)

class VYR_API EVYRXMLUnexpectedToken : public EVYRXMLDocument
{
  VYR_CLASS(EVYRXMLUnexpectedToken, EVYRXMLDocument)
public:
  // An empty token stands for the end of the text and shows as "#0".
  EVYRXMLUnexpectedToken(const String& AToken, const String& AText);
};

// ---------------------------------------------------------------------------------------------
// Date-time text: "yyyy-mm-dd'T'hh:mm:ss.zzz", with a trailing "Z" for UTC

struct VYR_API TVYRXMLDateTime
{
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Millisecond = 0;
  uint16_t Minute = 0;
  uint16_t Month = 0;
  uint16_t Second = 0;
  uint16_t Year = 0;
  bool IsUTC = false;

  static TVYRXMLDateTime Create(TDateTime ADateTime, bool AIsUTC);
  // Reads "yyyy-mm-dd", optionally followed by "Thh:mm:ss" with a fraction of a second, and then
  // by "Z" or an offset "+hh:mm" / "-hh:mm" (the fields are then moved to UTC, across days as
  // needed; a number left out counts 0). A wrong delimiter raises EVYRXMLUnexpectedToken.
  static TVYRXMLDateTime Create(const String& AText);

  void Clear() { *this = TVYRXMLDateTime(); }
  // The fields as a date-time value; fields out of range raise EConvertError.
  TDateTime ToDateTimeCore() const;
  // ToDateTimeCore, in local time when the fields hold UTC.
  TDateTime ToDateTime() const;
  String ToString() const;
};

// ---------------------------------------------------------------------------------------------
// Attributes

class VYR_API TVYRXMLAttribute : public TObject
{
  VYR_CLASS(TVYRXMLAttribute, TObject)
public:
  TVYRXMLAttribute() = default;
  TVYRXMLAttribute(const String& AName, const String& AValue) : FName(AName), FValue(AValue) {}

  void Assign(TVYRXMLAttribute* ASource);
  // The value as a 32-bit integer, ADefault when it is none.
  int32_t GetValueAsInteger(int32_t ADefault) const;

  const String& Name() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  const String& Value() const { return FValue; }
  void SetValue(const String& AValue) { FValue = AValue; }

private:
  friend class TVYRXMLAttributes;
  String FName;
  String FValue;
};

// An ordered list of attributes that owns them. Look-ups by name compare ASCII letters without
// regard to case and take the first match; SetValue keeps names unique, the Add forms do not
// look.
class VYR_API TVYRXMLAttributes : public TVYRObjectList
{
  VYR_CLASS(TVYRXMLAttributes, TVYRObjectList)
public:
  TVYRXMLAttributes() : TVYRObjectList(true) {}

  TVYRXMLAttribute* Add();
  TVYRXMLAttribute* Add(const String& AName, const String& AValue);
  TVYRXMLAttribute* Add(const String& AName, int32_t AValue);
  void Assign(TVYRXMLAttributes* ASource);
  // Same count, and every own attribute has a value-equal namesake there; order aside.
  bool Equals(TObject* AObj) const;
  bool Contains(const String& AName) const;
  bool Find(const String& AName, TVYRXMLAttribute*& AAttribute) const;
  TVYRXMLAttribute* Find(const String& AName) const;
  TVYRXMLAttribute* Last() const { return static_cast<TVYRXMLAttribute*>(TVYRObjectList::Last()); }
  // Sets every attribute of ASource whose name this list lacks.
  void MergeWith(TVYRXMLAttributes* ASource);
  bool Remove(const String& AName);
  bool Remove(TVYRXMLAttribute* AAttribute);
  // False, nothing changed, when ANewName is taken; else whether AOldName was found.
  bool Rename(const String& AOldName, const String& ANewName);
  // Nil outside 0 to Count - 1.
  TVYRXMLAttribute* GetItem(int32_t AIndex) const;
  TVYRXMLAttribute* Items(int32_t AIndex) const { return GetItem(AIndex); }

  String GetValue(const String& AName) const;
  bool GetValue(const String& AName, String& AValue) const;
  String GetValueDef(const String& AName, const String& ADefault) const;
  void SetValue(const String& AName, const String& AValue);

  // Typed access: the getters give the default (or the empty value) for a missing attribute.
  int32_t GetValueAsInteger(const String& AName, int32_t ADefault = 0) const;
  void SetValueAsInteger(const String& AName, int32_t AValue);
  int64_t GetValueAsInt64(const String& AName, int64_t ADefault = 0) const;
  void SetValueAsInt64(const String& AName, int64_t AValue);
  // A present value that is no number raises EConvertError.
  double GetValueAsDouble(const String& AName, double ADefault = 0) const;
  void SetValueAsDouble(const String& AName, double AValue);
  bool GetValueAsBoolean(const String& AName, bool ADefault = false) const;
  void SetValueAsBoolean(const String& AName, bool AValue);
  // Default when missing; setting Default removes the attribute.
  TVYRBoolean GetValueAsBooleanEx(const String& AName) const;
  void SetValueAsBooleanEx(const String& AName, TVYRBoolean AValue);
  // Local time in and out; stored as UTC with "Z". Setting 0 or less removes the attribute.
  TDateTime GetValueAsDateTime(const String& AName, TDateTime ADefault = 0) const;
  void SetValueAsDateTime(const String& AName, TDateTime AValue);
  TRect GetValueAsRect(const String& AName) const;
  void SetValueAsRect(const String& AName, const TRect& AValue);
  TSize GetValueAsSize(const String& AName) const;
  void SetValueAsSize(const String& AName, const TSize& AValue);
  // The value and its type in the companion attribute AName + "Type" ("Int32", "Int64",
  // "Float", "Date", "String", "Bool"); Null when the companion is missing or unknown. Empty
  // and Null remove both; other kinds raise EVYRXMLArgumentException.
  Variant GetValueAsVariant(const String& AName) const;
  void SetValueAsVariant(const String& AName, const Variant& AValue);

private:
  int32_t IndexOfName(const String& AName) const;
};

// ---------------------------------------------------------------------------------------------
// Nodes

using TVYRXMLNodeEnumProc = std::function<void(TVYRXMLNode* ANode)>;
using TVYRXMLNodeFindProc = std::function<bool(TVYRXMLNode* ANode)>;
using TVYRXMLNodePath = std::vector<String>;

// A node owns its attributes and its children; freeing a node takes it out of its parent first,
// so a subtree can be freed on its own.
class VYR_API TVYRXMLNode : public TObject
{
  VYR_CLASS(TVYRXMLNode, TObject)
  friend class TVYRXMLDocument;
  friend class TVYRXMLNodeAccess;
public:
  // The node does not enter AParent's child list: Add and SetParent do that.
  explicit TVYRXMLNode(TVYRXMLNode* AParent);
  ~TVYRXMLNode() override;
  void BeforeDestruction() override;

  // A new last child named AName.
  virtual TVYRXMLNode* Add(const String& AName);
  // A deep copy of ASource's attributes, children, name and value (the children through Add).
  virtual void Assign(TVYRXMLNode* ASource);
  // Frees the children; attributes, name and value stay.
  virtual void Clear();

  // Same class, equal attributes, name, value and children, in order.
  bool Equals(TObject* AObj) const;

  int32_t Count() const { return GetCount(); }
  int32_t GetCount() const { return FNodes ? FNodes->Count() : 0; }
  // Nil outside the list.
  TVYRXMLNode* Nodes(int32_t AIndex) const { return GetNode(AIndex); }
  TVYRXMLNode* GetNode(int32_t AIndex) const;
  bool Empty() const { return GetEmpty(); }
  bool GetEmpty() const;
  // The position among the parent's children, -1 without a parent; setting it moves the node.
  int32_t Index() const { return GetIndex(); }
  int32_t GetIndex() const;
  void SetIndex(int32_t AValue);
  int32_t NodeValueAsInteger() const { return GetNodeValueAsInteger(); }
  int32_t GetNodeValueAsInteger() const;
  void SetNodeValueAsInteger(int32_t AValue);

  TVYRXMLAttributes* Attributes() const { return FAttributes; }
  const String& NodeName() const { return FNodeName; }
  void SetNodeName(const String& AValue) { FNodeName = AValue; }
  const String& NodeValue() const { return FNodeValue; }
  void SetNodeValue(const String& AValue) { FNodeValue = AValue; }
  TVYRXMLNode* Parent() const { return FParent; }
  // Moves the node to the end of ANewParent's children (nil: out of any list, and then owned by
  // the caller); nothing when CanSetParent refuses.
  void SetParent(TVYRXMLNode* ANewParent);

  // The first child of that name, ASCII letters compared without regard to case.
  TVYRXMLNode* FindNode(const String& AName) const;
  bool FindNode(const String& AName, TVYRXMLNode*& ANode) const;
  // Walks the names from this node, making missing children when ACanCreate is set; nil for an
  // empty path or a missing node.
  TVYRXMLNode* FindNode(const TVYRXMLNodePath& APath, bool ACanCreate = false);
  bool FindNode(const TVYRXMLNodePath& APath, TVYRXMLNode*& ANode, bool ACanCreate = false);
  // The first child AProc accepts; with ARecursive, then each child's subtree in order.
  bool FindNode(TVYRXMLNode*& ANode, const TVYRXMLNodeFindProc& AProc, bool ARecursive = false) const;
  // Every child, then (with ARecursive) each child's children the same way. EAbort raised by
  // AProc ends the walk of the node being walked, the subtrees below it included, and the
  // parent's walk goes on with its next child; other exceptions propagate.
  void Enum(const TVYRXMLNodeEnumProc& AProc, bool ARecursive = false);
  // The children of the node at APath (none when it is missing).
  void Enum(const TVYRXMLNodePath& APath, const TVYRXMLNodeEnumProc& AProc);

  String NodeValueByName(const String& AName) const;
  String NodeValueByName(const TVYRXMLNodePath& APath);
  int32_t NodeValueByNameAsInteger(const String& AName) const;

  TVYRXMLNode* NextSibling() const;
  TVYRXMLNode* PrevSibling() const;
  // Not stable.
  void Sort(TListSortCompare ACompare);
  // ANode is a child or a deeper descendant.
  bool IsChild(TVYRXMLNode* ANode) const;
  // False for this node, its parent and its descendants.
  bool CanSetParent(TVYRXMLNode* ANewParent) const;
  void SubNodesNeeded();

protected:
  // Appends a child made elsewhere (by Add or SetParent).
  void AttachChild(TVYRXMLNode* ANode);

  TVYRObjectList* FNodes = nullptr;
  TVYRXMLAttributes* FAttributes;
  String FNodeName;
  String FNodeValue;
  TVYRXMLNode* FParent;
};

// ---------------------------------------------------------------------------------------------
// Document

// The four bytes that choose how a document is saved.
struct VYR_API TVYRXMLDocumentFormatSettings
{
  // Kept for stored settings; no save reads it.
  bool Reserved = false;
  bool NewLineOnAttributes = false;
  bool AutoIndents = false;
  // 0 the binary form, 1 text.
  uint8_t TextMode = 0;

  // Note the order of the arguments.
  static TVYRXMLDocumentFormatSettings Text(bool AFirst, bool AAutoIndents, bool ANewLineOnAttributes);
  static TVYRXMLDocumentFormatSettings Binary() { return TVYRXMLDocumentFormatSettings(); }
  // Indented text, attributes on the line of their element.
  static TVYRXMLDocumentFormatSettings Default() { return Text(true, true, false); }
};

// The document node has no name or value of its own in normal use; its children are the root
// elements, at most one unless AllowMultipleRoots is set.
class VYR_API TVYRXMLDocument : public TVYRXMLNode
{
  VYR_CLASS(TVYRXMLDocument, TVYRXMLNode)
public:
  TVYRXMLDocument();
  // Loads the file after construction; a file that cannot be loaded gives an empty document.
  explicit TVYRXMLDocument(const String& AFileName);
  // Loads the stream after construction; errors propagate (the document is then freed).
  explicit TVYRXMLDocument(TStream* AStream);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Raises EVYRXMLDocument "Only one Root available" for a second root unless
  // AllowMultipleRoots is set.
  TVYRXMLNode* Add(const String& AName) override;

  // A file that cannot be opened clears the document and reports nothing.
  void LoadFromFile(const String& AFileName, TEncoding* AEncoding = nullptr);
  // A missing resource raises EResNotFound.
  void LoadFromResource(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType);
  void LoadFromStream(TStream* AStream) { LoadFromStream(AStream, nullptr); }
  // Picks the form from the first four bytes; fewer than four give an empty document. Text
  // errors end the load quietly with the nodes read so far; binary errors raise (EReadError)
  // and keep the nodes read so far.
  virtual void LoadFromStream(TStream* AStream, TEncoding* AEncoding);
  void LoadFromString(const AnsiString& AText);
  void SaveToFile(const String& AFileName) { SaveToFile(AFileName, TVYRXMLDocumentFormatSettings::Default()); }
  void SaveToFile(const String& AFileName, const TVYRXMLDocumentFormatSettings& ASettings);
  void SaveToStream(TStream* AStream) { SaveToStream(AStream, TVYRXMLDocumentFormatSettings::Default()); }
  virtual void SaveToStream(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings);

  bool AllowMultipleRoots() const { return FAllowMultipleRoots; }
  void SetAllowMultipleRoots(bool AValue) { FAllowMultipleRoots = AValue; }

private:
  void LoadText(TStream* AStream, TEncoding* AEncoding);

  bool FAllowMultipleRoots = false;
  // What the loading constructors leave for AfterConstruction.
  String FPendingFileName;
  TStream* FPendingStream = nullptr;
  bool FLoadPendingFile = false;
};

// ---------------------------------------------------------------------------------------------
// Saving and the binary forms

// Writes one document to a stream it does not own.
class VYR_API TVYRXMLBuilder : public TObject
{
  VYR_CLASS(TVYRXMLBuilder, TObject)
public:
  TVYRXMLBuilder(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings)
      : FStream(AStream), FSettings(ASettings)
  {
  }
  virtual void Build(TVYRXMLDocument* ADocument) = 0;

protected:
  TStream* FStream;
  TVYRXMLDocumentFormatSettings FSettings;
};

// "SXML": the node list, then the table of the names it refers to by index.
class VYR_API TVYRBinaryXMLBuilder : public TVYRXMLBuilder
{
  VYR_CLASS(TVYRBinaryXMLBuilder, TVYRXMLBuilder)
public:
  TVYRBinaryXMLBuilder(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings);
  ~TVYRBinaryXMLBuilder() override;
  void Build(TVYRXMLDocument* ADocument) override;

private:
  uint32_t NameIndex(const String& AName);
  void WriteNode(TVYRXMLNode* ANode);
  void WriteNodeList(TVYRXMLNode* AParent);
  void WriteString(const String& AText);
  void WriteUInt(uint32_t AValue);
  void FlushBuffer();

  TVYRStringIndexes* FNames;
  // The names in the order of their indexes.
  std::vector<String> FNameList;
  // Output collects here and reaches the stream in large writes.
  TBytes FBuffer;
};

// UTF-8 text through the XML writer (not checked for well-formedness: names are written as
// they are). Freeing the builder closes the writer, which writes what it still holds.
class VYR_API TVYRTextXMLBuilder : public TVYRXMLBuilder
{
  VYR_CLASS(TVYRTextXMLBuilder, TVYRXMLBuilder)
public:
  TVYRTextXMLBuilder(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings);
  ~TVYRTextXMLBuilder() override;
  void BeforeDestruction() override;
  void Build(TVYRXMLDocument* ADocument) override;

private:
  // APreserve: xml:space="preserve" is in force around the node.
  void WriteNode(TVYRXMLNode* ANode, bool APreserve);

  TVYRXMLWriter* FWriter;
  bool FIndent;
};

// The binary readers take the stream after its four magic bytes. Damaged data raises EReadError
// (a stream that ends early the stream read error); nothing is reserved beyond what the
// remaining bytes can hold, and nesting is limited to MaxNestingDepth levels.
class VYR_API TVYRBinaryXMLParser : public TObject
{
  VYR_CLASS(TVYRBinaryXMLParser, TObject)
public:
  static constexpr int32_t MaxNestingDepth = 1000;
  static void Parse(TVYRXMLDocument* ADocument, TStream* AStream);
};

class VYR_API TVYRLegacyBinaryXMLParser : public TObject
{
  VYR_CLASS(TVYRLegacyBinaryXMLParser, TObject)
public:
  static void Parse(TVYRXMLDocument* ADocument, TStream* AStream);
};
