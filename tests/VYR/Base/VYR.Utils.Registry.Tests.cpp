/*
 * Checks the vyReg functions against the live registry of the current user. The fixture creates a
 * fresh key before a test and removes it afterwards, so the tests share no stored state. Values
 * and expectations are largely set up or read back through the plain Win32 calls, which keeps an
 * error in a helper from hiding itself behind another helper. The tests go from typed reads and
 * writes through opening, deleting and enumerating keys to the results for a null key.
 */
#include "TestUtils.h"
#include "VYR.Utils.Registry.h"

#include <algorithm>
#include <vector>

namespace
{
// A key of the test's own under HKCU, removed with everything below it afterwards.
class RegistryTest : public ::testing::Test
{
protected:
  // The process ID and the tick count make the path differ between runs, so test processes running
  // side by side do not meet in one key. A failed ASSERT here keeps the test body from running.
  void SetUp() override
  {
    FPath = L"Software\\QUVO.Tests\\Registry-" + IntToStr(GetCurrentProcessId()) + L"-" + IntToStr(GetTickCount64());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, FPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey, nullptr));
  }
  // The handle is closed first, because Windows only marks a key for deletion while a handle to it
  // is open. Results are ignored, since RegDeleteTreeW may already have removed the key that
  // RegDeleteKeyW names.
  void TearDown() override
  {
    RegCloseKey(FKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, FPath.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, FPath.c_str());
  }

  // Stores the bytes exactly as given, with ASize in bytes, so a test can create values with a
  // missing terminator or an inner NUL. A failed ASSERT leaves only this helper; the calling test
  // goes on.
  void SetRaw(const String& AName, DWORD AType, const void* AData, DWORD ASize)
  {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(FKey, AName.c_str(), 0, AType, static_cast<const BYTE*>(AData), ASize));
  }
  // Asks Win32 directly instead of vyRegKeyExists, so the answer does not depend on the code under
  // test. ASubPath is appended as it stands and therefore has to bring its own leading backslash.
  bool Exists(const String& ASubPath)
  {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (FPath + ASubPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }
  // Gives 99 when the key cannot be opened, so a missing key is not mistaken for one that exists
  // without values, which gives 0.
  DWORD ValueCount(const String& ASubPath)
  {
    HKEY key;
    DWORD count = 99;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (FPath + ASubPath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return count;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return count;
  }

  String FPath;
  HKEY FKey = nullptr;
};
} // namespace

TEST_F(RegistryTest, ReadsTakeOnlyTheirOwnTypes)
{
  SetRaw(L"Digit", REG_SZ, L"5", 4);
  // Sizes count bytes of UTF-16 text with its terminator: eight characters and a NUL make 9 units,
  // 18 bytes. The query further down expects the same 18.
  SetRaw(L"Expand", REG_EXPAND_SZ, L"%TEMP%\\x", 18);
  const DWORD seven = 7;
  SetRaw(L"Number", REG_DWORD, &seven, 4);
  const uint8_t blob[] = {1, 2, 0, 255};
  SetRaw(L"Blob", REG_BINARY, blob, 4);
  // Stored without a terminator, and with a NUL inside.
  SetRaw(L"NoEnd", REG_SZ, L"abc", 6);
  SetRaw(L"Inner", REG_SZ, L"ab\0cd", 12);

  EXPECT_EQ(-1, vyRegReadInt(FKey, L"Digit", -1)) << "a REG_SZ holding a digit is no integer";
  EXPECT_EQ(7, vyRegReadInt(FKey, L"Number", -1));
  EXPECT_EQ(-1, vyRegReadInt(FKey, L"Missing", -1));
  EXPECT_EQ(L"5", vyRegReadStr(FKey, L"Digit"));
  EXPECT_EQ(L"%TEMP%\\x", vyRegReadStr(FKey, L"Expand")) << "stays unexpanded";
  EXPECT_EQ(L"abc", vyRegReadStr(FKey, L"NoEnd"));
  EXPECT_EQ(L"ab", vyRegReadStr(FKey, L"Inner"));
  EXPECT_EQ(L"", vyRegReadStr(FKey, L"Number"));
  EXPECT_EQ(L"", vyRegReadStr(FKey, L"Missing"));
  EXPECT_EQ(L"5", vyRegReadStr(HKEY_CURRENT_USER, FPath, L"Digit"));
  EXPECT_EQ(L"", vyRegReadStr(HKEY_CURRENT_USER, FPath + L"\\Missing", L"Digit"));

  // The old content must be replaced on success, and the failing read below must leave the array
  // empty rather than holding the blob from this one.
  TBytes data = {9};
  EXPECT_TRUE(vyRegReadBinary(FKey, L"Blob", data));
  EXPECT_EQ(TBytes({1, 2, 0, 255}), data);
  EXPECT_FALSE(vyRegReadBinary(FKey, L"Digit", data));
  EXPECT_TRUE(data.empty());

  DWORD type = 0, size = 0;
  EXPECT_TRUE(vyRegQueryValue(FKey, L"Expand", type, size));
  EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
  EXPECT_EQ(18u, size);
  EXPECT_TRUE(vyRegValueExists(FKey, L"Blob"));
  EXPECT_FALSE(vyRegValueExists(FKey, L"Missing"));
  uint8_t raw[8] = {};
  // The size goes in as the room in the buffer and comes back as the bytes read, so it has to be
  // set again before the next call.
  DWORD rawSize = sizeof raw;
  EXPECT_TRUE(vyRegReadValue(FKey, L"Blob", raw, rawSize));
  EXPECT_EQ(4u, rawSize);
  EXPECT_EQ(255, raw[3]);
  // Two bytes of room for a four-byte value must fail, not deliver the first half.
  rawSize = 2;
  EXPECT_FALSE(vyRegReadValue(FKey, L"Blob", raw, rawSize)) << "the buffer is too small";
}

