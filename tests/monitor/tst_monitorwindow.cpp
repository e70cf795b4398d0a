#include "app/monitorwindow.h"
#include "app/palettecolours.h"
#include "monitor/linerecorder.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorsave.h"
#include "printer/uploadframes.h"
#include "support/smalldisk.h"
#include "support/testbytes.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace vorel;
using vorel::test::everyByte;
using vorel::test::readAll;

namespace {

constexpr qint64 kStart = 1767268800000;

// The model's rows as the window shows them, each one line of its columns joined by tabs.
QStringList shownRows(const MonitorModel& model, int role = Qt::DisplayRole)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList columns;
        for (int c = 0; c < model.columnCount(); ++c)
            columns << model.index(r, c).data(role).toString();
        rows << columns.join('\t');
    }
    return rows;
}

// A monitor window over a recorder whose clock the test moves; Save as… answers from
// savePath.
struct MonitorFixture {
    qint64 clock = kStart;
    LineRecorder recorder;
    MonitorWindow window;
    QString savePath;
    QStringList suggested;

    explicit MonitorFixture(qint64 bound = monitor::kMaxKeptBytes)
        : recorder([this] { return clock; }, bound), window(recorder)
    {
        window.setAskSavePath([this](const QString& s) {
            suggested << s;
            return savePath;
        });
    }

    // A bit of everything: a command and its reply, a status byte, a logo frame in pieces.
    void recordSession()
    {
        recorder.recordSent("<S7>", 1, 115200);
        clock += 20;
        recorder.recordReceived("0001A2B3", 1, 115200);
        clock += 1000;
        recorder.recordReceived("\x11", 1, 115200);
        const QByteArray logo = logoFrame(everyByte(3000));
        recorder.recordSent(QByteArrayView(logo).first(2048), 1, 115200);
        recorder.recordSent(QByteArrayView(logo).sliced(2048), 1, 115200);
        recorder.recordSent("<SN>", 1, 115200);
    }
};

// A download frame written in pieces of 2048 bytes, as the serial layer writes it.
void sendFrame(LineRecorder& recorder, const QByteArray& frame)
{
    for (qsizetype at = 0; at < frame.size(); at += 2048)
        recorder.recordSent(
            QByteArrayView(frame).sliced(at, std::min<qsizetype>(2048, frame.size() - at)), 1,
            9600);
}

} // namespace

// The monitor window: how its table follows the record, Pause, Clear, and Save as….
class TestMonitorWindow : public QObject {
    Q_OBJECT

private slots:
    void tableFollowsTheRecordInOneStepPerRefresh();
    void pauseHoldsTheTableWhileRecordingGoesOn();
    void droppedRowAndClear();
    void modelKeepsItsContractThroughDropsAndClears();
    void buttonsByKeyboard();
    void saveWritesWhatTheWindowShows();
    void saveFailures_data();
    void saveFailures();
    void opensAtTheNewestRowAndFollowsIt();
    void coloursReadOnThePalette_data();
    void coloursReadOnThePalette();
    void savedRowIsOneLineOfItsColumns();
    void saveOnAFullDiskNamesTheCause();
    void savingAFullRecordLeavesTheWindowRunning();
};

void TestMonitorWindow::tableFollowsTheRecordInOneStepPerRefresh()
{
    MonitorFixture f;
    MonitorModel& model = f.window.model();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A flood: 20,000 reads of one byte and writes, each its own row.
    for (int i = 0; i < 10000; ++i) {
        f.recorder.recordReceived("\x11", 1, 115200);
        f.recorder.recordSent("<S1>", 1, 115200);
    }
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(inserted.count(), 0);
    f.window.refresh();
    QCOMPARE(model.rowCount(), 20000);
    QCOMPARE(inserted.count(), 1);
    QVERIFY(changed.count() <= 1);

    // A grown last row is shown grown; a refresh with nothing new changes nothing.
    f.recorder.recordSent("<S2>", 1, 115200);
    f.window.refresh();
    QCOMPARE(model.rowCount(), 20000);
    QCOMPARE(model.index(19999, MonitorModel::TextColumn).data().toString(), QString("<S1><S2>"));
    inserted.clear();
    changed.clear();
    f.window.refresh();
    QCOMPARE(inserted.count() + changed.count(), 0);
    QVERIFY(f.window.countersText().contains("Sent 40004 bytes"));
    QVERIFY(f.window.countersText().contains("Received 10000 bytes"));
}

