/*
 * Runs a program as a child process with its three standard streams redirected, and collects its
 * two outputs and exit status for a test. Everything the child needs is built before the fork,
 * then the parent closes the child's pipe ends, and a poll loop feeds input and drains both
 * outputs until each reports its end. Only then is the child reaped. A descriptor of -1 stands for
 * closed throughout, which steers both the loop and the cleanup.
 */
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(60);

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe()
{
    int ends[2];
    // On failure both ends stay -1, which the caller tests through read_end.
    if (pipe(ends) != 0) return {};
    // The child must not inherit the ends it doesn't use, or a pipe would never report its end.
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    // The copies dup2 makes on 0, 1 and 2 don't carry this flag, so they survive the exec.
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return {ends[0], ends[1]};
}

// Resetting to -1 makes a second call harmless and takes the end out of the poll loop.
void close_if_open(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void become_program(const std::string& program, char* const* argv, char* const* envp,
                                 const RunOptions& options, const Pipe& input, const Pipe& output,
                                 const Pipe& errors)
{
    // Without standard input there is no pipe, and /dev/null gives the program an immediate end of
    // file.
    int stdin_fd = input.read_end;
    if (!options.standard_input) stdin_fd = open("/dev/null", O_RDONLY);
    if (stdin_fd < 0 || dup2(stdin_fd, 0) < 0 || dup2(output.write_end, 1) < 0 ||
        dup2(errors.write_end, 2) < 0)
        _exit(126);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    // execve returns only on failure. The parent sees 127 for that, or 126 for failed setup, as an
    // ordinary exit status.
    execve(program.c_str(), argv, envp);
    _exit(127);
}

} // namespace

// Start, feed, drain, time out and reap: one sequence, each step with its failure path.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
RunResult run_executable(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options)
{
    RunResult result;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The extra null ends the list for execve. The pointers reach into words, which must not
    // change after this.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    // Made before the fork: the child may not allocate.
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry)
        inherited.emplace_back(*entry);
    std::vector<std::string> environment = child_environment(inherited, options);
    std::vector<char*> envp(environment.size() + 1, nullptr);
    std::transform(environment.begin(), environment.end(), envp.begin(),
                   [](std::string& entry) { return entry.data(); });

    Pipe input = options.standard_input ? make_pipe() : Pipe{};
    Pipe output = make_pipe();
    Pipe errors = make_pipe();
    if (output.read_end < 0 || errors.read_end < 0 ||
        (options.standard_input && input.read_end < 0)) {
        ADD_FAILURE() << "could not make pipes: " << std::strerror(errno);
        return result;
    }

    const pid_t child = fork();
    if (child == 0)
        become_program(program, argv.data(), envp.data(), options, input, output, errors);
    // If the parent kept a write end of an output open, reading that output would never report its
    // end.
    close_if_open(input.read_end);
    close_if_open(output.write_end);
    close_if_open(errors.write_end);
    if (child < 0) {
        ADD_FAILURE() << "could not start " << program << ": " << std::strerror(errno);
        close_if_open(input.write_end);
        close_if_open(output.read_end);
        close_if_open(errors.read_end);
        return result;
    }

    // Standard input is fed while both outputs are drained, so that neither side can wait on a
    // full pipe forever. A program that leaves its input unread closes the pipe early.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t fed = 0;
    // Poll promises only some room: a blocking write of more than that would stall the draining.
    if (input.write_end >= 0) fcntl(input.write_end, F_SETFL, O_NONBLOCK);
    if (input.write_end >= 0 && options.standard_input->empty()) close_if_open(input.write_end);
    const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    bool killed = false;
    while (output.read_end >= 0 || errors.read_end >= 0) {
        // Poll skips negative descriptors and leaves their revents 0, so closed ends can keep
        // their slots.
        pollfd watched[3] = {{output.read_end, POLLIN, 0},
                             {errors.read_end, POLLIN, 0},
                             {input.write_end, POLLOUT, 0}};
        // Waking at least about once a second lets the deadline be checked while the program is
        // silent.
        const int ready = poll(watched, 3, 1000);
        if (ready < 0 && errno != EINTR) break;
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << program << " ran longer than the time limit and was killed";
            kill(child, SIGKILL);
            // Reported and killed once; the loop goes on to collect what is still in the pipes.
            killed = true;
        }
        if (ready <= 0) continue;
        char block[65536];
        const auto drain = [&](pollfd& watch, int& fd, std::string& into) {
            // A hang-up can arrive with bytes still unread, so it leads to a read, and only a read
            // of 0 or an error closes the end.
            if (fd < 0 || (watch.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
            const ssize_t got = read(fd, block, sizeof block);
            if (got > 0)
                into.append(block, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                close_if_open(fd);
        };
        drain(watched[0], output.read_end, result.printed);
        drain(watched[1], errors.read_end, result.errors);
        if (input.write_end >= 0 && (watched[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const std::string& bytes = *options.standard_input;
            const ssize_t put = write(input.write_end, bytes.data() + fed, bytes.size() - fed);
            // A write may take only part: if 65536 of 100000 bytes go, the next round starts at
            // offset 65536 with 34464 left.
            if (put > 0) fed += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == bytes.size())
                close_if_open(input.write_end);
        }
    }
    close_if_open(input.write_end);
    close_if_open(output.read_end);
    close_if_open(errors.read_end);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes 128 plus its number, as in shells: SIGKILL, 9, gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}
