#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace {

// The child's environment: the entries of `inherited` ("NAME=value") but those that `options`
// changes, then the values it sets.
std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const RunOptions& options)
{
    // Windows' own entries for the drives' folders begin with '=': "=C:=C:\dir".
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=', 1)); };
    const auto same_name = [](std::string_view a, std::string_view b) {
#ifdef _WIN32
        // Windows ignores case in names.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [&](char x, char y) { return lower(x) == lower(y); });
#else
        return a == b;
#endif
    };
    std::vector<std::string> entries;
    for (const std::string& entry : inherited) {
        const auto changed = [&](const auto& variable) {
            return same_name(variable.first, name_of(entry));
        };
        if (std::none_of(options.environment.begin(), options.environment.end(), changed))
            entries.push_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        if (value) entries.push_back(name + '=' + *value);
    return entries;
}

} // namespace

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <thread>

namespace {

constexpr DWORD TIME_LIMIT_MS = 60 * 1000;

// A word as the C runtime will split it off the command line again: in quotes when it is empty
// or holds a blank or a quote; a quote inside escaped with a backslash, and backslashes doubled
// only where a quote follows them.
std::string quoted(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + '"';
}

struct Pipe {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
};

void close_if_open(HANDLE& handle)
{
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

// Only the child's end is inherited: a pipe reports its end only when every writer is closed.
Pipe make_pipe(bool child_reads)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Pipe pipe;
    if (CreatePipe(&pipe.read_end, &pipe.write_end, &inherited, 0) == 0) return {};
    SetHandleInformation(child_reads ? pipe.write_end : pipe.read_end, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

void drain(HANDLE from, std::string& into)
{
    char block[65536];
    DWORD got = 0;
    while (ReadFile(from, block, sizeof block, &got, nullptr) != 0 && got > 0)
        into.append(block, got);
}

void feed(HANDLE to, const std::string& bytes)
{
    std::size_t fed = 0;
    DWORD put = 0;
    while (fed < bytes.size() &&
           WriteFile(to, bytes.data() + fed, static_cast<DWORD>(bytes.size() - fed), &put,
                     nullptr) != 0)
        fed += put;
}

// The environment block CreateProcess takes: each "NAME=value" ended by a NUL, and one NUL
// more at the end.
std::string environment_block(const RunOptions& options)
{
    std::vector<std::string> inherited;
    char* const strings = GetEnvironmentStringsA();
    for (const char* entry = strings; entry != nullptr && *entry != '\0';
         entry += std::strlen(entry) + 1)
        inherited.emplace_back(entry);
    if (strings != nullptr) FreeEnvironmentStringsA(strings);
    std::string block;
    for (const std::string& entry : child_environment(inherited, options))
        block.append(entry).push_back('\0');
    if (block.empty()) block.push_back('\0');
    block.push_back('\0');
    return block;
}

} // namespace

RunResult run_executable(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options)
{
    RunResult result;
    std::string environment = environment_block(options);
    std::string command_line = quoted(program);
    for (const std::string& argument : arguments)
        command_line += ' ' + quoted(argument);

    Pipe input;
    if (options.standard_input) {
        input = make_pipe(true);
    } else {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        input.read_end = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
        if (input.read_end == INVALID_HANDLE_VALUE) input.read_end = nullptr;
    }
    Pipe output = make_pipe(false);
    Pipe errors = make_pipe(false);
    if (input.read_end == nullptr || output.read_end == nullptr || errors.read_end == nullptr) {
        ADD_FAILURE() << "could not make pipes: error " << GetLastError();
        return result;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read_end;
    startup.hStdOutput = output.write_end;
    startup.hStdError = errors.write_end;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
        options.working_directory.empty() ? nullptr : options.working_directory.c_str(), &startup,
        &child);
    const DWORD start_error = GetLastError();
    close_if_open(input.read_end);
    close_if_open(output.write_end);
    close_if_open(errors.write_end);
    if (started == 0) {
        ADD_FAILURE() << "could not start " << program << ": error " << start_error;
        close_if_open(input.write_end);
        close_if_open(output.read_end);
        close_if_open(errors.read_end);
        return result;
    }
    CloseHandle(child.hThread);

    // Standard input is fed while both outputs are drained, so that neither side can wait on a
    // full pipe forever.
    std::thread feeder;
    if (input.write_end != nullptr)
        feeder = std::thread([&] {
            feed(input.write_end, *options.standard_input);
            close_if_open(input.write_end);
        });
    std::thread error_reader([&] { drain(errors.read_end, result.errors); });
    drain(output.read_end, result.printed);
    if (WaitForSingleObject(child.hProcess, TIME_LIMIT_MS) != WAIT_OBJECT_0) {
        ADD_FAILURE() << program << " ran longer than the time limit and was killed";
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    error_reader.join();
    if (feeder.joinable()) feeder.join();
    close_if_open(output.read_end);
    close_if_open(errors.read_end);

    DWORD status = 0;
    if (GetExitCodeProcess(child.hProcess, &status) != 0) result.status = static_cast<int>(status);
    CloseHandle(child.hProcess);
    return result;
}

#else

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
    if (pipe(ends) != 0) return {};
    // The child must not inherit the ends it doesn't use, or a pipe would never report its end.
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return {ends[0], ends[1]};
}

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
    int stdin_fd = input.read_end;
    if (!options.standard_input) stdin_fd = open("/dev/null", O_RDONLY);
    if (stdin_fd < 0 || dup2(stdin_fd, 0) < 0 || dup2(output.write_end, 1) < 0 ||
        dup2(errors.write_end, 2) < 0)
        _exit(126);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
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
    if (input.write_end >= 0) fcntl(input.write_end, F_SETFL, O_NONBLOCK);
    if (input.write_end >= 0 && options.standard_input->empty()) close_if_open(input.write_end);
    const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    bool killed = false;
    while (output.read_end >= 0 || errors.read_end >= 0) {
        pollfd watched[3] = {{output.read_end, POLLIN, 0},
                             {errors.read_end, POLLIN, 0},
                             {input.write_end, POLLOUT, 0}};
        const int ready = poll(watched, 3, 1000);
        if (ready < 0 && errno != EINTR) break;
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << program << " ran longer than the time limit and was killed";
            kill(child, SIGKILL);
            killed = true;
        }
        if (ready <= 0) continue;
        char block[65536];
        const auto drain = [&](pollfd& watch, int& fd, std::string& into) {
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
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

#endif
