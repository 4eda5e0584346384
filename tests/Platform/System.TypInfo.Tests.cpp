/*
 * Checks runtime type information: the records of C++ types, the property and method tables a
 * class publishes, and the reading and writing of properties through them. TWidget supplies
 * getters, setters, indexed accessors and plain fields, while TFancyWidget and TPlainWidget show
 * how a descendant's table combines with its parent's. The fixture gives each test a fresh widget,
 * so a test can rely on the initial field values, and Prop turns a name into the record that the
 * typed accessors take. The two colour functions are registered globally for TColor within one
 * test and have to be removed again when it ends.
 */
#include "TestUtils.h"
#include "System.Classes.h"
#include "System.TypInfo.h"

// The ordinals run from 0 to 2 without gaps; the tests rely on them as enum values, as bit
// positions in TShapes and as the record's MaxValue.
enum TShape : uint8_t { shCircle, shSquare, shTriangle };
// The names stand in the order of the enum, since the tests look them up by ordinal: 2 has to give
// shTriangle.
VYR_ENUM_TYPEINFO(TShape, shCircle, shSquare, shTriangle)
using TShapes = TSet<TShape, 3>;

using TSizeEvent = std::function<void(TObject* Sender, int32_t& Size)>;
// OnSize below is a property of this type; its signature decides which published methods may be
// assigned to it.
VYR_METHOD_TYPEINFO(TSizeEvent)

namespace
{
// A class with every form of accessor a table takes.
class TWidget : public TPersistent
{
  VYR_CLASS(TWidget, TPersistent)
public:
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue) { FCaption = AValue; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue) { FWidth = AValue; }
  // False for 42 alone, a value other than the declared default of 100, so that the stored test
  // and the default test can be told apart.
  bool IsWidthStored() const { return FWidth != 42; }
  // A constant without a setter, which lets the read-only errors be tested.
  int32_t Count() const { return 7; }
  // One getter serves both Title and Hint; the table passes 0 or 1, the two valid indexes of
  // FTexts.
  String Text(int32_t AIndex) const { return FTexts[AIndex]; }
  void SetText(int32_t AIndex, const String& AValue) { FTexts[AIndex] = AValue; }
  uint32_t Mask() const { return FMask; }
  void SetMask(uint32_t AValue) { FMask = AValue; }
  TColor Color() const { return FColor; }
  void SetColor(TColor AValue) { FColor = AValue; }
  TSizeEvent OnSize() const { return FOnSize; }
  void SetOnSize(const TSizeEvent& AValue) { FOnSize = AValue; }
  // Matches TSizeEvent and adds the width, so a call through the event shows in the result which
  // instance it reached.
  void Grow(TObject*, int32_t& ASize) { ASize += FWidth; }
  // Lacks the size parameter of TSizeEvent on purpose: binding it to OnSize has to be refused.
  void Clicked(TObject*) {}

  // These fields are public so that a test can compare the stored value directly, without going
  // through the property access it is checking.
  TShape FShape = shSquare;
  // Starts empty and so differs from the declared default {shCircle}.
  TShapes FShapes;
  double FRatio = 0;
  bool FVisible = true;
  AnsiString FCode;
  int64_t FBig = 0;
  uint64_t FHuge = 0;
  TPersistent* FLink = nullptr;
  Variant FData;

