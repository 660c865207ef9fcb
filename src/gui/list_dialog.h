#pragma once

#include <optional>

#include "gui/prompts.h"

namespace ats::gui {

/// The program's list dialog (object name `frmList`, its list `lbLines`):
/// the request's text above its lines, a close button below. Activating a
/// line (double-click or Enter) closes the dialog with that line's index;
/// closing it otherwise gives nothing.
std::optional<int> RunListDialog(QWidget* owner, const ListRequest& request);

}  // namespace ats::gui
