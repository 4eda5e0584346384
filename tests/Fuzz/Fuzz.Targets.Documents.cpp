// Targets of the readers of texts and archives: CUE sheets, chapter side files, lyrics and
// subtitles, ISO images,
// ZIP archives, XML in its text and binary forms, settings and language files, JSON, component
// streams, the expression and format-string texts users type or download, and downloaded pages
// through the text ripper.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "System.Classes.h"
#include "System.Classes.Filer.h"
#include "System.Encoding.h"
#include "System.JSON.h"
#include "System.Zip.h"
#include "Vcl.Graphics.h"
#include "Vcl.StdCtrls.h"
#include "JOV.FileFormats.CUE.h"
#include "JOV.FileFormats.ISO.h"
#include "JOV.FileInfo.Formatter.h"
#include "JOV.SubTitles.h"
#include "JOV.UnZip.h"
#include "VYR.Expressions.Math.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.FileFormats.XML.Reader.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.MUI.h"
#include "VYR.Parsers.Ripper.h"
#include "VYR.UI.Controls.Images.h"
#include "VYR.UI.ImageList.h"
#include "VYR.UI.DropTarget.h"
#include "VYR.UI.Controls.TreeList.Types.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.CommandLine.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <windows.h>

#include <algorithm>

using namespace FuzzFixtures;
using namespace std::string_literals;

