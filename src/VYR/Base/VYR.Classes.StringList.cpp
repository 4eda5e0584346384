#include "VYR.Classes.StringList.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.FileSystem.Streams.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string_view>
#include <unordered_map>

VYR_IMPLEMENT_CLASS(TVYRStringList, TVYRUnknownPersistent)
VYR_IMPLEMENT_CLASS(TVYRSortedStrings, TVYRStringList)
VYR_IMPLEMENT_CLASS(TVYRMultithreadedStringListSorter, TVYRCustomMultithreadedSorter)

namespace
{

// Shuffling only needs a fair, cheap generator; each thread seeds its own on first use.
uint64_t NextRandom()
{
  thread_local uint64_t state = 0;
  if (state == 0)
  {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    state = (static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentThreadId()) << 32)) | 1;
  }
  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in 0..ARange - 1.
int32_t RandomBelow(int32_t ARange)
{
  return static_cast<int32_t>(((NextRandom() >> 32) * static_cast<uint64_t>(ARange)) >> 32);
}

// A hash of the text's sort key in the user's locale. Texts that the locale comparison finds
// equal have equal sort keys, so they share the hash even when they differ in more than letter
// case (an accent written apart, a soft hyphen, "ss" and the sharp s), which a hash of the
// case-folded text would miss.
size_t SortKeyHash(const String& S, bool AIgnoreCase, std::vector<BYTE>& ABuffer)
{
  DWORD flags = LCMAP_SORTKEY | (AIgnoreCase ? NORM_IGNORECASE : 0);
  // The system refuses a length of 0: the empty text's key is that of the terminated "".
  const Char* text = S.empty() ? L"" : S.data();
  int length = S.empty() ? -1 : static_cast<int>(S.size());
  auto map = [&] {
    return LCMapStringW(LOCALE_USER_DEFAULT, flags, text, length, reinterpret_cast<LPWSTR>(ABuffer.data()),
        static_cast<int>(ABuffer.size()));
  };
  int size = map();
  if (size == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
  {
    ABuffer.resize(static_cast<size_t>(LCMapStringW(LOCALE_USER_DEFAULT, flags, text, length, nullptr, 0)));
    size = map();
  }
  // Without a key every text shares one hash; the comparison still decides.
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(ABuffer.data()), size > 0 ? size : 0));
}



