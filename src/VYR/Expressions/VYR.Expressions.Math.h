// The arithmetic and logical dialect: numbers, quoted texts, brackets, function calls and infix
// operators, as in 'Max(1,2)+Round(2.5)', '7 div 2' or 'not (1 > 2)'. One process-wide factory
// holds the built-in functions and operators; hosts may register more on it.
#pragma once
#include "Layer.Expressions.h"

#include "VYR.Expressions.h"

class VYR_API TVYRMathExpressionFactory : public TVYRCustomExpressionFactory
{
  VYR_CLASS(TVYRMathExpressionFactory, TVYRCustomExpressionFactory)
public:
  // The process-wide factory, made on first use and freed when the module shuts down.
  static TVYRMathExpressionFactory* Instance();

  // Registers the built-in functions, then the operators.
  void AfterConstruction() override;
  TVYRExpressionCompiler* CreateCompiler() override;
};

// Reads numbers, operator symbols (the longest of the argument count the position asks for) and
// names of functions and word operators.
class VYR_API TVYRMathExpressionCompiler : public TVYRExpressionCompiler
{
  VYR_CLASS(TVYRMathExpressionCompiler, TVYRExpressionCompiler)
public:
  using TVYRExpressionCompiler::TVYRExpressionCompiler;

  bool FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken) override;

private:
  void FetchNumber(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken);
};

void VYR_Expressions_Math_Finalization();