void TestMonitorWindow::pauseHoldsTheTableWhileRecordingGoesOn()
{
    MonitorFixture f;
    f.window.show();
    f.recordSession();
    f.window.refresh();
    const QStringList before = shownRows(f.window.model());
    QCOMPARE(before.size(), 5);

    f.window.setPaused(true);
    f.clock += 1000;
    f.recorder.recordReceived("\x06", 1, 115200);
    f.window.refresh();
    QCOMPARE(shownRows(f.window.model()), before);
    QVERIFY(f.window.countersText().contains("Received 10 bytes"));

    f.window.setPaused(false);
    QCOMPARE(f.window.model().rowCount(), 6);
    QCOMPARE(f.window.model().index(5, MonitorModel::MeaningColumn).data().toString(),
             QString("TICKET ACK"));
}

void TestMonitorWindow::droppedRowAndClear()
{
    MonitorFixture f(1000);
    for (int i = 0; i < 30; ++i) {
        f.recorder.recordSent(QByteArray(30, 'a'), 1, 9600);
        f.recorder.recordReceived(QByteArray(20, 'b'), 1, 9600);
    }
    f.window.refresh();
    MonitorModel& model = f.window.model();
    QVERIFY(model.hasDroppedRow());
    QCOMPARE(model.rowCount(), 1 + 40);
    QCOMPARE(model.index(0, MonitorModel::TextColumn).data().toString(), droppedText(500, 1000));
    QCOMPARE(model.index(1, MonitorModel::TextColumn).data().toString(), QString(30, 'a'));

    // Rows dropped while paused show as dropped, the rest stay where they were.
    f.window.setPaused(true);
    f.recorder.recordSent(QByteArray(30, 'c'), 1, 9600);
    QCOMPARE(model.index(1, MonitorModel::TextColumn).data().toString(), QString("(dropped)"));
    QCOMPARE(model.index(2, MonitorModel::TextColumn).data().toString(), QString(20, 'b'));

    // Clear empties the table at once, paused or not.
    f.window.clearRecord();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.hasDroppedRow());
    QVERIFY(f.window.countersText().contains("Sent 0 bytes"));
    f.window.setPaused(false);
    f.recorder.recordSent("<S1>", 1, 9600);
    f.window.refresh();
    QCOMPARE(shownRows(model).size(), 1);
}

void TestMonitorWindow::modelKeepsItsContractThroughDropsAndClears()
{
    // Random traffic into a small bound, with clears, and syncs now and then (many changes at
    // once, or none): the item model tester checks every signal and count the model gives a
    // view, and after each sync the table is the record, under its dropped row.
    qint64 clock = kStart;
    LineRecorder recorder([&clock] { return clock; }, 3000);
    MonitorModel model(recorder);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QRandomGenerator random(2011);
    for (int step = 0; step < 3000; ++step) {
        clock += random.bounded(800);
        const int what = int(random.bounded(20));
        if (what == 0) {
            recorder.clear();
        } else if (what == 1) {
            recorder.recordClosed(1);
        } else if (what < 4) {
            sendFrame(recorder, logoFrame(everyByte(int(random.bounded(4000)))));
        } else {
            const QByteArray bytes = everyByte(1 + int(random.bounded(700)));
            if (random.bounded(2))
                recorder.recordSent(bytes, 1, 9600);
            else
                recorder.recordReceived(bytes, 1, 9600);
        }
        if (random.bounded(4) != 0)
            continue;
        model.sync();
        if (QTest::currentTestFailed())
            return;
        const int top = recorder.droppedBytes() > 0 ? 1 : 0;
        QCOMPARE(model.hasDroppedRow(), top == 1);
        QCOMPARE(model.rowCount(), top + int(recorder.endId() - recorder.firstId()));
        if (top == 1)
            QCOMPARE(model.index(0, MonitorModel::TextColumn).data().toString(),
                     droppedText(recorder.droppedBytes(), 3000));
        for (quint64 id = recorder.firstId(); id < recorder.endId(); ++id) {
            const int row = top + int(id - recorder.firstId());
            QCOMPARE(model.index(row, MonitorModel::TextColumn)
                         .data(MonitorModel::FullTextRole)
                         .toString(),
                     rowTexts(recorder.row(id)).text);
        }
    }
}