// Frees a file writer whose last block may fail to reach the disk: the error propagates, and the
// second Free gives the block up and closes the file.
void FreeWriter(TStream* AStream)
{
  TFailureGuard freeAgain([AStream] { AStream->Free(); });
  AStream->Free();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStringList

TVYRStringList::TVYRStringList(const String& AText, bool ASplitLines)
{
  InitText(AText, ASplitLines);
}

TVYRStringList::~TVYRStringList()
{
  DestroyItems();
  FreeMem(FItems);
}

void TVYRStringList::BeforeDestruction()
{
  inherited::BeforeDestruction();
  Clear();
}

void TVYRStringList::InitText(const String& AText, bool ASplitLines)
{
  if (ASplitLines)
    SetText(AText);
  else
  {
    SetCapacity(1);
    Add(AText);
  }
}

void TVYRStringList::DestroyItems()
{
  DropSpares();
  int32_t count = FCount;
  FCount = 0;
  for (int32_t i = 0; i < count; ++i)
    FItems[i].~TVYRStringListItem();
}

void TVYRStringList::DropSpares()
{
  const int32_t end = FCount + FSpare;
  FSpare = 0;
  for (int32_t i = FCount; i < end; ++i)
    FItems[i].~TVYRStringListItem();
}

int32_t TVYRStringList::GrowCapacity(int32_t ACapacity)
{
  int64_t capacity = ACapacity;
  if (capacity <= 8)
    capacity += 4;
  else if (capacity <= 64)
    capacity += 16;
  else
    capacity += capacity / 4;
  if (capacity > INT32_MAX)
  {
    if (ACapacity == INT32_MAX)
      throw EOutOfMemory(L"Out of memory");
    capacity = INT32_MAX;
  }
  return static_cast<int32_t>(capacity);
}

void TVYRStringList::Reallocate(int32_t ACapacity)
{
  TVYRStringListItem* block = nullptr;
  if (ACapacity > 0)
    block = static_cast<TVYRStringListItem*>(GetMem(static_cast<size_t>(ACapacity) * sizeof(TVYRStringListItem)));
  // Spare items that the new block has no room for go.
  const int32_t spare = std::clamp(ACapacity - FCount, 0, FSpare);
  for (int32_t i = FCount + spare; i < FCount + FSpare; ++i)
    FItems[i].~TVYRStringListItem();
  FSpare = spare;
  // Items move without copying their strings or touching their interfaces' counts.
  for (int32_t i = 0; i < FCount + FSpare; ++i)
  {
    new (block + i) TVYRStringListItem(std::move(FItems[i]));
    FItems[i].~TVYRStringListItem();
  }
  FreeMem(FItems);
  FItems = block;
  FCapacity = ACapacity;
}

TVYRStringList* TVYRStringList::Clone()
{
  TFreeGuard<TVYRStringList> result(New<TVYRStringList>());
  result->Assign(this);
  return result.Release();
}

void TVYRStringList::Assign(TPersistent* ASource)
{
  if (!ASource || ASource == this)
    return;
  if (ASource->InheritsFrom(TVYRStringList::StaticClass()))
  {
    auto* source = static_cast<TVYRStringList*>(ASource);
    Batch([&] {
      Clear();
      Append(source);
    });
  }
  else if (ASource->InheritsFrom(TStrings::StaticClass()))
  {
    auto* source = static_cast<TStrings*>(ASource);
    Batch([&] {
      Clear();
      Append(source);
    });
  }
}

void TVYRStringList::AssignTo(TPersistent* ADest)
{
  if (!ADest || !ADest->InheritsFrom(TStrings::StaticClass()))
  {
    inherited::AssignTo(ADest);
    return;
  }
  auto* dest = static_cast<TStrings*>(ADest);
  TUpdateGuard update(dest);
  dest->Clear();
  dest->SetCapacity(FCount);
  for (int32_t i = 0; i < FCount; ++i)
    dest->AddObject(FItems[i].FString, FItems[i].FObject);
}

void TVYRStringList::Clear()
{
  Batch([&] {
    DeleteAll();
    SetCapacity(0);
  });
}

void TVYRStringList::SetCapacity(int32_t ACapacity)
{
  int32_t capacity = std::max(ACapacity, FCount);
  if (capacity != FCapacity)
    Reallocate(capacity);
}

void TVYRStringList::EnsureCapacity(int32_t AAdditional)
{
  int64_t needed = static_cast<int64_t>(FCount) + AAdditional;
  SetCapacity(static_cast<int32_t>(std::clamp<int64_t>(needed, FCapacity, INT32_MAX)));
}

// ---------------------------------------------------------------------------------------------
// Adding

void TVYRStringList::Insert(int32_t AIndex, const String& S, TObject* AObject, IUnknown* AInterface)
{
  if (AIndex < 0 || AIndex > FCount)
    return;
  DropSpares();
  Batch([&] {
    // Made first: S may be the text of an item of this list, which growing would move.
    TVYRStringListItem item;
    item.FInterface = AInterface;
    item.FObject = AObject;
    item.FString = S;
    if (FCount == FCapacity)
      Reallocate(GrowCapacity(FCapacity));
    if (AIndex == FCount)
      new (FItems + FCount) TVYRStringListItem(std::move(item));
    else
    {
      new (FItems + FCount) TVYRStringListItem(std::move(FItems[FCount - 1]));
      std::move_backward(FItems + AIndex, FItems + FCount - 1, FItems + FCount);
      FItems[AIndex] = std::move(item);
    }
    ++FCount;
    Changed();
  });
}

int32_t TVYRStringList::Add(const String& S, TObject* AObject, IUnknown* AInterface)
{
  int32_t result = FCount;
  Insert(FCount, S, AObject, AInterface);
  return result;
}

int32_t TVYRStringList::Add(const String& S, int64_t AObject)
{
  return Add(S, reinterpret_cast<TObject*>(static_cast<intptr_t>(AObject)));
}

int32_t TVYRStringList::AddPair(const String& AName, const String& AValue, TObject* AObject, IUnknown* AInterface)
{
  String text;
  text.reserve(AName.size() + 1 + AValue.size());
  text.append(AName).append(1, FNameValueSeparator).append(AValue);
  return Add(text, AObject, AInterface);
}

void TVYRStringList::Append(TVYRStringList* ASource)
{
  if (!ASource)
    return;
  Batch([&] {
    int32_t count = ASource->FCount;
    EnsureCapacity(count);
    for (int32_t i = 0; i < count; ++i)
    {
      const TVYRStringListItem& item = ASource->FItems[i];
      Add(item.FString, item.FObject, item.FInterface.Get());
    }
  });
}

void TVYRStringList::Append(TStrings* ASource)
{
  if (!ASource)
    return;
  Batch([&] {
    int32_t count = ASource->Count();
    EnsureCapacity(count);
    for (int32_t i = 0; i < count; ++i)
      Add(ASource->Strings(i), ASource->Objects(i));
  });
}

void TVYRStringList::Append(const String& AText)
{
  Append(AText.data(), static_cast<int32_t>(AText.size()));
}

void TVYRStringList::Append(const Char* ABuffer, int32_t ALength)
{
  Batch([&] { AddLines(ABuffer, ALength); });
}

void TVYRStringList::Append(std::span<const String> AStrings)
{
  Batch([&] {
    EnsureCapacity(static_cast<int32_t>(std::min<size_t>(AStrings.size(), INT32_MAX)));
    for (const String& s : AStrings)
      Add(s);
  });
}

void TVYRStringList::AddLines(const Char* ABuffer, int32_t ALength)
{
  if (!ABuffer || ALength <= 0)
    return;
  // Counting first spares a large text the repeated growing of the block.
  int32_t lines = 0;
  ForEachLine(ABuffer, ALength, [&](int32_t, int32_t) { ++lines; });
  EnsureCapacity(lines);
  if (ClassType() != TVYRStringList::StaticClass())
  {
    // A descendant may place or filter items in its Insert.
    String line;
    ForEachLine(ABuffer, ALength, [&](int32_t AStart, int32_t ALineLength) {
      line.assign(ABuffer + AStart, static_cast<size_t>(ALineLength));
      Add(line);
    });
    return;
  }
  // Each line is made in its slot: one allocation per line, one notice for the text.
  ForEachLine(ABuffer, ALength, [&](int32_t AStart, int32_t ALineLength) { AppendItem(ABuffer + AStart, ALineLength); });
  Changed();
}

void TVYRStringList::AppendItem(const Char* ABuffer, int32_t ALength, TObject* AObject)
{
  const size_t length = static_cast<size_t>(std::max(ALength, 0));
  if (FSpare > 0)
  {
    // The string of a spare item takes the line into the room it has, unless that room is far
    // larger than the line needs.
    TVYRStringListItem& item = FItems[FCount];
    if (item.FString.capacity() > 2 * length + 32)
      item.FString = String(ABuffer, length);
    else
      item.FString.assign(ABuffer, length);
    item.FObject = AObject;
    --FSpare;
    ++FCount;
    return;
  }
  if (FCount == FCapacity)
    Reallocate(GrowCapacity(FCapacity));
  // The text is made before the slot is, so a failed allocation leaves no half-made item.
  String text(ABuffer, length);
  new (FItems + FCount) TVYRStringListItem{TComPtr<IUnknown>(), AObject, std::move(text)};
  ++FCount;
}

// ---------------------------------------------------------------------------------------------
// Items

String TVYRStringList::GetString(int32_t AIndex) const
{
  return IsValid(AIndex) ? FItems[AIndex].FString : String();
}

void TVYRStringList::SetString(int32_t AIndex, const String& S)
{
  if (!IsValid(AIndex))
    return;
  FItems[AIndex].FString = S;
  Changed();
}

TObject* TVYRStringList::GetObject(int32_t AIndex) const
{
  return IsValid(AIndex) ? FItems[AIndex].FObject : nullptr;
}

void TVYRStringList::SetObject(int32_t AIndex, TObject* AObject)
{
  if (!IsValid(AIndex))
    return;
  FItems[AIndex].FObject = AObject;
  Changed();
}

TComPtr<IUnknown> TVYRStringList::GetInterface(int32_t AIndex) const
{
  return IsValid(AIndex) ? FItems[AIndex].FInterface : TComPtr<IUnknown>();
}

void TVYRStringList::SetInterface(int32_t AIndex, IUnknown* AInterface)
{
  if (!IsValid(AIndex))
    return;
  FItems[AIndex].FInterface = AInterface;
  Changed();
}

String TVYRStringList::GetName(int32_t AIndex) const
{
  if (!IsValid(AIndex))
    return String();
  const String& s = FItems[AIndex].FString;
  size_t pos = s.find(FNameValueSeparator);
  return pos == String::npos ? String() : s.substr(0, pos);
}

String TVYRStringList::GetValue(int32_t AIndex) const
{
  if (!IsValid(AIndex))
    return String();
  const String& s = FItems[AIndex].FString;
  size_t pos = s.find(FNameValueSeparator);
  return pos == String::npos ? s : s.substr(pos + 1);
}

void TVYRStringList::SetName(int32_t AIndex, const String& AName)
{
  if (IsValid(AIndex))
    SetString(AIndex, AName + FNameValueSeparator + GetValue(AIndex));
}

void TVYRStringList::SetValue(int32_t AIndex, const String& AValue)
{
  if (IsValid(AIndex))
    SetString(AIndex, GetName(AIndex) + FNameValueSeparator + AValue);
}

std::vector<String> TVYRStringList::ToStringArray() const
{
  std::vector<String> result;
  result.reserve(static_cast<size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i)
    result.push_back(FItems[i].FString);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Searching

int32_t TVYRStringList::IndexOf(const String& S) const
{
  for (int32_t i = 0; i < FCount; ++i)
    if (vyCompareStrings(FItems[i].FString, S, FIgnoreCase) == 0)
      return i;
  return -1;
}

int32_t TVYRStringList::IndexOfName(const String& AName) const
{
  String key = AName + FNameValueSeparator;
  int32_t length = static_cast<int32_t>(key.size());
  for (int32_t i = FCount - 1; i >= 0; --i)
  {
    const String& s = FItems[i].FString;
    if (static_cast<int32_t>(s.size()) >= length && vyCompareStrings(s.data(), key.data(), length, length, FIgnoreCase) == 0)
      return i;
  }
  return -1;
}

int32_t TVYRStringList::IndexOfObject(TObject* AObject) const
{
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[i].FObject == AObject)
      return i;
  return -1;
}

String TVYRStringList::GetValueFromName(const String& AName) const
{
  return GetValue(IndexOfName(AName));
}

void TVYRStringList::SetValueFromName(const String& AName, const String& AValue)
{
  int32_t index = IndexOfName(AName);
  String text = AName + FNameValueSeparator + AValue;
  if (index >= 0)
    SetString(index, text);
  else
    Add(text);
}

// ---------------------------------------------------------------------------------------------
// Deleting

bool TVYRStringList::DeleteRange(int32_t AIndex, int32_t ACount)
{
  if (AIndex < 0 || AIndex >= FCount || ACount < 1 || ACount > FCount - AIndex)
    return false;
  DropSpares();
  Batch([&] {
    std::move(FItems + AIndex + ACount, FItems + FCount, FItems + AIndex);
    int32_t oldCount = FCount;
    FCount -= ACount;
    for (int32_t i = FCount; i < oldCount; ++i)
      FItems[i].~TVYRStringListItem();
    Changed();
  });
  return true;
}

int32_t TVYRStringList::Remove(const String& S)
{
  int32_t index = IndexOf(S);
  if (index >= 0)
    Delete(index);
  return index;
}

int32_t TVYRStringList::Remove(TObject* AObject)
{
  int32_t index = IndexOfObject(AObject);
  if (index >= 0)
    Delete(index);
  return index;
}

int32_t TVYRStringList::Pack()
{
  int32_t result = 0;
  Batch([&] {
    for (int32_t i = FCount - 1; i >= 0; --i)
      if (FItems[i].FString.empty())
      {
        Delete(i);
        ++result;
      }
  });
  return result;
}

int32_t TVYRStringList::RemoveDuplicates()
{
  int32_t result = 0;
  Batch([&] {
    // An item goes when an earlier one compares equal to it as IndexOf compares, so the first of
    // equal items stays. Equal texts share a hash, so each item is compared only with the kept
    // items of its hash; one compaction then closes every gap.
    std::unordered_multimap<size_t, int32_t> kept;
    kept.reserve(static_cast<size_t>(FCount));
    std::vector<bool> duplicate(static_cast<size_t>(FCount));
    std::vector<BYTE> key(256);
    for (int32_t i = 0; i < FCount; ++i)
    {
      size_t hash = SortKeyHash(FItems[i].FString, FIgnoreCase, key);
      auto [first, last] = kept.equal_range(hash);
      if (std::any_of(first, last, [&](const auto& AEntry) {
            return vyCompareStrings(FItems[AEntry.second].FString, FItems[i].FString, FIgnoreCase) == 0;
          }))
        duplicate[static_cast<size_t>(i)] = true;
      else
        kept.emplace(hash, i);
    }
    int32_t count = 0;
    for (int32_t i = 0; i < FCount; ++i)
      if (!duplicate[static_cast<size_t>(i)])
      {
        if (count != i)
          FItems[count] = std::move(FItems[i]);
        ++count;
      }
    for (int32_t i = count; i < FCount; ++i)
      FItems[i].~TVYRStringListItem();
    result = FCount - count;
    FCount = count;
    // Each deleted item is reported as Delete reports it.
    for (int32_t i = 0; i < result; ++i)
      Batch([&] { Changed(); });
  });
  return result;
}

// ---------------------------------------------------------------------------------------------
// Text forms and files

String TVYRStringList::GetDelimitedText(const String& ADelimiter, bool ATrailing) const
{
  if (FCount == 0)
    return String();
  size_t delimiters = static_cast<size_t>(FCount - 1) + (ATrailing ? 1 : 0);
  size_t length = ADelimiter.size() * delimiters;
  for (int32_t i = 0; i < FCount; ++i)
    length += FItems[i].FString.size();
  String result;
  result.resize(length);
  Char* p = result.data();
  for (int32_t i = 0; i < FCount; ++i)
  {
    const String& s = FItems[i].FString;
    std::memcpy(p, s.data(), s.size() * sizeof(Char));
    p += s.size();
    if (i < FCount - 1 || ATrailing)
    {
      std::memcpy(p, ADelimiter.data(), ADelimiter.size() * sizeof(Char));
      p += ADelimiter.size();
    }
  }
  return result;
}

void TVYRStringList::SetText(const String& AText)
{
  Batch([&] {
    Clear();
    AddLines(AText.data(), static_cast<int32_t>(AText.size()));
  });
}

void TVYRStringList::SetDelimitedText(const String& AText, Char ADelimiter)
{
  Batch([&] {
    Clear();
    if (AText.empty())
      return;
    int32_t length = static_cast<int32_t>(AText.size());
    if (AText[length - 1] == ADelimiter)
      --length;
    vyExplodeString(AText.data(), length, String(1, ADelimiter), [&](const Char* AFirst, const Char* ALast, bool&) {
      Add(String(AFirst, ALast));
    });
  });
}

void TVYRStringList::LoadFromStream(TStream* AStream, TEncoding* AEncoding)
{
  // The whole text is read before the list changes, so a read that fails half way leaves the
  // items as they were. The pieces end after whole line breaks and are split once all are in.
  const int64_t bytes = std::max<int64_t>(AStream->Size() - AStream->Position(), 0);
  TEncoding* detected = nullptr;
  std::vector<String> pieces;
  ReadTextBlocks(AStream, AEncoding, detected,
      [&](const Char* ABuffer, int32_t ALength) { pieces.emplace_back(ABuffer, static_cast<size_t>(ALength)); },
      [&] { pieces.clear(); });
  const int64_t expected = vyIsNativeStringEncoding(detected) ? bytes / 2 : bytes;
  Batch([&] {
    if (ClassType() == TVYRStringList::StaticClass())
    {
      // A list loaded again fills the strings of its items with the new lines: their memory is
      // used again instead of being given back and taken anew. The items let go of their
      // interfaces and objects as Clear would.
      for (int32_t i = 0; i < FCount; ++i)
      {
        FItems[i].FInterface = nullptr;
        FItems[i].FObject = nullptr;
      }
      FSpare = FCount;
      FCount = 0;
    }
    else
      Clear();
    TLeaveGuard dropSpares([this] { DropSpares(); });
    std::vector<std::pair<int32_t, int32_t>> lines;
    for (String& piece : pieces)
    {
      lines.clear();
      const int32_t length = static_cast<int32_t>(piece.size());
      ForEachLine(piece.data(), length, [&](int32_t AStart, int32_t ALineLength) { lines.emplace_back(AStart, ALineLength); });
      AddLineBlock(piece.data(), length, lines, expected);
      String().swap(piece);
    }
  });
}

void TVYRStringList::AddLineBlock(const Char* ABuffer, int32_t ALength, const std::vector<std::pair<int32_t, int32_t>>& ALines,
    int64_t AExpectedChars)
{
  if (ALines.empty())
    return;
  const int64_t lines = static_cast<int64_t>(ALines.size());
  if (FCount == 0 && ALength < AExpectedChars)
  {
    // The first piece: room for the whole text at its rate of lines, and a little more, so the
    // item block is not moved again and again while the text comes in.
    const double expected = double(lines) * double(AExpectedChars) / double(ALength) * 1.05 + 16;
    EnsureCapacity(static_cast<int32_t>(std::min<double>(expected, INT32_MAX)));
  }
  else if (FCount + lines > FCapacity)
    SetCapacity(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(FCount + lines, GrowCapacity(FCapacity)), INT32_MAX)));
  if (ClassType() != TVYRStringList::StaticClass())
  {
    // A descendant may place or filter items in its Insert.
    String line;
    for (const auto& l : ALines)
    {
      line.assign(ABuffer + l.first, static_cast<size_t>(l.second));
      Add(line);
    }
    return;
  }
  for (const auto& l : ALines)
    AppendItem(ABuffer + l.first, l.second);
  Changed();
}

