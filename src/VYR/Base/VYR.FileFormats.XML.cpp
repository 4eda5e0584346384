/*
 * Keeps an XML document as a tree of nodes with attributes, and loads and saves it as text or in a
 * binary form. Loading clears the tree, then looks at the first four bytes: SXML and BXML data go
 * to the binary readers, which share one bounded input buffer, and other data goes to the text
 * reader. Saving picks a builder by TextMode and writes either SXML or text. Attribute and node
 * values are held as strings, so the typed getters and setters convert on each call. Lookups by
 * name are linear and take the first match.
 */
#include "VYR.FileFormats.XML.h"
#include "System.DateUtils.h"
#include "VYR.FileFormats.XML.Reader.h"
#include "VYR.FileFormats.XML.Writer.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.Date.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

VYR_IMPLEMENT_CLASS(EVYRXMLDocument, Exception)
VYR_IMPLEMENT_CLASS(EVYRXMLUnexpectedToken, EVYRXMLDocument)
VYR_IMPLEMENT_CLASS(TVYRXMLAttribute, TObject)
VYR_IMPLEMENT_CLASS(TVYRXMLAttributes, TVYRObjectList)
VYR_IMPLEMENT_CLASS(TVYRXMLNode, TObject)
VYR_IMPLEMENT_CLASS_F(TVYRXMLDocument, TVYRXMLNode, &PlainFactory<TVYRXMLDocument>)
VYR_IMPLEMENT_CLASS(TVYRXMLBuilder, TObject)
VYR_IMPLEMENT_CLASS(TVYRBinaryXMLBuilder, TVYRXMLBuilder)
VYR_IMPLEMENT_CLASS(TVYRTextXMLBuilder, TVYRXMLBuilder)
VYR_IMPLEMENT_CLASS(TVYRBinaryXMLParser, TObject)
VYR_IMPLEMENT_CLASS(TVYRLegacyBinaryXMLParser, TObject)

// The child list of a node (made when missing), for the binary readers' reservations.
class TVYRXMLNodeAccess
{
public:
  static TVYRObjectList* SubNodes(TVYRXMLNode* ANode)
  {
    ANode->SubNodesNeeded();
    return ANode->FNodes;
  }
};

namespace
{
// A variant takes two attributes: the value under its own name and the type under the name plus
// this suffix, so "Size" comes with "SizeType".
constexpr const Char* TypeSuffix = L"Type";

// Decides when two names are the same for the attribute and child lookups. TVYRXMLNode::Equals
// does not use it for node names, which it compares character by character.
bool SameName(const String& A, const String& B)
{
  return vyCompareTokens(A, B);
}

// ---------------------------------------------------------------------------------------------
// Date-time text

// Reads the run of digits at the cursor and the character that ends it; End when the run
// reaches the end of the text.
struct TDateTimeScanner
{
  // No UTF-16 unit converts to -1, so the end of the text stays distinct from a NUL character
  // inside it.
  static constexpr int32_t End = -1;

  const String& Text;
  size_t Cursor = 0;

  // The delimiter is consumed along with the digits: on "2024-05" the first call returns 2024 with
  // '-' and leaves the cursor on the 0. A run without digits counts 0, and at the end of the text
  // further calls keep returning 0 and End.
  uint32_t Token(int32_t& ADelimiter, String* ADigits = nullptr)
  {
    size_t start = Cursor;
    uint64_t value = 0;
    while (Cursor < Text.size() && Text[Cursor] >= L'0' && Text[Cursor] <= L'9')
    {
      // The value is capped on each digit, so the 64-bit product cannot overflow however long the
      // run is.
      value = std::min<uint64_t>(value * 10 + (Text[Cursor] - L'0'), 0xFFFFFFFFull);
      ++Cursor;
    }
    if (ADigits)
      *ADigits = Text.substr(start, Cursor - start);
    ADelimiter = Cursor < Text.size() ? Text[Cursor++] : End;
    return static_cast<uint32_t>(value);
  }

  // A field keeps its 16 bits; a larger number stays out of range instead of wrapping into a
  // valid one.
  static uint16_t Field(uint32_t AValue) { return static_cast<uint16_t>(std::min<uint32_t>(AValue, 0xFFFF)); }

  [[noreturn]] void Unexpected(int32_t ADelimiter) const
  {
    throw EVYRXMLUnexpectedToken(ADelimiter == End ? String() : String(1, static_cast<Char>(ADelimiter)), Text);
  }

  // Reads a field that must be followed by ADelimiter. Any other character, or the end of the
  // text, raises with the whole text in the message.
  uint16_t Expect(Char ADelimiter)
  {
    int32_t delimiter;
    uint32_t value = Token(delimiter);
    if (delimiter != ADelimiter)
      Unexpected(delimiter);
    return Field(value);
  }
};

// Returns the time as a fraction of a day: 12:00:00.000 is 43,200,000 ms and gives 0.5. The
// largest accepted time is 86,399,999 ms, so the 32-bit arithmetic does not overflow.
TDateTime EncodeTimeOfDay(uint32_t AHour, uint32_t AMinute, uint32_t ASecond, uint32_t AMillisecond)
{
  if (AHour >= 24 || AMinute >= 60 || ASecond >= 60 || AMillisecond >= 1000)
    throw EConvertError(L"Invalid argument to time encode");
  return static_cast<double>(((AHour * 60 + AMinute) * 60 + ASecond) * 1000 + AMillisecond) / MSecsPerDay;
}

constexpr std::wstring_view XmlSpaceName = L"xml:space";

// The characters the reader takes for white space.
bool IsXmlWhiteSpace(const String& AText)
{
  // Empty text passes as white space, so the caller tests for an empty value separately.
  for (Char c : AText)
    if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n')
      return false;
  return true;
}

// Moves the fields by whole minutes with day arithmetic: the date-time number cannot take an
// offset before day 0, where the day counts backwards but the time of day forwards. Fields out of
// range raise as ToDateTimeCore does.
void ShiftMinutes(TVYRXMLDateTime& ADate, int64_t AMinutes)
{
  const int64_t day = static_cast<int64_t>(EncodeDate(ADate.Year, ADate.Month, ADate.Day));
  // Called for its range check alone; the result is dropped. Without it an hour of 30 would
  // silently carry into the next day below.
  EncodeTimeOfDay(ADate.Hour, ADate.Minute, ADate.Second, ADate.Millisecond);
  int64_t minutes = ADate.Hour * 60 + ADate.Minute + AMinutes;
  // Division truncates towards zero, so a negative total needs the correction that follows. 00:30
  // moved by -60 gives -30 minutes and 0 days, which becomes 1410 minutes and -1 day: 23:30 on the
  // day before.
  int64_t days = minutes / 1440;
  minutes -= days * 1440;
  if (minutes < 0)
  {
    minutes += 1440;
    --days;
  }
  DecodeDate(static_cast<double>(day + days), ADate.Year, ADate.Month, ADate.Day);
  ADate.Hour = static_cast<uint16_t>(minutes / 60);
  ADate.Minute = static_cast<uint16_t>(minutes % 60);
}

// ---------------------------------------------------------------------------------------------
// Binary input: a read-ahead buffer over the stream that knows how many bytes are left, so that
// no count or length read from the data reserves more than the data can hold.

class TBinaryInput
{
public:
  // Starts at the stream's current position, so the caller can read the signature first. The size
  // is taken once, and nothing appended later is seen.
  explicit TBinaryInput(TStream* AStream)
      : FStream(AStream), FPosition(AStream->Position()), FSize(AStream->Size()), FLimit(FSize)
  {
  }

  int64_t Position() const { return FPosition; }
  int64_t Remaining() const { return std::max<int64_t>(FLimit - FPosition, 0); }
  int64_t Size() const { return FSize; }
  // Reading stops at ALimit as at the end of the stream.
  void SetLimit(int64_t ALimit) { FLimit = std::min(ALimit, FSize); }

