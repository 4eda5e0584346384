/*
 * Drives the XML writer into an in-memory stream and compares the exact bytes that arrive, or the
 * exception and write state that a refused call leaves behind. Small helpers build the settings,
 * create a writer, run a callback on it, free it and hand back the collected bytes.
 * CheckWellFormed selects which of two writer classes the factory returns, so the tests either
 * switch it off to reach the raw text writer's own state rules or leave it on to reach the name,
 * prefix and duplicate checks. The writer buffers its output, so bytes are compared after a close
 * or a free, and the stream must outlive the writer.
 */
#include "TestUtils.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Writer.h"

#include <functional>
#include <string>

namespace
{
// Collects what the writer sends; a failing sink moves nothing, so WriteBuffer raises.
class TXMLSink : public TStream
{
public:
  // Grows for as long as the sink lives, so two writers on one sink would append to the same
  // string.
  std::string Bytes;
  bool Fail = false;
  // Counts successful calls only, which lets a test tell how many blocks the writer sent.
  int32_t Writes = 0;

  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    // Tested before anything changes, so a failed call leaves both Bytes and Writes as they were.
    if (Fail)
      return 0;
    ++Writes;
    Bytes.append(static_cast<const char*>(ABuffer), static_cast<size_t>(ACount));
    return ACount;
  }
  // Ignores the requested offset and origin and reports the number of bytes collected; the sink
  // can only append.
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Bytes.size()); }
};

// Holds no line break. Expected texts add the break themselves, because it comes from the
// NewLineChars setting.
const std::string Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Starts from the defaults and lets the callback alter the copy; a null callback gives the plain
// defaults.
TVYRXMLWriterSettings Settings(std::function<void(TVYRXMLWriterSettings&)> AChange = nullptr)
{
  TVYRXMLWriterSettings s = TVYRXMLWriterSettings::Default();
  if (AChange)
    AChange(s);
  return s;
}

// The caller's change runs after the declaration is switched off, so it has the last word on that
// field too. Capturing AChange by reference is sound because Settings runs the lambda before it
// returns.
TVYRXMLWriterSettings Bare(std::function<void(TVYRXMLWriterSettings&)> AChange = nullptr)
{
  return Settings([&](TVYRXMLWriterSettings& s) {
    s.OmitXmlDeclaration = true;
    if (AChange)
      AChange(s);
  });
}

// The bytes written by AWrite, the writer freed afterwards.
std::string Written(const TVYRXMLWriterSettings& ASettings, const std::function<void(TVYRXMLWriter*)>& AWrite)
{
  // Declared outside the inner block so that the writer is freed first. Freeing sends what is
  // still buffered, which is why callbacks need neither Close nor Flush and why Bytes is read only
  // after the block.
  TXMLSink sink;
  {
    TFreeGuard<TVYRXMLWriter> writer(TVYRXMLWriter::Create(&sink, ASettings));
    AWrite(writer.Get());
  }
  return sink.Bytes;
}

// The text is written even when empty, so the start tag is closed and the result has the form
// <a>...</a>.
std::string ElementText(const TVYRXMLWriterSettings& ASettings, const String& AText)
{
  return Written(ASettings, [&](TVYRXMLWriter* w) {
    w->WriteStartElement(L"a");
    w->WriteString(AText);
    w->WriteEndElement();
  });
}

