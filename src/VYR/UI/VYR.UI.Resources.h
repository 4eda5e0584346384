// Style resources and where they come from: a resource is one skinnable value (a colour, a font,
// an integer or margins) that either holds its own value or links by ID ("Common.Colors.Text")
// to a master resource. Styles bundle the resources a control paints with; resource collections
// hold resources by ID and chain through their master collections down to the root collection,
// the process-wide default skin (light or dark), which the library carries as data resources.
// Changes run from masters to the resources linked to them, to their styles and to the controls.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Classes.Strings.h"
#include "System.UIConsts.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.ObjectLinks.h"
#include "VYR.UI.Application.h"

#include <functional>
#include <map>
#include <unordered_map>

class TVYRResource;
class TVYRCustomResourceCollection;
class TVYRStyle;
class TVYRGlyph;

// ---------------------------------------------------------------------------------------------
// Interfaces

struct IVYRResourceChangeNotifier : IUnknown
{
  virtual void ListenerAdd(IUnknown* AListener) = 0;
  virtual void ListenerRemove(IUnknown* AListener) = 0;
};
VYR_DECLARE_IID(IVYRResourceChangeNotifier, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x01)

// ASender changed; AResource is the changed resource, or nil when the available masters may
// have changed and every receiver must resolve its IDs again.
struct IVYRResourceChangeListener : IUnknown
{
  virtual void ResourceChanged(TObject* ASender, TVYRResource* AResource) = 0;
};
VYR_DECLARE_IID(IVYRResourceChangeListener, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x02)

// The resource of an ID that derives from AClass; ARequester (the asking resource) never
// answers itself.
struct IVYRResourceProvider : IUnknown
{
  virtual TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) = 0;
};
VYR_DECLARE_IID(IVYRResourceProvider, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x03)

struct IVYRResourceCollection : IUnknown
{
  virtual TVYRCustomResourceCollection* GetCollection() = 0;
};
VYR_DECLARE_IID(IVYRResourceCollection, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x04)

struct IVYRResourceCollectionSetter : IUnknown
{
  virtual void SetCollection(TVYRCustomResourceCollection* AValue) = 0;
};
VYR_DECLARE_IID(IVYRResourceCollectionSetter, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x05)

// How buttons, menu items and drop-down edits hand their glyph to painters.
struct IVYRGlyph : IUnknown
{
  virtual TVYRGlyph* GetGlyph() = 0;
};
VYR_DECLARE_IID(IVYRGlyph, 0x7E3A1C52, 0x2B9D, 0x4F61, 0xA4, 0x0E, 0x5C, 0x13, 0x88, 0x2F, 0x61, 0x06)

// ---------------------------------------------------------------------------------------------
// Listener lists of resources and collections

class VYR_API TVYRResourceListenerList : public TVYRListenerList
{
  VYR_CLASS(TVYRResourceListenerList, TVYRListenerList)
public:
  using TVYRListenerList::TVYRListenerList;
  void NotifyBeginUpdate();
  void NotifyEndUpdate();
  void NotifyRemoving(TObject* AObject);
  void NotifyResourceChanged(TObject* ASender, TVYRResource* AResource);
};

// ---------------------------------------------------------------------------------------------
// Resources

// One skinnable value with an optional link (ID) to a master resource, which its owner's
// provider finds. Not counted: its owner frees it.
class VYR_API TVYRResource : public TVYRLockablePersistent,
                             public IVYRResourceChangeNotifier,
                             public IVYRResourceChangeListener,
                             public IVYRObjectRemoveNotify
{
  VYR_CLASS(TVYRResource, TVYRLockablePersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceChangeNotifier)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRObjectRemoveNotify)
  VYR_INTERFACES_END
public:
  explicit TVYRResource(TPersistent* AOwner);
  ~TVYRResource() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  const String& ID() const { return FID; }
  virtual void SetID(const String& AValue);
  const String& IDDefault() const { return FIDDefault; }
  void SetIDDefault(const String& AValue);
  virtual void InitailizeDefaults(const String& AID);
  TVYRResource* Master() const { return FMaster; }
  TPersistent* Owner() const { return FOwner; }
  int32_t TargetDPI() const { return FTargetDPI; }
  // Clamped to 96..480.
  void SetTargetDPI(int32_t AValue);

  void Reset();
  // The resolved master, found again through the owner.
  void UpdateMaster();
  bool EqualsValues(TVYRResource* AResource);
  virtual bool IsIDStored();
  virtual bool IsValueStored();
  bool IsDefault() { return !IsIDStored() && !IsValueStored(); }
  // A new resource of the same class without owner (the caller frees it).
  virtual TVYRResource* Clone();
  // The ID, " - " and the value's text.
  String ToString();
  // "Color", "Font", ...: the class name without "TVYRResource".
  String TypeName() const;
  virtual TClass GetResourceClass() const { return ClassType(); }
  // An editor's preview: ToString left aligned and vertically centred, cut with an ellipsis, in
  // the rectangle less 2 pixels left and right; colours and fonts put a swatch of their colour
  // before it.
  virtual void DrawPreview(TCanvas* ACanvas, const TRect& ARect);
  // Flushes the caches and resolves the master again.
  void FullRefresh() { DoFullRefresh(); }
  void FlushCache() { DoFlushCache(); }

  // IVYRResourceChangeNotifier, IVYRResourceChangeListener, IVYRObjectRemoveNotify
  void ListenerAdd(IUnknown* AListener) override;
  void ListenerRemove(IUnknown* AListener) override;
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  void STDMETHODCALLTYPE Removing(TObject* AObject) override;

  // The identity under which a resource stands in listener lists.
  IUnknown* ListenerIdentity() { return static_cast<IVYRResourceChangeListener*>(this); }

  VYR_PUBLISHED(TVYRResource)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override { return FOwner; }

  virtual void DoAssignCore(TVYRResource* ASource, bool AAssignValue) = 0;
  virtual void DoFlushCache() {}
  virtual void DoFullRefresh();
  virtual void DoMasterChanged() { Changed(apcStruct); }
  virtual void DoReset() { SetID(FIDDefault); }
  virtual void DoResourceChanged(TObject* ASender, TVYRResource* AResource);
  virtual void DoTargetDpiChanged() { DoFlushCache(); }
  virtual bool EqualsValuesCore(TVYRResource* AResource) = 0;
  virtual void Initialize() { Reset(); }
  virtual String ToStringCore() { return String(); }
  // Clears the link and reports the change (value setters).
  void ValueChanged();
  void SetMaster(TVYRResource* AValue);
  bool IsDestroyingResource() const { return FDestroying; }

