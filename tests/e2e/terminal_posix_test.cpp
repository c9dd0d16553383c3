// A terminal as the input, and as where messages go. Only where pseudo-terminals exist: Windows
// has none.
#include "tests/support/decode_case.h"
#include "tests/support/files.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

// A terminal as the input, the far side of a pseudo-terminal that the test holds: the input
// never ends while the test keeps it open, and a line written there is in at once.
class Terminal : public testing::Test {
  protected:
    void SetUp() override
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 ||
            ptsname(controller) == nullptr)
            GTEST_SKIP() << skip_reason::SYSTEM
                         << "\nno pseudo-terminal can be made here (no /dev/ptmx or devpts), so no "
                            "terminal can be the input; a serial line can't be staged either";
        terminal_name = ptsname(controller);
        // Held open, so that the terminal keeps its settings. No echo: nobody reads it back.
        terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &settings) == 0);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // What the program writes arrives as it is, line feeds too.
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    }

    // A serial line, as it were: every byte is in as soon as it arrives, none is a signal.
    void make_raw() const
    {
        termios settings{};
        ASSERT_EQ(tcgetattr(terminal, &settings), 0);
        cfmakeraw(&settings);
        ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    }

    // Everything written to the terminal so far.
    std::string shown() const
    {
        std::string text;
        char block[4096];
        pollfd watch{controller, POLLIN, 0};
        while (poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0) {
            const ssize_t got = read(controller, block, sizeof block);
            if (got <= 0) break;
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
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

INSTANTIATE_TEST_SUITE_P(Rows, TerminalInput, testing::ValuesIn(TERMINAL_CASES), rows::ByName());

// A last line ended by 0x1A (Ctrl-Z) is in without a line feed: nothing more is waited for.
TEST_F(Terminal, LastLineEndedBySubstituteCompletesTheImage)
{
    make_raw();
    const TemporaryDirectory dir;
    type("-w:0x00000:0x11\n" + LINE_00_0F + "10 10\x1A");
    const RunResult run = run_program({"-h", terminal_name, "out.binary"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out.binary")), BYTES_00_0F + "\x10");
}

// Row: name, the input's name, the hex file, the message as it stands in a file or a pipe, and as
// a terminal shows it.
struct EchoCase {
    const char* name;
    std::string in_name;
    std::string hex_file;
    std::string message;
    std::string on_terminal;
};

const EchoCase ECHO_CASES[] = {
    // An escape sequence that would set the terminal's title, a bell.
    {"EscapeSequenceInALine", "in.hex", "-w:0x00000:0x1\n\x1B]0;owned\x07 AB\n",
     "*** invalid value (non-HEX) near:'\x1B]0;owned\x07 AB\n'\n",
     "*** invalid value (non-HEX) near:'?]0;owned? AB\n'\n"},
    // A tab stays; 0x7F does not.
    {"TabAndDeleteInALine", "in.hex", "-w:0x00000:0x1\nAB\tx\x7F\n",
     "*** checksum-error 0xAB : 0x1100 in 'AB\tx\x7F\n'\n",
     "*** checksum-error 0xAB : 0x1100 in 'AB\tx?\n'\n"},
    // The second of two carriage returns is kept in the line.
    {"CarriageReturnInALine", "in.hex", "-w:0x00000:0x1\nA\r\rB AB\n",
     "*** invalid value (non-HEX) near:'A\rB AB\n'\n",
     "*** invalid value (non-HEX) near:'A?B AB\n'\n"},
    {"EscapeSequenceInTheInputName", "in\x1B[2J\n.hex", "no header\n",
     "*** can't find Olmund-header in 'in\x1B[2J\n.hex'.\n",
     "*** can't find Olmund-header in 'in?[2J?.hex'.\n"},
    // Padding as flash dumps add it: 0xFF starts no UTF-8 sequence, so each of the 199 quoted
    // bytes shows as '?', not as nothing or as 199 replacement glyphs.
    {"FfPaddingAfterTheLastLine", "in.hex", "-w:0x00000:0x1\nAB AB\n" + std::string(300, '\xFF'),
     "*** data beyond the header's count near:'" + std::string(199, '\xFF') + "'\n",
     "*** data beyond the header's count near:'" + std::string(199, '?') + "'\n"},
    {"LoneContinuationByte", "in.hex", "-w:0x00000:0x1\nA\x80 AB\n",
     "*** invalid value (non-HEX) near:'A\x80 AB\n'\n",
     "*** invalid value (non-HEX) near:'A? AB\n'\n"},
    // '/' in two and in three bytes: every byte of a form longer than the shortest shows.
    {"OverlongSequences", "in.hex", "-w:0x00000:0x1\n\xC0\xAF\xE0\x80\xAF AB\n",
     "*** invalid value (non-HEX) near:'\xC0\xAF\xE0\x80\xAF AB\n'\n",
     "*** invalid value (non-HEX) near:'????? AB\n'\n"},
    // The euro sign without its last byte, at the end of the name: nothing beyond it is read.
    {"SequenceCutAtTheEndOfTheName", "fw\xE2\x82", "no header\n",
     "*** can't find Olmund-header in 'fw\xE2\x82'.\n",
     "*** can't find Olmund-header in 'fw?\?'.\n"},
    // U+009B, a terminal's one-byte CSI, and U+009F show as one '?' each; U+00A0 is text.
    {"EncodedC1Controls", "in.hex",
     "-w:0x00000:0x1\n\xC2\x9B"
     "2J\xC2\x9F\xC2\xA0 AB\n",
     "*** invalid value (non-HEX) near:'\xC2\x9B"
     "2J\xC2\x9F\xC2\xA0 AB\n'\n",
     "*** invalid value (non-HEX) near:'?2J?\xC2\xA0 AB\n'\n"},
    // A surrogate (U+D800) and U+110000 are no UTF-8; U+D7FF and U+10FFFF, beside them, are.
    {"SurrogateAndBeyondU10FFFF", "in.hex",
     "-w:0x00000:0x1\n\xED\xA0\x80\xED\x9F\xBF\xF4\x90\x80\x80\xF4\x8F\xBF\xBF AB\n",
     "*** invalid value (non-HEX) near:'\xED\xA0\x80\xED\x9F\xBF\xF4\x90\x80\x80\xF4\x8F\xBF\xBF "
     "AB\n'\n",
     "*** invalid value (non-HEX) near:'???\xED\x9F\xBF????\xF4\x8F\xBF\xBF AB\n'\n"},
    // Latin, Cyrillic, Han and an emoji: text, shown as it is.
    {"NameInFourScripts", "łodz-прошивка-固件-🔥.hex", "no header\n",
     "*** can't find Olmund-header in 'łodz-прошивка-固件-🔥.hex'.\n",
     "*** can't find Olmund-header in 'łodz-прошивка-固件-🔥.hex'.\n"},
};

class Echoes : public Terminal, public testing::WithParamInterface<EchoCase> {};

// Through /bin/sh, which sends standard output to the terminal.
TEST_P(Echoes, ShowNoControlByteOnATerminal)
{
    const EchoCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path(c.in_name), c.hex_file);
    const std::string run_it =
        program_shell_command() + " -h '" + c.in_name + "' out.binary > '" + terminal_name + "'";
    const RunResult run =
        run_executable("/bin/sh", {"-c", "exec " + run_it}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(shown(), c.on_terminal);
    EXPECT_EQ(read_file(dir.path(c.in_name)), c.hex_file);
}

TEST_P(Echoes, LeaveMessagesToAPipeAsTheyAre)
{
    const EchoCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path(c.in_name), c.hex_file);
    const RunResult run = run_program({"-h", c.in_name, "out.binary"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, c.message);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, Echoes, testing::ValuesIn(ECHO_CASES), rows::ByName());

// The output and the messages on one terminal, which shows each write as it comes: the bytes
// decoded before the fault come first, as they do in a file or a pipe.
TEST_F(Terminal, ShowsDecodedBytesBeforeTheMessage)
{
    const TemporaryDirectory dir;
    write_file(dir.path("bad.hex"), "-w:0x00000:0x21\n" + LINE_00_0F + LINE_00_0F + "10 11\n");
    const std::string run_it =
        program_shell_command() + " -h bad.hex /dev/stdout > '" + terminal_name + "'";
    const RunResult run =
        run_executable("/bin/sh", {"-c", "exec " + run_it}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(shown(),
              BYTES_00_0F + BYTES_00_0F + "\x10" + "*** checksum-error 0x10 : 0x11 in '10 11\n'\n");
}

// Standard output is the input, so the message goes to standard error: the terminal there.
TEST_F(Terminal, ShowsNoControlByteOnStandardError)
{
    const TemporaryDirectory dir;
    const std::string hex_file = "-w:0x00000:0x1\n\x1B[31mAB AB\n";
    write_file(dir.path("in.hex"), hex_file);
    const std::string run_it =
        program_shell_command() + " -h in.hex out.binary >> in.hex 2> '" + terminal_name + "'";
    const RunResult run =
        run_executable("/bin/sh", {"-c", "exec " + run_it}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(shown(), "*** invalid value (non-HEX) near:'?[31mAB AB\n'\n");
    EXPECT_EQ(read_file(dir.path("in.hex")), hex_file);
}

} // namespace
