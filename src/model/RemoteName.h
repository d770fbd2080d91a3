#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Remote names and paths are the server's bytes, and those bytes are their
// identity: every request sends back exactly what the server listed. Inside
// Pelinor they travel as QStrings that keep every byte: valid UTF-8 decodes as
// usual, and each byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC00 + byte, which no decoded text can contain. Two different
// byte strings therefore never become the same QString.
namespace remoteName {

// The server's bytes as a lossless QString.
QString fromBytes(QByteArrayView bytes);
// The bytes fromBytes was given; other text is encoded as UTF-8.
QByteArray toBytes(QStringView name);
// The name or path for people: each "/"-separated part that holds bytes
// that are not UTF-8 is decoded as GB18030 (older Chinese servers send GBK)
// when that decodes cleanly, else each such byte shows as U+FFFD.
QString display(const QString& name);

} // namespace remoteName
