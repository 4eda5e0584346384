// The model of the tag library: one tag of a file, the container of one audio file with its
// tags, stream information and chapters (loading, merging, saving in place), the registry of
// container classes that detects the format of a file, and the small text routines the tag
// readers share.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "JOV.AudioTypes.h"
#include "JOV.FileInfo.h"

#include <functional>

// The error of the tag library. The file name is accepted for the callers' convenience only: the
// message is the given text alone.
class VYR_API EWUZError : public Exception
{
  VYR_CLASS(EWUZError, Exception)
public:
  using Exception::Exception;
  EWUZError(const String& AMessage, const String& AFileName);
};

// ---------------------------------------------------------------------------------------------
// Tags

enum TWUZTagAttribute : uint8_t
{
  atoPlacedAtFileBeginning,
  atoAdditionalFields,
  atoCueSheet,
  atoAlbumArt,
};
using TWUZTagAttributes = TSet<TWUZTagAttribute>;

// The picture types of the ID3v2 attached-picture frame.
enum TWUZAlbumArtType : uint8_t
{
  aatUnknown,
  aatIcon32,
  aatIcon,
  aatCoverFront,
  aatCoverBack,
  aatLeafletPage,
  aatMedia,
  aatLeadArtist,
  aatArtist,
  aatConductor,
  aatBand,
  aatComposer,
  aatLyricist,
  aatRecordingLocation,
  aatDuringRecording,
  aatDuringPerformance,
  aatVideoCapture,
  aatBrightColouredFish,
  aatIllustration,
  aatBandLogo,
  aatPublisherLogo,
};

// One tag of a file: a metadata record with the tag format's name and the bytes it occupies.
// Each tag format sets its name and attributes in its constructor.
class VYR_API TWUZTag : public TJOVFileInfo
{
  VYR_CLASS(TWUZTag, TJOVFileInfo)
public:
  TWUZTag();

  // The container's writer removes this tag from the file instead of writing it.
  bool DeleteTagOnSave() const { return FDeleteTagOnSave; }
  void SetDeleteTagOnSave(bool AValue) { FDeleteTagOnSave = AValue; }
  const TWUZTagAttributes& Attributes() const { return FAttributes; }
  void SetAttributes(const TWUZTagAttributes& AValue) { FAttributes = AValue; }
  const String& TagName() const { return FTagName; }
  void SetTagName(const String& AValue) { FTagName = AValue; }
  // 0 when the tag is absent from the file.
  int32_t TagSize() const { return FTagSize; }
  void SetTagSize(int32_t AValue) { FTagSize = AValue; }

  VYR_PUBLISHED(TWUZTag)

protected:
  // After the record's copy only the size follows: name, attributes and the delete flag belong
  // to the tag itself.
  void DoAssign(TJOVCustomFileInfo* ASource) override;

private:
  bool FDeleteTagOnSave = false;
  TWUZTagAttributes FAttributes;
  String FTagName;
  int32_t FTagSize = 0;
};

using TWUZTagClass = TClass;

// ---------------------------------------------------------------------------------------------
// Containers

enum TWUZTagsContainerAttribute : uint8_t
{
  tcaCanCheckByContent,
  tcaReadOnly,
  tcaVirtual,
};
using TWUZTagsContainerAttributes = TSet<TWUZTagsContainerAttribute>;

enum TWUZTagsContainerSupportedField : uint8_t
{
  tcfAlbumArt,
  tcfCueSheet,
  tcfLyrics,
  tcfChapters,
  tcfCustom,
};
using TWUZTagsContainerSupportedFields = TSet<TWUZTagsContainerSupportedField>;

class TWUZTagsContainer;

// The class side of a container class: its class functions and its two virtual constructors.
// One constant record per class, given by WUZContainerClass<T>().
struct TWUZTagsContainerClassInfo
{
  TClass ClassInfo;
  TWUZTagsContainerAttributes (*Attributes)();
  String (*SupportedExts)();
  TWUZTagsContainerSupportedFields (*SupportedFields)();
  TWUZTagsContainer* (*CreateFromFile)(const String& AFileName, TObject* AUserData);
  TWUZTagsContainer* (*CreateFromStream)(TStream* AStream, TObject* AUserData);
};
using TWUZTagsContainerClass = const TWUZTagsContainerClassInfo*;

// One audio file of a given format with its tags. A format overrides DataRead and DataWrite and
// the class functions Attributes, SupportedExts ("*.ext;" per extension) and SupportedFields,
// and is handed around as WUZContainerClass<T>().
class VYR_API TWUZTagsContainer : public TVYRUnknownObject
{
  VYR_CLASS(TWUZTagsContainer, TVYRUnknownObject)
public:
  TWUZTagsContainer();
  // Loads the file unless the class is virtual.
  TWUZTagsContainer(const String& AFileName, TObject* AUserData);
  // Loads from the stream unless the class is virtual; FileName stays empty.
  TWUZTagsContainer(TStream* AStream, TObject* AUserData);
  void AfterConstruction() override;
  ~TWUZTagsContainer() override;

