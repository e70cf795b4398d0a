// The window against the kernel's own serial drivers, inside the QEMU guest of scripts/vm-test
// (it is not run by ctest). The printers are simulated on the host, behind two emulated USB
// serial adapters (A, serial VORELA, plugged at boot; B, serial VORELB, plugged on request)
// and a 16550 UART whose far end holds CTS low. The host unplugs and plugs the adapters and
// gives the simulated printers their commands when asked by a line on standard output
// ("VMTEST <n> <request>"); it acknowledges each with the file done.<n> in the shared folder,
// where the printers' logs are too.
//
// The cases share one window for the run (the COM numbers are the run's) and run in order;
// each first makes the state it needs (an adapter plugged, the link made), so that one
// failure does not hide the rest. Nothing here measures time: the guest is emulated, and slow.

#include "sim/simconstants.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <optional>

using namespace vorel;
using namespace vorel::test;

namespace {

// Waits for the devices, udev and the emulation: generous, since the guest runs emulated on
// a loaded machine.
constexpr int kDeviceWaitMs = 30000;

class Host {
public:
    // Asks the host for something and returns at once; the request's number.
    int send(const QString& request)
    {
        ++m_sequence;
        std::printf("VMTEST %d %s\n", m_sequence, qPrintable(request));
        std::fflush(stdout);
        return m_sequence;
    }
    // Waits, the window's events running, until the host has done request n.
    bool done(int n) const
    {
        const QString mark = folder() + QStringLiteral("/done.%1").arg(n);
        return WindowFixture::waitFor([&] { return QFile::exists(mark); }, kDeviceWaitMs);
    }
    bool ask(const QString& request) { return done(send(request)); }
    // What simulated printer `name` (A, B or U) has logged so far.
    QByteArray printerLog(const QString& name) const
    {
        QFile file(folder() + QStringLiteral("/sim%1.log").arg(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString folder() { return qEnvironmentVariable("VOREL_VM_WORK"); }

private:
    int m_sequence = 0;
};

} // namespace

class VmTest : public QObject {
    Q_OBJECT

    WindowFixture fx{0};
    Host host;
    int comU = 0; // the 16550's COM number
    int logStart = 0;
    QTemporaryDir files;

    // The COM number whose device is `path` now; 0 when none.
    int portOf(const QString& path)
    {
        for (int n : fx.s().port.portMap().presentPorts())
            if (fx.s().port.portMap().devicePath(n) == path)
                return n;
        return 0;
    }
    // Adapter `name` (A or B) by its by-id name, which udev makes from its serial number.
    static QString byId(const QString& name)
    {
        return QStringLiteral("/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_VOREL%1-if00-port0")
            .arg(name);
    }
    static QString nodeOf(const QString& name) { return QFileInfo(byId(name)).canonicalFilePath(); }
    // The COM number of adapter `name` now; 0 while it is not plugged or not listed.
    int numberOf(const QString& name)
    {
        const QString node = nodeOf(name);
        return node.isEmpty() ? 0 : portOf(node);
    }
    // Each case begins from the state it needs, whatever an earlier case left.
    bool ensurePlugged(const QString& name)
    {
        if (QFileInfo::exists(byId(name)) || host.ask(QStringLiteral("plug ") + name))
            return WindowFixture::waitFor([&] { return numberOf(name) > 0; }, kDeviceWaitMs);
        return false;
    }
    bool ensureConnected(const QString& name)
    {
        if (!ensurePlugged(name))
            return false;
        const int n = numberOf(name);
        if (connectedTo(n))
            return true;
        if (fx.s().port.isOpen())
            fx.win().press(Control::Disconnect);
        fx.win().choose(Control::BaudRate, QStringLiteral("115200"));
        return fx.connectTo(n);
    }
    QStringList caseLines() const { return fx.messagesFrom(logStart); }
    bool logged(const QString& line) const { return caseLines().contains(line); }
    bool waitForLine(const QString& line, int timeoutMs = kDeviceWaitMs) const
    {
        return WindowFixture::waitFor([&] { return logged(line); }, timeoutMs);
    }
    // The "found" lines since `from` messages, in order.
    QStringList foundLines(int from) const
    {
        return fx.messagesFrom(from).filter(QStringLiteral(" found!"));
    }
    // Pulls adapter `name`, connected as COMn: the link ends and the ports are listed again
    // (each remaining one with its "found" line). The count of messages once that is over.
    int unplugConnected(const QString& name, int n)
    {
        if (!host.ask(QStringLiteral("unplug ") + name) ||
            !waitForLine(QStringLiteral("> Disconnected from COM%1").arg(n)))
            return -1;
        settle();
        return fx.messageCount();
    }
    // The window's own lines settle: the port watch takes up late by-id names and rights a
    // short while after a device comes; a stray line would come within this.
    void settle() const { QTest::qWait(2500); }
    bool connectedTo(int port)
    {
        return port > 0 && fx.s().port.isOpen() && fx.s().port.commPort() == port &&
               fx.win().caption(Control::ConnectionStatus) == QLatin1String("Connected");
    }
    QString fontFile(int bytes)
    {
        QByteArray data(bytes, '\0');
        for (char& c : data)
            c = char(QRandomGenerator::global()->bounded(256));
        const QString path = files.filePath(QStringLiteral("font%1.ttf").arg(bytes));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!Host::folder().isEmpty(), "runs only in the guest of scripts/vm-test");
        // The machine's own devices, numbered by the program: no VOREL_PORTS.
        qunsetenv("VOREL_PORTS");
        fx.startUp();
        fx.s().upload.setProgramFolder(files.filePath(QStringLiteral("program")));
        QDir().mkpath(files.filePath(QStringLiteral("program")));
        comU = portOf(QStringLiteral("/dev/ttyS0"));
        std::printf("ports: %s\n", qPrintable(fx.win().entries(Control::Port).join(' ')));
        QVERIFY2(numberOf(QStringLiteral("A")) > 0, "adapter A is not listed");
        QVERIFY2(comU > 0, "the 16550 (ttyS0) is not listed");
    }

    void init() { logStart = fx.messageCount(); }
    void cleanup()
    {
        for (const QString& line : caseLines())
            std::printf("  log: %s\n", qPrintable(line));
        std::fflush(stdout);
    }

    // Connect over the USB adapter and read the printer's information.
    void connectAndInformation()
    {
        const int a = numberOf(QStringLiteral("A"));
        QVERIFY(fx.win().choose(Control::BaudRate, QStringLiteral("115200")));
        QVERIFY(fx.connectTo(a));
        QVERIFY(logged(QStringLiteral("> Connected on COM%1").arg(a)));
        // The label shows the serial number as the printer sends it, its CR included.
        QCOMPARE(fx.win().caption(Control::SerialNumber),
                 QString::fromLatin1(sim::kDefaultSerialNumber.data()) + '\r');
        QVERIFY(!fx.win().caption(Control::Firmware).isEmpty());
        QVERIFY(!fx.win().caption(Control::FreeMemory).isEmpty());
        QVERIFY(host.printerLog(QStringLiteral("A")).contains("line speed 115200 bps"));
    }

    // The adapter pulled and plugged back: the same device node and by-id name, the same COM
    // number, the link made again, one "found" line.
    void replugSameName()
    {
        QVERIFY(ensureConnected(QStringLiteral("A")));
        const int a = numberOf(QStringLiteral("A"));
        const QString node = nodeOf(QStringLiteral("A"));
        const int gone = unplugConnected(QStringLiteral("A"), a);
        QVERIFY(gone > 0);
        QVERIFY(host.ask(QStringLiteral("plug A")));
        QVERIFY(waitForLine(QStringLiteral("> Reconnected on COM%1").arg(a)));
        settle();
        QCOMPARE(foundLines(gone), QStringList{QStringLiteral("< COM%1 found!").arg(a)});
        QCOMPARE(nodeOf(QStringLiteral("A")), node);
        QCOMPARE(numberOf(QStringLiteral("A")), a);
        QVERIFY(connectedTo(a));
    }

    // Pulled, another adapter plugged in (it takes A's device node), then the first back
    // under the next node: the newcomer gets a new number, the first its old one and its link.
    void replugUnderNewName()
    {
        QVERIFY(ensureConnected(QStringLiteral("A")));
        QVERIFY(!QFileInfo::exists(byId(QStringLiteral("B"))));
        const int a = numberOf(QStringLiteral("A"));
        const QString node = nodeOf(QStringLiteral("A"));
        const QList<int> before = fx.s().port.portMap().presentPorts();
        const int gone = unplugConnected(QStringLiteral("A"), a);
        QVERIFY(gone > 0);
        QVERIFY(host.ask(QStringLiteral("plug B")));
        QVERIFY(WindowFixture::waitFor(
            [&] { return numberOf(QStringLiteral("B")) > 0 && !foundLines(gone).isEmpty(); },
            kDeviceWaitMs));
        settle();
        const int b = numberOf(QStringLiteral("B"));
        QCOMPARE(nodeOf(QStringLiteral("B")), node);
        QVERIFY(!before.contains(b));
        QVERIFY(host.ask(QStringLiteral("plug A")));
        QVERIFY(waitForLine(QStringLiteral("> Reconnected on COM%1").arg(a)));
        settle();
        QCOMPARE(foundLines(gone), (QStringList{QStringLiteral("< COM%1 found!").arg(b),
                                                QStringLiteral("< COM%1 found!").arg(a)}));
        QVERIFY(nodeOf(QStringLiteral("A")) != node);
        QCOMPARE(numberOf(QStringLiteral("A")), a);
        QVERIFY(connectedTo(a));
    }

    // The search over the drivers: A's printer is silent, B's works at 9600 bps with two stop
    // bits, which the operator has chosen. The search ends on B (the second adapter) at 9600.
    void autodetectSecondAdapter()
    {
        QVERIFY(ensurePlugged(QStringLiteral("A")));
        QVERIFY(ensurePlugged(QStringLiteral("B")));
        if (fx.s().port.isOpen())
            fx.win().press(Control::Disconnect);
        const int a = numberOf(QStringLiteral("A"));
        const int b = numberOf(QStringLiteral("B"));
        QVERIFY(host.ask(QStringLiteral("sim A silent on")));
        QVERIFY(host.ask(QStringLiteral("sim B baud 9600")));
        QVERIFY(host.ask(QStringLiteral("sim B stopbits 2")));
        QVERIFY(fx.win().choose(Control::StopBits, QStringLiteral("2")));
        fx.setTimeout(1000);
        fx.win().press(Control::AutoDetect);
        const bool found =
            WindowFixture::waitFor([&] { return logged(QStringLiteral("> BOCA found!")); }, 60000);
        const QString settings = fx.win().caption(Control::CommSettings);
        // Back as the cases after this one expect: A answering, B at 115200 with either stop
        // bits, the window's defaults.
        if (fx.s().port.isOpen())
            fx.win().press(Control::Disconnect);
        QVERIFY(host.ask(QStringLiteral("sim A silent off")));
        QVERIFY(host.ask(QStringLiteral("sim B baud 115200")));
        QVERIFY(host.ask(QStringLiteral("sim B stopbits 0")));
        QVERIFY(fx.win().choose(Control::StopBits, QStringLiteral("1")));
        QVERIFY(fx.win().choose(Control::BaudRate, QStringLiteral("115200")));
        fx.setTimeout(2000);

        QVERIFY(found);
        QVERIFY(logged(QStringLiteral("> Connected on COM%1").arg(b)));
        QCOMPARE(settings, QStringLiteral("9600,N,8,2 (COM%1)").arg(b));
        QVERIFY(logged(QStringLiteral("!! Timeout on COM%1 @1200bps").arg(a)));
        QVERIFY(logged(QStringLiteral("!! Timeout on COM%1 @19200bps").arg(b)));
        QVERIFY(!logged(QStringLiteral("!! Timeout on COM%1 @9600bps").arg(b)));
        const QByteArray heard = host.printerLog(QStringLiteral("B"));
        QVERIFY(heard.contains("line speed 9600 bps"));
        QVERIFY(heard.contains("stop bits 2\n"));
    }

    // The adapter pulled while a font goes out over a slow line: the upload fails with its
    // reason and nothing says it finished. When the adapter comes back the link is made
    // again, or the log says why not: the printer, still inside the cut download, takes the
    // check as the font's bytes and does not answer, and a line says the reconnect failed.
    void unplugDuringUpload()
    {
        QVERIFY(ensureConnected(QStringLiteral("A")));
        const int a = numberOf(QStringLiteral("A"));
        QVERIFY(host.ask(QStringLiteral("sim A rate 2000")));
        const QString font = fontFile(40000);
        int unplug = 0;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (unplug == 0 && fx.s().port.handedOn() >= 6000)
                unplug = host.send(QStringLiteral("unplug A"));
        });
        watch.start();
        dropFiles(fx.win().widget(Control::FontDrop), {font});
        watch.stop();
        QVERIFY(host.ask(QStringLiteral("sim A rate 0")));
        QVERIFY2(unplug > 0, "the upload ended before the adapter was pulled");
        QVERIFY(host.done(unplug));
        QVERIFY(waitForLine(QStringLiteral("> Disconnected from COM%1").arg(a)));
        settle();
        const int gone = fx.messageCount();
        QVERIFY(logged(QStringLiteral("> Uploading font (39KiB)...")));
        QVERIFY(!caseLines().filter(QStringLiteral("!! Font upload failed: ")).isEmpty());
        QVERIFY(!logged(QStringLiteral("> Font upload finished!")));
        QVERIFY(host.ask(QStringLiteral("plug A")));
        const QString reconnected = QStringLiteral("> Reconnected on COM%1").arg(a);
        const auto saidWhyNot = [&] {
            const QStringList lines = fx.messagesFrom(gone);
            return lines.contains(QStringLiteral("!! Timeout on COM%1 @115200bps").arg(a)) ||
                   !lines.filter(QStringLiteral("!! Reconnect on COM%1 failed").arg(a)).isEmpty();
        };
        const bool answered = WindowFixture::waitFor(
            [&] { return logged(reconnected) || saidWhyNot(); }, kDeviceWaitMs);
        settle();
        const QStringList found = foundLines(gone);
        if (!fx.s().port.isOpen()) // the printer is switched off and on for the next case
            QVERIFY(host.ask(QStringLiteral("sim A reset")));
        QVERIFY(answered);
        QCOMPARE(found, QStringList{QStringLiteral("< COM%1 found!").arg(a)});
    }

