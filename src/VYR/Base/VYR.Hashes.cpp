#include "VYR.Hashes.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.Utils.FileSystem.Streams.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <vector>

VYR_IMPLEMENT_CLASS(TVYRHash, TObject)
VYR_IMPLEMENT_CLASS(TVYRHash32Bit, TVYRHash)
VYR_IMPLEMENT_CLASS(TVYRHashBobJenkins, TVYRHash32Bit)
VYR_IMPLEMENT_CLASS(TVYRHashCRC32, TVYRHash)
VYR_IMPLEMENT_CLASS(TVYRHashCryptoApiBased, TVYRHash)
VYR_IMPLEMENT_CLASS(TVYRHashMD5, TVYRHashCryptoApiBased)
VYR_IMPLEMENT_CLASS(TVYRHashSHA1, TVYRHashCryptoApiBased)
VYR_IMPLEMENT_CLASS(TVYRHashSHA256, TVYRHashCryptoApiBased)
VYR_IMPLEMENT_CLASS(TVYRHashSHA512, TVYRHashSHA256)
VYR_IMPLEMENT_CLASS(TVYRHashCustomHMAC, TVYRHashCryptoApiBased)
VYR_IMPLEMENT_CLASS(TVYRHashHMACSHA1, TVYRHashCustomHMAC)

struct TVYRHashCryptoApiBased::TState
{
  HCRYPTHASH Hash;
  HCRYPTPROV Provider;
  HCRYPTKEY Key;
  // The class that started the state, for the class-specific release.
  const TVYRHashCryptoApiBased* Class;
};

namespace
{
// ---------------------------------------------------------------------------------------------
// CRC-32 tables: Tables[0] is the byte table; Tables[k][i] is the register after byte i followed
// by k zero bytes, so 16 bytes can be folded in at once (slicing by 16).

constexpr uint32_t CRC32Polynomial = 0x04C11DB7;
constexpr int CRC32Slices = 16;

struct TCRC32Slices
{
  uint32_t T[CRC32Slices][256];
};

constexpr TCRC32Slices MakeCRC32Slices()
{
  TCRC32Slices s{};
  for (uint32_t i = 0; i < 256; ++i)
  {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b)
      r = (r & 0x80000000u) ? (r << 1) ^ CRC32Polynomial : (r << 1);
    s.T[0][i] = r;
  }
  for (int k = 1; k < CRC32Slices; ++k)
    for (uint32_t i = 0; i < 256; ++i)
    {
      uint32_t prev = s.T[k - 1][i];
      s.T[k][i] = (prev << 8) ^ s.T[0][prev >> 24];
    }
  return s;
}

constexpr TCRC32Slices CRC32SliceTables = MakeCRC32Slices();

inline uint32_t LoadBE32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t CRC32Fast(uint32_t c, const uint8_t* p, size_t n)
{
  const auto& T = CRC32SliceTables.T;
  while (n >= 16)
  {
    uint32_t x = c ^ LoadBE32(p);
    c = T[15][x >> 24] ^ T[14][(x >> 16) & 0xFF] ^ T[13][(x >> 8) & 0xFF] ^ T[12][x & 0xFF] ^
        T[11][p[4]] ^ T[10][p[5]] ^ T[9][p[6]] ^ T[8][p[7]] ^
        T[7][p[8]] ^ T[6][p[9]] ^ T[5][p[10]] ^ T[4][p[11]] ^
        T[3][p[12]] ^ T[2][p[13]] ^ T[1][p[14]] ^ T[0][p[15]];
    p += 16;
    n -= 16;
  }
  while (n--)
    c = (c << 8) ^ T[0][(c >> 24) ^ *p++];
  return c;
}

// ---------------------------------------------------------------------------------------------
// CRC-32 by carry-less multiply. A 16-byte block read most significant byte first is a
// polynomial of degree below 128 whose bit i is the coefficient of x^i, so the processor's
// carry-less product multiplies such polynomials directly. Folding keeps a 128-bit remainder
// congruent (modulo the CRC polynomial) to the data so far: moving a remainder A = H x^64 + L
// ahead by d bits is H (x^(d+64) mod P) + L (x^d mod P), two products of 64 by 32 bits that fit
// 128 bits. Four remainders 64 bytes apart keep the multiplier busy; they fold into one at the
// end, and the byte tables turn the last remainder into the register (the CRC of its 16 bytes is
// exactly A x^32 mod P) and finish the bytes that do not fill a block.

// x^N mod P, bit i the coefficient of x^i.
constexpr uint64_t CRC32PowerOfX(int N)
{
  uint64_t r = 1;
  for (int i = 0; i < N; ++i)
  {
    r <<= 1;
    if (r & 0x100000000ull)
      r ^= 0x100000000ull | CRC32Polynomial;
  }
  return r;
}

