// The simulated printer's command parser: any bytes, split anywhere, give the same events.
#include "fuzzsupport.h"
#include "sim/fglparser.h"

#include <string_view>
#include <vector>

namespace {

// Text is reported per feed; adjacent pieces of text are one text.
std::vector<vorel::sim::FglEvent> merged(const std::vector<vorel::sim::FglEvent>& events)
{
    std::vector<vorel::sim::FglEvent> out;
    for (const auto& e : events) {
        if (e.kind == vorel::sim::FglEvent::Kind::Text && !out.empty() &&
            out.back().kind == vorel::sim::FglEvent::Kind::Text)
            out.back().data += e.data;
        else
            out.push_back(e);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t split = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    vorel::sim::FglParser whole;
    const auto once = merged(whole.feed(bytes));

    vorel::sim::FglParser pieces;
    std::vector<vorel::sim::FglEvent> events;
    const std::size_t step = split % 7 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        pieces.feed(bytes.substr(at, step), events);
    VOREL_FUZZ_CHECK(merged(events) == once);
    VOREL_FUZZ_CHECK(whole.idle() == pieces.idle());
    return 0;
}
