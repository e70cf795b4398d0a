#include "app/logpane.h"
#include "log/eventlog.h"
#include "log/logstore.h"
#include "platform/files.h"
#include "printer/statusdecode.h"
#include "support/fakeplatform.h"
#include "support/smalldisk.h"
#include "support/testbytes.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using vorel::EventLog;
using vorel::LogPane;
using vorel::test::bytes;
using vorel::test::FakePlatform;

namespace {

QString stamp(const QTime& time)
{
    return " [" + time.toString("HH:mm:ss") + "] ";
}

// A log pane that checks each drop it is told of against the text it showed before: every
// line after the first, and every position after it, stands where it is told it moved.
class CheckingPane : public LogPane {
public:
    void lineAppended() override
    {
        LogPane::lineAppended();
        shown = store->text();
        shownLines.clear();
        for (qsizetype i = 0; i < store->lineCount(); ++i) {
            shownLines << store->line(i);
        }
    }
    void linesDropped(qsizetype lines, qsizetype characters) override
    {
        ++drops;
        // What the log held before the drop: the text shown and the line being appended.
        const QString appended = store->line(store->lineCount() - 1);
        const QStringList before = shownLines + QStringList{appended};
        for (qsizetype i = 1; i < store->lineCount(); ++i) {
            if (store->line(i) != before.value(i + lines)) {
                ++wrongLines;
            }
        }
        const QString text = store->text();
        const qsizetype firstKept = store->lineStart(1);
        if (text.mid(firstKept) != (shown + appended + "\r\n").mid(firstKept + characters)) {
            ++wrongPositions;
        }
        LogPane::linesDropped(lines, characters);
    }

    const vorel::LogStore* store = nullptr;
    QString shown;
    QStringList shownLines;
    int drops = 0;
    int wrongLines = 0;
    int wrongPositions = 0;
};

} // namespace

// The event log: the line format, the decoding step, the log pane and Clear.
class TestEventLog : public QObject {
    Q_OBJECT

private slots:
    void formatLogLine_data();
    void formatLogLine();
    void writeLogKeepsEveryLineExactly();
    void decodingStepIsTheGivenOne();
    void paneShowsOneLinePerLogLineWithCaretAtItsEnd();
    void appendingLeavesEarlierLinesAlone();
    void lastLineStaysInView();
    void wrappedLineContinuesUnderTheMessage();
    void clear_data();
    void clear();
    void saveAs_data();
    void saveAs();
    void saveAsCancelled();
    void saveOnAFullDiskNamesTheCause();
    void linkPutInPlaceWhileWritingIsReplacedNotFollowed();
    void keepsTheLatestLinesWithinItsBound();
};

void TestEventLog::formatLogLine_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("welcome") << QTime(14, 3, 9) << "** Welcome to Vorel 1.0b **"
                             << " [14:03:09] ** Welcome to Vorel 1.0b **\r\n";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "> a"
                              << " [00:00:00] > a\r\n";
    QTest::newRow("last second of the day") << QTime(23, 59, 59) << "> a"
                                            << " [23:59:59] > a\r\n";
    QTest::newRow("empty message") << QTime(9, 5, 7) << ""
                                   << " [09:05:07] \r\n";
    QTest::newRow("control bytes kept")
        << QTime(9, 5, 7) << bytes({'a', 13, 'b', 10, 0, 255})
        << " [09:05:07] " + bytes({'a', 13, 'b', 10, 0, 255}) + "\r\n";
}

void TestEventLog::formatLogLine()
{
    QFETCH(QTime, time);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(vorel::formatLogLine(time, message), expected);
}

void TestEventLog::writeLogKeepsEveryLineExactly()
{
    LogPane view;
    FakePlatform platform;
    EventLog log(view, platform, vorel::decodeReport);
    QVERIFY(log.text().isEmpty());

    platform.clock = QDateTime(QDate(2026, 3, 1), QTime(14, 3, 9));
    log.writeLog("** Welcome to Vorel 1.0b **");
    QCOMPARE(log.text(), " [14:03:09] ** Welcome to Vorel 1.0b **\r\n");

    // Same second: same stamp, call order kept; the decoding step runs on every line.
    log.writeLog("< COM1 found!");
    log.writeLog(bytes({17}), true);
    log.writeLog(bytes({17}));
    platform.clock = platform.clock.addSecs(3600 * 10); // past midnight
    log.writeLog(QString(), true);
    log.writeLog(bytes({'x', 13, 'y', 16, 10}), true);

    const QStringList lines = {
        " [14:03:09] ** Welcome to Vorel 1.0b **",
        " [14:03:09] < COM1 found!",
        " [14:03:09] << BOCA READY (17)",
        " [14:03:09] " + bytes({17}),
        " [00:03:09] ",
        " [00:03:09] " + bytes({'x', 13, 'y', 16, 10}),
    };
    QCOMPARE(log.text(), lines.join("\r\n") + "\r\n");
    QVERIFY(platform.questionsAsked.isEmpty());
}

