#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    std::string printed; // standard output, byte for byte
    std::string errors;  // standard error: the program writes none, a sanitizer's report would
    int status = -1;     // the exit status; 128 + the signal number when a signal ended it
};

// Environment variables that differ from the test's own: a value sets one, none removes it.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RunOptions {
    // A constructor rather than aggregate initialisation: the many calls that give only the
    // first two would draw -Wmissing-field-initializers from g++.
    RunOptions() = default;
    RunOptions(std::optional<std::string> standard_input, std::string working_directory,
               EnvironmentChanges environment = {})
        : standard_input(std::move(standard_input)),
          working_directory(std::move(working_directory)), environment(std::move(environment))
    {
    }

    // Fed to standard input through a pipe, then closed; standard input is empty when absent.
    std::optional<std::string> standard_input;
    // The directory the program starts in; the test's own when empty.
    std::string working_directory;
    // The rest of the test's environment is passed on as it is.
    EnvironmentChanges environment;
};

// Runs `program` with `arguments` (not counting the program's own name) and waits for it. A
// run that takes longer than a minute is killed, so a hanging program fails its test instead of
// the whole suite.
RunResult run_executable(const std::string& program, const std::vector<std::string>& arguments,
                         const RunOptions& options = {});

// The environment of a program that run_executable starts: the entries of `inherited`
// ("NAME=value") but those that `options` changes, then the values it sets.
std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const RunOptions& options);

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

// Whether the program under test is the one built with the suite, not one that TARVIK_PROGRAM
// names, which may be built otherwise (a release's links the C library dynamically).
inline bool testing_the_built_program()
{
    const char* program = std::getenv("TARVIK_PROGRAM");
    return program == nullptr || *program == '\0';
}

// program_command() for a POSIX shell, each word in single quotes.
inline std::string program_shell_command()
{
    std::string command;
    for (const std::string& word : program_command())
        command += (command.empty() ? "'" : " '") + word + "'";
    return command;
}

// Build tools export SOURCE_DATE_EPOCH, which would fix the date of every comment line: the
// program gets it only from a test that sets it.
inline RunResult run_program(const std::vector<std::string>& arguments, RunOptions options = {})
{
    const auto is_source_date = [](const auto& variable) {
        return variable.first == "SOURCE_DATE_EPOCH";
    };
    if (std::none_of(options.environment.begin(), options.environment.end(), is_source_date))
        options.environment.emplace_back("SOURCE_DATE_EPOCH", std::nullopt);
    std::vector<std::string> words = program_command();
    const std::string program = words.front();
    words.erase(words.begin());
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_executable(program, words, options);
}
#endif
