/*
 * Checks how skin resources are stored, linked, resolved and drawn, from the raw bytes of the two
 * default skins up to styles that report to an owner. The helpers turn a resource into bytes and
 * bytes into a stream, which a collection loads; the tests then look items up by ID and follow
 * their links through collections and master collections to the application-wide root. That root,
 * the dark mode, the colour schema and the Windows version override are shared by the whole
 * process, so a test that changes one puts it back before it ends. A version override takes effect
 * on the root through ReloadDefaultSkin, so it is followed by a reload both when set and when
 * cleared.
 */
#include "TestUtils.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "VYR.Hashes.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using TBytesVector = std::vector<uint8_t>;

// Copies the resource into a vector, so the bytes stay valid after the stream is freed at the end
// of the function.
TBytesVector SkinBytes(const wchar_t* AName)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(HInstance, AName, RT_RCDATA));
  const auto* data = static_cast<const uint8_t*>(stream->Memory());
  return TBytesVector(data, data + stream->Size());
}

// A short string: its length byte, then its characters.
TBytesVector Str(const std::string& AText)
{
  // The length goes into one byte, so AText may have at most 255 characters. "ID" becomes 02 49
  // 44.
  TBytesVector result{static_cast<uint8_t>(AText.size())};
  result.insert(result.end(), AText.begin(), AText.end());
  return result;
}

// Joins the parts in order. A braced part is a list of bytes, not a count and a value: {0x0E,
// 0x01} adds the two bytes 0E 01, not fourteen ones.
TBytesVector Cat(std::initializer_list<TBytesVector> AParts)
{
  TBytesVector result;
  for (const TBytesVector& part : AParts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

// Looks for the needle as one unbroken run of bytes, so a match also proves that nothing stands
// between the parts that Cat joined.
bool Contains(const TBytesVector& AHaystack, const TBytesVector& ANeedle)
{
  return std::search(AHaystack.begin(), AHaystack.end(), ANeedle.begin(), ANeedle.end()) != AHaystack.end();
}

// Returns a new stream that the caller must free. It holds its own copy of the bytes.
TMemoryStream* StreamOf(const TBytesVector& ABytes)
{
  TMemoryStream* stream = New<TMemoryStream>();
  if (!ABytes.empty())
    stream->WriteBuffer(ABytes.data(), ABytes.size());
  // Writing leaves the position at the end; without the rewind a loader would find nothing to
  // read.
  stream->SetPosition(0);
  return stream;
}

// Copies from the stream's memory and ignores its position, so it can be called right after a save
// without a rewind.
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
  // The two counts are kept apart so that a test can tell that updates happened at all and that
  // each one begun was also ended.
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
    // A style reports itself as the sender with no single resource, and that is what StyleReports
    // counts. The sender is tested for null first because InheritsFrom is called on it.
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
  // Takes one entry for each DoChanged, holding the low bits of the change set, so a test can
  // check both how often the style changed and in what way.
  std::vector<uint64_t> Reports;

  // The indices of these accessors are positions in the ids array of InitializeResources: 4 is the
  // text, 0 the background, 1 the first line colour. Reordering that array changes what they
  // return.
  TVYRResourceColor* ColorText() { return GetColor(4); }
  TVYRResourceColor* ColorContent() { return GetColor(0); }
  TVYRResourceColor* ColorLine1() { return GetColor(1); }
  TVYRResourceFont* Font() { return GetFont(0); }

  // Publishes two of the seven colours. The index is passed to the getter, the setter and the
  // Stored check alike, so it must agree with the accessor of the same name.
  VYR_PUBLISHED_INLINE_BEGIN(TTestLabelStyle)
    VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PUBLISHED_INLINE_END

protected:
  void InitializeResources() override
  {
    // The position of a name here is the index of the colour it becomes the default link of.
    const wchar_t* ids[] = {L"Labels.Colors.Background", L"Labels.Colors.Line1", L"Labels.Colors.Line2",
        L"Labels.Colors.TextShadow", L"Labels.Colors.Text", L"Labels.Colors.TextDisabled",
        L"Labels.Colors.TextHyperlink"};
    // Indices 0 to 2, the background and the two lines, pass true as the second argument; the four
    // text colours pass false.
    for (int32_t i = 0; i < 7; ++i)
      GetColor(i)->InitailizeDefaults(ids[i], i < 3);
  }
  void DoChanged(const TVYRPersistentChanges& AChanges) override
  {
    // The change is noted before the base class handles it. The base call has to stay, because the
    // style must otherwise behave like any other one.
    Reports.push_back(AChanges.LowBits());
    TVYRStyle::DoChanged(AChanges);
  }
};
VYR_IMPLEMENT_CLASS(TTestLabelStyle, TVYRStyle)

// A style with its owner for the scope of a test.
struct TStyled
{
  // Members are destroyed in reverse order, so with the owner declared first the style is freed
  // while the owner it reports to is still alive.
  TFreeGuard<TStyleOwner> Owner{New<TStyleOwner>()};
  TFreeGuard<TTestLabelStyle> Style{New<TTestLabelStyle>(static_cast<TPersistent*>(Owner.Get()))};
};

// An object that publishes its style, as a control does.
class TStyleHolder : public TStyleOwner
{
  VYR_CLASS(TStyleHolder, TStyleOwner)
public:
  // The holder is the owner of its own style, so the style's reports raise the StyleReports count
  // inherited from TStyleOwner.
  TStyleHolder() : FStyle(New<TTestLabelStyle>(static_cast<TPersistent*>(this))) {}
  // The style is freed here, before the base class is torn down, so a report sent while it goes
  // would still reach a living listener.
  ~TStyleHolder() override { FStyle->Free(); }
  TTestLabelStyle* Style() const { return FStyle; }
  // Copies the values and keeps the pointer: FStyle stays the same object for the holder's whole
  // life, and the caller still owns AValue.
  void SetStyle(TTestLabelStyle* AValue) { FStyle->Assign(AValue); }

  // Publishing the style is what lets a schema applied to the holder's published properties reach
  // the colours inside it.
  VYR_PUBLISHED_INLINE_BEGIN(TStyleHolder)
    VYR_PROPERTY(Style),
  VYR_PUBLISHED_INLINE_END

private:
  TTestLabelStyle* FStyle;
};
VYR_IMPLEMENT_CLASS(TStyleHolder, TStyleOwner)

// Restores the settings a test changes.
struct TSettingsRestore
{
  // Being a destructor, this also runs when an ASSERT leaves the test early. Tests declare the
  // guard first, so it is destroyed last, after their styles and collections.
  ~TSettingsRestore()
  {
    TVYRApplication::SetDarkMode(TVYRBoolean::Default);
    // Clears the override but does not reload the skin. A test that loaded the root under another
    // version has to call ReloadDefaultSkin itself.
    vyOSSetVersionOverride(nullptr);
  }
};

// A collection's component stream with one item, whose properties AItem writes.
TMemoryStream* CollectionStream(const std::function<void(TWriter*)>& AItem)
{
  // The guard owns the stream while it is written, so an exception from AItem does not leak it;
  // Release then hands it to the caller, who must free it.
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    // The writer lives in a block of its own, so it is gone, and what it had buffered is in the
    // stream, before the stream is rewound.
    TFreeGuard<TWriter> writer(New<TWriter>(stream.Get()));
    writer->WriteSignature();
    // A component begins with its class name and then its own name, which is left empty here.
    writer->WriteStr(L"TVYRRootResourceCollectionImpl");
    writer->WriteStr(String());
    writer->WriteStr(L"Items");
    writer->WriteValue(vaCollection);
    // Opens the list of the one item; AItem writes its name and value pairs directly after this.
    writer->WriteListBegin();
    AItem(writer.Get());
    // The four ends close, from the inside out, the item, the collection, the component's
    // properties and its list of children. With one missing, the reader would run past the end of
    // the stream.
    writer->WriteListEnd();
    writer->WriteListEnd();
    writer->WriteListEnd();
    writer->WriteListEnd();
  }
  stream->SetPosition(0);
  return stream.Release();
}

