// Component streaming of the class library: the binary component stream ("TPF0") with a root
// component, its published and defined properties and its child components, read by TReader and
// written by TWriter, from and to streams and data resources (RT_RCDATA).
//
// Layout: "TPF0", then a component: its class name and its name (short strings), its properties
// (a short-string name, dotted for sub-objects: "Font.Name", and a typed value each) up to a 0
// byte, its child components up to a 0 byte. Value types (TValueType): 0 end, 1 list, 2/3/4
// integers of 8/16/32 bits (the writer takes the smallest), 6 short string (7-bit text up to 255
// bytes), 7 identifier, 8/9 False/True, 10 binary (32-bit count, bytes), 11 set (identifiers up
// to an empty one), 14 collection (items, each a list of properties); and for what the other
// types cannot hold: 13 nil, 19 64-bit integer, 20 text as UTF-8 with a 32-bit length, 21 double.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"

#include <functional>
#include <vector>

class TReader;
class TWriter;

// A defined property's reader and writer (DefineProperty), and those of a binary property, which
// get a stream over the value's bytes (DefineBinaryProperty).
using TReaderProc = std::function<void(TReader* AReader)>;
using TWriterProc = std::function<void(TWriter* AWriter)>;
using TStreamProc = std::function<void(TStream* AStream)>;

// What a filer works on: the stream, the root component and the property definitions.
class VYR_API TFiler : public TObject
{
  VYR_CLASS(TFiler, TObject)
public:
  // The deepest nesting of components, collections and sub-objects a stream may have.
  static constexpr int32_t MaxNestingDepth = 100;

  explicit TFiler(TStream* AStream) : FStream(AStream) {}

  TStream* Stream() const { return FStream; }
  // The component the stream is about: methods and references are looked up in it.
  TComponent* Root() const { return FRoot; }
  virtual void SetRoot(TComponent* AValue) { FRoot = AValue; }
  TComponent* LookupRoot() const { return FLookupRoot; }

  // Called from DefineProperties: a property of that name whose value AReadData reads and
  // AWriteData writes; it is written only when AHasData is set.
  virtual void DefineProperty(const String& AName, const TReaderProc& AReadData, const TWriterProc& AWriteData,
      bool AHasData) = 0;
  // The same for a binary value: the procedures get a stream positioned at its first byte.
  virtual void DefineBinaryProperty(const String& AName, const TStreamProc& AReadData, const TStreamProc& AWriteData,
      bool AHasData) = 0;

protected:
  TStream* FStream;
  TComponent* FRoot = nullptr;
  TComponent* FLookupRoot = nullptr;
  int32_t FDepth = 0;

  // Counts one nesting level for its scope; raises the filer's error beyond MaxNestingDepth.
  class TNesting
  {
  public:
    explicit TNesting(TFiler* AFiler);
    ~TNesting() { --FFiler->FDepth; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

  private:
    TFiler* FFiler;
  };
  [[noreturn]] virtual void NestingError() = 0;
};

// Reads a component stream. Every failure raises EReadError with a text that names what failed
// ("Error reading Panel1.Width: Invalid property value"); a damaged stream never reads or
// allocates past its bytes.
class VYR_API TReader : public TFiler
{
  VYR_CLASS(TReader, TFiler)
public:
  explicit TReader(TStream* AStream);

  // Reads the whole stream into ARoot (its class need not be the stream's; a non-empty name
  // in the stream renames it) or, with nil, into a new component of the stream's class, which
  // is then the result. Child components are made by class name through the class registry
  // (or, when their owner has a component of that name and class, read into it), references
  // are resolved by name after the whole stream, then every component read gets Loaded once,
  // in reading order. Each component has csLoading and csReading from before its first
  // property until its Loaded.
  TComponent* ReadRootComponent(TComponent* ARoot);

  void DefineProperty(const String& AName, const TReaderProc& AReadData, const TWriterProc& AWriteData,
      bool AHasData) override;
  void DefineBinaryProperty(const String& AName, const TStreamProc& AReadData, const TStreamProc& AWriteData,
      bool AHasData) override;

  // -- Values, for defined properties and their owners -----------------------------------------
  void ReadSignature();
  TValueType ReadValue();
  TValueType NextValue();
  bool EndOfList() { return NextValue() == vaNull; }
  void CheckValue(TValueType AValue);
  void ReadListBegin() { CheckValue(vaList); }
  void ReadListEnd() { CheckValue(vaNull); }
  int32_t ReadInteger();
  int64_t ReadInt64();
  double ReadFloat();
  bool ReadBoolean();
  // Any text value: short, long, UTF-16 or UTF-8 string.
  String ReadString();
  // An identifier; False and True (8, 9), nil and Null also read as their names.
  String ReadIdent();
  // A short string without value type (names of classes, components and properties).
  String ReadStr();
  // A binary value into a new memory stream (the caller frees it), positioned at 0.
  TMemoryStream* ReadBinary();
  // Reads and drops one value of any type.
  void SkipValue();