namespace
{
// The input as a text file is read: a byte-order mark decides, else UTF-8, else the code page.
String Text(const TFuzzBytes& AInput)
{
  // The guard frees the stream when the function returns, so the loaded string is all that leaves
  // here. UTF-8 is passed as the encoding to assume, not as one to force.
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  return vyLoadString(stream.Get(), TEncoding::UTF8());
}

// Widens each byte to a 16-bit unit by adding a zero high byte after the FF FE mark: 0x41 becomes
// 41 00, and 0xFC becomes U+00FC. The argument therefore has to be ASCII or Latin-1. A multi-byte
// UTF-8 sequence would come out as several unrelated characters.
B Utf16LE(const B& AText)
{
  B r = "\xFF\xFE";
  for (char c : AText)
    r += B{c, 0};
  return r;
}

// ---------------------------------------------------------------------------------------------
// CUE sheets

void SeedsCUE(TFuzzSeeds& ASeeds)
{
  // Track 2 has both indexes, INDEX 00 at 03:10:50 and INDEX 01 at 03:12:50, two seconds apart.
  // The last field counts frames, 75 to the second, so 07:01:74 in track 3 uses the highest frame
  // number there is, and 03:12:50 is about 192.67 seconds.
  const B album = "REM GENRE Rock\r\nREM DATE 1999\r\nREM DISCID 0A0B0C0D\r\nREM COMMENT \"ExactAudioCopy v1.0\"\r\n"
                  "REM REPLAYGAIN_ALBUM_GAIN -7.50 dB\r\nCATALOG 0123456789012\r\nPERFORMER \"The Band\"\r\n"
                  "TITLE \"The Album\"\r\nSONGWRITER \"Writer\"\r\nFILE \"album.flac\" WAVE\r\n"
                  "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER \"Singer\"\r\n    ISRC USRC17607839\r\n"
                  "    FLAGS DCP PRE\r\n    REM REPLAYGAIN_TRACK_GAIN -6.00 dB\r\n    INDEX 01 00:00:00\r\n"
                  "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PREGAP 00:02:00\r\n    INDEX 00 03:10:50\r\n"
                  "    INDEX 01 03:12:50\r\n  TRACK 03 AUDIO\r\n    TITLE \"Three\"\r\n    INDEX 01 07:01:74\r\n"
                  "    POSTGAP 00:01:00\r\n";
  FuzzAdd(ASeeds, "album.cue", album);
  // The same sheet behind a UTF-8 mark and, in the next seed, as UTF-16, so three seeds differ
  // only in how the text has to be decoded.
  FuzzAdd(ASeeds, "bom.cue", "\xEF\xBB\xBF" + album);
  FuzzAdd(ASeeds, "utf16.cue", Utf16LE(album));
  // One FILE per track, with bare line feeds, unpadded numbers, a single-quoted title and a file
  // name without quotes. Track 3 starts ten seconds into its own file.
  FuzzAdd(ASeeds, "files.cue",
      "TITLE \"Split\"\nFILE \"01.wav\" WAVE\nTRACK 1 AUDIO\nINDEX 1 0:0:0\nREM LYRICS \"la la\"\nFILE \"02 - a.mp3\" MP3\n"
      "TRACK 2 AUDIO\nTITLE 'Quoted'\nINDEX 01 00:00:00\nFILE noquotes.ape WAVE\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n");
}

// Parses the decoded text, then uses the sheet in whatever state the parse left it: titles, a
// lookup, the single-file question and the conversion back to text. No result is compared; the run
// looks for crashes and hangs on the way.
void RunCUE(const TFuzzBytes& AInput)
{
  TFreeGuard<TJOVCueSheet> sheet(New<TJOVCueSheet>());
  sheet->LoadFromString(Text(AInput));
  // The count is asked for again on each pass, and a sheet without tracks skips the loop, so the
  // calls below also run on an empty sheet.
  for (int32_t i = 0; i < sheet->GetCount(); ++i)
    (void)sheet->GetItem(i)->Title();
  // Receives the result of Find. It is neither read nor freed here, and it stays null if the
  // lookup does not set it.
  TJOVCueSheetItem* item = nullptr;
  sheet->Find(1.0, item);
  (void)sheet->GetIsPartOfSingleAudioFile();
  (void)sheet->SaveToString();
}

// ---------------------------------------------------------------------------------------------
// Chapter side files (".chapters.txt")

void SeedsChapters(TFuzzSeeds& ASeeds)
{
  // Lines with three-part times stand beside a two-part time, a tab before the time, a line
  // without a blank, a first word that is no time, and a fraction of one digit. One input thus
  // holds both lines that parse and lines a reader has to get past.
  const B chapters = "00:00:00.000 Intro\r\n00:01:35.250 Second part\r\n1:05 Short time\r\n\t2:00:00 Tabbed\r\n"
                     "noblank\r\nabc x\r\n00:01:05.5 fraction\r\n";
  // The three seeds carry the same lines with a UTF-8 mark, without a mark and as UTF-16.
  FuzzAdd(ASeeds, "track.chapters.txt", "\xEF\xBB\xBF" + chapters);
  FuzzAdd(ASeeds, "plain.chapters.txt", chapters);
  FuzzAdd(ASeeds, "utf16.chapters.txt", Utf16LE(chapters));
}

// The side file is read as the host reads it beside a track, closed at the track's end and saved.
void RunChapters(const TFuzzBytes& AInput)
{
  // The name is fixed, so every input overwrites the file of the one before, and the save at the
  // end writes to it again. Two runs sharing the scratch folder at the same time would read each
  // other's data.
  const String name = FuzzScratchFolder() + L"\\track.chapters.txt";
  // The unnamed guard lives until the end of this statement: the stream is freed once the file is
  // written and before it is loaded below.
  TFreeGuard<TMemoryStream>(FuzzStream(AInput))->SaveToFile(name);
  TFreeGuard<TJOVChapters> chapters(New<TJOVChapters>());
  chapters->LoadFromFile(name);
  chapters->UpdateTimeOfLastTrackIfNecessary(3600);
  (void)chapters->SaveToFile(name);
}

// ---------------------------------------------------------------------------------------------
// LRC, SRT and plain lyrics

void SeedsSubTitles(TFuzzSeeds& ASeeds)
{
  // Covers the header tags, two time stamps on one line, word times in angle brackets, a fraction
  // after a colon instead of a point, and a fraction of three digits beside those of two.
  FuzzAdd(ASeeds, "tags.lrc",
      "[ar:Artist]\r\n[ti:Title]\r\n[al:Album]\r\n[by:Someone]\r\n[offset:+250]\r\n[length: 03:20]\r\n"
      "[00:01.00]First line\r\n[00:05.50][01:05.50]Repeated line\r\n[00:10.123]<00:10.50>Enhanced <00:11.00>words\r\n"
      "[00:15:20]Colon fraction\r\n[99:59.99]Late\r\n");
  // Stamps without fractions, a blank line between entries, and a last stamp with no text after
  // it.
  FuzzAdd(ASeeds, "plain.lrc", "[00:00]a\n[00:02]b\n\n[00:04]\n");
  // The cues include a text of two lines, coordinates after the end time, and style markup, with a
  // blank line between one cue and the next.
  FuzzAdd(ASeeds, "cues.srt",
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nworld\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000 X1:0 X2:10\r\n"
      "<i>Styled</i>\r\n\r\n3\r\n01:02:03,456 --> 01:02:05,000\r\nLast\r\n");
  // The literal is split after the byte-order mark because a hex escape takes all hex digits that
  // follow it: written together, \xBF and the cue number 1 would be read as one escape.
  FuzzAdd(ASeeds, "bom.srt", "\xEF\xBB\xBF" "1\n00:00:00.500 --> 00:00:01.500\nDot times\n");
  FuzzAdd(ASeeds, "lyrics.txt", "Just some lines\r\nof plain lyrics\r\n");
}

// Offers the same text to every registered format, whichever one it was written for, so the LRC
// reader also meets SRT input and the other way round.
void RunSubTitles(const TFuzzBytes& AInput)
{
  const String text = Text(AInput);
  // One object serves all formats. Each load therefore starts on an object still holding what the
  // previous format read, and has to replace it.
  TFreeGuard<TJOVSubTitles> titles(New<TJOVSubTitles>());
  for (int32_t i = 0; i < TJOVSubTitlesFormatRepository::GetFormatCount(); ++i)
  {
    titles->LoadFromText(text, TJOVSubTitlesFormatRepository::GetFormat(i));
    // Asks at the start, at two times in between and at the largest 32-bit value, which lies past
    // the seeds' last entries and would overflow any addition made to it.
    for (int32_t time : {0, 1000, 60000, INT32_MAX})
      (void)titles->Find(time);
    (void)titles->IsSynced();
    (void)titles->SaveToText();
  }
}

// ---------------------------------------------------------------------------------------------
// ISO 9660

// The images without the zero sectors their writers pad them with: the structures all lie in
// front, and every input is a fifth of the size.
void SeedsISO(TFuzzSeeds& ASeeds)
{
  // The loop below goes over the whole list and not only over the images added here, so it expects
  // a list that holds nothing but ISO seeds.
  FuzzAddGzipFiles(ASeeds, "tests/JOV/Files", ".iso.gz");
  for (TFuzzSeed& seed : ASeeds)
  {
    // For an image of nothing but zeros find_last_not_of returns npos, and adding one wraps it to
    // 0, so the seed becomes empty instead of failing.
    const size_t used = seed.Bytes.find_last_not_of('\0') + 1;
    // Rounds the used length up to whole sectors of 2048 bytes: 5000 used bytes give (5000 + 2047)
    // / 2048 = 3 sectors, so 6144 bytes are kept. The min stops resize from growing an image whose
    // own length is not a multiple of 2048.
    seed.Bytes.resize(std::min(seed.Bytes.size(), (used + 2047) / 2048 * 2048));
  }
}

// Visits the files of a directory first, then its subdirectories. Both lists come from the image's
// own records, so neither the names nor the nesting can be relied on, and a directory may even
// lead back to one above it.
void WalkISO(TJOVISOImage* AImage, TJOVISOImageDirItem* ADir, int32_t ADepth)
{
  for (int32_t i = 0; i < ADir->GetFilesCount(); ++i)
  {
    TJOVISOImageFileItem* file = ADir->GetFiles(i);
    (void)file->GetFullPath();
    // Set by CreateFileStream. The guard is made only after a true result, so a failed call leaves
    // nothing to free.
    TJOVISOFileStream* stream = nullptr;
    if (AImage->CreateFileStream(file, stream))
    {
      TFreeGuard<TJOVISOFileStream> guard(stream);
      char buffer[4096];
      // Reads up to 4096 bytes from the start and then again near the end, which reaches both the
      // first and the last sectors the file's record claims.
      stream->Seek(0, soBeginning);
      (void)stream->Read(buffer, sizeof(buffer));
      // For a file shorter than 100 bytes this aims before its start: 40 bytes would give position
      // -60. The stream has to cope with that, as the read follows regardless.
      stream->Seek(-100, soEnd);
      (void)stream->Read(buffer, sizeof(buffer));
    }
  }
  // Files at depth 16 are still read but no directory below it is entered, so at most 17 levels
  // are visited. Without the limit, a directory that contains itself would recurse until the stack
  // ran out.
  if (ADepth < 16)
    for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
      WalkISO(AImage, ADir->GetDirs(i), ADepth + 1);
}

void RunISO(const TFuzzBytes& AInput)
{
  // No guard holds the stream here, unlike in the other runs: it is handed to the image together
  // with true.
  TFreeGuard<TJOVISOImage> image(New<TJOVISOImage>(FuzzStream(AInput), true));
  WalkISO(image.Get(), image->Root(), 0);
  // Both lookups write to this one pointer. What they find is not used and not freed here.
  TJOVISOImageFileItem* item = nullptr;
  image->FindFileByExt(L".cue", item);
  image->FindFile(L"README.TXT", item);
  (void)image->Root()->GetAbsoluteFilesCount();
}

// ---------------------------------------------------------------------------------------------
// ZIP

void SeedsZIP(TFuzzSeeds& ASeeds)
{
  // Takes the archives as they are, without the trimming done for ISO images: a ZIP reader looks
  // for the central directory from the end of the file, so the tail matters.
  FuzzAddFiles(ASeeds, "tests/JOV/Files", ".zip");
}

// Reads an entry as a consumer that streams it would, up to 16 MiB.
void Drain(TStream* AStream)
{
  // Static, which keeps 64 KiB off the stack. All calls share it, so this function must not run on
  // two threads at once.
  static char buffer[65536];
  int64_t total = 0;
  int32_t n;
  // The total is tested before a read, so the limit is reached after 256 full reads of 64 KiB;
  // with short reads the last one may pass it by less than one buffer. The loop also ends when
  // Read returns zero or less.
  while (total < 16 * 1024 * 1024 && (n = AStream->Read(buffer, sizeof(buffer))) > 0)
    total += n;
}

// Reads the input twice, first from memory through TZipFile and then from disk through TUnZip. An
// exception from opening the archive in the first part is not caught here, so the second part is
// then skipped.
void RunZIP(const TFuzzBytes& AInput)
{
  {
    // Declared before the archive object, so it is destroyed after it. The archive reads from this
    // stream as long as it is open.
    TFreeGuard<TMemoryStream> data(FuzzStream(AInput));
    TFreeGuard<TZipFile> zip(New<TZipFile>());
    zip->Open(data.Get(), zmRead);
    // At most 64 entries are read. Together with the 16 MiB limit in Drain this bounds the work
    // for an archive that lists very many entries or expands enormously.
    for (int32_t i = 0; i < zip->FileCount() && i < 64; ++i)
    {
      (void)zip->FileName(i);
      (void)TUnZip::IsSafeName(zip->FileName(i));
      try
      {
        // Stays null until Read hands out a stream. If Read throws, the guard below has not been
        // made yet and the catch block moves on to the next entry.
        TStream* entry = nullptr;
        TZipHeader header;
        zip->Read(i, entry, header);
        TFreeGuard<TStream> guard(entry);
        Drain(entry);
      }
      catch (const Exception&)
      {
        // One damaged entry; the others are still read, as an extracting host goes on.
      }
    }
    // Closes the archive while its data stream still exists; both are freed at the end of this
    // block, before the file below is written.
    zip->Close();
  }
  // The cursor over an archive file, as the host opens downloaded packages.
  const String name = FuzzScratchFolder() + L"\\archive.zip";
  TFreeGuard<TMemoryStream>(FuzzStream(AInput))->SaveToFile(name);
  TFreeGuard<TUnZip> unzip(New<TUnZip>(name));
  TZipEntry entry;
  int32_t count = 0;
  // Next runs before the counter goes up, and the loop ends at the last entry or after 64.
  // Directories are skipped, and so is any entry whose header declares 16 MiB or more: Extract
  // returns the entire content in memory, so the size is checked before the call.
  for (bool more = unzip->First(entry); more && count < 64; more = unzip->Next(entry), ++count)
    if (!entry.Directory && unzip->Zip()->FileInfo(unzip->Index()).UncompressedSize < 16 * 1024 * 1024)
    {
      TFreeGuard<TMemoryStream> bytes(unzip->Extract());
      (void)bytes->Size();
    }
  // Looks for a name after the walk, when the cursor has already moved through the archive. The
  // result is not needed.
  unzip->Find(L"skin.xml");
}

// ---------------------------------------------------------------------------------------------
// XML: the text reader and the document, the binary forms

const B XmlSample =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!-- a comment -->\r\n"
    "<?app instruction?>\r\n"
    "<skin xmlns=\"urn:skin\" xmlns:v=\"urn:values\" name=\"Default &amp; more\" v:size='12'>\r\n"
    "  <colors count=\"2\">\r\n"
    "    <color id=\"Back\" value=\"#FF102030\"/>\r\n"
    "    <color id=\"Text\">&#x41;&#66;&lt;&gt;&quot;&apos;</color>\r\n"
    "  </colors>\r\n"
    "  <text xml:space=\"preserve\">  kept  </text>\r\n"
    "  <data><![CDATA[<raw> & data]]></data>\r\n"
    "  <v:empty/>\r\n"
    "  <unicode>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x8E\xB5</unicode>\r\n"
    "</skin>\r\n";

// These seeds serve two targets: SeedsBinaryXML calls this function and converts every one of
// them, so a seed added here also appears there.
void SeedsXML(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "sample.xml", XmlSample);
  // The declaration and the byte-order mark agree on UTF-16, while the cp1251 seed below has only
  // its declaration to say how the bytes are to be read: they are not valid UTF-8.
  FuzzAdd(ASeeds, "utf16.xml", Utf16LE("<?xml version=\"1.0\" encoding=\"utf-16\"?><a b=\"c\"><d>e</d></a>"));
  FuzzAdd(ASeeds, "cp1251.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF\xF0\xE8\xE2\xE5\xF2</a>");
  // An internal DTD subset that declares an entity and an element, a reference to that entity in
  // the content, and an attribute in single quotes.
  FuzzAdd(ASeeds, "doctype.xml",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"entity\"><!ELEMENT a ANY>]><a>&e;<b c='d'/></a>");
  // Forty start tags and as many end tags around one text, so the document is well formed and
  // tests depth alone.
  FuzzAdd(ASeeds, "nested.xml", Repeat("<n a=\"1\">", 40) + "text" + Repeat("</n>", 40));
  // Constructs across the end of the reader's first buffer (tests/Fuzz/Seeds/make-xml-seeds.py).
  FuzzAddFiles(ASeeds, "tests/Fuzz/Seeds/XML", ".xml");
}

