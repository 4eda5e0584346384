/*
 * Offers data to drop targets through an OLE drag. Execute brackets the drag with begin and end
 * notifications to the operation interface, and ExecuteCore blocks in DoDragDrop while OLE and the
 * target call back into the same object for formats, data and the decision to go on. Requests for
 * data walk the provider list in order, and the file providers draw names and streams from an
 * IVYRDropSourceDataFiles whose contents are fetched on first use. Cancel clears the operation
 * reference, which QueryContinueDrag takes as the signal to stop. The actions collected by the
 * drag become the result of Execute and go to the end notification.
 */
#include "VYR.UI.DropSource.h"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "System.Threads.h"
#include "Vcl.Graphics.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Shell.h"

VYR_IMPLEMENT_CLASS(TVYRDropSourceData, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRDropSourceDataFiles, TVYRDropSourceData)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProvider, TObject)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderConfig, TVYRDragDropDataProvider)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderFiles, TVYRDragDropDataProvider)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderFileURIs, TVYRDragDropDataProviderFiles)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderPIDL, TVYRDragDropDataProviderFiles)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderFileStreamDescriptor, TVYRDragDropDataProviderFiles)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderFileStream, TVYRDragDropDataProviderFiles)
VYR_IMPLEMENT_CLASS(TVYRDragDropDataProviderText, TVYRDragDropDataProvider)
VYR_IMPLEMENT_CLASS(TVYRDropFormatEtcList, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRDropSource, TVYRComponent)
VYR_IMPLEMENT_CLASS(TVYRDropSourceWin32, TVYRDropSource)

namespace
{
// Constant-initialised: nothing runs at load.
std::atomic<int32_t> RunningDrags{0};

// Windows returns the same number for the same format name, so registering again at each use gives
// a stable value and needs no stored state.
UINT CF_FILEDESCRIPTORW_()
{
  return RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW);
}

UINT CF_FILECONTENTS_()
{
  return RegisterClipboardFormatW(CFSTR_FILECONTENTS);
}

// The drag of ExecuteInThread away from the caller's thread; freed when it ends.
class TDropSourceThread : public TThread
{
  VYR_CLASS(TDropSourceThread, TThread)
public:
  // Created suspended, so free-on-terminate is set before the thread can run. After Start the
  // object may vanish at any moment, so no pointer to it may be kept.
  explicit TDropSourceThread(const TThreadProcedure& AProc) : TThread(true), FProc(AProc) { SetFreeOnTerminate(true); }

protected:
  void Execute() override { FProc(); }

private:
  TThreadProcedure FProc;
};
VYR_IMPLEMENT_CLASS(TDropSourceThread, TThread)
} // namespace

// The effects are separate bits: copy (1) and link (4) together give 5, and an empty set gives
// DROPEFFECT_NONE.
DWORD vyDropSourceActionsToEffect(const TVYRDropSourceActions& AActions)
{
  DWORD effect = DROPEFFECT_NONE;
  if (AActions.Contains(dsaCopy))
    effect |= DROPEFFECT_COPY;
  if (AActions.Contains(dsaMove))
    effect |= DROPEFFECT_MOVE;
  if (AActions.Contains(dsaLink))
    effect |= DROPEFFECT_LINK;
  return effect;
}

// Bits other than copy, move and link, such as the scroll flag, are ignored.
TVYRDropSourceActions vyDropSourceEffectToActions(DWORD AEffect)
{
  TVYRDropSourceActions actions;
  if (AEffect & DROPEFFECT_COPY)
    actions = actions + dsaCopy;
  if (AEffect & DROPEFFECT_MOVE)
    actions = actions + dsaMove;
  if (AEffect & DROPEFFECT_LINK)
    actions = actions + dsaLink;
  return actions;
}

// ---------------------------------------------------------------------------------------------
// TVYRDropSourceData, TVYRDropSourceDataFiles

void TVYRDropSourceData::CheckData()
{
  if (!FFetched)
  {
    // Set before the fetch, so a FetchData that asks for the count or a name does not start a
    // second fetch. A fetch that throws is not repeated either.
    FFetched = true;
    FetchData();
  }
}

TVYRDropSourceDataFiles::TVYRDropSourceDataFiles() : FFiles(New<TVYRStringList>())
{
}

