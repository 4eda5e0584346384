/*
 * Holds a settings file in memory as an ordered list of sections, each a list of raw "key=value"
 * lines. Typed reads and writes convert to and from text and end in the section's ReadStringEx and
 * WriteString, which find the line by key hash and decode or escape its value. The file finds a
 * section through a hash table after trying the one found last. A change in a section reaches the
 * file's Changed, which marks the model modified and raises the event unless an update is open.
 * UpdateFile saves a modified model, but not over a file that failed to load.
 */
#include "VYR.FileFormats.INI.h"
#include "VYR.Hashes.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cwchar>

VYR_IMPLEMENT_CLASS(TVYRIniFileSection, TVYRStringList)
VYR_IMPLEMENT_CLASS(TVYRIniFile, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRSyncSafeIniFile, TVYRIniFile)

namespace
{
// WriteStrings stores the number of items under this key; ReadStrings takes its absence to mean
// that the section holds plain lines.
constexpr const Char* CountKey = L"Count";


// Keeps the hash of a line's key in the item's object field, so that Find can compare numbers
// before text. The result is a number and not an address, so it must not be used as an object; 0
// means that no hash has been stored yet.
TObject* HashSlot(uint32_t AHash)
{
  return reinterpret_cast<TObject*>(static_cast<uintptr_t>(AHash));
}

uint32_t SlotHash(TObject* ASlot)
{
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ASlot));
}

// The exact comparison comes first and spares the costlier one when both names are spelled alike.
// Both texts must hold at least ALength units.
bool SameName(const Char* A, const Char* B, int32_t ALength)
{
  return std::wmemcmp(A, B, static_cast<size_t>(ALength)) == 0 || vyCompareStrings(A, B, ALength, ALength, true) == 0;
}

// A value holding a line break (CR, LF, U+2028) would end its line on reload, and the rest would
// become lines, keys or sections of their own. Such a value is stored as \"...": a backslash and
// a quote, the text with \\, \r, \n and \u2028 standing for a backslash and the breaks, and a
// closing quote; a value in that form is unescaped when read. Every other value keeps its bytes:
// one that has the form by chance is escaped as well, so it reads back as it was written.
constexpr Char LineSeparator = 0x2028;

// The shortest form is backslash, quote, quote, which stands for an empty text. With a minimum of
// two, the opening quote would also pass for the closing one.
bool IsEscapedForm(const Char* AText, size_t ALength)
{
  return ALength >= 3 && AText[0] == L'\\' && AText[1] == L'"' && AText[ALength - 1] == L'"';
}

bool NeedsEscape(const String& AValue)
{
  for (Char c : AValue)
    if (c == L'\r' || c == L'\n' || c == LineSeparator)
      return true;
  return IsEscapedForm(AValue.data(), AValue.size());
}

// Backslashes are doubled, so within the stored text a single one starts an escape. The three
// units a, line feed, b become the seven units \"a\nb" and stay on one line.
String EscapeValue(const String& AValue)
{
  String text;
  text.reserve(AValue.size() + 8);
  text.append(L"\\\"");
  for (Char c : AValue)
    switch (c)
    {
    case L'\\':
      text.append(L"\\\\");
      break;
    case L'\r':
      text.append(L"\\r");
      break;
    case L'\n':
      text.append(L"\\n");
      break;
    case LineSeparator:
      text.append(L"\\u2028");
      break;
    default:
      text.append(1, c);
      break;
    }
  text.append(1, L'"');
  return text;
}

// An escape the writer never makes (a file edited by hand) stays as it is.
String UnescapeValue(const Char* AText, size_t ALength)
{
  // The body lies between the two opening units and the closing quote, hence the 2 and the 3. The
  // caller must have tested IsEscapedForm: a shorter text would make the length wrap around.
  const Char* body = AText + 2;
  const size_t length = ALength - 3;
  String text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i)
  {
    const Char c = body[i];
    // A backslash at the very end of the body has no partner and is kept as it is.
    if (c != L'\\' || i + 1 == length)
    {
      text.append(1, c);
      continue;
    }
    const Char next = body[i + 1];
    uint8_t digits[2];
    if (next == L'\\' || next == L'r' || next == L'n')
    {
      text.append(1, next == L'r' ? L'\r' : next == L'n' ? L'\n' : L'\\');
      ++i;
    }
    else if (next == L'u' && i + 5 < length && TVYRHexcode::Decode(body[i + 2], body[i + 3], digits[0]) &&
        TVYRHexcode::Decode(body[i + 4], body[i + 5], digits[1]))
    {
      text.append(1, static_cast<Char>(digits[0] << 8 | digits[1]));
      i += 5;
    }
    else
      text.append(1, c);
  }
  return text;
}

String EncodeValue(const String& AValue)
{
  return NeedsEscape(AValue) ? EscapeValue(AValue) : AValue;
}

// The value of a line from AStart on.
String DecodeValue(const String& ALine, size_t AStart)
{
  // A line such as "key=" has AStart equal to its size; the length is then 0 and the value comes
  // out empty.
  const size_t length = ALine.size() - std::min(AStart, ALine.size());
  if (IsEscapedForm(ALine.data() + AStart, length))
    return UnescapeValue(ALine.data() + AStart, length);
  return ALine.substr(AStart);
}

// A key holding the separator or a line break, or starting with "[", would read back as another
// key or as a section header, and a section name holding a line break would end its header: they
// are refused rather than stored.
bool HoldsLineBreak(const String& AText)
{
  return AText.find_first_of(L"\r\n\u2028") != String::npos;
}

void CheckKey(const String& AKey, Char ASeparator)
{
  if (HoldsLineBreak(AKey) || AKey.find(ASeparator) != String::npos || (!AKey.empty() && AKey[0] == L'['))
    throw EArgumentException(Format(L"The key \"%s\" cannot be stored in a settings file", {AKey}));
}

void CheckSectionName(const String& AName)
{
  if (HoldsLineBreak(AName))
    throw EArgumentException(Format(L"The section name \"%s\" cannot be stored in a settings file", {AName}));
}

