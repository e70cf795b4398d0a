#pragma once

#include <QColor>

#include <initializer_list>

class QPalette;

namespace vorel {

// The contrast that text needs against its background to be read by everyone (the ratio of
// the two relative luminances, each plus 0.05, as for text on screen).
inline constexpr double kReadableContrast = 4.5;

// The relative luminance of a colour, from 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);
// The contrast of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `wanted` made lighter or darker, keeping its hue, until it reads against every one of the
// backgrounds with at least kReadableContrast; unchanged when it reads already. The first
// background decides the way (darker on a light one, lighter on a dark one).
QColor readableColour(const QColor& wanted, std::initializer_list<QColor> backgrounds);

// The marked colours of the log pane and the line monitor, taken from a palette: each keeps
// its hue (red for faults, blue for printer reports and what was sent, green for what was
// received) and reads against the palette's text background (and the alternate rows' one).
struct MarkColours {
    QColor error;
    QColor report;
    QColor sent;
    QColor received;
};
MarkColours markColours(const QPalette& palette);

} // namespace vorel