bool HasCarrylessMultiply()
{
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return false;
  return (c & bit_PCLMUL) != 0 && (c & bit_SSSE3) != 0;
}

const bool CRC32Carryless = HasCarrylessMultiply();

__attribute__((target("pclmul,ssse3"))) inline __m128i CRC32Load(const uint8_t* p, __m128i AReverse)
{
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), AReverse);
}

// A ahead by the distance whose constants K holds (low: x^d mod P, high: x^(d+64) mod P).
__attribute__((target("pclmul,ssse3"))) inline __m128i CRC32Fold(__m128i A, __m128i K)
{
  return _mm_xor_si128(_mm_clmulepi64_si128(A, K, 0x11), _mm_clmulepi64_si128(A, K, 0x00));
}

// At least 64 bytes.
__attribute__((target("pclmul,ssse3"))) uint32_t CRC32Carry(uint32_t c, const uint8_t* p, size_t n)
{
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  constexpr uint64_t x128 = CRC32PowerOfX(128), x192 = CRC32PowerOfX(192), x512 = CRC32PowerOfX(512), x576 = CRC32PowerOfX(576);
  const __m128i by512 = _mm_set_epi64x(static_cast<int64_t>(x576), static_cast<int64_t>(x512));
  const __m128i by128 = _mm_set_epi64x(static_cast<int64_t>(x192), static_cast<int64_t>(x128));
  // The register stands for the first four bytes XORed with it.
  __m128i a0 = _mm_xor_si128(CRC32Load(p, reverse), _mm_set_epi32(static_cast<int32_t>(c), 0, 0, 0));
  __m128i a1 = CRC32Load(p + 16, reverse);
  __m128i a2 = CRC32Load(p + 32, reverse);
  __m128i a3 = CRC32Load(p + 48, reverse);
  p += 64;
  n -= 64;
  while (n >= 64)
  {
    a0 = _mm_xor_si128(CRC32Fold(a0, by512), CRC32Load(p, reverse));
    a1 = _mm_xor_si128(CRC32Fold(a1, by512), CRC32Load(p + 16, reverse));
    a2 = _mm_xor_si128(CRC32Fold(a2, by512), CRC32Load(p + 32, reverse));
    a3 = _mm_xor_si128(CRC32Fold(a3, by512), CRC32Load(p + 48, reverse));
    p += 64;
    n -= 64;
  }
  __m128i a = _mm_xor_si128(CRC32Fold(a0, by128), a1);
  a = _mm_xor_si128(CRC32Fold(a, by128), a2);
  a = _mm_xor_si128(CRC32Fold(a, by128), a3);
  while (n >= 16)
  {
    a = _mm_xor_si128(CRC32Fold(a, by128), CRC32Load(p, reverse));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(a, reverse));
  return CRC32Fast(CRC32Fast(0, last, 16), p, n);
}

uint32_t CRC32(uint32_t c, const uint8_t* p, size_t n)
{
  // Short runs cost less through the tables than setting up the folding.
  return CRC32Carryless && n >= 128 ? CRC32Carry(c, p, n) : CRC32Fast(c, p, n);
}

// ---------------------------------------------------------------------------------------------
// lookup3 (Bob Jenkins, 2006), hashlittle with little-endian loads

inline uint32_t Rot(uint32_t x, int k)
{
  return (x << k) | (x >> (32 - k));
}