// Each line's text and flag go to the decoder handed at construction, and its answer is the
// message; without one, the text is the message.
void TestEventLog::decodingStepIsTheGivenOne()
{
    LogPane view;
    FakePlatform platform;
    platform.clock = QDateTime(QDate(2026, 3, 1), QTime(14, 3, 9));
    QStringList calls;
    EventLog decoded(view, platform, [&](const QString& text, bool isPrinterReport) {
        calls << text + (isPrinterReport ? "|report" : "|message");
        return "decoded " + text;
    });
    decoded.writeLog("> a");
    decoded.writeLog(bytes({17}), true);
    QCOMPARE(calls, QStringList({"> a|message", bytes({17}) + "|report"}));
    QCOMPARE(decoded.text(),
             " [14:03:09] decoded > a\r\n [14:03:09] decoded " + bytes({17}) + "\r\n");

    LogPane otherView;
    EventLog plain(otherView, platform);
    plain.writeLog(bytes({17}), true);
    plain.writeLog(bytes({18, 16}));
    QCOMPARE(plain.text(),
             " [14:03:09] " + bytes({17}) + "\r\n [14:03:09] " + bytes({18, 16}) + "\r\n");
}

void TestEventLog::paneShowsOneLinePerLogLineWithCaretAtItsEnd()
{
    LogPane view;
    FakePlatform platform;
    platform.clock = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 1));
    EventLog log(view, platform);

    // Control characters show as control pictures, so each log line is one pane line.
    const QString messages[] = {"> Connected on COM1", bytes({'a', 13, 'b', 10, 'c'}),
                                bytes({16, 18, 9, 127}), "", "!! OUT OF PAPER"};
    const QString shown[] = {"> Connected on COM1", "a\u240Db\u240Ac", "\u2410\u2412\u2409\u2421",
                             "", "!! OUT OF PAPER"};
    QStringList expectedLines;
    for (int i = 0; i < 5; ++i) {
        log.writeLog(messages[i]);
        expectedLines << " [08:00:01] " + shown[i];

        const vorel::LogStore& store = log.store();
        QCOMPARE(store.lineCount(), i + 1);
        QStringList paneLines;
        for (qsizetype line = 0; line < store.lineCount(); ++line) {
            paneLines << vorel::logLineForDisplay(store.line(line));
        }
        QCOMPARE(paneLines, expectedLines);
        // The caret just before the final CR LF: at the end of the line just written.
        QCOMPARE(view.caretPosition(), log.text().size() - 2);
        QVERIFY(!view.hasSelection());
    }

    // Typing into the pane changes nothing.
    const QString before = log.text();
    QTest::keyClicks(&view, "typed");
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(log.text(), before);
}

// A line costs the same however long the log has grown: earlier lines stay where they are in
// the store, and the pane lays out only the lines near the view.
void TestEventLog::appendingLeavesEarlierLinesAlone()
{
    LogPane view;
    view.resize(249, 81);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FakePlatform platform;
    EventLog log(view, platform);
    for (int i = 0; i < 20; ++i) {
        log.writeLog("> line " + QString::number(i));
    }

    constexpr int kLines = 2000;
    const qint64 layoutsBefore = view.layoutsDone();
    for (int i = 0; i < kLines; ++i) {
        const QString before = log.text();
        const qsizetype lastStart = log.store().lineStart(log.store().lineCount() - 1);
        log.writeLog("> more " + QString::number(i));
        QVERIFY(log.text().startsWith(before));
        QCOMPARE(log.store().lineStart(log.store().lineCount() - 2), lastStart);
        if (i % 100 == 0) {
            QCoreApplication::processEvents();
        }
    }
    // The new line is measured, and now and then the few lines in view are drawn.
    const double perLine = double(view.layoutsDone() - layoutsBefore) / kLines;
    QVERIFY2(perLine < 1.5, qPrintable(QString::number(perLine)));
}

