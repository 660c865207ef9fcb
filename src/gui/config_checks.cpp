/*
 * Compares the tables the window edits with the document they were opened from, and turns the
 * outcome into findings and text lines. DocumentWithTables writes the tables into a fresh copy of
 * the document; that result then goes to LostBySave and WindowFindings, so it has to be built from
 * the tables as they stand at that moment. Findings go out through a sink, and FindingTargetLine
 * makes them into lines that can lead to a page and slot. Differences take a parallel path through
 * DifferenceTargetLines to ShowDifferences, which AskOverwrite opens between two askings of its
 * question. Nothing is kept between calls, and the configuration is only read.
 */
#include "gui/config_checks.h"

#include <QStringList>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/direction_fields.h"
#include "config/outgoing_mask.h"
#include "gui/prompts.h"
#include "gui/text_codec.h"

namespace ats::gui {
namespace {

std::string sectionOf(std::string_view stem, int slot) {
    return std::string(stem) + std::to_string(slot);
}

// The writer stops at the first name that ends the list; the tables as they
// are now, not as they were read, decide what that loses.
// `n` is the number of directions the page lists: slots past it are unused,
// whatever their names hold.
template <class Table>
void lostAtBlankName(const Table& table, int n, std::string_view stem, FindingTable which,
                     std::vector<ConfigurationFinding>& out) {
    // Slots count from 1, so a page that lists nothing (n = 0) gives no finding.
    for (int k = 1; k <= n; ++k) {
        if (!DirectionNameProblem(table[k].Name)) continue;
        ConfigurationFinding f;
        f.level = FindingLevel::Error;
        f.kind = FindingKind::LostOnSave;
        f.section = sectionOf(stem, k);
        f.key = "Name";
        f.message = "Направление с пустым именем";
        // With n = 5 and the bad name at k = 3, the message counts the 2 directions after it; at k
        // = n there is nothing after it and the singular wording is used.
        f.message += n > k ? " и следующие за ним направления (" + std::to_string(n - k) +
                                 ") не будут записаны при сохранении"
                           : std::string(" не будет записано при сохранении");
        f.table = which;
        f.slot = k;
        out.push_back(std::move(f));
        // One finding per table is enough: the directions after this one are already in its count,
        // whatever their own names are.
        return;
    }
}

// True when `result` no longer holds, unchanged, what the finding names in `base`.
bool droppedBy(const ConfigurationFinding& f, const IniDocument& base, const IniDocument& result) {
    if (f.key) {
        std::string_view before;
        std::string_view after;
        // What the document never held under this key cannot be lost by a save.
        if (!base.findValue(f.section, *f.key, before)) return false;
        if (!result.findValue(f.section, *f.key, after)) return true;
        // The values are compared as text, so a number rewritten from "07" to "7" counts as
        // dropped although it means the same.
        return before != after;
    }
    // Without a key the finding speaks of the whole section, so one changed value in it is enough.
    // Existence is tested first; the values decide only for a section that is still there.
    return !result.sectionExists(f.section) ||
           base.sectionValues(f.section) != result.sectionValues(f.section);
}

// The branch is picked at compile time by the exact type held, so a bool is not shown as a number.
// What is left is a list of lines, joined into one: "a" and "b" give «a | b». Text keeps its
// quotes even when empty, so an empty value shows as «» and not as a gap.
QString fieldText(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromUtf8("«%1»").arg(ToQt(v));
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QString::fromUtf8("да") : QString::fromUtf8("нет");
            } else {
                QStringList lines;
                for (const std::string& line : v) lines << ToQt(line);
                return QString::fromUtf8("«%1»").arg(lines.join(QStringLiteral(" | ")));
            }
        },
        value);
}

// A line that leads nowhere, or to `page` and `slot`.
TargetLine lineOf(QString text, int page = -1, int slot = 0) {
    TargetLine line;
    line.text = std::move(text);
    line.page = page;
    line.slot = slot;
    return line;
}

// Takes a name as the tables hold it and converts it with ToQt. Literals of this file and finding
// messages are UTF-8 and must not go through here.
QString inQuotes(std::string_view cp1251Name) {
    return QString::fromUtf8("«%1»").arg(ToQt(cp1251Name));
}

