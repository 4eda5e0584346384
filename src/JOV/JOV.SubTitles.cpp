/*
 * Holds timed text parts in order of start time and converts them to and from several text
 * formats. Loading runs from file to stream to decoded text; LoadFromText then empties the model,
 * lets the chosen format fill it and sorts the parts. Saving goes the other way, with the format
 * writing into a string builder whose text is stored as UTF-8. Each format is a constant record of
 * function pointers, found by file extension in one shared list. The class constructor function at
 * the end has to run before that lookup can find anything.
 */
#include "JOV.SubTitles.h"
#include "System.Encoding.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <vector>

VYR_IMPLEMENT_CLASS(TJOVSubTitlesPart, TObject)
VYR_IMPLEMENT_CLASS(TJOVSubTitles, TPersistent)

VYR_PUBLISHED_BEGIN(TJOVSubTitles)
  VYR_PROPERTY(Album), VYR_PROPERTY(Creator), VYR_PROPERTY(CreatorApp), VYR_PROPERTY(CreatorAppVersion),
  VYR_PROPERTY(Lyricist), VYR_PROPERTY(Offset), VYR_PROPERTY(Title),
VYR_PUBLISHED_END

namespace
{
// Null before the class constructor function runs and again after the destructor function; the
// repository's methods treat null as an empty list.
std::vector<TJOVSubTitlesFormatClass>* FFormats = nullptr;

// The records are static, so a format is passed around as a plain pointer that nobody frees.
const TJOVSubTitlesFormat LRCRec = {&TJOVSubTitlesFormatLRC::Load, &TJOVSubTitlesFormatLRC::Save,
    &TJOVSubTitlesFormatLRC::GetName, &TJOVSubTitlesFormatLRC::GetExt};
const TJOVSubTitlesFormat SRTRec = {&TJOVSubTitlesFormatSRT::Load, &TJOVSubTitlesFormatSRT::Save,
    &TJOVSubTitlesFormatSRT::GetName, &TJOVSubTitlesFormatSRT::GetExt};
const TJOVSubTitlesFormat TXTRec = {&TJOVSubTitlesFormatTXT::Load, &TJOVSubTitlesFormatTXT::Save,
    &TJOVSubTitlesFormatTXT::GetName, &TJOVSubTitlesFormatTXT::GetExt};

// A decimal number of digits only, no larger than the 32-bit range; an empty text is none.
bool ReadNumber(const Char* ABegin, const Char* AEnd, int64_t& AValue)
{
  if (ABegin >= AEnd)
    return false;
  int64_t v = 0;
  for (const Char* p = ABegin; p < AEnd; ++p)
  {
    if (*p < L'0' || *p > L'9')
      return false;
    v = v * 10 + (*p - L'0');
    // Tested after every digit, so v stays far below the 64-bit limit however long the run of
    // digits is.
    if (v > INT32_MAX)
      return false;
  }
  // Written only on success; on failure the caller's variable keeps what it held, so callers test
  // the result or set a default.
  AValue = v;
  return true;
}

// Pads with zeros on the left but never cuts: 5 to two digits gives "05", while 125 stays "125".
String PadNumber(int64_t AValue, size_t ADigits)
{
  String r = IntToStr(AValue);
  if (r.size() < ADigits)
    r.insert(0, ADigits - r.size(), L'0');
  return r;
}

String Crlf()
{
  return L"\r\n";
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Parts

TJOVSubTitlesPart::TJOVSubTitlesPart(const String& AText, int32_t AStartTime, int32_t AFinishTime)
    : StartTime(AStartTime), Text(vyRemoveChar(AText, L'\u200B')), FinishTime(AFinishTime)
{
}

// Both ends count as inside, and a negative finish means the part has no end. Where one part
// finishes at 1000 and the next starts at 1000, both contain 1000.
bool TJOVSubTitlesPart::Contains(int32_t ATime) const
{
  return ATime >= StartTime && (FinishTime < 0 || FinishTime >= ATime);
}

// ---------------------------------------------------------------------------------------------
// Plain text

TJOVSubTitlesFormatClass TJOVSubTitlesFormatTXT::ClassRef()
{
  return &TXTRec;
}

// The whole text becomes one open part at time 0, which IsSynced reports as not synced.
void TJOVSubTitlesFormatTXT::Load(TJOVSubTitles* ASubTitles, const String& AText)
{
  ASubTitles->Add(AText, 0, -1);
}

// Times and descriptive texts are not written; only the texts of the parts are.
void TJOVSubTitlesFormatTXT::Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder)
{
  ABuilder->Append(ASubTitles->ToString());
}

// ---------------------------------------------------------------------------------------------
// LRC

TJOVSubTitlesFormatClass TJOVSubTitlesFormatLRC::ClassRef()
{
  return &LRCRec;
}

// Minutes are not carried into hours, and the last millisecond digit is cut off, not rounded:
// 3725437 gives "[62:05.43]". A negative time is written as zero.
String TJOVSubTitlesFormatLRC::EncodeTime(int32_t ATime)
{
  const int64_t t = std::max<int64_t>(ATime, 0);
  return L"[" + PadNumber(t / 60000, 2) + L":" + PadNumber(t / 1000 % 60, 2) + L"." + PadNumber(t % 1000 / 10, 2) + L"]";
}

// Accepts minutes:seconds with an optional fraction, without the brackets. ATime is set only when
// the result is true.
bool TJOVSubTitlesFormatLRC::IsTime(const String& AText, int32_t& ATime)
{
  const size_t colon = AText.find(L':');
  if (colon == String::npos)
    return false;
  const Char* const text = AText.data();
  const Char* const end = text + AText.size();
  // Without a dot the search returns end, so the seconds run to the end of the text and the
  // fraction stays 0.
  const Char* const dot = std::find(text + colon + 1, end, L'.');
  int64_t minutes, seconds, fraction = 0;
  if (!ReadNumber(text, text + colon, minutes) || !ReadNumber(text + colon + 1, dot, seconds))
    return false;
  if (dot != end)
  {
    if (!ReadNumber(dot + 1, end, fraction))
      return false;
    // Two digits are hundredths and become milliseconds; three digits are milliseconds already.
    if (end - dot - 1 == 2)
      fraction *= 10;
  }
  if (seconds > 59 || fraction > 999)
    return false;
  // "01:02.50" gives 60000 + 2000 + 500 = 62500. The sum is 64-bit because the minutes alone can
  // exceed the 32-bit range once multiplied.
  const int64_t time = minutes * 60000 + seconds * 1000 + fraction;
  if (time > INT32_MAX)
    return false;
  ATime = static_cast<int32_t>(time);
  return true;
}

// Splits at the first colon, so later colons stay in the value: "re:a:b" gives "re" and "a:b".
// Since the name must be ASCII letters only, a time tag can never pass as a meta tag.
bool TJOVSubTitlesFormatLRC::IsMeta(const String& AText, String& AName, String& AValue)
{
  const size_t colon = AText.find(L':');
  if (colon == String::npos || colon == 0)
    return false;
  for (size_t i = 0; i < colon; ++i)
  {
    const Char c = AText[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')))
      return false;
  }
  AName = AText.substr(0, colon);
  AValue = AText.substr(colon + 1);
  return true;
}

namespace
{
// Names are matched with exact case and are the ones Save writes. A tag with another name is
// dropped without a trace, as the reader has already stepped past it.
void LoadMeta(TJOVSubTitles* ASubTitles, const String& AName, const String& AValue)
{
  if (AName == L"ti")
    ASubTitles->SetTitle(AValue);
  else if (AName == L"al")
    ASubTitles->SetAlbum(AValue);
  else if (AName == L"ar")
    ASubTitles->SetLyricist(AValue);
  else if (AName == L"by")
    ASubTitles->SetCreator(AValue);
  else if (AName == L"re")
    ASubTitles->SetCreatorApp(AValue);
  else if (AName == L"ve")
    ASubTitles->SetCreatorAppVersion(AValue);
  else if (AName == L"offset")
  {
    const Char* p = AValue.data();
    const Char* const end = p + AValue.size();
    // A sign of either kind: players write "+500" as often as "-250".
    const bool negative = p < end && *p == L'-';
    const bool signed_ = negative || (p < end && *p == L'+');
    int64_t v;
    // An unreadable offset counts as 0. ReadNumber keeps v within the positive 32-bit range, so
    // its negation fits as well.
    ASubTitles->SetOffset(ReadNumber(p + (signed_ ? 1 : 0), end, v) ? static_cast<int32_t>(negative ? -v : v) : 0);
  }
}

// The scan over an LRC text: time tags start parts, meta tags before the first time tag set
// the descriptive texts, word timings and time tags inside a line are cut out of the text.
class TLRCReader
{
public:
  TLRCReader(TJOVSubTitles* ASubTitles, const String& AText) : FSubTitles(ASubTitles), FText(AText), FRemoved(AText.size(), false)
  {
    // The next "]" and ">" from every position, so that a flood of unclosed brackets costs one
    // pass and not one per bracket.
    const size_t n = AText.size();
    // The extra entry at n lets the scan look up i + 1 even for the last character, and the value
    // n means that no closing bracket follows.
    FNextClose.assign(n + 1, n);
    FNextAngle.assign(n + 1, n);
    // Filled from the end, as each entry copies its right neighbour unless its own character is
    // the bracket.
    for (size_t i = n; i-- > 0;)
    {
      FNextClose[i] = AText[i] == L']' ? i : FNextClose[i + 1];
      FNextAngle[i] = AText[i] == L'>' ? i : FNextAngle[i + 1];
    }
  }

  // The states are: 1, at a line start with no part and no waiting time yet, where meta tags
  // count; 2, at a later line start; 3, directly after a time tag that started a part; 0, inside
  // text. A time tag starts a part in any state but 0.
  void Run()
  {
    const size_t n = FText.size();
    int state = 1;
    size_t i = 0;
    while (i < n)
    {
      const Char c = FText[i];
      if (c == L'\r' || c == L'\n')
      {
        // A line break does not end a part. The text runs on over further lines until a tag at a
        // line start flushes it, so one part can hold several lines.
        state = FSubTitles->GetCount() > 0 || !FPending.empty() ? 2 : 1;
        ++i;
        continue;
      }
      if (c == L'<')
      {
        const size_t close = FNextAngle[i + 1];
        int32_t time;
        if (close < n && TJOVSubTitlesFormatLRC::IsTime(FText.substr(i + 1, close - i - 1), time))
        {
          // The state is left alone, so a time tag after a word timing at the start of a line is
          // still treated as a leading one.
          Blank(i, close);
          i = close + 1;
          continue;
        }
      }
      else if (c == L'[')
      {
        const size_t close = FNextClose[i + 1];
        if (close < n)
        {
          const String inside = FText.substr(i + 1, close - i - 1);
          int32_t time;
          String name, value;
          const bool isTime = TJOVSubTitlesFormatLRC::IsTime(inside, time);
          if (state != 0 && isTime)
          {
            // In state 3 there is no text since the previous time tag, so the times gather and
            // will share the text that follows. In the other states the text before this tag
            // belongs to the earlier part and has to be flushed first.
            if (state != 3)
              Flush(i);
            FPending.push_back(time);
            state = 3;
            i = FLineStart = close + 1;
            continue;
          }
          // Once a part or a waiting time exists, state 1 is not entered again, so a later
          // "[ti:...]" stays in the text.
          if (state == 1 && TJOVSubTitlesFormatLRC::IsMeta(inside, name, value))
          {
            // Text standing before the tag becomes a part at time 0 instead of being lost.
            Flush(i);
            LoadMeta(FSubTitles, name, value);
            state = 0;
            i = FLineStart = close + 1;
            continue;
          }
          if (state == 0 && isTime)
          {
            Blank(i, close);
            i = close + 1;
            continue;
          }
        }
      }
      // Any other character, including a bracket that formed no known tag, is ordinary text.
      state = 0;
      ++i;
    }
    // The last part has no tag after it to trigger its flush.
    Flush(n);
  }

private:
  // Both ends are included, so the brackets go along with the time between them. Marking instead
  // of erasing keeps the positions in the lookup tables right.
  void Blank(size_t AFirst, size_t ALast)
  {
    for (size_t k = AFirst; k <= ALast; ++k)
      FRemoved[k] = true;
  }

  // Builds the text from FLineStart up to AEnd, without trailing spaces and control characters and
  // without the marked positions, and adds it to the model. Line breaks inside the text stay.
  void Flush(size_t AEnd)
  {
    size_t last = AEnd;
    while (last > FLineStart && FText[last - 1] <= L' ')
      --last;
    String text;
    for (size_t k = FLineStart; k < last; ++k)
      if (!FRemoved[k])
        text += FText[k];
    if (!FPending.empty())
    {
      // "[00:10.00][00:20.00]la" yields two parts with the text "la", at 10000 and 20000. An empty
      // text still makes a part here, and that part's start then closes the one before it in Load.
      for (int32_t time : FPending)
        FSubTitles->AddCore(text, time, -1);
      FPending.clear();
    }
    else if (!text.empty())
      FSubTitles->AddCore(text, 0, -1);
  }

  TJOVSubTitles* FSubTitles;
  // Only a reference: the caller's text must outlive the reader. The tables above index into this
  // text.
  const String& FText;
  std::vector<bool> FRemoved;
  std::vector<size_t> FNextClose;
  std::vector<size_t> FNextAngle;
  std::vector<int32_t> FPending;
  size_t FLineStart = 0;
};
} // namespace

void TJOVSubTitlesFormatLRC::Load(TJOVSubTitles* ASubTitles, const String& AText)
{
  TLRCReader(ASubTitles, AText).Run();
  // AddCore does not sort, and repeated lines bring their times out of order, so the parts must be
  // sorted before each finish can be taken from its successor.
  ASubTitles->ValidateOrder();
  for (int32_t i = 0; i + 1 < ASubTitles->GetCount(); ++i)
  {
    TJOVSubTitlesPart* part = ASubTitles->GetPart(i);
    // The format stores starts only: parts at 10000 and 15000 make the first one finish at 15000.
    // The last part has no successor and stays open.
    if (part->FinishTime < 0)
      part->FinishTime = ASubTitles->GetPart(i + 1)->StartTime;
  }
}

void TJOVSubTitlesFormatLRC::Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder)
{
  auto meta = [ABuilder](const Char* AName, const String& AValue) {
    // Empty values are left out. Brackets in a value become "_", since a "]" would end the tag
    // early on reading.
    if (!AValue.empty())
      ABuilder->Append(L"[" + String(AName) + L":" + vyReplaceChars(AValue, L"[]", L'_') + L"]" + Crlf());
  };
  meta(L"ti", ASubTitles->Title());
  meta(L"al", ASubTitles->Album());
  meta(L"ar", ASubTitles->Lyricist());
  if (ASubTitles->Offset() != 0)
    ABuilder->Append(L"[offset:" + IntToStr(ASubTitles->Offset()) + L"]" + Crlf());
  meta(L"by", ASubTitles->Creator());
  meta(L"re", ASubTitles->CreatorApp());
  meta(L"ve", ASubTitles->CreatorAppVersion());

  const int32_t count = ASubTitles->GetCount();
  // A lone part at time 0 is written as bare text, which the reader turns back into a part at 0.
  if (count == 1 && ASubTitles->GetPart(0)->StartTime == 0)
  {
    ABuilder->Append(ASubTitles->GetPart(0)->Text);
    return;
  }
  for (int32_t i = 0; i < count; ++i)
  {
    TJOVSubTitlesPart* part = ASubTitles->GetPart(i);
    ABuilder->Append(EncodeTime(part->StartTime))->Append(part->Text)->Append(Crlf());
    // A line with only a time marks a finish the next part does not imply. A part from 1000 to
    // 3000 followed by one at 5000 gets an extra "[00:03.00]"; if it finished at 5000, the next
    // tag would say so already.
    if (part->FinishTime >= 0 && (i + 1 == count || part->FinishTime < ASubTitles->GetPart(i + 1)->StartTime))
      ABuilder->Append(EncodeTime(part->FinishTime))->Append(Crlf());
  }
}

// ---------------------------------------------------------------------------------------------
// SubRip

TJOVSubTitlesFormatClass TJOVSubTitlesFormatSRT::ClassRef()
{
  return &SRTRec;
}

// Unlike the LRC form this one carries hours and keeps full milliseconds: 3725437 gives
// "01:02:05,437".
String TJOVSubTitlesFormatSRT::EncodeTime(int32_t ATime)
{
  const int64_t t = std::max<int64_t>(ATime, 0);
  return PadNumber(t / 3600000, 2) + L":" + PadNumber(t / 60000 % 60, 2) + L":" + PadNumber(t / 1000 % 60, 2) + L"," +
      PadNumber(t % 1000, 3);
}

// "01:02:05,437" splits into four numbers and gives 3725437. Any other count of pieces, or a
// result beyond the 32-bit range, gives 0, while a single unreadable piece counts as 0 on its own.
int32_t TJOVSubTitlesFormatSRT::DecodeTime(const String& AText)
{
  std::vector<String> parts;
  vyExplodeString(AText, L":,", parts);
  if (parts.size() != 4)
    return 0;
  int64_t values[4];
  for (int k = 0; k < 4; ++k)
  {
    const String piece = vyTrim(parts[static_cast<size_t>(k)]);
    if (!ReadNumber(piece.data(), piece.data() + piece.size(), values[k]))
      values[k] = 0;
  }
  const int64_t time = values[0] * 3600000 + values[1] * 60000 + values[2] * 1000 + values[3];
  return time > INT32_MAX ? 0 : static_cast<int32_t>(time);
}

void TJOVSubTitlesFormatSRT::Load(TJOVSubTitles* ASubTitles, const String& AText)
{
  String text;
  text.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i)
  {
    // Both the CR LF pair and a lone LF become one CR, so that below an empty line is simply two
    // CRs in a row.
    if (AText[i] == L'\r' && i + 1 < AText.size() && AText[i + 1] == L'\n')
      ++i;
    text += AText[i] == L'\n' ? L'\r' : AText[i];
  }
  const size_t n = text.size();
  size_t p = 0;
  while (p < n)
  {
    // The cue number; blank lines before it are skipped.
    size_t eol = text.find(L'\r', p);
    if (eol == p)
    {
      ++p;
      continue;
    }
    // A last line with no break after it cannot be followed by a time line, so it makes no cue.
    // The number itself is never checked.
    if (eol == String::npos)
      break;
    p = eol + 1;
    // The time line.
    eol = text.find(L'\r', p);
    if (eol == String::npos)
      eol = n;
    const String timeLine = text.substr(p, eol - p);
    p = eol + 1;
    // The time line ended the text without a line break, so p is now n + 1 and no cue is added.
    if (p > n)
      break;
    // The text, up to the next empty line or to the end of the text.
    size_t stop = text.find(L"\r\r", p);
    // Steps over both breaks; further blank lines are skipped at the top of the loop.
    size_t next = stop == String::npos ? n : stop + 2;
    if (stop == String::npos)
    {
      stop = n;
      while (stop > p && text[stop - 1] == L'\r')
        --stop;
    }
    const size_t arrow = timeLine.find(L" --> ");
    const String start = arrow == String::npos ? timeLine : timeLine.substr(0, arrow);
    // 5 is the length of " --> ", spaces included.
    const String finish = arrow == String::npos ? String() : timeLine.substr(arrow + 5);
    ASubTitles->Add(text.substr(p, stop - p), DecodeTime(start), DecodeTime(finish));
    p = next;
  }
}

