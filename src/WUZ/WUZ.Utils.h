// Text helpers of the tag library: decoding of the 8-bit texts that tags store without naming
// their encoding (ASCII, UTF-8, UTF-8 encoded twice, or the system's single-byte code page, with
// a dedicated recovery of Cyrillic words), and the resolver that cleans titles and moves featured
// artists into the artist list.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.StringList.h"

#include <atomic>
#include <functional>

// Static class: decoding and repair of 8-bit tag texts, by the kind of DefaultCodePage.
class VYR_API TWUZTagsEncoding
{
public:
  // Code-page kinds.
  enum : uint8_t
  {
    SingleByteLocale = 1,
    CyrillicLocale = 2,
    MultiByteLocale = 255,
  };

  // Called for one word of a text: 1-based start and length in code units.
  using TRecoverProc = void (*)(String& AText, int32_t AStart, int32_t ALength);

  // The kind of DefaultCodePage (0: the system ANSI code page), cached until it changes.
  static uint8_t CurrentLocale();

  // Plain ASCII and genuine UTF-8 as they are; UTF-8 encoded twice undone; anything else
  // recovered from the code page (Validate).
  static String ASCIIOrUTF8ToUnicodeString(const RawByteString& ABytes);
  static String ASCIIOrUTF8ToString(const RawByteString& ABytes);

  // True when every unit is below 256 and one at least is 128 or above; false for no units.
  static bool IsExtendedASCII16(const Char* AChars, int32_t ACount);
  static bool IsExtendedASCII16(const String& AText);

  // Each byte read as the unit of the same number, then Validate(text).
  static String Validate(const RawByteString& ABytes);
  static String Validate(const void* ABuffer, int32_t ALength);
  // Recovery of a text whose units are bytes of DefaultCodePage.
  static String Validate(const String& AText);

  static bool IsCyrilic(const Char* AChars, int32_t ACount);
  // Calls AProc for every word that is not plain ASCII, but only when the longest of them has
  // three units or more: shorter runs are too weak a sign of a code page.
  static void Recover(String& AText, TRecoverProc AProc);
  static void RecoverCyrilic(String& AText, int32_t AStart, int32_t ALength);
  // The units read as Windows-1251 bytes, in place.
  static void RecoverCyrilicCore(Char* AChars, int32_t ACount);
  static void RecoverDefault(String& AText, int32_t AStart, int32_t ALength);

private:
  // The kind and the code page it was computed for, in one value so that threads never see
  // one without the other: code page << 8 | kind; 0 while nothing is cached.
  static std::atomic<int64_t> FCurrentLocaleState;
};

// Static class: cleans titles of remarks and moves featured artists into the artist list.
class VYR_API TWUZMetaDataResolver
{
public:
  // Tried in this order; the first that occurs in a text splits it.
  static constexpr const wchar_t* ArtistsDelimiters[] = {L", ", L" & ", L" and ", L" \u00D7 "};

  // Receives the named groups "data" and "data2" of each match.
  class THandler
  {
  public:
    std::function<void(const String& AValue)> Callback;
  };

  // Removes "bonus" and "exclusive" remarks and featured artists from the title; the artists
  // become the ";"-joined list of the given artists and the featured ones, without repeats.
  static void Process(String& ATitle, String& AArtists);
  // Adds the artists of the text to the list (trimmed, without empty ones or repeats).
  static void SplitArtists(const String& AText, TVYRStringList* AList);
  // Replaces every match of the pattern (case-insensitive, multi-line) with nothing and hands
  // the groups "data" and then "data2" (when the pattern has it) of each match to the handler.
  // A text on which the matcher gives up (far too long or too complex) stays as it is.
  static void ApplyRegExpr(String& AText, const String& APattern, THandler* AHandler);
};