private:
  String IDValue() const { return FID; }
  void SetIDValue(const String& AValue) { SetID(AValue); }
  bool IsIDStoredValue() { return IsIDStored(); }

  String FID;
  String FIDDefault;
  TVYRResourceListenerList* FListeners;
  TVYRResource* FMaster = nullptr;
  TPersistent* FOwner = nullptr;
  // The owner given to the constructor; it becomes the owner after the defaults are set.
  TPersistent* FConstructOwner;
  int32_t FTargetDPI = 96;
  bool FDestroying = false;
};

using TVYRResourceClass = TClass;

// A resource with a local value and a declared default of type T.
template <class T>
class TVYRResourceSimple : public TVYRResource
{
  VYR_TEMPLATE_CLASS(TVYRResourceSimple, TVYRResource, L"TVYRResourceSimple")
public:
  using TVYRResource::TVYRResource;
  using TVYRResource::InitailizeDefaults;

  virtual bool CompareValues(const T& A, const T& B) = 0;
  // The unset marker of the type.
  virtual T GetDefaultValue() { return T(); }
  // The master's value; else the declared default while the local value is the unset marker,
  // else the local value.
  virtual T GetValue()
  {
    if (TVYRResource* master = Master())
      return static_cast<TVYRResourceSimple*>(master)->GetValue();
    return CompareValues(FValue, GetDefaultValue()) ? FValueDefault : FValue;
  }
  // Always breaks the link, even for the same value.
  void SetValue(const T& AValue)
  {
    if (!ID().empty() || !CompareValues(AValue, FValue))
    {
      FValue = AValue;
      ValueChanged();
    }
  }
  virtual void InitailizeDefaults(const String& AID, const T& AValue)
  {
    SetID(AID);
    SetIDDefault(AID);
    if (CompareValues(FValue, FValueDefault))
      FValue = AValue;
    FValueDefault = AValue;
  }
  void InitailizeDefaults(const String& AID) override { InitailizeDefaults(AID, GetDefaultValue()); }
  const T& LocalValue() const { return FValue; }
  const T& DeclaredDefault() const { return FValueDefault; }
  bool IsValueStored() override
  {
    return !Master() && !CompareValues(FValue, GetDefaultValue()) && !CompareValues(FValue, FValueDefault);
  }

protected:
  void Initialize() override
  {
    FValueDefault = GetDefaultValue();
    TVYRResource::Initialize();
  }
  void DoReset() override
  {
    SetValue(GetDefaultValue());
    TVYRResource::DoReset();
  }
  void DoAssignCore(TVYRResource* ASource, bool AAssignValue) override
  {
    if (AAssignValue)
      SetValue(static_cast<TVYRResourceSimple*>(ASource)->GetValue());
  }
  bool EqualsValuesCore(TVYRResource* AResource) override
  {
    return CompareValues(GetValue(), static_cast<TVYRResourceSimple*>(AResource)->GetValue());
  }

  T FValue{};
  T FValueDefault{};
};

class VYR_API TVYRResourceColor : public TVYRResourceSimple<TAlphaColor>, public IVYRColorSchema
{
  VYR_CLASS(TVYRResourceColor, TVYRResourceSimple<TAlphaColor>)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  explicit TVYRResourceColor(TPersistent* AOwner) : TVYRResourceSimple<TAlphaColor>(AOwner) {}
  using TVYRResourceSimple<TAlphaColor>::InitailizeDefaults;

  bool CompareValues(const TAlphaColor& A, const TAlphaColor& B) override { return A == B; }
  TAlphaColor GetDefaultValue() override { return TAlphaColorHelper::Default; }
  // Cached: the resolved value with the opacity and the colour schema applied.
  TAlphaColor GetValue() override;
  void SetValueProp(TAlphaColor AValue) { SetValue(AValue); }
  TAlphaColor ValueProp() { return GetValue(); }
  // No default value; AAllowAlpha tells whether the colour may be translucent.
  void InitailizeDefaults(const String& AID, bool AAllowAlpha);
  // An opaque default value (not translucent).
  void InitailizeDefaults(const String& AID, TColor AColor);
  // A translucent default value.
  void InitailizeDefaults(const String& AID, const TAlphaColor& AColor) override;