// Gives the same bytes to the pull reader and then to the document. The reader's exceptions are
// caught so that an input it rejects still reaches the document.
void RunXML(const TFuzzBytes& AInput)
{
  // The pull reader, node by node, with the attribute calls a loader makes.
  {
    // Each half makes its own stream, because the reader leaves this one wherever it stopped.
    TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
    TFreeGuard<TVYRXMLReader> reader(TVYRXMLReaderSettings::Default().CreateReader(stream.Get()));
    try
    {
      // Every other node is left with GetValue alone, so the next Read skips the rest of a long text.
      bool complete = true;
      // The flag flips on every node, elements included. In an element with one text, the start
      // tag has it true, the text gets false and is read with GetValue, and the end tag has it
      // true again.
      while (reader->Read())
      {
        (void)reader->GetName();
        // Attributes are visited in two ways: a lookup by name with a default, and a walk over all
        // of them.
        if (reader->GetNodeType() == TVYRXMLNodeType::Element)
        {
          (void)reader->GetAttributeAsInteger(L"count", 0);
          while (reader->MoveToNextAttribute())
            (void)reader->GetValue();
          // The walk leaves the reader on the last attribute. This brings it back to the element,
          // from where the next Read goes on.
          reader->MoveToElement();
        }
        else if (complete)
          (void)reader->GetText();
        else
          (void)reader->GetValue();
        complete = !complete;
      }
    }
    catch (const Exception&)
    {
      // The document below reads the same bytes again.
    }
  }
  // The document: the text form ends quietly with the nodes read so far.
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  // This stream and document are separate from the reader above, so nothing of its position or
  // state carries over.
  TFreeGuard<TVYRXMLDocument> document(New<TVYRXMLDocument>());
  document->LoadFromStream(stream.Get());
  TVYRXMLNode* node = nullptr;
  // The path fits the sample seed, where two color elements lie under skin and colors. The node
  // belongs to the document and is not freed here.
  document->FindNode(TVYRXMLNodePath{L"skin", L"colors", L"color"}, node);
}

// The documents of the text seeds saved in the binary form by the library's own builder.
void SeedsBinaryXML(TFuzzSeeds& ASeeds)
{
  // A local list, so that the text forms are not added to the binary target's seeds as well.
  TFuzzSeeds texts;
  SeedsXML(texts);
  for (const TFuzzSeed& text : texts)
  {
    // A new document for each text, so nothing of one seed can end up in the saved form of the
    // next.
    TFreeGuard<TVYRXMLDocument> document(New<TVYRXMLDocument>());
    TFreeGuard<TMemoryStream> source(FuzzStream(text.Bytes));
    document->LoadFromStream(source.Get());
    TFreeGuard<TMemoryStream> binary(New<TMemoryStream>());
    document->SaveToStream(binary.Get(), TVYRXMLDocumentFormatSettings::Binary());
    // The length is passed explicitly, because the binary form may contain zero bytes. The suffix
    // is added to the full name, so sample.xml becomes sample.xml.sxml.
    FuzzAdd(ASeeds, text.Name + ".sxml", B(static_cast<const char*>(binary->Memory()), size_t(binary->Size())));
  }
  // The older binary form: a, its value, an attribute and a child.
  FuzzAdd(ASeeds, "sample.bxml",
      "BXML"
      "\x01\0\0\0" "\x01\0a" "\x07" "\x01\0\0\0t\0" "\x01\0\0\0" "\x01\0x" "\x01\0" "1\0"
      "\x01\0\0\0" "\x01\0b" "\x00"s);
  // Values, numbers and lengths across the end of the binary reader's read-ahead.
  FuzzAddFiles(ASeeds, "tests/Fuzz/Seeds/BinaryXML", ".sxml;.bxml");
}

// Loads the bytes and writes the result back in binary, so values that get through loading also
// reach the writer. If loading throws, nothing is saved.
void RunBinaryXML(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRXMLDocument> document(New<TVYRXMLDocument>());
  // No format is named, so the document has to tell the binary forms and the text form apart by
  // their content.
  document->LoadFromStream(stream.Get());
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  document->SaveToStream(saved.Get(), TVYRXMLDocumentFormatSettings::Binary());
}

// ---------------------------------------------------------------------------------------------
// Settings files

// A settings file written by the library itself, in each encoding it saves.
void SeedsINI(TFuzzSeeds& ASeeds)
{
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  // The value contains an equals sign itself, so a reader may split the line only at the first
  // one.
  ini->WriteString(L"Main", L"Name", L"Value with = sign");
  ini->WriteInteger(L"Main", L"Count", -42);
  ini->WriteInt64(L"Main", L"Big", INT64_C(123456789012345));
  ini->WriteBool(L"Main", L"Flag", true);
  ini->WriteFloat(L"Main", L"Ratio", 0.125);
  ini->WriteColor(L"Look", L"Color", 0x00336699);
  ini->WriteRect(L"Look", L"Bounds", TRect(10, 20, 300, 400));
  ini->WriteSize(L"Look", L"Size", TSize(640, 480));
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  // A negative height gives the size of the characters themselves, in GDI's convention; a positive
  // one would be the height of the whole cell.
  font->SetHeight(-13);
  ini->WriteFont(L"Look", L"Font", font.Get());
  // The length 11 is four bytes plus the seven letters of the word. It has to be given, since the
  // data starts with a zero byte and would otherwise count as empty.
  TFreeGuard<TMemoryStream> blob(FuzzStream(B("\x00\x01\x02\xFFpayload", 11)));
  ini->WriteStream(L"Data", L"Blob", blob.Get());
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  list->Add(L"first");
  list->Add(L"second \u0416");
  ini->WriteStrings(L"List", list.Get());
  ini->WriteString(L"Unicode", L"Text", L"\u041F\u0440\u0438\u0432\u0435\u0442 \u266B");
  // The same settings are saved four times. The ANSI form can hold just the characters of the
  // system's code page, so the texts written above need not survive in it, while the three Unicode
  // forms keep them.
  for (TEncoding* encoding : {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode(), TEncoding::ANSI()})
  {
    TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
    ini->SaveToStream(saved.Get(), encoding);
    FuzzAdd(ASeeds, "settings-" + StringToUTF8(encoding->EncodingName()) + ".ini",
        B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
  }
  // Written by hand for what the writer above does not produce: a comment, a line without an
  // equals sign, a section and key that occur twice, a section without a name and a value without
  // a key.
  FuzzAdd(ASeeds, "hand.ini", "; comment\r\n[Section]\r\nKey=Value\r\nnoequals\r\n[Section]\r\nKey=Second\r\n[]\r\n=empty\r\n");
}

// Streams in the variant encoding (a tag byte and its payload, lists nested), as hosts and
// plug-ins store their values with the stream helper.
void SeedsStreamVariant(TFuzzSeeds& ASeeds)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  // The helper writes to the stream but does not own it; the guard above frees it.
  TVYRStreamHelper helper(stream.Get());
  // Values on both sides of the limits of smaller integers: 127 fits a signed byte while 128 and
  // -129 do not, 32768 is one above the 16-bit range, and -70000 lies far below it.
  for (int32_t value : {0, 127, 128, -129, 32768, -70000})
    helper.WriteVariant(Variant(value));
  // Needs more than 32 bits, so it cannot be stored in the form used for the integers above.
  helper.WriteVariant(Variant(static_cast<long long>(INT64_C(-1234567890123))));
  helper.WriteVariant(Variant(1.5));
  helper.WriteVariant(Variant(0.25f));
  helper.WriteVariant(VarFromCurrency(15000));
  // The whole part counts days and the fraction is the time of day, so .5 is noon.
  helper.WriteVariant(VarFromDateTime(45000.5));
  helper.WriteVariant(Variant(String(L"text \u041F")));
  helper.WriteVariant(Variant(true));
  helper.WriteVariant(Variant(false));
  // An empty variant and, on the next line, a Null: two different states that have to keep
  // different tags.
  helper.WriteVariant(Variant());
  helper.WriteVariant(Null());
  // The bounds are inclusive: {0, 1} makes two items and {0, 2} three, while {0, -1} below makes
  // an array without items. The outer array holds the inner one, a number and that empty array, so
  // lists occur nested and empty.
  Variant inner = VarArrayCreate({0, 1});
  inner.SetItems(0, Variant(1));
  inner.SetItems(1, Variant(String(L"b")));
  Variant outer = VarArrayCreate({0, 2});
  outer.SetItems(0, inner);
  outer.SetItems(1, Variant(2.5));
  outer.SetItems(2, VarArrayCreate({0, -1}));
  helper.WriteVariant(outer);
  FuzzAdd(ASeeds, "values.variants", B(static_cast<const char*>(stream->Memory()), size_t(stream->Size())));
  // The s suffix is needed here because of the zero bytes inside the literal.
  FuzzAdd(ASeeds, "nested.variants", "\x01\x02\x02\x01\x02\x02\x02\x05\x06\x02\x00x\x00y\x00\x09"s);
}

void RunStreamVariant(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  // The loop below has no limit of its own. It ends because ReadVariant takes at least the tag
  // byte or throws; a read that consumed nothing would repeat for ever.
  TVYRStreamHelper helper(stream.Get());
  // Values until the bytes end or a damaged one raises the library's read error.
  while (helper.Available() > 0)
    (void)helper.ReadVariant();
}

