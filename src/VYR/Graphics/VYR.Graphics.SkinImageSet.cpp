/*
 * Keeps one skin picture in several resolutions and hands out the one that suits a DPI, plain or
 * recoloured. The set holds reference-counted items and keeps at least one of them between its
 * public operations. Recoloured copies are made on demand in a cache that holds them without a
 * reference. An item's change reaches the set through a listener, which empties that cache and
 * reports the change. Sets may share item objects, so code that is about to write into an item
 * must first make it unique.
 */
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(TVYRSkinImageSetItem, TVYRSkinImage)
VYR_IMPLEMENT_CLASS(TVYRSkinImageSetTintedItem, TVYRSkinImageSetItem)
VYR_IMPLEMENT_CLASS(TVYRSkinImageSetTintedItemList, TObject)
VYR_IMPLEMENT_CLASS(TVYRSkinImageSet, TVYRLockablePersistent)

bool vySkinImageSetDormantUnusedImages = true;

namespace
{
// The letters are packed with X in the lowest byte, so a little-endian write puts them in the
// stream in reading order.
constexpr uint32_t ChunkXDPI = uint32_t('X') | uint32_t('D') << 8 | uint32_t('P') << 16 | uint32_t('I') << 24;
// A character array without a terminating zero, so sizeof gives exactly the four bytes that are
// written and compared.
constexpr char NextMarker[4] = {'N', 'E', 'X', 'T'};
constexpr int32_t DefaultDPI = 96;
} // namespace

// =============================================================================================
// Items

TVYRSkinImageSetItem::TVYRSkinImageSetItem(int32_t ADPI) : FDPI(ADPI)
{
}

void TVYRSkinImageSetItem::BeforeDestruction()
{
  // Set before the base class tears the picture down, so that a reference dropped meanwhile no
  // longer packs its pixels.
  FReleased = true;
  TVYRSkinImage::BeforeDestruction();
}

TVYRSkinImageSetItem* TVYRSkinImageSetItem::Clone()
{
  TFreeGuard<TVYRSkinImageSetItem> result(New<TVYRSkinImageSetItem>(FDPI));
  result->Assign(this);
  return result.Release();
}

// Calls the base DoAssign directly, past this class's override, so the pixels and parameters
// change but the item keeps its own DPI.
void TVYRSkinImageSetItem::CopyFrom(TVYRSkinImage* ASource)
{
  BeginUpdate();
  TLeaveGuard endUpdate([&] { EndUpdate(); });
  TVYRSkinImage::DoAssign(ASource);
}

void TVYRSkinImageSetItem::DoAssign(TPersistent* ASource)
{
  TVYRSkinImage::DoAssign(ASource);
  if (ASource && ASource->InheritsFrom(TVYRSkinImageSetItem::StaticClass()))
    FDPI = static_cast<TVYRSkinImageSetItem*>(ASource)->FDPI;
}

bool TVYRSkinImageSetItem::Equals(const TObject* AObject) const
{
  return TVYRSkinImage::Equals(AObject) && static_cast<const TVYRSkinImageSetItem*>(AObject)->FDPI == FDPI;
}

String TVYRSkinImageSetItem::ToString() const
{
  // An item of 144 dpi reads "150% / 144 dpi", since 144 * 100 / 96 is 150.
  return Format(L"%d%% / %d dpi - %dx%d", {MulDiv(FDPI, 100, 96), FDPI, Width(), Height()});
}

// Falling to one reference, normally the set's own, packs the pixels; falling to none frees the
// object. The caller must not touch the item after giving up its reference.
void TVYRSkinImageSetItem::ReferenceRemove()
{
  --FReferenceCount;
  if (FReferenceCount == 1 && !FReleased && vySkinImageSetDormantUnusedImages)
    Dormant();
  else if (FReferenceCount == 0)
    Free();
}

void TVYRSkinImageSetItem::ReadChunk(TStream* AStream, uint32_t AID, int32_t ASize)
{
  if (AID == ChunkXDPI)
    FDPI = TVYRStreamHelper(AStream).ReadWord();
  else
    TVYRSkinImage::ReadChunk(AStream, AID, ASize);
}

void TVYRSkinImageSetItem::WriteChunks(TStream* AStream, int32_t& ACount)
{
  TVYRSkinImage::WriteChunks(AStream, ACount);
  TVYRStreamHelper helper(AStream);
  int64_t start;
  // The start position links the two calls around the data. The chunk must also be added to
  // ACount, which tells the container how many chunks were written.
  helper.BeginWriteChunk(int32_t(ChunkXDPI), start);
  helper.WriteWord(uint16_t(FDPI));
  helper.EndWriteChunk(start);
  ++ACount;
}