  // The stream itself runs ahead of FPosition by the buffered bytes, so a jump must set both and
  // drop the buffer. The limit stays as it was.
  void Seek(int64_t APosition)
  {
    FStream->SetPosition(APosition);
    FPosition = APosition;
    FBufferPos = FBufferEnd = 0;
  }
  // Leaves the stream right after the last byte used.
  void Finish() { FStream->SetPosition(FPosition); }

  uint8_t ReadByte()
  {
    // Checked before the buffer is used, because the buffer may already hold bytes beyond the
    // limit.
    if (FPosition >= FLimit)
      RaiseStreamReadError();
    if (FBufferPos == FBufferEnd)
      Fill();
    ++FPosition;
    return FBuffer[FBufferPos++];
  }

  void Read(void* ABuffer, int64_t ACount)
  {
    // The whole count is checked first, so a request that is too long fails before a byte is
    // copied. Larger requests then take several buffer fills.
    if (ACount > Remaining())
      RaiseStreamReadError();
    uint8_t* target = static_cast<uint8_t*>(ABuffer);
    while (ACount > 0)
    {
      if (FBufferPos == FBufferEnd)
        Fill();
      size_t n = static_cast<size_t>(std::min<int64_t>(ACount, FBufferEnd - FBufferPos));
      std::memcpy(target, FBuffer + FBufferPos, n);
      FBufferPos += n;
      FPosition += static_cast<int64_t>(n);
      target += n;
      ACount -= static_cast<int64_t>(n);
    }
  }

  // Copies the raw bytes into the value, so T must be a plain type and the data must have the
  // machine's byte order.
  template <class T>
  T ReadValue()
  {
    T value;
    Read(&value, sizeof value);
    return value;
  }

  // An unsigned LEB128 number of at most 32 bits.
  uint32_t ReadUInt()
  {
    uint32_t value = 0;
    // Five bytes of seven bits cover 32 bits, lowest group first. The bytes AC 02 give 0x2C + (2
    // << 7) = 44 + 256 = 300.
    for (int32_t shift = 0; shift < 35; shift += 7)
    {
      uint8_t b = ReadByte();
      // The fifth byte may fill only bits 28 to 31. The comparison also catches a set continuation
      // bit, so a sixth byte is not asked for.
      if (shift == 28 && b > 0x0F)
        break;
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80))
        return value;
    }
    throw EReadError(L"Invalid binary XML: a number is longer than 32 bits");
  }

  // AUnits UTF-16 units; the length is checked against the bytes left before anything is made.
  String ReadUnits(uint32_t AUnits)
  {
    // Widened before doubling, since a length near 4 billion would wrap in 32 bits and pass the
    // check.
    if (static_cast<int64_t>(AUnits) * 2 > Remaining())
      RaiseStreamReadError();
    String text(AUnits, L'\0');
    Read(text.data(), static_cast<int64_t>(AUnits) * 2);
    return text;
  }

  // ABytes bytes of the system's ANSI code page.
  String ReadAnsi(uint32_t ABytes)
  {
    if (ABytes > Remaining())
      RaiseStreamReadError();
    std::string bytes(ABytes, '\0');
    Read(bytes.data(), ABytes);
    return MultiByteToWide(bytes.data(), static_cast<int32_t>(bytes.size()), CP_ACP);
  }

  // Room for ACount items of at least AMinSize bytes each, no more than the data can hold.
  int32_t Reservable(int64_t ACount, int32_t AMinSize) const
  {
    // With 100 bytes left and items of at least 2 bytes, a count of a billion reserves 50. This
    // bounds the reservation alone: the loops still run to the stated count and raise when the
    // data ends.
    return static_cast<int32_t>(std::min<int64_t>({ACount, Remaining() / AMinSize, INT32_MAX}));
  }

private:
  // Called when the buffer is used up. It takes what the stream gives, up to the buffer size, and
  // may read past the limit, which is why the readers test the limit themselves.
  void Fill()
  {
    int32_t n = FStream->Read(FBuffer, sizeof FBuffer);
    if (n <= 0)
      RaiseStreamReadError();
    FBufferPos = 0;
    FBufferEnd = static_cast<size_t>(n);
  }

  TStream* FStream;
  // Position of the next byte to hand out, not the stream's own position, which is further on
  // while the buffer holds data. Finish brings the two together.
  int64_t FPosition;
  int64_t FSize;
  int64_t FLimit;
  uint8_t FBuffer[65536];
  size_t FBufferPos = 0;
  size_t FBufferEnd = 0;
};

// The readers recurse once per level, so this bound keeps deeply nested data from using up the
// call stack.
[[noreturn]] void RaiseTooDeep()
{
  throw EReadError(Format(L"Invalid binary XML: the nodes nest deeper than %d levels",
      {TVYRBinaryXMLParser::MaxNestingDepth}));
}

// Appends without looking for an attribute of the same name. The guard frees the new attribute
// when the list fails to take it.
void AddAttribute(TVYRXMLAttributes* AAttributes, const String& AName, const String& AValue)
{
  TVYRXMLAttribute* attribute = New<TVYRXMLAttribute>(AName, AValue);
  TFreeGuard<TVYRXMLAttribute> guard(attribute);
  // The base class is named because the Add overloads of TVYRXMLAttributes hide its method, and
  // the one taking a name and value calls this function.
  AAttributes->TVYRObjectList::Add(attribute);
  guard.Release();
}

// SXML: names by index into the table read first.
class TSXMLReader
{
public:
  // Holds references, so the input and the name table must outlive the reader.
  TSXMLReader(TBinaryInput& AInput, const std::vector<String>& ANames) : FInput(AInput), FNames(ANames) {}

  // Reads a count and then that many nodes, calling ReadNode, which comes back here one level
  // deeper for the children. For a document, Add raises on a second root unless several are
  // allowed.
  void ReadNodeList(TVYRXMLNode* AParent, int32_t ALevel)
  {
    uint32_t count = FInput.ReadUInt();
    // An empty list returns before the depth check and before a child list is made for the parent.
    if (count == 0)
      return;
    if (ALevel > TVYRBinaryXMLParser::MaxNestingDepth)
      RaiseTooDeep();
    // Every node takes at least its name index and flags.
    TVYRObjectList* list = TVYRXMLNodeAccess::SubNodes(AParent);
    list->SetCapacity(list->Count() + FInput.Reservable(count, 2));
    for (uint32_t i = 0; i < count; ++i)
      ReadNode(AParent->Add(Name(FInput.ReadUInt())), ALevel);
  }

private:
  // Returns a reference into the name table, which stays valid because the table does not change
  // while nodes are read.
  const String& Name(uint32_t AIndex) const
  {
    if (AIndex >= FNames.size())
      throw EReadError(Format(L"Invalid binary XML: the name index %d is not below the name count %d",
          {static_cast<int64_t>(AIndex), static_cast<int64_t>(FNames.size())}));
    return FNames[AIndex];
  }

  void ReadNode(TVYRXMLNode* ANode, int32_t ALevel)
  {
    // Bit 4 marks a value, bit 1 attributes and bit 2 children, and the parts follow in that
    // order: 5 means a value and then attributes. TVYRBinaryXMLBuilder::WriteNode must keep the
    // same bits and order.
    uint8_t flags = FInput.ReadByte();
    if (flags & 4)
      ANode->SetNodeValue(FInput.ReadUnits(FInput.ReadUInt()));
    if (flags & 1)
    {
      uint32_t count = FInput.ReadUInt();
      TVYRXMLAttributes* attributes = ANode->Attributes();
      attributes->SetCapacity(attributes->Count() + FInput.Reservable(count, 2));
      for (uint32_t i = 0; i < count; ++i)
      {
        // The name is read in its own statement because C++ does not fix the order in which
        // arguments are evaluated; inside the call the value could be read first.
        const String& name = Name(FInput.ReadUInt());
        AddAttribute(attributes, name, FInput.ReadUnits(FInput.ReadUInt()));
      }
    }
    if (flags & 2)
      ReadNodeList(ANode, ALevel + 1);
  }

  TBinaryInput& FInput;
  const std::vector<String>& FNames;
};

// BXML: every name written out in full, signed 32-bit counts.
class TBXMLReader
{
public:
  explicit TBXMLReader(TBinaryInput& AInput) : FInput(AInput) {}

