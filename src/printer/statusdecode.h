#pragma once

#include <QString>

namespace vorel {

// The decoding step of the log: a one-character printer report becomes its status message
// and code, a two-character text goes through the pair table, everything else is unchanged.
QString decodeReport(const QString& text, bool isPrinterReport);

} // namespace vorel
