// Vorel's start-up against a Qt Widgets hello world (vorel-startuphello), measured side by
// side in one run: the two programs are started in turn, in interleaved pairs (the order
// alternating), so that a machine busy with other work slows both alike. Each is started with
// the probe (libvorel-startupprobe.so) preloaded, which reports when the first window was
// shown and painted and when the event loop was next idle; Vorel's start-up notice is
// answered with OK as soon as it is painted. Vorel lists one port, a simulated printer.
//
// Printed: the median of each time, and the ratios
//   to the notice   Vorel's notice painted / the hello world's window painted  (goal <= 1.25)
//   to the window   Vorel's window usable  / the hello world's window usable   (goal <= 1.5)
// It exits non-zero when a ratio misses its goal. Without a display (no DISPLAY, no
// QT_QPA_PLATFORM) it starts an Xvfb of its own.
//   vorel-startupbench [PAIRS [PROGRAM]]   (default 12 pairs, after one pair not counted that
//                                          warms up; PROGRAM another build of vorel to judge)

#include "sim/simprinter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kNoticeGoal = 1.25;
constexpr double kWindowGoal = 1.5;
constexpr int kRunTimeoutMs = 30000;
constexpr int kProbeFd = 3;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& set)
{
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!set.count(entry.substr(0, entry.find('='))))
            out.push_back(entry);
    }
    for (const auto& [name, value] : set)
        out.push_back(name + "=" + value);
    return out;
}

// Starts argv[0] with `childFd` as its descriptor `parentFd`; its standard error goes to
// `errorFile` (none: nowhere).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int childFd,
            int parentFd, const std::string& errorFile = "/dev/null")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childFd, parentFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Reads the probe's lines until the program ends (or the time runs out); what the program
// wrote to its standard error goes to `errorFile`.
std::map<std::string, double> runOnce(const std::string& program,
                                      std::map<std::string, std::string> env,
                                      const std::string& errorFile)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    env["VOREL_STARTUP_FD"] = std::to_string(kProbeFd);
    env["VOREL_STARTUP_T0_NS"] = std::to_string(monotonicNs());
    const pid_t pid = spawn({program}, environmentWith(env), fds[1], kProbeFd, errorFile);
    close(fds[1]);
    std::string text;
    const long long deadline = monotonicNs() + kRunTimeoutMs * 1000000LL;
    for (;;) {
        const long long left = (deadline - monotonicNs()) / 1000000;
        pollfd p{fds[0], POLLIN, 0};
        if (pid < 0 || left <= 0 || poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL); // ended already, unless it hung
        waitpid(pid, nullptr, 0);
    }
    std::map<std::string, double> times;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            times[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return times;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An Xvfb of the benchmark's own; its display, or nothing.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        constexpr int kDisplayFd = 5;
        pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp",
                     "-screen", "0", "1280x1024x24"},
                    environmentWith({}), fds[1], kDisplayFd);
        close(fds[1]);
        char buffer[32] = {};
        pollfd p{fds[0], POLLIN, 0};
        const ssize_t n = pid > 0 && poll(&p, 1, 10000) > 0 ? read(fds[0], buffer, 31) : -1;
        close(fds[0]);
        if (n <= 0)
            return false;
        display = ":" + std::string(buffer, size_t(n - (buffer[n - 1] == '\n' ? 1 : 0)));
        return true;
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;

    std::map<std::string, std::string> env;
    env["LD_PRELOAD"] = VOREL_STARTUP_PROBE;
    // Without a session bus Qt's D-Bus thread would start one (dbus-launch) in each run: a
    // fork of the whole program, timed by luck. A desktop has one; here none is found at once.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/vorel-startupbench-bus";
    Xvfb xvfb;
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        if (!xvfb.start()) {
            std::fprintf(stderr, "no display, and no Xvfb to start\n");
            return 2;
        }
        env["DISPLAY"] = xvfb.display;
    }
    QTemporaryDir dir;
    vorel::sim::SimPrinter printer(dir.filePath(QStringLiteral("COM1")));
    if (!printer.isOpen()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(printer.errorString()));
        return 2;
    }
    env["VOREL_PORTS"] = "1=" + printer.linkPath().toStdString();

    struct Program {
        const char* name;
        std::string path;
        std::vector<std::map<std::string, double>> runs;
    };
    Program hello{"hello world", VOREL_STARTUP_HELLO, {}};
    Program vorel{"vorel", argc > 2 ? argv[2] : VOREL_STARTUP_PROGRAM, {}};
    for (int pair = 0; pair <= pairs; ++pair) {
        // The order alternates; pair 0 warms up and is not counted.
        Program* order[2] = {&hello, &vorel};
        if (pair % 2)
            std::swap(order[0], order[1]);
        for (Program* p : order) {
            const std::string errorFile = dir.filePath(QStringLiteral("stderr")).toStdString();
            auto times = runOnce(p->path, env, errorFile);
            if (!times.count("usable") || (p == &vorel && !times.count("notice"))) {
                std::fprintf(stderr, "%s did not report its start-up (%zu times); it said:\n",
                             p->name, times.size());
                if (FILE* said = std::fopen(errorFile.c_str(), "r")) {
                    char line[512];
                    while (std::fgets(line, sizeof line, said) != nullptr)
                        std::fprintf(stderr, "  %s", line);
                    std::fclose(said);
                }
                return 2;
            }
            if (pair > 0)
                p->runs.push_back(times);
        }
    }

    auto medianOf = [](const Program& p, const char* what) {
        std::vector<double> v;
        for (const auto& run : p.runs)
            v.push_back(run.at(what));
        return median(v);
    };
    const double helloWindow = medianOf(hello, "window");
    const double helloUsable = medianOf(hello, "usable");
    const double notice = medianOf(vorel, "notice");
    const double window = medianOf(vorel, "window");
    const double usable = medianOf(vorel, "usable");
    std::printf("start-up, median of %d interleaved pairs (ms):\n", pairs);
    std::printf("  hello world: window %.1f, usable %.1f\n", helloWindow, helloUsable);
    std::printf("  vorel:       notice %.1f, window %.1f, usable %.1f\n", notice, window, usable);
    const double noticeRatio = notice / helloWindow;
    const double windowRatio = usable / helloUsable;
    const bool ok = noticeRatio <= kNoticeGoal && windowRatio <= kWindowGoal;
    std::printf("  to the notice: %.2f x the hello world (goal <= %.2f)%s\n", noticeRatio,
                kNoticeGoal, noticeRatio <= kNoticeGoal ? "" : "  MISSED");
    std::printf("  to the window: %.2f x the hello world (goal <= %.2f)%s\n", windowRatio,
                kWindowGoal, windowRatio <= kWindowGoal ? "" : "  MISSED");
    return ok ? 0 : 1;
}
