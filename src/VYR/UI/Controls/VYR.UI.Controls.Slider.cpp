/*
 * Lets a user pick a floating-point value from a range by mouse, wheel or keyboard. Input is
 * turned into a value, the value options round and clamp it, and the slider stores it, reports it
 * and lays itself out again. The layout sits in a view-info object, one class per orientation,
 * which turns the position into rectangles for painting and mouse points back into progress. In a
 * drag with ImmediateUpdate off, a pending position drives the drawing and the real one follows on
 * release. Options and view info are made in AfterConstruction, so code that can run earlier
 * checks for them.
 */
#include "VYR.UI.Controls.Slider.h"

#include "System.SysUtils.h"
#include "System.Math.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRSliderCustomOptions, TVYRCustomOptionsPersistent)
VYR_IMPLEMENT_CLASS(TVYRSliderOptions, TVYRSliderCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRSliderOptions)
  VYR_PROPERTY(ImmediateUpdate).Default(true),
  VYR_PROPERTY(MagnetToDefaultValue).Default(false),
  VYR_PROPERTY(MarkSize).Default(3),
  VYR_PROPERTY(MarkVisible).Default(true),
  VYR_PROPERTY(TrackAreaOffset).Default(5),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRSliderOptionsLabels, TVYRSliderCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRSliderOptionsLabels)
  VYR_PROPERTY(CurrentValue),
  VYR_PROPERTY(CurrentValueWidth).Default(0),
  VYR_PROPERTY(Layout).Default(sllAroundEdges),
  VYR_PROPERTY(MaxValue),
  VYR_PROPERTY(MaxValueWidth).Default(0),
  VYR_PROPERTY(MinValue),
  VYR_PROPERTY(MinValueWidth).Default(0),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRSliderOptionsValue, TVYRSliderCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRSliderOptionsValue)
  VYR_PROPERTY(Default).Stored<&TVYRSliderOptionsValue::IsDefaultStored>(),
  VYR_PROPERTY(Max).Stored<&TVYRSliderOptionsValue::IsMaxStored>(),
  VYR_PROPERTY(Min).Stored<&TVYRSliderOptionsValue::IsMinStored>(),
  VYR_PROPERTY(Page).Stored<&TVYRSliderOptionsValue::IsPageStored>(),
  VYR_PROPERTY(Paginate).Default(false),
  VYR_PROPERTY(Reverse).Default(false),
  VYR_PROPERTY(SmallChange).Stored<&TVYRSliderOptionsValue::IsSmallChangeStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleSlider, TVYRStyleContent)

VYR_PUBLISHED_BEGIN(TVYRStyleSlider)
  VYR_PROPERTY_INDEXED_RW(ColorMark, GetColor, &TVYRStyle::SetColor, 10).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorMarkDisabled, GetColor, &TVYRStyle::SetColor, 11).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorRangeLabel, GetColor, &TVYRStyle::SetColor, 12).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorDefaultValue, GetColor, &TVYRStyle::SetColor, 13).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(Texture, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureThumb, GetTexture, &TVYRStyle::SetTexture, 1).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRSliderViewInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRSliderHorizontalViewInfo, TVYRSliderViewInfo)
VYR_IMPLEMENT_CLASS(TVYRSliderVerticalViewInfo, TVYRSliderViewInfo)
VYR_IMPLEMENT_CLASS_F(TVYRSlider, TVYRContainer, &ComponentFactory<TVYRSlider>)

VYR_PUBLISHED_BEGIN(TVYRSlider)
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Borders).Default(TVYRBorders{}),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(Orientation).Default(oVertical),
  VYR_PROPERTY(Options),
  VYR_PROPERTY(OptionsLabels),
  VYR_PROPERTY(OptionsValue),
  VYR_PROPERTY_RW(Position, Position, static_cast<void (TVYRSlider::*)(float)>(&TVYRSlider::SetPosition))
      .Stored<&TVYRSlider::IsPositionStored>(),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnDrawBackground, OnDrawBackground),
  VYR_PROPERTY_FIELD(OnDrawThumb, OnDrawThumb),
  VYR_PROPERTY_FIELD(OnGetHint, OnGetHint),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
VYR_PUBLISHED_END

