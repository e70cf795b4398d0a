// The line monitor in the program: the record the serial port feeds from start-up, what each
// operation leaves in it, and that watching changes nothing on the wire.

#include "app/monitorwindow.h"
#include "monitor/monitormodel.h"
#include "printer/uploadframes.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QTableView>

#include <optional>
#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr char kConsoleText[] = "<RC10,20><F3><HW1,1>TICKET 7<p>";

// The bytes of a small font: every byte value, so nothing in it looks like a command.
QByteArray fontData(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + 3) % 256);
    return out;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Records the pieces the port writes, then hands everything on to the next tap (if any).
class PieceTap : public WireTap {
public:
    explicit PieceTap(WireTap* next) : m_next(next) {}
    QList<qsizetype> sentPieces;

    void sent(QByteArrayView bytes, int commPort, int baud) override
    {
        sentPieces << bytes.size();
        if (m_next)
            m_next->sent(bytes, commPort, baud);
    }
    void received(QByteArrayView bytes, int commPort, int baud) override
    {
        if (m_next)
            m_next->received(bytes, commPort, baud);
    }
    void closed(int commPort) override
    {
        if (m_next)
            m_next->closed(commPort);
    }

private:
    WireTap* m_next;
};

// The messages that arrive within `ms` after the first `from` ones, once one arrived.
QStringList reportAfter(WindowFixture& f, int from, int ms = 3000)
{
    WindowFixture::waitFor([&] { return f.messageCount() > from; }, ms);
    QTest::qWait(150); // no second line follows
    return f.messagesFrom(from);
}

// Two status bytes 200 ms apart: the receive handler's window takes both as one report.
QStringList twoBytesInOneWindow(WindowFixture& f)
{
    const int before = f.messageCount();
    f.printer().sendStatus(QByteArray("\x12"));
    std::thread later([&f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        f.printer().sendStatus(QByteArray("\x10"));
    });
    const QStringList lines = reportAfter(f, before);
    later.join();
    return lines;
}

// What the printer got of one session and what the operator saw of it.
struct WireRecord {
    QByteArray received;
    QStringList commands;
    QMap<QString, QByteArray> fonts;
    QList<qsizetype> sentPieces;
    QStringList messages;
    QStringList report;
};

enum class Watch { Nothing, Recorder, RecorderAndWindow };

// Connect, a console Send, a font upload, two status bytes from the printer and Refresh, with
// the port's traffic going to nothing, to the record alone, or to the record with the monitor
// window open and following it.
WireRecord runSession(Watch watch, int* rowsShown = nullptr)
{
    WindowFixture f(1);
    f.startUp();
    QTemporaryDir files;
    f.s().upload.setProgramFolder(QDir(files.path()).filePath("program"));
    QDir().mkpath(QDir(files.path()).filePath("program"));
    PieceTap pieces(&f.s().recorderTap);
    f.s().port.setWireTap(watch == Watch::Nothing ? nullptr : &pieces);
    if (watch == Watch::RecorderAndWindow)
        f.window->showLineMonitor();

    WireRecord out;
    if (!f.connectTo(1))
        return out;
    f.win().type(Control::Command, QString::fromLatin1(kConsoleText));
    f.win().press(Control::Send);
    const QString font = writeFile(QDir(files.path()).filePath("small.ttf"), fontData(5000));
    dropFiles(f.win().widget(Control::FontDrop), {font});
    out.report = twoBytesInOneWindow(f);
    f.win().press(Control::RefreshInfo);
    QTest::qWait(300); // the window follows the record every 100 ms

    out.received = f.printer().received();
    out.commands = f.printer().commands();
    out.fonts = f.printer().fonts();
    out.sentPieces = pieces.sentPieces;
    out.messages = f.messages();
    if (rowsShown != nullptr && f.window->lineMonitor() != nullptr)
        *rowsShown = f.window->lineMonitor()->model().rowCount();
    f.s().port.setWireTap(&f.s().recorderTap);
    return out;
}

