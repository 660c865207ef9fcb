/*
 * Carries out the ats-config subcommands that work on configurations and mask lines, and describes
 * them for the help. ConfigCommands returns the table through which a command's name leads to its
 * handler; a handler parses its own words, throws UsageError for a wrong number of them, does the
 * work and returns the exit code. Show, matrix, save and build go through a TransitConfiguration
 * whose directions are numbered from 1, with texts in CP1251 that become UTF-8 on output. Faults
 * leave a handler as exceptions, except in diff, where RunAsDiff turns all but usage errors into
 * exit code 2.
 */
#include <istream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/check_output.h"
#include "cli/cli.h"
#include "cli/config_json.h"
#include "cli/csv.h"
#include "cli/diff_output.h"
#include "cli/options.h"
#include "config/configuration_check.h"
#include "config/configuration_diff.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"

namespace ats::cli {

// Command-line text arrives in UTF-8 while the mask parser works on CP1251 bytes. A character
// without a CP1251 form is reported again as a runtime_error with `what` in front, so that the
// message names the kind of argument at fault and not just the character.
std::string Cp1251Argument(const char* what, const std::string& utf8) {
    try {
        return cp1251::FromUtf8(utf8);
    } catch (const cp1251::Unrepresentable& e) {
        throw std::runtime_error(std::string(what) + ": " + e.what());
    }
}

// Returns quietly when FileExists accepts the path and throws otherwise. The two refusals differ
// in type on purpose: something that exists but is no regular file, such as a directory, gives a
// runtime_error saying what it is, and the rest gives FileNotFound, which RunAsDiff reports in a
// form of its own.
void RequireRegularFile(const std::string& path) {
    if (FileExists(path)) return;
    std::error_code ec;
    // The overload with an error code does not throw for a path that cannot be looked up, so that
    // case still reaches the FileNotFound below.
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!path.empty() && std::filesystem::exists(st))
        throw std::runtime_error(
            "Файл \"" + path + "\": не обычный файл (" +
            (std::filesystem::is_directory(st) ? "каталог" : "канал, устройство или сокет") + ")");
    throw FileNotFound(path);
}

