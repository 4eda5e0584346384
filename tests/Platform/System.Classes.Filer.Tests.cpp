/*
 * Drives component streaming in both directions over a small family of test classes: a root that
 * owns a font, a collection and child components. Tests build such a tree, write it to a byte
 * string and compare that with bytes assembled by hand, or feed bytes to the reader and compare
 * the resulting objects or the error text. Accessors, Loaded and GetChildren append to one shared
 * log, from which tests read the component states and the order of calls. A test that compares the
 * log clears it after its preparations, because writing logs too. The fixture registers the
 * classes before each test, so that the reader can find them by name.
 */
#include "TestUtils.h"
#include "System.Classes.Filer.h"
#include "System.UIConsts.h"

#include <string>
#include <vector>

// An enumeration whose values are named like the identifiers the stream has value types for.
enum TFilerTriState : uint8_t { ftsDefault, ftsFalse, ftsTrue };
// The names are given without the C++ prefix, so ftsFalse has the published name False. A test
// below expects it in the stream as the single byte 08, with no name text.
VYR_ENUM_TYPEINFO(TFilerTriState, Default, False, True)
enum TFilerStyle : uint8_t { fstBold, fstItalic, fstUnderline, fstStrikeOut };
// Names are matched to enumerators by position: fstBold is fsBold in a stream.
VYR_ENUM_TYPEINFO(TFilerStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFilerStyles = TSet<TFilerStyle, 4>;

namespace
{
// Shared by all tests in this file. Written() adds getter and GetChildren entries, so clear it
// between preparing a component and the step whose calls are compared.
std::vector<String> Log;

// Letters are appended in the fixed order L, R, W, so a component both loading and reading gives
// "LR" whatever order the states were set in. With none of the three set the text is empty, which
// tests use to check that no state was left behind.
String StateText(const TComponentState& AState)
{
  String text;
  if (AState.Contains(csLoading))
    text += L"L";
  if (AState.Contains(csReading))
    text += L"R";
  if (AState.Contains(csWriting))
    text += L"W";
  return text;
}

// A sub-object, streamed with dotted names.
class TFilerFont : public TPersistent
{
  VYR_CLASS(TFilerFont, TPersistent)
public:
  String FName;
  // Must equal the published Default(10). A value equal to its default is left out of the stream,
  // so with an initial value of 12 here a written size of 10 would come back as 12.
  int32_t FSize = 10;
  TFilerStyles FStyle;
  TAlphaColor FColor = 0;

  void Assign(TPersistent* ASource) override
  {
    // A null source also fails the cast and goes to the inherited Assign.
    if (auto* font = dynamic_cast<TFilerFont*>(ASource))
    {
      FName = font->FName;
      FSize = font->FSize;
      FStyle = font->FStyle;
      FColor = font->FColor;
      return;
    }
    TPersistent::Assign(ASource);
  }

  // The explicit type on Color makes it travel as an identifier instead of a number: 0xFF0078D7 is
  // expected as the text xFF0078D7.
  VYR_PUBLISHED_INLINE_BEGIN(TFilerFont)
    VYR_PROPERTY_FIELD(Name, FName),
    VYR_PROPERTY_FIELD(Size, FSize).Default(10),
    VYR_PROPERTY_FIELD(Style, FStyle).Default(TFilerStyles()),
    VYR_PROPERTY_FIELD(Color, FColor).Type(&TypeInfoTAlphaColor).Default(0),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TFilerFont, TPersistent)

class TFilerItem : public TCollectionItem
{
  VYR_CLASS(TFilerItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  String FCaption;
  int32_t FValue = 0;

  VYR_PUBLISHED_INLINE_BEGIN(TFilerItem)
    VYR_PROPERTY_FIELD(Caption, FCaption),
    VYR_PROPERTY_FIELD(Value, FValue).Default(0),
  VYR_PUBLISHED_INLINE_END
};
// The factory lets the collection create items from the class reference alone, which is all the
// root's constructor hands it.
VYR_IMPLEMENT_CLASS_F(TFilerItem, TCollectionItem, &CollectionItemFactory<TFilerItem>)

class TFilerChild : public TComponent
{
  VYR_CLASS(TFilerChild, TComponent)
public:
  using TComponent::TComponent;
  String FCaption;
  TFilerTriState FScalable = ftsDefault;
  // A plain reference that is not owned. The two sample children point at each other, and the root
  // owns both.
  TComponent* FBuddy = nullptr;
  TNotifyEvent FOnClick;
  TComponent* FParent = nullptr;

  // Logs before returning, so a write leaves an entry such as "get Kid W". Code that must not
  // disturb the log uses FCaption directly.
  const String& Caption() const
  {
    Log.push_back(L"get " + Name() + L" " + StateText(ComponentState()));
    return FCaption;
  }
  // The state is logged at the moment of the call, which is how a test sees that the reader sets
  // properties while the component is still loading and reading.
  void SetCaption(const String& AValue)
  {
    Log.push_back(L"set " + Name() + L" " + StateText(ComponentState()));
    FCaption = AValue;
  }
  TNotifyEvent OnClick() const { return FOnClick; }
  void SetOnClick(const TNotifyEvent& AValue) { FOnClick = AValue; }

  // Adding the buddy's name shows whether the reference was already resolved when this call came.
  // An unresolved one would leave the line without " buddy ".
  void Loaded() override
  {
    TComponent::Loaded();
    Log.push_back(L"loaded " + Name() + (FBuddy ? L" buddy " + FBuddy->Name() : String()));
  }

  // Caption goes through its accessors and so reaches the log; Scalable and Buddy are read and
  // written straight in their fields and leave no trace there.
  VYR_PUBLISHED_INLINE_BEGIN(TFilerChild)
    VYR_PROPERTY(Caption),
    VYR_PROPERTY_FIELD(Scalable, FScalable).Default(ftsDefault),
    VYR_PROPERTY_FIELD(Buddy, FBuddy),
    VYR_PROPERTY(OnClick),
  VYR_PUBLISHED_INLINE_END

protected:
  // Only records the parent for the tests to compare. Ownership is a separate relation and is not
  // touched here.
  void SetParentComponent(TComponent* AParent) override { FParent = AParent; }
  // Children of a child are owned by the child itself.
  TComponent* GetChildOwner() override { return this; }
  // Passes on the owned components in index order and ignores the second argument.
  void GetChildren(const std::function<void(TComponent*)>& AProc, TComponent*) override
  {
    for (int32_t i = 0; i < ComponentCount(); ++i)
      AProc(Components(i));
  }
};
VYR_IMPLEMENT_CLASS_F(TFilerChild, TComponent, &ComponentFactory<TFilerChild>)

class TFilerRoot : public TComponent
{
  VYR_CLASS(TFilerRoot, TComponent)
public:
  explicit TFilerRoot(TComponent* AOwner)
      : TComponent(AOwner), FFont(New<TFilerFont>()), FItems(New<TOwnedCollection>(this, TFilerItem::StaticClass()))
  {
  }
  // The root owns both sub-objects and releases them before the inherited step. FreeAndNil leaves
  // the pointers null, so nothing later can reach a freed object through them.
  void BeforeDestruction() override
  {
    FreeAndNil(FItems);
    FreeAndNil(FFont);
    TComponent::BeforeDestruction();
  }

  String FDescription;
  int64_t FBig = 0;
  double FRatio = 0;
  TFilerFont* FFont;
  TOwnedCollection* FItems;
  TComponent* FMain = nullptr;
  // Used as a byte buffer, so it may hold zero bytes; its length comes from size(), never from a
  // terminator.
  std::string FData;
  String FNote;
  // Counts on the instance that was called, so a test can tell which root an event is bound to.
  int32_t FClicks = 0;

  TFilerFont* Font() const { return FFont; }
  // Copies the values and keeps the root's own font object, so the caller still owns what it
  // passed. SetItems works the same way.
  void SetFont(TFilerFont* AValue) { FFont->Assign(AValue); }
  TOwnedCollection* Items() const { return FItems; }
  void SetItems(TOwnedCollection* AValue) { FItems->Assign(AValue); }
  // The cast is unchecked. It holds because the collection was created for TFilerItem.
  TFilerItem* Item(int32_t AIndex) const { return static_cast<TFilerItem*>(FItems->Items(AIndex)); }
  // Also unchecked: the root may own nothing but TFilerChild components when this is used.
  TFilerChild* Child(int32_t AIndex) const { return static_cast<TFilerChild*>(Components(AIndex)); }
  void ChildClick(TObject*) { ++FClicks; }

  void Loaded() override
  {
    TComponent::Loaded();
    Log.push_back(L"loaded root " + IntToStr(ComponentCount()));
  }

  // Publishing ChildClick makes it reachable by name, which MakeSample needs to bind the event and
  // a stream needs to refer to it.
  VYR_PUBLISHED_INLINE_BEGIN(TFilerRoot)
    VYR_PROPERTY_FIELD(Description, FDescription),
    VYR_PROPERTY_FIELD(Big, FBig),
    VYR_PROPERTY_FIELD(Ratio, FRatio),
    VYR_PROPERTY(Font),
    VYR_PROPERTY(Items),
    VYR_PROPERTY_FIELD(Main, FMain),
    VYR_METHOD(ChildClick),
  VYR_PUBLISHED_INLINE_END

protected:
  void DefineProperties(TFiler* AFiler) override
  {
    TComponent::DefineProperties(AFiler);
    // The last argument decides whether the property is written, so an empty note adds no bytes.
    AFiler->DefineProperty(
        L"Note", [this](TReader* AReader) { FNote = AReader->ReadString(); },
        [this](TWriter* AWriter) { AWriter->WriteString(FNote); }, !FNote.empty());
    // An empty FData is likewise not written.
    AFiler->DefineBinaryProperty(
        L"Data",
        [this](TStream* AStream) {
          // The string gets its length first, because ReadBuffer fills storage that must already
          // exist. The stream passed in has to hold exactly this value, since its whole size is
          // taken.
          FData.resize(static_cast<size_t>(AStream->Size()));
          AStream->ReadBuffer(FData.data(), AStream->Size());
        },
        [this](TStream* AStream) { AStream->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size())); },
        !FData.empty());
  }
  void GetChildren(const std::function<void(TComponent*)>& AProc, TComponent*) override
  {
    Log.push_back(L"children " + StateText(ComponentState()));
    for (int32_t i = 0; i < ComponentCount(); ++i)
      AProc(Components(i));
  }
};
VYR_IMPLEMENT_CLASS_F(TFilerRoot, TComponent, &ComponentFactory<TFilerRoot>)

std::string Bytes(TMemoryStream* AStream)
{
  // The explicit length keeps the zero bytes, which streams here are full of.
  return std::string(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

std::string Written(TComponent* AComponent)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  WriteComponentToStream(stream.Get(), AComponent);
  return Bytes(stream.Get());
}

// Reads the bytes into AInstance (nil: a new root, freed here) and returns the error text, or
// "" when it read. A failure that is not EReadError is reported as such.
String ReadError(const std::string& ABytes, TComponent* AInstance = nullptr)
{
  // Writing leaves the position at the end, so it is set back to the start before reading.
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  stream->SetPosition(0);
  try
  {
    TComponent* root = ReadComponentFromStream(stream.Get(), AInstance);
    // A given instance stays with the caller; a root made by the reader is freed here. If reading
    // raises, no root was returned and there is nothing to free.
    if (!AInstance)
      root->Free();
    return String();
  }
  catch (const Exception& e)
  {
    // The prefix gives callers a text to search for, so a failure of the wrong class can't pass
    // for an expected one.
    if (!e.InheritsFrom(EReadError::StaticClass()))
      return L"not a read error: " + e.ClassName() + L" " + e.Message();
    return e.Message();
  }
}

// Builds a short string as the stream holds it, one length byte and then the text: Str("Big") is
// 03 followed by B, i, g. The text may have at most 255 bytes, as a length of 256 would wrap to 0.
std::string Str(const std::string& AText)
{
  return std::string(1, static_cast<char>(AText.size())) + AText;
}

class FilerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Log.clear();
    RegisterClass(TFilerRoot::StaticClass());
    RegisterClass(TFilerChild::StaticClass());
    // TFilerFont is registered although it is no component. The damaged stream that names it as a
    // child therefore covers a class that is registered but can't be a child.
    RegisterClass(TFilerFont::StaticClass());
  }
  void TearDown() override
  {
    UnRegisterClass(TFilerFont::StaticClass());
    UnRegisterClass(TFilerChild::StaticClass());
    UnRegisterClass(TFilerRoot::StaticClass());
  }

  // A root with every kind of value the writer knows, and two children that refer to each other.
  static TFilerRoot* MakeSample()
  {
    // The guard frees the half-built root if a step raises. Release at the end passes ownership to
    // the caller.
    TFreeGuard<TFilerRoot> root(New<TFilerRoot>(nullptr));
    root->SetName(L"Sample");
    // Cycles through three characters of 2, 3 and 2 UTF-8 bytes, so the 300 characters become 700
    // bytes and need the long text form.
    for (int i = 0; i < 300; ++i)
      root->FDescription += static_cast<wchar_t>(i % 3 == 0 ? 0x00E9 : i % 3 == 1 ? 0x4E2D : 0x0416);
    // The cast comes before the shift, because a 32-bit 1 can't be shifted by 40. The result needs
    // the eight-byte form.
    root->FBig = int64_t(1) << 40;
    root->FRatio = 2.5;
    root->FFont->FName = L"Segoe";
    root->FFont->FSize = 12;
    root->FFont->FStyle = TFilerStyles{fstBold, fstUnderline};
    root->FFont->FColor = 0xFF808080;
    static_cast<TFilerItem*>(root->FItems->Add())->FCaption = L"First";
    static_cast<TFilerItem*>(root->FItems->Add())->FValue = -70000;
    // The length is given because the third byte is zero; without it the string would end after
    // two bytes.
    root->FData = std::string("\x01\x02\x00\xFF", 4);
    root->FNote = L"note";
    auto* first = New<TFilerChild>(root.Get());
    first->SetName(L"First");
    first->FCaption = L"one";
    first->FScalable = ftsFalse;
    auto* second = New<TFilerChild>(root.Get());
    second->SetName(L"Second");
    second->FScalable = ftsTrue;
    // First is written before Second, so this is a reference to a component the reader has not met
    // yet, while the one back is to a component already read.
    first->FBuddy = second;
    second->FBuddy = first;
    root->FMain = second;
    // The event is bound to the address of a published method, with the root as its object. A
    // stream holds just a method name, and a lambda would have none to write.
    SetMethodProp(first, GetPropInfo(first, L"OnClick"),
        TMethod{MethodAddress(root->ClassType(), L"ChildClick"), static_cast<TObject*>(root.Get())});
    return root.Release();
  }
};
} // namespace

