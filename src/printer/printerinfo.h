#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vorel {

class EventLog;
class Exchange;
class PrinterView;
struct PrinterIdentity;

// The trailing run of hexadecimal digits of a reply, upper or lower case (0 for none).
double hexToLong(const QByteArray& reply);
// Bytes in KiB, rounded to the nearest whole number with halves to the even neighbour.
qint64 kibFigure(qint64 bytes);
// The serial-number caption: the <SN> reply from its fifth character on.
QString serialNumberOf(const QByteArray& reply);
// Firmware model (characters 18-19) and revision (20-22) of the <S2> reply.
QString firmwareModelOf(const QByteArray& reply);
QString firmwareRevisionOf(const QByteArray& reply);

// Reads the printer's serial number, firmware and free memory and shows them.
class PrinterInfo {
public:
    PrinterInfo(PrinterIdentity& identity, Exchange& exchange, EventLog& log, PrinterView& view)
        : m_identity(identity), m_exchange(exchange), m_log(log), m_view(view)
    {
    }

    // Errors of the serial port pass to the caller, with what was shown so far kept.
    void gatherBocaSettings();

private:
    PrinterIdentity& m_identity;
    Exchange& m_exchange;
    EventLog& m_log;
    PrinterView& m_view;
};

} // namespace vorel