  // The value as a GDI colour (alpha dropped; "Default" and "None" give clDefault and clNone).
  TColor AsColor();
  void SetAsColor(TColor AValue) { SetValue(TAlphaColorHelper::FromColor(AValue, 255)); }
  TVYRBoolean AllowColoration() const { return FAllowColoration; }
  void SetAllowColoration(TVYRBoolean AValue);
  // The own setting, else the master's, else true.
  bool ActualAllowColoration();
  uint8_t Opacity() const { return FOpacity; }
  void SetOpacity(uint8_t AValue);
  const TVYRColorSchema& ColorSchema() const { return FColorSchema; }
  bool AllowAlpha() const { return FAllowAlpha; }
  bool HasAlpha();
  bool IsEmpty() { return GetValue() == TAlphaColorHelper::None; }
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;
  void DrawPreview(TCanvas* ACanvas, const TRect& ARect) override;

  VYR_PUBLISHED(TVYRResourceColor)

protected:
  void Initialize() override;
  void DoFlushCache() override { FCache = TAlphaColorHelper::Default; }
  void DoReset() override;
  void DoAssignCore(TVYRResource* ASource, bool AAssignValue) override;
  bool EqualsValuesCore(TVYRResource* AResource) override;
  String ToStringCore() override;

private:
  bool IsValueStoredProp() { return IsValueStored(); }
  // The value behind the cache (GetValue's slow path), cached.
  __attribute__((noinline)) TAlphaColor ResolveValue();

  TVYRBoolean FAllowColoration = TVYRBoolean::Default;
  uint8_t FOpacity = 255;
  TVYRColorSchema FColorSchema = TVYRColorSchema::Default();
  bool FAllowAlpha = true;
  TAlphaColor FCache = TAlphaColorHelper::Default;
};

// An integer authored at 96 DPI (readers scale it); 0 stands for "not set".
class VYR_API TVYRResourceInteger : public TVYRResourceSimple<int32_t>
{
  VYR_CLASS(TVYRResourceInteger, TVYRResourceSimple<int32_t>)
public:
  explicit TVYRResourceInteger(TPersistent* AOwner) : TVYRResourceSimple<int32_t>(AOwner) {}
  bool CompareValues(const int32_t& A, const int32_t& B) override { return A == B; }
  int32_t ValueProp() { return GetValue(); }
  void SetValueProp(int32_t AValue) { SetValue(AValue); }

  VYR_PUBLISHED(TVYRResourceInteger)

protected:
  String ToStringCore() override { return IntToStr(GetValue()); }

private:
  bool IsValueStoredProp() { return IsValueStored(); }
};

// Four sides authored at 96 DPI (readers scale them). Has no unset marker: the local value is
// the value.
class VYR_API TVYRResourceMargins : public TVYRResourceSimple<TRect>
{
  VYR_CLASS(TVYRResourceMargins, TVYRResourceSimple<TRect>)
public:
  explicit TVYRResourceMargins(TPersistent* AOwner) : TVYRResourceSimple<TRect>(AOwner) {}
  bool CompareValues(const TRect& A, const TRect& B) override
  {
    return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
  }
  TRect GetDefaultValue() override { return FValueDefault; }

  int32_t Side(int32_t AIndex);
  // Clamped to at least 0; 0 left, 1 top, 2 right, 3 bottom.
  void SetSide(int32_t AIndex, int32_t AValue);
  int32_t Left() { return Side(0); }
  int32_t Top() { return Side(1); }
  int32_t Right() { return Side(2); }
  int32_t Bottom() { return Side(3); }
  // The common value when all four sides are equal, else 0; setting it sets all four.
  int32_t All();
  void SetAll(int32_t AValue);

  VYR_PUBLISHED(TVYRResourceMargins)

protected:
  String ToStringCore() override;

private:
  bool IsSideStored(int32_t) { return IsValueStored(); }
};

enum TVYRResourceFontAssignedValue : uint8_t { rfavName, rfavColor, rfavHeight, rfavQuality, rfavStyle };
using TVYRResourceFontAssignedValues = TSet<TVYRResourceFontAssignedValue, 5>;
VYR_ENUM_TYPEINFO(TVYRResourceFontAssignedValue, rfavName, rfavColor, rfavHeight, rfavQuality, rfavStyle)

// A font whose attributes resolve one by one: the own value when assigned, else the master's,
// else the application's default font. Its colour is an inner colour resource (ColorID links it).
class VYR_API TVYRResourceFont : public TVYRResource, public IVYRResourceProvider, public IVYRColorSchema
{
  VYR_CLASS(TVYRResourceFont, TVYRResource)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  explicit TVYRResourceFont(TPersistent* AOwner) : TVYRResource(AOwner) {}
  void BeforeDestruction() override;
  void Assign(TPersistent* ASource) override;

