#pragma once

#include <string>
#include <string_view>

// A corrupt database file can crash the database engine itself, which runs
// inside this process for a local file. The tool then cannot answer with a
// message of its own; what it can do is say, in its last breath, which
// operation on which database it was running.
namespace ats::cli {

/// Installs the handler of SIGSEGV and SIGBUS (on a stack of its own); call
/// once at start. While an operation is marked (EngineOperation), the handler
/// writes one line to standard error naming it and the database, with
/// async-signal-safe calls only; then the signal ends the process as it
/// would have (exit status 128 + the signal's number, 139 or 135).
void InstallEngineCrashReport();

/// Marks the engine work that follows as `operation` (Russian, UTF-8) on
/// `database` (the connect string as given), and logs both first, until the
/// next mark or the end of this object.
class EngineOperation {
public:
    EngineOperation(std::string_view operation, std::string_view database);
    ~EngineOperation();
    EngineOperation(const EngineOperation&) = delete;
    EngineOperation& operator=(const EngineOperation&) = delete;

    /// A further step of the same work on the same database.
    void step(std::string_view operation);

private:
    std::string database_;
};

/// The line the handler writes, for tests and the log.
std::string EngineCrashLine(std::string_view signal, std::string_view operation,
                            std::string_view database);

}  // namespace ats::cli
