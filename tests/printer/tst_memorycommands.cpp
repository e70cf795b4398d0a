/*
 * Drives the three buttons that delete from the printer's memory and checks each one from the
 * question asked to the free memory shown afterwards. A test starts from a stocked fixture, which
 * connects, uploads two files and then clears the printer's record and marks the log, so later
 * checks see only what the button press caused. The answer to the question has to be queued before
 * the press. One table of rows feeds both the Yes test and the No test; the third test mutes the
 * printer first.
 */
#include "printer/printerinfo.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>

using namespace vorel;
using namespace vorel::test;

namespace {

// A connected window whose printer holds one 100 KiB font and one 50 KiB logo.
struct StockedFixture : WindowFixture {
    StockedFixture()
    {
        startUp();
        s().upload.setProgramFolder(folder());
        // The result is kept for the test to check: a QVERIFY here would leave only the
        // constructor, and the test body would run on without a link.
        connected = connectTo(1);
        upload(UploadKind::Font, "font.ttf", 100 * 1024);
        upload(UploadKind::Logo, "logo.pcx", 50 * 1024);
        // Both marks come after the uploads, which would otherwise show up in received() and in
        // messagesFrom(logStart).
        printer().clearReceived();
        logStart = messageCount();
    }
    void upload(UploadKind kind, const QString& name, int size)
    {
        const QString path = QDir(folder()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'f')) != size)
            qFatal("cannot write %s", qPrintable(path));
        // Closing writes out QFile's buffer, so the file is complete on disk before its path is
        // handed to the upload.
        file.close();
        s().upload.dropped(kind, {path});
    }
    bool connected = false;
    int logStart = 0;
};

} // namespace

class MemoryCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // The question column joins two parts with '|', the form in which questionsAsked records them.
    void buttons_data()
    {
        QTest::addColumn<Control>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("fontsLeft");
        QTest::addColumn<int>("logosLeft");
        QTest::newRow("clear memory")
            << Control::ClearMemory
            << "Clear all memory?|This will delete all fonts and logos in Boca's memory!\r\n"
               "Clear memory?"
            << QByteArray("<DF1>") << "> Memory cleared!" << 0 << 0;
        // The counts tell the commands apart: this one has to leave the logo (0, 1), the next one
        // the font (1, 0).
        QTest::newRow("delete user fonts")
            << Control::DeleteFonts
            << "Delete all TTF fonts?|This will delete all TrueType fonts in Boca's memory!\r\n"
               "Delete all TrueType Fonts?"
            << QByteArray("<DF10>") << "> All TTF fonts were deleted!" << 0 << 1;
        QTest::newRow("delete user logos")
            << Control::DeleteLogos
            << "Delete all logos?|This will delete all logos in Boca's memory!\r\n"
               "Delete all logos?"
            << QByteArray("<DF5>") << "> All logos were deleted!" << 1 << 0;
    }

    // Yes sends the command as written, logs its line at once and refreshes: the free memory
    // shown is the printer's own after the deletion.
    void buttons()
    {
        QFETCH(Control, button);
        QFETCH(QString, question);
        QFETCH(QByteArray, command);
        QFETCH(QString, logLine);
        QFETCH(int, fontsLeft);
        QFETCH(int, logosLeft);
        StockedFixture f;
        QVERIFY(f.connected);
        QCOMPARE(f.printer().fonts().size() + f.printer().logos().size(), 2);
        QCOMPARE(f.win().caption(Control::FreeMemory), QString("874 KiB"));

        f.platform.questionAnswers << true;
        f.win().press(button);

        QCOMPARE(f.platform.questionsAsked, QStringList{question});
        // <SN> is the first query of the refresh, so nothing may be sent between it and the
        // deletion. The closing bracket in the command keeps <DF1> from matching <DF10>.
        QVERIFY(f.printer().received().startsWith(command + "<SN>"));
        QCOMPARE(f.messagesFrom(f.logStart).mid(0, 2),
                 (QStringList{logLine, "> Gathering BOCA settings..."}));
        QCOMPARE(f.printer().fonts().size(), fontsLeft);
        QCOMPARE(f.printer().logos().size(), logosLeft);
        QCOMPARE(f.win().caption(Control::FreeMemory),
                 QString::number(kibFigure(f.printer().freeMemory())) + " KiB");
        // The caption started at this figure, so a refresh that never happened is caught here.
        QVERIFY(f.win().caption(Control::FreeMemory) != QString("874 KiB"));
        QCOMPARE(f.s().identity.freeMemory, qint64(f.printer().freeMemory()));
    }

    // Any answer but Yes: nothing sent, nothing logged, no Refresh.
    void noChangesNothing_data() { buttons_data(); }
    void noChangesNothing()
    {
        QFETCH(Control, button);
        QFETCH(QString, question);
        StockedFixture f;
        QVERIFY(f.connected);
        f.platform.questionAnswers << false;
        f.win().press(button);
        QCOMPARE(f.platform.questionsAsked, QStringList{question});
        // Bytes sent by mistake get time to arrive; without the wait an empty record would prove
        // little.
        QTest::qWait(100);
        QCOMPARE(f.printer().received(), QByteArray());
        QVERIFY(f.messagesFrom(f.logStart).isEmpty());
        QCOMPARE(f.printer().fonts().size() + f.printer().logos().size(), 2);
    }

    // A printer that stopped answering while the port stays open: the line is logged all the
    // same and the Refresh that follows runs into the timeout.
    void silentPrinter()
    {
        StockedFixture f;
        QVERIFY(f.connected);
        // Shortened only after the fixture has connected and uploaded, so just the unanswered
        // refresh runs into it.
        f.setTimeout(300);
        f.printer().setSilent(true);
        f.platform.questionAnswers << true;
        f.win().press(Control::ClearMemory);
        // value(0) gives an empty string for an empty log, so a missing line fails the comparison
        // instead of stopping the program.
        const QStringList lines = f.messagesFrom(f.logStart);
        QCOMPARE(lines.value(0), QString("> Memory cleared!"));
        QVERIFY2(lines.contains("> Disconnected from COM1"), qPrintable(lines.join('\n')));
        QCOMPARE(f.printer().commands().contains("DF1"), true);
    }
};

QTEST_MAIN(MemoryCommandsTest)
#include "tst_memorycommands.moc"
