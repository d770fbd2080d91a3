#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// A desktop trash of the test's own: while it lives, the home folder and
// the data folder lie in a temporary folder, with the data folder made, so
// that QFile::moveToTrash puts files there. Without one, Qt 6.4 takes the
// home trash's folder to be the working folder wherever its parent is
// missing (as ~/.qttest/share is under QStandardPaths' test mode) and makes
// files/ and info/ there.
class PrivateTrash {
public:
    PrivateTrash();
    // The home and data folders as they were.
    ~PrivateTrash();
    Q_DISABLE_COPY_MOVE(PrivateTrash)

    // The names of the files in the trash, sorted.
    QStringList names() const;

private:
    QTemporaryDir m_home;
    QString m_trash;
    QByteArray m_oldHome;
    QByteArray m_oldDataHome;
};
