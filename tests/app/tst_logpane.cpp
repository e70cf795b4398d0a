#include "app/accessiblevalues.h"
#include "app/logfindbar.h"
#include "app/logpane.h"
#include "app/logpaneaccessible.h"
#include "app/logpanelayout.h"
#include "app/logpanemotion.h"
#include "app/palettecolours.h"
#include "log/eventlog.h"
#include "log/logconstants.h"
#include "log/logstore.h"
#include "support/fakeplatform.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using vorel::EventLog;
using vorel::LogPane;
using vorel::test::FakePlatform;

namespace {

// A pane that keeps what it tells assistive technology: the text, caret and selection events,
// each as "kind position text" (the selection as "selection from-to").
class RecordingPane : public LogPane {
public:
    // The events since the last take.
    QStringList take() { return std::exchange(m_events, {}); }

protected:
    void announce(QAccessibleEvent* event) override
    {
        switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            m_events << QString("inserted %1 %2").arg(e->changePosition()).arg(e->textInserted());
            break;
        }
        case QAccessible::TextRemoved:
            m_events << QString("removed %1")
                            .arg(static_cast<QAccessibleTextRemoveEvent*>(event)->changePosition());
            break;
        case QAccessible::TextCaretMoved:
            m_events << QString("caret %1")
                            .arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
            break;
        case QAccessible::TextSelectionChanged: {
            auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
            m_events << QString("selection %1-%2").arg(e->selectionStart()).arg(e->selectionEnd());
            break;
        }
        default:
            break;
        }
        LogPane::announce(event);
    }

private:
    QStringList m_events;
};

// A log in a pane that is not shown: for what needs no place on the screen.
struct LogFixture {
    explicit LogFixture(qsizetype keptCharacters = vorel::log::kMaxLogCharacters)
        : log(pane, platform, {}, keptCharacters)
    {
    }
    RecordingPane pane;
    FakePlatform platform;
    EventLog log;
};

// A log in a pane of the window's size, shown.
struct PaneFixture : LogFixture {
    explicit PaneFixture(int width = 249, int height = 81)
    {
        pane.resize(width, height);
        pane.show();
        (void)QTest::qWaitForWindowExposed(&pane);
    }
};

// The store of " [12:00:00] > Connected on COM1\r\n [12:00:00] !! Timeout\r\n" (57
// characters, the second line from 33).
vorel::LogStore twoLines()
{
    vorel::LogStore store;
    store.append(QString(" [12:00:00] > Connected on COM1"));
    store.append(QString(" [12:00:00] !! Timeout"));
    return store;
}

const QString kStamp = QStringLiteral(" [12:00:00] ");

QAccessibleTextInterface* textOf(LogPane& pane)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&pane);
    return iface != nullptr ? iface->textInterface() : nullptr;
}

// The usual dark palette of the Fusion style.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

QPalette fusionLight()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return fusion->standardPalette();
}

} // namespace

// The log pane: wrapping under the message, the last line in view, scrolling from the keyboard,
// selecting and copying the exact text, the colours of error and report lines, the menu.
class TestLogPane : public QObject {
    Q_OBJECT

private slots:
    void wrappedRowsHangUnderTheMessage_data();
    void wrappedRowsHangUnderTheMessage();
    void lastLineInViewAfterEachWrite();
    void longLinesAreLaidOutOnlyInPart();
    void aLineShowsAtMostItsRows_data();
    void aLineShowsAtMostItsRows();
    void layoutsAreKeptUntilTheLinesMove();
    void controlNames_data();
    void controlNames();
    void controlBytesAreDrawnAsTheirNames();
    void keyboardScrolls();
    void caretStaysWhereTheReaderPutIt_data();
    void caretStaysWhereTheReaderPutIt();
    void linesAndFindResultsAreAnnounced();
    void listsAreReadWithTheirValue();
    void copyGivesTheExactText();
    void mouseSelects();
    void errorAndReportLinesHaveTheirColours_data();
    void errorAndReportLinesHaveTheirColours();
    void contextMenuSaves();

    void accessibleTextFollowsTheLog();
    void accessibleBoundaries_data();
    void accessibleBoundaries();
    void accessibleGeometryAndCaret();
    void motionOverTheStore_data();
    void motionOverTheStore();
    void findOverTheStore_data();
    void findOverTheStore();
    void backwardSelectionIsReportedInOrder();
    void eventsOfADrop();
    void wordAndDocumentKeys_data();
    void wordAndDocumentKeys();
    void clicksSelectWordsAndLines();
    void findBar();
    void dropMovesTopCaretAndAnchorWithWhatStays();
};

void TestLogPane::wrappedRowsHangUnderTheMessage_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("window's pane") << 249;
    QTest::newRow("narrow") << 160;
    QTest::newRow("wide") << 400;
}

void TestLogPane::wrappedRowsHangUnderTheMessage()
{
    QFETCH(int, width);
    PaneFixture f(width, 120);
    f.log.writeLog("> short");
    f.log.writeLog("> Sending command 65535times... and more words to wrap the line again and "
                   "again until it takes three rows or more of the pane");
    f.log.writeLog(QString(300, QChar('x'))); // no word boundary: wraps anywhere

    const qreal stampWidth = QFontMetricsF(f.pane.font()).horizontalAdvance(kStamp);
    const QList<QRectF> shortRows = f.pane.rowRects(0);
    QCOMPARE(shortRows.size(), 1);
    for (const qsizetype line : {1, 2}) {
        const QList<QRectF> rows = f.pane.rowRects(line);
        QVERIFY(rows.size() >= 3);
        QCOMPARE(rows.first().x(), shortRows.first().x());
        for (qsizetype i = 1; i < rows.size(); ++i) {
            QVERIFY2(qAbs(rows[i].x() - (shortRows.first().x() + stampWidth)) < 1.0,
                     qPrintable(QString::number(rows[i].x())));
            QCOMPARE(rows[i].top(), rows[i - 1].bottom());
            QVERIFY(rows[i].right() <= f.pane.viewport()->width());
        }
    }
    // Resizing lays the rows out again at the new width.
    const qsizetype rowsBefore = f.pane.rowRects(1).size();
    f.pane.resize(width * 2, 120);
    QVERIFY(f.pane.rowRects(1).size() < rowsBefore);
}

void TestLogPane::lastLineInViewAfterEachWrite()
{
    PaneFixture f;
    const QRectF view = f.pane.viewport()->rect();
    for (int i = 0; i < 60; ++i) {
        // Short lines and lines taller than the pane.
        f.log.writeLog(i % 7 == 3 ? "!! " + QString(i * 20, QChar('w'))
                                  : "> line " + QString::number(i));
        const QList<QRectF> rows = f.pane.rowRects(i);
        QVERIFY2(view.contains(rows.last()), qPrintable(QString::number(i)));
        QCOMPARE(f.pane.caretPosition(), f.log.text().size() - 2);
    }
    // Scrolled back (the caret still at the end), a new line brings the end into view again.
    f.pane.verticalScrollBar()->setValue(0);
    QVERIFY(!view.contains(f.pane.rowRects(59).last()));
    f.log.writeLog("> back");
    QVERIFY(view.contains(f.pane.rowRects(60).last()));
}