// The digest is compared as text with the one in the manifest, so both must be written in the same
// form.
std::string Hex(const TBytesVector& ABytes)
{
  return U8(TVYRHashSHA256::Calculate(ABytes.data(), static_cast<uint32_t>(ABytes.size())).AsString());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The default skins as the library carries them

TEST(DefaultSkinStream, LightSkinLayout)
{
  // The expected head is built the way CollectionStream writes it: signature, class name, empty
  // component name, the Items property, the collection marker and the start of the first item.
  // 0x06 stands before a string value and 0x07 before an identifier such as claBlack.
  TBytesVector light = SkinBytes(L"VYRDEFAULTSKIN");
  TBytesVector head = Cat({{0x54, 0x50, 0x46, 0x30}, Str("TVYRRootResourceCollectionImpl"), {0x00}, Str("Items"),
      {0x0E, 0x01}, Str("ID"), {0x06}, Str("Calendar.Colors.TextDay"), Str("ResourceClassName"), {0x06},
      Str("TVYRResourceColor"), Str("Resource.Value"), {0x07}, Str("claBlack"), {0x00}});
  // Has to stop the test on failure: std::equal would read past the end of a skin shorter than the
  // head, and the tail below needs three bytes.
  ASSERT_GE(light.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), light.begin()));
  // After the last item has closed itself, three zero bytes end the collection, the properties and
  // the list of children.
  TBytesVector tail(light.end() - 3, light.end());
  EXPECT_EQ((TBytesVector{0, 0, 0}), tail);

  // 0x02 marks an integer held in one byte, so the pair 02 02 is the value 2. The sides come in
  // the order Bottom, Left, Right, Top, and the final zero closes the item.
  TBytesVector borders = Cat({Str("Popup.Margins.Borders"), Str("ResourceClassName"), {0x06}, Str("TVYRResourceMargins"),
      Str("Resource.Bottom"), {0x02, 0x02}, Str("Resource.Left"), {0x02, 0x02}, Str("Resource.Right"), {0x02, 0x02},
      Str("Resource.Top"), {0x02, 0x02}, {0x00}});
  EXPECT_TRUE(Contains(light, borders));
  // The font names its link both before and after its colour. The round-trip test below relies on
  // this shape.
  TBytesVector disabled = Cat({Str("Common.Fonts.Disabled"), Str("ResourceClassName"), {0x06}, Str("TVYRResourceFont"),
      Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default"), Str("Resource.Color"), {0x07}, Str("claGray"),
      Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default"), {0x00}});
  EXPECT_TRUE(Contains(light, disabled));
}

TEST(DefaultSkinStream, StreamsMatchTheManifest)
{
  // The manifest is read from the source tree, so the tree must be present where the test runs.
  std::ifstream manifest(QUVO_SOURCE_DIR "/tools/skingen/DefaultSkins.sha256");
  ASSERT_TRUE(manifest.good());
  std::map<std::string, std::string> expected;
  // Each entry is a digest and then a name, parted by white space; the loop ends at the first
  // incomplete pair.
  for (std::string digest, name; manifest >> digest >> name;)
    expected[name] = digest;
  // A name that the manifest does not have yields an empty text from the map, which no digest
  // equals, so a missing entry fails the test as well.
  EXPECT_EQ(expected["VYRDEFAULTSKIN"], Hex(SkinBytes(L"VYRDEFAULTSKIN")));
  EXPECT_EQ(expected["VYRDEFAULTSKIN_DARK"], Hex(SkinBytes(L"VYRDEFAULTSKIN_DARK")));
}

// Loads each skin into a collection of its own, saves it again and compares the two streams byte
// for byte, after allowing for the one font that the skin writes differently.
TEST(DefaultSkinStream, ItemCountsAndRoundTrip)
{
  // The dark skin's tab header font carries its link once, where every other linked font
  // repeats it at its end; the library's writer always repeats it.
  const TBytesVector once = Cat({Str("Tabs.Fonts.Header"), Str("ResourceClassName"), {0x06}, Str("TVYRResourceFont"),
      Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default"), Str("Resource.Color"), {0x07}, Str("xFFD0D0D0")});
  const TBytesVector repeat = Cat({Str("Resource.ID"), {0x06}, Str("Common.Fonts.Default")});
  struct TCase
  {
    const wchar_t* Name;
    int32_t Items;
    // True for the skin that holds the font with the single link; the test checks that the other
    // skin does not have it.
    bool Once;
  } cases[] = {{L"VYRDEFAULTSKIN", 165, false}, {L"VYRDEFAULTSKIN_DARK", 177, true}};
  for (const TCase& c : cases)
  {
    TBytesVector skin = SkinBytes(c.Name);
    TFreeGuard<TVYRRootResourceCollectionImpl> root(New<TVYRRootResourceCollectionImpl>(nullptr));
    TFreeGuard<TMemoryStream> in(StreamOf(skin));
    root->LoadFromStream(in.Get());
    EXPECT_EQ(c.Items, root->Items()->Count());
    auto* header = static_cast<TVYRResourceFont*>(root->Items()->GetResource(L"Tabs.Fonts.Header")->Resource());
    EXPECT_EQ(L"Common.Fonts.Default", header->ID()) << U8(c.Name);
    // The library's own writer gives the same bytes back, that one font with its link repeated.
    TBytesVector expected = skin;
    // The pattern runs up to the end of the colour. If the next byte is zero, the item ends there
    // and the link was not repeated. The stream's end markers follow the items, so looking one
    // byte past a match stays inside the vector.
    auto at = std::search(expected.begin(), expected.end(), once.begin(), once.end());
    EXPECT_EQ(c.Once, at != expected.end() && at[once.size()] == 0x00) << U8(c.Name);
    // The repeated link goes between the colour and the zero that closes the item, which is where
    // the writer puts it. The insertion makes the iterator invalid, so it is not used after this.
    if (c.Once && at != expected.end())
      expected.insert(at + static_cast<ptrdiff_t>(once.size()), repeat.begin(), repeat.end());
    TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
    root->SaveToStream(out.Get());
    EXPECT_TRUE(BytesOf(out.Get()) == expected) << U8(c.Name);
  }
}

namespace
{
// A read-only window on bytes that a test narrows to any prefix: one stream serves every prefix,
// and nothing is copied.
class TPrefixStream : public TCustomMemoryStream
{
public:
  // Points the stream at the caller's bytes, so ABytes must stay alive and unchanged in size until
  // the read is over. After the vector is resized, Show has to be called again because its memory
  // may have moved.
  void Show(const TBytesVector& ABytes, size_t ALength)
  {
    // The cast removes const because SetPointer takes a writable pointer; the tests do nothing
    // with this stream but read it.
    SetPointer(const_cast<uint8_t*>(ABytes.data()), static_cast<int64_t>(ALength));
    SetPosition(0);
  }
};

// A read of the stream must fail with EReadError and leave the collection empty.
testing::AssertionResult FailsToRead(TVYRResourceCollection* ACollection, TStream* AStream)
{
  // Just EReadError counts as the right failure. Another exception is not caught here and passes
  // on to the test framework, which reports it as a failure of the test.
  try
  {
    ACollection->LoadFromStream(AStream);
  }
  catch (const EReadError&)
  {
    // The emptiness is checked inside the handler, on the state the failed load left, before
    // anything else can touch the collection.
    if (ACollection->Items()->Count() == 0)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << ACollection->Items()->Count() << " items stayed";
  }
  return testing::AssertionFailure() << "it was read";
}
} // namespace

// Every cut of the default skin fails to read and leaves nothing behind. A read costs what
// comes before the cut (the pictures above all), far more than the cut itself: so every cut is
// read behind the collection's header with the one item it falls in, and every cut at the start
// of an item is read with all the items before it.
TEST(DefaultSkinStream, EveryPrefixFailsToRead)
{
  // Works in three steps: cuts inside the header, cuts at the start of each item with the real
  // items before it, and cuts inside each item with just the header before it.
  const TBytesVector light = SkinBytes(L"VYRDEFAULTSKIN");
  // One collection serves all the reads, so each load starts from what the failed one before it
  // left.
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  TFreeGuard<TPrefixStream> stream(New<TPrefixStream>());
  // An item begins with its ID; the last one runs on to the stream's end markers.
  const TBytesVector itemStart = Cat({{0x01}, Str("ID"), {0x06}});
  std::vector<size_t> starts;
  // The search goes on one byte after each hit, since starting from the hit itself would find it
  // again without end.
  for (auto it = light.begin(); (it = std::search(it, light.end(), itemStart.begin(), itemStart.end())) != light.end();
       ++it)
    starts.push_back(size_t(it - light.begin()));
  // The number must equal the skin's item count. A hit inside an item, for example in picture
  // data, would raise it and split that item wrongly.
  ASSERT_EQ(165u, starts.size()) << "an item start was found inside an item";
  // The end of the stream is added as a last start, so that item k covers the bytes from starts[k]
  // up to starts[k + 1], for the last item too.
  starts.push_back(light.size());

  // The header, and every item start with the items before it.
  for (size_t n = 0; n < starts[0]; ++n)
  {
    stream->Show(light, n);
    ASSERT_TRUE(FailsToRead(collection.Get(), stream.Get())) << "prefix of " << n << " bytes";
  }
  // The added end is left out, because the prefix of that length is the whole skin and would load.
  for (size_t k = 0; k + 1 < starts.size(); ++k)
  {
    // A cut at the start of item k comes after k complete items, so an empty collection afterwards
    // shows that items already read were removed again.
    stream->Show(light, starts[k]);
    ASSERT_TRUE(FailsToRead(collection.Get(), stream.Get())) << "prefix of " << starts[k] << " bytes";
  }
  // Every cut inside each item, the header before it.
  TBytesVector single(light.begin(), light.begin() + starts[0]);
  for (size_t k = 0; k + 1 < starts.size(); ++k)
  {
    // Cuts back to the bare header before the next item is added behind it.
    single.resize(starts[0]);
    single.insert(single.end(), light.begin() + starts[k], light.begin() + starts[k + 1]);
    // The first cut is the header alone. The upper bound leaves out the full length, because with
    // the last item that is a complete stream.
    for (size_t n = starts[0]; n < single.size(); ++n)
    {
      stream->Show(single, n);
      // The message gives the cut as an offset in the whole skin. The header is 43 bytes: 4 of
      // signature, 31 of class name, 1 of empty name, 6 of Items and the collection marker. For an
      // item that starts at 1000, a cut at 50 here is reported as 1000 + 50 - 43 = 1007.
      ASSERT_TRUE(FailsToRead(collection.Get(), stream.Get()))
          << "prefix of " << starts[k] + n - starts[0] << " bytes (item " << k << " read alone)";
    }
  }
  // The last item read alone is the whole stream's end: it reads.
  stream->Show(single, single.size());
  collection->LoadFromStream(stream.Get());
  EXPECT_EQ(1, collection->Items()->Count());
}

// Loads half a skin into a collection that already has an item and a listener: the old item must
// go too, and the updates must stay paired although the load throws.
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
  // Without this check a load that sent no updates at all would pass the comparison below with
  // zero on both sides.
  EXPECT_GT(listener->Begins, 0);
  EXPECT_EQ(listener->Begins, listener->Ends);
  // The listener is declared after the collection and so is freed first; left in the list, it
  // would be a dangling pointer during the collection's destruction.
  collection->ListenerRemove(static_cast<IVYRUpdateLock*>(listener.Get()));
}

TEST(DefaultSkinStream, ClassThatIsNoResourceFails)
{
  // The item is well formed up to its class name, so it is the class that makes the load fail and
  // not the stream.
  TFreeGuard<TMemoryStream> stream(CollectionStream([](TWriter* AWriter) {
    AWriter->WriteStr(L"ID");
    AWriter->WriteString(L"Buttons.Glyph");
    AWriter->WriteStr(L"ResourceClassName");
    // TVYRGlyph is a class of the library, but it is not among the registered resource classes.
    AWriter->WriteString(L"TVYRGlyph");
  }));
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  ExpectRaises<EInvalidCast>([&] { collection->LoadFromStream(stream.Get()); }, L"The TVYRGlyph is not valid resource");
  EXPECT_EQ(0, collection->Items()->Count());

  // Short names find the registered classes; anything else is refused.
  TVYRResourceCollectionItem* item = static_cast<TVYRResourceCollectionItem*>(collection->Items()->Add());
  item->SetResourceClassName(L"Color");
  EXPECT_TRUE(item->Resource()->InheritsFrom(TVYRResourceColor::StaticClass()));
  // The short class name comes first and the ID after the dash; a new item has no ID yet, so
  // nothing follows.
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
  // Makes the master the colour's default link, which is what Reset goes back to further down.
  color->InitailizeDefaults(L"Test.Colors.Master", true);
  EXPECT_EQ(master, color->Master());
  color->SetOpacity(128);
  // Opacity 128 is 0x80 and replaces the alpha byte alone: 0xFF000000 reads as 0x80000000.
  EXPECT_EQ(0x80000000u, color->GetValue());
  color->SetOpacity(255);
  {
    // A colour without an owner has no collection to look in, so this covers opacity on a plain
    // value of its own. As a percentage, 128 of 255 is 50.2, shown as 50.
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
  // At 96 DPI a size of 9 points is 9 * 96 / 72 = 12 pixels, and the height is negative for a size
  // given in characters.
  font->SetSize(9);
  EXPECT_EQ(-12, font->Height());
  font->SetHeight(-13);
  // The way back is rounded: 13 * 72 / 96 = 9.75 gives 10.
  EXPECT_EQ(10, font->Size());
  // Each pair is the DPI set and the DPI read back. Values are held between 96 and 480: 50 rises
  // to 96, 1000 drops to 480, and 144 is kept.
  const std::pair<int32_t, int32_t> dpis[] = {{50, 96}, {1000, 480}, {144, 144}};
  for (const auto& dpi : dpis)
  {
    font->SetTargetDPI(dpi.first);
    EXPECT_EQ(dpi.second, font->TargetDPI());
  }
}

// Two colours that name each other as master must not send the lookup round in circles; both fall
// back to the default colour.
TEST(StyleResource, CycleOfLinksResolvesNothing)
{
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  // Test.B does not exist yet when this link is made, so it can resolve at the earliest once the
  // second item is there.
  auto* a = static_cast<TVYRResourceColor*>(collection->Items()->AddRemap(L"Test.A", L"Test.B", TVYRResourceColor::StaticClass()));
  auto* b = static_cast<TVYRResourceColor*>(collection->Items()->AddRemap(L"Test.B", L"Test.A", TVYRResourceColor::StaticClass()));
  // Makes the items resolve their links again now that both exist, which is when the circle could
  // close.
  collection->ResourceChanged(nullptr);
  // One of the two may still point at the other; what must not happen is that both do.
  EXPECT_FALSE(a->Master() && b->Master());
  EXPECT_EQ(TAlphaColorHelper::Default, a->GetValue());
  EXPECT_EQ(TAlphaColorHelper::Default, b->GetValue());
}

// ---------------------------------------------------------------------------------------------
// Styles and collections

TEST(StyleResolution, DarkModeSwitchesTheSkin)
{
  TSettingsRestore restore;
  // Fixes the mode before the style is made, so the expected colours do not depend on what Default
  // would choose on this machine.
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TStyled styled;
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  EXPECT_EQ(L"Labels.Colors.Text", styled.Style->ColorText()->ID());
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  EXPECT_EQ(0xFFFFFFFFu, styled.Style->ColorText()->GetValue());
  // A skin reload changes all the style's linked colours, yet the owner hears a single report.
  EXPECT_EQ(1, styled.Owner->StyleReports);
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

// The style's text colour goes to the item in b, which links to Common.Colors.Text. With a as
// master of b that is found in a and is red; without it the root answers and the text is black.
TEST(StyleResolution, MasterCollectionChain)
{
  TFreeGuard<TVYRResourceCollection> b(New<TVYRResourceCollection>(nullptr));
  b->Items()->AddRemap(L"Labels.Colors.Text", L"Common.Colors.Text", TVYRResourceColor::StaticClass());
  TStyled styled;
  styled.Style->SetCollection(b.Get());
  {
    // This collection lives in an inner block so that it is freed while b still has it as master.
    TFreeGuard<TVYRResourceCollection> a(New<TVYRResourceCollection>(nullptr));
    a->Items()->Add<TVYRResourceColor>(L"Common.Colors.Text")->SetValue(0xFFFF0000);
    b->SetMasterCollection(a.Get());
    EXPECT_EQ(0xFFFF0000u, styled.Style->ColorText()->GetValue());
    // A chain of masters that leads back is refused.
    ExpectRaises<EInvalidOperation>([&] { a->SetMasterCollection(b.Get()); },
        L"A master collection must not lead back to the collection itself");
    // The shortest circle, a collection that is its own master, is refused with the same message.
    ExpectRaises<EInvalidOperation>([&] { b->SetMasterCollection(b.Get()); },
        L"A master collection must not lead back to the collection itself");
  }
  // Freeing a master clears the pointer in the collection that used it. The link then finds its
  // target in the root, as the next line shows.
  EXPECT_EQ(nullptr, b->MasterCollection());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  // Without the collection the root answers again; a freed collection lets go of its styles.
  styled.Style->SetCollection(nullptr);
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResolution, ItemSkipsItself)
{
  TFreeGuard<TVYRResourceCollection> c(New<TVYRResourceCollection>(nullptr));
  // The item has the same ID as the one it links to, so a plain search would find the item itself.
  // The lookup has to pass over it and go on to the root.
  TVYRResource* self = c->Items()->AddRemap(L"Labels.Colors.Text", L"Labels.Colors.Text", TVYRResourceColor::StaticClass());
  ASSERT_NE(nullptr, self->Master());
  EXPECT_NE(self, self->Master());
  TStyled styled;
  styled.Style->SetCollection(c.Get());
  // The style stops at the collection's item, and the value comes one step further on, from the
  // root's item of the same name.
  EXPECT_EQ(self, styled.Style->ColorText()->Master());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
  // Release takes the pointer out of the guard first, so the collection is freed here and not a
  // second time at the end of the test.
  c.Release()->Free();
  EXPECT_EQ(nullptr, styled.Style->Collection());
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResolution, TargetDpiAndScale)
{
  TStyled styled;
  // Reading a colour first and then clearing the list leaves just the reports that SetTargetDPI
  // causes.
  styled.Style->ColorText();
  styled.Style->Reports.clear();
  styled.Style->SetTargetDPI(144);
  // A change of DPI must arrive as one report with the layout flag alone.
  std::vector<uint64_t> layout = {TVYRPersistentChanges{apcLayout}.LowBits()};
  EXPECT_EQ(layout, styled.Style->Reports);
  EXPECT_EQ(1, styled.Owner->StyleReports);
  // 10 * 144 / 96 = 15.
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
  // After an Assign even the linked text colour counts as stored, although its ID is the default
  // one. Reset takes that mark away again.
  EXPECT_TRUE(target.Style->IsColorStored(4));
  target.Style->Reset();
  EXPECT_FALSE(target.Style->IsColorStored(0));
  EXPECT_FALSE(target.Style->IsColorStored(4));
  EXPECT_EQ(0xFFFFFFFFu, target.Style->ColorContent()->GetValue());
}

// The stream itself carries borders of 2 pixels. On build 22000 the loaded root must have 6 and a
// corner radius of 7, on build 19041 the plain 2 and 0.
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
    // The variant is chosen while the skin is loaded, so the override has no effect on the root
    // until this call. The items are looked up after it.
    root->ReloadDefaultSkin();
    auto* borders = static_cast<TVYRResourceMargins*>(root->Items()->GetResource(L"Popup.Margins.Borders")->Resource());
    auto* radius = static_cast<TVYRResourceInteger*>(root->Items()->GetResource(L"Popup.Margins.CornerRadius")->Resource());
    ASSERT_TRUE(borders && radius);
    EXPECT_EQ(c.Border, borders->Left());
    EXPECT_EQ(c.Border, borders->Top());
    EXPECT_EQ(c.Border, borders->Right());
    EXPECT_EQ(c.Border, borders->Bottom());
    EXPECT_EQ(c.Radius, radius->GetValue());
  }
  // The override must be cleared before the reload below; the other way round, the root would keep
  // the geometry of the last case for the tests that follow.
  vyOSSetVersionOverride(nullptr);
  TVYRRootResourceCollection::GetInstance()->ReloadDefaultSkin();
}

TEST(StyleResolution, ColorSchemaRecoloursTheRootInPlace)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TVYRRootResourceCollectionImpl* root = TVYRRootResourceCollection::GetInstance();
  auto* hyperlink = static_cast<TVYRResourceColor*>(root->Items()->GetResource(L"Common.Colors.Hyperlink")->Resource());
  auto* linked = static_cast<TVYRResourceColor*>(root->Items()->GetResource(L"Labels.Colors.TextHyperlink")->Resource());
  ASSERT_TRUE(hyperlink && linked);
  EXPECT_EQ(0xFFD96300u, hyperlink->GetValue());
  // The schema is applied to the shared root, and TSettingsRestore does not reset it; the call
  // with the default schema below does.
  TVYRApplication::SetColorSchema(TVYRColorSchema::Create(128, 100));
  // Recoloured in place: the same objects, a new hue, and links follow their master.
  EXPECT_EQ(hyperlink, root->Items()->GetResource(L"Common.Colors.Hyperlink")->Resource());
  EXPECT_NE(0xFFD96300u, hyperlink->GetValue());
  EXPECT_EQ(hyperlink->GetValue(), linked->GetValue());
  TVYRApplication::SetColorSchema(TVYRColorSchema::Default());
  // The exact original value must come back, so a recolouring has to start from the plain colour
  // and not from the last recoloured one.
  EXPECT_EQ(0xFFD96300u, hyperlink->GetValue());
  EXPECT_EQ(0xFFD96300u, linked->GetValue());
}

// A font takes each attribute from the nearest font in its chain of links that assigns it, so one
// font can get its colour and its name from different places.
TEST(StyleResolution, FontsResolveAttributeByAttribute)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TVYRRootResourceCollectionImpl* root = TVYRRootResourceCollection::GetInstance();
  auto* disabled = static_cast<TVYRResourceFont*>(root->Items()->GetResource(L"Popup.Fonts.Disabled")->Resource());
  auto* bold = static_cast<TVYRResourceFont*>(root->Items()->GetResource(L"Docking.Fonts.Header")->Resource());
  ASSERT_TRUE(disabled && bold);
  // Two links down to "Common.Fonts.Default", which has no attributes: the default font.
  EXPECT_EQ(0xFF808080u, disabled->Color());
  EXPECT_EQ(TVYRApplication::GetDefaultFont()->Name(), disabled->Name());
  EXPECT_TRUE(bold->Style().Contains(fsBold));
  // The header font assigns its bold style but no colour, so the colour stays the default one.
  EXPECT_EQ(TAlphaColorHelper::Default, bold->Color());
  // A font of a style linked to it takes its own colour and the rest from the master.
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  auto* font = collection->Items()->Add<TVYRResourceFont>(L"Test.Fonts.Own");
  font->SetID(L"Docking.Fonts.Header");
  font->SetColor(0xFF00FF00);
  EXPECT_EQ(0xFF00FF00u, font->Color());
  EXPECT_TRUE(font->Style().Contains(fsBold));
  EXPECT_EQ(bold->Height(), font->Height());
  // With no attribute marked as its own, the green set before no longer counts and the master
  // answers for the colour, too.
  font->SetAssignedValues(TVYRResourceFontAssignedValues());
  EXPECT_EQ(TAlphaColorHelper::Default, font->Color());
}