  // The order of entries matters: the tests expect Caption first, OnSize last among the published
  // ones and Secret last of the whole table. Seventeen entries are published properties, so adding
  // or moving one means changing the counts and positions in the list tests. Secret shares FBig
  // with Big and differs in its visibility.
  VYR_PUBLISHED_INLINE_BEGIN(TWidget)
    VYR_PROPERTY(Caption),
    VYR_PROPERTY(Width).Default(100).Stored<&TWidget::IsWidthStored>(),
    VYR_PROPERTY_READONLY(Count),
    VYR_PROPERTY_INDEXED(Title, Text, 0),
    VYR_PROPERTY_INDEXED(Hint, Text, 1),
    VYR_PROPERTY_FIELD(Shape, FShape).Default(shSquare),
    VYR_PROPERTY_FIELD(Shapes, FShapes).Default(TShapes{shCircle}),
    VYR_PROPERTY_FIELD(Ratio, FRatio),
    VYR_PROPERTY_FIELD(Visible, FVisible).Default(true),
    VYR_PROPERTY_FIELD(Code, FCode).NoStored(),
    VYR_PROPERTY_FIELD(Big, FBig),
    VYR_PROPERTY_FIELD(Huge, FHuge),
    VYR_PROPERTY(Mask),
    VYR_PROPERTY(Color).Type(&TypeInfoTColor),
    VYR_PROPERTY_FIELD(Link, FLink),
    VYR_PROPERTY_FIELD(Data, FData),
    VYR_PROPERTY(OnSize),
    VYR_PROPERTY_FIELD(Secret, FBig).Private(),
    VYR_METHOD(Grow),
    VYR_METHOD(Clicked),
  VYR_PUBLISHED_INLINE_END

private:
  String FCaption;
  // Equal to the default declared in the table, and the amount Grow adds in the event test.
  int32_t FWidth = 100;
  String FTexts[2];
  uint32_t FMask = 0;
  TColor FColor = 0;
  TSizeEvent FOnSize;
};
VYR_IMPLEMENT_CLASS(TWidget, TPersistent)

// Adds one property and declares a parent's again.
class TFancyWidget : public TWidget
{
  VYR_CLASS(TFancyWidget, TWidget)
public:
  int32_t Depth() const { return FDepth; }
  void SetDepth(int32_t AValue) { FDepth = AValue; }

  // Depth comes before Caption here, yet the full list still has to show Caption first, because a
  // redeclared property takes its parent's position.
  VYR_PUBLISHED_INLINE_BEGIN(TFancyWidget)
    VYR_PROPERTY(Depth),
    VYR_PROPERTY(Caption).NoStored(),
  VYR_PUBLISHED_INLINE_END

private:
  int32_t FDepth = 0;
};
VYR_IMPLEMENT_CLASS(TFancyWidget, TWidget)

// No table of its own: its parent's serves.
class TPlainWidget : public TWidget
{
  // Declares no published block, so a lookup on this class has to continue in TWidget's table.
  VYR_CLASS(TPlainWidget, TWidget)
};
VYR_IMPLEMENT_CLASS(TPlainWidget, TWidget)

struct TWidgetFixture : ::testing::Test
{
  // Created anew for each test, because the tests change the widget freely and never reset it.
  TWidget* W = New<TWidget>();
  ~TWidgetFixture() override { W->Free(); }
  PPropInfo Prop(const wchar_t* AName)
  {
    PPropInfo p = GetPropInfo(W, AName);
    // A function that returns a value cannot use ASSERT_NE, so a missing name is recorded as a
    // failure and the null pointer still goes back to the caller.
    EXPECT_NE(nullptr, p) << U8(AName);
    return p;
  }
};

// Keeps the order of the records, which is what the list tests compare.
std::vector<String> Names(const std::vector<PPropInfo>& AProps)
{
  std::vector<String> names;
  for (PPropInfo p : AProps)
    names.push_back(p->Name);
  return names;
}

// Holds two values only, so that any other, such as 123, exercises the fallback to a plain number.
const TIdentMapEntry Colors[] = {{0x0000FF, L"clRed"}, {0x00FF00, L"clLime"}};
// The result tells whether the value has a name; on false, reading the property as text falls back
// to the number.
bool ColorToIdentTest(int32_t AInt, String& AIdent)
{
  return IntToIdent(AInt, AIdent, Colors);
}
bool IdentToColorTest(const String& AIdent, int32_t& AInt)
{
  return IdentToInt(AIdent, AInt, Colors);
}
} // namespace

