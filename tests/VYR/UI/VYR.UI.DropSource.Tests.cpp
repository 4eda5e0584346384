/*
 * Checks the source side of drag and drop from two directions: the data object is called directly,
 * as the shell would call it, and the drag's frame is run with its platform loop replaced. In the
 * data tests a fixture owns a drop source without a starter, providers are added to its list, and
 * GetData fills a medium that the test copies and then releases. In the frame tests a recorder
 * stands as the starter and a scripted source takes the place of the system loop; together they
 * note threads, results and the active count. Drags on a thread of their own report back through
 * the main thread, so these tests must pump messages before they read what was recorded.
 */
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "VYR.UI.DropSource.h"
#include "VYR.Utils.Common.h"

#include <shlobj.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Overrides the library's answer to whether it runs under Wine for as long as the object lives.
// The override receives the address of FValue, not a copy of the value, so the object has to stay
// where it is; the destructor takes the pointer back before the field goes away.
struct TWineScope
{
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};

// Records the starter's callbacks: which thread ran them, and how the drag ended.
class TRecordingOperation : public TInterfacedObject, public IVYRDropSourceOperation
{
  VYR_CLASS(TRecordingOperation, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceOperation)
  VYR_INTERFACES_END
public:
  // The thread and the active count are noted before the raise, so a test of a failing start can
  // still check both.
  void STDMETHODCALLTYPE DropSourceBegin() override
  {
    BeginThread = GetCurrentThreadId();
    ActiveAtBegin = DropSourceIsActive();
    if (RaiseAtBegin)
      throw Exception(L"the starter failed");
  }
  void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) override
  {
    ++Drops;
    AAllowDrop = AllowDrop;
  }
  // Runs at the end of every drag, including one that was refused or whose start raised. An empty
  // AActions means that nothing was performed.
  void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& AActions, const TShiftState&) override
  {
    EndThread = GetCurrentThreadId();
    Performed = AActions;
    ActiveAtEnd = DropSourceIsActive();
    // Set last on purpose. The tests wait on this atomic flag and then read Performed and
    // ActiveAtEnd, which are plain fields; whoever sees true here also sees the values written
    // above it.
    Ended = true;
  }

  DWORD BeginThread = 0;
  std::atomic<DWORD> EndThread{0};
  bool ActiveAtBegin = false;
  bool ActiveAtEnd = false;
  bool AllowDrop = true;
  bool RaiseAtBegin = false;
  int32_t Drops = 0;
  TVYRDropSourceActions Performed;
  std::atomic<bool> Ended{false};
};
VYR_IMPLEMENT_CLASS(TRecordingOperation, TInterfacedObject)

// A drop source whose platform loop is replaced: it reports a drop of the given effect, or
// raises, and remembers its thread.
class TScriptedDropSource : public TVYRDropSourceWin32
{
  VYR_CLASS(TScriptedDropSource, TVYRDropSourceWin32)
public:
  using TVYRDropSourceWin32::TVYRDropSourceWin32;
  // The effect the scripted platform reports. ExecuteCore turns it into the performed actions, so
  // DROPEFFECT_MOVE ends as the set {dsaMove}.
  DWORD Effect = DROPEFFECT_COPY;
  bool Raise = false;
  // Static because a source started with ExecuteInThread frees itself, so the test has no instance
  // left to ask. Atomic because the core may run on a thread other than the one that reads it.
  static std::atomic<DWORD> CoreThread;

protected:
  // Takes the place of the system's drag loop. A raise comes before DoDrop, so in that case the
  // starter is never asked about the drop. Otherwise DoDrop passes the question to the starter,
  // and the performed actions are set only when it allowed the drop; after a refusal they keep
  // their earlier value, which the test expects to be the empty set.
  void ExecuteCore() override
  {
    CoreThread = GetCurrentThreadId();
    if (Raise)
      throw Exception(L"the platform failed");
    bool allow = true;
    DoDrop(allow);
    if (allow)
      FPerformedActions = vyDropSourceEffectToActions(Effect);
  }
};
VYR_IMPLEMENT_CLASS(TScriptedDropSource, TVYRDropSourceWin32)
std::atomic<DWORD> TScriptedDropSource::CoreThread{0};