TVYRDropSourceDataFiles::TVYRDropSourceDataFiles(const String& AFileName) : TVYRDropSourceDataFiles()
{
  FFiles->Add(AFileName);
}

// Takes over the strings alone, so the list stays with the caller; null gives an empty list.
TVYRDropSourceDataFiles::TVYRDropSourceDataFiles(TVYRStringList* AFiles) : TVYRDropSourceDataFiles()
{
  if (AFiles)
    for (int32_t i = 0; i < AFiles->Count(); ++i)
      FFiles->Add(AFiles->GetString(i));
}

TVYRDropSourceDataFiles::TVYRDropSourceDataFiles(IVYRDropSourceDataProviderFiles* AProvider)
    : TVYRDropSourceDataFiles()
{
  FProvider = AProvider;
}

void TVYRDropSourceDataFiles::BeforeDestruction()
{
  // The streams hang on the name list as its item objects, so they have to go while FFiles still
  // exists.
  ReleaseStreams();
  TVYRDropSourceData::BeforeDestruction();
}

TVYRDropSourceDataFiles::~TVYRDropSourceDataFiles()
{
  FreeAndNil(FFiles);
}

void TVYRDropSourceDataFiles::FetchData()
{
  // The streams go first, because clearing the list would lose the pointers to them. Without a
  // provider the names given to the constructor stay as they are.
  ReleaseStreams();
  if (FProvider)
  {
    FFiles->Clear();
    FProvider->FillFiles(FFiles);
  }
}

int32_t TVYRDropSourceDataFiles::GetCount()
{
  CheckData();
  return FFiles->Count();
}

String TVYRDropSourceDataFiles::GetName(int32_t AIndex)
{
  CheckData();
  return FFiles->GetString(AIndex);
}

// The stream is made on the first request and kept in the list's object slot, so later calls for
// the same index return the same one. It stays owned by this object: callers must not free it, and
// its position is shared between them. An invalid index gives null.
TStream* TVYRDropSourceDataFiles::GetStream(int32_t AIndex)
{
  CheckData();
  if (!FFiles->IsValid(AIndex))
    return nullptr;
  if (TObject* stream = FFiles->GetObject(AIndex))
    return static_cast<TStream*>(stream);
  TStream* stream = CreateStream(AIndex);
  FFiles->SetObject(AIndex, stream);
  return stream;
}

TStream* TVYRDropSourceDataFiles::CreateStream(int32_t AIndex)
{
  TComPtr<IVYRDropSourceDataProviderFilesAsStreams> streams;
  if (FProvider && Supports(FProvider, streams))
    if (TStream* stream = streams->CreateFileStream(AIndex, FFiles->GetString(AIndex)))
      return stream;
  // Without a stream from the provider the file gets an empty one, so it is offered with size 0
  // instead of failing.
  return New<TMemoryStream>();
}

void TVYRDropSourceDataFiles::ReleaseStreams()
{
  if (!FFiles)
    return;
  for (int32_t i = 0; i < FFiles->Count(); ++i)
    if (TObject* stream = FFiles->GetObject(i))
    {
      // The slot is emptied before the stream is freed, so the list never holds a pointer to a
      // freed stream.
      FFiles->SetObject(i, nullptr);
      stream->Free();
    }
}

// ---------------------------------------------------------------------------------------------
// Providers

bool TVYRDragDropDataProvider::IsSupported(const FORMATETC& AFormat)
{
  const FORMATETC own = GetFormat();
  // The request must accept each medium the provider offers. With TYMED_HGLOBAL (1) on offer, a
  // request for 5 (global memory or stream) passes, and one for 4 (stream alone) does not. The
  // aspect and lindex are not compared here.
  return AFormat.cfFormat == own.cfFormat && (own.tymed & AFormat.tymed) == own.tymed;
}

// The provider owns a configuration object of its own, filled by Assign, so AConfig stays with the
// caller; null leaves it empty.
TVYRDragDropDataProviderConfig::TVYRDragDropDataProviderConfig(TVYRIniFile* AConfig) : FConfig(New<TVYRIniFile>())
{
  if (AConfig)
    FConfig->Assign(AConfig);
}

TVYRDragDropDataProviderConfig::~TVYRDragDropDataProviderConfig()
{
  FreeAndNil(FConfig);
}

