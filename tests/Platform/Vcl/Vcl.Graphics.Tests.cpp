/*
 * Exercises the graphics unit through its public interface: colour and charset names, shared GDI
 * handles of fonts, brushes and pens, drawing on bitmap canvases, and the reading and writing of
 * BMP and ICO data. Small helpers build files byte by byte in memory, so a test can spoil one
 * chosen field or compare a saved file with its source byte for byte. NewStream, StreamBytes,
 * NewBitmap32 and PixelAt carry data between those byte vectors and the objects under test.
 * Objects are mostly held by TFreeGuard, because the test build also counts objects that are left
 * over. Several expected values depend on GDI itself, so the tests need a working Windows GDI.
 */
#include "TestUtils.h"
#include "Vcl.Graphics.h"
#include "System.TypInfo.h"

#include <cstring>
#include <functional>

TEST(ColorIdents, NamesAndValuesBothWays)
{
  // Red sits in the lowest byte of a TColor, so clRed is 0x0000FF and blue would be 0xFF0000. The
  // entries with 0xFF in the top byte are cast because those literals are unsigned and exceed the
  // positive range of a 32-bit signed integer.
  struct TCase
  {
    const wchar_t* Name;
    TColor Value;
  } cases[] = {{L"clRed", 0x0000FF}, {L"clBlack", 0}, {L"clWhite", 0xFFFFFF}, {L"clFuchsia", 0xFF00FF},
      {L"clBtnFace", TColor(0xFF00000F)}, {L"clWindowText", TColor(0xFF000008)}, {L"clNone", 0x1FFFFFFF},
      {L"clDefault", 0x20000000}, {L"clSilver", 0xC0C0C0}, {L"clMenuBar", TColor(0xFF00001E)}};
  for (const TCase& c : cases)
  {
    // Starts at a value that no case expects, so a lookup that returned true without storing a
    // result would fail the comparison that follows.
    int32_t value = 12345;
    EXPECT_TRUE(IdentToColor(c.Name, value)) << U8(c.Name);
    EXPECT_EQ(c.Value, value) << U8(c.Name);
    String name;
    EXPECT_TRUE(ColorToIdent(c.Value, name)) << U8(c.Name);
    EXPECT_EQ(U8(c.Name), U8(name));
  }
  // Case is ignored; a second name of a value (clLtGray) reads but is not written.
  int32_t value = 0;
  EXPECT_TRUE(IdentToColor(L"CLLTGRAY", value));
  EXPECT_EQ(clSilver, value);
}

namespace
{
// A minimal persistent class with one published property. Declaring Color with the colour type
// info is what lets the property functions accept and return names such as clRed instead of plain
// numbers.
class TColoredThing : public TPersistent
{
  VYR_CLASS(TColoredThing, TPersistent)
public:
  TColor Color() const { return FColor; }
  void SetColor(TColor AValue) { FColor = AValue; }

  VYR_PUBLISHED_INLINE_BEGIN(TColoredThing)
    VYR_PROPERTY(Color).Type(&TypeInfoTColor),
  VYR_PUBLISHED_INLINE_END

private:
  TColor FColor = clBlack;
};
VYR_IMPLEMENT_CLASS(TColoredThing, TPersistent)
} // namespace

TEST(ColorIdents, ColourPropertiesReadAndWriteTheNames)
{
  TColoredThing* thing = New<TColoredThing>();
  TFreeGuard<TColoredThing> guard(thing);
  // The text passes through the property's type info and reaches SetColor as a number; reading it
  // back turns the number into the name again.
  SetPropValue(thing, L"Color", Variant(L"clRed"));
  EXPECT_EQ(clRed, thing->Color());
  EXPECT_EQ(Variant(L"clRed"), GetPropValue(thing, L"Color"));
  // A value without a name stays a number.
  thing->SetColor(0x123456);
  EXPECT_EQ(Variant(0x123456), GetPropValue(thing, L"Color"));
}

TEST(ColorIdents, OtherTextsAndValuesAreNotColours)
{
  int32_t value = 7;
  // Matching is on the whole identifier: the empty text, a missing prefix, a trailing space, the
  // bare prefix and a hexadecimal number all fail. One variable serves all five calls, so the
  // check for 7 afterwards proves that none of them wrote to it.
  for (const wchar_t* text : {L"", L"Red", L"clRed ", L"cl", L"0x0000FF"})
    EXPECT_FALSE(IdentToColor(text, value)) << U8(text);
  EXPECT_EQ(7, value);
  String name = L"kept";
  EXPECT_FALSE(ColorToIdent(0x123456, name));
  EXPECT_EQ("kept", U8(name));
  int count = 0;
  // Searching backwards from position 0 can match at position 0 and nowhere else, so a result of 0
  // means that the name starts with "cl".
  GetColorValues([&](const String& AIdent) {
    ++count;
    EXPECT_EQ(0u, AIdent.rfind(L"cl", 0)) << U8(AIdent);
  });
  EXPECT_GE(count, 50);
}

// ---------------------------------------------------------------------------------------------
// Fonts, brushes and pens

namespace
{
// GetObjectType returns 0 for a handle that GDI no longer knows, which lets the tests see when a
// shared handle has really been deleted.
bool IsLiveGdiObject(HGDIOBJ AHandle)
{
  return GetObjectType(AHandle) != 0;
}
} // namespace

// Follows one handle from its first sharing to its deletion. Handles are shared by equal font
// properties, so a change to one font must neither alter nor delete the handle that another font
// still uses.
TEST(FontHandles, EqualFontsShareOneHandleAndAChangeGivesANewOne)
{
  TFont* a = New<TFont>();
  TFreeGuard<TFont> guardA(a);
  TFont* b = New<TFont>();
  TFreeGuard<TFont> guardB(b);
  a->SetName(L"Tahoma");
  b->SetName(L"Tahoma");
  a->SetStyle({fsBold});
  b->SetStyle({fsBold});
  HFONT shared = a->Handle();
  EXPECT_EQ(shared, b->Handle());

  int changes = 0;
  // Attached after the name and style are set, so the count covers SetSize alone.
  b->SetOnChange([&](TObject*) { ++changes; });
  b->SetSize(20);
  EXPECT_EQ(1, changes);
  HFONT own = b->Handle();
  EXPECT_NE(shared, own);
  EXPECT_EQ(shared, a->Handle());
  EXPECT_TRUE(IsLiveGdiObject(shared));
  LOGFONTW font = {};
  // Asks GDI what the new handle holds, which proves that the changed size reached the font object
  // and that the bold style survived the change.
  ASSERT_TRUE(GetObjectW(own, sizeof(font), &font));
  EXPECT_EQ(b->Height(), font.lfHeight);
  EXPECT_EQ(FW_BOLD, font.lfWeight);

  // Changing back shares the first handle again; the second one goes with its last user.
  b->SetSize(a->Size());
  EXPECT_EQ(shared, b->Handle());
  EXPECT_FALSE(IsLiveGdiObject(own));
  // The guard gives up the font first, because the explicit Free on the next line would otherwise
  // be followed by a second one at the end of the scope. With a gone, b still holds the shared
  // handle, so it has to stay alive until b is freed too.
  guardA.Release();
  a->Free();
  EXPECT_TRUE(IsLiveGdiObject(shared));
  guardB.Release();
  b->Free();
  EXPECT_FALSE(IsLiveGdiObject(shared));
}