// However long a line grows (a printer flooding the port, with nothing before the pane to
// bound its reports), the pane lays out only the part it shows, ending in a note of how much
// more there is; the whole line is still the log's, to select and copy.
void TestLogPane::longLinesAreLaidOutOnlyInPart()
{
    PaneFixture f;
    const qsizetype length = 4 * 1024 * 1024;
    const qint64 shown = vorel::LogLineLayout::kShownLineCharacters;
    const qint64 start = f.pane.charactersLaidOut();
    f.log.writeLog("> before");
    for (int i = 0; i < 3; ++i) {
        f.log.writeLog(QString(length, QChar(17)) + "end", true);
    }
    f.log.writeLog("> after");
    (void)f.pane.viewport()->grab();
    // Into the last long line, to its end and back to its start, selecting.
    QTest::keyClick(&f.pane, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(f.pane.characterRect(f.pane.caretPosition()).isValid());
    QTest::keyClick(&f.pane, Qt::Key_Home, Qt::ShiftModifier);
    (void)f.pane.viewport()->grab();
    (void)f.pane.positionAt(QPoint(10, 10));
    const qint64 laid = f.pane.charactersLaidOut() - start;
    qInfo("laid out %lld characters for %lld in the log", laid, qint64(f.log.text().size()));
    QVERIFY2(laid < 40 * shown, qPrintable(QString::number(laid)));
    // The view's rows of a long line: its shown part and the note.
    const QList<QRectF> rows = f.pane.rowRects(3);
    QVERIFY(rows.size() > 1);
    QVERIFY(rows.size() < shown);
    // What is selected is the log's text, whole.
    QCOMPARE(f.pane.selectedText().size(), kStamp.size() + length + 3 + 2 + kStamp.size() + 7);
}

void TestLogPane::aLineShowsAtMostItsRows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");    // goes on with the note of what more the line holds
    QTest::addColumn<QString>("end"); // the line's end shown after the note
    const QString count = "\u2026 and 2996000 more bytes";
    const QString flood = kStamp + QString(4096, QChar(0x10)) + count;
    QTest::newRow("flood report, window's pane") << flood << 249 << true << count;
    QTest::newRow("flood report, wide pane") << flood << 900 << true << count;
    QTest::newRow("flood report, narrow pane") << flood << 120 << true << count;
    QTest::newRow("flood that ends in a byte")
        << kStamp + QString(4096, QChar(0x10)) << 249 << true << QString();
    QTest::newRow("one long word")
        << kStamp + QString(3000, QChar('w')) << 249 << true << QString(64, QChar('w'));
    // The last 64 characters begin with the blank of a word before, which is left out.
    QTest::newRow("words") << kStamp + QString("FGL text ").repeated(400) << 249 << true
                           << QString("FGL text ").repeated(7);
    QTest::newRow("right to left")
        << kStamp + QString("\u05e9\u05dc\u05d5\u05dd ").repeated(600) << 249 << true
        << QString("\u05dc\u05d5\u05dd ") + QString("\u05e9\u05dc\u05d5\u05dd ").repeated(12);
    QTest::newRow("a few rows") << kStamp + QString(80, QChar(0x11)) << 249 << false << QString();
    QTest::newRow("short") << kStamp + "> Connected on COM1" << 249 << false << QString();
}

// A line shows at most kShownRows rows, filled, then the note and the line's plain end (a
// flood report's count of the bytes it left out): the characters shown, the note's count and
// the end are the whole line. A flood report shapes only what can show.
void TestLogPane::aLineShowsAtMostItsRows()
{
    QFETCH(QString, line);
    QFETCH(int, width);
    QFETCH(bool, cut);
    QFETCH(QString, end);
    const QFont font = QApplication::font();
    const int rowHeight = QFontMetrics(font).lineSpacing();
    // The end as the pane gives it: the line's last characters.
    const vorel::LogLineLayout layout(
        line, line.size(), font, width, rowHeight,
        QStringView(line).right(vorel::LogLineLayout::kShownEndCharacters));
    const QString text = layout.layout().text();
    static const QRegularExpression note(
        QStringLiteral(" \u2026 and (\\d+) more characters(, then: (.*))?$"));
    const QRegularExpressionMatch more = note.match(text);
    QCOMPARE(more.hasMatch(), cut);
    if (!cut) {
        QCOMPARE(layout.laidOut(), line.size());
        QVERIFY(layout.rowCount() < vorel::LogLineLayout::kShownRows);
        return;
    }
    QCOMPARE(more.captured(3), end);
    const qsizetype shown = more.capturedStart(0);
    QCOMPARE(shown + more.captured(1).toLongLong() + end.size(), line.size());
    QVERIFY(line.endsWith(end));
    // The shown part fills kShownRows rows; the note and the end may take rows of their own
    // after them, and nothing else does.
    QVERIFY2(layout.rowCount() >= vorel::LogLineLayout::kShownRows,
             qPrintable(QString::number(layout.rowCount())));
    if (layout.rowCount() > vorel::LogLineLayout::kShownRows) {
        QVERIFY(layout.layout().lineAt(vorel::LogLineLayout::kShownRows).textStart() >= shown);
    }
    // The columns shown are the layout's own; those left out are where the end begins, and
    // the end's are its characters after the note.
    QCOMPARE(layout.toLayout(shown - 1), int(shown - 1));
    const int endAt = int(text.size() - end.size());
    QCOMPARE(layout.toLayout(shown + 1), endAt);
    QCOMPARE(layout.toLayout(line.size()), int(text.size()));
    QCOMPARE(layout.toColumn(int(shown) + 2), line.size() - end.size());
    QCOMPARE(layout.toColumn(int(text.size())), line.size());
    if (!end.isEmpty()) {
        QCOMPARE(layout.toLayout(line.size() - 1), int(text.size() - 1));
        QCOMPARE(layout.toColumn(int(text.size()) - 1), line.size() - 1);
    }
    // The shown part keeps the text's own direction.
    const QTextLine first = layout.layout().lineAt(0);
    const bool rightToLeft = line.isRightToLeft();
    QCOMPARE(first.cursorToX(0) > first.cursorToX(first.textLength() - 1), rightToLeft);
}

