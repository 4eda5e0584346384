/*
 * Feeds small documents from memory to the XML reader and to the loaders built on it, and compares
 * the result with a literal: a dump of the nodes, an error message with its position, or a log of
 * loader calls. Tests of state, attribute moves and lookups drive a reader by hand. Several
 * documents are read again in small chunks, because neither nodes nor positions may depend on
 * where a read of the stream ends. Loader tests pass a TXMLLog as the object to be loaded, and the
 * callbacks add their lines to it.
 */
#include "TestUtils.h"
#include "XMLTestStreams.h"
#include "VYR.FileFormats.XML.Reader.h"
#include "VYR.Utils.Strings.h"

namespace
{
// Changes a copy of the default settings. The parameter is a plain function pointer, so a lambda
// given to it cannot capture anything.
TVYRXMLReaderSettings With(void (*AChange)(TVYRXMLReaderSettings&))
{
  TVYRXMLReaderSettings s = TVYRXMLReaderSettings::Default();
  AChange(s);
  return s;
}

// Puts a zero byte behind each character, so "<a" becomes 3C 00 61 00. This is right for ASCII
// alone; any other text would need a real conversion.
std::string Utf16LE(const std::string& AAscii, bool ABom)
{
  std::string r = ABom ? std::string("\xFF\xFE") : std::string();
  for (char c : AAscii)
  {
    r += c;
    r += '\0';
  }
  return r;
}

// The same with the zero byte in front: "<a" becomes 00 3C 00 61, and the mark is FE FF.
std::string Utf16BE(const std::string& AAscii, bool ABom)
{
  std::string r = ABom ? std::string("\xFE\xFF") : std::string();
  for (char c : AAscii)
  {
    r += '\0';
    r += c;
  }
  return r;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

TEST(XMLReader, NodeStreamOfSmallDocuments)
{
  struct TCase
  {
    const char* Xml;
    const char* Nodes;
  };
  // Some results to note: U+1F600 is stored as the pair D83D DE00; a line end in an attribute
  // value becomes one space, also when it is CR LF; a document type gives no node, and a reference
  // to an entity it declares stays in the text as written.
  const TCase cases[] = {
      {"<?xml version=\"1.0\"?><a x=\"1\">t</a>",
       "XmlDeclaration xml [version=1.0] | Element a [x=1] | Text=t | EndElement a"},
      {"<a/>", "Element a /"},
      {"<a></a>", "Element a | EndElement a"},
      {"<a>&#x1F600;</a>", "Element a | Text=\\uD83D\\uDE00 | EndElement a"},
      {"<a>&#65;&#x42;</a>", "Element a | Text=AB | EndElement a"},
      {"<a>&nbsp;</a>", "Element a | Text=&nbsp; | EndElement a"},
      {"<a>x &amp; y &lt;&gt;&quot;&apos;</a>", "Element a | Text=x & y <>\"' | EndElement a"},
      {"<a>a & b</a>", "Element a | Text=a & b | EndElement a"},
      {"<a>  </a>", "Element a | Whitespace=   | EndElement a"},
      {"<a xml:space=\"preserve\">  </a>", "Element a [xml:space=preserve] | SignificantWhitespace=   | EndElement a"},
      {"<a>l1\r\nl2\rl3</a>", "Element a | Text=l1\\u000Al2\\u000Al3 | EndElement a"},
      {"<a x=\"\t1\r\n&nbsp;\"/>", "Element a / [x= 1 &nbsp;]"},
      {"<a x='\"' y=\"'\"/>", "Element a / [x=\" y=']"},
      {"<a><![CDATA[<x>]]]></a>", "Element a | CDATA=<x>] | EndElement a"},
      {"<a><!-- c --><!----></a>", "Element a | Comment= c  | Comment= | EndElement a"},
      {"<?pi?><?pi x?><a/>", "ProcessingInstruction pi= | ProcessingInstruction pi=x | Element a /"},
      {"<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", "Element r | Text=&e; | EndElement r"},
      {"<!DOCTYPE r PUBLIC \"p\" 's'><r/>", "Element r /"},
      {"<p:a xmlns:p=\"u\"><p:b/></p:a>", "Element p:a [xmlns:p=u] | Element p:b / | EndElement p:a"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Nodes, DumpXML(c.Xml)) << c.Xml;
}

TEST(XMLReader, NodeFieldsDepthsAndState)
{
  TXMLTestStream stream("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a x=\"1\"><b/></a>");
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  // The state changes with the first Read, not when the reader is created.
  EXPECT_EQ(TVYRXMLReadState::Initial, reader->ReadState());
  ASSERT_TRUE(reader->Read());
  EXPECT_EQ(TVYRXMLReadState::Interactive, reader->ReadState());
  EXPECT_EQ(TVYRXMLNodeType::XmlDeclaration, reader->GetNodeType());
  // The declaration offers its content both ways: as one value with the source text and as single
  // attributes.
  EXPECT_EQ(L"version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"", reader->GetValue());
  EXPECT_EQ(L"utf-8", reader->GetAttribute(L"encoding"));
  ASSERT_TRUE(reader->Read());
  EXPECT_EQ(L"a", reader->GetName());
  EXPECT_EQ(0, reader->GetDepth());
  // Attribute moves: the element is not an attribute; the last attribute stays current.
  EXPECT_FALSE(reader->MoveToElement());
  ASSERT_TRUE(reader->MoveToNextAttribute());
  EXPECT_EQ(TVYRXMLNodeType::Attribute, reader->GetNodeType());
  // An attribute counts as one level below its element, so its depth is 1 although the element is
  // at 0.
  EXPECT_EQ(1, reader->GetDepth());
  EXPECT_EQ(L"1", reader->GetValue());
  // The declaration takes 55 columns. Then '<' is 56, a 57, the space 58, x 59, '=' 60 and the
  // quote 61, so the value itself starts at 62, behind its quote.
  EXPECT_EQ(62, reader->CurrentNode()->ValueLineInfo.LinePosition);
  // A failed move changes nothing: the reader stays on x until MoveToElement takes it back, which
  // returns true because there was an attribute to leave.
  EXPECT_FALSE(reader->MoveToNextAttribute());
  EXPECT_EQ(L"x", reader->GetName());
  EXPECT_TRUE(reader->MoveToElement());
  EXPECT_EQ(L"a", reader->GetName());
  ASSERT_TRUE(reader->Read());
  EXPECT_EQ(L"b", reader->GetName());
  EXPECT_EQ(1, reader->GetDepth());
  EXPECT_TRUE(reader->IsEmptyElement());
  ASSERT_TRUE(reader->Read());
  EXPECT_EQ(TVYRXMLNodeType::EndElement, reader->GetNodeType());
  // An end tag has the depth of its start tag, not that of the content before it.
  EXPECT_EQ(0, reader->GetDepth());
  EXPECT_FALSE(reader->Read());
  EXPECT_EQ(TVYRXMLReadState::EndOfFile, reader->ReadState());
  EXPECT_EQ(TVYRXMLNodeType::None, reader->GetNodeType());
  // Reading on behind the end is allowed and simply gives false again.
  EXPECT_FALSE(reader->Read());
}

TEST(XMLReader, WhitespaceSettingsAndGetText)
{
  auto ignore = With([](TVYRXMLReaderSettings& s) { s.IgnoreWhitespace = true; });
  EXPECT_EQ("Element a | EndElement a", DumpXML("<a>  </a>", ignore));
  // xml:space='preserve' in the document wins over IgnoreWhitespace: the run is kept and reported
  // as significant.
  EXPECT_EQ("Element a [xml:space=preserve] | SignificantWhitespace=   | EndElement a",
            DumpXML("<a xml:space='preserve'>  </a>", ignore));
  EXPECT_EQ("Element a | EndElement a", DumpXML("<a><!--x--><?p?></a>", With([](TVYRXMLReaderSettings& s) {
                                                  s.IgnoreComments = true;
                                                  s.IgnoreProcessingInstructions = true;
                                                })));
  // GetText trims white space at both ends unless the element preserves it, so the same "  x  "
  // gives "x" in one case and comes back unchanged in the other.
  for (bool preserve : {false, true})
  {
    TXMLTestStream stream(preserve ? "<a xml:space=\"preserve\">  x  </a>" : "<a>  x  </a>");
    TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
    TFreeGuard<TVYRXMLReader> guard(reader);
    reader->Read();
    reader->Read();
    EXPECT_EQ(preserve ? L"  x  " : L"x", reader->GetText());
  }
}

// A text run that goes on behind what the reader holds is reported with its first piece:
// GetValue gives that piece, GetText the whole run, and a Read without GetText skips the rest.
// A run of white space is reported whole, as white space, at any length.
TEST(XMLReader, LongTextIsReportedWithItsFirstPiece)
{
  std::string longText(10000, 'x');
  // A lone '&' in the middle ends the first piece, which makes its length known: 5000 characters,
  // the indexes 0 to 4999.
  longText[5000] = '&';
  const std::string xs(100, 'x');
  auto ignore = With([](TVYRXMLReaderSettings& s) { s.IgnoreWhitespace = true; });
  struct TCase
  {
    std::string Xml;
    TVYRXMLReaderSettings Settings;
    std::vector<int32_t> Chunks;
    TVYRXMLNodeType Type;
    int32_t FirstPiece; // what GetValue gives before GetText: -1 the whole run, 0 a part of it, or its length
    String Text;        // what GetText gives
  };
  // The second and third cases differ in the reference. &nbsp; is unknown and stays as text, so
  // the first piece ends before it with 1 character; &amp; is resolved on the way and the run
  // arrives whole. The cases with {7} get 7-byte reads, which split the run at places that have
  // nothing to do with its content.
  const TCase cases[] = {
      {"<a>" + longText + "</a>", TVYRXMLReaderSettings::Default(), {}, TVYRXMLNodeType::Text, 5000,
       String(longText.begin(), longText.end())},
      {"<a>x&nbsp;y</a>", TVYRXMLReaderSettings::Default(), {}, TVYRXMLNodeType::Text, 1, L"x&nbsp;y"},
      {"<a>x &amp; y</a>", TVYRXMLReaderSettings::Default(), {}, TVYRXMLNodeType::Text, -1, L"x & y"},
      {"<a>  " + xs + "  </a>", TVYRXMLReaderSettings::Default(), {7}, TVYRXMLNodeType::Text, 0,
       String(xs.begin(), xs.end())},
      {"<a>" + std::string(20000, ' ') + "</a>", TVYRXMLReaderSettings::Default(), {}, TVYRXMLNodeType::Whitespace, -1, L""},
      {"<a>" + std::string(20000, ' ') + "</a>", ignore, {}, TVYRXMLNodeType::EndElement, -1, L""},
      {"<a xml:space='preserve'>" + std::string(20000, ' ') + "</a>", ignore, {}, TVYRXMLNodeType::SignificantWhitespace,
       -1, String(20000, L' ')},
      {"<a>" + std::string(5000, ' ') + "x" + std::string(20000, ' ') + "</a>", ignore, {}, TVYRXMLNodeType::Text, 0, L"x"},
      {"<a>" + std::string(100, ' ') + "</a>", TVYRXMLReaderSettings::Default(), {7}, TVYRXMLNodeType::Whitespace, -1, L""},
      {"<a>" + std::string(100, ' ') + "</a>", ignore, {7}, TVYRXMLNodeType::EndElement, -1, L""},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Xml.substr(0, 40));
    // Each document is read twice, with and without a call of GetText, since the reader must get
    // to the end tag by either way.
    for (bool askForText : {true, false})
    {
      // The comment behind the root shows that the reader is still in step after the text: a wrong
      // count of skipped characters would surface here at the latest.
      TXMLTestStream stream(c.Xml + "<!--next-->", c.Chunks);
      TVYRXMLReaderSettings settings = c.Settings;
      settings.ConformanceLevel = TVYRXMLConformanceLevel::Fragment;
      TVYRXMLReader* reader = settings.CreateReader(&stream);
      TFreeGuard<TVYRXMLReader> guard(reader);
      ASSERT_TRUE(reader->Read());
      ASSERT_TRUE(reader->Read());
      EXPECT_EQ(c.Type, reader->GetNodeType());
      // With ignored white space the second Read is already at the end tag, so there is no text to
      // ask for in either pass.
      if (c.Type == TVYRXMLNodeType::EndElement)
        break;
      // Must be taken before GetText, which completes the value.
      const size_t first = reader->GetValue().size();
      if (askForText)
      {
        EXPECT_EQ(c.Text, reader->GetText());
        // The whole length is taken from GetValue and not from the result of GetText, as the
        // latter may be trimmed. For x&nbsp;y first is 1 and whole is 8.
        const size_t whole = reader->GetValue().size();
        if (c.FirstPiece < 0)
        {
          EXPECT_EQ(whole, first);
        }
        else
        {
          EXPECT_LT(first, whole);
          EXPECT_LT(0u, first);
          if (c.FirstPiece > 0)
          {
            EXPECT_EQ(size_t(c.FirstPiece), first);
          }
        }
      }
      ASSERT_TRUE(reader->Read());
      EXPECT_EQ(TVYRXMLNodeType::EndElement, reader->GetNodeType());
      ASSERT_TRUE(reader->Read());
      EXPECT_EQ(TVYRXMLNodeType::Comment, reader->GetNodeType());
    }
  }
}

// The kind of a white-space run does not depend on where the reads of the stream end: a long
// run inside the first buffer and the same run across a buffer's end are both white space.
TEST(XMLReader, WhiteSpaceKindIsTheSameWhereverReadsEnd)
{
  // For each run one dump is checked against a literal; a second one with positions then serves as
  // the reference for the chunked reads.
  auto ignore = With([](TVYRXMLReaderSettings& s) { s.IgnoreWhitespace = true; });
  // With 6000 characters in front the run starts at index 6010, so even 4095 characters reach to
  // 10105, past the end of a buffer of 8,193. Without them the same run ends at 4098 and fits.
  for (size_t lead : {size_t(0), size_t(6000)})
    for (size_t length : {size_t(4095), size_t(4096), size_t(5000), size_t(20000)})
    {
      std::string run, value;
      while (run.size() < length)
      {
        // Mixes the three kinds of white space by the current length: the first characters are a
        // space, a tab, a space and a CR LF. A pair adds two bytes to the run but one line feed to
        // the value, and it may carry the run one byte past length.
        const char* piece = run.size() % 7 == 3 ? "\r\n" : run.size() % 5 == 1 ? "\t" : " ";
        run += piece;
        value += piece[0] == '\r' ? "\\u000A" : piece[0] == '\t' ? "\\u0009" : " ";
      }
      const std::string before = lead ? "<p>" + std::string(lead, 'x') + "</p>" : "";
      const std::string xml = "<a>" + before + run + "<b/></a>";
      const std::string nodes = lead ? "Element a | Element p | Text=" + std::string(lead, 'x') + " | EndElement p | "
                                     : "Element a | ";
      struct TSetting
      {
        TVYRXMLReaderSettings Settings;
        std::string Expected;
      };
      // Ignored white space must leave no trace for any length, so the second dump is the first
      // without the Whitespace node.
      const TSetting settings[] = {
          {TVYRXMLReaderSettings::Default(), nodes + "Whitespace=" + value + " | Element b / | EndElement a"},
          {ignore, nodes + "Element b / | EndElement a"},
      };
      for (const TSetting& setting : settings)
      {
        SCOPED_TRACE(std::to_string(lead) + " " + std::to_string(length));
        EXPECT_EQ(setting.Expected, DumpXML(xml, setting.Settings));
        const std::string whole = DumpXML(xml, setting.Settings, {}, true);
        // 1 and 7 split nearly everywhere, while 4093 and 8191 stay close to half and full buffer
        // size, where a boundary off by one would show.
        for (const std::vector<int32_t>& chunks :
             {std::vector<int32_t>{1}, {7}, {4093}, {8191}, {8000, 300}, {3, 4096, 5}})
          EXPECT_EQ(whole, DumpXML(xml, setting.Settings, chunks, true)) << chunks[0];
      }
    }
}

TEST(XMLReader, LongSectionsAcrossTheBufferKeepEveryCharacter)
{
  // CDATA, comments and instructions longer than the buffer, with "]]", "--"-free dashes and "?"
  // scattered so that some land on a read boundary.
  std::string body;
  // The three endings come close to the end marks of the three sections without being one: "]]"
  // without '>', single dashes, and '?' without '>'. One body therefore serves all of them.
  for (int32_t i = 0; body.size() < 20000; ++i)
    body += "line " + std::to_string(i) + (i % 3 == 0 ? " ]] ] " : i % 3 == 1 ? " -x- " : " ?y? ") + "\r\n";
  std::string expected = body;
  // The reader turns CR LF into a line feed, so the expected text loses its carriage returns.
  // After erase, p is at the line feed, and the search goes on from there.
  for (size_t p = 0; (p = expected.find("\r\n", p)) != std::string::npos;)
    expected.erase(p, 1);
  // Each section has more than 20,000 bytes, so none fits the buffer, and each starts at a
  // different offset within it.
  const std::string doc = "<a><![CDATA[" + body + "]]><!--" + body + "--><?pi " + body + "?></a>";
  const std::string want = "Element a | CDATA=" + XMLEscape(String(expected.begin(), expected.end())) + " | Comment=" +
                           XMLEscape(String(expected.begin(), expected.end())) + " | ProcessingInstruction pi=" +
                           XMLEscape(String(expected.begin(), expected.end())) + " | EndElement a";
  const TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  EXPECT_EQ(want, DumpXML(doc, settings));
  for (int32_t chunk : {1, 3, 7, 4093, 8191})
    EXPECT_EQ(want, DumpXML(doc, settings, {chunk})) << chunk;
}

TEST(XMLReader, SkipAndAttributeLookups)
{
  TXMLTestStream stream("<r xmlns:a='urn:a'><s><t>x</t><u/></s><v a:b='1' b='2' n='12abc' f='1.5' g='1,5' h='$1F'/></r>");
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  reader->Read();
  reader->Read();
  EXPECT_EQ(L"s", reader->GetName());
  // Skip goes from the start tag of s over its whole subtree to the next sibling, so neither t nor
  // u is seen.
  reader->Skip();
  EXPECT_EQ(L"v", reader->GetName());
  EXPECT_EQ(L"1", reader->GetAttribute(L"a:b"));
  EXPECT_EQ(L"2", reader->GetAttribute(L"b"));
  // This form takes the local name and the namespace URI: b in urn:a is the attribute written a:b.
  // With an empty URI, as below, it is the one without prefix.
  EXPECT_EQ(L"1", reader->GetAttribute(L"b", L"urn:a"));
  EXPECT_EQ(L"1", reader->GetAttribute(String(), L"b", L"urn:a"));
  EXPECT_EQ(L"2", reader->GetAttribute(String(), L"b", String()));
  // A missing attribute gives an empty string, so this call cannot tell it from one that is
  // present and empty.
  EXPECT_EQ(L"", reader->GetAttribute(L"zz"));
  // The text must be a number as a whole: "12abc" is not cut to 12 but gives the default 7.
  EXPECT_EQ(7, reader->GetAttributeAsInteger(L"n", 7));
  EXPECT_EQ(2, reader->GetAttributeAsInteger(L"b", 7));
  // A leading '$' marks a hexadecimal number: $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(31, reader->GetAttributeAsInteger(L"h", 7));
  EXPECT_EQ(int64_t(2), reader->GetAttributeAsInt64(L"b", 7));
  EXPECT_FLOAT_EQ(1.5f, reader->GetAttributeAsSingle(L"f", 0));
  // The decimal separator is a point; "1,5" does not convert, so the default 9 comes back.
  EXPECT_FLOAT_EQ(9.0f, reader->GetAttributeAsSingle(L"g", 9));
  // "2" counts as true, although it is neither 1 nor a word for true.
  EXPECT_TRUE(reader->GetAttributeAsBoolean(L"b", false));
  EXPECT_FALSE(reader->GetAttributeAsBoolean(L"missing", false));
  // Skip on an empty element reads exactly one node.
  reader->Skip();
  EXPECT_EQ(TVYRXMLNodeType::EndElement, reader->GetNodeType());
  EXPECT_EQ(L"r", reader->GetName());
}

TEST(XMLReader, SharedNameTableGivesOneAtom)
{
  TVYRXMLNameTable* table = New<TVYRXMLNameTable>();
  // The test owns the table. Its guard is declared before those of the readers, so it is destroyed
  // after them and the table outlives both.
  TFreeGuard<TVYRXMLNameTable> tableGuard(table);
  TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  settings.NameTable = table;
  TXMLTestStream s1("<element/>"), s2("<element/>");
  TVYRXMLReader* r1 = settings.CreateReader(&s1);
  TFreeGuard<TVYRXMLReader> g1(r1);
  TVYRXMLReader* r2 = settings.CreateReader(&s2);
  TFreeGuard<TVYRXMLReader> g2(r2);
  r1->Read();
  r2->Read();
  // Compares addresses, not text: with one table equal names are the same object, so code can
  // compare names by pointer.
  EXPECT_EQ(&r1->GetLocalName(), &r2->GetLocalName());
  EXPECT_EQ(r1->CurrentNode()->LocalName, table->Get(L"element"));
  // Get only looks up. A name that was never added gives nullptr and is not entered.
  EXPECT_EQ(nullptr, table->Get(L"other"));
  // Many distinct names keep their atoms as the table grows.
  TVYRXMLAtom first = table->Add(L"n0");
  for (int32_t i = 1; i < 5000; ++i)
    table->Add(L"n" + IntToStr(i));
  EXPECT_EQ(first, table->Get(L"n0"));
  EXPECT_EQ(*table->Get(L"n4999"), L"n4999");
}

TEST(XMLReader, ConformanceLevels)
{
  auto fragment = With([](TVYRXMLReaderSettings& s) { s.ConformanceLevel = TVYRXMLConformanceLevel::Fragment; });
  auto automatic = With([](TVYRXMLReaderSettings& s) { s.ConformanceLevel = TVYRXMLConformanceLevel::Auto; });
  // Several root elements and text at the top are allowed in a fragment. The automatic level
  // accepts a second root too, while the default level, used in the last line, refuses text
  // outside a root.
  EXPECT_EQ("Element a / | Element b /", DumpXML("<a/><b/>", fragment));
  EXPECT_EQ("Element a / | Element b /", DumpXML("<a/><b/>", automatic));
  EXPECT_EQ("Text=hello", DumpXML("hello", fragment));
  EXPECT_EQ("Data at the root level is invalid. Line 1, position 1", XMLErrorOf("hello"));
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(XMLReaderErrors, MessagesAndPositions)
{
  struct TCase
  {
    const char* Xml;
    const char* Message;
  };
  // Positions count from 1 and point at the name or character at fault, not at the '<' before it:
  // in <a></b> the b is column 6. At an unexpected end the position is one behind the last
  // character, as in <a><b>, which has 6 and reports 7. Open elements are listed from the
  // innermost outwards, and a start tag that is not finished, as in "<a", is not in the list.
  const TCase cases[] = {
      {"<a></b>", "The 'a' start tag on line '1' position '2' does not match the end tag of 'b'. Line 1, position 6"},
      {"<a><b></a>", "The 'b' start tag on line '1' position '5' does not match the end tag of 'a'. Line 1, position 9"},
      {"<a><b>", "Unexpected end of file has occurred. The following elements are not closed: b, a. Line 1, position 7"},
      {"<a x=\"1\"y=\"2\"/>", "'y' is an unexpected token. Expecting white space. Line 1, position 9"},
      {"<a/><b/>", "There are multiple root elements. Line 1, position 6"},
      {"", "Root element is missing."},
      {"</a>", "Unexpected end tag. Line 1, position 2"},
      {"<a x='1' x='2'/>", "x is a duplicate attribute name Line 1, position 10"},
      {"<a>]]></a>", "']]&gt;' is not allowed in character data. Line 1, position 4"},
      {"<a>&#x;</a>", "Invalid syntax for a hexadecimal numeric entity reference. Line 1, position 7"},
      {"<a>&#99999999999;</a>", "Invalid value of a character entity reference. Line 1, position 6"},
      {"<a>&#0;</a>", "'.', hexadecimal value 0x 0, is an invalid character. Line 1, position 6"},
      {"<a><!-- a -- b --></a>", "An XML comment cannot contain '--', and '-' cannot be the last character. Line 1, position 11"},
      {"<a x='<'/>", "'<', hexadecimal value 0x3C, is an invalid attribute character. Line 1, position 7"},
      {"<a>\x01</a>", "'\x01', hexadecimal value 0x 1, is an invalid character. Line 1, position 4"},
      {" <?xml version='1.0'?><a/>", "Unexpected XML declaration. The XML declaration must be the first node in the document, and "
                                     "no white space characters are allowed to appear before it. Line 1, position 4"},
      {"<?xml version='1.0' standalone='yes' encoding='utf-8'?><a/>", "Syntax for an XML declaration is invalid. Line 1, position 38"},
      {"<a", "Unexpected end of file has occurred. The following elements are not closed:  Line 1, position 3"},
      {"<a x='1", "There is an unclosed literal string. Line 1, position 8"},
      {"<a><!-- xyz", "Unexpected end of file while parsing Comment has occurred. Line 1, position 12"},
      {"<a><!-- x", "Unexpected end of file while parsing Comment has occurred. Line 1, position 8"},
      {"<a></a", "UnclosedElements Line 1, position 7"},
      {"<a xml:space='keep'/>", "'keep' is an invalid xml:space value. Line 1, position 4"},
      {"<1/>", "Name cannot begin with the '1' character, hexadecimal value 0x31. Line 1, position 2"},
      {"<a/>&", "Data at the root level is invalid. Line 1, position 5"},
      {"<a><!DOCTYPE a></a>", "Unexpected DTD declaration. Line 1, position 6"},
      {"<a/><!DOCTYPE a>", "Unexpected DTD declaration. Line 1, position 5"},
      {"<a/><!x       >", "'x' is an unexpected token. The expected token is '<!--'. Line 1, position 7"},
      {"<!x       ><a/>", "'x' is an unexpected token. The expected token is 'DOCTYPE'. Line 1, position 3"},
      {"<a/><!DOC", "Unexpected end of file while parsing DOCTYPE has occurred. Line 1, position 7"},
      {"<a>\n  <b>\n</a>", "The 'b' start tag on line '2' position '4' does not match the end tag of 'a'. Line 3, position 3"},
      {"<a:", "Unexpected end of file while parsing Name has occurred. Line 1, position 4"},
      {"<a b:", "Unexpected end of file while parsing Name has occurred. Line 1, position 6"},
      {"<a><?", "Unexpected end of file while parsing PI has occurred. Line 1, position 6"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Message, XMLErrorOf(c.Xml)) << c.Xml;
}

// The document type is read and dropped; inside it only paired surrogates pass, and a CR LF that
// a read splits is still one line end.
TEST(XMLReaderErrors, DocumentTypeCharactersAndLineEnds)
{
  // Writes the low byte first and no mark, so the reader has to recognise the encoding from the
  // first bytes. Unpaired surrogates can be put into the input this way, which UTF-8 would not
  // allow.
  auto utf16 = [](const std::wstring& AText) {
    std::string r;
    for (wchar_t c : AText)
    {
      r += static_cast<char>(c & 0xFF);
      r += static_cast<char>(c >> 8);
    }
    return r;
  };
  struct TCase
  {
    std::wstring Xml;
    String Error; // empty when the document reads
  };
  // A high surrogate is reported together with the unit behind it, put through the pair formula.
  // For D800 and 'b' that is 0x10000 + 0 * 0x400 + 0x62 - 0xDC00 = 0x2462; a space gives 0x2420
  // and a quote 0x2422. A lone low surrogate is reported as itself. The last case has real pairs
  // in a literal, a comment and an instruction, and it reads.
  const TCase cases[] = {
      {L"<!DOCTYPE r [<!ENTITY e \"a" L"\xD800" L"b\">]><r/>",
       L"'" L"\xD800" L"b', hexadecimal value 0x2462, is an invalid character. Line 1, position 27"},
      {L"<!DOCTYPE r [<!ENTITY e 'a" L"\xDC00" L"'>]><r/>",
       L"'" L"\xDC00" L"', hexadecimal value 0xDC00, is an invalid character. Line 1, position 27"},
      {L"<!DOCTYPE r [<!-- " L"\xD800" L" -->]><r/>",
       L"'" L"\xD800" L" ', hexadecimal value 0x2420, is an invalid character. Line 1, position 19"},
      {L"<!DOCTYPE r [<?pi " L"\xDC00" L"?>]><r/>",
       L"'" L"\xDC00" L"', hexadecimal value 0xDC00, is an invalid character. Line 1, position 19"},
      {L"<!DOCTYPE r SYSTEM \"" L"\xD800" L"\"><r/>",
       L"'" L"\xD800" L"\"', hexadecimal value 0x2422, is an invalid character. Line 1, position 21"},
      {L"<!DOCTYPE r [<!ENTITY e \"" L"\xD83D\xDE00" L"\"><!-- " L"\xD83D\xDE00" L" --><?pi " L"\xD83D\xDE00"
       L"?>]><r/>",
       L""},
  };
  for (const TCase& c : cases)
  {
    EXPECT_EQ(U8(c.Error), XMLErrorOf(utf16(c.Xml))) << XMLEscape(c.Xml);
    // Reads that end right behind a surrogate: a pair is still a pair.
    for (int32_t chunk : {1, 2, 3})
      EXPECT_EQ(U8(c.Error), XMLErrorOf(utf16(c.Xml), TVYRXMLReaderSettings::Default(), {chunk})) << chunk;
  }

  const std::string lines = "<!DOCTYPE r PUBLIC \"p\r\nq\" \"s\r\nt\" [\r\n<!ENTITY e \"v\r\nw\">\r\n]>\r\n<r/>";
  const TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  const std::string nodes = "Whitespace@6:3=\\u000A | Element r@7:2 /";
  ASSERT_EQ(nodes, DumpXML(lines, settings, {}, true));
  for (int32_t chunk = 1; chunk <= 7; ++chunk)
    EXPECT_EQ(nodes, DumpXML(lines, settings, {chunk}, true)) << chunk;
}

TEST(XMLReaderErrors, ErrorStateOffsetsAndSafeRead)
{
  TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  settings.LineNumberOffset = 10;
  EXPECT_EQ("Unexpected end tag. Line 11, position 2", XMLErrorOf("</a>", settings));
  settings.LinePositionOffset = 5;
  EXPECT_EQ("Unexpected end tag. Line 11, position 7", XMLErrorOf("</a>", settings));

  TXMLTestStream stream("<a></b>");
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  ASSERT_TRUE(reader->Read());
  // SafeRead returns false where Read would raise. The fault is still there to be seen in the
  // state and in the place stored in the current node.
  EXPECT_FALSE(reader->SafeRead());
  EXPECT_EQ(TVYRXMLReadState::Error, reader->ReadState());
  EXPECT_EQ(6, reader->CurrentNode()->LineInfo.LinePosition);
  // After an error both ways of reading return false, so a loop over Read ends and the exception
  // is not raised a second time.
  EXPECT_FALSE(reader->Read());
  EXPECT_FALSE(reader->SafeRead());

  // A missing stream is refused when the reader is created, not at the first Read.
  ExpectRaises<EVYRXMLArgumentNullException>([] { TVYRXMLReaderSettings::Default().CreateReader(nullptr); }, L"input");
}

// ---------------------------------------------------------------------------------------------
// Input and encodings

TEST(XMLReaderInput, EncodingsAreDetectedAndSwitched)
{
  const std::string expected = "Element a [x=1] | Text=t | EndElement a";
  // Without a mark the reader goes by the first bytes: '<' followed by a zero byte means
  // little-endian UTF-16, and a zero byte followed by '<' big-endian.
  EXPECT_EQ(expected, DumpXML(Utf16LE("<a x='1'>t</a>", false)));
  EXPECT_EQ(expected, DumpXML(Utf16LE("<a x='1'>t</a>", true)));
  // Big-endian UTF-16 with and without its mark, and as a setting.
  EXPECT_EQ(expected, DumpXML(Utf16BE("<a x='1'>t</a>", true)));
  EXPECT_EQ(expected, DumpXML(Utf16BE("<a x='1'>t</a>", false)));
  auto bigEndian = With([](TVYRXMLReaderSettings& s) { s.Encoding = TEncoding::BigEndianUnicode(); });
  EXPECT_EQ(expected, DumpXML(Utf16BE("<a x='1'>t</a>", false), bigEndian));
  // A mark that agrees with the encoding from the settings is skipped and does not turn up as text
  // at the root.
  EXPECT_EQ(expected, DumpXML(Utf16BE("<a x='1'>t</a>", true), bigEndian));
  // The name UTF-16 leaves the byte order open, so the one already found from the mark must stay
  // in force behind the declaration.
  EXPECT_EQ("XmlDeclaration xml [version=1.0 encoding=UTF-16] | " + expected,
            DumpXML(Utf16BE("<?xml version='1.0' encoding='UTF-16'?><a x='1'>t</a>", true)));
  // UTF-8 with and without mark or declaration.
  EXPECT_EQ("Element \\u00E9 /", DumpXML("<\xC3\xA9/>"));
  // The mark comes before the declaration without breaking the rule that nothing may stand in
  // front of it.
  EXPECT_EQ("XmlDeclaration xml [version=1.0] | Element \\u00E9 /", DumpXML("\xEF\xBB\xBF<?xml version='1.0'?><\xC3\xA9/>"));
  // A declared code page applies behind the declaration.
  EXPECT_EQ("XmlDeclaration xml [version=1.0 encoding=windows-1251] | Element a | Text=\\u0416 | EndElement a",
            DumpXML("<?xml version='1.0' encoding='windows-1251'?><a>\xC6</a>"));
}

TEST(XMLReaderInput, RefusedAndDamagedInput)
{
  // The length is given because the literals contain zero bytes, at which a plain conversion to
  // std::string would stop.
  ExpectRaises<ENotImplemented>([] { DumpXML(std::string("\0\0\0<", 4)); }, L"Not implemented");
  ExpectRaises<ENotImplemented>([] { DumpXML(std::string("<\0\0\0", 4)); }, L"Not implemented");
  // Fewer than four bytes count as followed by zeros: a UTF-16 start alone reads as UCS-4.
  for (const std::string& start : {std::string("\xFF\xFE"), std::string("<\0", 2), std::string("\xFF\xFE<"),
                                   std::string("\xFE\xFF"), std::string("\0<", 2)})
    ExpectRaises<ENotImplemented>([&] { DumpXML(start); }, L"Not implemented");
  ExpectRaises<EVYRXMLException>([] { DumpXML("\x4C\x6F\xA7\x94"); }, L"UnknownEncoding: ebcdic Line 1, position 1");
  // Bytes the encoding cannot decode stop the reader with an error, never quietly.
  EXPECT_EQ("Invalid character in the given encoding. Line 1, position 4", XMLErrorOf("<a>\xFF</a>"));
  // E2 82 opens a three-byte character, and the '<' behind it cannot be its third byte. The error
  // points to the start of the sequence, column 4.
  EXPECT_EQ("Invalid character in the given encoding. Line 1, position 4", XMLErrorOf("<a>\xE2\x82</a>"));
  // Here the input itself ends within the character. The two good letters before it still count,
  // hence column 6.
  EXPECT_EQ("Invalid character in the given encoding. Line 1, position 6",
            XMLErrorOf("<a>xy\xE2\x82"));
  // Shift-JIS: 0x85 0x40 is an unassigned double-byte code.
  EXPECT_EQ(0u, XMLErrorOf("<?xml version='1.0' encoding='shift_jis'?><a>\x85\x40</a>").find("Invalid character in the given encoding."));
  // The document has 20 characters, twice the limit. The same text reads without fault under the
  // default settings, so the error is the limit's doing.
  auto limited = With([](TVYRXMLReaderSettings& s) { s.MaxCharactersInDocument = 10; });
  EXPECT_EQ("The input document has exceeded a limit set by MaxCharactersInDocument.",
            XMLErrorOf("<a>0123456789012</a>", limited));
  EXPECT_EQ("", XMLErrorOf("<a>0123456789012</a>"));
  // An unknown encoding name comes out as the class library's own exception and not as an
  // EVYRXMLException, so code that catches the reader's errors alone will not get it.
  ExpectRaises<EEncodingError>([] { DumpXML("<?xml version='1.0' encoding='no-such'?><a/>"); }, L"Invalid encoding name");
}

TEST(XMLReaderInput, ChunkedStreamsGiveTheSameNodesAndPositions)
{
  // Names, attributes and line ends across the 8,193-character buffer, and multi-byte
  // characters split between reads.
  std::string doc = "<?xml version='1.0'?>\r\n<root>\n";
  int32_t i = 0;
  while (doc.size() < 30000)
  {
    // Puts line ends inside a tag, an attribute value and a text, next to characters of two and
    // three bytes. The item number changes the length of the entries, so the buffer's end meets
    // different parts of them.
    doc += "  <item\r\n name='n" + std::to_string(i) + "' v=\"\xE2\x82\xAC&amp;\r\n\" >t\xC3\xA9xt " +
           std::to_string(i) + "\r\n</item>\r\n";
    ++i;
  }
  // A name of 9001 characters does not fit the buffer at its first size, so the buffer has to grow
  // while the name is being read.
  doc += "<\xC3\xA9" + std::string(9000, 'n') + "/></root>";
  const TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  const std::string whole = DumpXML(doc, settings, {}, true);
  ASSERT_NE(std::string::npos, whole.find("Element item@3:4 [name=n0@4:2"));
  for (int32_t chunk = 1; chunk <= 7; ++chunk)
    EXPECT_EQ(whole, DumpXML(doc, settings, {chunk}, true)) << chunk;
  EXPECT_EQ(whole, DumpXML(doc, settings, {1, 2, 3, 5, 8, 13, 4093}, true));
}

// A four-byte character right behind a name or text that fills the buffer all but one slot is
// decoded (the buffer grows first), never waited for.
TEST(XMLReaderInput, FourByteCharactersAtTheBufferEndAreDecoded)
{
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The range surrounds the size of the buffer, so the character lands before, on and behind its
  // end.
  for (size_t n = 8184; n <= 8196; ++n)
  {
    // "<?" takes two columns and the name n, so the character is at n + 3. For the element below
    // it is n + 2, with one column for '<'.
    const std::string position = std::to_string(n + 3);
    EXPECT_EQ("The '\xF0\x9F\x98\x80' character, hexadecimal value 0x1F600, cannot be included in a name. Line 1, position " +
                  position,
              XMLErrorOf("<?" + std::string(n, 'p') + emoji + "?><r/>"))
        << n;
    EXPECT_EQ("The '\xF0\x9F\x98\x80' character, hexadecimal value 0x1F600, cannot be included in a name. Line 1, position " +
                  std::to_string(n + 2),
              XMLErrorOf("<" + std::string(n, 'n') + emoji + "/>"))
        << n;
    // With more of the stream behind, the step would wait for the character without end.
    const std::string rest(9000, 'y');
    EXPECT_EQ("Element r | Text=" + std::string(n, 'x') + "\\uD83D\\uDE00" + rest + " | EndElement r",
              DumpXML("<r>" + std::string(n, 'x') + emoji + rest + "</r>"))
        << n;
  }
}

// ---------------------------------------------------------------------------------------------
// Namespaces

TEST(XMLNamespaces, ResolutionAndDeclarationErrors)
{
  struct TCase
  {
    const char* Xml;
    const char* Uris; // the element namespace URIs in document order
  };
  // The URIs are joined with one space, and an element without a namespace adds an empty one. So "
  // u " stands for none, u and none. The two last cases show that an inner declaration ends with
  // its element, also when that element is empty.
  const TCase cases[] = {
      {"<a xmlns='u'><b/></a>", "u u"},
      {"<a xmlns:p='u'><p:b/><c/></a>", " u "},
      {"<p:a/>", "p"},
      {"<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>", ""},
      {"<a xmlns:p='u'><b xmlns:p='v'><p:c/></b><p:d/></a>", "  v u"},
      {"<x:a xmlns:x='1'><x:b xmlns:x='2'/><x:c/></x:a>", "1 2 1"},
  };
  for (const TCase& c : cases)
  {
    TXMLTestStream stream(c.Xml);
    TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
    TFreeGuard<TVYRXMLReader> guard(reader);
    std::string uris;
    // uris.empty() could not take the place of this flag: the first URI may itself be empty, and
    // the space behind it would then be lost.
    bool first = true;
    while (reader->Read())
      if (reader->GetNodeType() == TVYRXMLNodeType::Element)
      {
        uris += (first ? "" : " ") + U8(reader->GetNamespaceURI());
        first = false;
      }
    EXPECT_EQ(c.Uris, uris) << c.Xml;
  }
  EXPECT_EQ("Invalid namespace declaration. Line 1, position 12", XMLErrorOf("<a xmlns:p=''/>"));
  // Both directions are guarded: no other prefix may take the URI of xml, and, two checks below,
  // xml may not take another URI.
  EXPECT_EQ("Prefix 'x' cannot be mapped to namespace name reserved for 'xml' or 'xmlns'. Line 1, position 13",
            XMLErrorOf("<a xmlns:x='http://www.w3.org/XML/1998/namespace'/>"));
  EXPECT_EQ("Prefix 'xmlns' is reserved for use by XML. Line 1, position 4", XMLErrorOf("<a xmlns:xmlns='u'/>"));
  EXPECT_EQ("Prefix 'xml' is reserved for use by XML and can be mapped only to namespace name "
            "'http://www.w3.org/XML/1998/namespace'. Line 1, position 4",
            XMLErrorOf("<a xmlns:xml='u'/>"));
  EXPECT_EQ("xmlns:p is a duplicate attribute name Line 1, position 16", XMLErrorOf("<a xmlns:p='u' xmlns:p='v'/>"));
  // The two names differ as written, but p and q stand for the same URI, so both are x in u. Such
  // a duplicate can be found only after the prefixes are resolved; the error names the second one,
  // at column 36.
  EXPECT_EQ("q:x is a duplicate attribute name Line 1, position 36", XMLErrorOf("<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>"));
  auto noNamespaces = With([](TVYRXMLReaderSettings& s) { s.SupportNamespaces = false; });
  // Without namespace support xmlns:p is an attribute like any other and may be empty, and the
  // colon is just a part of the name.
  EXPECT_EQ("Element p:a / [xmlns:p=]", DumpXML("<p:a xmlns:p=''/>", noNamespaces));
}

TEST(XMLNamespaces, SeventeenNestedPrefixesAnswerAsBefore)
{
  std::string doc;
  // Each of the 17 nested elements declares one more prefix, p0 to p16, so the innermost content
  // has them all in scope at once.
  for (int32_t i = 0; i < 17; ++i)
    doc += "<e xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'>";
  doc += "<p0:x p16:y='1'/>";
  for (int32_t i = 0; i < 17; ++i)
    doc += "</e>";
  // p0 is declared on r and again on the first e. The element before the nest and the one behind
  // it must both see "outer", the one inside u0.
  doc = "<r xmlns:p0='outer'><p0:z/>" + doc + "<p0:z/></r>";
  TXMLTestStream stream(doc);
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(&stream);
  TFreeGuard<TVYRXMLReader> guard(reader);
  std::vector<std::string> seen;
  while (reader->Read())
    if (reader->GetNodeType() == TVYRXMLNodeType::Element && reader->GetLocalName() != L"e")
    {
      seen.push_back(U8(reader->GetName() + L"=" + reader->GetNamespaceURI()));
      if (reader->GetLocalName() == L"x")
      {
        // Asks for the prefix declared last and then for the one that had to be redeclared, which
        // lies under 16 others.
        EXPECT_EQ(L"u16", reader->LookupNamespace(L"p16"));
        EXPECT_EQ(L"u0", reader->LookupNamespace(L"p0"));
        EXPECT_EQ(L"1", reader->GetAttribute(L"y", L"u16"));
      }
    }
  EXPECT_EQ((std::vector<std::string>{"r=", "p0:z=outer", "p0:x=u0", "p0:z=outer"}), seen);
}

// ---------------------------------------------------------------------------------------------
// Loaders

namespace
{
// Derived from TObject so that it can be handed to Run as the object being loaded and comes back
// as AObject in the callbacks.
class TXMLLog : public TObject
{
public:
  std::vector<std::string> Lines;
};

class TLoggingLoader : public TVYRXMLNodeLoader
{
  VYR_CLASS(TLoggingLoader, TVYRXMLNodeLoader)
public:
  using TVYRXMLNodeLoader::TVYRXMLNodeLoader;
  // AObject is a reference to the pointer, so a loader could put another object in its place here.
  // This one leaves it, and the children log to the same object.
  void OnBegin(TObject*& AObject) override { Log(AObject, "begin"); }
  void OnAttributes(TObject* AObject, TVYRXMLReader* AReader) override
  {
    Log(AObject, "attributes " + U8(AReader->GetName()));
  }
  void OnText(TObject* AObject, TVYRXMLReader* AReader) override { Log(AObject, "text " + U8(AReader->GetText())); }
  void OnEnd(TObject* AObject) override { Log(AObject, "end"); }

private:
  // The cast is not checked. These loaders may be used only in a run whose object is a TXMLLog.
  void Log(TObject* AObject, const std::string& AWhat) { static_cast<TXMLLog*>(AObject)->Lines.push_back(AWhat); }
};
// The factory is what allows a loader to be registered by its class and made later, with the name
// table as its argument.
VYR_IMPLEMENT_CLASS_F(TLoggingLoader, TVYRXMLNodeLoader, &XMLNodeLoaderFactory<TLoggingLoader>)

class TKeyedLoader : public TVYRXMLNodeLoader
{
  VYR_CLASS(TKeyedLoader, TVYRXMLNodeLoader)
public:
  // With a key attribute the child loader is chosen by the value of type and no longer by the name
  // of a child element: <item type='y'> goes to the loader registered as y.
  explicit TKeyedLoader(TVYRXMLNameTable* ANameTable) : TVYRXMLNodeLoader(ANameTable) { SetKeyAttribute(L"type"); }
};
VYR_IMPLEMENT_CLASS_F(TKeyedLoader, TVYRXMLNodeLoader, &XMLNodeLoaderFactory<TKeyedLoader>)

void LogTo(TObject* AObject, const std::string& ALine)
{
  static_cast<TXMLLog*>(AObject)->Lines.push_back(ALine);
}

// Registers its children in its constructor, with the name table it is made with.
class TParentLoader : public TVYRXMLNodeLoader
{
  VYR_CLASS(TParentLoader, TVYRXMLNodeLoader)
public:
  explicit TParentLoader(TVYRXMLNameTable* ANameTable) : TVYRXMLNodeLoader(ANameTable)
  {
    // Needs the table already in the constructor. Names are matched as atoms, so the children must
    // be entered in the same table the reader uses.
    SubLoaders(ANameTable, 1)->Add(L"child", TVYRXMLTextLoader([](TObject* AObject, const String& AText) {
                                     LogTo(AObject, "child " + U8(AText));
                                   }));
  }
};
VYR_IMPLEMENT_CLASS_F(TParentLoader, TVYRXMLNodeLoader, &XMLNodeLoaderFactory<TParentLoader>)

// Logs which instance of its class handled an element.
class TNumberedLoader : public TVYRXMLNodeLoader
{
  VYR_CLASS(TNumberedLoader, TVYRXMLNodeLoader)
public:
  // Counts before it stores, so the first instance after a reset of Made is number 1. The number
  // tells whether an instance was used again or replaced.
  explicit TNumberedLoader(TVYRXMLNameTable* ANameTable) : TVYRXMLNodeLoader(ANameTable), FNumber(++Made) {}
  void OnAttributes(TObject* AObject, TVYRXMLReader* AReader) override
  {
    LogTo(AObject, "default " + std::to_string(FNumber) + " " + U8(AReader->GetName()));
  }
  static inline int32_t Made = 0;

private:
  int32_t FNumber;
};
VYR_IMPLEMENT_CLASS_F(TNumberedLoader, TVYRXMLNodeLoader, &XMLNodeLoaderFactory<TNumberedLoader>)

std::vector<std::string> RunLoader(TVYRXMLDocumentLoader* ALoader, const std::string& AXml)
{
  // The log lives for one run, while the loader and the instances it has made stay for the next
  // one.
  TXMLLog log;
  TXMLTestStream stream(AXml);
  ALoader->Run(&log, &stream);
  return log.Lines;
}
} // namespace

TEST(XMLLoaders, CallsInDocumentOrderAndHidesUnknownSubtrees)
{
  TVYRXMLDocumentLoader* loader = New<TVYRXMLDocumentLoader>();
  TFreeGuard<TVYRXMLDocumentLoader> guard(loader);
  TVYRXMLNodeLoaders::PHolder root = loader->Loaders()->Add(L"root", TLoggingLoader::StaticClass());
  // Makes the loader ahead of the first run, because children can be registered only on an
  // instance.
  TVYRXMLNodeLoader* rootLoader = loader->Loaders()->CreateInstance(nullptr, root);
  TVYRXMLNodeLoaders* sub = rootLoader->SubLoaders(loader->NameTable(), 2);
  sub->Add(L"a", TLoggingLoader::StaticClass());
  sub->Add(L"b", TLoggingLoader::StaticClass());
  // Registers a at the top level as well, so that the check on hidden children also proves that a
  // nested a does not fall back to this entry.
  loader->Loaders()->Add(L"a", TLoggingLoader::StaticClass());
  // Each element gives begin, attributes, its text if it has one, and end. The end of root comes
  // last, since its children are handled in between.
  EXPECT_EQ((std::vector<std::string>{"begin", "attributes root", "begin", "attributes a", "end", "begin",
                                      "attributes b", "text x", "end", "end"}),
            RunLoader(loader, "<root><a/><b>x</b></root>"));
  // Children of an element without loader stay hidden, even when their names are registered.
  EXPECT_EQ((std::vector<std::string>{"begin", "attributes root", "end"}),
            RunLoader(loader, "<root><hidden><a/><b>y</b></hidden></root>"));
  // A malformed document stops quietly with what was loaded.
  EXPECT_EQ((std::vector<std::string>{"begin", "attributes root", "begin", "attributes a", "end", "begin",
                                      "attributes b", "text x"}),
            RunLoader(loader, "<root><a/><b>x</c></root>"));
  // An empty document raises an error in the reader, but here it just yields no calls.
  EXPECT_TRUE(RunLoader(loader, "").empty());
}

TEST(XMLLoaders, KeyAttributeRoutesAndCallbacks)
{
  TVYRXMLDocumentLoader* loader = New<TVYRXMLDocumentLoader>();
  TFreeGuard<TVYRXMLDocumentLoader> guard(loader);
  TVYRXMLNodeLoaders::PHolder items = loader->Loaders()->Add(L"item", TKeyedLoader::StaticClass());
  TVYRXMLNodeLoader* keyed = loader->Loaders()->CreateInstance(nullptr, items);
  // CreateInstance is called without a reader, so there is no type value to choose a child by. The
  // loader itself is made all the same and kept in the holder, from where the next line takes it.
  EXPECT_EQ(nullptr, keyed); // no attribute to route by
  keyed = items->Loader.load();
  ASSERT_NE(nullptr, keyed);
  TVYRXMLNodeLoaders* sub = keyed->SubLoaders(loader->NameTable(), 2);
  sub->Add(L"x", TVYRXMLTextLoader([](TObject* AObject, const String& AText) {
             static_cast<TXMLLog*>(AObject)->Lines.push_back("x " + U8(AText));
           }));
  sub->Add(L"y", TVYRXMLTextLoader([](TObject* AObject, const String& AText) {
             static_cast<TXMLLog*>(AObject)->Lines.push_back("y " + U8(AText));
           }));
  // Registers by prefix and local name; the document has to write the element as p:attr.
  loader->Loaders()->Add(L"p", L"attr", TLoggingLoader::StaticClass());
  EXPECT_EQ((std::vector<std::string>{"y 1"}), RunLoader(loader, "<item type='y'>1</item>"));
  EXPECT_EQ((std::vector<std::string>{"x 2"}), RunLoader(loader, "<item type='x'>2</item>"));
  // Without the key attribute there is nothing to route by, so neither callback is called.
  EXPECT_TRUE(RunLoader(loader, "<item>3</item>").empty());
  EXPECT_EQ((std::vector<std::string>{"begin", "attributes p:attr", "end"}),
            RunLoader(loader, "<p:attr xmlns:p='urn:p'/>"));
}

TEST(XMLLoaders, ClassesDefaultsAndAttributeCallbacks)
{
  TVYRXMLDocumentLoader* loader = New<TVYRXMLDocumentLoader>();
  TFreeGuard<TVYRXMLDocumentLoader> guard(loader);
  TVYRXMLNodeLoaders* loaders = loader->Loaders();
  // A class made on first use gets the name table, so its constructor can register children.
  loaders->Add(L"parent", TParentLoader::StaticClass());
  // Nobody has made an instance before this run. That child is logged shows that the class was
  // made on demand and that its constructor registered the child.
  EXPECT_EQ((std::vector<std::string>{"child 1"}), RunLoader(loader, "<parent><child>1</child></parent>"));
  // An attribute callback sees the element's attributes.
  loaders->Add(L"item", TVYRXMLAttrLoader([](TObject* AObject, TVYRXMLReader* AReader) {
                 LogTo(AObject, "item " + U8(AReader->GetAttribute(L"id")));
               }));
  EXPECT_EQ((std::vector<std::string>{"item 7"}), RunLoader(loader, "<item id='7'/>"));
  // Elements without a registration go to the default class; one instance serves them until
  // another default replaces it, and the old one is freed.
  EXPECT_TRUE(RunLoader(loader, "<other/>").empty());
  // Set back to 0 so that the numbers below do not depend on instances made before.
  TNumberedLoader::Made = 0;
  loaders->SetDefault(TNumberedLoader::StaticClass());
  EXPECT_EQ((std::vector<std::string>{"default 1 other"}), RunLoader(loader, "<other/>"));
  EXPECT_EQ((std::vector<std::string>{"default 1 more"}), RunLoader(loader, "<more/>"));
  // A registered name goes before the default, so parent is still served by its own loader.
  EXPECT_EQ((std::vector<std::string>{"child 2"}), RunLoader(loader, "<parent><child>2</child></parent>"));
  // Sets the same class again, and yet the old instance is not kept: the next element is handled
  // by number 2.
  loaders->SetDefault(TNumberedLoader::StaticClass());
  EXPECT_EQ((std::vector<std::string>{"default 2 other"}), RunLoader(loader, "<other/>"));
  // A negative count means that live objects are not being tracked in this build, and the check is
  // then left out.
  if (LiveObjects(L"TNumberedLoader") >= 0)
  {
    EXPECT_EQ(1, LiveObjects(L"TNumberedLoader"));
  }
}

// The rest of a long text is read when a loader asks for it: a malformed rest ends the run as
// quietly as any other fault of the document, while a loader's own exception propagates.
TEST(XMLLoaders, ReadingErrorsInsideTextEndTheRunQuietly)
{
  TVYRXMLDocumentLoader* loader = New<TVYRXMLDocumentLoader>();
  TFreeGuard<TVYRXMLDocumentLoader> guard(loader);
  loader->Loaders()->Add(L"b", TVYRXMLTextLoader([](TObject* AObject, const String& AText) {
                           if (AText == L"raise")
                             throw Exception(L"The loader's own error");
                           LogTo(AObject, "text " + std::to_string(AText.size()));
                         }));
  std::string text(10000, 'x');
  EXPECT_EQ((std::vector<std::string>{"text 10000"}), RunLoader(loader, "<b>" + text + "</b>"));
  // The bad character is at index 9990, behind what the first fill of the buffer holds, so it is
  // met while the callback's text is being completed. The callback is never called, and the log
  // stays empty.
  text[9990] = '\x01';
  EXPECT_TRUE(RunLoader(loader, "<b>" + text + "</b>").empty());
  // Only errors of the document are swallowed by Run. Hiding this one as well would make a fault
  // in a loader look like the end of the input.
  ExpectRaises<Exception>([&] { RunLoader(loader, "<b>raise</b>"); }, L"The loader's own error");
}