TEST(FontHandles, PropertiesAssignAndResolution)
{
  TFreeGuard<TFont> a(New<TFont>());
  TFreeGuard<TFont> b(New<TFont>());
  // The resolution is set before the size so that the pixel height is known: 9 points at 96 pixels
  // per inch give -(9 * 96 / 72) = -12. The negative sign follows the GDI convention for character
  // height without internal leading.
  a->SetPixelsPerInch(96);
  a->SetSize(9);
  EXPECT_EQ(-12, a->Height());
  a->SetName(L"Liberation Sans");
  a->SetColor(clRed);
  a->SetStyle({fsItalic, fsUnderline});
  a->SetCharset(ANSI_CHARSET);
  a->SetPitch(fpVariable);
  a->SetOrientation(900);
  a->SetQuality(fqAntialiased);

  // Assign at another resolution keeps the point size; one change event for the whole copy.
  b->SetPixelsPerInch(144);
  int changes = 0;
  // Attached after SetPixelsPerInch, so that call cannot add to the count and the single event
  // belongs to Assign.
  b->SetOnChange([&](TObject*) { ++changes; });
  b->Assign(a.Get());
  EXPECT_EQ(1, changes);
  EXPECT_EQ(9, b->Size());
  // The point size is kept and the height is recomputed for the target's own resolution: -(9 * 144
  // / 72) = -18. The resolution itself is not copied.
  EXPECT_EQ(-18, b->Height());
  EXPECT_EQ(144, b->PixelsPerInch());
  EXPECT_EQ("Liberation Sans", U8(b->Name()));
  EXPECT_EQ(clRed, b->Color());
  EXPECT_TRUE(b->Style() == TFontStyles({fsItalic, fsUnderline}));
  EXPECT_EQ(ANSI_CHARSET, b->Charset());
  EXPECT_EQ(fpVariable, b->Pitch());
  EXPECT_EQ(900, b->Orientation());
  EXPECT_EQ(fqAntialiased, b->Quality());

  // At the same resolution the copy shares the handle; a font read from a handle matches.
  TFreeGuard<TFont> c(New<TFont>());
  c->SetPixelsPerInch(96);
  c->Assign(a.Get());
  EXPECT_EQ(a->Handle(), c->Handle());
  TFreeGuard<TFont> d(New<TFont>());
  // The properties are read back out of the GDI font. They must reproduce the original closely
  // enough that asking d for its handle finds the same shared one again.
  d->SetHandle(a->Handle());
  EXPECT_EQ(a->Height(), d->Height());
  EXPECT_EQ("Liberation Sans", U8(d->Name()));
  EXPECT_TRUE(d->Style() == TFontStyles({fsItalic, fsUnderline}));
  EXPECT_EQ(a->Handle(), d->Handle());
  TFreeGuard<TBrush> brush(New<TBrush>());
  // Assigning between unrelated classes raises an error that names both classes, the source first.
  ExpectRaises<EConvertError>([&] { a->Assign(brush.Get()); }, L"Cannot assign a TBrush to a TFont");
}

namespace
{
// The names streaming writes for an object: published and stored, and not at the default.
std::vector<std::string> WrittenProperties(TObject* AObject)
{
  std::vector<std::string> names;
  // Names are collected in the order in which GetPropInfos yields them, so the expected lists
  // check that order as well. This is why Quality comes after Style in them.
  for (PPropInfo p : GetPropInfos(AObject->ClassType()))
    if (IsStoredProp(AObject, p) && !IsDefaultPropValue(AObject, p))
      names.push_back(U8(p->PropName()));
  return names;
}
} // namespace

TEST(GraphicsProperties, FontsBrushesAndPensPublishWhatFormsStore)
{
  TFreeGuard<TFont> font(New<TFont>());
  using TNames = std::vector<std::string>;
  // A font is written whole but for its size (which follows from the height) and the
  // properties still at their defaults.
  EXPECT_EQ((TNames{"Charset", "Color", "Height", "Name", "Style"}), WrittenProperties(font.Get()));
  // Size is published and can be found by name, though it is missing from the written list above;
  // leaving it out of the stored properties does not hide it from the property functions.
  EXPECT_NE(nullptr, GetPropInfo(font.Get(), L"Size"));
  // These three were absent from the first list because they were at their defaults. Moving each
  // one away from its default must add its name and change nothing else in the list.
  font->SetOrientation(900);
  font->SetPitch(fpFixed);
  font->SetQuality(fqClearType);
  EXPECT_EQ((TNames{"Charset", "Color", "Height", "Name", "Orientation", "Pitch", "Style", "Quality"}),
      WrittenProperties(font.Get()));

  // Values as streaming reads and writes them: colour and charset names, enumeration names, sets.
  EXPECT_EQ(Variant(L"clWindowText"), GetPropValue(font.Get(), L"Color"));
  EXPECT_EQ(Variant(L"DEFAULT_CHARSET"), GetPropValue(font.Get(), L"Charset"));
  SetPropValue(font.Get(), L"Charset", Variant(L"RUSSIAN_CHARSET"));
  EXPECT_EQ(RUSSIAN_CHARSET, font->Charset());
  // A charset may also be given as number text. 186 has a name, so reading the property back gives
  // the name and not the number.
  SetPropValue(font.Get(), L"Charset", Variant(L"186"));
  EXPECT_EQ(Variant(L"BALTIC_CHARSET"), GetPropValue(font.Get(), L"Charset"));
  SetPropValue(font.Get(), L"Color", Variant(L"clRed"));
  SetPropValue(font.Get(), L"Name", Variant(L"Liberation Sans"));
  SetPropValue(font.Get(), L"Height", Variant(-14));
  SetPropValue(font.Get(), L"Pitch", Variant(L"fpVariable"));
  // The set text is accepted without brackets here, while the true passed to GetSetProp further
  // down asks for them in the result.
  SetSetProp(font.Get(), GetPropInfo(font.Get(), L"Style"), L"fsBold,fsUnderline");
  EXPECT_EQ(clRed, font->Color());
  EXPECT_EQ("Liberation Sans", U8(font->Name()));
  EXPECT_EQ(-14, font->Height());
  EXPECT_EQ(fpVariable, font->Pitch());
  EXPECT_TRUE(font->Style() == TFontStyles({fsBold, fsUnderline}));
  EXPECT_EQ("[fsBold,fsUnderline]", U8(GetSetProp(font.Get(), GetPropInfo(font.Get(), L"Style"), true)));
  // The quality was set before the writes by name, so this also shows that those writes left it
  // alone.
  EXPECT_EQ(Variant(L"fqClearType"), GetPropValue(font.Get(), L"Quality"));

  TFreeGuard<TBrush> brush(New<TBrush>());
  // A new brush, like the new pen below, has each property at its default and so writes nothing at
  // all. A font differs in this: it writes five properties even when new.
  EXPECT_TRUE(WrittenProperties(brush.Get()).empty());
  brush->SetColor(clBtnFace);
  brush->SetStyle(bsCross);
  EXPECT_EQ((TNames{"Color", "Style"}), WrittenProperties(brush.Get()));
  EXPECT_EQ(Variant(L"clBtnFace"), GetPropValue(brush.Get(), L"Color"));
  EXPECT_EQ(Variant(L"bsCross"), GetPropValue(brush.Get(), L"Style"));

  TFreeGuard<TPen> pen(New<TPen>());
  EXPECT_TRUE(WrittenProperties(pen.Get()).empty());
  // Each value goes in as a Variant, the way streamed data would supply it: a number for the width
  // and names for the enumerations and the colour. The checks through the getters show that the
  // names became the right values.
  SetPropValue(pen.Get(), L"Width", Variant(3));
  SetPropValue(pen.Get(), L"Mode", Variant(L"pmXor"));
  SetPropValue(pen.Get(), L"Style", Variant(L"psDot"));
  SetPropValue(pen.Get(), L"Color", Variant(L"clBlue"));
  EXPECT_EQ((TNames{"Color", "Mode", "Style", "Width"}), WrittenProperties(pen.Get()));
  EXPECT_EQ(3, pen->Width());
  EXPECT_EQ(pmXor, pen->Mode());
  EXPECT_EQ(psDot, pen->Style());
  EXPECT_EQ(clBlue, pen->Color());
}