void TJOVSubTitlesFormatSRT::Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder)
{
  const int32_t count = ASubTitles->GetCount();
  for (int32_t i = 0; i < count; ++i)
  {
    TJOVSubTitlesPart* part = ASubTitles->GetPart(i);
    // SubRip has no open cues: an open part ends where the next begins (the last at its start).
    int32_t finish = part->FinishTime;
    if (finish < 0)
      finish = i + 1 < count ? ASubTitles->GetPart(i + 1)->StartTime : part->StartTime;
    ABuilder->Append(i + 1)->Append(Crlf());
    ABuilder->Append(EncodeTime(part->StartTime))->Append(L" --> ")->Append(EncodeTime(finish))->Append(Crlf());
    // The text is trimmed so that the empty line, which ends a cue for the reader, comes right
    // after its last line.
    ABuilder->Append(vyTrim(part->Text))->Append(Crlf())->Append(Crlf());
  }
}

// ---------------------------------------------------------------------------------------------
// The model

TJOVSubTitles::TJOVSubTitles()
{
  FParts = New<TVYRObjectListOf<TJOVSubTitlesPart>>(true);
}

TJOVSubTitles::TJOVSubTitles(const String& AFileName) : TJOVSubTitles()
{
  // A failed load leaves no half-made object behind.
  TFailureGuard cleanup([this] { FreeAndNil(FParts); });
  // The delegated constructor has finished by now, so an exception also runs the destructor; the
  // guard has set FParts to null by then, and the list is not freed twice.
  LoadFromFile(AFileName);
}

