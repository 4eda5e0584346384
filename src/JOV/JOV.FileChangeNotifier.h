// Tells every interested party, in this process and in every other process that runs the
// library, that an audio file is about to change, has changed, got a new name or was removed,
// and that a batch of renames begins or ends. Each announcement is one command of the
// inter-process hub; the notifier of every process turns a received command into calls on its
// own listeners, always on the main thread.
//
// Commands (UTF-16 text data; shared with other builds of the library, must not change):
//   "QUVO:BatchFileRename"  "1" when a batch begins, "0" when it ends
//   "QUVO:FileChanging"     the file name
//   "QUVO:FileChanged"      "<file name>|<result ordinal>|<new file name>" (new name empty
//                           except for a rename)
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.Collections.h"

// The fixed type keeps every ordinal another process may send representable.
enum TJOVFileChangeResult : int32_t
{
  fcrDefault, // the file's contents changed
  fcrRenamed,
  fcrRemoved
};

// Implemented by the host and by plug-ins; called on the main thread.
struct IJOVFileChangeNotification : IUnknown
{
  virtual void STDMETHODCALLTYPE FileChanging(const String& AFileName) = 0;
  // ANewFileName is empty except for fcrRenamed.
  virtual void STDMETHODCALLTYPE FileChanged(const String& AFileName, TJOVFileChangeResult AResult,
      const String& ANewFileName) = 0;
};
VYR_DECLARE_IID(IJOVFileChangeNotification, 0x6D2A4F1B, 0x3C87, 0x4E59, 0x9A, 0x14, 0x7B, 0xE0, 0x52, 0xC3, 0x81, 0x6F)

struct IJOVFileBatchOperationNotification : IUnknown
{
  virtual void STDMETHODCALLTYPE FileBatchOperationBegin() = 0;
  virtual void STDMETHODCALLTYPE FileBatchOperationEnd() = 0;
};
VYR_DECLARE_IID(IJOVFileBatchOperationNotification, 0x6D2A4F1B, 0x3C87, 0x4E59, 0x9A, 0x14, 0x7B, 0xE0, 0x52, 0xC3, 0x81, 0x70)

// A receiver of the hub for all its life. Announcements may come from any thread: the hub
// calls the listeners of this process on the main thread (a worker waits for them) and then
// sends the command to the other processes. An exception from a listener ends the dispatch of
// that command and reaches whoever delivered it; when the hub was never initialised, an
// announcement raises EInvalidOp after the local listeners ran.
class VYR_API TJOVFileChangeNotifier : public TObject
{
  VYR_CLASS(TJOVFileChangeNotifier, TObject)
public:
  TJOVFileChangeNotifier();
  ~TJOVFileChangeNotifier() override;
  void BeforeDestruction() override;

  void BatchOperationBegin();
  void BatchOperationEnd();
  void Changing(const String& AFileName);
  void Renaming(const String& AFileName);
  void Removing(const String& AFileName);
  // Announces fcrDefault with an empty new name.
  void Changed(const String& AFileName);
  // A failed rename is announced as a plain change of the old file.
  void Renamed(const String& AFileName, const String& ANewFileName, bool ASuccess);
  // A failed removal is announced as a plain change.
  void Removed(const String& AFileName, bool ASuccess);
  void ChangedCore(const String& AFileName, TJOVFileChangeResult AResult, const String& ANewFileName);

  // Listeners implement IJOVFileChangeNotification, IJOVFileBatchOperationNotification or
  // both; they join and leave through the list's Add and Remove.
  TVYRListenerList* Listeners() const { return FListeners; }

protected:
  // Called by the hub on the main thread; other command ids are ignored.
  void ReceiveCmd(uint32_t ACommand, const String& AData);
  void NotifyFileBatchOperation(bool ABegin);
  void NotifyFileChanging(const String& AFileName);
  // AData must split at "|" into exactly three parts; any other text reaches no listener.
  void NotifyFileChanged(const String& AData);
  void NotifyFileChanged(const String& AFileName, const String& ANewFileName, TJOVFileChangeResult AResult);

private:
  TVYRListenerList* FListeners;
  uint32_t FBatchCmd;
  uint32_t FChangingCmd;
  uint32_t FChangedCmd;
};

// The process-wide notifier, made by the first call (which must not race with another) and
// freed at shutdown.
VYR_API TJOVFileChangeNotifier* FileChangeNotifier();

// ---------------------------------------------------------------------------------------------
// Shutdown of the module, run by the library's initialisation table (not exported).

void JOV_FileChangeNotifier_Finalization();