// The record's rows from `from` on, each as "direction link | text | meaning".
QStringList rowsFrom(const LineRecorder& recorder, quint64 from)
{
    QStringList out;
    for (quint64 id = std::max(from, recorder.firstId()); id < recorder.endId(); ++id) {
        const RowTexts t = rowTexts(recorder.row(id));
        out << t.direction + ' ' + t.link + " | " + t.text + " | " + t.meaning;
    }
    return out;
}

} // namespace

class LineMonitorTest : public QObject {
    Q_OBJECT

    std::optional<WireRecord> m_unwatched;
    std::optional<WireRecord> m_recorded;

private slots:
    // The same session gives the printer the same bytes in the same order, and the operator the
    // same log, whether the port has no tap, feeds the record, or feeds the record with the
    // window open and following it; the two status bytes stay one report. The pieces the port
    // writes are the same with the window open as without. (A pseudo-terminal merges writes,
    // so the printer cannot tell the pieces apart.)
    void wireIsTheSameWatchedOrNot_data()
    {
        QTest::addColumn<int>("watch");
        QTest::newRow("recorder") << int(Watch::Recorder);
        QTest::newRow("recorder and open window") << int(Watch::RecorderAndWindow);
    }
    void wireIsTheSameWatchedOrNot()
    {
        QFETCH(int, watch);
        if (!m_unwatched)
            m_unwatched = runSession(Watch::Nothing);
        if (!m_recorded)
            m_recorded = runSession(Watch::Recorder);
        const WireRecord& plain = *m_unwatched;
        QVERIFY(plain.commands.contains("S7"));
        QCOMPARE(plain.fonts.size(), 1);
        QCOMPARE(plain.report.size(), 1);
        QCOMPARE(plain.report.value(0), QString("<< LOADING PAPER"));

        int rowsShown = -1;
        const WireRecord watched =
            Watch(watch) == Watch::Recorder ? *m_recorded : runSession(Watch(watch), &rowsShown);
        QCOMPARE(watched.received.size(), plain.received.size());
        QVERIFY(watched.received == plain.received);
        QCOMPARE(watched.commands, plain.commands);
        QCOMPARE(watched.fonts, plain.fonts);
        QCOMPARE(watched.sentPieces, m_recorded->sentPieces);
        QCOMPARE(watched.report, plain.report);
        // The log differs only in its time stamps, which the messages leave out.
        QCOMPARE(watched.messages, plain.messages);
        if (Watch(watch) == Watch::RecorderAndWindow)
            QVERIFY2(rowsShown > 10, qPrintable(QString::number(rowsShown)));
    }

