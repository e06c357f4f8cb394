#pragma once
// The category field of the property and search windows: an edit with an ellipsis button that
// opens the category chooser, showing the path of the chosen category number.
#include <QString>

#include "kit/ToolEdit.h"

class Prefs;

kit::TComboEdit* CategoryField(QWidget* parent, int x, int y, int width);
// The "/"-joined path of the category with that number; empty for none.
QString CategoryPathText(Prefs* settings, int number);
// Runs the chooser starting at number; a category chosen with OK becomes the number and the
// field's text. False when nothing was chosen.
bool ChooseCategory(QWidget* owner, Prefs* settings, int& number, kit::TComboEdit* field);
// Puts the path of the number back into the field, so that a category can only be chosen, never
// typed; an emptied field stays empty when clearing is allowed.
void KeepCategoryText(kit::TComboEdit* field, Prefs* settings, int number, bool clearingAllowed);
