/*
 * Turns 8-bit text into the library's UTF-16 strings and back, for streams, files and memory
 * buffers. Loading runs from vyLoadString through vyDetectEncoding, which inspects the first bytes
 * for a byte order mark, to the chosen encoding's decoder. The code-page routines go through
 * WideToCodePage and CodePageToWide, except the one that converts a single character. Encodings
 * fetched by number are cached in a map that owns them, and that map and the building of the code
 * page list share one lock. The class constructor creates the map and the lock, so it must run
 * before TVYREncodings::Get or the first enumeration.
 */
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.Threading.Primitives.h"
#include "VYR.Utils.Stream.h"

// ---------------------------------------------------------------------------------------------
// Encodings and text files

VYR_IMPLEMENT_CLASS(TVYREncodings, TObject)

namespace
{
// Code page to encoding; the map owns the encodings.
using TEncodingMap = TVYRDictionary<int32_t, TEncoding*>;

using TCodePageList = std::vector<std::pair<String, int32_t>>;

// Filled on demand by TVYREncodings::Get and touched only under EncodingMapLock between class
// constructor and destructor. Callers receive pointers the map still owns, so they must not free
// them.
TEncodingMap* EncodingMap = nullptr;
TVYRCriticalSection* EncodingMapLock = nullptr;
// Nil until the first enumeration, then set once. The release store pairs with the acquire loads,
// so a thread that sees the pointer also sees the finished list.
std::atomic<TCodePageList*> CodePageList{nullptr};
// The code page numbers the system reports while the list is being built (under the map lock).
std::vector<String>* EnumeratedCodePages = nullptr;

// The system callback has no parameter for user data, which is why the target vector is reached
// through a global. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectCodePage(LPWSTR ACodePage)
{
  EnumeratedCodePages->push_back(ACodePage);
  return TRUE;
}

// Must run under EncodingMapLock, because EnumeratedCodePages is shared. The caller owns the
// result.
TCodePageList* BuildCodePageList()
{
  auto* list = new TCodePageList();
  std::vector<String> numbers;
  EnumeratedCodePages = &numbers;
  EnumSystemCodePagesW(&CollectCodePage, CP_INSTALLED);
  EnumeratedCodePages = nullptr;
  for (const String& number : numbers)
  {
    int32_t codePage;
    CPINFOEXW info;
    // The system reports code pages as decimal text. A number that does not parse, is not positive
    // or has no obtainable information is left out of the list.
    if (TryStrToInt(number, codePage) && codePage > 0 && GetCPInfoExW(static_cast<UINT>(codePage), 0, &info))
      list->emplace_back(String(info.CodePageName, vyStrLen(info.CodePageName, MAX_PATH)), codePage);
  }
  std::sort(list->begin(), list->end(),
      [](const auto& A, const auto& B) { return vyLogicalCompare(A.first, B.first, true) < 0; });
  // Inserted after the sort so that it stays first whatever the other names are. Its number 0 is
  // the one TVYREncodings::Get answers with Default().
  list->insert(list->begin(), {String(L"Default"), 0});
  return list;
}

// The mark's length, and the encoding it names (nil when there is none).
int32_t DetectMark(const uint8_t* ABytes, size_t ACount, TEncoding*& AEncoding)
{
  // Each test checks the count before it reads the bytes, so a text of 0 to 2 bytes is never read
  // past its end.
  if (ACount >= 3 && ABytes[0] == 0xEF && ABytes[1] == 0xBB && ABytes[2] == 0xBF)
  {
    AEncoding = TEncoding::UTF8();
    return 3;
  }
  if (ACount >= 2 && ABytes[0] == 0xFF && ABytes[1] == 0xFE)
  {
    AEncoding = TEncoding::Unicode();
    return 2;
  }
  if (ACount >= 2 && ABytes[0] == 0xFE && ABytes[1] == 0xFF)
  {
    AEncoding = TEncoding::BigEndianUnicode();
    return 2;
  }
  AEncoding = nullptr;
  return 0;
}

inline TEncoding* OrDefault(TEncoding* AEncoding)
{
  return AEncoding ? AEncoding : TVYREncodings::Default();
}
} // namespace