    // A font over a line that the printer reads at line speed (115200 bps: 11520 bytes a
    // second): the driver holds what the line has not taken yet, the program sees it while it
    // waits, and "finished" comes only after the driver's queue has emptied. (The host's
    // pseudo-terminal behind the emulated adapter takes some 64 KiB before it holds back, so
    // the font is larger than that.)
    void pacedUpload()
    {
        QVERIFY(ensureConnected(QStringLiteral("A")));
        QVERIFY(host.ask(QStringLiteral("sim A rate 11520")));
        const SerialPort::Transmitter txBefore = fx.s().port.transmitter();
        const int size = 120000;
        const QString font = fontFile(size);
        const QString finishedLine = QStringLiteral("> Font upload finished!");
        qint64 mostQueued = 0;          // the most the driver held, as the program saw it
        bool queuedAfterFinish = false; // the driver held bytes when "finished" was logged
        QTimer watch;
        watch.setInterval(2);
        connect(&watch, &QTimer::timeout, this, [&] {
            const qint64 queued = fx.s().port.bytesInTransit() - fx.s().port.bytesToWrite();
            if (logged(finishedLine)) {
                // Looked at once, right after the line: the refresh that follows sends anew.
                queuedAfterFinish = queued > 0;
                watch.stop();
                return;
            }
            mostQueued = qMax(mostQueued, queued);
        });
        watch.start();
        dropFiles(fx.win().widget(Control::FontDrop), {font});
        watch.stop();
        const bool stored = WindowFixture::waitFor(
            [&] {
                return host.printerLog(QStringLiteral("A"))
                    .contains(QByteArray("(") + QByteArray::number(size) + " bytes)");
            },
            20000);
        QVERIFY(host.ask(QStringLiteral("sim A rate 0")));
        QVERIFY(logged(finishedLine));
        // Whether the USB driver tells what the adapter's transmitter holds: Unknown after the
        // upload when it answers but never said empty (it is asked no more).
        const auto said = [](SerialPort::Transmitter tx) {
            return tx == SerialPort::Transmitter::Empty     ? "empty"
                   : tx == SerialPort::Transmitter::Sending ? "sending"
                                                            : "unknown";
        };
        std::printf("paced upload: the driver held up to %lld bytes; the adapter's transmitter "
                    "read %s before the upload, %s after\n",
                    static_cast<long long>(mostQueued), said(txBefore),
                    said(fx.s().port.transmitter()));
        QVERIFY2(mostQueued > 0, "the driver never held output: the wait saw no real queue");
        QVERIFY2(!queuedAfterFinish,
                 "the upload was logged as finished while the driver still held its bytes");
        QVERIFY(stored);
    }

