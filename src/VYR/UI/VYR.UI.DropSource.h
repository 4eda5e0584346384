// Dragging data out of the library's controls to other windows and applications: the actions a
// drag may end in, the callbacks of whoever starts a drag, the data object with its providers of
// clipboard formats, the drag loop and the process-wide count of running drags.
#pragma once
#include "Layer.UI.Framework.h"

#include <objidl.h>

#include <new>

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "Vcl.Controls.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Clipboard.h"

// Runs the body of a COM method that ole32 and other processes call (data objects, drop sources
// and targets, format enumerators): an exception ends there in an error code (E_OUTOFMEMORY,
// else E_UNEXPECTED) and never crosses into the caller.
template <class F>
HRESULT vyComBoundary(F&& ABody) noexcept
{
  try
  {
    return ABody();
  }
  catch (const std::bad_alloc&)
  {
    return E_OUTOFMEMORY;
  }
  catch (...)
  {
    return E_UNEXPECTED;
  }
}

// What a drop did with the dragged data; one to one with the system's DROPEFFECT_COPY (1),
// DROPEFFECT_MOVE (2) and DROPEFFECT_LINK (4).
enum TVYRDropSourceAction { dsaCopy, dsaMove, dsaLink };
VYR_ENUM_TYPEINFO(TVYRDropSourceAction, dsaCopy, dsaMove, dsaLink)
using TVYRDropSourceActions = TSet<TVYRDropSourceAction, 8>;

class TVYRDropSource;

// The starter of a drag: told when it begins, asked when the buttons are released over a target,
// and told how it ended (an empty set: nothing was dropped).
struct IVYRDropSourceOperation : IUnknown
{
  // On the main thread.
  virtual void STDMETHODCALLTYPE DropSourceBegin() = 0;
  // On the thread of the drag loop; False turns the drop into a cancel.
  virtual void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) = 0;
  // On the main thread.
  virtual void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& APerformedActions, const TShiftState& AShiftState) = 0;
};
VYR_DECLARE_IID(IVYRDropSourceOperation, 0x4F1D7B26, 0x8C3E, 0x4A95, 0xB0, 0x62, 0x1E, 0xD8, 0x5A, 0x93, 0x07, 0xC4)

// The effect mask of a set of actions (copy 1, move 2, link 4), and the actions of a mask.
VYR_API DWORD vyDropSourceActionsToEffect(const TVYRDropSourceActions& AActions);
VYR_API TVYRDropSourceActions vyDropSourceEffectToActions(DWORD AEffect);

// ---------------------------------------------------------------------------------------------
// Files to drag: names, and the content of each as a stream made on demand.

struct IVYRDropSourceDataFiles : IUnknown
{
  virtual int32_t STDMETHODCALLTYPE GetCount() = 0;
  virtual String STDMETHODCALLTYPE GetName(int32_t AIndex) = 0;
  // The stream stays owned by the data object.
  virtual TStream* STDMETHODCALLTYPE GetStream(int32_t AIndex) = 0;
};
VYR_DECLARE_IID(IVYRDropSourceDataFiles, 0x8E2A4C61, 0x3B7D, 0x4F08, 0x9A, 0x15, 0x6C, 0x3E, 0xB2, 0x71, 0xD4, 0x0F)

// Fills the names of the files to drag, asked only when the drag first needs them.
struct IVYRDropSourceDataProviderFiles : IUnknown
{
  virtual void STDMETHODCALLTYPE FillFiles(TVYRStringList* AFiles) = 0;
};
VYR_DECLARE_IID(IVYRDropSourceDataProviderFiles, 0x1C5F93B2, 0x7E46, 0x4D1A, 0x8B, 0x30, 0xA9, 0x57, 0x2D, 0xE6, 0x14, 0x88)

// Also opens the content of a file (the caller owns the stream); nil for none.
struct IVYRDropSourceDataProviderFilesAsStreams : IVYRDropSourceDataProviderFiles
{
  virtual TStream* STDMETHODCALLTYPE CreateFileStream(int32_t AIndex, const String& AFileName) = 0;
};
VYR_DECLARE_IID(IVYRDropSourceDataProviderFilesAsStreams, 0x5A07E2D9, 0xC1B3, 0x4866, 0xAE, 0x42, 0x0B, 0x9D, 0x63, 0xF5, 0x27, 0xC1)

// Data fetched once, on first use.
class VYR_API TVYRDropSourceData : public TInterfacedObject
{
  VYR_CLASS(TVYRDropSourceData, TInterfacedObject)
public:
  bool Fetched() const { return FFetched; }

protected:
  void CheckData();
  virtual void FetchData() = 0;

private:
  bool FFetched = false;
};

class VYR_API TVYRDropSourceDataFiles : public TVYRDropSourceData, public IVYRDropSourceDataFiles
{
  VYR_CLASS(TVYRDropSourceDataFiles, TVYRDropSourceData)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceDataFiles)
  VYR_INTERFACES_END
