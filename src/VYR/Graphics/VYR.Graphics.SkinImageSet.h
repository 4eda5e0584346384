// The value of a skin texture: the same picture for several screen DPIs, each variant a
// reference-counted picture that sets and holders share, with recoloured variants made on demand
// and cached. The stream form is one container per picture with "NEXT" between them.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.SkinImage.h"

#include <vector>

class TVYRSkinImageSet;
class TVYRSkinImageSetTintedItemList;

enum TVYRSkinImageColorationMode : uint8_t { cmTint, cmHue, cmColor };

// When true (at first), a picture whose last holder besides its set lets it go is packed.
extern VYR_API bool vySkinImageSetDormantUnusedImages;

// One DPI variant of a texture. Every set that lists it and every caller that keeps it holds a
// reference (ReferenceAdd, ReferenceRemove); the last one gone frees it.
class VYR_API TVYRSkinImageSetItem : public TVYRSkinImage
{
  VYR_CLASS(TVYRSkinImageSetItem, TVYRSkinImage)
public:
  explicit TVYRSkinImageSetItem(int32_t ADPI = 96);
  void BeforeDestruction() override;

  // A new item (the caller's) of the same DPI, assigned from this one.
  TVYRSkinImageSetItem* Clone();
  // The picture without the DPI.
  void CopyFrom(TVYRSkinImage* ASource);
  // The picture and the DPI.
  bool Equals(const TObject* AObject) const override;
  // "125% / 120 dpi - 20x20".
  String ToString() const override;

  void ReferenceAdd() { ++FReferenceCount; }
  // Packs the picture when only its set is left holding it; frees it when nobody is.
  void ReferenceRemove();
  // The owning set lets the item go (the picture's own Release is the COM method).
  virtual void ReleaseItem() { FReleased = true; }

  int32_t DPI() const { return FDPI; }
  void SetDPI(int32_t AValue) { FDPI = AValue; }
  int32_t ReferenceCount() const { return FReferenceCount; }
  bool Released() const { return FReleased; }

protected:
  void DoAssign(TPersistent* ASource) override;
  // "XDPI": the DPI as 16 bits.
  void ReadChunk(TStream* AStream, uint32_t AID, int32_t ASize) override;
  void WriteChunks(TStream* AStream, int32_t& ACount) override;

private:
  int32_t FDPI;
  int32_t FReferenceCount = 0;
  bool FReleased = false;
};

// A recoloured copy of a set's picture, kept in the set's cache without a reference. It is never
// packed; freeing it takes it out of the cache, and an emptied cache lets it go.
class VYR_API TVYRSkinImageSetTintedItem : public TVYRSkinImageSetItem
{
  VYR_CLASS(TVYRSkinImageSetTintedItem, TVYRSkinImageSetItem)
public:
  // The source's picture at its DPI, recoloured.
  TVYRSkinImageSetTintedItem(TVYRSkinImageSetItem* ASource, TAlphaColor AColor, TVYRSkinImageColorationMode AMode);
  void BeforeDestruction() override;
  void Dormant() override {}
  // Leaves the cache.
  void ReleaseItem() override;

  TAlphaColor Color() const { return FColor; }
  TVYRSkinImageColorationMode Mode() const { return FMode; }
  TVYRSkinImageSetTintedItemList* Owner() const { return FOwner; }

private:
  friend class TVYRSkinImageSetTintedItemList;
  TVYRSkinImageSetTintedItemList* FOwner = nullptr;
  TAlphaColor FColor;
  TVYRSkinImageColorationMode FMode;
};

// The cache of recoloured pictures of a set.
class VYR_API TVYRSkinImageSetTintedItemList : public TObject
{
  VYR_CLASS(TVYRSkinImageSetTintedItemList, TObject)
public:
  explicit TVYRSkinImageSetTintedItemList(TVYRSkinImageSet* AOwner) : FOwner(AOwner) {}
  void BeforeDestruction() override;