TEST(StyleResource, AFontsColourLinkReportsFollowsTheSkinAndSurvivesACopy)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TStyled styled;
  TVYRResourceFont* font = styled.Style->Font();
  font->SetColorID(L"Common.Colors.Text");
  EXPECT_EQ(L"Common.Colors.Text", font->ColorID());
  EXPECT_EQ(0xFF000000u, font->Color());

  // A copy keeps the link, not only the colour it resolves to.
  TStyled copied;
  // The copied font belongs to another style with another owner, so its link has to be resolved
  // there and not merely copied as a value.
  copied.Style->Font()->Assign(font);
  EXPECT_EQ(L"Common.Colors.Text", copied.Style->Font()->ColorID());

  // Both follow a skin reload: the inner colour resolves its link again.
  styled.Owner->StyleReports = 0;
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  EXPECT_EQ(0xFFFFFFFFu, font->Color());
  EXPECT_EQ(0xFFFFFFFFu, copied.Style->Font()->Color());
  EXPECT_EQ(1, styled.Owner->StyleReports);
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  EXPECT_EQ(0xFF000000u, font->Color());

  // Every change of the inner colour reports: its value, its link, its master's value.
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  TVYRResourceColor* ink = collection->Items()->Add<TVYRResourceColor>(L"Test.Colors.Ink");
  ink->SetValue(0xFF102030);
  // The style needs this collection for its font to find Test.Colors.Ink, which the root does not
  // have.
  styled.Style->SetCollection(collection.Get());
  struct
  {
    const char* Name;
    std::function<void()> Change;
    // The colour expected after the change. The cases build on each other, so their order matters:
    // the third needs the link set by the second, and the last expects the own value that the
    // first one set.
    TAlphaColor Color;
  } changes[] = {
      {"value", [&] { font->SetColor(0xFF708090); }, 0xFF708090},
      {"link", [&] { font->SetColorID(L"Test.Colors.Ink"); }, 0xFF102030},
      {"master's value", [&] { ink->SetValue(0xFF405060); }, 0xFF405060},
      // A link that resolves nothing leaves the colour its own value.
      {"link to nothing", [&] { font->SetColorID(L"Test.Colors.Nothing"); }, 0xFF708090},
  };
  for (const auto& c : changes)
  {
    // Cleared before each change, so that the count below belongs to that change alone.
    styled.Style->Reports.clear();
    c.Change();
    EXPECT_EQ(1u, styled.Style->Reports.size()) << c.Name;
    EXPECT_EQ(c.Color, font->Color()) << c.Name;
  }

  // A font linked to a master with a colour leaves that colour for its own link, even to nothing.
  TVYRResourceFont* selected = collection->Items()->Add<TVYRResourceFont>(L"Test.Fonts.Selected");
  selected->SetID(L"Popup.Fonts.Selected");
  EXPECT_EQ(0xFFFFFFFFu, selected->Color());
  selected->SetColorID(L"Test.Colors.Nothing");
  // The font's own link takes precedence over its master's white even though it finds nothing, so
  // the result is the default colour and not the master's.
  EXPECT_EQ(TAlphaColorHelper::Default, selected->Color());
}

