#include "TestUtils.h"
#include "System.Classes.h"
#include "System.Init.h"
#include "System.Types.h"

#include <atomic>
#include <thread>

namespace
{
struct IProbe : IUnknown
{
  virtual int STDMETHODCALLTYPE Value() = 0;
};
} // namespace
VYR_DECLARE_IID(IProbe, 0x5d2c8a10, 0x1111, 0x4a4a, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01)

namespace
{
class TProbe : public TInterfacedObject, public IProbe
{
  VYR_CLASS(TProbe, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IProbe)
  VYR_INTERFACES_END
public:
  explicit TProbe(int* ADestroyed) : FDestroyed(ADestroyed)
  {
    // A reference taken and dropped inside the constructor must not free the object.
    TComPtr<IProbe> self(static_cast<IProbe*>(this));
  }
  ~TProbe() override { ++*FDestroyed; }
  int STDMETHODCALLTYPE Value() override { return 42; }

private:
  int* FDestroyed;
};
} // namespace
VYR_IMPLEMENT_CLASS(TProbe, TInterfacedObject)

TEST(ObjectModel, MetaclassNamesAndInheritance)
{
  EXPECT_EQ(L"TComponent", TComponent::StaticClassName());
  EXPECT_TRUE(TComponent::StaticClass()->InheritsFrom(TPersistent::StaticClass()));
  EXPECT_TRUE(TComponent::StaticClass()->InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TPersistent::StaticClass()->InheritsFrom(TComponent::StaticClass()));
  EListError e(L"x");
  EXPECT_EQ(L"EListError", e.ClassName());
  EXPECT_EQ(Exception::StaticClass(), e.ClassParent());
}

TEST(ObjectModel, CountedObjectLivesWhileReferenced)
{
  int destroyed = 0;
  {
    TComPtr<IProbe> p(New<TProbe>(&destroyed));
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(42, p->Value());
    TComPtr<IUnknown> unk;
    ASSERT_TRUE(Supports(p, unk));
    TComPtr<IReadWriteSync> none;
    EXPECT_FALSE(Supports(p, none));
    EXPECT_FALSE(none);
  }
  EXPECT_EQ(1, destroyed);
}

TEST(ObjectModel, FreeingReferencedCountedObjectRaisesBeforeDestructors)
{
  int destroyed = 0;
  TProbe* obj = New<TProbe>(&destroyed);
  obj->AddRef();
  ExpectRaises<EInvalidPointer>([&] { obj->Free(); }, L"Invalid pointer operation");
  EXPECT_EQ(0, destroyed);
  obj->Release();
  EXPECT_EQ(1, destroyed);
}

TEST(ObjectModel, TypeTableListsTheModuleClasses)
{
  bool foundComponent = false;
  for (int32_t i = 0; i < ModuleTypeCount(); ++i)
    if (ModuleType(i) == TComponent::StaticClass())
      foundComponent = true;
  EXPECT_TRUE(foundComponent);
  EXPECT_GT(ModuleTypeCount(), 20);
}

TEST(ObjectModel, ClassRegistryFindsByNameIgnoringCase)
{
  RegisterClass(TComponent::StaticClass());
  EXPECT_EQ(TComponent::StaticClass(), GetClass(L"tcomponent"));
  EXPECT_EQ(nullptr, GetClass(L"TNoSuchClass"));
  ExpectRaises<EClassNotFound>([] { FindClass(L"TNoSuchClass"); }, L"Class TNoSuchClass not found");
  TComponent* c = CreateComponent(GetClass(L"TComponent"), nullptr);
  EXPECT_EQ(L"TComponent", c->ClassName());
  c->Free();
  UnRegisterClass(TComponent::StaticClass());
}

