/*
 * Turns a command-line text into named commands with parameters and runs the handlers registered
 * for those names. The parser walks the tokens through a small state machine and gathers text in
 * one buffer, which Flush moves into the current command as a parameter. The processor queues
 * parsed commands in one static list, and ExecuteCore empties it from the front, at once or when
 * the last open update closes. The class constructor at the end must run before anything is
 * registered or executed, since it creates the handler map and the queue. ParseParams touches
 * neither, so FindSwitch can inspect a text without running anything.
 */
#include "VYR.Utils.CommandLine.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(TCommand, TVYRStringList)
VYR_IMPLEMENT_CLASS(TVYRCommandLineParser, TVYRParser)
VYR_IMPLEMENT_CLASS(TVYRCommandLineProcessor, TObject)

TVYRDictionary<String, TCommandHandler>* TVYRCommandLineProcessor::FCommands = nullptr;
TCommands* TVYRCommandLineProcessor::FPendingToExecute = nullptr;
int32_t TVYRCommandLineProcessor::FLockCount = 0;

namespace
{
const Char LogTag[] = L"CmdLine";

void Trace(const String& AText)
{
  LogEntry(vyGeneralLogFileName, LogTag, AText);
}

String Quoted(const String& AText)
{
  return L"\"" + AText + L"\"";
}

bool IsDelimiterToken(const TVYRParserToken& AToken, Char AChar)
{
  return AToken.TokenType == TVYRParser::ttDelimiter && AToken.DataLength == 1 && AToken.Data[0] == AChar;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TCommands, TCommandHandler

String TCommands::ToString() const
{
  String r;
  for (int32_t i = 0; i < Count(); ++i)
  {
    const TCommand* command = Items(i);
    if (i > 0)
      r += L' ';
    r += command->Name();
    if (command->Count() > 0)
    {
      r += L'=';
      for (int32_t k = 0; k < command->Count(); ++k)
        r += L"<" + command->GetString(k) + L">";
    }
  }
  return r;
}

// The first procedure found set is the one called. A multi-parameter handler gets the list itself,
// which during a run is the command that ExecuteCore frees once the handler returns, so it must
// copy what it wants to keep.
void TCommandHandler::Execute(TVYRStringList* AParams) const
{
  if (Proc)
    Proc();
  else if (MultipleParamsProc)
    MultipleParamsProc(AParams);
  else if (SingleParamProc)
    SingleParamProc(AParams && AParams->Count() > 0 ? AParams->GetString(0) : String());
}

// ---------------------------------------------------------------------------------------------
// TVYRCommandLineParser

const TVYRCommandLineParser::THandler TVYRCommandLineParser::Handlers[5] = {
    &TVYRCommandLineParser::HandlerNone,
    &TVYRCommandLineParser::HandlerWaitingForCommand,
    &TVYRCommandLineParser::HandlerWaitingForCommandName,
    &TVYRCommandLineParser::HandlerWaitingForParamSeparator,
    &TVYRCommandLineParser::HandlerSeparatedParams,
};

// A TAB is part of a word; only the double quote quotes.
TVYRCommandLineParser::TVYRCommandLineParser() : TVYRParser(L"-/=; \r\n", L"\"", L" ")
{
  // Spaces and delimiters must arrive as tokens because the states depend on them: a space ends
  // the parameters after "=", and a space inside an unquoted path has to be put back.
  SetSkipSpaces(false);
  SetSkipDelimiters(false);
  SetQuotedTextAsSingleTokens(true);
}

void TVYRCommandLineParser::Parse(const String& ACommandLine, TCommands* ATarget)
{
  FTarget = ATarget;
  FCommand = nullptr;
  FPrevToken.Reset();
  FState = sWaitingForCommand;
  FBuffer = New<TVYRStringBuilder>(16);
  TLeaveGuard release([this] { FreeAndNil(FBuffer); });
  Initialize(ACommandLine);
  TVYRParserToken token;
  // FState indexes Handlers, so that table must keep the order of TState. FPrevToken is set after
  // the handler has run, which lets a handler reach back to the token before its own.
  while (GetToken(token))
  {
    (this->*Handlers[FState])(token);
    FPrevToken = token;
  }
  Flush();
}

void TVYRCommandLineParser::Append(const TVYRParserToken& AToken)
{
  FBuffer->Append(AToken.Data, AToken.DataLength);
}

// Turns the gathered text into one trimmed parameter; blank text adds nothing. Without a current
// command it starts a nameless one, which the target list then owns.
void TVYRCommandLineParser::Flush()
{
  const String text = FBuffer->ToTrimmedString();
  FBuffer->SetDataLength(0);
  if (text.empty())
    return;
  Trace(L"PutParam: " + Quoted(text));
  if (!FCommand)
  {
    FCommand = New<TCommand>();
    FTarget->Add(FCommand);
  }
  FCommand->Add(text);
}

void TVYRCommandLineParser::AsNone(const TVYRParserToken& AToken)
{
  // Set before the call, because HandlerNone moves on to sWaitingForCommand when the token is a
  // space; the other order would overwrite that.
  FState = sNone;
  HandlerNone(AToken);
}

void TVYRCommandLineParser::HandlerNone(const TVYRParserToken& AToken)
{
  switch (AToken.TokenType)
  {
  case ttSpace:
    // The space is not appended yet: it may precede a switch or belong to a path.
    // HandlerWaitingForCommand adds it from FPrevToken once the next token turns out to be plain
    // text.
    FState = sWaitingForCommand;
    break;
  case ttDelimiter:
    if (IsDelimiterToken(AToken, L'\r') || IsDelimiterToken(AToken, L'\n'))
      Flush();
    else
      Append(AToken);
    break;
  case ttQuotedString:
    // A quoted string is a parameter of its own: the text before it is closed off first, and
    // nothing after it can join.
    Flush();
    Append(AToken);
    Flush();
    break;
  case ttWord:
    // A drive starts a new path, so several unquoted paths come apart.
    if (!vyExtractFileDrive(AToken.ToString()).empty())
      Flush();
    Append(AToken);
    break;
  default: // a quote character without its partner
    Append(AToken);
    break;
  }
}

void TVYRCommandLineParser::HandlerWaitingForCommand(const TVYRParserToken& AToken)
{
  // In C:\a - b.mp3 the list is still empty and the buffer holds C:\a, so the dash stays text and
  // the path survives whole. Once the list has a command, a dash after a space is tried as a
  // switch.
  if (IsDelimiterToken(AToken, L'/') ||
      (IsDelimiterToken(AToken, L'-') && (FTarget->Count() > 0 || FBuffer->DataLength() == 0)))
  {
    FState = sWaitingForCommandName;
    return;
  }
  Append(FPrevToken);
  AsNone(AToken);
}

void TVYRCommandLineParser::HandlerWaitingForCommandName(const TVYRParserToken& AToken)
{
  if (AToken.TokenType == ttWord)
  {
    Flush();
    FCommand = New<TCommand>(AToken.ToString());
    FTarget->Add(FCommand);
    FState = sWaitingForParamSeparator;
    return;
  }
  // No name follows, so the switch character was text after all. The space before it was held back
  // too, so both are restored: with C:\b in the buffer, the dash of C:\b - c.mp3 leaves C:\b -
  // there.
  FBuffer->Append(L' ');
  Append(FPrevToken);
  AsNone(AToken);
}

void TVYRCommandLineParser::HandlerWaitingForParamSeparator(const TVYRParserToken& AToken)
{
  if (IsDelimiterToken(AToken, L'='))
    FState = sSeparatedParams;
  else
    AsNone(AToken);
}

void TVYRCommandLineParser::HandlerSeparatedParams(const TVYRParserToken& AToken)
{
  switch (AToken.TokenType)
  {
  case ttSpace:
    Flush();
    // From here on plain text no longer belongs to the switch: /add=C:\My Music gives add the
    // parameter C:\My, and Music opens a nameless command.
    FCommand = nullptr;
    FState = sWaitingForCommand;
    break;
  case ttDelimiter:
    if (IsDelimiterToken(AToken, L';'))
      Flush();
    else
      Append(AToken);
    break;
  case ttQuotedString:
  case ttWord:
    // HandlerNone leaves FState alone for these two token types, so the list goes on until a
    // space.
    HandlerNone(AToken);
    break;
  default: // a lone quote character is dropped
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRCommandLineProcessor

void TVYRCommandLineProcessor::RegisterHandler(const String& AName, const TCommandHandler& AHandler)
{
  FCommands->AddOrSetValue(AName, AHandler);
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandProc& AProc, uint32_t AFlags)
{
  // The values follow the field order of TCommandHandler. A nullptr makes an empty std::function,
  // which TCommandHandler::Execute passes over.
  RegisterHandler(AName, {AFlags, AProc, nullptr, nullptr});
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandSingleParamProc& AProc, uint32_t AFlags)
{
  RegisterHandler(AName, {AFlags, nullptr, AProc, nullptr});
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandMultipleParamsProc& AProc, uint32_t AFlags)
{
  RegisterHandler(AName, {AFlags, nullptr, nullptr, AProc});
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandMethod& AMethod, uint32_t AFlags)
{
  Register(AName, TCommandProc([AMethod] { AMethod(); }), AFlags);
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandSingleParamMethod& AMethod, uint32_t AFlags)
{
  Register(AName, TCommandSingleParamProc([AMethod](const String& AParam) { AMethod(AParam); }), AFlags);
}

void TVYRCommandLineProcessor::Register(const String& AName, const TCommandMultipleParamsMethod& AMethod, uint32_t AFlags)
{
  Register(AName, TCommandMultipleParamsProc([AMethod](TVYRStringList* AParams) { AMethod(AParams); }), AFlags);
}

void TVYRCommandLineProcessor::Unregister(const String& AName)
{
  FCommands->Remove(AName);
  // Backwards, since Delete shifts the later items. A command being executed has already left the
  // queue, so its parameters outlive this call.
  for (int32_t i = FPendingToExecute->Count() - 1; i >= 0; --i)
    if (vySameText(FPendingToExecute->Items(i)->Name(), AName))
      FPendingToExecute->Delete(i);
}

void TVYRCommandLineProcessor::Execute(const String& ACommandLine)
{
  Trace(L"Execute: " + Quoted(ACommandLine));
  TCommands* commands = ParseParams(ACommandLine);
  TFreeGuard<TCommands> guard(commands);
  // ExtractAt gives up ownership, so the guard ends up freeing an empty list. When a handler calls
  // Execute with no update open, the nested ExecuteCore runs the older waiting commands and then
  // the new ones before that handler continues.
  while (commands->Count() > 0)
    FPendingToExecute->Add(commands->ExtractAt(0));
  if (FLockCount == 0)
    ExecuteCore();
}

void TVYRCommandLineProcessor::ExecuteFromCommandLine()
{
  Execute(GetCommandLineParams());
}

void TVYRCommandLineProcessor::BeginUpdate()
{
  ++FLockCount;
}

void TVYRCommandLineProcessor::EndUpdate()
{
  // A surplus call is ignored, so the count never drops below zero. With two open updates the
  // first call goes from 2 to 1 and runs nothing; the second reaches 0 and runs the queue.
  if (FLockCount <= 0)
    return;
  if (--FLockCount == 0)
    ExecuteCore();
}

bool TVYRCommandLineProcessor::HasPendingCommand(const String& AName)
{
  for (int32_t i = 0; i < FPendingToExecute->Count(); ++i)
    if (vySameText(FPendingToExecute->Items(i)->Name(), AName))
      return true;
  return false;
}

bool TVYRCommandLineProcessor::HasPendingCommand(uint32_t AFlags)
{
  TCommandHandler handler;
  // Pending commands without a handler do not count. Handler flags 5 match AFlags 4 but not 6, as
  // 5 & 6 is 4; AFlags 0 matches any command that has a handler.
  for (int32_t i = 0; i < FPendingToExecute->Count(); ++i)
    if (FCommands->TryGetValue(FPendingToExecute->Items(i)->Name(), handler) && (handler.Flags & AFlags) == AFlags)
      return true;
  return false;
}

TCommands* TVYRCommandLineProcessor::ParseParams(const String& ACommandLine)
{
  TCommands* commands = New<TCommands>();
  TFreeGuard<TCommands> guard(commands);
  TVYRCommandLineParser* parser = New<TVYRCommandLineParser>();
  TFreeGuard<TVYRCommandLineParser> parserGuard(parser);
  parser->Parse(ACommandLine, commands);
  return guard.Release();
}

void TVYRCommandLineProcessor::ExecuteCore()
{
  LogEntry(vyGeneralLogFileName, LogTag, L"ExecuteCore(%d)", {FPendingToExecute->Count()});
  while (FPendingToExecute->Count() > 0)
  {
    // Taken out before its handler runs, so an exception loses just this command. One without a
    // handler is dropped silently. The loop does not look at FLockCount, so BeginUpdate inside a
    // handler does not stop it.
    TCommand* command = FPendingToExecute->ExtractAt(0);
    TFreeGuard<TCommand> guard(command);
    // A copy: the handler may unregister itself while it runs.
    TCommandHandler handler;
    if (FCommands->TryGetValue(command->Name(), handler))
      handler.Execute(command);
  }
}

// ---------------------------------------------------------------------------------------------
// Free routines

String GetCommandLine()
{
  const Char* line = GetCommandLineW();
  return line ? String(line) : String();
}

String GetCommandLineParams()
{
  return GetCommandLineParams(GetCommandLine());
}

String GetCommandLineParams(const String& ACommandLine)
{
  const String line = vyTrim(ACommandLine);
  TVYRParser* parser = New<TVYRParser>(L" \r\n", L"\"'", L" \r\n\t");
  TFreeGuard<TVYRParser> guard(parser);
  parser->SetSkipDelimiters(false);
  parser->SetQuotedTextAsSingleTokens(true);
  parser->Initialize(line);
  String result;
  TVYRParserToken token;
  // The first token is the program path, and what the scanner has left is the parameter text:
  // "C:\My App\p.exe" /play gives /play. Without a token the result stays empty.
  if (parser->GetToken(token))
    result = vyTrim(String(parser->ScanPosition(), static_cast<size_t>(parser->ScanRemaining())));
  Trace(L"GetParams(" + Quoted(line) + L")->" + Quoted(result));
  return result;
}

bool FindSwitch(const String& ACommandLine, const String& ASwitch)
{
  String value;
  return FindSwitch(ACommandLine, ASwitch, value);
}

bool FindSwitch(const String& ACommandLine, const String& ASwitch, String& AValue)
{
  AValue.clear();
  TCommands* commands = TVYRCommandLineProcessor::ParseParams(ACommandLine);
  TFreeGuard<TCommands> guard(commands);
  // The first match decides, and later repeats of the switch are not looked at. A switch without
  // parameters returns true with an empty AValue, so test the result, not the value, for its
  // presence.
  for (int32_t i = 0; i < commands->Count(); ++i)
  {
    const TCommand* command = commands->Items(i);
    if (!vySameText(command->Name(), ASwitch))
      continue;
    for (int32_t k = 0; k < command->Count(); ++k)
    {
      if (k > 0)
        AValue += L';';
      AValue += command->GetString(k);
    }
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassConstructor()
{
  TVYRCommandLineProcessor::FCommands = New<TVYRDictionary<String, TCommandHandler>>(New<TVYRStringComparer>(true));
  TVYRCommandLineProcessor::FPendingToExecute = New<TCommands>();
  TVYRCommandLineProcessor::FLockCount = 0;
}

void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassDestructor()
{
  // Commands still waiting are freed with the queue; their handlers do not run.
  FreeAndNil(TVYRCommandLineProcessor::FPendingToExecute);
  FreeAndNil(TVYRCommandLineProcessor::FCommands);
}
