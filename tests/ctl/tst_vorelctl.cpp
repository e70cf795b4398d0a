// vorelctl against simulated printers on pseudo-terminals, run as the program it is.

#include "ctl/ctlfixture.h"
#include "support/testbytes.h"

#include <QSerialPort>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A search attempt's timeout: short enough for the slow printer to be found quickly at its
// rate, long enough for a loaded machine.
const QString kTimeout = QStringLiteral("500");

QStringList withOptions(QStringList arguments)
{
    arguments << QStringLiteral("--timeout") << kTimeout;
    return arguments;
}

// Every printer of the fixture answered ok, with the settings it runs at.
void verifyAllOk(const CtlRun& run, CtlFixture& f)
{
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.objects().size(), f.count());
    for (int i = 0; i < f.count(); ++i) {
        const QJsonObject o = run.of(i + 1);
        QCOMPARE(o.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(o.value("settings").toString(),
                 QStringLiteral("%1,N,8,1").arg(f.printer(i).baudRate()));
        QCOMPARE(o.value("device").toString(), f.printer(i).linkPath());
    }
}

} // namespace

class TestVorelctl : public QObject {
    Q_OBJECT

private slots:
    // Each command on one printer and on four side by side, one of them at 9600 bps: every
    // printer is found at its own rate and does the command; what the printer got is read
    // back by its own parser.
    void eachCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("printers");
        for (const char* command : {"find", "info", "send", "upload", "delete"})
            for (const int printers : {1, 4})
                QTest::addRow("%s on %d", command, printers) << QString(command) << printers;
    }
    void eachCommand()
    {
        QFETCH(QString, command);
        QFETCH(int, printers);
        QList<int> bauds{115200, 115200, 38400, 9600};
        CtlFixture f(printers, bauds.mid(0, printers - 1) << 9600);
        const QByteArray logo = everyByte(5000);
        const QByteArray font = everyByte(3000).toBase64();
        QStringList arguments{command};
        if (command == "send")
            arguments << QStringLiteral("<S1>#a comment\n<RC10,10>X<p>");
        if (command == "upload")
            arguments << f.file("logo.pcx", logo) << f.file("font.ttf", font);
        if (command == "delete")
            arguments << "logos"
                      << "--yes";
        arguments << "--json";
        const CtlRun run = f.run(withOptions(arguments));
        verifyAllOk(run, f);
        for (int i = 0; i < printers; ++i) {
            sim::SimPrinter& p = f.printer(i);
            const QJsonObject o = run.of(i + 1);
            if (command == "find") {
                QCOMPARE(p.commands(), QStringList({"S1"}));
                continue;
            }
            // Found by the search's probe, then connected as the window connects: the
            // check, then the information.
            QCOMPARE(p.commands().mid(0, 5), QStringList({"S1", "S2", "SN", "S2", "S7"}));
            QCOMPARE(o.value("serial").toString(), QStringLiteral("SN# BX%1").arg(1000 + i));
            QCOMPARE(o.value("firmware").toString(), QStringLiteral("FGL-42 (G10)"));
            if (command == "info") {
                QCOMPARE(o.value("free_kib").toInt(), int(p.freeMemory() / 1024));
            } else if (command == "send") {
                QVERIFY(p.waitForReceivedContains("<S1>\r\n<RC10,10>X<p>", 2000));
                QVERIFY(!p.received().contains("comment"));
                QCOMPARE(o.value("bytes").toInt(), 19);
                QCOMPARE(o.value("answer").toString(), QStringLiteral("[DC1]"));
                QCOMPARE(p.ticketsPrinted(), 1);
            } else if (command == "upload") {
                QCOMPARE(p.logos().values(), QList<QByteArray>{logo});
                QCOMPARE(p.fonts().values(), QList<QByteArray>{font});
                QCOMPARE(o.value("uploaded").toArray().size(), 2);
                QCOMPARE(o.value("free_kib").toInt(), int(p.freeMemory() / 1024));
            } else if (command == "delete") {
                QVERIFY(p.commands().contains("DF5"));
            }
        }
    }

    // The settings given whole are used as given, with no search: a printer at 9600 with two
    // stop bits.
    void givenSettings()
    {
        CtlFixture f(1, {9600});
        const CtlRun run = f.run(withOptions(
            {"info", "--port", "COM1", "--baud", "9600", "--stop-bits", "2", "--json"}));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.of(1).value("settings").toString(), QStringLiteral("9600,N,8,2"));
        QCOMPARE(f.printer().commands().first(), QStringLiteral("S2")); // no <S1> probe
    }

    // Repeated, from a file: the repeat command goes first, the comments are removed.
    void sendRepeatedFromFile()
    {
        CtlFixture f(1);
        const QString file = f.file("ticket.fgl", "<RC1,1>A # the first line\r\n<p>");
        const CtlRun run = f.run(withOptions({"send", "--file", file, "--repeat", "3"}));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(f.printer().waitForReceivedContains("<RE2>\r\n<RC1,1>A \r\n<p>", 2000));
        QCOMPARE(f.printer().ticketsPrinted(), 3);
        QVERIFY2(run.out.contains("COM1"), run.out);
    }

    // A printer that vanishes in the middle of an upload: the others finish, the exit status
    // says some failed, and the JSON names the one.
    void printerVanishesDuringUpload()
    {
        CtlFixture f(4);
        // About a second for the logo: the others are still taking theirs when the one
        // vanishes, and its failure is handled beside their transfers.
        for (int i = 0; i < 4; ++i)
            f.printer(i).setReadRate(20000);
        const QByteArray logo = everyByte(20000);
        auto process = f.start(withOptions({"upload", f.file("logo.pcx", logo), "--json"}));
        QVERIFY(f.printer(2).waitForRawBytes(5000, 20000));
        f.printer(2).hangUp();
        const CtlRun run = CtlFixture::finish(*process);
        QCOMPARE(run.exitCode, 1);
        for (int i : {0, 1, 3}) {
            QCOMPARE(run.of(i + 1).value("result").toString(), QStringLiteral("ok"));
            QCOMPARE(f.printer(i).logos().values(), QList<QByteArray>{logo});
        }
        const QJsonObject failed = run.of(3);
        QCOMPARE(failed.value("result").toString(), QStringLiteral("error"));
        QVERIFY2(failed.value("error").toString().startsWith("!! "), run.out);
        QCOMPARE(failed.value("failed_file").toString(), QStringLiteral("logo.pcx"));
    }

    // On a terminal each printer's upload has a bar that ends at 100%, drawn over itself; when
    // the output is not a terminal there is none.
    void progressBars_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("a terminal") << true;
        QTest::newRow("a pipe") << false;
    }
    void progressBars()
    {
        QFETCH(bool, terminal);
        CtlFixture f(2);
        for (int i = 0; i < 2; ++i)
            f.printer(i).setReadRate(40000);
        const QString logo = f.file("logo.pcx", everyByte(20000));
        int master = -1;
        int slave = -1;
        if (terminal) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
            QVERIFY(slave >= 0);
            ::fcntl(master, F_SETFL, O_NONBLOCK);
        }
        auto process = f.start(withOptions({"upload", logo}), slave);
        if (slave >= 0)
            ::close(slave);
        QByteArray shown;
        const auto drain = [&] {
            char buffer[4096];
            ssize_t n = 0;
            while (master >= 0 && (n = ::read(master, buffer, sizeof buffer)) > 0)
                shown.append(buffer, qsizetype(n));
        };
        while (!process->waitForFinished(50))
            drain();
        drain();
        const CtlRun run = CtlFixture::finish(*process);
        if (master >= 0)
            ::close(master);
        QCOMPARE(run.exitCode, 0);
        if (!terminal) {
            QVERIFY2(!run.out.contains('\x1b') && !run.out.contains("[#"), run.out);
            QCOMPARE(run.out.count('\n'), 2); // one result line a printer
            return;
        }
        for (const char* bar : {"COM1 logo.pcx [", "COM2 logo.pcx ["})
            QVERIFY2(shown.contains(bar), shown);
        QVERIFY2(shown.contains("100% 20/20 KiB done"), shown);
        QVERIFY2(shown.contains("\x1b[2A\x1b[J"), shown); // both bars drawn again in place
    }

    // A frame that went out whole but after which the printer did not answer the Refresh: the
    // file is listed as uploaded, the printer as failed with the timeout, and the next file
    // is not sent over a closed link.
    void noAnswerAfterUpload()
    {
        CtlFixture f(1);
        const QByteArray bytes = everyByte(30000);
        const QString logo = f.file("logo.pcx", bytes);
        const QString font = f.file("font.ttf", everyByte(1000));
        auto process = f.start({"upload", logo, font, "--timeout", "400", "--json"});
        // The printer falls silent once it holds the frame, before the Refresh that follows
        // the upload's pause.
        QVERIFY(f.printer().waitForReceivedContains(bytes.right(64), 20000));
        f.printer().setSilent(true);
        const CtlRun run = CtlFixture::finish(*process);
        QCOMPARE(run.exitCode, 1);
        const QJsonObject o = run.of(1);
        QCOMPARE(o.value("result").toString(), QStringLiteral("error"));
        QCOMPARE(o.value("error").toString(), QStringLiteral("!! Timeout on COM1 @115200bps"));
        QCOMPARE(o.value("uploaded").toArray(), QJsonArray{"logo.pcx"});
        QVERIFY(!o.contains("failed_file"));
        QCOMPARE(f.printer().logos().values(), QList<QByteArray>{bytes});
        QVERIFY(f.printer().fonts().isEmpty());
    }

    // Files that are not an upload end the program before any port is opened.
    void badFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << "gone.pcx" << QByteArray() << "no such file";
        QTest::newRow("wrong type") << "logo.bmp" << QByteArray("BM") << "not a font";
        QTest::newRow("empty") << "empty.ttf" << QByteArray("") << "empty";
        QTest::newRow("a folder") << "folder.pcx" << QByteArray() << "not a regular file";
    }
    void badFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        CtlFixture f(1);
        const QString good = f.file("good.pcx", "PCX");
        QString path = QDir(f.folder()).filePath(name);
        if (QTest::currentDataTag() == QByteArray("a folder"))
            QDir().mkpath(path);
        else if (!bytes.isNull())
            path = f.file(name, bytes);
        const CtlRun run = f.run(withOptions({"upload", good, path}));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(why.toUtf8()), run.err);
        QTest::qWait(200);
        QCOMPARE(f.printer().rawByteCount(), std::size_t(0));
    }

    // No printer: none answers, or there is no port at all.
    void noPrinter_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("a silent printer") << true;
        QTest::newRow("no port") << false;
    }
    void noPrinter()
    {
        QFETCH(bool, silent);
        CtlFixture f(1);
        f.printer().setSilent(true);
        if (!silent)
            f.ports = "1=" + f.folder() + "/nothing-here";
        const CtlRun run = f.run({"info", "--timeout", "100"});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("vorelctl: no"), run.err);
        QVERIFY(run.out.isEmpty());
    }

    // A port named on the command line where no printer answers is a printer that failed;
    // the others still do the command.
    void namedPortWithoutPrinter()
    {
        CtlFixture f(2);
        f.printer(1).setSilent(true);
        const CtlRun run =
            f.run(withOptions({"info", "--port", "COM1", "--port", "COM2", "--json"}));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.of(1).value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(run.of(2).value("result").toString(), QStringLiteral("error"));
        QCOMPARE(run.of(2).value("error").toString(), QStringLiteral("no printer answered"));
    }

    // A port another program holds is named with that program; the other printers work.
    void portInUse()
    {
        CtlFixture f(2);
        QSerialPort other(f.printer(1).linkPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        const CtlRun ports = f.run({"ports", "--json"});
        QCOMPARE(ports.exitCode, 0);
        QCOMPARE(ports.of(1).value("usable").toBool(), true);
        QCOMPARE(ports.of(2).value("usable").toBool(), false);
        QCOMPARE(ports.of(2).value("why").toString(),
                 QStringLiteral("in use by PID %1 (%2)")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15)));

        const CtlRun info = f.run(withOptions({"info", "--json"}));
        QCOMPARE(info.exitCode, 0);
        QCOMPARE(info.objects().size(), 1);
        QCOMPARE(info.of(1).value("result").toString(), QStringLiteral("ok"));
        QVERIFY2(info.err.contains("COM2"), info.err);
        QVERIFY2(info.err.contains("in use"), info.err);

        // Named on the command line, it is a printer that failed.
        const CtlRun named =
            f.run(withOptions({"info", "--port", "2", "--baud", "115200", "--json"}));
        QCOMPARE(named.exitCode, 1);
        QCOMPARE(named.of(2).value("result").toString(), QStringLiteral("error"));
    }

    // Ctrl+C or SIGTERM during an upload: every transfer ends, its port closed and its lock
    // gone, and the JSON tells how much of the frame went.
    void interruptedUpload_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void interruptedUpload()
    {
        QFETCH(int, signal);
        CtlFixture f(2);
        for (int i = 0; i < 2; ++i)
            f.printer(i).setReadRate(5000);
        const QByteArray logo = everyByte(60000);
        auto process = f.start(withOptions({"upload", f.file("logo.pcx", logo), "--json"}));
        QVERIFY(f.printer(0).waitForRawBytes(3000, 20000));
        QVERIFY(f.printer(1).waitForRawBytes(3000, 20000));
        ::kill(pid_t(process->processId()), signal);
        QDeadlineTimer quick(5000);
        const CtlRun run = CtlFixture::finish(*process, 10000);
        QVERIFY2(!quick.hasExpired(), "the interrupt did not end the upload promptly");
        QCOMPARE(run.exitCode, 1);
        for (int port : {1, 2}) {
            const QJsonObject o = run.of(port);
            QCOMPARE(o.value("result").toString(), QStringLiteral("error"));
            QCOMPARE(o.value("interrupted").toBool(), true);
            QVERIFY2(o.value("cut").toString().endsWith(" of 60020 bytes"), run.out);
            QVERIFY2(o.value("error").toString().startsWith("!! Logo upload failed: "), run.out);
            // The port is free: no lock and no holder left.
            QSerialPort again(f.printer(port - 1).linkPath());
            QVERIFY(again.open(QIODevice::ReadWrite));
        }
        QVERIFY(f.printer(0).logos().isEmpty());
    }

    // Reports as lines until interrupted; with --json one object a report, decoded as the
    // log decodes it; on one printer and on four, one of them at 9600 bps.
    void watch_data()
    {
        QTest::addColumn<int>("printers");
        QTest::newRow("one printer") << 1;
        QTest::newRow("four printers") << 4;
    }
    void watch()
    {
        QFETCH(int, printers);
        CtlFixture f(printers, QList<int>{115200, 115200, 115200, 9600}.mid(0, printers));
        auto process = f.start(withOptions({"watch", "--json"}));
        for (int i = 0; i < printers; ++i)
            QVERIFY(f.printer(i).waitForReceivedContains("<S7>", 15000));
        QTest::qWait(300);
        // Paper out on every printer.
        for (int i = 0; i < printers; ++i)
            f.printer(i).sendStatus(QByteArray(1, char(16)));
        QDeadlineTimer deadline(10000);
        QByteArray out;
        while (out.count('\n') < printers && !deadline.hasExpired()) {
            process->waitForReadyRead(100);
            out += process->readAllStandardOutput();
        }
        ::kill(pid_t(process->processId()), SIGINT);
        CtlRun run = CtlFixture::finish(*process, 10000);
        run.out = out + run.out;
        QCOMPARE(run.exitCode, 0);
        QStringList reports;
        for (const QJsonObject& o : run.objects())
            if (o.contains("report"))
                reports << o.value("port").toString() + ' ' + o.value("report").toString() + ' ' +
                               o.value("bytes").toString();
        reports.sort();
        QStringList expected;
        for (int i = 0; i < printers; ++i)
            expected << QStringLiteral("COM%1 !! OUT OF PAPER (16) 10").arg(i + 1);
        QCOMPARE(reports, expected);
    }

    // Usage: errors on standard error with the usual hint, help and version on standard
    // output; a deletion without --yes and no terminal to ask on is refused before any port
    // is opened.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString hint = "Try 'vorelctl --help' for more information.";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: vorelctl COMMAND"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vorelctl (Vorel) "
                                 << "";
        QTest::newRow("no command") << QStringList{} << 2 << "" << hint;
        QTest::newRow("unknown command") << QStringList{"print"} << 2 << "" << hint;
        QTest::newRow("unknown option") << QStringList{"info", "--fast"} << 2 << "" << hint;
        QTest::newRow("bad baud") << QStringList{"info", "--baud", "x"} << 2 << "" << hint;
        QTest::newRow("bad port") << QStringList{"info", "--port", "LPT1"} << 2 << "" << hint;
        QTest::newRow("nothing to send") << QStringList{"send", "# only a comment"} << 2 << ""
                                         << "nothing to send";
        QTest::newRow("delete without --yes") << QStringList{"delete", "all"} << 2 << ""
                                              << "give --yes";
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        CtlFixture f(1);
        const CtlRun run = f.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.contains(out.toUtf8()), run.out);
        QVERIFY2(run.err.contains(err.toUtf8()), run.err);
        QCOMPARE(f.printer().rawByteCount(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestVorelctl)
#include "tst_vorelctl.moc"
