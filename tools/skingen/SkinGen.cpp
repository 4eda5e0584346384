// Writes the default skins' component streams (light and dark) with the class library's writer:
// SkinGen <light file> <dark file>. The build runs it under Wine whenever the table changes and
// compiles the two streams into the library as the data resources VYRDEFAULTSKIN and
// VYRDEFAULTSKIN_DARK.
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "System.SysUtils.h"

#include <cstdio>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace
{
enum TSkinKind { skColor, skFont, skMargins, skInteger };

struct TSkinItem
{
  const char* ID;
  TSkinKind Kind;
  // nullptr: the skin has no such item.
  const char* Light;
  const char* Dark;
};

const TSkinItem Items[] = {
#include "SkinTable.inc"
};

// The colour names the skins use; every other value is written as "x" and eight hex digits.
const struct
{
  uint32_t Value;
  const wchar_t* Name;
} ColorNames[] = {
    {0xFF000000, L"claBlack"}, {0xFF808080, L"claGray"},   {0xFF800000, L"claMaroon"},
    {0xFF000080, L"claNavy"},  {0x00000000, L"claNull"},   {0xFFC0C0C0, L"claSilver"},
    {0xFFFFFFFF, L"claWhite"}, {0xFFF5F5F5, L"claWhitesmoke"}, {0xFFFFFF00, L"claYellow"},
};

String Wide(const std::string& AText)
{
  return String(AText.begin(), AText.end());
}

String ColorIdent(const std::string& AHex)
{
  uint32_t value = static_cast<uint32_t>(std::stoul(AHex, nullptr, 16));
  for (const auto& name : ColorNames)
    if (name.Value == value)
      return name.Name;
  return L"x" + Wide(AHex);
}

std::vector<std::string> Tokens(const char* AText)
{
  std::vector<std::string> result;
  std::istringstream in(AText);
  for (std::string token; in >> token;)
    result.push_back(token);
  return result;
}

const wchar_t* ClassName(TSkinKind AKind)
{
  switch (AKind)
  {
  case skColor:
    return L"TVYRResourceColor";
  case skFont:
    return L"TVYRResourceFont";
  case skMargins:
    return L"TVYRResourceMargins";
  default:
    return L"TVYRResourceInteger";
  }
}

void WriteItem(TWriter* AWriter, const TSkinItem& AItem, const char* AValue)
{
  AWriter->WriteListBegin();
  AWriter->WriteStr(L"ID");
  AWriter->WriteString(Wide(AItem.ID));
  AWriter->WriteStr(L"ResourceClassName");
  AWriter->WriteString(ClassName(AItem.Kind));
  std::vector<std::string> tokens = Tokens(AValue);
  String link;
  for (const std::string& token : tokens)
    if (token[0] == '@')
      link = Wide(token.substr(1));
  switch (AItem.Kind)
  {
  case skColor:
    if (!link.empty())
    {
      AWriter->WriteStr(L"Resource.ID");
      AWriter->WriteString(link);
    }
    else if (!tokens.empty())
    {
      AWriter->WriteStr(L"Resource.Value");
      AWriter->WriteIdent(ColorIdent(tokens[0]));
    }
    break;
  case skFont:
    if (!link.empty())
    {
      AWriter->WriteStr(L"Resource.ID");
      AWriter->WriteString(link);
    }
    for (const std::string& token : tokens)
      if (token != "bold" && token[0] != '@')
      {
        AWriter->WriteStr(L"Resource.Color");
        AWriter->WriteIdent(ColorIdent(token));
      }
    for (const std::string& token : tokens)
      if (token == "bold")
      {
        AWriter->WriteStr(L"Resource.Style");
        AWriter->WriteValue(vaSet);
        AWriter->WriteStr(L"fsBold");
        AWriter->WriteStr(String());
      }
    // A linked font carries its ID once more, as its defined property, after the published ones.
    if (!link.empty())
    {
      AWriter->WriteStr(L"Resource.ID");
      AWriter->WriteString(link);
    }
    break;
  case skMargins:
  {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (std::sscanf(AValue, "%d,%d,%d,%d", &left, &top, &right, &bottom) != 4)
      throw EConvertError(L"Invalid margins of %s", {Wide(AItem.ID)});
    const std::pair<const wchar_t*, int> sides[] = {
        {L"Resource.Bottom", bottom}, {L"Resource.Left", left}, {L"Resource.Right", right}, {L"Resource.Top", top}};
    for (const auto& side : sides)
    {
      AWriter->WriteStr(side.first);
      AWriter->WriteInteger(side.second);
    }
    break;
  }
  case skInteger:
    if (!tokens.empty() && std::stoi(tokens[0]) != 0)
    {
      AWriter->WriteStr(L"Resource.Value");
      AWriter->WriteInteger(std::stoi(tokens[0]));
    }
    break;
  }
  AWriter->WriteListEnd();
}

void WriteSkin(const String& AFileName, bool ADark)
{
  TFreeGuard<TFileStream> stream(New<TFileStream>(AFileName, fmCreate));
  TFreeGuard<TWriter> writer(New<TWriter>(stream.Get()));
  writer->WriteSignature();
  writer->WriteStr(L"TVYRRootResourceCollectionImpl");
  writer->WriteStr(String());
  writer->WriteStr(L"Items");
  writer->WriteValue(vaCollection);
  for (const TSkinItem& item : Items)
    if (const char* value = ADark ? item.Dark : item.Light)
      WriteItem(writer.Get(), item, value);
  writer->WriteListEnd();
  // The end of the root's properties and of its (empty) list of children.
  writer->WriteListEnd();
  writer->WriteListEnd();
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
  if (argc != 3)
  {
    std::fwprintf(stderr, L"Usage: SkinGen <light file> <dark file>\n");
    return 2;
  }
  try
  {
    WriteSkin(argv[1], false);
    WriteSkin(argv[2], true);
  }
  catch (const Exception& e)
  {
    std::fwprintf(stderr, L"SkinGen: %ls\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