// The element gets no content, so the result ends in the short form: <a x="..."/>.
std::string AttributeText(const TVYRXMLWriterSettings& ASettings, const String& AText)
{
  return Written(ASettings, [&](TVYRXMLWriter* w) {
    w->WriteStartElement(L"a");
    w->WriteAttributeString(L"x", AText);
    w->WriteEndElement();
  });
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Output

TEST(XMLWriter, FactoryAndSettings)
{
  TXMLSink sink;
  // The default settings have CheckWellFormed on, so the factory must return the checking class
  // here and the raw class once the setting is off.
  TVYRXMLWriter* checking = TVYRXMLWriter::Create(&sink, Settings());
  EXPECT_TRUE(checking->InheritsFrom(TVYRXMLWellFormedWriter::StaticClass()));
  checking->Free();
  TVYRXMLWriter* raw = TVYRXMLWriter::Create(&sink, Settings([](auto& s) { s.CheckWellFormed = false; }));
  EXPECT_TRUE(raw->InheritsFrom(TVYRXMLRawWriter::StaticClass()));
  raw->Free();

  // Changes several fields away from their defaults so that Reset has something to undo.
  TVYRXMLWriterSettings s = Settings([](auto& s) {
    s.Indent = true;
    s.IndentChars = L" ";
    s.NewLineHandling = TVYRXMLNewLineHandling::None;
    s.CheckCharacters = false;
  });
  // Shows that equality notices the changes; without it the comparison after Reset could pass with
  // an operator that always says equal.
  EXPECT_FALSE(s == TVYRXMLWriterSettings::Default());
  s.Reset();
  EXPECT_TRUE(s == TVYRXMLWriterSettings::Default());
  EXPECT_TRUE(s.CheckCharacters && s.CheckWellFormed && s.NameEncodeInvalidChars);
  EXPECT_EQ(L"\t", s.IndentChars);
  EXPECT_EQ(L"\r\n", s.NewLineChars);
  EXPECT_EQ(TVYRXMLNewLineHandling::Replace, s.NewLineHandling);
  EXPECT_FALSE(s.NewLineOnAttributes || s.Indent || s.OmitXmlDeclaration);
}

// A table of call sequences with their complete output. The case name is printed on a mismatch
// because the loop gives no other hint of the failing entry.
TEST(XMLWriter, ExactDocuments)
{
  struct TCase
  {
    const char* Name;
    TVYRXMLWriterSettings Settings;
    std::function<void(TVYRXMLWriter*)> Write;
    std::string Expected;
  };
  const TCase cases[] = {
      {"short element", Settings(),
       [](TVYRXMLWriter* w) {
         // WriteStartDocument is not called, yet the declaration is expected: the writer adds it
         // ahead of the first element. The explicit Close is followed by the free in Written,
         // which must not send the text twice.
         w->WriteStartElement(L"a");
         w->WriteEndElement();
         w->Close();
       },
       Declaration + "\r\n<a/>"},
      {"indented", Settings([](auto& s) { s.Indent = true; }),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         w->WriteStartElement(L"b");
         // Text inside b keeps its end tag on the same line, while a holds only an element, so its
         // end tag moves to a line of its own.
         w->WriteString(L"x");
         w->WriteEndElement();
         w->WriteEndElement();
       },
       Declaration + "\r\n<a>\r\n\t<b>x</b>\r\n</a>"},
      {"empty text closes the start tag", Bare(),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         // An empty string still counts as content: the result is <a></a>, not <a/>.
         w->WriteString(L"");
         w->WriteEndElement();
       },
       "<a></a>"},
      {"full end of an empty element", Bare(),
       [](TVYRXMLWriter* w) {
         // The prefix is used before it is declared. That is allowed because the declaration may
         // follow as an attribute of the same start tag.
         w->WriteStartElement(L"p", L"a");
         w->WriteAttributeString(L"xmlns", L"p", L"u");
         w->WriteFullEndElement();
       },
       "<p:a xmlns:p=\"u\"></p:a>"},
      {"element strings", Bare(),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"r");
         // Unlike WriteString with an empty text, an empty element string leaves the short form
         // <a/>.
         w->WriteElementString(L"a", L"");
         w->WriteElementString(L"a", L"x");
         // The arguments are prefix, local name, namespace and value. No declaration is written by
         // the caller; the writer adds xmlns="urn:n" by itself.
         w->WriteElementString(L"", L"n", L"urn:n", L"v");
         w->WriteEndElement();
       },
       "<r><a/><a>x</a><n xmlns=\"urn:n\">v</n></r>"},
      {"typed attributes", Bare(),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         w->WriteAttributeBoolean(L"b", true);
         w->WriteAttributeBoolean(L"xml", L"c", false);
         w->WriteAttributeInteger(L"i", -5);
         // The magnitude is 2^53 + 1, which a double cannot hold, so a detour through floating
         // point would change the last digit.
         w->WriteAttributeInt64(L"j", INT64_C(-9007199254740993));
         // 0.1f is not exactly 0.1. Shown with 15 significant digits its value is
         // 0.100000001490116, while 1.5f is exact and stays short.
         w->WriteAttributeFloat(L"f", 0.1f);
         w->WriteAttributeFloat(L"g", 1.5f);
         w->WriteEndElement();
       },
       "<a b=\"true\" xml:c=\"false\" i=\"-5\" j=\"-9007199254740993\" f=\"0.100000001490116\" g=\"1.5\"/>"},
      {"standalone declaration", Settings(),
       [](TVYRXMLWriter* w) {
         w->WriteStartDocument(TVYRXMLStandalone::Yes);
         w->WriteStartElement(L"a");
         w->WriteEndElement();
       },
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<a/>"},
      {"standalone no, declaration once", Settings(),
       [](TVYRXMLWriter* w) {
         // The explicit call already produces the declaration, so the start of the root must not
         // add a second one.
         w->WriteStartDocument(TVYRXMLStandalone::No);
         w->WriteStartElement(L"a");
         w->WriteEndElement();
       },
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<a/>"},
      {"attributes on new lines", Bare([](auto& s) {
         s.Indent = true;
         // An attribute line is the break, the indentation of the element's content and then the
         // usual separating space. With two-space indentation x gets 2 + 1 = 3 spaces and y, one
         // level deeper, gets 4 + 1 = 5.
         s.NewLineOnAttributes = true;
         s.IndentChars = L"  ";
         s.NewLineChars = L"\n";
       }),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         w->WriteAttributeString(L"x", L"1");
         w->WriteStartElement(L"b");
         w->WriteAttributeString(L"y", L"2");
         w->WriteEndElement();
         w->WriteEndElement();
       },
       "<a\n   x=\"1\">\n  <b\n     y=\"2\"/>\n</a>"},
      {"content after the root", Bare(),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         w->WriteEndElement();
         // Ending the document and flushing after the root is closed must add no bytes.
         w->WriteEndDocument();
         w->Flush();
       },
       "<a/>"},
      {"entities and raw text", Bare(),
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         w->WriteEntityRef(L"nbsp");
         w->WriteCharEntity(L'A');
         // The low surrogate comes first in this call. The pair D83D DE00 gives 0x10000 + 0x3D *
         // 0x400 + 0x200 = 0x1F600, written as one reference.
         w->WriteSurrogateCharEntity(0xDE00, 0xD83D);
         w->WriteRaw(L"<b>&amp;</b>");
         const String chars = L"<xyz>";
         // Index and count: from index 1, three characters of "<xyz>" give "xyz". The next call
         // takes "<x" from index 0, and WriteChars escapes the bracket where WriteRaw would not.
         w->WriteRaw(chars, 1, 3);
         w->WriteChars(chars, 0, 2);
         w->WriteEndElement();
       },
       "<a>&nbsp;&#x0041;&#x1f600;<b>&amp;</b>xyz&lt;x</a>"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, Written(c.Settings, c.Write)) << c.Name;
}

TEST(XMLWriter, BytesAreUTF8WithoutByteOrderMark)
{
  // Covers sequences of two, three and four bytes. The comparison starts at the first byte, so a
  // byte order mark would fail it.
  const std::string text = ElementText(Bare(), L"caf\u00e9 \u263a \U0001F600");
  EXPECT_EQ("<a>caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80</a>", text);
}

