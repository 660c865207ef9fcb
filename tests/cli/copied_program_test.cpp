// The tool copied out of the tree it was built or installed in, as an
// administrator copies a bin/ folder: it takes the engine configuration it
// finds beside it and then shares a database file with the window, or says
// in --paths and in the failure that it has none and takes files for itself
// alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "db/engine_folder.h"
#include "db/firebird.h"
#include "fb_test_support.h"
#include "support/required_release.h"
#include "support/run_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ats {
namespace {

namespace fs = std::filesystem;

const fs::path kBuildEngineFolder = fs::path(ATS_BIN_DIR).parent_path() / "lib/atspellar/firebird";
const fs::path kPackageEngineFolder = "/usr/lib/atspellar/firebird";

// A copy of the build's engine folder (links stay links), closed to others
// whatever the umask.
void CopyEngineFolder(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy(kBuildEngineFolder, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const fs::path& d : {to, to / "intl"}) ::chmod(d.c_str(), 0755);
}

struct Layout {
    const char* name;
    /// Lays out what is copied beside the program in `root` (the program is
    /// root/bin/ats-config); returns the engine folder it should take, or
    /// nothing when none should qualify.
    std::function<std::optional<fs::path>(const fs::path& root)> make;
};

void PrintTo(const Layout& l, std::ostream* out) {
    *out << l.name;
}

class CopiedProgram : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        test::PrepareEmbeddedFirebird();  // the copies share this process's lock folder
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        ::chmod(bin.c_str(), 0755);
        tool_ = bin / "ats-config";
        fs::copy_file(fs::path(ATS_BIN_DIR) / "ats-config", tool_);
        db_ = (dir_ / "office.fdb").string();
        auto db = test::CreateDatabaseAtRelease(db_, test::kRequiredRelease);
        test::QueryRows(db, "SELECT * FROM SP_SETDATABYID('held', 2, ?)",
                        {test::Arg::blob("[Common]\r\n")});
    }

    // The copy started as a person starts it: without the FIREBIRD this test
    // process chose for itself before main.
    test::ProcessResult runCopy(const std::vector<std::string>& args) {
        test::ScopedEnv fresh("FIREBIRD", nullptr);
        return test::runProgram(tool_.string(), args);
    }

    test::TempDir dir_;
    fs::path tool_;
    std::string db_;
};

TEST_P(CopiedProgram, SharesTheFileOrSaysWhyItCannot) {
    const std::optional<fs::path> expected = GetParam().make(dir_.path());
    if (!expected &&
        db::ChooseEngineFolder({kPackageEngineFolder}, nullptr).folder == kPackageEngineFolder)
        GTEST_SKIP() << "the package is installed here: its configuration serves any copy";

    const auto paths = runCopy({"--paths"});
    ASSERT_EQ(paths.exitCode, 0) << paths.err;
    const std::string engineLine = paths.out.substr(paths.out.find("engine: "));
    if (expected) {
        EXPECT_EQ(engineLine, "engine: " + expected->string() + "\n");
    } else {
        EXPECT_EQ(engineLine.rfind("engine: none: ", 0), 0u) << engineLine;
        EXPECT_NE(engineLine.find((dir_ / "bin/firebird").string()), std::string::npos)
            << engineLine;
    }

    // The window holds the file with the programs' own configuration (this
    // process's), as an administrator keeps it connected.
    auto window = db::Database::attach(db_, test::kEmbeddedUser, test::kEmbeddedPassword);
    const std::string file = test::fixturePath("config/writer_in.def").string();
    const auto list = runCopy({"db", "list", db_});
    const auto put = runCopy({"db", "put", db_, "held", file, "--if-absent"});
    if (expected) {
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(list.out, "held\n");
        // A conditional store that loses says so with its own code.
        EXPECT_EQ(put.exitCode, 3) << put.err;
    } else {
        const std::string said =
            "ats-config db: Файл БД открыт другой программой, а эта "
            "программа может открыть его только для себя";
        for (const auto* r : {&list, &put}) {
            EXPECT_EQ(r->exitCode, 1) << r->err;
            EXPECT_EQ(r->err.rfind(said, 0), 0u) << r->err;
            EXPECT_NE(r->err.find((dir_ / "bin/firebird").string()), std::string::npos) << r->err;
            EXPECT_NE(r->err.find("incompatible"), std::string::npos) << r->err;
        }
    }
    EXPECT_EQ(test::QueryRows(window, "SELECT TEXTDATA FROM TB_OFFICE_DATA WHERE PKEY='held'"),
              "[Common]\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CopiedProgram,
    ::testing::Values(Layout{"Alone", [](const fs::path&) { return std::nullopt; }},
                      Layout{"WithTheEngineFolderBesideIt",
                             [](const fs::path& root) -> std::optional<fs::path> {
                                 CopyEngineFolder(root / "bin/firebird");
                                 return root / "bin/firebird";
                             }},
                      Layout{"WithTheTreesEngineFolder",
                             [](const fs::path& root) -> std::optional<fs::path> {
                                 CopyEngineFolder(root / "lib/atspellar/firebird");
                                 for (const char* d : {"lib", "lib/atspellar"})
                                     ::chmod((root / d).c_str(), 0755);
                                 return root / "lib/atspellar/firebird";
                             }},
                      // One that any user could have put there is none of its own.
                      Layout{"WithAnEngineFolderOpenToAll",
                             [](const fs::path& root) -> std::optional<fs::path> {
                                 CopyEngineFolder(root / "bin/firebird");
                                 ::chmod((root / "bin/firebird").c_str(), 0777);
                                 return std::nullopt;
                             }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ats
