#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ats::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs a program of the build's bin/ folder (or, named with a "/", that
/// file) with the arguments (no shell) and optional standard input; collects
/// its output and exit code.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

/// Starts a program (argv[0] its path) in the background with its standard
/// error written to `errFile`, for a test that signals or kills it; returns
/// its process id, or -1 when it could not be started.
pid_t spawnProgram(std::vector<std::string> argv, const std::string& errFile);

}  // namespace ats::test