TEST(TypInfoTypes, RecordsOfCppTypes)
{
  EXPECT_EQ(tkInteger, TypeInfo<int32_t>()->Kind);
  EXPECT_EQ(otULong, TypeInfo<uint32_t>()->OrdType);
  // The maximum has to come back as 4294967295 and not as -1, which needs a field wider than 32
  // signed bits.
  EXPECT_EQ(4294967295, TypeInfo<uint32_t>()->MaxValue);
  EXPECT_EQ(tkInt64, TypeInfo<NativeInt>()->Kind);
  EXPECT_EQ(tkUString, TypeInfo<String>()->Kind);
  EXPECT_EQ(tkLString, TypeInfo<AnsiString>()->Kind);
  EXPECT_EQ(tkFloat, TypeInfo<double>()->Kind);
  // Compares addresses: bool has to yield the shared Boolean record itself.
  EXPECT_EQ(&TypeInfoBoolean, TypeInfo<bool>());

  PTypeInfo shape = TypeInfo<TShape>();
  EXPECT_EQ(tkEnumeration, shape->Kind);
  EXPECT_EQ(L"TShape", shape->TypeName());
  EXPECT_EQ(2, shape->MaxValue);
  EXPECT_EQ(L"shTriangle", GetEnumName(shape, 2));
  // An ordinal past the maximum gives an empty name, while an unknown name below gives -1; neither
  // raises.
  EXPECT_EQ(L"", GetEnumName(shape, 3));
  EXPECT_EQ(1, GetEnumValue(shape, L"SHSQUARE"));
  EXPECT_EQ(-1, GetEnumValue(shape, L"shHexagon"));
  EXPECT_EQ(L"True", GetEnumName(&TypeInfoBoolean, 1));

  PTypeInfo shapes = TypeInfo<TShapes>();
  EXPECT_EQ(tkSet, shapes->Kind);
  EXPECT_EQ(shape, shapes->CompType);
  // Each element is the bit of its ordinal: shCircle is 1 and shTriangle is 4, together 5. The
  // last argument asks for the brackets.
  EXPECT_EQ(L"[shCircle,shTriangle]", SetToString(shapes, 5, true));
  // The order of the names in the text does not matter, and the brackets may be left out, as the
  // failing call below does.
  EXPECT_EQ(5u, StringToSet(shapes, L"[shTriangle, shCircle]"));
  EXPECT_EQ(0u, StringToSet(shapes, L"[]"));
  // The message names the element that failed, not the whole text: shCircle is accepted before
  // shOval is refused.
  ExpectRaises<EPropertyConvertError>([&] { StringToSet(shapes, L"shCircle,shOval"); },
      L"Invalid property element: shOval");

  PTypeInfo persistent = TypeInfo<TPersistent*>();
  EXPECT_EQ(tkClass, persistent->Kind);
  EXPECT_EQ(TPersistent::StaticClass(), persistent->ClassType);
  EXPECT_EQ(tkMethod, TypeInfo<TNotifyEvent>()->Kind);

  // Records of one type made apart are the same type; another name is another type.
  TTypeInfo copy = TypeInfoBoolean;
  // The copy has another address, so a comparison of pointers alone would fail here.
  EXPECT_TRUE(IsSameTypeInfo(&copy, &TypeInfoBoolean));
  EXPECT_FALSE(IsSameTypeInfo(&TypeInfoTColor, TypeInfo<int32_t>()));
}

TEST(TypInfoTables, LookupIgnoresCaseAndSeesParentsAndPublishedOnly)
{
  TClass widget = TWidget::StaticClass();
  PPropInfo caption = GetPropInfo(widget, L"caption");
  ASSERT_NE(nullptr, caption);
  EXPECT_EQ(L"Caption", caption->PropName());
  EXPECT_EQ(widget, caption->Owner);
  EXPECT_EQ(nullptr, GetPropInfo(widget, L"Nothing"));
  // Secret is in the table, but a lookup by name passes over entries that are not published.
  EXPECT_EQ(nullptr, GetPropInfo(widget, L"Secret"));
  // The cast selects the overload for instances; a null instance gives no property instead of a
  // fault.
  EXPECT_EQ(nullptr, GetPropInfo(static_cast<TObject*>(nullptr), L"Caption"));
  // The name exists but its kind is a string, so the filter for integers hides it.
  EXPECT_EQ(nullptr, GetPropInfo(widget, L"Caption", TTypeKinds{tkInteger}));
  EXPECT_EQ(caption, GetPropInfo(TPlainWidget::StaticClass(), L"Caption"));
  // The descendant's declaration wins.
  PPropInfo fancyCaption = GetPropInfo(TFancyWidget::StaticClass(), L"Caption");
  EXPECT_NE(caption, fancyCaption);
  EXPECT_FALSE(fancyCaption->StoredConst);
  EXPECT_TRUE(IsPublishedProp(widget, L"Width"));
  EXPECT_FALSE(IsPublishedProp(TObject::StaticClass(), L"Width"));
}