// Finds or creates the encoding under the lock, so two threads asking for the same code page get
// the same object.
TEncoding* TVYREncodings::Get(int32_t ACodePage)
{
  if (ACodePage == 0)
    return Default();
  TVYRLockScope lock(EncodingMapLock);
  TEncoding* encoding;
  if (!EncodingMap->TryGetValue(ACodePage, encoding))
  {
    encoding = TEncoding::GetEncoding(static_cast<UINT>(ACodePage));
    // Until Add has succeeded the map does not own the new encoding; the guard frees it if Add
    // throws, and Release then gives up that claim.
    TFreeGuard freeEncoding(encoding);
    EncodingMap->Add(ACodePage, encoding);
    freeEncoding.Release();
  }
  return encoding;
}

// The encoding created from the name serves only to learn its code page and is freed at once. The
// result comes from the cache, so a name and its number lead to the same object.
TEncoding* TVYREncodings::Get(const String& AName)
{
  if (vySameText(AName, L"utf-8"))
    return TEncoding::UTF8();
  TEncoding* probe = TEncoding::GetEncoding(AName);
  const UINT codePage = probe->CodePage();
  probe->Free();
  return Get(static_cast<int32_t>(codePage));
}

TEncoding* TVYREncodings::Default()
{
  return TEncoding::ANSI();
}

TEncoding* TVYREncodings::ASCII()
{
  try
  {
    return Get(20127);
  }
  catch (const EEncodingError&)
  {
    return Default();
  }
}

void TVYREncodings::EnumAnsiCodePages(const TVYRCodePageEnumProc& AProc)
{
  TCodePageList* list = CodePageList.load(std::memory_order_acquire);
  if (!list)
  {
    TVYRLockScope lock(EncodingMapLock);
    // Loaded again because another thread may have built the list while this one waited for the
    // lock. AProc is called after the lock is released, so it may itself call TVYREncodings::Get.
    list = CodePageList.load(std::memory_order_acquire);
    if (!list)
    {
      list = BuildCodePageList();
      CodePageList.store(list, std::memory_order_release);
    }
  }
  // The list never changes once built, so it is read without the lock.
  for (const auto& entry : *list)
    AProc(entry.second, entry.first);
}

void VYR_Utils_Strings_TVYREncodings_ClassConstructor()
{
  EncodingMap = New<TEncodingMap>(TDictionaryOwnerships{doOwnsValues}, 2, nullptr);
  EncodingMapLock = New<TVYRCriticalSection>(nullptr, L"Encodings");
}

void VYR_Utils_Strings_TVYREncodings_ClassDestructor()
{
  delete CodePageList.exchange(nullptr);
  FreeAndNil(EncodingMapLock);
  FreeAndNil(EncodingMap);
}

int32_t vyDetectEncoding(const TBytes& ABytes, TEncoding*& AEncoding, TEncoding* ADefault)
{
  const int32_t length = DetectMark(ABytes.data(), ABytes.size(), AEncoding);
  if (!AEncoding)
    AEncoding = OrDefault(ADefault);
  return length;
}

// No known mark is longer than three bytes, so at most three are examined. A nil or empty buffer
// goes straight to the default.
TEncoding* vyDetectEncoding(const void* ABuffer, int32_t ASize, TEncoding* ADefault)
{
  TEncoding* encoding = nullptr;
  if (ABuffer && ASize > 0)
    DetectMark(static_cast<const uint8_t*>(ABuffer), static_cast<size_t>(std::min(ASize, 3)), encoding);
  return encoding ? encoding : OrDefault(ADefault);
}

