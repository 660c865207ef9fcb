#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ats::bench {

/// A file no writer of this program makes, but which the tool and the window
/// still have to open (or refuse) within bounded memory and time.
struct PathologicalInput {
    std::string name;  ///< short label for reports
    std::filesystem::path path;
};

/// Writes the pathological inputs into `folder` and returns them:
/// - "million-directions": a million Incoming_k sections, each with a name
///   and nodes (reading stops at 1000);
/// - "million-foreign": a million empty sections of another program;
/// - "million-masks": one outgoing direction with a million mask lines;
/// - "long-name": one direction whose name is a single 30 MB line;
/// - "long-mask": one outgoing direction whose mask line is 30 MB of digits;
/// - "long-names": a thousand incoming and ten outgoing directions, each
///   name 60 KB (just under what the window refuses), the outgoing ones with
///   a thousand mask lines;
/// - "build-json": the JSON `build` takes, a thousand incoming and a thousand
///   outgoing directions with a thousand one-character mask lines each,
///   written without blanks (about 5 MB).
std::vector<PathologicalInput> writePathologicalInputs(const std::filesystem::path& folder);

}  // namespace ats::bench
