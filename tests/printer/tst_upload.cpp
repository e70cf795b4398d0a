#include "printer/printerinfo.h"
#include "printer/uploadframes.h"
#include "support/testbytes.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <ctime>
#include <optional>

using namespace vorel;
using namespace vorel::test;

namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// A connected window whose program folder is a fresh folder of its own, with helpers to make
// files, drop them on the pictures and look at the working copies.
struct UploadFixture : WindowFixture {
    explicit UploadFixture(qint64 freeMemory = -1)
    {
        if (freeMemory >= 0)
            printer().setFreeMemory(quint32(freeMemory));
        startUp();
        programFolder = QDir(files.path()).filePath("program");
        QDir().mkpath(programFolder);
        s().upload.setProgramFolder(programFolder);
        connected = connectTo(1);
        printer().clearReceived();
        logStart = messageCount();
    }

    QString makeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(files.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString tempFolder() const { return QDir(programFolder).filePath("temp"); }
    QStringList copies() const
    {
        return QDir(tempFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // A real drop of local files on the font or the logo picture.
    void drop(UploadKind kind, const QStringList& paths)
    {
        dropFiles(kind == UploadKind::Font ? win().widget(Control::FontDrop)
                                           : win().widget(Control::LogoDrop),
                  paths);
    }
    void doubleClick(UploadKind kind)
    {
        QTest::mouseDClick(kind == UploadKind::Font ? win().widget(Control::FontDrop)
                                                    : win().widget(Control::LogoDrop),
                           Qt::LeftButton);
    }

    QStringList newMessages() const { return messagesFrom(logStart); }
    QString freeMemoryShown() { return win().caption(Control::FreeMemory); }

    QTemporaryDir files;
    QString programFolder;
    bool connected = false;
    int logStart = 0;
};

const QString kGathering = QStringLiteral("> Gathering BOCA settings...");

} // namespace

class UploadTest : public QObject {
    Q_OBJECT
private slots:
    void fileBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("baseName");
        QTest::newRow("plain") << "/fonts/arial.ttf"
                               << "arial";
        QTest::newRow("cut at the first dot") << "/fonts/my.font.ttf"
                                              << "my";
        QTest::newRow("dot only in a folder") << "/dir.old/logo"
                                              << "logo";
        QTest::newRow("no folder") << "arial.ttf"
                                   << "arial";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ends with a separator") << "/fonts/"
                                               << "";
        QTest::newRow("dot dot") << "/fonts/../x.y"
                                 << "x";
        QTest::newRow("hidden name") << "/fonts/.ttf"
                                     << "";
#ifdef Q_OS_WIN
        QTest::newRow("backslashes") << "C:\\fonts\\my.font.ttf"
                                     << "my";
        QTest::newRow("mixed") << "C:\\dir.old/sub\\logo"
                               << "logo";
#else
        // A backslash is an ordinary character of a file name here.
        QTest::newRow("backslashes") << "C:\\fonts\\my.font.ttf"
                                     << "C:\\fonts\\my";
        QTest::newRow("mixed") << "/dir.old/a\\b.c"
                               << "a\\b";
#endif
    }
    void fileBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, baseName);
        QCOMPARE(vorel::fileBaseName(path), baseName);
    }

    // Which names a working copy may have, here and under Windows' rules (checked on every
    // build: the Windows program uses the second column).
    void plainFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("here");
        QTest::addColumn<bool>("onWindows");
        QTest::newRow("a font") << "arial.ttf" << true << true;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("dot") << "." << false << false;
        QTest::newRow("dot dot") << ".." << false << false;
        QTest::newRow("a folder in it") << "a/b.ttf" << false << false;
        QTest::newRow("backslash") << "a\\b.ttf" << true << false;
        QTest::newRow("drive or stream") << "c:x.ttf" << true << false;
        QTest::newRow("console") << "CON" << true << false;
        QTest::newRow("console with an extension") << "con.ttf" << true << false;
        QTest::newRow("null device, two dots") << "Nul.tar.ttf" << true << false;
        QTest::newRow("printer") << "prn.pcx" << true << false;
        QTest::newRow("aux") << "AUX.pcx" << true << false;
        QTest::newRow("serial port") << "COM1.ttf" << true << false;
        QTest::newRow("parallel port") << "lpt9.pcx" << true << false;
        QTest::newRow("COM0 is a name") << "COM0.ttf" << true << true;
        QTest::newRow("COM10 is a name") << "COM10.ttf" << true << true;
        QTest::newRow("a name that starts like one") << "console.ttf" << true << true;
        QTest::newRow("CONX") << "CONX.ttf" << true << true;
    }
    void plainFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, here);
        QFETCH(bool, onWindows);
        QCOMPARE(vorel::isPlainFileName(name, false), here);
        QCOMPARE(vorel::isPlainFileName(name, true), onWindows);
    }

    void frames_data()
    {
        QTest::addColumn<bool>("font");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("logo 0A 00 FF")
            << false << bytesOf({0x0A, 0x00, 0xFF})
            << QByteArray("\x1b<PF>\x1b<pcx><G3>") + bytesOf({0x0A, 0x00, 0xFF, 0x1B});
        QTest::newRow("empty logo")
            << false << QByteArray() << QByteArray("\x1b<PF>\x1b<pcx><G0>\x1b");
        QTest::newRow("font") << true << QByteArray("\r\nAB") << QByteArray("<PF><ttf4>\r\nAB");
        QTest::newRow("empty font") << true << QByteArray() << QByteArray("<PF><ttf0>");
        QTest::newRow("font of every byte")
            << true << everyByte(256) << QByteArray("<PF><ttf256>") + everyByte(256);
    }
    void frames()
    {
        QFETCH(bool, font);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        const QByteArray built = font ? fontFrame(data) : logoFrame(data);
        QCOMPARE(built, frame);
    }

    // The 3-byte logo goes out framed byte for byte, is stored, copied, and followed by the
    // pause and the Refresh; the log lines come in their order.
    void logoGoesOutFramed()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        const QByteArray logo = bytesOf({0x0A, 0x00, 0xFF});
        f.drop(UploadKind::Logo, {f.makeFile("logo.pcx", logo)});

        const QByteArray frame = QByteArray("\x1b<PF>\x1b<pcx><G3>") + logo + QByteArray("\x1b");
        QVERIFY(f.printer().received().startsWith(frame));
        QCOMPARE(f.printer().logos().values(), QList<QByteArray>{logo});
        QCOMPARE(readAll(QDir(f.tempFolder()).filePath("logo.pcx")), logo);
        const QStringList lines = f.newMessages();
        QCOMPARE(lines.mid(0, 3), (QStringList{"> Uploading logo (0KiB)...",
                                               "> Logo upload finished!", kGathering}));
        QVERIFY(f.platform.pauses.contains(500));
        QCOMPARE(f.platform.hourglassDepth, 0);
        QCOMPARE(f.freeMemoryShown(),
                 QString::number(kibFigure(f.printer().freeMemory())) + " KiB");
    }

    // Every byte value reaches the printer and the working copy unchanged; the progress bar
    // follows the bytes handed out and the window keeps running its events meanwhile.
    void fontOfEveryByteArrivesUnchanged()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        QProgressBar* bar = f.win().progressBar();
        QVERIFY(bar != nullptr && f.win().tabPage(Tab::FontsLogos)->isAncestorOf(bar));
        QVERIFY(!bar->isVisibleTo(f.win().tabPage(Tab::FontsLogos)) || bar->value() == 0);

        const QByteArray font = everyByte(96 * 1024 + 512); // 96.5 KiB: K is 96
        const QString path = f.makeFile("fonts/every.ttf", font);
        f.printer().setReadRate(400 * 1024); // about a quarter of a second on the line

        QList<int> values;
        bool shown = false;
        connect(bar, &QProgressBar::valueChanged, bar, [&](int v) {
            values << v;
            shown = shown || bar->isVisibleTo(f.win().tabPage(Tab::FontsLogos));
        });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { // counted only while the frame goes out
            if (bar->value() > 0 && bar->value() < bar->maximum())
                ++ticks;
        });
        ticker.start(10);
        f.drop(UploadKind::Font, {path});
        ticker.stop();

        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{font});
        QCOMPARE(f.printer().received().left(font.size() + 14),
                 QByteArray("<PF><ttf98816>") + font);
        QCOMPARE(readAll(QDir(f.tempFolder()).filePath("every.ttf")), font);
        QCOMPARE(f.newMessages().mid(0, 3), (QStringList{"> Uploading font (96KiB)...",
                                                         "> Font upload finished!", kGathering}));

        QVERIFY(shown);
        QVERIFY(values.size() > 2);
        const int frameSize = font.size() + 14;
        QVERIFY(values.contains(frameSize));
        for (qsizetype i = 1; i < values.size() && values[i] != 0; ++i)
            QVERIFY(values[i] >= values[i - 1]);
        QVERIFY2(ticks > 5, "the window ran no events while the frame went out");
        QVERIFY(!bar->isVisibleTo(f.win().tabPage(Tab::FontsLogos)));
        QCOMPARE(bar->value(), 0);
    }

    // The file's length is checked against the free memory last read from the printer.
    // A file is sent when it fits the free memory the printer told; a larger one, any file
    // while the printer has not told its free memory (its <S7> went unanswered), and an empty
    // file (which would leave the printer waiting for data) are refused, nothing sent.
    void freeMemoryBound_data()
    {
        QTest::addColumn<qint64>("freeMemory"); // -1: unknown
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("refusal"); // empty: sent; %1 is the file's path
        const QString notEnough = QStringLiteral("!! Not enough free memory space!");
        QTest::newRow("exactly the free memory") << qint64(3000) << 3000 << QStringList();
        QTest::newRow("one byte more") << qint64(3000) << 3001 << QStringList{notEnough};
        QTest::newRow("no free memory") << qint64(0) << 1 << QStringList{notEnough};
        QTest::newRow("free memory unknown")
            << qint64(-1) << 1
            << QStringList{notEnough, "!! The printer did not answer how much free memory it "
                                      "has: Refresh to ask it again."};
        QTest::newRow("empty file")
            << qint64(3000) << 0 << QStringList{"!! The file %1 is empty: nothing to upload!"};
    }
    void freeMemoryBound()
    {
        QFETCH(qint64, freeMemory);
        QFETCH(int, size);
        QFETCH(QStringList, refusal);
        UploadFixture f(qMax<qint64>(0, freeMemory));
        QVERIFY(f.connected);
        QCOMPARE(f.s().identity.freeMemory, std::optional<qint64>(qMax<qint64>(0, freeMemory)));
        if (freeMemory < 0)
            f.s().identity.freeMemory.reset(); // as a Refresh whose <S7> went unanswered leaves it
        const QByteArray font = everyByte(size);
        const QString path = f.makeFile("big.ttf", font);
        f.drop(UploadKind::Font, {path});

        if (refusal.isEmpty()) {
            QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{font});
            QCOMPARE(f.copies(), QStringList{"big.ttf"});
            QCOMPARE(f.newMessages().value(1), QString("> Font upload finished!"));
        } else {
            refusal.replaceInStrings("%1", path);
            QCOMPARE(f.newMessages(), refusal);
            QVERIFY(f.copies().isEmpty());
            QTest::qWait(100);
            QCOMPARE(f.printer().received(), QByteArray()); // nothing sent, no Refresh
            QCOMPARE(f.platform.hourglassDepth, 0);
        }
    }

    // my.font.ttf becomes my.ttf, replacing a longer my.ttf whole; a path through ".." and
    // odd names never puts the copy anywhere but directly in temp.
    void workingCopyName_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("copy");
        QTest::newRow("two dots") << "fonts/my.font.ttf"
                                  << "my.ttf";
        QTest::newRow("through ..") << "a/b/../../c/sub.dir/../evil.name.ttf"
                                    << "evil.ttf";