// A line is laid out once to be measured and drawn; the layouts go when the lines move (the
// log dropped its oldest) or the width changes, and each line is then drawn as itself.
void TestLogPane::layoutsAreKeptUntilTheLinesMove()
{
    RecordingPane pane;
    pane.resize(249, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    FakePlatform platform;
    EventLog log(pane, platform, {}, 4000);
    // Short lines and lines of three rows or more, by turns of three: a drop of any number of
    // lines moves a short one where a long one was.
    const auto lineText = [](int i) {
        return i % 3 == 0 ? "> flood " + QString(60, QChar(0x10)) : "> line " + QString::number(i);
    };
    for (int i = 0; i < 20; ++i) {
        log.writeLog(lineText(i));
    }
    (void)pane.viewport()->grab();
    const qint64 layouts = pane.layoutsDone();
    (void)pane.viewport()->grab();
    (void)pane.rowRects(log.store().lineCount() - 1);
    (void)pane.characterRect(log.store().size() - 3);
    QCOMPARE(pane.layoutsDone(), layouts);

    const auto rowsAsLaidOutAnew = [&](qsizetype line) {
        const QString text = log.store().line(line);
        return vorel::LogLineLayout(text, text.size(), pane.font(), pane.viewport()->width() - 8,
                                    std::max(1, pane.fontMetrics().lineSpacing()))
            .rowCount();
    };
    int drops = 0;
    for (int i = 20; drops < 3 && i < 400; ++i) {
        const qsizetype before = log.store().lineCount();
        log.writeLog(lineText(i));
        drops += log.store().lineCount() <= before ? 1 : 0;
        (void)pane.viewport()->grab();
        for (qsizetype line = 0; line < log.store().lineCount(); ++line) {
            QVERIFY2(pane.rowRects(line).size() == rowsAsLaidOutAnew(line),
                     qPrintable(QString("line %1 after %2 drops").arg(line).arg(drops)));
        }
    }
    QCOMPARE(drops, 3);
    pane.resize(500, 200);
    for (qsizetype line = 0; line < log.store().lineCount(); ++line) {
        QCOMPARE(pane.rowRects(line).size(), rowsAsLaidOutAnew(line));
    }
}

void TestLogPane::controlNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name"); // empty: drawn as itself
    QTest::newRow("NUL") << 0 << "NUL";
    QTest::newRow("ready byte") << 17 << "DC1";
    QTest::newRow("CR") << 13 << "CR";
    QTest::newRow("LF") << 10 << "LF";
    QTest::newRow("ESC") << 27 << "ESC";
    QTest::newRow("US") << 31 << "US";
    QTest::newRow("DEL") << 127 << "DEL";
    QTest::newRow("C1 next line") << 0x85 << "85";
    QTest::newRow("C1 last") << 0x9f << "9F";
    QTest::newRow("line separator") << 0x2028 << "LS";
    QTest::newRow("paragraph separator") << 0x2029 << "PS";
    QTest::newRow("right-to-left override") << 0x202e << "202E";
    QTest::newRow("zero-width space") << 0x200b << "200B";
    QTest::newRow("blank") << 32 << "";
    QTest::newRow("letter") << 65 << "";
    QTest::newRow("no-break space") << 0xa0 << "";
    QTest::newRow("e acute") << 0xe9 << "";
    QTest::newRow("euro") << 0x20ac << "";
}

// The names control characters are drawn as: the line monitor's, the C1 bytes in hex, and
// the invisible formatting characters by their code.
void TestLogPane::controlNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(vorel::LogLineLayout::controlName(QChar(char16_t(code))), name);
}

// A control byte takes the room of its name in a frame, drawn in the line's colour whatever
// the font has; the caret and the mouse meet it as one character; Copy keeps the byte.
void TestLogPane::controlBytesAreDrawnAsTheirNames()
{
    PaneFixture f(400, 120);
    f.log.writeLog(QString(QChar(17)) + "SN# BX123456" + QChar(13));
    f.log.writeLog("!! " + QString(QChar(27)) + QChar(0) + "x");
    QAccessibleTextInterface* iface = textOf(f.pane);
    QFont small = f.pane.font();
    small.setPointSizeF(small.pointSizeF() * 0.72);
    const QImage image = f.pane.viewport()->grab().toImage();
    const QPoint viewport = f.pane.viewport()->mapToGlobal(QPoint(0, 0));
    const struct {
        qsizetype position;
        QString name;
    } controls[] = {{12, "DC1"}, {25, "CR"}, {28 + 15, "ESC"}, {28 + 16, "NUL"}};
    for (const auto& control : controls) {
        const QRectF rect = f.pane.characterRect(control.position);
        QVERIFY2(rect.width() > QFontMetricsF(small).horizontalAdvance(control.name),
                 qPrintable(control.name));
        QCOMPARE(iface->offsetAtPoint(viewport + rect.center().toPoint()), control.position);
        // Ink in the frame: its edge and the name are drawn there.
        const QColor base = f.pane.palette().color(QPalette::Base);
        int inked = 0;
        const QRect inside = rect.toAlignedRect() & image.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                inked += qAbs(c.red() - base.red()) + qAbs(c.green() - base.green()) +
                             qAbs(c.blue() - base.blue()) >
                         150;
            }
        }
        QVERIFY2(inked > inside.width() + inside.height(),
                 qPrintable(control.name + " " + QString::number(inked)));
    }
    // The caret steps over a frame as over one character.
    f.pane.setSelection(12, 12);
    QTest::keyClick(&f.pane, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(f.pane.selectedText(), QString(QChar(17)));
    QTest::keyClick(&f.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(QChar(17)));
}

void TestLogPane::keyboardScrolls()
{
    PaneFixture f;
    for (int i = 0; i < 100; ++i) {
        f.log.writeLog("> line " + QString::number(i));
    }
    QScrollBar* bar = f.pane.verticalScrollBar();
    const int end = bar->value();
    QVERIFY(end > 90);
    const auto caretLine = [&] { return f.log.store().lineAt(f.pane.caretPosition()); };
    const QRectF view = f.pane.viewport()->rect();

    // The caret moves as in a read-only text; the view follows it only as far as it must.
    QTest::keyClick(&f.pane, Qt::Key_Up);
    QCOMPARE(caretLine(), 98);
    QCOMPARE(bar->value(), end);
    QTest::keyClick(&f.pane, Qt::Key_PageUp);
    QVERIFY(caretLine() < 97);
    QVERIFY(bar->value() < end);
    QVERIFY(view.contains(f.pane.characterRect(f.pane.caretPosition())));
    QTest::keyClick(&f.pane, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(f.pane.caretPosition(), 0);
    QVERIFY(view.contains(f.pane.rowRects(0).first()));
    QTest::keyClick(&f.pane, Qt::Key_Down);
    QCOMPARE(caretLine(), 1);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(&f.pane, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
    QVERIFY(view.contains(f.pane.characterRect(f.pane.caretPosition())));
    QTest::keyClick(&f.pane, Qt::Key_End);
    QCOMPARE(f.pane.caretPosition(), vorel::logLineEnd(f.log.store(), caretLine()));
    QTest::keyClick(&f.pane, Qt::Key_Left);
    QTest::keyClick(&f.pane, Qt::Key_Home);
    QCOMPARE(f.pane.caretPosition(), f.log.store().lineStart(caretLine()));
    QVERIFY(!f.pane.hasSelection());
    QTest::keyClick(&f.pane, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), end);
    QVERIFY(view.contains(f.pane.rowRects(99).last()));
    // Moving leaves the log alone.
    QCOMPARE(f.log.store().lineCount(), 100);
}

void TestLogPane::caretStaysWhereTheReaderPutIt_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("keys"); // what the reader did before the line came
    QTest::addColumn<bool>("follows");
    QTest::newRow("in the log, at the end") << true << "" << true;
    QTest::newRow("in the log, moved back to the end") << true << "up down" << true;
    QTest::newRow("in the log, a line up") << true << "up" << false;
    QTest::newRow("in the log, a word selected") << true << "select" << false;
    QTest::newRow("elsewhere, a line up") << false << "up" << true;
}

