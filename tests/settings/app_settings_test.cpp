#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include "config/cp1251.h"
#include "support/temp_dir.h"

namespace ats::settings {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

class AppSettings : public ::testing::Test {
protected:
    std::string file() const { return (dir_ / "atspellar.ini").string(); }
    void put(const std::string& text) { writeFileBytes(dir_ / "atspellar.ini", text); }
    std::string get() const { return readFileBytes(dir_ / "atspellar.ini"); }

    TempDir dir_;
};

TEST_F(AppSettings, NoFileReadsAsEmpty) {
    const DbHistory h = LoadDbHistory(file());
    EXPECT_EQ(h.user, "");
    EXPECT_EQ(h.text, "");
    EXPECT_TRUE(h.list.empty());
    EXPECT_TRUE(LoadRecentFiles(file()).empty());
    EXPECT_EQ(ReadStartupFile(file()), "");
}

TEST_F(AppSettings, DbHistoryRoundTripWithoutThePassword) {
    put("; a comment\r\n[Other]\r\nk=v\r\n[DBHistory]\r\nDB1=a\r\nDB2=\r\nDB3=c\r\nDB5=e\r\n");
    DbHistory h = LoadDbHistory(file());
    EXPECT_EQ(h.user, "");  // DBUser absent while DB1 is present
    EXPECT_EQ(h.list, (std::vector<std::string>{"a", "c"}));

    h.user = "SYSDBA";
    h.text = "srv:/db/office.fdb";
    h.list = {"srv:/db/office.fdb", "a"};
    SaveDbHistory(file(), h);
    EXPECT_EQ(get(),
              "[Other]\r\nk=v\r\n\r\n[DBHistory]\r\nDBUser=SYSDBA\r\nDB0=srv:/db/office.fdb\r\n"
              "DB1=srv:/db/office.fdb\r\nDB2=a\r\n\r\n");
    const DbHistory back = LoadDbHistory(file());
    EXPECT_EQ(back.user, "SYSDBA");
    EXPECT_EQ(back.text, "srv:/db/office.fdb");
    EXPECT_EQ(back.list, h.list);
}

TEST_F(AppSettings, RecentFilesWithAGapAndEmptyValues) {
    put("[RecentFiles]\r\nFile0=/a.def\r\nFile1=\r\nFile3=/d.def\r\nFile2x=/x.def\r\n");
    // File2 is missing: reading stops there, and File1's empty value makes no entry.
    EXPECT_EQ(LoadRecentFiles(file()), (std::vector<std::string>{"/a.def"}));
    AddRecentFile(file(), "/new.def");
    // All values are renumbered without gaps, so File3's value shows again.
    EXPECT_EQ(LoadRecentFiles(file()),
              (std::vector<std::string>{"/new.def", "/x.def", "/d.def", "/a.def"}));
}

TEST_F(AppSettings, AddRecentFileKeepsTwentyAndMovesARepeatToTheTop) {
    for (int i = 0; i < 25; ++i) AddRecentFile(file(), "/f" + std::to_string(i) + ".def");
    auto files = LoadRecentFiles(file());
    ASSERT_EQ(files.size(), 20u);
    EXPECT_EQ(files.front(), "/f24.def");
    EXPECT_EQ(files.back(), "/f5.def");

    const std::string lower = "/станция.def";
    const std::string upper = "/СТАНЦИЯ.DEF";
    AddRecentFile(file(), lower);
    AddRecentFile(file(), "/f10.def");
    AddRecentFile(file(), upper);
    files = LoadRecentFiles(file());
    // A full list drops its oldest before the repeat is removed, so it shrinks by one.
    EXPECT_EQ(files.size(), 19u);
    EXPECT_EQ(files[0], upper);
    EXPECT_EQ(files[1], "/f10.def");
    EXPECT_EQ(std::count(files.begin(), files.end(), lower), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), "/f10.def"), 1);
}

TEST_F(AppSettings, ClearingRemovesTheSection) {
    AddRecentFile(file(), "/a.def");
    ClearRecentFiles(file());
    EXPECT_TRUE(LoadRecentFiles(file()).empty());
    EXPECT_EQ(get().find("RecentFiles"), std::string::npos);
}