namespace {

using nlohmann::ordered_json;

std::string utf8(std::string_view cp1251Text) {
    return cp1251::ToUtf8(cp1251Text);
}

// One finding as `check` prints it: LEVEL KIND SECTION[/KEY]: message.
std::string findingLine(const ConfigurationFinding& f) {
    // Level, kind and message go out as they are; section and key are bytes of the file and have
    // to be converted from CP1251 first.
    std::string line =
        std::string(FindingLevelName(f.level)) + ' ' + std::string(FindingKindName(f.kind));
    // Section Outgoing_3 with key Masks_2 gives " Outgoing_3/Masks_2" between the kind and the
    // colon; a finding about the whole text has an empty section and adds nothing here.
    if (!f.section.empty()) line += ' ' + utf8(f.section);
    if (f.key) line += '/' + utf8(*f.key);
    return line + ": " + f.message;
}

// Opens a configuration file as the editor does: a missing file is refused
// before anything is read. A file that does not look like a configuration
// (a binary file) is read all the same, but said so on standard error in
// check's words: the empty lists it gives are no empty configuration.
DirectionCounts readConfigurationFile(const char* command, const std::string& path,
                                      TransitConfiguration& config, const Io& io) {
    RequireRegularFile(path);
    if (auto finding = FileNotAConfiguration(path))
        io.err << "ats-config " << command << ": " << findingLine(*finding) << '\n';
    // The document is gone when this returns. Callers go on with the filled tables and the counts,
    // and the counts tell them how many records, from number 1 up, were read.
    const IniDocument doc(path);
    return ReadConfiguration(doc, config.incoming, config.outgoing);
}

// The exit code is 0 even when the file drew the warning about not looking like a configuration:
// that warning goes to standard error, so standard output still holds one JSON object.
int runShow(const std::vector<std::string>& args, const Io& io) {
    std::ostream& out = io.out;
    const ParsedArgs parsed = ParseArgs(args, {}, OptionSyntax::Dash);
    if (parsed.positional.size() != 1) throw UsageError("show takes one file");
    auto config = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts = readConfigurationFile("show", parsed.positional[0], *config, io);
    WriteConfigurationJson(out, config->incoming, config->outgoing, counts);
    // WriteConfigurationJson stops at the closing brace, so the line end has to come from here.
    out << '\n';
    return 0;
}

// Splits the mask text of every outgoing direction once, then walks the grid row by row, incoming
// directions down and outgoing ones across. CSV and JSON share the lookup through `cell` but not
// the writing, and neither builds the whole output in memory.
int runMatrix(const std::vector<std::string>& args, const Io& io) {
    std::ostream& out = io.out;
    const ParsedArgs parsed = ParseArgs(args, OptionsOf("matrix"), OptionSyntax::Dash);
    const std::vector<std::string>& files = parsed.positional;
    const bool csv = parsed.has("--csv");
    const bool raw = parsed.has("--raw");
    if (files.size() != 1) throw UsageError("matrix takes one file");
    // The options are looked at before the file is opened, so a usage fault is reported ahead of a
    // fault of the file.
    CheckCompanions(parsed, "matrix");
    auto config = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts = readConfigurationFile("matrix", files[0], *config, io);
    // The mask lines of each outgoing direction as read: line i is the
    // pairing with incoming direction i + 1.
    std::vector<std::vector<std::string_view>> lines;
    // The views point into the Masks texts held by config, so config must stay unchanged while
    // `lines` is in use. Directions count from 1 but this vector from 0: lines[0] belongs to
    // outgoing direction 1.
    for (int k = 1; k <= counts.outgoing; ++k)
        lines.push_back(SplitLines(config->outgoing[k].Masks));
    // Both indexes count from 0. A null result means the outgoing table ends before this row and
    // is not the same as an empty line: with two lines in the table, in = 1 gives the second line
    // and in = 2 gives null.
    const auto cell = [&](int in, int outIndex) -> const std::string_view* {
        const auto& column = lines[static_cast<std::size_t>(outIndex)];
        return static_cast<std::size_t>(in) < column.size() ? &column[static_cast<std::size_t>(in)]
                                                            : nullptr;
    };
    if (csv) {
        // Written a field at a time from the texts as read: a name may be
        // megabytes long.
        std::vector<std::string_view> record = {""};
        // The first record is the header: the empty corner cell above the row names, then the
        // outgoing names in order.
        for (int j = 0; j < counts.outgoing; ++j) record.push_back(config->outgoing[j + 1].Name);
        WriteCp1251CsvRecord(out, record, raw);
        for (int i = 0; i < counts.incoming; ++i) {
            // Cuts the record back to a single field, the row's name, before the cells are added.
            // Without it the cells of the row before would stay in front of the new ones.
            record.assign(1, config->incoming[i + 1].Name);
            for (int j = 0; j < counts.outgoing; ++j) {
                // CSV has no null, so a missing line and an empty one both become an empty field
                // here; the JSON form keeps them apart.
                const auto* line = cell(i, j);
                record.push_back(line != nullptr ? *line : std::string_view());
            }
            WriteCp1251CsvRecord(out, record, raw);
        }
        return 0;
    }
    // Written as the tree's dump(2) lays it out, a cell at a time: the
    // largest configuration has a million cells, and a name may be megabytes.
    JsonTextWriter w(out);
    // Writes one top-level key with its array of names. nameOf is asked with numbers from 1 to
    // count, as the tables are numbered, and the element numbered count is the one that gets no
    // comma. The key goes out unescaped, which the two literal keys passed below allow.
    const auto stringList = [&](const char* key, const auto& nameOf, int count) {
        w.raw("  \"");
        w.raw(key);
        w.raw("\": ");
        if (count == 0) {
            w.raw("[]");
            return;
        }
        w.raw("[\n");
        for (int k = 1; k <= count; ++k) {
            w.raw("    ");
            w.string(nameOf(k));
            w.raw(k < count ? ",\n" : "\n");
        }
        w.raw("  ]");
    };
    // From here the punctuation is written by hand: a change to one piece of layout must keep
    // commas, line ends and indents in step, since nothing checks the result as JSON.
    w.raw("{\n");
    stringList(
        "incoming", [&](int k) -> std::string_view { return config->incoming[k].Name; },
        counts.incoming);
    w.raw(",\n");
    stringList(
        "outgoing", [&](int k) -> std::string_view { return config->outgoing[k].Name; },
        counts.outgoing);
    w.raw(",\n  \"cells\": ");
    // An empty array is written as [] on one line, as dump(2) does, so emptiness is tested at both
    // levels. No incoming direction gives "cells": []; two incoming and no outgoing give an outer
    // array holding two [] rows.
    if (counts.incoming == 0) {
        w.raw("[]");
    } else {
        w.raw("[\n");
        for (int i = 0; i < counts.incoming; ++i) {
            w.raw("    ");
            if (counts.outgoing == 0) {
                w.raw("[]");
            } else {
                w.raw("[\n");
                for (int j = 0; j < counts.outgoing; ++j) {
                    const auto* line = cell(i, j);
                    w.raw("      ");
                    if (line != nullptr)
                        w.string(*line);
                    else
                        w.raw("null");
                    // The comma belongs to the cell before it: with three outgoing directions j =
                    // 0 and j = 1 get one, and j = 2 gets the bare line end.
                    w.raw(j + 1 < counts.outgoing ? ",\n" : "\n");
                }
                w.raw("    ]");
            }
            w.raw(i + 1 < counts.incoming ? ",\n" : "\n");
        }
        w.raw("  ]");
    }
    w.raw("\n}\n");
    // The writer's destructor does not write out what is still buffered, so without this call the
    // end of the JSON would be lost.
    w.flush();
    return 0;
}

// Every refusal comes before the target is opened: the source must exist, look like a
// configuration and lose nothing that check calls an error. --force skips the last two tests but
// not the first. The source document is gone before OUT is loaded, so giving the same path twice
// still starts from the text on disk.
int runSave(const std::vector<std::string>& args, const Io&) {
    const ParsedArgs parsed = ParseArgs(args, OptionsOf("save"), OptionSyntax::Dash);
    const std::vector<std::string>& files = parsed.positional;
    const bool force = parsed.has("--force");
    if (files.size() != 2) throw UsageError("save takes two files");
    RequireRegularFile(files[0]);
    // What the editor would refuse to open without a question is not
    // written over anything without being told.
    if (!force && !FileLooksLikeConfiguration(files[0]))
        throw std::runtime_error("Файл \"" + files[0] +
                                 "\" не похож на файл конфигурации (в нём нет ни одного раздела "
                                 "или есть байт NUL); сохранить его можно с --force");
    auto config = std::make_unique<TransitConfiguration>();
    {
        // The source's text goes once its directions are read.
        const IniDocument source(files[0]);
        // Both branches leave the directions in config, one as a by-product of the check and the
        // other by plain reading. A change to how one of them fills the tables has to hold for the
        // other.
        if (!force) {
            // The message names the first errors and counts the rest: a text may
            // hold a million.
            constexpr std::size_t kNamed = 100;
            std::string lost;
            std::size_t errors = 0;
            // The check reads the directions into the tables the save writes.
            CheckConfiguration(
                source,
                [&](ConfigurationFinding&& f) {
                    // Warnings describe changes that do not stop a save, so they are dropped here
                    // without being counted.
                    if (f.level != FindingLevel::Error) return;
                    // The counter moves for every error, the text grows for the first kNamed
                    // alone. With 250 errors the message names 100 and the line added after the
                    // check says 150 more.
                    if (++errors <= kNamed) lost += "\n" + findingLine(f);
                },
                *config);
            if (errors > kNamed) lost += "\n… и ещё " + std::to_string(errors - kNamed);
            // An empty text means there was no error at all, because the first error puts a line
            // into it.
            if (!lost.empty())
                throw std::runtime_error(
                    "При сохранении \"" + files[0] +
                    "\" будет потеряно (сохранить всё равно можно с --force):" + lost);
        } else {
            // The returned counts are not kept: SaveConfiguration is given the tables alone, in
            // which a blank name ends a list.
            ReadConfiguration(source, config->incoming, config->outgoing);
        }
    }
    // The target's current text is the starting point, so foreign sections
    // survive; the directions' sections are made as the file is written.
    IniDocument doc(files[1]);
    SaveConfiguration(doc, config->incoming, config->outgoing);
    return 0;
}

// Needs no configuration file: the words themselves are parsed, one JSON object a line. With the
// words "--" and "-x" one line, "-x", is parsed; with "a" and "--" there are two lines, because
// the marker is dropped in first place alone.
int runMask(const std::vector<std::string>& args, const Io& io) {
    std::ostream& out = io.out;
    // Every word is a line, one that begins with "-" too; a first "--" only
    // ends the options, as for every command (mask has none).
    const std::vector<std::string> lines(args.begin() + (!args.empty() && args[0] == "--" ? 1 : 0),
                                         args.end());
    if (lines.empty()) throw UsageError("mask takes at least one line");
    for (const std::string& arg : lines) {
        // Conversion happens word by word, so a word that CP1251 cannot hold ends the command
        // after the objects of the words before it have been printed.
        const std::string line = Cp1251Argument("Строка маски", arg);
        const TOutgoingMask m = ParseOutgoingMask(line);
        // An ordered_json keeps the keys in the order given here, which is the order the reader of
        // the output sees. The line is shown next to "formatted" so that the two can be compared.
        out << ordered_json{
                   {"line", utf8(line)},
                   {"Disabled", m.Disabled},
                   {"AONType", static_cast<int>(m.AONType)},
                   {"NumberPref", utf8(m.NumberPref)},
                   {"NumberText", utf8(m.NumberText)},
                   {"NumberSuff", utf8(m.NumberSuff)},
                   {"AONPref", utf8(m.AONPref)},
                   {"AONText", utf8(m.AONText)},
                   {"AONSuff", utf8(m.AONSuff)},
                   {"formatted", utf8(FormatOutgoingMask(m))},
               }.dump()
            << '\n';
    }
    return 0;
}

// The whole file named on the command line; a missing file is refused.
std::string readNamedFile(const std::string& path) {
    RequireRegularFile(path);
    return ReadWholeFile(path);
}

// The exit code is gathered while findings stream past: 1 as soon as one of them is an error, 0
// when there are none or warnings alone. A file that cannot be read leaves by exception and not by
// this return value.
int runCheck(const std::vector<std::string>& args, const Io& io) {
    std::ostream& out = io.out;
    const ParsedArgs o = ParseArgs(args, OptionsOf("check"), OptionSyntax::Dash);
    if (o.positional.size() != 1) throw UsageError("check takes one file");
    RequireRegularFile(o.positional[0]);
    // Each finding is printed as it comes: a text may hold a million.
    FindingWriter writer(out, o.has("--json"));
    bool errors = false;
    CheckConfigurationFile(o.positional[0], [&](ConfigurationFinding&& f) {
        // Once set the flag stays set, so a warning after an error does not clear it.
        errors = errors || f.level == FindingLevel::Error;
        writer.write(f);
    });
    // Comes once, after the last finding, and also when there was none.
    writer.finish();
    return errors ? 1 : 0;
}

// The words are parsed outside RunAsDiff and the files are touched inside it, so a missing or
// unreadable file ends in exit code 2 with a message, while a usage error goes straight to the
// caller.
int runDiff(const std::vector<std::string>& args, const Io& io) {
    std::ostream& out = io.out;
    const ParsedArgs o = ParseArgs(args, OptionsOf("diff"), OptionSyntax::Dash);
    if (o.positional.size() != 2) throw UsageError("diff takes two files");
    return RunAsDiff("diff", io.err, [&] {
        RequireRegularFile(o.positional[0]);
        RequireRegularFile(o.positional[1]);
        const ConfigurationDifference diff =
            DiffConfigurationFiles(o.positional[0], o.positional[1]);
        WriteDifference(out, diff, o.has("--json"));
        // The difference has been written by now in either form; the code just repeats its
        // outcome, 0 for none and 1 for some, and so leaves 2 free for trouble.
        return diff.empty() ? 0 : 1;
    });
}

// Reads the JSON completely, fills and checks the tables, and opens OUT last. JSON that is refused
// throws out of ReadConfigurationJson, before anything has been done with the target.
int runBuild(const std::vector<std::string>& args, const Io& io) {
    const ParsedArgs parsed = ParseArgs(args, {}, OptionSyntax::Dash);
    const std::vector<std::string>& files = parsed.positional;
    if (files.size() != 2) throw UsageError("build takes JSON and OUT");
    std::string input;
    // A lone "-" stands for standard input, which is read to its end; another word is taken as a
    // path and must name an existing file.
    if (files[0] == "-")
        input.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
    else
        input = readNamedFile(files[0]);
    auto config = std::make_unique<TransitConfiguration>();
    ReadConfigurationJson(input, config->incoming, config->outgoing);
    // Swapping with an empty temporary gives the memory back, where clear() would leave the
    // capacity with the string.
    std::string().swap(input);  // the text goes before the file is written
    // As the editor saves: the target's text is the starting point.
    IniDocument doc(files[1]);
    SaveConfiguration(doc, config->incoming, config->outgoing);
    return 0;
}

// What the help says of the keys from the field table: the ranges the check
// holds numbers to, and the keys build lets the JSON leave out. Nothing
// while no key has one.
template <class Rec>
void appendKeys(std::string& out, const char* table, bool (*named)(const DirectionField<Rec>&),
                std::string (*detail)(const DirectionField<Rec>&)) {
    // `named` picks the fields and `detail` supplies the text after the name. The leading blanks
    // line an entry up with the column in which the descriptions of check's help begin.
    for (const DirectionField<Rec>& f : FieldsOf<Rec>())
        if (named(f))
            out.append("                            ")
                .append(table)
                .append(".")
                .append(f.name)
                .append(" ")
                .append(detail(f))
                .append("\n");
}

// This and the three templates after it are plain functions so that they can be handed to
// appendKeys as function pointers; the record type follows from the explicit argument of that
// call.
template <class Rec>
bool ranged(const DirectionField<Rec>& f) {
    return f.hasRange();
}
// Both ends belong to the range. A field F of the incoming table with minimum 0 and maximum 5
// would appear in the help as "incoming.F 0..5".
template <class Rec>
std::string rangeOf(const DirectionField<Rec>& f) {
    return std::to_string(f.minimum) + ".." + std::to_string(f.maximum);
}
// Picks the same fields that the JSON readers accept as absent, so the help of build and its
// behaviour follow one table.
template <class Rec>
bool later(const DirectionField<Rec>& f) {
    return f.written == Written::WhenNeeded;
}
// The default is shown as JSON would hold it: a text in quotes, a flag as true or false, a list in
// brackets.
template <class Rec>
std::string defaultOf(const DirectionField<Rec>& f) {
    return "(default " + FieldValueToJson(DefaultOf(f)).dump() + ")";
}

// The heading is added after the keys have been collected, so a field table without a range leaves
// no heading with nothing under it.
std::string rangedKeysHelp() {
    std::string keys;
    appendKeys<TIncomingRec>(keys, "incoming", ranged, rangeOf);
    appendKeys<TOutgoingRec>(keys, "outgoing", ranged, rangeOf);
    if (keys.empty()) return keys;
    return "warning out-of-range        a number outside the range its key allows:\n" + keys;
}

// Works as rangedKeysHelp does, with the fields that may be left out and their defaults; with no
// such field the help of build ends without this paragraph.
std::string laterKeysHelp() {
    std::string keys;
    appendKeys<TIncomingRec>(keys, "incoming", later, defaultOf);
    appendKeys<TOutgoingRec>(keys, "outgoing", later, defaultOf);
    if (keys.empty()) return keys;
    return "Keys added to the format later may be left out; they then take their default:\n" + keys;
}

}  // namespace

