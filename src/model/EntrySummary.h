#pragma once

#include <QList>
#include <QSet>
#include <QString>

// How many files and folders a pane lists, or has selected, and the files' bytes.
struct EntrySummary {
    int files = 0;
    int folders = 0;
    qint64 bytes = 0;

    // Of items (LocalItem or RemoteItem); with only, of those whose id it holds.
    template <typename Item>
    static EntrySummary of(const QList<Item>& items, const QSet<QString>* only = nullptr)
    {
        EntrySummary summary;
        for (const Item& item : items) {
            if (only && !only->contains(item.id()))
                continue;
            if (item.isDir) {
                ++summary.folders;
            } else {
                ++summary.files;
                summary.bytes += item.size;
            }
        }
        return summary;
    }

    bool isEmpty() const { return files == 0 && folders == 0; }
    // The line under a pane: "3 个文件和 1 个目录。大小总共 1.2 KB" ("空目录" for none); with a
    // selection, "已选 2 个文件，共 14 B".
    static QString text(const EntrySummary& listed, const EntrySummary& selected);
};
