#include "app/logpane.h"
#include "log/eventlog.h"
#include "log/logstore.h"
#include "support/fakeplatform.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using vorel::EventLog;
using vorel::LogPane;
using vorel::test::FakePlatform;

namespace {

// A log in a pane of the window's size, shown.
struct PaneFixture {
    PaneFixture(int width = 249, int height = 81)
    {
        pane.resize(width, height);
        pane.show();
        (void)QTest::qWaitForWindowExposed(&pane);
    }
    LogPane pane;
    FakePlatform platform;
    EventLog log{pane, platform};
};

const QString kStamp = QStringLiteral(" [12:00:00] ");

} // namespace

// The log pane: wrapping under the message, the last line in view, scrolling from the keyboard,
// selecting and copying the exact text, the colours of error and report lines, the menu.
class TestLogPane : public QObject {
    Q_OBJECT

private slots:
    void wrappedRowsHangUnderTheMessage_data();
    void wrappedRowsHangUnderTheMessage();
    void lastLineInViewAfterEachWrite();
    void keyboardScrolls();
    void copyGivesTheExactText();
    void mouseSelects();
    void errorAndReportLinesHaveTheirColours();
    void contextMenuSaves();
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
        f.log.writeLog(i % 7 == 3 ? "!! " + QString(i * 20, QChar('w')) : "> line " + QString::number(i));
        const QList<QRectF> rows = f.pane.rowRects(i);
        QVERIFY2(view.contains(rows.last()), qPrintable(QString::number(i)));
        QCOMPARE(f.pane.caretPosition(), f.log.text().size() - 2);
    }
    // Scrolled back, a new line brings the end into view again.
    QTest::keyClick(&f.pane, Qt::Key_Home);
    QVERIFY(!view.contains(f.pane.rowRects(59).last()));
    f.log.writeLog("> back");
    QVERIFY(view.contains(f.pane.rowRects(60).last()));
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
    const auto topRow = [&] { return f.pane.rowRects(bar->value()).first().top(); };

    QTest::keyClick(&f.pane, Qt::Key_Up);
    QCOMPARE(bar->value(), end - 1);
    QTest::keyClick(&f.pane, Qt::Key_PageUp);
    QVERIFY(bar->value() < end - 2);
    QTest::keyClick(&f.pane, Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
    QVERIFY(QRectF(f.pane.viewport()->rect()).contains(f.pane.rowRects(0).first()));
    QTest::keyClick(&f.pane, Qt::Key_Down);
    QTest::keyClick(&f.pane, Qt::Key_PageDown);
    QVERIFY(bar->value() > 1);
    QCOMPARE(topRow(), 4.0);
    QTest::keyClick(&f.pane, Qt::Key_End);
    QCOMPARE(bar->value(), end);
    QVERIFY(QRectF(f.pane.viewport()->rect()).contains(f.pane.rowRects(99).last()));
    // Scrolling leaves the log alone.
    QCOMPARE(f.log.store().lineCount(), 100);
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
    f.log.writeLog("> more");
    QTest::keyClick(&f.pane, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&f.pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), kStamp + control + "\r\n" + kStamp + "!! last\r\n" + kStamp + "> more");

    // Shift+Right over a line end takes its CR LF as one step.
    f.pane.setSelection(f.log.store().lineStart(1) - 5, f.log.store().lineStart(1) - 5);
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&f.pane, Qt::Key_Right, Qt::ShiftModifier);
    }
    QCOMPARE(f.pane.selectedText(), "rst\r\n ");
    // Without a selection Ctrl+C leaves the clipboard alone.
    f.log.writeLog("> again");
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

// Error lines in dark red and printer reports in blue, as painted; other lines in the text
// colour; the text itself unchanged.
void TestLogPane::errorAndReportLinesHaveTheirColours()
{
    PaneFixture f(249, 120);
    f.log.writeLog("!! OUT OF PAPER");
    f.log.writeLog("<< BOCA READY (17)");
    f.log.writeLog("> Connected on COM1");
    f.log.writeLog("< COM1 found!");
    f.log.writeLog("!");
    QCOMPARE(f.log.store().line(0), kStamp + "!! OUT OF PAPER");

    const QColor text = f.pane.palette().color(QPalette::Text);
    const QColor expected[] = {QColor(0x8b, 0, 0), QColor(0x00, 0x53, 0x9c), text, text, text};
    const QImage image = f.pane.viewport()->grab().toImage();
    for (int line = 0; line < 5; ++line) {
        QCOMPARE(f.pane.lineColour(line), expected[line]);
        // The darkest pixel of the row is the line's colour (antialiased edges are lighter).
        const QRect row = f.pane.rowRects(line).first().toRect() & image.rect();
        QColor darkest = Qt::white;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < darkest.lightness()) {
                    darkest = c;
                }
            }
        }
        QVERIFY2(qAbs(darkest.red() - expected[line].red()) < 24 &&
                     qAbs(darkest.green() - expected[line].green()) < 24 &&
                     qAbs(darkest.blue() - expected[line].blue()) < 24,
                 qPrintable(QString::number(line) + " " + darkest.name()));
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
    QTest::keyClick(&pane, Qt::Key_End);
    QVERIFY(QRectF(pane.viewport()->rect()).contains(pane.rowRects(store.lineCount() - 1).last()));
}

QTEST_MAIN(TestLogPane)
#include "tst_logpane.moc"
