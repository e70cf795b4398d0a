#include "printer/printerinfo.h"

#include "link/exchange.h"
#include "link/linkstate.h"
#include "link/windowview.h"
#include "log/eventlog.h"

#include <algorithm>

namespace vorel {

double hexToLong(const QString& text)
{
    static const QString digits = QStringLiteral("0123456789ABCDEF");
    double result = 0;
    double weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const qsizetype d = digits.indexOf(text.at(i).toUpper());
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

QString serialNumberOf(const QString& reply)
{
    return reply.mid(4);
}

QString firmwareModelOf(const QString& reply)
{
    return reply.mid(17, 2);
}

QString firmwareRevisionOf(const QString& reply)
{
    return reply.mid(19, 3);
}

void PrinterInfo::gatherBocaSettings()
{
    m_log.writeLog(QStringLiteral("> Gathering BOCA settings..."), false);

    const QString serial = m_exchange.sendAndReceive(QStringLiteral("<SN>"), 13, 0);
    m_view.showSerialNumber(serialNumberOf(serial));

    const QString status = m_exchange.sendAndReceive(QStringLiteral("<S2>"), 13, 0);
    m_state.firmwareModel = firmwareModelOf(status);
    m_state.firmwareRevision = firmwareRevisionOf(status);
    m_view.showFirmware("FGL-" + m_state.firmwareModel + " (" +
                                   m_state.firmwareRevision + ")");

    // Eight hexadecimal digits: every value up to 4,294,967,295 bytes is kept.
    const QString memory = m_exchange.sendAndReceive(QStringLiteral("<S7>"), 0, 8);
    m_state.freeMemory =
        static_cast<qint64>(std::min(hexToLong(memory), 4294967295.0));
    m_view.showFreeMemory(QString::number(kibFigure(m_state.freeMemory)) + " KiB");
}

} // namespace vorel
