#pragma once

#include <QStringList>
#include <QTemporaryDir>

// A temporary folder of the test's own, removed with it, and makers for
// what goes in it. Paths given are relative to the folder and may name
// sub-folders, which are made as needed. A maker that fails stops the test
// program: no test can go on without its files.
class TestFolder {
public:
    TestFolder();
    Q_DISABLE_COPY_MOVE(TestFolder)

    QString path() const;
    QString filePath(const QString& relative) const;
    // Writes a file whole and returns its path.
    QString file(const QString& relative, const QByteArray& bytes = {}) const;
    // Makes a folder and returns its path.
    QString folder(const QString& relative) const;
    // Names of the entries directly inside, hidden ones too, sorted.
    QStringList names() const;
    // Removes what it can inside; the folder itself stays.
    void clear() const;

private:
    QTemporaryDir m_dir;
};
