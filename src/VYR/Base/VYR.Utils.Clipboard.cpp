#include "VYR.Utils.Clipboard.h"
#include "VYR.Utils.Strings.h"

VYR_IMPLEMENT_CLASS(TVYRGlobalMemory, TObject)
VYR_IMPLEMENT_CLASS(TVYRGlobalMemoryStream, TCustomMemoryStream)

namespace
{
bool OleStarted = false;

// A block locked for the length of a scope, with the size the system gives it. Blocks that
// come from other processes are read only inside that size.
class TLockedBlock
{
public:
  explicit TLockedBlock(HGLOBAL ABlock)
      : FBlock(ABlock), FData(ABlock ? static_cast<const uint8_t*>(GlobalLock(ABlock)) : nullptr),
        FSize(FData ? GlobalSize(ABlock) : 0)
  {
  }
  ~TLockedBlock()
  {
    if (FData)
      GlobalUnlock(FBlock);
  }
  TLockedBlock(const TLockedBlock&) = delete;
  TLockedBlock& operator=(const TLockedBlock&) = delete;

  const uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

private:
  HGLOBAL FBlock;
  const uint8_t* FData;
  size_t FSize;
};

// The UTF-16 units from AData up to the first zero unit or the end of ACount bytes (an odd last
// byte is no unit). The units need not be aligned.
String WideTextIn(const uint8_t* AData, size_t ACount)
{
  size_t units = ACount / sizeof(Char);
  size_t length = 0;
  for (; length < units; ++length)
    if (AData[2 * length] == 0 && AData[2 * length + 1] == 0)
      break;
  String text(length, L'\0');
  if (length)
    std::memcpy(text.data(), AData, length * sizeof(Char));
  return text;
}

// The length of the 8-bit text from AData up to the first zero byte or the end of ACount bytes.
size_t AnsiLengthIn(const uint8_t* AData, size_t ACount)
{
  const void* zero = std::memchr(AData, 0, ACount);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - AData) : ACount;
}

// 8-bit text on the clipboard and in drop lists is the system's ANSI code page, whatever the
// library's DefaultCodePage holds.
String AnsiTextIn(const uint8_t* AData, size_t ACount)
{
  size_t length = AnsiLengthIn(AData, ACount);
  return vyUStringFromAnsiString(reinterpret_cast<const AnsiChar*>(AData), static_cast<int32_t>(length), CP_ACP);
}