  String Name();
  void SetName(const String& AValue);
  // Font units at 96 DPI; negative: character height.
  int32_t Height();
  void SetHeight(int32_t AValue);
  // Points: -(Height * 72 / 96).
  int32_t Size();
  void SetSize(int32_t AValue);
  TFontStyles Style();
  void SetStyle(TFontStyles AValue);
  TFontQuality Quality();
  void SetQuality(TFontQuality AValue);
  TAlphaColor Color();
  void SetColor(TAlphaColor AValue);
  String ColorID();
  void SetColorID(const String& AValue);
  bool AllowColoration() const;
  void SetAllowColoration(bool AValue);
  TVYRResourceFontAssignedValues AssignedValues() const { return FAssignedValues; }
  void SetAssignedValues(TVYRResourceFontAssignedValues AValue);
  TVYRResourceColor* InnerColor() const { return FColor; }
  void DrawPreview(TCanvas* ACanvas, const TRect& ARect) override;
  // The shared font of the resolved attributes at the target DPI (the cache owns it).
  TVYRFontInfo* GetFontInfo();
  bool IsValueStored() override;

  // IVYRResourceProvider: the inner colour asks through the font's owner.
  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;

  VYR_PUBLISHED(TVYRResourceFont)

protected:
  void AssignTo(TPersistent* ADest) override;
  void DefineProperties(TFiler* AFiler) override;
  void Initialize() override;
  void DoAssignCore(TVYRResource* ASource, bool AAssignValue) override;
  void DoFlushCache() override;
  void DoFullRefresh() override;
  void DoReset() override;
  void DoResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  bool EqualsValuesCore(TVYRResource* AResource) override;
  String ToStringCore() override;

private:
  TVYRResourceFont* MasterFont() const { return static_cast<TVYRResourceFont*>(Master()); }
  // Includes the attribute's flag and reports a changed value.
  template <class V>
  void SetAttribute(TVYRResourceFontAssignedValue AFlag, V& AField, const V& AValue);
  // The own value when assigned, else the master's, else the default font's.
  template <class V, class D>
  V GetAttribute(TVYRResourceFontAssignedValue AFlag, const V& AField, V (TVYRResourceFont::*AGetter)(), const D& ADefault);
  bool IsColorStored() { return FAssignedValues.Contains(rfavColor) && FColor->ID().empty(); }
  bool IsColorIDStored() { return FAssignedValues.Contains(rfavColor) && !FColor->ID().empty(); }
  bool IsHeightStored() { return FAssignedValues.Contains(rfavHeight); }
  bool IsNameStored() { return FAssignedValues.Contains(rfavName); }
  bool IsQualityStored() { return FAssignedValues.Contains(rfavQuality); }
  bool IsStyleStored() { return FAssignedValues.Contains(rfavStyle); }

  String FName;
  int32_t FHeight = 0;
  TFontStyles FStyle;
  TFontQuality FQuality = fqDefault;
  TVYRResourceFontAssignedValues FAssignedValues;
  TVYRResourceColor* FColor = nullptr;
  TAlphaColor FColorCache = TAlphaColorHelper::Default;
  TVYRFontInfo* FFontInfo = nullptr;
};

// A skin picture set (the same multi-frame picture for several DPIs) as a style resource. A
// linked texture draws from its master's set; a texture without master owns a set of its own
// ("overridden"), which streams as the binary property "Data". The current picture is chosen
// once per change for the target DPI and the colour schema; geometry is reported at the target
// DPI (frame size, margins and offsets scaled from the picture's DPI unless not scalable).
class VYR_API TVYRResourceTexture : public TVYRResource, public IVYRResourceProvider, public IVYRColorSchema
{
  VYR_CLASS(TVYRResourceTexture, TVYRResource)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  explicit TVYRResourceTexture(TPersistent* AOwner) : TVYRResource(AOwner) {}
  void BeforeDestruction() override;
  // A texture goes through the resource assign; any other source (a picture, a picture set)
  // becomes the own pictures; nil empties them.
  void Assign(TPersistent* ASource) override;
  using TVYRResource::InitailizeDefaults;
  // Linked to AID by default; until then the own set holds the bitmap resource AName of
  // AInstance cut into AFrameCount frames.
  void InitailizeDefaults(const String& AID, HINSTANCE AInstance, const String& AName, const TRect& AMargins,
      const TRect& AContentOffsets, int32_t AFrameCount, TVYRSkinImageLayout ALayout, TVYRStretchMode AStretchMode);

  // No master and own pictures.
  bool Overriden() const { return !Master() && FImageSet; }
  // True: drops the link; false: links to the default ID again (the own pictures go).
  void SetOverriden(bool AValue);
  TVYRBoolean AllowColoration() const { return FAllowColoration; }
  void SetAllowColoration(TVYRBoolean AValue);
  TVYRBoolean Scalable() const { return FScalable; }
  void SetScalable(TVYRBoolean AValue);
  const TVYRColorSchema& ColorSchema() const { return FColorSchema; }
  // The own set when overridden, else the master's.
  TVYRSkinImageSet* GetImageSet();
  // The current picture (nil when there is none).
  TVYRSkinImageSetItem* Image() const { return FImage; }
  int32_t ImageScaleDPI() const { return FImageScaleDPI; }
  bool GetActualAllowColoration();
  TVYRColorSchema GetActualColorSchema();
  bool GetActualScalable();

  virtual TVYRSkinImageSetItem* GetActualImage(int32_t ADPI, TVYRBoolean AAllowColoration);
  virtual TVYRSkinImageHitTestMode GetHitTestMode();
  virtual bool HitTest(const TRect& ARect, int32_t X, int32_t Y);