FORMATETC TVYRDragDropDataProviderConfig::GetFormat()
{
  return MakeFormat(CF_CONFIG());
}

bool TVYRDragDropDataProviderConfig::Store(STGMEDIUM& AMedium, const FORMATETC&)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  FConfig->SaveToStream(stream.Get());
  return MediumAlloc(stream->Memory(), static_cast<size_t>(stream->Size()), AMedium);
}

TVYRDragDropDataProviderFiles::TVYRDragDropDataProviderFiles(IVYRDropSourceDataFiles* AData) : FData(AData)
{
}

FORMATETC TVYRDragDropDataProviderFiles::GetFormat()
{
  return MakeFormat(CF_HDROP);
}

// Asking for the count can trigger the fetch, so with TVYRDropSourceDataFiles a mere query for the
// available formats may already fill the file list.
bool TVYRDragDropDataProviderFiles::HasData()
{
  return FData && FData->GetCount() > 0;
}

// Collects the names and leaves their encoding to the virtual StoreFiles, so a derived format can
// replace that step alone. An empty list counts as failure.
bool TVYRDragDropDataProviderFiles::Store(STGMEDIUM& AMedium, const FORMATETC&)
{
  if (!FData)
    return false;
  TFreeGuard<TVYRStringList> files(New<TVYRStringList>());
  for (int32_t i = 0, count = FData->GetCount(); i < count; ++i)
    files->Add(FData->GetName(i));
  return files->Count() > 0 && StoreFiles(files.Get(), AMedium);
}

bool TVYRDragDropDataProviderFiles::StoreFiles(TVYRStringList* AFiles, STGMEDIUM& AMedium)
{
  AMedium.tymed = TYMED_HGLOBAL;
  AMedium.hGlobal = TVYRGlobalMemory::Alloc(AFiles);
  return AMedium.hGlobal != nullptr;
}

FORMATETC TVYRDragDropDataProviderFileURIs::GetFormat()
{
  return MakeFormat(CF_FILEURIS());
}

FORMATETC TVYRDragDropDataProviderPIDL::GetFormat()
{
  return MakeFormat(CF_SHELLIDList());
}

bool TVYRDragDropDataProviderPIDL::StoreFiles(TVYRStringList* AFiles, STGMEDIUM& AMedium)
{
  TMemoryStream* stream = nullptr;
  // On success the helper hands over a new stream, which the guard below frees on each way out.
  if (!TPIDLHelper::FilesToShellListStream(AFiles, stream))
    return false;
  TFreeGuard<TMemoryStream> guard(stream);
  return MediumAlloc(stream->Memory(), static_cast<size_t>(stream->Size()), AMedium);
}

FORMATETC TVYRDragDropDataProviderFileStreamDescriptor::GetFormat()
{
  return MakeFormat(CF_FILEDESCRIPTORW_());
}

bool TVYRDragDropDataProviderFileStreamDescriptor::Store(STGMEDIUM& AMedium, const FORMATETC&)
{
  IVYRDropSourceDataFiles* data = Data();
  if (!data)
    return false;
  // No files is an empty group (its count alone), which a reader takes as it is.
  const int32_t count = std::max(data->GetCount(), 0);
  static_assert(sizeof(FILEDESCRIPTORW) == 592, "the shell's file descriptor is 592 bytes");
  // The header up to fgd takes 4 bytes, so two files need 4 + 2 * 592 = 1188 bytes. Starting at
  // offsetof instead of sizeof leaves out the one descriptor the structure already declares.
  const size_t size = offsetof(FILEGROUPDESCRIPTORW, fgd) + static_cast<size_t>(count) * sizeof(FILEDESCRIPTORW);
  std::vector<uint8_t> block(size, 0);
  auto* group = reinterpret_cast<FILEGROUPDESCRIPTORW*>(block.data());
  group->cItems = static_cast<UINT>(count);
  FILEDESCRIPTORW* items = group->fgd;
  for (int32_t i = 0; i < count; ++i)
  {
    FILEDESCRIPTORW& item = items[i];
    const String name = vyExtractFileName(data->GetName(i));
    // The name and its terminating null share the field.
    const size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::memcpy(item.cFileName, name.data(), length * sizeof(Char));
    item.cFileName[length] = L'\0';
    item.dwFlags = FD_FILESIZE | FD_PROGRESSUI;
    // The size comes from the stream itself, so building the descriptor creates the stream of each
    // listed file. The index i is also the lindex under which the contents are requested later.
    TStream* stream = data->GetStream(i);
    const uint64_t streamSize = stream ? static_cast<uint64_t>(stream->Size()) : 0;
    // The size is split into two 32-bit halves: 5 GB (0x140000000) becomes high 1 and low
    // 0x40000000.
    item.nFileSizeHigh = static_cast<DWORD>(streamSize >> 32);
    item.nFileSizeLow = static_cast<DWORD>(streamSize & 0xFFFFFFFFu);
  }
  return MediumAlloc(block.data(), block.size(), AMedium);
}