inline uint32_t LoadLE32(const uint8_t* p)
{
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
  a -= c; a ^= Rot(c, 4);  c += b;
  b -= a; b ^= Rot(a, 6);  a += c;
  c -= b; c ^= Rot(b, 8);  b += a;
  a -= c; a ^= Rot(c, 16); c += b;
  b -= a; b ^= Rot(a, 19); a += c;
  c -= b; c ^= Rot(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c)
{
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
}

// ---------------------------------------------------------------------------------------------

template <class T>
uint32_t ElfHashCore(const T* p, int32_t n)
{
  uint32_t h = 0;
  for (int32_t i = 0; i < n; ++i)
  {
    h = (h << 4) + static_cast<uint16_t>(p[i]);
    uint32_t g = h & 0xF0000000u;
    h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// Ignoring case, texts are the same when the user's locale compares them equal (vyCompareStrings:
// CompareStringW with NORM_IGNORECASE). That comparison compares sort keys, which fold more than
// upper case does one unit for one ("straße" is "STRASSE", final sigma is sigma, a soft hyphen
// weighs nothing), so the hash is taken from the sort key. Sort keys are slow to make; a text of
// plain ASCII hashes as its upper case, and a key that spells such a text in the weights of
// plain ASCII characters hashes as that text, so both ways give equal texts equal hashes and
// ASCII names keep the hash they always had.

constexpr DWORD FoldFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

// The plain ASCII characters of one locale: each has a sort key of one two-byte weight followed
// by the trailer every such text ends in, no two of them (letters folded) weigh the same, and
// the key of two of them side by side is their weights side by side (no contraction such as the
// Czech "ch").
struct TFoldTable
{
  LCID Locale;
  uint16_t Weights[128]; // 0: not plain
  uint16_t SortedWeights[128];
  Char Canonical[128]; // the character of SortedWeights[i]: a letter's upper case
  int32_t Count;
  uint8_t Trailer[32];
  int32_t TrailerLength;
};

SRWLOCK FoldLock = SRWLOCK_INIT;
TFoldTable Fold; // guarded by FoldLock

// The sort key of a text; false when the system cannot make it.
bool SortKey(const Char* AText, int32_t ALength, std::vector<uint8_t>& AKey)
{
  AKey.resize(256);
  int n = LCMapStringW(LOCALE_USER_DEFAULT, FoldFlags, AText, ALength, reinterpret_cast<LPWSTR>(AKey.data()),
      static_cast<int>(AKey.size()));
  if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
  {
    n = LCMapStringW(LOCALE_USER_DEFAULT, FoldFlags, AText, ALength, nullptr, 0);
    AKey.resize(static_cast<size_t>(n));
    n = n ? LCMapStringW(LOCALE_USER_DEFAULT, FoldFlags, AText, ALength, reinterpret_cast<LPWSTR>(AKey.data()), n) : 0;
  }
  AKey.resize(static_cast<size_t>(n));
  return n > 0;
}

bool IsAsciiLetter(Char C)
{
  return (C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z');
}

Char AsciiUpper(Char C)
{
  return C >= L'a' && C <= L'z' ? static_cast<Char>(C - 32) : C;
}

// The weight of a key made of one weight and the trailer; 0 when it is not.
uint16_t SingleWeight(const TFoldTable& ATable, const std::vector<uint8_t>& AKey)
{
  if (static_cast<int32_t>(AKey.size()) != 2 + ATable.TrailerLength ||
      std::memcmp(AKey.data() + 2, ATable.Trailer, static_cast<size_t>(ATable.TrailerLength)) != 0)
    return 0;
  return static_cast<uint16_t>(AKey[0] << 8 | AKey[1]);
}

void BuildFoldTable(TFoldTable& ATable, LCID ALocale)
{
  ATable = TFoldTable{};
  ATable.Locale = ALocale;
  std::vector<uint8_t> key, other;
  // The trailer: what follows the one weight of "A" (the same as for "B", or nothing is plain).
  if (!SortKey(L"A", 1, key) || !SortKey(L"B", 1, other) || key.size() != other.size() || key.size() < 3 ||
      key.size() - 2 > sizeof(ATable.Trailer) || !std::equal(key.begin() + 2, key.end(), other.begin() + 2))
    return;
  ATable.TrailerLength = static_cast<int32_t>(key.size() - 2);
  std::memcpy(ATable.Trailer, key.data() + 2, key.size() - 2);

  for (Char c = 0x20; c < 0x7F; ++c)
  {
    if (!SortKey(&c, 1, key))
      continue;
    uint16_t weight = SingleWeight(ATable, key);
    if (weight && IsAsciiLetter(c))
    {
      // Both letter cases must weigh the same (not so for the Turkish i).
      Char swapped = static_cast<Char>(c ^ 0x20);
      if (!SortKey(&swapped, 1, other) || other != key)
        weight = 0;
    }
    ATable.Weights[c] = weight;
  }
  // Two characters of one weight could not be told apart when a key is read back.
  for (Char a = 0x20; a < 0x7F; ++a)
    for (Char b = static_cast<Char>(a + 1); b < 0x7F; ++b)
      if (ATable.Weights[a] && ATable.Weights[a] == ATable.Weights[b] && AsciiUpper(a) != AsciiUpper(b))
        ATable.Weights[a] = ATable.Weights[b] = 0;
  // Pairs: every letter pair in every case, every other character next to a letter.
  auto pairJoins = [&](Char A, Char B) {
    const Char pair[2] = {A, B};
    return SortKey(pair, 2, key) && static_cast<int32_t>(key.size()) == 4 + ATable.TrailerLength &&
        (key[0] << 8 | key[1]) == ATable.Weights[A] && (key[2] << 8 | key[3]) == ATable.Weights[B] &&
        std::memcmp(key.data() + 4, ATable.Trailer, static_cast<size_t>(ATable.TrailerLength)) == 0;
  };
  std::vector<Char> broken;
  for (Char a = 0x20; a < 0x7F; ++a)
    for (Char b = 0x20; b < 0x7F; ++b)
    {
      // Contractions join letters; any other character is tried beside "a" and "A".
      const bool letters = IsAsciiLetter(a) && IsAsciiLetter(b);
      const bool besideA = IsAsciiLetter(a) != IsAsciiLetter(b) && AsciiUpper(IsAsciiLetter(a) ? a : b) == L'A';
      if (ATable.Weights[a] && ATable.Weights[b] && (letters || besideA) && !pairJoins(a, b))
      {
        broken.push_back(a);
        broken.push_back(b);
      }
    }
  for (Char c : broken)
  {
    ATable.Weights[c] = 0;
    if (IsAsciiLetter(c))
      ATable.Weights[c ^ 0x20] = 0;
  }
  // The reading table: each weight once, with its upper-case character.
  for (Char c = 0x20; c < 0x7F; ++c)
    if (ATable.Weights[c] && !(c >= L'a' && c <= L'z'))
    {
      ATable.SortedWeights[ATable.Count] = ATable.Weights[c];
      ATable.Canonical[ATable.Count++] = c;
    }
  for (int32_t i = 1; i < ATable.Count; ++i)
    for (int32_t j = i; j > 0 && ATable.SortedWeights[j - 1] > ATable.SortedWeights[j]; --j)
    {
      std::swap(ATable.SortedWeights[j - 1], ATable.SortedWeights[j]);
      std::swap(ATable.Canonical[j - 1], ATable.Canonical[j]);
    }
}

// Holds the table of the user's locale, shared, for a scope; builds it first when needed.
class TFoldScope
{
public:
  TFoldScope()
  {
    const LCID locale = GetUserDefaultLCID();
    AcquireSRWLockShared(&FoldLock);
    if (Fold.Locale == locale)
      return;
    ReleaseSRWLockShared(&FoldLock);
    AcquireSRWLockExclusive(&FoldLock);
    if (Fold.Locale != locale)
      BuildFoldTable(Fold, locale);
    ReleaseSRWLockExclusive(&FoldLock);
    AcquireSRWLockShared(&FoldLock);
  }
  ~TFoldScope() { ReleaseSRWLockShared(&FoldLock); }
  TFoldScope(const TFoldScope&) = delete;
  TFoldScope& operator=(const TFoldScope&) = delete;
  const TFoldTable& Table() const { return Fold; }
};

// The upper case of a text of plain characters into ABuffer; false when a unit is not plain.
bool FoldPlain(const TFoldTable& ATable, const Char* AText, int32_t ALength, Char* ABuffer)
{
  for (int32_t i = 0; i < ALength; ++i)
  {
    const Char c = AText[i];
    if (c >= 128 || !ATable.Weights[c])
      return false;
    ABuffer[i] = AsciiUpper(c);
  }
  return true;
}

// The hash of a sort key: as the plain text it spells, else of its bytes.
uint32_t SortKeyHash(const TFoldTable& ATable, const std::vector<uint8_t>& AKey)
{
  const int32_t weights = static_cast<int32_t>(AKey.size()) - ATable.TrailerLength;
  if (ATable.Count > 0 && weights >= 0 && weights % 2 == 0 &&
      std::memcmp(AKey.data() + weights, ATable.Trailer, static_cast<size_t>(ATable.TrailerLength)) == 0)
  {
    String text(static_cast<size_t>(weights / 2), L'\0');
    bool spelled = true;
    for (int32_t i = 0; i < weights / 2 && spelled; ++i)
    {
      const uint16_t weight = static_cast<uint16_t>(AKey[2 * i] << 8 | AKey[2 * i + 1]);
      const uint16_t* end = ATable.SortedWeights + ATable.Count;
      const uint16_t* at = std::lower_bound(ATable.SortedWeights, end, weight);
      spelled = at != end && *at == weight;
      if (spelled)
        text[i] = ATable.Canonical[at - ATable.SortedWeights];
    }
    if (spelled)
      return ElfHashCore(text.data(), static_cast<int32_t>(text.size()));
  }
  return ElfHashCore(AKey.data(), static_cast<int32_t>(AKey.size()));
}

String HexDigest(const TBytes& ADigest)
{
  static constexpr wchar_t Digits[] = L"0123456789abcdef";
  String s(ADigest.size() * 2, L'0');
  for (size_t i = 0; i < ADigest.size(); ++i)
  {
    s[2 * i] = Digits[ADigest[i] >> 4];
    s[2 * i + 1] = Digits[ADigest[i] & 15];
  }
  return s;
}

[[noreturn]] void RaiseNoState()
{
  RaiseLastOSError(ERROR_INVALID_HANDLE);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Global routines

uint32_t ElfHash(const Char* Buffer, int32_t Length, bool IgnoreCase)
{
  if (Length <= 0 || !Buffer)
    return 0;
  if (!IgnoreCase)
    return ElfHashCore(Buffer, Length);
  TFoldScope fold;
  // Settings names and column names are short: plain ones fold without allocating.
  Char small[64];
  String large;
  Char* folded = small;
  if (Length > 64)
  {
    large.resize(static_cast<size_t>(Length));
    folded = large.data();
  }
  if (FoldPlain(fold.Table(), Buffer, Length, folded))
    return ElfHashCore(folded, Length);
  std::vector<uint8_t> key;
  if (SortKey(Buffer, Length, key))
    return SortKeyHash(fold.Table(), key);
  // No key (the system refused the text): its upper case, unit for unit.
  String upper = vyUpperCase(String(Buffer, static_cast<size_t>(Length)));
  return ElfHashCore(upper.data(), Length);
}

uint32_t ElfHash(const String& Text, bool IgnoreCase)
{
  return ElfHash(Text.data(), static_cast<int32_t>(Text.size()), IgnoreCase);
}

uint32_t vyFileNameHash(const String& FileName)
{
  // The system maps into a buffer of 65,535 units; a longer name maps to nothing.
  constexpr size_t MaxUnits = 65535;
  size_t n = FileName.size();
  if (n == 0 || n > MaxUnits)
    return TVYRHashBobJenkins::HashLittle(nullptr, 0, 0);
  Char small[MAX_PATH];
  String large;
  Char* buf = small;
  if (n > MAX_PATH)
  {
    large.resize(n);
    buf = large.data();
  }
  int m = LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, FileName.data(), static_cast<int>(n), buf, static_cast<int>(n));
  return TVYRHashBobJenkins::HashLittle(buf, static_cast<uint32_t>(m > 0 ? m : 0) * sizeof(Char), 0);
}

namespace
{
uint32_t HashVariantArray(const Variant& AValue);

uint32_t Fold64(uint64_t V)
{
  return static_cast<uint32_t>(V) ^ static_cast<uint32_t>(V >> 32);
}

template <class T>
uint64_t Bits64(T V)
{
  static_assert(sizeof(T) == 8);
  uint64_t bits;
  std::memcpy(&bits, &V, 8);
  return bits;
}

uint32_t HashVariantValue(const Variant& V)
{
  if (V.IsArray())
    return HashVariantArray(V);
  switch (V.VarType())
  {
  case varEmpty:
    return 1;
  case varNull:
    return 0;
  case varSmallint:
  case varShortInt:
  case varByte:
  case varWord:
  case varInteger:
    return static_cast<uint32_t>(V.AsInteger()); // 8- and 16-bit values sign- or zero-extended
  case varBoolean:
    return V.AsBoolean() ? 0xFFFFFFFFu : 0; // the 16-bit True, sign-extended
  case varLongWord:
    return static_cast<uint32_t>(V.AsInt64());
  case varSingle:
  {
    float f = V.AsSingle();
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  case varDouble:
    return Fold64(Bits64(V.AsDouble()));
  case varDate:
    return Fold64(Bits64(V.AsDate()));
  case varCurrency:
    return Fold64(static_cast<uint64_t>(V.AsCurrency()));
  case varInt64:
    return Fold64(static_cast<uint64_t>(V.AsInt64()));
  case varUInt64:
    return Fold64(std::wcstoull(V.AsString().c_str(), nullptr, 10));
  default:
    return ElfHash(V.AsString(), false);
  }
}

uint32_t HashVariantArray(const Variant& AValue)
{
  if (VarArrayDimCount(AValue) != 1)
    throw Exception(L"Wrong variant array dimension for hashing!");
  int32_t low = VarArrayLowBound(AValue, 1);
  int32_t count = VarArrayHighBound(AValue, 1) - low + 1;
  if (count == 1)
    return HashVariantValue(AValue.Items(low));
  constexpr uint32_t M = 0x5BD1E995;
  uint32_t a = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    uint32_t k = HashVariantValue(AValue.Items(low + i));
    a = (a * M) ^ ((k ^ ((k * M) >> 24)) * M);
  }
  return a;
}
} // namespace

uint32_t vyVariantHash(const Variant& Value)
{
  return HashVariantValue(Value);
}

// ---------------------------------------------------------------------------------------------
// TVYRHashClass: the generic class operations

void TVYRHashClass::Initialize(TVYRHashState& State) const
{
  FClass->DoInitialize(State);
}

void TVYRHashClass::Update(TVYRHashState& State, const void* Data, uint32_t Size) const
{
  FClass->DoUpdate(State, Data, Size);
}

void TVYRHashClass::Update(TVYRHashState& State, const AnsiString& S) const
{
  if (!S.empty())
    FClass->DoUpdate(State, S.data(), static_cast<uint32_t>(S.size()));
}

void TVYRHashClass::Update(TVYRHashState& State, const String& Text) const
{
  if (Text.empty())
    return;
  std::string utf8 = StringToUTF8(Text);
  FClass->DoUpdate(State, utf8.data(), static_cast<uint32_t>(utf8.size()));
}

void TVYRHashClass::Update(TVYRHashState& State, const TBytes& Bytes) const
{
  FClass->DoUpdate(State, Bytes.data(), static_cast<uint32_t>(Bytes.size()));
}

void TVYRHashClass::UpdateBlock(TVYRHashState& State, const uint8_t* Data, int64_t Size) const
{
  // One update for any block a 32-bit count can carry; larger blocks in pieces.
  do
  {
    uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(Size, 0x40000000));
    FClass->DoUpdate(State, Data, chunk);
    Data += chunk;
    Size -= chunk;
  } while (Size > 0);
}

void TVYRHashClass::Update(TVYRHashState& State, const String& Text, TEncoding* Encoding) const
{
  if (Text.empty())
    return;
  if (!Encoding)
  {
    FClass->DoUpdate(State, Text.data(), static_cast<uint32_t>(Text.size() * sizeof(Char)));
    return;
  }
  TBytes bytes = Encoding->GetBytes(Text);
  FClass->DoUpdate(State, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void TVYRHashClass::Update(TVYRHashState& State, TStream* Stream, const TVYRProgressEvent& OnProgress) const
{
  const int64_t size = Stream->Size();
  if (Stream->InheritsFrom(TCustomMemoryStream::StaticClass()))
  {
    auto* memory = static_cast<TCustomMemoryStream*>(Stream);
    int64_t position = std::clamp<int64_t>(memory->Position(), 0, size);
    UpdateBlock(State, static_cast<const uint8_t*>(memory->Memory()) + position, size - position);
    return;
  }
  uint8_t block[256];
  while (Stream->Position() < size)
  {
    int32_t n = Stream->Read(block, static_cast<int32_t>(std::min<int64_t>(sizeof(block), size - Stream->Position())));
    if (n <= 0)
      throw EReadError(L"Stream read error"); // a stream that ends early must not loop for ever
    FClass->DoUpdate(State, block, static_cast<uint32_t>(n));
    if (OnProgress)
      OnProgress(nullptr, static_cast<float>(static_cast<double>(Stream->Position()) * 100.0 / static_cast<double>(size)));
  }
}

void TVYRHashClass::UpdateFromFile(TVYRHashState& State, const String& FileName, const TVYRProgressEvent& OnProgress) const
{
  // Reads go through the block cache; the bytes hashed are the same as with plain reads.
  TVYRBufferedFileStream* file = New<TVYRBufferedFileStream>(FileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
  TFreeGuard freeFile(file);
  Update(State, file, OnProgress);
}

Variant TVYRHashClass::Finalize(TVYRHashState& State) const
{
  return FClass->DoFinalize(State);
}

void TVYRHashClass::Reset(TVYRHashState& State) const
{
  FClass->DoReset(State);
}

namespace
{
// Runs the updates of one computation and finalizes it; a failing update still releases the
// state.
template <class F>
Variant CalculateWith(const TVYRHashClass& AClass, F&& AUpdate)
{
  TVYRHashState state = nullptr;
  AClass.Initialize(state);
  {
    TFailureGuard release([&] { AClass.Finalize(state); });
    AUpdate(state);
  }
  return AClass.Finalize(state);
}
} // namespace

Variant TVYRHashClass::Calculate(const void* Data, uint32_t Size) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, Data, Size); });
}

Variant TVYRHashClass::Calculate(const TBytes& Bytes) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, Bytes); });
}

