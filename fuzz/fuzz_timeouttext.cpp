// The texts the timeout box accepts: exactly the texts of ASCII digits whose value is at most
// 32767 (the empty text, a box being edited, counts as 0). The check below works on the
// digits as characters, not by computing the value, so it does not share a fault with the
// code it checks.
#include "fuzzsupport.h"
#include "link/exchange.h"

namespace {

bool expectedValid(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == u'0')
        ++first;
    const QString digits = text.mid(first);
    const QString largest = QStringLiteral("32767");
    if (digits.size() != largest.size())
        return digits.size() < largest.size();
    return digits <= largest; // same length: the order of the characters is that of the values
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses one character per byte or per two bytes.
    const QString text = data[0] & 1 ? vorel::fuzz::wideTextOf(data + 1, size - 1)
                                     : vorel::fuzz::textOf(data + 1, size - 1);
    VOREL_FUZZ_CHECK(vorel::isTimeoutText(text) == expectedValid(text));

    // Texts at the limit are rare among random bytes: the next two bytes also give a number
    // 0..65535, written in decimal after up to three zeros (the top bits of the first byte).
    if (size >= 3) {
        const int value = data[1] | (data[2] << 8);
        const QString number = QString(data[0] >> 6, u'0') + QString::number(value);
        VOREL_FUZZ_CHECK(vorel::isTimeoutText(number) == (value <= 32767));
    }
    return 0;
}
