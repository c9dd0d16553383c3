// A socket as standard input and output, as inetd or socat start a filter: the system opens no
// name of a socket again, so the program reads and writes the descriptors it was given.
#include "driver/conversion_state.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

struct SocketRun {
    std::string received; // what came back through the socket
    std::string errors;   // standard error
    int status = -1;
};

// Starts the program with `arguments`, standard input and output `socket_end`, standard error
// `error_end` and SOURCE_DATE_EPOCH 0. Returns the child's process id, or -1.
pid_t start_on_socket(const std::vector<std::string>& arguments, int socket_end, int error_end)
{
    std::vector<std::string> words = program_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv(words.size() + 1, nullptr); // ending in the null that execv wants
    std::ranges::transform(words, argv.begin(), [](std::string& word) { return word.data(); });
    const pid_t child = fork();
    if (child == 0) {
        dup2(socket_end, STDIN_FILENO);
        dup2(socket_end, STDOUT_FILENO);
        dup2(error_end, STDERR_FILENO);
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Sends what one send takes of `input` past `sent` through `socket`, and ends the sending side
// after the last byte or a failure. A run that stopped reading must fail the test, not end it
// with SIGPIPE.
void send_once(int socket, const std::string& input, std::size_t& sent)
{
    const ssize_t put = send(socket, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (put > 0) sent += static_cast<std::size_t>(put);
    if (put < 0 || sent == input.size()) shutdown(socket, SHUT_WR);
}

// Appends what one read of `fd` gives to `into`. Returns false at its end or on a failure.
bool read_once_into(int fd, std::string& into)
{
    char block[65536];
    const ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) return false;
    into.append(block, static_cast<std::size_t>(got));
    return true;
}

// Starts the program with `arguments`, standard input and output both one end of a socket pair,
// standard error a pipe and SOURCE_DATE_EPOCH 0; sends `input` through the other end, ends the
// sending side, and reads everything back until the program closes its end.
SocketRun run_on_socket(const std::vector<std::string>& arguments, const std::string& input)
{
    SocketRun run;
    int ends[2];
    int error_pipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 ||
        pipe2(error_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no socket pair or pipe: " << errno;
        return run;
    }
    const pid_t child = start_on_socket(arguments, ends[1], error_pipe[1]);
    close(ends[1]);
    close(error_pipe[1]);
    // Sends and receives at once: a decoder writes while it reads.
    std::size_t sent = 0;
    if (input.empty()) shutdown(ends[0], SHUT_WR);
    bool receiving = true;
    bool reading_errors = true;
    while (receiving || reading_errors) {
        pollfd watch[2] = {
            {ends[0], static_cast<short>(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0},
            {error_pipe[0], POLLIN, 0}};
        if (!receiving) watch[0].fd = -1;
        if (!reading_errors) watch[1].fd = -1;
        if (poll(watch, 2, 60000) <= 0) break;
        if ((watch[0].revents & POLLOUT) != 0) send_once(ends[0], input, sent);
        if ((watch[0].revents & (POLLIN | POLLHUP)) != 0)
            receiving = read_once_into(ends[0], run.received);
        if ((watch[1].revents & (POLLIN | POLLHUP)) != 0)
            reading_errors = read_once_into(error_pipe[0], run.errors);
    }
    close(ends[0]);
    close(error_pipe[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

const std::string& socket_image()
{
    static const std::string image = seeded_bytes(100000 + 5, 81);
    return image;
}

// The hex file of socket_image() as the program writes it from standard input by `in_name`, at time
// 0.
std::string hex_file_of_image(const char* in_name)
{
    state.comment_time = 0;
    std::string hex_file = encode_in_memory(socket_image(), in_name).output;
    state.comment_time.reset();
    return hex_file;
}

// Row: name, the input's and the output's names.
struct SocketCase {
    const char* name;
    const char* in_name;
    const char* out_name;
};

const SocketCase SOCKET_CASES[] = {
    {"DevStdin", "/dev/stdin", "/dev/stdout"},
    {"DevFd0", "/dev/fd/0", "/dev/fd/1"},
    {"ProcSelfFd0", "/proc/self/fd/0", "/proc/self/fd/1"},
};

class Socket : public testing::TestWithParam<SocketCase> {};

TEST_P(Socket, IsEncodedAsAPipeIs)
{
    const SocketCase& c = GetParam();
    const SocketRun run = run_on_socket({"-p", c.in_name, c.out_name}, socket_image());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.received == hex_file_of_image(c.in_name)) << run.received.substr(0, 200);
}

TEST_P(Socket, IsDecodedAsAPipeIs)
{
    const SocketCase& c = GetParam();
    const SocketRun run = run_on_socket({"-h", c.in_name, c.out_name}, hex_file_of_image("x"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.received == socket_image()) << run.received.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Rows, Socket, testing::ValuesIn(SOCKET_CASES), rows::ByName());

// A fault's message goes back the same way, after the bytes decoded before it.
TEST(SocketFault, MessageFollowsTheDecodedBytes)
{
    const SocketRun run =
        run_on_socket({"-h", "/dev/stdin", "/dev/stdout"}, "-w:0x00000:0x2\nABCD 00\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.received, "\xAB\xCD*** checksum-error 0x178 : 0x 0 in 'ABCD 00\n'\n");
}

} // namespace
