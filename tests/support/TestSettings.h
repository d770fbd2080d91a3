#pragma once

#include "model/Site.h"

#include <QList>
#include <QSettings>

// Points settings and standard folders at the test's own places and starts
// every test function from empty settings; seeds and reads what Store keeps
// there, so that tests name the stored values, not their keys.
namespace TestSettings {
void isolate();             // call once, in initTestCase
void clear();               // empty settings, as on a first start
QSettings settings();       // the settings Store reads and writes
QString settingsFileText(); // the whole settings file as text
QString queueFilePath();    // where Store writes down the unfinished copies

// The values Store restores at start and writes when it saves.
// bbr: false keeps the system's congestion control for connections.
enum class Key { sites, selected, localRoot, unreadableSites, bbr };
// Seeds one value as it is, also one Store cannot read.
void store(Key key, const QVariant& value);
// Seeds the site list in the form Store saves it.
void storeSites(const QList<Site>& sites);
// Seeds all three: the sites, the selected site's id and the local folder.
void storeAll(const QList<Site>& sites, const QString& selected, const QString& localRoot);
// A stored value; invalid when there is none.
QVariant stored(Key key);
// The site list as Store writes it, to compare with what it stored.
QByteArray sitesJson(const QList<Site>& sites);
} // namespace TestSettings