TJOVSubTitles::~TJOVSubTitles()
{
  FreeAndNil(FParts);
}

void TJOVSubTitles::Assign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TJOVSubTitles*>(ASource);
  // A null source or one of another type changes nothing. Assigning the object to itself must stop
  // here too, as clearing the parts would empty the source.
  if (!source || source == this)
    return;
  FParts->Clear();
  for (int32_t i = 0; i < source->GetCount(); ++i)
  {
    TJOVSubTitlesPart* part = source->GetPart(i);
    // The parts are copied, not shared. They come in the source's order, so no sort is needed.
    AddCore(part->Text, part->StartTime, part->FinishTime);
  }
  FAlbum = source->FAlbum;
  FCreator = source->FCreator;
  FCreatorApp = source->FCreatorApp;
  FCreatorAppVersion = source->FCreatorAppVersion;
  FLyricist = source->FLyricist;
  FOffset = source->FOffset;
  FTitle = source->FTitle;
}

// The sort moves pointers, so the returned part stays valid although it need not be the last in
// the list.
TJOVSubTitlesPart* TJOVSubTitles::Add(const String& AText, int32_t AStartTime, int32_t AFinishTime)
{
  TJOVSubTitlesPart* part = AddCore(AText, AStartTime, AFinishTime);
  ValidateOrder();
  return part;
}