  static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes{tcaCanCheckByContent}; }
  static String SupportedExts() { return String(); }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfLyrics};
  }
  // The class functions of this object's class (WUZ_CONTAINER_CLASS in every format's body).
  virtual TWUZTagsContainerClass ContainerClass() const;

  // Raises EWUZError "Unable to save changes to read-only container" for a read-only class or
  // an empty FileName.
  void Save();
  // Save; false instead of any error.
  bool SafeSave();
  // Writes the tags into the stream, which holds the whole file (one kept in memory, or a file
  // the caller opened itself), as Save writes them into the file: a writer that fails leaves
  // the stream's bytes as they were. Raises EWUZError for a read-only or virtual class.
  void SaveToStream(TStream* AStream);

  virtual void GetMergedInfo(TJOVFileInfo* AInfo);
  // A new record, which the caller frees.
  TJOVFileInfo* GetMergedInfo();
  // GetMergedInfo for a container about to be freed: the format's GetMergedInfo runs as ever,
  // but the base merge it reaches moves the texts AInfo takes out of the tags. An override
  // that reads the tags' texts does so before it calls the base.
  void TakeMergedInfo(TJOVFileInfo* AInfo);
  virtual String GetFormatType();
  virtual void Rename(const String& ANewName);
  virtual bool IsReadOnly() const;

  bool GetTagByName(const String& AName, TWUZTag*& ATag);
  // Creates a tag through the class's virtual constructor; the container owns it.
  TWUZTag* RegisterTag(TWUZTagClass ATagClass);
  template <class T>
  T* RegisterTag()
  {
    return static_cast<T*>(RegisterTag(T::StaticClass()));
  }
  int32_t GetCount() const { return FTags->Count(); }
  TWUZTag* GetTagItem(int32_t AIndex) const { return FTags->Items(AIndex); }
  int64_t GetTagsSize() const;

  TJOVChapters* Chapters() const { return FChapters; }
  TVYRObjectListOf<TWUZTag>* Tags() const { return FTags; }
  TJOVStreamInfo& StreamInfo() { return FStreamInfo; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& AValue) { FFileName = AValue; }
  int64_t FileSize() const { return FFileSize; }
  bool IsVBR() const { return FIsVBR; }
  void SetIsVBR(bool AValue) { FIsVBR = AValue; }
  TObject* UserData() const { return FUserData; }
  bool Loaded() const { return FLoaded; }

  // Save progress in percent; writers that move data inside the file report through it.
  TVYRProgressEvent OnProgress;

protected:
  virtual bool DataRead(TStream* AStream);
  virtual bool DataWrite(TStream* AStream);
  virtual void DoLoad(const String& AFileName);
  virtual void DoLoad(TStream* AStream);
  virtual void DoSave();
  // Whether DoSave keeps a copy of the file to put back when DataWrite fails (the default): a
  // writer that cuts or overwrites before it knows it can finish needs it. A format whose writer
  // builds and checks every tag before the file's first byte changes, and undoes its own steps
  // on an error, answers false and saves without the copy (one read and one write of the whole
  // file less).
  virtual bool SaveNeedsBackup() const { return true; }

  TJOVStreamInfo FStreamInfo;
  String FFileName;
  int64_t FFileSize = 0;
  bool FIsVBR = false;
  bool FLoaded = false;

private:
  enum class TPendingLoad : uint8_t { None, FromFile, FromStream };

  // The tags' data merged into AInfo, Unicode tags first; ATakeTexts moves the texts taken.
  void MergeInto(TJOVFileInfo* AInfo, bool ATakeTexts);
  // DataWrite into the stream from its start, with the backup SaveNeedsBackup asks for put back
  // when it fails; FileSize follows the stream.
  void WriteInto(TStream* AStream);

  TJOVChapters* FChapters = nullptr;
  TVYRObjectListOf<TWUZTag>* FTags = nullptr;
  TObject* FUserData = nullptr;
  // The loading constructors only record what to load: the format's DataRead and class
  // functions are reachable once the whole object is made (AfterConstruction).
  TPendingLoad FPendingLoad = TPendingLoad::None;
  TStream* FPendingStream = nullptr;
  // Set while TakeMergedInfo runs: the base GetMergedInfo moves the texts.
  bool FMergeTakesTexts = false;
};

