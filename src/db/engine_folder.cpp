#include "db/engine_folder.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace ats::db {

namespace fs = std::filesystem;

fs::path EngineFolderFor(const fs::path& executable) {
    return (executable.parent_path().parent_path() / ATS_ENGINE_SUBFOLDER).lexically_normal();
}

void SelectEngineFolder() noexcept {
    try {
        if (std::getenv("FIREBIRD") != nullptr) return;
        std::error_code ec;
        const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        const fs::path folder = EngineFolderFor(executable);
        if (!fs::is_regular_file(folder / "firebird.conf", ec)) return;
        ::setenv("FIREBIRD", folder.c_str(), 1);
    } catch (...) {
        // Without the program's folder the client reads the system's configuration.
    }
}

// The engine loads its character sets from the module that the system's
// fbintl.conf names as $(root)/intl/fbintl, $(root) being the folder FIREBIRD
// names: in the program's folder, a link to the system's library. The engine
// then refuses every symbol it finds there, because it compares the path the
// dynamic loader reports for the module with the module's resolved path, and
// a link makes them differ ("CHARACTER SET WIN1251 is not defined"). Loading
// the library by its resolved path first settles it: the loader recognises
// the same file behind the link and hands the engine the module it already
// has, under the resolved name. This holds for any folder FIREBIRD names
// (a child started by a program inherits the program's), and does nothing
// where the module is a file of its own. The library stays loaded for the
// life of the process, as the engine keeps it anyway.
void PrepareEngineCharacterSets() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* root = std::getenv("FIREBIRD");
        if (root == nullptr || *root == '\0') return;
        const std::string module = std::string(root) + "/intl/libfbintl.so";
        char resolved[PATH_MAX];
        if (::realpath(module.c_str(), resolved) == nullptr) return;
        if (module == resolved) return;
        (void)::dlopen(resolved, RTLD_LAZY);
    });
}

}  // namespace ats::db
