/*
 * Checks how component classes get onto palette pages and are found again by name. Three empty
 * component classes are registered, moved between pages and put into lists that must be refused.
 * Registrations outlive the test that makes them, so the second test measures against the state it
 * finds instead of a fixed count.
 */
#include "TestUtils.h"
#include "System.Classes.Palette.h"

#include <algorithm>

namespace
{
class TPaletteButton : public TComponent
{
  VYR_CLASS(TPaletteButton, TComponent)
public:
  using TComponent::TComponent;
};
VYR_IMPLEMENT_CLASS_F(TPaletteButton, TComponent, &ComponentFactory<TPaletteButton>)

class TPaletteLabel : public TComponent
{
  VYR_CLASS(TPaletteLabel, TComponent)
public:
  using TComponent::TComponent;
};
VYR_IMPLEMENT_CLASS_F(TPaletteLabel, TComponent, &ComponentFactory<TPaletteLabel>)

class TPaletteGrid : public TComponent
{
  VYR_CLASS(TPaletteGrid, TComponent)
public:
  using TComponent::TComponent;
};
VYR_IMPLEMENT_CLASS_F(TPaletteGrid, TComponent, &ComponentFactory<TPaletteGrid>)

// The test's own classes on the palette, "page:class" in palette order.
std::vector<std::string> OwnEntries()
{
  std::vector<std::string> result;
  // Other classes may be on the palette too. rfind with start 0 can match only at index 0, so this
  // is a prefix test.
  for (const TComponentPaletteEntry& e : RegisteredComponents())
    if (String(e.ComponentClass->Name).rfind(L"TPalette", 0) == 0)
      result.push_back(StringToUTF8(e.Page + L":" + e.ComponentClass->Name));
  return result;
}
} // namespace

TEST(ComponentPalette, PagesKeepTheirClassesInOrderAndNameThem)
{
  // Implementing a class does not make it findable; registering does. Nothing here unregisters, so
  // this holds only on the first run in a process.
  EXPECT_EQ(nullptr, GetClass(L"TPaletteButton"));
  RegisterComponents(L"Standard", {TPaletteButton::StaticClass(), TPaletteLabel::StaticClass()});
  RegisterComponents(L"Data", {TPaletteGrid::StaticClass()});
  EXPECT_EQ((std::vector<std::string>{"Standard:TPaletteButton", "Standard:TPaletteLabel", "Data:TPaletteGrid"}), OwnEntries());
  // Streaming finds them by name, and makes them.
  EXPECT_EQ(TPaletteButton::StaticClass(), GetClass(L"tpalettebutton"));
  EXPECT_EQ(TPaletteGrid::StaticClass(), FindClass(L"TPaletteGrid"));
  TComponent* made = CreateComponent(GetClass(L"TPaletteLabel"), nullptr);
  EXPECT_TRUE(made->InheritsFrom(TPaletteLabel::StaticClass()));
  made->Free();

  // A package registered twice, or a class moved to another page: one entry per class.
  RegisterComponents(L"Standard", {TPaletteButton::StaticClass(), TPaletteLabel::StaticClass()});
  RegisterComponents(L"Extra", {TPaletteLabel::StaticClass()});
  // The label keeps its second place and only its page changes, so Extra comes before Data
  // although Data was registered earlier.
  EXPECT_EQ((std::vector<std::string>{"Standard:TPaletteButton", "Extra:TPaletteLabel", "Data:TPaletteGrid"}), OwnEntries());
}

TEST(ComponentPalette, RefusesWhatNoDesignerCouldPlaceAndRegistersNothingThen)
{
  const size_t before = RegisteredComponents().size();
  ExpectRaises<EInvalidArgument>([] { RegisterComponents(L"", {TPaletteGrid::StaticClass()}); }, L"A palette page needs a name");
  // The valid grid stands first: registering class by class would have put it on X before the nil
  // was met.
  ExpectRaises<EInvalidArgument>([] { RegisterComponents(L"X", {TPaletteGrid::StaticClass(), nullptr}); },
      L"Only component classes can be put on the palette (nil)");
  ExpectRaises<EInvalidArgument>([] { RegisterComponents(L"X", {TPaletteGrid::StaticClass(), TCollection::StaticClass()}); },
      L"Only component classes can be put on the palette (TCollection)");
  // The count alone would miss a grid moved to X, since a move adds no entry; the loop below
  // catches that.
  EXPECT_EQ(before, RegisteredComponents().size());
  for (const TComponentPaletteEntry& e : RegisteredComponents())
    EXPECT_NE(L"X", e.Page);
}
