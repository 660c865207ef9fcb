#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/run_process.h"

namespace ats::test {

/// Runs ats-config in this process, as the program would with `args` after
/// its name and `input` on standard input: its exit code and what it wrote
/// to each stream. What only a process shows (signals, an interruption's
/// exit code, the paths beside the program) takes runProgram.
inline ProcessResult runTool(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ProcessResult r;
    r.exitCode = cli::Run(args, out, err, in);
    r.out = out.str();
    r.err = err.str();
    return r;
}

}  // namespace ats::test
