// What the XML reader, the XML writers and the XML document share: the XML exception family with
// its line and position, the character-class table every XML scanner consults, the entity, name
// and Boolean conversions, the Boolean texts and two small enumerations.
#pragma once
#include "Layer.Base.FileFormats.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.Collections.h"

#include <array>

// The state of the xml:space attribute in force.
enum class TVYRXMLSpace { None, Default, Preserve };
// How much of a document a reader or writer accepts.
enum class TVYRXMLConformanceLevel { Auto, Fragment, Document };

// Indexed by a Boolean: the texts the writer writes and DecodeBoolean accepts.
VYR_API extern const Char* const sXMLBoolValues[2];

// The namespace names bound to the prefixes "xml" and "xmlns".
struct TVYRXMLReservedNamespaces
{
  static constexpr const Char* Xml = L"http://www.w3.org/XML/1998/namespace";
  static constexpr const Char* XmlNs = L"http://www.w3.org/2000/xmlns/";
};

// ---------------------------------------------------------------------------------------------
// Exceptions

using TVYRXMLCharExceptionArgs = std::array<String, 2>;

class VYR_API EVYRXMLException : public Exception
{
  VYR_CLASS(EVYRXMLException, Exception)
public:
  // Line and position stay 0.
  explicit EVYRXMLException(const String& AMessage) : Exception(AMessage) {}
  // The inner exception is not kept. An empty message reads "An XML error has occurred."; a
  // message given with a line or position above 0 gets them as by the next constructor.
  EVYRXMLException(const String& AMessage, const Exception* AInnerException, int32_t ALineNumber, int32_t ALinePosition);
  // Appends " Line <n>, position <p>" when the line is not 0. A format that cannot be formatted
  // leaves the message empty.
  EVYRXMLException(const String& AFormat, TVarRecs AArgs, int32_t ALineNumber, int32_t ALinePosition);

  int32_t LineNumber() const { return FLineNumber; }
  int32_t LinePosition() const { return FLinePosition; }

  // The offending character as text and as "0x" with its code (a high surrogate followed by
  // ANext: the pair and the code point), for the reader's messages.
  static TVYRXMLCharExceptionArgs BuildCharExceptionArgs(Char AChar, Char ANext);
  // The character at a 0-based index of a buffer holding ALength valid characters.
  static TVYRXMLCharExceptionArgs BuildCharExceptionArgs(const Char* AChars, int32_t ALength, int32_t AIndex);

private:
  void Compose(const String& AFormat, TVarRecs AArgs, int32_t ALineNumber, int32_t ALinePosition);

  int32_t FLineNumber = 0;
  int32_t FLinePosition = 0;
};

class VYR_API EVYRXMLArgumentOutOfRangeException : public EVYRXMLException
{
  VYR_CLASS(EVYRXMLArgumentOutOfRangeException, EVYRXMLException)
public:
  using EVYRXMLException::EVYRXMLException;
};

class VYR_API EVYRXMLArgumentNullException : public EVYRXMLException
{
  VYR_CLASS(EVYRXMLArgumentNullException, EVYRXMLException)
public:
  using EVYRXMLException::EVYRXMLException;
};

class VYR_API EVYRXMLArgumentException : public EVYRXMLException
{
  VYR_CLASS(EVYRXMLArgumentException, EVYRXMLException)
public:
  using EVYRXMLException::EVYRXMLException;
};

class VYR_API EVYRXMLInvalidOperationException : public EVYRXMLException
{
  VYR_CLASS(EVYRXMLInvalidOperationException, EVYRXMLException)
public:
  using EVYRXMLException::EVYRXMLException;
};

// ---------------------------------------------------------------------------------------------
// Character classes

// The class bits of the table and the public-identifier characters (kept out of the exported
// class: its constants would otherwise be imported by its users).
struct TVYRXMLCharTypeConsts
{
  static constexpr uint8_t fWhitespace = 1;
  static constexpr uint8_t fLetter = 2;
  static constexpr uint8_t fNCStartNameSC = 4;
  static constexpr uint8_t fNCNameSC = 8;
  static constexpr uint8_t fCharData = 16;
  static constexpr uint8_t fNCNameXml4e = 32;
  static constexpr uint8_t fText = 64;
  static constexpr uint8_t fAttrValue = 128;
  // Bit (c mod 16) of word (c div 16) is set for each ASCII code allowed in a public identifier.
  static constexpr uint16_t PublicIdBitmap[8] = {0x2400, 0x0000, 0xFFBB, 0xAFFF, 0xFFFF, 0x87FF, 0xFFFE, 0x07FF};
};

