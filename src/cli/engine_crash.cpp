#include "cli/engine_crash.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "config/cp1251.h"
#include "log/ulog.h"

namespace ats::cli {
namespace {

// What the handler reads: fixed buffers filled before the engine is called,
// published by one flag, so a crash never meets a half-written text.
constexpr std::size_t kTextRoom = 1024;
char g_operation[kTextRoom];
char g_database[kTextRoom];
std::atomic<bool> g_marked{false};

// The handler runs on this stack: a crash that exhausted the normal one
// still gets its line out.
alignas(16) char g_altStack[64 * 1024];

void copyText(char* to, std::string_view from) {
    const std::size_t n = from.size() < kTextRoom - 1 ? from.size() : kTextRoom - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void installHandlers();

void mark(std::string_view operation, std::string_view database) {
    // The engine, loaded by the first call, may set handlers of its own.
    installHandlers();
    g_marked.store(false);
    copyText(g_operation, operation);
    copyText(g_database, database);
    g_marked.store(true);
    // Before the call, so that even a crash that takes the process leaves
    // it in the log.
    log::LogMessage(cp1251::FromUtf8ForLog("БД: " + std::string(operation) + " \"" +
                                           std::string(database) + "\""));
}

void writeAll(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, text, left);
        if (put <= 0) return;
        text += put;
        left -= static_cast<std::size_t>(put);
    }
}

// Only write(2), strlen, signal and raise: nothing that allocates or locks.
extern "C" void onEngineCrash(int sig) {
    if (g_marked.load()) {
        writeAll("ats-config: аварийное завершение ядра БД (");
        writeAll(sig == SIGBUS ? "SIGBUS" : "SIGSEGV");
        writeAll(") при операции «");
        writeAll(g_operation);
        writeAll("» с БД \"");
        writeAll(g_database);
        writeAll("\"\n");
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

std::string EngineCrashLine(std::string_view signal, std::string_view operation,
                            std::string_view database) {
    return "ats-config: аварийное завершение ядра БД (" + std::string(signal) + ") при операции «" +
           std::string(operation) + "» с БД \"" + std::string(database) + "\"";
}

namespace {

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = onEngineCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

void InstallEngineCrashReport() {
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);
    installHandlers();
}

EngineOperation::EngineOperation(std::string_view operation, std::string_view database)
    : database_(database) {
    mark(operation, database_);
}

EngineOperation::~EngineOperation() {
    g_marked.store(false);
}

void EngineOperation::step(std::string_view operation) {
    mark(operation, database_);
}

}  // namespace ats::cli
