/*
 * Turns bytes into text and back through the abstract TEncoding, whose subclasses use the Windows
 * code-page calls, the UTF-8 helpers or plain copying of UTF-16 units. Callers take either a
 * shared object, made on first use and freed at finalization, or a new one from GetEncoding. A
 * name is first resolved to a code page and then follows the numeric path. GetString relies on the
 * virtual TryGetString and turns its false into an exception.
 */
#include "System.Encoding.h"

#include <atomic>

VYR_IMPLEMENT_CLASS(EEncodingError, Exception)
VYR_IMPLEMENT_CLASS(TEncoding, TObject)
VYR_IMPLEMENT_CLASS(TMBCSEncoding, TEncoding)
VYR_IMPLEMENT_CLASS(TUTF8Encoding, TEncoding)
VYR_IMPLEMENT_CLASS(TUnicodeEncoding, TEncoding)
VYR_IMPLEMENT_CLASS(TBigEndianUnicodeEncoding, TEncoding)

namespace
{
// One slot for each shared encoding; null means not made yet, or already freed.
std::atomic<TEncoding*> SharedUTF8{nullptr};
std::atomic<TEncoding*> SharedUnicode{nullptr};
std::atomic<TEncoding*> SharedBigEndian{nullptr};
std::atomic<TEncoding*> SharedANSI{nullptr};
std::atomic<TEncoding*> SharedASCII{nullptr};

// Returns the object in the slot, making it when the slot is empty. No lock is taken: several
// threads may each build an object, but just one gets stored, and the others free theirs and use
// the stored one.
template <class F>
TEncoding* Shared(std::atomic<TEncoding*>& ASlot, F AMake)
{
  TEncoding* e = ASlot.load(std::memory_order_acquire);
  if (e)
    return e;
  TEncoding* made = AMake();
  // On failure compare_exchange_strong loads the winner's pointer into e, which is what the last
  // line returns.
  if (ASlot.compare_exchange_strong(e, made, std::memory_order_acq_rel))
    return made;
  made->Free(); // another thread was first
  return e;
}

void FreeShared(std::atomic<TEncoding*>& ASlot)
{
  // Emptying the slot before the object is freed means a second call finds null and does nothing.
  // Pointers handed out earlier are no longer valid after this.
  TEncoding* e = ASlot.exchange(nullptr);
  if (e)
    e->Free();
}

// IANA names (lower case) and their code pages.
struct TNamedCodePage
{
  const wchar_t* Name;
  UINT CodePage;
};
// Names must stay in lower case, because CodePageOfName lowers the caller's name and then compares
// exactly. Several names may share a page; the first match ends the search.
const TNamedCodePage NamedCodePages[] = {
    {L"utf-8", 65001}, {L"utf8", 65001}, {L"utf-7", 65000}, {L"utf-16", 1200}, {L"utf-16le", 1200},
    {L"unicode", 1200}, {L"utf-16be", 1201}, {L"unicodefffe", 1201}, {L"us-ascii", 20127}, {L"ascii", 20127},
    {L"iso-8859-1", 28591}, {L"latin1", 28591}, {L"iso-8859-2", 28592}, {L"iso-8859-3", 28593},
    {L"iso-8859-4", 28594}, {L"iso-8859-5", 28595}, {L"iso-8859-6", 28596}, {L"iso-8859-7", 28597},
    {L"iso-8859-8", 28598}, {L"iso-8859-9", 28599}, {L"iso-8859-13", 28603}, {L"iso-8859-15", 28605},
    {L"windows-1250", 1250}, {L"windows-1251", 1251}, {L"windows-1252", 1252}, {L"windows-1253", 1253},
    {L"windows-1254", 1254}, {L"windows-1255", 1255}, {L"windows-1256", 1256}, {L"windows-1257", 1257},
    {L"windows-1258", 1258}, {L"ibm437", 437}, {L"ibm850", 850}, {L"ibm852", 852}, {L"ibm866", 866},
    {L"cp866", 866}, {L"koi8-r", 20866}, {L"koi8-u", 21866}, {L"shift_jis", 932}, {L"windows-31j", 932},
    {L"gb2312", 936}, {L"gbk", 936}, {L"ks_c_5601-1987", 949}, {L"big5", 950}, {L"euc-jp", 20932},
    {L"euc-kr", 51949}, {L"gb18030", 54936}, {L"macintosh", 10000}, {L"x-mac-cyrillic", 10007},
    {L"iso-2022-jp", 50220}, {L"windows-874", 874},
};
} // namespace

String TEncoding::GetString(const uint8_t* ABytes, size_t ACount) const
{
  String s;
  if (!TryGetString(ABytes, ACount, s))
    throw EEncodingError(L"No mapping for the Unicode character exists in the target multi-byte code page.");
  return s;
}

String TEncoding::EncodingName() const
{
  CPINFOEXW info;
  // When the system has no information on the page, its number serves as the name.
  if (GetCPInfoExW(CodePage(), 0, &info))
    return info.CodePageName;
  return IntToStr(CodePage());
}

TEncoding* TEncoding::UTF8()
{
  return Shared(SharedUTF8, [] { return static_cast<TEncoding*>(New<TUTF8Encoding>()); });
}

TEncoding* TEncoding::Unicode()
{
  return Shared(SharedUnicode, [] { return static_cast<TEncoding*>(New<TUnicodeEncoding>()); });
}

TEncoding* TEncoding::BigEndianUnicode()
{
  return Shared(SharedBigEndian, [] { return static_cast<TEncoding*>(New<TBigEndianUnicodeEncoding>()); });
}

TEncoding* TEncoding::ANSI()
{
  // The active code page is read once, when the shared object is made.
  return Shared(SharedANSI, [] { return static_cast<TEncoding*>(New<TMBCSEncoding>(GetACP())); });
}

