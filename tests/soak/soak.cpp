// vorel-soak: a scripted operator drives the real window (offscreen) through random operations
// against simulated printers that misbehave at random, and checks after every step that the
// program still holds up. Usage: vorel-soak --seconds N --seed S [--printers K]

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/session.h"
#include "link/linkconstants.h"
#include "printer/uploadframes.h"
#include "sim/simprinter.h"
#include "soak/soakconstants.h"
#include "support/fakeplatform.h"
#include "support/windowfixture.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::soak;

namespace {

// Platform services whose questions also record the answer given, so that the soak knows
// whether the log was cleared on purpose.
class SoakPlatform : public test::FakePlatform {
public:
    bool question(const QString& title, const QString& text) override
    {
        const bool answer = FakePlatform::question(title, text);
        answered.append({title, answer});
        return answer;
    }
    QList<QPair<QString, bool>> answered;
};

// Ticks every 20 ms on the window's thread and keeps the longest gap between two ticks: a
// handler that holds the event loop shows as a long gap (nested event loops keep it ticking).
class Watchdog : public QObject {
public:
    Watchdog()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kWatchdogPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    void arm()
    {
        m_last = m_clock.elapsed();
        m_maxGap = 0;
    }
    qint64 finish()
    {
        tick();
        return m_maxGap;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_maxGap = qMax(m_maxGap, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGap = 0;
};

struct Options {
    int seconds = kDefaultSeconds;
    quint64 seed = 0;
    int printers = kDefaultPrinters;
};

std::optional<Options> parseOptions(const QStringList& args)
{
    Options o;
    bool seedGiven = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return std::nullopt;
        bool ok = false;
        if (a == "--seconds") {
            o.seconds = args[++i].toInt(&ok);
        } else if (a == "--seed") {
            o.seed = args[++i].toULongLong(&ok);
            seedGiven = true;
        } else if (a == "--printers") {
            o.printers = args[++i].toInt(&ok);
            ok = ok && o.printers >= kMinPrinters && o.printers <= kMaxPrinters;
        }
        if (!ok)
            return std::nullopt;
    }
    if (!seedGiven)
        o.seed = QRandomGenerator::system()->generate64();
    return o;
}

const QList<int> kBauds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Size and modification time of every file under a folder, by relative path.
using Snapshot = std::map<QString, QPair<qint64, qint64>>;

class Soak {
public:
    explicit Soak(const Options& options) : m_options(options), m_rng(options.seed) {}

    int run()
    {
        setUp();
        QElapsedTimer clock;
        clock.start();
        const qint64 deadline = qint64(m_options.seconds) * 1000;
        while (clock.elapsed() < deadline) {
            ++m_step;
            step();
            if (m_failures > kMaxReportedFailures)
                break;
        }
        std::printf("soak: seed %llu, %d printers, %lld s\n",
                    static_cast<unsigned long long>(m_options.seed), m_options.printers,
                    static_cast<long long>(clock.elapsed() / 1000));
        std::printf("soak: operations done: %d\n", m_operations);
        for (const auto& [name, count] : m_opCounts)
            std::printf("soak:   %-16s %d\n", qPrintable(name), count);
        std::printf("soak: faults injected: %d\n", m_faults);
        for (const auto& [name, count] : m_faultCounts)
            std::printf("soak:   %-16s %d\n", qPrintable(name), count);
        std::printf("soak: nested actions fired: %d (refused: %d)\n", m_nestedFired,
                    m_nestedRefused);
        std::printf("soak: uploads finished and checked: %d\n", m_uploadsChecked);
        std::printf("soak:   of them read by the printer only after the step: %d\n",
                    m_uploadsReadLate);
        std::printf("soak: uploads finished but cut on the far end (hang-up, or the rest heard "
                    "as noise or dropped after the port closed): %d\n",
                    m_uploadsCut);
        std::printf("soak: uploads failed and checked (an unchanged start, nothing after): %d\n",
                    m_uploadsFailedChecked);
        std::printf("soak: Disconnect clicked while an upload was sent: %d\n",
                    m_disconnectsMidSend);
        std::printf("soak: replugs checked: %d, reconnects made: %d\n", m_replugsChecked,
                    m_reconnectsSeen);
        std::printf("soak: longest event-loop block: %lld ms\n",
                    static_cast<long long>(m_longestBlock));
        std::printf("soak: invariant failures: %d\n", m_failures);
        std::fflush(stdout);
        return m_failures == 0 ? 0 : 1;
    }

private:
    static constexpr int kMaxReportedFailures = 20;

    // ---- random choices
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_rng); }
    template <typename T> const T& oneOf(const QList<T>& list)
    {
        return list[pick(int(list.size()))];
    }

    Session& s() { return m_window->session(); }
    test::WindowDriver win() { return test::WindowDriver(*m_window); }

