/*
 * Repairs tag texts whose bytes were taken in the wrong encoding, and gathers artist names from
 * titles and artist texts. The encoding half tries UTF-8 first and otherwise repairs the text in
 * the way CurrentLocale selects, for most locales word by word. The artist half cuts bonus remarks
 * and "feat." parts out of a title, passes the captured names to a collector, and splits them into
 * one list without repeats, which Process joins again. The cached locale kind is the only state
 * kept between calls.
 */
#include "WUZ.Utils.h"

#include "System.RegularExpressions.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Tags.Values.h"

#include <vector>

// ---------------------------------------------------------------------------------------------
// TWUZTagsEncoding

std::atomic<int64_t> TWUZTagsEncoding::FCurrentLocaleState{0};

namespace
{

// Recover cuts texts into words at these units. The quotation marks 0x00AB and 0x00BB count as
// delimiters, so they never reach a recover routine as part of a word.
bool IsWordDelimiter(Char C)
{
  switch (C)
  {
    case L'%': case L'=': case L':': case L'+': case L'-': case L'\\': case L'/': case L'*':
    case L';': case L',': case L'|': case L'(': case L')': case L'{': case L'}': case L'<':
    case L'>': case L'[': case L']': case L'.': case L'@': case L'#': case L'$': case L'^':
    case L'&': case L'?': case L'!': case L'"': case L'\'': case L' ': case L'\r': case L'\n':
    case L'\t': case 0: case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case L'_':
      return true;
    default:
      return false;
  }
}

bool IsCyrilicUnit(Char C)
{
  // In Windows-1251 the bytes 0xC0 to 0xFF are the main Russian letters; the cases below add
  // further letters and signs. The Latin "i" (0x69) is the one ASCII letter accepted, so a word
  // that mixes it with high letters still qualifies.
  if (C >= 0x00C0 && C <= 0x00FF)
    return true;
  switch (C)
  {
    case 0x0069: case 0x00A5: case 0x00A8: case 0x00AA: case 0x00AB: case 0x00AF: case 0x00B2:
    case 0x00B3: case 0x00B4: case 0x00B8: case 0x00B9: case 0x00BA: case 0x00BB: case 0x00BF:
      return true;
    default:
      return false;
  }
}

} // namespace

uint8_t TWUZTagsEncoding::CurrentLocale()
{
  int32_t codePage = DefaultCodePage;
  int64_t state = FCurrentLocaleState.load(std::memory_order_acquire);
  // The state packs the code page above the low byte and the kind into it. When DefaultCodePage
  // changes, the upper part no longer matches and the kind is worked out again.
  if (state != 0 && (state >> 8) == codePage)
    return static_cast<uint8_t>(state & 0xFF);
  uint8_t kind = SingleByteLocale;
  CPINFO info{};
  UINT systemCodePage = codePage == 0 ? GetACP() : static_cast<UINT>(codePage);
  // If the system does not know the code page, the kind stays SingleByteLocale.
  if (GetCPInfo(systemCodePage, &info))
  {
    if (info.MaxCharSize >= 2)
      kind = MultiByteLocale;
    else if (systemCodePage == 1251)
      kind = CyrillicLocale;
  }
  // Both parts go out in one atomic store, so another thread cannot pair the new code page with an
  // old kind. Threads that get here together merely repeat the work.
  FCurrentLocaleState.store((static_cast<int64_t>(codePage) << 8) | kind, std::memory_order_release);
  return kind;
}

// True only if no unit exceeds 0xFF and at least one is 0x80 or higher. Plain ASCII needs no
// repair, and a unit above 0xFF shows that the text is not a row of single bytes.
bool TWUZTagsEncoding::IsExtendedASCII16(const Char* AChars, int32_t ACount)
{
  if (ACount <= 0)
    return false;
  bool extended = false;
  for (int32_t i = 0; i < ACount; ++i)
  {
    if (AChars[i] > 0xFF)
      return false;
    if (AChars[i] >= 0x80)
      extended = true;
  }
  return extended;
}

bool TWUZTagsEncoding::IsExtendedASCII16(const String& AText)
{
  return IsExtendedASCII16(AText.data(), static_cast<int32_t>(AText.size()));
}

