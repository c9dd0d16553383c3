// Runs the command line in TARVIK_CONSOLE_COMMAND with the console as its standard output and
// standard error, and ends with its exit status: for a test that starts this in a console of its
// own (a pseudoconsole) to see what a program shows there. The console's own handle is opened
// here because a program started in a pseudoconsole under Wine does not get it as standard
// output. With TARVIK_CONSOLE_STANDARD_OUTPUT set, the existing file it names is standard output
// instead, opened for appending, and only standard error is the console.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>

int main()
{
    wchar_t command[32768];
    if (GetEnvironmentVariableW(L"TARVIK_CONSOLE_COMMAND", command, 32768) == 0) return 125;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return 125;
    HANDLE output = console;
    wchar_t output_name[32768];
    if (GetEnvironmentVariableW(L"TARVIK_CONSOLE_STANDARD_OUTPUT", output_name, 32768) != 0) {
        output = CreateFileW(output_name, FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
        if (output == INVALID_HANDLE_VALUE) return 125;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = console;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &child) == 0)
        return 125;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