TEST(StyleResource, FontsCompareTheColourTheyResolveTo)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  // Adds a font that assigns nothing itself and takes all its attributes from AMaster.
  auto font = [&](const wchar_t* AID, const wchar_t* AMaster) {
    TVYRResourceFont* result = collection->Items()->Add<TVYRResourceFont>(AID);
    result->SetID(AMaster);
    return result;
  };
  // No colour of their own, masters of equal name, height and style but other colours.
  TVYRResourceFont* plain = font(L"Test.Fonts.A", L"Popup.Fonts.Default");
  TVYRResourceFont* selected = font(L"Test.Fonts.B", L"Popup.Fonts.Selected");
  TVYRResourceFont* same = font(L"Test.Fonts.C", L"Popup.Fonts.Default");
  // These two checks make sure that neither name nor height could be the reason for the difference
  // found below.
  ASSERT_EQ(plain->Name(), selected->Name());
  ASSERT_EQ(plain->Height(), selected->Height());
  EXPECT_FALSE(plain->EqualsValues(selected));
  EXPECT_TRUE(plain->EqualsValues(same));
  // An own colour equal to the other's resolved one compares equal.
  plain->SetColor(selected->Color());
  EXPECT_TRUE(plain->EqualsValues(selected));
}

// Gives the style three kinds of colour: one with a value of its own, one that is linked and one
// that forbids coloration. The schema goes to the holder's properties and not to the root.
TEST(StyleResolution, AColorSchemaRecoloursOnlyTheStoredColoursOfPublishedStyles)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TFreeGuard<TStyleHolder> holder(New<TStyleHolder>());
  TTestLabelStyle* style = holder->Style();
  style->ColorContent()->SetValue(0xFF3060C0);
  style->ColorText()->SetID(L"Common.Colors.Hyperlink");
  // Starts with the same value as the background, so that a difference afterwards can come from
  // the coloration setting alone.
  style->ColorLine1()->SetValue(0xFF3060C0);
  style->ColorLine1()->SetAllowColoration(TVYRBoolean::False);
  const TAlphaColor linked = style->ColorText()->GetValue();
  ASSERT_EQ(0xFFD96300u, linked);
  // The assignments above have raised the count already; it starts again from zero for the schema.
  holder->StyleReports = 0;

  vyApplyColorSchemaForPublishedProperties(holder.Get(), TVYRColorSchema::Create(128, 100));
  EXPECT_NE(0xFF3060C0u, style->ColorContent()->GetValue()) << "stored: recoloured";
  // The schema was not applied to the root, so the linked colour must still read the hyperlink's
  // plain value.
  EXPECT_EQ(linked, style->ColorText()->GetValue()) << "linked: the master's value";
  EXPECT_EQ(0xFF3060C0u, style->ColorLine1()->GetValue()) << "AllowColoration False";
  EXPECT_EQ(1, holder->StyleReports) << "one report for the whole schema";

  vyApplyColorSchemaForPublishedProperties(holder.Get(), TVYRColorSchema::Default());
  // The default schema brings back the exact value that was set, so recolouring must not overwrite
  // it for good.
  EXPECT_EQ(0xFF3060C0u, style->ColorContent()->GetValue());
}

TEST(StyleResolution, ACollectionWithoutMasterFollowsTheSkin)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  // The target of this link is not in the collection, so it resolves in the root and must follow
  // each reload of the skin there.
  auto* ink = static_cast<TVYRResourceColor*>(
      collection->Items()->AddRemap(L"Test.Colors.Ink", L"Common.Colors.Text", TVYRResourceColor::StaticClass()));
  collection->Items()->AddRemap(L"Labels.Colors.Text", L"Common.Colors.Text", TVYRResourceColor::StaticClass());
  TStyled styled;
  styled.Style->SetCollection(collection.Get());
  EXPECT_EQ(0xFF000000u, ink->GetValue());
  styled.Owner->StyleReports = 0;
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  EXPECT_EQ(0xFFFFFFFFu, ink->GetValue());
  EXPECT_EQ(0xFFFFFFFFu, styled.Style->ColorText()->GetValue());
  EXPECT_EQ(1, styled.Owner->StyleReports) << "the style repaints once";

  // With a master the reload comes through the master; cleared, from the root again.
  {
    // This master is empty. The lookup passes through it to the root, and so must the news of a
    // reload.
    TFreeGuard<TVYRResourceCollection> master(New<TVYRResourceCollection>(nullptr));
    collection->SetMasterCollection(master.Get());
    TVYRApplication::SetDarkMode(TVYRBoolean::False);
    EXPECT_EQ(0xFF000000u, ink->GetValue());
  }
  // The block has freed the master, so the collection is without one again and must hear the root
  // directly.
  EXPECT_EQ(nullptr, collection->MasterCollection());
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  EXPECT_EQ(0xFFFFFFFFu, ink->GetValue());

  // A collection that goes leaves the root's listeners.
  collection.Release()->Free();
  // A freed collection that was still among the root's listeners would be called by this reload.
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  EXPECT_EQ(0xFF000000u, styled.Style->ColorText()->GetValue());
}

TEST(StyleResource, PreviewShowsTheColour)
{
  TFreeGuard<TVYRResourceColor> color(New<TVYRResourceColor>(nullptr));
  color->SetValue(0xFFFF0000);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetSize(120, 20);
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clWhite);
  // The white ground lets the search below take any pixel of another colour as drawn.
  canvas->FillRect(TRect(0, 0, 120, 20));
  color->DrawPreview(canvas, TRect(0, 0, 120, 20));
  EXPECT_EQ(static_cast<COLORREF>(RGB(255, 0, 0)), GetPixel(canvas->Handle(), 10, 10));
  // The text stands beside the swatch.
  bool text = false;
  // Searches to the right of the swatch, in columns 24 to 117 and rows 2 to 17, and stops at the
  // first pixel that is not white.
  for (int x = 24; x < 118 && !text; ++x)
    for (int y = 2; y < 18 && !text; ++y)
      text = GetPixel(canvas->Handle(), x, y) != RGB(255, 255, 255);
  EXPECT_TRUE(text);
}

// ---------------------------------------------------------------------------------------------
// Textures and glyphs

