// What the clipboard and OLE drag and drop share: the library's registered data formats, format
// descriptors and storage media, dropped-file lists in movable global memory, a stream over
// such a block, and additions to the clipboard object. The module initialises OLE for the
// process.
#pragma once
#include "Layer.Base.Services.h"

#include <objidl.h>
#include <shellapi.h>

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "Vcl.Clipbrd.h"
#include "VYR.Classes.StringList.h"

// ---------------------------------------------------------------------------------------------
// Registered formats: the number the system gives the name (the same for every call).

// A whole settings file, as the settings file saves it to a stream: "text/quvo-config".
VYR_API UINT CF_CONFIG();
// A dropped-file list (file names or URLs) in the system's file-drop layout: "text/quvo-uri-list".
VYR_API UINT CF_FILEURIS();
// The shell's item ID list array: "Shell IDList Array".
VYR_API UINT CF_SHELLIDList();
// The system's HTML clipboard format: "HTML Format".
VYR_API UINT CF_HTML();

// ---------------------------------------------------------------------------------------------
// Format descriptors and storage media

// The format, no target device, the content aspect, index -1, global memory.
VYR_API FORMATETC MakeFormat(UINT AFormat);
// Makes the medium a global-memory medium holding a copy of the ASize bytes at AData; true
// when a block was made.
VYR_API bool MediumAlloc(const void* AData, size_t ASize, STGMEDIUM& AMedium);
// The names of a global-memory medium's dropped-file list (a new list, the caller's); false
// for another medium or a list without names.
VYR_API bool MediumGetFiles(const STGMEDIUM& AMedium, TVYRStringList*& AFiles);
// A new stream (the caller's) over a global-memory medium's block; false for another medium.
VYR_API bool MediumGetStream(const STGMEDIUM& AMedium, TStream*& AStream);
// The medium's content as text: ANSI for CF_TEXT, UTF-16 for CF_UNICODETEXT, the names one per
// line for CF_HDROP, ANSI for any other format. The text ends at its first zero character or
// at the block's end.
VYR_API String MediumGetString(const STGMEDIUM& AMedium, UINT AFormat);
// Reads the names of a system drop handle into AFiles (cleared first) in order; with AFinish
// the handle is released afterwards, whether or not it held names. True when there was a name.
VYR_API bool vyGetFilesFromDrag(HDROP ADrop, TVYRStringList* AFiles, bool AFinish);

// ---------------------------------------------------------------------------------------------
// Movable global memory blocks

// A dropped-file list block: the header the system's file-drop format begins with. The list
// of names starts at Offset bytes from the block's start; each name ends with a zero character
// and one more zero ends the list.
#pragma pack(push, 1)
struct TVYRDropFilesHeader
{
  uint32_t Offset;
  int32_t X;
  int32_t Y;
  int32_t NonClient;
  int32_t Wide; // 0: 8-bit names in the ANSI code page; otherwise UTF-16 names
};
#pragma pack(pop)
static_assert(sizeof(TVYRDropFilesHeader) == 20, "the system's file-drop header is 20 bytes");

class VYR_API TVYRGlobalMemory : public TObject
{
  VYR_CLASS(TVYRGlobalMemory, TObject)
public:
  // A movable block with a copy of the bytes; 0 when ASize is 0 or no block can be made.
  static HGLOBAL Alloc(const void* AData, size_t ASize);
  // A dropped-file list block with the names as UTF-16; 0 when no block can be made.
  static HGLOBAL Alloc(TVYRStringList* AFiles);
  // The names of a dropped-file list (a new list, the caller's), or nil when the block cannot
  // be locked or holds no name. 8-bit names are in the system ANSI code page. A block from
  // another process is read only inside its size: a list offset outside it gives nil, and a
  // list without its final zero ends at the end.
  static TVYRStringList* ToFiles(HGLOBAL ABlock);
  // The block's text up to its first zero character or its end: UTF-16 when AUnicode is set,
  // otherwise 8-bit text in the system ANSI code page.
  static String ToString(HGLOBAL ABlock, bool AUnicode);
};

// A read-only memory stream over a locked global memory block (its whole size). The block is
// unlocked when the stream is freed, never freed by it.
class VYR_API TVYRGlobalMemoryStream : public TCustomMemoryStream
{
  VYR_CLASS(TVYRGlobalMemoryStream, TCustomMemoryStream)
public:
  explicit TVYRGlobalMemoryStream(HGLOBAL ABlock);
  ~TVYRGlobalMemoryStream() override;
  HGLOBAL Handle() const { return FHandle; }

private:
  HGLOBAL FHandle;
};

// Additions to the clipboard object:
//
//   TVYRClipboardHelper(Clipboard()).SetStream(CF_CONFIG(), stream);
class VYR_API TVYRClipboardHelper
{
public:
  explicit TVYRClipboardHelper(TClipboard* AClipboard) : FClipboard(AClipboard) {}

  // A new stream (the caller's) over the clipboard's data of the format, nil when there is none.
  // The clipboard stays open until the stream is freed.
  TVYRGlobalMemoryStream* GetStream(UINT AFormat);
  // The clipboard's text; empty when reading it fails (another program holding it open).
  String SafeGetText();
  // The names of the clipboard's file-drop data (a new list, the caller's), or nil.
  TVYRStringList* GetFiles();
  // Puts a dropped-file list with the names on the clipboard as CF_HDROP.
  void SetFiles(TVYRStringList* AFiles);
  // Puts the memory stream's whole content on the clipboard in the format.
  void SetStream(UINT AFormat, TCustomMemoryStream* AStream);
  // True when the clipboard has ANSI or Unicode text.
  bool HasText();

private:
  TClipboard* FClipboard;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Clipboard_Initialization();
void VYR_Utils_Clipboard_Finalization();
