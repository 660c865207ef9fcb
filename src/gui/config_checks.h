#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"
#include "config/ini_document.h"
#include "config/opened_configuration.h"
#include "config/transit_model.h"

// The window's view of the configuration checks and comparisons: what a save
// of the tables would lose, what the check command lists, and the lines the
// window shows for findings and differences.
namespace ats::gui {

class Prompts;

/// One line of a list that leads to a direction of the window.
struct TargetLine {
    QString text;    ///< what the line says
    QString detail;  ///< where in the file, shown under the text; may be empty
    bool error = false;
    int page = -1;  ///< 0 incoming, 1 outgoing; -1: the line leads nowhere
    int slot = 0;   ///< the direction's slot (from 1)
};

/// The document a save of the tables into `base` produces: a copy of `base`
/// (empty when null) with the tables written in, as the window writes them.
IniDocument DocumentWithTables(const IniDocument* base, const IncomingTable& incoming,
                               const OutgoingTable& outgoing);
/// The same of the configuration's tables and its open document
/// (OpenedConfiguration::OpenDocument).
IniDocument DocumentWithTables(const OpenedConfiguration& config);

/// What saving the configuration's tables as `result` loses of its open
/// document (`base`, OpenedConfiguration::OpenDocument; none: nothing of a
/// document is lost): a direction with a blank name that the writer
/// stops at (and those after it), judged on the tables as they are now (the
/// first `listed` directions of each, as the pages list them); and
/// every key, mask line or section that an error-level finding of `base`
/// names and `result` no longer holds unchanged. Error-level findings only,
/// but for the warning that counts the comment lines of `base`: a save
/// writes none of them. A finding of `base` about a direction comes with the
/// slot of that direction in the tables now (found by its name in `base`),
/// or slot 0 when the tables hold it no more.
/// `baseCheck`, when given, is DocumentCheck::Of(*base), kept by a caller
/// that checks the same document again; when it is not, or kept no
/// findings, `base` is checked here.
/// Each finding goes to `sink` as it is found: a file the program did not
/// make may hold them by the million.
void LostBySave(const OpenedConfiguration& config, const IniDocument& result,
                DirectionCounts listed, const DocumentCheck* baseCheck, const FindingSink& sink);

/// The findings of the open configuration as the window holds it now: what a
/// save would lose (LostBySave), then the findings of `result`, the tables
/// written into the open document.
void WindowFindings(const OpenedConfiguration& config, const IniDocument& result,
                    DirectionCounts listed, const DocumentCheck* baseCheck,
                    const FindingSink& sink);

/// The pairings that saving the tables writes as allowed although the open
/// document (`base`, which the configuration must have) held no line for them (a short table,
/// filled as the user showed its direction or acted on it), one line each for the question before a
/// save. Directions are matched by name, as a comparison matches them; directions added since
/// opening are the user's own and not listed.
std::vector<QString> FilledRouteLines(const OpenedConfiguration& config, DirectionCounts listed);

/// A line as one line of text, where a list has no room for its detail
/// under it: "ошибка: Входящее «город»: message (Incoming_3/Comment)".
QString TargetLineText(const TargetLine& line);

/// A finding as the check panel lists it: named by its direction as the
/// tables hold it now ("Входящее «город»: message"), the section and key as
/// detail, leading to that direction while the pages list it.
TargetLine FindingTargetLine(const ConfigurationFinding& finding, const OpenedConfiguration& config,
                             DirectionCounts listed);

/// The differences as the window lists them: incoming directions, outgoing
/// directions, then the routes grouped under their outgoing direction, each
/// group under a heading of its own; a single line when there are none.
std::vector<QString> DifferenceLines(const ConfigurationDifference& difference);
/// The same lines, each leading to its direction in B (the window's side):
/// an added or changed direction, and a route's outgoing direction.
std::vector<TargetLine> DifferenceTargetLines(const ConfigurationDifference& difference);

/// Asks the question of a save that would write over what somebody else
/// wrote, until it is answered Да (true) or Нет (false); Сравнить… shows the
/// differences from `theirs` to `ours` under `comparedText` first. When
/// `theirs` is nothing (gone) and `gone` is given, Сравнить… says `gone`
/// instead: every line would show as added.
bool AskOverwrite(Prompts& prompts, const QString& caption, const QString& question,
                  const QString& comparedText, const std::optional<std::string>& theirs,
                  std::string_view ours, const QString& gone = {});

/// Shows the differences from text `a` to text `b` (the window's, both read
/// as the editor opens a configuration) in the list dialog; the line
/// activated, when it leads to a direction of B.
std::optional<TargetLine> ShowDifferences(Prompts& prompts, const QString& caption,
                                          const QString& text, std::string_view a,
                                          std::string_view b);

}  // namespace ats::gui