namespace
{
// A one-frame picture of ASize x ASize: a red band of AMargin pixels around a green interior,
// with that margin and stretch.
TVYRSkinImageSet* BandedSet(int32_t ASize, int32_t AMargin, int32_t AFrames = 1)
{
  // The frames lie below one another in a single buffer, as the vertical layout set further down
  // expects.
  std::vector<TVYRPixel32> pixels(size_t(ASize) * ASize * AFrames);
  for (int32_t f = 0; f < AFrames; ++f)
    for (int32_t y = 0; y < ASize; ++y)
      for (int32_t x = 0; x < ASize; ++x)
      {
        // With size 8 and margin 2 the band covers columns and rows 0, 1, 6 and 7, which leaves a
        // green interior of 4 x 4.
        bool band = x < AMargin || y < AMargin || x >= ASize - AMargin || y >= ASize - AMargin;
        // Pixel (x, y) of frame f is in row f * ASize + y of the whole picture: with size 8, row 3
        // of frame 2 is row 19.
        TVYRPixel32& p = pixels[size_t(f * ASize + y) * ASize + x];
        p.A = 255;
        (band ? p.R : p.G) = 255;
      }
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  TVYRSkinImageSetItem* item = set->Items(0);
  // The height passed is that of all frames together; the layout and the frame count then divide
  // it.
  item->LoadFromBits(pixels.data(), ASize, ASize * AFrames);
  item->SetLayout(ilVertical);
  item->SetFrameCount(AFrames);
  item->SetMargins(TRect(AMargin, AMargin, AMargin, AMargin));
  item->SetStretchMode(isStretch);
  // The caller must free the set.
  return set.Release();
}

// A texture of its own (no owner), holding ASet's pictures.
TVYRResourceTexture* OwnTexture(TVYRSkinImageSet* ASet)
{
  // The caller must free the texture. Since it has no owner, there is no collection in which a
  // link could be resolved.
  TVYRResourceTexture* texture = New<TVYRResourceTexture>(nullptr);
  texture->Assign(ASet);
  return texture;
}

// The class passed to the lookup makes the cast valid: an item of another class gives null. The
// texture belongs to the root and must not be freed by the caller.
TVYRResourceTexture* RootTexture(const wchar_t* AID)
{
  return static_cast<TVYRResourceTexture*>(
      TVYRRootResourceCollection::GetInstance()->Items()->GetResource(AID, TVYRResourceTexture::StaticClass()));
}
} // namespace

TEST(TextureResource, RegisteredBetweenMarginsAndInteger)
{
  std::vector<String> names;
  TVYRResourceClassRepository::Enum([&](TVYRResourceClass AClass) { names.push_back(AClass->ClassName()); });
  // The lists are compared in order, so a class registered earlier or later than expected fails as
  // well.
  std::vector<String> expected = {L"TVYRResourceColor", L"TVYRResourceFont", L"TVYRResourceMargins",
      L"TVYRResourceTexture", L"TVYRResourceInteger"};
  EXPECT_EQ(expected, names);
}

TEST(TextureResource, GlyphFrameIndexFollowsThePicture)
{
  TFreeGuard<TVYRSkinImageSet> set(BandedSet(8, 2, 4));
  TFreeGuard<TVYRGlyph> glyph(New<TVYRGlyph>(nullptr));
  EXPECT_EQ(TVYRResourceTexture::StaticClass(), glyph->GetResourceClass());
  // Without pixels nothing limits the index from above.
  glyph->SetFrameIndex(7);
  EXPECT_EQ(7, glyph->FrameIndex());
  // A picture of four frames takes it back to the last one.
  glyph->Assign(set.Get());
  EXPECT_EQ(4, glyph->FrameCount());
  EXPECT_EQ(3, glyph->FrameIndex());
  glyph->SetFrameIndex(7);
  EXPECT_EQ(3, glyph->FrameIndex());
  glyph->SetFrameIndex(-1);
  EXPECT_EQ(0, glyph->FrameIndex());
}

TEST(TextureResource, GlyphDrawsItsFrameStretched)
{
  // Two frames of 8 x 8: red, then blue.
  std::vector<TVYRPixel32> pixels(8 * 16);
  // The first 64 pixels are the 8 x 8 of the upper frame, the other 64 those of the lower one.
  for (size_t i = 0; i < pixels.size(); ++i)
  {
    pixels[i].A = 255;
    (i < 64 ? pixels[i].R : pixels[i].B) = 255;
  }
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  set->Items(0)->LoadFromBits(pixels.data(), 8, 16);
  set->Items(0)->SetLayout(ilVertical);
  set->Items(0)->SetFrameCount(2);
  TFreeGuard<TVYRGlyph> glyph(New<TVYRGlyph>(nullptr));
  glyph->Assign(set.Get());
  glyph->SetFrameIndex(1);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(40, 20);
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(TRect(0, 0, 40, 20));
  glyph->Draw(canvas, TRect(2, 2, 18, 18));
  // The second drawing uses an alpha of 128 of 255. Over white, red falls to about 255 * (1 - 128
  // / 255) = 127, while blue stays at 255 because both layers have it in full.
  glyph->Draw(canvas, TRect(22, 2, 38, 18), true, 128);
  HDC dc = canvas->Handle();
  EXPECT_EQ(static_cast<COLORREF>(RGB(0, 0, 255)), GetPixel(dc, 10, 10));
  // One pixel to the left of the target rectangle, so it must still be the white ground.
  EXPECT_EQ(static_cast<COLORREF>(RGB(255, 255, 255)), GetPixel(dc, 1, 10));
  // Half the alpha: half blue over white.
  COLORREF half = GetPixel(dc, 30, 10);
  EXPECT_NEAR(127, GetRValue(half), 2);
  EXPECT_EQ(255, GetBValue(half));
}

TEST(TextureResource, DataReadClearsTheIDAndRelinkingFreesOwnPictures)
{
  // A stream whose texture first links and then carries pictures: the pictures win.
  TFreeGuard<TVYRSkinImageSet> set(BandedSet(8, 2));
  TFreeGuard<TMemoryStream> data(New<TMemoryStream>());
  set->SaveToStream(data.Get());
  TFreeGuard<TMemoryStream> stream(CollectionStream([&](TWriter* AWriter) {
    AWriter->WriteStr(L"ID");
    AWriter->WriteString(L"Test.Textures.Own");
    AWriter->WriteStr(L"ResourceClassName");
    AWriter->WriteString(L"TVYRResourceTexture");
    AWriter->WriteStr(L"Resource.ID");
    AWriter->WriteString(L"Buttons.Textures.Button");
    AWriter->WriteStr(L"Resource.Data");
    AWriter->WriteBinary(data->Memory(), data->Size());
  }));
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  collection->LoadFromStream(stream.Get());
  auto* loaded = static_cast<TVYRResourceTexture*>(collection->Items()->GetResource(L"Test.Textures.Own")->Resource());
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(loaded->ID().empty());
  EXPECT_TRUE(loaded->Overriden());
  EXPECT_EQ(nullptr, loaded->Master());
  EXPECT_EQ(L"8x8", loaded->ToString());

  // Own pictures on a texture whose default links to the skin: relinking lets them go.
  TFreeGuard<TVYRResourceTexture> texture(New<TVYRResourceTexture>(collection.Get()));
  texture->InitailizeDefaults(L"Buttons.Textures.Button");
  TVYRResourceTexture* skin = RootTexture(L"Buttons.Textures.Button");
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(skin, texture->Master());
  // A linked texture shares the set of its master and makes no copy.
  EXPECT_EQ(skin->GetImageSet(), texture->GetImageSet());
  texture->Assign(set.Get());
  EXPECT_TRUE(texture->Overriden());
  EXPECT_EQ(L"8x8", texture->ToString());
  TVYRSkinImageSetItem* own = texture->GetImageSet()->Items(0);
  // The test takes a reference of its own, so that the picture survives the relinking and its
  // count can still be read.
  own->ReferenceAdd();
  int32_t held = own->ReferenceCount();
  // Giving up the own pictures restores the default link, so the texture shows the skin's picture
  // again.
  texture->SetOverriden(false);
  EXPECT_EQ(L"Buttons.Textures.Button", texture->ID());
  EXPECT_EQ(skin, texture->Master());
  EXPECT_FALSE(texture->Overriden());
  EXPECT_EQ(skin->GetImageSet(), texture->GetImageSet());
  // The own set and the current picture both let go (the source set and this test still hold it).
  EXPECT_EQ(held - 2, own->ReferenceCount());
  own->ReferenceRemove();
  EXPECT_EQ(L"Buttons.Textures.Button - 20x21", texture->ToString());

  // An import drops the link too; a 144-DPI picture reads at two thirds of its size at 96.
  {
    TFreeGuard<TVYRResourceTexture> imported(New<TVYRResourceTexture>(collection.Get()));
    imported->InitailizeDefaults(L"Buttons.Textures.Button");
    // Saving left the stream at its end, so it is rewound before the import reads it.
    data->SetPosition(0);
    imported->ImportFromImageStream(data.Get(), 144);
    EXPECT_TRUE(imported->Overriden());
    EXPECT_TRUE(imported->ID().empty());
    ASSERT_NE(nullptr, imported->Image());
    EXPECT_EQ(144, imported->Image()->DPI());
    // A picture of 8 pixels made for 144 DPI is 8 * 96 / 144 = 5.33 at 96, which gives 5. At 144
    // it has its full 8.
    EXPECT_EQ(L"5x5", imported->ToString());
    imported->SetTargetDPI(144);
    EXPECT_EQ(L"8x8", imported->ToString());
  }

  // MakeUnique copies the master's pictures into pictures of its own; the skin keeps its own.
  texture->MakeUnique();
  EXPECT_TRUE(texture->Overriden());
  EXPECT_TRUE(texture->ID().empty());
  ASSERT_EQ(1, texture->GetImageSet()->Count());
  EXPECT_NE(skin->GetImageSet()->Items(0), texture->GetImageSet()->Items(0));
  // The items are different objects with equal contents, so changing the texture's pictures cannot
  // change the skin's.
  EXPECT_TRUE(skin->GetImageSet()->Items(0)->Equals(texture->GetImageSet()->Items(0)));
  EXPECT_EQ(L"20x21", texture->ToString());
}

