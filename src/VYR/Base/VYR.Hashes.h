// Hash values and checksums: the ELF hash of names, CRC-32 (the Ogg page checksum), Bob Jenkins'
// lookup3, and the digests of the operating system's CryptoAPI.
#pragma once
#include "Layer.Base.Collections.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include <array>
#include <wincrypt.h>

// PJW/ELF hash over UTF-16 units (all 16 bits of each unit); the top four bits are always 0.
// Ignoring case, texts that the user's locale compares equal without case (vyCompareStrings)
// hash alike: a text of plain ASCII characters is hashed upper-cased, any other by its sort key
// (as the plain text the key spells, when it spells one).
VYR_API uint32_t ElfHash(const Char* Buffer, int32_t Length, bool IgnoreCase);
VYR_API uint32_t ElfHash(const String& Text, bool IgnoreCase = false);

// Case-insensitive hash of a file name (lookup3 over its invariant lower-case form).
VYR_API uint32_t vyFileNameHash(const String& FileName);
// Hash of a Variant, consistent with the value equality of the Variant comparer.
VYR_API uint32_t vyVariantHash(const Variant& Value);

// ---------------------------------------------------------------------------------------------
// Hash classes. They carry no instance data and are used through their class operations: a
// computation's state is one pointer-sized variable owned by the caller, prepared by
// Initialize, fed by Update and released by Finalize, which returns the result.
//
//   TVYRHashState s;
//   TVYRHashMD5::Initialize(s);
//   TVYRHashMD5::Update(s, Data, Size);
//   Variant digest = TVYRHashMD5::Finalize(s);
//
// Each concrete class has one constant class object that carries its virtual class
// operations; TVYRHashClass refers to it, so callers can pick the algorithm at run time:
//
//   TVYRHashClass hash = TVYRHashSHA256::ClassRef();
//   Variant digest = hash.Calculate(Bytes);

using TVYRHashState = void*;

class TVYRHash;
class TEncoding;
class TStream;
class TCustomMemoryStream;

// A reference to a hash class.
class VYR_API TVYRHashClass
{
public:
  constexpr TVYRHashClass() = default;
  explicit constexpr TVYRHashClass(const TVYRHash* AClass) : FClass(AClass) {}

  void Initialize(TVYRHashState& State) const;
  void Update(TVYRHashState& State, const void* Data, uint32_t Size) const;
  // The bytes of an 8-bit string; nothing for an empty one.
  void Update(TVYRHashState& State, const AnsiString& S) const;
  // The UTF-8 bytes of a string; nothing for an empty one.
  void Update(TVYRHashState& State, const String& Text) const;
  // Always an update, with zero bytes for an empty array.
  void Update(TVYRHashState& State, const TBytes& Bytes) const;
  // The bytes of a string in an encoding (nil: its raw UTF-16 little-endian units); nothing for
  // an empty one.
  void Update(TVYRHashState& State, const String& Text, TEncoding* Encoding) const;
  // From the stream's position to its end: a memory stream in place and without moving it,
  // any other stream in blocks of 256 bytes with progress after each block.
  void Update(TVYRHashState& State, TStream* Stream, const TVYRProgressEvent& OnProgress = nullptr) const;
  // A file's content, opened for reading with others allowed to read and write.
  void UpdateFromFile(TVYRHashState& State, const String& FileName, const TVYRProgressEvent& OnProgress = nullptr) const;
  Variant Finalize(TVYRHashState& State) const;
  void Reset(TVYRHashState& State) const;

  Variant Calculate(const void* Data, uint32_t Size) const;
  Variant Calculate(const TBytes& Bytes) const;
  Variant Calculate(const AnsiString& S) const;
  Variant Calculate(const String& Text) const;
  Variant Calculate(const String& Text, TEncoding* Encoding) const;
  // The whole content of a memory stream, whatever its position.
  Variant Calculate(TCustomMemoryStream* MemoryStream) const;
  Variant Calculate(TStream* Stream, const TVYRProgressEvent& OnProgress) const;
  Variant CalculateFromFile(const String& FileName, const TVYRProgressEvent& OnProgress = nullptr) const;

  TClass ClassType() const;
  String ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(TClass AClass) const { return ClassType()->InheritsFrom(AClass); }
  const TVYRHash* Get() const { return FClass; }
  explicit operator bool() const { return FClass != nullptr; }
  bool operator==(const TVYRHashClass& R) const { return FClass == R.FClass; }
  bool operator!=(const TVYRHashClass& R) const { return FClass != R.FClass; }

private:
  void UpdateBlock(TVYRHashState& State, const uint8_t* Data, int64_t Size) const;

  const TVYRHash* FClass = nullptr;
};

// The class operations of a concrete hash class T, forwarded to its class object.
#define VYR_HASH_CLASS(T, P)                                                                       \
  VYR_CLASS(T, P)                                                                                  \
