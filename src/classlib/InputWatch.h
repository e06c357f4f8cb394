#pragma once
// A person's input at the X server, as any client may see it: XInput 2 raw button and key events,
// selected on the root, come also while the window manager holds the pointer for a drag of a title
// bar or a click on its buttons, where the program's own windows see nothing.
#include <QtGlobal>
#include <functional>

namespace classlib {

// Starts telling `sink`, on the user-interface thread, of every press and release of a key or a
// pointer button (the wheel's aside), with the server's time in ms. An input is told after the
// moves and state changes of the windows that came before it from the server, as Qt delivers those.
// False where there is no such source: not on X, or an X server without XInput 2.1 (older ones hold
// raw events back during another client's grab); nothing is told then. Started once per process;
// a later call tells whether it runs.
bool WatchInput(std::function<void(qint64 time)> sink);

}  // namespace classlib
