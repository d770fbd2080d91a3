#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The public key blobs an ssh-agent offers on the socket at path, asked
// with the agent protocol's identities request. Empty when there is no
// agent or it cannot be reached.
QList<QByteArray> agentKeyBlobs(const QString& socketPath);
