// Names beyond the code page, end to end on Windows: the program takes each as typed, from the
// wide command line, where the narrow one would have it through code page 1252's best fit ('ł'
// onto 'l', full-width letters onto plain ones) or as '?'. Beside each name lies its best fit,
// as a file the program must not touch.
#define _WIN32_WINNT 0x0A00
#define NTDDI_VERSION 0x0A000006
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string IMAGE = "\x01\x02\xFF";
const std::string DECOY = "not to be touched";

// Row: name, the image's name, its best fit in code page 1252 where that is a name a file can
// have (a '?' is none), and whether Wine's console shows it (it shows no character beyond
// U+FFFF, whatever a program writes).
struct NameCase {
    const char* name;
    std::string image;
    std::string best_fit;
    bool console_shows;
};

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

const NameCase NAME_CASES[] = {
    {"PolishBesideItsBestFit", "łodz.bin", "lodz.bin", true},
    {"FullWidthBesideItsBestFit", "ｆｗ.bin", "fw.bin", true},
    {"Cyrillic", "прошивка.bin", "", true},
    {"Chinese", "固件.bin", "", true},
    {"EmojiBeyondTheBasicPlane", "🔥🚀.bin", "", false},
};

class NamesAsTyped : public testing::TestWithParam<NameCase> {
  protected:
    // The best fits of every name a run uses, each holding DECOY.
    void place_decoys(const TemporaryDirectory& dir) const
    {
        if (GetParam().best_fit.empty()) return;
        for (const std::string& name : {GetParam().best_fit, GetParam().best_fit + ".hex"})
            write_file(dir.path(name), DECOY);
    }

    void expect_decoys_kept(const TemporaryDirectory& dir) const
    {
        if (GetParam().best_fit.empty()) return;
        for (const std::string& name : {GetParam().best_fit, GetParam().best_fit + ".hex"})
            EXPECT_EQ(read_file(dir.path(name)), DECOY) << name;
    }

    // The names in the directory, as the program takes names.
    static std::set<std::string> listing(const TemporaryDirectory& dir)
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.root))
            names.insert(name_of_path(entry.path().filename()));
        return names;
    }

    std::set<std::string> decoy_names() const
    {
        if (GetParam().best_fit.empty()) return {};
        return {GetParam().best_fit, GetParam().best_fit + ".hex"};
    }
};

TEST_P(NamesAsTyped, RoundTripUnderTheirOwnNames)
{
    const NameCase& c = GetParam();
    const TemporaryDirectory dir;
    const RunOptions in_dir{{}, dir.root.string()};
    place_decoys(dir);
    write_file(dir.path(c.image), IMAGE);
    fs::create_directory(dir.root / "back");
    const std::string hex_name = c.image + ".hex";
    const std::string back_name = "back/" + c.image;

    const RunResult encoded = run_program({"-p", c.image, hex_name}, in_dir);
    EXPECT_EQ(encoded.printed, "");
    EXPECT_EQ(encoded.status, 0);
    const HexFileParts parts = split_hex_file(read_file(dir.path(hex_name)));
    EXPECT_EQ(parts.header, "-w:0x00000:0x3\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, c.image)); // the name's UTF-8 bytes
    EXPECT_EQ(parts.data, "0102FF 03\n");

    const RunResult decoded = run_program({"-h", hex_name, back_name}, in_dir);
    EXPECT_EQ(decoded.printed, "");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_file(dir.path(back_name)), IMAGE);

    std::set<std::string> expected = decoy_names();
    expected.insert({c.image, hex_name, "back"});
    EXPECT_EQ(listing(dir), expected);
    expect_decoys_kept(dir);
}

TEST_P(NamesAsTyped, MissingInputIsNamedAsTyped)
{
    const NameCase& c = GetParam();
    const TemporaryDirectory dir;
    place_decoys(dir);
    for (const char* option : {"-p", "-h"}) {
        const RunResult run =
            run_program({option, c.image, c.image + ".hex"}, {{}, dir.root.string()});
        EXPECT_EQ(run.printed, "unable to open input '" + c.image + "'\n") << option;
        EXPECT_EQ(run.status, 1) << option;
    }
    EXPECT_EQ(listing(dir), decoy_names());
    expect_decoys_kept(dir);
}

// The pseudoconsole's output is the console's text as UTF-8, with escape sequences for the
// cursor and carriage returns between: both are dropped.
std::string console_text(const std::string& output)
{
    std::string text;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output[at] == '\r') continue;
        if (output[at] != '\x1B') {
            text += output[at];
            continue;
        }
        // ESC [ parameters final, or ESC ] text BEL: nothing else comes out of Wine's.
        if (at + 1 < output.size() && output[at + 1] == ']') {
            at = output.find('\x07', at);
        } else {
            at += 2;
            while (at < output.size() && (output[at] < 0x40 || output[at] > 0x7E))
                ++at;
        }
        if (at == std::string::npos) break;
    }
    return text;
}