bool FileExists(const String& AFileName)
{
  return GetFileAttributesW(vyLongPath(AFileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Frees a file writer whose last block may fail to reach the disk: the error goes on, and the
// second Free gives the block up and closes the file.
void FreeWriter(TStream* AStream)
{
  // Stays false when the first Free raises, which is the one case in which the guard frees again.
  bool freed = false;
  TLeaveGuard again([&] {
    if (!freed)
      AStream->Free();
  });
  AStream->Free();
  freed = true;
}

// Puts ASource in ATarget's place: moved there when ATarget does not exist, else through the
// system's replace, which keeps the previous file as ABackup when one is named. False (with
// the reason in the last error) when that fails; ATarget is then untouched.
bool ReplaceTargetFile(const String& ASource, const String& ATarget, const String& ABackup)
{
  // A settings file is saved with its attributes cleared; a failed replace gives them back.
  uint32_t attributes = 0;
  const bool exists = vyFileGetAttr(ATarget, attributes);
  if (exists)
    vyFileSetAttr(ATarget, FILE_ATTRIBUTE_NORMAL);
  // An earlier backup that is read-only would stop the replace from keeping the new one.
  if (!ABackup.empty())
    vyFileSetAttr(ABackup, FILE_ATTRIBUTE_NORMAL);
  if (vyReplaceFile(ASource, ATarget, ABackup))
    return true;
  if (exists)
  {
    // Restoring the attributes may overwrite the last error, so the reason of the failed replace
    // is kept and put back for the caller.
    const DWORD error = GetLastError();
    vyFileSetAttr(ATarget, attributes);
    SetLastError(error);
  }
  return false;
}


} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRIniFileSection

TVYRIniFileSection::TVYRIniFileSection(const String& AName) : FName(AName)
{
}

// The comparison is exact, so a change of case alone counts as a rename. A refused name raises
// before anything is changed. The hash is set to 0, meaning none, because it belonged to the old
// name.
void TVYRIniFileSection::SetName(const String& AName)
{
  if (AName == FName)
    return;
  CheckSectionName(AName);
  FName = AName;
  FNameHash = 0;
  if (FOwner)
    FOwner->SectionsChanged();
  Changed();
}

// Computes the hash anew even when one is stored; GetSection relies on this when it rebuilds its
// index.
uint32_t TVYRIniFileSection::CalculateNameHash()
{
  FNameHash = ElfHash(FName, true);
  return FNameHash;
}

// Searches from the top, so the first of several lines with the same key wins. A line added
// without a hash gets one the first time a search passes it. A matching hash is confirmed against
// the text, since different keys can share one.
int32_t TVYRIniFileSection::Find(const String& AKey)
{
  const int32_t count = Count();
  // The empty key would find the lines without "=".
  if (count == 0 || AKey.empty())
    return -1;
  const uint32_t hash = ElfHash(AKey, true);
  const int32_t keyLength = static_cast<int32_t>(AKey.size());
  const Char separator = NameValueSeparator();
  TVYRStringListItem* items = List();
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRStringListItem& item = items[i];
    uint32_t lineHash = SlotHash(item.FObject);
    // A key that really hashes to 0 is hashed again at each search; this costs time but finds the
    // same line.
    if (lineHash == 0)
    {
      const size_t pos = item.FString.find(separator);
      // A line without a separator has no key and cannot match.
      if (pos == String::npos)
        continue;
      lineHash = ElfHash(item.FString.data(), static_cast<int32_t>(pos), true);
      item.FObject = HashSlot(lineHash);
    }
    // The size test has to come before the unit after the key is read. That unit must be the
    // separator: for the key Width, the line "WidthMax=3" has an M there.
    if (lineHash == hash && item.FString.size() > AKey.size() && item.FString[AKey.size()] == separator &&
        SameName(item.FString.data(), AKey.data(), keyLength))
      return i;
  }
  return -1;
}

bool TVYRIniFileSection::Delete(const String& AKey)
{
  const int32_t index = Find(AKey);
  // The qualified call reaches the base class's delete by index, not this method, which takes a
  // key.
  return index >= 0 && TVYRStringList::Delete(index);
}

String TVYRIniFileSection::ReadString(const String& AKey, const String& ADefault)
{
  String value;
  if (ReadStringEx(AKey, value))
    return value;
  return ADefault;
}

// A missing key clears AValue and gives false, while a key with nothing after the separator gives
// an empty value and true.
bool TVYRIniFileSection::ReadStringEx(const String& AKey, String& AValue)
{
  const int32_t index = Find(AKey);
  if (index < 0)
  {
    AValue.clear();
    return false;
  }
  // The key in the line found is as long as AKey, so the value follows it and the separator: in
  // "Left=10" it starts at 5.
  AValue = DecodeValue(Item(index).FString, AKey.size() + 1);
  return true;
}

String TVYRIniFileSection::GetValueFromName(const String& AKey)
{
  return ReadString(AKey, String());
}

// Any number other than 0 counts as true. A text that is no number, such as "yes", gives the
// default.
bool TVYRIniFileSection::ReadBool(const String& AKey, bool ADefault)
{
  return ReadInt32(AKey, ADefault ? 1 : 0) != 0;
}

int32_t TVYRIniFileSection::ReadInt32(const String& AKey, int32_t ADefault)
{
  String text;
  int32_t value;
  // The value is used only when the conversion succeeded; otherwise it was never set and ADefault
  // is returned.
  return ReadStringEx(AKey, text) && TryStrToInt(text, value) ? value : ADefault;
}

int64_t TVYRIniFileSection::ReadInt64(const String& AKey, int64_t ADefault)
{
  String text;
  int64_t value;
  return ReadStringEx(AKey, text) && TryStrToInt64(text, value) ? value : ADefault;
}

double TVYRIniFileSection::ReadFloat(const String& AKey, double ADefault)
{
  String text;
  if (!ReadStringEx(AKey, text))
    return ADefault;
  double value;
  // WriteFloat uses the invariant format, so that is tried first. The second attempt takes numbers
  // written with the current format settings, for instance with a decimal comma.
  if (TryStrToFloat(text, value, InvariantFormatSettings) || TryStrToFloat(text, value, FormatSettings))
    return value;
  return ADefault;
}

TColor TVYRIniFileSection::ReadColor(const String& AKey, TColor ADefault)
{
  String text;
  if (!ReadStringEx(AKey, text))
    return ADefault;
  int32_t parts[3] = {};
  const int32_t count = vyExplodeStringAsIntegerArray(text, L',', parts, 3);
  if (count == 0)
    return ADefault;
  // A single number is the color value as it stands. Otherwise the numbers are red, green and
  // blue, each cut to 8 bits: "255,128,0" gives 255 + 128 * 256 = 33023.
  if (count == 1)
    return parts[0];
  return (parts[0] & 0xFF) | (parts[1] & 0xFF) << 8 | (parts[2] & 0xFF) << 16;
}

TRect TVYRIniFileSection::ReadRect(const String& AKey, const TRect& ADefault)
{
  String text;
  // The default stands in for a missing key alone; a text that is there goes to vyStringToRect
  // however it is formed.
  return ReadStringEx(AKey, text) ? vyStringToRect(text) : ADefault;
}

TSize TVYRIniFileSection::ReadSize(const String& AKey)
{
  String text;
  return ReadStringEx(AKey, text) ? vyStringToSize(text) : TSize();
}

bool TVYRIniFileSection::ReadStream(const String& AKey, TStream* AStream)
{
  String text;
  // Two hexadecimal digits make one byte, so an odd number of digits is rejected along with a
  // missing or empty value.
  if (!ReadStringEx(AKey, text) || text.empty() || text.size() % 2 != 0)
    return false;
  // Decoded whole before anything is written, so bad text leaves the stream as it was.
  TBytes bytes(text.size() / 2);
  // "0A1F" gives the bytes 0x0A and 0x1F; a single bad digit rejects the whole value.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!TVYRHexcode::Decode(text[2 * i], text[2 * i + 1], bytes[i]))
      return false;
  // The bytes go in at the stream's current position, after which the stream is set back to 0 for
  // the caller.
  AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  AStream->SetPosition(0);
  return true;
}

// Stores the value as one whole line. An existing key keeps its place in the section but takes the
// spelling of AKey; a new key goes to the end. CheckKey runs first, so a refused key raises with
// the section unchanged.
void TVYRIniFileSection::WriteString(const String& AKey, const String& AValue)
{
  CheckKey(AKey, NameValueSeparator());
  const uint32_t hash = ElfHash(AKey, true);
  String text;
  if (NeedsEscape(AValue))
    text.append(AKey).append(1, NameValueSeparator()).append(EscapeValue(AValue));
  else
  {
    text.reserve(AKey.size() + 1 + AValue.size());
    text.append(AKey).append(1, NameValueSeparator()).append(AValue);
  }
  const int32_t index = Find(AKey);
  if (index < 0)
  {
    AddLine(text, hash);
    return;
  }
  // The base version is called because this class's SetString clears the hash, which is already
  // known here and stored right after.
  TVYRStringList::SetString(index, text);
  Item(index).FObject = HashSlot(hash);
}

// A value equal to the default is not stored, and an older line for the key is deleted, so a later
// read with the same default still returns that value. The overloads for numbers and booleans
// follow the same rule.
void TVYRIniFileSection::WriteString(const String& AKey, const String& AValue, const String& ADefault)
{
  if (AValue == ADefault)
    Delete(AKey);
  else
    WriteString(AKey, AValue);
}

void TVYRIniFileSection::WriteInt32(const String& AKey, int32_t AValue)
{
  WriteString(AKey, IntToStr(AValue));
}

void TVYRIniFileSection::WriteInt32(const String& AKey, int32_t AValue, int32_t ADefault)
{
  if (AValue == ADefault)
    Delete(AKey);
  else
    WriteInt32(AKey, AValue);
}

void TVYRIniFileSection::WriteInt64(const String& AKey, int64_t AValue)
{
  WriteString(AKey, IntToStr(AValue));
}

void TVYRIniFileSection::WriteInt64(const String& AKey, int64_t AValue, int64_t ADefault)
{
  if (AValue == ADefault)
    Delete(AKey);
  else
    WriteInt64(AKey, AValue);
}

void TVYRIniFileSection::WriteBool(const String& AKey, bool AValue)
{
  WriteInt32(AKey, AValue ? 1 : 0);
}

void TVYRIniFileSection::WriteBool(const String& AKey, bool AValue, bool ADefault)
{
  if (AValue == ADefault)
    Delete(AKey);
  else
    WriteBool(AKey, AValue);
}

void TVYRIniFileSection::WriteFloat(const String& AKey, double AValue)
{
  WriteString(AKey, FloatToStr(AValue, InvariantFormatSettings));
}

void TVYRIniFileSection::WriteColor(const String& AKey, TColor AColor)
{
  // System colors are resolved to plain RGB first, so the file holds a fixed color. The parts go
  // out in the order in which ReadColor takes them: 33023 becomes "255,128,0".
  const int32_t rgb = ColorToRGB(AColor);
  WriteString(AKey, Format(L"%d,%d,%d", {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF}));
}

void TVYRIniFileSection::WriteRect(const String& AKey, const TRect& AValue)
{
  WriteString(AKey, vyRectToString(AValue));
}

void TVYRIniFileSection::WriteSize(const String& AKey, const TSize& AValue)
{
  WriteString(AKey, vySizeToString(AValue));
}

void TVYRIniFileSection::WriteStream(const String& AKey, TStream* AStream)
{
  WriteString(AKey, TVYRHexcode::Encode(AStream));
}

void TVYRIniFileSection::BeginUpdate()
{
  ++FUpdateCount;
}

// The end of the outermost update raises Changed whether or not a line was touched. A surplus call
// is ignored, so the count cannot go below 0.
void TVYRIniFileSection::EndUpdate()
{
  if (FUpdateCount > 0 && --FUpdateCount == 0)
    Changed();
}

// The caller's object is dropped because that field holds the key hash here. With null in it, Find
// computes the hash when it gets to the line.
void TVYRIniFileSection::Insert(int32_t AIndex, const String& S, TObject*, IUnknown* AInterface)
{
  TVYRStringList::Insert(AIndex, S, nullptr, AInterface);
}

void TVYRIniFileSection::SetString(int32_t AIndex, const String& S)
{
  if (!IsValid(AIndex))
    return;
  // The new text may have another key, so the old hash must go; otherwise Find would skip the line
  // or test it for the wrong key.
  Item(AIndex).FObject = nullptr;
  TVYRStringList::SetString(AIndex, S);
}

void TVYRIniFileSection::Changed()
{
  if (FUpdateCount == 0 && FOnChange)
    FOnChange(this);
}

void TVYRIniFileSection::AddLine(const String& AText, uint32_t AHash)
{
  // Calls the base Insert, as this class's own would discard the hash. AHash must be the hash of
  // the key in AText, or 0 to leave it to Find.
  TVYRStringList::Insert(Count(), AText, HashSlot(AHash));
}

// Takes a line as it was read, with or without a separator; the key is hashed later, when Find
// passes the line.
void TVYRIniFileSection::AddLine(const Char* ABuffer, int32_t ALength)
{
  AppendItem(ABuffer, ALength);
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TVYRIniFile

TVYRIniFile::TVYRIniFile() : FEncoding(TEncoding::Unicode()), FSections(New<TVYRObjectListOf<TVYRIniFileSection>>(true))
{
}

// Only notes the name. The file is read in AfterConstruction, which lets a derived class load in
// its own way.
TVYRIniFile::TVYRIniFile(const String& AFileName, bool AAutoSave) : TVYRIniFile()
{
  FFileName = AFileName;
  FAutoSave = AAutoSave;
}

TVYRIniFile::~TVYRIniFile()
{
  FLastFoundSection = nullptr;
  FreeAndNil(FSections);
}

void TVYRIniFile::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  if (!FFileName.empty())
    LoadFromFile(FFileName);
}

void TVYRIniFile::BeforeDestruction()
{
  // Saves while the object is still whole; in the destructor the members of a derived class would
  // already be gone.
  if (FAutoSave)
    UpdateFile();
  TVYRUnknownObject::BeforeDestruction();
}

// Reading

String TVYRIniFile::ReadString(const String& ASection, const String& AKey, const String& ADefault)
{
  String value;
  if (ReadStringEx(ASection, AKey, value))
    return value;
  return ADefault;
}

bool TVYRIniFile::ReadStringEx(const String& ASection, const String& AKey, String& AValue)
{
  if (TVYRIniFileSection* section = GetSection(ASection, false))
    return section->ReadStringEx(AKey, AValue);
  AValue.clear();
  return false;
}

bool TVYRIniFile::ReadBool(const String& ASection, const String& AKey, bool ADefault)
{
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

int32_t TVYRIniFile::ReadInteger(const String& ASection, const String& AKey, int32_t ADefault)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadInt32(AKey, ADefault) : ADefault;
}

int64_t TVYRIniFile::ReadInt64(const String& ASection, const String& AKey, int64_t ADefault)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadInt64(AKey, ADefault) : ADefault;
}