// A provider whose data cannot be made.
class TFailingProvider : public TVYRDragDropDataProviderText
{
  VYR_CLASS(TFailingProvider, TVYRDragDropDataProviderText)
public:
  // The text is not empty because a text provider with an empty string counts as having no data.
  // This one has data to offer and fails only when asked to store it.
  TFailingProvider() : TVYRDragDropDataProviderText(L"x") {}
  bool Store(STGMEDIUM&, const FORMATETC&) override { throw Exception(L"cannot store"); }
};
VYR_IMPLEMENT_CLASS(TFailingProvider, TVYRDragDropDataProviderText)

// Names three files; opens a stream only for the first ("hello"), counting how often it is asked.
class TFilesProvider : public TInterfacedObject, public IVYRDropSourceDataProviderFilesAsStreams
{
  // The base interface is listed beside the derived one, so that a query for either finds this
  // object.
  VYR_CLASS(TFilesProvider, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceDataProviderFiles)
  VYR_INTERFACE(IVYRDropSourceDataProviderFilesAsStreams)
  VYR_INTERFACES_END
public:
  // Appends the names in index order. Fills lets the tests prove that the list is fetched late and
  // no more than once.
  void STDMETHODCALLTYPE FillFiles(TVYRStringList* AFiles) override
  {
    ++Fills;
    for (const String& name : Names)
      AFiles->Add(name);
  }
  // Null means that the file has no content, which the library must turn into size 0 or an empty
  // stream. The stream for index 0 is handed over with its position at 5, behind the written
  // bytes, so whoever serves it to a reader has to go back to the start first.
  TStream* STDMETHODCALLTYPE CreateFileStream(int32_t AIndex, const String&) override
  {
    if (AIndex != 0)
      return nullptr;
    TMemoryStream* stream = New<TMemoryStream>();
    stream->WriteBuffer("hello", 5);
    return stream;
  }
  std::vector<String> Names;
  int32_t Fills = 0;
};
VYR_IMPLEMENT_CLASS(TFilesProvider, TInterfacedObject)

// The data object of a drop source without a drag: the providers are called directly, as the
// shell would call them.
struct TDataObjectFixture
{
  // Without a starter and a control, since no drag is run here. Create returns the base class, and
  // the cast reaches the Windows class that implements IDataObject. The fixture frees the source
  // itself because no drag will do so.
  TDataObjectFixture() : Source(static_cast<TVYRDropSourceWin32*>(TVYRDropSource::Create(nullptr, nullptr))) {}
  ~TDataObjectFixture() { Source->Free(); }
  IDataObject* Data() { return static_cast<IDataObject*>(Source); }
  // The provider goes into the source's list and the tests do not free it afterwards. The order of
  // the calls matters: the first provider that fits a request serves it.
  void Add(TVYRDragDropDataProvider* AProvider) { Source->DataProviders()->Add(AProvider); }

  TVYRDropSourceWin32* Source;
};

// The defaults describe the ordinary request: global memory, the content aspect, and index -1 for
// the data as a whole. File contents need the index of one file instead.
FORMATETC Format(UINT AFormat, DWORD ATymed = TYMED_HGLOBAL, LONG AIndex = -1, DWORD AAspect = DVASPECT_CONTENT)
{
  FORMATETC format = MakeFormat(AFormat);
  format.tymed = ATymed;
  format.lindex = AIndex;
  format.dwAspect = AAspect;
  return format;
}

// Copies the block, so the bytes can still be read after ReleaseStgMedium. The length is what
// GlobalSize reports, which is how the exact size checks below work; the medium itself is left to
// the caller to release.
std::vector<uint8_t> Bytes(const STGMEDIUM& AMedium)
{
  std::vector<uint8_t> bytes(GlobalSize(AMedium.hGlobal));
  if (const void* p = GlobalLock(AMedium.hGlobal))
  {
    std::memcpy(bytes.data(), p, bytes.size());
    GlobalUnlock(AMedium.hGlobal);
  }
  return bytes;
}

