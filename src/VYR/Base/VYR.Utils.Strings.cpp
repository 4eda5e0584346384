#include "VYR.Utils.Strings.h"

#include <atomic>

VYR_IMPLEMENT_CLASS(TVYRStringBuilder, TObject)

int32_t DefaultCodePage = 0;

// ---------------------------------------------------------------------------------------------
// String builder

namespace
{
constexpr int32_t PoolSize = 4;
// Builders this large are freed on release, so the pool never pins big blocks.
constexpr int32_t MaxPooledCapacity = 1048576;

// Slots are only ever touched by atomic exchange: a builder is never handed out twice.
std::atomic<TVYRStringBuilder*> BuilderPool[PoolSize];

[[noreturn]] __attribute__((noinline, cold)) void RaiseCapacityError(int32_t AValue)
{
  throw ERangeError(L"List capacity out of bounds (%d)", {AValue});
}

[[noreturn]] __attribute__((noinline, cold)) void RaiseIndexError(int32_t AValue)
{
  throw ERangeError(L"List index out of bounds (%d)", {AValue});
}

[[noreturn]] __attribute__((noinline, cold)) void RaiseNegativeError(const wchar_t* AName)
{
  throw ERangeError(L"Parameter %s cannot be a negative value", {AName});
}

// 32-bit signed arithmetic that wraps, as the growth rule is defined on it.
inline int32_t Wrap32(int64_t AValue)
{
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue)));
}

inline bool IsBlank(Char C)
{
  return C <= L' ';
}
} // namespace

TVYRStringBuilder::TVYRStringBuilder(int32_t ACapacity)
{
  SetCapacity(ACapacity);
}

TVYRStringBuilder::~TVYRStringBuilder()
{
  FreeMem(FData);
}

TVYRStringBuilder* TVYRStringBuilder::Get(int32_t ACapacity)
{
  // Checked before a pooled builder is taken, so a bad request cannot lose it.
  if (ACapacity < 0)
    RaiseCapacityError(ACapacity);
  for (auto& slot : BuilderPool)
  {
    TVYRStringBuilder* b = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (b)
    {
      b->SetDataLength(0);
      b->SetCapacity(ACapacity);
      return b;
    }
  }
  return New<TVYRStringBuilder>(ACapacity);
}

void TVYRStringBuilder::Release()
{
  if (FCapacity >= MaxPooledCapacity)
  {
    Free();
    return;
  }
  // The newest builder goes to slot 0 and pushes the others down; one pushed out of the last
  // slot is freed.
  TVYRStringBuilder* b = this;
  for (auto& slot : BuilderPool)
  {
    b = slot.exchange(b, std::memory_order_acq_rel);
    if (!b)
      return;
  }
  b->Free();
}

void TVYRStringBuilder::SetCapacity(int32_t ACapacity)
{
  if (ACapacity < FDataLength || ACapacity < 0)
    RaiseCapacityError(ACapacity);
  if (ACapacity == FCapacity)
    return;
  void* p = FData;
  ReallocMem(p, static_cast<size_t>(ACapacity) * sizeof(Char));
  FData = static_cast<Char*>(p);
  if (ACapacity > FCapacity)
    std::memset(FData + FCapacity, 0, static_cast<size_t>(ACapacity - FCapacity) * sizeof(Char));
  FCapacity = ACapacity;
}

void TVYRStringBuilder::GrowCapacity(int32_t ANeeded)
{
  // A needed size past the 32-bit range arrives wrapped to a negative number.
  if (ANeeded < 0)
    RaiseCapacityError(ANeeded);
  int32_t capacity = Wrap32(int64_t(FCapacity) * 3) / 2;
  if (capacity < ANeeded)
    capacity = Wrap32(int64_t(ANeeded) * 2);
  if (capacity < 0)
    capacity = ANeeded;
  SetCapacity(capacity);
}

void TVYRStringBuilder::SetDataLength(int32_t AValue)
{
  if (AValue < 0)
    RaiseNegativeError(L"Value");
  if (AValue > FCapacity)
    GrowCapacity(AValue);
  FDataLength = AValue;
}

TVYRStringBuilder* TVYRStringBuilder::Append(const String& AValue, int32_t AStart, int32_t ACount)
{
  const int64_t length = static_cast<int64_t>(AValue.size());
  if (ACount < 0)
    ACount = Wrap32(length - AStart);
  if (AStart < 0 || int64_t(AStart) + ACount > length)
    RaiseIndexError(AStart);
  if (ACount > 0)
    Append(AValue.data() + AStart, ACount);
  return this;
}

TVYRStringBuilder* TVYRStringBuilder::Append(std::span<const Char> AValue, int32_t AStart, int32_t ACount)
{
  // Range-checked like the string overload: an index outside the array would read past it.
  if (AStart < 0 || (ACount > 0 && int64_t(AStart) + ACount > static_cast<int64_t>(AValue.size())))
    RaiseIndexError(AStart);
  if (ACount > 0)
    Append(AValue.data() + AStart, ACount);
  return this;
}