// Without its top and bottom borders the picture is drawn taller than the rectangle and clipped to
// it, so the interior reaches both edges. The same holds for left and right.
TEST(TextureResource, DrawWithoutTopAndBottomBordersPushesThemOut)
{
  TFreeGuard<TVYRSkinImageSet> set(BandedSet(20, 4));
  TFreeGuard<TVYRResourceTexture> texture(OwnTexture(set.Get()));
  ASSERT_EQ(TRect(4, 4, 4, 4), texture->Margins());
  struct TCase
  {
    TVYRBorders Borders;
    // Inside the rectangle, 1 px below its top and 20 px in: red when the top band shows.
    bool TopBand;
    bool LeftBand;
  } cases[] = {
      {TVYRBorders{mLeft, mTop, mRight, mBottom}, true, true},
      {TVYRBorders{mLeft, mRight}, false, true},
      {TVYRBorders{mTop, mBottom}, true, false},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(60, 40);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(TRect(0, 0, 60, 40));
    texture->Draw(canvas, TRect(10, 10, 50, 30), 0, c.Borders);
    HDC dc = canvas->Handle();
    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), white = RGB(255, 255, 255);
    EXPECT_EQ(c.TopBand ? red : green, GetPixel(dc, 30, 11));
    // The lower edge is tested in the same way, on the last row but one of the rectangle, which
    // ends before row 30.
    EXPECT_EQ(c.TopBand ? red : green, GetPixel(dc, 30, 28));
    EXPECT_EQ(c.LeftBand ? red : green, GetPixel(dc, 11, 20));
    EXPECT_EQ(green, GetPixel(dc, 30, 20));
    // Nothing lands outside the rectangle, and the canvas has no clip region left behind.
    EXPECT_EQ(white, GetPixel(dc, 30, 8));
    EXPECT_EQ(white, GetPixel(dc, 30, 32));
    EXPECT_EQ(white, GetPixel(dc, 8, 20));
    // GetClipRgn needs an existing region to copy into, and it returns 0 when the device context
    // has no clip region.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(0, GetClipRgn(dc, probe));
    // The region belongs to the caller and would otherwise be leaked once for each case.
    DeleteObject(probe);
  }
}

TEST(TextureResource, TargetDpiPicksAndScalesThePicture)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  struct TCase
  {
    const wchar_t* ID;
    int32_t Dpi;
    const wchar_t* Text;
    // The DPI of the picture that is chosen, not of the target. In these cases it is the largest
    // one not above the target: for 168 the choice among 96, 120, 144 and 192 is 144, and for 120
    // the choice among 96, 144 and 192 is 96.
    int32_t PictureDpi;
  } cases[] = {
      // Only a 96-DPI picture: its geometry scaled.
      {L"Buttons.Textures.Button", 144, L"Buttons.Textures.Button - 30x32", 96},
      // Not scalable: the same size at any DPI.
      {L"Popup.Textures.Separator", 144, L"Popup.Textures.Separator - 84x5", 96},
      {L"Popup.Textures.Separator", 192, L"Popup.Textures.Separator - 84x5", 96},
      // A picture drawn for the DPI is taken as it is.
      {L"Buttons.Textures.CheckBox", 144, L"Buttons.Textures.CheckBox - 20x20", 144},
      {L"Buttons.Textures.CheckBox", 120, L"Buttons.Textures.CheckBox - 16x16", 120},
      {L"Buttons.Textures.CheckBox", 168, L"Buttons.Textures.CheckBox - 23x23", 144},
      {L"TreeList.Textures.RowExpandButton", 120, L"TreeList.Textures.RowExpandButton - 13x13", 96},
  };
  for (const TCase& c : cases)
  {
    // Some IDs occur in several cases and are then added more than once; the test uses the
    // returned pointer and does not look the item up by name.
    auto* texture = static_cast<TVYRResourceTexture*>(
        collection->Items()->AddRemap(String(L"Test.") + c.ID, c.ID, TVYRResourceTexture::StaticClass()));
    texture->SetTargetDPI(c.Dpi);
    // The sizes follow from the picture chosen. The button's 20 x 21 at 144 is 30 x 31.5, rounded
    // to 32; the check box at 168 is 20 * 168 / 144 = 23.3, so 23; the expand button at 120 is 10
    // * 120 / 96 = 12.5, so 13.
    EXPECT_EQ(c.Text, texture->ToString()) << U8(c.ID) << " at " << c.Dpi;
    ASSERT_NE(nullptr, texture->Image());
    EXPECT_EQ(c.PictureDpi, texture->Image()->DPI()) << U8(c.ID);
  }
  // The root's own items: a link and a picture without pixels.
  EXPECT_EQ(L"Tabs.Textures.Header - 25x18", RootTexture(L"Docking.Textures.SideBar")->ToString());
  EXPECT_EQ(L"No Image", RootTexture(L"Popup.Textures.ScrollBarButtons")->ToString());
  EXPECT_TRUE(RootTexture(L"Popup.Textures.ScrollBarButtons")->Empty());
}

TEST(TextureResource, DarkSkinGeometryAndWindows11Button)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  TVYROSVersion windows10{10, 0, 19041};
  vyOSSetVersionOverride(&windows10);
  TVYRRootResourceCollection::GetInstance()->ReloadDefaultSkin();
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  auto* radio = static_cast<TVYRResourceTexture*>(
      collection->Items()->AddRemap(L"Test.Radio", L"Buttons.Textures.RadioBox", TVYRResourceTexture::StaticClass()));
  // The dark skin's radio button is 12 x 12 at 96 DPI, so 18 x 18 at 144.
  radio->SetTargetDPI(144);
  EXPECT_EQ(L"Buttons.Textures.RadioBox - 18x18", radio->ToString());
  EXPECT_EQ(TRect(2, 2, 2, 2), RootTexture(L"Buttons.Textures.Button")->Margins());

  TVYROSVersion windows11{10, 0, 22000};
  vyOSSetVersionOverride(&windows11);
  TVYRRootResourceCollection::GetInstance()->ReloadDefaultSkin();
  // Looked up again after the reload. On this build the item no longer shows its own pictures but
  // links to the variant of the button with margins of 4.
  TVYRResourceTexture* button = RootTexture(L"Buttons.Textures.Button");
  EXPECT_EQ(L"Buttons.Textures.Button.W11", button->ID());
  EXPECT_EQ(TRect(4, 4, 4, 4), button->Margins());
  // Both settings are cleared before the last reload, so that it loads the root as other tests
  // expect to find it.
  vyOSSetVersionOverride(nullptr);
  TVYRApplication::SetDarkMode(TVYRBoolean::Default);
  TVYRRootResourceCollection::GetInstance()->ReloadDefaultSkin();
}

TEST(TextureResource, ColorSchemaRecoloursTexturesInPlace)
{
  TSettingsRestore restore;
  TVYRApplication::SetDarkMode(TVYRBoolean::False);
  TVYRResourceTexture* button = RootTexture(L"Buttons.Textures.Button");
  auto* hyperlink = static_cast<TVYRResourceColor*>(
      TVYRRootResourceCollection::GetInstance()->Items()->GetResource(L"Common.Colors.Hyperlink")->Resource());
  ASSERT_TRUE(button && hyperlink);
  // Kept to compare by address: the later checks ask whether a texture shows this very picture or
  // a recoloured one.
  TVYRSkinImageSetItem* plain = button->Image();
  ASSERT_NE(nullptr, plain);
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  auto* linked = static_cast<TVYRResourceTexture*>(
      collection->Items()->AddRemap(L"Test.Button", L"Buttons.Textures.Button", TVYRResourceTexture::StaticClass()));
  EXPECT_EQ(plain, linked->Image());
  // A hovered frame has the accent colour, which a new hue changes.
  auto framePixel = [](TVYRSkinImageSetItem* AImage) {
    TVYRPixel32 pixel;
    // The frames are 21 rows high, so row 21 + 10 is row 10 of the second frame. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(AImage->GetPixel(10, 21 + 10, pixel));
    return uint32_t(pixel.B) | uint32_t(pixel.G) << 8 | uint32_t(pixel.R) << 16 | uint32_t(pixel.A) << 24;
  };
  uint32_t before = framePixel(plain);

  TVYRApplication::SetColorSchema(TVYRColorSchema::Create(35, 100));
  EXPECT_EQ(button, RootTexture(L"Buttons.Textures.Button"));
  EXPECT_EQ(hyperlink, TVYRRootResourceCollection::GetInstance()->Items()->GetResource(L"Common.Colors.Hyperlink")->Resource());
  ASSERT_NE(nullptr, button->Image());
  // The texture object stays the same while the picture it hands out is another one, so code that
  // keeps an image pointer has to fetch it again after a change of schema.
  EXPECT_NE(plain, button->Image());
  EXPECT_NE(before, framePixel(button->Image()));
  EXPECT_NE(0xFFD96300u, hyperlink->GetValue());
  // A texture linked to it draws the recoloured picture too.
  EXPECT_EQ(button->Image(), linked->Image());

  // A texture that allows no coloration keeps the plain picture.
  linked->SetAllowColoration(TVYRBoolean::False);
  // The plain picture is still at hand under a schema, at the same address, for textures that
  // forbid coloration.
  EXPECT_EQ(plain, linked->Image());
  linked->SetAllowColoration(TVYRBoolean::Default);
  EXPECT_EQ(button->Image(), linked->Image());

  TVYRApplication::SetColorSchema(TVYRColorSchema::Default());
  // The default schema brings back the same picture object and not a new one with equal pixels.
  EXPECT_EQ(plain, button->Image());
  EXPECT_EQ(plain, linked->Image());
  EXPECT_EQ(before, framePixel(button->Image()));
  EXPECT_EQ(0xFFD96300u, hyperlink->GetValue());
}

