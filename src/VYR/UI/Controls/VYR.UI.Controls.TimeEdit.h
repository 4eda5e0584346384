// The time edit: a time of day as the fixed text "hh:mm:ss" in a spin frame. Digits overwrite
// the digit under the caret (the colons are stepped over), every edit is normalised to a valid
// time, and the buttons, the arrow keys and the wheel step the section that holds the caret.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.UI.Controls.SpinEdit.h"

enum TVYRTimeEditorSection : uint8_t { tesNone, tesHour, tesMinutes, tesSeconds };
VYR_ENUM_TYPEINFO(TVYRTimeEditorSection, tesNone, tesHour, tesMinutes, tesSeconds)

class VYR_API TVYRInnerTimeEdit : public TVYRInnerEdit
{
  VYR_CLASS(TVYRInnerTimeEdit, TVYRInnerEdit)
public:
  explicit TVYRInnerTimeEdit(TComponent* AOwner);

  // The section of the caret: 0..2 hours, 3..5 minutes, 6..8 seconds.
  TVYRTimeEditorSection FocusedSection();
  // One step up or down of the caret's section; the caret stays.
  void Increase(bool AUp);
  // The text as a valid time: parts that do not parse count 0, values carry over, a day's
  // overflow wraps and anything below zero stops at 00:00:00.
  void ValidateEdit();

  // The text's hours, minutes and seconds (a part that does not parse is 0), unvalidated.
  static void DecodeText(const String& AText, int32_t& AHours, int32_t& AMinutes, int32_t& ASeconds);
  // "hh:mm:ss" of the parts carried over into one day.
  static String EncodeText(int32_t AHours, int32_t AMinutes, int32_t ASeconds);

protected:
  void CreateParams(TCreateParams& AParams) override;
  void CreateWnd() override;
  void Change() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(Char& AKey) override;

private:
  // The selection becomes zeros (so a deleted digit reads 0 and a deleted colon changes
  // nothing); the caret goes back to the selection's start.
  void CleanSelection();
  void SetTextAndCaret(const String& AText, int32_t ACaret);

  int32_t FNormalising = 0;
};

class VYR_API TVYRTimeEdit : public TVYRCustomSpinEdit
{
  VYR_CLASS(TVYRTimeEdit, TVYRCustomSpinEdit)
public:
  explicit TVYRTimeEdit(TComponent* AOwner);

  TVYRInnerTimeEdit* InnerEdit() const { return static_cast<TVYRInnerTimeEdit*>(FEditor); }
  // The shown time (hours, minutes, seconds; no milliseconds).
  TDateTime Time() const;
  // Only the time of day counts; milliseconds are dropped.
  void SetTime(TDateTime AValue);
  // Today at Time.
  TDateTime DateTime() const;

  VYR_PUBLISHED(TVYRTimeEdit)

protected:
  void ButtonClick(int32_t ADirection) override;
  TWinControl* CreateEditor() override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;

private:
  bool IsTimeStored() const { return Time() != 0; }
  // Kept while the editor is closed (at design time).
  String FText = L"00:00:00";
};
