/*
 * Classifies UTF-16 units for XML, converts text to and from its escaped form and builds the
 * messages of XML errors. Classification rests on a table with one byte of flags per unit, which a
 * start-up function fills from the range strings below. Encoding and decoding share a map from
 * characters to entity names: encoding looks up the character, decoding also searches backwards
 * from the name. The start-up functions for the table and the map must run before any text is
 * checked or converted, and the shutdown function takes the map away again.
 */
#include "VYR.FileFormats.XML.Types.h"

#include "VYR.Parsers.h"

// The order matters: a bool serves as the index, as in DecodeBoolean, so false must stay at 0 and
// true at 1.
const Char* const sXMLBoolValues[2] = {L"false", L"true"};

VYR_IMPLEMENT_CLASS(EVYRXMLException, Exception)
VYR_IMPLEMENT_CLASS(EVYRXMLArgumentOutOfRangeException, EVYRXMLException)
VYR_IMPLEMENT_CLASS(EVYRXMLArgumentNullException, EVYRXMLException)
VYR_IMPLEMENT_CLASS(EVYRXMLArgumentException, EVYRXMLException)
VYR_IMPLEMENT_CLASS(EVYRXMLInvalidOperationException, EVYRXMLException)
VYR_IMPLEMENT_CLASS(TVYRXMLCharType, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLConvert, TObject)

TCharProperties TVYRXMLCharType::FCharProperties = {};
// Nil until the start-up function fills it and nil again after shutdown. EncodeString and
// DecodeName use it without a check, so they may run only in between.
TVYRStringsMap* TVYRXMLConvert::FMap = nullptr;

