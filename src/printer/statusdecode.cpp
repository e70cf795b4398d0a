/*
 * Looks up one- and two-character log texts as printer status bytes; longer texts pass unchanged.
 */
#include "printer/statusdecode.h"

#include "printer/fgl.h"

namespace vorel {

QString decodeReport(const QString& text, bool isPrinterReport)
{
    // The log's text holds one character per received byte (codes 0-255).
    if (text.size() == 1 && isPrinterReport) {
        const QString message = fgl::statusMessage(text.toLatin1());
        // With no message the character itself stays: an unmatched A gives "A (65)".
        return (message.isNull() ? text : message) + QLatin1String(" (") +
               QString::number(text.at(0).unicode()) + QLatin1Char(')');
    }
    // Pairs are looked up whatever isPrinterReport says, and get no code appended.
    if (text.size() == 2) {
        const QString message = fgl::statusMessage(text.toLatin1());
        return message.isNull() ? text : message;
    }
    return text;
}

} // namespace vorel