TEST_F(RegistryTest, WritesStoreTheSystemTypes)
{
  EXPECT_TRUE(vyRegWriteStr(FKey, L"Empty", L""));
  EXPECT_TRUE(vyRegWriteStr(FKey, L"Text", L"Gr\u00fc\u00dfe"));
  EXPECT_TRUE(vyRegWriteInt(FKey, L"Big", 0xFFFFFFFEu));
  DWORD type = 0, size = 0;
  EXPECT_TRUE(vyRegQueryValue(FKey, L"Empty", type, size));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(2u, size) << "the terminator alone";
  EXPECT_TRUE(vyRegQueryValue(FKey, L"Text", type, size));
  // Five characters and the terminator are 6 units, 12 bytes, so the letters outside ASCII are
  // stored as one UTF-16 unit each.
  EXPECT_EQ(12u, size);
  EXPECT_EQ(L"Gr\u00fc\u00dfe", vyRegReadStr(FKey, L"Text"));
  EXPECT_TRUE(vyRegQueryValue(FKey, L"Big", type, size));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(4u, size);
  // The 32 bits are kept as they are and read back as signed: 0xFFFFFFFE becomes -2.
  EXPECT_EQ(-2, vyRegReadInt(FKey, L"Big", 0));

  // By path: the key is created, the default value is the unnamed one.
  EXPECT_TRUE(vyRegWriteStr(HKEY_CURRENT_USER, FPath + L"\\New\\Deeper", L"Name", L"v"));
  EXPECT_EQ(L"v", vyRegReadStr(HKEY_CURRENT_USER, FPath + L"\\New\\Deeper", L"Name"));
  EXPECT_TRUE(vyRegWriteDefaultStr(HKEY_CURRENT_USER, FPath + L"\\Assoc", L"handler"));
  EXPECT_EQ(L"handler", vyRegReadDefaultStr(HKEY_CURRENT_USER, FPath + L"\\Assoc"));
  wchar_t buffer[16] = {};
  // RegQueryValueW takes this size in bytes, not characters, and reads only a key's unnamed value.
  // That confirms independently where vyRegWriteDefaultStr put the text.
  LONG bufferSize = sizeof buffer;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueW(HKEY_CURRENT_USER, (FPath + L"\\Assoc").c_str(), buffer, &bufferSize));
  EXPECT_EQ(String(L"handler"), buffer);
}

