// Standard output redirected onto the input by the Windows shell: nothing may be written into
// the input, so messages go to standard error then, before the input is opened as after, and
// nowhere when standard error is the input too.
#include "tests/support/files.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Row: name, the input's name and bytes, the command line after the program, the environment,
// and the message expected on standard error.
struct RedirectionCase {
    const char* name;
    const char* input;
    std::string bytes;
    const char* command;
    EnvironmentChanges environment;
    std::string message;
};

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

const RedirectionCase REDIRECTION_CASES[] = {
    // After the input is open: the checksum message.
    {"ChecksumErrorAppendedToTheInput",
     "bad.hex",
     "-w:0x00000:0x1\nAB 00\n",
     "-h bad.hex o.bin >> bad.hex",
     {},
     "*** checksum-error 0xAB : 0x 0 in 'AB 00\n'\n"},
    // Before it: the variable is read before any file is opened.
    {"DateMessageAppendedToTheImage",
     "in.bin",
     "\xAB",
     "-p in.bin o.hex >> in.bin",
     {{"SOURCE_DATE_EPOCH", "soon"}},
     "invalid SOURCE_DATE_EPOCH 'soon'\n"},
    // Standard error into the input too: the message is written nowhere.
    {"ChecksumErrorByBothStreamsIntoTheInput",
     "bad.hex",
     "-w:0x00000:0x1\nAB 00\n",
     "-h bad.hex o.bin >> bad.hex 2>&1",
     {},
     ""},
    {"DateMessageByBothStreamsIntoTheImage",
     "in.bin",
     "\xAB",
     "-p in.bin o.hex >> in.bin 2>&1",
     {{"SOURCE_DATE_EPOCH", "soon"}},
     ""},
};

class Redirection : public testing::TestWithParam<RedirectionCase> {};

TEST_P(Redirection, KeepsMessagesOutOfTheInput)
{
    const RedirectionCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path(c.input), c.bytes);
    // cmd.exe takes the quotes round the whole command line away and runs it as typed; it would
    // take a Unix path's slash for an option, so the program goes by Wine's drive for the root.
    std::string program = program_command().back();
    if (program.front() == '/') {
        std::replace(program.begin(), program.end(), '/', '\\');
        program.insert(0, "Z:");
    }
    const std::string line = program + " " + c.command;
    const RunResult result =
        run_executable("C:\\windows\\system32\\cmd.exe", {"/c", line},
                       RunOptions(std::nullopt, dir.root.string(), c.environment));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.errors, c.message);
    EXPECT_EQ(read_file(dir.path(c.input)), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, Redirection, testing::ValuesIn(REDIRECTION_CASES), rows::ByName());

} // namespace