String TWUZTagsEncoding::ASCIIOrUTF8ToUnicodeString(const RawByteString& ABytes)
{
  String text = vyDecodeUtf8(ABytes);
  // An empty result is taken to mean that the bytes are not UTF-8; they are then repaired as 8-bit
  // text.
  if (text.empty())
    return Validate(ABytes);
  if (!IsExtendedASCII16(text))
    return text;
  // Latin-1 units only: perhaps UTF-8 that was decoded as single bytes and encoded again.
  String twice = vyDecodeUtf8(vyUStringToBytes(text.data(), static_cast<int32_t>(text.size())));
  // For example, the bytes C3 83 C2 A9 decode to the units C3 A9, and those, taken as bytes again,
  // decode to the single letter U+00E9. If the second decoding yields nothing, the first result
  // stands.
  if (!twice.empty())
    return twice;
  if (CurrentLocale() == CyrillicLocale)
    Recover(text, &RecoverCyrilic);
  return text;
}

String TWUZTagsEncoding::ASCIIOrUTF8ToString(const RawByteString& ABytes)
{
  return ASCIIOrUTF8ToUnicodeString(ABytes);
}

String TWUZTagsEncoding::Validate(const RawByteString& ABytes)
{
  return Validate(vyUStringFromBytes(ABytes.data(), static_cast<int32_t>(ABytes.size())));
}

String TWUZTagsEncoding::Validate(const void* ABuffer, int32_t ALength)
{
  return Validate(vyUStringFromBytes(ABuffer, std::max(ALength, 0)));
}

String TWUZTagsEncoding::Validate(const String& AText)
{
  String result = AText;
  switch (CurrentLocale())
  {
    case CyrillicLocale:
      Recover(result, &RecoverCyrilic);
      break;
    case MultiByteLocale:
      // The whole text is converted at once, not by words: in a double-byte code page the second
      // byte of a character can equal a delimiter such as the backslash, and cutting there would
      // split the character.
      result = vyUStringFromAnsiString(vyUStringToBytes(result.data(), static_cast<int32_t>(result.size())),
          DefaultCodePage);
      break;
    default:
      Recover(result, &RecoverDefault);
      break;
  }
  return result;
}

bool TWUZTagsEncoding::IsCyrilic(const Char* AChars, int32_t ACount)
{
  if (ACount <= 0)
    return false;
  for (int32_t i = 0; i < ACount; ++i)
    if (!IsCyrilicUnit(AChars[i]))
      return false;
  return true;
}

// Works in two passes because whether to change anything depends on the longest suspicious word in
// the whole text. The positions are gathered before the first change, so AProc must leave the
// length of the text as it is.
void TWUZTagsEncoding::Recover(String& AText, TRecoverProc AProc)
{
  // The words (start, length) that are not plain ASCII.
  std::vector<std::pair<int32_t, int32_t>> words;
  int32_t longest = 0;
  const int32_t count = static_cast<int32_t>(AText.size());
  for (int32_t i = 0; i < count;)
  {
    if (IsWordDelimiter(AText[i]))
    {
      ++i;
      continue;
    }
    int32_t start = i;
    while (i < count && !IsWordDelimiter(AText[i]))
      ++i;
    if (IsExtendedASCII16(AText.data() + start, i - start))
    {
      // AProc takes positions counted from 1.
      words.emplace_back(start + 1, i - start);
      longest = std::max(longest, i - start);
    }
  }
  // Words of one or two units are too little evidence: a text whose only accented word is a lone
  // "é" stays as it is, while "Café" with its four units lets every gathered word be handled.
  if (longest <= 2)
    return;
  for (const auto& word : words)
    AProc(AText, word.first, word.second);
}

void TWUZTagsEncoding::RecoverCyrilic(String& AText, int32_t AStart, int32_t ALength)
{
  if (AStart < 1 || ALength <= 0 || AStart - 1 + ALength > static_cast<int32_t>(AText.size()))
    return;
  // A word is converted whole or not at all. "Café" keeps its letters because "C" is no Cyrillic
  // unit, while the units CC E8 F0 become 041C 0438 0440, "Мир".
  if (IsCyrilic(AText.data() + AStart - 1, ALength))
    RecoverCyrilicCore(AText.data() + AStart - 1, ALength);
}

void TWUZTagsEncoding::RecoverCyrilicCore(Char* AChars, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    Char& c = AChars[i];
    // The block keeps its order in Unicode, so one offset serves it all: 0xC0 becomes 0x0410 and
    // 0xFF becomes 0x044F. The letters outside it have no common offset and are listed one by one.
    if (c >= 0x00C0 && c <= 0x00FF)
      c = static_cast<Char>(c + 0x350);
    else
      switch (c)
      {
        case 0x00A5: c = 0x0490; break;
        case 0x00A8: c = 0x0401; break;
        case 0x00AA: c = 0x0404; break;
        case 0x00AF: c = 0x0407; break;
        case 0x00B2: c = 0x0406; break;
        case 0x00B3: c = 0x0456; break;
        case 0x00B4: c = 0x0491; break;
        case 0x00B8: c = 0x0451; break;
        case 0x00B9: c = 0x2116; break;
        case 0x00BA: c = 0x0454; break;
        case 0x00BF: c = 0x0457; break;
        default: break;
      }
  }
}

