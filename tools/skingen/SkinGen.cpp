// Writes the default skins' component streams (light and dark) with the class library's writer,
// their texture pictures drawn by the generator's own rasteriser and written by the library's
// picture-set writer: SkinGen <output folder>. Into the folder go DefaultSkin.bin and
// DefaultSkinDark.bin, the manifest DefaultSkins.sha256 (the streams' digests and those of every
// picture's pixels), the review sheet DefaultSkins.contact.bmp and the drag cursors
// DragLink.cur and DragRemove.cur, and one picture-set stream "<ID>.bin" per built-in picture set
// (SkinPictures.cpp). The build runs it under Wine whenever the tables or the
// sources change and compiles the streams and cursors into the library. Nothing depends on a
// clock, randomness or the platform's drawing: two runs give the same bytes.
#include "SkinCursors.h"
#include "SkinPictures.h"
#include "SkinTextures.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "System.SysUtils.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.Hashes.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace skingen;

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
      if (token != "bold" && token != "once" && token[0] != '@')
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
    // A linked font carries its ID once more, as its defined property, after the published ones
    // (not every font of the skins does).
    if (!link.empty() && std::find(tokens.begin(), tokens.end(), "once") == tokens.end())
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

// A colour item of the skin with its links followed.
TArgb SkinColor(const char* AID, bool ADark, int32_t ADepth = 0)
{
  for (const TSkinItem& item : Items)
  {
    const char* value = ADark ? item.Dark : item.Light;
    if (item.Kind != skColor || !value || std::string(item.ID) != AID)
      continue;
    std::vector<std::string> tokens = Tokens(value);
    if (tokens.empty())
      break;
    if (tokens[0][0] == '@' && ADepth < 16)
      return SkinColor(tokens[0].c_str() + 1, ADark, ADepth + 1);
    return static_cast<TArgb>(std::stoul(tokens[0], nullptr, 16));
  }
  throw std::runtime_error(std::string("the skin has no colour ") + AID);
}

// One drawn picture: premultiplied BGRA, frames stacked as the layout says.
struct TPicture
{
  std::string Name;
  int32_t Dpi;
  int32_t FrameWidth;
  int32_t FrameHeight;
  TRaster Pixels;
};

