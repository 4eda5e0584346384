// Module WUZ.Tags: its multi-value routines (see WUZ.Tags.Values.h).
#include "WUZ.Tags.Values.h"
#include "WUZ.Core.h"

// ---------------------------------------------------------------------------------------------
// Multi-value fields

String TagsAppendValue(const String& AText, const String& AValue)
{
  if (AText.empty())
    return AValue;
  if (AValue.empty())
    return AText;
  // A hit inside a longer item does not count, and the search goes on one character further.
  // Adding "Rock" to "Hard Rock;Pop" finds a hit at 5 with a space before it, so the result is
  // "Hard Rock;Pop;Rock".
  for (size_t at = AText.find(AValue); at != String::npos; at = AText.find(AValue, at + 1))
  {
    size_t end = at + AValue.size();
    if ((at == 0 || AText[at - 1] == L';') && (end == AText.size() || AText[end] == L';'))
      return AText;
  }
  return AText + L';' + AValue;
}

String TagsDecodeValues(const String& AText, Char ASeparator)
{
  if (AText.find(ASeparator) == String::npos)
    return AText;
  String result;
  size_t start = 0;
  while (start <= AText.size())
  {
    size_t end = AText.find(ASeparator, start);
    if (end == String::npos)
      end = AText.size();
    size_t first = AText.find_first_not_of(L' ', start);
    if (first != String::npos && first < end)
    {
      // A non-space stands before end, so this backward search finds one too and the length below
      // is at least 1. With "/" as separator, "a / b" becomes "a;b".
      size_t last = AText.find_last_not_of(L' ', end - 1);
      if (!result.empty())
        result += L';';
      result.append(AText, first, last - first + 1);
    }
    start = end + 1;
  }
  return result;
}

int32_t TagsEnumValues(const String& AText, bool ASplit, const TWUZTagsEnumValueProc& AProc)
{
  if (!ASplit)
  {
    if (AText.empty())
      return 0;
    if (AProc)
      AProc(AText);
    return 1;
  }
  int32_t count = 0;
  size_t start = 0;
  while (start < AText.size())
  {
    size_t end = AText.find(L';', start);
    if (end == String::npos)
      end = AText.size();
    if (end > start)
    {
      // Both pointers are inclusive, so a part trimmed to nothing shows as first behind last and
      // is neither counted nor passed on.
      const Char* first = AText.data() + start;
      const Char* last = AText.data() + end - 1;
      TagsTrimValue(first, last);
      if (first <= last)
      {
        ++count;
        if (AProc)
          AProc(String(first, last + 1));
      }
    }
    start = end + 1;
  }
  return count;
}

String TagsGetFirstValue(const String& AText)
{
  // Without a ";" the search answers npos, which substr takes as "up to the end", so the whole
  // text comes back.
  return AText.substr(0, AText.find(L';'));
}
