/*
 * Implements push buttons, drop-down buttons, check boxes and radio boxes as windowed controls
 * that leave layout, state and drawing to windowless sub-classes. The control turns window
 * messages into calls on its sub-class, which keeps a set of flags, reduces them to one state and
 * uses that state to pick a texture frame and a text colour. A press followed by a release inside
 * the bounds becomes a click, which the sub-class reports back through OnClick. Style and
 * sub-class are made in AfterConstruction, so code that can run earlier tests for null. Calculate
 * must have run before Draw, because drawing only uses the rectangles stored by it.
 */
#include "VYR.UI.Controls.Buttons.h"
#include "System.SysUtils.h"
#include "System.Variants.h"
#include "VYR.Graphics.h"
#include "VYR.ObjectLinks.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Menus.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleButton, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleButton)
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextHover, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextPressed, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDisabled, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(Texture, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
  // Older forms' names of the colours: read into the same resources, never written.
  VYR_PROPERTY_INDEXED_RW(TextColor, GetColor, &TVYRStyle::SetColor, 0).NoStored(),
  VYR_PROPERTY_INDEXED_RW(TextColorHover, GetColor, &TVYRStyle::SetColor, 1).NoStored(),
  VYR_PROPERTY_INDEXED_RW(TextColorPressed, GetColor, &TVYRStyle::SetColor, 2).NoStored(),
  VYR_PROPERTY_INDEXED_RW(TextColorDisabled, GetColor, &TVYRStyle::SetColor, 3).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleCheckBox, TVYRStyleButton)

VYR_PUBLISHED_BEGIN(TVYRStyleCheckBox)
  VYR_PROPERTY_INDEXED_RW(ColorLine1, GetColor, &TVYRStyle::SetColor, 10).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorLine2, GetColor, &TVYRStyle::SetColor, 11).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleRadioBox, TVYRStyleCheckBox)
VYR_IMPLEMENT_CLASS(TVYRCustomButtonSubClass, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRButtonSubClass, TVYRCustomButtonSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomButton, TVYRCustomControl)

VYR_PUBLISHED_BEGIN(TVYRCustomButton)
  VYR_PROPERTY(Action),
  VYR_PROPERTY(Alignment).Default(taCenter),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Cursor).Default(crHandPoint),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClick, &TVYRCustomButton::SetFocusOnClickProp).Default(true),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(ShowCaption).Default(true),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(TabStop).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRSimpleButton, TVYRCustomButton, &ComponentFactory<TVYRSimpleButton>)

VYR_PUBLISHED_BEGIN(TVYRSimpleButton)
  VYR_PROPERTY(Cancel).Default(false),
  VYR_PROPERTY(Default).Default(false),
  VYR_PROPERTY(Down).Default(false),
  VYR_PROPERTY(Glyph).Stored<&TVYRSimpleButton::IsGlyphStored>(),
  VYR_PROPERTY(ImageIndex).Stored<&TVYRSimpleButton::IsImageIndexStored>(),
  VYR_PROPERTY(Images),
  VYR_PROPERTY(ModalResult).Default(0),
  VYR_PROPERTY(ParentColor).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRSimpleButtonActionLink, TWinControlActionLink)
VYR_IMPLEMENT_CLASS_F(TVYRButton, TVYRSimpleButton, &ComponentFactory<TVYRButton>)

VYR_PUBLISHED_BEGIN(TVYRButton)
  VYR_PROPERTY(DropDownMenu),
  VYR_PROPERTY(Kind).Default(sbkNormal),
  VYR_PROPERTY_FIELD(OnDropDownClick, OnDropDownClick),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRCheckBoxSubClass, TVYRCustomButtonSubClass)
VYR_IMPLEMENT_CLASS(TVYRCheckBoxSubControlOptions, TVYRSubControlOptions)
VYR_IMPLEMENT_CLASS(TVYRCustomCheckBox, TVYRCustomButton)

VYR_PUBLISHED_BEGIN(TVYRCustomCheckBox)
  VYR_PROPERTY(Alignment).Default(taLeftJustify),
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Cursor).Stored<&TVYRCustomCheckBox::IsCursorStored>(),
  VYR_PROPERTY(ShowCheckMark).Default(true),
  VYR_PROPERTY(ShowLine).Default(false),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(WordWrap).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRCheckBox, TVYRCustomCheckBox, &ComponentFactory<TVYRCheckBox>)

VYR_PUBLISHED_BEGIN(TVYRCheckBox)
  VYR_PROPERTY(AllowGrayed).Default(false),
  VYR_PROPERTY(Checked).NoStored(),
  VYR_PROPERTY(State).Default(cbUnchecked),
  VYR_PROPERTY(SubControl),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRCheckBoxActionLink, TWinControlActionLink)
VYR_IMPLEMENT_CLASS_F(TVYRRadioBox, TVYRCustomCheckBox, &ComponentFactory<TVYRRadioBox>)

VYR_PUBLISHED_BEGIN(TVYRRadioBox)
  VYR_PROPERTY(Checked),
  VYR_PROPERTY(GroupIndex).Default(0),
  VYR_PROPERTY(SubControl),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRInplaceCheckBox, TVYRCustomCheckBox)

namespace
{
// Works on its own copy, so the caller's rectangle stays as it was. Deflating (0, 0, 13, 13) by 2
// and 2 gives (2, 2, 11, 11).
TRect Deflated(TRect R, int32_t DX, int32_t DY)
{
  R.Inflate(-DX, -DY);
  return R;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Styles

void TVYRStyleButton::InitializeResources()
{
  ColorText()->InitailizeDefaults(L"Buttons.Colors.Text", false);
  ColorTextHover()->InitailizeDefaults(L"Buttons.Colors.TextHover", false);
  ColorTextPressed()->InitailizeDefaults(L"Buttons.Colors.TextPressed", false);
  ColorTextDisabled()->InitailizeDefaults(L"Buttons.Colors.TextDisabled", false);
  // The textures are a separate step so that the check box and radio box styles can replace the
  // texture name and still inherit the text colours set above.
  InitializeTextures();
}

void TVYRStyleButton::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"Buttons.Textures.Button");
}

// The texture holds its frames in groups of five, one group for each part and one frame for each
// button state. State value 2 of part value 1 is frame 2 + 5 * 1 = 7. Adding a state would shift
// every later group, so the factor, the enum and the textures have to change together.
void TVYRStyleButton::Draw(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TVYRButtonPart APart)
{
  Texture()->Draw(ACanvas, R, static_cast<int32_t>(AState) + 5 * static_cast<int32_t>(APart));
}

// Same frame layout as the other overload, with the check state choosing the group: button state 3
// with check state 2 is frame 3 + 5 * 2 = 13.
void TVYRStyleButton::Draw(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TCheckBoxState ACheckState)
{
  Texture()->Draw(ACanvas, R, static_cast<int32_t>(AState) + 5 * static_cast<int32_t>(ACheckState));
}

// Hover, pressed and disabled have colours of their own. Normal and active have none and go
// straight to ColorText.
TColor TVYRStyleButton::GetTextColor(TVYRButtonState AState)
{
  TVYRResourceColor* color = nullptr;
  switch (AState)
  {
  case absHover:
    color = ColorTextHover();
    break;
  case absPressed:
    color = ColorTextPressed();
    break;
  case absDisabled:
    color = ColorTextDisabled();
    break;
  default:
    break;
  }
  if (color)
  {
    const TColor value = color->AsColor();
    // A state colour left at Default, or set to None (no colour text could be drawn in), gives
    // the normal text colour.
    if (value != clDefault && value != clNone)
      return value;
  }
  return ColorText()->AsColor();
}

void TVYRStyleCheckBox::InitializeResources()
{
  // The base call also runs InitializeTextures, which is how the check box texture gets set
  // without being named here.
  TVYRStyleButton::InitializeResources();
  ColorLine1()->InitailizeDefaults(L"Labels.Colors.Line1", true);
  ColorLine2()->InitailizeDefaults(L"Labels.Colors.Line2", true);
}

void TVYRStyleCheckBox::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"Buttons.Textures.CheckBox");
}

void TVYRStyleRadioBox::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"Buttons.Textures.RadioBox");
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomButtonSubClass

TVYRCustomButtonSubClass::TVYRCustomButtonSubClass(IVYRButtonOwner* AOwner) : FOwner(AOwner)
{
}

// Cuts the ties others hold to this object while it is still whole. Click depends on the weak
// references being released here: its local pointer turns null when a handler frees the sub-class.
void TVYRCustomButtonSubClass::BeforeDestruction()
{
  // Animations are registered under the IVYRAnimateControl interface, so the owner passed for
  // removal must be reached through the same cast to be recognised.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(this)));
  TVYRObjectLinks::Release(this);
  TVYRUnknownObject::BeforeDestruction();
}

