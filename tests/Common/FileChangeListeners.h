// Listeners of the file change notifier that describe every call they get in one line, for the
// tests and for the peer process that reports what it heard:
//   <name>:FileChanging(<file>)
//   <name>:FileChanged(<file>|<result>|<new file>)
//   <name>:FileBatchOperationBegin, <name>:FileBatchOperationEnd
// Include this header in one source file of an executable only (it defines the classes).
#pragma once
#include <functional>
#include "JOV.FileChangeNotifier.h"

// Gets the batch calls only.
class TFileBatchListener : public TVYRInterfacedObject, public IJOVFileBatchOperationNotification
{
  VYR_CLASS(TFileBatchListener, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IJOVFileBatchOperationNotification)
  VYR_INTERFACES_END
public:
  using THearProc = std::function<void(const String& ALine)>;

  TFileBatchListener(const String& AName, const THearProc& AHear) : Name(AName), Hear(AHear) {}
  void STDMETHODCALLTYPE FileBatchOperationBegin() override { Heard(L"FileBatchOperationBegin"); }
  void STDMETHODCALLTYPE FileBatchOperationEnd() override { Heard(L"FileBatchOperationEnd"); }
  // The pointer that stands for the listener in a listener list (Add and Remove compare
  // pointers).
  IUnknown* Identity() { return static_cast<IJOVFileBatchOperationNotification*>(this); }

  String Name;
  THearProc Hear;
  // Runs after the call was heard (a test's hook: raise, remove the listener ...).
  std::function<void()> OnCall;

protected:
  void Heard(const String& ACall)
  {
    Hear(Name + L":" + ACall);
    if (OnCall)
      OnCall();
  }
};
VYR_IMPLEMENT_CLASS(TFileBatchListener, TVYRInterfacedObject)

// Gets every call.
class TFileChangeListener : public TFileBatchListener, public IJOVFileChangeNotification
{
  VYR_CLASS(TFileChangeListener, TFileBatchListener)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IJOVFileChangeNotification)
  VYR_INTERFACES_END
public:
  using TFileBatchListener::TFileBatchListener;
  void STDMETHODCALLTYPE FileChanging(const String& AFileName) override { Heard(L"FileChanging(" + AFileName + L")"); }
  void STDMETHODCALLTYPE FileChanged(const String& AFileName, TJOVFileChangeResult AResult,
      const String& ANewFileName) override
  {
    Heard(L"FileChanged(" + AFileName + L"|" + IntToStr(static_cast<int32_t>(AResult)) + L"|" + ANewFileName + L")");
  }
};
VYR_IMPLEMENT_CLASS(TFileChangeListener, TFileBatchListener)
