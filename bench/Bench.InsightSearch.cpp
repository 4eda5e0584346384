// The insight search over a large form: the walk that gathers the candidates of 100 combo boxes
// of 1,000 items each, and the filter of a two-word query matching 1,000 of them, against a plain
// scan that lower-cases each text and looks for both words with wcsstr.
#include "BenchCommon.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Insight.h"
#include "Vcl.Forms.h"

#include <cwchar>
#include <cwctype>
#include <string>

BENCH(InsightSearch)
{
  TVYRForm* form = New<TVYRForm>(nullptr, 0);
  form->SetBounds(0, 0, 800, 600);
  auto* button = New<TVYRUIInsightButton>(form);
  button->SetBounds(10, 10, 30, 24);
  button->SetParent(form);
  for (int32_t b = 0; b < 100; ++b)
  {
    auto* combo = New<TVYRComboBox>(form);
    combo->SetBounds(10 + (b % 10) * 70, 50 + (b / 10) * 30, 60, 24);
    combo->SetParent(form);
    TStrings* items = combo->Items();
    items->BeginUpdate();
    for (int32_t i = 0; i < 1000; ++i)
      items->Add(L"Entry " + IntToStr(i) + L" of list " + IntToStr(b) + (i % 100 == 0 ? L" golden key" : L""));
    items->EndUpdate();
  }
  form->Show();

  int32_t candidates = 0;
  const double populate = TimeMs([&] {
    TVYRUIInsightCandidates* list = New<TVYRUIInsightCandidates>();
    button->PopulateCandidates(list);
    candidates = list->Count();
    list->Free();
  });

  button->SetLastQuery(L"key golden");
  auto* popup = New<TVYRUIInsightSearchPopupWindow>(button);
  int32_t found = 0;
  const double filter = TimeMs([&] {
    popup->ApplyFilter();
    found = popup->Results()->RootNode()->ChildrenCount();
  });

  int32_t scanned = 0;
  const double scan = TimeMs([&] {
    scanned = 0;
    for (int32_t i = 0; i < popup->Candidates()->Count(); ++i)
    {
      std::wstring text = popup->Candidates()->Items(i)->Text();
      for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
      if (std::wcsstr(text.c_str(), L"key") && std::wcsstr(text.c_str(), L"golden"))
        ++scanned;
    }
  });
  std::printf("InsightSearch: %d candidates, %d found (scan %d)\n", candidates, found, scanned);
  Report("insight walk: 100 combo boxes x 1,000 items", populate, scan);
  Report("insight filter: two words, 1,000 of 100,000", filter, scan);
  popup->Free();
  form->Free();
}
