/*
 * Switches tabs 1 to 3 of the main window together, ignoring letter case.
 */
#include "app/bocatabs.h"

#include "ui_mainwindow.h"

namespace vorel {

void setBocaTabs(Ui::frm_main& ui, const QString& state)
{
    const QString wanted = state.toLower();
    if (wanted == QLatin1String("off")) {
        for (int tab = 1; tab <= 3; ++tab)
            ui.SSTab1->setTabEnabled(tab, false);
        // Only "off" changes the page shown; "on" leaves the operator's page alone.
        ui.SSTab1->setCurrentIndex(0);
    } else if (wanted == QLatin1String("on")) {
        for (int tab = 1; tab <= 3; ++tab)
            ui.SSTab1->setTabEnabled(tab, true);
    }
}

} // namespace vorel
