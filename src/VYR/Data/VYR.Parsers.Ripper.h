// The text ripper: pieces of a larger text (typically a downloaded web page) cut out by a chain
// of rules. A rule turns a list of strings into a new list; each rule works on the output of the
// rule it was built on, and the last rule of a chain owns the whole chain.
#pragma once
#include "Layer.Data.h"

#include "VYR.Classes.Collections.h"
#include "VYR.Expressions.FormatString.h"

#include <vector>

// Passes every string through unchanged.
class VYR_API TVYRRipperRule : public TObject
{
  VYR_CLASS(TVYRRipperRule, TObject)
public:
  // Takes ownership of APreviousRule (which may be nil).
  explicit TVYRRipperRule(TVYRRipperRule* APreviousRule = nullptr) : FPreviousRule(APreviousRule) {}
  // Frees the previous rule, and with it the rest of the chain (also when a descendant's
  // constructor raised).
  ~TVYRRipperRule() override;

  TVYRRipperRule* PreviousRule() const { return FPreviousRule; }

  // Runs the chain: the previous rule first, then this rule over every string of the list; the
  // variable receives the new list and the old one is freed.
  void Process(TVYRListOfString*& AList);
  // A new list (the caller frees it) made from the text alone by the chain.
  TVYRListOfString* ExtractEx(const String& AText);
  // The first string the chain makes of the text, or "".
  String Extract(const String& AText);

protected:
  // Appends to AOutput what this rule makes of S.
  virtual void ProcessCore(TVYRListOfString* AOutput, const String& S);

private:
  TVYRRipperRule* FPreviousRule;
};

enum TVYRRipperRuleAimingByTagsOption { ratMultipleTargets, ratCaseInsensitive, ratConstrictionMode };
using TVYRRipperRuleAimingByTagsOptions = TSet<TVYRRipperRuleAimingByTagsOption, 3>;

// Cuts out the text between begin and end tags. Both arguments may hold several tags split by
// "|": pair i narrows the window that pair i - 1 found.
class VYR_API TVYRRipperRuleAimingByTags : public TVYRRipperRule
{
  VYR_CLASS(TVYRRipperRuleAimingByTags, TVYRRipperRule)
public:
  TVYRRipperRuleAimingByTags(const String& ABeginTags, const String& AEndTags, TVYRRipperRuleAimingByTagsOptions AOptions,
      TVYRRipperRule* APreviousRule = nullptr);

  const std::vector<String>& BeginTags() const { return FBeginTags; }
  const std::vector<String>& EndTags() const { return FEndTags; }
  TVYRRipperRuleAimingByTagsOptions Options() const { return FOptions; }

  // The 1-based position of ATag lying wholly within AStart..min(AFinish, length), or 0; an empty
  // tag matches at the first position tried.
  static int32_t Find(const String& ATag, const String& AText, int32_t AStart, int32_t AFinish, bool ABackward);

protected:
  void ProcessCore(TVYRListOfString* AOutput, const String& S) override;

private:
  std::vector<String> FBeginTags;
  std::vector<String> FEndTags;
  TVYRRipperRuleAimingByTagsOptions FOptions;
};

// Reshapes each string with a format string in which %Value is the string.
class VYR_API TVYRRipperRuleExpression : public TVYRRipperRule
{
  VYR_CLASS(TVYRRipperRuleExpression, TVYRRipperRule)
public:
  // Raises EVYRExpressionCompiler for a template that does not compile.
  explicit TVYRRipperRuleExpression(const String& AExpression, TVYRRipperRule* APreviousRule = nullptr);
  ~TVYRRipperRuleExpression() override;

  TVYRExpression* Expression() const { return FExpression; }

protected:
  void ProcessCore(TVYRListOfString* AOutput, const String& S) override;

private:
  TVYRExpression* FExpression = nullptr;
};

// Markup to plain text: entities decoded, tags dropped, <br> and \n as line breaks, \uXXXX as
// the character.
class VYR_API TVYRRipperRuleRemoveHtmlTags : public TVYRRipperRule
{
  VYR_CLASS(TVYRRipperRuleRemoveHtmlTags, TVYRRipperRule)
public:
  using TVYRRipperRule::TVYRRipperRule;

protected:
  void ProcessCore(TVYRListOfString* AOutput, const String& S) override;
};

// The context of an expression rule: the string being processed.
class VYR_API TVYRRipperRuleExpressionContext : public TObject
{
  VYR_CLASS(TVYRRipperRuleExpressionContext, TObject)
public:
  explicit TVYRRipperRuleExpressionContext(const String& AValue) : FValue(AValue) {}

  const String& Value() const { return FValue; }

private:
  String FValue;
};

// The ripper's format-string factory: the built-in functions and the hidden macro "Value".
class VYR_API TVYRRipperRuleExpressions : public TVYRFormatStringFactory
{
  VYR_CLASS(TVYRRipperRuleExpressions, TVYRFormatStringFactory)
public:
  // The process-wide factory, made on first use and freed when the module shuts down.
  static TVYRRipperRuleExpressions* Instance();

  void RegisterMacros() override;
};

void VYR_Parsers_Ripper_Finalization();