double TVYRIniFile::ReadFloat(const String& ASection, const String& AKey, double ADefault)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadFloat(AKey, ADefault) : ADefault;
}

TColor TVYRIniFile::ReadColor(const String& ASection, const String& AKey, TColor ADefault)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadColor(AKey, ADefault) : ADefault;
}

TRect TVYRIniFile::ReadRect(const String& ASection, const String& AKey, const TRect& ADefault)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadRect(AKey, ADefault) : ADefault;
}

TSize TVYRIniFile::ReadSize(const String& ASection, const String& AKey)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section ? section->ReadSize(AKey) : TSize();
}

bool TVYRIniFile::ReadStream(const String& ASection, const String& AKey, TStream* AStream)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section && section->ReadStream(AKey, AStream);
}

bool TVYRIniFile::ReadObject(const String& ASection, const String& AKey, const TVYRStreamProc& AProc)
{
  try
  {
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    if (!ReadStream(ASection, AKey, stream.Get()) || stream->Size() == 0)
      return false;
    stream->SetPosition(0);
    // An exception from AProc also ends in the handler below and gives false, so AProc may have
    // done part of its work by then.
    AProc(stream.Get());
    return true;
  }
  catch (...)
  {
    // A value that does not read back is as good as a missing one.
    return false;
  }
}

