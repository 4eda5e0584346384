// The XML document's compact binary form: saving and loading a document of 100,000 nodes as
// SXML, against saving and loading the same document as XML text.
#include "BenchCommon.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.Utils.Stream.h"

namespace
{
constexpr int32_t GroupCount = 1000;
constexpr int32_t ItemCount = 99;

// 100,000 nodes: a root, 1,000 groups of 99 items, each item with three attributes and a value.
TVYRXMLDocument* MakeDocument()
{
  TVYRXMLDocument* doc = New<TVYRXMLDocument>();
  TVYRXMLNode* root = doc->Add(L"library");
  for (int32_t g = 0; g < GroupCount; ++g)
  {
    TVYRXMLNode* group = root->Add(L"group");
    group->Attributes()->SetValue(L"name", L"Group " + IntToStr(g));
    for (int32_t i = 0; i < ItemCount; ++i)
    {
      TVYRXMLNode* item = group->Add(L"item");
      item->Attributes()->SetValueAsInteger(L"id", g * ItemCount + i);
      item->Attributes()->SetValue(L"title", L"Track title number " + IntToStr(i) + L" & more");
      item->Attributes()->SetValueAsDouble(L"gain", -6.5 + i / 10.0);
      item->SetNodeValue(L"C:\\Music\\Artist " + IntToStr(g) + L"\\Album\\" + IntToStr(i) + L".flac");
    }
  }
  return doc;
}

void Measure(const char* ASaveName, const char* ALoadName, TVYRXMLDocument* ADocument)
{
  TVYRAnsiStringStream* binary = New<TVYRAnsiStringStream>();
  TVYRAnsiStringStream* text = New<TVYRAnsiStringStream>();
  auto save = [&](TVYRAnsiStringStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings) {
    AStream->SetSize(0);
    AStream->SetPosition(0);
    ADocument->SaveToStream(AStream, ASettings);
  };
  double binarySave = TimeMs([&] { save(binary, TVYRXMLDocumentFormatSettings::Binary()); });
  double textSave = TimeMs([&] { save(text, TVYRXMLDocumentFormatSettings::Default()); });
  Report(ASaveName, binarySave, textSave);

  TVYRXMLDocument* loaded = New<TVYRXMLDocument>();
  auto load = [&](TVYRAnsiStringStream* AStream) {
    AStream->SetPosition(0);
    loaded->LoadFromStream(AStream);
    KeepAlive(loaded->Count());
  };
  double binaryLoad = TimeMs([&] { load(binary); });
  double textLoad = TimeMs([&] { load(text); });
  Report(ALoadName, binaryLoad, textLoad);
  std::printf("%-48s %12.2f %12.2f  MB (SXML, text)\n", "  sizes", binary->Size() / 1048576.0, text->Size() / 1048576.0);
  if (!loaded->Equals(ADocument))
    std::printf("  the loaded text differs from the document\n");
  loaded->Free();
  text->Free();
  binary->Free();
}
} // namespace

// Ratios below 1: the binary form is faster than the text form.
BENCH(XMLDocumentBinaryVersusText)
{
  TVYRXMLDocument* doc = MakeDocument();
  Measure("XMLDocument SXML save (vs text save)", "XMLDocument SXML load (vs text load)", doc);
  doc->Free();
}