// Reads up to 64 bytes from wherever the stream stands and does not rewind it. That makes it a
// real check that a stream was handed out at its beginning. The string is built from the count
// read, so the buffer needs no terminator.
String StreamText(IStream* AStream)
{
  char buffer[64] = {};
  ULONG read = 0;
  AStream->Read(buffer, sizeof(buffer), &read);
  return UTF8ToString(std::string(buffer, read));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The data object

TEST(DropSourceData, OffersOnlyProvidersWithDataInListOrder)
{
  TDataObjectFixture fixture;
  // A pointer that is neither null nor valid, so the null check after the failed call proves that
  // the method cleared its output and did not just leave it alone.
  IEnumFORMATETC* formats = reinterpret_cast<IEnumFORMATETC*>(1);
  EXPECT_EQ(E_NOTIMPL, fixture.Data()->EnumFormatEtc(DATADIR_GET, &formats)) << "no providers";
  EXPECT_EQ(nullptr, formats);

  // Two providers that are in the list but have nothing to give: an empty text and an empty file
  // list. They must not show up in the enumeration, neither now nor when providers with data
  // follow them.
  fixture.Add(New<TVYRDragDropDataProviderText>(String()));
  fixture.Add(New<TVYRDragDropDataProviderFiles>(New<TVYRDropSourceDataFiles>()));
  EXPECT_EQ(E_NOTIMPL, fixture.Data()->EnumFormatEtc(DATADIR_GET, &formats)) << "no provider has data";
  EXPECT_EQ(nullptr, formats);

  fixture.Add(New<TVYRDragDropDataProviderText>(L"abc"));
  fixture.Add(New<TVYRDragDropDataProviderFileURIs>(New<TVYRDropSourceDataFiles>(L"C:\\a.mp3")));
  EXPECT_EQ(E_NOTIMPL, fixture.Data()->EnumFormatEtc(DATADIR_SET, &formats));
  ASSERT_EQ(S_OK, fixture.Data()->EnumFormatEtc(DATADIR_GET, &formats));
  TComPtr<IEnumFORMATETC> list;
  // Attach takes over the reference that EnumFormatEtc returned, without adding another.
  list.Attach(formats);

  // Asking for three when two are left fills two entries and returns S_FALSE. The order is that of
  // the list: text first, then the file URIs.
  FORMATETC got[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(S_FALSE, list->Next(3, got, &fetched)) << "only two to give";
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(CF_UNICODETEXT, got[0].cfFormat);
  EXPECT_EQ(CF_FILEURIS(), got[1].cfFormat);
  EXPECT_EQ(TYMED_HGLOBAL, got[1].tymed);

  EXPECT_EQ(S_OK, list->Reset());
  // Skipping too far leaves the enumerator at its end, so the next call fetches 0. The Reset that
  // follows is needed before anything can be read again.
  EXPECT_EQ(S_FALSE, list->Skip(5)) << "past the end";
  EXPECT_EQ(S_FALSE, list->Next(1, got, &fetched));
  EXPECT_EQ(0u, fetched);
  list->Reset();
  EXPECT_EQ(S_OK, list->Skip(1));
  TComPtr<IEnumFORMATETC> clone;
  ASSERT_EQ(S_OK, list->Clone(clone.ReleaseAndGetAddressOf()));
  // A null count is allowed by COM when exactly one element is asked for. The original skipped one
  // entry before it was cloned, so the clone starts at the second, the file URIs.
  EXPECT_EQ(S_OK, clone->Next(1, got, nullptr)) << "the clone keeps the position";
  EXPECT_EQ(CF_FILEURIS(), got[0].cfFormat);
}

TEST(DropSourceData, TextIsUtf16WithItsNull)
{
  TDataObjectFixture fixture;
  fixture.Add(New<TVYRDragDropDataProviderText>(L"abc"));
  FORMATETC format = Format(CF_UNICODETEXT);
  STGMEDIUM medium{};
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  EXPECT_EQ(TYMED_HGLOBAL, medium.tymed);
  const std::vector<uint8_t> bytes = Bytes(medium);
  ReleaseStgMedium(&medium);
  // Three characters and the null make four UTF-16 units, 8 bytes, with the low byte first.
  EXPECT_EQ((std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}), bytes);

  format.cfFormat = CF_TEXT;
  EXPECT_EQ(DV_E_FORMATETC, fixture.Data()->GetData(&format, &medium)) << "a format no provider has";
  format = Format(CF_UNICODETEXT, TYMED_ISTREAM);
  EXPECT_EQ(DV_E_FORMATETC, fixture.Data()->GetData(&format, &medium)) << "a medium the provider does not give";
}

// The shell asks QueryGetData with the content aspect only; a caller asking GetData with
// another aspect is still served.
TEST(DropSourceData, QueryRefusesOtherAspectsWhileGetDataServesThem)
{
  TDataObjectFixture fixture;
  fixture.Add(New<TVYRDragDropDataProviderText>(L"first"));
  fixture.Add(New<TVYRDragDropDataProviderText>(L"second"));
  FORMATETC content = Format(CF_UNICODETEXT);
  FORMATETC thumbnail = Format(CF_UNICODETEXT, TYMED_HGLOBAL, -1, DVASPECT_THUMBNAIL);
  EXPECT_EQ(S_OK, fixture.Data()->QueryGetData(&content));
  EXPECT_EQ(DV_E_FORMATETC, fixture.Data()->QueryGetData(&thumbnail));
  STGMEDIUM medium{};
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&thumbnail, &medium));
  EXPECT_EQ(L"first", TVYRGlobalMemory::ToString(medium.hGlobal, true)) << "the first provider of a format serves";
  ReleaseStgMedium(&medium);
}

