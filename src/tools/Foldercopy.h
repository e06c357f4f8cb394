#pragma once
// Copying tracks' files into a folder: a file already there is replaced only after one question
// for the whole command, and one that holds the same bytes counts as copied.
#include <string>
#include <vector>

#include "platform/Prompts.h"

enum class CopyTarget {
  Free,       // nothing of that name in the folder
  Same,       // the source file itself
  Identical,  // a file with the same bytes: already copied
  Other,      // another file, or one that cannot be compared: a copy would replace it
};

// What the folder holds where the copy of `from` would go.
CopyTarget CopyTargetOf(const std::string& from, const std::string& target);

// The question before files named `names` in `folder` are replaced, naming each; `others`: other
// files are copied whatever the answer.
platform::ListMessage ReplaceQuestion(const std::string& folder, const std::vector<std::string>& names,
                                      bool others);

// Asks once through the prompter; true when the files may be replaced. Nothing to replace: true.
bool MayReplace(const std::string& folder, const std::vector<std::string>& names, bool others);
