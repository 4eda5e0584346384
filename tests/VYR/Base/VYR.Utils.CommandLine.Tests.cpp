/*
 * Checks how a command line is split into commands with parameters, and how those commands reach
 * their handlers. The parser tests turn the result into text and compare it; the processor tests
 * run whole command lines and compare what the handlers wrote to a log. Handlers and waiting
 * commands are kept behind static calls and outlive a single test, so tests take their handlers
 * out again. BeginUpdate and EndUpdate have to pair up, since commands wait until the outermost
 * pair ends.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.CommandLine.h"
#include "VYR.Utils.Logger.h"

#include <random>
#include <vector>

namespace
{
// In this notation a command is its name, then "=" and each parameter in angle brackets, with a
// space between commands. Plain words belong to a command without a name, so "/add=a;b c" reads
// "add=<a><b> =<c>".
String Parsed(const String& ACommandLine)
{
  TCommands* commands = TVYRCommandLineProcessor::ParseParams(ACommandLine);
  TFreeGuard<TCommands> guard(commands);
  return commands->ToString();
}

// Registrations made by a test go again at its end.
struct TRegistrations
{
  std::vector<String> Names;
  ~TRegistrations()
  {
    // Handlers may refer to a test's local variables, so one left registered could run on dead
    // ones. A name can be listed twice, as "play" and "PLAY" are below; the second Unregister then
    // finds nothing left.
    for (const String& name : Names)
      TVYRCommandLineProcessor::Unregister(name);
  }
  template <class H>
  void Add(const String& AName, H AHandler, uint32_t AFlags = 0)
  {
    TVYRCommandLineProcessor::Register(AName, AHandler, AFlags);
    Names.push_back(AName);
  }
};

// Has one method for each handler shape: no parameter, a single one and the whole list.
class TReceiver : public TObject
{
public:
  String Log;
  void Play() { Log += L"play;"; }
  void Open(const String& AParam) { Log += L"open(" + AParam + L");"; }
  void Add(TVYRStringList* AParams) { Log += L"add" + IntToStr(AParams->Count()) + L";"; }
};
} // namespace

TEST(CommandLineParser, Grammar)
{
  struct TCase
  {
    String Text;
    String Expected;
  };
  // A space splits plain text only where a new path or switch begins, so "C:\My Music\a.mp3" stays
  // whole and "a -b" is one text. Once a switch has been seen, "-b" counts as one too, as in "x /a
  // -b". After "=", semicolons separate the parameters and a space outside quotes ends them;
  // without "=", the next word becomes the parameter, as in "/play x".
  const TCase cases[] = {
      {L"C:\\a.mp3 C:\\b.mp3", L"=<C:\\a.mp3><C:\\b.mp3>"},
      {L"C:\\My Music\\a.mp3", L"=<C:\\My Music\\a.mp3>"},
      {L"\\\\server\\share\\a.mp3 \\\\server\\share\\b.mp3", L"=<\\\\server\\share\\a.mp3><\\\\server\\share\\b.mp3>"},
      {L"/add=a;b c", L"add=<a><b> =<c>"},
      {L"a -b", L"=<a -b>"},
      {L"-b", L"b"},
      {L"/play x", L"play=<x>"},
      {L"/add=\"a b\";c", L"add=<a b><c>"},
      {L"/add=\"", L"add"},
      {L"/add=a\"b", L"add=<a\"b>"}, // a quote inside a word stays
      {L"\"C:\\My Music\\a.mp3\" /play", L"=<C:\\My Music\\a.mp3> play"},
      {L"C:\\my-file.mp3", L"=<C:\\my-file.mp3>"},
      {L"/open=C:\\x/y.mp3", L"open=<C:\\x/y.mp3>"},
      {L"x /a -b", L"=<x> a b"},
      {L"a\r\nb", L"=<a><b>"},
      {L"a\tb", L"=<a\tb>"},
      {L"it's", L"=<it's>"},
      {L"", L""},
      {L"   ", L""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(Parsed(c.Text))) << U8(c.Text);

  String value;
  EXPECT_TRUE(FindSwitch(L"/add=a;b", L"ADD", value));
  // The value comes back as written, not split at the semicolon.
  EXPECT_EQ(L"a;b", value);
  EXPECT_TRUE(FindSwitch(L"x /Play", L"play", value));
  EXPECT_EQ(L"", value);
  // The old text shows that a failed search clears the value.
  value = L"old";
  EXPECT_FALSE(FindSwitch(L"/add=a", L"play", value));
  EXPECT_EQ(L"", value);
  EXPECT_TRUE(FindSwitch(L"-minimized", L"Minimized"));
}

// The fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
TEST(CommandLineParser, AnyTextParses)
{
  // Every text gives some commands: random units, lone surrogates and NULs included.
  std::mt19937 random(20231007);
  const Char alphabet[] = L"/-=;\"' \r\n\tC:\\ab\u00E9";
  for (int round = 0; round < 3000; ++round)
  {
    String text(random() % 40, L' ');
    // Two units in three come from the alphabet, which keeps separators and quotes frequent; the
    // others are any 16-bit value. The -1 leaves out the literal's closing zero.
    for (Char& c : text)
      c = random() % 3 ? alphabet[random() % (sizeof(alphabet) / sizeof(Char) - 1)] : static_cast<Char>(random() % 0x10000);
    TCommands* commands = TVYRCommandLineProcessor::ParseParams(text);
    TFreeGuard<TCommands> guard(commands);
    for (int32_t i = 0; i < commands->Count(); ++i)
      for (int32_t k = 0; k < commands->Items(i)->Count(); ++k)
        EXPECT_FALSE(commands->Items(i)->GetString(k).empty());
  }
}

TEST(CommandLineParser, ProgramPathRemoval)
{
  // A quoted path ends at its closing quote, so its spaces do not count; blanks around the
  // parameters go too. Without quotes the path ends at the first space.
  EXPECT_EQ(L"/play x", GetCommandLineParams(L"  \"C:\\Program Files\\QUVO\\quvo.exe\"   /play x "));
  EXPECT_EQ(L"a.mp3", GetCommandLineParams(L"C:\\quvo.exe a.mp3"));
  EXPECT_EQ(L"", GetCommandLineParams(L"C:\\quvo.exe"));
  EXPECT_EQ(L"", GetCommandLineParams(L""));
  // This process: the test executable's own path goes.
  const String own = GetCommandLine();
  EXPECT_EQ(String(GetCommandLineW()), own);
  const String params = GetCommandLineParams();
  EXPECT_LT(params.size(), own.size()) << U8(own);
  // Without arguments params is empty, and find gives 0 for an empty text, so the check holds then
  // as well.
  EXPECT_NE(String::npos, own.find(params)) << U8(own);
}

TEST(CommandLineProcessor, HandlersRunInOrderAndNamesIgnoreCase)
{
  TRegistrations regs;
  TReceiver* receiver = New<TReceiver>();
  TFreeGuard<TReceiver> guard(receiver);
  String log;
  // The empty name takes the plain words, here the two paths.
  regs.Add(L"", TCommandMultipleParamsProc([&](TVYRStringList* AParams) { log += L"files" + IntToStr(AParams->Count()) + L";"; }));
  regs.Add(L"play", TCommandMethod::Make<TReceiver, &TReceiver::Play>(receiver));
  regs.Add(L"open", TCommandSingleParamMethod::Make<TReceiver, &TReceiver::Open>(receiver));
  regs.Add(L"add", TCommandMultipleParamsMethod::Make<TReceiver, &TReceiver::Add>(receiver));
  regs.Add(L"volume", TCommandSingleParamProc([&](const String& AParam) { log += L"volume(" + AParam + L");"; }));

  // The handler for a single parameter gets only the first, "x" of "x;y". "/volume" has none, yet
  // its handler still runs, with an empty text.
  TVYRCommandLineProcessor::Execute(L"C:\\a.mp3 C:\\b.mp3 /PLAY /Open=x;y /add=1;2;3 /volume /unknown=z");
  EXPECT_EQ(L"files2;volume();", log);
  EXPECT_EQ(L"play;open(x);add3;", receiver->Log);
  EXPECT_FALSE(TVYRCommandLineProcessor::HasPendingCommand(L"unknown")) << "commands without a handler are dropped";

  // A new registration replaces the old one of that name.
  regs.Add(L"PLAY", TCommandProc([&] { log += L"play2;"; }));
  TVYRCommandLineProcessor::Execute(L"/play");
  EXPECT_EQ(L"files2;volume();play2;", log);
}

TEST(CommandLineProcessor, UpdatesCollectAndErrorsKeepTheRest)
{
  TRegistrations regs;
  String log;
  // The last argument is a number that HasPendingCommand can look for in place of the name; 4
  // matches neither 1 nor 3.
  regs.Add(L"a", TCommandProc([&] { log += L"a;"; }), 1);
  regs.Add(L"b", TCommandProc([&] { log += L"b;"; }), 3);
  regs.Add(L"fail", TCommandProc([&] { throw EAbort(L"handler failed"); }));

  TVYRCommandLineProcessor::BeginUpdate();
  TVYRCommandLineProcessor::BeginUpdate();
  TVYRCommandLineProcessor::Execute(L"/a");
  TVYRCommandLineProcessor::Execute(L"/b");
  EXPECT_TRUE(TVYRCommandLineProcessor::HasPendingCommand(L"A"));
  EXPECT_TRUE(TVYRCommandLineProcessor::HasPendingCommand(3u));
  EXPECT_FALSE(TVYRCommandLineProcessor::HasPendingCommand(4u));
  // This ends only the inner update, so both commands still wait and the log stays empty.
  TVYRCommandLineProcessor::EndUpdate();
  EXPECT_EQ(L"", log);
  TVYRCommandLineProcessor::EndUpdate();
  EXPECT_EQ(L"a;b;", log);
  EXPECT_FALSE(TVYRCommandLineProcessor::HasPendingCommand(1u));

  // The failing command goes; the ones behind it wait for the next run.
  ExpectRaises<EAbort>([] { TVYRCommandLineProcessor::Execute(L"/a /fail /b"); }, L"handler failed");
  // "a" ran, "fail" raised and was dropped, and "b" was never reached.
  EXPECT_EQ(L"a;b;a;", log);
  EXPECT_TRUE(TVYRCommandLineProcessor::HasPendingCommand(L"b"));
  // An empty text adds no command but still runs what is waiting.
  TVYRCommandLineProcessor::Execute(L"");
  EXPECT_EQ(L"a;b;a;b;", log);

  // Unregistering drops the pending commands of that name.
  TVYRCommandLineProcessor::BeginUpdate();
  TVYRCommandLineProcessor::Execute(L"/a /b");
  TVYRCommandLineProcessor::Unregister(L"A");
  EXPECT_FALSE(TVYRCommandLineProcessor::HasPendingCommand(L"a"));
  TVYRCommandLineProcessor::EndUpdate();
  // Only "b" was left to run, so the log grows by a single "b;".
  EXPECT_EQ(L"a;b;a;b;b;", log);
}

TEST(CommandLineProcessor, StepsAreLogged)
{
  TFileTestFolder folder;
  const String saved = vyGeneralLogFileName;
  const String log = folder / L"general.log";
  LogInit(log, 0);
  // Declared after the folder, the guard runs before the folder's destructor, so logging has left
  // the file by then.
  TLeaveGuard restore([&] { LogInit(saved, 0); });
  TVYRCommandLineProcessor::Execute(L"/x=1");
  // The log is still in use here, so its lines must be in the file as soon as Execute returns.
  TBytes bytes = TFileTestFolder::ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  for (const char* line : {"D/CmdLine:\tExecute: \"/x=1\"", "D/CmdLine:\tPutParam: \"1\"", "D/CmdLine:\tExecuteCore(1)"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
}