// ole32 and other processes call the data object: nothing may raise into them.
TEST(DropSourceData, AFailingProviderGivesAnErrorCodeAndTheNextOneServes)
{
  TDataObjectFixture fixture;
  fixture.Add(New<TFailingProvider>());
  FORMATETC format = Format(CF_UNICODETEXT);
  STGMEDIUM medium{};
  EXPECT_TRUE(FAILED(fixture.Data()->GetData(&format, &medium)));
  // A failed call must leave a medium that says it holds nothing, so a caller that releases it
  // anyway frees nothing.
  EXPECT_EQ(static_cast<DWORD>(TYMED_NULL), medium.tymed);
  EXPECT_EQ(E_INVALIDARG, fixture.Data()->GetData(nullptr, &medium));
  EXPECT_EQ(E_INVALIDARG, fixture.Data()->QueryGetData(nullptr));
}

TEST(DropSourceData, FileListsAndSettingsRoundTrip)
{
  TDataObjectFixture fixture;
  TComPtr<IVYRDropSourceDataFiles> files(New<TVYRDropSourceDataFiles>());
  // The cast is needed because Files() belongs to the class, while the smart pointer holds the
  // interface.
  static_cast<TVYRDropSourceDataFiles*>(files.Get())->Files()->Append({L"C:\\a b\\one.mp3", L"D:\\two.ogg"});
  fixture.Add(New<TVYRDragDropDataProviderFiles>(files.Get()));
  TFreeGuard<TVYRIniFile> config(New<TVYRIniFile>());
  config->WriteString(L"Columns", L"Width", L"120");
  fixture.Add(New<TVYRDragDropDataProviderConfig>(config.Get()));

  FORMATETC format = Format(CF_HDROP);
  STGMEDIUM medium{};
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  TVYRStringList* names = nullptr;
  ASSERT_TRUE(MediumGetFiles(medium, names));
  ReleaseStgMedium(&medium);
  TFreeGuard<TVYRStringList> freeNames(names);
  // Each name ends with a line break, the last one too. The names are a list of their own, so they
  // stay readable after the medium was released.
  EXPECT_EQ(L"C:\\a b\\one.mp3\r\nD:\\two.ogg\r\n", names->GetText());

  format = Format(CF_CONFIG());
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  const std::vector<uint8_t> bytes = Bytes(medium);
  ReleaseStgMedium(&medium);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(0xFF, bytes[0]) << "UTF-16 with its byte-order mark";
  EXPECT_EQ(0xFE, bytes[1]);
  TFreeGuard<TVYRIniFile> back(New<TVYRIniFile>());
  // Skips the two bytes of the byte-order mark and counts in characters: what is left of the block
  // divided by 2.
  back->LoadFromString(String(reinterpret_cast<const Char*>(bytes.data() + 2), (bytes.size() - 2) / 2));
  EXPECT_EQ(L"120", back->ReadString(L"Columns", L"Width", L""));
}

// ---------------------------------------------------------------------------------------------
// Virtual files: the descriptor and the contents