  // Same recursion as in the SXML reader, but a negative count is possible here and is taken as an
  // empty list.
  void ReadNodeList(TVYRXMLNode* AParent, int32_t ALevel)
  {
    int32_t count = FInput.ReadValue<int32_t>();
    if (count <= 0)
      return;
    if (ALevel > TVYRBinaryXMLParser::MaxNestingDepth)
      RaiseTooDeep();
    // A node takes at least its name length and flags.
    TVYRObjectList* list = TVYRXMLNodeAccess::SubNodes(AParent);
    // The least node is three bytes: two for the length of its name and one for the flags.
    list->SetCapacity(list->Count() + FInput.Reservable(count, 3));
    for (int32_t i = 0; i < count; ++i)
      ReadNode(AParent->Add(ReadName()), ALevel);
  }

private:
  // A 16-bit byte count, then the name in the ANSI code page.
  String ReadName() { return FInput.ReadAnsi(FInput.ReadValue<uint16_t>()); }

  void ReadNode(TVYRXMLNode* ANode, int32_t ALevel)
  {
    uint8_t flags = FInput.ReadByte();
    if (flags & 4)
    {
      // A node value has a signed 32-bit length, while attribute values below have an unsigned
      // 16-bit one. Zero or a negative length leaves the value as it was.
      int32_t length = FInput.ReadValue<int32_t>();
      if (length > 0)
        ANode->SetNodeValue(FInput.ReadUnits(static_cast<uint32_t>(length)));
    }
    if (flags & 1)
    {
      int32_t count = FInput.ReadValue<int32_t>();
      TVYRXMLAttributes* attributes = ANode->Attributes();
      // Keeps a negative count away from the capacity; the loop then does not run either. An
      // attribute takes at least four bytes, its two 16-bit lengths.
      if (count > 0)
        attributes->SetCapacity(attributes->Count() + FInput.Reservable(count, 4));
      for (int32_t i = 0; i < count; ++i)
      {
        // Read before the call for the same reason of argument order: the name comes first in the
        // data.
        String name = ReadName();
        AddAttribute(attributes, name, FInput.ReadUnits(FInput.ReadValue<uint16_t>()));
      }
    }
    if (flags & 2)
      ReadNodeList(ANode, ALevel + 1);
  }

