/*
 * Sends file change announcements through the inter-process hub and turns the commands that come
 * back into listener calls. The public methods only build a command and its text; no listener is
 * called directly from them. ReceiveCmd compares the command id, decodes the text and passes it to
 * one of the Notify methods, which walk the shared listener list. The object must be registered
 * with the hub for its listeners to hear anything, its own process's announcements included.
 */
#include "JOV.FileChangeNotifier.h"

#include "VYR.SimpleIPC.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(TJOVFileChangeNotifier, TObject)

namespace
{
TJOVFileChangeNotifier* FNotifier = nullptr;
} // namespace

TJOVFileChangeNotifier* FileChangeNotifier()
{
  if (!FNotifier)
    FNotifier = New<TJOVFileChangeNotifier>();
  return FNotifier;
}

void JOV_FileChangeNotifier_Finalization()
{
  FreeAndNil(FNotifier);
}

// ---------------------------------------------------------------------------------------------
// TJOVFileChangeNotifier

TJOVFileChangeNotifier::TJOVFileChangeNotifier()
{
  FListeners = New<TVYRListenerList>(0);
  FBatchCmd = TVYRIPCHub::RegisterCmd(L"QUVO:BatchFileRename");
  FChangingCmd = TVYRIPCHub::RegisterCmd(L"QUVO:FileChanging");
  FChangedCmd = TVYRIPCHub::RegisterCmd(L"QUVO:FileChanged");
  // Registration comes last because ReceiveCmd needs the three ids and the listener list as soon
  // as a command can arrive.
  TVYRIPCHub::Register(TVYRIPCReceiver::Make<TJOVFileChangeNotifier, &TJOVFileChangeNotifier::ReceiveCmd>(this));
}

void TJOVFileChangeNotifier::BeforeDestruction()
{
  // The receiver is built from the same object and method as in the constructor. Leaving the hub
  // here, before the destructor frees FListeners, keeps a late command from reaching a freed list.
  TVYRIPCHub::Unregister(TVYRIPCReceiver::Make<TJOVFileChangeNotifier, &TJOVFileChangeNotifier::ReceiveCmd>(this));
  inherited::BeforeDestruction();
}

TJOVFileChangeNotifier::~TJOVFileChangeNotifier()
{
  FreeAndNil(FListeners);
}

void TJOVFileChangeNotifier::BatchOperationBegin()
{
  TVYRIPCHub::Send(FBatchCmd, L"1");
}

void TJOVFileChangeNotifier::BatchOperationEnd()
{
  TVYRIPCHub::Send(FBatchCmd, L"0");
}

void TJOVFileChangeNotifier::Changing(const String& AFileName)
{
  TVYRIPCHub::Send(FChangingCmd, AFileName);
}

void TJOVFileChangeNotifier::Renaming(const String& AFileName)
{
  Changing(AFileName);
}

void TJOVFileChangeNotifier::Removing(const String& AFileName)
{
  Changing(AFileName);
}

void TJOVFileChangeNotifier::Changed(const String& AFileName)
{
  ChangedCore(AFileName, fcrDefault, String());
}

void TJOVFileChangeNotifier::Renamed(const String& AFileName, const String& ANewFileName, bool ASuccess)
{
  // A failed rename drops the new name, so listeners still get the closing call that follows
  // FileChanging.
  if (ASuccess)
    ChangedCore(AFileName, fcrRenamed, ANewFileName);
  else
    Changed(AFileName);
}

void TJOVFileChangeNotifier::Removed(const String& AFileName, bool ASuccess)
{
  if (ASuccess)
    ChangedCore(AFileName, fcrRemoved, String());
  else
    Changed(AFileName);
}

void TJOVFileChangeNotifier::ChangedCore(const String& AFileName, TJOVFileChangeResult AResult,
    const String& ANewFileName)
{
  // Renaming a.mp3 to b.mp3 sends "a.mp3|1|b.mp3", a plain change "a.mp3|0|". The last bar stays
  // even without a new name, because the receiving side insists on three parts.
  TVYRIPCHub::Send(FChangedCmd, AFileName + L"|" + IntToStr(static_cast<int32_t>(AResult)) + L"|" + ANewFileName);
}

void TJOVFileChangeNotifier::ReceiveCmd(uint32_t ACommand, const String& AData)
{
  // The ids are handed out at run time, so they are compared one by one. Batch text that is not a
  // number counts as 0, the end of a batch.
  if (ACommand == FBatchCmd)
    NotifyFileBatchOperation(StrToIntDef(AData, 0) != 0);
  else if (ACommand == FChangingCmd)
    NotifyFileChanging(AData);
  else if (ACommand == FChangedCmd)
    NotifyFileChanged(AData);
}

void TJOVFileChangeNotifier::NotifyFileBatchOperation(bool ABegin)
{
  FListeners->Enum<IJOVFileBatchOperationNotification>([ABegin](IJOVFileBatchOperationNotification* AListener) {
    if (ABegin)
      AListener->FileBatchOperationBegin();
    else
      AListener->FileBatchOperationEnd();
  });
}

void TJOVFileChangeNotifier::NotifyFileChanging(const String& AFileName)
{
  FListeners->Enum<IJOVFileChangeNotification>(
      [&AFileName](IJOVFileChangeNotification* AListener) { AListener->FileChanging(AFileName); });
}

void TJOVFileChangeNotifier::NotifyFileChanged(const String& AData)
{
  std::vector<String> parts;
  vyExplodeString(AData, L"|", parts);
  if (parts.size() != 3)
    return;
  // The result travels in the middle but the new name is parts[2]. An ordinal that is not a number
  // becomes 0, fcrDefault; an unknown number is passed on to the listeners as it is.
  NotifyFileChanged(parts[0], parts[2], static_cast<TJOVFileChangeResult>(StrToIntDef(parts[1], 0)));
}

void TJOVFileChangeNotifier::NotifyFileChanged(const String& AFileName, const String& ANewFileName,
    TJOVFileChangeResult AResult)
{
  FListeners->Enum<IJOVFileChangeNotification>([&](IJOVFileChangeNotification* AListener) {
    AListener->FileChanged(AFileName, AResult, ANewFileName);
  });
}