namespace
{
// A track no longer than the thumb has no pixels to divide by: it counts as one.
float DivisorTrackSize(int32_t ATrackSize)
{
  return static_cast<float>(std::max(ATrackSize, 1));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRSliderCustomOptions

void TVYRSliderCustomOptions::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // Without a slider there is nothing to refresh. A structure or layout change moves rectangles
  // and needs a full refresh; other changes keep them and need just a repaint.
  if (!FSlider)
    return;
  if (AChanges.Contains(apcStruct) || AChanges.Contains(apcLayout))
    FSlider->FullRefresh();
  else
    FSlider->Invalidate();
}

TPersistent* TVYRSliderCustomOptions::GetOwner()
{
  return FSlider;
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderOptions

void TVYRSliderOptions::SetMarkSize(TVYRSliderMarkSize AValue)
{
  // Out-of-range sizes are pulled in without an error: 0 becomes 1 and 9 becomes 5. Hiding the
  // marks is the job of MarkVisible.
  SetIntegerFieldValue(FMarkSize, std::clamp(AValue, 1, 5), TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptions::SetMarkVisible(bool AValue)
{
  // The strips for the marks are cut out of the thumb bar, so showing or hiding them changes the
  // layout and not just the drawing.
  SetBooleanFieldValue(FMarkVisible, AValue, TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptions::SetTrackAreaOffset(int32_t AValue)
{
  SetIntegerFieldValue(FTrackAreaOffset, AValue, TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptions::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSliderOptions*>(ASource))
  {
    // These two flags affect how input is handled and not what is drawn, so they are copied
    // without a change report. The three below go through setters because they move rectangles.
    FImmediateUpdate = source->ImmediateUpdate();
    FMagnetToDefaultValue = source->MagnetToDefaultValue();
    SetMarkSize(source->MarkSize());
    SetMarkVisible(source->MarkVisible());
    SetTrackAreaOffset(source->TrackAreaOffset());
    return;
  }
  TVYRSliderCustomOptions::DoAssign(ASource);
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderOptionsLabels

void TVYRSliderOptionsLabels::SetText(int32_t AIndex, const String& AValue)
{
  // Index 0 is the text of the current value, 1 that of the maximum and 2 that of the minimum;
  // FWidths uses the same order. An unchanged text leaves early and spares the refresh.
  if (FTexts[AIndex] == AValue)
    return;
  FTexts[AIndex] = AValue;
  Changed(apcStruct);
}

void TVYRSliderOptionsLabels::SetWidth(int32_t AIndex, int32_t AValue)
{
  // A negative width becomes 0, which tells the layout to measure the text instead.
  SetIntegerFieldValue(FWidths[AIndex], std::max(AValue, 0), TVYRPersistentChanges{apcStruct});
}

void TVYRSliderOptionsLabels::SetLayout(TVYRSliderLabelsLayout AValue)
{
  if (FLayout == AValue)
    return;
  FLayout = AValue;
  Changed(apcStruct);
}

String TVYRSliderOptionsLabels::FormatCurrentValue(float AValue) const
{
  // A text without a percent sign is shown as it stands, whatever the value is.
  if (!FCurrentValueIsFormat)
    return FTexts[0];
  // The class library's Format checks every specifier against its argument.
  return Format(FTexts[0], {static_cast<double>(AValue)});
}

void TVYRSliderOptionsLabels::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSliderOptionsLabels*>(ASource))
  {
    for (int32_t i = 0; i < 3; ++i)
    {
      // Texts and widths share their index, so one loop copies both.
      SetText(i, source->Text(i));
      SetWidth(i, source->Width(i));
    }
    SetLayout(source->Layout());
    return;
  }
  TVYRSliderCustomOptions::DoAssign(ASource);
}

void TVYRSliderOptionsLabels::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // Worked out before the base call, because that call can lay out the labels, and
  // FormatCurrentValue reads the flag while they are measured.
  FCurrentValueIsFormat = FTexts[0].find(L'%') != String::npos;
  TVYRSliderCustomOptions::DoChanged(AChanges);
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderOptionsValue

void TVYRSliderOptionsValue::SetMax(float AValue)
{
  // While the form loads, the bounds arrive one after the other, and clamping one against the
  // other's old value would spoil it. They are stored raw, and RangeLoaded puts them in order at
  // the end.
  if (FSlider && FSlider->IsLoading())
  {
    FMax = AValue;
    return;
  }
  // Keeps the range at least 1 wide: with a minimum of 0, a maximum of 0.5 becomes 1. The negated
  // comparison also catches NaN, which fails every comparison.
  if (!(AValue > FMin + 1))
    AValue = FMin + 1;
  if (AValue == FMax)
    return;
  FMax = AValue;
  RangeChanged();
}

void TVYRSliderOptionsValue::SetMin(float AValue)
{
  if (FSlider && FSlider->IsLoading())
  {
    FMin = AValue;
    return;
  }
  // The mirror image of SetMax: with a maximum of 100, a minimum of 150 becomes 99.
  if (!(AValue < FMax - 1))
    AValue = FMax - 1;
  if (AValue == FMin)
    return;
  FMin = AValue;
  RangeChanged();
}

void TVYRSliderOptionsValue::RangeChanged()
{
  // Pulls the position into the new range first, so that the layout below works with a valid one.
  Validate();
  // The thumb and the ticks move with the range even when the position stays.
  if (FSlider)
  {
    FSlider->Calculate();
    FSlider->Invalidate();
  }
}

void TVYRSliderOptionsValue::RangeLoaded()
{
  // Repairs the raw bounds left by loading. The minimum is kept and the maximum gives way: a
  // stored 50 and 20 become 50 and 51.
  if (!(FMax >= FMin + 1))
    FMax = FMin + 1;
  Validate();
}

void TVYRSliderOptionsValue::SetPage(float AValue)
{
  // The lower limit keeps the page above zero, since Validate divides by it and the distance
  // between ticks is derived from it.
  SetSingleFieldValue(FPage, std::max(AValue, 0.01f), TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptionsValue::SetPaginate(bool AValue)
{
  SetBooleanFieldValue(FPaginate, AValue, TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptionsValue::SetReverse(bool AValue)
{
  SetBooleanFieldValue(FReverse, AValue, TVYRPersistentChanges{apcLayout});
}

void TVYRSliderOptionsValue::Validate(float& AValue) const
{
  // Pages are counted from the minimum and not from zero: with a minimum of 5 and a page of 10,
  // the value 12 becomes 15. In the default rounding mode a tie goes to the even page, so with a
  // minimum of 0 the value 25 becomes 20.
  if (FPaginate)
    AValue = static_cast<float>(FMin + std::nearbyint((static_cast<double>(AValue) - FMin) / FPage) * FPage);
  // Clamping follows the rounding, because a rounded value can overshoot: with a maximum of 95 and
  // a page of 10, 95 rounds to 100 and is brought back to 95.
  if (AValue < FMin)
    AValue = FMin;
  // Written as a negation so that NaN ends up at the maximum instead of slipping through.
  if (!(AValue < FMax))
    AValue = FMax;
}

void TVYRSliderOptionsValue::Validate()
{
  // Setting the position to itself sends it through the rounding and clamping above; if it already
  // fits, SetPosition returns without an event.
  if (FSlider)
    FSlider->SetPosition(FSlider->Position());
}

bool TVYRSliderOptionsValue::IsDefaultStored() const
{
  // The comparison allows for float rounding; -1 is the value that is left out when the form is
  // saved.
  return !SameValue(FDefault, -1.0f);
}

bool TVYRSliderOptionsValue::IsMaxStored() const
{
  return !SameValue(FMax, 100.0f);
}

bool TVYRSliderOptionsValue::IsMinStored() const
{
  return !SameValue(FMin, 0.0f);
}

bool TVYRSliderOptionsValue::IsPageStored() const
{
  return !SameValue(FPage, 10.0f);
}

bool TVYRSliderOptionsValue::IsSmallChangeStored() const
{
  return !SameValue(FSmallChange, 1.0f);
}

void TVYRSliderOptionsValue::DefineProperties(TFiler* AFiler)
{
  TVYRSliderCustomOptions::DefineProperties(AFiler);
  // A second way of writing the same name, used when the default is exactly 0 and counts as
  // assigned. It keeps a default of zero apart from one that was not set.
  AFiler->DefineProperty(L"Default", [this](TReader* AReader) { ReadDefault(AReader); },
      [this](TWriter* AWriter) { WriteDefault(AWriter); }, FDefault == 0 && IsDefaultAssigned());
}

void TVYRSliderOptionsValue::ReadDefault(TReader* AReader)
{
  // Goes straight into the field, without a change report, as the value is being read from a
  // stream.
  FDefault = static_cast<float>(AReader->ReadFloat());
}

void TVYRSliderOptionsValue::WriteDefault(TWriter* AWriter)
{
  AWriter->WriteFloat(FDefault);
}

void TVYRSliderOptionsValue::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSliderOptionsValue*>(ASource))
  {
    // The paging settings go before the bounds, so that the position checks started by the bounds
    // already round to the new page.
    SetReverse(source->Reverse());
    SetPaginate(source->Paginate());
    SetPage(source->Page());
    FDefault = source->Default();
    // The bound that fits the current range goes first, so the other is never clamped by a
    // range about to be left (a source range wholly below or above this one).
    if (source->Max() > FMin + 1)
    {
      // With a current range of 0 to 100 and a source of 200 to 300, the maximum goes to 300 first
      // and then the minimum to 200. The other order would clamp the minimum to 99.
      SetMax(source->Max());
      SetMin(source->Min());
    }
    else
    {
      // With the same current range and a source of -300 to -200, the minimum has to go first;
      // otherwise the maximum would be clamped to 1.
      SetMin(source->Min());
      SetMax(source->Max());
    }
    FSmallChange = source->SmallChange();
    return;
  }
  TVYRSliderCustomOptions::DoAssign(ASource);
}

// ---------------------------------------------------------------------------------------------
// TVYRStyleSlider

void TVYRStyleSlider::InitializeResources()
{
  TVYRStyleContent::InitializeResources();
  ColorMark()->InitailizeDefaults(L"Slider.Colors.Mark", true);
  ColorMarkDisabled()->InitailizeDefaults(L"Slider.Colors.MarkDisabled", true);
  ColorRangeLabel()->InitailizeDefaults(L"Common.Colors.TextDisabled", false);
  ColorDefaultValue()->InitailizeDefaults(L"Slider.Colors.DefaultValue", false);
  Texture()->InitailizeDefaults(L"Slider.Textures.Background");
  TextureThumb()->InitailizeDefaults(L"Slider.Textures.Thumb");
}

void TVYRStyleSlider::Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled)
{
  // The background texture holds two frames: 0 for the disabled look and 1 for the enabled one.
  Texture()->Draw(ACanvas, R, AEnabled ? 1 : 0, true, 255);
}

void TVYRStyleSlider::DrawThumb(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState)
{
  // The button state serves directly as the frame number, so the order of the texture's frames is
  // tied to the order of the TVYRButtonState values.
  TextureThumb()->Draw(ACanvas, R, static_cast<int32_t>(AState), true, 255);
}

TAlphaColor TVYRStyleSlider::GetMarkColor(bool AEnabled)
{
  return AEnabled ? ColorMark()->GetValue() : ColorMarkDisabled()->GetValue();
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderTextViewInfo

void TVYRSliderTextViewInfo::Reset()
{
  // Empty bounds are what DrawText checks, so a label that is reset and not filled again is not
  // drawn.
  Bounds = TRect();
  Alignment = taLeftJustify;
  Text.clear();
  TextSize = TSize(0, 0);
  TextColor = clWindowText;
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderViewInfo

TVYRSliderViewInfo::TVYRSliderViewInfo(TVYRSlider* ASlider) : FSlider(ASlider)
{
  FTickMarks = New<TVYRListOf<TRect>>();
}

TVYRSliderViewInfo::~TVYRSliderViewInfo()
{
  FreeAndNil(FTickMarks);
}

int32_t TVYRSliderViewInfo::Scale(int32_t AValue) const
{
  return dpiApply(AValue, FSlider->CurrentPPI());
}

int32_t TVYRSliderViewInfo::GetMarkSize() const
{
  // Hidden marks have size 0, so the thumb bar grows into their space without a special case in
  // the layout code.
  return FSlider->Options()->MarkVisible() ? Scale(FSlider->Options()->MarkSize()) : 0;
}

int32_t TVYRSliderViewInfo::GetTrackAreaOffset() const
{
  return Scale(FSlider->Options()->TrackAreaOffset());
}

float TVYRSliderViewInfo::GetDrawingPosition() const
{
  // In a drag without immediate updates, the thumb and the value label follow the mouse through
  // the pending position, while Position still reports the old value.
  if (FSlider->Moving() && !FSlider->Options()->ImmediateUpdate())
    return FSlider->PendingPosition();
  return FSlider->Position();
}

int32_t TVYRSliderViewInfo::GetMaxLabelHeight() const
{
  // A label without text has size 0 after its reset and so does not affect the maximum.
  return std::max({FCurrentValueLabel.TextSize.cy, FStartLabel.TextSize.cy, FEndLabel.TextSize.cy});
}

int32_t TVYRSliderViewInfo::GetMaxLabelWidth() const
{
  return std::max({FCurrentValueLabel.TextSize.cx, FStartLabel.TextSize.cx, FEndLabel.TextSize.cx});
}

void TVYRSliderViewInfo::Calculate()
{
  // The steps build on each other: the labels shrink the rectangle, the padding shrinks what is
  // left, and the thumb bar is cut from that. Track, thumb and ticks are then derived from the
  // thumb bar, so it has to be set before them.
  TRect r = FSlider->GetClientRect();
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  // Labels are measured with the slider's own font, which DrawText also uses; otherwise the texts
  // would not fit their rectangles.
  canvas->SetScaledFont(FSlider->Font());
  CalculateLabels(canvas, r);
  // The labels lie outside the padding; the padding surrounds the track only.
  const TRect padding = FSlider->Padding()->GetScaledMargins(FSlider->CurrentPPI());
  r = TRect(r.Left + padding.Left, r.Top + padding.Top, r.Right - padding.Right, r.Bottom - padding.Bottom);
  CalculateThumbBarRect(r);
  CalculateTrackBarRect();
  CalculateThumbRect();
  CalculateTickMarks();
}

void TVYRSliderViewInfo::CalculateLabels(TCanvas* ACanvas, TRect& R)
{
  // Cleared before the early return below, so that labels whose text was removed do not linger.
  FCurrentValueLabel.Reset();
  FEndLabel.Reset();
  FStartLabel.Reset();
  TVYRSliderOptionsLabels* labels = FSlider->OptionsLabels();
  if (!labels->HasLabels())
    return;
  const int32_t fontHeight = vyFontHeight(ACanvas);
  TVYRStyleSlider* style = FSlider->Style();
  if (labels->HasRangeLabels())
  {
    // With Reverse the two texts change places, so the label at the left or top end still names
    // the value found there.
    const bool reverse = FSlider->OptionsValue()->Reverse();
    auto fill = [&](TVYRSliderTextViewInfo& ALabel, int32_t AIndex)
    {
      const String& text = labels->Text(AIndex);
      if (text.empty())
        return;
      ALabel.Text = text;
      ALabel.TextColor = style->ColorRangeLabel()->AsColor();
      // A width set by the user replaces the measured one, with the font's height as the height.
      const int32_t width = labels->Width(AIndex);
      ALabel.TextSize = width > 0 ? TSize(width, fontHeight) : vyTextSize(ACanvas, text);
    };
    // Index 2 is the minimum's text, 1 the maximum's.
    fill(FStartLabel, reverse ? 1 : 2);
    fill(FEndLabel, reverse ? 2 : 1);
  }
  if (!labels->CurrentValue().empty())
  {
    TVYRSliderOptionsValue* value = FSlider->OptionsValue();
    // Uses the drawing position, so the label follows a drag whose value is not committed yet.
    FCurrentValueLabel.Text = labels->FormatCurrentValue(GetDrawingPosition());
    FCurrentValueLabel.TextColor = style->GetTextColor(FSlider->Enabled());
    if (labels->CurrentValueWidth() >= 1)
      FCurrentValueLabel.TextSize = TSize(labels->CurrentValueWidth(), fontHeight);
    else
    {
      // Sized by the wider end, so the label keeps its size while the value changes.
      const TSize atMax = vyTextSize(ACanvas, labels->FormatCurrentValue(value->Max()));
      const TSize atMin = vyTextSize(ACanvas, labels->FormatCurrentValue(value->Min()));
      FCurrentValueLabel.TextSize = TSize(std::max(atMax.cx, atMin.cx), std::max(atMax.cy, atMin.cy));
    }
  }
  // Placement depends on the orientation. It also takes the labels' space out of R, and what
  // remains is for the track.
  CalculateLabelsCore(R);
}

float TVYRSliderViewInfo::CalculateProgressCore(int32_t AOffset)
{
  // Half a thumb is subtracted because the mouse is meant to hold the thumb's centre. With a thumb
  // of 10 and a track of 90, an offset of 50 gives (50 - 5) / 90 = 0.5.
  float p = (AOffset - GetThumbSize() * 0.5f) / DivisorTrackSize(GetTrackSize());
  // A point beyond the ends counts as the nearest end, so a drag that leaves the control stops at
  // the minimum or the maximum.
  if (!(p > 0))
    p = 0;
  if (!(p < 1))
    p = 1;
  // Turned around after the clamp, so the result stays between 0 and 1.
  if (FSlider->OptionsValue()->Reverse())
    p = 1 - p;
  return p;
}

void TVYRSliderViewInfo::CalculateThumbRect()
{
  TVYRSliderOptionsValue* value = FSlider->OptionsValue();
  const float range = value->GetRange();
  // Without a usable range there is no place for the thumb, and the division below would be by
  // zero. The empty rectangle also contains no point, so the thumb does not react to the mouse.
  if (!(range > 0))
  {
    FThumbRect = TRect();
    return;
  }
  // The reverse of CalculateProgressCore: 25 in a range of 0 to 100 gives 0.25, or 0.75 when
  // reversed.
  float p = (GetDrawingPosition() - value->Min()) / range;
  if (value->Reverse())
    p = 1 - p;
  CalculateThumbRect(p);
}

void TVYRSliderViewInfo::CalculateTickMarks()
{
  TVYRSliderOptionsValue* value = FSlider->OptionsValue();
  const float range = value->GetRange();
  FTickMarks->Clear();
  if (range > 0 && FSlider->Options()->MarkVisible())
  {
    // One page expressed in pixels: a page of 10 in a range of 100 on a track of 90 pixels puts
    // the ticks 9 pixels apart.
    const float step = value->Page() * GetTrackSize() / range;
    if (step > 0)
      CalculateTickMarks(step);
  }
  else
    FTickMarks->SetCapacity(0);
}

int32_t TVYRSliderViewInfo::GetDefaultValuePosition()
{
  TVYRSliderOptionsValue* value = FSlider->OptionsValue();
  // The distance from the end where the track starts, which is the maximum when reversed. A
  // default of 20 in 0 to 100 is 20 away, or 80 when reversed.
  const float v = value->Reverse() ? value->Max() - value->Default() : value->Default() - value->Min();
  // Half a thumb is added so that the mark lies where the thumb's centre stands at that value.
  // With a thumb of 10, a track of 90 and the distance 80, that is 5 + 72 = 77.
  return GetThumbSize() / 2 + static_cast<int32_t>(std::trunc(GetTrackSize() * v / value->GetRange()));
}

TSize TVYRSliderViewInfo::MeasureSize()
{
  // The labels' sizes do not depend on the bounds: refreshed here for a size asked before the
  // first layout.
  TRect r = FSlider->GetClientRect();
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(FSlider->Font());
  CalculateLabels(canvas, r);
  // The result is given as length along the track and thickness across it; the vertical class
  // swaps the two. With an offset of 5, marks of 3 and no scaling, the thickness is 10 + 6 + 6 + 3
  // = 25.
  const int32_t o = GetTrackAreaOffset();
  const int32_t m = GetMarkSize();
  return TSize(3 * GetThumbSize(), 2 * o + 2 * m + Scale(6) + 3);
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderHorizontalViewInfo

int32_t TVYRSliderHorizontalViewInfo::GetThumbSize()
{
  // The thumb's length comes from the frame of its texture, so another skin changes the track
  // length and the minimum size too.
  return FSlider->Style()->TextureThumb()->FrameWidth();
}

int32_t TVYRSliderHorizontalViewInfo::GetTrackSize()
{
  // The distance that the thumb's left edge can travel: a bar of 100 with a thumb of 10 leaves 90.
  // On a very narrow control this can be zero or less, so divisions go through DivisorTrackSize.
  return FThumbBarRect.Width() - GetThumbSize();
}

void TVYRSliderHorizontalViewInfo::CalculateLabelsCore(TRect& R)
{
  // Labels are cut from the edges of R one after the other, with the gap g between a label and the
  // track. MeasureSize adds up the same pieces, so a change here needs its counterpart there.
  const int32_t g = Scale(5);
  const int32_t h = GetMaxLabelHeight();
  TVYRSliderTextViewInfo& start = FStartLabel;
  TVYRSliderTextViewInfo& end = FEndLabel;
  TVYRSliderTextViewInfo& current = FCurrentValueLabel;
  current.Alignment = taCenter;
  auto placeInBand = [&](const TRect& ABand)
  {
    // Sets the three labels in one row: start at the left, end at the right, the current value in
    // the middle. A label without text gets a rectangle of no width and is skipped when drawing.
    start.Bounds = TRect(ABand.Left, ABand.Top, ABand.Left + start.TextSize.cx, ABand.Top + start.TextSize.cy);
    start.Alignment = taLeftJustify;
    end.Bounds = TRect(ABand.Right - end.TextSize.cx, ABand.Top, ABand.Right, ABand.Top + end.TextSize.cy);
    end.Alignment = taRightJustify;
    const int32_t left = ABand.Left + (ABand.Width() - current.TextSize.cx) / 2;
    const int32_t top = ABand.Top + (ABand.Height() - current.TextSize.cy) / 2;
    current.Bounds = TRect(left, top, left + current.TextSize.cx, top + current.TextSize.cy);
  };
  switch (FSlider->OptionsLabels()->Layout())
  {
  case sllAfterTrackBar:
    placeInBand(TRect(R.Left, R.Bottom - h, R.Right, R.Bottom));
    // The height of the tallest label is reserved for the row, so labels of different heights
    // still clear the track.
    R.Bottom -= g + h;
    break;
  case sllBeforeTrackBar:
    placeInBand(TRect(R.Left, R.Top, R.Right, R.Top + h));
    R.Top += g + h;
    break;
  case sllAroundEdges:
    if (FSlider->OptionsLabels()->HasRangeLabels())
    {
      if (current.Assigned())
      {
        // The current value takes its row at the bottom first, so the range labels below are
        // centred on the remaining height. With a height of 100, a text of 14 and a gap of 5, the
        // bottom moves to 81.
        current.Bounds = TRect(R.Left, R.Bottom - current.TextSize.cy, R.Right, R.Bottom);
        R.Bottom = current.Bounds.Top - g;
      }
      const int32_t bandHeight = std::max(start.TextSize.cy, end.TextSize.cy);
      const int32_t top = R.Top + (R.Height() - bandHeight) / 2;
      // Both texts face the track.
      if (start.Assigned())
      {
        start.Bounds = TRect(R.Left, top, R.Left + start.TextSize.cx, top + start.TextSize.cy);
        start.Alignment = taRightJustify;
        R.Left = start.Bounds.Right + g;
      }
      if (end.Assigned())
      {
        end.Bounds = TRect(R.Right - end.TextSize.cx, top, R.Right, top + end.TextSize.cy);
        end.Alignment = taLeftJustify;
        R.Right = end.Bounds.Left - g;
      }
    }
    else if (current.Assigned())
    {
      // Without range labels, the current value stands to the right of the track instead of under
      // it.
      current.Alignment = taLeftJustify;
      const int32_t top = R.Top + (R.Height() - current.TextSize.cy) / 2;
      current.Bounds = TRect(R.Right - current.TextSize.cx, top, R.Right, top + current.TextSize.cy);
      R.Right = current.Bounds.Left - g;
    }
    break;
  }
}

void TVYRSliderHorizontalViewInfo::CalculateThumbBarRect(const TRect& R)
{
  const int32_t m = GetMarkSize();
  // The strip cut off above and below holds the marks plus one pixel between them and the thumb.
  FThumbBarRect = TRect(R.Left, R.Top + m + 1, R.Right, R.Bottom - m - 1);
}

void TVYRSliderHorizontalViewInfo::CalculateTrackBarRect()
{
  const int32_t o = GetTrackAreaOffset();
  // The track is thinner than the thumb by the offset on both sides, so the thumb stands out over
  // it.
  FTrackBarRect = TRect(FThumbBarRect.Left, FThumbBarRect.Top + o, FThumbBarRect.Right, FThumbBarRect.Bottom - o);
  // Emptied first, so that an unassigned default leaves no mark from an earlier layout.
  FDefaultValueMark = TRect();
  if (FSlider->OptionsValue()->IsDefaultAssigned())
  {
    const int32_t left = FTrackBarRect.Left + GetDefaultValuePosition();
    FDefaultValueMark = TRect(left, FTrackBarRect.Top + 1, left + Scale(1), FTrackBarRect.Bottom - 1);
  }
}

void TVYRSliderHorizontalViewInfo::CalculateThumbRect(float AProgress)
{
  const int32_t t = GetThumbSize();
  // The progress moves the thumb's left edge along the track size, not the full bar, so at 1 the
  // thumb ends flush with the bar's right edge.
  const int32_t left = FThumbBarRect.Left + static_cast<int32_t>(std::trunc(GetTrackSize() * AProgress));
  FThumbRect = TRect(left, FThumbBarRect.Top, left + t, FThumbBarRect.Bottom);
}

void TVYRSliderHorizontalViewInfo::CalculateTickMarks(float AStep)
{
  const int32_t t = GetThumbSize();
  const int32_t m = GetMarkSize();
  const int32_t w = Scale(1);
  // Ticks run between the positions of the thumb's centre at both ends, with one pixel to spare
  // for rounding. With a bar of 100, a thumb of 10 and a step of 9 they start at 5 and the last
  // lands on 95, within the limit of 96.
  const float limit = static_cast<float>(FThumbBarRect.Width() - t / 2 + 1);
  for (float x = static_cast<float>(t / 2); x <= limit;)
  {
    // Moved back by half its width, so a thicker mark at high resolution stays centred on its
    // position.
    const int32_t px = FThumbBarRect.Left + static_cast<int32_t>(std::trunc(x)) - w / 2;
    // Each position gets two marks, one above and one below, which fill the strips left free by
    // CalculateThumbBarRect.
    FTickMarks->Add(TRect(px, FThumbBarRect.Top - m - 1, px + w, FThumbBarRect.Top - 1));
    FTickMarks->Add(TRect(px, FThumbBarRect.Bottom + 1, px + w, FThumbBarRect.Bottom + 1 + m));
    // Steps below a pixel land on every pixel: one pair each, not thousands on the same one.
    x = std::max(x + AStep, std::floor(x) + 1);
  }
}

float TVYRSliderHorizontalViewInfo::CalculateProgress(int32_t X, int32_t)
{
  // The offset is taken from the thumb bar's edge, the same origin that CalculateThumbRect uses,
  // so a point and the thumb drawn for it agree.
  return CalculateProgressCore(X - FThumbBarRect.Left);
}

TSize TVYRSliderHorizontalViewInfo::MeasureSize()
{
  const TSize base = TVYRSliderViewInfo::MeasureSize();
  const TRect padding = FSlider->Padding()->GetScaledMargins(FSlider->CurrentPPI());
  // The base measures length by thickness, which for this orientation is already width by height.
  int32_t width = base.cx + padding.Left + padding.Right;
  int32_t height = base.cy + padding.Top + padding.Bottom;
  TVYRSliderOptionsLabels* labels = FSlider->OptionsLabels();
  if (!labels->HasLabels())
    return TSize(width, height);
  const int32_t g = Scale(5);
  const TSize start = FStartLabel.Assigned() ? FStartLabel.TextSize : TSize(0, 0);
  const TSize end = FEndLabel.Assigned() ? FEndLabel.TextSize : TSize(0, 0);
  const TSize current = FCurrentValueLabel.Assigned() ? FCurrentValueLabel.TextSize : TSize(0, 0);
  switch (labels->Layout())
  {
  case sllAfterTrackBar:
  case sllBeforeTrackBar:
    height += g + GetMaxLabelHeight();
    // The row has to hold the three labels side by side with two gaps, even if the track itself
    // could be shorter.
    width = std::max(width, current.cx + start.cx + end.cx + 2 * g);
    break;
  case sllAroundEdges:
    if (labels->HasRangeLabels())
    {
      // Range labels stand beside the track, so they widen the control and raise it only if they
      // are taller than the track. The current value has its own row and adds height.
      height = std::max({height, start.cy, end.cy});
      if (FStartLabel.Assigned())
        width += start.cx + g;
      if (FEndLabel.Assigned())
        width += end.cx + g;
      if (FCurrentValueLabel.Assigned())
        height += g + current.cy;
    }
    else if (FCurrentValueLabel.Assigned())
    {
      height = std::max(height, current.cy);
      width += g + current.cx;
    }
    break;
  }
  return TSize(width, height);
}

void TVYRSliderHorizontalViewInfo::AdjustSize(int32_t& AWidth, int32_t& AHeight)
{
  const TSize measured = MeasureSize();
  // Along the track the measured size is just a minimum. Across it AutoSize fixes the height, and
  // without AutoSize the control may still be taller but not smaller.
  AWidth = std::max(measured.cx, AWidth);
  AHeight = FSlider->AutoSize() ? measured.cy : std::max(measured.cy, AHeight);
}

// ---------------------------------------------------------------------------------------------
// TVYRSliderVerticalViewInfo

int32_t TVYRSliderVerticalViewInfo::GetThumbSize()
{
  return FSlider->Style()->TextureThumb()->FrameHeight();
}

int32_t TVYRSliderVerticalViewInfo::GetTrackSize()
{
  return FThumbBarRect.Height() - GetThumbSize();
}

void TVYRSliderVerticalViewInfo::CalculateLabelsCore(TRect& R)
{
  // The same scheme as in the horizontal class with the axes swapped: bands stand left or right of
  // the track and are as wide as the widest label.
  const int32_t g = Scale(5);
  const int32_t w = GetMaxLabelWidth();
  TVYRSliderTextViewInfo& start = FStartLabel;
  TVYRSliderTextViewInfo& end = FEndLabel;
  TVYRSliderTextViewInfo& current = FCurrentValueLabel;
  auto placeInBand = [&](const TRect& ABand, TAlignment AAlignment)
  {
    // Start goes to the top and end to the bottom across the full band; the alignment passed in
    // turns the texts towards the track. A label without text gets no height and is not drawn.
    start.Bounds = TRect(ABand.Left, ABand.Top, ABand.Right, ABand.Top + start.TextSize.cy);
    end.Bounds = TRect(ABand.Left, ABand.Bottom - end.TextSize.cy, ABand.Right, ABand.Bottom);
    const int32_t top = ABand.Top + (ABand.Height() - current.TextSize.cy) / 2;
    current.Bounds = TRect(ABand.Left, top, ABand.Right, top + current.TextSize.cy);
    start.Alignment = end.Alignment = current.Alignment = AAlignment;
  };
  switch (FSlider->OptionsLabels()->Layout())
  {
  case sllAfterTrackBar:
    placeInBand(TRect(R.Right - w, R.Top, R.Right, R.Bottom), taLeftJustify);
    R.Right -= g + w;
    break;
  case sllBeforeTrackBar:
    placeInBand(TRect(R.Left, R.Top, R.Left + w, R.Bottom), taRightJustify);
    R.Left += g + w;
    break;
  case sllAroundEdges:
    if (FSlider->OptionsLabels()->HasRangeLabels())
    {
      if (current.Assigned())
      {
        // Takes its place on the right before the others, because the centre line computed below
        // depends on the width that is left.
        const int32_t top = R.Top + (R.Height() - current.TextSize.cy) / 2;
        current.Bounds = TRect(R.Right - current.TextSize.cx, top, R.Right, top + current.TextSize.cy);
        current.Alignment = taLeftJustify;
        R.Right = current.Bounds.Left - g;
      }
      // The range labels share one centre line with the track and use the common width w, so texts
      // of different lengths stay aligned.
      const int32_t left = R.Left + (R.Width() - w) / 2;
      if (start.Assigned())
      {
        start.Bounds = TRect(left, R.Top, left + w, R.Top + start.TextSize.cy);
        start.Alignment = taCenter;
        R.Top = start.Bounds.Bottom + g;
      }
      if (end.Assigned())
      {
        end.Bounds = TRect(left, R.Bottom - end.TextSize.cy, left + w, R.Bottom);
        end.Alignment = taCenter;
        R.Bottom = end.Bounds.Top - g;
      }
    }
    else if (current.Assigned())
    {
      current.Bounds = TRect(R.Left, R.Top, R.Right, R.Top + current.TextSize.cy);
      current.Alignment = taCenter;
      R.Top = current.Bounds.Bottom + g;
    }
    break;
  }
}

void TVYRSliderVerticalViewInfo::CalculateThumbBarRect(const TRect& R)
{
  const int32_t m = GetMarkSize();
  // Here the marks and their one-pixel gap are cut from the left and right sides.
  FThumbBarRect = TRect(R.Left + m + 1, R.Top, R.Right - m - 1, R.Bottom);
}

void TVYRSliderVerticalViewInfo::CalculateTrackBarRect()
{
  const int32_t o = GetTrackAreaOffset();
  FTrackBarRect = TRect(FThumbBarRect.Left + o, FThumbBarRect.Top, FThumbBarRect.Right - o, FThumbBarRect.Bottom);
  FDefaultValueMark = TRect();
  if (FSlider->OptionsValue()->IsDefaultAssigned())
  {
    // Counted from the top, where the start of the range lies in this orientation.
    const int32_t top = FTrackBarRect.Top + GetDefaultValuePosition();
    FDefaultValueMark = TRect(FTrackBarRect.Left + 1, top, FTrackBarRect.Right - 1, top + Scale(1));
  }
}

void TVYRSliderVerticalViewInfo::CalculateThumbRect(float AProgress)
{
  const int32_t t = GetThumbSize();
  const int32_t top = FThumbBarRect.Top + static_cast<int32_t>(std::trunc(GetTrackSize() * AProgress));
  FThumbRect = TRect(FThumbBarRect.Left, top, FThumbBarRect.Right, top + t);
}

void TVYRSliderVerticalViewInfo::CalculateTickMarks(float AStep)
{
  const int32_t t = GetThumbSize();
  const int32_t m = GetMarkSize();
  const int32_t w = Scale(1);
  // The same limit as in the horizontal class, measured along the height; the two loops have to
  // stay in step.
  const float limit = static_cast<float>(FThumbBarRect.Height() - t / 2 + 1);
  for (float y = static_cast<float>(t / 2); y <= limit;)
  {
    const int32_t py = FThumbBarRect.Top + static_cast<int32_t>(std::trunc(y)) - w / 2;
    FTickMarks->Add(TRect(FThumbBarRect.Left - m - 1, py, FThumbBarRect.Left - 1, py + w));
    FTickMarks->Add(TRect(FThumbBarRect.Right + 1, py, FThumbBarRect.Right + 1 + m, py + w));
    // A step of 0.3 from 5 goes to 6 and not to 5.3, so the loop runs at most about once per
    // pixel.
    y = std::max(y + AStep, std::floor(y) + 1);
  }
}

float TVYRSliderVerticalViewInfo::CalculateProgress(int32_t, int32_t Y)
{
  return CalculateProgressCore(Y - FThumbBarRect.Top);
}

TSize TVYRSliderVerticalViewInfo::MeasureSize()
{
  const TSize base = TVYRSliderViewInfo::MeasureSize();
  const TRect padding = FSlider->Padding()->GetScaledMargins(FSlider->CurrentPPI());
  // The base gives length by thickness, so the two are swapped here: the thickness becomes the
  // width.
  int32_t width = base.cy + padding.Left + padding.Right;
  int32_t height = base.cx + padding.Top + padding.Bottom;
  TVYRSliderOptionsLabels* labels = FSlider->OptionsLabels();
  if (!labels->HasLabels())
    return TSize(width, height);
  const int32_t g = Scale(5);
  const TSize start = FStartLabel.Assigned() ? FStartLabel.TextSize : TSize(0, 0);
  const TSize end = FEndLabel.Assigned() ? FEndLabel.TextSize : TSize(0, 0);
  const TSize current = FCurrentValueLabel.Assigned() ? FCurrentValueLabel.TextSize : TSize(0, 0);
  switch (labels->Layout())
  {
  case sllAfterTrackBar:
  case sllBeforeTrackBar:
    width += g + GetMaxLabelWidth();
    height = std::max(height, current.cy + start.cy + end.cy + 2 * g);
    break;
  case sllAroundEdges:
    if (labels->HasRangeLabels())
    {
      // Labels above and below add their height with a gap, but widen the control only when they
      // are wider than the track area. The current value stands beside the track and adds width.
      if (FStartLabel.Assigned())
      {
        height += g + start.cy;
        width = std::max(width, start.cx);
      }
      if (FEndLabel.Assigned())
      {
        height += g + end.cy;
        width = std::max(width, end.cx);
      }
      if (FCurrentValueLabel.Assigned())
        width += g + current.cx;
    }
    else if (FCurrentValueLabel.Assigned())
    {
      height += current.cy + g;
      width = std::max(width, current.cx);
    }
    break;
  }
  return TSize(width, height);
}

void TVYRSliderVerticalViewInfo::AdjustSize(int32_t& AWidth, int32_t& AHeight)
{
  const TSize measured = MeasureSize();
  // The counterpart of the horizontal rule: the height can grow freely, and AutoSize fixes the
  // width.
  AHeight = std::max(measured.cy, AHeight);
  AWidth = FSlider->AutoSize() ? measured.cx : std::max(measured.cx, AWidth);
}

// ---------------------------------------------------------------------------------------------
// TVYRSlider

TVYRSlider::TVYRSlider(TComponent* AOwner) : TVYRContainer(AOwner)
{
  FDefaultSize = TSize(20, 100);
  // The ticks and the labels reach the client edges: a frame would run through them.
  SetBorders(TVYRBorders{});
  SetDoubleBuffered(true);
  SetTabStop(true);
  TVYRCustomControl::SetFocusOnClick(true);
}

void TVYRSlider::AfterConstruction()
{
  // Made here: the factories are virtual and reach a descendant only after its constructor.
  FOptions = CreateOptions();
  // Made before the view info and before the base step, so that a layout started from there finds
  // its options.
  FOptionsLabels = CreateOptionsLabels();
  FOptionsValue = CreateOptionsValue();
  FViewInfo = CreateViewInfo();
  TVYRContainer::AfterConstruction();
}

void TVYRSlider::BeforeDestruction()
{
  // Also drops the timer, whose callback holds a pointer to this slider.
  HideMovingHint();
  TVYRContainer::BeforeDestruction();
}

TVYRSlider::~TVYRSlider()
{
  FreeAndNil(FHintTimer);
  FreeAndNil(FHintWindow);
  FreeAndNil(FOptionsLabels);
  FreeAndNil(FOptionsValue);
  FreeAndNil(FOptions);
  FreeAndNil(FViewInfo);
}

TVYRStyleBackground* TVYRSlider::CreateStyle()
{
  return New<TVYRStyleSlider>(static_cast<TPersistent*>(this));
}

TVYRStyleSlider* TVYRSlider::Style() const
{
  // Until AfterConstruction the container still holds its plain style.
  return dynamic_cast<TVYRStyleSlider*>(TVYRContainer::Style());
}

TVYRSliderOptions* TVYRSlider::CreateOptions()
{
  return New<TVYRSliderOptions>(this);
}

TVYRSliderOptionsLabels* TVYRSlider::CreateOptionsLabels()
{
  return New<TVYRSliderOptionsLabels>(this);
}

TVYRSliderOptionsValue* TVYRSlider::CreateOptionsValue()
{
  return New<TVYRSliderOptionsValue>(this);
}

TVYRSliderViewInfo* TVYRSlider::CreateViewInfo()
{
  // Reads FOrientation, so that field has to be set before this is called.
  if (FOrientation == oVertical)
    return New<TVYRSliderVerticalViewInfo>(this);
  return New<TVYRSliderHorizontalViewInfo>(this);
}

void TVYRSlider::Calculate()
{
  // Setters and bounds changes can arrive before AfterConstruction or during destruction, when
  // parts of the layout's input are missing; they are ignored then.
  if (IsDestroying() || !FViewInfo || !FOptionsValue || !Style())
    return;
  FViewInfo->Calculate();
}

void TVYRSlider::SetOrientation(TVYROrientation AValue)
{
  if (AValue == FOrientation)
    return;
  if (ComponentState().Contains(csDesigning) && !ComponentState().Contains(csLoading))
    SetBounds(Left(), Top(), Height(), Width());
  FOrientation = AValue;
  // The layout class depends on the orientation, so the object is replaced and not adjusted. The
  // new one has empty rectangles until the refresh below fills them.
  FreeAndNil(FViewInfo);
  FViewInfo = CreateViewInfo();
  FullRefresh();
}

void TVYRSlider::SetPosition(float AValue)
{
  // With ImmediateUpdate off, a position set through this overload raises no OnChange; callers
  // that want the event use the other overload with true.
  SetPosition(AValue, FOptions->ImmediateUpdate());
}

void TVYRSlider::SetPosition(float AValue, bool ANotify)
{
  // Validated before the comparison, so a request that ends at the present value does nothing: at
  // a maximum of 100, asking for 150 while standing at 100 raises no event.
  FOptionsValue->Validate(AValue);
  if (AValue == FPosition)
    return;
  // Stored before the event, so a handler that reads Position sees the new value.
  FPosition = AValue;
  if (ANotify)
    DoChanged();
  Calculate();
  Invalidate();
}

int32_t TVYRSlider::PositionAsInteger() const
{
  // Rounds to the nearest integer instead of cutting off; in the default rounding mode 2.5 gives 2
  // and 3.5 gives 4.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(FPosition)));
}

void TVYRSlider::InternalSetPosition(float AValue)
{
  FOptionsValue->Validate(AValue);
  // A drag without immediate updates changes the pending value alone; MouseUp commits it later.
  if (FOptions->ImmediateUpdate() || !FMoving)
    SetPosition(AValue);
  else
    FPendingPosition = AValue;
  // Needed for the pending case, where SetPosition and its layout were not reached but the thumb
  // still has to follow the mouse.
  Calculate();
  Invalidate();
}

void TVYRSlider::DoChanged()
{
  if (OnChange)
    OnChange(this);
}

float TVYRSlider::CalculatePosition(int32_t X, int32_t Y)
{
  const float progress = FViewInfo->CalculateProgress(X, Y);
  const float range = FOptionsValue->GetRange();
  // Progress runs from the minimum and is already turned around for Reverse, so no sign handling
  // is needed here.
  float value = range * progress + FOptionsValue->Min();
  FOptionsValue->Validate(value);
  // The catch distance grows with the square of the range: for a range of 100 and a track of 90
  // pixels it is 10000 / 200 / 90, about 0.56. With a default of 50, 49.5 is caught and 49 is not.
  if (FOptions->MagnetToDefaultValue() && FOptionsValue->IsDefaultAssigned() &&
      std::fabs(FOptionsValue->Default() - value) < range * range / 200 / DivisorTrackSize(FViewInfo->GetTrackSize()))
    value = FOptionsValue->Default();
  return value;
}

void TVYRSlider::NextPage(bool AForward, float ADelta)
{
  // Forward is right or up on screen; the minimum lies left or at the top unless reversed.
  float sign = AForward ? 1.0f : -1.0f;
  if (FOrientation == oVertical)
    sign = -sign;
  if (FOptionsValue->Reverse())
    sign = -sign;
  // On a vertical slider that is not reversed, a forward step of 1 goes from 50 to 49, since the
  // minimum is at the top. The event is raised even with ImmediateUpdate off, because a step is
  // complete at once.
  SetPosition(FPosition + sign * ADelta, true);
}

void TVYRSlider::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // The size is corrected just for ordinary changes. During loading and scaling the given bounds
  // are taken as they are, since options or measurements may not be final yet.
  if (FViewInfo && FOptionsValue && Style() && !ComponentState().Contains(csLoading) && !IsInScaling())
    FViewInfo->AdjustSize(AWidth, AHeight);
  TVYRContainer::SetBounds(ALeft, ATop, AWidth, AHeight);
}

bool TVYRSlider::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // Changes the proposed size in place; before the view info exists, the proposal passes
  // unchanged.
  if (FViewInfo && Style())
    FViewInfo->AdjustSize(ANewWidth, ANewHeight);
  return true;
}

void TVYRSlider::Loaded()
{
  // Repairs the range before the base finishes loading, so that step already meets valid bounds
  // and a valid position.
  FOptionsValue->RangeLoaded();
  TVYRContainer::Loaded();
}

void TVYRSlider::BoundsChanged()
{
  TVYRContainer::BoundsChanged();
  // The rectangles are derived from the client area, so a new size makes them stale.
  Calculate();
}

void TVYRSlider::DrawTrackBar(TCanvas* ACanvas, const TRect& R)
{
  // The handler can replace the track's texture, but the default mark is drawn on top in either
  // case.
  if (!CallCustomDrawEvent(this, OnDrawBackground, ACanvas, R))
    Style()->Draw(ACanvas, R, Enabled());
  const TRect& mark = FViewInfo->DefaultValueMark();
  if (!mark.IsEmpty())
    vyFillRect(ACanvas, mark, Style()->ColorDefaultValue()->GetValue());
}

void TVYRSlider::DrawThumbBar(TCanvas* ACanvas, const TRect& R)
{
  if (!CallCustomDrawEvent(this, OnDrawThumb, ACanvas, R))
    Style()->DrawThumb(ACanvas, R, FThumbState);
}

void TVYRSlider::DrawTickMarks(TCanvas* ACanvas)
{
  const TAlphaColor color = Style()->GetMarkColor(Enabled());
  // A style without a real mark colour draws no ticks, although the layout still keeps their
  // space.
  if (color == TAlphaColorHelper::None || color == TAlphaColorHelper::Default)
    return;
  TVYRListOf<TRect>* ticks = FViewInfo->TickMarks();
  for (int32_t i = 0; i < ticks->Count(); ++i)
    vyFillRect(ACanvas, ticks->Items(i), color);
}

void TVYRSlider::DrawText(TCanvas* ACanvas, const TVYRSliderTextViewInfo& ALabel)
{
  if (ALabel.Bounds.IsEmpty())
    return;
  ACanvas->Font()->Assign(Font());
  // The colour is set after Assign, which would otherwise overwrite it with the control's font
  // colour.
  ACanvas->Font()->SetColor(ALabel.TextColor);
  ACanvas->Brush()->SetStyle(bsClear);
  vyTextDraw(ACanvas, ALabel.Text, ALabel.Bounds, ALabel.Alignment, taAlignTop, true);
}

void TVYRSlider::Paint()
{
  TVYRContainer::Paint();
  if (!Style())
    return;
  TCanvas* canvas = Canvas();
  // The order matters: the thumb has to cover the track and the default mark beneath it.
  DrawTrackBar(canvas, FViewInfo->TrackBarRect());
  DrawThumbBar(canvas, FViewInfo->ThumbRect());
  DrawTickMarks(canvas);
  DrawText(canvas, FViewInfo->CurrentValueLabel());
  DrawText(canvas, FViewInfo->StartLabel());
  DrawText(canvas, FViewInfo->EndLabel());
}

void TVYRSlider::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRContainer::KeyDown(AKey, AShift);
  // With paging on, a small step could not leave the current page: from 50 with a page of 10, 51
  // would round back to 50. The arrow keys therefore move a whole page.
  const float d = FOptionsValue->Paginate() ? FOptionsValue->Page() : FOptionsValue->SmallChange();
  switch (AKey)
  {
  case VK_LEFT:
  case VK_DOWN:
    NextPage(false, d);
    break;
  case VK_UP:
  case VK_RIGHT:
    NextPage(true, d);
    break;
  case VK_PRIOR:
    // Page Up goes up on a vertical slider but left on a horizontal one; Page Down does the
    // opposite.
    NextPage(FOrientation == oVertical, FOptionsValue->Page());
    break;
  case VK_NEXT:
    NextPage(FOrientation == oHorizontal, FOptionsValue->Page());
    break;
  case VK_HOME:
    // Home goes to the left or top end on screen, which holds the maximum when the slider is
    // reversed; End goes to the other one.
    SetPosition(FOptionsValue->Reverse() ? FOptionsValue->Max() : FOptionsValue->Min(), true);
    break;
  case VK_END:
    SetPosition(FOptionsValue->Reverse() ? FOptionsValue->Min() : FOptionsValue->Max(), true);
    break;
  case VK_DELETE:
    if (FOptionsValue->IsDefaultAssigned())
      SetPosition(FOptionsValue->Default(), true);
    break;
  default:
    // Unknown keys leave here with AKey untouched. The handled ones show the hint and are cleared
    // below, so they go no further.
    return;
  }
  ShowMovingHint(FPosition, true);
  AKey = 0;
}

bool TVYRSlider::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  // The wheel is ignored during a drag, when the mouse already decides the value, and when the
  // base has used the message.
  if (!TVYRContainer::MouseWheel(ADirection, AShift, AMousePos) && !FMoving)
  {
    float d;
    if (FOptionsValue->Paginate())
      d = FOptionsValue->Page();
    else if (FOptionsValue->SmallChange() > 0)
      d = FOptionsValue->SmallChange();
    else
      d = FOptionsValue->GetRange() / DivisorTrackSize(FViewInfo->GetTrackSize());
    NextPage(ADirection == mwdUp, d);
    ShowMovingHint(FPosition, true);
  }
  return true;
}

void TVYRSlider::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRContainer::MouseDown(AButton, AShift, X, Y);
  if (AButton != mbLeft || AShift.Contains(ssDouble))
    return;
  const TPoint p(X, Y);
  // A press anywhere in the thumb bar starts a drag, not just one on the thumb; the value then
  // jumps to the pressed point.
  FMoving = FViewInfo->ThumbBarRect().Contains(p);
  if (FMoving)
  {
    // Starts from the present value, so a press and release without movement commits nothing new.
    FPendingPosition = FPosition;
    const float value = CalculatePosition(X, Y);
    if (value != FPosition)
      InternalSetPosition(value);
    ShowMovingHint(value, false);
  }
  UpdateThumbState(p);
}

void TVYRSlider::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRContainer::MouseMove(AShift, X, Y);
  if (FMoving)
  {
    const float value = CalculatePosition(X, Y);
    // Goes through the drag path, which either sets the position at once or keeps it pending.
    InternalSetPosition(value);
    ShowMovingHint(value, false);
  }
  else
    UpdateThumbState(TPoint(X, Y));
}

void TVYRSlider::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FMoving)
  {
    // Commits the drag with one OnChange at its end. This happens before FMoving is cleared, so
    // the thumb does not fall back to the old position in between.
    if (!FOptions->ImmediateUpdate())
      SetPosition(FPendingPosition, true);
    HideMovingHint();
    FMoving = false;
  }
  // A right click returns to the default value, if one is assigned.
  if (AButton == mbRight && FOptionsValue->IsDefaultAssigned())
    SetPosition(FOptionsValue->Default(), true);
  UpdateThumbState(TPoint(X, Y));
  TVYRContainer::MouseUp(AButton, AShift, X, Y);
}

void TVYRSlider::MouseLeave()
{
  TVYRContainer::MouseLeave();
  // During a drag the thumb keeps its pressed look when the mouse leaves the control.
  if (!FMoving)
    UpdateThumbState(InvalidPoint);
}

TVYRButtonState TVYRSlider::CalculateThumbState(const TPoint& P)
{
  if (!Enabled())
    return absDisabled;
  // The focus counts like the mouse over the thumb, so keyboard users see which slider is active;
  // in the designer it does not.
  if (FViewInfo->ThumbRect().Contains(P) || (Focused() && !ComponentState().Contains(csDesigning)))
    return FMoving ? absPressed : absHover;
  return absNormal;
}

void TVYRSlider::UpdateThumbState(const TPoint& P)
{
  const TVYRButtonState state = CalculateThumbState(P);
  if (state == FThumbState)
    return;
  FThumbState = state;
  // A new state changes the thumb's picture and not its place, so its rectangle is enough to
  // repaint.
  InvalidateRect(FViewInfo->ThumbRect());
}

void TVYRSlider::FocusChanged()
{
  TVYRContainer::FocusChanged();
  UpdateThumbState(TVYRControlHelper::CalcCursorPos(this));
  Invalidate();
}

void TVYRSlider::DoGetHint(const TPoint&, String& AHint)
{
  // The ordinary hint stays empty during a drag, because ShowMovingHint displays the value in its
  // own window.
  if (FMoving)
    AHint.clear();
  else if (OnGetHint)
    OnGetHint(this, FPosition, AHint);
}

void TVYRSlider::ShowMovingHint(float AValue, bool AAutoHide)
{
  String text;
  if (OnGetHint)
    OnGetHint(this, AValue, text);
  // The text comes from OnGetHint alone, so without a handler, or with an empty answer, no window
  // opens.
  if (text.empty())
    return;
  Application->CancelHint();
  if (!FHintWindow)
    FHintWindow = New<TVYRHintWindow>(nullptr);
  FHintWindow->ShowFloatHint(text, this, hwhaCenter, hwvaAbove);
  if (AAutoHide)
  {
    if (!FHintTimer)
      FHintTimer = New<TVYRTimer>([this](TObject* Sender) { HintTimerHandler(Sender); }, 1000u, true, false);
    // Restarted with each key or wheel step, so the hint stays up through a series of them and
    // goes away after the last.
    FHintTimer->Restart();
  }
  else
    FreeAndNil(FHintTimer);
}

void TVYRSlider::HintTimerHandler(TObject*)
{
  // A drag that started meanwhile keeps its hint until the release.
  if (!FMoving)
    FreeAndNil(FHintWindow);
  FreeAndNil(FHintTimer);
}

void TVYRSlider::HideMovingHint()
{
  FreeAndNil(FHintTimer);
  FreeAndNil(FHintWindow);
}

void TVYRSlider::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_GETDLGCODE:
    // Without this answer a dialog would use the arrow keys to move the focus, and KeyDown would
    // not receive them.
    AMessage.Result = DLGC_WANTARROWS;
    return;
  case CM_HINTSHOW:
    if (FMoving)
    {
      // A result other than 0 tells the library not to show its own hint, which would compete with
      // the floating one.
      AMessage.Result = 1;
      return;
    }
    break;
  case CM_ENABLEDCHANGED:
    // The base handles the change first, so the thumb state below is worked out from the new
    // Enabled value. The cursor position is asked for only once a window handle exists.
    TVYRContainer::WndProc(AMessage);
    if (HandleAllocated() && FViewInfo)
    {
      UpdateThumbState(TVYRControlHelper::CalcCursorPos(this));
      Invalidate();
    }
    return;
  default:
    break;
  }
  TVYRContainer::WndProc(AMessage);
}
