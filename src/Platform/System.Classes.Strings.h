// The class library's string lists: TStrings (lines with objects, name=value access, text,
// delimited text) and TStringList (storage, sorting, duplicates, change events).
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"

class VYR_API TStrings : public TPersistent
{
  VYR_CLASS(TStrings, TPersistent)
public:
  TStrings() = default;

  virtual int32_t Count() const = 0;
  virtual String Strings(int32_t AIndex) const = 0;
  virtual void SetStrings(int32_t AIndex, const String& S);
  virtual TObject* Objects(int32_t AIndex) const { return nullptr; }
  virtual void SetObjects(int32_t AIndex, TObject* AObject) {}
  virtual int32_t Capacity() const { return Count(); }
  virtual void SetCapacity(int32_t) {}

  virtual int32_t Add(const String& S);
  virtual int32_t AddObject(const String& S, TObject* AObject);
  int32_t AddPair(const String& AName, const String& AValue) { return Add(AName + NameValueSeparator + AValue); }
  virtual void AddStrings(TStrings* AStrings);
  void Append(const String& S) { Add(S); }
  virtual void Insert(int32_t AIndex, const String& S) = 0;
  void InsertObject(int32_t AIndex, const String& S, TObject* AObject);
  virtual void Delete(int32_t AIndex) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int32_t AIndex1, int32_t AIndex2);
  void Move(int32_t ACurIndex, int32_t ANewIndex);
  virtual int32_t IndexOf(const String& S) const;
  int32_t IndexOfName(const String& AName) const;
  int32_t IndexOfObject(TObject* AObject) const;
  void Assign(TPersistent* ASource) override;

  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

  // Lines joined with LineBreak; setting splits at CR LF, LF or CR.
  virtual String Text() const;
  virtual void SetText(const String& AText);
  String Names(int32_t AIndex) const;
  String Values(const String& AName) const;
  void SetValues(const String& AName, const String& AValue);
  String ValueFromIndex(int32_t AIndex) const;
  // Items joined by Delimiter, quoted with QuoteChar when they hold spaces, quotes or the
  // delimiter; setting reads the same form back.
  String DelimitedText() const;
  void SetDelimitedText(const String& AValue);
  String CommaText() const;
  void SetCommaText(const String& AValue);
  std::vector<String> ToStringArray() const;

  Char Delimiter = L',';
  Char QuoteChar = L'"';
  Char NameValueSeparator = L'=';
  bool StrictDelimiter = false;
  String LineBreak = L"\r\n";

protected:
  virtual void SetUpdateState(bool AUpdating) {}
  virtual int32_t CompareStrings(const String& S1, const String& S2) const { return AnsiCompareText(S1, S2); }
  [[noreturn]] void Error(const String& AMessage, int64_t AData) const;

private:
  int32_t FUpdateCount = 0;
};

class TStringList;
using TStringListSortCompare = int32_t (*)(TStringList* AList, int32_t AIndex1, int32_t AIndex2);

class VYR_API TStringList : public TStrings
{
  VYR_CLASS(TStringList, TStrings)
public:
  TStringList() = default;
  explicit TStringList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}
  // Frees the owned objects, without change events; the first error of an object's Free
  // raises from the list's Free, which then stays alive (and empty).
  void BeforeDestruction() override;
  ~TStringList() override;

  int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
  String Strings(int32_t AIndex) const override;
  void SetStrings(int32_t AIndex, const String& S) override;
  TObject* Objects(int32_t AIndex) const override;
  void SetObjects(int32_t AIndex, TObject* AObject) override;
  int32_t Capacity() const override { return static_cast<int32_t>(FItems.capacity()); }
  void SetCapacity(int32_t ACapacity) override;

  int32_t Add(const String& S) override;
  int32_t AddObject(const String& S, TObject* AObject) override;
  void Insert(int32_t AIndex, const String& S) override;
  // Owned objects go with their items, even when one's Free raises; the first error propagates
  // afterwards. An object whose Free raises stays alive, out of the list.
  void Delete(int32_t AIndex) override;
  void Clear() override;
  void Exchange(int32_t AIndex1, int32_t AIndex2) override;
  int32_t IndexOf(const String& S) const override;
  // Binary search in a sorted list.
  virtual bool Find(const String& S, int32_t& AIndex) const;
  virtual void Sort();
  virtual void CustomSort(TStringListSortCompare ACompare);

  bool Sorted() const { return FSorted; }
  void SetSorted(bool AValue);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates AValue) { FDuplicates = AValue; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool AValue);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool AUpdating) override;
  int32_t CompareStrings(const String& S1, const String& S2) const override;
  void InsertItem(int32_t AIndex, const String& S, TObject* AObject);

private:
  struct TItem
  {
    String Text;
    TObject* Object = nullptr;
  };
  void CheckIndex(int32_t AIndex) const;
  void FreeObjects(std::vector<TItem>& AItems);

  std::vector<TItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
};
