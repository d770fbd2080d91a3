#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The system's own error. What the user sees is exactly its message: the
// status line, a toast or a failed transfer row show it unchanged.
class APIFailure : public std::exception {
public:
    explicit APIFailure(QString message);

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The user-facing text of any error that reached a caller: an APIFailure's
// own message, otherwise the exception's what() as UTF-8.
QString describeFailure(const std::exception_ptr& error);

// Whether error holds an exception of type E (or one derived from it).
template <typename E> bool failedWith(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// "text（detail）", or text alone when detail is empty.
QString withDetail(const QString& text, const QString& detail);
