/*
 * Turns an expression text into a tree of elements and evaluates that tree against a context
 * object. The factory holds the function and operator descriptions; its Compile makes a compiler
 * that keeps finished elements on one stack and waiting operators on another until a single root
 * is left, and hands argument lists to nested compilers from the same factory. Constant branches
 * can then be folded before the root is wrapped in an expression, which the cache may keep.
 * Elements only point at descriptions, so a tree must be gone before its factory is. Ownership of
 * an element moves from stack to parent to expression, with guards covering hand-overs that may
 * raise.
 */
#include "VYR.Expressions.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(EVYRExpression, Exception)
VYR_IMPLEMENT_CLASS(EVYRExpressionCompiler, Exception)
VYR_IMPLEMENT_CLASS(TVYRExpressionFunctionInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRExpressionOperatorInfo, TVYRExpressionFunctionInfo)
VYR_IMPLEMENT_CLASS(TVYRExpressionElement, TObject)
VYR_IMPLEMENT_CLASS(TVYRExpressionElements, TObject)
VYR_IMPLEMENT_CLASS(TVYRExpressionElementConstant, TVYRExpressionElement)
VYR_IMPLEMENT_CLASS(TVYRExpressionElementFunction, TVYRExpressionElement)
VYR_IMPLEMENT_CLASS(TVYRExpressionElementOperator, TVYRExpressionElementFunction)
VYR_IMPLEMENT_CLASS(TVYRExpression, TObject)
VYR_IMPLEMENT_CLASS(TVYRExpressionCompiler, TVYRParser)
VYR_IMPLEMENT_CLASS_F(TVYRCustomExpressionFactory, TVYRUnknownObject, &PlainFactory<TVYRCustomExpressionFactory>)

// ---------------------------------------------------------------------------------------------
// Descriptions

TVYRExpressionFunctionInfo::TVYRExpressionFunctionInfo(const String& AName, const TVYRExpressionEvalProc& AProc,
    int32_t AArgCount, bool AFoldable, uint8_t ACategory)
    : FName(AName), FProc(AProc), FArgCount(AArgCount), FFoldable(AFoldable), FCategory(ACategory)
{
}

String TVYRExpressionFunctionInfo::ToString() const
{
  if (FArgCount == 0)
    return FName;
  String r = FName + L"(";
  if (FArgCount < 0)
    r += L"..";
  else
    for (int32_t i = 0; i < FArgCount; ++i)
    {
      if (i > 0)
        r += L',';
      // Past Z the letters go on through the character table; nobody registers that many.
      r += static_cast<Char>(L'A' + i);
    }
  return r + L")";
}

// Operators are passed on as foldable, so a callback must depend on its operands alone:
// FoldConstants may call it with a nil context. One argument makes the operator right to left,
// which lets prefix operators of equal priority nest in ProcessTokenAsOperator.
TVYRExpressionOperatorInfo::TVYRExpressionOperatorInfo(const String& AName, const TVYRExpressionEvalProc& AProc,
    int32_t AArgCount, int32_t APriority)
    : TVYRExpressionFunctionInfo(AName, AProc, AArgCount, true, 0), FPriority(APriority),
      FAssociativity(AArgCount == 1 ? eoaRightToLeft : eoaLeftToRight)
{
}

String TVYRExpressionOperatorInfo::ToString() const
{
  return ArgCount() == 2 ? L"A " + Name() + L" B" : Name() + L"A";
}

bool TVYRExpressionFunctionInfoList::Compare(const String& AName, const Char* AText, int32_t ALength)
{
  return vyCompareTokens(AName, AText, ALength);
}

TVYRExpressionFunctionInfo* TVYRExpressionFunctionInfoList::Find(const Char* AText, int32_t ALength) const
{
  for (TVYRExpressionFunctionInfo* info : *this)
    if (Compare(info->Name(), AText, ALength))
      return info;
  return nullptr;
}

TVYRExpressionFunctionInfo* TVYRExpressionFunctionInfoList::Find(const String& AName) const
{
  return Find(AName.data(), static_cast<int32_t>(AName.size()));
}

