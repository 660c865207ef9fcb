/*
 * Generates a fixed set of oversized or awkward inputs in a folder and returns the label and path
 * of each. Every input has its own block: it is first entered in the result list, then a buffered
 * writer opens the entered path, and the end of the block flushes and closes the file. All the
 * files are therefore closed before the list is returned. The definition files are spelled out as
 * text, while the JSON one follows the field tables, so it changes with them.
 */
#include "pathological_inputs.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "config/direction_fields.h"

namespace ats::bench {
namespace {

// Appends to a file through a large buffer; the inputs are written once.
class Writer {
public:
    // The folder must already exist, as fopen creates none; an existing file is overwritten.
    // Binary mode keeps each "\r\n" as written. When the open fails the constructor throws, so the
    // destructor never runs on a null file.
    explicit Writer(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) throw std::runtime_error("cannot write " + path.string());
    }
    ~Writer() {
        // Writes what is still below the flush threshold; without this the tail of each file would
        // be lost.
        flush();
        std::fclose(file_);
    }
    // A copy would close the same file a second time.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& operator<<(std::string_view s) {
        buf_.append(s);
        // Tested after appending, so the buffer may pass 1 MiB: in the long-name input 19 bytes of
        // heading and a piece of 1,048,576 make 1,048,595, which go out in one write.
        if (buf_.size() >= (1u << 20)) flush();
        return *this;
    }
    Writer& operator<<(long n) { return *this << std::string_view(std::to_string(n)); }
    // A character is written as itself, not as its code by the overload above.
    Writer& operator<<(char c) { return *this << std::string_view(&c, 1); }

private:
    void flush() {
        std::fwrite(buf_.data(), 1, buf_.size(), file_);
        buf_.clear();
    }
    std::FILE* file_;
    std::string buf_;
};

constexpr long kMillion = 1000000;

}  // namespace

std::vector<PathologicalInput> writePathologicalInputs(const std::filesystem::path& folder) {
    std::vector<PathologicalInput> inputs;
    // The returned reference points into the vector and lasts only until the next push_back; each
    // block calls this once and the path is used at once to open the file.
    const auto add = [&](const char* name, const char* file) -> const std::filesystem::path& {
        inputs.push_back({name, folder / file});
        return inputs.back().path;
    };
    {
        Writer w(add("million-directions", "million-directions.def"));
        for (long k = 1; k <= kMillion; ++k)
            w << "[Incoming_" << k << "]\r\nName=In " << k << "\r\nNodes=1-30\r\n";
    }
    {
        Writer w(add("million-foreign", "million-foreign.def"));
        for (long k = 1; k <= kMillion; ++k) w << "[S" << k << "]\r\n";
    }
    {
        Writer w(add("million-masks", "million-masks.def"));
        w << "[Incoming_1]\r\nName=a\r\n\r\n[Outgoing_1]\r\nName=b\r\nMasksCount=" << kMillion
          << "\r\n";
        for (long j = 1; j <= kMillion; ++j) w << "Masks_" << j << "=[1](1-)\r\n";
    }
    {
        Writer w(add("long-name", "long-name.def"));
        w << "[Incoming_1]\r\nName=";
        const std::string piece(std::size_t{1} << 20, '\xdf');  // "Я" in code page 1251
        // 30 pieces of 1 MiB give a single name of 31,457,280 bytes.
        for (int i = 0; i < 30; ++i) w << piece;
        w << "\r\nNodes=1\r\n\r\n[Outgoing_1]\r\nName=b\r\nMasksCount=1\r\nMasks_1=[1](1-)\r\n";
    }
    {
        // Digits without a marker: the check quotes the line in its finding.
        Writer w(add("long-mask", "long-mask.def"));
        w << "[Incoming_1]\r\nName=a\r\n\r\n[Outgoing_1]\r\nName=b\r\nMasksCount=1\r\nMasks_1=";
        const std::string piece(std::size_t{1} << 20, '7');
        for (int i = 0; i < 30; ++i) w << piece;
        w << "\r\n";
    }
    {
        // Just under what the window refuses to show: every name it lists,
        // draws under a mask line or heads a route column with is long.
        Writer w(add("long-names", "long-names.def"));
        const std::string filler(60000, '\xdf');
        for (long k = 1; k <= 1000; ++k)
            w << "[Incoming_" << k << "]\r\nName=In " << k << ' ' << filler << "\r\nNodes=1\r\n";
        for (long k = 1; k <= 10; ++k) {
            w << "[Outgoing_" << k << "]\r\nName=Out " << k << ' ' << filler
              << "\r\nMasksCount=1000\r\n";
            for (long j = 1; j <= 1000; ++j) w << "Masks_" << j << "=[1](1-)\r\n";
        }
    }
    {
        Writer w(add("build-json", "build.json"));
        // Every field of the table, in its order: the names numbered, the
        // outgoing tables a thousand lines each, the rest empty or 0.
        const auto fields = [&]<class Rec>(const char* stem, long k, int maskLines) {
            // Doubles as the opening brace: the first field is preceded by '{', each later one by
            // ','.
            char comma = '{';
            for (const DirectionField<Rec>& f : FieldsOf<Rec>()) {
                w << comma << '"' << f.name << "\":";
                comma = ',';
                switch (f.type) {
                    case FieldType::Text:
                        if (f.name == "Name")
                            w << '"' << stem << ' ' << k << '"';
                        else
                            w << "\"\"";
                        break;
                    case FieldType::Integer:
                        w << "0";
                        break;
                    case FieldType::Flag:
                        w << "false";
                        break;
                    case FieldType::Lines:
                        w << "[";
                        // With maskLines 0 the loop writes nothing and the value is "[]"; with 3
                        // it is ["x","x","x"].
                        for (int j = 0; j < maskLines; ++j) w << (j == 0 ? "\"x\"" : ",\"x\"");
                        w << "]";
                        break;
                }
            }
            w << "}";
        };
        const auto direction = [&](const char* kind, long k, bool last) {
            if (std::string_view(kind) == "in")
                fields.operator()<TIncomingRec>("In", k, 0);
            else
                fields.operator()<TOutgoingRec>("Out", k, 1000);
            if (!last) w << ",";
        };
        w << "{\"incoming\":[";
        // The last record gets no comma, since JSON allows none before the closing bracket.
        for (long k = 1; k <= 1000; ++k) direction("in", k, k == 1000);
        w << "],\"outgoing\":[";
        for (long k = 1; k <= 1000; ++k) direction("out", k, k == 1000);
        w << "]}";
    }
    return inputs;
}

}  // namespace ats::bench