TVYRStringBuilder* TVYRStringBuilder::Append(std::span<const AnsiChar> AValue, int32_t AStart, int32_t ACount)
{
  if (AStart < 0 || (ACount > 0 && int64_t(AStart) + ACount > static_cast<int64_t>(AValue.size())))
    RaiseIndexError(AStart);
  if (ACount <= 0)
    return this;
  const char* source = AValue.data() + AStart;
  int n = MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, source, ACount, nullptr, 0);
  if (n <= 0)
    RaiseLastOSError();
  if (n > FCapacity - FDataLength)
    GrowCapacity(Wrap32(int64_t(FDataLength) + n));
  MultiByteToWideChar(static_cast<UINT>(DefaultCodePage), 0, source, ACount, FData + FDataLength, n);
  FDataLength += n;
  return this;
}

TVYRStringBuilder* TVYRStringBuilder::AppendSigned(int64_t AValue)
{
  if (AValue >= 0)
    return AppendUnsigned(static_cast<uint64_t>(AValue));
  Char buf[24];
  int i = 24;
  uint64_t v = 0 - static_cast<uint64_t>(AValue);
  do
  {
    buf[--i] = static_cast<Char>(L'0' + v % 10);
    v /= 10;
  } while (v);
  buf[--i] = L'-';
  return Append(buf + i, 24 - i);
}

TVYRStringBuilder* TVYRStringBuilder::AppendUnsigned(uint64_t AValue)
{
  Char buf[24];
  int i = 24;
  do
  {
    buf[--i] = static_cast<Char>(L'0' + AValue % 10);
    AValue /= 10;
  } while (AValue);
  return Append(buf + i, 24 - i);
}

TVYRStringBuilder* TVYRStringBuilder::Append(double AValue)
{
  return Append(FloatToStr(AValue, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::Append(float AValue)
{
  // Seven significant digits: what a single carries, without the noise of its double form.
  return Append(Format(L"%.7g", {static_cast<double>(AValue)}, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::AppendCurrency(Currency AValue)
{
  return Append(CurrToStr(AValue, FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::Append(bool AValue)
{
  return AValue ? Append(L"True", 4) : Append(L"False", 5);
}

TVYRStringBuilder* TVYRStringBuilder::Append(const TObject* AValue)
{
  return AValue ? Append(AValue->ToString()) : this;
}

TVYRStringBuilder* TVYRStringBuilder::AppendFormat(const String& APattern, TVarRecs AArgs)
{
  return Append(FormatArgs(APattern, AArgs.begin(), AArgs.size(), FormatSettings));
}

TVYRStringBuilder* TVYRStringBuilder::AppendLine()
{
  return Append(L"\r\n", 2);
}

TVYRStringBuilder* TVYRStringBuilder::AppendLine(const String& AValue)
{
  Append(AValue);
  return Append(L"\r\n", 2);
}

TVYRStringBuilder* TVYRStringBuilder::Insert(int32_t AIndex, const String& AValue)
{
  if (AIndex < 0)
    RaiseNegativeError(L"Index");
  if (AIndex > FDataLength)
    RaiseIndexError(AIndex);
  const int32_t n = static_cast<int32_t>(AValue.size());
  if (n == 0)
    return this;
  if (n > FCapacity - FDataLength)
    GrowCapacity(Wrap32(int64_t(FDataLength) + n));
  std::memmove(FData + AIndex + n, FData + AIndex, static_cast<size_t>(FDataLength - AIndex) * sizeof(Char));
  std::memcpy(FData + AIndex, AValue.data(), static_cast<size_t>(n) * sizeof(Char));
  FDataLength += n;
  return this;
}

String TVYRStringBuilder::ToString(int32_t AStart, int32_t ACount) const
{
  if (ACount < 0)
    RaiseNegativeError(L"ACount");
  if (ACount == 0)
    return String();
  if (AStart < 0 || AStart >= FDataLength)
    RaiseIndexError(AStart);
  if (int64_t(AStart) + ACount > FDataLength)
    RaiseIndexError(Wrap32(int64_t(AStart) + ACount - 1));
  return String(FData + AStart, static_cast<size_t>(ACount));
}

String TVYRStringBuilder::ToTrimmedString() const
{
  int32_t first = 0, last = FDataLength;
  while (first < last && IsBlank(FData[first]))
    ++first;
  while (last > first && IsBlank(FData[last - 1]))
    --last;
  return String(FData + first, static_cast<size_t>(last - first));
}

// ---------------------------------------------------------------------------------------------
// Module start-up and shutdown

void VYR_Utils_Strings_Finalization()
{
  for (auto& slot : BuilderPool)
  {
    TVYRStringBuilder* b = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (b)
      b->Free();
  }
}