    // ---- set-up
    void setUp()
    {
        QDir root(m_root.path());
        root.mkpath("links");
        root.mkpath("program");
        root.mkpath("files");
        QStringList ports;
        for (int i = 0; i < m_options.printers; ++i) {
            const QString link = root.filePath(QStringLiteral("links/com%1").arg(i + 1));
            auto printer = std::make_unique<sim::SimPrinter>(link);
            if (!printer->isOpen())
                qFatal("soak: simulated printer: %s", qPrintable(printer->errorString()));
            printer->setBaudRate(oneOf(kBauds));
            ports << QStringLiteral("%1=%2").arg(i + 1).arg(link);
            m_printers.push_back(std::move(printer));
            m_hungUp.push_back(false);
            m_hangUps.push_back(0);
            m_reconnectDue.push_back(false);
        }
        qputenv("VOREL_PORTS", ports.join(',').toLocal8Bit());
        makeFiles();

        m_programFolder = root.filePath("program");
        plantLinks();
        m_appTempExisted = QFileInfo::exists(appTempFolder());
        m_before = snapshot();

        m_window = std::make_unique<MainWindow>(m_platform);
        s().upload.setProgramFolder(m_programFolder);
        m_window->startUp();
        m_window->show();
        setTimeoutByKeys(between(kMinTimeoutMs, kMaxTimeoutMs));
        m_previousLog = s().log.text();

        std::printf("soak: seed %llu, %d printers at",
                    static_cast<unsigned long long>(m_options.seed), m_options.printers);
        for (const auto& p : m_printers)
            std::printf(" %d", p->baudRate());
        std::printf(" bps, %d s\n", m_options.seconds);
        std::fflush(stdout);
    }