// The plain layout gives the whole area to the button. TextRect and FocusRect are not touched, so
// descendants have to set them.
void TVYRCustomButtonSubClass::Calculate(const TRect& R)
{
  Bounds = R;
  ButtonRect = R;
}

// Without a style the size is zero, which lets the check box layout go on with a mark that takes
// no room.
TSize TVYRCustomButtonSubClass::GetTextureSize()
{
  TVYRStyleButton* style = GetStyle();
  return style ? style->Texture()->FrameSize() : TSize(0, 0);
}

void TVYRCustomButtonSubClass::FullRefresh()
{
  FOwner->FullRefresh();
  Invalidate();
}

// Repaints just this sub-class's area, which matters for a control that holds two of them.
void TVYRCustomButtonSubClass::Invalidate()
{
  FOwner->InvalidateRect(Bounds);
}

void TVYRCustomButtonSubClass::SetAlignment(TAlignment AValue)
{
  if (AValue == FAlignment)
    return;
  FAlignment = AValue;
  FullRefresh();
}

// Receives an empty string when the host hides its caption. A full refresh is needed and not just
// a repaint, since the caption decides where an image stands and how large an auto-sized box is.
void TVYRCustomButtonSubClass::SetCaption(const String& AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  FullRefresh();
}

TColor TVYRCustomButtonSubClass::GetTextColor()
{
  TVYRStyleButton* style = GetStyle();
  return style ? style->GetTextColor(FState) : clWindowText;
}

// With no style there is nothing to cover the area, so it counts as transparent and the parent has
// to show through.
bool TVYRCustomButtonSubClass::GetTransparent()
{
  TVYRStyleButton* style = GetStyle();
  return !style || style->Texture()->HasAlpha();
}

// The order of the tests is the priority of the states. A button that is both focused and hovered
// shows absHover, pressing it gives absPressed, and with bsfEnabled gone it is absDisabled
// whatever else is set.
TVYRButtonState TVYRCustomButtonSubClass::CalculateState()
{
  if (!FFlags.Contains(bsfEnabled))
    return absDisabled;
  if (FFlags.Contains(bsfPressed) || FFlags.Contains(bsfDown))
    return absPressed;
  if (FFlags.Contains(bsfHovered))
    return absHover;
  if (FFlags.Contains(bsfFocused) || FFlags.Contains(bsfDefault))
    return absActive;
  return absNormal;
}

// The one way to change the flags, since it keeps FState in step with them. Setting a flag to the
// value it has does nothing, so a stream of mouse moves causes no repaints. With enabled, focused
// and pressed set, clearing bsfFocused also drops bsfPressed and the state ends as absNormal.
void TVYRCustomButtonSubClass::SetFlag(TVYRButtonStateFlag AFlag, bool AValue)
{
  if (FFlags.Contains(AFlag) == AValue)
    return;
  if (AValue)
    FFlags.Include(AFlag);
  else
    FFlags.Exclude(AFlag);
  // Losing the focus releases a press made with the keyboard.
  if (AFlag == bsfFocused && !(FFlags.Contains(bsfPressed) && FFlags.Contains(bsfFocused)))
    FFlags.Exclude(bsfPressed);
  // Comes after both possible flag changes, so the state moves once and not through a passing
  // value in between.
  UpdateState();
}

// Turns the flags into FState and repaints only when the state really differs; for example,
// gaining focus while hovered changes a flag but not the look.
void TVYRCustomButtonSubClass::UpdateState()
{
  const TVYRButtonState state = CalculateState();
  if (state == FState)
    return;
  // Only leaving the hover fades; it fades whatever the process-wide animation switch says.
  if (AllowAnimation() && !ButtonRect.IsEmpty() && FState == absHover && (state == absNormal || state == absActive))
  {
    auto* animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), ButtonRect,
        New<TVYRAnimatorFadeOut>(), -1, ateLinear);
    // DrawBackground reads FState. The first frame must be built while it still holds the hover
    // state, and the second after it has moved to the new one; otherwise both pictures would be
    // the same and nothing would fade.
    animation->BuildFrame1([this](TCanvas* ACanvas, const TRect& R) { DrawBackground(ACanvas, R); });
    FState = state;
    animation->BuildFrame2([this](TCanvas* ACanvas, const TRect& R) { DrawBackground(ACanvas, R); });
    animation->Run();
  }
  // Covers the path without animation; after a fade was started it repeats the same value.
  FState = state;
  StateChanged();
  Invalidate();
}

void TVYRCustomButtonSubClass::AssignCanvasParameters(TCanvas* ACanvas)
{
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Font()->SetColor(GetTextColor());
  // The clear brush is set last so that text is drawn without a filled box behind the letters.
  ACanvas->Brush()->SetStyle(bsClear);
}

