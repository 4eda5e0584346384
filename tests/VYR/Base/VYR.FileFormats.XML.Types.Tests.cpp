/*
 * Checks the building blocks below an XML reader and writer: the table of character classes with
 * its predicates, the encoding and decoding of text and names, and the exceptions with their
 * positions. The table is tested twice, as a whole by counting the code units that carry a bit and
 * unit by unit at the borders of the classes. The other tests run lists of cases, and texts are
 * made printable before comparison so that a failure shows control characters and surrogates.
 */
#include "TestUtils.h"
#include "VYR.FileFormats.XML.Types.h"

namespace
{
// Ranges counts unbroken runs and Units their members. Together they notice a class that has kept
// its size but moved or split.
struct TRangeCount
{
  int32_t Ranges = 0;
  int32_t Units = 0;
};

// Runs of code units whose table byte has the bit.
TRangeCount CountBit(uint8_t ABit)
{
  TRangeCount r;
  // Remembers whether the previous unit had the bit, so a run is counted at its first unit. Bits
  // on units 5, 6 and 9 give two ranges and three units.
  bool inRun = false;
  // The counter is wider than a code unit because a 16-bit one would wrap to 0 and never reach
  // 65536.
  for (uint32_t c = 0; c < 65536; ++c)
  {
    bool set = TVYRXMLCharType::FCharProperties[c] & ABit;
    if (set)
    {
      ++r.Units;
      if (!inRun)
        ++r.Ranges;
    }
    inRun = set;
  }
  return r;
}

std::string Esc(const String& S)
{
  std::string r;
  for (Char c : S)
  {
    if (c >= 0x20 && c < 0x7F)
      r += static_cast<char>(c);
    else
    {
      // A 16-bit unit needs six characters and the closing zero, so twelve leave room.
      char buf[12];
      snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      r += buf;
    }
  }
  return r;
}
} // namespace

TEST(XMLCharType, TableCountsMatchTheLetterAndNameClasses)
{
  TRangeCount letter = CountBit(TVYRXMLCharType::fLetter);
  EXPECT_EQ(204, letter.Ranges);
  EXPECT_EQ(34514, letter.Units);
  // One unit and one run more than the letters: XML lets a name without colon start with an
  // underscore as well.
  TRangeCount nameStart = CountBit(TVYRXMLCharType::fNCStartNameSC);
  EXPECT_EQ(205, nameStart.Ranges);
  EXPECT_EQ(34515, nameStart.Units);
  TRangeCount name = CountBit(TVYRXMLCharType::fNCNameSC);
  EXPECT_EQ(287, name.Ranges);
  EXPECT_EQ(35121, name.Units);
  for (uint32_t c = 0; c < 65536; ++c)
  {
    uint8_t p = TVYRXMLCharType::FCharProperties[c];
    // The two name bits must agree on all 65536 units. ASSERT stops at the first mismatch instead
    // of reporting thousands.
    ASSERT_EQ(bool(p & TVYRXMLCharType::fNCNameSC), bool(p & TVYRXMLCharType::fNCNameXml4e)) << c;
    // Every letter is a name start and a name character.
    if (p & TVYRXMLCharType::fLetter)
    {
      ASSERT_TRUE((p & TVYRXMLCharType::fNCStartNameSC) && (p & TVYRXMLCharType::fNCNameSC)) << c;
    }
  }
  EXPECT_EQ(4, CountBit(TVYRXMLCharType::fWhitespace).Units);
  // 55264 units from 0x20 to 0xD7FF, 8190 from 0xE000 to 0xFFFD, and the three controls tab, line
  // feed and carriage return: 63457. Surrogates are left out, since a single half is no character.
  EXPECT_EQ(0xD800 - 0x20 + 0xFFFE - 0xE000 + 3, CountBit(TVYRXMLCharType::fCharData).Units);
}