  TBinaryInput& FInput;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// EVYRXMLUnexpectedToken

EVYRXMLUnexpectedToken::EVYRXMLUnexpectedToken(const String& AToken, const String& AText)
    : EVYRXMLDocument(Format(L"Unexpected token was found (\"%s\" in \"%s\")",
          {AToken.empty() ? String(L"#0") : AToken, AText}))
{
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLDateTime

TVYRXMLDateTime TVYRXMLDateTime::Create(TDateTime ADateTime, bool AIsUTC)
{
  TVYRXMLDateTime result;
  DecodeDate(ADateTime, result.Year, result.Month, result.Day);
  // The time is rounded to whole milliseconds before it is split, so the fields agree with one
  // another and a value just under a full second does not lose one.
  int64_t ms = std::llround(TimeOf(ADateTime) * MSecsPerDay);
  // The last half millisecond of a day stays on that day.
  ms = std::min<int64_t>(ms, MSecsPerDay - 1);
  // 45,296,789 ms splits into 789 ms, 56 seconds, 34 minutes and 12 hours: 12:34:56.789.
  result.Millisecond = static_cast<uint16_t>(ms % 1000);
  result.Second = static_cast<uint16_t>(ms / 1000 % 60);
  result.Minute = static_cast<uint16_t>(ms / 60000 % 60);
  result.Hour = static_cast<uint16_t>(ms / 3600000);
  result.IsUTC = AIsUTC;
  return result;
}

// Takes a date, optionally followed by a time, a fraction of a second and a zone. An offset is
// worked into the fields, which then hold UTC: "2024-03-01T01:30:00+02:00" becomes 2024-02-29
// 23:30 with IsUTC set. Without a zone the fields stay as written.
TVYRXMLDateTime TVYRXMLDateTime::Create(const String& AText)
{
  TVYRXMLDateTime result;
  TDateTimeScanner scanner{AText};
  result.Year = scanner.Expect(L'-');
  result.Month = scanner.Expect(L'-');
  // Holds the character that ended the last field. The branches below pass it on, and each part is
  // read only when its own mark is found here.
  int32_t d;
  result.Day = TDateTimeScanner::Field(scanner.Token(d));
  if (d == L'T')
  {
    // Once there is a T, hours, minutes and seconds are required: "T10:20" ends where a colon is
    // expected and raises.
    result.Hour = scanner.Expect(L':');
    result.Minute = scanner.Expect(L':');
    result.Second = TDateTimeScanner::Field(scanner.Token(d));
    if (d == L'.')
    {
      String digits;
      // The digits are kept as text because leading zeros count: as numbers .5 and .05 would both
      // be 5, yet they mean 500 and 50 ms.
      scanner.Token(d, &digits);
      // Only the first digits count; the rest cannot change the rounded millisecond much.
      double fraction = 0;
      double scale = 1;
      for (size_t i = 0; i < digits.size() && i < 18; ++i)
      {
        fraction = fraction * 10 + (digits[i] - L'0');
        scale *= 10;
      }
      // Halves go to the even neighbour; a fraction that rounds up to a whole second keeps 999.
      double ms = std::nearbyint(fraction * 1000 / scale);
      // 0.9996 rounds to 1000, which EncodeTimeOfDay would reject, so it is cut to 999.
      result.Millisecond = static_cast<uint16_t>(std::min(ms, 999.0));
    }
  }
  if (d == L'+' || d == L'-')
  {
    // Taken before the next Token call overwrites d.
    const int64_t sign = d == L'-' ? -1 : 1;
    // Hours or minutes without digits count 0.
    const uint32_t hours = scanner.Token(d);
    uint32_t minutes = 0;
    if (d == L':')
      minutes = scanner.Token(d);
    // The offset is subtracted, because local time east of UTC is ahead of it. The sum is done in
    // 64 bits, so the largest hour number Token can return does not overflow.
    ShiftMinutes(result, -sign * (static_cast<int64_t>(hours) * 60 + minutes));
    result.IsUTC = true;
  }
  if (d == L'Z')
  {
    // Moves past the Z, so that d becomes End when the text stops there.
    scanner.Token(d);
    result.IsUTC = true;
  }
  if (d != TDateTimeScanner::End)
    scanner.Unexpected(d);
  return result;
}

// Joins the fields without a zone conversion and checks their ranges. Parsing alone does not:
// "2024-13-01" without an offset is split without complaint and raises here.
TDateTime TVYRXMLDateTime::ToDateTimeCore() const
{
  return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTimeOfDay(Hour, Minute, Second, Millisecond));
}

// Fields marked as UTC are converted to local time; the others are taken as local already.
TDateTime TVYRXMLDateTime::ToDateTime() const
{
  TDateTime value = ToDateTimeCore();
  return IsUTC ? UTCToLocalDateTime(value) : value;
}

String TVYRXMLDateTime::ToString() const
{
  // The fields are written in their own zone, with the Z as the mark of UTC. Invariant settings
  // keep the separators from following the user's locale, so Create can read the text back.
  String text = FormatDateTime(L"yyyy-mm-dd'T'hh:nn:ss.zzz", ToDateTimeCore(), TFormatSettings::Invariant());
  return IsUTC ? text + L"Z" : text;
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLAttribute

void TVYRXMLAttribute::Assign(TVYRXMLAttribute* ASource)
{
  FName = ASource->FName;
  FValue = ASource->FValue;
}

// Text that is not an integer gives the default instead of raising.
int32_t TVYRXMLAttribute::GetValueAsInteger(int32_t ADefault) const
{
  int32_t value;
  return TryStrToInt(FValue, value) ? value : ADefault;
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLAttributes

TVYRXMLAttribute* TVYRXMLAttributes::Add()
{
  return Add(String(), String());
}

// Appends even when the name exists already; SetValue is the method that replaces. The new
// attribute is the last item, so that is what is returned.
TVYRXMLAttribute* TVYRXMLAttributes::Add(const String& AName, const String& AValue)
{
  AddAttribute(this, AName, AValue);
  return Last();
}

TVYRXMLAttribute* TVYRXMLAttributes::Add(const String& AName, int32_t AValue)
{
  return Add(AName, IntToStr(AValue));
}

void TVYRXMLAttributes::Assign(TVYRXMLAttributes* ASource)
{
  // Clearing would otherwise empty the source before it is copied.
  if (ASource == this)
    return;
  Clear();
  SetCapacity(ASource->Count());
  for (int32_t i = 0; i < ASource->Count(); ++i)
    Add(ASource->Items(i)->Name(), ASource->Items(i)->Value());
}

// The order of attributes does not matter: a="1" b="2" equals b="2" a="1". Equal counts, together
// with a match for each of this list's names, stand in for a search in both directions.
bool TVYRXMLAttributes::Equals(TObject* AObj) const
{
  TVYRXMLAttributes* other = dynamic_cast<TVYRXMLAttributes*>(AObj);
  if (!other || other->Count() != Count())
    return false;
  for (int32_t i = 0; i < Count(); ++i)
  {
    TVYRXMLAttribute* match;
    if (!other->Find(Items(i)->Name(), match) || match->Value() != Items(i)->Value())
      return false;
  }
  return true;
}

int32_t TVYRXMLAttributes::IndexOfName(const String& AName) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (SameName(Items(i)->FName, AName))
      return i;
  return -1;
}

bool TVYRXMLAttributes::Contains(const String& AName) const
{
  return IndexOfName(AName) >= 0;
}

// AAttribute is set to null when nothing is found, so an older pointer does not remain in it.
bool TVYRXMLAttributes::Find(const String& AName, TVYRXMLAttribute*& AAttribute) const
{
  AAttribute = Find(AName);
  return AAttribute != nullptr;
}

TVYRXMLAttribute* TVYRXMLAttributes::Find(const String& AName) const
{
  int32_t index = IndexOfName(AName);
  return index >= 0 ? Items(index) : nullptr;
}

// Attributes already present keep their values; the source only fills in names that are missing.
void TVYRXMLAttributes::MergeWith(TVYRXMLAttributes* ASource)
{
  if (ASource == this)
    return;
  for (int32_t i = 0; i < ASource->Count(); ++i)
    if (!Contains(ASource->Items(i)->Name()))
      SetValue(ASource->Items(i)->Name(), ASource->Items(i)->Value());
}

bool TVYRXMLAttributes::Remove(const String& AName)
{
  int32_t index = IndexOfName(AName);
  if (index < 0)
    return false;
  Delete(index);
  return true;
}

bool TVYRXMLAttributes::Remove(TVYRXMLAttribute* AAttribute)
{
  return TVYRObjectList::Remove(AAttribute) >= 0;
}

// Refuses a name that is taken. This includes a new name that SameName finds equal to the
// attribute's own, so such a change of spelling returns false as well.
bool TVYRXMLAttributes::Rename(const String& AOldName, const String& ANewName)
{
  if (Contains(ANewName))
    return false;
  TVYRXMLAttribute* attribute = Find(AOldName);
  if (!attribute)
    return false;
  attribute->FName = ANewName;
  return true;
}

// An index out of range gives null instead of raising.
TVYRXMLAttribute* TVYRXMLAttributes::GetItem(int32_t AIndex) const
{
  return AIndex >= 0 && AIndex < Count() ? static_cast<TVYRXMLAttribute*>(TVYRObjectList::Items(AIndex)) : nullptr;
}

String TVYRXMLAttributes::GetValue(const String& AName) const
{
  TVYRXMLAttribute* attribute = Find(AName);
  return attribute ? attribute->FValue : String();
}

// The result tells a missing attribute from one with an empty value; AValue is empty in both
// cases. The typed getters rely on this to choose the default.
bool TVYRXMLAttributes::GetValue(const String& AName, String& AValue) const
{
  TVYRXMLAttribute* attribute = Find(AName);
  AValue = attribute ? attribute->FValue : String();
  return attribute != nullptr;
}

String TVYRXMLAttributes::GetValueDef(const String& AName, const String& ADefault) const
{
  TVYRXMLAttribute* attribute = Find(AName);
  return attribute ? attribute->FValue : ADefault;
}

// Replaces the value of the first match or appends a new attribute, so setting a name twice does
// not create a duplicate.
void TVYRXMLAttributes::SetValue(const String& AName, const String& AValue)
{
  if (TVYRXMLAttribute* attribute = Find(AName))
    attribute->FValue = AValue;
  else
    Add(AName, AValue);
}

// The default covers both a missing attribute and text that is not an integer.
int32_t TVYRXMLAttributes::GetValueAsInteger(const String& AName, int32_t ADefault) const
{
  int32_t value;
  String text;
  return GetValue(AName, text) && TryStrToInt(text, value) ? value : ADefault;
}

void TVYRXMLAttributes::SetValueAsInteger(const String& AName, int32_t AValue)
{
  SetValue(AName, IntToStr(AValue));
}

int64_t TVYRXMLAttributes::GetValueAsInt64(const String& AName, int64_t ADefault) const
{
  int64_t value;
  String text;
  return GetValue(AName, text) && TryStrToInt64(text, value) ? value : ADefault;
}

void TVYRXMLAttributes::SetValueAsInt64(const String& AName, int64_t AValue)
{
  SetValue(AName, IntToStr(AValue));
}

// Only a missing attribute gives the default; text that is present goes to StrToFloat with no
// fallback here. The invariant settings match those of the setter, so the decimal separator does
// not depend on the locale.
double TVYRXMLAttributes::GetValueAsDouble(const String& AName, double ADefault) const
{
  String text;
  return GetValue(AName, text) ? StrToFloat(text, TFormatSettings::Invariant()) : ADefault;
}

void TVYRXMLAttributes::SetValueAsDouble(const String& AName, double AValue)
{
  SetValue(AName, FloatToStr(AValue, TFormatSettings::Invariant()));
}

bool TVYRXMLAttributes::GetValueAsBoolean(const String& AName, bool ADefault) const
{
  String text;
  return GetValue(AName, text) ? TVYRXMLConvert::DecodeBoolean(text) : ADefault;
}

void TVYRXMLAttributes::SetValueAsBoolean(const String& AName, bool AValue)
{
  // Written as 1 or 0, not as a word.
  SetValueAsInteger(AName, AValue ? 1 : 0);
}

// A missing attribute means Default, so the three states fit into one optional attribute.
TVYRBoolean TVYRXMLAttributes::GetValueAsBooleanEx(const String& AName) const
{
  String text;
  return GetValue(AName, text) ? TVYRBooleanHelper::From(TVYRXMLConvert::DecodeBoolean(text)) : TVYRBoolean::Default;
}

void TVYRXMLAttributes::SetValueAsBooleanEx(const String& AName, TVYRBoolean AValue)
{
  // Default is stored by removing the attribute, which is how the getter recognises it.
  if (AValue == TVYRBoolean::Default)
    Remove(AName);
  else
    SetValueAsBoolean(AName, AValue == TVYRBoolean::True);
}

// The result is local time. Text that does not parse raises; the default is for a missing
// attribute.
TDateTime TVYRXMLAttributes::GetValueAsDateTime(const String& AName, TDateTime ADefault) const
{
  String text;
  return GetValue(AName, text) ? TVYRXMLDateTime::Create(text).ToDateTime() : ADefault;
}

void TVYRXMLAttributes::SetValueAsDateTime(const String& AName, TDateTime AValue)
{
  // Zero and negative values count as no date and remove the attribute.
  if (AValue <= 0)
  {
    Remove(AName);
    return;
  }
  String text;
  try
  {
    // Stored as UTC with a Z, so reading converts it back to the local time of the machine that
    // reads it.
    text = TVYRXMLDateTime::Create(LocalDateTimeToUTC(AValue), true).ToString();
  }
  catch (const Exception&)
  {
    // A local time the system cannot convert is kept as it is, without the UTC mark.
    text = TVYRXMLDateTime::Create(AValue, false).ToString();
  }
  SetValue(AName, text);
}

// A missing attribute reaches the conversion as an empty string; there is no default to pass.
TRect TVYRXMLAttributes::GetValueAsRect(const String& AName) const
{
  return vyStringToRect(GetValue(AName));
}

void TVYRXMLAttributes::SetValueAsRect(const String& AName, const TRect& AValue)
{
  SetValue(AName, vyRectToString(AValue));
}

TSize TVYRXMLAttributes::GetValueAsSize(const String& AName) const
{
  return vyStringToSize(GetValue(AName));
}

void TVYRXMLAttributes::SetValueAsSize(const String& AName, const TSize& AValue)
{
  SetValue(AName, vySizeToString(AValue));
}

// The type attribute decides how the value is read. Without it, or with an unknown type, the
// result is Null even when the value attribute exists.
Variant TVYRXMLAttributes::GetValueAsVariant(const String& AName) const
{
  String type;
  if (!GetValue(AName + TypeSuffix, type))
    return Null();
  if (type == L"Int32")
    return Variant(GetValueAsInteger(AName, 0));
  if (type == L"Float")
    return Variant(GetValueAsDouble(AName, 0));
  if (type == L"String")
    return Variant(GetValue(AName));
  // Both spellings are accepted on reading; SetValueAsVariant writes Int64.
  if (type == L"Int64" || type == L"Int34")
    return Variant(static_cast<long long>(GetValueAsInt64(AName, 0)));
  if (type == L"Bool")
    return Variant(GetValueAsBoolean(AName, false));
  if (type == L"Date")
    return VarFromDateTime(GetValueAsDateTime(AName, 0));
  return Null();
}

void TVYRXMLAttributes::SetValueAsVariant(const String& AName, const Variant& AValue)
{
  const String typeName = AName + TypeSuffix;
  // The mask leaves the base type and drops flags such as array and by-reference.
  TVarType type = AValue.VarType() & varTypeMask;
  const Char* typeText;
  switch (type)
  {
    // Empty and Null both remove the two attributes, so either reads back as Null.
    case varEmpty:
    case varNull:
      Remove(AName);
      Remove(typeName);
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      SetValueAsInteger(AName, AValue.AsInteger());
      typeText = L"Int32";
      break;
    case varSingle:
    case varDouble:
    case varCurrency:
      SetValueAsDouble(AName, AValue.AsDouble());
      typeText = L"Float";
      break;
    case varDate:
      // A date of 0 removes the value attribute while the type is still written below; the getter
      // then falls back to its default of 0 and gives the same date.
      SetValueAsDateTime(AName, AValue.AsDate());
      typeText = L"Date";
      break;
    case varOleStr:
    case varString:
    case varUString:
      SetValue(AName, AValue.AsString());
      typeText = L"String";
      break;
    case varBoolean:
      SetValueAsBoolean(AName, AValue.AsBoolean());
      typeText = L"Bool";
      break;
    // An unsigned 32-bit number such as 4,000,000,000 does not fit a signed Int32, so it is stored
    // with the 64-bit type.
    case varLongWord:
    case varInt64:
      SetValueAsInt64(AName, AValue.AsInt64());
      typeText = L"Int64";
      break;
    default:
      // Raised before an attribute is touched, so an unsupported type leaves the old value and
      // type in place.
      throw EVYRXMLArgumentException(Format(L"Unsupported Variant Type (%d)", {static_cast<int32_t>(type)}));
  }
  SetValue(typeName, typeText);
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLNode

TVYRXMLNode::TVYRXMLNode(TVYRXMLNode* AParent) : FAttributes(New<TVYRXMLAttributes>()), FParent(AParent)
{
}

// Only a node whose AfterConstruction raised (a document whose load failed) gets here with its
// attributes and children; Free releases them in BeforeDestruction.
TVYRXMLNode::~TVYRXMLNode()
{
  TVYRXMLNode::Clear();
  if (FAttributes)
    FAttributes->Free();
}

void TVYRXMLNode::BeforeDestruction()
{
  // Takes the node out of its parent's list without freeing it again, so the list keeps no pointer
  // to a dead node. Children freed by Clear have no parent by then and skip this search.
  if (FParent && FParent->FNodes)
    FParent->FNodes->Extract(this);
  FParent = nullptr;
  // Runs when the method is left, even by an exception, so the attributes are released although
  // freeing the children failed.
  TLeaveGuard freeAttributes([this] { FreeAndNil(FAttributes); });
  Clear();
  TObject::BeforeDestruction();
}

TVYRXMLNode* TVYRXMLNode::Add(const String& AName)
{
  TVYRXMLNode* node = New<TVYRXMLNode>(this);
  node->FNodeName = AName;
  AttachChild(node);
  return node;
}

// Takes ownership of ANode: it is freed when the list cannot take it. The list is made with the
// first child, so leaf nodes have none.
void TVYRXMLNode::AttachChild(TVYRXMLNode* ANode)
{
  SubNodesNeeded();
  TFreeGuard<TVYRXMLNode> guard(ANode);
  FNodes->Add(ANode);
  guard.Release();
}

// Makes this node a deep copy of the source's name, value, attributes and children. Its own place
// under its parent does not change.
void TVYRXMLNode::Assign(TVYRXMLNode* ASource)
{
  if (ASource == this)
    return;
  // True for a source at any depth below this node, not just a direct child.
  if (IsChild(ASource))
  {
    // Clear would free the source: copy it out first.
    TVYRXMLNode* copy = New<TVYRXMLNode>(nullptr);
    TFreeGuard<TVYRXMLNode> guard(copy);
    copy->Assign(ASource);
    Assign(copy);
    return;
  }
  Clear();
  FAttributes->Assign(ASource->FAttributes);
  // The child is added without a name because its own Assign sets it along with the rest.
  for (int32_t i = 0; i < ASource->Count(); ++i)
    Add(String())->Assign(ASource->Nodes(i));
  FNodeName = ASource->FNodeName;
  FNodeValue = ASource->FNodeValue;
}

// Frees the children and keeps the name, the value and the attributes.
void TVYRXMLNode::Clear()
{
  TVYRObjectList* nodes = FNodes;
  if (!nodes)
    return;
  // Detached first, so the node already counts as childless while its children are being
  // destroyed.
  FNodes = nullptr;
  // The children no longer look for themselves in the list, so clearing stays linear.
  for (int32_t i = 0; i < nodes->Count(); ++i)
    static_cast<TVYRXMLNode*>(nodes->Items(i))->FParent = nullptr;
  nodes->Free();
}

// Children must match in order and node names exactly, while attributes may be in another order.
// The class must be the same too, so a document does not equal a plain node with the same content.
bool TVYRXMLNode::Equals(TObject* AObj) const
{
  if (!AObj || AObj->ClassType() != ClassType())
    return false;
  const TVYRXMLNode* other = static_cast<const TVYRXMLNode*>(AObj);
  if (!FAttributes->Equals(other->FAttributes) || FNodeName != other->FNodeName || FNodeValue != other->FNodeValue ||
      Count() != other->Count())
    return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Nodes(i)->Equals(other->Nodes(i)))
      return false;
  return true;
}

TVYRXMLNode* TVYRXMLNode::GetNode(int32_t AIndex) const
{
  return AIndex >= 0 && AIndex < Count() ? static_cast<TVYRXMLNode*>(FNodes->Items(AIndex)) : nullptr;
}

bool TVYRXMLNode::GetEmpty() const
{
  return FAttributes->Count() == 0 && Count() == 0 && FNodeValue.empty();
}

// Searches the parent's list, so the cost grows with the number of siblings. A node without a
// parent gives -1.
int32_t TVYRXMLNode::GetIndex() const
{
  return FParent && FParent->FNodes ? FParent->FNodes->IndexOf(const_cast<TVYRXMLNode*>(this)) : -1;
}

void TVYRXMLNode::SetIndex(int32_t AValue)
{
  if (FParent && FParent->FNodes)
    FParent->FNodes->ChangePlace(GetIndex(), AValue);
}

int32_t TVYRXMLNode::GetNodeValueAsInteger() const
{
  return StrToIntDef(FNodeValue, 0);
}

void TVYRXMLNode::SetNodeValueAsInteger(int32_t AValue)
{
  FNodeValue = IntToStr(AValue);
}

// Moves the node with its subtree; a move that CanSetParent refuses does nothing and raises
// nothing. With a null parent the node is detached, and from then on no list frees it, so the
// caller has to.
void TVYRXMLNode::SetParent(TVYRXMLNode* ANewParent)
{
  if (!CanSetParent(ANewParent))
    return;
  if (FParent && FParent->FNodes)
    FParent->FNodes->Extract(this);
  FParent = nullptr;
  if (ANewParent)
  {
    FParent = ANewParent;
    ANewParent->SubNodesNeeded();
    ANewParent->FNodes->Add(this);
  }
}

// Looks at direct children and returns the first match.
TVYRXMLNode* TVYRXMLNode::FindNode(const String& AName) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (SameName(Nodes(i)->FNodeName, AName))
      return Nodes(i);
  return nullptr;
}

bool TVYRXMLNode::FindNode(const String& AName, TVYRXMLNode*& ANode) const
{
  ANode = FindNode(AName);
  return ANode != nullptr;
}

// Follows the path one name per level. With ACanCreate missing steps are added: for the path a, b
// under a node that has just a, the existing a is used and b is created in it. An empty path gives
// null, not this node.
TVYRXMLNode* TVYRXMLNode::FindNode(const TVYRXMLNodePath& APath, bool ACanCreate)
{
  if (APath.empty())
    return nullptr;
  TVYRXMLNode* node = this;
  for (const String& name : APath)
  {
    TVYRXMLNode* child = node->FindNode(name);
    if (!child)
    {
      if (!ACanCreate)
        return nullptr;
      child = node->Add(name);
    }
    node = child;
  }
  return node;
}

bool TVYRXMLNode::FindNode(const TVYRXMLNodePath& APath, TVYRXMLNode*& ANode, bool ACanCreate)
{
  ANode = FindNode(APath, ACanCreate);
  return ANode != nullptr;
}

// Tests the direct children before going deeper, so a match among them wins over one in an earlier
// child's subtree. After that the subtrees are searched in order. ANode is null when nothing
// matches.
bool TVYRXMLNode::FindNode(TVYRXMLNode*& ANode, const TVYRXMLNodeFindProc& AProc, bool ARecursive) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (AProc(Nodes(i)))
    {
      ANode = Nodes(i);
      return true;
    }
  if (ARecursive)
    for (int32_t i = 0; i < Count(); ++i)
      if (Nodes(i)->FindNode(ANode, AProc, true))
        return true;
  ANode = nullptr;
  return false;
}