// The writer encodes by itself; it must agree with the system's conversion, also on the broken
// surrogate pairs that only unchecked CDATA, comments and raw text let through.
TEST(XMLWriter, EncodingAgreesWithTheSystem)
{
  // Sits on the edges of the UTF-8 lengths: U+07FF is the last code point with two bytes, U+0800
  // the first with three, and U+10FFFF the last one of all.
  String text = L"a\u00e9\u07ff\u0800\uffee\U0001F600\U0010FFFF";
  // Samples the one-byte and two-byte ranges, control characters included; it starts at 1 and so
  // leaves out the null character.
  for (Char c = 1; c < 0x800; c += 7)
    text += c;
  // A high surrogate before a letter, a lone low one, a lone high one, and a pair in reverse
  // order.
  const String broken[] = {String(1, Char(0xD800)) + L"x", String(1, Char(0xDC00)), String(1, Char(0xDBFF)),
                           String(1, Char(0xDFFF)) + String(1, Char(0xD800))};
  // Each form is placed before letters and again before the next form. The DBFF that ends the
  // third round meets the DFFF that opens the fourth, so one valid pair arises among the broken
  // ones.
  for (const String& b : broken)
    text += b + L"ab" + b;
  // Ends on a high surrogate, so the encoder also meets the end of its input where a low one
  // should follow.
  const String raw = text + L"abcdefgh" + String(1, Char(0xD83D));
  // The first call only measures, and the second fills a buffer of that size. Flags of 0 make the
  // system replace broken surrogates instead of failing, and the explicit length keeps a
  // terminator out of the result.
  const int size = WideCharToMultiByte(CP_UTF8, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0, nullptr, nullptr);
  std::string expected(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, raw.data(), static_cast<int>(raw.size()), expected.data(), size, nullptr, nullptr);
  EXPECT_EQ(expected, Written(Bare([](auto& s) {
                                // The checks would raise on the broken pairs, and line break
                                // handling could alter the text; with all three off only the
                                // encoding is compared.
                                s.CheckCharacters = false;
                                s.CheckWellFormed = false;
                                s.NewLineHandling = TVYRXMLNewLineHandling::None;
                              }),
                              [&](TVYRXMLWriter* w) {
                                w->WriteStartElement(L"a");
                                // The empty text closes the start tag, so the output begins with
                                // the three bytes "<a>" that substr(3) drops. The element is left
                                // open, and the comparison relies on the raw writer adding no end
                                // tag when it is freed.
                                w->WriteString(L"");
                                w->WriteRaw(raw);
                              })
                          .substr(3));
}

// Output goes out in blocks: a surrogate pair, an escape or an end tag that meets a block's end
// must come out whole, and the indentation after an end tag must see the tag across the flush.
TEST(XMLWriter, LongOutputAcrossBlocks)
{
  // Nine bytes come before the text: "<a>", the break, a tab and "<b>". The end of the run of x
  // therefore moves from byte 65529 to 65554, one byte per round, so the pair, the escapes and the
  // tags after it pass over the 64 KiB mark one after another.
  for (int32_t length = 65520; length <= 65545; ++length)
  {
    String text(static_cast<size_t>(length), L'x');
    text += L"\U0001F600&<";
    const std::string expected = "<a>\r\n\t<b>" + std::string(static_cast<size_t>(length), 'x') +
                                 "\xF0\x9F\x98\x80&amp;&lt;</b>\r\n\t<c/>\r\n</a>";
    TXMLSink sink;
    {
      TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare([](auto& s) { s.Indent = true; })));
      w->WriteStartElement(L"a");
      w->WriteStartElement(L"b");
      // The first call stops five characters before the end of the run, so the second carries
      // "xxxxx", the whole pair, "&" and "<". The cut never falls inside the pair.
      w->WriteString(text.substr(0, static_cast<size_t>(length) - 5));
      w->WriteString(text.substr(static_cast<size_t>(length) - 5));
      w->WriteEndElement();
      w->WriteElementString(L"c", L"");
      w->WriteEndElement();
    }
    // Asserts instead of expecting, so that a fault stops the loop rather than printing texts of
    // 64 KiB for each length.
    ASSERT_EQ(expected, sink.Bytes) << length;
    // One write for the filled block and one for the rest when the writer is freed; a higher count
    // would mean the buffer is sent in small pieces.
    EXPECT_EQ(2, sink.Writes) << "one write per block";
  }
}

// ---------------------------------------------------------------------------------------------
// Escaping

