// Command lines as lists of commands with parameters, and the handlers that the host registers
// per switch. The grammar is loose: plain file names need no quotes as long as each starts with
// a drive, switches begin with "/" (or "-" where that cannot be part of a file name), and a
// switch takes parameters after "=" separated by ";":
//   C:\My Music\a.mp3 C:\b.mp3 /add=x;y -play
// Every step is traced in the general log under "CmdLine".
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.Strings.h"

// The system headers map GetCommandLine to GetCommandLineW; here it is the routine below (call
// the system's as GetCommandLineW).
#undef GetCommandLine

// One command: its parameters, and the switch name without "/" or "-" (empty for the
// parameters before any switch).
class VYR_API TCommand : public TVYRStringList
{
  VYR_CLASS(TCommand, TVYRStringList)
public:
  explicit TCommand(const String& AName = String()) : FName(AName) {}
  const String& Name() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }

private:
  String FName;
};

// The commands of a command line in their order; owns them.
class VYR_API TCommands : public TVYRObjectListOf<TCommand>
{
  VYR_TEMPLATE_CLASS(TCommands, TVYRObjectListOf<TCommand>, L"TCommands")
public:
  TCommands() : TVYRObjectListOf<TCommand>(true) {}
  // Each command's name, then "=" and every parameter in "<" ">" when it has any, the commands
  // separated by a space: 'add=<a><b> =<c>'.
  String ToString() const override;
};

using TCommandProc = std::function<void()>;
using TCommandSingleParamProc = std::function<void(const String& AParam)>;
using TCommandMultipleParamsProc = std::function<void(TVYRStringList* AParams)>;
using TCommandMethod = TMethodDelegate<>;
using TCommandSingleParamMethod = TMethodDelegate<const String&>;
using TCommandMultipleParamsMethod = TMethodDelegate<TVYRStringList*>;

// Exactly one of the procedures is set; Flags are the registrant's own.
struct VYR_API TCommandHandler
{
  uint32_t Flags = 0;
  TCommandProc Proc;
  TCommandSingleParamProc SingleParamProc;
  TCommandMultipleParamsProc MultipleParamsProc;

  // A single-parameter handler gets the first parameter (empty when there is none).
  void Execute(TVYRStringList* AParams) const;
};

// The command-line grammar: a tokenizer with a state machine that fills a TCommands. Any text
// parses.
class VYR_API TVYRCommandLineParser : public TVYRParser
{
  VYR_CLASS(TVYRCommandLineParser, TVYRParser)
public:
  enum TState { sNone, sWaitingForCommand, sWaitingForCommandName, sWaitingForParamSeparator, sSeparatedParams };

  TVYRCommandLineParser();
  // Appends the commands of the text to ATarget.
  void Parse(const String& ACommandLine, TCommands* ATarget);

private:
  using THandler = void (TVYRCommandLineParser::*)(const TVYRParserToken& AToken);
  static const THandler Handlers[5];

  void HandlerNone(const TVYRParserToken& AToken);
  void HandlerWaitingForCommand(const TVYRParserToken& AToken);
  void HandlerWaitingForCommandName(const TVYRParserToken& AToken);
  void HandlerWaitingForParamSeparator(const TVYRParserToken& AToken);
  void HandlerSeparatedParams(const TVYRParserToken& AToken);
  void AsNone(const TVYRParserToken& AToken);
  void Append(const TVYRParserToken& AToken);
  void Flush();

  TCommand* FCommand = nullptr;
  TVYRStringBuilder* FBuffer = nullptr;
  TVYRParserToken FPrevToken{};
  TState FState = sNone;
  TCommands* FTarget = nullptr;
};

// Registered handlers and the commands waiting to run. Used from the main thread.
class VYR_API TVYRCommandLineProcessor : public TObject
{
  VYR_CLASS(TVYRCommandLineProcessor, TObject)
public:
  // Replaces any handler of that name (case ignored); the empty name receives the parameters
  // before any switch.
  static void Register(const String& AName, const TCommandProc& AProc, uint32_t AFlags = 0);
  static void Register(const String& AName, const TCommandSingleParamProc& AProc, uint32_t AFlags = 0);
  static void Register(const String& AName, const TCommandMultipleParamsProc& AProc, uint32_t AFlags = 0);
  static void Register(const String& AName, const TCommandMethod& AMethod, uint32_t AFlags = 0);
  static void Register(const String& AName, const TCommandSingleParamMethod& AMethod, uint32_t AFlags = 0);
  static void Register(const String& AName, const TCommandMultipleParamsMethod& AMethod, uint32_t AFlags = 0);
  // Removes the handler and every pending command of that name.
  static void Unregister(const String& AName);

  // Parses the text and runs its commands, unless an update is open. A handler's exception
  // passes out; the commands behind it stay pending until the next run.
  static void Execute(const String& ACommandLine);
  static void ExecuteFromCommandLine();
  // While an update is open, executed command lines only collect; the last EndUpdate runs them.
  static void BeginUpdate();
  static void EndUpdate();
  static bool HasPendingCommand(const String& AName);
  // A pending command whose handler's flags hold every bit of AFlags.
  static bool HasPendingCommand(uint32_t AFlags);
  // A new list (the caller frees it); nothing runs.
  static TCommands* ParseParams(const String& ACommandLine);

private:
  friend void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassConstructor();
  friend void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassDestructor();
  static void RegisterHandler(const String& AName, const TCommandHandler& AHandler);
  static void ExecuteCore();

  static TVYRDictionary<String, TCommandHandler>* FCommands;
  static TCommands* FPendingToExecute;
  static int32_t FLockCount;
};

// The process's command line as the system gives it.
VYR_API String GetCommandLine();
// The command line without the program's own path (quoted or not), trimmed.
VYR_API String GetCommandLineParams();
VYR_API String GetCommandLineParams(const String& ACommandLine);
// The parameters of the first command named ASwitch (case ignored), joined by ";"; false and
// an empty value when there is none.
VYR_API bool FindSwitch(const String& ACommandLine, const String& ASwitch);
VYR_API bool FindSwitch(const String& ACommandLine, const String& ASwitch, String& AValue);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassConstructor();
void VYR_Utils_CommandLine_TVYRCommandLineProcessor_ClassDestructor();
