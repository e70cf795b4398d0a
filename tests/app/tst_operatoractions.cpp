// Operator actions asked for while the printer's report is being collected: none is dropped.
// Each waits until the report has ended and then runs once, in the order asked, as the printer
// hears it; also against a printer that reports without pause (it acknowledges each ticket).
#include "support/windowfixture.h"

#include <QTimer>

using namespace vorel;
using namespace vorel::test;

namespace {

const QStringList kGather = {"SN", "S2", "S7"};
const QString kTicketAck = QStringLiteral("<< TICKET ACK (6)");

// An operator action and what the printer hears of it.
enum class Act { Send, Refresh, Multisend, DeleteFonts };

QStringList heardOf(Act act)
{
    switch (act) {
    case Act::Send:
        return {"F3"};
    case Act::Refresh: // the information, then the check of the link with its information
        return kGather + QStringList{"S2"} + kGather;
    case Act::Multisend:
        return QStringList{"RE2", "F3"};
    case Act::DeleteFonts:
        return QStringList{"DF10"} + heardOf(Act::Refresh);
    }
    return {};
}

void ask(WindowFixture& f, Act act)
{
    switch (act) {
    case Act::Send:
        f.win().press(Control::Send);
        break;
    case Act::Refresh:
        f.win().press(Control::RefreshInfo);
        break;
    case Act::Multisend:
        f.platform.inputAnswers << QStringLiteral("3");
        f.win().press(Control::SendRepeated);
        break;
    case Act::DeleteFonts:
        f.platform.questionAnswers << true;
        f.win().press(Control::DeleteFonts);
        break;
    }
}

// Nothing runs and nothing waits to run.
bool idle(WindowFixture& f)
{
    return f.s().actionDepth == 0 && f.s().actionsWaiting() == 0 &&
           !f.s().statusReports.collecting();
}

} // namespace

Q_DECLARE_METATYPE(QList<Act>)

class OperatorActionsTest : public QObject {
    Q_OBJECT
private slots:
    void actionsDuringAReport_data()
    {
        QTest::addColumn<QList<Act>>("acts");
        QTest::newRow("Send") << QList<Act>{Act::Send};
        QTest::newRow("Refresh") << QList<Act>{Act::Refresh};
        QTest::newRow("Multisending") << QList<Act>{Act::Multisend};
        QTest::newRow("Delete all user fonts") << QList<Act>{Act::DeleteFonts};
        QTest::newRow("all four, in the order asked")
            << QList<Act>{Act::DeleteFonts, Act::Send, Act::Refresh, Act::Multisend};
    }
    void actionsDuringAReport()
    {
        QFETCH(QList<Act>, acts);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.win().type(Control::Command, QStringLiteral("<F3>ticket"));
        f.printer().clearReceived();
        const int before = f.messageCount();

        f.printer().sendStatus(QByteArray("\x06"));
        QVERIFY(WindowFixture::waitFor([&] { return f.s().statusReports.collecting(); }));
        for (const Act act : acts)
            ask(f, act);
        // Nothing has run yet: the report is still being collected.
        QTest::qWait(50);
        QCOMPARE(f.printer().commands(), QStringList());
        QCOMPARE(f.messagesFrom(before), QStringList());

        QVERIFY(WindowFixture::waitFor([&] { return idle(f); }));
        QStringList heard;
        for (const Act act : acts)
            heard << heardOf(act);
        WindowFixture::waitFor([&] { return f.printer().commands().size() >= heard.size(); }, 2000);
        QTest::qWait(100); // nothing more comes
        QCOMPARE(f.printer().commands(), heard);
        QCOMPARE(f.messagesFrom(before).value(0), kTicketAck);
        QVERIFY(f.platform.inputAnswers.isEmpty() && f.platform.questionAnswers.isEmpty());
        QVERIFY(f.s().port.isOpen());
    }

    // A printer that acknowledges each ticket sends a byte every 0.3 s, so that a report is
    // being collected most of the time, or one reports faster still, so that the next report
    // is due as soon as one has ended: every one of eight Sends clicked while a report is
    // collected reaches it, in order, each with the text the editor had when it was clicked.
    void sendsReachAPrinterThatReportsWithoutPause_data()
    {
        QTest::addColumn<int>("everyMs");
        QTest::newRow("a ticket acknowledged every 300 ms") << 300;
        QTest::newRow("a report every 50 ms") << 50;
    }
    void sendsReachAPrinterThatReportsWithoutPause()
    {
        QFETCH(int, everyMs);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.printer().clearReceived();
        QTimer acks;
        QObject::connect(&acks, &QTimer::timeout,
                         [&] { f.printer().sendStatus(QByteArray("\x06")); });
        acks.start(everyMs);
        QByteArray expected;
        for (int i = 1; i <= 8; ++i) {
            const QString text = QStringLiteral("<F3>ticket %1\n").arg(i);
            QTest::qWait(100);
            QVERIFY(WindowFixture::waitFor([&] { return f.s().statusReports.collecting(); }));
            f.win().type(Control::Command, text);
            f.win().press(Control::Send);
            expected += text.toLatin1().replace("\n", "\r\n");
        }
        // The printer goes on reporting meanwhile. What it sends during a send starts a report
        // too, which the next Send waits for: about 0.6 s each.
        const int reportsBefore = f.messageCount();
        WindowFixture::waitFor([&] { return f.printer().received().size() >= expected.size(); },
                               10000);
        QCOMPARE(f.printer().received(), expected);
        QVERIFY(f.messageCount() > reportsBefore);
        acks.stop();
        QVERIFY(WindowFixture::waitFor([&] { return idle(f); }));
        QTest::qWait(100);
        QCOMPARE(f.printer().received(), expected);
    }
};

QTEST_MAIN(OperatorActionsTest)
#include "tst_operatoractions.moc"
