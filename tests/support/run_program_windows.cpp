#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <thread>

namespace {

constexpr DWORD TIME_LIMIT_MS = 60 * 1000;

// The tests' words are UTF-8, as the program's names are; Windows takes them in UTF-16. Converted
// by the system, not by the program's own code, which the tests check.
std::wstring wide(const std::string& text)
{
    if (text.empty()) return L"";
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                        length);
    return converted;
}

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
    converted.pop_back(); // the terminator
    return converted;
}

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

// The environment block CreateProcessW takes: each "NAME=value" ended by a NUL, and one NUL
// more at the end.
std::wstring environment_block(const RunOptions& options)
{
    std::vector<std::string> inherited;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1)
        inherited.push_back(utf8(entry));
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    std::wstring block;
    for (const std::string& entry : child_environment(inherited, options))
        block.append(wide(entry)).push_back(L'\0');
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

} // namespace

RunResult run_executable(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options)
{
    RunResult result;
    std::wstring environment = environment_block(options);
    std::string command_line = quoted(program);
    for (const std::string& argument : arguments)
        command_line += ' ' + quoted(argument);
    std::wstring wide_command_line = wide(command_line);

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

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read_end;
    startup.hStdOutput = output.write_end;
    startup.hStdError = errors.write_end;
    PROCESS_INFORMATION child{};
    const std::wstring directory = wide(options.working_directory);
    const BOOL started =
        CreateProcessW(wide(program).c_str(), wide_command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(),
                       directory.empty() ? nullptr : directory.c_str(), &startup, &child);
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