// Asks for every value as every type, whatever it was written as, so the converters meet text that
// was never meant for them. The settings are then saved again.
void RunINI(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->LoadFromStream(stream.Get());
  TFreeGuard<TFont> font(New<TFont>());
  TFreeGuard<TVYRStringList> keys(New<TVYRStringList>());
  TFreeGuard<TMemoryStream> data(New<TMemoryStream>());
  // At most 32 sections with 32 keys each, so 1024 keys in all, however many the input holds.
  for (int32_t s = 0; s < ini->GetSectionCount() && s < 32; ++s)
  {
    const String section = ini->GetName(s);
    // The list is used again for each section and, further down, for the section's plain lines. It
    // is cleared before both uses so that no old entries are taken for keys.
    keys->Clear();
    ini->ReadKeys(section, keys.Get());
    for (int32_t k = 0; k < keys->GetCount() && k < 32; ++k)
    {
      const String key = keys->GetString(k);
      (void)ini->ReadString(section, key, String());
      (void)ini->ReadInteger(section, key, 0);
      (void)ini->ReadInt64(section, key, 0);
      (void)ini->ReadFloat(section, key, 0);
      (void)ini->ReadBool(section, key, false);
      (void)ini->ReadColor(section, key, 0);
      (void)ini->ReadRect(section, key);
      (void)ini->ReadSize(section, key);
      // One font object is used for all keys and is not reset in between, so a value that does not
      // set it leaves the previous key's font in place.
      ini->ReadFont(section, key, font.Get());
      // Emptied for each key, because the same stream is used again and would otherwise keep the
      // bytes of the key before.
      data->Clear();
      ini->ReadStream(section, key, data.Get());
    }
    keys->Clear();
    ini->ReadStrings(section, keys.Get());
  }
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  // No encoding is named, unlike in the seeds, so this goes through the default one.
  ini->SaveToStream(saved.Get());
}

// ---------------------------------------------------------------------------------------------
// Tree list column layouts (7 bytes a column, stored as hexadecimal text in settings files)

// The least engine the columns need: it keeps the sort and group lists and says yes to every
// customisation, so every field of a record is applied.
class TFuzzTreeList : public TVYRUnknownObject, public IVYRTreeList
{
  VYR_CLASS(TFuzzTreeList, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTreeList)
  VYR_INTERFACES_END
public:
  // The two lists belong to this object and are freed here, before the base class goes on with the
  // destruction. The getters hand out the same pointers, so callers must not free them or keep
  // them longer.
  void BeforeDestruction() override
  {
    SortBy->Free();
    GroupBy->Free();
    TVYRUnknownObject::BeforeDestruction();
  }
  void STDMETHODCALLTYPE BeginLongOperation() override {}
  void STDMETHODCALLTYPE EndLongOperation() override {}
  void STDMETHODCALLTYPE BeginUpdate() override {}
  void STDMETHODCALLTYPE EndUpdate() override {}
  void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges&) override {}
  bool STDMETHODCALLTYPE ColumnsCanCustomizeOrder() override { return true; }
  bool STDMETHODCALLTYPE ColumnsCanCustomizeVisibility() override { return true; }
  int32_t STDMETHODCALLTYPE CalculateBestFit(TVYRTreeListColumn*) override { return 50; }
  // Creates a node tied to this object; ownership passes to the caller. The root node and the
  // visible nodes are null instead, as the object keeps no nodes.
  TVYRTreeListNode* STDMETHODCALLTYPE CreateNode() override { return New<TVYRTreeListStringNode>(this); }
  TVYRTreeListNodeList* STDMETHODCALLTYPE GetAbsoluteVisibleNodes() override { return nullptr; }
  bool STDMETHODCALLTYPE GetAutoCheckParents() override { return false; }
  bool STDMETHODCALLTYPE GetAutoCheckChildren() override { return false; }
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetGroupByList() override { return GroupBy; }
  TPersistent* STDMETHODCALLTYPE GetObject() override { return nullptr; }
  TVYRTreeListNode* STDMETHODCALLTYPE GetRootNode() override { return nullptr; }
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetSortByList() override { return SortBy; }
  // COM requires the out pointer to be null when the call fails, so it is cleared before
  // E_NOINTERFACE is returned.
  HRESULT STDMETHODCALLTYPE QueryChildInterface(TObject*, REFIID, void** AObj) override
  {
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  void STDMETHODCALLTYPE GroupRemoving(TVYRTreeListGroup*) override {}
  void STDMETHODCALLTYPE DoNodeChecked(TVYRTreeListNode*) override {}
  void STDMETHODCALLTYPE DoGetNodeChildren(TVYRTreeListNode*) override {}
  void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode*) override {}
  void STDMETHODCALLTYPE NodeSetSelected(TVYRTreeListNode*, bool&) override {}
  void STDMETHODCALLTYPE NodeValuesChanged(int32_t) override {}

  // Public, because the seed function fills this list directly and the run function checks it.
  // Both lists are made with the object, so the getters never return null while it lives.
  TVYRTreeListColumnList* SortBy = New<TVYRTreeListColumnList>();
  TVYRTreeListColumnList* GroupBy = New<TVYRTreeListColumnList>();
};
VYR_IMPLEMENT_CLASS(TFuzzTreeList, TVYRUnknownObject)

void SeedsColumnLayout(TFuzzSeeds& ASeeds)
{
  // Declared before the columns, which are built on it, so the guards free the columns first and
  // the tree list after them.
  TFreeGuard<TFuzzTreeList> treeList(New<TFuzzTreeList>());
  TFreeGuard<TVYRTreeListColumns> columns(New<TVYRTreeListColumns>(treeList.Get()));
  // The widths come out as 40, 50, 60 and 70, different for each column, so that records mixed up
  // on loading would show.
  for (int i = 0; i < 4; ++i)
    columns->Add(L"C" + IntToStr(i))->SetWidth(40 + 10 * i);
  // Puts the last column in front, so the drawing order differs from the order in which the
  // columns were added.
  columns->Items(3)->SetDrawIndex(0);
  columns->Items(1)->SetVisible(false);
  // The sort list starts with column 2, descending, followed by column 0, ascending. The order in
  // this list is part of the layout, and it differs from the column order here.
  treeList->SortBy->Add(columns->Items(2));
  columns->Items(2)->SetSortDirection(sdDescending);
  treeList->SortBy->Add(columns->Items(0));
  columns->Items(0)->SetSortDirection(sdAscending);
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  columns->ConfigSave(saved.Get());
  FuzzAdd(ASeeds, "four-columns", B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
}

// The bytes as a layout record stream, and as the text of the settings key.
void RunColumnLayout(const TFuzzBytes& AInput)
{
  // Uses the same four columns as the seed, so its records find their columns. The widths are left
  // at their defaults, to be set by the layout.
  TFreeGuard<TFuzzTreeList> treeList(New<TFuzzTreeList>());
  TFreeGuard<TVYRTreeListColumns> columns(New<TVYRTreeListColumns>(treeList.Get()));
  for (int i = 0; i < 4; ++i)
    columns->Add(L"C" + IntToStr(i));
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  columns->ConfigLoad(stream.Get());
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->WriteString(L"Layout", L"List.ColumnsData", Text(AInput));
  // Loads into the same columns that the stream has just changed, so the second layout is applied
  // on top of the first. The input is stored as text as it stands; hexadecimal digits have to come
  // from the input itself.
  columns->ConfigLoad(ini.Get(), L"Layout", L"List.ColumnsData");
  // The rule checked after both loads: a column in the sort list has a direction, ascending or
  // descending. A column listed with neither of them fails the run.
  for (TVYRTreeListColumn* column : *treeList->SortBy)
    if (column->SortDirection() != sdAscending && column->SortDirection() != sdDescending)
      FuzzFail("a sort column without a direction");
  // Writes the resulting layout over the key it was read from, so the writer too runs on columns
  // set by the input.
  columns->ConfigSave(ini.Get(), L"Layout", L"List.ColumnsData");
}

// ---------------------------------------------------------------------------------------------
// Language files

void SeedsLanguage(TFuzzSeeds& ASeeds)
{
  // Two kinds of link: @Common>Save names a key in another section, @Cancel one in the same
  // section. Message 5 has three parts separated by bars, and message 6 contains line breaks
  // written as a backslash and n.
  const B lng = "[File]\r\nAuthor=Someone\r\nLangId=1031\r\nName=Deutsch\r\nVersionId=7\r\nANSICP=1252\r\n"
                "[MSG]\r\n5=Open|Save|Close\r\n6=a\\nb\\n\r\n[Main]\r\nCancel=Abbrechen\r\nSave=@Common>Save\r\n"
                "Close=@Cancel\r\n[Common]\r\nSave=Speichern\r\n[Units]\r\nKB=KB\r\n";
  FuzzAdd(ASeeds, "German.lng", lng);
  // The message is in the code page given by ANSICP, not in UTF-8, so its letters come out right
  // only if that key is followed.
  FuzzAdd(ASeeds, "Russian.lng", "[File]\r\nLangId=1049\r\nANSICP=1251\r\n[MSG]\r\n13=\xD2\xF0\xE8\xED\xE0\xE4\xF6\xE0\xF2\xFC\r\n");
  FuzzAdd(ASeeds, "utf16.lng", Utf16LE("[File]\r\nName=Unicode\r\n[MSG]\r\n1=One|Two\r\n"));
  // A language file with its flag: an icon written as the settings write streams.
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->WriteString(L"File", L"Name", L"Flag");
  // A one-pixel icon put together field by field. The file header has 6 bytes and the directory
  // entry 16, hence the image offset 22. The image takes 48 bytes: a bitmap header of 40, one
  // 32-bit pixel and one mask row of 4. The bitmap header gives the height as 2 because it counts
  // the picture and its mask together.
  const B icon = B("\0\0\1\0\1\0", 6) + B{1, 1, 0, 0} + LE16(1) + LE16(32) + LE32(48) + LE32(22) + LE32(40) + LE32(1) +
                 LE32(2) + LE16(1) + LE16(32) + LE32(0) + LE32(0) + LE32(0) + LE32(0) + LE32(0) + LE32(0) + LE32(0xFF0000FF) +
                 LE32(0);
  TFreeGuard<TMemoryStream> iconStream(FuzzStream(icon));
  ini->WriteStream(L"File", L"Icon", iconStream.Get());
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  ini->SaveToStream(saved.Get());
  FuzzAdd(ASeeds, "Flag.lng", B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
}

void RunLanguage(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRLocalization> lang(New<TVYRLocalization>());
  lang->LoadFromStream(stream.Get());
  TVYRLocalizationInfo info;
  TFreeGuard<TIcon> icon(New<TIcon>());
  // Reads the description and the icon before the links are expanded, so it sees the values as
  // they stand in the file.
  LangGetInfo(lang.Get(), info, icon.Get());
  // The file as its own links file: each value names another key.
  lang->ExpandLinks(lang.Get());
  // The numbers used in the seeds: 5 and 6 in the German file, 13 in the Russian one and 1 in the
  // UTF-16 one.
  for (int32_t id : {1, 5, 6, 13})
  {
    String text;
    // Four parts are asked for whatever the text holds. Message 5 has three, so the index 3 lies
    // past its end, and a text without bars is asked for three parts it does not have.
    if (lang->ReadStringEx(L"MSG", IntToStr(id), text))
      for (int32_t part = 0; part < 4; ++part)
        (void)LangExtractPart(text, part);
  }
  (void)lang->GetLangID();
}

// ---------------------------------------------------------------------------------------------
// JSON

void SeedsJSON(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "token.json",
      "{\"access_token\":\"ya29.a0Af\",\"expires_in\":3599,\"refresh_token\":\"1//0g\",\"scope\":\"a b\",\"token_type\":\"Bearer\"}");
  // Numbers with sign, fraction and exponent, the three literal words, an escaped quote, a
  // character written as a surrogate pair, empty containers, and a key with a dot in its name.
  FuzzAdd(ASeeds, "mixed.json",
      "{\"a\":[1,-2.5e+10,true,false,null,\"s\\u00e9\\n\\\"q\\\"\\ud83c\\udfb5\"],\"b\":{\"c\":{\"d\":[[],{}]}},\"x.y\":0.0}");
  FuzzAdd(ASeeds, "nested.json", Repeat("[", 60) + "1" + Repeat("]", 60));
  FuzzAdd(ASeeds, "error.json", "{\"error\":\"invalid_grant\",\"error_description\":\"Bad Request\"}");
}

void RunJSON(const TFuzzBytes& AInput)
{
  // Takes the raw bytes with their length, so a zero byte in the input does not end it. A null
  // result means the text is no JSON, and there is nothing more to do.
  TJSONValue* value = TJSONValue::ParseJSONValue(reinterpret_cast<const uint8_t*>(AInput.data()), AInput.size());
  if (!value)
    return;
  // Made after the null check and holds the root; freeing the root frees the values below it.
  TFreeGuard<TJSONValue> guard(value);
  (void)value->ToJSON();
  // The paths fit the seeds: in the mixed one, a[0] is 1 and b.c.d[1] is the empty object. The key
  // x.y has to be quoted in brackets, since its dot would otherwise separate two names. On other
  // inputs the paths lead nowhere or meet a value of another kind.
  for (const wchar_t* path : {L"a", L"a[0]", L"b.c.d[1]", L"[\"x.y\"]", L"access_token", L"[0][0]"})
    (void)value->FindValue(path);
}

// ---------------------------------------------------------------------------------------------
// Component streams

B ResourceBytes(const wchar_t* AName)
{
  // Finds the library without loading it, so the module must already be in the process. The handle
  // is not counted and must not be released.
  HMODULE module = GetModuleHandleW(L"QUVO.Runtime.dll");
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(module, AName, RT_RCDATA));
  return B(static_cast<const char*>(stream->Memory()), size_t(stream->Size()));
}

