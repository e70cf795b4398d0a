// The timeout box of the Connection tab: the keys typed into it, Tab leaving it, what leaving
// it puts back (and for which ways of leaving), insertions it refuses, and the period it gives
// the next exchange.
#include "link/linkconstants.h"
#include "support/windowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>

using namespace vorel;
using namespace vorel::test;

// Drives the timeout box of a real window and checks both the text it shows and the number the
// session keeps in `state.commTimeout`. Each test method has a `_data` partner that Qt Test runs
// first, and the body then runs once per row. Every run builds its own `WindowFixture` and starts
// it up, which leaves 2000 in the box, so no row depends on another. Input reaches the box as key
// clicks, as direct insertions or as a hand-made focus event. The period test goes further and
// times an exchange that gets no answer.
class TimeoutBoxTest : public QObject {
    Q_OBJECT
private slots:
    // Keys typed into the timeout box.
    void timeoutBoxKeys_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("keys"); // '\b' backspace, '\r' Enter, 'C'/'V' Ctrl+C/Ctrl+V
        QTest::addColumn<QString>("shown");
        QTest::newRow("digit appended") << "200" << false << "5"
                                        << "2005";
        // For typed digits the number already in the box decides, not the result: 3275 still takes
        // a 9 and becomes 32759, while 3276 refuses even a 1, although 32761 is below 32767.
        QTest::newRow("3275 takes one more digit") << "3275" << false << "9"
                                                   << "32759";
        QTest::newRow("3276 takes no digit") << "3276" << false << "1"
                                             << "3276";
        // The selection makes no difference to that rule: typing 1 over a selected 3276 would
        // leave just 1, yet the key is refused.
        QTest::newRow("3276 selected takes no digit") << "3276" << true << "1"
                                                      << "3276";
        // Backspace works at the limit and reopens the box for digits: 3276 becomes 327, then
        // 3279.
        QTest::newRow("3276, backspace, digit") << "3276" << false << "\b9"
                                                << "3279";
        QTest::newRow("backspace past the limit") << "32759" << false << "\b\b"
                                                  << "327";
        QTest::newRow("letter, space, minus, Enter") << "2000" << false << "a -\r"
                                                     << "2000";
        QTest::newRow("copy and paste") << "2000" << true << "CV"
                                        << "2000";
        QTest::newRow("emptied shows 0") << "5" << false << "\b"
                                         << "0";
        // The box turns the empty start text into "0", and the two typed zeros are appended to it,
        // which gives three. Leading zeros are not trimmed while typing.
        QTest::newRow("emptied, then zeros") << "" << false << "00"
                                             << "000";
    }
    // Replays the row's `keys` one character at a time, with the cursor at the end of `start` or
    // with all of it selected. The stored timeout must equal the shown text read as a number, so
    // "000" counts as 0.
    void timeoutBoxKeys()
    {
        QFETCH(QString, start);
        QFETCH(bool, selectAll);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        WindowFixture f(1);
        f.startUp();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        box->setFocus();
        box->setText(start);
        box->end(false);
        if (selectAll)
            box->selectAll();
        // Seeds the clipboard with a value no row expects. In the copy and paste row a Ctrl+C that
        // copied nothing would let Ctrl+V put 99 in place of 2000.
        QApplication::clipboard()->setText(QStringLiteral("99"));
        for (const QChar key : keys) {
            if (key == '\b')
                QTest::keyClick(box, Qt::Key_Backspace);
            else if (key == '\r')
                QTest::keyClick(box, Qt::Key_Return);
            else if (key == 'C')
                QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            else if (key == 'V')
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            else
                QTest::keyClick(box, key.toLatin1());
        }
        QCOMPARE(box->text(), shown);
        QCOMPARE(f.s().state.commTimeout, shown.toInt());
    }

    // Leaving the box empty-valued puts the default back.
    void timeoutBoxFocusLoss_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::newRow("emptied") << ""
                                 << "2000";
        // The typed zeros follow the "0" of the emptied box, so it holds "0000" on leaving. The
        // value counts, not the length of the text.
        QTest::newRow("three zeros") << "000"
                                     << "2000";
        QTest::newRow("a number stays") << "150"
                                        << "0150"; // the emptied box held "0"
    }
    void timeoutBoxFocusLoss()
    {
        QFETCH(QString, text);
        QFETCH(QString, after);
        WindowFixture f(1);
        f.startUp();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->activateWindow();
        // A widget has keyboard focus only in the active window, so the focus checks below depend
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        box->setFocus();
        // Without this check the later `!box->hasFocus()` could pass with the box never having had
        // the focus.
        QVERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        f.win().list(Control::BaudRate)->setFocus();
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->text(), after);
        // `toInt()` reads base 10, so "0150" is 150 and not an octal number.
        QCOMPARE(f.s().state.commTimeout, after.toInt());
    }

    // Tab and Shift+Tab leave the timeout box like any other control; the box keeps its text.
    void tabLeavesTheTimeoutBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
        // Qt reports Shift+Tab as a key of its own, `Key_Backtab`, with the Shift modifier still
        // set.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
    }
    void tabLeavesTheTimeoutBox()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowFixture f(1);
        f.startUp();
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        box->setFocus();
        QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(QApplication::focusWidget() != box);
        // Types a digit wherever the focus went. The box must still read "2000", which shows that
        // the key press no longer reaches it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
        QCOMPARE(box->text(), QString("2000"));
        QCOMPARE(f.s().state.commTimeout, 2000);
    }

    // An emptied box becomes "2000" when the focus goes to another control of the window, not
    // when the window loses activation or a pop-up opens over it.
    void focusLossByReason_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("after");
        QTest::newRow("Tab") << int(Qt::TabFocusReason) << "2000";
        QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << "2000";
        QTest::newRow("mouse") << int(Qt::MouseFocusReason) << "2000";
        QTest::newRow("the program") << int(Qt::OtherFocusReason) << "2000";
        QTest::newRow("window deactivated") << int(Qt::ActiveWindowFocusReason) << "0";
        QTest::newRow("pop-up") << int(Qt::PopupFocusReason) << "0";
    }
    void focusLossByReason()
    {
        QFETCH(int, reason);
        QFETCH(QString, after);
        WindowFixture f(1);
        f.startUp();
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        box->clear();
        QCOMPARE(box->text(), QString("0"));
        // A hand-made event lets each reason be tested without showing the window or opening a
        // pop-up. `sendEvent` delivers it before returning, so the event can live on the stack and
        // the result can be compared straight away.
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QCoreApplication::sendEvent(box, &out);
        QCOMPARE(box->text(), after);
        QCOMPARE(f.s().state.commTimeout, after.toInt());
    }

    // What the box holds is the period of the next exchange: typed, left, emptied while still
    // being edited (0: the default period), or as the start-up set it.
    void timeoutBoxSetsTheNextPeriod_data()
    {
        QTest::addColumn<QString>("typed"); // after selecting all; "-" types nothing
        QTest::addColumn<bool>("leave");
        QTest::addColumn<int>("periodMs");
        QTest::newRow("as started") << "-" << false << 2000;
        QTest::newRow("typed") << "150" << false << 150;
        QTest::newRow("typed and left") << "400" << true << 400;
        // The box holds 0 here and keeps the focus, so nothing has put "2000" back; the exchange
        // itself must turn 0 into the default period.
        QTest::newRow("emptied, still edited") << "" << false << 2000;
        QTest::newRow("zero, left") << "0" << true << 2000;
    }
    // Measures the period instead of reading a setting: with the printer silent, `sendAndReceive`
    // returns only once it has timed out, and the elapsed time is compared with the row.
    void timeoutBoxSetsTheNextPeriod()
    {
        QFETCH(QString, typed);
        QFETCH(bool, leave);
        QFETCH(int, periodMs);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.window->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        if (typed != "-") {
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, typed);
            if (leave)
                f.win().list(Control::BaudRate)->setFocus();
        }
        // Silenced only after `connectTo` has succeeded, so that only the timed exchange goes
        // unanswered.
        f.printer().setSilent(true);
        QElapsedTimer clock;
        clock.start();
        const Reply reply = f.s().exchange.sendAndReceive("<S2>", 13, 0);
        const qint64 took = clock.elapsed();
        QVERIFY(reply.timedOut());
        // Allows 5 ms early and just under 300 ms late. For 150 that is 145 to 449 ms, far from
        // the 1995 ms at which the default period's range begins.
        QVERIFY2(took >= periodMs - 5 && took < periodMs + 300,
                 qPrintable(QStringLiteral("timed out after %1 ms").arg(took)));
    }

    // A paste or insertion that would not leave a number from 0 to 32767 is refused.
    void timeoutBoxRefusesBadInsertions_data()
    {
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("shown");
        // The insertion is refused as a whole: the leading "12" is not kept.
        QTest::newRow("letters") << "12ab"
                                 << "2000";
        QTest::newRow("too large") << "40000"
                                   << "2000";
        QTest::newRow("negative") << "-5"
                                  << "2000";
        QTest::newRow("largest") << "32767"
                                 << "32767";
    }
    void timeoutBoxRefusesBadInsertions()
    {
        QFETCH(QString, inserted);
        QFETCH(QString, shown);
        WindowFixture f(1);
        f.startUp();
        auto* box = qobject_cast<QLineEdit*>(f.win().widget(Control::Timeout));
        // With everything selected, the insertion replaces the 2000. At the cursor, "32767" would
        // join the existing digits and be too large.
        box->selectAll();
        box->insert(inserted);
        QCOMPARE(box->text(), shown);
        QCOMPARE(f.s().state.commTimeout, shown.toInt());
        // Inserting a digit in front of existing ones may not exceed the largest value.
        box->setText(QStringLiteral("9999"));
        box->home(false);
        // Would make 99999, so the text stays as it was. The "9" alone is in range; the check has
        // to cover the whole resulting text.
        box->insert(QStringLiteral("9"));
        QCOMPARE(box->text(), QString("9999"));
    }
};

// Supplies `main()` with a `QApplication`, which the widgets need. The moc include after it is
// required because the `Q_OBJECT` class is defined in a source file.
QTEST_MAIN(TimeoutBoxTest)
#include "tst_timeoutbox.moc"
