// A terminal as the input. Only where pseudo-terminals exist: Windows has none.
#include "tests/support/decode_case.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// A terminal as the input, the far side of a pseudo-terminal that the test holds: the input
// never ends while the test keeps it open, and a line written there is in at once.
class Terminal : public testing::Test {
  protected:
    void SetUp() override
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 ||
            ptsname(controller) == nullptr)
            GTEST_SKIP() << "no pseudo-terminal can be made here (no /dev/ptmx or devpts), so no "
                            "terminal can be the input; a serial line can't be staged either";
        terminal_name = ptsname(controller);
        // Held open, so that the terminal keeps its settings. No echo: nobody reads it back.
        terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &settings) == 0);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    }

    void TearDown() override
    {
        if (terminal >= 0) close(terminal);
        if (controller >= 0) close(controller);
    }

    // Types `text` at the terminal, all of it at once, before the program starts.
    void type(const std::string& text) const
    {
        ASSERT_EQ(write(controller, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::string terminal_name;
    int controller = -1;
    int terminal = -1;
};

const std::string LINE_00_0F = "000102030405060708090A0B0C0D0E0F 78\n";
const std::string BYTES_00_0F("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F",
                              16);

// Row: what is typed is the hex file. Whatever follows the count stays unread: the run would
// otherwise wait for an end that never comes, or report it.
const DecodeCase TERMINAL_CASES[] = {
    {"StopsOnceTheCountIsIn", "-w:0x00000:0x11\n" + LINE_00_0F + "10 10\nnot data\n", "", true,
     BYTES_00_0F + "\x10"},
    {"StopsOnceAFullLastLineIsIn", "-w:0x00000:0x10\n// c\n" + LINE_00_0F + LINE_00_0F, "", true,
     BYTES_00_0F},
    {"StopsAfterHeaderOfCountZero", "-w:0x00000:0x0\nnot data\n", "", true, ""},
    {"ReportsFaultsAsInAFile", "-w:0x00000:0x2\nAB AC\n",
     "*** invalid value (non-HEX) near:'AB AC\n'\n", false, "\xAB"},
};

class TerminalInput : public Terminal, public testing::WithParamInterface<DecodeCase> {};

TEST_P(TerminalInput, IsReadNoFurtherThanTheCount)
{
    const DecodeCase& c = GetParam();
    const TemporaryDirectory dir;
    type(c.hex_file);
    const RunResult run = run_program({"-h", terminal_name, "out.binary"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.completed ? 0 : 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out.binary")), c.image);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalInput, testing::ValuesIn(TERMINAL_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