void TVYRCustomButtonSubClass::DrawContent(TCanvas* ACanvas)
{
  if (FCaption.empty())
    return;
  AssignCanvasParameters(ACanvas);
  // A copy is passed because the text call can write to its rectangle, as the measuring in the
  // check box relies on. The stored layout must survive repainting.
  TRect r = TextRect;
  vySysDrawText(ACanvas, r, FCaption, vyTextAlignHorz[FAlignment] | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
}

void TVYRCustomButtonSubClass::DrawFocusRect(TCanvas* ACanvas)
{
  vyDrawFocusRect(ACanvas, FocusRect, GetTextColor());
}

// Paints in layers: background, focus rectangle, then content. Everything is clipped to Bounds, so
// a neighbouring part of the same control is not overdrawn.
void TVYRCustomButtonSubClass::Draw(TCanvas* ACanvas)
{
  HRGN saved = nullptr;
  // On false nothing is drawn, and the guard that restores the clip region is not yet set up.
  if (!vyStartClippedDraw(ACanvas->Handle(), Bounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(ACanvas->Handle(), saved); });
  if (TFont* font = GetFont())
    ACanvas->Font()->Assign(font);
  // A running fade paints the background itself. The current state's background is drawn only when
  // the manager had nothing to draw for this object.
  if (!AnimationManager()->Draw(static_cast<IVYRAnimateControl*>(this), ACanvas, ButtonRect))
    DrawBackground(ACanvas, ButtonRect);
  if (FFlags.Contains(bsfFocused))
    DrawFocusRect(ACanvas);
  DrawContent(ACanvas);
}

// Also ends a press: a button other than the left, or a point outside, passes false and clears
// bsfPressed.
void TVYRCustomButtonSubClass::MouseDown(TMouseButton AButton, const TPoint& P)
{
  SetFlag(bsfPressed, FFlags.Contains(bsfEnabled) && Bounds.Contains(P) && AButton == mbLeft);
}

// Hover is withheld while the left button is held, so dragging across a button does not light it
// up. A point outside Bounds clears it, which MouseLeave uses.
void TVYRCustomButtonSubClass::MouseMove(TShiftState AShift, const TPoint& P)
{
  SetFlag(bsfHovered, FFlags.Contains(bsfEnabled) && Bounds.Contains(P) && !AShift.Contains(ssLeft));
}

// Releasing outside the bounds, or releasing another button, ends the press without a click.
void TVYRCustomButtonSubClass::MouseUp(TMouseButton AButton, const TPoint& P)
{
  Click(AButton == mbLeft && Bounds.Contains(P));
}

// Space only presses; the click follows in KeyUp. Key repeat while it is held has no effect,
// because the flag is already set.
void TVYRCustomButtonSubClass::KeyDown(uint16_t& AKey, TShiftState)
{
  if (AKey == VK_SPACE)
    SetFlag(bsfPressed, true);
}

// Escape cancels a press. When Space is released after that, Click finds bsfPressed gone and does
// nothing.
void TVYRCustomButtonSubClass::KeyUp(uint16_t& AKey, TShiftState)
{
  if (AKey == VK_ESCAPE)
    SetFlag(bsfPressed, false);
  else if (AKey == VK_SPACE)
    Click(true);
}

// Ends a press and, when AClick is true, performs the click. It needs bsfPressed, so a release
// whose press began elsewhere is ignored. The flag stays set while the handler runs and the guard
// clears it afterwards.
void TVYRCustomButtonSubClass::Click(bool AClick)
{
  if (!FFlags.Contains(bsfPressed))
    return;
  // The click handler may free the host and with it this sub-class.
  TVYRCustomButtonSubClass* self = this;
  TVYRObjectLinks::RegisterWeakReference(this, self);
  TLeaveGuard release([&self] {
    if (!self)
      return;
    // The pointer is copied before self is unregistered, and the press is cleared through the
    // copy. When self is null the object is gone and nothing may be touched.
    TVYRCustomButtonSubClass* alive = self;
    TVYRObjectLinks::UnregisterWeakReference(self);
    alive->SetFlag(bsfPressed, false);
  });
  if (AClick)
    PerformClick();
}

// Does not look at bsfPressed. Accelerators and dialog keys call it directly and so click without
// a press.
void TVYRCustomButtonSubClass::PerformClick()
{
  if (OnClick)
    OnClick(this);
}

// ---------------------------------------------------------------------------------------------
// TVYRButtonSubClass

TVYRGlyph* TVYRButtonSubClass::GetGlyph()
{
  // The owner is asked through its interface, so an owner that offers no glyph simply gives null
  // and the image list is used instead.
  TComPtr<IVYRGlyph> glyph;
  if (Supports(static_cast<IUnknown*>(FOwner), glyph))
    return glyph->GetGlyph();
  return nullptr;
}

// Either source is enough: an image list with an index of 0 or more, or a glyph. The arrow part
// refuses both, since it shares its owner with the main part and would otherwise repeat the main
// part's picture.
bool TVYRButtonSubClass::HasImage()
{
  if (Part == abpDropDownArrow)
    return false;
  TCustomImageList* images = GetImages();
  return (images && ImageIndex >= 0) || GetGlyph();
}

TVYRButtonSubClass::~TVYRButtonSubClass()
{
  FreeAndNil(FBackground);
}

// Divides the area from the outside in: the arrow takes the right end, the image the left, and the
// text what is left. The three steps narrow the same rectangle, so their order matters. With R =
// (0, 0, 120, 25) and no content offsets, FocusRect equals R and the steps start from (1, 1, 119,
// 24).
void TVYRButtonSubClass::Calculate(const TRect& R)
{
  TVYRCustomButtonSubClass::Calculate(R);
  // Forces the cached background to be drawn again. After a change of style the size and state may
  // be the same, and the old picture would otherwise stay.
  FBackgroundFrame = -1;
  TVYRStyleButton* style = GetStyle();
  const TRect offsets = style ? style->GetContentOffsets() : TRect();
  FocusRect = TRect(R.Left + offsets.Left, R.Top + offsets.Top, R.Right - offsets.Right, R.Bottom - offsets.Bottom);
  TRect r = Deflated(FocusRect, 1, 1);
  // Cleared up front because the steps below return early when there is no arrow or image, and
  // drawing skips an empty rectangle.
  ArrowRect = TRect();
  ImageRect = TRect();
  CalculateArrowRect(r);
  CalculateImageRect(r);
  CalculateTextRect(r);
}

// In the separate arrow part the arrow gets the whole area. Otherwise it stands near the right
// edge with a gap on both sides: if the right edge is 119, the scaled gap 5 and the arrow 8 wide,
// the arrow spans 106 to 114 and the content now ends at 101.
void TVYRButtonSubClass::CalculateArrowRect(TRect& R)
{
  if (!HasArrow)
    return;
  const int32_t dpi = GetCurrentDpi();
  ArrowRect = R;
  if (Part != abpDropDownArrow)
  {
    ArrowRect.Right -= dpiApply(5, dpi);
    ArrowRect.Left = ArrowRect.Right - dpiApply(vyDropArrowSize, dpi).cx;
    R.Right = ArrowRect.Left - dpiApply(5, dpi);
  }
}

// A glyph wins over the image list, and DrawContent chooses in the same order. Beside a caption
// the image stands at the left; alone it is centred. A 16 by 16 image with a caption in (1, 1,
// 119, 24) gets top 1 + (23 - 16) / 2 = 4, so ImageRect is (1, 4, 17, 20).
void TVYRButtonSubClass::CalculateImageRect(TRect& R)
{
  if (!HasImage())
    return;
  TSize size;
  if (TVYRGlyph* glyph = GetGlyph())
    size = glyph->FrameSize();
  else
    size = vyGetImageListSize(GetImages(), GetCurrentDpi());
  ImageRect = R;
  const int32_t top = R.Top + (R.Height() - size.cy) / 2;
  if (!FCaption.empty())
    ImageRect = TRect(R.Left, top, R.Left + size.cx, top + size.cy);
  else
  {
    const int32_t left = R.Left + (R.Width() - size.cx) / 2;
    ImageRect = TRect(left, top, left + size.cx, top + size.cy);
  }
  // The text starts after the image and the indent.
  R.Left = ImageRect.Right + GetIndentBetweenElements();
}

void TVYRButtonSubClass::CalculateTextRect(TRect& R)
{
  TextRect = TRect(R.Left + 1, R.Top, R.Right - 1, R.Bottom);
}

// Keeps the drawn background in a bitmap and blends it onto the canvas. The texture is drawn again
// only when the frame or the size changes, or after Calculate has reset the frame number.
void TVYRButtonSubClass::DrawBackground(TCanvas* ACanvas, const TRect& R)
{
  TVYRStyleButton* style = GetStyle();
  if (!style || R.IsEmpty())
    return;
  // Must use the same formula as the style's Draw, because the number identifies the cached
  // picture.
  const int32_t frame = static_cast<int32_t>(FState) + 5 * static_cast<int32_t>(Part);
  if (!FBackground)
    FBackground = New<TVYRDib>();
  if (FBackgroundFrame != frame || FBackground->Width() != R.Width() || FBackground->Height() != R.Height())
  {
    FBackground->Resize(R.Width(), R.Height());
    // Empties the bitmap, so the translucent pixels of a new state do not mix with the picture of
    // the previous one.
    FBackground->Reset();
    style->Draw(FBackground->Canvas(), FBackground->ClientRect(), FState, Part);
    // GDI may still hold batched drawing. It has to reach the bitmap before the pixels are read
    // for blending.
    GdiFlush();
    FBackgroundFrame = frame;
  }
  FBackground->DrawBlend(ACanvas, TPoint(R.Left, R.Top), 255);
}

void TVYRButtonSubClass::DrawContent(TCanvas* ACanvas)
{
  TVYRCustomButtonSubClass::DrawContent(ACanvas);
  if (HasArrow && !ArrowRect.IsEmpty())
    vyDrawDropArrow(ACanvas->Handle(), ArrowRect, GetTextColor(), dpiApply(vyDropArrowSize, GetCurrentDpi()));
  if (ImageRect.IsEmpty())
    return;
  const bool enabled = FFlags.Contains(bsfEnabled);
  if (TVYRGlyph* glyph = GetGlyph())
    glyph->Draw(ACanvas, ImageRect, enabled);
  else
    vyDrawImage(ACanvas, ImageRect, GetImages(), ImageIndex, enabled, true);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomButton

TVYRCustomButton::TVYRCustomButton(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FDefaultSize = TSize(120, 25);
  SetCursor(crHandPoint);
  TVYRCustomControl::SetFocusOnClick(true);
  SetDoubleBuffered(true);
  SetTabStop(true);
  // The sub-class makes the clicks.
  TControlStyle style = ControlStyle();
  // With these styles left in, the base class would raise its own click on release beside the one
  // from the sub-class. Without csDoubleClicks the second press of a quick pair arrives as an
  // ordinary press, so fast clicking counts each one.
  style.Exclude(csClickEvents);
  style.Exclude(csDoubleClicks);
  SetControlStyle(style);
}

TVYRCustomButton::~TVYRCustomButton()
{
  // The sub-class goes first, since it measures and draws with the style.
  FreeAndNil(FSubClass);
  FreeAndNil(FStyle);
}

// The style comes before the sub-class that uses it. The first layout comes last, when the enabled
// flag and the caption are in place. Property setters that ran before this point found no
// sub-class and could not pass anything on.
void TVYRCustomButton::AfterConstruction()
{
  // Made here, where the descendants' kinds of style and logic are known.
  FStyle = CreateStyle();
  FSubClass = CreateSubClass();
  FSubClass->OnClick = [this](TObject* ASender) { SubClassClick(ASender); };
  FSubClass->SetFlag(bsfEnabled, Enabled());
  UpdateCaption();
  TVYRCustomControl::AfterConstruction();
  Calculate(GetClientRect());
}

// Descendants with more parts extend this, so that a change meant for all of them, such as the
// enabled flag, reaches each one.
void TVYRCustomButton::ForEachSubClass(const std::function<void(TVYRCustomButtonSubClass*)>& AProc)
{
  if (FSubClass)
    AProc(FSubClass);
}

void TVYRCustomButton::SetSubClassFlag(TVYRButtonStateFlag AFlag, bool AValue)
{
  if (FSubClass)
    FSubClass->SetFlag(AFlag, AValue);
}

void TVYRCustomButton::SetAlignment(TAlignment AValue)
{
  if (FSubClass)
    FSubClass->SetAlignment(AValue);
}

void TVYRCustomButton::SetShowCaption(bool AValue)
{
  if (AValue == FShowCaption)
    return;
  FShowCaption = AValue;
  UpdateCaption();
}

// Hiding is done by handing over an empty string, so layout and drawing need no flag of their own.
// The control's real Caption stays available for hints and accelerators.
void TVYRCustomButton::UpdateCaption()
{
  if (FSubClass)
    FSubClass->SetCaption(FShowCaption ? Caption() : String());
}

void TVYRCustomButton::Click()
{
  TVYRCustomControl::Click();
}

void TVYRCustomButton::Calculate(const TRect& R)
{
  if (FSubClass)
    FSubClass->Calculate(R);
}

void TVYRCustomButton::BoundsChanged()
{
  TVYRCustomControl::BoundsChanged();
  // Bounds also change during construction, before there is a sub-class, and during destruction,
  // when a new layout would serve nothing.
  if (FSubClass && !IsDestroying())
    Calculate(GetClientRect());
}

void TVYRCustomButton::Paint()
{
  if (FSubClass)
    FSubClass->Draw(Canvas());
}

void TVYRCustomButton::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
}

// csOpaque tells the parent that it need not paint beneath this control. A texture with alpha
// needs that painting, or stale pixels would show through it.
void TVYRCustomButton::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (!FSubClass || FSubClass->GetTransparent())
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

// The base runs first and takes the key by reference. A key handler that sets it to zero thereby
// keeps it from the sub-class; KeyUp works the same way.
void TVYRCustomButton::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyDown(AKey, AShift);
  if (FSubClass)
    FSubClass->KeyDown(AKey, AShift);
}