namespace
{
// A style with one texture, linked to the tab header by default.
class TTestTabStyle : public TVYRStyle
{
  VYR_CLASS(TTestTabStyle, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

protected:
  void InitializeResources() override { GetTexture(0)->InitailizeDefaults(L"Tabs.Textures.Header"); }
};
VYR_IMPLEMENT_CLASS(TTestTabStyle, TVYRStyle)
} // namespace

TEST(TextureResource, StyleTexturesLinkScaleAndReset)
{
  TFreeGuard<TStyleOwner> owner(New<TStyleOwner>());
  // The guard for the owner is declared first, so the style is freed before it.
  TFreeGuard<TVYRStyle> style(New<TTestTabStyle>(static_cast<TPersistent*>(owner.Get())));
  TVYRResourceTexture* header = style->GetTexture(0);
  EXPECT_EQ(RootTexture(L"Tabs.Textures.Header"), header->Master());
  EXPECT_FALSE(style->IsTextureStored(0));
  style->SetTargetDPI(144);
  // At 144 DPI the frame of 25 x 18 becomes 37.5 x 27, rounded to 38 x 27. The margins of 2 become
  // 3, and the content offsets of 3 become 4.5, rounded to 5.
  EXPECT_EQ(TSize(38, 27), header->FrameSize());
  EXPECT_EQ(TRect(3, 3, 3, 3), header->Margins());
  EXPECT_EQ(TRect(5, 5, 5, 5), header->ContentOffsets());
  // Pictures of its own are stored; Reset links again.
  TFreeGuard<TVYRSkinImageSet> set(BandedSet(8, 2));
  // The temporary texture is freed at the end of this statement, so the style has to take over its
  // pictures and not the pointer.
  style->SetTexture(0, TFreeGuard<TVYRResourceTexture>(OwnTexture(set.Get())).Get());
  EXPECT_TRUE(style->IsTextureStored(0));
  EXPECT_TRUE(style->GetTexture(0)->Overriden());
  style->Reset();
  EXPECT_FALSE(style->IsTextureStored(0));
  EXPECT_EQ(RootTexture(L"Tabs.Textures.Header"), style->GetTexture(0)->Master());
}

// ---------------------------------------------------------------------------------------------
// The default skins' textures

namespace
{
// One texture item as the skins must carry it: geometry of the 96-DPI picture, the DPIs held
// and how many frames form one group of states (frames of a group must all differ).
struct TSkinTexture
{
  const wchar_t* ID;
  int32_t Frames;
  bool Vertical;
  TSize Frame;
  TVYRStretchMode Stretch;
  TRect Margins;
  TRect Content;
  // In the order in which the set holds its pictures, since entry n is compared with picture n.
  std::vector<int32_t> Dpis;
  // Frames a and b are in one group when a / Group equals b / Group. With 15 frames and a group of
  // 5 these are 0 to 4, 5 to 9 and 10 to 14; frames of different groups may be alike.
  int32_t Group;
  // When set, the item is a mere link: the test compares the link's name and leaves out the
  // geometry and the pictures.
  const wchar_t* Link = nullptr;
  // When false, the geometry stays that of 96 DPI whatever the DPI of the picture.
  bool Scalable = true;
  // For a picture without pixels, the check ends before the frames are counted and compared.
  bool NoPixels = false;
};

// Lists the textures of the light skin and then changes the rows in which the dark one differs.
// The order of the rows is the order of the items in the skin, so a new row has to go in the
// matching place.
std::vector<TSkinTexture> SkinTextures(bool ADark)
{
  const std::vector<int32_t> four = {96, 120, 144, 192}, one = {96};
  const TRect none;
  auto m = [](int32_t A) { return TRect(A, A, A, A); };
  std::vector<TSkinTexture> rows = {
      {L"Buttons.Textures.Button", 15, true, {20, 21}, isStretch, m(4), m(3), one, 5},
      {L"Buttons.Textures.Button.W11", 15, true, {20, 21}, isStretch, m(4), m(3), one, 5},
      {L"Buttons.Textures.CheckBox", 15, true, {13, 13}, isCenter, none, none, four, 5},
      {L"Buttons.Textures.RadioBox", 10, true, {13, 13}, isCenter, none, none, four, 5},
      {L"Labels.Textures.Icons", 5, true, {16, 16}, isCenter, none, none, four, 5},
      {L"ProgressBar.Texture", 3, true, {25, 18}, isStretch, m(2), none, one, 3},
      {L"Slider.Textures.Background", 2, true, {4, 4}, isStretch, m(1), none, one, 2},
      {L"Slider.Textures.Thumb", 4, true, {13, 13}, isStretch, TRect(3, 2, 3, 3), none, one, 4},
      {L"Slider.Textures.Thumb.W11", 4, true, {13, 13}, isStretch, TRect(3, 2, 3, 3), none, one, 4},
      {L"Tabs.Textures.Header", 4, true, {25, 18}, isStretch, m(2), m(3), one, 4},
      {L"Popup.Textures.ScrollBar", 1, false, {10, 1}, isStretch, none, none, one, 1},
      {L"Popup.Textures.ScrollBarButtons", 1, false, {0, 0}, isStretch, none, none, one, 1, nullptr, true, true},
      {L"Popup.Textures.ScrollBarThumb", 4, true, {10, 1}, isStretch, none, none, one, 4},
      {L"Popup.Textures.Gutter", 10, true, {21, 13}, isCenter, none, none, four, 2},
      {L"Popup.Textures.Separator", 1, false, {84, 5}, isStretch, TRect(3, 0, 3, 0), none, one, 1, nullptr, false},
      {L"ScrollBox.Textures.Horz.Background", 1, false, {15, 15}, isStretch, none, none, one, 1},
      {L"ScrollBox.Textures.Horz.Buttons", 8, true, {15, 15}, isStretch, none, none, {96, 120, 144}, 4},
      {L"ScrollBox.Textures.Horz.Thumb", 4, true, {15, 15}, isStretch, none, none, one, 4},
      {L"ScrollBox.Textures.SizeGrip", 1, false, {15, 15}, isStretch, none, none, one, 1},
      {L"ScrollBox.Textures.Vert.Background", 1, false, {15, 15}, isStretch, none, none, one, 1},
      {L"ScrollBox.Textures.Vert.Buttons", 8, true, {15, 15}, isStretch, none, none, {96, 120, 144}, 4},
      {L"ScrollBox.Textures.Vert.Thumb", 4, true, {15, 15}, isStretch, none, none, one, 4},
      {L"EditBox.Textures.Button", 10, true, {17, 17}, isCenter, m(1), none, four, 5},
      {L"EditBox.Textures.Cancel", 2, true, {16, 16}, isCenter, none, none, four, 2},
      {L"EditBox.Textures.SpinButton", 10, true, {20, 17}, isCenter, m(1), none, four, 5},
      {L"TreeList.Textures.ColumnHeader", 2, true, {20, 20}, isStretch, m(2), m(4), one, 2},
      {L"TreeList.Textures.ColumnHeaderSortingArrow", 4, true, {11, 15}, isCenter, m(1), none, one, 4},
      {L"TreeList.Textures.GroupHeaderExpandButton", 2, true, {10, 10}, isCenter, none, none, four, 2},
      {L"TreeList.Textures.RowExpandButton", 2, true, {10, 10}, isCenter, none, none, {96, 144, 192}, 2},
      {L"Docking.Textures.SideBar", 0, true, {0, 0}, isStretch, none, none, {}, 1, L"Tabs.Textures.Header"},
      {L"Docking.Textures.HeaderButton", 6, true, {16, 16}, isStretch, m(4), none, one, 6},
      {L"Docking.Textures.HeaderButtonGlyphs", 3, true, {9, 9}, isCenter, none, none, {96, 144, 192}, 3},
      {L"Form.Textures.Glyphs", 4, true, {10, 10}, isCenter, none, none, {96, 144, 192}, 4},
  };
  if (!ADark)
    return rows;
  for (TSkinTexture& row : rows)
  {
    // The ID in a row is a plain pointer; as a String the comparisons below look at the text and
    // not at the address.
    const String id = row.ID;
    if (id == L"Buttons.Textures.Button")
      row.Margins = m(2);
    else if (id == L"Buttons.Textures.RadioBox")
      row.Frame = TSize(12, 12);
    else if (id == L"Slider.Textures.Thumb" || id == L"Slider.Textures.Thumb.W11")
      row.Frame = TSize(12, 13);
    else if (id == L"ScrollBox.Textures.Horz.Background" || id == L"ScrollBox.Textures.SizeGrip" ||
             id == L"ScrollBox.Textures.Vert.Background")
      row.Vertical = true;
    else if (id == L"ScrollBox.Textures.Horz.Buttons" || id == L"ScrollBox.Textures.Vert.Buttons")
    {
      // The dark scroll buttons are centred with a margin of 1 instead of being stretched, and
      // they have no picture for 120 DPI.
      row.Stretch = isCenter;
      row.Margins = m(1);
      row.Dpis = {96, 144};
    }
    else if (id == L"TreeList.Textures.GroupHeaderExpandButton")
    {
      row.Frame = TSize(9, 10);
      row.Dpis = {96, 144, 192};
    }
  }
  return rows;
}

// Loads a skin into a separate collection, so the shared root and its settings play no part. The
// caller must free the result.
TVYRRootResourceCollectionImpl* LoadSkin(const wchar_t* AName)
{
  TFreeGuard<TVYRRootResourceCollectionImpl> root(New<TVYRRootResourceCollectionImpl>(nullptr));
  TBytesVector skin = SkinBytes(AName);
  TFreeGuard<TMemoryStream> in(StreamOf(skin));
  root->LoadFromStream(in.Get());
  return root.Release();
}

// The premultiplied pixels of one frame, row by row.
std::vector<uint32_t> FramePixels(TVYRSkinImage* AImage, int32_t AFrame)
{
  // Expects the picture to be unpacked and its pixels premultiplied already; the test that calls
  // this arranges both first.
  TRect r = AImage->FrameRect(AFrame);
  std::vector<uint32_t> result;
  const auto* bits = reinterpret_cast<const uint32_t*>(AImage->Bits());
  // The rows of a frame are taken out of the whole picture, so the step from row to row is the
  // width of the picture and not that of the frame.
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      result.push_back(bits[size_t(y) * AImage->Width() + x]);
  return result;
}

// Maps each name to its digest. If the file cannot be opened the map is empty, and the test then
// stops at the first key it looks for.
std::map<std::string, std::string> Manifest()
{
  std::ifstream manifest(QUVO_SOURCE_DIR "/tools/skingen/DefaultSkins.sha256");
  std::map<std::string, std::string> result;
  for (std::string digest, name; manifest >> digest >> name;)
    result[name] = digest;
  return result;
}
} // namespace

TEST(DefaultSkinTextures, ItemsByClass)
{
  struct TCase
  {
    const wchar_t* Name;
    int32_t Colors;
  } cases[] = {{L"VYRDEFAULTSKIN", 110}, {L"VYRDEFAULTSKIN_DARK", 122}};
  for (const TCase& c : cases)
  {
    TFreeGuard<TVYRRootResourceCollectionImpl> root(LoadSkin(c.Name));
    std::map<String, int32_t> counts;
    root->Items()->EnumResources([&](TVYRResource* AResource) { ++counts[AResource->ClassName()]; });
    // The whole maps are compared, so a class that is not listed fails too. The sums agree with
    // the item counts tested above: 110 + 15 + 5 + 2 + 33 = 165 in the light skin and 122 + 55 =
    // 177 in the dark one.
    std::map<String, int32_t> expected = {{L"TVYRResourceColor", c.Colors}, {L"TVYRResourceFont", 15},
        {L"TVYRResourceMargins", 5}, {L"TVYRResourceInteger", 2}, {L"TVYRResourceTexture", 33}};
    EXPECT_EQ(expected, counts) << U8(c.Name);
  }
}

// Compares each picture of both skins with its row in the table, then its pixels with the
// manifest, and last checks what drawing needs: frames that differ within their group and borders
// that can be stretched.
TEST(DefaultSkinTextures, PictureSetsMatchTheTable)
{
  std::map<std::string, std::string> manifest = Manifest();
  for (bool dark : {false, true})
  {
    const wchar_t* name = dark ? L"VYRDEFAULTSKIN_DARK" : L"VYRDEFAULTSKIN";
    TFreeGuard<TVYRRootResourceCollectionImpl> root(LoadSkin(name));
    std::vector<TSkinTexture> rows = SkinTextures(dark);
    // The textures close the skin, in the table's order.
    const int32_t first = root->Items()->Count() - int32_t(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
      const TSkinTexture& row = rows[i];
      // Adds the skin and the texture to the message of each failure in this pass of the loop; the
      // DPI is added further in.
      SCOPED_TRACE(U8(name) + " " + U8(row.ID));
      TVYRResourceCollectionItem* item = root->Items()->Items(first + int32_t(i));
      ASSERT_EQ(row.ID, item->ID());
      ASSERT_TRUE(item->Resource()->InheritsFrom(TVYRResourceTexture::StaticClass()));
      auto* texture = static_cast<TVYRResourceTexture*>(item->Resource());
      EXPECT_EQ(row.Scalable ? TVYRBoolean::Default : TVYRBoolean::False, texture->Scalable());
      EXPECT_EQ(TVYRBoolean::Default, texture->AllowColoration());
      if (row.Link)
      {
        EXPECT_EQ(row.Link, texture->ID());
        EXPECT_FALSE(texture->Overriden());
        continue;
      }
      EXPECT_TRUE(texture->Overriden());
      TVYRSkinImageSet* set = texture->GetImageSet();
      // Has to stop the test on failure, because the loop below uses the picture's number as an
      // index into the row's DPIs.
      ASSERT_EQ(int32_t(row.Dpis.size()), set->Count());
      for (int32_t n = 0; n < set->Count(); ++n)
      {
        TVYRSkinImageSetItem* picture = set->Items(n);
        const int32_t dpi = row.Dpis[n];
        SCOPED_TRACE(dpi);
        // At a scale of 96 dpiApply changes nothing, so a texture that does not scale is expected
        // to keep its base geometry.
        const int32_t scale = row.Scalable ? dpi : 96;
        EXPECT_EQ(dpi, picture->DPI());
        EXPECT_EQ(row.Vertical ? ilVertical : ilHorizontal, picture->Layout());
        EXPECT_EQ(row.Stretch, picture->StretchMode());
        // The table holds sizes for 96 DPI: a margin of 4 is expected as 6 in a picture for 144.
        EXPECT_EQ(dpiApply(row.Margins, scale), picture->Margins());
        EXPECT_EQ(dpiApply(row.Content, scale), picture->ContentOffsets());
        EXPECT_TRUE(picture->AllowColoration());
        EXPECT_TRUE(picture->TiledAreas().IsEmpty());
        // The pixels are unpacked first and then brought into premultiplied form, because the
        // digest and the comparisons of frames below read them in that form.
        picture->CheckUnpacked();
        picture->CheckBitsState(ibsPremultiplied);
        // The pixels are the ones the generator recorded.
        std::string key = U8(name) + ":" + U8(row.ID) + "@" + std::to_string(dpi);
        // Counting the key first also keeps the lookup below from adding an empty entry to the
        // map.
        ASSERT_EQ(1u, manifest.count(key)) << key;
        // A picture without pixels has no bits, and its digest is then taken over no bytes at all.
        EXPECT_EQ(manifest[key], Hex(picture->Bits() ? TBytesVector(reinterpret_cast<const uint8_t*>(picture->Bits()),
                                                            reinterpret_cast<const uint8_t*>(picture->Bits() + picture->PixelCount()))
                                                      : TBytesVector()));
        if (row.NoPixels)
        {
          EXPECT_TRUE(picture->Empty());
          continue;
        }
        EXPECT_EQ(row.Frames, picture->FrameCount());
        EXPECT_EQ(dpiApply(row.Frame, scale), picture->FrameSize());
        std::vector<std::vector<uint32_t>> frames;
        for (int32_t f = 0; f < row.Frames; ++f)
        {
          frames.push_back(FramePixels(picture, f));
          EXPECT_NE(0u, picture->FrameInfo(f)) << "frame " << f << " is fully transparent";
        }
        // Compares each pair of frames in a group once. The inner loop ends where b enters the
        // next group: with 10 frames in groups of 2 the pairs are 0 and 1, 2 and 3, and so on.
        for (int32_t a = 0; a < row.Frames; ++a)
          for (int32_t b = a + 1; b < row.Frames && b / row.Group == a / row.Group; ++b)
            EXPECT_NE(frames[a], frames[b]) << "frames " << a << " and " << b;
        // Stretching keeps corners and edges: the side bands do not change along the centre.
        if (row.Stretch != isStretch || row.Margins == TRect())
          continue;
        // The picture's own margins are used, already scaled to its DPI, as are the width and
        // height of its frames.
        const TRect mg = picture->Margins();
        const int32_t w = picture->FrameWidth(), h = picture->FrameHeight();
        for (int32_t f = 0; f < row.Frames; ++f)
        {
          const std::vector<uint32_t>& p = frames[f];
          auto at = [&](int32_t x, int32_t y) { return p[size_t(y) * w + x]; };
          // Each row between the top and bottom margins must equal the first of them in the side
          // bands. For a button of 20 x 21 with margins of 4, rows 4 to 16 are compared with row 4
          // in columns 0 to 3 and 16 to 19.
          for (int32_t y = mg.Top; y < h - mg.Bottom; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
              if (x < mg.Left || x >= w - mg.Right)
              {
                // ASSERT ends the test at the first wrong pixel, so one bad frame does not fill
                // the log with a message for each pixel.
                ASSERT_EQ(at(x, mg.Top), at(x, y)) << "frame " << f << " at " << x << "," << y;
              }
            }
          // The same for the top and bottom bands, column by column against the first one inside
          // the left margin. The corners are left out, since stretching does not repeat them.
          for (int32_t x = mg.Left; x < w - mg.Right; ++x)
            for (int32_t y = 0; y < h; ++y)
            {
              if (y < mg.Top || y >= h - mg.Bottom)
              {
                ASSERT_EQ(at(mg.Left, y), at(x, y)) << "frame " << f << " at " << x << "," << y;
              }
            }
        }
      }
    }
  }
}

TEST(DefaultSkinTextures, DragCursorsAreCursorResources)
{
  for (const wchar_t* name : {L"CR_DRAGLINK", L"CR_DRAGREMOVE"})
  {
    HCURSOR cursor = LoadCursorW(HInstance, name);
    ASSERT_NE(nullptr, cursor) << U8(name);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    // GetIconInfo serves icons as well as cursors; this flag tells which of the two it found.
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(1u, info.xHotspot);
    EXPECT_EQ(1u, info.yHotspot);
    // GetIconInfo makes copies of the bitmaps that the caller must delete. The colour bitmap is
    // absent in a black and white cursor, hence the checks.
    if (info.hbmColor)
      DeleteObject(info.hbmColor);
    if (info.hbmMask)
      DeleteObject(info.hbmMask);
    DestroyCursor(cursor);
  }
}

TEST(RootCollection, SetsTheLibrarysCursors)
{
  // Asking for the root makes sure that it exists before the cursors of the screen are looked at.
  ASSERT_NE(nullptr, TVYRRootResourceCollection::GetInstance());
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)), Screen->Cursors(crHandPoint));
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32644)), Screen->Cursors(crHSplit));
  // Returns the module if the process has loaded it already and does not load it. Without it, or
  // without the cursor in it, the check of the drag cursor is left out.
  HMODULE ole = GetModuleHandleW(L"ole32.dll");
  if (HCURSOR drag = ole ? LoadCursorW(ole, MAKEINTRESOURCEW(3)) : nullptr)
  {
    EXPECT_EQ(drag, Screen->Cursors(crDrag));
  }
  // The library's own drag cursors.
  EXPECT_NE(nullptr, Screen->Cursors(-32));
  EXPECT_NE(nullptr, Screen->Cursors(-31));
  // The two must be different cursors, so one handle set for both numbers would fail here.
  EXPECT_NE(Screen->Cursors(-32), Screen->Cursors(-31));
}