TEST(GraphicsProperties, CharsetNames)
{
  // The lookup ignores case, and a failed one must leave the output as it was: after the unknown
  // UTF8_CHARSET the variable still holds OEM_CHARSET from the call before. The reverse lookup is
  // held to the same rule with 3, a value that has no name.
  int32_t value = -1;
  EXPECT_TRUE(IdentToCharset(L"oem_charset", value));
  EXPECT_EQ(OEM_CHARSET, value);
  EXPECT_FALSE(IdentToCharset(L"UTF8_CHARSET", value));
  EXPECT_EQ(OEM_CHARSET, value);
  String name = L"kept";
  EXPECT_TRUE(CharsetToIdent(ANSI_CHARSET, name));
  EXPECT_EQ("ANSI_CHARSET", U8(name));
  EXPECT_FALSE(CharsetToIdent(3, name));
  EXPECT_EQ("ANSI_CHARSET", U8(name));
}

TEST(BrushesAndPens, HandlesAndSharing)
{
  TFreeGuard<TBrush> a(New<TBrush>());
  TFreeGuard<TBrush> b(New<TBrush>());
  EXPECT_EQ(clWhite, a->Color());
  a->SetColor(clRed);
  b->SetColor(clRed);
  // Two separate brushes with equal properties return the same handle, just as equal fonts do.
  EXPECT_EQ(a->Handle(), b->Handle());
  LOGBRUSH brush = {};
  ASSERT_TRUE(GetObjectW(a->Handle(), sizeof(brush), &brush));
  EXPECT_EQ(BS_SOLID, brush.lbStyle);
  EXPECT_EQ(RGB(255, 0, 0), brush.lbColor);
  // Changing b moves it to a handle of its own. The hatch pattern is read back from GDI, since the
  // handle is what drawing will use.
  b->SetStyle(bsCross);
  ASSERT_TRUE(GetObjectW(b->Handle(), sizeof(brush), &brush));
  EXPECT_EQ(BS_HATCHED, brush.lbStyle);
  EXPECT_EQ(HS_CROSS, static_cast<int>(brush.lbHatch));
  b->SetStyle(bsClear);
  // A clear brush uses the stock null brush of GDI. Stock objects belong to the system, so this
  // handle is compared with GetStockObject instead of being checked for deletion.
  EXPECT_EQ(GetStockObject(NULL_BRUSH), b->Handle());
  // A colour makes a clear brush solid again.
  b->SetColor(clBlue);
  EXPECT_EQ(bsSolid, b->Style());

  TFreeGuard<TPen> p(New<TPen>());
  TFreeGuard<TPen> q(New<TPen>());
  p->SetWidth(3);
  p->SetColor(clLime);
  p->SetMode(pmXor);
  q->Assign(p.Get());
  EXPECT_EQ(p->Handle(), q->Handle());
  // LOGPEN has no field for the drawing mode, so whether Assign copied it can be checked on the
  // pen object but not through the handle.
  EXPECT_EQ(pmXor, q->Mode());
  LOGPEN pen = {};
  ASSERT_TRUE(GetObjectW(q->Handle(), sizeof(pen), &pen));
  // GDI keeps the pen width in the x member of a point and ignores y.
  EXPECT_EQ(3, pen.lopnWidth.x);
  EXPECT_EQ(RGB(0, 255, 0), pen.lopnColor);
}

// ---------------------------------------------------------------------------------------------
// Canvases and bitmaps

namespace
{
// Reads one pixel straight from the row memory, so the bitmap must be pf32bit and X must lie
// inside the row; X is not checked here. The value reads as 0xAARRGGBB, with red and blue the
// other way round from a TColor: clRed appears as 0xFF0000. Callers mask with 0xFFFFFF after GDI
// drawing, because GDI does not maintain the alpha byte.
uint32_t PixelAt(TBitmap* ABitmap, int32_t X, int32_t Y)
{
  return static_cast<uint32_t*>(ABitmap->ScanLine(Y))[X];
}

// Returns a new 32-bit bitmap that the caller owns, which is why the calls are wrapped in a
// TFreeGuard. PixelAt relies on the format set here.
TBitmap* NewBitmap32(int32_t AWidth, int32_t AHeight)
{
  TBitmap* bitmap = New<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(AWidth, AHeight);
  return bitmap;
}
} // namespace

TEST(Canvases, FillsFramesAndPolygons)
{
  TFreeGuard<TBitmap> bitmap(NewBitmap32(20, 10));
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clRed);
  canvas->FillRect(TRect(0, 0, 20, 10));
  // The right and bottom edges of a rectangle are exclusive, so (19, 9) is the last pixel that a
  // fill of 20 x 10 must reach.
  EXPECT_EQ(0xFF0000u, PixelAt(bitmap.Get(), 19, 9) & 0xFFFFFF);
  canvas->Brush()->SetColor(clBlue);
  // The frame is drawn with the brush and not the pen, and is one pixel wide: column 0 turns blue
  // while column 1 keeps the red fill.
  canvas->FrameRect(TRect(0, 0, 20, 10));
  EXPECT_EQ(0x0000FFu, PixelAt(bitmap.Get(), 0, 5) & 0xFFFFFF);
  EXPECT_EQ(0xFF0000u, PixelAt(bitmap.Get(), 1, 5) & 0xFFFFFF);
  // Pen and brush get the same colour so that outline and interior cannot be told apart and the
  // probes need not avoid the border.
  canvas->Pen()->SetColor(clLime);
  canvas->Brush()->SetColor(clLime);
  // The slanted edge runs from (12, 2) to (2, 8). In row 4 it is at about x = 8.7, so (4, 4) lies
  // inside; in row 7 it is at about x = 3.7, so (15, 7) lies well outside and stays red.
  canvas->Polygon({TPoint(2, 2), TPoint(12, 2), TPoint(2, 8)});
  EXPECT_EQ(0x00FF00u, PixelAt(bitmap.Get(), 4, 4) & 0xFFFFFF);
  EXPECT_EQ(0xFF0000u, PixelAt(bitmap.Get(), 15, 7) & 0xFFFFFF);
  EXPECT_EQ(clLime, canvas->Pixels(4, 4));
  // Ten rows are numbered 0 to 9, so 10 is the first index out of range.
  ExpectRaises<EInvalidGraphicOperation>([&] { bitmap->ScanLine(10); }, L"Scan line index out of range");

  // A canvas without a device context refuses to draw.
  TFreeGuard<TCanvas> plain(New<TCanvas>());
  ExpectRaises<EInvalidOperation>([&] { plain->FillRect(TRect(0, 0, 1, 1)); }, L"Canvas does not allow drawing");
}