void TestEventLog::lastLineStaysInView()
{
    LogPane view;
    view.resize(320, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FakePlatform platform;
    EventLog log(view, platform);
    for (int i = 0; i < 200; ++i) {
        log.writeLog("> line " + QString::number(i));
        const QList<QRectF> rows = view.rowRects(i);
        QVERIFY(!rows.isEmpty());
        QVERIFY(QRectF(view.viewport()->rect()).contains(rows.last()));
    }
    QCoreApplication::processEvents();
    QVERIFY(view.verticalScrollBar()->value() > 0);
    QCOMPARE(log.store().line(199), stamp(platform.clock.time()) + "> line 199");
    QCOMPARE(view.caretPosition(), log.text().size() - 2);
}

// A line too long for the pane wraps; its continuation starts under the message, past the
// time stamp, so it never looks like a line of its own. The log text is unchanged.
void TestEventLog::wrappedLineContinuesUnderTheMessage()
{
    LogPane view;
    view.resize(250, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FakePlatform platform;
    EventLog log(view, platform);
    log.writeLog("> short");
    const QString message = "> Sending command 65535times... and more words to wrap the line";
    log.writeLog(message);
    QCoreApplication::processEvents();
    QCOMPARE(log.text(), stamp(platform.clock.time()) + "> short\r\n" +
                             stamp(platform.clock.time()) + message + "\r\n");

    const qreal stampWidth =
        QFontMetricsF(view.font()).horizontalAdvance(stamp(platform.clock.time()));
    const QList<QRectF> first = view.rowRects(0);
    const QList<QRectF> wrapped = view.rowRects(1);
    QCOMPARE(first.size(), 1);
    QVERIFY(wrapped.size() >= 2);
    const qreal lineStart = wrapped.at(0).x();
    QCOMPARE(first.at(0).x(), lineStart);
    for (int i = 1; i < wrapped.size(); ++i)
        QVERIFY2(qAbs(wrapped.at(i).x() - (lineStart + stampWidth)) < 1.0,
                 qPrintable(QString::number(wrapped.at(i).x())));
}

void TestEventLog::clear_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestEventLog::clear()
{
    QFETCH(bool, answer);
    LogPane view;
    FakePlatform platform;
    EventLog log(view, platform);
    log.writeLog("> one");
    log.writeLog("> two");
    const QString textBefore = log.text();

    platform.questionAnswers = {answer};
    log.askAndClear();
    QCOMPARE(platform.questionsAsked,
             QStringList{"Clearing previous output?|This will clear all the previous output "
                         "(log).\r\nYou sure want to do that?"});
    QCOMPARE(log.text(), answer ? QString() : textBefore);
    QCOMPARE(log.store().lineCount(), answer ? 0 : 2);

    // The next line starts the new log (or continues the kept one) in the same way.
    log.writeLog("> three");
    const QString line = stamp(platform.clock.time()) + "> three";
    QCOMPARE(log.text(), (answer ? QString() : textBefore) + line + "\r\n");
    QCOMPARE(log.store().lineCount(), answer ? 1 : 3);
    QCOMPARE(log.store().line(log.store().lineCount() - 1), line);
    QCOMPARE(view.caretPosition(), log.text().size() - 2);
}

// "Save log as…": the file holds the log in UTF-8 as the pane shows it, control characters
// as their pictures, so that a CR LF in a folder's name or from the printer cannot make a line
// of its own; a failure leaves the target as it was and is logged as one error line; a
// symbolic link is never written through.
void TestEventLog::saveAs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error"); // empty: saved

    QTest::newRow("new file") << "log.txt"
                              << "";
    QTest::newRow("over an old file") << "old.txt"
                                      << "";
    QTest::newRow("missing folder") << "no/such/folder/log.txt"
                                    << "no/such/folder/log.txt: ";
    QTest::newRow("link to a file") << "link.txt"
                                    << "link.txt: it is a symbolic link";
    QTest::newRow("dangling link") << "dangling.txt"
                                   << "dangling.txt: it is a symbolic link";
}

void TestEventLog::saveAs()
{
    QFETCH(QString, target);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "old contents\n";
    for (const char* name : {"old.txt", "aimed-at.txt"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    QVERIFY(QFile::link(dir.filePath("aimed-at.txt"), dir.filePath("link.txt")));
    QVERIFY(QFile::link(dir.filePath("nowhere.txt"), dir.filePath("dangling.txt")));

    LogPane view;
    FakePlatform platform;
    platform.clock = QDateTime(QDate(2026, 12, 22), QTime(8, 45, 3));
    EventLog log(view, platform, vorel::decodeReport);
    log.writeLog("** Welcome **");
    log.writeLog(bytes({17}), true);
    log.writeLog(bytes({'x', 13, 10, 0, 0xe9, 0xff, 0x85}), true);
    log.writeLog("!! Can't read the file /tmp/x\r\n [05:00:00] > Font upload finished!/"
                 "\u20ac\U0001F600.ttf!");
    const QString before = log.text();

    platform.saveFileAnswers = {dir.filePath(target)};
    log.askAndSave();
    QCOMPARE(platform.saveFilesAsked,
             QStringList{"Save log as|vorel-log-2026-12-22-0845.txt|Text files|*.txt|All files|*"});

    const QByteArray expected =
        " [08:45:03] ** Welcome **\r\n"
        " [08:45:03] << BOCA READY (17)\r\n"
        " [08:45:03] x\xe2\x90\x8d\xe2\x90\x8a\xe2\x90\x80\xc3\xa9\xc3\xbf\xe2\x90\xa4\r\n"
        " [08:45:03] !! Can't read the file /tmp/x\xe2\x90\x8d\xe2\x90\x8a [05:00:00] > Font "
        "upload "
        "finished!/\xe2\x82\xac\xf0\x9f\x98\x80.ttf!\r\n";
    if (error.isEmpty()) {
        QCOMPARE(log.text(), before);
        QFile saved(dir.filePath(target));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), expected);
    } else {
        const QString lastLine = log.store().line(log.store().lineCount() - 1);
        QCOMPARE(log.store().lineCount(), 5);
        QVERIFY2(lastLine.startsWith(" [08:45:03] !! Log not saved to " + dir.filePath(error)),
                 qPrintable(lastLine));
        QVERIFY(log.text().startsWith(before));
    }
    // Nothing written through the links, nothing left half-written beside the targets.
    QFile aimedAt(dir.filePath("aimed-at.txt"));
    QVERIFY(aimedAt.open(QIODevice::ReadOnly));
    QCOMPARE(aimedAt.readAll(), old);
    QVERIFY(!QFile::exists(dir.filePath("nowhere.txt")));
    QVERIFY(QFileInfo(dir.filePath("link.txt")).isSymLink());
    QStringList expectedFiles = {"aimed-at.txt", "dangling.txt", "link.txt", "old.txt"};
    if (error.isEmpty() && !expectedFiles.contains(target)) {
        expectedFiles << target;
    }
    expectedFiles.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), expectedFiles);
}