// Reads back what WriteStrings stored, or, when there is no count, takes the section's lines as
// the items. The list is emptied first, so a missing section leaves it empty and gives 0.
int32_t TVYRIniFile::ReadStrings(const String& ASection, TVYRStringList* AList)
{
  TUpdateGuard<TVYRStringList> update(AList);
  AList->Clear();
  TVYRIniFileSection* section = GetSection(ASection, false);
  if (!section)
    return 0;
  String countText;
  if (!section->ReadStringEx(CountKey, countText))
  {
    AList->Append(section->GetDelimitedText(L"\r\n", false));
    return AList->Count();
  }
  int32_t count;
  // A count that is negative or no number is treated as 0, so the list stays empty.
  if (!TryStrToInt(countText, count) || count < 0)
    count = 0;
  // The list cannot have more items than the section has lines: a larger count comes from a
  // damaged file and would only make empty items.
  count = std::min(count, section->Count());
  AList->SetCapacity(count);
  // Items are numbered from 1: a count of 3 reads i1, i2 and i3. A missing number gives an empty
  // item, so the ones after it keep their places.
  for (int32_t i = 1; i <= count; ++i)
    AList->Add(section->ReadString(L"i" + IntToStr(i), String()));
  return AList->Count();
}

int32_t TVYRIniFile::ReadStrings(const String& ASection, TStrings* AList)
{
  // The items are gathered in a list of their own first, so AList is not touched until the section
  // has been read.
  TFreeGuard<TVYRStringList> items(New<TVYRStringList>());
  ReadStrings(ASection, items.Get());
  AList->BeginUpdate();
  TLeaveGuard endUpdate([&] { AList->EndUpdate(); });
  AList->Clear();
  for (int32_t i = 0; i < items->Count(); ++i)
    AList->Add(items->GetString(i));
  return AList->Count();
}

// The names are added behind what AList already holds; it is not cleared, and a missing section
// leaves it as it was.
void TVYRIniFile::ReadKeys(const String& ASection, TVYRStringList* AList)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  if (!section)
    return;
  if (AList->Capacity() < section->Count())
    AList->SetCapacity(section->Count());
  ReadKeys(ASection, [&](const String& AKey) { AList->Add(AKey); });
}

void TVYRIniFile::ReadKeys(const String& ASection, const TVYRIniFileKeyProc& AProc)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  if (!section)
    return;
  for (int32_t i = 0; i < section->Count(); ++i)
  {
    String name = section->GetName(i);
    // Lines that yield no key name are passed over.
    if (!name.empty())
      AProc(name);
  }
}

bool TVYRIniFile::ExistsSection(const String& ASection)
{
  return GetSection(ASection, false) != nullptr;
}

