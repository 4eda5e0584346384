// Helpers shared by the tests.
#pragma once
#include <algorithm>
#include <vector>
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

// A file of the source tree by its path below the root (either slash), as this process sees it:
// a host path lies on drive Z: under Wine.
inline String SourceFile(const String& ARelative)
{
  std::string root = QUVO_SOURCE_DIR;
  if (!root.empty() && root[0] == '/')
    root = "Z:" + root;
  String path = UTF8ToString(root) + L"\\" + ARelative;
  for (Char& c : path)
    if (c == L'/')
      c = L'\\';
  return path;
}

// The middle value of a set of measured times: on a loaded machine a few samples run late and
// move a total or a maximum, but not the middle one, so a bound on it tells a slow pace from a
// late turn.
template <class T>
T Median(std::vector<T> AValues)
{
  if (AValues.empty())
    return T();
  auto middle = AValues.begin() + AValues.size() / 2;
  std::nth_element(AValues.begin(), middle, AValues.end());
  return *middle;
}

inline std::string U8(const String& S)
{
  return StringToUTF8(S);
}

// The objects still alive, as the test build's object count reports them ("TFoo 2, TBar 1");
// empty in a build without the count, such as the benchmarks'.
inline String LiveObjects()
{
#ifdef QUVO_COUNT_LIVE_OBJECTS
  return vyLiveObjectReport();
#else
  return String();
#endif
}

// The live objects of one class; -1 in a build without the count.
inline int32_t LiveObjects(const String& AClass)
{
#ifdef QUVO_COUNT_LIVE_OBJECTS
  const String report = L", " + LiveObjects() + L",";
  const size_t at = report.find(L", " + AClass + L" ");
  return at == String::npos ? 0 : std::stoi(report.substr(at + AClass.size() + 3));
#else
  return -1;
#endif
}
