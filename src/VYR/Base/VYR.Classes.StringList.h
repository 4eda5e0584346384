// The library's list of text items: each item holds a string, an object reference (never owned)
// and a counted interface reference. Name=value access, delimited text, loading and saving with
// byte-order-mark detection, locale and natural-order sorting; TVYRSortedStrings keeps its items
// sorted and unique.
//
// Indexes outside the list never raise: reads give empty values, writes are ignored.
#pragma once
#include "Layer.Base.Text.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Classes.Strings.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.Classes.h"

// The system headers map GetObject to the GDI's GetObjectW; the string list's GetObject is its
// own method (call the GDI function as GetObjectW).
#undef GetObject
#include "VYR.Threading.Sorting.h"
#include "VYR.Utils.Common.h"

#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

struct VYR_API TVYRStringListItem
{
  TComPtr<IUnknown> FInterface;
  TObject* FObject = nullptr;
  String FString;

  void Assign(const TVYRStringListItem& ASource)
  {
    FInterface = ASource.FInterface;
    FObject = ASource.FObject;
    FString = ASource.FString;
  }
  void Exchange(TVYRStringListItem& AItem) noexcept
  {
    std::swap(FInterface, AItem.FInterface);
    std::swap(FObject, AItem.FObject);
    FString.swap(AItem.FString);
  }
  friend void swap(TVYRStringListItem& A, TVYRStringListItem& B) noexcept { A.Exchange(B); }
};

class TVYRStringList;

// Sorts the items of a string list in place. Items are moved, never copied, so no string or
// interface reference changes hands except by position.
class VYR_API TVYRMultithreadedStringListSorter : public TVYRCustomMultithreadedSorter
{
  VYR_CLASS(TVYRMultithreadedStringListSorter, TVYRCustomMultithreadedSorter)
public:
  TVYRMultithreadedStringListSorter(TVYRStringListItem* AItems, int32_t ACount, const TVYRStringListCompareProc& ACompare);
  ~TVYRMultithreadedStringListSorter() override;

  // Nothing for fewer than two items.
  static void Sort(TVYRStringList* AList, const TVYRStringListCompareProc& ACompare, bool AMultithreaded);

protected:
  void DoMerge() override;
  void Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight) override;
  void QuickSort(int32_t ALeft, int32_t ARight) override;

private:
  TVYRStringListItem* FItems;
  TVYRStringListItem* FBuffer = nullptr; // only while merging
  TVYRStringListCompareProc FCompare;
};

class VYR_API TVYRStringList : public TVYRUnknownPersistent, public IStringReceiver, public IVYRUpdateLock
{
  VYR_CLASS(TVYRStringList, TVYRUnknownPersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IStringReceiver)
  VYR_INTERFACE(IVYRUpdateLock)
  VYR_INTERFACES_END
public:
  TVYRStringList() = default;
  // With ASplitLines the text is split into lines; otherwise it becomes the only item.
  TVYRStringList(const String& AText, bool ASplitLines);
  ~TVYRStringList() override;
  void BeforeDestruction() override;

  // A new plain list (never a sorted one) with this list's items; the caller frees it.
  TVYRStringList* Clone();
  // From another list of this library (strings, objects and interfaces) or from a class-library
  // string list (strings and objects); any other source is ignored. The separator and the
  // ignore-case flag stay as they are.
  void Assign(TPersistent* ASource) override;
  // Into a class-library string list (strings and objects); other destinations raise the
  // assignment error.
  void AssignTo(TPersistent* ADest) override;

  virtual void Clear();
  int32_t Capacity() const { return FCapacity; }
  // Never below the count.
  void SetCapacity(int32_t ACapacity);
  void EnsureCapacity(int32_t AAdditional);
  int32_t GetCount() const { return FCount; }
  int32_t Count() const { return FCount; }
  bool IsValid(int32_t AIndex) const { return AIndex >= 0 && AIndex < FCount; }

  // Adding and inserting. An insert position outside 0..Count is ignored. Add returns the count
  // before the call, which is the new item's index in an unsorted list.
  virtual void Insert(int32_t AIndex, const String& S, TObject* AObject = nullptr, IUnknown* AInterface = nullptr);
  int32_t Add(const String& S, TObject* AObject = nullptr, IUnknown* AInterface = nullptr);
  // The object slot holding a number.
  int32_t Add(const String& S, int64_t AObject);
  int32_t AddEx(const String& S) { return Add(S); }
  int32_t DoAdd(const String& S) { return Add(S); }
  int32_t AddPair(const String& AName, const String& AValue, TObject* AObject = nullptr, IUnknown* AInterface = nullptr);
  void Append(TVYRStringList* ASource);
  void Append(TStrings* ASource);
  // The lines of the text, after the existing items.
  void Append(const String& AText);
  void Append(const Char* ABuffer, int32_t ALength);
  void Append(std::span<const String> AStrings);
  void Append(std::initializer_list<String> AStrings) { Append(std::span<const String>(AStrings.begin(), AStrings.size())); }

