// The plan file apply reads: what it takes, and every way a file that is no
// plan is refused, naming the file.
#include "cli/plan_file.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ats::cli {
namespace {

const std::string kSha(64, 'a');

std::string plan(const std::string& offices, const std::string& head = "") {
    return "{\"format\": \"ats-config plan\", \"version\": 1," + head + " \"offices\": [" +
           offices + "]}";
}

std::string office(const std::string& state, const std::string& base = "1",
                   const std::string& id = "\"Офис\"", const std::string& sha = "") {
    return "{\"id\": " + id + ", \"state\": \"" + state + "\", \"file\": \"/x/Офис.def\", " +
           "\"base\": " + base + ", \"sha256\": \"" + (sha.empty() ? kSha : sha) + "\"}";
}

TEST(PlanFile, TakesTheOfficesToStoreInOrder) {
    const auto offices = ParsePlan(plan(office("changed", "7") + "," + office("unchanged") + "," +
                                        "{\"id\": \"z\", \"state\": \"only-in-db\", \"base\": 3}," +
                                        office("new", "null", "\"n\"")),
                                   "p.json");
    ASSERT_EQ(offices.size(), 2u);
    EXPECT_EQ(offices[0].identifier, "\xCE\xF4\xE8\xF1");  // CP1251
    EXPECT_EQ(offices[0].base, 7);
    EXPECT_EQ(offices[0].file, "/x/Офис.def");
    EXPECT_EQ(offices[0].sha256, kSha);
    EXPECT_EQ(offices[1].identifier, "n");
    EXPECT_EQ(offices[1].base, std::nullopt);
}

TEST(PlanFile, RefusesWhatIsNoPlanNamingTheFile) {
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"not JSON", "{\"format\": ", "parse"},
        {"an array", "[]", "другой формат"},
        {"another format", "{\"format\": \"x\", \"version\": 1, \"offices\": []}", "другой формат"},
        {"a later version", "{\"format\": \"ats-config plan\", \"version\": 2, \"offices\": []}",
         "другая версия формата (2)"},
        {"no offices", "{\"format\": \"ats-config plan\", \"version\": 1}", "offices"},
        {"an unknown state", plan(office("deleted")), "состояние \"deleted\""},
        {"a base of 0", plan(office("changed", "0")), "версия 0"},
        {"a base of text", plan(office("changed", "\"1\"")), "версия \"1\""},
        {"a base too large", plan(office("changed", "3000000000")), "версия 3000000000"},
        {"an identifier CP1251 cannot hold", plan(office("new", "null", "\"日本\"")),
         "идентификатор"},
        {"an identifier of another type", plan(office("new", "null", "5")), "type"},
        {"a checksum that is no SHA-256", plan(office("new", "null", "\"a\"", "XYZ")),
         "контрольная сумма \"XYZ\""},
        {"no file",
         plan("{\"id\": \"a\", \"state\": \"new\", \"base\": null, \"sha256\": \"" + kSha + "\"}"),
         "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParsePlan(c.text, "/tmp/p.json");
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("Файл \"/tmp/p.json\" не план ats-config plan: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.why), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace ats::cli
