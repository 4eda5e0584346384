#include "TestUtils.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "VYR.Hashes.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.Common.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using TBytesVector = std::vector<uint8_t>;

TBytesVector SkinBytes(const wchar_t* AName)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(HInstance, AName, RT_RCDATA));
  const auto* data = static_cast<const uint8_t*>(stream->Memory());
  return TBytesVector(data, data + stream->Size());
}

// A short string: its length byte, then its characters.
TBytesVector Str(const std::string& AText)
{
  TBytesVector result{static_cast<uint8_t>(AText.size())};
  result.insert(result.end(), AText.begin(), AText.end());
  return result;
}

TBytesVector Cat(std::initializer_list<TBytesVector> AParts)
{
  TBytesVector result;
  for (const TBytesVector& part : AParts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

bool Contains(const TBytesVector& AHaystack, const TBytesVector& ANeedle)
{
  return std::search(AHaystack.begin(), AHaystack.end(), ANeedle.begin(), ANeedle.end()) != AHaystack.end();
}

TMemoryStream* StreamOf(const TBytesVector& ABytes)
{
  TMemoryStream* stream = New<TMemoryStream>();
  if (!ABytes.empty())
    stream->WriteBuffer(ABytes.data(), ABytes.size());
  stream->SetPosition(0);
  return stream;
}

TBytesVector BytesOf(TMemoryStream* AStream)
{
  const auto* data = static_cast<const uint8_t*>(AStream->Memory());
  return TBytesVector(data, data + AStream->Size());
}

// Counts the updates a collection's listener hears.
class TUpdateListener : public TVYRUnknownObject, public IVYRUpdateLock
{
  VYR_CLASS(TUpdateListener, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRUpdateLock)
  VYR_INTERFACES_END
public:
  int32_t Begins = 0;
  int32_t Ends = 0;
  void BeginUpdate() override { ++Begins; }
  void EndUpdate() override { ++Ends; }
};
VYR_IMPLEMENT_CLASS(TUpdateListener, TVYRUnknownObject)

// The owner of a style: counts what the style reports.
class TStyleOwner : public TVYRUnknownPersistent, public IVYRResourceChangeListener
{
  VYR_CLASS(TStyleOwner, TVYRUnknownPersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACES_END
public:
  int32_t StyleReports = 0;
  int32_t OtherReports = 0;
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override
  {
    if (ASender && ASender->InheritsFrom(TVYRStyle::StaticClass()) && !AResource)
      ++StyleReports;
    else
      ++OtherReports;
  }
};
VYR_IMPLEMENT_CLASS(TStyleOwner, TVYRUnknownPersistent)

// A label's colours, declared as the label style declares them.
class TTestLabelStyle : public TVYRStyle
{
  VYR_CLASS(TTestLabelStyle, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  std::vector<uint64_t> Reports;

  TVYRResourceColor* ColorText() { return GetColor(4); }
  TVYRResourceColor* ColorContent() { return GetColor(0); }

  VYR_PUBLISHED_BEGIN(TTestLabelStyle)
    VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PUBLISHED_END

protected:
  void InitializeResources() override
  {
    const wchar_t* ids[] = {L"Labels.Colors.Background", L"Labels.Colors.Line1", L"Labels.Colors.Line2",
        L"Labels.Colors.TextShadow", L"Labels.Colors.Text", L"Labels.Colors.TextDisabled",
        L"Labels.Colors.TextHyperlink"};
    for (int32_t i = 0; i < 7; ++i)
      GetColor(i)->InitailizeDefaults(ids[i], i < 3);
  }
  void DoChanged(const TVYRPersistentChanges& AChanges) override
  {
    Reports.push_back(AChanges.LowBits());
    TVYRStyle::DoChanged(AChanges);
  }
};
VYR_IMPLEMENT_CLASS(TTestLabelStyle, TVYRStyle)

// A style with its owner for the scope of a test.
struct TStyled
{
  TFreeGuard<TStyleOwner> Owner{New<TStyleOwner>()};
  TFreeGuard<TTestLabelStyle> Style{New<TTestLabelStyle>(static_cast<TPersistent*>(Owner.Get()))};
};

// Restores the settings a test changes.
struct TSettingsRestore
{
  ~TSettingsRestore()
  {
    TVYRApplication::SetDarkMode(TVYRBoolean::Default);
    vyOSSetVersionOverride(nullptr);
  }
};

std::string Hex(const TBytesVector& ABytes)
{
  return U8(TVYRHashSHA256::Calculate(ABytes.data(), static_cast<uint32_t>(ABytes.size())).AsString());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The default skins as the library carries them

TEST(DefaultSkinStream, LightSkinLayout)
{
  TBytesVector light = SkinBytes(L"VYRDEFAULTSKIN");
  TBytesVector head = Cat({{0x54, 0x50, 0x46, 0x30}, Str("TVYRRootResourceCollectionImpl"), {0x00}, Str("Items"),
      {0x0E, 0x01}, Str("ID"), {0x06}, Str("Calendar.Colors.TextDay"), Str("ResourceClassName"), {0x06},
      Str("TVYRResourceColor"), Str("Resource.Value"), {0x07}, Str("claBlack"), {0x00}});
  ASSERT_GE(light.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), light.begin()));
  TBytesVector tail(light.end() - 3, light.end());
  EXPECT_EQ((TBytesVector{0, 0, 0}), tail);

  TBytesVector borders = Cat({Str("Popup.Margins.Borders"), Str("ResourceClassName"), {0x06}, Str("TVYRResourceMargins"),
      Str("Resource.Bottom"), {0x02, 0x02}, Str("Resource.Left"), {0x02, 0x02}, Str("Resource.Right"), {0x02, 0x02},
      Str("Resource.Top"), {0x02, 0x02}, {0x00}});
  EXPECT_TRUE(Contains(light, borders));
  TBytesVector disabled = Cat({Str("Common.Fonts.Disabled"), Str("ResourceClassName"), {0x06}, Str("TVYRResourceFont"),
      Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default"), Str("Resource.Color"), {0x07}, Str("claGray"),
      Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default"), {0x00}});
  EXPECT_TRUE(Contains(light, disabled));
}

TEST(DefaultSkinStream, StreamsMatchTheManifest)
{
  std::ifstream manifest(QUVO_SOURCE_DIR "/tools/skingen/DefaultSkins.sha256");
  ASSERT_TRUE(manifest.good());
  std::map<std::string, std::string> expected;
  for (std::string digest, name; manifest >> digest >> name;)
    expected[name] = digest;
  EXPECT_EQ(expected["VYRDEFAULTSKIN"], Hex(SkinBytes(L"VYRDEFAULTSKIN")));
  EXPECT_EQ(expected["VYRDEFAULTSKIN_DARK"], Hex(SkinBytes(L"VYRDEFAULTSKIN_DARK")));
}

TEST(DefaultSkinStream, ItemCountsAndRoundTrip)
{
  struct TCase
  {
    const wchar_t* Name;
    int32_t Items;
  } cases[] = {{L"VYRDEFAULTSKIN", 132}, {L"VYRDEFAULTSKIN_DARK", 144}};
  for (const TCase& c : cases)
  {
    TBytesVector skin = SkinBytes(c.Name);
    TFreeGuard<TVYRRootResourceCollectionImpl> root(New<TVYRRootResourceCollectionImpl>(nullptr));
    TFreeGuard<TMemoryStream> in(StreamOf(skin));
    root->LoadFromStream(in.Get());
    EXPECT_EQ(c.Items, root->Items()->Count());
    // The library's own writer gives the same bytes back.
    TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
    root->SaveToStream(out.Get());
    EXPECT_TRUE(BytesOf(out.Get()) == skin) << U8(c.Name);
  }
}

TEST(DefaultSkinStream, EveryPrefixFailsToRead)
{
  TBytesVector light = SkinBytes(L"VYRDEFAULTSKIN");
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  for (size_t n = 0; n < light.size(); ++n)
  {
    TFreeGuard<TMemoryStream> stream(StreamOf(TBytesVector(light.begin(), light.begin() + n)));
    bool raised = false;
    try
    {
      collection->LoadFromStream(stream.Get());
    }
    catch (const EReadError&)
    {
      raised = true;
    }
    ASSERT_TRUE(raised) << "prefix of " << n << " bytes";
    ASSERT_EQ(0, collection->Items()->Count());
  }
}

TEST(DefaultSkinStream, FailedLoadLeavesTheCollectionEmpty)
{
  TBytesVector light = SkinBytes(L"VYRDEFAULTSKIN");
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  collection->Items()->AddColor(L"Kept.Before", clRed);
  TFreeGuard<TUpdateListener> listener(New<TUpdateListener>());
  collection->ListenerAdd(static_cast<IVYRUpdateLock*>(listener.Get()));
  TFreeGuard<TMemoryStream> stream(StreamOf(TBytesVector(light.begin(), light.begin() + light.size() / 2)));
  EXPECT_THROW(collection->LoadFromStream(stream.Get()), EReadError);
  EXPECT_EQ(0, collection->Items()->Count());
  EXPECT_GT(listener->Begins, 0);
  EXPECT_EQ(listener->Begins, listener->Ends);
  collection->ListenerRemove(static_cast<IVYRUpdateLock*>(listener.Get()));
}

TEST(DefaultSkinStream, ClassThatIsNoResourceFails)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TFreeGuard<TWriter> writer(New<TWriter>(stream.Get()));
    writer->WriteSignature();
    writer->WriteStr(L"TVYRRootResourceCollectionImpl");
    writer->WriteStr(String());
    writer->WriteStr(L"Items");
    writer->WriteValue(vaCollection);
    writer->WriteListBegin();
    writer->WriteStr(L"ID");
    writer->WriteString(L"Buttons.Glyph");
    writer->WriteStr(L"ResourceClassName");
    writer->WriteString(L"TVYRGlyph");
    writer->WriteListEnd();
    writer->WriteListEnd();
    writer->WriteListEnd();
    writer->WriteListEnd();
  }
  stream->SetPosition(0);
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  ExpectRaises<EInvalidCast>([&] { collection->LoadFromStream(stream.Get()); }, L"The TVYRGlyph is not valid resource");
  EXPECT_EQ(0, collection->Items()->Count());

  // Short names find the registered classes; anything else is refused.
  TVYRResourceCollectionItem* item = static_cast<TVYRResourceCollectionItem*>(collection->Items()->Add());
  item->SetResourceClassName(L"Color");
  EXPECT_TRUE(item->Resource()->InheritsFrom(TVYRResourceColor::StaticClass()));
  EXPECT_EQ(L"Color - ", item->DisplayName());
  ExpectRaises<EInvalidCast>([&] { item->SetResourceClassName(L"TVYRStyle"); }, L"The TVYRStyle is not valid resource");
}

// ---------------------------------------------------------------------------------------------
// Resources

TEST(StyleResource, ColorOpacityLinkAndReset)
{
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  TVYRResourceColor* master = collection->Items()->Add<TVYRResourceColor>(L"Test.Colors.Master");
  master->SetValue(0xFF000000);
  TVYRResourceColor* color = collection->Items()->Add<TVYRResourceColor>(L"Test.Colors.Slave");
  color->InitailizeDefaults(L"Test.Colors.Master", true);
  EXPECT_EQ(master, color->Master());
  color->SetOpacity(128);
  EXPECT_EQ(0x80000000u, color->GetValue());
  color->SetOpacity(255);
  {
    TFreeGuard<TVYRResourceColor> plain(New<TVYRResourceColor>(nullptr));
    plain->SetValue(0xFF000000);
    plain->SetOpacity(128);
    EXPECT_EQ(0x80000000u, plain->GetValue());
    EXPECT_EQ(L"80000000 (50%)", plain->ToString());
  }

  // Setting a value, even the same one, breaks the link; Reset links again.
  color->SetValue(color->GetValue());
  EXPECT_TRUE(color->ID().empty());
  EXPECT_EQ(nullptr, color->Master());
  color->Reset();
  EXPECT_EQ(L"Test.Colors.Master", color->ID());
  EXPECT_EQ(master, color->Master());
  EXPECT_EQ(0xFF000000u, color->GetValue());
  // A master's change reaches the linked colour through its cache.
  master->SetValue(0xFF123456);
  EXPECT_EQ(0xFF123456u, color->GetValue());
}

TEST(StyleResource, FontSizeAndTargetDpi)
{
  TFreeGuard<TVYRResourceFont> font(New<TVYRResourceFont>(nullptr));
  font->SetSize(9);
  EXPECT_EQ(-12, font->Height());
  font->SetHeight(-13);
  EXPECT_EQ(10, font->Size());
  const std::pair<int32_t, int32_t> dpis[] = {{50, 96}, {1000, 480}, {144, 144}};
  for (const auto& dpi : dpis)
  {
    font->SetTargetDPI(dpi.first);
    EXPECT_EQ(dpi.second, font->TargetDPI());
  }
}

TEST(StyleResource, CycleOfLinksResolvesNothing)
{
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  auto* a = static_cast<TVYRResourceColor*>(collection->Items()->AddRemap(L"Test.A", L"Test.B", TVYRResourceColor::StaticClass()));
  auto* b = static_cast<TVYRResourceColor*>(collection->Items()->AddRemap(L"Test.B", L"Test.A", TVYRResourceColor::StaticClass()));
  collection->ResourceChanged(nullptr);
  EXPECT_FALSE(a->Master() && b->Master());
  EXPECT_EQ(TAlphaColorHelper::Default, a->GetValue());
  EXPECT_EQ(TAlphaColorHelper::Default, b->GetValue());
}

// ---------------------------------------------------------------------------------------------
// Styles and collections

TEST(StyleResolution, DarkModeSwitchesTheSkin)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TStyled styled;
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  EXPECT_EQ(L"Labels.Colors.Text", styled.Style->ColorText()->ID());
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  EXPECT_EQ(0xFFFFFFFFu, styled.Style->ColorText()->GetValue());
  EXPECT_EQ(1, styled.Owner->StyleReports);
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResolution, MasterCollectionChain)
{
  TFreeGuard<TVYRResourceCollection> b(New<TVYRResourceCollection>(nullptr));
  b->Items()->AddRemap(L"Labels.Colors.Text", L"Common.Colors.Text", TVYRResourceColor::StaticClass());
  TStyled styled;
  styled.Style->SetCollection(b.Get());
  {
    TFreeGuard<TVYRResourceCollection> a(New<TVYRResourceCollection>(nullptr));
    a->Items()->Add<TVYRResourceColor>(L"Common.Colors.Text")->SetValue(0xFFFF0000);
    b->SetMasterCollection(a.Get());
    EXPECT_EQ(0xFFFF0000u, styled.Style->ColorText()->GetValue());
    // A chain of masters that leads back is refused.
    ExpectRaises<EInvalidOperation>([&] { a->SetMasterCollection(b.Get()); },
        L"A master collection must not lead back to the collection itself");
    ExpectRaises<EInvalidOperation>([&] { b->SetMasterCollection(b.Get()); },
        L"A master collection must not lead back to the collection itself");
  }
  EXPECT_EQ(nullptr, b->MasterCollection());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  // Without the collection the root answers again; a freed collection lets go of its styles.
  styled.Style->SetCollection(nullptr);
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResolution, ItemSkipsItself)
{
  TFreeGuard<TVYRResourceCollection> c(New<TVYRResourceCollection>(nullptr));
  TVYRResource* self = c->Items()->AddRemap(L"Labels.Colors.Text", L"Labels.Colors.Text", TVYRResourceColor::StaticClass());
  ASSERT_NE(nullptr, self->Master());
  EXPECT_NE(self, self->Master());
  TStyled styled;
  styled.Style->SetCollection(c.Get());
  EXPECT_EQ(self, styled.Style->ColorText()->Master());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  c.Release()->Free();
  EXPECT_EQ(nullptr, styled.Style->Collection());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResolution, TargetDpiAndScale)
{
  TStyled styled;
  styled.Style->ColorText();
  styled.Style->Reports.clear();
  styled.Style->SetTargetDPI(144);
  std::vector<uint64_t> layout = {TVYRPersistentChanges{apcLayout}.LowBits()};
  EXPECT_EQ(layout, styled.Style->Reports);
  EXPECT_EQ(1, styled.Owner->StyleReports);
  EXPECT_EQ(15, styled.Style->Scale(10));
  styled.Style->EnumResources([](TVYRResource* AResource) { EXPECT_EQ(144, AResource->TargetDPI()); });
}

TEST(StyleResolution, AssignAndReset)
{
  TStyled source;
  source.Style->ColorContent()->SetValue(0xFF00FF00);
  TStyled target;
  target.Style->Assign(source.Style.Get());
  EXPECT_EQ(0xFF00FF00u, target.Style->ColorContent()->GetValue());
  EXPECT_EQ(L"Labels.Colors.Text", target.Style->ColorText()->ID());
  EXPECT_TRUE(target.Style->IsColorStored(4));
  target.Style->Reset();
  EXPECT_FALSE(target.Style->IsColorStored(0));
  EXPECT_FALSE(target.Style->IsColorStored(4));
  EXPECT_EQ(0xFFFFFFFFu, target.Style->ColorContent()->GetValue());
}

TEST(StyleResolution, Windows11Variants)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  struct TCase
  {
    int32_t Build;
    int32_t Border;
    int32_t Radius;
  } cases[] = {{22000, 6, 7}, {19041, 2, 0}};
  for (const TCase& c : cases)
  {
    TVYROSVersion version{10, 0, c.Build};
    vyOSSetVersionOverride(&version);
    TVYRRootResourceCollectionImpl* root = TVYRRootResourceCollection::GetInstance();
    root->ReloadDefaultSkin();
    auto* borders = static_cast<TVYRResourceMargins*>(root->Items()->GetResource(L"Popup.Margins.Borders"));
    auto* radius = static_cast<TVYRResourceInteger*>(root->Items()->GetResource(L"Popup.Margins.CornerRadius"));
    ASSERT_TRUE(borders && radius);
    EXPECT_EQ(c.Border, borders->Left());
    EXPECT_EQ(c.Border, borders->Top());
    EXPECT_EQ(c.Border, borders->Right());
    EXPECT_EQ(c.Border, borders->Bottom());
    EXPECT_EQ(c.Radius, radius->GetValue());
  }
  vyOSSetVersionOverride(nullptr);
  TVYRRootResourceCollection::GetInstance()->ReloadDefaultSkin();
}

TEST(StyleResolution, ColorSchemaRecoloursTheRootInPlace)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TVYRRootResourceCollectionImpl* root = TVYRRootResourceCollection::GetInstance();
  auto* hyperlink = static_cast<TVYRResourceColor*>(root->Items()->GetResource(L"Common.Colors.Hyperlink"));
  auto* linked = static_cast<TVYRResourceColor*>(root->Items()->GetResource(L"Labels.Colors.TextHyperlink"));
  ASSERT_TRUE(hyperlink && linked);
  EXPECT_EQ(0xFFD96300u, hyperlink->GetValue());
  TVYRApplication::SetColorSchema(TVYRColorSchema::Create(128, 100));
  // Recoloured in place: the same objects, a new hue, and links follow their master.
  EXPECT_EQ(hyperlink, root->Items()->GetResource(L"Common.Colors.Hyperlink"));
  EXPECT_NE(0xFFD96300u, hyperlink->GetValue());
  EXPECT_EQ(hyperlink->GetValue(), linked->GetValue());
  TVYRApplication::SetColorSchema(TVYRColorSchema::Default());
  EXPECT_EQ(0xFFD96300u, hyperlink->GetValue());
  EXPECT_EQ(0xFFD96300u, linked->GetValue());
}