TEST(XMLWriterEscaping, TextAndAttributeValues)
{
  const auto with = [](TVYRXMLNewLineHandling AHandling) {
    return Bare([=](auto& s) { s.NewLineHandling = AHandling; });
  };
  // Without the character check an invalid character is written in an escaped form, and the flag
  // picks which: U+0001 becomes _x0001_ when true and &#x0001; when false.
  const auto unchecked = [](bool ANameEncode) {
    return Bare([=](auto& s) {
      s.CheckCharacters = false;
      s.NameEncodeInvalidChars = ANameEncode;
    });
  };
  const TVYRXMLWriterSettings lf = Bare([](auto& s) { s.NewLineChars = L"\n"; });
  struct TCase
  {
    const char* Name;
    // Selects the helper that writes the text as well as the markup put around Expected.
    bool Attribute;
    TVYRXMLWriterSettings Settings;
    String Text;
    std::string Expected;
  };
  // Replace turns CR LF, a lone CR and a lone LF in text into NewLineChars, with CR LF counted as
  // one break. Entitize changes only the CR: "a\r\nb\rc\nd" gives "a&#xD;\nb&#xD;c\nd". In
  // attribute values both modes write tabs and breaks as references, since a parser would
  // otherwise normalize them to spaces; None leaves them as they are. Quotes are escaped only in
  // attributes, where they would end the value.
  const TCase cases[] = {
      {"markup in text", false, Bare(), L"<&>\"'", "&lt;&amp;&gt;\"'"},
      {"markup in attribute", true, Bare(), L"<&>\"'", "&lt;&amp;&gt;&quot;'"},
      {"attribute TAB, replace", true, with(TVYRXMLNewLineHandling::Replace), L"\t", "&#x9;"},
      {"attribute TAB, entitize", true, with(TVYRXMLNewLineHandling::Entitize), L"\t", "&#x9;"},
      {"attribute TAB, none", true, with(TVYRXMLNewLineHandling::None), L"\t", "\t"},
      {"attribute breaks", true, Bare(), L"a\r\nb", "a&#xD;&#xA;b"},
      {"attribute breaks, none", true, with(TVYRXMLNewLineHandling::None), L"a\r\nb", "a\r\nb"},
      {"text breaks, replace", false, Bare(), L"a\r\nb\rc\nd\te", "a\r\nb\r\nc\r\nd\te"},
      {"text breaks, replace with LF", false, lf, L"a\r\nb\rc\n\nd", "a\nb\nc\n\nd"},
      {"text breaks, entitize", false, with(TVYRXMLNewLineHandling::Entitize), L"a\r\nb\rc\nd", "a&#xD;\nb&#xD;c\nd"},
      {"text breaks, none", false, with(TVYRXMLNewLineHandling::None), L"a\r\nb\rc", "a\r\nb\rc"},
      {"control, name-encoded", false, unchecked(true), L"a\x01z", "a_x0001_z"},
      {"control, character reference", false, unchecked(false), L"a\x01z", "a&#x0001;z"},
      {"control in attribute", true, unchecked(true), L"\x1f\xfffe", "_x001f__xfffe_"},
      {"lone surrogates, unchecked", false, unchecked(true), L"\xd83d" L"a\xde00", "_xd83d_a_xde00_"},
      {"pair", false, Bare(), L"\xd83d\xde00", "\xF0\x9F\x98\x80"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ("<a" + (c.Attribute ? " x=\"" + c.Expected + "\"/>" : ">" + c.Expected + "</a>"),
              c.Attribute ? AttributeText(c.Settings, c.Text) : ElementText(c.Settings, c.Text))
        << c.Name;
}

TEST(XMLWriterEscaping, CDataCommentsAndRaw)
{
  struct TCase
  {
    const char* Name;
    TVYRXMLWriterSettings Settings;
    std::function<void(TVYRXMLWriter*)> Write;
    std::string Expected;
  };
  // Used for a control character in CDATA, where no references exist: the byte goes out as it is.
  const TVYRXMLWriterSettings unchecked = Bare([](auto& s) { s.CheckCharacters = false; });
  // "]]>" would end a CDATA section early, so the section is closed after the two brackets and a
  // new one begins with ">". "]>" alone stays, and in "]]]>" the split again falls just before
  // ">". A comment may not contain "--" or end in a dash, so a space goes in after such a dash:
  // "a--b" gives "a- -b" and "a-b-" gives "a-b- ".
  const TCase cases[] = {
      {"CDATA end split", Bare(), [](TVYRXMLWriter* w) { w->WriteCData(L"a]]>b"); }, "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"CDATA markup kept", Bare(), [](TVYRXMLWriter* w) { w->WriteCData(L"<&>\"]>]]]>"); },
       "<![CDATA[<&>\"]>]]]]]><![CDATA[>]]>"},
      {"CDATA line breaks", Bare(), [](TVYRXMLWriter* w) { w->WriteCData(L"a\rb"); }, "<![CDATA[a\r\nb]]>"},
      {"comment dashes", Bare(), [](TVYRXMLWriter* w) { w->WriteComment(L"a--b"); }, "<!--a- -b-->"},
      {"comment ending in a dash", Bare(), [](TVYRXMLWriter* w) { w->WriteComment(L"a-b-"); }, "<!--a-b- -->"},
      {"comment markup kept", Bare(), [](TVYRXMLWriter* w) { w->WriteComment(L"<&]>"); }, "<!--<&]>-->"},
      {"raw line breaks", Bare(), [](TVYRXMLWriter* w) { w->WriteRaw(L"<b>\n</b>"); }, "<b>\r\n</b>"},
      {"unchecked control in CDATA", unchecked, [](TVYRXMLWriter* w) { w->WriteCData(L"\x01"); },
       "<![CDATA[\x01]]>"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ("<a>" + c.Expected + "</a>", Written(c.Settings, [&](TVYRXMLWriter* w) {
                w->WriteStartElement(L"a");
                c.Write(w);
                w->WriteEndElement();
              }))
        << c.Name;
}

TEST(XMLWriterEscaping, InvalidCharactersRaise)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRXMLWriter*)> Write;
    std::string Message;
  };
  // The tail shared by the messages that quote both halves of a bad pair.
  const std::string pairMessage = " is invalid. A high surrogate character (0xD800 - 0xDBFF) must always be paired "
                                  "with a low surrogate character (0xDC00 - 0xDFFF).";
  // The last literal is split before the letter A because a hex escape takes as many hex digits as
  // follow and would swallow it.
  const TCase cases[] = {
      {"control in text", [](TVYRXMLWriter* w) { w->WriteString(L"a\x01"); }, "The 0001 is an invalid character."},
      {"U+FFFF in attribute", [](TVYRXMLWriter* w) { w->WriteAttributeString(L"x", L"\xffff"); },
       "The ffff is an invalid character."},
      {"control in comment", [](TVYRXMLWriter* w) { w->WriteComment(L"\x0b"); }, "The 000b is an invalid character."},
      {"character entity", [](TVYRXMLWriter* w) { w->WriteCharEntity(1); }, "The 0001 is an invalid character."},
      {"high surrogate last", [](TVYRXMLWriter* w) { w->WriteString(L"a\xd83d"); },
       "The surrogate pair is invalid. Missing a low surrogate character."},
      {"low surrogate first", [](TVYRXMLWriter* w) { w->WriteCData(L"\xde00"); },
       "Invalid high surrogate character (de00). A high surrogate character must have a value from range (0xD800 - "
       "0xDBFF)."},
      {"high surrogate and letter", [](TVYRXMLWriter* w) { w->WriteRaw(L"\xd83d" L"A"); },
       "The surrogate pair (d83d, 0041)" + pairMessage},
  };
  // Both writer classes run the same table, so they must raise the same exception class and text
  // for an invalid character.
  for (bool checking : {false, true})
    for (const TCase& c : cases)
    {
      TXMLSink sink;
      TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare([=](auto& s) { s.CheckWellFormed = checking; })));
      w->WriteStartElement(L"a");
      ExpectRaises<EVYRXMLArgumentException>([&] { c.Write(w.Get()); }, UTF8ToString(c.Message));
    }
  // The checking writer tests the pair of a surrogate reference itself, in the order passed.
  TXMLSink sink;
  TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare()));
  w->WriteStartElement(L"a");
  // The halves are swapped here: the low surrogate belongs first, as in the entity case of
  // ExactDocuments. The message quotes them as they were passed.
  ExpectRaises<EVYRXMLInvalidSurrogatePairException>([&] { w->WriteSurrogateCharEntity(0xD83D, 0xDE00); },
                                                     UTF8ToString("The surrogate pair (d83d, de00)" + pairMessage));
  // Runs on the writer that has just raised, so this expects the surrogate message and not a
  // complaint about the state.
  ExpectRaises<EVYRXMLArgumentException>([&] { w->WriteCharEntity(0xD800); },
                                         L"The surrogate pair is invalid. Missing a low surrogate character.");
}

