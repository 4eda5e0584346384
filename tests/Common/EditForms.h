// An edit on a shown form, and keys typed into a window as the message loop delivers them.
#pragma once
#include "TestUtils.h"
#include "Vcl.Forms.h"

// A shown form with one edit of class T; both freed on leave.
template <class T>
struct TEditForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  T* Edit;
  TEditForm()
  {
    Form->SetBounds(100, 100, 300, 200);
    Edit = New<T>(Form);
    Edit->SetParent(Form);
    Form->Show();
  }
  ~TEditForm() { Form->Free(); }
};

// Keys as the message loop delivers them to the focused window, without the focus.
inline void TypeKey(TWinControl* AControl, uint16_t AKey, Char AChar)
{
  SendMessageW(AControl->Handle(), WM_KEYDOWN, AKey, 1);
  if (AChar != 0)
    SendMessageW(AControl->Handle(), WM_CHAR, AChar, 1);
  SendMessageW(AControl->Handle(), WM_KEYUP, AKey, 0xC0000001);
}

inline void TypeText(TWinControl* AControl, const String& AText)
{
  for (Char c : AText)
    TypeKey(AControl, static_cast<uint16_t>(VkKeyScanW(c) & 0xFF), c);
}
