#pragma once

#include <iosfwd>
#include <memory>

#include "config/configuration_check.h"

namespace ats::cli {

class JsonTextWriter;

/// Prints the findings of `check` one at a time, as they come. Text, one
/// line each: LEVEL KIND SECTION[/KEY]: message. JSON: the array the JSON
/// library's dump(2) gives of {"level", "kind", "section", "key" (or null),
/// "message"}, byte for byte. Nothing of a finding is held beyond the call
/// that prints it: a message may quote a line of megabytes.
class FindingWriter {
public:
    FindingWriter(std::ostream& out, bool json);
    ~FindingWriter();
    FindingWriter(const FindingWriter&) = delete;
    FindingWriter& operator=(const FindingWriter&) = delete;

    void write(const ConfigurationFinding& finding);
    /// Ends the output (the JSON array's close) and flushes it.
    void finish();

private:
    std::unique_ptr<JsonTextWriter> w_;
    bool json_;
    bool first_ = true;
};

}  // namespace ats::cli