TVYRDragDropDataProviderFileStream::TVYRDragDropDataProviderFileStream(IVYRDropSourceDataFiles* AData, int32_t AIndex)
    : TVYRDragDropDataProviderFiles(AData), FIndex(AIndex)
{
}

FORMATETC TVYRDragDropDataProviderFileStream::GetFormat()
{
  FORMATETC format = MakeFormat(CF_FILECONTENTS_());
  format.tymed = TYMED_ISTREAM;
  // All file contents share one clipboard format, and lindex tells which file is meant, so each
  // provider of this class serves a single index.
  format.lindex = FIndex;
  return format;
}

bool TVYRDragDropDataProviderFileStream::IsSupported(const FORMATETC& AFormat)
{
  // The index has to match as well; with the inherited test the first contents provider in the
  // list would answer for the other files too.
  return AFormat.cfFormat == CF_FILECONTENTS_() && (AFormat.tymed & TYMED_ISTREAM) && AFormat.lindex == FIndex;
}

bool TVYRDragDropDataProviderFileStream::Store(STGMEDIUM& AMedium, const FORMATETC& AFormat)
{
  IVYRDropSourceDataFiles* data = Data();
  if (!(AFormat.tymed & TYMED_ISTREAM) || !data || data->GetCount() <= 0)
    return false;
  TStream* stream = data->GetStream(FIndex);
  if (!stream)
    return false;
  // The reader starts at the beginning whatever an earlier reader left.
  stream->SetPosition(0);
  AMedium.tymed = TYMED_ISTREAM;
  // soReference leaves the stream with the file list, so releasing the adapter does not free it.
  // The reference added next belongs to the medium and is given up when the medium is released.
  IStream* adapter = New<TStreamAdapter>(stream, soReference);
  adapter->AddRef();
  AMedium.pstm = adapter;
  return true;
}

FORMATETC TVYRDragDropDataProviderText::GetFormat()
{
  return MakeFormat(CF_UNICODETEXT);
}

bool TVYRDragDropDataProviderText::Store(STGMEDIUM& AMedium, const FORMATETC&)
{
  // The extra character is the terminating null that CF_UNICODETEXT requires: "abc" takes 8 bytes,
  // and an empty text still takes 2.
  return MediumAlloc(FText.c_str(), (FText.size() + 1) * sizeof(Char), AMedium);
}

// ---------------------------------------------------------------------------------------------
// TVYRDropFormatEtcList

HRESULT TVYRDropFormatEtcList::Next(ULONG ACount, FORMATETC* AItems, ULONG* AFetched)
{
  return vyComBoundary([&]() -> HRESULT {
    if (AFetched)
      *AFetched = 0;
    if (!AItems && ACount > 0)
      return E_POINTER;
    // Copies until the request or the list is used up. With three formats and the position at 1, a
    // request for five copies two and returns S_FALSE, which tells the caller that the end is
    // reached.
    ULONG copied = 0;
    while (copied < ACount && FPosition < FFormats.size())
      AItems[copied++] = FFormats[FPosition++];
    if (AFetched)
      *AFetched = copied;
    return copied == ACount ? S_OK : S_FALSE;
  });
}

HRESULT TVYRDropFormatEtcList::Skip(ULONG ACount)
{
  // The count is compared with what is left before anything is added, so the position cannot pass
  // the end. With three formats and the position at 2, Skip(4) moves to 3 and returns S_FALSE.
  const size_t rest = FFormats.size() - FPosition;
  const bool passes = ACount > rest;
  FPosition += passes ? rest : ACount;
  return passes ? S_FALSE : S_OK;
}

