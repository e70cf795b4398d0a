#include "support/windowfixture.h"

using namespace vorel;
using namespace vorel::test;

// Faults the soak found, each shown on its own.
class SoakFindingsTest : public QObject {
    Q_OBJECT
private slots:
    // A printer that answers later than the timeout: its ready byte to the probe at its own
    // speed arrives while the scan already listens at the next speed. Read at that speed it is
    // noise, so the scan must not take it for a find (a window "Connected" at a speed the
    // printer does not hear, where an upload is then reported finished but never arrives).
    void lateReadyByteIsNoFindAtAnotherSpeed()
    {
        WindowFixture f(1, {115200});
        f.startUp();
        f.setTimeout(60);
        f.printer().setReplyDelayMs(150);
        f.ui().btn_autoDetect->click();

        const QStringList lines = f.messages();
        if (f.s().port.isOpen()) {
            QCOMPARE(f.s().state.settings.baudRate, 115200);
            QCOMPARE(f.printer().currentLineSpeed(), 115200);
        } else {
            QVERIFY2(lines.contains("> No Boca has been found!"), qPrintable(lines.join('\n')));
        }
        QVERIFY2(!lines.contains("> BOCA found!") || f.s().state.settings.baudRate == 115200,
                 qPrintable(lines.join('\n')));
    }
};

QTEST_MAIN(SoakFindingsTest)
#include "tst_soakfindings.moc"