int32_t TVYRStringList::FindLineBreak(const Char* ABuffer, int32_t AFrom, int32_t ALength)
{
  // Eight units at a time: most of a text is neither CR nor LF nor U+2028.
  const __m128i lf = _mm_set1_epi16(L'\n');
  const __m128i cr = _mm_set1_epi16(L'\r');
  const __m128i separator = _mm_set1_epi16(0x2028);
  int32_t i = std::max(AFrom, 0);
  for (; i + 8 <= ALength; i += 8)
  {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABuffer + i));
    const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(units, cr)),
        _mm_cmpeq_epi16(units, separator));
    if (const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(breaks)))
      return i + __builtin_ctz(found) / 2;
  }
  for (; i < ALength; ++i)
    if (ABuffer[i] == L'\n' || ABuffer[i] == L'\r' || ABuffer[i] == 0x2028)
      return i;
  return std::max(ALength, 0);
}

namespace
{
// The end of the last line in AText[0, ALength) whose line break is complete: an LF, or a CR or
// U+2028 that a unit follows which cannot belong to the same break. 0 when there is none. Breaks
// are looked for from AFrom on (the text before it has no complete one).
size_t LastLineEnd(const Char* AText, size_t AFrom, size_t ALength)
{
  for (size_t i = ALength; i > AFrom; --i)
  {
    const Char c = AText[i - 1];
    if (c == L'\n')
      return i;
    // An LF after it would have been found first; a CR after U+2028 may yet have its LF.
    if ((c == L'\r' || c == 0x2028) && i < ALength && !(c == 0x2028 && AText[i] == L'\r'))
      return i;
  }
  return 0;
}
} // namespace