void TVYRXMLNode::Enum(const TVYRXMLNodeEnumProc& AProc, bool ARecursive)
{
  // EAbort ends this node's enumeration, its children's subtrees included; the parent's goes on
  // with its next child.
  try
  {
    // The count is read again on each pass, so children that AProc appends are visited too. The
    // subtrees follow once this level is done.
    for (int32_t i = 0; i < Count(); ++i)
      AProc(Nodes(i));
    if (ARecursive)
      for (int32_t i = 0; i < Count(); ++i)
        Nodes(i)->Enum(AProc, true);
  }
  catch (const EAbort&)
  {
  }
}

void TVYRXMLNode::Enum(const TVYRXMLNodePath& APath, const TVYRXMLNodeEnumProc& AProc)
{
  // A path that does not exist means AProc is not called; nothing is created.
  if (TVYRXMLNode* node = FindNode(APath, false))
    node->Enum(AProc, false);
}

// A missing node and a node without a value both give an empty string.
String TVYRXMLNode::NodeValueByName(const String& AName) const
{
  TVYRXMLNode* node = FindNode(AName);
  return node ? node->FNodeValue : String();
}

String TVYRXMLNode::NodeValueByName(const TVYRXMLNodePath& APath)
{
  TVYRXMLNode* node = FindNode(APath, false);
  return node ? node->FNodeValue : String();
}

