// The XML text writer against the system's UTF-16 to UTF-8 conversion (WideCharToMultiByte) of
// the same characters, the floor of any writer: about 20 MB of element text and attribute values
// with markup characters to escape, line breaks and non-ASCII letters, written to a stream that
// only counts the bytes. The peer converts the same characters in blocks of 64 K units, as the
// writer's flushes do.
#include "BenchCommon.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Writer.h"

#include <string>

namespace
{
// Discarding the data keeps storage cost out of both timings. Output is only ever appended, so the
// byte count also serves as the position that Seek returns.
class TCountingStream : public TStream
{
public:
  int64_t Bytes = 0;
  int32_t Read(void*, int32_t) override { return 0; }
  // Returning the full count reports a complete write to the caller.
  int32_t Write(const void*, int32_t ACount) override
  {
    Bytes += ACount;
    return ACount;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return Bytes; }
};

struct TRecord
{
  String Name;
  String Kind;
  String Title;
};

// ACharacters counts UTF-16 units of the three texts without any markup, and ends just past 20 Mi.
std::vector<TRecord> MakeRecords(size_t& ACharacters)
{
  std::vector<TRecord> records;
  ACharacters = 0;
  for (int32_t i = 0; ACharacters < (20u << 20); ++i)
  {
    const String n = std::to_wstring(i);
    TRecord r{L"Item & number " + n + L" \"quoted\"", L"k" + std::to_wstring(i % 7),
              L"Title <" + n + L"> caf\u00e9 \u263a text of the record, with a line\r\nbreak and 'apostrophes'"};
    ACharacters += r.Name.size() + r.Kind.size() + r.Title.size();
    records.push_back(std::move(r));
  }
  return records;
}

int64_t WriteWithLibrary(const std::vector<TRecord>& ARecords, bool AChecking)
{
  // The stream lives on the stack, so the writer has to be closed and freed before this function
  // returns.
  TCountingStream stream;
  TVYRXMLWriterSettings settings = TVYRXMLWriterSettings::Default();
  settings.CheckWellFormed = AChecking;
  TVYRXMLWriter* writer = TVYRXMLWriter::Create(&stream, settings);
  writer->WriteStartElement(L"catalog");
  for (const TRecord& r : ARecords)
  {
    writer->WriteStartElement(L"record");
    // Attributes have to come before WriteString, because element text ends the start tag.
    writer->WriteAttributeString(L"name", r.Name);
    writer->WriteAttributeString(L"kind", r.Kind);
    writer->WriteString(r.Title);
    writer->WriteEndElement();
  }
  writer->WriteEndElement();
  // Closing comes before Bytes is read, so that output still buffered in the writer is counted.
  writer->Close();
  writer->Free();
  return stream.Bytes;
}

int64_t ConvertWithSystem(const std::vector<TRecord>& ARecords)
{
  constexpr size_t block = 65536;
  std::vector<Char> units(block + 512);
  // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units), so
  // a full block always fits.
  std::vector<char> bytes(units.size() * 3);
  TCountingStream stream;
  size_t used = 0;
  const auto flush = [&] {
    int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(used), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    stream.Write(bytes.data(), n);
    used = 0;
  };
  const auto append = [&](const String& AText) {
    // Flushing first keeps each text whole within one conversion: with 65,500 units used, a text
    // of 80 would reach 65,580, past 65,536. A single text must fit in the buffer, and these are
    // around a hundred units at most.
    if (used + AText.size() > block)
      flush();
    std::memcpy(units.data() + used, AText.data(), AText.size() * sizeof(Char));
    used += AText.size();
  };
  for (const TRecord& r : ARecords)
  {
    append(r.Name);
    append(r.Kind);
    append(r.Title);
  }
  // Converts the last, partly filled block, which no later append would push out.
  flush();
  return stream.Bytes;
}
} // namespace

BENCH(XMLWriterAgainstWideCharToMultiByte)
{
  size_t characters = 0;
  const std::vector<TRecord> records = MakeRecords(characters);
  // Two bytes per unit make this about 40 MB. Both speeds below are based on this input size, not
  // on the bytes produced.
  const double megabytes = double(characters) * 2 / (1024 * 1024);
  int64_t written = 0, converted = 0;
  // Timed once and used as the reference for both writer modes.
  const double peer = TimeMs([&] { converted = ConvertWithSystem(records); });
  const double raw = TimeMs([&] { written = WriteWithLibrary(records, false); });
  Report("XMLWriter text writer (ms, WideCharToMultiByte ms, ratio)", raw, peer);
  // This overwrites written, so the byte count printed below comes from the checking run, while
  // the speed comes from the raw one.
  const double checking = TimeMs([&] { written = WriteWithLibrary(records, true); });
  Report("XMLWriter checking writer (ms, WideCharToMultiByte ms, ratio)", checking, peer);
  std::printf("  %.0f MB of UTF-16 text: %lld bytes of XML, %lld bytes converted; text writer %.0f MB/s, "
              "system conversion %.0f MB/s (target: within 3 times)\n",
              megabytes, static_cast<long long>(written), static_cast<long long>(converted),
              megabytes / (raw / 1000), megabytes / (peer / 1000));
}