    // Each kind of traffic as the monitor shows it: the record runs from start-up, before the
    // window was ever opened, and takes its time stamps from the platform's clock.
    void eachOperationShowsUp()
    {
        // COM1 never answers; COM2 is the printer.
        WindowFixture f(2);
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(60);
        QTemporaryDir files;
        f.s().upload.setProgramFolder(QDir(files.path()).filePath("program"));
        QDir().mkpath(QDir(files.path()).filePath("program"));
        const LineRecorder& record = f.s().recorder;
        QCOMPARE(record.keptBound(), 16 * 1024 * 1024); // the window's record keeps 16 MiB
        QCOMPARE(f.window->lineMonitor(), nullptr);

        // The port scan of the start-up opened both ports and wrote and read nothing.
        QCOMPARE(record.endId(), quint64(0));

        // Connect: the link check and the information, each command and its reply.
        f.platform.clock = QDateTime(QDate(2026, 3, 2), QTime(9, 15, 1, 250));
        QVERIFY(f.connectTo(2));
        QStringList rows = rowsFrom(record, 0);
        QCOMPARE(rows, QStringList({
                           "sent COM2 @115200 | <S2> | <S2> status and firmware",
                           "received COM2 @115200 | STATUS 000000000042G10[CR] | ",
                           "sent COM2 @115200 | <SN> | <SN> serial number",
                           "received COM2 @115200 | SN# BX123456[CR] | ",
                           "sent COM2 @115200 | <S2> | <S2> status and firmware",
                           "received COM2 @115200 | STATUS 000000000042G10[CR] | ",
                           "sent COM2 @115200 | <S7> | <S7> free memory",
                           "received COM2 @115200 | 00100000 | ",
                       }));
        QCOMPARE(rowTexts(record.row(0)).time, QString("09:15:01.250"));

        // A console Send: the text as sent, the commands in it.
        f.platform.clock = f.platform.clock.addSecs(5);
        quint64 from = record.endId();
        f.win().type(Control::Command, QString::fromLatin1(kConsoleText));
        f.win().press(Control::Send);
        rows = rowsFrom(record, from);
        QVERIFY2(rows.value(0).startsWith(QString("sent COM2 @115200 | ") + kConsoleText +
                                          " | <RC10,20>"),
                 qPrintable(rows.join('\n')));

        // An upload: one row for the whole frame, its header and its length, not its bytes.
        f.platform.clock = f.platform.clock.addSecs(5);
        from = record.endId();
        const QByteArray data = fontData(5000);
        const QByteArray frame = fontFrame(data);
        const QString header = QString::fromLatin1(frame.left(frame.indexOf('>', 4) + 1));
        QCOMPARE(header, QString("<PF><ttf5000>"));
        dropFiles(f.win().widget(Control::FontDrop),
                  {writeFile(QDir(files.path()).filePath("small.ttf"), data)});
        QVERIFY(f.printer(1).fonts().size() == 1);
        rows = rowsFrom(record, from);
        const QStringList frameRows = rows.filter(" | " + header);
        QCOMPARE(frameRows.size(), 1);
        QVERIFY2(frameRows[0].startsWith("sent COM2 @115200 | " + header + " + 5000 bytes | "),
                 qPrintable(frameRows[0]));
        QVERIFY2(frameRows[0].contains(QString(", %1 bytes").arg(frame.size())),
                 qPrintable(frameRows[0]));
        const MonitorRow& frameRow = record.row(from + quint64(rows.indexOf(frameRows[0])));
        QCOMPARE(frameRow.length, qint64(frame.size()));
        QVERIFY(frameRow.bytes == frame);

        // A status byte the printer sends by itself, with its meaning.
        f.platform.clock = f.platform.clock.addSecs(5);
        from = record.endId();
        const int before = f.messageCount();
        f.printer(1).sendStatus(QByteArray("\x11"));
        QCOMPARE(reportAfter(f, before), QStringList{"<< BOCA READY (17)"});
        QCOMPARE(rowsFrom(record, from), QStringList{"received COM2 @115200 | [DC1] | BOCA READY"});
        QCOMPARE(rowTexts(record.row(from)).hex, QString("11"));

        // Disconnect, then a Refresh System: its scan probes the ports and records nothing.
        f.win().press(Control::Disconnect);
        from = record.endId();
        QTest::mouseClick(f.win().widget(Control::RefreshSystem), Qt::LeftButton);
        QVERIFY(f.messagesFrom(before).contains("> Refreshing commport list..."));
        QCOMPARE(rowsFrom(record, from), QStringList());

        // The autodetection: both ports probed at once, each on its own port and rate: the
        // silent port at every rate, unanswered, the printer at its first rate and its answer;
        // its information is read once the silent port has tried its last rate.
        f.platform.clock = f.platform.clock.addSecs(5);
        from = record.endId();
        f.win().press(Control::AutoDetect);
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
        rows = rowsFrom(record, from);
        QStringList probes;
        for (int rate : {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200})
            probes << QStringLiteral("sent COM1 @%1 | <S1> | <S1>").arg(rate);
        QCOMPARE(rows.filter("sent COM1 ")
                     .replaceInStrings(QRegularExpression(" \\| <S1> .*$"), " | <S1> | <S1>"),
                 probes);
        QVERIFY2(rows.value(0).startsWith("sent COM1 @115200 | <S1> | <S1>"),
                 qPrintable(rows.join('\n')));
        QVERIFY2(rows.value(1).startsWith("sent COM2 @115200 | <S1> | <S1>"),
                 qPrintable(rows.join('\n')));
        QVERIFY2(rows.value(2).startsWith("received COM2 @115200 | "), qPrintable(rows.join('\n')));
        const qsizetype lastProbe = rows.indexOf(rows.filter("sent COM1 @1200").value(0));
        const qsizetype firstQuery = rows.indexOf(rows.filter("sent COM2 @115200 | <SN>").value(0));
        QVERIFY2(lastProbe > 0 && firstQuery > lastProbe, qPrintable(rows.join('\n')));
        QCOMPARE(rows.filter("received COM1").size(), 0);

        // The window opened now shows all of it, from the start.
        f.window->showLineMonitor();
        MonitorWindow* monitor = f.window->lineMonitor();
        QVERIFY(monitor != nullptr);
        QCOMPARE(monitor->model().rowCount(), int(record.endId()));
        QCOMPARE(monitor->model().index(0, MonitorModel::TextColumn).data().toString(),
                 QString("<S2>"));
    }

