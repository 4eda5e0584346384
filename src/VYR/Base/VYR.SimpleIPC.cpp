#include "VYR.SimpleIPC.h"
#include <aclapi.h>
#include "VYR.Hashes.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Messaging.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(TIPCClient, TVYRInterfacedObject)
VYR_IMPLEMENT_CLASS(TIPCServer, TObject)
VYR_IMPLEMENT_CLASS(TVYRIPCHub, TObject)
VYR_IMPLEMENT_CLASS(TVYRAppAtom, TObject)

TIPCServer* TVYRIPCHub::FServer = nullptr;
TVYRThreadListOf<TComPtr<IVYRIPCClient>>* TVYRIPCHub::FClients = nullptr;
TVYRThreadListOf<TVYRIPCReceiver>* TVYRIPCHub::FReceivers = nullptr;
TVYRIPCPeerCheck TVYRIPCHub::FPeerCheck = nullptr;
TVYRIPCBitnessCheck TVYRIPCHub::FBitnessCheck = nullptr;

namespace
{
const wchar_t ServerClassName[] = L"TIPCServer";
const wchar_t HelloMessageName[] = L"VYR.IPC:Hello";
// A peer that does not process a command in this time counts as hung.
constexpr UINT SendTimeout = 3000;
// Senders to one receiver take turns on its transfer file; a turn lasts one send at most.
constexpr uint32_t TransferLockTimeout = 3 * SendTimeout;

uint32_t LowHandle(HWND AWnd)
{
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AWnd));
}

// The transfer file's name is wire format: peers of the other bitness read and write it.
String TransferFileName(uint32_t AId)
{
  return vyIncludeTrailingPathDelimiter(vyTempPath()) + IntToHex(AId, 8) + L".tmp";
}

class THandleCloser
{
public:
  explicit THandleCloser(HANDLE AHandle) : FHandle(AHandle) {}
  ~THandleCloser()
  {
    if (Valid())
      CloseHandle(FHandle);
  }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle && FHandle != INVALID_HANDLE_VALUE; }

private:
  HANDLE FHandle;
};

// The SID of the user a process token runs as; empty when it cannot be read.
TBytes TokenUserSid(HANDLE AProcess)
{
  HANDLE token = nullptr;
  if (!OpenProcessToken(AProcess, TOKEN_QUERY, &token))
    return TBytes();
  THandleCloser closer(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0)
    return TBytes();
  TBytes buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    return TBytes();
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid))
    return TBytes();
  auto* bytes = static_cast<const uint8_t*>(sid);
  return TBytes(bytes, bytes + GetLengthSid(sid));
}

const TBytes& OwnUserSid()
{
  static const TBytes sid = TokenUserSid(GetCurrentProcess());
  return sid;
}

bool IsOwnUser(PSID ASid)
{
  const TBytes& own = OwnUserSid();
  return ASid && !own.empty() && IsValidSid(ASid) && GetLengthSid(ASid) == own.size() &&
      std::memcmp(ASid, own.data(), own.size()) == 0;
}

// Holds the named lock of one receiver's transfer file.
class TTransferLock
{
public:
  explicit TTransferLock(uint32_t AId)
      : FMutex(CreateMutexW(nullptr, FALSE, (L"VYR.IPC.Transfer." + IntToHex(AId, 8)).c_str()))
  {
    if (FMutex.Valid())
    {
      // Another thread of this process may be sending to the same receiver: keep serving
      // sent messages meanwhile on the main thread.
      TWaitResult result = WaitForSyncObject(FMutex.Get(), TransferLockTimeout);
      FOwned = result == wrSignaled || result == wrAbandoned;
    }
  }
  ~TTransferLock()
  {
    if (FOwned)
      ReleaseMutex(FMutex.Get());
  }
  bool Owned() const { return FOwned; }

private:
  THandleCloser FMutex;
  bool FOwned = false;
};