// A new line takes the caret to the end of the log, and the view with it, unless the reader
// has the caret elsewhere in the log (and the focus there): then both stay where they are.
void TestLogPane::caretStaysWhereTheReaderPutIt()
{
    QFETCH(bool, focused);
    QFETCH(QString, keys);
    QFETCH(bool, follows);
    PaneFixture f;
    QLineEdit elsewhere;
    elsewhere.show();
    for (int i = 0; i < 30; ++i) {
        f.log.writeLog("> line " + QString::number(i));
    }
    f.pane.activateWindow();
    f.pane.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&f.pane));
    for (const QString& key : keys.split(' ', Qt::SkipEmptyParts)) {
        if (key == "select") {
            QTest::keyClick(&f.pane, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::keyClick(&f.pane, key == "up" ? Qt::Key_Up : Qt::Key_Down);
        }
    }
    if (!focused) {
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QVERIFY(!f.pane.hasFocus());
    }
    const qsizetype anchor = f.pane.anchorPosition();
    const qsizetype caret = f.pane.caretPosition();
    const int top = f.pane.verticalScrollBar()->value();
    f.pane.take();
    f.log.writeLog("> the new line");
    const qsizetype end = f.log.text().size() - 2;
    const QString inserted =
        QString("inserted %1 %2\r\n").arg(end - 26).arg(kStamp + "> the new line");
    if (follows) {
        QCOMPARE(QList<qsizetype>({f.pane.anchorPosition(), f.pane.caretPosition()}),
                 QList<qsizetype>({end, end}));
        QCOMPARE(f.pane.take().last(), QString("caret %1").arg(end));
        QVERIFY(QRectF(f.pane.viewport()->rect()).contains(f.pane.rowRects(30).last()));
    } else {
        QCOMPARE(QList<qsizetype>({f.pane.anchorPosition(), f.pane.caretPosition()}),
                 QList<qsizetype>({anchor, caret}));
        QCOMPARE(f.pane.take(), QStringList({inserted}));
        QCOMPARE(f.pane.verticalScrollBar()->value(), top);
    }
}

// What a screen reader is given to say wherever the focus is: the lines that came together,
// errors first, without their stamps, control bytes by name, a flood cut short; and the
// results of Find. The notification shows anew for each.
void TestLogPane::linesAndFindResultsAreAnnounced()
{
    LogFixture f;
    vorel::LogAnnouncer* announcer = f.pane.announcer();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(iface->role(), QAccessible::Notification);
    f.log.writeLog("> Disconnected from COM1");
    f.log.writeLog("!! Timeout on COM1 @115200bps");
    f.log.writeLog(QString(QChar(17)) + "SN# BX1" + QChar(13), true);
    QTRY_COMPARE(announcer->lastSaid(),
                 "!! Timeout on COM1 @115200bps. > Disconnected from COM1. DC1 SN# BX1 CR");
    QCOMPARE(iface->text(QAccessible::Name), announcer->lastSaid());
    QVERIFY(announcer->isVisible() || !f.pane.isVisible());
    for (int i = 0; i < 50; ++i) {
        f.log.writeLog("<< TICKET ACK (6)");
    }
    f.log.writeLog("!! OUT OF PAPER (16)");
    QTRY_VERIFY(announcer->lastSaid().endsWith("and 47 more lines"));
    QVERIFY(announcer->lastSaid().startsWith("<< TICKET ACK (6). << TICKET ACK (6)"));
    f.log.writeLog(QString(5000, QChar('x')));
    QTRY_COMPARE(announcer->lastSaid(), QString(160, QChar('x')) + "\u2026");

    // Find: the line and which match of how many; or that there is none.
    f.pane.openFind();
    f.pane.findEdit()->setText("COM1");
    f.pane.setSelection(0, 0);
    QVERIFY(f.pane.findNext());
    QCOMPARE(announcer->lastSaid(), "Line 1: > Disconnected from COM1. 1 of 2");
    QCOMPARE(f.pane.findBar()->status(), "1 of 2");
    QVERIFY(f.pane.findNext());
    QCOMPARE(announcer->lastSaid(), "Line 2: !! Timeout on COM1 @115200bps. 2 of 2");
    f.pane.findEdit()->setText("COM9");
    QVERIFY(!f.pane.findNext());
    QCOMPARE(announcer->lastSaid(), "Not found");
    // A line is said as it is, even with a "%2" of its own.
    f.log.writeLog("> 50%2 sent");
    f.pane.findEdit()->setText("50%");
    QVERIFY(f.pane.findNext());
    QCOMPARE(announcer->lastSaid(), "Line 56: > 50%2 sent. 1 of 1");
}

// A drop-down list is read with the value it shows, through its description, also after the
// value changed.
void TestLogPane::listsAreReadWithTheirValue()
{
    QComboBox box;
    box.setAccessibleName("COM port");
    box.addItems({"COM1", "COM3"});
    vorel::describeByValue({&box});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    QCOMPARE(iface->text(QAccessible::Description), "COM1");
    box.setCurrentIndex(1);
    QCOMPARE(iface->text(QAccessible::Description), "COM3");
    box.clear();
    QCOMPARE(iface->text(QAccessible::Description), QString());
}

void TestLogPane::copyGivesTheExactText()
{
    PaneFixture f;
    const QString control = QString(QChar(16)) + QChar(13) + QChar(10) + QChar(0) + QChar(0xff);
    f.log.writeLog("> first");
    f.log.writeLog(control, true);
    f.log.writeLog("!! last");
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Ctrl+A, Ctrl+C: the whole log text, CR LF and control bytes as they are.
    QTest::keyClick(&f.pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&f.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), f.log.text());

    // From the end of the log, Shift+Up twice and Shift+Home: the last two lines but for
    // the final line end.
    QTest::keyClick(&f.pane, Qt::Key_End, Qt::ControlModifier);
    f.log.writeLog("> more");
    QTest::keyClick(&f.pane, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             kStamp + control + "\r\n" + kStamp + "!! last\r\n" + kStamp + "> more");

    // Shift+Right over a line end takes its CR LF as one step.
    f.pane.setSelection(f.log.store().lineStart(1) - 5, f.log.store().lineStart(1) - 5);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&f.pane, Qt::Key_Right, Qt::ShiftModifier);
    }
    QCOMPARE(f.pane.selectedText(), "rst\r\n ");
    // Without a selection Ctrl+C leaves the clipboard alone.
    QTest::keyClick(&f.pane, Qt::Key_End, Qt::ControlModifier);
    clipboard->setText("kept");
    QTest::keyClick(&f.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), "kept");
}

void TestLogPane::mouseSelects()
{
    PaneFixture f(400, 120);
    f.log.writeLog("> alpha");
    f.log.writeLog("> beta");
    const QList<QRectF> first = f.pane.rowRects(0);
    const QList<QRectF> second = f.pane.rowRects(1);
    const QPoint from = QPoint(0, int(first.first().center().y()));
    const QPoint to = QPoint(int(second.first().right()) + 20, int(second.first().center().y()));
    QTest::mousePress(f.pane.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), f.pane.viewport()->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.pane.viewport(), &move);
    QTest::mouseRelease(f.pane.viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(f.pane.selectedText(), kStamp + "> alpha\r\n" + kStamp + "> beta");
    QVERIFY(f.pane.hasFocus());
}

void TestLogPane::errorAndReportLinesHaveTheirColours_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("Fusion light") << fusionLight();
    QTest::newRow("dark") << darkPalette();
}