bool TVYRIniFile::ExistsKey(const String& ASection, const String& AKey)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section && section->Exists(AKey);
}

bool TVYRIniFile::IsEmpty()
{
  // Counts sections and not lines: a model with one empty section is not empty, although SaveText
  // would write nothing for it.
  return FSections->Count() == 0;
}

String TVYRIniFile::GetName(int32_t AIndex) const
{
  TVYRIniFileSection* section = GetSectionObj(AIndex);
  return section ? section->Name() : String();
}

TVYRIniFileSection* TVYRIniFile::GetSectionObj(int32_t AIndex) const
{
  // An index out of range gives null, which GetName turns into an empty name.
  return AIndex >= 0 && AIndex < FSections->Count() ? FSections->Items(AIndex) : nullptr;
}

namespace
{
// The first slot of a hash in a table of ASlots (a power of two) slots.
size_t FirstSlot(uint32_t AHash, size_t ASlots)
{
  // The product wraps at 32 bits. The mask works as a modulo only because ASlots is a power of
  // two: with 16 slots the result lies between 0 and 15.
  return static_cast<size_t>(AHash * 0x9E3779B1u) & (ASlots - 1);
}
} // namespace

// Enters a section in a table with linear probing, where a slot holds the section's index plus 1
// and 0 marks a free slot. FSectionHashes must already hold the hashes of all sections up to
// AIndex.
void TVYRIniFile::IndexSection(int32_t AIndex)
{
  // Kept at most half full; a new table takes every section again, in order.
  if (FSectionSlots.size() < 2 * static_cast<size_t>(AIndex + 1))
  {
    // 16 slots serve the indexes 0 to 7. Index 8 needs 18, so the table grows to the power of two
    // from 36 up, which is 64. That is room enough for the nested calls, which therefore do not
    // grow it again.
    FSectionSlots.assign(std::max<size_t>(16, std::bit_ceil(4 * static_cast<size_t>(AIndex + 1))), 0);
    for (int32_t i = 0; i < AIndex; ++i)
      IndexSection(i);
  }
  const size_t mask = FSectionSlots.size() - 1;
  size_t slot = FirstSlot(FSectionHashes[static_cast<size_t>(AIndex)], FSectionSlots.size());
  // The search ends because at least half of the slots are free; the mask leads from the last slot
  // back to the first.
  while (FSectionSlots[slot])
    slot = (slot + 1) & mask;
  FSectionSlots[slot] = AIndex + 1;
}

// Finds a section by name or, with ACreate, appends a new one; without ACreate a missing name
// gives null. It tries the last section found by exact spelling, then by hash and text, and then
// the table. Of several sections with equal names the table yields the first.
TVYRIniFileSection* TVYRIniFile::GetSection(const String& AName, bool ACreate)
{
  const int32_t count = FSections->Count();
  if (count > 0 && FLastFoundSection)
  {
    // Runs of reads in one section name it the same way each time.
    const String& last = FLastFoundSection->Name();
    if (last.size() == AName.size() && std::wmemcmp(last.data(), AName.data(), last.size()) == 0)
      return FLastFoundSection;
  }
  // The hashes go by position in FSections, so they are rebuilt after a change that marked them
  // invalid, or when their number differs from that of the sections.
  if (!FSectionHashesValid || static_cast<int32_t>(FSectionHashes.size()) != count)
  {
    FSectionHashes.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      FSectionHashes[static_cast<size_t>(i)] = FSections->Items(i)->CalculateNameHash();
    FSectionSlots.assign(std::max<size_t>(16, std::bit_ceil(4 * static_cast<size_t>(count))), 0);
    for (int32_t i = 0; i < count; ++i)
      IndexSection(i);
    FSectionHashesValid = true;
  }
  // Names that compare equal have equal hashes, so a section of another hash is another name.
  const uint32_t hash = ElfHash(AName, true);
  if (count > 0 && FLastFoundSection)
  {
    const uint32_t lastHash = FLastFoundSection->NameHash() ? FLastFoundSection->NameHash() : FLastFoundSection->CalculateNameHash();
    if (lastHash == hash && vySameText(FLastFoundSection->Name(), AName))
      return FLastFoundSection;
  }
  // After Clear the table has no slots although the hashes count as valid; probing it then would
  // read outside it.
  if (!FSectionSlots.empty())
  {
    // The sections of one hash lie along its probe sequence in their order in the file.
    const size_t mask = FSectionSlots.size() - 1;
    for (size_t slot = FirstSlot(hash, FSectionSlots.size()); FSectionSlots[slot]; slot = (slot + 1) & mask)
    {
      const int32_t index = FSectionSlots[slot] - 1;
      // Sections with other hashes can lie on the same probe path, so the walk goes on to the
      // first free slot.
      if (FSectionHashes[static_cast<size_t>(index)] != hash)
        continue;
      TVYRIniFileSection* section = FSections->Items(index);
      if (vySameText(section->Name(), AName))
      {
        FLastFoundSection = section;
        return section;
      }
    }
  }
  if (!ACreate)
    return nullptr;
  // Checked only here, as a name that was found needs no check. It raises before a section is
  // made.
  CheckSectionName(AName);
  TFreeGuard<TVYRIniFileSection> section(New<TVYRIniFileSection>(AName));
  section->FNameHash = hash;
  section->FOwner = this;
  section->SetOnChange([this](TVYRIniFileSection* ASender) { SectionChangeHandler(ASender); });
  FSections->Add(section.Get());
  // The hash goes in before IndexSection reads it. The count taken at the start is now the index
  // of the new section.
  FSectionHashes.push_back(hash);
  IndexSection(count);
  // The list has the section now, so the guard must let go of it instead of freeing it.
  return section.Release();
}

String TVYRIniFile::GetSectionData(const String& AName)
{
  // The lines come out as they are stored, so escaped values stay escaped and SetSectionData can
  // take the text back.
  TVYRIniFileSection* section = GetSection(AName, false);
  return section ? section->GetDelimitedText(L"\r\n", false) : String();
}

// Writing

void TVYRIniFile::WriteString(const String& ASection, const String& AKey, const String& AValue)
{
  // The guard joins the creation of the section and the writing of the line into one change event.
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteString(AKey, AValue);
}

