#pragma once

#include <string>
#include <vector>

namespace ats::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs a program of the build's bin/ folder with the arguments (no shell)
/// and optional standard input; collects its output and exit code.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

}  // namespace ats::test