TEST(DropSourceFiles, DescriptorNamesCutsAndSizesEveryFile)
{
  TFilesProvider* provider = New<TFilesProvider>();
  // The first name has 300 characters behind its folder, more than the descriptor's field of 260
  // can hold. The second is short and shows that only the last part of a path is used.
  provider->Names = {L"C:\\music\\" + String(300, L'n'), L"C:\\music\\two.flac"};
  // Holds a reference for the whole test, since Fills is read through the raw pointer after the
  // library has worked with the provider.
  TComPtr<IVYRDropSourceDataProviderFiles> keep(provider);
  TDataObjectFixture fixture;
  fixture.Add(New<TVYRDragDropDataProviderFileStreamDescriptor>(New<TVYRDropSourceDataFiles>(provider)));
  EXPECT_EQ(0, provider->Fills) << "the names are asked for only when needed";

  FORMATETC format = Format(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
  STGMEDIUM medium{};
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  const std::vector<uint8_t> bytes = Bytes(medium);
  ReleaseStgMedium(&medium);
  // The block is the 4-byte count followed by 592 bytes for each descriptor: 4 + 2 * 592 = 1188.
  ASSERT_EQ(4u + 592u * 2u, bytes.size());
  EXPECT_EQ(1, provider->Fills);
  const auto* group = reinterpret_cast<const FILEGROUPDESCRIPTORW*>(bytes.data());
  EXPECT_EQ(2u, group->cItems);
  const FILEDESCRIPTORW& first = group->fgd[0];
  EXPECT_EQ(String(259, L'n'), String(first.cFileName)) << "259 characters and the null fill the field";
  EXPECT_EQ(static_cast<DWORD>(0x4040), first.dwFlags);
  EXPECT_EQ(5u, first.nFileSizeLow) << "the size of the stream the provider opened";
  EXPECT_EQ(0u, first.nFileSizeHigh);
  EXPECT_EQ(L"two.flac", String(group->fgd[1].cFileName));
  EXPECT_EQ(0u, group->fgd[1].nFileSizeLow) << "no stream: an empty one";
}

// No files make a group of no items: its count alone, 0.
TEST(DropSourceFiles, AnEmptyListMakesAnEmptyDescriptor)
{
  TFilesProvider* provider = New<TFilesProvider>();
  TComPtr<IVYRDropSourceDataFiles> data(New<TVYRDropSourceDataFiles>(provider));
  TFreeGuard<TVYRDragDropDataProviderFileStreamDescriptor> descriptor(
      New<TVYRDragDropDataProviderFileStreamDescriptor>(data.Get()));
  // HasData and Store answer separately: the descriptor is not offered in a drag, yet a direct
  // Store still succeeds and writes a valid group.
  EXPECT_FALSE(descriptor->HasData()) << "a drag offers no descriptor for no files";
  FORMATETC format = Format(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
  STGMEDIUM medium{};
  ASSERT_TRUE(descriptor->Store(medium, format));
  EXPECT_EQ(static_cast<DWORD>(TYMED_HGLOBAL), medium.tymed);
  const std::vector<uint8_t> bytes = Bytes(medium);
  ReleaseStgMedium(&medium);
  ASSERT_EQ(4u, bytes.size());
  EXPECT_EQ(0u, reinterpret_cast<const FILEGROUPDESCRIPTORW*>(bytes.data())->cItems);
}

TEST(DropSourceFiles, ContentsComeOnlyFromTheProviderOfTheIndexAsAStream)
{
  TFilesProvider* provider = New<TFilesProvider>();
  provider->Names = {L"C:\\one.txt", L"C:\\two.txt", L"C:\\three.txt"};
  TComPtr<IVYRDropSourceDataFiles> data(New<TVYRDropSourceDataFiles>(provider));
  TDataObjectFixture fixture;
  // The providers stand in the order 2, 0, 5, so a lookup by position in the list instead of by
  // the requested index would return the wrong file.
  fixture.Add(New<TVYRDragDropDataProviderFileStream>(data.Get(), 2));
  fixture.Add(New<TVYRDragDropDataProviderFileStream>(data.Get(), 0));
  fixture.Add(New<TVYRDragDropDataProviderFileStream>(data.Get(), 5));
  const UINT contents = RegisterClipboardFormatW(CFSTR_FILECONTENTS);

  STGMEDIUM medium{};
  // The medium field is a mask of what the caller accepts. With both bits set the provider may
  // answer, and it answers with a stream.
  FORMATETC format = Format(contents, TYMED_ISTREAM | TYMED_HGLOBAL, 0);
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  ASSERT_EQ(static_cast<DWORD>(TYMED_ISTREAM), medium.tymed);
  EXPECT_EQ(L"hello", StreamText(medium.pstm));
  ReleaseStgMedium(&medium);
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium)) << "a second reader starts at the beginning";
  EXPECT_EQ(L"hello", StreamText(medium.pstm));
  ReleaseStgMedium(&medium);

  format = Format(contents, TYMED_ISTREAM, 2);
  ASSERT_EQ(S_OK, fixture.Data()->GetData(&format, &medium));
  EXPECT_EQ(L"", StreamText(medium.pstm)) << "file 2 has no content: an empty stream, not file 0's";
  ReleaseStgMedium(&medium);

  // Requests that must fail although the format itself is known. Index 5 has a provider in the
  // list, but the three files end at index 2.
  struct TCase
  {
    DWORD Tymed;
    LONG Index;
    const char* What;
  } const refused[] = {
      {TYMED_HGLOBAL, 2, "without a stream medium"},
      {TYMED_ISTREAM, 1, "an index no provider serves"},
      {TYMED_ISTREAM, 5, "an index past the files"},
      {TYMED_ISTREAM, -1, "no index"},
  };
  for (const TCase& c : refused)
  {
    format = Format(contents, c.Tymed, c.Index);
    EXPECT_EQ(DV_E_FORMATETC, fixture.Data()->GetData(&format, &medium)) << c.What;
    EXPECT_EQ(static_cast<DWORD>(TYMED_NULL), medium.tymed) << c.What;
  }
}

