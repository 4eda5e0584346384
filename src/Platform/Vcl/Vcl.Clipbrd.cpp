/*
 * Wraps the system clipboard in one object that counts nested opens. Reading or writing data opens
 * the clipboard, arms a guard that closes it again and works in between, so a caller may put
 * several calls between one Open and Close. FEmptied remembers within such a bracket whether the
 * old content is gone: the first data set empties the clipboard, later formats join it. A block or
 * bitmap made here is freed by a guard until the system has taken it.
 */
#include "Vcl.Clipbrd.h"

VYR_IMPLEMENT_CLASS(EClipboardException, Exception)
VYR_IMPLEMENT_CLASS(TClipboard, TPersistent)

namespace
{
TClipboard* FClipboard = nullptr;

// Another program may hold the clipboard for a moment (a clipboard viewer reading a change):
// about half a second in growing steps before giving up.
constexpr int32_t OpenAttempts = 10;
// Milliseconds, multiplied by the number of the attempt: 10, 20 and so on up to 90 between ten
// attempts, 450 in all.
constexpr DWORD OpenRetryStep = 10;

// Unlocks a locked global block on leave.
class TGlobalLock
{
public:
  // A 0 block or a failed lock leaves FData nil, and the destructor then unlocks nothing.
  explicit TGlobalLock(HGLOBAL ABlock) : FBlock(ABlock), FData(ABlock ? GlobalLock(ABlock) : nullptr) {}
  ~TGlobalLock()
  {
    if (FData)
      GlobalUnlock(FBlock);
  }
  // A copy would unlock the same block a second time.
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;
  void* Data() const { return FData; }

private:
  HGLOBAL FBlock;
  void* FData;
};
} // namespace

void TClipboard::BeforeDestruction()
{
  // A clipboard still open is closed while the window that opened it exists.
  if (FOpenRefCount > 0)
    CloseClipboard();
  FOpenRefCount = 0;
  if (FHandle)
    DestroyWindow(FHandle);
  FHandle = nullptr;
  inherited::BeforeDestruction();
}

