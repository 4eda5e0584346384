// Window message records of the class library.
#pragma once
#include "Layer.Platform.h"

#include "System.h"

// A window message as window procedures of the library receive it; the procedure stores its
// answer in Result.
struct VYR_API TMessage
{
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// A window procedure bound to an object.
using TWndMethod = std::function<void(TMessage& Message)>;