    QString filePath(const QString& name) const
    {
        return QDir(m_root.path()).filePath("files/" + name);
    }
    QString appTempFolder() const
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("temp"));
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("soak: cannot write %s", qPrintable(f.fileName()));
    }
    QByteArray randomBytes(int size)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = char(pick(256));
        return b;
    }

    // The files the operator drops or chooses: good ones of several sizes, and bad ones.
    void makeFiles()
    {
        writeFile("small.ttf", randomBytes(between(1, 400)));
        writeFile("mid.ttf", randomBytes(between(1500, 6000)));
        writeFile("big.TTF", randomBytes(between(60000, 200000)));
        writeFile("zero.ttf", QByteArray());
        writeFile("my.font.ttf", randomBytes(300));
        writeFile(QString::fromUtf8("name 'with' \"quotes\" äöü.ttf"), randomBytes(700));
        writeFile("small.pcx", randomBytes(between(1, 400)));
        writeFile("LOGO.PCX", randomBytes(between(20000, 90000)));
        writeFile("wrong.txt", randomBytes(50));
        QDir(m_root.path()).mkpath("files/folder.ttf");
        QFile::link(filePath("nowhere.ttf"), filePath("dangling.pcx"));
        ::mkfifo(QFile::encodeName(filePath("pipe.ttf")).constData(), 0644); // nobody writes
        writeFile("noperm.ttf", randomBytes(80));
        QFile::setPermissions(filePath("noperm.ttf"), QFileDevice::Permissions());
        writeFile("outside.ttf", "a file outside the temp folder");
        QDir(m_root.path()).mkpath("files/elsewhere");
        m_dropFiles = {
            "small.ttf",   "mid.ttf",      "big.TTF",
            "zero.ttf",    "my.font.ttf",  QString::fromUtf8("name 'with' \"quotes\" äöü.ttf"),
            "small.pcx",   "LOGO.PCX",     "wrong.txt",
            "folder.ttf",  "dangling.pcx", "noperm.ttf",
            "missing.ttf", "pipe.ttf"};
    }

    // Every file under the soak's folder, except the printers' links and the working copies.
    Snapshot snapshot() const
    {
        Snapshot snap;
        const QDir root(m_root.path());
        QDirIterator it(root.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString rel = root.relativeFilePath(it.filePath());
            if (rel.startsWith("links/") || rel.startsWith("program/temp/") ||
                rel == "program/temp")
                continue;
            const QFileInfo info(it.filePath());
            if (rel == "links")
                continue;
            // A folder's own time changes with its entries: only files are compared.
            if (info.isSymLink())
                snap[rel] = {-1, 0};
            else if (info.isDir())
                snap[rel] = {-2, 0};
            else
                snap[rel] = {info.size(), info.lastModified().toMSecsSinceEpoch()};
        }
        return snap;
    }

    // ---- answers
    void refillAnswers()
    {
        m_platform.questionAnswers.clear();
        for (int i = 0; i < 6; ++i)
            m_platform.questionAnswers << chance(0.6);
        m_platform.inputAnswers.clear();
        static const QStringList answers = {"2", "1", "0",     "-3",  "2.5", "3.5",  "abc",
                                            "",  "7", "70000", " 4 ", "1e1", "0x10", "-0"};
        for (int i = 0; i < 3; ++i)
            m_platform.inputAnswers << oneOf(answers);
        m_platform.openFileAnswers.clear();
        for (int i = 0; i < 2; ++i)
            m_platform.openFileAnswers << (chance(0.1) ? QString() : filePath(oneOf(m_dropFiles)));
        m_platform.answered.clear();
    }

    // ---- operator gestures
    void setTimeoutByKeys(int ms)
    {
        auto* box = qobject_cast<QLineEdit*>(win().widget(test::Control::Timeout));
        QTest::keyClick(box, Qt::Key_End);
        for (qsizetype i = 0, n = box->text().size() + 1; i < n; ++i)
            QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, QString::number(ms));
    }

    void clickRefreshSystem()
    {
        static const QList<Qt::KeyboardModifiers> mods = {
            Qt::NoModifier,      Qt::ShiftModifier,
            Qt::ControlModifier, Qt::ShiftModifier | Qt::ControlModifier,
            Qt::AltModifier,     Qt::AltModifier | Qt::ShiftModifier};
        static const QList<Qt::MouseButton> buttons = {Qt::LeftButton, Qt::RightButton,
                                                       Qt::MiddleButton};
        auto* b = qobject_cast<QPushButton*>(win().widget(test::Control::RefreshSystem));
        if (!b->isEnabled())
            return;
        const Qt::MouseButton button = oneOf(buttons);
        const Qt::KeyboardModifiers m = oneOf(mods);
        QTest::mousePress(b, button, m);
        QTest::mouseRelease(b, button, m);
    }

    QString randomFgl()
    {
        static const QStringList parts = {"<S1>",
                                          "<RC10,10>",
                                          "<F3>Ticket #5",
                                          "# a comment",
                                          "<p>",
                                          "<q>",
                                          "<SN>",
                                          "<S7>",
                                          "<S2>",
                                          "<DF5>",
                                          "#<DF1> not sent",
                                          "<df10>",
                                          "<RE2>",
                                          "Hello",
                                          "<HW1,1>",
                                          "#",
                                          "<",
                                          ">",
                                          "<PF><ttf3>abc",
                                          "\x1b",
                                          "text # rest",
                                          "<RC0,0><F2>x<p>"};
        QString text;
        const int n = between(1, 5);
        for (int i = 0; i < n; ++i) {
            text += oneOf(parts);
            if (chance(0.6))
                text += '\n';
        }
        return text;
    }

    // ---- faults on the simulated printers
    int slowRate() { return kReadRates[pick(int(std::size(kReadRates)))]; }
    int stallMs() { return between(s().state.commTimeout + 100, kMaxStallMs); }

    // Links where the working copies go: at names the uploads use, one to a file outside the
    // temp folder and one dangling; and now and then temp itself a link to another folder.
    // Each must be replaced or left alone, never written through.
    void plantLinks()
    {
        const QDir temp(QDir(m_programFolder).filePath(QStringLiteral("temp")));
        if (QFileInfo(temp.path()).isSymLink())
            return; // the soak itself writes nothing through that link either
        QDir().mkpath(temp.path());
        const QString toFile = temp.filePath("small.ttf");
        const QString dangling = temp.filePath("LOGO.pcx");
        QFile::remove(toFile);
        QFile::remove(dangling);
        QFile::link(filePath("outside.ttf"), toFile);
        QFile::link(filePath("never-made.pcx"), dangling);
    }
    void toggleTempLink()
    {
        const QString temp = QDir(m_programFolder).filePath(QStringLiteral("temp"));
        if (QFileInfo(temp).isSymLink()) {
            QFile::remove(temp);
            plantLinks();
            fault("temp a folder");
        } else {
            QDir(temp).removeRecursively();
            QFile::link(filePath("elsewhere"), temp);
            fault("temp a link");
        }
    }

    void fault(const QString& name)
    {
        ++m_faults;
        m_recent.push_back(QStringLiteral("#%1   fault: %2").arg(m_step).arg(name));
        ++m_faultCounts[name];
    }

    void injectFault()
    {
        int i = pick(m_options.printers);
        sim::SimPrinter& p = *m_printers[std::size_t(i)];
        switch (pick(11)) {
        case 10: {
            // The cable of the printer in use is pulled and plugged back, after a moment or
            // at once.
            if (s().port.isOpen() && s().port.commPort() <= m_options.printers)
                i = s().port.commPort() - 1;
            if (m_hungUp[std::size_t(i)]) {
                replug(i);
                break;
            }
            hangUp(i);
            const int away = chance(0.3) ? 0 : pick(kMaxAwayMs);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < away)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            replug(i);
            break;
        }
        case 8:
            p.setReadRate(slowRate());
            fault("slow line");
            break;
        case 9:
            p.stallFor(stallMs());
            fault("stall");
            break;
        case 0:
            p.setSilent(true);
            fault("silent");
            break;
        case 1:
            p.setReplyDelayMs(between(0, kMaxReplyDelayMs));
            fault("late replies");
            break;
        case 2:
            p.setGarbage(true);
            fault("garbage");
            break;
        case 3:
        case 4: {
            std::string flood;
            const int n = between(1, kMaxFloodBytes);
            for (int k = 0; k < n; ++k)
                flood += char(chance(0.8) ? between(3, 31) : pick(256));
            p.sendStatus(flood);
            fault("status flood");
            break;
        }
        case 5:
            if (!m_hungUp[std::size_t(i)])
                hangUp(i);
            else
                replug(i);
            break;
        case 6:
            p.setFreeMemory(quint32(oneOf(QList<int>{0, 100, 5000, 1 << 20})));
            fault("free memory");
            break;
        case 7:
            heal(i);
            break;
        }
    }

    void heal(int i)
    {
        sim::SimPrinter& p = *m_printers[std::size_t(i)];
        p.setSilent(false);
        p.setGarbage(false);
        p.setReplyDelayMs(0);
        p.setReadRate(0);
        if (m_hungUp[std::size_t(i)])
            replug(i);
    }

    // The printer's device vanishes. A reconnect is due when it comes back if the program
    // was connected to it, until the operator chooses otherwise.
    void hangUp(int i)
    {
        // While an action asked for waits its turn the operator's choice is not yet known.
        if (m_hungUp[std::size_t(i)] || s().actionsWaiting() > 0)
            return;
        m_reconnectDue[std::size_t(i)] =
            s().port.isOpen() && s().port.commPort() == i + 1 &&
            win().caption(test::Control::ConnectionStatus) == "Connected" &&
            !s().autodetect.searchRunning();
        m_printers[std::size_t(i)]->hangUp();
        m_hungUp[std::size_t(i)] = true;
        ++m_hangUps[std::size_t(i)];
        fault("hang-up");
    }

    // Disconnect as the operator means it: in the middle of an upload the window asks first
    // (the printer would take what comes next as the download's data), and the operator goes on.
    void pressDisconnect()
    {
        if (!s().upload.runningWarning().isEmpty())
            m_platform.questionAnswers.prepend(true);
        win().press(test::Control::Disconnect);
    }

    // The operator's Connect, Disconnect or Autodetect, when it runs: no reconnect is due
    // any more. Autodetect asks first when a port is open; answered No (the answer the
    // platform gives next) it does nothing, the link stays as the operator had it, and a
    // reconnect after its loss is still due.
    void operatorChose(test::Control control)
    {
        const QWidget* button = win().widget(control);
        const bool declined = control == test::Control::AutoDetect && s().port.isOpen() &&
                              !m_platform.questionAnswers.value(0, false);
        if (button->isEnabled() && !declined &&
            (control == test::Control::Disconnect || s().actionDepth == 0))
            std::fill(m_reconnectDue.begin(), m_reconnectDue.end(), false);
    }

    // The printer's device comes back; at top level the program is then let follow and
    // checked: the list shows the devices present, and it reconnected exactly when a
    // reconnect was due.
    void replug(int i, bool check = true)
    {
        const int before = s().connection.reconnects();
        m_printers[std::size_t(i)]->reappear();
        m_hungUp[std::size_t(i)] = false;
        fault("reappear");
        const bool due = m_reconnectDue[std::size_t(i)];
        m_reconnectDue[std::size_t(i)] = false;
        if (!check || s().actionDepth != 0)
            return;
        QElapsedTimer clock;
        clock.start();
        const auto settled = [&] {
            return s().actionDepth == 0 && s().portWatch.settled() &&
                   (!due || s().connection.reconnects() != before);
        };
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while ((clock.elapsed() < kReplugSettleMs || !settled()) &&
               clock.elapsed() < kReplugPatienceMs);
        ++m_replugsChecked;
        QList<int> present;
        for (int k = 0; k < m_options.printers; ++k)
            if (!m_hungUp[std::size_t(k)])
                present << k + 1;
        QList<int> shown;
        for (int k = 0; k < win().list(test::Control::Port)->count(); ++k)
            shown << win().list(test::Control::Port)->itemData(k).toInt();
        if (shown != present)
            fail(QStringLiteral("after COM%1 came back the list shows %2, the devices present "
                                "are %3")
                     .arg(i + 1)
                     .arg(portsText(shown), portsText(present)));
        const int made = s().connection.reconnects() - before;
        m_reconnectsSeen += made;
        if (made != (due ? 1 : 0))
            fail(QStringLiteral("COM%1 came back with a reconnect %2 and %3 reconnect(s) made")
                     .arg(i + 1)
                     .arg(due ? "due" : "not due")
                     .arg(made));
    }

    static QString portsText(const QList<int>& ports)
    {
        QStringList out;
        for (const int n : ports)
            out << QStringLiteral("COM%1").arg(n);
        return "[" + out.join(' ') + "]";
    }

    // ---- the steps
    struct PendingUpload {
        bool active = false;
        int printer = -1;
        std::size_t rawStart = 0; // the frame's first byte in the printer's count of raw bytes
        int hangUpsAtStart = 0;
        QByteArray frame;
        QString path;
    };

    // The upload a drop or a choice of `path` on the picture of `font` would start.
    PendingUpload expectUpload(bool font, const QString& path)
    {
        PendingUpload u;
        u.path = path;
        if (!s().port.isOpen())
            return u;
        u.printer = s().port.commPort() - 1;
        if (u.printer < 0 || u.printer >= m_options.printers)
            return u;
        QFile f(path);
        QByteArray bytes;
        if (QFileInfo(path).isFile() && f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        u.frame = font ? fontFrame(bytes) : logoFrame(bytes);
        // What is still on the line belongs to earlier sends and is read first, at whatever
        // speed the line has then.
        const sim::SimPrinter& printer = *m_printers[std::size_t(u.printer)];
        u.rawStart = printer.rawOnceRead();
        u.hangUpsAtStart = m_hangUps[std::size_t(u.printer)];
        u.active = true;
        return u;
    }

    // Clicks a gated control while an operation waits and checks that it is refused.
    void fireNested()
    {
        // Nothing runs but something holds actions off: the click would wait its turn.
        if (s().actionDepth == 0 && s().actionWouldWait())
            return;
        ++m_nestedFired;
        const int depth = s().actionDepth;
        const qsizetype logSize = s().log.text().size();
        const qsizetype asked = m_platform.questionsAsked.size() + m_platform.inputsAsked.size() +
                                m_platform.openFilesAsked.size();
        QString what;
        switch (pick(8)) {
        case 0:
            what = "connect";
            operatorChose(test::Control::Connect);
            win().press(test::Control::Connect);
            break;
        case 1:
            what = "refresh";
            win().press(test::Control::RefreshInfo);
            break;
        case 2:
            what = "send";
            win().press(test::Control::Send);
            break;
        case 3:
            what = "multisend";
            win().press(test::Control::SendRepeated);
            break;
        case 4:
            what = "clear memory";
            win().press(test::Control::ClearMemory);
            break;
        case 5:
            what = "autodetect";
            operatorChose(test::Control::AutoDetect);
            win().press(test::Control::AutoDetect);
            break;
        case 6:
            what = "refresh system";
            clickRefreshSystem();
            break;
        case 7:
            what = "drop";
            if (win().isEnabled(test::Control::FontDrop))
                test::dropFiles(win().widget(test::Control::FontDrop), {filePath("small.ttf")});
            break;
        }
        if (depth == 0)
            return;
        const qsizetype askedNow = m_platform.questionsAsked.size() +
                                   m_platform.inputsAsked.size() + m_platform.openFilesAsked.size();
        if (s().log.text().size() != logSize || askedNow != asked)
            fail("a " + what + " clicked while an operation waited was not refused");
        else
            ++m_nestedRefused;
    }

    void record(const QString& op)
    {
        ++m_operations;
        ++m_opCounts[op.section(' ', 0, 0)];
        m_recent.push_back(QStringLiteral("#%1 %2").arg(m_step).arg(op));
        while (m_recent.size() > std::size_t(kRecentOperations))
            m_recent.pop_front();
    }

    void step()
    {
        refillAnswers();
        if (chance(0.2))
            injectFault();
        for (int i = 0; i < m_options.printers; ++i)
            if (chance(0.04))
                heal(i);
        if (chance(0.05))
            plantLinks();
        if (chance(0.02))
            toggleTempLink();

        const int timeoutBefore = s().state.commTimeout;
        PendingUpload upload;
        // Timers of this step, gone before the step's checks.
        auto stepTimers = std::make_unique<QObject>();
        auto later = [&](int ms, std::function<void()> f) {
            auto* t = new QTimer(stepTimers.get());
            t->setSingleShot(true);
            QObject::connect(t, &QTimer::timeout, stepTimers.get(), std::move(f));
            t->start(ms);
        };
        QString note;
        if (chance(0.3)) {
            later(pick(kMaxNestedDelayMs), [this] { fireNested(); });
            note += " +nested";
        }
        if (chance(0.12)) {
            const int i = pick(m_options.printers);
            const int kind = pick(3);
            later(pick(kMaxMidFaultDelayMs), [this, i, kind] {
                sim::SimPrinter& p = *m_printers[std::size_t(i)];
                if (kind == 0 && !m_hungUp[std::size_t(i)]) {
                    hangUp(i);
                } else if (kind == 1) {
                    p.sendStatus(std::string(std::size_t(between(1, kMaxFloodBytes)), char(17)));
                    fault("status flood");
                } else {
                    p.setSilent(true);
                    fault("silent");
                }
            });
            note += " +fault";
        }

        const qsizetype logBefore = s().log.text().size();
        m_watchdog.arm();
        switch (pick(15)) {
        case 0:
        case 1: {
            const int index = pick(qMax(1, win().count(test::Control::Port)));
            win().list(test::Control::Port)->setCurrentIndex(index);
            const int port = win().list(test::Control::Port)->currentData().toInt();
            int baud = oneOf(kBauds);
            if (port >= 1 && port <= m_options.printers && chance(0.6))
                baud = m_printers[std::size_t(port - 1)]->baudRate();
            win().list(test::Control::BaudRate)->setCurrentIndex(int(kBauds.indexOf(baud)));
            record(QStringLiteral("connect COM%1 @%2").arg(port).arg(baud) + note);
            operatorChose(test::Control::Connect);
            win().press(test::Control::Connect);
            break;
        }
        case 2:
            record("refresh" + note);
            win().press(test::Control::RefreshInfo);
            break;
        case 3:
            record("disconnect" + note);
            operatorChose(test::Control::Disconnect);
            pressDisconnect();
            break;
        case 4:
            record("refresh-system" + note);
            clickRefreshSystem();
            break;
        case 5: {
            const QString text = randomFgl();
            win().type(test::Control::Command, text);
            if (chance(0.2)) {
                QTextCursor c = win().editor()->textCursor();
                c.setPosition(0);
                c.setPosition(int(qMin<qsizetype>(text.size(), between(1, 6))),
                              QTextCursor::KeepAnchor);
                win().editor()->setTextCursor(c);
            }
            record("send " + QString(text).replace('\n', "\\n").replace('\x1b', "\\e") + note);
            if (chance(0.3) && win().isEnabled(test::Control::Command))
                QTest::keyClick(win().widget(test::Control::Command), Qt::Key_F5);
            else
                win().press(test::Control::Send);
            break;
        }
        case 6: {
            win().type(test::Control::Command, chance(0.1) ? QString() : randomFgl());
            record("multisend [" + m_platform.inputAnswers.value(0) + "]" + note);
            win().press(test::Control::SendRepeated);
            break;
        }
        case 7:
        case 8: {
            const bool font = chance(0.5);
            QWidget* target = font ? win().widget(test::Control::FontDrop)
                                   : win().widget(test::Control::LogoDrop);
            const bool viaDialog = chance(0.25);
            QString path = filePath(oneOf(m_dropFiles));
            if (viaDialog)
                path = m_platform.openFileAnswers.value(0);
            record(QStringLiteral("%1 %2 %3")
                       .arg(viaDialog ? "browse" : "drop", font ? "font" : "logo",
                            QFileInfo(path).fileName()) +
                   note);
            if (!target->isEnabled() && chance(0.6)) {
                // Mostly the operator connects first, so that uploads meet the printers'
                // faults often.
                const int port = between(1, m_options.printers);
                win()
                    .list(test::Control::Port)
                    ->setCurrentIndex(win().list(test::Control::Port)->findData(port));
                win()
                    .list(test::Control::BaudRate)
                    ->setCurrentIndex(
                        int(kBauds.indexOf(m_printers[std::size_t(port - 1)]->baudRate())));
                record(QStringLiteral("connect COM%1 first").arg(port));
                operatorChose(test::Control::Connect);
                win().press(test::Control::Connect);
            }
            if (!target->isEnabled())
                break; // the tab is off: the operator cannot reach the picture
            const QString extension = path.right(4).toLower();
            // A file chosen in the dialog is judged by its name as a dropped one is.
            const bool accepted = extension == (font ? ".ttf" : ".pcx");
            if (accepted && !path.isEmpty())
                upload = expectUpload(font, path);
            if (upload.active && chance(0.25)) {
                // The printer goes away while the frame is on its way.
                const int i = upload.printer;
                later(pick(kMaxMidFaultDelayMs), [this, i] { hangUp(i); });
                if (chance(0.5)) {
                    m_printers[std::size_t(i)]->setReadRate(slowRate());
                    fault("slow line");
                }
            }
            // The printer stops reading for longer than the timeout while the frame goes
            // out. A frame longer than a pseudo-terminal holds then waits for the printer:
            // there the stall begins with the send, elsewhere a little into it.
            if (upload.active && upload.frame.size() > kLongFrameBytes && chance(0.6)) {
                m_printers[std::size_t(upload.printer)]->stallFor(stallMs());
                fault("stall");
            } else if (upload.active && chance(0.2)) {
                const int i = upload.printer;
                const int ms = stallMs();
                later(pick(kMaxMidFaultDelayMs), [this, i, ms] {
                    m_printers[std::size_t(i)]->stallFor(ms);
                    fault("stall");
                });
            }
            if (upload.active) {
                // The operator gives up on a send that would take the line too long, and
                // sometimes ends one on a whim.
                const int rate = m_printers[std::size_t(upload.printer)]->readRate();
                const qint64 lineMs = rate > 0 ? qint64(upload.frame.size()) * 1000 / rate : 0;
                if (lineMs > kPatienceMs ||
                    chance(upload.frame.size() > kLongFrameBytes ? 0.25 : 0.1)) {
                    later(pick(kPatienceMs), [this] {
                        if (win().isEnabled(test::Control::Disconnect)) {
                            // Mostly the frame has gone out by now: the click ends the pause
                            // after the send or the Refresh that follows it.
                            if (s().exchange.sending())
                                ++m_disconnectsMidSend;
                            operatorChose(test::Control::Disconnect);
                            pressDisconnect();
                        }
                    });
                    note += " +disconnect";
                } else if (upload.frame.size() > kLinePieceBytes && chance(0.5)) {
                    // The operator watches the send and ends it while the frame goes out: the
                    // click comes after one of the frame's first pieces was handed on, while
                    // more of it waits to go.
                    const int pieces = pick(int(qMin<qsizetype>(
                        kMaxPiecesBeforeDisconnect, upload.frame.size() / kLinePieceBytes)));
                    const qint64 frameSize = upload.frame.size();
                    QObject::connect(
                        &s().port, &SerialPort::bytesWritten, stepTimers.get(),
                        [this, pieces, frameSize, seen = 0, written = qint64(0), done = false,
                         timers = stepTimers.get()](qint64 bytes) mutable {
                            written += bytes;
                            if (done || !s().exchange.sending() || written >= frameSize)
                                return;
                            if (seen++ < pieces)
                                return;
                            done = true;
                            // A click is an event of its own, after this one.
                            QTimer::singleShot(0, timers, [this] {
                                if (s().exchange.sending())
                                    ++m_disconnectsMidSend;
                                if (win().isEnabled(test::Control::Disconnect))
                                    pressDisconnect();
                            });
                        });
                    note += " +disconnect-mid-send";
                }
            }
            if (viaDialog)
                QTest::mouseDClick(target, Qt::LeftButton);
            else
                test::dropFiles(target, chance(0.1) ? QStringList{path, filePath("small.ttf")}
                                                    : QStringList{path});
            break;
        }
        case 9: {
            static const QStringList names = {"clear-memory", "delete-fonts", "delete-logos"};
            const int which = pick(3);
            record("memory " + names[which] + note);
            win().press(which == 0   ? test::Control::ClearMemory
                        : which == 1 ? test::Control::DeleteFonts
                                     : test::Control::DeleteLogos);
            break;
        }
        case 10:
        case 11: {
            QString stop;
            if (chance(0.5)) {
                const int delay = pick(kMaxStopDelayMs);
                stop = QStringLiteral(" stop@%1ms").arg(delay);
                later(delay, [this] {
                    if (win().widget(test::Control::StopSearch)->isVisible())
                        win().press(test::Control::StopSearch);
                });
            }
            record("autodetect" + stop + note);
            operatorChose(test::Control::AutoDetect);
            win().press(test::Control::AutoDetect);
            break;
        }
        case 12:
        case 13: {
            const int ms = between(kMinTimeoutMs, kMaxTimeoutMs);
            record(QStringLiteral("timeout %1").arg(ms) + note);
            setTimeoutByKeys(ms);
            break;
        }
        case 14:
            record("clear-log" + note);
            win().press(test::Control::ClearLog);
            break;
        }
        // An action asked for while a report was being collected runs once the report has
        // ended: it belongs to this step.
        QElapsedTimer waiting;
        waiting.start();
        while (s().actionsWaiting() > 0 && waiting.elapsed() < kWaitingActionPatienceMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (s().actionsWaiting() > 0)
            fail(QStringLiteral("%1 action(s) asked for still wait after %2 ms")
                     .arg(s().actionsWaiting())
                     .arg(kWaitingActionPatienceMs));
        const int timeoutDuring = qMax(timeoutBefore, s().state.commTimeout);
        stepTimers.reset();

        // Back at top level: let late replies and status reports run, then check.
        const int settle = pick(kSettleMaxMs);
        QElapsedTimer settling;
        settling.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (settling.elapsed() < settle);
        const qint64 block = m_watchdog.finish();
        m_longestBlock = qMax(m_longestBlock, block);

        checkInvariants(block, timeoutDuring, logBefore, upload);
        m_watchdog.arm();
    }

    // ---- invariants
    void fail(const QString& what)
    {
        ++m_failures;
        std::printf("soak: INVARIANT FAILURE at step %d (seed %llu): %s\n", m_step,
                    static_cast<unsigned long long>(m_options.seed), qPrintable(what));
        std::printf("soak: recent operations:\n");
        for (const QString& op : m_recent)
            std::printf("soak:   %s\n", qPrintable(op));
        const QStringList lines = s().log.text().split("\r\n", Qt::SkipEmptyParts);
        std::printf("soak: last log lines:\n");
        for (const QString& line : lines.mid(qMax<qsizetype>(0, lines.size() - 12)))
            std::printf("soak:   %s\n", qPrintable(printable(line)));
        std::fflush(stdout);
    }

    void checkInvariants(qint64 block, int timeout, qsizetype logBefore,
                         const PendingUpload& upload)
    {
        if (s().actionDepth != 0)
            fail(QStringLiteral("an operation is still counted as running (%1)")
                     .arg(s().actionDepth));

        const int effective = timeout > 0 ? timeout : link::kDefaultTimeoutMs;
        if (block > effective + kBlockAllowanceMs)
            fail(QStringLiteral("the event loop was blocked for %1 ms (timeout %2 ms)")
                     .arg(block)
                     .arg(effective));

        const bool open = s().port.isOpen();
        const bool shown = win().caption(test::Control::ConnectionStatus) == "Connected";
        const bool tabs = win().isTabEnabled(test::Tab::Communication) &&
                          win().isTabEnabled(test::Tab::FontsLogos) &&
                          win().isTabEnabled(test::Tab::Advanced);
        const bool tabsOff = !win().isTabEnabled(test::Tab::Communication) &&
                             !win().isTabEnabled(test::Tab::FontsLogos) &&
                             !win().isTabEnabled(test::Tab::Advanced);
        const bool disconnect = win().isEnabled(test::Control::Disconnect);
        if (open != shown || (open ? !tabs : !tabsOff) || open != disconnect)
            fail(QStringLiteral("connection state out of step: port %1, status \"%2\", tabs %3, "
                                "Disconnect %4")
                     .arg(open ? "open" : "closed", win().caption(test::Control::ConnectionStatus),
                          tabs ? "on" : (tabsOff ? "off" : "mixed"),
                          disconnect ? "enabled" : "disabled"));

        if (m_platform.hourglassDepth != 0)
            fail(
                QStringLiteral("the hourglass is left at depth %1").arg(m_platform.hourglassDepth));

        const QString log = s().log.text();
        bool cleared = false;
        for (const auto& [title, answer] : m_platform.answered)
            if (title == QLatin1String("Clearing previous output?") && answer)
                cleared = true;
        if (!cleared && !log.startsWith(m_previousLog))
            fail("the log lost text without being cleared");
        const QString added = cleared ? log : log.mid(qMin(logBefore, log.size()));
        m_previousLog = log;

        const int finished = int(added.count(QStringLiteral("> Font upload finished!")) +
                                 added.count(QStringLiteral("> Logo upload finished!")));
        const int failedUploads = int(added.count(QStringLiteral("!! Font upload failed: ")) +
                                      added.count(QStringLiteral("!! Logo upload failed: ")));
        if (finished + failedUploads > (upload.active ? 1 : 0))
            fail(QStringLiteral("%1 upload(s) logged as finished or failed, %2 started")
                     .arg(finished + failedUploads)
                     .arg(upload.active ? 1 : 0));
        if (failedUploads > 0 && upload.active) {
            // A frame that did not go out whole: what the printer has of it is an unchanged
            // start, and nothing followed it (the port was closed before anything more).
            const sim::SimPrinter& p = *m_printers[std::size_t(upload.printer)];
            const sim::SimPrinter::Hearing h = p.hearing(upload.rawStart, p.rawByteCount());
            if (s().port.isOpen())
                fail("an upload logged failed but the port is still open");
            if (!upload.frame.startsWith(h.heard) || h.heardAfterNoise)
                fail(QStringLiteral("the upload of %1 logged failed and COM%2 heard %3 bytes "
                                    "after its start, %4 of them the frame's%5")
                         .arg(upload.path)
                         .arg(upload.printer + 1)
                         .arg(h.heard.size())
                         .arg(commonPrefix(h.heard, upload.frame))
                         .arg(h.heardAfterNoise ? ", some after noise" : ""));
            else
                ++m_uploadsFailedChecked;
        }
        if (finished > 0 && upload.active) {
            // A pseudo-terminal takes a short frame at once and cannot tell the program what
            // its far end has not read (a real port reports its output queue), so "finished"
            // may come while a stalled or slow printer has yet to read the frame, even after
            // the port was closed. The frame is whole once the printer has read it all at its
            // speed. The loop is held meanwhile, so the program changes nothing on the line.
            sim::SimPrinter& p = *m_printers[std::size_t(upload.printer)];
            const std::size_t end = upload.rawStart + std::size_t(upload.frame.size());
            const bool vanished = m_hangUps[std::size_t(upload.printer)] != upload.hangUpsAtStart;
            const bool late = p.rawByteCount() < end;
            // The line shows at most what a pseudo-terminal's reading side holds (4095 bytes);
            // a longer frame the system took has its rest waiting behind that, uncounted, so
            // while anything waits the wait is for what the printer has not read of the frame.
            // Nothing shown means nothing behind either (the system moves it up as room comes).
            const std::size_t unread =
                p.rawOnceRead() > p.rawByteCount() ? end - qMin(p.rawByteCount(), end) : 0;
            const int allowed = p.backlogMs(unread) + kFrameArrivalMs;
            if (!vanished)
                p.waitForRawBytes(end, allowed);
            const std::size_t read = qMin(p.rawByteCount(), end) - upload.rawStart;
            const sim::SimPrinter::Hearing h = p.hearing(upload.rawStart, end);
            // Three ways the far end may lose the frame's end, each shown by the printer: it
            // vanished after the system took the frame and lost what it had not read, as one
            // whose cable is pulled does; it read the rest only after the program had closed
            // the port, when the line had its old speed back (Qt puts it back), and heard that
            // as noise; or, for a frame longer than the line holds, the rest never came and
            // nothing waits on the line any more (the system took it beyond what the line
            // holds, and closing the port dropped it). What it heard at its speed must be an
            // unchanged start of the frame with nothing after noise.
            const bool prefix = upload.frame.startsWith(h.heard) && !h.heardAfterNoise;
            const bool closed = !s().port.isOpen();
            const bool restAsNoise = h.noise > 0 && read == std::size_t(upload.frame.size());
            const bool restDropped = upload.frame.size() > kLineHoldsBytes &&
                                     read < std::size_t(upload.frame.size()) &&
                                     p.rawOnceRead() == p.rawByteCount();
            if (h.heard == upload.frame) {
                ++m_uploadsChecked;
                if (late)
                    ++m_uploadsReadLate;
            } else if (prefix && (vanished || (closed && (restAsNoise || restDropped)))) {
                ++m_uploadsCut;
            } else {
                fail(QStringLiteral("the upload of %1 logged finished but COM%2 heard %3 of its "
                                    "%4 frame bytes intact at its speed (%5 bytes heard, %6 as "
                                    "noise, %7 not read within %8 ms%9)")
                         .arg(upload.path)
                         .arg(upload.printer + 1)
                         .arg(commonPrefix(h.heard, upload.frame))
                         .arg(upload.frame.size())
                         .arg(h.heard.size())
                         .arg(h.noise)
                         .arg(std::size_t(upload.frame.size()) - read)
                         .arg(allowed)
                         .arg(h.heardAfterNoise ? "; heard again after noise" : ""));
            }
        }

        const Snapshot now = snapshot();
        if (now != m_before) {
            QStringList changed;
            for (const auto& [path, info] : now)
                if (m_before.find(path) == m_before.end() || m_before.at(path) != info)
                    changed << path;
            for (const auto& [path, info] : m_before)
                if (now.find(path) == now.end())
                    changed << path + " (removed)";
            fail("files outside the temp folder changed: " + changed.join(", "));
            m_before = now;
        }
        if (!m_appTempExisted && QFileInfo::exists(appTempFolder()))
            fail("a temp folder was made beside the program: " + appTempFolder());
    }

    // Control characters as \xNN, so that a log line stays one line of the report.
    static QString printable(const QString& text)
    {
        QString out;
        for (const QChar c : text) {
            if (c.unicode() < 32 || (c.unicode() >= 127 && c.unicode() < 160))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
            else
                out += c;
        }
        return out;
    }

    static qsizetype commonPrefix(const QByteArray& a, const QByteArray& b)
    {
        qsizetype i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return i;
    }

    Options m_options;
    std::mt19937_64 m_rng;
    QTemporaryDir m_root;
    std::vector<std::unique_ptr<sim::SimPrinter>> m_printers;
    std::vector<bool> m_hungUp;
    std::vector<int> m_hangUps;       // hang-ups so far, per printer
    std::vector<bool> m_reconnectDue; // per printer: connected when it went, no choice since
    int m_replugsChecked = 0;
    int m_reconnectsSeen = 0;
    SoakPlatform m_platform;
    std::unique_ptr<MainWindow> m_window;
    Watchdog m_watchdog;
    QString m_programFolder;
    QStringList m_dropFiles;
    Snapshot m_before;
    bool m_appTempExisted = false;
    QString m_previousLog;

    int m_step = 0;
    int m_operations = 0;
    int m_faults = 0;
    int m_failures = 0;
    int m_nestedFired = 0;
    int m_nestedRefused = 0;
    int m_uploadsChecked = 0;
    int m_uploadsFailedChecked = 0;
    int m_disconnectsMidSend = 0;
    int m_uploadsCut = 0;      // finished, but the printer vanished or lost the line before the end
    int m_uploadsReadLate = 0; // finished and whole, but still on the line when checked
    qint64 m_longestBlock = 0;
    std::map<QString, int> m_opCounts;
    std::map<QString, int> m_faultCounts;
    std::deque<QString> m_recent;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: vorel-soak --seconds N --seed S [--printers K]\n");
        return 2;
    }
    Soak soak(*options);
    return soak.run();
}