TEST_F(RegistryTest, OpeningWithAndWithoutCreation)
{
  EXPECT_TRUE(vyRegKeyExists(HKEY_CURRENT_USER, FPath));
  EXPECT_FALSE(vyRegKeyExists(HKEY_CURRENT_USER, FPath + L"\\A"));
  // A handle value that is not null shows that a failed open really resets the variable.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_FALSE(vyRegOpenRead(HKEY_CURRENT_USER, FPath + L"\\A", key));
  EXPECT_EQ(nullptr, key);
  // Without the create flag a missing key is a failure, and the check below makes sure that the
  // attempt did not leave the key behind.
  EXPECT_FALSE(vyRegOpenWrite(HKEY_CURRENT_USER, FPath + L"\\A", key, false));
  EXPECT_FALSE(Exists(L"\\A"));
  // Neither A nor B exists yet, so the create flag has to make the levels in between as well.
  ASSERT_TRUE(vyRegOpenWrite(HKEY_CURRENT_USER, FPath + L"\\A\\B", key, true));
  EXPECT_TRUE(vyRegWriteInt(key, L"x", 1));
  vyRegClose(key);
  EXPECT_TRUE(Exists(L"\\A\\B"));

  // A read-only key refuses writes.
  ASSERT_TRUE(vyRegOpenRead(HKEY_CURRENT_USER, FPath + L"\\A\\B", key));
  EXPECT_EQ(1, vyRegReadInt(key, L"x", 0));
  EXPECT_FALSE(vyRegWriteInt(key, L"y", 1));
  vyRegClose(key);
}

TEST_F(RegistryTest, DeletingValuesAndTrees)
{
  // A missing key is created, empty, and the answer is false.
  EXPECT_FALSE(vyRegDeleteValue(HKEY_CURRENT_USER, FPath + L"\\Missing", L"Name"));
  EXPECT_TRUE(Exists(L"\\Missing"));
  EXPECT_EQ(0u, ValueCount(L"\\Missing"));
  SetRaw(L"Gone", REG_SZ, L"", 2);
  EXPECT_TRUE(vyRegDeleteValue(HKEY_CURRENT_USER, FPath, L"Gone"));
  EXPECT_FALSE(vyRegValueExists(FKey, L"Gone"));
  EXPECT_FALSE(vyRegDeleteValue(FKey, L"Gone"));

  // Three levels. Subkey names are read into 64 units: up to 63 characters the whole tree goes;
  // a longer name is skipped, so that subkey and the key above it stay and the answer is false.
  struct TCase
  {
    // Names are the subkeys made below Tree, each with a Level3 key of its own. Deleted is the
    // expected answer of the deletion, and Left lists the names that must survive it.
    std::vector<String> Names;
    bool Deleted;
    std::vector<String> Left;
  };
  // In the second case the short names must go although longer siblings stay, so a skipped subkey
  // must not end the loop over the others.
  const TCase cases[] = {
      {{L"a", String(63, L'b')}, true, {}},
      {{L"a", String(63, L'b'), String(64, L'c'), String(255, L'e')}, false, {String(64, L'c'), String(255, L'e')}},
  };
  for (const TCase& c : cases)
  {
    const String tree = FPath + L"\\Tree";
    for (const String& name : c.Names)
    {
      HKEY key = vyRegOpenCreate(HKEY_CURRENT_USER, tree + L"\\" + name + L"\\Level3");
      ASSERT_NE(nullptr, key) << name.size();
      vyRegWriteStr(key, L"v", L"x");
      vyRegClose(key);
    }
    EXPECT_FALSE(vyRegKeyDelete(HKEY_CURRENT_USER, tree)) << "a key with subkeys stays";
    EXPECT_EQ(c.Deleted, vyRegKeyDeleteWithSubKeys(HKEY_CURRENT_USER, tree)) << c.Names.size();
    EXPECT_EQ(!c.Deleted, Exists(L"\\Tree"));
    for (const String& name : c.Names)
    {
      // Looking for Level3 rather than the subkey itself proves that a skipped subkey keeps its
      // content too.
      const bool left = std::find(c.Left.begin(), c.Left.end(), name) != c.Left.end();
      EXPECT_EQ(left, Exists(L"\\Tree\\" + name + L"\\Level3")) << name.size();
    }
    // Clears what the case left behind. The next case needs an empty start, and the check below
    // needs the key to be missing.
    RegDeleteTreeW(HKEY_CURRENT_USER, tree.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, tree.c_str());
    EXPECT_TRUE(vyRegKeyDeleteWithSubKeys(HKEY_CURRENT_USER, tree)) << "a missing key counts as deleted";
  }
  EXPECT_FALSE(vyRegKeyDeleteWithSubKeys(HKEY_CURRENT_USER, L""));
  EXPECT_TRUE(vyRegKeyDelete(HKEY_CURRENT_USER, FPath + L"\\Missing"));
  EXPECT_FALSE(Exists(L"\\Missing"));
}