  // Each makes the texture overridden first.
  void ImportFromImage(TBitmap* ABitmap, int32_t ADPI);
  void ImportFromImageFile(const String& AFileName, int32_t ADPI);
  void ImportFromImageResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType, int32_t ADPI);
  void ImportFromImageStream(TStream* AStream, int32_t ADPI);
  void Clear();
  // Own pictures nobody else shares.
  void MakeUnique();

  void Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrame, bool AEnabled = true, uint8_t AAlpha = 255);
  // The sides not in ABorders are pushed out of ARect by their margin and cut off.
  void Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrame, TVYRBorders ABorders);
  // Nothing when AClip is not visible on the device context.
  void DrawClipped(TCanvas* ACanvas, const TRect& AClip, const TRect& ARect, int32_t AFrame, uint8_t AAlpha = 255);

  bool HasAlpha();
  TVYRStretchMode StretchMode() const;
  bool Empty() const { return !FImage || FImage->Empty(); }
  int32_t FrameCount() const { return FImage ? FImage->FrameCount() : 0; }
  bool HasFrame(int32_t AIndex) const { return AIndex >= 0 && AIndex < FrameCount(); }
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  TSize FrameSize() const { return TSize(FrameWidth(), FrameHeight()); }
  TRect Margins() const;
  TRect ContentOffsets() const;

  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;

  VYR_PUBLISHED(TVYRResourceTexture)

protected:
  void DefineProperties(TFiler* AFiler) override;
  void Initialize() override;
  void DoAssignCore(TVYRResource* ASource, bool AAssignValue) override;
  void DoMasterChanged() override;
  void DoResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  void DoTargetDpiChanged() override;
  bool EqualsValuesCore(TVYRResource* AResource) override;
  String ToStringCore() override;
  // Chooses the current picture again and reports when it changed.
  void UpdateImage();

private:
  bool OverridenProp() const { return Overriden(); }
  void MakeOverriden();
  void ImageSetChanged(TObject* ASender);
  void UpdateImageScaleDPI();

  TVYRBoolean FAllowColoration = TVYRBoolean::Default;
  TVYRBoolean FScalable = TVYRBoolean::Default;
  TVYRColorSchema FColorSchema = TVYRColorSchema::Default();
  TVYRSkinImageSetItem* FImage = nullptr;
  int32_t FImageScaleDPI = 96;
  TVYRSkinImageSet* FImageSet = nullptr;
};

// A texture used as a small picture: it draws one chosen frame. Its ID resolves to textures.
class VYR_API TVYRGlyph : public TVYRResourceTexture
{
  VYR_CLASS(TVYRGlyph, TVYRResourceTexture)
public:
  explicit TVYRGlyph(TPersistent* AOwner) : TVYRResourceTexture(AOwner) {}
  TClass GetResourceClass() const override { return TVYRResourceTexture::StaticClass(); }

  int32_t FrameIndex() const { return FFrameIndex; }
  // Not below 0; not above the last frame while the picture has pixels.
  void SetFrameIndex(int32_t AValue);
  // The frame at its own size on an off-screen surface, blended into ARect (smoothly stretched).
  void Draw(TCanvas* ACanvas, const TRect& ARect, bool AEnabled = true, uint8_t AAlpha = 255);

  VYR_PUBLISHED(TVYRGlyph)

protected:
  // A new picture may have fewer frames.
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  int32_t FFrameIndex = 0;
};

// The resource classes that streams may create by name.
class VYR_API TVYRResourceClassRepository
{
public:
  TVYRResourceClassRepository() = delete;
  static void Register(TVYRResourceClass AClass);
  static void Unregister(TVYRResourceClass AClass);
  static void Enum(const std::function<void(TVYRResourceClass AClass)>& AProc);
};

// ---------------------------------------------------------------------------------------------
// Styles

// The resources of one kind of a style by index; it owns them.
template <class T>
class TVYRStyleMap : public TObject
{
  VYR_TEMPLATE_CLASS(TVYRStyleMap, TObject, L"TVYRStyleMap")
public:
  explicit TVYRStyleMap(TVYRStyle* AStyle) : FStyle(AStyle) {}
  void BeforeDestruction() override
  {
    Clear();
    TObject::BeforeDestruction();
  }
  T* GetOrCreate(int32_t AIndex);
  T* Find(int32_t AIndex) const
  {
    auto i = FItems.find(AIndex);
    return i == FItems.end() ? nullptr : i->second;
  }
  void Clear()
  {
    std::map<int32_t, T*> items;
    items.swap(FItems);
    for (auto& item : items)
      item.second->Free();
  }
  void Assign(TVYRStyleMap* ASource)
  {
    Clear();
    for (auto& item : ASource->FItems)
      GetOrCreate(item.first)->Assign(item.second);
  }
  void EnumResources(const std::function<void(TVYRResource*)>& AProc)
  {
    for (auto& item : FItems)
      AProc(item.second);
  }
  void ResourceChanged(TVYRResource* AResource)
  {
    for (auto& item : FItems)
      item.second->ResourceChanged(AResource, nullptr);
  }
  void SetTargetDPI(int32_t ADpi)
  {
    for (auto& item : FItems)
      item.second->SetTargetDPI(ADpi);
  }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

private:
  TVYRStyle* FStyle;
  std::map<int32_t, T*> FItems;
};
using TVYRStyleColorsMap = TVYRStyleMap<TVYRResourceColor>;
using TVYRStyleFontsMap = TVYRStyleMap<TVYRResourceFont>;
using TVYRStyleIntegersMap = TVYRStyleMap<TVYRResourceInteger>;
using TVYRStyleMarginsMap = TVYRStyleMap<TVYRResourceMargins>;
using TVYRStyleTexturesMap = TVYRStyleMap<TVYRResourceTexture>;