// Error lines red and printer reports blue, as painted, reading on the pane's background with
// a contrast of 4.5 or more; other lines in the text colour; the text itself unchanged. On a
// light palette the colours are the ones the log always had.
void TestLogPane::errorAndReportLinesHaveTheirColours()
{
    QFETCH(QPalette, palette);
    PaneFixture f(249, 120);
    f.pane.setPalette(palette);
    f.log.writeLog("!! OUT OF PAPER");
    f.log.writeLog("<< BOCA READY (17)");
    f.log.writeLog("> Connected on COM1");
    f.log.writeLog("< COM1 found!");
    f.log.writeLog("!");
    QCOMPARE(f.log.store().line(0), kStamp + "!! OUT OF PAPER");

    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const QColor error = f.pane.lineColour(0);
    const QColor report = f.pane.lineColour(1);
    qInfo("contrast on %s: error %s %.2f, report %s %.2f, text %.2f", qPrintable(base.name()),
          qPrintable(error.name()), vorel::contrastRatio(error, base), qPrintable(report.name()),
          vorel::contrastRatio(report, base), vorel::contrastRatio(text, base));
    QVERIFY(vorel::contrastRatio(error, base) >= 4.5);
    QVERIFY(vorel::contrastRatio(report, base) >= 4.5);
    // Still red and still blue.
    QVERIFY2(error.hslHue() <= 10 || error.hslHue() >= 350, qPrintable(error.name()));
    QVERIFY2(qAbs(report.hslHue() - 204) <= 10, qPrintable(report.name()));
    if (base == Qt::white) {
        QCOMPARE(error, QColor(0x8b, 0, 0));
        QCOMPARE(report, QColor(0x00, 0x53, 0x9c));
    }

    const QColor expected[] = {error, report, text, text, text};
    const QImage image = f.pane.viewport()->grab().toImage();
    for (int line = 0; line < 5; ++line) {
        QCOMPARE(f.pane.lineColour(line), expected[line]);
        // The pixel of the row farthest from the background is the line's colour (antialiased
        // edges lie between the two).
        const QRect row = f.pane.rowRects(line).first().toRect() & image.rect();
        QColor farthest = base;
        const auto distance = [&](const QColor& c) {
            return qAbs(c.red() - base.red()) + qAbs(c.green() - base.green()) +
                   qAbs(c.blue() - base.blue());
        };
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (distance(c) > distance(farthest)) {
                    farthest = c;
                }
            }
        }
        QVERIFY2(qAbs(farthest.red() - expected[line].red()) < 24 &&
                     qAbs(farthest.green() - expected[line].green()) < 24 &&
                     qAbs(farthest.blue() - expected[line].blue()) < 24,
                 qPrintable(QString::number(line) + " " + farthest.name()));
    }
}

void TestLogPane::contextMenuSaves()
{
    PaneFixture f;
    f.log.writeLog("> one");
    QSignalSpy saves(&f.pane, &LogPane::saveRequested);
    const std::unique_ptr<QMenu> menu(f.pane.createContextMenu(nullptr));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text() + (action->isEnabled() ? "" : " (off)");
        }
    }
    QCOMPARE(texts, QStringList({"&Copy (off)", "Select &All", "Save log as\u2026"}));
    menu->actions().last()->trigger();
    QCOMPARE(saves.size(), 1);
}

// The pane's accessible text is the log's text through appends and a Clear; every new line
// is told as inserted where it went, a Clear and a drop as removed from the start, and the
// caret's moves as they happen.
void TestLogPane::accessibleTextFollowsTheLog()
{
    LogFixture f;
    f.pane.take();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&f.pane);
    QVERIFY(iface != nullptr);
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text != nullptr);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().focusable);
    QCOMPARE(text->characterCount(), 0);

    f.log.writeLog("> first");
    f.log.writeLog("<< BOCA READY (17)", true);
    const QString first = kStamp + "> first\r\n";
    QCOMPARE(f.pane.take(),
             QStringList({"inserted 0 " + first, "caret " + QString::number(first.size() - 2),
                          "inserted " + QString::number(first.size()) + " " + kStamp +
                              "<< BOCA READY (17)\r\n",
                          "caret " + QString::number(f.log.text().size() - 2)}));
    QCOMPARE(text->characterCount(), f.log.text().size());
    QCOMPARE(text->text(0, text->characterCount()), f.log.text());
    QCOMPARE(text->text(first.size(), first.size() + 12), kStamp);
    QCOMPARE(text->cursorPosition(), f.log.text().size() - 2);

    f.platform.questionAnswers << true;
    f.log.askAndClear();
    QCOMPARE(f.pane.take(), QStringList({"removed 0", "caret 0"}));
    QCOMPARE(text->characterCount(), 0);
    QCOMPARE(text->text(0, -1), QString());
    f.log.writeLog("> again");
    QCOMPARE(text->text(0, text->characterCount()), f.log.text());
    f.pane.take();
    // A NUL byte of the printer's is read, and told, as the symbol for null (the bus would end
    // the text there); the log keeps the byte.
    const qsizetype at = f.log.text().size();
    f.log.writeLog(QString("<<") + QChar(0) + "x" + QChar(0));
    const QString shown = kStamp + "<<\u2400x\u2400\r\n";
    QCOMPARE(f.pane.take().first(), QString("inserted %1 %2").arg(at).arg(shown));
    QCOMPARE(text->characterCount(), f.log.text().size());
    QCOMPARE(text->text(0, text->characterCount()), f.log.text().replace(QChar(0), u'\u2400'));
    int from = 0;
    int to = 0;
    QCOMPARE(text->textAtOffset(int(at) + 3, QAccessible::LineBoundary, &from, &to), shown);
    QVERIFY(f.log.text().contains(QChar(0)));
    // Lines dropped from the front of a full log.
    f.pane.frontDropped(10);
    QCOMPARE(f.pane.take().first(), "removed 0");
}

void TestLogPane::accessibleBoundaries_data()
{
    // The log: " [12:00:00] > Connected on COM1\r\n [12:00:00] !! Timeout\r\n" (57
    // characters, the second line from 33).
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("where"); // at, before, after
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    const int c = QAccessible::CharBoundary;
    const int w = QAccessible::WordBoundary;
    const int l = QAccessible::LineBoundary;
    QTest::newRow("char at") << c << "at" << 14 << "C" << 14;
    QTest::newRow("char before") << c << "before" << 14 << " " << 13;
    QTest::newRow("char after") << c << "after" << 14 << "o" << 15;
    QTest::newRow("char of the CR") << c << "at" << 31 << "\r" << 31;
    QTest::newRow("char at the end") << c << "at" << 57 << "" << 57;
    QTest::newRow("word at its middle") << w << "at" << 16 << "Connected" << 14;
    QTest::newRow("word at its start") << w << "at" << 14 << "Connected" << 14;
    QTest::newRow("word before") << w << "before" << 16 << " " << 13;
    QTest::newRow("word after") << w << "after" << 16 << " " << 23;
    QTest::newRow("word at the line end") << w << "at" << 31 << "\r\n" << 31;
    QTest::newRow("word after the line end") << w << "after" << 31 << " " << 33;
    QTest::newRow("word at the end") << w << "at" << 57 << "\r\n" << 55;
    QTest::newRow("line at") << l << "at" << 5 << " [12:00:00] > Connected on COM1\r\n" << 0;
    QTest::newRow("line at its CR LF") << l << "at" << 32 << " [12:00:00] > Connected on COM1\r\n"
                                       << 0;
    QTest::newRow("line after") << l << "after" << 5 << " [12:00:00] !! Timeout\r\n" << 33;
    QTest::newRow("line before") << l << "before" << 40 << " [12:00:00] > Connected on COM1\r\n"
                                 << 0;
    QTest::newRow("line at the end") << l << "at" << 57 << " [12:00:00] !! Timeout\r\n" << 33;
    QTest::newRow("no line before the first") << l << "before" << 5 << "" << -1;
    QTest::newRow("no line after the last") << l << "after" << 40 << "" << -1;
    QTest::newRow("the whole text")
        << int(QAccessible::NoBoundary) << "at" << 7
        << " [12:00:00] > Connected on COM1\r\n [12:00:00] !! Timeout\r\n"
        << 0;
}