// Checks what stretching needs of a picture with margins: every row of the left and right
// bands is the same across the centre section, every column of the top and bottom bands too.
void CheckBands(const TTexture& ATexture, const TPicture& APicture)
{
  const TGeometry& g = ATexture.Geometry;
  if (g.Stretch != stStretch)
    return;
  const int32_t l = g.Margins[0], t = g.Margins[1], r = g.Margins[2], b = g.Margins[3];
  const int32_t w = APicture.FrameWidth, h = APicture.FrameHeight;
  for (int32_t f = 0; f < g.Frames; ++f)
  {
    int32_t ox = g.Vertical ? 0 : f * w, oy = g.Vertical ? f * h : 0;
    auto px = [&](int32_t x, int32_t y) { return APicture.Pixels.Pixel(ox + x, oy + y); };
    for (int32_t y = t; y < h - b; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((x < l || x >= w - r) && px(x, y) != px(x, t))
          throw std::runtime_error(ATexture.ID + ": a side band changes along the centre section");
    for (int32_t x = l; x < w - r; ++x)
      for (int32_t y = 0; y < h; ++y)
        if ((y < t || y >= h - b) && px(x, y) != px(l, y))
          throw std::runtime_error(ATexture.ID + ": a top or bottom band changes along the centre section");
  }
}

TPicture DrawPicture(const TTexture& ATexture, int32_t ADpi, bool ADark)
{
  const TGeometry& g = ATexture.Geometry;
  // A picture that is not scalable is drawn at its own size at every DPI.
  int32_t fw = ATexture.Scalable ? DpiApply(g.Width, ADpi) : g.Width;
  int32_t fh = ATexture.Scalable ? DpiApply(g.Height, ADpi) : g.Height;
  TPicture picture{ATexture.ID + "@" + std::to_string(ADpi), ADpi, fw, fh,
      TRaster(g.Vertical ? fw : fw * g.Frames, g.Vertical ? fh * g.Frames : fh)};
  TColorLookup color = [ADark](const char* AID) { return SkinColor(AID, ADark); };
  for (int32_t f = 0; f < g.Frames; ++f)
  {
    TRaster frame(fw, fh);
    DrawFrame(ATexture, ADpi, f, frame, color, ADark);
    picture.Pixels.Blit(frame, g.Vertical ? 0 : f * fw, g.Vertical ? f * fh : 0);
  }
  CheckBands(ATexture, picture);
  return picture;
}

// The library's picture of the pixels, with the texture's geometry.
TVYRSkinImageSetItem* MakeItem(const TTexture& ATexture, const TPicture& APicture)
{
  const TGeometry& g = ATexture.Geometry;
  TFreeGuard<TVYRSkinImageSetItem> item(New<TVYRSkinImageSetItem>(APicture.Dpi));
  {
    // The pixels reach the picture as premultiplied 32-bit bitmap bits.
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(APicture.Pixels.Width(), APicture.Pixels.Height());
    bitmap->SetAlphaFormat(afPremultiplied);
    const std::vector<uint32_t>& pixels = APicture.Pixels.Pixels();
    vySetBitmapBits(bitmap.Get(), reinterpret_cast<const TVYRPixel32*>(pixels.data()), int64_t(pixels.size()));
    item->LoadFromBitmap(bitmap.Get());
  }
  auto scaled = [&](const int32_t* ASides) {
    int32_t dpi = ATexture.Scalable ? APicture.Dpi : 96;
    return TRect(DpiApply(ASides[0], dpi), DpiApply(ASides[1], dpi), DpiApply(ASides[2], dpi), DpiApply(ASides[3], dpi));
  };
  item->SetLayout(g.Vertical ? ilVertical : ilHorizontal);
  item->SetFrameCount(g.Frames);
  item->SetMargins(scaled(g.Margins));
  item->SetContentOffsets(scaled(g.Content));
  item->SetStretchMode(g.Stretch == stStretch ? isStretch : isCenter);
  item->SetAllowColoration(true);
  return item.Release();
}

String Digest(const void* AData, size_t ASize)
{
  return TVYRHashSHA256::Calculate(AData, static_cast<uint32_t>(ASize)).AsString();
}

// What a run writes besides the streams.
struct TOutput
{
  std::vector<std::pair<String, String>> Manifest;
  std::vector<TPicture> Sheet;
};

void WriteTexture(TWriter* AWriter, const TTexture& ATexture, bool ADark, const String& ASkin, TOutput& AOutput)
{
  AWriter->WriteListBegin();
  AWriter->WriteStr(L"ID");
  AWriter->WriteString(Wide(ATexture.ID));
  AWriter->WriteStr(L"ResourceClassName");
  AWriter->WriteString(L"TVYRResourceTexture");
  if (!ATexture.Scalable)
  {
    AWriter->WriteStr(L"Resource.Scalable");
    AWriter->WriteIdent(L"False");
  }
  if (!ATexture.Link.empty())
  {
    AWriter->WriteStr(L"Resource.ID");
    AWriter->WriteString(Wide(ATexture.Link));
    AWriter->WriteListEnd();
    return;
  }
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  if (ATexture.NoPixels)
    AOutput.Manifest.emplace_back(Digest(nullptr, 0), ASkin + L":" + Wide(ATexture.ID) + L"@96");
  else
    for (int32_t dpi : ATexture.Geometry.Dpis)
    {
      TPicture picture = DrawPicture(ATexture, dpi, ADark);
      const std::vector<uint32_t>& pixels = picture.Pixels.Pixels();
      AOutput.Manifest.emplace_back(Digest(pixels.data(), pixels.size() * 4), ASkin + L":" + Wide(picture.Name));
      set->Add(MakeItem(ATexture, picture));
      AOutput.Sheet.push_back(std::move(picture));
    }
  TFreeGuard<TMemoryStream> data(New<TMemoryStream>());
  set->SaveToStream(data.Get());
  AWriter->WriteStr(L"Resource.Data");
  AWriter->WriteBinary(data->Memory(), data->Size());
  AWriter->WriteListEnd();
}

void WriteSkin(const String& AFileName, bool ADark, TOutput& AOutput)
{
  const String skin = ADark ? L"VYRDEFAULTSKIN_DARK" : L"VYRDEFAULTSKIN";
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TFreeGuard<TWriter> writer(New<TWriter>(stream.Get()));
    writer->WriteSignature();
    writer->WriteStr(L"TVYRRootResourceCollectionImpl");
    writer->WriteStr(String());
    writer->WriteStr(L"Items");
    writer->WriteValue(vaCollection);
    for (const TSkinItem& item : Items)
      if (const char* value = ADark ? item.Dark : item.Light)
        WriteItem(writer.Get(), item, value);
    // The textures follow the other items.
    for (const TTexture& texture : TextureTable(ADark))
      WriteTexture(writer.Get(), texture, ADark, skin, AOutput);
    writer->WriteListEnd();
    // The end of the root's properties and of its (empty) list of children.
    writer->WriteListEnd();
    writer->WriteListEnd();
  }
  stream->SaveToFile(AFileName);
  AOutput.Manifest.emplace(AOutput.Manifest.begin() + (ADark ? 1 : 0), Digest(stream->Memory(), size_t(stream->Size())), skin);
}

