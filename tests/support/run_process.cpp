/*
 * Runs child programs for tests in two ways. runProgram() connects three pipes to a forked child,
 * feeds its input and collects both outputs in one poll loop, then reaps it for the exit code.
 * spawnProgram() returns while the child still runs, so waiting for that process is left to the
 * caller.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

extern char** environ;

namespace ats::test {

pid_t spawnProgram(std::vector<std::string> argv, const std::string& errFile) {
    // These pointers refer to the by-value copy of argv, which gives exec writable strings that
    // live until the spawn has returned.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value and does no PATH search, so raw[0] must
    // be a path.
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    const std::string path =
        program.find('/') != std::string::npos ? program : std::string(ATS_BIN_DIR) + "/" + program;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep its own standard input from ever
        // ending.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the stdio buffers and exit handlers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's copies of the write ends closed, read can return 0 once the child side is
    // closed.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a child that has closed its input then returns an error instead of killing the
    // test; the setting stays in force afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    ProcessResult r;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // Counts the two output pipes only; unsent input does not keep the loop going.
    int open = 2;
    while (open > 0) {
        const nfds_t count = in[1] >= 0 ? 3 : 2;
        if (poll(fds, count, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the slot can stay in the array.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(in[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
                fds[2].fd = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 yields 128 + 9 = 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace ats::test