String BlockText(HGLOBAL ABlock, bool AUnicode)
{
  TLockedBlock block(ABlock);
  if (!block.Data())
    return String();
  return AUnicode ? WideTextIn(block.Data(), block.Size()) : AnsiTextIn(block.Data(), block.Size());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Registered formats

// The system gives a registered name the same number for the whole session.
UINT CF_CONFIG()
{
  return RegisterClipboardFormatW(L"text/quvo-config");
}

UINT CF_FILEURIS()
{
  return RegisterClipboardFormatW(L"text/quvo-uri-list");
}

UINT CF_SHELLIDList()
{
  return RegisterClipboardFormatW(L"Shell IDList Array");
}

UINT CF_HTML()
{
  return RegisterClipboardFormatW(L"HTML Format");
}

// ---------------------------------------------------------------------------------------------
// Format descriptors and storage media

FORMATETC MakeFormat(UINT AFormat)
{
  FORMATETC result{};
  result.cfFormat = static_cast<CLIPFORMAT>(AFormat);
  result.ptd = nullptr;
  result.dwAspect = DVASPECT_CONTENT;
  result.lindex = -1;
  result.tymed = TYMED_HGLOBAL;
  return result;
}

bool MediumAlloc(const void* AData, size_t ASize, STGMEDIUM& AMedium)
{
  AMedium.tymed = TYMED_HGLOBAL;
  AMedium.hGlobal = TVYRGlobalMemory::Alloc(AData, ASize);
  return AMedium.hGlobal != nullptr;
}

bool MediumGetFiles(const STGMEDIUM& AMedium, TVYRStringList*& AFiles)
{
  AFiles = AMedium.tymed == TYMED_HGLOBAL ? TVYRGlobalMemory::ToFiles(AMedium.hGlobal) : nullptr;
  return AFiles != nullptr;
}

bool MediumGetStream(const STGMEDIUM& AMedium, TStream*& AStream)
{
  AStream = AMedium.tymed == TYMED_HGLOBAL ? New<TVYRGlobalMemoryStream>(AMedium.hGlobal) : nullptr;
  return AStream != nullptr;
}

String MediumGetString(const STGMEDIUM& AMedium, UINT AFormat)
{
  if (AMedium.tymed != TYMED_HGLOBAL)
    return String();
  switch (AFormat)
  {
  case CF_UNICODETEXT:
    return TVYRGlobalMemory::ToString(AMedium.hGlobal, true);
  case CF_HDROP:
  {
    TVYRStringList* files = TVYRGlobalMemory::ToFiles(AMedium.hGlobal);
    if (!files)
      return String();
    TFreeGuard<TVYRStringList> guard(files);
    return files->GetText();
  }
  default:
    return TVYRGlobalMemory::ToString(AMedium.hGlobal, false);
  }
}

bool vyGetFilesFromDrag(HDROP ADrop, TVYRStringList* AFiles, bool AFinish)
{
  TLeaveGuard finish([ADrop, AFinish] {
    if (AFinish && ADrop)
      DragFinish(ADrop);
  });
  UINT count = ADrop ? DragQueryFileW(ADrop, 0xFFFFFFFF, nullptr, 0) : 0;
  if (count == 0)
    return false;
  AFiles->Clear();
  AFiles->SetCapacity(static_cast<int32_t>(count));
  String name;
  for (UINT i = 0; i < count; ++i)
  {
    UINT length = DragQueryFileW(ADrop, i, nullptr, 0);
    name.assign(length, L'\0');
    if (length)
      name.resize(DragQueryFileW(ADrop, i, name.data(), length + 1));
    AFiles->Add(name);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRGlobalMemory

HGLOBAL TVYRGlobalMemory::Alloc(const void* AData, size_t ASize)
{
  if (ASize == 0)
    return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, ASize);
  if (!block)
    return nullptr;
  void* data = GlobalLock(block);
  if (!data)
  {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(data, AData, ASize);
  GlobalUnlock(block);
  return block;
}

HGLOBAL TVYRGlobalMemory::Alloc(TVYRStringList* AFiles)
{
  size_t units = 1; // the list's final zero
  for (int32_t i = 0; i < AFiles->Count(); ++i)
    units += AFiles->GetString(i).size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TVYRDropFilesHeader) + units * sizeof(Char));
  if (!block)
    return nullptr;
  auto* data = static_cast<uint8_t*>(GlobalLock(block));
  if (!data)
  {
    GlobalFree(block);
    return nullptr;
  }
  TVYRDropFilesHeader header{sizeof(TVYRDropFilesHeader), 0, 0, 0, -1};
  std::memcpy(data, &header, sizeof(header));
  auto* names = reinterpret_cast<Char*>(data + sizeof(header));
  for (int32_t i = 0; i < AFiles->Count(); ++i)
  {
    String name = AFiles->GetString(i);
    std::memcpy(names, name.c_str(), name.size() * sizeof(Char));
    names += name.size() + 1; // the terminator is already zero
  }
  GlobalUnlock(block);
  return block;
}

TVYRStringList* TVYRGlobalMemory::ToFiles(HGLOBAL ABlock)
{
  TLockedBlock block(ABlock);
  if (!block.Data() || block.Size() < sizeof(TVYRDropFilesHeader))
    return nullptr;
  TVYRDropFilesHeader header;
  std::memcpy(&header, block.Data(), sizeof(header));
  if (header.Offset >= block.Size())
    return nullptr;

  TFreeGuard<TVYRStringList> result(New<TVYRStringList>());
  const uint8_t* end = block.Data() + block.Size();
  const uint8_t* p = block.Data() + header.Offset;
  for (;;)
  {
    size_t rest = static_cast<size_t>(end - p);
    String name;
    size_t step;
    if (header.Wide)
    {
      if (rest < sizeof(Char) || (p[0] == 0 && p[1] == 0))
        break;
      name = WideTextIn(p, rest);
      step = (name.size() + 1) * sizeof(Char);
    }
    else
    {
      if (rest == 0 || p[0] == 0)
        break;
      // Step by the name's own bytes: a double-byte name has fewer characters than bytes.
      size_t length = AnsiLengthIn(p, rest);
      name = vyUStringFromAnsiString(reinterpret_cast<const AnsiChar*>(p), static_cast<int32_t>(length), CP_ACP);
      step = length + 1;
    }
    result->Add(name);
    if (step >= rest)
      break; // the name ran to the block's end
    p += step;
  }
  return result->Count() ? result.Release() : nullptr;
}

String TVYRGlobalMemory::ToString(HGLOBAL ABlock, bool AUnicode)
{
  return BlockText(ABlock, AUnicode);
}

// ---------------------------------------------------------------------------------------------
// TVYRGlobalMemoryStream

TVYRGlobalMemoryStream::TVYRGlobalMemoryStream(HGLOBAL ABlock) : FHandle(ABlock)
{
  if (FHandle)
  {
    void* data = GlobalLock(FHandle);
    SetPointer(data, data ? static_cast<int64_t>(GlobalSize(FHandle)) : 0);
  }
}

TVYRGlobalMemoryStream::~TVYRGlobalMemoryStream()
{
  if (FHandle && FMemory)
    GlobalUnlock(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TVYRClipboardHelper

TVYRGlobalMemoryStream* TVYRClipboardHelper::GetStream(UINT AFormat)
{
  HANDLE data = FClipboard->GetAsHandle(AFormat);
  return data ? New<TVYRGlobalMemoryStream>(static_cast<HGLOBAL>(data)) : nullptr;
}

String TVYRClipboardHelper::SafeGetText()
{
  try
  {
    return FClipboard->AsText();
  }
  catch (const Exception&)
  {
    return String(); // another program holds the clipboard: no text is no harm here
  }
}

TVYRStringList* TVYRClipboardHelper::GetFiles()
{
  FClipboard->Open();
  TLeaveGuard close([this] { FClipboard->Close(); });
  return TVYRGlobalMemory::ToFiles(static_cast<HGLOBAL>(GetClipboardData(CF_HDROP)));
}

void TVYRClipboardHelper::SetFiles(TVYRStringList* AFiles)
{
  HGLOBAL block = TVYRGlobalMemory::Alloc(AFiles);
  if (!block)
    OutOfMemoryError();
  TLeaveGuard release([block] { GlobalFree(block); });
  FClipboard->SetAsHandle(CF_HDROP, block);
  release.Dismiss();
}

void TVYRClipboardHelper::SetStream(UINT AFormat, TCustomMemoryStream* AStream)
{
  if (AStream->Size() == 0)
  {
    // An empty stream replaces the clipboard's content as any other does (the first data set of
    // an open empties the clipboard) with an empty block. A system that holds no block of 0
    // bytes (Wine) refuses it: the clipboard is then left empty, without the format, rather than
    // with its old content.
    FClipboard->Open();
    TLeaveGuard close([this] { FClipboard->Close(); });
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!empty)
      OutOfMemoryError();
    try
    {
      FClipboard->SetAsHandle(AFormat, empty);
    }
    catch (const EOSError&)
    {
      GlobalFree(empty);
    }
    return;
  }
  HGLOBAL block = TVYRGlobalMemory::Alloc(AStream->Memory(), static_cast<size_t>(AStream->Size()));
  if (!block)
    OutOfMemoryError();
  TLeaveGuard release([block] { GlobalFree(block); });
  FClipboard->SetAsHandle(AFormat, block);
  release.Dismiss();
}

bool TVYRClipboardHelper::HasText()
{
  return FClipboard->HasFormat(CF_TEXT) || FClipboard->HasFormat(CF_UNICODETEXT);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_Clipboard_Initialization()
{
  HRESULT hr = OleInitialize(nullptr);
  OleStarted = SUCCEEDED(hr);
}

void VYR_Utils_Clipboard_Finalization()
{
  if (OleStarted)
  {
    OleStarted = false;
    OleUninitialize();
  }
}
