#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "log/date_time_format.h"
#include "platform/app_paths.h"

// The program's diagnostic log: a small class tree writing hourly files or
// handing records to the log-server client library, the program-wide AppLog,
// and LogMessage, the one call the rest of the program logs through.
namespace ats::log {

/// A record is formed in a buffer of this many bytes; it keeps at most one
/// byte less, and a longer record loses its tail (line end included).
inline constexpr std::size_t kRecordBufferBytes = 8192;
inline constexpr std::size_t kMaxRecordBytes = kRecordBufferBytes - 1;

/// The time stamp before a record's text.
inline constexpr std::string_view kTimeStampFormat = "HH:NN:SS.ZZZ ";

/// The file name of the log-server client library.
inline constexpr std::string_view kClientLibraryName = "Vexlo.dll";

/// The second argument of DLL_Initialize.
inline constexpr std::int32_t kClientInitializeArgument = 500;

/// Root of the log classes: each object has its own lock.
class tCustomLog {
public:
    tCustomLog() = default;
    virtual ~tCustomLog() = default;
    tCustomLog(const tCustomLog&) = delete;
    tCustomLog& operator=(const tCustomLog&) = delete;

    /// Writes one time-stamped record; true when it was stored.
    virtual bool WriteLine(std::string_view text) = 0;

protected:
    std::mutex FLock;
};

/// A log appending records to one file, opened and closed for every record.
/// Writes never throw for file-system failures: the record is lost and the
/// operation returns false.
class tFileLog : public tCustomLog {
public:
    /// `fileName` is a system path; `clock` empty means the system clock.
    explicit tFileLog(std::string fileName, Clock clock = {});

    /// Appends "HH:NN:SS.ZZZ " (the current local time), the text and CR LF
    /// to the file GetFileName names. The record is cut to kMaxRecordBytes.
    /// False when there is no file name, the file cannot be opened or is
    /// being written by another writer (whose lock on it is held), or the
    /// write fails: the record is then lost.
    bool WriteLine(std::string_view text) override;

    /// The file the next record goes to.
    std::string GetFileName();

    /// As WriteLine, into the prefixed file: the same folder, the name
    /// `prefix` + "_" + the file name. An empty prefix means the plain file.
    virtual bool WritePrefixedLine(std::string_view text, std::string_view prefix);
    /// As WriteLine, without the time stamp.
    virtual bool WriteRawLine(std::string_view text);
    /// As WritePrefixedLine, without the time stamp.
    virtual bool WritePrefixedRawLine(std::string_view text, std::string_view prefix);

protected:
    /// The file for a record written at `now`; called with FLock held.
    virtual std::string FileNameAt(const LocalTime& now);
    /// The current local time from the log's clock.
    LocalTime Now() const;

    std::string FFileName;

private:
    bool WriteRecord(std::string_view text, std::string_view prefix, bool stamped);

    Clock FClock;
};

/// A file log whose file name is a date-time format rendered at each record,
/// so that the file follows the clock (for instance one file per hour).
class tTimeSeparatedFileLog : public tFileLog {
public:
    /// `nameFormat`: a FormatDateTime format whose rendering is the file name.
    explicit tTimeSeparatedFileLog(std::string nameFormat, Clock clock = {});

protected:
    /// Renders the name format at `now` and creates its folder with every
    /// missing level; the name, or empty when the folder cannot be made.
    std::string FileNameAt(const LocalTime& now) override;

