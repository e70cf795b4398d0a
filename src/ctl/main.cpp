// vorelctl: the printer tool without a window, for scripts, remote shells and many printers
// at once. Every command works on all its printers side by side, each on a thread of its own.

#include "ctl/output.h"
#include "ctl/printercontext.h"
#include "ctl/printerjob.h"
#include "ctl/search.h"

#include "link/linkconstants.h"
#include "link/linkstate.h"
#include "link/portlist.h"
#include "platform/files.h"
#include "printer/consoletext.h"
#include "printer/uploadframes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

using namespace vorel;
using namespace vorel::ctl;

namespace {

// The statuses promised at the end of kUsage; scripts depend on them, so the two must change
// together.
constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoPrinter = 3;

// Printed as it stands by --help. The options in parse() are declared without descriptions, so an
// option added there has to be described here by hand.
const char kUsage[] =
    "Usage: vorelctl COMMAND [OPTION]... [ARGUMENT]...\n"
    "Drive FGL ticket printers on serial lines, all given printers at once.\n"
    "\n"
    "Commands:\n"
    "  ports                     list the serial ports and why one cannot be used\n"
    "  find                      find every printer on every port, and its settings\n"
    "  info                      serial number, firmware and free memory\n"
    "  send TEXT | --file F      send FGL text (# comments removed); print the answer\n"
    "  upload FILE...            upload TrueType fonts (.ttf) and PCX logos (.pcx)\n"
    "  delete fonts|logos|all    delete user fonts, user logos or the whole user memory\n"
    "  watch                     print the printers' status reports until interrupted\n"
    "\n"
    "Options:\n"
    "      --port COMn           work with this port (repeatable; default: every printer\n"
    "                            found)\n"
    "      --baud N              the line's rate (default: found as the autodetection does)\n"
    "      --parity N|O|E|M|S    parity (default N)\n"
    "      --data-bits 5|6|7|8   data bits (default 8)\n"
    "      --stop-bits 1|1.5|2   stop bits (default 1)\n"
    "      --timeout MS          how long an answer is awaited (default 2000)\n"
    "      --json                one JSON object a line: a printer's result, or a report\n"
    "      --file F              send: the text to send is the file's\n"
    "      --repeat N            send: the printer prints it N times\n"
    "      --yes                 delete: do not ask\n"
    "  -q, --quiet               print errors only\n"
    "  -v, --verbose             print every line of the printers' logs on standard error\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 every printer did it; 1 some printer failed; 2 wrong usage or bad\n"
    "input; 3 no printer found.\n";

// Returns the exit status so that parse() can report and leave in one statement.
int usageError(const QString& message)
{
    QTextStream err(stderr);
    err << "vorelctl: " << message << "\n"
        << "Try 'vorelctl --help' for more information.\n";
    return kExitUsage;
}

// The stop asked for by Ctrl+C or SIGTERM, seen by the main thread's event loop.
class Interrupts {
public:
    Interrupts();
    bool requested() const { return m_requested; }
    // Empty until main() has made every printer's job. A stop that comes earlier only sets the
    // flag, which the search is given to ask for and which main() checks again before it starts
    // the jobs.
    std::function<void()> onInterrupt;