public:                                                                                            \
  static TVYRHashClass ClassRef()                                                                  \
  {                                                                                                \
    static const T classObject;                                                                    \
    return TVYRHashClass(&classObject);                                                            \
  }                                                                                                \
  static void Initialize(TVYRHashState& State) { ClassRef().Initialize(State); }                   \
  static void Update(TVYRHashState& State, const void* Data, uint32_t Size) { ClassRef().Update(State, Data, Size); } \
  static void Update(TVYRHashState& State, const AnsiString& S) { ClassRef().Update(State, S); }    \
  static void Update(TVYRHashState& State, const String& Text) { ClassRef().Update(State, Text); } \
  static void Update(TVYRHashState& State, const TBytes& Bytes) { ClassRef().Update(State, Bytes); } \
  static Variant Finalize(TVYRHashState& State) { return ClassRef().Finalize(State); }             \
  static void Reset(TVYRHashState& State) { ClassRef().Reset(State); }                             \
  static Variant Calculate(const void* Data, uint32_t Size) { return ClassRef().Calculate(Data, Size); } \
  static Variant Calculate(const TBytes& Bytes) { return ClassRef().Calculate(Bytes); }            \
  static Variant Calculate(const AnsiString& S) { return ClassRef().Calculate(S); }                \
  static Variant Calculate(const String& Text) { return ClassRef().Calculate(Text); }              \
  static void Update(TVYRHashState& State, const String& Text, TEncoding* Encoding) { ClassRef().Update(State, Text, Encoding); } \
  static void Update(TVYRHashState& State, TStream* Stream, const TVYRProgressEvent& OnProgress = nullptr) { ClassRef().Update(State, Stream, OnProgress); } \
  static void UpdateFromFile(TVYRHashState& State, const String& FileName, const TVYRProgressEvent& OnProgress = nullptr) { ClassRef().UpdateFromFile(State, FileName, OnProgress); } \
  static Variant Calculate(const String& Text, TEncoding* Encoding) { return ClassRef().Calculate(Text, Encoding); } \
  static Variant Calculate(TCustomMemoryStream* MemoryStream) { return ClassRef().Calculate(MemoryStream); } \
  static Variant Calculate(TStream* Stream, const TVYRProgressEvent& OnProgress) { return ClassRef().Calculate(Stream, OnProgress); } \
  static Variant CalculateFromFile(const String& FileName, const TVYRProgressEvent& OnProgress = nullptr) { return ClassRef().CalculateFromFile(FileName, OnProgress); } \
                                                                                                   \
private:

class VYR_API TVYRHash : public TObject
{
  VYR_CLASS(TVYRHash, TObject)
protected:
  // The virtual class operations.
  virtual Variant DoFinalize(TVYRHashState& State) const = 0;
  virtual void DoInitialize(TVYRHashState& State) const = 0;
  // Default: finalizes the state, discarding the result, and initializes it again.
  virtual void DoReset(TVYRHashState& State) const;
  virtual void DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const = 0;

  friend class TVYRHashClass;
};

// 32-bit hashes: the state variable holds the running value itself; nothing is allocated.
class VYR_API TVYRHash32Bit : public TVYRHash
{
  VYR_CLASS(TVYRHash32Bit, TVYRHash)
public:
  // Starts a hash at the given value instead of 0.
  static void Initialize(TVYRHashState& State, uint32_t Value)
  {
    State = reinterpret_cast<TVYRHashState>(static_cast<uintptr_t>(Value));
  }

protected:
  static uint32_t Value(TVYRHashState State) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(State)); }

  // The value as a signed 32-bit integer.
  Variant DoFinalize(TVYRHashState& State) const override;
  void DoInitialize(TVYRHashState& State) const override { Initialize(State, 0); }
};

// Bob Jenkins' lookup3 (hashlittle); each update chains the previous value in as the seed.
class VYR_API TVYRHashBobJenkins : public TVYRHash32Bit
{
  VYR_HASH_CLASS(TVYRHashBobJenkins, TVYRHash32Bit)
public:
  using TVYRHash32Bit::Initialize;
  // lookup3 hashlittle of Size bytes with the given seed.
  static uint32_t HashLittle(const void* Data, uint32_t Size, uint32_t Seed);

protected:
  void DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const override;
};

using TCRC32Table = uint32_t[256];
using PCRC32Table = const TCRC32Table*;

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first, initial register 0 and no
// final XOR: the checksum of Ogg pages.
class VYR_API TVYRHashCRC32 : public TVYRHash
{
  VYR_HASH_CLASS(TVYRHashCRC32, TVYRHash)
public:
  struct TState
  {
    uint32_t Value;
    PCRC32Table Table;
  };
  using PState = TState*;

  // The built-in table: entry i is the register after shifting byte i through eight steps.
  static const TCRC32Table& Table;

