#include "log/eventlog.h"
#include "printer/statusdecode.h"
#include "support/fakeplatform.h"

#include <QTextEdit>
#include <QTextLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <initializer_list>

using vorel::EventLog;
using vorel::test::FakePlatform;

namespace {

// A text of one character per byte, character code = byte value.
QString bytes(std::initializer_list<int> codes)
{
    QString text;
    for (const int code : codes) {
        text += QChar(char16_t(code));
    }
    return text;
}

QString stamp(const QTime& time)
{
    return " [" + time.toString("HH:mm:ss") + "] ";
}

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
    QTextEdit view;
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
    QTextEdit view;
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

    QTextEdit otherView;
    EventLog plain(otherView, platform);
    plain.writeLog(bytes({17}), true);
    plain.writeLog(bytes({18, 16}));
    QCOMPARE(plain.text(),
             " [14:03:09] " + bytes({17}) + "\r\n [14:03:09] " + bytes({18, 16}) + "\r\n");
}

void TestEventLog::paneShowsOneLinePerLogLineWithCaretAtItsEnd()
{
    QTextEdit view;
    view.setPlainText("left over from the form");
    FakePlatform platform;
    platform.clock = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 1));
    EventLog log(view, platform);
    QVERIFY(view.isReadOnly());
    QVERIFY(!view.document()->isUndoRedoEnabled());

    // Control characters show as control pictures, so each log line is one pane line.
    const QString messages[] = {"> Connected on COM1", bytes({'a', 13, 'b', 10, 'c'}),
                                bytes({16, 18, 9, 127}), "", "!! OUT OF PAPER"};
    const QString shown[] = {"> Connected on COM1", "a\u240Db\u240Ac", "\u2410\u2412\u2409\u2421",
                             "", "!! OUT OF PAPER"};
    QStringList expectedLines;
    for (int i = 0; i < 5; ++i) {
        log.writeLog(messages[i]);
        expectedLines << " [08:00:01] " + shown[i];

        QTextDocument* doc = view.document();
        QCOMPARE(doc->blockCount(), i + 2); // the last, empty block is the final line feed
        QCOMPARE(doc->toPlainText(), expectedLines.join('\n') + '\n');
        const QTextCursor caret = view.textCursor();
        QCOMPARE(caret.position(), doc->characterCount() - 2);
        QCOMPARE(caret.block().text(), expectedLines.last());
        QVERIFY(caret.atBlockEnd());
    }

    // Typing into the pane changes nothing.
    const QString before = view.toPlainText();
    QTest::keyClicks(&view, "typed");
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(view.toPlainText(), before);
}

void TestEventLog::appendingLeavesEarlierLinesAlone()
{
    QTextEdit view;
    FakePlatform platform;
    EventLog log(view, platform);
    for (int i = 0; i < 20; ++i) {
        log.writeLog("> line " + QString::number(i));
    }

    QSignalSpy changes(view.document(), &QTextDocument::contentsChange);
    for (int i = 0; i < 20; ++i) {
        const int endBefore = view.document()->characterCount() - 1;
        changes.clear();
        log.writeLog("> more " + QString::number(i));
        QVERIFY(!changes.isEmpty());
        for (const QList<QVariant>& change : changes) {
            QVERIFY2(change.at(0).toInt() >= endBefore, "an earlier line was rewritten");
            QCOMPARE(change.at(1).toInt(), 0); // nothing removed
        }
    }
    QCOMPARE(view.document()->availableUndoSteps(), 0);
}

void TestEventLog::lastLineStaysInView()
{
    QTextEdit view;
    view.resize(320, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    FakePlatform platform;
    EventLog log(view, platform);
    for (int i = 0; i < 200; ++i) {
        log.writeLog("> line " + QString::number(i));
    }
    QCoreApplication::processEvents();
    QVERIFY(view.verticalScrollBar()->value() > 0);
    QVERIFY(view.viewport()->rect().contains(view.cursorRect()));
    QCOMPARE(view.textCursor().block().text(), stamp(platform.clock.time()) + "> line 199");
}

// A line too long for the pane wraps; its continuation starts under the message, past the
// time stamp, so it never looks like a line of its own. The log text is unchanged.
void TestEventLog::wrappedLineContinuesUnderTheMessage()
{
    QTextEdit view;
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
    const QTextBlock first = view.document()->firstBlock();
    const QTextBlock wrapped = first.next();
    QCOMPARE(first.layout()->lineCount(), 1);
    QTextLayout* layout = wrapped.layout();
    QVERIFY(layout->lineCount() >= 2);
    const qreal lineStart = layout->lineAt(0).x();
    QCOMPARE(first.layout()->lineAt(0).x(), lineStart);
    for (int i = 1; i < layout->lineCount(); ++i)
        QVERIFY2(qAbs(layout->lineAt(i).x() - (lineStart + stampWidth)) < 1.0,
                 qPrintable(QString::number(layout->lineAt(i).x())));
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
    QTextEdit view;
    FakePlatform platform;
    EventLog log(view, platform);
    log.writeLog("> one");
    log.writeLog("> two");
    const QString textBefore = log.text();
    const QString paneBefore = view.toPlainText();

    platform.questionAnswers = {answer};
    log.askAndClear();
    QCOMPARE(platform.questionsAsked,
             QStringList{"Clearing previous output?|This will clear all the previous output "
                         "(log).\r\nYou sure want to do that?"});
    QCOMPARE(log.text(), answer ? QString() : textBefore);
    QCOMPARE(view.toPlainText(), answer ? QString() : paneBefore);

    // The next line starts the new log (or continues the kept one) in the same way.
    log.writeLog("> three");
    const QString line = stamp(platform.clock.time()) + "> three";
    QCOMPARE(log.text(), (answer ? QString() : textBefore) + line + "\r\n");
    QCOMPARE(view.document()->blockCount(), answer ? 2 : 4);
    QCOMPARE(view.textCursor().block().text(), line);
    QVERIFY(view.textCursor().atBlockEnd());
    QVERIFY(!view.document()->isUndoRedoEnabled());
}

QTEST_MAIN(TestEventLog)
#include "tst_eventlog.moc"