void TVYRIniFile::WriteString(const String& ASection, const String& AKey, const String& AValue, const String& ADefault)
{
  if (AValue == ADefault)
    DeleteKey(ASection, AKey);
  else
    WriteString(ASection, AKey, AValue);
}

void TVYRIniFile::WriteInteger(const String& ASection, const String& AKey, int32_t AValue)
{
  WriteString(ASection, AKey, IntToStr(AValue));
}

void TVYRIniFile::WriteInteger(const String& ASection, const String& AKey, int32_t AValue, int32_t ADefault)
{
  if (AValue == ADefault)
    DeleteKey(ASection, AKey);
  else
    WriteInteger(ASection, AKey, AValue);
}

void TVYRIniFile::WriteInt64(const String& ASection, const String& AKey, int64_t AValue)
{
  WriteString(ASection, AKey, IntToStr(AValue));
}

void TVYRIniFile::WriteInt64(const String& ASection, const String& AKey, int64_t AValue, int64_t ADefault)
{
  if (AValue == ADefault)
    DeleteKey(ASection, AKey);
  else
    WriteInt64(ASection, AKey, AValue);
}

void TVYRIniFile::WriteBool(const String& ASection, const String& AKey, bool AValue)
{
  WriteInteger(ASection, AKey, AValue ? 1 : 0);
}

void TVYRIniFile::WriteBool(const String& ASection, const String& AKey, bool AValue, bool ADefault)
{
  if (AValue == ADefault)
    DeleteKey(ASection, AKey);
  else
    WriteBool(ASection, AKey, AValue);
}

void TVYRIniFile::WriteFloat(const String& ASection, const String& AKey, double AValue)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteFloat(AKey, AValue);
}

void TVYRIniFile::WriteColor(const String& ASection, const String& AKey, TColor AColor)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteColor(AKey, AColor);
}

void TVYRIniFile::WriteRect(const String& ASection, const String& AKey, const TRect& AValue)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteRect(AKey, AValue);
}

void TVYRIniFile::WriteSize(const String& ASection, const String& AKey, const TSize& AValue)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteSize(AKey, AValue);
}

void TVYRIniFile::WriteStream(const String& ASection, const String& AKey, TStream* AStream)
{
  WriteString(ASection, AKey, TVYRHexcode::Encode(AStream));
}

void TVYRIniFile::WriteObject(const String& ASection, const String& AKey, const TVYRStreamProc& AProc)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  AProc(stream.Get());
  // When AProc writes nothing, the key keeps whatever value it had.
  if (stream->Size() > 0)
    WriteStream(ASection, AKey, stream.Get());
}

void TVYRIniFile::WriteStrings(const String& ASection, TVYRStringList* AList)
{
  // Copied before anything is cleared: a section is itself a TVYRStringList, so AList may be the
  // very section that is emptied below.
  std::vector<String> items = AList->ToStringArray();
  TUpdateGuard<TVYRIniFile> update(this);
  TVYRIniFileSection* section = GetSection(ASection, true);
  TUpdateGuard<TVYRIniFileSection> sectionUpdate(section);
  section->Clear();
  section->SetCapacity(static_cast<int32_t>(items.size()) + 1);
  // The section is empty: every key is new, so the lines go straight to its end.
  section->AddLine(String(CountKey) + L"=" + IntToStr(static_cast<int64_t>(items.size())), 0);
  // The items a and b end up as the lines Count=2, i1=a and i2=b.
  for (size_t i = 0; i < items.size(); ++i)
    section->AddLine(L"i" + IntToStr(static_cast<int64_t>(i + 1)) + L"=" + EncodeValue(items[i]), 0);
}

void TVYRIniFile::WriteStrings(const String& ASection, TStrings* AList)
{
  TFreeGuard<TVYRStringList> items(New<TVYRStringList>());
  items->Append(AList);
  WriteStrings(ASection, items.Get());
}

void TVYRIniFile::SetSectionData(const String& AName, const String& AText)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(AName, true)->SetText(AText);
}

// Structure

void TVYRIniFile::Clear()
{
  TUpdateGuard<TVYRIniFile> update(this);
  // Both pointers refer to sections that are about to go, so they are dropped before the list is
  // cleared. No hashes at all are correct for no sections, hence the valid mark.
  FLastFoundSection = nullptr;
  FCurrentSection = nullptr;
  FSectionHashes.clear();
  FSectionSlots.clear();
  FSectionHashesValid = true;
  FSections->Clear();
}

bool TVYRIniFile::DeleteKey(const String& ASection, const String& AKey)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  if (!section)
    return false;
  // Opened only once the section is known to exist: ending an update marks the file modified,
  // which a missing section should not do.
  TUpdateGuard<TVYRIniFile> update(this);
  return section->Delete(AKey);
}

bool TVYRIniFile::DeleteSection(const String& AName)
{
  TVYRIniFileSection* section = GetSection(AName, false);
  if (!section)
    return false;
  TUpdateGuard<TVYRIniFile> update(this);
  // The remembered pointers must not outlive the section. The index is given up as well, since
  // later sections move down by one.
  if (FLastFoundSection == section)
    FLastFoundSection = nullptr;
  if (FCurrentSection == section)
    FCurrentSection = nullptr;
  SectionsChanged();
  FSections->Remove(section);
  return true;
}

void TVYRIniFile::RenameKey(const String& ASection, const String& AOldKey, const String& ANewKey)
{
  RenameKey(ASection, AOldKey, ASection, ANewKey);
}

void TVYRIniFile::RenameKey(const String& ASection, const String& AKey, const String& ANewSection, const String& ANewKey)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  if (!section)
    return;
  const int32_t index = section->Find(AKey);
  if (index < 0)
    return;
  // A new name that cannot be stored raises before the old line goes.
  CheckKey(ANewKey, section->NameValueSeparator());
  CheckSectionName(ANewSection);
  TUpdateGuard<TVYRIniFile> update(this);
  // The value is decoded and copied before its line is deleted, because WriteString will escape it
  // again where needed.
  const String value = DecodeValue(section->GetString(index), AKey.size() + 1);
  section->TVYRStringList::Delete(index);
  // The key is written as a new one at the end of its section, so it loses its old place; if the
  // new name is already there, that line takes the value.
  WriteString(ANewSection, ANewKey, value);
}

void TVYRIniFile::RenameSection(const String& AOldName, const String& ANewName)
{
  if (TVYRIniFileSection* section = GetSection(AOldName, false))
    section->SetName(ANewName);
}

