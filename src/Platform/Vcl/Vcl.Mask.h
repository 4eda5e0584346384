// The edit with an input mask: every position of the text takes one kind of character or is a
// fixed literal, typing overwrites the next free position and deleting puts the blank back.
// A mask reads "mask;save;blank": the mask characters, 1 when the literals belong to Text (0 when
// not; 1 without the field) and the character shown for an empty position ("_" without the field).
// Mask characters: 0 digit, 9 digit or empty, # digit, sign or empty, L letter, l letter or
// empty, A letter or digit, a letter, digit or empty, C any character, c any character or empty,
// \ takes the next character as a literal; every other character is a literal.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "Vcl.StdCtrls.h"

#include <vector>

class VYR_API TCustomMaskEdit : public TCustomEdit
{
  VYR_CLASS(TCustomMaskEdit, TCustomEdit)
public:
  explicit TCustomMaskEdit(TComponent* AOwner);

  String EditMask() const { return FEditMask; }
  void SetEditMask(const String& AValue);
  bool IsMasked() const { return !FPositions.empty(); }
  // The text as shown: literals and blanks included.
  String EditText() const;
  void SetEditText(const String& AValue);
  // Masked: the blanks as spaces, the literals only when the mask saves them.
  String GetText() const override;
  void SetText(const String& AValue) override;
  // True when every required position holds a character.
  bool IsComplete() const;

  VYR_PUBLISHED(TCustomMaskEdit)

protected:
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(Char& AKey) override;
  void WndProc(TMessage& AMessage) override;

private:
  enum TMaskKind : uint8_t { mkLiteral, mkDigit, mkDigitOpt, mkDigitSign, mkLetter, mkLetterOpt, mkAlnum, mkAlnumOpt, mkAny, mkAnyOpt };
  struct TMaskPosition
  {
    TMaskKind Kind;
    Char Literal;
  };

  bool IsEditMaskStored() const { return !FEditMask.empty(); }
  static bool Fits(TMaskKind AKind, Char AChar);
  // The first position at or after AIndex that takes input; the mask length when none.
  int32_t NextInput(int32_t AIndex) const;
  int32_t PrevInput(int32_t AIndex) const;
  // Writes the shown text and the caret (a selection of none).
  void ShowText(const String& AText, int32_t ACaret);
  // Puts the blank back into the input positions of [AStart, AFinish).
  String Blanked(const String& AText, int32_t AStart, int32_t AFinish) const;
  // Types AChars from the caret: each goes into the next input position it fits; a literal
  // equal to the one at the position is passed over.
  void TypeText(const String& AChars);
  void GetSelection(int32_t& AStart, int32_t& AFinish);
  String FormatText(const String& AValue) const;

  String FEditMask;
  std::vector<TMaskPosition> FPositions;
  bool FSaveLiterals = true;
  Char FBlank = L'_';
};