using TCharProperties = std::array<uint8_t, 65536>;

// A character is one UTF-16 code unit; scanners combine surrogate pairs themselves.
class VYR_API TVYRXMLCharType : public TObject, public TVYRXMLCharTypeConsts
{
  VYR_CLASS(TVYRXMLCharType, TObject)
public:
  // Eight class bits per code unit, filled once at start-up and read-only afterwards.
  static TCharProperties FCharProperties;

  static bool IsWhiteSpace(Char C) { return FCharProperties[C] & fWhitespace; }
  static bool IsCharData(Char C) { return FCharProperties[C] & fCharData; }
  static bool IsTextChar(Char C) { return FCharProperties[C] & fText; }
  static bool IsAttributeValueChar(Char C) { return FCharProperties[C] & fAttrValue; }
  static bool IsNCNameSingleChar(Char C) { return FCharProperties[C] & fNCNameSC; }
  static bool IsNameSingleChar(Char C) { return IsNCNameSingleChar(C) || C == L':'; }
  static bool IsSurrogate(Char C) { return C >= 0xD800 && C <= 0xDFFF; }
  static bool IsHighSurrogate(Char C) { return C >= 0xD800 && C <= 0xDBFF; }
  static bool IsLowSurrogate(Char C) { return C >= 0xDC00 && C <= 0xDFFF; }
  // Note the order: the low surrogate first.
  static int32_t CombineSurrogateChar(int32_t ALowChar, int32_t AHighChar)
  {
    return ((ALowChar - 0xDC00) | ((AHighChar - 0xD800) << 10)) + 0x10000;
  }
  static void SplitSurrogateChar(int32_t ACodePoint, Char& ALowChar, Char& AHighChar)
  {
    ALowChar = static_cast<Char>(0xDC00 + (ACodePoint & 0x3FF));
    AHighChar = static_cast<Char>(0xD800 + ((ACodePoint - 0x10000) >> 10));
  }
  static bool IsPubidChar(Char C) { return C <= 0x7F && (PublicIdBitmap[C >> 4] & (1u << (C & 15))); }
  // 0 when the text is all character data (surrogates only in high-low pairs), else the 1-based
  // position of the first character that is not.
  static int32_t IsOnlyCharData(const String& AText);
  // 0 when every character may stand in a public identifier, else the first one's 1-based position.
  static int32_t IsPublicId(const String& AText);
  // ARanges holds pairs of characters, the first and last of an inclusive range.
  static void InitRanges(const String& ARanges, uint8_t ABit);
};

// ---------------------------------------------------------------------------------------------
// Conversions

class VYR_API TVYRXMLConvert : public TObject
{
  VYR_CLASS(TVYRXMLConvert, TObject)
public:
  // The markup characters become entity references (TAB, LF and CR character references);
  // control characters, U+FFFF and text that already reads as "_xHHHH_" are escaped as
  // "_xHHHH_". With AIsName only the latter escaping applies.
  static String EncodeString(const String& AText, bool ALineBreaksToSpaces, bool AIsName);
  static String EncodeName(const String& AText) { return EncodeString(AText, false, true); }
  // Resolves the five entities and numeric character references and drops the "\" before an
  // escaped markup or line-break character; anything else is passed through.
  static String DecodeName(const String& AText);
  // Skips "#", digits and ASCII letters (at most ARemaining characters) and answers whether a
  // ";" follows within the text.
  static bool IsHTMLCode(const Char*& ACursor, int32_t& ARemaining);
  // "_xHHHH_" at the 1-based AIndex of a text of ALength characters.
  static bool IsEncodedCharacter(const String& AText, int32_t AIndex, int32_t ALength, int32_t& ACode);
  static bool IsInvalidXmlChar(Char C) { return C < 0x20 || C == 0xFFFF; }
  // An integer text is true when not 0; otherwise only "true" in any ASCII case.
  static bool DecodeBoolean(const String& AText);

private:
  friend void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassConstructor();
  friend void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassDestructor();
  // Characters that may be escaped with "\" to the entity names written for them.
  static TVYRStringsMap* FMap;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_FileFormats_XML_Types_TVYRXMLCharType_ClassConstructor();
void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassConstructor();
void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassDestructor();