void TVYRStringList::ReadTextBlocks(TStream* AStream, TEncoding* AEncoding, TEncoding*& ADetected,
    const std::function<void(const Char*, int32_t)>& ABlock, const std::function<void()>& ARestart)
{
  const int64_t start = AStream->Position();
  auto whole = [&] {
    AStream->SetPosition(start);
    const String text = vyLoadString(AStream, AEncoding, ADetected);
    if (!text.empty())
      ABlock(text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
  };
  ADetected = vyDetectEncoding(AStream, AEncoding);
  const bool utf16 = vyIsNativeStringEncoding(ADetected);
  if (!utf16 && ADetected->ClassType() != TUTF8Encoding::StaticClass())
  {
    whole();
    return;
  }
  int64_t left = AStream->Size() - AStream->Position();
  // Even, so that only the last block can end inside a UTF-16 unit.
  constexpr size_t BlockBytes = 256 * 1024;
  // UTF-8 bytes of a block, behind the bytes of a character that the last block cut.
  std::vector<uint8_t> bytes(utf16 ? 0 : static_cast<size_t>(std::clamp<int64_t>(left, 0, BlockBytes)) + 4);
  size_t carried = 0;
  // Decoded text: the start of an unfinished line, then the units of the block.
  std::vector<Char> text;
  size_t pending = 0;
  while (left > 0)
  {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, BlockBytes));
    left -= static_cast<int64_t>(wanted);
    // Room for every unit the block can give: a UTF-8 byte (a carried one too) gives at most one,
    // so the decoder never stops for want of room.
    const size_t incoming = utf16 ? (wanted + 1) / 2 : carried + wanted;
    if (text.size() < pending + incoming)
      text.resize(std::max(pending + incoming, text.size() + text.size() / 2));
    size_t units;
    if (utf16)
    {
      // An odd last byte of the file is no character and is dropped.
      AStream->ReadBuffer(text.data() + pending, static_cast<int64_t>(wanted));
      units = wanted / 2;
    }
    else
    {
      AStream->ReadBuffer(bytes.data() + carried, static_cast<int64_t>(wanted));
      const size_t count = carried + wanted;
      const TUtf8DecodeResult r = DecodeUtf8(bytes.data(), count, text.data() + pending, text.size() - pending,
          TUtf8Errors::Stop, left <= 0);
      if (r.Stop == TUtf8Stop::IllFormed)
      {
        ARestart();
        whole();
        return;
      }
      carried = count - r.Read;
      std::memmove(bytes.data(), bytes.data() + r.Read, carried);
      units = r.Written;
    }
    const size_t length = pending + units;
    // Only the new units and the last two before them can complete a line break.
    const size_t cut = left > 0 ? LastLineEnd(text.data(), pending > 2 ? pending - 2 : 0, length) : length;
    if (cut > 0 && cut <= INT32_MAX)
    {
      ABlock(text.data(), static_cast<int32_t>(cut));
      std::memmove(text.data(), text.data() + cut, (length - cut) * sizeof(Char));
      pending = length - cut;
    }
    else
      pending = length;
  }
}

