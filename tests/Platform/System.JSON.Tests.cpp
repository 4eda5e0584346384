#include "TestUtils.h"
#include "System.JSON.h"

namespace
{
// The parsed value, freed when the holder goes.
struct TParsed
{
  explicit TParsed(const String& AText) : Value(TJSONValue::ParseJSONValue(AText)) {}
  explicit TParsed(const TBytes& AData, int32_t AOffset = 0) : Value(TJSONValue::ParseJSONValue(AData, AOffset)) {}
  ~TParsed()
  {
    if (Value)
      Value->Free();
  }
  TJSONValue* Value;
};

TBytes Bytes(const std::string& AText)
{
  return TBytes(AText.begin(), AText.end());
}
} // namespace

TEST(JSONParse, BuildsEveryKindInOrder)
{
  TParsed parsed(L"{\"s\":\"a\\u00e9\\n\\\"\",\"n\":-12.5e1,\"i\":3600,\"t\":true,\"f\":false,\"z\":null,"
                 L"\"a\":[1,[2],{}],\"o\":{\"x\":\"y\"}}");
  ASSERT_NE(nullptr, parsed.Value);
  ASSERT_TRUE(parsed.Value->Is<TJSONObject>());
  auto* object = static_cast<TJSONObject*>(parsed.Value);
  ASSERT_EQ(8, object->Count());
  const Char* names[] = {L"s", L"n", L"i", L"t", L"f", L"z", L"a", L"o"};
  for (int32_t i = 0; i < 8; ++i)
    EXPECT_EQ(names[i], object->Pairs(i)->JsonString()->Value());

  TJSONValue* s = object->GetValue(L"s");
  EXPECT_TRUE(s->Is<TJSONString>() && !s->Is<TJSONNumber>());
  EXPECT_EQ(L"a\u00e9\n\"", s->Value());

  // Numbers keep the digits they were written with and are strings too.
  auto* n = static_cast<TJSONNumber*>(object->GetValue(L"n"));
  ASSERT_TRUE(n->Is<TJSONNumber>());
  EXPECT_TRUE(n->Is<TJSONString>());
  EXPECT_EQ(L"-12.5e1", n->Value());
  EXPECT_DOUBLE_EQ(-125.0, n->AsDouble());
  ExpectRaises<EConvertError>([&] { n->AsInt(); }, L"'-12.5e1' is not a valid integer value");
  auto* i = static_cast<TJSONNumber*>(object->GetValue(L"i"));
  EXPECT_EQ(L"3600", i->Value());
  EXPECT_EQ(3600, i->AsInt());

  EXPECT_TRUE(object->GetValue(L"t")->Is<TJSONTrue>());
  EXPECT_TRUE(static_cast<TJSONBool*>(object->GetValue(L"t"))->AsBoolean());
  EXPECT_TRUE(object->GetValue(L"f")->Is<TJSONFalse>());
  EXPECT_EQ(L"false", object->GetValue(L"f")->Value());
  EXPECT_TRUE(object->GetValue(L"z")->Null());
  EXPECT_FALSE(object->GetValue(L"f")->Null());

  auto* a = static_cast<TJSONArray*>(object->GetValue(L"a"));
  ASSERT_TRUE(a->Is<TJSONArray>());
  ASSERT_EQ(3, a->Count());
  EXPECT_TRUE(a->Items(1)->Is<TJSONArray>());
  EXPECT_TRUE(a->Items(2)->Is<TJSONObject>());
  EXPECT_EQ(L"", a->Value());
  ExpectRaises<EArgumentOutOfRangeException>([&] { a->Items(3); }, L"Index 3 is out of range");
  EXPECT_EQ(nullptr, object->GetValue(L"missing"));
  EXPECT_EQ(nullptr, object->GetValue(L"S"));
}

TEST(JSONParse, RefusesWhatIsNoJSON)
{
  for (const Char* text : {L"", L"   ", L"{", L"{\"a\":}", L"{\"a\" 1}", L"[1,]", L"{\"a\":1,}", L"01", L"1.",
           L"+1", L"'x'", L"{a:1}", L"tru", L"nul", L"\"\\x\"", L"\"open", L"1 2", L"{} x", L"[1]]", L"1e400",
           L"\"\u0001\"", L"// c\n1", L"NaN"})
  {
    TParsed parsed(text);
    EXPECT_EQ(nullptr, parsed.Value) << U8(text);
  }
  // Scalars and white space around the value are fine.
  for (const Char* text : {L" 1 ", L"\"x\"", L"null", L"\r\n[]\t"})
  {
    TParsed parsed(text);
    EXPECT_NE(nullptr, parsed.Value) << U8(text);
  }
}

TEST(JSONParse, BytesAreUtf8WithAnOptionalMark)
{
  TParsed marked(Bytes("\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}"));
  ASSERT_NE(nullptr, marked.Value);
  EXPECT_EQ(L"\u00e9", marked.Value->FindValue(L"k")->Value());

  TParsed offset(Bytes("xx[\"\xF0\x9F\x8E\xB5\"]"), 2);
  ASSERT_NE(nullptr, offset.Value);
  EXPECT_EQ(L"\U0001F3B5", offset.Value->FindValue(L"[0]")->Value());

  // Broken UTF-8 (a lone continuation byte, an overlong form) and offsets outside the bytes.
  for (const std::string& broken : {std::string("\"\x80\""), std::string("\"\xC0\xAF\"")})
  {
    TParsed parsed(Bytes(broken));
    EXPECT_EQ(nullptr, parsed.Value);
  }
  TParsed outside(Bytes("1"), 5);
  EXPECT_EQ(nullptr, outside.Value);
  TParsed negative(Bytes("1"), -1);
  EXPECT_EQ(nullptr, negative.Value);
}