void WriteFile(const String& AFileName, const std::vector<uint8_t>& ABytes)
{
  TFreeGuard<TFileStream> file(New<TFileStream>(AFileName, fmCreate));
  if (!ABytes.empty())
    file->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
}

void Put32(std::vector<uint8_t>& ABytes, uint32_t AValue)
{
  for (int32_t i = 0; i < 4; ++i)
    ABytes.push_back(uint8_t(AValue >> (8 * i)));
}

// Every picture at every DPI on one sheet, over a light and a dark checker, one row each: a
// bottom-up 32-bit BMP for review, not compiled in.
std::vector<uint8_t> ContactSheet(const std::vector<TPicture>& APictures)
{
  const int32_t gap = 6, columns = 640;
  int32_t width = gap, height = gap, x = gap, rowHeight = 0;
  std::vector<std::pair<int32_t, int32_t>> places;
  for (const TPicture& picture : APictures)
  {
    if (x + picture.Pixels.Width() + gap > columns && x > gap)
    {
      x = gap;
      height += rowHeight + gap;
      rowHeight = 0;
    }
    places.emplace_back(x, height);
    x += picture.Pixels.Width() + gap;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, picture.Pixels.Height());
  }
  height += rowHeight + gap;
  TRaster sheet(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t cx = 0; cx < width; cx += 8)
      sheet.FillPixels(cx, y, cx + 8, y + 1, ((cx / 8 + y / 8) % 2) ? 0xFFDDDDDD : 0xFFAAAAAA);
  for (size_t i = 0; i < APictures.size(); ++i)
    sheet.Blit(APictures[i].Pixels, places[i].first, places[i].second);
  std::vector<uint8_t> bmp = {'B', 'M'};
  const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 4;
  Put32(bmp, 14 + 40 + imageSize);
  Put32(bmp, 0);
  Put32(bmp, 14 + 40);
  Put32(bmp, 40);
  Put32(bmp, uint32_t(width));
  Put32(bmp, uint32_t(height));
  Put32(bmp, 1 | (32 << 16));
  Put32(bmp, 0);
  Put32(bmp, imageSize);
  Put32(bmp, 3780);
  Put32(bmp, 3780);
  Put32(bmp, 0);
  Put32(bmp, 0);
  for (int32_t y = height - 1; y >= 0; --y)
    for (int32_t cx = 0; cx < width; ++cx)
      Put32(bmp, sheet.Pixel(cx, y));
  return bmp;
}