bool TVYRStringList::LoadFromFile(const String& AFileName, TEncoding* AEncoding)
{
  TStream* stream = nullptr;
  if (!StreamCreateReader(AFileName, stream))
    return false;
  TFreeGuard freeStream(stream);
  LoadFromStream(stream, AEncoding);
  return true;
}

void TVYRStringList::LoadFromResource(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  auto* stream = New<TResourceStream>(AInstance, AResName, AResType);
  TFreeGuard freeStream(stream);
  LoadFromStream(stream, nullptr);
}

void TVYRStringList::SaveToStream(TStream* AStream, TEncoding* AEncoding)
{
  vySaveString(AStream, GetText(), AEncoding, true);
}

bool TVYRStringList::SaveToFile(const String& AFileName, TEncoding* AEncoding)
{
  // As the settings files do: the text goes to a new file beside the old one, which it replaces
  // only once it is complete, so a write that fails half way (a full disk, a raising stream)
  // leaves the old file as it was.
  String temporary;
  if (!vyCreateFileBeside(AFileName, temporary))
    return false;
  bool placed = false;
  TLeaveGuard removeTemporary([&] {
    if (!placed)
      DeleteFileW(vyLongPath(temporary).c_str());
  });
  TStream* stream = nullptr;
  if (!StreamCreateWriter(temporary, stream))
    return false;
  {
    TLeaveGuard freeWriter([stream] { FreeWriter(stream); });
    SaveToStream(stream, AEncoding);
  }
  vyFlushFile(temporary);
  // The saved file has its attributes cleared (a read-only or hidden file is replaced as well);
  // a failed replace gives them back.
  uint32_t attributes = 0;
  const bool exists = vyFileGetAttr(AFileName, attributes);
  if (exists)
    vyFileSetAttr(AFileName, FILE_ATTRIBUTE_NORMAL);
  if (!vyReplaceFile(temporary, AFileName))
  {
    if (exists)
    {
      const DWORD error = GetLastError();
      vyFileSetAttr(AFileName, attributes);
      SetLastError(error);
    }
    return false;
  }
  placed = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Order

void TVYRStringList::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  if (!IsValid(AIndex1) || !IsValid(AIndex2) || AIndex1 == AIndex2)
    return;
  FItems[AIndex1].Exchange(FItems[AIndex2]);
  Changed();
}