Variant TVYRHashClass::Calculate(const AnsiString& S) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, S); });
}

Variant TVYRHashClass::Calculate(const String& Text) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, Text); });
}

Variant TVYRHashClass::Calculate(const String& Text, TEncoding* Encoding) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, Text, Encoding); });
}

Variant TVYRHashClass::Calculate(TCustomMemoryStream* MemoryStream) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) {
    UpdateBlock(s, static_cast<const uint8_t*>(MemoryStream->Memory()), MemoryStream->Size());
  });
}

Variant TVYRHashClass::Calculate(TStream* Stream, const TVYRProgressEvent& OnProgress) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { Update(s, Stream, OnProgress); });
}

Variant TVYRHashClass::CalculateFromFile(const String& FileName, const TVYRProgressEvent& OnProgress) const
{
  return CalculateWith(*this, [&](TVYRHashState& s) { UpdateFromFile(s, FileName, OnProgress); });
}

TClass TVYRHashClass::ClassType() const
{
  return FClass ? FClass->ClassType() : nullptr;
}

void TVYRHash::DoReset(TVYRHashState& State) const
{
  DoFinalize(State);
  DoInitialize(State);
}

// ---------------------------------------------------------------------------------------------
// 32-bit hashes

Variant TVYRHash32Bit::DoFinalize(TVYRHashState& State) const
{
  return Variant(static_cast<int32_t>(Value(State)));
}