void TVYRIniFile::Assign(TVYRIniFile* ASource)
{
  TUpdateGuard<TVYRIniFile> update(this);
  Clear();
  FEncoding = TEncoding::Unicode();
  if (!ASource)
    return;
  // The copy passes through the saved text, which leaves out sections without lines, so those do
  // not arrive here.
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  ASource->SaveToStream(stream.Get(), TEncoding::Unicode());
  stream->SetPosition(0);
  LoadFromStream(stream.Get());
}

void TVYRIniFile::Merge(const String& AFileName, bool AOverwrite)
{
  // Made without automatic saving, so that freeing this temporary model writes nothing back to its
  // file.
  TFreeGuard<TVYRIniFile> source(New<TVYRIniFile>(AFileName, false));
  Merge(source.Get(), AOverwrite);
}

void TVYRIniFile::Merge(TVYRIniFile* ASource, bool AOverwrite)
{
  if (!ASource || ASource == this)
    return;
  TUpdateGuard<TVYRIniFile> update(this);
  for (int32_t i = 0; i < ASource->GetSectionCount(); ++i)
  {
    TVYRIniFileSection* source = ASource->GetSectionObj(i);
    TVYRIniFileSection* target = GetSection(source->Name(), false);
    if (!target)
    {
      // A section this model lacks is taken over as text, including lines that have no key.
      SetSectionData(source->Name(), source->GetDelimitedText(L"\r\n", false));
      continue;
    }
    for (int32_t j = 0; j < source->Count(); ++j)
    {
      const String key = source->GetName(j);
      // Into an existing section go only lines with a key. Without AOverwrite, a key already there
      // keeps its value.
      if (key.empty() || (!AOverwrite && target->Exists(key)))
        continue;
      target->WriteString(key, source->ReadString(key, String()));
    }
  }
}

bool TVYRIniFile::Equals(const TObject* AObj) const
{
  if (AObj == this)
    return true;
  if (!AObj || !AObj->InheritsFrom(TVYRIniFile::StaticClass()))
    return false;
  // Compares what would be saved: the order and spelling of lines count, while file names,
  // encodings and empty sections do not.
  return static_cast<const TVYRIniFile*>(AObj)->SaveText() == SaveText();
}

// Loading and saving

void TVYRIniFile::LoadFromFile(const String& AFileName)
{
  {
    // The guard lives in this inner block so that its end, which sets FModified, comes before the
    // flag is reset below. A file that does not exist leaves an empty model without a failure
    // mark, so a later save can create it.
    TUpdateGuard<TVYRIniFile> update(this);
    Clear();
    TStream* reader = nullptr;
    if (StreamCreateReader(AFileName, reader))
    {
      TFreeGuard<TStream> stream(reader);
      // Stays marked when the read raises.
      const String previous = FLoadFailedFileName;
      FLoadFailedFileName = AFileName;
      LoadFromStream(reader);
      // A success lifts the mark only if it was for this same file. Loading a backup thus keeps
      // the mark of the main file in place.
      FLoadFailedFileName = vySameText(previous, AFileName) ? String() : previous;
    }
    else if (FileExists(AFileName))
      // The file is there but held by another process (or unreadable): saving this empty model
      // over it would lose it.
      FLoadFailedFileName = AFileName;
  }
  FModified = false;
}

void TVYRIniFile::LoadFromStream(TStream* AStream)
{
  TUpdateGuard<TVYRIniFile> update(this);
  Clear();
  TLeaveGuard forgetSection([this] { FCurrentSection = nullptr; });
  TEncoding* detected = nullptr;
  // Read a block at a time: a large settings file is never held whole beside its model.
  TVYRStringList::ReadTextBlocks(AStream, nullptr, detected,
      [&](const Char* ABuffer, int32_t ALength) {
        // A section may run on from one block into the next; FCurrentSection carries it across the
        // calls.
        TVYRStringList::ForEachLine(ABuffer, ALength, [&](int32_t AStart, int32_t ALineLength) { ParseLine(ABuffer + AStart, ALineLength); });
      },
      [&] {
        // Throws away what has been parsed so far, so that the text can be taken again from its
        // start.
        Clear();
        FCurrentSection = nullptr;
      });
  // Remembered for SaveEncoding, which turns a null into UTF-16.
  FEncoding = detected;
}

void TVYRIniFile::LoadFromString(const String& AText)
{
  LoadFromString(AText.data(), static_cast<int32_t>(AText.size()));
}

void TVYRIniFile::LoadFromString(const Char* ABuffer, int32_t ALength)
{
  TUpdateGuard<TVYRIniFile> update(this);
  Clear();
  TLeaveGuard forgetSection([this] { FCurrentSection = nullptr; });
  TVYRStringList::ForEachLine(ABuffer, ALength, [&](int32_t AStart, int32_t ALineLength) { ParseLine(ABuffer + AStart, ALineLength); });
}

// A header makes its section the current one, and other lines are added to that. Lines ahead of
// the first header are dropped, as are empty ones. A header that repeats a name continues the
// section already there.
void TVYRIniFile::ParseLine(const Char* ABuffer, int32_t ALength)
{
  if (ALength <= 0)
    return;
  if (ABuffer[0] == L'[')
  {
    // The last character closes the header, whatever it is.
    FCurrentSection = GetSection(String(ABuffer + 1, static_cast<size_t>(std::max(ALength - 2, 0))), true);
    return;
  }
  if (FCurrentSection)
    FCurrentSection->AddLine(ABuffer, ALength);
}

void TVYRIniFile::LoadFromResource(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResourceName, AResourceType));
  LoadFromStream(stream.Get());
}

