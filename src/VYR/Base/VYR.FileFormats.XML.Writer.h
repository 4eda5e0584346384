// The forward-only XML writer: element by element, as UTF-8 text without a byte-order mark, to a
// stream the caller keeps. The factory builds the text writer and, unless the settings switch it
// off, puts the checking writer (names, namespaces, unique attributes) in front of it.
//
//   TVYRXMLWriterSettings settings = TVYRXMLWriterSettings::Default();
//   settings.Indent = true;
//   TVYRXMLWriter* writer = TVYRXMLWriter::Create(stream, settings);
//   TFreeGuard<TVYRXMLWriter> guard(writer);
//   writer->WriteStartElement(L"a");
//   writer->WriteAttributeString(L"x", L"1");
//   writer->WriteElementString(L"b", L"text");
//   writer->WriteEndElement();
//   writer->Close(); // raises when the last write to the stream fails; freeing never raises
//
// Calling order: an optional WriteStartDocument; one root element; inside a start tag any number
// of attributes (WriteStartAttribute, value writes, WriteEndAttribute); then content and child
// elements in any order; an end for every element; after the root only WriteEndDocument, Flush
// and Close.
#pragma once
#include "Layer.Base.FileFormats.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Types.h"

#include <span>
#include <unordered_set>
#include <vector>

// What GetWriteState reports: nothing written yet; after the XML declaration; inside a start tag
// whose attributes may still come; inside an attribute; inside element content (also after the
// root element has ended); closed; failed.
enum class TVYRXMLWriteState { Start, Prolog, Element, Attribute, Content, Closed, Error };
// How line breaks inside text, CDATA sections, comments, raw text and attribute values are
// written: as NewLineChars, as character references, or unchanged.
enum class TVYRXMLNewLineHandling { Replace, Entitize, None };
// The standalone pseudo-attribute of the XML declaration: not written, "yes", "no".
enum class TVYRXMLStandalone { Omit, Yes, No };

struct VYR_API TVYRXMLWriterSettings
{
  // Characters outside the character-data class and broken surrogate pairs raise; when off they
  // are escaped in text and attribute values and passed elsewhere.
  bool CheckCharacters = true;
  // The factory puts the checking writer in front of the text writer.
  bool CheckWellFormed = true;
  // With CheckCharacters off: an invalid character in text or an attribute value is written as
  // "_xHHHH_", else as "&#xHHHH;".
  bool NameEncodeInvalidChars = true;
  // Written once per nesting level when indenting.
  String IndentChars = L"\t";
  // The line break the writer emits.
  String NewLineChars = L"\r\n";
  TVYRXMLNewLineHandling NewLineHandling = TVYRXMLNewLineHandling::Replace;
  // Each attribute starts on a new, indented line.
  bool NewLineOnAttributes = false;
  // Child elements and closing tags of elements with children start on new, indented lines.
  bool Indent = false;
  // No XML declaration is written, also not before the first element.
  bool OmitXmlDeclaration = false;