    // The button of the Advanced tab and Ctrl+Shift+M open one window, separate and not modal;
    // the key works while not connected (the tab is closed then) and from the typing fields;
    // a second opening raises the same window.
    void opensFromButtonAndKey()
    {
        WindowFixture f(1);
        f.startUp();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QVERIFY(!f.win().isTabEnabled(Tab::Advanced));
        QCOMPARE(f.win().tabTitle(Tab::Advanced), QString("Advanced"));
        QCOMPARE(f.win().widget(Control::LineMonitor)->parentWidget(),
                 f.win().tabPage(Tab::Advanced));
        QCOMPARE(f.win().text(Control::LineMonitor), QString("Line monitor..."));

        f.win().widget(Control::Timeout)->setFocus();
        const QString timeoutText = f.win().text(Control::Timeout);
        QTest::keyClick(f.win().widget(Control::Timeout), Qt::Key_M,
                        Qt::ControlModifier | Qt::ShiftModifier);
        MonitorWindow* monitor = f.window->lineMonitor();
        QVERIFY(monitor != nullptr);
        QVERIFY(monitor->isVisible());
        QVERIFY(monitor->isWindow());
        QCOMPARE(monitor->parentWidget(), nullptr);
        QVERIFY(!monitor->isModal());
        QCOMPARE(f.win().text(Control::Timeout), timeoutText); // the key typed nothing
        monitor->resize(700, 300);
        QCOMPARE(monitor->size(), QSize(700, 300));
        monitor->close();

        QVERIFY(f.connectTo(1));
        f.win().showTab(Tab::Advanced);
        // From the tabs, Tab reaches the button; Space presses it.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.win().tabs()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::LineMonitor));
        QTest::keyClick(f.win().widget(Control::LineMonitor), Qt::Key_Space);
        QCOMPARE(f.window->lineMonitor(), monitor);
        QVERIFY(monitor->isVisible());
        QVERIFY(monitor->model().rowCount() >= 6);
        // Escape closes it, from the keyboard alone; the record stays.
        monitor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(monitor));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!monitor->isVisible());
        QTest::keyClick(f.win().widget(Control::LineMonitor), Qt::Key_Space);
        QVERIFY(monitor->isVisible());
        QVERIFY(monitor->model().rowCount() >= 6);

        f.win().widget(Control::Command)->setFocus();
        QTest::keyClick(f.win().widget(Control::Command), Qt::Key_M,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.window->lineMonitor(), monitor);
        QCOMPARE(f.win().text(Control::Command), QString());

        // Closing the main window closes the monitor with it.
        f.window->close();
        QVERIFY(!monitor->isVisible());
    }

    // Save as… asks through the platform's save dialog and writes the record there.
    void saveAsksThePlatform()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        QTemporaryDir out;
        const QString path = QDir(out.path()).filePath("record.txt");
        f.platform.saveFileAnswers << path;
        f.window->showLineMonitor();
        f.window->lineMonitor()->saveAs();
        QCOMPARE(f.platform.saveFilesAsked.size(), 1);
        const QStringList asked = f.platform.saveFilesAsked[0].split('|');
        QCOMPARE(asked.value(0), QString("Save the line monitor record"));
        QVERIFY2(asked.value(1).startsWith(QDir::homePath() + '/'), qPrintable(asked.value(1)));
        QCOMPARE(asked.mid(2).join('|'), QString("Text files|*.txt|All files|*"));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.contains("<S2>"));
        QVERIFY(text.contains("COM1 @115200"));
        QCOMPARE(f.window->lineMonitor()->statusText(), "Saved to " + path);
    }
};

QTEST_MAIN(LineMonitorTest)
#include "tst_linemonitor.moc"