  // Bytes of the stream not read yet.
  int64_t BytesLeft() const { return FEnd - FPosition; }

  // Reads the properties and then the child components of the component being read (the
  // default ReadState of a component; an override runs code around it).
  void ReadComponentData(TComponent* AInstance);

private:
  struct TFixup
  {
    TPersistent* Instance;
    PPropInfo Prop;
    String Name;
    // The property's path for the error text ("Panel1.Font.Link").
    String Context;
  };

  void Read(void* ABuffer, int64_t ACount);
  uint8_t ReadByte();
  [[noreturn]] void ReadError(const String& AMessage);
  [[noreturn]] void NestingError() override;
  // The bytes of a value of ACount bytes, checked against the bytes left first.
  std::string ReadBytes(int64_t ACount, const wchar_t* AWhat);
  int32_t ReadCount(const wchar_t* AWhat);
  // Runs AAction; an error that is not yet the reader's own becomes EReadError
  // "Error reading <AContext>: <message>".
  template <class F>
  void Guarded(const String& AContext, const F& AAction);

  void ReadComponent(TComponent* AParent);
  void ReadData(TComponent* AInstance, const String& AContext);
  void ReadProperty(TPersistent* AInstance, const String& AContext);
  void ReadPropValue(TPersistent* AInstance, PPropInfo AProp, const String& AContext);
  void ReadCollection(TCollection* ACollection, const String& AContext);
  void StartLoading(TComponent* AComponent);
  void DoFixups();
  void DoLoaded();
  void AbortLoading(TComponent* ACreatedRoot);
  TComponent* FindReference(const String& AName) const;

  int64_t FPosition = 0;
  int64_t FEnd = 0;
  // The value type NextValue looked at, or -1.
  int32_t FPeek = -1;
  // The property DefineProperties is asked about while one is being read, and whether a
  // definition took it.
  String FPropName;
  bool FPropFound = false;
  // An error was already turned into the reader's own text (outer levels add nothing).
  bool FErrorWrapped = false;
  std::vector<TComponent*> FLoaded;
  std::vector<TFixup> FFixups;
  // The name path of the component whose ReadState runs (for error texts).
  String FDataContext;
};

// Writes a component stream: the published properties whose value is not their default (stored,
// not the declared default, no empty text, no nil reference, no float 0), then the defined
// properties, then the child components (GetChildren). Each component has csWriting while it is
// written.
class VYR_API TWriter : public TFiler
{
  VYR_CLASS(TWriter, TFiler)
public:
  explicit TWriter(TStream* AStream) : TFiler(AStream) {}

  void WriteRootComponent(TComponent* ARoot);
  // A component with its properties and children (its root must be set).
  void WriteComponent(TComponent* AComponent);
  // The properties of a persistent object: published, then defined.
  void WriteProperties(TPersistent* AInstance);

  void DefineProperty(const String& AName, const TReaderProc& AReadData, const TWriterProc& AWriteData,
      bool AHasData) override;
  void DefineBinaryProperty(const String& AName, const TStreamProc& AReadData, const TStreamProc& AWriteData,
      bool AHasData) override;

  // -- Values ---------------------------------------------------------------------------------
  void WriteSignature();
  void WriteValue(TValueType AValue);
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  // The smallest of the 8, 16, 32 and 64-bit forms that holds the value.
  void WriteInteger(int64_t AValue);
  void WriteFloat(double AValue);
  void WriteBoolean(bool AValue) { WriteValue(AValue ? vaTrue : vaFalse); }
  // A short string when the text is 7-bit and at most 255 bytes, else UTF-8 with a 32-bit length.
  void WriteString(const String& AValue);
  // An identifier; "False" and "True" (any case) as the value types 8 and 9.
  void WriteIdent(const String& AIdent);
  // A short string without value type; raises EWriteError for text that does not fit.
  void WriteStr(const String& AValue);
  void WriteBinary(const void* AData, int64_t ACount);

private:
  void Write(const void* ABuffer, int64_t ACount);
  [[noreturn]] void NestingError() override;
  void WritePropName(const String& AName);
  void WriteProperty(TPersistent* AInstance, PPropInfo AProp);
  void WriteCollection(TCollection* ACollection);
  String ReferenceName(TComponent* AComponent) const;

  // The dotted prefix of the sub-object whose properties are written ("Font.").
  String FPropPath;
};

// -- Entry points -------------------------------------------------------------------------------

// Reads a component stream from the stream's position into AInstance (or, with nil, into a new
// component of the stream's class, which the caller then owns) and returns it.
VYR_API TComponent* ReadComponentFromStream(TStream* AStream, TComponent* AInstance);
// Writes AInstance as a component stream at the stream's position.
VYR_API void WriteComponentToStream(TStream* AStream, TComponent* AInstance);
// Reads the data resource (RT_RCDATA) of that name of a module into AInstance (nil: a new
// component). Raises EResNotFound "Resource %s not found" when the module has none.
VYR_API TComponent* ReadComponentResource(HINSTANCE AInstance, const String& AResName, TComponent* AComponent);
