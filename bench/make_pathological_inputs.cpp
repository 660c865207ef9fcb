// pathological_inputs FOLDER: writes the inputs of pathological_inputs.h into
// FOLDER and prints one line per input: its label and its path.
#include <cstdio>
#include <exception>

#include "pathological_inputs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pathological_inputs FOLDER\n");
        return 2;
    }
    try {
        for (const auto& input : ats::bench::writePathologicalInputs(argv[1]))
            std::printf("%s %s\n", input.name.c_str(), input.path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pathological_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