TEST(Format, Specifiers)
{
  TFormatSettings fs = TFormatSettings::Invariant();
  struct Case
  {
    String Fmt;
    std::vector<TVarRec> Args;
    String Expected;
  };
  std::vector<Case> cases = {
      {L"Argument out of range [%d-%d] in %d", {2, 5, 6}, L"Argument out of range [2-5] in 6"},
      {L"%s=%5d|%-4s|", {L"a", 42, L"b"}, L"a=   42|b   |"},
      {L"%x %.4x %.3d", {255, 10, 7}, L"FF 000A 007"},
      {L"%.2f %.1n %g", {3.14159, 1234567.26, 0.5}, L"3.14 1,234,567.3 0.5"},
      {L"%.1f %.0f %.2f", {0.25, 2.5, -0.125}, L"0.3 3 -0.13"},
      {L"%1:s %0:s", {L"a", L"b"}, L"b a"},
      {L"100%%", {}, L"100%"},
      {L"%*d", {4, 7}, L"   7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(FormatArgs(c.Fmt, c.Args.data(), c.Args.size(), fs))) << U8(c.Fmt);
  ExpectRaises<EConvertError>([&] { Format(L"%d", {L"text"}, fs); }, L"Format '%d' invalid or incompatible with argument");
  ExpectRaises<EConvertError>([&] { Format(L"%d %d", {1}, fs); }, L"Format '%d %d' invalid or incompatible with argument");
}

TEST(Format, HugeWidthsAndPrecisionsAreRejectedNotOverflowed)
{
  TFormatSettings fs = TFormatSettings::Invariant();
  struct Case
  {
    String Fmt;
    std::vector<TVarRec> Args;
  };
  // Numbers past 32 bits used to wrap into small or negative ones; numbers that fit asked for
  // gigabytes of padding.
  std::vector<Case> cases = {
      {L"%4294967297d", {5}},
      {L"%.4294967298d", {5}},
      {L"%-4294967303s", {L"a"}},
      {L"%99999999999999999999d", {5}},
      {L"%*d", {4294967300LL, 7}},
      {L"%.*x", {static_cast<unsigned long long>(-1), 7}},
      {L"%*d", {-4294967296LL, 7}},
      {L"%*d", {L"4", 7}},
      {L"%2000000000d", {5}},
      {L"%.2147483647x", {5}},
      {L"%*s", {2147483647, L"a"}},
      {L"%1048577d", {5}},
  };
  for (const auto& c : cases)
    ExpectRaises<EConvertError>([&] { FormatArgs(c.Fmt, c.Args.data(), c.Args.size(), fs); },
        L"Format '" + c.Fmt + L"' invalid or incompatible with argument");
  // Large but sane widths still pad.
  EXPECT_EQ(1048576u, Format(L"%1048576d", {5}, fs).size());
  EXPECT_EQ(L"0000000005", Format(L"%.*d", {10, 5}, fs));
}

TEST(Sets, ValuesOutsideTheRangeAreNeitherMembersNorWritten)
{
  enum class E
  {
    First = 0,
    Ninth = 9,
  };
  using TSmall = TSet<E, 10>;
  // Words on both sides of the set show a write that misses it.
  struct TGuarded
  {
    uint64_t Before = 0;
    TSet<E, 64> Set;
    uint64_t After = 0;
  };
  std::vector<int> outside = {64, 100, 127, -1, -63, -64, -100};

  TGuarded g;
  for (volatile int v : outside)
  {
    g.Set.Include(static_cast<E>(v));
    EXPECT_FALSE(g.Set.Contains(static_cast<E>(v))) << v;
  }
  EXPECT_TRUE(g.Set.IsEmpty());
  EXPECT_EQ(0u, g.Before);
  EXPECT_EQ(0u, g.After);

  g.Before = g.After = ~uint64_t(0);
  for (int v = 0; v < 64; ++v)
    g.Set.Include(static_cast<E>(v));
  for (volatile int v : outside)
    g.Set.Exclude(static_cast<E>(v));
  for (int v = 0; v < 64; ++v)
    EXPECT_TRUE(g.Set.Contains(static_cast<E>(v))) << v;
  EXPECT_EQ(~uint64_t(0), g.Before);
  EXPECT_EQ(~uint64_t(0), g.After);

  // Past the size, but still inside the set's word: the set must not change either.
  TSmall small{E::First, E::Ninth};
  for (volatile int v : {10, 11, 63})
    small.Include(static_cast<E>(v));
  EXPECT_EQ(TSmall({E::First, E::Ninth}), small);
  small.Exclude(E::Ninth);
  EXPECT_EQ(TSmall({E::First}), small);
}

namespace
{
// One thread that holds a read lock and then asks to write.
struct TUpgradingReader
{
  IReadWriteSync* Sync = nullptr;
  HANDLE Reading = nullptr; // set once the read lock is held
  HANDLE Go = nullptr;      // the test lets both readers ask to write at once
  LONG* Writers = nullptr;  // threads inside the write lock right now
  bool Result = false;
  bool Overlapped = false;

  static DWORD WINAPI Run(void* AParam)
  {
    auto* self = static_cast<TUpgradingReader*>(AParam);
    self->Sync->BeginRead();
    SetEvent(self->Reading);
    WaitForSingleObject(self->Go, INFINITE);
    self->Result = self->Sync->BeginWrite();
    if (InterlockedIncrement(self->Writers) != 1)
      self->Overlapped = true;
    Sleep(20);
    InterlockedDecrement(self->Writers);
    self->Sync->EndWrite();
    self->Sync->EndRead();
    return 0;
  }
};
} // namespace

TEST(ReadWriteSync, TwoReadersAskingToWriteTakeTurns)
{
  IReadWriteSync* sync = New<TMultiReadExclusiveWriteSynchronizer>();
  sync->AddRef();
  // Heap state, so that threads left hanging by a failure never touch a dead stack.
  auto* writers = new LONG(0);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* readers = new TUpgradingReader[2];
  HANDLE threads[2];
  HANDLE reading[2];
  for (int i = 0; i < 2; ++i)
  {
    reading[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    readers[i].Sync = sync;
    readers[i].Reading = reading[i];
    readers[i].Go = go;
    readers[i].Writers = writers;
    threads[i] = CreateThread(nullptr, 0, &TUpgradingReader::Run, &readers[i], 0, nullptr);
    ASSERT_NE(nullptr, threads[i]);
  }
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, reading, TRUE, 5000));
  SetEvent(go);
  if (WaitForMultipleObjects(2, threads, TRUE, 5000) != WAIT_OBJECT_0)
  {
    // Deadlocked: the threads, the synchroniser and their state are left as they are.
    FAIL() << "the two upgrading readers wait for each other";
  }
  // The first upgrade kept its read lock; the second gave its up and saw the first write.
  EXPECT_NE(readers[0].Result, readers[1].Result);
  EXPECT_FALSE(readers[0].Overlapped || readers[1].Overlapped);
  for (int i = 0; i < 2; ++i)
  {
    CloseHandle(threads[i]);
    CloseHandle(reading[i]);
  }
  CloseHandle(go);
  delete[] readers;
  delete writers;

  // Everything was given back: a new writer gets in at once, with nothing in between.
  EXPECT_TRUE(sync->BeginWrite());
  sync->EndWrite();
  sync->BeginRead();
  EXPECT_TRUE(sync->BeginWrite());
  sync->EndWrite();
  sync->EndRead();
  sync->Release();
}

TEST(Errors, OSErrorCarriesSystemText)
{
  SetLastError(ERROR_FILE_NOT_FOUND);
  try
  {
    RaiseLastOSError();
    FAIL();
  }
  catch (const EOSError& e)
  {
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), e.ErrorCode());
    EXPECT_NE(String::npos, e.Message().find(SysErrorMessage(ERROR_FILE_NOT_FOUND)));
    EXPECT_FALSE(SysErrorMessage(ERROR_FILE_NOT_FOUND).empty());
  }
}

