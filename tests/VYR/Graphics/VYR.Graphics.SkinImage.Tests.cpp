/*
 * Checks a skin picture that is split into frames: its pixel states, packing, drawing, masks, and
 * the binary container it is saved in. Small helpers own the pictures and surfaces, and a byte
 * writer builds containers by hand so that the reader can be given sizes and orders the writer
 * would not produce. The container is a 16-byte header followed by chunks of identifier, size and
 * data, and the fixed offsets in the tests follow from that. Pixels may be plain or packed,
 * premultiplied or not, and several calls change that form as a side effect, so the order of calls
 * matters when two pictures are compared.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "VYR.Graphics.SkinImage.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Utils.Stream.h"

#include <cstring>
#include <string>
#include <vector>

#include <psapi.h>

namespace
{
using TByteVector = std::vector<uint8_t>;

// Little-endian bytes of a container, written by hand.
struct TByteWriter
{
  // The bytes written so far. The writing methods append here and return the writer, so a
  // container reads as one chain of calls in file order.
  TByteVector B;
  TByteWriter& Text(const char* S)
  {
    // The terminating zero is left out, since identifiers in the container have a fixed length.
    B.insert(B.end(), S, S + std::strlen(S));
    return *this;
  }
  TByteWriter& U8(uint8_t V)
  {
    B.push_back(V);
    return *this;
  }
  TByteWriter& I32(int32_t V)
  {
    // Lowest byte first: 54 becomes 54, 0, 0, 0. The cast to unsigned keeps the shift well defined
    // for negative values, which the damaged containers need.
    for (int i = 0; i < 4; ++i)
      B.push_back(uint8_t(uint32_t(V) >> (8 * i)));
    return *this;
  }
  TByteWriter& Rect(int32_t A, int32_t Bv, int32_t C, int32_t D) { return I32(A).I32(Bv).I32(C).I32(D); }
  TByteWriter& Pixels(const std::vector<TVYRPixel32>& P)
  {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(P.data());
    // Copies the pixels as they lie in memory, four bytes each, with no conversion of alpha.
    B.insert(B.end(), p, p + P.size() * 4);
    return *this;
  }
  TByteWriter& Raw(const TByteVector& V)
  {
    B.insert(B.end(), V.begin(), V.end());
    return *this;
  }
  // A chunk header: identifier and size.
  TByteWriter& Chunk(const char* AID, int32_t ASize) { return Text(AID).I32(ASize); }
  TByteWriter& Header(int32_t AChunkCount, const char* AID = "VYRIMG32", int32_t AVersion = 1)
  {
    // Always 16 bytes with an eight-character identifier, so the first chunk starts at offset 16
    // and its data at 24.
    return Text(AID).I32(AVersion).I32(AChunkCount);
  }
  // "bits" with unpremultiplied pixels and the given flags.
  TByteWriter& Bits(int32_t AWidth, int32_t AHeight, const std::vector<TVYRPixel32>& APixels, int32_t AFlags = 1)
  {
    // The size comes from the number of pixels given, not from width x height, so a test can make
    // the two disagree. 12 covers the flags, the width and the height.
    return Chunk("bits", 12 + int32_t(APixels.size()) * 4).I32(AFlags).I32(AWidth).I32(AHeight).Pixels(APixels);
  }
  TByteWriter& Layt(int32_t AFrameCount, uint8_t ALayout = 0)
  {
    // The fields add up to the fixed size: 1 + 4 + 16 + 16 + 1 + 16 = 54. The margins, offsets and
    // tiled areas stay zero.
    return Chunk("layt", 54).U8(ALayout).I32(AFrameCount).Rect(0, 0, 0, 0).Rect(0, 0, 0, 0).U8(0).Rect(0, 0, 0, 0);
  }
};

// The caller owns the stream. It is rewound because reading starts at the current position, and an
// empty vector is not written since its data pointer may be null.
TVYRMemoryStream* StreamOf(const TByteVector& ABytes)
{
  TVYRMemoryStream* stream = New<TVYRMemoryStream>();
  if (!ABytes.empty())
    stream->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Reads the whole stream whatever its position was, and leaves it at the end. A caller that wants
// to load from the same stream must rewind it.
TByteVector BytesOf(TStream* AStream)
{
  TByteVector result(size_t(AStream->Size()));
  AStream->SetPosition(0);
  if (!result.empty())
    AStream->ReadBuffer(result.data(), int64_t(result.size()));
  return result;
}

// Copied bytewise because the fields are not aligned: the layout chunk alone has an odd offset
// after the 5-byte draw chunk. The offset is not checked, so callers first make sure of the size.
int32_t I32At(const TByteVector& ABytes, size_t AOffset)
{
  int32_t v;
  std::memcpy(&v, ABytes.data() + AOffset, 4);
  return v;
}

std::string TextAt(const TByteVector& ABytes, size_t AOffset, size_t ALength)
{
  return std::string(ABytes.begin() + AOffset, ABytes.begin() + AOffset + ALength);
}

TVYRPixel32 Argb(uint8_t A, uint8_t R, uint8_t G, uint8_t B)
{
  return TVYRPixel32::Create(A, R, G, B);
}

// Opaque pixels that no packer shrinks much, from a fixed seed.
std::vector<TVYRPixel32> Noise(int32_t ACount, uint32_t ASeed = 1, bool AOpaque = true)
{
  std::vector<TVYRPixel32> result(static_cast<size_t>(ACount));
  for (TVYRPixel32& p : result)
  {
    // One step of a linear congruential generator, wrapping at 32 bits. The same seed gives the
    // same pixels, which tests use to build two equal pictures independently. The channels are
    // taken from bit 3 upwards because the lowest bits of such a generator repeat quickly.
    ASeed = ASeed * 1664525u + 1013904223u;
    p = Argb(AOpaque ? 255 : uint8_t(ASeed >> 24), uint8_t(ASeed >> 16), uint8_t(ASeed >> 8), uint8_t(ASeed >> 3));
  }
  return result;
}

// A picture freed on leave.
struct TImage
{
  // Owned by this wrapper and freed in its destructor. That is why copying is deleted below: two
  // wrappers would free the same picture.
  TVYRSkinImage* I = New<TVYRSkinImage>();
  TImage() = default;
  TImage(int32_t AWidth, int32_t AHeight, const std::vector<TVYRPixel32>& APixels)
  {
    I->LoadFromBits(APixels.data(), AWidth, AHeight);
  }
  TImage(int32_t AWidth, int32_t AHeight, const TVYRPixel32& AFill)
      : TImage(AWidth, AHeight, std::vector<TVYRPixel32>(size_t(AWidth) * AHeight, AFill))
  {
  }
  ~TImage() { I->Free(); }
  TImage(const TImage&) = delete;
  TVYRSkinImage* operator->() const { return I; }
  // Saving can change the picture: settling its frame states may unpack it. Tests that compare or
  // check the packed form after a Save have to allow for that.
  TByteVector Save() const
  {
    TFreeGuard<TVYRMemoryStream> stream(New<TVYRMemoryStream>());
    I->SaveToStream(stream.Get());
    return BytesOf(stream.Get());
  }
  // Replaces what the picture held. Errors of the reader pass through, and the guard still frees
  // the stream.
  void Load(const TByteVector& ABytes) const
  {
    TFreeGuard<TVYRMemoryStream> stream(StreamOf(ABytes));
    I->LoadFromStream(stream.Get());
  }
};

// Counts the change notifications of a picture.
struct TCounter
{
  int32_t Count = 0;
  void Changed(TObject*) { ++Count; }
  // Bound to this object's address, so two calls give events that compare equal. ListenerRemove
  // relies on that to find the listener added before.
  TVYRSkinImageChangeEvent Event() { return TVYRSkinImageChangeEvent::Make<TCounter, &TCounter::Changed>(this); }
};

// Reaches the chunk reader of a picture.
class TChunkReader : public TVYRSkinImage
{
public:
  // Hands over the data of one chunk without its identifier and size, so a chunk can be tried
  // against a picture that already has pixels and frames.
  void Read(const TByteVector& AData, const char* AID)
  {
    TFreeGuard<TVYRMemoryStream> stream(StreamOf(AData));
    uint32_t id;
    // The identifier is the four characters as they lie in memory, the same value a 32-bit read
    // from the container gives.
    std::memcpy(&id, AID, 4);
    ReadChunk(stream.Get(), id, int32_t(AData.size()));
  }
};

// A 32-bit surface over a marker colour, freed on leave.
struct TSurface
{
  TVYRDib* D;
  // The default fill is opaque green, a colour the test pictures avoid, so a pixel the drawing did
  // not touch can be recognised.
  TSurface(int32_t AWidth, int32_t AHeight, const TVYRPixel32& AFill = Argb(255, 0, 255, 0)) : D(New<TVYRDib>(AWidth, AHeight))
  {
    GdipInit();
    // GDI may batch its calls. Without a flush before the pixels are touched directly, a pending
    // call could land after the writes.
    GdiFlush();
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = AFill;
  }
  ~TSurface() { D->Free(); }
  TSurface(const TSurface&) = delete;
  TVYRDib* operator->() const { return D; }
  TVYRPixel32 At(int32_t X, int32_t Y) const
  {
    // The same rule for reading: the drawing under test has to be finished before its pixels are
    // looked at.
    GdiFlush();
    return D->Colors()[Y * D->Width() + X];
  }
};

::testing::AssertionResult Near(const TVYRPixel32& AExpected, const TVYRPixel32& AActual, int ATolerance = 1)
{
  auto off = [&](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) > ATolerance; };
  if (off(AExpected.A, AActual.A) || off(AExpected.R, AActual.R) || off(AExpected.G, AActual.G) || off(AExpected.B, AActual.B))
    return ::testing::AssertionFailure() << std::hex << "expected " << AExpected.Value() << ", got " << AActual.Value();
  return ::testing::AssertionSuccess();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Frames, properties and pixels

TEST(SkinImagePicture, FrameCountIsLimitedToTheStripAndFrameIndexesFallBackToFrameZero)
{
  TImage image(16, 4, Argb(255, 1, 2, 3));
  TCounter counter;
  image->ListenerAdd(counter.Event());
  // Clamped to 1, which the count already is, so no change is announced. The 100 below is clamped
  // the other way: 16 columns hold at most 16 frames of one pixel.
  image->SetFrameCount(0);
  EXPECT_EQ(1, image->FrameCount());
  EXPECT_EQ(0, counter.Count); // unchanged: nobody hears
  image->SetFrameCount(100);
  EXPECT_EQ(16, image->FrameCount());
  EXPECT_EQ(1, counter.Count);
  image->SetFrameCount(4);
  // 16 / 4 gives frames 4 wide, so frame 1 spans x 4 to 8. Indexes -1 and 4 are both out of range
  // and answer with frame 0. In the vertical layout the 4 rows give one row to a frame.
  EXPECT_EQ(TRect(4, 0, 8, 4), image->FrameRect(1));
  EXPECT_EQ(TRect(0, 0, 4, 4), image->FrameRect(-1));
  EXPECT_EQ(TRect(0, 0, 4, 4), image->FrameRect(4));
  image->SetLayout(ilVertical);
  EXPECT_EQ(TRect(0, 1, 16, 2), image->FrameRect(1));
  // Unlike FrameRect, the state lookup does not fall back: an index outside the frames raises.
  ExpectRaises<EVYRSkinImageException>([&] { image->FrameInfo(image->FrameCount()); }, L"Invalid FrameInfo Index");
  ExpectRaises<EVYRSkinImageException>([&] { image->FrameInfo(-1); }, L"Invalid FrameInfo Index");
  image->ListenerRemove(counter.Event());
  image->SetFrameCount(2);
  // Heard were the counts 100 and 4 and the change of layout. The count of 2 came after the
  // listener was removed.
  EXPECT_EQ(3, counter.Count);
}

TEST(SkinImagePicture, FrameStatesTellTransparentMixedOpaqueAndOneColourFrames)
{
  // Four 2 x 1 frames: transparent, mixed alpha, opaque in two colours, one translucent colour.
  std::vector<TVYRPixel32> pixels = {Argb(0, 0, 0, 0), Argb(0, 0, 0, 0), Argb(255, 9, 9, 9), Argb(10, 9, 9, 9),
      Argb(255, 1, 2, 3), Argb(255, 3, 2, 1), Argb(128, 200, 100, 50), Argb(128, 200, 100, 50)};
  TImage image(8, 1, pixels);
  image->SetFrameCount(4);
  // The states 0, 1 and 2 stand for transparent, mixed and opaque. Any larger value is the colour
  // itself as ARGB, for a frame of a single colour.
  EXPECT_EQ(0u, image->FrameInfo(0));
  EXPECT_EQ(1u, image->FrameInfo(1));
  EXPECT_EQ(2u, image->FrameInfo(2));
  // The colour comes back unpremultiplied (within the rounding of premultiplying).
  TVYRSkinImageFrameState colour = image->FrameInfo(3);
  EXPECT_EQ(128u, colour >> 24);
  // The tolerance of 2 covers the way there and back: 200 x 128 / 255 rounds to 100, and 100 x 255
  // / 128 gives 199.
  EXPECT_TRUE(Near(Argb(128, 200, 100, 50), TVYRPixel32::Create(TAlphaColor(colour)), 2));
  EXPECT_TRUE(TVYRSkinImageFrameStateHelper(colour).IsColor());
  EXPECT_FALSE(TVYRSkinImageFrameStateHelper(colour).IsOpaque());
  EXPECT_TRUE(TVYRSkinImageFrameStateHelper(0xFF102030).IsOpaque());
  EXPECT_TRUE(image->HasAlpha());
}

TEST(SkinImagePicture, AlphaAndColourKey)
{
  // A 24-bit bitmap: magenta becomes transparent, everything else opaque.
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(2, 1, pf24bit));
  // TColor keeps blue in the high byte, so 0x123456 comes back as red 0x56, green 0x34, blue 0x12.
  // Magenta reads the same in both orders.
  bitmap->Canvas()->SetPixels(0, 0, TColor(0xFF00FF));
  bitmap->Canvas()->SetPixels(1, 0, TColor(0x123456));
  TImage keyed;
  keyed->LoadFromBitmap(bitmap.Get());
  TVYRPixel32 p;
  ASSERT_TRUE(keyed->GetPixel(0, 0, p));
  EXPECT_EQ(0u, p.Value());
  ASSERT_TRUE(keyed->GetPixel(1, 0, p));
  EXPECT_EQ(Argb(255, 0x56, 0x34, 0x12), p);
  EXPECT_TRUE(keyed->HasAlpha());

  // Colours without alpha and without magenta: no alpha, and opaque afterwards.
  TImage plain(2, 1, std::vector<TVYRPixel32>{Argb(0, 10, 20, 30), Argb(0, 40, 50, 60)});
  // Alpha 0 throughout with colours present is taken as "no alpha given", so the pixels become
  // opaque. The all-zero picture further down is the exception to this.
  EXPECT_FALSE(plain->HasAlpha());
  ASSERT_TRUE(plain->GetPixel(1, 0, p));
  EXPECT_EQ(Argb(255, 40, 50, 60), p);

  // Every pixel zero: a fully transparent picture stays transparent.
  TImage empty(3, 3, TVYRPixel32());
  EXPECT_TRUE(empty->HasAlpha());
  ASSERT_TRUE(empty->GetPixel(2, 2, p));
  EXPECT_EQ(0u, p.Value());
  EXPECT_EQ(0u, empty->FrameInfo(0));
}

TEST(SkinImagePicture, GetPixelAnswersFalseOutsideThePicture)
{
  std::vector<TVYRPixel32> pixels = Noise(12);
  TImage image(4, 3, pixels);
  TVYRPixel32 p;
  EXPECT_TRUE(image->GetPixel(3, 0, p));
  // The noise is opaque, so premultiplying leaves it unchanged and the comparison can be exact.
  EXPECT_EQ(pixels[3], p);
  for (TPoint point : {TPoint(4, 0), TPoint(-1, 1), TPoint(0, 3), TPoint(0, -1)})
    EXPECT_FALSE(image->GetPixel(point.X, point.Y, p)) << point.X << "," << point.Y;

  // Every pixel access unpacks and premultiplies first, also one outside the picture.
  TImage packed(16, 16, Noise(256, 5, false));
  packed->Dormant();
  ASSERT_TRUE(packed->IsPacked());
  // The failing lookup still has the side effect: the picture is unpacked afterwards, as the next
  // line checks.
  EXPECT_FALSE(packed->GetPixel(-1, 0, p));
  EXPECT_FALSE(packed->IsPacked());
  EXPECT_EQ(ibsPremultiplied, packed->BitsState());
}

TEST(SkinImagePicture, APictureOfNoPixelsKeepsItsSize)
{
  struct
  {
    // A size of zero on one side keeps the other side, while a negative side clears both.
    int32_t Width, Height, WidthAfter, HeightAfter;
  } cases[] = {{5, 0, 5, 0}, {0, 7, 0, 7}, {0, 0, 0, 0}, {-3, 4, 0, 0}, {4, -3, 0, 0}};
  for (const auto& c : cases)
  {
    TImage image;
    image->LoadFromBits(nullptr, c.Width, c.Height);
    EXPECT_EQ(c.WidthAfter, image->Width()) << c.Width << "x" << c.Height;
    EXPECT_EQ(c.HeightAfter, image->Height()) << c.Width << "x" << c.Height;
    EXPECT_TRUE(image->Empty());
    EXPECT_EQ(nullptr, image->Bits());
  }
}

TEST(SkinImagePicture, PackingAndComparing)
{
  // 225 pixels are too few to be worth packing and Dormant leaves them alone. 256, as in 16 x 16,
  // are packed.
  TImage small(15, 15, Noise(225));
  small->Dormant();
  EXPECT_FALSE(small->IsPacked());

  std::vector<TVYRPixel32> pixels = Noise(256, 7, false);
  TImage a(16, 16, pixels), b(16, 16, pixels);
  EXPECT_TRUE(a->Equals(b.I));
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  a->Dormant();
  EXPECT_TRUE(a->IsPacked());
  EXPECT_EQ(nullptr, a->Bits());
  // Equality compares the stored form, not the meaning: the pixels are the same, but one side is
  // packed. Once both are packed they are equal again.
  EXPECT_FALSE(a->Equals(b.I));
  EXPECT_FALSE(b->Equals(a.I));
  b->Dormant();
  EXPECT_TRUE(a->Equals(b.I));
  EXPECT_EQ(a->PackedStorage()->GetHashCode(), a->GetHashCode());

  TSurface surface(16, 16);
  a->Draw(surface->Canvas(), TRect(0, 0, 16, 16), 0);
  EXPECT_FALSE(a->IsPacked());
  TVYRPixel32 p;
  ASSERT_TRUE(a->GetPixel(5, 3, p));
  TVYRPixel32 expected = pixels[3 * 16 + 5];
  // Drawing unpacked the picture and left its pixels premultiplied, so the original pixel at 3 x
  // 16 + 5 = 53 has to be converted before comparing.
  TVYRColors::Premultiply(expected);
  EXPECT_TRUE(Near(expected, p));

  TImage empty1, empty2;
  // Two pictures without pixels do not count as equal, so emptiness must be tested with Empty.
  EXPECT_FALSE(empty1->Equals(empty2.I));
}

TEST(SkinImagePicture, PackingAnIncompressiblePictureRestoresEveryByte)
{
  // The first output guess is half the input: the packer has to grow its buffer.
  std::vector<TVYRPixel32> pixels = Noise(300 * 200, 3);
  TImage image(300, 200, pixels);
  image->Dormant();
  ASSERT_TRUE(image->IsPacked());
  // 300 x 200 x 4 is 240000 bytes. More than half of that plus 12 shows that the first buffer was
  // indeed too small and the growing was exercised.
  EXPECT_GT(image->PackedStorage()->Size(), 300u * 200 * 4 / 2 + 12);
  image->CheckUnpacked();
  ASSERT_NE(nullptr, image->Bits());
  EXPECT_EQ(0, std::memcmp(pixels.data(), image->Bits(), pixels.size() * 4));
  // Packing again starts from the last size.
  EXPECT_GT(image->PackedSizeHint(), 300 * 200 * 4 / 2 + 12);
  image->Dormant();
  // The hint follows the size of the last packing, so a repeated packing need not grow the buffer
  // again.
  EXPECT_EQ(int32_t(image->PackedStorage()->Size()), image->PackedSizeHint());
  image->CheckUnpacked();
  EXPECT_EQ(0, std::memcmp(pixels.data(), image->Bits(), pixels.size() * 4));
}

TEST(SkinImagePicture, ColouringAndHitTest)
{
  TImage image(2, 1, std::vector<TVYRPixel32>{Argb(255, 200, 10, 10), Argb(0, 0, 0, 0)});
  // Switching colouring off stops the colour schema but not the tint: the opaque blue tint below
  // replaces the pixel's colour completely.
  image->SetAllowColoration(false);
  image->ApplyColorSchema(TVYRColorSchema::Create(170, 100));
  TVYRPixel32 p;
  ASSERT_TRUE(image->GetPixel(0, 0, p));
  EXPECT_EQ(Argb(255, 200, 10, 10), p);
  image->ApplyTint(Argb(255, 0, 0, 255));
  ASSERT_TRUE(image->GetPixel(0, 0, p));
  EXPECT_EQ(Argb(255, 0, 0, 255), p);

  image->SetHitTestMask(ihtmMask);
  // The point maps to the source rounded to nearest: x 3 to 0.3, 13 to 1.3, y 2 to 0.2.
  EXPECT_TRUE(image->HitTest(TRect(0, 0, 20, 10), 3, 2));   // the opaque half
  EXPECT_FALSE(image->HitTest(TRect(0, 0, 20, 10), 13, 2)); // the transparent half
  // These two masks do not look at the pixels: transparent refuses the opaque half, and opaque
  // accepts the transparent one.
  image->SetHitTestMask(ihtmTransparent);
  EXPECT_FALSE(image->HitTest(TRect(0, 0, 20, 10), 3, 2));
  image->SetHitTestMask(ihtmOpaque);
  EXPECT_TRUE(image->HitTest(TRect(0, 0, 20, 10), 13, 2));

  TImage empty;
  empty->SetHitTestMask(ihtmMask);
  // With no pixels to look up, a point inside the rectangle counts as hit even under the mask
  // setting.
  EXPECT_TRUE(empty->HitTest(TRect(0, 0, 10, 10), 3, 3));
}

TEST(SkinImagePicture, AssignCopiesPixelsParametersAndPackedForm)
{
  TImage source(16, 16, Noise(256, 5, false));
  source->SetFrameCount(2);
  source->SetMargins(TRect(1, 2, 3, 4));
  source->SetAllowColoration(false);
  source->SetHitTestMask(ihtmMask);
  source->SetHitTestMaskFrameIndex(1);
  source->SetContentOffsets(TRect(4, 3, 2, 1));
  TImage target;
  TCounter counter;
  target->ListenerAdd(counter.Event());
  target->Assign(source.I);
  // One notification for the whole assignment, though it carries pixels and many parameters.
  EXPECT_EQ(1, counter.Count);
  EXPECT_TRUE(target->Equals(source.I));
  source->Dormant();
  target->Assign(source.I);
  EXPECT_TRUE(target->IsPacked());
  EXPECT_TRUE(target->Equals(source.I));
  EXPECT_EQ(2, counter.Count);

  // The packed form carries the state of its pixels: premultiplied pixels assigned packed are
  // not premultiplied a second time.
  TImage premultiplied(16, 16, Noise(256, 7, false));
  premultiplied->CheckBitsState(ibsPremultiplied);
  // The copy is taken before packing, as Bits is null while a picture is packed.
  const std::vector<TVYRPixel32> expected(premultiplied->Bits(), premultiplied->Bits() + 256);
  premultiplied->Dormant();
  ASSERT_TRUE(premultiplied->IsPacked());
  TImage copy;
  copy->Assign(premultiplied.I);
  EXPECT_EQ(ibsPremultiplied, copy->BitsState());
  // Must be a no-op here, since the state came along with the packed bytes. If it were lost, a
  // colour of 100 under alpha 128 would drop to 50.
  copy->CheckBitsState(ibsPremultiplied);
  copy->CheckUnpacked();
  ASSERT_NE(nullptr, copy->Bits());
  EXPECT_EQ(expected, std::vector<TVYRPixel32>(copy->Bits(), copy->Bits() + 256));
}

TEST(SkinImagePicture, SetFrameSizeStacksEveryFrameResampled)
{
  GdipInit();
  // Two 2 x 2 frames side by side, red and blue.
  std::vector<TVYRPixel32> pixels;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      pixels.push_back(x < 2 ? Argb(255, 255, 0, 0) : Argb(255, 0, 0, 255));
  TImage image(4, 2, pixels);
  image->SetFrameCount(2);
  TCounter counter;
  image->ListenerAdd(counter.Event());
  // The present size and sizes with a side of zero or less are ignored without a notification.
  for (TSize same : {TSize(2, 2), TSize(0, 2), TSize(3, 0), TSize(-1, 2)})
  {
    image->SetFrameSize(same);
    EXPECT_EQ(TSize(4, 2), TSize(image->Width(), image->Height())) << same.cx << "x" << same.cy;
  }
  EXPECT_EQ(0, counter.Count);

  // The frames become 3 x 2 each and are stacked, so the picture turns from 4 x 2 side by side
  // into 3 x 4 with a vertical layout.
  image->SetFrameSize(TSize(3, 2));
  EXPECT_EQ(1, counter.Count);
  EXPECT_EQ(TSize(3, 4), TSize(image->Width(), image->Height()));
  EXPECT_EQ(ilVertical, image->Layout());
  EXPECT_EQ(2, image->FrameCount());
  EXPECT_EQ(TSize(3, 2), image->FrameSize());
  EXPECT_EQ(ibsPremultiplied, image->BitsState());
  GdiFlush();
  for (int32_t y = 0; y < 4; ++y)
  {
    const TVYRPixel32 colour = y < 2 ? Argb(255, 255, 0, 0) : Argb(255, 0, 0, 255);
    for (int32_t x = 0; x < 2; ++x)
      EXPECT_TRUE(Near(colour, image->Bits()[y * 3 + x], 2)) << x << ", " << y;
    // The smoothing fades the last column towards the transparent edge, in the same colour.
    const TVYRPixel32 edge = image->Bits()[y * 3 + 2];
    EXPECT_GT(edge.A, 0) << y;
    // In premultiplied form a fully saturated colour has its channel equal to alpha. Anything else
    // would mean that the neighbouring frame or a dark fringe bled into the edge.
    EXPECT_EQ(TVYRPixel32::Create(edge.A, colour.R ? edge.A : 0, 0, colour.B ? edge.A : 0), edge) << y;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(SkinImageDraw, OneColourFramesAreFilledWhateverTheAlpha)
{
  TImage image(8, 2, std::vector<TVYRPixel32>(16, Argb(255, 10, 20, 30)));
  image->SetFrameCount(2);
  EXPECT_EQ(0xFF0A141Eu, image->FrameInfo(1));
  TSurface surface(10, 10);
  // The alpha of 40 has no effect: a one-colour frame is filled with its own colour. Frame 1 is
  // used, so the state of the right frame has to be looked up.
  image->Draw(surface->Canvas(), TRect(2, 2, 8, 8), 1, 40);
  EXPECT_EQ(Argb(255, 10, 20, 30), surface.At(5, 5));
  EXPECT_EQ(Argb(255, 0, 255, 0), surface.At(0, 0));
}

TEST(SkinImageDraw, FrameIndexesOutsideTheFramesDrawFrameZero)
{
  // Frame 0 red and opaque, frame 1 mixed blue.
  std::vector<TVYRPixel32> pixels = {Argb(255, 255, 0, 0), Argb(255, 250, 0, 0), Argb(255, 0, 0, 255), Argb(0, 0, 0, 0)};
  TImage image(4, 1, pixels);
  image->SetFrameCount(2);
  for (int32_t index : {-1, 2})
  {
    TSurface surface(2, 1);
    image->Draw(surface->Canvas(), TRect(0, 0, 2, 1), index);
    EXPECT_EQ(Argb(255, 255, 0, 0), surface.At(0, 0)) << index;
    EXPECT_EQ(Argb(255, 250, 0, 0), surface.At(1, 0)) << index;
  }
}

TEST(SkinImageDraw, ConstantAlphaBlendsTheFrame)
{
  // Two colours are needed here, since a frame of one colour would be filled and ignore the alpha.
  // Over black, 200 x 128 / 255 gives 100.
  std::vector<TVYRPixel32> pixels = {Argb(255, 200, 0, 0), Argb(255, 0, 0, 200)};
  TImage image(2, 1, pixels);
  TSurface surface(2, 1, Argb(255, 0, 0, 0));
  image->Draw(surface->Canvas(), TRect(0, 0, 2, 1), 0, 128);
  EXPECT_TRUE(Near(Argb(255, 100, 0, 0), surface.At(0, 0)));
  EXPECT_TRUE(Near(Argb(255, 0, 0, 100), surface.At(1, 0)));
}

TEST(SkinImageDraw, DisabledDrawIsGrey)
{
  TImage image(2, 1, std::vector<TVYRPixel32>{Argb(255, 255, 0, 0), Argb(255, 0, 0, 254)});
  // The surface starts at zero, so the alpha read back comes from the drawing alone. Disabled
  // drawing leaves an opaque pixel partly transparent as well as grey.
  TSurface surface(2, 1, TVYRPixel32());
  image->Draw(surface->Canvas(), TRect(0, 0, 2, 1), 0, false, 255);
  TVYRPixel32 p = surface.At(0, 0);
  EXPECT_EQ(p.R, p.G);
  EXPECT_EQ(p.G, p.B);
  EXPECT_GT(p.A, 0);
  EXPECT_LT(p.A, 255);
}

TEST(SkinImageRenderer, TiledAreasSplitIntoFiveParts)
{
  TVYRSkinImageTiledAreasPartBounds parts =
      vyCalculateTiledAreas(TRect(0, 0, 100, 8), TVYRSkinImageTiledAreas::Create(4, 4, 12, 4), 20, 8, tpmHorizontal);
  // The fixed parts keep their texture size: 4 at the start, 4 in the centre, 4 at the end. The
  // remaining 88 pixels are shared equally by the two tiling parts, 44 each, so the first runs
  // from 4 to 48.
  const int32_t expected[5][2] = {{0, 4}, {4, 48}, {48, 52}, {52, 96}, {96, 100}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(TRect(expected[i][0], 0, expected[i][1], 8), parts[i]) << i;

  // The same along y; the texture's own parts come out for its own rectangle.
  parts = vyCalculateTiledAreas(TRect(0, 0, 3, 20), TVYRSkinImageTiledAreas::Create(4, 4, 12, 4), 3, 20, tpmVertical);
  const int32_t own[5][2] = {{0, 4}, {4, 8}, {8, 12}, {12, 16}, {16, 20}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(TRect(0, own[i][0], 3, own[i][1]), parts[i]) << i;

  // Only part 1 tiles: the centre sits at the end; only part 2 tiles: at the start.
  parts = vyCalculateTiledAreas(TRect(0, 0, 100, 1), TVYRSkinImageTiledAreas::Create(2, 4, 10, 0), 20, 1, tpmHorizontal);
  // The end part is 20 - 10 = 10 wide and starts at 90, the centre is 4 wide and starts at 86, and
  // part 1 takes the rest from 2. Part 2 is empty.
  EXPECT_EQ(TRect(2, 0, 86, 1), parts[tpzPart1Tile]);
  EXPECT_EQ(TRect(86, 0, 90, 1), parts[tpzCenter]);
  EXPECT_EQ(TRect(90, 0, 90, 1), parts[tpzPart2Tile]);
  parts = vyCalculateTiledAreas(TRect(0, 0, 100, 1), TVYRSkinImageTiledAreas::Create(2, 0, 10, 4), 20, 1, tpmHorizontal);
  // Here the centre is the 8 pixels from 2 to 10, and the end part is 20 - 14 = 6 wide, so part 2
  // stretches from 10 to 94.
  EXPECT_EQ(TRect(2, 0, 10, 1), parts[tpzCenter]);
  EXPECT_EQ(TRect(10, 0, 94, 1), parts[tpzPart2Tile]);
}

TEST(SkinImageRenderer, TilesDrawnInOneBlendOrUnderAClipMatchSingleTiles)
{
  std::vector<TVYRPixel32> pixels = Noise(16, 11, false);
  TImage image(4, 4, pixels);
  image->SetStretchMode(isTile);
  // 40 pixels make ten tiles, which are blended one by one. 44 make eleven, which are first put
  // together on a surface and blended once. Both paths must give the same picture.
  for (int32_t width : {40, 44})
  {
    TSurface tiled(width + 4, 4, Argb(255, 10, 20, 30));
    image->Draw(tiled->Canvas(), TRect(2, 0, 2 + width, 4), 0);
    // The count belongs to the latest draw, so it is read before the single tiles below are drawn.
    EXPECT_EQ(width == 40 ? 10 : 1, TVYRSkinImageRenderer::BlendCount()) << width;
    TSurface single(width + 4, 4, Argb(255, 10, 20, 30));
    TImage plain(4, 4, pixels);
    for (int32_t x = 2; x < 2 + width; x += 4)
      plain->Draw(single->Canvas(), TRect(x, 0, x + 4, 4), 0);
    // The two columns left free on either side are compared too, which shows a tile reaching
    // outside the rectangle.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < width + 4; ++x)
        EXPECT_TRUE(Near(single.At(x, y), tiled.At(x, y))) << width << ": " << x << "," << y;
  }
}

TEST(SkinImageRenderer, MarginCentresSkipTransparencyAndFillOneColour)
{
  // A 6 x 6 frame with 2-pixel opaque borders; the centre is transparent or one colour.
  auto frame = [](const TVYRPixel32& ACentre) {
    std::vector<TVYRPixel32> pixels(36, Argb(255, 0, 0, 200));
    for (int y = 2; y < 4; ++y)
      for (int x = 2; x < 4; ++x)
        pixels[y * 6 + x] = ACentre;
    return pixels;
  };
  TImage hollow(6, 6, frame(TVYRPixel32()));
  hollow->SetMargins(TRect(2, 2, 2, 2));
  TSurface surface(20, 20);
  hollow->Draw(surface->Canvas(), TRect(0, 0, 20, 20), 0);
  // The margins stay 2 pixels wide and the centre is stretched to 16 x 16. A transparent centre is
  // skipped, so the marker colour remains.
  EXPECT_EQ(Argb(255, 0, 255, 0), surface.At(10, 10));
  EXPECT_EQ(Argb(255, 0, 0, 200), surface.At(1, 10));

  TImage solid(6, 6, frame(Argb(128, 255, 0, 0)));
  solid->SetMargins(TRect(2, 2, 2, 2));
  // The frame as a whole is mixed, because its borders are opaque and its centre is not. The
  // content state looks inside the margins and finds one colour, which allows a plain fill.
  EXPECT_EQ(1u, solid->FrameInfo(0));
  TVYRSkinImageFrameState centre = solid->ContentFrameInfo(0);
  EXPECT_EQ(128u, centre >> 24);
  EXPECT_TRUE(Near(Argb(128, 255, 0, 0), TVYRPixel32::Create(TAlphaColor(centre)), 2));
  TSurface white(20, 20, Argb(255, 255, 255, 255));
  solid->Draw(white->Canvas(), TRect(0, 0, 20, 20), 0, 255);
  // Half red over white, across the whole stretched centre.
  EXPECT_TRUE(Near(Argb(255, 255, 127, 127), white.At(10, 10), 2));
  EXPECT_TRUE(Near(Argb(255, 255, 127, 127), white.At(3, 16), 2));
  EXPECT_EQ(Argb(255, 0, 0, 200), white.At(18, 10));
}

TEST(SkinImageRenderer, ADrawThatRaisesReleasesTheLock)
{
  TImage image(4, 4, Noise(16, 2, false));
  image->SetStretchMode(isTile);
  TSurface surface(8, 8);
  // So many tiles need a pre-tiled surface larger than any DIB.
  EXPECT_THROW(image->Draw(surface->Canvas(), TRect(0, 0, 70000, 70000), 0), ENotEnoughGraphicResources);
  // Drawing takes a lock between Start and Finish. If the failed draw had kept it, this Start
  // would wait for ever, and the time limit turns that into a failed check. Every Start needs its
  // Finish.
  TVYRSkinImage* picture = image.I;
  TVYRDib* dib = surface.D;
  EXPECT_TRUE(FinishesWithin(10000, [picture, dib] {
    TVYRSkinImageRenderer::Start(picture, dib->Canvas(), 0, 255);
    TVYRSkinImageRenderer::Finish();
  }));
}

TEST(SkinImageMask, MasksComeFromMixedFramesOnly)
{
  // Frame 0 opaque, frame 1 half covered, frame 2 transparent.
  TImage image(6, 1, std::vector<TVYRPixel32>{Argb(255, 1, 2, 3), Argb(255, 1, 2, 3), Argb(255, 9, 9, 9), Argb(0, 0, 0, 0),
                         Argb(0, 0, 0, 0), Argb(0, 0, 0, 0)});
  image->SetFrameCount(3);
  TFreeGuard<TVYRDibEx> surface(New<TVYRDibEx>(2, 1));
  surface->LoadMask(image.I, 0);
  EXPECT_TRUE(surface->UniformFrame());
  // A uniform frame needs no mask per pixel: it either keeps or clears the whole surface.
  EXPECT_EQ(0, surface->MaskCapacity());
  EXPECT_EQ(0, surface->FrameIndex());

  surface->LoadMask(image.I, 1);
  EXPECT_FALSE(surface->UniformFrame());
  ASSERT_EQ(2, surface->MaskCapacity());
  EXPECT_EQ(255, surface->Mask()[0]);
  EXPECT_EQ(0, surface->Mask()[1]);
  EXPECT_EQ(1, surface->FrameIndex());
  // Drawn over the surface, the mask cuts it.
  GdiFlush();
  // These colours stand for something drawn over the surface. Loading the frame that is already
  // loaded must not clear them, or ApplyMask would have nothing to cut.
  surface->Colors()[0] = surface->Colors()[1] = Argb(255, 50, 60, 70);
  surface->LoadMask(image.I, 1); // the same frame: the mask stays, the pixels too
  surface->ApplyMask();
  EXPECT_EQ(Argb(255, 50, 60, 70), surface->Colors()[0]);
  EXPECT_EQ(0u, surface->Colors()[1].Value());

  // A transparent frame clears what is drawn.
  surface->LoadMask(image.I, 2);
  EXPECT_TRUE(surface->UniformFrame());
  surface->Colors()[0] = Argb(255, 1, 1, 1);
  // Without a mask the frame's state decides, and for a transparent frame the whole surface is
  // zeroed.
  surface->ApplyMask();
  EXPECT_EQ(0u, surface->Colors()[0].Value());

  // A uniform frame keeps no mask, so loading it again clears the surface again and reads the
  // frame anew: frame 2, half covered now, gives a mask.
  surface->Colors()[0] = Argb(255, 1, 1, 1);
  surface->LoadMask(image.I, 2);
  EXPECT_EQ(0u, surface->Colors()[0].Value());
  GdiFlush();
  // Frames are 2 pixels wide, so index 4 is the first pixel of frame 2. The write goes past the
  // picture's own methods, so Changed has to announce it before the frame is loaded again.
  image->Bits()[4] = Argb(255, 7, 7, 7);
  image->Changed();
  surface->LoadMask(image.I, 2);
  EXPECT_FALSE(surface->UniformFrame());
  ASSERT_EQ(2, surface->MaskCapacity());
  EXPECT_EQ(255, surface->Mask()[0]);
  EXPECT_EQ(0, surface->Mask()[1]);
}

// ---------------------------------------------------------------------------------------------
// The container: writing

TEST(SkinImageWriter, ATwoByTwoPictureHasFourChunks)
{
  TImage image(2, 2, std::vector<TVYRPixel32>{Argb(255, 1, 2, 3), Argb(255, 4, 5, 6), Argb(255, 7, 8, 9), Argb(255, 1, 1, 1)});
  TByteVector bytes = image.Save();
  // 16 for the header, then 8 for each chunk header plus its data: 16 + 36 + 13 + 62 + 21 = 148.
  ASSERT_EQ(148u, bytes.size());
  EXPECT_EQ("VYRIMG32", TextAt(bytes, 0, 8));
  EXPECT_EQ(1, I32At(bytes, 8));
  EXPECT_EQ(4, I32At(bytes, 12));
  const std::pair<const char*, int32_t> chunks[] = {{"bits", 28}, {"draw", 5}, {"layt", 54}, {"ifam", 13}};
  size_t offset = 16;
  // Walks from chunk to chunk by their sizes, so a wrong size also shows as a wrong identifier in
  // the next round.
  for (const auto& [id, size] : chunks)
  {
    EXPECT_EQ(id, TextAt(bytes, offset, 4));
    EXPECT_EQ(size, I32At(bytes, offset + 4)) << id;
    offset += 8 + size;
  }
  // Opaque pixels: no alpha, premultiplied since the states were settled; width and height.
  EXPECT_EQ(2, I32At(bytes, 24));
  EXPECT_EQ(2, I32At(bytes, 28));
  EXPECT_EQ(2, I32At(bytes, 32));
  // "ifam": the opaque frame's state twice.
  EXPECT_EQ(2, I32At(bytes, 140));
  EXPECT_EQ(2, I32At(bytes, 144));
}

TEST(SkinImageWriter, PixelChunkByPictureSize)
{
  TImage big(16, 16, Noise(256));
  TByteVector bytes = big.Save();
  EXPECT_EQ("bitz", TextAt(bytes, 16, 4));
  // Packed data starts at 40, after the 16-byte header, 8 bytes of chunk header and 16 of flags,
  // sizes and packed length. 0x78 0x01 is the zlib header of the fastest level.
  EXPECT_EQ(0x78, bytes[40]);
  EXPECT_EQ(0x01, bytes[41]);
  // What remains of the file after the 40 bytes before the data and the three later chunks with
  // their headers must be the packed length.
  EXPECT_EQ(int32_t(bytes.size()) - 40 - 8 - 5 - 8 - 54 - 8 - 13, I32At(bytes, 36));

  TImage small(15, 15, Noise(225));
  EXPECT_EQ("bits", TextAt(small.Save(), 16, 4));

  TImage empty;
  TByteVector none = empty.Save();
  // A picture without pixels writes no pixel chunk, so the settings come first and the count drops
  // from 4 to 3.
  EXPECT_EQ(3, I32At(none, 12));
  EXPECT_EQ("draw", TextAt(none, 16, 4));
}

TEST(SkinImageWriter, APackedPictureIsPackedAgainUnlessItsStatesAreSettled)
{
  TImage source(32, 32, Noise(1024, 9, false));
  FSkinImageCompressionLevel = zcMax;
  // The level is shared by the whole program. The guard sets it back even when an assertion leaves
  // the test early, so later tests see the fastest level.
  TLeaveGuard fastest([] { FSkinImageCompressionLevel = zcFastest; });
  TByteVector packedAtMax = source.Save();
  ASSERT_EQ("bitz", TextAt(packedAtMax, 16, 4));
  // 0xDA as the second zlib byte marks the highest level, which makes it visible later whether
  // bytes were packed again.
  EXPECT_EQ(0xDA, packedAtMax[41]);
  FSkinImageCompressionLevel = zcFastest;

  // Read back, the frame states are settled from the pixels while writing: the pixels are
  // unpacked for that and packed again at the level of the time.
  TImage copy;
  copy.Load(packedAtMax);
  ASSERT_TRUE(copy->IsPacked());
  TByteVector written = copy.Save();
  ASSERT_EQ("bitz", TextAt(written, 16, 4));
  EXPECT_EQ(0x78, written[40]);
  EXPECT_EQ(0x01, written[41]);
  EXPECT_EQ(source.Save(), written);

  // A picture packed after its states were settled writes its packed bytes as they are.
  TImage settled(32, 32, Noise(1024, 9, false));
  // Settling the frame states and the alpha before packing leaves Save with nothing to compute
  // from the pixels, so it has no reason to unpack them.
  settled->CheckFramesInfo();
  settled->HasAlpha();
  FSkinImageCompressionLevel = zcMax;
  settled->Dormant();
  FSkinImageCompressionLevel = zcFastest;
  ASSERT_TRUE(settled->IsPacked());
  const TVYRSkinImageBitsStorage* storage = settled->PackedStorage();
  const TByteVector packed(storage->Data(), storage->Data() + storage->Size());
  written = settled.Save();
  EXPECT_TRUE(settled->IsPacked());
  EXPECT_EQ(int32_t(packed.size()), I32At(written, 36));
  // The bytes are those of the highest level although the level is the fastest by now, so they
  // were copied and not packed anew.
  EXPECT_EQ(packed, TByteVector(written.begin() + 40, written.begin() + 40 + packed.size()));
}

TEST(SkinImageWriter, SavedPicturesLoadBackEqual)
{
  TImage source(20, 10, Noise(200, 4, false));
  // The settings here differ from their defaults, so that one lost on the way makes the pictures
  // unequal.
  source->SetFrameCount(2);
  source->SetMargins(TRect(1, 2, 3, 1));
  source->SetContentOffsets(TRect(5, 6, 7, 8));
  source->SetTiledAreas(TVYRSkinImageTiledAreas::Create(1, 2, 5, 1));
  source->SetTiledAreasMode(tpmVertical);
  source->SetSizingMode(ismMargins);
  source->SetStretchMode(isCenter);
  source->SetHitTestMask(ihtmMask);
  source->SetHitTestMaskFrameIndex(1);
  source->SetAllowColoration(false);
  TImage copy;
  copy.Load(source.Save());
  // Both sides are brought to the same form first, unpacked and in the same alpha state, because
  // Equals compares the stored bytes.
  source->CheckUnpacked();
  copy->CheckUnpacked();
  copy->CheckBitsState(source->BitsState());
  EXPECT_TRUE(copy->Equals(source.I));

  // Through a file as well.
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  String file = String(folder) + L"skinimage-test.vyrimg";
  source->SaveToFile(file);
  TImage fromFile;
  fromFile->LoadFromFile(file);
  DeleteFileW(file.c_str());
  EXPECT_EQ(20, fromFile->Width());
  EXPECT_EQ(TRect(5, 6, 7, 8), fromFile->ContentOffsets());
}

TEST(SkinImageWriter, ImageFormatsAndBitmaps)
{
  TImage source(3, 2, std::vector<TVYRPixel32>{Argb(255, 255, 0, 0), Argb(128, 0, 255, 0), Argb(0, 0, 0, 0),
                          Argb(255, 1, 2, 3), Argb(255, 4, 5, 6), Argb(255, 7, 8, 9)});
  TFreeGuard<TVYRMemoryStream> png(New<TVYRMemoryStream>());
  // Given a format class, the picture is written as an ordinary image and not as a container.
  // Frames and margins do not travel with it.
  source->SaveToStream(png.Get(), TVYRImageFormatPNG::ClassRef());
  png->SetPosition(0);
  TImage fromPng;
  fromPng->LoadFromStream(png.Get());
  EXPECT_EQ(3, fromPng->Width());
  TVYRPixel32 p;
  ASSERT_TRUE(fromPng->GetPixel(0, 0, p));
  EXPECT_EQ(Argb(255, 255, 0, 0), p);

  // A bitmap without alpha: "BM" is read as a bitmap, magenta as the key.
  TImage opaque(2, 1, std::vector<TVYRPixel32>{Argb(255, 255, 0, 255), Argb(255, 9, 8, 7)});
  TFreeGuard<TVYRMemoryStream> bmp(New<TVYRMemoryStream>());
  opaque->SaveToStream(bmp.Get(), TVYRImageFormatBMP::ClassRef());
  TByteVector bytes = BytesOf(bmp.Get());
  ASSERT_GE(bytes.size(), 2u);
  // The two letters are what the reader goes by when it takes the stream for a bitmap.
  EXPECT_EQ("BM", TextAt(bytes, 0, 2));
  TImage fromBmp;
  fromBmp.Load(bytes);
  ASSERT_TRUE(fromBmp->GetPixel(0, 0, p));
  EXPECT_EQ(0u, p.Value());
  ASSERT_TRUE(fromBmp->GetPixel(1, 0, p));
  EXPECT_EQ(Argb(255, 9, 8, 7), p);
}

// ---------------------------------------------------------------------------------------------
// The container: reading

namespace
{
// A format of its own that descends from the bitmap format and writes a mark of its own.
class TTestBitmapDescendant : public TVYRImageFormatBMP
{
  VYR_IMAGE_FORMAT(TTestBitmapDescendant, TVYRImageFormatBMP)
  void Save(TStream* AStream, TVYRImage*) const override { AStream->WriteBuffer("OWN", 3); }
};
VYR_IMPLEMENT_IMAGE_FORMAT(TTestBitmapDescendant)
} // namespace

TEST(SkinImageWriter, OnlyTheBitmapFormatItselfGoesThroughAClassLibraryBitmap)
{
  GdipInit();
  TImage source(2, 2, Argb(255, 1, 2, 3));
  TFreeGuard<TVYRMemoryStream> stream(New<TVYRMemoryStream>());
  // A check by descent would take this class for the bitmap format and never call its Save. The
  // three letters in the stream show that its own Save ran.
  source->SaveToStream(stream.Get(), TTestBitmapDescendant::ClassRef());
  EXPECT_EQ(TByteVector({'O', 'W', 'N'}), BytesOf(stream.Get()));

  // Nothing at all for an empty picture.
  TImage empty;
  TFreeGuard<TVYRMemoryStream> none(New<TVYRMemoryStream>());
  empty->SaveToStream(none.Get(), TVYRImageFormatBMP::ClassRef());
  EXPECT_EQ(0, none->Size());
}

TEST(SkinImageReader, ShortAndUnknownStreams)
{
  TImage image(2, 2, Argb(255, 1, 1, 1));
  // Eleven bytes cannot hold a header. The load ends without an error, but the former 2 x 2
  // picture is gone.
  image.Load(TByteVector(11, 'V'));
  EXPECT_TRUE(image->Empty());

  // Version 2 is no container: the reader tries the picture formats, which refuse it.
  TByteWriter v2;
  v2.Header(1, "VYRIMG32", 2).Bits(1, 1, {Argb(255, 1, 2, 3)});
  EXPECT_THROW(image.Load(v2.B), Exception);
  EXPECT_TRUE(image->Empty());
}

TEST(SkinImageReader, UnknownChunksAreSkippedAndStatesComeFromTheChunks)
{
  TByteWriter bytes;
  // The reader has to step over the ten unknown bytes by the chunk's size to find the pixels. The
  // layout comes after them, so its two frames fit the width of 2.
  bytes.Header(4).Chunk("abcd", 10).Text("0123456789").Bits(2, 1, {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)}, 0)
      .Chunk("draw", 5).I32(4).U8(1).Layt(2);
  TImage image;
  image.Load(bytes.B);
  EXPECT_EQ(2, image->Width());
  EXPECT_EQ(isTile, image->StretchMode());
  EXPECT_EQ(ismTiledAreas, image->SizingMode());
  EXPECT_FALSE(image->AllowColoration());
  EXPECT_EQ(2, image->FrameCount());
  EXPECT_FALSE(image->HasAlpha());
}

TEST(SkinImageReader, FrameCountBeforeThePixelsIsOne)
{
  TByteWriter bytes;
  // The layout is read while the picture has no pixels, so its 8 frames are cut to 1, and the
  // pixels that follow do not bring them back. A writer must put the pixels first.
  bytes.Header(2).Layt(8).Bits(8, 1, std::vector<TVYRPixel32>(8, Argb(255, 1, 2, 3)));
  TImage image;
  image.Load(bytes.B);
  EXPECT_EQ(8, image->Width());
  EXPECT_EQ(1, image->FrameCount());
}

TEST(SkinImageReader, FrameInfoChunks)
{
  // Two mixed frames; states in the chunk say otherwise.
  std::vector<TVYRPixel32> pixels = {Argb(255, 1, 1, 1), Argb(10, 1, 1, 1), Argb(255, 1, 1, 1), Argb(10, 1, 1, 1)};
  // The caller owns the reader. A fresh one is made for each case because the states read from a
  // chunk stay in the picture.
  auto reader = [&] {
    TChunkReader* r = New<TChunkReader>();
    r->LoadFromBits(pixels.data(), 4, 1);
    r->SetFrameCount(2);
    return r;
  };
  // Exactly 5 + 4 x FrameCount bytes: the content states are the frame states.
  {
    TFreeGuard<TChunkReader> r(reader());
    TByteWriter ifam;
    // 5 + 2 x 4 = 13 bytes. The states contradict the mixed pixels on purpose: getting them back
    // proves that they were taken from the chunk and not computed.
    ifam.U8(1).I32(1).I32(0).I32(0xFF112233);
    r->Read(ifam.B, "ifam");
    EXPECT_EQ(ihtmMask, r->HitTestMask());
    EXPECT_EQ(1, r->HitTestMaskFrameIndex());
    EXPECT_EQ(0u, r->FrameInfo(0));
    EXPECT_EQ(0xFF112233u, r->FrameInfo(1));
    EXPECT_EQ(0u, r->ContentFrameInfo(0));
    EXPECT_EQ(0xFF112233u, r->ContentFrameInfo(1));
  }
  // With content states of their own.
  {
    TFreeGuard<TChunkReader> r(reader());
    TByteWriter ifam;
    // 5 + 4 x 4 = 21 bytes: two frame states of 2, then two content states of 0.
    ifam.U8(0).I32(0).I32(2).I32(2).I32(0).I32(0);
    r->Read(ifam.B, "ifam");
    EXPECT_EQ(2u, r->FrameInfo(1));
    EXPECT_EQ(0u, r->ContentFrameInfo(1));
  }
  // Too short for the frame count: the states are computed from the pixels.
  {
    TFreeGuard<TChunkReader> r(reader());
    TByteWriter ifam;
    // 9 bytes hold a single state for two frames. The chunk's states are dropped, and both frames
    // are found mixed from their pixels.
    ifam.U8(0).I32(0).I32(0);
    r->Read(ifam.B, "ifam");
    EXPECT_EQ(1u, r->FrameInfo(0));
    EXPECT_EQ(1u, r->ContentFrameInfo(1));
  }
}

TEST(SkinImageReader, ObsoleteLayouts)
{
  // Builds the older layout without chunks, where the fields follow each other in a fixed order.
  // AByteCount is the length claimed for the pixels. The two pixels written are always 8 bytes, so
  // another count or a negative width makes a bad file.
  auto obsolete = [](const char* AID, int32_t AByteCount, uint8_t AStretch, bool AWithOffsets, int32_t AWidth = 2) {
    TByteWriter bytes;
    bytes.Text(AID).I32(1).I32(AByteCount).U8(0).U8(1).I32(2).U8(1).I32(1).U8(0).Rect(1, 0, 0, 0).U8(AStretch)
        .Rect(0, 0, 0, 0).U8(0).I32(AWidth).I32(1);
    bytes.Pixels({Argb(255, 1, 2, 3), Argb(128, 4, 5, 6)});
    // This variant has two more bytes after the pixels, which the reader must pass over.
    if (std::strcmp(AID, "ZIQIMG32") == 0)
      bytes.U8(0xEE).U8(0xEE);
    if (AWithOffsets)
      bytes.Rect(1, 2, 3, 4);
    return bytes.B;
  };
  TImage image;
  image.Load(obsolete("ZiVudEza", 8, 3, true));
  EXPECT_EQ(isCenter, image->StretchMode());
  EXPECT_EQ(2, image->FrameCount());
  EXPECT_EQ(ihtmMask, image->HitTestMask());
  EXPECT_EQ(TRect(1, 0, 0, 0), image->Margins());
  EXPECT_EQ(TRect(1, 2, 3, 4), image->ContentOffsets());
  EXPECT_TRUE(image->HasAlpha());
  // The stretch byte depends on the identifier: under this one both 0 and 1 mean stretching, while
  // under the other 1 means tiling.
  for (uint8_t stretch : {0, 1})
  {
    image.Load(obsolete("ZiVudEza", 8, stretch, true));
    EXPECT_EQ(isStretch, image->StretchMode());
  }
  image.Load(obsolete("ZIQIMG32", 8, 1, false));
  EXPECT_EQ(isTile, image->StretchMode());
  // Without offsets at the end they are zero, and the values of the picture loaded before do not
  // survive.
  EXPECT_EQ(TRect(0, 0, 0, 0), image->ContentOffsets());
  TVYRPixel32 p;
  ASSERT_TRUE(image->GetPixel(0, 0, p));
  EXPECT_EQ(Argb(255, 1, 2, 3), p);

  // A pixel byte count beyond the pixels (or below zero) is refused, never written past them.
  for (int32_t count : {12, -4})
  {
    TImage bad;
    EXPECT_THROW(bad.Load(obsolete("ZIQIMG32", count, 1, true)), EVYRSkinImageException) << count;
    EXPECT_TRUE(bad->Empty());
  }
  TImage wide;
  EXPECT_THROW(wide.Load(obsolete("ZIQIMG32", 8, 1, true, -2)), EVYRSkinImageException);
}

TEST(SkinImageReader, ATruncatedChunkRaisesTheReadErrorAndListenersHearOnce)
{
  TByteWriter settings, pixels;
  // The layout chunk promises 54 bytes but the stream ends after 5, so the draw chunk is already
  // applied when the error comes.
  settings.Header(2).Chunk("draw", 5).I32(1).U8(1).Chunk("layt", 54).U8(1).I32(3);
  // Pixels the chunk holds but the stream does not.
  pixels.Header(1).Chunk("bits", 12 + 16).I32(1).I32(2).I32(2).Pixels({Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)});
  TImage source(16, 16, Noise(256, 3));
  const TByteVector saved = source.Save();
  ASSERT_EQ("bitz", TextAt(saved, 16, 4));
  const struct
  {
    const char* Name;
    TByteVector Bytes;
    TVYRStretchMode StretchMode; // what was read before the cut
  } cases[] = {
      {"settings, then a layout cut short", settings.B, isTile},
      {"plain pixels cut short", pixels.B, isStretch},
      {"packed pixels cut short", TByteVector(saved.begin(), saved.begin() + 40 + I32At(saved, 36) / 2), isStretch},
  };
  for (const auto& c : cases)
  {
    TImage image;
    TCounter counter;
    image->ListenerAdd(counter.Event());
    ExpectRaises<EReadError>([&] { image.Load(c.Bytes); }, L"Stream read error");
    // The failed load notifies once as well, because the picture has changed: its settings may be
    // new and its pixels are gone.
    EXPECT_EQ(1, counter.Count) << c.Name;
    EXPECT_EQ(c.StretchMode, image->StretchMode()) << c.Name;
    EXPECT_TRUE(image->Empty()) << c.Name;
    EXPECT_FALSE(image->IsPacked()) << c.Name;
  }
}

TEST(SkinImageReader, PackedPixelsReplacePackedPixelsOnly)
{
  TImage first(16, 16, Noise(256, 4)), second(32, 8, Noise(256, 5));
  const TByteVector a = first.Save(), b = second.Save();
  auto pixelChunk = [](const TByteVector& ABytes) {
    // The whole chunk with its header: from 16 to 24 plus the size stored at 20.
    return TByteVector(ABytes.begin() + 16, ABytes.begin() + 24 + I32At(ABytes, 20));
  };
  ASSERT_EQ("bitz", TextAt(a, 16, 4));
  ASSERT_EQ("bitz", TextAt(b, 16, 4));

  // A second packed chunk replaces the first.
  TByteWriter twice;
  twice.Header(2).Raw(pixelChunk(a)).Raw(pixelChunk(b));
  TImage image;
  image.Load(twice.B);
  EXPECT_EQ(32, image->Width());
  EXPECT_EQ(8, image->Height());
  // Saving may have left the two in different alpha states, so both are brought to the same one
  // before the bytes are compared. The opaque noise makes this lossless.
  second->CheckBitsState(ibsUnpremultiplied);
  image->CheckBitsState(ibsUnpremultiplied);
  image->CheckUnpacked();
  second->CheckUnpacked();
  EXPECT_EQ(0, std::memcmp(second->Bits(), image->Bits(), 256 * 4));

  // Packed pixels after plain ones are refused.
  TByteWriter mixed;
  mixed.Header(2).Bits(2, 1, {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)}).Raw(pixelChunk(a));
  TImage refused;
  ExpectRaises<EVYRSkinImageException>([&] { refused.Load(mixed.B); }, L"InvalidState");
  // The plain pixels read before the refused chunk stay in the picture.
  EXPECT_EQ(2, refused->Width());
  EXPECT_FALSE(refused->IsPacked());
}

TEST(SkinImageReader, FramesFitThePictureWhateverTheFileClaims)
{
  // A picture 2^26 pixels wide and 0 high claiming 2^31 - 1 frames (98 bytes), the same with its
  // pixels packed, and a 16 x 1 strip claiming as many: one frame for the pictures without pixels,
  // sixteen for the strip, and no tables for frames that are not there.
  const TByteVector packedNothing = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  TByteWriter plain, packed, strip;
  // The width is 2^26 with no rows. If the frames were limited by the width alone, a table of
  // 4-byte states would take 256 MB, far above the 32 MB allowed below.
  plain.Header(2).Chunk("bits", 12).I32(3).I32(1 << 26).I32(0).Layt(INT32_MAX);
  packed.Header(2).Chunk("bitz", 16 + 8).I32(3).I32(1 << 26).I32(0).I32(8).Raw(packedNothing).Layt(INT32_MAX);
  strip.Header(2).Bits(16, 1, Noise(16, 6)).Layt(INT32_MAX);
  // 16 for the header, 8 + 12 for the pixel chunk and 8 + 54 for the layout.
  ASSERT_EQ(98u, plain.B.size());
  const struct
  {
    const char* Name;
    const TByteVector& Bytes;
    int32_t Frames;
  } cases[] = {{"plain", plain.B, 1}, {"packed", packed.B, 1}, {"strip", strip.B, 16}};
  for (const auto& c : cases)
  {
    PROCESS_MEMORY_COUNTERS before{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    TImage image;
    image.Load(c.Bytes);
    EXPECT_EQ(c.Frames, image->FrameCount()) << c.Name;
    // Asking for the states makes the picture build its tables, which would be the large
    // allocation.
    for (int32_t i = 0; i < image->FrameCount(); ++i)
      image->FrameInfo(i);
    PROCESS_MEMORY_COUNTERS after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
    // The peak can only grow during the life of the process, so the difference is what this load
    // added to it.
    EXPECT_LT(after.PeakPagefileUsage - before.PeakPagefileUsage, SIZE_T(32) << 20) << c.Name;
  }
}

TEST(SkinImageReader, PixelChunksWithImpossibleSizesAreRefused)
{
  struct TCase
  {
    const char* Name;
    TByteVector Bytes;
  };
  // The chunk always carries 4 pixels, and the 28 the cases pass is 12 + 16. The sizes are wrong,
  // not the length of the chunk.
  auto bits = [](int32_t W, int32_t H, int32_t ASize) {
    TByteWriter b;
    b.Header(1).Chunk("bits", ASize).I32(0).I32(W).I32(H).Pixels(std::vector<TVYRPixel32>(4, Argb(255, 1, 1, 1)));
    return b.B;
  };
  auto bitz = [](int32_t W, int32_t H, int32_t APacked) {
    TByteWriter b;
    b.Header(1).Chunk("bitz", 16 + 8).I32(0).I32(W).I32(H).I32(APacked).I32(0x01780000).I32(0);
    return b.B;
  };
  // 65536 x 65536 is 2^32 and becomes 0 in 32 bits. 40000 x 20000 x 4 is 3.2 billion, past the
  // signed range. 3 x 2 needs 24 bytes where 16 are there. 16000 x 16000 x 4 is about a billion
  // bytes, which 8 packed bytes cannot yield, as deflate expands about a thousandfold at most.
  const TCase cases[] = {
      {"negative width", bits(-2, 2, 28)},
      {"negative both", bits(-2, -2, 28)},
      {"wrapped product", bits(65536, 65536, 28)},
      {"too many bytes", bits(40000, 20000, 28)},
      {"more pixels than the chunk", bits(3, 2, 28)},
      {"packed negative height", bitz(2, -2, 8)},
      {"packed size past the chunk", bitz(16, 16, 9)},
      {"packed size past the stream", bitz(16, 16, 0x7FFFFFF0)},
      {"packed bytes far too few", bitz(16000, 16000, 8)},
  };
  for (const TCase& c : cases)
  {
    // Starts with pixels, so that being empty afterwards shows the old picture was dropped and not
    // kept beside the error.
    TImage image(2, 2, Argb(255, 1, 1, 1));
    try
    {
      image.Load(c.Bytes);
      ADD_FAILURE() << c.Name << ": no error";
    }
    catch (const EVYRSkinImageException& e)
    {
      std::string message = StringToUTF8(e.Message());
      // The message has to name the chunk at fault in quotes, by the identifier that stands at
      // offset 16.
      EXPECT_NE(std::string::npos, message.find(std::string("\"") + TextAt(c.Bytes, 16, 4) + "\"")) << c.Name << ": " << message;
    }
    EXPECT_TRUE(image->Empty()) << c.Name;
    EXPECT_FALSE(image->IsPacked()) << c.Name;
  }
}

TEST(SkinImageReader, CorruptPackedPixelsRaiseAtFirstUse)
{
  TImage source(16, 16, Noise(256, 21));
  TByteVector bytes = source.Save();
  TByteVector flipped = bytes;
  // Offsets 50 to 69 lie inside the packed data, past its zlib header at 40. The sizes stay right,
  // so loading succeeds and the damage shows when the pixels are unpacked.
  for (size_t i = 50; i < 70; ++i)
    flipped[i] ^= 0x5A;
  TImage image;
  image.Load(flipped);
  ASSERT_TRUE(image->IsPacked());
  TVYRPixel32 p;
  // Either error is right: the inflater may stop at the bad bytes, or it may finish with a result
  // that does not fit the picture.
  try
  {
    image->GetPixel(0, 0, p);
    ADD_FAILURE() << "no error";
  }
  catch (const EZLibDecompressError& e)
  {
    EXPECT_EQ("data error", StringToUTF8(e.Message()));
  }
  catch (const EVYRSkinImageException& e)
  {
    EXPECT_EQ("Dormant data has been corrupted", StringToUTF8(e.Message()));
  }
  // A stream cut short inflates too few bytes.
  TImage cut;
  TByteVector shortened = bytes;
  const int32_t packed = I32At(bytes, 36);
  shortened.erase(shortened.begin() + 40 + packed - 10, shortened.begin() + 40 + packed);
  auto setI32 = [&](size_t AOffset, int32_t AValue) { std::memcpy(shortened.data() + AOffset, &AValue, 4); };
  // Both lengths are reduced by the same 10 bytes, the packed length at 36 and the chunk size at
  // 20. The container is consistent again, and the loss is found when inflating.
  setI32(36, packed - 10);
  setI32(20, I32At(bytes, 20) - 10);
  cut.Load(shortened);
  ExpectRaises<EVYRSkinImageException>([&] { cut->CheckUnpacked(); }, L"Dormant data has been corrupted");
  ExpectRaises<EZLibDecompressError>([] { EZLibDecompressError::Check(-3); }, L"data error");
  // With true as second argument the code is handed back instead of raised, so the caller can deal
  // with it.
  EXPECT_EQ(-5, EZLibCompressError::Check(-5, true)); // zlib's buffer error
}

TEST(SkinImageReader, DamagedContainersLoadOrRaiseClearly)
{
  TImage source(16, 16, Noise(256, 33, false));
  source->SetFrameCount(2);
  const TByteVector valid = source.Save();
  auto tryLoad = [](const TByteVector& ABytes, const std::string& AWhat) {
    TImage image;
    try
    {
      image.Load(ABytes);
      TVYRPixel32 p;
      // Loading alone leaves packed pixels untouched. Reading a pixel, a frame state and drawing
      // make the damaged data go through the unpacking and rendering as well.
      image->GetPixel(1, 1, p);
      image->FrameInfo(0);
      TSurface surface(4, 4);
      image->Draw(surface->Canvas(), TRect(0, 0, 4, 4), 0);
    }
    catch (const Exception& e)
    {
      // A clear error, unless the reader tried to allocate what the damaged bytes claim.
      if (e.InheritsFrom(ENotEnoughGraphicResources::StaticClass()) || e.InheritsFrom(EOutOfMemory::StaticClass()))
        ADD_FAILURE() << AWhat << ": " << StringToUTF8(e.ClassName()) << ": " << StringToUTF8(e.Message());
    }
  };
  // Cuts the container at every length short of the whole, the empty stream included.
  for (size_t length = 0; length < valid.size(); ++length)
    tryLoad(TByteVector(valid.begin(), valid.begin() + length), "cut at " + std::to_string(length));
  // Header, chunk count, the pixel chunk's header, flags, sizes and packed size.
  for (size_t offset = 0; offset < 40; ++offset)
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)})
    {
      // A fresh copy for each value, so one byte is wrong at a time. In the top byte of a size
      // 0x7F makes a huge number, while 0x80 and 0xFF make it negative.
      TByteVector damaged = valid;
      damaged[offset] = value;
      tryLoad(damaged, "byte " + std::to_string(offset) + " = " + std::to_string(value));
    }
  // The sizes of the other chunks.
  size_t offset = 16 + 8 + size_t(I32At(valid, 20));
  while (offset + 8 <= valid.size())
  {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)})
      for (size_t i = 4; i < 8; ++i)
      {
        TByteVector damaged = valid;
        damaged[offset + i] = value;
        tryLoad(damaged, "chunk at " + std::to_string(offset) + " byte " + std::to_string(i));
      }
    // The step uses the undamaged container, so the walk still finds the following chunk.
    offset += 8 + size_t(I32At(valid, offset + 4));
  }
}