void TVYRCustomButton::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyUp(AKey, AShift);
  if (FSubClass)
    FSubClass->KeyUp(AKey, AShift);
}

void TVYRCustomButton::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
  if (FSubClass)
    FSubClass->MouseDown(AButton, TPoint(X, Y));
}

void TVYRCustomButton::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseMove(AShift, X, Y);
  if (FSubClass)
    FSubClass->MouseMove(AShift, TPoint(X, Y));
}

void TVYRCustomButton::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseUp(AButton, AShift, X, Y);
  if (FSubClass)
    FSubClass->MouseUp(AButton, TPoint(X, Y));
}

void TVYRCustomButton::MouseLeave()
{
  TVYRCustomControl::MouseLeave();
  if (FSubClass)
  {
    // The client area starts at (0, 0), so (-1, -1) lies outside every part and clears the hover
    // flag through the normal path.
    FSubClass->MouseMove(TShiftState(), TPoint(-1, -1));
    FSubClass->Invalidate();
  }
}

void TVYRCustomButton::FocusChanged()
{
  TVYRCustomControl::FocusChanged();
  // In the designer the focus look is not shown.
  if (!FSubClass || ComponentState().Contains(csDesigning) || IsDestroying())
    return;
  FSubClass->SetFlag(bsfFocused, Focused());
  FSubClass->Invalidate();
}

void TVYRCustomButton::DoGetHint(const TPoint& P, String& AHint)
{
  // A button without a visible caption offers it as the hint, unless a hint was already given.
  if (!FShowCaption && AHint.empty())
    AHint = Caption();
  TVYRCustomControl::DoGetHint(P, AHint);
}

// Tests the control's own Caption, so the accelerator works even while the caption is hidden.
// Returning false leaves the character to other controls; CanFocus keeps a hidden or disabled
// button from answering.
bool TVYRCustomButton::DialogChar(TMessage& AMessage)
{
  if (!FSubClass || !IsAccel(static_cast<uint32_t>(AMessage.WParam), Caption()) || !CanFocus())
    return false;
  if (!Focused())
    SetFocus();
  FSubClass->PerformClick();
  return true;
}

// Takes over click handler, caption, enabled, visible and hint whatever ACheckDefaults says. A
// sender that is not a TCustomAction changes nothing.
void TVYRCustomButton::ActionChange(TObject* ASender, bool ACheckDefaults)
{
  auto* action = dynamic_cast<TCustomAction*>(ASender);
  if (!action)
    return;
  OnClick = TActionClickHandler{action};
  SetCaption(action->Caption());
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
  SetHint(action->Hint());
}

TControlActionLink* TVYRCustomButton::CreateActionLink()
{
  return New<TWinControlActionLink>(this);
}

void TVYRCustomButton::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_TEXTCHANGED:
    UpdateCaption();
    break;
  case CM_ENABLEDCHANGED:
    // The base handles the message before the flag is copied, and ForEachSubClass carries the new
    // value to the extra part of a split button too.
    TVYRCustomControl::WndProc(AMessage);
    ForEachSubClass([this](TVYRCustomButtonSubClass* S) { S->SetFlag(bsfEnabled, Enabled()); });
    return;
  case CM_MOUSEENTER:
    TVYRCustomControl::WndProc(AMessage);
    Invalidate();
    return;
  case WM_PAINT:
  {
    // The old value is put back on leaving, not false, because a paint can be nested inside
    // another; the outer one must still count as painting.
    const bool painting = FPainting;
    FPainting = true;
    TLeaveGuard done([&] { FPainting = painting; });
    TVYRCustomControl::WndProc(AMessage);
    return;
  }
  case WM_ERASEBKGND:
    // The system erases a window as it shows, before its paint message comes: a button draws
    // itself there, so it never stands as an empty (black) area until then. The erase that the
    // buffered paint sends itself (the same device context in both parameters) draws nothing,
    // and so does the erase that comes with the button's own paint message, which paints next.
    if (!FPainting && AMessage.WParam != 0 && AMessage.WParam != static_cast<WPARAM>(AMessage.LParam))
    {
      // The paint goes to the device context given with the erase message. It passes through the
      // WM_PAINT case above, which sets FPainting, so an erase sent from within it cannot start
      // another paint.
      Perform(WM_PAINT, AMessage.WParam, 0);
      // Tells the system that the background is done.
      AMessage.Result = 1;
      return;
    }
    break;
  case CM_HINTSHOW:
    // No hint over a button held down.
    if (FSubClass && FSubClass->GetFlag(bsfPressed))
    {
      // A result other than zero stops the hint from being shown.
      AMessage.Result = 1;
      return;
    }
    break;
  default:
    break;
  }
  TVYRCustomControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRSimpleButton

TVYRSimpleButton::TVYRSimpleButton(TComponent* AOwner) : TVYRCustomButton(AOwner)
{
  FGlyph = New<TVYRGlyph>(static_cast<TPersistent*>(this));
  FImagesChangeLink = New<TChangeLink>();
  // Changes inside the image list, such as added or replaced pictures, reach the button through
  // this link.
  FImagesChangeLink->OnChange = [this](TObject* ASender) { ImageListChange(ASender); };
  SetParentColor(true);
}

TVYRSimpleButton::~TVYRSimpleButton()
{
  FImagesChangeLink->Free();
  FGlyph->Free();
}

void TVYRSimpleButton::BeforeDestruction()
{
  // Detaches from the image list while the change link still exists; the destructor frees the link
  // later.
  SetImages(nullptr);
  TVYRCustomButton::BeforeDestruction();
}

TVYRStyleButton* TVYRSimpleButton::CreateStyle()
{
  return New<TVYRStyleButton>(static_cast<TPersistent*>(this));
}

TVYRCustomButtonSubClass* TVYRSimpleButton::CreateSubClass()
{
  return New<TVYRButtonSubClass>(static_cast<IVYRButtonOwner*>(this));
}

TControlActionLink* TVYRSimpleButton::CreateActionLink()
{
  return New<TVYRSimpleButtonActionLink>(this);
}

TVYRGlyph* TVYRSimpleButton::GetGlyph()
{
  // A glyph object always exists here, so an empty one has to be reported as none. Otherwise
  // HasImage would be true and the image list would never be used.
  return FGlyph && !FGlyph->Empty() ? FGlyph : nullptr;
}

void TVYRSimpleButton::Calculate(const TRect& R)
{
  // The index has to be passed on before the layout, because HasImage uses it to decide whether
  // room is kept for a picture.
  if (FSubClass)
    GetSubClass()->ImageIndex = FImageIndex;
  TVYRCustomButton::Calculate(R);
}

void TVYRSimpleButton::SetImageIndex(int32_t AValue)
{
  if (AValue == FImageIndex)
    return;
  FImageIndex = AValue;
  // Without an image list the index shows nowhere, so no refresh is needed.
  if (FImages)
    FullRefresh();
}

void TVYRSimpleButton::SetImages(TCustomImageList* AValue)
{
  vySetImageList(AValue, FImages, FImagesChangeLink, this);
}