// Keeps a missing line apart from an empty one: the first shows as (нет строки), the second as «».
QString maskLine(const std::optional<std::string>& line) {
    return line ? inQuotes(*line) : QString::fromUtf8("(нет строки)");
}

// Appends to `out`, and writes no heading for an empty list. `page` does two jobs: it is where the
// lines lead, and it chooses the record type whose field captions are looked up, 0 for incoming
// and otherwise outgoing.
void directionLines(const std::vector<DirectionDifference>& list, const char* heading, int page,
                    std::vector<TargetLine>& out) {
    if (list.empty()) return;
    out.push_back(lineOf(QString::fromUtf8(heading)));
    for (const DirectionDifference& d : list) {
        const QString name = inQuotes(d.name);
        // A removed direction has no place in the window to go to.
        auto line = [&out, page, &d](QString text) {
            out.push_back(d.to > 0 ? lineOf(std::move(text), page, d.to) : lineOf(std::move(text)));
        };
        switch (d.change) {
            case DirectionChange::Added:
                line(QString::fromUtf8("  + %1 (позиция %2)").arg(name).arg(d.to));
                break;
            case DirectionChange::Removed:
                line(QString::fromUtf8("  - %1 (позиция %2)").arg(name).arg(d.from));
                break;
            case DirectionChange::Changed:
                // A move and the field changes are told separately: a direction moved from 2 to 5
                // with two fields changed gives three lines, all leading to slot 5.
                if (d.from != d.to)
                    line(QString::fromUtf8("  ~ %1: позиция %2 → %3")
                             .arg(name)
                             .arg(d.from)
                             .arg(d.to));
                // The page's word, then the file's key for whoever reads the file.
                for (const FieldDifference& f : d.fields) {
                    const std::string_view caption = page == 0
                                                         ? FieldCaption<TIncomingRec>(f.field)
                                                         : FieldCaption<TOutgoingRec>(f.field);
                    // All the parts are filled in by one call, so a "%1" typed into a name or a
                    // value stays as it is. The views are passed with their sizes because a
                    // string_view need not end in a null.
                    line(QString::fromUtf8("  ~ %1: %2 (%3) %4 → %5")
                             .arg(name,
                                  QString::fromUtf8(caption.data(), qsizetype(caption.size())),
                                  QString::fromLatin1(f.field.data(), qsizetype(f.field.size())),
                                  fieldText(f.from), fieldText(f.to)));
                }
                break;
        }
    }
}

// "Входящее «город»", or the slot when the name is blank.
QString directionTitle(bool incoming, std::string_view name, int slot) {
    const QString kind = incoming ? QString::fromUtf8("Входящее") : QString::fromUtf8("Исходящее");
    if (DirectionNameProblem(name))
        return QString::fromUtf8("%1 №%2 (без имени)").arg(kind).arg(slot);
    return kind + QStringLiteral(" ") + inQuotes(name);
}

}  // namespace

// The base is parsed into a new document, so the open one stays untouched. The tables are written
// after the parse, over what came from the base; with a null base the result holds the tables
// alone.
IniDocument DocumentWithTables(const IniDocument* base, const IncomingTable& incoming,
                               const OutgoingTable& outgoing) {
    IniDocument doc;
    if (base != nullptr) doc.parseTextOf(*base);
    ats::WriteConfiguration(doc, incoming, outgoing);
    return doc;
}

IniDocument DocumentWithTables(const OpenedConfiguration& config) {
    return DocumentWithTables(config.OpenDocument(), config.incoming(), config.outgoing());
}

