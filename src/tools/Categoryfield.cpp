/*
 * Supplies the category field used by the property and search windows: it builds the ellipsis
 * edit, turns a category number into its path through Prefs, runs the TCatWin chooser and writes
 * the choice back into both the caller's number and the field, and restores the field's text after
 * typing.
 */
#include "tools/Categoryfield.h"

#include "catalogue/Prefs.h"
#include "forms/Formtext.h"
#include "tools/Catwin.h"

kit::TComboEdit* CategoryField(QWidget* parent, int x, int y, int width) {
  auto* edit = formtext::Named(new kit::TComboEdit(parent), "Category");
  edit->setGeometry(x, y, width, 22);
  edit->SetGlyphKind(kit::TGlyphKind::gkEllipsis);
  edit->SetButtonWidth(16);
  edit->SetNumGlyphs(1);
  return edit;
}

QString CategoryPathText(Prefs* settings, int number) {
  const char* path = settings ? settings->GetCategoryPath(number) : nullptr;
  return path ? QString::fromUtf8(path) : QString();
}

bool ChooseCategory(QWidget* owner, Prefs* settings, int& number, kit::TComboEdit* field) {
  classlib::FormPtr<TCatWin> chooser(new TCatWin(owner, number, settings));
  chooser->FinishCreate();
  const int chosen = chooser->Choose();
  // 0 covers Cancel, no selection and the root item; number and field then stay unchanged.
  if (chosen == 0) return false;
  number = chosen;
  field->SetText(CategoryPathText(settings, number));
  return true;
}

void KeepCategoryText(kit::TComboEdit* field, Prefs* settings, int number, bool clearingAllowed) {
  // Only an emptied field is kept as it is; any other typed text is replaced by the number's path.
  if (clearingAllowed && field->text().isEmpty()) return;
  const QString path = CategoryPathText(settings, number);
  if (field->text() != path) field->SetText(path);
}