TEST(Canvases, TextBackgroundFollowsTheBrush)
{
  TFreeGuard<TBitmap> bitmap(NewBitmap32(60, 20));
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(TRect(0, 0, 60, 20));
  canvas->Font()->SetName(L"Tahoma");
  canvas->Font()->SetHeight(-11);
  canvas->Font()->SetColor(clBlack);
  // A solid brush paints the text cell in its colour.
  canvas->Brush()->SetColor(clYellow);
  canvas->TextOut(0, 0, L"ii");
  TSize extent = canvas->TextExtent(L"ii");
  EXPECT_GT(extent.cx, 0);
  // The lowest row of the cell lies below the baseline, where "ii" has no ink, so it shows the
  // background. Pixels returns a TColor, in which yellow is 0x00FFFF.
  EXPECT_EQ(0x00FFFFu, static_cast<uint32_t>(canvas->Pixels(0, extent.cy - 1)));
  // A clear brush leaves the background as it is; a changed font colour is selected again.
  canvas->Brush()->SetStyle(bsClear);
  // Colour and height change after text has already been drawn with the old font, so the canvas
  // has to notice both before the next TextOut.
  canvas->Font()->SetColor(clRed);
  canvas->Font()->SetHeight(-16);
  canvas->TextOut(30, 0, L"ii");
  EXPECT_EQ(clWhite, canvas->Pixels(30, canvas->TextHeight(L"ii") - 1));
  // One pixel of pure red is enough, and the loops stop at the first. Smoothed glyph edges mix red
  // with the white background and do not count as a match.
  bool red = false;
  for (int32_t y = 0; y < 20 && !red; ++y)
    for (int32_t x = 30; x < 60 && !red; ++x)
      red = canvas->Pixels(x, y) == clRed;
  EXPECT_TRUE(red);
}

TEST(Canvases, LockCount)
{
  TFreeGuard<TCanvas> canvas(New<TCanvas>());
  canvas->Lock();
  // The thread that holds the lock may take it again, and TryLock counts in the same way as Lock.
  // That makes two levels, which the two Unlock calls at the end take back.
  EXPECT_TRUE(canvas->TryLock());
  EXPECT_EQ(2, canvas->LockCount());
  bool other = true;
  // Another thread must be refused while this one holds the lock. The lambda captures nothing so
  // that it can serve as a thread procedure, and the canvas is passed to it as the argument.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* AArg) -> DWORD {
        auto* c = static_cast<TCanvas*>(AArg);
        bool got = c->TryLock();
        // If the lock were granted by mistake, the thread has to give it back before it ends, or
        // the failure would leave the canvas locked by a thread that is gone.
        if (got)
          c->Unlock();
        return got ? 1 : 0;
      },
      canvas.Get(), 0, nullptr);
  // The wait has no time limit, so the canvas cannot be freed while the thread still uses it.
  WaitForSingleObject(thread, INFINITE);
  // Starts at 1, which counts as "got the lock", so a failed query of the exit code makes the test
  // fail instead of pass.
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  other = code != 0;
  EXPECT_FALSE(other);
  canvas->Unlock();
  canvas->Unlock();
  EXPECT_EQ(0, canvas->LockCount());
}

TEST(Canvases, DrawBlendsAlphaAndStretches)
{
  TFreeGuard<TBitmap> source(NewBitmap32(2, 1));
  // Half-transparent red and fully transparent, straight alpha.
  uint32_t* row = static_cast<uint32_t*>(source->ScanLine(0));
  // Alpha 0x80 is 128 of 255. Over white, red stays at 255 and green becomes 255 * 127 / 255 =
  // 127, or 0x7F. The second pixel has alpha 0, so its red must leave no trace on the target.
  row[0] = 0x80FF0000;
  row[1] = 0x00FF0000;
  source->SetAlphaFormat(afDefined);
  TFreeGuard<TBitmap> target(NewBitmap32(4, 2));
  target->Canvas()->Brush()->SetColor(clWhite);
  target->Canvas()->FillRect(TRect(0, 0, 4, 2));
  target->Canvas()->Draw(0, 0, source.Get());
  uint32_t blended = PixelAt(target.Get(), 0, 0);
  // A difference of one step is allowed because blending may round either way.
  EXPECT_NEAR(0xFF, int((blended >> 16) & 0xFF), 1);
  EXPECT_NEAR(0x7F, int((blended >> 8) & 0xFF), 1);
  EXPECT_EQ(0xFFFFFFu, PixelAt(target.Get(), 1, 0) & 0xFFFFFF);
  // The source keeps its straight alpha.
  EXPECT_EQ(0x80FF0000u, PixelAt(source.Get(), 0, 0));

  // An opaque bitmap stretched over the whole target; CopyRect from its canvas.
  TFreeGuard<TBitmap> opaque(NewBitmap32(1, 1));
  opaque->Canvas()->Pixels(0, 0);
  opaque->Canvas()->SetPixels(0, 0, clBlue);
  // The source is a single pixel, so stretching has to repeat it over all 4 x 2 target pixels; (3,
  // 1) is the far corner.
  target->Canvas()->StretchDraw(TRect(0, 0, 4, 2), opaque.Get());
  EXPECT_EQ(0x0000FFu, PixelAt(target.Get(), 3, 1) & 0xFFFFFF);
  // The source turns red after the stretch, so new pixels differ from the blue already there.
  // CopyRect covers columns 2 and 3, which makes (3, 1) red and leaves (1, 1) blue.
  opaque->Canvas()->SetPixels(0, 0, clRed);
  target->Canvas()->CopyRect(TRect(2, 0, 4, 2), opaque->Canvas(), TRect(0, 0, 1, 1));
  EXPECT_EQ(0xFF0000u, PixelAt(target.Get(), 3, 1) & 0xFFFFFF);
  EXPECT_EQ(0x0000FFu, PixelAt(target.Get(), 1, 1) & 0xFFFFFF);
}

TEST(BitmapSize, ResizeKeepsPixelsAndFormats)
{
  TFreeGuard<TBitmap> bitmap(NewBitmap32(3, 3));
  static_cast<uint32_t*>(bitmap->ScanLine(1))[1] = 0x12345678;
  bitmap->SetSize(5, 4);
  EXPECT_EQ(5, bitmap->Width());
  EXPECT_EQ(4, bitmap->Height());
  EXPECT_EQ(0x12345678u, PixelAt(bitmap.Get(), 1, 1));
  // The area added by growing from 3 x 3 to 5 x 4 is filled with zero, alpha included.
  EXPECT_EQ(0u, PixelAt(bitmap.Get(), 4, 3));
  bitmap->SetPixelFormat(pf24bit);
  // Five pixels of three bytes are 15 bytes, and rows are padded to a multiple of four, which
  // gives 16.
  EXPECT_EQ(16, bitmap->RowStride());
  const uint8_t* row = static_cast<const uint8_t*>(bitmap->ScanLine(1));
  // Pixel 1 starts at byte 3 and is stored as blue, green, red. From 0x12345678 that gives 0x78,
  // 0x56 and 0x34; the alpha byte 0x12 is dropped with the conversion.
  EXPECT_EQ(0x78, row[3]);
  EXPECT_EQ(0x56, row[4]);
  EXPECT_EQ(0x34, row[5]);
  bitmap->SetSize(0, 4);
  EXPECT_TRUE(bitmap->Empty());

  // Premultiplying and back through the alpha format.
  TFreeGuard<TBitmap> alpha(NewBitmap32(1, 1));
  static_cast<uint32_t*>(alpha->ScanLine(0))[0] = 0x80FF4020;
  alpha->SetAlphaFormat(afDefined);
  alpha->SetAlphaFormat(afPremultiplied);
  // Each colour is scaled by 128 / 255: 0xFF becomes 0x80, 0x40 becomes 0x20 and 0x20 becomes
  // 0x10. The way back has to round to nearest: 0x20 * 255 / 128 is 63.75, and cutting it off
  // would give 0x3F instead of 0x40.
  EXPECT_EQ(0x80802010u, PixelAt(alpha.Get(), 0, 0));
  alpha->SetAlphaFormat(afDefined);
  EXPECT_EQ(0x80FF4020u, PixelAt(alpha.Get(), 0, 0));
}

