/*
 * Cuts pieces out of a text by running a list of strings through a chain of rules. Extract calls
 * ExtractEx, which puts the text in a one-item list and hands it to Process; Process recurses to
 * the oldest rule first, and on the way back each rule's ProcessCore appends its results to a new
 * list. The descendants cut by tags, apply a compiled format string or strip markup. Expression
 * rules share one lazily created factory, whose Value macro reads the current string from a
 * context object.
 */
#include "VYR.Parsers.Ripper.h"

#include "VYR.FileFormats.XML.Types.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRRipperRule, TObject)
VYR_IMPLEMENT_CLASS(TVYRRipperRuleAimingByTags, TVYRRipperRule)
VYR_IMPLEMENT_CLASS(TVYRRipperRuleExpression, TVYRRipperRule)
VYR_IMPLEMENT_CLASS(TVYRRipperRuleRemoveHtmlTags, TVYRRipperRule)
VYR_IMPLEMENT_CLASS(TVYRRipperRuleExpressionContext, TObject)
VYR_IMPLEMENT_CLASS(TVYRRipperRuleExpressions, TVYRFormatStringFactory)

namespace
{
TVYRRipperRuleExpressions* RipperExpressions = nullptr;
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRRipperRule

TVYRRipperRule::~TVYRRipperRule()
{
  FreeAndNil(FPreviousRule);
}

void TVYRRipperRule::Process(TVYRListOfString*& AList)
{
  // After this call AList holds the previous rule's output, which is what the loop below reads.
  if (FPreviousRule)
    FPreviousRule->Process(AList);
  TFreeGuard<TVYRListOfString> output(New<TVYRListOfString>());
  for (int32_t i = 0; i < AList->Count(); ++i)
    ProcessCore(output.Get(), AList->Items(i));
  // The swap waits until the last ProcessCore has returned: if one raises, the guard frees the
  // partial output and AList still points to a valid list.
  TVYRListOfString* old = AList;
  AList = output.Release();
  old->Free();
}

TVYRListOfString* TVYRRipperRule::ExtractEx(const String& AText)
{
  TVYRListOfString* list = New<TVYRListOfString>();
  // Process replaces the variable, so the guard follows it.
  TLeaveGuard guard([&list] { FreeAndNil(list); });
  list->Add(AText);
  Process(list);
  TVYRListOfString* result = list;
  // Clearing the variable disarms the guard, which would otherwise free the list being returned.
  list = nullptr;
  return result;
}

String TVYRRipperRule::Extract(const String& AText)
{
  TFreeGuard<TVYRListOfString> list(ExtractEx(AText));
  return list->Count() > 0 ? list->Items(0) : String();
}

void TVYRRipperRule::ProcessCore(TVYRListOfString* AOutput, const String& S)
{
  AOutput->Add(S);
}

// ---------------------------------------------------------------------------------------------
// TVYRRipperRuleAimingByTags

TVYRRipperRuleAimingByTags::TVYRRipperRuleAimingByTags(const String& ABeginTags, const String& AEndTags,
    TVYRRipperRuleAimingByTagsOptions AOptions, TVYRRipperRule* APreviousRule)
    : TVYRRipperRule(APreviousRule), FOptions(AOptions)
{
  const bool upper = FOptions.Contains(ratCaseInsensitive);
  auto split = [upper](const String& AText, std::vector<String>& ATags) {
    // An empty argument gives one empty tag.
    if (vyExplodeString(AText, L"|", ATags) == 0)
      ATags.assign(1, String());
    // Find compares exactly, so the tags are upper-cased once here to match the upper-cased text
    // in ProcessCore.
    if (upper)
      for (String& tag : ATags)
        tag = vyUpperCase(tag);
  };
  split(ABeginTags, FBeginTags);
  split(AEndTags, FEndTags);
}

int32_t TVYRRipperRuleAimingByTags::Find(const String& ATag, const String& AText, int32_t AStart, int32_t AFinish, bool ABackward)
{
  if (AStart < 1 || AStart > AFinish)
    return 0;
  const int32_t tagLength = static_cast<int32_t>(ATag.size());
  // The last position where the whole tag still fits: 8 for AFinish 10 and a tag of 3 characters.
  // A tag longer than the window gives a value below AStart, so neither loop runs.
  const int32_t last = std::min(AFinish, static_cast<int32_t>(AText.size())) - tagLength + 1;
  auto matches = [&](int32_t APosition) {
    return AText.compare(static_cast<size_t>(APosition - 1), static_cast<size_t>(tagLength), ATag) == 0;
  };
  if (ABackward)
  {
    for (int32_t p = last; p >= AStart; --p)
      if (tagLength == 0 || matches(p))
        return p;
  }
  else
  {
    for (int32_t p = AStart; p <= last; ++p)
      if (tagLength == 0 || matches(p))
        return p;
  }
  return 0;
}

void TVYRRipperRuleAimingByTags::ProcessCore(TVYRListOfString* AOutput, const String& S)
{
  if (FBeginTags.empty() || FEndTags.empty())
    return;
  // Tags are sought in U but pieces are cut from S to keep their case, which relies on
  // upper-casing leaving every position unchanged.
  const String U = FOptions.Contains(ratCaseInsensitive) ? vyUpperCase(S) : S;
  const bool backward = FOptions.Contains(ratConstrictionMode);
  const size_t pairs = std::max(FBeginTags.size(), FEndTags.size());
  int32_t P = 1;
  // Where the previous pass started: a pass that starts no later (an empty first begin tag
  // finds the same place again) would repeat forever.
  int32_t previousStart = 0;
  for (;;)
  {
    const int32_t passStart = P;
    int32_t finish = static_cast<int32_t>(S.size());
    int32_t next = 0;
    // Each pair moves P past its begin tag and pulls finish back to its end tag. With tags "[" and
    // "]" on 'a[x]b', P becomes 3 and finish 4, so one character is cut. A tag that is not found
    // ends the work on this string; pieces from earlier passes stay in the output.
    for (size_t i = 0; i < pairs; ++i)
    {
      if (i < FBeginTags.size())
      {
        P = Find(FBeginTags[i], U, P, finish, false);
        if (P == 0)
          return;
        P += static_cast<int32_t>(FBeginTags[i].size());
      }
      if (i < FEndTags.size())
      {
        finish = Find(FEndTags[i], U, P, finish, backward);
        if (finish == 0)
          return;
        // Only the first pair's end is kept, so the next pass resumes at the outer end tag and not
        // inside the window just searched.
        if (next == 0)
          next = finish;
      }
    }
    // A begin tag with no end tag of its own may reach up to finish and leave P one beyond it; the
    // length is then 0.
    AOutput->Add(S.substr(static_cast<size_t>(P - 1), static_cast<size_t>(std::max(finish - P, 0))));
    if (!FOptions.Contains(ratMultipleTargets))
      return;
    previousStart = passStart;
    P = next;
    if (P <= previousStart)
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRRipperRuleExpression

TVYRRipperRuleExpression::TVYRRipperRuleExpression(const String& AExpression, TVYRRipperRule* APreviousRule)
    : TVYRRipperRule(APreviousRule)
{
  FExpression = TVYRRipperRuleExpressions::Instance()->Compile(AExpression, true);
}

TVYRRipperRuleExpression::~TVYRRipperRuleExpression()
{
  FreeAndNil(FExpression);
}

void TVYRRipperRuleExpression::ProcessCore(TVYRListOfString* AOutput, const String& S)
{
  // The context lives for this one evaluation, so the result is turned into a string before it
  // goes.
  TVYRRipperRuleExpressionContext context(S);
  AOutput->Add(FExpression->Evaluate(&context).AsString());
}

// ---------------------------------------------------------------------------------------------
// TVYRRipperRuleRemoveHtmlTags

void TVYRRipperRuleRemoveHtmlTags::ProcessCore(TVYRListOfString* AOutput, const String& S)
{
  const String text = TVYRXMLConvert::DecodeName(S);
  const Char* p = text.c_str();
  const Char* end = p + text.size();
  String result;
  result.reserve(text.size());
  while (p < end && *p != 0)
  {
    const Char c = *p;
    // Line breaks of the source are dropped; those in the result come from br tags and escapes.
    if (c == L'\r' || c == L'\n')
      ++p;
    else if (c == L'<')
    {
      // Any tag name starting with "br" counts, in either case; the length test keeps p[2] inside
      // the text.
      if (end - p > 2 && (p[1] == L'b' || p[1] == L'B') && (p[2] == L'r' || p[2] == L'R'))
        result += L"\r\n";
      const Char* close = std::find(p, end, L'>');
      // A tag that is not closed ends the text.
      if (close == end)
        break;
      p = close + 1;
    }
    else if (c == L'\\' && end - p > 1 && p[1] == L'n')
    {
      result += L"\r\n";
      p += 2;
    }
    else if (c == L'\\' && end - p > 5 && p[1] == L'u')
    {
      uint8_t high, low;
      if (TVYRHexcode::Decode(p[2], p[3], high) && TVYRHexcode::Decode(p[4], p[5], low))
      {
        result += static_cast<Char>((high << 8) | low);
        p += 6;
      }
      else
      {
        // Without four valid digits only the backslash is copied, and the scan goes on at the "u".
        result += c;
        ++p;
      }
    }
    else
    {
      result += c;
      ++p;
    }
  }
  AOutput->Add(vyTrim(result));
}

// ---------------------------------------------------------------------------------------------
// TVYRRipperRuleExpressions

TVYRRipperRuleExpressions* TVYRRipperRuleExpressions::Instance()
{
  TVYRRipperRuleExpressions* factory = __atomic_load_n(&RipperExpressions, __ATOMIC_ACQUIRE);
  if (!factory)
  {
    CreateInstance(RipperExpressions);
    // CreateInstance delivers the object through the variable, so it is read again.
    factory = __atomic_load_n(&RipperExpressions, __ATOMIC_ACQUIRE);
  }
  return factory;
}

void TVYRRipperRuleExpressions::RegisterMacros()
{
  TVYRFormatStringFactory::RegisterMacros();
  // Category 255: the processed string is no macro a user picks from a list.
  RegisterMacro(
      L"Value",
      [](TObject* AContext) {
        // The type test makes the cast valid; a nil or foreign context yields an empty string.
        if (AContext && AContext->InheritsFrom(TVYRRipperRuleExpressionContext::StaticClass()))
          return static_cast<TVYRRipperRuleExpressionContext*>(AContext)->Value();
        return String();
      },
      255);
}

void VYR_Parsers_Ripper_Finalization()
{
  // This access is not atomic, so no other thread may be using the factory by now. A later
  // Instance call would create a new one.
  FreeAndNil(RipperExpressions);
}