TEST(TypInfoTables, ListsHoldParentsFirstInDeclarationOrder)
{
  std::vector<String> widget = Names(GetPropInfos(TWidget::StaticClass()));
  ASSERT_EQ(17u, widget.size());
  EXPECT_EQ(L"Caption", widget.front());
  EXPECT_EQ(L"OnSize", widget.back());

  // A redeclared property keeps its parent's place; new ones follow.
  std::vector<String> fancy = Names(GetPropInfos(TFancyWidget::StaticClass()));
  ASSERT_EQ(18u, fancy.size());
  EXPECT_EQ(L"Caption", fancy[0]);
  // The place comes from the parent but the record from the descendant, so the list and the lookup
  // by name agree.
  EXPECT_EQ(GetPropInfo(TFancyWidget::StaticClass(), L"Caption"), GetPropInfos(TFancyWidget::StaticClass())[0]);
  EXPECT_EQ(L"Depth", fancy.back());

  PPropInfo* list = nullptr;
  int32_t count = GetPropList(TWidget::StaticClass(), TTypeKinds{tkUString, tkLString}, list);
  // The list is allocated by GetPropList and belongs to the caller; the guard frees it even when
  // an assertion leaves the test early.
  TLeaveGuard free([&] { FreeMem(list); });
  // Caption, Title, Hint and Code: three Unicode strings and one 8-bit string, in table order,
  // which puts Code at index 3.
  ASSERT_EQ(4, count);
  // The std::wstring on the left makes this a comparison of text.
  EXPECT_EQ(std::wstring(L"Caption"), list[0]->Name);
  EXPECT_EQ(std::wstring(L"Code"), list[3]->Name);

  PPropInfo* none = nullptr;
  EXPECT_EQ(0, GetPropList(TObject::StaticClass(), none));
  // An empty result allocates nothing, so there is nothing to free.
  EXPECT_EQ(nullptr, none);

  // Every visibility of the class's own table.
  EXPECT_EQ(L"Secret", Names(GetDeclaredPropInfos(TWidget::StaticClass())).back());
}

TEST(TypInfoTables, ComponentPublishesNameAndTag)
{
  EXPECT_EQ((std::vector<String>{L"Name", L"Tag"}), Names(GetPropInfos(TComponent::StaticClass())));
  TComponent* c = New<TComponent>(nullptr);
  TLeaveGuard free([&] { c->Free(); });
  SetPropValue(c, L"Name", Variant(L"Button1"));
  SetPropValue(c, L"Tag", Variant(-5));
  EXPECT_EQ(L"Button1", c->Name());
  EXPECT_EQ(-5, c->Tag());
  EXPECT_EQ(tkInt64, PropType(c, L"Tag"));
  // Name is not stored even though it now holds a value, whereas Tag is judged by its default of
  // 0.
  EXPECT_FALSE(IsStoredProp(c, GetPropInfo(c, L"Name")));
  EXPECT_FALSE(IsDefaultPropValue(c, GetPropInfo(c, L"Tag")));
  c->SetTag(0);
  EXPECT_TRUE(IsDefaultPropValue(c, GetPropInfo(c, L"Tag")));
}