// The default skins as the library carries them, and a small collection written again from the
// first few items of one.
void SeedsComponents(TFuzzSeeds& ASeeds)
{
  // Used twice: as a seed of its own and as the source of the small collection below.
  const B skin = ResourceBytes(L"VYRDEFAULTSKIN");
  FuzzAdd(ASeeds, "DefaultSkin.bin", skin);
  FuzzAdd(ASeeds, "DefaultSkinDark.bin", ResourceBytes(L"VYRDEFAULTSKIN_DARK"));
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  TFreeGuard<TMemoryStream> stream(FuzzStream(skin));
  collection->LoadFromStream(stream.Get());
  // Deletes from the end until six items are left, so the first six keep their places. A
  // collection with six or fewer is written as it is.
  while (collection->Items()->Count() > 6)
    collection->Items()->Delete(collection->Items()->Count() - 1);
  TFreeGuard<TMemoryStream> small(New<TMemoryStream>());
  collection->SaveToStream(small.Get());
  FuzzAdd(ASeeds, "SmallSkin.bin", B(static_cast<const char*>(small->Memory()), size_t(small->Size())));
}

void RunComponents(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  collection->LoadFromStream(stream.Get());
  // Every resource is asked for, as the controls that use a skin ask.
  TFreeGuard<TVYRStringList> ids(New<TVYRStringList>());
  // Asks for the base class, so the list takes in resources of every kind derived from it.
  collection->EnumResources(TVYRResource::StaticClass(), ids.Get());
  // Looks up each name the collection itself has just reported, at most 256 of them.
  for (int32_t i = 0; i < ids->GetCount() && i < 256; ++i)
    (void)collection->GetResource(ids->GetString(i), TVYRResource::StaticClass(), nullptr);
}

// An image box stored in a component stream: the picture's class comes from the stream.
void SeedsImageBox(TFuzzSeeds& ASeeds)
{
  TFreeGuard<TVYRImageList> images(New<TVYRImageList>(nullptr));
  images->SetName(L"Images");
  // One seed for each kind of picture, so both classes appear by name in the streams.
  for (const TVYRImagePictureClass& pictureClass : {TVYRImagePictureGlyph::ClassRef(), TVYRImagePictureImageList::ClassRef()})
  {
    TFreeGuard<TVYRImageBox> box(New<TVYRImageBox>(nullptr));
    box->SetFitMode(afmFit);
    // Setting the class decides which object Picture returns, so it has to come before the two
    // casts below. Of these just the one that fits the class gives a pointer and sets its
    // property.
    box->SetPictureClass(pictureClass);
    if (auto* glyph = dynamic_cast<TVYRImagePictureGlyph*>(box->Picture()))
      glyph->Glyph()->SetID(L"Labels.Textures.Icons");
    if (auto* list = dynamic_cast<TVYRImagePictureImageList*>(box->Picture()))
      list->SetImageIndex(2);
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    WriteComponentToStream(stream.Get(), box.Get());
    FuzzAdd(ASeeds, StringToUTF8(box->PictureClassName()) + ".bin", B(static_cast<const char*>(stream->Memory()), size_t(stream->Size())));
  }
}

void RunImageBox(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRImageBox> box(New<TVYRImageBox>(nullptr));
  // Reads into an existing box, whose picture is replaced by whatever class the stream names.
  ReadComponentFromStream(stream.Get(), box.Get());
  // The stream may leave the box without a picture, so it is tested before use.
  if (TVYRImagePicture* picture = box->Picture())
  {
    (void)picture->IsEmpty();
    (void)picture->GetSize();
    (void)box->PictureRect();
  }
}

// ---------------------------------------------------------------------------------------------
// Expression and format-string texts

void SeedsExpression(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "arithmetic", "1 + 2 * 3 - (4 / 5) ^ 2 mod 7 div 2");
  FuzzAdd(ASeeds, "functions", "Max(Sin(0.5), Cos(1)) + Abs(-3) * Power(2, 10) + Ln(Exp(1)) + LogN(10, 1000) + Min(1, 2)");
  // Both spellings of inequality, <> and !=, and comparisons joined by the logical words.
  FuzzAdd(ASeeds, "logic", "not (1 > 2) or (3 <= 4) xor (5 <> 6) and (7 != 8) = (9 >= 10)");
  // Thirty pairs of parentheses around a negative number, and then a product that leaves the range
  // of a double, whose largest value is about 1.8e308.
  FuzzAdd(ASeeds, "nested", Repeat("(", 30) + "-1" + Repeat(")", 30) + " * 1e308 * 10");
  FuzzAdd(ASeeds, "strings", "'text' + \"more\" + 12.5e-3");
}

void RunExpression(const TFuzzBytes& AInput)
{
  const String text = Text(AInput);
  TVYRMathExpressionFactory* factory = TVYRMathExpressionFactory::Instance();
  // Compiles the text with and without optimisation. The two results are not compared. A text the
  // compiler rejects with an exception ends the run at the first pass.
  for (bool optimize : {false, true})
  {
    // Evaluated with a null context, so the expression can draw on nothing but its own constants
    // and functions.
    TFreeGuard<TVYRExpression> expression(factory->Compile(text, optimize));
    (void)expression->Evaluate(nullptr).AsString();
  }
}