// ---------------------------------------------------------------------------------------------
// File dates and folders

TEST(FileDatesAndFolders, DosDatesConvertBothWaysWithinTheirRange)
{
  // 17 May 2020 13:45:22, packed: years from 1980, month, day | hours, minutes, seconds / 2.
  const TDateTime may2020 = 43968 + (13 * 3600 + 45 * 60 + 22) / 86400.0;
  EXPECT_EQ(0x50B16DAB, DateTimeToFileDate(may2020));
  EXPECT_NEAR(may2020, FileDateToDateTime(0x50B16DAB), 0.5 / 86400000);
  // Odd seconds fall to the even second below.
  EXPECT_EQ(0x50B16DAB, DateTimeToFileDate(may2020 + 1 / 86400.0));
  // The first and the last moment a DOS date holds.
  EXPECT_EQ(0x00210000, DateTimeToFileDate(29221));
  EXPECT_EQ(29221, FileDateToDateTime(0x00210000));
  const TDateTime last = 75971 + (23 * 3600 + 59 * 60 + 58) / 86400.0;
  EXPECT_NEAR(last, FileDateToDateTime(DateTimeToFileDate(last)), 0.5 / 86400000);
  for (TDateTime outside : {29221 - 1 / 86400.0, 75972.0, 0.0, -5.0, 1e300})
    EXPECT_EQ(0, DateTimeToFileDate(outside)) << outside;
  // Month 0, day 31 of February, second 62.
  for (int32_t invalid : {0x00010000, 0x005F0000, 0x0021001F, 0})
    ExpectRaises<EConvertError>([&] { FileDateToDateTime(invalid); }, L"Invalid argument to date encode");
}