public:
  TVYRDropSourceDataFiles();
  explicit TVYRDropSourceDataFiles(const String& AFileName);
  explicit TVYRDropSourceDataFiles(TVYRStringList* AFiles);
  // The names are asked of the provider when the drag first needs them.
  explicit TVYRDropSourceDataFiles(IVYRDropSourceDataProviderFiles* AProvider);
  void BeforeDestruction() override;
  ~TVYRDropSourceDataFiles() override;

  int32_t STDMETHODCALLTYPE GetCount() override;
  String STDMETHODCALLTYPE GetName(int32_t AIndex) override;
  // The stream attached to the item, made on first request (an empty one when the provider
  // opens none); nil for an index outside the list.
  TStream* STDMETHODCALLTYPE GetStream(int32_t AIndex) override;
  // Frees every stream opened so far.
  void ReleaseStreams();

  TVYRStringList* Files() const { return FFiles; }
  IVYRDropSourceDataProviderFiles* Provider() const { return FProvider.Get(); }

protected:
  void FetchData() override;
  virtual TStream* CreateStream(int32_t AIndex);

private:
  TVYRStringList* FFiles;
  TComPtr<IVYRDropSourceDataProviderFiles> FProvider;
};

// ---------------------------------------------------------------------------------------------
// Providers: one clipboard format each.

class VYR_API TVYRDragDropDataProvider : public TObject
{
  VYR_CLASS(TVYRDragDropDataProvider, TObject)
public:
  virtual FORMATETC GetFormat() = 0;
  virtual bool HasData() = 0;
  // The same format, and every medium of the provider's format allowed by the request.
  virtual bool IsSupported(const FORMATETC& AFormat);
  // Fills the medium; False when the data cannot be given.
  virtual bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) = 0;
};

using TVYRDragDropDataProviders = TVYRObjectListOf<TVYRDragDropDataProvider>;

// A settings model as "text/quvo-config" (UTF-16 with byte-order mark).
class VYR_API TVYRDragDropDataProviderConfig : public TVYRDragDropDataProvider
{
  VYR_CLASS(TVYRDragDropDataProviderConfig, TVYRDragDropDataProvider)
public:
  // Keeps a copy of AConfig (an empty model for nil).
  explicit TVYRDragDropDataProviderConfig(TVYRIniFile* AConfig);
  ~TVYRDragDropDataProviderConfig() override;
  FORMATETC GetFormat() override;
  bool HasData() override { return true; }
  bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) override;

private:
  TVYRIniFile* FConfig;
};

// Files as the system's dropped-file list (CF_HDROP).
class VYR_API TVYRDragDropDataProviderFiles : public TVYRDragDropDataProvider
{
  VYR_CLASS(TVYRDragDropDataProviderFiles, TVYRDragDropDataProvider)
public:
  explicit TVYRDragDropDataProviderFiles(IVYRDropSourceDataFiles* AData);
  FORMATETC GetFormat() override;
  bool HasData() override;
  bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) override;
  IVYRDropSourceDataFiles* Data() const { return FData.Get(); }

protected:
  virtual bool StoreFiles(TVYRStringList* AFiles, STGMEDIUM& AMedium);

private:
  TComPtr<IVYRDropSourceDataFiles> FData;
};

// The same list under the library's "text/quvo-uri-list".
class VYR_API TVYRDragDropDataProviderFileURIs : public TVYRDragDropDataProviderFiles
{
  VYR_CLASS(TVYRDragDropDataProviderFileURIs, TVYRDragDropDataProviderFiles)
public:
  using TVYRDragDropDataProviderFiles::TVYRDragDropDataProviderFiles;
  FORMATETC GetFormat() override;
};

// The files as the shell's "Shell IDList Array".
class VYR_API TVYRDragDropDataProviderPIDL : public TVYRDragDropDataProviderFiles
{
  VYR_CLASS(TVYRDragDropDataProviderPIDL, TVYRDragDropDataProviderFiles)
public:
  using TVYRDragDropDataProviderFiles::TVYRDragDropDataProviderFiles;
  FORMATETC GetFormat() override;

protected:
  bool StoreFiles(TVYRStringList* AFiles, STGMEDIUM& AMedium) override;
};

// "FileGroupDescriptorW": names and sizes of virtual files whose content follows as
// "FileContents".
class VYR_API TVYRDragDropDataProviderFileStreamDescriptor : public TVYRDragDropDataProviderFiles
{
  VYR_CLASS(TVYRDragDropDataProviderFileStreamDescriptor, TVYRDragDropDataProviderFiles)
public:
  using TVYRDragDropDataProviderFiles::TVYRDragDropDataProviderFiles;
  FORMATETC GetFormat() override;
  bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) override;
};

// "FileContents" of the file at Index, as a stream.
class VYR_API TVYRDragDropDataProviderFileStream : public TVYRDragDropDataProviderFiles
{
  VYR_CLASS(TVYRDragDropDataProviderFileStream, TVYRDragDropDataProviderFiles)
public:
  TVYRDragDropDataProviderFileStream(IVYRDropSourceDataFiles* AData, int32_t AIndex);
  FORMATETC GetFormat() override;
  // The format, a stream medium and this provider's index.
  bool IsSupported(const FORMATETC& AFormat) override;
  bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) override;
  int32_t Index() const { return FIndex; }