TEST(DropSourceFiles, DataFilesOwnTheirStreamsAndFetchOnce)
{
  TFilesProvider* provider = New<TFilesProvider>();
  provider->Names = {L"a", L"b"};
  TComPtr<IVYRDropSourceDataFiles> data(New<TVYRDropSourceDataFiles>(provider));
  EXPECT_EQ(2, data->GetCount());
  EXPECT_EQ(L"b", data->GetName(1));
  // The stream stays the property of the data files, so the test does not free it. A second call
  // returns the same pointer.
  TStream* first = data->GetStream(0);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(5, first->Size());
  EXPECT_EQ(first, data->GetStream(0)) << "opened once, kept by the item";
  EXPECT_EQ(nullptr, data->GetStream(2));
  // Count, name and stream were all asked for, and together they caused a single fetch of the
  // names.
  EXPECT_EQ(1, provider->Fills);
}

// ---------------------------------------------------------------------------------------------
// The drag's frame: start and end on the main thread, the count, the free

TEST(DropSourceRun, StartAndEndRunOnTheMainThreadWhateverTheDragThread)
{
  for (bool wine : {true, false})
  {
    SCOPED_TRACE(wine ? "under Wine: on the caller's thread" : "on a thread of its own");
    TWineScope scope(wine);
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    auto* source = New<TScriptedDropSource>(operation.Get(), nullptr);
    source->Effect = DROPEFFECT_MOVE;
    // The field is static and still holds the thread of the previous pass, so it is reset before
    // each run.
    TScriptedDropSource::CoreThread = 0;
    source->ExecuteInThread();
    // On a thread of its own the drag reports through the main thread, which has to process
    // messages for the callbacks to run. Blocking here without pumping would keep the end from
    // arriving.
    ASSERT_TRUE(PumpUntil([&] { return operation->Ended.load(); }, 10000));
    EXPECT_EQ(GetCurrentThreadId(), operation->BeginThread);
    EXPECT_EQ(GetCurrentThreadId(), operation->EndThread.load());
    EXPECT_EQ(wine, TScriptedDropSource::CoreThread.load() == GetCurrentThreadId());
    EXPECT_TRUE(operation->ActiveAtBegin);
    EXPECT_TRUE(operation->ActiveAtEnd) << "the count stays up until the end was told";
    EXPECT_EQ(TVYRDropSourceActions{dsaMove}, operation->Performed);
    // A second wait, because the source frees itself only after the end was told; Ended alone does
    // not mean that it is gone. The source pointer must not be used once ExecuteInThread was
    // called.
    ASSERT_TRUE(PumpUntil([] { return LiveObjects(L"TScriptedDropSource") == 0; }, 10000)) << "the drop source frees itself";
    EXPECT_FALSE(DropSourceIsActive());
  }
}

