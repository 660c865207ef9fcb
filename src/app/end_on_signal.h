#pragma once

#include <functional>

namespace ats::gui {

class TfrmATSPellar;

/// SIGTERM, SIGINT and SIGHUP end the window without a question: unsaved
/// changes go into the recovery copy first, which the next start offers, and
/// `end` gets the exit code (128 + the signal's number). Without this the
/// embedded database engine takes SIGTERM and SIGINT for itself, closes its
/// connections and leaves the window running on them. Installed once, before
/// the window is shown.
void EndOnTerminationSignals(TfrmATSPellar& window, std::function<void(int)> end);

}  // namespace ats::gui