// Writes the text (FF FE and UTF-16 LE units) into a new file of its own: a leftover (or a
// link planted under the name) is removed first, and the file is created new and unshared, so
// nothing else can have it open or make the name lead elsewhere.
bool WriteTransferFile(const String& AFileName, const String& AText)
{
  vyDeleteFile(AFileName);
  THandleCloser file(CreateFileW(vyLongPath(AFileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid())
    return false;
  TBytes bytes(2 + AText.size() * sizeof(Char));
  bytes[0] = 0xFF;
  bytes[1] = 0xFE;
  if (!AText.empty())
    std::memcpy(bytes.data() + 2, AText.data(), AText.size() * sizeof(Char));
  DWORD written = 0;
  return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
}

// The text of a transfer file, read only from a plain file (no folder, link or device) that
// the current user owns; empty otherwise.
String ReadTransferFile(const String& AFileName)
{
  THandleCloser file(CreateFileW(vyLongPath(AFileName).c_str(), GENERIC_READ | READ_CONTROL,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid())
    return String();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), &info) || GetFileType(file.Get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return String();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
          &descriptor) != ERROR_SUCCESS)
    return String();
  bool ours = IsOwnUser(owner);
  LocalFree(descriptor);
  if (!ours)
    return String();

  uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > uint64_t(INT32_MAX))
    return String();
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> guard(stream);
  stream->SetSize(static_cast<int64_t>(size));
  DWORD read = 0;
  if (size && (!ReadFile(file.Get(), stream->Memory(), static_cast<DWORD>(size), &read, nullptr) || read != size))
    return String();
  return vyLoadString(stream, nullptr);
}