private:
  int32_t FIndex;
};

// Text as CF_UNICODETEXT.
class VYR_API TVYRDragDropDataProviderText : public TVYRDragDropDataProvider
{
  VYR_CLASS(TVYRDragDropDataProviderText, TVYRDragDropDataProvider)
public:
  explicit TVYRDragDropDataProviderText(const String& AText) : FText(AText) {}
  FORMATETC GetFormat() override;
  bool HasData() override { return !FText.empty(); }
  bool Store(STGMEDIUM& AMedium, const FORMATETC& AFormat) override;

private:
  String FText;
};

// ---------------------------------------------------------------------------------------------
// The formats a data object offers, as the system enumerates them.

class VYR_API TVYRDropFormatEtcList : public TInterfacedObject, public IEnumFORMATETC
{
  VYR_CLASS(TVYRDropFormatEtcList, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IEnumFORMATETC)
  VYR_INTERFACES_END
public:
  explicit TVYRDropFormatEtcList(std::vector<FORMATETC> AFormats, size_t APosition = 0)
      : FFormats(std::move(AFormats)), FPosition(APosition)
  {
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG ACount, FORMATETC* AItems, ULONG* AFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG ACount) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** AEnum) override;

  const std::vector<FORMATETC>& Formats() const { return FFormats; }

private:
  std::vector<FORMATETC> FFormats;
  size_t FPosition;
};

// ---------------------------------------------------------------------------------------------
// The drag

class VYR_API TVYRDropSource : public TVYRComponent
{
  VYR_CLASS(TVYRDropSource, TVYRComponent)
public:
  // A drop source of the platform, without owner.
  static TVYRDropSource* Create(IVYRDropSourceOperation* AOperation, TWinControl* AControl);
  TVYRDropSource(IVYRDropSourceOperation* AOperation, TWinControl* AControl);
  void BeforeDestruction() override;

  // Starts the drag and returns; the drop source frees itself when the drag is over, so the
  // caller must not touch it afterwards. Under Wine the whole drag runs here.
  void ExecuteInThread();
  // The whole drag in the calling thread; True when something was dropped.
  bool Execute();
  // Forgets the control and the starter: the drag ends at its next check, and the starter
  // hears nothing more.
  virtual void Cancel();

  const TVYRDropSourceActions& AllowedActions() const { return FAllowedActions; }
  void SetAllowedActions(const TVYRDropSourceActions& AValue) { FAllowedActions = AValue; }
  TVYRDragDropDataProviders* DataProviders() const { return FDataProviders; }
  TWinControl* Control() const { return FControl; }
  IVYRDropSourceOperation* Operation() const { return FOperation.Get(); }
  const TShiftState& DropShiftState() const { return FDropShiftState; }
  const TVYRDropSourceActions& PerformedActions() const { return FPerformedActions; }

protected:
  // The platform's drag loop; fills PerformedActions.
  virtual void ExecuteCore() = 0;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void DoDropStart();
  void DoDrop(bool& AAllow);
  void DoDropFinish();

  TVYRDropSourceActions FPerformedActions;

private:
  // Runs the drag, then frees the drop source (on the main thread when it has links to
  // untie there).
  void ExecuteSafeFree();

  TVYRDropSourceActions FAllowedActions;
  TVYRDragDropDataProviders* FDataProviders;
  TWinControl* FControl = nullptr;
  TComPtr<IVYRDropSourceOperation> FOperation;
  TShiftState FDropShiftState;
};

// The system's drag loop with the drop source as its data object and source.
class VYR_API TVYRDropSourceWin32 : public TVYRDropSource, public IDataObject, public IDropSource
{
  VYR_CLASS(TVYRDropSourceWin32, TVYRDropSource)
public:
  using TVYRDropSource::TVYRDropSource;

  bool GetInterface(const GUID& AIID, void** AObj) override;
  // The component's interfaces first, then the starter's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }

  // IDataObject
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* AFormat, STGMEDIUM* AMedium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* AFormat, STGMEDIUM* AMedium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* AFormat) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* AFormatIn, FORMATETC* AFormatOut) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* AFormat, STGMEDIUM* AMedium, BOOL ARelease) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD ADirection, IEnumFORMATETC** AEnum) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* AFormat, DWORD AFlags, IAdviseSink* ASink, DWORD* AConnection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD AConnection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** AEnum) override;

  // IDropSource
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL AEscapePressed, DWORD AKeyState) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD AEffect) override;

  DWORD AttachedThreadID() const { return FAttachedThreadID; }

protected:
  void ExecuteCore() override;

private:
  void AttachInput();
  void DetachInput();

  DWORD FAttachedThreadID = 0;
  DWORD FThreadID = 0;
};

// True while a drag runs anywhere in the process. Any thread may ask.
VYR_API bool DropSourceIsActive();
// A drag raises the count for its whole run and lowers it again when it is over, however it
// ended; drags on several threads may overlap.
VYR_API void vyDropSourceEnter();
VYR_API void vyDropSourceLeave();
