#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vorel {

// What the connected printer said of itself when its information was gathered; emptied when
// the link closes. One instance, owned by the session.
struct PrinterIdentity {
    QString firmwareModel;
    QString firmwareRevision;
    // Bytes, 0..2147483647; unknown until the printer has told it, and again when it did not
    // answer the last time it was asked.
    std::optional<qint64> freeMemory;
};

} // namespace vorel
