// The decoding of the printer's status bytes: the message of each single byte with its code,
// the raw character for a byte without one, the pair table, and texts left as they are.
#include "printer/statusdecode.h"
#include "support/testbytes.h"

#include <QTest>

using vorel::test::bytes;

// decodeReport works on its arguments alone, so the rows share no state and may stand in any
// order.
class TestStatusDecode : public QObject {
    Q_OBJECT

private slots:
    void decodeReport_data();
    void decodeReport();
};

// The length of the text decides. A single character is decoded only when it is marked as a
// printer report, two characters are looked up as a pair whatever the mark says, and any other
// length comes back unchanged.
void TestStatusDecode::decodeReport_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isPrinterReport");
    QTest::addColumn<QString>("expected");

    const struct {
        int code;
        const char* message;
    } table[] = {
        {3, "!! PAPER JAM PATH1"},
        {4, "!! PAPER JAM PATH2"},
        {5, "<< TEST BUTTON TICKET ACK"},
        {6, "<< TICKET ACK"},
        {7, "!! WRONG FILE ID DURING UPDATE"},
        {8, "!! INVALID CHECKSUM"},
        {9, "<< VALID CHECKSUM"},
        {10, "!! OUT OF PAPER PATH1"},
        {11, "!! OUT OF PAPER PATH2"},
        {12, "<< PAPER LOADED PATH1"},
        {13, "<< PAPER LOADED PATH2"},
        {15, "!! LOW PAPER"},
        {16, "!! OUT OF PAPER"},
        {17, "<< BOCA READY"},
        {18, "<< BOCA POWERED ON"},
        {19, "<< X-OFF RECEIVED"},
        {20, "!! BAD FLASH MEMORY"},
        {21, "!! NAK - ILLEGAL COMMAND?"},
        {24, "!! PAPER JAM"},
        {25, "!! ILLEGAL DATA (BAD SYNTAX?)"},
        {26, "!! POWERUP PROBLEM"},
        {28, "!! DOWNLOADING ERROR (LOGO?)"},
        {29, "!! CUTTER JAM"},
        {30, "!! CUTTER JAM ON PATH1"},
        {31, "!! CUTTER JAM ON PATH2"},
    };
    for (const auto& entry : table) {
        // The code is appended in decimal, so 17 becomes "<< BOCA READY (17)".
        QTest::addRow("byte %d", entry.code)
            << bytes({entry.code}) << true
            << QString(entry.message) + " (" + QString::number(entry.code) + ")";
    }

    // Bytes without a message: the raw character and its code.
    for (const int code : {0, 1, 2, 14, 22, 23, 27, 32, int('A'), 127, 255}) {
        // 14, 22, 23 and 27 are the gaps inside the table above; the others lie below or beyond
        // it. 'A' is 65 and becomes "A (65)".
        QTest::addRow("unknown byte %d", code)
            << bytes({code}) << true << bytes({code}) + " (" + QString::number(code) + ")";
    }
    // Byte 17 has a message, yet without the report mark it stays raw.
    QTest::newRow("one char, not a report") << bytes({17}) << false << bytes({17});
    QTest::newRow("letter, not a report") << "A" << false << "A";

    QTest::newRow("18 16") << bytes({18, 16}) << true << "<< LOADING PAPER";
    QTest::newRow("16 19") << bytes({16, 19}) << true << "!! PAPER REMOVED!";
    // A pair's message carries no codes, and the mark makes no difference to it.
    QTest::newRow("18 16, not a report") << bytes({18, 16}) << false << "<< LOADING PAPER";
    QTest::newRow("16 19, not a report") << bytes({16, 19}) << false << "!! PAPER REMOVED!";
    // The order counts: 18 16 is a pair, 16 18 is not. Both bytes have messages of their own, but
    // they are not decoded one by one.
    QTest::newRow("16 18") << bytes({16, 18}) << true << bytes({16, 18});
    QTest::newRow("17 6") << bytes({17, 6}) << true << bytes({17, 6});
    QTest::newRow("two letters") << "OK" << false << "OK";

    QTest::newRow("empty report") << "" << true << "";
    // Both known pairs are contained here, 18 16 and 16 19, but only a text of exactly two bytes
    // is looked up.
    QTest::newRow("three bytes") << bytes({18, 16, 19}) << true << bytes({18, 16, 19});
    QTest::newRow("message") << "> Memory cleared!" << false << "> Memory cleared!";
}

void TestStatusDecode::decodeReport()
{
    QFETCH(QString, text);
    QFETCH(bool, isPrinterReport);
    QFETCH(QString, expected);
    QCOMPARE(vorel::decodeReport(text, isPrinterReport), expected);
}

// Runs without an application object, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestStatusDecode)
#include "tst_statusdecode.moc"