uint32_t TVYRHashBobJenkins::HashLittle(const void* Data, uint32_t Size, uint32_t Seed)
{
  const uint8_t* k = static_cast<const uint8_t*>(Data);
  uint32_t a, b, c;
  a = b = c = 0xDEADBEEFu + Size + Seed;
  uint32_t n = Size;
  while (n > 12)
  {
    a += LoadLE32(k);
    b += LoadLE32(k + 4);
    c += LoadLE32(k + 8);
    Mix(a, b, c);
    n -= 12;
    k += 12;
  }
  switch (n)
  {
  case 12: c += uint32_t(k[11]) << 24; [[fallthrough]];
  case 11: c += uint32_t(k[10]) << 16; [[fallthrough]];
  case 10: c += uint32_t(k[9]) << 8; [[fallthrough]];
  case 9: c += k[8]; [[fallthrough]];
  case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
  case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
  case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
  case 5: b += k[4]; [[fallthrough]];
  case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
  case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
  case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
  case 1: a += k[0]; break;
  case 0: return c;
  }
  Final(a, b, c);
  return c;
}

void TVYRHashBobJenkins::DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const
{
  // Pieces of 2^30 bytes keep every single call within a signed 32-bit length; the remainder
  // step always runs, so even an empty update changes the value.
  constexpr uint32_t Piece = 1u << 30;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  uint32_t v = Value(State);
  while (Size > Piece)
  {
    v = HashLittle(p, Piece, v);
    p += Piece;
    Size -= Piece;
  }
  v = HashLittle(p, Size, v);
  Initialize(State, v);
}

