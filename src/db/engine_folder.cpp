#include "db/engine_folder.h"

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace ats::db {

namespace fs = std::filesystem;

namespace {

EngineFolderChoice& choiceMade() {
    static EngineFolderChoice choice;
    return choice;
}

// The user's own group of the same name, with no other member: where each
// user has one (the system's default for new users), folders are made
// writable by it, and still no other user may write them.
bool isPrivateGroup(gid_t gid) {
    if (gid != ::getegid()) return false;
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_gid != gid) return false;
    const std::string name = user->pw_name;
    const group* g = ::getgrgid(gid);
    if (g == nullptr || name != g->gr_name) return false;
    for (char** member = g->gr_mem; *member != nullptr; ++member)
        if (name != *member) return false;
    return true;
}

// Only this user or root may change the entry: it is theirs and neither its
// group (but the user's private one) nor others may write it (the group bits
// are also the mask of an access control list, so a named user or group that
// may write shows there). A sticky folder is the exception: others may add
// their own entries there (as in /tmp), but not rename or remove ours.
bool closedToOthers(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    const bool groupMayWrite = (st.st_mode & S_IWGRP) != 0 && !isPrivateGroup(st.st_gid);
    if ((st.st_mode & S_IWOTH) == 0 && !groupMayWrite) return true;
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// Every folder from the root down to `path` and `path` itself, as `look`
// (stat or lstat) sees them, is closed to others.
bool chainClosed(const fs::path& path, int (*look)(const char*, struct stat*)) {
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        struct stat st {};
        if (look(prefix.c_str(), &st) != 0 || !closedToOthers(st)) return false;
    }
    return true;
}

// Why `folder` cannot be the engine's folder, or nothing when it can. The
// engine reads firebird.conf there and loads the character sets through the
// folder's intl/, so whoever may change either runs code in this process: a
// place that another user could have prepared (a copied program in /tmp/x
// looks in /tmp/lib/...) is passed over. Both the path as written (a link
// whose folder others may write could be turned elsewhere) and the path it
// resolves to are checked.
std::optional<EngineFolderChoice::Refusal> refusal(const fs::path& folder) {
    using Refusal = EngineFolderChoice::Refusal;
    const fs::path conf = folder / "firebird.conf";
    struct stat st {};
    if (::lstat(conf.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Refusal::Missing;
    if (!closedToOthers(st)) return Refusal::OpenToOthers;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return Refusal::Missing;
    if (!chainClosed(absolute, ::stat) || !chainClosed(resolved, ::lstat))
        return Refusal::OpenToOthers;
    struct stat intl {};
    if (::lstat((resolved / "intl").c_str(), &intl) == 0 && !closedToOthers(intl))
        return Refusal::OpenToOthers;
    return std::nullopt;
}

}  // namespace

fs::path EngineFolderFor(const fs::path& executable) {
    return (executable.parent_path().parent_path() / ATS_ENGINE_SUBFOLDER).lexically_normal();
}

std::vector<fs::path> EngineFolderCandidates(const fs::path& executable) {
    std::vector<fs::path> places = {EngineFolderFor(executable),
                                    (executable.parent_path() / "firebird").lexically_normal(),
                                    fs::path("/usr") / ATS_ENGINE_SUBFOLDER};
    // A program installed in /usr/bin names the package's place first already.
    if (places[2] == places[0]) places.pop_back();
    return places;
}

EngineFolderChoice ChooseEngineFolder(const std::vector<fs::path>& candidates,
                                      const char* firebirdVariable) {
    EngineFolderChoice choice;
    if (firebirdVariable != nullptr && *firebirdVariable != '\0') {
        choice.source = EngineFolderChoice::Source::Environment;
        choice.folder = firebirdVariable;
        return choice;
    }
    for (const fs::path& place : candidates) {
        if (const auto why = refusal(place)) {
            choice.passedOver.push_back({place, *why});
            continue;
        }
        choice.source = EngineFolderChoice::Source::Program;
        choice.folder = place;
        return choice;
    }
    return choice;
}

void SelectEngineFolder() noexcept {
    try {
        const char* variable = std::getenv("FIREBIRD");
        std::vector<fs::path> candidates;
        if (variable == nullptr || *variable == '\0') {
            std::error_code ec;
            const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
            if (!ec) candidates = EngineFolderCandidates(executable);
        }
        EngineFolderChoice choice = ChooseEngineFolder(candidates, variable);
        if (choice.source == EngineFolderChoice::Source::Program)
            ::setenv("FIREBIRD", choice.folder.c_str(), 1);
        choiceMade() = std::move(choice);
    } catch (...) {
        // Without the program's folder the client reads the system's configuration.
    }
}

const EngineFolderChoice& SelectedEngineFolder() noexcept {
    return choiceMade();
}

std::string EngineFolderLine(const EngineFolderChoice& choice) {
    switch (choice.source) {
        case EngineFolderChoice::Source::Environment:
            return "engine: " + choice.folder.string() + " (FIREBIRD)";
        case EngineFolderChoice::Source::Program:
            return "engine: " + choice.folder.string();
        case EngineFolderChoice::Source::None:
            break;
    }
    std::string places;
    for (const auto& p : choice.passedOver) {
        if (!places.empty()) places += "; ";
        places += p.folder.string();
        places += p.refusal == EngineFolderChoice::Refusal::Missing ? ": no firebird.conf"
                                                                    : ": open to other users";
    }
    if (!places.empty()) places = " (" + places + ")";
    return "engine: none: the system's configuration is read, and a database opened by its "
           "path is taken for this program alone" +
           places;
}

std::optional<std::string> MissingEngineFolderSentence(const EngineFolderChoice& choice) {
    if (choice.source != EngineFolderChoice::Source::None) return std::nullopt;
    std::string places;
    for (const auto& p : choice.passedOver) {
        places += places.empty() ? ", искали в папках " : ", ";
        places += p.folder.string();
    }
    return "Файл БД открыт другой программой, а эта программа может открыть его только для "
           "себя: её конфигурация ядра БД не найдена (firebird.conf, закрытый от записи другими "
           "пользователями" +
           places +
           "). Скопируйте к программе папку lib/atspellar/firebird сборки или пакета, откуда она "
           "взята, под именем firebird или укажите эту папку в переменной FIREBIRD.";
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