void SeedsFormatString(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "fields", "%Artist - %Title [%Album] (%Year) %TrackNumber/%TrackTotal %Duration %Bitrate %SampleRate");
  FuzzAdd(ASeeds, "aliases", "[%A|%B|%C|%D|%E|%F|%G|%H|%L|%Y|%dn|%in|%pd|%tn]");
  // The calls vary in form: with and without a blank after the comma, a plain text with blanks
  // around it as the argument, and a letter of two UTF-8 bytes.
  FuzzAdd(ASeeds, "functions",
      "%Up(%Artist) %Low(%Title) %Caps(%Album) %StrLeft(%Title, 3) %StrRight(%Title,2) %StrCopy(%Artist,2,3) "
      "%IFEqual(%Year,2007,yes,no) %IFGreater(%TrackNumber,5,a,b) %Inc(%TrackNumber) %Dec(1) %Char(65) "
      "%StrPos(%Title,t) %StrTrim(  x  ) %Remove(%Title,i) %Format(%TrackNumber,3) %Transliterate(\xD0\x96)");
  FuzzAdd(ASeeds, "files", "%FileName %FileDir(1) %FileParentDir(2) %FileSize %FileFormat %FileCreatedDate %FileModifiedTime");
  FuzzAdd(ASeeds, "prefixes", "%PrefixToTail(%Artist) %PrefixTrim('The Band') %Today %Random(10) %Comment %Lyrics");
}

void RunFormatString(const TFuzzBytes& AInput)
{
  const String text = Text(AInput);
  TFreeGuard<TJOVFileInfoFormatStringContext> context(New<TJOVFileInfoFormatStringContext>());
  // One context over the built-in preview data serves both passes, so the fields have values
  // although no audio file is opened.
  context->Initialize(TJOVFileInfoPreview::Instance(), 3, 12, L"MP3");
  for (bool optimize : {false, true})
  {
    TFreeGuard<TJOVFileInfoFormatString> format(TJOVFileInfoFormatStringFactory::Instance()->Compile(text, optimize));
    (void)format->Evaluate(context.Get()).AsString();
  }
}

// ---------------------------------------------------------------------------------------------
// Downloaded pages through the text ripper: tags cut out, markup and escapes turned into text,
// each piece reshaped by an expression

void SeedsRipper(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "table",
      "<html><body><table><tr><td>Artist &amp; Band</td></tr><tr><td>Title<br/>Line</td></tr></table></body></html>");
  // A backslash is doubled in the source, so the page holds the escapes as text. Among them are
  // one with too few digits, an entity with an unknown name, and a tag that is still open when the
  // page ends.
  FuzzAdd(ASeeds, "escapes", "<p>\\u0041\\u00e9\\n\\u12 &#x263A; &lt;b&gt; &bogus; <i unclosed");
  // Nested parentheses and tags in mixed case, to go with the two begin tags and the case option
  // used in the run.
  FuzzAdd(ASeeds, "brackets", "(a(b)c)(d(e)f)<B>x</B><b>y</b><TD>z</td>");
}

void RunRipper(const TFuzzBytes& AInput)
{
  const String page = Text(AInput);
  using TOptions = TVYRRipperRuleAimingByTagsOptions;
  // The second set adds two options to the first, so the same page is cut once with exact case and
  // once without regard to it.
  for (const TOptions& options : {TOptions{ratMultipleTargets}, TOptions{ratMultipleTargets, ratCaseInsensitive, ratConstrictionMode}})
  {
    TVYRRipperRule* rule = New<TVYRRipperRuleAimingByTags>(L"<td>|(", L"</td>|)", options);
    // Each rule takes the one before it as its source: the tags cut out pieces, this rule turns
    // their markup into text, and the expression reshapes the result. Only the outermost rule is
    // put under a guard, so the inner ones must not be freed separately.
    rule = New<TVYRRipperRuleRemoveHtmlTags>(rule);
    TFreeGuard<TVYRRipperRule> chain(New<TVYRRipperRuleExpression>(L"%StrTrim(%Replace(%Value,&,and)) %Length(%Value)", rule));
    TFreeGuard<TVYRListOfString> pieces(chain->ExtractEx(page));
  }
  // An empty first begin tag makes each pass start where the previous one ended.
  TFreeGuard<TVYRRipperRule> open(New<TVYRRipperRuleAimingByTags>(L"", L"<", TOptions{ratMultipleTargets}));
  // The list returned belongs to the caller, here as in the loop above.
  TFreeGuard<TVYRListOfString> pieces(open->ExtractEx(page));
  // Has no source rule, so it works on the whole page and not on pieces cut from it.
  TFreeGuard<TVYRRipperRule> markup(New<TVYRRipperRuleRemoveHtmlTags>());
  (void)markup->Extract(page);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 text: the library's own decoder and encoder against the system's converters

void SeedsUtf8(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "ascii", Repeat("C:\\Music\\Artist\\01 - Track.mp3\r\n", 8));
  // Characters of two, three and four bytes, a long run of ASCII, and a byte-order mark in the
  // middle of the text, where it is a character like any other. The literal is split before the
  // last word because its e is a hex digit and would extend the escape.
  FuzzAdd(ASeeds, "mixed", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5 "
      + Repeat("x", 40) + "\xEF\xBB\xBF\xE2\x80\xA8" "end");
  // Overlong forms, an encoded surrogate, a value above U+10FFFF, the old five- and six-byte
  // forms, bytes that can never occur, and sequences cut short both before ASCII and at the very
  // end.
  FuzzAdd(ASeeds, "ill-formed", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF8\x88\x80\x80\x80"
      "\xFC\x84\x80\x80\x80\x80\x80\xBF\xFE\xFF\xC3\x28\xE2\x82" + Repeat("a", 20) + "\xF0\x9F\x98");
}

// Shows at most the first 64 bytes, so a failure message stays short. A byte takes two digits and
// a blank, which with the closing zero fills the four characters of the buffer.
std::string Hex(const TFuzzBytes& ABytes)
{
  std::string text;
  char digits[4];
  // The unsigned type matters: a negative char would be widened with its sign, and 0xE2 would
  // print as FFFFFFE2.
  for (unsigned char c : ABytes.substr(0, 64))
  {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  return text;
}

// Takes the system's conversion as the measure and compares the replacing decoder, the strict one,
// the check for well-formed text, decoding in pieces and the encoder with it. Any difference fails
// the run and shows the input in hexadecimal.
void RunUtf8(const TFuzzBytes& AInput)
{
  const auto* bytes = reinterpret_cast<const uint8_t*>(AInput.data());
  const size_t count = AInput.size();
  // The system's converter: replacing, with NULs behind the input so that a sequence cut short
  // at the end is judged as it is anywhere else (the system drops the rest of the input after a
  // lead too close to the end); and strict.
  String expected;
  if (count > 0)
  {
    const std::string padded = AInput + std::string(3, '\0');
    // The first call has no output buffer and returns the number of units needed; the second one
    // fills a string of just that size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, padded.data(), static_cast<int>(padded.size()), nullptr, 0);
    expected.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, padded.data(), static_cast<int>(padded.size()), expected.data(), n);
    // Takes off the three units that stand for the padding: the input 41 is converted as 41 00 00
    // 00, which gives four units, and one is left.
    expected.resize(expected.size() - 3);
  }
  // The system's function returns 0 both for a failure and for a length of zero, which it does not
  // accept. The empty input is therefore counted as well formed without asking.
  const bool wellFormed = count == 0 || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, AInput.data(), static_cast<int>(count), nullptr, 0) > 0;

  if (DecodeUtf8(bytes, count) != expected)
    FuzzFail("the decoder replaces otherwise than the system: " + Hex(AInput));
  String strict;
  // The strict decoder must accept exactly the inputs the system accepts. Its text is compared
  // only for those, since a rejected input has no agreed result.
  if (TryDecodeUtf8(bytes, count, strict) != wellFormed || (wellFormed && strict != expected))
    FuzzFail("the strict decoder judges otherwise than the system: " + Hex(AInput));
  if (wellFormed != (count == 0 || vyUtf8IsWellformed(AInput.data(), static_cast<int32_t>(count))))
    FuzzFail("vyUtf8IsWellformed judges otherwise than the system: " + Hex(AInput));

  // In pieces, cut where the input's first bytes say, into a room that is only just large enough.
  const size_t step = count > 0 ? 1 + bytes[0] % 7 : 1;
  // One unit for each byte is always enough. Sequences of one to three bytes give one unit, four
  // bytes give two, and a replaced byte gives one.
  String pieces(count, L'\0');
  size_t read = 0, written = 0;
  while (read < count)
  {
    const size_t end = std::min(count, read + step);
    // The last argument tells the decoder whether the input ends with this piece. If it does, a
    // cut sequence is replaced; if not, it is left unread and reported as incomplete.
    const TUtf8DecodeResult r = DecodeUtf8(bytes + read, end - read, pieces.data() + written, pieces.size() - written,
        TUtf8Errors::Replace, end == count);
    read += r.Read;
    written += r.Written;
    // With the bytes 47 E2 82 AC the step is 2. The first piece gives one letter and stops before
    // E2 with one byte read. The second call then gets the three bytes left and finishes the
    // character. Four bytes suffice for any character, and what else that call decodes is counted
    // too, so the loop goes on from the right place.
    if (r.Stop == TUtf8Stop::Incomplete && end < count)
    {
      // The unfinished character is decoded with the next piece's bytes.
      const TUtf8DecodeResult rest = DecodeUtf8(bytes + read, std::min(count, read + 4) - read, pieces.data() + written,
          pieces.size() - written, TUtf8Errors::Replace, read + 4 >= count);
      read += rest.Read;
      written += rest.Written;
    }
    else if (r.Stop != TUtf8Stop::End)
      FuzzFail("the decoder stopped in a piece: " + Hex(AInput));
  }
  // The string was made for the worst case, so the unused rest is cut off before the comparison.
  pieces.resize(written);
  if (pieces != expected)
    FuzzFail("the decoder in pieces gives otherwise than whole: " + Hex(AInput));

  // Encoding: the decoded text, and the input's bytes taken as UTF-16 units (unpaired surrogates
  // included), as the system encodes them.
  String units(count / 2, L'\0');
  // An odd last byte is left out, since only whole units are copied. Copying bytes avoids reading
  // the input through a pointer that may not be aligned for 16-bit units.
  if (!units.empty())
    std::memcpy(units.data(), AInput.data(), units.size() * sizeof(Char));
  for (const String& text : {expected, units})
  {
    std::string system;
    // The system does not accept a length of zero, so an empty text keeps the empty result, which
    // the encoder has to match.
    if (!text.empty())
    {
      // No flags are given, so an unpaired surrogate is replaced by the encoding of U+FFFD and
      // does not make the call fail. The encoder under test has to do the same.
      const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      system.resize(static_cast<size_t>(n));
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), system.data(), n, nullptr, nullptr);
    }
    if (EncodeUtf8(text.data(), text.size()) != system)
      FuzzFail("the encoder encodes otherwise than the system: " + Hex(AInput));
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Dropped data: what another process offers a drop target. The first byte picks the format the
// rest is offered as.