TEST_F(TWidgetFixture, TypedAccessReachesEveryAccessorForm)
{
  SetStrProp(W, Prop(L"Caption"), L"Hello");
  EXPECT_EQ(L"Hello", W->Caption());
  EXPECT_EQ(L"Hello", GetStrProp(W, Prop(L"Caption")));

  SetOrdProp(W, Prop(L"Width"), 64);
  EXPECT_EQ(64, W->Width());
  EXPECT_EQ(7, GetOrdProp(W, Prop(L"Count")));

  SetStrProp(W, Prop(L"Title"), L"first");
  SetStrProp(W, Prop(L"Hint"), L"second");
  EXPECT_EQ(L"first", W->Text(0));
  EXPECT_EQ(L"second", GetStrProp(W, Prop(L"Hint")));

  SetEnumProp(W, Prop(L"Shape"), L"shTriangle");
  EXPECT_EQ(shTriangle, W->FShape);
  EXPECT_EQ(L"shTriangle", GetEnumProp(W, Prop(L"Shape")));
  // A number in the text is taken as an ordinal, but has to lie in the range of the enum: 0 is
  // shCircle, and 3 is one past shTriangle.
  SetEnumProp(W, Prop(L"Shape"), L"0");
  EXPECT_EQ(shCircle, W->FShape);
  ExpectRaises<EPropertyConvertError>([&] { SetEnumProp(W, Prop(L"Shape"), L"3"); }, L"Invalid property element: 3");

  SetSetProp(W, Prop(L"Shapes"), L"[shSquare,shTriangle]");
  EXPECT_EQ((TShapes{shSquare, shTriangle}), W->FShapes);
  // Written with brackets, read back without them, which is the form GetSetProp gives when not
  // asked otherwise.
  EXPECT_EQ(L"shSquare,shTriangle", GetSetProp(W, Prop(L"Shapes")));

  SetFloatProp(W, Prop(L"Ratio"), 0.25);
  EXPECT_EQ(0.25, W->FRatio);
  SetStrProp(W, Prop(L"Code"), L"abc");
  EXPECT_EQ("abc", W->FCode);
  // The lowest 64-bit value would be damaged by any detour through 32 bits.
  SetInt64Prop(W, Prop(L"Big"), INT64_MIN);
  EXPECT_EQ(INT64_MIN, GetInt64Prop(W, Prop(L"Big")));

  TPersistent* link = New<TPersistent>();
  // The widget keeps a plain pointer, so the test itself has to free the object.
  TLeaveGuard free([&] { link->Free(); });
  SetObjectProp(W, Prop(L"Link"), link);
  EXPECT_EQ(link, GetObjectProp(W, Prop(L"Link")));
  // The optional class acts as a filter: link is a TPersistent but not a TComponent, so the result
  // is null.
  EXPECT_EQ(nullptr, GetObjectProp(W, Prop(L"Link"), TComponent::StaticClass()));
  Exception notPersistent(L"x");
  ExpectRaises<EPropertyError>([&] { SetObjectProp(W, Prop(L"Link"), &notPersistent); }, L"Invalid property value");
  // The refused object must not have replaced the earlier one.
  EXPECT_EQ(link, W->FLink);

  SetVariantProp(W, Prop(L"Data"), Variant(12));
  EXPECT_EQ(Variant(12), W->FData);
}

// Reading or writing with an accessor of the wrong kind raises an error that names the property,
// and a missing setter has an exception class of its own.
TEST_F(TWidgetFixture, WrongKindsAndMissingAccessorsRaise)
{
  ExpectRaises<EPropertyError>([&] { GetStrProp(W, Prop(L"Width")); }, L"Invalid property type: Width");
  ExpectRaises<EPropertyError>([&] { SetFloatProp(W, Prop(L"Caption"), 1); }, L"Invalid property type: Caption");
  ExpectRaises<EPropertyError>([&] { GetOrdProp(W, Prop(L"Ratio")); }, L"Invalid property type: Ratio");
  ExpectRaises<EPropReadOnly>([&] { SetOrdProp(W, Prop(L"Count"), 1); }, L"Property Count is read only");
  ExpectRaises<EPropReadOnly>([&] { SetPropValue(W, L"Count", Variant(1)); }, L"Property Count is read only");
  ExpectRaises<EPropertyError>([&] { SetPropValue(W, L"Missing", Variant(1)); }, L"Property Missing does not exist");
  ExpectRaises<EPropertyError>([&] { GetPropValue(W, L"OnSize"); }, L"Invalid property type: OnSize");
}

