// Text routines of the library: the string builder and its pool.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include <cwchar>
#include <span>

// The code page of every conversion of 8-bit text that names none; 0 is the system ANSI code
// page.
extern int32_t DefaultCodePage;

// ---------------------------------------------------------------------------------------------
// String builder

// A growable UTF-16 buffer. Builders are usually taken from a small process-wide pool with Get
// and handed back with Release, so that formatting code allocates nothing in the steady state:
//   TVYRStringBuilder* b = TVYRStringBuilder::Get(64);
//   try { b->Append(...); result = b->ToString(); } catch (...) { b->Release(); throw; }
//   b->Release();
// Positions are 0-based. A builder belongs to one thread between Get and Release.
class TVYRStringBuilder : public TObject
{
  VYR_CLASS(TVYRStringBuilder, TObject)
public:
  explicit TVYRStringBuilder(int32_t ACapacity);
  ~TVYRStringBuilder() override;

  // A pooled builder, emptied and resized to exactly ACapacity, or a new one.
  static TVYRStringBuilder* Get(int32_t ACapacity);
  // Hands the builder back to the pool (or frees it); it must not be used afterwards.
  void Release();

  TVYRStringBuilder* Append(const Char* ABuffer, int32_t ACount)
  {
    if (ACount > 0)
    {
      if (ACount > FCapacity - FDataLength)
        GrowCapacity(static_cast<int32_t>(static_cast<uint32_t>(FDataLength) + static_cast<uint32_t>(ACount)));
      std::memcpy(FData + FDataLength, ABuffer, static_cast<size_t>(ACount) * sizeof(Char));
      FDataLength += ACount;
    }
    return this;
  }
  TVYRStringBuilder* Append(const String& AValue)
  {
    return Append(AValue.data(), static_cast<int32_t>(AValue.size()));
  }
  // A terminated text (so that literals do not fall to the boolean overload).
  TVYRStringBuilder* Append(const Char* AValue)
  {
    return AValue ? Append(AValue, static_cast<int32_t>(std::wcslen(AValue))) : this;
  }
  // ACount units from AStart; a negative ACount takes the rest of the string.
  TVYRStringBuilder* Append(const String& AValue, int32_t AStart, int32_t ACount);
  TVYRStringBuilder* Append(Char AValue)
  {
    if (FDataLength == FCapacity)
      GrowCapacity(FDataLength + 1);
    FData[FDataLength++] = AValue;
    return this;
  }
  // One unit holding the byte's value; no code-page conversion.
  TVYRStringBuilder* Append(AnsiChar AValue)
  {
    return Append(static_cast<Char>(static_cast<uint8_t>(AValue)));
  }
  // ACount units of the array from AStart.
  TVYRStringBuilder* Append(std::span<const Char> AValue, int32_t AStart, int32_t ACount);
  // ACount bytes of the array from AStart, converted from DefaultCodePage.
  TVYRStringBuilder* Append(std::span<const AnsiChar> AValue, int32_t AStart, int32_t ACount);
  // Decimal text of the number.
  TVYRStringBuilder* Append(int8_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint8_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int16_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint16_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int32_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint32_t AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(long AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(unsigned long AValue) { return AppendUnsigned(AValue); }
  TVYRStringBuilder* Append(int64_t AValue) { return AppendSigned(AValue); }
  TVYRStringBuilder* Append(uint64_t AValue) { return AppendUnsigned(AValue); }
  // The shortest float text with the user's format settings.
  TVYRStringBuilder* Append(double AValue);
  TVYRStringBuilder* Append(float AValue);
  // The currency text with the user's format settings (Currency is a 64-bit integer type here,
  // so it needs its own name).
  TVYRStringBuilder* AppendCurrency(Currency AValue);
  // "True" or "False".
  TVYRStringBuilder* Append(bool AValue);
  // The object's ToString (nothing for nil).
  TVYRStringBuilder* Append(const TObject* AValue);
  // Format of the pattern with the user's format settings.
  TVYRStringBuilder* AppendFormat(const String& APattern, TVarRecs AArgs);
  // The string, then CR LF.
  TVYRStringBuilder* AppendLine();
  TVYRStringBuilder* AppendLine(const String& AValue);
  // Inserts before AIndex; AIndex = DataLength appends.
  TVYRStringBuilder* Insert(int32_t AIndex, const String& AValue);

  int32_t Capacity() const { return FCapacity; }
  // Resizes the storage to exactly ACapacity units (new units are zero).
  void SetCapacity(int32_t ACapacity);
  int32_t DataLength() const { return FDataLength; }
  // Sets the length, growing the storage when needed; exposed units keep what the storage holds.
  void SetDataLength(int32_t AValue);
  // Grows to at least ANeeded units: by half, or to twice ANeeded when that is not enough.
  void GrowCapacity(int32_t ANeeded);
  // The storage (Capacity units).
  Char* Data() const { return FData; }

  String ToString() const override { return String(FData, static_cast<size_t>(FDataLength)); }
  String ToString(int32_t AStart, int32_t ACount) const;
  // The contents without leading and trailing units of code 32 or below.
  String ToTrimmedString() const;

private:
  TVYRStringBuilder* AppendSigned(int64_t AValue);
  TVYRStringBuilder* AppendUnsigned(uint64_t AValue);

  Char* FData = nullptr;
  int32_t FCapacity = 0;
  int32_t FDataLength = 0;
};