// ---------------------------------------------------------------------------------------------
// BMP files

namespace
{
// Appends the value with its low byte first, the byte order of BMP and ICO files, whatever the
// machine's own order is.
void Put16(std::vector<uint8_t>& A, uint16_t V)
{
  A.push_back(V & 0xFF);
  A.push_back(V >> 8);
}

void Put32(std::vector<uint8_t>& A, uint32_t V)
{
  for (int i = 0; i < 4; ++i)
    A.push_back((V >> (8 * i)) & 0xFF);
}

// Overwrites four bytes in place, low byte first, without growing the vector, so AOffset + 3 must
// lie inside it. The damage cases use it to change one field of a finished file.
void Set32(std::vector<uint8_t>& A, size_t AOffset, uint32_t V)
{
  for (int i = 0; i < 4; ++i)
    A[AOffset + i] = (V >> (8 * i)) & 0xFF;
}

// A BMP file with the given header form (12, 40, 108 or 124 bytes), depth and row order; its
// pixel bytes count up from 1 (so every byte is told apart), its colour table likewise.
std::vector<uint8_t> MakeBmp(uint32_t AHeaderSize, int32_t AWidth, int32_t AHeight, uint16_t ABits, bool ATopDown,
    uint32_t AColorsUsed = 0)
{
  // The info header and colour table are collected first, because the file header in front of them
  // has to state the total size and the pixel offset.
  std::vector<uint8_t> header;
  Put32(header, AHeaderSize);
  // A colour table entry takes four bytes after the longer headers and three after the 12-byte
  // core header, which resets this below.
  size_t entry = 4;
  // The 108- and 124-byte headers contain the channel masks, so 32-bit pixels can be declared as
  // bit fields there. With a 40-byte header the masks would have to follow it, so that form stays
  // BI_RGB.
  uint32_t compression = ABits == 32 && AHeaderSize >= 108 ? BI_BITFIELDS : BI_RGB;
  // The core header stores width and height as 16-bit unsigned numbers and has no sign to mark the
  // row order, so ATopDown has no effect in this branch.
  if (AHeaderSize == 12)
  {
    Put16(header, uint16_t(AWidth));
    Put16(header, uint16_t(AHeight));
    Put16(header, 1);
    Put16(header, ABits);
    entry = 3;
  }
  else
  {
    Put32(header, uint32_t(AWidth));
    // A negative height marks a file whose first stored row is the top one.
    Put32(header, uint32_t(ATopDown ? -AHeight : AHeight));
    Put16(header, 1);
    Put16(header, ABits);
    Put32(header, compression);
    Put32(header, 0);
    Put32(header, 2835);
    Put32(header, 2835);
    Put32(header, AColorsUsed);
    Put32(header, 0);
    if (AHeaderSize >= 108)
    {
      // The masks are stored in the order red, green, blue, alpha; the rest of the longer header
      // is then filled with zeros up to its declared size.
      Put32(header, 0x00FF0000);
      Put32(header, 0x0000FF00);
      Put32(header, 0x000000FF);
      Put32(header, 0xFF000000);
      Put32(header, 0x73524742); // sRGB
      while (header.size() < AHeaderSize)
        header.push_back(0);
    }
  }
  // Depths above 8 bits get no table here. For the others a count of 0 means the full table, for
  // example 1 << 4 = 16 entries at 4 bits.
  size_t colors = ABits <= 8 ? (AColorsUsed ? AColorsUsed : size_t(1) << ABits) : 0;
  for (size_t i = 0; i < colors * entry; ++i)
    header.push_back(uint8_t(i * 7));
  // Rows are padded to whole 32-bit units: three pixels at 24 bits are 72 bits, and (72 + 31) / 32
  // * 4 gives 12 bytes.
  size_t stride = (size_t(AWidth) * ABits + 31) / 32 * 4;
  std::vector<uint8_t> file;
  // Written low byte first, this gives the letters B and M.
  Put16(file, 0x4D42);
  Put32(file, uint32_t(14 + header.size() + stride * AHeight));
  Put32(file, 0);
  Put32(file, uint32_t(14 + header.size()));
  file.insert(file.end(), header.begin(), header.end());
  // Row padding is numbered like the pixels instead of being zero, so a byte-equal round trip also
  // proves that the padding bytes are kept. The count wraps after 255.
  for (size_t i = 0; i < stride * AHeight; ++i)
    file.push_back(uint8_t(i + 1));
  return file;
}

// Returns a stream that the caller owns. It is rewound because writing leaves the position at the
// end, where a load would find nothing to read.
TMemoryStream* NewStream(const std::vector<uint8_t>& ABytes)
{
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Copies the whole content whatever the current position is, so it can be called straight after a
// save.
std::vector<uint8_t> StreamBytes(TMemoryStream* AStream)
{
  const uint8_t* p = static_cast<const uint8_t*>(AStream->Memory());
  return std::vector<uint8_t>(p, p + AStream->Size());
}
} // namespace

TEST(BitmapFiles, ReadAndWrittenByteEqual)
{
  // Pairs each header form and depth with the pixel format it must load as; 16 bits without masks
  // means five bits per colour, hence pf15bit. The core header cases are bottom-up because that
  // header cannot say otherwise.
  struct TCase
  {
    uint32_t HeaderSize;
    uint16_t Bits;
    bool TopDown;
    TPixelFormat Format;
  } cases[] = {{124, 32, false, pf32bit}, {124, 32, true, pf32bit}, {108, 32, false, pf32bit},
      {40, 32, true, pf32bit}, {40, 24, false, pf24bit}, {40, 16, true, pf15bit}, {40, 8, false, pf8bit},
      {40, 4, true, pf4bit}, {40, 1, false, pf1bit}, {12, 8, false, pf8bit}, {12, 24, false, pf24bit}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.HeaderSize << " " << c.Bits << (c.TopDown ? " top-down" : ""));
    std::vector<uint8_t> file = MakeBmp(c.HeaderSize, 3, 2, c.Bits, c.TopDown);
    TFreeGuard<TMemoryStream> in(NewStream(file));
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->LoadFromStream(in.Get());
    EXPECT_EQ(3, bitmap->Width());
    EXPECT_EQ(2, bitmap->Height());
    EXPECT_EQ(c.Format, bitmap->PixelFormat());
    // Row 0 is the top row: the first stored row of a top-down file, the last of the others.
    size_t offset = file.size() - 2 * size_t(bitmap->RowStride());
    if (!c.TopDown)
      offset += bitmap->RowStride();
    EXPECT_EQ(file[offset], static_cast<uint8_t*>(bitmap->ScanLine(0))[0]);
    TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
    bitmap->SaveToStream(out.Get());
    // Equality covers the header form, row order, colour table and padding, so a loaded bitmap has
    // to remember more than its pixels.
    EXPECT_TRUE(file == StreamBytes(out.Get()));
    if (c.Bits == 32)
    {
      // This holds for the 40-byte header as well, which has no alpha mask: the fourth byte of its
      // pixels is taken as alpha too.
      EXPECT_EQ(afDefined, bitmap->AlphaFormat());
    }
  }
}

