// Light ciphers that keep stored settings unreadable at a glance: RC4 (with routines that turn a
// string into Base64 text and back), a unit-wise XOR scrambler for strings, and a stream that XORs
// everything passing through it with a repeating key. None of them protects against an attacker.
// Every key, password and key text must hold at least one byte or unit: an empty one raises
// EInvalidArgument.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"

// The RC4 state: the permutation and the two indexes (each within 0 to 255).
struct TRC4Key
{
  uint8_t State[256];
  int32_t I;
  int32_t J;
};

class VYR_API TRC4 : public TObject
{
  VYR_CLASS(TRC4, TObject)
public:
  // The key schedule over ASize key bytes at AData; both indexes start at 0.
  static void Initialize(TRC4Key& AKey, const void* AData, int32_t ASize);
  static void Initialize(TRC4Key& AKey, const TBytes& ABytes);
  // Over the text's UTF-8 bytes.
  static void Initialize(TRC4Key& AKey, const String& AText);

  // Enciphers or deciphers in place, continuing the key stream of AKey.
  static void Crypt(TRC4Key& AKey, void* AData, int32_t ASize);
  static void Crypt(TRC4Key& AKey, const void* ASource, void* ADestination, int32_t ASize);

  // The RC4 output over the text's UTF-16 units (as little-endian bytes) under a fresh key made
  // from the password's UTF-8 bytes; the result has as many units as AText. The same call
  // deciphers.
  static String CryptString(const String& AText, const String& APassword);
};

// Base64 of the UTF-16 little-endian bytes of TRC4::CryptString(AText, APassword).
VYR_API String vyEncryptString(const String& AText, const String& APassword);
// The reverse of vyEncryptString; text that is not Base64 gives an empty result.
VYR_API String vyDecryptString(const String& AText, const String& APassword);
// XORs each unit n (counted from 1) of AText with unit (n mod L) + 1 of the key of L units, in
// place; applying it twice restores the text.
VYR_API void vyCryptStringXOR(String& AText, const String& AKey);

// XORs every byte passing through it with a repeating key: the byte at offset p of the inner
// stream meets key byte p mod key length. Errors of the inner stream pass out unchanged.
class VYR_API TXORStream : public TStream
{
  VYR_CLASS(TXORStream, TStream)
public:
  // The key position starts at the inner stream's position modulo the key length.
  TXORStream(const TBytes& AKey, TStream* AStream, TStreamOwnership AOwnership = soReference);
  // Frees an owned inner stream (its errors propagate; this stream then stays alive).
  void BeforeDestruction() override;

  int32_t Read(void* ABuffer, int32_t ACount) override;
  int32_t Write(const void* ABuffer, int32_t ACount) override;
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;

  TStream* Stream() const { return FStream; }

private:
  void Apply(uint8_t* AData, int32_t ACount);

  uint8_t FBuffer[256];
  TBytes FKey;
  int32_t FKeyLength;
  int32_t FKeyPosition = 0;
  TStream* FStream;
  TStreamOwnership FOwnership;
};
