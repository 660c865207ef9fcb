#pragma once

#include <QString>

#include "platform/app_paths.h"

namespace ats::gui {

class Prompts;

/// The text of the "О программе" box: the program's title and version and
/// where its own files are, the same two lines `ats-config --paths` prints
/// (settings file, log folder), so a user can find them in either layout.
QString AboutText(const AppPaths& paths);

/// Shows the box through the prompts: caption "О программе", information
/// icon, an OK button.
void ShowAboutBox(Prompts& prompts, const AppPaths& paths);

}  // namespace ats::gui