TEST(BitmapFiles, WrittenAfterChangesAndCopies)
{
  // A changed size writes a plain bottom-up info header that reads back the same pixels.
  TFreeGuard<TBitmap> bitmap(NewBitmap32(2, 2));
  static_cast<uint32_t*>(bitmap->ScanLine(0))[1] = 0x11223344;
  TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
  bitmap->SaveToStream(out.Get());
  std::vector<uint8_t> bytes = StreamBytes(out.Get());
  // A file header of 14 bytes, an info header of 40 and 2 x 2 pixels of four bytes make 70 bytes.
  ASSERT_EQ(14u + 40 + 16, bytes.size());
  // Byte 10 is the low byte of the pixel offset, 14 + 40 = 54, so no colour table or masks stand
  // in between.
  EXPECT_EQ(54u, bytes[10]);
  out->SetPosition(0);
  TFreeGuard<TBitmap> back(New<TBitmap>());
  back->LoadFromStream(out.Get());
  EXPECT_EQ(0x11223344u, PixelAt(back.Get(), 1, 0));
  EXPECT_EQ(afDefined, back->AlphaFormat());

  // A copy of a bitmap read from a file is written with the file's header too.
  std::vector<uint8_t> file = MakeBmp(124, 2, 3, 32, false);
  TFreeGuard<TMemoryStream> in(NewStream(file));
  TFreeGuard<TBitmap> read(New<TBitmap>());
  read->LoadFromStream(in.Get());
  TFreeGuard<TBitmap> copy(New<TBitmap>());
  copy->Assign(read.Get());
  TFreeGuard<TMemoryStream> copied(New<TMemoryStream>());
  copy->SaveToStream(copied.Get());
  EXPECT_TRUE(file == StreamBytes(copied.Get()));
  // A changed size drops the stored header.
  read->SetSize(4, 3);
  // The stored header describes the old size and would be wrong for the new one. The copy keeps
  // its own, which shows that resizing the source does not reach into bitmaps assigned from it.
  EXPECT_EQ(nullptr, read->StoredInfoHeader());
  EXPECT_NE(nullptr, copy->StoredInfoHeader());
}

TEST(BitmapFiles, DamagedFilesAreRefused)
{
  // Each case changes a good file and names the reason the loader must give, so the order of the
  // loader's checks matters where one change breaks several rules. The field offsets are header
  // size 14, width 18, height 22, planes 26, depth 28, compression 30 and colour count 46.
  struct TCase
  {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const wchar_t* Reason;
  } cases[] = {
      {"signature", [](auto& f) { f[0] = 'X'; }, L"no bitmap file header"},
      {"short file header", [](auto& f) { f.resize(10); }, L"no bitmap file header"},
      {"offset past the end", [](auto& f) { Set32(f, 10, 0x7FFFFFF0); }, L"the pixel offset lies outside the data"},
      {"offset inside the file header", [](auto& f) { Set32(f, 10, 4); }, L"the pixel offset lies outside the data"},
      {"header size", [](auto& f) { Set32(f, 14, 30); }, L"unknown header size"},
      {"header larger than the offset", [](auto& f) { Set32(f, 10, 14 + 20); }, L"the header is truncated"},
      {"zero width", [](auto& f) { Set32(f, 18, 0); }, L"invalid dimensions"},
      {"zero height", [](auto& f) { Set32(f, 22, 0); }, L"invalid dimensions"},
      {"planes", [](auto& f) { f[26] = 2; }, L"invalid plane count"},
      {"bit depth", [](auto& f) { f[28] = 7; }, L"unsupported bit depth"},
      {"compression", [](auto& f) { Set32(f, 30, 9); }, L"unknown compression"},
      {"embedded JPEG", [](auto& f) { Set32(f, 30, BI_JPEG); }, L"compressed bitmaps are not supported"},
      {"top-down run-length", [](auto& f) { Set32(f, 30, BI_RLE8); Set32(f, 22, uint32_t(-2)); },
          L"a compressed bitmap must be stored bottom-up"},
      {"run-length without end", [](auto& f) { Set32(f, 30, BI_RLE8); f.resize(f.size() - 7); },
          L"the pixel data is truncated"},
      {"colour count", [](auto& f) { Set32(f, 46, 300); }, L"the colour count exceeds the bit depth"},
      {"huge dimensions", [](auto& f) { Set32(f, 18, 100000); Set32(f, 22, 100000); }, L"the dimensions are too large"},
      {"wide rows", [](auto& f) { Set32(f, 18, 4000); }, L"the pixel data is truncated"},
      {"truncated pixels", [](auto& f) { f.pop_back(); }, L"the pixel data is truncated"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // The good file has 14 + 40 bytes of headers, 256 * 4 bytes of colour table and two rows of
    // four bytes, 1086 in all. Removing one byte therefore already cuts the pixels short, and a
    // width of 4000 asks for 8000 bytes where 8 exist.
    std::vector<uint8_t> file = MakeBmp(40, 3, 2, 8, false);
    c.Damage(file);
    TFreeGuard<TMemoryStream> in(NewStream(file));
    // Starts as a 1 x 1 bitmap so that a refused load can be seen to leave the old content in
    // place.
    TFreeGuard<TBitmap> bitmap(NewBitmap32(1, 1));
    ExpectRaises<EInvalidGraphic>([&] { bitmap->LoadFromStream(in.Get()); },
        String(L"Bitmap image is not valid: ") + c.Reason);
    // The bitmap keeps what it had.
    EXPECT_EQ(1, bitmap->Width());
  }
  // A colour table that runs past the offset, in a core header.
  std::vector<uint8_t> core = MakeBmp(12, 2, 2, 8, false);
  // The 8-bit table needs 256 * 3 = 768 bytes, but this offset leaves room for 30 between header
  // and pixels.
  Set32(core, 10, 14 + 12 + 30);
  TFreeGuard<TMemoryStream> in(NewStream(core));
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  ExpectRaises<EInvalidGraphic>([&] { bitmap->LoadFromStream(in.Get()); },
      L"Bitmap image is not valid: the colour table is truncated");
}

TEST(BitmapFiles, RunLengthPixels)
{
  // Packed rows start at the bottom of the picture while Expected starts at the top, so the first
  // packed row matches the second half of Expected. Pixels that the data skips or never reaches
  // stay 0, such as the last one of the top row in the 4-bit case.
  struct TCase
  {
    uint16_t Bits;
    uint32_t Compression;
    std::vector<uint8_t> Packed;
    // Palette indexes of the top row, then of the bottom row (4 pixels each).
    uint8_t Expected[8];
  } cases[] = {
      // Bottom row: index 5, absolute 6 7 9 (padded to a word); end of line; top row: delta past
      // one pixel, 3 x 1; end of bitmap.
      {8, BI_RLE8, {1, 5, 0, 3, 6, 7, 9, 0, 0, 0, 0, 2, 1, 0, 3, 1, 0, 1}, {0, 1, 1, 1, 5, 6, 7, 9}},
      // A run that runs past the row is cut there.
      {8, BI_RLE8, {9, 4, 0, 0, 4, 2, 0, 1}, {2, 2, 2, 2, 4, 4, 4, 4}},
      // Nibbles alternate; an absolute run of three indexes is padded to a word.
      {4, BI_RLE4, {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}, {3, 4, 5, 0, 1, 2, 1, 2}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Bits);
    std::vector<uint8_t> file = MakeBmp(40, 4, 2, c.Bits, false);
    // The file and info headers plus four bytes for each palette entry: 54 + 1024 = 1078 at 8 bits
    // and 54 + 64 = 118 at 4 bits.
    size_t offset = 14 + 40 + (size_t(1) << c.Bits) * 4;
    // Cuts off the plain pixels that MakeBmp wrote and keeps the headers and palette, so the
    // packed bytes can take their place at the unchanged offset.
    file.resize(offset);
    file.insert(file.end(), c.Packed.begin(), c.Packed.end());
    Set32(file, 30, c.Compression);
    // Sets the image size field, which may be 0 for plain pixels but has to give the byte count
    // for compressed ones.
    Set32(file, 34, uint32_t(c.Packed.size()));
    TFreeGuard<TMemoryStream> in(NewStream(file));
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->LoadFromStream(in.Get());
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x)
      {
        const uint8_t* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        // At 4 bits two pixels share a byte, with the left one in the high half: x = 2 is the high
        // half of byte 1 and x = 3 its low half.
        uint8_t index = c.Bits == 8 ? row[x] : (x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
        EXPECT_EQ(c.Expected[y * 4 + x], index) << x << "," << y;
      }
    // Written back uncompressed.
    TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
    bitmap->SaveToStream(out.Get());
    std::vector<uint8_t> saved = StreamBytes(out.Get());
    EXPECT_EQ(uint32_t(BI_RGB), saved[30] | saved[31] << 8);
  }
}

// ---------------------------------------------------------------------------------------------
// Icons and pictures

namespace
{
// An .ico file with one 32-bit image of ASize x ASize: opaque red on the left half, fully
// transparent on the right.
std::vector<uint8_t> MakeIco(uint8_t ASize)
{
  // The image is built before the file around it because the directory entry has to state its size
  // in bytes.
  std::vector<uint8_t> image;
  Put32(image, 40);
  Put32(image, ASize);
  // An icon image declares twice its real height, since the colour rows are followed by a mask of
  // the same number of rows.
  Put32(image, ASize * 2u);
  Put16(image, 1);
  Put16(image, 32);
  for (int i = 0; i < 6; ++i)
    Put32(image, 0);
  // Rows are stored bottom-up, but they are all alike here, so their order does not matter. For
  // size 16, columns 0 to 7 are opaque red and 8 to 15 fully transparent.
  for (int y = 0; y < ASize; ++y)
    for (int x = 0; x < ASize; ++x)
      Put32(image, x < ASize / 2 ? 0xFFFF0000 : 0x00000000);
  // The mask has one bit per pixel, padded to 32 bits: 4 bytes per row and 64 in all for size 16.
  // It is left at zero, so transparency comes from the alpha bytes alone.
  size_t maskStride = (ASize + 31) / 32 * 4;
  image.insert(image.end(), maskStride * ASize, 0);
  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, 1);
  file.push_back(ASize);
  file.push_back(ASize);
  file.push_back(0);
  file.push_back(0);
  Put16(file, 1);
  Put16(file, 32);
  Put32(file, uint32_t(image.size()));
  // The image follows the 6-byte file header and its single 16-byte directory entry, hence offset
  // 22.
  Put32(file, 22);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}
} // namespace

