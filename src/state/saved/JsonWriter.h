#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

// JSON text written straight into bytes, for a file written often and at
// any size (the saved queue): tens of times quicker than building it from
// QJsonObjects, which sort and copy as they grow, and it runs on the main
// thread. Members come out in the order written; keys are plain ASCII
// given by the caller, strings any text. The caller keeps the nesting whole.
class JsonWriter final {
public:
    explicit JsonWriter(qsizetype expectedBytes = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value, inside an object.
    void key(const char* name);
    void value(const QString& text);
    void value(bool flag);
    void value(int number);

    // key and value in one.
    template <typename Value> void member(const char* name, const Value& v)
    {
        key(name);
        value(v);
    }

    QByteArray take() { return std::move(m_bytes); }

private:
    // A comma before each item of an object or array but its first.
    void separate();

    QByteArray m_bytes;
    bool m_first = true;     // the next item is the first of its object or array
    bool m_afterKey = false; // the next item is a key's value
};
