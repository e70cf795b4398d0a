/*
 * Fits four fixed hues to a palette so that each can be read on its text backgrounds. markColours
 * passes every hue with the base and alternate row colours to readableColour, which measures
 * contrast through relativeLuminance and shifts the lightness in steps until all backgrounds pass.
 * No state is kept, so a changed palette needs a new call.
 */
#include "app/palettecolours.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// The hues the marks start from, as drawn on a white background.
constexpr QRgb kErrorHue = 0x8b0000;
constexpr QRgb kReportHue = 0x00539c;
constexpr QRgb kSentHue = 0x1f3f8f;
constexpr QRgb kReceivedHue = 0x1f6f2f;
// A little above the bound, so that rounding to 8-bit channels cannot fall below it.
constexpr double kMargin = 0.1;
constexpr int kSteps = 100;

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

bool readsOn(const QColor& colour, std::initializer_list<QColor> backgrounds, double contrast)
{
    return std::all_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& background) {
        return contrastRatio(colour, background) >= contrast;
    });
}

} // namespace

double relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableColour(const QColor& wanted, std::initializer_list<QColor> backgrounds)
{
    if (backgrounds.size() == 0 || readsOn(wanted, backgrounds, kReadableContrast)) {
        return wanted;
    }
    const QColor first = *backgrounds.begin();
    // White wins only while the first background's luminance is below about 0.18.
    const bool lighter = contrastRatio(Qt::white, first) > contrastRatio(Qt::black, first);
    const QColor hsl = wanted.toHsl();
    // Qt reports hue -1 for a grey, which fromHslF would reject.
    const double hue = std::max(0.0, double(hsl.hslHueF()));
    const double saturation = hsl.hslSaturationF();
    const double start = hsl.lightnessF();
    const double end = lighter ? 1.0 : 0.0;
    // Step 0 is left out because `wanted` has already failed; from lightness 0.27 towards 1.0,
    // step 50 tries 0.635.
    for (int step = 1; step <= kSteps; ++step) {
        const double lightness = start + (end - start) * step / kSteps;
        const QColor candidate =
            QColor::fromHslF(float(hue), float(saturation), float(lightness)).toRgb();
        if (readsOn(candidate, backgrounds, kReadableContrast + kMargin)) {
            return candidate;
        }
    }
    // A background in the middle of the range: the better of black and white.
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

MarkColours markColours(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    return MarkColours{
        readableColour(QColor(kErrorHue), {base, alternate}),
        readableColour(QColor(kReportHue), {base, alternate}),
        readableColour(QColor(kSentHue), {base, alternate}),
        readableColour(QColor(kReceivedHue), {base, alternate}),
    };
}

} // namespace vorel
