// UTF-8 of the class library's own: every UTF-8 text goes through these (the system's conversions
// serve the other code pages). Runs of ASCII move a vector register at a time.
#pragma once
#include "Layer.Platform.h"

#include "System.h"

#include <string>

// Ill-formed UTF-8 is judged as the system's converter judges it, and each ill-formed sequence
// gives one U+FFFD: a byte that leads nothing (80 to C1, F5 to FF) alone; a lead whose first
// continuation byte lies outside the lead's range (E0 80-9F and F0 80-8F overlong, ED A0-BF a
// surrogate, F4 90-BF past 10FFFF) together with that byte; a lead and the continuation bytes that
// follow it up to a byte that continues nothing, which then starts the next character; and a lead
// and its continuation bytes cut short by the end of the input. Unlike the system (which under Wine
// drops the rest of the input after a lead too close to the end for its sequence), what follows a
// broken sequence is always decoded.

// What the decoder does at an ill-formed sequence: replace it by U+FFFD and go on, or stop before
// it.
enum class TUtf8Errors
{
  Replace,
  Stop
};

// Why the decoder returned.
enum class TUtf8Stop
{
  End,        // the input is used up
  Full,       // the next character does not fit in the room left
  IllFormed,  // an ill-formed sequence starts at the bytes read (TUtf8Errors::Stop)
  Incomplete, // the input ends inside a sequence, left unread for the next call (AFinal false)
};

struct TUtf8DecodeResult
{
  size_t Read;    // bytes used
  size_t Written; // UTF-16 units produced
  TUtf8Stop Stop;
  bool Replaced;  // ill-formed sequences became U+FFFD
};

// Decodes UTF-8 into at most ACapacity units at ADest; with a nil ADest only counts them. Never
// produces more units than it reads bytes, so a room of ACount units takes any input whole. Units
// of the room past those produced may be overwritten. With AFinal false, a sequence that the input
// ends inside (and that is well-formed so far) is left for the next call, so a text decoded in
// pieces gives what it gives decoded whole.
VYR_API TUtf8DecodeResult DecodeUtf8(const uint8_t* ASource, size_t ACount, Char* ADest, size_t ACapacity,
    TUtf8Errors AErrors, bool AFinal = true);
// The whole input, ill-formed sequences replaced.
VYR_API String DecodeUtf8(const uint8_t* ASource, size_t ACount);
// The whole input; false (and an empty text) when any of it is ill-formed.
VYR_API bool TryDecodeUtf8(const uint8_t* ASource, size_t ACount, String& AText);

struct TUtf8EncodeResult
{
  size_t Read;    // UTF-16 units used
  size_t Written; // bytes produced
};

// Encodes UTF-16 as UTF-8 into at most ACapacity bytes at ADest (nil: only counts), whole
// characters only: it stops before one that does not fit. An unpaired surrogate becomes U+FFFD
// (EF BF BD), as the system's converter makes it. At most three bytes per unit.
VYR_API TUtf8EncodeResult EncodeUtf8(const Char* ASource, size_t ACount, uint8_t* ADest, size_t ACapacity);
VYR_API std::string EncodeUtf8(const Char* ASource, size_t ACount);
VYR_API size_t EncodeUtf8Length(const Char* ASource, size_t ACount);
