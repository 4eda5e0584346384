// The Windows registry as plain functions: each takes a root or open key handle and a path or
// value name and answers with a Boolean, a value or a handle instead of raising. A key of 0 means
// no key: every function given 0 does nothing and returns its neutral result (false, the
// default, an empty text or array). Paths are relative to the given key and use backslashes.
// No registry view flag is ever added: keys are always those of this (64-bit) process's view.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Utils.Common.h"

// Read: the standard read right; write: read plus creating subkeys and setting values.
constexpr REGSAM vyRegAccessRead = KEY_READ;
constexpr REGSAM vyRegAccessWrite = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Opening and closing; a failed open gives 0.
VYR_API HKEY vyRegOpen(HKEY ARoot, const String& APath, REGSAM AAccess);
VYR_API HKEY vyRegOpenRead(HKEY ARoot, const String& APath);
VYR_API bool vyRegOpenRead(HKEY ARoot, const String& APath, HKEY& AKey);
// Creates the key and its missing parents when needed (non-volatile, all access).
VYR_API HKEY vyRegOpenCreate(HKEY ARoot, const String& APath);
// With write access; when that fails and ACreate is set, vyRegOpenCreate.
VYR_API HKEY vyRegOpenWrite(HKEY ARoot, const String& APath, bool ACreate);
VYR_API bool vyRegOpenWrite(HKEY ARoot, const String& APath, HKEY& AKey, bool ACreate);
VYR_API void vyRegClose(HKEY AKey);

// The key can be opened for reading.
VYR_API bool vyRegKeyExists(HKEY ARoot, const String& APath);
// The value can be queried, whatever its type.
VYR_API bool vyRegValueExists(HKEY AKey, const String& AName);
// The value's type and size in bytes.
VYR_API bool vyRegQueryValue(HKEY AKey, const String& AName, DWORD& AType, DWORD& ASize);

// Copies the raw data into a buffer of ASize bytes; ASize becomes the count copied.
VYR_API bool vyRegReadValue(HKEY AKey, const String& AName, void* ABuffer, DWORD& ASize);
// The text of a REG_SZ or REG_EXPAND_SZ value as stored (environment references stay), up to
// its first NUL; empty for a missing value or another type.
VYR_API String vyRegReadStr(HKEY AKey, const String& AName);
VYR_API String vyRegReadStr(HKEY ARoot, const String& APath, const String& AName);
// The key's default (unnamed) value as text.
VYR_API String vyRegReadDefaultStr(HKEY ARoot, const String& APath);
// A REG_DWORD value; ADefault for a missing value or another type.
VYR_API int32_t vyRegReadInt(HKEY AKey, const String& AName, int32_t ADefault);
// The bytes of a REG_BINARY value; false (and no bytes) for a missing value or another type.
VYR_API bool vyRegReadBinary(HKEY AKey, const String& AName, TBytes& AData);

// A REG_SZ value of the text's units and the terminating NUL.
VYR_API bool vyRegWriteStr(HKEY AKey, const String& AName, const String& AValue);
// Opens the key for writing (creating it when missing), writes and closes it.
VYR_API bool vyRegWriteStr(HKEY ARoot, const String& APath, const String& AName, const String& AValue);
VYR_API bool vyRegWriteDefaultStr(HKEY ARoot, const String& APath, const String& AValue);
VYR_API bool vyRegWriteInt(HKEY AKey, const String& AName, uint32_t AValue);

VYR_API bool vyRegDeleteValue(HKEY AKey, const String& AName);
// Opens the key for writing with creation allowed, so a missing key is left behind, empty.
VYR_API bool vyRegDeleteValue(HKEY ARoot, const String& APath, const String& AName);
// Deletes a key that has no subkeys.
VYR_API bool vyRegKeyDelete(HKEY ARoot, const String& APath);
// Deletes a key with everything under it; a missing key counts as deleted. False for a root of 0
// or an empty path. Subkey names are read into 64 units: a subkey whose name is 64 characters or
// longer is skipped and stays, so the key stays too and the answer is false.
VYR_API bool vyRegKeyDeleteWithSubKeys(HKEY ARoot, const String& APath);

// Calls AProc with the name of every direct subkey, in the registry's index order; a name that
// cannot be read is skipped. True when the key could be opened. AProc's exceptions pass out.
VYR_API bool vyRegEnumKeys(HKEY ARoot, const String& APath, const TVYRStringEnumProc& AProc);
