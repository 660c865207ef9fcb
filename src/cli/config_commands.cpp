#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "config/configuration_io.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/outgoing_mask.h"
#include "config/text_util.h"

namespace ats::cli {

std::string cp1251Argument(const char* what, const std::string& utf8) {
    try {
        return cp1251::fromUtf8(utf8);
    } catch (const cp1251::Unrepresentable& e) {
        throw std::runtime_error(std::string(what) + ": " + e.what());
    }
}

namespace {

using nlohmann::ordered_json;

std::string utf8(std::string_view cp1251Text) {
    return cp1251::toUtf8(cp1251Text);
}

// The mask lines of a Masks text, without their line ends.
ordered_json maskArray(std::string_view masks) {
    ordered_json a = ordered_json::array();
    for (std::string_view line : splitLines(masks)) a.push_back(utf8(line));
    return a;
}

// Opens a configuration file as the editor does: a missing file is refused
// before anything is read.
DirectionCounts readConfigurationFile(const std::string& path, TransitConfiguration& config) {
    if (!fileExists(path)) throw FileNotFound(path);
    const IniDocument doc(path);
    return ReadConfiguration(doc, config.incoming, config.outgoing);
}

int runShow(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 1) throw UsageError("show takes one file");
    auto config = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts = readConfigurationFile(args[0], *config);

    ordered_json incoming = ordered_json::array();
    for (int k = 1; k <= counts.incoming; ++k) {
        const TIncomingRec& r = config->incoming[k];
        incoming.push_back(ordered_json{
            {"Name", utf8(r.Name)},
            {"Nodes", utf8(r.Nodes)},
            {"Masks", maskArray(r.Masks)},
            {"Synthez_Buzy", utf8(r.Synthez_Buzy)},
            {"Synthez_Call", utf8(r.Synthez_Call)},
            {"Synthez_Dial", utf8(r.Synthez_Dial)},
            {"Synthez_Free", utf8(r.Synthez_Free)},
            {"Synthez_NoRoot", utf8(r.Synthez_NoRoot)},
            {"IncomingTimeOut", r.IncomingTimeOut},
            {"Author_Type", r.Author_Type},
            {"Author_Param", utf8(r.Author_Param)},
            {"Prefix", utf8(r.Prefix)},
            {"IgnoreMask", r.IgnoreMask},
            {"UseBridge", r.UseBridge},
        });
    }
    ordered_json outgoing = ordered_json::array();
    for (int k = 1; k <= counts.outgoing; ++k) {
        const TOutgoingRec& r = config->outgoing[k];
        outgoing.push_back(ordered_json{
            {"Name", utf8(r.Name)},
            {"Nodes", utf8(r.Nodes)},
            {"AlertTimeOut", r.AlertTimeOut},
            {"DialDelayTimeOut", r.DialDelayTimeOut},
            {"UniDeleayTimeOut", r.UniDeleayTimeOut},
            {"Masks", maskArray(r.Masks)},
        });
    }
    out << ordered_json{{"incoming", std::move(incoming)}, {"outgoing", std::move(outgoing)}}.dump(
               2)
        << '\n';
    return 0;
}

int runSave(const std::vector<std::string>& args, std::ostream&) {
    if (args.size() != 2) throw UsageError("save takes two files");
    auto config = std::make_unique<TransitConfiguration>();
    readConfigurationFile(args[0], *config);
    // The target's current text is the starting point, so foreign sections survive.
    IniDocument doc(args[1]);
    WriteConfiguration(doc, config->incoming, config->outgoing);
    doc.save();
    return 0;
}

int runMask(const std::vector<std::string>& args, std::ostream& out) {
    if (args.empty()) throw UsageError("mask takes at least one line");
    for (const std::string& arg : args) {
        const std::string line = cp1251Argument("Строка маски", arg);
        const TOutgoingMask m = ParseOutgoingMask(line);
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

}  // namespace

std::vector<Command> configCommands() {
    return {
        {"show", "FILE", "print a configuration file as JSON",
         "Reads FILE as the editor opens a configuration and prints one JSON object\n"
         "{\"incoming\": [...], \"outgoing\": [...]} with the directions read (UTF-8).\n",
         runShow},
        {"save", "IN OUT", "rewrite a configuration as the editor saves it",
         "Reads IN as the editor opens a configuration, then writes its directions to OUT\n"
         "exactly as the editor saves a file. OUT's current text is the starting point, so\n"
         "sections of other programs in it survive. OUT is replaced atomically. Silent on "
         "success.\n",
         runSave},
        {"mask", "LINE...", "parse outgoing mask lines",
         "For each LINE prints one JSON object with the parsed fields of the outgoing mask\n"
         "line and \"formatted\", the canonical line rebuilt from them.\n",
         runMask},
    };
}

}  // namespace ats::cli