TEST_F(FilerTest, RoundTripKeepsEveryValue)
{
  TFreeGuard<TFilerRoot> sample(MakeSample());
  std::string bytes = Written(sample.Get());
  // Building and writing the sample has logged getter calls, which must not mix with those of the
  // read.
  Log.clear();

  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  TFreeGuard<TComponent> read(ReadComponentFromStream(stream.Get(), nullptr));
  // The reader must consume the stream exactly, with no bytes left over.
  EXPECT_EQ(stream->Size(), stream->Position());
  ASSERT_TRUE(read->InheritsFrom(TFilerRoot::StaticClass()));
  auto* root = static_cast<TFilerRoot*>(read.Get());

  EXPECT_EQ(L"Sample", root->Name());
  EXPECT_EQ(sample->FDescription, root->FDescription);
  EXPECT_EQ(int64_t(1) << 40, root->FBig);
  EXPECT_EQ(2.5, root->FRatio);
  EXPECT_EQ(L"Segoe", root->FFont->FName);
  EXPECT_EQ(12, root->FFont->FSize);
  EXPECT_TRUE(root->FFont->FStyle == (TFilerStyles{fstBold, fstUnderline}));
  EXPECT_EQ(0xFF808080u, root->FFont->FColor);
  ASSERT_EQ(2, root->FItems->Count());
  EXPECT_EQ(L"First", root->Item(0)->FCaption);
  EXPECT_EQ(-70000, root->Item(1)->FValue);
  EXPECT_EQ(std::string("\x01\x02\x00\xFF", 4), root->FData);
  EXPECT_EQ(L"note", root->FNote);
  ASSERT_EQ(2, root->ComponentCount());
  TFilerChild* first = root->Child(0);
  TFilerChild* second = root->Child(1);
  EXPECT_EQ(L"First", first->Name());
  EXPECT_EQ(L"one", first->FCaption);
  EXPECT_EQ(ftsFalse, first->FScalable);
  EXPECT_EQ(ftsTrue, second->FScalable);
  EXPECT_EQ(root, first->FParent);
  // References resolve by name, also to a component read later.
  EXPECT_EQ(second, first->FBuddy);
  EXPECT_EQ(first, second->FBuddy);
  EXPECT_EQ(second, root->FMain);
  // The event runs the new root's published method.
  ASSERT_TRUE(first->FOnClick);
  // The new root counts the click and the sample stays at 0, so the event was bound again by name
  // and does not point back to the written object.
  first->FOnClick(first);
  EXPECT_EQ(1, root->FClicks);
  EXPECT_EQ(0, sample->FClicks);
  for (TComponent* c : {static_cast<TComponent*>(root), static_cast<TComponent*>(first), static_cast<TComponent*>(second)})
    EXPECT_EQ(L"", StateText(c->ComponentState())) << U8(c->Name());

  // Properties are set while loading and reading; Loaded runs once per component after the
  // whole stream (the references are resolved by then), in reading order.
  std::vector<String> expected = {L"set First LR", L"loaded root 2", L"loaded First buddy Second",
      L"loaded Second buddy First"};
  // Second has an empty caption, which is not written, so its setter never runs and only First has
  // a "set" line. Compare before the root is written again, since that adds entries.
  EXPECT_EQ(expected, Log);

  // Written again, the stream is the same.
  EXPECT_EQ(bytes, Written(root));
}