HRESULT TVYRDropFormatEtcList::Reset()
{
  FPosition = 0;
  return S_OK;
}

HRESULT TVYRDropFormatEtcList::Clone(IEnumFORMATETC** AEnum)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AEnum)
      return E_POINTER;
    *AEnum = nullptr;
    // The clone continues from the current position, not from the start, as the enumerator
    // contract asks.
    IEnumFORMATETC* clone = New<TVYRDropFormatEtcList>(FFormats, FPosition);
    clone->AddRef();
    *AEnum = clone;
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------
// TVYRDropSource

TVYRDropSource* TVYRDropSource::Create(IVYRDropSourceOperation* AOperation, TWinControl* AControl)
{
  return New<TVYRDropSourceWin32>(AOperation, AControl);
}

TVYRDropSource::TVYRDropSource(IVYRDropSourceOperation* AOperation, TWinControl* AControl)
    : TVYRComponent(nullptr), FAllowedActions{dsaCopy, dsaMove, dsaLink},
      FDataProviders(New<TVYRDragDropDataProviders>(true)), FOperation(AOperation)
{
  // The free notification makes the control report its destruction, upon which Notification
  // cancels the drag instead of leaving a dangling pointer.
  FControl = AControl;
  if (FControl)
    FControl->FreeNotification(this);
}

void TVYRDropSource::BeforeDestruction()
{
  Cancel();
  TVYRComponent::BeforeDestruction();
  FreeAndNil(FDataProviders);
}

// May be called more than once. A running drag is not interrupted here; it ends at the next
// QueryContinueDrag, which finds no operation. From then on the operation gets no further calls,
// the end notification included.
void TVYRDropSource::Cancel()
{
  if (FControl)
    FControl->RemoveFreeNotification(this);
  FControl = nullptr;
  FOperation = nullptr;
}

void TVYRDropSource::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent == FControl)
    Cancel();
  TVYRComponent::Notification(AComponent, AOperation);
}

void TVYRDropSource::DoDropStart()
{
  // The local reference keeps the operation alive during the call, even if the call leads to
  // Cancel and clears FOperation.
  if (const TComPtr<IVYRDropSourceOperation> operation = FOperation)
    operation->DropSourceBegin();
}

void TVYRDropSource::DoDrop(bool& AAllow)
{
  // The keys are read at the moment of the drop, because the user may have let go of them by the
  // time DoDropFinish reports them.
  FDropShiftState = KeyboardStateToShiftState();
  if (const TComPtr<IVYRDropSourceOperation> operation = FOperation)
    operation->DropSourceDrop(AAllow);
}

void TVYRDropSource::DoDropFinish()
{
  if (const TComPtr<IVYRDropSourceOperation> operation = FOperation)
    operation->DropSourceEnd(FPerformedActions, FDropShiftState);
}

bool TVYRDropSource::Execute()
{
  vyDropSourceEnter();
  {
    // The guard runs when the block is left, by an exception too, so the end notification follows
    // in either case. The inner guard lowers the count of running drags after that notification,
    // even if the notification throws.
    TLeaveGuard finish([this] {
      TLeaveGuard leave([] { vyDropSourceLeave(); });
      TVYRMainThread::Run([this] { DoDropFinish(); }, true);
    });
    TVYRMainThread::Run([this] { DoDropStart(); }, true);
    FPerformedActions = TVYRDropSourceActions();
    ExecuteCore();
  }
  return !FPerformedActions.IsEmpty();
}

void TVYRDropSource::ExecuteSafeFree()
{
  try
  {
    Execute();
  }
  catch (...)
  {
    // A drag runs for another process as much as for this one: whatever failed in it ends the
    // drag, never the thread or the caller.
  }
  // Freeing a component with free notifications also changes the component at the other end, here
  // the control, so away from the main thread the call goes through TVYRMainThread.
  if (!IsMainThread() && ComponentState().Contains(csFreeNotification))
    TVYRMainThread::Run([this] { Free(); }, false);
  else
    Free();
}

// The object frees itself when the drag is over, so the caller must not touch it after this call.
// Under Wine the drag runs on the calling thread and the call returns after it has ended;
// elsewhere it returns once the thread is started.
void TVYRDropSource::ExecuteInThread()
{
  if (IsWine())
  {
    ExecuteSafeFree();
    return;
  }
  TDropSourceThread* thread = New<TDropSourceThread>([this] { ExecuteSafeFree(); });
  thread->Start();
}

