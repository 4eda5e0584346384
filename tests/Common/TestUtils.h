// Helpers shared by the tests.
#pragma once
#include <gtest/gtest.h>
#include "System.SysUtils.h"

// Runs AAction and checks that it raises exception class E with exactly AMessage.
template <class E, class F>
void ExpectRaises(F&& AAction, const String& AMessage)
{
  try
  {
    AAction();
    ADD_FAILURE() << "no exception raised, expected: " << StringToUTF8(AMessage);
  }
  catch (const Exception& e)
  {
    bool rightClass;
    if constexpr (std::is_same_v<E, Exception>)
      rightClass = true;
    else
      rightClass = e.InheritsFrom(E::StaticClass());
    if (rightClass)
      EXPECT_EQ(StringToUTF8(AMessage), StringToUTF8(e.Message())) << "class " << StringToUTF8(e.ClassName());
    else
      ADD_FAILURE() << "wrong exception class " << StringToUTF8(e.ClassName()) << ": " << StringToUTF8(e.Message());
  }
}

inline std::string U8(const String& S)
{
  return StringToUTF8(S);
}