TEST(FileDatesAndFolders, ForceDirectoriesCreatesEveryMissingParent)
{
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const String root = String(temp) + L"quvo-force-" + IntToStr(GetCurrentProcessId()) + L"-" + IntToStr(GetTickCount64());
  const String plain = root + L"\\a\\b\\c\\";
  const String prefixed = L"\\\\?\\" + root + L"\\p\\" + String(120, L'q') + L"\\" + String(120, L'r');
  const String blocked = root + L"\\file.txt\\below";
  auto isFolder = [](const String& AName) {
    DWORD attr = GetFileAttributesW(AName.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  };

  EXPECT_TRUE(ForceDirectories(plain));
  EXPECT_TRUE(isFolder(root + L"\\a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(plain)) << "existing folders are fine";
  EXPECT_TRUE(ForceDirectories(prefixed));
  EXPECT_TRUE(isFolder(prefixed));
  HANDLE h = CreateFileW((root + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_FALSE(ForceDirectories(blocked));
  ExpectRaises<EInOutError>([] { ForceDirectories(String()); }, L"Unable to create directory");

  // A folder's date can be set like a file's.
  EXPECT_EQ(0, FileSetDate(root + L"\\a", 0x50B16DAB));
  EXPECT_NE(0, FileSetDate(root + L"\\missing", 0x50B16DAB));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW((root + L"\\a").c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  WORD dosDate, dosTime;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToDosDateTime(&local, &dosDate, &dosTime);
  EXPECT_EQ(0x50B16DAB, static_cast<int32_t>(MAKELONG(dosTime, dosDate)));

  DeleteFileW((root + L"\\file.txt").c_str());
  RemoveDirectoryW(prefixed.c_str());
  RemoveDirectoryW((L"\\\\?\\" + root + L"\\p\\" + String(120, L'q')).c_str());
  RemoveDirectoryW((root + L"\\p").c_str());
  for (const wchar_t* sub : {L"\\a\\b\\c", L"\\a\\b", L"\\a", L""})
    RemoveDirectoryW((root + sub).c_str());
  EXPECT_FALSE(isFolder(root));
}

TEST(OSVersion, ProductNames)
{
  struct
  {
    uint32_t Major, Minor, Build;
    bool Server;
    const wchar_t* Name;
  } cases[] = {
      {10, 0, 22631, false, L"Windows 11"},
      {10, 0, 22000, false, L"Windows 11"},
      {10, 0, 21999, false, L"Windows 10"},
      {6, 3, 9600, false, L"Windows 8.1"},
      {6, 2, 9200, false, L"Windows 8"},
      {6, 1, 7601, false, L"Windows 7"},
      {6, 0, 6002, false, L"Windows Vista"},
      {10, 0, 20348, true, L"Windows Server 2022"},
      {10, 0, 17763, true, L"Windows Server 2019"},
      {10, 0, 14393, true, L"Windows Server 2016"},
      {6, 3, 9600, true, L"Windows Server 2012 R2"},
      {6, 1, 7601, true, L"Windows Server 2008 R2"},
      {4, 0, 1381, false, L"Windows"},
  };
  for (const auto& c : cases)
  {
    TOSVersion v;
    v.Major = c.Major;
    v.Minor = c.Minor;
    v.Build = c.Build;
    v.Server = c.Server;
    EXPECT_EQ(U8(c.Name), U8(v.Name())) << c.Major << "." << c.Minor << "." << c.Build;
  }
}

TEST(OSVersion, RunningSystemIsTheKernelsAnswer)
{
  // The test prefix is pinned to Windows 10 (10.0.18362); a program without a manifest would be
  // told 6.2 by GetVersionEx.
  TOSVersion os = TOSVersion::Current();
  EXPECT_EQ(10u, os.Major);
  EXPECT_EQ(0u, os.Minor);
  EXPECT_GT(os.Build, 10000u);
  EXPECT_FALSE(os.Server);
  EXPECT_EQ(L"Windows 10", os.Name());
}

namespace
{
// Counts its frees. One made refusing raises from its first Free, as a step that must fail on
// destroy does, and stays alive; a second Free frees it.
class TGuardedObject : public TObject
{
public:
  TGuardedObject(int* AFreed, bool ARefuse) : FFreed(AFreed), FRefuse(ARefuse) {}
  ~TGuardedObject() override { ++*FFreed; }
  void BeforeDestruction() override
  {
    if (FRefuse)
    {
      FRefuse = false;
      throw EInvalidOperation(L"cannot free");
    }
  }

private:
  int* FFreed;
  bool FRefuse;
};

// Takes BeginUpdate and EndUpdate down in a log; either may be told to raise.
struct TUpdateLog
{
  String Log;
  bool FailBegin = false;
  bool FailEnd = false;
  void BeginUpdate()
  {
    if (FailBegin)
      throw Exception(L"begin failed");
    Log += L"B";
  }
  void EndUpdate()
  {
    Log += L"E";
    if (FailEnd)
      throw Exception(L"end failed");
  }
};

// Collects what reaches the application's exception handler while it lives.
struct THandledErrors
{
  static inline std::vector<String> Messages;
  TExceptionHandler FOld;
  THandledErrors() : FOld(ApplicationHandleException)
  {
    Messages.clear();
    ApplicationHandleException = [](TObject*, const Exception& E) { Messages.push_back(E.Message()); };
  }
  ~THandledErrors() { ApplicationHandleException = FOld; }
};

// Runs a scope; the message of the exception that left it, empty when none did.
template <class F>
std::string Outcome(F&& AScope)
{
  try
  {
    AScope();
  }
  catch (const Exception& e)
  {
    return U8(e.Message());
  }
  return std::string();
}
} // namespace

TEST(Guards, FreeGuardFreesOnEveryLeaveUnlessReleased)
{
  struct
  {
    const char* Name;
    bool Raise, Release;
    int Freed;
  } cases[] = {
      {"normal leave", false, false, 1},
      {"left by an exception", true, false, 1},
      {"released", false, true, 0},
      {"released, then an exception", true, true, 0},
  };
  for (const auto& c : cases)
  {
    int freed = 0;
    auto* obj = New<TGuardedObject>(&freed, false);
    std::string error = Outcome([&] {
      TFreeGuard<TGuardedObject> guard(obj);
      if (c.Release)
      {
        EXPECT_EQ(obj, guard.Release());
      }
      if (c.Raise)
        throw EListError(L"scope failed");
    });
    EXPECT_EQ(c.Raise ? "scope failed" : "", error) << c.Name;
    EXPECT_EQ(c.Freed, freed) << c.Name;
    if (!c.Freed)
      obj->Free();
  }
}

// The undo step's own error: a scope left normally raises it; a scope left by an exception
// passes that first exception on and hands the second to the application's handler.
TEST(Guards, FreeThatRaisesOnLeave)
{
  struct
  {
    const char* Name;
    bool Raise;
    const char* Caught;
    std::vector<String> Handled;
  } cases[] = {
      {"normal leave", false, "cannot free", {}},
      {"left by an exception", true, "scope failed", {L"cannot free"}},
  };
  for (const auto& c : cases)
  {
    THandledErrors handled;
    int freed = 0;
    auto* obj = New<TGuardedObject>(&freed, true);
    std::string error = Outcome([&] {
      TFreeGuard<TGuardedObject> guard(obj);
      if (c.Raise)
        throw EListError(L"scope failed");
    });
    EXPECT_EQ(c.Caught, error) << c.Name;
    EXPECT_EQ(c.Handled, THandledErrors::Messages) << c.Name;
    EXPECT_EQ(0, freed) << c.Name;
    obj->Free();
    EXPECT_EQ(1, freed) << c.Name;
  }
}

// A guard is left normally when no exception came up since it was made, even one made by an
// undo step while another exception unwinds: its step's error then stops that undo step too.
TEST(Guards, GuardMadeWhileUnwindingRaisesIntoItsUndoStep)
{
  THandledErrors handled;
  int freed = 0;
  auto* obj = New<TGuardedObject>(&freed, true);
  bool undoWentOn = false;
  std::string error = Outcome([&] {
    TLeaveGuard undo([&] {
      {
        TFreeGuard<TGuardedObject> inner(obj);
      }
      undoWentOn = true;
    });
    throw EListError(L"scope failed");
  });
  EXPECT_EQ("scope failed", error);
  EXPECT_FALSE(undoWentOn);
  EXPECT_EQ(std::vector<String>{L"cannot free"}, THandledErrors::Messages);
  obj->Free();
  EXPECT_EQ(1, freed);
}

TEST(Guards, UpdateGuardPairsBeginAndEndUpdate)
{
  struct
  {
    const char* Name;
    bool FailBegin, Raise, FailEnd;
    const wchar_t* Log; // B: BeginUpdate, W: the scope's work, E: EndUpdate
    const char* Caught;
  } cases[] = {
      {"normal leave", false, false, false, L"BWE", ""},
      {"left by an exception", false, true, false, L"BWE", "work failed"},
      // Nothing was begun, so nothing is ended, and the scope never runs.
      {"BeginUpdate raises", true, false, false, L"", "begin failed"},
      {"EndUpdate raises", false, false, true, L"BWE", "end failed"},
  };
  for (const auto& c : cases)
  {
    TUpdateLog target;
    target.FailBegin = c.FailBegin;
    target.FailEnd = c.FailEnd;
    std::string error = Outcome([&] {
      TUpdateGuard update(&target);
      target.Log += L"W";
      if (c.Raise)
        throw EListError(L"work failed");
    });
    EXPECT_EQ(U8(c.Log), U8(target.Log)) << c.Name;
    EXPECT_EQ(c.Caught, error) << c.Name;
  }
}

TEST(Guards, LeaveGuardsRunInReverseUnlessDismissed)
{
  for (bool raise : {false, true})
  {
    String log;
    std::string error = Outcome([&] {
      TLeaveGuard first([&] { log += L"1"; });
      TLeaveGuard dismissed([&] { log += L"x"; });
      TLeaveGuard last([&] { log += L"2"; });
      dismissed.Dismiss();
      if (raise)
        throw EListError(L"scope failed");
    });
    EXPECT_EQ("21", U8(log)) << (raise ? "left by an exception" : "normal leave");
    EXPECT_EQ(raise ? "scope failed" : "", error);
  }
}

TEST(Guards, FailureGuardRollsBackOnlyWhenAnExceptionLeavesItsScope)
{
  struct
  {
    const char* Name;
    bool Raise, Dismiss;
    bool RolledBack;
  } cases[] = {
      {"normal leave", false, false, false},
      {"left by an exception", true, false, true},
      {"dismissed, then an exception", true, true, false},
  };
  for (const auto& c : cases)
  {
    bool rolledBack = false;
    std::string error = Outcome([&] {
      TFailureGuard rollback([&] { rolledBack = true; });
      if (c.Dismiss)
        rollback.Dismiss();
      if (c.Raise)
        throw EListError(L"scope failed");
    });
    EXPECT_EQ(c.Raise ? "scope failed" : "", error) << c.Name;
    EXPECT_EQ(c.RolledBack, rolledBack) << c.Name;
  }
}

namespace
{
// Its destructor runs two scopes, each with a failure guard, while the exception that destroys
// it unwinds: one scope ends normally, the other by an exception of its own that the destructor
// catches.
struct TRollsBackWhileDestroyed
{
  bool* CleanScopeRolledBack;
  bool* FailedScopeRolledBack;
  ~TRollsBackWhileDestroyed()
  {
    {
      TFailureGuard rollback([this] { *CleanScopeRolledBack = true; });
    }
    try
    {
      TFailureGuard rollback([this] { *FailedScopeRolledBack = true; });
      throw EListError(L"inner scope failed");
    }
    catch (const EListError&)
    {
    }
  }
};
} // namespace

// A guard made while another exception unwinds judges its own scope only.
TEST(Guards, FailureGuardMadeWhileUnwindingJudgesItsOwnScope)
{
  bool cleanRolledBack = false, failedRolledBack = false;
  std::string error = Outcome([&] {
    TRollsBackWhileDestroyed destroyedByUnwinding{&cleanRolledBack, &failedRolledBack};
    throw EListError(L"scope failed");
  });
  EXPECT_EQ("scope failed", error);
  EXPECT_FALSE(cleanRolledBack);
  EXPECT_TRUE(failedRolledBack);
}

// Each thread judges its own scopes: while an exception unwinds on one thread, the failure
// guards of the others roll back only for their own scopes' failures, and making a guard keeps
// the thread's last error.
TEST(Guards, EachThreadJudgesItsOwnScopes)
{
  // A clean scope and a failing one, each under a failure guard: true when only the failing
  // one rolled back.
  auto judgesRight = [] {
    bool clean = false, failed = false;
    {
      TFailureGuard rollback([&] { clean = true; });
    }
    try
    {
      TFailureGuard rollback([&] { failed = true; });
      throw EListError(L"scope failed");
    }
    catch (const EListError&)
    {
    }
    return !clean && failed;
  };
  std::atomic<bool> unwinding{false}, checked{false}, holderRight{false};
  // This thread holds an exception in flight while the others make their guards.
  struct TWaitsWhileUnwinding
  {
    std::atomic<bool>* Unwinding;
    std::atomic<bool>* Checked;
    std::atomic<bool>* Right;
    bool (*Judge)();
    ~TWaitsWhileUnwinding()
    {
      Right->store(Judge());
      Unwinding->store(true);
      while (!Checked->load())
        std::this_thread::yield();
    }
  };
  std::thread holder([&] {
    try
    {
      TWaitsWhileUnwinding waits{&unwinding, &checked, &holderRight, judgesRight};
      throw EListError(L"held");
    }
    catch (const EListError&)
    {
    }
  });
  while (!unwinding.load())
    std::this_thread::yield();

  std::vector<std::thread> others;
  std::atomic<int> wrong{0};
  for (int32_t t = 0; t < 4; ++t)
    others.emplace_back([&] {
      SetLastError(ERROR_FILE_NOT_FOUND);
      {
        TFailureGuard rollback([] {});
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
          ++wrong;
      }
      if (!judgesRight())
        ++wrong;
    });
  for (std::thread& other : others)
    other.join();
  checked.store(true);
  holder.join();
  EXPECT_TRUE(holderRight.load());
  EXPECT_EQ(0, wrong.load());
}

// A rollback that fails is reported, and the exception that started it goes on through the
// guards made before it, which still roll back.
TEST(Guards, FailureGuardReportsAFailedRollbackAndPassesTheFirstErrorOn)
{
  THandledErrors handled;
  String log;
  std::string error = Outcome([&] {
    TFailureGuard outer([&] { log += L"O"; });
    TFailureGuard inner([&] {
      log += L"I";
      throw EInvalidOperation(L"rollback failed");
    });
    throw EListError(L"scope failed");
  });
  EXPECT_EQ("scope failed", error);
  EXPECT_EQ("IO", U8(log));
  EXPECT_EQ(std::vector<String>{L"rollback failed"}, THandledErrors::Messages);
}

TEST(Rectangles, SplitRectTakesAStripBySizeOrByFraction)
{
  const TRect r(10, 20, 60, 40); // 50 x 20
  struct TCase
  {
    TSplitRectType Type;
    double Percent;
    TRect Expected;
  };
  const TCase byFraction[] = {
      {srLeft, 0.5, TRect(10, 20, 35, 40)},
      {srRight, 0.2, TRect(50, 20, 60, 40)},
      {srTop, 0.25, TRect(10, 20, 60, 25)},
      {srBottom, 1.0, TRect(10, 20, 60, 40)},
      {srLeft, 0.0, TRect(10, 20, 10, 40)},
      // A single-precision fraction a hair below 14 pixels still takes them.
      {srLeft, 1.4f / 5, TRect(10, 20, 24, 40)},
  };
  for (const TCase& c : byFraction)
    EXPECT_EQ(c.Expected, SplitRect(r, c.Type, c.Percent)) << int(c.Type) << " " << c.Percent;
  EXPECT_EQ(TRect(10, 20, 17, 40), SplitRect(r, srLeft, 7));
  EXPECT_EQ(TRect(10, 37, 60, 40), SplitRect(r, srBottom, 3));
}