  // Items
  String GetString(int32_t AIndex) const;
  virtual void SetString(int32_t AIndex, const String& S);
  TObject* GetObject(int32_t AIndex) const;
  void SetObject(int32_t AIndex, TObject* AObject);
  TComPtr<IUnknown> GetInterface(int32_t AIndex) const;
  void SetInterface(int32_t AIndex, IUnknown* AInterface);
  // The text before the first separator (empty when there is none) and after it (the whole
  // text when there is none).
  String GetName(int32_t AIndex) const;
  String GetValue(int32_t AIndex) const;
  void SetName(int32_t AIndex, const String& AName);
  void SetValue(int32_t AIndex, const String& AValue);
  String First() const { return GetString(0); }
  String Last() const { return GetString(FCount - 1); }
  std::vector<String> ToStringArray() const;

  // Searching; IndexOf, IndexOfName and Find compare by the locale comparison with the
  // ignore-case flag. IndexOfName finds the last item of that name.
  virtual int32_t IndexOf(const String& S) const;
  int32_t IndexOfName(const String& AName) const;
  int32_t IndexOfObject(TObject* AObject) const;
  bool Contains(const String& S) const { return IndexOf(S) >= 0; }
  String GetValueFromName(const String& AName) const;
  void SetValueFromName(const String& AName, const String& AValue);

  // Deleting releases strings and interfaces; objects are left to their owners.
  bool DeleteRange(int32_t AIndex, int32_t ACount);
  bool Delete(int32_t AIndex) { return DeleteRange(AIndex, 1); }
  bool DeleteAll() { return DeleteRange(0, FCount); }
  int32_t Remove(const String& S);
  int32_t Remove(TObject* AObject);
  // Deletes the items with an empty text; returns how many went.
  int32_t Pack();
  // Keeps the first of the items that IndexOf finds equal; returns how many went.
  int32_t RemoveDuplicates();

  // Text forms: GetText ends every item, the last included, with CR LF. SetText and Append
  // end a line at CR LF, a lone CR, a lone LF or U+2028 (with CR or CR LF after it); a final
  // break makes no empty last item.
  String GetDelimitedText(const String& ADelimiter, bool ATrailing) const;
  String GetText() const { return GetDelimitedText(L"\r\n", true); }
  virtual void SetText(const String& AText);
  // One trailing delimiter is ignored; every other segment, empty ones too, becomes an item.
  void SetDelimitedText(const String& AText, Char ADelimiter);

