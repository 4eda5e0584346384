/*
 * Checks reading, writing and finding properties by name on small classes whose property tables
 * are built by macros. The fixture makes a fresh TTest for each of its tests, which then goes
 * through TRTTI while the test compares the plain fields behind the properties. The property
 * tables are part of the expectations: their order, defaults, visibilities and attributes decide
 * what lookups, lists and the stored test return. Failures come in two forms, a quiet null or
 * empty result and a raised exception with an exact message, and the tests pin down which one
 * applies.
 */
#include "TestUtils.h"
#include "System.Classes.h"
#include "VYR.Utils.RTTI.h"

// The ordinals run from 0 to 2, so the text "1" selects tkdTwo and 3 is the first value out of
// range.
enum TTestKind : uint8_t { tkdOne, tkdTwo, tkdThree };
VYR_ENUM_TYPEINFO(TTestKind, tkdOne, tkdTwo, tkdThree)

namespace
{
// Stands in for a font: a persistent object with a name.
class TTestFont : public TPersistent
{
  VYR_CLASS(TTestFont, TPersistent)
public:
  String FName;
  VYR_PUBLISHED_INLINE_BEGIN(TTestFont)
    VYR_PROPERTY_FIELD(Name, FName),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TTestFont, TPersistent)

class TTest : public TPersistent
{
  VYR_CLASS(TTest, TPersistent)
public:
  // The object owns its font from construction to destruction. The Font property has no setter, so
  // the property calls cannot replace it.
  TTest() : FFont(New<TTestFont>()) {}
  ~TTest() override { FFont->Free(); }

  TTestFont* Font() const { return FFont; }
  TNotifyEvent OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }
  // Static, so the Instances property built on it belongs to the class and an instance lookup must
  // not find it.
  static int32_t Instances() { return 1; }

  String FCaption;
  double FValue = 0;
  TTestKind FKind = tkdOne;
  uint32_t FMask = 0;
  bool FFlag = false;
  int32_t FSecret = 0;
  int32_t FLevel = 0;
  // Starts equal to the default declared for Size, so a new object counts as having nothing to
  // store there.
  int32_t FSize = 10;
  String FNote;
  // Stays null, which gives the path test an object property that holds no object.
  TTestFont* FNoFont = nullptr;

  // The order matters: Caption must stay first and Note the tenth and last published entry,
  // because the list test checks those positions. Secret, Level and Instances have other
  // visibilities and do not count there.
  VYR_PUBLISHED_INLINE_BEGIN(TTest)
    VYR_PROPERTY_FIELD(Caption, FCaption),
    VYR_PROPERTY_FIELD(Value, FValue),
    VYR_PROPERTY_FIELD(Kind, FKind).Default(tkdOne),
    VYR_PROPERTY_FIELD(Mask, FMask),
    VYR_PROPERTY_FIELD(Flag, FFlag).Default(false),
    VYR_PROPERTY_READONLY(Font),
    VYR_PROPERTY_FIELD(NoFont, FNoFont),
    VYR_PROPERTY(OnChange),
    VYR_PROPERTY_FIELD(Size, FSize).Default(10),
    VYR_PROPERTY_FIELD(Note, FNote).Attribute<HiddenAttribute>(),
    VYR_PROPERTY_FIELD(Secret, FSecret).Public(),
    VYR_PROPERTY_FIELD(Level, FLevel).Protected(),
    VYR_PROPERTY_READONLY(Instances).Public(),
  VYR_PUBLISHED_INLINE_END

private:
  TTestFont* FFont;
  TNotifyEvent FOnChange;
};
VYR_IMPLEMENT_CLASS(TTest, TPersistent)

// Declares Note again without the attribute.
class TDerivedTest : public TTest
{
  VYR_CLASS(TDerivedTest, TTest)
public:
  // Uses the parent's FNote field, so a derived object has one stored value but two property infos
  // for Note, and only the parent's carries the attribute.
  VYR_PUBLISHED_INLINE_BEGIN(TDerivedTest)
    VYR_PROPERTY_FIELD(Note, FNote),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TDerivedTest, TTest)