TEST(IconFiles, ReadDrawnWithAlphaAndWrittenBack)
{
  std::vector<uint8_t> file = MakeIco(16);
  TFreeGuard<TMemoryStream> in(NewStream(file));
  TFreeGuard<TIcon> icon(New<TIcon>());
  icon->LoadFromStream(in.Get());
  EXPECT_EQ(16, icon->Width());
  EXPECT_EQ(16, icon->Height());
  EXPECT_NE(nullptr, icon->Handle());
  TFreeGuard<TBitmap> target(NewBitmap32(16, 16));
  target->Canvas()->Brush()->SetColor(clLime);
  target->Canvas()->FillRect(TRect(0, 0, 16, 16));
  target->Canvas()->Draw(0, 0, icon.Get());
  // Column 2 lies in the red half and column 12 in the transparent half, where the lime fill must
  // show through unchanged.
  EXPECT_EQ(0xFF0000u, PixelAt(target.Get(), 2, 5) & 0xFFFFFF);
  EXPECT_EQ(0x00FF00u, PixelAt(target.Get(), 12, 5) & 0xFFFFFF);
  TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
  icon->SaveToStream(out.Get());
  EXPECT_TRUE(file == StreamBytes(out.Get()));
  ExpectRaises<EInvalidGraphicOperation>([&] { icon->SetSize(8, 8); }, L"Cannot change the size of an icon");
}