// ---------------------------------------------------------------------------------------------
// CRC-32

const TCRC32Table& TVYRHashCRC32::Table = CRC32SliceTables.T[0];

void TVYRHashCRC32::Initialize(TVYRHashState& State, uint32_t InitialValue, PCRC32Table ATable)
{
  State = new TState{InitialValue, ATable ? ATable : &Table};
}

void TVYRHashCRC32::UpdateCore(uint32_t& Value, const void* Data, uint32_t Size, PCRC32Table ATable)
{
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  if (!ATable || ATable == &Table)
  {
    Value = CRC32(Value, p, Size);
    return;
  }
  // A caller's own table can only be used a byte at a time.
  const TCRC32Table& t = *ATable;
  uint32_t c = Value;
  for (uint32_t i = 0; i < Size; ++i)
    c = (c << 8) ^ t[(c >> 24) ^ p[i]];
  Value = c;
}

void TVYRHashCRC32::UpdateByTables(uint32_t& Value, const void* Data, uint32_t Size)
{
  Value = CRC32Fast(Value, static_cast<const uint8_t*>(Data), Size);
}

bool TVYRHashCRC32::UsesCarrylessMultiply()
{
  return CRC32Carryless;
}

Variant TVYRHashCRC32::DoFinalize(TVYRHashState& State) const
{
  PState s = static_cast<PState>(State);
  if (!s)
    throw EInvalidPointer(L"Invalid pointer operation");
  uint32_t v = s->Value;
  delete s;
  State = nullptr;
  return Variant(v);
}