// Leaves the stream just past the mark: from position 10, a UTF-8 mark moves it to 13, and no mark
// puts it back at 10. If reading throws, the guard restores the starting position.
TEncoding* vyDetectEncoding(TStream* AStream, TEncoding* ADefault)
{
  const int64_t position = AStream->Position();
  uint8_t head[3];
  int32_t n;
  {
    TFailureGuard restore([&] { AStream->SetPosition(position); });
    n = AStream->Read(head, 3);
  }
  TEncoding* encoding;
  const int32_t length = DetectMark(head, static_cast<size_t>(std::max(n, 0)), encoding);
  AStream->SetPosition(position + length);
  return encoding ? encoding : OrDefault(ADefault);
}

bool vyIsNativeStringEncoding(TEncoding* AEncoding)
{
  // Compares object identity with the shared UTF-16 instance, not code page numbers.
  return AEncoding && AEncoding == TEncoding::Unicode();
}

String vyLoadString(TStream* AStream, TEncoding* AEncoding, TEncoding*& ADetected)
{
  // AEncoding is only the fallback here; a mark in the stream takes precedence over it.
  ADetected = vyDetectEncoding(AStream, AEncoding);
  const int64_t count = AStream->Size() - AStream->Position();
  if (count <= 0)
    return String();
  if (vyIsNativeStringEncoding(ADetected))
  {
    // UTF-16 bytes are read straight into the string without a decoder. With 7 bytes left, three
    // units are filled and the seventh byte is read and dropped, so the stream still ends at its
    // end.
    String r(static_cast<size_t>(count / 2), L'\0');
    AStream->ReadBuffer(r.data(), static_cast<int64_t>(r.size() * sizeof(Char)));
    if (count % 2)
    {
      uint8_t last;
      AStream->ReadBuffer(&last, 1);
    }
    return r;
  }
  TBytes bytes(static_cast<size_t>(count));
  AStream->ReadBuffer(bytes.data(), count);
  String r;
  // Bytes the detected encoding rejects are decoded again as ANSI. ADetected keeps naming the
  // encoding that was detected, not the one finally used.
  if (!ADetected->TryGetString(bytes.data(), bytes.size(), r))
    TVYREncodings::Default()->TryGetString(bytes.data(), bytes.size(), r);
  return r;
}

String vyLoadString(TStream* AStream, TEncoding* AEncoding)
{
  TEncoding* detected;
  return vyLoadString(AStream, AEncoding, detected);
}

String vyLoadString(const String& AFileName, TEncoding* AEncoding)
{
  TStream* stream;
  // A file that cannot be opened gives the same empty string as an empty file.
  if (!StreamCreateReader(AFileName, stream))
    return String();
  TFreeGuard freeStream(stream);
  return vyLoadString(stream, AEncoding);
}

void vySaveString(TStream* AStream, const String& AText, TEncoding* AEncoding, bool AWriteBOM)
{
  if (AWriteBOM)
  {
    // With no encoding given, the mark written is the UTF-16 one.
    const TBytes preamble = (AEncoding ? AEncoding : TEncoding::Unicode())->GetPreamble();
    AStream->WriteBuffer(preamble.data(), static_cast<int64_t>(preamble.size()));
  }
  TVYRStreamHelper(AStream).WriteString(AText, AEncoding);
}

void vySaveString(const String& AFileName, const String& AText, TEncoding* AEncoding, bool AWriteBOM)
{
  TStream* stream = StreamCreateWriter(AFileName);
  TFreeGuard freeStream(stream);
  vySaveString(stream, AText, AEncoding, AWriteBOM);
}

// ---------------------------------------------------------------------------------------------
// Code-page conversions