#ifndef Q_OS_WIN
        QTest::newRow("backslashes in the name") << "c/..\\..\\x.ttf"
                                                 << ".ttf";
        QTest::newRow("backslash inside") << "c/a\\b.ttf"
                                          << "a\\b.ttf";
#endif
    }
    void workingCopyName()
    {
        QFETCH(QString, relative);
        QFETCH(QString, copy);
        UploadFixture f;
        QVERIFY(f.connected);
        QDir().mkpath(f.tempFolder());
        QFile earlier(QDir(f.tempFolder()).filePath(copy));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(5000, 'x'));
        earlier.close();

        for (const char* folder : {"a/b", "c/sub.dir"}) // the folders that ".." climbs out of
            QDir(f.files.path()).mkpath(folder);
        const QByteArray font("short\0font", 10);
        f.drop(UploadKind::Font, {f.makeFile(relative, font)});
        QCOMPARE(f.copies(), QStringList{copy});
        QCOMPARE(readAll(QDir(f.tempFolder()).filePath(copy)), font);
        QCOMPARE(QDir(f.programFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"temp"});
        QCOMPARE(f.printer().fonts().size(), 1);
    }

    // The extension test of a drop, in any letter case; only the first file counts.
    void dropExtension_data()
    {
        QTest::addColumn<bool>("onFont");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("refusal"); // empty when the first file is uploaded
        QTest::newRow("LOGO.PCX on the logo") << false << QStringList{"LOGO.PCX"} << "";
        QTest::newRow("Font.TtF on the font") << true << QStringList{"Font.TtF"} << "";
        QTest::newRow("pcx on the font")
            << true << QStringList{"logo.pcx"} << "!! Dropped file isn't a TTF file!";
        QTest::newRow("ttf on the logo")
            << false << QStringList{"font.ttf"} << "!! Dropped file isn't a PCX file!";
        QTest::newRow("no extension")
            << false << QStringList{"pcx"} << "!! Dropped file isn't a PCX file!";
        QTest::newRow("two files, first good")
            << true << QStringList{"first.ttf", "second.ttf"} << "";
        QTest::newRow("two files, first bad") << true << QStringList{"first.pcx", "second.ttf"}
                                              << "!! Dropped file isn't a TTF file!";
    }
    void dropExtension()
    {
        QFETCH(bool, onFont);
        QFETCH(QStringList, names);
        QFETCH(QString, refusal);
        UploadFixture f;
        QVERIFY(f.connected);
        QStringList paths;
        for (int i = 0; i < names.size(); ++i)
            paths << f.makeFile(names[i], QByteArray("file") + QByteArray::number(i));
        f.drop(onFont ? UploadKind::Font : UploadKind::Logo, paths);

        const auto stored = onFont ? f.printer().fonts() : f.printer().logos();
        if (refusal.isEmpty()) {
            QCOMPARE(stored.values(), QList<QByteArray>{"file0"});
            QCOMPARE(f.printer().fonts().size() + f.printer().logos().size(), 1);
            QCOMPARE(f.copies(),
                     QStringList{QFileInfo(names[0]).baseName() + (onFont ? ".ttf" : ".pcx")});
        } else {
            QCOMPARE(f.newMessages(), QStringList{refusal});
            QTest::qWait(100);
            QCOMPARE(f.printer().received(), QByteArray());
        }
    }

    void emptyDropIsIgnored()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        f.s().upload.dropped(UploadKind::Font, QStringList{});
        QVERIFY(f.newMessages().isEmpty());
    }

    // The dialog's title, folder and filter; its choice is judged by the same name rule as a
    // drop (a name typed into the dialog passes no filter).
    void dialogChoice()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        const QByteArray bytes("pcx bytes\xff");
        f.platform.openFileAnswers << f.makeFile("chosen.PCX", bytes);
        f.doubleClick(UploadKind::Logo);

        QCOMPARE(f.platform.openFilesAsked,
                 QStringList{"[Open] Choose a PCX logo|" + f.programFolder + "|PCX Files|*.pcx"});
        QCOMPARE(f.printer().logos().values(), QList<QByteArray>{bytes});
        QVERIFY(f.printer().fonts().isEmpty());
        QCOMPARE(f.copies(), QStringList{"chosen.pcx"});
        QCOMPARE(f.newMessages().mid(0, 2),
                 (QStringList{"> Uploading logo (0KiB)...", "> Logo upload finished!"}));

        // A logo chosen in the font dialog is refused, in words for a chosen file.
        const int before = f.messageCount();
        f.platform.openFileAnswers << f.makeFile("other.pcx", "pcx");
        f.doubleClick(UploadKind::Font);
        QCOMPARE(f.platform.openFilesAsked.value(1),
                 "[Open] Choose a TTF font|" + f.programFolder + "|TTF Files|*.ttf");
        QCOMPARE(f.messagesFrom(before), QStringList{"!! Chosen file isn't a TTF file!"});
        QVERIFY(f.printer().fonts().isEmpty());
        QCOMPARE(f.copies(), QStringList{"chosen.pcx"});
    }

    void cancelledDialogEndsTheAction()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        f.doubleClick(UploadKind::Font);
        QCOMPARE(f.platform.openFilesAsked.size(), 1);
        QVERIFY(f.newMessages().isEmpty());
        QTest::qWait(100);
        QCOMPARE(f.printer().received(), QByteArray());
        QVERIFY(!QFileInfo::exists(f.tempFolder()));
    }

    // A program folder where nothing can be written: the upload still goes out, without copy.
    // A program folder where nothing can be written: the copy goes into the user's cache
    // folder; where that cannot be written either, the upload still goes out, without copy.
    void unwritableProgramFolder()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        const QString blocker = f.makeFile("plainfile", "not a folder");
        f.s().upload.setProgramFolder(QDir(blocker).filePath("program"));
        const QString cache = QDir(f.files.path()).filePath("cache");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const bool hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] {
            if (hadCache)
                qputenv("XDG_CACHE_HOME", savedCache);
            else
                qunsetenv("XDG_CACHE_HOME");
        });
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        const QByteArray font("font!");
        f.drop(UploadKind::Font, {f.makeFile("f.ttf", font)});
        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{font});
        QCOMPARE(readAll(QDir(cache).filePath("vorel/temp/f.ttf")), font);

        qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(blocker).filePath("cache")));
        const int before = f.messageCount();
        f.drop(UploadKind::Font, {f.makeFile("g.ttf", "font?")});
        QCOMPARE(f.printer().fonts().size(), 2);
        QVERIFY(!QFileInfo::exists(QDir(blocker).filePath("program/temp/g.ttf")));
        QCOMPARE(
            f.messagesFrom(before).mid(0, 3),
            (QStringList{"> Uploading font (0KiB)...", "> Font upload finished!", kGathering}));
    }

    // A file that does not open or read whole is not uploaded: one line, nothing sent.
    void unreadableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("no permission") << "permission";
    }
    void unreadableFile()
    {
        QFETCH(QString, kind);
        UploadFixture f;
        QVERIFY(f.connected);
        QString path = QDir(f.files.path()).filePath("x.ttf");
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "permission") {
            f.makeFile("x.ttf", "secret");
            QFile::setPermissions(path, QFileDevice::Permissions());
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this user reads files without read permission");
        }
        f.drop(UploadKind::Font, {path});
        QCOMPARE(f.newMessages(), QStringList{"!! Can't read the file " + path + "!"});
        QTest::qWait(100);
        QCOMPARE(f.printer().received(), QByteArray());
        QVERIFY(f.copies().isEmpty());
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // The printer vanishes while the frame goes out: the upload does not claim to have
    // finished, goes on with its steps, and the Refresh at its end meets the lost port and
    // closes the link.
    void portLostDuringTheSend()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        f.printer().setReadRate(64 * 1024);
        const QString path = f.makeFile("big.ttf", everyByte(200 * 1024));
        QTimer::singleShot(300, [&] { f.printer().hangUp(); });
        f.drop(UploadKind::Font, {path});

        const QStringList lines = f.newMessages();
        QCOMPARE(lines.value(0), QString("> Uploading font (200KiB)..."));
        QVERIFY2(lines.value(1).startsWith("!! Font upload failed: "), qPrintable(lines.value(1)));
        QVERIFY(!lines.contains("> Font upload finished!"));
        QVERIFY2(lines.contains("> Disconnected from COM1"), qPrintable(lines.join('\n')));
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.platform.hourglassDepth, 0);
        QVERIFY(f.printer().fonts().isEmpty());
        QVERIFY(!lines.contains(kGathering)); // no Refresh after half a font
    }

    // A printer reading at the rate of a slow line: the send waits however long the line
    // takes (a pseudo-terminal takes data in bursts seconds apart), and the printer ends with
    // the whole frame and then the Refresh's queries. The timeout is short while the frame
    // goes out and is raised meanwhile, as the operator may, so that the Refresh waits for
    // the bytes still on the line.
    void slowLineUpload_data()
    {
        QTest::addColumn<int>("bytesPerSecond");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("font");
        QTest::newRow("9600 bps, a font longer than the line holds") << 960 << 28 * 1024 << true;
        QTest::newRow("1200 bps, a small logo") << 120 << 600 << false;
    }
    void slowLineUpload()
    {
        QFETCH(int, bytesPerSecond);
        QFETCH(int, size);
        QFETCH(bool, font);
        UploadFixture f;
        QVERIFY(f.connected);
        f.setTimeout(200);
        f.printer().setReadRate(bytesPerSecond);
        QTimer::singleShot(1000, [&] { f.setTimeout(32767); });
        const QByteArray data = everyByte(size);
        const QString path = f.makeFile(font ? "slow.ttf" : "slow.pcx", data);
        f.drop(font ? UploadKind::Font : UploadKind::Logo, {path});

        const QByteArray frame = font ? fontFrame(data) : logoFrame(data);
        const QByteArray received = f.printer().received();
        QCOMPARE(received.left(frame.size()), frame);
        QCOMPARE(received.mid(frame.size(), 4), QByteArray("<SN>"));
        QCOMPARE(font ? f.printer().fonts().values() : f.printer().logos().values(),
                 QList<QByteArray>{data});
        const QStringList lines = f.newMessages();
        QCOMPARE(lines.value(1),
                 QString(font ? "> Font upload finished!" : "> Logo upload finished!"));
        QCOMPARE(lines.value(2), kGathering);
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith("!! "), qPrintable(line));
        QVERIFY(f.s().port.isOpen());
    }

    // The printer stops reading for longer than the timeout in the middle of the frame, then
    // goes on: the upload waits, asleep (the window's thread uses little processor time), the
    // bar keeps following, and the whole frame arrives before the Refresh.
    void stallInTheMiddleOfTheFrame()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        f.setTimeout(150);
        f.printer().setReadRate(100 * 1024);
        const QByteArray font = everyByte(120 * 1024);
        const QString path = f.makeFile("stall.ttf", font);
        QTimer::singleShot(300, [&] { f.printer().stallFor(2600); });
        QProgressBar* bar = f.window->progressBar();
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, bar, [&](int v) { values << v; });

        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpu = std::clock();
        f.drop(UploadKind::Font, {path});
        const double cpuMs = 1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const qint64 wallMs = wall.elapsed();

        const QByteArray frame = QByteArray("<PF><ttf122880>") + font;
        QVERIFY(wallMs >= 2600);
        QVERIFY2(cpuMs < 0.5 * double(wallMs),
                 qPrintable(QStringLiteral("%1 ms of processor in %2 ms").arg(cpuMs).arg(wallMs)));
        QCOMPARE(f.printer().received().left(frame.size()), frame);
        QCOMPARE(f.printer().received().mid(frame.size(), 4), QByteArray("<SN>"));
        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{font});
        QCOMPARE(f.newMessages().mid(0, 3), (QStringList{"> Uploading font (120KiB)...",
                                                         "> Font upload finished!", kGathering}));
        QVERIFY(values.contains(frame.size()));
        QVERIFY(values.size() > 4);
    }

    // The operator ends a send that waits for a stalled printer, with Disconnect (mouse or
    // keyboard) or Quit: the question says that the printer will take what comes next as font
    // data; on Yes the port closes, one line tells how far the frame got, and nothing more is
    // written (no Refresh into half a font).
    void sendEndedByTheOperator_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect clicked") << "click";
        QTest::newRow("Disconnect by the keyboard") << "key";
        QTest::newRow("Quit") << "quit";
    }
    void sendEndedByTheOperator()
    {
        QFETCH(QString, how);
        UploadFixture f;
        QVERIFY(f.connected);
        f.setTimeout(150);
        f.printer().setReadRate(20 * 1024);
        QTimer::singleShot(300, [&] { f.printer().stallFor(60000); });
        const QByteArray font = everyByte(105 * 1024 + 200);
        const QByteArray frame = QByteArray("<PF><ttf107720>") + font;
        QTimer::singleShot(900, [&] {
            f.platform.questionAnswers << true;
            if (how == "click") {
                QTest::mouseClick(f.win().widget(Control::Disconnect), Qt::LeftButton);
            } else if (how == "key") {
                f.win().widget(Control::Disconnect)->setFocus();
                QTest::keyClick(f.win().widget(Control::Disconnect), Qt::Key_Space);
            } else {
                f.win().press(Control::Quit);
            }
        });
        f.drop(UploadKind::Font, {f.makeFile("long.ttf", font)});
        const QString warning = "A font upload is running. The printer will take what comes next "
                                "as font data: switch it off and on before using it again.";
        QCOMPARE(f.platform.questionsAsked,
                 QStringList{how == "quit" ? "Quit?|" + warning +
                                                 "\r\nCOM1 is open, quitting VOREl will "
                                                 "close it.\r\nQuit?"
                                           : "Warning!|" + warning + "\r\nDisconnect from COM1?"});

        const QStringList lines = f.newMessages();
        QCOMPARE(lines.value(0), QString("> Uploading font (105KiB)..."));
        QStringList failures;
        for (const QString& line : lines)
            if (line.startsWith("!! "))
                failures << line;
        QCOMPARE(failures.size(), 1);
        static const QRegularExpression failed(
            QStringLiteral("^!! Font upload failed: disconnected after (\\d+) of 107735 bytes$"));
        const QRegularExpressionMatch m = failed.match(failures.value(0));
        QVERIFY2(m.hasMatch(), qPrintable(lines.join('\n')));
        QVERIFY(m.captured(1).toInt() > 0 && m.captured(1).toInt() < frame.size());
        QVERIFY(!lines.contains("> Font upload finished!"));
        QVERIFY(!lines.contains(kGathering));
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.platform.hourglassDepth, 0);
        if (how == "quit") {
            QVERIFY(f.platform.exited);
        } else {
            QCOMPARE(lines.value(1), QString("> Disconnected from COM1"));
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Not connected"));
        }
        f.printer().stallFor(0);
        QTest::qWait(400);
        QVERIFY(frame.startsWith(f.printer().received()));
        QVERIFY(f.printer().fonts().isEmpty());
    }

    // Disconnect answered No in the middle of a logo's send: the send goes on and finishes;
    // after it, Disconnect asks nothing.
    void disconnectAnsweredNoLetsTheSendFinish()
    {
        UploadFixture f;
        QVERIFY(f.connected);
        f.setTimeout(150);
        f.printer().setReadRate(20 * 1024);
        QTimer::singleShot(300, [&] { f.printer().stallFor(1500); });
        const QByteArray logo = everyByte(100 * 1024);
        QTimer::singleShot(900, [&] { f.win().press(Control::Disconnect); });
        f.drop(UploadKind::Logo, {f.makeFile("long.pcx", logo)});
        QCOMPARE(f.platform.questionsAsked,
                 QStringList{"Warning!|A logo upload is running. The printer will take what comes "
                             "next as logo data: switch it off and on before using it "
                             "again.\r\nDisconnect from COM1?"});
        QCOMPARE(f.newMessages().value(1), QString("> Logo upload finished!"));
        QCOMPARE(f.printer().logos().values(), QList<QByteArray>{logo});
        QVERIFY(f.s().port.isOpen());
        f.win().press(Control::Disconnect);
        QCOMPARE(f.platform.questionsAsked.size(), 1);
        QVERIFY(!f.s().port.isOpen());
    }
};

QTEST_MAIN(UploadTest)
#include "tst_upload.moc"