void TVYRHashCRC32::DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const
{
  PState s = static_cast<PState>(State);
  if (!s)
    throw EInvalidPointer(L"Invalid pointer operation");
  UpdateCore(s->Value, Data, Size, s->Table);
}

// ---------------------------------------------------------------------------------------------
// CryptoAPI digests

void TVYRHashCryptoApiBased::CryptCheck(bool Success)
{
  if (!Success)
    RaiseLastOSError();
}

TVYRHashCryptoApiBased::TState* TVYRHashCryptoApiBased::AcquireState() const
{
  TState* s = new TState{0, 0, 0, this};
  if (!CryptAcquireContextW(&s->Provider, nullptr, GetProviderName(), GetProviderType(), CRYPT_VERIFYCONTEXT))
  {
    DWORD error = GetLastError();
    delete s;
    RaiseLastOSError(error);
  }
  return s;
}

void TVYRHashCryptoApiBased::FreeState(TVYRHashState& State) noexcept
{
  delete static_cast<TState*>(State);
  State = nullptr;
}

void TVYRHashCryptoApiBased::DoInitialize(TVYRHashState& State) const
{
  State = nullptr;
  TState* s = AcquireState();
  if (!CryptCreateHash(s->Provider, GetAlgorithmId(), 0, 0, &s->Hash))
  {
    // A provider without the algorithm fails here: report it, never hand out a state.
    DWORD error = GetLastError();
    TVYRHashState p = s;
    FinalizeState(*s);
    FreeState(p);
    RaiseLastOSError(error);
  }
  State = s;
}

void TVYRHashCryptoApiBased::DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const
{
  TState* s = static_cast<TState*>(State);
  if (!s)
    RaiseNoState();
  if (Size)
    CryptCheck(CryptHashData(s->Hash, static_cast<const BYTE*>(Data), Size, 0));
}