TEST_F(AppSettings, StartupFileUsesTheFirstSectionAndKeyWithQuotesRemoved) {
    put("[Initialization]\r\nATSFile=\"/first.def\"\r\nATSFile=/second.def\r\n"
        "[Initialization]\r\nATSFile=/third.def\r\n");
    EXPECT_EQ(ReadStartupFile(file()), "/first.def");
}

TEST_F(AppSettings, AnUnwritableFileRaises) {
    const std::string inMissingFolder = (dir_ / "no" / "atspellar.ini").string();
    EXPECT_THROW(AddRecentFile(inMissingFolder, "/a.def"), std::runtime_error);
    EXPECT_THROW(SaveDbHistory(inMissingFolder, DbHistory{}), std::runtime_error);
}

// The window's places live in a section of their own: written beside the
// others without touching them, and never read as any of them.
TEST_F(AppSettings, WindowPlacesKeepASectionOfTheirOwn) {
    const std::string others =
        "[Initialization]\r\nATSFile=/srv/x.def\r\n[RecentFiles]\r\nFile0=/srv/a.def\r\n"
        "[DBHistory]\r\nDBUser=SYSDBA\r\nDB0=host:/db.fdb\r\n";
    put(others);
    EXPECT_EQ(LoadWindowPlaces(file()).page, -1);
    SaveWindowPlaces(file(),
                     {"AdnQywACAAA=", "AAAA/wAAAAD9", 2, "/srv/конфиги", "HDMI-1 0,0 1600x1000"});
    const WindowPlaces back = LoadWindowPlaces(file());
    EXPECT_EQ(back.geometry, "AdnQywACAAA=");
    EXPECT_EQ(back.state, "AAAA/wAAAAD9");
    EXPECT_EQ(back.page, 2);
    EXPECT_EQ(back.folder, "/srv/конфиги");
    EXPECT_EQ(back.screen, "HDMI-1 0,0 1600x1000");
    EXPECT_EQ(ReadStartupFile(file()), "/srv/x.def");
    EXPECT_EQ(LoadRecentFiles(file()), std::vector<std::string>{"/srv/a.def"});
    EXPECT_EQ(LoadDbHistory(file()).text, "host:/db.fdb");

    // A folder the file cannot hold is left out, not written damaged.
    SaveWindowPlaces(file(), {"", "", 0, "/srv/日本", "日本"});
    EXPECT_EQ(LoadWindowPlaces(file()).folder, "");
    EXPECT_EQ(LoadWindowPlaces(file()).screen, "");
    EXPECT_EQ(get().find('?'), std::string::npos);
}

// The connect time-out falls back to its default for anything but a
// positive number; the log server's key is the module's name.
TEST_F(AppSettings, ConnectTimeoutAndLogServerKeys) {
    EXPECT_EQ(ReadConnectTimeout(file()), kDefaultConnectTimeout);  // no file
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"30", 30}, {"0", 15}, {"-5", 15}, {"x", 15}, {"", 15}, {" 7 ", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        put(std::string("[Database]\r\nConnectTimeout=") + c.value + "\r\n");
        EXPECT_EQ(ReadConnectTimeout(file()), c.seconds);
    }
    put(cp1251::FromUtf8("[Debug]\r\natspellar=logsrv:1\r\nпрограмма=logsrv:2\r\n"));
    EXPECT_EQ(ReadLogServerSetting(file(), "atspellar"), "logsrv:1");
    EXPECT_EQ(ReadLogServerSetting(file(), "программа"), "logsrv:2");
    EXPECT_EQ(ReadLogServerSetting(file(), "ats-config"), "");
    EXPECT_EQ(ReadLogServerSetting(file(), "日本"), "");
}

// The tool's bound on one call has a key of its own beside the connect
// time-out's, and the same fall-back to its default.
TEST_F(AppSettings, CallTimeoutKey) {
    EXPECT_EQ(ReadCallTimeout(file()), kDefaultCallTimeout);  // no file
    put("[Database]\r\nConnectTimeout=5\r\n");
    EXPECT_EQ(ReadCallTimeout(file()), kDefaultCallTimeout);
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"2", 2}, {"600", 600}, {"0", 60}, {"-5", 60}, {"x", 60}, {"", 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        put(std::string("[Database]\r\nConnectTimeout=5\r\nCallTimeout=") + c.value + "\r\n");
        EXPECT_EQ(ReadCallTimeout(file()), c.seconds);
        EXPECT_EQ(ReadConnectTimeout(file()), 5);
    }
}

}  // namespace
}  // namespace ats::settings
