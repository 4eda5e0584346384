/*
 * Wraps the Windows registry calls so that failures come back as a null handle, false, an empty
 * string or a default instead of an error code. Functions taking a root and a path open the key,
 * mostly through TKeyScope, and hand it to the ones taking a key; those refuse a null key, so a
 * failed open needs no test in between. Handles returned by the open functions belong to the
 * caller, who releases them with vyRegClose. The typed readers share ReadData, which checks the
 * stored type.
 */
#include "VYR.Utils.Registry.h"

namespace
{
// The registry's limit for a key name is 255 units.
constexpr DWORD MaxKeyNameLength = 255;
// The name buffer of the recursive deletion: 63 characters and the terminator.
constexpr DWORD DeleteNameBufferLength = 64;

// The registry takes a null name as the key's default value, so an empty name addresses that one.
const wchar_t* ValueName(const String& AName)
{
  return AName.empty() ? nullptr : AName.c_str();
}

// Closes a key on every path out of a scope.
struct TKeyScope
{
  // May be null after a failed open, which vyRegClose ignores. The scope must not be copied, since
  // each copy would close the same handle.
  HKEY Key;
  ~TKeyScope() { vyRegClose(Key); }
};
} // namespace

HKEY vyRegOpen(HKEY ARoot, const String& APath, REGSAM AAccess)
{
  HKEY key = nullptr;
  if (!ARoot || RegOpenKeyExW(ARoot, APath.c_str(), 0, AAccess, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

HKEY vyRegOpenRead(HKEY ARoot, const String& APath)
{
  return vyRegOpen(ARoot, APath, vyRegAccessRead);
}

bool vyRegOpenRead(HKEY ARoot, const String& APath, HKEY& AKey)
{
  AKey = vyRegOpenRead(ARoot, APath);
  return AKey != nullptr;
}

// Opens the key if it exists and otherwise creates it with any missing parents. The new key is
// kept on disk and outlives a restart.
HKEY vyRegOpenCreate(HKEY ARoot, const String& APath)
{
  HKEY key = nullptr;
  if (!ARoot ||
      RegCreateKeyExW(ARoot, APath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
          ERROR_SUCCESS)
    return nullptr;
  return key;
}

HKEY vyRegOpenWrite(HKEY ARoot, const String& APath, bool ACreate)
{
  // An existing key is opened with the write access first; the creating call, which asks for full
  // access, follows only when that fails and ACreate is set.
  HKEY key = vyRegOpen(ARoot, APath, vyRegAccessWrite);
  if (!key && ACreate)
    key = vyRegOpenCreate(ARoot, APath);
  return key;
}

bool vyRegOpenWrite(HKEY ARoot, const String& APath, HKEY& AKey, bool ACreate)
{
  AKey = vyRegOpenWrite(ARoot, APath, ACreate);
  return AKey != nullptr;
}

void vyRegClose(HKEY AKey)
{
  if (AKey)
    RegCloseKey(AKey);
}

bool vyRegKeyExists(HKEY ARoot, const String& APath)
{
  HKEY key = vyRegOpenRead(ARoot, APath);
  vyRegClose(key);
  // Only the handle's value is compared here; the closed key is not used again.
  return key != nullptr;
}

bool vyRegValueExists(HKEY AKey, const String& AName)
{
  DWORD type, size;
  return vyRegQueryValue(AKey, AName, type, size);
}

// Passing no data buffer makes the call report the type and the size in bytes without reading.
// Both outputs are reset first, so a null key leaves REG_NONE and 0.
bool vyRegQueryValue(HKEY AKey, const String& AName, DWORD& AType, DWORD& ASize)
{
  AType = REG_NONE;
  ASize = 0;
  return AKey && RegQueryValueExW(AKey, ValueName(AName), nullptr, &AType, nullptr, &ASize) == ERROR_SUCCESS;
}

// ASize goes in as the buffer's capacity in bytes and comes out as the size of the data. A buffer
// that is too small gives false with the needed size in ASize. The value's type is not checked.
bool vyRegReadValue(HKEY AKey, const String& AName, void* ABuffer, DWORD& ASize)
{
  if (!AKey)
  {
    ASize = 0;
    return false;
  }
  return RegQueryValueExW(AKey, ValueName(AName), nullptr, nullptr, static_cast<BYTE*>(ABuffer), &ASize) == ERROR_SUCCESS;
}

namespace
{
// The raw data of a value of one of the wanted types; the size asked for first may have grown
// by the time the data is read, so the read is repeated with the size then reported.
bool ReadData(HKEY AKey, const String& AName, std::initializer_list<DWORD> ATypes, TBytes& AData)
{
  AData.clear();
  DWORD type, size;
  if (!vyRegQueryValue(AKey, AName, type, size))
    return false;
  for (;;)
  {
    // Tested on every round, because a failed read also reports the current type. If a value of 10
    // bytes grows to 24 in between, the read fails with ERROR_MORE_DATA, size becomes 24 and the
    // next round reads with that.
    if (std::find(ATypes.begin(), ATypes.end(), type) == ATypes.end())
      return false;
    AData.resize(size);
    LSTATUS status = RegQueryValueExW(AKey, ValueName(AName), nullptr, &type, AData.data(), &size);
    if (status == ERROR_SUCCESS)
    {
      // The value may have been replaced by one of another type since the last query, so the type
      // delivered with the data is tested again.
      if (std::find(ATypes.begin(), ATypes.end(), type) == ATypes.end())
        break;
      // Cuts the buffer to what was read, as the value may have shrunk meanwhile.
      AData.resize(size);
      return true;
    }
    if (status != ERROR_MORE_DATA)
      break;
  }
  AData.clear();
  return false;
}
} // namespace

// A missing value, one of another type and an empty text all give an empty string. The variables
// in a REG_EXPAND_SZ text are not expanded.
String vyRegReadStr(HKEY AKey, const String& AName)
{
  TBytes data;
  if (!ReadData(AKey, AName, {REG_SZ, REG_EXPAND_SZ}, data))
    return String();
  auto text = reinterpret_cast<const Char*>(data.data());
  size_t count = data.size() / sizeof(Char);
  // Stored text need not end with a terminator, so the search is bounded by the data: it stops at
  // the first null character or after the last whole one. Seven bytes count as three characters.
  return String(text, std::find(text, text + count, L'\0'));
}

String vyRegReadStr(HKEY ARoot, const String& APath, const String& AName)
{
  TKeyScope key{vyRegOpenRead(ARoot, APath)};
  return vyRegReadStr(key.Key, AName);
}

String vyRegReadDefaultStr(HKEY ARoot, const String& APath)
{
  return vyRegReadStr(ARoot, APath, String());
}

int32_t vyRegReadInt(HKEY AKey, const String& AName, int32_t ADefault)
{
  TBytes data;
  // Anything but a REG_DWORD of exactly four bytes gives the default. A number above 2147483647
  // written by vyRegWriteInt reads back negative, 4294967295 as -1.
  if (!ReadData(AKey, AName, {REG_DWORD}, data) || data.size() != sizeof(int32_t))
    return ADefault;
  int32_t value;
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

bool vyRegReadBinary(HKEY AKey, const String& AName, TBytes& AData)
{
  return ReadData(AKey, AName, {REG_BINARY}, AData);
}

bool vyRegWriteStr(HKEY AKey, const String& AName, const String& AValue)
{
  // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  return AKey && RegSetValueExW(AKey, ValueName(AName), 0, REG_SZ, reinterpret_cast<const BYTE*>(AValue.c_str()),
                     static_cast<DWORD>((AValue.size() + 1) * sizeof(Char))) == ERROR_SUCCESS;
}

bool vyRegWriteStr(HKEY ARoot, const String& APath, const String& AName, const String& AValue)
{
  TKeyScope key{vyRegOpenWrite(ARoot, APath, true)};
  return vyRegWriteStr(key.Key, AName, AValue);
}

bool vyRegWriteDefaultStr(HKEY ARoot, const String& APath, const String& AValue)
{
  return vyRegWriteStr(ARoot, APath, String(), AValue);
}

bool vyRegWriteInt(HKEY AKey, const String& AName, uint32_t AValue)
{
  return AKey && RegSetValueExW(AKey, ValueName(AName), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&AValue), sizeof AValue) ==
                     ERROR_SUCCESS;
}

bool vyRegDeleteValue(HKEY AKey, const String& AName)
{
  return AKey && RegDeleteValueW(AKey, ValueName(AName)) == ERROR_SUCCESS;
}

bool vyRegDeleteValue(HKEY ARoot, const String& APath, const String& AName)
{
  TKeyScope key{vyRegOpenWrite(ARoot, APath, true)};
  return vyRegDeleteValue(key.Key, AName);
}

// Deletes a key without subkeys; Windows refuses one that still has some.
bool vyRegKeyDelete(HKEY ARoot, const String& APath)
{
  return ARoot && RegDeleteKeyW(ARoot, APath.c_str()) == ERROR_SUCCESS;
}

bool vyRegKeyDeleteWithSubKeys(HKEY ARoot, const String& APath)
{
  // An empty path would name ARoot itself, and the loop below would then delete everything under
  // it.
  if (!ARoot || APath.empty())
    return false;
  {
    // The inner block closes this handle before the key itself is deleted at the end.
    TKeyScope key{vyRegOpenRead(ARoot, APath)};
    if (!key.Key)
      return true; // a missing key counts as deleted
    DWORD count = 0;
    if (RegQueryInfoKeyW(key.Key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr) == ERROR_SUCCESS)
    {
      // Backwards, so that deleting does not shift the indexes still to come. A subkey whose
      // name does not fit the buffer is skipped; it stays, and so the key cannot be deleted.
      Char name[DeleteNameBufferLength];
      for (DWORD i = count; i-- > 0;)
      {
        // Set again for each name, because the call overwrites it: capacity with terminator going
        // in, length without it coming out.
        DWORD length = DeleteNameBufferLength;
        if (RegEnumKeyExW(key.Key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS && length > 0)
          vyRegKeyDeleteWithSubKeys(key.Key, String(name, length));
      }
    }
  }
  // The results of the recursive calls are not collected. A subkey that survived makes this last
  // deletion fail, which is how the caller learns of it.
  return vyRegKeyDelete(ARoot, APath);
}

// False means that the key could not be opened; a key without subkeys gives true with no call of
// AProc. The count is taken once and the names are read by index, so AProc should not add or
// delete subkeys of this key while it runs.
bool vyRegEnumKeys(HKEY ARoot, const String& APath, const TVYRStringEnumProc& AProc)
{
  TKeyScope key{vyRegOpenRead(ARoot, APath)};
  if (!key.Key)
    return false;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key.Key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr) != ERROR_SUCCESS)
    return true;
  Char name[MaxKeyNameLength + 1];
  for (DWORD i = 0; i < count; ++i)
  {
    DWORD length = MaxKeyNameLength + 1;
    // An unreadable name is skipped rather than reported empty: joined to a path, an empty name
    // would name the parent key itself.
    if (RegEnumKeyExW(key.Key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS && length > 0)
      AProc(String(name, length));
  }
  return true;
}
