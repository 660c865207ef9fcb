#include "config/opened_configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace ats {
namespace {

using test::TempDir;
using test::writeFileBytes;

std::unique_ptr<IniDocument> parsed(std::string_view text) {
    auto document = std::make_unique<IniDocument>();
    document->parse(text);
    return document;
}

// A configuration read from a document of one direction each way.
void openWith(OpenedConfiguration& config, std::string_view text) {
    config.SetDocument(parsed(text));
    config.ReadConfiguration();
}

constexpr std::string_view kTwoDirections =
    "[Incoming_1]\r\nName=in\r\n[Outgoing_1]\r\nName=out\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";

TEST(OpenedConfigurationRead, ANameTooLongToShowLeavesTheTablesAsTheyWere) {
    const std::string longName(OpenedConfiguration::kMaxShownName + 1, 'x');
    for (const char* section : {"Incoming_1", "Outgoing_1"}) {
        SCOPED_TRACE(section);
        OpenedConfiguration config;
        openWith(config, kTwoDirections);
        ASSERT_EQ(config.incoming()[1].Name, "in");
        config.SetDocument(parsed("[" + std::string(section) + "]\r\nName=" + longName + "\r\n"));
        EXPECT_THROW(config.ReadConfiguration(), std::runtime_error);
        EXPECT_EQ(config.incoming()[1].Name, "in");
        EXPECT_EQ(config.outgoing()[1].Name, "out");
    }
}

TEST(OpenedConfigurationRead, ANameAtTheLimitIsTaken) {
    const std::string name(OpenedConfiguration::kMaxShownName, 'x');
    OpenedConfiguration config;
    openWith(config, "[Incoming_1]\r\nName=" + name + "\r\n");
    EXPECT_EQ(config.incoming()[1].Name, name);
}

// Where the text of a save starts: the target file's own, the open
// document's, or nothing; their comments are not written in any case.
TEST(OpenedConfigurationWrite, StartsFromTheTargetFileOrTheOpenDocument) {
    TempDir dir;
    const std::string existing = (dir.path() / "existing.def").string();
    const std::string office = (dir.path() / "office").string();  // a file named like an office
    const std::string fresh = (dir.path() / "new.def").string();
    writeFileBytes(existing, "; theirs\r\n[Theirs]\r\nKey=1\r\n");
    writeFileBytes(office, "[Planted]\r\nKey=1\r\n");
    struct Case {
        const char* name;
        std::string target;
        bool toDatabase;
        bool named;  ///< the configuration has a name (not a new one)
        bool keepsOpen, keepsTheirs, keepsPlanted;
    };
    const Case cases[] = {
        {"over another file", existing, false, true, false, true, false},
        {"a new file", fresh, false, true, true, false, false},
        {"a new file after New", fresh, false, false, false, false, false},
        {"the database beside a file of that name", office, true, true, true, false, false},
        {"the database after New", office, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedConfiguration config;
        openWith(config, std::string(kTwoDirections) + "[Mine]\r\n; mine\r\nKey=2\r\n");
        if (c.named) config.Rename("/somewhere/open.def", {}, {});
        const auto document = config.WriteConfiguration(c.target, c.toDatabase);
        EXPECT_EQ(document->sectionExists("Mine"), c.keepsOpen);
        EXPECT_EQ(document->sectionExists("Theirs"), c.keepsTheirs);
        EXPECT_EQ(document->sectionExists("Planted"), c.keepsPlanted);
        // The tables are written in whatever the start.
        EXPECT_TRUE(document->sectionExists("Incoming_1"));
        EXPECT_TRUE(document->sectionExists("Outgoing_1"));
        // Nor does it hold a comment of either to be reported as lost.
        EXPECT_EQ(document->commentLines(), 0u);
    }
}

// A check or a recovery copy reads the snapshot beside the window while the
// pages go on changing the configuration.
TEST(OpenedConfigurationSnapshot, KeepsWhatItWasWhileTheConfigurationChanges) {
    OpenedConfiguration config;
    openWith(config, kTwoDirections);
    config.Rename("/a.def", "host", "path");
    config.SetSource(true, "db");
    config.SetModified(true);
    const auto snapshot = config.Snapshot();
    config.incoming()[1].Name = "changed";
    config.outgoing()[1].Masks = "DISABLED\r\n";
    config.Rename("/b.def", {}, {});
    config.SetSource(false, {});
    config.SetModified(false);
    config.SetDocument(nullptr);
    EXPECT_EQ(snapshot->incoming()[1].Name, "in");
    EXPECT_EQ(snapshot->outgoing()[1].Masks, "[1](1-)\r\n");
    EXPECT_EQ(snapshot->currentFile().CurrentName, "/a.def");
    EXPECT_EQ(snapshot->currentFile().FileHost, "host");
    EXPECT_TRUE(snapshot->IsIdentifier());
    EXPECT_EQ(snapshot->Database(), "db");
    EXPECT_TRUE(snapshot->Modified());
    ASSERT_NE(snapshot->OpenDocument(), nullptr);
    EXPECT_TRUE(snapshot->OpenDocument()->sectionExists("Incoming_1"));
}

// The findings a save asks about are always those of the document in the
// configuration now, never of the one it replaced, whether or not the check
// of that one had started or ended.
TEST(OpenedConfigurationCheck, TheFindingsAreOfTheDocumentHeldNow) {
    const std::string shortTable =
        "[Incoming_1]\r\nName=a\r\n[Incoming_2]\r\nName=b\r\n"
        "[Outgoing_1]\r\nName=out\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "check started before" : "no check before");
        OpenedConfiguration config;
        config.SetDocument(parsed(shortTable));
        if (startedBefore) {
            const auto first = config.CheckDocument();
            ASSERT_TRUE(first.valid());
            EXPECT_TRUE(first.get().shortTable);
        }
        EXPECT_TRUE(config.DocumentFindings().shortTable);
        config.SetDocument(parsed(kTwoDirections));
        EXPECT_FALSE(config.DocumentFindings().shortTable);
        config.SetDocument(nullptr);
        EXPECT_FALSE(config.CheckDocument().valid());
        ASSERT_NE(config.DocumentFindings().kept(), nullptr);
        EXPECT_TRUE(config.DocumentFindings().kept()->empty());
    }
}

// The check keeps the names of the directions it read: each finding names
// its direction as the document did, however the tables move after.
TEST(OpenedConfigurationCheck, KeepsTheNamesOfTheDirectionsRead) {
    const DocumentCheck check = DocumentCheck::Of(
        *parsed("[Incoming_1]\r\nName=a\r\n[Incoming_2]\r\nName=b\r\nComment=x\r\n"
                "[Outgoing_1]\r\nName=out\r\nMasksCount=0\r\nExtra=y\r\n[Other]\r\nk=v\r\n"));
    EXPECT_EQ(check.incomingNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(check.outgoingNames, (std::vector<std::string>{"out"}));
    ASSERT_NE(check.kept(), nullptr);
    std::vector<std::string> named;
    for (const ConfigurationFinding& f : *check.kept()) {
        const std::string* name = check.nameOf(f);
        named.push_back(f.section + ":" + (name != nullptr ? *name : "-"));
    }
    EXPECT_EQ(named,
              (std::vector<std::string>{"Incoming_2:b", "Outgoing_1:out", "Outgoing_1:out"}));
    ConfigurationFinding none;
    none.table = FindingTable::Incoming;
    none.slot = 3;
    EXPECT_EQ(check.nameOf(none), nullptr);
}

}  // namespace
}  // namespace ats
