/*
 * Exercises an XML document class from its node tree up to its stored forms: lookups, moves and
 * copies of nodes, typed attribute values, and loading and saving as text or as either of two
 * binary layouts. The helpers turn trees into short strings and documents into byte strings, so a
 * test can build a document, save it, load the bytes into a fresh one and compare the two.
 * Hand-built byte strings then feed the binary reader with damaged data, where a test checks the
 * exception, the run time and the growth of memory.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "FileTestFolder.h"
#include "System.DateUtils.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.Utils.Date.h"
#include "VYR.Utils.Stream.h"

#include <psapi.h>

#include <string>
#include <vector>

namespace
{
using namespace std::string_literals;

// Owns one document for the length of a test and frees it in the destructor, also when an
// assertion returns early. The conversion to a pointer lets it be passed straight to Load, Saved
// and Assign. Don't copy it: both copies would free the same document.
struct TDoc
{
  TVYRXMLDocument* D = New<TVYRXMLDocument>();
  ~TDoc() { D->Free(); }
  TVYRXMLDocument* operator->() const { return D; }
  operator TVYRXMLDocument*() const { return D; }
};

// Passes no format, so the reader has to tell text, SXML and BXML apart by the bytes themselves.
void Load(TVYRXMLDocument* ADocument, const std::string& ABytes)
{
  TFreeGuard<TVYRAnsiStringStream> stream(New<TVYRAnsiStringStream>(ABytes));
  ADocument->LoadFromStream(stream.Get());
}

// Returns the raw bytes. A std::string holds zero bytes too, so binary output compares as exactly
// as text does.
std::string Saved(TVYRXMLDocument* ADocument, const TVYRXMLDocumentFormatSettings& ASettings)
{
  TFreeGuard<TVYRAnsiStringStream> stream(New<TVYRAnsiStringStream>());
  ADocument->SaveToStream(stream.Get(), ASettings);
  return stream->DataString();
}

// a (x="1", value t, child b): the sample of the binary form.
void FillSample(TVYRXMLDocument* ADocument)
{
  TVYRXMLNode* a = ADocument->Add(L"a");
  a->Attributes()->SetValue(L"x", L"1");
  a->SetNodeValue(L"t");
  a->Add(L"b");
}

// After the signature come eight bytes with the length of the node list, here 14, then the list
// itself, then the name table with its three names a, x and b. Nodes refer to names by index. The
// s suffix keeps the embedded zero bytes, and literals are split before 1, a and b because a hex
// escape would otherwise swallow those digits.
const std::string SampleSXML =
    "SXML"
    "\x0E\0\0\0\0\0\0\0"s
    "\x01\x00\x07\x01t\x00\x01\x01\x01" "1\x00\x01\x02\x00"s
    "\x03\x01" "a\x01x\x01" "b"s;

// The same tree in the BXML layout: names stand inline behind a two-byte length instead of being
// looked up by index, and the counts take four bytes. There is no name table and no length of a
// node list.
const std::string SampleBXML =
    "BXML"
    "\x01\0\0\0" "\x01\0a" "\x07" "\x01\0\0\0t\0" "\x01\0\0\0" "\x01\0x" "\x01\0" "1\0"
    "\x01\0\0\0" "\x01\0b" "\x00"s;

// Outline of a tree: name, value in brackets, attributes, children in braces.
std::string Outline(TVYRXMLNode* ANode)
{
  // Recurses through the children. FillSample's root gives "a[t] x=1{b}".
  std::string text = U8(ANode->NodeName());
  // An empty value leaves no brackets at all, so use Values where blanks or emptiness matter.
  if (!ANode->NodeValue().empty())
    text += "[" + U8(ANode->NodeValue()) + "]";
  // Attributes appear in list order, so an outline is sensitive to their order where Equals is
  // not.
  for (int32_t i = 0; i < ANode->Attributes()->Count(); ++i)
    text += " " + U8(ANode->Attributes()->Items(i)->Name()) + "=" + U8(ANode->Attributes()->Items(i)->Value());
  if (ANode->Count() > 0)
  {
    text += "{";
    for (int32_t i = 0; i < ANode->Count(); ++i)
      text += (i ? "," : "") + Outline(ANode->Nodes(i));
    text += "}";
  }
  return text;
}

// Outlines what lies below a node without the node itself. Called on a document it lists the
// roots, for example "a,b" for two of them.
std::string Children(TVYRXMLNode* ANode)
{
  std::string text;
  for (int32_t i = 0; i < ANode->Count(); ++i)
    text += (i ? "," : "") + Outline(ANode->Nodes(i));
  return text;
}

// Every node's name and value (control characters spelled out), attributes left aside.
std::string Values(TVYRXMLNode* ANode)
{
  // The brackets are written even for an empty value, which makes leading, trailing and lone
  // blanks visible in a comparison.
  std::string text = U8(ANode->NodeName()) + "[";
  // A carriage return comes out as \x0D and a line feed as \x0A, so "a\r\nb" and "a\nb" can't be
  // confused in a failure message.
  for (Char c : ANode->NodeValue())
    text += c < L' ' ? "\\x" + U8(IntToHex(uint64_t(c), 2)) : U8(String(1, c));
  text += "]";
  for (int32_t i = 0; i < ANode->Count(); ++i)
    text += "{" + Values(ANode->Nodes(i)) + "}";
  return text;
}

// Joins the names without a separator, so it suits one-letter names: children c, a, b give "cab".
std::string Names(TVYRXMLNode* ANode)
{
  std::string text;
  for (int32_t i = 0; i < ANode->Count(); ++i)
    text += U8(ANode->Nodes(i)->NodeName());
  return text;
}

// Encodes a number as the SXML layout stores counts, lengths and indexes: seven bits a byte,
// lowest first. 5000 becomes 88 27 in hex, and 0xFFFFFFFF takes five bytes, ending in 0F.
std::string LEB(uint64_t AValue)
{
  std::string bytes;
  // The body runs at least once, so 0 still yields one zero byte.
  do
  {
    uint8_t b = AValue & 0x7F;
    AValue >>= 7;
    // AValue is already shifted here, so the high bit is set exactly when more bits are left to
    // write.
    bytes += static_cast<char>(AValue ? b | 0x80 : b);
  } while (AValue);
  return bytes;
}

// Copies the number in memory order, which is lowest byte first on Windows and so matches the
// length field in SampleSXML.
std::string Int64Bytes(int64_t AValue)
{
  return std::string(reinterpret_cast<const char*>(&AValue), 8);
}

// An SXML stream of the given node list and name table bytes.
std::string SXML(const std::string& ANodes, const std::string& ANames)
{
  // The length covers the node list alone. Names are appended uncounted, which lets a test damage
  // one part while the other still fits.
  return "SXML" + Int64Bytes(static_cast<int64_t>(ANodes.size())) + ANodes + ANames;
}

// The peak never falls while the process lives. A difference of two readings therefore shows how
// far a load pushed memory above the earlier peak, even if the memory has been released since.
int64_t PeakWorkingSet()
{
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<int64_t>(counters.PeakWorkingSetSize);
}

// The outcome of loading damaged bytes: "" when they loaded, else the exception's class.
std::string LoadOutcome(const std::string& ABytes)
{
  // A new document for each call keeps nodes of one damaged input from influencing the next.
  TDoc doc;
  try
  {
    Load(doc, ABytes);
    return std::string();
  }
  catch (const Exception& e)
  {
    // The text is "class: message" and the class is that of the object thrown, so a case table can
    // tell EReadError from EVYRXMLDocument.
    return U8(e.ClassName()) + ": " + U8(e.Message());
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Node model

TEST(XMLNodeModel, LookupsIgnoreAsciiCaseButEqualsDoesNot)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"root");
  TVYRXMLNode* item = root->Add(L"item");
  item->Attributes()->SetValue(L"name", L"v");
  EXPECT_EQ(item, root->FindNode(L"ITEM"));
  EXPECT_EQ(L"v", item->Attributes()->GetValue(L"NAME"));
  // The differently cased name reaches the existing attribute, so its value turns from v to w and
  // no second attribute appears.
  item->Attributes()->SetValue(L"NAME", L"w");
  EXPECT_EQ(1, item->Attributes()->Count()) << "SetValue keeps names unique";

  TDoc other;
  other->Assign(doc);
  EXPECT_TRUE(doc->Equals(other.D));
  // Only the case of one node name differs now, and that is enough to make the trees unequal.
  other->Nodes(0)->Nodes(0)->SetNodeName(L"Item");
  EXPECT_FALSE(doc->Equals(other.D));
  // The name is put back first, so that the next inequality can come from the attribute value
  // alone, w against W.
  other->Nodes(0)->Nodes(0)->SetNodeName(L"item");
  other->Nodes(0)->Nodes(0)->Attributes()->SetValue(L"name", L"W");
  EXPECT_FALSE(doc->Equals(other.D));
}

TEST(XMLNodeModel, AttributeListOperations)
{
  TFreeGuard<TVYRXMLAttributes> a(New<TVYRXMLAttributes>());
  TFreeGuard<TVYRXMLAttributes> b(New<TVYRXMLAttributes>());
  // The integer overload stores the text "1", which is why this list can equal one filled with
  // strings.
  a->Add(L"x", 1);
  a->Add(L"y", L"2");
  b->Add(L"Y", L"2");
  b->Add(L"X", L"1");
  EXPECT_TRUE(a->Equals(b.Get())) << "order aside, names without case";
  // Renaming fails when another attribute has the new name, also in a different case: Y meets y.
  EXPECT_FALSE(a->Rename(L"x", L"Y"));
  EXPECT_TRUE(a->Rename(L"x", L"z"));
  EXPECT_EQ(L"1", a->GetValue(L"z"));
  b->Add(L"w", L"9");
  // Before the merge the list holds z and y. From the other list Y meets y, while X and w are new,
  // which makes four. X counts as new because x was renamed to z above.
  a->MergeWith(b.Get());
  EXPECT_EQ(4, a->Count());
  EXPECT_EQ(L"2", a->GetValue(L"y"));
  EXPECT_EQ(L"9", a->GetValue(L"w"));
  // An index outside 0 to 3 gives null instead of raising, at both ends.
  EXPECT_EQ(nullptr, a->Items(4));
  EXPECT_EQ(nullptr, a->Items(-1));
  // Removing ignores case as well and reports whether something was there, so the second call
  // returns false.
  EXPECT_TRUE(a->Remove(L"W"));
  EXPECT_FALSE(a->Remove(L"w"));
  EXPECT_EQ(L"d", a->GetValueDef(L"missing", L"d"));
}

TEST(XMLNodeModel, IndexSiblingsAndParents)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"r");
  for (const Char* name : {L"a", L"b", L"c"})
    root->Add(name);
  TVYRXMLNode* c = root->Nodes(2);
  // Moves the third child to the front and shifts the others back by one: abc becomes cab.
  c->SetIndex(0);
  EXPECT_EQ("cab", Names(root));
  EXPECT_EQ(nullptr, c->PrevSibling());
  EXPECT_EQ(root->Nodes(1), c->NextSibling());
  EXPECT_EQ(nullptr, root->Nodes(2)->NextSibling());

  // A node cannot move below itself.
  TVYRXMLNode* a = root->Nodes(1);
  TVYRXMLNode* deep = a->Add(L"a1")->Add(L"a2");
  // The request to hang a below its own grandchild is dropped without an exception. Callers who
  // need to know ask CanSetParent first, which also refuses the node itself and its present
  // parent.
  a->SetParent(deep);
  EXPECT_EQ(root, a->Parent());
  EXPECT_FALSE(a->CanSetParent(a));
  EXPECT_FALSE(a->CanSetParent(root));
  // IsChild looks through the levels: deep sits three below root and still counts.
  EXPECT_TRUE(root->IsChild(deep));
  EXPECT_FALSE(deep->IsChild(root));

  // Takes a2 out of a1 and puts it under c, so a keeps a1 but loses the grandchild.
  deep->SetParent(c);
  EXPECT_EQ("c{a2},a{a1},b", Children(root));
  // Freeing a node takes it out of its parent.
  a->Free();
  // a1 went with its parent a, while a2 survives because it was moved to c beforehand. The pointer
  // a must not be used from here on.
  EXPECT_EQ("c{a2},b", Children(root));
  // Indexes close up after a removal: b was at 2 and is now at 1.
  EXPECT_EQ(1, root->Nodes(1)->Index());
  // A document has no parent to be counted in, so its index is -1.
  EXPECT_EQ(-1, doc->Index());
}

TEST(XMLNodeModel, PathsFindAndEnum)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"root");
  EXPECT_EQ(nullptr, root->FindNode(TVYRXMLNodePath{L"x", L"y"}));
  // The true flag creates the missing steps of the path, x under root and y under x, and returns
  // the last one. Without it the same path gave null just before.
  TVYRXMLNode* y = root->FindNode(TVYRXMLNodePath{L"x", L"y"}, true);
  // Asserted instead of expected because the next line dereferences y.
  ASSERT_NE(nullptr, y);
  y->SetNodeValueAsInteger(42);
  EXPECT_EQ(y, root->FindNode(TVYRXMLNodePath{L"X", L"Y"}));
  EXPECT_EQ(L"42", root->NodeValueByName(TVYRXMLNodePath{L"x", L"y"}));
  EXPECT_EQ(42, root->Nodes(0)->NodeValueByNameAsInteger(L"y"));
  // An empty path finds nothing; it doesn't stand for the starting node.
  EXPECT_EQ(nullptr, root->FindNode(TVYRXMLNodePath{}));

  TVYRXMLNode* found = nullptr;
  // With the last argument true the search goes down to y on the second level. With false it tests
  // root's own children, where x has no value 42, and fails.
  EXPECT_TRUE(root->FindNode(found, [](TVYRXMLNode* n) { return n->NodeValue() == L"42"; }, true));
  EXPECT_EQ(y, found);
  EXPECT_FALSE(root->FindNode(found, [](TVYRXMLNode* n) { return n->NodeValue() == L"42"; }, false));
}

// Children before grandchildren; EAbort ends only the loop of the node being walked.
TEST(XMLNodeModel, EnumVisitsBreadthPerNodeAndAbortEndsOnlyTheCurrentNode)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"root");
  TVYRXMLNode* a = root->Add(L"a");
  TVYRXMLNode* b = root->Add(L"b");
  a->Add(L"a1")->Add(L"a11");
  a->Add(L"a2");
  b->Add(L"b1")->Add(L"b11");
  std::string visited;
  // Root's loop first hands over a and b, then goes into a's subtree (a1, a2, then a11 below a1)
  // and last into b's (b1, b11).
  root->Enum([&](TVYRXMLNode* n) { visited += U8(n->NodeName()) + " "; }, true);
  EXPECT_EQ("a b a1 a2 a11 b1 b11 ", visited);

  // An abort while a's children are visited ends a's enumeration with the subtrees below it;
  // the root goes on with b's subtree.
  visited.clear();
  // The abort comes at a1, so a2 isn't visited and nothing descends to a11. The exception doesn't
  // leave Enum.
  root->Enum([&](TVYRXMLNode* n) {
    visited += U8(n->NodeName()) + " ";
    if (n->NodeName() == L"a1")
      throw EAbort(L"stop");
  }, true);
  EXPECT_EQ("a b a1 b1 b11 ", visited);

  visited.clear();
  // The path picks the node whose children are visited. Without the recursive flag a11 is left
  // out.
  root->Enum(TVYRXMLNodePath{L"a"}, [&](TVYRXMLNode* n) { visited += U8(n->NodeName()); });
  EXPECT_EQ("a1a2", visited);
  // EAbort is the special case; another exception type passes through to the caller.
  EXPECT_THROW(root->Enum([](TVYRXMLNode*) { throw EInvalidOperation(L"x"); }), EInvalidOperation);
}

TEST(XMLNodeModel, AssignCopiesDeepAndKeepsTheOneRootRule)
{
  TDoc source;
  // Two roots in the source against a target that accepts one, which is what makes the first
  // Assign fail.
  source->SetAllowMultipleRoots(true);
  FillSample(source);
  source->Add(L"second");
  TDoc target;
  ExpectRaises<EVYRXMLDocument>([&] { target->Assign(source); }, L"Only one Root available");
  // Assign is not all or nothing: the first root was copied before the second raised, and it
  // stays.
  EXPECT_EQ("a[t] x=1{b}", Children(target));

  target->SetAllowMultipleRoots(true);
  // Assigning again replaces the earlier contents. If it appended, the target would now hold three
  // roots and differ from the source.
  target->Assign(source);
  EXPECT_TRUE(target->Equals(source.D));
  source->Nodes(0)->Nodes(0)->SetNodeName(L"changed");
  EXPECT_EQ("a[t] x=1{b},second", Children(target));

  // A node may take a copy of its own descendant.
  TVYRXMLNode* a = target->Nodes(0);
  // The source is one of the very children that the assignment replaces. Afterwards the node has
  // b's name and nothing of its former value, attribute or child.
  a->Assign(a->Nodes(0));
  EXPECT_EQ("b,second", Children(target));
}

TEST(XMLNodeModel, SortOrdersChildren)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"r");
  for (const Char* name : {L"c", L"a", L"b"})
    root->Add(name);
  // The comparer receives the nodes as untyped pointers and has to cast them itself. CompareStr
  // supplies the negative, zero or positive result.
  root->Sort([](void* A, void* B) {
    return CompareStr(static_cast<TVYRXMLNode*>(A)->NodeName(), static_cast<TVYRXMLNode*>(B)->NodeName());
  });
  EXPECT_EQ("abc", Names(root));
}

// ---------------------------------------------------------------------------------------------
// Typed attributes and date-times

TEST(XMLTypedAttributes, VariantsCarryTheirTypeInACompanion)
{
  TFreeGuard<TVYRXMLAttributes> a(New<TVYRXMLAttributes>());
  // The value goes under the name itself and its type under the name with Type appended, here v
  // and vType.
  a->SetValueAsVariant(L"v", Variant(5));
  EXPECT_EQ(L"5", a->GetValue(L"v"));
  EXPECT_EQ(L"Int32", a->GetValue(L"vType"));
  EXPECT_EQ(Variant(5), a->GetValueAsVariant(L"v"));

  // Int34 is accepted on reading as another text for a 64-bit integer, although writing gives
  // Int64. Removing it would turn such attributes into Null.
  a->SetValue(L"vType", L"Int34");
  a->SetValue(L"v", L"7");
  Variant v = a->GetValueAsVariant(L"v");
  EXPECT_EQ(varInt64, v.VarType());
  EXPECT_EQ(7, v.AsInt64());

  struct TCase
  {
    Variant Value;
    const Char* Text;
    const Char* Type;
  };
  // The unsigned 4000000000 is above 2147483647, the largest signed 32-bit number, so it is stored
  // as Int64. True is written as 1, and 1 shifted by 40 gives 1099511627776.
  for (const TCase& c : std::vector<TCase>{{Variant(1.5), L"1.5", L"Float"},
           {Variant(true), L"1", L"Bool"},
           {Variant(L"text"), L"text", L"String"},
           {Variant(static_cast<long long>(1) << 40), L"1099511627776", L"Int64"},
           {Variant(4000000000u), L"4000000000", L"Int64"}})
  {
    a->SetValueAsVariant(L"v", c.Value);
    EXPECT_EQ(c.Text, a->GetValue(L"v"));
    EXPECT_EQ(c.Type, a->GetValue(L"vType"));
  }

  // Null is stored as absence, and both attributes go, so no stale type is left for a later value.
  a->SetValueAsVariant(L"v", Null());
  EXPECT_FALSE(a->Contains(L"v"));
  EXPECT_FALSE(a->Contains(L"vType"));
  a->SetValue(L"v", L"1");
  EXPECT_TRUE(a->GetValueAsVariant(L"v").IsNull()) << "no companion";
  a->SetValue(L"vType", L"int32");
  EXPECT_TRUE(a->GetValueAsVariant(L"v").IsNull()) << "the type text compares with case";
  // An unsigned 64-bit variant has no type text to go with it. The message names its variant type
  // code.
  ExpectRaises<EVYRXMLArgumentException>([&] { a->SetValueAsVariant(L"v", Variant(1ull)); },
      L"Unsupported Variant Type (21)");
}

TEST(XMLTypedAttributes, NumbersBooleansRectsAndSizes)
{
  TFreeGuard<TVYRXMLAttributes> a(New<TVYRXMLAttributes>());
  a->SetValue(L"i", L"12x");
  EXPECT_EQ(3, a->GetValueAsInteger(L"i", 3));
  // 4294967296 is 2 to the 32nd and too big for the 32-bit getter, which returns the default just
  // as it does for 12x. The 64-bit getter reads it.
  a->SetValue(L"i", L"4294967296");
  EXPECT_EQ(3, a->GetValueAsInteger(L"i", 3));
  EXPECT_EQ(4294967296LL, a->GetValueAsInt64(L"i", 0));
  a->SetValueAsDouble(L"d", 0.25);
  EXPECT_EQ(L"0.25", a->GetValue(L"d"));
  EXPECT_EQ(7.5, a->GetValueAsDouble(L"missing", 7.5));
  a->SetValue(L"d", L"abc");
  // Doubles behave differently from integers: the default covers a missing attribute, but text
  // that isn't a number raises.
  EXPECT_THROW(a->GetValueAsDouble(L"d", 0), EConvertError);

  a->SetValueAsBoolean(L"b", true);
  EXPECT_EQ(L"1", a->GetValue(L"b"));
  a->SetValue(L"b", L"TRUE");
  EXPECT_TRUE(a->GetValueAsBoolean(L"b", false));
  EXPECT_EQ(TVYRBoolean::True, a->GetValueAsBooleanEx(L"b"));
  // The third state means not set, so writing it removes the attribute and reading a missing one
  // returns it.
  a->SetValueAsBooleanEx(L"b", TVYRBoolean::Default);
  EXPECT_FALSE(a->Contains(L"b"));
  EXPECT_EQ(TVYRBoolean::Default, a->GetValueAsBooleanEx(L"b"));

  // The order is left, top, right, bottom, hence 3 for Right.
  a->SetValueAsRect(L"r", TRect{1, 2, 3, 4});
  EXPECT_EQ(L"1,2,3,4", a->GetValue(L"r"));
  EXPECT_EQ(3, a->GetValueAsRect(L"r").Right);
  a->SetValueAsSize(L"s", TSize{5, 6});
  EXPECT_EQ(L"5,6", a->GetValue(L"s"));
  EXPECT_EQ(6, a->GetValueAsSize(L"s").cy);
}

TEST(XMLTypedAttributes, DateTimeTexts)
{
  // The offset is taken off the time: 12:20 at +02:00 is 10:20 UTC. The original offset isn't
  // kept.
  TVYRXMLDateTime t = TVYRXMLDateTime::Create(String(L"2024-05-01T12:20:30+02:00"));
  EXPECT_TRUE(t.IsUTC);
  EXPECT_EQ(L"2024-05-01T10:20:30.000Z", t.ToString());

  struct TCase
  {
    const Char* Text;
    const Char* Expected;
  };
  // Texts without a zone stay without the Z. Fractions are cut to milliseconds, not rounded, so
  // .9999 gives .999 and can't carry into the next second. A negative offset is added: 00:30 at
  // -01:30 is 02:00.
  for (const TCase& c : {TCase{L"2024-05-01", L"2024-05-01T00:00:00.000"},
           TCase{L"2024-05-01T10:20:30.5Z", L"2024-05-01T10:20:30.500Z"},
           TCase{L"2024-05-01T10:20:30.1234", L"2024-05-01T10:20:30.123"},
           TCase{L"2024-05-01T10:20:30.0005", L"2024-05-01T10:20:30.000"},
           TCase{L"2024-05-01T10:20:30.9999", L"2024-05-01T10:20:30.999"},
           TCase{L"2024-05-01T00:30:00-01:30", L"2024-05-01T02:00:00.000Z"},
           TCase{L"2024-05-01T00:30:00+01", L"2024-04-30T23:30:00.000Z"}})
    EXPECT_EQ(c.Expected, TVYRXMLDateTime::Create(String(c.Text)).ToString()) << U8(c.Text);

  // The separator must be a T; a blank is reported as the unexpected token together with the whole
  // text.
  ExpectRaises<EVYRXMLUnexpectedToken>([] { TVYRXMLDateTime::Create(String(L"2024-05-01 10:00")); },
      L"Unexpected token was found (\" \" in \"2024-05-01 10:00\")");
  // Text that ends too early is reported as the character #0.
  ExpectRaises<EVYRXMLUnexpectedToken>([] { TVYRXMLDateTime::Create(String(L"2024")); },
      L"Unexpected token was found (\"#0\" in \"2024\")");
  ExpectRaises<EVYRXMLUnexpectedToken>([] { TVYRXMLDateTime::Create(String(L"2024/05/01")); },
      L"Unexpected token was found (\"/\" in \"2024/05/01\")");
  // Fields out of range fail when the value is made, not by wrapping into another date.
  EXPECT_THROW(TVYRXMLDateTime::Create(String(L"2024-13-01")).ToDateTimeCore(), EConvertError);
  EXPECT_THROW(TVYRXMLDateTime::Create(String(L"99999-01-01")).ToDateTimeCore(), EConvertError);
}

TEST(XMLTypedAttributes, OffsetsMoveTheFieldsAcrossDays)
{
  // The UTC of each text as Python's datetime.fromisoformat(text).astimezone(timezone.utc) gives
  // it; before day 0 the date-time number counts the day backwards and the time forwards, so the
  // offset is no difference of numbers there.
  struct TCase
  {
    const Char* Text;
    const Char* Utc;
  };
  for (const TCase& c : {TCase{L"1800-01-01T12:00:00+01:00", L"1800-01-01T11:00:00.000Z"},
           TCase{L"1899-12-30T00:30:00+01:00", L"1899-12-29T23:30:00.000Z"},
           TCase{L"1899-12-29T23:30:00-01:00", L"1899-12-30T00:30:00.000Z"},
           TCase{L"1899-12-30T12:00:00+12:00", L"1899-12-30T00:00:00.000Z"},
           TCase{L"0001-01-01T00:30:00-00:45", L"0001-01-01T01:15:00.000Z"},
           TCase{L"1582-10-15T01:00:00.250+02:00", L"1582-10-14T23:00:00.250Z"},
           TCase{L"2000-03-01T00:00:00+00:01", L"2000-02-29T23:59:00.000Z"}})
  {
    // Take 1899-12-30T00:30 at +01:00. As a number it is about 0.0208, and one hour earlier is
    // about -1.9792, so subtracting 1/24 would miss the result.
    const TVYRXMLDateTime t = TVYRXMLDateTime::Create(String(c.Text));
    EXPECT_TRUE(t.IsUTC) << U8(c.Text);
    EXPECT_EQ(U8(c.Utc), U8(t.ToString())) << U8(c.Text);
  }

  // Hours or minutes of an offset that are left out count 0; a shift out of the calendar fails as
  // a field out of range does.
  for (const TCase& c : {TCase{L"2000-01-01T10:00:00+", L"2000-01-01T10:00:00.000Z"},
           TCase{L"2000-01-01T10:00:00-", L"2000-01-01T10:00:00.000Z"},
           TCase{L"2000-01-01T10:00:00+:30", L"2000-01-01T09:30:00.000Z"},
           TCase{L"2000-01-01T10:00:00+01:", L"2000-01-01T09:00:00.000Z"},
           TCase{L"2000-01-01+Z", L"2000-01-01T00:00:00.000Z"},
           TCase{L"2000-01-01T10:00:00+01:Z", L"2000-01-01T09:00:00.000Z"}})
    EXPECT_EQ(U8(c.Utc), U8(TVYRXMLDateTime::Create(String(c.Text)).ToString())) << U8(c.Text);
  // A complete offset must end the text, apart from the Z seen above.
  ExpectRaises<EVYRXMLUnexpectedToken>([] { TVYRXMLDateTime::Create(String(L"2000-01-01T10:00:00+01:00x")); },
      L"Unexpected token was found (\"x\" in \"2000-01-01T10:00:00+01:00x\")");
  // With an offset, Create itself has to shift the date, so it raises without a further call. Half
  // past midnight less an hour falls before year 1, the next case passes the end of 9999, and 30
  // February can't be shifted at all.
  EXPECT_THROW(TVYRXMLDateTime::Create(String(L"0001-01-01T00:30:00+01:00")), EConvertError);
  EXPECT_THROW(TVYRXMLDateTime::Create(String(L"9999-12-31T23:30:00-01:00")), EConvertError);
  EXPECT_THROW(TVYRXMLDateTime::Create(String(L"2024-02-30T10:00:00+01:00")), EConvertError);

  // Values before 1601 decode too.
  EXPECT_EQ(U8(L"1500-06-15T06:00:00.000"),
      U8(TVYRXMLDateTime::Create(ComposeDateTime(EncodeDate(1500, 6, 15), 0.25), false).ToString()));
}

TEST(XMLTypedAttributes, DateTimeAttributesStoreUTC)
{
  TFreeGuard<TVYRXMLAttributes> a(New<TVYRXMLAttributes>());
  TDateTime local = EncodeDate(2024, 5, 1) + 0.5;
  a->SetValueAsDateTime(L"t", local);
  String text = a->GetValue(L"t");
  EXPECT_EQ(L'Z', text.back());
  EXPECT_EQ(TVYRXMLDateTime::Create(LocalDateTimeToUTC(local), true).ToString(), text);
  // The text holds whole milliseconds, so the way back is compared with a tolerance of 1e-8 days,
  // a little under one millisecond.
  EXPECT_NEAR(local, a->GetValueAsDateTime(L"t", 0), 1e-8);
  // A date-time of 0 counts as no value and removes the attribute, after which the getter falls
  // back to its default.
  a->SetValueAsDateTime(L"t", 0);
  EXPECT_FALSE(a->Contains(L"t"));
  EXPECT_EQ(3.0, a->GetValueAsDateTime(L"t", 3.0));
  a->SetValue(L"t", L"2024-05-01 10:00");
  // The default doesn't cover malformed text, which raises the same exception as Create.
  EXPECT_THROW(a->GetValueAsDateTime(L"t", 0), EVYRXMLUnexpectedToken);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

TEST(XMLDocumentForms, BinarySampleBytesAndRoundTrip)
{
  TDoc doc;
  FillSample(doc);
  std::string bytes = Saved(doc, TVYRXMLDocumentFormatSettings::Binary());
  // 4 bytes of signature, 8 of length, 14 of nodes and 7 of names.
  EXPECT_EQ(33u, bytes.size());
  EXPECT_EQ(SampleSXML, bytes);

  TDoc loaded;
  Load(loaded, bytes);
  EXPECT_TRUE(loaded->Equals(doc.D));

  TDoc legacy;
  Load(legacy, SampleBXML);
  EXPECT_TRUE(legacy->Equals(doc.D));
}

TEST(XMLDocumentForms, TextSampleBytesAndRoundTrip)
{
  TDoc doc;
  FillSample(doc);
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  // The value follows the start tag directly, while children and the end tag get lines of their
  // own.
  EXPECT_EQ(declaration + "<a x=\"1\">t\r\n\t<b/>\r\n</a>", Saved(doc, TVYRXMLDocumentFormatSettings::Default()));
  EXPECT_EQ(declaration + "<a x=\"1\">t<b/></a>", Saved(doc, TVYRXMLDocumentFormatSettings::Text(true, false, false)));
  // A second attribute shows what the last flag does: the attributes are put on separate lines.
  doc->Nodes(0)->Attributes()->SetValue(L"y", L"2");
  EXPECT_EQ(declaration + "<a\r\n\t x=\"1\"\r\n\t y=\"2\">t\r\n\t<b/>\r\n</a>",
      Saved(doc, TVYRXMLDocumentFormatSettings::Text(true, true, true)));

  TDoc names;
  TVYRXMLNode* root = names->Add(L"p:x");
  root->Attributes()->SetValue(L"q:y", L"<&>\"");
  root->Add(L"c")->SetNodeValue(L"x\x01y \x00e9");
  std::string text = Saved(names, TVYRXMLDocumentFormatSettings::Default());
  EXPECT_NE(std::string::npos, text.find("<p:x q:y=\"&lt;&amp;&gt;&quot;\">")) << text;
  EXPECT_NE(std::string::npos, text.find("x_x0001_y \xC3\xA9")) << text;
  TDoc loaded;
  Load(loaded, text);
  // The control character doesn't come back: loading leaves _x0001_ as plain text. Use the binary
  // form where such characters must survive.
  EXPECT_EQ("p:x q:y=<&>\"{c[x_x0001_y \xC3\xA9]}", Children(loaded));
}

TEST(XMLDocumentForms, TextKeepsEveryValue)
{
  // Values that loading would trim or whose line breaks would change: blanks at either end,
  // nothing but blanks, CR and LF inside.
  const String values[] = {L" - ", L"  ", L"\t", L" x", L"x\t", L"a\r\nb", L"a\rb", L"a\nb", L"\r\nx\r\n", L"x \r",
      L"\n", L"]]> ", L"plain"};
  // Each on a leaf and on a node with children, also where the document's own xml:space keeps
  // blanks already.
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"r");
  TVYRXMLNode* kept = root->Add(L"kept");
  kept->Attributes()->SetValue(L"xml:space", L"preserve");
  for (const String& value : values)
    for (TVYRXMLNode* parent : {root, kept})
    {
      parent->Add(L"leaf")->SetNodeValue(value);
      // A value followed by children is the harder case, because line breaks and tabs for the
      // layout may stand right beside it.
      TVYRXMLNode* inner = parent->Add(L"inner");
      inner->SetNodeValue(value);
      inner->Add(L"child")->SetNodeValue(value);
      inner->Add(L"empty");
    }
  for (const TVYRXMLDocumentFormatSettings& settings : {TVYRXMLDocumentFormatSettings::Default(),
           TVYRXMLDocumentFormatSettings::Text(true, false, false), TVYRXMLDocumentFormatSettings::Text(true, true, true)})
  {
    const std::string text = Saved(doc, settings);
    TDoc loaded;
    Load(loaded, text);
    // Values is compared instead of Equals because saving may add xml:space attributes that the
    // original doesn't have.
    EXPECT_EQ(Values(doc), Values(loaded)) << text;
  }

  // Only an element whose value needs it takes xml:space="preserve"; the rest is written as
  // before.
  TDoc small;
  root = small->Add(L"a");
  // Blanks at the ends need xml:space to survive trimming. The value of c has none there; its
  // carriage return is written as a character reference, since an XML reader turns a raw CR LF
  // into a single LF.
  root->Add(L"b")->SetNodeValue(L" - ");
  root->Add(L"c")->SetNodeValue(L"x\r\ny");
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>\r\n\t<b xml:space=\"preserve\"> - </b>\r\n\t<c>x&#xD;\ny</c>\r\n</a>",
      Saved(small, TVYRXMLDocumentFormatSettings::Default()));
}

TEST(XMLDocumentForms, BinaryKeepsEveryCharacterOfValues)
{
  TDoc doc;
  TVYRXMLNode* root = doc->Add(L"r");
  // The value is 307 units long, above 127, so its length needs two bytes, B3 02 in hex. It also
  // mixes a control character, markup, a surrogate pair and 0xFFFF.
  String value = L"\x01<&>\xD83D\xDE00\xFFFF" + String(300, L'v');
  root->SetNodeValue(value);
  // r, n0 to n199 and a0 to a6 make 208 different names, so some name indexes pass 127 and take
  // two bytes as well.
  for (int32_t i = 0; i < 200; ++i)
    root->Add(L"n" + IntToStr(i))->Attributes()->SetValue(L"a" + IntToStr(i % 7), value);
  TDoc loaded;
  Load(loaded, Saved(doc, TVYRXMLDocumentFormatSettings::Binary()));
  EXPECT_TRUE(loaded->Equals(doc.D));
}

TEST(XMLDocumentForms, BinaryLoadLeavesTheStreamAfterTheNodeList)
{
  TDoc doc;
  TFreeGuard<TVYRAnsiStringStream> stream(New<TVYRAnsiStringStream>("xx" + SampleSXML + "tail"));
  // Loading must start at the current position, so the two leading bytes are skipped here and not
  // searched by the reader.
  stream->SetPosition(2);
  doc->LoadFromStream(stream.Get());
  // The stream ends up at 28, before the seven bytes of the name table, although the names were
  // read. Code that reads on from here meets the names first, not the tail.
  EXPECT_EQ(2 + 4 + 8 + 14, stream->Position());
  EXPECT_EQ("a[t] x=1{b}", Children(doc));
}

TEST(XMLDocumentForms, TextLoading)
{
  struct TCase
  {
    std::string Text;
    bool Multiple;
    std::string Expected;
  };
  // Text loading is lenient where the binary form raises: a surplus root is dropped, a wrong end
  // tag is accepted and an unfinished tag yields no node. Of two text pieces around a child the
  // later one wins, so x and y leave y.
  for (const TCase& c : std::vector<TCase>{
           {"<a>x<b/>y</a>", false, "a[y]{b}"},
           {"<a/><b/>", false, "a"},
           {"<a/><b/>", true, "a,b"},
           {"<a>  padded  </a>", false, "a[padded]"},
           {"<a xml:space=\"preserve\"> p <b> q </b><c xml:space=\"default\"> r </c></a>", false,
               "a[ p ] xml:space=preserve{b[ q ],c[r] xml:space=default}"},
           {"<p:x p:y=\"1\"><!-- c --><![CDATA[<d>]]></p:x>", false, "p:x[<d>] p:y=1"},
           {"<a><b><c/></b><d>1</d><e><</e></a>", false, "a{b{c},d[1],e}"},
           {"<a><b/></c>", false, "a{b}"},
           {"", false, ""},
           {"<a", false, ""}})
  {
    TDoc doc;
    // Has to be set before loading, since it decides whether the second root is kept.
    doc->SetAllowMultipleRoots(c.Multiple);
    Load(doc, c.Text);
    EXPECT_EQ(c.Expected, Children(doc)) << c.Text;
  }
}

TEST(XMLDocumentForms, ShortAndMissingInput)
{
  TDoc doc;
  FillSample(doc);
  // Three bytes are too few for a signature. The load doesn't raise, and it still empties the
  // document of the sample.
  Load(doc, "SXM");
  EXPECT_EQ(0, doc->Count());
  // Filled again so that the next check proves that a missing file clears the document, too.
  FillSample(doc);
  doc->LoadFromFile(L"C:\\no such folder\\no such file.xml");
  EXPECT_EQ(0, doc->Count());
  TFreeGuard<TVYRXMLDocument> fromFile(New<TVYRXMLDocument>(String(L"C:\\no such folder\\x.xml")));
  EXPECT_EQ(0, fromFile->Count());
  doc->LoadFromString("<r a=\"1\"/>");
  EXPECT_EQ("r a=1", Children(doc));
}

TEST(XMLDocumentForms, FilesInBothForms)
{
  TFileTestFolder folder;
  TDoc doc;
  FillSample(doc);
  doc->SaveToFile(folder / L"b.sxml", TVYRXMLDocumentFormatSettings::Binary());
  // The constructor with a file name loads at once and finds the form out by itself.
  TFreeGuard<TVYRXMLDocument> loaded(New<TVYRXMLDocument>(folder / L"b.sxml"));
  EXPECT_TRUE(loaded->Equals(doc.D));
  // Without settings the file is written as text.
  doc->SaveToFile(folder / L"t.xml");
  TBytes bytes = TFileTestFolder::ReadFile(folder / L"t.xml");
  EXPECT_EQ('<', bytes.at(0)) << "no byte-order mark";
  loaded->LoadFromFile(folder / L"t.xml");
  EXPECT_TRUE(loaded->Equals(doc.D));
}

// ---------------------------------------------------------------------------------------------
// Damaged binary input: a clear exception, bounded memory, never a crash or a hang

TEST(XMLDocumentDamaged, EveryTruncationAndByteChangeOfTheSamples)
{
  int64_t before = PeakWorkingSet();
  for (const std::string* sample : {&SampleSXML, &SampleBXML})
  {
    bool finished = FinishesWithin(120000, [sample] {
      // Starts after the four signature bytes, so the input still counts as binary. No shortened
      // sample may load without an error.
      for (size_t n = 4; n < sample->size(); ++n)
      {
        std::string outcome = LoadOutcome(sample->substr(0, n));
        EXPECT_FALSE(outcome.empty()) << "truncated at " << n;
      }
      // Puts each of the 256 byte values at each position behind the signature. One of them is the
      // original byte, so some loads succeed, which is why the outcome isn't checked.
      for (size_t i = 4; i < sample->size(); ++i)
        for (int32_t b = 0; b < 256; ++b)
        {
          std::string bytes = *sample;
          bytes[i] = static_cast<char>(b);
          LoadOutcome(bytes); // loads or raises an Exception; anything else fails the test
        }
    });
    EXPECT_TRUE(finished);
  }
  // 64 << 20 is 64 MiB, the allowance for the whole test and not for a single load.
  EXPECT_LT(PeakWorkingSet() - before, 64 << 20);
}

TEST(XMLDocumentDamaged, ForgedCountsIndexesNumbersAndNesting)
{
  // A table with the single name a, so that 0 is the only valid index in the cases below.
  const std::string names = LEB(1) + LEB(1) + "a";
  struct TCase
  {
    const char* Name;
    std::string Bytes;
    std::string Error;
  };
  std::string deep;
  // Each round adds a list of one node with name 0 and the flag for children, so the nodes nest
  // 1001 deep. The zero after the loop closes the last list.
  for (int32_t i = 0; i < 1001; ++i)
    deep += LEB(1) + LEB(0) + "\x02";
  deep += LEB(0);
  std::string deepest;
  // The same with 1000 levels, the deepest that still loads; together the two pin the limit from
  // both sides.
  for (int32_t i = 0; i < 1000; ++i)
    deepest += LEB(1) + LEB(0) + "\x02";
  deepest += LEB(0);
  std::string bxmlDeep;
  for (int32_t i = 0; i < 5000; ++i)
    bxmlDeep += "\x01\0\0\0\x01\0a\x02"s;
  const std::string stream = "Stream read error";
  // Huge counts and lengths stand before almost no data, so the reader must run out of bytes
  // instead of reserving room for the number given. In the 33-bit case the fifth byte, 0x10, sets
  // bit 32, one above the largest allowed number. The six-byte number is only 0 but is refused for
  // its length.
  for (const TCase& c : std::vector<TCase>{
           {"root count", SXML(LEB(0xFFFFFFFF) + LEB(0) + "\x00"s, names), "EReadError: " + stream},
           {"attribute count", SXML(LEB(1) + LEB(0) + "\x01" + LEB(0xFFFFFFFF), names), "EReadError: " + stream},
           {"child count", SXML(LEB(1) + LEB(0) + "\x02" + LEB(0xFFFFFFFF), names), "EReadError: " + stream},
           {"value length", SXML(LEB(1) + LEB(0) + "\x04" + LEB(0xFFFFFFFF) + "ab", names), "EReadError: " + stream},
           {"name count", SXML(LEB(0), LEB(0xFFFFFFFF) + LEB(0)), "EReadError: " + stream},
           {"name length", SXML(LEB(0), LEB(1) + LEB(0xFFFFFFFF) + "a"), "EReadError: " + stream},
           {"node list length", "SXML" + Int64Bytes(INT64_MAX) + LEB(0), "EReadError: Invalid binary XML: the node list length points outside the data"},
           {"negative length", "SXML" + Int64Bytes(-5) + LEB(0), "EReadError: Invalid binary XML: the node list length points outside the data"},
           {"index at count", SXML(LEB(1) + LEB(1) + "\x00"s, names), "EReadError: Invalid binary XML: the name index 1 is not below the name count 1"},
           {"attribute index", SXML(LEB(1) + LEB(0) + "\x01" + LEB(1) + LEB(5000) + LEB(0), names), "EReadError: Invalid binary XML: the name index 5000 is not below the name count 1"},
           {"six-byte number", SXML(LEB(1) + "\x80\x80\x80\x80\x80\x00"s + "\x00"s, names), "EReadError: Invalid binary XML: a number is longer than 32 bits"},
           {"33-bit number", SXML(LEB(1) + "\x80\x80\x80\x80\x10"s + "\x00"s, names), "EReadError: Invalid binary XML: a number is longer than 32 bits"},
           {"nesting", SXML(deep, names), "EReadError: Invalid binary XML: the nodes nest deeper than 1000 levels"},
           {"deepest allowed", SXML(deepest, names), ""},
           {"legacy nesting", "BXML" + bxmlDeep, "EReadError: Invalid binary XML: the nodes nest deeper than 1000 levels"},
           {"legacy count", "BXML\xFF\xFF\xFF\x7F\x01\0a\x01\xFF\xFF\xFF\x7F"s, "EReadError: " + stream},
           {"legacy value", "BXML\x01\0\0\0\x01\0a\x04\xFF\xFF\xFF\x7F"s, "EReadError: " + stream},
           {"second root", SXML(LEB(2) + LEB(0) + "\x00"s + LEB(0) + "\x00"s, names), "EVYRXMLDocument: Only one Root available"}})
  {
    // Read anew for each case, so that the growth is charged to the case that caused it.
    int64_t before = PeakWorkingSet();
    std::string outcome;
    EXPECT_TRUE(FinishesWithin(60000, [&] { outcome = LoadOutcome(c.Bytes); })) << c.Name;
    // An empty expected text means that the bytes load.
    EXPECT_EQ(c.Error, outcome) << c.Name;
    EXPECT_LT(PeakWorkingSet() - before, 64 << 20) << c.Name;
  }
}

TEST(XMLDocumentDamaged, NodesReadBeforeTheFaultStay)
{
  TDoc doc;
  // Without this the second root would already raise, and the bad index of the third would not be
  // reached.
  doc->SetAllowMultipleRoots(true);
  // Three nodes are announced. The first two use name 0, and the third asks for index 7 in a table
  // of one name.
  std::string bytes = SXML(LEB(3) + LEB(0) + "\x00"s + LEB(0) + "\x00"s + LEB(7) + "\x00"s, LEB(1) + LEB(1) + "a");
  EXPECT_THROW(Load(doc, bytes), EReadError);
  // A failed load leaves a partly filled document, so a caller that catches the exception has to
  // clear it or throw it away.
  EXPECT_EQ("a,a", Children(doc));
}
