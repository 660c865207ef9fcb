/*
 * Turns plan text into the list of offices to store, or throws on the first thing it cannot
 * accept, so a caller never gets a partial list. JSON library errors and the parser's own checks
 * both end in one lambda, which gives them the same message prefix.
 */
#include "cli/plan_file.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/cp1251.h"

namespace ats::cli {

std::vector<PlannedOffice> ParsePlan(std::string_view text, const std::string& name) {
    using nlohmann::json;
    const std::string bad = "Файл \"" + name + "\" не план ats-config plan: ";
    const auto refuse = [&](const std::string& why) { throw std::runtime_error(bad + why); };
    json plan;
    try {
        plan = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        refuse(e.what());
    }
    // The runtime_error thrown by refuse is no json::exception, so the handler below does not
    // catch it and prefix it twice.
    try {
        // The object test comes first because value() throws on other types; a missing format
        // reads as null and is refused here.
        if (!plan.is_object() || plan.value("format", json()) != kPlanFormat)
            refuse("другой формат");
        if (plan.at("version") != kPlanVersion)
            refuse("другая версия формата (" + plan.at("version").dump() + ")");
        std::vector<PlannedOffice> result;
        for (const json& row : plan.at("offices")) {
            const std::string state = row.at("state").get<std::string>();
            // Skipped before the other members are read, so such rows may lack them.
            if (state == "unchanged" || state == "only-in-db") continue;
            if (state != "new" && state != "changed") refuse("состояние \"" + state + "\"");
            PlannedOffice o;
            try {
                o.identifier = cp1251::FromUtf8(row.at("id").get<std::string>());
            } catch (const cp1251::Unrepresentable& e) {
                refuse(std::string("идентификатор: ") + e.what());
            }
            o.file = row.at("file").get<std::string>();
            const json& base = row.at("base");
            if (!base.is_null()) {
                // An unsigned number beyond long long turns negative here, so 18446744073709551615
                // becomes -1 and is refused.
                if (!base.is_number_integer() || base.get<long long>() < 1 ||
                    base.get<long long>() > 2147483647)
                    refuse("версия " + base.dump() + " не целое число от 1");
                o.base = static_cast<int>(base.get<long long>());
            }
            o.sha256 = row.at("sha256").get<std::string>();
            if (o.sha256.size() != 64 ||
                o.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
                refuse("контрольная сумма \"" + o.sha256 + "\" не SHA-256");
            result.push_back(std::move(o));
        }
        return result;
    } catch (const json::exception& e) {
        refuse(e.what());
    }
    // Never reached, since refuse always throws.
    return {};
}

}  // namespace ats::cli
