// The class library's clipboard object: the system clipboard opened with retries, read and
// written by format. Used from the main thread.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "Vcl.Graphics.h"

VYR_EXCEPTION(EClipboardException, Exception)

class VYR_API TClipboard : public TPersistent
{
  VYR_CLASS(TClipboard, TPersistent)
public:
  TClipboard() = default;
  void BeforeDestruction() override;

  // A bitmap goes to the clipboard as CF_BITMAP (a copy; the system offers it as a DIB too),
  // replacing what the clipboard held unless another format went in within the same Open.
  void Assign(TPersistent* ASource) override;

  // Opens the clipboard, trying again for a while when another window holds it; raises
  // EClipboardException "Cannot open clipboard: <reason>" when it stays busy. Calls nest: only
  // the outermost Close closes it.
  virtual void Open();
  virtual void Close();
  // Empties the clipboard.
  void Clear();
  bool HasFormat(UINT AFormat) const;

  // The Unicode text; empty when the clipboard has none.
  String AsText();
  // Replaces the clipboard's content with the text.
  void SetAsText(const String& AValue);

  // The clipboard's handle for the format, 0 when there is none. The handle stays the
  // clipboard's: copy what is needed before the clipboard changes.
  HANDLE GetAsHandle(UINT AFormat);
  // Hands AValue (a movable global memory block for data formats) to the clipboard under the
  // format. The first data set within one Open/Close pair empties the clipboard first, so
  // several formats can be put there together. On success the block belongs to the system;
  // when the system refuses it the block stays the caller's and the error raises.
  void SetAsHandle(UINT AFormat, HANDLE AValue);

  // The window that opens (and so owns) the clipboard.
  HWND Handle();

protected:
  // A bitmap receives the clipboard's CF_BITMAP: 32 bits with premultiplied alpha when the
  // clipboard's bitmap has 32 bits, else 24 bits. Raises EClipboardException "The clipboard
  // holds no bitmap" without one.
  void AssignTo(TPersistent* ADest) override;
  // Empties the clipboard once per Open/Close pair before the first data goes in.
  void Adding();

private:
  HWND FHandle = nullptr;
  int32_t FOpenRefCount = 0;
  bool FEmptied = false;
};

// The process's clipboard object, created on first use (main thread) and freed at shutdown.
VYR_API TClipboard* Clipboard();

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void Vcl_Clipbrd_Finalization();