TEST_F(TWidgetFixture, StoredAndDefaults)
{
  // Stored by method, by flag; defaults of ordinals and sets.
  EXPECT_TRUE(IsStoredProp(W, Prop(L"Width")));
  W->SetWidth(42);
  EXPECT_FALSE(IsStoredProp(W, Prop(L"Width")));
  EXPECT_FALSE(IsStoredProp(W, Prop(L"Code")));
  EXPECT_TRUE(IsStoredProp(W, Prop(L"Caption")));

  struct TCase
  {
    const wchar_t* Name;
    bool Default;
  };
  // Width is 42 by now. Shapes is empty while its default is {shCircle}. Mask is 0 but declares no
  // default, so it does not count as default, whereas an empty string, real, object, event or
  // variant does without any declaration.
  for (const TCase& c : {TCase{L"Width", false}, TCase{L"Shape", true}, TCase{L"Visible", true},
           TCase{L"Shapes", false}, TCase{L"Caption", true}, TCase{L"Ratio", true}, TCase{L"Mask", false},
           TCase{L"Link", true}, TCase{L"OnSize", true}, TCase{L"Data", true}})
    EXPECT_EQ(c.Default, IsDefaultPropValue(W, Prop(c.Name))) << U8(c.Name);
  W->FShapes = TShapes{shCircle};
  W->SetWidth(100);
  EXPECT_TRUE(IsDefaultPropValue(W, Prop(L"Shapes")));
  EXPECT_TRUE(IsDefaultPropValue(W, Prop(L"Width")));
}

TEST_F(TWidgetFixture, VariantAccessKeepsSignAndNames)
{
  // All 32 bits set: a conversion through a signed integer would turn the value into -1.
  W->SetMask(4294967295u);
  Variant mask = GetPropValue(W, L"Mask");
  EXPECT_EQ(varLongWord, mask.VarType());
  EXPECT_EQ(4294967295, mask.AsInt64());
  // Lies above 2147483647, the largest signed 32-bit value, so the text has to be read as a wider
  // number.
  SetPropValue(W, L"Mask", Variant(L"4000000000"));
  EXPECT_EQ(4000000000u, W->Mask());

  W->FHuge = UINT64_MAX;
  EXPECT_EQ(varUInt64, GetPropValue(W, L"Huge").VarType());
  // One below the unsigned maximum; neither a signed 64-bit integer nor a double can hold it
  // exactly.
  SetPropValue(W, L"Huge", Variant(L"18446744073709551614"));
  EXPECT_EQ(UINT64_MAX - 1, W->FHuge);

  EXPECT_EQ(Variant(L"shSquare"), GetPropValue(W, L"Shape"));
  // False as the last argument asks for the ordinal instead of the name; a Boolean property still
  // gives a Boolean, as the check on Visible shows.
  EXPECT_EQ(Variant(1), GetPropValue(W, L"Shape", false));
  EXPECT_EQ(Variant(L"True"), GetPropValue(W, L"Visible"));
  EXPECT_EQ(Variant(true), GetPropValue(W, L"Visible", false));
  SetPropValue(W, L"Visible", Variant(0));
  EXPECT_FALSE(W->FVisible);
  SetPropValue(W, L"Visible", Variant(L"true"));
  EXPECT_TRUE(W->FVisible);
  SetPropValue(W, L"Shape", Variant(L"shCircle"));
  EXPECT_EQ(shCircle, W->FShape);
  SetPropValue(W, L"Shapes", Variant(L"[shTriangle]"));
  EXPECT_EQ(Variant(L"shTriangle"), GetPropValue(W, L"Shapes"));
  SetPropValue(W, L"Ratio", Variant(2.5));
  EXPECT_EQ(Variant(2.5), GetPropValue(W, L"Ratio"));
  EXPECT_EQ(varString, GetPropValue(W, L"Code").VarType());

  // An object never comes from a number; nil does.
  W->FLink = W;
  // The link is set beforehand, so the null check further down proves that Null really cleared it.
  ExpectRaises<EPropertyError>([&] { SetPropValue(W, L"Link", Variant(12345)); }, L"Invalid property value");
  SetPropValue(W, L"Link", Null());
  EXPECT_EQ(nullptr, W->FLink);
}

