/*
 * Finds texts in a table carried inside the program and derives from it the schema release the
 * program needs. Lookups scan the table from the start and take the first match, keeping no state
 * between calls.
 */
#include "db/res_utils.h"

#include "db/embedded_resources.h"

namespace ats::db {

namespace {

// Folds the letters a to z by hand, so the locale plays no part and bytes outside that range must
// match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LoadResourceText(std::string_view type, std::string_view name, bool existenceOnly) {
    try {
        for (std::size_t i = 0; i < detail::kEmbeddedResourceCount; ++i) {
            const detail::EmbeddedResource& resource = detail::kEmbeddedResources[i];
            if (equalsIgnoringAsciiCase(resource.type, type) &&
                equalsIgnoringAsciiCase(resource.name, name)) {
                if (existenceOnly) {
                    // A resource of size zero counts as present here, although loading it gives
                    // the same empty text as a missing one.
                    return std::string(1, '1');
                }
                return std::string(reinterpret_cast<const char*>(resource.bytes), resource.size);
            }
        }
    } catch (...) {
        // Failures give the empty text, as for a missing resource.
    }
    return {};
}

std::string LoadSqlScript(int n, bool existenceOnly) {
    return LoadResourceText(kSqlResourceType, "SQL" + std::to_string(n), existenceOnly);
}

int RequiredRelease() {
    int release = -1;
    // The first probe is 0. With SQL0, SQL1 and SQL3 in the table, the probe for 2 fails and the
    // result is 1.
    while (!LoadSqlScript(release + 1, true).empty()) {
        ++release;
    }
    return release;
}

}  // namespace ats::db
