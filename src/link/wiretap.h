#pragma once

#include <QByteArrayView>

namespace vorel {

// Something that watches the serial line: the serial port shows it every byte it hands to the
// system and every byte it takes from it, as it does so, and tells it when the port closes
// (which also drops what it still had to send). A tap only looks: it gets copies to read,
// returns nothing, and must not call back into the port.
class WireTap {
public:
    virtual ~WireTap() = default;

    virtual void sent(QByteArrayView bytes, int commPort, int baud) = 0;
    virtual void received(QByteArrayView bytes, int commPort, int baud) = 0;
    virtual void closed(int commPort) = 0;
};

} // namespace vorel
