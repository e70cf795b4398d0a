// The line between the guest's 16550 and a simulated printer, on the host of scripts/vm-test:
// a pseudo-terminal for QEMU's end (LINK, made a symbolic link to it) whose bytes are handed
// on to the printer's device (TARGET), and the printer's bytes back. QEMU's UART sends as
// fast as the host takes its bytes, so a slow line is played by holding QEMU's end: in burst
// mode its output is stopped (TCOOFF) and let go every INTERVAL milliseconds only until the
// first bytes come, so that the UART's FIFO holds bytes between bursts, as it does on a real
// line. The line speed and framing QEMU sets on its end are set on the printer's too.
//
//   vorel-vm-wire LINK TARGET      commands on standard input: "burst INTERVAL", "free"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

long long nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

bool makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Hands everything readable on `from` to `to`; false when `from` has ended.
bool pass(int from, int to)
{
    char buffer[4096];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR && errno != EIO))
        return false;
    for (ssize_t done = 0; got > 0 && done < got;) {
        const ssize_t put = write(to, buffer + done, size_t(got - done));
        if (put > 0) {
            done += put;
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd wait{to, POLLOUT, 0};
            poll(&wait, 1, 10);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vorel-vm-wire LINK TARGET\n");
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const char* slavePath = ptsname(master);
    // Held open here: QEMU's end lives while QEMU opens and closes it, and its flow is set here.
    const int slave = slavePath ? open(slavePath, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    const int target = open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0 || target < 0 || !makeRaw(slave) || !makeRaw(target))
        return 1;
    unlink(argv[1]);
    if (symlink(slavePath, argv[1]) != 0)
        return 1;
    std::printf("wire %s -> %s\n", slavePath, argv[2]);
    std::fflush(stdout);

    int interval = 0; // burst mode's interval; 0: free
    bool held = false;
    long long nextBurst = 0;
    speed_t speed = 0;
    tcflag_t cflag = 0;
    std::string command;
    for (;;) {
        // The speed and framing QEMU has set for the guest's UART go to the printer's end.
        termios t{};
        if (tcgetattr(slave, &t) == 0 && (cfgetospeed(&t) != speed || t.c_cflag != cflag)) {
            speed = cfgetospeed(&t);
            cflag = t.c_cflag;
            termios p{};
            if (tcgetattr(target, &p) == 0) {
                p.c_cflag = cflag;
                cfsetspeed(&p, speed);
                tcsetattr(target, TCSANOW, &p);
            }
        }
        if (interval > 0 && held && nowMs() >= nextBurst) {
            tcflow(slave, TCOON); // let go until the first bytes come
            held = false;
        }
        pollfd fds[3] = {{master, POLLIN, 0}, {target, POLLIN, 0}, {0, POLLIN, 0}};
        const long long left = nextBurst - nowMs();
        const int wait = interval > 0 && held ? int(left < 1 ? 1 : left > 100 ? 100 : left) : 5;
        if (poll(fds, 3, wait) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN) {
            if (interval > 0 && !held) {
                tcflow(slave, TCOOFF);
                held = true;
                nextBurst = nowMs() + interval;
            }
            pass(master, target);
        }
        if ((fds[1].revents & POLLIN) && !pass(target, master))
            return 0;
        if (fds[2].revents & (POLLIN | POLLHUP)) {
            char c = 0;
            if (read(0, &c, 1) <= 0)
                return 0;
            if (c != '\n') {
                command += c;
                continue;
            }
            if (command.rfind("burst ", 0) == 0) {
                interval = std::atoi(command.c_str() + 6);
                held = false;
            } else if (command == "free") {
                interval = 0;
                held = false;
                tcflow(slave, TCOON);
            }
            std::printf("wire: %s\n", command.c_str());
            std::fflush(stdout);
            command.clear();
        }
    }
}
