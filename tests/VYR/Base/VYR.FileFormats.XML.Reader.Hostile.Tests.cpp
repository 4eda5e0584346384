// Hostile documents: each is read in bounded time and memory, or refused with an
// EVYRXMLException that carries its line and position.
#include "TestUtils.h"
#include "BoundedRun.h"
#include "XMLTestStreams.h"
#include "VYR.FileFormats.XML.Reader.h"

#include <psapi.h>

namespace
{
// The peak of a process never falls, so the difference of two calls is how far the code between
// them pushed it above the highest value reached before, and 0 if it stayed below.
SIZE_T PeakWorkingSet()
{
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

struct TOutcome
{
  int32_t Nodes = 0;
  std::string Error; // message of the EVYRXMLException, empty when the document was read
  String LastText;
};

// Catches the reader's own exception and hands back its message together with what was read until
// then. Exceptions of other classes pass through to the caller.
TOutcome ReadAllOf(const std::string& ABytes)
{
  TOutcome r;
  TXMLTestStream stream(ABytes);
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  try
  {
    while (reader->Read())
    {
      ++r.Nodes;
      if (reader->GetNodeType() == TVYRXMLNodeType::Text)
        r.LastText = reader->GetText();
    }
  }
  catch (const EVYRXMLException& e)
  {
    r.Error = U8(e.Message());
    // This message has no place in the document to point to; each other one must carry a line.
    if (r.Error != "Root element is missing.")
    {
      EXPECT_GT(e.LineNumber(), 0) << r.Error;
    }
  }
  return r;
}
} // namespace

TEST(XMLHostileInput, BillionLaughsIsNotExpanded)
{
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  // lol1 holds ten references to lol and each further entity ten to the one before, so lol9 would
  // expand to 10^9 copies of "lol", about 3 GB of text.
  for (int32_t i = 1; i <= 9; ++i)
  {
    doc += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int32_t k = 0; k < 10; ++k)
      doc += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<lolz>&lol9;</lolz>";
  SIZE_T before = PeakWorkingSet();
  TOutcome r;
  ASSERT_TRUE(FinishesWithin(60000, [&] { r = ReadAllOf(doc); }));
  EXPECT_EQ("", r.Error);
  EXPECT_EQ(L"&lol9;", r.LastText);
  EXPECT_LT(PeakWorkingSet() - before, SIZE_T(16) << 20);
}

TEST(XMLHostileInput, NestingIsBoundedAtOneThousand)
{
  // The 7 reserved bytes for each level are "<a>" and "</a>". Without AClose the elements stay
  // open, which does no harm to the check, as the depth error comes long before the end.
  auto nested = [](int32_t ADepth, bool AClose) {
    std::string doc;
    doc.reserve(static_cast<size_t>(ADepth) * 7);
    for (int32_t i = 0; i < ADepth; ++i)
      doc += "<a>";
    if (AClose)
      for (int32_t i = 0; i < ADepth; ++i)
        doc += "</a>";
    return doc;
  };
  EXPECT_EQ("", ReadAllOf(nested(1000, true)).Error);
  // 1000 start tags fill columns 1 to 3000, the next '<' is column 3001, and its name, which the
  // error points to, is column 3002.
  EXPECT_EQ("The document exceeds the maximum depth of 1000 nested elements. Line 1, position 3002",
            ReadAllOf(nested(1001, true)).Error);
  SIZE_T before = PeakWorkingSet();
  TOutcome r;
  ASSERT_TRUE(FinishesWithin(60000, [&] { r = ReadAllOf(nested(1000000, false)); }));
  EXPECT_EQ("The document exceeds the maximum depth of 1000 nested elements. Line 1, position 3002", r.Error);
  // The 3 MB document itself is in memory twice at most (the test's copies).
  EXPECT_LT(PeakWorkingSet() - before, SIZE_T(48) << 20);
}

TEST(XMLHostileInput, ManyAttributesReadInLinearTime)
{
  std::string doc = "<a";
  for (int32_t i = 0; i < 100000; ++i)
    doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  TOutcome ok, duplicate;
  ASSERT_TRUE(FinishesWithin(60000, [&] { ok = ReadAllOf(doc + "/>"); }));
  EXPECT_EQ("", ok.Error);
  EXPECT_EQ(1, ok.Nodes);
  // The added text is 9 characters long and its name starts at the second, which is index size - 8
  // and so position size - 7.
  std::string withDuplicate = doc + " a5='x'/>";
  ASSERT_TRUE(FinishesWithin(60000, [&] { duplicate = ReadAllOf(withDuplicate); }));
  EXPECT_EQ("a5 is a duplicate attribute name Line 1, position " + std::to_string(withDuplicate.size() - 7), duplicate.Error);
  // The hash set finds the first duplicate in document order, as the pairwise comparison does.
  EXPECT_EQ("b is a duplicate attribute name Line 1, position 64",
            ReadAllOf("<a a='' c='' d='' e='' f='' g='' h='' i='' j='' k='' b='' l='' b='' a=''/>").Error);
}

TEST(XMLHostileInput, EveryTruncationRaisesOrReadsAWholeDocument)
{
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!DOCTYPE catalog [<!ENTITY e 'x'>]>\r\n"
                    "<catalog xmlns=\"urn:c\" xmlns:p=\"urn:p\">\r\n";
  for (int32_t i = 0; doc.size() < 1900; ++i)
    doc += "  <p:item id='" + std::to_string(i) + "' name=\"n&amp;m\">t\xC3\xA9xt &#x1F600; &e;<!-- c --><![CDATA[<d>]]><?pi v?></p:item>\r\n";
  doc += "</catalog>\r\n<!-- end -->";
  // The 10 is the length of "</catalog>", so rootEnd is the shortest prefix that holds the whole
  // root. The CR LF behind it takes two more bytes, then the final comment starts.
  const size_t rootEnd = doc.find("</catalog>") + 10;
  ASSERT_TRUE(FinishesWithin(120000, [&] {
    // Covers each length from the empty string to the whole document, so cuts fall inside tags,
    // references, the two-byte character and the CDATA section too.
    for (size_t n = 0; n <= doc.size(); ++n)
    {
      std::string prefix = doc.substr(0, n);
      TOutcome r;
      try
      {
        r = ReadAllOf(prefix);
      }
      catch (const Exception& e)
      {
        // An exception other than the reader's own fails the test for this length, and the loop
        // goes on with the next one.
        ADD_FAILURE() << n << ": " << U8(e.ClassName()) << " " << U8(e.Message());
        continue;
      }
      // A prefix that ends inside the final comment is no document; every prefix that holds
      // the whole root element and ends outside that comment is.
      bool isDocument = n >= rootEnd && (n <= rootEnd + 2 || n == doc.size());
      if (isDocument)
        EXPECT_EQ("", r.Error) << n;
      else
        EXPECT_NE("", r.Error) << n;
    }
  }));
}