void TestMonitorWindow::buttonsByKeyboard()
{
    MonitorFixture f;
    f.window.show();
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.recordSession();

    // A mnemonic presses its button and lets go of it a moment later.
    QTest::keyClick(&f.window, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(f.window.isPaused());
    QTest::keyClick(&f.window, Qt::Key_R, Qt::AltModifier); // the button now reads Resume
    QTRY_VERIFY(!f.window.isPaused());
    QCOMPARE(f.window.model().rowCount(), 5);

    QTemporaryDir dir;
    f.savePath = dir.filePath("by-key.txt");
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFileInfo::exists(f.savePath));
    QTest::keyClick(&f.window, Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(f.window.model().rowCount(), 0);
}

void TestMonitorWindow::saveWritesWhatTheWindowShows()
{
    MonitorFixture f(4000);
    f.recorder.recordSent(QByteArray(1500, 'z'), 1, 115200); // dropped by the bound later
    f.recordSession();
    f.window.refresh();
    QVERIFY(f.window.model().hasDroppedRow());

    QTemporaryDir dir;
    f.savePath = dir.filePath("record.txt");
    QFile old(f.savePath);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(QByteArray(100000, 'o')) == 100000);
    old.close();
    f.window.saveAs();
    QCOMPARE(f.window.statusText(), "Saved to " + f.savePath);
    QCOMPARE(
        f.suggested,
        QStringList{QDir::home().filePath("vorel-monitor-20260101-120001.txt")}.replaceInStrings(
            "120001", QDateTime::fromMSecsSinceEpoch(f.clock).toString("HHmmss")));

    const QString text = QString::fromUtf8(readAll(f.savePath));
    QVERIFY(text.endsWith("\r\n"));
    QStringList lines = text.split("\r\n");
    lines.removeLast();
    QVERIFY(lines.at(0).startsWith("Vorel line monitor, saved "));
    QVERIFY2(lines.at(0).endsWith(": 4527 bytes sent, 9 bytes received"), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QString("Time\tDirection\tPort\tHex\tText\tMeaning"));

    // Every row as shown; the frame's bytes follow its rows, indented.
    QStringList rows;
    QByteArray frameBytes;
    for (const QString& line : lines.mid(2)) {
        if (line.startsWith("    "))
            frameBytes += QByteArray::fromHex(line.mid(4).remove(' ').toLatin1());
        else
            rows << line;
    }
    QCOMPARE(rows, shownRows(f.window.model(), MonitorModel::FullTextRole));
    // The window shows each cell whole or its start followed by " …".
    const QStringList shown = shownRows(f.window.model());
    int shortened = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList full = rows[r].split('\t');
        const QStringList cells = shown[r].split('\t');
        for (qsizetype c = 0; c < full.size(); ++c) {
            if (cells[c] == full[c])
                continue;
            ++shortened;
            QVERIFY2(cells[c].endsWith(" …") && full[c].startsWith(cells[c].chopped(2)),
                     qPrintable(cells[c]));
        }
    }
    QCOMPARE(shortened, 2); // the hex and the text of the long row
    QCOMPARE(frameBytes, logoFrame(everyByte(3000)));
}

void TestMonitorWindow::saveFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a file") << "link"
                                    << "it is a symbolic link";
    QTest::newRow("dangling link") << "dangling"
                                   << "it is a symbolic link";
    QTest::newRow("write fails half-way") << "full"
                                          << "";
    QTest::newRow("no such folder") << "nofolder"
                                    << "";
}