TEST(XMLCharType, Predicates)
{
  struct TCase
  {
    Char C;
    // The values in the rows below follow this order.
    bool Name, NCName, NameStart, CharData, Text, Attr, White;
  };
  // Text and Attr differ at a few marks: ] is refused as text but accepted in an attribute value,
  // while quotes and > are the other way round. Tab and carriage return are character data and
  // white space but belong to neither. 0xD7A3 and 0xD7A4 sit on both sides of the end of a run of
  // letters.
  const TCase cases[] = {
      {L':', true, false, false, true, true, true, false},
      {L'_', true, true, true, true, true, true, false},
      {L'-', true, true, false, true, true, true, false},
      {L'.', true, true, false, true, true, true, false},
      {L'7', true, true, false, true, true, true, false},
      {L'A', true, true, true, true, true, true, false},
      {0x00B7, true, true, false, true, true, true, false}, // an extender
      {0x0300, true, true, false, true, true, true, false}, // a combining character
      {0x4E00, true, true, true, true, true, true, false},
      {0xD7A3, true, true, true, true, true, true, false},
      {0xD7A4, false, false, false, true, true, true, false},
      {L' ', false, false, false, true, true, true, true},
      {L'\t', false, false, false, true, false, false, true},
      {L'\r', false, false, false, true, false, false, true},
      {L'&', false, false, false, true, false, false, false},
      {L'<', false, false, false, true, false, false, false},
      {L']', false, false, false, true, false, true, false},
      {L'"', false, false, false, true, true, false, false},
      {L'\'', false, false, false, true, true, false, false},
      {L'>', false, false, false, true, true, false, false},
      {0x0001, false, false, false, false, false, false, false},
      {0xD800, false, false, false, false, false, false, false},
      {0xDFFF, false, false, false, false, false, false, false},
      {0xFFFD, false, false, false, true, true, true, false},
      {0xFFFE, false, false, false, false, false, false, false},
      {0xFFFF, false, false, false, false, false, false, false},
  };
  for (const TCase& c : cases)
  {
    // Adds the code unit to the failure message, as the seven checks alone would not tell which
    // row failed.
    SCOPED_TRACE(static_cast<unsigned>(c.C));
    EXPECT_EQ(c.Name, TVYRXMLCharType::IsNameSingleChar(c.C));
    EXPECT_EQ(c.NCName, TVYRXMLCharType::IsNCNameSingleChar(c.C));
    // Name start is read from the table bit directly.
    EXPECT_EQ(c.NameStart, bool(TVYRXMLCharType::FCharProperties[c.C] & TVYRXMLCharType::fNCStartNameSC));
    EXPECT_EQ(c.CharData, TVYRXMLCharType::IsCharData(c.C));
    EXPECT_EQ(c.Text, TVYRXMLCharType::IsTextChar(c.C));
    EXPECT_EQ(c.Attr, TVYRXMLCharType::IsAttributeValueChar(c.C));
    EXPECT_EQ(c.White, TVYRXMLCharType::IsWhiteSpace(c.C));
  }
}

TEST(XMLCharType, SurrogatesAndTextChecks)
{
  // The low half is passed first. 0x10000 + 0x3D * 0x400 + 0x200 gives 0x1F600.
  EXPECT_EQ(0x1F600, TVYRXMLCharType::CombineSurrogateChar(0xDE00, 0xD83D));
  Char low = 0, high = 0;
  TVYRXMLCharType::SplitSurrogateChar(0x1F600, low, high);
  EXPECT_EQ(0xDE00, low);
  EXPECT_EQ(0xD83D, high);
  EXPECT_TRUE(TVYRXMLCharType::IsHighSurrogate(0xDBFF));
  EXPECT_FALSE(TVYRXMLCharType::IsHighSurrogate(0xDC00));
  EXPECT_TRUE(TVYRXMLCharType::IsLowSurrogate(0xDC00));
  EXPECT_TRUE(TVYRXMLCharType::IsSurrogate(0xDFFF));

  // The result is 0 when the whole text passes, otherwise the position of the first bad unit
  // counted from 1. Treating it as a boolean for success would be the wrong way round.
  EXPECT_EQ(0, TVYRXMLCharType::IsOnlyCharData(String(L"a\xD83D\xDE00")));
  EXPECT_EQ(3, TVYRXMLCharType::IsOnlyCharData(String(L"ab\xD83D")));
  EXPECT_EQ(1, TVYRXMLCharType::IsOnlyCharData(String(L"\x0001" L"abc")));
  // A high half without its partner is reported at its own position, not at the z after it.
  EXPECT_EQ(2, TVYRXMLCharType::IsOnlyCharData(String(L"a\xD83Dz")));
  EXPECT_EQ(2, TVYRXMLCharType::IsOnlyCharData(String(L"a\xDE00\xD83D")));
  EXPECT_EQ(0, TVYRXMLCharType::IsOnlyCharData(L""));

  // Follows the same rule for the result. Carriage return and line feed are allowed in a public
  // identifier, but a tab is not.
  EXPECT_EQ(0, TVYRXMLCharType::IsPublicId(L"-//W3C//DTD XHTML 1.0 Strict//EN"));
  EXPECT_EQ(0, TVYRXMLCharType::IsPublicId(L"a\r\nb_#$%'()*+,./:;=?@"));
  EXPECT_EQ(2, TVYRXMLCharType::IsPublicId(L"a\"b"));
  EXPECT_EQ(1, TVYRXMLCharType::IsPublicId(L"<"));
  EXPECT_EQ(3, TVYRXMLCharType::IsPublicId(String(L"ab\x00E9")));
  EXPECT_EQ(1, TVYRXMLCharType::IsPublicId(L"\t"));
}

