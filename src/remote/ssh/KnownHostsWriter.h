#pragma once

#include "remote/ssh/SshKeyBlob.h"

#include <QByteArray>
#include <QString>

// Appends "name type key" to a known_hosts file, with the name hashed
// ("|1|salt|hmac") when asked. The bytes already in the file stay as they
// are; a newline goes first when the file does not end with one. The folder
// is created with mode 0700 and the file with 0600 when missing. The append
// is whole or not at all: after a short write the file is cut back to its
// old length. Throws LocalFileError.
void appendKnownHost(const QString& path, const QByteArray& name, const PublicKeyText& key, bool hashed);