  // Starts a CRC with the given register and table (nil: the built-in table).
  static void Initialize(TVYRHashState& State, uint32_t InitialValue, PCRC32Table ATable);
  // The CRC step on a bare register (nil table: the built-in one).
  // The built-in table's step takes the processor's carry-less multiply where it has one;
  // UpdateByTables is the table path it takes otherwise (and for short data).
  static void UpdateCore(uint32_t& Value, const void* Data, uint32_t Size, PCRC32Table ATable = nullptr);
  static void UpdateByTables(uint32_t& Value, const void* Data, uint32_t Size);
  static bool UsesCarrylessMultiply();

protected:
  // The register as an unsigned 32-bit integer; frees the state.
  Variant DoFinalize(TVYRHashState& State) const override;
  void DoInitialize(TVYRHashState& State) const override { Initialize(State, 0, nullptr); }
  void DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const override;
};

// Digests of the CryptoAPI. The state points to a record of the hash object, the provider
// context and (HMAC only) the derived key.
class VYR_API TVYRHashCryptoApiBased : public TVYRHash
{
  VYR_CLASS(TVYRHashCryptoApiBased, TVYRHash)
public:
  struct TState;

  // Finishes, gives the digest bytes and releases the state (also when reading fails).
  static void Finalize(TVYRHashState& State, TBytes& Digest);
  // Raises the last operating-system error when Success is false.
  static void CryptCheck(bool Success);

protected:
  // Lower-case hexadecimal text of the digest.
  Variant DoFinalize(TVYRHashState& State) const override;
  void DoInitialize(TVYRHashState& State) const override;
  void DoReset(TVYRHashState& State) const override;
  void DoUpdate(TVYRHashState& State, const void* Data, uint32_t Size) const override;

  // Destroys the operating-system objects of a state.
  virtual void FinalizeState(TState& State) const;
  virtual ALG_ID GetAlgorithmId() const = 0;
  // Nil: the default provider of the type.
  virtual const wchar_t* GetProviderName() const { return nullptr; }
  virtual DWORD GetProviderType() const { return PROV_RSA_FULL; }

  // Allocates a state with a provider context of this class (and no hash object yet).
  TState* AcquireState() const;
  static void FreeState(TVYRHashState& State) noexcept;
};

using TMD5Byte16 = std::array<uint8_t, 16>;

class VYR_API TVYRHashMD5 : public TVYRHashCryptoApiBased
{
  VYR_HASH_CLASS(TVYRHashMD5, TVYRHashCryptoApiBased)
public:
  using TVYRHashCryptoApiBased::Finalize;
  static void Finalize(TVYRHashState& State, TMD5Byte16& Digest);

protected:
  ALG_ID GetAlgorithmId() const override { return CALG_MD5; }
};

class VYR_API TVYRHashSHA1 : public TVYRHashCryptoApiBased
{
  VYR_HASH_CLASS(TVYRHashSHA1, TVYRHashCryptoApiBased)
public:
  using TVYRHashCryptoApiBased::Finalize;

protected:
  ALG_ID GetAlgorithmId() const override { return CALG_SHA1; }
};

class VYR_API TVYRHashSHA256 : public TVYRHashCryptoApiBased
{
  VYR_HASH_CLASS(TVYRHashSHA256, TVYRHashCryptoApiBased)
public:
  using TVYRHashCryptoApiBased::Finalize;

protected:
  ALG_ID GetAlgorithmId() const override { return CALG_SHA_256; }
  const wchar_t* GetProviderName() const override { return L"Microsoft Enhanced RSA and AES Cryptographic Provider"; }
  DWORD GetProviderType() const override { return PROV_RSA_AES; }
};

class VYR_API TVYRHashSHA512 : public TVYRHashSHA256
{
  VYR_HASH_CLASS(TVYRHashSHA512, TVYRHashSHA256)
public:
  using TVYRHashCryptoApiBased::Finalize;

protected:
  ALG_ID GetAlgorithmId() const override { return CALG_SHA_512; }
};

// Keyed hashes: the HMAC key is an RC4 key derived from the hash of the given key bytes.
class VYR_API TVYRHashCustomHMAC : public TVYRHashCryptoApiBased
{
  VYR_CLASS(TVYRHashCustomHMAC, TVYRHashCryptoApiBased)
public:
  using TVYRHashCryptoApiBased::Finalize;
  // Creates the state's HMAC hash object, keyed with the state's derived key.
  static void CreateHashHandle(TVYRHashState& State);

protected:
  // Starts a keyed hash of the class AClass.
  static void InitializeKeyed(const TVYRHashCustomHMAC* AClass, TVYRHashState& State, const TBytes& Key);

  // The HMAC classes are started only with a key.
  void DoInitialize(TVYRHashState& State) const override;
  void DoReset(TVYRHashState& State) const override;
  void FinalizeState(TState& State) const override;
};

class VYR_API TVYRHashHMACSHA1 : public TVYRHashCustomHMAC
{
  VYR_HASH_CLASS(TVYRHashHMACSHA1, TVYRHashCustomHMAC)
public:
  using TVYRHashCustomHMAC::Finalize;
  // Starts a keyed hash.
  static void Initialize(TVYRHashState& State, const TBytes& Key)
  {
    InitializeKeyed(static_cast<const TVYRHashCustomHMAC*>(ClassRef().Get()), State, Key);
  }

protected:
  ALG_ID GetAlgorithmId() const override { return CALG_SHA1; }
};
