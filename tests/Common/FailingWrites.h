// Writes that fail as a full disk or a lost network share would, and the check that a writer
// which meets one leaves its stream as it found it.
#pragma once
#include <gtest/gtest.h>
#include "System.Streams.h"
#include "System.SysUtils.h"

#include <cstring>
#include <functional>
#include <string>

// A memory stream whose FailAt-th write (counted from the last ResetTo) gets half of its bytes
// through and then answers 0.
class TWriteFailingStream : public TMemoryStream
{
public:
  int32_t Writes = 0;
  int32_t FailAt = -1;

  // Holds exactly ABytes again, at position 0, with the count restarted.
  void ResetTo(const std::string& ABytes, int32_t AFailAt)
  {
    FailAt = -1;
    SetSize(0);
    WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
    SetPosition(0);
    Writes = 0;
    FailAt = AFailAt;
  }
  std::string Content() const
  {
    std::string r(static_cast<size_t>(const_cast<TWriteFailingStream*>(this)->Size()), '\0');
    if (!r.empty())
      std::memcpy(r.data(), const_cast<TWriteFailingStream*>(this)->Memory(), r.size());
    return r;
  }
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    if (++Writes == FailAt)
    {
      TMemoryStream::Write(ABuffer, ACount / 2);
      return 0;
    }
    return TMemoryStream::Write(ABuffer, ACount);
  }
};

// Runs AWrite on a stream holding AOriginal once to count its writes (it must change the bytes),
// then once for each of them with that write failing: every run must raise and leave AOriginal.
inline void ExpectEveryFailedWriteLeavesTheBytes(
    const std::string& AOriginal, const std::function<void(TWriteFailingStream*)>& AWrite)
{
  auto* stream = New<TWriteFailingStream>();
  TFreeGuard guard(stream);
  stream->ResetTo(AOriginal, -1);
  AWrite(stream);
  const int32_t writes = stream->Writes;
  ASSERT_GT(writes, 0);
  ASSERT_NE(AOriginal, stream->Content()) << "the write changes nothing";
  for (int32_t failAt = 1; failAt <= writes; ++failAt)
  {
    stream->ResetTo(AOriginal, failAt);
    EXPECT_ANY_THROW(AWrite(stream)) << "write " << failAt << " of " << writes;
    EXPECT_TRUE(stream->Content() == AOriginal) << "write " << failAt << " of " << writes;
  }
}

// The protected DataWrite of a tag container, for driving it on such a stream.
template <class C>
bool CallDataWrite(C* AContainer, TStream* AStream)
{
  struct TOpen : C
  {
    using C::DataWrite;
  };
  return (AContainer->*&TOpen::DataWrite)(AStream);
}

// The same for a tag container's save: each run loads a C from the stream, lets AChange change
// its tags and has it write them.
template <class C, class F>
void ExpectEveryFailedSaveLeavesTheBytes(const std::string& AOriginal, F&& AChange)
{
  ExpectEveryFailedWriteLeavesTheBytes(AOriginal, [&](TWriteFailingStream* AStream) {
    C* container = New<C>(AStream, nullptr);
    TFreeGuard guard(container);
    ASSERT_TRUE(container->Loaded());
    AChange(container);
    AStream->SetPosition(0);
    ASSERT_TRUE(CallDataWrite(container, AStream));
  });
}
