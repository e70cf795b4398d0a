/*
 * Turns termination signals into a call from the event loop, and filters Qt's messages while the
 * application object is made. A signal's number travels from onQuitSignal through g_pipe to the
 * notifier, whose onSignal calls m_quit. Separately, checkForDisplay installs a message handler
 * that noDisplayCheckDone must take out again, replaying what was held back.
 */
#include "app/quitsignals.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorel {

namespace {

#ifdef Q_OS_UNIX
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};
int g_pipe[2] = {-1, -1};

// Does no more than write(), which is allowed inside a signal handler, and restores errno because
// the interrupted code may be about to read it.
extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
#endif

QtMessageHandler g_previous = nullptr;
// The platform's messages held back while the application object is made.
QList<std::pair<QtMsgType, QString>>& heldBack()
{
    static QList<std::pair<QtMsgType, QString>> messages;
    return messages;
}

void duringStartOfQt(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The platform plugin found no window system to talk to.
        std::fputs("vorel: no display to open the window on (DISPLAY and WAYLAND_DISPLAY name "
                   "none that answers); start it from a desktop session\n",
                   stderr);
        // Returning from a fatal message would let Qt abort the process.
        std::_Exit(1);
    }
    const QByteArray category(context.category != nullptr ? context.category : "");
    if (category.startsWith("qt.qpa")) {
        // Said only when the window system does answer after all.
        heldBack().append({type, text});
        return;
    }
    if (g_previous != nullptr)
        g_previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), m_quit(std::move(quit))
{
#ifdef Q_OS_UNIX
    // The pipe outlives this object and a later instance reuses it. If it cannot be made, the
    // signals keep the handling they had. Being non-blocking, it can neither stall the handler
    // when full nor the reader when empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::onSignal);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
#endif
}

QuitOnSignals::~QuitOnSignals()
{
#ifdef Q_OS_UNIX
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
#endif
}

void QuitOnSignals::onSignal()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    int signal = 0;
    // Empties the pipe, so signals that came close together make one call with the last number: 1
    // followed by 15 calls m_quit(15).
    while (::read(g_pipe[0], &byte, 1) == 1)
        signal = byte;
    if (signal != 0 && m_quit)
        m_quit(signal);
#endif
}

void checkForDisplay()
{
    g_previous = qInstallMessageHandler(duringStartOfQt);
}

void noDisplayCheckDone()
{
    // The earlier handler goes back first; otherwise the replayed messages would be held back
    // again.
    qInstallMessageHandler(g_previous);
    const auto held = std::exchange(heldBack(), {});
    for (const auto& [type, text] : held)
        qt_message_output(type, QMessageLogContext(), text);
}

} // namespace vorel
