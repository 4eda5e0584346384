// Keeps what the clipboard held before a test and puts it back afterwards, so that tests that
// use the clipboard leave it as they found it. Data formats in global memory are kept; GDI
// handles and owner-drawn formats are not used by these tests' machines.
#pragma once
#include <windows.h>
#include <vector>

class TClipboardSnapshot
{
public:
  TClipboardSnapshot()
  {
    if (!OpenWithRetry())
      return;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
    {
      if (IsGdiFormat(format))
        continue;
      HANDLE data = GetClipboardData(format);
      if (!data)
        continue;
      SIZE_T size = GlobalSize(data);
      void* source = GlobalLock(data);
      if (!source)
        continue;
      FItems.push_back({format, std::vector<BYTE>(static_cast<BYTE*>(source), static_cast<BYTE*>(source) + size)});
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  ~TClipboardSnapshot()
  {
    // Data goes in only through a clipboard opened by a window, which becomes its owner.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    bool opened = OpenWithRetry(owner);
    if (!opened)
    {
      DestroyWindow(owner);
      return;
    }
    EmptyClipboard();
    for (const TItem& item : FItems)
    {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, item.Data.size() ? item.Data.size() : 1);
      if (!block)
        continue;
      if (void* target = GlobalLock(block))
      {
        if (!item.Data.empty())
          memcpy(target, item.Data.data(), item.Data.size());
        GlobalUnlock(block);
      }
      if (!SetClipboardData(item.Format, block))
        GlobalFree(block);
    }
    CloseClipboard();
    DestroyWindow(owner);
  }
  TClipboardSnapshot(const TClipboardSnapshot&) = delete;
  TClipboardSnapshot& operator=(const TClipboardSnapshot&) = delete;

private:
  struct TItem
  {
    UINT Format;
    std::vector<BYTE> Data;
  };

  static bool IsGdiFormat(UINT AFormat)
  {
    switch (AFormat)
    {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
      return true;
    default:
      return AFormat >= CF_GDIOBJFIRST && AFormat <= CF_GDIOBJLAST;
    }
  }
  static bool OpenWithRetry(HWND AOwner = nullptr)
  {
    for (int i = 0; i < 50; ++i)
    {
      if (OpenClipboard(AOwner))
        return true;
      Sleep(20);
    }
    return false;
  }

  std::vector<TItem> FItems;
};