    // RTS/CTS flow control and a far end that holds CTS low: the verification never leaves
    // the machine, and the timeout line is followed by the reason. A silent printer on the
    // adapter, whose line drains, gets the timeout line alone.
    void timeoutSaysWhy_data()
    {
        QTest::addColumn<bool>("ctsLow"); // the 16550 with CTS low, or adapter A
        QTest::newRow("16550, CTS low") << true;
        QTest::newRow("USB adapter, silent printer") << false;
    }
    void timeoutSaysWhy()
    {
        QFETCH(bool, ctsLow);
        QVERIFY(ensurePlugged(QStringLiteral("A")));
        if (fx.s().port.isOpen())
            fx.win().press(Control::Disconnect);
        const int port = ctsLow ? comU : numberOf(QStringLiteral("A"));
        QVERIFY(fx.win().choose(Control::BaudRate, QStringLiteral("115200")));
        QVERIFY(host.ask(QStringLiteral("sim A silent on")));
        logStart = fx.messageCount();
        const bool connected = fx.connectTo(port);
        QVERIFY(host.ask(QStringLiteral("sim A silent off")));
        QVERIFY(!connected);
        const QString timeout = QStringLiteral("!! Timeout on COM%1 @115200bps").arg(port);
        const QString why = QStringLiteral("!! COM%1: CTS is low \u2014 the printer is off, or the "
                                           "cable has no handshake lines; try flow control None")
                                .arg(port);
        const QStringList lines = caseLines();
        QVERIFY(lines.contains(timeout));
        if (ctsLow) {
            QCOMPARE(lines.indexOf(why), lines.indexOf(timeout) + 1);
            QVERIFY(!host.printerLog(QStringLiteral("U")).contains("rx "));
        } else {
            QVERIFY(!lines.join('\n').contains(QStringLiteral("CTS")));
        }
    }

