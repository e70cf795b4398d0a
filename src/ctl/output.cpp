/*
 * Prints text or JSON lines and keeps the progress bars beneath them by erasing and redrawing.
 * Each line goes through write(), which takes the bars off the screen, prints and puts them back;
 * progress() and endBar() update one bar and redraw the whole block. m_drawn ties the two halves
 * together: drawBars() counts the lines it puts out and clearBars() moves up by that count.
 * Nothing here locks this state, so calls must not overlap between threads.
 */
#include "ctl/output.h"

#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vorel::ctl {

namespace {
// The bars are drawn again at most this often (each printer's last step always).
constexpr int kDrawEveryMs = 100;
constexpr int kDefaultWidth = 80;
} // namespace

Output::Output(bool json, bool quiet, bool verbose, bool bars)
    : m_json(json), m_quiet(quiet), m_verbose(verbose), m_bars(bars && !json && !quiet)
{
}

int Output::terminalWidth()
{
#ifdef Q_OS_UNIX
    winsize size{};
    // The call fails when standard output is no terminal; that, or a width of 20 columns or less,
    // leads to the default.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
#endif
    return kDefaultWidth;
}

void Output::write(std::FILE* stream, const QString& line)
{
    clearBars();
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
    drawBars();
}

void Output::result(const QString& line)
{
    if (!m_json && !m_quiet)
        write(stdout, line);
}

void Output::object(const QJsonObject& object)
{
    if (m_json)
        write(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void Output::error(const QString& line)
{
    write(stderr, line);
}

void Output::note(const QString& line)
{
    if (m_verbose)
        write(stderr, line);
}

int Output::addBar(const QString& label)
{
    // Bars are never removed, so the index stays valid as the slot; nothing is drawn until
    // progress() marks the bar started.
    m_barList.append(Bar{label, {}, 0, 0, {}, false});
    return int(m_barList.size()) - 1;
}

void Output::progress(int slot, const QString& file, qint64 done, qint64 total)
{
    if (!m_bars || slot < 0 || slot >= m_barList.size())
        return;
    Bar& bar = m_barList[slot];
    const bool finished = done >= total;
    bar.file = file;
    bar.done = done;
    bar.total = total;
    bar.started = true;
    // The state is stored before this return, so the next draw, whichever bar causes it, shows the
    // skipped step.
    if (!finished && m_lastDraw.isValid() && m_lastDraw.elapsed() < kDrawEveryMs)
        return;
    clearBars();
    drawBars();
}

void Output::endBar(int slot, const QString& end)
{
    if (!m_bars || slot < 0 || slot >= m_barList.size() || !m_barList[slot].started)
        return;
    m_barList[slot].end = end;
    clearBars();
    drawBars();
}

QString Output::barLine(const Bar& bar) const
{
    const int percent = bar.total > 0 ? int(bar.done * 100 / bar.total) : 0;
    const QString head = bar.label + QLatin1Char(' ') + bar.file + QLatin1Char(' ');
    const QString tail = QStringLiteral(" %1% %2/%3 KiB")
                             .arg(percent, 3)
                             .arg((bar.done + 1023) / 1024)
                             .arg((bar.total + 1023) / 1024) +
                         (bar.end.isEmpty() ? QString() : QLatin1Char(' ') + bar.end);
    // One column stays free and two go to the brackets: 80 columns, a head of 12 and a tail of 13
    // leave 52, of which 1024 of 2048 bytes fill 26.
    const int width = qMax(10, terminalWidth() - 1 - int(head.size() + tail.size()) - 2);
    const int filled = bar.total > 0 ? int(qint64(width) * bar.done / bar.total) : 0;
    return head + QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
           QString(width - filled, QLatin1Char('-')) + QLatin1Char(']') + tail;
}

void Output::clearBars()
{
    if (m_drawn == 0)
        return;
    // Up to the first bar, and everything from there to the end of the screen cleared.
    const QByteArray up = "\r\x1b[" + QByteArray::number(m_drawn) + "A\x1b[J";
    std::fwrite(up.constData(), 1, std::size_t(up.size()), stdout);
    // Out before a line goes to standard error, which shares the terminal.
    std::fflush(stdout);
    m_drawn = 0;
}

void Output::drawBars()
{
    if (!m_bars)
        return;
    QByteArray text;
    for (const Bar& bar : m_barList) {
        if (!bar.started)
            continue;
        text += barLine(bar).toLocal8Bit() + '\n';
        // Adds to the count, so clearBars() must have set it to zero first.
        ++m_drawn;
    }
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fflush(stdout);
    m_lastDraw.start();
}

} // namespace vorel::ctl
