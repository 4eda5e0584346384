/*
 * Converts between UTF-8 and UTF-16 in two template loops, one per direction, which take runs of
 * ASCII through SSE2 helpers and other characters singly. AWrite chooses at compile time between
 * storing and only counting, so a counting pass and a writing pass follow the same steps and agree
 * on length. Both loops stop only between characters, which lets a caller resume from Read. The
 * functions after the namespace treat a null source as empty input and pick the instantiation by
 * whether there is a destination; those returning whole strings also size the buffer first.
 */
#include "System.Utf8.h"

#include <emmintrin.h>

namespace
{
// Widens the ASCII bytes at the front of ASource (of ACount, which the room at ADest also holds)
// and returns how many there are. A block of 16 is widened whole before it is looked at, so units
// past the ASCII ones may be written.
inline size_t WidenAscii(const uint8_t* ASource, size_t ACount, Char* ADest)
{
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= ACount; i += 16)
  {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ASource + i));
    // Interleaving with zero bytes gives little-endian units: byte 41 becomes 0041. The low eight
    // bytes fill the first eight units and the high eight the next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ADest + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ADest + i + 8), _mm_unpackhi_epi8(bytes, zero));
    // Bit n of the mask is the top bit of byte n, so the lowest set bit finds the first non-ASCII
    // byte: for 61 62 C3 it is bit 2, and i + 2 is returned.
    if (const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes)))
      return i + static_cast<size_t>(__builtin_ctz(high));
  }
  while (i < ACount && ASource[i] < 0x80)
  {
    ADest[i] = ASource[i];
    ++i;
  }
  return i;
}

// The number of ASCII bytes at the front of ASource.
inline size_t CountAscii(const uint8_t* ASource, size_t ACount)
{
  // Must stop at the same byte as WidenAscii, or a counting pass would disagree with a writing
  // one.
  size_t i = 0;
  for (; i + 16 <= ACount; i += 16)
    if (const unsigned high = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ASource + i)))))
      return i + static_cast<size_t>(__builtin_ctz(high));
  while (i < ACount && ASource[i] < 0x80)
    ++i;
  return i;
}