    // The 16550 at 1200 bps over a line that moves in bursts: between them the UART's FIFO
    // holds the bytes that the driver has already handed it, and the system's queue is empty.
    // "Finished" comes only once the UART says its transmitter is empty (TIOCSERGETLSR, which
    // the 8250 driver answers), so that the far end gets the last bytes with the next burst.
    // (QEMU's UART sends as fast as the host takes its bytes: the slow line is played by the
    // host, which holds the UART's output and lets it go every 100 ms.)
    void finishedOnceTheUartIsEmpty()
    {
        if (fx.s().port.isOpen())
            fx.win().press(Control::Disconnect);
        // The far end of the 16550 has no handshake lines (CTS reads low): no flow control.
        fx.s().port.setHandshaking(0);
        const auto restore = qScopeGuard([&] {
            if (fx.s().port.isOpen())
                fx.win().press(Control::Disconnect);
            host.ask(QStringLiteral("wire free"));
            host.ask(QStringLiteral("sim U baud 115200"));
            fx.s().port.setHandshaking(2);
            fx.win().choose(Control::BaudRate, QStringLiteral("115200"));
        });
        QVERIFY(host.ask(QStringLiteral("sim U baud 1200")));
        QVERIFY(fx.win().choose(Control::BaudRate, QStringLiteral("1200")));
        QVERIFY(fx.connectTo(comU));
        QCOMPARE(fx.s().port.transmitter(), SerialPort::Transmitter::Empty);
        const int size = 1500;
        const QString font = fontFile(size);
        const QString finishedLine = QStringLiteral("> Font upload finished!");
        const QByteArray storedLine = QByteArray("(") + QByteArray::number(size) + " bytes)";
        // Whether the UART still holds bytes when the system's queue has emptied depends on
        // where the last burst falls against the last bytes: a run where it did not shows
        // nothing, and the upload is made again (each run must end as the case says).
        bool fifoHeld = false; // the queue was empty while the UART still held bytes
        for (int run = 1; run <= 3 && !fifoHeld; ++run) {
            const int from = fx.messageCount();
            const auto finished = [&] { return fx.messagesFrom(from).contains(finishedLine); };
            const qsizetype storedBefore = host.printerLog(QStringLiteral("U")).count(storedLine);
            QVERIFY(host.ask(QStringLiteral("wire burst 100")));
            std::optional<SerialPort::Transmitter> atFinish;
            qint64 queuedAtFinish = -1;
            QTimer watch;
            watch.setInterval(1);
            connect(&watch, &QTimer::timeout, this, [&] {
                const SerialPort::Transmitter now = fx.s().port.transmitter();
                const qint64 queued = fx.s().port.bytesInTransit();
                if (finished()) {
                    atFinish = now;
                    queuedAtFinish = queued;
                    watch.stop();
                    return;
                }
                fifoHeld = fifoHeld || (queued == 0 && now == SerialPort::Transmitter::Sending &&
                                        fx.s().port.handedOn() > 0);
            });
            watch.start();
            dropFiles(fx.win().widget(Control::FontDrop), {font});
            watch.stop();
            QVERIFY(host.ask(QStringLiteral("wire free")));
            const bool stored = WindowFixture::waitFor(
                [&] {
                    return host.printerLog(QStringLiteral("U")).count(storedLine) > storedBefore;
                },
                kDeviceWaitMs);
            std::printf("16550 upload, run %d: the FIFO held bytes after the queue emptied: %s\n",
                        run, fifoHeld ? "yes" : "no");
            QVERIFY(finished());
            QVERIFY(atFinish.has_value());
            QCOMPARE(queuedAtFinish, qint64(0));
            QVERIFY2(*atFinish == SerialPort::Transmitter::Empty,
                     "the upload was logged as finished while the UART still held its bytes");
            QVERIFY(stored);
        }
        QVERIFY2(fifoHeld, "the UART never held bytes after the queue: the case shows nothing");
    }
};

QTEST_MAIN(VmTest)
#include "tst_vm.moc"
