#pragma once
// The category field of the property and search windows: an edit with an ellipsis button that
// opens the category chooser.
#include "app/Formtext.h"
#include "kit/ToolEdit.h"

inline kit::TComboEdit* CategoryField(QWidget* parent, int x, int y, int width) {
  auto* edit = formtext::Named(new kit::TComboEdit(parent), "Category");
  edit->setGeometry(x, y, width, 22);
  edit->SetGlyphKind(kit::TGlyphKind::gkEllipsis);
  edit->SetButtonWidth(16);
  edit->SetNumGlyphs(1);
  return edit;
}