TEST_F(FilerTest, WritesOnlyWhatDiffersFromTheDefaults)
{
  TFreeGuard<TFilerRoot> root(New<TFilerRoot>(nullptr));
  // Defaults, empty texts, a nil reference, a float 0, an empty collection and an unset event
  // leave nothing but the frame.
  EXPECT_EQ(std::string("TPF0") + Str("TFilerRoot") + Str("") + std::string("\0\0", 2), Written(root.Get()));

  auto* child = New<TFilerChild>(root.Get());
  child->SetName(L"Kid");
  child->FScalable = ftsFalse;
  root->FFont->FColor = 0xFF0078D7;
  root->FFont->FSize = 11;
  Log.clear();
  // Read the bytes as name, type byte, value: 02 0b is the one-byte integer 11, 07 starts an
  // identifier and 08 is False. The zero after the colour ends the root's properties. The last
  // three end the child's properties, the child's own children and the root's children. Size
  // precedes Color by published order, although the colour was set first.
  std::string expected = std::string("TPF0") + Str("TFilerRoot") + Str("") +  //
      Str("Font.Size") + "\x02\x0b" + Str("Font.Color") + "\x07" + Str("xFF0078D7") + std::string("\0", 1) +
      Str("TFilerChild") + Str("Kid") + Str("Scalable") + "\x08" + std::string("\0\0\0", 3);
  EXPECT_EQ(expected, Written(root.Get()));
  // csWriting while the component is written.
  std::vector<String> log = {L"children W", L"get Kid W"};
  // Sorting takes the order of the two calls out of the comparison but not their number, so a
  // second getter call would still fail the test.
  std::sort(Log.begin(), Log.end());
  EXPECT_EQ(log, Log);
  EXPECT_EQ(L"", StateText(root->ComponentState()));
}