// ---------------------------------------------------------------------------------------------
// States, order and assertions of the text writer

TEST(XMLWriterState, ReportedStates)
{
  TXMLSink sink;
  TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Settings([](auto& s) { s.CheckWellFormed = false; })));
  EXPECT_EQ(TVYRXMLWriteState::Start, w->GetWriteState());
  // Omit leaves the standalone attribute out of the declaration but still counts as starting the
  // document, which moves the state on to Prolog.
  w->WriteStartDocument(TVYRXMLStandalone::Omit);
  EXPECT_EQ(TVYRXMLWriteState::Prolog, w->GetWriteState());
  w->WriteStartElement(L"a");
  EXPECT_EQ(TVYRXMLWriteState::Element, w->GetWriteState());
  w->WriteStartAttribute(L"x");
  EXPECT_EQ(TVYRXMLWriteState::Attribute, w->GetWriteState());
  w->WriteString(L"1");
  EXPECT_EQ(TVYRXMLWriteState::Attribute, w->GetWriteState());
  w->WriteEndAttribute();
  w->WriteString(L"t");
  EXPECT_EQ(TVYRXMLWriteState::Content, w->GetWriteState());
  w->WriteEndElement();
  // Ending the root does not take the reported state back to Prolog, although no further content
  // is allowed.
  EXPECT_EQ(TVYRXMLWriteState::Content, w->GetWriteState());
  EXPECT_EQ("", sink.Bytes) << "nothing reaches the stream before a flush";
  w->Close();
  EXPECT_EQ(TVYRXMLWriteState::Closed, w->GetWriteState());
  EXPECT_EQ(Declaration + "\r\n<a x=\"1\">t</a>", sink.Bytes);
  // A call on a closed writer is refused and also moves it from Closed to Error. The state and
  // token numbers are part of the compared text, so renumbering either one breaks these
  // expectations.
  ExpectRaises<Exception>([&] { w->WriteComment(L"c"); }, L"Invalid state (FState = 7, AToken = 6)");
  EXPECT_EQ(TVYRXMLWriteState::Error, w->GetWriteState());
}

TEST(XMLWriterState, CallsOutOfOrderAreRefused)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRXMLWriter*)> Prepare;
    std::function<void(TVYRXMLWriter*)> Refused;
    const Char* Message;
  };
  // Leaves a complete root behind, so that anything more at the top level is out of place.
  const auto root = [](TVYRXMLWriter* w) {
    w->WriteStartElement(L"a");
    w->WriteEndElement();
  };
  // Leaves the element open with its start tag closed, which is too late for attributes or a
  // declaration.
  const auto open = [](TVYRXMLWriter* w) {
    w->WriteStartElement(L"a");
    w->WriteString(L"t");
  };
  const TCase cases[] = {
      {"second root", root, [](TVYRXMLWriter* w) { w->WriteStartElement(L"b"); }, L"Invalid state (FState = 1, AToken = 2)"},
      {"text after the root", root, [](TVYRXMLWriter* w) { w->WriteString(L"x"); }, L"Invalid state (FState = 1, AToken = 6)"},
      {"attribute in content", open, [](TVYRXMLWriter* w) { w->WriteStartAttribute(L"x"); },
       L"Invalid state (FState = 4, AToken = 4)"},
      {"declaration after content", open, [](TVYRXMLWriter* w) { w->WriteStartDocument(TVYRXMLStandalone::Omit); },
       L"Invalid state (FState = 4, AToken = 0)"},
      {"end before any element", nullptr, [](TVYRXMLWriter* w) { w->WriteEndElement(); }, L"Invalid state (FState = 0, AToken = 3)"},
      {"text before the root", nullptr, [](TVYRXMLWriter* w) { w->WriteString(L"x"); }, L"Invalid state (FState = 0, AToken = 6)"},
      {"element in an attribute",
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"a");
         // The attribute is deliberately left open; the element start in the next callback must
         // not close it silently.
         w->WriteStartAttribute(L"x");
       },
       [](TVYRXMLWriter* w) { w->WriteStartElement(L"b"); }, L"Invalid state (FState = 5, AToken = 2)"},
  };
  for (const TCase& c : cases)
  {
    TXMLSink sink;
    // The raw writer is asked directly, because the checking writer applies rules and messages of
    // its own before passing calls on.
    TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Settings([](auto& s) { s.CheckWellFormed = false; })));
    // Cases about a fresh writer have no preparation.
    if (c.Prepare)
      c.Prepare(w.Get());
    ExpectRaises<Exception>([&] { c.Refused(w.Get()); }, c.Message);
    EXPECT_EQ(TVYRXMLWriteState::Error, w->GetWriteState()) << c.Name;
    // Failed for good: every later call is refused from the failed state.
    ExpectRaises<Exception>([&] { w->WriteEndElement(); }, L"Invalid state (FState = 8, AToken = 3)");
  }
}

