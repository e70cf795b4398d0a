#pragma once

#include <QString>

namespace Ui {
class frm_main;
}

namespace vorel {

// The tabs that need a printer: "off" disables Communication, Fonts & logos and Advanced and
// brings Connection to the front; "on" enables them; any other text does nothing.
void setBocaTabs(Ui::frm_main& ui, const QString& state);

} // namespace vorel
