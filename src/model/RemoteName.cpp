#include "model/RemoteName.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace remoteName {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when
// it is not one (overlong forms, surrogates and values past U+10FFFF are not).
qsizetype validSequence(QByteArrayView bytes)
{
    const auto byte = [&](qsizetype i) { return quint8(bytes[i]); };
    const quint8 lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

bool hasEscapes(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isEscape(c.unicode()); });
}

QString withReplacementCharacters(QString text)
{
    for (QChar& c : text) {
        if (isEscape(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString displayPart(const QString& part)
{
    if (!hasEscapes(part))
        return part;
    QStringDecoder gb18030("GB18030", QStringDecoder::Flag::Stateless);
    if (gb18030.isValid()) {
        QString decoded = gb18030(toBytes(part));
        if (!gb18030.hasError())
            return decoded;
    }
    return withReplacementCharacters(part);
}

} // namespace

QString fromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype start = 0; // of the run of valid UTF-8 not yet appended
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = validSequence(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        name.append(QString::fromUtf8(bytes.sliced(start, at - start)));
        name.append(QChar(char16_t(escapeBase + quint8(bytes[at]))));
        start = ++at;
    }
    name.append(QString::fromUtf8(bytes.sliced(start)));
    return name;
}

QByteArray toBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0; // of the run of text not yet appended
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        // A high surrogate pairs with the low one after it: decoded text
        // holds surrogates only in pairs, escapes only alone.
        if (QChar::isHighSurrogate(unit) && at + 1 < name.size() && name[at + 1].isLowSurrogate()) {
            ++at;
            continue;
        }
        if (!isEscape(unit))
            continue;
        bytes.append(name.sliced(start, at - start).toUtf8());
        bytes.append(char(unit - escapeBase));
        start = at + 1;
    }
    bytes.append(name.sliced(start).toUtf8());
    return bytes;
}

QString display(const QString& name)
{
    if (!hasEscapes(name))
        return name;
    QStringList parts = name.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = displayPart(part);
    return parts.join(QLatin1Char('/'));
}

} // namespace remoteName
