// A log-server client library for the tests: it delivers nothing, but appends
// every call it receives to the file named by VEXLO_TEST_RECORD, one line per
// call with tab-separated arguments. VEXLO_TEST_REFUSE makes it refuse every
// message whose text contains that string; VEXLO_TEST_INIT_RESULT and
// VEXLO_TEST_ACCEPT set the byte DLL_Initialize and an accepted message
// return (default 1).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Shown(const char* s) {
    return s ? s : "<null>";
}

std::uint8_t ByteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? static_cast<std::uint8_t>(std::atoi(value)) : 1;
}

template <typename... Args>
void Record(const char* format, Args... args) {
    const char* file = std::getenv("VEXLO_TEST_RECORD");
    if (!file || !*file) return;
    if (std::FILE* out = std::fopen(file, "ab")) {
        std::fprintf(out, format, args...);
        std::fputc('\n', out);
        std::fclose(out);
    }
}

}  // namespace

extern "C" {

std::uint8_t DLL_Initialize(const char* initString, std::int32_t argument) {
    Record("Initialize\t%s\t%d", Shown(initString), static_cast<int>(argument));
    return ByteFromEnv("VEXLO_TEST_INIT_RESULT");
}

std::uint8_t DLL_MessageToLogServer(double time, const char* exeFileName,
                                    const char* moduleFileName, const char* prefix,
                                    const char* text) {
    Record("Message\t%.17g\t%s\t%s\t%s\t%s", time, Shown(exeFileName), Shown(moduleFileName),
           Shown(prefix), Shown(text));
    const char* refuse = std::getenv("VEXLO_TEST_REFUSE");
    if (refuse && *refuse && text && std::strstr(text, refuse)) return 0;
    return ByteFromEnv("VEXLO_TEST_ACCEPT");
}

#ifndef VEXLO_WITHOUT_FINALIZE
void DLL_Finalize() {
    Record("%s", "Finalize");
}
#endif
}