void TestLogPane::accessibleBoundaries()
{
    QFETCH(int, boundary);
    QFETCH(QString, where);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    LogFixture f;
    f.log.writeLog("> Connected on COM1");
    f.log.writeLog("!! Timeout");
    QAccessibleTextInterface* iface = textOf(f.pane);
    QCOMPARE(iface->characterCount(), 57);
    const auto type = QAccessible::TextBoundaryType(boundary);
    int from = -2;
    int to = -2;
    const QString got = where == "at"       ? iface->textAtOffset(offset, type, &from, &to)
                        : where == "before" ? iface->textBeforeOffset(offset, type, &from, &to)
                                            : iface->textAfterOffset(offset, type, &from, &to);
    QCOMPARE(got, text);
    QCOMPARE(from, start);
    QCOMPARE(to, start < 0 ? -1 : start + int(text.size()));
}

// Character rectangles in screen coordinates, and the offset at a point, agree with each other
// also on a wrapped row; the caret and selection set through the interface are the pane's.
void TestLogPane::accessibleGeometryAndCaret()
{
    PaneFixture f;
    f.log.writeLog("> Sending command 65535times... and more words to wrap the line again");
    f.log.writeLog("> short");
    QAccessibleTextInterface* iface = textOf(f.pane);
    QCOMPARE(f.pane.rowRects(0).size() > 1, true);
    const int wrapped = int(f.pane.rowRects(0).size() > 1 ? f.log.store().lineLength(0) - 3 : 0);
    for (const int offset : {0, 1, 13, wrapped, 75}) {
        const QRect rect = iface->characterRect(offset);
        QVERIFY2(rect.width() > 0 && rect.height() > 0, qPrintable(QString::number(offset)));
        QCOMPARE(iface->offsetAtPoint(rect.center()), offset);
    }
    // The characters of a wrapped line's second row lie under its first.
    QVERIFY(iface->characterRect(wrapped).top() > iface->characterRect(0).top());
    QCOMPARE(iface->offsetAtPoint(f.pane.viewport()->mapToGlobal(QPoint(-5, -5))), -1);

    f.pane.take();
    iface->setSelection(0, 3, 9);
    QCOMPARE(f.pane.selectedText(), "2:00:0");
    int from = 0;
    int to = 0;
    iface->selection(0, &from, &to);
    QCOMPARE(QList<int>({iface->selectionCount(), from, to, iface->cursorPosition()}),
             QList<int>({1, 3, 9, 9}));
    QCOMPARE(f.pane.take(), QStringList({"selection 3-9", "caret 9"}));
    iface->setCursorPosition(20);
    QCOMPARE(iface->selectionCount(), 0);
    QCOMPARE(f.pane.caretPosition(), 20);
    QCOMPARE(f.pane.take(), QStringList({"selection 20-20", "caret 20"}));
    // The error colour for a screen reader's attributes.
    f.log.writeLog("!! Timeout");
    iface->attributes(iface->characterCount() - 3, &from, &to);
    QCOMPARE(to, iface->characterCount());
    QVERIFY(iface->attributes(to - 3, &from, &to).startsWith("fg-color:139,0,0"));
}

void TestLogPane::motionOverTheStore_data()
{
    // On twoLines(); "empty" is a log without lines. The time stamp's numbers are words.
    QTest::addColumn<QString>("motion");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("next word") << "nextWord" << 16 << 24;
    QTest::newRow("next word to the line end") << "nextWord" << 27 << 31;
    QTest::newRow("next word over the line end") << "nextWord" << 31 << 33;
    QTest::newRow("next word at the end") << "nextWord" << 57 << 57;
    QTest::newRow("next word past the end") << "nextWord" << 99 << 57;
    QTest::newRow("previous word") << "previousWord" << 16 << 14;
    QTest::newRow("previous word from a word start") << "previousWord" << 14 << 8;
    QTest::newRow("previous word at a line start") << "previousWord" << 33 << 27;
    QTest::newRow("previous word from the end") << "previousWord" << 57 << 48;
    QTest::newRow("previous word at the start") << "previousWord" << 0 << 0;
    QTest::newRow("next word, empty") << "nextWord empty" << 5 << 0;
    QTest::newRow("previous word, empty") << "previousWord empty" << 5 << 0;
    QTest::newRow("next character") << "nextChar" << 16 << 17;
    QTest::newRow("next character over the line end") << "nextChar" << 31 << 33;
    QTest::newRow("next character from the LF") << "nextChar" << 32 << 33;
    QTest::newRow("next character at the end") << "nextChar" << 57 << 57;
    QTest::newRow("previous character") << "previousChar" << 16 << 15;
    QTest::newRow("previous character over the line end") << "previousChar" << 33 << 31;
    QTest::newRow("previous character from the LF") << "previousChar" << 32 << 31;
    QTest::newRow("previous character at the start") << "previousChar" << 0 << 0;
    QTest::newRow("line down, same column") << "down" << 16 << 49;
    QTest::newRow("line down, a shorter line") << "down" << 30 << 55;
    QTest::newRow("line down from the last") << "down" << 40 << 57;
    QTest::newRow("line up, same column") << "up" << 49 << 16;
    QTest::newRow("line up from the end") << "up" << 57 << 24;
    QTest::newRow("line up from the first") << "up" << 16 << 0;
    QTest::newRow("three lines down") << "down3" << 5 << 57;
    QTest::newRow("line down, empty") << "down empty" << 0 << 0;
}

// Where the caret keys take the caret, from the log's text alone.
void TestLogPane::motionOverTheStore()
{
    QFETCH(QString, motion);
    QFETCH(int, from);
    QFETCH(int, to);
    const vorel::LogStore store = motion.endsWith(" empty") ? vorel::LogStore() : twoLines();
    const QString name = motion.section(' ', 0, 0);
    qsizetype got = -1;
    if (name == "nextWord") {
        got = vorel::nextWordStart(store, from);
    } else if (name == "previousWord") {
        got = vorel::previousWordStart(store, from);
    } else if (name == "nextChar") {
        got = vorel::nextCharacter(store, from, 1);
    } else if (name == "previousChar") {
        got = vorel::nextCharacter(store, from, -1);
    } else if (name == "down") {
        got = vorel::otherLine(store, from, 1);
    } else if (name == "down3") {
        got = vorel::otherLine(store, from, 3);
    } else if (name == "up") {
        got = vorel::otherLine(store, from, -1);
    }
    QCOMPARE(got, qsizetype(to));
}