TEST(StyleResolution, FontsResolveAttributeByAttribute)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TVYRRootResourceCollectionImpl* root = TVYRRootResourceCollection::GetInstance();
  auto* disabled = static_cast<TVYRResourceFont*>(root->Items()->GetResource(L"Popup.Fonts.Disabled"));
  auto* bold = static_cast<TVYRResourceFont*>(root->Items()->GetResource(L"Docking.Fonts.Header"));
  ASSERT_TRUE(disabled && bold);
  // Two links down to "Common.Fonts.Default", which has no attributes: the default font.
  EXPECT_EQ(0xFF808080u, disabled->Color());
  EXPECT_EQ(TVYRApplication::GetDefaultFont()->Name(), disabled->Name());
  EXPECT_TRUE(bold->Style().Contains(fsBold));
  EXPECT_EQ(TAlphaColorHelper::Default, bold->Color());
  // A font of a style linked to it takes its own colour and the rest from the master.
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  auto* font = collection->Items()->Add<TVYRResourceFont>(L"Test.Fonts.Own");
  font->SetID(L"Docking.Fonts.Header");
  font->SetColor(0xFF00FF00);
  EXPECT_EQ(0xFF00FF00u, font->Color());
  EXPECT_TRUE(font->Style().Contains(fsBold));
  EXPECT_EQ(bold->Height(), font->Height());
  font->SetAssignedValues(TVYRResourceFontAssignedValues());
  EXPECT_EQ(TAlphaColorHelper::Default, font->Color());
}