// Appends without sorting, which lets a loader add many parts and sort once. The caller has to run
// ValidateOrder afterwards unless the parts arrive in order.
TJOVSubTitlesPart* TJOVSubTitles::AddCore(const String& AText, int32_t AStartTime, int32_t AFinishTime)
{
  auto* part = New<TJOVSubTitlesPart>(AText, AStartTime, AFinishTime);
  // Taken before the part is added, so the first part gets 0.
  part->Order = GetCount();
  FParts->Add(part);
  return part;
}

void TJOVSubTitles::Delete(int32_t AIndex)
{
  FParts->Delete(AIndex);
}

// The descriptive texts and the offset go as well, so a newly loaded text without tags does not
// inherit the old ones.
void TJOVSubTitles::Clear()
{
  FParts->Clear();
  FAlbum.clear();
  FCreator.clear();
  FCreatorApp.clear();
  FCreatorAppVersion.clear();
  FLyricist.clear();
  FTitle.clear();
  FOffset = 0;
}

void TJOVSubTitles::ValidateOrder()
{
  FParts->Sort([](TJOVSubTitlesPart* const& A, TJOVSubTitlesPart* const& B) -> int32_t {
    if (A->StartTime != B->StartTime)
      return A->StartTime < B->StartTime ? -1 : 1;
    // Parts with equal starts fall back on Order, so two lines at 10000 keep the order they were
    // added in, whether or not the sort itself is stable.
    return A->Order < B->Order ? -1 : (A->Order > B->Order ? 1 : 0);
  });
}