void TWUZTagsEncoding::RecoverDefault(String& AText, int32_t AStart, int32_t ALength)
{
  if (AStart < 1 || ALength <= 0 || AStart - 1 + ALength > static_cast<int32_t>(AText.size()))
    return;
  // The word's bytes in the code page the tags' 8-bit texts are taken in (DefaultCodePage; 0 is
  // the system ANSI code page).
  String decoded = vyUStringFromAnsiString(vyUStringToBytes(AText.data() + AStart - 1, ALength), DefaultCodePage);
  // As many units are put in as are taken out, and never more than the word has, so the positions
  // of the later words stay right.
  AText.replace(AStart - 1, std::min<size_t>(decoded.size(), ALength), decoded, 0,
      std::min<size_t>(decoded.size(), ALength));
}

// ---------------------------------------------------------------------------------------------
// TWUZMetaDataResolver

namespace
{

// Matches a bracketed remark together with the space before it: "Song (Bonus Track)" leaves
// "Song".
const wchar_t* const BonusExpression = L" (\\(|\\[).*(exclusive|bonus).*(\\)|\\])";
// The first group is greedy, so the text is cut at its last "feat."; earlier ones stay in "data"
// and are found when the collector works on that part.
const wchar_t* const FeaturingInArtistExpression =
    L"(?<data>.*) \\b(featuring |feat\\.|feat |ft |ft\\.)(?<data2>.*)";
// The order counts. The form ending in " - " must precede the open one, which would take "B -
// Song" out of "A feat. B - Song" as an artist. Likewise the bracketed forms come before the open
// ones, which would leave the opening bracket in the title and the closing one in the name.
const wchar_t* const TitleExpressions[] = {
    L"(?<data>.*) \\b(featuring |feat\\.|feat |ft |ft\\.)(?<data2>.*) - ",
    L" ?(\\(|\\[)\\b(featuring |feat\\.|feat |ft |ft\\.)(?<data>[^)]*)(\\)|\\])",
    L" ?\\b(featuring |feat\\.|feat |ft |ft\\.)(?<data>.*)",
    L" ?(\\(|\\[)(\u043F-\u0443 |\u043F\u0440\u0438 \u0443\u0447\\.|\u043F\u0440\u0438 \u0443\u0447\u0430\u0441\u0442\u0438\u0438 "
    L"|\u0443\u0447\\.)(?<data>[^)]*)(\\)|\\])",
    L" ?(\u043F-\u0443 |\u043F\u0440\u0438 \u0443\u0447\\.|\u043F\u0440\u0438 \u0443\u0447\u0430\u0441\u0442\u0438\u0438 "
    L"|\u0443\u0447\\.)(?<data>.*)",
};

// Collects the artists of a value and of everything featured in it. Values wait in a stack
// instead of a recursion, so a title with thousands of "ft " cannot exhaust the call stack; the
// order stays that of the recursion: the part before "feat.", the part after, then the rest.
class TArtistCollector
{
public:
  explicit TArtistCollector(TVYRStringList* AList) : FList(AList)
  {
    // The callback holds the address of this object, so a collector must not be copied or moved
    // while its handler is in use.
    FHandler.Callback = [this](const String& AValue) { Add(AValue); };
  }

  TWUZMetaDataResolver::THandler* Handler() { return &FHandler; }

