// The port map: the natural order of device names that numbers the machine's ports, and the
// COM numbers that VOREL_PORTS names.
#include "link/portmap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using vorel::naturalLess;
using vorel::PortMap;

class PortMapTest : public QObject {
    Q_OBJECT

    QByteArray m_savedPorts;
    bool m_hadPorts = false;

    // "n=device" for every port number up to kHighest that has a device.
    static QStringList mapped(const PortMap& map)
    {
        constexpr int kHighest = 300;
        QStringList out;
        for (int n = -1; n <= kHighest; ++n) {
            const QString device = map.devicePath(n);
            if (!device.isEmpty())
                out << QString::number(n) + '=' + device;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_hadPorts = qEnvironmentVariableIsSet("VOREL_PORTS");
        m_savedPorts = qgetenv("VOREL_PORTS");
    }
    void cleanupTestCase()
    {
        if (m_hadPorts)
            qputenv("VOREL_PORTS", m_savedPorts);
        else
            qunsetenv("VOREL_PORTS");
    }

    // `first` comes before `second`, and not the other way round.
    void naturalOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("ttyS2 before ttyS10") << "ttyS2"
                                             << "ttyS10";
        QTest::newRow("ttyS9 before ttyS10") << "/dev/ttyS9"
                                             << "/dev/ttyS10";
        QTest::newRow("ttyUSB2 before ttyUSB10") << "/dev/ttyUSB2"
                                                 << "/dev/ttyUSB10";
        QTest::newRow("ttyS before ttyUSB, whatever the numbers") << "/dev/ttyS10"
                                                                  << "/dev/ttyUSB0";
        QTest::newRow("ttyACM before ttyS") << "/dev/ttyACM3"
                                            << "/dev/ttyS0";
        QTest::newRow("no number before a number") << "ttyS"
                                                   << "ttyS0";
        QTest::newRow("second number run counts by value") << "/dev/pts/1a9"
                                                           << "/dev/pts/1a10";
        QTest::newRow("numbers longer than any integer") << "ttyS99999999999999999999"
                                                         << "ttyS100000000000000000000";
        QTest::newRow("leading zeros do not add value") << "ttyS1"
                                                        << "ttyS02";
        QTest::newRow("leading zeros, large") << "ttyS9"
                                              << "ttyS010";
        QTest::newRow("the rest decides before the zeros") << "ttyS1a"
                                                           << "ttyS01b";
        QTest::newRow("equal values: fewer zeros first") << "ttyS1"
                                                         << "ttyS01";
        QTest::newRow("equal values: zero runs") << "ttyS0"
                                                 << "ttyS00";
        QTest::newRow("equal values, same length") << "ttyS01x1"
                                                   << "ttyS1x01";
    }
    void naturalOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(naturalLess(first, second));
        QVERIFY(!naturalLess(second, first));
        QVERIFY(!naturalLess(first, first));
    }

    // The machine's devices get the same numbers in whatever order the system lists them,
    // including names that only leading zeros tell apart.
    void sortedListIsTheSameFromAnyStart()
    {
        QStringList devices = {"/dev/ttyS1", "/dev/ttyS01",  "/dev/ttyS10",
                               "/dev/ttyS2", "/dev/ttyUSB0", "/dev/ttyACM0"};
        const QStringList expected = {"/dev/ttyACM0", "/dev/ttyS1",  "/dev/ttyS01",
                                      "/dev/ttyS2",   "/dev/ttyS10", "/dev/ttyUSB0"};
        std::sort(devices.begin(), devices.end());
        do {
            QStringList sorted = devices;
            std::sort(sorted.begin(), sorted.end(), naturalLess);
            QCOMPARE(sorted, expected);
        } while (std::next_permutation(devices.begin(), devices.end()));
    }

    void portsFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two ports")
            << "1=/dev/pts/3,2=/dev/ttyUSB0" << QStringList{"1=/dev/pts/3", "2=/dev/ttyUSB0"};
        QTest::newRow("gaps stay gaps")
            << "7=/dev/b,3=/dev/a,255=/dev/c" << QStringList{"3=/dev/a", "7=/dev/b", "255=/dev/c"};
        QTest::newRow("blanks around")
            << " 1 = /dev/a , 2=/dev/b " << QStringList{"1=/dev/a", "2=/dev/b"};
        QTest::newRow("empty entries") << ",,1=/dev/a,," << QStringList{"1=/dev/a"};
        QTest::newRow("unreadable entries skipped")
            << "=/dev/a,x=/dev/b,0=/dev/c,-1=/dev/d,2=,3,4=/dev/e" << QStringList{"4=/dev/e"};
        QTest::newRow("the later of two wins") << "1=/dev/a,1=/dev/b" << QStringList{"1=/dev/b"};
        QTest::newRow("'=' inside the device")
            << "1=/dev/odd=name" << QStringList{"1=/dev/odd=name"};
        // Set but empty: no ports at all, not the machine's.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void portsFromTheEnvironment()
    {
        QFETCH(QString, ports);
        QFETCH(QStringList, expected);
        qputenv("VOREL_PORTS", ports.toLocal8Bit());
        PortMap map; // reads the environment on first use
        QCOMPARE(mapped(map), expected);
    }

    // refresh() reads the environment again; until then the map keeps what it read.
    void refreshReadsAgain()
    {
        qputenv("VOREL_PORTS", "1=/dev/a");
        PortMap map;
        QCOMPARE(map.devicePath(1), QString("/dev/a"));
        qputenv("VOREL_PORTS", "2=/dev/b");
        QCOMPARE(mapped(map), QStringList{"1=/dev/a"});
        map.refresh();
        QCOMPARE(mapped(map), QStringList{"2=/dev/b"});
    }

    // A number belongs to one device for the run. Files stand in for devices, a folder of
    // links for the by-id names. X has a by-id name and is first at entry 1; it goes and
    // comes back at entry 2's path and takes number 1 again, entry 2 showing no device of
    // its own. A device without a by-id name then at entry 1's path cannot have 1, which X
    // holds while away, and takes the lowest number no device holds (3: 2 is entry 2's).
    void numbersHeldForTheRun()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkdir("by-id"));
        const QString a = root.filePath("ttyUSB0");
        const QString b = root.filePath("ttyUSB1");
        const QString c = root.filePath("ttyS0");
        const QString byId = root.filePath("by-id/usb-X");
        const auto make = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        QVERIFY(make(a) && make(c));
        QVERIFY(QFile::link(a, byId));
        qputenv("VOREL_PORTS", QStringLiteral("1=%1,2=%2,5=%3").arg(a, b, c).toLocal8Bit());
        PortMap map;
        map.setByIdFolder(root.filePath("by-id"));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>({1, 5}));
        QCOMPARE(map.identityOf(1), QString("by-id:usb-X"));
        QCOMPARE(map.namesOf(1), QStringList({a, byId}));

        // X goes: nothing behind 1 now but the entry's path.
        QVERIFY(QFile::remove(byId) && QFile::remove(a));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{5});
        QCOMPARE(map.devicePath(1), a);

        // X comes back as ttyUSB1, entry 2's path.
        QVERIFY(make(b) && QFile::link(b, byId));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>({1, 5}));
        QCOMPARE(map.devicePath(1), b);
        QCOMPARE(map.devicePath(2), QString());
        QCOMPARE(map.numberOf("by-id:usb-X"), 1);

        // Entry 2's own device (no by-id name) once X has gone again, and another device at
        // entry 1's path while X holds 1 (neither waits for a by-id name here).
        map.setNameWaitMs(0);
        QVERIFY(QFile::remove(byId));
        QVERIFY(make(a));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>({2, 3, 5}));
        QCOMPARE(map.devicePath(2), b);
        QCOMPARE(map.devicePath(3), a);
        QCOMPARE(map.devicePath(5), c);
        QCOMPARE(map.identityOf(1), QString("by-id:usb-X"));
    }

    // The by-id name shows a moment after the device: the device keeps the number its path
    // gave it, and that number follows the name when it comes back elsewhere.
    void byIdNameThatComesLate()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkdir("by-id"));
        const QString a = root.filePath("ttyUSB0");
        const QString b = root.filePath("ttyUSB1");
        const QString byId = root.filePath("by-id/usb-X");
        QFile node(a);
        QVERIFY(node.open(QIODevice::WriteOnly));
        qputenv("VOREL_PORTS", QStringLiteral("3=%1,4=%2").arg(a, b).toLocal8Bit());
        PortMap map;
        map.setByIdFolder(root.filePath("by-id"));
        map.refresh();
        QCOMPARE(map.identityOf(3), QString("entry:3"));
        QVERIFY(QFile::link(a, byId));
        map.refresh();
        QCOMPARE(map.identityOf(3), QString("by-id:usb-X"));
        QCOMPARE(map.presentPorts(), QList<int>{3});

        QVERIFY(QFile::remove(byId) && QFile::remove(a));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{});
        QFile other(b);
        QVERIFY(other.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(b, byId));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{3});
        QCOMPARE(map.devicePath(3), b);
    }

    // A device known by its by-id name comes back under another path, and the name comes
    // only after the wait for it is over: it keeps the number its path gave it (it was
    // listed under it), and the number the name had stays held by no device.
    void knownByIdNameThatComesLate()
    {
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkdir("by-id"));
        const QString a = root.filePath("ttyUSB0");
        const QString b = root.filePath("ttyUSB1");
        const QString byId = root.filePath("by-id/usb-X");
        const auto make = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        QVERIFY(make(a) && QFile::link(a, byId));
        qputenv("VOREL_PORTS", QStringLiteral("3=%1,4=%2").arg(a, b).toLocal8Bit());
        PortMap map;
        map.setByIdFolder(root.filePath("by-id"));
        map.refresh();
        QCOMPARE(map.identityOf(3), QString("by-id:usb-X"));
        QVERIFY(QFile::remove(byId) && QFile::remove(a));
        map.refresh();

        map.setNameWaitMs(0);
        QVERIFY(make(b));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{4});
        QVERIFY(QFile::link(b, byId));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{4});
        QCOMPARE(map.numberOf("by-id:usb-X"), 4);
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{4});

        // Another device at the first path does not take 3.
        QVERIFY(make(a));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>({1, 4}));
        QCOMPARE(map.devicePath(1), a);
    }

    // While X (known by its by-id name) is away, a new node without a by-id name gets no
    // number until the name comes, then X's old one; when the wait ends without the name it
    // is numbered by its path. A board port (ttyS) does not wait, nor does any node while no
    // device known by a by-id name is away.
    void newNodeWaitsForItsByIdName_data()
    {
        QTest::addColumn<QString>("back");   // the node X comes back at
        QTest::addColumn<bool>("nameComes"); // false: the wait ends first
        QTest::addColumn<int>("number");     // what the node ends with
        QTest::newRow("same node, name comes") << "ttyUSB0" << true << 3;
        QTest::newRow("other node, name comes") << "ttyUSB1" << true << 3;
        QTest::newRow("other node, no name") << "ttyUSB1" << false << 4;
    }
    void newNodeWaitsForItsByIdName()
    {
        QFETCH(QString, back);
        QFETCH(bool, nameComes);
        QFETCH(int, number);
        QTemporaryDir dir;
        QDir root(dir.path());
        QVERIFY(root.mkdir("by-id"));
        const QString a = root.filePath("ttyUSB0");
        const QString b = root.filePath("ttyUSB1");
        const QString board = root.filePath("ttyS0");
        const QString byId = root.filePath("by-id/usb-X");
        const auto make = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly);
        };
        qputenv("VOREL_PORTS", QStringLiteral("3=%1,4=%2,5=%3").arg(a, b, board).toLocal8Bit());
        PortMap map;
        map.setByIdFolder(root.filePath("by-id"));
        // Nothing away: a node without a by-id name is numbered at once.
        QVERIFY(make(a));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{3});
        QVERIFY(!map.holding());
        QVERIFY(QFile::link(a, byId));
        map.refresh();
        QCOMPARE(map.identityOf(3), QString("by-id:usb-X"));
        QVERIFY(QFile::remove(byId) && QFile::remove(a));
        map.refresh();

        map.setNameWaitMs(nameComes ? 60000 : 300);
        const QString node = root.filePath(back);
        QVERIFY(make(node) && make(board));
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>{5});
        QVERIFY(map.holding());
        QVERIFY(map.holdLeftMs() > 0);
        if (nameComes)
            QVERIFY(QFile::link(node, byId));
        else
            QTest::qWait(400);
        map.refresh();
        QCOMPARE(map.presentPorts(), QList<int>({number, 5}));
        QCOMPARE(map.devicePath(number), node);
        QVERIFY(!map.holding());
        QCOMPARE(map.holdLeftMs(), -1);
        QCOMPARE(map.numberOf("by-id:usb-X"), 3);
    }

    // Entries that give no port are kept with the reason, in the order they are met; the
    // ports that are named keep the entry that named them.
    void unusedEntries_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QStringList>("unused"); // "entry|why"
        QTest::addColumn<QStringList>("named");  // "n|entry"
        QTest::newRow("no device, nothing at all, a number beyond the scans")
            << "17=/dev/pts/4,1=,="
            << QStringList{"1=|no device after \"=\"", "=|no COM number before \"=\""}
            << QStringList{"17|17=/dev/pts/4"};
        QTest::newRow("not a COM number")
            << "x=/dev/b,0=/dev/c,-1=/dev/d"
            << QStringList{"x=/dev/b|\"x\" is not a COM number (1 and up)",
                           "0=/dev/c|\"0\" is not a COM number (1 and up)",
                           "-1=/dev/d|\"-1\" is not a COM number (1 and up)"}
            << QStringList{};
        QTest::newRow("no '='") << "3"
                                << QStringList{"3|no \"=\" between a COM number and a device"}
                                << QStringList{};
        QTest::newRow("a number given three times")
            << "1=/dev/a, 1=/dev/b,1 = /dev/c"
            << QStringList{"1=/dev/a|COM1 is given again later, as \"1=/dev/b\"",
                           "1=/dev/b|COM1 is given again later, as \"1 = /dev/c\""}
            << QStringList{"1|1 = /dev/c"};
        QTest::newRow("empty entries are only commas")
            << ",, ,2=/dev/a," << QStringList{} << QStringList{"2|2=/dev/a"};
        QTest::newRow("';' between entries")
            << "1=/dev/a;2=/dev/b,3=/dev/c"
            << QStringList{"1=/dev/a;2=/dev/b|entries are separated by \",\", not \";\""}
            << QStringList{"3|3=/dev/c"};
        QTest::newRow("one device under two numbers")
            << "2=/dev/null,1=/dev/null,3=/dev/zero"
            << QStringList{"2=/dev/null|/dev/null is COM1 already"}
            << QStringList{"1|1=/dev/null", "3|3=/dev/zero"};
    }
    void unusedEntries()
    {
        QFETCH(QString, ports);
        QFETCH(QStringList, unused);
        QFETCH(QStringList, named);
        qputenv("VOREL_PORTS", ports.toLocal8Bit());
        PortMap map;
        QStringList gotUnused;
        for (const vorel::UnusedPortEntry& e : map.unusedEntries())
            gotUnused << e.entry + '|' + e.why;
        QCOMPARE(gotUnused, unused);
        QStringList gotNamed;
        const QMap<int, QString> entries = map.namedEntries();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            gotNamed << QString::number(it.key()) + '|' + it.value();
        QCOMPARE(gotNamed, named);
    }
};

QTEST_APPLESS_MAIN(PortMapTest)
#include "tst_portmap.moc"
