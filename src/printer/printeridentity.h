#pragma once

#include <QString>
#include <QtGlobal>

namespace vorel {

// What the connected printer said of itself when its information was gathered; emptied when
// the link closes. One instance, owned by the session.
struct PrinterIdentity {
    QString firmwareModel;
    QString firmwareRevision;
    qint64 freeMemory = 0; // bytes, 0..4294967295
};

} // namespace vorel
