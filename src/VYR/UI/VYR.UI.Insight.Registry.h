// The descriptive layer of the insight search: adapter classes that tell the search, for one kind
// of user-interface object, what text it shows, which children it has, how to bring it into view
// and where it lies on the screen; the process-wide registry that maps objects and classes to
// adapters; and the search walk that visits a tree of controls through the adapters and records
// every searchable text as a candidate.
//
// Adapters are never instantiated by their users. Each adapter class has one constant class
// object that carries its virtual class operations; TVYRUIInsightAdapterClass refers to it, so
// the registry and the walk call the operations of whatever class is registered:
//
//   TVYRUIInsight::Register(TVYRPageControl::StaticClass(), TVYRPageControlUIInsightAdapter::ClassRef());
//   TVYRUIInsightAdapterClass adapter;
//   if (TVYRUIInsight::GetAdapter(control, adapter)) adapter.MakeVisible(control);
//
// A new adapter class declares itself with VYR_UI_INSIGHT_ADAPTER(T, Parent) in its body and
// VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(T, Parent) in its source, and overrides the operations it
// changes (they are const members of the class object; the object argument is the control).
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Types.h"
#include "VYR.Classes.Collections.h"

#include <vector>

class TVYRUIInsightAdapter;
class TVYRUIInsightSearchQueueBuilder;

// A reference to an adapter class: its class object, whose operations it calls.
class VYR_API TVYRUIInsightAdapterClass
{
public:
  constexpr TVYRUIInsightAdapterClass() = default;
  explicit constexpr TVYRUIInsightAdapterClass(const TVYRUIInsightAdapter* AClass) : FClass(AClass) {}

  // The object's rectangle in screen coordinates; false when it is not on screen.
  bool GetBoundsOnScreen(TObject* AObject, TRect& ARect) const;
  // The main text the object shows; true when there is one.
  bool GetCaption(TObject* AObject, String& AText) const;
  // Reports the object's children to the walk (the builder's Add, AddChildren, AddCandidate).
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const;
  // A text that becomes one location level for every candidate found below the object.
  bool GetGroupCaption(TObject* AObject, String& AText) const;
  // Further searchable text of the object (the name keeps its historical spelling).
  bool GetKeywors(TObject* AObject, String& AText) const;
  // Brings the object into view; true lets the reveal go on to the next, deeper object of a
  // candidate's path, false stops it there.
  bool MakeVisible(TObject* AObject) const;

  TClass ClassType() const;
  bool InheritsFrom(TClass AClass) const;
  const TVYRUIInsightAdapter* Get() const { return FClass; }
  explicit operator bool() const { return FClass != nullptr; }
  bool operator==(const TVYRUIInsightAdapterClass& R) const { return FClass == R.FClass; }
  bool operator!=(const TVYRUIInsightAdapterClass& R) const { return FClass != R.FClass; }

private:
  const TVYRUIInsightAdapter* FClass = nullptr;
};

// The class reference of an adapter class; its class object is made on first use.
#define VYR_UI_INSIGHT_ADAPTER(T, P)     \
  VYR_CLASS(T, P)                        \
public:                                  \
  static TVYRUIInsightAdapterClass ClassRef(); \
                                         \
private:

#define VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(T, P) \
  VYR_IMPLEMENT_CLASS(T, P)                    \
  TVYRUIInsightAdapterClass T::ClassRef()      \
  {                                            \
    static const T classObject;                \
    return TVYRUIInsightAdapterClass(&classObject); \
  }

// The base of the adapters: nothing on screen, no texts, no children; the group caption is the
// class's own caption (a descendant's caption becomes its group caption unless it says
// otherwise); revealing goes on.
class VYR_API TVYRUIInsightAdapter : public TObject
{
  VYR_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapter, TObject)
protected:
  friend class TVYRUIInsightAdapterClass;

  virtual bool GetBoundsOnScreen(TObject* AObject, TRect& ARect) const;
  virtual bool GetCaption(TObject* AObject, String& AText) const;
  virtual void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const;
  virtual bool GetGroupCaption(TObject* AObject, String& AText) const;
  virtual bool GetKeywors(TObject* AObject, String& AText) const;
  virtual bool MakeVisible(TObject* AObject) const;
};