TEST_F(FilerTest, IntegersAndTextsTakeTheSmallestForm)
{
  struct TCase
  {
    int64_t Value;
    std::string Bytes;
  };
  // The first byte gives the width: 02 one byte, 03 two, 04 four, 13 eight, and the value follows
  // with its low byte first. So 300, which is 0x012C, becomes 2c 01. The values -128 and 127 are
  // the limits of one byte, and -32769 is the first that no longer fits two.
  const TCase cases[] = {
      {-128, std::string("\x02\x80", 2)},
      {127, std::string("\x02\x7f", 2)},
      {300, std::string("\x03\x2c\x01", 3)},
      {-32769, std::string("\x04\xff\x7f\xff\xff", 5)},
      {int64_t(1) << 32, std::string("\x13\x00\x00\x00\x00\x01\x00\x00\x00", 9)},
  };
  TFreeGuard<TFilerRoot> root(New<TFilerRoot>(nullptr));
  std::string head = std::string("TPF0") + Str("TFilerRoot") + Str("") + Str("Big");
  for (const TCase& c : cases)
  {
    root->FBig = c.Value;
    EXPECT_EQ(head + c.Bytes + std::string("\0\0", 2), Written(root.Get())) << c.Value;
  }
  // Back at 0 the property is not written, so Description comes first in the next streams.
  root->FBig = 0;

  // 7-bit texts up to 255 bytes are short strings; longer or other texts UTF-8 with a 32-bit
  // length, never cut.
  head = std::string("TPF0") + Str("TFilerRoot") + Str("") + Str("Description");
  root->FDescription = String(255, L'a');
  EXPECT_EQ(head + "\x06" + Str(std::string(255, 'a')) + std::string("\0\0", 2), Written(root.Get()));
  // One character more no longer fits a length byte. The length 256 is stored in four bytes as 00
  // 01 00 00.
  root->FDescription = String(256, L'a');
  EXPECT_EQ(head + std::string("\x14\x00\x01\x00\x00", 5) + std::string(256, 'a') + std::string("\0\0", 2),
      Written(root.Get()));
  // The length counts UTF-8 bytes, not characters: one character gives length 2 and the bytes c3
  // a9.
  root->FDescription = L"\u00e9";
  EXPECT_EQ(head + std::string("\x14\x02\x00\x00\x00\xc3\xa9", 7) + std::string("\0\0", 2), Written(root.Get()));
}