void TestMonitorWindow::saveFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    MonitorFixture f;
    f.recorder.recordSent(fontFrame(everyByte(60000)), 1, 9600);

    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier content") == 15);
    file.close();

    f.savePath = dir.filePath("record.txt");
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (fault == "link") {
        QVERIFY(QFile::link(victim, f.savePath));
    } else if (fault == "dangling") {
        QVERIFY(QFile::link(dir.filePath("nowhere.txt"), f.savePath));
    } else if (fault == "full") {
        // The earlier record stays whole when the new one cannot be written in full.
        f.savePath = victim;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 8192;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (fault == "nofolder") {
        f.savePath = dir.filePath("missing/record.txt");
    }
    f.window.saveAs();
    setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY2(f.window.statusText().startsWith("Could not save to " + f.savePath + ": "),
             qPrintable(f.window.statusText()));
    QVERIFY(f.window.statusText().endsWith(reason));
    QCOMPARE(readAll(victim), QByteArray("earlier content"));
    // Nothing else was left in the folder: no partial file, no stray temporary one.
    QStringList expected{"victim.txt"};
    if (fault == "link" || fault == "dangling")
        expected.prepend("record.txt");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), expected);
    if (fault == "dangling")
        QVERIFY(!QFileInfo::exists(dir.filePath("nowhere.txt")));
    if (fault == "link")
        QVERIFY(QFileInfo(f.savePath).isSymLink());
}

// The table opens at its newest row and keeps it in view while it shows the end: as rows come
// and when the window is resized. Scrolled up, it stays where the operator put it.
void TestMonitorWindow::opensAtTheNewestRowAndFollowsIt()
{
    MonitorFixture f;
    for (int i = 0; i < 150; ++i) {
        f.recorder.recordSent("<S1>", 1, 115200);
        f.recorder.recordReceived("\x11", 1, 115200);
    }
    f.window.resize(800, 400);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QScrollBar* bar = f.window.view().verticalScrollBar();
    const auto atEnd = [bar] {
        QCoreApplication::processEvents();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };
    QVERIFY(atEnd());
    for (const QSize size : {QSize(800, 200), QSize(800, 700), QSize(800, 250)}) {
        f.window.resize(size);
        QVERIFY2(atEnd(), qPrintable(QString::number(size.height())));
    }
    f.recorder.recordReceived("0001A2B3", 1, 115200);
    f.window.refresh();
    QVERIFY(atEnd());
    QVERIFY(f.window.isFollowing());

    bar->setValue(10);
    f.recorder.recordReceived("\x11", 1, 115200);
    f.window.refresh();
    f.window.resize(800, 180);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 10);
    QVERIFY(!f.window.isFollowing());
    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    f.recorder.recordSent("<S1>", 1, 115200);
    f.window.refresh();
    QVERIFY(atEnd());
}

void TestMonitorWindow::coloursReadOnThePalette_data()
{
    QTest::addColumn<QPalette>("palette");
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QTest::newRow("Fusion light") << fusion->standardPalette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::Text, Qt::white);
    QTest::newRow("dark") << dark;
}

// The direction and fault colours read on the table's rows, both plain and alternate, with a
// contrast of 4.5 or more, and keep their hues; on a light palette they are the usual ones.
void TestMonitorWindow::coloursReadOnThePalette()
{
    QFETCH(QPalette, palette);
    MonitorFixture f;
    f.window.setPalette(palette);
    f.recorder.recordSent("<S7>", 1, 115200);
    f.clock += 20;
    f.recorder.recordReceived("\x18", 1, 115200); // a fault
    f.window.refresh();
    const MonitorModel& model = f.window.model();
    QCOMPARE(model.rowCount(), 2);
    const auto colour = [&](int row, int column) {
        return model.index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
    };
    const QColor sent = colour(0, MonitorModel::DirectionColumn);
    const QColor received = colour(1, MonitorModel::DirectionColumn);
    const QColor fault = colour(1, MonitorModel::MeaningColumn);
    QVERIFY(fault.isValid());
    const QPalette shown = f.window.view().palette();
    for (const QColor& background :
         {shown.color(QPalette::Base), shown.color(QPalette::AlternateBase)}) {
        for (const QColor& c : {sent, received, fault}) {
            qInfo("%s on %s: %.2f", qPrintable(c.name()), qPrintable(background.name()),
                  contrastRatio(c, background));
            QVERIFY(contrastRatio(c, background) >= 4.5);
        }
    }
    QVERIFY2(qAbs(sent.hslHue() - 223) <= 10, qPrintable(sent.name()));
    QVERIFY2(qAbs(received.hslHue() - 130) <= 10, qPrintable(received.name()));
    QVERIFY2(fault.hslHue() <= 10 || fault.hslHue() >= 350, qPrintable(fault.name()));
    if (shown.color(QPalette::Base) == Qt::white)
        QCOMPARE(QList<QColor>({sent, received, fault}),
                 QList<QColor>(
                     {QColor(0x1f, 0x3f, 0x8f), QColor(0x1f, 0x6f, 0x2f), QColor(0x8b, 0, 0)}));
}

