#pragma once

// The window's Designer form, for the code that reaches its controls (the window itself, and
// the tests and benchmarks that drive it).
#include "ui_mainwindow.h"
