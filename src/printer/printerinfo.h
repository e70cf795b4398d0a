#pragma once

#include <QString>
#include <QtGlobal>

namespace vorel {

struct Session;

// The trailing run of hexadecimal digits of a text, upper or lower case (0 for none).
double hexToLong(const QString& text);
// Bytes in KiB, rounded to the nearest whole number with halves to the even neighbour.
qint64 kibFigure(qint64 bytes);
// The serial-number caption: the <SN> reply from its fifth character on.
QString serialNumberOf(const QString& reply);
// Firmware model (characters 18-19) and revision (20-22) of the <S2> reply.
QString firmwareModelOf(const QString& reply);
QString firmwareRevisionOf(const QString& reply);

// Reads the printer's serial number, firmware and free memory and shows them.
class PrinterInfo {
public:
    explicit PrinterInfo(Session& session) : s(session) {}

    // Errors of the serial port pass to the caller, with what was shown so far kept.
    void gatherBocaSettings();

private:
    Session& s;
};

} // namespace vorel