TVYRExpressionFunctionInfo* TVYRExpressionFunctionInfoList::Find(const Char* AText, int32_t ALength, int32_t AArgCount) const
{
  for (TVYRExpressionFunctionInfo* info : *this)
    if (info->ArgCount() == AArgCount && Compare(info->Name(), AText, ALength))
      return info;
  return nullptr;
}

TVYRExpressionFunctionInfo* TVYRExpressionFunctionInfoList::Find(const String& AName, int32_t AArgCount) const
{
  return Find(AName.data(), static_cast<int32_t>(AName.size()), AArgCount);
}

// ---------------------------------------------------------------------------------------------
// Elements

TVYRExpressionElements::~TVYRExpressionElements()
{
  // AddFromStack widens the list with nil slots before it fills them, so a slot may still be nil
  // if the move was cut short.
  for (TVYRExpressionElement* e : FItems)
    if (e)
      e->Free();
}

TVYRExpressionElement* TVYRExpressionElements::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EListError(L"List index out of bounds (%d)", {AIndex});
  return FItems[static_cast<size_t>(AIndex)];
}

void TVYRExpressionElements::Add(TVYRExpressionElement* AElement)
{
  // The list owns the element only once push_back has returned; until then the caller must be
  // ready to free it, as CompileArgument does with its guard.
  FItems.push_back(AElement);
}

bool TVYRExpressionElements::IsConstant() const
{
  // An empty list counts as constant, so a foldable function called without arguments can be
  // folded too.
  for (TVYRExpressionElement* e : FItems)
    if (!e->IsConstant())
      return false;
  return true;
}

void TVYRExpressionElements::Optimize()
{
  // The loop variable is a reference to the slot: FoldConstants frees the old element and writes
  // its replacement there. With a copy of the pointer the list would keep a freed element.
  for (TVYRExpressionElement*& e : FItems)
    TVYRExpressionCompiler::FoldConstants(e);
}

void TVYRExpressionElements::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory,
    const String& ASeparator) const
{
  for (size_t i = 0; i < FItems.size(); ++i)
  {
    if (i > 0)
      ABuilder->Append(ASeparator);
    FItems[i]->ToString(ABuilder, AFactory);
  }
}

int32_t TVYRExpressionElements::Depth() const
{
  // An empty list gives 0, so UpdateDepth makes a call without arguments a leaf of depth 1.
  int32_t r = 0;
  for (TVYRExpressionElement* e : FItems)
    r = std::max(r, e->Depth());
  return r;
}

Variant TVYRExpressionElementConstant::Evaluate(TObject*)
{
  return FValue;
}

void TVYRExpressionElementConstant::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory*)
{
  ABuilder->Append(FValue.AsString());
}

TVYRExpressionElementFunction::TVYRExpressionElementFunction(TVYRExpressionFunctionInfo* AInfo)
{
  // Checked before the argument list is made: when a constructor raises, the destructor does not
  // run, and a list made earlier would leak.
  SetInfo(AInfo);
  FParams = New<TVYRExpressionElements>();
}

TVYRExpressionElementFunction::~TVYRExpressionElementFunction()
{
  // FInfo is left alone, because the factory's lists own the descriptions.
  FreeAndNil(FParams);
}

void TVYRExpressionElementFunction::SetInfo(TVYRExpressionFunctionInfo* AInfo)
{
  if (!AInfo)
    throw EVYRExpressionCompiler(L"Info cannot be nil");
  FInfo = AInfo;
}

void TVYRExpressionElementFunction::Optimize()
{
  // Folds the arguments only. An element cannot replace itself, so FoldConstants, which holds the
  // pointer to it, does that after this call returns.
  FParams->Optimize();
}

Variant TVYRExpressionElementFunction::Evaluate(TObject* AContext)
{
  // The callback gets the argument elements, not their values, so an argument it never evaluates
  // costs nothing and raises nothing.
  return FInfo->Proc()(AContext, FParams);
}

bool TVYRExpressionElementFunction::IsConstant()
{
  // Both halves are needed: a function that reads the context is not constant even without
  // arguments, and a foldable one is not when an argument depends on the context.
  return FInfo->Foldable() && FParams->IsConstant();
}