void TVYRSimpleButton::ImageListChange(TObject*)
{
  // Detaching the list during destruction can also end up here, and a refresh is pointless then.
  if (!IsDestroying())
    FullRefresh();
}

// The index is left out of the form when it still follows the action, which will supply it again,
// or when it is -1, meaning no image.
bool TVYRSimpleButton::IsImageIndexStored() const
{
  auto* link = dynamic_cast<TVYRSimpleButtonActionLink*>(ActionLink());
  return (!link || !link->IsImageIndexLinked()) && FImageIndex != -1;
}

void TVYRSimpleButton::SetDefault(bool AValue)
{
  if (AValue == FDefault)
    return;
  FDefault = AValue;
  // With a window the form tells every control where the focus is now; without one no other
  // button can hold the focus yet.
  TCustomForm* form = HandleAllocated() ? GetParentForm(this) : nullptr;
  // The message comes back to this button as CM_FOCUSCHANGED and ends in UpdateDefault, so both
  // paths settle the flag by the same rule.
  if (form)
    form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(form->ActiveControl()));
  else
    UpdateDefault(nullptr);
}

// The default look gives way to another focused button. If an edit field has the focus, the button
// with FDefault shows it; once another TVYRSimpleButton gets the focus, it is cleared here.
void TVYRSimpleButton::UpdateDefault(TControl* AFocused)
{
  if (auto* button = dynamic_cast<TVYRSimpleButton*>(AFocused))
    SetSubClassFlag(bsfDefault, FDefault && button == this);
  else
    SetSubClassFlag(bsfDefault, FDefault);
}

// Enter clicks the focused button or the one now shown as default. UpdateDefault drops bsfDefault
// while another simple button has the focus, so Enter goes to that button instead. Escape looks
// only at FCancel. With Shift, Ctrl or Alt held neither key is taken.
bool TVYRSimpleButton::HandleDialogKey(uint16_t AKey)
{
  if (!FSubClass)
    return false;
  const TShiftState shift = KeyboardStateToShiftState();
  if (shift.Contains(ssShift) || shift.Contains(ssCtrl) || shift.Contains(ssAlt) || !CanFocus())
    return false;
  const bool enter = AKey == VK_RETURN && (FSubClass->GetFlag(bsfFocused) || FSubClass->GetFlag(bsfDefault));
  const bool escape = AKey == VK_ESCAPE && FCancel;
  if (!enter && !escape)
    return false;
  FSubClass->PerformClick();
  return true;
}

// The handler runs before FModalResult is read. A handler that sets ModalResult to mrNone
// therefore keeps a modal form open, for instance after failed validation.
void TVYRSimpleButton::Click()
{
  if (!Enabled())
    return;
  PerformClick();
  if (FModalResult != mrNone)
    if (TCustomForm* form = GetParentForm(this))
      form->SetModalResult(FModalResult);
}

void TVYRSimpleButton::ActionChange(TObject* ASender, bool ACheckDefaults)
{
  TVYRCustomButton::ActionChange(ASender, ACheckDefaults);
  if (auto* action = dynamic_cast<TCustomAction*>(ASender))
    if (!ACheckDefaults || FImageIndex == -1)
      SetImageIndex(action->ImageIndex());
}

void TVYRSimpleButton::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomButton::Notification(AComponent, AOperation);
  // The image list is being freed, so the pointer is dropped before it can dangle.
  if (AOperation == opRemove && AComponent && AComponent == FImages)
    SetImages(nullptr);
}

void TVYRSimpleButton::SetTargetDPI(int32_t AValue)
{
  TVYRCustomButton::SetTargetDPI(AValue);
  if (FGlyph)
    FGlyph->SetTargetDPI(AValue);
}

void TVYRSimpleButton::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_DIALOGKEY:
    if (HandleDialogKey(static_cast<uint16_t>(AMessage.WParam)))
    {
      // Marks the dialog key as handled, so that it is not offered further.
      AMessage.Result = 1;
      return;
    }
    break;
  case CM_FOCUSCHANGED:
    UpdateDefault(reinterpret_cast<TControl*>(AMessage.LParam));
    break;
  default:
    break;
  }
  TVYRCustomButton::WndProc(AMessage);
}

// The index counts as linked only while it equals the action's. Once it has been set to something
// else on the button, later changes of the action leave it alone.
bool TVYRSimpleButtonActionLink::IsImageIndexLinked()
{
  auto* button = dynamic_cast<TVYRSimpleButton*>(FClient);
  return TWinControlActionLink::IsImageIndexLinked() && button && button->ImageIndex() == CustomAction()->ImageIndex();
}

void TVYRSimpleButtonActionLink::SetImageIndex(int32_t AValue)
{
  // The test includes a dynamic_cast of the client, which makes the static_cast below valid.
  if (IsImageIndexLinked())
    static_cast<TVYRSimpleButton*>(FClient)->SetImageIndex(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRButton

TVYRButton::TVYRButton(TComponent* AOwner) : TVYRSimpleButton(AOwner)
{
}

void TVYRButton::AfterConstruction()
{
  TVYRSimpleButton::AfterConstruction();
  // The second part shares the owner, and so the style, with the main one. The base class has
  // already laid the button out without it, hence the further Calculate at the end.
  FDropDownPart = New<TVYRButtonSubClass>(static_cast<IVYRButtonOwner*>(this));
  FDropDownPart->Part = abpDropDownArrow;
  FDropDownPart->OnClick = [this](TObject* ASender) { DropDownClick(ASender); };
  FDropDownPart->SetFlag(bsfEnabled, Enabled());
  Calculate(GetClientRect());
}

// The menu is let go first, which withdraws the free notification. FreeAndNil leaves FDropDownPart
// null, so the null tests in the other methods hold for whatever still runs during destruction.
void TVYRButton::BeforeDestruction()
{
  SetDropDownMenu(nullptr);
  TVYRSimpleButton::BeforeDestruction();
  FreeAndNil(FDropDownPart);
}

void TVYRButton::ForEachSubClass(const std::function<void(TVYRCustomButtonSubClass*)>& AProc)
{
  TVYRSimpleButton::ForEachSubClass(AProc);
  if (FDropDownPart)
    AProc(FDropDownPart);
}

// Registering for the free notification is what brings the menu's destruction to Notification,
// where the pointer is cleared. The old menu is unregistered first, so it stops reporting to this
// button.
void TVYRButton::SetDropDownMenu(TPopupMenu* AValue)
{
  if (AValue == FDropDownMenu)
    return;
  if (FDropDownMenu)
    FDropDownMenu->RemoveFreeNotification(this);
  FDropDownMenu = AValue;
  if (FDropDownMenu)
    FDropDownMenu->FreeNotification(this);
}

void TVYRButton::SetKind(TVYRButtonKind AValue)
{
  if (AValue == FKind)
    return;
  FKind = AValue;
  // Whether the arrow part counts towards transparency depends on the kind, so csOpaque must be
  // worked out again.
  UpdateTransparency();
  FullRefresh();
}

// Splits the area between the main part and the arrow part. For sbkDropDownButton with a frame
// width of 16, R = (0, 0, 120, 25) becomes (0, 0, 104, 25) and (104, 0, 120, 25). For the other
// kinds the width is 0, so the arrow part is empty: it draws nothing and no mouse point falls
// inside it.
void TVYRButton::Calculate(const TRect& R)
{
  if (!FDropDownPart || !FSubClass)
  {
    TVYRSimpleButton::Calculate(R);
    return;
  }
  TRect main = R;
  const int32_t width = FKind == sbkDropDownButton && FStyle ? FStyle->Texture()->FrameWidth() : 0;
  const TRect part(R.Right - width, R.Top, R.Right, R.Bottom);
  main.Right = part.Left;
  FDropDownPart->HasArrow = true;
  FDropDownPart->Calculate(part);
  TVYRButtonSubClass* sub = GetSubClass();
  // Image index, arrow and part are set before the layout, because the sub-class reads all three
  // in Calculate.
  sub->ImageIndex = ImageIndex();
  sub->HasArrow = FKind == sbkDropDown;
  sub->Part = FKind == sbkDropDownButton ? abpDropDown : abpButton;
  sub->Calculate(main);
}

void TVYRButton::Paint()
{
  TVYRSimpleButton::Paint();
  if (FDropDownPart)
    FDropDownPart->Draw(Canvas());
}

void TVYRButton::UpdateTransparency()
{
  TVYRSimpleButton::UpdateTransparency();
  // The main part may be opaque while the arrow part is not. One transparent part is enough to
  // need the parent's painting beneath.
  if (FDropDownPart && FKind == sbkDropDownButton && FDropDownPart->GetTransparent())
  {
    TControlStyle style = ControlStyle();
    style.Exclude(csOpaque);
    SetControlStyle(style);
  }
}

void TVYRButton::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRSimpleButton::MouseDown(AButton, AShift, X, Y);
  // Both parts get each press and test it against their own bounds, so at most the one under the
  // mouse becomes pressed and the other is released.
  if (FDropDownPart)
    FDropDownPart->MouseDown(AButton, TPoint(X, Y));
}

void TVYRButton::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  // Goes past TVYRCustomButton to the base control, since the direct parent would already forward
  // to FSubClass and the main part would get the event twice. MouseUp and MouseLeave do the same.
  TVYRCustomControl::MouseMove(AShift, X, Y);
  if (FDropDownPart)
    FDropDownPart->MouseMove(AShift, TPoint(X, Y));
  if (FSubClass)
    FSubClass->MouseMove(AShift, TPoint(X, Y));
}