HWND TClipboard::Handle()
{
  // A clipboard opened without a window cannot take data (the system gives it no owner), so
  // the object keeps a message-only window of its own.
  if (!FHandle)
  {
    FHandle = CreateWindowExW(0, L"STATIC", L"TClipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!FHandle)
      RaiseLastOSError();
  }
  return FHandle;
}

void TClipboard::Open()
{
  if (FOpenRefCount == 0)
  {
    HWND wnd = Handle();
    DWORD error = 0;
    for (int32_t attempt = 1;; ++attempt)
    {
      if (OpenClipboard(wnd))
        break;
      // Read at once, before another call can replace the thread's last error.
      error = GetLastError();
      // The last attempt throws without waiting. FOpenRefCount is still 0 then, so the caller owes
      // no Close.
      if (attempt == OpenAttempts)
        throw EClipboardException(L"Cannot open clipboard: %s", {SysErrorMessage(error)});
      Sleep(OpenRetryStep * attempt);
    }
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close()
{
  // A Close without an Open is ignored, which keeps the count from going below zero.
  if (FOpenRefCount == 0)
    return;
  if (--FOpenRefCount == 0)
  {
    CloseClipboard();
    FEmptied = false;
  }
}

void TClipboard::Clear()
{
  Open();
  // Armed after Open has succeeded: an Open that throws must not be followed by a Close.
  TLeaveGuard close([this] { Close(); });
  if (!EmptyClipboard())
    RaiseLastOSError();
  // Within an outer Open this spares the next SetAsHandle a second emptying.
  FEmptied = true;
}

// Needs the clipboard open, as EmptyClipboard fails otherwise.
void TClipboard::Adding()
{
  if (!FEmptied)
  {
    if (!EmptyClipboard())
      RaiseLastOSError();
    FEmptied = true;
  }
}

bool TClipboard::HasFormat(UINT AFormat) const
{
  return IsClipboardFormatAvailable(AFormat) != 0;
}

String TClipboard::AsText()
{
  Open();
  TLeaveGuard close([this] { Close(); });
  HGLOBAL data = GetClipboardData(CF_UNICODETEXT);
  if (!data)
    return String();
  TGlobalLock lock(data);
  const auto* text = static_cast<const Char*>(lock.Data());
  if (!text)
    return String();
  // The block may lack its terminator: the text ends at the block's end at the latest.
  size_t capacity = GlobalSize(data) / sizeof(Char);
  size_t length = 0;
  while (length < capacity && text[length])
    ++length;
  return String(text, length);
}

void TClipboard::SetAsText(const String& AValue)
{
  // One Char more for the terminator: "abc" takes 4 * 2 = 8 bytes.
  size_t bytes = (AValue.size() + 1) * sizeof(Char);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block)
    RaiseLastOSError();
  // Until the clipboard takes it, the block is ours.
  TLeaveGuard release([block] { GlobalFree(block); });
  {
    // The inner scope ends the lock before the block is handed over, since the clipboard wants it
    // unlocked.
    TGlobalLock lock(block);
    if (!lock.Data())
      RaiseLastOSError();
    std::memcpy(lock.Data(), AValue.c_str(), bytes);
  }
  SetAsHandle(CF_UNICODETEXT, block);
  // Reached only after the clipboard took the block; freeing it from here on would destroy the
  // clipboard's data.
  release.Dismiss();
}

HANDLE TClipboard::GetAsHandle(UINT AFormat)
{
  Open();
  TLeaveGuard close([this] { Close(); });
  // A caller that goes on using the handle keeps an Open of its own around this call and that use.
  return GetClipboardData(AFormat);
}

void TClipboard::SetAsHandle(UINT AFormat, HANDLE AValue)
{
  Open();
  TLeaveGuard close([this] { Close(); });
  Adding();
  if (!SetClipboardData(AFormat, AValue))
    RaiseLastOSError();
}

void TClipboard::Assign(TPersistent* ASource)
{
  auto* bitmap = dynamic_cast<TBitmap*>(ASource);
  if (!bitmap)
  {
    inherited::Assign(ASource);
    return;
  }
  // The clipboard takes the handle over, so it gets a copy of its own.
  HBITMAP copy = static_cast<HBITMAP>(CopyImage(bitmap->Handle(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!copy)
    RaiseLastOSError();
  TLeaveGuard release([copy] { DeleteObject(copy); });
  SetAsHandle(CF_BITMAP, copy);
  release.Dismiss();
}

void TClipboard::AssignTo(TPersistent* ADest)
{
  auto* target = dynamic_cast<TBitmap*>(ADest);
  if (!target)
  {
    inherited::AssignTo(ADest);
    return;
  }
  Open();
  TLeaveGuard close([this] { Close(); });
  auto handle = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  BITMAP info{};
  if (!handle || !GetObjectW(handle, sizeof(info), &info))
    throw EClipboardException(L"The clipboard holds no bitmap");
  int32_t width = info.bmWidth, height = std::abs(info.bmHeight);
  bool alpha = info.bmBitsPixel == 32;
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(alpha ? pf32bit : pf24bit);
  // Marked before the pixels go in, so the marking converts nothing.
  if (alpha)
    bitmap->SetAlphaFormat(afPremultiplied);
  bitmap->SetSize(width, height);
  if (width > 0 && height > 0)
  {
    std::vector<RGBQUAD> pixels(size_t(width) * height);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    // A negative height asks for the rows from top to bottom, so row y of the buffer belongs to
    // ScanLine(y).
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
      RaiseLastOSError();
    int rows = GetDIBits(dc, handle, 0, UINT(height), pixels.data(), &header, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (rows != height)
      throw EClipboardException(L"The clipboard's bitmap cannot be read");
    for (int32_t y = 0; y < height; ++y)
    {
      const RGBQUAD* source = pixels.data() + size_t(y) * width;
      auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
      // With 32 bits both sides have four bytes per pixel in the same order, so a row is copied
      // whole; with 24 bits the fourth byte is dropped.
      if (alpha)
        std::memcpy(row, source, size_t(width) * 4);
      else
        for (int32_t x = 0; x < width; ++x, row += 3)
        {
          row[0] = source[x].rgbBlue;
          row[1] = source[x].rgbGreen;
          row[2] = source[x].rgbRed;
        }
    }
  }
  // The picture is built aside and assigned last, so an error on the way leaves the target as it
  // was.
  target->Assign(bitmap.Get());
}

TClipboard* Clipboard()
{
  if (!FClipboard)
    FClipboard = New<TClipboard>();
  return FClipboard;
}

void Vcl_Clipbrd_Finalization()
{
  FreeAndNil(FClipboard);
}