// The skinnable values of one control (or part): descendants publish indexed resource
// properties and give each index its defaults in InitializeResources.
class VYR_API TVYRStyle : public TVYRLockablePersistent,
                          public IVYRResourceProvider,
                          public IVYRResourceCollectionSetter,
                          public IVYRResourceCollection,
                          public IVYRResourceChangeListener,
                          public IVYRColorSchema,
                          public IVYRObjectRemoveNotify
{
  VYR_CLASS(TVYRStyle, TVYRLockablePersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACE(IVYRResourceCollectionSetter)
  VYR_INTERFACE(IVYRResourceCollection)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACE(IVYRObjectRemoveNotify)
  VYR_INTERFACES_END
public:
  explicit TVYRStyle(TPersistent* AOwner);
  ~TVYRStyle() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRResourceColor* GetColor(int32_t AIndex) { return FColors->GetOrCreate(AIndex); }
  TVYRResourceFont* GetFont(int32_t AIndex) { return FFonts->GetOrCreate(AIndex); }
  TVYRResourceInteger* GetInteger(int32_t AIndex) { return FIntegers->GetOrCreate(AIndex); }
  TVYRResourceMargins* GetMargins(int32_t AIndex) { return FMargins->GetOrCreate(AIndex); }
  TVYRResourceTexture* GetTexture(int32_t AIndex) { return FTextures->GetOrCreate(AIndex); }
  void SetColor(int32_t AIndex, TVYRResourceColor* AValue) { GetColor(AIndex)->Assign(AValue); }
  void SetFont(int32_t AIndex, TVYRResourceFont* AValue) { GetFont(AIndex)->Assign(AValue); }
  void SetInteger(int32_t AIndex, TVYRResourceInteger* AValue) { GetInteger(AIndex)->Assign(AValue); }
  void SetMargins(int32_t AIndex, TVYRResourceMargins* AValue) { GetMargins(AIndex)->Assign(AValue); }
  void SetTexture(int32_t AIndex, TVYRResourceTexture* AValue) { GetTexture(AIndex)->Assign(AValue); }
  bool IsColorStored(int32_t AIndex) { return !GetColor(AIndex)->IsDefault(); }
  bool IsFontStored(int32_t AIndex) { return !GetFont(AIndex)->IsDefault(); }
  bool IsIntegerStored(int32_t AIndex) { return !GetInteger(AIndex)->IsDefault(); }
  bool IsMarginsStored(int32_t AIndex) { return !GetMargins(AIndex)->IsDefault(); }
  bool IsTextureStored(int32_t AIndex) { return !GetTexture(AIndex)->IsDefault(); }

  TVYRCustomResourceCollection* Collection() const { return FCollection; }
  TVYRCustomResourceCollection* GetCollection() override { return FCollection; }
  void SetCollection(TVYRCustomResourceCollection* AValue) override;
  int32_t TargetDPI() const { return FTargetDPI; }
  virtual void SetTargetDPI(int32_t AValue);
  // A value authored at 96 DPI at the style's target DPI.
  int32_t Scale(int32_t AValue) const { return MulDiv(AValue, FTargetDPI, 96); }
  void Reset();
  void Refresh() { ResourceChanged(nullptr, nullptr); }
  // Refreshes every style in the object's published properties (not nested).
  static void Refresh(TObject* AObject);
  virtual void EnumResources(const std::function<void(TVYRResource*)>& AProc);

  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;
  void STDMETHODCALLTYPE Removing(TObject* AObject) override;

  IUnknown* ListenerIdentity() { return static_cast<IVYRResourceChangeListener*>(this); }

  VYR_PUBLISHED(TVYRStyle)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override { return FOwner; }
  virtual void DoAssignResources(TVYRStyle* ASource);
  virtual void DoReset();
  virtual void DoResourceChanged(TVYRResource* AResource);
  virtual void DoSetTargetDPI(int32_t AValue);
  // Gives each index its default ID (and value) with the resources' InitailizeDefaults.
  virtual void InitializeResources() {}

private:
  TVYRCustomResourceCollection* CollectionProp() const { return FCollection; }
  void SetCollectionProp(TVYRCustomResourceCollection* AValue) { SetCollection(AValue); }

  TPersistent* FOwner;
  TVYRCustomResourceCollection* FCollection = nullptr;
  int32_t FTargetDPI = 96;
  bool FDestroying = false;
  TVYRStyleColorsMap* FColors;
  TVYRStyleFontsMap* FFonts;
  TVYRStyleIntegersMap* FIntegers;
  TVYRStyleMarginsMap* FMargins;
  TVYRStyleTexturesMap* FTextures;
};

template <class T>
T* TVYRStyleMap<T>::GetOrCreate(int32_t AIndex)
{
  if (T* result = Find(AIndex))
    return result;
  T* result = New<T>(static_cast<TPersistent*>(FStyle));
  FItems[AIndex] = result;
  result->SetTargetDPI(FStyle->TargetDPI());
  return result;
}

// Recolours every set published object of AObject that is no component: those that can be
// recoloured, and the others' published objects in turn.
VYR_API void vyApplyColorSchemaForPublishedProperties(TObject* AObject, const TVYRColorSchema& ASchema);

// ---------------------------------------------------------------------------------------------
// Resource collections

class TVYRResourceCollectionItems;

class VYR_API TVYRResourceCollectionItem : public TVYRCollectionItem,
                                           public IVYRResourceChangeListener,
                                           public IVYRResourceCollection,
                                           public IVYRResourceProvider
{
  VYR_CLASS(TVYRResourceCollectionItem, TVYRCollectionItem)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRResourceCollection)
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRResourceCollectionItem(TCollection* ACollection);
  void BeforeDestruction() override;
  void Assign(TPersistent* ASource) override;

  const String& ID() const { return FID; }
  void SetID(const String& AValue);
  const String& Description() const { return FDescription; }
  void SetDescription(const String& AValue);
  String ResourceClassName() const;
  // A registered resource class, by its name or by the name after "TVYRResource" ("Color");
  // raises EInvalidCast "The %s is not valid resource" otherwise. Empty: no resource.
  void SetResourceClassName(const String& AValue);
  TVYRResource* Resource() const { return FResource; }
  // Assigns AValue to the item's resource.
  void SetResource(TVYRResource* AValue);
  String DisplayName() const override;
  TVYRResourceCollectionItems* Items() const;

  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  TVYRCustomResourceCollection* GetCollection() override;
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;

  VYR_PUBLISHED(TVYRResourceCollectionItem)

private:
  String IDProp() const { return FID; }
  void SetIDProp(const String& AValue) { SetID(AValue); }
  String DescriptionProp() const { return FDescription; }
  void SetDescriptionProp(const String& AValue) { SetDescription(AValue); }
  void SetResourceClassNameProp(const String& AValue) { SetResourceClassName(AValue); }

  String FID;
  String FDescription;
  TVYRResource* FResource = nullptr;
};

