/*
 * Turns each text into one record and either hands it to a dynamically loaded client library or
 * appends it to a file whose name is worked out afresh for that record. The write calls of
 * tFileLog differ in prefix and time stamp and meet in WriteRecord, which gets the name from the
 * virtual FileNameAt; tUniLog overrides them to try Offer first. FLock guards one log object's
 * file work, while g_stateLock guards the program-wide log with its paths and names and is
 * released before a log is built or written to. CreateAppLog has to run before LogMessage has any
 * effect, and FreeAppLog comes after the last use.
 */
#include "log/ulog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "config/cp1251.h"
#include "settings/app_settings.h"

namespace ats::log {

namespace {

// Closes the descriptor, and with it the writer's lock, whatever happens.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor number twice, and by then the number could belong to
    // another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// write may accept only part of the bytes, so the loop drops what was taken and goes on with the
// rest. On a failure midway the bytes already written stay in the file. An empty input returns
// true without a call.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends one record. Another writer holding the file means the record is
// lost: there is no waiting and no retry, so a stuck writer cannot stall the
// program.
bool appendToFile(const std::string& name, std::string_view record) {
    // O_APPEND puts each write at the current end of the file, whoever extended it. O_CLOEXEC
    // keeps a program started meanwhile from inheriting the descriptor, which would keep the lock
    // alive after the close here.
    FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (file.get() < 0) return false;
    // flock belongs to this particular open, so two log objects of one process that use the same
    // file also shut each other out. FLock alone covers only one object.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    return writeAll(file.get(), record);
}

// Puts the prefix in front of the last path component only: "logs/09_app.log" with "net" gives
// "logs/net_09_app.log". Without a slash the cut is 0 and the prefix leads the whole name.
std::string prefixedName(const std::string& name, std::string_view prefix) {
    const std::size_t slash = name.rfind('/');
    const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
    std::string result = name.substr(0, cut);
    result.append(prefix);
    result.push_back('_');
    result.append(name, cut, std::string::npos);
    return result;
}

// Unit-level state: set once at program start, read by the log afterwards.
std::mutex g_stateLock;
// Empty until CreateAppLog sets it together with the two names below, under one hold of the lock,
// so a reader that finds it set can use the names too. FreeAppLog leaves all three in place.
std::optional<AppPaths> g_paths;
std::string g_exeFileName;
std::string g_moduleFileName;
std::unique_ptr<tUniLog> g_appLog;

// Prefers the paths given to CreateAppLog. The fallback runs after the lock is released, because
// it queries the file system, and it can throw, unlike CurrentLogIdentity, which catches the
// exception.
AppPaths pathsOfProgram() {
    {
        std::lock_guard guard(g_stateLock);
        if (g_paths) return *g_paths;
    }
    return CurrentAppPaths();
}

// A missing export comes back as a null function pointer, which the tUniLog constructor tests for
// before it uses any of them.
template <typename Fn>
Fn entryPoint(const LibraryHandle& library, const char* name) {
    return reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

// ---------------------------------------------------------------- tFileLog

tFileLog::tFileLog(std::string fileName, Clock clock)
    : FFileName(std::move(fileName)), FClock(std::move(clock)) {}

// Takes no lock. tUniLog calls it outside FLock, so a clock supplied by the caller must bear calls
// from several threads at once.
LocalTime tFileLog::Now() const {
    return FClock ? FClock() : SystemLocalTime();
}

std::string tFileLog::FileNameAt(const LocalTime&) {
    return FFileName;
}

// Must not be called from a FileNameAt override: FLock is not recursive and is already held there.
// For a time-separated log this call also creates the folder, as a write would.
std::string tFileLog::GetFileName() {
    std::lock_guard guard(FLock);
    return FileNameAt(Now());
}

bool tFileLog::WriteLine(std::string_view text) {
    return WriteRecord(text, {}, true);
}

bool tFileLog::WritePrefixedLine(std::string_view text, std::string_view prefix) {
    return WriteRecord(text, prefix, true);
}

bool tFileLog::WriteRawLine(std::string_view text) {
    return WriteRecord(text, {}, false);
}

bool tFileLog::WritePrefixedRawLine(std::string_view text, std::string_view prefix) {
    return WriteRecord(text, prefix, false);
}

bool tFileLog::WriteRecord(std::string_view text, std::string_view prefix, bool stamped) {
    // Held from the choice of the name to the close, so records of several
    // threads never interleave within a file.
    std::lock_guard guard(FLock);
    // One reading of the clock serves both the file name and the stamp, so a record stamped 10:00
    // cannot land in the file for hour 09.
    const LocalTime now = Now();
    std::string name = FileNameAt(now);
    // An empty name means that no file is available. Prefixing it would produce a name such as
    // "net_" and send the record to the current directory, so it stays empty and the next line
    // gives up.
    if (!prefix.empty() && !name.empty()) name = prefixedName(name, prefix);
    if (name.empty()) return false;

    std::string record;
    record.reserve(kRecordBufferBytes + 2);
    if (stamped) record.append(FormatDateTime(kTimeStampFormat, now));
    // This first cut only bounds the copying of a huge text; the limit itself is applied below,
    // once stamp and line end are in place.
    record.append(text.substr(0, kRecordBufferBytes));
    record.append("\r\n");
    // The stamp takes 13 bytes and the line end 2, so a stamped text of 8176 bytes just fits in
    // 8191. With 8177 bytes the line feed is lost, and with 8178 the carriage return as well. The
    // cut counts bytes, not characters.
    if (record.size() > kMaxRecordBytes) record.resize(kMaxRecordBytes);
    return appendToFile(name, record);
}

// ---------------------------------------------------- tTimeSeparatedFileLog

tTimeSeparatedFileLog::tTimeSeparatedFileLog(std::string nameFormat, Clock clock)
    : tFileLog(std::string(), std::move(clock)), FNameFormat(std::move(nameFormat)) {}

// Runs with FLock held, which also protects the FFileName it updates. Folders that already exist
// are no error, so the call can be repeated for every record.
std::string tTimeSeparatedFileLog::FileNameAt(const LocalTime& now) {
    std::string name = FormatDateTime(FNameFormat, now);
    const std::size_t slash = name.rfind('/');
    // A name without a slash, or with its only slash at the front, needs no folder made.
    if (slash != std::string::npos && slash > 0) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(name.substr(0, slash)), ec);
        // The empty name makes WriteRecord return false before it tries to open anything.
        if (ec) name.clear();
    }
    FFileName = name;
    return FFileName;
}

// ----------------------------------------------------------- LibraryHandle

LibraryHandle::~LibraryHandle() {
    Reset();
}

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
    // Without this test a self-move would unload the library that the object is meant to keep.
    if (this != &other) {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* LibraryHandle::Symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void LibraryHandle::Reset() {
    // The handle is cleared as it is passed on, so a second Reset, or the destructor after a
    // Reset, does nothing.
    if (handle_) ::dlclose(std::exchange(handle_, nullptr));
}

LibraryHandle LoadClientLibrary(std::string_view fileName, const std::filesystem::path& exeFolder) {
    if (fileName.empty()) return {};
    const std::filesystem::path asGiven(fileName);
    // RTLD_NOW makes a library with unresolved functions fail here, where there is a fallback, and
    // not at its first call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded later.
    if (void* handle = ::dlopen(asGiven.c_str(), RTLD_NOW | RTLD_LOCAL))
        return LibraryHandle(handle);
    // A name with a slash is taken by dlopen as a path and not searched for, so a second try in
    // exeFolder is made for bare names only.
    if (fileName.find('/') != std::string_view::npos || exeFolder.empty()) return {};
    const std::filesystem::path beside = exeFolder / asGiven;
    return LibraryHandle(::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL));
}

LibraryHandle LoadClientLibrary(std::string_view fileName) {
    return LoadClientLibrary(fileName, CurrentLogIdentity().exeFolder);
}

// Copies the names under the lock. Before CreateAppLog has set them it asks the system, and if
// that fails the result is three empty fields instead of an exception.
LogIdentity CurrentLogIdentity() {
    {
        std::lock_guard guard(g_stateLock);
        if (g_paths) return {g_exeFileName, g_moduleFileName, g_paths->folder};
    }
    try {
        const AppPaths paths = CurrentAppPaths();
        return {paths.moduleFileName, paths.moduleFileName, paths.folder};
    } catch (const std::exception&) {
        return {};
    }
}

// ----------------------------------------------------------------- tUniLog

tUniLog::tUniLog(std::string nameFormat, std::string_view initString, Clock clock,
                 LogIdentity identity)
    : tTimeSeparatedFileLog(std::move(nameFormat), std::move(clock)),
      FIdentity(std::move(identity)) {
    if (initString.empty()) return;
    FLibrary = LoadClientLibrary(kClientLibraryName, FIdentity.exeFolder);
    if (!FLibrary) return;
    auto initialize = entryPoint<InitializeFn>(FLibrary, "DLL_Initialize");
    auto finalize = entryPoint<FinalizeFn>(FLibrary, "DLL_Finalize");
    auto message = entryPoint<MessageToLogServerFn>(FLibrary, "DLL_MessageToLogServer");
    // The library is used with all three entry points or not at all. The members are still null
    // here, so Offer refuses every record and the file takes it.
    if (!initialize || !finalize || !message) {
        FLibrary.Reset();
        return;
    }
    FInitialize = initialize;
    FFinalize = finalize;
    FMessageToLogServer = message;
    // Its answer is kept but decides nothing: a library that exports all three
    // entry points is used for every record.
    const std::string init(initString);
    FLastResult = FInitialize(init.c_str(), kClientInitializeArgument) != 0;
}

tUniLog::~tUniLog() {
    // The three pointers are set together, so testing one is enough. DLL_Finalize must run while
    // the library is still loaded, and the pointers are cleared before the code they point to goes
    // away.
    if (FFinalize) {
        FFinalize();
        FMessageToLogServer = nullptr;
        FFinalize = nullptr;
        FInitialize = nullptr;
        FLibrary.Reset();
    }
}

// Runs without FLock, so calls from several threads can be inside the library together. A false
// result, from a missing library or a refusal, sends the caller on to the file.
bool tUniLog::Offer(double time, std::string_view prefix, std::string_view text) {
    if (!FMessageToLogServer) return false;
    // The library wants null-terminated strings; an empty prefix is "" and never null.
    // The server takes CP1251 text; the program's file names are the system's.
    const std::string prefixZ(prefix);
    // The views need not end in a zero byte, hence the copies. They live until the call returns,
    // and the library gets only pointers into them.
    const std::string textZ(text);
    const std::string exeName = cp1251::FromUtf8ForLog(FIdentity.exeFileName);
    const std::string moduleName = cp1251::FromUtf8ForLog(FIdentity.moduleFileName);
    const bool taken = FMessageToLogServer(time, exeName.c_str(), moduleName.c_str(),
                                           prefixZ.c_str(), textZ.c_str()) != 0;
    FLastResult = taken;
    return taken;
}

bool tUniLog::WriteLine(std::string_view text) {
    // The file fallback reads the clock again, so its stamp can be slightly later than the time
    // offered here.
    if (Offer(ToDateTimeValue(Now()), {}, text)) return true;
    return tTimeSeparatedFileLog::WriteLine(text);
}

bool tUniLog::WritePrefixedLine(std::string_view text, std::string_view prefix) {
    if (Offer(ToDateTimeValue(Now()), prefix, text)) return true;
    return tTimeSeparatedFileLog::WritePrefixedLine(text, prefix);
}

bool tUniLog::WriteRawLine(std::string_view text) {
    // A raw record has no stamp, so 0.0 is passed in place of a time.
    if (Offer(0.0, {}, text)) return true;
    return tTimeSeparatedFileLog::WriteRawLine(text);
}

bool tUniLog::WritePrefixedRawLine(std::string_view text, std::string_view prefix) {
    if (Offer(0.0, prefix, text)) return true;
    return tTimeSeparatedFileLog::WritePrefixedRawLine(text, prefix);
}

// ------------------------------------------------------ the program's log

std::string LogNameFormatIn(const std::filesystem::path& logFolder,
                            std::string_view moduleFileName) {
    std::string folder = logFolder.string();
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    // Folder and module name are quoted so that letters in them are not read as date fields. For
    // folder "/x/Logs" and module "app", hour 9 on day 5 of month 3 gives a name ending in
    // "03_05/09_app.log".
    return QuoteFormatLiteral(folder) + "YYYY\"_\"MM\"_\"DD\"/\"HH" +
           QuoteFormatLiteral("_" + std::string(moduleFileName) + ".log");
}

std::string ReadLogServerSetting(const AppPaths& paths) {
    return settings::ReadLogServerSetting(paths.settingsFile, paths.moduleFileName);
}

std::string ReadLogServerSetting() {
    return ReadLogServerSetting(pathsOfProgram());
}

void CreateAppLog(const AppLogOptions& options) noexcept {
    try {
        {
            std::lock_guard guard(g_stateLock);
            if (g_appLog) return;
        }
        const AppPaths paths =
            options.executable.empty() ? CurrentAppPaths() : AppPathsFor(options.executable);
        {
            // Published before the log is built, so the names and paths are available even when
            // the construction below fails.
            std::lock_guard guard(g_stateLock);
            g_paths = paths;
            g_exeFileName = paths.moduleFileName;
            // The logging code lives in the executable itself, so the module is the executable.
            g_moduleFileName = paths.moduleFileName;
        }
        // A path that ends in a slash has no file name, and there would be nothing to name the log
        // files after.
        if (paths.moduleFileName.empty()) return;
        auto log = std::make_unique<tUniLog>(
            LogNameFormatIn(paths.logFolder, paths.moduleFileName), ReadLogServerSetting(paths),
            options.clock, LogIdentity{paths.moduleFileName, paths.moduleFileName, paths.folder});
        std::lock_guard guard(g_stateLock);
        g_appLog = std::move(log);
    } catch (...) {
        // No log at all; the program runs on and nobody is told.
    }
}

void FreeAppLog() noexcept {
    std::unique_ptr<tUniLog> log;
    {
        std::lock_guard guard(g_stateLock);
        // Moved out under the lock and destroyed after it, so AppLog already answers null while
        // the library shuts down, and callers do not wait for that.
        log = std::move(g_appLog);
    }
    // Destruction finalises and unloads the client library; nothing in it throws.
    log.reset();
}

// The lock covers reading the pointer, not its later use; the caller must be done with the log
// before FreeAppLog runs.
tUniLog* AppLog() noexcept {
    std::lock_guard guard(g_stateLock);
    return g_appLog.get();
}

bool LogMessage(std::string_view text) noexcept {
    tUniLog* log = AppLog();
    if (!log) return false;
    try {
        log->WriteLine(text);
        return true;
    } catch (...) {
        return false;
    }
}

std::string ExeFileName() {
    std::lock_guard guard(g_stateLock);
    return g_exeFileName;
}

std::string ModuleFileName() {
    std::lock_guard guard(g_stateLock);
    return g_moduleFileName;
}

}  // namespace ats::log
