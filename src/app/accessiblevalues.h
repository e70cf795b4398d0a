#pragma once

#include <QList>

class QComboBox;

namespace vorel {

// Screen readers read a drop-down list by its name and role only ("COM port combo box"): the
// value chosen is not heard. Each box given here carries its current value as its accessible
// description, kept up to date, so that it is read with the box ("COM port combo box COM1").
void describeByValue(const QList<QComboBox*>& boxes);

} // namespace vorel