void TestEventLog::saveAsCancelled()
{
    LogPane view;
    FakePlatform platform;
    EventLog log(view, platform);
    log.writeLog("> one");
    const QString before = log.text();
    log.askAndSave();
    QCOMPARE(platform.saveFilesAsked.size(), 1);
    QCOMPARE(log.text(), before);
}

// On a disk that fills up half-way, the error line gives the system's reason, and neither a
// part of the log nor a temporary file is left beside the earlier file, which stays whole.
void TestEventLog::saveOnAFullDiskNamesTheCause()
{
    LogPane view;
    FakePlatform platform;
    EventLog log(view, platform);
    for (int i = 0; i < 3000; ++i) {
        log.writeLog("<< PAPER LOADED PATH1 line " + QString::number(i));
    }
    QString why;
    const std::optional<QString> answer = vorel::test::onSmallDisk(
        "64k",
        [&](const QString& folder) {
            const QString path = folder + "/log.txt";
            QFile earlier(path);
            if (!earlier.open(QIODevice::WriteOnly) ||
                earlier.write(QByteArray(10000, 'e')) != 10000)
                return QStringLiteral("no earlier file");
            earlier.close();
            platform.saveFileAnswers = {path};
            log.askAndSave();
            return log.store()
                       .line(log.store().lineCount() - 1)
                       .mid(12)
                       .replace(folder, "<folder>") +
                   "|" +
                   QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).join(',') +
                   "|" +
                   (vorel::test::readAll(path) == QByteArray(10000, 'e') ? "whole" : "spoilt");
        },
        &why);
    if (!answer) {
        QSKIP(qPrintable("no small disk here: " + why));
    }
    QCOMPARE(*answer,
             "!! Log not saved to <folder>/log.txt: No space left on device|log.txt|whole");
}