// Bounds and names are checked in every build: a range outside the caller's buffer is never read.
TEST(XMLWriterState, AssertionsHoldInEveryBuild)
{
  // Six characters long. Index 4 with count 3 ends at 7, and index 6 with count 1 starts where
  // nothing is left. With index 2 and INT32_MAX the sum no longer fits in 32 bits, so a bounds
  // test that simply adds the two could be fooled by the overflow.
  const String chars = L"abcdef";
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRXMLWriter*)> Write;
  };
  const TCase cases[] = {
      {"chars past the end", [&](TVYRXMLWriter* w) { w->WriteChars(chars, 4, 3); }},
      {"chars, negative index", [&](TVYRXMLWriter* w) { w->WriteChars(chars, -1, 2); }},
      {"chars, negative count", [&](TVYRXMLWriter* w) { w->WriteChars(chars, 0, -1); }},
      {"chars, huge count", [&](TVYRXMLWriter* w) { w->WriteChars(chars, 2, INT32_MAX); }},
      {"chars, empty buffer", [&](TVYRXMLWriter* w) { w->WriteChars(std::span<const Char>(), 0, 0); }},
      {"raw past the end", [&](TVYRXMLWriter* w) { w->WriteRaw(chars, 6, 1); }},
      {"raw, empty text", [&](TVYRXMLWriter* w) { w->WriteRaw(L""); }},
      {"empty element name", [&](TVYRXMLWriter* w) { w->WriteStartElement(L"p", L""); }},
      {"empty attribute name", [&](TVYRXMLWriter* w) { w->WriteStartAttribute(L""); }},
      {"empty entity name", [&](TVYRXMLWriter* w) { w->WriteEntityRef(L""); }},
      {"empty comment", [&](TVYRXMLWriter* w) { w->WriteComment(L""); }},
  };
  for (const TCase& c : cases)
  {
    TXMLSink sink;
    // The checking writer raises its own exceptions for empty names, so the assertions are reached
    // through the raw writer.
    TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare([](auto& s) { s.CheckWellFormed = false; })));
    w->WriteStartElement(L"a");
    EXPECT_THROW(c.Write(w.Get()), EAssertionFailed) << c.Name;
    // Refused before anything was written: the start tag is still open.
    EXPECT_EQ(TVYRXMLWriteState::Element, w->GetWriteState()) << c.Name;
  }
}

TEST(XMLWriterState, FailedWritesAreReported)
{
  TXMLSink sink;
  TVYRXMLWriter* w = TVYRXMLWriter::Create(&sink, Bare());
  // The text is only buffered at this point; the failure has to surface at the Close below.
  w->WriteElementString(L"a", L"x");
  sink.Fail = true;
  EXPECT_THROW(w->Close(), EWriteError);
  EXPECT_EQ(TVYRXMLWriteState::Error, w->GetWriteState());
  // A second Close after the failure returns quietly instead of raising again.
  w->Close();
  // Freeing a failed writer neither raises nor writes.
  sink.Fail = false;
  // The sink works again here, so any bytes sent by the free would show up in the comparison that
  // follows.
  w->Free();
  EXPECT_EQ("", sink.Bytes);

  TVYRXMLWriter* raw = TVYRXMLWriter::Create(&sink, Bare([](auto& s) { s.CheckWellFormed = false; }));
  raw->WriteElementString(L"a", L"x");
  sink.Fail = true;
  // A failed flush puts the raw writer in its failed state for good, so the next call is refused
  // for its state and not with another write error.
  EXPECT_THROW(raw->Flush(), EWriteError);
  ExpectRaises<Exception>([&] { raw->WriteComment(L"c"); }, L"Invalid state (FState = 8, AToken = 6)");
  // The sink is still failing here, so this free must not attempt a write that raises.
  raw->Free();
}

// ---------------------------------------------------------------------------------------------
// Checking writer

