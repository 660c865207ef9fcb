#pragma once

#include <QIcon>

namespace ats::gui {

/// The program's icon, the one the desktop entry names ("atspellar"), in
/// every size the package installs; carried inside the program, so the
/// window has it wherever it runs from.
QIcon ProgramIcon();

}  // namespace ats::gui
