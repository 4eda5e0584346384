// The formatted label: a caption in the text layout's bracket markup with clickable links and,
// on request, detected e-mail addresses, URLs and time codes; word-wrapped and aligned, either
// scrolling vertically with the styled bars or cut to the control with an end ellipsis. Links
// open through the shell's guarded opening routine.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Classes.Filer.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"

class TVYRFormattedLabelSubClass;

enum TVYRFormattedLabelOption : uint8_t { floAutoDetectEmails, floAutoDetectURLs, floAutoDetectTimeCodes };
VYR_ENUM_TYPEINFO(TVYRFormattedLabelOption, floAutoDetectEmails, floAutoDetectURLs, floAutoDetectTimeCodes)
using TVYRFormattedLabelOptions = TSet<TVYRFormattedLabelOption, 3>;

using TVYRFormattedLabelLinkExecuteEvent = std::function<void(TObject* Sender, const String& ALink, bool& AHandled)>;
VYR_METHOD_TYPEINFO(TVYRFormattedLabelLinkExecuteEvent)

class VYR_API TVYRStyleFormattedLabel : public TVYRStyleContent
{
  VYR_CLASS(TVYRStyleFormattedLabel, TVYRStyleContent)
public:
  using TVYRStyleContent::TVYRStyleContent;
  TVYRResourceColor* ColorTextHyperlink() { return GetColor(10); }

  VYR_PUBLISHED(TVYRStyleFormattedLabel)

protected:
  // The label's own defaults; the content style's are not used.
  void InitializeResources() override;
};

// The label's layout: its default colours follow the style and the enabled state.
class VYR_API TVYRFormattedLabelFormattedText : public TVYRTextLayout
{
  VYR_CLASS(TVYRFormattedLabelFormattedText, TVYRTextLayout)
public:
  TVYRFormattedLabelFormattedText(TFont* AFont, TVYRFormattedLabelSubClass* ASubClass)
      : TVYRTextLayout(AFont), FSubClass(ASubClass)
  {
  }
  TColor GetDefaultHyperLinkColor() override;
  TColor GetDefaultTextColor() override;
  void SetTargetDPI(int32_t AValue);

private:
  TVYRFormattedLabelSubClass* FSubClass;
};

// The root view info: the text at the client area's top-left less the scroll offset.
class VYR_API TVYRFormattedLabelViewInfo : public TVYRCompoundControlScrollContainerViewInfo
{
  VYR_CLASS(TVYRFormattedLabelViewInfo, TVYRCompoundControlScrollContainerViewInfo)
public:
  using TVYRCompoundControlScrollContainerViewInfo::TVYRCompoundControlScrollContainerViewInfo;

  TVYRFormattedLabelSubClass* LabelSubClass() const;
  TPoint TextOrigin() const;
  bool GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo) override;

protected:
  void CalculateContentLayout() override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;
};

class VYR_API TVYRFormattedLabelSubClass : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TVYRFormattedLabelSubClass, TVYRCompoundControlSubClass)
public:
  explicit TVYRFormattedLabelSubClass(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool AValue);
  TVYRFormattedLabelFormattedText* FormattedText() const { return FFormattedText; }
  TVYRFormattedLabelOptions Options() const { return FOptions; }
  void SetOptions(const TVYRFormattedLabelOptions& AValue);
  TVYRStyleFormattedLabel* Style() const { return FStyle; }
  void SetStyle(TVYRStyleFormattedLabel* AValue) { FStyle->Assign(AValue); }
  TAlignment Alignment() const { return FFormattedText->HorzAlignment(); }
  void SetAlignment(TAlignment AValue);
  bool WordWrap() const { return (FFormattedText->Options() & tloWordWrap) != 0; }
  void SetWordWrap(bool AValue);
  const String& Text() const { return FFormattedText->Text(); }
  void SetText(const String& AValue);
  TVYRFormattedLabelViewInfo* LabelViewInfo() const { return static_cast<TVYRFormattedLabelViewInfo*>(ViewInfo()); }

  // Brings the row's vertical span into the client area by the least move.
  void MakeVisible(int32_t ARowIndex);
  // The link's handler first; then, unless it took the link, a URL-like target opens through
  // the shell, anything else does nothing.
  void ExecuteLink(const String& ALink);

  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

  TVYRFormattedLabelLinkExecuteEvent OnLinkExecute;

protected:
  virtual void SetTextCore(const String& AText);

  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override;

public:
  void ScrollHorizontally(TScrollCode ACode) override { LabelViewInfo()->ScrollHorizontally(ACode); }
  void ScrollVertically(TScrollCode ACode) override { LabelViewInfo()->ScrollVertically(ACode); }

private:
  bool FAutoScroll = true;
  TVYRFormattedLabelFormattedText* FFormattedText = nullptr;
  TVYRFormattedLabelOptions FOptions{floAutoDetectEmails, floAutoDetectURLs};
  TVYRStyleFormattedLabel* FStyle = nullptr;
};

class VYR_API TVYRFormattedLabel : public TVYRCompoundControl
{
  VYR_CLASS(TVYRFormattedLabel, TVYRCompoundControl)
public:
  explicit TVYRFormattedLabel(TComponent* AOwner);

  TVYRFormattedLabelSubClass* SubClass() const
  {
    return static_cast<TVYRFormattedLabelSubClass*>(TVYRCompoundControl::SubClass());
  }
  TAlignment Alignment() const { return SubClass()->Alignment(); }
  void SetAlignment(TAlignment AValue) { SubClass()->SetAlignment(AValue); }
  bool AutoScroll() const { return SubClass()->AutoScroll(); }
  void SetAutoScroll(bool AValue) { SubClass()->SetAutoScroll(AValue); }
  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  TVYRFormattedLabelOptions Options() const { return SubClass()->Options(); }
  void SetOptions(TVYRFormattedLabelOptions AValue) { SubClass()->SetOptions(AValue); }
  TVYRStyleFormattedLabel* Style() const { return SubClass()->Style(); }
  void SetStyle(TVYRStyleFormattedLabel* AValue) { SubClass()->SetStyle(AValue); }
  bool WordWrap() const { return SubClass()->WordWrap(); }
  void SetWordWrap(bool AValue) { SubClass()->SetWordWrap(AValue); }
  using TVYRCustomControl::FocusOnClick;
  using TVYRCustomControl::SetFocusOnClick;
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;
  TVYRFormattedLabelLinkExecuteEvent OnLinkExecute() const { return SubClass()->OnLinkExecute; }
  void SetOnLinkExecute(const TVYRFormattedLabelLinkExecuteEvent& AValue) { SubClass()->OnLinkExecute = AValue; }
  void MakeVisible(int32_t ARowIndex) { SubClass()->MakeVisible(ARowIndex); }

  void WndProc(TMessage& AMessage) override;

  VYR_PUBLISHED(TVYRFormattedLabel)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  // The older "Text" property of stored forms is read into the caption and never written.
  void DefineProperties(TFiler* AFiler) override;
  TRect GetContentOffset() override;
  void Paint() override;
  void ResourceChanged() override;
  void UpdateTransparency() override;

private:
  TVYRBorders FBorders;
};