// Works from two sources. The tables as they are now give the blank names the writer stops at; the
// findings of the document, kept or made afresh, then pass one by one through `judge`, which drops
// those the save does not affect, and `place`, which moves the rest to the direction's present
// slot.
void LostBySave(const OpenedConfiguration& config, const IniDocument& result,
                DirectionCounts listed, const DocumentCheck* baseCheck, const FindingSink& sink) {
    const IniDocument* base = config.OpenDocument();
    const IncomingTable& incoming = config.incoming();
    const OutgoingTable& outgoing = config.outgoing();
    std::vector<ConfigurationFinding> atBlank;
    lostAtBlankName(incoming, listed.incoming, kIncomingStem, FindingTable::Incoming, atBlank);
    lostAtBlankName(outgoing, listed.outgoing, kOutgoingStem, FindingTable::Outgoing, atBlank);
    for (ConfigurationFinding& f : atBlank) sink(std::move(f));
    // The blank names above are reported even with no document open; everything below needs one to
    // compare with.
    if (base == nullptr) return;
    // The check of the document tells of the directions as it read them;
    // the pages may have moved, renamed or deleted them since. A finding
    // goes with its direction, found by the name the document gave it, or
    // with its section alone once the tables hold no direction of that name.
    std::vector<int> placedIn(std::size_t(kMaxDirections) + 1, -1);
    // In both vectors -1 means not looked up yet, 0 that no listed direction has that name, and a
    // positive number is the slot found. The names are thus searched once per slot, however many
    // findings it has. Index 0 is unused, hence the extra element.
    std::vector<int> placedOut(std::size_t(kMaxDirections) + 1, -1);
    const auto place = [&](ConfigurationFinding& f, const std::string* asRead) {
        if (f.table == FindingTable::None || f.slot < 1 || f.slot > kMaxDirections) return;
        const bool in = f.table == FindingTable::Incoming;
        // A reference, so the slot found below is stored for the next finding of the same
        // direction.
        int& placed = (in ? placedIn : placedOut)[std::size_t(f.slot)];
        if (placed < 0) {
            const int shown = in ? listed.incoming : listed.outgoing;
            const auto nameAt = [&](int k) -> const std::string& {
                return in ? incoming[k].Name : outgoing[k].Name;
            };
            placed = 0;
            // The old slot is tried before the search, which matters for duplicate names: with
            // "город" in slots 2 and 4, a finding of slot 4 stays at 4, where the search alone
            // would give 2. With no name to go by, the slot is left as it was.
            if (asRead == nullptr || (f.slot <= shown && nameAt(f.slot) == *asRead)) {
                placed = f.slot;
            } else {
                for (int k = 1; k <= shown && placed == 0; ++k)
                    if (nameAt(k) == *asRead) placed = k;
            }
        }
        f.slot = placed;
    };
    // The order of the tests matters. Comments pass before the level is looked at, since their
    // finding is a warning that the next test would drop. Blank names are settled before
    // droppedBy, because the tables have already answered for the listed ones.
    const auto judge = [&](const ConfigurationFinding& f, const std::string* asRead) {
        // The written text holds no comment: whatever else is saved, they go.
        if (f.kind == FindingKind::Comments) {
            sink(ConfigurationFinding(f));
            return;
        }
        if (f.level != FindingLevel::Error) return;
        if (f.kind == FindingKind::LostOnSave) {
            // A direction named as the end marker ends the lists the pages
            // show, so the tables above cannot see it: the check of the
            // document speaks for it while it still sits right there.
            const int shown = f.table == FindingTable::Incoming ? listed.incoming : listed.outgoing;
            // With 4 directions listed, only a finding of slot 5 passes, and only while the name
            // in slot 5 still ends the list. A finding within the listed slots would repeat what
            // the tables reported above.
            if (f.slot == shown + 1 &&
                DirectionNameProblem(f.table == FindingTable::Incoming ? incoming[f.slot].Name
                                                                       : outgoing[f.slot].Name))
                sink(ConfigurationFinding(f));
            return;
        }
        // Judged by the section and key the document used, before `place` changes the slot; the
        // section keeps its old name even when the direction has moved.
        if (!droppedBy(f, *base, result)) return;
        // A copy, because the finding may belong to the caller's kept check, which is used again.
        ConfigurationFinding lost(f);
        place(lost, asRead);
        sink(std::move(lost));
    };
    // A check that kept no findings is no use here, so the document is then checked again below.
    if (baseCheck != nullptr && baseCheck->kept() != nullptr) {
        for (const ConfigurationFinding& f : *baseCheck->kept()) judge(f, baseCheck->nameOf(f));
    } else {
        // The tables are read before the first finding comes.
        auto read = std::make_unique<TransitConfiguration>();
        CheckConfiguration(
            *base,
            [&judge, &read](ConfigurationFinding&& f) {
                // Stays null for a finding that belongs to neither table; otherwise it is the name
                // the document gave that slot, which `place` looks for in the present tables.
                const std::string* asRead = nullptr;
                if (f.slot >= 1 && f.slot <= kMaxDirections) {
                    if (f.table == FindingTable::Incoming) asRead = &read->incoming[f.slot].Name;
                    if (f.table == FindingTable::Outgoing) asRead = &read->outgoing[f.slot].Name;
                }
                judge(f, asRead);
            },
            *read);
    }
}