struct TRttiFixture : ::testing::Test
{
  TTest* T = New<TTest>();
  ~TRttiFixture() override { T->Free(); }
  // Finds published properties only. A failed lookup is reported without ending the test, since a
  // gtest ASSERT needs a function returning void, and null then goes on to the caller.
  PPropInfo Prop(const wchar_t* AName)
  {
    PPropInfo p = TRTTI::GetPropInfo(T, AName);
    EXPECT_NE(nullptr, p) << U8(AName);
    return p;
  }
};
} // namespace

TEST_F(TRttiFixture, FloatTextUsesThePointWhateverTheUserSeparator)
{
  TFormatSettings saved = FormatSettings;
  // FormatSettings is shared by the whole program, so the guard is set up before the change and
  // restores it however the test ends.
  TLeaveGuard restore([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = L',';
  // With the point as thousand separator, a conversion that followed the user's settings could not
  // read "1.5" as one and a half.
  FormatSettings.ThousandSeparator = L'.';

  TRTTI::SetPropValue(T, L"Value", L"1.5");
  EXPECT_EQ(1.5, T->FValue);
  EXPECT_EQ(L"1.5", TRTTI::GetPropValue(T, L"Value"));
  T->FValue = 0.1;
  EXPECT_EQ(L"0.1", TRTTI::GetPropValue(T, L"Value"));
  EXPECT_THROW(TRTTI::SetPropValue(T, L"Value", L"1,5x"), EConvertError);
  // The failed conversion has left the earlier value in place.
  EXPECT_EQ(0.1, T->FValue);
}

TEST_F(TRttiFixture, EnumerationTakesNameOrNumberInRange)
{
  TRTTI::SetPropValue(T, L"Kind", L"tkdThree");
  EXPECT_EQ(tkdThree, T->FKind);
  TRTTI::SetEnumPropValue(T, Prop(L"Kind"), L"1");
  EXPECT_EQ(tkdTwo, T->FKind);
  EXPECT_EQ(L"tkdTwo", TRTTI::GetPropValue(T, L"Kind"));
  // Only decimal digits read as a number.
  for (const wchar_t* bad : {L"99", L"-1", L"tkdFour", L"", L"$1", L"0x1", L"+1", L" 1", L"1 ", L"-", L"99999999999999999999"})
    ExpectRaises<EPropertyConvertError>([&] { TRTTI::SetPropValue(T, L"Kind", bad); },
        String(L"Can't set \"") + bad + L"\" to \"Kind\"");
  // Still the value set from "1": none of the refused texts changed the field.
  EXPECT_EQ(tkdTwo, T->FKind);
}

TEST_F(TRttiFixture, PathsMoveToTheHeldObject)
{
  TObject* obj = T;
  // The object is passed by reference and moves from T to its font. The returned info belongs to
  // that font, so the two must be used together, as in the SetPropValue call below.
  PPropInfo name = TRTTI::ResolvePropInfo(obj, L"Font.Name");
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(T->Font(), obj);
  EXPECT_EQ(L"Name", name->PropName());
  TRTTI::SetPropValue(obj, name, L"Tahoma");
  EXPECT_EQ(L"Tahoma", T->Font()->FName);

  // Set back because the call above moved it. A name without a point leaves it on T.
  obj = T;
  EXPECT_EQ(Prop(L"Caption"), TRTTI::ResolvePropInfo(obj, L"Caption"));
  EXPECT_EQ(T, obj);

  struct TCase
  {
    const wchar_t* Path;
    const wchar_t* Message;
  };
  // The part before the point must exist, be of an object type and hold an object. The last part
  // is looked up in the held object's class, so Font.Size fails although TTest itself has a Size.
  for (const TCase& c : {TCase{L"Caption.X", L"Invalid property type: TTest.Caption"},
           TCase{L"Missing.X", L"Unknown property TTest.Missing"},
           TCase{L"Font.Size", L"Unknown property TTestFont.Size"},
           TCase{L"NoFont.Name", L"The TTest.NoFont property holds no object"}})
  {
    obj = T;
    ExpectRaises<EPropertyError>([&] { TRTTI::ResolvePropInfo(obj, c.Path); }, c.Message);
  }
  // A null start gives null instead of an exception.
  obj = nullptr;
  EXPECT_EQ(nullptr, TRTTI::ResolvePropInfo(obj, L"Font.Name"));
}

TEST_F(TRttiFixture, VariantsKeepUnsignedNumbersAndCutBooleans)
{
  // The largest 32-bit unsigned value; handled as signed it would come back as -1.
  T->FMask = 4294967295u;
  Variant mask = TRTTI::GetPropValueAsVariant(T, L"Mask", false);
  EXPECT_EQ(varLongWord, mask.VarType());
  EXPECT_EQ(4294967295, mask.AsInt64());
  EXPECT_EQ(L"4294967295", TRTTI::GetPropValue(T, L"Mask"));
  EXPECT_TRUE(TRTTI::IsUnsignedInt(Prop(L"Mask")));
  EXPECT_FALSE(TRTTI::IsUnsignedInt(Prop(L"Size")));

  struct TCase
  {
    Variant Value;
    bool Expected;
  };
  // Numbers lose their fraction before the test against zero: 0.9 becomes 0 and gives false, while
  // -1.2 becomes -1 and gives true.
  for (const TCase& c : {TCase{Variant(0.5), false}, TCase{Variant(0.9), false}, TCase{Variant(2), true},
           TCase{Variant(-1.2), true}, TCase{Variant(0), false}, TCase{Variant(L"True"), true}})
  {
    // Starts from the opposite value, so a call that sets nothing fails the check.
    T->FFlag = !c.Expected;
    TRTTI::SetPropValueAsVariant(T, L"Flag", c.Value);
    EXPECT_EQ(c.Expected, T->FFlag) << U8(c.Value.AsString());
  }
  // The last case left the flag true. With true as the last argument the boolean comes back as its
  // text.
  EXPECT_EQ(Variant(L"True"), TRTTI::GetPropValueAsVariant(T, L"Flag", true));
  EXPECT_TRUE(TRTTI::GetPropValueAsVariant(nullptr, Prop(L"Flag"), true).IsNull());
  EXPECT_TRUE(TRTTI::GetPropValueAsVariant(T, L"Missing", true).IsNull());
  EXPECT_EQ(L"", TRTTI::GetPropValue(T, L"Missing"));
  String text;
  EXPECT_FALSE(TRTTI::GetPropValue(T, nullptr, text));

  // Names not found set nothing; a property without setter refuses.
  TRTTI::SetPropValue(T, L"Missing", L"1");
  TRTTI::SetPropValueAsVariant(T, L"Missing", Variant(1));
  ExpectRaises<EPropReadOnly>([&] { TRTTI::SetPropValue(T, L"Font", L"x"); }, L"The Font is read only");
  ExpectRaises<EPropReadOnly>([&] { TRTTI::SetPropValueAsVariant(T, L"Font", Variant(1)); }, L"The Font is read only");
}

TEST_F(TRttiFixture, LookupByVisibility)
{
  // The plain lookup ignores case and sees published properties only. With a visibility set the
  // case must match, so "Secret" is found below and "secret" is not.
  EXPECT_NE(nullptr, TRTTI::GetPropInfo(T, L"caption"));
  EXPECT_EQ(nullptr, TRTTI::GetPropInfo(T, L"Secret"));
  TMemberVisibilities publicOnly{mvPublic};
  PPropInfo secret = TRTTI::GetPropInfo(T, L"Secret", publicOnly);
  ASSERT_NE(nullptr, secret);
  EXPECT_EQ(L"Secret", secret->PropName());
  EXPECT_EQ(nullptr, TRTTI::GetPropInfo(T, L"secret", publicOnly));
  EXPECT_EQ(nullptr, TRTTI::GetPropInfo(T, L"Caption", publicOnly));
  EXPECT_EQ(nullptr, TRTTI::GetPropInfo(T, L"Level", publicOnly));
  EXPECT_NE(nullptr, TRTTI::GetPropInfo(T, L"Level", TMemberVisibilities{mvProtected}));
  // A class property is not an instance property.
  EXPECT_EQ(nullptr, TRTTI::GetPropInfo(T, L"Instances", publicOnly));

  // An info found through a visibility set works with the same setter as a published one.
  TRTTI::SetPropValue(T, secret, L"12");
  EXPECT_EQ(12, T->FSecret);

  TRttiProperty* prop;
  EXPECT_TRUE(TRTTI::FindPropertyByName(TRTTI::GetType(T), L"Font", prop));
  EXPECT_EQ(tkClass, prop->PropertyType()->TypeKind());
  EXPECT_FALSE(TRTTI::FindPropertyByName(TRTTI::GetType(T), L"font", prop));
  // A failed search sets the result to null instead of leaving the property found before.
  EXPECT_EQ(nullptr, prop);
  EXPECT_EQ(TTest::StaticClass(), TRTTI::GetType(T)->MetaclassType());
}

TEST_F(TRttiFixture, HiddenAttributeOnlyThroughGetPropAttribute)
{
  PPropInfo note = Prop(L"Note");
  // The last argument says whether parent declarations are searched too.
  auto hidden = TRTTI::GetPropAttribute(T, note, HiddenAttribute::StaticClass(), false);
  ASSERT_NE(nullptr, hidden);
  EXPECT_TRUE(hidden->Is<HiddenAttribute>());
  EXPECT_EQ(nullptr, TRTTI::GetPropAttribute(T, Prop(L"Caption"), HiddenAttribute::StaticClass(), true));
  // The property is still listed and reachable like any other.
  TRTTI::SetPropValue(T, note, L"n");
  EXPECT_EQ(L"n", TRTTI::GetPropValue(T, L"Note"));

  // A descendant's declaration has none; the inherited search finds the parent's.
  TDerivedTest* derived = New<TDerivedTest>();
  TLeaveGuard free([&] { derived->Free(); });
  PPropInfo derivedNote = TRTTI::GetPropInfo(derived, L"Note");
  EXPECT_EQ(nullptr, TRTTI::GetPropAttribute(derived, note, HiddenAttribute::StaticClass(), false));
  EXPECT_NE(nullptr, TRTTI::GetPropAttribute(derived, note, HiddenAttribute::StaticClass(), true));
  // The outcome depends on the info passed as well as on the class: for the same object, the
  // parent's info finds the attribute and the descendant's own does not, even with the inherited
  // search.
  EXPECT_EQ(nullptr, TRTTI::GetPropAttribute(derived, derivedNote, HiddenAttribute::StaticClass(), true));
}

TEST_F(TRttiFixture, PropertyListsAndTypeTests)
{
  PPropInfo* list = nullptr;
  int32_t count = 0;
  ASSERT_TRUE(TRTTI::GetProperties(T, list, count));
  // The list is allocated by GetProperties and the caller must free it; the infos it points to are
  // not freed here.
  TLeaveGuard free([&] { FreeMem(list); });
  ASSERT_EQ(10, count);
  EXPECT_EQ(Prop(L"Caption"), list[0]);
  EXPECT_EQ(Prop(L"Note"), list[9]);
  PPropInfo* none = nullptr;
  EXPECT_FALSE(TRTTI::GetProperties(static_cast<TObject*>(nullptr), none, count));
  EXPECT_FALSE(TRTTI::GetProperties(TObject::StaticClass(), none, count));
  // Neither failed call has allocated a list, so there is nothing to free.
  EXPECT_EQ(nullptr, none);

  EXPECT_TRUE(TRTTI::IsBoolean(Prop(L"Flag")));
  EXPECT_FALSE(TRTTI::IsBoolean(Prop(L"Kind")));
  EXPECT_TRUE(TRTTI::IsFloat(Prop(L"Value")));
  EXPECT_TRUE(TRTTI::IsString(Prop(L"Caption")));
  EXPECT_FALSE(TRTTI::IsString(Prop(L"Kind")));
  EXPECT_TRUE(TRTTI::IsSameType(Prop(L"Kind"), TypeInfo<TTestKind>()));
  EXPECT_FALSE(TRTTI::IsSameType(nullptr, TypeInfo<TTestKind>()));
  EXPECT_EQ(TypeInfo<double>(), GetPropType(Prop(L"Value")));

  EXPECT_EQ(T->Font(), TRTTI::TryGetPropObject(T, L"Font", TPersistent::StaticClass()));
  // The class argument is a filter: the font is a TPersistent but no TComponent, so the result is
  // null.
  EXPECT_EQ(nullptr, TRTTI::TryGetPropObject(T, L"Font", TComponent::StaticClass()));
  EXPECT_EQ(nullptr, TRTTI::TryGetPropObject(T, L"Caption", TObject::StaticClass()));
  EXPECT_EQ(nullptr, TRTTI::TryGetPropObject(nullptr, L"Font", TObject::StaticClass()));

  SetBoolProp(T, Prop(L"Flag"), true);
  EXPECT_TRUE(T->FFlag);
}

TEST_F(TRttiFixture, StoredMeansStreamingWouldWriteIt)
{
  // The size is 10, its declared default, so it is not stored; 11 is. Caption has no declared
  // default and counts as stored once it is not empty.
  EXPECT_FALSE(TRTTI::IsStored(T, Prop(L"Size")));
  T->FSize = 11;
  EXPECT_TRUE(TRTTI::IsStored(T, Prop(L"Size")));
  EXPECT_FALSE(TRTTI::IsStored(T, Prop(L"Caption")));
  T->FCaption = L"x";
  EXPECT_TRUE(TRTTI::IsStored(T, Prop(L"Caption")));
  T->SetOnChange([](TObject*) {});
  // The event is assigned, yet a handler made from a lambda does not count as stored.
  EXPECT_FALSE(TRTTI::IsStored(T, Prop(L"OnChange")));
  EXPECT_FALSE(TRTTI::IsStored(nullptr, Prop(L"Caption")));
}

TEST(TRttiErrors, MessagesAndOrdinalRange)
{
  EXPECT_EQ(L"The TTest.Size property was not found", ERttiError(L"TTest", L"Size").Message());
  PPropInfo onChange = GetPropInfo(TTest::StaticClass(), L"OnChange");
  EXPECT_EQ(L"The OnChange property has unsupported type (8)", ERttiError(onChange).Message());
  EXPECT_TRUE(ERttiError(onChange).InheritsFrom(EPropertyError::StaticClass()));

  EXPECT_EQ(2, TValueHelper::FromOrdinal(TypeInfo<TTestKind>(), 2).AsOrdinal());
  EXPECT_EQ(L"tkdThree", TValueHelper::FromOrdinal(TypeInfo<TTestKind>(), 2).ToString());
  // The top of the uint32_t range must be accepted and not turn into -1.
  EXPECT_EQ(4294967295, TValueHelper::FromOrdinal(TypeInfo<uint32_t>(), 4294967295).AsInt64());
  // The nearest values outside the range 0 to 2, one on each side.
  for (int64_t bad : {int64_t(3), int64_t(-1)})
    ExpectRaises<EPropertyError>([&] { TValueHelper::FromOrdinal(TypeInfo<TTestKind>(), bad); },
        L"Value is out of range");
  // Cut to eight bits, 256 would become 0 and look valid, so the range has to be checked on the
  // full value.
  ExpectRaises<EPropertyError>([&] { TValueHelper::FromOrdinal(TypeInfo<uint8_t>(), 256); }, L"Value is out of range");
}