namespace
{
// The position in this array is what the first byte of an input selects, so changing the order
// changes the meaning of the seeds and of any stored input. The array is local and static because
// some formats come from function calls and are asked for on first use.
const UINT* DropFormats()
{
  static const UINT formats[] = {CF_HDROP, CF_FILEURIS(), CF_SHELLIDList(), CF_CONFIG(), CF_UNICODETEXT, CF_TEXT};
  return formats;
}
// Must equal the number of entries in the array above, since the selecting byte is reduced by it:
// 6 picks the first format again.
constexpr size_t DropFormatCount = 6;

// Serves one block in one format, as another process's data object would.
class TFuzzDataObject : public TInterfacedObject, public IDataObject
{
  VYR_CLASS(TFuzzDataObject, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IDataObject)
  VYR_INTERFACES_END
public:
  // Keeps its own copy of the bytes, because the object is counted and may outlive the caller's
  // temporary.
  TFuzzDataObject(UINT AFormat, const TFuzzBytes& ABytes) : FFormat(AFormat), FBytes(ABytes) {}
  // Hands out a new memory block on each call, so the receiver may change or free it without
  // affecting the next call. The cleared medium has no release object, which by COM's rules makes
  // the receiver responsible for freeing the block.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* AFormat, STGMEDIUM* AMedium) override
  {
    // The request may name several kinds of medium at once, so the memory bit is tested with a
    // mask and not by equality.
    if (AFormat->cfFormat != FFormat || !(AFormat->tymed & TYMED_HGLOBAL))
      return DV_E_FORMATETC;
    *AMedium = STGMEDIUM{};
    AMedium->tymed = TYMED_HGLOBAL;
    // An empty input still gets one byte, since a movable block of size zero is created as
    // discarded and has no memory to lock. The size Windows reports for a block may be larger than
    // the size asked for, so a reader can see bytes past the data.
    AMedium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, FBytes.empty() ? 1 : FBytes.size());
    if (!AMedium->hGlobal)
      return E_OUTOFMEMORY;
    if (!FBytes.empty())
    {
      std::memcpy(GlobalLock(AMedium->hGlobal), FBytes.data(), FBytes.size());
      GlobalUnlock(AMedium->hGlobal);
    }
    return S_OK;
  }
  // The remaining methods refuse: the data is served through GetData alone, and there is no list
  // of formats and no change notification.
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* AFormat) override { return AFormat->cfFormat == FFormat ? S_OK : DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
  UINT FFormat;
  TFuzzBytes FBytes;
};
VYR_IMPLEMENT_CLASS(TFuzzDataObject, TInterfacedObject)

TFuzzBytes DropBlock(const std::vector<String>& ANames)
{
  // Builds the layout of a file drop: the header, then the names, each with its closing zero, then
  // one more zero unit that ends the list.
  TVYRDropFilesHeader header{};
  // The names follow the header directly, so its size is their offset.
  header.Offset = sizeof(header);
  header.Wide = 1;
  TFuzzBytes block(reinterpret_cast<const char*>(&header), sizeof(header));
  // One unit is added to the length so that the closing zero behind c_str is copied as well.
  for (const String& name : ANames)
    block.append(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(Char));
  block.append(2, '\0');
  return block;
}

// Copies the closing zero too, as the receiver of a Unicode text block expects one.
TFuzzBytes WideBytes(const String& AText)
{
  return TFuzzBytes(reinterpret_cast<const char*>(AText.c_str()), (AText.size() + 1) * sizeof(Char));
}
} // namespace

void SeedsDropData(TFuzzSeeds& ASeeds)
{
  // The first byte is the position in DropFormats, 0 for a file drop here. It is written as a
  // count and a character because a literal starting with a zero would be empty.
  FuzzAdd(ASeeds, "hdrop", TFuzzBytes(1, '\0') + DropBlock({L"C:\\music\\one.mp3", L"D:\\two.flac"}));
  FuzzAdd(ASeeds, "uris", TFuzzBytes(1, '\1') + DropBlock({L"C:\\a.mp3", L"http://host/b.mp3"}));
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->WriteString(L"Columns", L"Width", L"120");
  TFreeGuard<TMemoryStream> config(New<TMemoryStream>());
  ini->SaveToStream(config.Get());
  FuzzAdd(ASeeds, "config", TFuzzBytes(1, '\3') + TFuzzBytes(static_cast<const char*>(config->Memory()), config->Size()));
  FuzzAdd(ASeeds, "text", TFuzzBytes(1, '\4') + WideBytes(L"https://a/1\r\nnot a url\r\nftp://b/2"));
  // Unlike the wide text above, this block has no closing zero, so the reader has to stop at the
  // end of the block.
  FuzzAdd(ASeeds, "ansi", TFuzzBytes(1, '\5') + "http://host/c.mp3");
  // A shell item list of one absolute item ("C:\") after the count and two offsets.
  TFuzzBytes pidl("\x01\x00\x00\x00\x0C\x00\x00\x00\x0E\x00\x00\x00\x00\x00", 14);
  // The item's length is 0x19, which is 25: the six bytes given here and 19 zeros. Two more zero
  // bytes end the list.
  pidl += TFuzzBytes("\x19\x00\x2F\x43\x3A\x5C", 6) + TFuzzBytes(19, '\0') + TFuzzBytes(2, '\0');
  FuzzAdd(ASeeds, "shellitems", TFuzzBytes(1, '\2') + pidl);
}

// The levels of the item list at AOffset of a shell item block (as far as the block holds it).
size_t ShellListLevels(const TFuzzBytes& ABlock, uint32_t AOffset)
{
  // Follows the chain of lengths from one item to the next without reading their content. An
  // offset outside the block gives 0 levels.
  size_t levels = 0;
  // The position has 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
  // pass the test.
  for (uint64_t at = AOffset; at + 2 <= ABlock.size(); ++levels)
  {
    // Puts the length together from two bytes, low one first; the casts keep bytes from 0x80 up
    // from turning negative. In the seed's item at 14 the length is 25, which leads to 39, where a
    // zero ends the list: one level.
    const uint16_t cb = static_cast<uint16_t>(static_cast<uint8_t>(ABlock[at]) | static_cast<uint8_t>(ABlock[at + 1]) << 8);
    if (cb == 0)
      break;
    at += cb;
  }
  return levels;
}

// The most levels an item of a shell item block reaches from the desktop: its folder's levels
// and its own.
size_t ShellBlockDepth(const TFuzzBytes& ABlock)
{
  // The count and the folder's offset take eight bytes; a shorter block has neither.
  if (ABlock.size() < 8)
    return 0;
  uint32_t count, folder;
  std::memcpy(&count, ABlock.data(), 4);
  std::memcpy(&folder, ABlock.data() + 4, 4);
  size_t deepest = 0;
  // The offset of item i lies at 4 + i * 4, so the first one is at 8 and needs a block of at least
  // 12 bytes. The count comes from the input and may be huge; the size test ends the loop at the
  // end of the block.
  for (uint64_t i = 1; i <= count && 4 + (i + 1) * 4 <= ABlock.size(); ++i)
  {
    uint32_t offset;
    std::memcpy(&offset, ABlock.data() + 4 + i * 4, 4);
    deepest = std::max(deepest, ShellListLevels(ABlock, offset));
  }
  // For the seed the folder adds 0 and the item 1, so its depth is 1.
  return ShellListLevels(ABlock, folder) + deepest;
}