// The two calls complement each other: an ordinary error that `result` still holds unchanged is
// skipped by the first and left for the second to report.
void WindowFindings(const OpenedConfiguration& config, const IniDocument& result,
                    DirectionCounts listed, const DocumentCheck* baseCheck,
                    const FindingSink& sink) {
    LostBySave(config, result, listed, baseCheck, sink);
    CheckConfiguration(result, sink);
}

std::vector<QString> FilledRouteLines(const OpenedConfiguration& config, DirectionCounts listed) {
    const IniDocument& base = *config.OpenDocument();
    const IncomingTable& incoming = config.incoming();
    const OutgoingTable& outgoing = config.outgoing();
    auto opened = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts = ats::ReadConfiguration(base, opened->incoming, opened->outgoing);
    // The document as opened is the "from" side and the tables now are the "to" side, so a route
    // without `from` is one the document had no line for.
    const ConfigurationDifference difference = DiffConfigurations(
        {opened->incoming, opened->outgoing, counts}, {incoming, outgoing, listed});
    std::vector<QString> lines;
    for (const RouteDifference& r : difference.routes) {
        // Passes over routes that had a line, routes that will have none, and those that will be
        // written as kDisabledMask.
        if (r.from || !r.to || *r.to == kDisabledMask) continue;
        lines.push_back(QString::fromUtf8("маршрут %1 → %2: строки не было, будет записано %3")
                            .arg(inQuotes(r.incoming), inQuotes(r.outgoing), inQuotes(*r.to)));
    }
    return lines;
}

QString TargetLineText(const TargetLine& line) {
    // A detail the text already names (a section of another program) is not repeated.
    if (line.detail.isEmpty() || line.text.contains(QString::fromUtf8("«%1»").arg(line.detail)))
        return line.text;
    return line.text + QStringLiteral(" (") + line.detail + QStringLiteral(")");
}

// The slot is read as a slot of the present tables, so a finding about the opened document has to
// come through LostBySave, which translates it. A slot of 0 names no direction, and the line is
// then titled by its section.
TargetLine FindingTargetLine(const ConfigurationFinding& f, const OpenedConfiguration& config,
                             DirectionCounts listed) {
    const IncomingTable& incoming = config.incoming();
    const OutgoingTable& outgoing = config.outgoing();
    TargetLine line;
    line.error = f.level == FindingLevel::Error;
    QString where = ToQt(f.section);
    if (f.key) where += QStringLiteral("/") + ToQt(*f.key);
    line.detail = where;
    const bool isIncoming = f.table == FindingTable::Incoming;
    const int shown = isIncoming ? listed.incoming : listed.outgoing;
    QString subject;
    // The range is checked before the tables are indexed. A slot past the listed ones still gets
    // its title, but no page to lead to.
    if (f.table != FindingTable::None && f.slot >= 1 && f.slot <= kMaxDirections) {
        const std::string& name = isIncoming ? incoming[f.slot].Name : outgoing[f.slot].Name;
        subject = directionTitle(isIncoming, name, f.slot);
        // Only a direction the pages list can be gone to.
        if (f.slot <= shown) {
            line.page = isIncoming ? 0 : 1;
            line.slot = f.slot;
        }
    } else if (!f.section.empty()) {
        subject = QString::fromUtf8("Раздел %1").arg(inQuotes(f.section));
    }
    const QString level =
        line.error ? QString::fromUtf8("ошибка") : QString::fromUtf8("предупреждение");
    // The subject is left out together with its colon when the finding has neither a direction nor
    // a section.
    line.text = subject.isEmpty() ? level + QStringLiteral(": ") + FromUtf8(f.message)
                                  : level + QStringLiteral(": ") + subject + QStringLiteral(": ") +
                                        FromUtf8(f.message);
    return line;
}