TEncoding* TEncoding::ASCII()
{
  return Shared(SharedASCII, [] { return static_cast<TEncoding*>(New<TMBCSEncoding>(20127)); });
}

void TEncoding::FreeSharedEncodings()
{
  FreeShared(SharedUTF8);
  FreeShared(SharedUnicode);
  FreeShared(SharedBigEndian);
  FreeShared(SharedANSI);
  FreeShared(SharedASCII);
}

TEncoding* TEncoding::GetEncoding(UINT ACodePage)
{
  // These three pages have classes of their own; other pages go to TMBCSEncoding after the
  // validity check. Each call makes a new object, separate from the shared ones.
  switch (ACodePage)
  {
  case CP_UTF8:
    return New<TUTF8Encoding>();
  case 1200:
    return New<TUnicodeEncoding>();
  case 1201:
    return New<TBigEndianUnicodeEncoding>();
  }
  // CP_ACP is a placeholder for the active page, so it is replaced by the real number, which
  // CodePage() then reports.
  if (ACodePage == CP_ACP)
    ACodePage = GetACP();
  if (!IsValidCodePage(ACodePage))
    throw EEncodingError(L"Invalid code page");
  return New<TMBCSEncoding>(ACodePage);
}

UINT TEncoding::CodePageOfName(const String& AName)
{
  String name = LowerCase(Trim(AName));
  for (const auto& e : NamedCodePages)
    if (name == e.Name)
      return e.CodePage;
  return 0;
}

TEncoding* TEncoding::GetEncoding(const String& AName)
{
  UINT cp = CodePageOfName(AName);
  // 0 has to stop here: it equals CP_ACP, so passing it on would quietly select the system's
  // active page for an unknown name.
  if (cp == 0)
    throw EEncodingError(L"Invalid encoding name");
  return GetEncoding(cp);
}

// ---------------------------------------------------------------------------------------------

TMBCSEncoding::TMBCSEncoding(UINT ACodePage) : FCodePage(ACodePage)
{
}

bool TMBCSEncoding::TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const
{
  AText.clear();
  // MultiByteToWideChar treats a zero length as an error, so empty input has to succeed before the
  // call.
  if (ACount == 0)
    return true;
  // The first call only measures, the second fills the buffer. Flags stay 0, which pages such as
  // 65000 and 50220 require.
  int n = MultiByteToWideChar(FCodePage, 0, reinterpret_cast<const char*>(ABytes), static_cast<int>(ACount), nullptr, 0);
  if (n <= 0)
    return false;
  AText.resize(static_cast<size_t>(n));
  MultiByteToWideChar(FCodePage, 0, reinterpret_cast<const char*>(ABytes), static_cast<int>(ACount), AText.data(), n);
  return true;
}

TBytes TMBCSEncoding::GetBytes(const Char* AChars, size_t ACount) const
{
  TBytes r;
  if (ACount == 0)
    return r;
  // Measured and then filled, as in TryGetString. The default-character arguments stay null, as
  // UTF-7 and UTF-8 require. If measuring fails, the result is empty and no exception is raised.
  int n = WideCharToMultiByte(FCodePage, 0, AChars, static_cast<int>(ACount), nullptr, 0, nullptr, nullptr);
  if (n <= 0)
    return r;
  r.resize(static_cast<size_t>(n));
  WideCharToMultiByte(FCodePage, 0, AChars, static_cast<int>(ACount), reinterpret_cast<char*>(r.data()), n, nullptr, nullptr);
  return r;
}

bool TUTF8Encoding::TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const
{
  return TryDecodeUtf8(ABytes, ACount, AText);
}

TBytes TUTF8Encoding::GetBytes(const Char* AChars, size_t ACount) const
{
  TBytes r(EncodeUtf8Length(AChars, ACount));
  // Empty text has no buffer to fill, so the encoder is skipped.
  if (!r.empty())
    EncodeUtf8(AChars, ACount, r.data(), r.size());
  return r;
}

bool TUnicodeEncoding::TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const
{
  // Two bytes make one character, so an odd last byte is left out: 5 bytes give 2 characters.
  // Surrogates are copied unchecked.
  AText.assign(ACount / 2, L'\0');
  if (!AText.empty())
    std::memcpy(AText.data(), ABytes, AText.size() * 2);
  return true;
}

TBytes TUnicodeEncoding::GetBytes(const Char* AChars, size_t ACount) const
{
  TBytes r(ACount * 2);
  if (ACount)
    std::memcpy(r.data(), AChars, ACount * 2);
  return r;
}

bool TBigEndianUnicodeEncoding::TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const
{
  AText.resize(ACount / 2);
  // The high byte comes first: 0x04 0x10 becomes 0x0410. The loop runs over whole pairs, so an odd
  // last byte is not read.
  for (size_t i = 0; i < AText.size(); ++i)
    AText[i] = static_cast<Char>((ABytes[2 * i] << 8) | ABytes[2 * i + 1]);
  return true;
}

TBytes TBigEndianUnicodeEncoding::GetBytes(const Char* AChars, size_t ACount) const
{
  TBytes r(ACount * 2);
  for (size_t i = 0; i < ACount; ++i)
  {
    // The reverse of TryGetString: 0x0410 is written as 0x04, then 0x10.
    r[2 * i] = static_cast<uint8_t>(AChars[i] >> 8);
    r[2 * i + 1] = static_cast<uint8_t>(AChars[i]);
  }
  return r;
}

void System_Encoding_Finalization()
{
  // Must run after the last use of a shared encoding; a later call to UTF8() or its siblings would
  // make a new object that nothing here frees.
  TEncoding::FreeSharedEncodings();
}