TEST_F(RegistryTest, EnumKeysReportsTheDirectSubkeysInIndexOrder)
{
  // The Below keys would show up in the result if the enumeration went deeper than one level.
  for (const wchar_t* name : {L"One", L"Two", L"Three"})
    vyRegClose(vyRegOpenCreate(HKEY_CURRENT_USER, FPath + L"\\List\\" + name + L"\\Below"));
  vyRegClose(vyRegOpenCreate(HKEY_CURRENT_USER, FPath + L"\\List\\" + String(255, L'z')));
  std::vector<String> names;
  EXPECT_TRUE(vyRegEnumKeys(HKEY_CURRENT_USER, FPath + L"\\List", [&](const String& AName) { names.push_back(AName); }));
  std::vector<String> expected;
  // The expected names come from RegEnumKeyExW itself, so the test compares the order without
  // assuming which one the system uses.
  HKEY key = vyRegOpenRead(HKEY_CURRENT_USER, FPath + L"\\List");
  wchar_t name[256];
  for (DWORD i = 0;; ++i)
  {
    // The call overwrites the length with that of the name it read, so each round has to offer the
    // full buffer again: 255 characters, the longest key name, and the terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    expected.push_back(name);
  }
  vyRegClose(key);
  // Without this count two empty lists would compare equal and the test would prove nothing.
  EXPECT_EQ(4u, expected.size());
  EXPECT_EQ(expected, names);

  // An existing key without subkeys is a success with no calls, while a missing key is a failure.
  names.clear();
  EXPECT_TRUE(vyRegEnumKeys(HKEY_CURRENT_USER, FPath + L"\\List\\One\\Below", [&](const String& AName) { names.push_back(AName); }));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(vyRegEnumKeys(HKEY_CURRENT_USER, FPath + L"\\Missing", [&](const String& AName) { names.push_back(AName); }));

  // The procedure's exception passes out.
  ExpectRaises<EAbort>([&] { vyRegEnumKeys(HKEY_CURRENT_USER, FPath + L"\\List", [](const String&) { throw EAbort(L"stop"); }); },
      L"stop");
}

TEST_F(RegistryTest, KeyZeroGivesTheNeutralResult)
{
  HKEY none = nullptr;
  // Starting at 1 makes the later check for 0 meaningful: the query has to reset the size even
  // when it fails.
  DWORD type = 1, size = 1;
  uint8_t buffer[4];
  DWORD bufferSize = sizeof buffer;
  TBytes data = {1};
  bool called = false;
  EXPECT_EQ(nullptr, vyRegOpen(none, L"Software", KEY_READ));
  EXPECT_EQ(nullptr, vyRegOpenRead(none, L"Software"));
  EXPECT_EQ(nullptr, vyRegOpenCreate(none, L"Software"));
  EXPECT_EQ(nullptr, vyRegOpenWrite(none, L"Software", true));
  EXPECT_FALSE(vyRegKeyExists(none, L"Software"));
  EXPECT_FALSE(vyRegValueExists(none, L"x"));
  EXPECT_FALSE(vyRegQueryValue(none, L"x", type, size));
  EXPECT_EQ(0u, size);
  EXPECT_FALSE(vyRegReadValue(none, L"x", buffer, bufferSize));
  EXPECT_EQ(L"", vyRegReadStr(none, L"x"));
  EXPECT_EQ(L"", vyRegReadStr(none, L"Software", L"x"));
  EXPECT_EQ(L"", vyRegReadDefaultStr(none, L"Software"));
  EXPECT_EQ(42, vyRegReadInt(none, L"x", 42));
  EXPECT_FALSE(vyRegReadBinary(none, L"x", data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(vyRegWriteStr(none, L"x", L"v"));
  EXPECT_FALSE(vyRegWriteStr(none, L"Software", L"x", L"v"));
  EXPECT_FALSE(vyRegWriteDefaultStr(none, L"Software", L"v"));
  EXPECT_FALSE(vyRegWriteInt(none, L"x", 1));
  EXPECT_FALSE(vyRegDeleteValue(none, L"x"));
  EXPECT_FALSE(vyRegDeleteValue(none, L"Software", L"x"));
  EXPECT_FALSE(vyRegKeyDelete(none, L"Software"));
  EXPECT_FALSE(vyRegKeyDeleteWithSubKeys(none, L"Software"));
  EXPECT_FALSE(vyRegEnumKeys(none, L"Software", [&](const String&) { called = true; }));
  EXPECT_FALSE(called);
  // Nothing is returned to check here; closing a null key just has to come back quietly.
  vyRegClose(none);
}