class VYR_API TVYRResourceCollectionItems : public TVYRCollection
{
  VYR_CLASS(TVYRResourceCollectionItems, TVYRCollection)
public:
  explicit TVYRResourceCollectionItems(TVYRCustomResourceCollection* AOwner);
  using TVYRCollection::Add;

  TVYRResourceCollectionItem* Items(int32_t AIndex) const { return static_cast<TVYRResourceCollectionItem*>(TCollection::Items(AIndex)); }
  TVYRCustomResourceCollection* Owner() const { return FOwner; }
  // The item that took the ID last, or nil.
  TVYRResourceCollectionItem* GetResource(const String& AID) const;
  // The resource of the ID's item when it derives from AClass.
  TVYRResource* GetResource(const String& AID, TClass AClass) const;
  TVYRResourceCollectionItem* AddCore(const String& AID, TVYRResourceClass AClass);
  // The resource of the ID and class, made when there is none.
  TVYRResource* Add(const String& AID, TVYRResourceClass AClass);
  template <class T>
  T* Add(const String& AID)
  {
    return static_cast<T*>(Add(AID, T::StaticClass()));
  }
  TVYRResourceColor* AddColor(const String& AID, TColor AColor);
  TVYRResourceMargins* AddMargins(const String& AID, const TRect& AValue);
  // An overridden texture holding the pictures of ASet.
  TVYRResourceTexture* AddTexture(const String& AID, TVYRSkinImageSet* ASet);
  // A texture loaded from a bitmap resource as TVYRResourceTexture::InitailizeDefaults does.
  TVYRResourceTexture* AddTexture(const String& AID, HINSTANCE AInstance, const String& AName, const TRect& AMargins,
      const TRect& AContentOffsets, int32_t AFrameCount, TVYRSkinImageLayout ALayout, TVYRStretchMode AStretchMode);
  // A resource that only links to ATargetID.
  TVYRResource* AddRemap(const String& AID, const String& ATargetID, TVYRResourceClass AClass);
  // A copy of AResource under AID (empty: its default ID).
  TVYRResource* AddResource(TVYRResource* AResource, const String& AID);
  void Add(TVYRResourceCollectionItems* AItems);
  void Add(TVYRStyle* AStyle);
  void EnumResources(const std::function<void(TVYRResource*)>& AProc);
  // Items whose resource derives from AClass (any with nil) until AProc answers true.
  void EnumResources(TClass AClass, const std::function<bool(TVYRResourceCollectionItem*)>& AProc);

protected:
  void UpdateCore(TCollectionItem* AItem) override;
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
  TPersistent* GetOwner() override;

private:
  void MapID(const String& AID, TVYRResourceCollectionItem* AItem);
  void UnmapID(const String& AID, TVYRResourceCollectionItem* AItem);

  TVYRCustomResourceCollection* FOwner;
  std::unordered_map<String, TVYRResourceCollectionItem*> FIndex;
  // An item joins its collection from its base constructor, before its own fields exist: it is
  // left out of enumerations until its constructor has run.
  TCollectionItem* FConstructing = nullptr;
  friend class TVYRResourceCollectionItem;
};

