// The texts the timeout box accepts.
#include "fuzzsupport.h"
#include "link/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = vorel::fuzz::textOf(data, size);
    if (vorel::isTimeoutText(text)) {
        for (const QChar c : text)
            VOREL_FUZZ_CHECK(c >= '0' && c <= '9');
        QString digits = text;
        while (digits.size() > 1 && digits.startsWith('0'))
            digits.remove(0, 1);
        VOREL_FUZZ_CHECK(digits.size() <= 5);
        VOREL_FUZZ_CHECK(digits.isEmpty() || digits.toInt() <= 32767);
    }
    return 0;
}