// Plays a drag over a drop target without a drop: enter with the data, every question a handler
// can ask, then leave.
void RunDropData(const TFuzzBytes& AInput)
{
  if (AInput.empty())
    return;
  // The cast keeps the index from being negative for bytes from 0x80 up: 0x80 is 128, and 128 % 6
  // picks position 2.
  const UINT format = DropFormats()[static_cast<uint8_t>(AInput[0]) % DropFormatCount];
  // Wine's shell binds a folder by resolving every level above it again, twice, so its time
  // doubles with each level: an item 20 levels deep takes about a minute there, linear on
  // Windows. Deeper blocks would measure Wine's shell, not the library's reading of the block
  // (which is the same at any depth).
  if (format == CF_SHELLIDList() && ShellBlockDepth(AInput.substr(1)) > 8)
    return;
  // Declared before the drop target, so it is destroyed after the target that refers to it.
  TFreeGuard<TPanel> panel(New<TPanel>(nullptr));
  TFreeGuard<TVYRDropTarget> target(New<TVYRDropTarget>(nullptr));
  target->SetTarget(panel.Get());
  // Shortcuts are not resolved: the names need not exist, and resolving reads files.
  target->Options()->SetExpandShortcuts(false);
  TComPtr<IDropTarget> ole;
  if (!Supports(TComPtr<IVYRDropTargetHook>(target->Hook()), ole))
    FuzzFail("the drop target's hook is no IDropTarget");
  // The selecting byte is left out, so the target sees just the data behind it.
  TComPtr<IDataObject> data(New<TFuzzDataObject>(format, AInput.substr(1)));
  // The effect is passed both ways: it goes in as what the source allows and comes back as what
  // the target would do.
  DWORD effect = DROPEFFECT_COPY;
  POINTL p{0, 0};
  ole->DragEnter(data.Get(), MK_LBUTTON, p, &effect);
  (void)target->HasFiles();
  (void)target->HasText();
  // A successful call hands the list to the caller, who has to free it; the configuration below
  // follows the same rule.
  TVYRStringList* files = nullptr;
  if (target->GetFiles(files))
    FreeAndNil(files);
  TVYRIniFile* config = nullptr;
  if (target->GetConfig(config))
    FreeAndNil(config);
  String text;
  (void)target->GetText(text);
  (void)target->GetDataAsString(static_cast<uint16_t>(format), text);
  // Ends the drag before the objects are destroyed, so the target does not keep the data object
  // from one input to the next.
  ole->DragLeave();
}

// ---------------------------------------------------------------------------------------------
// Command lines: the host's own and those another instance forwards

void SeedsCommandLine(TFuzzSeeds& ASeeds)
{
  // A quoted path with blanks beside an unquoted one, where the blank may be taken for the end of
  // the parameter, and a network path.
  FuzzAdd(ASeeds, "paths", "\"C:\\Program Files\\Player\\player.exe\" C:\\My Music\\a.mp3 C:\\b.mp3 \\\\server\\share\\c.flac");
  // Values after an equals sign and after a blank, empty parts between semicolons, a dash inside a
  // name, and a quote that is opened but not closed before the line ends.
  FuzzAdd(ASeeds, "switches", "player.exe /add=a;\"b c\";; -play /volume 50 -x-y=\" /enqueue=C:\\x.mp3;D:\\y.ogg\r\nrest");
  // Utf16LE widens single bytes, so the two letters outside ASCII are given as Latin-1. The
  // literal is split after them because the e that follows is a hex digit.
  FuzzAdd(ASeeds, "utf16", Utf16LE("/open=\"C:\\Musik\\Gr\xFC\xDF" "e.mp3\" 'quoted' a -b\t/c"));
}

// Compares two ways of reading the same line: the parse into a list of commands, and FindSwitch,
// which searches the text for one name.
void RunCommandLine(const TFuzzBytes& AInput)
{
  const String text = Text(AInput);
  (void)GetCommandLineParams(text);
  TFreeGuard<TCommands> commands(TVYRCommandLineProcessor::ParseParams(text));
  (void)commands->ToString();
  // Every command found in the text is found again by its name, with the parameters of the
  // first command of that name.
  for (int32_t i = 0; i < commands->Count(); ++i)
  {
    const TCommand* command = commands->Items(i);
    String value;
    if (!FindSwitch(text, command->Name(), value))
      FuzzFail("a parsed command is not found by its name: " + StringToUTF8(command->Name()));
    // True if no earlier command has the same name. For /a=1 /a=2 the lookup gives the value of
    // the first one, so the second must be found but its parameters are not compared.
    bool first = true;
    for (int32_t k = 0; k < i && first; ++k)
      first = !vySameText(commands->Items(k)->Name(), command->Name());
    // Joins the parameters with semicolons, as FindSwitch returns them: the two parameters a and b
    // c make a;b c. A command without parameters expects an empty value.
    String expected;
    for (int32_t j = 0; j < command->Count(); ++j)
      expected += (j ? L";" : L"") + command->GetString(j);
    if (first && value != expected)
      FuzzFail("FindSwitch gives other parameters than the parse: " + StringToUTF8(command->Name()));
  }
}

// ---------------------------------------------------------------------------------------------
// Formatted texts: the bracket markup, line breaks and detected links of captions and hints

void SeedsTextMarkup(TFuzzSeeds& ASeeds)
{
  // Sizes as a whole number, as a fraction and as a large negative number; the last tag is not
  // closed.
  FuzzAdd(ASeeds, "tags",
      "[b]bold[/b] [i]it[/i] [U]u[/u] [s]s[/s] [color=red]r[/color] [backcolor=clYellow]y[/backcolor] "
      "[big]B[/big][small]s[/small] [size=14]p[/size] [size=1.5]f[/size] [size=-99999]x");
  // Addresses inside and outside a link tag, times in three notations, and two line breaks: one
  // written as a backslash and n, one real.
  FuzzAdd(ASeeds, "links", "[url=https://example.org]site www.example.org[/url] mail@example.org www.example.org "
                           "1:30 (2:00:01) [3:04]\\nnext\r\nline");
  // Tags in the middle of a word, nested in themselves, closed in the wrong order, closed without
  // being opened, and cut off before the bracket.
  FuzzAdd(ASeeds, "nesting", "he[b]ll[/b]o [b][b]x[/b]y[/b] [big][small]x[/big]y [/url][url=a[url=b]]c [color=red");
  // Prefix characters, single and doubled, beside right-to-left letters and full-width brackets,
  // so one line mixes both writing directions.
  FuzzAdd(ASeeds, "prefixes", "&File && &Open \xD7\x90\xD7\x91 \xD8\xA7\xD9\x84 abc \xE3\x80\x8C\xE6\x97\xA5\xE3\x80\x8D");
}

void RunTextMarkup(const TFuzzBytes& AInput)
{
  // Not const, because vyExpandPrefixes changes it below, after the layout has been given the text
  // as it was read.
  String text = Text(AInput);
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  font->SetHeight(-12);
  TFreeGuard<TVYRDib> surface(New<TVYRDib>(160, 48));
  TVYRTextFormatSettings settings = TVYRTextFormatSettings::Default();
  // Mail addresses and time codes are detected in addition to what the default settings cover,
  // since the seeds contain both.
  settings.DetectEmails = true;
  settings.DetectTimeCodes = true;
  TFreeGuard<TVYRTextLayout> layout(New<TVYRTextLayout>(font.Get()));
  layout->SetText(text, settings);
  // Two pixels smaller than the surface on each side: 156 by 44 within 160 by 48. Long texts
  // therefore have to be cut or wrapped.
  layout->SetBounds(TRect(2, 2, 158, 46));
  // Laid out three ways, drawn the last way.
  for (TVYRTextLayoutOptions options : {TVYRTextLayoutOptions(0), tloSingleRow | tloEndEllipsis | tloUnboundedWidth,
           tloWordWrap | tloEndEllipsis | tloWholeRowsOnly})
  {
    // The layout is calculated anew after each change of options, and the size and the link are
    // asked for only then, so they belong to the current options.
    layout->SetOptions(options);
    layout->Calculate(surface->Canvas());
    (void)layout->MeasureSize();
    // Reset for each pass, so a link found in one layout is not carried into the next.
    TVYRTextLayoutBlockHyperlink* link = nullptr;
    (void)layout->FindHyperlink(TPoint(20, 8), link);
  }
  layout->Draw(surface->Canvas());
  (void)layout->ToString();
  TVYRTextLayoutBlock* block = nullptr;
  (void)layout->FindBlock(1, block);
  // Runs last on the text, so the drawing call below gets it with the prefixes already worked on.
  vyExpandPrefixes(text, false);
  TRect bounds(0, 0, 160, 48);
  // With DT_CALCRECT the text is measured and not drawn: the rectangle is adjusted to the size
  // needed, which is why it is a variable of its own.
  vyAdvDrawText(surface->Canvas(), text, bounds, DT_CALCRECT | DT_WORDBREAK | DT_END_ELLIPSIS);
}

// Ties a target's name to the function that makes its seeds and the one that runs an input. Most
// of these functions lie in an unnamed namespace, so other code reaches them through this table
// alone, and a new target takes effect only with an entry here.
const TFuzzTargetSet FuzzDocumentTargets = {
    {"CUE", SeedsCUE, RunCUE},
    {"Chapters", SeedsChapters, RunChapters},
    {"SubTitles", SeedsSubTitles, RunSubTitles},
    {"ISO", SeedsISO, RunISO},
    {"ZIP", SeedsZIP, RunZIP},
    {"XML", SeedsXML, RunXML},
    {"BinaryXML", SeedsBinaryXML, RunBinaryXML},
    {"INI", SeedsINI, RunINI},
    {"StreamVariant", SeedsStreamVariant, RunStreamVariant},
    {"Language", SeedsLanguage, RunLanguage},
    {"ColumnLayout", SeedsColumnLayout, RunColumnLayout},
    {"JSON", SeedsJSON, RunJSON},
    {"Components", SeedsComponents, RunComponents},
    {"ImageBox", SeedsImageBox, RunImageBox},
    {"Expression", SeedsExpression, RunExpression},
    {"FormatString", SeedsFormatString, RunFormatString},
    {"Ripper", SeedsRipper, RunRipper},
    {"Utf8", SeedsUtf8, RunUtf8},
    {"DropData", SeedsDropData, RunDropData},
    {"CommandLine", SeedsCommandLine, RunCommandLine},
    {"TextMarkup", SeedsTextMarkup, RunTextMarkup},
};