class VYR_API TVYRCustomResourceCollection : public TVYRComponent,
                                             public IVYRUpdateLock,
                                             public IVYRResourceProvider,
                                             public IVYRResourceChangeNotifier,
                                             public IVYRResourceChangeListener,
                                             public IVYRColorSchema
{
  VYR_CLASS(TVYRCustomResourceCollection, TVYRComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRUpdateLock)
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACE(IVYRResourceChangeNotifier)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomResourceCollection(TComponent* AOwner);
  ~TVYRCustomResourceCollection() override;
  void BeforeDestruction() override;

  TVYRResourceCollectionItems* Items() const { return FItems; }
  void SetItems(TVYRResourceCollectionItems* AValue) { FItems->Assign(AValue); }

  void BeginUpdate() override;
  void EndUpdate() override;
  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  // Every item resource refreshes, then the listeners hear of AResource (nil: of everything).
  virtual void ResourceChanged(TVYRResource* AResource);
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override { ResourceChanged(AResource); }
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;
  void ListenerAdd(IUnknown* AListener) override;
  void ListenerRemove(IUnknown* AListener) override;

  // Replaces every item by those of the component stream; a stream that fails leaves the
  // collection empty.
  void LoadFromStream(TStream* AStream);
  void LoadFromFile(const String& AFileName);
  void LoadFromResource(HINSTANCE AInstance, const String& AName);
  void SaveToStream(TStream* AStream);
  void SaveToFile(const String& AFileName);
  // The IDs of the resources that derive from AClass with the resources as objects, in natural
  // order.
  void EnumResources(TClass AClass, TVYRStringList* AList);
  void EnumResources(TClass AClass, TStrings* AList);

  IUnknown* ListenerIdentity() { return static_cast<IVYRResourceChangeListener*>(this); }

  VYR_PUBLISHED(TVYRCustomResourceCollection)

protected:
  virtual TVYRResource* GetDefaultResource(const String& AID, TClass AClass, TVYRResource* ARequester) { return nullptr; }

private:
  TVYRResourceListenerList* FListeners;
  TVYRResourceCollectionItems* FItems;
  // The text of a resource class that a stream named but that is none, while loading.
  String FLoadCastError;
  friend class TVYRResourceCollectionItem;
};

// A collection that falls through to its master collection, or to the root collection. Without
// a master it listens to the root, so a skin reload resolves its items' links again.
class VYR_API TVYRResourceCollection : public TVYRCustomResourceCollection
{
  VYR_CLASS(TVYRResourceCollection, TVYRCustomResourceCollection)
public:
  using TVYRCustomResourceCollection::TVYRCustomResourceCollection;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRCustomResourceCollection* MasterCollection() const { return FMasterCollection; }
  // Raises EInvalidOperation when the master's chain of masters leads back to this collection.
  void SetMasterCollection(TVYRCustomResourceCollection* AValue);

  VYR_PUBLISHED(TVYRResourceCollection)

protected:
  TVYRResource* GetDefaultResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TVYRCustomResourceCollection* FMasterCollection = nullptr;
};

// Sets a collection reference held by AOwner: moves AOwner's free notification and AListener
// (when given) from the old collection to the new one. False when AValue is already set.
VYR_API bool vyResourceCollectionFieldSet(TVYRCustomResourceCollection*& AField, TComponent* AOwner,
    IUnknown* AListener, TVYRCustomResourceCollection* AValue);

// The root collection: the default skin, light or dark, following the application settings.
class VYR_API TVYRRootResourceCollectionImpl : public TVYRCustomResourceCollection, public IVYRApplicationListener
{
  VYR_CLASS(TVYRRootResourceCollectionImpl, TVYRCustomResourceCollection)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRApplicationListener)
  VYR_INTERFACES_END
public:
  explicit TVYRRootResourceCollectionImpl(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Loads "VYRDEFAULTSKIN" (with "_DARK" in dark mode) from the library, links the Windows 11
  // variants on Windows 11 and applies the application's colour schema, in one update.
  void ReloadDefaultSkin();
  // Links the resource of AID to AID + ASuffix when both items exist.
  void RemapToWin11Variant(const String& AID, const String& ASuffix);
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override;
};

// Class operations on the one root collection.
class VYR_API TVYRRootResourceCollection
{
public:
  TVYRRootResourceCollection() = delete;
  // Made on first use (loading the default skin); nil after shutdown.
  static TVYRRootResourceCollectionImpl* GetInstance();
  static bool HasInstance() { return FInstance != nullptr; }
  static TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester);
  static bool GetResource(const String& AID, TClass AClass, TVYRResource* ARequester, TVYRResource*& AResource);
  static void ListenerAdd(IUnknown* AListener);
  // Never makes the instance.
  static void ListenerRemove(IUnknown* AListener);

private:
  static TVYRRootResourceCollectionImpl* FInstance;
  static bool FFinalized;
  friend void VYR_UI_Resources_TVYRRootResourceCollection_ClassConstructor();
  friend void VYR_UI_Resources_TVYRRootResourceCollection_ClassDestructor();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown, run by the library's initialisation table (not exported).

void VYR_UI_Resources_TVYRRootResourceCollection_ClassConstructor();
void VYR_UI_Resources_TVYRRootResourceCollection_ClassDestructor();
void VYR_UI_Resources_Initialization();
void VYR_UI_Resources_Finalization();