// Declares the class functions record of a format (inside its class body).
#define WUZ_CONTAINER_CLASS(T) \
public:                        \
  TWUZTagsContainerClass ContainerClass() const override { return WUZContainerClass<T>(); } \
                               \
private:

// The class record of a container class T (T has the two loading constructors).
template <class T>
struct TWUZContainerClassHolder
{
  static TWUZTagsContainer* CreateFromFile(const String& AFileName, TObject* AUserData)
  {
    return New<T>(AFileName, AUserData);
  }
  static TWUZTagsContainer* CreateFromStream(TStream* AStream, TObject* AUserData)
  {
    return New<T>(AStream, AUserData);
  }
};

template <class T>
TWUZTagsContainerClass WUZContainerClass()
{
  static const TWUZTagsContainerClassInfo info = {
      T::StaticClass(), &T::Attributes, &T::SupportedExts, &T::SupportedFields,
      &TWUZContainerClassHolder<T>::CreateFromFile, &TWUZContainerClassHolder<T>::CreateFromStream};
  return &info;
}

// ---------------------------------------------------------------------------------------------
// Text routines of the tag readers

// Moves AFirst forward and ALast backward (ALast points at the last code unit) over code units
// below U+0021; true when either moved.
VYR_API bool TagsTrimValue(const Char*& AFirst, const Char*& ALast);
// Trims, then cuts the run at the first control character other than tab, LF and CR.
VYR_API bool TagsValidateValue(const Char*& AFirst, const Char*& ALast);
VYR_API String TagsValidateValue(const String& AText);
// The same on a text the caller gives up: cut in place, never copied.
VYR_API String TagsValidateValue(String&& AText);
// The lines of the text, optionally trimmed, each ended by CR LF.
VYR_API String TagsValidateLineBreakes(const String& AText, bool ATrimLines);
// A digest of a picture's bytes (64-bit FNV-1a): a writer tells the album art it read from a new
// one by size and digest, without a second copy of the picture.
inline uint64_t TagsDataDigest(const void* AData, size_t ASize)
{
  uint64_t hash = 0xCBF29CE484222325ull;
  const auto* bytes = static_cast<const uint8_t*>(AData);
  for (size_t i = 0; i < ASize; ++i)
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// ---------------------------------------------------------------------------------------------
// The registry of container classes and tag names

class VYR_API TWUZTagsManager : public TVYRUnknownObject
{
  VYR_CLASS(TWUZTagsManager, TVYRUnknownObject)
public:
  enum TSearchMode : uint8_t
  {
    msmByExt,
    msmByDoubleExt,
    msmByContent,
    msmByUserData,
    msmByContentForced,
  };
  using TFactory = std::function<TWUZTagsContainer*(TWUZTagsContainerClass AClass)>;

  TWUZTagsManager();
  ~TWUZTagsManager() override;

  void RegisterContainer(TWUZTagsContainerClass AClass);
  void UnregisterContainer(TWUZTagsContainerClass AClass);
  // Adds the name unless an equal one (case ignored) is there; the list stays in logical order.
  void RegisterTag(const String& AName);
  String GetTagName(int32_t AIndex) const { return FTagNames->GetString(AIndex); }
  int32_t GetTagNameCount() const { return FTagNames->GetCount(); }
  int32_t GetContainerCount() const { return FContainers->Count(); }
  TWUZTagsContainerClass GetContainer(int32_t AIndex) const { return FContainers->Items(AIndex); }

  String GetSupportExts();
  String GetSupportExtsForEditing();
  String GetSupportExtsWith(TWUZTagsContainerSupportedField AField);

  // A loaded container that the caller frees, or false and nil.
  bool Find(const String& AFileName, TWUZTagsContainer*& AContainer, TObject* AUserData);
  bool Find(TStream* AStream, TWUZTagsContainer*& AContainer, TObject* AUserData, const String& AFileName, bool AForced);
  bool TryToCreate(TWUZTagsContainer*& AContainer, const String& AFileName, const TFactory& AFactory);
  bool TryToCreate(TWUZTagsContainer*& AContainer, const String& AFileName, TSearchMode AMode, const TFactory& AFactory);
  // A new tag, which the caller frees, with the merged record of the file.
  bool GetInfo(const String& AFileName, TWUZTag*& ATag);
  bool GetInfo(TStream* AStream, TWUZTag*& ATag, const String& AFileName);

private:
  bool GetInfoFrom(TWUZTagsContainer* AContainer, bool AFound, TWUZTag*& ATag);

  TVYRListOf<TWUZTagsContainerClass>* FContainers = nullptr;
  TVYRStringList* FTagNames = nullptr;
};

// The process-wide manager, made on the first call.
VYR_API TWUZTagsManager* TagsManager();

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_Core_Finalization();