// An entry holds the name, the usage, a one-line summary, the long help and the handler. The
// handlers have internal linkage, so code elsewhere reaches them through this table. The texts for
// check and build are put together when this is called, because parts of them come from the field
// table; the column layout inside the literals is kept by hand.
std::vector<Command> ConfigCommands() {
    return {
        {"show", "FILE", "print a configuration file as JSON",
         "Reads FILE as the editor opens a configuration and prints one JSON object\n"
         "{\"incoming\": [...], \"outgoing\": [...]} with the directions read (UTF-8).\n"
         "A FILE that does not look like a configuration (a NUL byte, or no section header:\n"
         "a binary file) is read all the same, with check's warning on standard error.\n",
         runShow},
        {"save", "IN OUT [--force]", "rewrite a configuration as the editor saves it",
         "Reads IN as the editor opens a configuration, then writes its directions to OUT\n"
         "exactly as the editor saves a file. OUT's current text is the starting point, so\n"
         "sections of other programs in it survive. OUT is replaced atomically. Silent on "
         "success.\n"
         "Refused, with nothing written, unless --force: an IN that is not a configuration\n"
         "(no section header, or a NUL byte: a binary file), and an IN of which the save\n"
         "would lose what \"check\" reports as errors (the message lists them).\n"
         "An OUT with several hard links is written in place, its old text kept meanwhile\n"
         "in a backup: beside OUT (.atspellar-save-UID-DEV-INODE-STAMP.bak) when no other\n"
         "user may write OUT's folder, else in $XDG_STATE_HOME/atspellar/SaveBackups\n"
         "(~/.local/state/atspellar/SaveBackups). A backup left there by an interrupted\n"
         "save of that very file stops the save, naming both files; one of another user,\n"
         "of a deleted file whose inode OUT got, or in a folder others may write (/tmp),\n"
         "is ignored.\n",
         runSave},
        {"mask", "LINE...", "parse outgoing mask lines",
         "For each LINE prints one JSON object with the parsed fields of the outgoing mask\n"
         "line and \"formatted\", the canonical line rebuilt from them. Every LINE is taken\n"
         "as a line, one beginning with \"-\" too (a first \"--\" is dropped).\n",
         runMask},
        {"matrix", "FILE [--csv [--raw]]", "the routing overview: incoming x outgoing mask lines",
         "Reads FILE as the editor opens a configuration and prints\n"
         "{\"incoming\": [names], \"outgoing\": [names], \"cells\": [[...], ...]} where\n"
         "cells[i][j] is the mask line of incoming direction i+1 in outgoing direction j+1\n"
         "exactly as read, or null when that outgoing direction has no line for it.\n"
         "--csv: RFC 4180 CSV in UTF-8: an empty cell and the outgoing names, then a row per\n"
         "incoming direction: its name and each mask line (empty when there is none).\n"
         "A cell that a spreadsheet would run as a formula (beginning with =, +, -, @, a tab\n"
         "or a carriage return) is written with a leading apostrophe, the spreadsheets' own\n"
         "mark for text; --raw writes every cell exactly as read. A row whose only field is\n"
         "empty is written as \"\" so that CSV readers keep it.\n"
         "A FILE that does not look like a configuration (a NUL byte, or no section header:\n"
         "a binary file) is read all the same, with check's warning on standard error.\n",
         runMatrix},
        {"check", "FILE [--json]", "report what a save would lose or change",
         "Reads FILE and prints one finding a line, in file order:\n"
         "  LEVEL KIND SECTION[/KEY]: message\n"
         "(SECTION as written in the file; left out for a finding about the whole text).\n"
         "With --json: an array of {\"level\", \"kind\", \"section\", \"key\" (or null), "
         "\"message\"}.\n"
         "\n"
         "error   lost-on-save        a blank name (or \"_noname_\"): it and the directions\n"
         "                            after it are not written on save\n"
         "error   dropped-key         a key of a direction section that is not read (or an\n"
         "                            earlier repeat of one): erased on save\n"
         "error   dropped-mask        a Masks_j key that reading does not take: beyond\n"
         "                            MasksCount, after a gap, or beyond the number of\n"
         "                            incoming directions\n"
         "error   rewritten-number    a number or flag that does not read (beyond 32 bits, not a\n"
         "                            number, trailing text): a save writes the key's default\n"
         "                            in its place; the message names both values\n"
         "error   unread-section      an Incoming_k / Outgoing_k section after the end of its\n"
         "                            run (a gap or an empty section before it), or an\n"
         "                            earlier repeat of a section\n"
         "warning short-table         an outgoing direction with fewer mask lines than\n"
         "                            incoming directions: the missing pairings become\n"
         "                            \"[1](1-)\" when shown\n"
         "warning non-canonical-mask  a mask line that editing would rewrite\n"
         "warning duplicate-name      two directions of one table with names equal\n"
         "                            regardless of case\n"
         "warning count-mismatch      [Common] Incoming / Outgoing differ from the directions "
         "read\n" +
             rangedKeysHelp() +
             "warning not-a-configuration a NUL byte, or no section header at all\n"
             "warning comments            lines that begin with \";\": the format keeps no\n"
             "                            comments, a save drops them (the message counts them)\n"
             "\n"
             "Exit codes: 0 no error-level finding, 1 an error-level finding or FILE cannot be\n"
             "read, 2 wrong usage.\n",
         runCheck},
        {"diff", "A B [--json]", "compare two configuration files as configurations",
         "Reads A and B as the editor opens them and compares the directions read.\n"
         "Directions are matched by name regardless of case (equal names in order);\n"
         "unmatched ones are added or removed. Matched ones are compared field by field\n"
         "(the fields of show's JSON) and by position; an outgoing direction's mask lines\n"
         "are compared as routes: for every matched incoming and matched outgoing\n"
         "direction, the pairing's line in A and in B. One line each:\n"
         "  + incoming \"NAME\"\n"
         "  - outgoing \"NAME\"\n"
         "  ~ incoming \"NAME\": position 3 -> 4\n"
         "  ~ incoming \"NAME\": FIELD \"OLD\" -> \"NEW\"\n"
         "  ~ route \"IN\" -> \"OUT\": \"OLD\" -> \"NEW\"   (null: the table has no line)\n"
         "With --json: {\"incoming\": [...], \"outgoing\": [...], \"routes\": [...]}; a\n"
         "direction is {\"name\", \"change\": \"added\"|\"removed\"|\"changed\", \"from\", \"to\"\n"
         "(positions or null), \"fields\": {FIELD: [old, new]}}, a route {\"incoming\",\n"
         "\"outgoing\", \"from\", \"to\"}.\n"
         "\n"
         "Exit codes as diff(1): 0 the same, 1 different, 2 trouble (a file missing, wrong\n"
         "usage).\n",
         runDiff},
        {"build", "JSON OUT", "write a configuration from show's JSON",
         "Reads JSON (a file, or \"-\" for standard input) in the shape show prints and\n"
         "writes the configuration to OUT exactly as the editor saves: OUT's other\n"
         "sections are kept and OUT is replaced atomically. Every key must be present and\n"
         "no other. Refused, with the place named (indexes from 0, e.g.\n"
         "outgoing[3].Masks[2], or the byte's offset, line and column) and nothing written:\n"
         "invalid JSON (anything but blanks after the value, a NUL byte anywhere, a string\n"
         "left open, a number of more than 64 characters), an unknown or missing\n"
         "key, a wrong type, text that code page 1251 cannot hold, that holds a line end or\n"
         "that begins or ends with a blank (the file drops those), more than 1000\n"
         "directions, a blank name or \"_noname_\" (either ends the list), an outgoing\n"
         "direction with more mask lines than incoming directions. Silent on success.\n" +
             laterKeysHelp(),
         runBuild},
    };
}

// Gives a comparing command the exit codes of diff(1). The result of the body, 0 or 1, passes
// through, and an exception becomes a message on `err` and the code 2. `name` is used in the
// message alone.
int RunAsDiff(const char* name, std::ostream& err, const std::function<int()>& body) {
    try {
        return body();
    } catch (const UsageError&) {
        // This handler has to stand before the general one, or a usage error could be swallowed
        // there and the caller could not answer it as it does for the other commands.
        throw;
    } catch (const FileNotFound& e) {
        // Two lines: the fixed text first, then the exception's own words. The command's name is
        // left out here, unlike in the general case.
        err << kFileNotFoundText << '\n' << e.what() << '\n';
    } catch (const std::exception& e) {
        err << "ats-config " << name << ": " << e.what() << '\n';
    }
    // Reached just after one of the two printing handlers, since the body's value has been
    // returned above.
    return 2;
}

}  // namespace ats::cli