// =============================================================================================
// Recoloured items and their cache

TVYRSkinImageSetTintedItem::TVYRSkinImageSetTintedItem(TVYRSkinImageSetItem* ASource, TAlphaColor AColor,
    TVYRSkinImageColorationMode AMode)
    : TVYRSkinImageSetItem(ASource->DPI()), FColor(AColor), FMode(AMode)
{
  // The copy may arrive packed or premultiplied. Bits needs unpacked pixels, and the recolouring
  // works on straight colour values, so both are settled before any pixel is touched.
  Assign(ASource);
  CheckUnpacked();
  CheckBitsState(ibsUnpremultiplied);
  if (Empty())
    return;
  // GDI may still have batched drawing for the bitmap; it must finish before the pixels are
  // changed directly in memory.
  GdiFlush();
  const TVYRPixel32 colour = TVYRPixel32::Create(AColor);
  switch (AMode)
  {
  case cmTint:
    TVYRColors::Tint(Bits(), PixelCount(), colour);
    break;
  case cmHue:
  {
    uint8_t h, s, l;
    TVYRColors::RGBtoHSLi(colour.R, colour.G, colour.B, h, s, l);
    // Saturation arrives as 0..255 and is passed on as a percentage: 128 becomes 50.
    TVYRColors::ChangeHue(Bits(), PixelCount(), h, uint8_t(MulDiv(s, 100, 255)));
    break;
  }
  case cmColor:
    TVYRColors::ChangeColor(Bits(), PixelCount(), colour);
    break;
  }
  Changed();
}

void TVYRSkinImageSetTintedItem::BeforeDestruction()
{
  // Leaves the cache before destruction goes on, so Find can't return a pointer to a dying item.
  ReleaseItem();
  TVYRSkinImageSetItem::BeforeDestruction();
}

