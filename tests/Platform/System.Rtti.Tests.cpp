/*
 * Checks the run-time type view: how a context hands out type objects, and how their properties
 * list, read, write and carry attributes. TGadget publishes a mix of fields and one static getter,
 * and the fixture gives a test its own context and gadget. Type objects are shared between
 * contexts, so many checks compare pointers rather than contents. The last test races several
 * threads for a type that no other test touches.
 */
#include "TestUtils.h"
#include "System.Classes.h"
#include "System.Rtti.h"

#include <atomic>
#include <thread>

namespace
{
// Two empty attribute classes exist so that a lookup by class can tell one from the other and from
// their common base.
class TMarkAttribute : public TCustomAttribute
{
  VYR_CLASS(TMarkAttribute, TCustomAttribute)
};
VYR_IMPLEMENT_CLASS(TMarkAttribute, TCustomAttribute)

class TOtherAttribute : public TCustomAttribute
{
  VYR_CLASS(TOtherAttribute, TCustomAttribute)
};
VYR_IMPLEMENT_CLASS(TOtherAttribute, TCustomAttribute)

class TGadget : public TComponent
{
  VYR_CLASS(TGadget, TComponent)
public:
  using TComponent::TComponent;
  // Static, so the property over it can be read without an instance; the tests pass nullptr for
  // the object.
  static int32_t Made() { return 3; }

  double FLevel = 0;
  String FLabel;
  int32_t FHidden = 0;
  uint32_t FMask = 0;
  // Declared as TPersistent*, so a write through the property must refuse an object that is not a
  // TPersistent.
  TPersistent* FPart = nullptr;

  // The order of entries matters: the tests expect properties and chained attributes back in just
  // this order.
  VYR_PUBLISHED_INLINE_BEGIN(TGadget)
    VYR_PROPERTY_FIELD(Level, FLevel),
    VYR_PROPERTY_FIELD(Label, FLabel).Attribute<TOtherAttribute>().Attribute<TMarkAttribute>(),
    VYR_PROPERTY_FIELD(Hidden, FHidden).Private(),
    VYR_PROPERTY_FIELD(Mask, FMask),
    VYR_PROPERTY_FIELD(Part, FPart),
    VYR_PROPERTY_READONLY(Made).Public(),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TGadget, TComponent)

// Reached by the threads of one test only, so its type objects are made while they race.
class TRacedGadget : public TGadget
{
  VYR_CLASS(TRacedGadget, TGadget)
public:
  using TGadget::TGadget;
  // Caption is a second name for the inherited FLabel, so this class adds a property but no
  // storage.
  VYR_PUBLISHED_INLINE_BEGIN(TRacedGadget)
    VYR_PROPERTY_FIELD(Caption, FLabel).Attribute<TMarkAttribute>(),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TRacedGadget, TGadget)

struct TRttiViewFixture : ::testing::Test
{
  TRttiContext Context = TRttiContext::Create();
  TGadget* G = New<TGadget>(nullptr);
  ~TRttiViewFixture() override
  {
    // The gadget goes first, while the context is still open.
    G->Free();
    Context.Free();
  }
};

std::vector<String> Names(const std::vector<TRttiProperty*>& AProps)
{
  std::vector<String> names;
  for (TRttiProperty* p : AProps)
    names.push_back(p->Name());
  return names;
}
} // namespace

TEST_F(TRttiViewFixture, TypesListEveryVisibilityOwnFirst)
{
  TRttiType* type = Context.GetType(TGadget::StaticClass());
  ASSERT_NE(nullptr, type);
  // A class reference, a live object's class and the pointer's type info must all lead to the same
  // type object.
  EXPECT_EQ(type, Context.GetType(G->ClassType()));
  EXPECT_EQ(type, Context.GetType(TypeInfo<TGadget*>()));
  EXPECT_EQ(L"TGadget", type->Name());
  EXPECT_TRUE(type->IsInstance());
  EXPECT_EQ(TGadget::StaticClass(), type->MetaclassType());
  EXPECT_EQ(L"TComponent", type->BaseType()->Name());
  EXPECT_EQ(nullptr, Context.GetType(TObject::StaticClass())->BaseType());

  // The six own properties come first, the private one included, followed by the inherited Name
  // and Tag.
  EXPECT_EQ((std::vector<String>{L"Level", L"Label", L"Hidden", L"Mask", L"Part", L"Made", L"Name", L"Tag"}),
      Names(type->GetProperties()));
  EXPECT_EQ(6u, type->GetDeclaredProperties().size());

  // The lookup ignores case: "hidden" finds Hidden.
  TRttiProperty* hidden = type->GetProperty(L"hidden");
  ASSERT_NE(nullptr, hidden);
  EXPECT_EQ(mvPrivate, hidden->Visibility());
  EXPECT_EQ(type, hidden->Parent());
  TRttiProperty* made = type->GetProperty(L"Made");
  EXPECT_TRUE(made->IsClassProperty());
  EXPECT_FALSE(made->IsWritable());
  EXPECT_EQ(3, made->GetValue(nullptr).AsInteger());
  EXPECT_EQ(nullptr, type->GetProperty(L"Missing"));

  TRttiType* level = type->GetProperty(L"Level")->PropertyType();
  EXPECT_EQ(tkFloat, level->TypeKind());
  EXPECT_EQ(level, Context.GetType(TypeInfo<double>()));
}

