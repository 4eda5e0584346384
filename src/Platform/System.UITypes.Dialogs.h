// Module System.UITypes, its message-dialog half: the kinds of message and the answer buttons of
// the message dialogs. Apart from System.UITypes.h because nearly every source includes that
// one through the graphics, while only the dialogs need these.
#pragma once
#include "Layer.Platform.h"

#include "System.h"

// In this order they index the dialogs' caption, beep and icon tables.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In this order they index the dialogs' button texts.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
using TMsgDlgButtons = TSet<TMsgDlgBtn, 12>;
