// The XML reader against expat (the pinned npm package node-expat's C sources, compiled into
// this program with the same compiler, XML_STATIC and XML_UNICODE_WCHAR_T so that both deliver
// UTF-16): a generated document of about 20 MB, as UTF-8 and as UTF-16, read from memory, each
// side touching every name, attribute value and text.
#include "BenchCommon.h"
#include "System.Streams.h"
#include "VYR.FileFormats.XML.Reader.h"

#include <string>

#ifdef QUVO_HAVE_EXPAT
#include <expat.h>
#endif

namespace
{
// Records with three attributes, escaped text, character references and comments.
std::string MakeDocument()
{
  // The declaration names the encoding in lowercase because ToUTF16 searches for exactly that
  // spelling.
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog>\n";
  // The loop stops at the first size of 20 MiB or more, and one record is only about 200 bytes, so
  // 21 MiB is enough to avoid any reallocation.
  doc.reserve(21 << 20);
  for (int32_t i = 0; doc.size() < (20u << 20); ++i)
  {
    std::string n = std::to_string(i);
    // Near 100,000 records fit, so i * 7919 stays within int32_t, which would overflow only from i
    // = 271,182.
    doc += "  <record id=\"" + n + "\" name=\"Item &amp; number " + n + "\" kind='k" + std::to_string(i % 7) +
           "'>\n    <title>Title &lt;" + n + "&gt; caf\xC3\xA9 &#x263A; text of the record</title>\n"
           "    <!-- comment " + n + " -->\n    <value>" + std::to_string(i * 7919) + "</value>\n  </record>\n";
  }
  doc += "</catalog>\n";
  return doc;
}

// The text must contain "utf-8": if find returned npos, replace would throw.
std::string ToUTF16(const std::string& AUtf8)
{
  String text = UTF8ToString(AUtf8);
  // The declaration names the encoding the bytes have.
  size_t at = text.find(L"utf-8");
  text.replace(at, 5, L"utf-16");
  // The byte order mark FF FE announces little-endian units, the order in which wchar_t lies in
  // memory on Windows.
  std::string r("\xFF\xFE", 2);
  r.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return r;
}

// A read-only stream over bytes it does not own.
class TBenchBytesStream : public TCustomMemoryStream
{
  VYR_CLASS(TBenchBytesStream, TCustomMemoryStream)
public:
  explicit TBenchBytesStream(const std::string& ABytes)
  {
    // The stream keeps a bare pointer, so the string must outlive it and stay unchanged. The
    // const_cast only satisfies the parameter type.
    SetPointer(const_cast<char*>(ABytes.data()), static_cast<int64_t>(ABytes.size()));
  }
};

size_t ReadWithLibrary(const std::string& ABytes)
{
  TBenchBytesStream* stream = New<TBenchBytesStream>(ABytes);
  TVYRXMLReader* reader = TVYRXMLReaderSettings::Default().CreateReader(stream);
  size_t touched = 0;
  while (reader->Read())
  {
    switch (reader->GetNodeType())
    {
    case TVYRXMLNodeType::Element:
      touched += reader->GetName().size();
      // The element's name has to be taken before this loop, since each move makes GetName and
      // GetValue answer for an attribute.
      while (reader->MoveToNextAttribute())
        touched += reader->GetName().size() + reader->GetValue().size();
      break;
    case TVYRXMLNodeType::EndElement:
      touched += reader->GetName().size();
      break;
    default:
      touched += reader->GetValue().size();
      break;
    }
  }
  reader->Free();
  stream->Free();
  return touched;
}

#ifdef QUVO_HAVE_EXPAT
// Captureless lambdas serve as expat's C callbacks, so the running total reaches them through the
// user data pointer.
struct TExpatCount
{
  size_t Touched = 0;
};

size_t ReadWithExpat(const std::string& ABytes)
{
  TExpatCount count;
  // With no encoding given, expat detects it from the byte order mark or the declaration, so one
  // call serves both inputs.
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &count);
  XML_SetElementHandler(
      parser,
      [](void* AData, const XML_Char* AName, const XML_Char** AAttrs) {
        auto* c = static_cast<TExpatCount*>(AData);
        c->Touched += wcslen(AName);
        // Names and values alternate up to a null pointer: a record's id, name and kind make six
        // pointers, then the null.
        for (; *AAttrs; AAttrs += 2)
          c->Touched += wcslen(AAttrs[0]) + wcslen(AAttrs[1]);
      },
      [](void* AData, const XML_Char* AName) { static_cast<TExpatCount*>(AData)->Touched += wcslen(AName); });
  // The text is not null-terminated and may arrive in several pieces, so the lengths are summed.
  XML_SetCharacterDataHandler(parser, [](void* AData, const XML_Char*, int ALength) {
    static_cast<TExpatCount*>(AData)->Touched += static_cast<size_t>(ALength);
  });
  XML_SetCommentHandler(parser, [](void* AData, const XML_Char* AText) {
    static_cast<TExpatCount*>(AData)->Touched += wcslen(AText);
  });
  // The final 1 marks this buffer as the whole document.
  bool ok = XML_Parse(parser, ABytes.data(), static_cast<int>(ABytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? count.Touched : 0;
}
#endif
} // namespace

VYR_IMPLEMENT_CLASS(TBenchBytesStream, TCustomMemoryStream)

BENCH(XMLReaderAgainstExpat)
{
  const std::string utf8 = MakeDocument();
  const std::string utf16 = ToUTF16(utf8);
  struct TInput
  {
    const char* Name;
    const std::string* Bytes;
  };
  for (const TInput& input : {TInput{"XMLReader UTF-8 (ms, expat ms, ratio)", &utf8},
                              TInput{"XMLReader UTF-16 (ms, expat ms, ratio)", &utf16}})
  {
    // Measured in the input's own encoding, so the same document counts for nearly twice as many
    // megabytes in UTF-16.
    const double megabytes = double(input.Bytes->size()) / (1024 * 1024);
    size_t libTouched = 0;
    double lib = TimeMs([&] { libTouched = ReadWithLibrary(*input.Bytes); });
    KeepAlive(libTouched);
#ifdef QUVO_HAVE_EXPAT
    size_t peerTouched = 0;
    double peer = TimeMs([&] { peerTouched = ReadWithExpat(*input.Bytes); });
    KeepAlive(peerTouched);
    Report(input.Name, lib, peer);
    // The last figure is expat's time over the library's: 50 ms against 100 ms prints 2.00, and
    // above 1 the library is faster.
    std::printf("  library %.0f MB/s, expat %.0f MB/s, %.2f of expat's speed\n", megabytes / (lib / 1000),
                megabytes / (peer / 1000), peer / lib);
#else
    ReportRate(input.Name, lib, megabytes);
    std::printf("  expat is missing: run scripts/setup.sh\n");
#endif
  }
}