TEST_F(FilerTest, ReadsTheHandWrittenResourceIntoAnExistingRoot)
{
  TFreeGuard<TFilerRoot> root(New<TFilerRoot>(nullptr));
  root->SetName(L"Kept");
  // What the stream holds replaces the collection's items.
  root->FItems->Add();
  root->FItems->Add();
  root->FItems->Add();
  // A null module name means the running program, so the resource has to be linked into the test
  // executable.
  ReadComponentResource(GetModuleHandleW(nullptr), L"FILERFIXTURE", root.Get());

  EXPECT_EQ(L"Kept", root->Name());
  EXPECT_EQ(L"Hand", root->FDescription);
  EXPECT_EQ(L"Tahoma", root->FFont->FName);
  EXPECT_EQ(0xFF000080u, root->FFont->FColor);
  EXPECT_TRUE(root->FFont->FStyle == (TFilerStyles{fstBold, fstItalic}));
  ASSERT_EQ(2, root->FItems->Count());
  EXPECT_EQ(L"A", root->Item(0)->FCaption);
  EXPECT_EQ(0, root->Item(0)->FValue);
  EXPECT_EQ(300, root->Item(1)->FValue);
  EXPECT_EQ("xyz", root->FData);
  ASSERT_EQ(1, root->ComponentCount());
  EXPECT_EQ(L"Kid", root->Child(0)->Name());
  EXPECT_EQ(ftsTrue, root->Child(0)->FScalable);
  EXPECT_EQ(root->Child(0), root->FMain);

  // Read again, the child of that name is read into, not made twice.
  TFilerChild* kid = root->Child(0);
  // Cleared so that the second read has to set it again; the value left from the first read would
  // otherwise satisfy the check.
  kid->FScalable = ftsDefault;
  ReadComponentResource(GetModuleHandleW(nullptr), L"FILERFIXTURE", root.Get());
  ASSERT_EQ(1, root->ComponentCount());
  EXPECT_EQ(kid, root->Child(0));
  EXPECT_EQ(ftsTrue, kid->FScalable);

  ExpectRaises<EResNotFound>(
      [&] { ReadComponentResource(GetModuleHandleW(nullptr), L"NOSUCHSTREAM", root.Get()); }, L"Resource NOSUCHSTREAM not found");
}

