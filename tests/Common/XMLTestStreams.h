// Streams and node dumps shared by the XML reader's test files.
#pragma once
#include "TestUtils.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Bytes handed out in reads of at most the next chunk size (cycling), like a pipe that delivers
// a few bytes at a time; no chunk sizes means everything in one read.
class TXMLTestStream : public TStream
{
public:
  explicit TXMLTestStream(std::string ABytes, std::vector<int32_t> AChunks = {})
      : FBytes(std::move(ABytes)), FChunks(std::move(AChunks))
  {
  }
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    int64_t left = static_cast<int64_t>(FBytes.size()) - FPosition;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, ACount));
    if (!FChunks.empty())
      n = std::min(n, FChunks[FNext++ % FChunks.size()]);
    if (n > 0)
      std::memcpy(ABuffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    int64_t base = AOrigin == soBeginning ? 0 : AOrigin == soCurrent ? FPosition : static_cast<int64_t>(FBytes.size());
    FPosition = std::clamp<int64_t>(base + AOffset, 0, static_cast<int64_t>(FBytes.size()));
    return FPosition;
  }

private:
  std::string FBytes;
  std::vector<int32_t> FChunks;
  size_t FNext = 0;
  int64_t FPosition = 0;
};

inline const char* XMLNodeTypeName(TVYRXMLNodeType AType)
{
  static const char* const names[] = {"None", "Element", "Attribute", "Text", "CDATA", "EntityReference", "Entity",
                                      "ProcessingInstruction", "Comment", "Document", "DocumentType",
                                      "DocumentFragment", "Notation", "Whitespace", "SignificantWhitespace",
                                      "EndElement", "EndEntity", "XmlDeclaration"};
  return names[static_cast<int>(AType)];
}

// Unprintable units as \uXXXX, so a dump is plain ASCII.
inline std::string XMLEscape(const String& S)
{
  std::string r;
  for (Char c : S)
  {
    if (c >= 0x20 && c < 0x7F)
      r += static_cast<char>(c);
    else
    {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      r += buf;
    }
  }
  return r;
}

// One line per node: type, full name, attributes in brackets, "=" and the value; with
// APositions also "@line:position" (attributes too).
inline std::string DumpXMLNode(TVYRXMLReader* AReader, bool APositions)
{
  TVYRXMLNodeData* node = AReader->CurrentNode();
  std::string line = XMLNodeTypeName(node->NodeType);
  if (!AReader->GetName().empty())
    line += " " + XMLEscape(AReader->GetName());
  if (APositions)
    line += "@" + std::to_string(node->LineInfo.LineNumber) + ":" + std::to_string(node->LineInfo.LinePosition);
  if (node->NodeType == TVYRXMLNodeType::Element || node->NodeType == TVYRXMLNodeType::XmlDeclaration)
  {
    if (node->GetIsEmptyElement())
      line += " /";
    std::string attrs;
    while (AReader->MoveToNextAttribute())
    {
      TVYRXMLNodeData* a = AReader->CurrentNode();
      attrs += (attrs.empty() ? "" : " ") + XMLEscape(AReader->GetName()) + "=" + XMLEscape(a->GetStringValue());
      if (APositions)
        attrs += "@" + std::to_string(a->LineInfo.LineNumber) + ":" + std::to_string(a->LineInfo.LinePosition);
    }
    AReader->MoveToElement();
    if (!attrs.empty())
      line += " [" + attrs + "]";
  }
  else if (node->NodeType != TVYRXMLNodeType::EndElement)
  {
    // Text longer than what the reader holds is reported with its first piece: complete it.
    if (node->NodeType == TVYRXMLNodeType::Text || node->NodeType == TVYRXMLNodeType::Whitespace ||
        node->NodeType == TVYRXMLNodeType::SignificantWhitespace)
      AReader->GetText();
    line += "=" + XMLEscape(AReader->GetValue());
  }
  return line;
}

// Every node of the document, one per line ("| " between them).
inline std::string DumpXML(const std::string& ABytes, const TVYRXMLReaderSettings& ASettings,
                           std::vector<int32_t> AChunks = {}, bool APositions = false)
{
  TXMLTestStream stream(ABytes, std::move(AChunks));
  TVYRXMLReader* reader = ASettings.CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  std::string r;
  while (reader->Read())
    r += (r.empty() ? "" : " | ") + DumpXMLNode(reader, APositions);
  return r;
}

inline std::string DumpXML(const std::string& ABytes)
{
  return DumpXML(ABytes, TVYRXMLReaderSettings::Default());
}

// The message of the EVYRXMLException that reading the whole document raises ("" when none).
inline std::string XMLErrorOf(const std::string& ABytes, const TVYRXMLReaderSettings& ASettings,
                              std::vector<int32_t> AChunks = {})
{
  TXMLTestStream stream(ABytes, std::move(AChunks));
  TVYRXMLReader* reader = nullptr;
  try
  {
    reader = ASettings.CreateReader(&stream);
    TFreeGuard<TVYRXMLReader> guard(reader);
    while (reader->Read())
    {
    }
  }
  catch (const EVYRXMLException& e)
  {
    return U8(e.Message());
  }
  return "";
}

inline std::string XMLErrorOf(const std::string& ABytes)
{
  return XMLErrorOf(ABytes, TVYRXMLReaderSettings::Default());
}
