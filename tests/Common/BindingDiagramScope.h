// A shown form with a binding diagram at its client origin, cards made in one call, and the
// engine's mouse calls at points of the views (host coordinates, the scroll offset applied).
#pragma once
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.BindingDiagram.h"
#include "Vcl.Forms.h"

#include <initializer_list>
#include <utility>

struct TDiagramScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRBindingDiagram* Diagram = nullptr;

  TDiagramScope()
  {
    Form->SetBounds(40, 40, 940, 720);
    Diagram = New<TVYRBindingDiagram>(Form);
    Diagram->SetBounds(0, 0, 900, 660);
    Diagram->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TDiagramScope()
  {
    ReleaseCapture();
    Form->Free();
  }
  TDiagramScope(const TDiagramScope&) = delete;
  TDiagramScope& operator=(const TDiagramScope&) = delete;

  TVYRBindingDiagramSubClass* Engine() const { return Diagram->Engine(); }
  TVYRBindingDiagramData* Data() const { return Diagram->Data(); }
  TVYRBindingDiagramSubClassViewInfo* Root() const { return Diagram->ViewInfo(); }

  // A card at the position with one pin per mode set, named p0, p1, ...
  TVYRBindingDiagramObject* Card(const String& ACaption, const TPoint& APosition,
      std::initializer_list<TVYRBindingDiagramObjectPinModes> APins)
  {
    TVYRBindingDiagramObject* object;
    {
      TUpdateGuard<TVYRBindingDiagramData> update(Data());
      object = Data()->AddObject(ACaption);
      object->SetPosition(APosition);
      int32_t i = 0;
      for (const TVYRBindingDiagramObjectPinModes& modes : APins)
        object->Add(L"p" + IntToStr(i++), modes);
    }
    return object;
  }

  TVYRBindingDiagramObjectViewInfo* View(TVYRBindingDiagramObject* AObject) const
  {
    TVYRBindingDiagramObjectViewInfo* view = nullptr;
    EXPECT_TRUE(Root()->FindViewInfo(AObject, view));
    return view;
  }
  TVYRBindingDiagramLinkViewInfo* View(TVYRBindingDiagramLink* ALink) const
  {
    TVYRBindingDiagramLinkViewInfo* view = nullptr;
    EXPECT_TRUE(Root()->FindViewInfo(ALink, view));
    return view;
  }
  TVYRBindingDiagramObjectPinViewInfo* PinView(TVYRBindingDiagramObject* AObject, int32_t AIndex) const
  {
    return View(AObject)->Pins(AIndex);
  }

  // From content to host coordinates.
  TPoint Host(const TPoint& P) const { return TPoint(P.X - Root()->ViewportX(), P.Y - Root()->ViewportY()); }
  static TPoint Center(const TRect& R) { return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2); }
  TPoint Connector(TVYRBindingDiagramObject* AObject, int32_t AIndex, TVYRBindingDiagramObjectPinMode AMode) const
  {
    TVYRBindingDiagramObjectPinViewInfo* pin = PinView(AObject, AIndex);
    return Host(Center(AMode == opmInput ? pin->InputConnectorRect() : pin->OutputConnectorRect()));
  }
  // A point in the card's caption band.
  TPoint CardPoint(TVYRBindingDiagramObject* AObject) const
  {
    TVYRBindingDiagramObjectViewInfo* view = View(AObject);
    return Host(TPoint(view->ContentRect().Left + 6, (view->CaptionRect().Top + view->CaptionRect().Bottom) / 2));
  }

  void Press(const TPoint& P) { Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, P.X, P.Y); }
  void Move(const TPoint& P) { Engine()->MouseMove(TShiftState{ssLeft}, P.X, P.Y); }
  void Release(const TPoint& P) { Engine()->MouseUp(mbLeft, TShiftState(), P.X, P.Y); }
  void Click(const TPoint& P)
  {
    Press(P);
    Release(P);
  }
  // Past the drag threshold first, then to the point.
  void DragTo(const TPoint& AFrom, const TPoint& ATo)
  {
    Press(AFrom);
    const int32_t step = AFrom.X <= ATo.X ? 20 : -20;
    Move(TPoint(AFrom.X + step, AFrom.Y));
    Move(ATo);
  }
};