// The decoding loop. Each exit leaves p at the start of the first unread character, so Read is a
// valid place to continue from. ADest is touched only when AWrite is true and may otherwise be
// null.
template <bool AWrite>
TUtf8DecodeResult DecodeUtf8Units(const uint8_t* ASource, size_t ACount, Char* ADest, size_t ACapacity, bool AReplace,
    bool AFinal)
{
  const uint8_t* p = ASource;
  const uint8_t* const end = ASource + ACount;
  size_t written = 0;
  bool replaced = false;
  TUtf8Stop stop = TUtf8Stop::End;
  while (p < end)
  {
    const uint32_t lead = *p;
    if (lead < 0x80)
    {
      const size_t room = ACapacity - written;
      if (room == 0)
      {
        stop = TUtf8Stop::Full;
        break;
      }
      // Limiting the run to the room keeps the 16-unit stores of WidenAscii inside the buffer. The
      // byte at p is ASCII and count is at least 1, so the loop always advances.
      const size_t count = std::min(static_cast<size_t>(end - p), room);
      const size_t ascii = AWrite ? WidenAscii(p, count, ADest + written) : CountAscii(p, count);
      p += ascii;
      written += ascii;
      continue;
    }
    // Two-byte characters (Latin, Greek, Cyrillic, Hebrew, Arabic) take the short way.
    if (lead >= 0xC2 && lead < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80)
    {
      if (written == ACapacity)
      {
        stop = TUtf8Stop::Full;
        break;
      }
      // Five bits of the lead and six of the continuation: C3 A9 gives 03 << 6 | 29 = 00E9.
      if (AWrite)
        ADest[written] = static_cast<Char>((lead & 0x1F) << 6 | (p[1] & 0x3F));
      ++written;
      p += 2;
      continue;
    }
    // The lead's payload, its continuation count and the range of its first continuation byte.
    const uint8_t* const start = p++;
    uint32_t c;
    int32_t more;
    uint32_t low = 0x80, high = 0xBF;
    // p already stands one past the lead, so such a byte is consumed alone and the next one is
    // looked at afresh.
    if (lead < 0xC2 || lead > 0xF4)
      goto illFormed;
    if (lead < 0xE0)
    {
      c = lead & 0x1F;
      more = 1;
    }
    else if (lead < 0xF0)
    {
      c = lead & 0x0F;
      more = 2;
      // The limits are the first and last characters allowed: E0 A0 80 is 0800, the smallest that
      // needs three bytes, and ED 9F BF is D7FF, the last before the surrogates.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    }
    else
    {
      c = lead & 0x07;
      more = 3;
      // Likewise F0 90 80 80 is 10000 and F4 8F BF BF is 10FFFF.
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    for (int32_t i = 0; i < more; ++i)
    {
      if (p == end)
      {
        if (!AFinal)
        {
          // The bytes seen so far are handed back unread: after E2 82 the caller must present both
          // again, followed by AC, to get 20AC.
          p = start;
          stop = TUtf8Stop::Incomplete;
          goto done;
        }
        goto illFormed;
      }
      const uint32_t b = *p;
      if ((b & 0xC0) != 0x80)
        goto illFormed; // the byte starts the next character
      // Advancing before the range check puts the rejected byte into the broken sequence: E0 80 80
      // gives one U+FFFD for E0 80 and a second for the last 80.
      ++p;
      // A continuation byte outside the lead's range is taken into the ill-formed sequence.
      if (i == 0 && (b < low || b > high))
        goto illFormed;
      // For E2 82 AC, c goes from 2 to 82 to 20AC.
      c = c << 6 | (b & 0x3F);
    }
    if (c < 0x10000)
    {
      if (written == ACapacity)
      {
        p = start;
        stop = TUtf8Stop::Full;
        break;
      }
      if (AWrite)
        ADest[written] = static_cast<Char>(c);
      ++written;
    }
    else
    {
      // A surrogate pair is written whole or not at all, so one free unit counts as full here.
      if (ACapacity - written < 2)
      {
        p = start;
        stop = TUtf8Stop::Full;
        break;
      }
      if (AWrite)
      {
        // For 1F600 this leaves F600; its upper ten bits 3D and lower ten 200 give the pair D83D
        // DE00.
        c -= 0x10000;
        ADest[written] = static_cast<Char>(0xD800 | (c >> 10));
        ADest[written + 1] = static_cast<Char>(0xDC00 | (c & 0x3FF));
      }
      written += 2;
    }
    continue;
  illFormed:
    if (!AReplace)
    {
      p = start;
      stop = TUtf8Stop::IllFormed;
      break;
    }
    // With no room for the replacement the sequence stays unread, and Replaced is not set on its
    // account.
    if (written == ACapacity)
    {
      p = start;
      stop = TUtf8Stop::Full;
      break;
    }
    if (AWrite)
      ADest[written] = 0xFFFD;
    ++written;
    replaced = true;
  }
done:
  return {static_cast<size_t>(p - ASource), written, stop, replaced};
}

inline __m128i Load8Units(const Char* AUnits)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(AUnits));
}

// Narrows the ASCII units at the front of ASource (of ACount, which the room at ADest also holds)
// and returns how many there are; with a nil ADest only counts them.
template <bool AWrite>
inline size_t NarrowAscii(const Char* ASource, size_t ACount, uint8_t* ADest)
{
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= ACount; i += 16)
  {
    const __m128i a = Load8Units(ASource + i);
    const __m128i b = Load8Units(ASource + i + 8);
    // Or-ing both halves tests 16 units at once: a lane is zero only if both its units are below
    // 80, and the mask is FFFF only if all eight lanes are. Otherwise the loop below finds the
    // exact unit.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), nonAscii), zero)) != 0xFFFF)
      break;
    // The pack saturates to 0..255, which leaves units already known to be ASCII unchanged.
    if (AWrite)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ADest + i), _mm_packus_epi16(a, b));
  }
  while (i < ACount && ASource[i] < 0x80)
  {
    if (AWrite)
      ADest[i] = static_cast<uint8_t>(ASource[i]);
    ++i;
  }
  return i;
}