namespace
{
// Only negative numbers select DefaultCodePage; 0 passes through and means the system ANSI code
// page.
inline UINT CodePageOrDefault(int32_t ACodePage)
{
  return static_cast<UINT>(ACodePage < 0 ? DefaultCodePage : ACodePage);
}

AnsiString WideToCodePage(const Char* AText, int32_t ALength, UINT ACodePage)
{
  if (ALength <= 0)
    return AnsiString();
  if (ACodePage == CP_UTF8)
    return EncodeUtf8(AText, static_cast<size_t>(ALength));
  // The first call only measures, the second fills a buffer of exactly that size. As the length is
  // passed explicitly, no terminator is counted and embedded NULs are converted like other
  // characters.
  const int n = WideCharToMultiByte(ACodePage, 0, AText, ALength, nullptr, 0, nullptr, nullptr);
  if (n <= 0)
    return AnsiString();
  AnsiString r(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(ACodePage, 0, AText, ALength, r.data(), n, nullptr, nullptr);
  return r;
}

String CodePageToWide(const AnsiChar* AText, int32_t ALength, UINT ACodePage)
{
  if (!AText || ALength <= 0)
    return String();
  if (ACodePage == CP_UTF8)
    return DecodeUtf8(reinterpret_cast<const uint8_t*>(AText), static_cast<size_t>(ALength));
  const int n = MultiByteToWideChar(ACodePage, 0, AText, ALength, nullptr, 0);
  if (n <= 0)
    return String();
  String r(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(ACodePage, 0, AText, ALength, r.data(), n);
  return r;
}
} // namespace

AnsiString vyUStringToAnsiString(const String& AText, int32_t ACodePage)
{
  return WideToCodePage(AText.data(), vyLength(AText), CodePageOrDefault(ACodePage));
}

String vyUStringFromAnsiString(const AnsiString& AText, int32_t ACodePage)
{
  return CodePageToWide(AText.data(), static_cast<int32_t>(AText.size()), static_cast<UINT>(ACodePage));
}

String vyUStringFromAnsiString(const AnsiChar* ABuffer, int32_t ALength, int32_t ACodePage)
{
  return CodePageToWide(ABuffer, ALength, static_cast<UINT>(ACodePage));
}

String vyUStringFromAnsiString(const AnsiString& AText)
{
  return vyUStringFromAnsiString(AText, DefaultCodePage);
}

Char vyUStringFromAnsiString(AnsiChar AChar)
{
  // Starts at 0, so a failed conversion yields NUL.
  Char c = 0;
  MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, &AChar, 1, &c, 1);
  return c;
}

// Resolves a negative code page first, because vyUStringFromAnsiString casts the number as it
// stands.
String vyStringFromAnsiString(const AnsiString& AText, int32_t ACodePage)
{
  return vyUStringFromAnsiString(AText, static_cast<int32_t>(CodePageOrDefault(ACodePage)));
}

AnsiString vyStringToAnsiString(const String& AText, int32_t ACodePage)
{
  return vyUStringToAnsiString(AText, ACodePage);
}

AnsiString vyAString(const String& AText)
{
  return WideToCodePage(AText.data(), vyLength(AText), CP_ACP);
}

String vyString(const AnsiString& AText)
{
  return CodePageToWide(AText.data(), static_cast<int32_t>(AText.size()), CP_ACP);
}

bool vyStringIsRealUnicode(const String& AText)
{
  // The limit is code 126, so an accented Latin letter counts even if the ANSI code page has it.
  // An empty text gives false.
  return std::any_of(AText.begin(), AText.end(), [](Char c) { return c > 126; });
}

AnsiString vyUStringToBytes(const Char* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return AnsiString();
  // Keeps the low byte of each unit, with no code page involved: U+00E9 becomes E9, but U+0141
  // becomes 41. Only units up to U+00FF survive the way back through vyUStringFromBytes.
  AnsiString r(static_cast<size_t>(ACount), '\0');
  for (int32_t i = 0; i < ACount; ++i)
    r[i] = static_cast<AnsiChar>(ABuffer[i]);
  return r;
}

String vyUStringFromBytes(const void* ABuffer, int32_t ACount)
{
  if (!ABuffer || ACount <= 0)
    return String();
  const auto* bytes = static_cast<const uint8_t*>(ABuffer);
  return String(bytes, bytes + ACount);
}

String vyUStringFromBytes(const TBytes& ABytes)
{
  return vyUStringFromBytes(ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16

int32_t vyUtf8ToUnicode(Char* ADest, int32_t ADestCapacity, const AnsiChar* ASource, int32_t ASourceLength)
{
  if (!ASource)
    return 0;
  const size_t capacity = static_cast<size_t>(std::max(ADestCapacity, 0));
  // Decoding stops at the first ill-formed sequence. If that follows three letters, a capacity of
  // 10 returns -1 with the other seven units zeroed, while a capacity of 3 is already full and
  // returns 3.
  const TUtf8DecodeResult r = DecodeUtf8(reinterpret_cast<const uint8_t*>(ASource), static_cast<size_t>(std::max(ASourceLength, 0)),
      capacity ? ADest : nullptr, capacity, TUtf8Errors::Stop);
  // The decoder may have written past its units; the room beyond them reads as zeros.
  if (ADest && r.Written < capacity)
    std::memset(ADest + r.Written, 0, (capacity - r.Written) * sizeof(Char));
  // A full destination ends decoding: what follows is not judged.
  return r.Stop == TUtf8Stop::IllFormed && r.Written < capacity ? -1 : static_cast<int32_t>(r.Written);
}

bool vyUtf8IsWellformed(const void* ABuffer, int32_t ALength)
{
  // Passes no destination, so units are only counted, and the huge capacity keeps the
  // full-destination case from hiding an error. The test is for more than 0, so an empty or nil
  // buffer gives false.
  return vyUtf8ToUnicode(nullptr, INT32_MAX, static_cast<const AnsiChar*>(ABuffer), ALength) > 0;
}

String vyDecodeUtf8(const UTF8String& AText)
{
  String r;
  // All or nothing: a text the decoder refuses yields an empty string, not the part before the
  // error.
  if (AText.size() > INT32_MAX || !TryDecodeUtf8(reinterpret_cast<const uint8_t*>(AText.data()), AText.size(), r))
    return String();
  return r;
}

UTF8String vyEncodeUtf8(const String& AText)
{
  return EncodeUtf8(AText.data(), AText.size());
}

int32_t vyUnicodeToUtf8(AnsiChar* ADest, int32_t ADestCapacity, const Char* ASource, int32_t ASourceUnits)
{
  if (!ASource || ASourceUnits < 0)
    return 0;
  const size_t units = static_cast<size_t>(ASourceUnits);
  // Without a destination the result is the room needed, terminator included: 4 for "abc". The cap
  // at INT32_MAX - 1 keeps the added 1 from overflowing.
  if (!ADest)
    return static_cast<int32_t>(std::min<size_t>(EncodeUtf8Length(ASource, units), INT32_MAX - 1)) + 1;
  if (ADestCapacity <= 0)
    return 0;
  // One byte is held back for the terminator, so "abc" into a capacity of 3 stores "ab" and NUL
  // and returns 3.
  const TUtf8EncodeResult r = EncodeUtf8(ASource, units, reinterpret_cast<uint8_t*>(ADest), static_cast<size_t>(ADestCapacity - 1));
  ADest[r.Written] = '\0';
  return static_cast<int32_t>(r.Written) + 1;
}

// ---------------------------------------------------------------------------------------------
// Module start-up and shutdown

void VYR_Utils_Strings_Initialization()
{
  vyLangSizeSuffixB = L"B";
  vyLangSizeSuffixKB = L"KB";
  vyLangSizeSuffixMB = L"MB";
  vyLangSizeSuffixGB = L"GB";
}

void VYR_Utils_Strings_Finalization()
{
  vyLangSizeSuffixB.clear();
  vyLangSizeSuffixKB.clear();
  vyLangSizeSuffixMB.clear();
  vyLangSizeSuffixGB.clear();
  // Frees the idle builders of the lower string layer, whose pool is emptied as part of this
  // module's shutdown.
  vyStringBuilderPoolClear();
}