// ---------------------------------------------------------------------------------------------
// TVYRDropSourceWin32

bool TVYRDropSourceWin32::GetInterface(const GUID& AIID, void** AObj)
{
  // Each COM interface is a separate base with its own method table, so the cast to the exact one
  // is needed before the pointer is stored as void.
  if (IsEqualIID(AIID, IID_IDataObject))
  {
    *AObj = static_cast<IDataObject*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IID_IDropSource))
  {
    *AObj = static_cast<IDropSource*>(this);
    return true;
  }
  return TVYRDropSource::GetInterface(AIID, AObj);
}

HRESULT TVYRDropSourceWin32::QueryInterface(REFIID AIID, void** AObj)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AObj)
      return E_POINTER;
    HRESULT hr = QueryInterfaceFromTable(this, AIID, AObj);
    // An interface this object does not have is asked of the operation, so a receiver can reach
    // the operation's own interfaces through the data object. After Cancel the first failure
    // stands.
    if (FAILED(hr))
      if (const TComPtr<IVYRDropSourceOperation> operation = Operation())
        hr = operation->QueryInterface(AIID, AObj);
    return hr;
  });
}

HRESULT TVYRDropSourceWin32::GetData(FORMATETC* AFormat, STGMEDIUM* AMedium)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AFormat || !AMedium)
      return E_INVALIDARG;
    *AMedium = STGMEDIUM{};
    TVYRDragDropDataProviders* providers = DataProviders();
    // The first provider that supports the format, has data and stores it wins, so the order of
    // the list sets the priority. When a store fails, the next match is tried.
    for (int32_t i = 0; i < providers->Count(); ++i)
    {
      TVYRDragDropDataProvider* provider = providers->Items(i);
      if (provider->IsSupported(*AFormat) && provider->HasData())
      {
        // Filled locally, so the caller's medium stays empty until a store succeeds and a
        // half-filled one can be released here.
        STGMEDIUM medium{};
        if (provider->Store(medium, *AFormat))
        {
          *AMedium = medium;
          return S_OK;
        }
        ReleaseStgMedium(&medium);
      }
    }
    return DV_E_FORMATETC;
  });
}

HRESULT TVYRDropSourceWin32::GetDataHere(FORMATETC*, STGMEDIUM*)
{
  return E_NOTIMPL;
}

// Tests support and presence of data without storing anything, so S_OK does not guarantee that
// GetData will succeed.
HRESULT TVYRDropSourceWin32::QueryGetData(FORMATETC* AFormat)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AFormat)
      return E_INVALIDARG;
    if (AFormat->dwAspect != DVASPECT_CONTENT)
      return DV_E_FORMATETC;
    TVYRDragDropDataProviders* providers = DataProviders();
    for (int32_t i = 0; i < providers->Count(); ++i)
      if (providers->Items(i)->IsSupported(*AFormat) && providers->Items(i)->HasData())
        return S_OK;
    return DV_E_FORMATETC;
  });
}

HRESULT TVYRDropSourceWin32::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* AFormatOut)
{
  // The contract wants the target device cleared even when no canonical format is given.
  if (AFormatOut)
    AFormatOut->ptd = nullptr;
  return E_NOTIMPL;
}

HRESULT TVYRDropSourceWin32::SetData(FORMATETC*, STGMEDIUM* AMedium, BOOL ARelease)
{
  if (ARelease && AMedium)
    ReleaseStgMedium(AMedium);
  return E_NOTIMPL;
}

HRESULT TVYRDropSourceWin32::EnumFormatEtc(DWORD ADirection, IEnumFORMATETC** AEnum)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AEnum)
      return E_POINTER;
    *AEnum = nullptr;
    if (ADirection != DATADIR_GET)
      return E_NOTIMPL;
    // The formats are gathered at the time of the call, and providers without data are left out.
    // The enumerator works on this list, so a provider that gains data later does not show up in
    // it.
    std::vector<FORMATETC> formats;
    TVYRDragDropDataProviders* providers = DataProviders();
    for (int32_t i = 0; i < providers->Count(); ++i)
      if (providers->Items(i)->HasData())
        formats.push_back(providers->Items(i)->GetFormat());
    if (formats.empty())
      return E_NOTIMPL;
    IEnumFORMATETC* list = New<TVYRDropFormatEtcList>(std::move(formats));
    list->AddRef();
    *AEnum = list;
    return S_OK;
  });
}