TEST(StyleResource, PreviewShowsTheColour)
{
  TFreeGuard<TVYRResourceColor> color(New<TVYRResourceColor>(nullptr));
  color->SetValue(0xFFFF0000);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetSize(120, 20);
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(TRect(0, 0, 120, 20));
  color->DrawPreview(canvas, TRect(0, 0, 120, 20));
  EXPECT_EQ(static_cast<COLORREF>(RGB(255, 0, 0)), GetPixel(canvas->Handle(), 10, 10));
  // The text stands beside the swatch.
  bool text = false;
  for (int x = 24; x < 118 && !text; ++x)
    for (int y = 2; y < 18 && !text; ++y)
      text = GetPixel(canvas->Handle(), x, y) != RGB(255, 255, 255);
  EXPECT_TRUE(text);
}

TEST(RootCollection, SetsTheLibrarysCursors)
{
  ASSERT_NE(nullptr, TVYRRootResourceCollection::GetInstance());
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)), Screen->Cursors(crHandPoint));
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)), Screen->Cursors(crHSplit));
  HMODULE ole = GetModuleHandleW(L"ole32.dll");
  if (HCURSOR drag = ole ? LoadCursorW(ole, MAKEINTRESOURCEW(3)) : nullptr)
    EXPECT_EQ(drag, Screen->Cursors(crDrag));
}