int32_t TVYRXMLNode::NodeValueByNameAsInteger(const String& AName) const
{
  TVYRXMLNode* node = FindNode(AName);
  return node ? node->GetNodeValueAsInteger() : 0;
}

// Null after the last sibling, by the range check in GetNode. The index is searched for on each
// call, so walking a long list this way costs quadratic time.
TVYRXMLNode* TVYRXMLNode::NextSibling() const
{
  return FParent ? FParent->GetNode(GetIndex() + 1) : nullptr;
}

TVYRXMLNode* TVYRXMLNode::PrevSibling() const
{
  int32_t index = GetIndex();
  return FParent && index > 0 ? FParent->GetNode(index - 1) : nullptr;
}

void TVYRXMLNode::Sort(TListSortCompare ACompare)
{
  if (FNodes)
    FNodes->Sort(ACompare);
}

// Walks up from ANode, so it answers for descendants at any depth. A node is not its own child,
// and null gives false.
bool TVYRXMLNode::IsChild(TVYRXMLNode* ANode) const
{
  for (TVYRXMLNode* node = ANode ? ANode->FParent : nullptr; node; node = node->FParent)
    if (node == this)
      return true;
  return false;
}

// Keeps the tree free of cycles: a node cannot go below itself or one of its descendants. Its
// present parent is refused because nothing would change, while null passes, to detach the node.
bool TVYRXMLNode::CanSetParent(TVYRXMLNode* ANewParent) const
{
  return ANewParent != this && (!ANewParent || ANewParent != FParent) && !IsChild(ANewParent);
}

void TVYRXMLNode::SubNodesNeeded()
{
  // The list owns its items, so freeing it frees the children.
  if (!FNodes)
    FNodes = New<TVYRObjectList>(true);
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLDocumentFormatSettings

TVYRXMLDocumentFormatSettings TVYRXMLDocumentFormatSettings::Text(bool AFirst, bool AAutoIndents,
    bool ANewLineOnAttributes)
{
  TVYRXMLDocumentFormatSettings result;
  result.Reserved = AFirst;
  result.NewLineOnAttributes = ANewLineOnAttributes;
  result.AutoIndents = AAutoIndents;
  // A nonzero TextMode makes SaveToStream write text; zero selects the binary form.
  result.TextMode = 1;
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRXMLDocument

TVYRXMLDocument::TVYRXMLDocument() : TVYRXMLNode(nullptr)
{
}

// Notes the name and leaves loading to AfterConstruction, when the object is complete. The
// separate flag means an empty name is still treated as a request to load.
TVYRXMLDocument::TVYRXMLDocument(const String& AFileName)
    : TVYRXMLNode(nullptr), FPendingFileName(AFileName), FLoadPendingFile(true)
{
}

// The stream is kept as a plain pointer until AfterConstruction reads it, and is not freed here.
TVYRXMLDocument::TVYRXMLDocument(TStream* AStream) : TVYRXMLNode(nullptr), FPendingStream(AStream)
{
}

// The two sources treat failure differently: a file that cannot be loaded leaves an empty
// document, while errors from a stream reach the caller.
void TVYRXMLDocument::AfterConstruction()
{
  TVYRXMLNode::AfterConstruction();
  if (FLoadPendingFile)
  {
    FLoadPendingFile = false;
    try
    {
      LoadFromFile(FPendingFileName);
    }
    catch (const Exception&)
    {
      // Drops the nodes read before the failure, so no half-loaded tree remains.
      Clear();
    }
    FPendingFileName.clear();
  }
  else if (TStream* stream = FPendingStream)
  {
    FPendingStream = nullptr;
    LoadFromStream(stream);
  }
}

void TVYRXMLDocument::BeforeDestruction()
{
  Clear();
  TVYRXMLNode::BeforeDestruction();
}

// Holds the tree to one root unless several are allowed. Loading adds its top-level nodes through
// here too, so it is bound by the same rule.
TVYRXMLNode* TVYRXMLDocument::Add(const String& AName)
{
  if (Count() > 0 && !FAllowMultipleRoots)
    throw EVYRXMLDocument(L"Only one Root available");
  return TVYRXMLNode::Add(AName);
}

void TVYRXMLDocument::LoadFromFile(const String& AFileName, TEncoding* AEncoding)
{
  TStream* stream;
  // A file that cannot be opened empties the document without an error.
  if (!StreamCreateReader(AFileName, stream))
  {
    Clear();
    return;
  }
  TFreeGuard<TStream> guard(stream);
  LoadFromStream(stream, AEncoding);
}

void TVYRXMLDocument::LoadFromResource(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResourceName, AResourceType));
  LoadFromStream(stream.Get(), nullptr);
}

