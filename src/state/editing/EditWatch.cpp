/*
 * Both watcher signals lead to mark, which gathers paths in a set and restarts one shared timer;
 * when it runs out, settle emits touched once per gathered path. A change to one file therefore
 * also delays the report for the others.
 */
#include "state/editing/EditWatch.h"

#include <QFileInfo>

namespace {

// How long a file must stay untouched before it counts as saved.
constexpr int quietMilliseconds = 300;

} // namespace

EditWatch::EditWatch(QObject* parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMilliseconds);
    QObject::connect(&m_quiet, &QTimer::timeout, this, &EditWatch::settle);
    QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &EditWatch::fileChanged);
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &EditWatch::folderChanged);
}

void EditWatch::add(const QString& file)
{
    m_files.insert(file);
    m_watcher.addPath(file);
    m_watcher.addPath(QFileInfo(file).path());
}

void EditWatch::fileChanged(const QString& file)
{
    if (m_files.contains(file))
        mark(file);
}

void EditWatch::folderChanged(const QString& folder)
{
    // The signal names only the folder, so each added file directly in it is marked, changed or
    // not.
    for (const QString& file : std::as_const(m_files)) {
        if (QFileInfo(file).path() == folder)
            mark(file);
    }
}

void EditWatch::mark(const QString& file)
{
    // A file renamed over has lost its watch: watch the new one.
    if (!m_watcher.files().contains(file) && QFileInfo::exists(file))
        m_watcher.addPath(file);
    m_marked.insert(file);
    m_quiet.start();
}

void EditWatch::settle()
{
    // Emptied before emitting, so a path marked by a slot during the loop waits for the next
    // timeout.
    const QSet<QString> marked = std::exchange(m_marked, {});
    for (const QString& file : marked)
        Q_EMIT touched(file);
}
