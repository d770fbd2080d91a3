#pragma once

#include "model/PermissionChange.h"
#include "remote/TreeListing.h"

#include <QString>
#include <vector>

// The mode changes a PermissionChange makes, on the server or on local
// files, in the order they run: the files inside, then the folders inside,
// deepest first, then the entry itself, so that taking a permission away
// from a folder never keeps the rest from being reached. Every step is
// tried; refusals are counted and the first is what finish() throws.
class PermissionPlan {
public:
    struct Step {
        QString path;
        quint32 mode = 0;
    };

    // inside: the walk of path (empty unless change reaches inside).
    PermissionPlan(const QString& path, const PermissionChange& change, const TreeListing& inside);

    const std::vector<Step>& steps() const { return m_steps; }
    // A step that failed, with the failure's message.
    void refused(const QString& message);
    // The number of steps, all done; or throws APIFailure with the first
    // refusal, saying how many more there were.
    int finish() const;
    // How many of the first answered steps changed, when the rest were not tried.
    int changedOf(int answered) const { return answered - m_refusals; }

private:
    std::vector<Step> m_steps;
    QString m_firstRefusal;
    int m_refusals = 0;
};
