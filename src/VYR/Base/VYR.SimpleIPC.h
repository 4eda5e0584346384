// Short text commands between the library's processes on one desktop, and inside one process.
// Every process that starts the hub owns a hidden top-level server window (class TIPCServer,
// title the hub's name); a new server greets the others, so every hub knows the servers of all
// other processes. Commands travel as WM_COPYDATA; between processes of different bitness the
// text goes through a transfer file in the temporary folder. The wire format is shared with
// other builds of the library and must not change.
#pragma once
#include "Layer.Base.Threads.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Messages.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Utils.Common.h"

enum TVYRIPCResult { irAbandoned, irFailed, irSucceeded };

struct IVYRIPCClient : IUnknown
{
  virtual TVYRIPCResult Send(uint32_t ACommand, const String& AData) = 0;
};
VYR_DECLARE_IID(IVYRIPCClient, 0x3f6b2d81, 0x9a4c, 0x4e25, 0xb7, 0x10, 0x5c, 0x8e, 0x2a, 0x61, 0xd3, 0x4f)

// One known peer: its server window.
class VYR_API TIPCClient : public TVYRInterfacedObject, public IVYRIPCClient
{
  VYR_CLASS(TIPCClient, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRIPCClient)
  VYR_INTERFACES_END
public:
  explicit TIPCClient(HWND AHandle) : FHandle(AHandle) {}
  // irSucceeded when the peer processed the command; irAbandoned when its window is gone or
  // hung (the system's judgement: no messages taken for 5 s), the peer to be given up;
  // irFailed when the peer did not take the command within 3000 ms although it is neither, or
  // the transfer file could not be written: the peer stays, this command is not delivered.
  TVYRIPCResult Send(uint32_t ACommand, const String& AData) override;
  HWND Handle() const { return FHandle; }

private:
  bool SameBitness();

  HWND FHandle;
  TVYRBoolean FSameBitness = TVYRBoolean::Default;
};

// The process's server window. Peers are accepted (from a greeting or found at start) only
// when they are live top-level TIPCServer windows of processes of the same user, not this one
// and not known already.
class VYR_API TIPCServer : public TObject
{
  VYR_CLASS(TIPCServer, TObject)
public:
  explicit TIPCServer(const String& AName);
  void BeforeDestruction() override;
  HWND Handle() const { return FHandle; }
  void WndProc(TMessage& AMessage);

private:
  // Accepts a live top-level server window of another process of the same user that is not
  // known yet; true when it became a peer.
  bool AddPeer(HWND AWnd);

  UINT FHelloMessage;
  HWND FHandle = nullptr;
};

// A receiver of commands: called on the main thread with the command number and its text.
using TVYRIPCReceiver = TMethodDelegate<uint32_t, const String&>;

// Answers whether a process may be a peer (runs as the same user as this one).
using TVYRIPCPeerCheck = bool (*)(DWORD AProcessId);
// Answers whether the process of a window has the bitness of this one.
using TVYRIPCBitnessCheck = bool (*)(HWND AWnd);

class VYR_API TVYRIPCHub : public TObject
{
  VYR_CLASS(TVYRIPCHub, TObject)
public:
  // Main thread only; creates the server window with AName as its title once (later calls do
  // nothing).
  static void Initialize(const String& AName);
  // The command number of a name: the ELF hash of its units upper-cased one for one (so that
  // every process makes the same number of a name in any letter case).
  static uint32_t RegisterCmd(const String& AName);
  static void Register(const TVYRIPCReceiver& AReceiver);
  // Nothing after shutdown.
  static void Unregister(const TVYRIPCReceiver& AReceiver);
  // Calls the local receivers (on the main thread, waiting for it from other threads), then
  // sends to every known peer, dropping those that are gone or hung. True when every peer still
  // running took the command; false when one did not (hung, busy past the wait, or its transfer
  // file failed), so that no command is lost unseen. Raises EInvalidOp "TVYRIPCHub was not
  // initialized" without a server, after the local receivers ran.
  static bool Send(uint32_t ACommand, const String& AData);
  // Hands a WM_COPYDATA or greeting message that a host window received to the server.
  static void ProcessCopyMessage(TMessage& AMessage);
  // Calls every receiver in order of registration, with the list locked; nothing for command 0
  // with an empty text.
  static void Receive(uint32_t ACommand, const String& AData);
  // The number of known peers.
  static int32_t ClientCount();
  static TIPCServer* Server() { return FServer; }

  // Seams for the peer checks (nil restores the system's check); each returns the previous one.
  // The user check compares the token user of the peer's process with this process's.
  static TVYRIPCPeerCheck SetPeerCheck(TVYRIPCPeerCheck ACheck);
  // The bitness check decides whether a command's text goes in the message or through the
  // transfer file; it compares the 32-bit emulation state of both processes.
  static TVYRIPCBitnessCheck SetBitnessCheck(TVYRIPCBitnessCheck ACheck);
  static bool IsSameUser(DWORD AProcessId);
  static bool IsSameBitness(HWND AWnd);

private:
  static bool IsKnown(HWND AWnd);
  static void AddClient(HWND AWnd);
  [[noreturn]] static void RaiseNotInitialized();

  static TIPCServer* FServer;
  static TVYRThreadListOf<TComPtr<IVYRIPCClient>>* FClients;
  static TVYRThreadListOf<TVYRIPCReceiver>* FReceivers;
  static TVYRIPCPeerCheck FPeerCheck;
  static TVYRIPCBitnessCheck FBitnessCheck;

  friend class TIPCServer;
  friend class TIPCClient;
  friend void VYR_SimpleIPC_Initialization();
  friend void VYR_SimpleIPC_Finalization();
};

// Sends one command to the server whose window title is AServerName. While there is none and
// ATimeout is above 0, waits min(ATimeout, 100) ms and lowers ATimeout by 100. True only when
// the server processed the command.
VYR_API bool SendDataToIPC(const String& AServerName, uint32_t ACommand, const String& AData, int32_t ATimeout);
// SendDataToIPC at once; when that fails, starts the application and tries again for 3000 ms.
// False when the application does not start.
VYR_API bool SendDataToApplication(const String& AApplicationFileName, const String& AServerName, uint32_t ACommand,
    const String& AData);

// Marks a named single instance: the first living object of a name holds a one-byte named
// mapping; later ones (in any process) hold none.
class VYR_API TVYRAppAtom : public TObject
{
  VYR_CLASS(TVYRAppAtom, TObject)
public:
  explicit TVYRAppAtom(const String& AName);
  ~TVYRAppAtom() override;
  // 0 when another instance held the name already.
  HANDLE Handle() const { return FHandle; }
  const String& Name() const { return FName; }

private:
  HANDLE FHandle = nullptr;
  String FName;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_SimpleIPC_Initialization();
void VYR_SimpleIPC_Finalization();