void TestLogPane::findOverTheStore_data()
{
    // The log: " [12:00:00] > Connected on COM1", "!! Timeout on COM1", "> Disconnected",
    // "> Connected on COM2"; lines from 0, 33, 65, 93.
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("found"); // -1: none
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("total");
    QTest::newRow("first") << "com" << 0 << false << 27 << 0 << 3;
    QTest::newRow("at the position") << "com" << 27 << false << 27 << 0 << 3;
    QTest::newRow("next line") << "com" << 30 << false << 59 << 1 << 3;
    QTest::newRow("over a line without") << "com" << 62 << false << 120 << 2 << 3;
    QTest::newRow("round to the first") << "com" << 123 << false << 27 << 0 << 3;
    QTest::newRow("backwards") << "com" << 120 << true << 59 << 1 << 3;
    QTest::newRow("backwards, ending at the position") << "com" << 30 << true << 27 << 0 << 3;
    QTest::newRow("backwards round to the last") << "com" << 29 << true << 120 << 2 << 3;
    QTest::newRow("case ignored") << "CONNECTED" << 85 << false << 107 << 2 << 3;
    QTest::newRow("within a word") << "connect" << 75 << false << 82 << 1 << 3;
    QTest::newRow("not there") << "COM3" << 0 << false << -1 << 0 << 0;
    QTest::newRow("not over a line end") << "COM1\r\n" << 0 << false << -1 << 0 << 0;
    QTest::newRow("nothing wanted") << "" << 0 << false << -1 << 0 << 0;
}

// Find goes round the log once, forwards from a position or backwards to it, and counts the
// matches before the one found ("2 of 3").
void TestLogPane::findOverTheStore()
{
    QFETCH(QString, wanted);
    QFETCH(int, from);
    QFETCH(bool, backwards);
    QFETCH(int, found);
    QFETCH(int, before);
    QFETCH(int, total);
    vorel::LogStore store;
    for (const char* line :
         {"> Connected on COM1", "!! Timeout on COM1", "> Disconnected", "> Connected on COM2"}) {
        store.append(kStamp + line);
    }
    QCOMPARE(store.lineStart(3), 93);
    const std::optional<qsizetype> at = vorel::findInLog(store, wanted, from, backwards);
    QCOMPARE(at.value_or(-1), qsizetype(found));
    const vorel::MatchCount count = vorel::countMatches(store, wanted, at.value_or(0));
    QCOMPARE(QList<qsizetype>({count.before, count.total}), QList<qsizetype>({before, total}));
}

// A selection made from its end to its start is told to assistive technology, and read
// through the text interface, from its start to its end; the caret stays where it is.
void TestLogPane::backwardSelectionIsReportedInOrder()
{
    LogFixture f;
    f.log.writeLog("> Connected on COM1");
    f.pane.take();
    f.pane.setSelection(20, 14);
    QCOMPARE(f.pane.take(), QStringList({"selection 14-20", "caret 14"}));
    QAccessibleTextInterface* iface = textOf(f.pane);
    int from = -1;
    int to = -1;
    iface->selection(0, &from, &to);
    QCOMPARE(QList<int>({from, to, iface->cursorPosition()}), QList<int>({14, 20, 14}));
    QCOMPARE(iface->text(from, to), "Connec");
    // Shift+Left from there grows it at its start.
    QTest::keyClick(&f.pane, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(f.pane.take(), QStringList({"selection 13-20", "caret 13"}));
}

// When the log drops its oldest lines, assistive technology hears the whole of it in order:
// the text went from the start, the caret (and a selection) moved with what stays, then the
// new line and the caret at its end.
void TestLogPane::eventsOfADrop()
{
    // Three lines of 43 characters stay under the bound of 130; the fourth, of 45, takes the
    // log past it, and the first two lines go (down to 114 characters).
    const QString line = "> line of twenty-nine letters";
    const QString fourth = "> the fourth line, a longer one";
    LogFixture f(130);
    const QString note = kStamp + QString::fromUtf16(u"\u2026 2 older lines dropped");
    for (const bool withSelection : {false, true}) {
        f.platform.questionAnswers << true;
        f.log.askAndClear();
        for (int i = 0; i < 3; ++i) {
            f.log.writeLog(line);
        }
        QCOMPARE(f.log.store().size(), 129);
        if (withSelection) {
            // The last line's message, selected backwards.
            f.pane.setSelection(127, 86 + 12);
        }
        f.pane.take();
        f.log.writeLog(fourth);
        QCOMPARE(f.log.store().line(0), note);
        const qsizetype dropped = 86 - (note.size() + 2);
        QStringList expected{"removed 0"};
        if (withSelection) {
            expected << QString("selection %1-%2").arg(98 - dropped).arg(127 - dropped)
                     << QString("caret %1").arg(98 - dropped);
        } else {
            expected << QString("caret %1").arg(127 - dropped);
        }
        expected << QString("inserted %1 %2").arg(129 - dropped).arg(kStamp + fourth + "\r\n");
        const qsizetype end = f.log.text().size() - 2;
        if (withSelection) {
            expected << QString("selection %1-%1").arg(end);
        }
        expected << QString("caret %1").arg(end);
        QCOMPARE(f.pane.take(), expected);
    }
}

void TestLogPane::wordAndDocumentKeys_data()
{
    // The log: " [12:00:00] > Connected on COM1\r\n [12:00:00] !! Timeout\r\n", the second line
    // from 33, the caret at `from`. The time stamp's numbers are words.
    QTest::addColumn<int>("from");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::newRow("Ctrl+Right") << 16 << QKeySequence("Ctrl+Right") << 24 << 24;
    QTest::newRow("Ctrl+Right twice") << 16 << QKeySequence("Ctrl+Right, Ctrl+Right") << 27 << 27;
    QTest::newRow("Ctrl+Right to the line end")
        << 16 << QKeySequence("Ctrl+Right, Ctrl+Right, Ctrl+Right") << 31 << 31;
    QTest::newRow("Ctrl+Right over the line end")
        << 16 << QKeySequence("Ctrl+Right, Ctrl+Right, Ctrl+Right, Ctrl+Right") << 33 << 33;
    QTest::newRow("Ctrl+Left") << 16 << QKeySequence("Ctrl+Left") << 14 << 14;
    QTest::newRow("Ctrl+Left twice") << 16 << QKeySequence("Ctrl+Left, Ctrl+Left") << 8 << 8;
    QTest::newRow("Ctrl+Shift+Right") << 16 << QKeySequence("Ctrl+Shift+Right") << 16 << 24;
    QTest::newRow("Ctrl+Shift+Left") << 16 << QKeySequence("Ctrl+Shift+Left") << 16 << 14;
    QTest::newRow("Ctrl+Home") << 16 << QKeySequence("Ctrl+Home") << 0 << 0;
    QTest::newRow("Ctrl+End") << 16 << QKeySequence("Ctrl+End") << 57 << 57;
    QTest::newRow("Ctrl+Shift+End") << 16 << QKeySequence("Ctrl+Shift+End") << 16 << 57;
    QTest::newRow("Ctrl+Shift+Home") << 16 << QKeySequence("Ctrl+Shift+Home") << 16 << 0;
    QTest::newRow("Shift+End") << 16 << QKeySequence("Shift+End") << 16 << 31;
    QTest::newRow("Ctrl+Left at a line start") << 33 << QKeySequence("Ctrl+Left") << 27 << 27;
    QTest::newRow("Ctrl+Left from the end") << 57 << QKeySequence("Ctrl+Left") << 48 << 48;
    QTest::newRow("Ctrl+Right at the end") << 57 << QKeySequence("Ctrl+Right") << 57 << 57;
    QTest::newRow("Ctrl+Left at the start") << 0 << QKeySequence("Ctrl+Left") << 0 << 0;
}

void TestLogPane::wordAndDocumentKeys()
{
    QFETCH(int, from);
    QFETCH(QKeySequence, keys);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    LogFixture f;
    f.log.writeLog("> Connected on COM1");
    f.log.writeLog("!! Timeout");
    f.pane.setSelection(from, from);
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination key = keys[i];
        QTest::keyClick(&f.pane, key.key(), key.keyboardModifiers());
    }
    QCOMPARE(QList<qsizetype>({f.pane.anchorPosition(), f.pane.caretPosition()}),
             QList<qsizetype>({anchor, caret}));
}