TEST(XMLConvert, EncodeString)
{
  struct TCase
  {
    const Char* Text;
    bool LineBreaksToSpaces, IsName;
    const Char* Expected;
  };
  // Text that already looks like an encoded character has its first underscore encoded, so that it
  // can be told from a real one; _x004G_ has no hex number and stays. For names markup stays as it
  // is and a tab becomes _x0009_, otherwise both become references. CR LF turns into two spaces,
  // not one.
  const TCase cases[] = {
      {L"_x0041_", false, false, L"_x005F_x0041_"},
      {L"_x0041_", false, true, L"_x005F_x0041_"},
      {L"_x004G_ _x41_ _", false, false, L"_x004G_ _x41_ _"},
      {L"a\tb", false, true, L"a_x0009_b"},
      {L"a <b>", false, true, L"a <b>"},
      {L"a\r\nb", true, false, L"a  b"},
      {L"a\r\nb", true, true, L"a  b"},
      {L"<a&b>\"c'", true, false, L"&lt;a&amp;b&gt;&quot;c&apos;"},
      {L"\t\n\r", false, false, L"&#9;&#10;&#13;"},
      {L"\x0001\xFFFF\xFFFE", false, false, L"_x0001__xFFFF_\xFFFE"},
      {L"\x001F", false, true, L"_x001F_"},
      {L"", false, false, L""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Esc(c.Expected), Esc(TVYRXMLConvert::EncodeString(c.Text, c.LineBreaksToSpaces, c.IsName)))
        << Esc(c.Text) << " " << c.LineBreaksToSpaces << c.IsName;
  EXPECT_EQ(L"_x0009_ <", TVYRXMLConvert::EncodeName(L"\t <"));
}

TEST(XMLConvert, DecodeName)
{
  struct TCase
  {
    const Char* Text;
    const Char* Expected;
  };
  // An unknown or differently cased entity loses its & and ; but keeps its name. A backslash
  // protects the five markup characters and stays before others. 65601 is 65536 + 65, so cutting
  // it leaves A.
  const TCase cases[] = {
      {L"&lt;", L"<"},
      {L"&gt;&amp;&quot;&apos;", L">&\"'"},
      {L"&#65;", L"A"},
      {L"&#x41;", L"A"},
      {L"&#X41;&#0x41;", L"AA"},
      {L"&#$41;", L"&#$41;"}, // "$" ends the run before any ";"
      {L"&#65601;", L"A"}, // cut to 16 bits
      {L"\\&amp;", L"&amp;"},
      {L"\\<\\>\\\"\\'", L"<>\"'"},
      {L"\\\t\\n", L"\t\\n"},
      {L"&nbsp;", L"nbsp"},
      {L"&LT;", L"LT"},
      {L"&;", L""},
      {L"a & b", L"a & b"},
      {L"a&lt", L"a&lt"},
      {L"\\", L"\\"},
      {L"&", L"&"},
      {L"&#", L"&#"},
      // Numbers that do not read, or not within 32 bits, stay as written.
      {L"&#99999999999;", L"&#99999999999;"},
      {L"&#x;", L"&#x;"},
      {L"&#;", L"&#;"},
      {L"&#12a;", L"&#12a;"},
      {L"&#xFFFFFFFFF;x", L"&#xFFFFFFFFF;x"},
      {L"x&#x4A;&#10;y", L"xJ\ny"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Esc(c.Expected), Esc(TVYRXMLConvert::DecodeName(c.Text))) << Esc(c.Text);
}

TEST(XMLConvert, EncodedTextDecodesBack)
{
  const String text = L"<a href=\"x\">Tom & 'Jerry'\t\r\n</a>";
  // The round trip depends on the first flag being false; with true the line breaks would become
  // spaces and could not be restored.
  EXPECT_EQ(text, TVYRXMLConvert::DecodeName(TVYRXMLConvert::EncodeString(text, false, false)));
}

TEST(XMLConvert, ScannerHelpers)
{
  const String text = L"#x41;rest";
  const Char* cursor = text.c_str();
  int32_t remaining = 9;
  // On success the cursor stands on the ; and the rest is reduced by the four units passed, from 9
  // to 5.
  EXPECT_TRUE(TVYRXMLConvert::IsHTMLCode(cursor, remaining));
  EXPECT_EQ(text.c_str() + 4, cursor);
  EXPECT_EQ(5, remaining);
  // The ";" beyond the given length does not count.
  cursor = text.c_str();
  remaining = 4;
  EXPECT_FALSE(TVYRXMLConvert::IsHTMLCode(cursor, remaining));

  // The run is judged within the length given; a length beyond the text does not matter while the
  // run lies inside it.
  struct TEncodedCase
  {
    const Char* Text;
    // Index counts from 1 and points at the opening underscore, so 0 is refused. The run takes
    // seven units: from index 2 it ends at 8, which fits length 8 but not 7.
    int32_t Index, Length, Code; // Code -1: not an encoded character
  };
  const TEncodedCase encoded[] = {
      {L"a_x00aF_", 2, 8, 0xAF},
      {L"a_x00aF_", 2, 7, -1},
      {L"_X0041_", 1, 7, -1},
      {L"_x0041_", 1, 99, 0x41},
      {L"_x0041", 1, 99, -1},
      {L"_x0041_", 0, 7, -1},
      {L"_x00G1_", 1, 7, -1},
  };
  for (const TEncodedCase& c : encoded)
  {
    int32_t code = -1;
    EXPECT_EQ(c.Code >= 0, TVYRXMLConvert::IsEncodedCharacter(c.Text, c.Index, c.Length, code))
        << Esc(c.Text) << " " << c.Index << " " << c.Length;
    // The code is compared only where a character was recognised.
    if (c.Code >= 0)
    {
      EXPECT_EQ(c.Code, code) << Esc(c.Text);
    }
  }

  EXPECT_TRUE(TVYRXMLConvert::IsInvalidXmlChar(0x1F));
  EXPECT_TRUE(TVYRXMLConvert::IsInvalidXmlChar(0xFFFF));
  EXPECT_FALSE(TVYRXMLConvert::IsInvalidXmlChar(L' '));
  // 0xFFFE passes here although IsCharData refuses it, which agrees with EncodeString leaving it
  // unencoded.
  EXPECT_FALSE(TVYRXMLConvert::IsInvalidXmlChar(0xFFFE));
}

TEST(XMLConvert, DecodeBoolean)
{
  // True is the word in any case, or a whole number other than 0; $10 is hexadecimal for 16.
  for (const Char* s : {L"TRUE", L"true", L"True", L"-1", L"1", L"$10"})
    EXPECT_TRUE(TVYRXMLConvert::DecodeBoolean(s)) << Esc(s);
  // A trailing blank or a number beyond the integer range gives false, not an exception.
  for (const Char* s : {L"yes", L"false", L"", L"0", L"true ", L"truE1", L"99999999999"})
    EXPECT_FALSE(TVYRXMLConvert::DecodeBoolean(s)) << Esc(s);
  EXPECT_EQ(String(L"false"), sXMLBoolValues[false]);
  EXPECT_EQ(String(L"true"), sXMLBoolValues[true]);
  EXPECT_EQ(String(L"http://www.w3.org/XML/1998/namespace"), TVYRXMLReservedNamespaces::Xml);
  EXPECT_EQ(String(L"http://www.w3.org/2000/xmlns/"), TVYRXMLReservedNamespaces::XmlNs);
}

TEST(XMLException, MessagesWithLineAndPosition)
{
  struct TCase
  {
    const Char* Message;
    int32_t Line, Position;
    const Char* Expected;
    int32_t ExpectedLine, ExpectedPosition;
  };
  const TCase cases[] = {
      {L"", 2, 3, L"An XML error has occurred. Line 2, position 3", 2, 3},
      {L"", 0, 0, L"An XML error has occurred.", 0, 0},
      {L"%s", 0, 5, L"%s", 0, 5},
      {L"Unexpected end tag.", 3, 7, L"Unexpected end tag. Line 3, position 7", 3, 7},
      {L"100% sure", 1, 1, L"100% sure Line 1, position 1", 1, 1},
      {L"Plain.", 0, 0, L"Plain.", 0, 0},
      {L"Plain.", -1, -2, L"Plain.", 0, 0},
  };
  for (const TCase& c : cases)
  {
    EVYRXMLException e(c.Message, nullptr, c.Line, c.Position);
    EXPECT_EQ(Esc(c.Expected), Esc(e.Message())) << Esc(c.Message);
    EXPECT_EQ(c.ExpectedLine, e.LineNumber());
    EXPECT_EQ(c.ExpectedPosition, e.LinePosition());
  }

  // This constructor formats the message first and appends the position afterwards.
  EVYRXMLException f(L"'%s' is unexpected, %d.", {String(L"<"), 4}, 2, 9);
  EXPECT_EQ(L"'<' is unexpected, 4. Line 2, position 9", f.Message());
  EVYRXMLException g(L"Code %x.", {255}, 0, 4);
  EXPECT_EQ(L"Code FF.", g.Message());
  EXPECT_EQ(4, g.LinePosition());
  // A format that does not fit its arguments still gives the exception, without a message.
  EVYRXMLException h(L"%d", {String(L"text")}, 5, 6);
  EXPECT_EQ(L"", h.Message());
  // Line and position are still recorded, even though the failed format leaves no message to
  // append them to.
  EXPECT_EQ(5, h.LineNumber());
  EXPECT_EQ(6, h.LinePosition());

  EVYRXMLArgumentException plain(L"Bad argument.");
  EXPECT_EQ(L"Bad argument.", plain.Message());
  EXPECT_EQ(0, plain.LineNumber());
  EXPECT_TRUE(plain.InheritsFrom(EVYRXMLException::StaticClass()));
  ExpectRaises<EVYRXMLInvalidOperationException>([] { throw EVYRXMLInvalidOperationException(L"x", nullptr, 1, 2); },
      L"x Line 1, position 2");
  // Expecting the base class shows that one handler for EVYRXMLException also catches these two.
  ExpectRaises<EVYRXMLException>([] { throw EVYRXMLArgumentOutOfRangeException(L"r"); }, L"r");
  ExpectRaises<EVYRXMLException>([] { throw EVYRXMLArgumentNullException(L"n"); }, L"n");
}

TEST(XMLException, BuildCharExceptionArgs)
{
  struct TCase
  {
    // Next is the unit that follows C, with 0 for none. It matters when C is a high surrogate.
    Char C, Next;
    const Char* Text;
    const char* Code;
  };
  // The first argument is the character as text, with a dot for the zero character. The second is
  // its code, padded with a blank to two digits, hence "0x 9".
  const TCase cases[] = {
      {0x003C, 0, L"<", "0x3C"},
      {0x0009, L'a', L"\t", "0x 9"},
      {0x0000, 0, L".", "0x 0"},
      {0xD83D, 0xDE00, L"\xD83D\xDE00", "0x1F600"},
      {0xD83D, 0, L"\xD83D", "0xD83D"},
      {0xFFFE, 0, L"\xFFFE", "0xFFFE"},
  };
  for (const TCase& c : cases)
  {
    TVYRXMLCharExceptionArgs args = EVYRXMLException::BuildCharExceptionArgs(c.C, c.Next);
    EXPECT_EQ(Esc(c.Text), Esc(args[0])) << static_cast<unsigned>(c.C);
    EXPECT_EQ(c.Code, U8(args[1]));
  }
  const Char buffer[] = {L'a', 0xD83D, 0xDE00, 0xD83D};
  // The arguments are the buffer, its valid length and the index. Index 1 is a high half and index
  // 2 its partner, so both are combined.
  TVYRXMLCharExceptionArgs pair = EVYRXMLException::BuildCharExceptionArgs(buffer, 4, 1);
  EXPECT_EQ("0x1F600", U8(pair[1]));
  // The last valid character has no follower, whatever lies behind it.
  TVYRXMLCharExceptionArgs last = EVYRXMLException::BuildCharExceptionArgs(buffer, 2, 1);
  EXPECT_EQ("0xD83D", U8(last[1]));
  EXPECT_EQ(1u, last[0].size());
  // Index 3 is the real end of the array, so looking for a follower would read past it.
  TVYRXMLCharExceptionArgs end = EVYRXMLException::BuildCharExceptionArgs(buffer, 4, 3);
  EXPECT_EQ("0xD83D", U8(end[1]));
}