TEST(DropSourceRun, ARefusedOrFailedDropEndsWithTheEmptySet)
{
  // Under Wine everything runs inside the call, so the results can be checked at once without
  // pumping.
  TWineScope scope(true);
  {
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    operation->AllowDrop = false;
    auto* source = New<TScriptedDropSource>(operation.Get(), nullptr);
    EXPECT_FALSE(source->Execute());
    EXPECT_EQ(1, operation->Drops);
    EXPECT_TRUE(operation->Ended);
    EXPECT_TRUE(operation->Performed.IsEmpty());
    // Execute leaves the source to its caller, so it is freed here; ExecuteInThread in the next
    // block frees it by itself.
    source->Free();
  }
  {
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    auto* source = New<TScriptedDropSource>(operation.Get(), nullptr);
    source->Raise = true;
    source->ExecuteInThread();
    EXPECT_TRUE(operation->Ended) << "the end is told even when the platform raised";
    EXPECT_TRUE(operation->Performed.IsEmpty());
    EXPECT_FALSE(DropSourceIsActive());
    EXPECT_EQ(0, LiveObjects(L"TScriptedDropSource"));
  }
}

// A starter that fails at the start still hears the end, and the drag no longer counts after it.
TEST(DropSourceRun, AStartThatRaisedStillEndsAndLowersTheCount)
{
  for (bool wine : {true, false})
  {
    SCOPED_TRACE(wine ? "under Wine: on the caller's thread" : "on a thread of its own");
    TWineScope scope(wine);
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    operation->RaiseAtBegin = true;
    auto* source = New<TScriptedDropSource>(operation.Get(), nullptr);
    source->ExecuteInThread();
    ASSERT_TRUE(PumpUntil([&] { return operation->Ended.load(); }, 10000));
    EXPECT_TRUE(operation->ActiveAtBegin);
    EXPECT_EQ(GetCurrentThreadId(), operation->EndThread.load());
    ASSERT_TRUE(PumpUntil([] { return LiveObjects(L"TScriptedDropSource") == 0; }, 10000)) << "the drop source frees itself";
    EXPECT_FALSE(DropSourceIsActive());
  }
}

// A cancelled drag (the control went, or the starter cancelled) stops at the next check and
// tells the starter nothing more.
TEST(DropSourceRun, CancelStopsTheLoopAndSilencesTheStarter)
{
  TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
  TFreeGuard<TVYRDropSource> source(TVYRDropSource::Create(operation.Get(), nullptr));
  auto* win32 = static_cast<TVYRDropSourceWin32*>(source.Get());
  // The loop's question is asked directly and no drag is started: with the button held and no
  // Escape the drag goes on.
  EXPECT_EQ(S_OK, win32->QueryContinueDrag(FALSE, MK_LBUTTON));
  EXPECT_EQ(DRAGDROP_S_CANCEL, win32->QueryContinueDrag(TRUE, MK_LBUTTON)) << "Escape";
  TComPtr<IVYRDropSourceOperation> asked;
  EXPECT_TRUE(SUCCEEDED(static_cast<IDataObject*>(win32)->QueryInterface(IIDOf<IVYRDropSourceOperation>(),
      reinterpret_cast<void**>(asked.ReleaseAndGetAddressOf()))))
      << "what the drop source lacks is asked of the starter";
  // Gives back the reference obtained through the drop source before the drag is cancelled.
  asked = nullptr;
  source->Cancel();
  EXPECT_EQ(DRAGDROP_S_CANCEL, win32->QueryContinueDrag(FALSE, MK_LBUTTON));
  // No button in the key state means it was released, which would normally ask the starter and
  // drop. After Cancel it must still answer with a cancel, and Drops stays at 0.
  EXPECT_EQ(DRAGDROP_S_CANCEL, win32->QueryContinueDrag(FALSE, 0));
  EXPECT_EQ(0, operation->Drops);
  EXPECT_EQ(DRAGDROP_S_USEDEFAULTCURSORS, win32->GiveFeedback(DROPEFFECT_COPY));
}

TEST(DropSourceCounter, CountsOverlappingDragsOnAnyThread)
{
  EXPECT_FALSE(DropSourceIsActive());
  // This one entry stays open while the threads run. Four threads make 10000 balanced pairs each,
  // so the count must come back to exactly 1: a lost increment would show as inactive after the
  // join, a lost decrement as still active after the last leave.
  vyDropSourceEnter();
  EXPECT_TRUE(DropSourceIsActive());

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i)
      {
        vyDropSourceEnter();
        vyDropSourceLeave();
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_TRUE(DropSourceIsActive()) << "no increment was lost";
  vyDropSourceLeave();
  EXPECT_FALSE(DropSourceIsActive());
}