  // A byte-order mark decides the encoding, else AEncoding, else the ANSI code page.
  virtual void LoadFromStream(TStream* AStream, TEncoding* AEncoding = nullptr);
  // False when the file cannot be opened.
  bool LoadFromFile(const String& AFileName, TEncoding* AEncoding = nullptr);
  // Raises the resource error when the module has no such resource.
  void LoadFromResource(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  // The encoding's byte-order mark and the text; UTF-16 little-endian when AEncoding is nil.
  virtual void SaveToStream(TStream* AStream, TEncoding* AEncoding = nullptr);
  // Writes a new file beside the file and puts it in the file's place once complete, so a save
  // that fails half way leaves the old file as it was. The saved file has its attributes
  // cleared (a read-only or hidden file is replaced as well). False when the new file cannot be
  // made or cannot take the file's place; an error of SaveToStream propagates.
  bool SaveToFile(const String& AFileName, TEncoding* AEncoding = nullptr);

  void Exchange(int32_t AIndex1, int32_t AIndex2);
  // Locale order with case respected, on pool threads for large lists.
  void Sort();
  void Sort(const TVYRStringListCompareProc& ACompare, bool AUseThreads);
  // Natural order ignoring case ('track 2' before 'track 10').
  void SortLogical();
  // A random order; Changed is not called.
  void Shuffle();
  void TrimLines();

  // Hooks for descendants: every batch of changes runs inside one BeginUpdate/EndUpdate pair.
  void BeginUpdate() override {}
  void EndUpdate() override {}
  // Adds the line as a new item.
  void Receive(const String& AText) override { Add(AText); }

  Char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(Char AValue) { FNameValueSeparator = AValue; }
  bool IgnoreCase() const { return FIgnoreCase; }
  void SetIgnoreCase(bool AValue) { FIgnoreCase = AValue; }
  // The item block (Count items), for sorters and fast readers; valid until the next change.
  TVYRStringListItem* List() const { return FItems; }

  // The natural growth step of a full block of ACapacity slots.
  static int32_t GrowCapacity(int32_t ACapacity);

  // Calls AProc(start, length) for every line of the text, the way the list splits text: a
  // line ends at CR, LF, CR LF or U+2028 (with a CR, LF or CR LF after it).
  template <class P>
  static void ForEachLine(const Char* ABuffer, int32_t ALength, P&& AProc)
  {
    constexpr Char LineSeparator = 0x2028;
    int32_t start = 0;
    for (int32_t i; (i = FindLineBreak(ABuffer, start, ALength)) < ALength;)
    {
      AProc(start, i - start);
      if (ABuffer[i] == LineSeparator)
        ++i;
      if (i < ALength && ABuffer[i] == L'\r')
        ++i;
      if (i < ALength && ABuffer[i] == L'\n')
        ++i;
      start = i;
    }
    if (ALength > start)
      AProc(start, ALength - start);
  }
  // The index of the first CR, LF or U+2028 at or after AFrom; ALength when there is none.
  static int32_t FindLineBreak(const Char* ABuffer, int32_t AFrom, int32_t ALength);

protected:
  virtual void Changed() {}
  // The item at AIndex, which the caller has checked.
  TVYRStringListItem& Item(int32_t AIndex) const { return FItems[AIndex]; }
  // A new last item made in place from the characters, with no change notice: for loaders that
  // add many lines inside one batch. ABuffer must not point into this list's items.
  void AppendItem(const Char* ABuffer, int32_t ALength, TObject* AObject = nullptr);
  // The constructor's text: lines, or one item holding the whole text.
  void InitText(const String& AText, bool ASplitLines);
  // Runs AAction between BeginUpdate and EndUpdate; the pair closes when AAction raises.
  template <class F>
  void Batch(F&& AAction)
  {
    TUpdateGuard update(this);
    AAction();
  }

  // Reads the text from the stream's position as vyLoadString does (the mark, then AEncoding, then
  // the ANSI code page for bytes that are no text in the encoding named) and hands it to ABlock
  // in pieces that end where a line ends (after its whole line break), the last piece excepted, so
  // a large file is never held whole: UTF-8 and UTF-16 text is read and decoded a block at a
  // time. Bytes that turn out to be no valid text in the encoding named start the read again
  // through vyLoadString: ARestart runs first (the caller forgets what it was given), then the
  // whole text comes as one piece.
  static void ReadTextBlocks(TStream* AStream, TEncoding* AEncoding, TEncoding*& ADetected,
      const std::function<void(const Char*, int32_t)>& ABlock, const std::function<void()>& ARestart);

private:
  void Reallocate(int32_t ACapacity);
  void AddLines(const Char* ABuffer, int32_t ALength);
  // The lines of one piece of a text that comes in pieces (ALines: the start and length of each):
  // the capacity grows ahead of them, by what the first piece says of the whole (AExpectedChars).
  void AddLineBlock(const Char* ABuffer, int32_t ALength, const std::vector<std::pair<int32_t, int32_t>>& ALines,
      int64_t AExpectedChars);
  void DestroyItems();
  // Destroys the spare items.
  void DropSpares();

  int32_t FCapacity = 0;
  int32_t FCount = 0;
  // Items of the text before that a load in progress fills again (they follow the count and keep
  // only their strings); 0 at any other time.
  int32_t FSpare = 0;
  Char FNameValueSeparator = L'=';
  bool FIgnoreCase = true;
  TVYRStringListItem* FItems = nullptr;
};

// A list kept sorted by the locale comparison (case respected unless IgnoreCase is set), with
// no two equal items.
class VYR_API TVYRSortedStrings : public TVYRStringList
{
  VYR_CLASS(TVYRSortedStrings, TVYRStringList)
public:
  TVYRSortedStrings() { SetIgnoreCase(false); }
  TVYRSortedStrings(const String& AText, bool ASplitLines);

  // Binary search: true and the item's index when found, else false and the insertion index.
  bool Find(const String& S, int32_t& AIndex) const { return Find(S.data(), static_cast<int32_t>(S.size()), AIndex); }
  bool Find(const Char* ABuffer, int32_t ALength, int32_t& AIndex) const;
  int32_t IndexOf(const String& S) const override;
  // The index is ignored: the item goes to its sorted place, unless an equal one is there.
  void Insert(int32_t AIndex, const String& S, TObject* AObject = nullptr, IUnknown* AInterface = nullptr) override;
  // Replaces the text, then sorts the whole list again.
  void SetString(int32_t AIndex, const String& S) override;
};