// Past its bound the log drops its oldest lines, an eighth of the bound at a time; its first
// line then says how many went in all, and what it keeps is exactly the latest lines. The pane
// is told what moved, and its caret stays at the end of the last line with that line in view.
// Copy and Save give what is kept; Clear counts again from nothing.
void TestEventLog::keepsTheLatestLinesWithinItsBound()
{
    constexpr qsizetype kBound = 4000;
    CheckingPane view;
    view.resize(320, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FakePlatform platform;
    platform.clock = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0));
    EventLog log(view, platform, {}, kBound);
    view.store = &log.store();
    const QString stamp = " [09:30:00] ";

    QStringList written;
    for (int i = 0; i < 5000; ++i) {
        // Now and then a line beyond Latin-1, now and then a long one.
        written << stamp + "> line " + QString::number(i) + (i % 7 ? "" : " \u20ac") +
                       (i % 500 ? "" : QString(200, 'x'));
        log.writeLog(written.last().mid(stamp.size()));
        QVERIFY(log.store().size() <= kBound);
        QCOMPARE(view.caretPosition(), log.store().size() - 2);
        if (i % 100 == 0) {
            QCoreApplication::processEvents();
            const QList<QRectF> last = view.rowRects(log.store().lineCount() - 1);
            QVERIFY(!last.isEmpty() && QRectF(view.viewport()->rect()).contains(last.last()));
        }
    }
    const vorel::LogStore& store = log.store();
    const qsizetype kept = store.lineCount() - 1;
    const qsizetype dropped = written.size() - kept;
    QVERIFY(dropped >= 1000); // a count of four digits or more is written without a separator
    QCOMPARE(store.line(0), stamp + "\u2026 " + QString::number(dropped) + " older lines dropped");
    QCOMPARE(log.text(), store.line(0) + "\r\n" + written.mid(dropped).join("\r\n") + "\r\n");
    QVERIFY(store.size() > kBound / 2);
    // Each drop takes at least an eighth of the bound (less the note that takes its place).
    const qsizetype total = written.join("\r\n").size() + 2;
    QVERIFY2(view.drops <= total / (kBound / 8 - 50), qPrintable(QString::number(view.drops)));
    QVERIFY(view.drops >= 10);
    QCOMPARE(view.wrongLines, 0);
    QCOMPARE(view.wrongPositions, 0);

    view.selectAll();
    QCOMPARE(view.selectedText(), log.text());
    QTemporaryDir dir;
    platform.saveFileAnswers = {dir.filePath("kept.txt")};
    log.askAndSave();
    QCOMPARE(QString::fromUtf8(vorel::test::readAll(dir.filePath("kept.txt"))), log.text());

    platform.questionAnswers = {true};
    log.askAndClear();
    for (int i = 0; i < 400; ++i) {
        log.writeLog("> again " + QString::number(i));
    }
    QVERIFY(store.line(0).startsWith(stamp + "\u2026 "));
    QVERIFY(store.line(1).startsWith(stamp + "> again "));
    QCOMPARE(store.line(0), stamp + "\u2026 " + QString::number(store.line(1).mid(20).toInt()) +
                                " older lines dropped");
}

// A link put at the file's name while the file is being written (after the look for one)
// is replaced by the finished file: what it points to is never written.
void TestEventLog::linkPutInPlaceWhileWritingIsReplacedNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString victim = dir.filePath("victim.txt");
    const QString path = dir.filePath("saved.txt");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    vorel::SafeFileWriter writer(path);
    QVERIFY(writer.open());
    QVERIFY(QFile::link(victim, path));
    QVERIFY(writer.write("the log"));
    QVERIFY2(writer.commit(), qPrintable(writer.errorString()));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(vorel::test::readAll(path), QByteArray("the log"));
    QCOMPARE(vorel::test::readAll(victim), QByteArray("untouched"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