TEST(XMLWellFormedWriter, RefusesBadNamesPrefixesAndDuplicates)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRXMLWriter*)> Write;
    // The exact class is compared, since some cases differ only in whether the general XML
    // exception or the argument exception is raised.
    TClass ExceptionClass;
    const Char* Message;
  };
  // Positions in the name messages count from 0: in "a:b" the colon is character 1, with the value
  // 003a.
  const TCase cases[] = {
      {"digit first", [](TVYRXMLWriter* w) { w->WriteStartElement(L"1a"); }, EVYRXMLException::StaticClass(),
       L"Invalid name character in \"1a\". The 0 character, hexadecimal value 0031, cannot be included in a name."},
      {"colon in a name", [](TVYRXMLWriter* w) { w->WriteStartAttribute(L"a:b"); }, EVYRXMLException::StaticClass(),
       L"Invalid name character in \"a:b\". The 1 character, hexadecimal value 003a, cannot be included in a name."},
      {"bad prefix", [](TVYRXMLWriter* w) { w->WriteStartElement(L"-p", L"a"); }, EVYRXMLException::StaticClass(),
       L"Invalid name character in \"-p\". The 0 character, hexadecimal value 002d, cannot be included in a name."},
      {"empty element name", [](TVYRXMLWriter* w) { w->WriteStartElement(L""); },
       EVYRXMLArgumentException::StaticClass(), L"The empty string is not a valid local name."},
      {"empty entity name", [](TVYRXMLWriter* w) { w->WriteEntityRef(L""); },
       EVYRXMLArgumentException::StaticClass(), L"The empty string is not a valid name."},
      {"undeclared attribute prefix",
       [](TVYRXMLWriter* w) {
         // Writing the attribute succeeds, because a declaration of p could still follow in the
         // same tag. Starting the next element completes the tag, and only then is the prefix
         // found missing.
         w->WriteAttributeString(L"p", L"x", L"1");
         w->WriteStartElement(L"b");
       },
       EVYRXMLException::StaticClass(), L"Unable to find namespace for the \"p\" prefix"},
      {"undeclared element prefix",
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"q", L"b");
         w->WriteEndElement();
       },
       EVYRXMLException::StaticClass(), L"Unable to find namespace for the \"q\" prefix"},
      {"undeclared prefix before text",
       [](TVYRXMLWriter* w) {
         w->WriteStartElement(L"q", L"b");
         w->WriteString(L"t");
       },
       EVYRXMLException::StaticClass(), L"Unable to find namespace for the \"q\" prefix"},
      {"undeclared prefix before a surrogate reference",
       [](TVYRXMLWriter* w) {
         w->WriteAttributeString(L"p", L"x", L"1");
         // A surrogate reference is content too, so it must complete the start tag and run the
         // same prefix check as plain text.
         w->WriteSurrogateCharEntity(0xDE00, 0xD83D);
       },
       EVYRXMLException::StaticClass(), L"Unable to find namespace for the \"p\" prefix"},
      {"repeated attribute",
       [](TVYRXMLWriter* w) {
         w->WriteAttributeString(L"x", L"1");
         // The same written name is a duplicate whatever the namespaces are.
         w->WriteAttributeString(L"x", L"2");
       },
       EVYRXMLException::StaticClass(), L"\"x\" is a duplicate attribute name."},
      {"one namespace under two prefixes",
       [](TVYRXMLWriter* w) {
         // p:x and q:x differ as written but share the namespace u, so they name the same
         // attribute. The comment completes the start tag, which is when namespaces are compared.
         w->WriteAttributeString(L"xmlns", L"p", L"u");
         w->WriteAttributeString(L"xmlns", L"q", L"u");
         w->WriteAttributeString(L"p", L"x", L"1");
         w->WriteAttributeString(L"q", L"x", L"2");
         w->WriteComment(L"c");
       },
       EVYRXMLException::StaticClass(), L"\"q:x\" is a duplicate attribute name."},
      {"xmlns:xml", [](TVYRXMLWriter* w) { w->WriteStartAttribute(L"xmlns", L"xml"); },
       EVYRXMLArgumentException::StaticClass(), L"The xml is invalid for local name"},
      {"reference in a declaration",
       [](TVYRXMLWriter* w) {
         // The value of a namespace declaration must reach the writer as plain text, so references
         // and raw text are refused inside it.
         w->WriteStartAttribute(L"xmlns", L"p");
         w->WriteCharEntity(L'a');
       },
       EVYRXMLArgumentException::StaticClass(), L"The Namespace expected, but CharEntity specified."},
      {"raw text in a declaration",
       [](TVYRXMLWriter* w) {
         w->WriteStartAttribute(L"xmlns");
         w->WriteRaw(L"u");
       },
       EVYRXMLArgumentException::StaticClass(), L"The Namespace expected, but Raw specified."},
      {"raw, no buffer", [](TVYRXMLWriter* w) { w->WriteRaw(std::span<const Char>(), 0, 0); },
       EVYRXMLArgumentNullException::StaticClass(), L"buffer"},
      {"raw, negative index", [](TVYRXMLWriter* w) { w->WriteRaw(String(L"ab"), -1, 1); },
       EVYRXMLArgumentOutOfRangeException::StaticClass(), L"index"},
      {"raw, count too large", [](TVYRXMLWriter* w) { w->WriteRaw(String(L"ab"), 1, 2); },
       EVYRXMLArgumentOutOfRangeException::StaticClass(), L"count"},
      {"end without start",
       [](TVYRXMLWriter* w) {
         // The first call closes the element that the loop opened; the second finds nothing left
         // to close.
         w->WriteEndElement();
         w->WriteEndElement();
       },
       EVYRXMLArgumentException::StaticClass(), L"There was no XML start tag open."},
  };
  for (const TCase& c : cases)
  {
    TXMLSink sink;
    TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare()));
    w->WriteStartElement(L"a");
    try
    {
      c.Write(w.Get());
      // Records the failure without leaving the block, so the state check below still runs.
      ADD_FAILURE() << c.Name << ": nothing raised";
    }
    catch (const Exception& e)
    {
      EXPECT_EQ(c.ExceptionClass, e.ClassType()) << c.Name << ": " << U8(e.ClassName());
      EXPECT_EQ(U8(c.Message), U8(e.Message())) << c.Name;
    }
    EXPECT_EQ(TVYRXMLWriteState::Error, w->GetWriteState()) << c.Name;
  }
  // The full end tag without a start tag raises the general XML exception.
  TXMLSink sink;
  TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare()));
  try
  {
    // Same message as for WriteEndElement with nothing open, but another exception class, so
    // callers that catch by class see a difference.
    w->WriteFullEndElement();
    ADD_FAILURE() << "nothing raised";
  }
  catch (const Exception& e)
  {
    EXPECT_EQ(EVYRXMLException::StaticClass(), e.ClassType());
    EXPECT_EQ("There was no XML start tag open.", U8(e.Message()));
  }
}