void TVYRStringList::Sort()
{
  Sort([](const TVYRStringListItem& A, const TVYRStringListItem& B) { return vyCompareStrings(A.FString, B.FString, false); }, true);
}

void TVYRStringList::Sort(const TVYRStringListCompareProc& ACompare, bool AUseThreads)
{
  if (FCount <= 0)
    return;
  Batch([&] {
    TVYRMultithreadedStringListSorter::Sort(this, ACompare, AUseThreads);
    Changed();
  });
}

void TVYRStringList::SortLogical()
{
  Sort([](const TVYRStringListItem& A, const TVYRStringListItem& B) { return vyLogicalCompare(A.FString, B.FString, true); },
      FCount > 1000);
}

void TVYRStringList::Shuffle()
{
  // Fisher-Yates: every order is equally likely.
  for (int32_t i = 0; i < FCount - 1; ++i)
  {
    int32_t j = i + RandomBelow(FCount - i);
    if (j != i)
      FItems[i].Exchange(FItems[j]);
  }
}

void TVYRStringList::TrimLines()
{
  Batch([&] {
    for (int32_t i = 0; i < FCount; ++i)
      SetString(i, vyTrim(GetString(i)));
  });
}

// ---------------------------------------------------------------------------------------------
// TVYRSortedStrings