TEST_F(FilerTest, EveryPrefixOfAStreamRaisesReadError)
{
  TFreeGuard<TFilerRoot> sample(MakeSample());
  std::string bytes = Written(sample.Get());
  // Stops one byte short of the full length. Each prefix gets a fresh root, because a failed read
  // may leave values and children in the one it was given.
  for (size_t n = 0; n < bytes.size(); ++n)
  {
    TFreeGuard<TFilerRoot> root(New<TFilerRoot>(nullptr));
    String error = ReadError(bytes.substr(0, n), root.Get());
    ASSERT_FALSE(error.empty()) << n;
    ASSERT_EQ(String::npos, error.find(L"not a read error")) << n << " " << U8(error);
    // Nothing is left loading or reading.
    EXPECT_EQ(L"", StateText(root->ComponentState())) << n;
    // A cut late in the stream comes after children were created, so their states are checked as
    // well.
    for (int32_t i = 0; i < root->ComponentCount(); ++i)
      EXPECT_EQ(L"", StateText(root->Components(i)->ComponentState())) << n;
    // Without a root given, the new root goes again.
    ASSERT_FALSE(ReadError(bytes.substr(0, n)).empty()) << n;
  }
  // The complete bytes do read, so the failures above come from the cut alone.
  EXPECT_EQ(L"", ReadError(bytes));
}

