// The subsystems without the window: what they ask the window to draw, and when, recorded by a
// fake of its interface between the log lines. Connect, a refused verification, Disconnect,
// the port scan and the autodetection each draw the connected, the not-connected or the
// searching look at one point, in the order of their log lines.
#include "app/logpane.h"
#include "app/session.h"
#include "sim/simprinter.h"
#include "support/fakeplatform.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

using namespace vorel;
using namespace vorel::test;

namespace {

// Records each call as one entry; the log's new lines are entered as "log: ..." just before
// the call that follows them.
class RecordingView : public WindowView {
public:
    std::function<QString()> logText;
    QStringList calls;
    QList<int> ports;
    QList<qint32> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    LinkSettings chosen;

    void showConnected(const LinkSettings& link) override
    {
        note("showConnected " + linkDescription(link));
    }
    void showNotConnected() override { note("showNotConnected"); }
    void showLinkOpening() override { note("showLinkOpening"); }
    void showSearching() override { note("showSearching"); }
    void setPrinterTabs(bool on) override { note(on ? "tabs on" : "tabs off"); }
    void clearPorts() override
    {
        ports.clear();
        note("clearPorts");
    }
    void addPort(int port, const QString&) override
    {
        ports << port;
        note(QStringLiteral("addPort %1").arg(port));
    }
    void removePort(int port) override
    {
        ports.removeAll(port);
        note(QStringLiteral("removePort %1").arg(port));
    }
    void selectFirstPort() override { note("selectFirstPort"); }
    QList<int> listedPorts() const override { return ports; }
    QList<qint32> listedBaudRates() const override { return rates; }
    void showChosenLink(int port, qint32 rate) override
    {
        note(QStringLiteral("showChosenLink COM%1 %2").arg(port).arg(rate));
    }
    LinkSettings chosenLink() const override { return chosen; }
    QString consoleText() const override { return {}; }
    QString consoleSelection() const override { return {}; }
    void selectAllConsole() override {}
    void setConsoleText(const QString&) override {}
    void showWaitingFor(int) override {}
    void showSerialNumber(const QString&) override { note("showSerialNumber"); }
    void showFirmware(const QString& text) override { note("showFirmware " + text); }
    void showFreeMemory(const QString& text) override { note("showFreeMemory " + text); }
    void showSendProgress(qint64, qint64) override {}
    void hideSendProgress() override {}
    bool hasSearchFocus(SearchButton) const override { return false; }
    void giveSearchFocus(SearchButton) override {}

    // The log lines written since the last call, then nothing more.
    void flushLog() { note(QString()); }

private:
    void note(const QString& call)
    {
        static const QRegularExpression stamp(QStringLiteral("^ \\[\\d\\d:\\d\\d:\\d\\d\\] "));
        const QString text = logText ? logText() : QString();
        for (QString line : text.mid(m_logSeen).split(QStringLiteral("\r\n"))) {
            if (!line.isEmpty())
                calls << "log: " + line.remove(stamp);
        }
        m_logSeen = text.size();
        if (!call.isEmpty())
            calls << call;
    }
    qsizetype m_logSeen = 0;
};

// A session built on the recording view, with one simulated printer as COM1, wired as the
// window has it; the fake's calls start after the first scan.
struct Subsystems {
    Subsystems()
    {
        qputenv("VOREL_PORTS", ("1=" + printer.linkPath()).toLocal8Bit());
        view.logText = [this] { return s.log.text(); };
        view.chosen.commPort = 1;
        view.chosen.baudRate = 115200;
        s.state.commTimeout = 150;
        s.portList.configureComm();
        s.portList.scanCommPorts(1, false);
        view.calls.clear();
    }
    QTemporaryDir dir;
    sim::SimPrinter printer{dir.filePath(QStringLiteral("vorel-looks"))};
    RecordingView view;
    LogPane pane;
    FakePlatform platform;
    Session s{view, pane, platform};
};

const QStringList kConnected = {
    "tabs on",
    "log: > Connected on COM1",
    "log: > Gathering BOCA settings...",
    "showSerialNumber",
    "showFirmware FGL-42 (G10)",
    "showFreeMemory 1024 KiB",
    "showConnected 115200,N,8,1 (COM1)",
};

} // namespace

class LooksTest : public QObject {
    Q_OBJECT
private slots:
    void scanDrawsTheNotConnectedLookOnceTheListIsFilled()
    {
        Subsystems t;
        t.s.portList.scanCommPorts(1, false);
        t.view.flushLog();
        QCOMPARE(t.view.calls, QStringList({"clearPorts", "addPort 1", "log: < COM1 found!",
                                            "showNotConnected", "selectFirstPort"}));
    }

    void connectDrawsTheConnectedLookAfterTheInformation()
    {
        Subsystems t;
        t.s.printerSession.connectPort();
        t.view.flushLog();
        QCOMPARE(t.view.calls, QStringList{"showLinkOpening"} + kConnected);
    }

    void refusedVerificationDrawsTheNotConnectedLookBeforeTheTimeoutLine()
    {
        Subsystems t;
        t.printer.setSilent(true);
        t.s.printerSession.connectPort();
        t.view.flushLog();
        QCOMPARE(t.view.calls,
                 QStringList({"showLinkOpening", "log: > Disconnected from COM1", "tabs off",
                              "showNotConnected", "log: !! Timeout on COM1 @115200bps"}));
    }

    void disconnectDrawsTheNotConnectedLookAfterItsLine()
    {
        Subsystems t;
        t.s.printerSession.connectPort();
        t.view.calls.clear();
        t.s.connection.closeConnection();
        t.view.flushLog();
        QCOMPARE(t.view.calls,
                 QStringList({"log: > Disconnected from COM1", "tabs off", "showNotConnected"}));
        t.view.calls.clear();
        t.s.connection.closeConnection(); // closed: nothing is drawn again
        t.view.flushLog();
        QCOMPARE(t.view.calls, QStringList());
    }

    // The search draws the searching look before its first line, and the connected look
    // after its two lines, before the information is read; a search that finds nothing ends
    // in the not-connected look before its last line.
    void searchDrawsItsLooks_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("found") << true
                               << QStringList({"showSearching", "log: > Autodetection started",
                                               "log: > BOCA found!", "log: > Connected on COM1",
                                               "tabs on", "showConnected 115200,N,8,1 (COM1)",
                                               "showChosenLink COM1 115200",
                                               "log: > Gathering BOCA settings...",
                                               "showSerialNumber", "showFirmware FGL-42 (G10)",
                                               "showFreeMemory 1024 KiB"});
        QStringList none = {"showSearching", "log: > Autodetection started"};
        for (int rate : {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200})
            none << QStringLiteral("log: !! Timeout on COM1 @%1bps").arg(rate);
        none << "showNotConnected"
             << "log: > No Boca has been found!";
        QTest::newRow("nothing answers") << false << none;
    }
    void searchDrawsItsLooks()
    {
        QFETCH(bool, answers);
        QFETCH(QStringList, calls);
        Subsystems t;
        t.s.state.commTimeout = 60;
        t.printer.setSilent(!answers);
        t.s.autodetect.start();
        t.view.flushLog();
        QCOMPARE(t.view.calls, calls);
    }
};

QTEST_MAIN(LooksTest)
#include "tst_looks.moc"