TEST(XMLWellFormedWriter, NamespaceScopes)
{
  // A prefix declared on a start tag serves that tag and its content, and ends with the element.
  EXPECT_EQ("<r><p:a xmlns:p=\"u\" p:x=\"1\"><p:b xml:lang=\"en\"/></p:a><c xmlns=\"d\"><c/></c></r>",
            Written(Bare(), [](TVYRXMLWriter* w) {
              w->WriteStartElement(L"r");
              w->WriteStartElement(L"p", L"a");
              w->WriteAttributeString(L"xmlns", L"p", L"u");
              w->WriteAttributeString(L"p", L"x", L"1");
              // The prefix p comes from the enclosing a and is not declared again; xml, used on
              // the next line, needs no declaration at all.
              w->WriteStartElement(L"p", L"b");
              w->WriteAttributeString(L"xml", L"lang", L"en");
              w->WriteEndElement();
              w->WriteEndElement();
              w->WriteStartElement(L"c");
              w->WriteAttributeString(L"xmlns", L"d");
              // The inner c gives no namespace, so it stays in the default namespace "d" and gets
              // no xmlns attribute of its own.
              w->WriteElementString(L"c", L"");
              w->WriteEndElement();
              w->WriteEndElement();
            }));

  TXMLSink sink;
  TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare()));
  w->WriteStartElement(L"r");
  w->WriteStartElement(L"a");
  w->WriteAttributeString(L"xmlns", L"p", L"u");
  w->WriteEndElement();
  // The declaration on a ended with a, so its sibling b cannot use it. The start itself is
  // accepted, and the error comes when the end tag completes the start tag.
  w->WriteStartElement(L"p", L"b");
  ExpectRaises<EVYRXMLException>([&] { w->WriteEndElement(); }, L"Unable to find namespace for the \"p\" prefix");
}

// Past a few attributes the duplicate tests switch to a set; both ways must agree.
TEST(XMLWellFormedWriter, ManyAttributes)
{
  for (int32_t count : {3, 8, 9, 40})
  {
    // Picks a name from the middle of the list, such as n1 of 3 or n20 of 40, so the match is
    // neither the first nor the last entry.
    const String dup = L"n" + IntToStr(count / 2);
    TXMLSink sink;
    TFreeGuard<TVYRXMLWriter> w(TVYRXMLWriter::Create(&sink, Bare()));
    w->WriteStartElement(L"a");
    for (int32_t i = 0; i < count; ++i)
      w->WriteAttributeString(L"n" + IntToStr(i), L"v");
    // A repeat of the same written name is refused as soon as the attribute starts.
    ExpectRaises<EVYRXMLException>([&] { w->WriteStartAttribute(dup); }, L"\"" + dup + L"\" is a duplicate attribute name.");

    // Shares the sink with the writer above, which does no harm because these bytes are never
    // compared.
    TFreeGuard<TVYRXMLWriter> p(TVYRXMLWriter::Create(&sink, Bare()));
    p->WriteStartElement(L"a");
    p->WriteAttributeString(L"xmlns", L"p", L"u");
    p->WriteAttributeString(L"xmlns", L"q", L"u");
    for (int32_t i = 0; i < count; ++i)
      p->WriteAttributeString(L"p", L"n" + IntToStr(i), L"v");
    // In the same namespace as the p attributes but with an unused name, so it must not be
    // reported; the error has to name the attribute after it.
    p->WriteAttributeString(L"q", L"m", L"v");
    p->WriteAttributeString(L"q", dup, L"v");
    // The two prefixes hide the duplicate until the start tag is completed, which the text forces
    // here.
    ExpectRaises<EVYRXMLException>([&] { p->WriteString(L"t"); }, L"\"q:" + dup + L"\" is a duplicate attribute name.");
  }
  // Distinct names in their hundreds pass, and the next start tag starts afresh.
  const std::string text = Written(Bare(), [](TVYRXMLWriter* w) {
    w->WriteStartElement(L"a");
    for (int32_t i = 0; i < 300; ++i)
      w->WriteAttributeInteger(L"n" + IntToStr(i), i);
    w->WriteStartElement(L"b");
    // Repeats a name from the outer tag, which is legal because names need to be unique only
    // within one start tag.
    w->WriteAttributeInteger(L"n0", 0);
    w->WriteEndElement();
    w->WriteEndElement();
  });
  // Looks only at the tail, which proves that the last attribute and the nested element were both
  // written.
  EXPECT_NE(std::string::npos, text.find(" n299=\"299\"><b n0=\"0\"/></a>"));
}

TEST(XMLWellFormedWriter, AfterAnErrorTheTextIsStillWritten)
{
  TXMLSink sink;
  // Held as a plain pointer so that the sink can be examined after an explicit Free.
  TVYRXMLWriter* w = TVYRXMLWriter::Create(&sink, Bare());
  w->WriteStartElement(L"a");
  w->WriteString(L"t");
  EXPECT_THROW(w->WriteStartElement(L"1b"), EVYRXMLException);
  EXPECT_EQ(TVYRXMLWriteState::Error, w->GetWriteState());
  w->Close();
  EXPECT_EQ("", sink.Bytes) << "Close does nothing after an error";
  w->Free();
  // The free still sends what was buffered before the error, without an end tag for a. This
  // differs from a failed write, after which the free sends nothing.
  EXPECT_EQ("<a>t", sink.Bytes);
}
