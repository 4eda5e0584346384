// Runs work that might not end (a runaway loop) on a worker thread with a time limit, so that
// such a fault fails its test instead of stopping the whole run. A stack reserve other than 0
// gives the worker a stack of that size.
#pragma once
#include <windows.h>

#include <exception>
#include <functional>
#include <stdexcept>

// True when AAction ended within ATimeoutMs; an exception it raised propagates. A worker that
// does not end is left running, so the action must own what it uses: capture heap objects by
// pointer and leave them alive when this answers false.
inline bool FinishesWithin(DWORD ATimeoutMs, std::function<void()> AAction, SIZE_T AStackReserve = 0)
{
  struct TJob
  {
    std::function<void()> Action;
    std::exception_ptr Error;
  };
  auto* job = new TJob{std::move(AAction), nullptr};
  HANDLE thread = CreateThread(nullptr, AStackReserve, [](LPVOID AJob) -> DWORD {
    auto* job = static_cast<TJob*>(AJob);
    try
    {
      job->Action();
    }
    catch (...)
    {
      job->Error = std::current_exception();
    }
    return 0;
  }, job, AStackReserve ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (!thread)
  {
    delete job;
    throw std::runtime_error("CreateThread failed");
  }
  bool finished = WaitForSingleObject(thread, ATimeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (!finished)
    return false; // the job stays with its worker
  std::exception_ptr error = job->Error;
  delete job;
  if (error)
    std::rethrow_exception(error);
  return true;
}