namespace
{
// The Letter class (BaseChar and Ideographic) of XML 1.0, fourth edition, as inclusive ranges;
// adjacent ranges are joined.
const Char LetterRanges[] =
    L"\x0041\x005A\x0061\x007A\x00C0\x00D6\x00D8\x00F6\x00F8\x0131\x0134\x013E\x0141\x0148"
    L"\x014A\x017E\x0180\x01C3\x01CD\x01F0\x01F4\x01F5\x01FA\x0217\x0250\x02A8\x02BB\x02C1"
    L"\x0386\x0386\x0388\x038A\x038C\x038C\x038E\x03A1\x03A3\x03CE\x03D0\x03D6\x03DA\x03DA"
    L"\x03DC\x03DC\x03DE\x03DE\x03E0\x03E0\x03E2\x03F3\x0401\x040C\x040E\x044F\x0451\x045C"
    L"\x045E\x0481\x0490\x04C4\x04C7\x04C8\x04CB\x04CC\x04D0\x04EB\x04EE\x04F5\x04F8\x04F9"
    L"\x0531\x0556\x0559\x0559\x0561\x0586\x05D0\x05EA\x05F0\x05F2\x0621\x063A\x0641\x064A"
    L"\x0671\x06B7\x06BA\x06BE\x06C0\x06CE\x06D0\x06D3\x06D5\x06D5\x06E5\x06E6\x0905\x0939"
    L"\x093D\x093D\x0958\x0961\x0985\x098C\x098F\x0990\x0993\x09A8\x09AA\x09B0\x09B2\x09B2"
    L"\x09B6\x09B9\x09DC\x09DD\x09DF\x09E1\x09F0\x09F1\x0A05\x0A0A\x0A0F\x0A10\x0A13\x0A28"
    L"\x0A2A\x0A30\x0A32\x0A33\x0A35\x0A36\x0A38\x0A39\x0A59\x0A5C\x0A5E\x0A5E\x0A72\x0A74"
    L"\x0A85\x0A8B\x0A8D\x0A8D\x0A8F\x0A91\x0A93\x0AA8\x0AAA\x0AB0\x0AB2\x0AB3\x0AB5\x0AB9"
    L"\x0ABD\x0ABD\x0AE0\x0AE0\x0B05\x0B0C\x0B0F\x0B10\x0B13\x0B28\x0B2A\x0B30\x0B32\x0B33"
    L"\x0B36\x0B39\x0B3D\x0B3D\x0B5C\x0B5D\x0B5F\x0B61\x0B85\x0B8A\x0B8E\x0B90\x0B92\x0B95"
    L"\x0B99\x0B9A\x0B9C\x0B9C\x0B9E\x0B9F\x0BA3\x0BA4\x0BA8\x0BAA\x0BAE\x0BB5\x0BB7\x0BB9"
    L"\x0C05\x0C0C\x0C0E\x0C10\x0C12\x0C28\x0C2A\x0C33\x0C35\x0C39\x0C60\x0C61\x0C85\x0C8C"
    L"\x0C8E\x0C90\x0C92\x0CA8\x0CAA\x0CB3\x0CB5\x0CB9\x0CDE\x0CDE\x0CE0\x0CE1\x0D05\x0D0C"
    L"\x0D0E\x0D10\x0D12\x0D28\x0D2A\x0D39\x0D60\x0D61\x0E01\x0E2E\x0E30\x0E30\x0E32\x0E33"
    L"\x0E40\x0E45\x0E81\x0E82\x0E84\x0E84\x0E87\x0E88\x0E8A\x0E8A\x0E8D\x0E8D\x0E94\x0E97"
    L"\x0E99\x0E9F\x0EA1\x0EA3\x0EA5\x0EA5\x0EA7\x0EA7\x0EAA\x0EAB\x0EAD\x0EAE\x0EB0\x0EB0"
    L"\x0EB2\x0EB3\x0EBD\x0EBD\x0EC0\x0EC4\x0F40\x0F47\x0F49\x0F69\x10A0\x10C5\x10D0\x10F6"
    L"\x1100\x1100\x1102\x1103\x1105\x1107\x1109\x1109\x110B\x110C\x110E\x1112\x113C\x113C"
    L"\x113E\x113E\x1140\x1140\x114C\x114C\x114E\x114E\x1150\x1150\x1154\x1155\x1159\x1159"
    L"\x115F\x1161\x1163\x1163\x1165\x1165\x1167\x1167\x1169\x1169\x116D\x116E\x1172\x1173"
    L"\x1175\x1175\x119E\x119E\x11A8\x11A8\x11AB\x11AB\x11AE\x11AF\x11B7\x11B8\x11BA\x11BA"
    L"\x11BC\x11C2\x11EB\x11EB\x11F0\x11F0\x11F9\x11F9\x1E00\x1E9B\x1EA0\x1EF9\x1F00\x1F15"
    L"\x1F18\x1F1D\x1F20\x1F45\x1F48\x1F4D\x1F50\x1F57\x1F59\x1F59\x1F5B\x1F5B\x1F5D\x1F5D"
    L"\x1F5F\x1F7D\x1F80\x1FB4\x1FB6\x1FBC\x1FBE\x1FBE\x1FC2\x1FC4\x1FC6\x1FCC\x1FD0\x1FD3"
    L"\x1FD6\x1FDB\x1FE0\x1FEC\x1FF2\x1FF4\x1FF6\x1FFC\x2126\x2126\x212A\x212B\x212E\x212E"
    L"\x2180\x2182\x3007\x3007\x3021\x3029\x3041\x3094\x30A1\x30FA\x3105\x312C\x4E00\x9FA5"
    L"\xAC00\xD7A3";

// Name characters: Letter, Digit, ".", "-", "_", CombiningChar and Extender (no ":").
const Char NameCharRanges[] =
    L"\x002D\x002E\x0030\x0039\x0041\x005A\x005F\x005F\x0061\x007A\x00B7\x00B7\x00C0\x00D6"
    L"\x00D8\x00F6\x00F8\x0131\x0134\x013E\x0141\x0148\x014A\x017E\x0180\x01C3\x01CD\x01F0"
    L"\x01F4\x01F5\x01FA\x0217\x0250\x02A8\x02BB\x02C1\x02D0\x02D1\x0300\x0345\x0360\x0361"
    L"\x0386\x038A\x038C\x038C\x038E\x03A1\x03A3\x03CE\x03D0\x03D6\x03DA\x03DA\x03DC\x03DC"
    L"\x03DE\x03DE\x03E0\x03E0\x03E2\x03F3\x0401\x040C\x040E\x044F\x0451\x045C\x045E\x0481"
    L"\x0483\x0486\x0490\x04C4\x04C7\x04C8\x04CB\x04CC\x04D0\x04EB\x04EE\x04F5\x04F8\x04F9"
    L"\x0531\x0556\x0559\x0559\x0561\x0586\x0591\x05A1\x05A3\x05B9\x05BB\x05BD\x05BF\x05BF"
    L"\x05C1\x05C2\x05C4\x05C4\x05D0\x05EA\x05F0\x05F2\x0621\x063A\x0640\x0652\x0660\x0669"
    L"\x0670\x06B7\x06BA\x06BE\x06C0\x06CE\x06D0\x06D3\x06D5\x06E8\x06EA\x06ED\x06F0\x06F9"
    L"\x0901\x0903\x0905\x0939\x093C\x094D\x0951\x0954\x0958\x0963\x0966\x096F\x0981\x0983"
    L"\x0985\x098C\x098F\x0990\x0993\x09A8\x09AA\x09B0\x09B2\x09B2\x09B6\x09B9\x09BC\x09BC"
    L"\x09BE\x09C4\x09C7\x09C8\x09CB\x09CD\x09D7\x09D7\x09DC\x09DD\x09DF\x09E3\x09E6\x09F1"
    L"\x0A02\x0A02\x0A05\x0A0A\x0A0F\x0A10\x0A13\x0A28\x0A2A\x0A30\x0A32\x0A33\x0A35\x0A36"
    L"\x0A38\x0A39\x0A3C\x0A3C\x0A3E\x0A42\x0A47\x0A48\x0A4B\x0A4D\x0A59\x0A5C\x0A5E\x0A5E"
    L"\x0A66\x0A74\x0A81\x0A83\x0A85\x0A8B\x0A8D\x0A8D\x0A8F\x0A91\x0A93\x0AA8\x0AAA\x0AB0"
    L"\x0AB2\x0AB3\x0AB5\x0AB9\x0ABC\x0AC5\x0AC7\x0AC9\x0ACB\x0ACD\x0AE0\x0AE0\x0AE6\x0AEF"
    L"\x0B01\x0B03\x0B05\x0B0C\x0B0F\x0B10\x0B13\x0B28\x0B2A\x0B30\x0B32\x0B33\x0B36\x0B39"
    L"\x0B3C\x0B43\x0B47\x0B48\x0B4B\x0B4D\x0B56\x0B57\x0B5C\x0B5D\x0B5F\x0B61\x0B66\x0B6F"
    L"\x0B82\x0B83\x0B85\x0B8A\x0B8E\x0B90\x0B92\x0B95\x0B99\x0B9A\x0B9C\x0B9C\x0B9E\x0B9F"
    L"\x0BA3\x0BA4\x0BA8\x0BAA\x0BAE\x0BB5\x0BB7\x0BB9\x0BBE\x0BC2\x0BC6\x0BC8\x0BCA\x0BCD"
    L"\x0BD7\x0BD7\x0BE7\x0BEF\x0C01\x0C03\x0C05\x0C0C\x0C0E\x0C10\x0C12\x0C28\x0C2A\x0C33"
    L"\x0C35\x0C39\x0C3E\x0C44\x0C46\x0C48\x0C4A\x0C4D\x0C55\x0C56\x0C60\x0C61\x0C66\x0C6F"
    L"\x0C82\x0C83\x0C85\x0C8C\x0C8E\x0C90\x0C92\x0CA8\x0CAA\x0CB3\x0CB5\x0CB9\x0CBE\x0CC4"
    L"\x0CC6\x0CC8\x0CCA\x0CCD\x0CD5\x0CD6\x0CDE\x0CDE\x0CE0\x0CE1\x0CE6\x0CEF\x0D02\x0D03"
    L"\x0D05\x0D0C\x0D0E\x0D10\x0D12\x0D28\x0D2A\x0D39\x0D3E\x0D43\x0D46\x0D48\x0D4A\x0D4D"
    L"\x0D57\x0D57\x0D60\x0D61\x0D66\x0D6F\x0E01\x0E2E\x0E30\x0E3A\x0E40\x0E4E\x0E50\x0E59"
    L"\x0E81\x0E82\x0E84\x0E84\x0E87\x0E88\x0E8A\x0E8A\x0E8D\x0E8D\x0E94\x0E97\x0E99\x0E9F"
    L"\x0EA1\x0EA3\x0EA5\x0EA5\x0EA7\x0EA7\x0EAA\x0EAB\x0EAD\x0EAE\x0EB0\x0EB9\x0EBB\x0EBD"
    L"\x0EC0\x0EC4\x0EC6\x0EC6\x0EC8\x0ECD\x0ED0\x0ED9\x0F18\x0F19\x0F20\x0F29\x0F35\x0F35"
    L"\x0F37\x0F37\x0F39\x0F39\x0F3E\x0F47\x0F49\x0F69\x0F71\x0F84\x0F86\x0F8B\x0F90\x0F95"
    L"\x0F97\x0F97\x0F99\x0FAD\x0FB1\x0FB7\x0FB9\x0FB9\x10A0\x10C5\x10D0\x10F6\x1100\x1100"
    L"\x1102\x1103\x1105\x1107\x1109\x1109\x110B\x110C\x110E\x1112\x113C\x113C\x113E\x113E"
    L"\x1140\x1140\x114C\x114C\x114E\x114E\x1150\x1150\x1154\x1155\x1159\x1159\x115F\x1161"
    L"\x1163\x1163\x1165\x1165\x1167\x1167\x1169\x1169\x116D\x116E\x1172\x1173\x1175\x1175"
    L"\x119E\x119E\x11A8\x11A8\x11AB\x11AB\x11AE\x11AF\x11B7\x11B8\x11BA\x11BA\x11BC\x11C2"
    L"\x11EB\x11EB\x11F0\x11F0\x11F9\x11F9\x1E00\x1E9B\x1EA0\x1EF9\x1F00\x1F15\x1F18\x1F1D"
    L"\x1F20\x1F45\x1F48\x1F4D\x1F50\x1F57\x1F59\x1F59\x1F5B\x1F5B\x1F5D\x1F5D\x1F5F\x1F7D"
    L"\x1F80\x1FB4\x1FB6\x1FBC\x1FBE\x1FBE\x1FC2\x1FC4\x1FC6\x1FCC\x1FD0\x1FD3\x1FD6\x1FDB"
    L"\x1FE0\x1FEC\x1FF2\x1FF4\x1FF6\x1FFC\x20D0\x20DC\x20E1\x20E1\x2126\x2126\x212A\x212B"
    L"\x212E\x212E\x2180\x2182\x3005\x3005\x3007\x3007\x3021\x302F\x3031\x3035\x3041\x3094"
    L"\x3099\x309A\x309D\x309E\x30A1\x30FA\x30FC\x30FE\x3105\x312C\x4E00\x9FA5\xAC00\xD7A3";

// Like the two tables above, these strings hold pairs of first and last unit, both inclusive; a
// single character is written twice, as U+000D here.
const Char WhiteSpaceRanges[] = L"\x0009\x000A\x000D\x000D\x0020\x0020";
// Joined to the letters at start-up: a name may start with a letter or "_". The colon is left out
// here as well.
const Char NameStartRanges[] = L"\x005F\x005F";
// Surrogates (U+D800 to U+DFFF) are left out because one alone is no character; IsOnlyCharData
// accepts them in pairs. U+FFFE and U+FFFF are out too.
const Char CharDataRanges[] = L"\x0009\x000A\x000D\x000D\x0020\xD7FF\xE000\xFFFD";
// The gaps are "&", "<" and "]", and below U+0020 the tab and the line breaks, so a scan by this
// flag halts at each of them.
const Char TextRanges[] = L"\x0020\x0025\x0027\x003B\x003D\x005C\x005E\xD7FF\xE000\xFFFD";
// Leaves out both quotes, "&", "<", ">", the tab and the line breaks. The first range, for
// example, ends at U+0021, just before the double quote.
const Char AttrValueRanges[] = L"\x0020\x0021\x0023\x0025\x0028\x003B\x003D\x003D\x003F\xD7FF\xE000\xFFFD";

// The array is taken by reference so that its length N is known. N - 1 drops the closing zero: if
// it stayed, joining two tables would put it between them and shift every later pair by one unit.
template <size_t N>
String Ranges(const Char (&ARanges)[N])
{
  return String(ARanges, N - 1);
}

String HexCode(uint32_t ACode)
{
  // A single digit is padded on the left with a blank: 9 gives "0x 9", while 0x1F gives "0x1F".
  String hex = IntToHex(ACode, 1);
  if (hex.size() < 2)
    hex.insert(0, 2 - hex.size(), L' ');
  return L"0x" + hex;
}

bool IsHexDigit(Char C)
{
  return (C >= L'0' && C <= L'9') || (C >= L'A' && C <= L'F') || (C >= L'a' && C <= L'f');
}

// The character reference's number (after "#"): decimal, or hexadecimal after "$", "x", "X" or
// "0x". False for a text that reads as no 32-bit number.
bool ReadCharRef(const String& ANumber, int32_t& ACode)
{
  // "x41" becomes "$41", the hexadecimal form TryStrToInt reads, and yields 65.
  if (!ANumber.empty() && (ANumber[0] == L'x' || ANumber[0] == L'X'))
    return TryStrToInt(L"$" + ANumber.substr(1), ACode);
  return TryStrToInt(ANumber, ACode);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// EVYRXMLException

EVYRXMLException::EVYRXMLException(const String& AMessage, const Exception* AInnerException, int32_t ALineNumber,
    int32_t ALinePosition)
{
  (void)AInnerException;
  // A ready message goes through "%s" as an argument, so a percent sign in it is not taken for a
  // format specifier. Without a position the text is set directly and nothing is formatted.
  if (AMessage.empty())
    Compose(L"An XML error has occurred.", {}, ALineNumber, ALinePosition);
  else if (ALineNumber > 0 || ALinePosition > 0)
    Compose(L"%s", {AMessage}, ALineNumber, ALinePosition);
  else
    SetMessage(AMessage);
}

// Here the first argument is a format string, unlike in the constructor above, so a literal
// percent sign must be doubled.
EVYRXMLException::EVYRXMLException(const String& AFormat, TVarRecs AArgs, int32_t ALineNumber, int32_t ALinePosition)
{
  Compose(AFormat, AArgs, ALineNumber, ALinePosition);
}

void EVYRXMLException::Compose(const String& AFormat, TVarRecs AArgs, int32_t ALineNumber, int32_t ALinePosition)
{
  String message;
  try
  {
    message = Format(AFormat, AArgs);
    if (ALineNumber != 0)
      message = Format(L"%s Line %d, position %d", {message, ALineNumber, ALinePosition});
  }
  catch (const Exception&)
  {
    // A message that cannot be formatted must not stop the error it describes.
    message.clear();
  }
  // Reached after a formatting failure too: the message is then empty, but the position is still
  // recorded.
  SetMessage(message);
  FLineNumber = ALineNumber;
  FLinePosition = ALinePosition;
}

TVYRXMLCharExceptionArgs EVYRXMLException::BuildCharExceptionArgs(Char AChar, Char ANext)
{
  // A high surrogate and the unit after it are reported as one character: D83D followed by DE00
  // gives the code 0x1F600. A next unit of 0 means there is none, and the surrogate is then
  // reported alone.
  if (TVYRXMLCharType::IsHighSurrogate(AChar) && ANext != 0)
  {
    int32_t code = TVYRXMLCharType::CombineSurrogateChar(ANext, AChar);
    return {String{AChar, ANext}, HexCode(static_cast<uint32_t>(code))};
  }
  // U+0000 is shown as "." because it has no visible form; its code still names the real
  // character.
  return {AChar == 0 ? String(L".") : String(1, AChar), HexCode(AChar)};
}

TVYRXMLCharExceptionArgs EVYRXMLException::BuildCharExceptionArgs(const Char* AChars, int32_t ALength, int32_t AIndex)
{
  // AIndex must lie within the text. At the last unit 0 is passed as the next one, so nothing is
  // read past the end.
  return BuildCharExceptionArgs(AChars[AIndex], AIndex + 1 < ALength ? AChars[AIndex + 1] : Char(0));
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLCharType

int32_t TVYRXMLCharType::IsOnlyCharData(const String& AText)
{
  // The result is the 1-based position of the first offending unit, or 0 when there is none: "a",
  // U+0001, "b" gives 2, and an empty text gives 0.
  const int32_t n = static_cast<int32_t>(AText.size());
  for (int32_t i = 0; i < n; ++i)
  {
    Char c = AText[i];
    if (IsCharData(c))
      continue;
    // The flag table rejects surrogates, so a valid pair is recognised here and both units are
    // passed over. A high surrogate at the end, or a low one on its own, is an error at its own
    // position.
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(AText[i + 1]))
    {
      ++i;
      continue;
    }
    return i + 1;
  }
  return 0;
}

int32_t TVYRXMLCharType::IsPublicId(const String& AText)
{
  // Answers like IsOnlyCharData: 0 when every unit fits, otherwise the 1-based position of the
  // first that does not.
  for (size_t i = 0; i < AText.size(); ++i)
    if (!IsPubidChar(AText[i]))
      return static_cast<int32_t>(i + 1);
  return 0;
}

void TVYRXMLCharType::InitRanges(const String& ARanges, uint8_t ABit)
{
  // Flags are added by or, so one unit can belong to several classes and the calls may come in any
  // order once the table is cleared. The counter is wider than a 16-bit unit, so a range ending at
  // U+FFFF would still end the loop.
  for (size_t i = 0; i + 1 < ARanges.size(); i += 2)
    for (uint32_t c = ARanges[i], last = ARanges[i + 1]; c <= last; ++c)
      FCharProperties[c] |= ABit;
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLConvert

String TVYRXMLConvert::EncodeString(const String& AText, bool ALineBreaksToSpaces, bool AIsName)
{
  // The order of the tests decides the result. Line breaks turned into spaces must come first, as
  // the map also knows CR and LF and would make "&#13;" and "&#10;" of them. Names skip the map,
  // so no entity appears in them.
  String result;
  // Only an estimate that saves reallocations; the string grows when escapes need more.
  result.reserve(AText.size() * 3 / 2);
  const int32_t n = static_cast<int32_t>(AText.size());
  for (int32_t i = 0; i < n; ++i)
  {
    Char c = AText[i];
    String entity;
    int32_t code;
    if (ALineBreaksToSpaces && (c == L'\r' || c == L'\n'))
      result += L' ';
    else if (!AIsName && FMap->TryGetValue(String(1, c), entity))
    {
      // TAB, LF and CR map to themselves (they are the backslash escapes of DecodeName): an
      // entity of a control character would be no XML, so they go out as character references.
      if (entity.size() == 1)
        result += L"&#" + IntToStr(static_cast<int32_t>(c)) + L";";
      else
        result += L"&" + entity + L";";
    }
    else if (IsInvalidXmlChar(c))
      result += L"_x" + IntToHex(c, 4) + L"_";
    else if (c == L'_' && IsEncodedCharacter(AText, i + 1, n, code))
      result += L"_x005F_";
    else
      result += c;
  }
  return result;
}

// Makes one pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<". A "&"
// that starts no run closed by ";" is copied as it stands.
String TVYRXMLConvert::DecodeName(const String& AText)
{
  String result;
  result.reserve(AText.size());
  const int32_t n = static_cast<int32_t>(AText.size());
  String key;
  int32_t i = 0;
  while (i < n)
  {
    Char c = AText[i];
    // The backslash is dropped only before a character that is a key of the map, such as a quote,
    // "&" or a real tab. Before anything else, the letter n included, it stays in the text.
    if (c == L'\\' && i + 1 < n && FMap->TryGetValue(String(1, AText[i + 1]), key))
    {
      result += AText[i + 1];
      i += 2;
      continue;
    }
    if (c == L'&')
    {
      // IsHTMLCode moves both variables, so it is given copies; when it answers false, i still
      // points at the "&".
      const Char* cursor = AText.c_str() + i + 1;
      int32_t remaining = n - i - 1;
      if (IsHTMLCode(cursor, remaining))
      {
        const int32_t codeStart = i + 1;
        // The cursor now rests on the ";". For "&lt;" at the start of the text, codeStart is 1 and
        // codeEnd is 3, which cuts out "lt"; decoding resumes at 4.
        const int32_t codeEnd = static_cast<int32_t>(cursor - AText.c_str());
        String code = AText.substr(codeStart, codeEnd - codeStart);
        int32_t number;
        if (FMap->TryGetKey(code, key))
          result += key;
        else if (!code.empty() && code[0] == L'#')
        {
          // A number that does not read, or not within 32 bits, stays as written.
          if (!ReadCharRef(code.substr(1), number))
          {
            // Copies from the "&" up to and including the ";": for "&#zz;" at index 0, codeEnd is
            // 4 and five units are taken.
            result.append(AText, i, codeEnd + 1 - i);
            i = codeEnd + 1;
            continue;
          }
          result += static_cast<Char>(static_cast<uint32_t>(number) & 0xFFFF);
        }
        else
          result += code;
        i = codeEnd + 1;
        continue;
      }
    }
    result += c;
    ++i;
  }
  return result;
}

bool TVYRXMLConvert::IsHTMLCode(const Char*& ACursor, int32_t& ARemaining)
{
  // Accepts any run of ASCII letters, digits and "#", known entity or not, even an empty one as in
  // "&;". The ";" is tested but not consumed, and the parameters stay advanced when the answer is
  // false.
  while (ARemaining >= 1)
  {
    Char c = *ACursor;
    if (!(c == L'#' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')))
      break;
    ++ACursor;
    --ARemaining;
  }
  return ARemaining >= 1 && *ACursor == L';';
}

// Recognises the seven units "_xHHHH_". AIndex is the 1-based position of the opening underscore,
// which is why EncodeString passes i + 1. EncodeString uses this to mark a literal look-alike:
// "_x0041_" goes out as "_x005F_x0041_". ACode is written only on success.
bool TVYRXMLConvert::IsEncodedCharacter(const String& AText, int32_t AIndex, int32_t ALength, int32_t& ACode)
{
  // The run must lie within the given length and within the text itself.
  if (AIndex < 1 || AIndex + 6 > ALength || static_cast<size_t>(AIndex) + 6 > AText.size())
    return false;
  const Char* p = AText.c_str() + AIndex - 1;
  if (p[0] != L'_' || p[1] != L'x' || p[6] != L'_')
    return false;
  int32_t code = 0;
  for (int k = 2; k < 6; ++k)
  {
    Char d = p[k];
    if (!IsHexDigit(d))
      return false;
    // After the digit check, anything above "9" is a letter, and setting bit 0x20 folds it to
    // lower case. "005F" gives 5 * 16 + 15 = 95.
    code = code * 16 + (d <= L'9' ? d - L'0' : (d | 0x20) - L'a' + 10);
  }
  ACode = code;
  return true;
}

bool TVYRXMLConvert::DecodeBoolean(const String& AText)
{
  // Numbers are tried first: "0" is false, and any other integer, such as "2" or "-1", is true.
  // Other text is compared with "true" and gives false when it does not match, without raising an
  // error.
  int32_t value;
  if (TryStrToInt(AText, value))
    return value != 0;
  return vyCompareTokens(AText, String(sXMLBoolValues[true]));
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_FileFormats_XML_Types_TVYRXMLCharType_ClassConstructor()
{
  // Must come first: InitRanges only adds flags, so clearing later would wipe classes already set.
  TVYRXMLCharType::FCharProperties.fill(0);
  TVYRXMLCharType::InitRanges(Ranges(WhiteSpaceRanges), TVYRXMLCharType::fWhitespace);
  TVYRXMLCharType::InitRanges(Ranges(LetterRanges), TVYRXMLCharType::fLetter);
  TVYRXMLCharType::InitRanges(Ranges(LetterRanges) + Ranges(NameStartRanges), TVYRXMLCharType::fNCStartNameSC);
  TVYRXMLCharType::InitRanges(Ranges(NameCharRanges), TVYRXMLCharType::fNCNameSC);
  TVYRXMLCharType::InitRanges(Ranges(CharDataRanges), TVYRXMLCharType::fCharData);
  TVYRXMLCharType::InitRanges(Ranges(NameCharRanges), TVYRXMLCharType::fNCNameXml4e);
  TVYRXMLCharType::InitRanges(Ranges(TextRanges), TVYRXMLCharType::fText);
  TVYRXMLCharType::InitRanges(Ranges(AttrValueRanges), TVYRXMLCharType::fAttrValue);
}

void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassConstructor()
{
  TVYRStringsMap* map = New<TVYRStringsMap>();
  // Frees the half-filled map should an Add raise. FMap is set only once the map is complete, and
  // the guard then lets go of it.
  TFreeGuard guard(map);
  // Each pair is a character and its entity name. Two rules hold for new entries: a one-unit value
  // makes EncodeString write a numeric reference, and a name must consist of ASCII letters and
  // digits, or IsHTMLCode will not pass it to the backward search in DecodeName.
  const Char* const pairs[][2] = {{L"\t", L"\t"}, {L"\n", L"\n"}, {L"\r", L"\r"}, {L"'", L"apos"}, {L"\"", L"quot"},
      {L"&", L"amp"}, {L"<", L"lt"}, {L">", L"gt"}};
  for (const auto& pair : pairs)
    map->Add(pair[0], pair[1]);
  TVYRXMLConvert::FMap = map;
  guard.Release();
}

void VYR_FileFormats_XML_Types_TVYRXMLConvert_ClassDestructor()
{
  // Also resets the pointer, so the start-up function can build a new map afterwards.
  FreeAndNil(TVYRXMLConvert::FMap);
}