TEST(IconFiles, DamagedFilesAreRefused)
{
  // The offsets used are type 2, image count 4, image size 14 and image offset 18. The image
  // header starts at 22, with its width at 26, its height at 30, its depth at 36 and its colour
  // count at 54.
  struct TCase
  {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const wchar_t* Reason;
  } cases[] = {
      {"short", [](auto& f) { f.resize(4); }, L"the header is truncated"},
      {"type", [](auto& f) { f[2] = 2; }, L"not an icon file"},
      {"no image", [](auto& f) { f[4] = 0; }, L"the file holds no image"},
      {"directory", [](auto& f) { f[4] = 200; }, L"the directory is truncated"},
      {"offset", [](auto& f) { Set32(f, 18, 0x7FFFFFFF); }, L"an image lies outside the data"},
      {"offset in the directory", [](auto& f) { Set32(f, 18, 2); }, L"an image lies outside the data"},
      {"size", [](auto& f) { Set32(f, 14, uint32_t(f.size())); }, L"an image lies outside the data"},
      {"image header", [](auto& f) { Set32(f, 22, 12); }, L"the image header is damaged"},
      {"image dimensions", [](auto& f) { Set32(f, 26, 100000); }, L"invalid dimensions"},
      {"image depth", [](auto& f) { f[22 + 14] = 5; }, L"unsupported image format"},
      {"image data", [](auto& f) { Set32(f, 30, 64); }, L"the image data is truncated"},
      {"colour count", [](auto& f) { f[22 + 14] = 8; Set32(f, 22 + 32, 1000); }, L"the colour count exceeds the bit depth"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // The good file has 22 + 40 + 1024 + 64 = 1150 bytes. A count of 200 would need 6 + 200 * 16 =
    // 3206 bytes for the directory alone, and a stored height of 64 means 32 rows, twice what the
    // image holds.
    std::vector<uint8_t> file = MakeIco(16);
    c.Damage(file);
    TFreeGuard<TMemoryStream> in(NewStream(file));
    TFreeGuard<TIcon> icon(New<TIcon>());
    ExpectRaises<EInvalidGraphic>([&] { icon->LoadFromStream(in.Get()); }, String(L"Icon image is not valid: ") + c.Reason);
    EXPECT_TRUE(icon->Empty());
  }
}

TEST(IconFiles, CopiedToBitmapsAndDrawnWithOpacity)
{
  TFreeGuard<TMemoryStream> in(NewStream(MakeIco(16)));
  TFreeGuard<TIcon> icon(New<TIcon>());
  icon->LoadFromStream(in.Get());
  // A bitmap copy keeps the icon's alpha, premultiplied.
  TFreeGuard<TBitmap> copy(New<TBitmap>());
  copy->Assign(icon.Get());
  EXPECT_EQ(pf32bit, copy->PixelFormat());
  EXPECT_EQ(afPremultiplied, copy->AlphaFormat());
  // Opaque red is the same before and after premultiplying. The transparent half has to be zero in
  // all four bytes, as premultiplied data requires.
  EXPECT_EQ(0xFFFF0000u, PixelAt(copy.Get(), 1, 1));
  EXPECT_EQ(0u, PixelAt(copy.Get(), 14, 1));

  // An icon made from a handle is written as .ico data that reads back the same image.
  TFreeGuard<TIcon> fromHandle(New<TIcon>());
  // CopyIcon creates a second handle, so the two icon objects do not share one.
  fromHandle->SetHandle(CopyIcon(icon->Handle()));
  EXPECT_EQ(16, fromHandle->Width());
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  fromHandle->SaveToStream(saved.Get());
  saved->SetPosition(0);
  TFreeGuard<TIcon> reread(New<TIcon>());
  reread->LoadFromStream(saved.Get());
  // The comparison goes through pixels and not through file bytes, since an icon written from a
  // handle need not have the layout of the original file.
  TFreeGuard<TBitmap> copy2(New<TBitmap>());
  copy2->Assign(reread.Get());
  EXPECT_EQ(0xFFFF0000u, PixelAt(copy2.Get(), 1, 1));
  EXPECT_EQ(0u, PixelAt(copy2.Get(), 14, 1));

  // Half opacity over white: the red half is mixed, the transparent half stays white.
  TFreeGuard<TBitmap> target(NewBitmap32(16, 16));
  target->Canvas()->Brush()->SetColor(clWhite);
  target->Canvas()->FillRect(TRect(0, 0, 16, 16));
  // 128 scales the alpha of the whole image: blue over white becomes 255 * 127 / 255 = 127, or
  // 0x7F, while red stays at 255. Pixels with alpha 0 remain without effect at any opacity.
  target->Canvas()->Draw(0, 0, copy.Get(), 128);
  uint32_t mixed = PixelAt(target.Get(), 1, 1);
  EXPECT_NEAR(0xFF, int((mixed >> 16) & 0xFF), 1);
  EXPECT_NEAR(0x7F, int(mixed & 0xFF), 1);
  EXPECT_EQ(0xFFFFFFu, PixelAt(target.Get(), 14, 1) & 0xFFFFFF);
}

TEST(BitmapFiles, PackedDibs)
{
  // A resource bitmap is a file without its file header.
  std::vector<uint8_t> file = MakeBmp(40, 3, 2, 24, false);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  // Skipping the 14 bytes also drops the stored pixel offset, so the start of the pixels has to be
  // worked out from the info header. Saving must then rebuild an identical file header.
  bitmap->LoadFromPackedDIB(file.data() + 14, file.size() - 14);
  TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
  bitmap->SaveToStream(out.Get());
  EXPECT_TRUE(file == StreamBytes(out.Get()));
  // 30 bytes are fewer than the 40 the header declares. The 60 bytes of the next call hold the
  // header and 20 pixel bytes, while two rows of 12 need 24.
  ExpectRaises<EInvalidGraphic>([&] { bitmap->LoadFromPackedDIB(file.data() + 14, 30); },
      L"Bitmap image is not valid: the header is truncated");
  ExpectRaises<EInvalidGraphic>([&] { bitmap->LoadFromPackedDIB(file.data() + 14, 60); },
      L"Bitmap image is not valid: the pixel data is truncated");
}

TEST(Pictures, LoadPicksTheClassByTheFirstBytes)
{
  TFreeGuard<TPicture> picture(New<TPicture>());
  int changes = 0;
  picture->SetOnChange([&](TObject*) { ++changes; });
  TFreeGuard<TMemoryStream> bmp(NewStream(MakeBmp(40, 4, 3, 24, false)));
  picture->LoadFromStream(bmp.Get());
  ASSERT_NE(nullptr, picture->Graphic());
  EXPECT_EQ("TBitmap", U8(picture->Graphic()->ClassName()));
  EXPECT_EQ(4, picture->Width());
  // A minimum is checked because the number of events raised by one load is not fixed by this
  // test.
  EXPECT_GE(changes, 1);
  TFreeGuard<TMemoryStream> ico(NewStream(MakeIco(16)));
  picture->LoadFromStream(ico.Get());
  EXPECT_EQ("TIcon", U8(picture->Graphic()->ClassName()));

  TFreeGuard<TPicture> copy(New<TPicture>());
  copy->Assign(picture.Get());
  ASSERT_NE(nullptr, copy->Graphic());
  // Assign has to create a graphic of its own for the copy, otherwise both pictures would own and
  // free the same object.
  EXPECT_NE(picture->Graphic(), copy->Graphic());
  EXPECT_EQ(16, copy->Height());
  // Asking for the bitmap of an icon picture puts an empty bitmap in its place.
  EXPECT_TRUE(copy->Bitmap()->Empty());
  EXPECT_EQ("TBitmap", U8(copy->Graphic()->ClassName()));

  TFreeGuard<TMemoryStream> unknown(NewStream({'G', 'I', 'F', '8'}));
  ExpectRaises<EInvalidGraphic>([&] { picture->LoadFromStream(unknown.Get()); }, L"Unknown picture file format");
  // The failed load must leave the icon from the load before in place.
  EXPECT_EQ("TIcon", U8(picture->Graphic()->ClassName()));
  // A registered class is asked first.
  TPicture::RegisterFileFormat(L"gif", L"Test", TIcon::StaticClass(),
      [](const uint8_t* AHead, int32_t ASize) { return ASize >= 3 && AHead[0] == 'G'; });
  EXPECT_EQ(TIcon::StaticClass(), TPicture::FindGraphicClass(reinterpret_cast<const uint8_t*>("GIF8"), 4));
  // The registration is shared by all pictures in the process, so it is taken back here; if it
  // stayed, data starting with G would be taken for an icon in later tests too. The null result
  // below confirms that it is gone.
  TPicture::UnregisterGraphicClass(TIcon::StaticClass());
  EXPECT_EQ(nullptr, TPicture::FindGraphicClass(reinterpret_cast<const uint8_t*>("GIF8"), 4));
}

TEST(StreamAdapters, ReadWriteSeekAndStat)
{
  // There is no TFreeGuard here because soOwned hands the stream to the adapter, which lives as
  // long as the interface reference. The raw pointer may therefore be used only while that
  // reference exists.
  TMemoryStream* stream = New<TMemoryStream>();
  TComPtr<IStream> adapter(static_cast<IStream*>(New<TStreamAdapter>(stream, soOwned)));
  ULONG done = 0;
  EXPECT_EQ(S_OK, adapter->Write("abcdef", 6, &done));
  EXPECT_EQ(6u, done);
  LARGE_INTEGER move = {};
  move.QuadPart = 2;
  ULARGE_INTEGER position = {};
  EXPECT_EQ(S_OK, adapter->Seek(move, STREAM_SEEK_SET, &position));
  EXPECT_EQ(2u, position.QuadPart);
  char buffer[8] = {};
  // Eight bytes are requested at position 2 of six, so four arrive. A short read still reports
  // S_OK, and the count is what tells the caller how much of the buffer is valid.
  EXPECT_EQ(S_OK, adapter->Read(buffer, 8, &done));
  EXPECT_EQ(4u, done);
  EXPECT_EQ("cdef", std::string(buffer, 4));
  STATSTG stat;
  // Fills the structure with a pattern first, so a field that Stat forgot to set would show as
  // garbage. The name pointer in particular must be cleared when STATFLAG_NONAME is given.
  std::memset(&stat, 0xCC, sizeof(stat));
  EXPECT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(6u, stat.cbSize.QuadPart);
  EXPECT_EQ(nullptr, stat.pwcsName);
  EXPECT_EQ(DWORD(STGTY_STREAM), stat.type);
  ULARGE_INTEGER size = {};
  size.QuadPart = 3;
  EXPECT_EQ(S_OK, adapter->SetSize(size));
  // Read from the stream itself, which shows that the adapter passes the new size on.
  EXPECT_EQ(3, stream->Size());
  // 7 is not one of the three seek origins. The null pointer for the new position is allowed by
  // the interface, so the origin is the sole reason to fail.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, adapter->Seek(move, 7, nullptr));
  // The stream goes with the last reference (the object count of the test build checks it).
}