// Writes a temporary file beside the target and puts it in the target's place once it is complete,
// so a failure on the way leaves the old file intact. Failures, exceptions included, come back as
// false.
bool TVYRIniFile::SaveToFile(const String& AFileName, TEncoding* AEncoding)
{
  String temporary;
  if (!vyCreateFileBeside(AFileName, temporary))
    return false;
  bool placed = false;
  // Removes the temporary file on each way out that comes before the replace has succeeded.
  TLeaveGuard removeTemporary([&] {
    if (!placed)
      DeleteFileW(vyLongPath(temporary).c_str());
  });
  try
  {
    TStream* writer = nullptr;
    if (!StreamCreateWriter(temporary, writer))
      return false;
    {
      // The inner block ends before the flush and the replace, because the writer has to be closed
      // by then. A failure while closing raises and so prevents the replace.
      TLeaveGuard close([&] { FreeWriter(writer); });
      SaveToStream(writer, AEncoding);
    }
    vyFlushFile(temporary);
    if (!ReplaceTargetFile(temporary, AFileName, String()))
      return false;
  }
  catch (...)
  {
    // The file keeps its old bytes; the caller learns of the failure from the result.
    return false;
  }
  placed = true;
  // The file now holds this model: a failed load of it no longer stands in the way.
  if (vySameText(FLoadFailedFileName, AFileName))
    FLoadFailedFileName.clear();
  return true;
}

void TVYRIniFile::SaveToStream(TStream* AStream)
{
  SaveToStream(AStream, TEncoding::Unicode());
}

void TVYRIniFile::SaveToStream(TStream* AStream, TEncoding* AEncoding)
{
  // UTF-16 little-endian goes out unit for unit (lone surrogates included).
  vySaveString(AStream, SaveText(), !AEncoding || vyIsNativeStringEncoding(AEncoding) ? nullptr : AEncoding, true);
}

String TVYRIniFile::SaveText() const
{
  static constexpr Char Break[] = L"\r\n";
  size_t length = 0;
  const int32_t count = FSections->Count();
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRIniFileSection* section = FSections->Items(i);
    if (section->Count() == 0)
      continue;
    // The 6 are two brackets, the break after the header and the empty line after the section. A
    // section A with the line x=1 takes 1 + 6 + 3 + 2 = 12 units.
    length += section->Name().size() + 6;
    const TVYRStringListItem* items = section->List();
    for (int32_t j = 0; j < section->Count(); ++j)
      length += items[j].FString.size() + 2;
  }
  String text;
  text.reserve(length);
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRIniFileSection* section = FSections->Items(i);
    // Must skip the same sections as the first loop, or the reserved length would not fit the
    // text.
    if (section->Count() == 0)
      continue;
    text.append(1, L'[').append(section->Name()).append(1, L']').append(Break);
    const TVYRStringListItem* items = section->List();
    for (int32_t j = 0; j < section->Count(); ++j)
      text.append(items[j].FString).append(Break);
    text.append(Break);
  }
  return text;
}

TEncoding* TVYRIniFile::SaveEncoding()
{
  if (!FEncoding)
    FEncoding = TEncoding::Unicode();
  const UINT codePage = FEncoding->CodePage();
  // These are the code pages of UTF-16 in its two byte orders, which can hold the text unit for
  // unit, so they need no trial.
  if (codePage == 1200 || codePage == 1201)
    return FEncoding;
  // A code page turns what it lacks into "?", and UTF-8 a lone surrogate into U+FFFD: such a
  // text is kept in UTF-16 from then on.
  const String text = SaveText();
  // The trial encodes the text, decodes it again and compares; any difference means that saving in
  // this encoding would lose something.
  const TBytes bytes = FEncoding->GetBytes(text);
  String back;
  if (!FEncoding->TryGetString(bytes.data(), bytes.size(), back) || back != text)
    FEncoding = TEncoding::Unicode();
  return FEncoding;
}

bool TVYRIniFile::LoadFailed() const
{
  // A mark left by another file does not count, so after a change of file name the model can be
  // saved again.
  return !FLoadFailedFileName.empty() && vySameText(FLoadFailedFileName, FFileName);
}

// Gives true when there is nothing to save. After a failure FModified stays set, so a later call
// tries again.
bool TVYRIniFile::UpdateFile()
{
  if (FFileName.empty())
    return false;
  if (!FModified)
    return true;
  if (LoadFailed() || !SaveToFile(FFileName, SaveEncoding()))
    return false;
  FModified = false;
  return true;
}

// Changes

void TVYRIniFile::Changed()
{
  // Set even while an update is open; only the event waits for its end.
  FModified = true;
  if (FUpdateCount == 0 && FOnChange)
    FOnChange(this);
}

void TVYRIniFile::BeginUpdate()
{
  ++FUpdateCount;
}

void TVYRIniFile::EndUpdate()
{
  // Ending the outermost update calls Changed and so marks the file modified, even if nothing was
  // written in between.
  if (FUpdateCount > 0 && --FUpdateCount == 0)
    Changed();
}

void TVYRIniFile::SectionChangeHandler(TVYRIniFileSection*)
{
  Changed();
}

void TVYRIniFile::SetFileName(const String& AValue)
{
  if (vySameText(AValue, FFileName))
    return;
  // The new file is not read. The model counts as modified, so the next UpdateFile writes it under
  // the new name.
  FFileName = AValue;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TVYRSyncSafeIniFile

void TVYRSyncSafeIniFile::AfterConstruction()
{
  // The plain model's load is replaced, not repeated.
  TVYRUnknownObject::AfterConstruction();
  if (FileName().empty())
    return;
  try
  {
    LoadFromFile(FileName());
  }
  catch (...)
  {
    // A damaged file is as good as none: the backup may help.
    Clear();
  }
  const String backup = FileName() + L".bak";
  // No sections means that the file was missing, damaged or empty; in each of these cases the
  // backup is tried.
  if (GetSectionCount() == 0 && FileExists(backup))
    try
    {
      LoadFromFile(backup);
      // The next save may replace the file that was not read: the replace keeps its bytes as the
      // backup, so nothing is lost, and the file is written again as the model stands.
      ForgetLoadFailure();
    }
    catch (...)
    {
      Clear();
    }
  // Comes last because Clear in the handlers above sets the flag. A model taken from the backup is
  // therefore not written until something changes.
  SetModified(false);
}

bool TVYRSyncSafeIniFile::UpdateFile()
{
  if (FileName().empty())
    return false;
  if (!Modified())
    return true;
  if (LoadFailed())
    return false;
  // For settings.ini the model goes to settings.ini.new first. That file then replaces
  // settings.ini, whose previous content is kept as settings.ini.bak, the file AfterConstruction
  // falls back on.
  const String newName = FileName() + L".new";
  if (!SaveToFile(newName, SaveEncoding()) || !ReplaceTargetFile(newName, FileName(), FileName() + L".bak"))
    return false;
  SetModified(false);
  return true;
}
