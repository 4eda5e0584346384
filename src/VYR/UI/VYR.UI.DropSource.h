// Dragging data out of the library's controls to other windows and applications: the actions a
// drag may end in, the callbacks of whoever starts a drag, and the process-wide count of running
// drags.
#pragma once

#include "System.h"
#include "Vcl.Controls.h"

// What a drop did with the dragged data; one to one with the system's DROPEFFECT_COPY (1),
// DROPEFFECT_MOVE (2) and DROPEFFECT_LINK (4).
enum TVYRDropSourceAction { dsaCopy, dsaMove, dsaLink };
VYR_ENUM_TYPEINFO(TVYRDropSourceAction, dsaCopy, dsaMove, dsaLink)
using TVYRDropSourceActions = TSet<TVYRDropSourceAction, 8>;

class TVYRDropSource;

// The starter of a drag: told when it begins, asked when the buttons are released over a target,
// and told how it ended (an empty set: nothing was dropped).
struct IVYRDropSourceOperation : IUnknown
{
  // On the main thread.
  virtual void STDMETHODCALLTYPE DropSourceBegin() = 0;
  // On the thread of the drag loop; False turns the drop into a cancel.
  virtual void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) = 0;
  // On the main thread.
  virtual void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& APerformedActions, const TShiftState& AShiftState) = 0;
};
VYR_DECLARE_IID(IVYRDropSourceOperation, 0x4F1D7B26, 0x8C3E, 0x4A95, 0xB0, 0x62, 0x1E, 0xD8, 0x5A, 0x93, 0x07, 0xC4)

// True while a drag runs anywhere in the process. Any thread may ask.
VYR_API bool DropSourceIsActive();
// A drag raises the count for its whole run and lowers it again when it is over, however it
// ended; drags on several threads may overlap.
VYR_API void vyDropSourceEnter();
VYR_API void vyDropSourceLeave();
