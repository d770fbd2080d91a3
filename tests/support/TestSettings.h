#pragma once

#include <QSettings>

// Points settings and standard folders at the test's own places and starts
// every test function from empty settings.
namespace TestSettings {
void isolate();             // call once, in initTestCase
void clear();               // empty settings, as on a first start
QSettings settings();       // the settings Store reads and writes
QString settingsFileText(); // the whole settings file as text
} // namespace TestSettings