void TVYRButton::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseUp(AButton, AShift, X, Y);
  // A click may free the button.
  TVYRButton* self = this;
  TVYRObjectLinks::RegisterWeakReference(this, self);
  TLeaveGuard release([&self] {
    if (self)
      TVYRObjectLinks::UnregisterWeakReference(self);
  });
  if (FDropDownPart)
    FDropDownPart->MouseUp(AButton, TPoint(X, Y));
  // A null self means that the arrow part's click freed the button. The test must come first, as
  // FSubClass may not be read then.
  if (self && FSubClass)
    FSubClass->MouseUp(AButton, TPoint(X, Y));
}

void TVYRButton::MouseLeave()
{
  TVYRCustomControl::MouseLeave();
  for (TVYRCustomButtonSubClass* sub : {static_cast<TVYRCustomButtonSubClass*>(FDropDownPart), FSubClass})
    if (sub)
    {
      sub->MouseMove(TShiftState(), TPoint(-1, -1));
      sub->Invalidate();
    }
}

void TVYRButton::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  TVYRSimpleButton::KeyUp(AKey, AShift);
  // Gives the arrow part of a split button a key of its own. The base has already offered the same
  // key to the main part.
  if (FKind == sbkDropDownButton && FDropDownPart && vyIsDropDownCommand(AKey, AShift))
  {
    // Shows the arrow part pressed while the menu is open. PerformClick does not need the flag.
    FDropDownPart->SetFlag(bsfPressed, true);
    FDropDownPart->PerformClick();
    if (FDropDownPart)
      FDropDownPart->SetFlag(bsfPressed, false);
  }
}

void TVYRButton::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRSimpleButton::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FDropDownMenu)
    FDropDownMenu = nullptr;
}

// A click handler, an action or a modal result takes the click as on a plain button. The menu is
// used only when none of them is set, so giving a drop-down button an OnClick stops its main part
// from opening the menu.
void TVYRButton::PerformClick()
{
  if (OnClick || ActionLink() || ModalResult() != mrNone)
  {
    TVYRSimpleButton::PerformClick();
    return;
  }
  // The main part of a split button runs the menu's default item; without one it shows the
  // menu as the plain drop-down does.
  if (!FDropDownMenu)
    return;
  if (FKind == sbkDropDownButton)
    if (TMenuItem* item = TMenuItemHelper::GetDefaultItem(FDropDownMenu->Items()))
    {
      item->Click();
      return;
    }
  ShowDropDownMenu();
}

// A handler replaces the menu and does not come before it; it has to call the menu itself if that
// is wanted.
void TVYRButton::DropDownClick(TObject*)
{
  if (OnDropDownClick)
    OnDropDownClick(this);
  else
    ShowDropDownMenu();
}

void TVYRButton::ShowDropDownMenu()
{
  if (!FDropDownMenu)
    return;
  FDropDownMenu->SetPopupComponent(this);
  const TPoint p = TControl::ClientToScreen(TPoint(0, 0));
  TComPtr<IVYRPopup> popup;
  // A popup that knows the interface gets the whole button rectangle and can place itself around
  // it. A plain menu opens one pixel below: a button 25 high at screen point (200, 300) gives
  // (200, 326).
  if (Supports(static_cast<TObject*>(FDropDownMenu), popup))
    popup->PopupUnderControl(TRect(p.X, p.Y, p.X + Width(), p.Y + Height()));
  else
    FDropDownMenu->Popup(p.X, p.Y + Height() + 1);
}

// ---------------------------------------------------------------------------------------------
// TVYRCheckBoxSubClass

TVYRCheckBoxSubClass::TVYRCheckBoxSubClass(IVYRButtonOwner* AOwner) : TVYRCustomButtonSubClass(AOwner)
{
  // Set directly and not through SetAlignment, which would refresh an owner that is still being
  // built.
  FAlignment = taLeftJustify;
}

void TVYRCheckBoxSubClass::SetCheckState(TCheckBoxState AValue)
{
  if (AValue == FCheckState)
    return;
  FCheckState = AValue;
  // A repaint is enough, since the mark takes the same room in every check state.
  Invalidate();
}

void TVYRCheckBoxSubClass::SetShowCheckMark(bool AValue)
{
  if (AValue == FShowCheckMark)
    return;
  FShowCheckMark = AValue;
  FullRefresh();
}

void TVYRCheckBoxSubClass::SetShowLine(bool AValue)
{
  if (AValue == FShowLine)
    return;
  FShowLine = AValue;
  // The line and word wrap exclude each other, and the one set last wins; SetWordWrap does the
  // reverse. The field is written directly, so there is a single refresh.
  if (AValue)
    FWordWrap = false;
  FullRefresh();
}

void TVYRCheckBoxSubClass::SetWordWrap(bool AValue)
{
  if (AValue == FWordWrap)
    return;
  FWordWrap = AValue;
  if (AValue)
    FShowLine = false;
  FullRefresh();
}

// ButtonRect shrinks to the mark here, while Bounds stays the whole area and still takes clicks.
// Mark, text and line are worked out in that order, each from the rectangle the previous step has
// narrowed.
void TVYRCheckBoxSubClass::Calculate(const TRect& R)
{
  Bounds = R;
  ButtonRect = R;
  TRect r = R;
  CalculateButtonRect(r);
  CalculateTextRect(r);
  CalculateLineRect(r);
}

void TVYRCheckBoxSubClass::CalculateButtonRect(TRect& R)
{
  if (!FShowCheckMark)
  {
    ButtonRect = TRect();
    return;
  }
  const TSize frame = GetTextureSize();
  // With word wrap the mark stays beside the first line; otherwise it is centred. In a height of
  // 25 a 13 pixel mark gets top (25 - 13) / 2 = 6.
  const int32_t top = FWordWrap ? R.Top + 1 : R.Top + (R.Height() - frame.cy) / 2;
  ButtonRect = TRect(R.Left, top, R.Left + frame.cx, top + frame.cy);
  // The 2 pixels taken off are added again in CalculateTextSize. They are the room for the focus
  // rectangle left of the text, so the text itself starts one full indent after the mark.
  R.Left = ButtonRect.Right + GetIndentBetweenElements() - 2;
}

// Measures the caption in the width of R. It also narrows R itself when the mark is shown, leaving
// a margin for the focus rectangle, and the callers go on with the narrowed R.
void TVYRCheckBoxSubClass::CalculateTextSize(TRect& R, TSize& ASize)
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  if (TFont* font = GetFont())
    canvas->SetScaledFont(font);
  if (FShowCheckMark)
    R = TRect(R.Left + 2, R.Top + 1, R.Right - 2, R.Bottom - 1);
  TRect measured(0, 0, std::max(R.Width(), 0), 0);
  // DT_CALCRECT draws nothing and writes the needed size into measured. DT_NOPREFIX and
  // DT_WORDBREAK must match the flags in DrawContent, or the text would not fit the measured area.
  if (!FCaption.empty())
    vySysDrawText(canvas, measured, FCaption, DT_CALCRECT | DT_NOPREFIX | (FWordWrap ? DT_WORDBREAK : 0u));
  ASize = TSize(FCaption.empty() ? 0 : measured.Width(), FCaption.empty() ? 0 : measured.Height());
  // Keeps at least the height of one line, so a box with an empty caption does not lose its
  // height.
  if (FWordWrap || ASize.cy == 0)
    ASize.cy = std::max<int32_t>(ASize.cy, canvas->TextHeight(L"Wg"));
}