    std::string FNameFormat;
};

/// A loaded shared library, unloaded when the handle goes.
class LibraryHandle {
public:
    LibraryHandle() = default;
    explicit LibraryHandle(void* handle) : handle_(handle) {}
    ~LibraryHandle();
    LibraryHandle(LibraryHandle&& other) noexcept;
    LibraryHandle& operator=(LibraryHandle&& other) noexcept;
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    /// The address of an exported name, or null.
    void* Symbol(const char* name) const;
    /// Unloads the library now.
    void Reset();

private:
    void* handle_ = nullptr;
};

/// Loads a library by `fileName` (a system path) with the system's search order;
/// when that fails and the name has no folder part, once more from
/// `exeFolder`. An empty handle when both fail.
LibraryHandle LoadClientLibrary(std::string_view fileName, const std::filesystem::path& exeFolder);
/// As above, with the folder of the log's executable (CurrentLogIdentity).
LibraryHandle LoadClientLibrary(std::string_view fileName);

/// The names a log hands to the log server and the folder searched for the
/// client library.
struct LogIdentity {
    std::string exeFileName;     ///< the executable's file name, no folder (the system's bytes)
    std::string moduleFileName;  ///< the module's file name, no folder (the system's bytes)
    std::filesystem::path exeFolder;
};

/// The identity set by CreateAppLog, or that of the running program when
/// CreateAppLog has not set one.
LogIdentity CurrentLogIdentity();

/// The program's log: every record is offered to the log-server client
/// library "Vexlo.dll" first and goes to the hourly file only when there is
/// no library or it refuses the record. The library is called outside the
/// lock.
class tUniLog : public tTimeSeparatedFileLog {
public:
    /// An empty `initString` means files only. Otherwise the client library
    /// is loaded (LoadClientLibrary with identity.exeFolder); when it exports
    /// all three entry points DLL_Initialize(initString, 500) is called and
    /// the library is used for every record whatever it answered; when one is
    /// missing it is unloaded again.
    tUniLog(std::string nameFormat, std::string_view initString, Clock clock = {},
            LogIdentity identity = CurrentLogIdentity());
    /// Calls DLL_Finalize and unloads the library when one is in use.
    ~tUniLog() override;

    bool WriteLine(std::string_view text) override;
    bool WritePrefixedLine(std::string_view text, std::string_view prefix) override;
    bool WriteRawLine(std::string_view text) override;
    bool WritePrefixedRawLine(std::string_view text, std::string_view prefix) override;

    /// The result of the last call into the library (false at creation).
    bool LastResult() const { return FLastResult.load(); }
    /// True while the client library is loaded and in use.
    bool UsesClientLibrary() const { return FMessageToLogServer != nullptr; }

    // The library's entry points (one-byte Boolean results, non-zero true).
    using InitializeFn = std::uint8_t (*)(const char* initString, std::int32_t argument);
    using FinalizeFn = void (*)();
    using MessageToLogServerFn = std::uint8_t (*)(double time, const char* exeFileName,
                                                  const char* moduleFileName, const char* prefix,
                                                  const char* text);

private:
    /// Offers a record to the library; true when it took it.
    bool Offer(double time, std::string_view prefix, std::string_view text);

    LogIdentity FIdentity;
    LibraryHandle FLibrary;
    InitializeFn FInitialize = nullptr;
    FinalizeFn FFinalize = nullptr;
    MessageToLogServerFn FMessageToLogServer = nullptr;
    std::atomic<bool> FLastResult{false};
};

/// How CreateAppLog finds the program; the defaults are the running program
/// and the system clock.
struct AppLogOptions {
    /// The program file; empty means /proc/self/exe.
    std::filesystem::path executable;
    /// The source of the local time; empty means the system clock.
    Clock clock;
};

/// The name format of hourly logs in a folder: <log folder>/YYYY_MM_DD/HH_<module>.log.
std::string LogNameFormatIn(const std::filesystem::path& logFolder,
                            std::string_view moduleFileName);

/// Creates AppLog unless it exists: the hourly files in the program's log
/// folder (AppPaths::logFolder: beside the executable, or the user's state
/// folder for an installed program) and, when the settings file names one,
/// the log-server client. Any failure leaves AppLog null, silently. Call it
/// once before the window is created.
void CreateAppLog(const AppLogOptions& options = {}) noexcept;

/// Destroys AppLog (finalising and unloading the client library); errors are
/// swallowed. Call it after the last LogMessage.
void FreeAppLog() noexcept;

/// The program-wide log, or null. Valid between CreateAppLog and FreeAppLog.
tUniLog* AppLog() noexcept;

/// Writes one time-stamped record through AppLog. False only when there is
/// no AppLog or an error was raised inside; true otherwise, whether or not
/// the record reached the file or the server.
bool LogMessage(std::string_view text) noexcept;

/// The log-server initialisation string: the value of the key named after the
/// module in section "Debug" of the settings file, read with the
/// private-profile rules; empty when absent.
std::string ReadLogServerSetting(const AppPaths& paths);
/// As above for the program CreateAppLog was given (or the running one).
std::string ReadLogServerSetting();

/// The executable's and the module's file names set by CreateAppLog (the system's bytes).
std::string ExeFileName();
std::string ModuleFileName();

}  // namespace ats::log
