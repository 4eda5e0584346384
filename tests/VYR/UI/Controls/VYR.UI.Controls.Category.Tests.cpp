// Test resource: desktop
#include "TestUtils.h"
#include "VYR.UI.Controls.Category.h"
#include "VYR.UI.Controls.Panel.h"
#include "Vcl.Forms.h"

// Checks that a category's header height follows its header font and that a client-aligned child
// moves with it. Each new font height goes through the style's measurement, the header rectangle
// and the child's position, which must agree straight after the setter. Padding is zeroed first,
// so only the header and one more pixel push the child down.
TEST(Category, HeaderFollowsTheHeaderFontAndTheChildrenStartBelowIt)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeForm(form);
  form->SetBounds(100, 100, 400, 300);
  auto* category = New<TVYRCategory>(form);
  category->SetBounds(10, 10, 200, 150);
  category->Padding()->SetAll(0);
  category->SetParent(form);
  category->SetCaption(L"General");
  auto* child = New<TVYRPanel>(form);
  child->SetAlign(alClient);
  child->SetParent(category);
  form->Show();

  struct TCase
  {
    // Font heights 16 and 20 give a header 8 pixels taller, 24 and 28. Heights 10 and 13 both give
    // 22, the smallest header here.
    int32_t FontHeight, Header;
  } cases[] = {{13, 22}, {16, 24}, {10, 22}, {20, 28}};
  for (const TCase& c : cases)
  {
    category->Style()->HeaderTextFont()->SetHeight(-c.FontHeight);
    EXPECT_EQ(c.Header, category->Style()->MeasureHeaderHeight()) << c.FontHeight;
    EXPECT_EQ(c.Header, category->HeaderRect().Height()) << c.FontHeight;
    EXPECT_EQ(c.Header + 1, child->Top()) << c.FontHeight;
  }
  EXPECT_EQ(L"General", category->Caption());
  EXPECT_EQ(taCenter, category->Style()->HeaderTextAlignment());
}
