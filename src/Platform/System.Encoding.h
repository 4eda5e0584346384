// Text encodings of the class library: code-page encodings on the system's conversions, a
// strict UTF-8 encoding and the two UTF-16 encodings, looked up by code page or by IANA name.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"

VYR_EXCEPTION(EEncodingError, Exception)

class VYR_API TEncoding : public TObject
{
  VYR_CLASS(TEncoding, TObject)
public:
  // Bytes to text. Returns false when the bytes are not valid in this encoding (only the UTF-8
  // encoding rejects input; code pages map what they cannot map).
  virtual bool TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const = 0;
  // Bytes to text; raises EEncodingError "No mapping for the Unicode character exists in the
  // target multi-byte code page." for invalid input.
  String GetString(const uint8_t* ABytes, size_t ACount) const;
  String GetString(const TBytes& ABytes) const { return GetString(ABytes.data(), ABytes.size()); }
  virtual TBytes GetBytes(const Char* AChars, size_t ACount) const = 0;
  TBytes GetBytes(const String& S) const { return GetBytes(S.data(), S.size()); }
  // The byte-order mark, empty for code pages without one.
  virtual TBytes GetPreamble() const { return TBytes(); }
  virtual UINT CodePage() const = 0;
  virtual String EncodingName() const;
  // False for the shared instances, which callers never free.
  virtual bool IsStandardEncoding() const { return false; }

  // Shared instances (made on first use, freed when the library shuts down).
  static TEncoding* UTF8();
  static TEncoding* Unicode();          // UTF-16 little-endian
  static TEncoding* BigEndianUnicode(); // UTF-16 big-endian
  static TEncoding* ANSI();             // the system's active code page
  static TEncoding* ASCII();            // code page 20127
  static TEncoding* Default() { return ANSI(); }

  // A new encoding for a code page ("Invalid code page" when the system does not know it) or an
  // IANA name ("Invalid encoding name"); the caller frees it.
  static TEncoding* GetEncoding(UINT ACodePage);
  static TEncoding* GetEncoding(const String& AName);
  // The code page of an IANA name, 0 when the name is unknown.
  static UINT CodePageOfName(const String& AName);
  static void FreeSharedEncodings();
};

// An encoding that converts with the system's code-page conversions.
class VYR_API TMBCSEncoding : public TEncoding
{
  VYR_CLASS(TMBCSEncoding, TEncoding)
public:
  explicit TMBCSEncoding(UINT ACodePage);
  bool TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const override;
  TBytes GetBytes(const Char* AChars, size_t ACount) const override;
  UINT CodePage() const override { return FCodePage; }

private:
  UINT FCodePage;
};

// Strict UTF-8: ill-formed input fails to decode.
class VYR_API TUTF8Encoding : public TEncoding
{
  VYR_CLASS(TUTF8Encoding, TEncoding)
public:
  bool TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const override;
  TBytes GetBytes(const Char* AChars, size_t ACount) const override;
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
  UINT CodePage() const override { return CP_UTF8; }
};

class VYR_API TUnicodeEncoding : public TEncoding
{
  VYR_CLASS(TUnicodeEncoding, TEncoding)
public:
  bool TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const override;
  TBytes GetBytes(const Char* AChars, size_t ACount) const override;
  TBytes GetPreamble() const override { return {0xFF, 0xFE}; }
  UINT CodePage() const override { return 1200; }
};

class VYR_API TBigEndianUnicodeEncoding : public TEncoding
{
  VYR_CLASS(TBigEndianUnicodeEncoding, TEncoding)
public:
  bool TryGetString(const uint8_t* ABytes, size_t ACount, String& AText) const override;
  TBytes GetBytes(const Char* AChars, size_t ACount) const override;
  TBytes GetPreamble() const override { return {0xFE, 0xFF}; }
  UINT CodePage() const override { return 1201; }
};

// ---------------------------------------------------------------------------------------------
// UTF-8 of the class library's own: every UTF-8 text goes through these (the system's conversions
// serve the other code pages). Runs of ASCII move a vector register at a time.
//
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

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void System_Encoding_Finalization();
