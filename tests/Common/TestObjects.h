// Small objects the container tests hand over: they count their frees, and one refuses its first.
#pragma once
#include "System.SysUtils.h"

// Counts its destruction in a variable of the test.
class TCountedObject : public TObject
{
public:
  explicit TCountedObject(int* AFreed) : FFreed(AFreed) {}
  ~TCountedObject() override { ++*FFreed; }

private:
  int* FFreed;
};

// An object whose first Free raises, as a step that must fail on destroy does; it then stays
// alive, and a second Free frees it.
class TStubbornObject : public TCountedObject
{
public:
  TStubbornObject(int* AFreed, const String& AName) : TCountedObject(AFreed), FName(AName) {}
  void BeforeDestruction() override
  {
    if (!FRefused)
    {
      FRefused = true;
      throw Exception(L"cannot free " + FName);
    }
  }

private:
  String FName;
  bool FRefused = false;
};
