// Module VYR.UI.Controls.TreeList.SubClass, its internal steps: the object tests its parts share,
// for the module's own sources only.
#pragma once
#include "Layer.UI.TreeList.h"

#include "VYR.UI.Controls.TreeList.SubClass.h"

namespace VyrTreeListSteps
{
template <class I>
inline bool ObjectSupports(TObject* AObject, TComPtr<I>& AIntf)
{
  return AObject && Supports(AObject, AIntf);
}

inline TVYRTreeListNode* AsNode(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()) ? static_cast<TVYRTreeListNode*>(AObject)
                                                                           : nullptr;
}

inline TVYRTreeListGroup* AsGroup(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListGroup::StaticClass()) ? static_cast<TVYRTreeListGroup*>(AObject)
                                                                            : nullptr;
}

// The parent object of a node or group: a node's group, else its parent node; nil for a group.
inline TObject* ParentObject(TObject* AObject)
{
  TComPtr<IVYRTreeNodeLink> link;
  return ObjectSupports(AObject, link) ? link->GetParent() : nullptr;
}

inline bool IsPathDelimiter(Char C)
{
  return C == L'\\' || C == L'/';
}
} // namespace VyrTreeListSteps