std::vector<TargetLine> DifferenceTargetLines(const ConfigurationDifference& difference) {
    std::vector<TargetLine> out;
    if (difference.empty()) {
        out.push_back(lineOf(QString::fromUtf8("Различий нет")));
        return out;
    }
    directionLines(difference.incoming, "Входящие направления:", 0, out);
    directionLines(difference.outgoing, "Исходящие направления:", 1, out);
    if (!difference.routes.empty()) out.push_back(lineOf(QString::fromUtf8("Маршруты:")));
    // Points into the routes of `difference`, which outlive the loop, so no name is copied.
    const std::string* group = nullptr;
    // Compared along with the name, so that two outgoing directions both called "город", opened in
    // slots 2 and 5, get a heading each.
    int groupFrom = -1;
    for (const RouteDifference& r : difference.routes) {
        // A route leads to its outgoing direction, where its line is edited.
        const int page = r.outgoingTo > 0 ? 1 : -1;
        const int slot = r.outgoingTo > 0 ? r.outgoingTo : 0;
        // The routes come grouped by outgoing direction already.
        if (group == nullptr || groupFrom != r.outgoingFrom || *group != r.outgoing) {
            group = &r.outgoing;
            groupFrom = r.outgoingFrom;
            out.push_back(
                lineOf(QString::fromUtf8("  в %1:").arg(inQuotes(r.outgoing)), page, slot));
        }
        // Leads to the same place as its group heading; under a removed outgoing direction neither
        // leads anywhere.
        out.push_back(lineOf(QString::fromUtf8("    из %1: %2 → %3")
                                 .arg(inQuotes(r.incoming), maskLine(r.from), maskLine(r.to)),
                             page, slot));
    }
    return out;
}

std::vector<QString> DifferenceLines(const ConfigurationDifference& difference) {
    std::vector<QString> out;
    // The texts can be moved out because the list is a temporary that lives until the loop ends.
    for (TargetLine& line : DifferenceTargetLines(difference)) out.push_back(std::move(line.text));
    return out;
}

std::optional<TargetLine> ShowDifferences(Prompts& prompts, const QString& caption,
                                          const QString& text, std::string_view a,
                                          std::string_view b) {
    std::vector<TargetLine> lines = DifferenceTargetLines(DiffConfigurationTexts(a, b));
    std::vector<QString> texts;
    texts.reserve(lines.size());
    // The texts keep the order and number of `lines`, since the index the dialog returns is used
    // on `lines`.
    for (const TargetLine& line : lines) texts.push_back(line.text);
    const std::optional<int> chosen = prompts.list({caption, text, std::move(texts)});
    // Headings and lines of removed directions can be chosen too, but have no page; they count as
    // no choice, like a closed list or an index out of range.
    if (!chosen || *chosen < 0 || std::size_t(*chosen) >= lines.size() ||
        lines[std::size_t(*chosen)].page < 0)
        return std::nullopt;
    return lines[std::size_t(*chosen)];
}

bool AskOverwrite(Prompts& prompts, const QString& caption, const QString& question,
                  const QString& comparedText, const std::optional<std::string>& theirs,
                  std::string_view ours, const QString& gone) {
    // Comparing does not answer the question, so it is asked again until the answer is something
    // other than Compare.
    for (;;) {
        const PromptButton answer =
            prompts.message({caption, question, PromptIcon::Warning, Yes | No | Compare, No});
        if (answer == Yes) return true;
        // Whatever is neither Yes nor Compare refuses, so an unexpected answer does not overwrite.
        if (answer != Compare) return false;
        // Nothing there is nothing to compare with: every line would show as added.
        if (!theirs && !gone.isEmpty()) {
            prompts.message({caption, gone, PromptIcon::Information, Ok, Ok});
            continue;
        }
        // The line chosen is ignored here: the question is still open, so nothing is gone to. When
        // `theirs` is missing and no `gone` text was given, the comparison is made with an empty
        // text.
        ShowDifferences(prompts, QString::fromUtf8("Различия"), comparedText,
                        theirs.value_or(std::string()), ours);
    }
}

}  // namespace ats::gui
