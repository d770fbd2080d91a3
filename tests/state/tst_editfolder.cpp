// The private folder of files opened for editing: what a start removes of
// the folders earlier runs left, and what it leaves alone.
#include "state/editing/EditFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A folder as a run of Pelinor leaves it: a copy inside and, unless
// withLock is false, its lock file (taken by nobody once its run ended).
QString leftFolder(const QString& base, const QString& name, bool withLock = true)
{
    const QString path = base + QLatin1Char('/') + name;
    QDir().mkpath(path + QStringLiteral("/1"));
    QFile copy(path + QStringLiteral("/1/notes.txt"));
    copy.open(QIODevice::WriteOnly);
    copy.write("edited");
    if (withLock) {
        QFile lock(path + QStringLiteral("/.lock"));
        lock.open(QIODevice::WriteOnly);
    }
    return path;
}

void makeOld(const QString& path)
{
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

class TestEditFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removesOnlyWhatEndedRunsLeft()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString crashed = leftFolder(base.path(), QStringLiteral("pelinor-edit-crashed"));
        const QString oldUnlocked = leftFolder(base.path(), QStringLiteral("pelinor-edit-old"), false);
        makeOld(oldUnlocked);
        const QString beingMade = leftFolder(base.path(), QStringLiteral("pelinor-edit-new"), false);
        const QString other = leftFolder(base.path(), QStringLiteral("someone-else"));
        makeOld(other);
        EditFolder running(base.path());
        const QString placed = running.place(QStringLiteral("open.txt"));

        EditFolder::removeLeftovers(base.path());

        QVERIFY(!QFileInfo::exists(crashed));
        QVERIFY(!QFileInfo::exists(oldUnlocked));
        QVERIFY(QFileInfo::exists(beingMade));
        QVERIFY(QFileInfo::exists(other));
        QVERIFY(QFileInfo::exists(placed));
    }

    void aCrashedRunsFolderIsRemovedAtTheNextStart()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // A run that opens a file for editing and dies without cleaning up.
            EditFolder running(base.path());
            running.place(QStringLiteral("a.txt"));
            const QByteArray path = QFile::encodeName(running.path());
            [[maybe_unused]] const ssize_t written =
                ::write(pipeEnds[1], path.constData(), size_t(path.size()));
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        QByteArray path(4096, '\0');
        const ssize_t read = ::read(pipeEnds[0], path.data(), size_t(path.size()));
        ::close(pipeEnds[0]);
        QVERIFY(read > 0);
        path.truncate(read);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        const QString folder = QFile::decodeName(path);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/1/a.txt")));

        EditFolder::removeLeftovers(base.path());
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_GUILESS_MAIN(TestEditFolder)
#include "tst_editfolder.moc"
