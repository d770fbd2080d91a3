/*
 * Keys are held as text and turned into libssh keys only for the length of one call, each function
 * importing what it needs through importKey. An import that fails gives a null pointer, which the
 * callers turn into false or an empty result. The type name inside the blob is read separately,
 * without libssh's key parser.
 */
#include "remote/ssh/SshKeyBlob.h"

#include "remote/ssh/SshWire.h"

#include <libssh/libssh.h>

#include <memory>

namespace {

// Lets KeyPtr free the key on every return path.
struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

KeyPtr importKey(QByteArrayView type, QByteArrayView base64)
{
    // Copied because libssh expects zero-terminated strings, which a view does not promise.
    const QByteArray typeName = type.toByteArray();
    const ssh_keytypes_e keyType = ssh_key_type_from_name(typeName.constData());
    if (keyType == SSH_KEYTYPE_UNKNOWN)
        return nullptr;
    const QByteArray text = base64.toByteArray();
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(text.constData(), keyType, &key) != SSH_OK)
        return nullptr;
    return KeyPtr(key);
}

// The first string of an SSH key blob: the key's type name.
QByteArray embeddedTypeName(const QByteArray& blob)
{
    return SshWireReader(blob).string().value_or(QByteArray());
}

} // namespace

bool isUsableKey(QByteArrayView type, QByteArrayView base64)
{
    if (type.isEmpty() || base64.isEmpty())
        return false;
    // The strict option rejects stray characters that the default decoding would skip.
    const auto blob =
        QByteArray::fromBase64Encoding(base64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    // The import is given the type from outside, so the name inside the blob is compared here
    // first.
    if (!blob || embeddedTypeName(blob.decoded) != type)
        return false;
    return importKey(type, base64) != nullptr;
}

bool sameKey(const PublicKeyText& a, const PublicKeyText& b)
{
    const KeyPtr first = importKey(a.type, a.base64);
    const KeyPtr second = importKey(b.type, b.base64);
    // A key that cannot be imported equals nothing, not even itself.
    return first && second && ssh_key_cmp(first.get(), second.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

QString keyFingerprint(const PublicKeyText& key)
{
    const KeyPtr imported = importKey(key.type, key.base64);
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    if (!imported ||
        ssh_get_publickey_hash(imported.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != SSH_OK)
        return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    // libssh allocated both the hash and the text; each has its own release function, and the text
    // is copied into the QString before it is freed.
    ssh_clean_pubkey_hash(&hash);
    QString fingerprint = QString::fromLatin1(text);
    ssh_string_free_char(text);
    return fingerprint;
}

QString keyKindName(QByteArrayView type)
{
    const QByteArray name = type.toByteArray();
    switch (ssh_key_type_from_name(name.constData())) {
    case SSH_KEYTYPE_ED25519:
        return QStringLiteral("ED25519");
    case SSH_KEYTYPE_SK_ED25519:
        return QStringLiteral("ED25519-SK");
    case SSH_KEYTYPE_RSA:
        return QStringLiteral("RSA");
    case SSH_KEYTYPE_DSS:
        return QStringLiteral("DSA");
    // The three curves share one name, so the result alone does not tell the key size.
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
        return QStringLiteral("ECDSA");
    case SSH_KEYTYPE_SK_ECDSA:
        return QStringLiteral("ECDSA-SK");
    default:
        return QString::fromLatin1(name);
    }
}

PublicKeyText keyTextOfBlob(const QByteArray& blob)
{
    PublicKeyText text;
    text.type = embeddedTypeName(blob);
    // Without a type name both fields stay empty, so isEmpty(), which looks at the type only,
    // holds for the whole value.
    if (!text.type.isEmpty())
        text.base64 = blob.toBase64();
    return text;
}