void TVYRXMLDocument::LoadFromString(const AnsiString& AText)
{
  TFreeGuard<TVYRAnsiStringStream> stream(New<TVYRAnsiStringStream>(AText));
  LoadFromStream(stream.Get(), nullptr);
}

void TVYRXMLDocument::LoadFromStream(TStream* AStream, TEncoding* AEncoding)
{
  Clear();
  // Fewer than four bytes cannot hold a signature, and the shortest element, <a/>, takes four
  // characters. The document stays empty.
  if (AStream->Size() - AStream->Position() < 4)
    return;
  char magic[4];
  AStream->ReadBuffer(magic, 4);
  if (std::memcmp(magic, "SXML", 4) == 0)
    TVYRBinaryXMLParser::Parse(this, AStream);
  else if (std::memcmp(magic, "BXML", 4) == 0)
    TVYRLegacyBinaryXMLParser::Parse(this, AStream);
  else
  {
    // Gives the four bytes back, since for text they belong to the document. The stream must
    // therefore be able to seek.
    AStream->Seek(-4, soCurrent);
    LoadText(AStream, AEncoding);
  }
}

void TVYRXMLDocument::LoadText(TStream* AStream, TEncoding* AEncoding)
{
  TVYRXMLReaderSettings settings = TVYRXMLReaderSettings::Default();
  settings.CheckCharacters = false;
  settings.Encoding = AEncoding;
  settings.IgnoreComments = true;
  settings.IgnoreWhitespace = true;
  // Prefixed names stay whole, so "xml:space" arrives as one attribute name.
  settings.SupportNamespaces = false;
  // Fragment lets the reader accept more than one top-level element, in step with the check in
  // Add.
  if (FAllowMultipleRoots)
    settings.ConformanceLevel = TVYRXMLConformanceLevel::Fragment;
  TFreeGuard<TVYRXMLReader> reader(settings.CreateReader(AStream));
  // The node being filled. It goes down at a start tag and back up at an end tag, with the
  // document itself as the outermost level.
  TVYRXMLNode* current = this;
  // xml:space of every open element: without namespaces the reader does not take the
  // attribute apart, so the document keeps the contexts itself.
  std::vector<bool> preserve{false};
  // A malformed text ends the load with what was read before the fault: the reader's errors
  // end the loop, the document's own ("Only one Root available") propagate.
  auto read = [&]() -> bool {
    try
    {
      return reader->Read();
    }
    catch (const Exception&)
    {
      return false;
    }
  };
  while (read())
    switch (reader->GetNodeType())
    {
      case TVYRXMLNodeType::Element:
        if (current)
        {
          // Asked before the loop below moves the reader on to the attributes.
          bool empty = reader->IsEmptyElement();
          TVYRXMLNode* node = current->Add(reader->GetName());
          current = node;
          // An element takes over the setting of its parent unless it has an xml:space of its own.
          bool space = preserve.back();
          while (reader->MoveToNextAttribute())
          {
            AddAttribute(node->Attributes(), reader->GetName(), reader->GetValue());
            if (reader->GetName() == L"xml:space")
              space = vyTrim(reader->GetValue()) == L"preserve";
          }
          // An empty element has no end tag to step back on, so the parent becomes current again
          // at once and nothing is pushed.
          if (empty)
            current = node->Parent();
          else
            preserve.push_back(space);
        }
        break;
      case TVYRXMLNodeType::Text:
      case TVYRXMLNodeType::CDATA:
      case TVYRXMLNodeType::SignificantWhitespace:
        if (current)
        {
          String text;
          try
          {
            // GetText completes the value first.
            text = reader->GetText();
          }
          catch (const Exception&)
          {
            return;
          }
          // A run sets the value instead of adding to it, so in <a>x<b/>y</a> the last run, y, is
          // what stays.
          current->SetNodeValue(preserve.back() ? reader->GetValue() : vyTrim(text));
        }
        break;
      case TVYRXMLNodeType::EndElement:
        if (current)
          current = current->Parent();
        // The bottom entry stands for the document and is kept, so back() has something to return.
        if (preserve.size() > 1)
          preserve.pop_back();
        break;
      default:
        break;
    }
}

void TVYRXMLDocument::SaveToFile(const String& AFileName, const TVYRXMLDocumentFormatSettings& ASettings)
{
  TFreeGuard<TStream> stream(StreamCreateWriter(AFileName));
  SaveToStream(stream.Get(), ASettings);
}

void TVYRXMLDocument::SaveToStream(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings)
{
  TVYRXMLBuilder* builder;
  if (ASettings.TextMode == 0)
    builder = New<TVYRBinaryXMLBuilder>(AStream, ASettings);
  else
    builder = New<TVYRTextXMLBuilder>(AStream, ASettings);
  TFreeGuard<TVYRXMLBuilder> guard(builder);
  builder->Build(this);
}

// ---------------------------------------------------------------------------------------------
// TVYRBinaryXMLBuilder

TVYRBinaryXMLBuilder::TVYRBinaryXMLBuilder(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings)
    : TVYRXMLBuilder(AStream, ASettings), FNames(New<TVYRStringIndexes>())
{
}

TVYRBinaryXMLBuilder::~TVYRBinaryXMLBuilder()
{
  FNames->Free();
}

// Writes the signature, an 8-byte length, the nodes and then the name table. The names are known
// only once the nodes are written, so the table comes last, and the length lets the parser jump to
// it. The stream must be able to seek.
void TVYRBinaryXMLBuilder::Build(TVYRXMLDocument* ADocument)
{
  FStream->WriteBuffer("SXML", 4);
  int64_t lengthPosition = FStream->Position();
  int64_t length = 0;
  FStream->WriteBuffer(&length, 8);
  WriteNodeList(ADocument);
  // Position does not count bytes still in the buffer, so they must be written before it is asked.
  FlushBuffer();
  int64_t end = FStream->Position();
  // The 8 bytes of the length field do not count: with the field at 4 and the end at 112 the
  // length is 100.
  length = end - lengthPosition - 8;
  FStream->SetPosition(lengthPosition);
  FStream->WriteBuffer(&length, 8);
  // Back to the end, or the name table would overwrite the nodes.
  FStream->SetPosition(end);
  WriteUInt(static_cast<uint32_t>(FNameList.size()));
  for (const String& name : FNameList)
  {
    AnsiString bytes = WideToMultiByte(name, CP_ACP);
    // The length counts bytes in the ANSI code page, as ReadAnsi expects, not characters.
    WriteUInt(static_cast<uint32_t>(bytes.size()));
    FBuffer.insert(FBuffer.end(), bytes.begin(), bytes.end());
  }
  FlushBuffer();
}

// Numbers the names in order of first use: a, b, a gives 0, 1, 0. The map finds the index and the
// list keeps the order for the table, so both must grow together.
uint32_t TVYRBinaryXMLBuilder::NameIndex(const String& AName)
{
  int32_t index;
  if (FNames->TryGetValue(AName, index))
    return static_cast<uint32_t>(index);
  index = static_cast<int32_t>(FNameList.size());
  FNames->Add(AName, index);
  FNameList.push_back(AName);
  return static_cast<uint32_t>(index);
}

void TVYRBinaryXMLBuilder::WriteNodeList(TVYRXMLNode* AParent)
{
  WriteUInt(static_cast<uint32_t>(AParent->Count()));
  for (int32_t i = 0; i < AParent->Count(); ++i)
    WriteNode(AParent->Nodes(i));
}

