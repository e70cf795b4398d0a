/*
 * Starts the window, connects it and checks the firmware text it then shows.
 */
#include "support/windowfixture.h"

using namespace vorel;
using namespace vorel::test;

class SmokeTest : public QObject {
    Q_OBJECT
private slots:
    // The messages are printed before the comparison because a failed QCOMPARE returns at once.
    void connectsAndReads()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        qDebug() << f.messages();
        QCOMPARE(f.ui().lbl_bocaFirmware->text(), QString("FGL-42 (G10)"));
    }
};

QTEST_MAIN(SmokeTest)
#include "tst_smoke.moc"