// The text of a WM_COPYDATA structure that reached the server AReceiver; empty for anything
// malformed or unreadable.
String ReadCopyDataText(const COPYDATASTRUCT* AData, HWND AReceiver)
{
  bool readable = AData->lpData && !IsBadReadPtr(AData->lpData, AData->cbData);
  if (!readable)
  {
    // Text through the transfer file, no data in the message. Only the file named after this
    // receiver is read, so a sender cannot make it open any other file. Wine hands a message
    // without data on with cbData 0, so between two processes there the handle is missing.
    bool wineDropsHandle = !AData->lpData && AData->cbData == 0;
    if (!wineDropsHandle && AData->cbData != LowHandle(AReceiver))
      return String();
    return ReadTransferFile(TransferFileName(LowHandle(AReceiver)));
  }
  if (AData->cbData < sizeof(Char))
    return String();
  String text(AData->cbData / sizeof(Char), L'\0');
  std::memcpy(text.data(), AData->lpData, text.size() * sizeof(Char));
  return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TIPCClient

TVYRIPCResult TIPCClient::Send(uint32_t ACommand, const String& AData)
{
  // A window that is gone fails the send at once.
  COPYDATASTRUCT data{};
  data.dwData = ACommand;
  DWORD_PTR answer = 0;
  auto send = [&] {
    if (SendMessageTimeoutW(FHandle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, SendTimeout,
            &answer) != 0)
      return irSucceeded;
    // A peer that is gone, or hung, is given up; one that is only busy past the wait stays a
    // peer, and the command counts as not delivered.
    return !IsWindow(FHandle) || IsHungAppWindow(FHandle) ? irAbandoned : irFailed;
  };
  if (SameBitness())
  {
    data.cbData = static_cast<DWORD>(AData.size() * sizeof(Char));
    data.lpData = const_cast<Char*>(AData.c_str());
    return send();
  }

  uint32_t id = LowHandle(FHandle);
  TTransferLock lock(id);
  if (!lock.Owned())
    return irFailed;
  String fileName = TransferFileName(id);
  TLeaveGuard remove([&fileName] { vyDeleteFile(fileName); });
  if (!WriteTransferFile(fileName, AData))
    return irFailed; // the peer stays; the command is reported as not delivered
  data.cbData = id;
  return send();
}

bool TIPCClient::SameBitness()
{
  if (TVYRIPCHub::FBitnessCheck)
    return TVYRIPCHub::FBitnessCheck(FHandle);
  // A window's process keeps its bitness: asking the system once is enough.
  if (FSameBitness == TVYRBoolean::Default)
    FSameBitness = TVYRBooleanHelper::From(TVYRIPCHub::IsSameBitness(FHandle));
  return FSameBitness == TVYRBoolean::True;
}

// ---------------------------------------------------------------------------------------------
// TIPCServer

TIPCServer::TIPCServer(const String& AName) : FHelloMessage(RegisterWindowMessageW(HelloMessageName))
{
  FHandle = WndCreate([this](TMessage& AMessage) { WndProc(AMessage); }, ServerClassName, false, AName);
  // Every server on the desktop, whatever its title, becomes a peer and learns of this one.
  EnumWindows(
      [](HWND AWnd, LPARAM AServer) -> BOOL {
        auto* server = reinterpret_cast<TIPCServer*>(AServer);
        if (server->AddPeer(AWnd))
          PostMessageW(AWnd, server->FHelloMessage, 0, reinterpret_cast<LPARAM>(server->FHandle));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
}

void TIPCServer::BeforeDestruction()
{
  WndFree(FHandle);
  FHandle = nullptr;
  inherited::BeforeDestruction();
}

bool TIPCServer::AddPeer(HWND AWnd)
{
  if (!AWnd || AWnd == FHandle || !IsWindow(AWnd))
    return false;
  // A top-level window (a message-only one could not have been found by other processes).
  if (GetAncestor(AWnd, GA_PARENT) != GetDesktopWindow() || vyGetClassName(AWnd) != ServerClassName)
    return false;
  if (TVYRIPCHub::IsKnown(AWnd))
    return false;
  DWORD processId = 0;
  if (!GetWindowThreadProcessId(AWnd, &processId) || !TVYRIPCHub::IsSameUser(processId))
    return false;
  TVYRIPCHub::AddClient(AWnd);
  return true;
}

void TIPCServer::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == FHelloMessage && FHelloMessage)
  {
    // A greeting needs no answer: the peer that sent it knows this server already.
    AddPeer(reinterpret_cast<HWND>(AMessage.LParam));
    return;
  }
  if (AMessage.Msg == WM_COPYDATA && AMessage.LParam)
  {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(AMessage.LParam);
    uint32_t command = static_cast<uint32_t>(data->dwData);
    String text;
    try
    {
      text = ReadCopyDataText(data, FHandle);
    }
    catch (const Exception&)
    {
      text.clear(); // an unreadable payload arrives as an empty text
    }
    try
    {
      TVYRIPCHub::Receive(command, text);
    }
    catch (...)
    {
      HandleCurrentException(this);
    }
    AMessage.Result = 1;
    return;
  }
  WndDefaultProc(FHandle, AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRIPCHub

void TVYRIPCHub::Initialize(const String& AName)
{
  CheckIsMainThread();
  if (!FServer)
    FServer = New<TIPCServer>(AName);
}

uint32_t TVYRIPCHub::RegisterCmd(const String& AName)
{
  // Other processes compute the number on their own from the units upper-cased one for one, so
  // it keeps exactly that form (the case-free ElfHash follows the locale's comparison instead).
  return ElfHash(vyUpperCase(AName), false);
}

void TVYRIPCHub::Register(const TVYRIPCReceiver& AReceiver)
{
  if (FReceivers)
    FReceivers->Add(AReceiver);
}

void TVYRIPCHub::Unregister(const TVYRIPCReceiver& AReceiver)
{
  if (FReceivers)
    FReceivers->Remove(AReceiver);
}

bool TVYRIPCHub::Send(uint32_t ACommand, const String& AData)
{
  if (IsMainThread())
    Receive(ACommand, AData);
  else
    TVYRMainThread::Run([ACommand, &AData] { Receive(ACommand, AData); }, true);
  if (!FServer)
    RaiseNotInitialized();

  std::vector<TComPtr<IVYRIPCClient>> clients;
  {
    TVYRListOf<TComPtr<IVYRIPCClient>>* list = FClients->BeginRead();
    TLeaveGuard unlock([] { FClients->EndRead(); });
    for (int32_t i = 0; i < list->Count(); ++i)
      clients.push_back(list->Items(i));
  }
  // A send serves other processes' sends meanwhile, which may change the list.
  bool delivered = true;
  for (auto it = clients.rbegin(); it != clients.rend(); ++it)
    switch ((*it)->Send(ACommand, AData))
    {
      case irSucceeded:
        break;
      case irAbandoned:
        FClients->Remove(*it);
        // A peer that has closed misses nothing; a hung one misses the command.
        if (IsWindow(static_cast<TIPCClient*>(it->Get())->Handle()))
          delivered = false;
        break;
      case irFailed:
        delivered = false;
        break;
    }
  return delivered;
}

void TVYRIPCHub::ProcessCopyMessage(TMessage& AMessage)
{
  if (!FServer)
    RaiseNotInitialized();
  FServer->WndProc(AMessage);
}

void TVYRIPCHub::Receive(uint32_t ACommand, const String& AData)
{
  if ((ACommand == 0 && AData.empty()) || !FReceivers)
    return;
  FReceivers->Enum([ACommand, &AData](const TVYRIPCReceiver& AReceiver) { AReceiver(ACommand, AData); });
}

int32_t TVYRIPCHub::ClientCount()
{
  return FClients ? FClients->Count() : 0;
}

TVYRIPCPeerCheck TVYRIPCHub::SetPeerCheck(TVYRIPCPeerCheck ACheck)
{
  TVYRIPCPeerCheck previous = FPeerCheck;
  FPeerCheck = ACheck;
  return previous;
}

TVYRIPCBitnessCheck TVYRIPCHub::SetBitnessCheck(TVYRIPCBitnessCheck ACheck)
{
  TVYRIPCBitnessCheck previous = FBitnessCheck;
  FBitnessCheck = ACheck;
  return previous;
}

bool TVYRIPCHub::IsSameUser(DWORD AProcessId)
{
  if (FPeerCheck)
    return FPeerCheck(AProcessId);
  THandleCloser process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, AProcessId));
  if (!process.Valid())
    return false;
  TBytes sid = TokenUserSid(process.Get());
  return !sid.empty() && IsOwnUser(sid.data());
}

bool TVYRIPCHub::IsSameBitness(HWND AWnd)
{
  if (FBitnessCheck)
    return FBitnessCheck(AWnd);
  return TVYRProcess::IsWow64() == TVYRProcess::IsWow64Window(AWnd);
}

bool TVYRIPCHub::IsKnown(HWND AWnd)
{
  bool known = false;
  FClients->Enum([AWnd, &known](const TComPtr<IVYRIPCClient>& AClient) {
    known |= static_cast<TIPCClient*>(AClient.Get())->Handle() == AWnd;
  });
  return known;
}

void TVYRIPCHub::AddClient(HWND AWnd)
{
  FClients->Add(TComPtr<IVYRIPCClient>(New<TIPCClient>(AWnd)));
}

void TVYRIPCHub::RaiseNotInitialized()
{
  throw EInvalidOp(StaticClassName() + L" was not initialized");
}

// ---------------------------------------------------------------------------------------------
// Outside senders

bool SendDataToIPC(const String& AServerName, uint32_t ACommand, const String& AData, int32_t ATimeout)
{
  HWND wnd = FindWindowW(ServerClassName, AServerName.c_str());
  while (!wnd && ATimeout > 0)
  {
    Sleep(static_cast<DWORD>(std::min(ATimeout, 100)));
    ATimeout -= 100;
    wnd = FindWindowW(ServerClassName, AServerName.c_str());
  }
  if (!wnd)
    return false;
  TComPtr<IVYRIPCClient> client(New<TIPCClient>(wnd));
  return client->Send(ACommand, AData) == irSucceeded;
}

bool SendDataToApplication(const String& AApplicationFileName, const String& AServerName, uint32_t ACommand,
    const String& AData)
{
  if (SendDataToIPC(AServerName, ACommand, AData, 0))
    return true;
  // Quoted, so that a name with spaces cannot start a program named by its first part.
  String commandLine = L"\"" + AApplicationFileName + L"\"";
  if (!TVYRProcess::Execute(commandLine, TExecuteOptions{eoShowGUI}, nullptr, nullptr))
    return false;
  return SendDataToIPC(AServerName, ACommand, AData, 3000);
}

// ---------------------------------------------------------------------------------------------
// TVYRAppAtom

TVYRAppAtom::TVYRAppAtom(const String& AName) : FName(AnsiUpperCase(AName))
{
  FHandle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, FName.c_str());
  if (FHandle && GetLastError() == ERROR_ALREADY_EXISTS)
  {
    CloseHandle(FHandle);
    FHandle = nullptr;
  }
}

TVYRAppAtom::~TVYRAppAtom()
{
  if (FHandle)
    CloseHandle(FHandle);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_SimpleIPC_Initialization()
{
  TVYRIPCHub::FClients = New<TVYRThreadListOf<TComPtr<IVYRIPCClient>>>();
  TVYRIPCHub::FReceivers = New<TVYRThreadListOf<TVYRIPCReceiver>>();
}

void VYR_SimpleIPC_Finalization()
{
  FreeAndNil(TVYRIPCHub::FServer);
  FreeAndNil(TVYRIPCHub::FClients);
  FreeAndNil(TVYRIPCHub::FReceivers);
}
