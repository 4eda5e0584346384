// The card view's placement of 20,000 cards (CalculateViewItemsPlace in card mode, 150 wide, in
// a shown 800 x 600 view) against the tree list's own row placement of the same view items, in
// the same run; both are best of five, and the ratio is cards over rows.
#include "BenchCommon.h"
#include "QUVO.UI.CardView.h"
#include "Vcl.Forms.h"

BENCH(CardViewPlacement)
{
  constexpr int32_t Count = 20000;
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, 840, 660);
  auto* view = New<TQUVOCardView>(form);
  view->SetBounds(0, 0, 800, 600);
  view->SetParent(form);
  form->Show();
  Application->ProcessMessages();
  view->OptionsView()->Nodes()->SetHeight(80);
  view->OptionsView()->SetCellSpacingHorz(8);
  view->OptionsView()->SetCellSpacingVert(8);
  {
    TUpdateGuard<TVYRTreeListSubClass> update(view->SubClass());
    for (int32_t i = 0; i < Count; ++i)
      view->RootNode()->AddChild({L"Card " + IntToStr(i), L"First text", L"Second text"});
  }
  view->OptionsView()->SetCellWidth(150);
  Application->ProcessMessages();
  TVYRTreeListContentViewInfo* content = view->SubClass()->ContentViewInfo();
  const double cards = TimeMs([&] { content->CalculateViewItemsPlace(); }, 5);
  const int32_t lastTop = content->ViewItems()->Items(Count - 1)->Top();
  const double rows = TimeMs([&] { content->TVYRTreeListContentViewInfo::CalculateViewItemsPlace(); }, 5);
  std::printf("card placement of %d cards: %.2f ms (last card at top %d)\n", Count, cards, lastTop);
  std::printf("row placement of the same %d items: %.2f ms\n", Count, rows);
  std::printf("ratio cards / rows: %.2f\n", rows > 0 ? cards / rows : 0.0);
  form->Free();
}