TVYRSortedStrings::TVYRSortedStrings(const String& AText, bool ASplitLines)
{
  SetIgnoreCase(false);
  InitText(AText, ASplitLines);
}

bool TVYRSortedStrings::Find(const Char* ABuffer, int32_t ALength, int32_t& AIndex) const
{
  int32_t low = 0;
  int32_t high = Count() - 1;
  while (low <= high)
  {
    int32_t middle = low + (high - low) / 2;
    const String& s = Item(middle).FString;
    int32_t c = vyCompareStrings(s.data(), ABuffer, static_cast<int32_t>(s.size()), ALength, IgnoreCase());
    if (c < 0)
      low = middle + 1;
    else if (c == 0)
    {
      AIndex = middle;
      return true;
    }
    else
      high = middle - 1;
  }
  AIndex = low;
  return false;
}

int32_t TVYRSortedStrings::IndexOf(const String& S) const
{
  int32_t index;
  return Find(S, index) ? index : -1;
}

void TVYRSortedStrings::Insert(int32_t, const String& S, TObject* AObject, IUnknown* AInterface)
{
  int32_t index;
  if (!Find(S, index))
    inherited::Insert(index, S, AObject, AInterface);
}

void TVYRSortedStrings::SetString(int32_t AIndex, const String& S)
{
  if (!IsValid(AIndex))
    return;
  inherited::SetString(AIndex, S);
  Sort();
}