  // The cached picture for the DPI, colour and mode, made from the set's item for the DPI.
  TVYRSkinImageSetItem* Get(int32_t ADPI, TAlphaColor AColor, TVYRSkinImageColorationMode AMode);
  // Lets every picture go; those nobody holds are freed.
  void Clear();
  int32_t Count() const { return int32_t(FItems.size()); }

private:
  friend class TVYRSkinImageSetTintedItem;
  TVYRSkinImageSetTintedItem* Find(int32_t ADPI, TAlphaColor AColor, TVYRSkinImageColorationMode AMode) const;
  std::vector<TVYRSkinImageSetTintedItem*> FItems;
  TVYRSkinImageSet* FOwner;
};

// The DPI variants of one texture, in ascending DPI order (a stream keeps its own order); never
// without an item. Main thread only.
class VYR_API TVYRSkinImageSet : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRSkinImageSet, TVYRLockablePersistent)
public:
  TVYRSkinImageSet();
  explicit TVYRSkinImageSet(const TNotifyEvent& AOnChange);
  void BeforeDestruction() override;
  ~TVYRSkinImageSet() override;

  int32_t Count() const { return FItems->Count(); }
  TVYRSkinImageSetItem* Items(int32_t AIndex) const { return FItems->Items(AIndex); }
  void SetItems(int32_t AIndex, TVYRSkinImageSetItem* AValue) { FItems->SetItem(AIndex, AValue); }

  TVYRSkinImageSetItem* Find(int32_t ADPI) const;
  // The largest DPI not above the target, else the smallest.
  TVYRSkinImageSetItem* Get(int32_t ADPI) const;
  // Recoloured unless the colour is "None" or "Default".
  TVYRSkinImageSetItem* Get(int32_t ADPI, TAlphaColor AColor, TVYRSkinImageColorationMode AMode);
  // Recoloured by hue when the schema is assigned.
  TVYRSkinImageSetItem* Get(int32_t ADPI, const TVYRColorSchema& ASchema);

  // Replaces an item of the same DPI; the item goes in DPI order. The DPI is not checked.
  TVYRSkinImageSetItem* Add(TVYRSkinImageSetItem* AItem);
  TVYRSkinImageSetItem* Add(TBitmap* ABitmap, int32_t ADPI);
  // A container or any picture format.
  TVYRSkinImageSetItem* Add(TStream* AStream, int32_t ADPI);
  // A new empty item; raises "Image for %d dpi is already exists." for a DPI the set has.
  TVYRSkinImageSetItem* Add(int32_t ADPI);
  // Raises "The %d dpi is not valid." outside 96..480.
  static void CheckDPI(int32_t ADPI);
  // Raises EInvalidOperation "You cannot delete the last image".
  void Delete(int32_t AIndex);
  // Leaves one empty 96-DPI item.
  void Clear();
  bool IsEmpty() const;
  // A new set (the caller's) sharing the items.
  TVYRSkinImageSet* Clone() const;
  // Replaces every item another holder shares by a copy.
  void MakeUnique();
  void Dormant();
  bool Equals(const TObject* AObject) const override;
  int32_t GetHashCode() const override { return Count(); }

  // One item from the picture at the DPI in place of all others. A failed import leaves one
  // empty 96-DPI item.
  void ImportFromImage(TBitmap* ABitmap, int32_t ADPI);
  void ImportFromImageStream(TStream* AStream, int32_t ADPI);
  void ImportFromImageFile(const String& AFileName, int32_t ADPI);

  void LoadFromStream(TStream* AStream);
  void LoadFromFile(const String& AFileName);
  void LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType);
  void SaveToStream(TStream* AStream);
  void SaveToFile(const String& AFileName);

  void ReleaseItems();
  void ReleaseTintedItems() { FTintedItems->Clear(); }
  TVYRSkinImageSetTintedItemList* TintedItems() const { return FTintedItems; }

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  void ItemChanged(TObject* ASender);
  void ItemNotify(TObject* ASender, TVYRSkinImageSetItem* const& AItem, TCollectionNotification AAction);
  TVYRSkinImageChangeEvent ItemListener();
  void EnsureItem();

  TVYRListOf<TVYRSkinImageSetItem*>* FItems = nullptr;
  TVYRSkinImageSetTintedItemList* FTintedItems = nullptr;
  TNotifyEvent FOnChange;
};