void TVYRSkinImageSetTintedItem::ReleaseItem()
{
  if (FOwner)
  {
    auto& items = FOwner->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
  // With the owner cleared, a second call, such as the one from BeforeDestruction, skips the list.
  FOwner = nullptr;
  TVYRSkinImageSetItem::ReleaseItem();
}

void TVYRSkinImageSetTintedItemList::BeforeDestruction()
{
  Clear();
  TObject::BeforeDestruction();
}

TVYRSkinImageSetTintedItem* TVYRSkinImageSetTintedItemList::Find(int32_t ADPI, TAlphaColor AColor,
    TVYRSkinImageColorationMode AMode) const
{
  for (TVYRSkinImageSetTintedItem* item : FItems)
    if (item->DPI() == ADPI && item->Color() == AColor && item->Mode() == AMode)
      return item;
  return nullptr;
}

// Returns the cached copy or makes one; null when the set has no item to recolour. The caller
// takes its own reference if it wants to keep the result.
TVYRSkinImageSetItem* TVYRSkinImageSetTintedItemList::Get(int32_t ADPI, TAlphaColor AColor,
    TVYRSkinImageColorationMode AMode)
{
  if (TVYRSkinImageSetTintedItem* item = Find(ADPI, AColor, AMode))
    return item;
  TVYRSkinImageSetItem* source = FOwner->Get(ADPI);
  if (!source)
    return nullptr;
  // A copy carries its source's DPI, not the one asked for. With items of 96 and 144 dpi, a
  // request for 120 resolves to 96, so the second search finds the copy an earlier request made.
  if (source->DPI() != ADPI)
    if (TVYRSkinImageSetTintedItem* item = Find(source->DPI(), AColor, AMode))
      return item;
  TVYRSkinImageSetTintedItem* item = New<TVYRSkinImageSetTintedItem>(source, AColor, AMode);
  item->FOwner = this;
  // The cache takes no reference: when the last holder lets go, the copy frees itself and leaves
  // this list through ReleaseItem.
  FItems.push_back(item);
  return item;
}

void TVYRSkinImageSetTintedItemList::Clear()
{
  std::vector<TVYRSkinImageSetTintedItem*> items;
  // The list is emptied first and each owner link cut, so items freed in the loop can't alter the
  // vector being walked.
  items.swap(FItems);
  for (TVYRSkinImageSetTintedItem* item : items)
  {
    item->FOwner = nullptr;
    item->ReleaseItem();
    // Pictures nobody took are freed here; the others live on with their holders.
    if (item->ReferenceCount() == 0)
      item->Free();
  }
}

// =============================================================================================
// The set

TVYRSkinImageSet::TVYRSkinImageSet()
{
  FItems = New<TVYRListOf<TVYRSkinImageSetItem*>>();
  FItems->SetOnNotify([this](TObject* ASender, TVYRSkinImageSetItem* const& AItem, TCollectionNotification AAction) {
    ItemNotify(ASender, AItem, AAction);
  });
  // Must exist before Clear, which empties the cache and then adds the first 96 dpi item.
  FTintedItems = New<TVYRSkinImageSetTintedItemList>(this);
  Clear();
}

TVYRSkinImageSet::TVYRSkinImageSet(const TNotifyEvent& AOnChange) : TVYRSkinImageSet()
{
  FOnChange = AOnChange;
}

void TVYRSkinImageSet::BeforeDestruction()
{
  // Dropped first, so that the owner's handler is not called while the items go.
  FOnChange = nullptr;
  ReleaseItems();
  TVYRLockablePersistent::BeforeDestruction();
}

TVYRSkinImageSet::~TVYRSkinImageSet()
{
  if (FItems)
    FItems->SetOnNotify(nullptr);
  FreeAndNil(FItems);
  FreeAndNil(FTintedItems);
}

TVYRSkinImageChangeEvent TVYRSkinImageSet::ItemListener()
{
  // Builds a new delegate each time; removal works because handlers are compared by value, so an
  // equal one finds the one added earlier.
  return TVYRSkinImageChangeEvent::Make<TVYRSkinImageSet, &TVYRSkinImageSet::ItemChanged>(this);
}

void TVYRSkinImageSet::ItemNotify(TObject*, TVYRSkinImageSetItem* const& AItem, TCollectionNotification AAction)
{
  TVYRSkinImageSetItem* item = AItem;
  if (AAction == cnAdded)
  {
    item->ReferenceAdd();
    item->ListenerAdd(ItemListener());
  }
  else if (AAction == cnRemoved || AAction == cnExtracted)
  {
    item->ReleaseItem();
    item->ListenerRemove(ItemListener());
    // Comes last because it may free the item.
    item->ReferenceRemove();
  }
  Changed(apcStruct);
}

void TVYRSkinImageSet::ItemChanged(TObject*)
{
  // Recoloured copies were computed from the old pixels, so they are dropped and made again on the
  // next request.
  FTintedItems->Clear();
  Changed(apcStruct);
}

void TVYRSkinImageSet::DoChanged(const TVYRPersistentChanges&)
{
  if (FOnChange)
    FOnChange(this);
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Find(int32_t ADPI) const
{
  for (TVYRSkinImageSetItem* item : *FItems)
    if (item->DPI() == ADPI)
      return item;
  return nullptr;
}

// Starts from the first item and moves only to one that is strictly nearer and not above the
// requested DPI. With 96, 144 and 192, a request for 150 gives 144; a request for 72 still gives
// 96, because the first item is the fallback. Null for an empty list.
TVYRSkinImageSetItem* TVYRSkinImageSet::Get(int32_t ADPI) const
{
  TVYRSkinImageSetItem* result = nullptr;
  for (TVYRSkinImageSetItem* item : *FItems)
    if (!result)
      result = item;
    else if (item->DPI() <= ADPI && std::abs(item->DPI() - ADPI) < std::abs(result->DPI() - ADPI))
      result = item;
  return result;
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Get(int32_t ADPI, TAlphaColor AColor, TVYRSkinImageColorationMode AMode)
{
  if (!TAlphaColorHelper(AColor).IsValid())
    return Get(ADPI);
  return FTintedItems->Get(ADPI, AColor, AMode);
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Get(int32_t ADPI, const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned())
    return Get(ADPI);
  uint8_t r, g, b;
  // Turns the schema into a colour that serves as the cache key: saturation goes from percent to
  // 0..255 (50 becomes 128, capped at 255) and lightness is fixed at 128. Equal schemas therefore
  // share one copy.
  TVYRColors::HSLtoRGBi(ASchema.Hue, uint8_t(std::min(MulDiv(ASchema.Saturation, 255, 100), 255)), 128, r, g, b);
  return FTintedItems->Get(ADPI, TAlphaColorHelper::FromARGB(255, r, g, b), cmHue);
}

// The set takes a reference to the item, and an item of the same DPI is replaced. The update guard
// joins the removal and the insertion into one notification.
TVYRSkinImageSetItem* TVYRSkinImageSet::Add(TVYRSkinImageSetItem* AItem)
{
  TUpdateGuard update(this);
  TVYRSkinImageSetItem* existing = Get(AItem->DPI());
  // An item the set lists already leaves and comes back once: a reference held meanwhile keeps it
  // alive while the list lets it go.
  const bool listed = existing == AItem;
  if (listed)
    AItem->ReferenceAdd();
  TLeaveGuard keep([&] {
    if (listed)
      AItem->ReferenceRemove();
  });
  // Get returns the nearest item, not necessarily an equal one, so the DPI is compared before
  // anything is removed.
  if (existing && existing->DPI() == AItem->DPI())
    FItems->Remove(existing);
  int32_t index = 0;
  // Finds the place behind the last item of lower DPI, which keeps the list ascending: 144 added
  // to 96 and 192 goes to index 1.
  for (int32_t i = 0; i < FItems->Count(); ++i)
    if (FItems->Items(i)->DPI() < AItem->DPI())
      index = i + 1;
  FItems->Insert(index, AItem);
  return AItem;
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Add(TBitmap* ABitmap, int32_t ADPI)
{
  CheckDPI(ADPI);
  // The guard frees the new item if loading raises; Release hands it over only once the picture is
  // complete.
  TFreeGuard<TVYRSkinImageSetItem> item(New<TVYRSkinImageSetItem>(ADPI));
  item->LoadFromBitmap(ABitmap);
  return Add(item.Release());
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Add(TStream* AStream, int32_t ADPI)
{
  CheckDPI(ADPI);
  TFreeGuard<TVYRSkinImageSetItem> item(New<TVYRSkinImageSetItem>(ADPI));
  item->LoadFromStream(AStream);
  // The DPI asked for wins over one the stream may carry.
  item->SetDPI(ADPI);
  return Add(item.Release());
}

TVYRSkinImageSetItem* TVYRSkinImageSet::Add(int32_t ADPI)
{
  CheckDPI(ADPI);
  // Checked here because the general Add would silently replace the existing picture with an empty
  // one.
  if (Find(ADPI))
    throw Exception(L"Image for %d dpi is already exists.", {ADPI});
  return Add(New<TVYRSkinImageSetItem>(ADPI));
}

void TVYRSkinImageSet::CheckDPI(int32_t ADPI)
{
  if (ADPI < 96 || ADPI > 480)
    throw Exception(L"The %d dpi is not valid.", {ADPI});
}

void TVYRSkinImageSet::Delete(int32_t AIndex)
{
  // Clear and DoAssign use item 0 without a check of their own, so the last item must stay.
  if (Count() <= 1)
    throw EInvalidOperation(L"You cannot delete the last image");
  FItems->Delete(AIndex);
}

void TVYRSkinImageSet::EnsureItem()
{
  if (Count() == 0)
    FItems->Add(New<TVYRSkinImageSetItem>(DefaultDPI));
}

void TVYRSkinImageSet::Clear()
{
  TUpdateGuard update(this);
  FTintedItems->Clear();
  // Runs backwards so that a deletion doesn't shift the indexes still to be visited.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->DPI() != DefaultDPI)
      FItems->Delete(i);
  if (Count() == 0)
    EnsureItem();
  else if (Items(0)->ReferenceCount() > 1)
    // Another holder shares the picture: it keeps it, this set takes a new empty one.
    FItems->SetItem(0, New<TVYRSkinImageSetItem>(DefaultDPI));
  else
    Items(0)->Clear();
}

bool TVYRSkinImageSet::IsEmpty() const
{
  return Count() == 1 && Items(0)->DPI() == DefaultDPI && Items(0)->Empty();
}

TVYRSkinImageSet* TVYRSkinImageSet::Clone() const
{
  TFreeGuard<TVYRSkinImageSet> result(New<TVYRSkinImageSet>());
  TUpdateGuard update(result.Get());
  // Adds the same item objects, not copies: both sets then hold a reference, and a change to a
  // picture shows in both until MakeUnique separates them.
  for (TVYRSkinImageSetItem* item : *FItems)
    result->Add(item);
  return result.Release();
}

void TVYRSkinImageSet::MakeUnique()
{
  TUpdateGuard update(this);
  // A count above one means somebody else holds the picture too. The copy takes over the same
  // index, and the other holders keep the original.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->ReferenceCount() > 1)
      FItems->SetItem(i, Items(i)->Clone());
}

void TVYRSkinImageSet::Dormant()
{
  for (TVYRSkinImageSetItem* item : *FItems)
    item->Dormant();
}

bool TVYRSkinImageSet::Equals(const TObject* AObject) const
{
  if (!AObject || AObject->ClassType() != ClassType())
    return false;
  auto other = static_cast<const TVYRSkinImageSet*>(AObject);
  if (other->Count() != Count())
    return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Equals(other->Items(i)))
      return false;
  return true;
}

void TVYRSkinImageSet::DoAssign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TVYRSkinImageSet::StaticClass()))
  {
    auto source = static_cast<TVYRSkinImageSet*>(ASource);
    // Taken before the own items go, which may be the same objects.
    std::vector<TVYRSkinImageSetItem*> items(source->FItems->begin(), source->FItems->end());
    for (TVYRSkinImageSetItem* item : items)
      item->ReferenceAdd();
    ReleaseItems();
    for (TVYRSkinImageSetItem* item : items)
    {
      FItems->Add(item);
      // Add has taken the set's own reference by now, so the temporary one can go without freeing
      // the item.
      item->ReferenceRemove();
    }
    EnsureItem();
    return;
  }
  // Any other source, such as a single picture, goes into item 0, which must not be shared or the
  // assignment would show through in other sets.
  Clear();
  MakeUnique();
  Items(0)->Assign(ASource);
}

// Leaves the set without items; except during destruction, callers must add some or call
// EnsureItem afterwards.
void TVYRSkinImageSet::ReleaseItems()
{
  FItems->Clear();
  FTintedItems->Clear();
}

void TVYRSkinImageSet::ImportFromImage(TBitmap* ABitmap, int32_t ADPI)
{
  TUpdateGuard update(this);
  // Guards run in reverse order of declaration, so EnsureItem restores an item before the update
  // ends and the change is reported.
  ReleaseItems();
  // A failed import still leaves the set with an item.
  TLeaveGuard keepItem([&] { EnsureItem(); });
  Add(ABitmap, ADPI);
}

void TVYRSkinImageSet::ImportFromImageStream(TStream* AStream, int32_t ADPI)
{
  TUpdateGuard update(this);
  ReleaseItems();
  TLeaveGuard keepItem([&] { EnsureItem(); });
  Add(AStream, ADPI);
}

void TVYRSkinImageSet::ImportFromImageFile(const String& AFileName, int32_t ADPI)
{
  TUpdateGuard update(this);
  ReleaseItems();
  TLeaveGuard keepItem([&] { EnsureItem(); });
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, uint16_t(fmOpenRead | fmShareDenyNone)));
  Add(stream.Get(), ADPI);
}