TEST_F(TRttiViewFixture, ContextsShareOnePool)
{
  TRttiContext other = TRttiContext::Create();
  TLeaveGuard free([&] { other.Free(); });
  EXPECT_EQ(Context.GetType(TGadget::StaticClass()), other.GetType(TGadget::StaticClass()));
  // A context that was only default-constructed refuses to work until Create has made it.
  TRttiContext unmade;
  ExpectRaises<EInvalidOperation>([&] { unmade.GetType(TGadget::StaticClass()); }, L"Context is not created");
}

TEST_F(TRttiViewFixture, AttributesInDeclarationOrder)
{
  TRttiProperty* label = Context.GetType(TGadget::StaticClass())->GetProperty(L"Label");
  const auto& attributes = label->GetAttributes();
  ASSERT_EQ(2u, attributes.size());
  EXPECT_TRUE(attributes[0]->Is<TOtherAttribute>());
  EXPECT_TRUE(attributes[1]->Is<TMarkAttribute>());
  EXPECT_EQ(attributes[1], label->GetAttribute(TMarkAttribute::StaticClass()));
  // The lookup also accepts descendants, so asking for the base class yields the first attribute
  // in declaration order.
  EXPECT_EQ(attributes[0], label->GetAttribute(TCustomAttribute::StaticClass()));
  // The same address twice shows that the list is kept and returned by reference, not rebuilt for
  // each call.
  EXPECT_EQ(&attributes, &label->GetAttributes());
  EXPECT_TRUE(Context.GetType(TGadget::StaticClass())->GetProperty(L"Level")->GetAttributes().empty());
}

TEST_F(TRttiViewFixture, ValuesReadAndWriteThroughProperties)
{
  TRttiType* type = Context.GetType(TGadget::StaticClass());
  type->GetProperty(L"Level")->SetValue(G, TValue::From(2.5));
  EXPECT_EQ(2.5, G->FLevel);
  type->GetProperty(L"Hidden")->SetValue(G, TValue::From(int32_t(9)));
  EXPECT_EQ(9, G->FHidden);
  type->GetProperty(L"Name")->SetValue(G, TValue::From(String(L"Gadget1")));
  EXPECT_EQ(L"Gadget1", G->Name());

  // The largest 32-bit unsigned value would show as -1 if it passed through a signed integer
  // anywhere on the way.
  G->FMask = 4294967295u;
  TValue mask = type->GetProperty(L"Mask")->GetValue(G);
  EXPECT_EQ(tkInteger, mask.Kind());
  EXPECT_EQ(L"4294967295", mask.ToString());
  EXPECT_EQ(varLongWord, mask.AsVariant().VarType());

  TValue label = type->GetProperty(L"Label")->GetValue(G);
  EXPECT_EQ(L"", label.AsString());
  EXPECT_THROW(label.AsOrdinal(), EInvalidCast);
  EXPECT_THROW(type->GetProperty(L"Level")->SetValue(G, TValue::From(String(L"x"))), EInvalidCast);
  // An object of another class does not fit.
  Exception notPersistent(L"x");
  TObject* notPart = &notPersistent;
  EXPECT_THROW(type->GetProperty(L"Part")->SetValue(G, TValue::From(notPart)), EInvalidCast);
  EXPECT_EQ(nullptr, G->FPart);
  ExpectRaises<EPropReadOnly>([&] { type->GetProperty(L"Made")->SetValue(nullptr, TValue::From(int32_t(1))); },
      L"Property Made is read only");

  TValue empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(L"(empty)", empty.ToString());
  EXPECT_TRUE(TValue::FromOrdinal(&TypeInfoBoolean, 1).AsBoolean());
  EXPECT_EQ(L"True", TValue::FromOrdinal(&TypeInfoBoolean, 1).ToString());
}

TEST_F(TRttiViewFixture, ThreadsShareTheTypeObjects)
{
  std::atomic<int> wrong{0};
  // Sized up front, so each thread writes only its own element and the vector never reallocates
  // under them.
  std::vector<TRttiType*> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
      {
        TRttiType* type = Context.GetType(TRacedGadget::StaticClass());
        seen[t] = type;
        TRttiProperty* caption = type->GetProperty(L"Caption");
        // Nine is Caption plus the eight properties that TGadget lists. Failures are only counted
        // here and judged on the main thread.
        if (!caption || caption->GetAttributes().size() != 1 || type->GetProperties().size() != 9 ||
            type->BaseType()->Name() != L"TGadget")
          ++wrong;
      }
    });
  // Joining first makes the plain reads of seen below free of races.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(0, wrong.load());
  for (TRttiType* type : seen)
    EXPECT_EQ(seen[0], type);
}
