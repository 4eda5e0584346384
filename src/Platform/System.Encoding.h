// Text encodings of the class library: code-page encodings on the system's conversions, a
// strict UTF-8 encoding and the two UTF-16 encodings, looked up by code page or by IANA name.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Utf8.h"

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
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void System_Encoding_Finalization();
