#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A public key as known_hosts writes it: its type name and its blob in
// base64. Parsed and compared with libssh's key functions.
struct PublicKeyText {
    QByteArray type;   // e.g. "ssh-ed25519"
    QByteArray base64; // the key blob

    bool isEmpty() const { return type.isEmpty(); }
};

// True when base64 decodes to a key blob that libssh can read and whose
// embedded type name is type (OpenSSH refuses a line where they differ).
bool isUsableKey(QByteArrayView type, QByteArrayView base64);

// The same public key (type and key material).
bool sameKey(const PublicKeyText& a, const PublicKeyText& b);

// "SHA256:..." as OpenSSH prints it; empty when the key cannot be read.
QString keyFingerprint(const PublicKeyText& key);

// The key's kind as OpenSSH names it beside a fingerprint ("ED25519",
// "RSA", "ECDSA", "ED25519-SK" …); an unknown type name as it is.
QString keyKindName(QByteArrayView type);

// The text of a key blob, its type read from the blob itself; empty when
// the blob has none.
PublicKeyText keyTextOfBlob(const QByteArray& blob);
