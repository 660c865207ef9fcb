// largest_configuration FILE: writes the largest configuration the tables
// hold (see largest_configuration.h) to FILE, for the command-line benches.
#include <cstdio>
#include <exception>

#include "config/file_io.h"
#include "largest_configuration.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: largest_configuration FILE\n");
        return 2;
    }
    try {
        ats::SaveFile(argv[1], ats::bench::largestConfigurationText());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "largest_configuration: %s\n", e.what());
        return 1;
    }
    return 0;
}