// Places the text and then the focus rectangle around it. With a 13 pixel mark and an indent of 5
// in (0, 0, 200, 25), R becomes (18, 1, 198, 24). Left-aligned text of 60 by 15 then gets top 1 +
// (23 - 15) / 2 - 1 = 4, so TextRect is (18, 4, 78, 19) and FocusRect (16, 3, 80, 20).
void TVYRCheckBoxSubClass::CalculateTextRect(TRect& R)
{
  CalculateTextSize(R, FTextSize);
  // Text wider than the room is cut to it, and drawing then ends it with an ellipsis.
  const int32_t width = std::min<int32_t>(FTextSize.cx, std::max(R.Width(), 0));
  int32_t left = R.Left;
  if (FAlignment == taRightJustify)
    left = R.Right - width;
  else if (FAlignment == taCenter)
    left = R.Left + (R.Width() - width) / 2;
  const int32_t top = R.Top + (R.Height() - FTextSize.cy) / 2 - 1;
  TextRect = TRect(left, top, left + width, top + FTextSize.cy);
  if (TextRect.IsEmpty() || FCaption.empty())
    FocusRect = ButtonRect.IsEmpty() ? Bounds : Deflated(ButtonRect, 2, 2);
  else if (FShowCheckMark)
  {
    const TRect grown(TextRect.Left - 2, TextRect.Top - 1, TextRect.Right + 2, TextRect.Bottom + 1);
    // The grown rectangle is cut to Bounds, since the text may reach to the very edge.
    FocusRect = TRect(std::max(grown.Left, Bounds.Left), std::max(grown.Top, Bounds.Top),
        std::min(grown.Right, Bounds.Right), std::min(grown.Bottom, Bounds.Bottom));
  }
  else
    FocusRect = TRect();
}

void TVYRCheckBoxSubClass::CalculateLineRect(TRect& R)
{
  if (!FShowLine)
  {
    FLineRect = TRect();
    return;
  }
  // An odd height is made even so that the two-pixel line has equal room above and below: (18, 1,
  // 198, 24) grows to a bottom of 25, and the line takes 12 to 14.
  if (R.Height() % 2 != 0)
    ++R.Bottom;
  const int32_t top = R.Top + (R.Height() - 2) / 2;
  FLineRect = TRect(R.Left, top, R.Right, top + 2);
}

// A negative width or height asks for that value to be worked out; others stay as they are. With a
// 13 pixel mark, an indent of 5 and text of 60 by 15, the width is 60 + 5 + 4 + 13 = 82 and the
// height max(15 + 2, 13) = 17.
void TVYRCheckBoxSubClass::CalculateAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  const TSize frame = GetTextureSize();
  const int32_t indent = GetIndentBetweenElements();
  // An open width gets a limit so large that the text is measured without running out of room. A
  // given width is kept, so wrapped text yields the height it needs there.
  TRect r(0, 0, AWidth >= 0 ? AWidth : 65535, 65535);
  if (FShowCheckMark)
    r.Left += indent + frame.cx - 2;
  TSize size;
  CalculateTextSize(r, size);
  if (AHeight < 0)
    AHeight = std::max<int32_t>(size.cy + 2, frame.cy);
  if (AWidth < 0)
  {
    AWidth = size.cx;
    if (FShowCheckMark)
    {
      // Indent and text margins are added only when there is text; a box without a caption is just
      // as wide as its mark.
      if (AWidth > 0)
        AWidth += indent + 4;
      AWidth += frame.cx;
    }
  }
}

void TVYRCheckBoxSubClass::DrawBackground(TCanvas* ACanvas, const TRect& R)
{
  if (R.IsEmpty())
    return;
  if (TVYRStyleButton* style = GetStyle())
    style->Draw(ACanvas, R, FState, FCheckState);
}

void TVYRCheckBoxSubClass::DrawContent(TCanvas* ACanvas)
{
  if (!FCaption.empty())
  {
    AssignCanvasParameters(ACanvas);
    TRect r = TextRect;
    vySysDrawText(ACanvas, r, FCaption,
        vyTextAlignHorz[FAlignment] | DT_END_ELLIPSIS | DT_NOPREFIX | DT_VCENTER | (FWordWrap ? DT_WORDBREAK : 0u));
  }
  // The line gets the text rectangle as well, and it is skipped when the style is not a check box
  // style.
  if (FShowLine)
    if (TVYRStyleCheckBox* style = CheckStyle())
      vyDrawLabelLine(ACanvas, FLineRect, TextRect, style->ColorLine1()->GetValue(), style->ColorLine2()->GetValue());
}

// ---------------------------------------------------------------------------------------------
// TVYRCheckBoxSubControlOptions

void TVYRCheckBoxSubControlOptions::SetEnabled(bool AValue)
{
  if (AValue == FEnabled)
    return;
  FEnabled = AValue;
  Impose();
}

// Makes the attached control's enabled state equal FEnabled. Setting it sends CM_ENABLEDCHANGED,
// which comes back through WindowProc, so FImposing stops the inner call.
void TVYRCheckBoxSubControlOptions::Impose()
{
  if (FImposing || !Control() || Control()->Enabled() == FEnabled)
    return;
  FImposing = true;
  TLeaveGuard done([this] { FImposing = false; });
  Control()->SetEnabled(FEnabled);
}

void TVYRCheckBoxSubControlOptions::Changed()
{
  // A newly attached control takes over the wanted state at once, before the base reacts to the
  // change.
  Impose();
  TVYRSubControlOptions::Changed();
}

void TVYRCheckBoxSubControlOptions::WindowProc(TMessage& AMessage)
{
  TVYRSubControlOptions::WindowProc(AMessage);
  // If other code enables the attached control while the box is unchecked, the state is turned
  // back here.
  if (AMessage.Msg == CM_ENABLEDCHANGED)
    Impose();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomCheckBox

TVYRCustomCheckBox::TVYRCustomCheckBox(TComponent* AOwner) : TVYRCustomButton(AOwner)
{
}

TVYRCustomCheckBox::~TVYRCustomCheckBox()
{
  FreeAndNil(FSubControl);
}

void TVYRCustomCheckBox::AfterConstruction()
{
  // Made before the base call, since that call already runs Calculate, which looks at the
  // sub-control.
  FSubControl = CreateSubControlOptions();
  TVYRCustomButton::AfterConstruction();
  SetAutoSize(true);
  UpdateSubControlEnabled();
}

void TVYRCustomCheckBox::BeforeDestruction()
{
  TVYRCustomButton::BeforeDestruction();
  // The attached control gets its own window procedure back while both still live.
  if (FSubControl)
    FSubControl->SetControl(nullptr);
}

TVYRCheckBoxSubControlOptions* TVYRCustomCheckBox::CreateSubControlOptions()
{
  return New<TVYRCheckBoxSubControlOptions>(static_cast<TControl*>(this));
}

TVYRStyleButton* TVYRCustomCheckBox::CreateStyle()
{
  return New<TVYRStyleCheckBox>(static_cast<TPersistent*>(this));
}

TVYRCustomButtonSubClass* TVYRCustomCheckBox::CreateSubClass()
{
  return New<TVYRCheckBoxSubClass>(static_cast<IVYRButtonOwner*>(this));
}

TControlActionLink* TVYRCustomCheckBox::CreateActionLink()
{
  return New<TVYRCheckBoxActionLink>(this);
}

void TVYRCustomCheckBox::ActionChange(TObject* ASender, bool ACheckDefaults)
{
  TVYRCustomButton::ActionChange(ASender, ACheckDefaults);
  if (auto* action = dynamic_cast<TCustomAction*>(ASender))
    if (!ACheckDefaults || !Checked())
      SetChecked(action->Checked());
}

// The state lives in the sub-class. This changes it without raising a click, while ChangeState
// adds the click.
void TVYRCustomCheckBox::SetState(TCheckBoxState AValue)
{
  if (CheckSubClass())
    CheckSubClass()->SetCheckState(AValue);
  UpdateSubControlEnabled();
}

void TVYRCustomCheckBox::ChangeState(TCheckBoxState AValue)
{
  SetState(AValue);
  // Calls the inherited Click on purpose: the override in this class would toggle the state just
  // set.
  TVYRCustomButton::Click();
}

// With FAllowGrayed the states go round from unchecked to checked to grayed and back to unchecked.
// Without it the box just alternates.
void TVYRCustomCheckBox::ToggleState()
{
  if (!FAllowGrayed)
  {
    SetChecked(!Checked());
    return;
  }
  switch (State())
  {
  case cbUnchecked:
    SetState(cbChecked);
    break;
  case cbChecked:
    SetState(cbGrayed);
    break;
  default:
    SetState(cbUnchecked);
    break;
  }
}

void TVYRCustomCheckBox::Click()
{
  // The state changes before the click is raised, so a handler reads the new value. Without a
  // check mark the box acts as a plain label that can be clicked.
  if (ShowCheckMark())
    ToggleState();
  TVYRCustomButton::Click();
}

// The default cursor depends on the mark: crHandPoint with it and crDefault without it. Only a
// cursor that differs from the fitting default is written.
bool TVYRCustomCheckBox::IsCursorStored() const
{
  return Cursor() != (CheckSubClass() && !CheckSubClass()->ShowCheckMark() ? crDefault : crHandPoint);
}

void TVYRCustomCheckBox::SetShowCheckMark(bool AValue)
{
  if (AValue == ShowCheckMark())
    return;
  // The cursor follows the check mark unless somebody chose another one.
  if (!IsCursorStored())
    SetCursor(AValue ? crHandPoint : crDefault);
  // Has to follow the cursor test, because IsCursorStored compares with the default for the mark
  // as it is at that moment.
  CheckSubClass()->SetShowCheckMark(AValue);
  UpdateSubControlEnabled();
}

// The attached control is usable when the box is enabled and checked. Without a check mark there
// is nothing to check, so only the enabled state counts.
void TVYRCustomCheckBox::UpdateSubControlEnabled()
{
  if (FSubControl && CheckSubClass())
    FSubControl->SetEnabled(Enabled() && (!ShowCheckMark() || Checked()));
}

void TVYRCustomCheckBox::Calculate(const TRect& R)
{
  if (!CheckSubClass())
    return;
  // Without a check mark the box is not a tab stop and takes no focus on click.
  SetTabStop(ShowCheckMark());
  TVYRCustomControl::SetFocusOnClick(ShowCheckMark());
  TRect r = R;
  if (FSubControl && FSubControl->Control())
  {
    // Below the box the attached control lines up with the caption.
    if (FSubControl->Position() == mBottom && ShowCheckMark())
    {
      TRect indented = r;
      indented.Left += CheckSubClass()->GetTextureSize().cx + CheckSubClass()->GetIndentBetweenElements();
      FSubControl->AlignControl(indented);
      // Only the bottom edge is taken over from the aligned rectangle. The mark and caption keep
      // the original left edge, without the indentation meant for the attached control.
      r.Bottom = indented.Bottom;
    }
    else
      FSubControl->AlignControl(r);
  }
  CheckSubClass()->Calculate(r);
}

bool TVYRCustomCheckBox::CanAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  if (!CheckSubClass())
    return false;
  // The height is always worked out afresh. The width is too, unless alignment fixes it or the
  // content depends on it: wrapped text needs a width to break at, and a line fills whatever width
  // there is.
  AHeight = -1;
  if (Align() != alTop && Align() != alBottom && Align() != alClient && !WordWrap() && !ShowLine())
    AWidth = -1;
  // The attached control's share is handled on both sides of the box's own calculation, so these
  // calls have to stay paired around it.
  if (FSubControl)
    FSubControl->BeforeAutoSize(AWidth, AHeight);
  CheckSubClass()->CalculateAutoSize(AWidth, AHeight);
  if (FSubControl)
    FSubControl->AfterAutoSize(AWidth, AHeight);
  return true;
}