TEST(ResourceCollectionItems, TheItemOfAnIDIsTheOneThatTookItLast)
{
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  TVYRResourceCollectionItems* items = collection->Items();
  // AddCore accepts an ID that is already taken, which is how the test gets two items of the same
  // name.
  TVYRResourceCollectionItem* first = items->AddCore(L"Test.Colors.Twice", TVYRResourceColor::StaticClass());
  // Without a class the lookup returns the collection's item; with a class argument, as below, it
  // returns the resource inside it.
  EXPECT_EQ(first, items->GetResource(L"Test.Colors.Twice"));
  EXPECT_EQ(nullptr, items->GetResource(L"Test.Colors.None"));
  TVYRResourceCollectionItem* second = items->AddCore(L"Test.Colors.Twice", TVYRResourceColor::StaticClass());
  struct TCase
  {
    const char* Name;
    // Null stands for any class. For a class that the found item does not have, the answer is
    // null.
    TClass Class;
    TVYRResource* Expected;
  } cases[] = {
      {"a colour", TVYRResourceColor::StaticClass(), second->Resource()},
      {"any class", nullptr, second->Resource()},
      {"margins", TVYRResourceMargins::StaticClass(), nullptr},
  };
  EXPECT_EQ(second, items->GetResource(L"Test.Colors.Twice"));
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, items->GetResource(L"Test.Colors.Twice", c.Class)) << c.Name;
  // The later item going, the earlier one is found again rather than none.
  second->Free();
  EXPECT_EQ(first, items->GetResource(L"Test.Colors.Twice"));
  // A new ID has to be entered in the lookup and the old one removed, so the old name finds
  // nothing afterwards.
  first->SetID(L"Test.Colors.Moved");
  EXPECT_EQ(nullptr, items->GetResource(L"Test.Colors.Twice"));
  EXPECT_EQ(first, items->GetResource(L"Test.Colors.Moved"));
}