// Whatever a cell holds, a saved row is one line of six columns: a tab, a line break or a
// Unicode line separator in a cell is written as the log pane shows it.
void TestMonitorWindow::savedRowIsOneLineOfItsColumns()
{
    const QString line = savedRowLine({"12:00:00.000", "sent\t", "COM1\r\n @9600", "3C",
                                       QString("a") + QChar(0x85) + "b\u2028c\u2029", "x\x7f"});
    QCOMPARE(line, QString("12:00:00.000\tsent\u2409\tCOM1\u240d\u240a @9600\t3C\t"
                           "a\u2424b\u2424c\u2424\tx\u2421"));
}

// On a disk that fills up half-way, the failure gives the system's reason; the earlier record
// stays whole and nothing else is left in the folder.
void TestMonitorWindow::saveOnAFullDiskNamesTheCause()
{
    MonitorFixture f;
    f.recorder.recordSent(fontFrame(everyByte(60000)), 1, 9600);
    QString why;
    const std::optional<QString> answer = test::onSmallDisk(
        "64k",
        [&](const QString& folder) {
            const QString path = folder + "/record.txt";
            QFile earlier(path);
            if (!earlier.open(QIODevice::WriteOnly) || earlier.write("earlier content") != 15)
                return QStringLiteral("no earlier file");
            earlier.close();
            return saveRecord(f.recorder, path, QDateTime::fromMSecsSinceEpoch(f.clock))
                       .replace(folder, "<folder>") +
                   "|" +
                   QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).join(',') +
                   "|" + QString::fromLatin1(readAll(path));
        },
        &why);
    if (!answer)
        QSKIP(qPrintable("no small disk here: " + why));
    QCOMPARE(*answer, QString("Could not save to <folder>/record.txt: No space left on device|"
                              "record.txt|earlier content"));
}

// A record at its bound takes a while to write (most of a second for 16 MiB): meanwhile the
// window's events run (a timer standing for paints and keys keeps ticking) and the file is whole
// afterwards.
void TestMonitorWindow::savingAFullRecordLeavesTheWindowRunning()
{
    constexpr qint64 kBound = 2 * 1024 * 1024;
    MonitorFixture f(kBound);
    QTemporaryDir dir;
    f.savePath = dir.filePath("full.txt");
    // Short command and answer rows up to the bound: the slow kind to write.
    for (qint64 kept = 0; kept < kBound; kept += 24) {
        f.recorder.recordSent("<S1>", 1, 115200);
        f.recorder.recordReceived("0123456789abcdefghij", 1, 115200);
        f.clock += 1;
    }
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        ++ticks;
    });
    tick.start();
    clock.start();
    f.window.saveAs();
    const qint64 took = clock.elapsed();
    tick.stop();
    longestGap = std::max(longestGap, took - last);
    QVERIFY2(f.window.statusText().startsWith("Saved"), qPrintable(f.window.statusText()));
    QVERIFY(QFileInfo(f.savePath).size() > kBound);
    qInfo("saved in %lld ms, %d ticks, longest gap %lld ms", took, ticks, longestGap);
    QVERIFY2(
        longestGap < std::max<qint64>(100, took / 4),
        qPrintable(QString("the window stood still for %1 of %2 ms").arg(longestGap).arg(took)));
}

QTEST_MAIN(TestMonitorWindow)
#include "tst_monitorwindow.moc"