// The encoding loop. It gives no reason for stopping: Read below ACount means the room ran out. No
// state is kept between calls, so a high surrogate at the end of the input counts as unpaired, and
// a caller encoding in pieces must not split a pair.
template <bool AWrite>
TUtf8EncodeResult EncodeUtf8Bytes(const Char* ASource, size_t ACount, uint8_t* ADest, size_t ACapacity)
{
  size_t read = 0, written = 0;
  while (read < ACount)
  {
    uint32_t c = ASource[read];
    if (c < 0x80)
    {
      const size_t count = std::min(ACount - read, ACapacity - written);
      if (count == 0)
        break;
      const size_t ascii = NarrowAscii<AWrite>(ASource + read, count, AWrite ? ADest + written : nullptr);
      read += ascii;
      written += ascii;
      continue;
    }
    size_t units = 1, bytes;
    if (c < 0x800)
      bytes = 2;
    else if (c >= 0xD800 && c <= 0xDBFF && read + 1 < ACount && ASource[read + 1] >= 0xDC00 && ASource[read + 1] <= 0xDFFF)
    {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (ASource[read + 1] - 0xDC00);
      units = 2;
      bytes = 4;
    }
    else
    {
      // A surrogate that gets here has no partner; its replacement takes three bytes like the rest
      // of this branch.
      if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
      bytes = 3;
    }
    if (ACapacity - written < bytes)
      break;
    if (AWrite)
    {
      uint8_t* d = ADest + written;
      // For 20AC the three-byte case gives E2, 82, AC.
      switch (bytes)
      {
      case 2:
        d[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        d[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
      case 3:
        d[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        d[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        d[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
      default:
        d[0] = static_cast<uint8_t>(0xF0 | c >> 18);
        d[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
        d[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        d[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        break;
      }
    }
    read += units;
    written += bytes;
  }
  return {read, written};
}

// A text decoded into a room of one unit per byte keeps that room unless it is much too large.
void FitDecoded(String& AText, size_t AUnits)
{
  AText.resize(AUnits);
  // With a capacity of 1000, 750 units stay as they are and 749 ask for a smaller buffer, which
  // costs a reallocation and copy.
  if (AUnits < AText.capacity() / 4 * 3)
    AText.shrink_to_fit();
}
} // namespace

TUtf8DecodeResult DecodeUtf8(const uint8_t* ASource, size_t ACount, Char* ADest, size_t ACapacity, TUtf8Errors AErrors,
    bool AFinal)
{
  if (!ASource)
    ACount = 0;
  const bool replace = AErrors == TUtf8Errors::Replace;
  return ADest ? DecodeUtf8Units<true>(ASource, ACount, ADest, ACapacity, replace, AFinal)
               : DecodeUtf8Units<false>(ASource, ACount, nullptr, ACapacity, replace, AFinal);
}

String DecodeUtf8(const uint8_t* ASource, size_t ACount)
{
  String text;
  if (!ASource || ACount == 0)
    return text;
  text.resize(ACount);
  // One unit per byte is always enough, so with replacement on and the input final the decoder can
  // only stop at its end.
  FitDecoded(text, DecodeUtf8Units<true>(ASource, ACount, text.data(), ACount, true, true).Written);
  return text;
}

bool TryDecodeUtf8(const uint8_t* ASource, size_t ACount, String& AText)
{
  AText.clear();
  if (!ASource || ACount == 0)
    return true;
  AText.resize(ACount);
  const TUtf8DecodeResult r = DecodeUtf8Units<true>(ASource, ACount, AText.data(), ACount, false, true);
  if (r.Stop != TUtf8Stop::End)
  {
    // Swapping with a fresh string also gives up the buffer sized above, which clear() need not
    // do.
    String().swap(AText);
    return false;
  }
  FitDecoded(AText, r.Written);
  return true;
}

TUtf8EncodeResult EncodeUtf8(const Char* ASource, size_t ACount, uint8_t* ADest, size_t ACapacity)
{
  if (!ASource)
    ACount = 0;
  return ADest ? EncodeUtf8Bytes<true>(ASource, ACount, ADest, ACapacity)
               : EncodeUtf8Bytes<false>(ASource, ACount, nullptr, ACapacity);
}

size_t EncodeUtf8Length(const Char* ASource, size_t ACount)
{
  // The unlimited capacity means the count never stops early for lack of room.
  return EncodeUtf8(ASource, ACount, nullptr, SIZE_MAX).Written;
}

std::string EncodeUtf8(const Char* ASource, size_t ACount)
{
  std::string bytes;
  if (!ASource || ACount == 0)
    return bytes;
  // The exact length is measured first, so the second pass fills the string completely.
  bytes.resize(EncodeUtf8Length(ASource, ACount));
  EncodeUtf8Bytes<true>(ASource, ACount, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}