void TVYRBinaryXMLBuilder::WriteNode(TVYRXMLNode* ANode)
{
  WriteUInt(NameIndex(ANode->NodeName()));
  TVYRXMLAttributes* attributes = ANode->Attributes();
  // The flags say which parts follow. An empty part is left out and costs no length byte.
  uint8_t flags = (ANode->Count() > 0 ? 2 : 0) | (attributes->Count() > 0 ? 1 : 0) | (ANode->NodeValue().empty() ? 0 : 4);
  FBuffer.push_back(flags);
  if (flags & 4)
    WriteString(ANode->NodeValue());
  if (flags & 1)
  {
    WriteUInt(static_cast<uint32_t>(attributes->Count()));
    for (int32_t i = 0; i < attributes->Count(); ++i)
    {
      WriteUInt(NameIndex(attributes->Items(i)->Name()));
      WriteString(attributes->Items(i)->Value());
    }
  }
  if (flags & 2)
    WriteNodeList(ANode);
  // Checked after a node and its children, so the buffer can grow past this size when a single
  // value is large.
  if (FBuffer.size() >= 65536)
    FlushBuffer();
}

// The length counts UTF-16 units, not bytes, matching ReadUnits.
void TVYRBinaryXMLBuilder::WriteString(const String& AText)
{
  WriteUInt(static_cast<uint32_t>(AText.size()));
  const uint8_t* units = reinterpret_cast<const uint8_t*>(AText.data());
  FBuffer.insert(FBuffer.end(), units, units + AText.size() * sizeof(Char));
}

// Seven bits per byte, lowest first, with the top bit set while more follow. 300 is written as AC
// 02: the low seven bits 0x2C with the mark, then 300 >> 7 = 2.
void TVYRBinaryXMLBuilder::WriteUInt(uint32_t AValue)
{
  while (AValue >= 0x80)
  {
    FBuffer.push_back(static_cast<uint8_t>(AValue | 0x80));
    AValue >>= 7;
  }
  FBuffer.push_back(static_cast<uint8_t>(AValue));
}

void TVYRBinaryXMLBuilder::FlushBuffer()
{
  if (!FBuffer.empty())
    FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FBuffer.clear();
}

// ---------------------------------------------------------------------------------------------
// Binary parsers

void TVYRBinaryXMLParser::Parse(TVYRXMLDocument* ADocument, TStream* AStream)
{
  TBinaryInput input(AStream);
  int64_t length = input.ReadValue<int64_t>();
  int64_t nodesPosition = input.Position();
  // Also keeps the position computed from the length within the stream, so the sum cannot
  // overflow.
  if (length < 0 || length > input.Remaining())
    throw EReadError(L"Invalid binary XML: the node list length points outside the data");
  // The name table lies behind the nodes but must be read first, because the nodes refer to names
  // by index.
  input.Seek(nodesPosition + length);
  uint32_t count = input.ReadUInt();
  std::vector<String> names;
  // Every name takes at least its length byte.
  names.reserve(static_cast<size_t>(input.Reservable(count, 1)));
  for (uint32_t i = 0; i < count; ++i)
    names.push_back(input.ReadAnsi(input.ReadUInt()));
  input.Seek(nodesPosition);
  // The nodes lie within the length written before them.
  input.SetLimit(nodesPosition + length);
  TSXMLReader(input, names).ReadNodeList(ADocument, 1);
  input.Finish();
}

void TVYRLegacyBinaryXMLParser::Parse(TVYRXMLDocument* ADocument, TStream* AStream)
{
  // There is no length and no name table here: the nodes begin right after the signature and are
  // read in one pass.
  TBinaryInput input(AStream);
  TBXMLReader(input).ReadNodeList(ADocument, 1);
  input.Finish();
}

// ---------------------------------------------------------------------------------------------
// TVYRTextXMLBuilder

TVYRTextXMLBuilder::TVYRTextXMLBuilder(TStream* AStream, const TVYRXMLDocumentFormatSettings& ASettings)
    : TVYRXMLBuilder(AStream, ASettings), FIndent(ASettings.AutoIndents)
{
  TVYRXMLWriterSettings settings = TVYRXMLWriterSettings::Default();
  settings.CheckCharacters = false;
  settings.CheckWellFormed = false;
  // A CR in a value goes out as a reference: written as it is, reading would make it a LF.
  settings.NewLineHandling = TVYRXMLNewLineHandling::Entitize;
  settings.NewLineOnAttributes = ASettings.NewLineOnAttributes;
  // Set from the same option as FIndent, by which WriteNode decides where a value goes; the two
  // must agree.
  settings.Indent = ASettings.AutoIndents;
  FWriter = TVYRXMLWriter::Create(AStream, settings);
}

TVYRTextXMLBuilder::~TVYRTextXMLBuilder()
{
  // Only when construction stopped after the writer was made (Free has taken it already).
  if (FWriter)
    FWriter->Free();
}

void TVYRTextXMLBuilder::BeforeDestruction()
{
  // Freeing the writer writes what it still holds; a failure there raises from Free.
  FreeAndNil(FWriter);
  TVYRXMLBuilder::BeforeDestruction();
}

void TVYRTextXMLBuilder::Build(TVYRXMLDocument* ADocument)
{
  FWriter->WriteStartDocument(TVYRXMLStandalone::Omit);
  for (int32_t i = 0; i < ADocument->Count(); ++i)
    WriteNode(ADocument->Nodes(i), false);
  FWriter->WriteEndDocument();
  // Close writes the rest now, so a failed write raises here instead of being lost in Free.
  FWriter->Close();
}

// APreserve is this call's own copy: a change made here reaches the children but not the siblings.
// The order is fixed: attributes, then value and children, then the end tag.
void TVYRTextXMLBuilder::WriteNode(TVYRXMLNode* ANode, bool APreserve)
{
  FWriter->WriteStartElement(ANode->NodeName());
  TVYRXMLAttributes* attributes = ANode->Attributes();
  bool spaceGiven = false;
  for (int32_t i = 0; i < attributes->Count(); ++i)
  {
    const String& name = attributes->Items(i)->Name();
    FWriter->WriteAttributeString(name, attributes->Items(i)->Value());
    if (name.size() == XmlSpaceName.size() && name == XmlSpaceName)
    {
      spaceGiven = true;
      // The node's own attribute overrides what it inherited, so a value other than preserve
      // switches it off for this subtree.
      APreserve = vyTrim(attributes->Items(i)->Value()) == L"preserve";
    }
  }
  const String& value = ANode->NodeValue();
  // Loading trims a value (of the characters up to the blank) unless xml:space="preserve" is in
  // force, so a value with such a character at either end asks for it.
  if (!APreserve && !spaceGiven && !value.empty() && (value.front() <= L' ' || value.back() <= L' '))
  {
    // Must come before content is written, while the start tag is still open. An xml:space already
    // present prevents this, as a second one would be a duplicate attribute.
    FWriter->WriteAttributeString(String(XmlSpaceName), L"preserve");
    APreserve = true;
  }
  // Where blanks count, the reader still drops a run of nothing but white space (a CDATA section
  // is kept), and the indentation in front of a child would join the value's run: such a value
  // comes after the children, right before the end tag, where nothing is indented.
  const bool white = APreserve && !value.empty() && IsXmlWhiteSpace(value);
  const bool valueLast = APreserve && !white && FIndent && ANode->Count() > 0;
  if (!value.empty() && !valueLast)
  {
    // A value of two blanks goes out as a CDATA section; as ordinary text the reader would drop
    // it.
    if (APreserve && white)
      FWriter->WriteCData(value);
    else
      FWriter->WriteString(value);
  }
  for (int32_t i = 0; i < ANode->Count(); ++i)
    WriteNode(ANode->Nodes(i), APreserve);
  // Loading keeps the last run of text, so a value written after the children is the one read
  // back.
  if (valueLast)
    FWriter->WriteString(value);
  FWriter->WriteEndElement();
}