  // Hands a value over, and when no value is being worked on, works until none is left.
  void Add(const String& AValue)
  {
    // This is the callback of the expression running below. Its parts are only noted here, because
    // their order on the stack is settled once the expression has finished.
    if (FCollecting)
    {
      FFound.push_back(AValue);
      return;
    }
    FPending.push_back({AValue, false});
    while (!FPending.empty())
    {
      TStep step = std::move(FPending.back());
      FPending.pop_back();
      if (step.SplitOnly)
      {
        TWUZMetaDataResolver::SplitArtists(step.Value, FList);
        continue;
      }
      FCollecting = true;
      FFound.clear();
      String rest = step.Value;
      {
        // The flag is reset even when an exception leaves the block; otherwise later values would
        // be noted in FFound and never worked on.
        TLeaveGuard done([this] { FCollecting = false; });
        TWUZMetaDataResolver::ApplyRegExpr(rest, FeaturingInArtistExpression, &FHandler);
      }
      // The stack returns the last entry first, so the rest goes in first and the parts follow in
      // reverse. "A feat. B feat. C" gives "A feat. B" and " C"; the former is taken next and
      // gives "A" and " B", so the list receives A, B, C.
      FPending.push_back({rest, true});
      for (auto it = FFound.rbegin(); it != FFound.rend(); ++it)
        FPending.push_back({*it, false});
    }
  }

private:
  struct TStep
  {
    String Value;
    // Marks a text already searched for "feat.". It goes straight to SplitArtists, without which
    // the loop would push it again and again.
    bool SplitOnly;
  };

  TVYRStringList* FList;
  TWUZMetaDataResolver::THandler FHandler;
  std::vector<TStep> FPending;
  std::vector<String> FFound;
  bool FCollecting = false;
};

} // namespace

void TWUZMetaDataResolver::ApplyRegExpr(String& AText, const String& APattern, THandler* AHandler)
{
  TRegEx expression(APattern, {roIgnoreCase, roMultiLine});
  try
  {
    // The result is assigned only after all matches are replaced, so a failure on the way leaves
    // AText unchanged.
    AText = expression.Replace(AText, [&](const TMatch& AMatch) {
      if (AHandler && AHandler->Callback)
      {
        // Only the groups the pattern has are handed over: a pattern without "data" still has
        // its matches removed.
        TGroupCollection groups = AMatch.Groups();
        TGroup group;
        if (groups.TryGetNamedGroup(L"data", group))
          AHandler->Callback(group.Value());
        if (groups.TryGetNamedGroup(L"data2", group))
          AHandler->Callback(group.Value());
      }
      // An empty replacement cuts the whole match out, including the words and brackets around the
      // captured groups.
      return String();
    });
  }
  catch (const ERegularExpressionError&)
  {
    // The matcher gave up on a pathological text: it keeps its words rather than losing them.
  }
}

// Splits by one delimiter only: the first in the order of ArtistsDelimiters that occurs in the
// text in its exact case. Other delimiters stay inside the parts. Empty parts and names already in
// the list are dropped.
void TWUZMetaDataResolver::SplitArtists(const String& AText, TVYRStringList* AList)
{
  auto add = [AList](const String& APart) {
    String part = vyTrim(APart);
    if (!part.empty() && AList->IndexOf(part) < 0)
      AList->Add(part);
  };
  String delimiter;
  for (const wchar_t* candidate : ArtistsDelimiters)
    if (AText.find(candidate) != String::npos)
    {
      delimiter = candidate;
      break;
    }
  if (delimiter.empty())
  {
    add(AText);
    return;
  }
  // Cut at every occurrence, now ignoring case: the upper-cased copy runs beside the text.
  const String upperDelimiter = vyUpperCase(delimiter);
  String text = AText;
  String upper = vyUpperCase(text);
  // Positions found in one string are used to cut both, so they must have equal length. If raising
  // the case changes the length, the text itself is searched instead.
  if (upper.size() != text.size())
    upper = text;
  for (size_t at = upper.find(upperDelimiter); at != String::npos; at = upper.find(upperDelimiter))
  {
    add(text.substr(0, at));
    text.erase(0, at + delimiter.size());
    upper.erase(0, at + delimiter.size());
  }
  // What follows the last cut; after a trailing delimiter it is empty and is not added.
  add(text);
}

// The given artists are collected before the title is searched, so they come first in the result.
// With the artists "A; B feat. C" and the title "Song (ft. D)", the list becomes A, B, C, D and
// the title "Song".
void TWUZMetaDataResolver::Process(String& ATitle, String& AArtists)
{
  ApplyRegExpr(ATitle, BonusExpression, nullptr);

  auto* list = New<TVYRStringList>();
  TFreeGuard listGuard(list);
  TArtistCollector collector(list);

  // The given artists, cut at ";" and trimmed.
  TagsEnumValues(AArtists, true, [&collector](const String& AValue) { collector.Add(AValue); });

  // Each expression works on the title as the previous one left it, so a name already cut out is
  // not found twice.
  for (const wchar_t* expression : TitleExpressions)
    ApplyRegExpr(ATitle, expression, collector.Handler());

  AArtists = list->GetDelimitedText(L";", false);
}