TEST(JSONParse, NestingIsBounded)
{
  auto nested = [](int32_t ADepth) { return String(ADepth, L'[') + String(ADepth, L']'); };
  TParsed deepest(nested(TJSONValue::MaxNestingDepth));
  EXPECT_NE(nullptr, deepest.Value);
  TParsed tooDeep(nested(TJSONValue::MaxNestingDepth + 1));
  EXPECT_EQ(nullptr, tooDeep.Value);
  // Far deeper input is refused as quickly, and what was built so far is freed (the live-object
  // count of the test run would name it otherwise).
  TParsed hostile(String(1000000, L'[') + L"{\"a\":[");
  EXPECT_EQ(nullptr, hostile.Value);
  String members;
  for (int32_t i = 0; i < 2000; ++i)
    members += L"{\"a\":";
  TParsed objects(members + L"1" + String(2000, L'}'));
  EXPECT_EQ(nullptr, objects.Value);
}

TEST(JSONPath, FollowsNamesIndexesAndQuotedNames)
{
  TParsed parsed(L"{\"a\":{\"b\":[10,{\"c\":\"deep\"}]},\"x.y\":1,\"e\":{\"\":2},\"arr\":[[5]]}");
  ASSERT_NE(nullptr, parsed.Value);
  struct
  {
    const Char* Path;
    const Char* Value; // nullptr: nothing found
  } cases[] = {
      {L"a.b[0]", L"10"},
      {L"a.b[1].c", L"deep"},
      {L"a['b'][1][\"c\"]", L"deep"},
      {L"[\"x.y\"]", L"1"},
      {L"arr[0][0]", L"5"},
      {L"e['']", L"2"},
      {L"a.b[2]", nullptr},
      {L"a.b[-1]", nullptr},
      {L"a.b[x]", nullptr},
      {L"a.b[]", nullptr},
      {L"a.b[0", nullptr},
      {L"a.c", nullptr},
      {L"a.b.c", nullptr},
      {L"a[0]", nullptr},
      {L".a", nullptr},
      {L"a.", nullptr},
      {L"a..b", nullptr},
      {L"a.b[1]c", nullptr},
      {L"a]", nullptr},
      {L"['a'", nullptr},
      {L"x.y", nullptr},
      {L"a.b[99999999999999999999]", nullptr},
  };
  for (const auto& c : cases)
  {
    TJSONValue* found = parsed.Value->FindValue(c.Path);
    if (c.Value)
    {
      ASSERT_NE(nullptr, found) << U8(c.Path);
      EXPECT_EQ(c.Value, found->Value()) << U8(c.Path);
    }
    else
      EXPECT_EQ(nullptr, found) << U8(c.Path);
  }
  EXPECT_EQ(parsed.Value, parsed.Value->FindValue(L""));

  TJSONString* text = nullptr;
  EXPECT_TRUE(parsed.Value->TryGetValue(L"a.b[1].c", text));
  EXPECT_EQ(L"deep", text->Value());
  TJSONNumber* number = nullptr;
  EXPECT_FALSE(parsed.Value->TryGetValue(L"a.b[1].c", number));
  EXPECT_EQ(nullptr, number);
  EXPECT_TRUE(parsed.Value->TryGetValue(L"a.b[0]", number));
  EXPECT_TRUE(parsed.Value->TryGetValue(L"a.b[0]", text)) << "a number is a string too";
}

TEST(JSONWrite, WritesBackWhatItReadsAndWhatIsBuilt)
{
  const String text = L"{\"s\":\"q\\\"\\\\\\n\\u0001\u00e9\",\"n\":[1,-0.5,2E+3],\"l\":[true,false,null],\"o\":{}}";
  TParsed parsed(text);
  ASSERT_NE(nullptr, parsed.Value);
  EXPECT_EQ(text, parsed.Value->ToJSON());

  TJSONObject* built = New<TJSONObject>();
  TFreeGuard<TJSONObject> guard(built);
  built->AddPair(L"name", L"a\tb")
      ->AddPair(L"int", New<TJSONNumber>(int64_t(-9007199254740993)))
      ->AddPair(L"real", New<TJSONNumber>(0.1))
      ->AddPair(L"list", New<TJSONArray>()->AddElement(New<TJSONNull>())->AddElement(New<TJSONTrue>()));
  EXPECT_EQ(L"{\"name\":\"a\\tb\",\"int\":-9007199254740993,\"real\":0.1,\"list\":[null,true]}", built->ToString());
  TParsed again(built->ToJSON());
  ASSERT_NE(nullptr, again.Value);
  EXPECT_EQ(built->ToJSON(), again.Value->ToJSON());

  ExpectRaises<EConvertError>([] { New<TJSONNumber>(String(L"1.")); }, L"'1.' is not a valid JSON number");
  ExpectRaises<EConvertError>([] { New<TJSONNumber>(1.0 / 0.0); }, L"A JSON number must be finite");
}