struct ConsoleRun {
    std::string text; // what the console shows
    int status = -1;
};

std::wstring wide(const std::string& text)
{
    return path_of_name(text).wstring();
}

// Runs the program with `arguments` in `folder`, on a console of its own: what the console
// shows, and the exit status. With a `standard_output`, the existing file of that name in
// `folder` is standard output, and only standard error is the console.
ConsoleRun run_on_console(const std::vector<std::string>& arguments, const fs::path& folder,
                          const std::string& standard_output = "")
{
    ConsoleRun run;
    HANDLE keys_read = nullptr;
    HANDLE keys_write = nullptr;
    HANDLE shown_read = nullptr;
    HANDLE shown_write = nullptr;
    HPCON console = nullptr;
    if (CreatePipe(&keys_read, &keys_write, nullptr, 0) == 0 ||
        CreatePipe(&shown_read, &shown_write, nullptr, 0) == 0 ||
        FAILED(CreatePseudoConsole(COORD{250, 25}, keys_read, shown_write, 0, &console))) {
        ADD_FAILURE() << "could not make a console: error " << GetLastError();
        return run;
    }
    std::string shown;
    std::thread reader([&] {
        char block[4096];
        DWORD got = 0;
        while (ReadFile(shown_read, block, sizeof block, &got, nullptr) != 0 && got > 0)
            shown.append(block, got);
    });

    std::string command = '"' + program_command().front() + '"';
    for (const std::string& argument : arguments)
        command += ' ' + argument; // no spaces or quotes in the rows' words
    SetEnvironmentVariableW(L"TARVIK_CONSOLE_COMMAND", wide(command).c_str());
    SetEnvironmentVariableW(L"TARVIK_CONSOLE_STANDARD_OUTPUT",
                            standard_output.empty() ? nullptr : wide(standard_output).c_str());
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    InitializeProcThreadAttributeList(list, 1, 0, &size);
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console,
                              nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION child{};
    std::wstring host = wide(CONSOLE_HOST_PATH);
    if (CreateProcessW(host.c_str(), host.data(), nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.wstring().c_str(),
                       &startup.StartupInfo, &child) != 0) {
        WaitForSingleObject(child.hProcess, 60 * 1000);
        DWORD status = 0;
        if (GetExitCodeProcess(child.hProcess, &status) != 0) run.status = static_cast<int>(status);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    } else {
        ADD_FAILURE() << "could not start " << CONSOLE_HOST_PATH << ": error " << GetLastError();
    }
    SetEnvironmentVariableW(L"TARVIK_CONSOLE_COMMAND", nullptr);
    SetEnvironmentVariableW(L"TARVIK_CONSOLE_STANDARD_OUTPUT", nullptr);
    DeleteProcThreadAttributeList(list);
    // The console's last output comes before the end of its pipe.
    ClosePseudoConsole(console);
    CloseHandle(shown_write);
    reader.join();
    CloseHandle(shown_read);
    CloseHandle(keys_read);
    CloseHandle(keys_write);
    run.text = console_text(shown);
    return run;
}

TEST_P(NamesAsTyped, ConsoleShowsTheNameAsTyped)
{
    const NameCase& c = GetParam();
    if (!c.console_shows) GTEST_SKIP() << skip_reason::WINE_CONSOLE;
    const TemporaryDirectory dir;
    const ConsoleRun run = run_on_console({"-p", c.image, "out.hex"}, dir.root);
    EXPECT_NE(run.text.find("unable to open input '" + c.image + "'\n"), std::string::npos)
        << run.text;
    EXPECT_EQ(run.status, 1);
}

// Standard output is the input file itself, which takes no message: the message goes to standard
// error, a console too, which shows the name as typed all the same.
TEST_P(NamesAsTyped, ConsoleShowsTheNameAsTypedOnStandardError)
{
    const NameCase& c = GetParam();
    if (!c.console_shows) GTEST_SKIP() << skip_reason::WINE_CONSOLE;
    const TemporaryDirectory dir;
    const std::string hex_name = c.image + ".hex";
    const std::string no_hex_file = "no header here\n";
    write_file(dir.path(hex_name), no_hex_file);
    const ConsoleRun run = run_on_console({"-h", hex_name, "out.bin"}, dir.root, hex_name);
    EXPECT_NE(run.text.find("*** can't find Olmund-header in '" + hex_name + "'.\n"),
              std::string::npos)
        << run.text;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(dir.path(hex_name)), no_hex_file);
}

INSTANTIATE_TEST_SUITE_P(Rows, NamesAsTyped, testing::ValuesIn(NAME_CASES), rows::ByName());

// The rows stage the best fits of code page 1252: the Wine runner sets it
// (cmake/run-under-wine).
TEST(NamesAsTypedSetting, RunsUnderCodePage1252)
{
    EXPECT_EQ(GetACP(), 1252U);
}

} // namespace
