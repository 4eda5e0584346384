// A tree list engine hosted the way its control will host it: a compound control whose
// CreateSubClass makes the engine, on a shown form. The engine class is a parameter, so tests
// can host a descendant.
#pragma once
#include "TestUtils.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "Vcl.Forms.h"

template <class TEngine = TVYRTreeListSubClass>
class TTreeListTestHost : public TVYRCompoundControl
{
  VYR_TEMPLATE_CLASS(TTreeListTestHost, TVYRCompoundControl, L"TTreeListTestHost")
public:
  using TVYRCompoundControl::TVYRCompoundControl;
  TEngine* Engine() const { return static_cast<TEngine*>(SubClass()); }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TEngine>(this); }
};

template <class TEngine = TVYRTreeListSubClass>
struct TTreeListScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TTreeListTestHost<TEngine>* Host = nullptr;

  explicit TTreeListScope(int32_t AWidth = 400, int32_t AHeight = 300)
  {
    Form->SetBounds(40, 40, AWidth + 40, AHeight + 60);
    Host = New<TTreeListTestHost<TEngine>>(Form);
    Host->SetBounds(0, 0, AWidth, AHeight);
    Host->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TTreeListScope()
  {
    ReleaseCapture();
    Form->Free();
  }
  TTreeListScope(const TTreeListScope&) = delete;
  TTreeListScope& operator=(const TTreeListScope&) = delete;

  TEngine* Engine() const { return Host->Engine(); }
  TVYRTreeListNode* Root() const { return Engine()->RootNode(); }
};