TEST_F(FilerTest, DamagedStreamsNameWhatFailed)
{
  const std::string head = std::string("TPF0") + Str("TFilerRoot") + Str("");
  const std::string end = std::string("\0\0", 2);
  struct TCase
  {
    std::string Bytes;
    const wchar_t* Error;
  };
  // Each case damages one spot, and the error gives the path to it. The binary case has no end
  // bytes, so exactly 14 remain for a claimed length of 0x7fffffff. Four ff bytes are the signed
  // length -1. In c3 28 the first byte opens a two-byte character that the second can't continue.
  // Type 63 is 99 in decimal. The Font.Size value is 2 to the power 32, too large for its 32-bit
  // field.
  const TCase cases[] = {
      {"TPF1" + Str("TFilerRoot") + Str("") + end, L"Invalid stream format"},
      {"TP", L"Invalid stream format"},
      // A binary value longer than the stream fails before anything is allocated for it.
      {head + Str("Data") + std::string("\x0a\xff\xff\xff\x7f", 5) + std::string(14, 'x'),
          L"Error reading TFilerRoot.Data: A binary value of 2147483647 bytes exceeds the 14 bytes left in the stream"},
      {head + Str("Description") + std::string("\x14\xff\xff\xff\xff", 5) + end,
          L"Error reading TFilerRoot.Description: Invalid length -1 of a string"},
      {head + Str("Description") + std::string("\x14\x02\x00\x00\x00\xc3\x28", 7) + end,
          L"Error reading TFilerRoot.Description: Invalid UTF-8 text"},
      {head + Str("Big") + "\x63" + end, L"Error reading TFilerRoot.Big: Unknown value type 99"},
      {head + Str("Big") + "\x06" + Str("12") + end, L"Error reading TFilerRoot.Big: Invalid property value"},
      {head + Str("Nope") + "\x02\x01" + end, L"Error reading TFilerRoot.Nope: Property Nope does not exist"},
      {head + Str("Font.Nope") + "\x02\x01" + end, L"Error reading TFilerRoot.Font.Nope: Property Font.Nope does not exist"},
      {head + Str("Description.Name") + "\x02\x01" + end,
          L"Error reading TFilerRoot.Description.Name: Property Description.Name does not exist"},
      {head + Str("Font.Size") + "\x13" + std::string("\0\0\0\0\1\0\0\0", 8) + end, L"Error reading TFilerRoot.Font.Size: Invalid property value"},
      {head + Str("Font.Color") + "\x07" + Str("claNope") + end, L"Error reading TFilerRoot.Font.Color: Invalid property value"},
      {head + Str("Font.Style") + "\x0b" + Str("fsBlinking") + std::string("\0", 1) + end,
          L"Error reading TFilerRoot.Font.Style: Invalid property value"},
      {head + Str("Items") + "\x0e\x01" + Str("Nope") + "\x02\x01" + std::string("\0\0", 2) + end,
          L"Error reading TFilerRoot.Items[0].Nope: Property Nope does not exist"},
      {head + Str("Main") + "\x07" + Str("Ghost") + end, L"Error reading TFilerRoot.Main: Component Ghost not found"},
      {head + std::string("\0", 1) + Str("TNoSuchClass") + Str("X") + end + std::string("\0", 1),
          L"Error reading X: Class TNoSuchClass not found"},
      {head + std::string("\0", 1) + Str("TFilerFont") + Str("X") + end + std::string("\0", 1),
          L"Error reading X: Class TFilerFont not found"},
      {head + std::string("\0", 1) + Str("TFilerChild") + Str("X") + Str("Scalable") + "\x07" + Str("Maybe") + end +
              std::string("\0", 1),
          L"Error reading X.Scalable: Invalid property value"},
      {head + std::string("\0", 1) + Str("TFilerChild") + Str("X") + Str("OnClick") + "\x07" + Str("Missing") + end +
              std::string("\0", 1),
          L"Error reading X.OnClick: Method Missing not found"},
      {head + std::string("\0", 1) + Str("TFilerChild") + Str("1X") + end + std::string("\0", 1),
          L"Error reading 1X: ''1X'' is not a valid component name"},
      {"TPF0" + Str("TNoSuchRoot") + Str("") + end, L"Class TNoSuchRoot not found"},
  };
  // No instance is passed, so the root's class is looked up by its name too, which the TNoSuchRoot
  // case needs.
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Error), U8(ReadError(c.Bytes))) << U8(c.Error);
}

TEST_F(FilerTest, NestingIsBounded)
{
  // Children of children, deeper than a stream may nest.
  auto nested = [](int ADepth) {
    // Each header is followed by a zero that ends its empty property list, and the next component
    // then starts inside it.
    std::string bytes = std::string("TPF0") + Str("TFilerRoot") + Str("") + std::string("\0", 1);
    for (int i = 0; i < ADepth; ++i)
      bytes += Str("TFilerChild") + Str("") + std::string("\0", 1);
    // Closes one list of children per level plus the root's own, hence ADepth + 1 zeros.
    for (int i = 0; i <= ADepth; ++i)
      bytes += std::string("\0", 1);
    return bytes;
  };
  // The limit itself is still accepted.
  EXPECT_EQ(L"", ReadError(nested(TFiler::MaxNestingDepth)));
  // Far beyond the limit, so a reader that recursed without a bound could exhaust the stack here
  // instead of raising a read error.
  String error = ReadError(nested(100000));
  EXPECT_NE(String::npos, error.find(L"Nesting deeper than 100 levels")) << U8(error);
}