void TVYRHashCryptoApiBased::FinalizeState(TState& State) const
{
  if (State.Hash)
    CryptDestroyHash(State.Hash);
  State.Hash = 0;
  if (State.Provider)
    CryptReleaseContext(State.Provider, 0);
  State.Provider = 0;
}

void TVYRHashCryptoApiBased::Finalize(TVYRHashState& State, TBytes& Digest)
{
  TState* s = static_cast<TState*>(State);
  if (!s)
    RaiseNoState();
  Digest.clear();
  DWORD error = 0;
  DWORD size = 0;
  DWORD len = sizeof(size);
  if (!CryptGetHashParam(s->Hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &len, 0))
    error = GetLastError();
  else if (size == 0)
    error = static_cast<DWORD>(NTE_BAD_HASH);
  else
  {
    Digest.resize(size);
    len = size;
    if (!CryptGetHashParam(s->Hash, HP_HASHVAL, Digest.data(), &len, 0))
      error = GetLastError();
    else
      Digest.resize(len);
  }
  s->Class->FinalizeState(*s);
  FreeState(State);
  if (error)
  {
    // An empty digest is never a result.
    Digest.clear();
    RaiseLastOSError(error);
  }
}

Variant TVYRHashCryptoApiBased::DoFinalize(TVYRHashState& State) const
{
  TBytes digest;
  Finalize(State, digest);
  return Variant(HexDigest(digest));
}

void TVYRHashCryptoApiBased::DoReset(TVYRHashState& State) const
{
  TState* s = static_cast<TState*>(State);
  if (!s)
    RaiseNoState();
  ALG_ID alg = 0;
  DWORD len = sizeof(alg);
  CryptCheck(CryptGetHashParam(s->Hash, HP_ALGID, reinterpret_cast<BYTE*>(&alg), &len, 0));
  CryptDestroyHash(s->Hash);
  s->Hash = 0;
  CryptCheck(CryptCreateHash(s->Provider, alg, 0, 0, &s->Hash));
}

void TVYRHashMD5::Finalize(TVYRHashState& State, TMD5Byte16& Digest)
{
  TBytes bytes;
  TVYRHashCryptoApiBased::Finalize(State, bytes);
  if (bytes.size() != Digest.size())
    RaiseLastOSError(static_cast<DWORD>(NTE_BAD_LEN));
  std::memcpy(Digest.data(), bytes.data(), Digest.size());
}

// ---------------------------------------------------------------------------------------------
// HMAC

void TVYRHashCustomHMAC::InitializeKeyed(const TVYRHashCustomHMAC* AClass, TVYRHashState& State, const TBytes& Key)
{
  State = nullptr;
  TState* s = AClass->AcquireState();
  TVYRHashState p = s;
  // The state reaches the caller only once it is complete.
  TLeaveGuard freeState([AClass, s, &p] {
    AClass->FinalizeState(*s);
    FreeState(p);
  });
  // The HMAC key is an RC4 key derived from the hash of the given key bytes.
  CryptCheck(CryptCreateHash(s->Provider, AClass->GetAlgorithmId(), 0, 0, &s->Hash));
  if (!Key.empty())
    CryptCheck(CryptHashData(s->Hash, Key.data(), static_cast<DWORD>(Key.size()), 0));
  CryptCheck(CryptDeriveKey(s->Provider, CALG_RC4, s->Hash, 0, &s->Key));
  CryptDestroyHash(s->Hash);
  s->Hash = 0;
  CreateHashHandle(p);
  freeState.Dismiss();
  State = s;
}

void TVYRHashCustomHMAC::CreateHashHandle(TVYRHashState& State)
{
  TState* s = static_cast<TState*>(State);
  if (!s)
    RaiseNoState();
  CryptCheck(CryptCreateHash(s->Provider, CALG_HMAC, s->Key, 0, &s->Hash));
  HMAC_INFO info{};
  info.HashAlgid = static_cast<const TVYRHashCustomHMAC*>(s->Class)->GetAlgorithmId();
  CryptCheck(CryptSetHashParam(s->Hash, HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&info), 0));
}

void TVYRHashCustomHMAC::DoInitialize(TVYRHashState& State) const
{
  // Without a key there is nothing to derive the HMAC key from: a keyless start would silently
  // give an unkeyed result.
  State = nullptr;
  throw ENotSupportedException(L"%s must be started with a key", {ClassName()});
}

void TVYRHashCustomHMAC::DoReset(TVYRHashState& State) const
{
  TState* s = static_cast<TState*>(State);
  if (!s)
    RaiseNoState();
  if (s->Hash)
    CryptDestroyHash(s->Hash);
  s->Hash = 0;
  CreateHashHandle(State);
}

void TVYRHashCustomHMAC::FinalizeState(TState& State) const
{
  if (State.Key)
    CryptDestroyKey(State.Key);
  State.Key = 0;
  TVYRHashCryptoApiBased::FinalizeState(State);
}
