#pragma once
// The kit's two hand cursors, registered as screen cursors when the unit starts.
#include <QImage>

#include "classlib/Forms.h"

namespace kit {

inline constexpr classlib::TCursor crHand = 14000;
inline constexpr classlib::TCursor crDragHand = 14001;

// Start-up and exit count their calls: only the first start-up and the last exit act. The first
// start-up adds "KIT_HANDCUR" and "KIT_DRAGCUR" to the program's resources and loads them into
// Screen's cursor table (when a GUI application exists).
void KitConstStartup();
void KitConstExit();

// The two 32 x 32 cursor pictures: black outline, white inside, the rest transparent.
QImage HandCursorImage();
QImage DragCursorImage();

// A unit with nothing to do but count its start-ups and exits.
void KitCConstStartup();
void KitCConstExit();
// How many start-ups are not yet matched by an exit.
int KitCConstCount();

}  // namespace kit