TEST_F(TWidgetFixture, RegisteredIdentifiersServeTextAccess)
{
  // The class library registers the colour names at start-up: set them aside for this test.
  TIdentToInt savedIdentToInt = FindIdentToInt(&TypeInfoTColor);
  TIntToIdent savedIntToIdent = FindIntToIdent(&TypeInfoTColor);
  UnRegisterIntegerConsts(&TypeInfoTColor);
  // Guards run in reverse order of declaration: the one declared below removes the test's
  // functions first, then this one puts the saved pair back.
  TLeaveGuard restore([&] {
    // With nothing registered before, there is nothing to put back.
    if (savedIdentToInt)
      RegisterIntegerConsts(&TypeInfoTColor, savedIdentToInt, savedIntToIdent);
  });
  W->SetColor(0x0000FF);
  // Without registered functions even the default text access gives the number.
  EXPECT_EQ(Variant(0x0000FF), GetPropValue(W, L"Color"));
  RegisterIntegerConsts(&TypeInfoTColor, &IdentToColorTest, &ColorToIdentTest);
  TLeaveGuard unregister([] { UnRegisterIntegerConsts(&TypeInfoTColor); });
  EXPECT_EQ(&IdentToColorTest, FindIdentToInt(&TypeInfoTColor));
  // TColor and int32_t share a representation, but registration goes by type record, so plain
  // integers stay without names.
  EXPECT_EQ(nullptr, FindIdentToInt(TypeInfo<int32_t>()));

  EXPECT_EQ(Variant(L"clRed"), GetPropValue(W, L"Color"));
  EXPECT_EQ(Variant(0x0000FF), GetPropValue(W, L"Color", false));
  // The identifier is found whatever its case.
  SetPropValue(W, L"Color", Variant(L"cllime"));
  EXPECT_EQ(0x00FF00, W->Color());
  // A value without identifier stays a number both ways.
  SetPropValue(W, L"Color", Variant(L"123"));
  // 123 is not in Colors, so ColorToIdentTest returns false and the number itself comes back.
  EXPECT_EQ(Variant(123), GetPropValue(W, L"Color"));
  // Plain integers are not touched by the colour names.
  SetPropValue(W, L"Width", Variant(L"17"));
  EXPECT_EQ(17, W->Width());
}

TEST_F(TWidgetFixture, PublishedMethodsBindToEvents)
{
  TClass widget = TWidget::StaticClass();
  const TMethodInfo* grow = MethodAddress(widget, L"grow");
  ASSERT_NE(nullptr, grow);
  EXPECT_EQ(nullptr, MethodAddress(widget, L"Shrink"));
  // The method is declared by TWidget but asked for through its descendant, so the search has to
  // climb to the parent.
  EXPECT_EQ(L"Grow", MethodName(TFancyWidget::StaticClass(), grow));
  EXPECT_EQ(L"", MethodName(widget, nullptr));

  EXPECT_EQ(nullptr, GetMethodProp(W, Prop(L"OnSize")).Code);
  // Pairs the method's record with the instance it runs on; both halves have to come back
  // unchanged when the property is read.
  SetMethodProp(W, Prop(L"OnSize"), TMethod{grow, W});
  ASSERT_TRUE(static_cast<bool>(W->OnSize()));
  int32_t size = 1;
  W->OnSize()(W, size);
  // The size starts at 1 and Grow adds the initial width of 100.
  EXPECT_EQ(101, size);
  EXPECT_EQ((TMethod{grow, W}), GetMethodProp(W, Prop(L"OnSize")));
  EXPECT_FALSE(IsDefaultPropValue(W, Prop(L"OnSize")));

  // A method of another signature does not fit; nil unassigns.
  ExpectRaises<EPropertyError>([&] { SetMethodProp(W, Prop(L"OnSize"), TMethod{MethodAddress(widget, L"Clicked"), W}); },
      L"Method Clicked does not fit the event");
  SetMethodProp(W, Prop(L"OnSize"), TMethod());
  EXPECT_FALSE(static_cast<bool>(W->OnSize()));
}
