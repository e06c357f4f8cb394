#pragma once
// Asking where to save a file, for code that has no dialogs of its own (the update library): the
// window layer installs a chooser over its dialog provider, so that such code asks through the
// program's dialogs, and tests answer it from their script.
#include <functional>
#include <string>

namespace platform {

// Gets the suggested path (folder and name) and returns the chosen one, "" when cancelled.
using SaveFileChooser = std::function<std::string(const std::string& suggestedPath)>;

// Installs a chooser (an empty one removes it); returns the one installed before.
SaveFileChooser SetSaveFileChooser(SaveFileChooser chooser);
// The installed chooser; an empty function when none is.
SaveFileChooser CurrentSaveFileChooser();

}  // namespace platform
