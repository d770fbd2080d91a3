#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// Watches files opened for editing and tells when one may have been saved,
// once things have been quiet for a moment (editors write in several
// steps). Each file's folder is watched too: an editor that saves by
// writing a new file and renaming it over the old one ends the file's own
// watch, which is taken up again on the new file. Main thread only.
class EditWatch final : public QObject {
    Q_OBJECT

public:
    explicit EditWatch(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditWatch)

    // Watches file (an absolute path) and its folder.
    void add(const QString& file);

Q_SIGNALS:
    // file, or its folder, changed; nothing has changed for a moment since.
    void touched(const QString& file);

private:
    void fileChanged(const QString& file);
    void folderChanged(const QString& folder);
    void mark(const QString& file);
    void settle();

    QFileSystemWatcher m_watcher;
    QSet<QString> m_files;
    QSet<QString> m_marked;
    QTimer m_quiet;
};
