/*
 * Reads cue sheet text into one album record and a list of track records, and writes such records
 * back as text. Loading clears the sheet, then the parser takes the text line by line and sends
 * each known command to a handler that fills the current record: the album until the first TRACK,
 * then the newest track. A track begins as a copy of the album, so album lines have to come before
 * the tracks that should inherit them. The builder relies on the same rule and leaves out many
 * track values that equal the album's. It must write the header first and the tracks in order,
 * since it carries the track counter and the last file name along.
 */
#include "JOV.FileFormats.CUE.h"
#include "System.Variants.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.RTTI.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <cmath>

VYR_IMPLEMENT_CLASS_F(TJOVCueSheetItem, TJOVFileInfo, &PlainFactory<TJOVCueSheetItem>)
VYR_IMPLEMENT_CLASS_F(TJOVCueSheet, TObject, &PlainFactory<TJOVCueSheet>)
VYR_IMPLEMENT_CLASS(TJOVCueSheetParser, TObject)
VYR_IMPLEMENT_CLASS(TJOVCueSheetBuilder, TObject)

namespace
{
// Ends a reading once the records hold too much text; caught by the reading loop like any other
// error.
struct TCueBudgetExceeded
{
};

// ExpandFileName tries these from left to right, so when several encodings of an album lie side by
// side, the earliest entry wins.
const Char* const CueExtensions[] = {L".mp3", L".flac", L".ape", L".ogg", L".wv", L".wav", L".m4a"};

// NUL, CR and LF become blanks and double quotes single ones: a value stays on its line and
// inside its quotes.
String QuoteValue(const String& AValue)
{
  // For example, the text Say "Hi" is written as "Say 'Hi'", so the inner quotes cannot end the
  // value early when it is read back.
  String r = AValue;
  for (Char& c : r)
    if (c == 0 || c == L'\r' || c == L'\n')
      c = L' ';
    else if (c == L'"')
      c = L'\'';
  return L"\"" + r + L"\"";
}

// A custom field's text keeps its line: NUL, CR and LF become blanks.
String OneLine(const String& AValue)
{
  String r = AValue;
  for (Char& c : r)
    if (c == 0 || c == L'\r' || c == L'\n')
      c = L' ';
  return r;
}

String TwoDigits(int64_t AValue)
{
  // Pads but does not cut: 7 becomes "07" and 123 stays "123", which lets minutes pass 99.
  String r = IntToStr(AValue);
  return r.size() < 2 ? L"0" + r : r;
}

// Adds up the lengths of the fixed texts and of the custom names and values, as the cost of
// copying the record once.
int64_t RecordTextSize(TJOVFileInfo* AInfo)
{
  int64_t size = 0;
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    size += static_cast<int64_t>(AInfo->GetString(i).size());
  TJOVFileInfoCustomFields* fields = AInfo->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
    size += static_cast<int64_t>(fields->GetItem(i)->Name().size() + fields->GetItem(i)->Value().size());
  return size;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TJOVCueSheetItem

void TJOVCueSheetItem::DoValidateString(int32_t AIndex, String& AValue)
{
  // Comments and lyrics may span several lines, so CR and LF are kept here and just NUL and tab
  // become blanks. HandlerAppend depends on this, as it joins lines with CR LF.
  if (AIndex == fifComment || AIndex == fifLyrics)
  {
    for (Char& c : AValue)
      if (c == 0 || c == L'\t')
        c = L' ';
  }
  else
    TJOVFileInfo::DoValidateString(AIndex, AValue);
}

// ---------------------------------------------------------------------------------------------
// TJOVCueSheet

TJOVCueSheet::TJOVCueSheet()
{
  FAlbumInfo = New<TJOVFileInfo>();
  FItems = New<TVYRObjectListOf<TJOVCueSheetItem>>(true);
}

TJOVCueSheet::TJOVCueSheet(const String& ACueSheetFileName) : TJOVCueSheet()
{
  // The file is not read yet; the request is noted here and AfterConstruction carries it out.
  FPendingLoad = TPendingLoad::CueSheetFile;
  FPendingFileName = ACueSheetFileName;
}

TJOVCueSheet::TJOVCueSheet(const String& AFileName, TJOVFileInfo* AInfo) : TJOVCueSheet()
{
  FPendingLoad = TPendingLoad::FileInfo;
  FPendingFileName = AFileName;
  // The record is borrowed, not copied, and must stay alive until AfterConstruction has read its
  // cue sheet text.
  FPendingInfo = AInfo;
}

void TJOVCueSheet::AfterConstruction()
{
  TObject::AfterConstruction();
  // The request is moved to locals and the fields are reset before loading, so the sheet holds no
  // borrowed record afterwards, even when the load raises.
  const TPendingLoad pending = FPendingLoad;
  FPendingLoad = TPendingLoad::None;
  const String fileName = std::move(FPendingFileName);
  TJOVFileInfo* info = FPendingInfo;
  FPendingInfo = nullptr;
  // New frees the sheet when a load raises (a cue file that cannot be read).
  if (pending == TPendingLoad::CueSheetFile)
    LoadFromCueSheetFile(fileName);
  else if (pending == TPendingLoad::FileInfo)
    LoadFromFileInfo(fileName, info);
}

TJOVCueSheet::~TJOVCueSheet()
{
  FreeAndNil(FItems);
  FreeAndNil(FAlbumInfo);
}

bool TJOVCueSheet::CheckIsFileNameExists(const String& AFileName)
{
  return vyFileExists(AFileName);
}

void TJOVCueSheet::LoadFromCueSheetFile(const String& AFileName)
{
  // The file name is set before the text is parsed, because ExpandFileName resolves the names in
  // FILE lines against the folder of the cue sheet. Clear leaves both fields alone.
  FEmbedded = false;
  FFileName = AFileName;
  LoadFromString(vyLoadString(AFileName, TEncoding::UTF8()));
}

void TJOVCueSheet::LoadFromFileInfo(const String& AFileName, TJOVFileInfo* AInfo)
{
  // Marks the sheet as embedded, which makes the parser ignore FILE lines: the tracks lie inside
  // the audio file that carries the text.
  FEmbedded = true;
  FFileName = AFileName;
  LoadFromString(AInfo->CueSheet());
}

void TJOVCueSheet::LoadFromString(const String& AText)
{
  Clear();
  auto* parser = New<TJOVCueSheetParser>(this);
  TFreeGuard freeParser(parser);
  parser->Parse(AText);
  // Runs after the parse because the number of tracks is known only then.
  CheckTrackTotal();
}

void TJOVCueSheet::SaveToFile(const String& AFileName)
{
  auto* buffer = New<TMemoryStream>();
  TFreeGuard freeBuffer(buffer);
  // The whole text is built in memory before fmCreate empties the target, so an error while
  // building leaves an existing file as it was.
  SaveToStream(buffer, TEncoding::UTF8());
  auto* file = New<TVYRFileStream>(AFileName, fmCreate);
  TFreeGuard freeFile(file);
  file->WriteBuffer(buffer->Memory(), buffer->Size());
}

void TJOVCueSheet::SaveToStream(TStream* AStream, TEncoding* AEncoding)
{
  auto* builder = New<TJOVCueSheetBuilder>(FAlbumInfo, AStream, AEncoding);
  TFreeGuard freeBuilder(builder);
  builder->WriteHeader();
  for (int32_t i = 0; i < GetCount(); ++i)
    builder->WriteTrack(GetItem(i));
}

String TJOVCueSheet::SaveToString()
{
  auto* stream = New<TMemoryStream>();
  TFreeGuard freeStream(stream);
  SaveToStream(stream, TEncoding::Unicode());
  // The stream holds UTF-16, so its byte size is divided by the size of one character to get the
  // length.
  return String(static_cast<const Char*>(stream->Memory()), static_cast<size_t>(stream->Size() / sizeof(Char)));
}

void TJOVCueSheet::Clear()
{
  FAlbumInfo->Clear();
  FItems->Clear();
}

void TJOVCueSheet::Delete(int32_t AIndex)
{
  FItems->Delete(AIndex);
}

void TJOVCueSheet::Assign(TJOVCueSheet* ASheet)
{
  // Without this test, assigning a sheet to itself would clear the tracks before they were copied.
  if (ASheet == this)
    return;
  Clear();
  if (!ASheet)
    return;
  FFileName = ASheet->FFileName;
  FEmbedded = ASheet->FEmbedded;
  FAlbumInfo->Assign(ASheet->FAlbumInfo);
  for (int32_t i = 0; i < ASheet->GetCount(); ++i)
  {
    TJOVCueSheetItem* item = ASheet->GetItem(i);
    AddTrack(item, item->FileName(), item->StartTime);
  }
}

void TJOVCueSheet::AddAlbumInfo(const String& AAlbum, const String& AArtist, const String& AGenre, const String& ADate,
    const String& AComposer, const String& ADisk, const String& AAlbumGain, const String& AAlbumPeak)
{
  FAlbumInfo->Clear();
  FAlbumInfo->SetAlbum(AAlbum);
  FAlbumInfo->SetArtist(AArtist);
  FAlbumInfo->SetGenre(AGenre);
  FAlbumInfo->SetDate(ADate);
  FAlbumInfo->SetComposer(AComposer);
  FAlbumInfo->SetDisk(ADisk);
  FAlbumInfo->SetAlbumGain(AAlbumGain);
  FAlbumInfo->SetAlbumPeak(AAlbumPeak);
}

TJOVCueSheetItem* TJOVCueSheet::AddTrack(TJOVFileInfo* AInfo, const String& AFileName, double AStartTime)
{
  auto* item = New<TJOVCueSheetItem>();
  {
    TFreeGuard freeItem(item);
    item->Assign(AInfo);
    item->SetFileName(AFileName);
    AddCore(item);
    // Until AddCore has put the item in the list, the guard frees it if a step raises; from here
    // on the list owns it. Without the release it would be freed while still listed.
    freeItem.Release();
  }
  SetTimeToLastTrack(AStartTime);
  return item;
}

TJOVCueSheetItem* TJOVCueSheet::AddTrack(TJOVFileInfo* AInfo, double AStartTime)
{
  return AddTrack(AInfo, AInfo->FileName(), AStartTime);
}

TJOVCueSheetItem* TJOVCueSheet::AddCore(TJOVCueSheetItem* AItem)
{
  // The index is taken before the item is added, so it is zero-based and equals the item's place
  // in the list at that moment.
  AItem->TrackIndex = GetCount();
  FItems->Add(AItem);
  return AItem;
}

void TJOVCueSheet::SetTimeToLastTrack(double ATime)
{
  const int32_t count = GetCount();
  if (count == 0)
    return;
  TJOVCueSheetItem* last = GetItem(count - 1);
  last->StartTime = ATime;
  // A track ends where the next one starts, provided both lie in the same file. With starts at 0
  // and 180.5 the first track gets a finish of 180.5; if the file names differ, its finish is left
  // alone.
  if (count >= 2)
  {
    TJOVCueSheetItem* previous = GetItem(count - 2);
    if (vySameText(previous->FileName(), last->FileName()))
      previous->FinishTime = ATime;
  }
}

bool TJOVCueSheet::Find(double ATime, TJOVCueSheetItem*& AItem)
{
  // Returns the first track whose start is less than one second away on either side: 59.5 finds a
  // track at 60, while 59 does not. Without a match AItem becomes null.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (std::fabs(GetItem(i)->StartTime - ATime) < 1)
    {
      AItem = GetItem(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

void TJOVCueSheet::CheckTrackTotal()
{
  const String count = IntToStr(GetCount());
  for (int32_t i = 0; i < GetCount(); ++i)
  {
    TJOVCueSheetItem* item = GetItem(i);
    String total = item->TrackTotal();
    // A total read from the sheet is kept; just the tracks without one get the count.
    item->SetTrackTotal(total.empty() ? count : total);
  }
}

bool TJOVCueSheet::GetIsPartOfSingleAudioFile()
{
  if (GetCount() == 0)
    return false;
  // Embedded sheets skip the comparison of names, as their tracks share the carrying file by
  // definition.
  if (FEmbedded)
    return true;
  const String& first = GetItem(0)->FileName();
  for (int32_t i = 1; i < GetCount(); ++i)
    if (!vySameText(GetItem(i)->FileName(), first))
      return false;
  return true;
}

String TJOVCueSheet::ExpandFileName(const String& AName)
{
  // A name with a colon, such as one with a drive letter, is used as it stands; other names are
  // taken relative to the folder of the cue sheet.
  String name = AName.find(L':') != String::npos ? AName : vyExtractFilePath(FFileName) + AName;
  if (CheckIsFileNameExists(name))
    return name;
  // Sheets often name a file that was later converted, so the extension is replaced first:
  // album.wav also finds album.mp3 or album.flac.
  for (const Char* ext : CueExtensions)
  {
    String candidate = vyChangeFileExt(name, ext);
    if (CheckIsFileNameExists(candidate))
      return candidate;
  }
  // The second pass appends instead, for names without a real extension: "Vol.1 Live" is tried as
  // "Vol.1 Live.mp3", where replacing would have cut it to "Vol.mp3". If nothing exists, the
  // resolved name is returned unchanged.
  for (const Char* ext : CueExtensions)
  {
    String candidate = name + ext;
    if (CheckIsFileNameExists(candidate))
      return candidate;
  }
  return name;
}

double TJOVCueSheet::ParseCueTime(const String& AText)
{
  // Texts under six characters give 0, so "3:25" is not read as a time, while "3:25:00" is.
  if (AText.size() < 6)
    return 0;
  auto number = [](const String& S) -> int64_t {
    int64_t v;
    return vyTryPCharToInt(S.data(), static_cast<int32_t>(S.size()), v) ? v : 0;
  };
  const size_t first = AText.find(L':');
  String minutes = AText.substr(0, first);
  String seconds, frames;
  if (first != String::npos)
  {
    const size_t second = AText.find(L':', first + 1);
    seconds = AText.substr(first + 1, second == String::npos ? String::npos : second - first - 1);
    if (second != String::npos)
      frames = AText.substr(second + 1);
  }
  // A second has 75 frames: "03:25:37" gives 180 + 25 + 37/75, about 205.493. A part that is
  // absent or not a number counts as 0.
  return number(minutes) * 60.0 + number(seconds) + number(frames) / 75.0;
}

// ---------------------------------------------------------------------------------------------
// TJOVCueSheetParser

TJOVCueSheetParser::TJOVCueSheetParser(TJOVCueSheet* ASheet) : FSheet(ASheet)
{
  const String spaces = String(L" \r\n\t") + Char(0);
  FParser = New<TVYRParser>(spaces, L"\"", spaces);
  // A quoted value with blanks must arrive as one token, or commands that read a single token
  // would get just its first word.
  FParser->SetQuotedTextAsSingleTokens(true);

  // Each entry gives the command, the property it fills, whether the value runs to the end of the
  // line (1) or is one token (0), and the handler. The property is looked up by this name at run
  // time, so a misspelt one shows up only when such a line is read. Commands with an empty name
  // have handlers that do not use it.
  RegisterHandler(L"BPM", L"BPM", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"CATALOG", L"Catalog", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"COMMENT", L"Comment", 1, &TJOVCueSheetParser::HandlerAppend);
  RegisterHandler(L"LYRICS", L"Lyrics", 1, &TJOVCueSheetParser::HandlerAppend);
  RegisterHandler(L"LYRICIST", L"Lyricist", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"COMPILATION", L"PartOfCompilation", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"SONGWRITER", L"Composer", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"CONDUCTOR", L"Conductor", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"COPYRIGHTS", L"Copyright", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"DATE", L"Date", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"DISCNUMBER", L"Disk", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"ENCODEDBY", L"EncodedBy", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"FILE", L"", 0, &TJOVCueSheetParser::HandlerFile);
  RegisterHandler(L"GENRE", L"Genre", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"ISRC", L"ISRC", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"URL", L"Link", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"MOOD", L"Mood", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"ORGANIZATION", L"Publisher", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"PERFORMER", L"Artist", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"PUBLISHER", L"Publisher", 1, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"RATING", L"Rating", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"TITLE", L"", 1, &TJOVCueSheetParser::HandlerTitle);
  RegisterHandler(L"TRACK", L"", 0, &TJOVCueSheetParser::HandlerTrack);
  RegisterHandler(L"TRACKTOTAL", L"TrackTotal", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"replaygain_album_gain", L"AlbumGain", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"replaygain_album_peak", L"AlbumPeak", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"replaygain_track_gain", L"TrackGain", 0, &TJOVCueSheetParser::HandlerSet);
  RegisterHandler(L"replaygain_track_peak", L"TrackPeak", 0, &TJOVCueSheetParser::HandlerSet);
}

TJOVCueSheetParser::~TJOVCueSheetParser()
{
  FParser->Free();
}

void TJOVCueSheetParser::RegisterHandler(const String& ACommand, const String& APropName, int32_t ARestOfLine, THandler AHandler)
{
  // Keys are stored in upper case and ParseLine upper-cases what it reads, so commands match in
  // any case, including the lower-case replaygain names.
  THandlerInfo& info = FHandlers[vyUpperCase(ACommand)];
  info.PropName = APropName;
  info.RestOfLine = ARestOfLine;
  info.Handler = AHandler;
}

void TJOVCueSheetParser::Parse(const String& AText)
{
  // Lines go to the album record until HandlerTrack replaces FCurrent.
  FCurrent = FSheet->AlbumInfo();
  FSpent = 0;
  const Char* p = AText.data();
  const Char* const end = p + AText.size();
  try
  {
    while (p < end)
    {
      const Char* lineEnd = p;
      // Stops at CR or LF. Runs of both are skipped below, so CR LF, a lone CR, a lone LF and
      // blank lines all work.
      while (lineEnd < end && *lineEnd != L'\r' && *lineEnd != L'\n')
        ++lineEnd;
      const Char* start = p;
      while (start < lineEnd && (*start == L' ' || *start == L'\t'))
        ++start;
      if (start < lineEnd)
        ParseLine(start, static_cast<int32_t>(lineEnd - start));
      p = lineEnd;
      while (p < end && (*p == L'\r' || *p == L'\n'))
        ++p;
    }
  }
  catch (const TCueBudgetExceeded&)
  {
    // What was read stays.
  }
  catch (const Exception&)
  {
    // A value that does not convert ends the reading; what was read stays.
  }
  catch (const std::exception&)
  {
  }
}

void TJOVCueSheetParser::ParseLine(const Char* ALine, int32_t ALength)
{
  FParser->Initialize(ALine, ALength);
  TVYRParserToken token;
  bool found = false;
  while (FParser->GetToken(token))
    if (!(token.DataLength == 3 && vyCompareTokens(L"REM", token.Data, 3)))
    {
      found = true;
      break;
    }
  if (!found)
    return;
  const String command = vyUpperCase(token.ToString());
  auto it = FHandlers.find(command);
  if (it != FHandlers.end())
  {
    // Remembered for FindProp, which stores its lookup in this entry.
    FCurrentHandler = &it->second;
    (this->*it->second.Handler)(FCurrent, it->second.PropName, it->second.RestOfLine);
    return;
  }
  // Before the first TRACK there is no track to time, so an INDEX line found there falls through
  // and is kept as a custom field.
  if (command == L"INDEX" && FSheet->GetCount() > 0)
  {
    // The name is taken here and not at TRACK, so a FILE line between the two still counts. It
    // must precede SetTimeToLastTrack, which compares the names of the last two tracks.
    FCurrent->SetFileName(FSheet->AlbumInfo()->FileName());
    int64_t number = 0;
    if (FParser->GetToken(token))
      vyTryPCharToInt(token.Data, token.DataLength, number);
    // Indexes 0 and 1 both set the start, and the later line wins: with INDEX 00 at 03:20:00 and
    // INDEX 01 at 03:22:00 the track starts at 202 seconds. Higher indexes mark points inside the
    // track and leave the start alone.
    if (number > 1)
      return;
    String time;
    if (FParser->GetToken(token))
      time = token.ToString();
    FSheet->SetTimeToLastTrack(TJOVCueSheet::ParseCueTime(time));
    return;
  }
  Spend(ALength);
  // An unknown line is kept whole, with any REM, as the name of a custom field with an empty
  // value; WriteCustomFields then writes it back as the same line.
  FCurrent->CustomFields()->Add(vyStringToUtf8(String(ALine, static_cast<size_t>(ALength))), AnsiString());
}

String TJOVCueSheetParser::ReadValue(int32_t ARestOfLine)
{
  TVYRParserToken token;
  // With the flag set, the token ends only at a line break, so an unquoted title of several words
  // is read in full. A missing value gives an empty string.
  bool got = ARestOfLine ? FParser->GetToken(token, L"\r\n") : FParser->GetToken(token);
  return got ? token.ToString() : String();
}

void TJOVCueSheetParser::Spend(int64_t AUnits)
{
  // Callers charge before they store or copy, so the text that would pass the budget is not added.
  // Using up exactly the budget is still allowed.
  FSpent += AUnits;
  if (FSpent > TextBudget)
    throw TCueBudgetExceeded();
}

PPropInfo TJOVCueSheetParser::FindProp(TJOVFileInfo* AInfo, const String& APropName)
{
  // The records are of two classes at most: keep the last lookup with the command.
  THandlerInfo* info = FCurrentHandler;
  // Album and tracks differ in class, so the cached property holds only for the class it was found
  // on. The first track line of a command therefore looks it up again.
  if (info && info->CachedClass == AInfo->ClassType() && info->PropName == APropName)
    return info->CachedProp;
  PPropInfo prop = TRTTI::GetPropInfo(AInfo, APropName);
  if (info && info->PropName == APropName)
  {
    info->CachedClass = AInfo->ClassType();
    info->CachedProp = prop;
  }
  return prop;
}

void TJOVCueSheetParser::HandlerSet(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine)
{
  const String value = ReadValue(ARestOfLine);
  PPropInfo prop = FindProp(AInfo, APropName);
  // Throwing here ends the whole reading, since Parse catches it outside its line loop.
  if (!prop)
    throw EInvalidArgument(L"Property " + APropName + L" does not exist");
  switch (prop->PropType->Kind)
  {
  case tkInteger:
  case tkInt64:
    TRTTI::SetPropValueAsVariant(AInfo, prop, Variant(value));
    break;
  case tkEnumeration:
  {
    int64_t number = 0;
    if (!vyTryPCharToInt(value.data(), static_cast<int32_t>(value.size()), number))
      number = 0;
    // Treated as a yes/no value: "1" and "2" both store 1, while "0", "yes" and an empty value
    // store 0.
    SetOrdProp(AInfo, prop, number != 0 ? 1 : 0);
    break;
  }
  case tkUString:
  case tkWString:
  case tkLString:
  case tkString:
    // An empty value changes nothing, so a track keeps what it copied from the album.
    if (!value.empty())
    {
      Spend(static_cast<int64_t>(value.size()));
      SetStrProp(AInfo, prop, value);
    }
    break;
  default:
    throw EInvalidArgument(L"Invalid property type: " + APropName);
  }
}

void TJOVCueSheetParser::HandlerAppend(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine)
{
  const String value = ReadValue(ARestOfLine);
  PPropInfo prop = FindProp(AInfo, APropName);
  if (!prop)
    throw EInvalidArgument(L"Property " + APropName + L" does not exist");
  // Repeated lines build one text: COMMENT "a" followed by COMMENT "b" gives "a" and "b" joined by
  // CR LF.
  String text = GetStrProp(AInfo, prop);
  if (!text.empty())
    text += L"\r\n";
  text += value;
  // Every append copies the whole text, so the whole text counts.
  Spend(static_cast<int64_t>(text.size()));
  SetStrProp(AInfo, prop, text);
}

void TJOVCueSheetParser::HandlerFile(TJOVFileInfo*, const String&, int32_t)
{
  if (FSheet->Embedded())
    return;
  const String name = ReadValue(0);
  // The album record holds the current file name; the INDEX lines that follow copy it to their
  // tracks.
  FSheet->AlbumInfo()->SetFileName(FSheet->ExpandFileName(name));
  ReadValue(0); // the file's type (WAVE, MP3, ...)
}

void TJOVCueSheetParser::HandlerTitle(TJOVFileInfo* AInfo, const String&, int32_t ARestOfLine)
{
  const String value = ReadValue(ARestOfLine);
  Spend(static_cast<int64_t>(value.size()));
  // The same command names the album before the first TRACK and the track after it.
  if (FSheet->GetCount() == 0)
    AInfo->SetAlbum(value);
  else
    AInfo->SetTitle(value);
}

void TJOVCueSheetParser::HandlerTrack(TJOVFileInfo*, const String&, int32_t)
{
  TJOVFileInfo* album = FSheet->AlbumInfo();
  // Each track starts as a copy of the album: that copy is what the budget guards.
  Spend(RecordTextSize(album) + 1);
  auto* item = New<TJOVCueSheetItem>();
  TFreeGuard freeItem(item);
  item->Assign(album);
  // The copy also holds the album's artist as its own, which a later PERFORMER line replaces; the
  // album artist keeps the original value.
  item->SetAlbumArtist(album->Artist());
  item->SetTrackNumber(ReadValue(0));
  // Unknown lines of the album header belong to the album alone. Left in the copy, they would be
  // written again under each track.
  item->CustomFields()->Clear();
  FSheet->AddCore(item);
  freeItem.Release();
  // The lines that follow now fill this track, up to the next TRACK.
  FCurrent = item;
}

// ---------------------------------------------------------------------------------------------
// TJOVCueSheetBuilder

TJOVCueSheetBuilder::TJOVCueSheetBuilder(TJOVFileInfo* AAlbumInfo, TStream* AStream, TEncoding* AEncoding)
    : FAlbumInfo(AAlbumInfo), FEncoding(AEncoding), FStream(AStream)
{
}

void TJOVCueSheetBuilder::WriteLine(const String& AText)
{
  // Two blanks per level: FILE, TRACK and the header stand at level 0, the lines of a track at
  // level 1.
  String line = String(static_cast<size_t>(FLevel) * 2, L' ') + AText + L"\r\n";
  TBytes bytes = FEncoding->GetBytes(line);
  FStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TJOVCueSheetBuilder::WriteField(const String& ACommand, const String& AValue, bool ARem)
{
  // An empty value writes no line at all. The REM prefix hides a command from strict cue readers,
  // while ParseLine skips it.
  if (!AValue.empty())
    WriteLine((ARem ? L"REM " : L"") + ACommand + L" " + QuoteValue(AValue));
}

void TJOVCueSheetBuilder::WriteMultiLineField(const String& ACommand, const String& AValue)
{
  if (AValue.empty())
    return;
  std::vector<String> lines;
  size_t start = 0;
  // The test is <= so that a text ending in a line break yields a final empty line. "a", CR LF, CR
  // LF, "b" splits into "a", an empty line and "b"; the pair counts as one break.
  while (start <= AValue.size())
  {
    size_t end = AValue.find_first_of(L"\r\n", start);
    if (end == String::npos)
      end = AValue.size();
    lines.push_back(AValue.substr(start, end - start));
    if (end < AValue.size() && AValue[end] == L'\r' && end + 1 < AValue.size() && AValue[end + 1] == L'\n')
      ++end;
    start = end + 1;
  }
  // An empty line is written as one blank, because WriteField would drop it and the text would
  // lose a line when read back.
  for (const String& line : lines)
    WriteField(ACommand, line.empty() ? String(L" ") : line, true);
}

void TJOVCueSheetBuilder::WriteCustomFields(TJOVFileInfo* AInfo)
{
  TJOVFileInfoCustomFields* fields = AInfo->CustomFields();
  for (int32_t i = 0; i < fields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = fields->GetItem(i);
    // Written without quotes or REM, since the name of a field that came from an unknown line
    // already is that line. Line breaks inside would otherwise start new commands.
    String line = OneLine(vyStringFromUtf8(field->Name()));
    const String value = OneLine(vyStringFromUtf8(field->Value()));
    if (!value.empty())
      line += L" " + value;
    WriteLine(line);
  }
}

void TJOVCueSheetBuilder::WriteHeader()
{
  TJOVFileInfo* a = FAlbumInfo;
  WriteField(L"TITLE", a->Album(), false);
  WriteField(L"PERFORMER", a->Artist(), false);
  WriteField(L"SONGWRITER", a->Composer(), false);
  WriteField(L"LYRICIST", a->Lyricist(), false);
  WriteField(L"GENRE", a->Genre(), true);
  WriteField(L"CATALOG", a->Catalog(), false);
  WriteField(L"DATE", a->Date(), true);
  WriteField(L"DISCNUMBER", a->Disk(), true);
  WriteField(L"TRACKTOTAL", a->TrackTotal(), true);
  WriteField(L"PUBLISHER", a->Publisher(), true);
  WriteField(L"COPYRIGHTS", a->Copyright(), true);
  WriteField(L"URL", a->Link(), true);
  WriteField(L"ENCODEDBY", a->EncodedBy(), true);
  WriteField(L"CONDUCTOR", a->Conductor(), true);
  WriteField(L"MOOD", a->Mood(), true);
  if (a->PartOfCompilation())
    WriteField(L"COMPILATION", L"1", true);
  WriteMultiLineField(L"COMMENT", a->Comment());
  WriteMultiLineField(L"LYRICS", a->Lyrics());
  WriteField(L"REPLAYGAIN_ALBUM_GAIN", a->AlbumGain(), true);
  WriteField(L"REPLAYGAIN_ALBUM_PEAK", a->AlbumPeak(), true);
  WriteCustomFields(a);
}

void TJOVCueSheetBuilder::WriteTrack(TJOVCueSheetItem* AItem)
{
  TJOVFileInfo* a = FAlbumInfo;
  FLevel = 0;
  const String& fileName = AItem->FileName();
  // One FILE line serves all following tracks of the same file, so it is written just when the
  // name changes, ignoring case.
  if (!fileName.empty() && !vySameText(fileName, FLastFileName))
  {
    FLastFileName = fileName;
    String type = vyIsOurFileEx(L"*.mp3;", vyExtractFileExt(fileName)) ? L"MP3" : L"WAVE";
    // The folder is left out; on reading, ExpandFileName puts the folder of the cue sheet in
    // front.
    WriteLine(L"FILE " + QuoteValue(vyExtractFileName(fileName)) + L" " + type);
  }
  // Tracks are numbered by the order in which they are written, not by their own track number.
  ++FTrackCounter;
  WriteLine(Format(L"TRACK %s AUDIO", {TwoDigits(FTrackCounter)}));
  FLevel = 1;
  WriteField(L"ISRC", AItem->ISRC(), false);
  // A track without a start (none was read) gets no INDEX line, and reads back the same.
  if (AItem->StartTime >= 0)
  {
    // The reverse of ParseCueTime: 205.4933 splits into 205 seconds, which is 03:25, and 0.4933 *
    // 75, which rounds to 37, giving "03:25:37". There is no hour part, so 3725 seconds begin with
    // "62:05".
    const double whole = std::floor(AItem->StartTime);
    const int64_t seconds = static_cast<int64_t>(whole);
    const int64_t frames = static_cast<int64_t>(std::nearbyint((AItem->StartTime - whole) * 75));
    WriteLine(L"INDEX 01 " + TwoDigits(seconds / 60) + L":" + TwoDigits(seconds % 60) + L":" + TwoDigits(frames));
  }
  WriteField(L"TITLE", AItem->Title(), false);
  // A value equal to the album's is left out here and below, because the parser gives each new
  // track a copy of the album.
  if (AItem->Artist() != a->Artist())
    WriteField(L"PERFORMER", AItem->Artist(), false);
  if (AItem->Composer() != a->Composer())
    WriteField(L"SONGWRITER", AItem->Composer(), false);
  if (AItem->Lyricist() != a->Lyricist())
    WriteField(L"LYRICIST", AItem->Lyricist(), true);
  if (AItem->BPM() > 0)
    WriteField(L"BPM", IntToStr(AItem->BPM()), true);
  if (AItem->Rating() > 0)
    WriteField(L"RATING", IntToStr(AItem->Rating()), true);
  auto differing = [&](const Char* ACommand, int32_t AIndex) {
    if (AItem->GetString(AIndex) != a->GetString(AIndex))
      WriteField(ACommand, AItem->GetString(AIndex), true);
  };
  differing(L"GENRE", fifGenre);
  differing(L"DATE", fifDate);
  differing(L"PUBLISHER", fifPublisher);
  differing(L"URL", fifLink);
  differing(L"COPYRIGHTS", fifCopyright);
  if (AItem->Comment() != a->Comment())
    WriteMultiLineField(L"COMMENT", AItem->Comment());
  if (AItem->Lyrics() != a->Lyrics())
    WriteMultiLineField(L"LYRICS", AItem->Lyrics());
  differing(L"MOOD", fifMood);
  differing(L"ENCODEDBY", fifEncodedBy);
  differing(L"CONDUCTOR", fifConductor);
  // Track gain and peak are written without a comparison, as they belong to the single track.
  WriteField(L"REPLAYGAIN_TRACK_GAIN", AItem->TrackGain(), true);
  WriteField(L"REPLAYGAIN_TRACK_PEAK", AItem->TrackPeak(), true);
  WriteCustomFields(AItem);
}
