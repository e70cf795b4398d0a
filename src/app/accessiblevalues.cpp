#include "app/accessiblevalues.h"

#include <QAccessible>
#include <QComboBox>

namespace vorel {

void describeByValue(const QList<QComboBox*>& boxes)
{
    for (QComboBox* box : boxes) {
        const auto describe = [box] {
            box->setAccessibleDescription(box->currentText());
            // Told as a change of the value too, which a reader on the box reads again.
            QAccessibleValueChangeEvent changed(box, box->currentText());
            QAccessible::updateAccessibility(&changed);
        };
        QObject::connect(box, &QComboBox::currentTextChanged, box, describe);
        describe();
    }
}

} // namespace vorel