// Any control: its published "Caption" and "Hint"; its bounds while its parent's window shows.
class VYR_API TVYRUIInsightAdapterControl : public TVYRUIInsightAdapter
{
  VYR_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapterControl, TVYRUIInsightAdapter)
protected:
  bool GetBoundsOnScreen(TObject* AObject, TRect& ARect) const override;
  bool GetCaption(TObject* AObject, String& AText) const override;
  bool GetKeywors(TObject* AObject, String& AText) const override;
};

// Any windowed control: its visible child controls; its bounds while its own window shows.
class VYR_API TVYRUIInsightAdapterWinControl : public TVYRUIInsightAdapterControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapterWinControl, TVYRUIInsightAdapterControl)
protected:
  bool GetBoundsOnScreen(TObject* AObject, TRect& ARect) const override;
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
};

// The registry: adapters by object (first) and by class (the class, then its ancestors, nearest
// first). Neither map owns its keys or values. Main thread only.
class VYR_API TVYRUIInsight
{
public:
  TVYRUIInsight() = delete;

  // Raises EListError "Duplicates not allowed" for a class or object registered already; the
  // earlier registration stays.
  static void Register(TClass AClass, TVYRUIInsightAdapterClass AAdapter);
  static void Register(TObject* AObject, TVYRUIInsightAdapterClass AAdapter);
  // Nothing happens for a key that was never registered.
  static void Unregister(TClass AClass);
  static void Unregister(TObject* AObject);
  static bool GetAdapter(TObject* AObject, TVYRUIInsightAdapterClass& AAdapter);
};

// One searchable text and the objects that lead to it.
class VYR_API TVYRUIInsightCandidate : public TObject
{
  VYR_CLASS(TVYRUIInsightCandidate, TObject)
public:
  using TPath = std::vector<TObject*>;

  // From the outermost object the walk visited down to the object that carries the text.
  const TPath& Path() const { return FPath; }
  void SetPath(const TPath& AValue) { FPath = AValue; }
  // The group captions above that object joined by " » ".
  const String& Location() const { return FLocation; }
  void SetLocation(const String& AValue) { FLocation = AValue; }
  const String& Text() const { return FText; }
  void SetText(const String& AValue) { FText = AValue; }
  // A new candidate with the same values (the path refers to the same objects).
  TVYRUIInsightCandidate* Clone() const;

private:
  TPath FPath;
  String FLocation;
  String FText;
};

// The candidates of a walk; it owns them.
class VYR_API TVYRUIInsightCandidates : public TVYRObjectListOf<TVYRUIInsightCandidate>
{
  VYR_TEMPLATE_CLASS(TVYRUIInsightCandidates, TVYRObjectListOf<TVYRUIInsightCandidate>, L"TVYRUIInsightCandidates")
public:
  TVYRUIInsightCandidates() : TVYRObjectListOf<TVYRUIInsightCandidate>(true) {}
};

// The search walk: visits objects through their adapters and appends their texts to a candidate
// list it does not own. Between two calls of Add made from outside, both stacks are empty.
class VYR_API TVYRUIInsightSearchQueueBuilder : public TObject
{
  VYR_CLASS(TVYRUIInsightSearchQueueBuilder, TObject)
public:
  explicit TVYRUIInsightSearchQueueBuilder(TVYRUIInsightCandidates* ACandidates) : FCandidates(ACandidates) {}

  // The object (when it has an adapter) and its subtree: its caption, its keywords, then its
  // children below its group caption. An adapter's exception propagates; the stacks are popped
  // on the way out and the candidates found so far stay.
  void Add(TObject* AObject);
  // Only the object's children: the object itself is no candidate, no path element and no level.
  void AddChildren(TObject* AObject);
  // A candidate for the object on top of the path (nothing for an empty text).
  void AddCandidate(TObject* AObject, const String& AText);
  // The location levels from the outermost joined by " » "; empty without levels.
  String GetCurrentLocation() const;

  TVYRUIInsightCandidates* Candidates() const { return FCandidates; }

private:
  TVYRUIInsightCandidates* FCandidates;
  std::vector<String> FLocations;
  std::vector<TObject*> FObjects;
};

// The registry's maps; the class constructor registers the adapters of TControl and TWinControl.
void VYR_UI_Insight_Registry_TVYRUIInsight_ClassConstructor();
void VYR_UI_Insight_Registry_TVYRUIInsight_ClassDestructor();
