// Keys held down as this thread's keyboard state says, for the scope's time (for code that asks
// GetKeyState while a test sends its messages).
#pragma once
#include <windows.h>

#include <initializer_list>

struct THeldKeyState
{
  BYTE Saved[256];
  explicit THeldKeyState(std::initializer_list<int> AKeys)
  {
    GetKeyboardState(Saved);
    BYTE state[256] = {};
    for (int key : AKeys)
      state[key] = 0x80;
    SetKeyboardState(state);
  }
  ~THeldKeyState() { SetKeyboardState(Saved); }
};
