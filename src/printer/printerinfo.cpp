#include "printer/printerinfo.h"

#include "link/connection.h"
#include "link/exchange.h"
#include "log/eventlog.h"
#include "printer/fgl.h"
#include "printer/printeridentity.h"
#include "printer/printerview.h"

namespace vorel {

namespace {
// The value of a hexadecimal digit, or -1.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

double hexToLong(const QByteArray& reply)
{
    double result = 0;
    double weight = 1;
    for (qsizetype i = reply.size() - 1; i >= 0; --i) {
        const int d = hexDigit(reply.at(i));
        if (d < 0)
            break;
        if (d > 0) // a long run of zeros would otherwise make 0 times infinity
            result += static_cast<double>(d) * weight;
        weight *= 16;
    }
    return result;
}

qint64 kibFigure(qint64 bytes)
{
    const qint64 whole = bytes / 1024;
    const qint64 rest = bytes % 1024;
    if (rest * 2 > 1024 || (rest * 2 == 1024 && (whole & 1)))
        return whole + 1;
    return whole;
}

QString serialNumberOf(const QByteArray& reply)
{
    return QString::fromLatin1(reply.mid(4));
}

QString firmwareModelOf(const QByteArray& reply)
{
    return QString::fromLatin1(reply.mid(17, 2));
}

QString firmwareRevisionOf(const QByteArray& reply)
{
    return QString::fromLatin1(reply.mid(19, 3));
}

void PrinterInfo::gatherBocaSettings()
{
    m_log.writeLog(QStringLiteral("> Gathering BOCA settings..."), false);

    // A query that timed out is no answer: its caption and its stored value stay as they were.
    const Reply serial = m_exchange.sendAndReceive(fgl::kSerialNumber.bytes(), 13, 0);
    if (!serial.timedOut())
        m_view.showSerialNumber(serialNumberOf(serial.bytes()));

    const Reply status = m_exchange.sendAndReceive(fgl::kStatusAndFirmware.bytes(), 13, 0);
    if (!status.timedOut()) {
        m_identity.firmwareModel = firmwareModelOf(status.bytes());
        m_identity.firmwareRevision = firmwareRevisionOf(status.bytes());
        m_view.showFirmware("FGL-" + m_identity.firmwareModel + " (" + m_identity.firmwareRevision +
                            ")");
    }

    // The printer answers <S7> with eight hexadecimal digits. A figure it did not give is
    // unknown, never the one it gave before. One that does not fit a signed 32-bit number
    // (FFFFFFFF) is no figure either: the last one and its caption stay, and the overflow is
    // logged as any other error of this kind.
    const Reply memory = m_exchange.sendAndReceive(fgl::kFreeMemory.bytes(), 0, 8);
    if (memory.timedOut()) {
        m_identity.freeMemory.reset();
        m_view.showFreeMemory(QStringLiteral("unknown"));
        return;
    }
    const double figure = hexToLong(memory.bytes());
    if (figure > 2147483647.0) {
        m_log.writeLog(catchAllLine(QStringLiteral("Overflow (free memory ") +
                                    QString::fromLatin1(memory.bytes()) + QStringLiteral(")")),
                       false);
        return;
    }
    m_identity.freeMemory = static_cast<qint64>(figure);
    m_view.showFreeMemory(QString::number(kibFigure(*m_identity.freeMemory)) + " KiB");
}

} // namespace vorel
