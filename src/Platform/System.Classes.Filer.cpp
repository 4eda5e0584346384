/*
 * Reads and writes component trees as a binary stream: a signature, then for each component its
 * class name, name, property list and child list. Reading goes from ReadRootComponent through the
 * component's ReadState back into ReadComponentData, which reads the properties and calls
 * ReadComponent for the children. References between components are collected on the way and
 * resolved once the tree stands; Loaded comes last. Writing walks the same layout from
 * WriteRootComponent, so a change of the format on one side needs its counterpart on the other.
 * Reader and writer both count their nesting depth, so damaged or cyclic data ends in an error.
 */
#include "System.Classes.Filer.h"
#include "System.Encoding.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"

#include <cmath>
#include <cstring>
#include <exception>

VYR_IMPLEMENT_CLASS(TFiler, TObject)
VYR_IMPLEMENT_CLASS(TReader, TFiler)
VYR_IMPLEMENT_CLASS(TWriter, TFiler)

namespace
{
// Exactly four bytes without a terminating zero, so it is written and compared by size and not as
// a string.
const char Signature[4] = {'T', 'P', 'F', '0'};
// Values whose length the stream gives are read in pieces of this size, so a damaged length
// never allocates more than the bytes that actually arrive.
constexpr int64_t ReadChunk = 65536;

// Being noreturn, it can end the default branch of a switch in a function that returns a value.
[[noreturn]] void InvalidPropertyValue()
{
  throw EReadError(L"Invalid property value");
}

// Bytes from 0x80 up depend on the system's ANSI code page. The writer therefore uses this form
// for seven-bit text only and UTF-8 for the rest.
String DecodeAnsi(const std::string& ABytes)
{
  return MultiByteToWide(ABytes.data(), static_cast<int32_t>(ABytes.size()), CP_ACP);
}

// Strict UTF-8: a text that is not valid UTF-8 is a damaged stream.
String DecodeUTF8(const std::string& ABytes)
{
  String result;
  if (!TryDecodeUtf8(reinterpret_cast<const uint8_t*>(ABytes.data()), ABytes.size(), result))
    throw EReadError(L"Invalid UTF-8 text");
  return result;
}

// The 80-bit extended format of older streams: 64-bit mantissa with explicit integer bit,
// 15-bit exponent, sign.
double ExtendedToDouble(const uint8_t* ABytes)
{
  // Bytes 0 to 7 hold the mantissa and bytes 8 and 9 the exponent with the sign, low byte first.
  uint64_t mantissa;
  std::memcpy(&mantissa, ABytes, 8);
  uint16_t top = static_cast<uint16_t>(ABytes[8] | (ABytes[9] << 8));
  bool negative = (top & 0x8000) != 0;
  int exponent = top & 0x7FFF;
  double value;
  // With the highest exponent, shifting out the explicit integer bit leaves the fraction: not zero
  // means NaN, zero means infinity. Otherwise the mantissa counts as an integer, hence the further
  // 63 in the exponent. 1.0 has mantissa 2^63 and exponent 16383, which gives 2^63 * 2^-63 = 1.
  if (exponent == 0x7FFF)
    value = (mantissa << 1) ? NAN : INFINITY;
  else if (exponent == 0 && mantissa == 0)
    value = 0;
  else
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

bool IsIntegerValue(TValueType AValue)
{
  return AValue == vaInt8 || AValue == vaInt16 || AValue == vaInt32 || AValue == vaInt64;
}

bool IsSevenBit(const String& AText)
{
  for (wchar_t c : AText)
    if (c >= 0x80)
      return false;
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TFiler

TFiler::TNesting::TNesting(TFiler* AFiler) : FFiler(AFiler)
{
  if (++FFiler->FDepth > MaxNestingDepth)
  {
    // The destructor does not run for an object whose constructor throws, so the count is taken
    // back here before the error is raised.
    --FFiler->FDepth;
    FFiler->NestingError();
  }
}

// ---------------------------------------------------------------------------------------------
// TReader: values

TReader::TReader(TStream* AStream) : TFiler(AStream)
{
  // Reading starts at the stream's current position, so a component may follow other data. FEnd is
  // never below FPosition, even when the stream stands beyond its size.
  FPosition = std::max<int64_t>(AStream->Position(), 0);
  int64_t size = AStream->Size();
  // A stream that cannot tell its size is read until it ends.
  FEnd = size < 0 ? INT64_MAX : std::max(size, FPosition);
}

void TReader::ReadError(const String& AMessage)
{
  throw EReadError(AMessage);
}

void TReader::NestingError()
{
  ReadError(Format(L"Nesting deeper than %d levels", {MaxNestingDepth}));
}

// Reads straight from the stream and does not look at FPeek. A byte held by NextValue must first
// be taken through ReadByte (as ReadValue and ReadStr do), or the value would be read one byte too
// late.
void TReader::Read(void* ABuffer, int64_t ACount)
{
  if (ACount <= 0)
    return;
  // Tested before the stream is touched; FPosition moves on only after ReadBuffer has succeeded.
  if (ACount > BytesLeft())
    RaiseStreamReadError();
  FStream->ReadBuffer(ABuffer, ACount);
  FPosition += ACount;
}

uint8_t TReader::ReadByte()
{
  // The held byte was already counted in FPosition when NextValue fetched it, so it is handed out
  // without another Read.
  if (FPeek >= 0)
  {
    uint8_t b = static_cast<uint8_t>(FPeek);
    FPeek = -1;
    return b;
  }
  uint8_t b;
  Read(&b, 1);
  return b;
}

// Refuses a negative length and one beyond the end of the stream before it allocates. For a stream
// of unknown size the second test cannot help, so the buffer grows piece by piece: 150000 bytes
// arrive as 65536, 65536 and 18928, and a stream that ends early stops the growth there. AWhat
// names the value in the error texts.
std::string TReader::ReadBytes(int64_t ACount, const wchar_t* AWhat)
{
  if (ACount < 0)
    ReadError(Format(L"Invalid length %d of a %s", {ACount, AWhat}));
  if (ACount > BytesLeft())
    ReadError(Format(L"A %s of %d bytes exceeds the %d bytes left in the stream", {AWhat, ACount, BytesLeft()}));
  std::string result;
  while (static_cast<int64_t>(result.size()) < ACount)
  {
    size_t done = result.size();
    size_t piece = static_cast<size_t>(std::min<int64_t>(ACount - static_cast<int64_t>(done), ReadChunk));
    result.resize(done + piece);
    Read(result.data() + done, static_cast<int64_t>(piece));
  }
  return result;
}

// Lengths are signed 32-bit values. Callers that multiply the result must widen it first, as
// ReadString does for two-byte characters.
int32_t TReader::ReadCount(const wchar_t* AWhat)
{
  int32_t count;
  Read(&count, 4);
  if (count < 0)
    ReadError(Format(L"Invalid length %d of a %s", {count, AWhat}));
  return count;
}

void TReader::ReadSignature()
{
  char signature[4];
  // Tested apart from Read so that a stream that is too short reports the same format error as one
  // with wrong bytes.
  if (BytesLeft() < 4)
    ReadError(L"Invalid stream format");
  Read(signature, 4);
  if (std::memcmp(signature, Signature, 4) != 0)
    ReadError(L"Invalid stream format");
}

TValueType TReader::ReadValue()
{
  uint8_t b = ReadByte();
  // vaDouble is the highest type accepted. Bytes above it stop here, which is why SkipValue's
  // switch needs no default.
  if (b > vaDouble)
    ReadError(Format(L"Unknown value type %d", {b}));
  return static_cast<TValueType>(b);
}

// Only looks at the next byte: it may as well be the length of a name that follows an end test.
TValueType TReader::NextValue()
{
  uint8_t b = ReadByte();
  // Puts the byte back for the next ReadByte, so calling this repeatedly gives the same result.
  // The value is not range-checked; that happens when ReadValue takes it.
  FPeek = b;
  return static_cast<TValueType>(b);
}

void TReader::CheckValue(TValueType AValue)
{
  if (ReadValue() != AValue)
    ReadError(L"Invalid stream format");
}

// Accepts each integer width whatever the property's own type, because the writer picks the
// narrowest one that fits. Signed locals extend the sign: the byte 0xFF becomes -1.
int64_t TReader::ReadInt64()
{
  switch (ReadValue())
  {
  case vaInt8:
  {
    int8_t v;
    Read(&v, 1);
    return v;
  }
  case vaInt16:
  {
    int16_t v;
    Read(&v, 2);
    return v;
  }
  case vaInt32:
  {
    int32_t v;
    Read(&v, 4);
    return v;
  }
  case vaInt64:
  {
    int64_t v;
    Read(&v, 8);
    return v;
  }
  default:
    InvalidPropertyValue();
  }
}

// Reads at full width and then checks the range, so a value beyond 32 bits raises an error instead
// of being cut off.
int32_t TReader::ReadInteger()
{
  int64_t v = ReadInt64();
  if (v < INT32_MIN || v > INT32_MAX)
    InvalidPropertyValue();
  return static_cast<int32_t>(v);
}

double TReader::ReadFloat()
{
  // Only looked at, because ReadInt64 has to read the type byte itself. For the other types the
  // ReadValue below takes it, and rejects an unknown one, before the raw bytes are read.
  TValueType value = NextValue();
  if (IsIntegerValue(value))
    return static_cast<double>(ReadInt64());
  ReadValue();
  switch (value)
  {
  case vaExtended:
  {
    uint8_t bytes[10];
    Read(bytes, 10);
    return ExtendedToDouble(bytes);
  }
  case vaSingle:
  {
    float v;
    Read(&v, 4);
    return v;
  }
  case vaDouble:
  case vaDate:
  {
    double v;
    Read(&v, 8);
    return v;
  }
  case vaCurrency:
  {
    int64_t v;
    Read(&v, 8);
    // Currency is stored as an integer in units of 1/10000: 12345 reads as 1.2345.
    return static_cast<double>(v) / 10000.0;
  }
  default:
    InvalidPropertyValue();
  }
}

bool TReader::ReadBoolean()
{
  switch (ReadValue())
  {
  case vaFalse:
    return false;
  case vaTrue:
    return true;
  default:
    InvalidPropertyValue();
  }
}

// A bare name: one length byte and the characters, with no value type in front. An empty name is a
// single zero byte, which also ends the elements of a set.
String TReader::ReadStr()
{
  uint8_t length = ReadByte();
  return DecodeAnsi(ReadBytes(length, L"name"));
}

String TReader::ReadString()
{
  switch (ReadValue())
  {
  case vaString:
  {
    uint8_t length = ReadByte();
    return DecodeAnsi(ReadBytes(length, L"string"));
  }
  case vaLString:
    return DecodeAnsi(ReadBytes(ReadCount(L"string"), L"string"));
  case vaWString:
  {
    // The stream counts characters of two bytes each. Held in 64 bits, the doubled count cannot
    // overflow even for the largest 32-bit length.
    int64_t count = ReadCount(L"string");
    std::string bytes = ReadBytes(count * 2, L"string");
    return String(reinterpret_cast<const wchar_t*>(bytes.data()), static_cast<size_t>(count));
  }
  case vaUTF8String:
    return DecodeUTF8(ReadBytes(ReadCount(L"string"), L"string"));
  default:
    InvalidPropertyValue();
  }
}

// Takes the one-byte constants as well as spelled names. Thus a Boolean property, stored as vaTrue
// or vaFalse, can go through the same lookup by name as any other enumeration.
String TReader::ReadIdent()
{
  switch (ReadValue())
  {
  case vaIdent:
    return ReadStr();
  case vaFalse:
    return L"False";
  case vaTrue:
    return L"True";
  case vaNil:
    return L"nil";
  case vaNull:
    return L"Null";
  default:
    InvalidPropertyValue();
  }
}

// The caller owns the returned stream, which stands at position 0. Until Release the guard frees
// it if writing the bytes fails.
TMemoryStream* TReader::ReadBinary()
{
  CheckValue(vaBinary);
  std::string bytes = ReadBytes(ReadCount(L"binary value"), L"binary value");
  TFreeGuard<TMemoryStream> result(New<TMemoryStream>());
  result->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  result->SetPosition(0);
  return result.Release();
}

// Passes over exactly one value, however deeply nested, so the next property name is found where
// it is expected. Lengths are still checked, since the bytes go through the ordinary read methods.
void TReader::SkipValue()
{
  TNesting nesting(this);
  switch (ReadValue())
  {
  case vaNull:
  case vaFalse:
  case vaTrue:
  case vaNil:
    break;
  case vaList:
    while (!EndOfList())
      SkipValue();
    ReadListEnd();
    break;
  case vaInt8:
    ReadBytes(1, L"value");
    break;
  case vaInt16:
    ReadBytes(2, L"value");
    break;
  case vaInt32:
  case vaSingle:
    ReadBytes(4, L"value");
    break;
  case vaInt64:
  case vaDouble:
  case vaDate:
  case vaCurrency:
    ReadBytes(8, L"value");
    break;
  case vaExtended:
    ReadBytes(10, L"value");
    break;
  case vaString:
  case vaIdent:
    ReadStr();
    break;
  case vaLString:
  case vaUTF8String:
  case vaBinary:
    ReadBytes(ReadCount(L"value"), L"value");
    break;
  case vaWString:
    ReadBytes(int64_t(ReadCount(L"string")) * 2, L"string");
    break;
  case vaSet:
    // The elements of a set are bare names; the empty one that ends them is consumed by this loop
    // too.
    while (!ReadStr().empty())
    {
    }
    break;
  case vaCollection:
    while (!EndOfList())
    {
      // The same layout as in ReadCollection: an optional index, then a list of name and value
      // pairs for each item.
      if (IsIntegerValue(NextValue()))
        ReadInt64();
      CheckValue(vaList);
      while (!EndOfList())
      {
        ReadStr();
        SkipValue();
      }
      ReadListEnd();
    }
    ReadListEnd();
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TReader: components and properties

template <class F>
void TReader::Guarded(const String& AContext, const F& AAction)
{
  // The innermost guard knows the most exact place and puts it into the message; outer guards then
  // see FErrorWrapped and pass the error on unchanged. A failure in Button1's Font.Name thus reads
  // "Error reading Button1.Font.Name: ..." once, without the name of each parent around it.
  try
  {
    AAction();
  }
  catch (const Exception& e)
  {
    if (FErrorWrapped)
      throw;
    FErrorWrapped = true;
    throw EReadError(L"Error reading %s: %s", {AContext, e.Message()});
  }
}

// Reads into ARoot when there is one; otherwise creates the class named in the stream, which must
// be registered and descend from TComponent. The caller gets the new root on success. On failure
// AbortLoading frees only a root created here, never the one passed in.
TComponent* TReader::ReadRootComponent(TComponent* ARoot)
{
  ReadSignature();
  String className = ReadStr();
  String name = ReadStr();
  TComponent* root = ARoot;
  TComponent* created = nullptr;
  bool done = false;
  // Set up after the signature and names are read, because up to that point there is nothing to
  // undo.
  TLeaveGuard onFailure([&] {
    if (!done)
      AbortLoading(created);
  });
  if (!root)
  {
    TClass rootClass = GetClass(className);
    if (!rootClass || !rootClass->InheritsFrom(TComponent::StaticClass()))
      ReadError(Format(L"Class %s not found", {className}));
    root = created = CreateComponent(rootClass, nullptr);
  }
  SetRoot(root);
  FLookupRoot = root;
  // The root enters FLoaded before its children, so its Loaded is also called before theirs.
  StartLoading(root);
  // The place named in errors: the name in the stream, else the root's own name, else the class
  // name.
  String context = !name.empty() ? name : !root->Name().empty() ? root->Name() : className;
  Guarded(context, [&] {
    if (!name.empty())
      root->SetName(name);
    ReadData(root, context);
  });
  // Has to wait until the whole tree is read, since a property may name a component that comes
  // later in the stream.
  DoFixups();
  // From here the tree is complete. An error raised by a component's Loaded still reaches the
  // caller, but no longer frees a created root.
  done = true;
  DoLoaded();
  return root;
}

// The states are set before names, parents and properties are assigned, so setters can tell that
// loading is going on. A component already listed is not added again and so gets a single Loaded.
void TReader::StartLoading(TComponent* AComponent)
{
  AComponent->FComponentState.Include(csLoading).Include(csReading);
  if (std::find(FLoaded.begin(), FLoaded.end(), AComponent) == FLoaded.end())
    FLoaded.push_back(AComponent);
}

// ReadState takes only the reader, so the context travels in FDataContext to ReadComponentData.
// The guard restores the parent's context after each child, also on an error.
void TReader::ReadData(TComponent* AInstance, const String& AContext)
{
  String outer = FDataContext;
  FDataContext = AContext;
  TLeaveGuard restore([&] { FDataContext = outer; });
  AInstance->ReadState(this);
}

// Two lists in a fixed order, each with its own end mark: first the properties, then the children.
// WriteComponent produces the same order, and both end marks are present even when a list is
// empty.
void TReader::ReadComponentData(TComponent* AInstance)
{
  String context = FDataContext;
  while (!EndOfList())
    ReadProperty(AInstance, context);
  ReadListEnd();
  while (!EndOfList())
    ReadComponent(AInstance);
  ReadListEnd();
}

// Reads one child of AParent. Its owner is the one AParent gives for its children, or the root
// without one; its parent is a separate matter and may be nil.
void TReader::ReadComponent(TComponent* AParent)
{
  TNesting nesting(this);
  String className = ReadStr();
  String name = ReadStr();
  String context = name.empty() ? className : name;
  TComponent* owner = AParent->GetChildOwner();
  if (!owner)
    owner = FRoot;
  TComponent* parent = AParent->GetChildParent();
  TComponent* component = nullptr;
  bool done = false;
  // A component made here that could not be read goes again.
  TLeaveGuard onFailure([&] {
    if (done || !component)
      return;
    // Taken off the list before it is freed, because AbortLoading afterwards still changes the
    // state of the components listed there.
    FLoaded.erase(std::remove(FLoaded.begin(), FLoaded.end(), component), FLoaded.end());
    component->Free();
  });
  Guarded(context, [&] {
    TClass componentClass = GetClass(className);
    if (!componentClass || !componentClass->InheritsFrom(TComponent::StaticClass()))
      ReadError(Format(L"Class %s not found", {className}));
    // Reading into an existing root finds the children it already has.
    TComponent* existing = name.empty() ? nullptr : owner->FindComponent(name);
    // A component of the same name is reused only if it is of the streamed class or a descendant.
    // It is never stored in the variable component, so the guard does not free it when reading
    // fails.
    if (existing && existing->InheritsFrom(componentClass))
    {
      done = true;
      StartLoading(existing);
      if (parent)
        existing->SetParentComponent(parent);
      ReadData(existing, context);
      return;
    }
    component = CreateComponent(componentClass, owner);
    StartLoading(component);
    component->SetName(name);
    if (parent)
      component->SetParentComponent(parent);
    ReadData(component, context);
    done = true;
  });
}

// Finds the target in three steps: walk the dotted part, look for a published property, then ask
// the target's DefineProperties. Each sub-object on the way must already exist, as none is created
// here. An empty last part, as in "Font.", matches nothing and raises the error.
void TReader::ReadProperty(TPersistent* AInstance, const String& AContext)
{
  String path = ReadStr();
  String context = AContext + L"." + path;
  Guarded(context, [&] {
    TPersistent* target = AInstance;
    size_t start = 0;
    size_t dot;
    // A dotted name walks the sub-objects: "Font.Name" is Name of the object in Font.
    while ((dot = path.find(L'.', start)) != String::npos)
    {
      PPropInfo prop = GetPropInfo(target, path.substr(start, dot - start));
      TObject* sub = prop && prop->PropType->Kind == tkClass ? GetObjectProp(target, prop) : nullptr;
      if (!sub || !sub->InheritsFrom(TPersistent::StaticClass()))
        throw EReadError(L"Property %s does not exist", {path});
      target = static_cast<TPersistent*>(sub);
      start = dot + 1;
    }
    String name = path.substr(start);
    PPropInfo prop = name.empty() ? nullptr : GetPropInfo(target, name);
    if (prop)
    {
      ReadPropValue(target, prop, context);
      return;
    }
    // DefineProperties calls back into DefineProperty, which compares with FPropName and reports
    // through FPropFound. Both are saved because the data reader called there may itself read
    // properties; without that, an inner read would overwrite the outer result.
    String outerName = FPropName;
    bool outerFound = FPropFound;
    FPropName = name;
    FPropFound = false;
    target->DefineProperties(this);
    bool found = FPropFound;
    FPropName = outerName;
    FPropFound = outerFound;
    if (!found)
      throw EReadError(L"Property %s does not exist", {path});
  });
}

void TReader::ReadPropValue(TPersistent* AInstance, PPropInfo AProp, const String& AContext)
{
  PTypeInfo type = AProp->PropType;
  switch (type->Kind)
  {
  case tkInteger:
  case tkChar:
  case tkWChar:
  {
    // An integer type may have named constants. Those are translated by the type's registered
    // function, and without one a name is an error.
    if (NextValue() == vaIdent)
    {
      String ident = ReadIdent();
      TIdentToInt toInt = FindIdentToInt(type);
      int32_t value;
      if (!toInt || !toInt(ident, value))
        InvalidPropertyValue();
      SetOrdProp(AInstance, AProp, value);
      break;
    }
    int64_t value = ReadInt64();
    // Unsigned 32-bit values may come as their signed form.
    if (type->OrdType == otULong && value < 0 && value >= INT32_MIN)
      value = static_cast<uint32_t>(value);
    if ((type->MinValue != 0 || type->MaxValue != 0) && (value < type->MinValue || value > type->MaxValue))
      InvalidPropertyValue();
    SetOrdProp(AInstance, AProp, value);
    break;
  }
  case tkEnumeration:
  {
    int32_t value = GetEnumValue(type, ReadIdent());
    if (value < 0)
      InvalidPropertyValue();
    SetOrdProp(AInstance, AProp, value);
    break;
  }
  case tkSet:
  {
    if (ReadValue() != vaSet)
      InvalidPropertyValue();
    // Each name sets the bit of its ordinal: elements 0 and 2 give 1 + 4 = 5. An ordinal above 63
    // would not fit the mask.
    uint64_t bits = 0;
    for (String name = ReadStr(); !name.empty(); name = ReadStr())
    {
      int32_t element = type->CompType ? GetEnumValue(type->CompType, name) : -1;
      if (element < 0 || element > type->MaxValue || element > 63)
        InvalidPropertyValue();
      bits |= uint64_t(1) << element;
    }
    SetOrdProp(AInstance, AProp, static_cast<int64_t>(bits));
    break;
  }
  case tkFloat:
    SetFloatProp(AInstance, AProp, ReadFloat());
    break;
  case tkInt64:
    SetInt64Prop(AInstance, AProp, ReadInt64());
    break;
  case tkString:
  case tkLString:
  case tkWString:
  case tkUString:
    SetStrProp(AInstance, AProp, ReadString());
    break;
  case tkClass:
    switch (NextValue())
    {
    case vaNil:
      ReadValue();
      SetObjectProp(AInstance, AProp, nullptr);
      break;
    case vaCollection:
    {
      // The items go into the collection the property already holds, so the property needs no
      // setter; a nil collection is an error.
      ReadValue();
      TObject* collection = GetObjectProp(AInstance, AProp);
      if (!collection || !collection->InheritsFrom(TCollection::StaticClass()))
        InvalidPropertyValue();
      ReadCollection(static_cast<TCollection*>(collection), AContext);
      break;
    }
    case vaIdent:
    {
      if (!type->ClassType || !type->ClassType->InheritsFrom(TComponent::StaticClass()))
        InvalidPropertyValue();
      // Only the name is kept, along with the instance and context. DoFixups assigns the component
      // later.
      FFixups.push_back({AInstance, AProp, ReadIdent(), AContext});
      break;
    }
    default:
      InvalidPropertyValue();
    }
    break;
  case tkMethod:
  {
    if (NextValue() == vaNil)
    {
      ReadValue();
      SetMethodProp(AInstance, AProp, TMethod());
      break;
    }
    // The event's method is looked up by name in the root's class and bound to the root object,
    // whichever component the property belongs to.
    String name = ReadIdent();
    const TMethodInfo* method = FRoot ? MethodAddress(FRoot->ClassType(), name) : nullptr;
    if (!method)
      throw EReadError(L"Method %s not found", {name});
    SetMethodProp(AInstance, AProp, TMethod{method, static_cast<TObject*>(FRoot)});
    break;
  }
  default:
    throw EReadError(L"Invalid property type: %s", {type->TypeName()});
  }
}

// Replaces the present items. An index in the stream is read and dropped, so items are numbered by
// their order. The context gets that number: a failing Width in the third item of Grid1.Columns is
// reported as "Grid1.Columns[2].Width".
void TReader::ReadCollection(TCollection* ACollection, const String& AContext)
{
  TNesting nesting(this);
  TUpdateGuard<TCollection> update(ACollection);
  ACollection->Clear();
  while (!EndOfList())
  {
    // Older writers put the item's index first.
    if (IsIntegerValue(NextValue()))
      ReadInt64();
    CheckValue(vaList);
    TCollectionItem* item = ACollection->Add();
    String context = AContext + L"[" + IntToStr(item->Index()) + L"]";
    while (!EndOfList())
      ReadProperty(item, context);
    ReadListEnd();
  }
  ReadListEnd();
}

// Called for each name the object defines; only the one being looked for is read. FPropName is
// cleared before the data is read, so nested definitions cannot match it again. Without a reader
// the value is skipped, which keeps the stream in step.
void TReader::DefineProperty(const String& AName, const TReaderProc& AReadData, const TWriterProc&, bool)
{
  if (FPropFound || FPropName.empty() || !SameText(AName, FPropName))
    return;
  FPropFound = true;
  FPropName.clear();
  if (AReadData)
    AReadData(this);
  else
    SkipValue();
}

void TReader::DefineBinaryProperty(const String& AName, const TStreamProc& AReadData, const TStreamProc&, bool)
{
  if (FPropFound || FPropName.empty() || !SameText(AName, FPropName))
    return;
  FPropFound = true;
  FPropName.clear();
  // Read even when there is no AReadData, so the stream moves past the value in both cases.
  TFreeGuard<TMemoryStream> data(ReadBinary());
  if (AReadData)
    AReadData(data.Get());
}

TComponent* TReader::FindReference(const String& AName) const
{
  if (AName.empty())
    return nullptr;
  if (SameText(AName, FRoot->Name()))
    return FRoot;
  // "Panel1.Button1": a component owned by another component of the root.
  TComponent* result = FRoot;
  size_t start = 0;
  // For "Panel1.Button1" the first pass finds Panel1 in the root and moves start to 7; the second
  // finds Button1 in Panel1 and, with no dot left, ends the loop. A missing part gives nil at
  // once.
  while (result)
  {
    size_t dot = AName.find(L'.', start);
    result = result->FindComponent(AName.substr(start, dot == String::npos ? String::npos : dot - start));
    if (dot == String::npos)
      break;
    start = dot + 1;
  }
  return result;
}

void TReader::DoFixups()
{
  std::vector<TFixup> fixups;
  // The list is moved out first, so setters called below find FFixups empty and cannot disturb the
  // loop.
  fixups.swap(FFixups);
  for (const TFixup& fixup : fixups)
  {
    Guarded(fixup.Context, [&] {
      TComponent* component = FindReference(fixup.Name);
      if (!component)
        throw EReadError(L"Component %s not found", {fixup.Name});
      SetObjectProp(fixup.Instance, fixup.Prop, component);
    });
  }
}

void TReader::DoLoaded()
{
  std::vector<TComponent*> loaded;
  loaded.swap(FLoaded);
  // Every component gets its Loaded even when one raises; the first error propagates.
  std::exception_ptr first;
  for (TComponent* component : loaded)
  {
    // csReading ends before Loaded and csLoading after it, so Loaded can still see that its
    // component is loading. Because the error is caught, csLoading is cleared even when Loaded
    // raises.
    component->FComponentState.Exclude(csReading);
    try
    {
      component->Loaded();
    }
    catch (...)
    {
      if (!first)
        first = std::current_exception();
    }
    component->FComponentState.Exclude(csLoading);
  }
  if (first)
    std::rethrow_exception(first);
}

void TReader::AbortLoading(TComponent* ACreatedRoot)
{
  // Pending references are dropped without being assigned. The states are cleared before a created
  // root is freed, because freeing it also frees the components it owns.
  FFixups.clear();
  for (TComponent* component : FLoaded)
    component->FComponentState.Exclude(csReading).Exclude(csLoading);
  FLoaded.clear();
  if (ACreatedRoot)
    ACreatedRoot->Free();
}

// ---------------------------------------------------------------------------------------------
// TWriter

void TWriter::NestingError()
{
  throw EWriteError(L"Nesting deeper than %d levels", {MaxNestingDepth});
}

void TWriter::Write(const void* ABuffer, int64_t ACount)
{
  FStream->WriteBuffer(ABuffer, ACount);
}

void TWriter::WriteSignature()
{
  Write(Signature, 4);
}

void TWriter::WriteValue(TValueType AValue)
{
  uint8_t b = AValue;
  Write(&b, 1);
}

// Uses the smallest form that holds the value: 127 takes 2 bytes with its type byte, 128 takes 3
// and 40000 takes 5.
void TWriter::WriteInteger(int64_t AValue)
{
  if (AValue >= INT8_MIN && AValue <= INT8_MAX)
  {
    WriteValue(vaInt8);
    int8_t v = static_cast<int8_t>(AValue);
    Write(&v, 1);
  }
  else if (AValue >= INT16_MIN && AValue <= INT16_MAX)
  {
    WriteValue(vaInt16);
    int16_t v = static_cast<int16_t>(AValue);
    Write(&v, 2);
  }
  else if (AValue >= INT32_MIN && AValue <= INT32_MAX)
  {
    WriteValue(vaInt32);
    int32_t v = static_cast<int32_t>(AValue);
    Write(&v, 4);
  }
  else
  {
    WriteValue(vaInt64);
    Write(&AValue, 8);
  }
}

void TWriter::WriteFloat(double AValue)
{
  WriteValue(vaDouble);
  Write(&AValue, 8);
}

// The counterpart of ReadStr. The length has to fit one byte, and the characters have to be
// seven-bit so that they read the same under other ANSI code pages; anything else raises an error
// rather than being altered.
void TWriter::WriteStr(const String& AValue)
{
  if (AValue.size() > 255 || !IsSevenBit(AValue))
    throw EWriteError(L"The name %s cannot be written", {AValue});
  uint8_t bytes[256];
  bytes[0] = static_cast<uint8_t>(AValue.size());
  for (size_t i = 0; i < AValue.size(); ++i)
    bytes[i + 1] = static_cast<uint8_t>(AValue[i]);
  Write(bytes, static_cast<int64_t>(AValue.size()) + 1);
}

void TWriter::WriteString(const String& AValue)
{
  // The test matches the limits of WriteStr, which therefore cannot raise here.
  if (AValue.size() <= 255 && IsSevenBit(AValue))
  {
    WriteValue(vaString);
    WriteStr(AValue);
    return;
  }
  std::string bytes = StringToUTF8(AValue);
  if (bytes.size() > INT32_MAX)
    throw EWriteError(L"A text of %d bytes cannot be written", {static_cast<int64_t>(bytes.size())});
  WriteValue(vaUTF8String);
  // The length counts UTF-8 bytes, not characters: a text of one "é" is written with length 2.
  int32_t count = static_cast<int32_t>(bytes.size());
  Write(&count, 4);
  Write(bytes.data(), count);
}

// These three names have value types of their own and take a single byte; ReadIdent turns them
// back into the same names.
void TWriter::WriteIdent(const String& AIdent)
{
  if (SameText(AIdent, L"False"))
    WriteValue(vaFalse);
  else if (SameText(AIdent, L"True"))
    WriteValue(vaTrue);
  else if (SameText(AIdent, L"nil"))
    WriteValue(vaNil);
  else
  {
    WriteValue(vaIdent);
    WriteStr(AIdent);
  }
}

void TWriter::WriteBinary(const void* AData, int64_t ACount)
{
  if (ACount > INT32_MAX)
    throw EWriteError(L"A binary value of %d bytes cannot be written", {ACount});
  WriteValue(vaBinary);
  int32_t count = static_cast<int32_t>(ACount);
  Write(&count, 4);
  Write(AData, count);
}

// The prefix makes a dotted name for a property of a sub-object: "Font." and "Name" give
// "Font.Name". The 255 characters of WriteStr apply to the whole path.
void TWriter::WritePropName(const String& AName)
{
  WriteStr(FPropPath + AName);
}

void TWriter::WriteRootComponent(TComponent* ARoot)
{
  SetRoot(ARoot);
  FLookupRoot = ARoot;
  WriteSignature();
  WriteComponent(ARoot);
}

void TWriter::WriteComponent(TComponent* AComponent)
{
  TNesting nesting(this);
  // A component that is already being written keeps csWriting afterwards; the state is removed
  // only if it was set here.
  bool wasWriting = AComponent->FComponentState.Contains(csWriting);
  AComponent->FComponentState.Include(csWriting);
  TLeaveGuard restore([&] {
    if (!wasWriting)
      AComponent->FComponentState.Exclude(csWriting);
  });
  WriteStr(AComponent->ClassName());
  WriteStr(AComponent->Name());
  WriteProperties(AComponent);
  WriteListEnd();
  AComponent->GetChildren([this](TComponent* AChild) { WriteComponent(AChild); }, FRoot);
  WriteListEnd();
}

// Published properties come first, then those from DefineProperties. A property needs a getter and
// has to be reported as stored.
void TWriter::WriteProperties(TPersistent* AInstance)
{
  for (PPropInfo prop : GetPropInfos(AInstance->ClassType()))
  {
    if (!prop->GetProc || prop->IsClassProperty)
      continue;
    // Only sub-objects are written without a setter: their own properties are.
    if (!prop->SetProc && prop->PropType->Kind != tkClass)
      continue;
    if (IsStoredProp(AInstance, prop))
      WriteProperty(AInstance, prop);
  }
  AInstance->DefineProperties(this);
}

// The name is written only once it is certain that a value follows, because the reader takes a
// value after each name. Each early return therefore comes before WritePropName. What is left out
// keeps, on reading, the value the object already has.
void TWriter::WriteProperty(TPersistent* AInstance, PPropInfo AProp)
{
  PTypeInfo type = AProp->PropType;
  switch (type->Kind)
  {
  case tkInteger:
  case tkChar:
  case tkWChar:
  {
    if (IsDefaultPropValue(AInstance, AProp))
      return;
    int64_t value = GetOrdProp(AInstance, AProp);
    TIntToIdent toIdent = FindIntToIdent(type);
    String ident;
    WritePropName(AProp->Name);
    if (toIdent && toIdent(static_cast<int32_t>(value), ident))
      WriteIdent(ident);
    else
      WriteInteger(value);
    break;
  }
  case tkEnumeration:
    if (IsDefaultPropValue(AInstance, AProp))
      return;
    WritePropName(AProp->Name);
    WriteIdent(GetEnumName(type, GetOrdProp(AInstance, AProp)));
    break;
  case tkSet:
  {
    if (IsDefaultPropValue(AInstance, AProp))
      return;
    uint64_t bits = static_cast<uint64_t>(GetOrdProp(AInstance, AProp));
    WritePropName(AProp->Name);
    WriteValue(vaSet);
    // Elements are written by name in ascending order: the mask 5 gives the names of elements 0
    // and 2. The empty name below ends the set.
    for (int i = 0; i < 64; ++i)
      if ((bits >> i) & 1)
        WriteStr(GetEnumName(type->CompType, i));
    WriteStr(String());
    break;
  }
  case tkFloat:
  {
    double value = GetFloatProp(AInstance, AProp);
    if (value == 0)
      return;
    WritePropName(AProp->Name);
    WriteFloat(value);
    break;
  }
  case tkInt64:
    if (IsDefaultPropValue(AInstance, AProp))
      return;
    WritePropName(AProp->Name);
    WriteInteger(GetInt64Prop(AInstance, AProp));
    break;
  case tkString:
  case tkLString:
  case tkWString:
  case tkUString:
  {
    String value = GetStrProp(AInstance, AProp);
    if (value.empty())
      return;
    WritePropName(AProp->Name);
    WriteString(value);
    break;
  }
  case tkClass:
  {
    TObject* value = GetObjectProp(AInstance, AProp);
    if (!value)
      return;
    // Components come first, being persistent objects as well: they are written as a reference by
    // name and not with their content. Collections are written as item lists, and other persistent
    // objects as properties with dotted names.
    if (value->InheritsFrom(TComponent::StaticClass()))
    {
      String name = ReferenceName(static_cast<TComponent*>(value));
      if (name.empty())
        return;
      WritePropName(AProp->Name);
      WriteIdent(name);
    }
    else if (value->InheritsFrom(TCollection::StaticClass()))
    {
      auto* collection = static_cast<TCollection*>(value);
      if (collection->Count() == 0)
        return;
      WritePropName(AProp->Name);
      WriteCollection(collection);
    }
    else if (value->InheritsFrom(TPersistent::StaticClass()))
    {
      // A sub-object has no value of its own in the stream; only its properties appear, under the
      // longer prefix. The nesting count ends a chain of sub-objects that leads back to itself.
      TNesting nesting(this);
      String outer = FPropPath;
      TLeaveGuard restore([&] { FPropPath = outer; });
      FPropPath = outer + AProp->Name + L".";
      WriteProperties(static_cast<TPersistent*>(value));
    }
    break;
  }
  case tkMethod:
  {
    TMethod method = GetMethodProp(AInstance, AProp);
    if (!method.Code || !FLookupRoot)
      return;
    // Events are stored by method name, looked up in the root's class as on reading. A method
    // without a name there is left out.
    String name = MethodName(FLookupRoot->ClassType(), method.Code);
    if (name.empty())
      return;
    WritePropName(AProp->Name);
    WriteIdent(name);
    break;
  }
  default:
    break;
  }
}

void TWriter::WriteCollection(TCollection* ACollection)
{
  TNesting nesting(this);
  String outer = FPropPath;
  TLeaveGuard restore([&] { FPropPath = outer; });
  // ReadCollection reads each item's properties relative to the item, so the prefix of the
  // surrounding object must not appear in their names. The guard puts it back for the properties
  // that follow.
  FPropPath.clear();
  WriteValue(vaCollection);
  for (int32_t i = 0; i < ACollection->Count(); ++i)
  {
    WriteListBegin();
    WriteProperties(ACollection->Items(i));
    WriteListEnd();
  }
  WriteListEnd();
}

// The name a reference is written with: the root's own name, or the owner path below the root
// ("Panel1.Button1"). A component outside the root cannot be found again and is not written.
String TWriter::ReferenceName(TComponent* AComponent) const
{
  if (!FLookupRoot || AComponent->Name().empty())
    return String();
  if (AComponent == FLookupRoot)
    return AComponent->Name();
  String result = AComponent->Name();
  // Climbs the owners and puts each name in front. For Button1 owned by Panel1 in the root, the
  // first step gives "Panel1.Button1" and the second meets the root and returns it. An unnamed
  // owner breaks the path, since FindReference looks up each part by name.
  for (TComponent* owner = AComponent->Owner(); owner; owner = owner->Owner())
  {
    if (owner == FLookupRoot)
      return result;
    if (owner->Name().empty())
      return String();
    result = owner->Name() + L"." + result;
  }
  return String();
}

// AWriteData has to write exactly one value, because a reader that has no use for the property
// skips just one.
void TWriter::DefineProperty(const String& AName, const TReaderProc&, const TWriterProc& AWriteData, bool AHasData)
{
  if (!AHasData || !AWriteData)
    return;
  WritePropName(AName);
  AWriteData(this);
}

void TWriter::DefineBinaryProperty(const String& AName, const TStreamProc&, const TStreamProc& AWriteData, bool AHasData)
{
  if (!AHasData || !AWriteData)
    return;
  // Collected in memory first, because the length stands before the bytes. The name follows only
  // after AWriteData has succeeded, so an error there leaves no name without a value.
  TFreeGuard<TMemoryStream> data(New<TMemoryStream>());
  AWriteData(data.Get());
  WritePropName(AName);
  WriteBinary(data->Memory(), data->Size());
}

// ---------------------------------------------------------------------------------------------
// Entry points

TComponent* ReadComponentFromStream(TStream* AStream, TComponent* AInstance)
{
  TFreeGuard<TReader> reader(New<TReader>(AStream));
  return reader->ReadRootComponent(AInstance);
}

void WriteComponentToStream(TStream* AStream, TComponent* AInstance)
{
  TFreeGuard<TWriter> writer(New<TWriter>(AStream));
  writer->WriteRootComponent(AInstance);
}

TComponent* ReadComponentResource(HINSTANCE AInstance, const String& AResName, TComponent* AComponent)
{
  // The guard keeps the resource stream alive until the reader is finished with it.
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResName, RT_RCDATA));
  return ReadComponentFromStream(stream.Get(), AComponent);
}

// ---------------------------------------------------------------------------------------------
// The component's side of reading

void TComponent::ReadState(TReader* AReader)
{
  // The way back into the reader: ReadData calls this method, and from here the component's
  // properties and children are read.
  AReader->ReadComponentData(this);
}