// ---------------------------------------------------------------------------------------------
// TVYRMultithreadedStringListSorter

void TVYRMultithreadedStringListSorter::Sort(TVYRStringList* AList, const TVYRStringListCompareProc& ACompare, bool AMultithreaded)
{
  if (AList->Count() < 2)
    return;
  auto* sorter = New<TVYRMultithreadedStringListSorter>(AList->List(), AList->Count(), ACompare);
  TFreeGuard freeSorter(sorter);
  sorter->DoSort(AMultithreaded);
}

TVYRMultithreadedStringListSorter::TVYRMultithreadedStringListSorter(
    TVYRStringListItem* AItems, int32_t ACount, const TVYRStringListCompareProc& ACompare)
    : TVYRCustomMultithreadedSorter(ACount), FItems(AItems), FCompare(ACompare)
{
}

TVYRMultithreadedStringListSorter::~TVYRMultithreadedStringListSorter()
{
  delete[] FBuffer;
}

void TVYRMultithreadedStringListSorter::DoMerge()
{
  FBuffer = new TVYRStringListItem[static_cast<size_t>(Count())];
  TLeaveGuard freeBuffer([this] {
    delete[] FBuffer;
    FBuffer = nullptr;
  });
  inherited::DoMerge();
}

void TVYRMultithreadedStringListSorter::Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight)
{
  MergeRuns(FItems, FBuffer, ALeft, AMiddle, ARight, FCompare);
}

void TVYRMultithreadedStringListSorter::QuickSort(int32_t ALeft, int32_t ARight)
{
  HoareQuickSort(FItems, ALeft, ARight, FCompare);
}