    void raise()
    {
        // Only the first stop acts; a second Ctrl+C while the printers are winding up changes
        // nothing. This runs from the main thread's event loop on both platforms, never inside a
        // signal handler.
        if (m_requested)
            return;
        m_requested = true;
        if (onInterrupt)
            onInterrupt();
    }

private:
    bool m_requested = false;
#ifdef Q_OS_UNIX
    std::unique_ptr<QSocketNotifier> m_notifier;
#endif
};

#ifdef Q_OS_UNIX
// Global because a signal handler is given no object to work on.
int g_signalPipe[2] = {-1, -1}; // written by the signal handler, read by the main thread

// A signal may arrive in the middle of any code, so the handler does no more than write(), which
// is allowed there; Qt calls and allocation are not. The byte's value means nothing. The result is
// dropped because a write that fails on a full pipe loses nothing: the bytes already waiting will
// wake the notifier.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

Interrupts::Interrupts()
{
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the loop that
    // empties it must end instead of waiting for more. Without a pipe no handler is installed, and
    // the signals keep the action they had.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char bytes[16];
        // The pipe is emptied, since a byte left in it would wake the notifier again at once.
        // Several signals close together thus end in one raise().
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        raise();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR. The
    // stop itself comes by way of the pipe, so nothing relies on a call being broken off.
    action.sa_flags = SA_RESTART;
    // The handlers come last, once the pipe and its reader are ready. SIGHUP is among them, so
    // closing the terminal stops the printers in the same way as Ctrl+C.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
#else
Interrupts* g_interrupts = nullptr;

BOOL WINAPI onConsoleControl(DWORD)
{
    // Windows calls this on a thread of its own, so raise() is queued to the thread of the
    // application object instead of being called here. Returning TRUE tells Windows that the event
    // is handled; for Ctrl+C the default handler would end the process at once.
    if (g_interrupts != nullptr)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { g_interrupts->raise(); }, Qt::QueuedConnection);
    return TRUE;
}

Interrupts::Interrupts()
{
    // Set before the handler is registered, so that the first event already finds the object.
    g_interrupts = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
#endif

bool isTerminal(std::FILE* stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(fileno(stream)) != 0;
#endif
}

// The progress bars move the cursor with the terminal's escape sequences; a Windows console
// takes them once asked to.
bool terminalTakesEscapes()
{
#ifdef Q_OS_WIN
    // GetConsoleMode fails when the output is not a console, and the answer is then no. The new
    // flag is added to the mode read, which keeps the console's other settings.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) != 0 &&
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return true;
#endif
}

// "COM3", "com3" or "3".
// The one of `values` that the link's settings spell as `text` ("E" for even parity, "1.5"
// for one and a half stop bits).
template <typename T>
std::optional<T> spelledAs(const QString& text, std::initializer_list<T> values,
                           QString (*spell)(T))
{
    // The comparison is exact, upper and lower case included. A caller that wants to be lenient
    // changes the text first, as parse() does for parity: "e" becomes "E" before it gets here.
    for (const T value : values)
        if (spell(value) == text)
            return value;
    return std::nullopt;
}

int portNumberOf(const QString& text)
{
    // Zero stands for "not a port", since numbers start at 1. "com3" and "3" give 3; "COM" alone
    // leaves no digits, the conversion fails, and the result is 0, as it is for "COM0" and for a
    // number above the highest.
    QString digits = text;
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        digits = digits.mid(3);
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= link::kHighestPortNumber ? n : 0;
}

struct Options {
    Command command = Command::Info;
    QList<int> ports;
    LineSettings line;
    // Kept apart from the rate because `line` holds a rate even when none was given. main() needs
    // to know which it was to decide whether to search.
    bool baudGiven = false;
    int timeoutMs = link::kDefaultTimeoutMs;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool yes = false;
    QString text;
    int repeat = 1;
    QList<UploadFile> files;
    DeleteWhat what = DeleteWhat::Fonts;
};

// Reads the command line into `options`; an exit status when the program ends here.
std::optional<int> parse(const QStringList& arguments, Options& options)
{
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), {}, QStringLiteral("COMn"));
    const QCommandLineOption baud(QStringLiteral("baud"), {}, QStringLiteral("N"));
    const QCommandLineOption parity(QStringLiteral("parity"), {}, QStringLiteral("P"));
    const QCommandLineOption dataBits(QStringLiteral("data-bits"), {}, QStringLiteral("N"));
    const QCommandLineOption stopBits(QStringLiteral("stop-bits"), {}, QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("MS"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption file(QStringLiteral("file"), {}, QStringLiteral("F"));
    const QCommandLineOption repeat(QStringLiteral("repeat"), {}, QStringLiteral("N"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, baud, parity, dataBits, stopBits, timeout, json, file, repeat, yes,
                       quiet, verbose, help, version});
    // parse() only reports what is wrong, where process() would print its own text and exit. Here
    // the message, the help and the status stay in the program's own hands.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Looked at before the command, so that "vorelctl --help" works with no command at all.
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (parser.isSet(version)) {
        std::printf("vorelctl (Vorel) %s\n", VORELCTL_VERSION);
        return kExitOk;
    }
    QStringList words = parser.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString command = words.takeFirst();
    static const QMap<QString, Command> commands{
        {QStringLiteral("ports"), Command::Ports},   {QStringLiteral("find"), Command::Find},
        {QStringLiteral("info"), Command::Info},     {QStringLiteral("send"), Command::Send},
        {QStringLiteral("upload"), Command::Upload}, {QStringLiteral("delete"), Command::Delete},
        {QStringLiteral("watch"), Command::Watch}};
    // Tested first because value() gives a default-made Command for a word that is not in the map,
    // and a misspelt command would then run as some other one.
    if (!commands.contains(command))
        return usageError(QStringLiteral("unknown command '%1'").arg(command));
    options.command = commands.value(command);

    for (const QString& value : parser.values(port)) {
        const int n = portNumberOf(value);
        if (n == 0)
            return usageError(QStringLiteral("invalid port '%1'").arg(value));
        // A port named twice, as in "--port COM3 --port 3", is kept once; otherwise two jobs could
        // be made for the same serial line.
        if (!options.ports.contains(n))
            options.ports << n;
    }
    bool ok = true;
    if (parser.isSet(baud)) {
        options.line.baudRate = parser.value(baud).toInt(&ok);
        if (!ok || options.line.baudRate <= 0)
            return usageError(QStringLiteral("invalid baud rate '%1'").arg(parser.value(baud)));
        options.baudGiven = true;
    }
    if (parser.isSet(parity)) {
        const auto chosen =
            spelledAs(parser.value(parity).toUpper(),
                      {SerialDevice::NoParity, SerialDevice::OddParity, SerialDevice::EvenParity,
                       SerialDevice::MarkParity, SerialDevice::SpaceParity},
                      parityText);
        if (!chosen)
            return usageError(QStringLiteral("invalid parity '%1'").arg(parser.value(parity)));
        options.line.parity = *chosen;
    }
    if (parser.isSet(dataBits)) {
        const int bits = parser.value(dataBits).toInt(&ok);
        // The range is checked before the cast, which takes the number itself as the enumerator's
        // value.
        if (!ok || bits < 5 || bits > 8)
            return usageError(QStringLiteral("invalid data bits '%1'").arg(parser.value(dataBits)));
        options.line.dataBits = static_cast<SerialDevice::DataBits>(bits);
    }
    if (parser.isSet(stopBits)) {
        const auto chosen =
            spelledAs(parser.value(stopBits),
                      {SerialDevice::OneStop, SerialDevice::OneAndHalfStop, SerialDevice::TwoStop},
                      stopBitsText);
        if (!chosen)
            return usageError(QStringLiteral("invalid stop bits '%1'").arg(parser.value(stopBits)));
        options.line.stopBits = *chosen;
    }
    if (parser.isSet(timeout)) {
        options.timeoutMs = parser.value(timeout).toInt(&ok);
        // Converting to a number is not enough: the text must also pass isTimeoutText(), and zero
        // is refused here.
        if (!ok || !isTimeoutText(parser.value(timeout)) || options.timeoutMs <= 0)
            return usageError(QStringLiteral("invalid timeout '%1' (1 to %2 ms)")
                                  .arg(parser.value(timeout))
                                  .arg(link::kMaxTimeoutMs));
    }
    options.json = parser.isSet(json);
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    options.yes = parser.isSet(yes);

    const bool sending = options.command == Command::Send;
    // An option the command would not use is an error, not something silently passed over. isSet()
    // is asked rather than the value, since a repeat count left at its default of 1 looks the same
    // as "--repeat 1".
    if (!sending && (parser.isSet(file) || parser.isSet(repeat)))
        return usageError(QStringLiteral("--file and --repeat go with send only"));
    if (options.command != Command::Delete && options.yes)
        return usageError(QStringLiteral("--yes goes with delete only"));

    switch (options.command) {
    case Command::Ports:
    case Command::Find:
    case Command::Info:
    case Command::Watch:
        if (!words.isEmpty())
            return usageError(QStringLiteral("unexpected argument '%1'").arg(words.first()));
        break;
    case Command::Send:
        if (parser.isSet(file)) {
            if (!words.isEmpty())
                return usageError(QStringLiteral("send takes TEXT or --file, not both"));
            QFile in(parser.value(file));
            // Opened first, then checked: a pipe or a device put at the name is not read.
            if (!openRegularFile(in, QFile::encodeName(in.fileName()))) {
                QTextStream(stderr) << "vorelctl: cannot read '" << in.fileName() << "'\n";
                return kExitUsage;
            }
            // One character a byte, as the console's text goes out.
            options.text = QString::fromLatin1(in.readAll());
        } else if (words.size() == 1) {
            options.text = words.first();
        } else {
            return usageError(words.isEmpty() ? QStringLiteral("send needs TEXT or --file F")
                                              : QStringLiteral("send takes one TEXT (quote it)"));
        }
        // Only a test: `options.text` keeps its comments and line ends as they were given. A text
        // made of nothing but comments is turned away here, before any port is opened.
        if (removeComments(withCrLf(options.text)).isEmpty()) {
            QTextStream(stderr) << "vorelctl: nothing to send\n";
            return kExitUsage;
        }
        if (parser.isSet(repeat)) {
            // Both ends of the range are allowed: 1 and 65535 pass, 0 and 65536 do not.
            options.repeat = parser.value(repeat).toInt(&ok);
            if (!ok || options.repeat < 1 || options.repeat > 65535)
                return usageError(QStringLiteral("invalid repeat count '%1' (1 to 65535)")
                                      .arg(parser.value(repeat)));
        }
        break;
    case Command::Upload:
        if (words.isEmpty())
            return usageError(QStringLiteral("upload needs a FILE"));
        // Every file is checked before any printer is looked for, and the first bad one ends the
        // program. A mistyped third name therefore does not leave two files already uploaded.
        for (const QString& word : words) {
            UploadFile upload;
            upload.path = QFile::encodeName(word);
            upload.name = QFileInfo(word).fileName();
            // The first argument selects the kind: true asks for a font's extension, false for a
            // logo's. Once the checks below have passed, `upload.font` being false means a logo.
            const bool font = hasUploadExtension(true, word);
            const bool logo = hasUploadExtension(false, word);
            upload.font = font;
            const QFileInfo info(word);
            // Only the first reason is told, so the order matters: a missing file would also fail
            // the later tests and be called "not a regular file".
            QString wrong;
            if (!font && !logo)
                wrong = QStringLiteral("not a font (.ttf) nor a logo (.pcx)");
            else if (!info.exists())
                wrong = QStringLiteral("no such file");
            else if (!info.isFile())
                wrong = QStringLiteral("not a regular file");
            else if (!info.isReadable())
                wrong = QStringLiteral("not readable");
            else if (info.size() == 0)
                wrong = QStringLiteral("empty");
            if (!wrong.isEmpty()) {
                QTextStream(stderr) << "vorelctl: " << word << ": " << wrong << "\n";
                return kExitUsage;
            }
            options.files << upload;
        }
        break;
    case Command::Delete: {
        static const QMap<QString, DeleteWhat> whats{{QStringLiteral("fonts"), DeleteWhat::Fonts},
                                                     {QStringLiteral("logos"), DeleteWhat::Logos},
                                                     {QStringLiteral("all"), DeleteWhat::All}};
        // Exactly one word is taken: "delete" alone and "delete fonts logos" are both refused. The
        // map is asked first because value() would turn an unknown word into a default choice of
        // what to delete.
        if (words.size() != 1 || !whats.contains(words.first()))
            return usageError(QStringLiteral("delete needs one of fonts, logos, all"));
        options.what = whats.value(words.first());
        break;
    }
    }
    // No status means that the command line is complete and main() goes on.
    return std::nullopt;
}

QString portName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

// The JSON fields every printer's object has.
QJsonObject commonFields(const LinkSettings& link, const QString& device)
{
    QJsonObject o;
    o.insert(QStringLiteral("port"), portName(link.commPort));
    o.insert(QStringLiteral("device"), device);
    o.insert(QStringLiteral("settings"), settingsText(link));
    return o;
}

// Asks on the terminal; true for yes. No port is open meanwhile: Ctrl+C ends the program at
// once, as it ends any program waiting for an answer.
bool confirm(const QString& question)
{
#ifdef Q_OS_UNIX
    // The program's own handler only writes to a pipe that the event loop reads, and no loop runs
    // while fgets() waits. With it in place Ctrl+C would seem to do nothing at the question, so
    // the default action is put back and ours is kept for later.
    struct sigaction ours {};
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, &ours);
#endif
    // The question goes to standard error, so that standard output carries results only, even when
    // it is sent to a file.
    std::fputs((question + QStringLiteral(" [y/N] ")).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    char answer[64] = {};
    // The end of the input gives null and counts as no. Only the first character is looked at:
    // "y", "Y" and "yes" agree, while an empty line or " y" does not.
    const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
#ifdef Q_OS_UNIX
    // From here on Ctrl+C goes through the pipe again, so that a stop during the work reaches the
    // jobs instead of ending the process.
    sigaction(SIGINT, &ours, nullptr);
#endif
    return read && (answer[0] == 'y' || answer[0] == 'Y');
}

// One printer on its own thread, and what the main thread knows of it.
struct Printer {
    LinkSettings link;
    QString device;
    // The printer's progress bar; -1 for every command but upload, which alone adds one.
    int bar = -1;
    std::unique_ptr<PrinterJob> job;
    // Set by the job's finished event, together with `result`. Both are written and read on the
    // main thread only, which is why they have no lock.
    bool finished = false;
    JobResult result;
};

} // namespace

int main(int argc, char* argv[])
{
    // Made before anything else: the arguments are read through it, and the notifier in Interrupts
    // needs the event dispatcher that it sets up.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorelctl"));
    Options options;
    if (const std::optional<int> end = parse(QCoreApplication::arguments(), options))
        return *end;
    // The order of the test matters: the console's mode is changed only when standard output is a
    // terminal, not when it goes to a file or a pipe.
    Output out(options.json, options.quiet, options.verbose,
               isTerminal(stdout) && terminalTakesEscapes());
    // Made before the search, so that Ctrl+C is noticed there too and not only once the printers
    // work.
    Interrupts interrupts;

    // The port every other port takes its numbering and fixed configuration from.
    SerialPort like;
    // The map is filled first, since the candidate ports and every device path below are looked up
    // in it.
    like.portMap().refresh();
    {
        // The window's fixed configuration, applied as its start-up applies it.
        CtlPlatform services;
        CtlView view;
        LineSink sink;
        EventLog log(sink, services);
        // The helpers above are needed for this call only and go at the end of the block; what
        // stays is the configuration in `like`.
        PortList(like, log, services, view).configureComm();
    }

    if (options.command == Command::Ports) {
        const QList<PortReport> reports = reportPorts(like);
        for (const PortReport& r : reports) {
            // --port narrows what is listed. The check for "no serial port found" below looks at
            // the full list, not at what this leaves.
            if (!options.ports.isEmpty() && !options.ports.contains(r.port))
                continue;
            QJsonObject o;
            o.insert(QStringLiteral("port"), portName(r.port));
            o.insert(QStringLiteral("device"), r.device);
            o.insert(QStringLiteral("by_id"), r.byId);
            // An empty reason is the sign of a usable port. The key "why" is there only when
            // "usable" is false.
            o.insert(QStringLiteral("usable"), r.reason.isEmpty());
            if (!r.reason.isEmpty())
                o.insert(QStringLiteral("why"), r.reason);
            out.object(o);
            // Tab-separated for scripts: port, device, then the by-id name if there is one, then
            // the reason if there is one. As either may be absent, the parentheses tell a reason
            // in third place from a by-id name.
            QString line = portName(r.port) + QLatin1Char('\t') + r.device;
            if (!r.byId.isEmpty())
                line += QLatin1Char('\t') + r.byId;
            if (!r.reason.isEmpty())
                line += QStringLiteral("\t(") + r.reason + QLatin1Char(')');
            out.result(line);
        }
        if (reports.isEmpty()) {
            out.error(QStringLiteral("vorelctl: no serial port found"));
            return kExitNoPrinter;
        }
        return kExitOk;
    }

    // A deletion is confirmed before any port is touched.
    if (options.command == Command::Delete && !options.yes && !isTerminal(stdin)) {
        out.error(QStringLiteral("vorelctl: delete asks before it deletes, and there is no "
                                 "terminal to ask on: give --yes"));
        return kExitUsage;
    }

    QList<int> ports = options.ports;
    if (ports.isEmpty())
        ports = candidatePorts(like.portMap());
    if (ports.isEmpty()) {
        out.error(QStringLiteral("vorelctl: no serial port found"));
        return kExitNoPrinter;
    }

    // The printers: found as the autodetection finds them, unless the whole link is given.
    QList<LinkSettings> links;
    bool missedNamed = false; // a port named on the command line had no printer
    // The search is skipped only when both port and rate are given: "info --port 3 --baud 9600"
    // goes straight to work, "info --port 3" tries the search's rates on that port, and "info
    // --baud 9600" tries that one rate on the candidate ports. find always searches, because the
    // search is its result.
    if (options.baudGiven && !options.ports.isEmpty() && options.command != Command::Find) {
        for (const int port : ports) {
            LinkSettings link;
            // The cast assigns only the line's part of the link (rate, parity, data and stop
            // bits); the port is filled in separately.
            static_cast<LineSettings&>(link) = options.line;
            link.commPort = port;
            links << link;
        }
    } else {
        const QList<qint32> rates =
            options.baudGiven ? QList<qint32>{options.line.baudRate} : searchRates();
        // The last argument lets the search ask whether a stop was requested.
        const SearchOutcome found =
            searchPrinters(like, ports, rates, options.line, options.timeoutMs,
                           [&] { return interrupts.requested(); });
        // Checked before `found` is used: an interrupted search may not have reached every port,
        // and a printer it did not get to must not be reported as missing.
        if (interrupts.requested()) {
            out.error(QStringLiteral("vorelctl: interrupted while searching"));
            return kExitSomeFailed;
        }
        // A port named on the command line that holds no printer to work with is a printer
        // that failed; one met by the search over every port is only mentioned.
        const bool named = !options.ports.isEmpty();
        // Reports one port without a usable printer. A named port gets a JSON object, an error
        // line and a mark for the exit status. For the others `always` chooses between an error
        // and a note: without --port, a silent COM4 is only a note, while a COM4 in use is an
        // error line, and neither alters the status.
        const auto missed = [&](int port, const QString& why, bool always) {
            const QString device = like.portMap().devicePath(port);
            if (named) {
                LinkSettings link;
                static_cast<LineSettings&>(link) = options.line;
                link.commPort = port;
                QJsonObject o = commonFields(link, device);
                // No settings were found to work on this port; those in `link` are only what the
                // search was given, so they are not shown as the port's own.
                o.remove(QStringLiteral("settings"));
                o.insert(QStringLiteral("result"), QStringLiteral("error"));
                o.insert(QStringLiteral("error"), why);
                out.object(o);
                missedNamed = true;
            }
            const QString line =
                QStringLiteral("vorelctl: %1 (%2): %3").arg(portName(port), device, why);
            if (always || named)
                out.error(line);
            else
                out.note(line);
        };
        for (const int port : found.inUse) {
            // The holder may not be found out, and the text then says "another program".
            const QString holder = holderOf(like.portMap().devicePath(port));
            missed(port,
                   QStringLiteral("in use by ") +
                       (holder.isEmpty() ? QStringLiteral("another program") : holder),
                   true);
        }
        for (const int port : found.silent)
            missed(port, QStringLiteral("no printer answered"), false);
        links = found.found;
        if (options.command == Command::Find) {
            for (const LinkSettings& link : links) {
                const QString device = like.portMap().devicePath(link.commPort);
                QJsonObject o = commonFields(link, device);
                o.insert(QStringLiteral("result"), QStringLiteral("ok"));
                out.object(o);
                out.result(portName(link.commPort) + QLatin1Char('\t') + device +
                           QLatin1Char('\t') + settingsText(link));
            }
        }
        // Reached after the misses above are reported. A named port without a printer thus ends
        // with 3 when no other printer was found, but with 1 when the command goes on with the
        // others, by way of `missedNamed`.
        if (links.isEmpty()) {
            out.error(QStringLiteral("vorelctl: no printer found"));
            return kExitNoPrinter;
        }
        if (options.command == Command::Find)
            return missedNamed ? kExitSomeFailed : kExitOk;
    }

    // Asked after the search, so that the question can name the very printers that will lose their
    // data. No job exists yet, and a no ends the program here with nothing sent to delete
    // anything.
    if (options.command == Command::Delete && !options.yes) {
        QStringList names;
        for (const LinkSettings& link : links)
            names << portName(link.commPort);
        static const QMap<DeleteWhat, QString> what{
            {DeleteWhat::Fonts, QStringLiteral("all user fonts")},
            {DeleteWhat::Logos, QStringLiteral("all user logos")},
            {DeleteWhat::All, QStringLiteral("the whole user memory")}};
        if (!confirm(QStringLiteral("Delete %1 on %2?")
                         .arg(what.value(options.what), names.join(QLatin1String(", "))))) {
            out.error(QStringLiteral("vorelctl: nothing deleted"));
            return kExitUsage;
        }
    }

    // Made once here, before any printer's thread reads them: the repeat count's pattern and
    // the program's folder.
    (void)repeatCountOf(QStringLiteral("1"));
    const QString programFolder = QCoreApplication::applicationDirPath();

    // Each Printer has its own allocation, so its address stays the same while the vector grows;
    // the events below keep the plain pointer `p`.
    std::vector<std::unique_ptr<Printer>> printers;
    // Jobs that have not yet reported their end. It is counted down on the main thread only, so a
    // plain int is enough.
    int running = 0;
    QObject hub; // the main thread's end of every printer's events
    for (const LinkSettings& link : links) {
        auto printer = std::make_unique<Printer>();
        Printer* p = printer.get();
        p->link = link;
        p->device = like.portMap().devicePath(link.commPort);
        const QString label = portName(link.commPort);
        if (options.command == Command::Upload)
            p->bar = out.addBar(label);
        Job job;
        job.command = options.command;
        job.ports = like.portMap();
        job.link = link;
        job.timeoutMs = options.timeoutMs;
        job.text = options.text;
        job.repeat = options.repeat;
        // Every printer gets the same text, repeat count and files; only the link differs from job
        // to job.
        job.files = options.files;
        job.what = options.what;
        job.programFolder = programFolder;
        const bool watching = options.command == Command::Watch;
        JobEvents events;
        // Each event below only queues a call to `hub`, so the output and the Printer are touched
        // on the main thread alone, one event at a time. The inner function holds its own copy of
        // the line, because it runs after the event has returned, when the reference may no longer
        // be good.
        events.line = [&hub, &out, p, label, watching](const LogLine& line) {
            QMetaObject::invokeMethod(
                &hub,
                [&out, p, label, watching, line] {
                    // Every log line goes out as a note. Only watch goes further, and only with
                    // lines that carry a printer's report: these are its results.
                    out.note(label + QLatin1Char(':') + line.stamped);
                    if (!watching || !line.report)
                        return;
                    QJsonObject o = commonFields(p->link, p->device);
                    o.insert(QStringLiteral("result"), QStringLiteral("ok"));
                    o.insert(QStringLiteral("report"), line.message);
                    // The bytes in hexadecimal with spaces between them, so that control
                    // characters survive: the bytes 17 and 18 become "11 12".
                    o.insert(QStringLiteral("bytes"),
                             QString::fromLatin1(line.reportBytes.toHex(' ')));
                    // The moment the main thread handles the report, taken anew here and not from
                    // the line's own stamp.
                    o.insert(QStringLiteral("time"),
                             QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
                    out.object(o);
                    out.result(label + QLatin1Char(':') + line.stamped);
                },
                Qt::QueuedConnection);
        };
        events.progress = [&hub, &out, p](const QString& file, qint64 done, qint64 total) {
            QMetaObject::invokeMethod(
                &hub, [&out, p, file, done, total] { out.progress(p->bar, file, done, total); },
                Qt::QueuedConnection);
        };
        // Must come once from each job: it fills in the result that the exit status is made from,
        // and counts `running` down.
        events.finished = [&hub, &out, &running, p, label, &options](const JobResult& result) {
            QMetaObject::invokeMethod(
                &hub,
                [&out, &running, p, label, result, &options] {
                    p->finished = true;
                    p->result = result;
                    QJsonObject o = commonFields(p->link, p->device);
                    if (!result.serial.isEmpty())
                        o.insert(QStringLiteral("serial"), result.serial);
                    if (!result.firmware.isEmpty())
                        o.insert(QStringLiteral("firmware"), result.firmware);
                    // A negative number means that the free memory is not known, and the field is
                    // left out. Zero is a real answer, a full memory, and is written.
                    if (result.freeKib >= 0)
                        o.insert(QStringLiteral("free_kib"), double(result.freeKib));
                    o.insert(QStringLiteral("result"),
                             result.ok ? QStringLiteral("ok") : QStringLiteral("error"));
                    QString error = result.error;
                    // A job can fail without a message of its own. The text is filled in so that
                    // neither the JSON "error" nor the error line is empty.
                    if (!result.ok && error.isEmpty())
                        error = QStringLiteral("!! Interrupted");
                    if (!result.ok)
                        o.insert(QStringLiteral("error"), error);
                    if (result.interrupted)
                        o.insert(QStringLiteral("interrupted"), true);
                    // Added last, and insert() replaces a key that is already there: a job's own
                    // field named like one above would take its place.
                    for (auto it = result.fields.begin(); it != result.fields.end(); ++it)
                        o.insert(it.key(), it.value());
                    // Called for every command, with -1 as the bar when there is none, and before
                    // the result's lines are written.
                    out.endBar(p->bar,
                               result.ok ? QStringLiteral("done") : QStringLiteral("FAILED"));
                    out.object(o);
                    const QString head = label + QStringLiteral(" (") + p->device +
                                         QStringLiteral(") ") + settingsText(p->link) +
                                         QStringLiteral(": ");
                    // A watch that ends well prints no summary, since its reports were the results
                    // and went out as they came. A failure is told for every command, watch
                    // included.
                    if (result.ok && options.command != Command::Watch)
                        out.result(head + result.summary);
                    else if (!result.ok)
                        out.error(
                            QStringLiteral("vorelctl: ") + head +
                            (result.interrupted ? QStringLiteral("interrupted: ") : QString()) +
                            error);
                    // The last printer to report ends the event loop, and with it the wait in
                    // main().
                    if (--running == 0)
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        };
        p->job = std::make_unique<PrinterJob>(job, events);
        printers.push_back(std::move(printer));
    }
    // Set only now that every job exists. It does not quit the loop: that still ends when each
    // job's finished event has been counted, so an interrupted printer gets its result written
    // like any other.
    interrupts.onInterrupt = [&printers] {
        for (auto& p : printers)
            p->job->interrupt();
    };
    // An interrupt that came before the printers started stops them at their first step.
    if (interrupts.requested())
        interrupts.onInterrupt();
    // The full count stands before the first job starts, so it reaches zero only with the last
    // printer. It is never zero here, because an empty list of links has already ended the
    // program; with no job, nothing would end the loop below.
    running = int(printers.size());
    for (auto& p : printers)
        p->job->start();
    QCoreApplication::exec();
    // The finished event can be handled while the job's thread is still on its way out. Each is
    // waited for before its result is judged and before `printers` is destroyed.
    for (auto& p : printers)
        p->job->wait();

    bool allOk = !missedNamed;
    // `finished` is asked as well as `ok`, so that a job which never reported counts as failed.
    // One failure is enough: with COM3 done and COM4 failed the status is 1, and so it is when
    // every job went well but a named port had no printer.
    for (const auto& p : printers)
        allOk = allOk && p->finished && p->result.ok;
    return allOk ? kExitOk : kExitSomeFailed;
}
