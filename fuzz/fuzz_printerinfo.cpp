// The replies of the printer-information queries: the hexadecimal free memory and the
// slicing of the serial-number and status replies.
#include "fuzzsupport.h"
#include "printer/printerinfo.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorel;
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));

    // The value is that of the trailing run of hexadecimal digits, whatever stands before it.
    const double value = hexToLong(reply);
    VOREL_FUZZ_CHECK(value >= 0);
    qsizetype start = reply.size();
    while (start > 0 && QByteArray("0123456789abcdefABCDEF").contains(reply.at(start - 1)))
        --start;
    const QByteArray run = reply.mid(start);
    VOREL_FUZZ_CHECK(hexToLong(run) == value);
    if (run.size() <= 13) {
        bool ok = false;
        const qulonglong exact = run.isEmpty() ? 0 : run.toULongLong(&ok, 16);
        VOREL_FUZZ_CHECK(run.isEmpty() || ok);
        VOREL_FUZZ_CHECK(double(exact) == value);
    }

    // Free memory figures: the KiB figure is the nearest whole number, halves to even.
    if (run.size() <= 8) {
        const qint64 bytes = qint64(value);
        const qint64 kib = kibFigure(bytes);
        VOREL_FUZZ_CHECK(std::fabs(double(kib) - double(bytes) / 1024.0) <= 0.5);
        VOREL_FUZZ_CHECK(kib == qint64(std::nearbyint(double(bytes) / 1024.0)));
    }

    const QString serial = serialNumberOf(reply);
    VOREL_FUZZ_CHECK(serial.size() == std::max<qsizetype>(0, reply.size() - 4));
    VOREL_FUZZ_CHECK(reply.endsWith(serial.toLatin1()));
    VOREL_FUZZ_CHECK(QString::fromLatin1(reply).endsWith(serial));
    VOREL_FUZZ_CHECK(firmwareModelOf(reply).size() <= 2);
    VOREL_FUZZ_CHECK(firmwareRevisionOf(reply).size() <= 3);
    VOREL_FUZZ_CHECK(firmwareModelOf(reply) + firmwareRevisionOf(reply) ==
                     QString::fromLatin1(reply.mid(17, 5)));
    return 0;
}