  static TVYRXMLWriterSettings Default() { return TVYRXMLWriterSettings(); }
  void Reset() { *this = TVYRXMLWriterSettings(); }
  bool operator==(const TVYRXMLWriterSettings&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Exceptions

// A high surrogate not followed by a low one; the units are shown as four hexadecimal digits in
// the order they are passed.
class VYR_API EVYRXMLInvalidSurrogatePairException : public EVYRXMLArgumentException
{
  VYR_CLASS(EVYRXMLInvalidSurrogatePairException, EVYRXMLArgumentException)
public:
  EVYRXMLInvalidSurrogatePairException(Char AFirst, Char ASecond);
};

// ---------------------------------------------------------------------------------------------
// Writer

class VYR_API TVYRXMLWriter : public TObject
{
  VYR_CLASS(TVYRXMLWriter, TObject)
public:
  // A text writer on the stream with a copy of the settings, behind a checking writer when
  // CheckWellFormed is set. The caller frees the writer; the stream stays the caller's and must
  // outlive it. Freeing closes the writer, which writes what is still buffered.
  static TVYRXMLWriter* Create(TStream* AStream, const TVYRXMLWriterSettings& ASettings = TVYRXMLWriterSettings());

  virtual TVYRXMLWriteState GetWriteState() = 0;
  virtual void WriteStartDocument(TVYRXMLStandalone AStandalone) = 0;
  virtual void WriteEndDocument() = 0;
  // An empty prefix means no prefix.
  virtual void WriteStartElement(const String& APrefix, const String& ALocalName) = 0;
  // Closes the current element with "/>" when nothing was written into it since its start tag.
  virtual void WriteEndElement() = 0;
  // Closes the current element with an end tag in any case.
  virtual void WriteFullEndElement() = 0;
  virtual void WriteStartAttribute(const String& APrefix, const String& ALocalName) = 0;
  virtual void WriteEndAttribute() = 0;
  virtual void WriteCData(const String& AText) = 0;
  virtual void WriteComment(const String& AText) = 0;
  // Element text, or the value of the attribute being written.
  virtual void WriteText(const Char* ABuffer, int32_t ACount) = 0;
  virtual void WriteCharEntity(Char AChar) = 0;
  virtual void WriteEntityRef(const String& AName) = 0;
  // Text written as it is (only line breaks follow NewLineHandling). The range must lie inside
  // the buffer, else EAssertionFailed before anything is written.
  virtual void WriteRaw(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount) = 0;
  virtual void WriteRaw(const String& AText) = 0;
  // A character reference for the code point of the pair; note the order, low surrogate first.
  virtual void WriteSurrogateCharEntity(Char ALowChar, Char AHighChar) = 0;
  virtual void Close() {}
  virtual void Flush() {}

  void WriteStartElement(const String& AName) { WriteStartElement(String(), AName); }
  void WriteStartAttribute(const String& AName) { WriteStartAttribute(String(), AName); }
  void WriteString(const String& AText) { WriteText(AText.data(), static_cast<int32_t>(AText.size())); }
  // The range must lie inside a non-empty buffer, else EAssertionFailed before anything is
  // written.
  void WriteChars(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount);
  void WriteAttributeString(const String& AName, const String& AValue);
  void WriteAttributeString(const String& APrefix, const String& AName, const String& AValue);
  // "false" or "true".
  void WriteAttributeBoolean(const String& AName, bool AValue);
  void WriteAttributeBoolean(const String& APrefix, const String& AName, bool AValue);
  void WriteAttributeInteger(const String& AName, int32_t AValue);
  void WriteAttributeInteger(const String& APrefix, const String& AName, int32_t AValue);
  void WriteAttributeInt64(const String& AName, int64_t AValue);
  void WriteAttributeInt64(const String& APrefix, const String& AName, int64_t AValue);
  // Widened to double and written with 15 significant digits and "." (0.1 gives
  // "0.100000001490116").
  void WriteAttributeFloat(const String& AName, float AValue);
  void WriteAttributeFloat(const String& APrefix, const String& AName, float AValue);
  // An empty value gives the short form "<name/>".
  void WriteElementString(const String& AName, const String& AValue);
  // With a namespace, the element gets the attribute xmlns (the default namespace).
  void WriteElementString(const String& APrefix, const String& ALocalName, const String& ANamespace,
                          const String& AValue);
};

// ---------------------------------------------------------------------------------------------
// Text writer: escapes by context, indents and refuses calls out of order ("Invalid state
// (FState = %d, AToken = %d)"); characters are checked, names and namespaces are not.

class VYR_API TVYRXMLRawWriter : public TVYRXMLWriter
{
  VYR_CLASS(TVYRXMLRawWriter, TVYRXMLWriter)
public:
  struct TElementScope
  {
    String Prefix;
    String LocalName;
  };

  TVYRXMLRawWriter(TStream* AStream, const TVYRXMLWriterSettings& ASettings);
  // Closes the writer; a failed last write is dropped here (Close reports it).
  void BeforeDestruction() override;

  using TVYRXMLWriter::WriteStartAttribute;
  using TVYRXMLWriter::WriteStartElement;

  TVYRXMLWriteState GetWriteState() override;
  void WriteStartDocument(TVYRXMLStandalone AStandalone) override;
  void WriteEndDocument() override {}
  void WriteStartElement(const String& APrefix, const String& ALocalName) override;
  void WriteEndElement() override;
  void WriteFullEndElement() override;
  void WriteStartAttribute(const String& APrefix, const String& ALocalName) override;
  void WriteEndAttribute() override;
  void WriteCData(const String& AText) override;
  void WriteComment(const String& AText) override;
  void WriteText(const Char* ABuffer, int32_t ACount) override;
  void WriteCharEntity(Char AChar) override;
  void WriteEntityRef(const String& AName) override;
  void WriteRaw(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount) override;
  void WriteRaw(const String& AText) override;
  void WriteSurrogateCharEntity(Char ALowChar, Char AHighChar) override;
  // Writes what is buffered and refuses every later call. A failed write leaves the writer
  // failed and raises.
  void Close() override;
  // Writes what is buffered to the stream, in one write; nothing once closed or failed.
  void Flush() override;

private:
  enum class TContext : uint8_t { Text, Attribute, CData, Comment, Raw, Markup };

  void Token(int32_t AToken);
  void NewLineAndIndent();
  void WriteMarkup(const Char* AChars, int32_t ACount);
  void WriteMarkup(const String& AText) { WriteMarkup(AText.data(), static_cast<int32_t>(AText.size())); }
  // The prefix and ":" when there is one, then the local name.
  void WriteQualifiedName(const String& APrefix, const String& ALocalName);
  // A piece of at most 32 units, written without a check into the spare units.
  void WritePiece(const Char* AChars, int32_t ACount);
  void WriteHexEntity(const Char* APrefix, int32_t APrefixLength, Char AChar, Char ASuffix);
  template <TContext C>
  void WriteEscaped(const Char* AChars, int32_t ACount);
  // The unit at AIndex is a surrogate: writes the pair and answers the units used, or handles
  // the broken unit (raising with CheckCharacters) and answers 1.
  int32_t WriteSurrogate(const Char* AChars, int32_t AIndex, int32_t ACount, bool AEntitize);
  void WriteInvalidChar(Char AChar, bool AEntitize);
  Char LastChar() const { return FBuffer[FBufferPos - 1]; }

  String FEncodingName;
  TStream* FStream;
  uint8_t FState = 0;
  std::vector<TElementScope> FElementStack;
  int32_t FElementTop = -1;
  std::vector<Char> FBuffer;
  int32_t FBufferLength = 65536;
  int32_t FBufferPos = 1;
  int32_t FIndentLevel = 0;
  bool FCheckCharacters;
  bool FNameEncodeInvalidChars;
  bool FDeclarationWritten = false;
  String FIndentChars;
  String FNewLineChars;
  TVYRXMLNewLineHandling FNewLineHandling;
  bool FNewLineOnAttributes;
  bool FIndent;
  bool FOmitXmlDeclaration;
  // The UTF-8 bytes of one flush, kept between flushes.
  std::vector<char> FBytes;
};

// ---------------------------------------------------------------------------------------------
// Checking writer: checks names, keeps the namespace scopes, refuses duplicate attributes and
// undeclared prefixes, and forwards every call to the text writer it owns. After any failure
// GetWriteState reports Error for good; later calls are still forwarded.

class VYR_API TVYRXMLWellFormedWriter : public TVYRXMLWriter
{
  VYR_CLASS(TVYRXMLWellFormedWriter, TVYRXMLWriter)
public:
  struct TAttrName
  {
    String LocalName;
    String Prefix;
  };
  struct TElementScope
  {
    String Prefix;
    int32_t NamespaceTop;
  };
  struct TNamespace
  {
    String NamespaceUri;
    String Prefix;
  };

  // Takes the text writer over.
  TVYRXMLWellFormedWriter(TVYRXMLWriter* AWriter, const TVYRXMLWriterSettings& ASettings);
  // Frees the text writer, which writes what it still holds unless it failed itself.
  void BeforeDestruction() override;

  using TVYRXMLWriter::WriteStartAttribute;
  using TVYRXMLWriter::WriteStartElement;

  TVYRXMLWriteState GetWriteState() override;
  void WriteStartDocument(TVYRXMLStandalone AStandalone) override;
  void WriteEndDocument() override;
  void WriteStartElement(const String& APrefix, const String& ALocalName) override;
  void WriteEndElement() override;
  void WriteFullEndElement() override;
  void WriteStartAttribute(const String& APrefix, const String& ALocalName) override;
  void WriteEndAttribute() override;
  void WriteCData(const String& AText) override;
  void WriteComment(const String& AText) override;
  void WriteText(const Char* ABuffer, int32_t ACount) override;
  void WriteCharEntity(Char AChar) override;
  void WriteEntityRef(const String& AName) override;
  void WriteRaw(std::span<const Char> ABuffer, int32_t AIndex, int32_t ACount) override;
  void WriteRaw(const String& AText) override;
  void WriteSurrogateCharEntity(Char ALowChar, Char AHighChar) override;
  // Nothing once closed or failed.
  void Close() override;
  void Flush() override;

private:
  // Runs a step; when it raises, the writer is failed for good and the exception goes on.
  template <class F>
  void Guarded(F&& AStep);
  void CheckName(const String& AName);
  // Resolves the prefixes of the open start tag and of its element and checks that no two
  // prefixed attributes share local name and namespace.
  void FinishStartTag();
  void FinishStartTagIfOpen();
  void EndElement(bool AFull);
  void AddAttributeName(const String& APrefix, const String& ALocalName);
  String LookupNamespace(const String& APrefix) const;
  void CheckNotInNamespaceDeclaration(const Char* AWhat, bool AOnlyInAttribute);

  TVYRXMLWriter* FWriter;
  bool FError = false;
  int32_t FAttrCount = 0;
  std::vector<TAttrName> FAttrNames;
  bool FCheckCharacters;
  bool FNamespaceDeclaration = false;
  String FDeclaredPrefix;
  String FNamespaceUri;
  std::vector<TElementScope> FElementScopes;
  int32_t FScopeTop = 0;
  std::vector<TNamespace> FNamespaces;
  int32_t FNamespaceTop = 1;
  // Beyond a few attributes the duplicate tests look names up here instead of comparing pairs.
  std::unordered_set<String> FAttrKeys;
};