// A double click takes a word, a triple click the line, Shift+click extends what is selected.
void TestLogPane::clicksSelectWordsAndLines()
{
    PaneFixture f(400, 120);
    f.log.writeLog("> Connected on COM1");
    f.log.writeLog("!! Timeout");
    QAccessibleTextInterface* iface = textOf(f.pane);
    const auto at = [&](int offset) {
        // The left edge of the character, where the caret goes before it.
        const QRect rect = iface->characterRect(offset);
        return f.pane.viewport()->mapFromGlobal(QPoint(rect.left() + 1, rect.center().y()));
    };
    QWidget* view = f.pane.viewport();
    QTest::mouseDClick(view, Qt::LeftButton, {}, at(17));
    QCOMPARE(f.pane.selectedText(), "Connected");
    QTest::mouseClick(view, Qt::LeftButton, {}, at(17));
    QCOMPARE(f.pane.selectedText(), kStamp + "> Connected on COM1");
    // Later, a click is a click again; Shift+click extends from where it was.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view, Qt::LeftButton, {}, at(14));
    QCOMPARE(f.pane.hasSelection(), false);
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(48));
    QCOMPARE(f.pane.selectedText(), "Connected on COM1\r\n [12:00:00] !! ");
}

// Ctrl+F opens the bar under the text; typing finds the first match, F3 and Shift+F3 go on and
// back round the log, the matches in view are highlighted, and Escape closes the bar and gives
// the focus back to the text.
void TestLogPane::findBar()
{
    PaneFixture f;
    for (const char* line :
         {"> Connected on COM1", "!! Timeout on COM1", "> Disconnected", "> Connected on COM2"}) {
        f.log.writeLog(line);
    }
    f.pane.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.pane));
    f.pane.setFocus();
    f.pane.setSelection(0, 0);
    const int textHeight = f.pane.viewport()->height();
    QTest::keyClick(&f.pane, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.pane.isFindOpen());
    QLineEdit* edit = f.pane.findEdit();
    QVERIFY(edit->hasFocus());
    QCOMPARE(edit->accessibleName(), "Find in log");
    // Under the text, which makes room for it.
    QVERIFY(f.pane.viewport()->height() < textHeight);
    QVERIFY(edit->mapTo(&f.pane, QPoint(0, 0)).y() >= f.pane.viewport()->geometry().bottom());

    const auto matchAt = [&] { return f.log.store().lineAt(f.pane.caretPosition()); };
    QTest::keyClicks(edit, "com");
    QCOMPARE(f.pane.selectedText(), "COM");
    QCOMPARE(matchAt(), 0);
    QTest::keyClick(edit, Qt::Key_F3);
    QCOMPARE(matchAt(), 1);
    QTest::keyClick(edit, Qt::Key_F3);
    QCOMPARE(matchAt(), 3);
    QTest::keyClick(edit, Qt::Key_F3); // round to the first
    QCOMPARE(matchAt(), 0);
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier); // and back to the last
    QCOMPARE(matchAt(), 3);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(matchAt(), 1);
    // F3 in the text itself goes on too.
    QTest::keyClick(&f.pane, Qt::Key_F3);
    QCOMPARE(matchAt(), 3);
    QCOMPARE(f.pane.matchesIn(1), (QList<std::pair<qsizetype, qsizetype>>{{26, 29}}));
    QVERIFY(f.pane.matchesIn(2).isEmpty());

    // Typing on refines the match in place; a text that is not there says so.
    QTest::keyClicks(edit, "2");
    QCOMPARE(f.pane.selectedText(), "COM2");
    QTest::keyClicks(edit, "x");
    QCOMPARE(f.pane.findChild<QLabel*>("findStatus")->text(), "Not found");
    QCOMPARE(f.pane.selectedText(), QString());

    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!f.pane.isFindOpen());
    QVERIFY(f.pane.hasFocus());
    QCOMPARE(f.pane.viewport()->height(), textHeight);
    QVERIFY(f.pane.matchesIn(1).isEmpty());
}

// When the log drops its oldest lines, the pane keeps showing the same line at the top and
// the same text selected; a top, caret or anchor in what went goes to the first line.
void TestLogPane::dropMovesTopCaretAndAnchorWithWhatStays()
{
    vorel::LogStore store;
    for (int i = 0; i < 200; ++i) {
        store.append(kStamp + "> line " + QString::number(i) + (i % 9 ? "" : " \u20ac"));
    }
    LogPane pane;
    pane.resize(249, 120);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.showStore(&store);
    pane.lineAppended();
    QScrollBar* bar = pane.verticalScrollBar();
    const auto drop = [&](qsizetype lines) {
        const qsizetype before = store.size();
        store.replaceFirstLines(lines, QString(kStamp + "\u2026 older lines dropped"));
        pane.linesDropped(lines - 1, before - store.size());
    };

    pane.setSelection(store.lineStart(130) + 3, store.lineStart(134) + 5);
    bar->setValue(120);
    const QString selected = pane.selectedText();
    const QString topLine = store.line(120);
    const qreal topY = pane.rowRects(120).first().top();
    drop(50);
    QCOMPARE(pane.selectedText(), selected);
    QCOMPARE(bar->value(), 120 - 49);
    QCOMPARE(store.line(bar->value()), topLine);
    QCOMPARE(pane.rowRects(bar->value()).first().top(), topY);

    // The top and the anchor in what goes, the caret in what stays.
    pane.setSelection(store.lineStart(5) + 2, store.lineStart(100) + 4);
    const QString atCaret = store.mid(pane.caretPosition() - 6, 6);
    bar->setValue(10);
    drop(60);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(store.lineAt(pane.anchorPosition()), 0);
    QCOMPARE(store.mid(pane.caretPosition() - 6, 6), atCaret);
    QVERIFY(pane.selectedText().endsWith(atCaret));
    QVERIFY(!pane.viewport()->grab().isNull());
    // And the end of the log is the end of the pane again.
    QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(QRectF(pane.viewport()->rect()).contains(pane.rowRects(store.lineCount() - 1).last()));
}

QTEST_MAIN(TestLogPane)
#include "tst_logpane.moc"