// A built-in picture set: every variant drawn at its own size, written by the library's
// picture-set writer into "<ID>.bin"; the manifest gets the stream's digest under the set's ID,
// then each picture's under "<ID>@<DPI>".
void WritePictureSet(const String& AFolder, const TPictureSet& ASet, TOutput& AOutput)
{
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  std::vector<std::pair<String, String>> pictures;
  for (const TPictureVariant& variant : ASet.Variants)
  {
    TPicture picture{ASet.ID + "@" + std::to_string(variant.Dpi), variant.Dpi, variant.Width, variant.Height,
        TRaster(ASet.Vertical ? variant.Width : variant.Width * ASet.Frames,
            ASet.Vertical ? variant.Height * ASet.Frames : variant.Height)};
    for (int32_t f = 0; f < ASet.Frames; ++f)
    {
      TRaster frame(variant.Width, variant.Height);
      ASet.Draw(f, frame);
      picture.Pixels.Blit(frame, ASet.Vertical ? 0 : f * variant.Width, ASet.Vertical ? f * variant.Height : 0);
    }
    TFreeGuard<TVYRSkinImageSetItem> item(New<TVYRSkinImageSetItem>(variant.Dpi));
    {
      TFreeGuard<TBitmap> bitmap(New<TBitmap>());
      bitmap->SetPixelFormat(pf32bit);
      bitmap->SetSize(picture.Pixels.Width(), picture.Pixels.Height());
      bitmap->SetAlphaFormat(afPremultiplied);
      const std::vector<uint32_t>& pixels = picture.Pixels.Pixels();
      vySetBitmapBits(bitmap.Get(), reinterpret_cast<const TVYRPixel32*>(pixels.data()), int64_t(pixels.size()));
      item->LoadFromBitmap(bitmap.Get());
    }
    item->SetLayout(ASet.Vertical ? ilVertical : ilHorizontal);
    item->SetFrameCount(ASet.Frames);
    item->SetStretchMode(ASet.Stretch == stStretch ? isStretch : isCenter);
    item->SetAllowColoration(true);
    set->Add(item.Release());
    const std::vector<uint32_t>& pixels = picture.Pixels.Pixels();
    pictures.emplace_back(Digest(pixels.data(), pixels.size() * 4), Wide(picture.Name));
    AOutput.Sheet.push_back(std::move(picture));
  }
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  set->SaveToStream(stream.Get());
  stream->SaveToFile(AFolder + L"\\" + Wide(ASet.ID) + L".bin");
  AOutput.Manifest.emplace_back(Digest(stream->Memory(), size_t(stream->Size())), Wide(ASet.ID));
  AOutput.Manifest.insert(AOutput.Manifest.end(), pictures.begin(), pictures.end());
}

void Generate(const String& AFolder)
{
  TOutput output;
  WriteSkin(AFolder + L"\\DefaultSkin.bin", false, output);
  WriteSkin(AFolder + L"\\DefaultSkinDark.bin", true, output);
  for (const TPictureSet& set : PictureSetTable())
    WritePictureSet(AFolder, set, output);
  std::string manifest;
  for (const auto& line : output.Manifest)
    manifest += StringToUTF8(line.first) + " " + StringToUTF8(line.second) + "\n";
  WriteFile(AFolder + L"\\DefaultSkins.sha256", std::vector<uint8_t>(manifest.begin(), manifest.end()));
  WriteFile(AFolder + L"\\DefaultSkins.contact.bmp", ContactSheet(output.Sheet));
  WriteFile(AFolder + L"\\DragLink.cur", DragCursor(false));
  WriteFile(AFolder + L"\\DragRemove.cur", DragCursor(true));
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
  if (argc != 2)
  {
    std::fwprintf(stderr, L"Usage: SkinGen <output folder>\n");
    return 2;
  }
  try
  {
    Generate(argv[1]);
  }
  catch (const Exception& e)
  {
    std::fwprintf(stderr, L"SkinGen: %ls\n", e.Message().c_str());
    return 1;
  }
  catch (const std::exception& e)
  {
    std::fwprintf(stderr, L"SkinGen: %hs\n", e.what());
    return 1;
  }
  return 0;
}