void TVYRExpressionElementFunction::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  ABuilder->Append(Name());
  // Without arguments the brackets are dropped, so a call written as Name() prints as Name.
  if (FParams->Count() > 0)
  {
    ABuilder->Append(L'(');
    FParams->ToString(ABuilder, AFactory, L",");
    ABuilder->Append(L')');
  }
}

namespace
{
// Brackets go round every operand that is itself an operator, whatever the priorities, so the
// printed text shows the shape of the tree: 1+2*3 comes out as 1 + (2 * 3).
void OperandToString(TVYRExpressionElement* AElement, TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  const bool bracket = AElement->Is<TVYRExpressionElementOperator>();
  if (bracket)
    ABuilder->Append(L'(');
  AElement->ToString(ABuilder, AFactory);
  if (bracket)
    ABuilder->Append(L')');
}
} // namespace

void TVYRExpressionElementOperator::ToString(TVYRStringBuilder* ABuilder, TVYRCustomExpressionFactory* AFactory)
{
  TVYRExpressionElements* params = Params();
  if (params->Count() == 2)
  {
    OperandToString(params->Items(0), ABuilder, AFactory);
    ABuilder->Append(L' ')->Append(Name())->Append(L' ');
    OperandToString(params->Items(1), ABuilder, AFactory);
  }
  else
  {
    ABuilder->Append(Name())->Append(L' ');
    for (int32_t i = 0; i < params->Count(); ++i)
      OperandToString(params->Items(i), ABuilder, AFactory);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRExpression

TVYRExpression::~TVYRExpression()
{
  FreeAndNil(FRoot);
}

Variant TVYRExpression::Evaluate(TObject* AContext)
{
  if (!FRoot)
    throw EVYRExpression(L"Expression was not compiled");
  return FRoot->Evaluate(AContext);
}

String TVYRExpression::ToString() const
{
  if (!FRoot)
    return String();
  TVYRStringBuilder* builder = TVYRStringBuilder::Get(256);
  // The guard hands the builder back even if an element raises while printing. On the normal path
  // the returned text is built before the guard runs.
  TLeaveGuard release([builder] { builder->Release(); });
  FRoot->ToString(builder, FFactory);
  return builder->ToString();
}

// ---------------------------------------------------------------------------------------------
// TVYRExpressionCompiler

TVYRExpressionCompiler::TVYRExpressionCompiler(TVYRCustomExpressionFactory* AFactory, const String& ADelimiters,
    const String& AQuotes, const String& ASpaces)
    : TVYRParser(ADelimiters, AQuotes, ASpaces), FFactory(AFactory), FFunctions(AFactory->Functions()),
      FOperators(AFactory->Operators()), FFunctionClass(&vyExpressionElementClass<TVYRExpressionElementFunction>),
      FOperatorClass(&vyExpressionElementClass<TVYRExpressionElementOperator>)
{
  // Quoted text arrives as one token without its quotes, so brackets and commas inside it are
  // never taken for syntax. Spaces are dropped, but delimiters must be kept:
  // ProcessTokenAsDelimiter and ParseParametersList work on them. The list pointers were read from
  // the factory above, so its AfterConstruction must have run by now.
  SetQuotedTextAsSingleTokens(true);
  SetQuotedTextAsSingleTokensUnquote(true);
  SetSkipSpaces(true);
  SetSkipDelimiters(false);
  SetSkipQuotes(false);
  FToken.Reset();
}

TVYRExpressionElement* TVYRExpressionCompiler::Compile()
{
  // The operand stack owns its elements, so whatever is left on it after a syntax error is freed
  // with it. The operator stack does not own, because its descriptions belong to the factory. The
  // finished root is popped before the guard runs and so survives.
  FOperandStack = New<TVYRExpressionFastStack<TVYRExpressionElement*>>(true);
  FOperatorStack = New<TVYRExpressionFastStack<TVYRExpressionOperatorInfo*>>(false);
  TLeaveGuard freeStacks([this] {
    FreeAndNil(FOperatorStack);
    FreeAndNil(FOperandStack);
  });
  return CompileCore();
}

TVYRExpressionElement* TVYRExpressionCompiler::CompileCore()
{
  FLastSolidTokenType = ecsttNone;
  while (GetToken(FToken))
    if (!ProcessToken())
      Error(L"Syntax Error: unexpected token");
  // The text has ended, so waiting operators are applied from the top down. A nil entry here is a
  // bracket that was never closed, and OutputOperator raises on it.
  while (FOperatorStack->Count() > 0)
    OutputOperator(FOperatorStack->Pop());
  // Exactly one operand must remain. An empty text leaves none, and two values with no operator
  // between them leave two.
  if (FOperandStack->Count() != 1)
    Error(L"Syntax Error: expression is invalid");
  return FOperandStack->Pop();
}

bool TVYRExpressionCompiler::ProcessToken()
{
  switch (FToken.TokenType)
  {
  case ttDelimiter:
    return ProcessTokenAsDelimiter();
  case ttQuotedString:
    PushConstant(FToken.ToString());
    return true;
  case ttFunction:
    return ProcessTokenAsFunction();
  case ttOperator:
    return ProcessTokenAsOperator();
  case ttRealNumber:
  {
    double value;
    // A text that does not convert returns false, which CompileCore reports as an unexpected
    // token.
    if (!TryStrToFloat(FToken.ToString(), value, TFormatSettings()))
      return false;
    PushConstant(value);
    return true;
  }
  case ttInteger:
  {
    int32_t value;
    if (!TryStrToInt(FToken.ToString(), value))
      return false;
    PushConstant(value);
    return true;
  }
  default:
    return false;
  }
}

bool TVYRExpressionCompiler::ProcessTokenAsDelimiter()
{
  if (FToken.DataLength != 1)
    return false;
  switch (*FToken.Data)
  {
  case L'(':
    // Counts brackets still open in this text plus the enclosing argument lists, so 1000 may be
    // open at level 0 and the next one is refused. Brackets closed again do not count.
    if (FNestingLevel + FOpenBrackets + 1 > TVYRExpressionLimits::MaxDepth)
      Error(L"Syntax Error: expression is too deeply nested");
    // A nil entry marks the bracket. ProcessTokenAsOperator stops at it, so operators from before
    // the bracket wait until the matching ")" has removed it.
    FOperatorStack->Push(nullptr);
    ++FOpenBrackets;
    return true;
  case L')':
    // A bracket that was never opened empties the stack, which raises.
    for (TVYRExpressionOperatorInfo* info = FOperatorStack->Pop(); info; info = FOperatorStack->Pop())
      OutputOperator(info);
    --FOpenBrackets;
    return true;
  default:
    return false;
  }
}

bool TVYRExpressionCompiler::ProcessTokenAsFunction()
{
  // FetchToken put the matched description in Context. It may be the wrong overload, since the
  // argument count is not known until the list has been read.
  auto* info = static_cast<TVYRExpressionFunctionInfo*>(FToken.Context);
  TVYRExpressionElementFunction* element = FFunctionClass(info);
  TFreeGuard<TVYRExpressionElementFunction> guard(element);
  // Only a bracket right after the name opens an argument list.
  if (ScanRemaining() > 0 && *ScanPosition() == L'(')
    ParseParametersList(element);
  const int32_t count = element->Params()->Count();
  if (info->ArgCount() >= 0)
  {
    // The name may be registered again with another count. If the description takes 2 arguments
    // and 3 were given, the 3-argument entry replaces it; with no such entry the 2 stays and the
    // check below raises. An entry of the same name taking any number is not found here, as Find
    // compares -1 like any other count.
    if (info->ArgCount() != count)
      if (TVYRExpressionFunctionInfo* other = FFunctions->Find(info->Name(), count))
        element->SetInfo(other);
    if (element->Info()->ArgCount() > count)
      Error(L"Syntax Error: function \"%s\" has too small arguments", {info->Name()});
    if (element->Info()->ArgCount() < count)
      Error(L"Syntax Error: function \"%s\" has too many arguments", {info->Name()});
  }
  // The arguments are complete only now, and CheckDepth reads the stored depth, so the update has
  // to come first.
  element->UpdateDepth();
  CheckDepth(element);
  PushOperand(guard.Release());
  return true;
}

bool TVYRExpressionCompiler::ProcessTokenAsOperator()
{
  auto* info = static_cast<TVYRExpressionOperatorInfo*>(FToken.Context);
  // Operators that bind at least as tightly are applied before the new one waits. In 2*3+4 the "*"
  // outranks "+" and is output first; in 8-3-2 the equal priority outputs the first "-", giving
  // (8-3)-2. A right-to-left operator leaves an equal one waiting, so the inner of two prefix
  // operators is applied first. Peek raises on an empty stack, hence the count test.
  while (FOperatorStack->Count() > 0 && FOperatorStack->Peek())
  {
    const int32_t top = FOperatorStack->Peek()->Priority();
    if (info->Associativity() == eoaRightToLeft ? info->Priority() < top : info->Priority() <= top)
      OutputOperator(FOperatorStack->Pop());
    else
      break;
  }
  FOperatorStack->Push(info);
  // Lets a dialect's FetchToken tell whether an operand or an operator came last, and so whether a
  // prefix or an infix operator fits. Brackets leave the value alone: after "1*(" it still says
  // operator, after "(1)" operand.
  FLastSolidTokenType = ecsttOperator;
  return true;
}

void TVYRExpressionCompiler::PushConstant(const Variant& AValue)
{
  PushOperand(New<TVYRExpressionElementConstant>(AValue));
}

void TVYRExpressionCompiler::PushOperand(TVYRExpressionElement* AElement)
{
  TFreeGuard<TVYRExpressionElement> guard(AElement);
  // The guard lets go only after the push, so an element is freed if the stack cannot grow. The
  // stack owns it from then on.
  FOperandStack->Push(AElement);
  guard.Release();
  FLastSolidTokenType = ecsttOperand;
}

void TVYRExpressionCompiler::OutputOperator(TVYRExpressionOperatorInfo* AInfo)
{
  if (!AInfo)
    Error(L"Syntax Error: unequal brackets");
  TVYRExpressionElementFunction* element = FOperatorClass(AInfo);
  TFreeGuard<TVYRExpressionElementFunction> guard(element);
  // Tested here so that a missing operand, as in "1+", gives a syntax error with the operator's
  // name instead of the stack's own "Stack is empty".
  if (FOperandStack->Count() < AInfo->ArgCount())
    Error(L"Syntax Error: function \"%s\" has too small arguments", {AInfo->Name()});
  // The operands leave the stack and belong to the element. For 8-3 the 3 is popped first but
  // lands in slot 1, so callbacks see the operands in source order.
  element->Params()->AddFromStack(FOperandStack, AInfo->ArgCount());
  element->UpdateDepth();
  CheckDepth(element);
  FOperandStack->Push(element);
  guard.Release();
}

void TVYRExpressionCompiler::ParseParametersList(TVYRExpressionElementFunction* AElement)
{
  // Only finds where each argument starts and ends; CompileArgument then compiles that range. In
  // Max(1,(2+3)) the comma at depth 0 ends "1", the inner brackets take depth to 1 and back, and
  // the last ")" ends "(2+3)". Tokens go into a local variable, so FToken still holds the
  // function's name for error messages.
  MoveToNextSymbol(); // the "("
  const Char* argument = ScanPosition();
  int32_t depth = 0;
  TVYRParserToken token;
  while (GetToken(token))
  {
    if (token.TokenType != ttDelimiter || token.DataLength != 1)
      continue;
    switch (*token.Data)
    {
    case L'(':
      // Brackets nested past the limit hold a tree past it (or only pointless brackets): refuse
      // them before every level scans the rest of the text again.
      if (FNestingLevel + depth + 2 > TVYRExpressionLimits::MaxDepth)
        Error(L"Syntax Error: expression is too deeply nested");
      // At level 0 an argument may hold 999 open brackets and the next is refused, the same limit
      // ProcessTokenAsDelimiter sets in the argument's own compiler one level down.
      ++depth;
      break;
    case L')':
      if (depth == 0)
      {
        // The length is 0 both for "F()" and after the comma in "F(1,)". Only the second adds an
        // argument, because the list already holds one.
        const int32_t length = static_cast<int32_t>(token.Data - argument);
        if (length > 0 || AElement->Params()->Count() > 0)
          CompileArgument(AElement, argument, length);
        return;
      }
      --depth;
      break;
    case L',':
      if (depth == 0)
      {
        CompileArgument(AElement, argument, static_cast<int32_t>(token.Data - argument));
        // The scan position is just past the comma, where the next argument begins.
        argument = ScanPosition();
      }
      break;
    }
  }
  Error(L"Syntax Error: unequal brackets");
}

void TVYRExpressionCompiler::CompileArgument(TVYRExpressionElementFunction* AElement, const Char* AText, int32_t ALength)
{
  TVYRExpressionElement* argument = nullptr;
  if (ALength > 0)
  {
    // The argument's elements stand at least one level below the nesting level: refuse before
    // recursing any further.
    if (FNestingLevel + 1 >= TVYRExpressionLimits::MaxDepth)
      Error(L"Syntax Error: expression is too deeply nested");
    // Made by the factory, so an argument is read in the same dialect as the whole text. The
    // nested compiler has its own stacks and bracket count; only the nesting level is handed down,
    // which keeps the depth limit valid for the whole tree.
    TVYRExpressionCompiler* compiler = FFactory->CreateCompiler();
    TFreeGuard<TVYRExpressionCompiler> guard(compiler);
    compiler->SetNestingLevel(FNestingLevel + 1);
    compiler->Initialize(AText, ALength);
    argument = compiler->Compile();
  }
  // An argument with no text at all, as between two adjacent commas, becomes an empty text
  // constant and still counts as an argument.
  if (!argument)
    argument = New<TVYRExpressionElementConstant>(String());
  TFreeGuard<TVYRExpressionElement> guard(argument);
  AElement->Params()->Add(argument);
  guard.Release();
}

void TVYRExpressionCompiler::CheckDepth(TVYRExpressionElement* AElement)
{
  // Limits the whole tree, not just this text: at nesting level 3 a depth of 997 passes and 998 is
  // refused. Chains count as well, because 1+1+1 leans left and gains a level with each operator;
  // at level 0, 1000 such terms pass and 1001 do not.
  if (AElement->Depth() + FNestingLevel > TVYRExpressionLimits::MaxDepth)
    Error(L"Syntax Error: expression is too deeply nested");
}

void TVYRExpressionCompiler::Error(const String& AMessage)
{
  String message = AMessage;
  // Source text is added after any formatting is done, so a percent sign in it is never read as a
  // placeholder.
  if (ScanRemaining() > 0)
    message += L"(Token: \"" + FToken.ToString() + L"\", Scan Cursor: \"" +
               String(ScanPosition(), static_cast<size_t>(std::min(ScanRemaining(), 16))) + L"\")";
  throw EVYRExpressionCompiler(message);
}

void TVYRExpressionCompiler::Error(const String& AFormat, TVarRecs AArgs)
{
  Error(Format(AFormat, AArgs));
}

void TVYRExpressionCompiler::FoldConstants(TVYRExpressionElement*& AElement)
{
  if (!AElement)
    return;
  // Arguments first: Optimize comes back to this method for each of them. In (1+2)*X, with X
  // depending on the context, the sum becomes 3 and the product stays.
  AElement->Optimize();
  // A plain constant has nothing left to fold. Without the class test it would be replaced by a
  // copy of itself.
  if (!AElement->IsConstant() || AElement->ClassType() == TVYRExpressionElementConstant::StaticClass())
    return;
  Variant value;
  try
  {
    // The nil context is acceptable only because IsConstant has established that every function
    // below is registered as foldable. Registering one that reads the context as foldable would
    // break this.
    value = AElement->Evaluate(nullptr);
  }
  catch (...)
  {
    // Left unfolded: the error is raised again when the expression is evaluated.
    return;
  }
  // The replacement is made before the old element is touched, so a failure here leaves the tree
  // whole.
  TVYRExpressionElement* folded = New<TVYRExpressionElementConstant>(value);
  TVYRExpressionElement* old = AElement;
  AElement = folded;
  old->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomExpressionFactory

void TVYRCustomExpressionFactory::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  // CreateFunctionInfoList is virtual, and an override in a derived factory could not be reached
  // from this class's constructor, so the lists are made here.
  FFunctions = CreateFunctionInfoList();
  FOperators = CreateFunctionInfoList();
  FRemovedFunctions = CreateFunctionInfoList();
}

void TVYRCustomExpressionFactory::BeforeDestruction()
{
  // The cached trees point at descriptions in the lists, so they go before the lists do.
  // Expressions held by callers point there too and must not be evaluated after this.
  FreeAndNil(FCache);
  FreeAndNil(FOperators);
  FreeAndNil(FFunctions);
  FreeAndNil(FRemovedFunctions);
  TVYRUnknownObject::BeforeDestruction();
}

TVYRCustomExpressionFactory::~TVYRCustomExpressionFactory()
{
  // Only when AfterConstruction failed half way: nothing may leave a destructor.
  try
  {
    FreeAndNil(FOperators);
    FreeAndNil(FFunctions);
    FreeAndNil(FRemovedFunctions);
  }
  catch (...)
  {
  }
}

TVYRExpressionCompiler* TVYRCustomExpressionFactory::CreateCompiler()
{
  // Also called for every non-empty function argument, so an override must return a new compiler
  // each time; the caller frees it.
  return New<TVYRExpressionCompiler>(this, TVYRParser::DefaultDelimiters, TVYRParser::DefaultQuotes, TVYRParser::DefaultSpaces);
}

TVYRExpression* TVYRCustomExpressionFactory::CreateExpression(const String&, TVYRExpressionElement* ARoot)
{
  return New<TVYRExpression>(this, ARoot);
}

TVYRExpressionFunctionInfoList* TVYRCustomExpressionFactory::CreateFunctionInfoList()
{
  return New<TVYRExpressionFunctionInfoList>();
}

void TVYRCustomExpressionFactory::CheckNotRegistered(TVYRExpressionFunctionInfoList* AList, const String& AName,
    int32_t AArgCount)
{
  // The count is part of the key: one name may stand for 1 argument, for 2, and for any number
  // (-1) side by side.
  if (AList->Find(AName, AArgCount))
    throw EVYRExpression(L"The \"%s\" function with %d arguments already registered", {AName, AArgCount});
}

void TVYRCustomExpressionFactory::RegisterFunction(const String& AName, const TVYRExpressionEvalProc& AProc,
    int32_t AArgCount, bool AFoldable, uint8_t ACategory)
{
  CheckNotRegistered(FFunctions, AName, AArgCount);
  TVYRExpressionFunctionInfo* info = New<TVYRExpressionFunctionInfo>(AName, AProc, AArgCount, AFoldable, ACategory);
  TFreeGuard<TVYRExpressionFunctionInfo> guard(info);
  // The guard frees the description if the list cannot take it; once added, the list owns it.
  FFunctions->Add(info);
  guard.Release();
}

void TVYRCustomExpressionFactory::RegisterFunction(const String& AName, const TVYRExpressionEvalProc& AProc, uint8_t ACategory)
{
  // Not foldable, so the callback runs at each evaluation with the current context instead of
  // being frozen into a constant.
  RegisterFunction(AName, AProc, 0, false, ACategory);
}

void TVYRCustomExpressionFactory::RegisterOperator(const String& AName, const TVYRExpressionEvalProc& AProc,
    int32_t AArgCount, int32_t APriority)
{
  if (AArgCount != 1 && AArgCount != 2)
    throw EVYRExpression(L"Operator must have 1 or 2 arguments");
  CheckNotRegistered(FOperators, AName, AArgCount);
  TVYRExpressionFunctionInfo* info = New<TVYRExpressionOperatorInfo>(AName, AProc, AArgCount, APriority);
  TFreeGuard<TVYRExpressionFunctionInfo> guard(info);
  FOperators->Add(info);
  guard.Release();
}

void TVYRCustomExpressionFactory::RemapFunction(const String& ANewName, const String& AExistingName)
{
  // Takes the first entry registered under the name; its other argument counts get no alias.
  TVYRExpressionFunctionInfo* source = FFunctions->Find(AExistingName);
  if (!source)
    throw EVYRExpression(L"The \"%s\" function was not found", {AExistingName});
  // The alias has its own description with a copy of the callback, so it goes on working after the
  // existing name is unregistered.
  RegisterFunction(ANewName, source->Proc(), source->ArgCount(), source->Foldable(), 255);
}

void TVYRCustomExpressionFactory::UnregisterFunction(const String& AName)
{
  TVYRExpressionFunctionInfo* info = FFunctions->Find(AName);
  if (!info)
    return;
  // Cached trees may call it; trees compiled by callers keep pointing at the kept description.
  if (FCache)
    FCache->Clear();
  // Added to the keeping list before it leaves the active one: if Add raises, the function is
  // still registered and still owned.
  FRemovedFunctions->Add(info);
  FFunctions->Extract(info);
}

TVYRExpression* TVYRCustomExpressionFactory::Compile(const String& AText, bool AOptimize)
{
  TVYRExpressionElement* root;
  {
    // The compiler lives only in this block; the tree does not need it afterwards.
    TVYRExpressionCompiler* compiler = CreateCompiler();
    TFreeGuard<TVYRExpressionCompiler> guard(compiler);
    compiler->Initialize(AText);
    root = compiler->Compile();
  }
  // The root is ours until the expression takes it.
  TLeaveGuard freeRoot([&root] { FreeAndNil(root); });
  // Folding may replace the root itself. The guard above holds a reference to the variable, so it
  // frees whichever element is the root at that time.
  if (AOptimize)
    TVYRExpressionCompiler::FoldConstants(root);
  TVYRExpression* result = CreateExpression(AText, root);
  // The expression owns the tree now; clearing the variable keeps the guard from freeing it a
  // second time.
  root = nullptr;
  return result;
}

Variant TVYRCustomExpressionFactory::Evaluate(const String& AText, TObject* AContext)
{
  if (FCache)
    return FCache->Evaluate(AText, AContext);
  // Compiled without folding, as this tree is evaluated once and then freed. Constant parts are
  // simply computed along with the rest.
  TVYRExpression* expression = Compile(AText, false);
  TFreeGuard<TVYRExpression> guard(expression);
  return expression->Evaluate(AContext);
}

int32_t TVYRCustomExpressionFactory::CacheSize() const
{
  return FCache ? FCache->Capacity() : 0;
}

void TVYRCustomExpressionFactory::SetCacheSize(int32_t AValue)
{
  // Compares with the size in force, which is never between 1 and 3: asking for 2 makes a cache of
  // 4, and asking for 2 again differs from 4 and starts an empty one.
  if (AValue == CacheSize())
    return;
  FreeAndNil(FCache);
  if (AValue > 0)
    FCache = New<TVYRExpressionCache>(this, AValue);
}

TVariantRelationship TVYRCustomExpressionFactory::SmartCompare(const Variant& A, const Variant& B)
{
  try
  {
    // One text is enough to compare as texts: the number 10 against the text "9" compares "10"
    // with "9". Two values without text go to VarCompareValue.
    if (VarIsStr(A) || VarIsStr(B))
    {
      const int32_t r = vyLogicalCompare(A.AsString(), B.AsString(), false);
      return r < 0 ? vrLessThan : (r > 0 ? vrGreaterThan : vrEqual);
    }
    return VarCompareValue(A, B);
  }
  catch (const Exception&)
  {
    // Values without a text or a comparable value.
    return vrNotEqual;
  }
}

String TVYRCustomExpressionFactory::ToString() const
{
  throw Exception(L"Unsupported!");
}

// ---------------------------------------------------------------------------------------------
// TVYRExpressionCache

TVYRExpressionCache::TVYRExpressionCache(TVYRCustomExpressionFactory* AFactory, int32_t ACapacity)
    : TVYRExpressionCacheBase(ACapacity, nullptr, false), FFactory(AFactory), FCapacity(std::max(ACapacity, 4))
{
}

Variant TVYRExpressionCache::Evaluate(const String& AText, TObject* AContext)
{
  TVYRExpression* expression;
  if (!Get(AText, expression))
  {
    // Compiled with folding, since a kept tree may be evaluated many times. A syntax error raises
    // here, before anything is added.
    expression = FFactory->Compile(AText, true);
    TFreeGuard<TVYRExpression> guard(expression);
    // Until Add returns, the guard owns the expression; after that the cache frees it through
    // DoRemove, and callers only get the value.
    Add(AText, expression);
    guard.Release();
  }
  return expression->Evaluate(AContext);
}

void TVYRExpressionCache::DoRemove(TVYRExpression* const& AValue)
{
  if (AValue)
    AValue->Free();
}