void TVYRCustomCheckBox::DoLoaded()
{
  TVYRCustomButton::DoLoaded();
  // While a form loads, the properties arrive one after another; the attached control's state is
  // settled once they are all set.
  UpdateSubControlEnabled();
}

void TVYRCustomCheckBox::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomButton::Notification(AComponent, AOperation);
  if (AOperation == opRemove && FSubControl)
    FSubControl->Notification(AComponent);
}

void TVYRCustomCheckBox::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_ENABLEDCHANGED:
    TVYRCustomButton::WndProc(AMessage);
    UpdateSubControlEnabled();
    return;
  case CM_TEXTCHANGED:
    TVYRCustomButton::WndProc(AMessage);
    // A new caption has a new measured size, so an auto-sized box must be fitted again.
    if (AutoSize())
      AdjustSize();
    return;
  case WM_NCHITTEST:
  {
    // Beside the mark, the caption and the line the click goes to the window below.
    TVYRCustomButton::WndProc(AMessage);
    // While the box holds the mouse capture every point stays its own. A release outside the mark
    // then still reaches it and can end the press.
    if (AMessage.Result != HTCLIENT || !CheckSubClass() || !HandleAllocated() || GetCapture() == Handle())
      return;
    // Screen coordinates can be negative on a monitor left of or above the main one. The signed
    // cast keeps them so: a low word of 65526 means -10.
    POINT p{static_cast<int16_t>(LOWORD(AMessage.LParam)), static_cast<int16_t>(HIWORD(AMessage.LParam))};
    ::ScreenToClient(Handle(), &p);
    const TPoint point(p.x, p.y);
    TVYRCheckBoxSubClass* sub = CheckSubClass();
    if (!sub->ButtonRect.Contains(point) && !sub->FocusRect.Contains(point) && !sub->LineRect().Contains(point))
      AMessage.Result = HTTRANSPARENT;
    return;
  }
  default:
    break;
  }
  TVYRCustomButton::WndProc(AMessage);
}

// Works like the image index of the simple button: a box whose state has been changed away from
// the action's no longer follows it.
bool TVYRCheckBoxActionLink::IsCheckedLinked()
{
  auto* box = dynamic_cast<TVYRCustomCheckBox*>(FClient);
  return TWinControlActionLink::IsCheckedLinked() && box && box->Checked() == CustomAction()->Checked();
}

void TVYRCheckBoxActionLink::SetChecked(bool AValue)
{
  if (IsCheckedLinked())
    static_cast<TVYRCustomCheckBox*>(FClient)->SetChecked(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRRadioBox

TVYRStyleButton* TVYRRadioBox::CreateStyle()
{
  return New<TVYRStyleRadioBox>(static_cast<TPersistent*>(this));
}

// The group is made of radio boxes with the same parent and the same GroupIndex. The others are
// changed through their sub-class, not through SetState, so they raise no click; their attached
// controls must therefore be updated here.
void TVYRRadioBox::UncheckSiblings()
{
  if (!Parent())
    return;
  for (int32_t i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* other = dynamic_cast<TVYRRadioBox*>(Parent()->Controls(i)))
      if (other != this && other->FGroupIndex == FGroupIndex && other->CheckSubClass())
      {
        other->CheckSubClass()->SetCheckState(cbUnchecked);
        other->UpdateSubControlEnabled();
      }
}

void TVYRRadioBox::SetState(TCheckBoxState AValue)
{
  if (AValue == State())
    return;
  // The siblings are cleared before this box is set, so two boxes of a group are not checked at
  // once. Unchecking leaves the siblings alone, so a group can have no checked box.
  if (AValue == cbChecked)
    UncheckSiblings();
  TVYRCustomCheckBox::SetState(AValue);
}

void TVYRRadioBox::SetGroupIndex(int32_t AValue)
{
  if (AValue == FGroupIndex)
    return;
  FGroupIndex = AValue;
  // A checked box that moves to another group takes over there, and the box checked in that group
  // so far is cleared.
  if (Checked())
    UncheckSiblings();
}

// ---------------------------------------------------------------------------------------------
// TVYRInplaceCheckBox

TVYRInplaceCheckBox::TVYRInplaceCheckBox(const TVYRInplaceInfo& AInfo) : TVYRCustomCheckBox(nullptr), FInfo(AInfo)
{
}

void TVYRInplaceCheckBox::AfterConstruction()
{
  TVYRCustomCheckBox::AfterConstruction();
  // The base has just turned auto-sizing on. It must be off before the bounds are set, or the box
  // would shrink from the cell to its caption.
  SetAutoSize(false);
  SetParent(FInfo.Parent);
  SetBounds(FInfo.TextBounds.Left, FInfo.Bounds.Top, FInfo.Bounds.Width(), FInfo.Bounds.Height());
  // The handlers are attached last, after parent and bounds are set. From then on each click
  // applies the value at once.
  OnClick = FInfo.OnApply;
  OnKeyDown = FInfo.OnKeyDown;
}

// The value travels as the text for true or false, the same text that InplaceSetValue recognises
// and shows as the caption.
Variant TVYRInplaceCheckBox::InplaceGetValue()
{
  return Variant(BoolToStr(Checked(), true));
}

void TVYRInplaceCheckBox::InplaceSetValue(const Variant& AValue)
{
  const String text = AValue.AsString();
  // Checked means either the text for true or a whole number other than 0: "1" and "-1" check the
  // box, while "0" and text that is not a number leave it unchecked.
  SetChecked(text == BoolToStr(true, true) || StrToIntDef(text, 0) != 0);
  SetCaption(InplaceGetValue().AsString());
}

void TVYRInplaceCheckBox::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_NCHITTEST)
  {
    // An in-place box takes every point of its cell.
    TVYRCustomButton::WndProc(AMessage);
    return;
  }
  TVYRCustomCheckBox::WndProc(AMessage);
}
