#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
    std::string printed; // standard output, byte for byte
    std::string errors;  // standard error: the program writes none, a sanitizer's report would
    int status = -1;     // the exit status; 128 + the signal number when a signal ended it
};

struct RunOptions {
    // Fed to standard input through a pipe, then closed; standard input is empty when absent.
    std::optional<std::string> standard_input;
    // The directory the program starts in; the test's own when empty.
    std::string working_directory;
};

// Runs `program` with `arguments` (not counting the program's own name) and waits for it. A
// run that takes longer than a minute is killed, so a hanging program fails its test instead of
// the whole suite.
RunResult run_executable(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options = {});

#ifdef PROGRAM_PATH
// The words that start the Tarvik executable built with the tests, or the one that
// TARVIK_PROGRAM names: a copy of the suite can then test a copy of the program elsewhere, as
// another user. A program built for another machine starts under the emulator that runs the
// tests, PROGRAM_EMULATOR, since the system can't start it alone.
inline std::vector<std::string> program_command()
{
#ifdef PROGRAM_EMULATOR
    std::vector<std::string> words{PROGRAM_EMULATOR};
#else
    std::vector<std::string> words;
#endif
    const char* program = std::getenv("TARVIK_PROGRAM");
    words.emplace_back(program != nullptr && *program != '\0' ? program : PROGRAM_PATH);
    return words;
}

// program_command() for a POSIX shell, each word in single quotes.
inline std::string program_shell_command()
{
    std::string command;
    for (const std::string& word : program_command())
        command += (command.empty() ? "'" : " '") + word + "'";
    return command;
}

inline RunResult run_program(const std::vector<std::string>& arguments,
                             const RunOptions& options = {})
{
    std::vector<std::string> words = program_command();
    const std::string program = words.front();
    words.erase(words.begin());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_executable(program, words, options);
}
#endif