HRESULT TVYRDropSourceWin32::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*)
{
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVYRDropSourceWin32::DUnadvise(DWORD)
{
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVYRDropSourceWin32::EnumDAdvise(IEnumSTATDATA** AEnum)
{
  if (AEnum)
    *AEnum = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TVYRDropSourceWin32::QueryContinueDrag(BOOL AEscapePressed, DWORD AKeyState)
{
  return vyComBoundary([&]() -> HRESULT {
    // A missing operation means Cancel was called, for instance because the control was destroyed
    // during the drag.
    if (AEscapePressed || !Operation())
      return DRAGDROP_S_CANCEL;
    // Either button keeps the drag going, so it works for left and right drags alike; with both
    // held, the drop comes when the second one is released.
    if (AKeyState & (MK_LBUTTON | MK_RBUTTON))
      return S_OK;
    // The input queues are separated before the drop handler runs, so a handler that takes long
    // does not do so with its input tied to another thread. The guard in ExecuteCore then finds
    // nothing left to undo.
    DetachInput();
    bool allow = true;
    DoDrop(allow);
    return allow ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
  });
}

HRESULT TVYRDropSourceWin32::GiveFeedback(DWORD)
{
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// A thread has its own view of mouse and keyboard, so a drag on a worker thread would miss the
// button held in another thread's window. Attaching to that thread's input makes both share one
// state.
void TVYRDropSourceWin32::AttachInput()
{
  FThreadID = GetCurrentThreadId();
  HWND foreground = GetForegroundWindow();
  if (!foreground)
    foreground = MouseCurrentWindow();
  // The thread is chosen in order: that of the foreground window, that of the window under the
  // mouse, then the main thread. If this is the current thread, nothing is attached and
  // FAttachedThreadID stays as it was.
  const DWORD target = foreground ? GetWindowThreadProcessId(foreground, nullptr) : MainThreadID;
  if (target && target != FThreadID && AttachThreadInput(FThreadID, target, TRUE))
    FAttachedThreadID = target;
}

// Has to run on the thread that attached, since the current thread ID names the pair to separate.
// Zero means not attached, so a second call does nothing.
void TVYRDropSourceWin32::DetachInput()
{
  if (FAttachedThreadID && FAttachedThreadID != GetCurrentThreadId())
    AttachThreadInput(GetCurrentThreadId(), FAttachedThreadID, FALSE);
  FAttachedThreadID = 0;
}

void TVYRDropSourceWin32::ExecuteCore()
{
  AttachInput();
  TLeaveGuard detach([this] { DetachInput(); });
  const DWORD allowed = vyDropSourceActionsToEffect(AllowedActions());
  // S_FALSE, meaning OLE was already initialised on this thread, counts as success and needs its
  // OleUninitialize too; a failed call must not be balanced. The guards unwind in reverse, so OLE
  // is closed before the input is detached.
  const HRESULT started = OleInitialize(nullptr);
  TLeaveGuard uninitialize([started] {
    if (SUCCEEDED(started))
      OleUninitialize();
  });
  DWORD effect = DROPEFFECT_NONE;
  // The effect counts only after a real drop. A cancelled drag, or a target that reports no
  // effect, leaves the set empty and makes Execute return False.
  if (DoDragDrop(static_cast<IDataObject*>(this), static_cast<IDropSource*>(this), allowed, &effect) == DRAGDROP_S_DROP)
    FPerformedActions += vyDropSourceEffectToActions(effect);
}

// ---------------------------------------------------------------------------------------------
// The count of running drags

bool DropSourceIsActive()
{
  // Relaxed order is enough, since the count is read on its own and guards no other data.
  return RunningDrags.load(std::memory_order_relaxed) > 0;
}

// Each call needs one vyDropSourceLeave. Being a count and not a flag, it allows drags on several
// threads: when one of two ends, 1 remains and DropSourceIsActive stays True.
void vyDropSourceEnter()
{
  RunningDrags.fetch_add(1);
}

void vyDropSourceLeave()
{
  RunningDrags.fetch_sub(1);
}
