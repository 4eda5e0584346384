/*
 * Scrambles bytes with RC4 or a repeating-key XOR; in both, running the same operation with the
 * same key again restores the data. A TRC4Key has to be initialized before Crypt, which advances
 * it, so data handled in pieces needs one key object and the pieces in order. The string routines
 * make a new key per call and put Base64 around the result. TXORStream instead ties its key
 * position to the offset of the inner stream, which is why it can seek.
 */
#include "VYR.Crypto.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <utility>

VYR_IMPLEMENT_CLASS(TRC4, TObject)
VYR_IMPLEMENT_CLASS(TXORStream, TStream)

namespace
{
// The key length divides in every cipher here.
void CheckKey(bool AEmpty)
{
  if (AEmpty)
    throw EInvalidArgument(L"The key must not be empty");
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TRC4

void TRC4::Initialize(TRC4Key& AKey, const void* AData, int32_t ASize)
{
  // Has to come before the loop below, where k % ASize would divide by zero for an empty key.
  CheckKey(!AData || ASize <= 0);
  auto key = static_cast<const uint8_t*>(AData);
  for (int32_t k = 0; k < 256; ++k)
    AKey.State[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int32_t k = 0; k < 256; ++k)
  {
    // The cast wraps j at 256. A key shorter than 256 bytes repeats: with 3 bytes, k = 3 uses
    // key[0] again.
    j = static_cast<uint8_t>(j + AKey.State[k] + key[k % ASize]);
    std::swap(AKey.State[k], AKey.State[j]);
  }
  AKey.I = 0;
  AKey.J = 0;
}

void TRC4::Initialize(TRC4Key& AKey, const TBytes& ABytes)
{
  Initialize(AKey, ABytes.data(), static_cast<int32_t>(ABytes.size()));
}

void TRC4::Initialize(TRC4Key& AKey, const String& AText)
{
  std::string bytes = StringToUTF8(AText);
  Initialize(AKey, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TRC4::Crypt(TRC4Key& AKey, void* AData, int32_t ASize)
{
  Crypt(AKey, AData, AData, ASize);
}

void TRC4::Crypt(TRC4Key& AKey, const void* ASource, void* ADestination, int32_t ASize)
{
  auto source = static_cast<const uint8_t*>(ASource);
  auto target = static_cast<uint8_t*>(ADestination);
  uint8_t i = static_cast<uint8_t>(AKey.I);
  uint8_t j = static_cast<uint8_t>(AKey.J);
  uint8_t* s = AKey.State;
  for (int32_t n = 0; n < ASize; ++n)
  {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    // Source byte n is read before target byte n is written, so both pointers may name the same
    // buffer.
    target[n] = source[n] ^ s[static_cast<uint8_t>(s[i] + s[j])];
  }
  // Saved so that the next call goes on in the key stream where this one stopped.
  AKey.I = i;
  AKey.J = j;
}

String TRC4::CryptString(const String& AText, const String& APassword)
{
  TRC4Key key;
  // Done before the test for an empty text, so an empty password raises even when there is nothing
  // to encipher.
  Initialize(key, APassword);
  if (AText.empty())
    return String();
  // Each unit as two little-endian bytes, which is the unit's own layout on this target.
  static_assert(sizeof(Char) == 2, "UTF-16 units");
  String result(AText.size(), L'\0');
  Crypt(key, AText.data(), result.data(), static_cast<int32_t>(AText.size() * sizeof(Char)));
  return result;
}

String vyEncryptString(const String& AText, const String& APassword)
{
  String crypted = TRC4::CryptString(AText, APassword);
  return TVYRMimecode::EncodeBytes(crypted.data(), static_cast<int32_t>(crypted.size() * sizeof(Char)));
}

String vyDecryptString(const String& AText, const String& APassword)
{
  TBytes bytes = TVYRMimecode::DecodeBytes(AText);
  // An odd last byte is dropped: 5 decoded bytes give 2 units.
  String crypted(bytes.size() / sizeof(Char), L'\0');
  std::copy_n(bytes.data(), crypted.size() * sizeof(Char), reinterpret_cast<uint8_t*>(crypted.data()));
  return TRC4::CryptString(crypted, APassword);
}

void vyCryptStringXOR(String& AText, const String& AKey)
{
  CheckKey(AKey.empty());
  // With a key of 3 units, text units 0, 1, 2, 3 meet key units 1, 2, 0, 1.
  const size_t length = AKey.size();
  // Unit n (from 1) meets key unit (n mod L) + 1: with 0-based indexes, unit i meets (i + 1) mod L.
  for (size_t i = 0; i < AText.size(); ++i)
    AText[i] = static_cast<Char>(AText[i] ^ AKey[(i + 1) % length]);
}

// ---------------------------------------------------------------------------------------------
// TXORStream

TXORStream::TXORStream(const TBytes& AKey, TStream* AStream, TStreamOwnership AOwnership)
    : FKey(AKey), FKeyLength(static_cast<int32_t>(AKey.size())), FStream(AStream), FOwnership(AOwnership)
{
  CheckKey(FKey.empty());
  int64_t position = FStream->Position();
  // An inner stream already at 10 with a key of 4 bytes starts at key byte 2.
  if (position > 0)
    FKeyPosition = static_cast<int32_t>(position % FKeyLength);
}

void TXORStream::BeforeDestruction()
{
  inherited::BeforeDestruction();
  if (FOwnership == soOwned && FStream)
  {
    FStream->Free();
    FStream = nullptr;
  }
}

void TXORStream::Apply(uint8_t* AData, int32_t ACount)
{
  for (int32_t n = 0; n < ACount; ++n)
  {
    AData[n] ^= FKey[FKeyPosition];
    if (++FKeyPosition == FKeyLength)
      FKeyPosition = 0;
  }
}

int32_t TXORStream::Read(void* ABuffer, int32_t ACount)
{
  int32_t n = FStream->Read(ABuffer, ACount);
  // The key moves on by the n bytes that arrived, not by the ACount asked for.
  if (n > 0)
    Apply(static_cast<uint8_t*>(ABuffer), n);
  return n;
}

int32_t TXORStream::Write(const void* ABuffer, int32_t ACount)
{
  auto source = static_cast<const uint8_t*>(ABuffer);
  int32_t total = 0;
  while (total < ACount)
  {
    // The caller's bytes are const, so they are scrambled in FBuffer, 256 at a time: 600 bytes go
    // out as 256, 256 and 88.
    int32_t piece = std::min<int32_t>(ACount - total, sizeof(FBuffer));
    std::copy_n(source + total, piece, FBuffer);
    // The key advances only over what the inner stream took, so it stays in step with the
    // inner stream's position after a short write.
    int32_t start = FKeyPosition;
    Apply(FBuffer, piece);
    int32_t n = FStream->Write(FBuffer, piece);
    // With a key of 4, a start of 1 and 6 bytes taken, the position becomes 7 % 4 = 3. A negative
    // result counts as nothing taken.
    FKeyPosition = static_cast<int32_t>((start + std::max(n, 0)) % FKeyLength);
    if (n > 0)
      total += n;
    if (n < piece)
      break;
  }
  return total;
}

int64_t TXORStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  int64_t position = FStream->Seek(AOffset, AOrigin);
  // A seek that reports a negative position leaves the key position as it was.
  if (position >= 0)
    FKeyPosition = static_cast<int32_t>(position % FKeyLength);
  return position;
}