int32_t TJOVSubTitles::Find(int32_t ATime) const
{
  // The offset moves the time asked for, not the parts: with an offset of 500, time 1000 looks at
  // 1500. The sum is 64-bit so that it cannot overflow before the range test.
  const int64_t time = int64_t(ATime) + FOffset;
  if (time < INT32_MIN || time > INT32_MAX)
    return -1;
  // The first match wins, so of overlapping parts the one that starts earliest is returned.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetPart(i)->Contains(static_cast<int32_t>(time)))
      return i;
  return -1;
}

bool TJOVSubTitles::Find(int32_t ATime, TJOVSubTitlesPart*& APart) const
{
  const int32_t index = Find(ATime);
  // Null when nothing is found. A found part still belongs to this object.
  APart = index >= 0 ? GetPart(index) : nullptr;
  return index >= 0;
}

// A start of 0 does not count, so plain text loaded as one part is not synced.
bool TJOVSubTitles::IsSynced() const
{
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetPart(i)->StartTime > 0)
      return true;
  return false;
}

void TJOVSubTitles::LoadFromFile(const String& AFileName)
{
  auto* stream = New<TVYRFileStream>(AFileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
  TFreeGuard freeStream(stream);
  // An unknown extension raises here, before the model is cleared, so the previous content
  // survives.
  LoadFromStream(stream, TJOVSubTitlesFormatRepository::GetFormatByExt(vyExtractFileExt(AFileName)));
}

void TJOVSubTitles::LoadFromStream(TStream* AStream, TJOVSubTitlesFormatClass AFormat)
{
  // The text is read completely before LoadFromText clears anything, so a failed read leaves the
  // model as it was.
  LoadFromText(vyLoadString(AStream, TEncoding::UTF8()), AFormat);
}

void TJOVSubTitles::LoadFromText(const String& AText, TJOVSubTitlesFormatClass AFormat)
{
  Clear();
  AFormat->Load(this, AText);
  // Lets a format add its parts unsorted.
  ValidateOrder();
}

void TJOVSubTitles::SaveToFile(const String& AFileName)
{
  // Looked up before the file is created, so an unknown extension raises without emptying an
  // existing file.
  TJOVSubTitlesFormatClass format = TJOVSubTitlesFormatRepository::GetFormatByExt(vyExtractFileExt(AFileName));
  auto* stream = New<TVYRFileStream>(AFileName, fmCreate);
  TFreeGuard freeStream(stream);
  SaveToStream(stream, format);
}

void TJOVSubTitles::SaveToStream(TStream* AStream, TJOVSubTitlesFormatClass AFormat)
{
  // The byte order mark goes first, then the text, joined into one buffer for a single write.
  TBytes bytes = TEncoding::UTF8()->GetPreamble();
  TBytes text = TEncoding::UTF8()->GetBytes(SaveToText(AFormat));
  bytes.insert(bytes.end(), text.begin(), text.end());
  AStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

String TJOVSubTitles::SaveToText(TJOVSubTitlesFormatClass AFormat)
{
  TVYRStringBuilder* builder = TVYRStringBuilder::Get(4096);
  // The builder is given back even if the format raises. On the normal path the returned text is
  // made before the guard runs.
  TLeaveGuard release([builder] { builder->Release(); });
  AFormat->Save(this, builder);
  return builder->ToString();
}

// Picks the timed format only when there are times worth keeping.
String TJOVSubTitles::SaveToText()
{
  return SaveToText(IsSynced() ? TJOVSubTitlesFormatLRC::ClassRef() : TJOVSubTitlesFormatTXT::ClassRef());
}

String TJOVSubTitles::ToString() const
{
  String r;
  for (int32_t i = 0; i < GetCount(); ++i)
    r += GetPart(i)->Text + Crlf();
  return r;
}

// ---------------------------------------------------------------------------------------------
// The repository

void TJOVSubTitlesFormatRepository::Register(TJOVSubTitlesFormatClass AFormat)
{
  if (FFormats)
    FFormats->push_back(AFormat);
}

TJOVSubTitlesFormatClass TJOVSubTitlesFormatRepository::GetFormat(int32_t AIndex)
{
  // Also covers an index into the list before it exists.
  if (!FFormats || AIndex < 0 || AIndex >= GetFormatCount())
    throw EArgumentOutOfRangeException(L"Argument out of range");
  return (*FFormats)[static_cast<size_t>(AIndex)];
}

int32_t TJOVSubTitlesFormatRepository::GetFormatCount()
{
  return FFormats ? static_cast<int32_t>(FFormats->size()) : 0;
}

// The first registered format with a matching extension wins. No match raises, so callers need no
// null test.
TJOVSubTitlesFormatClass TJOVSubTitlesFormatRepository::GetFormatByExt(const String& AExt)
{
  for (int32_t i = 0; i < GetFormatCount(); ++i)
    if (vyCompareTokens(GetFormat(i)->GetExt(), AExt))
      return GetFormat(i);
  throw ENotSupportedException(Format(L"The %s was not supported", {AExt}));
}

String TJOVSubTitlesFormatRepository::GetExts()
{
  String r;
  // An extension ".abc" adds "*.abc;".
  for (int32_t i = 0; i < GetFormatCount(); ++i)
    r += L"*" + GetFormat(i)->GetExt() + L";";
  return r;
}

String TJOVSubTitlesFormatRepository::GetDialogFilter()
{
  // The filter is made of pairs of description and mask split by "|", with the entry for all
  // formats first.
  String r = Format(L"All Supported (%0:s)|%0:s|", {GetExts()});
  for (int32_t i = 0; i < GetFormatCount(); ++i)
    r += Format(L"%0:s (*%1:s;)|*%1:s;|", {GetFormat(i)->GetName(), GetFormat(i)->GetExt()});
  return r;
}

void JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassConstructor()
{
  // The list has to exist before the calls below, since Register ignores a format while it is
  // null. The order here is also the order of lookup and of the dialog filter.
  FFormats = new std::vector<TJOVSubTitlesFormatClass>();
  TJOVSubTitlesFormatRepository::Register(TJOVSubTitlesFormatLRC::ClassRef());
  TJOVSubTitlesFormatRepository::Register(TJOVSubTitlesFormatSRT::ClassRef());
  TJOVSubTitlesFormatRepository::Register(TJOVSubTitlesFormatTXT::ClassRef());
}

void JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassDestructor()
{
  delete FFormats;
  // Cleared so that later calls find no formats instead of reading freed memory.
  FFormats = nullptr;
}
