// String builder against std::wstring on the small appends that formatting code makes.
#include "BenchCommon.h"
#include "VYR.Utils.Strings.h"

#include <string>

namespace
{
constexpr int AppendCount = 1000000;
}

BENCH(StringBuilderAppends)
{
  const String piece = L"abcdefgh";

  // 1,000,000 appends: 8-unit strings and single units, alternating.
  double lib = TimeMs([&] {
    TVYRStringBuilder* b = TVYRStringBuilder::Get(16);
    for (int i = 0; i < AppendCount / 2; ++i)
    {
      b->Append(piece);
      b->Append(L',');
    }
    KeepAlive(b->Data());
    b->Release();
  });
  double std = TimeMs([&] {
    std::wstring s;
    s.reserve(16);
    for (int i = 0; i < AppendCount / 2; ++i)
    {
      s.append(piece);
      s.append(1, L',');
    }
    KeepAlive(s);
  });
  Report("builder: 1M appends (8 units / 1 unit)", lib, std);

  // The same with the result read back as a string.
  lib = TimeMs([&] {
    TVYRStringBuilder* b = TVYRStringBuilder::Get(16);
    for (int i = 0; i < AppendCount / 2; ++i)
    {
      b->Append(piece);
      b->Append(L',');
    }
    String r = b->ToString();
    KeepAlive(r);
    b->Release();
  });
  std = TimeMs([&] {
    std::wstring s;
    s.reserve(16);
    for (int i = 0; i < AppendCount / 2; ++i)
    {
      s.append(piece);
      s.append(1, L',');
    }
    String r = s;
    KeepAlive(r);
  });
  Report("builder: 1M appends + ToString", lib, std);

  // Short-lived pooled builders, as in formatting code: 100,000 texts of 10 appends each.
  lib = TimeMs([&] {
    for (int i = 0; i < AppendCount / 10; ++i)
    {
      TVYRStringBuilder* b = TVYRStringBuilder::Get(32);
      for (int k = 0; k < 5; ++k)
      {
        b->Append(piece);
        b->Append(L',');
      }
      String r = b->ToString();
      KeepAlive(r);
      b->Release();
    }
  });
  std = TimeMs([&] {
    for (int i = 0; i < AppendCount / 10; ++i)
    {
      std::wstring s;
      s.reserve(32);
      for (int k = 0; k < 5; ++k)
      {
        s.append(piece);
        s.append(1, L',');
      }
      String r = s;
      KeepAlive(r);
    }
  });
  Report("builder: 100k pooled texts of 10 appends", lib, std);
}