// Reads pictures joined by the "NEXT" marker. Each added item starts at 96 dpi and takes another
// value only from a DPI chunk in its own container.
void TVYRSkinImageSet::LoadFromStream(TStream* AStream)
{
  TUpdateGuard update(this);
  Clear();
  for (;;)
  {
    Items(Count() - 1)->LoadFromStream(AStream);
    char marker[4];
    int64_t read = AStream->Read(marker, sizeof(marker));
    if (read == int64_t(sizeof(marker)) && std::memcmp(marker, NextMarker, 4) == 0)
    {
      FItems->Add(New<TVYRSkinImageSetItem>(DefaultDPI));
      continue;
    }
    // The bytes read were not a marker and belong to whatever follows, so the position goes back
    // by exactly that number; at the end of the stream nothing was read.
    if (read > 0)
      AStream->Seek(-read, soCurrent);
    break;
  }
  Changed(apcStruct);
}

void TVYRSkinImageSet::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, uint16_t(fmOpenRead | fmShareDenyNone)));
  LoadFromStream(stream.Get());
}

void TVYRSkinImageSet::LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AName, AType));
  LoadFromStream(stream.Get());
}

void TVYRSkinImageSet::SaveToStream(TStream* AStream)
{
  TUpdateGuard update(this);
  for (int32_t i = 0; i < Count(); ++i)
  {
    // The marker stands only between pictures: three items give two markers, and a set of one
    // writes just that picture's own data.
    if (i > 0)
      AStream->WriteBuffer(NextMarker, sizeof(NextMarker));
    Items(i)->SaveToStream(AStream);
  }
}

void TVYRSkinImageSet::SaveToFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get());
}
