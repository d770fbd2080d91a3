/*
 * Appends JSON to one byte buffer, with two flags in place of a nesting stack. Keys, values and
 * opening brackets first call separate, which decides on a comma from what came before; closing
 * brackets are not items and skip it.
 */
#include "state/saved/JsonWriter.h"

#include <utility>

JsonWriter::JsonWriter(qsizetype expectedBytes)
{
    m_bytes.reserve(expectedBytes);
}

void JsonWriter::separate()
{
    // In {"a":1,"b":2} the value 1 clears m_afterKey and gets no comma; key b finds m_first
    // already cleared by key a and gets one.
    if (std::exchange(m_afterKey, false))
        return;
    if (!std::exchange(m_first, false))
        m_bytes += ',';
}

void JsonWriter::beginObject()
{
    separate();
    m_bytes += '{';
    m_first = true;
}

void JsonWriter::endObject()
{
    m_bytes += '}';
    // The closed object was itself an item of its parent, so whatever follows it there needs a
    // comma.
    m_first = false;
}

void JsonWriter::beginArray()
{
    separate();
    m_bytes += '[';
    m_first = true;
}

void JsonWriter::endArray()
{
    m_bytes += ']';
    m_first = false;
}

void JsonWriter::key(const char* name)
{
    separate();
    m_bytes += '"';
    m_bytes += name;
    m_bytes += "\":";
    m_afterKey = true;
}

void JsonWriter::value(const QString& text)
{
    separate();
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    m_bytes += '"';
    // Runs that need no escape go in whole; a quote, a backslash and the
    // control characters are escaped.
    qsizetype run = 0;
    for (qsizetype at = 0; at < utf8.size(); ++at) {
        // Unsigned, so that the bytes of multi-byte characters, 0x80 and up, do not compare below
        // 0x20 and pass unescaped.
        const auto byte = uchar(utf8.at(at));
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        m_bytes.append(utf8.constData() + run, at - run);
        run = at + 1;
        if (byte == '"' || byte == '\\') {
            m_bytes += '\\';
            m_bytes += char(byte);
        } else {
            m_bytes += "\\u00";
            m_bytes += hex[byte >> 4];
            m_bytes += hex[byte & 0xf];
        }
    }
    m_bytes.append(utf8.constData() + run, utf8.size() - run);
    m_bytes += '"';
}

void JsonWriter::value(bool flag)
{
    separate();
    m_bytes += flag ? "true" : "false";
}

void JsonWriter::value(int number)
{
    separate();
    m_bytes += QByteArray::number(number);
}
